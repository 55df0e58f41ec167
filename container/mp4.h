#pragma once
// The MP4 container library, everything public.

#include "container/atom_dump.h"
#include "container/atom_reader.h"
#include "container/config_records.h"
#include "container/field_io.h"
#include "container/file_io.h"
#include "container/fourcc.h"
#include "container/frame_duration.h"
#include "container/grow_table.h"
#include "container/mp4_file.h"
#include "container/mp4_track.h"
#include "container/mp4_writer.h"
#include "container/track_tables.h"
