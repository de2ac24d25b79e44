#pragma once
// Private-profile (ini) files: the read and write rules of the Windows functions of the same names.
//
// File format: "[section]" lines open a section; "key=value" lines inside a section are its keys;
// lines whose first non-blank character is ';' are comments; other lines are kept but carry nothing.
// Section and key names compare without regard to case (ASCII); blanks around names and values are
// ignored; a value enclosed in a matching pair of double or single quotes is read without them. The
// first section of a name and the first key of a name within it count.
//
// File names: a name without a directory part ("rkv2.ini") lies in the profile directory, the stand-in
// for the Windows directory; a name with a directory part (absolute, or relative to the current
// directory) is used as it stands. A backslash in a name is taken as a directory separator.
#include <cstdint>
#include <string>

// Copies the value of key in section into buffer (size bytes including the terminating zero), or the
// default (null: the empty text) when the file, the section or the key is missing. A value longer than
// size - 1 characters is cut to size - 1 characters. Returns the number of characters placed, without
// the terminator; 0 when buffer is null or size is 0.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName);

// The integer value of key in section: optional blanks, an optional sign and the leading decimal
// digits; a value that does not start that way reads as 0. A missing or empty value gives the
// default. Like the Windows function the result is unsigned; a negative value comes back as its
// two's complement.
uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const char* fileName);

// Writes value as the value of key in section, creating the file, the section and the key as needed;
// an existing key keeps its place and spelling. A null value deletes the key, a null key deletes the
// whole section. The file is replaced as a whole (a temporary file renamed over it), so a failure
// leaves the old file as it was. Names or values that would break the line format (line ends; a key
// with '=' or starting with '[' or ';'; a section name with ']') are refused. Returns true on success.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// The profile directory for names without a directory part. By default $XDG_CONFIG_HOME/rkv, else
// $HOME/.config/rkv, else the current directory. An empty or null path restores the default.
void ProfileSetDirectory(const char* path);
std::string ProfileDirectory();

// The path a profile file name resolves to under the rules above.
std::string ProfileFilePath(const char* fileName);
