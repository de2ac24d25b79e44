// The maintenance entries of the database handle that run a worker of the local administration
// object: their common frame (writer lock, action start and end, forwarding to a server, the
// running-mode bits, the open with the action callbacks swapped out, the administrator check,
// the worker and the close), and Reorg, ReIndex, Convert, Recover, Update, VersAll, Defragment,
// DatabaseCheck, the server configuration and MoveDictionary.
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/oddatafile.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmaint.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odparams.h>
#include <odcore/odregistry.h>
#include <odcore/odrights.h>
#include <odcore/odrootblock.h>
#include <odcore/odreorg.h>

#include <odbasics/oderror.h>

#include <optional>

#include "odmaintcarry.h"
#include "odmaintwalk.h"
#include "odmaintworker.h"

#include <utility>
#include <vector>

namespace {

constexpr uint16_t kReorgBits = OdRUN_MAINTENANCE | OdRUN_REWRITE;
constexpr uint16_t kReIndexBits = kReorgBits | OdRUN_REINDEX;
constexpr uint16_t kUpdateBits = OdRUN_MAINTENANCE | OdRUN_UPDATE;
constexpr uint16_t kVersAllBit = 0x0080;
// What an open answers when the index file is missing (the index service finds no file to open).
constexpr int OdERR_INDEX_FILE_MISSING = -2039;

// The kind byte of a forwarded request.
int KindOf(const OdBase& base) { return base.IsDictionary() ? 2 : 0; }

// The action start and end around an entry, with further events allowed first.
class ActionScope {
public:
    explicit ActionScope(OdBase& base, bool report = true)
        : except(report ? base.GetExcept() : nullptr) {
        if (!except) return;
        except->EnableFurtherEvents();
        except->ActionStarting();
    }
    ~ActionScope() {
        if (except) except->ActionTerminated();
    }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

private:
    OdExcept* except;
};

// Silences the three action callbacks of the exception manager while the database opens (the
// open's own progress is not the maintenance run's), or, for a defragmentation, the exception
// object's action switch.
class QuietOpen {
public:
    QuietOpen(OdBase& base, bool switchOnly) : base(base), switchOnly(switchOnly) {
        if (switchOnly) {
            if (OdExcept* except = base.GetExcept()) {
                savedFlags = except->GetFlags();
                except->SetFlags(static_cast<uint16_t>(savedFlags & ~OdExcept::EVENTS_ENABLED));
            }
            return;
        }
        if (OdExcMgr* manager = base.GetExcMgr()) {
            OdMethodRef none;
            starting = manager->ChangeActionStarting(none);
            OdMethodRef none2;
            pending = manager->ChangeActionPending(none2);
            OdMethodRef none3;
            terminated = manager->ChangeActionTerminated(none3);
            callback = manager->ChangeActionCallback(nullptr);
        }
    }
    ~QuietOpen() {
        if (switchOnly) {
            if (OdExcept* except = base.GetExcept()) except->SetFlags(savedFlags);
            return;
        }
        if (OdExcMgr* manager = base.GetExcMgr()) {
            manager->ChangeActionStarting(starting);
            manager->ChangeActionPending(pending);
            manager->ChangeActionTerminated(terminated);
            manager->ChangeActionCallback(callback);
        }
    }
    QuietOpen(const QuietOpen&) = delete;
    QuietOpen& operator=(const QuietOpen&) = delete;

private:
    OdBase& base;
    bool switchOnly;
    uint16_t savedFlags = 0;
    OdMethodRef starting, pending, terminated;
    OdActionCallback* callback = nullptr;
};

OdLocalAdmin* LocalAdminOf(OdBase& base) { return dynamic_cast<OdLocalAdmin*>(base.GetAdmin()); }

// The physical name a forwarded request carries.
int ForwardName(OdBase& base, const OdString& logicalName, OdString& physical) {
    OdString second;
    const int r = _OdBaseMapLogicalToPhysical(logicalName, physical, second, base.GetCommMode(),
                                              base.IsDictionary() ? 2 : 0);
    if (r == 0) base.SetPhysicalName(physical);
    return r;
}

// The reorganisation file of a full run: fetched before the close, put in the data file's place
// (one rename) after it on success, removed after a failure.
class ReorgFiles {
public:
    void Fetch(OdLocalAdmin& admin) {
        unsigned short indexesInDataFile = 0;
        known = admin.GetReorgFileNames(dataFile, reorgFile, indexesInDataFile) == 0;
        std::string final, staged;
        if (OdTakeReorgIndexFiles(&admin, final, staged)) {
            indexFile = OdString(final.c_str());
            stagedIndexFile = OdString(staged.c_str());
        }
    }
    int Finish(int result) const {
        if (!known) {
            OdDiscardReorgFile(stagedIndexFile);
            return result;
        }
        // A complete run replaces the index file, then the data file (whose mark stands until
        // then); one that lost unreadable objects is complete too (its report names each), and
        // keeps its result. Until the run completed, both original files stay as they were.
        if (result == 0 || result == OdERR_OBJECTS_NOT_CARRIED) {
            int replaced = stagedIndexFile.IsEmpty()
                               ? 0
                               : OdReplaceByReorgFile(indexFile, stagedIndexFile);
            if (replaced == 0) replaced = OdReplaceByReorgFile(dataFile, reorgFile);
            return replaced != 0 ? replaced : result;
        }
        OdDiscardReorgFile(stagedIndexFile);
        OdDiscardReorgFile(reorgFile);
        return result;
    }
    bool Known() const { return known; }

private:
    OdString dataFile;
    OdString reorgFile;
    OdString indexFile;
    OdString stagedIndexFile;
    bool known = false;
};

class ReorgWorker : public OdMaintWorker {
public:
    int Run(OdBase&, OdLocalAdmin& admin) override {
        const int r = admin.Reorg();
        files.Fetch(admin);
        return r;
    }
    int AfterClose(int result) override { return files.Finish(result); }

private:
    ReorgFiles files;
};

class ReIndexWorker : public OdMaintWorker {
public:
    int Run(OdBase&, OdLocalAdmin& admin) override { return admin.ReIndex(); }
};

class UpdateWorker : public OdMaintWorker {
public:
    int Run(OdBase&, OdLocalAdmin& admin) override { return admin.UpdateIndex(); }
    bool MarksFailure() const override { return false; }
};

// Recovery runs in the exclusive open itself.
class RecoverWorker : public OdMaintWorker {
public:
    int Run(OdBase&, OdLocalAdmin&) override { return 0; }
    bool MarksFailure() const override { return false; }
};

class DefragmentWorker : public OdMaintWorker {
public:
    explicit DefragmentWorker(uint32_t mode) : mode(mode) {}
    int Run(OdBase&, OdLocalAdmin& admin) override { return admin.Defragment(mode); }
    bool QuietBySwitch() const override { return true; }
    bool MarksFailure() const override { return false; }

private:
    uint32_t mode;
};

class CheckWorker : public OdMaintWorker {
public:
    CheckWorker(uint32_t flags, OdCheckIOCallback* callback) : flags(flags), callback(callback) {}
    int Run(OdBase&, OdLocalAdmin& admin) override { return admin.DatabaseCheck(flags, callback); }

private:
    uint32_t flags;
    OdCheckIOCallback* callback;
};

// Every stored object converted to the newest version of its class; the database then records
// the dictionary's structure and revision words with its own index word.
class VersAllWorker : public OdMaintWorker {
public:
    int Run(OdBase& base, OdLocalAdmin& admin) override {
        unsigned short structure = 0, index = 0, revision = 0;
        int r = admin.GetVersions(structure, index, revision);
        OdClassDict* dictionary = admin.GetDictionary();
        OdAdmin* dictAdmin = dictionary ? dictionary->GetAdmin() : nullptr;
        unsigned short dictStructure = 0, dictIndex = 0, dictRevision = 0;
        const bool dictVersions =
            dictAdmin && dictAdmin != &admin &&
            dictAdmin->GetVersions(dictStructure, dictIndex, dictRevision) == 0;
        OdMetaType* root = nullptr;
        if (r == 0) r = dictionary ? dictionary->Get(root, OdString("OdObject")) : OdERR_NO_DATABASE;
        OdMetaPersClass* cls = root ? root->AsMetaPersClass() : nullptr;
        if (r == 0 && !cls) r = -2003;
        OdMgr* manager = base.GetMgr();
        if (r == 0) r = manager ? manager->Convert(cls, cls) : OdERR_NO_DATABASE;
        if (r >= 0 && dictVersions && structure != dictStructure)
            r = admin.SetVersions(dictStructure, index, dictRevision, nullptr, nullptr);
        return r;
    }
    bool MarksFailure() const override { return false; }
};

// The writer lock of the handle and the action events of one entry.
struct EntryScope {
    EntryScope(const char* traceName, OdBase& base, bool report = true)
        : lock(traceName, 1, &base), action(base, report) {}
    MTXChecker lock;
    ActionScope action;
};

// The open of a rewrite or an index update marks the data file (and a reorganisation makes its
// target file) before the open logs the user in. Such a run therefore first opens the database
// read-only, which writes nothing: a log-in that fails (-2309) or a user who is not an
// administrator (-2310) ends the run there and every file stays as it was. The mark of an
// interrupted run does not stop the look: it opens with the running-mode bit that passes over
// those marks, which a read-only open never writes, so the administrator is known before the run's
// own open rebuilds what the interrupted run left. Before a rewrite, a root record that fails its
// checksum (which the rewrite mends) is looked past in the same way. When the index file is
// missing (-2039), the look opens without it: the log-in finds its user by reading the data
// file's records, checks the password as every log-in does, and writes nothing. A rewrite then
// makes the index file again; a run that does not rewrite (the update) cannot, and the
// administrator who passed is told why it does not start. Any other failure of the look is left
// to the run's own open, which may be the one that mends it.
// The administrator who passed is carried into the run's own open: that open cannot look users
// up (their extent and indexes are what it rebuilds), so it takes the user over instead of
// logging in again. Nothing is carried while authorization is off or nobody logged in; under
// authorization the run's open then refuses to mark the file (see OdLocalAdmin::OpenFile).
// The identities of the all-objects extent of an open database, in extent order; what could be
// walked when the walk fails part way.
std::vector<OdObjId> ExtentIdentities(OdBase& base) {
    std::vector<OdObjId> identities;
    OdMgr* manager = base.GetMgr();
    OdBucket* all = nullptr;
    if (!manager || manager->GetBucket(OdClassId(0, 0), all, 1) != 0 || !all) return identities;
    std::vector<OdRef> entries;
    OdMaintReadExtent(all, entries);
    identities.reserve(entries.size());
    for (const OdRef& entry : entries) identities.push_back(entry.GetObjId());
    return identities;
}

// extent, when given, receives the identities of the all-objects extent the look found (none
// when the look went without the index file or failed).
int CheckAccessBeforeMarking(OdBase& base, const OdString& name, unsigned short openFlags,
                             OdClassDict* dictionary, bool rewrites, OdString& carriedName,
                             int16_t& carriedId, uint16_t& runningMode,
                             std::vector<OdObjId>* extent = nullptr) {
    carriedName = OdString();
    carriedId = OdUSER_NONE;
    // The read-only look with the running-mode bits given added for its open. The bit of a look
    // without the index file stays while the database is open: every look-up of users asks it.
    auto look = [&](uint16_t tolerance) {
        QuietOpen quiet(base, false);
        uint16_t added = tolerance;
        if (!(runningMode & OdRUN_REINDEX)) added |= OdRUN_REINDEX;
        runningMode = static_cast<uint16_t>(runningMode | added);
        const int r = base.Open(name, OdOPEN_READONLY, dictionary, openFlags);
        if (r >= 0) added = static_cast<uint16_t>(added & ~OdRUN_NO_INDEX_FILE);
        runningMode = static_cast<uint16_t>(runningMode & ~added);
        return r;
    };
    uint16_t tolerance = 0;
    int opened = look(tolerance);
    if (opened == OdERR_ROOT_CHECKSUM && rewrites) {
        tolerance = OdRUN_PAST_CHECKSUM;
        opened = look(tolerance);
    }
    int withoutIndexFile = 0;  // the look's failure when it went on without the index file
    if (opened == OdERR_INDEX_FILE_MISSING) {
        const int second = look(static_cast<uint16_t>(tolerance | OdRUN_NO_INDEX_FILE));
        if (second >= 0 || second == OdERR_LOGIN_FAILED) {
            withoutIndexFile = opened;
            opened = second;
        }
    }
    if (opened == OdERR_LOGIN_FAILED) return opened;
    if (opened < 0) return 0;
    const int allowed = OdCheckAdministrator(&base);
    OdAdmin* admin = base.GetAdmin();
    OdString user;
    int16_t id = OdUSER_NONE;
    if (allowed == 0 && admin && admin->AuthorizationEnabled() &&
        admin->GetCurrentUser(user, id) == 0 && id != OdUSER_NONE && id != OdUSER_ANY) {
        carriedName = user;
        carriedId = id;
    }
    if (allowed == 0 && extent && withoutIndexFile == 0) *extent = ExtentIdentities(base);
    base.Close();
    runningMode = static_cast<uint16_t>(runningMode & ~OdRUN_NO_INDEX_FILE);
    if (allowed == 0 && withoutIndexFile != 0 && !rewrites) return withoutIndexFile;
    return allowed;
}

}  // namespace

OdMaintWorker::~OdMaintWorker() = default;

namespace {
// The innermost carried user of this thread.
thread_local OdCarriedUser* carriedUsers = nullptr;
}  // namespace

OdCarriedUser::OdCarriedUser(const OdBase& base, const OdString& loginName, int16_t userId)
    : base(&base), loginName(loginName), userId(userId), previous(carriedUsers) {
    carriedUsers = this;
}

OdCarriedUser::~OdCarriedUser() { carriedUsers = previous; }

namespace {
thread_local OdCarriedExtent* carriedExtents = nullptr;
}  // namespace

OdCarriedExtent::OdCarriedExtent(const OdBase& base, std::vector<OdObjId> identities)
    : base(&base), identities(std::move(identities)), previous(carriedExtents) {
    carriedExtents = this;
}

OdCarriedExtent::~OdCarriedExtent() { carriedExtents = previous; }

const std::vector<OdObjId>* OdCarriedExtent::Find(const OdBase& base) {
    for (const OdCarriedExtent* carried = carriedExtents; carried; carried = carried->previous)
        if (carried->base == &base) return &carried->identities;
    return nullptr;
}

bool OdCarriedUser::Taken() const { return taken; }

void OdCarriedUser::Reset() { taken = false; }

const OdCarriedUser* OdCarriedUser::Find(const OdBase& base) {
    for (const OdCarriedUser* carried = carriedUsers; carried; carried = carried->previous)
        if (carried->base == &base) return carried->userId == OdUSER_NONE ? nullptr : carried;
    return nullptr;
}

int OdTakeCarriedUser(const OdBase* base, OdAdmin* admin) {
    OdCarriedUser* carried = carriedUsers;
    if (!carried || carried->base != base || carried->userId == OdUSER_NONE) return 1;
    if (!admin || admin->SetCurrentUser(carried->loginName, carried->userId) != 0)
        return OdERR_LOGIN_FAILED;
    carried->taken = true;
    return 0;
}

int OdBase::RunMaintenance(const OdString& name, uint16_t bits, unsigned short openMode,
                           unsigned short openFlags, OdMaintWorker& worker) {
    OdString checkedName;
    int16_t checkedId = OdUSER_NONE;
    std::vector<OdObjId> extentBefore;
    bool extentLooked = false;
    if (const OdCarriedUser* outer = OdCarriedUser::Find(*this)) {
        // A run that another entry of this handle starts on its behalf (the reindex after an
        // update) goes on as the administrator that entry checked: the file may already carry
        // that entry's mark, which no fresh look at it would pass.
        checkedName = outer->LoginName();
        checkedId = outer->UserId();
    } else if (bits & (OdRUN_REWRITE | OdRUN_UPDATE)) {
        const bool rewrites = (bits & OdRUN_REWRITE) != 0;
        const int allowed =
            CheckAccessBeforeMarking(*this, name, openFlags, nullptr, rewrites, checkedName,
                                     checkedId, runningMode, rewrites ? &extentBefore : nullptr);
        if (allowed != 0) return allowed;
        extentLooked = rewrites && !extentBefore.empty();
    }
    // A rewrite reports every object of the extent before it that it could not carry over.
    std::optional<OdCarriedExtent> carriedExtent;
    if (extentLooked) carriedExtent.emplace(*this, std::move(extentBefore));
    runningMode = static_cast<uint16_t>(runningMode | bits);
    int result;
    bool checked = false;
    {
        QuietOpen quiet(*this, worker.QuietBySwitch());
        OdCarriedUser carried(*this, checkedName, checkedId);
        result = Open(name, openMode, nullptr, openFlags);
        checked = result >= 0 && carried.Taken();
    }
    if (result >= 0) {
        // Only an administrator maintains a database that keeps users: nothing runs otherwise.
        // A user carried over was found to be one before the file was marked.
        int r = checked ? 0 : OdCheckAdministrator(this);
        OdLocalAdmin* local = LocalAdminOf(*this);
        if (r == 0) {
            // The administrator's run rewrites every object, whatever the rights the users
            // hold on their classes.
            std::optional<OdPrivilegedScope> privileged;
            if (checked) privileged.emplace();
            r = local ? worker.Run(*this, *local) : OdERR_NOT_IMPLEMENTED;
            // A run that lost objects it could not read still completed: its files are whole.
            if (r < 0 && r != OdERR_OBJECTS_NOT_CARRIED && worker.MarksFailure())
                runningMode = static_cast<uint16_t>(runningMode | OdRUN_OPENFAILED);
        }
        const int closed = state == OdOPENED ? Close() : 0;
        result = worker.AfterClose(r != 0 ? r : closed);
    }
    runningMode = static_cast<uint16_t>(runningMode & ~(bits & ~OdRUN_OPENFAILED));
    return result;
}

int OdBase::Reorg(const OdString& name, unsigned short openFlags) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    EntryScope entry("OdBase::Reorg", *this);
    int result;
    if (commMode == OdCM_CLIENT) {
        OdString physical;
        result = ForwardName(*this, name, physical);
        if (result == 0)
            result = connection ? connection->ReorgDatabase(physical, KindOf(*this))
                                : OdERR_NOT_CONNECTED;
    } else {
        ReorgWorker worker;
        result = RunMaintenance(name, kReorgBits, OdOPEN_EXCLUSIVE, openFlags, worker);
    }
    return MapFileErrorCodes(result);
}

int OdBase::ReIndex(const OdString& name, unsigned short openFlags) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    int result;
    {
        EntryScope entry("OdBase::ReIndex", *this);
        if (commMode == OdCM_CLIENT) {
            OdString physical;
            result = ForwardName(*this, name, physical);
            if (result == 0)
                result = connection ? connection->ReIndexDatabase(physical) : OdERR_NOT_CONNECTED;
            return MapFileErrorCodes(result);
        }
        ReIndexWorker worker;
        result = MapFileErrorCodes(
            RunMaintenance(name, kReIndexBits, OdOPEN_EXCLUSIVE, openFlags, worker));
    }
    // Indexes that live in the data file cannot be rebuilt alone: the whole file is.
    if (result == OdERR_REINDEX_REFUSED) return Reorg(name, openFlags);
    return result;
}

int OdBase::Recover(const OdString& name, unsigned short) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    EntryScope entry("OdBase::Recover", *this);
    if (cast2OdClassDict()) return OdERR_NOT_IMPLEMENTED;
    int result;
    if (commMode == OdCM_CLIENT) {
        OdString physical;
        result = ForwardName(*this, name, physical);
        if (result == 0)
            result = connection ? connection->RecoverDatabase(physical, KindOf(*this))
                                : OdERR_NOT_CONNECTED;
    } else {
        RecoverWorker worker;
        result = RunMaintenance(name, 0, OdOPEN_EXCLUSIVE, 0, worker);
    }
    return MapFileErrorCodes(result);
}

int OdBase::Update(const OdString& name, unsigned short) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    int result;
    std::optional<OdCarriedUser> carried;
    {
        EntryScope entry("OdBase::Update", *this);
        if (commMode == OdCM_CLIENT) {
            OdString physical;
            result = ForwardName(*this, name, physical);
            if (result == 0)
                result = connection ? connection->UpdateDatabase(physical) : OdERR_NOT_CONNECTED;
            return MapFileErrorCodes(result);
        }
        // The administrator checked here stays carried through the reindex that may follow:
        // the update leaves its mark on the data file when it stops, and only the reindex
        // clears it.
        OdString checkedName;
        int16_t checkedId = OdUSER_NONE;
        const int allowed = CheckAccessBeforeMarking(*this, name, 0, nullptr, false, checkedName,
                                                     checkedId, runningMode);
        if (allowed != 0) return MapFileErrorCodes(allowed);
        carried.emplace(*this, checkedName, checkedId);
        UpdateWorker worker;
        result = MapFileErrorCodes(RunMaintenance(name, kUpdateBits, OdOPEN_EXCLUSIVE, 0, worker));
    }
    // Without a usable revision history, or after a change of structure, only a full reindex
    // brings the indexes to the dictionary's state.
    if (result == OdERR_NO_REVISION_LOG || result == OdERR_STRUCTURE_CHANGED)
        return ReIndex(name, 0);
    return result;
}

int OdBase::VersAll(const OdString& name, unsigned short openFlags) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    EntryScope entry("OdBase::VersAll", *this);
    int result;
    if (commMode == OdCM_CLIENT) {
        OdString physical;
        result = ForwardName(*this, name, physical);
        if (result == 0)
            result = connection ? connection->VersAllDatabase(physical) : OdERR_NOT_CONNECTED;
    } else {
        VersAllWorker worker;
        result = RunMaintenance(name, kVersAllBit, OdOPEN_EXCLUSIVE, openFlags, worker);
    }
    return MapFileErrorCodes(result);
}

int OdBase::Defragment(const OdString& name, uint32_t mode) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    EntryScope entry("OdBase::Defragment", *this);
    int result;
    if (commMode == OdCM_CLIENT) {
        OdString physical;
        result = ForwardName(*this, name, physical);
        if (result == 0)
            result = connection ? connection->DefragmentDatabase(physical, mode)
                                : OdERR_NOT_CONNECTED;
    } else {
        DefragmentWorker worker(mode);
        result = RunMaintenance(name, 0, OdOPEN_EXCLUSIVE, 0, worker);
    }
    return MapFileErrorCodes(result);
}

int OdBase::DatabaseCheck(const OdString& name, uint32_t flags, OdCheckIOCallback* callback) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    EntryScope entry("OdBase::DatabaseCheck", *this);
    if (commMode == OdCM_CLIENT) return OdERR_NOT_IMPLEMENTED;
    const unsigned short mode = (flags & OdCHECK_REPAIR) ? OdOPEN_EXCLUSIVE : OdOPEN_READONLY;
    CheckWorker worker(flags, callback);
    return MapFileErrorCodes(RunMaintenance(name, 0, mode, 0, worker));
}

int OdBase::Convert(const OdString& name, OdClassDict* dictionary, unsigned short flags,
                    OdParameterList* parameters) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    MTXChecker lock("OdBase::Convert", 1, this);
    if (OdExcept* pending = GetExcept()) pending->EnableFurtherEvents();
    int32_t toNewest = 0;
    if (parameters && parameters->Find(OdString("convert2newestTypemanagerVersion"), toNewest) != 0)
        toNewest = 0;
    if (commMode == OdCM_CLIENT) {
        OdString physical;
        OdString dictPhysical;
        int r = ForwardName(*this, name, physical);
        if (r == 0 && dictionary) dictPhysical = dictionary->GetPhysicalName();
        const int kind = KindOf(*this) + (toNewest != 0 ? 4 : 0);
        if (r == 0)
            r = connection ? connection->ConvertDatabase(physical, dictPhysical, kind)
                           : OdERR_NOT_CONNECTED;
        return MapFileErrorCodes(r);
    }

    uint16_t bits = OdRUN_CONVERSION | OdRUN_MAINTENANCE;
    if (toNewest != 0) bits |= OdRUN_REINDEX | OdRUN_DICTCONVERT;
    if ((bits & (OdRUN_OLDFORMAT | OdRUN_DICTCONVERT)) != 0) bits |= OdRUN_MAINTENANCE | OdRUN_REWRITE;
    OdString checkedName;
    int16_t checkedId = OdUSER_NONE;
    if (bits & OdRUN_REWRITE) {
        const int allowed = CheckAccessBeforeMarking(*this, name, flags, dictionary, true,
                                                     checkedName, checkedId, runningMode);
        if (allowed != 0) return MapFileErrorCodes(allowed);
    }
    runningMode = static_cast<uint16_t>(runningMode | bits);

    OdCarriedUser carried(*this, checkedName, checkedId);
    int firstOpen = Open(name, OdOPEN_EXCLUSIVE, dictionary, flags);
    int result = firstOpen;
    if (result == OdERR_REINDEX_REFUSED) {
        runningMode = static_cast<uint16_t>(runningMode & ~OdRUN_REINDEX);
        carried.Reset();
        result = Open(name, OdOPEN_EXCLUSIVE, dictionary, flags);
        if (result < 0)
            runningMode = static_cast<uint16_t>(runningMode & ~(OdRUN_MAINTENANCE | OdRUN_REWRITE));
    }
    // A user carried over was found to be an administrator before the file was marked.
    if (result >= 0 && state == OdOPENED && !carried.Taken()) {
        const int allowed = OdCheckAdministrator(this);
        if (allowed != 0) {
            Close();
            result = allowed;
        }
    }
    ReorgFiles files;
    if (result >= 0 && state == OdOPENED && (runningMode & OdRUN_DICTCONVERT) != 0) {
        // The conversion to the newest type manager rebuilds the indexes in the new form.
        OdLocalAdmin* local = LocalAdminOf(*this);
        {
            std::optional<OdPrivilegedScope> privileged;
            if (carried.Taken()) privileged.emplace();
            result = local ? local->ReIndex() : OdERR_NOT_IMPLEMENTED;
        }
        if (result >= 0)
            runningMode = static_cast<uint16_t>(runningMode & ~(OdRUN_REINDEX | OdRUN_REWRITE));
        else
            runningMode = static_cast<uint16_t>(runningMode | OdRUN_OPENFAILED);
        if (local) files.Fetch(*local);
        const int closed = Close();
        if (result == 0) result = closed;
        if (firstOpen == OdERR_REINDEX_REFUSED && files.Known()) result = files.Finish(result);
    }
    if (state == OdOPENED) {
        if (admin) admin->GetNextSurr();
        const int closed = Close();
        if (result == 0) result = closed;
    }
    runningMode = static_cast<uint16_t>(
        runningMode & ~(OdRUN_CONVERSION | OdRUN_DICTCONVERT | OdRUN_MAINTENANCE));
    return MapFileErrorCodes(result);
}

int OdBase::GetServerConfiguration(OdConfigStore& config) {
    if (state == OdINITIALIZED || commMode != OdCM_CLIENT || !connection)
        return OdERR_NOT_CONNECTED;
    return connection->GetServerConfiguration(config);
}

int OdBase::SetServerConfiguration(OdConfigStore& config) {
    if (state == OdINITIALIZED || commMode != OdCM_CLIENT || !connection)
        return OdERR_NOT_CONNECTED;
    // A change of the code the server loads is never sent: the server's configuration as it
    // stands decides which such keys the replacement must carry.
    OdConfigStore current;
    int r = connection->GetServerConfiguration(current);
    if (r == 0) r = OdConfigStore::CompareCodeKeys(current, config);
    return r != 0 ? r : connection->SetServerConfiguration(config);
}

int OdBase::MoveDictionary(const OdString& name, const OdString& newName,
                           const OdString& newServer) {
    if (state == OdINITIALIZED) return OdERR_NOT_CONNECTED;
    runningMode = static_cast<uint16_t>(runningMode | OdRUN_MAINTENANCE);
    int result = Open(name, OdOPEN_EXCLUSIVE, nullptr, 0);
    if (result >= 0) {
        int r = OdCheckAdministrator(this);
        OdString oldName, oldServer;
        OdDateTime date;
        if (r == 0) r = admin->GetDBDictionary(oldName, oldServer, date);
        if (r == 0)
            r = admin->SetDBDictionary(newName.IsEmpty() ? OdString("./") : newName, newServer,
                                       date);
        if (r == 0) admin->GetNextSurr();
        const int closed = Close();
        result = r != 0 ? r : closed;
    }
    runningMode = static_cast<uint16_t>(runningMode & ~OdRUN_MAINTENANCE);
    return result;
}
