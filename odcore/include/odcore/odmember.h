// Member descriptions (OdMember and its kinds), the member layout entry of a class
// (OdMemberParam) and the base-class relation (OdInherit). All are persistent objects of a
// dictionary. The link step and the preparation of members and relations belong to the
// dictionary (linking answers -2999 until it provides it); what is here is the data model, the
// copies, the kind queries, the static records and the typed links to descriptions.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdClassMember;
class OdPersClassMember;
class OdNonPersClassMember;
class OdTypeMember;
class OdOnDemandMember;
class OdContainerMember;
class OdFootPrintList;
class OdCheckOutSpec;
class OdPersContainerMember;
class OdIndexMP;
class OdBuffer;
class OdClassBuffer;
class OdBufferWalker;
class OdRefList;

// Kinds of index member paths a member asks for (the paths themselves belong to the index
// service).
enum OdIndexMPKind : int { OdIndexClassMPKind = 1, OdIndexRefMPKind, OdIndexTypeMPKind,
                           OdIndexFulltextMPKind };
// Builds an index member path of that kind with (owner, parent, position, member) in place of
// the kernel's own path kinds (OdMakeIndexMP, odindexmp.h) when one is registered.
using OdIndexMPMaker = OdIndexMP* (*)(OdIndexMPKind kind, OdMetaClass* owner, OdIndexMP* parent,
                                      unsigned long position, OdMember* member);
ODCORE_EXPORT void OdSetIndexMPMaker(OdIndexMPMaker maker);

class ODCORE_EXPORT OdMember : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;  // 6.0

    OdMember();
    OdMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Copies membername, linkname, accmeth, accspec, storageclass, modifier and NumArrItems
    // into target and returns it; null target: null.
    virtual OdMember* Copy(OdMember* target);
    // A new transient member of the same kind with Copy and the kind's link (handle or type id);
    // LinkOdReg is not copied. Null when memory runs out.
    virtual OdMember* Clone() = 0;
    // Links the member to the description of its type. mode 0: linkState 1 or 2 answers 0 at
    // once; else state 1, the look-up (class id, linkname), LinkOdReg and the link handle set.
    // Not 0 (update): works only in state 0 (then state 3), records -2082/-2083/-2084 in
    // linkError and links the found description in update mode; 0 at once otherwise. -2012
    // without dictionary; any failure leaves linkState 0.
    virtual int Link(short mode);
    // Computes sizekind, disksize and memsize once: -2012 without dictionary, -2006 unless
    // linked (linkState 1; 2 answers 0 at once), -2003 when the linked description is gone,
    // or its preparation's error; then linkState 2. Not stored: sizekind 3, disksize 0.
    virtual int Prepare();
    // Persistent-class members held by value with a class: the class's IsCanonic; else false.
    virtual bool IsCanonic();
    // Persistent-class members by value whose class is handled generically; else false.
    virtual bool IsGenericPersObject();
    // The description behind the member's handle; null without one or for basic types.
    virtual OdMetaType* GetTypeDesc();
    virtual OdClassMember* AsClassMember() { return nullptr; }
    virtual OdPersClassMember* AsPersClassMember() { return nullptr; }
    virtual OdPersContainerMember* AsPersContainerMember() { return nullptr; }
    virtual OdNonPersClassMember* AsNonPersClassMember() { return nullptr; }
    virtual OdOnDemandMember* AsOnDemandMember() { return nullptr; }
    virtual OdTypeMember* AsTypeMember() { return nullptr; }
    virtual OdContainerMember* AsContainerMember() { return nullptr; }
    // Visits this member's value at address (see odwalker.h): basic values and class members
    // reach the walker's handler, the other kinds their type description's Walk (-2006 when
    // the description is missing).
    virtual int Walk(void* address, OdObjectWalker* walker);
    // Visits this member's value in a stored record (see odbufferwalker.h): basic values and
    // class members reach the buffer walker's handler, the other kinds their type's WalkBuffer
    // with NumArrItems values (-2006 when the description is missing).
    virtual int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker);
    virtual void Accept(OdMemberFunctor& functor);
    // The stored form of the member's value (see OdMetaType::StoreToBuffer): memory is the
    // object's member base plus the layout entry's memoffset; NumArrItems elements, each
    // memsize / NumArrItems bytes further. Store goes on after a failing element and answers
    // the last failure; load likewise unless the kind says otherwise. This base: -2003.
    virtual int StoreValue(void* memory, OdBuffer* buffer);
    virtual int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh);
    // The references of the member's value in the record (the buffer positioned at its part);
    // see OdMetaType::CollectRefs. Members that hold no references: 0.
    virtual int CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode);
    // ---- transfer between databases (src/storage/odtransfervalue.cpp) ----
    // The member's value at memory (as StoreValue) written for a transfer (see
    // OdMetaType::TransferValue), item by item: a negative result ends the member, positive
    // ones are remembered and the last is returned when nothing failed.
    virtual int TransferValue(void* memory, OdBuffer* buffer, OdFootPrintList* footprints,
                              unsigned short flags, unsigned short* lockMode,
                              OdCheckOutSpec* checkOut);
    // ---- conversion between class versions (src/schema/odconvert.cpp) ----
    // Converts this member's value stored for older (a member of the same kind in an older
    // class version) from source to target, both positioned at the member's part: the first
    // min(NumArrItems, older's) items are converted through the member's type description,
    // further items of this member get initial values, old items beyond are not read. A basic
    // type member converts all its items at once: the same type id and count are copied, any
    // other change passes through the text form (-2021 when the text gives no values: the old
    // value is never dropped silently). 0; -2003 when a type description does not load;
    // -2025 when the old record ends early; -2002 for a null argument.
    virtual int ConvertRecord(OdBuffer* source, OdBuffer* target, OdMember* older);
    // Writes the initial value(s) of the member to target (positioned at its part): the type's
    // InitRecord per item (a null reference for a pointer), a basic type member the values the
    // type manager reads from the text ",". 0 or -2003; -2002 for null.
    virtual int InitRecord(OdBuffer* target);
    // Fills from a static member record (name when given, access, storage, modifier, items;
    // the kind adds its link name or type id): 0.
    virtual int ReadStaticDesc(const OdStaticMemberDesc* record);
    // Members do not compare in queries: -2999.
    virtual int QueryCompare();
    // The index member path of an index over this member (kind 1 full-text, 0 ordinary), or
    // null where the member's kind has none.
    virtual OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent,
                                     unsigned long position, int kind);

    // ---- comparison with a new member (src/schema/odsamedescmember.cpp) ----
    // Called on the stored member with the new one; ORs its findings into flags (never clears
    // a bit; see OdCHANGE_... in odmeta.h): 2019 for another kind or another name, 2020 when
    // bits were added, else 2021. Access, storage, modifier and array size first, then by kind:
    // class members their link name and, held by value, the linked class id; basic types their
    // type id; lazy references, containers and persistent containers their link name and the
    // comparison of their type descriptions (linked first when needed: the link's error is
    // returned; -2003 when a type description does not load).
    virtual int SameDescription(OdMember* other, unsigned short& flags);

    // The member's identifier: the address of its handle cell.
    const void* GetMemberId() const { return &handle; }
    // Stored and not transient: modifier bit 4 clear and storageclass not 2.
    bool IsStored() const { return (modifier & 4) == 0 && storageclass != 2; }

    OdString membername;
    OdString linkname;
    int32_t accmeth = 0;       // 1 embedded, 2 pointer
    int32_t accspec = 0;
    int32_t storageclass = 1;  // 2: no room in the object, never stored
    uint32_t modifier = 0;     // 4 transient, 8 stored with the owner, 0x100 array
    int32_t sizekind = 0;      // 1 fixed, 2 variable, 3 not stored
    uint32_t NumArrItems = 1;
    uint32_t disksize = 0;
    uint32_t memsize = 0;
    int32_t linkState = 3;     // 3 not linked, 1 linked, 2 prepared, 0 last link failed
    int32_t linkError = 0;
    OdClassIdentifier definingclass;
    const void* handle = this;  // the member itself: its identity where members are compared
    // The dictionary of a member made in memory (set by its class's preparation).
    OdBase* dictBinding = nullptr;

    // GetBase, else dictBinding.
    OdBase* GetDictionary() const { return GetBase() ? GetBase() : dictBinding; }

protected:
    // Copy into a fresh member of the kind; deletes it when the copy fails.
    OdMember* CloneInto(OdMember* fresh);
    // The description loaded through h (mode 1), or null.
    static OdMetaType* LoadThrough(OdMetaTypeHandle* h);
    static OdIndexMP* MakePath(OdIndexMPKind kind, OdMetaClass* owner, OdIndexMP* parent,
                               unsigned long position, OdMember* member);
};

class ODCORE_EXPORT OdClassMember : public OdMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 7.0

    OdClassMember();
    OdClassMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdClassMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdClassMember* AsClassMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker) override;
    OdMetaType* GetTypeDesc() override { return LoadThrough(linkedType); }
    int ReadStaticDesc(const OdStaticMemberDesc* record) override;
    // Links the member to description t when t has a handle that yields a description of the
    // member's kind: linkedType takes the handle, 0. Otherwise linkedType is cleared: -2084.
    virtual int SetLinkedType(OdMetaType* t) = 0;
    int LinkWith(OdMetaType* t) { return SetLinkedType(t); }

    OdClassId LinkOdReg;
    OdMetaTypeHandle* linkedType = nullptr;

protected:
    int LinkOfKind(OdMetaType* t, bool (*accept)(OdMetaType*));
};

class ODCORE_EXPORT OdPersClassMember : public OdClassMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 25.0

    OdPersClassMember();
    OdPersClassMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdPersClassMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMember* Clone() override;
    bool IsCanonic() override;
    bool IsGenericPersObject() override;
    OdPersClassMember* AsPersClassMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    // A persistent class (a persistent container counts as one).
    int SetLinkedType(OdMetaType* t) override;
    // accmeth 1: each element in the stored form of the class. accmeth 2: one reference per
    // element (all fields 0 for a null pointer); the object pointed to is assigned to the
    // buffer's database and, by depth mode and modifier bit 8, stored first. Load of a pointer
    // fetches the object through the object manager unless refresh finds the same object
    // there already; a pointer whose object differs from the record's is forgotten first.
    int StoreValue(void* memory, OdBuffer* buffer) override;
    int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode) override;
    OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent, unsigned long position,
                             int kind) override;
};

class ODCORE_EXPORT OdNonPersClassMember : public OdClassMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 26.0

    OdNonPersClassMember();
    OdNonPersClassMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdNonPersClassMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMember* Clone() override;
    OdNonPersClassMember* AsNonPersClassMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    // A non-persistent class.
    int SetLinkedType(OdMetaType* t) override;
    // Each element in the stored form of the class (-2003 for another kind).
    int StoreValue(void* memory, OdBuffer* buffer) override;
    int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent, unsigned long position,
                             int kind) override;
};

class ODCORE_EXPORT OdTypeMember : public OdMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 27.0

    OdTypeMember();
    OdTypeMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdTypeMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMember* Clone() override;
    OdTypeMember* AsTypeMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker) override;
    int ReadStaticDesc(const OdStaticMemberDesc* record) override;
    // A basic type.
    int SetLinkedType(OdMetaType* t);
    int LinkWith(OdMetaType* t) { return SetLinkedType(t); }
    // NumArrItems values of typeId in one call, or each element through the linked basic type
    // description. -2999 for accmeth 2. Load of a type the buffer's database does not know
    // reads nothing (0); -2025 when the values cannot be read.
    int StoreValue(void* memory, OdBuffer* buffer) override;
    int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent, unsigned long position,
                             int kind) override;

    uint8_t typeId = 100;  // 100 names no type
    OdMetaTypeHandle* linkedType = nullptr;
};

class ODCORE_EXPORT OdOnDemandMember : public OdMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 28.0

    OdOnDemandMember();
    OdOnDemandMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdOnDemandMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMember* Clone() override;
    OdMetaType* GetTypeDesc() override { return LoadThrough(linkedType); }
    OdOnDemandMember* AsOnDemandMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    // Each element through the lazy-reference description, with the member's modifier.
    int StoreValue(void* memory, OdBuffer* buffer) override;
    int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode) override;
    int ReadStaticDesc(const OdStaticMemberDesc* record) override;
    OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent, unsigned long position,
                             int kind) override;

    OdMetaTypeHandle* linkedType = nullptr;
    OdClassId LinkOdReg;
};

class ODCORE_EXPORT OdContainerMember : public OdMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 29.0

    OdContainerMember();
    OdContainerMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdContainerMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMember* Clone() override;
    OdMetaType* GetTypeDesc() override { return LoadThrough(linkedType); }
    OdContainerMember* AsContainerMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    // Each element through the container or set description, with the member's modifier;
    // -2999 for accmeth 2 (the persistent-container member takes any access).
    int StoreValue(void* memory, OdBuffer* buffer) override;
    int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode) override;
    int ReadStaticDesc(const OdStaticMemberDesc* record) override;
    OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent, unsigned long position,
                             int kind) override;

    // The container description behind the handle, or null (no handle, nothing loaded, or not
    // a container).
    OdMetaContainer* GetDesc();
    // False for a basic-type member of type 11 (OdString) and for a container member linked to
    // "OdStringLSet", "OdStringCSet" or "OdStringHSet"; true otherwise.
    static bool IsNonStringSet(OdMember* member);

    OdMetaTypeHandle* linkedType = nullptr;
    OdClassId LinkOdReg;
};

class ODCORE_EXPORT OdPersContainerMember : public OdContainerMember {
public:
    static const OdClassIdentifier ClassIdentifier;  // 50.0

    OdPersContainerMember();
    OdPersContainerMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdPersContainerMember() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMember* Clone() override;
    OdPersContainerMember* AsPersContainerMember() override { return this; }
    void Accept(OdMemberFunctor& functor) override;
    int StoreValue(void* memory, OdBuffer* buffer) override;
    int LoadValue(void* memory, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    // No index over a persistent container (an ordinary one is reported first).
    OdIndexMP* CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent, unsigned long position,
                             int kind) override;
    // The persistent-container description behind the handle, or null.
    OdMetaPersContainer* GetDesc();
};

// ---------------------------------------------------------------------------------------------
// One entry of a class's member layout.
class ODCORE_EXPORT OdMemberParam : public OdObject {
public:
    explicit OdMemberParam(OdMember* member = nullptr);
    ~OdMemberParam() override;

    // The member's sizekind (4 without member), disksize and memsize (0 without member).
    virtual int32_t GetSizeKind() const;
    virtual uint32_t GetDiskSize() const;
    virtual uint32_t GetMemSize() const;
    // memoffset := *offset; 0.
    virtual int SetOffset(const int32_t* offset);
    // Same member, memoffset and flags; bufpos 0. Null when memory runs out.
    virtual OdMemberParam* Clone();
    // 1 when the entry's member has that identifier (OdMember::GetMemberId), else 0.
    virtual int IsFor(const void* memberId) const;
    // The member's index path with (owner, parent, bufpos, kind); null without member.
    OdIndexMP* Apply(OdMetaClass* owner, OdIndexMP* parent, int kind);
    // The walker's HandleMember with the object address plus memoffset and the member.
    int Walk(void* objectAddress, OdObjectWalker* walker);
    // The member's value of the object (its member base) into its part of the class buffer
    // (SeekPartWrite at bufpos) and back (SeekPartRead; its -2025 for a part offset outside
    // the record is returned). Nothing (0) for flag 4 or a member not stored (modifier bit 4,
    // storageclass 2): its memory is not touched.
    int Store(void* objectAddress, OdClassBuffer* buffer);
    int Load(void* objectAddress, OdClassBuffer* buffer, uint16_t refresh);
    // The references of the member's part (see OdMetaType::CollectRefs); nothing for an entry
    // that is not read or written.
    virtual int CollectRefs(OdClassBuffer* buffer, OdRefList* list, uint16_t mode);
    // ---- transfer between databases (src/storage/odtransfervalue.cpp) ----
    // The member's value of the object (its member base) written for a transfer into its part
    // of the class buffer (SeekPartWrite at bufpos); nothing (0) for an entry that is not
    // written (flag 4, modifier bit 4, storage class 2).
    int TransferValue(void* objectAddress, OdClassBuffer* buffer, OdFootPrintList* footprints,
                      unsigned short flags, unsigned short* lockMode, OdCheckOutSpec* checkOut);

    OdMember* member;     // not owned
    int32_t bufpos = 0;
    int32_t memoffset = 0;
    int32_t flags = 0;    // 4: skipped by reading and writing
};

// ---------------------------------------------------------------------------------------------
// One base-class relation of a class.
class ODCORE_EXPORT OdInherit : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;  // 21.0

    OdInherit();
    OdInherit(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdInherit() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // A new relation with attr and classname (not the handle nor LinkOdReg); null when memory
    // runs out.
    virtual OdInherit* Clone();
    // Looks the base class up again (class id, classname, exact version): mode 0 binds
    // linkedType and fills a LinkOdReg without class number; update mode answers -2003 for a
    // bound handle without description, -2082 for another description, -2084 for a base that
    // is no class, else the base's update link. An empty classname: 0. -2012 without
    // dictionary. A failure changes nothing.
    virtual int Link(short mode);
    virtual void Unlink() { linkedType = nullptr; }
    // attr; LinkOdReg when the record names a base identity; classname when it names one. 0.
    int ReadStaticDesc(const OdStaticInherit* record);

    // ---- comparison with a new relation (src/schema/odsamedescmember.cpp) ----
    // Called on the stored relation with the new one: 2019 for another kind or base class name;
    // attr (bit 0x40 aside) differing adds 0x02 and 0x04; base classes with other class ids add
    // 0x20, else the comparison flags in the stored base's change byte (high byte of its attr)
    // are passed on, after comparing the two bases when they are different descriptions (2019 there adds
    // 0x20). 2020 when bits were added, else 2021; -2003 when a base does not load. A base that
    // cannot be linked is not compared.
    virtual int SameDescription(OdInherit* other, unsigned short& flags);
    // 2019 for another kind; 2020 when attr or the base class name differ; -2003 without both
    // bases as classes; else the stored base's SameInheritance with the new base.
    virtual int SameInheritance(OdInherit* other);

    uint32_t attr = 0;  // 1 the root OdObject, 16 and 64 pass to the class attributes
    OdMetaTypeHandle* linkedType = nullptr;
    OdString classname;
    OdClassId LinkOdReg;
    // The dictionary of a relation made in memory (its class hands it over when linking).
    OdBase* dictBinding = nullptr;
    OdBase* GetDictionary() const { return GetBase() ? GetBase() : dictBinding; }
};
