// A parent database on a stored dictionary (which holds the kernel's workspace and property
// classes and the application classes Wall and Gate), opened through a plain handle, for the
// tests of workspaces and copies of databases.
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odinit.h>
#include <odcore/odobject.h>
#include <odcore/odproperties.h>
#include <odcore/odworkspace.h>

#include "../schema/storeddicttest.h"

#include <filesystem>
#include <string>

class WorkspaceTest : public StoredDictTest {
protected:
    void SetUp() override {
        StoredDictTest::SetUp();
        dict = DictWithWallAndGate();
        ASSERT_EQ(dict->CreateDatabase(OdString("parent"), OdCREATE_LOCAL, nullptr), 0);
        ASSERT_EQ(parent.Connect(OdString("")), 0);
        ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    }
    void TearDown() override {
        if (rightsGranted) OdSetClassRightsSource(previousSource);
        for (OdWorkspace* workspace : shared) root->UngetWorkspace(workspace);
        shared.clear();
        if (parent.GetState() == OdOPENED) parent.Close();
        StoredDictTest::TearDown();
    }

    // The shared workspace handle of that name made from from (the parent by default), held
    // until the test ends; null when it does not open.
    OdWorkspace* OpenWorkspace(const char* name, OdBase* from = nullptr) {
        OdWorkspace* workspace = nullptr;
        const int r = root->GetWorkspace(from ? from : &parent, OdString("LOCAL"),
                                         OdString(name), workspace);
        EXPECT_GT(r, 0) << name;
        if (workspace) shared.push_back(workspace);
        return workspace;
    }
    void Release(OdWorkspace*& workspace) {
        shared.erase(std::remove(shared.begin(), shared.end(), workspace), shared.end());
        root->UngetWorkspace(workspace);
        workspace = nullptr;
    }

    // Whether a database of that name has a data file under "dbs".
    bool DatabaseExists(const char* name) const {
        for (const auto& entry : std::filesystem::directory_iterator(Path("dbs")))
            if (entry.path().filename().string().rfind(name, 0) == 0) return true;
        return false;
    }
    // The number of workspace records the database keeps.
    static uint32_t RecordCount(OdBase& database) {
        OdPersistentWorkspaceAllSet list(&database);
        return list.GetNum();
    }
    // A stored Wall of the database; the caller forgets it.
    static OdObject* StoredWall(OdBase& database) {
        OdObject* wall = OdObject::Make(&database, OdString("Wall"));
        EXPECT_NE(wall, nullptr);
        if (wall) {
            EXPECT_EQ(wall->Store(OdDEEP), 0);
        }
        return wall;
    }
    // The next object id of an open database.
    static OdObjId NextId(OdBase& database) {
        OdObjId next;
        EXPECT_EQ(database.GetNextSurr(next), 0);
        return next;
    }

    // The class rights of a logged-in administrator: everything, on every class (the rights
    // of users are not what these tests are about).
    class AllRights : public OdClassRightsSource {
    public:
        int Find(OdLocalBucket&, uint32_t, unsigned short& rights, void*& query) override {
            rights = 0x7;
            query = nullptr;
            return 0;
        }
        int Compute(OdLocalBucket&, uint32_t) override { return 0; }
        int Evaluate(OdLocalBucket&, void*, const OdRef&, unsigned short&) override { return 0; }
    };
    void GrantAllRights() {
        previousSource = OdSetClassRightsSource(&allRights);
        rightsGranted = true;
    }

    AllRights allRights;
    OdClassRightsSource* previousSource = nullptr;
    bool rightsGranted = false;
    OdClassDict* dict = nullptr;
    OdBase parent;
    std::vector<OdWorkspace*> shared;
};
