// Descriptions of stored types (meta types): the abstract OdMetaType and its kinds for classes
// (persistent, non-persistent, persistent containers), lazy-reference types, set types and basic
// value types; the compiled static records the kernel describes its own classes with; the row
// format of a factory table of compiled classes. Linking and preparing descriptions belong to the
// dictionary (they answer -2999 until it provides them); handles are in odmetahandle.h, members
// in odmember.h, index descriptions in odidxdesc.h.
//
// Every description is a persistent object. Kinds are told apart by GetClassIdentifier and by the
// As... casts, which answer the description itself or null; no kind code is stored.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddictset.h>
#include <odcore/odobject.h>
#include <odcore/odwalker.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdMetaTypeHandle;
class OdMetaClass;
class OdMetaPersClass;
class OdMetaNonPersClass;
class OdMetaPersContainer;
class OdMetaOnDemand;
class OdMetaContainer;
class OdMetaSet;
class OdMetaClassSet;
class OdMetaPersClassSet;
class OdMetaNonPersClassSet;
class OdMetaOnDemandSet;
class OdMetaTypeSet;
class OdMetaContainerSet;
class OdMetaBasicType;
class OdMemberPath;
class OdFootPrintList;
class OdCheckOutSpec;
class OdClassDict;
class OdBuffer;
class OdBufferWalker;
class OdRefList;
class OdConfig;
class OdConfigTree;
// Index maintenance of stored objects.
class OdPersClassBuffer;
class OdObjDesc;
class OdParameterList;

// Result code of the link operations: "description must be linked to a OdMetaClass description".
// classattr bit 4: the class keeps no extent (its objects are entered in no class or all-objects extent).
inline constexpr uint16_t OdCLASSATTR_NO_EXTENT = 0x0004;

inline constexpr int OdERR_LINK_WRONG_KIND = -2084;
// Differences an update-mode link records in the description's linkErrors (or a member's
// linkError), the first one only.
inline constexpr int OdERR_LINK_OTHER_OBJECT = -2081;    // the stored description is another object
inline constexpr int OdERR_LINK_OTHER_REFERENT = -2082;  // already bound to another description
inline constexpr int OdERR_LINK_NAME_DIFFERS = -2083;    // the found type name is not the link name
inline constexpr int OdERR_LINK_CLASSID_DIFFERS = -2085; // the found class id is not the one asked
inline constexpr int OdERR_LINK_SET_KEEPS_REF = -2086;   // a set still holds a class id / link name
// Link errors of normal mode, registered with the dictionary's link-error manager.
inline constexpr int OdERR_LINK_REFERENT = -2087;        // referenced description not found
inline constexpr int OdERR_LINK_INHERIT = -2088;         // base class description not found

// Marks of a description's change word (attr).
inline constexpr uint16_t OdATTR_MODIFIED = 0x4000;  // to be linked and stored again
inline constexpr uint16_t OdATTR_DELETED = 0x8000;

// ---- comparison of a stored description with a new one (src/schema/odsamedesc*.cpp) ----
// Results of SameDescription.
inline constexpr int OdDESC_OTHER_TYPE = 2019;  // another kind or another name: not the same type
inline constexpr int OdDESC_CHANGED = 2020;     // the same type, changed
inline constexpr int OdDESC_SAME = 2021;        // nothing compared differs
// Bits of the change-flag word the comparisons OR their findings into.
inline constexpr unsigned short OdCHANGE_ACCESS = 0x01;   // access methods, set kinds, link names
inline constexpr unsigned short OdCHANGE_LAYOUT = 0x02;   // members, their types and sizes
inline constexpr unsigned short OdCHANGE_INDEXES = 0x04;  // indexes and the extent
inline constexpr unsigned short OdCHANGE_BASES = 0x20;    // base classes

// Makes an object of a compiled class with its loading constructor (database, object identity,
// surrogate tuple). With memory the object is constructed there; without, it is allocated. Null
// when the allocation fails.
using OdObjectMaker = OdObject* (*)(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple,
                                    void* memory);
class OdMetaType;
class OdTypeMgr;
class OdAllSet;

// The generic makers and the generic destructor walk of objects of classes without compiled
// code, installed by the generic-object layer. Any of them may be null: that kind is then not
// made generically.
struct OdCanonicMakers {
    void* (*makeObject)(OdMetaType* desc, OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple,
                        void* memory);
    void* (*makePersContainer)(OdMetaType* desc, OdBase* base, OdObjId* id,
                               OdPtr2SurrTuple*& tuple, void* memory);
    void* (*makeValue)(OdMetaType* desc, OdBase* base, void* memory);
    void* (*makeOnDemand)(OdMetaType* desc, OdBase* base, void* memory);
    void* (*makeObjectSet)(OdMetaType* desc, OdBase* base, void* memory);
    void* (*makeOnDemandSet)(OdMetaType* desc, OdBase* base, void* memory);
    void* (*makeNonPersClassSet)(OdMetaType* desc, OdBase* base, void* memory);
    void* (*makeTypeSet)(OdMetaType* desc, OdBase* base, OdTypeMgr* types, void* memory);
    // Destroys the members of a generic value in place (the memory stays).
    void (*destroyValue)(OdBase* dict, OdMetaType* desc, void* object, int flag);
    // In-memory sizes of the generic kinds, which the preparation of reference and set types
    // takes as their memory size (0: the kernel's own class of the kind).
    uint32_t onDemandSize;
    uint32_t objectSetSize;
    uint32_t onDemandSetSize;
    uint32_t cSetSize;
    uint32_t lSetSize;
    uint32_t hSetSize;
    // Generic persistent containers: the in-memory size of the representation a container of
    // set type 1 (list), 2 (tree) or 3 (array) keeps behind its class part (0: none).
    uint32_t listRepSize = 0;
    uint32_t treeRepSize = 0;
    uint32_t arrayRepSize = 0;
    // Generic extents: a new extent of a persistent class in the database (null: not made).
    OdAllSet* (*makeAllSet)(OdMetaType* desc, OdBase* base, void* memory) = nullptr;
};
// Installs the generic makers (null: none); the table must outlive its use.
ODCORE_EXPORT void OdSetCanonicMakers(const OdCanonicMakers* makers);
// The installed generic makers, or null.
ODCORE_EXPORT const OdCanonicMakers* OdGetCanonicMakers();

// Offset of a stored member inside an object of the class (identity, level passed on, member
// ordinal among the class's own members, sample object not used); 0 for an identity of
// another class.
using OdMemberOffsetFn = int32_t (*)(const OdClassIdentifier* identity, int level, int member,
                                     void* sample);
// Start address of an object to the address of its OdObject part.
using OdCastFn = OdObject* (*)(void* start);
using OdDestructFn = void (*)(void* object);

// One row of a factory table of compiled classes. A row without identifier and without link ends
// the table; a row without identifier but with a link continues the walk in another array.
class OdFactoryTab {
public:
    const OdClassIdentifier* classIdentifier;
    OdObjectMaker create;
    OdMemberOffsetFn memberOffset;
    OdCastFn cast;
    OdDestructFn destroy;
    void* valueFunctions[5];  // construct, destroy, assign, copy-construct, compare (values)
    uint32_t objectSize;
    OdFactoryTab* next;       // continues with the rows of another table
};

// Static member record of a compiled class.
struct OdStaticMemberDesc {
    OdObjectMaker maker;  // makes the member description (OdTypeMember, OdContainerMember, ...)
    const char* name;
    int32_t accmeth;
    int32_t accspec;
    int32_t storageclass;
    uint32_t modifier;
    const char* linkName;  // null for basic-type members
    uint32_t typeId;       // low byte: the type manager's type id of a basic-type member
    uint32_t numArrItems;
};

// Static inherit record: attribute word, base class name (null: no base, no inherit record),
// base class identity (null for the root OdObject).
struct OdStaticInherit {
    uint32_t attr;
    const char* className;
    const OdClassIdentifier* baseIdentifier;
};

// Static description of a compiled class.
struct OdStaticClassDesc {
    OdObjectMaker descMaker;      // makes the description object
    OdObjectMaker instanceMaker;  // the class's loading constructor, null when never made
    OdMemberOffsetFn memberOffset;
    uint32_t memSize;
    const OdClassIdentifier* classIdentifier;
    const char* className;
    uint32_t classType;
    uint16_t classAttr;
    uint16_t numMembers;
    const OdStaticMemberDesc* const* members;
    OdStaticInherit inherit;
};

// ---------------------------------------------------------------------------------------------
class ODCORE_EXPORT OdMetaType : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;

    OdMetaType();
    OdMetaType(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaType() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Copies this kind's content into target (typename here; each kind adds its own) and
    // returns target; null target: null, nothing changed.
    virtual OdMetaType* Copy(OdMetaType* target);
    // A new, transient description of the same kind with the content copied (what each kind
    // copies is listed at its class); descid, ctime, attr, LinkOdReg, the compiled-class
    // fields, sizes and link state stay at their defaults. Null when memory runs out.
    virtual OdMetaType* Clone() = 0;
    // Sets linkname where the kind has one (on-demand, containers, sets, persistent container).
    virtual void SetLinkName(const OdString& name);
    // Links the description to the descriptions it names. phase 0 (normal): binds them and
    // moves linkState to 1 (5 for a kind that references nothing); not 0 (update): matches the
    // description with the stored one and records the first difference in linkErrors, state 3.
    // 0 on success (also when already linked), -2012 without dictionary, the look-up's error.
    // A failed class link resets the class and every class derived from it to state 0.
    virtual int Link(short phase);
    // The first step of every kind: normal mode answers 1 for linkState 1, 5, 2, 4, else
    // state 5 and 0; update mode answers 1 for 3, 1, 5, 2, 4, else clears linkErrors, looks up
    // the stored description (descid, typename, exact version), takes its handle, records
    // -2081 when it is another object, state 3, and answers the look-up's result.
    int LinkCommon(short phase);
    // Fixes the description's sizes. This base runs the common step: a description not in
    // linkState 1, 2, 4 or 5 is linked first (-2006 when that fails); then linkState 4, 0.
    virtual int Prepare();
    // Classes: canonicFlags bit 8, or no constructor and classattr bit 1. Others false.
    virtual bool IsCanonic() const;
    // linkname where the kind has one, else null.
    virtual const OdString* GetLinkName() const;
    // The description loaded through the kind's link handle; null without one.
    virtual OdMetaType* GetLinkDesc();
    virtual OdMetaClass* AsMetaClass() { return nullptr; }
    virtual OdMetaPersClass* AsMetaPersClass() { return nullptr; }
    virtual OdMetaNonPersClass* AsMetaNonPersClass() { return nullptr; }
    virtual OdMetaPersContainer* AsMetaPersContainer() { return nullptr; }
    virtual OdMetaOnDemand* AsMetaOnDemand() { return nullptr; }
    virtual OdMetaContainer* AsMetaContainer() { return nullptr; }
    virtual OdMetaSet* AsMetaSet() { return nullptr; }
    virtual OdMetaClassSet* AsMetaClassSet() { return nullptr; }
    virtual OdMetaPersClassSet* AsMetaPersClassSet() { return nullptr; }
    virtual OdMetaNonPersClassSet* AsMetaNonPersClassSet() { return nullptr; }
    virtual OdMetaOnDemandSet* AsMetaOnDemandSet() { return nullptr; }
    virtual OdMetaTypeSet* AsMetaTypeSet() { return nullptr; }
    virtual OdMetaContainerSet* AsMetaContainerSet() { return nullptr; }
    virtual OdMetaBasicType* AsMetaBasicType() { return nullptr; }
    // Visits a value of this type at address with the walker (see odwalker.h); abstract kinds
    // are never walked: -2006.
    virtual int Walk(void* address, OdObjectWalker* walker);
    // Visits count values of this type in a stored record with the buffer walker (see
    // odbufferwalker.h); abstract kinds are never walked: -2006.
    virtual int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count);
    // Calls the functor's handler of this kind.
    virtual void Accept(OdMetaTypeFunctor& functor);

    // ---- the stored form (src/schema/odstoreform*.cpp; layouts in odcore/README.md) ----
    // Writes the value at object into the buffer at its position and recurses through embedded
    // objects, containers and sets. object is the value's memory: for a class, the address its
    // member offsets count from (OdMetaPersClass::GetMemberBase of an object); for a lazy
    // reference or a set, the member's memory. modifier is the modifier of the member the
    // value is reached through (the storage manager passes 8 for the object it stores): with
    // bit 8, pointers, lazy references and sets are followed in shallow mode (buffer depth 1)
    // too. Objects followed are assigned to the buffer's database and, by the buffer's depth
    // mode (0 flat, 1 shallow, 2 deep except through lazy references, 3 deep), stored. 0 or the
    // first failure: -2003 a description missing or of the wrong kind, -2099 a value set whose
    // element count is not its count, -2201 an object of another database, -2999 a pointer
    // where the kind has none, -4008 objects of different transactions. Abstract kinds: -2006.
    virtual int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier);
    // Reads the value back into object (same addresses as StoreToBuffer). reserved is 0.
    // refresh is non-zero when existing memory is overwritten (an object refreshed from its
    // record), 0 for memory freshly constructed. Objects referenced are fetched through the
    // buffer's database's object manager; a referent that is deleted or gone (-2017, -2018,
    // -2023, -2003) is left out and counts as success. 0 or the first failure: -2025 a value the
    // record should hold cannot be read (a record cut short, a part offset outside the record),
    // -2003 as for store. Abstract kinds: -2006.
    virtual int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh);
    // Appends the references a stored value of this type holds (the buffer positioned at it) to
    // list, each with flags (plus OdREF_ON_DEMAND for a lazy reference); null references are
    // left out. While the database's reorganisation runs, references into the same database are
    // brought up to date in the record (OdRefRefresher, odreflist.h) and, with mode bit
    // OdCOLLECT_CLEAR_LOST, one whose object is gone is cleared to the null reference; a record
    // changed so gets OdBUF_STATUS_MODIFIED. 0; -2025 a reference cannot be read (the ones
    // appended stay); -2003 a description the walk needs is missing. Kinds that hold no
    // references: 0.
    virtual int CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode);

    // ---- transfer between databases (src/storage/odtransfervalue.cpp) ----
    // Writes the value at value (addresses as StoreToBuffer) into the record buffer of its new
    // identity in the destination database (the buffer's database, its depth mode the
    // transfer's). Referenced objects that the depth follows are transferred first with
    // OdMgr::Transfer of the destination (flags, lockMode, checkOut passed on) and written with
    // their new references; references to objects already in footprints are rewritten to the
    // new ones. The kinds are told apart through the As... casts. 0, a negative error (-2003 a
    // description missing, -2099 a value set whose count disagrees, -2999 pointer members of
    // containers and basic types, -1 a set of containers, the load's and the transfer's errors),
    // or the last warning (2201 a lazy reference into a foreign database the depth would
    // follow; 2401 under flag 0x20 for one not transferred). Nothing written before an error is
    // taken back. Abstract kinds: -2006.
    virtual int TransferValue(void* value, OdBuffer* buffer, uint32_t modifier,
                              OdFootPrintList* footprints, unsigned short flags,
                              unsigned short* lockMode, OdCheckOutSpec* checkOut);

    // ---- conversion between class versions (src/schema/odconvert.cpp) ----
    // Called on the newest description with an older description of the same type: reads a
    // value stored in older's layout from source (positioned at it) and writes it in this
    // description's layout to target. Classes match the old layout entries to their own by
    // member name (the declaring class decides between namesakes), convert what matches, and
    // give every other member its initial value; references are checked against the class
    // they must point to (OdCheckRefClass) and written as null references when rejected;
    // values of changed type ids pass through their text form. Each kind answers by its own
    // rule, told apart through the As... casts; an older description of another kind gives
    // the initial value. 0; -2025 a value, count or reference the old record should hold
    // cannot be read (a class record too short for older's part table and fixed data); -2003
    // a description the conversion needs does not load; -2021 a value cannot be converted
    // between type ids; the source's error when a part cannot be positioned. The first error
    // ends the conversion; what was written to target by then stays. -2002 for a null
    // argument; -2006 for the abstract kinds.
    virtual int ConvertRecord(OdBuffer* source, OdBuffer* target, OdMetaType* older);
    // Writes the stored form of an empty value of this type to target: classes the initial
    // value of every stored member (part by part), persistent containers their class part and
    // an element count 0, sets an element count 0, lazy references a null reference, basic
    // types the value the type manager reads from the text ",". 0 or the first error (-2003
    // for a description that does not load); -2002 for null; -2006 for the abstract kinds.
    virtual int InitRecord(OdBuffer* target);

    // ---- comparison with a new description of the same type (src/schema/odsamedesc.cpp) ----
    // Called on the stored description with the new one: 2019 when they describe different
    // things (another kind or another type name), 2020 when the same type changed (bits were
    // added to flags, which is never cleared), 2021 when nothing compared differs; -2003 when a
    // description the comparison needs does not load. Flag bits: 0x01 access and set kinds,
    // 0x02 members and referenced types, 0x04 indexes and extent, 0x20 base classes. Each kind
    // runs its parent kind's comparison first and adds its own checks.
    virtual int SameDescription(OdMetaType* other, unsigned short& flags);

    // ---- schema attributes from the configuration (src/schema/odschemaattr.cpp) ----
    // Persistent classes (and persistent containers) read "useIndexes" and "hasExtent" under
    // "schemata" / <dictionary's logical name> / "classes" / <type name> of config: 0, or the
    // first error of adding an index definition (reading goes on after one); a null config or
    // dictionary gives 0 at once. Index names the class has already are skipped; the others
    // go to the index-definition reader (odschemaattr.h); without one they are kept in
    // OdMetaPersClass::GetPendingIndexNames. "hasExtent" 1 clears classattr bit 4 (an extent
    // is kept), any other value sets it; absent, the bit stays. Traces under [debug]
    // "attributes" of config. Other kinds: 0, nothing done.
    virtual int ReadAttributes(OdConfig* config, OdClassDict* dict);
    // Persistent classes with index descriptions write them back under "schemata" /
    // <dictionary> ("useIndexes" of the class, "members", "unique", "fulltext", "service",
    // "lexicalOrder" and full-text parameters of each index) with the tree's string Set. 0; a
    // null tree or dictionary gives 0 at once. Other kinds: 0, nothing written.
    virtual int WriteAttributes(OdConfigTree* tree, OdClassDict* dict);

    // Fills the description from a compiled static record: typename (when the record names
    // one), constructor, offset function, descid, memSize; factoryRow null, linkState,
    // diskSize and storageKind 0. Classes then take class type and attributes, an inherit
    // record when the record names a base, and one member per member record (made by the
    // record's maker, filled by its ReadStaticDesc, appended). 0, or the first error.
    virtual int ReadStaticDesc(const OdStaticClassDesc* record);
    virtual void SetCanonic() {}
    virtual void ResetCanonic() {}
    // 1 for persistent classes and persistent containers, else 0.
    virtual int IsPersistent() const { return 0; }

    // ---- deletion marks (attr bit 32768 deleted, bit 16384 modified) ----
    // Sets the deleted mark: 1, or 0 when it was set already.
    int MarkDeleted();
    bool IsMarkedDeleted() const { return (attr & OdATTR_DELETED) != 0; }
    // The kind's detach: here MarkDeleted alone (classes do more).
    virtual int Detach() { return MarkDeleted(); }
    // 1 with dep when a description this one depends on is marked deleted; 0 when none is;
    // -2003 when one is missing. Basic types and type sets depend on nothing; the other
    // non-class kinds on their linked description.
    virtual int FindDeletedDependency(OdMetaType*& dep);

    // ---- objects of the type ----
    // Constructs an object of the type in memory (null: allocated): with constructFn that
    // maker; without one, generic objects where the dictionary allows generic access (the
    // generic makers are installed with OdSetCanonicMakers; without them, null); a basic type
    // answers memory unchanged. An object made by constructFn while the description is prepared
    // (linkState 2 or 4) is given the description's handle. Null when nothing can be made.
    virtual void* MakeObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory);
    // Destroys an object made by MakeObject: destructFn when there is one; else by kind (the
    // object's own virtual destructor for persistent classes, containers, lazy references and
    // object sets; value sets cleared and destroyed; other memory released). 0, or 0 for null.
    int DestroyObject(void* object);

    const OdString& GetTypeName() const { return typeName; }
    void SetTypeName(const OdString& name) { typeName = name; }
    const OdClassId& GetDescId() const { return descid; }
    void SetDescId(const OdClassId& id) { descid = id; }

    // ---- fields ----
    OdMemberOffsetFn memberOffsetFn = nullptr;
    OdCastFn castFn = nullptr;
    OdObjectMaker constructFn = nullptr;
    OdDestructFn destructFn = nullptr;
    const OdFactoryTab* factoryRow = nullptr;
    OdString typeName;
    OdClassId descid;
    int16_t addrPointOffset = 0;
    uint16_t attr = 0;  // change word: bit 16384 modified, bit 32768 deleted
    OdDateTime ctime;
    int32_t linkState = 0;  // 0, 5, 1, 3, 4, 2 (see the dictionary's link steps)
    int32_t linkErrors = 0;
    uint32_t memSize = 0;
    uint32_t diskSize = 0;
    int32_t storageKind = 0;
    OdMetaTypeHandle* handle = nullptr;  // the handle that loaded the description
    // The dictionary a description made in memory belongs to until it has a transaction
    // resource there; GetDictionary answers it when GetBase gives none.
    OdBase* dictBinding = nullptr;

    // The database of the description: GetBase, else dictBinding; null for neither.
    OdBase* GetDictionary() const;

protected:
    int PrepareCommon();
};

// ---------------------------------------------------------------------------------------------
class OdMember;
class OdInherit;
class OdMemberParam;
class OdIndexDesc;
class OdIndexMP;

class ODCORE_EXPORT OdMetaClass : public OdMetaType {
public:
    // Version 1 (with derivedIds); VersionZero is the older layout.
    static const OdClassIdentifier ClassIdentifier;
    static const OdClassIdentifier VersionZero;

    OdMetaClass();
    OdMetaClass(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Empties member and memberParams (the members stay; layout entries made by preparation
    // are forgotten), destroys the inherit records.
    ~OdMetaClass() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Adds classtype, classattr, a clone of each member and of each inherit record.
    OdMetaType* Copy(OdMetaType* target) override;
    bool IsCanonic() const override;
    OdMetaClass* AsMetaClass() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    int ReadStaticDesc(const OdStaticClassDesc* record) override;
    // A class buffer of the layout (numVarMembers parts, fixedDiskSize bytes of fixed data)
    // over the buffer; each layout entry in order. Store stops at the first failing entry and
    // ends the class buffer behind its data; load stops at the first failing entry.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    // Each layout entry's references in order; the first non-zero result ends the walk.
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) override;
    void SetCanonic() override { canonicFlags |= 0x100; }
    void ResetCanonic() override { canonicFlags &= static_cast<uint16_t>(~0x100); }
    // Assigns the class, its member and inherit sets, then every inherit record and member that
    // is unassigned or has no identity; the end of a set counts as success; the first other
    // error is returned.
    virtual int AssignAll(OdBase* base);

    // ---- members ----
    uint32_t GetNumMember() { return member.GetNum(); }
    // The set's result: 0, or -2005 past the end.
    int GetMember(OdMember*& result, long index, OdSeekMode mode = OdSTART);
    // A member not linked (linkState other than 1, 2, 3) first resets linkState of this class
    // and of every loaded derived class to 0.
    int AppendMember(OdMember* newMember);
    // Removes the member from the list when found; the member object stays. 0 or -2026.
    int RemoveMember(OdMember* oldMember);
    // The identifier of the member at index (below GetNumMember), or null.
    const void* GetMemberId(unsigned short index);

    // ---- base relations (declaration order) ----
    uint32_t GetNumInherit() { return inherits.GetNum(); }
    int GetInherit(OdInherit*& result, long index, OdSeekMode mode = OdSTART);
    int AppendInherit(OdInherit* inherit);

    // ---- member layout ----
    int AppendMemberParam(OdMemberParam* param);
    // Applies the functor to the member of each layout entry in order, with the functor's
    // current entry set; an unprepared class is prepared first (its result is not reported).
    virtual void ForEachMember(OdMemberFunctor& functor);
    int GetMemberParam(OdMemberParam*& result, long index, OdSeekMode mode = OdSTART);

    // ---- derived classes (their handles) ----
    void AddDerived(OdMetaTypeHandle* derivedHandle) { derived.push_back(derivedHandle); }
    const std::vector<OdMetaTypeHandle*>& GetDerived() const { return derived; }

    // ---- member resolution (odmemberpath.h) ----
    // Resolves the path text on this class and appends its members to result; followContainers
    // not 0 makes a step through a set member continue in the set's element type. 0; -2002 for
    // an empty text; -2003 when a qualifier names no base, member type or this class; -2105 when
    // a name is no member of the current class or its bases; the dictionary's error when the
    // type of an inner member is unknown to it (-2003 without dictionary). On an error the
    // members found before it stay in result. rootClass, when result has none yet, becomes the
    // class the first member was found in, else this class.
    int ResolveMember(const OdString& path, OdMemberPath& result, int followContainers,
                      OdClassDict* dict);
    // The first member of that name in this class, then depth first in its bases (declaration
    // order; relations to "OdObject" are skipped; a relation without handle asks dict for the
    // base by name). foundIn is the class that declares it. Null when there is none.
    OdMember* FindMemberByName(const OdString& name, OdMetaClass*& foundIn, OdClassDict* dict);
    // The class a qualifier names: the first base (depth first) whose relation names it, else
    // the type of previous when its type name is that, else this class when it has that name;
    // null otherwise.
    OdMetaClass* FindQualifierClass(const OdString& name, OdMember* previous);
    // This class when its type name is name, else the first base (depth first, declaration
    // order) of that name; a relation whose base cannot be had is linked first. Null when none.
    OdMetaClass* FindClassByName(const OdString& name);

    // ---- derivation and deletion marks ----
    // 1 when a base, directly or through its own bases, has class id id; else 0. Bases that
    // cannot be had are skipped.
    int IsDerivedFrom(const OdClassId& id);
    // The handle at position index of the derived list: 0; -2005 past the end.
    int GetDerived(OdMetaTypeHandle*& result, long index);
    // The derived class at position index, prepared: 0; -2005 past the end; -2003 when its
    // description cannot be had.
    int GetDerived(OdMetaClass*& result, long index);
    // Finds the relation and removes it; the relation is destroyed (the class owns it). The
    // removal's result, or -2026 when the relation is not one of this class's.
    int RemoveInherit(OdInherit* inherit);
    // Marks deleted; when newly marked, removes this class from the derived list of each
    // persistent base and marks every base examined modified. 1, or 0 when already marked.
    int Detach() override;
    // A base or a member's type marked deleted: 1 with dep; none: 0; -2003 when a base or the
    // type of a stored member that is no basic-type member cannot be had.
    int FindDeletedDependency(OdMetaType*& dep) override;
    // Stores the class with derivedIds collected from the derived list first: the first error.
    int Store(OdDepthMode depth = OdFLAT) override;
    // After loading: the derived list is rebuilt from derivedIds; the master dictionary, when
    // there is one, is not told here. 0.
    int Activate() override;
    // Before storing: derivedIds := the class ids of the derived handles of this class's own
    // dictionary, in order (stops at the first append error; its code is returned).
    int CollectDerivedIds();
    // After loading: derived := the dictionary's handles of derivedIds in order (ids it does
    // not know are passed over). The dictionary must exist: reported through the assertion
    // routine otherwise, and nothing is done.
    void RestoreDerived();

    // ---- comparison of base classes (src/schema/odsamedesc.cpp) ----
    // Called on the stored class with the new one: 2020 when the numbers of base relations
    // differ; else the relations pairwise by position (OdInherit::SameInheritance) while they
    // give 2021, the first other result returned; 2021 when all agree; 2019 for no class.
    virtual int SameInheritance(OdMetaClass* other);

    // The dictionary's own classes: class number of descid up to 54.
    bool MetaClassDesc() const;
    // Application classes: class number of descid in 100..65300.
    bool UserClassDesc() const;
    // Internal classes (users, groups, rights): class number of descid in 71..89.
    bool InternalClassDesc() const;
    // Tool classes: neither user, internal nor dictionary classes (55..70, 90..99, above 65300).
    bool ToolClassDesc() const;

    int32_t classtype = 1;
    uint16_t classattr = 0;  // 1 instances, 2 compiled, 4 no extent, 16/32/64 set by Link
    OdMemberCSetIndirect member;
    OdInheritCSetIndirect inherits;
    OdClassIdCSet derivedIds;
    OdMemberParamCSetIndirect memberParams;
    std::vector<OdMetaTypeHandle*> derived;
    uint32_t fixedDiskSize = 0;
    uint16_t numVarMembers = 0;
    uint16_t numMemberParams = 0;
    uint16_t canonicFlags = 0;
    // The layout entries were made by preparation: the class forgets them when destroyed.
    bool ownsMemberParams = false;

protected:
    // Preparation of every class kind: the common step, the member layout (inherited entries
    // first, then the own stored members), then the memory offsets and buffer positions.
    // -2012 without dictionary, -2006 for a base that cannot be had, -2099 for a member
    // without place, or the first member's or append's error.
    int PrepareClassSteps();
    // A class guard for the class kinds: -2012 without dictionary, 1 when already prepared
    // (linkState 2 or 4), else 0.
    int ClassGuard() const;

private:
    void ResetLinkState();
    int BuildMemberParams();
    int AddInheritedMemberParams();
    int AssignMemberOffsets();
    // Adds a layout entry's stored size to the fixed part, or counts a variable part.
    void CountStoredSize(int32_t sizeKind, uint32_t storedSize);
};

class ODCORE_EXPORT OdMetaPersClass : public OdMetaClass {
public:
    static const OdClassIdentifier ClassIdentifier;  // 2.1
    static const OdClassIdentifier VersionZero;      // 2.0

    OdMetaPersClass();
    OdMetaPersClass(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Gives back the index descriptions and releases the index member paths (each forgotten
    // once).
    ~OdMetaPersClass() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Copies (kind of target permitting) and adds a clone of each index description.
    OdMetaType* Copy(OdMetaType* target) override;
    OdMetaType* Clone() override;
    OdMetaPersClass* AsMetaPersClass() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int IsPersistent() const override { return 1; }
    // Class guard and class steps; linkState 2 on success. A failure of the class steps puts
    // a class the common step had reached back to linkState 1 and answers -2006; -2807,
    // -5109 and -2099 (a member that cannot be placed) are passed on.
    int Prepare() override;

    uint32_t GetNumIdxDescs() { return idxdescs.GetNum(); }
    int GetIdxDesc(OdIndexDesc*& result, long index, OdSeekMode mode = OdSTART);
    int AppendIdxDesc(OdIndexDesc* desc);
    // Removes the current element of idxdescs (the description stays).
    int RemoveIdxDesc() { return idxdescs.Delete(); }

    uint32_t GetNumIndexMPs() { return indexMPs.GetNum(); }
    int GetIndexMP(OdIndexMP*& result, long index, OdSeekMode mode = OdSTART);
    int FindIndexMP(OdIndexMP*& result, OdMetaTypeHandle*& classHandle, OdString& service) {
        return indexMPs.Find(result, classHandle, service);
    }
    // Appends a top-level path; the class owns it afterwards.
    int AppendIndexMP(OdIndexMP* path) { return indexMPs.Append(path); }

    // Applies the functor to the index entry of each index member path in order, with the
    // functor's current entry set; an unprepared class is prepared first.
    virtual void ForEachIndexEntry(OdIdxEntryFunctor& functor);
    // ---- generic extents ----
    // A new extent of the class in base, made by the generic makers (OdCanonicAllSet) for
    // compiled and generic classes alike; the caller deletes it. Null for a class without
    // extent (classattr 4) or when no generic maker is installed.
    virtual OdAllSet* MakeAllSet(OdBase* base);
    // The address member offsets count from: the object's base address, moved by
    // addrPointOffset for a class with virtual or multiple bases (classattr 16 or 32). Null
    // for null.
    virtual void* GetMemberBase(OdObject* object);
    // The OdObject part of an object of this class at addr (castFn or addrPointOffset for a
    // class with virtual or multiple bases); null for null.
    virtual OdObject* GetObject(void* addr);
    // classattr bit 16 or 32.
    bool HasAdjustedAddress() const { return (classattr & 0x30) != 0; }

    OdIndexDescCSetIndirect idxdescs;
    OdIndexMPCSetIndirect indexMPs;

    // ---- schema attributes (src/schema/odschemaattr.cpp) ----
    // The index names "useIndexes" listed that wait for the index-definition reader (none was
    // installed when the attributes were read), in list order, each once.
    const std::vector<OdString>& GetPendingIndexNames() const { return pendingIndexNames; }
    std::vector<OdString> pendingIndexNames;

    // ---- index maintenance of stored objects (src/storage/odindexmaint*.cpp) ----
    // The paths in order, explicit full-text paths left out. Register: the record's keys become
    // the descriptor's registration (bit 0x0200 set, 0x2000 cleared). Store: inserts (no
    // registration yet) or updates only the changed entries and replaces the registration.
    // Delete: deletes what the registration holds and drops it; -2017 without one. A failure
    // keeps the previous registration.
    int RegisterIndexKeys(OdPersClassBuffer* buffer, OdObjDesc* desc);
    int StoreIndexEntries(OdPersClassBuffer* buffer, OdObjDesc* desc);
    int DeleteIndexEntries(OdObjDesc* desc);
    // The key of one index (logical id of the class number's bucket) from a record, or without
    // one from the descriptor's registration (-2099 when it has none); length: the room in key
    // on entry, the bytes written on return (0 when no path has that index).
    int GetIndexKey(OdBase* db, unsigned short classNo, unsigned short indexId,
                    unsigned long& length, void* key, OdPersClassBuffer* buffer, OdObjDesc* desc);
    // Explicit full text of one member of a live object: each explicit full-text path of the
    // member indexes (removes) the object's keys; 0 when the member has none.
    int IndexMember(const OdString& member, OdParameterList* call, OdObject* object);
    int UnIndexMember(const OdString& member, OdParameterList* call, OdObject* object);
};

class ODCORE_EXPORT OdMetaNonPersClass : public OdMetaClass {
public:
    static const OdClassIdentifier ClassIdentifier;  // 3.1
    static const OdClassIdentifier VersionZero;      // 3.0

    // Both constructors set classattr bit 4 (no extent).
    OdMetaNonPersClass();
    OdMetaNonPersClass(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaNonPersClass() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMetaType* Clone() override;
    OdMetaNonPersClass* AsMetaNonPersClass() override { return this; }
    // Class guard and class steps; linkState 2 on success, 1 on failure.
    int Prepare() override;
    void Accept(OdMetaTypeFunctor& functor) override;
};

class ODCORE_EXPORT OdMetaPersContainer : public OdMetaPersClass {
public:
    static const OdClassIdentifier ClassIdentifier;  // 48.1

    OdMetaPersContainer();
    OdMetaPersContainer(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaPersContainer() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // The persistent-class content, elementHandle, linkname and _SetType.
    OdMetaType* Clone() override;
    void SetLinkName(const OdString& name) override { linkname = name; }
    const OdString* GetLinkName() const override { return &linkname; }
    OdMetaType* GetLinkDesc() override;
    OdMetaPersContainer* AsMetaPersContainer() override { return this; }
    // The persistent-class preparation, then the container sizes: a generic container (no
    // offset function) keeps its class part size in classpartsize, the class part padded to a
    // multiple of 4 in canonicHeaderSize, and its memory size becomes the header (8-byte
    // aligned) plus the representation of _SetType (1 list, 2 tree, 3 array; none for
    // another); stored size variable; then the element is prepared and its result returned.
    int Prepare() override;
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    // The class part, then a u32 element count and each element in the stored form of the
    // element description (generic elements of a generic container by their start address).
    // Load clears the container first on refresh and gives it the count as its expected size;
    // -502 when an element cannot be placed, -2003 without element description.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) override;
    // Takes the description's handle as elementHandle: 0; a null description or one without
    // handle clears elementHandle: -2084.
    virtual int LinkWith(OdMetaType* element);
    // The container part of a container object: the object's representation address for a
    // compiled container; after the generic header (canonicHeaderSize, 8-byte aligned) for a
    // generic one, whose object is given as its member base (its data block, as the walkers
    // and the stored form pass it). Null for null.
    virtual void* GetContainerAddress(OdObject* object);

    OdMetaTypeHandle* elementHandle = nullptr;
    OdString linkname;
    OdClassId LinkOdReg;
    int32_t _SetType = 0;
    uint32_t canonicHeaderSize = 0;
    uint32_t classpartsize = 0;  // a generic container's class part before the embedded set
};

// ---------------------------------------------------------------------------------------------
class ODCORE_EXPORT OdMetaOnDemand : public OdMetaType {
public:
    static const OdClassIdentifier ClassIdentifier;  // 4.0

    OdMetaOnDemand();
    OdMetaOnDemand(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaOnDemand() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // typename, linkname and refHandle.
    OdMetaType* Clone() override;
    void SetLinkName(const OdString& name) override { linkname = name; }
    const OdString* GetLinkName() const override { return &linkname; }
    OdMetaType* GetLinkDesc() override;
    OdMetaOnDemand* AsMetaOnDemand() override { return this; }
    // Common step; memSize the lazy reference's own size unless preset; one stored reference.
    int Prepare() override;
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    // One reference (type 17). Store rebinds the reference to the buffer's database (a foreign
    // one takes the id under which the buffer's database knows its database) and, by depth
    // mode and modifier bit 8, stores an in-memory target first. Load binds the reference to
    // the buffer's database (its own objects) or as a foreign reference, without loading.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) override;

    OdMetaTypeHandle* refHandle = nullptr;
    OdString linkname;  // the referenced class
    OdClassId LinkOdReg;
};

class ODCORE_EXPORT OdMetaContainer : public OdMetaType {
public:
    static const OdClassIdentifier ClassIdentifier;  // 20.0

    OdMetaContainer();
    OdMetaContainer(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaContainer() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Adds linkname and itemaccmeth.
    OdMetaType* Copy(OdMetaType* target) override;
    void SetLinkName(const OdString& name) override { linkname = name; }
    const OdString* GetLinkName() const override { return &linkname; }
    OdMetaContainer* AsMetaContainer() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;

    OdString linkname;         // the element type
    int32_t itemaccmeth = 0;   // 1 elements by value, 2 by pointer
};

class ODCORE_EXPORT OdMetaSet : public OdMetaContainer {
public:
    static const OdClassIdentifier ClassIdentifier;  // 9.0

    OdMetaSet();
    OdMetaSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Adds settype.
    OdMetaType* Copy(OdMetaType* target) override;
    OdMetaSet* AsMetaSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    // In-memory size of a generic object of the set kind: by settype 1, 2, 3 the value sets
    // of the three kinds; 0 for any other settype. Persistent-class and on-demand sets answer
    // the sizes of their own generic sets.
    // Common step (-2006 when linking fails); memSize GetCanonicSize unless preset; stored
    // size variable.
    int Prepare() override;
    virtual uint32_t GetCanonicSize();

    int32_t settype = 0;  // 1 OdCSet, 2 OdLSet, 3 OdHSet
};

class ODCORE_EXPORT OdMetaClassSet : public OdMetaSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 10.0

    OdMetaClassSet();
    OdMetaClassSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaClassSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMetaClassSet* AsMetaClassSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    OdMetaType* GetLinkDesc() override;
    // The element description's class, loaded through its handle, must be of the set's element
    // kind; then elementHandle takes the handle: 0. Otherwise elementHandle is cleared: -2084.
    virtual int LinkWithElement(OdMetaType* element) = 0;

    OdClassId LinkOdReg;
    OdMetaTypeHandle* elementHandle = nullptr;

protected:
    // The shared check: the loaded element when it passes accept, else null.
    int LinkElementOfKind(OdMetaType* element, bool (*accept)(OdMetaType*));
};

class ODCORE_EXPORT OdMetaPersClassSet : public OdMetaClassSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 15.0

    OdMetaPersClassSet();
    OdMetaPersClassSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaPersClassSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMetaType* Clone() override;
    OdMetaPersClassSet* AsMetaPersClassSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    uint32_t GetCanonicSize() override;
    int LinkWithElement(OdMetaType* element) override;
    // A u32 count, one reference per element, then room for (expected number - count)
    // references when the set expects more. Load appends the objects fetched (deleted ones
    // left out) and then drops the set's old content; a failure drops what it appended instead.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) override;
};

class ODCORE_EXPORT OdMetaNonPersClassSet : public OdMetaClassSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 16.0

    OdMetaNonPersClassSet();
    OdMetaNonPersClassSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaNonPersClassSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMetaType* Clone() override;
    OdMetaNonPersClassSet* AsMetaNonPersClassSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    int LinkWithElement(OdMetaType* element) override;
    // A u32 count, then each element in the stored form of the element class (a
    // non-persistent class; else -2003 with count 0 written). -2099 when the elements stored
    // are not count many. Load fills one temporary element per element: a set of values
    // appends a copy, a set of pointers keeps the element itself.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
};

class ODCORE_EXPORT OdMetaTypeSet : public OdMetaSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 17.0

    OdMetaTypeSet();
    OdMetaTypeSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaTypeSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // Set content and typeid.
    OdMetaType* Clone() override;
    OdMetaTypeSet* AsMetaTypeSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    // The element must be a basic type.
    virtual int LinkWithElement(OdMetaType* element);
    // A u32 count, then each value of typeId (the pointed-to value for a set of pointers).
    // -2099 when the values written are not count many.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;

    uint8_t typeId = 0;
    OdMetaTypeHandle* elementHandle = nullptr;
};

class ODCORE_EXPORT OdMetaOnDemandSet : public OdMetaSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 18.0

    OdMetaOnDemandSet();
    OdMetaOnDemandSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaOnDemandSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMetaType* Clone() override;
    OdMetaType* GetLinkDesc() override;
    OdMetaOnDemandSet* AsMetaOnDemandSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    uint32_t GetCanonicSize() override;
    // As a set of persistent objects, each element a lazy reference in the stored form of the
    // element description; the targets are neither loaded nor fetched.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    int CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) override;

    OdClassId LinkOdReg;
    OdMetaTypeHandle* elementHandle = nullptr;
};

class ODCORE_EXPORT OdMetaContainerSet : public OdMetaSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 19.0

    OdMetaContainerSet();
    OdMetaContainerSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaContainerSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdMetaType* Clone() override;
    OdMetaType* GetLinkDesc() override;
    OdMetaContainerSet* AsMetaContainerSet() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;
    // Sets of containers travel only through a type adapter, which this kernel does not
    // offer: -2999.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;

    OdClassId LinkOdReg;
    OdMetaTypeHandle* elementHandle = nullptr;
};

class ODCORE_EXPORT OdMetaBasicType : public OdMetaType {
public:
    static const OdClassIdentifier ClassIdentifier;  // 49.0

    OdMetaBasicType();
    OdMetaBasicType(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdMetaBasicType() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // typename and typeid.
    OdMetaType* Clone() override;
    OdMetaBasicType* AsMetaBasicType() override { return this; }
    void Accept(OdMetaTypeFunctor& functor) override;
    int Walk(void* address, OdObjectWalker* walker) override;
    int WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) override;

    // Common step; memSize the type manager's memory length of typeId unless preset;
    // stored size variable.
    int Prepare() override;
    // One value of typeId; -2025 when it cannot be read.
    int StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) override;
    int LoadFromBuffer(void* object, OdBuffer* buffer, int reserved, uint16_t refresh) override;
    uint8_t typeId = 0;
};
