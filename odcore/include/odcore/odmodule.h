// Libraries the kernel loads while it runs: a record per library with its load count and its
// initialisation entry "OdInitDll", called with (1, 0) after loading and (0, 0) before unloading.
// Connection-factory modules belong to the kernel's module manager, index-service modules to the
// kernel root's module list. Libraries are loaded only by absolute path from the configured module
// directory or the directory of the installation's libraries (odbasics' loader).
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odlinkedlist.h>
#include <odbasics/odvarray.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdModuleHandle;
class OdIndexService;

using OdInitDllEntry = int (*)(int attach, int reserved);

class ODCORE_EXPORT OdLoadableModule {
public:
    // A record that is not loaded. The name is the module's file name as DllNameClass forms it.
    explicit OdLoadableModule(const OdString& fileName);
    // Does not unload.
    virtual ~OdLoadableModule();

    // At count 0 loads the library (its error, count still 0, when that fails) and calls its
    // "OdInitDll"(1, 0), whose result is returned; the count grows in any case after a load.
    virtual int Load();
    // At count 1 calls "OdInitDll"(0, 0) and unloads the library. At count 0 nothing is loaded:
    // -5001, and the count stays 0.
    virtual int Unload();

    OdModuleHandle* GetHandle() const { return handle; }
    const OdString& GetFileName() const { return fileName; }
    int32_t GetLoadCount() const { return loadCount; }

    OdLoadableModule(const OdLoadableModule&) = delete;
    OdLoadableModule& operator=(const OdLoadableModule&) = delete;

protected:
    friend class OdDllManager;
    OdModuleHandle* handle = nullptr;
    OdString fileName;
    int32_t loadCount = 0;
    OdInitDllEntry initEntry = nullptr;
};

// The module record of a communication library.
class ODCORE_EXPORT OdConnectionFactoryModule : public OdLoadableModule {
public:
    using OdLoadableModule::OdLoadableModule;
    ~OdConnectionFactoryModule() override;
};

struct ODCORE_EXPORT OdDllMgrItem : OdSimpleLinkedListItem {
    explicit OdDllMgrItem(OdLoadableModule* module) : module(module) {}
    OdLoadableModule* module;
};

// The kernel's connection-factory modules; owns them. The newest registration is found first.
class ODCORE_EXPORT OdDllManager : public OdSimpleLinkedList {
public:
    OdDllManager() = default;
    // Unloads every loaded module once (whatever its count) and destroys it.
    ~OdDllManager();

    void RegisterDll(OdLoadableModule* module);
    OdLoadableModule* GetLoadable(const OdString& fileName) const;

    OdDllManager(const OdDllManager&) = delete;
    OdDllManager& operator=(const OdDllManager&) = delete;
};

// The kernel root's loaded index-service modules, in the order they were added; owns them.
class ODCORE_EXPORT OdLoadableModuleList : public OdCList {
public:
    OdLoadableModuleList();
    // Unloads (one Unload each) and destroys every module.
    ~OdLoadableModuleList() override;

    OdLoadableModule* Find(const OdString& fileName) const;
    int Add(OdLoadableModule* module);
    OdLoadableModule* At(uint32_t index) const;
};

// The kernel's record of one index-service library: the service name databases ask for, and the
// library's file name (the base's). Service objects come from the library's entries "GetService"
// and "UngetService", each with one pointer argument. A module whose handle is the stub marker
// stands for the built-in stub service (odindexstub.h) and has no library behind it.
//
// A library is used only when its module-information entry answers its own file name as the
// module name: "GetOdZIVIndexServiceInfo" for "ZIV-Index-Service", "GetOdIndexServiceInfo" for
// every other service (five optional out pointers: toolchain text, version, description, build
// date, module name).
class ODCORE_EXPORT OdIndexServiceModule : public OdLoadableModule {
public:
    OdIndexServiceModule(const OdString& serviceName, const OdString& fileName);
    // Does not unload.
    ~OdIndexServiceModule() override;

    // The service "stub" takes the stub marker without loading anything: 0. Otherwise loads the
    // library (OdLoadableModule::Load); when that fails and the service is "verity" with
    // services/3rdParty/indexes/verity/suppressLoadError non-zero, the stub marker stands in: 0.
    // Any other failure answers the loader's code (-5002 for a missing library).
    int Load() override;
    // 0 for the stub marker (nothing is unloaded); otherwise OdLoadableModule::Unload.
    int Unload() override;

    // A new service object, or null: without a handle; for a library whose information entry is
    // missing or names another module, or without a "GetService" entry, or when the entry
    // answers null. With the stub marker a new OdStubIndexService, real for the service "stub",
    // fake otherwise. The object goes back through UngetService of this module.
    OdIndexService* GetService();
    // Gives a service object back: 0 and nothing else without a handle or for null. The stub's
    // objects are destroyed here. A library's go to its "UngetService"; a library without that
    // entry has the object destroyed here and answers -5003.
    int UngetService(OdIndexService* service);

    const OdString& GetServiceName() const { return serviceName; }
    bool IsStub() const { return handle == StubMarker(); }
    // The handle value of the stub marker (never dereferenced).
    static OdModuleHandle* StubMarker();

private:
    bool CheckInformation() const;

    OdString serviceName;
};
