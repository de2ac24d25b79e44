// The system class list of a dictionary: its own descriptions built from the static class table.
#include <odcore/odclassdict.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "../kerneltest.h"

namespace {

// The system list of a dictionary built in memory.
class SystemClassesTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dict = std::make_unique<OdClassDict>();
        // A fatal failure here skips the test body, but TearDown still runs and releases the
        // dictionary.
        ASSERT_EQ(OdBuildMemoryDictionary(*dict), 0);
    }
    void TearDown() override {
        // The dictionary is destroyed while the kernel is still up, in the reverse order of SetUp.
        dict.reset();
        KernelTest::TearDown();
    }

    std::unique_ptr<OdClassDict> dict;
};

TEST_F(SystemClassesTest, HoldsEveryStaticRowTheSetTypesAndTheParameterSetLinkedAndPrepared) {
    OdMetaClasses& systemList = dict->GetSystemClasses();

    // Every static row: its exact version has a loaded description of its name.
    std::map<uint16_t, int> rowsPerClass;
    for (int i = 0; i < OdStaticClassTableSize(); ++i) {
        const OdStaticClassDesc* record = OdStaticClassTable[i];
        SCOPED_TRACE(record->className);
        const OdClassId id = record->classIdentifier->GetLocalClassId();
        // Counts rows by class number alone, so two versions of one class share a key and the
        // map's size is the number of distinct classes.
        ++rowsPerClass[id.GetClass()];
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(systemList.FindHandle(handle, id), 0);
        ASSERT_NE(handle->loadedDesc, nullptr);
        EXPECT_EQ(std::string(handle->loadedDesc->typeName.StrGet()), record->className);
        // The link must hold both ways: the handle leads to its description, and the description
        // back to that same handle.
        EXPECT_EQ(handle->loadedDesc->handle, handle);
    }
    // These numbers have two static rows each, which must end up as two versions under one entry
    // rather than as two entries.
    for (uint16_t twice : {2, 3, 8, 33}) {
        SCOPED_TRACE(twice);
        EXPECT_EQ(rowsPerClass[twice], 2);
        OdMetaClEntry* entry = nullptr;
        long position = 0;
        ASSERT_EQ(systemList.FindEntry(twice, entry, position), 0);
        EXPECT_EQ(entry->numVersions, 2);
    }

    // The set types and the parameter set.
    for (uint16_t number : {23, 22, 24, 37, 38, 39, 51, 53, 54}) {
        SCOPED_TRACE(number);
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(systemList.GetCurrentHandle(handle, number), 0);
        ASSERT_NE(handle->loadedDesc, nullptr);
    }
    // Entries are per class number, not per row: a class with two rows adds 1. The 9 stands for
    // the numbers looped over above, so the sum holds only while none of them has a static row.
    EXPECT_EQ(systemList.GetNumEntries(), rowsPerClass.size() + 9);

    // Every description has its own identity, and each current one is prepared.
    std::set<std::pair<uint32_t, uint32_t>> identities;
    size_t descriptions = 0;
    for (long i = 0; i < static_cast<long>(systemList.GetNumEntries()); ++i) {
        OdMetaClEntry* entry = nullptr;
        ASSERT_EQ(systemList.GetEntry(i, entry), 0);
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
            ASSERT_NE(h->loadedDesc, nullptr);
            // The set drops a repeated pair while the counter still advances, so two descriptions
            // sharing an identity make the final comparison fail.
            identities.insert({h->objId.GetHigh(), h->objId.GetLow()});
            ++descriptions;
        }
        SCOPED_TRACE(entry->classNumber);
        int err = 0;
        EXPECT_NE(entry->current->GetClassPtr(err, 3), nullptr);
        EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(identities.size(), descriptions);
}

// A plain TEST without the fixture: neither the kernel's SetUp nor OdBuildMemoryDictionary runs
// before the build.
TEST(SystemClassesWithoutHandlesTest, WithoutTheStaticHandlesTheTableIsUnusable) {
    OdClassDict dict;
    EXPECT_EQ(dict.GetSystemClasses().BuildSystemClasses(&dict, 0), -2099);
    EXPECT_EQ(dict.GetSystemClasses().GetNumEntries(), 0u);
}

}  // namespace
