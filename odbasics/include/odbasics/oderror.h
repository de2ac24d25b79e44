// Result codes of the database libraries, their texts, the engine's assertion routine and the
// process-wide out-of-memory handler with the resize routines that call it.
//
// Codes: 0 success, negative errors (families by range), positive 2000..9003 warnings, positive
// 1..999 counts returned by counting operations. No exception crosses a library boundary.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstddef>
#include <type_traits>

// Codes the support libraries return themselves. The full set of texts lives in OdError.
enum : int {
    OdOK = 0,
    OdERR_USER_BREAK = -2000,
    OdERR_ILLEGAL_PARAM = -2002,      // "a parameter has an illegal value"
    OdERR_END_OF_SET = -2005,         // "seek at beginning or end of set"
    OdERR_OUT_OF_MEMORY = -2030,      // "out of memory"
    OdERR_DB_NOT_FOUND = -2031,       // "the database was not found"
    OdERR_RW_UPGRADE_DEADLOCK = -2056,  // a read-to-write upgrade that would wait for ever
    OdERR_RESOURCE_LIMIT = -2098,     // "resource limit reached: ..."
    OdERR_INVALID_PARAMETER = -2530,  // "invalid parameter" (registry arguments)
    OdERR_CONFIG_NOT_FOUND = -2751,   // configuration key missing
    OdERR_CONFIG_WRONG_TYPE = -2752,  // configured text is no valid value of the asked type
    OdERR_CONFIG_CANT_OPEN = -2753,
    OdERR_NOT_ALLOWED_IN_CONTEXT = -2997,
    OdERR_INTERNAL = -2998,
    OdERR_NOT_IMPLEMENTED = -2999,
    OdERR_MODULE_INVALID = -5001,
    OdERR_MODULE_LOAD = -5002,
    OdERR_MODULE_ENTRY = -5003,
    OdERR_MODULE_VERSION = -5004,
    OdERR_MEMFILE_ALLOC = -10001,     // memory file could not grow (no text)
};

// Size of the library's static result buffers.
inline constexpr std::size_t OdERROR_BUFSIZE = 256;

// Text of a code. With textOnly non-zero the text itself is returned and the buffer is untouched.
// Otherwise the text is formatted into buffer (size bytes, always terminated, cut when longer):
// "<prefix> : <code> -> <text>" with a prefix, the text alone without one; code 0 gives
// "<prefix> : ok" or "0". A null buffer means the library's static 256-byte buffer (shared by all
// threads). A caller's buffer of size 0 gets nothing written and the text itself is returned.
// Never fails.
ODBASICS_EXPORT const char* OdError(char* buffer, std::size_t size, const char* prefix, int code,
                                    int textOnly);

// Texts of the login dialog, same contract as OdError.
ODBASICS_EXPORT const char* OdLoginError(char* buffer, std::size_t size, const char* prefix,
                                         int code, int textOnly);

// The four-argument call shape: a char array passes its real size; nullptr selects the static
// buffer. A plain char* has no size to pass and is refused at compile time: use the form above.
template <std::size_t N>
inline const char* OdError(char (&buffer)[N], const char* prefix, int code, int textOnly) {
    return OdError(buffer, N, prefix, code, textOnly);
}
inline const char* OdError(std::nullptr_t, const char* prefix, int code, int textOnly) {
    return OdError(nullptr, OdERROR_BUFSIZE, prefix, code, textOnly);
}
template <std::size_t N>
inline const char* OdLoginError(char (&buffer)[N], const char* prefix, int code, int textOnly) {
    return OdLoginError(buffer, N, prefix, code, textOnly);
}
inline const char* OdLoginError(std::nullptr_t, const char* prefix, int code, int textOnly) {
    return OdLoginError(nullptr, OdERROR_BUFSIZE, prefix, code, textOnly);
}

// A module's text callback: returns the text of a code of its range, or null.
using OdModuleErrorCallback = const char* (*)(int code);

// Process-wide list of module text callbacks that take over ranges of codes. One slot; a code
// belongs to the range when low < code < high. Set up during start-up, before other threads run.
class ODBASICS_EXPORT OdModuleErrorCallbackList {
public:
    static OdModuleErrorCallbackList& GetInstance();

    // Registers (callback non-null) or removes (callback null, exact bounds) a callback.
    // 0, or -2002 for high < low, an overlapping range, a taken slot or no matching removal.
    int SetModuleErrorCallback(OdModuleErrorCallback callback, int high, int low);

    // The registered callback's text for a code strictly inside its range, or null.
    const char* GetError(int code) const;

private:
    OdModuleErrorCallbackList() = default;
    OdModuleErrorCallback m_callback = nullptr;
    int m_high = 0;
    int m_low = 0;
};

// The engine's assertion routine, called when a consistency check failed. The reaction comes from
// the 32-bit key debug/assertMode of the process-wide configuration, read once per process
// (missing: 0): 0 the runtime library's assertion failure, 1 nothing, 2 SIGSEGV, 3 SIGFPE,
// 4 debug break (SIGTRAP), 5 abort, 6 the message-box hook (Abort/Retry/Ignore), any other value
// the debug sink. Returns 1 after the runtime assertion or an abort, 0 otherwise.
ODBASICS_EXPORT int ODAX_assert(const char* expression, const char* sourceFile, int line);

// Checks a condition and calls ODAX_assert with its text, this file and line when it fails.
#define ODAX_ASSERT(cond) ((cond) ? (void)0 : (void)::ODAX_assert(#cond, __FILE__, __LINE__))

// Out-of-memory handler: called with the size whose allocation failed.
using OdMemoryHandler = int (*)(unsigned long size);

// Installs a handler (null restores the initial panic box) and returns the previous one.
ODBASICS_EXPORT OdMemoryHandler mmOdSetHandler(OdMemoryHandler handler);

// Calls the installed handler with the size and returns its result. Every allocation failure in
// odbasics goes through here before it returns its own code.
ODBASICS_EXPORT int OdCallMemoryHandler(unsigned long size);

// Resizes a malloc'ed block: size 0 frees it and nulls the pointer; a null pointer allocates;
// otherwise realloc. 0 on success; -1 on failure after calling the handler, the block untouched.
ODBASICS_EXPORT int _mmResize(void** block, std::size_t size);
ODBASICS_EXPORT int _mmFarResize(void** block, std::size_t size);
