// The on-demand set: an object set whose element storage holds whole lazy references (OdDIRECT),
// so that its elements stay in the database until they are fetched. Here are its shape, the
// release of its references and its creation by type name, the read-ahead window (elements
// fetched ahead in one batch, kept loaded with the set's default lock and watch until the window
// moves on), membership of references and locks placed on the whole set through the references.
//
// Elements live in the storage as whole references constructed in place; operations change an
// element's flags where it lies. Element flags: bit 0 responsible (the element owns one link
// count), bit 1 prefetched (the read-ahead owns one link count), bit 2 prefetch locked, bit 3
// prefetch watched (the read-ahead placed the set's default lock or watch).
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobjset.h>

class OdBase;
class OdString;

class ODCORE_EXPORT OdOnDemandSet : public OdObjectSet {
public:
    using OdObjectSet::Unget;
    // Storage of the set type for whole references, room for capacity of them; with a database
    // the set takes its current transaction's resource.
    explicit OdOnDemandSet(OdSetType type, OdBase* base = nullptr, int capacity = 0);
    // Destroys the references of the element storage (a responsible one gives its target's link
    // count back), then the object set.
    ~OdOnDemandSet() override;
    OdOnDemandSet(const OdOnDemandSet&) = delete;
    OdOnDemandSet& operator=(const OdOnDemandSet&) = delete;

    // A new set of lazy references to the named class of the database's dictionary. A missing
    // reference description className + "OnDemand" is made first, then a missing set description
    // className + "OnDemand" + "CSet"/"LSet"/"HSet" (set type 1 C, 3 H, any other value L with
    // set type 2): each made, linked, prepared and added in memory, never stored. Null on any
    // failure (a description that failed is not added).
    static OdOnDemandSet* Make(OdBase* base, const OdString& className, OdSetType type);

    // ---- queries (src/query/odsetquery.cpp) ----
    // The references whose objects satisfy the query, tested in the bucket of the referenced
    // class (or of the query's class when that is derived from it: then only references of that
    // class family are candidates), are appended as lazy references to the result set, or
    // replace this set's members without one. Arguments, checks and results as
    // OdObjectSet::Query; -2003 when the set's element type names no class; append failures of
    // single references become the warnings 2310, 2201, 2041 or 2017, except -2204 and -2027,
    // which end the appends.
    int Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
              OdWatchSpec* watch) override;

    // ---- read-ahead, fetching, membership and set locks (src/objects/odondset*.cpp) ----
    // Fetch as OdObjectSet::baseGet. With a read-ahead count n, a position outside the window
    // loads itself and the next n elements in one batch (the first with the requests, the
    // others with the set's default lock and watch) after releasing the old window (the part a
    // backward move overlaps stays loaded); the window then covers the n positions after it.
    // A request equal to the default on a prefetched element is not placed again.
    int baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                OdWatchSpec* watch) override;
    // The element's reference (the caller's own link count when it is responsible) with the
    // requests placed through it; no read-ahead. -2998 without storage.
    int odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
              OdWatchSpec* watch) override;
    // 0; -2012 without database, -2002 for 0x8000 or more. A smaller count releases the part of
    // the window beyond it; a larger one loads nothing until the next fetch.
    int SetReadAhead(unsigned short count) override;
    // Gives obj back; a prefetched element keeps the read-ahead's lock and watch when the
    // requests equal the defaults. The object's remaining link count (the set's hold excluded)
    // or an error.
    int Unget(OdObject* obj, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr) override;
    // A reference to obj (responsible with remember not 0) joins: -2012 for an object without
    // database or object number, -4008, then as the reference forms. Insert and Append enter
    // that reference themselves, not through Insert(OdOnDemand&) or Append(OdOnDemand&).
    int Insert(OdObject* obj, int remember = 0) override;
    int Append(OdObject* obj, int remember = 0) override;
    int Put(OdObject* obj, int remember = 0) override;
    // A copy of the reference joins (an unassigned one too): -2998 without storage, -4008,
    // -2037, the set's lock and watch errors. Insert inside the window widens it by one.
    int Insert(OdOnDemand& ref) override;
    int Append(OdOnDemand& ref) override;
    int Put(OdOnDemand& ref) override;
    // As one Append each, checked the same way, but the database guard and the storage's
    // section are taken once for a run of references.
    int AppendReferences(const OdRef* refs, uint32_t count, OdBase* base,
                         uint32_t& appended) override;
    // Removes the current element: the set's requests and a prefetched element's read-ahead
    // hold are taken off, its own link count given back. 0 without storage, -2005 past the end.
    int Delete() override;
    // Removes every element the same way; 0 (elements kept) when the database is not open.
    int Clear() override;
    // As OdObjectSet's, through the references; unassigned elements are passed over.
    int Lock(OdLockSpec* spec = nullptr) override;
    int Unlock(OdLockSpec* spec = nullptr) override;
    // The current element gives back the link count it owns: 0, -2005; 0 without storage.
    int Forget();

    // The window: its first position (-1: none) and the number of positions it covers.
    long GetPrefetchStart() const { return prefetchStart; }
    int GetPrefetchCount() const { return prefetchCount; }
    // The element at a position (null past the end or without storage).
    OdOnDemand* ElementAt(uint32_t index) const;

private:
    // Gives back up to count prefetched elements from position first on, in one collect phase.
    void ReleasePrefetchedFrom(long first, long count);
    // Loads position p and the window after it; the result of the element at p.
    int FetchWindow(long p, OdLockSpec* lock, OdWatchSpec* watch);
    bool InWindow(long p) const;
    // Enters a copy of ref at the end (atEnd) or the current position; takeOver moves ref in
    // instead (Append and Insert of an object, whose reference is their own temporary).
    int AddReferenceCopy(OdOnDemand& ref, bool atEnd, bool takeOver = false);
    int AddObjectReference(OdObject* obj, int remember, int how);
    int WalkLocks(OdLockSpec* request, bool unlock);

    int32_t prefetchStart = -1;
    int16_t prefetchCount = 0;
};
