// The kernel's basic containers of fixed-size elements in memory: one abstract interface with
// polymorphic iterators. The containers never construct or destroy elements: insertion hands out
// zeroed storage of the element size, the caller builds the element in it, and the owner destroys
// the elements before it clears the container.
#pragma once

#include <odcore/odcore_export.h>

#include <odsys/odmtobj.h>

#include <cstdint>

class OdBase;
class OdQuery;
class OdClassId;
class OdBasicIterator;

// Base of the node records of trees and lists.
class ODCORE_EXPORT OdBasicNode {
public:
    virtual ~OdBasicNode();
};

// Container kinds.
enum : uint32_t { OdBC_BASE = 0, OdBC_LIST = 1, OdBC_TREE = 2, OdBC_ARRAY = 3 };

class ODCORE_EXPORT OdBasicContainer : public OdMTObj {
public:
    OdBasicContainer() = default;
    ~OdBasicContainer() override;

    // Reserves zeroed storage for one element and returns it with its node.
    virtual int PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode* position) = 0;
    // The same at an iterator's position; a new iterator on the new node is returned (the caller
    // deletes it). 0, or -1 (tree, list) or the node form's result (array).
    virtual int PrepareInsert(void*& element, OdBasicIterator*& iterator, OdBasicIterator* position);
    virtual int PostInsert(OdBasicNode* node);  // 0 here
    virtual int Delete(OdBasicNode* node) = 0;
    virtual int Delete(OdBasicIterator* iterator);
    virtual void* Get(OdBasicNode* node) const = 0;
    virtual void* Get(OdBasicIterator* iterator) const;
    virtual uint32_t GetNum() const = 0;
    virtual int SetExpectedSize(uint32_t count);  // 0 here, nothing done
    virtual void IncrLength(uint32_t count);       // nothing here
    virtual int Clear() = 0;
    // New iterators on the first element and on the end position; the caller deletes them.
    virtual OdBasicIterator* Begin() const = 0;
    virtual OdBasicIterator* End() const = 0;
    // Query over the objects of a container of lazy references (src/runtime/odcontainerquery.cpp):
    // the elements of classId's family (narrowed to the query's class when that derives from
    // classId) are tested in the class's bucket and one lazy reference per match is appended to
    // result, which takes this container's database when it has none (the database argument is
    // not used). One database action with progress 50..99 while inserting, then 100. 0 or the
    // bucket's positive count; -2140 without result; -2012 without database; -2999 when classId
    // is no persistent class; -2000 on a user break; the errors of the dictionary, the bucket
    // and the result container (matches inserted before a failure stay). An empty container
    // answers 0 at once.
    virtual int Query(OdBase* database, OdQuery* query, OdBasicContainer* result,
                      const OdClassId& classId);
    virtual void Assign(OdBase* database);
    virtual OdBase* GetBase();

    uint32_t GetKind() const { return kind; }

protected:
    // A new iterator of this container on a node (used by the iterator form of PrepareInsert).
    virtual OdBasicIterator* IteratorAt(OdBasicNode* node) const = 0;

    uint32_t kind = OdBC_BASE;
    OdBase* database = nullptr;
};

// Iterator interface. Next, Prev, Reset and Advance return 0 when done, 1 when not possible.
class ODCORE_EXPORT OdBasicIterator {
public:
    virtual ~OdBasicIterator();
    virtual int Next() = 0;
    virtual int Prev() = 0;
    virtual int Reset() = 0;
    virtual void* Current() const = 0;
    virtual bool NotDone() const = 0;
    virtual int Advance(long n) = 0;
    virtual uint32_t Difference(OdBasicIterator* a, OdBasicIterator* b) = 0;
    virtual OdBasicIterator* Clone() const = 0;
    virtual OdBasicNode* CurrentNode() const = 0;
    virtual OdBasicContainer* AssociatedContainer() const = 0;
    // Enter and leave the critical section of the associated container (nothing without one).
    virtual void BeginCriticalSection(const char* name) const;
    virtual void EndCriticalSection() const;
};
