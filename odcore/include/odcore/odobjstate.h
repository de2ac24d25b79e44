// Object-state records: what an application learns about who holds which lock or watch on a
// stored object and which clients use it. The caller makes an empty record of the kind it wants;
// the client object manager fills it from the object's descriptor (OdObjMgr::GetObjectInfo,
// under section 9). A record is a snapshot: it does not follow later changes.
//
// Kinds (bits): 1 strongest lock, 2 lock entry, 4 watch entry, 0x80 list of, 0x40 object
// information. Only 1, 0x40, 0x82 and 0x84 can be asked for; entries live inside lists.
//
// The connected client K of a holding transaction comes from the client directory of the object
// manager (OdStateClientDirectory, a database server installs one). Without one, or for a
// transaction of no connected client, client ids are (0, 0), the strongest lock names the
// database's client, entries name no client and no user. Identities in a record are 32-bit
// handles (client number, transaction identity), never addresses. Another client's number, name,
// user name and transaction are shown only to an administrator; anybody else sees them for the
// entries of its own client and an anonymous entry (0, 0, no names) for the others.
//
// Message form (PutThis writes, GetThis reads; typed values of OdCommunication, type codes
// 0 char, 1 short, 2 long, 5 16-bit word, 6 32-bit word, 11 OdString, 17 OdRef; D is the
// message's depth-mode form; C the client id's form: its client word (6) only from protocol 54
// on, then its transaction word (6)). Each operation stops at the first failing value.
//   record           values in order
//   strongest lock   C, client name (11), mode (5); above protocol 51 also persistent flag (0),
//                    user number (1), user name (11)
//   lock entry       as the strongest lock, then depth (D), count (6)
//   watch entry      C, client name (11), mode (5), depth (D), callback target (6),
//                    target's reference (17), count (6)
//   lock list        entry count (1), each entry
//   watch list       from protocol 52 on (else -2516, nothing moves): entry count (1), entries
//   object info      from protocol 52 on (else -2516): object's reference (17); client count (1)
//                    and per client C and name (11); sub-object count (2) and per sub-object its
//                    reference (17); lock list; watch list; copy state (1); properties (5)
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>
#include <odcore/odnote.h>
#include <odcore/odondemand.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <vector>

class OdCommunication;
class OdObjDesc;
class OdObjectDesc;
class OdLockListEntry;
class OdWatchListEntry;

// "this communication service is not available": a record the partner's protocol cannot carry.
inline constexpr int OdERR_COMM_SERVICE_UNAVAILABLE = -2516;
// Protocol versions of the message forms.
inline constexpr uint16_t OdOBJSTATE_PROTOCOL_USER = 52;   // lock user fields, lists of watches,
                                                          // object information

inline constexpr int OdOBJSTATE_MAXLOCK = 0x01;
inline constexpr int OdOBJSTATE_LOCKENTRY = 0x02;
inline constexpr int OdOBJSTATE_WATCHENTRY = 0x04;
inline constexpr int OdOBJSTATE_OBJECTINFO = 0x40;
inline constexpr int OdOBJSTATE_LOCKLIST = 0x82;
inline constexpr int OdOBJSTATE_WATCHLIST = 0x84;

// A connected client of a database as the records show it.
struct OdStateClient {
    uint32_t number = 0;      // the client's number (first word of its client id)
    OdString name;            // the client's name
    OdString userName;        // login name of the client's user
    int16_t user = -3;        // user number of the client's login
    bool administrator = false;
};

// The connected clients of a database, as a server knows them. Called under section 9.
class ODCORE_EXPORT OdStateClientDirectory {
public:
    virtual ~OdStateClientDirectory();
    // The client that transaction t belongs to: true with client filled; false for a transaction
    // of no connected client (t 0 always).
    virtual bool FindClient(uint32_t transaction, OdStateClient& client) const = 0;
};

// Who asks for a record and what it may see: the asking transaction's client (the object
// manager's current transaction) and the directory of the descriptor's manager.
class ODCORE_EXPORT OdStateViewer {
public:
    OdStateViewer() = default;
    // The viewer of a descriptor's manager: its directory and its current transaction's client.
    explicit OdStateViewer(OdObjectDesc* base);

    enum Holder { NoClient, Shown, Hidden };
    // The client K of transaction t: NoClient without one, Shown with client filled when the
    // asker may see it (an administrator, or K is the asker's own client), Hidden otherwise.
    Holder Find(uint32_t transaction, OdStateClient& client) const;

private:
    const OdStateClientDirectory* directory = nullptr;
    OdStateClient asker;
    bool askerKnown = false;
};

class ODCORE_EXPORT OdObjectState {
public:
    virtual ~OdObjectState();
    virtual int GetKind() const = 0;
    // Reads the record from a message / writes it into one (the form at the head of this file):
    // 0, -2002 without message, -2516 for a form the message's protocol cannot carry, or the
    // first failing value's code (the record may then be partly read).
    virtual int GetThis(OdCommunication* communication) = 0;
    virtual int PutThis(OdCommunication* communication) const = 0;
    // Fills the record from an object's descriptor (a transaction copy stands for the object it
    // copies); client, when given, is the client that asks. The base does nothing.
    virtual void Fill(OdObjDesc* descriptor, const OdClientId* client);
};

// The strongest lock on the object.
class ODCORE_EXPORT OdObjStateMaxLock : public OdObjectState {
public:
    OdObjStateMaxLock() = default;
    OdObjStateMaxLock(const OdClientId& clientId, const OdString& clientName, unsigned short mode,
                      char persistent, short user, const OdString& userName);
    int GetKind() const override { return OdOBJSTATE_MAXLOCK; }
    int GetThis(OdCommunication* communication) override;
    int PutThis(OdCommunication* communication) const override;
    void Fill(OdObjDesc* descriptor, const OdClientId* client) override;

    OdClientId clientId;
    OdString clientName;
    uint16_t mode = 0x03F7;  // no lock
    char persistent = 0;
    int16_t user = -3;
    OdString userName;
};

// One lock entry of the object.
class ODCORE_EXPORT OdObjStateLockEntry : public OdObjStateMaxLock {
public:
    OdObjStateLockEntry() = default;
    OdObjStateLockEntry(const OdClientId& clientId, const OdString& clientName,
                        unsigned short mode, char persistent, short user,
                        const OdString& userName, OdDepthMode depth, unsigned long count);
    int GetKind() const override { return OdOBJSTATE_LOCKENTRY; }
    int GetThis(OdCommunication* communication) override;
    int PutThis(OdCommunication* communication) const override;
    void Fill(OdObjDesc*, const OdClientId*) override {}
    // From a held entry, as the viewer may see its client (default: no client shown).
    void Fill(const OdLockListEntry& entry, const OdStateViewer& viewer = OdStateViewer());

    OdDepthMode depth = OdFLAT;
    uint32_t count = 0;  // how many times the entry was registered
};

// One watch entry of the object.
class ODCORE_EXPORT OdObjStateWatchEntry : public OdObjectState {
public:
    OdObjStateWatchEntry() = default;
    int GetKind() const override { return OdOBJSTATE_WATCHENTRY; }
    int GetThis(OdCommunication* communication) override;
    int PutThis(OdCommunication* communication) const override;
    void Fill(const OdWatchListEntry& entry, const OdStateViewer& viewer = OdStateViewer());

    OdClientId clientId;
    OdString clientName;
    uint16_t mode = 0;
    OdDepthMode depth = OdFLAT;
    uint32_t callbackTarget = 0;
    OdOnDemand target;  // the watched object (no database assigned)
    uint32_t count = 0;
};

// The entry records of a list, owned: copying a list copies each entry, clearing deletes them
// from the last to the first.
template <typename Entry>
class OdObjStateEntries {
public:
    OdObjStateEntries() = default;
    OdObjStateEntries(const OdObjStateEntries& other) { CopyFrom(other); }
    OdObjStateEntries& operator=(const OdObjStateEntries& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~OdObjStateEntries() { Clear(); }

    // Takes the entry at the end: 0, or -2005 when the list refuses it (the entry is deleted).
    int Append(Entry* entry) {
        if (!entry || entries.size() >= 0x7FFF) {
            delete entry;
            return -2005;
        }
        entries.push_back(entry);
        return 0;
    }
    void Clear() {
        while (!entries.empty()) {
            delete entries.back();
            entries.pop_back();
        }
    }
    short GetCount() const { return static_cast<short>(entries.size()); }

protected:
    // Entry i, or null.
    Entry* At(short i) const {
        return i >= 0 && static_cast<size_t>(i) < entries.size() ? entries[static_cast<size_t>(i)]
                                                                  : nullptr;
    }

private:
    void CopyFrom(const OdObjStateEntries& other) {
        for (const Entry* entry : other.entries) entries.push_back(new Entry(*entry));
    }
    std::vector<Entry*> entries;
};

// All lock entries of the object, in the descriptor's order.
class ODCORE_EXPORT OdObjStateLockList : public OdObjectState,
                                         public OdObjStateEntries<OdObjStateLockEntry> {
public:
    int GetKind() const override { return OdOBJSTATE_LOCKLIST; }
    int GetThis(OdCommunication* communication) override;
    int PutThis(OdCommunication* communication) const override;
    void Fill(OdObjDesc* descriptor, const OdClientId* client) override;
    OdObjStateLockEntry* GetLockEntry(short i) const { return At(i); }
};

// All watch entries of the object, in the descriptor's order.
class ODCORE_EXPORT OdObjStateWatchList : public OdObjectState,
                                          public OdObjStateEntries<OdObjStateWatchEntry> {
public:
    int GetKind() const override { return OdOBJSTATE_WATCHLIST; }
    int GetThis(OdCommunication* communication) override;
    int PutThis(OdCommunication* communication) const override;
    void Fill(OdObjDesc* descriptor, const OdClientId* client) override;
    OdObjStateWatchEntry* GetWatchEntry(short i) const { return At(i); }
};

// The object, its clients, its references, its locks and watches, its properties.
class ODCORE_EXPORT OdObjStateObjectInfo : public OdObjectState {
public:
    OdObjStateObjectInfo() = default;
    OdObjStateObjectInfo(const OdObjStateObjectInfo&) = delete;
    OdObjStateObjectInfo& operator=(const OdObjStateObjectInfo&) = delete;
    int GetKind() const override { return OdOBJSTATE_OBJECTINFO; }
    int GetThis(OdCommunication* communication) override;
    int PutThis(OdCommunication* communication) const override;
    // The asking client that holds the strongest lock inside a nested transaction sees its
    // newest transaction copy (references, properties, copy state); anybody else the object's
    // own descriptor.
    void Fill(OdObjDesc* descriptor, const OdClientId* client) override;

    // Name and id of client i: 0, or -2005 when there is none.
    int GetClientName(OdString& name, OdClientId& id, short i) const;
    short GetClientCount() const { return static_cast<short>(clientIds.size()); }
    // The state of the object that reference i points to (through its on-demand reference,
    // which needs a database): -2005 without reference i, else its GetObjectInfo's result.
    int GetSubObjectInfo(OdObjectState& state, long i) const;
    long GetSubObjectCount() const { return static_cast<long>(subObjects.size()); }
    const OdOnDemand& GetSubObject(long i) const { return subObjects[static_cast<size_t>(i)]; }

    OdOnDemand object;
    OdObjStateLockList locks;
    OdObjStateWatchList watches;
    uint16_t copyState = 0;  // state word of the reported transaction copy; 0 for the object
    uint16_t properties = 0;

    // The message parts of the record (used by GetThis and PutThis).
    int GetClients(OdCommunication* communication);
    int PutClients(OdCommunication* communication) const;
    int GetSubObjects(OdCommunication* communication);
    int PutSubObjects(OdCommunication* communication) const;

private:
    std::vector<OdClientId> clientIds;
    std::vector<OdString> clientNames;
    std::vector<OdOnDemand> subObjects;
};
