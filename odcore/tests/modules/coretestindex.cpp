// A stand-in index-service library for the kernel's tests, copied by them under the file name of
// the service they need (odindex for "ZIV-Index-Service" included). Its services are real stubs
// that append their session events ("open <db>" with " in the data file" when given the data
// file's block file, "flush", "close", "gone") to the file named by
// ODCORE_TEST_SERVICELOG; ODCORE_TEST_CLOSERESULT sets what CloseSession answers. The set-up
// entry appends "<attach>,<reserved>" to ODCORE_TEST_INITLOG. Its module-information entries name
// the module after the file it was loaded from; ODCORE_TEST_MODULENAME names another one instead.
// Built without ODCORE_TEST_NO_UNGET it exports "UngetService".
//
// With ODCORE_TEST_INDEXES set the services also keep indexes in memory: OpenIndex of a name never
// created answers -2020, CreateIndex makes the index, specs are valid, InsertData,
// DeleteData and SearchKey work on the first key part (a second key in an index tagged as an
// extent: -2028), and every index operation appends a line to the service log ("create <name>
// <data length> <cache count> <key flags>", "open <name>", "close <name>", "insert <name>",
// "delete <name>", "search <name>", "evaluate <name>"). ODCORE_TEST_MAXKEY makes GetStatus of kind
// 3 answer a record with that maximum key length; ODCORE_TEST_OPENRESULT is what OpenIndex and
// CreateIndex answer instead of making a spec.
#include <odcore/odbase.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odindexstub.h>

#include <odtypes/odobjid.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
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

bool KeepsIndexes() { return std::getenv("ODCORE_TEST_INDEXES") != nullptr; }

std::string Bytes(const OdIndexDataStream* stream) {
    void* data = nullptr;
    uint32_t length = 0;
    if (!stream || stream->Get(data, length, 0) != 0 || !data) return std::string();
    return std::string(static_cast<const char*>(data), length);
}

class TestSpec : public OdIndexSpec {
public:
    TestSpec(OdIndexService* service, std::string name) : OdIndexSpec(service, 0), name(name) {}
    int16_t IsValid() const override { return 1; }
    std::string name;
};

class TestService : public OdStubIndexService {
public:
    using Entries = std::map<std::string, std::string>;

    int CreateIndex(const OdString& name, OdIndexOpenContext* context,
                    OdIndexSpec*& spec) override {
        if (!KeepsIndexes()) return OdStubIndexService::CreateIndex(name, context, spec);
        spec = nullptr;
        if (const char* refused = std::getenv("ODCORE_TEST_OPENRESULT")) return std::atoi(refused);
        if (!context || !context->memberPath) return OdERR_INDEX_OPEN_CONTEXT;
        const std::string text = Text(name);
        Log("create " + text + " " + std::to_string(context->dataLength) + " " +
            std::to_string(context->cacheCount) + " " +
            std::to_string(context->memberPath->keyFlags));
        indexes[text];
        spec = new TestSpec(this, text);
        return 0;
    }
    int OpenIndex(const OdString& name, OdIndexOpenContext* context, OdIndexSpec*& spec) override {
        if (!KeepsIndexes()) return OdStubIndexService::OpenIndex(name, context, spec);
        spec = nullptr;
        if (const char* refused = std::getenv("ODCORE_TEST_OPENRESULT")) return std::atoi(refused);
        const std::string text = Text(name);
        if (indexes.find(text) == indexes.end()) {
            Log("open " + text + " missing");
            return OdERR_NO_INDEX;
        }
        Log("open " + text);
        spec = new TestSpec(this, text);
        return 0;
    }
    int CloseIndex(OdIndexSpec*& spec) override {
        if (!spec && KeepsIndexes()) return OdERR_INDEX_SPEC;
        if (auto* own = dynamic_cast<TestSpec*>(spec)) Log("close " + own->name);
        return OdStubIndexService::CloseIndex(spec);
    }
    int InsertData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) override {
        Entries* entries = Find(spec, "insert");
        if (!entries) return OdStubIndexService::InsertData(spec, key, data);
        const std::string k = Bytes(key);
        if (spec->IsExtentIndex() && entries->count(k)) return OdERR_KEY_IN_UNIQUE;
        (*entries)[k] = Bytes(data);
        return 0;
    }
    int DeleteData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) override {
        Entries* entries = Find(spec, "delete");
        if (!entries) return OdStubIndexService::DeleteData(spec, key, data);
        return entries->erase(Bytes(key)) ? 0 : -2017;
    }
    int SearchKey(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result) override {
        Entries* entries = Find(spec, "search");
        if (!entries) return OdStubIndexService::SearchKey(spec, key, result);
        auto found = entries->find(Bytes(key));
        if (found == entries->end()) return -2026;
        OdClassId classId;
        OdClassIdLoad(&classId, found->second.data(), 1, 1);
        result = classId;
        return 0;
    }
    int32_t GetNum(const OdIndexSpec* spec) override {
        auto* own = dynamic_cast<const TestSpec*>(spec);
        if (!own || !KeepsIndexes()) return OdStubIndexService::GetNum(spec);
        return static_cast<int32_t>(indexes[own->name].size());
    }
    int GetStatus(const OdIndexSpec* spec, short kind, OdIndexStatus*& status,
                  const void* parameter) override {
        const char* maxKey = std::getenv("ODCORE_TEST_MAXKEY");
        if (kind != 3 || !maxKey) return OdStubIndexService::GetStatus(spec, kind, status, parameter);
        auto* information = new OdIndexInformation();
        information->kind = 3;
        information->firstType = 100;
        information->maxKeyLength = static_cast<uint16_t>(std::atoi(maxKey));
        status = information;
        return 0;
    }
    int EvaluateIndex(OdIndexSpec* spec, OdEvalIndexSpec* eval, float& estimate) override {
        if (!Find(spec, "evaluate")) return OdStubIndexService::EvaluateIndex(spec, eval, estimate);
        auto* operands = static_cast<OdZIVEvalIndexSpec*>(eval);
        operands->compareFlags |= 0x0100;
        estimate = static_cast<float>(operands->count) / 2;
        return 0;
    }

private:
    static std::string Text(const OdString& name) {
        return name.StrGet() ? std::string(name.StrGet(), name.Len()) : std::string();
    }
    // The entries of the index spec's index, the operation logged; null for a
    // spec of another kind or without kept indexes.
    Entries* Find(const OdIndexSpec* spec, const char* operation) {
        auto* own = dynamic_cast<const TestSpec*>(spec);
        if (!own || !KeepsIndexes()) return nullptr;
        Log(std::string(operation) + " " + own->name);
        return &indexes[own->name];
    }
    std::map<std::string, Entries> indexes;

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
