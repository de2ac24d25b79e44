/*
 * Loads libraries by count and keeps the modules that stand for them in two owning collections.
 * The first Load opens the library and runs its OdInitDll entry, if it has one; the Unload that
 * brings the count back to 0 runs the entry again and closes the library. The manager and the list
 * both find modules by file name, and both unload and delete what they hold when destroyed, so a
 * module belongs in one of them at most.
 */
#include <odcore/odmodule.h>

#include <odbasics/oderror.h>
#include <odbasics/odloader.h>

#include "odbasenames.h"

// ---- OdLoadableModule --------------------------------------------------------------------------

OdLoadableModule::OdLoadableModule(const OdString& fileName) : fileName(fileName) {}

OdLoadableModule::~OdLoadableModule() = default;

int OdLoadableModule::Load() {
    if (loadCount != 0) {
        ++loadCount;
        return 0;
    }
    const std::string name = OdNameText(fileName);
    int rc = OdDynamicLoader::LoadModule(name.c_str(), handle);
    // The count is still 0 here, so a later Load tries the library again.
    if (rc != 0) return rc;
    void* entry = nullptr;
    initEntry = nullptr;
    rc = 0;
    // The entry is optional: without it rc stays 0 and Unload has nothing to call.
    if (OdDynamicLoader::GetEntryPoint("OdInitDll", handle, entry) == 0 && entry) {
        initEntry = reinterpret_cast<OdInitDllEntry>(entry);
        rc = initEntry(1, 0);
    }
    // The library stays loaded and counted even when its set-up failed, so that the matching
    // Unload tears it down.
    ++loadCount;
    return rc;
}

int OdLoadableModule::Unload() {
    // Nothing is loaded: an unmatched Unload is refused and leaves the count at 0, so that the
    // next Load really loads the library.
    if (loadCount <= 0) return OdERR_MODULE_INVALID;
    if (--loadCount != 0) return 0;
    // The entry lies inside the library, so it must run before the library is unloaded.
    if (initEntry) initEntry(0, 0);
    initEntry = nullptr;
    if (!handle) return OdERR_MODULE_INVALID;
    return OdDynamicLoader::UnloadModule(handle);
}

OdConnectionFactoryModule::~OdConnectionFactoryModule() = default;

// ---- OdDllManager ------------------------------------------------------------------------------

OdDllManager::~OdDllManager() {
    while (OdSimpleLinkedListItem* head = RemoveFirst()) {
        auto* item = static_cast<OdDllMgrItem*>(head);
        if (OdLoadableModule* module = item->module) {
            if (module->loadCount != 0) {
                // However often the module was loaded, say 3 times, setting the count to 1 makes
                // this one Unload close the library.
                module->loadCount = 1;
                module->Unload();
            }
            delete module;
        }
        delete item;
    }
}

// Takes over the module. The newest goes first, so GetLoadable finds it before an older one with
// the same file name.
void OdDllManager::RegisterDll(OdLoadableModule* module) {
    if (!module) return;
    InsertFirst(new OdDllMgrItem(module));
}

OdLoadableModule* OdDllManager::GetLoadable(const OdString& fileName) const {
    for (OdSimpleLinkedListItem* p = GetHead(); p; p = p->GetNext()) {
        OdLoadableModule* module = static_cast<OdDllMgrItem*>(p)->module;
        if (module && OdSameName(module->GetFileName(), fileName)) return module;
    }
    return nullptr;
}

// ---- OdLoadableModuleList ----------------------------------------------------------------------

OdLoadableModuleList::OdLoadableModuleList() : OdCList(sizeof(OdLoadableModule*), 4, nullptr) {}

OdLoadableModuleList::~OdLoadableModuleList() {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        OdLoadableModule* module = At(i);
        if (!module) continue;
        module->Unload();
        delete module;
    }
    Clear();
}

OdLoadableModule* OdLoadableModuleList::At(uint32_t index) const {
    OdLoadableModule* module = nullptr;
    if (Get(index, &module) != 0) return nullptr;
    return module;
}

OdLoadableModule* OdLoadableModuleList::Find(const OdString& fileName) const {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        OdLoadableModule* module = At(i);
        if (module && OdSameName(module->GetFileName(), fileName)) return module;
    }
    return nullptr;
}

int OdLoadableModuleList::Add(OdLoadableModule* module) {
    // A module that already has a handle is refused, so the Load below is a real first load and
    // its result speaks for the library.
    if (!module || module->GetHandle()) return OdERR_MODULE_INVALID;
    const int rc = module->Load();
    if (rc != 0) {
        // A library whose set-up failed stays loaded by Load; it is not listed, so unload it.
        if (module->GetHandle()) module->Unload();
        // The module was not listed, so it still belongs to the caller.
        return rc;
    }
    return Insert(GetCount(), &module);
}
