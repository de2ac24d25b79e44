// Access to the kernel's process-wide configuration object, and the small system services that
// go with it: the memory-check hook and the host name.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstddef>
#include <cstdint>

// Longest configured text a text read copies, without its terminator. Buffers handed to the text
// form of OdConfig::Get hold at least OdCONFIG_TEXT_SIZE bytes.
inline constexpr std::size_t OdCONFIG_TEXT_MAX = 1024;
inline constexpr std::size_t OdCONFIG_TEXT_SIZE = OdCONFIG_TEXT_MAX + 1;

// The kernel's configuration object, as the support libraries see it. A section path is a
// null-terminated array of section names, outermost first; a null path or an array holding only
// the terminator means the top level. The libraries never create, change or free the object.
// Virtual slot order: destructor, text Get, 16-bit Get, 32-bit Get.
class ODBASICS_EXPORT OdConfig {
public:
    virtual ~OdConfig();

    // Text: copies the configured text (at most OdCONFIG_TEXT_MAX characters and a terminator)
    // into the buffer value points at. 0 found; -2751 missing (buffer untouched, so callers
    // pre-fill their default).
    virtual int Get(const char* key, char*& value, const char** section) = 0;

    // 16-bit flag: "0"/"false" give 0, "1"/"true" give 1. 0 found; -2751 missing (value
    // untouched); -2752 when the text is no valid flag (value untouched).
    virtual int Get(const char* key, unsigned short& value, const char** section) = 0;

    // 32-bit number. 0 found; -2751 missing (value untouched); -2752 when the text is no number.
    virtual int Get(const char* key, int32_t& value, const char** section) = 0;

    // Whether this configuration may name the directory that libraries are loaded from
    // (defaultModulePath). Only a configuration that others cannot change may: one the program
    // builds itself, or a file owned by root or the user, writable by neither group nor others,
    // and not found in the current directory. False until the owner vouches for it.
    bool MayNameModuleDirectories() const { return m_mayNameModuleDirectories; }

protected:
    void SetMayNameModuleDirectories(bool may) { m_mayNameModuleDirectories = may; }

private:
    bool m_mayNameModuleDirectories = false;
};

// Installs the process-wide configuration (any value but all ones, null included) and returns
// the pointer in force after the call. Readers ask DefaultConfig() and skip reading when null.
ODBASICS_EXPORT OdConfig* DefaultConfig(OdConfig* config);

// The pointer in force (the all-ones query).
inline OdConfig* DefaultConfig() {
    return DefaultConfig(reinterpret_cast<OdConfig*>(~static_cast<std::uintptr_t>(0)));
}

// Memory-check hook: an outside function taking and returning int.
using OdMemoryCheckFunction = int (*)(int);

// Calls the memory-check function with the argument and returns its result, or -1 when none is
// installed. On the first call, when a configuration is installed and its flag debug/memory is
// set, the configured library (debug/memory/library) and function (debug/memory/function) are
// read and reported on the debug sink; code is never loaded from a name found in the
// configuration, the function is installed by the program with OdSetMemoryCheckFunction.
ODBASICS_EXPORT int OdaxCheckMemory(int argument);

// Installs the memory-check function (null empties the hook); returns the previous one.
ODBASICS_EXPORT OdMemoryCheckFunction OdSetMemoryCheckFunction(OdMemoryCheckFunction function);

// Writes the host name into the buffer (at most size bytes, terminator included). Failures of
// the system call leave the buffer unchanged. Always 0.
ODBASICS_EXPORT int OdGetHostname(char* buffer, int size);
