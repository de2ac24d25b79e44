// The object set: an ordered collection of persistent objects, the base of class extents,
// on-demand sets, the object spy and query results. A set belongs to one database and one
// transaction and owns its element storage, a value set chosen by the set type (OdCSET,
// OdLSET, OdHSET; none for OdNOSET, OdALLSET and above). It holds one link count of every
// element object, checks the transaction (and, in a type-safe database, the class) of new
// elements, keeps its own default lock and watch requests and finds elements by identity.
// Removing elements releases the set's hold; nothing is ever deleted from the database.
//
// The set's critical section is its element storage's own (re-entrant for the owning thread).
// A set without storage has none: the operations that need it report "(Rep != 0)" through
// ODAX_assert and answer -2998 without touching anything. Clear takes, in order, the database's
// reader lock, its object manager's section 11 and the set's section.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odclassident.h>
#include <odcore/odcore_export.h>
#include <odcore/odderivedlist.h>
#include <odcore/odobject.h>
#include <odcore/odset.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class OdBase;
class OdString;
class OdTransaction;
class OdOnDemand;
class OdLockSpec;
class OdMetaTypeHandle;
class OdMetaType;
class OdBasicQuery;
class OdQTree;
class OdQRefList;
class OdWorkspace;  // check-out

// Orders of objects by identity (the store order of transactions): 0 for equal ids, otherwise
// by the high word, then the low word, both unsigned; the storage word is ignored. Ascending
// answers -1 when the left id is smaller and 1 otherwise; descending the reverse.
ODCORE_EXPORT int CompareObjIdAscending(const OdObject* left, const OdObject* right);
ODCORE_EXPORT int CompareObjIdDescending(const OdObject* left, const OdObject* right);

class ODCORE_EXPORT OdObjectSet : public OdCallback {
public:
    // The element storage of the type holds whole OdOnDemand values (OdDIRECT) or object
    // pointers (any other method), with room for capacity elements. With a database the set
    // takes the resource of trans (null: the database's current transaction) for it.
    OdObjectSet(OdAccessMethod method, OdSetType type, OdBase* base = nullptr, int capacity = 0,
                OdTransaction* trans = nullptr);
    // Copying is not supported: reported through ODAX_assert; the copy has no storage.
    OdObjectSet(const OdObjectSet& other);
    OdObjectSet& operator=(const OdObjectSet&) = delete;
    // Clears the set (see Clear), then frees the storage and the default requests.
    ~OdObjectSet() override;

    // ---- fetching: one link count for the caller plus the requests (null: the set's, else
    // the database's default; lock mode 0x3F7 and watch mode 0 ask for none). A fetch at
    // offset 0 from OdCURRENT reads the current element without seeking ----
    // -2998 without storage, -2005 past either end, -2023 for a null element, the request's
    // error (the lock is released again when the watch fails); *obj null on every failure.
    virtual int baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                        OdWatchSpec* watch);
    // As baseGet, then ref refers to the object and the requests are applied through it; ref
    // stays set when a request fails.
    virtual int odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
                      OdWatchSpec* watch);
    // Positions on the last element whose reference equals ref: 0, -2026 (position kept), -2998.
    virtual int baseFind(OdRef& ref);

    virtual const OdClassIdentifier& GetClassIdentifier() const;
    virtual const OdClassIdentifier& GetDescIdentifier() const;
    // The transaction-behaviour check with the set's class (-4009), then _Assign.
    virtual int Assign(OdBase* base, OdTransaction* trans = nullptr);
    // The storage's Seek: 0, -2005 (position kept); -2998 without storage.
    virtual int Seek(long pos, OdSeekMode mode);
    // The number of elements; 0 without storage.
    virtual uint32_t GetNum();
    // -2999: only on-demand sets fetch ahead.
    virtual int SetReadAhead(unsigned short count);
    // Unlock, unset the watch (only after a successful unlock), then Forget: the first non-zero
    // of these, so the object's remaining link count when both requests gave 0. 0 for null.
    virtual int Unget(OdObject* obj, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);

    // ---- membership; -2998 without storage ----
    // Add at the current position (which the new element takes) or at the end (position kept):
    // -2023 null, -4008, -2037, the storage's error. An unassigned set takes the database and
    // transaction of the first object that has a transaction.
    virtual int Insert(OdObject* obj, int flag = 0);
    virtual int Append(OdObject* obj, int flag = 0);
    // Replaces the current element (Delete, then Insert): -2005 on an empty set or past the end.
    virtual int Put(OdObject* obj, int flag = 0);
    virtual int Unget(OdOnDemand& ref, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);
    // The object the reference refers to joins: -2023 invalid reference or no object, -2012 no
    // target resource, -4008, -2037, the reference's Get error.
    virtual int Insert(OdOnDemand& ref);
    virtual int Append(OdOnDemand& ref);
    virtual int Put(OdOnDemand& ref);
    // Appends a lazy reference of base to each of refs[0..count) in order, as Append of each
    // would, and stops at the first failure with its code; appended tells how many joined.
    virtual int AppendReferences(const OdRef* refs, uint32_t count, OdBase* base,
                                 uint32_t& appended);
    // Removes the current element (the next one becomes current) and forgets its object; -2005
    // past the end.
    virtual int Delete();
    // Removes every element and forgets its object; position 0. -2998 when the set's database is
    // no longer open (the elements stay); a set that never had a database clears in memory.
    virtual int Clear();
    virtual void SetExpectedNum(unsigned long count);
    virtual uint32_t GetExpectedNum();
    // Room ahead for count elements in all (OdSet::Reserve); nothing without storage.
    void Reserve(unsigned long count);
    // The current position (from 0); -2999 without storage.
    virtual long GetCurrentPos();
    virtual void BeginCriticalSection();
    virtual void EndCriticalSection();
    // The set itself, whatever identity is asked.
    virtual void* GetAddressPoint(const OdClassIdentifier& identity) const;

    // ---- non-virtual entries of the virtual fetch and lookup ----
    int Get(OdObject*& obj, long pos = 0, OdSeekMode mode = OdCURRENT, OdLockSpec* lock = nullptr,
            OdWatchSpec* watch = nullptr) {
        return baseGet(&obj, pos, mode, lock, watch);
    }
    int Get(OdOnDemand& ref, long pos = 0, OdSeekMode mode = OdCURRENT, OdLockSpec* lock = nullptr,
            OdWatchSpec* watch = nullptr) {
        return odGet(ref, pos, mode, lock, watch);
    }
    // -2023 null; -4008 when the set is assigned and the object is of another transaction
    // (behaviour not 0); -2201 for an object of another database.
    int Find(OdObject* obj);
    int Find(OdOnDemand& ref);
    // By object id alone (the element class's class id, short database id 0).
    int Find(const OdObjId& id);

    // ---- database and descriptions ----
    // -2002 without database, -4004 when the transaction has no resource for it; otherwise the
    // set moves there (elements kept, cached descriptions forgotten).
    int _Assign(OdBase* base, OdTransaction* trans);
    OdBase* GetBase() const { return resource.GetBase(); }
    OdTransaction* GetTransaction() const { return resource.GetTransaction(); }
    const OdTransactionResourceHandle& GetResource() const { return resource; }
    OdMetaTypeHandle* GetMetaTypeHandle();
    OdMetaTypeHandle* GetDescMetaTypeHandle();
    const OdClassId& GetClassId();
    const OdClassId& GetDescId();
    OdMetaType* GetMetaType();
    OdMetaType* GetDescClass();
    int SetMetaTypeHandles(OdMetaTypeHandle* handle, OdMetaTypeHandle* descHandle) {
        pHandle = handle;
        pDescHandle = descHandle;
        return 0;
    }
    // OdINDIRECT and OdALLSET without storage.
    OdAccessMethod GetAccMethod() const;
    OdSetType GetSetType() const;

    // ---- default requests (owned copies; null removes) ----
    int SetDefaultLock(OdLockSpec* spec);
    // The set's own, else the database's; null without either.
    OdLockSpec* GetDefaultLock() const;
    int SetDefaultWatch(OdWatchSpec* spec);
    // The set's own (its watcher key reset to 0), else the database's.
    OdWatchSpec* GetDefaultWatch();

    // The class check of a new element: 0 when the set has no database, the database is not
    // type safe or the element class has no description; -2037 when the class is neither the
    // element class nor derived from it.
    int CheckElementClass(const OdClassId& classId);

    // The element storage (null for sets without one).
    OdSet* GetRep() const { return Rep; }

    // A new set of persistent objects of the named class of the database's dictionary. The set
    // description className + "Indirect" + "CSet"/"LSet"/"HSet" is made in the dictionary when
    // missing (set type 1 C, 3 H, any other value L with set type 2): made, linked, prepared and
    // added in memory, never stored. Null on any failure (nothing is added then).
    static OdObjectSet* Make(OdBase* base, const OdString& className, OdSetType type);

    // ---- queries over the set (src/query/odsetquery*.cpp, odreflistquery.cpp) ----
    // Selects the members that satisfy the query, in the order of its sort members when it has
    // any. With a result set the matches are appended to it (a result set without database
    // takes this set's database and transaction); without one this set is reduced to them.
    // lock (mode 0x03F7 counts as none) and watch (mode 0 counts as none) are then applied to
    // the receiving set's members. 0 or a warning (2017, 2041, 2201, 2310: members left out);
    // 0 with nothing changed for an empty set; -2012 without database; -4008 for a result set
    // of another transaction; -2000 when the database's exception object breaks off; the
    // errors of the query, of building and optimising its tree (-2104 for sort members that
    // two OR branches do not share) and of the evaluation. The tree is built before anything
    // is copied: a failed build leaves the set and the result set as they were.
    virtual int Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
                      OdWatchSpec* watch);
    // Filters this set in place by an optimised tree: the members that do not match are
    // removed, the others stay (in sort order when sortKeyCount > 0). subQueryCount reference
    // lists collect the references that sub-queries cannot decide in memory; they are resolved
    // in the databases' buckets and a merge pass decides those members. The last two arguments
    // are not used. Results as Query's evaluation; the set keeps what was done before a failure.
    int _Query(OdQTree* tree, unsigned short subQueryCount, unsigned short sortKeyCount,
               OdLockSpec* lock, OdWatchSpec* watch);
    // Marks every reference of a sub-query's list matched (0x01) or not matched (0x02) by
    // testing it in the bucket of the owner's sub-query class in the database that holds it,
    // starting from this set's database and following objects that moved to other databases
    // (those keep 0x04 as well). keep 0 removes the entries that did not match instead. The
    // marks of references tested in other databases are carried back to the list's own entries.
    // The list's owner must be a sub-query element (else a consistency report and -2002).
    int _QueryRefList(OdQRefList* list, unsigned short sortKeyCount, unsigned short keep);

    // ---- locks and watches on the whole set (src/objects/odsetlocks.cpp) ----
    // Place or withdraw a request on every element; null means the set's default. The set
    // records a request (lockCode, watchCode) only when every element took it, so elements added
    // later get it and removed ones lose it. An element's failure rolls the earlier elements
    // back and leaves the code unchanged. -2012 without database, -2060 for no request and no
    // default; 0 for the no-lock mode or watch mode 0; -2048/-2049 for a request already held,
    // -2045/-2046 for one not held; -2998 on a set whose storage holds references but that
    // does not walk them as references. A failed Watch withdraws its callback registration.
    virtual int Lock(OdLockSpec* spec = nullptr);
    virtual int Unlock(OdLockSpec* spec = nullptr);
    virtual int Watch(OdWatchSpec* spec = nullptr);
    virtual int UnsetWatch(OdWatchSpec* spec = nullptr);
    uint32_t GetLockCode() const { return lockCode; }
    uint32_t GetWatchCode() const { return watchCode; }
    // ---- check-out walks (src/objects/odcheckout.cpp) ----
    // Run the object operation of the same name on every element, in the set's critical
    // section: 0 at the end of the set; the first element's error stops the walk (elements done
    // keep their new state). CheckOut counts 2401 (already in the workspace) as success.
    virtual int CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short lockMode);
    virtual int CheckIn(OdDepthMode depth);
    virtual int UpdateSource(OdDepthMode depth, unsigned short lockMode);

protected:
    // -4008 when an element of that resource and transaction may not join this set.
    int CheckTransaction(const OdTransactionResourceHandle& elementResource,
                         const OdTransaction* elementTransaction) const;
    // Places (or takes off) the locks and watches held on the whole set on one element.
    int ApplySetLocks(OdObject* obj);
    int RemoveSetLocks(OdObject* obj);
    // ---- carrying the set's requests to one reference (src/objects/odsetlocks.cpp) ----
    int ApplySetLocks(OdOnDemand& ref);
    int RemoveSetLocks(OdOnDemand& ref);
    // The watch request of the set's own: spec's copy addressed to the set (its callback id as
    // watcher key and, when it names no target and withTarget is set, the set's Notify).
    OdWatchSpec SetWatchRequest(const OdWatchSpec& spec, bool withTarget);
    // Watches (unset false) or unsets the request on every element, fetched through the set's
    // own odGet and Unget with its default watch detached; a failure rolls the earlier back.
    int WalkWatch(const OdWatchSpec& request, bool unset);
    // Entry checks of Lock and Unlock: 0 with the request to use (spec, else the default), 1
    // for the no-lock mode (nothing to do), -2012 without database, -2060 without any request.
    int SetLockRequest(OdLockSpec* spec, OdLockSpec*& request) const;
    // Reports the missing storage; false when there is none.
    bool HasRep(int line) const;
    // The object at a position of pointer storage, or null.
    OdObject* ObjectAt(uint32_t index) const;
    // Seeks (unless pos 0 from OdCURRENT) and reads the element's object: -2998 without pointer
    // storage, -2005, -2023 for a null element.
    int ReadElement(long pos, OdSeekMode mode, OdObject*& element);
    template <typename Target>
    int ApplyFetchRequests(Target& target, OdLockSpec* lock, OdWatchSpec* watch);
    template <typename Target>
    int ReleaseFetchRequests(Target& target, OdLockSpec* lock, OdWatchSpec* watch);
    // Steps before an object or reference joins: storage, validity, transaction (an unassigned
    // set takes the object's), class.
    int AdmitObject(OdObject* obj);
    int AdmitReference(OdOnDemand& ref);
    int AddObject(OdObject* obj, bool atEnd);
    int AddReference(OdOnDemand& ref, bool atEnd);

    OdTransactionResourceHandle resource;
    OdSet* Rep = nullptr;
    OdLockSpec* defaultLock = nullptr;
    OdWatchSpec* defaultWatch = nullptr;
    OdDerivedList* derivedList = nullptr;
    uint32_t lockCode = 0;
    uint32_t watchCode = 0;
    uint16_t readAhead = 0;
    OdMetaTypeHandle* pHandle = nullptr;
    OdMetaTypeHandle* pDescHandle = nullptr;
    // ---- extent queries: the result set's lock and watch codes are set aside for the transfer
    friend class OdAllSet;
};

// ---- a set of persistent objects whose class is given at run time (set queries) ----
class ODCORE_EXPORT OdGenObjectSet : public OdObjectSet {
public:
    // An object set (accessMethod, setType, base, expectedNum, no transaction) of the objects of
    // classId, described under descId (null ids give the invalid class id).
    OdGenObjectSet(const OdClassId* classId, const OdClassId* descId, OdAccessMethod accessMethod,
                   OdSetType setType, OdBase* base, int expectedNum);
    virtual OdClassId* ClassIdPtr() { return &classId; }
    virtual OdClassId* DescIdPtr() { return &descId; }

    OdClassId classId;
    OdClassId descId;
};
