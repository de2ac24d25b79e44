// The module entries of odremote that the kernel's loader calls: initialisation against the
// kernel's version, and the module information.
#include <odremote/odentries.h>

#include <odcore/odassoc.h>

#include <odnet/socket.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

// Lets the kernel's loader take the module in only when the running kernel reports version 5.1.9.
// On attach the version text is parsed and compared before the communication context is switched
// on, so a refused kernel leaves that context untouched. On detach the check is skipped and the
// context just gets the zero flag. The entries with a leading underscore mostly forward to their
// namesakes.
constexpr int kIncompatibleVersion = -5004;  // "module has incompatible version"

}  // namespace

extern "C" int OdInitDll(int attach, int) {
    if (attach) {
        char* version = nullptr;
        GetOdVersionInfo(nullptr, nullptr, &version, nullptr);
        char product[64] = "";
        int major = 0, minor = 0, release = 0;
        char dot1 = 0, dot2 = 0;
        // All six fields must be read: a text such as "Name 5.1.9" gives the product, 5, a dot, 1,
        // a dot and 9, while "Name 5.1" stops at four and is refused. A fourth number after the
        // release is simply not read. The width 63 leaves room for the terminator in product.
        const int fields = version ? std::sscanf(version, "%63s%d%c%d%c%d", product, &major, &dot1,
                                                 &minor, &dot2, &release)
                                   : 0;
        if (fields != 6 || major != 5 || minor != 1 || release != 9) return kIncompatibleVersion;
    }
    ___OdCommContext(attach);
    return 0;
}

extern "C" void GETODCOMMINFO(char** compiler, int* version, char** module, char** buildDate,
                              char** moduleName) {
    // The returned pointers refer to static storage, so they outlive the call; the lock keeps two
    // callers from writing moduleText at once.
    static std::mutex textMutex;
    static char moduleText[64];
    static char compilerText[] = "g++";
    static char dateText[] = "Aug 12 1999";
    static char nameText[] = "odremote";
    std::lock_guard<std::mutex> lock(textMutex);
    std::snprintf(moduleText, sizeof moduleText, "%s %s", "ODAX Communication Layer", "5.1.9.49 ");
    if (compiler) *compiler = compilerText;
    if (version) *version = 0x540;
    if (module) *module = moduleText;
    if (buildDate) *buildDate = dateText;
    if (moduleName) *moduleName = nameText;
}

extern "C" void ___OdOdcommContext(int) {}

extern "C" int _OdInitDll(int attach, int unused) { return OdInitDll(attach, unused); }

extern "C" void _GETODCOMMINFO(char** compiler, int* version, char** module, char** buildDate,
                               char** moduleName) {
    GETODCOMMINFO(compiler, version, module, buildDate, moduleName);
}

extern "C" OdConnectionFactory* _GetClientCommFactory(const OdString& protocol) {
    return GetClientCommFactory(protocol);
}

extern "C" OdConnectionFactory* _GetServerCommFactory() { return GetServerCommFactory(); }
