// Loading of database libraries at run time, and the module-information entries.
//
// A library is loaded only by absolute path, as "lib<name>.so", from the configured module
// directory (top-level key "defaultModulePath", when it is an absolute directory and the
// configuration may name module directories, OdConfig::MayNameModuleDirectories) or, failing
// that, from the directory that odbasics itself was loaded from. The current directory and PATH
// are never searched.
#pragma once

#include <odbasics/odbasics_export.h>
#include <odbasics/dllname.h>

// The system's handle of one loaded library; made by LoadModule, destroyed by UnloadModule.
class ODBASICS_EXPORT OdModuleHandle {
public:
    explicit OdModuleHandle(void* systemHandle) : handle(systemHandle) {}
    void* GetHandle() const { return handle; }

private:
    void* handle;
};

// The module loader. It has no state: every operation uses its arguments, the process-wide
// configuration and the location of odbasics.
class ODBASICS_EXPORT OdDynamicLoader {
public:
    // Loads the library of that name (as DllNameClass forms it). 0 with a new handle, or -5002
    // with a null handle. With debug/loadModule set, a failure is first shown in a message box
    // (caption "ODAX Runtime Debugging") through the message-box hook.
    static int LoadModule(const char* name, OdModuleHandle*& handle);

    // Frees the library and the handle and nulls the reference; -5001 for a null handle.
    static int UnloadModule(OdModuleHandle*& handle);

    // Looks up the entry "_" + name. The entry is nulled first; -5001 for a null handle, -5003
    // when the library does not export it.
    static int GetEntryPoint(const char* name, OdModuleHandle* handle, void*& entry);

    // The system's text of the last loader error (a static 256-byte buffer shared by all threads).
    static const char* GetErrText();
};

// The texts a library's module-information entry hands out. The entry's answers stay valid for
// the process, so each library keeps its record in static storage of its own.
struct OdModuleInfoTexts {
    char toolchain[64] = {};
    char description[64] = {};
    char buildDate[12] = "Aug 12 1999";
    char moduleName[DllNameClass::NameSize] = {};
};

// Fills a library's module information into texts and sets each output pointer that is not null:
// the toolchain ("g++ " and the compiler's version text), version, "<description> 5.1.9.49 ",
// the build date and moduleName. Used by the entries of odbasics, odsys and odnet.
ODBASICS_EXPORT void OdFillModuleInfo(OdModuleInfoTexts& texts, const char* description,
                                      const char* moduleName, int version, char** toolchainOut,
                                      int* versionOut, char** descriptionOut, char** buildDateOut,
                                      char** moduleNameOut);

// Module information of odbasics: each output pointer is optional.
extern "C" ODBASICS_EXPORT void _GETODBASICSINFO(char** toolchain, int* toolchainVersion,
                                                 char** description, char** buildDate,
                                                 char** moduleName);

// Set-up (1) and tear-down (0) of odbasics; nothing to do. Returns 0.
extern "C" ODBASICS_EXPORT int ___OdBasicsContext(int phase);
