// Texts of OdString values as plain bytes for the console and for C library calls.
#pragma once

#include <odtypes/odstring.h>

#include <string>

// The text in the default 8-bit code set (a 16-bit text is converted on a copy).
std::string OqlBytes(const OdString& text);
