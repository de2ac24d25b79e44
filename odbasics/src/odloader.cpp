// Loading of database libraries by absolute path, and the module-information entries of odbasics.

#include <odbasics/odloader.h>
#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>
#include <odbasics/odmsgbox.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

constexpr std::size_t PathSize = 1024;

// Last loader error text; GetErrText hands out this buffer.
char errText[256];
std::mutex errMutex;

void RememberError(const char* text)
{
    std::lock_guard<std::mutex> lock(errMutex);
    std::snprintf(errText, sizeof errText, "%s", text ? text : "");
}

// A library name is a plain file-name stem: no directory part, no parent reference.
bool IsPlainName(const char* name)
{
    if (!name || !*name)
        return false;
    std::size_t len = std::strlen(name);
    if (len > 200)
        return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The directory that odbasics was loaded from, with a trailing '/', or empty when unknown.
std::string OwnDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&_GETODBASICSINFO), &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return {};
    std::string path(resolved);
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

// Whether the file holds a whole shared object of this machine: an ELF header, its program header
// table and every loadable segment inside the file. The system loader maps segments without
// looking at the file's length, and touching a page past the end of a cut file kills the process.
bool IsWholeSharedObject(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool whole = false;
    struct stat st{};
    Elf64_Ehdr header{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_type == ET_DYN && header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum > 0) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const uint64_t tableEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
        whole = header.e_phoff <= size && tableEnd <= size;
        for (uint16_t i = 0; whole && i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            whole = pread(fd, &segment, sizeof segment,
                          static_cast<off_t>(header.e_phoff + uint64_t{i} * sizeof segment)) ==
                    static_cast<ssize_t>(sizeof segment);
            if (whole && segment.p_type == PT_LOAD)
                whole = segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset;
        }
    }
    close(fd);
    return whole;
}

// Tries file in the absolute directory dir (with its trailing '/'); returns the system handle or
// null, with errCode set on failure. Only a regular file whose real path lies in dir itself is
// handed to the system loader: a link that leads out of the directory would load code nobody put
// there, and opening a pipe or device under a library's name would wait for ever.
void* TryLoad(const std::string& dir, const std::string& file, unsigned long& errCode)
{
    const std::string path = dir + file;
    if (path.size() >= PathSize || dir.empty() || dir[0] != '/') {
        errCode = ENAMETOOLONG;
        return nullptr;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        errCode = static_cast<unsigned long>(errno);
        std::string text = path + ": " + std::strerror(errno);
        RememberError(text.c_str());
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        errCode = ENOEXEC;
        RememberError((path + ": not a regular file").c_str());
        return nullptr;
    }
    char realFile[PATH_MAX];
    char realDir[PATH_MAX];
    if (!realpath(path.c_str(), realFile) || !realpath(dir.c_str(), realDir)) {
        errCode = static_cast<unsigned long>(errno);
        RememberError((path + ": " + std::strerror(errno)).c_str());
        return nullptr;
    }
    const std::string resolved(realFile);
    const std::size_t slash = resolved.rfind('/');
    const std::string resolvedDir = slash == 0 ? std::string("/") : resolved.substr(0, slash);
    if (slash == std::string::npos || resolvedDir != realDir) {
        errCode = EACCES;
        RememberError((path + ": leads out of the module directory").c_str());
        return nullptr;
    }
    if (!IsWholeSharedObject(realFile)) {
        errCode = ENOEXEC;
        RememberError((path + ": not a whole shared object").c_str());
        return nullptr;
    }
    void* handle = dlopen(realFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        errCode = ENOEXEC;
        RememberError(dlerror());
    }
    return handle;
}

}  // namespace

int OdDynamicLoader::LoadModule(const char* name, OdModuleHandle*& handle)
{
    handle = nullptr;
    unsigned short loadModuleDebug = 0;
    char modulePath[OdCONFIG_TEXT_SIZE] = "";
    if (OdConfig* config = DefaultConfig()) {
        const char* debugSection[] = {"debug", nullptr};
        const char* topLevel[] = {nullptr};
        config->Get("loadModule", loadModuleDebug, debugSection);
        // A directory named by a configuration that others could change would let them choose
        // the code this process runs.
        char* buffer = modulePath;
        if (config->MayNameModuleDirectories())
            config->Get("defaultModulePath", buffer, topLevel);
        modulePath[OdCONFIG_TEXT_SIZE - 1] = '\0';
    }

    unsigned long errCode = ENOENT;
    std::string searched;
    void* system = nullptr;
    if (IsPlainName(name)) {
        const std::string file = std::string("lib") + name + ".so";
        // 1. The configured module directory; only an absolute one, so that the outcome never
        //    depends on the current directory.
        if (modulePath[0] == '/') {
            std::string dir(modulePath);
            if (dir.back() != '/')
                dir += '/';
            searched = dir;
            system = TryLoad(dir, file, errCode);
        }
        // 2. The directory of odbasics itself.
        if (!system) {
            std::string dir = OwnDirectory();
            if (!dir.empty()) {
                if (!searched.empty())
                    searched += ':';
                searched += dir;
                system = TryLoad(dir, file, errCode);
            }
        }
    } else {
        errCode = EINVAL;
        RememberError("invalid module name");
    }

    if (system) {
        handle = new (std::nothrow) OdModuleHandle(system);
        if (handle)
            return 0;
        dlclose(system);
        OdCallMemoryHandler(sizeof(OdModuleHandle));
        errCode = ENOMEM;
    }

    if (loadModuleDebug != 0) {
        char text[PathSize + 256];
        std::snprintf(text, sizeof text,
                      "Loading of module '%s' failed\nPath is: '%.512s'\nError code is: %lu",
                      name ? name : "", searched.c_str(), errCode);
        OdMessageBox(text, "ODAX Runtime Debugging", OdMB_OK | OdMB_SETFOREGROUND);
    }
    return OdERR_MODULE_LOAD;
}

int OdDynamicLoader::UnloadModule(OdModuleHandle*& handle)
{
    if (!handle)
        return OdERR_MODULE_INVALID;
    if (dlclose(handle->GetHandle()) != 0)
        RememberError(dlerror());
    delete handle;
    handle = nullptr;
    return 0;
}

int OdDynamicLoader::GetEntryPoint(const char* name, OdModuleHandle* handle, void*& entry)
{
    entry = nullptr;
    if (!handle || !handle->GetHandle())
        return OdERR_MODULE_INVALID;
    if (!name || !*name)
        return OdERR_MODULE_ENTRY;
    std::string symbol = std::string("_") + name;
    dlerror();
    void* address = dlsym(handle->GetHandle(), symbol.c_str());
    if (!address) {
        const char* text = dlerror();
        RememberError(text ? text : "entry not found");
        return OdERR_MODULE_ENTRY;
    }
    entry = address;
    return 0;
}

const char* OdDynamicLoader::GetErrText()
{
    return errText;
}

void OdFillModuleInfo(OdModuleInfoTexts& texts, const char* description, const char* moduleName,
                      int version, char** toolchainOut, int* versionOut, char** descriptionOut,
                      char** buildDateOut, char** moduleNameOut)
{
    if (toolchainOut) {
        std::snprintf(texts.toolchain, sizeof texts.toolchain, "g++ %s", __VERSION__);
        *toolchainOut = texts.toolchain;
    }
    if (versionOut)
        *versionOut = version;
    if (descriptionOut) {
        std::snprintf(texts.description, sizeof texts.description, "%s %s", description,
                      "5.1.9.49 ");
        *descriptionOut = texts.description;
    }
    if (buildDateOut)
        *buildDateOut = texts.buildDate;
    if (moduleNameOut) {
        std::snprintf(texts.moduleName, sizeof texts.moduleName, "%s", moduleName);
        *moduleNameOut = texts.moduleName;
    }
}

extern "C" void _GETODBASICSINFO(char** toolchain, int* toolchainVersion, char** description,
                                 char** buildDate, char** moduleName)
{
    static OdModuleInfoTexts texts;
    static DllNameClass ownName('b');
    OdFillModuleInfo(texts, "ODAX basic algorithms", static_cast<char*>(ownName),
                     __GNUC__ * 100 + __GNUC_MINOR__, toolchain, toolchainVersion, description,
                     buildDate, moduleName);
}

extern "C" int ___OdBasicsContext(int)
{
    return 0;
}
