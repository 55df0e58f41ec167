/*
 * Lays both dialogs out as constant tables, each wrapped in a DialogTemplate that a function hands
 * out by reference. The dialog constructors pass these templates to CDialog, and the control ids
 * in the rows are what the dialog code later uses to bind, fill and react to the controls.
 */
#include "frontend/app/dialog_templates.h"

#include "frontend/app/resource.h"

namespace {

using K = ControlKind;

// After the text come x, y, width and height: the first group box starts at y 7 and is 78 high, so
// it ends at 85, and the next one starts at 91. Rows that share IDC_STATIC cannot be told apart by
// id, so a control that code must reach needs an id of its own.
constexpr DialogItem kTarnwickItems[] = {
    {K::GroupBox, IDC_GROUP_DAMAGED, "Select a Corrupted Video File to Repair", 7, 7, 360, 78},
    {K::StaticText, IDC_STATIC, "Please select a corrupted or broken video file to repair.", 17, 23, 307, 13},
    {K::PushButton, IDC_SELECT_DAMAGED, "Select a Corrupted Video File", 15, 39, 329, 25},
    {K::PathText, IDC_DAMAGED_TEXT, "", 20, 67, 327, 13},
    {K::GroupBox, IDC_GROUP_REFERENCE, "Select a Working Video as a Reference File ", 7, 91, 360, 118},
    {K::StaticText, IDC_STATIC,
     "The reference file must be playable and recorded by the same camera with your corrupted video, "
     "preferably use the same camera settings (e.g. same resolution and frame rate).",
     14, 105, 328, 21},
    {K::StaticText, IDC_STATIC,
     "The reference file allows the video repair engine to know the specification of your video file and "
     "makes it even more likely to repair your corrupted file. A small size video file of just several "
     "seconds duration is enough.",
     15, 128, 319, 27},
    {K::PushButton, IDC_SELECT_REFERENCE, "Select a Working Video File", 14, 164, 331, 25},
    {K::PathText, IDC_REFERENCE_TEXT, "", 19, 192, 328, 12},
    {K::GroupBox, IDC_STATIC, "Repair Video File", 7, 216, 361, 64},
    {K::ProgressBar, IDC_PROGRESS, "", 14, 227, 343, 11, false},
    {K::PushButton, IDC_REPAIR, "Repair ", 40, 242, 133, 26},
    {K::PushButton, IDC_STOP, "Stop", 183, 242, 133, 26},
    {K::GroupBox, IDC_GROUP_OUTPUT, "Recovered Video File", 7, 285, 360, 66},
    {K::PushButton, IDC_SET_OUTPUT_FOLDER, "Set Output Folder", 14, 304, 108, 25},
    {K::PushButton, IDC_OPEN_OUTPUT_FOLDER, "Open Output Folder", 126, 304, 108, 25},
    {K::PushButton, IDC_PLAY_REPAIRED, "Play Repaired Video", 238, 304, 108, 25},
    {K::PathText, IDC_OUTPUT_FOLDER_TEXT, "", 17, 333, 322, 12},
};

// The About box: the program's name and a button to close it.
constexpr DialogItem kAboutItems[] = {
    {K::StaticText, IDC_STATIC, "Tarnwick", 14, 14, 140, 8},
    {K::PushButton, IDOK, "OK", 113, 41, 50, 14},
};

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const DialogTemplate& tarnwickDialogTemplate() {
    static const DialogTemplate t{IDD_TARNWICK_DIALOG, "Tarnwick", 8, 375, 383, kTarnwickItems};
    return t;
}

const DialogTemplate& aboutDialogTemplate() {
    static const DialogTemplate t{IDD_ABOUTBOX, "About Tarnwick", 8, 170, 62, kAboutItems};
    return t;
}
