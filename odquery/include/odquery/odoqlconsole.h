// The output stream of the query library: results, errors, parse trees and query types are
// printed through an OdOqlConsole, which hands every text to a replaceable implementation
// (_OdOqlConsole). The default implementation writes to standard error; a client program derives
// from _OdOqlConsole and gives its object to a console to receive the output instead.
#pragma once

#include <odquery/odquery_export.h>

#include <cstdint>

// The implementation behind a console. The class itself is the default: standard error.
class ODQUERY_EXPORT _OdOqlConsole {
public:
    virtual ~_OdOqlConsole();
    // Writes the text unchanged ("%" included); a null text writes nothing.
    virtual void write(const char* text);
    // Ends a line: this object's own write with carriage return and line feed, so an
    // implementation that overrides only write receives the line ends too.
    virtual void terminateLine();
    // Does nothing here.
    virtual void flush();
};

// A console: an implementation it does not own (null: the output is swallowed) and the flag word
// whose bit 0 enables output. Every output operation returns the console so calls chain.
class ODQUERY_EXPORT OdOqlConsole {
public:
    // Enabled, without implementation.
    OdOqlConsole();
    // Enabled, writing through impl (not owned; the caller keeps it alive).
    explicit OdOqlConsole(_OdOqlConsole* impl);
    // Does not destroy the implementation.
    virtual ~OdOqlConsole();

    // Installs impl and returns the previous implementation (null the first time after the
    // default constructor).
    _OdOqlConsole* setImplementation(_OdOqlConsole* impl);
    _OdOqlConsole* getImplementation() const { return Impl; }

    // The text through the implementation's write; nothing for null, without implementation or
    // while output is disabled.
    OdOqlConsole& operator<<(const char* text);
    // The value as "%ld".
    OdOqlConsole& operator<<(int32_t value);
    // Formats into a text of at most 255 characters (longer output is cut) and writes it.
    OdOqlConsole& printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    OdOqlConsole& terminateLine();
    OdOqlConsole& flush();

    // Bit 0 of Flags enables output; both constructors set it.
    static constexpr uint16_t kEnabled = 0x1;
    void SetEnabled(bool on) { Flags = on ? (Flags | kEnabled) : (Flags & ~kEnabled); }
    bool IsEnabled() const { return (Flags & kEnabled) != 0; }

private:
    _OdOqlConsole* Impl;
    uint16_t Flags;
};

// terminateLine, then flush.
ODQUERY_EXPORT OdOqlConsole& endl(OdOqlConsole& console);
// Lets "console << endl" read as a stream manipulator.
inline OdOqlConsole& operator<<(OdOqlConsole& console, OdOqlConsole& (*manip)(OdOqlConsole&)) {
    return manip(console);
}
