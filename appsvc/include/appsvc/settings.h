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
//   "Diagnostics"  "ExceptionsFile"   text     empty    path of the calculation's exceptions log
//   "NMPLOT"       "NMPlotExecutable" text     empty    the external contouring program
#include <cstddef>
#include <string>

// The settings file name, initially "rkv2.ini". It is handed unchanged to the private-profile
// functions, so a name without a directory lies in the profile directory (ProfileDirectory()).
const char* IniFileName();
// Replaces the settings file name by the first 260 characters of path; an empty or null path
// leaves it unchanged. Called by the program entry before anything reads the settings.
void SetIniFileName(const char* path);

// The integer of each key of section "Diagnostics", 0 when absent.
int IniDiagHorizontal();
int IniDiagVertical();
int IniDiagEmission();
int IniDiagSkipInputCheck();
int IniDiagParallel();

// Copies the value of "ExceptionsFile" of section "Diagnostics" into buffer (size counts the
// terminating zero; a longer value is cut to size - 1 characters); empty when absent. Returns the
// number of characters copied. The calculation passes a buffer of 79 characters.
std::size_t IniExceptionsFile(char* buffer, std::size_t size);

// Copies [NMPLOT] NMPlotExecutable into buffer like IniExceptionsFile; empty when absent. Returns
// the number of characters copied.
std::size_t IniNMPlotExecutable(char* buffer, std::size_t size);

// The directory of the program's executable with a trailing '/'. The program (or a test) may set
// another one; until then it is found from /proc/self/exe, and is empty when that cannot be read.
std::string GetProgramDirectory();
// Sets the program directory (a trailing '/' is added when missing); an empty path restores the
// directory of the executable.
void SetProgramDirectory(const std::string& path);
