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

// Flag word of an entry: the significance in the low bits and these flags.
inline constexpr uint16_t OdIDX_DESCENDING = 0x1000;
inline constexpr uint16_t OdIDX_COLLATE = 0x2000;
inline constexpr uint16_t OdIDX_UNIQUE = 0x4000;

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

    void SetSignificance(uint16_t value) { significance = value; }
    uint16_t GetSignificance() const { return significance; }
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
    // Appends a component (takes over the caller's count).
    int AppendComponent(OdIdxEntry* entry) { return components.Append(entry); }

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

    // ---- comparison with a new definition (src/schema/odsamedescindex.cpp) ----
    // 2019 for another kind or another index name; 2020 when the link names differ or either
    // has no entry; else the first entries' SameDescription. The service is not compared.
    virtual int SameDescription(OdIdxDesc* other);

    OdString linkname;  // the class
    OdClassId LinkOdReg;
    OdString indexname;
    OdIdxEntryCSetIndirect entries;
    OdString serviceName;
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

    OdIdxDesc* desc = nullptr;
    OdString indexname;
};
