// Sorted lists of the transaction layer: the objects a transaction resource will store and the
// references of the objects it will delete (each object at most once, so that a level can be
// merged into its parent), the list of resources of a transaction, and the orders of three
// sorted lists of the storage manager (index services of a transaction, object ids met in one
// pass over queued operations, buffer-cache entries).
//
// Identity order of objects and references: equal object ids (OdObjId ==) compare 0; otherwise
// the high parts (the third word's low 16 bits) decide first, then the low parts (the second
// word), both unsigned; the block word and, for references, the database number and class id
// take no part. None of these lists locks: their owners do.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

class OdBase;
class OdObject;
class OdTransactionResource;

// ---- compare functions (key and element point at element values) -----------------------------

// Three-way identity order of two ids: -1 when a sorts before b, 1 after, 0 for the same object.
ODCORE_EXPORT int OdIdentityOrder(const OdObjId& a, const OdObjId& b);
// Elements OdObject*: ascending and descending identity order of the objects pointed to.
ODCORE_EXPORT int OdCompareObjectsAscending(const OdVArray*, const void* key, const void* element);
ODCORE_EXPORT int OdCompareObjectsDescending(const OdVArray*, const void* key, const void* element);
// Elements OdRef: ascending identity order of the references' object ids.
ODCORE_EXPORT int OdCompareRefs(const OdVArray*, const void* key, const void* element);
// Elements OdObjId: low part first (unsigned, -1/1), then the difference of the high parts.
ODCORE_EXPORT int OdCompareSurrogates(const OdVArray*, const void* key, const void* element);
// Elements pointers of any kind: the order of their addresses (std::less), -1, 0 or 1.
ODCORE_EXPORT int OdCompareAddresses(const OdVArray*, const void* key, const void* element);
// Elements OdBufInfo*: object id (the OdObjId three-way inequality), then, when the key entry's
// level is above 0, the owning transactions, then the levels (signed 16-bit difference).
ODCORE_EXPORT int OdCompareBufInfos(const OdVArray*, const void* key, const void* element);

// ---- objects queued by a resource ------------------------------------------------------------

// Pointers to objects, each holding one Remember of its object; duplicates are kept apart by the
// callers, which search before they insert.
class ODCORE_EXPORT OdObjectSortList : public SortList {
public:
    OdObjectSortList();
    // Forgets every element from the last to the first (stopping at the first failure).
    ~OdObjectSortList() override;

    // Switches between ascending (the default) and descending identity order. Only for an empty
    // list: an existing order would no longer be sorted.
    void SetDescending(bool descending);
    bool IsDescending() const { return GetCompareFunction() == OdCompareObjectsDescending; }

    // Remembers the object and inserts it after any equal element: the insert's result.
    int InsertObject(OdObject* object);
    // 0 and the position when an element for the object's id is in the list, else -502 and the
    // insertion position.
    int Find(const OdObject* object, uint32_t& position);
    // The object at a position with one more link count (the caller forgets it), or null.
    OdObject* Fetch(uint32_t position);
    // The object at a position without a link count, or null.
    OdObject* At(uint32_t position) const;
    // Forgets the object at a position once and removes the element: 0 or -502.
    int RemoveAt(uint32_t position);
    // Forgets every element from the last to the first, stopping at the first failure, then
    // empties the list: 0.
    int ClearObjects();
    // Inserts (with a Remember) every element of the other list that this one lacks; the first
    // failed insert ends the merge and is the result.
    int Merge(const OdObjectSortList& other);
};

// ---- references queued for deletion ----------------------------------------------------------

class ODCORE_EXPORT OdRefSortList : public SortList {
public:
    OdRefSortList();
    ~OdRefSortList() override;

    // 0 and the position when a reference with that object id is listed, else -502.
    int Find(const OdRef& ref, uint32_t& position);
    // Inserts the reference unless one with its id is listed: 0 either way, or the insert's error.
    int AddUnique(const OdRef& ref);
    // Removes the reference with that id when listed: 0 when removed, -502 when absent.
    int RemoveRef(const OdRef& ref);
    // The reference at a position: 0, or -502 past the end.
    int At(uint32_t position, OdRef& ref) const { return Get(position, &ref); }
    // Adds every reference of the other list that this one lacks; the first failure ends it.
    int Merge(const OdRefSortList& other);
};

// ---- object ids met in one pass over queued operations ---------------------------------------

class ODCORE_EXPORT SurrogateList : public SortList {
public:
    SurrogateList();
    ~SurrogateList() override;
    // 1 when the id is listed already; else it is inserted at its place and the result is 0
    // (or the insert's error).
    int Add(const OdObjId& id);
};

// ---- resources of a transaction (and of a database) ------------------------------------------

// Pointers to transaction resources in order of registration; owns none of them.
class ODCORE_EXPORT OdTransactionResourceList : public OdCList {
public:
    OdTransactionResourceList();
    ~OdTransactionResourceList() override;

    uint32_t Count() const { return GetCount(); }
    // 0 and the resource at the position, or -502 past the end (resource null then).
    int GetAt(uint32_t position, OdTransactionResource*& resource) const;
    // Appends: 0 or the list's error.
    int Append(OdTransactionResource* resource);
    // The first resource whose database is the given one, or null.
    OdTransactionResource* FindByBase(const OdBase* base) const;
    bool Contains(const OdTransactionResource* resource) const;
    // Removes the resource: 0, also when it is not listed.
    int Remove(const OdTransactionResource* resource);

private:
    // The pointer at a position below the count, read from the list's storage.
    OdTransactionResource* ResourceAt(uint32_t position) const {
        OdTransactionResource* resource = nullptr;
        std::memcpy(&resource, buffer + std::size_t{position} * sizeof resource, sizeof resource);
        return resource;
    }
};
