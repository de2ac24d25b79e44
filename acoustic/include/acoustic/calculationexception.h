#pragma once

#include <cstddef>

// Base of every exception of the sound calculation. The catcher reads the text; no code is carried.
class FCalculationException {
public:
    virtual ~FCalculationException();
    virtual const char* GetMessage() const = 0;
};

// The engine's warning: a cross-section that the engine cannot compute through. The text is
// "AcousWarn in <file>(<line>): <message>", cut to the fixed field and always terminated inside it.
class FAcousWarningException : public FCalculationException {
public:
    static constexpr std::size_t kTextSize = 160;  // including the terminating NUL

    FAcousWarningException(const char* message, const char* file, int line);
    FAcousWarningException(const FAcousWarningException& other);
    FAcousWarningException& operator=(const FAcousWarningException& other);
    ~FAcousWarningException() override;

    const char* GetMessage() const override { return text; }

    char text[kTextSize];
};

// The file name of a source path without its directories, so the recorded module stays short.
constexpr const char* AcousticSourceName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// Builds the warning of the throwing statement with its module and line.
#define ACOUS_WARNING(message) FAcousWarningException((message), AcousticSourceName(__FILE__), __LINE__)
