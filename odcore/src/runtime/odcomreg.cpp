/*
 * Base part of a served object: holds its database and kind, and refuses requests by default.
 */
#include <odcore/odcomreg.h>

#include <odcore/odbase.h>

#include <odbasics/oderror.h>

OdComReg::OdComReg(OdBase* database, uint16_t kind) : database(database), serviceKind(kind) {}

OdComReg::~OdComReg() {
    database = nullptr;
    serviceKind = 0xFFFF;
    serviceId = 0xFFFFFFFFu;
}

void OdComReg::CallDestructor(void* other) {
    if (!other) {
        delete this;
        return;
    }
    // Runs the destructor only; the memory of other stays with the caller.
    static_cast<OdComReg*>(other)->~OdComReg();
}

int OdComReg::Serve(OdClientServerComm*, int& result) {
    result = OdERR_INTERNAL;
    return OdERR_INTERNAL;
}
