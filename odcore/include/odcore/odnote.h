// Notes: the small objects through which the kernel tells a program about events. An object note
// for a watch event on a stored object, an information note from long-running work, a version note
// asking whether an object stored in another class version is to be converted; and the client id
// that travels with watch events between server and client.
#pragma once

#include <odcore/odcore_export.h>

#include <odcore/odcallback.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdExceptionCallback;
class OdObject;
class OdOnDemand;
class OdTransaction;
class OdMetaTypeHandle;
class OdCommunication;

// Codes of the note operations.
inline constexpr int OdERR_PROTOCOL_MISMATCH = -2509;  // "mismatch in communication protocol version"

class ODCORE_EXPORT OdNote {
public:
    virtual ~OdNote();
    virtual uint16_t GetID() const = 0;
};

// The identity of a client of a database: its connection and its transaction.
class ODCORE_EXPORT OdClientId {
public:
    OdClientId() = default;

    operator uint32_t() const { return transactionWord; }
    OdClientId& operator=(uint32_t transaction) {
        transactionWord = transaction;
        return *this;
    }
    uint32_t GetTransaction() const { return transactionWord; }

    // Wire form: from protocol version 54 the client word and the transaction word, below it the
    // transaction word alone (reading sets the client word to 0); 32-bit values of type code 6.
    // The first error of the communication object is returned.
    int GetThis(OdCommunication* communication);
    int PutThis(OdCommunication* communication) const;

    uint32_t clientWord = 0;
    uint32_t transactionWord = 0;
};

// A watch event on a stored object.
class ODCORE_EXPORT OdObjectNote : public OdNote {
public:
    static constexpr uint16_t ID = 1;

    OdObjectNote() = default;
    OdObjectNote(OdOnDemand* object, OdOnDemand* related, uint16_t kind, OdDepthMode depth,
                 uint16_t flags);
    ~OdObjectNote() override;

    uint16_t GetID() const override { return ID; }

    // -2999 without an origin (every in-process event), -2509 when the origin has no transaction
    // word; otherwise 1 when the origin's client word is that of the object's database, else 0.
    int TriggeredBySameClient() const;
    // As above; then 1 when the transaction (null: the database's current one) is the origin's.
    int TriggeredBySameTransaction(const OdTransaction* transaction) const;

    // The on-demand references of the object and of the watch registration; they belong to the
    // caller that raised the event and live as long as the note.
    OdOnDemand* object = nullptr;
    OdOnDemand* related = nullptr;
    uint16_t eventKind = 0;
    OdDepthMode depthMode = OdFLAT;
    uint16_t eventFlags = 0;
    OdClientId* origin = nullptr;  // not owned; null for events raised in this process
};

// A message of long-running work.
class ODCORE_EXPORT OdInformation : public OdNote {
public:
    static constexpr uint16_t ID = 2;
    uint16_t GetID() const override { return ID; }

    OdString text;
    OdString secondText;
    int32_t value = 0;
};

// The question whether an object stored in another class version is to be converted.
class ODCORE_EXPORT OdVersionInfo : public OdNote {
public:
    static constexpr uint16_t ID = 3;
    uint16_t GetID() const override { return ID; }

    OdMetaTypeHandle* storedClass = nullptr;
    OdMetaTypeHandle* currentClass = nullptr;
    uint16_t conversionContext = 0;
    OdRef object;
    int32_t storeBack = 0;
    // Conversion by an application handler: the decision sets handler to the exception callback
    // whose HandleObjectConversion converts the object; the object manager then fills in the
    // object built in the stored version and the one in the current version (neither owned).
    OdExceptionCallback* handler = nullptr;
    OdObject* oldObject = nullptr;
    OdObject* newObject = nullptr;
};

// The database of an on-demand reference, and the class id of a class description. They belong
// to the on-demand reference and the schema dictionary; declared here so that each replaces its
// answer in one place. Until then they answer null.
ODCORE_EXPORT OdBase* OdOnDemandDatabase(const OdOnDemand* reference);
ODCORE_EXPORT const OdClassId* OdMetaTypeClassId(const OdMetaTypeHandle* description);
// The 32-bit handle by which a transaction is known on the wire (never its address); it belongs
// to the transactions and answers 0 (no transaction) until they exist.
ODCORE_EXPORT uint32_t OdTransactionHandle(const OdTransaction* transaction);
