// The registry of open databases: the list of handles that opened a database, the non-owning
// reference to a listed database, and the mapping of logical database names to physical ones.
// The kernel root's operations on it (GetBase, UngetBase, IsOpen, ListBase, ...) are in odinit.h.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odlinkedlist.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;

// Kind masks of the lookups.
inline constexpr int OdKIND_BASE = 1;
inline constexpr int OdKIND_DICTIONARY = 2;
inline constexpr int OdKIND_WORKSPACE = 4;
inline constexpr int OdKIND_MASTERDICT = 8;

// The lookup found nothing (this code has no text).
inline constexpr int OdERR_NOT_IN_LIST = -502;
// An entry of that name or that object is registered already.
inline constexpr int OdERR_ENTRY_EXISTS = -2052;

// One listed handle; a free entry has no handle and state 3.
class ODCORE_EXPORT OdBaseListItem : public OdLinkedListItem {
public:
    explicit OdBaseListItem(OdBase* handle);
    ~OdBaseListItem() override;

    OdBase* handle;
    int state;
};

// The handles that opened a database, in the order they were listed. Owns the entries, not the
// handles.
class ODCORE_EXPORT OdBaseList : public OdLinkedList {
public:
    OdBaseList() = default;
    ~OdBaseList() override;

    // The first listed handle of a kind in the mask for that server and name; 0, or -502.
    // Without a physical name one is computed from the logical name. With a master dictionary a
    // dictionary must belong to it.
    int Find(const OdString& server, const OdString& logicalName, int kindMask, OdBase*& handle,
             const OdString* physicalName = nullptr, OdBase* masterDict = nullptr) const;

    // The entry of the handle, or null.
    OdBaseListItem* FindItem(const OdBase* handle) const;
    OdBaseListItem* Head() const { return static_cast<OdBaseListItem*>(GetHead()); }
    static OdBaseListItem* Next(const OdBaseListItem* item) {
        return static_cast<OdBaseListItem*>(item->GetNext());
    }
};

// A reference to an opened database that does not hold it open: it reads null once the database
// has closed.
class ODCORE_EXPORT OdBaseHandle {
public:
    OdBaseHandle() = default;
    // Takes the registry entry of the database when it is open and listed, else none.
    OdBaseHandle& operator=(const OdBase* database);
    // The database, or null once it closed. In line: every look-up of a transaction's resource
    // asks it of each resource it passes.
    OdBase* GetBase() const { return item ? item->handle : nullptr; }

private:
    OdBaseListItem* item = nullptr;
};

// The physical name of a logical one, for communication mode 1 (local), 2 (a name received from a
// peer) or 3 (remote) and a kind mask. A logical name maps only through its own entry: `name` in
// [schemata/<name>] (dictionaries) or [databases/<name>]; a relative result is placed under the
// top-level defaultDatabasePath. A mapped name, and under mode 2 the received name itself, must be
// a relative path without ".." components: anything else is refused with -2002 and both outputs
// are left empty. 0 on success.
ODCORE_EXPORT int _OdBaseMapLogicalToPhysical(const OdString& logicalName, OdString& physicalName,
                                              OdString& physicalName2, int commMode, int kindMask);
