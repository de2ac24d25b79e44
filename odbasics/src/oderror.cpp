// Error texts, module text callbacks, login texts and the assertion routine.
#include <odbasics/oderror.h>

#include <odbasics/odconfig.h>
#include <odbasics/odmsgbox.h>
#include <odbasics/odstream.h>

#include "oderror_p.h"

#include <assert.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns error and login codes into readable text, decides what a failed assertion does, and passes
// memory exhaustion to a replaceable handler. Both text lookups end in one formatting step that
// writes to the caller's buffer or, without one, to a buffer of the calling thread, where the text
// lasts until that thread's next such call. The assertion mode is read from the configuration on
// first use and then cached.
constexpr const char* kOqlHint =
    "To get the OQL-Errors, use GetOqlErrMsg(...) at one of the OQL-Interface-Classes";

// Result buffers used when the caller passes none. One per thread, so that threads that forget
// to pass their own buffer still never see each other's text.
thread_local char t_errorBuffer[OdERROR_BUFSIZE];
// Kept apart from t_errorBuffer, so a login text survives a later OdError call on the same thread.
thread_local char t_loginBuffer[OdERROR_BUFSIZE];
// Holds the sentence built for a login code without a fixed text. With textOnly the caller gets
// this very buffer, so the next such code on the thread overwrites it.
thread_local char t_loginText[128];

// -1 means "not yet read"; AssertMode maps a configured -1 to another value, so the cache cannot
// stay unread by accident.
std::atomic<int> g_assertMode{-1};

const char* Safe(const char* s) { return s ? s : "(null)"; }

// The output step shared by OdError and OdLoginError.
const char* Output(char* buffer, std::size_t size, char* fallback, const char* prefix, int code,
                   const char* text, int textOnly) {
    // The caller's buffer stays untouched here; the returned pointer is the text itself.
    if (textOnly) return text;
    if (!buffer) {
        // The size passed in describes no buffer in this case, so it is replaced along with the
        // pointer.
        buffer = fallback;
        size = OdERROR_BUFSIZE;
    }
    if (size == 0) return text;  // nowhere to write: the text itself is the best answer
    // Prefix "Db" with login code -2301 gives "Db : -2301 -> Password is invalid"; without a
    // prefix the number is dropped and only the text is written.
    if (prefix)
        std::snprintf(buffer, size, "%s : %d -> %s", prefix, code, text);
    else
        std::snprintf(buffer, size, "%s", text);
    return buffer;
}

}  // namespace

const char* OdError(char* buffer, std::size_t size, const char* prefix, int code, int textOnly) {
    if (code == 0) {
        if (textOnly) return "ok";
        if (!buffer) {
            buffer = t_errorBuffer;
            size = OdERROR_BUFSIZE;
        }
        if (size == 0) return "ok";
        // Code 0 has three forms: "ok" with textOnly, "Open : ok" with the prefix "Open", and a
        // bare "0" without a prefix.
        if (prefix)
            std::snprintf(buffer, size, "%s : ok", prefix);
        else
            std::snprintf(buffer, size, "0");
        return buffer;
    }

    const char* text = nullptr;
    // Tested before the lookups, so neither a module callback nor the table is asked about these
    // codes. Both ends of the range belong to it.
    if ((code >= -3099 && code <= -3001) || code == 3001 || code == 3002) {
        text = kOqlHint;
    } else {
        // The callback comes before the table, so a module can replace a table text within its
        // range; a null answer passes the code on.
        text = OdModuleErrorCallbackList::GetInstance().GetError(code);
        if (!text) text = OdErrorTableText(code);
        // A positive code up to 999 that nobody has a text for is taken as a count: 42 gives
        // "count", 1000 gives "unknown error".
        if (!text) text = (code >= 1 && code <= 999) ? "count" : "unknown error";
    }
    return Output(buffer, size, t_errorBuffer, prefix, code, text, textOnly);
}

const char* OdLoginError(char* buffer, std::size_t size, const char* prefix, int code,
                         int textOnly) {
    const char* text;
    switch (code) {
        case 0: text = "Login to ODAX Database"; break;
        case 1: text = "Login to ODAX Dictionary"; break;
        case -2307: text = "Login name is invalid"; break;
        case -2302: text = "Login name is not unique, please contact Admin"; break;
        case -2301: text = "Password is invalid"; break;
        case -2017: text = "Login data inconsistent, please contact Admin"; break;
        default:
            std::snprintf(t_loginText, sizeof t_loginText, "Login failed, ODAX error was: %d", code);
            text = t_loginText;
            break;
    }
    return Output(buffer, size, t_loginBuffer, prefix, code, text, textOnly);
}

// ---- Module text callbacks -----------------------------------------------------------------

OdModuleErrorCallbackList& OdModuleErrorCallbackList::GetInstance() {
    static OdModuleErrorCallbackList instance;
    return instance;
}

// A non-null callback registers, a null one unregisters. Reversed bounds are refused in both
// cases.
int OdModuleErrorCallbackList::SetModuleErrorCallback(OdModuleErrorCallback callback, int high,
                                                      int low) {
    if (high < low) return OdERR_ILLEGAL_PARAM;
    if (callback) {
        // One slot: a taken slot refuses every further registration, overlapping or not.
        if (m_callback) return OdERR_ILLEGAL_PARAM;
        m_callback = callback;
        m_high = high;
        m_low = low;
        return 0;
    }
    // Unregistering must name exactly the registered bounds; any other pair leaves the callback in
    // place and returns an error.
    if (m_callback && m_high == high && m_low == low) {
        m_callback = nullptr;
        m_high = 0;
        m_low = 0;
        return 0;
    }
    return OdERR_ILLEGAL_PARAM;
}

const char* OdModuleErrorCallbackList::GetError(int code) const {
    // Both bounds are exclusive: with low -200 and high -100 the callback sees -199 to -101.
    if (m_callback && code > m_low && code < m_high) return m_callback(code);
    return nullptr;
}

// ---- Assertions ----------------------------------------------------------------------------

void OdResetAssertMode() { g_assertMode.store(-1); }

// Threads that arrive before the first store may each read the configuration. Without a
// configuration, or when the read fails, the mode becomes 0, which ends the process on a failed
// assertion, and that result is cached too.
static int AssertMode() {
    int mode = g_assertMode.load();
    if (mode != -1) return mode;
    int32_t value = 0;
    if (OdConfig* config = DefaultConfig()) {
        const char* section[] = {"debug", nullptr};
        if (config->Get("assertMode", value, section) != 0) value = 0;
    }
    // A configured -1 would read as "not yet read": treat it as an unknown mode (debug sink).
    mode = value == -1 ? 0x7fffffff : value;
    g_assertMode.store(mode);
    return mode;
}

// A return of 0 lets the caller carry on after the failed assertion. The returns of 1 stand behind
// abort, which does not come back.
int ODAX_assert(const char* expression, const char* sourceFile, int line) {
    int mode = AssertMode();
    char message[256];
    // Used by the default case only; a long expression or path is cut to fit the array.
    std::snprintf(message, sizeof message, "Assertion '%s' failed.\nFile '%s' \nLine %d \n",
                  Safe(expression), Safe(sourceFile), line);
    switch (mode) {
        case 0:
            // The runtime's own assertion report, also in builds without assert(): report
            // expression, file and line, then end the process.
            std::fprintf(stderr, "%s:%d: ODAX_assert: Assertion `%s' failed.\n", Safe(sourceFile),
                         line, Safe(expression));
            std::fflush(stderr);
            std::abort();
            return 1;
        case 1:
            return 0;
        case 2:
            std::raise(SIGSEGV);
            return 0;
        case 3:
            std::raise(SIGFPE);
            return 0;
        case 4:
            std::raise(SIGTRAP);
            return 0;
        case 5:
            std::abort();
            return 1;
        case 6: {
            char text[300];
            std::snprintf(text, sizeof text,
                          "Assertion '%s' failed.\nFile '%s' \nLine %d \nPress retry TO DEBUG.",
                          Safe(expression), Safe(sourceFile), line);
            int answer = OdMessageBox(text, "ODAX Runtime Debugging",
                                      OdMB_ABORTRETRYIGNORE | OdMB_ICONERROR | OdMB_TASKMODAL |
                                          OdMB_SETFOREGROUND);
            // Abort ends the process and retry raises a trap for a debugger; any other answer
            // continues as if the assertion had been ignored.
            if (answer == OdIDABORT) std::abort();
            if (answer == OdIDRETRY) std::raise(SIGTRAP);
            return 0;
        }
        default:
            OdDebugOutput("ODAX Runtime Debugging\n");
            OdDebugOutput(message);
            return 0;
    }
}

// ---- Out of memory ---------------------------------------------------------------------------

namespace {

int PanicBox(unsigned long) {
    OdMessageBox("PANIC:out of memory", "ODAX", OdMB_OK | OdMB_TASKMODAL);
    return 0;
}

std::atomic<OdMemoryHandler> g_memoryHandler{&PanicBox};

}  // namespace

// Returns the handler that was installed before. Null puts PanicBox back, so the stored pointer is
// never null and OdCallMemoryHandler can call it unchecked.
OdMemoryHandler mmOdSetHandler(OdMemoryHandler handler) {
    return g_memoryHandler.exchange(handler ? handler : &PanicBox);
}

int OdCallMemoryHandler(unsigned long size) { return g_memoryHandler.load()(size); }

// The block must be null or come from the malloc family, since it is passed to realloc or free.
// New bytes are not initialised.
int _mmResize(void** block, std::size_t size) {
    if (!block) return -1;
    if (size == 0) {
        // Zero is handled apart because realloc with size 0 behaves differently between C
        // libraries.
        std::free(*block);
        *block = nullptr;
        return 0;
    }
    // The result goes into its own variable: a failed realloc leaves the old block valid, and
    // *block must still point to it. The handler is told of the failure, but the allocation is not
    // tried again.
    void* resized = *block ? std::realloc(*block, size) : std::malloc(size);
    if (!resized) {
        OdCallMemoryHandler(size);
        return -1;
    }
    *block = resized;
    return 0;
}

int _mmFarResize(void** block, std::size_t size) { return _mmResize(block, size); }
