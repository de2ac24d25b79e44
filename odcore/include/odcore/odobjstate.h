// Object-state records: what an application learns about who holds which lock or watch on a
// stored object and which clients use it. The caller makes an empty record of the kind it wants;
// the client object manager fills it from the object's descriptor (OdObjMgr::GetObjectInfo,
// under section 9). A record is a snapshot: it does not follow later changes.
//
// Kinds (bits): 1 strongest lock, 2 lock entry, 4 watch entry, 0x80 list of, 0x40 object
// information. Only 1, 0x40, 0x82 and 0x84 can be asked for; entries live inside lists.
//
// In a database opened in this process no transaction belongs to a connected client: client ids
// are (0, 0), the strongest lock names the database's client, entries name no client and no user.
// The message form of the records (client/server replies) belongs to the communication layer.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>
#include <odcore/odnote.h>
#include <odcore/odondemand.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <vector>

class OdObjDesc;
class OdLockListEntry;
class OdWatchListEntry;

inline constexpr int OdOBJSTATE_MAXLOCK = 0x01;
inline constexpr int OdOBJSTATE_LOCKENTRY = 0x02;
inline constexpr int OdOBJSTATE_WATCHENTRY = 0x04;
inline constexpr int OdOBJSTATE_OBJECTINFO = 0x40;
inline constexpr int OdOBJSTATE_LOCKLIST = 0x82;
inline constexpr int OdOBJSTATE_WATCHLIST = 0x84;

class ODCORE_EXPORT OdObjectState {
public:
    virtual ~OdObjectState();
    virtual int GetKind() const = 0;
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
    void Fill(OdObjDesc*, const OdClientId*) override {}
    void Fill(const OdLockListEntry& entry);

    OdDepthMode depth = OdFLAT;
    uint32_t count = 0;  // how many times the entry was registered
};

// One watch entry of the object.
class ODCORE_EXPORT OdObjStateWatchEntry : public OdObjectState {
public:
    OdObjStateWatchEntry() = default;
    int GetKind() const override { return OdOBJSTATE_WATCHENTRY; }
    void Fill(const OdWatchListEntry& entry);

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
    void Fill(OdObjDesc* descriptor, const OdClientId* client) override;
    OdObjStateLockEntry* GetLockEntry(short i) const { return At(i); }
};

// All watch entries of the object, in the descriptor's order.
class ODCORE_EXPORT OdObjStateWatchList : public OdObjectState,
                                          public OdObjStateEntries<OdObjStateWatchEntry> {
public:
    int GetKind() const override { return OdOBJSTATE_WATCHLIST; }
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

private:
    std::vector<OdClientId> clientIds;
    std::vector<OdString> clientNames;
    std::vector<OdOnDemand> subObjects;
};
