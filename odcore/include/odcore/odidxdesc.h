// Index descriptions of persistent classes: OdIndexDesc (one index of a class: its name and its
// definition), OdIdxDesc (the definition: class, index name, entries, service) and the entry
// kinds (member, class with sub-entry, compound, full-text). Here they are descriptions with
// their copies and kind casts; what the index service does with them belongs to it.
//
// Ownership: an OdIdxDesc owns its entries (forgets them once when destroyed), a class entry
// its sub-entry, a compound entry its components, a full-text entry its parameter set. An
// OdIndexDesc holds one link count on its OdIdxDesc, which several index descriptions may share.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddictset.h>
#include <odcore/odindexmp.h>
#include <odcore/odobject.h>
#include <odcore/odwalker.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdIdxDesc;
class OdIdxMemberEntry;
class OdIdxClassEntry;
class OdIdxCompoundEntry;
class OdIdxFulltextEntry;
class OdParameterSet;

class OdMetaTypeHandle;

class OdIndexMP;
class OdMember;
class OdMemberParam;
class OdMetaClass;
class OdMetaPersClass;
class OdClassDict;
class OdConfig;

// Flag word of an entry (significance):
//   bits 0-12  significance: significant characters of a string key, bytes of other types;
//              0 = not given, computed when the definition is prepared
//   bit 13     descending
//   bit 14     code-set collation (string keys two bytes per character)
//   bit 15     unique
inline constexpr uint16_t OdIDX_SIGNIFICANCE = 0x1FFF;
inline constexpr uint16_t OdIDX_DESCENDING = 0x2000;
inline constexpr uint16_t OdIDX_COLLATE = 0x4000;
inline constexpr uint16_t OdIDX_UNIQUE = 0x8000;

// Results of preparing index definitions.
inline constexpr int OdERR_IDX_KEY_TOO_LONG = -2062;     // key longer than the service's maximum
inline constexpr int OdERR_IDX_NO_DEFINITION = -2086;    // an index description without definition
inline constexpr int OdERR_IDX_CLASS_PATH = -2089;       // a member entry on a class-typed member
inline constexpr int OdERR_IDX_MEMBER_NOT_FOUND = -2105;
inline constexpr int OdERR_IDX_SPEC_INVALID = -5103;     // e.g. a compound through a container
// The service an index without a service name is kept by.
inline constexpr const char* OdIDX_DEFAULT_SERVICE = "ZIV-Index-Service";

class ODCORE_EXPORT OdIdxEntry : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;  // 30.0

    OdIdxEntry();
    OdIdxEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdIdxEntry() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // Copies the flag word, index name and service name into target and returns it; null
    // target: null.
    virtual OdIdxEntry* Copy(OdIdxEntry* target);
    // A new entry of the same kind with the kind's content; null when memory runs out.
    virtual OdIdxEntry* Clone() = 0;
    virtual OdIdxMemberEntry* AsIdxMemberEntry() { return nullptr; }
    virtual OdIdxClassEntry* AsIdxClassEntry() { return nullptr; }
    virtual OdIdxCompoundEntry* AsIdxCompoundEntry() { return nullptr; }
    virtual OdIdxFulltextEntry* AsIdxFulltextEntry() { return nullptr; }
    // Calls the functor's handler of this kind.
    virtual void Accept(OdIdxEntryFunctor& functor);

    // ---- preparation into member paths (src/schema/odidxprepare.cpp) ----
    // Builds the member path of this entry for the persistent class cls, reading members of
    // cur (cls or the base the definition names), under parent (a class or compound path; null
    // for the index's root path). A root path is registered at cls (RegisterIndexMP), a path
    // with a parent linked into it; on failure the path is destroyed. Significances, null_len
    // and key lengths are computed on the way. 0; -2105 member not found; -2062 key too long;
    // -2089 a member entry on a class-typed member; -2998/-2999 no path could be made; -5103 a
    // compound through a container; errors of the index service look-up. An entry of no kind
    // answers -2999.
    virtual int MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent);
    // Adds this entry's key length to total, fixing a significance of 0: member 10, full text
    // 8, class entries their sub-entry's, compounds the sum of their components (-2062 above
    // GetMaxKeyLength). 0 or the first error; an entry of no kind answers -2999.
    virtual int AddKeyLength(short& total);

    // Bits 0-12 of the flag word; setting keeps the flags (bits 13-15).
    void SetSignificance(uint16_t value) {
        significance = static_cast<uint16_t>((significance & ~OdIDX_SIGNIFICANCE) |
                                             (value & OdIDX_SIGNIFICANCE));
    }
    uint16_t GetSignificance() const { return significance & OdIDX_SIGNIFICANCE; }
    int IsUnique() const { return (significance & OdIDX_UNIQUE) ? 1 : 0; }
    void SetUnique() { significance |= OdIDX_UNIQUE; }
    void ClearUnique() { significance &= static_cast<uint16_t>(~OdIDX_UNIQUE); }
    int IsDescending() const { return (significance & OdIDX_DESCENDING) ? 1 : 0; }
    void SetDescending() { significance |= OdIDX_DESCENDING; }
    void ClearDescending() { significance &= static_cast<uint16_t>(~OdIDX_DESCENDING); }
    int UseCodeset() const { return (significance & OdIDX_COLLATE) ? 1 : 0; }
    void SetUseCodeset() { significance |= OdIDX_COLLATE; }
    void ClearUseCodeset() { significance &= static_cast<uint16_t>(~OdIDX_COLLATE); }
    // The largest key the entry's index service accepts: for an entry of a database, what the
    // installed service query (OdSetIdxServiceKeyLimit) answers for the service name; 254 when
    // any of that is missing or fails.
    unsigned short GetMaxKeyLength() const;

    // ---- comparison with a new entry (src/schema/odsamedescindex.cpp) ----
    // 2021 when the kinds agree, the significances agree or either is 0, and the unique,
    // collation and descending flags agree, and the kind's content agrees (member name; class
    // entries also their sub-entries; compound entries their components by position; full-text
    // entries their parameters by position); else 2020.
    virtual int SameDescription(OdIdxEntry* other);

    uint16_t significance = 0;
    // Filled from the definition when it is prepared; not stored.
    OdString indexName;
    OdString serviceName;
};

// Asks the index service of that name in the database for its largest key: 0 with maxKeyLength,
// or an error. Installed by the index-service layer.
using OdIdxServiceKeyLimitFn = int (*)(OdBase* db, const OdString& serviceName,
                                       unsigned short& maxKeyLength);
ODCORE_EXPORT void OdSetIdxServiceKeyLimit(OdIdxServiceKeyLimitFn query);

class ODCORE_EXPORT OdIdxMemberEntry : public OdIdxEntry {
public:
    static const OdClassIdentifier ClassIdentifier;  // 31.0

    OdIdxMemberEntry();
    OdIdxMemberEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdIdxMemberEntry() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdIdxEntry* Clone() override;
    OdIdxMemberEntry* AsIdxMemberEntry() override { return this; }
    void Accept(OdIdxEntryFunctor& functor) override;
    int MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) override;
    int AddKeyLength(short& total) override;

    // Stored length of an empty value of a variable-length member type; set at preparation.
    int16_t null_len = 0;
    OdString membername;
};

class ODCORE_EXPORT OdIdxClassEntry : public OdIdxEntry {
public:
    static const OdClassIdentifier ClassIdentifier;  // 40.0

    OdIdxClassEntry();
    OdIdxClassEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Forgets the sub-entry.
    ~OdIdxClassEntry() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdIdxEntry* Clone() override;
    OdIdxClassEntry* AsIdxClassEntry() override { return this; }
    void Accept(OdIdxEntryFunctor& functor) override;
    int MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) override;
    int AddKeyLength(short& total) override;
    // Takes over the caller's count of entry; the previous sub-entry is forgotten.
    void SetSubEntry(OdIdxEntry* entry);

    OdString membername;
    OdIdxEntry* pSubEntry = nullptr;
};

class ODCORE_EXPORT OdIdxCompoundEntry : public OdIdxEntry {
public:
    static const OdClassIdentifier ClassIdentifier;  // 41.0

    OdIdxCompoundEntry();
    OdIdxCompoundEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Forgets the components.
    ~OdIdxCompoundEntry() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdIdxEntry* Clone() override;
    OdIdxCompoundEntry* AsIdxCompoundEntry() override { return this; }
    void Accept(OdIdxEntryFunctor& functor) override;
    int MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) override;
    int AddKeyLength(short& total) override;
    // Appends a component (takes over the caller's count).
    int AppendComponent(OdIdxEntry* entry) { return components.Append(entry); }
    int Append(OdIdxEntry* entry) { return components.Append(entry); }
    // The component at pos, read as set positions are; -2005 past the end.
    int Get(OdIdxEntry*& entry, long pos, OdSeekMode mode = OdSTART) {
        return components.Get(entry, pos, mode);
    }
    long GetNumEntry() { return static_cast<long>(components.GetNum()); }

    OdString name;  // the compound's own name
    OdIdxEntryCSetIndirect components;
};

class ODCORE_EXPORT OdIdxFulltextEntry : public OdIdxEntry {
public:
    static const OdClassIdentifier ClassIdentifier;  // 32.0

    OdIdxFulltextEntry();
    OdIdxFulltextEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Forgets the parameter set.
    ~OdIdxFulltextEntry() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // membername and a copy of every parameter.
    OdIdxEntry* Clone() override;
    OdIdxFulltextEntry* AsIdxFulltextEntry() override { return this; }
    void Accept(OdIdxEntryFunctor& functor) override;
    int MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) override;
    int AddKeyLength(short& total) override;
    // Appends (name, value) to the parameters (made on first use); allowDuplicates 0 refuses a
    // name already present (the pair is dropped). The set's result.
    int AppendParameter(const OdString& name, const OdString& value,
                        unsigned short allowDuplicates);
    // The value of a parameter, or null.
    const OdString* FindParameter(const OdString& name) const;

    OdString membername;
    OdParameterSet* parameters = nullptr;
};

class ODCORE_EXPORT OdIdxDesc : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;  // 33.1 (with serviceName)
    static const OdClassIdentifier VersionZero;      // 33.0

    OdIdxDesc();
    OdIdxDesc(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Forgets the entries.
    ~OdIdxDesc() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // linkname, indexname, serviceName and a clone of the first entry; LinkOdReg not copied.
    // Null when memory runs out.
    virtual OdIdxDesc* Clone();
    // Appends an entry (takes over the caller's count).
    int AppendIdxEntry(OdIdxEntry* entry) { return entries.Append(entry); }
    int GetIdxEntry(OdIdxEntry*& entry, long pos, OdSeekMode mode = OdSTART) {
        return entries.Get(entry, pos, mode);
    }
    // The root entry (absolute position 0); -2005 when there is none.
    int GetIdxEntry(OdIdxEntry*& entry) { return entries.Get(entry, 0, OdSTART); }
    // Prepares the index for the persistent class cls: finds the class named by linkname
    // among cls and its bases (-2003 when none), gives an empty service name the built-in
    // service, honours "disable" in the configuration (0, no path), asks the dictionary's
    // administration for the service, and builds the member path of the root entry. 0 or the
    // first error. With the configuration key "index" of section "debug" above 0 each
    // preparation is traced on the console.
    virtual int Prepare(OdMetaPersClass* cls);

    // ---- comparison with a new definition (src/schema/odsamedescindex.cpp) ----
    // 2019 for another kind or another index name; 2020 when the link names differ or either
    // has no entry; else the first entries' SameDescription. The service is not compared.
    virtual int SameDescription(OdIdxDesc* other);

    OdString linkname;  // the class
    OdClassId LinkOdReg;
    OdString indexname;
    OdIdxEntryCSetIndirect entries;
    OdString serviceName;
    uint32_t transientWord = 0;  // not stored
};

class ODCORE_EXPORT OdIndexDesc : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;  // 34.0

    OdIndexDesc();
    OdIndexDesc(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Forgets its count on the definition.
    ~OdIndexDesc() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // A clone of the definition (when there is one) and indexname; null when memory runs out.
    virtual OdIndexDesc* Clone();
    // Holds definition (one count taken); the previous one is forgotten.
    void SetDesc(OdIdxDesc* definition);
    OdIdxDesc* GetDesc() const { return desc; }

    // ---- comparison with a new index description (src/schema/odsamedescindex.cpp) ----
    // 2019 for another kind or another index name; else the definitions' SameDescription (2021
    // when neither has a definition, 2020 when only one has).
    int SameDescription(OdIndexDesc* other);

    // -2086 without definition; else the definition's Prepare for cls, and state 2 when it
    // answered 0.
    int Prepare(OdMetaPersClass* cls);

    OdIdxDesc* desc = nullptr;
    OdString indexname;
    uint32_t state = 0;  // transient: 2 after a successful Prepare
};

// ---- class hierarchy look-ups of index definitions (src/schema/odidxprepare.cpp) ----

// cls when its type name is name, else depth first through the base-class records in order;
// null for a null class or when none matches.
ODCORE_EXPORT OdMetaClass* FindClassInHierarchy(OdMetaClass* cls, const OdString& name);
// Scans the members of start, then of its first base only, and so on, for one named name;
// then finds its entry in the member layout of layoutClass (else in that of start, prepared
// first when needed). 0 with member and param; -2105 otherwise (member may then be set).
ODCORE_EXPORT int FindMemberInHierarchy(OdMetaClass* layoutClass, OdMetaClass* start,
                                        const OdString& name, OdMember*& member,
                                        OdMemberParam*& param);
// Appends path to the index member paths of cls (which owns it afterwards); 0 for a null class.
ODCORE_EXPORT int RegisterIndexMP(OdMetaPersClass* cls, OdIndexMP* path);
// Prepares every index description of cls in order. A description whose member or class is
// not found (-2105, -2003) gets no path and the next one goes on; any other failure clears
// the class's index member paths and is the result. 0 otherwise.
ODCORE_EXPORT int OdPrepareClassIndexes(OdMetaPersClass* cls);
// The "index" trace level of section "debug" is read once per process; this makes the next
// preparation read it again.
ODCORE_EXPORT void OdResetIndexTraceLevel();
