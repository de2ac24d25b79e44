// The dictionary part of the administration object: opening (or taking) the dictionary of a
// database, checking the database against it, sub-schemas of a master dictionary, giving the
// dictionary back, the root-level records and versions of the local object, and the creation of
// a database for a dictionary.
#include <odcore/odadmin.h>

#include <odcore/odbase.h>
#include <odcore/odbasedirectory.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odinit.h>
#include <odcore/odregistry.h>
#include <odcore/odrootblock.h>

#include <odtypes/odtypemgr.h>

#include "../objects/odbasenames.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// ---- the dictionary opener ----

// The dictionary of a database is one already open in this process (listed in the kernel root
// under the recorded name, or with the resolved path as its physical name), else the stored
// dictionary the root opens. Each find takes a link that the give-back returns.
int FindOpenDictionary(const OdString& server, const OdString& name, const OdString& path,
                       unsigned short factories, OdClassDict*& dict) {
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    if (!root || !root->GetBaseList()) return OdERR_DATABASE_NOT_FOUND;
    constexpr int kinds = OdKIND_DICTIONARY | OdKIND_MASTERDICT;
    OdBase* found = nullptr;
    // The look-up by name comes first; the list is searched by path only when it finds nothing, so
    // a dictionary opened under another name is still shared. An empty path matches nothing.
    if (!root->IsOpen(name, kinds, &found)) {
        // Keeps the list of open bases unchanged while it is walked.
        CSChecker guard("OdAdmin::OpenDictionary", OdCSRootObject, OdRoot::ThreadMgr());
        for (OdBaseListItem* item = root->GetBaseList()->Head(); item && !found;
             item = OdBaseList::Next(item)) {
            OdBase* candidate = item->handle;
            if (candidate && item->state == OdOPENED && (candidate->KindMask() & kinds) &&
                !path.IsEmpty() && OdSameName(candidate->GetPhysicalName(), path))
                found = candidate;
        }
    }
    OdClassDict* opened = found ? found->cast2OdClassDict() : nullptr;
    if (opened) {
        dict = opened;
        return opened->IncrementLinkCount();
    }
    // Not open in this process: the root opens the stored dictionary (its first link).
    OdClassDict* stored = nullptr;
    const int r = root->GetDictionary(server, name, factories, stored);
    if (r < 0) {
        delete stored;  // a handle that did not open is the caller's
        // A root that cannot open stored dictionaries is reported like a dictionary that was not
        // found.
        return r == OdERR_NOT_IMPLEMENTED ? OdERR_DATABASE_NOT_FOUND : r;
    }
    dict = stored;
    return r;
}

// The last give-back of a dictionary the root opened closes and destroys it.
int GiveBackDictionary(OdClassDict* dict) {
    if (!dict) return 0;
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    // The root closes the dictionary only for the last link of an opened one that is in its list.
    // In every other case just the link count goes down, and the caller learns how many links are
    // left.
    if (root && dict->GetLinkCount() == 1 && dict->GetState() == OdOPENED &&
        root->GetBaseList()->FindItem(dict))
        return root->UngetDictionary(dict);
    const int left = dict->DecrementLinkCount();
    return left > 0 ? left : 0;
}

std::mutex openerMutex;
OdDictionaryOpener currentOpener{&FindOpenDictionary, &GiveBackDictionary};

// Returns a copy, so the lock is free again before the opener runs. An opener that opens a further
// dictionary would otherwise wait on a mutex its own thread holds.
OdDictionaryOpener Opener() {
    std::lock_guard<std::mutex> lock(openerMutex);
    return currentOpener;
}

// Opens through the opener: 0 (a link count counts as 0) or the opener's error.
int OpenThroughOpener(const OdString& server, const OdString& name, const OdString& path,
                      unsigned short factories, OdClassDict*& dict) {
    const int r = Opener().open(server, name, path, factories, dict);
    return r > 0 ? 0 : r;
}

// Gives back an opened dictionary; dict becomes null when the last link went.
void GiveBack(OdClassDict*& dict) {
    // A result other than 0 means that links are left or the give-back failed, and dict keeps its
    // value.
    if (dict && Opener().giveBack(dict) == 0) dict = nullptr;
}

}  // namespace

// Replaces both functions together and returns the former pair, so that a caller can put it back
// later. If either function is null, the built-in pair is set again, so a link is not taken by one
// pair's open with no give-back beside it.
OdDictionaryOpener OdSetDictionaryOpener(const OdDictionaryOpener& opener) {
    std::lock_guard<std::mutex> lock(openerMutex);
    const OdDictionaryOpener previous = currentOpener;
    if (opener.open && opener.giveBack)
        currentOpener = opener;
    else
        currentOpener = OdDictionaryOpener{&FindOpenDictionary, &GiveBackDictionary};
    return previous;
}

// ---- OdAdmin: the dictionary ----

OdString OdAdmin::PhysicalName() const { return base ? base->GetPhysicalName() : OdString(); }

void OdAdmin::RecordDictionaryNames(OdClassDict* dict, const OdDateTime& date) const {
    if (!base || !dict) return;
    base->SetDictionaryNames(dict->GetDbName(), dict->GetLogicalName(), dict->GetPhysicalName(),
                             date);
}

int OdAdmin::GetDictionaryServer(OdString& server) {
    if (base) server = base->GetServer();
    return 0;
}

int OdAdmin::CloseBase() {
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    if (!base || !root) return 0;
    return root->UngetBase(base);
}

// Connects this object to its dictionary. A given dictionary is used as it is, with one more link;
// with a null dict the name recorded in the database is resolved, opened and checked against the
// database. A dictionary that is its own base gets no link, and dictionaryTaken notes whether
// CloseDictionary has one to return.
int OdAdmin::OpenDictionary(OdClassDict*& dict) {
    int r = 0;
    OdDateTime date;
    bool opened = false;
    if (dict) {
        ODAX_ASSERT(dict->GetState() & OdOPENED);
        if (static_cast<OdBase*>(dict) != base) dict->IncrementLinkCount();
        opened = static_cast<OdBase*>(dict) != base;
    } else {
        OdString name;
        OdString server;
        r = GetDBDictionary(name, server, date);
        if (r >= 0) {
            // With a base, its server replaces the one recorded in the database.
            GetDictionaryServer(server);
            const OdString physical = PhysicalName();
            OdBaseLocation::ConstructDictionaryName(physical, name);
            if (name.IsEmpty()) return OdERR_NO_DICTIONARY_NAME;
            // The recorded name is taken relative to the directory of the database (never the
            // process's current directory) and may not leave it.
            OdString path;
            // Without a physical name there is no directory to resolve against; the path stays
            // empty and the opener can go by the name alone.
            r = physical.IsEmpty() ? 0 : OdBaseLocation::ResolveDictionaryPath(physical, name, path);
            // The database's factory word: a generic open finds its dictionary generic too.
            const unsigned short factories = base ? base->GetWithFactories() : 1;
            if (r == 0) r = OpenThroughOpener(server, name, path, factories, dict);
            opened = r == 0 && dict && static_cast<OdBase*>(dict) != base;
            // The versions are compared only after a successful open. A positive result is a
            // warning that goes through to the caller, with the dictionary set.
            r = r == 0 ? CheckVersions(dict) : MapOpenDictionaryErrorCodes(r);
        }
    }
    // Done before the error test, so the base also carries the names of a dictionary that opened
    // but did not pass CheckVersions.
    RecordDictionaryNames(dict, date);
    if (r < 0) {
        // Returns only a link taken in this call. GiveBack sets dict to null when that was the
        // last one, so the caller is not left with a destroyed dictionary.
        if (opened) GiveBack(dict);
        dictionary = nullptr;
        dictionaryTaken = false;
        return r;
    }
    dictionary = dict;
    dictionaryTaken = opened;
    return r;
}

// Returns the link OpenDictionary took, if any. Links that others still hold are no error, so a
// positive count becomes 0. Both members are cleared even when the give-back fails, which makes a
// second call do nothing.
int OdAdmin::CloseDictionary() {
    int r = 0;
    if (dictionary && dictionaryTaken && static_cast<OdBase*>(dictionary) != base) {
        r = Opener().giveBack(dictionary);
        if (r > 0) r = 0;
    }
    dictionary = nullptr;
    dictionaryTaken = false;
    return r;
}

// Opens a sub-schema by a name relative to the master dictionary this object belongs to. The
// caller must pass a null dict and owns the link it gets; the dictionary member is not touched, so
// CloseDictionary does not return it.
int OdAdmin::OpenSubSchema(OdClassDict*& dict, const OdString& name) {
    OdClassDict* master = base ? base->cast2OdClassDict() : nullptr;
    if (!master || !master->IsMasterDict()) return OdERR_SUBSCHEMA_NOT_OPENED;
    if (dict) return OdERR_ILLEGAL_PARAMETER;
    OdString full = name;
    OdBaseLocation::ConstructDictionaryName(master->GetPhysicalName(), full);
    if (full.IsEmpty()) return OdERR_NO_DICTIONARY_NAME;
    OdString path;
    int r = master->GetPhysicalName().IsEmpty()
                ? 0
                : OdBaseLocation::ResolveDictionaryPath(master->GetPhysicalName(), full, path);
    if (r == 0) r = OpenThroughOpener(master->GetServer(), full, path, master->UsesFactory(), dict);
    const bool opened = r == 0 && dict;
    // A master dictionary cannot serve as a sub-schema. It did open, though, so its link is given
    // back below.
    if (opened && dict->IsMasterDict())
        r = OdERR_OPENS_AS_MASTER;
    else if (r != 0)
        r = MapOpenDictionaryErrorCodes(r);
    // The master's own comparison of its sub-schemas comes with the master dictionary.
    if (r < 0 && opened) GiveBack(dict);
    return r;
}

// Compares the database with its dictionary in this order: recorded version information, type
// manager version, file format, index version. The first error ends the later comparisons, and a
// warning from the first step is returned only when all the others pass.
int OdAdmin::CheckVersions(OdClassDict* dict) {
    OdAdmin* other = dict ? dict->GetAdmin() : nullptr;
    if (!other) return OdERR_NO_DATABASE;
    const uint16_t mode = RunningMode();
    int r = 0;
    OdDictVersInfo recorded;
    // A result other than 0 means that there is recorded information; the dictionary then examines
    // it against its revision log. With 0 this step is left out.
    if (GetDictVersInfo(recorded) != 0) {
        r = other->ExamineRevLog(recorded);
        if (r == OdERR_DICT_EVOLVED && (mode & OdRUN_MAINTENANCE)) {
            flags |= OdADMIN_EVOLVED_READONLY;
            // A maintenance run accepts an evolved dictionary and skips the remaining comparisons;
            // only the flag notes it.
            return 0;
        }
        if (r == OdERR_DICT_EVOLVED && OpenMode() == OdOPEN_READONLY) {
            // A read-only open goes on with a warning, while an open for writing gets the error.
            flags |= OdADMIN_EVOLVED_READONLY;
            r = OdWARN_DICT_EVOLVED_READONLY;
        } else if (r < 0) {
            return r;
        }
    }
    const int warning = r > 0 ? r : 0;
    r = 0;
    const uint16_t dbTM = GetTypeMgrVersion();
    // A dictionary without a type manager counts as having the database's version, so neither
    // comparison below applies.
    const uint16_t dictTM = dict->GetTypeMgr() ? dict->GetTypeMgr()->GetFactory() : dbTM;
    // With version 4 in the database and 5 in the dictionary the database is the older one; the
    // other way round it is the dictionary.
    if (dbTM < dictTM) r = OdERR_DB_OLDER_VERSION;
    if (dbTM > dictTM) r = OdERR_DICT_OLDER;
    if (r < 0) AddRunningMode(OdRUN_OPENFAILED);
    if (r >= 0) {
        const uint32_t dbFormat = formatVersion;
        const uint32_t dictFormat = other->formatVersion;
        // A dictionary conversion asks only that the dictionary has the current layout. Ordinary
        // opens need both files on the same side of OdFORMAT_CURRENT_LAYOUT, so different formats
        // on one side are accepted. Old-format and conversion runs skip the comparison.
        if (mode & OdRUN_DICTCONVERT) {
            if (dictFormat < OdFORMAT_CURRENT_LAYOUT) r = OdERR_DICT_OLDER;
        } else if (!(mode & (OdRUN_OLDFORMAT | OdRUN_CONVERSION))) {
            if (dbFormat < OdFORMAT_CURRENT_LAYOUT && dictFormat >= OdFORMAT_CURRENT_LAYOUT)
                r = OdERR_DB_OLDER_VERSION;
            else if (dictFormat < OdFORMAT_CURRENT_LAYOUT && dbFormat >= OdFORMAT_CURRENT_LAYOUT)
                r = OdERR_DICT_OLDER;
        }
        if (r < 0) AddRunningMode(OdRUN_OPENFAILED);
    }
    if (r >= 0) {
        unsigned short structure = 0, index = 0, revision = 0;
        unsigned short dictStructure = 0, dictIndex = 0, dictRevision = 0;
        GetVersions(structure, index, revision);
        other->GetVersions(dictStructure, dictIndex, dictRevision);
        // All three versions are read, but only the index version decides here.
        if (index != dictIndex) r = OdERR_INDEX_VERSION;
    }
    if (r == OdERR_INDEX_VERSION || r == OdERR_STRUCTURE_CHANGED || r == OdERR_DICT_DATE_MISMATCH) {
        // An old-format run accepts the difference for a database of format 8 or less; from format
        // 9 on only the mode tests below can lift it.
        if ((mode & OdRUN_OLDFORMAT) && formatVersion < 9)
            r = 0;
        else if (r == OdERR_INDEX_VERSION && (mode & 0x43))
            r = 0;
        else if (r == OdERR_STRUCTURE_CHANGED && (mode & 0xC3))
            r = 0;
    }
    return r == 0 ? warning : r;
}

int OdAdmin::MapOpenDictionaryErrorCodes(int code) {
    return OdRootRecords::MapOpenDictionaryErrorCodes(code);
}

// ---- OdLocalAdmin: root-level records and versions ----

uint16_t OdLocalAdmin::RunningMode() const { return owner ? owner->runningMode : 0; }

void OdLocalAdmin::AddRunningMode(uint16_t bits) {
    if (owner) owner->runningMode |= bits;
}

uint16_t OdLocalAdmin::OpenMode() const { return owner ? owner->openMode : 0; }

// The owner's name goes first because a local object can work without a base, as in
// CreateDatabase.
OdString OdLocalAdmin::PhysicalName() const {
    return owner ? owner->physicalName : OdAdmin::PhysicalName();
}

int OdLocalAdmin::GetDBDictionary(OdString& name, OdString& server, OdDateTime& date) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    rootBlock->GetDictionary(name, server);
    date = rootBlock->dictVersion.creation;
    return 0;
}

// Changes name, server and creation date together and saves them as one record. The old values are
// copied beforehand, since a failed save has to undo all three in memory.
int OdLocalAdmin::SetDBDictionary(const OdString& name, const OdString& server,
                                  const OdDateTime& date) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    const OdString oldName = rootBlock->dictName;
    const OdString oldServer = rootBlock->dictServer;
    const OdDateTime oldDate = rootBlock->dictVersion.creation;
    int r = rootBlock->SetDictionary(name, server);
    if (r == 0) {
        rootBlock->dictVersion.creation = date;
        r = rootBlock->Save();
    }
    if (r != 0) {  // the record on file keeps the old names: so does the root block
        rootBlock->SetDictionary(oldName, oldServer);
        rootBlock->dictVersion.creation = oldDate;
    }
    return r;
}

// Without a root block the answer is 5, the default that Open also starts from.
uint16_t OdLocalAdmin::GetTypeMgrVersion() const {
    return rootBlock ? rootBlock->typeManagerVersion : 5;
}

// Without records the answer is 0, which CheckVersions reads as no recorded information.
int OdLocalAdmin::GetDictVersInfo(OdDictVersInfo& info) {
    return records ? records->GetDictVersInfo(info) : 0;
}

// The new values must be in the root block for Save to write them; when it fails, the old ones
// return so that memory and file agree.
int OdLocalAdmin::SetDictVersInfo(const OdDictVersInfo& info) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    const OdDictVersInfo old = rootBlock->dictVersion;
    rootBlock->dictVersion = info;
    const int r = rootBlock->Save();
    if (r != 0) rootBlock->dictVersion = old;
    return r;
}

int OdLocalAdmin::ExamineRevLog(OdDictVersInfo& want) {
    return records ? records->ExamineRevLog(want) : OdERR_NO_DATABASE;
}

int OdLocalAdmin::GetCreationTime(OdDateTime& time) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    time = rootBlock->creationTime;
    return 0;
}

int OdLocalAdmin::GetModifyTime(OdDateTime& time) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    time = rootBlock->dictVersion.revisionTime;
    return 0;
}

int OdLocalAdmin::GetParentBase(OdString& name, OdDateTime& time) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    name = rootBlock->parentName;
    time = rootBlock->parentTime;
    return 0;
}

int OdLocalAdmin::SetParentBase(OdString& name, OdDateTime& time) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    const OdString oldName = rootBlock->parentName;
    const OdDateTime oldTime = rootBlock->parentTime;
    rootBlock->parentName = name;
    rootBlock->parentTime = time;
    // One save covers both fields, so name and time change on file together or are both put back
    // in memory.
    const int r = rootBlock->Save();
    if (r != 0) {
        rootBlock->parentName = oldName;
        rootBlock->parentTime = oldTime;
    }
    return r;
}

int OdLocalAdmin::GetVersions(unsigned short& structure, unsigned short& index,
                              unsigned short& revision) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    structure = rootBlock->dictVersion.structureVersion;
    index = rootBlock->dictVersion.indexVersion;
    revision = rootBlock->dictVersion.revision;
    return 0;
}

// For a database, the dictionary's recorded version information goes along with the numbers. A
// dictionary, or a database whose dictionary has none, passes null instead.
int OdLocalAdmin::SetVersions(unsigned short structure, unsigned short index,
                              unsigned short revision, OdRevisionLog* rev, OdUpdateLogs* upd) {
    if (!records) return OdERR_NO_DATABASE;
    OdDictVersInfo state;
    OdAdmin* dictAdmin = dictionary ? dictionary->GetAdmin() : nullptr;
    // The tests run from left to right, so state is filled only for a database with a dictionary
    // administration object other than this one.
    const bool fromDictionary =
        !IsDictionary() && dictAdmin && dictAdmin != this && dictAdmin->GetDictVersInfo(state) != 0;
    return records->SetVersions(structure, index, revision, rev, upd,
                                fromDictionary ? &state : nullptr);
}

int OdLocalAdmin::GetRevision(unsigned short fromRevision, OdRevisionLogs& revs,
                              OdUpdateLogs& upds) {
    return records ? records->GetRevision(fromRevision, revs, upds) : OdERR_NO_DATABASE;
}

int OdLocalAdmin::StoreRawMemFile(MemFile* mf, unsigned short slot) {
    return records ? records->StoreRawMemFile(mf, slot) : OdERR_NO_DATABASE;
}

int OdLocalAdmin::LoadRawMemFile(MemFile* mf, unsigned short slot) {
    return records ? records->LoadRawMemFile(mf, slot) : OdERR_NO_DATABASE;
}

// ---- OdLocalAdmin: creating a database for this dictionary ----

int OdLocalAdmin::CreateDatabase(const OdString& name, const OdString& dictName,
                                 const OdString& dictServer, OdParameterList* /*parameters*/) {
    ODAX_ASSERT(IsDictionary());
    if (!IsDictionary()) return OdERR_OPENS_AS_PLAIN;
    if (!dictionary || state != 2) return OdERR_NOT_OPENED;
    OdDataFileOwner created;
    created.logicalName = name;
    created.physicalName = name;
    created.openMode = OdOPEN_EXCLUSIVE;
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    if (root) {
        // With a kernel root the name is mapped to a physical one; without a root the given name
        // is used for both.
        const int mapped = root->MapName(OdString(), name, created.physicalName);
        if (mapped < 0) return mapped;
    }
    OdDateTime creation;
    unsigned short structure = 0, index = 0, revision = 0;
    // Read before the file is made, so a failure here leaves nothing on disk to remove.
    int r = GetCreationTime(creation);
    if (r == 0) r = GetVersions(structure, index, revision);
    if (r != 0) return r;

    // The object keeps a pointer to created, which is declared first and therefore outlives it.
    OdLocalAdmin admin(&created, nullptr);
    // The new object has no base, so its open takes a link on this dictionary; its Close gives the
    // link back.
    r = admin.Open(dictionary, 1, OdBaseLocation(0));
    if (r < 0) return r;
    const int warning = r;
    r = admin.SetDBDictionary(dictName, dictServer, creation);
    if (r == 0) r = admin.SetVersions(structure, index, revision, nullptr, nullptr);
    // Fixed before the close, so an error from closing alone is returned but does not remove the
    // file.
    const bool failed = r != 0;
    OdString dataFile;
    // The path must be copied now, because Close destroys the root block that holds it.
    if (failed && admin.GetRootBlock()) dataFile = admin.GetRootBlock()->path;
    const int closed = admin.Close();
    if (r == 0) r = closed;
    if (failed && !dataFile.IsEmpty()) {
        // A database that did not receive its dictionary is not left behind.
        std::error_code ignored;
        // Runs after the close, when the object no longer holds the file. The overload with an
        // error code does not throw, and a failed removal leaves the first error as the result.
        std::filesystem::remove(dataFile.StrGet(), ignored);
    }
    return r == 0 ? warning : r;
}

// ---- OdAdmin: the record of the directory of databases ----

int OdAdmin::StoreBaseDirectory(MemFile*, unsigned short) { return OdERR_NOT_IMPLEMENTED; }

int OdAdmin::LoadBaseDirectory(MemFile*, unsigned short) { return OdERR_NOT_IMPLEMENTED; }

int OdAdmin::LockBaseDirectory(unsigned short) { return OdERR_NOT_IMPLEMENTED; }

// The lock is a flag of this object without a count, so one release ends it however often it was
// set.
int OdLocalAdmin::LockBaseDirectory(unsigned short lockMode) {
    if (lockMode == OdDIRECTORY_LOCK) {
        baseDirectoryLocked = true;
        return 0;
    }
    if (lockMode == OdDIRECTORY_NO_LOCK) {
        baseDirectoryLocked = false;
        return 0;
    }
    return OdERR_ILLEGAL_PARAMETER;
}

int OdLocalAdmin::StoreBaseDirectory(MemFile* record, unsigned short lockMode) {
    if (!records) return OdERR_NO_DATABASE;
    // An unknown mode is refused before the record is written; LockBaseDirectory would notice it
    // only afterwards.
    if (lockMode != OdDIRECTORY_LOCK && lockMode != OdDIRECTORY_NO_LOCK)
        return OdERR_ILLEGAL_PARAMETER;
    const int r = records->StoreDirectoryRecord(record);
    // The mode takes effect only after a successful store. Storing with OdDIRECTORY_NO_LOCK thus
    // ends a lock taken when the record was loaded, and a failed store leaves it as it was.
    return r != 0 ? r : LockBaseDirectory(lockMode);
}

int OdLocalAdmin::LoadBaseDirectory(MemFile* record, unsigned short lockMode) {
    if (!records) return OdERR_NO_DATABASE;
    if (lockMode != OdDIRECTORY_LOCK && lockMode != OdDIRECTORY_NO_LOCK)
        return OdERR_ILLEGAL_PARAMETER;
    const int r = records->LoadDirectoryRecord(record);
    // A failed load does not change the lock, so a caller that asked for it must not count on
    // holding it.
    return r != 0 ? r : LockBaseDirectory(lockMode);
}

// The answer is 0 until Init has made the records object, and again after Close.
uint16_t OdLocalAdmin::RecordHeaderReserve() { return records ? records->HeaderLength() : 0; }
