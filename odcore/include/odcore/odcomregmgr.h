// The served-object registry of one database that a server serves (OdComRegMgr) and its
// registration service (OdRegistrationService, service id 1), which answers a client's question
// under which id the server serves the object of a given kind and names (request 0x2001). The
// client/server library makes the registry when it starts to serve a database and destroys it when
// it stops; a database used only in this process has none.
//
// Service ids are opaque 32-bit handles taken from a process-wide counter: never 0 (not
// registered), never 1 (the registration service), never an address, and always resolved through
// the registry's own table, so an id of another database's registry or of an object that is gone
// reaches nothing. Each entry is reachable only by the clients it is registered for: the client
// whose transaction registered it, and every client to which GetServiceId gave its id. The client
// of a registration or a request is the client of the calling thread's current transaction (the
// server's transaction of that client); work outside any client's transaction is the client null.
//
// Request 0x2001 "Registering", addressed to kind 0xAA20 and id 1; typed values of the message
// layer, in this order:
//   value   type code      field
//   kind    5  (16-bit)    served-object kind asked for
//   name1   11 (string)    first name (a class storage: its index file name, "00123.idx")
//   name2   11 (string)    second name (empty for the kinds that have none)
// Reply (return code: the look-up's result, 0 or -2516):
//   id      6  (32-bit)    the service id, 0 when the look-up failed
#pragma once

#include <odcore/odcomreg.h>
#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdBase;
class OdClient;
class SmartMemQueue;
class OdClientServerComm;
class OdCritSect;
class OdTransaction;
class OdTransactionResource;

// Service code of the registration question.
inline constexpr uint16_t OdSERVICE_CODE_REGISTERING = 0x2001;
// Service ids with a fixed meaning.
inline constexpr uint32_t OdSERVICE_ID_NONE = 0;
inline constexpr uint32_t OdSERVICE_ID_REGISTRATION = 1;
// "this communication service is not available"
inline constexpr int OdERR_SERVICE_NOT_AVAILABLE = -2516;

// The registration service of a served database, kind 0xAA20, always reached with service id 1;
// it is never entered in the registry's table. It has no names.
class ODCORE_EXPORT OdRegistrationService : public OdComReg {
public:
    explicit OdRegistrationService(OdBase* database);
    ~OdRegistrationService() override;

    void GetName1(OdString&) override {}
    void GetName2(OdString&) override {}

    // Answers request 0x2001: reads kind, name1 and name2, ends reading, asks the communication's
    // service-id look-up (on a server: GetServiceId of the served database's registry), starts
    // the answer, writes the id and sends the reply with the look-up's result as its return code.
    // result: the look-up's result (0 before it runs). Returns -2516 for any other service code
    // (nothing read, no reply), a read error of the request (no reply), else the first error of
    // writing the answer, else the reply's result.
    int Serve(OdClientServerComm* communication, int& result) override;
};

class ODCORE_EXPORT OdComRegMgr {
public:
    // The registry of database (not owned; null makes a registry that can only answer id 1 and
    // whose class-storage look-up fails) with its registration service and its critical section
    // "OdComRegMgr". Reads the process-wide switch "smartServices" (boolean, root of the
    // configuration) when the kernel runs: the value replaces the switch, 0 when the key is
    // missing. Ids are resolved through the table whatever the switch says.
    explicit OdComRegMgr(OdBase* database);
    // Deletes the registration service and the section. The registered objects are not touched:
    // each unregisters itself when it is destroyed, and must be destroyed while the registry
    // exists (Clean destroys what a transaction left).
    virtual ~OdComRegMgr();

    // Enters the object with a new id, the calling thread's current transaction as owner and
    // that transaction's client as the client it is registered for; the object's service id
    // becomes the new id. An object already entered here keeps its entry and id. 0; -2002 for a
    // null object or one of another database.
    int Register(OdComReg* object);
    // Removes the object's entry; its service id becomes 0 in any case. 0, or -2516 when the
    // object is not entered here.
    int Unregister(OdComReg* object);

    // The object served under id. Id 1: the registration service, without looking at the table.
    // Any other id: the entry of that id when the calling thread's client is one it is registered
    // for. 0 with object set; -2516 with object null for id 0, an unknown id, the id of an object
    // that was unregistered or destroyed, and the id of another client's object.
    int GetService(uint32_t id, OdComReg*& object);
    // The id of the first entry (lowest id) whose object has the kind and matches the names:
    // kinds 0xAA20 and 0xAA30 match any object of the kind, 0xAA40 compares name1 with the first
    // name, other kinds compare both names. Objects of the database as a whole (kinds 0xAA20,
    // 0xAA30, 0xAA40, 0xAA60) match for every client; the others (cursors) only for a client they
    // are registered for. A class storage that is not entered yet is asked from the administration
    // object (under the database's reader lock) by the class number in name1, made when needed
    // and entered. A class storage is answered only when the calling thread's client may read
    // its class (always with authorization off). The client asking is then registered for the
    // object. 0 with id; -2516 with id 0 when nothing matches, the administration object fails or
    // the class may not be read. For a class storage its indexes are then made known to the
    // database's current transaction resource.
    int GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2, uint32_t& id);
    // Destroys the objects that the transaction of resource left registered (kind 0: of every
    // kind; else of that kind only). Objects of the database as a whole (kinds 0xAA20, 0xAA30,
    // 0xAA40, 0xAA60: a class storage belongs to the object manager) are never taken, nor is
    // anything when the resource has no transaction. Two walks: the first (only for kind 0 or 0xAA50) leaves
    // out the cursors of a class storage that have no filter, the second takes everything that
    // is left. A cursor of a class storage is handed to the storage's DeleteCru and destroyed
    // here only when that fails; any other object is destroyed through its virtual destructor.
    // An entry whose object did not unregister itself is removed all the same. Returns the
    // number of entries removed (0 for a null resource).
    int Clean(uint16_t kind, OdTransactionResource* resource);

    OdBase* GetDatabase() const { return database; }
    OdRegistrationService* GetRegistrationService() const { return registrationService; }
    // Entries in the table.
    uint32_t GetCount();

    // The process-wide switch "smartServices" as the last registry made read it.
    static uint16_t SmartServices();

    OdComRegMgr(const OdComRegMgr&) = delete;
    OdComRegMgr& operator=(const OdComRegMgr&) = delete;

private:
    struct Entry {
        OdComReg* object = nullptr;
        uint32_t id = 0;
        OdTransaction* owner = nullptr;  // compared only, never followed
        // The clients the object is registered for: the registering one first. Compared only.
        std::vector<const OdClient*> clients;
    };
    class Section;

    // Position of the entry of id (the table is sorted by id), or -1. Callers hold the section.
    int32_t Find(uint32_t id) const;
    // A new id that no entry here carries. Callers hold the section.
    uint32_t NewId() const;
    static bool IsRegisteredFor(const Entry& entry, const OdClient* client);
    // The class-storage step of GetServiceId: id of the storage of name1's class, or 0.
    uint32_t ServedBucketId(const OdString& name1);
    // One walk of Clean: the count of removed entries.
    int CleanWalk(uint16_t kind, const OdTransaction* owner, bool filterCursorsOnly);

    OdBase* database;
    OdRegistrationService* registrationService;
    OdCritSect* section;
    std::vector<Entry> entries;
};

// ---- the server configuration, as a server reads or replaces it for a client ----
// Writes the process configuration of the running kernel into the queue: 0, -2063 without a
// kernel, or the error of writing it.
ODCORE_EXPORT int OdReadServerConfiguration(SmartMemQueue* queue);
// Replaces the contents of the process configuration with the queue's, for a client the server
// knows as an administrator; anybody else gets -2310 and nothing changes. The keys that name code
// (OdConfigKeyNamesCode: loadModule, defaultModulePath, ...) must arrive exactly as the process
// has them (with the variables their values take text from): a replacement that adds, changes or
// removes one gets -2310 as well and changes nothing (OdConfigStore::FromMemQueueKeepingCode). The configuration files are never written by this:
// what was replaced lives in memory until the process ends or the configuration is read again.
// 0; -2002 for a null queue; -2063 without a kernel; the error of a malformed queue, which
// changes nothing.
ODCORE_EXPORT int OdReplaceServerConfiguration(SmartMemQueue* queue, bool administrator);

// ---- the class rights the registry asks ----
class OdLocalAdmin;
// Whether the calling thread's client may read the class a served name ("00123.idx") names: always
// with authorization off and for the kernel's own classes, else by the installed rights source. A
// name that names no persistent class is not readable. The registry hands out no storage of a class
// its client may not read; a server answers such a client as the class's own access test does.
ODCORE_EXPORT bool OdComRegMayReadServedClass(OdLocalAdmin& admin, const OdString& name);
