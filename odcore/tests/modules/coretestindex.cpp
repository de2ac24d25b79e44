// A stand-in index-service library for the kernel's tests, copied by them under the file name of
// the service they need (odindex for "ZIV-Index-Service" included). Its services are real stubs
// that append their session events ("open <db>" with " in the data file" when given the data
// file's block file, "flush", "close", "gone") to the file named by
// ODCORE_TEST_SERVICELOG; ODCORE_TEST_CLOSERESULT sets what CloseSession answers. The set-up
// entry appends "<attach>,<reserved>" to ODCORE_TEST_INITLOG. Its module-information entries name
// the module after the file it was loaded from; ODCORE_TEST_MODULENAME names another one instead.
// Built without ODCORE_TEST_NO_UNGET it exports "UngetService".
#include <odcore/odbase.h>
#include <odcore/odindexstub.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_live{0};
std::string g_moduleName;

void Log(const std::string& line) {
    if (const char* path = std::getenv("ODCORE_TEST_SERVICELOG")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

class TestService : public OdStubIndexService {
public:
    TestService() : OdStubIndexService(1) { ++g_live; }
    ~TestService() override {
        --g_live;
        Log("gone");
    }
    int OpenSession(OdIndexSessionContext* context) override {
        if (!context || !context->database) return OdERR_INDEX_SESSION_CONTEXT;
        const OdString& name = context->database->GetLogicalName();
        Log(std::string("open ") + (name.StrGet() ? std::string(name.StrGet(), name.Len()) : "") +
            (context->blockFile ? " in the data file" : ""));
        open = true;
        database = context->database;
        return 0;
    }
    int CloseSession(OdIndexSessionContext*) override {
        if (!open) return OdERR_INDEX_SESSION_CLOSED;
        Log("close");
        open = false;
        database = nullptr;
        const char* result = std::getenv("ODCORE_TEST_CLOSERESULT");
        return result ? std::atoi(result) : 0;
    }
    int IsSessionOpen() override { return open ? 1 : 0; }
    int Flush() override {
        Log("flush");
        return open ? 0 : OdERR_INDEX_SESSION_CLOSED;
    }
    // Takes part in transactions, so that session transactions reach it.
    int HasTransactions() override { return 1; }
    int BeginTransaction(OdTransactionResource* resource) override {
        Log(resource ? "begin" : "begin collect");
        return 0;
    }
    int CommitTransaction(OdTransactionResource* resource) override {
        Log(resource ? "commit" : "end collect");
        return 0;
    }
    int AbortTransaction(OdTransactionResource* resource) override {
        Log(resource ? "abort" : "cancel collect");
        return 0;
    }

private:
    bool open = false;
};

const char* ModuleName() {
    if (const char* named = std::getenv("ODCORE_TEST_MODULENAME")) return named;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleName), &info) == 0 || !info.dli_fname) return "";
    std::string file(info.dli_fname);
    file = file.substr(file.rfind('/') + 1);
    if (file.rfind("lib", 0) == 0) file = file.substr(3);
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
        file.resize(file.size() - 3);
    g_moduleName = file;
    return g_moduleName.c_str();
}

void Info(char** toolchain, int* version, char** description, char** buildDate,
          char** moduleName) {
    static char tool[] = "g++";
    static char text[] = "test index service";
    static char date[] = "Aug 12 1999";
    if (toolchain) *toolchain = tool;
    if (version) *version = 0x540;
    if (description) *description = text;
    if (buildDate) *buildDate = date;
    if (moduleName) *moduleName = const_cast<char*>(ModuleName());
}

}  // namespace

TEST_EXPORT int _OdInitDll(int attach, int reserved) {
    if (const char* path = std::getenv("ODCORE_TEST_INITLOG")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%d,%d\n", attach, reserved);
            std::fclose(f);
        }
    }
    return 0;
}

TEST_EXPORT void _GetOdZIVIndexServiceInfo(char** toolchain, int* version, char** description,
                                           char** buildDate, char** moduleName) {
    Info(toolchain, version, description, buildDate, moduleName);
}

TEST_EXPORT void _GetOdIndexServiceInfo(char** toolchain, int* version, char** description,
                                        char** buildDate, char** moduleName) {
    Info(toolchain, version, description, buildDate, moduleName);
}

TEST_EXPORT OdIndexService* _GetService(void*) { return new TestService(); }

#ifndef ODCORE_TEST_NO_UNGET
TEST_EXPORT void _UngetService(OdIndexService* service) { delete service; }
#endif

// Service objects of this library alive now.
TEST_EXPORT int _LiveServices() { return g_live.load(); }
