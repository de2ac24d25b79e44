// Workspaces seen from their parent: making one (an empty copy of the parent that records the
// parent and hands out ids of its own range), discarding one (its check-outs released, its
// record and database deleted), and the questions check-out and transfers ask of a database.
#include <odcore/odworkspace.h>

#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmaint.h>
#include <odcore/odmgr.h>
#include <odcore/odproperties.h>
#include <odcore/odquery.h>
#include <odcore/odregistry.h>

#include "odbasenames.h"
#include "odstorednames.h"
#include "odworkspacerecords.h"

namespace {

constexpr unsigned short kEqual = 1;  // query comparison "equal"
constexpr int kEndOfSet = -2005;
constexpr int kNoAccessRight = -2310;     // "no access right"
constexpr int kNotImplemented = -2999;    // "not yet implemented"
constexpr int kDatabaseMissing = -2031;   // the database's files do not exist
constexpr uint16_t kWorkspaceFlag = 0x0010;
constexpr uint16_t kWorkspaceMark = 0x8000;
constexpr uint16_t kLevelMask = 0x7F;

// The workspace list of a parent, locked as a whole for the life of the guard.
class WorkspaceListLock {
public:
    explicit WorkspaceListLock(OdBase* parent) : list(parent) {}
    ~WorkspaceListLock() {
        if (locked) list.Unlock(&request);
    }
    // 0; -2404 when another holder has the list; the lock's other errors.
    int Take() {
        const int r = list.Lock(&request);
        if (r == OdERR_CLASS_LOCK_REFUSED) return OdERR_WS_LIST_LOCKED;
        if (r < 0) return r;
        locked = true;
        return 0;
    }

private:
    OdPersistentWorkspaceAllSet list;
    OdLockSpec request{OdWORKSPACE_LIST_LOCK, OdFLAT};
    bool locked = false;
};

// The records of the parent's workspace list with that name into found: the query's result.
int FindByName(OdBase* parent, const OdString& name, OdPersistentWorkspaceIndirectCSet& found) {
    OdPersistentWorkspaceAllSet list(parent);
    OdClassId recordClass = OdPersistentWorkspace::ClassIdentifier.GetLocalClassId();
    OdPersistentWorkspaceQuery query(parent, &recordClass, OdQUERY_PREFIX);
    if (const int r = query.SetworkspaceName(name, kEqual); r != 0) return r;
    return list.Query(&query, &found, nullptr, nullptr);
}

// Whether the parent records a workspace with that id (a failing look-up counts as yes).
bool IdIsRecorded(OdBase* parent, const OdDateTime& workspaceId) {
    uint32_t count = 0;
    return CountWorkspaceRecords(parent, workspaceId, count) < 0 || count > 0;
}

// One second later, the day carried.
OdDateTime NextSecond(const OdDateTime& time) {
    const int32_t seconds = static_cast<int32_t>(time.time) + 1;
    if (seconds < 24 * 3600) return OdDateTime(time.date, OdTime(seconds));
    return OdDateTime(time.date + 1, OdTime(0));
}

// Makes the new workspace's creation time (its id in the parent) unique within the parent: it
// differs from the parent's own creation time and from every id the parent records. 0 and the
// id, or an error.
int MakeUniqueWorkspaceId(OdBase* parent, OdBase* workspace, OdDateTime& id) {
    OdAdmin* admin = workspace->GetAdmin();
    if (!admin) return OdERR_NOT_OPENED;
    if (const int r = admin->GetCreationTime(id); r != 0) return r;
    OdDateTime parentTime;
    if (const int r = parent->GetCreationTime(parentTime); r != 0) return r;
    const OdDateTime made = id;
    while (id == parentTime || IdIsRecorded(parent, id)) id = NextSecond(id);
    if (id == made) return 0;
    auto* local = dynamic_cast<OdLocalAdmin*>(admin);
    return local ? local->SetCreationTime(id) : kNotImplemented;
}

// The server a workspace is reached through, as CreateCopy placed it.
OdString WorkspaceServer(OdBase& parent, OdCreateLocation where) {
    if (where == OdCREATE_ON_SERVER) return parent.GetServer();
    if (where == OdCREATE_LOCAL) return OdString("LOCAL");
    OdClassDict* dictionary = parent.GetDictionary();
    return dictionary ? dictionary->GetServer() : OdString("LOCAL");
}

// Connects a temporary handle to the server and deletes the database: 0 or the first error.
int DeleteDatabase(const OdString& server, const OdString& name) {
    OdBase remover;
    int r = remover.Connect(server);
    if (r == 0) r = remover.Delete(name, 0);
    if (remover.GetState() != OdINITIALIZED) remover.DisConnect();
    return r;
}

// Confirms that the database named by a workspace record is that workspace of this parent: its
// parent entry names the parent (logical name and creation time) and its creation time is the
// record's id. 0 when it is; 1 when the database no longer exists; -2403 when it is another
// database; the open's error.
int ConfirmWorkspace(OdBase& parent, const OdPersistentWorkspace& record) {
    // Open here: it cannot be deleted now, and nothing else may change either.
    OdRoot** cell = OdBase::ODAX();
    OdRoot* root = cell ? *cell : nullptr;
    const bool local = record.workspaceServer.IsEmpty() ||
                       OdSameNameNoCase(record.workspaceServer, OdString("LOCAL"));
    if (local && root &&
        root->IsOpen(record.workspaceName, OdKIND_BASE | OdKIND_WORKSPACE, nullptr))
        return OdERR_NO_ACCESS_TO_DATABASE;
    OdBase probe;
    int r = probe.Connect(record.workspaceServer);
    if (r == 0) r = probe.Open(record.workspaceName, 0, nullptr, 0);
    if (r < 0) {
        if (probe.GetState() != OdINITIALIZED) probe.DisConnect();
        return r == kDatabaseMissing ? 1 : r;
    }
    OdString parentName;
    OdDateTime parentTime, ownTime, expectedParentTime;
    OdAdmin* admin = probe.GetAdmin();
    bool same = admin && admin->GetParentBase(parentName, parentTime) == 0 &&
                admin->GetCreationTime(ownTime) == 0 &&
                parent.GetCreationTime(expectedParentTime) == 0;
    same = same && parentTime == expectedParentTime && ownTime == record.workspaceId &&
           OdSameName(parentName, parent.GetLogicalName());
    probe.Close();
    probe.DisConnect();
    return same ? 0 : OdERR_WS_PARENT_MISMATCH;
}

// Releases in the parent every check-out recorded for the workspace: 0 or the first error.
int ReleaseCheckOuts(OdBase& parent, const OdPersistentWorkspace& record) {
    OdCheckOutPropertyAllSet properties(&parent);
    OdClassId propertyClass = OdCheckOutProperty::ClassIdentifier.GetLocalClassId();
    OdCheckOutPropertyQuery query(&parent, &propertyClass, OdQUERY_PREFIX);
    int r = query.SetworkspaceId(record.workspaceId, kEqual);
    OdPersistentPropertyOnDemandLSet found(&parent);
    if (r == 0) r = properties.Query(&query, &found, nullptr, nullptr);
    if (r < 0) return r;
    OdFootPrintList footprints;
    r = 0;
    for (long i = 0; r == 0; ++i) {
        OdPersistentProperty* property = nullptr;
        r = found.Get(property, i, OdSTART);
        if (r != 0 || !property) break;
        r = footprints.Append(OdFootPrint(property->GetObjRef(), OdRef()));
        found.Unget(property);
    }
    found.Clear();
    if (r != kEndOfSet && r != 0) return r;
    OdMgr* mgr = parent.GetMgr();
    if (!mgr) return OdERR_NOT_OPENED;
    OdCheckOutSpec owner(record.workspaceId, parent.GetClientName(), OdString());
    const int released = mgr->UnCheck(&footprints, OdFLAT, OdWORKSPACE_LIST_LOCK, &owner);
    return released > 0 ? 0 : released;
}

// Whether the current user of the parent may discard the record's workspace: an administrator
// (also every user while authorization is off) or its creator.
int MayDiscard(OdBase& parent, const OdPersistentWorkspace& record) {
    if (OdCheckAdministrator(&parent) == 0) return 0;
    OdString user;
    int16_t userId = 0;
    if (parent.GetCurrentUser(user, userId) == 0 && !record.creatorName.IsEmpty() &&
        OdSameName(user, record.creatorName))
        return 0;
    return kNoAccessRight;
}

}  // namespace

int CountWorkspaceRecords(OdBase* parent, const OdDateTime& id, uint32_t& count) {
    count = 0;
    OdPersistentWorkspaceAllSet list(parent);
    OdClassId recordClass = OdPersistentWorkspace::ClassIdentifier.GetLocalClassId();
    OdPersistentWorkspaceQuery query(parent, &recordClass, OdQUERY_PREFIX);
    int r = query.SetworkspaceId(id, kEqual);
    if (r < 0) return r;
    OdPersistentWorkspaceIndirectCSet found(parent);
    r = list.Query(&query, &found, nullptr, nullptr);
    if (r >= 0) count = found.GetNum();
    found.Clear();
    return r < 0 ? r : 0;
}

int OdWorkspaceFirstObjId(const OdObjId& parentNext, OdObjId& first) {
    const uint16_t level = static_cast<uint16_t>((parentNext.GetHigh() >> 8) & kLevelMask);
    if (level >= kLevelMask) return OdERR_ILLEGAL_PARAM;
    const auto high = static_cast<uint16_t>(kWorkspaceMark | ((level + 1) << 8));
    first = OdObjId(high, 0, parentNext.GetBlock());
    return 0;
}

int OdBase::IsWorkspace() const {
    return admin && (admin->GetFlags() & kWorkspaceFlag) ? 1 : 0;
}

uint16_t OdBase::IsIssuedObjId(const OdObjId& id) {
    OdObjId next;
    if (GetNextSurr(next) != 0) return 0;
    return (id != next) < 0 ? 1 : 0;
}

int OdBase::HasCheckOutProperty(const OdRef& object) {
    if (state != OdOPENED || !admin) return 0;
    OdCheckOutPropertyAllSet properties(this);
    OdClassId propertyClass = OdCheckOutProperty::ClassIdentifier.GetLocalClassId();
    OdCheckOutPropertyQuery query(this, &propertyClass, OdQUERY_PREFIX);
    if (query.Setobj(object) != 0) return 0;
    OdPersistentPropertyOnDemandLSet found(this);
    const int r = properties.Query(&query, &found, nullptr, nullptr);
    const int any = r >= 0 && found.GetNum() > 0 ? 1 : 0;
    found.Clear();
    return any;
}

int OdBase::CreateWorkspace(const OdString& name, OdCreateLocation where,
                            OdParameterList* parameters) {
    MTXChecker lock("OdBase::CreateWorkspace", 1, this);
    if (!admin || state != OdOPENED) return OdERR_NOT_OPENED;
    // The name becomes a file name under the database root, never a path elsewhere.
    if (!IsConfinedName(name)) return OdERR_ILLEGAL_PARAM;
    WorkspaceListLock listLock(this);
    int r = listLock.Take();
    if (r != 0) return r;
    {
        OdPersistentWorkspaceIndirectCSet found(this);
        r = FindByName(this, name, found);
        if (r >= 0 && found.GetNum() > 0) r = OdERR_WS_NAME_NOT_UNIQUE;
        found.Clear();
        if (r < 0) return r;
    }

    OdBase* copy = nullptr;
    r = CreateCopy(name, where, &copy, parameters);
    if (r < 0) return r;
    OdObjId first;
    int s = OdWorkspaceFirstObjId(admin->GetNextSurr(), first);
    OdAdmin* copyAdmin = copy->GetAdmin();
    if (s == 0) s = copyAdmin ? copyAdmin->SetFirstUserSurr(first) : OdERR_NOT_OPENED;
    OdDateTime parentTime;
    if (s == 0) s = admin->GetCreationTime(parentTime);
    if (s == 0) {
        OdString parentName = logicalName;
        s = copyAdmin->SetParentBase(parentName, parentTime);
    }
    OdDateTime workspaceId;
    if (s == 0) s = MakeUniqueWorkspaceId(this, copy, workspaceId);
    if (s == 0) {
        OdString creator;
        int16_t creatorId = 0;
        if (GetCurrentUser(creator, creatorId) < 0) creator = OdString();
        auto* record =
            new OdPersistentWorkspace(workspaceId, name, WorkspaceServer(*this, where), creator);
        s = record->Assign(this, nullptr);
        if (s >= 0) s = record->Store(OdDEEP);
        record->Forget();
    }
    const OdString server = WorkspaceServer(*this, where);
    const int t = ReleaseCopy(&copy);
    if (s < 0) {
        // A workspace that its parent does not know is of no use: it goes again.
        DeleteDatabase(server, name);
        return s;
    }
    return r < 0 ? r : (s < 0 ? s : t);
}

int OdBase::DiscardWorkspace(const OdString& name) {
    MTXChecker lock("OdBase::DiscardWorkspace", 1, this);
    if (!admin || state != OdOPENED) return OdERR_NOT_OPENED;
    // Two discards, or a discard and a creation, never work on the list at once.
    WorkspaceListLock listLock(this);
    int r = listLock.Take();
    if (r != 0) return r;

    OdPersistentWorkspace* record = nullptr;
    {
        OdPersistentWorkspaceIndirectCSet found(this);
        r = FindByName(this, name, found);
        if (r >= 0) {
            const uint32_t hits = found.GetNum();
            if (hits == 0) r = OdERR_WS_NAME_NOT_FOUND;
            else if (hits > 1) r = OdERR_WS_NAME_NOT_UNIQUE;
            else r = found.Get(record, 0, OdSTART);
        }
        if (r == 0 && record) {
            record->Remember();
            found.Unget(record);
        } else if (r == 0) {
            r = OdERR_WS_NAME_NOT_FOUND;
        }
        found.Clear();
    }
    if (r == 0) r = MayDiscard(*this, *record);
    // The record names where the workspace lives: only a name under the database root, only a
    // server this process trusts.
    if (r == 0 && (!IsConfinedName(record->workspaceName) ||
                   !IsTrustedServer(record->workspaceServer, *this)))
        r = OdERR_ILLEGAL_PARAM;
    int confirmed = 0;
    if (r == 0) {
        confirmed = ConfirmWorkspace(*this, *record);
        if (confirmed < 0) r = confirmed;
    }
    if (r == 0) r = ReleaseCheckOuts(*this, *record);
    if (r == 0) record->Delete(OdFLAT);
    if (r == 0 && confirmed == 0) r = DeleteDatabase(record->workspaceServer, record->workspaceName);
    if (record) record->Forget();
    return r;
}
