// Conversions of configured texts to booleans and numbers, shared by the trees and the store.
#pragma once

#include <odtypes/odstring.h>

#include <cstdint>
#include <string>

// "0" or "false" give 0, "1" or "true" give 1; anything else -2752 (value untouched).
int OdConfigTextToBool(const OdString& text, unsigned short& value);
// A text whose first character is a decimal digit or "-": optional minus, "0x" hexadecimal, a
// leading 0 octal, else decimal, up to the first character that does not fit (clamped to 32 bits).
// Any other first character and the empty text: -2752 (value untouched).
int OdConfigTextToLong(const OdString& text, int32_t& value);

// The names of a section path (array ended by an empty string; null: none), at most `max`.
int OdConfigPathLength(const OdString* section, int max = 64);

std::string OdConfigText(const OdString& s);
