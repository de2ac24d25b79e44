// Walls of a parent database checked out into a workspace, for the tests of check-out, write-back
// and check-in: storing, reading and changing a wall's height by reference in either database.
#pragma once

#include <odcore/odlockspec.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odperslock.h>

#include <odtypes/odtypeentry.h>

#include <vector>

#include "workspacetest.h"

class CheckOutTest : public WorkspaceTest {
protected:
    // Makes the workspace "ws1" of the parent and opens it (held until the test ends).
    OdWorkspace* MakeWorkspace(const char* name = "ws1") {
        EXPECT_EQ(parent.CreateWorkspace(OdString(name), OdCREATE_LOCAL, nullptr), 0);
        return OpenWorkspace(name);
    }
    // A stored wall of that height in database; its reference.
    static OdRef StoreWall(OdBase& database, int32_t height) {
        OdObject* wall = OdObject::Make(&database, OdString("Wall"));
        OdRef ref;
        EXPECT_NE(wall, nullptr);
        if (!wall) return ref;
        *HeightOf(wall) = height;
        EXPECT_EQ(wall->Store(OdFLAT), 0);
        wall->GetRef(ref);
        wall->Forget();
        return ref;
    }
    static int32_t* HeightOf(OdObject* wall) {
        OdMemberAccessor accessor(wall, OdString("height"));
        void* address = nullptr;
        if (accessor._Get(&address, static_cast<char>(OdT_LONG)) != 0) return nullptr;
        return static_cast<int32_t*>(address);
    }
    // The wall's height in database, or the load's error (below -1000).
    static int32_t HeightIn(OdBase& database, const OdRef& ref) {
        OdObject* wall = nullptr;
        OdRef where(ref);
        const int r = database.GetMgr()->Get(wall, where, &database, nullptr, nullptr);
        if (r != 0 || !wall) return r;
        const int32_t height = *HeightOf(wall);
        wall->Forget();
        return height;
    }
    // Changes the wall's height in database and stores it.
    static int SetHeight(OdBase& database, const OdRef& ref, int32_t height) {
        OdObject* wall = nullptr;
        OdRef where(ref);
        int r = database.GetMgr()->Get(wall, where, &database, nullptr, nullptr);
        if (r != 0) return r;
        *HeightOf(wall) = height;
        r = wall->Store(OdFLAT);
        wall->Forget();
        return r;
    }
    static int DeleteIn(OdBase& database, const OdRef& ref) {
        OdRef where(ref);
        return database.GetMgr()->Delete(where, OdFLAT, &database);
    }
    // Checks the walls out of the parent into workspace in one bracket: 0 or the first error.
    int CheckOutAll(OdWorkspace* workspace, const std::vector<OdRef>& refs) {
        int r = workspace->BeginCheckOut();
        for (size_t i = 0; r == 0 && i < refs.size(); ++i) {
            OdOnDemand reference(refs[i], &parent);
            r = reference.CheckOut(workspace, OdDEEP, OdLOCK_WRITE);
        }
        if (r == 0) return workspace->CommitCheckOut();
        workspace->AbortCheckOut();
        return r;
    }
    // The number of stored objects of a kernel class in database.
    static uint32_t CountOf(OdBase& database, uint16_t classNumber) {
        return static_cast<uint32_t>(
            database.GetMgr()->NumberOfPersistentObjects(OdClassId(classNumber, 0)));
    }
};
