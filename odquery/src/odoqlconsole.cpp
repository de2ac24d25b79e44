// The console and its default implementation on standard error.
#include <odquery/odoqlconsole.h>

#include <cstdarg>
#include <cstdio>

// Writes text through a replaceable implementation, whose base version sends it to standard error.
// The output calls of OdOqlConsole do nothing unless an implementation is set and the console is
// enabled, and they return the console so that calls can be chained. Numbers take the way through
// printf, and endl ends the line before it flushes.
_OdOqlConsole::~_OdOqlConsole() = default;

void _OdOqlConsole::write(const char* text) {
    if (text) std::fputs(text, stderr);
}

void _OdOqlConsole::terminateLine() { write("\r\n"); }

void _OdOqlConsole::flush() {}

OdOqlConsole::OdOqlConsole() : Impl(nullptr), Flags(kEnabled) {}

OdOqlConsole::OdOqlConsole(_OdOqlConsole* impl) : Impl(impl), Flags(kEnabled) {}

OdOqlConsole::~OdOqlConsole() = default;

// Ownership stays outside: the previous implementation goes back to the caller, and the console's
// destructor deletes neither.
_OdOqlConsole* OdOqlConsole::setImplementation(_OdOqlConsole* impl) {
    _OdOqlConsole* previous = Impl;
    Impl = impl;
    return previous;
}

OdOqlConsole& OdOqlConsole::operator<<(const char* text) {
    if (text && Impl && IsEnabled()) Impl->write(text);
    return *this;
}

OdOqlConsole& OdOqlConsole::operator<<(int32_t value) {
    if (IsEnabled()) printf("%ld", static_cast<long>(value));
    return *this;
}

OdOqlConsole& OdOqlConsole::printf(const char* format, ...) {
    if (!Impl || !IsEnabled() || !format) return *this;
    // The buffer bounds the text: vsnprintf cuts what does not fit and always terminates.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Impl->write(buffer);
    return *this;
}

OdOqlConsole& OdOqlConsole::terminateLine() {
    if (Impl && IsEnabled()) Impl->terminateLine();
    return *this;
}

OdOqlConsole& OdOqlConsole::flush() {
    if (Impl && IsEnabled()) Impl->flush();
    return *this;
}

OdOqlConsole& endl(OdOqlConsole& console) {
    console.terminateLine();
    return console.flush();
}
