// What the generated scanner's actions call: its input routine, line keeping and the making of
// the tokens' leaves. Internal to the library.
#pragma once

#include <odquery/odoqlscan.h>

#include <cstddef>

// Copies at most size bytes of the remaining input into buffer: the count, 0 at the end (NUL).
int odoqlinput(char* buffer, std::size_t size);

// A line end was read; rest is the text after it up to the next line end.
void NewLine(const char* rest);
// A token without a leaf.
int Bare(int token);
int NilToken();
int BooleanToken(int value);
int ThisToken(const char* text);
int IdentifierToken(const char* text);
int CharToken(const char* text, int length);
int FloatToken(const char* text);
int IntToken(const char* text);
// The characters of text (length bytes, from its opening quote) that belong to the string
// literal: up to its closing quote, or all of them when it has none.
int StringLength(const char* text, int length);
int StringToken(const char* text, int length);
int UnterminatedToken(const char* text, int length);
// A parameter; digits are the characters after the dollar sign.
int ParameterToken(const char* digits);
// Ends the process after the scanner's message on standard error (its buffer cannot be had).
[[noreturn]] void OdOqlScanFatal(const char* message);
// Forgets input, tree and value after the buffer was released.
void ForgetScan();
