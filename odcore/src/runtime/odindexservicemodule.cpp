// Index-service modules: loading a service library (or standing in for it with the stub) and
// handing out and taking back its service objects.
#include <odcore/odmodule.h>

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexstub.h>
#include <odcore/odinit.h>

#include <odbasics/oderror.h>
#include <odbasics/odloader.h>

#include "odbasenames.h"

#include <cstdint>
#include <cstring>

namespace {

using GetServiceEntry = OdIndexService* (*)(void*);
using UngetServiceEntry = void (*)(OdIndexService*);
using ServiceInfoEntry = void (*)(char** toolchain, int* version, char** description,
                                  char** buildDate, char** moduleName);

// Names with a treatment of their own: the first needs no library, the second may fall back to the
// stub, the third has a different information entry.
const OdString kStubName("stub");
const OdString kVerityName("verity");
const OdString kZivName("ZIV-Index-Service");

// services/3rdParty/indexes/verity/suppressLoadError, 0 when absent.
unsigned short SuppressVerityLoadError() {
    OdRoot* root = *OdBase::ODAX();
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config) return 0;
    const OdString section[5] = {OdString("services"), OdString("3rdParty"), OdString("indexes"),
                                 kVerityName, OdString()};
    unsigned short suppress = 0;
    config->Get(OdString("suppressLoadError"), suppress, section);
    return suppress;
}

}  // namespace

OdIndexServiceModule::OdIndexServiceModule(const OdString& serviceName, const OdString& fileName)
    : OdLoadableModule(fileName), serviceName(serviceName) {}

OdIndexServiceModule::~OdIndexServiceModule() = default;

// Not a library but a non-null value, so the null tests on handle pass. It must not reach the
// loader, which is why Unload returns early for a stub.
OdModuleHandle* OdIndexServiceModule::StubMarker() {
    return reinterpret_cast<OdModuleHandle*>(static_cast<uintptr_t>(1));
}

int OdIndexServiceModule::Load() {
    if (IsStub()) return 0;
    // The stub is built in: asking for it never touches a library.
    if (OdSameName(serviceName, kStubName)) {
        handle = StubMarker();
        return 0;
    }
    const int rc = OdLoadableModule::Load();
    // A failure with handle set means the library is loaded but its set-up failed. The stub must
    // not replace it then, or the handle needed to unload the library would be lost.
    if (rc == 0 || handle) return rc;
    if (OdSameName(serviceName, kVerityName) && SuppressVerityLoadError() != 0) {
        handle = StubMarker();
        return 0;
    }
    return rc;
}

int OdIndexServiceModule::Unload() {
    if (IsStub()) return 0;
    return OdLoadableModule::Unload();
}

// Asks the library for its module name only, passing null for the other four answers. The name has
// to equal the file name exactly, including case.
bool OdIndexServiceModule::CheckInformation() const {
    const char* entryName = OdSameName(serviceName, kZivName) ? "GetOdZIVIndexServiceInfo"
                                                               : "GetOdIndexServiceInfo";
    void* entry = nullptr;
    if (OdDynamicLoader::GetEntryPoint(entryName, handle, entry) != 0 || !entry) return false;
    char* moduleName = nullptr;
    reinterpret_cast<ServiceInfoEntry>(entry)(nullptr, nullptr, nullptr, nullptr, &moduleName);
    const std::string expected = OdNameText(GetFileName());
    return moduleName && std::strlen(moduleName) == expected.size() &&
           std::strcmp(moduleName, expected.c_str()) == 0;
}

OdIndexService* OdIndexServiceModule::GetService() {
    if (!handle) return nullptr;
    // 1 when the stub was asked for by name, 0 when it stands in for a library that did not load.
    if (IsStub()) return new OdStubIndexService(OdSameName(serviceName, kStubName) ? 1 : 0);
    // A library that does not say it is the module we asked for never gets to run its entries.
    if (!CheckInformation()) return nullptr;
    void* entry = nullptr;
    if (OdDynamicLoader::GetEntryPoint("GetService", handle, entry) != 0 || !entry) return nullptr;
    return reinterpret_cast<GetServiceEntry>(entry)(nullptr);
}

// The service goes back to the library that made it, and is deleted here only if that library has
// no UngetService entry. In that case an error is returned although the service is gone, so the
// caller must not use or return it again.
int OdIndexServiceModule::UngetService(OdIndexService* service) {
    if (!handle || !service) return 0;
    if (IsStub()) {
        delete service;
        return 0;
    }
    void* entry = nullptr;
    const int rc = OdDynamicLoader::GetEntryPoint("UngetService", handle, entry);
    if (rc == 0 && entry) {
        reinterpret_cast<UngetServiceEntry>(entry)(service);
        return 0;
    }
    delete service;
    return rc != 0 ? rc : OdERR_MODULE_ENTRY;
}
