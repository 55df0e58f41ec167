#include "engine/model/clip_builder.h"

void ClipBuilder::import_reference_samples() {}
