// Value sets: ordered collections of fixed-size values (numbers, strings, identities, embedded
// objects). OdCSet keeps them in one contiguous block, OdLSet in a memory-file backed list; OdHSet
// is a list set reported as set type 3; OdStringCSet and OdStringLSet hold OdString values.
// Elements are copied, assigned and destroyed through the set's element functions (null: plain
// bytes).
#pragma once

#include <odcore/odbasiccontainer.h>
#include <odcore/odcore_export.h>

#include <odsys/odmtobj.h>
#include <odtypes/odtypeentry.h>

#include <cstdint>

class OdBase;
class OdCList;
class OdVArray;
class OdLList;
class OdString;
class OdSetIterator;
class OdClassIdentifier;
class OdClassId;
class OdMetaTypeHandle;
class OdMetaType;

enum OdAccessMethod : int32_t { OdDIRECT = 1, OdINDIRECT = 2 };
enum OdSetType : int32_t { OdNOSET = 0, OdCSET = 1, OdLSET = 2, OdHSET = 3, OdALLSET = 4 };
enum OdSeekMode : int32_t { OdSTART = 0, OdCURRENT = 1, OdEND = 2 };

using OdSetCompareFunc = int (*)(void*, void*);

// The marker value of an element function that stands for the dictionary's canonic functions of
// a described element class.
#define OdCANONIC_ELEMENT_FUNCTION(type) (reinterpret_cast<type>(static_cast<uintptr_t>(1)))

class ODCORE_EXPORT OdSet : public OdMTObj {
public:
    OdSet(OdAccessMethod accessMethod, OdBase* database);
    OdSet(const OdSet& other);
    OdSet& operator=(const OdSet& other);
    ~OdSet() override;

    // The identity of the set's class and of its element class: "no class" here; generated
    // set classes answer their own.
    virtual const OdClassIdentifier& GetClassIdentifier() const;
    virtual const OdClassIdentifier& GetDescIdentifier() const;

    virtual int baseInsert(void* element) = 0;
    virtual int Delete() = 0;
    // Moves the current position; -2005 (position unchanged) when it would leave the elements.
    virtual int Seek(long pos, OdSeekMode mode);
    // This class's Seek for a caller that holds the set's critical section: the same move and
    // result without entering the section again. Not for a set whose class replaces Seek.
    int SeekHeld(long pos, OdSeekMode mode);
    virtual int baseAppend(void* element) = 0;
    virtual int baseGet(void* element) = 0;
    virtual int baseUnget(void* element);  // 0
    virtual int basePut(void* element) = 0;
    virtual int Clear() = 0;
    virtual uint32_t GetNum() const = 0;
    virtual uint16_t GetElemSize() const = 0;
    virtual uint32_t GetCurrentPos() const { return curPos; }
    virtual void SetExpectedNum(uint32_t count) { expectedNum = count; }
    virtual uint32_t GetExpectedNum() const { return expectedNum; }
    // Makes room ahead for count elements in all, so that appending up to that many moves none;
    // a set without such room, or without the memory, stays as it is. Unlike the expected
    // number, nothing of it is stored.
    virtual void Reserve(uint32_t count) { (void)count; }
    // Appends count elements that lie one after the other at elements (GetElemSize() bytes
    // each), as count calls of baseAppend would: the first that does not join ends it, with
    // baseAppend's result, as does a positive result (that element joined). appended counts
    // the elements that joined.
    virtual int AppendBlock(const void* elements, uint32_t count, uint32_t& appended);
    virtual void* Element(uint32_t index);  // null here
    virtual void* AppendElement();           // null here
    // Selection sort, ascending by cmp (or the set's compare function). -2106 without one.
    virtual int Sort(OdSetCompareFunc cmp = nullptr);
    // Halving search over sorted elements: 0 with the position found, or -2026 with the
    // insertion point; -2002 for a null key, -2106 without a compare function.
    virtual int Search(void* key, uint32_t& pos, OdSetCompareFunc cmp = nullptr) const;
    // Inserts at the sorted position; -2028 for an existing key without duplicates.
    virtual int SortedInsert(void* element, int allowDuplicates, OdSetCompareFunc cmp = nullptr);
    virtual OdBasicIterator* Begin() const;
    virtual OdBasicIterator* End() const;
    virtual void Assign(OdBase* database);
    virtual OdAccessMethod GetAccMethod() const { return accMethod; }
    virtual OdSetType GetSetType() const { return OdNOSET; }
    virtual OdBase* GetBase() const { return baseHandle; }
    // The description of the set's class, seen as a set description; null without one.
    virtual OdMetaType* GetMetaType() const;

    // The handles of the set's own class and of its element class, looked up in the database's
    // dictionary when not cached; a failed look-up caches _OdNoMetaTypeHandle until Assign.
    OdMetaTypeHandle* GetMetaTypeHandle() const;
    OdMetaTypeHandle* GetDescMetaTypeHandle() const;
    const OdClassId& GetClassId() const;
    const OdClassId& GetDescId() const;
    // The element class's description, or null.
    OdMetaType* GetDescClass() const;

    // A new value set of the set description name + "CSet"/"LSet"/"HSet" of the database's
    // dictionary (basic values or embedded objects); null for another set type or kind, or on
    // any failure.
    static OdSet* Make(OdBase* base, const OdString& name, OdSetType type);

    // Element functions of a type of the type manager (the set's database's, or the process
    // default). 1 for an unknown type id; ids 15 and 16 leave the functions as they are; 0.
    int SetupForType(char typeId);

    OdTypeConstructFunc fnConstruct = nullptr;
    OdTypeDestructFunc fnDestruct = nullptr;
    OdTypeAssignFunc fnAssign = nullptr;
    OdTypeCopyFunc fnCopy = nullptr;
    OdSetCompareFunc fnCompare = nullptr;

protected:
    friend class OdSetIterator;
    void TakeFields(const OdSet& other);

    // Element handling shared by the contiguous and the list sets, over their storage. The
    // caller holds the set's critical section.
    int StorageInsert(OdVArray* storage, uint32_t index, void* element);
    int StorageDelete(OdVArray* storage);
    int StorageGet(OdVArray* storage, void* element);
    int StoragePut(OdVArray* storage, void* element);
    void StorageDestroyAll(OdVArray* storage, bool contiguous);
    void* StorageAppendElement(OdVArray* storage);

    OdAccessMethod accMethod;
    OdBase* baseHandle;
    uint32_t expectedNum = 0;
    mutable OdMetaTypeHandle* pHandle = nullptr;
    mutable OdMetaTypeHandle* pDescHandle = nullptr;
    uint32_t curPos = 0;
    uint32_t numElems = 0;
};

// Iterator over a value set by position. It does not keep the set alive.
class ODCORE_EXPORT OdSetIterator : public OdBasicIterator {
public:
    OdSetIterator(const OdSet* set, uint32_t position) : _pSet(const_cast<OdSet*>(set)), position(position) {}
    int Next() override;     // 0, or -2005 when no element is there (the position stays moved)
    int Prev() override;
    int Reset() override;
    void* Current() const override;
    bool NotDone() const override;
    int Advance(long n) override;
    uint32_t Difference(OdBasicIterator* a, OdBasicIterator* b) override;
    OdBasicIterator* Clone() const override;
    OdBasicNode* CurrentNode() const override;
    OdBasicContainer* AssociatedContainer() const override { return nullptr; }
    void BeginCriticalSection(const char* name) const override;
    void EndCriticalSection() const override;

    uint32_t GetPosition() const { return position; }

private:
    OdSet* _pSet;
    uint32_t position;
};


class ODCORE_EXPORT OdCSet : public OdSet {
public:
    OdCSet(uint16_t elementSize, OdAccessMethod accessMethod, OdBase* database, int capacity);
    OdCSet(const OdCSet& other);
    OdCSet& operator=(const OdCSet& other);
    ~OdCSet() override;

    int baseInsert(void* element) override;
    int Delete() override;
    int baseAppend(void* element) override;
    int baseGet(void* element) override;
    int basePut(void* element) override;
    int Clear() override;
    uint32_t GetNum() const override;
    uint16_t GetElemSize() const override;
    void* Element(uint32_t index) override;
    void* AppendElement() override;
    OdSetType GetSetType() const override { return OdCSET; }

private:
    int InsertAt(uint32_t index, void* element);
    OdCList* storage;
};

class ODCORE_EXPORT OdLSet : public OdSet {
public:
    OdLSet(uint16_t elementSize, OdAccessMethod accessMethod, OdBase* database, int capacity);
    OdLSet(const OdLSet& other);
    OdLSet& operator=(const OdLSet& other);
    ~OdLSet() override;

    int baseInsert(void* element) override;
    int Delete() override;
    int baseAppend(void* element) override;
    int baseGet(void* element) override;
    int basePut(void* element) override;
    int Clear() override;
    uint32_t GetNum() const override;
    uint16_t GetElemSize() const override;
    void* Element(uint32_t index) override;
    void* AppendElement() override;
    OdSetType GetSetType() const override { return OdLSET; }
    void Reserve(uint32_t count) override;
    // Plain elements (no copy function) join in one copy; without the memory for all of them
    // they join one at a time, as far as the memory goes.
    int AppendBlock(const void* elements, uint32_t count, uint32_t& appended) override;

private:
    int InsertAt(uint32_t index, void* element);
    OdLList* storage;
};

class ODCORE_EXPORT OdHSet : public OdLSet {
public:
    OdHSet(uint16_t elementSize, OdAccessMethod accessMethod, OdBase* database, int capacity,
           int* status);
    OdHSet(const OdHSet& other) = default;
    OdHSet& operator=(const OdHSet& other) = default;
    ~OdHSet() override;
    OdSetType GetSetType() const override { return OdHSET; }
};

class ODCORE_EXPORT OdStringCSet : public OdCSet {
public:
    OdStringCSet();
    explicit OdStringCSet(OdBase* database);
    OdStringCSet(const OdStringCSet& other) = default;
    OdStringCSet& operator=(const OdStringCSet& other) = default;
    ~OdStringCSet() override;

    virtual int Insert(OdString& value);
    virtual int Append(OdString& value);
    virtual int Get(OdString& value);
    virtual int Unget(OdString& value);  // 0
    virtual int Put(OdString& value);
};

class ODCORE_EXPORT OdStringLSet : public OdLSet {
public:
    OdStringLSet();
    explicit OdStringLSet(OdBase* database);
    OdStringLSet(const OdStringLSet& other) = default;
    OdStringLSet& operator=(const OdStringLSet& other) = default;
    ~OdStringLSet() override;

    virtual int Insert(OdString& value);
    virtual int Append(OdString& value);
    virtual int Get(OdString& value);
    virtual int Unget(OdString& value);  // 0
    virtual int Put(OdString& value);
};
