// The database services of the client record: open and close, the maintenance services, copy,
// external backup, lock-file information and removal, name mapping and the database-file test.
//
// A maintenance service holds its database exclusively in the server's table for the whole run
// (another client's open meets -2032, and so does the run when anyone has the database open),
// runs the kernel's own maintenance entry on the held handle, which opens, works, closes and puts
// the rewritten files in place, and gives the hold back. Every name a client sends must stay
// under the database root (-2002).
#include <odremote/odclient.h>

#include <odremote/oddbmgr.h>
#include <odremote/odmainserver.h>
#include <odremote/odservicecodes.h>

#include "odlockinfo.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/oddatafile.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/oddblocation.h>
#include <odcore/odnote.h>
#include <odcore/odparams.h>
#include <odcore/odregistry.h>

#include <odbasics/odstream.h>
#include <odstore/bks.h>
#include <odstore/blkfile.h>
#include <odbasics/oderror.h>
#include <odtypes/oddate.h>

#include <filesystem>
#include <memory>
#include <string>
#include "odsrvutil.h"

// The kernel's test for a database's lock file (odcore/odlockfile.h, whose server declarations
// this library has its own of): 1 when the data file and its lock file both exist.
int LockFileExists(const OdString& dataFile);

namespace {

constexpr int kNotClosed = -2011;     // "connection to database is not closed"
// Reply of ExternalBackup when the client has no database open.
constexpr int kNotOpened = -2008;
// Reply of OpenDB when a client that is no administrator asks for OdDB_CREATE.
constexpr int kNoRight = -2310;
constexpr int kAlreadyExists = -2035;  // "the database already exists"
// Reply of MapName when the kernel has no root object.
constexpr int kNotInitialized = -2063;
// Takes the place of the login warning when a client of version 1286 or lower opens a dictionary
// that needs a login.
constexpr int kNotLoggedIn = -2308;



// Holds critical section 16 of the kernel's thread manager.
struct TableSection : CSChecker {
    // The section lasts as long as the object, so callers wrap the table calls in a block of their
    // own. Maintenance and CopyDB leave it before the long kernel run, and other clients can use
    // the table meanwhile.
    explicit TableSection(const char* label)
        : CSChecker(label, OdCSDBManager, OdRoot::ThreadMgr()) {}
};

// The pending rate of the handle's exception manager for a scope.
class PendingRate {
public:
    // A null handle, or a handle without an exception manager, makes the object do nothing at
    // either end.
    PendingRate(OdBase* handle, uint32_t rate)
        : manager(handle ? handle->GetExcMgr() : nullptr) {
        if (!manager) return;
        // The old rate must be read before the new one is set, since the destructor puts this
        // value back.
        saved = manager->GetPendingRate();
        manager->SetPendingRate(static_cast<int>(rate));
    }
    // The manager belongs to the handle, so this must run before the handle is closed or deleted.
    // Maintenance ensures that by declaring the object inside the block that ends before the hold
    // is given back.
    ~PendingRate() {
        if (manager) manager->SetPendingRate(saved);
    }
    // A copy would restore the rate a second time, perhaps after someone else had set a new one.
    PendingRate(const PendingRate&) = delete;
    PendingRate& operator=(const PendingRate&) = delete;

private:
    OdExcMgr* manager;
    // Read only when there is a manager, and then the constructor has already overwritten it.
    int saved = 10;
};

// Whether a database of that physical place exists already.
bool DatabaseExists(const OdString& name) {
    // The logical name is mapped and made absolute before the disk is asked, so two names for one
    // place give the same answer. False also covers a name that can't be mapped or made absolute:
    // it means "not found", not "proved absent".
    OdString mapped, second;
    if (_OdBaseMapLogicalToPhysical(name, mapped, second, OdCM_SERVER, OdKIND_BASE) != 0)
        return false;
    char absolute[260] = "";
    if (!bksabspath(odremote::TextOf(mapped).c_str(), absolute, sizeof absolute)) return false;
    // With an error code the exists calls report trouble as false instead of throwing.
    std::error_code ec;
    const std::filesystem::path path(absolute);
    // A database may be a directory or a single file: for "/db/sales" either "/db/sales" or
    // "/db/sales.dat" is enough.
    return std::filesystem::exists(path, ec) ||
           std::filesystem::exists(path.string() + ".dat", ec);
}

// 1 when the path names a database, else 0: its data file (found as a database location finds
// it, in a database directory or as a single file) and its lock file both exist, or the block
// file layer accepts the data file's header.
// The request names no kind: a database and a dictionary (its store "_objects") both count.
int IsDatabaseFile(const OdString& logical, const char* absolute) {
    // The database kind is tried first, then the dictionary kind, and the first match ends the
    // search.
    for (const bool dictionary : {false, true}) {
        OdBaseLocation location = OdBaseLocation::ForDatabase(dictionary);
        OdString physical, dataFile;
        // A name that can't be built for one kind isn't an error here; the other kind still gets
        // its turn.
        if (location.ConstructPhysicalName(logical, OdString(absolute), physical) != 0) continue;
        uint16_t flags = location.GetFlags();
        if (OdBaseLocation::MakeDataFileName(flags, dataFile, logical, physical) != 0) continue;
        // The lock file is asked first, and the header is read only when that test fails.
        // BlkIsODAXFile answers 0 for a header it accepts, hence the comparison with 0.
        if (LockFileExists(dataFile) ||
            BlkIsODAXFile(odremote::TextOf(dataFile).c_str()) == 0)
            return 1;
    }
    return 0;
}

}  // namespace

// ---- replies ---------------------------------------------------------------------------------------------

int OdClient::PutNames(OdBase* handle, bool withPhysical, bool always) {
    // Without a handle these stay empty but are still sent, so a failed service has the same reply
    // layout as a successful one and the client's reads stay in step.
    OdString physical, dictionary, logicalDictionary, physicalDictionary;
    OdDateTime time;
    if (handle) {
        physical = handle->GetPhysicalName();
        dictionary = handle->GetDictName();
        logicalDictionary = handle->GetLogicalDictName();
        physicalDictionary = handle->GetPhysicalDictName();
        time = handle->GetDictDate();
    }
    int r = 0;
    // The fields and their order must match what OdCommClient::ReadNames takes from the reply.
    // Version 54 gets no names, 55 gets the strings, and 58 gets the date as well.
    if (always || clientVersion > 54) {
        // OpenDB passes false because it has already sent the physical name itself, under an older
        // version limit.
        if (withPhysical) r = comm->PutData(&physical, odremote::kTypeString, 1);
        if (r == 0) r = comm->PutData(&dictionary, odremote::kTypeString, 1);
        if (r == 0) r = comm->PutData(&logicalDictionary, odremote::kTypeString, 1);
        if (r == 0) r = comm->PutData(&physicalDictionary, odremote::kTypeString, 1);
    }
    // The date has its own limit: clients of versions 55 to 57 read the three dictionary names and
    // stop there.
    if (r == 0 && (always || clientVersion > 57)) r = comm->PutData(&time, odremote::kTypeDateTime, 1);
    return r;
}

// ---- open and close -----------------------------------------------------------------------------------------

int OdClient::OpenDB(int& result) {
    OdString name, dictionaryName;
    uint8_t flags = 0;
    uint16_t mode = 0, running = 0;
    int r = comm->GetData(&name, odremote::kTypeString, 1);
    if (r == 0) r = comm->GetData(&flags, odremote::kTypeByte, 1);
    if (r == 0) r = comm->GetData(&mode, odremote::kTypeWord, 1);
    // Later protocol versions added fields at the end of the body. Each is read only when bytes
    // remain, and an older client's missing field keeps its default, here running mode 0.
    if (r == 0 && BytesRemain()) r = comm->GetData(&running, odremote::kTypeWord, 1);
    if (r == 0 && clientVersion > 59 && BytesRemain())
        r = comm->GetData(&dictionaryName, odremote::kTypeString, 1);
    std::unique_ptr<OdParameterList> parameters;
    if (r == 0 && clientVersion > 69 && BytesRemain()) {
        parameters = std::make_unique<OdParameterList>();
        r = comm->GetData(parameters.get());
    }
    // Reading is ended even after a failed read, before the error is returned and before a reply
    // is started.
    comm->EndReading();
    if (r != 0) return r;

    // -1 means that the table holds nothing for this request. The cleanup further down relies on
    // it to tell who owns the handle.
    int16_t id = -1;
    OdBase* handle = nullptr;
    OdBase* dictionary = nullptr;
    if (entry) {
        // The database the client has open stays open; a second one is refused.
        result = kNotClosed;
    } else if ((flags & OdDB_CREATE) && !admin) {
        // The right to create is checked before the name is confined and before the table is
        // touched.
        result = kNoRight;
    } else if ((result = OdConfineClientName(name, (flags & OdDB_DICTIONARY) != 0)) == 0 &&
               (dictionaryName.IsEmpty() ||
                (result = OdConfineClientName(dictionaryName, true)) == 0)) {
        // One section covers the dictionary lookup, the open, the new entry and the release, so no
        // other client can change the table between these steps.
        TableSection section("OdClient::OpenDB");
        if (mainServer->GetVerbose() > 2 && mainServer->Console())
            mainServer->Console()->printf("(%s) ", odremote::TextOf(name).c_str());
        // The dictionary is looked up in the table by its mapped name, not opened here. If none is
        // found the pointer stays null and the database is opened without one.
        if (!dictionaryName.IsEmpty()) {
            OdString mapped, second;
            _OdBaseMapLogicalToPhysical(dictionaryName, mapped, second, OdCM_SERVER,
                                        OdKIND_DICTIONARY);
            table->FindDictionary(mapped, dictionary);
        }
        // Running modes change how the kernel treats the files: only an administrator's count.
        result = table->Open(name, id, handle, flags, mode, admin ? running : 0,
                             dictionary ? dictionary->cast2OdClassDict() : nullptr,
                             parameters.get());
        // Positive results are warnings, and the database is open then too. Only negative results
        // are failures.
        if (result >= 0) {
            entry = new OdClientDBEntry(id, handle);
            comm->SetBase(handle);
        }
        // The open database holds a link of the dictionary it was opened with, which keeps the
        // dictionary in the table until the database closes: the user taken to find it goes.
        if (dictionary) table->ReleaseDictionary(dictionary);
    }
    // Only a plain 0 is replaced by the login result; a warning from the open itself is passed on
    // as it is.
    if (result == 0 && handle) {
        // A client of version 1287 opening a protected dictionary gets the login warning and keeps
        // it open. Version 1286 gets -2308: as that is negative, the id is sent as -1 and CloseDB
        // below undoes the open.
        const int authorization = handle->AuthorizationEnabled();
        if (authorization > 0)
            result = !handle->IsDictionary() || clientVersion > 1286 ? OdWARN_LOGIN_REQUIRED
                                                                     : kNotLoggedIn;
    }

    int w = comm->StartWriting(nullptr, 0);
    const int16_t sentId = result >= 0 ? id : int16_t(-1);
    if (w == 0) w = comm->PutData(&sentId, odremote::kTypeShort, 1);
    // The client id goes out from version 54 on. It carries this client's pid with transaction
    // word 0, since no transaction is meant yet.
    if (w == 0 && clientVersion > 53) {
        OdClientId client;
        client.clientWord = pid;
        client.transactionWord = 0;
        w = client.PutThis(comm);
    }
    // The names must be taken and written while the handle still exists; the cleanup below may
    // delete it.
    OdString physical = handle ? handle->GetPhysicalName() : OdString();
    if (w == 0 && clientVersion > 5) w = comm->PutData(&physical, odremote::kTypeString, 1);
    if (w == 0) w = PutNames(handle, false);
    // A failed open can leave a handle that never entered the table. Nobody else owns it, so it is
    // deleted here.
    if (result < 0 && handle && id == -1) {
        delete handle;
        handle = nullptr;
    } else if (result < 0 && entry && entry->GetId() == id) {
        // This undoes an open that reached the table but was then refused, as with -2308. After a
        // refused second open, id is still -1 and doesn't match the entry, so the first database
        // stays open.
        CloseDB(id);
    }
    // w holds errors of writing the reply, result the outcome of the service. Only a complete
    // reply may carry result; a half-written one is aborted.
    if (w != 0) {
        comm->AbortWriting();
        return w;
    }
    return comm->WriteReply(result);
}

// The return value reports trouble with the connection, while the outcome of CloseDB travels to
// the client as the code of the reply.
int OdClient::CloseDatabase(int& result) {
    int16_t id = -1;
    int r = comm->GetData(&id, odremote::kTypeShort, 1);
    comm->EndReading();
    if (r != 0) return r;
    result = CloseDB(id);
    r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

// ---- maintenance ------------------------------------------------------------------------------------------

int OdClient::Maintenance(uint16_t service, int& result) {
    OdString name, dictionaryName;
    uint8_t flags = 0;
    // The rate used when the client sends none. The client end falls back to the same 10 when it
    // has no exception manager.
    uint32_t rate = 10, argument = 0;
    int r = comm->GetData(&name, odremote::kTypeString, 1);
    // Each service has its own body layout, and the order of the reads must follow the order in
    // which the client writes. A wrong order would take the bytes of one field for another.
    switch (service) {
        case OdSC_DELETE_DATABASE:
        case OdSC_GET_LOCK_FILE_INFO:
        case OdSC_REMOVE_DATABASE_LOCK_FILE:
            if (r == 0) r = comm->GetData(&flags, odremote::kTypeByte, 1);
            if (r == 0 && BytesRemain()) r = comm->GetData(&rate, odremote::kTypeDWord, 1);
            flags = 0;  // read, never used
            break;
        case OdSC_RECOVER_DATABASE:
            if (r == 0 && BytesRemain()) r = comm->GetData(&flags, odremote::kTypeByte, 1);
            break;
        case OdSC_REORG_DATABASE:
            // The rate comes before the flags, as NameRequest writes them.
            if (r == 0 && BytesRemain()) r = comm->GetData(&rate, odremote::kTypeDWord, 1);
            if (r == 0 && BytesRemain()) r = comm->GetData(&flags, odremote::kTypeByte, 1);
            break;
        case OdSC_CONVERT_DATABASE:
            if (r == 0) r = comm->GetData(&dictionaryName, odremote::kTypeString, 1);
            // Clients below version 9 send no rate here. Without the version test, their flags
            // byte would be taken as the start of a rate.
            if (r == 0 && BytesRemain() && clientVersion >= 9) r = comm->GetData(&rate, odremote::kTypeDWord, 1);
            if (r == 0 && BytesRemain()) r = comm->GetData(&flags, odremote::kTypeByte, 1);
            break;
        case OdSC_DEFRAGMENT_DATABASE:
            if (r == 0 && BytesRemain()) r = comm->GetData(&rate, odremote::kTypeDWord, 1);
            // The second number is handed to Defragment unchanged; 0 stands in when the client
            // sends none.
            if (r == 0 && BytesRemain()) r = comm->GetData(&argument, odremote::kTypeDWord, 1);
            break;
        default:  // update, reindex, versall
            if (r == 0 && BytesRemain()) r = comm->GetData(&rate, odremote::kTypeDWord, 1);
            break;
    }
    comm->EndReading();
    if (r != 0) return r;

    // The dictionary bit chooses the kind of the database to be held. Convert is left out: there
    // the database is always reserved as an ordinary one, and the bit only reaches the kernel
    // call.
    const bool dictionaryKind = (flags & OdDB_DICTIONARY) != 0 && service != OdSC_CONVERT_DATABASE;
    int16_t id = -1;
    OdBase* handle = nullptr;
    result = OdConfineClientName(name, dictionaryKind);
    if (result == 0 && !dictionaryName.IsEmpty())
        result = OdConfineClientName(dictionaryName, true);
    if (result == 0) {
        TableSection section("OdClient::Maintenance");
        // Only the reservation needs the section. Once the table holds the name for this run, the
        // kernel's work can go on outside it.
        result = table->Reserve(name, id, handle, dictionaryKind ? OdDB_DICTIONARY : 0);
        if (result >= 0 && mainServer->GetVerbose() > 2 && mainServer->Console())
            mainServer->Console()->printf("(%s) ", odremote::TextOf(name).c_str());
    }
    OdLockFileInfo* lockInfo = nullptr;
    if (result >= 0 && handle) {
        // The rate is in force for the kernel call only and is put back at the end of this block,
        // while the handle is still alive.
        PendingRate pending(handle, rate);
        // The kind was already settled by Reserve, so its bit is taken out of the flags for the
        // kernel.
        const unsigned short openFlags = static_cast<unsigned short>(flags & ~OdDB_DICTIONARY);
        switch (service) {
            case OdSC_DELETE_DATABASE: result = handle->Delete(name, 0); break;
            case OdSC_RECOVER_DATABASE: result = handle->Recover(name, openFlags); break;
            case OdSC_REORG_DATABASE: result = handle->Reorg(name, openFlags); break;
            case OdSC_UPDATE_DATABASE: result = handle->Update(name, 0); break;
            case OdSC_REINDEX_DATABASE: result = handle->ReIndex(name, 0); break;
            case OdSC_VERSALL_DATABASE: result = handle->VersAll(name, 0); break;
            case OdSC_DEFRAGMENT_DATABASE: result = handle->Defragment(name, argument); break;
            case OdSC_CONVERT_DATABASE: {
                int16_t dictionaryId = -1;
                OdBase* dictionary = nullptr;
                if (!dictionaryName.IsEmpty()) {
                    // The section covers the opening of the dictionary alone and ends before the
                    // conversion starts.
                    TableSection section("OdClient::ConvertDB");
                    result = table->Open(dictionaryName, dictionaryId, dictionary,
                                         static_cast<uint8_t>((flags & ~4) | OdDB_DICTIONARY), 1,
                                         0, nullptr, nullptr);
                    // As in OpenDB, a handle that failed to open and has no id isn't in the table
                    // and must be deleted here.
                    if (result < 0 && dictionary && dictionaryId == -1) {
                        delete dictionary;
                        dictionary = nullptr;
                    }
                }
                if (result >= 0) {
                    OdParameterList parameters;
                    // Bit 4 is a request for a parameter, not a flag of the kernel call. With
                    // flags 5 the parameter is appended, and Convert is given 5 & ~4 = 1.
                    if (flags & 4)
                        parameters.Append(OdString("convert2newestTypemanagerVersion"),
                                          OdString("1"), 0);
                    result = handle->Convert(name, dictionary ? dictionary->cast2OdClassDict()
                                                              : nullptr,
                                             static_cast<unsigned short>(flags & ~4),
                                             &parameters);
                }
                // The dictionary is given back only after Convert has returned, because Convert
                // works with it. This happens on failure as well.
                if (dictionaryId != -1) {
                    TableSection section("OdClient::ConvertDB");
                    table->Close(dictionaryId);
                }
                break;
            }
            case OdSC_GET_LOCK_FILE_INFO:
            case OdSC_REMOVE_DATABASE_LOCK_FILE: {
                // The names of the lock file come from the database's own; the database itself
                // need not open (a lock file may be exactly why it does not).
                const int opened = handle->Open(name, OdOPEN_READONLY, nullptr, 0);
                if (opened == 0 && mainServer->GetVerbose() > 2 && mainServer->Console())
                    mainServer->Console()->printf(" Physicalname (%s) ",
                                                  odremote::TextOf(handle->GetPhysicalName()).c_str());
                // The handle is closed again before the lock file is read or removed; from the
                // open only its names are needed.
                if (opened >= 0) handle->Close();
                if (service == OdSC_GET_LOCK_FILE_INFO) {
                    result = OdLockFileInfoOf(handle, lockInfo);
                } else {
                    result = handle->RemoveDatabaseLockFile();
                }
                break;
            }
            default: break;
        }
    }

    // The names go back from the handle that held the database, then the hold ends.
    int w = comm->StartWriting(nullptr, 0);
    // These two services send the names whatever the client's version. The client end refuses to
    // send them to servers below 73 and 63, versions at which the names are already part of the
    // reply.
    const bool always =
        service == OdSC_DEFRAGMENT_DATABASE || service == OdSC_GET_LOCK_FILE_INFO;
    if (w == 0) w = PutNames(handle, true, always);
    if (w == 0 && service == OdSC_GET_LOCK_FILE_INFO) w = OdWriteLockFileInfo(comm, lockInfo);
    OdFreeLockFileInfo(lockInfo);
    // With an id the table owns the handle and must be the one to end the hold. Without one, the
    // handle was left over from a failed Reserve and is deleted directly.
    if (id != -1) {
        TableSection section("OdClient::Maintenance");
        const int closed = table->Close(id);
        // An error on closing is reported only when the service itself ended with 0, so it never
        // hides an earlier error or warning.
        if (result == 0) result = closed;
    } else if (handle) {
        delete handle;
    }
    if (w != 0) {
        comm->AbortWriting();
        return w;
    }
    return comm->WriteReply(result);
}

// This and the following one-line services differ only in the code they pass. It selects the body
// layout, the kernel call and the form of the reply in Maintenance, so a new service needs a case
// in both of its switches.
int OdClient::DeleteDB(int& result) { return Maintenance(OdSC_DELETE_DATABASE, result); }
int OdClient::RecoverDB(int& result) { return Maintenance(OdSC_RECOVER_DATABASE, result); }
int OdClient::ReorgDB(int& result) { return Maintenance(OdSC_REORG_DATABASE, result); }
int OdClient::ConvertDB(int& result) { return Maintenance(OdSC_CONVERT_DATABASE, result); }
int OdClient::UpdateDB(int& result) { return Maintenance(OdSC_UPDATE_DATABASE, result); }
int OdClient::ReIndexDB(int& result) { return Maintenance(OdSC_REINDEX_DATABASE, result); }
int OdClient::VersAllDB(int& result) { return Maintenance(OdSC_VERSALL_DATABASE, result); }
int OdClient::DefragmentDB(int& result) { return Maintenance(OdSC_DEFRAGMENT_DATABASE, result); }
int OdClient::GetLFInfo(int& result) { return Maintenance(OdSC_GET_LOCK_FILE_INFO, result); }
int OdClient::RemoveLF(int& result) {
    return Maintenance(OdSC_REMOVE_DATABASE_LOCK_FILE, result);
}

// ---- copy, backup, names ---------------------------------------------------------------------------------

int OdClient::CopyDB(int& result) {
    OdString source, target;
    int r = comm->GetData(&source, odremote::kTypeString, 1);
    if (r == 0) r = comm->GetData(&target, odremote::kTypeString, 1);
    comm->EndReading();
    if (r != 0) return r;
    result = OdConfineClientName(source, false);
    if (result == 0) result = OdConfineClientName(target, false);
    int16_t sourceId = -1, targetId = -1;
    OdBase* sourceHandle = nullptr;
    OdBase* targetHandle = nullptr;
    if (result == 0) {
        // Both names are reserved in one section, so no other client can take the target between
        // the two calls.
        TableSection section("OdClient::CopyDB");
        result = table->Reserve(source, sourceId, sourceHandle, 0);
        if (result >= 0) result = table->Reserve(target, targetId, targetHandle, 0);
    }
    // A copy never writes over a database that is there.
    if (result >= 0 && DatabaseExists(target)) result = kAlreadyExists;
    // The copy runs outside the section, with both reservations keeping other clients away from
    // source and target.
    if (result >= 0 && sourceHandle) result = sourceHandle->baseCopy(source, target);
    {
        // Cleanup runs on every path, including a refused name or a failed second Reserve. Each
        // handle goes back to the table if it has an id and is deleted otherwise; deleting a null
        // pointer does nothing.
        TableSection section("OdClient::CopyDB");
        if (sourceId != -1) table->Close(sourceId);
        else delete sourceHandle;
        if (targetId != -1) table->Close(targetId);
        else delete targetHandle;
    }
    r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

int OdClient::ExternalBackup(int& result) {
    // The name is part of the body and has to be read to reach the mode, but the service works on
    // the database this client has open.
    OdString name;
    uint32_t mode = 0;
    int r = comm->GetData(&name, odremote::kTypeString, 1);
    if (r == 0) r = comm->GetData(&mode, odremote::kTypeDWord, 1);
    comm->EndReading();
    if (r != 0) return r;
    const char* word = "unknown";
    OdBase* handle = entry ? entry->GetBase() : nullptr;
    if (!handle) {
        result = kNotOpened;
    } else if (mode == 1) {
        word = "Begin";
        result = handle->BeginExternalBackup(OdString());
    } else if (mode == 2) {
        word = "Info";
        // The answer of the query becomes the code of the reply; there is no field for it in the
        // body.
        result = handle->IsExternalBackupRunning(OdString());
    } else if (mode == 0) {
        word = "End";
        result = handle->EndExternalBackup(OdString());
    } else {
        // Any other mode answers 0 and leaves the database alone.
        result = 0;
    }
    if (handle && mainServer->GetVerbose() > 2 && mainServer->Console())
        mainServer->Console()->printf("%s %s (mapped to %s)", word,
                                      odremote::TextOf(handle->GetLogicalName()).c_str(),
                                      odremote::TextOf(handle->GetPhysicalName()).c_str());
    r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

int OdClient::MapName(int& result) {
    OdString name;
    int r = comm->GetData(&name, odremote::kTypeString, 1);
    comm->EndReading();
    if (r != 0) return r;
    OdRoot* root = *OdRoot::RootCell();
    OdString mapped;
    if (!root) {
        // Without a kernel the client is told so instead of waiting for a reply.
        result = kNotInitialized;
    } else {
        OdConfigStore* config = root->GetConfig();
        // The name itself is the starting value, so without a configuration store the client gets
        // its own name back.
        mapped = name;
        // For the name "sales" the entry "name" is looked up under "databases", then "sales".
        const OdString section[3] = {OdString("databases"), name, OdString()};
        if (config) config->Get(OdString("name"), mapped, section);
        result = 0;
    }
    r = comm->StartWriting(nullptr, 0);
    // The mapped name is sent only on success; an error reply has no body.
    if (r == 0 && result == 0) r = comm->PutData(&mapped, odremote::kTypeString, 1);
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    return comm->WriteReply(result);
}

int OdClient::IsODAXFile(int& result) {
    OdString name;
    int r = comm->GetData(&name, odremote::kTypeString, 1);
    comm->EndReading();
    if (r != 0) return r;
    result = OdConfineClientName(name, false);
    if (result == 0) {
        OdString mapped, second;
        result = _OdBaseMapLogicalToPhysical(name, mapped, second, OdCM_SERVER, OdKIND_BASE);
        if (result == 0) {
            char absolute[260] = "";
            // Here result is an answer as well as a code: 1 for a database, 0 for none, negative
            // for a name that was refused or couldn't be resolved.
            result = bksabspath(odremote::TextOf(mapped).c_str(), absolute, sizeof absolute)
                         ? IsDatabaseFile(name, absolute)
                         : OdERR_ILLEGAL_PARAM;
        }
    }
    r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}
