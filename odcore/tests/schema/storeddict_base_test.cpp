// Databases on a stored dictionary: a database made while the dictionary is open records it,
// objects of its classes are stored, and after the kernel has ended and started again the
// database opens its dictionary from the stored form through the root and reads them back
// generically by member name.
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>

#include <algorithm>

#include "storeddicttest.h"

namespace {

// The value of a 4-byte basic member of a generic object.
int32_t LongOf(OdObject* object, const char* name) {
    OdMemberAccessor accessor(object, OdString(name));
    void* address = nullptr;
    if (accessor._Get(&address, static_cast<char>(OdT_LONG)) != 0 || !address) return -1;
    return *static_cast<int32_t*>(address);
}

void SetLong(OdObject* object, const char* name, int32_t value) {
    OdMemberAccessor accessor(object, OdString(name));
    void* address = nullptr;
    ASSERT_EQ(accessor._Get(&address, static_cast<char>(OdT_LONG)), 0);
    *static_cast<int32_t*>(address) = value;
}

}  // namespace

TEST_F(StoredDictTest, DatabaseOfAStoredDictionaryIsReadBackAfterTheKernelRestarts) {
    OdClassDict* dict = CreateDict();
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
    // Outside a phase, linking stores what was added with the class table.
    ASSERT_EQ(dict->Link(), 0);

    {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
    }
    OdRef stored;
    {
        OdBase db;
        ASSERT_EQ(db.Connect(OdString("")), 0);
        ASSERT_EQ(db.Open(OdString("runs"), 0, nullptr, 0), 0);
        ASSERT_EQ(db.GetDictionary(), dict);
        OdObject* wall = OdObject::Make(&db, OdString("Wall"));
        ASSERT_NE(wall, nullptr);
        SetLong(wall, "height", 1234);
        EXPECT_EQ(wall->GetBase(), &db);  // made in the database
        ASSERT_EQ(wall->Store(OdDEEP), 0);
        wall->GetRef(stored);
        EXPECT_EQ(stored.GetClassId().GetClass(), 100);
        wall->Forget();
        ASSERT_EQ(db.Close(), 0);
    }
    ASSERT_EQ(dict->Close(), 0);
    delete dict;
    dicts.clear();

    // A fresh kernel: nothing is open.
    while (DeinitODAX() > 0) {
    }
    StartKernel(OdHANDLE_TRANSACTIONS);
    UseDatabaseDirectory();
    OdBase db;
    ASSERT_EQ(db.Connect(OdString("")), 0);
    ASSERT_EQ(db.Open(OdString("runs"), 0, nullptr, 0), 0);
    OdClassDict* opened = db.GetDictionary();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetLogicalName(), OdString("schema"));
    EXPECT_EQ(opened->IsGeneric(), 1);
    OdObject* wall = nullptr;
    OdRef ref = stored;
    ASSERT_EQ(db.GetMgr()->Get(wall, ref, &db, nullptr, nullptr), 0);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(LongOf(wall, "height"), 1234);
    wall->Forget();
    ASSERT_EQ(db.Close(), 0);
}

TEST_F(StoredDictTest, RootOpensAStoredDictionaryOnceAndSharesIt) {
    CreateDict()->Close();
    OdClassDict* first = nullptr;
    ASSERT_EQ(root->GetDictionary(OdString(""), OdString("schema"), 0, first), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(), OdOPENED);
    EXPECT_EQ(first->GetNumDescs(), 28u);
    OdClassDict* second = nullptr;
    EXPECT_EQ(root->GetDictionary(OdString(""), OdString("schema"), 0, second), 2);
    EXPECT_EQ(second, first);
    // Asked with factories, the generic one answers -7002 and still counts.
    OdClassDict* third = nullptr;
    EXPECT_EQ(root->GetDictionary(OdString(""), OdString("schema"), 1, third), -7002);
    EXPECT_EQ(root->UngetDictionary(first), 2);
    EXPECT_EQ(root->UngetDictionary(first), 1);
    EXPECT_EQ(root->UngetDictionary(first), 0);

    // A dictionary that does not exist: the error, and the handle for the caller.
    OdClassDict* missing = nullptr;
    EXPECT_LT(root->GetDictionary(OdString(""), OdString("nowhere"), 0, missing), 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_NE(missing->GetState(), OdOPENED);
    delete missing;
}
