#pragma once
// The two dialogs of the program, as data.

#include "frontend/widgets/dialog_template.h"

const DialogTemplate& tarnwickDialogTemplate();  // IDD_TARNWICK_DIALOG
const DialogTemplate& aboutDialogTemplate();     // IDD_ABOUTBOX
