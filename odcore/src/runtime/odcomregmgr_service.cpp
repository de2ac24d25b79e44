// The registration service of a served database (request 0x2001), the registration of served
// objects with their database's registry, the client's side of a served object, and the message
// operations a communication library supplies (here the bodies of a layer without messages).
#include <odcore/odcomregmgr.h>

#include <odcore/odbase.h>
#include <odcore/odconnect.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>

namespace {

// "communication link is broken"
constexpr int kLinkBroken = -2506;

}  // namespace

// ---- OdRegistrationService ----

OdRegistrationService::OdRegistrationService(OdBase* database)
    : OdComReg(database, OdSERVICE_REGISTRATION) {}

OdRegistrationService::~OdRegistrationService() = default;

// Two outcomes are kept apart: the return value tells whether the exchange itself worked, while
// result carries the look-up's answer, which also travels to the client as the reply's return
// word.
int OdRegistrationService::Serve(OdClientServerComm* communication, int& result) {
    result = 0;
    if (!communication) return OdERR_ILLEGAL_PARAM;
    if (communication->Servicecode() != OdSERVICE_CODE_REGISTERING)
        return OdERR_SERVICE_NOT_AVAILABLE;

    uint16_t kind = 0;
    OdString name1;
    OdString name2;
    // The order kind, first name, second name is the request's layout; after the first failed read
    // the remaining ones are skipped and rc keeps that error.
    int rc = communication->GetData(&kind, static_cast<char>(OdT_WORD), 1);
    if (rc == 0) rc = communication->GetData(&name1, static_cast<char>(OdT_STRING), 1);
    if (rc == 0) rc = communication->GetData(&name2, static_cast<char>(OdT_STRING), 1);
    // What EndReading answers is the request's own return word, not a failure of reading.
    communication->EndReading();
    // Tested only after EndReading, so reading is ended even when an argument could not be read.
    if (rc != 0) return rc;

    uint32_t id = OdSERVICE_ID_NONE;
    result = communication->GetServiceId(kind, name1, name2, id);
    // A failed look-up is still answered: the client gets OdSERVICE_ID_NONE together with the
    // error, not a broken-off exchange.
    if (result != 0) id = OdSERVICE_ID_NONE;

    rc = communication->StartWriting(nullptr, 0);
    if (rc == 0) rc = communication->PutData(&id, static_cast<char>(OdT_DWORD), 1);
    if (rc != 0) return rc;
    return communication->WriteReply(result);
}

// ---- OdComReg: registration and the client's side ----

int OdComReg::Register() {
    // Without a database or a registry there is nothing to enter the object in, and that counts as
    // success.
    OdComRegMgr* registry = database ? database->GetOdCRMgr() : nullptr;
    if (!registry) return 0;
    return registry->Register(this);
}

int OdComReg::UnRegister() {
    OdComRegMgr* registry = database ? database->GetOdCRMgr() : nullptr;
    if (!registry) return 0;
    return registry->Unregister(this);
}

// The communication of the database's connection, or null.
static OdClientServerComm* ConnectionCommunication(OdBase* database) {
    OdBaseConnection* connection = database ? database->GetConnection() : nullptr;
    return connection ? connection->GetCommunication() : nullptr;
}

// Asks the connection's communication for the id that belongs to this object's kind and two names.
// Without a communication serviceId stays as it was; otherwise it is overwritten even when the
// look-up fails.
int OdComReg::GetRegistration() {
    OdClientServerComm* communication = ConnectionCommunication(database);
    if (!communication) return kLinkBroken;
    OdString name1;
    OdString name2;
    GetName1(name1);
    GetName2(name2);
    uint32_t id = OdSERVICE_ID_NONE;
    const int result = communication->GetServiceId(serviceKind, name1, name2, id);
    serviceId = id;
    return result;
}

OdClientServerComm* OdComReg::GetCommunication() {
    // The id is fetched on first use, and again on later calls while it is still
    // OdSERVICE_ID_NONE. The result is dropped, so a non-null return does not prove that the
    // object has an id.
    if (serviceId == OdSERVICE_ID_NONE) GetRegistration();
    return ConnectionCommunication(database);
}

int OdComReg::SetServiceId(OdClientServerComm* communication, uint16_t serviceCode) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    // The id goes in first; if that fails, the communication keeps its previous service code.
    const int rc = communication->PutComRegId(serviceKind, serviceId);
    if (rc != 0) return rc;
    communication->SetServiceCode(serviceCode);
    return 0;
}

// ---- message operations of a layer without messages ----

int OdClientServerComm::GetComRegId(uint16_t& kind, uint32_t& id) {
    kind = 0;
    id = OdSERVICE_ID_NONE;
    return OdERR_NOT_IMPLEMENTED;
}

int OdClientServerComm::PutComRegId(uint16_t, uint32_t) { return OdERR_NOT_IMPLEMENTED; }

uint16_t OdClientServerComm::Servicecode() { return 0; }

void OdClientServerComm::SetServiceCode(uint16_t) {}

int OdClientServerComm::EndReading() { return 0; }

int OdClientServerComm::StartWriting(uint16_t*, uint16_t) { return OdERR_NOT_IMPLEMENTED; }

int OdClientServerComm::WriteReply(int) { return OdERR_NOT_IMPLEMENTED; }

int OdClientServerComm::GetService(uint32_t id, OdComReg*& object) {
    // Cleared first, so the caller holds null when there is no registry to ask.
    object = nullptr;
    OdBase* database = GetDatabase();
    OdComRegMgr* registry = database ? database->GetOdCRMgr() : nullptr;
    if (!registry) return OdERR_SERVICE_NOT_AVAILABLE;
    return registry->GetService(id, object);
}

// Answers straight from the registry of the communication's own database, without any message.
// Both Serve and GetRegistration come through this call.
int OdClientServerComm::GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                                     uint32_t& id) {
    id = OdSERVICE_ID_NONE;
    OdBase* database = GetDatabase();
    OdComRegMgr* registry = database ? database->GetOdCRMgr() : nullptr;
    if (!registry) return OdERR_SERVICE_NOT_AVAILABLE;
    return registry->GetServiceId(kind, name1, name2, id);
}

// With this null, GetRegistration reports a broken link and OdComReg::GetCommunication returns
// null.
OdClientServerComm* OdBaseConnection::GetCommunication() { return nullptr; }
