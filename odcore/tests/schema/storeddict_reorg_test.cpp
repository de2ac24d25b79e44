// A database of a stored dictionary, made and filled by the kernel, reorganised the way an
// application cleans a closed database up: opened through the root, closed, reorganised through
// the same handle, given back; afterwards it opens again with every object it held. With the
// recovery file on, the run's new data and index files are no database files a replay could
// find: they are written outside the file transactions and synced before they are renamed.
#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storeddicttest.h"

namespace {

int32_t HeightOf(OdObject* object) {
    OdMemberAccessor accessor(object, OdString("height"));
    void* address = nullptr;
    if (accessor._Get(&address, static_cast<char>(OdT_LONG)) != 0 || !address) return -1;
    return *static_cast<int32_t*>(address);
}

void SetHeight(OdObject* object, int32_t value) {
    OdMemberAccessor accessor(object, OdString("height"));
    void* address = nullptr;
    ASSERT_EQ(accessor._Get(&address, static_cast<char>(OdT_LONG)), 0);
    *static_cast<int32_t*>(address) = value;
}

class StoredDictReorgTest : public StoredDictTest {
protected:
    // A database of that name on a new dictionary holding Wall, with walls of the heights.
    std::vector<OdRef> MakeDatabase(const std::string& name, const std::vector<int32_t>& heights) {
        OdClassDict* dict = CreateDict();
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->Link(), 0);
        std::vector<OdRef> refs;
        OdBase db;
        EXPECT_EQ(db.Connect(OdString("")), 0);
        EXPECT_EQ(db.Create(OdString(name.c_str()), 0, 0, nullptr), 0);
        EXPECT_EQ(db.Close(), 0);
        EXPECT_EQ(db.Open(OdString(name.c_str()), 0, nullptr, 0), 0);
        for (int32_t height : heights) {
            OdObject* wall = OdObject::Make(&db, OdString("Wall"));
            EXPECT_NE(wall, nullptr);
            if (!wall) break;
            SetHeight(wall, height);
            EXPECT_EQ(wall->Store(OdDEEP), 0);
            OdRef ref;
            wall->GetRef(ref);
            refs.push_back(ref);
            wall->Forget();
        }
        EXPECT_EQ(db.Close(), 0);
        return refs;
    }

    // The heights the references load with, in their order, from the database opened anew.
    std::vector<int32_t> Heights(const std::string& name, const std::vector<OdRef>& refs) {
        std::vector<int32_t> heights;
        OdBase db;
        EXPECT_EQ(db.Connect(OdString("")), 0);
        EXPECT_EQ(db.Open(OdString(name.c_str()), 0, nullptr, 0), 0);
        for (OdRef ref : refs) {
            OdObject* wall = nullptr;
            if (db.GetMgr()->Get(wall, ref, &db, nullptr, nullptr) != 0 || !wall) {
                heights.push_back(-1);
                continue;
            }
            heights.push_back(HeightOf(wall));
            wall->Forget();
        }
        EXPECT_EQ(db.Close(), 0);
        return heights;
    }
};

TEST_F(StoredDictReorgTest, AClosedDatabaseIsReorganisedThroughItsRootHandleAndKeepsItsObjects) {
    struct Case {
        const char* what;
        bool absolute;        // the database named by its full path, as an application does
        unsigned short mode;  // the open of the root handle
        const char* recoveryFile;
    };
    const Case cases[] = {
        {"logical name, read-write", false, 2, "0"},
        {"logical name, read-write, recovery file", false, 2, "1"},
        {"full path, read-write, recovery file", true, 2, "1"},
        {"full path, exclusive, recovery file", true, 4, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        Set("recoveryFile", c.recoveryFile);
        const std::string name =
            c.absolute ? (std::filesystem::path(Path("dbs")) / "R1" / "run").string() : "runs";
        if (c.absolute) std::filesystem::create_directories(Path("dbs") + "/R1");
        const std::vector<int32_t> heights{7, 3, 9, 1};
        const std::vector<OdRef> refs = MakeDatabase(name, heights);
        ASSERT_EQ(refs.size(), heights.size());

        OdBase* handle = nullptr;
        ASSERT_GE(root->GetBase(OdString(""), OdString(name.c_str()), handle, c.mode, nullptr), 0);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(handle->Close(), 0);
        EXPECT_EQ(handle->Reorg(OdString(name.c_str()), 0), 0);
        EXPECT_NE(handle->GetState(), OdOPENED);
        root->UngetBase(handle);

        EXPECT_EQ(Heights(name, refs), heights);
        // Nothing of the run is left beside the database.
        for (const auto& e : std::filesystem::recursive_directory_iterator(Path("dbs")))
            EXPECT_NE(e.path().extension(), ".reo") << e.path();
    }
}

}  // namespace
