// The class list of a dictionary: per class id the chain of its versions (handles linked
// through OdMetaTypeHandle::olderVersion, newest first, strictly descending versions), the
// version in use and the class name. A dictionary keeps two: the system list (its own classes)
// and the application list (the kernel's persistent classes and the application's).
//
// The list owns its entries and every handle in their chains; descriptions belong to their
// handles (UnloadDescs and Clear destroy them). It takes no lock: the dictionary's operations
// that call it hold the dictionary's locks.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odmeta.h>
#include <odcore/odrevlog.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstrcmp.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <vector>

class OdClassDict;
class OdObject;
class OdMetaTypeHandle;
class OdRootRecords;
class MemFile;
class OdRevisionLog;
class OdBase;

// The stored class table: the raw record of kind 3 of a dictionary database. Its first H bytes
// belong to the block file (H = the data file's record-header length); then, in the type
// manager's stored forms, little-endian:
//   offset  size  field
//        0     4  number of rows n (OdDWord)
//        4     -  n rows: class id (OdClassId, 4 bytes), object id of the stored description
//                 (OdObjId), class name (OdString stored form)
// Rows come entry by entry in ascending class id, within an entry newest version first. The
// name is written in the first row of an entry and empty in the rows of its older versions; a
// reader keeps the last non-empty name. Bytes after the last row are not read (the record keeps
// the size it once had).
inline constexpr unsigned short OdCLASS_TABLE_RECORD = 3;

// Binds a description made in memory for dict, with its members and base relations, directly
// to dict: their GetBase answers dict while no transaction resource gives them a database.
ODCORE_EXPORT void OdBindToDictionary(OdMetaType* desc, OdClassDict* dict);

// One class id of the list.
struct ODCORE_EXPORT OdMetaClEntry {
    uint32_t classNumber = 0;               // the 16-bit class id; versions are not part of it
    OdMetaTypeHandle* current = nullptr;    // the version in use
    OdMetaTypeHandle* newest = nullptr;     // head of the version chain
    uint16_t numVersions = 0;
    OdString name;          // set through the list, which keeps nameDigest with it
    // The name's OdStrEqualityDigest: look-ups by name compare only the entries that share the
    // digest of the name asked for.
    OdStrDigest nameDigest;
};

// Result of AddHandle when the version was already known (the caller frees its handle).
inline constexpr int OdMETACLASSES_KNOWN_VERSION = 2052;
// End of the entry list.
inline constexpr int OdMETACLASSES_END = -502;

class ODCORE_EXPORT OdMetaClasses {
public:
    explicit OdMetaClasses(OdClassDict* dict);
    ~OdMetaClasses();
    OdMetaClasses(const OdMetaClasses&) = delete;
    OdMetaClasses& operator=(const OdMetaClasses&) = delete;

    OdClassDict* GetDictionary() const { return dict; }
    uint32_t GetNumEntries() const { return static_cast<uint32_t>(entries.size()); }
    // A mark drawn anew, from one count of the process, at the table's creation and at every
    // change of the table or of the descriptions it holds (entries added or taken out,
    // descriptions linked, prepared, read back, withdrawn or unloaded): whoever keeps something
    // built from the descriptions compares it to know whether that still stands.
    uint32_t GetChangeCount() const { return changeCount; }
    // Entry at position; -502 beyond the end.
    int GetEntry(long position, OdMetaClEntry*& entry) const;
    // Binary search: 0 with entry and position, or -502 with the insertion position.
    int FindEntry(uint16_t classNumber, OdMetaClEntry*& entry, long& position) const;
    // The handle of that exact version / the newest / the current one of the id; -2003 absent.
    int FindHandle(OdMetaTypeHandle*& handle, const OdClassId& descid) const;
    int GetNewestHandle(OdMetaTypeHandle*& handle, uint16_t classNumber) const;
    int GetCurrentHandle(OdMetaTypeHandle*& handle, uint16_t classNumber) const;
    // The current handle of the last entry (list order) of that name; "__OdNoLink" gives 0 and
    // no handle; -2003 when absent.
    int FindByName(OdMetaTypeHandle*& handle, const OdString& name) const;
    // A class id for a new application class: one above the highest id in use that is not above
    // 65299, never an id an entry has; (100, 0) on an empty list; -2003 when 100..65300 is full.
    int NextFreeClassId(OdClassId& descid) const;
    // The entry's name becomes the type name of the handle's description when it loads.
    int UpdateEntryName(OdMetaTypeHandle* handle);

    // Adds a description (its handle made when missing), bound to row when given: -2073 for a
    // row of the class id with another version; -2028 for a new class id whose name another
    // entry has; the list's error when the entry cannot be inserted.
    int AddDesc(OdMetaType* desc, const OdFactoryTab* row = nullptr);
    // Adds a handle without loaded description under name (null: none). 2052 when the version
    // was known: the known handle took the new one's identity and description, the caller
    // frees the new handle. -2028 as for AddDesc.
    int AddHandle(OdMetaTypeHandle* handle, const OdString* name);

    // Binds descriptions to compiled rows: the application rows (chained through next), else
    // the kernel's table by class id; an entry without current handle takes its newest. 0.
    int BindFactories(const OdFactoryTab* appRows);
    // For each row of the dictionary's factory table: the row's version becomes current. 0.
    int RebindCurrentVersions(OdClassDict* dictionary);

    // Links every loaded version (from the newest, loaded when needed, down while loaded): the
    // last non-zero result. In the incremental mode only descriptions modified in the running
    // modify phase of entries whose newest description is loaded.
    int LinkAll();
    // Prepares the current version of each entry; the first non-zero result ends it.
    int PrepareAll();
    // Stores every version visited as LinkAll visits them (all 0: only entries whose newest
    // class id is not below 100), the change byte of attr cleared while it is stored and bit
    // 0x4000 cleared afterwards. An error ends the walk at once; a warning lets the versions of
    // that class finish, then ends it. The last result.
    int StoreAll(OdDepthMode depth, int all);
    // Positional cursor over the descriptions of the kind named by kindId (mode 0 from the
    // start, 1 relative to the cursor, 2 from the end): 0 with desc, -2005 off either end or a
    // count of the wrong sign, -2999 relative without a cursor on that kind, -2003 when an
    // entry has no loadable description.
    int Seek(OdMetaType*& desc, const OdClassId& kindId, int mode, long count);

    // Writes the class table into mf from byte headerLength on; mf is made at least large
    // enough for one row more than the dictionary's count of stored descriptions, keeps a
    // larger size it has, and grows by exactly the missing bytes when a row does not fit. 0, or
    // -2030 when memory runs out.
    int WriteClassTable(MemFile& mf, uint16_t headerLength) const;
    // Reads a class table written by WriteClassTable: every row becomes a handle without
    // description (object id, class id, the dictionary) added under the last non-empty name;
    // a version known already keeps its handle. Then the compiled versions become current
    // (RebindCurrentVersions). -2099 for a record too short, a count the record cannot hold or
    // a damaged row, checked before anything is added; an AddHandle error ends the reading.
    int ReadClassTable(const MemFile& mf, uint16_t headerLength);
    // The same through the dictionary's data file: the record of kind 3. Storing reuses the
    // size of the record there (a read error is ignored); the store's result. Loading: the
    // read error, -2099 for an empty record, else ReadClassTable's result.
    int StoreClassTable(OdRootRecords& records);
    int LoadClassTable(OdRootRecords& records);

    // Fills the system list with the dictionary's own descriptions: each static class record
    // made with its description maker under an identity counting down from the highest one,
    // read from the record and bound to the handle RegisterStaticHandles gave its class id
    // (the classes OdMetaType and OdClassNameAlias with their indexes), then the eight set
    // types and the OdParameterSet record; then binds them to the kernel's factory table,
    // links and prepares them. -2099 when a static record cannot be made, read or has no
    // handle; the error of a later step, after which the list is empty. The create flag is
    // the mode the persistent classes' buckets open with once the list opens them.
    int BuildSystemClasses(OdClassDict* dictionary, int create);
    // Opens in database the bucket of the current description of every persistent class of the
    // list (mode 1: a new database, its indexes made). 0; -2003 when a description does not
    // load; -2074 when a bucket cannot be opened.
    int OpenBuckets(OdBase* database, unsigned short mode);
    // One handle per static class record and the parameter set, without description; the first
    // non-zero result ends it.
    int RegisterStaticHandles(OdClassDict* dictionary);
    // Destroys every loaded description (the handles stay).
    void UnloadDescs();
    // The list owns the members of its descriptions and releases them with the descriptions
    // (descriptions built from static records or factories, whose members nobody else holds).
    void OwnMembers() { ownsMembers = true; }
    // Destroys a description that was made but not added, with its members.
    static void DiscardDescription(OdMetaType* desc) { ForgetWithMembers(desc); }
    // Unloads, frees every handle and entry.
    void Clear();

    // Modify flags of the dictionary's modify phase: bit 0 deleted, bit 1 added.
    uint16_t modifyFlags = 0;
    uint16_t changeFlags = 0;

    // ---- the bookkeeping of a modify phase (odmetaclassesmodify.cpp) ----
    // A phase runs from the dictionary's BeginModify to its EndModify (CommitModify here) or
    // AbortModify. While it runs the list keeps the handles added in it (owned by their
    // entries), the handles of purged descriptions with the names of their entries (owned
    // here), the change flags the comparisons reported, the pending revision record and the
    // update logs. Handles of purges that were committed are retired: kept, because objects may
    // still point at them, and freed by Clear.

    // Starts a phase: empties the added-handle list and clears the modify flags.
    void ResetAddedHandles();
    // Records a handle added in the running phase: 0, or -2030 when memory runs out.
    int AppendAddedHandle(OdMetaTypeHandle* handle);
    const std::vector<OdMetaTypeHandle*>& GetAddedHandles() const { return addedHandles; }
    uint32_t GetDeletedHandleCount() const { return static_cast<uint32_t>(deletedHandles.size()); }
    uint32_t GetRetiredHandleCount() const { return static_cast<uint32_t>(retiredHandles.size()); }
    // ORs flags into the change flags; the first flags of a phase make the pending revision
    // record (unnumbered, no flags, the current date and time).
    void RecordChanges(uint16_t flags);
    // The pending revision record, or null while there is none.
    OdRevisionLog* GetPendingRevision() const { return pendingRevision.get(); }
    // The temporary delete set: objects deleted by the next FlushTmpDelete. The set holds one
    // link of each object; an object in it already gains a link only while its count is 1. 0,
    // -2023 for null, -2030 when memory runs out.
    int AddTmpDelete(OdObject* object);
    // Deletes each object of the set from the last to the first with depth, gives back the
    // set's link and empties the set. 0.
    int FlushTmpDelete(OdDepthMode depth);
    uint32_t GetTmpDeleteCount() const { return static_cast<uint32_t>(tmpDeletes.size()); }
    // 1 when nothing was deleted in the phase (modify flag bit 0 clear) or no description that
    // stays refers to one marked deleted; 0 after reporting each description that does to the
    // dictionary's link-error manager (code -7005, the two type names, a version other than 0
    // written after its name as "(n)"); -2003 when a description cannot be loaded. Every
    // description of the list is loaded afterwards.
    int CheckDeleted();
    // Deletes the descriptions marked deleted (modify flag bit 0; nothing to do otherwise): the
    // index descriptions of a persistent class that nobody else holds go first, then the stored
    // description (one never stored has nothing to delete); its handle is taken out of its
    // chain (an emptied entry goes) and kept, with the description loaded and the entry's name,
    // until the phase ends (then retired until Clear). Then change flag bit 15 and a pending
    // revision record. 0; -2003 when a description of the list is not loaded; the first
    // deletion error (what was done stays for the abort).
    int PurgeDeleted();
    // Ends a phase that was committed: the purged handles retire, the added-handle list, change
    // flags, revision record, update logs and modify flags are reset.
    void CommitModify();
    // Undoes a phase: purged handles come back into their chains; added handles leave theirs
    // (an emptied entry goes), their descriptions are freed and the handles retire (kept until
    // Clear: buckets may hold them); every stored description the phase changed in memory
    // (attr bit 14 or 15) is read back from storage in place (unloaded when that fails), the
    // others stay loaded as they are; the compiled versions become current again; then reset
    // as CommitModify.
    void AbortModify();
    // Loads every description and copies its stored identity into its handle; a handle that
    // cannot load keeps its identity. 0.
    int RefreshObjIds();
    // ---- update logs of the modify phase ----
    // Appends a copy of the entry to the update logs, made with capacity 10 on first use: 0, or
    // the list's error.
    int AppendUpdateLog(const OdUpdateLogEntry& entry);
    // The update logs, or null before the first append.
    OdUpdateLogs* GetUpdateLogs() const { return updateLogs.get(); }
    // Frees the update logs (GetUpdateLogs is null afterwards).
    void FreeUpdateLogs() { updateLogs.reset(); }

    // ---- adding descriptions to a stored dictionary (the dictionary's AddDesc) ----
    // Compares desc with the first entry of its type name whose newest description loads
    // (that description's SameDescription): 2019 when there is none (descid untouched); -2084
    // when the stored one is another kind; 2020 changed, with descid the stored class id when
    // only index or extent bits (0x04) changed (the result then 2021) or when descid's version
    // is not above the stored one; 2021 unchanged, descid the stored class id. The changes are
    // ORed into the list's changeFlags, and a pending revision record is made when flags are
    // reported and none exists. -2003 when a description the comparison needs does not load.
    int CompareByName(OdMetaType* desc, OdClassId& descid, unsigned short& changes);
    // ---- taking back a failed add (odmetaclassesmodify.cpp) ----
    // Takes a description that AddDesc put into the list back out after the dictionary's add of
    // it failed: its handle leaves its chain (an emptied entry goes) and the added-handle list
    // and is freed. The description is the caller's again, without handle.
    void WithdrawDesc(OdMetaType* desc);
    // The handles added in the running modify phase (owned by their entries).
    std::vector<OdMetaTypeHandle*> addedHandles;
    // The revision record the running modify phase will write, or null (owned).
    std::unique_ptr<OdRevisionLog> pendingRevision;
    // ---- descriptions kept in memory only (odmetaclassesmodify.cpp) ----
    // Makes the description of a transient handle one the running phase stores: the handle is
    // no longer transient and the description carries the change mark. An aborted phase makes
    // it transient again, a committed one keeps it stored. 0, or -2030 when memory runs out.
    int StoreTransientInPhase(OdMetaTypeHandle* handle);

private:
    // Draws the next change mark.
    void Changed();
    // A new entry of one version at position; the handle stays the caller's when it fails.
    int InsertEntry(OdMetaTypeHandle* handle, const OdString& name, long position);
    // Links handle into the chain of entry at its version place; current follows the rule of
    // the newest version.
    void LinkIntoChain(OdMetaClEntry* entry, OdMetaTypeHandle* handle);
    bool NameTaken(const OdString& name, uint32_t exceptClass) const;
    // Gives entry its name and the name's digest; a change of the list.
    void SetEntryName(OdMetaClEntry* entry, const OdString& name);
    // The positions of the entries FindByName compares in a list long enough for digests: those
    // whose digest may match the asked name's, highest position first.
    // False (positions untouched) while the list has no index: the caller compares in place.
    bool NameCandidates(const OdStrDigest& digest, std::vector<uint32_t>& positions) const;
    static OdMetaType* LoadedOrLoad(OdMetaTypeHandle* handle);
    bool IncrementalMode() const;
    // The members a description read from a static record made for itself; they go with it.
    static void ReleaseMembers(OdMetaType* desc);
    static void ForgetWithMembers(OdMetaType* desc);

    OdClassDict* dict;
    uint32_t changeCount = 0;
    bool ownsMembers = false;  // the descriptions were built from the static records
    std::vector<OdMetaClEntry*> entries;  // ascending class id
    // The entries' positions by name digest, built at the first name look-up after a change
    // (odmetaclasses.cpp).
    struct NameIndex;
    std::unique_ptr<NameIndex> nameIndex;
    // Seek cursor.
    OdClassId cursorKind;
    long cursorMatches = -1;
    long cursorEntry = -1;
    int cursorDirection = 1;  // 0 forward, 2 backward, 1 none

    // ---- modify phase (odmetaclassesmodify.cpp) ----
    // A purged description's handle and the name of its entry.
    struct OdTmpDelHandlesEntry {
        OdMetaTypeHandle* handle;
        OdString name;
    };
    // Takes handle out of its entry's chain: newest and current follow, an emptied entry is
    // freed and removed. The handle stays the caller's.
    void UnlinkHandle(OdMetaTypeHandle* handle);
    // Resets what a phase collected (not the handle lists).
    void ResetPhase();
    // Frees the purged and retired handles and forgets the added ones (Clear).
    void ReleasePhaseHandles();

    std::vector<OdTmpDelHandlesEntry> deletedHandles;
    std::vector<OdMetaTypeHandle*> retiredHandles;
    std::vector<OdObject*> tmpDeletes;
    // ---- what an aborted phase keeps (odmetaclassesmodify.cpp) ----
    // Reads a description the phase changed back from storage in place (a class also rebuilds
    // its derived list): 0, the refresh's error, or -2003 when it still carries a change mark.
    int ReadBack(OdMetaType* desc);
    // Keeps a handle taken out of its chain until Clear (with its loaded description).
    void RetireHandle(OdMetaTypeHandle* handle);
    std::unique_ptr<OdUpdateLogs> updateLogs;
    // Transient handles the running phase stores (StoreTransientInPhase).
    std::vector<OdMetaTypeHandle*> storedTransients;
};
