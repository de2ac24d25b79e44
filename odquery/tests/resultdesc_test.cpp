// Finding or making the dictionary descriptions of result containers.
#include <odquery/odresultdesc.h>

#include <odcore/odbslist.h>
#include <odcore/odbstree.h>
#include <odcore/odmember.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "extraclasses.h"
#include "oqltestdict.h"

namespace {

using oqltest::Text;

// These tests ask the Get...Desc functions for a container description of a class or type and
// check whether an existing one is returned or a new one is made. The evidence comes from three
// places: the returned code, the pointer written to the out argument, and GetNumDescs before and
// after the call. Most work on an in-memory or extra dictionary from the base fixture. The last
// one opens the stored dictionary and compares the database files around the calls, then closes
// and reopens it to see what was kept.
class OqlResultDescs : public oqltest::ExtraDictFixture {
protected:
    // The bytes of every file under the database directory.
    std::map<std::string, std::string> Files() const {
        // Keyed by full path, so comparing two maps with == reveals an added or removed file as
        // well as changed bytes.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(DatabaseDirectory())) {
            if (!entry.is_regular_file()) continue;
            // Binary mode keeps the bytes untranslated, which a byte-for-byte comparison depends
            // on.
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

};

TEST_F(OqlResultDescs, OnDemandSetOfAClassWithoutOnDemandDescription) {
    OdClassDict* dict = MemoryDict();
    // This absence must hold first: it is what proves that the description read further down was
    // made by the set request.
    ASSERT_EQ(GetMetaOnDemand(dict, OdString("Person")), nullptr);
    OdMetaOnDemandSet* set = nullptr;
    ASSERT_EQ(GetOnDemandSetDesc(dict, set, OdString("Person")), 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Text(set->typeName), "PersonOnDemandLSet");
    EXPECT_EQ(Text(set->linkname), "PersonOnDemand");
    EXPECT_EQ(set->settype, 2);
    EXPECT_EQ(set->itemaccmeth, 1);

    // The caller asked for the set alone, yet the reference description its linkname names now
    // exists too, because a set needs its element described.
    OdMetaOnDemand* reference = GetMetaOnDemand(dict, OdString("Person"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(Text(reference->typeName), "PersonOnDemand");
    EXPECT_EQ(Text(reference->linkname), "Person");
    // The plain lookup returns the same pointer, so the new set is registered in the dictionary
    // and not just handed to the caller.
    EXPECT_EQ(GetMetaOnDemandSet(dict, OdString("Person"), OdLSET), set);

    // Asked again, both are found rather than made.
    const uint32_t descs = dict->GetNumDescs();
    OdMetaOnDemandSet* again = nullptr;
    ASSERT_EQ(GetOnDemandSetDesc(dict, again, OdString("Person")), 0);
    EXPECT_EQ(again, set);
    OdMetaOnDemand* sameReference = nullptr;
    ASSERT_EQ(GetOnDemandDesc(dict, sameReference, OdString("Person")), 0);
    EXPECT_EQ(sameReference, reference);
    EXPECT_EQ(dict->GetNumDescs(), descs);
}

TEST_F(OqlResultDescs, AnExistingSetDescriptionIsReused) {
    OdClassDict* dict = MemoryDict();
    // Taken before the first request, so an unchanged count means the Person set was found and not
    // added a second time.
    const uint32_t descs = dict->GetNumDescs();
    OdMetaPersClassSet* set = nullptr;
    ASSERT_EQ(GetPersClassSetDesc(dict, set, OdString("Person")), 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Text(set->typeName), "PersonIndirectLSet");
    EXPECT_EQ(set->settype, 2);
    EXPECT_EQ(dict->GetNumDescs(), descs);

    OdMetaPersClassSet* cars = nullptr;
    ASSERT_EQ(GetPersClassSetDesc(dict, cars, OdString("Car")), 0);
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(Text(cars->typeName), "CarIndirectLSet");
    EXPECT_EQ(cars->itemaccmeth, 2);
    EXPECT_EQ(GetMetaPersClassSet(dict, OdString("Car"), OdLSET), cars);
    // Counted from the start of the test: Person added 0 and Car added 1.
    EXPECT_EQ(dict->GetNumDescs(), descs + 1);
}

TEST_F(OqlResultDescs, TypeSetsAreNamedAfterTheTypeManagersName) {
    OdClassDict* dict = MemoryDict();
    // The expected name is built from the type manager at run time, so the test does not hard-code
    // how type 2 is spelled.
    const std::string longName = OdTypeMgr().NameGet(2);
    OdMetaTypeSet* set = nullptr;
    const char typeId = 2;
    ASSERT_EQ(GetTypeSetDesc(dict, set, typeId), 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Text(set->typeName), longName + "LSet");
    EXPECT_EQ(set->typeId, 2);
    EXPECT_EQ(set->settype, 2);
    OdMetaTypeSet* again = nullptr;
    ASSERT_EQ(GetTypeSetDesc(dict, again, typeId), 0);
    EXPECT_EQ(again, set);

    // The fixture's "OdStringCSet" is a set of type id 11 under another name than the type
    // manager's: whether it is found depends on that name alone.
    OdMetaTypeSet* none = nullptr;
    // Without a dictionary the call answers -1 and leaves the out pointer as it was, here null.
    EXPECT_EQ(GetTypeSetDesc(nullptr, none, typeId), -1);
    EXPECT_EQ(none, nullptr);
}

TEST_F(OqlResultDescs, NonPersistentSetsAreFoundByNameOrMade) {
    OdClassDict* dict = ExtraDict();
    OdMetaNonPersClassSet* gauges = nullptr;
    ASSERT_EQ(GetNonPersClassSetDesc(dict, gauges, OdString("Gauge")), 0);
    ASSERT_NE(gauges, nullptr);
    EXPECT_EQ(Text(gauges->typeName), "GaugeCSet");

    OdMetaNonPersClassSet* readings = nullptr;
    ASSERT_EQ(GetNonPersClassSetDesc(dict, readings, OdString("Reading")), 0);
    ASSERT_NE(readings, nullptr);
    EXPECT_EQ(Text(readings->typeName), "ReadingLSet");
    EXPECT_EQ(readings->settype, 2);
    EXPECT_EQ(readings->itemaccmeth, 1);
    // The set made for Reading must also resolve to its element type, not merely carry the right
    // name.
    OdMetaType* element = readings->GetLinkDesc();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Text(element->typeName), "Reading");
}

TEST_F(OqlResultDescs, ReferenceContainersByTheContainersKind) {
    OdClassDict* dict = ExtraDict();
    // Both containers stay empty, since the lookup depends on their kind and not on their
    // contents.
    OdBasicTree tree(nullptr);
    OdBasicList list(nullptr);

    // A tree looks up "d_Set < ... >" first, then "d_Bag < ... >", which the dictionary has.
    OdMetaPersContainer* found = nullptr;
    ASSERT_EQ(GetRefContainerDesc(dict, found, OdString("Address"), &tree), 0);
    ASSERT_NE(found, nullptr);
    // The description found is the general one for d_Object references, although Address was asked
    // for.
    EXPECT_EQ(Text(found->typeName), "d_Bag < d_Ref < d_Object > >");

    // A list looks up "d_List < ... >" only: none, so one is made for the class.
    const uint32_t descs = dict->GetNumDescs();
    OdMetaPersContainer* made = nullptr;
    ASSERT_EQ(GetRefContainerDesc(dict, made, OdString("Address"), &list), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Text(made->typeName), "d_Collection < Address >");
    EXPECT_EQ(Text(made->linkname), "Address");
    EXPECT_EQ(made->_SetType, 1);
    EXPECT_EQ(dict->GetNumDescs(), descs + 1);

    // Without a container nothing is looked up; the description made before is the answer.
    OdMetaPersContainer* again = nullptr;
    ASSERT_EQ(GetRefContainerDesc(dict, again, OdString("Address"), nullptr), 0);
    EXPECT_EQ(again, made);
    EXPECT_EQ(dict->GetNumDescs(), descs + 1);
}

TEST_F(OqlResultDescs, AQueryNeverWritesTheStoredDictionary) {
    OdClassDict* dict = StoredDict();
    const auto before = Files();
    // Two empty maps would compare equal, so without this check the later comparison could pass
    // while proving nothing.
    ASSERT_FALSE(before.empty());
    OdMetaOnDemandSet* set = nullptr;
    ASSERT_EQ(GetOnDemandSetDesc(dict, set, OdString("Person")), 0);
    ASSERT_NE(set, nullptr);
    OdMetaPersClassSet* cars = nullptr;
    ASSERT_EQ(GetPersClassSetDesc(dict, cars, OdString("Car")), 0);
    EXPECT_NE(GetMetaOnDemand(dict, OdString("Person")), nullptr);
    // Compared while the dictionary is still open and after the descriptions were made in it.
    EXPECT_EQ(Files(), before);

    // Kept in memory only: a new opening does not know them.
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("oqlschema"), 4, nullptr, 0), 0);
    EXPECT_EQ(GetMetaOnDemand(dict, OdString("Person")), nullptr);
    EXPECT_EQ(GetMetaPersClassSet(dict, OdString("Car"), OdLSET), nullptr);
    // A control for the two null results above: Person itself is found, so the reopened dictionary
    // is readable and lacks just the added descriptions.
    EXPECT_NE(GetMetaType(dict, OdString("Person")), nullptr);
}

}  // namespace
