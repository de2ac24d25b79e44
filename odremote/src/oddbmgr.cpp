// The server's table of open databases, the client objects' entries and the internal clients.
#include <odremote/oddbmgr.h>

#include <odremote/odcsfac.h>
#include <odremote/odservedclients.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/oddblocation.h>
#include <odcore/odinit.h>
#include <odcore/odmasterdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odparams.h>
#include <odcore/odregistry.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odbasics/oderror.h>
#include <odstore/bks.h>
#include <odsys/odsynchro.h>
#include <odsys/odthreadmgr.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <strings.h>
#include "odsrvutil.h"

// The transaction's entries in the object descriptors of the database (odentryclean.cpp).
int OdCleanObjectLocks(OdAdmin* admin, OdTransaction* transaction);

namespace {

constexpr int kNoAccess = -2032;      // "there is no access to database"
constexpr int kNotFound = -2031;      // "the database was not found"
constexpr int kNoBackup = -2066;      // "no backup running"
// A dictionary open that answers this is tried once more by OdDBdsc::Open with a master dictionary
// handle.
constexpr int kMasterDictOnly = -2801;


// Holds the table's section.
class TableLock {
public:
    // A null section is accepted and makes the lock do nothing, in the constructor and the
    // destructor alike.
    explicit TableLock(OdCritSect* section) : section(section) {
        if (section) section->Begin();
    }
    ~TableLock() {
        if (section) section->Exit();
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    OdCritSect* section;
};

// The calling thread's current server process is none while the kernel opens or closes a
// database of the table: the kernel's own work is nobody's request.
class NoCurrentProcess {
public:
    // The cell is null when the thread has no place for a current process; then there is nothing
    // to save or restore.
    NoCurrentProcess() : cell(OdGetCurrentProcess()) {
        if (cell) {
            saved = *cell;
            *cell = nullptr;
        }
    }
    ~NoCurrentProcess() {
        if (cell) *cell = saved;
    }
    NoCurrentProcess(const NoCurrentProcess&) = delete;
    NoCurrentProcess& operator=(const NoCurrentProcess&) = delete;

private:
    OdProcess** cell;
    OdProcess* saved = nullptr;
};

// Makes a server handle of the kind the flags ask for, prepared for serving.
OdBase* NewServedHandle(bool dictionary, bool master, const OdString& serverName) {
    // The master flag is tested first, so a master dictionary is made even though the dictionary
    // flag is set as well.
    OdBase* handle = master ? static_cast<OdBase*>(new OdMasterDict)
                            : dictionary ? static_cast<OdBase*>(new OdClassDict) : new OdBase;
    auto* factory = new OdServerCommFactory;
    if (handle->PrepareServe(serverName, factory) == 0) factory->Serve(handle);
    return handle;
}

}  // namespace

// ---- OdDBdsc -----------------------------------------------------------------------------------

OdDBdsc::OdDBdsc(const OdString& logical, const OdString& physical, int16_t master)
    : logicalName(logical), physicalName(physical), masterId(master) {}

// The descriptor owns its handle until TakeBase moves it out.
OdDBdsc::~OdDBdsc() { delete handle; }

// Hands the handle and its ownership to the caller. OpenOrReserve uses this after a failed open,
// so that deleting the descriptor does not destroy the handle it returns.
OdBase* OdDBdsc::TakeBase() {
    OdBase* out = handle;
    handle = nullptr;
    return out;
}

int OdDBdsc::SetDatabaseId(int16_t id) {
    if (users == 0) return -1;
    if (handle) handle->SetDBid(id);
    return 0;
}

// Either joins a handle that is already there or makes a new one. A result of 0 or more counts one
// user more; a failed first open leaves the user count at 0 and the handle in place, where the
// table fetches it with TakeBase.
int OdDBdsc::Open(OdDBMgr* table, uint8_t openFlags, uint16_t mode, uint16_t runningMode,
                  OdClassDict* dictionary, OdMasterDict* master, int16_t id,
                  OdParameterList* parameters, bool reserveOnly) {
    if (openMode == OdDB_EXCLUSIVE && (users > 0 || handle)) return kNoAccess;
    // A handle without users is a dictionary whose last direct user has closed it while open
    // databases still link to it; a new open takes it up again.
    const bool sharedHandleWithoutUsers = users == 0 && handle != nullptr;
    if (users > 0 || sharedHandleWithoutUsers) {
        // Sharing needs the very mode the handle was opened with. An exclusive open or a
        // reservation cannot join, whatever the current users are doing.
        if (mode == OdDB_EXCLUSIVE || mode != openMode || reserveOnly) return kNoAccess;
        ++users;
        return 0;
    }
    const bool isDictionary = (openFlags & OdDB_DICTIONARY) != 0;
    NoCurrentProcess none;
    int result = 0;
    bool asMaster = false;
    // Runs at most twice: the second round happens only for a dictionary that answered
    // kMasterDictOnly, and asMaster then stops a third.
    for (;;) {
        // Null in the first round; in the second this destroys the plain dictionary handle whose
        // open failed.
        delete handle;
        handle = NewServedHandle(isDictionary, asMaster, table->GetServerName());
        handle->SetDBid(id);
        handle->SetRunningMode(runningMode);
        openMode = mode;
        // A reservation stops with a prepared handle that is neither created nor opened. It still
        // counts as a user below, so the slot stays taken until it is closed.
        if (reserveOnly) {
            result = 0;
            break;
        }
        if (openFlags & OdDB_CREATE)
            result = handle->Create(logicalName, mode, 0, parameters);
        else
            result = handle->Open(logicalName, mode,
                                  isDictionary ? static_cast<OdClassDict*>(master) : dictionary, 0);
        // The kernel may settle on another physical name than the one the table worked out; later
        // lookups compare against the name stored here.
        if (!handle->GetPhysicalName().IsEmpty()) physicalName = handle->GetPhysicalName();
        // Serving ends before the handle is either replaced in the next round or passed to the
        // caller with its error.
        if (result < 0) handle->TerminateServe();
        if (result == kMasterDictOnly && isDictionary && !asMaster) {
            asMaster = true;
            continue;
        }
        break;
    }
    if (result >= 0) {
        ++users;
        // Served clients' transactions act for their own clients' users and rights.
        OdServedClientDirectory::Instance().ServeFor(handle);
    }
    return result;
}

bool OdDBdsc::IsLinkedElsewhere() const {
    // The descriptor holds one link of a dictionary it opened; every database the kernel opened
    // with that dictionary holds one more and gives it back when it closes.
    return handle && handle->IsDictionary() && handle->GetLinkCount() > 1;
}

// With two users the first call only lowers the count to 1 and answers 0; the second one reaches
// the handle. Closing without users is harmless and also answers 0.
int OdDBdsc::Close() {
    if (users == 0) return 0;
    --users;
    // The locks and watches of the client that leaves went with its transactions (CloseDB).
    if (users > 0) return 0;
    if (!handle) return OdERR_NOT_OPENED;
    // A dictionary that other open databases still use stays open for them; the table closes it
    // when the last of them has given it back (OdDBMgr::DropUnused).
    if (IsLinkedElsewhere()) return 0;
    return CloseHandle();
}

// Destroys the handle without looking at users or links, so callers test those first. A null
// handle answers 0.
int OdDBdsc::CloseHandle() {
    if (!handle) return 0;
    NoCurrentProcess none;
    int result = 0;
    // Only an opened database is closed, which lets a reserved handle or one whose open failed
    // pass through here too. Serving is then ended unless the state is already back at
    // OdINITIALIZED.
    if (handle->GetState() == OdOPENED) result = handle->Close();
    const int terminated = handle->GetState() == OdINITIALIZED ? 0 : handle->TerminateServe();
    // The first error is the one reported: a failed close hides the result of ending the service.
    if (result == 0) result = terminated;
    // A handle that would not close is destroyed all the same: the descriptor goes with its last
    // user, and a handle left behind would hold the files for ever.
    delete handle;
    handle = nullptr;
    return result;
}

// ---- OdDBMgr -----------------------------------------------------------------------------------

OdDBMgr::OdDBMgr(const OdString& name) : serverName(name), section(OdCritSect::Make("OdDBMgr")) {
    ODAX_ASSERT(section != nullptr);
}

OdDBMgr::~OdDBMgr() {
    {
        TableLock lock(section);
        // Databases first: each gives back the dictionary it uses, which can close only then.
        for (const bool dictionaries : {false, true}) {
            for (size_t i = 0; i < table.size(); ++i) {
                OdDBdsc* dsc = table[i];
                // Descriptors without users are left to DropUnused, which knows whether a
                // dictionary is still linked.
                if (!dsc || dsc->GetUsers() == 0) continue;
                const bool isDictionary = dsc->GetBase() && dsc->GetBase()->IsDictionary();
                if (isDictionary != dictionaries) continue;
                // The handle gets its slot number again before it is closed.
                dsc->SetDatabaseId(static_cast<int16_t>(i));
                while (dsc->GetUsers() > 0) dsc->Close();
            }
            // Runs after each of the two passes. After the first one, dictionaries that were
            // waiting only for the databases just closed can go already.
            DropUnused();
        }
        // Whatever is left, such as a dictionary that still has outside links, is destroyed with
        // its descriptor.
        for (OdDBdsc*& dsc : table) {
            delete dsc;
            dsc = nullptr;
        }
    }
    // Stands outside the inner block because the lock's destructor still leaves the section at the
    // end of that block.
    delete section;
}

// The caller must hold the table's section. Freed slots are set to null and not erased, since a
// slot's index is the id of its database and the others must keep theirs.
void OdDBMgr::DropUnused() {
    // Closing a dictionary can give back the link it held of another (a sub-schema's master):
    // until nothing changes.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (OdDBdsc*& dsc : table) {
            if (!dsc || dsc->GetUsers() > 0 || dsc->IsLinkedElsewhere()) continue;
            dsc->CloseHandle();
            delete dsc;
            dsc = nullptr;
            dropped = true;
        }
    }
}

int OdDBMgr::Open(const OdString& logicalName, int16_t& id, OdBase*& handle, uint8_t openFlags,
                  uint16_t openMode, uint16_t runningMode, OdClassDict* dictionary,
                  OdParameterList* parameters) {
    return OpenOrReserve(logicalName, id, handle, openFlags, openMode, runningMode, dictionary,
                         parameters, false);
}

// Takes a slot exclusively with a handle that is not opened, so a second open or reservation of
// the same name is refused until the slot is closed.
int OdDBMgr::Reserve(const OdString& logicalName, int16_t& id, OdBase*& handle,
                     uint8_t openFlags) {
    return OpenOrReserve(logicalName, id, handle, openFlags, OdDB_EXCLUSIVE, 0, nullptr, nullptr,
                         true);
}

// Works in three steps: names are mapped to a physical path without the lock, then the table is
// searched for an existing descriptor, then a new one is made. On success id is the slot and the
// table keeps the handle. A handle returned together with id -1 is not in the table and belongs to
// the caller.
int OdDBMgr::OpenOrReserve(const OdString& logicalName, int16_t& id, OdBase*& handle,
                           uint8_t openFlags, uint16_t openMode, uint16_t runningMode,
                           OdClassDict* dictionary, OdParameterList* parameters,
                           bool reserveOnly) {
    id = -1;
    handle = nullptr;
    const bool isDictionary = (openFlags & OdDB_DICTIONARY) != 0;
    OdString mapped, mappedAgain;
    int result = _OdBaseMapLogicalToPhysical(logicalName, mapped, mappedAgain, OdCM_SERVER,
                                             isDictionary ? OdKIND_DICTIONARY : OdKIND_BASE);
    char absolute[260] = "";
    if (result == 0 && !bksabspath(odremote::TextOf(mapped).c_str(), absolute, sizeof absolute))
        result = OdERR_ILLEGAL_PARAM;

    OdBaseLocation location = OdBaseLocation::ForDatabase(isDictionary);
    // -1 stands for no master. It is also stored in the descriptor, so dictionaries under
    // different masters do not match each other by name below.
    int32_t masterId = -1;
    if (parameters) {
        unsigned short oneFile = 0;
        if (parameters->Find(OdString("OneFileDatabase"), oneFile) == 0 && oneFile == 1)
            location.ExpBaseIsAFile();
        if (isDictionary && parameters->Find(OdString("MasterId"), masterId) != 0) masterId = -1;
    }
    OdString physical;
    if (result == 0) result = location.ConstructPhysicalName(logicalName, OdString(absolute), physical);
    // The name could not be resolved, so no descriptor is made. The caller still gets a fresh
    // handle that carries the physical name as far as it was found, and has to delete it.
    if (result != 0) {
        handle = new OdBase;
        handle->SetPhysicalName(physical);
        return result;
    }

    // Held until the end, across the kernel's open or create, so that two threads cannot both miss
    // the same database and open it twice.
    TableLock lock(section);
    OdMasterDict* master = nullptr;
    // The master is looked up by the id its handle carries and must already be in the table;
    // otherwise master stays null.
    if (masterId != -1) {
        for (size_t i = table.size(); i-- > 0;) {
            OdDBdsc* dsc = table[i];
            if (dsc && dsc->GetBase() && dsc->GetBase()->GetDBid() == masterId) {
                master = dynamic_cast<OdMasterDict*>(dsc->GetBase());
                ODAX_ASSERT(master != nullptr);
            }
        }
    }
    int emptySlot = -1;
    // Going from the end downwards leaves the lowest free slot in emptySlot: with slots 1 and 3
    // free it becomes 3 first and then 1.
    for (size_t i = table.size(); i-- > 0;) {
        OdDBdsc* dsc = table[i];
        if (!dsc) {
            emptySlot = static_cast<int>(i);
            continue;
        }
        // Physical names are compared without regard to case, logical names with the string
        // class's own comparison. Either match is enough if the master id is the same.
        const bool samePhysical =
            strcasecmp(odremote::TextOf(dsc->GetPhysicalName()).c_str(), odremote::TextOf(physical).c_str()) == 0;
        const bool sameLogical = dsc->GetLogicalName() == logicalName;
        if (dsc->GetMasterId() != masterId || !(samePhysical || sameLogical)) continue;
        if (!dsc->GetBase()) {
            // A reserved database whose run destroyed nothing yet still holds its slot.
            return kNoAccess;
        }
        // A dictionary and a database may share a name; they are kept as separate descriptors.
        if ((dsc->GetBase()->IsDictionary() != 0) != isDictionary) continue;
        const int16_t slot = static_cast<int16_t>(i);
        result = dsc->Open(this, openFlags, openMode, runningMode, dictionary, master, slot,
                           parameters, reserveOnly);
        // When joining fails, handle stays null and id stays -1. The handle belongs to the users
        // already there, so the caller must not get hold of it.
        if (result >= 0) {
            dsc->SetDatabaseId(slot);
            id = slot;
            handle = dsc->GetBase();
        }
        return result;
    }

    auto* dsc = new OdDBdsc(logicalName, physical, static_cast<int16_t>(masterId));
    int16_t slot;
    // A free slot is used again before the table grows. The descriptor is placed before it is
    // opened because the slot number is the id that the new handle receives.
    if (emptySlot < 0) {
        table.push_back(dsc);
        slot = static_cast<int16_t>(table.size() - 1);
    } else {
        table[static_cast<size_t>(emptySlot)] = dsc;
        slot = static_cast<int16_t>(emptySlot);
    }
    result = dsc->Open(this, openFlags, openMode, runningMode, dictionary, master, slot, parameters,
                       reserveOnly);
    if (result >= 0) {
        dsc->SetDatabaseId(slot);
        id = slot;
        handle = dsc->GetBase();
    } else {
        // The handle leaves the descriptor before that is deleted, so the caller can still look at
        // it. Its id becomes -1 because the slot is given up.
        handle = dsc->TakeBase();
        if (handle) handle->SetDBid(-1);
        table[static_cast<size_t>(slot)] = nullptr;
        delete dsc;
        // A failed open gives back the dictionary link it may have taken.
        DropUnused();
    }
    return result;
}

int OdDBMgr::Close(int16_t id) {
    TableLock lock(section);
    // Negative ids, ids beyond the table and emptied slots all answer kNotFound.
    if (id < 0 || static_cast<size_t>(id) >= table.size() || !table[static_cast<size_t>(id)])
        return kNotFound;
    const int result = table[static_cast<size_t>(id)]->Close();
    // The database may have given back the last outside link of a dictionary kept open for it.
    DropUnused();
    return result;
}

// Answers 0 whether or not a dictionary was found, so callers must test the handle. A hit counts
// as one more user and has to be given back with ReleaseDictionary.
int OdDBMgr::FindDictionary(const OdString& physicalName, OdBase*& handle) {
    handle = nullptr;
    TableLock lock(section);
    for (OdDBdsc* dsc : table) {
        if (dsc && dsc->GetBase() && dsc->GetPhysicalName() == physicalName &&
            dsc->GetBase()->IsDictionary() && dsc->GetBase()->GetState() == OdOPENED &&
            dsc->GetOpenMode() != OdDB_EXCLUSIVE) {
            // One more user, taken the way a shared open takes it.
            if (dsc->Open(this, OdDB_DICTIONARY, dsc->GetOpenMode(), 0, nullptr, nullptr, 0,
                          nullptr) == 0)
                handle = dsc->GetBase();
            break;
        }
    }
    return 0;
}

// The counterpart of FindDictionary. A null or unknown handle, or one that is no dictionary, takes
// no user away, and the answer is 0 in each case.
int OdDBMgr::ReleaseDictionary(OdBase* handle) {
    TableLock lock(section);
    for (size_t i = 0; i < table.size(); ++i) {
        OdDBdsc* dsc = table[i];
        if (dsc && dsc->GetBase() == handle && handle && handle->IsDictionary()) {
            dsc->Close();
            break;
        }
    }
    DropUnused();
    return 0;
}

uint16_t OdDBMgr::GetUserCount(int16_t id) {
    TableLock lock(section);
    if (id < 0 || static_cast<size_t>(id) >= table.size() || !table[static_cast<size_t>(id)])
        return 0;
    return table[static_cast<size_t>(id)]->GetUsers();
}

// ---- OdClientDBEntry -----------------------------------------------------------------------------

OdClientDBEntry::~OdClientDBEntry() {
    // Each transaction leaves the directory before it is deleted, so the directory cannot hand out
    // a dead one. Locks and watches are not cleaned here; CleanAll does that while the handle
    // still exists.
    for (OdTransaction* transaction : transactions) {
        OdServedClientDirectory::Instance().RemoveTransaction(transaction->GetIdentity());
        delete transaction;
    }
}

// Removes the transaction's locks and watches at two levels: first those on classes, starting from
// the root class OdObject, then those in the object descriptors. Without that class the first step
// is skipped and the second still runs.
int OdClientDBEntry::Clean(OdTransaction* transaction) {
    if (!handle || !transaction) return 0;
    OdClassDict* dictionary = handle->GetDictionary();
    {
        MTXChecker lock("OdClientDBEntry::Clean", 0, dictionary);
        OdMetaType* root = nullptr;
        if (dictionary && dictionary->Get(root, OdString("OdObject")) == 0 && root) {
            if (OdMetaPersClass* cls = root->AsMetaPersClass())
                if (OdMgr* manager = handle->GetMgr()) manager->CleanLockWatch(cls, transaction);
        }
    }
    return OdCleanObjectLocks(handle->GetAdmin(), transaction);
}

// Goes on after an error and reports the first one: results 0, -5, -7 give -5, and the list is
// empty in the end.
int OdClientDBEntry::CleanAll() {
    int first = 0;
    while (!transactions.empty()) {
        OdTransaction* transaction = transactions.front();
        const int r = Clean(transaction);
        if (first == 0) first = r;
        OdServedClientDirectory::Instance().RemoveTransaction(transaction->GetIdentity());
        delete transaction;
        transactions.erase(transactions.begin());
    }
    return first;
}

int OdCloseClientDB(OdDBMgr* table, OdClientDBEntry*& entry, int16_t id, int16_t verbose) {
    (void)verbose;
    // The id must be that of the client's own entry, so a client cannot close a slot that another
    // one opened.
    if (!entry || entry->GetId() != id) return kNotFound;
    OdBase* handle = entry->GetBase();
    int result = 0;
    {
        // The database manager's section is taken before the handle's lock. The inner block ends
        // before the table closes the database, because the lock refers to a handle which that
        // close may destroy.
        CSChecker section("OdClient::CloseDB", OdCSDBManager, OdRoot::ThreadMgr());
        {
            MTXChecker lock("OdClient::CloseDB", 1, handle);
            OdRoot* root = *OdRoot::RootCell();
            for (OdTransaction* transaction : entry->Transactions()) {
                // Each transaction becomes the current one while it is aborted and its objects are
                // refreshed, and the previous one is put back afterwards. The abort repeats until
                // the level reaches 0 or an abort fails.
                const OdTransaction* previous =
                    root ? root->SetCurrentTransaction(transaction) : nullptr;
                while (transaction->GetLevel() > 0)
                    if (transaction->Abort() < 0) break;
                if (OdTransactionResource* resource = transaction->GetResource(handle))
                    resource->RefreshObjects();
                if (root) root->SetCurrentTransaction(previous);
            }
            // A negative result stops here: the entry stays with the caller and the database keeps
            // its user in the table.
            result = entry->CleanAll();
        }
        if (result >= 0) {
            // The transactions go before the database leaves the table: their resources belong
            // to the handle that the table may destroy.
            result = table->Close(id);
            // The entry goes whatever the table's close answered, and the caller's pointer becomes
            // null with it.
            delete entry;
            entry = nullptr;
        }
    }
    return result;
}

// ---- internal clients --------------------------------------------------------------------------

OdInternalClient::OdInternalClient(OdDBMgr* t, OdServer* server, uint32_t pid)
    : OdProcess(nullptr, server, pid), table(t) {
    IncThreadCount();
}

OdInternalClient::~OdInternalClient() {
    // The entry passes its own id, so the id test in OdCloseClientDB holds. If cleaning failed,
    // the entry survived that call and is deleted here; otherwise it is null by then.
    if (entry) {
        CSChecker section("OdInternalClient::~OdInternalClient", OdCSDBManager,
                          OdRoot::ThreadMgr());
        OdCloseClientDB(table, entry, entry->GetId(), 0);
        delete entry;
        entry = nullptr;
    }
}

int OdInternalClient::OpenDB(const char* name, uint16_t openMode) {
    CSChecker section("OdInternalClient::OpenDB", OdCSDBManager, OdRoot::ThreadMgr());
    int16_t id = -1;
    OdBase* handle = nullptr;
    const int result =
        table->Open(OdString(name), id, handle, 0, openMode, 0, nullptr, nullptr);
    if (result >= 0) {
        delete entry;
        entry = new OdClientDBEntry(id, handle);
    } else if (handle && id == -1) {
        // A handle with id -1 comes from an open that failed and is in no slot, so it is deleted
        // here or nowhere.
        delete handle;
    }
    return result;
}

int OdInternalClient::CloseDB(int16_t id) { return OdCloseClientDB(table, entry, id, 0); }

OdExternalBackupClient::OdExternalBackupClient(OdDBMgr* t, OdServer* server, uint32_t pid)
    : OdInternalClient(t, server, pid) {}

OdExternalBackupClient::~OdExternalBackupClient() {
    // The backup is ended before the base class's destructor runs, because that one closes the
    // database and may destroy the handle.
    if (entry && entry->GetBase()) {
        CSChecker section("OdExternalBackupClient::~OdExternalBackupClient", OdCSDBManager,
                          OdRoot::ThreadMgr());
        OdBase* handle = entry->GetBase();
        if (handle->IsExternalBackupRunning(handle->GetLogicalName()) == 1)
            handle->EndExternalBackup(handle->GetLogicalName());
    }
}

int OdExternalBackupClient::BeginBackup(const char* name) {
    int result = OdInternalClient::OpenDB(name, 2);
    if (result >= 0 && entry) {
        // Any answer other than 0 counts as not begun, and it is returned even though the database
        // is closed in between.
        result = entry->GetBase()->BeginExternalBackup(OdString(name));
        // A backup that did not begin leaves nothing open behind it.
        if (result != 0) CloseDB(entry->GetId());
    }
    return result;
}

int OdExternalBackupClient::EndBackup(const char* name) {
    // The name must be the logical name of the database this client has open; another backup is
    // not visible from here.
    if (!entry || !entry->GetBase() || entry->GetBase()->GetLogicalName() != OdString(name))
        return kNoBackup;
    int result = entry->GetBase()->EndExternalBackup(OdString(name));
    // The database is given back whatever the end answered: a backup that cannot be ended
    // must not keep the database open for ever.
    const int closed = CloseDB(entry->GetId());
    // The error from ending the backup comes before the one from closing.
    if (result == 0) result = closed;
    return result;
}

int OdExternalBackupClient::IsBackupRunning(const char* name) {
    if (!entry || !entry->GetBase() || entry->GetBase()->GetLogicalName() != OdString(name))
        return 0;
    return entry->GetBase()->IsExternalBackupRunning(OdString(name)) == 1 ? 1 : 0;
}

// ---- names of clients ------------------------------------------------------------------------------

int OdConfineClientName(const OdString& name, bool dictionary) {
    const std::string text = odremote::TextOf(name);
    if (text.empty()) return OdERR_ILLEGAL_PARAM;
    const int question = name.Find('?', 0, 0x10);
    // Only the part before a question mark is mapped: with the mark at index 5, "stock?x" becomes
    // "stock".
    const OdString cut = question >= 0 ? name.Left(static_cast<uint16_t>(question)) : name;
    OdString mapped, second;
    if (_OdBaseMapLogicalToPhysical(cut, mapped, second, OdCM_SERVER,
                                    dictionary ? OdKIND_DICTIONARY : OdKIND_BASE) != 0)
        return OdERR_ILLEGAL_PARAM;
    namespace fs = std::filesystem;
    std::error_code ec;
    OdString rootText;
    OdRoot* kernel = *OdRoot::RootCell();
    if (OdConfigStore* config = kernel ? kernel->GetConfig() : nullptr)
        config->Get(OdString("defaultDatabasePath"), rootText);
    // Without a configured path the current directory of the process serves as the root.
    fs::path root = rootText.IsEmpty() ? fs::current_path(ec) : fs::path(odremote::TextOf(rootText));
    // The existing part of the path has its links resolved and the rest is only normalised, so a
    // database that is yet to be created can be tested as well.
    root = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) return OdERR_ILLEGAL_PARAM;
    fs::path target = fs::absolute(fs::path(odremote::TextOf(mapped)), ec);
    // Every link on the way is followed: the place the name reaches must be inside the root.
    target = fs::weakly_canonical(target, ec);
    if (ec) return OdERR_ILLEGAL_PARAM;
    // The paths are compared component by component and not as text: with the root /srv/db, the
    // target /srv/db2/x starts with the same characters but differs in its second component and is
    // refused.
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        if (t == target.end() || *r != *t) return OdERR_ILLEGAL_PARAM;
    }
    return 0;
}
