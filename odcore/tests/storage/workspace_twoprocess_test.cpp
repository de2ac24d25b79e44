// A workspace's life across processes: one process makes the parent, its walls and the
// workspace; a second checks three walls out, changes one, deletes one and writes back; a third
// opens both again and checks the workspace in; the first then finds the change and the deletion
// in the parent and no workspace left.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "../objects/checkouttest.h"

namespace {

class WorkspaceProcessTest : public CheckOutTest {
protected:
    // Runs step in a new process on the parent (opened there first, closed after): the step's
    // result, or 90 + a failing open or close.
    int InChild(const std::function<int()>& step) {
        const pid_t child = fork();
        if (child < 0) return -1;
        if (child == 0) {
            int rc = parent.Open(OdString("parent"), 0, nullptr, 0) == 0 ? step() : 91;
            for (OdWorkspace* workspace : shared) root->UngetWorkspace(workspace);
            shared.clear();
            if (parent.Close() != 0 && rc == 0) rc = 92;
            _exit(rc);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    // The workspace "ws1" opened in this process: null when it does not open.
    OdWorkspace* Workspace() {
        OdWorkspace* workspace = nullptr;
        if (root->GetWorkspace(&parent, OdString("LOCAL"), OdString("ws1"), workspace) <= 0)
            return nullptr;
        shared.push_back(workspace);
        return workspace;
    }
};

}  // namespace

TEST_F(WorkspaceProcessTest, CheckedOutChangedInAnotherProcessAndCheckedInByAThird) {
    const std::vector<OdRef> walls = {StoreWall(parent, 1), StoreWall(parent, 2),
                                      StoreWall(parent, 3)};
    ASSERT_EQ(parent.CreateWorkspace(OdString("ws1"), OdCREATE_LOCAL, nullptr), 0);
    ASSERT_EQ(parent.Close(), 0);

    EXPECT_EQ(InChild([&] {
                  OdWorkspace* workspace = Workspace();
                  if (!workspace) return 1;
                  if (CheckOutAll(workspace, walls) != 0) return 2;
                  if (SetHeight(*workspace, walls[0], 100) != 0) return 3;
                  if (DeleteIn(*workspace, walls[1]) != 0) return 4;
                  return workspace->UpdateSource(OdLOCK_WRITE) == 0 ? 0 : 5;
              }),
              0);

    EXPECT_EQ(InChild([&] {
                  OdWorkspace* workspace = Workspace();
                  if (!workspace) return 1;
                  // What the other process left: the change and the deletion went to the
                  // parent, the walls that remain are still checked out.
                  if (HeightIn(parent, walls[0]) != 100) return 2;
                  if (parent.HasCheckOutProperty(walls[0]) != 1) return 3;
                  if (HeightIn(*workspace, walls[2]) != 3) return 4;
                  // A failure shows as 100 + the last two digits of its code.
                  const int r = workspace->CheckIn();
                  return r == 0 ? 0 : 100 + (-r) % 100;
              }),
              0);

    ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    EXPECT_EQ(HeightIn(parent, walls[0]), 100);
    EXPECT_EQ(HeightIn(parent, walls[1]), OdERR_OBJECT_DELETED);
    EXPECT_EQ(HeightIn(parent, walls[2]), 3);
    EXPECT_EQ(RecordCount(parent), 0u) << "the parent lists no workspace";
    EXPECT_EQ(CountOf(parent, 64), 0u) << "no check-out property left";
    for (const OdRef& wall : walls) EXPECT_EQ(parent.HasCheckOutProperty(wall), 0);
    EXPECT_FALSE(DatabaseExists("ws1"));
}
