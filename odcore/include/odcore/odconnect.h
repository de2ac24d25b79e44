// The objects a communication library gives the kernel for a remote database: the connection
// factory it exports through "GetClientCommFactory", the connection of one handle, and the typed
// message layer the kernel writes its own wire values with.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdAdmin;
class OdComReg;
class OdExcept;
class OdLocalBucket;
class OdBaseConnection;
class OdTransaction;
class OdTransactionResource;
class OdConfigStore;  // maintenance requests
class TransactionManager;

// The typed message layer of a connection: values of type code 5 (16-bit integer), 6 (32-bit
// integer) and 11 (string), and the protocol version the peer speaks.
class ODCORE_EXPORT OdCommunication {
public:
    virtual ~OdCommunication();
    virtual int GetData(void* destination, char type, uint32_t count) = 0;
    virtual int PutData(const void* source, char type, uint32_t count) = 0;
    virtual uint16_t GetProtocolVersion() const = 0;

    // Depth modes and the message's database (object-state records): a depth mode travels as a
    // short (type code 1) unless the message has a form of its own; a message answers its
    // database, null when it has none.
    virtual int GetDepthMode(OdDepthMode& depth) {
        int16_t value = 0;
        const int rc = GetData(&value, 1, 1);
        if (rc == 0) depth = static_cast<OdDepthMode>(value);
        return rc;
    }
    virtual int PutDepthMode(OdDepthMode depth) {
        const int16_t value = static_cast<int16_t>(depth);
        return PutData(&value, 1, 1);
    }
    virtual OdBase* GetDatabase() const { return nullptr; }
};

// The message layer of a served object's request (server side).
class ODCORE_EXPORT OdClientServerComm : public OdCommunication {
public:
    // ---- message header, reply and the served-object look-ups (odcomregmgr_service.cpp) ----
    // The communication library supplies these; the bodies here are those of a layer without
    // messages (-2999, service code 0) and, for the two look-ups, those of a server: the
    // served-object registry of the message's database (GetDatabase), -2516 without one.
    //
    // The served-object kind and service id the current message addresses.
    virtual int GetComRegId(uint16_t& kind, uint32_t& id);
    virtual int PutComRegId(uint16_t kind, uint32_t id);
    // The current message's service code, and setting it.
    virtual uint16_t Servicecode();
    virtual void SetServiceCode(uint16_t code);
    // Ends reading the current message: its return code, or an error.
    virtual int EndReading();
    // Starts a new message (a reply takes the request's id when id is null). 0 or an error.
    virtual int StartWriting(uint16_t* id, uint16_t subId);
    // Sends the message written as the reply with the return code: 0 or an error.
    virtual int WriteReply(int returnCode);
    // The served object of an id, and the id of an object by kind and names (OdComRegMgr).
    virtual int GetService(uint32_t id, OdComReg*& object);
    virtual int GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                             uint32_t& id);
};

// Makes the connection objects of one communication library.
class ODCORE_EXPORT OdConnectionFactory {
public:
    virtual ~OdConnectionFactory();
    virtual OdBaseConnection* MakeConnection(OdBase* database) = 0;
    // Only a server factory serves buckets and administration objects; the base asserts and
    // yields null.
    virtual OdLocalBucket* MakeServBucket(OdLocalBucket* bucket);
    virtual OdAdmin* MakeServAdmin(OdBase* database, uint16_t count);
    virtual OdExcept* MakeExcept(OdBase* database) = 0;
    virtual void GetStorageType(OdString& type) = 0;
};

// The connection of one remote handle to its server. The handle itself uses Connect; the other
// requests belong to the opening of databases and to transactions.
class ODCORE_EXPORT OdBaseConnection {
public:
    virtual ~OdBaseConnection();
    virtual int Connect(const OdString& clientName, const OdString& server, const OdString& service,
                        const OdString& protocol, int32_t timeOut) = 0;

    // The server's side of a transaction resource of this database. Announce the resource with
    // its transaction, and end it: 0 or an error. Begin, commit or abort one level: the level now
    // open (Begin also writes it into the resource), or a negative code. A connection that does
    // not serve transactions answers -2999.
    virtual int AnnounceResource(OdTransaction* transaction, OdTransactionResource* resource);
    virtual int EndResource(OdTransactionResource* resource);
    virtual int BeginLevel(OdTransactionResource* resource);
    virtual int CommitLevel(OdTransactionResource* resource);
    virtual int AbortLevel(OdTransactionResource* resource);
    // ---- the database of the handle on the server ----
    // Opens the handle's database (name, open mode, create) on the server and makes the objects
    // the handle works through: its administration (not opened yet) and its internal transaction
    // manager, which the handle owns from then on. A connection that does not serve databases
    // answers -2999 and makes nothing.
    virtual int OpenDatabase(OdBase* database, const OdString& name, unsigned short mode,
                             unsigned short create, OdAdmin*& admin,
                             TransactionManager*& transactions);
    // Closes the database the handle opened on the server; 0 for a connection without one.
    virtual int CloseDatabase(OdBase* database);
    // Asks the server to deliver the events pending for this client; a connection without
    // events does nothing.
    virtual void CheckForEvent() {}

    // ---- maintenance requests of the handle (src/storage/odmaintforward.cpp) ----
    // Sent with physical names; kind is 2 for a dictionary, else 0 (Convert adds 4 for the
    // newest type manager). The server resolves the names itself within its data root. A
    // connection that does not serve maintenance answers -2999.
    virtual int DeleteDatabase(const OdString& physicalName, int kind);
    virtual int ConvertDatabase(const OdString& physicalName, const OdString& dictionary, int kind);
    virtual int RecoverDatabase(const OdString& physicalName, int kind);
    virtual int DefragmentDatabase(const OdString& physicalName, uint32_t mode);
    virtual int ReorgDatabase(const OdString& physicalName, int kind);
    virtual int UpdateDatabase(const OdString& physicalName);
    virtual int ReIndexDatabase(const OdString& physicalName);
    virtual int VersAllDatabase(const OdString& physicalName);
    virtual int CopyDatabase(const OdString& source, const OdString& destination);
    virtual int GetServerConfiguration(OdConfigStore& config);
    virtual int SetServerConfiguration(OdConfigStore& config);

    // ---- external backup of a database (src/objects/odworkspace_backup.cpp) ----
    // mode 1 begins, 0 ends, 2 asks whether one runs (1 or 0); the results as the handle's.
    // A connection that does not serve backups answers -2999.
    virtual int ExternalBackup(const OdString& name, int mode);

    // ---- served objects (odcomregmgr_service.cpp) ----
    // The message layer the handle's served objects talk through; null (the default) for a
    // connection without one.
    virtual OdClientServerComm* GetCommunication();
};

// Entry of a communication library: a new factory for the protocol word, or null.
using OdGetClientCommFactoryEntry = OdConnectionFactory* (*)(const OdString& protocol);

// Loads the communication library of the protocol word ("ODAX": odremote, module letter "p",
// variant 1, entry "GetClientCommFactory"; any other word a gateway library, letter "g", entry
// "GetGatewayClientFactory") through the kernel root's module manager and returns the factory of
// its entry. error: 0, the loader's code, -2063 without a kernel root, or -5003 when the entry
// gives no factory.
ODCORE_EXPORT OdConnectionFactory* OdGetConnectionFactory(const OdString& protocol, int& error);
