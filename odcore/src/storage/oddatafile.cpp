// The data file's owner record and the storage layer's configuration helpers.
#include <odcore/oddatafile.h>

#include "oddatafile_p.h"

#include <odbasics/odconfig.h>
#include <odstore/bks.h>
#include <odtypes/odtypemgr.h>

#include <string>

// Records the latest negative result of file and operational calls in the owner, and finds
// settings and the type manager for the storage layer. Results of zero or more pass through the
// mapping methods and leave the recorded error as it was.
OdDataFileOwner::~OdDataFileOwner() = default;

// Both not-found codes become -2031 before the error is recorded, so lastError and the returned
// code agree.
int OdDataFileOwner::MapFileErrorCodes(int code) {
    if (code == BKS_ERR_NOT_FOUND || code == BKS_ERR_PATH_NOT_FOUND) code = -2031;
    if (code < 0) lastError = code;
    return code;
}

int OdDataFileOwner::MapOperationalErrorCodes(int code) {
    if (code < 0) lastError = code;
    return code;
}

void OdDataFileOwner::UpdateTypeMgrVersion(uint16_t version) { typeMgrVersion = version; }

int OdDataFileOwner::GetHostName(OdString& name) {
    char buffer[256] = "";
    OdGetHostname(buffer, sizeof buffer);
    name = OdString(buffer);
    return 0;
}

bool OdDbConfigLong(const char* key, const OdString& logical, int32_t& value,
                    const OdString* second, bool global) {
    OdConfig* config = DefaultConfig();
    if (!config) return false;
    // The copy keeps the text alive while section points into it; the null entry ends the section
    // path.
    const std::string first = logical.StrGet();
    if (!first.empty()) {
        const char* section[] = {"databases", first.c_str(), nullptr};
        if (config->Get(key, value, section) == 0) return true;
    }
    if (second && second->Len()) {
        const std::string name = second->StrGet();
        const char* section[] = {"databases", name.c_str(), nullptr};
        if (config->Get(key, value, section) == 0) return true;
    }
    if (global) {
        const char* top[] = {nullptr};
        if (config->Get(key, value, top) == 0) return true;
    }
    return false;
}

const OdTypeMgr& OdStorageTypeMgr() {
    // Built once, on the first call. The default manager is asked for on each call, so one
    // installed later is used from then on.
    static OdTypeMgr own(5);
    OdTypeMgr* current = OdTypeMgr::DefaultTypeMgr(nullptr);
    return current ? *current : own;
}
