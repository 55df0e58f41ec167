/*
 * Gives the numbers by which templates, data exchange, click handling and image loading refer to
 * the same item.
 */
#pragma once
// Resource and control ids of the Tarnwick program.

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_TARNWICK_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_ENGINE = 130;
inline constexpr int IDB_SELECT_DAMAGED = 131;
inline constexpr int IDB_SELECT_REFERENCE = 132;
inline constexpr int IDB_REPAIR = 133;
inline constexpr int IDB_OPEN_OUTPUT_FOLDER = 135;
inline constexpr int IDB_PLAY_REPAIRED = 136;
inline constexpr int IDB_SET_OUTPUT_FOLDER = 137;
inline constexpr int IDB_STOP = 138;

// Changing a number here is harmless as long as it stays unique among the controls: OnCommand()
// runs the handler of the first entry with a matching id.
inline constexpr int IDC_REPAIR = 1000;
inline constexpr int IDC_PROGRESS = 1002;
inline constexpr int IDC_GROUP_DAMAGED = 1003;
inline constexpr int IDC_GROUP_REFERENCE = 1004;
inline constexpr int IDC_GROUP_OUTPUT = 1005;
inline constexpr int IDC_SELECT_DAMAGED = 1006;
inline constexpr int IDC_SELECT_REFERENCE = 1007;
inline constexpr int IDC_SET_OUTPUT_FOLDER = 1008;
inline constexpr int IDC_OPEN_OUTPUT_FOLDER = 1009;
inline constexpr int IDC_PLAY_REPAIRED = 1010;
inline constexpr int IDC_OUTPUT_FOLDER_TEXT = 1012;
inline constexpr int IDC_REFERENCE_TEXT = 1013;
inline constexpr int IDC_DAMAGED_TEXT = 1014;
inline constexpr int IDC_STOP = 1015;

// The low four bits must stay zero, because OnSysCommand() masks them off before comparing: 0x0013
// still arrives as 0x0010, but an id defined as 0x0012 would never match.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The resource types the program carries.
inline constexpr const char* RT_DAT = "DAT";
inline constexpr const char* RT_BITMAP = "BITMAP";
inline constexpr const char* RT_ICON = "ICON";
