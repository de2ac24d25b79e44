#pragma once
// The program's settings file and directory: the ini getters the run data model and the sound
// calculation read, over the private-profile stand-in (platform/profile). There is no cache: every
// call reads the file at that moment, so a value changed while the program runs is seen by the next
// read. A missing file reads as an empty one, so every key takes its default.
//
// Keys read here:
//   section        key                type     default  meaning
//   "Diagnostics"  "horizontal"       integer  0        write "horzdbg.txt" in the next calculation
//   "Diagnostics"  "vertical"         integer  0        write "vertdbg.txt"
//   "Diagnostics"  "emission"         integer  0        write "emit.csv" (2: extended rows too)
//   "Diagnostics"  "skipInputCheck"   integer  0        skip the input check before a calculation
//   "Diagnostics"  "parallel"         integer  0        write "rayverb.gvs" in the ray analysis
//   "Diagnostics"  "bermOrder"        integer  0        reverse the roadway order of a new design
//   "Diagnostics"  "ExceptionsFile"   text     empty    path of the calculation's exceptions log
//   "NMPLOT"       "NMPlotExecutable" text     empty    the external contouring program
//   "RKV"          "MasterDictionary" text     empty    the runs' master dictionary (logical name)
//   "RKV"          "DiskSpaceCheck"   yes/no   on       off only for "NO" in any mix of case
//   "RKV"          "InitialWinSize"   text     maximized "NORMAL" in any case: a normal window
//   "RKV"          any other key      text/integer      IniGetString, IniGetInt ("HMARGIN",
//                                                       "VMARGIN", "RKVDEBUG"); IniWriteString
// Only IniWriteString writes the file (the printer margins); it is the one way the program
// creates it.
#include <cstddef>
#include <string>

// The settings file name, initially "rkv2.ini". It is handed unchanged to the private-profile
// functions, so a name without a directory lies in the profile directory (ProfileDirectory()).
const char* IniFileName();
// Replaces the settings file name by the first 260 characters of path; an empty or null path
// leaves it unchanged. The drawing kernel is handed the same name (IniSetTGSettingsFile), so its
// "TGLINK" comes from the same file. Called by the program entry before anything reads the
// settings.
void SetIniFileName(const char* path);

// The integer of each key of section "Diagnostics", 0 when absent.
int IniDiagHorizontal();
int IniDiagVertical();
int IniDiagEmission();
int IniDiagSkipInputCheck();
int IniDiagParallel();
int IniDiagBermOrder();

// Copies the value of "ExceptionsFile" of section "Diagnostics" into buffer (size counts the
// terminating zero; a longer value is cut to size - 1 characters); empty when absent. Returns the
// number of characters copied. The calculation passes a buffer of 79 characters.
std::size_t IniExceptionsFile(char* buffer, std::size_t size);

// Copies [NMPLOT] NMPlotExecutable into buffer like IniExceptionsFile; empty when absent. Returns
// the number of characters copied.
std::size_t IniNMPlotExecutable(char* buffer, std::size_t size);

// Copies [RKV] MasterDictionary into buffer like IniExceptionsFile; empty when absent. Returns the
// number of characters copied. The run document passes a buffer of 100 characters.
std::size_t IniMasterDictionary(char* buffer, std::size_t size);

// [RKV] DiskSpaceCheck: false only when its first nine characters read "NO" in any mix of case;
// any other value, an empty one and a missing key give true.
bool IniDiskSpaceCheck();

// Show commands of the main window.
inline constexpr int kShowNormal = 1;     // SW_SHOWNORMAL
inline constexpr int kShowMaximized = 3;  // SW_SHOWMAXIMIZED
// [RKV] InitialWinSize: kShowNormal when its first nine characters read "NORMAL" in any mix of
// case, else kShowMaximized (so "NORMALIZED", cut to "NORMALIZE", is maximized).
int IniInitialWinSize();

// Copies the value of key of section "RKV" into buffer like IniExceptionsFile; empty when absent.
// Returns the number of characters copied.
std::size_t IniGetString(const char* key, char* buffer, std::size_t size);
// The integer value of key of section "RKV" (leading digits), 0 when absent or not a number.
int IniGetInt(const char* key);
// Writes value as the value of key of section "RKV", creating the file, the section and the key
// as needed. True when written; callers may ignore a failure (the old file stays as it was).
bool IniWriteString(const char* key, const char* value);

// The directory of the program's executable with a trailing '/'. The program (or a test) may set
// another one; until then it is found from /proc/self/exe, and is empty when that cannot be read.
std::string GetProgramDirectory();
// Sets the program directory (a trailing '/' is added when missing); an empty path restores the
// directory of the executable.
void SetProgramDirectory(const std::string& path);
