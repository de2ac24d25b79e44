// Lock-file contents in request replies.
#include "odlockinfo.h"

#include <odcore/odbase.h>
#include <odcore/odconnect.h>
#include <odcore/odlockfile.h>
#include "odsrvutil.h"

namespace {

// The least bytes an application and a protocol take in a body: their counts and empty strings.
constexpr uint32_t kLeastApplication = 2 + 2 + 2 + 2;
constexpr uint32_t kLeastProtocol = 5 * 2;

}  // namespace

// Each read runs only while r is 0, so the first error ends both loops and is returned. Items are
// appended before they are filled: after an error info still holds what was read so far, and the
// caller has to release it.
int OdReadLockFileInfo(OdCommunication* comm, OdLockFileInfo*& info) {
    if (!info) info = new OdLockFileInfo;
    int16_t applications = 0;
    int r = comm->GetData(&applications, odremote::kTypeShort, 1);
    if (r == 0 && applications < 0) r = -2504;
    for (int16_t a = 0; r == 0 && a < applications; ++a) {
        auto* app = new OdLF_Apps;
        info->Append(app);
        uint16_t mode = 0;
        int16_t protocols = 0;
        r = comm->GetData(&app->logicalName, odremote::kTypeString, 1);
        if (r == 0) r = comm->GetData(&app->physicalName, odremote::kTypeString, 1);
        if (r == 0) r = comm->GetData(&mode, odremote::kTypeWord, 1);
        // The word travels unsigned and is turned back into the signed field here; when an earlier
        // read failed, mode is still 0 and that is stored.
        app->openMode = static_cast<int16_t>(mode);
        if (r == 0) r = comm->GetData(&protocols, odremote::kTypeShort, 1);
        if (r == 0 && protocols < 0) r = -2504;
        for (int16_t p = 0; r == 0 && p < protocols; ++p) {
            auto* protocol = new OdLF_Protocol;
            app->protocols.Append(protocol);
            r = comm->GetData(&protocol->protocol, odremote::kTypeString, 1);
            if (r == 0) r = comm->GetData(&protocol->host, odremote::kTypeString, 1);
            if (r == 0) r = comm->GetData(&protocol->extra1, odremote::kTypeString, 1);
            if (r == 0) r = comm->GetData(&protocol->serverName, odremote::kTypeString, 1);
            if (r == 0) r = comm->GetData(&protocol->extra2, odremote::kTypeString, 1);
        }
    }
    (void)kLeastApplication;
    (void)kLeastProtocol;
    return r;
}

// Must write the fields in exactly the order OdReadLockFileInfo takes them, as nothing in the body
// names them.
int OdWriteLockFileInfo(OdCommunication* comm, const OdLockFileInfo* info) {
    // Without info the count is 0 and the loop below starts at null, so this short is the whole
    // body.
    const int16_t applications = static_cast<int16_t>(info ? info->Count() : 0);
    int r = comm->PutData(&applications, odremote::kTypeShort, 1);
    for (OdLF_Apps* app = info ? info->First() : nullptr; r == 0 && app; app = app->Next()) {
        const uint16_t mode = static_cast<uint16_t>(app->openMode);
        int16_t protocols = 0;
        // The count precedes the entries in the body, so the list is walked once to count and
        // again to write: two protocols give the short 2 and then ten strings.
        for (auto* p = app->FirstProtocol(); p; p = static_cast<OdLF_Protocol*>(p->GetNext()))
            ++protocols;
        r = comm->PutData(&app->logicalName, odremote::kTypeString, 1);
        if (r == 0) r = comm->PutData(&app->physicalName, odremote::kTypeString, 1);
        if (r == 0) r = comm->PutData(&mode, odremote::kTypeWord, 1);
        if (r == 0) r = comm->PutData(&protocols, odremote::kTypeShort, 1);
        for (auto* p = app->FirstProtocol(); r == 0 && p;
             p = static_cast<OdLF_Protocol*>(p->GetNext())) {
            r = comm->PutData(&p->protocol, odremote::kTypeString, 1);
            if (r == 0) r = comm->PutData(&p->host, odremote::kTypeString, 1);
            if (r == 0) r = comm->PutData(&p->extra1, odremote::kTypeString, 1);
            if (r == 0) r = comm->PutData(&p->serverName, odremote::kTypeString, 1);
            if (r == 0) r = comm->PutData(&p->extra2, odremote::kTypeString, 1);
        }
    }
    return r;
}

int OdLockFileInfoOf(OdBase* handle, OdLockFileInfo*& info) {
    // Cleared first, so that a null handle leaves the caller with null beside -2031.
    info = nullptr;
    return handle ? handle->GetLockFileInfo(info) : -2031;
}

// Callers that see only the forward declaration in the header need this, because deleting the
// object takes its complete type.
void OdFreeLockFileInfo(OdLockFileInfo* info) { delete info; }
