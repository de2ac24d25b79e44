// A handle that knows only its class id finds the stored description through the index of the
// descriptions by class id and loads it once; the dictionary's description extent keeps walking
// in identity order for everybody else.
#include <odcore/odfactory.h>
#include <odcore/odmetahandle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storeddicttest.h"

namespace {

// Two classes whose ids run against the order they are stored in: "Mast" (150) first, then
// "Pole" (120). Walked by class id they come the other way round.
class AgainstIdOrder {
public:
    OdMetaType* MakeMast(OdClassDict* dict) { return mast.Make(dict); }
    OdMetaType* MakePole(OdClassDict* dict) { return pole.Make(dict); }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory* members[1] = {&height};
    OdClassFactory mast{OdClassId(150, 1), 4, 1, OdString("Mast"), 0, 1, bases, 1, members, 0,
                        nullptr};
    OdClassFactory pole{OdClassId(120, 1), 4, 1, OdString("Pole"), 0, 1, bases, 1, members, 0,
                        nullptr};
};

class DescSearchTest : public StoredDictTest {
protected:
    // A new dictionary holding Mast and Pole, added in one phase; null on failure.
    OdClassDict* DictWithMastAndPole() {
        OdClassDict* dict = CreateDict();
        unsigned short changes = 0;
        if (dict->BeginModify() != 0 ||
            dict->AddDesc(classes.MakeMast(dict), changes, 0, nullptr) != 0 ||
            dict->AddDesc(classes.MakePole(dict), changes, 0, nullptr) != 0 ||
            dict->EndModify() != 0)
            return nullptr;
        return dict;
    }
    void TearDown() override {
        OdResetLoadClassTraceLevel();
        StoredDictTest::TearDown();
    }
    // The type names an extent of the descriptions walks from its start. Descriptions the walk
    // loaded go with their members; those a handle holds are only given back.
    static std::vector<std::string> Names(OdMetaTypeAllSet& extent) {
        std::vector<std::string> names;
        for (long step = 0;; step = 1) {
            OdMetaType* desc = nullptr;
            if (extent.Get(desc, step, step == 0 ? OdSTART : OdCURRENT) != 0) break;
            names.emplace_back(desc->typeName.StrGet() ? desc->typeName.StrGet() : "");
            if (desc->handle && desc->handle->loadedDesc == desc) desc->Forget();
            else OdMetaClasses::DiscardDescription(desc);
        }
        return names;
    }
    static std::vector<std::string> SharedExtentNames(OdClassDict* dict) {
        OdMetaTypeAllSet* extent = nullptr;
        if (dict->GetDescExtent(extent) != 0) return {};
        return Names(*extent);
    }
    static std::vector<std::string> FreshExtentNames(OdClassDict* dict) {
        OdMetaTypeAllSet extent;
        if (extent.Assign(dict) != 0) return {};
        return Names(extent);
    }

    AgainstIdOrder classes;
};

TEST_F(DescSearchTest, ANeverLoadedHandleFindsItsDescriptionOnceAndTheExtentKeepsItsOrder) {
    OdClassDict* dict = DictWithMastAndPole();
    ASSERT_NE(dict, nullptr);
    OdMetaType* pole = nullptr;
    ASSERT_EQ(dict->GetDescById(pole, 120), 0);
    const OdClassId poleId = pole->descid;
    const OdObjId stored = pole->GetObjId();
    const std::vector<std::string> identityOrder = FreshExtentNames(dict);
    ASSERT_GE(identityOrder.size(), 2u);
    ASSERT_EQ(identityOrder.back(), "Pole");
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);  // deferred: nothing loaded

    // A handle that knows nothing but the class id (the dictionary's own one knows where the
    // description is stored).
    OdMetaTypeHandle own(poleId, dict);
    OdMetaTypeHandle* handle = &own;
    ASSERT_TRUE(handle->WasNeverLoaded());
    EXPECT_EQ(SharedExtentNames(dict), identityOrder);
    Set("loadClass", "1", {"debug"});
    OdResetLoadClassTraceLevel();
    testing::internal::CaptureStdout();
    int err = -1;
    OdMetaType* first = handle->GetClassPtr(err, 1);
    OdMetaType* second = handle->GetClassPtr(err, 1);
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->descid, poleId);
    EXPECT_EQ(first->typeName, OdString("Pole"));
    EXPECT_FALSE(handle->WasNeverLoaded());
    EXPECT_EQ(handle->objId, stored);
    // One load: the second call found the description in the handle.
    EXPECT_EQ(written, "Class: Pole:v1 was loaded\n");
    // The search left the shared extent's order alone.
    EXPECT_EQ(SharedExtentNames(dict), identityOrder);
    EXPECT_EQ(FreshExtentNames(dict), identityOrder);
    // The description goes with its members, as one loaded for a walk does.
    own.loadedDesc = nullptr;
    first->handle = nullptr;
    OdMetaClasses::DiscardDescription(first);
}

TEST_F(DescSearchTest, AClassIdThatIsNotStoredIsNotFoundAndTheHandleStaysNeverLoaded) {
    OdClassDict* dict = DictWithMastAndPole();
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    struct Case {
        const char* what;
        OdClassId id;
    };
    // The search lands on the nearest lower class id, which is not the handle's.
    const Case cases[] = {{"another version of a stored class", OdClassId(120, 5)},
                          {"between two stored classes", OdClassId(130, 1)},
                          {"above every stored class", OdClassId(65000, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdMetaTypeHandle handle(c.id, dict);
        int err = 0;
        EXPECT_EQ(handle.GetClassPtr(err, 1), nullptr);
        EXPECT_EQ(err, -2003);
        EXPECT_TRUE(handle.WasNeverLoaded());
    }
}

}  // namespace
