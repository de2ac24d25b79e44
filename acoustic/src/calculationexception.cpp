/*
 * Builds and copies the warning text inside a fixed-size buffer. The pieces go through Append,
 * which shares one running position, so text that is too long is cut at the end.
 */
#include "acoustic/calculationexception.h"

#include <cstdio>

FCalculationException::~FCalculationException() = default;

namespace {

// Appends source to text at position, never past the last character of the field.
void Append(char* text, std::size_t& position, const char* source)
{
    // The +1 reserves room for the terminator; a null source adds nothing.
    for (const char* p = source; p != nullptr && *p != '\0' && position + 1 < FAcousWarningException::kTextSize;
         ++p)
        text[position++] = *p;
    text[position] = '\0';
}

void CopyBounded(char* text, const char* source)
{
    std::size_t position = 0;
    text[0] = '\0';
    Append(text, position, source);
}

}  // namespace

FAcousWarningException::FAcousWarningException(const char* message, const char* file, int line)
{
    char lineText[16];
    std::snprintf(lineText, sizeof lineText, "%d", line);
    std::size_t position = 0;
    text[0] = '\0';
    Append(text, position, "AcousWarn in ");
    Append(text, position, file);
    Append(text, position, "(");
    Append(text, position, lineText);
    Append(text, position, ")");
    Append(text, position, ":");
    Append(text, position, " ");
    Append(text, position, message);
}

FAcousWarningException::FAcousWarningException(const FAcousWarningException& other) : FCalculationException()
{
    CopyBounded(text, other.text);
}

FAcousWarningException& FAcousWarningException::operator=(const FAcousWarningException& other)
{
    // CopyBounded empties the target first, so self-assignment would erase the text.
    if (this != &other)
        CopyBounded(text, other.text);
    return *this;
}

FAcousWarningException::~FAcousWarningException() = default;
