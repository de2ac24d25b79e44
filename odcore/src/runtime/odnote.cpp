/*
 * Holds the data of an object event and tests where it came from, using an origin made of a client
 * word and a transaction word. The transaction test runs the client test first and goes on only
 * after a yes. The origin words travel in a fixed order, and the client word is present only from
 * a certain protocol version on, so reading and writing must branch alike.
 */
#include <odcore/odnote.h>

#include <odcore/odbase.h>
#include <odcore/odconnect.h>
#include <odcore/odinit.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>

namespace {
constexpr char kLongType = 6;
constexpr uint16_t kClientWordVersion = 54;
}  // namespace

OdNote::~OdNote() = default;

OdObjectNote::OdObjectNote(OdOnDemand* object, OdOnDemand* related, uint16_t kind,
                           OdDepthMode depth, uint16_t flags)
    : object(object), related(related), eventKind(kind), depthMode(depth), eventFlags(flags) {}

OdObjectNote::~OdObjectNote() = default;

// Errors come before any comparison: a missing origin gives OdERR_NOT_IMPLEMENTED, a zero
// transaction word OdERR_PROTOCOL_MISMATCH. An object without a database gives 0, which is a plain
// no.
int OdObjectNote::TriggeredBySameClient() const {
    if (!origin) return OdERR_NOT_IMPLEMENTED;
    if (origin->transactionWord == 0) return OdERR_PROTOCOL_MISMATCH;
    const OdBase* database = OdOnDemandDatabase(object);
    if (!database) return 0;
    return origin->clientWord == database->GetClientId().clientWord ? 1 : 0;
}

int OdObjectNote::TriggeredBySameTransaction(const OdTransaction* transaction) const {
    if (!origin) return OdERR_NOT_IMPLEMENTED;
    if (origin->transactionWord == 0) return OdERR_PROTOCOL_MISMATCH;
    const int same = TriggeredBySameClient();
    // An error and a no both end here, so transaction handles are compared only within the same
    // client.
    if (same <= 0) return same;
    if (!transaction) {
        // The database's current transaction is the calling thread's current one.
        if (OdRoot* root = *OdBase::ODAX()) transaction = root->CurrentTransaction();
    }
    // The wire carries the client's transaction as a 32-bit handle, not an address.
    return transaction && OdTransactionHandle(transaction) == origin->transactionWord ? 1 : 0;
}

int OdClientId::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    if (communication->GetProtocolVersion() >= kClientWordVersion) {
        // Read into a local first, so a failed read leaves clientWord as it was.
        uint32_t client = 0;
        if (int rc = communication->GetData(&client, kLongType, 1)) return rc;
        clientWord = client;
    } else {
        // Older peers send no client word; zero replaces whatever an earlier read left.
        clientWord = 0;
    }
    uint32_t transaction = 0;
    if (int rc = communication->GetData(&transaction, kLongType, 1)) return rc;
    transactionWord = transaction;
    return 0;
}

int OdClientId::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    if (communication->GetProtocolVersion() >= kClientWordVersion) {
        // Must mirror GetThis: writing this word under another condition would make the reader
        // take it for the transaction word.
        if (int rc = communication->PutData(&clientWord, kLongType, 1)) return rc;
    }
    return communication->PutData(&transactionWord, kLongType, 1);
}

OdBase* OdOnDemandDatabase(const OdOnDemand*) { return nullptr; }

// The class id the handle names (the decision on converting an object compares the versions).
const OdClassId* OdMetaTypeClassId(const OdMetaTypeHandle* description) {
    return description ? const_cast<OdMetaTypeHandle*>(description)->GetDescId() : nullptr;
}

uint32_t OdTransactionHandle(const OdTransaction*) { return 0; }
