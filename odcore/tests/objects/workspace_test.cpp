// Workspaces made from a parent database: creation and discard with the parent's workspace
// list, the id range of a workspace, the handle that checks its parent, the check-out bracket,
// and the external backup of a database's files.
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odperslock.h>

#include <odstore/transact.h>

#include "workspacetest.h"

namespace {

// The level of a workspace sits in the high byte of an id's high word, starting at 0x81. The first
// id of a new workspace takes the parent's high byte plus one, or 0x81 when the parent is a plain
// database. So 0x81FF is cut to 0x8100 and gives 0x8200, while 0xFF00 has no next step within 16
// bits and is refused.
TEST(WorkspaceFirstObjId, CountsTheLevelAboveTheParentsIds) {
    const struct {
        const char* what;
        OdObjId parentNext;
        int result;
        uint16_t high;
    } cases[] = {
        {"a plain database", OdObjId(0x0000, 77, 5), 0, 0x8100},
        {"a plain database far on", OdObjId(0x0042, 1, 5), 0, 0x8100},
        {"a workspace of level 1", OdObjId(0x8100, 9, 5), 0, 0x8200},
        {"low bits of the level word do not count", OdObjId(0x81FF, 0, 5), 0, 0x8200},
        {"level 126", OdObjId(0xFE00, 0, 5), 0, 0xFF00},
        {"the deepest level has no level below", OdObjId(0xFF00, 0, 5), OdERR_ILLEGAL_PARAM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 1, 1, 1 so that a low word of 0 and a block of 5 can come from the call alone.
        OdObjId first(1, 1, 1);
        ASSERT_EQ(OdWorkspaceFirstObjId(c.parentNext, first), c.result);
        // A refused parent yields no id to look at; the 0 in that row's high column is a filler
        // and is not compared.
        if (c.result != 0) continue;
        EXPECT_EQ(first.GetHigh(), c.high);
        EXPECT_EQ(first.GetLow(), 0u);
        EXPECT_EQ(first.GetBlock(), 5u) << "the block word is kept";
        // The != of OdObjId is used here as an ordering, not as a yes or no: a negative answer
        // means the left id comes first.
        EXPECT_LT(c.parentNext != first, 0) << "the workspace's ids order after the parent's";
    }
}

// Parent and workspace are tied from both sides. The parent holds a record whose id is the
// workspace's creation time, and the workspace's admin holds the parent's name and creation time.
// The test reads both ends and compares them.
TEST_F(WorkspaceTest, AWorkspaceIsRecordedInItsParentAndKnowsItsParent) {
    EXPECT_EQ(parent.IsWorkspace(), 0);
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    EXPECT_EQ(RecordCount(parent), 1u);

    // A record got from the list goes back with Unget. The id is therefore copied out first, as it
    // is still needed once the workspace is open.
    OdPersistentWorkspaceAllSet list(&parent);
    OdPersistentWorkspace* record = nullptr;
    ASSERT_EQ(list.Get(record, 0, OdSTART), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->workspaceName, OdString("ws1"));
    EXPECT_EQ(record->workspaceServer, OdString("LOCAL"));
    EXPECT_EQ(record->creatorName, OdString()) << "nobody is logged in";
    const OdDateTime recordedId = record->workspaceId;
    list.Unget(record);

    OdWorkspace* workspace = OpenWorkspace("ws1");
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->IsWorkspace(), 1);
    EXPECT_EQ(workspace->cast2OdWorkspace(), workspace);
    EXPECT_EQ(parent.cast2OdWorkspace(), nullptr);
    EXPECT_EQ(workspace->GetParent(), &parent);
    EXPECT_EQ(workspace->ParentIsValid(nullptr), 1);
    // With a null argument the handle checks the parent it is attached to; with a database it also
    // answers whether that one is the parent.
    EXPECT_EQ(workspace->ParentIsValid(&parent), 1);
    OdDateTime created, parentCreated;
    ASSERT_EQ(workspace->GetCreationTime(created), 0);
    ASSERT_EQ(parent.GetCreationTime(parentCreated), 0);
    EXPECT_TRUE(created == recordedId) << "the record's id is the workspace's creation time";
    EXPECT_FALSE(created == parentCreated) << "a workspace id never stands for its parent";
    OdString parentName;
    OdDateTime parentTime;
    ASSERT_EQ(workspace->GetAdmin()->GetParentBase(parentName, parentTime), 0);
    EXPECT_EQ(parentName, OdString("parent"));
    EXPECT_TRUE(parentTime == parentCreated);

    // A second request shares the open handle.
    OdWorkspace* again = nullptr;
    // The answer is the number of users of the shared handle: 2 after this second request, and 1
    // once UngetWorkspace has given it back. Errors are negative, so a positive answer is a
    // success.
    EXPECT_EQ(root->GetWorkspace(&parent, OdString("LOCAL"), OdString("ws1"), again), 2);
    EXPECT_EQ(again, workspace);
    EXPECT_EQ(root->UngetWorkspace(again), 1);
}

TEST_F(WorkspaceTest, ADuplicateNameMakesNoDatabase) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    // Counts the entries directly under the database root. The same count after the refused call
    // shows that the duplicate left no half-made database behind, which the record count alone
    // would not tell.
    const auto before = std::distance(std::filesystem::directory_iterator(Path("dbs")),
                                      std::filesystem::directory_iterator());
    EXPECT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr),
              OdERR_WS_NAME_NOT_UNIQUE);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("dbs")),
                            std::filesystem::directory_iterator()),
              before);
    EXPECT_EQ(RecordCount(parent), 1u);
}

TEST_F(WorkspaceTest, NamesThatLeaveTheDatabaseRootAreRefused) {
    // An empty name, a step upwards, an absolute path, a path that climbs out after first going
    // down, and a backslash as separator. In "a/../../b" the first ".." only undoes "a" and the
    // second leaves the root, so looking at the start of the name is not enough.
    const char* names[] = {"", "../outside", "/tmp/elsewhere", "a/../../b", "..\\up"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parent.CreateWorkspace(OdString(name), OdCREATE_LOCAL, nullptr),
                  OdERR_ILLEGAL_PARAM);
    }
    EXPECT_EQ(RecordCount(parent), 0u);
    // This is where "../outside" would have landed, seen from the "dbs" directory.
    EXPECT_FALSE(std::filesystem::exists(Path("outside")));
}

// The creation time doubles as the workspace's id, so workspaces made without a pause must still
// get distinct times. Two equal ids would make their records and check-outs impossible to tell
// apart.
TEST_F(WorkspaceTest, WorkspacesMadeInTheSameSecondGetDifferentIds) {
    const char* names[] = {"ws1", "ws2", "ws3"};
    for (const char* name : names)
        ASSERT_EQ(parent.CreateWorkspace(OdString(name), OdCREATE_LOCAL, nullptr), 0) << name;
    OdPersistentWorkspaceAllSet list(&parent);
    std::vector<OdDateTime> ids;
    OdPersistentWorkspace* record = nullptr;
    // Walks the list: offset 0 from OdSTART gives the first record, then offset 1 from OdCURRENT
    // gives the next, until a nonzero answer ends the loop. The record is given back in each
    // round, before the next is fetched.
    for (int r = list.Get(record, 0, OdSTART); r == 0; r = list.Get(record, 1, OdCURRENT)) {
        ids.push_back(record->workspaceId);
        list.Unget(record);
    }
    // Without this count the pair loop below would pass on an empty or short list.
    ASSERT_EQ(ids.size(), 3u);
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << j;
    for (const char* name : names) {
        OdWorkspace* workspace = OpenWorkspace(name);
        ASSERT_NE(workspace, nullptr) << name;
        // An id that was moved to make it unique has to match in the record and in the workspace
        // itself, or the handle would not find its parent valid.
        EXPECT_EQ(workspace->ParentIsValid(nullptr), 1) << name;
    }
}

TEST_F(WorkspaceTest, WorkspaceIdsStartAboveTheParentsAtTheirLevel) {
    // The expected 0x8100 holds just for a parent whose own ids have a zero high byte, so that is
    // settled first.
    ASSERT_EQ(NextId(parent).GetHigh() & 0xFF00, 0);
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    OdWorkspace* first = OpenWorkspace("ws1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NextId(*first).GetHigh() & 0xFF00, 0x8100);
    // An id counts as issued when it orders before the next free one. The parent's high byte 0x00
    // is below 0x81, so the workspace accepts the parent's ids as known without having made them.
    EXPECT_EQ(first->IsIssuedObjId(NextId(parent)), 1) << "the parent's ids come before";

    // A workspace of the workspace.
    ASSERT_EQ(first->CreateWorkspace(OdString("ws2"), OdCREATE_LOCAL, nullptr), 0);
    OdWorkspace* second = OpenWorkspace("ws2", first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(NextId(*second).GetHigh() & 0xFF00, 0x8200);
    // A workspace is recorded with its direct parent: "ws2" appears in the list of "ws1", and the
    // list of the outermost database stays at one entry.
    EXPECT_EQ(RecordCount(*first), 1u);
    EXPECT_EQ(RecordCount(parent), 1u);

    // Objects made in the workspace get ids of its range.
    OdObject* wall = StoredWall(*first);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->GetObjId().GetHigh() & 0xFF00, 0x8100);
    EXPECT_EQ(first->IsIssuedObjId(wall->GetObjId()), 1);
    // The reverse does not hold: 0x81 in the high byte orders after anything the parent has handed
    // out, so the parent does not know ids made in its workspace.
    EXPECT_EQ(parent.IsIssuedObjId(wall->GetObjId()), 0);
    wall->Forget();
}

TEST_F(WorkspaceTest, IsIssuedObjIdOrdersByHighThenLowWord) {
    // The rows are built around the real next id. The first has block 9 and the third block 0,
    // which shows that the block takes no part in the order. The last has low word 0, which is not
    // above the next id's, yet it is not issued because its high word 0x8100 decides first.
    const OdObjId next = NextId(parent);
    const struct {
        const char* what;
        OdObjId id;
        uint16_t issued;
    } cases[] = {
        {"one before", OdObjId(next.GetHigh(), next.GetLow() - 1, 9), 1},
        {"the next itself", next, 0},
        {"one after", OdObjId(next.GetHigh(), next.GetLow() + 1, 0), 0},
        {"a workspace's id", OdObjId(0x8100, 0, next.GetBlock()), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parent.IsIssuedObjId(c.id), c.issued);
    }
    // A handle that was never opened has issued nothing and answers 0 instead of an error code.
    OdBase closed;
    EXPECT_EQ(closed.IsIssuedObjId(OdObjId()), 0);
    EXPECT_EQ(closed.IsWorkspace(), 0);
}

TEST_F(WorkspaceTest, DiscardingReleasesCheckOutsAndDeletesRecordAndDatabase) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws2"), OdCREATE_LOCAL, nullptr), 0);
    // Check-outs are owned by a workspace id, which is read from each opened workspace. The
    // handles must be given back afterwards, since a workspace that is still open cannot be
    // discarded.
    OdDateTime ids[2];
    for (int i = 0; i < 2; ++i) {
        OdWorkspace* workspace = OpenWorkspace(i == 0 ? "ws1" : "ws2");
        ASSERT_NE(workspace, nullptr);
        ASSERT_EQ(workspace->GetCreationTime(ids[i]), 0);
        Release(workspace);
    }
    // Two walls checked out into ws1, one into ws2.
    OdRef walls[3];
    for (int i = 0; i < 3; ++i) {
        OdObject* wall = StoredWall(parent);
        ASSERT_NE(wall, nullptr);
        // The reference is taken before the object is let go; the later checks go by reference
        // alone.
        wall->GetRef(walls[i]);
        wall->Forget();
        // Walls 0 and 1 get the id of "ws1" and wall 2 that of "ws2". This id is what ties a mark
        // to a workspace, so discarding "ws1" must release the first two and leave the third.
        OdCheckOutSpec owner(ids[i < 2 ? 0 : 1], parent.GetClientName(), OdString());
        ASSERT_GE(parent.GetMgr()->CheckOut(walls[i], OdFLAT, OdLOCK_WRITE, &owner), 0) << i;
        EXPECT_EQ(parent.HasCheckOutProperty(walls[i]), 1) << i;
    }

    EXPECT_EQ(parent.DiscardWorkspace(OdString("ws1")), 0);
    EXPECT_EQ(parent.HasCheckOutProperty(walls[0]), 0);
    EXPECT_EQ(parent.HasCheckOutProperty(walls[1]), 0);
    EXPECT_EQ(parent.HasCheckOutProperty(walls[2]), 1) << "another workspace's check-out stays";
    EXPECT_EQ(RecordCount(parent), 1u);
    // The first discard removed the record, so the name is now unknown. The failing GetWorkspace
    // below also has to leave its out pointer null.
    EXPECT_EQ(parent.DiscardWorkspace(OdString("ws1")), OdERR_WS_NAME_NOT_FOUND);
    OdWorkspace* gone = nullptr;
    EXPECT_LT(root->GetWorkspace(&parent, OdString("LOCAL"), OdString("ws1"), gone), 0);
    EXPECT_EQ(gone, nullptr);

    EXPECT_EQ(parent.DiscardWorkspace(OdString("ws2")), 0);
    EXPECT_EQ(parent.HasCheckOutProperty(walls[2]), 0);
    EXPECT_EQ(RecordCount(parent), 0u);
}

// A discard deletes a database on the word of a record, so each doubt must stop it before anything
// is removed. The cases are an unknown name, an open workspace, a name outside the root, a foreign
// server and a database with another parent.
TEST_F(WorkspaceTest, DiscardErrorsLeaveTheWorkspaceInPlace) {
    EXPECT_EQ(parent.DiscardWorkspace(OdString("unknown")), OdERR_WS_NAME_NOT_FOUND);
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);

    // While the workspace is open it cannot be deleted: the record stays.
    OdWorkspace* open = OpenWorkspace("ws1");
    ASSERT_NE(open, nullptr);
    EXPECT_LT(parent.DiscardWorkspace(OdString("ws1")), 0);
    EXPECT_EQ(RecordCount(parent), 1u);
    Release(open);

    // A record whose name leaves the database root is never followed.
    auto* forged = new OdPersistentWorkspace(OdDateTime(), OdString("../../victim"),
                                             OdString("LOCAL"), OdString());
    // The record is stored directly, past the name check in CreateWorkspace, so DiscardWorkspace
    // has to test the name itself. Assign comes before Store because it tells the object which
    // database it belongs to.
    ASSERT_EQ(forged->Assign(&parent), 0);
    ASSERT_EQ(forged->Store(OdDEEP), 0);
    forged->Forget();
    Write("victim", "keep me");
    EXPECT_EQ(parent.DiscardWorkspace(OdString("../../victim")), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(Read(Path("victim")), "keep me");

    // A record naming an unknown server is never followed either.
    auto* remote = new OdPersistentWorkspace(OdDateTime(), OdString("elsewhere"),
                                             OdString("ODAX$far.example"), OdString());
    ASSERT_EQ(remote->Assign(&parent), 0);
    ASSERT_EQ(remote->Store(OdDEEP), 0);
    remote->Forget();
    // OdERR_ILLEGAL_PARAM rather than OdERR_WS_NAME_NOT_FOUND: the record was found, but its
    // server is not the "LOCAL" that a locally made workspace gets.
    EXPECT_EQ(parent.DiscardWorkspace(OdString("elsewhere")), OdERR_ILLEGAL_PARAM);

    // A record that names another database (not made from this parent) leaves it alone.
    ASSERT_EQ(dict->CreateDatabase(OdString("stranger"), OdCREATE_LOCAL, nullptr), 0);
    auto* stranger = new OdPersistentWorkspace(OdDateTime(), OdString("stranger"),
                                               OdString("LOCAL"), OdString());
    ASSERT_EQ(stranger->Assign(&parent), 0);
    ASSERT_EQ(stranger->Store(OdDEEP), 0);
    stranger->Forget();
    // The database exists and its name is legal, so the remaining obstacle is that it does not
    // name this database as its parent. A fresh handle then opens it to prove that it was not
    // deleted.
    EXPECT_EQ(parent.DiscardWorkspace(OdString("stranger")), OdERR_WS_PARENT_MISMATCH);
    OdBase check;
    ASSERT_EQ(check.Connect(OdString("")), 0);
    EXPECT_EQ(check.Open(OdString("stranger"), 0, nullptr, 0), 0) << "still there";
    EXPECT_EQ(check.Close(), 0);

    // The refused discards above did no harm to "ws1": once its handle is released, the same call
    // that failed before succeeds.
    EXPECT_EQ(parent.DiscardWorkspace(OdString("ws1")), 0);
}

TEST_F(WorkspaceTest, AClosedParentAnswersNotOpened) {
    OdBase closed;
    // The calls run while this table is being filled; the loop below only compares the stored
    // answers.
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"create", closed.CreateWorkspace(OdString("ws"), OdCREATE_LOCAL, nullptr)},
        {"discard", closed.DiscardWorkspace(OdString("ws"))},
        {"begin backup", closed.BeginExternalBackup(OdString())},
        {"end backup", closed.EndExternalBackup(OdString())},
        {"backup running", closed.IsExternalBackupRunning(OdString())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, OdERR_NOT_OPENED);
    }
    // This question is answered with 0 and not with OdERR_NOT_OPENED, so a caller cannot tell a
    // closed database from an object without the mark.
    EXPECT_EQ(closed.HasCheckOutProperty(OdRef()), 0);
}

TEST_F(WorkspaceTest, ExternalBackupBracketsTheFiles) {
    // An end without a begin answers -2066, here and again after the bracket was closed. A second
    // begin inside a running one answers -2065 and leaves the first running, as the successful end
    // after it shows.
    EXPECT_EQ(parent.EndExternalBackup(OdString()), -2066);
    EXPECT_EQ(parent.IsExternalBackupRunning(OdString()), 0);
    ASSERT_EQ(parent.BeginExternalBackup(OdString()), 0);
    EXPECT_EQ(parent.IsExternalBackupRunning(OdString()), 1);
    EXPECT_EQ(parent.BeginExternalBackup(OdString()), -2065);
    EXPECT_EQ(parent.EndExternalBackup(OdString()), 0);
    EXPECT_EQ(parent.IsExternalBackupRunning(OdString()), 0);
    EXPECT_EQ(parent.EndExternalBackup(OdString()), -2066);

    // Not inside an open file transaction.
    TransactionManager* files = parent.InternalTransaction();
    ASSERT_NE(files, nullptr);
    // Begin answers a positive value on success, so the check is for greater than 0. The backup
    // refuses to start with -2998 while this level is open, and a refused start must not count as
    // running.
    ASSERT_GT(files->Begin(0), 0);
    EXPECT_EQ(parent.BeginExternalBackup(OdString()), -2998);
    EXPECT_EQ(parent.IsExternalBackupRunning(OdString()), 0);
    // Has to come before the next BeginExternalBackup, which would be refused again with the
    // transaction still open.
    files->Abort(0);

    // Objects stored during the backup are there after it.
    ASSERT_EQ(parent.BeginExternalBackup(OdString()), 0);
    OdObject* wall = StoredWall(parent);
    ASSERT_NE(wall, nullptr);
    OdRef ref;
    wall->GetRef(ref);
    wall->Forget();
    EXPECT_EQ(parent.EndExternalBackup(OdString()), 0);
    // Closing and reopening makes the wall come from the database's files, so the read shows that
    // what was written during the backup reached them.
    ASSERT_EQ(parent.Close(), 0);
    ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    OdObject* again = nullptr;
    ASSERT_EQ(parent.GetMgr()->Get(again, ref, &parent, nullptr, nullptr), 0);
    ASSERT_NE(again, nullptr);
    again->Forget();
}

// ---- the workspace handle and its bracket ----

TEST_F(WorkspaceTest, OpenChecksTheParent) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);

    // A handle without a parent may connect, but its open is refused and the state falls back to
    // OdCONNECTED, not to something in between.
    OdWorkspace orphan(nullptr);
    ASSERT_EQ(orphan.Connect(OdString("LOCAL")), 0);
    EXPECT_EQ(orphan.Open(OdString("ws1"), 2, nullptr, 1), OdERR_WS_NO_PARENT);
    EXPECT_EQ(orphan.GetState(), OdCONNECTED);
    EXPECT_EQ(orphan.ParentIsValid(nullptr), 0);

    // Attached to a database that is not its parent.
    ASSERT_EQ(dict->CreateDatabase(OdString("other"), OdCREATE_LOCAL, nullptr), 0);
    OdBase other;
    ASSERT_EQ(other.Connect(OdString("")), 0);
    ASSERT_EQ(other.Open(OdString("other"), 0, nullptr, 0), 0);
    {
        // The handle lives in its own scope so that it is gone before "ws1" is opened through the
        // root and before the database it points to is closed.
        OdWorkspace wrong(&other);
        ASSERT_EQ(wrong.Connect(OdString("LOCAL")), 0);
        EXPECT_EQ(wrong.Open(OdString("ws1"), 2, nullptr, 1), OdERR_WS_PARENT_MISMATCH);
        EXPECT_EQ(wrong.GetState(), OdCONNECTED) << "a failed open leaves it closed";
    }
    OdWorkspace* right = OpenWorkspace("ws1");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->ParentIsValid(&other), 0);
    OdWorkspace* refused = nullptr;
    // "ws1" is already open under its right parent. A request naming another parent must be
    // refused instead of sharing that handle, and the out pointer stays null.
    EXPECT_EQ(root->GetWorkspace(&other, OdString("LOCAL"), OdString("ws1"), refused),
              OdERR_WS_PARENT_MISMATCH);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(other.Close(), 0);
}

TEST_F(WorkspaceTest, AParentMadeAgainUnderTheSameNameIsNotTheParent) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    OdWorkspace* workspace = OpenWorkspace("ws1");
    ASSERT_NE(workspace, nullptr);
    // The workspace goes before its parent, and the parent is closed before a separate handle
    // deletes it.
    Release(workspace);
    ASSERT_EQ(parent.Close(), 0);
    {
        OdBase remover;
        ASSERT_EQ(remover.Connect(OdString("")), 0);
        ASSERT_EQ(remover.Delete(OdString("parent"), 0), 0);
    }
    // The same name again, with another creation time (a day later, so that it never depends on
    // the clock).
    ASSERT_EQ(dict->CreateDatabase(OdString("parent"), OdCREATE_LOCAL, nullptr), 0);
    ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    // A record with the workspace's id, so that only the parent entry tells them apart.
    OdBase probe;
    ASSERT_EQ(probe.Connect(OdString("")), 0);
    // A plain OdBase opens the workspace's database without the parent check that OdWorkspace
    // makes. That is the way to its id and parent entry now that the true parent is gone.
    ASSERT_EQ(probe.Open(OdString("ws1"), 0, nullptr, 0), 0);
    OdDateTime workspaceId;
    ASSERT_EQ(probe.GetCreationTime(workspaceId), 0);
    OdString recordedName;
    OdDateTime recordedTime;
    ASSERT_EQ(probe.GetAdmin()->GetParentBase(recordedName, recordedTime), 0);
    ASSERT_EQ(probe.Close(), 0);
    auto* local = dynamic_cast<OdLocalAdmin*>(parent.GetAdmin());
    ASSERT_NE(local, nullptr);
    // The new time is derived from the one the workspace recorded: date plus one, same time of
    // day. Name and record then fit, and the creation time is the one difference left for Open to
    // notice.
    ASSERT_EQ(local->SetCreationTime(OdDateTime(recordedTime.date + 1, recordedTime.time)), 0);
    auto* record = new OdPersistentWorkspace(workspaceId, OdString("ws1"), OdString("LOCAL"),
                                             OdString());
    ASSERT_EQ(record->Assign(&parent), 0);
    ASSERT_EQ(record->Store(OdDEEP), 0);
    record->Forget();

    OdWorkspace stale(&parent);
    ASSERT_EQ(stale.Connect(OdString("LOCAL")), 0);
    EXPECT_EQ(stale.Open(OdString("ws1"), 2, nullptr, 1), OdERR_WS_PARENT_MISMATCH);
    EXPECT_EQ(stale.ParentIsValid(nullptr), 0);
}

// The link is broken in one place at a time: the recorded name, the parent's record, then the
// parent's open state. ParentIsValid must answer 0 rather than an error code for each.
TEST_F(WorkspaceTest, ParentIsValidAnswersNoForEveryBrokenLink) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    OdWorkspace* workspace = OpenWorkspace("ws1");
    ASSERT_NE(workspace, nullptr);
    ASSERT_EQ(workspace->ParentIsValid(nullptr), 1);

    // The recorded parent name must be the parent's too, not only its creation time.
    OdString name;
    OdDateTime time;
    ASSERT_EQ(workspace->GetAdmin()->GetParentBase(name, time), 0);
    OdString otherName("elsewhere");
    ASSERT_EQ(workspace->GetAdmin()->SetParentBase(otherName, time), 0);
    EXPECT_EQ(workspace->ParentIsValid(nullptr), 0);
    // Putting the name back and getting 1 again proves that the name alone caused the refusal, and
    // gives the next step an intact link to break.
    ASSERT_EQ(workspace->GetAdmin()->SetParentBase(name, time), 0);
    EXPECT_EQ(workspace->ParentIsValid(nullptr), 1);

    // The parent's record removed.
    {
        OdPersistentWorkspaceAllSet list(&parent);
        OdPersistentWorkspace* record = nullptr;
        ASSERT_EQ(list.Get(record, 0, OdSTART), 0);
        // Deleting the record does not end the loan from the list; it still goes back with Unget.
        ASSERT_EQ(record->Delete(OdFLAT), 0);
        list.Unget(record);
    }
    EXPECT_EQ(workspace->ParentIsValid(nullptr), 0);

    // The parent closed: connected, not open.
    ASSERT_EQ(parent.Close(), 0);
    EXPECT_EQ(workspace->ParentIsValid(nullptr), 0);
    EXPECT_EQ(workspace->ParentIsValid(&parent), 0);
    // The missing record already makes ParentIsValid answer 0, so the null parent is what shows
    // the effect of the close itself.
    EXPECT_EQ(workspace->GetParent(), nullptr);
}

TEST_F(WorkspaceTest, TheCheckOutBracketExcludesTransactionsAndClosing) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    OdWorkspace* workspace = OpenWorkspace("ws1");
    ASSERT_NE(workspace, nullptr);
    // The bracket opens one level in the transaction manager of each database. Both levels are
    // watched throughout, because a bracket that failed halfway would show up as 1 in one and 0 in
    // the other.
    TransactionManager* own = workspace->InternalTransaction();
    TransactionManager* theirs = parent.InternalTransaction();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(theirs, nullptr);

    const struct {
        const char* what;
        int result;
    } idle[] = {
        {"commit without bracket", workspace->CommitCheckOut()},
        {"abort without bracket", workspace->AbortCheckOut()},
    };
    for (const auto& c : idle) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, OdERR_CHECKOUT_NOT_RUNNING);
    }
    // Both calls of the table have already run. An end without a begin must not lower a level that
    // it never raised.
    EXPECT_EQ(own->GetLevel(), 0);
    EXPECT_EQ(theirs->GetLevel(), 0);

    // Not inside a transaction of either database.
    ASSERT_GT(parent.BeginTransaction(), 0);
    // The refused begin must leave no level behind in either database, which the two checks after
    // the second attempt confirm.
    EXPECT_EQ(workspace->BeginCheckOut(), OdERR_IN_TRANSACTION);
    EXPECT_EQ(parent.AbortTransaction(), 0);
    ASSERT_GT(workspace->BeginTransaction(), 0);
    EXPECT_EQ(workspace->BeginCheckOut(), OdERR_IN_TRANSACTION);
    EXPECT_EQ(workspace->AbortTransaction(), 0);
    EXPECT_EQ(own->GetLevel(), 0);
    EXPECT_EQ(theirs->GetLevel(), 0);

    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    EXPECT_EQ(workspace->GetFlags() & OdWorkspace::CHECKOUT_RUNNING, OdWorkspace::CHECKOUT_RUNNING);
    EXPECT_EQ(own->GetLevel(), 1);
    EXPECT_EQ(theirs->GetLevel(), 1);
    EXPECT_EQ(workspace->BeginCheckOut(), OdERR_CHECKOUT_RUNNING);
    ASSERT_GT(parent.BeginTransaction(), 0);
    EXPECT_EQ(workspace->BeginCheckOut(), OdERR_IN_TRANSACTION) << "the transaction wins";
    // Aborting the parent's own transaction takes back just its own level; the bracket around it
    // goes on.
    EXPECT_EQ(parent.AbortTransaction(), 0);
    // A close in the middle of the bracket would leave the parent's level without an owner. The
    // refusal changes nothing: the handle stays open and the level stays 1, so the commit below
    // can still finish.
    EXPECT_EQ(workspace->Close(), OdERR_CHECKOUT_RUNNING);
    EXPECT_EQ(workspace->GetState(), OdOPENED);
    EXPECT_EQ(own->GetLevel(), 1);

    EXPECT_EQ(workspace->CommitCheckOut(), 0);
    EXPECT_EQ(workspace->GetFlags(), 0);
    EXPECT_EQ(own->GetLevel(), 0);
    EXPECT_EQ(theirs->GetLevel(), 0);

    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    EXPECT_EQ(workspace->AbortCheckOut(), 0) << "nothing checked out, nothing released";
    EXPECT_EQ(own->GetLevel(), 0);
    EXPECT_EQ(theirs->GetLevel(), 0);
    EXPECT_EQ(workspace->Close(), 0);
}

TEST_F(WorkspaceTest, TheBracketKeepsBothDatabasesInStep) {
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    OdWorkspace* workspace = OpenWorkspace("ws1");
    ASSERT_NE(workspace, nullptr);
    OdDateTime workspaceId;
    ASSERT_EQ(workspace->GetCreationTime(workspaceId), 0);

    // What a check-out does inside the bracket: a copy in the workspace, the mark in the parent.
    struct Taken {
        OdRef inParent;
        OdRef inWorkspace;
    };
    // A failed ASSERT inside the lambda leaves the lambda only, not the test, so the lambda must
    // return void and the caller carries on after it.
    auto takeOne = [&](Taken& taken) {
        OdObject* original = StoredWall(parent);
        ASSERT_NE(original, nullptr);
        original->GetRef(taken.inParent);
        original->Forget();
        OdCheckOutSpec owner;
        // Fills the owner with the workspace's id and the client's name. The id must equal the
        // creation time, because marks are later matched to the workspace by it.
        ASSERT_EQ(workspace->MakeCheckOutSpec(parent.GetClientName(), owner), 0);
        EXPECT_TRUE(owner.workspaceId == workspaceId);
        ASSERT_GE(parent.GetMgr()->CheckOut(taken.inParent, OdFLAT, OdLOCK_WRITE, &owner), 0);
        OdObject* copy = StoredWall(*workspace);
        ASSERT_NE(copy, nullptr);
        copy->GetRef(taken.inWorkspace);
        copy->Forget();
        // Each footprint pairs the object in the parent with its copy in the workspace. The list
        // belongs to the running bracket: commit and abort both leave it empty.
        ASSERT_EQ(workspace->GetCheckOutFootPrints().Append(
                      OdFootPrint(taken.inParent, taken.inWorkspace)),
                  0);
    };

    // Aborted: the marks are released and the copy is gone.
    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    Taken aborted;
    takeOne(aborted);
    EXPECT_EQ(parent.HasCheckOutProperty(aborted.inParent), 1);
    EXPECT_EQ(workspace->AbortCheckOut(), 0);
    EXPECT_EQ(workspace->GetCheckOutFootPrints().GetCount(), 0u);
    EXPECT_EQ(parent.HasCheckOutProperty(aborted.inParent), 0);

    // Committed: both stay, also after both databases were opened again.
    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    Taken kept;
    takeOne(kept);
    EXPECT_EQ(workspace->CommitCheckOut(), 0);
    EXPECT_EQ(workspace->GetCheckOutFootPrints().GetCount(), 0u);
    // The workspace handle is given back before its parent closes, and a new one is opened after
    // the parent is open again, since opening checks the parent.
    Release(workspace);
    ASSERT_EQ(parent.Close(), 0);
    ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    EXPECT_EQ(parent.HasCheckOutProperty(kept.inParent), 1);
    workspace = OpenWorkspace("ws1");
    ASSERT_NE(workspace, nullptr);
    OdObject* copy = nullptr;
    // An EXPECT lets the test go on after a failure, so the copy may still be null when it is let
    // go below.
    EXPECT_EQ(workspace->GetMgr()->Get(copy, kept.inWorkspace, workspace, nullptr, nullptr), 0);
    if (copy) copy->Forget();
}

}  // namespace
