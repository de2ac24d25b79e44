// The master dictionary: a dictionary database that holds no application classes of its own but
// combines several stored dictionaries, its sub-schemas, into one schema. The sub-schemas are the
// entries of the master's directory of databases (empty server, logical name, short id = the
// dictionary id, the version record the master last saw); the class mapping gives every class
// version of every sub-schema one unique class id and is stored as root-level record 5 of the
// master's data file. Every class look-up is answered by the sub-schema that holds the class.
//
// Sources: src/schema/odclassmapping.cpp (the mapping and record 5), odmasterdict.cpp (open,
// create, close, sub-schemas, attach, remove, update, version check), odmasterdictupdate.cpp
// (rebuilding the mapping, cross-schema bases, the master's revision), odmasterdictlookup.cpp
// (look-ups by number, id, identifier, name, alias and position, unique ids, foreign derived
// classes).
//
// Record 5, the stored class mapping (numbers least significant byte first; H = the data file's
// record-header length, OdAdmin::RecordHeaderReserve):
//   offset  size  field
//        0     H  record header of the block file (placeholder bytes, skipped when reading)
//        H     4  format version, 1
//      H+4     2  next unique class number
//      H+6     4  number of entries N
//     H+10     -  N entries in table order:
//                   2   length L1 of the schema class id (4)
//                   L1  schema class id: class number (2), version (2)
//                   4   dictionary id (2) and 2 filler bytes (written 0, not read)
//                   2   length L2 of the unique class id (4)
//                   L2  unique class id: class number (2), version (2)
//                   2   length L3 of the stored type name (at most the stored form of 1023
//                       characters)
//                   L3  type name in the type manager's stored string form (its own 2-byte
//                       length word + 2 = L3)
//                   4   number D of derived unique ids
//                   D x (2 + 4)  length (4), class number (2), version (2)
// A reader stays inside the record: a format version other than 1, a length other than those
// above, a count or length that runs past the end of the record, or a repeated entry is
// OdERR_MAPPING_CORRUPT and leaves the mapping empty. An empty record (no bytes after the
// header) is an empty mapping whose next unique class number is 10000.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odobject.h>  // OdERR_KEY_NOT_FOUND
#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class MemFile;
class OdTypeMgr;
class OdOutStreamStub;
class OdConfig;

// Results of the master dictionary and its class mapping.
inline constexpr int OdERR_MASTER_REFUSES = -2800;          // "Invalid method invocation at class OdMasterDict"
inline constexpr int OdERR_UNIQUE_IDS_EXHAUSTED = -2802;    // next unique class number above 65300
inline constexpr int OdERR_MAPPING_CORRUPT = -2804;         // "Mapping table corrupt"
inline constexpr int OdERR_NO_EXCLUSIVE_ACCESS = -2805;     // "No exclusive access"
inline constexpr int OdERR_UNKNOWN_UNIQUE_ID = -2806;       // "Unknown unique class id"
inline constexpr int OdERR_NEED_SUBSCHEMA = -2808;          // "Need at least one sub schema"
inline constexpr int OdERR_SUBSCHEMA_NOT_ATTACHED = -2809;  // name not in the master's directory
inline constexpr int OdERR_LOCAL_ID_TAKEN = -2812;          // "Unable to preserve the local class id"
inline constexpr int OdERR_SUBSCHEMA_MODIFIED = -2814;      // "Sub schema was modified. Update ..."
inline constexpr int OdERR_LOCAL_ONLY = -2995;              // not allowed in client/server mode

// Flag bits of a mapping entry and of AddEntry.
inline constexpr uint16_t OdMAPPING_SEEN = 0x0001;           // seen by the running rebuild
inline constexpr uint16_t OdMAPPING_KEEP_LOCAL_ID = 0x0002;  // unique id := schema class id

// The first unique class number a fresh mapping gives, the stored format, the longest type name.
inline constexpr uint16_t OdFIRST_UNIQUE_CLASS = 10000;
inline constexpr uint32_t OdMAPPING_FORMAT_VERSION = 1;
inline constexpr uint16_t OdMAPPING_MAX_TYPENAME = 1023;
// The root-level record that holds the mapping.
inline constexpr unsigned short OdCLASS_MAPPING_RECORD = 5;

// One class version of one sub-schema: its schema class id, the sub-schema's dictionary id (0
// for system classes), its unique class id, its type name and the unique ids of classes of
// other sub-schemas derived from it; in memory also the rebuild flag and the opened sub-schema.
class ODCORE_EXPORT OdClassMappingEntry {
public:
    OdClassMappingEntry(const OdClassId& schemaClassId, uint16_t dictId,
                        const OdClassId& uniqueClassId);

    // Appends a copy at the end of the derived ids.
    void AddDerivedId(const OdClassId& id) { derivedIds.push_back(id); }
    // 0 with the id at that position; -2005 past the end.
    int GetDerivedId(long position, OdClassId& id) const;
    // Removes the id at that position: 0, or -2005 past the end.
    int RemoveDerivedId(long position);
    void ClearDerivedIds() { derivedIds.clear(); }
    uint32_t GetNumDerivedIds() const { return static_cast<uint32_t>(derivedIds.size()); }
    // 0; -2002 for a name over 1023 characters, which is refused: typeName keeps what it held
    // (a new entry: the empty name).
    int SetTypeName(const OdString& name);

    // The index keys, taken from the entry.
    uint64_t LocalIdKey() const;        // schema class number, schema version, dictionary id
    uint32_t LocalIdNoVersKey() const;  // dictionary id * 65536 + schema class number
    uint32_t UniqueIdKey() const;       // version * 65536 + unique class number
    uint32_t UniqueIdNoVersKey() const { return uniqueClassId.GetClass(); }

    OdClassId schemaClassId;
    uint16_t dictId = 0;
    OdClassId uniqueClassId;
    OdString typeName;
    std::vector<OdClassId> derivedIds;
    uint16_t flags = 0;
    // The opened sub-schema of the entry, filled by the look-ups; null when made or loaded and
    // whenever the master's sub-schemas change.
    OdClassDict* subSchema = nullptr;
};

// The master's table of all class versions of all sub-schemas in the order they were added (the
// stored order), with five hash indexes over the same entries: by (schema class id, dictionary
// id), by (dictionary id, schema class number), by unique class id, by unique class number and by
// type name. The last three keep the entry added first under a key; when it is removed, the next
// remaining entry of that key takes its place. Not locked: the master changes it only while open
// exclusively and reads it under its own guard.
class ODCORE_EXPORT OdClassMapping {
public:
    OdClassMapping();
    virtual ~OdClassMapping();
    OdClassMapping(const OdClassMapping&) = delete;
    OdClassMapping& operator=(const OdClassMapping&) = delete;

    // 0 with the entry at that position of the ordered table; -2005 past the end.
    int GetEntry(long position, OdClassMappingEntry*& entry) const;
    uint32_t GetNumEntries() const { return static_cast<uint32_t>(table.size()); }
    // Each: 0 with the entry, or -2026 (entry untouched).
    int FindByLocalIdNoVers(uint16_t schemaClassNumber, uint16_t dictId,
                            OdClassMappingEntry*& entry) const;
    int FindByLocalId(const OdClassId& schemaClassId, uint16_t dictId,
                      OdClassMappingEntry*& entry) const;
    // Only the class number of uniqueId is used.
    int FindByUniqueIdNoVers(const OdClassId& uniqueId, OdClassMappingEntry*& entry) const;
    int FindByUniqueId(const OdClassId& uniqueId, OdClassMappingEntry*& entry) const;
    int FindByName(const OdString& typeName, OdClassMappingEntry*& entry) const;

    // Makes and indexes a new entry. The unique id: with OdMAPPING_KEEP_LOCAL_ID the schema
    // class id; else the unique number of the sub-schema's entry of the same class number (any
    // version), or the next unique class number (not advanced here: see NoteUniqueId); the
    // unique version is the schema version. 0 with the entry; -2052 when (schema class id,
    // dictionary id) has an entry; -2802 when a new number is needed and the next one is above
    // 65300; -2812 when the chosen unique id is taken; -2002 for a type name over 1023
    // characters. Nothing is added on an error.
    int AddEntry(const OdClassId& schemaClassId, uint16_t dictId, const OdString& typeName,
                 uint16_t flags, OdClassMappingEntry*& entry);
    // Raises the next unique class number past that of a used unique id (never above 65301).
    void NoteUniqueId(const OdClassId& uniqueId);
    // Takes the entry out of the table and every index and destroys it: 0, or -2026 when the
    // entry is not in this mapping.
    int RemoveEntry(OdClassMappingEntry* entry);
    // Removes every entry without the seen flag (one pass); the number removed.
    uint32_t RemoveUnseen();
    // Destroys every entry; the next unique class number and the format stay.
    void Clear();
    // Forgets every entry's opened sub-schema.
    void ForgetSubSchemas();

    uint16_t GetNextUniqueClassNumber() const { return nextUniqueClassNumber; }
    uint32_t GetVersion() const { return version; }

    // ---- record 5 (layout at the head of this header) ----
    // Reads the master's record through its administration object. 0 (also for no record or an
    // empty one); -2008 without administration object or type manager; the read's error;
    // -2804 for a record that is not a valid mapping. On any error the mapping is empty. The
    // mapping must be empty before (engine assertion).
    int Load(OdBase* master);
    // Writes the mapping as record 5: -2008 without administration object or type manager;
    // -2805 unless the master is open exclusively; else the write's result (a failed write
    // leaves the stored record as it was).
    int Store(OdBase* master);
    // The record codec on a memory file with headerLength placeholder bytes; types does the
    // byte forms. Write: 0, or -2002 when a value cannot be encoded. Read: 0, or -2804 (the
    // mapping empty then, next number 10000); the mapping must be empty before.
    int WriteRecord(MemFile& record, uint16_t headerLength, const OdTypeMgr& types) const;
    int ReadRecord(const MemFile& record, uint16_t headerLength, const OdTypeMgr& types);

    // Lines per entry in table order ("\ttypeName=      " ...), then one empty line.
    void Print(OdOutStreamStub& out) const;

private:
    // Enters the entry into the five indexes (the last three keep the first entry of a key).
    void Index(OdClassMappingEntry* entry);
    // Takes the entry out of the indexes; an index that kept it takes the next remaining entry
    // of the same key.
    void Unindex(OdClassMappingEntry* entry);
    void RebuildIndexes();
    static std::string NameKey(const OdString& name);
    int ReadEntry(class OdMappingReader& in, OdClassMappingEntry*& entry);

    std::vector<std::unique_ptr<OdClassMappingEntry>> table;
    std::unordered_map<uint32_t, OdClassMappingEntry*> byLocalIdNoVers;
    std::unordered_map<uint64_t, OdClassMappingEntry*> byLocalId;
    std::unordered_map<uint32_t, OdClassMappingEntry*> byUniqueIdNoVers;
    std::unordered_map<uint32_t, OdClassMappingEntry*> byUniqueId;
    std::unordered_map<std::string, OdClassMappingEntry*> byName;
    uint16_t nextUniqueClassNumber = OdFIRST_UNIQUE_CLASS;
    uint32_t version = OdMAPPING_FORMAT_VERSION;
};

// The master dictionary. Sub-schemas are opened through the administration object
// (OdAdmin::OpenSubSchema, which shares them through the kernel root) as child databases of the
// master and stay open until Close or RemoveDictionary. Attaching, removing and updating need the
// master open exclusively and local, and rebuild the whole mapping. Every public operation runs
// under the master's reader/writer lock: writer for Open, Create, Close, AddDictionary,
// RemoveDictionary, Update and AddDesc, reader for the sub-schema getters and GetUnique; the
// caches of opened sub-schemas have a lock of their own.
class ODCORE_EXPORT OdMasterDict : public OdClassDict {
public:
    OdMasterDict();
    explicit OdMasterDict(int& error);
    // Closes the master (its sub-schemas first).
    ~OdMasterDict() override;

    int IsMasterDict() const override { return 1; }
    virtual OdMasterDict* cast2OdMasterDict() { return this; }
    OdClassMapping& GetMapping() { return *mapping; }

    // ---- database operations ----
    // Opens as a class dictionary, loads the directory and the mapping, then, unless
    // "deferredSubSchemaOpen" ([masterschemata/<logical name>], else the top level; default
    // false) is true, opens every sub-schema (the first error stops). A failure closes the
    // master; -2807 with a recorded last database error gives that error instead.
    int Open(const OdString& name, unsigned short mode, OdClassDict* unused,
             unsigned short useFactory) override;
    // Local only (-2995). Creates the master's data file (open exclusively), then with the
    // parameter "Import" attaches that dictionary keeping its class ids and takes its version
    // words and version record; stores the mapping. Any error closes the master again.
    int Create(const OdString& name, unsigned short unused, unsigned short useFactory,
               OdParameterList* parameters) override;
    // CloseAllChildren, then the dictionary's close: the first error.
    int Close() override;
    // -2808 without a sub-schema; else the class dictionary's CreateDatabase.
    int CreateDatabase(const OdString& name, const OdString& dictName,
                       const OdString& dictServer, OdCreateLocation location,
                       OdParameterList* parameters) override;
    using OdClassDict::CreateDatabase;
    // 0 unless base and use are both given; then the first sub-schema (-2808 without) opens the
    // application classes with the table.
    int OpenApplicationClasses(OdBase* base, const OdFactoryTab* table,
                               unsigned short use) override;
    // -2800 without configuration; else the description goes to the sub-schema the mapping
    // names for its type name (the first sub-schema for a new name); when that sub-schema
    // reports it added, a mapping entry (flag 2) is made for it and the mapping stored.
    int AddDesc(OdMetaType* desc, unsigned short& changes, int noStore, OdConfig* cfg) override;
    // Every sub-schema in turn brings base up to its classes (the first error ends it).
    int UpdateBaseClasses(OdBase* base, const OdFactoryTab* table) override;
    // Clears and links every sub-schema by offset; a failing link moves its link errors into
    // the master's manager and ends the walk with its code.
    int Link() override;

    // ---- sub-schemas ----
    // Attaches the dictionary of that logical name (see Attach, mode 0).
    virtual int AddDictionary(const OdString& name);
    // Detaches it: -2805 unless open exclusively, -2995 unless local (both: -2995); -2026 when
    // not attached. The sub-schema leaves the master's children (detached and given back), its
    // directory entry goes and the mapping is rebuilt; a failure restores the entry and
    // reloads the mapping.
    virtual int RemoveDictionary(const OdString& name);
    // Local only (-2995). Opens the master exclusively (Open with mode 4; bit 0x0001 of the
    // running mode lets changed sub-schemas pass) and rebuilds the mapping. The master stays
    // open. The second argument is not used.
    virtual int Update(const OdString& name, unsigned short unused);
    using OdClassDict::Update;
    // Number of attached sub-schemas.
    virtual int GetNumDictionaries();
    // The opened sub-schema at that position of the directory: 0; -2005 past the last; -2807
    // when it cannot be opened (the cause is the last database error).
    virtual int GetDictionaryByOffset(short offset, OdClassDict*& dict);
    // By dictionary id (0: the first sub-schema): 0; -2807 (dict null) when none can be opened.
    virtual int GetDictionaryById(short dictId, OdClassDict*& dict);
    // By logical name: 0; -2809 when not attached; -2807 when it cannot be opened.
    virtual int GetDictionaryByName(const OdString& name, OdClassDict*& dict);
    // Closes every opened sub-schema (detached from the master and given back): the first
    // error; the caches are emptied.
    virtual int CloseAllChildren();
    // The version record the directory holds for the sub-schema against its current one:
    // 0 when equal; -2809 when the sub-schema is not attached; -2814 when they differ, unless
    // bit 0x0001 of the running mode is set (attaching or updating) and the recorded creation
    // time is zero, or both creation times agree and the recorded revision is not above the
    // current one.
    virtual int CheckVersions(OdClassDict*& subSchema);
    // Opens a sub-schema through the administration object as a child of the master: its link
    // count (positive), or a negative error (base null, recorded as the last database error).
    // Traces "OdMasterDict::GetBaseFromAdmin( '<server>', '<name>' ) err=<n>" when [debug]
    // "subSchemaOpen" is above 0.
    virtual int GetBaseFromAdmin(const OdString& server, const OdString& name, OdBase*& base);
    // Writes the mapping (OdClassMapping::Print): 0.
    virtual int PrintPersMapping(OdOutStreamStub& out);
    // The derived classes of other sub-schemas that the mapping records for cls, appended to
    // cls's derived list when missing: 0; -2809 when cls's sub-schema is not attached; -2026
    // when cls has no mapping entry; -2002 for no class or a class of no dictionary.
    virtual int AddForeignDerived(OdMetaClass* cls);
    // Does nothing: 0.
    virtual int Reserved() { return 0; }

    // ---- look-ups (odmasterdictlookup.cpp): unique numbers and ids are translated through
    // the mapping (-2806 for one it does not know; system ones stay and go to the first
    // sub-schema), then the sub-schema answers the same question with its own id ----
    int GetClassDesc(OdMetaTypeHandle*& handle, const unsigned long classId) override;
    int GetNewestVersion(OdMetaTypeHandle*& handle, unsigned long classId) override;
    int GetDescById(OdMetaType*& desc, unsigned long classId) override;
    int GetNewestDesc(OdMetaType*& desc, unsigned long classId) override;
    int GetDescByClassId(OdMetaType*& desc, const OdClassId& descid) override;
    int GetDescByVersion(OdMetaType*& desc, const OdClassId& descid) override;
    int GetHandleByVersion(OdMetaTypeHandle*& handle, const OdClassId& descid) override;
    int GetHandle(OdMetaTypeHandle*& handle, const OdClassId& descid) override;
    // The identity's schema name names the sub-schema (the name cache remembers it).
    int GetHandleByIdentifier(OdMetaTypeHandle*& handle, const OdClassIdentifier* identity) override;
    // By name: "class@schema" asks that sub-schema (-2809 when not attached; -2002 for an "@"
    // first or last); a plain name asks the sub-schema of the mapping entry added first under
    // that name, or the first sub-schema (-2808 without) for a name the mapping lacks.
    int GetClassDesc(OdMetaTypeHandle*& handle, const OdString& name) override;
    int Get(OdMetaType*& desc, const OdString& name) override;
    int GetAliasClassName(const OdString& odaxName, const OdString& key, OdString& alias) override;
    // The first sub-schema that knows the alias answers; the class name is qualified with "@"
    // and its logical name. -2026 when none does.
    int GetODAXClassName(const OdString& alias, const OdString& key, OdString& odaxName) override;
    // The unique id of a class identity: a system id itself; a user id through (schema name ->
    // dictionary id, local id) in the mapping; the invalid class id (OdInvalidClassId) when
    // either is missing.
    OdClassId GetUnique(const OdClassIdentifier& identity) const override;
    // The same for the class of a handle of a sub-schema, as a pointer that stays valid for the
    // life of the process; null when the mapping does not know the class.
    const OdClassId* GetHandleClassId(OdMetaTypeHandle* handle) override;
    // Positional: the position walks the sub-schemas' class tables in offset order.
    int Get(OdMetaTypeHandle*& handle, unsigned long index, unsigned short versionIndex) override;
    // The seek by kind over all sub-schemas. Each calling thread keeps its own cursor (the
    // sub-schema it is in). OdCURRENT allows only counts -1, 0 and 1 (else -2002) and moves into
    // the next (1) or previous (0, -1) sub-schema when one runs out; -2005 past the last.
    int GetByKind(OdMetaType*& desc, const OdClassId& kindId, OdSeekMode mode, short count) override;
    // Own classes (none) plus every sub-schema's.
    uint32_t GetNumDescs() override;

    // ---- operations a master refuses with -2800: its classes live in the sub-schemas ----
    int ConvertDatabase(const OdString& name, OdParameterList* parameters) override;
    int DeleteDesc(const OdClassId& descid) override;
    int DeleteDesc(const OdString& name);
    int PurgeDesc(const OdString& name);
    int BeginModify() override;
    int EndModify() override;
    int AbortModify() override;
    int RegisterAliasClassName(const OdString& odaxName, const OdString& key,
                               const OdString& alias) override;
    int RemoveAliasClassName(const OdString& alias, const OdString& key) override;
    int LinkLookup(OdMetaType*& desc, OdClassId& id, const OdString& name, int exact) override;
    int AddBuiltinDescs(OdMetaTypeFactory* const* factories) override;
    int SetExtentCount(unsigned long count) override;
    int GetDescExtent(OdMetaTypeAllSet*& extent) override;
    // Answered without doing anything: 0.
    int UnloadClasses() override;

    // ---- internal steps (odmasterdictupdate.cpp) ----
    // Rebuilds the mapping from the attached sub-schemas (mode 0 ordinary, 1 import: the
    // sub-schema's user classes keep their class ids), collects the cross-schema bases,
    // activates every class, stores the mapping and, in mode 0, appends a revision. The
    // master must be open exclusively. 0 or the first error.
    int UpdateMapping(unsigned short mode);

private:
    // A sub-schema opened as a child of the master, with the directory name it was opened by.
    struct OpenedSubSchema {
        OdClassDict* dict;
        OdString name;
    };
    int Attach(const OdString& name, unsigned short mode);
    // -2995 unless local, -2805 unless open exclusively.
    int CheckExclusiveLocal() const;
    // The look-up translations.
    int ResolveNumber(unsigned long number, unsigned long& schemaNumber, OdClassDict*& sub);
    int ResolveId(const OdClassId& uniqueId, OdClassId& schemaId, OdClassDict*& sub);
    template <typename Ask>
    int ByNumber(unsigned long uniqueNumber, Ask ask);
    template <typename Ask>
    int ById(const OdClassId& uniqueId, Ask ask);
    int SubSchemaOfEntry(OdClassMappingEntry* entry, OdClassDict*& sub);
    int SubSchemaOfName(const OdString& schemaName, OdClassDict*& sub);
    int DictIdOfName(const OdString& name, int16_t& dictId) const;
    // Steps of UpdateMapping.
    int CollectClasses(unsigned short mode);
    int CollectCrossSchemaBases();
    void ActivateAll();
    int AppendRevision(unsigned short mode);
    // The loaded classes of a sub-schema keep the derived classes of their own dictionary only.
    static void ForgetForeignDerived(OdClassDict* sub);
    // The sub-schema's handles name their own class ids again.
    static void ForgetUniqueIds(OdClassDict* sub);
    // Forgets every opened sub-schema the caches and the mapping's entries remember.
    void InvalidateCaches();
    // The sub-schema opened as a child with that logical name, or null.
    OdClassDict* OpenChild(const OdString& name) const;
    // Detaches an opened sub-schema from the master (its handles name their own class ids
    // again, its classes drop the derived classes of other sub-schemas) and gives it back.
    // 0 or the give-back's error.
    int ReleaseChild(OdClassDict* sub);
    // The directory name of an opened sub-schema (its logical name when it is not a child).
    OdString NameOf(OdClassDict* sub) const;
    // The mapping as stored (after a failed change).
    void ReloadMapping();
    int16_t& SeekCursor();

    std::unique_ptr<OdClassMapping> mapping;
    // Opened sub-schemas by logical name and by offset, under cacheMutex.
    mutable std::mutex cacheMutex;
    std::unordered_map<std::string, OdClassDict*> nameCache;
    std::unordered_map<int, OdClassDict*> offsetCache;
    std::vector<OpenedSubSchema> openedChildren;
    // The seek cursor of every thread that seeks by kind.
    std::mutex cursorMutex;
    std::unordered_map<std::thread::id, int16_t> seekCursors;
};
