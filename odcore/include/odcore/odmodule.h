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
