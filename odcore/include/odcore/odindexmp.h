// Index member paths: for each index that covers the objects of a persistent class, the path
// from the class to the member its keys come from, with the key description an index service
// reads (kind, type id, key length, flags) and the logical index id under which the owner's
// bucket keeps the index. One kind per shape of key:
//
//   OdIndexTypeMP      a basic-type member, or a container of basic values
//   OdIndexRefMP       a lazy reference (or a persistent class by pointer), or a container of them
//   OdIndexClassMP     an embedded class (or a container of them); the key comes from a sub-path
//   OdIndexCompoundMP  several component paths; the key is their keys in order
//   OdIndexFulltextMP  a string member (or a container of strings) of a full-text service
//
// Paths are transient objects released with Forget(). A compound owns its components, a class
// path its sub-path, every path its member-name chain; members, entries, the owner's handle, key
// extractors and parameter sets are only referred to. Key building and full-text indexing
// belong to the index layer; opening the index tree goes through the storage manager's buckets
// (OdIndexBucketAccess below).
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddictset.h>
#include <odcore/odobject.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBucket;
class OdClassBuffer;
class OdIdxEntry;
class OdIndexCompoundMP;
class OdIndexClassMP;
class OdIndexDataStream;
class OdIndexFulltextMP;
class OdIndexKeyExtractor;
class OdIndexMemberMP;
class OdIndexRefMP;
class OdIndexTypeMP;
class OdKeyReg;
class OdMember;
class OdMemberPath;
class OdMetaClass;
class OdMetaTypeHandle;
class OdObjDesc;
class OdParameterList;
class OdParameterSet;

// Key flags of a path.
inline constexpr uint8_t OdIDXMP_VARIABLE = 0x01;    // variable-length key (set by the service)
inline constexpr uint8_t OdIDXMP_DUPLICATES = 0x04;  // duplicate keys allowed
inline constexpr uint8_t OdIDXMP_CONTAINER = 0x08;   // the key passes through a container
// Order flags: descending.
inline constexpr uint8_t OdIDXMP_DESCENDING = 0x01;
// Full-text flags.
inline constexpr uint32_t OdIDXMP_EXPLICIT = 0x1;           // maintained only on request
inline constexpr uint32_t OdIDXMP_HAS_TRANSACTIONS = 0x2;
inline constexpr uint32_t OdIDXMP_NESTED_TRANSACTIONS = 0x4;
inline constexpr uint32_t OdIDXMP_TRANSACTION_COMMIT = 0x8;
// Member flags of the member kinds.
inline constexpr uint16_t OdIDXMP_CONTAINER_MEMBER = 0x1;  // value: u32 count, then elements
inline constexpr uint16_t OdIDXMP_MEMBER_MISSING = 0x2;    // not in the stored class version
// Type codes of paths without a single value type, and of references.
inline constexpr char OdIDXMP_NO_TYPE = 100;
inline constexpr char OdIDXMP_REF_TYPE = 17;
// The logical index id of a path not yet given one.
inline constexpr int16_t OdIDXMP_NO_INDEX = -1;  // 0xFFFF

// What a path asks of the storage manager to reach the index of its owner class. Installed by
// the storage manager once buckets exist; until then GetBucket answers -2999.
struct OdIndexBucketAccess {
    // The bucket of the class (opened when it is not open yet): rc 0, or the manager's error
    // (-2003 for an invalid class id) and null.
    OdBucket* (*getBucket)(OdBase* db, const OdClassId& classId, int& rc);
    // Non-zero when the bucket reports that logical index open.
    int (*isIndexOpened)(OdBucket* bucket, int16_t logicalIndexId);
    // Opens (create 0) or creates (create 1) the index tree of the bucket under that logical
    // id; -2020 when it does not exist and create is 0.
    int (*openIndexTree)(OdBucket* bucket, const OdString& treeName, const OdString& serviceName,
                         OdIndexMP* path, int16_t logicalIndexId, int create);
    // The entry operations of the key maintenance: one entry per key part of keys, all with the
    // data; a delete without keys removes every entry that carries the data. Null: the bucket's
    // own InsertIndex / DeleteIndex.
    int (*insertIndex)(OdBucket* bucket, int16_t logicalIndexId, OdIndexDataStream& keys,
                       OdIndexDataStream& data);
    int (*deleteIndex)(OdBucket* bucket, int16_t logicalIndexId, OdIndexDataStream* keys,
                       OdIndexDataStream& data);
};
// Installs the access (null: none); the table must outlive its use.
ODCORE_EXPORT void OdSetIndexBucketAccess(const OdIndexBucketAccess* access);
// The installed access, or null.
ODCORE_EXPORT const OdIndexBucketAccess* OdGetIndexBucketAccess();

class ODCORE_EXPORT OdIndexMP : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;

    // class handle := cls's handle (null without cls); parent and part as given; no owner, no
    // entry, logical index id 0xFFFF, key flags 4, order flags 0, key length 0.
    OdIndexMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part);
    // Destroys the member-name chain; entry, extractor and parameters are not owned.
    ~OdIndexMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // A path of the same kind for the same class and parent, to be bound to a derived class:
    // owner, logical id, flags, key length and entry copied. Null when the class description is
    // gone or memory runs out.
    virtual OdIndexMP* Clone(OdIndexMP* parent) = 0;
    // Binds the path to the persistent class whose objects it reads: 0, or the member look-up's
    // error; -2998 for a class path whose member holds no class.
    virtual int BindToClass(OdMetaClass* cls, OdIndexMP* parent) = 0;
    // Key length from the limit (items of fixed types, bytes of the others), at most the
    // service's maximum (GetMaxKeyLength).
    virtual void SetKeyLength(uint8_t limit) = 0;
    // The type id of the key; 100 for a path without a single value type, 17 for references.
    virtual char GetTypeCode() = 0;
    // The member the key comes from; null for compounds.
    virtual OdMember* GetMember() = 0;
    // The member names from the class to the indexed member joined by "."; empty for compounds.
    virtual void GetPathName(OdString& name) = 0;
    // Makes sure the index exists in the owner's bucket and the path knows its id (OpenIndexTree,
    // then the parts of the kind): 0 or the first error.
    virtual int OpenIndex(OdBase* db) = 0;

    // ---- key building and index maintenance (src/storage/odindexmaint*.cpp) ----
    // A key registration holds, for each path in the class's order, the path's keys one after
    // the other (a container's u32 element count, as stored, before its keys; a full-text path
    // its 8-byte change hash). Each operation reads and writes registrations at their current
    // position and leaves them behind its own entry. check set: keys are built and consumed,
    // no entry changes (compound paths run their components so); UpdateEntries then answers
    // 12345 when a single key changed.
    //
    // The key of the index indexId (the path's own id, or -1: none wanted) from a record
    // (buffer) or a registration (oldKeys), written at key, which moves on, room dropping by
    // the key length: -2016 when it does not fit or the source is short; -2998 without source.
    // Reading a registration moves it past the path's entry whatever the id.
    virtual int GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                             OdClassBuffer* buffer, OdKeyReg* oldKeys);
    // Appends the path's entry from the record to newKeys; nothing reaches the index.
    virtual int RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys);
    // As RegisterKeys, and inserts one entry per key with the data (a new object).
    virtual int InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys, unsigned long dataLength,
                              void* data, unsigned short check);
    // Builds newKeys from the record and changes only the entries whose keys differ from
    // oldKeys; every change sets descriptor bit 0x2000.
    virtual int UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                              unsigned long dataLength, void* data, OdObjDesc* desc,
                              unsigned short check);
    // Deletes the entries oldKeys registers.
    virtual int DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength, void* data,
                              unsigned short check);
    // Bytes of one registered key: the key length, or the fixed length when smaller.
    uint32_t RegisteredKeyLength() const;
    // Whether the path's entry asks for code-set collation.
    bool UsesCodeset() const;

    // Explicit indexing of full-text paths; every other kind answers -2999.
    virtual int IndexBuffer(OdClassBuffer* buffer, OdIndexDataStream& data, OdObjDesc* desc,
                            OdParameterList* call);
    virtual int IndexObject(OdObject* object, OdIndexDataStream& data, OdParameterList* call);
    virtual int UnindexInBase(OdBase* db, OdIndexDataStream& data);
    virtual int UnindexObject(OdObject* object, OdIndexDataStream& data);

    virtual OdIndexMemberMP* AsMemberMP() { return nullptr; }
    virtual OdIndexCompoundMP* AsCompoundMP() { return nullptr; }
    virtual OdIndexTypeMP* AsTypeMP() { return nullptr; }
    virtual OdIndexRefMP* AsRefMP() { return nullptr; }
    virtual OdIndexClassMP* AsClassMP() { return nullptr; }
    virtual OdIndexFulltextMP* AsFulltextMP() { return nullptr; }

    // The handle of the class the path reads (null while unbound).
    OdMetaTypeHandle* GetClassHandle() const { return classHandle; }
    // The entry's index name; empty without entry.
    const OdString& GetIndexName() const;
    // The entry's service name; empty without entry. Virtual so that a set can be searched by
    // service in tests of the set alone.
    virtual OdString GetServiceName() const;
    OdIdxEntry* GetIdxEntry() const { return idxEntry; }
    void SetIdxEntry(OdIdxEntry* entry) { idxEntry = entry; }
    // The entry's service maximum; 254 without entry.
    unsigned short GetMaxKeyLength() const;
    // The array item count of the path's member (0 for compounds).
    unsigned long GetNumArrayItems();
    // parameters := params (not owned); 0.
    int SetParameters(OdParameterSet* params);
    // The bucket of the owner class (opened when needed); with open set and the index not
    // reported open there, OpenIndex runs. rc carries the error; null without bucket.
    OdBucket* GetBucket(OdBase* db, int& rc, unsigned short open);
    // The common part of every OpenIndex: a path with a parent takes the parent's logical id;
    // a top-level path opens the tree "<owner class number, 5 digits>_<index name>" in the
    // owner's bucket, creating it when the bucket answers -2020. 0; -2003 without owner
    // description; the bucket's error.
    int OpenIndexTree(OdBase* db);
    // "%05d_%s" of the class number and the index name.
    static OdString TreeName(uint16_t classNumber, const OdString& indexName);

    OdMetaTypeHandle* classHandle = nullptr;
    OdMetaTypeHandle* ownerHandle = nullptr;  // the class whose index definition made the path
    OdIndexMP* parent = nullptr;               // not owned
    OdIdxEntry* idxEntry = nullptr;            // not owned
    uint32_t partNumber = 0;
    int16_t logicalIndexId = OdIDXMP_NO_INDEX;
    uint8_t keyFlags = OdIDXMP_DUPLICATES;
    uint8_t orderFlags = 0;
    uint8_t keyLength = 0;
    uint32_t fulltextFlags = 0;
    OdIndexKeyExtractor* keyExtractor = nullptr;  // not owned
    OdParameterSet* parameters = nullptr;         // not owned
    OdMemberPath* memberPath = nullptr;           // owned

protected:
    // Owner, logical id, key flags, order flags, key length and entry into copy.
    void CopyInto(OdIndexMP* copy) const;
    // The description of the class handle as a class, or null.
    OdMetaClass* ClassDesc() const;
};

class ODCORE_EXPORT OdIndexCompoundMP : public OdIndexMP {
public:
    static const OdClassIdentifier ClassIdentifier;

    OdIndexCompoundMP(OdMetaClass* cls, OdIndexMP* parent);
    // Destroys the components.
    ~OdIndexCompoundMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // A copy with a clone of each component (the copy as their parent).
    OdIndexMP* Clone(OdIndexMP* parent) override;
    // Binds itself, then each component with itself as parent; the first failure.
    int BindToClass(OdMetaClass* cls, OdIndexMP* parent) override;
    // key length := limit.
    void SetKeyLength(uint8_t limit) override { keyLength = limit; }
    char GetTypeCode() override { return OdIDXMP_NO_TYPE; }
    OdMember* GetMember() override { return nullptr; }
    void GetPathName(OdString& name) override { name = OdString(""); }
    // OpenIndexTree, then each component's OpenIndex; the first failure.
    int OpenIndex(OdBase* db) override;
    OdIndexCompoundMP* AsCompoundMP() override { return this; }

    long GetNumComponents() { return static_cast<long>(components.GetNum()); }
    // The component at pos (read as set positions are); -2005 past the end.
    int GetComponent(OdIndexMP*& mp, long pos, OdSeekMode mode = OdSTART);
    // Appends mp; the compound owns it afterwards. -2002 for null.
    int AppendComponent(OdIndexMP* mp);

    // One entry per object: the components' keys concatenated in order.
    int GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                     OdClassBuffer* buffer, OdKeyReg* oldKeys) override;
    int RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) override;
    int InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys, unsigned long dataLength,
                      void* data, unsigned short check) override;
    int UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                      unsigned long dataLength, void* data, OdObjDesc* desc,
                      unsigned short check) override;
    int DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength, void* data,
                      unsigned short check) override;

    OdIndexMPCSetIndirect components;
};

class ODCORE_EXPORT OdIndexMemberMP : public OdIndexMP {
public:
    static const OdClassIdentifier ClassIdentifier;

    // member flags bit 0 when the member is exactly a container member (not a kind derived
    // from it).
    OdIndexMemberMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part, OdMember* member);
    ~OdIndexMemberMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // class handle := cls's handle, parent := parent, part number := the layout part of the
    // member in cls. A member cls does not hold: the look-up's error, or 0 (part kept) for a
    // member missing from the stored version.
    int BindToClass(OdMetaClass* cls, OdIndexMP* parent) override;
    // From the type manager of the class's dictionary and the path's type id: limit items of a
    // fixed type (0: all of the member's items) times the item's stored length, any limit of a
    // variable type; 0 or more than the service's maximum gives the maximum. The same non-zero
    // limit again, or an invalid type id, changes nothing.
    void SetKeyLength(uint8_t limit) override;
    OdMember* GetMember() override { return member; }
    void GetPathName(OdString& name) override;
    int OpenIndex(OdBase* db) override { return OpenIndexTree(db); }
    OdIndexMemberMP* AsMemberMP() override { return this; }

    // One key per value (per element of a container) from the member's stored form.
    int GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                     OdClassBuffer* buffer, OdKeyReg* oldKeys) override;
    int RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) override;
    int InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys, unsigned long dataLength,
                      void* data, unsigned short check) override;
    int UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                      unsigned long dataLength, void* data, OdObjDesc* desc,
                      unsigned short check) override;
    int DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength, void* data,
                      unsigned short check) override;

    OdMember* member = nullptr;  // not owned
    uint32_t fixedLength = 0;
    uint16_t memberFlags = 0;

protected:
    // The member's own type id: basic members their type, containers of basic values the
    // element type, references 17; 100 for anything else.
    char MemberTypeCode();
    // CopyInto plus the member flags.
    void CopyMemberInto(OdIndexMemberMP* copy) const;
    // The stored length of the member's whole value as type id: 0 unless the type is fixed.
    void ComputeFixedLength(OdMetaClass* cls, char typeId);
};

class ODCORE_EXPORT OdIndexTypeMP : public OdIndexMemberMP {
public:
    static const OdClassIdentifier ClassIdentifier;

    // fixed length := the stored length of the member's value when its type is fixed.
    OdIndexTypeMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part, OdMember* member);
    ~OdIndexTypeMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdIndexMP* Clone(OdIndexMP* parent) override;
    char GetTypeCode() override { return MemberTypeCode(); }
    OdIndexTypeMP* AsTypeMP() override { return this; }
};

class ODCORE_EXPORT OdIndexRefMP : public OdIndexMemberMP {
public:
    static const OdClassIdentifier ClassIdentifier;

    // fixed length := the stored length of the member's value as references.
    OdIndexRefMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part, OdMember* member);
    ~OdIndexRefMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdIndexMP* Clone(OdIndexMP* parent) override;
    char GetTypeCode() override { return OdIDXMP_REF_TYPE; }
    OdIndexRefMP* AsRefMP() override { return this; }
};

class ODCORE_EXPORT OdIndexClassMP : public OdIndexMemberMP {
public:
    static const OdClassIdentifier ClassIdentifier;

    OdIndexClassMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part, OdMember* member);
    // Forgets the sub-path.
    ~OdIndexClassMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // A copy with a clone of the sub-path (the copy as its parent).
    OdIndexMP* Clone(OdIndexMP* parent) override;
    // As the member kinds (a missing member is always an error), then the sub-path in the class
    // the member holds: a persistent or non-persistent class member's class, or the element
    // class of a by-value set of classes; -2998 for any other member.
    int BindToClass(OdMetaClass* cls, OdIndexMP* parent) override;
    // key length := limit when there is a sub-path.
    void SetKeyLength(uint8_t limit) override;
    // The sub-path's type, or 100 without one.
    char GetTypeCode() override;
    // The member's name, then "." and the sub-path's name.
    void GetPathName(OdString& name) override;
    // OpenIndexTree, then (when it succeeded) the sub-path's OpenIndex; answers its own result.
    int OpenIndex(OdBase* db) override;
    OdIndexClassMP* AsClassMP() override { return this; }
    // The sub-path's keys inside the embedded value (or each element of a container).
    int GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                     OdClassBuffer* buffer, OdKeyReg* oldKeys) override;
    int RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) override;
    int InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys, unsigned long dataLength,
                      void* data, unsigned short check) override;
    int UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                      unsigned long dataLength, void* data, OdObjDesc* desc,
                      unsigned short check) override;
    int DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength, void* data,
                      unsigned short check) override;
    // Takes over path as sub-path (the previous one is forgotten).
    void SetSubPath(OdIndexMP* path);

    OdIndexMP* subPath = nullptr;  // owned
};

class ODCORE_EXPORT OdIndexFulltextMP : public OdIndexMemberMP {
public:
    static const OdClassIdentifier ClassIdentifier;

    OdIndexFulltextMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part, OdMember* member);
    ~OdIndexFulltextMP() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // Also the full-text flags, extractor, parameters and an own copy of the member-name chain.
    OdIndexMP* Clone(OdIndexMP* parent) override;
    // 100 for an explicit index, else the member's type.
    char GetTypeCode() override;
    OdIndexFulltextMP* AsFulltextMP() override { return this; }

    // Implicit full text (src/storage/odindexmaintfulltext.cpp). The texts of the string member
    // (each element of a container) go to the service as one key stream with one part per text
    // (the stored string without its 4 leading and 2 trailing bytes; none for a stored length
    // of 3 or less); the registration keeps their 8-byte change hash, so a store sends them
    // again only when the hash changed. Every operation moves the registration past the 8
    // bytes. Explicit paths, and paths whose service keeps no transactions while a batch or
    // shadow level is open, do nothing: they register a zero hash.
    int GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                     OdClassBuffer* buffer, OdKeyReg* oldKeys) override;
    int RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) override;
    int InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys, unsigned long dataLength,
                      void* data, unsigned short check) override;
    int UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                      unsigned long dataLength, void* data, OdObjDesc* desc,
                      unsigned short check) override;
    int DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength, void* data,
                      unsigned short check) override;
    // Explicit full text through the path's key extractor: -2099 when it has none or it cannot
    // fill from the source.
    int IndexBuffer(OdClassBuffer* buffer, OdIndexDataStream& data, OdObjDesc* desc,
                    OdParameterList* call) override;
    int IndexObject(OdObject* object, OdIndexDataStream& data, OdParameterList* call) override;
    int UnindexInBase(OdBase* db, OdIndexDataStream& data) override;
    int UnindexObject(OdObject* object, OdIndexDataStream& data) override;

    // The change hash of the texts: words A and B (host order), both 0 before the first text;
    // per stored string of length L: A += L, B := 9 x B + each of its first L - 2 bytes,
    // A ^= B.
    static void FoldHash(uint32_t hash[2], const unsigned char* stored, uint32_t storedLength);
};

// The path of kind for member at position part of owner, under parent; null when memory runs
// out. What members hand out when an index definition asks them for a path.
ODCORE_EXPORT OdIndexMP* OdMakeIndexMP(int kind, OdMetaClass* owner, OdIndexMP* parent,
                                       unsigned long part, OdMember* member);
