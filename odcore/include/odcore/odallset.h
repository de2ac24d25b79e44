// The extent of a persistent class: all stored objects of the class (its subclasses' objects
// included) in one database, walked through a cursor of the class's bucket over one of its
// indexes (the class's own identity order by default). An extent holds no elements: objects come
// in by being stored and leave by being deleted. Here: binding to the bucket on first use, walking
// (positions from the start, the cursor or the end), the count, and the read-ahead cache a
// client/server walk fills; positioning by key, filters and class-wide locks come with extent
// searches. Also the typed extents over the descriptions of a dictionary.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobjset.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <mutex>

class OdBasicContainer;
class OdBasicQuery;
class OdBucket;
class OdLList;
class OdBucketCru;
class OdMetaType;
class OdMetaClass;
class OdMetaNonPersClass;
class OdMetaPersClass;
class OdOnDemandSet;
class OdSearchCriteria;
class OdSrchSpec;
// The sort operator of the query layer (odquery.h): 1 descending.
using OdSortOp = int32_t;

class OdExtentRun;

class ODCORE_EXPORT OdAllSet : public OdObjectSet {
public:
    // An unbound extent of the database (may be null: assign later) seen through trans (null:
    // the database's current transaction). Touches nothing of the database.
    explicit OdAllSet(OdBase* base = nullptr, OdTransaction* trans = nullptr);
    // A bound extent of a database still open gives its cursor back to the bucket; then the
    // read-ahead objects are forgotten.
    ~OdAllSet() override;
    OdAllSet(const OdAllSet&) = delete;
    OdAllSet& operator=(const OdAllSet&) = delete;

    // The identity of OdObject; typed extents answer their element class.
    const OdClassIdentifier& GetDescIdentifier() const override;

    // Moves (see the seek modes) and hands out the object there with one link count for the
    // caller, locked and watched as asked (null: the set's default; 0x3F7 / watch mode 0 none).
    // Position 0 from OdCURRENT on an extent that stands on an object hands that one out
    // without moving. A warning of a filtered walk (2017, 2041) comes back with the object
    // found. -2005 past either end (object null); -2012 unassigned; -2008 database not open
    // (also when it was closed after the extent was assigned; the extent then stays unbound); -2020 no cursor for the index; -4007 when the extent's transaction cannot be made
    // current; the bucket's or the object manager's error.
    int baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                OdWatchSpec* watch) override;
    // As baseGet, but the reference is set to the object there without loading it.
    int odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
              OdWatchSpec* watch) override;
    // Moves without fetching: 0, or the errors of baseGet.
    int Seek(long pos, OdSeekMode mode) override;
    // The number of objects the bucket counts for the index; 0 when the extent cannot be bound
    // (the count is unsigned here: a failure reads as an empty extent); -1 (0xFFFFFFFF) while a
    // filter is set, since only a walk could count the matches.
    uint32_t GetNum() override;
    // Objects fetched ahead per request when the database is reached through a server (0 off):
    // -2002 for 0x8000 or more; the binding's error.
    int SetReadAhead(unsigned short count) override;
    // Objects enter and leave an extent only by being stored and deleted: -2998.
    int Insert(OdObject* obj, int flag = 0) override;
    int Append(OdObject* obj, int flag = 0) override;
    int Put(OdObject* obj, int flag = 0) override;
    int Insert(OdOnDemand& ref) override;
    int Append(OdOnDemand& ref) override;
    int Put(OdOnDemand& ref) override;
    int Delete() override;
    int Clear() override;
    // An extent reports no positions: -2999.
    long GetCurrentPos() override;
    void BeginCriticalSection() override { section.lock(); }
    void EndCriticalSection() override { section.unlock(); }

    // Whether the extent has a database.
    bool IsAssigned() const { return GetBase() != nullptr; }
    // The reference of the object the extent stands on (null reference: none).
    const OdRef& GetCurrentRef() const { return currentRef; }
    // Whether the extent is bound to its bucket.
    bool IsBound() const { return bucket != nullptr; }

    // ---- class-wide locks and watches ----
    // Place or remove a lock (watch) on the whole class in the database; null asks for the set's
    // default (the database's). -2060 with neither; a lock of mode 0x3F7 (watch mode 0): 0 and
    // nothing done. Lock: -2048 when the extent holds that kind at that depth already. Unlock:
    // -2045 for a lock the extent does not hold. Watch: -2049 when held already; the watch is
    // addressed to the extent (its callback id, its Notify when the request names no method).
    // UnsetWatch: -2046 for a watch the extent does not hold. The bucket's and the callback
    // registry's errors; a failed call leaves the extent's lock and watch codes as they were.
    int Lock(OdLockSpec* lock = nullptr);
    int Unlock(OdLockSpec* lock = nullptr);
    int Watch(OdWatchSpec* watch = nullptr);
    int UnsetWatch(OdWatchSpec* watch = nullptr);
    uint32_t GetLockCode() const { return lockCode; }
    uint32_t GetWatchCode() const { return watchCode; }

    // ---- queries over the extent ----
    // Runs the query over the class's stored objects through its bucket and appends the objects
    // found: to result as loaded objects (access method OdINDIRECT, loaded in batches of 20) or
    // as lazy references (other methods). A result set without database takes the extent's
    // database and transaction; one of another transaction gives -4008 while transactions are
    // per thread. lock (mode 0x3F7: none) and watch (mode 0: none) apply to the objects found;
    // the result set's own lock and watch codes are not applied to them and are unchanged
    // afterwards. Progress goes to the database's exception object: ActionStarting, then
    // ActionPending 50..99 during the transfer and 100, and ActionTerminated whenever
    // ActionStarting was answered with 0, also after an error. 0; warning 2310, 2041 or 2017
    // when objects found could not be loaded (they are left out); -2012 without database;
    // -2000 on a break; the binding's, the query's and the bucket query's errors. What was
    // appended before an error stays.
    int Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
              OdWatchSpec* watch) override;
    // The same into a container of OdOnDemand elements (one lazy reference per object found, at
    // its end); no locks or watches, no warnings.
    int Query(OdBasicQuery* query, OdBasicContainer* result, OdLockSpec* lock,
              OdWatchSpec* watch);

    // ---- filters (src/objects/odallset_filter.cpp) ----
    // Restricts every move of the extent to the objects that satisfy the query (built for the
    // extent's class; a query of a derived class narrows the walk to that class's family); null
    // removes the filter. flag non-zero keeps only a plan that follows the extent's own index
    // order. Setting a filter tells the database's exception object that an action starts,
    // removing it that the action ended (an answer that asks to stop: -2000). While a filter is
    // set GetNum answers -1 (0xFFFFFFFF) and the index cannot be changed. The read-ahead
    // objects are dropped. 0; the binding's, the query's and the bucket's errors (-2002 for a
    // query with sort members).
    int SetFilter(OdBasicQuery* query, unsigned short flag = 0);
    // SetFilter without query and flag 0.
    int UnsetFilter();
    // Whether the extent's cursor carries a filter.
    bool IsFiltered() const;

    // ---- choosing the index, positioning by identity or key (odallset_search.cpp) ----
    // The walking order: the identity order (SortBy with an operator), the index whose member
    // path is the text (SortBy with a path: "member" or "member.member" through embedded
    // classes), or the index of that name (SortByIndex; an empty name is the identity order).
    // Operator 1 walks backwards, every other value forwards. Only indexes that cover the
    // extent's own class (its class number) count. The same index again only changes the
    // operator; another one gives the extent a new cursor standing where that cursor stands
    // (the read-ahead cache cleared, the current reference kept). -2020 when no index
    // matches (the extent keeps its index); -2998 while a filter is set; -2039 when the bucket
    // gives no cursor for the index (the old one stays); the binding's and the dictionary's
    // errors.
    int SortBy(OdSortOp op);
    int SortBy(const OdString& path, OdSortOp op);
    int SortByIndex(const OdString& name, OdSortOp op);
    // Positions on the object of ref's identity (searched in the identity order, whichever
    // index the extent walks). 0, or the search's error (-2026 not found); the read-ahead cache
    // is cleared in every case.
    int baseFind(OdRef& ref) override;
    // Positions on the object the current index finds for count values of the type at value
    // (memory form). -2016 when the key in index form is longer than 256 bytes (nothing
    // searched, the extent stays); the search's errors.
    virtual int FindKey(char typeId, void* value, uint32_t count);
    // Searches the current index with a compound key (one component per record, searchMode
    // handed to the bucket as its compare operation), positions on the object found and, for a
    // searchMode other than 0, hands it out with one link count for the caller, locked and
    // watched as asked (null: the set's defaults; lock mode 0x3F7 none). 0; -2005 when the
    // search found no reference; -2026 when the key is not found; the binding's errors.
    virtual int baseSearch(OdObject** obj, OdSrchSpec* specs, unsigned short searchMode,
                           short count, OdLockSpec* lock, OdWatchSpec* watch);
    short GetIndexId() const { return indexId; }
    int GetSortOp() const { return sortOp; }

    // ---- extents by class name (generic extents) ----
    // A new extent of the named persistent class of the database's dictionary, made by the
    // class's MakeAllSet; the caller deletes it. Null when the database has no dictionary, the
    // class is unknown or not persistent, or it has no extent.
    static OdAllSet* Make(OdBase* base, const OdString& className);

    // ---- a database closing under its extents ----
    // Gives the cursors of every extent bound to base back to their buckets and leaves those
    // extents unbound (a later use answers -2008: their transaction resource goes with the
    // closing). Called by the database's Close while its buckets are still open; the extents
    // must not be in use on another thread then.
    static void ReleaseCursors(OdBase* base);

protected:
    // Binding: makes the extent's transaction current (restore receives the one to put back,
    // or stays "none"), then, unless bound, opens the class's bucket and a cursor over indexId.
    int Bind(OdTransaction*& restore, bool& switched);
    // The extent's cursor given back to its bucket while the database is open, and the extent
    // taken out of the bound extents of its database.
    void Unbind();
    void Restore(OdTransaction* restore, bool switched);
    // Positioning inside the critical section (fetchAhead: fill the read-ahead cache).
    int Position(long pos, OdSeekMode mode, bool fetchAhead, OdLockSpec* lock);
    void ClearReadAhead();
    // The same with the section held by the caller (each step of Position).
    void ClearReadAheadHeld();
    void ResizeReadAhead(unsigned short count);
    // ---- choosing the index (odallset_search.cpp) ----
    // Binds, then changes to the index of id with the operator (see SortBy).
    int SetIndex(short id, OdSortOp op);
    // The logical id of the first index path of the class whose path text (byName false) or
    // index name (byName true) is text and whose index covers the extent's class: 0, -2020.
    int FindIndexId(const OdString& text, bool byName, short& id);
    friend ODCORE_EXPORT int OdLookup(OdAllSet* extent, uint32_t count, OdSearchCriteria* keys,
                                      OdOnDemandSet* result);
    // The common start of both queries: binds (restore/switched as Bind), starts the action
    // (started: it must be ended), builds the query and runs the bucket query into refs.
    int RunExtentQuery(OdBasicQuery* query, OdLockSpec* lock, OdWatchSpec* watch, OdLList& refs,
                       OdTransaction*& restore, bool& switched, bool& started);

    OdBucket* bucket = nullptr;
    OdBucketCru* cursor = nullptr;
    // The forward steps of the cursor taken ahead of the walk (made at the first forward step;
    // settled before any other use of the cursor, dropped when the cursor goes).
    OdExtentRun* run = nullptr;
    OdRef currentRef;
    short indexId = -2;
    int sortOp = 0;
    OdObject** aheadObjects = nullptr;
    long aheadFirst = -1;
    short aheadPos = -1;
    short aheadCount = 0;
    std::recursive_mutex section;
};

// Looks up count keys in the extent's current index and fills result (cleared first) with one
// lazy reference per key in key order, a null one where the key is not found. 0 when every key
// was found, 2026 when some were, -2026 when none was (result then stays as it was); the
// binding's errors; -2002 for a missing extent, result or keys.
ODCORE_EXPORT int OdLookup(OdAllSet* extent, uint32_t count, OdSearchCriteria* keys,
                           OdOnDemandSet* result);

// ---- the typed extents over the descriptions of a dictionary ----
// Each is constructed unbound (no database, no transaction) and bound later with Assign; it
// walks the descriptions whose class is its element class or derived from it. Get is the typed
// fetch (no lock, no watch): 0 with the description, or the errors of OdAllSet::baseGet (-2037
// when the object there is not of the element class; it is given back).
class ODCORE_EXPORT OdMetaTypeAllSet : public OdAllSet {
public:
    OdMetaTypeAllSet() : OdAllSet(nullptr, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override;
    int Get(OdMetaType*& element, long position, OdSeekMode mode);
};

class ODCORE_EXPORT OdMetaClassAllSet : public OdMetaTypeAllSet {
public:
    const OdClassIdentifier& GetDescIdentifier() const override;
    int Get(OdMetaClass*& element, long position, OdSeekMode mode);
};

class ODCORE_EXPORT OdMetaNonPersClassAllSet : public OdMetaClassAllSet {
public:
    const OdClassIdentifier& GetDescIdentifier() const override;
    int Get(OdMetaNonPersClass*& element, long position, OdSeekMode mode);
};

class ODCORE_EXPORT OdMetaPersClassAllSet : public OdMetaClassAllSet {
public:
    const OdClassIdentifier& GetDescIdentifier() const override;
    int Get(OdMetaPersClass*& element, long position, OdSeekMode mode);
};
