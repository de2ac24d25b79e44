// The master dictionary as a database: construction, open, create and close, its sub-schemas
// (opened through the administration object as children of the master, cached by offset and by
// name), attaching, removing and updating them, the version check of a sub-schema, and the
// class-dictionary operations a master refuses or forwards.
#include <odcore/odmasterdict.h>
#include <odcore/odclassident.h>
#include <odcore/odobject.h>

#include <odcore/odadmin.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/oddatafile.h>
#include <odcore/odinit.h>
#include <odcore/odlinkerror.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>
#include <odbasics/odstream.h>

#include <iostream>
#include <string>

#include "../objects/odbasenames.h"

namespace {

// GetDictionaryByOffset answers this code past the last sub-schema, and loops over all sub-schemas
// take it as their normal end, not as an error. The look-up half of the class compares against its
// own constant of the same value, so the two must stay equal.
constexpr int kEndOfSet = -2005;
constexpr int kNotOpened = -2008;

// Both the pointer from ODAX() and what it points to may be null, so callers test the result
// before they ask it for the configuration or a dictionary.
OdRoot* Root() { return OdBase::ODAX() ? *OdBase::ODAX() : nullptr; }

// A boolean setting: "1", "true", "yes" or "on" (any case) or a non-zero number is true.
bool ReadBoolean(OdConfigStore* config, const char* key, const OdString* section, bool& value) {
    OdString text;
    // False means that the setting was not found, and value then keeps what the caller put in.
    // This lets Open try a second section without losing its default.
    if (!config || config->Get(OdString(key), text, section) != 0) return false;
    std::string word = text.StrGet() ? text.StrGet() : "";
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // atol gives 0 for text without leading digits, so "no" and "off" come out false, while "1"
    // and "12" come out true.
    value = word == "true" || word == "yes" || word == "on" || std::atol(word.c_str()) != 0;
    return true;
}

// Sets running-mode bit 0x0001 for a scope (attaching, updating: changed sub-schemas may pass
// the version check) and clears it again when it was not set before.
class OdMaintenanceModeScope {
public:
    explicit OdMaintenanceModeScope(uint16_t& mode)
        : mode(mode), wasSet((mode & OdRUN_MAINTENANCE) != 0) {
        mode |= OdRUN_MAINTENANCE;
    }
    ~OdMaintenanceModeScope() {
        // The operator ~ widens its operand to int, so the result is cast back to the 16 bits of
        // the mode.
        if (!wasSet) mode = static_cast<uint16_t>(mode & ~OdRUN_MAINTENANCE);
    }
    // A copy would have a destructor of its own and could clear the bit while the first scope
    // still relies on it.
    OdMaintenanceModeScope(const OdMaintenanceModeScope&) = delete;
    OdMaintenanceModeScope& operator=(const OdMaintenanceModeScope&) = delete;

private:
    // A reference to the dictionary's own running mode, so that CheckVersions sees the bit while
    // the scope lives. The mode must outlive the scope.
    uint16_t& mode;
    bool wasSet;
};

}  // namespace

// ---- what the class dictionary asks of its master ------------------------------------------------

OdClassDict* OdClassDict::GetMasterDict() { return masterDict; }

const OdClassId* OdClassDict::GetHandleClassId(OdMetaTypeHandle*) { return nullptr; }

// ---- construction --------------------------------------------------------------------------------

OdMasterDict::OdMasterDict() : mapping(std::make_unique<OdClassMapping>()) {}

OdMasterDict::OdMasterDict(int& error) : OdMasterDict() { error = 0; }

// A virtual call made in a destructor stays in this class, so this is OdMasterDict::Close. It runs
// while the child list, caches and mapping still exist, and releases the sub-schemas before the
// base class is torn down.
OdMasterDict::~OdMasterDict() {
    if (state == OdOPENED) Close();
}

// Only the remembered answers are dropped here. The sub-schemas stay open in openedChildren, and
// the next look-up finds them there by name through OpenChild and fills the caches again.
void OdMasterDict::InvalidateCaches() {
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        nameCache.clear();
        offsetCache.clear();
    }
    mapping->ForgetSubSchemas();
}

// The common gate for changing the set of sub-schemas, with 0 meaning allowed. The local check
// comes first, so a remote master reports OdERR_LOCAL_ONLY even when it is not open exclusively.
int OdMasterDict::CheckExclusiveLocal() const {
    if (commMode != OdCM_LOCAL) return OdERR_LOCAL_ONLY;
    if (state != OdOPENED || !(openMode & OdOPEN_EXCLUSIVE)) return OdERR_NO_EXCLUSIVE_ACCESS;
    return 0;
}

// ---- open, create, close -------------------------------------------------------------------------

int OdMasterDict::Open(const OdString& name, unsigned short mode, OdClassDict*,
                       unsigned short useFactory) {
    MTXChecker lock("OdMasterDict::Open", 1, this);
    // Cleared so that the more exact error read at the end of a failed open stems from this open
    // and not from an earlier call.
    SetLastBaseError(0);
    int r = OdClassDict::Open(name, mode, nullptr, useFactory);
    if (r < 0) {
        // The base class's Close is called on purpose of scope: at this point neither the
        // directory nor the mapping nor a sub-schema has been loaded, so there is nothing of the
        // master's own to undo.
        if (state == OdOPENED) OdClassDict::Close();
        return r;
    }
    // A result above 0 from the base class is kept here and returned after a successful load,
    // since r is reused for the steps that follow.
    const int warning = r;
    r = baseDirectory.LoadFromBase(this, OdDIRECTORY_NO_LOCK);
    if (r == 0) {
        mapping->Clear();
        r = mapping->Load(this);
    }
    if (r == 0) {
        bool deferred = false;
        OdRoot* root = Root();
        OdConfigStore* config = root ? root->GetConfig() : nullptr;
        const OdString section[3] = {OdString("masterschemata"), logicalName, OdString()};
        // The section for this master is asked first, and the setting without a section only when
        // that gives nothing. If neither is set, deferred stays false and the sub-schemas are
        // opened at once.
        if (!ReadBoolean(config, "deferredSubSchemaOpen", section, deferred))
            ReadBoolean(config, "deferredSubSchemaOpen", nullptr, deferred);
        // Opening each sub-schema here also runs its version check, so one changed sub-schema
        // makes the whole open fail. With deferred opening, the same error comes from the first
        // look-up that needs that sub-schema.
        for (int offset = 0; !deferred && r == 0 && offset < GetNumDictionaries(); ++offset) {
            OdClassDict* sub = nullptr;
            r = GetDictionaryByOffset(static_cast<short>(offset), sub);
        }
    }
    if (r < 0) {
        // GetDictionaryByOffset reports just that a sub-schema did not open. GetBaseFromAdmin has
        // stored the actual reason, for example OdERR_SUBSCHEMA_MODIFIED, and the caller gets that
        // one instead.
        if (r == OdERR_SUBSCHEMA_NOT_OPENED && GetLastBaseError() != 0) r = GetLastBaseError();
        Close();
        return r;
    }
    return warning;
}

int OdMasterDict::Create(const OdString& name, unsigned short, unsigned short,
                         OdParameterList* parameters) {
    if (!Root()) return OdERR_NOT_INITIALIZED;
    if (commMode != OdCM_LOCAL) return OdERR_LOCAL_ONLY;
    int r = 0;
    {
        MTXChecker lock("OdMasterDict::Create", 1, this);
        // The master's data file holds its directory and its mapping, no classes of its own.
        r = _Open(name, OdOPEN_EXCLUSIVE, 1, this, parameters);
        if (r < 0) return r;
        mapping->Clear();
        const OdString* import = nullptr;
        if (parameters && parameters->Find(OdString("Import"), import) == 0 && import &&
            !import->IsEmpty()) {
            // The imported schema becomes the first sub-schema. Attach demands a local master
            // opened exclusively, which the _Open above has set up. It also runs its own
            // transaction and undoes its own work on failure.
            r = Attach(*import, 1);
            OdClassDict* imported = nullptr;
            if (r == 0) r = GetDictionaryByName(*import, imported);
            OdAdmin* from = imported ? imported->GetAdmin() : nullptr;
            // Both administration objects are needed next: the versions are read from the imported
            // schema's and written to the master's.
            if (r == 0 && (!from || !admin)) r = OdERR_NO_DATABASE;
            unsigned short structure = 0, index = 0, revision = 0;
            if (r == 0) r = from->GetVersions(structure, index, revision);
            if (r == 0) r = admin->SetVersions(structure, index, revision, nullptr, nullptr);
            OdDictVersInfo info;
            // A non-zero result of GetDictVersInfo is taken to mean that info was filled. With 0
            // the master's own version info is left alone, and this is not an error.
            if (r == 0 && from->GetDictVersInfo(info) != 0) r = admin->SetDictVersInfo(info);
        }
        if (r == 0) r = mapping->Store(this);
    }
    if (r < 0) Close();
    return r;
}

int OdMasterDict::Close() {
    int r = 0;
    {
        MTXChecker lock("OdMasterDict::Close", 1, this);
        if (state != OdOPENED) return kNotOpened;
        // The children go first, while the master's own base is still open. An error here does not
        // stop the close: the base class is closed all the same, and the first error is the one
        // returned.
        r = CloseAllChildren();
    }
    const int closed = OdClassDict::Close();
    if (r == 0) r = closed;
    mapping->Clear();
    InvalidateCaches();
    return r;
}

int OdMasterDict::UnloadClasses() { return 0; }

// ---- sub-schemas ---------------------------------------------------------------------------------

int OdMasterDict::GetNumDictionaries() {
    MTXChecker lock("OdMasterDict::GetNumDictionaries", 0, this);
    return baseDirectory.GetNumEntries();
}

// Looks only among the sub-schemas this master has opened and does not open one. It takes
// cacheMutex itself, so it must not be called with that mutex held.
OdClassDict* OdMasterDict::OpenChild(const OdString& name) const {
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (const auto& child : openedChildren)
        if (OdSameName(child.name, name)) return child.dict;
    return nullptr;
}

// The name under which the master opened the sub-schema is preferred, because the directory is
// searched by that name. The logical name serves only for a dictionary that is not among the
// children, and null gives an empty string.
OdString OdMasterDict::NameOf(OdClassDict* sub) const {
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (const auto& child : openedChildren)
        if (child.dict == sub) return child.name;
    return sub ? sub->GetLogicalName() : OdString();
}

// Undoes what GetBaseFromAdmin did for a child: list entries, caches, master pointer and the one
// link taken. The link is given back last, since sub may not be used after that.
int OdMasterDict::ReleaseChild(OdClassDict* sub) {
    {
        // The child leaves the lists and both caches in one locked step, so no look-up through
        // them can hand out a pointer that is about to be released.
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (auto it = openedChildren.begin(); it != openedChildren.end(); ++it)
            if (it->dict == sub) {
                openedChildren.erase(it);
                break;
            }
        if (OdBaseListItem* item = children.FindItem(sub)) children.DeleteItem(item);
        for (auto it = offsetCache.begin(); it != offsetCache.end();)
            it = it->second == sub ? offsetCache.erase(it) : std::next(it);
        for (auto it = nameCache.begin(); it != nameCache.end();)
            it = it->second == sub ? nameCache.erase(it) : std::next(it);
    }
    mapping->ForgetSubSchemas();
    if (!sub) return 0;
    // The sub-schema's handles stop naming the master's unique ids, and its classes forget
    // the derived classes of other sub-schemas (those may close with the master).
    sub->SetMasterDict(nullptr);
    ForgetUniqueIds(sub);
    ForgetForeignDerived(sub);
    OdRoot* root = Root();
    int left = 0;
    if (root) {
        left = root->UngetDictionary(sub);
    } else {
        left = sub->DecrementLinkCount();
    }
    // The count of links still held by others is not an error, so 2 left gives 0, while a negative
    // code such as -2005 is passed on.
    return left < 0 ? left : 0;
}

// Used after a failed change, to replace the half-updated mapping in memory with the stored one.
// Call it after the transaction was aborted, or it would read the changes being undone.
void OdMasterDict::ReloadMapping() {
    mapping->Clear();
    mapping->Load(this);
}

// Returns 0, kEndOfSet or OdERR_SUBSCHEMA_NOT_OPENED, and sets dict only with 0. Opened
// sub-schemas are remembered by offset, so an answer holds only as long as the directory keeps its
// order.
int OdMasterDict::GetDictionaryByOffset(short offset, OdClassDict*& dict) {
    MTXChecker lock("OdMasterDict::GetDictionaryByOffset", 0, this);
    {
        // The lock covers the cache look-up alone. Opening the sub-schema further down takes
        // cacheMutex again, and a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(cacheMutex);
        const auto hit = offsetCache.find(offset);
        if (hit != offsetCache.end()) {
            dict = hit->second;
            return 0;
        }
    }
    // A walk towards the start may step below 0, and this ends it in the same way as running past
    // the last sub-schema.
    if (offset < 0) return kEndOfSet;
    OdDirectoryEntry entry(-1, OdString(), OdString());
    int r = baseDirectory.GetEntry(offset, entry);
    if (r == kEndOfSet) return kEndOfSet;
    if (r != 0) return OdERR_SUBSCHEMA_NOT_OPENED;
    OdBase* base = nullptr;
    r = GetBaseFromAdmin(OdString(), entry.name, base);
    OdClassDict* opened = base ? base->cast2OdClassDict() : nullptr;
    if (r < 0 || !opened) return OdERR_SUBSCHEMA_NOT_OPENED;
    {
        std::lock_guard<std::mutex> guard(cacheMutex);
        offsetCache[offset] = opened;
    }
    dict = opened;
    return 0;
}

int OdMasterDict::GetDictionaryById(short dictId, OdClassDict*& dict) {
    MTXChecker lock("OdMasterDict::GetDictionaryById", 0, this);
    // Id 0 stands for no directory entry but for the first sub-schema. AddDesc leaves this id in
    // the mapping entries of classes without a user class id.
    if (dictId == 0) return GetDictionaryByOffset(0, dict);
    OdString server, name;
    OdBase* base = nullptr;
    int r = baseDirectory.GetNames(dictId, server, name);
    if (r == 0) r = GetBaseFromAdmin(server, name, base);
    OdClassDict* opened = base ? base->cast2OdClassDict() : nullptr;
    if (r < 0 || !opened) {
        dict = nullptr;
        return OdERR_SUBSCHEMA_NOT_OPENED;
    }
    dict = opened;
    return 0;
}

int OdMasterDict::GetDictionaryByName(const OdString& name, OdClassDict*& dict) {
    MTXChecker lock("OdMasterDict::GetDictionaryByName", 0, this);
    int16_t id = 0;
    // The directory is asked before anything is opened, so a caller can tell a name that was never
    // attached from an attached sub-schema that fails to open.
    if (baseDirectory.FindId(OdString(), name, id) != 0) return OdERR_SUBSCHEMA_NOT_ATTACHED;
    OdBase* base = nullptr;
    const int r = GetBaseFromAdmin(OdString(), name, base);
    OdClassDict* opened = base ? base->cast2OdClassDict() : nullptr;
    if (r < 0 || !opened) return OdERR_SUBSCHEMA_NOT_OPENED;
    dict = opened;
    return 0;
}

int OdMasterDict::GetBaseFromAdmin(const OdString& server, const OdString& name, OdBase*& base) {
    // A child already open is returned without taking another link. The master thus holds one link
    // per child, which matches the one that ReleaseChild gives back.
    if (OdClassDict* child = OpenChild(name)) {
        base = child;
        return child->GetLinkCount();
    }
    OdClassDict* sub = nullptr;
    int r = admin ? admin->OpenSubSchema(sub, name) : kNotOpened;
    if (r >= 0 && sub) {
        // A link count of 1 is the link just taken, so nobody else holds this dictionary. Only
        // then does it take over the master's generic access; a shared one keeps its own setting.
        if (sub->GetLinkCount() == 1 && AllowsGenericAccess()) sub->AllowGenericAccess();
        // From now on the sub-schema's handles name the master's unique ids.
        sub->SetMasterDict(this);
        ForgetUniqueIds(sub);
        {
            // The child is entered before the version check because CheckVersions finds the
            // directory entry by the name that NameOf reads from this list.
            std::lock_guard<std::mutex> lock(cacheMutex);
            openedChildren.push_back({sub, name});
            children.Append(new OdBaseListItem(sub));
        }
        r = CheckVersions(sub);
        // A refused sub-schema is taken out of the lists again and its link returned, so a later
        // attempt starts afresh and does not find it through OpenChild.
        if (r < 0) ReleaseChild(sub);
    } else if (r >= 0) {
        // Success without a dictionary is turned into an error here, so sub is not null when the
        // end of the method reads its link count.
        r = OdERR_SUBSCHEMA_NOT_OPENED;
    }
    OdRoot* root = Root();
    int32_t trace = 0;
    if (root && root->GetConfig()) {
        const OdString section[2] = {OdString("debug"), OdString()};
        root->GetConfig()->Get(OdString("subSchemaOpen"), trace, section);
    }
    if (trace > 0) {
        std::cout << "OdMasterDict::GetBaseFromAdmin( '" << (server.StrGet() ? server.StrGet() : "")
                  << "', '" << (name.StrGet() ? name.StrGet() : "") << "' ) err=" << r << std::endl;
    }
    if (r < 0) {
        base = nullptr;
        // The callers reduce this code to OdERR_SUBSCHEMA_NOT_OPENED, so the exact one is kept
        // here, where Open fetches it.
        SetLastBaseError(r);
        return r;
    }
    base = sub;
    return sub->GetLinkCount();
}

int OdMasterDict::CloseAllChildren() {
    int r = 0;
    while (r == 0) {
        OdClassDict* sub = nullptr;
        {
            std::lock_guard<std::mutex> lock(cacheMutex);
            if (openedChildren.empty()) break;
            // Only the pointer is taken under the lock, because ReleaseChild locks cacheMutex
            // itself. ReleaseChild removes the entry even when it returns an error, so the front
            // changes with each round and the loop ends.
            sub = openedChildren.front().dict;
        }
        r = ReleaseChild(sub);
        if (r == kEndOfSet) r = 0;
    }
    InvalidateCaches();
    return r;
}

// Compares the version info recorded in the master's directory with what the sub-schema reports
// now. Equal info passes in any mode; a difference can pass only in maintenance mode.
int OdMasterDict::CheckVersions(OdClassDict*& subSchema) {
    if (!subSchema) return OdERR_SUBSCHEMA_NOT_ATTACHED;
    OdDictVersInfo recorded;
    if (baseDirectory.FindDictVersInfo(OdString(), NameOf(subSchema),
                                       recorded) != 0)
        return OdERR_SUBSCHEMA_NOT_ATTACHED;
    OdDictVersInfo current;
    if (OdAdmin* subAdmin = subSchema->GetAdmin()) subAdmin->GetDictVersInfo(current);
    if (recorded == current) return 0;
    if (!(runningMode & OdRUN_MAINTENANCE)) return OdERR_SUBSCHEMA_MODIFIED;
    // A zero creation time means that no version has been recorded for the entry yet, so there is
    // nothing to compare with.
    if (recorded.creation == OdZeroDateTime()) return 0;
    // The same schema may have moved forward but not back: recorded revision 3 against current 5
    // passes, 5 against 3 is refused. Another creation time means a different schema under the
    // same name and is refused too.
    if (recorded.creation == current.creation && recorded.revision <= current.revision) return 0;
    return OdERR_SUBSCHEMA_MODIFIED;
}

// ---- attaching, removing, updating ---------------------------------------------------------------

int OdMasterDict::AddDictionary(const OdString& name) { return Attach(name, 0); }

int OdMasterDict::Attach(const OdString& name, unsigned short mode) {
    const int allowed = CheckExclusiveLocal();
    if (allowed != 0) return allowed;
    MTXChecker lock("OdMasterDict::AddDictionary", 1, this);
    int16_t id = -1;
    if (baseDirectory.FindId(OdString(), name, id) == 0) return OdERR_ENTRY_EXISTS;
    int r = _BeginTransaction();
    if (r < 0) return r;
    r = baseDirectory.GetId(OdString(), name, id, this, 1);
    // An id of 0 is not accepted, since GetDictionaryById would answer it with the first
    // sub-schema whatever entry it belongs to. The flag also tells the undo below whether there is
    // an entry to remove.
    const bool registered = r == 0 && id > 0;
    if (r == 0 && !registered) r = OdERR_NO_DATABASE;
    if (r == 0) {
        // The mode is raised for the mapping update alone, so that a sub-schema whose version is
        // not yet recorded can be opened. The scope ends before the commit.
        OdMaintenanceModeScope attaching(runningMode);
        r = UpdateMapping(mode);
    }
    if (r == 0) {
        _CommitTransaction();
        return 0;
    }
    _AbortTransaction();
    // The directory and the mapping are left as they were before the attach.
    if (OdClassDict* opened = OpenChild(name)) ReleaseChild(opened);
    if (registered) baseDirectory.RemoveEntryById(id, this);
    ReloadMapping();
    return r;
}

int OdMasterDict::RemoveDictionary(const OdString& name) {
    const int allowed = CheckExclusiveLocal();
    if (allowed != 0) return allowed;
    MTXChecker lock("OdMasterDict::RemoveDictionary", 1, this);
    int16_t id = -1;
    if (baseDirectory.FindId(OdString(), name, id) != 0) return OdERR_KEY_NOT_FOUND;
    OdDictVersInfo recorded;
    // Saved now because the entry, and the version info with it, is gone after the removal. The
    // undo path writes it back.
    baseDirectory.FindDictVersInfo(OdString(), name, recorded);
    // The sub-schema is closed before its entry goes. If the removal fails later it stays closed,
    // and the next look-up opens it again.
    if (OdClassDict* opened = OpenChild(name)) ReleaseChild(opened);
    // Offsets after the removed sub-schema shift: no cache may answer it or them any more.
    InvalidateCaches();
    int r = _BeginTransaction();
    if (r < 0) return r;
    r = baseDirectory.RemoveEntryById(id, this);
    const bool removed = r == 0;
    if (r == 0) r = UpdateMapping(0);
    if (r == 0) {
        _CommitTransaction();
        return 0;
    }
    _AbortTransaction();
    if (removed) {
        // The entry must come back under its old id, because the mapping entries name their
        // sub-schema by that number. A fresh id would leave them pointing nowhere.
        int16_t again = id;
        if (baseDirectory.CreateEntryWithId(OdString(), name, again, this, 1) == 0)
            baseDirectory.UpdateDictVersInfo(this, OdString(), name, recorded);
    }
    InvalidateCaches();
    ReloadMapping();
    return r;
}

int OdMasterDict::Update(const OdString& name, unsigned short) {
    if (commMode != OdCM_LOCAL) return OdERR_LOCAL_ONLY;
    // Set before Open, not just around the mapping update, because Open may already open the
    // sub-schemas and would refuse the changed ones that this call is meant to take in.
    OdMaintenanceModeScope updating(runningMode);
    int r = 0;
    if (state != OdOPENED)
        r = Open(name, OdOPEN_EXCLUSIVE, nullptr, UsesFactory());
    else if (!(openMode & OdOPEN_EXCLUSIVE))
        r = OdERR_NO_EXCLUSIVE_ACCESS;
    // Warnings above 0 from Open do not stop the update. A master opened here stays open
    // afterwards.
    if (r < 0) return r;
    MTXChecker lock("OdMasterDict::Update", 1, this);
    r = _BeginTransaction();
    if (r < 0) return r;
    // Sub-schemas opened before the update answer from their new state.
    InvalidateCaches();
    r = UpdateMapping(0);
    if (r == 0) {
        _CommitTransaction();
        return 0;
    }
    _AbortTransaction();
    ReloadMapping();
    return r;
}

// ---- operations of the class dictionary ----------------------------------------------------------

int OdMasterDict::CreateDatabase(const OdString& name, const OdString& dictName,
                                 const OdString& dictServer, OdCreateLocation location,
                                 OdParameterList* parameters) {
    // The classes come from the sub-schemas, so a master without one has nothing to build a
    // database from.
    if (GetNumDictionaries() == 0) return OdERR_NEED_SUBSCHEMA;
    return OdClassDict::CreateDatabase(name, dictName, dictServer, location, parameters);
}

int OdMasterDict::OpenApplicationClasses(OdBase* base, const OdFactoryTab* table,
                                         unsigned short use) {
    // Without a base, or with use 0, this is a successful no-op. Otherwise the first sub-schema
    // alone gets the request.
    if (!base || !use) return 0;
    OdClassDict* first = nullptr;
    const int r = GetDictionaryByOffset(0, first);
    if (r == kEndOfSet) return OdERR_NEED_SUBSCHEMA;
    if (r != 0) return r;
    return first->OpenApplicationClasses(base, table, use);
}

int OdMasterDict::AddDesc(OdMetaType* desc, unsigned short& changes, int noStore, OdConfig* cfg) {
    if (!cfg || !desc) return OdERR_MASTER_REFUSES;
    MTXChecker lock("OdMasterDict::AddDesc", 1, this);
    OdClassDict* sub = nullptr;
    OdClassMappingEntry* known = nullptr;
    // A class known by name goes to the sub-schema that already holds it, and a new one to the
    // first sub-schema, so adding a class again does not move it.
    int r = mapping->FindByName(desc->typeName, known) == 0 ? SubSchemaOfEntry(known, sub)
                                                             : GetDictionaryByOffset(0, sub);
    if (r == kEndOfSet) return OdERR_NEED_SUBSCHEMA;
    if (r != 0) return r;
    desc->UnAssign();
    r = sub->AddDesc(desc, changes, noStore, cfg);
    if (r < 0 || changes == 0) return r;
    // What the sub-schema added is entered under its own class id (a class new to the mapping
    // went to the first sub-schema).
    int16_t dictId = 0;
    // For a class id outside the user range the name is not looked up and dictId stays 0, the
    // number GetDictionaryById answers with the first sub-schema.
    if (IsUserClassId(&desc->descid) && DictIdOfName(NameOf(sub), dictId) != 0)
        return OdERR_SUBSCHEMA_NOT_ATTACHED;
    OdClassMappingEntry* entry = nullptr;
    const int added = mapping->AddEntry(desc->descid, static_cast<uint16_t>(dictId),
                                        desc->typeName, OdMAPPING_KEEP_LOCAL_ID, entry);
    // An entry that exists already is fine: the class was known and has only changed.
    if (added < 0 && added != OdERR_ENTRY_EXISTS) return added;
    // Without exclusive access the new entry lives in memory only and is gone when the mapping is
    // next cleared or reloaded.
    if (openMode & OdOPEN_EXCLUSIVE) {
        const int stored = mapping->Store(this);
        if (stored < 0) return stored;
    }
    return r;
}

int OdMasterDict::UpdateBaseClasses(OdBase* base, const OdFactoryTab* table) {
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        int r = GetDictionaryByOffset(offset, sub);
        if (r == kEndOfSet) return 0;
        if (r == 0) r = sub->UpdateBaseClasses(base, table);
        // An error ends the walk, so sub-schemas after the failing one are not updated, while
        // those before it stay updated.
        if (r < 0) return r;
    }
}

int OdMasterDict::Link() {
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        int r = GetDictionaryByOffset(offset, sub);
        if (r == kEndOfSet) return 0;
        if (r != 0) return r;
        // Cleared for each sub-schema, so that only errors of this run can be passed on to the
        // master below.
        sub->GetLinkErrorMgr().Clear();
        // A sub-schema links (and, opened for writing, stores) its classes in its own terms:
        // its local class ids, not the master's unique ones.
        sub->SetMasterDict(nullptr);
        ForgetUniqueIds(sub);
        r = sub->Link();
        // The master is set again before the result is looked at, so a failed link also leaves the
        // sub-schema attached. The ids are forgotten on both changes, since those from one state
        // would be wrong in the other.
        sub->SetMasterDict(this);
        ForgetUniqueIds(sub);
        if (r < 0) {
            // The caller asks the master for link errors, so those of the failing sub-schema are
            // passed on. Detach has to wait until after the loop, which still reads from this
            // manager.
            OdLinkErrorMgr& errors = sub->GetLinkErrorMgr();
            for (uint32_t i = 0; i < errors.GetCount(); ++i) {
                OdLinkError* error = nullptr;
                if (errors.Get(error, static_cast<int>(i)) == 0 && error)
                    GetLinkErrorMgr().Add(error);
            }
            errors.Detach();
            return r;
        }
    }
}

int OdMasterDict::PrintPersMapping(OdOutStreamStub& out) {
    MTXChecker lock("OdMasterDict::PrintPersMapping", 0, this);
    mapping->Print(out);
    return 0;
}

// ---- refused: the classes live in the sub-schemas ------------------------------------------------

int OdMasterDict::ConvertDatabase(const OdString&, OdParameterList*) { return OdERR_MASTER_REFUSES; }
int OdMasterDict::DeleteDesc(const OdClassId&) { return OdERR_MASTER_REFUSES; }
int OdMasterDict::DeleteDesc(const OdString&) { return OdERR_MASTER_REFUSES; }
int OdMasterDict::PurgeDesc(const OdString&) { return OdERR_MASTER_REFUSES; }
int OdMasterDict::BeginModify() { return OdERR_MASTER_REFUSES; }
int OdMasterDict::EndModify() { return OdERR_MASTER_REFUSES; }
int OdMasterDict::AbortModify() { return OdERR_MASTER_REFUSES; }
int OdMasterDict::RegisterAliasClassName(const OdString&, const OdString&, const OdString&) {
    return OdERR_MASTER_REFUSES;
}
int OdMasterDict::RemoveAliasClassName(const OdString&, const OdString&) {
    return OdERR_MASTER_REFUSES;
}
int OdMasterDict::LinkLookup(OdMetaType*& desc, OdClassId&, const OdString&, int) {
    // Cleared although the call is refused, so the caller is not left with an old pointer.
    desc = nullptr;
    return OdERR_MASTER_REFUSES;
}
int OdMasterDict::AddBuiltinDescs(OdMetaTypeFactory* const*) { return OdERR_MASTER_REFUSES; }
int OdMasterDict::SetExtentCount(unsigned long) { return OdERR_MASTER_REFUSES; }
int OdMasterDict::GetDescExtent(OdMetaTypeAllSet*& extent) {
    extent = nullptr;
    return OdERR_MASTER_REFUSES;
}
