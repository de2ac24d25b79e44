// The class list of a dictionary: version chains, handles, names, free class ids, factory
// binding, the positional seek and the link and prepare walks.
#include <odcore/odclassdict.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "schematest.h"

namespace {

// Builds a description on the heap. The tests leave it alone once AddDesc returns 0, but delete it
// themselves when AddDesc refuses it, so a new refusal test needs its own delete.
OdMetaPersClass* NewClass(uint16_t number, uint16_t version, const char* name) {
    auto* desc = new OdMetaPersClass();
    desc->descid = OdClassId(number, version);
    desc->typeName = OdString(name);
    return desc;
}

// Follows olderVersion from entry->newest until null, so the vector holds the chain in link order,
// not sorted. An entry with no handle gives an empty vector; entry itself must not be null.
std::vector<uint16_t> ChainVersions(const OdMetaClEntry* entry) {
    std::vector<uint16_t> versions;
    for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion)
        versions.push_back(h->descid.GetVersion());
    return versions;
}

class MetaClassesTest : public ::testing::Test {
protected:
    // dict has to stay declared before list: list is built with its address, and members are
    // destroyed in reverse order, so the dictionary outlives the list.
    OdClassDict dict;
    OdMetaClasses list{&dict};
};

TEST_F(MetaClassesTest, VersionsChainNewestFirst) {
    // Version 2 comes last on purpose: it belongs between 3 and 1, so neither prepending nor
    // appending would give the expected chain.
    for (uint16_t v : {1, 3, 2}) ASSERT_EQ(list.AddDesc(NewClass(150, v, "A")), 0);
    OdMetaClEntry* entry = nullptr;
    long position = -1;
    ASSERT_EQ(list.FindEntry(150, entry, position), 0);
    EXPECT_EQ(ChainVersions(entry), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(entry->numVersions, 3);
    EXPECT_EQ(entry->newest->descid.GetVersion(), 3);
    // No factory table is set on dict here, so the current version is simply the highest one.
    EXPECT_EQ(entry->current->descid.GetVersion(), 3);
    EXPECT_EQ(list.GetNumEntries(), 1u);

    OdMetaTypeHandle* handle = nullptr;
    EXPECT_EQ(list.FindHandle(handle, OdClassId(150, 2)), 0);
    EXPECT_EQ(handle->loadedDesc->descid.GetVersion(), 2);
    // The look-up wants the exact version. A missing version of a known class gives the same -2003
    // as an unknown class number, and there is no fallback to a neighbouring version.
    EXPECT_EQ(list.FindHandle(handle, OdClassId(150, 4)), -2003);
    EXPECT_EQ(list.GetCurrentHandle(handle, 151), -2003);
    // Positions count from 0, so with one entry position 1 is already past the end.
    EXPECT_EQ(list.GetEntry(1, entry), -502);
}

TEST_F(MetaClassesTest, EntriesStaySortedAndNamesAreUnique) {
    for (uint16_t n : {300, 120, 200}) {
        const std::string name = "C" + std::to_string(n);
        ASSERT_EQ(list.AddDesc(NewClass(n, 1, name.c_str())), 0);
    }
    std::vector<uint32_t> order;
    OdMetaClEntry* entry = nullptr;
    // The walk relies on GetEntry returning non-zero for the first position past the last entry;
    // that is its only end condition.
    for (long i = 0; list.GetEntry(i, entry) == 0; ++i) order.push_back(entry->classNumber);
    EXPECT_EQ(order, (std::vector<uint32_t>{120, 200, 300}));

    // The name belongs to class 200 already, and a different class number may not take it. The
    // refused description must come back without a handle, since the test still owns it and
    // deletes it.
    OdMetaPersClass* twin = NewClass(400, 1, "C200");
    EXPECT_EQ(list.AddDesc(twin), -2028);
    EXPECT_EQ(twin->handle, nullptr);
    delete twin;

    OdMetaTypeHandle* handle = nullptr;
    EXPECT_EQ(list.FindByName(handle, OdString("C300")), 0);
    EXPECT_EQ(handle->descid.GetClass(), 300);
    // This reserved name is a success without a handle. The variable still held C300 from the
    // look-up above, so the call must actively reset it, and callers have to test the handle even
    // after a 0.
    EXPECT_EQ(list.FindByName(handle, OdString("__OdNoLink")), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(list.FindByName(handle, OdString("nothing")), -2003);
}

// A long list answers name look-ups through an index once it has stood unchanged for a while:
// the index answers as the walk over the entries did, and a change is seen at once.
TEST_F(MetaClassesTest, NameLookUpsOfALongListAnswerAlikeBeforeAndAfterTheIndex) {
    for (uint16_t n = 100; n < 200; ++n) {
        const std::string name = "C" + std::to_string(n);
        ASSERT_EQ(list.AddDesc(NewClass(n, 1, name.c_str())), 0);
    }
    // The names mix exact hits, another case, an inner blank, pattern characters, a miss, the
    // reserved name and an empty string. Apart from C150 no particular answer is demanded, only
    // the same one with and without the index.
    const char* const asked[] = {"C150", "c150", "C 150", "C15*", "C1?0", "C199", "C100",
                                 "nothing", "__OdNoLink", ""};
    // Packs return code and class number into one string, such as "0:150", so both are compared at
    // once. The handle starts as null on each call, so a result left from an earlier name cannot
    // slip in.
    auto answer = [this](const char* name) {
        OdMetaTypeHandle* handle = nullptr;
        const int rc = list.FindByName(handle, OdString(name));
        return std::to_string(rc) + ":" +
               (handle ? std::to_string(handle->descid.GetClass()) : std::string("none"));
    };
    std::vector<std::string> walked;  // the first look-ups after the last change walk the list
    for (const char* name : asked) walked.push_back(answer(name));
    // Pins one answer to a known value; otherwise two equally wrong series would still compare as
    // equal.
    EXPECT_EQ(walked[0], "0:150");
    for (int i = 0; i < 64; ++i) answer("C120");  // the list stands: the index is built
    for (size_t i = 0; i < std::size(asked); ++i) {
        SCOPED_TRACE(asked[i]);
        EXPECT_EQ(answer(asked[i]), walked[i]);
    }

    // A class added after the index was built is found, the others still are.
    ASSERT_EQ(list.AddDesc(NewClass(250, 1, "Late")), 0);
    // The first pass must not be answered from the index built before the addition; the repeats go
    // on while the list stands unchanged again.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(answer("Late"), "0:250");
    EXPECT_EQ(answer("C150"), "0:150");
}

// The same name asked again of a list that did not change is answered as the first time, before
// and after the index; a change in between (an entry of that name added, a version added, the
// list cleared) is seen at once.
TEST_F(MetaClassesTest, ANameAskedAgainIsAnsweredAsTheListStandsNow) {
    // The version is part of the answer here because adding version 2 of a class leaves its number
    // the same; "0:300v1" and "0:300v2" would otherwise look alike.
    auto answer = [this](const char* name) {
        OdMetaTypeHandle* handle = nullptr;
        const int rc = list.FindByName(handle, OdString(name));
        return std::to_string(rc) + ":" +
               (handle ? std::to_string(handle->descid.GetClass()) + "v" +
                             std::to_string(handle->descid.GetVersion())
                       : std::string("none"));
    };
    // Runs the same steps on a short and a long list. Both start at class 100, so C101 exists even
    // with three entries (100, 101, 102).
    for (const uint16_t count : {uint16_t{3}, uint16_t{100}}) {
        SCOPED_TRACE(count);
        list.Clear();
        for (uint16_t n = 100; n < 100 + count; ++n) {
            const std::string name = "C" + std::to_string(n);
            ASSERT_EQ(list.AddDesc(NewClass(n, 1, name.c_str())), 0);
        }
        // Each round asks C101 twice in a row, then other names, so both an immediate repeat and a
        // return after a different name are covered. "Late" is asked as well, to make its miss a
        // repeated answer before the class is added.
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(answer("C101"), "0:101v1");
            EXPECT_EQ(answer("C101"), "0:101v1");
            // Leaves open whether the case of letters matters; the two answers only have to agree.
            EXPECT_EQ(answer("c101"), answer("c101"));
            EXPECT_EQ(answer("Late"), "-2003:none");
        }
        // From here each change is followed directly by a look-up of a name whose earlier answer
        // has just become wrong: a miss turns into v1, v1 into v2, and after Clear a hit into a
        // miss.
        ASSERT_EQ(list.AddDesc(NewClass(300, 1, "Late")), 0);
        EXPECT_EQ(answer("Late"), "0:300v1");
        ASSERT_EQ(list.AddDesc(NewClass(300, 2, "Late")), 0);
        EXPECT_EQ(answer("Late"), "0:300v2");
        EXPECT_EQ(answer("C101"), "0:101v1");
        list.Clear();
        EXPECT_EQ(answer("C101"), "-2003:none");
    }
}

TEST_F(MetaClassesTest, AddingAKnownVersionKeepsOneHandle) {
    ASSERT_EQ(list.AddHandle(new OdMetaTypeHandle(OdClassId(150, 1), &dict), nullptr), 0);
    auto* second = new OdMetaTypeHandle(OdClassId(150, 1), &dict);
    // Marks the second handle so that the check below can tell whether its object id reached the
    // handle kept in the list.
    second->objId = OdObjId(0, 7);
    // 2052 is positive: the version is known already and the passed handle is not taken over, so
    // the caller deletes it. Its object id is still carried to the kept handle.
    EXPECT_EQ(list.AddHandle(second, nullptr), 2052);
    delete second;
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    ASSERT_EQ(list.FindEntry(150, entry, position), 0);
    EXPECT_EQ(entry->numVersions, 1);
    EXPECT_EQ(entry->newest->objId.GetLow(), 7u);

    // A description of a known version joins its handle.
    OdMetaPersClass* desc = NewClass(150, 1, "A");
    EXPECT_EQ(list.AddDesc(desc), 0);
    EXPECT_EQ(desc->handle, entry->newest);
    EXPECT_EQ(entry->name, OdString("A"));  // an entry without name takes the type name
    EXPECT_EQ(entry->numVersions, 1);
}

TEST_F(MetaClassesTest, AFactoryRowMakesItsVersionCurrent) {
    ASSERT_EQ(list.AddDesc(NewClass(150, 1, "A")), 0);
    ASSERT_EQ(list.AddDesc(NewClass(150, 2, "A")), 0);
    // The arguments run version first, then class number, the reverse of OdClassId(150, 1).
    static const OdClassIdentifier v1(1, 150, nullptr);
    // BindFactories receives no length, so the table needs the zeroed second row as its end.
    OdFactoryTab rows[2] = {};
    rows[0].classIdentifier = &v1;
    rows[0].objectSize = 48;
    // Before this call version 2 is current, as the highest. Binding moves only the current handle
    // to the version named in the row; the newest handle stays at version 2.
    EXPECT_EQ(list.BindFactories(rows), 0);
    OdMetaTypeHandle* current = nullptr;
    OdMetaTypeHandle* newest = nullptr;
    ASSERT_EQ(list.GetCurrentHandle(current, 150), 0);
    ASSERT_EQ(list.GetNewestHandle(newest, 150), 0);
    EXPECT_EQ(current->descid.GetVersion(), 1);
    EXPECT_EQ(newest->descid.GetVersion(), 2);
    // The description points at the row itself, not at a copy, and takes its memory size from the
    // row's objectSize.
    EXPECT_EQ(current->loadedDesc->factoryRow, &rows[0]);
    EXPECT_EQ(current->loadedDesc->memSize, 48u);

    OdMetaPersClass* other = NewClass(150, 3, "A");
    EXPECT_EQ(list.AddDesc(other, &rows[0]), -2073);  // a row of the id with another version
    delete other;
}

TEST(MetaClassesFreeIdTest, NextFreeClassIdNeverHandsOutATakenId) {
    // The next id is one above the highest taken user id, not the lowest gap: 150 and 170 give
    // 171. Ids below 100 do not count, so 60 alone gives 100. An entry at 65300 does not push the
    // result up, so 200 and 65300 give 201, and when the top is occupied the search falls back to
    // a gap, here 101.
    struct Case {
        std::vector<uint16_t> taken;
        uint16_t expected;
    } cases[] = {
        {{}, 100},
        {{150, 170}, 171},
        {{200, 65300}, 201},
        {{100, 65299, 65300}, 101},  // one above 65299 is taken
        {{60}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entries " << c.taken.size());
        OdClassDict dict;
        OdMetaClasses list(&dict);
        for (uint16_t n : c.taken) ASSERT_EQ(list.AddHandle(new OdMetaTypeHandle(OdClassId(n, 1), &dict), nullptr), 0);
        // Starts with a value that differs from each expected result in class and version, so the
        // check proves that the call wrote both; the version handed out is 0.
        OdClassId next(1, 1);
        EXPECT_EQ(list.NextFreeClassId(next), 0);
        EXPECT_EQ(next, OdClassId(c.expected, 0));
    }
}

TEST(MetaClassesFreeIdTest, AFullRangeOfUserIdsHandsOutNone) {
    OdClassDict dict;
    auto stub = [&dict](uint32_t n) {
        return new OdMetaTypeHandle(OdClassId(static_cast<uint16_t>(n), 1), &dict);
    };
    OdMetaClasses list(&dict);
    // Takes all 65201 ids from 100 to 65300, both ends included.
    for (uint32_t n = 100; n <= 65300; ++n) ASSERT_EQ(list.AddHandle(stub(n), nullptr), 0);
    OdClassId next(1, 1);
    EXPECT_EQ(list.NextFreeClassId(next), -2003);
    // On failure the caller's id stays as it was.
    EXPECT_EQ(next, OdClassId(1, 1));
    // One id freed in the middle is found.
    OdMetaClasses gap(&dict);
    // With the top of the range occupied, one above the highest is no choice, so the only free id,
    // 4000, must come from the search for a gap.
    for (uint32_t n = 100; n <= 65300; ++n) {
        if (n == 4000) continue;
        ASSERT_EQ(gap.AddHandle(stub(n), nullptr), 0);
    }
    EXPECT_EQ(gap.NextFreeClassId(next), 0);
    EXPECT_EQ(next, OdClassId(4000, 0));
}

// The third argument of Seek picks the origin (0 first, 1 cursor, 2 last) and the fourth is the
// offset from it. Only descriptions of the asked kind count, so the persistent ones are A, B, C at
// 0, 1, 2, and N at 160 is passed over: offset 1 from the start is B.
TEST_F(MetaClassesTest, SeekWalksTheDescriptionsOfOneKind) {
    ASSERT_EQ(list.AddDesc(NewClass(150, 1, "A")), 0);
    auto* nonPers = new OdMetaNonPersClass();
    nonPers->descid = OdClassId(160, 1);
    nonPers->typeName = OdString("N");
    ASSERT_EQ(list.AddDesc(nonPers), 0);
    ASSERT_EQ(list.AddDesc(NewClass(170, 1, "B")), 0);
    ASSERT_EQ(list.AddDesc(NewClass(180, 1, "C")), 0);
    const OdClassId pers = OdMetaPersClass::ClassIdentifier.GetLocalClassId();

    OdMetaType* desc = nullptr;
    EXPECT_EQ(list.Seek(desc, pers, 1, 0), -2999);  // no cursor yet
    ASSERT_EQ(list.Seek(desc, pers, 0, 1), 0);
    EXPECT_EQ(desc->typeName, OdString("B"));
    ASSERT_EQ(list.Seek(desc, pers, 1, 1), 0);
    EXPECT_EQ(desc->typeName, OdString("C"));
    EXPECT_EQ(list.Seek(desc, pers, 1, -1), -2005);  // a forward cursor goes forward only
    EXPECT_EQ(list.Seek(desc, pers, 1, 1), -2005);
    // Seeking from the end sets up a backward cursor, which is why the relative step of -2 from C
    // to A is accepted next.
    ASSERT_EQ(list.Seek(desc, pers, 2, 0), 0);
    EXPECT_EQ(desc->typeName, OdString("C"));
    ASSERT_EQ(list.Seek(desc, pers, 1, -2), 0);
    EXPECT_EQ(desc->typeName, OdString("A"));
    // Three ways out of the range: before the first, behind the last, and offset 3 where three
    // descriptions end at offset 2.
    EXPECT_EQ(list.Seek(desc, pers, 0, -1), -2005);
    EXPECT_EQ(list.Seek(desc, pers, 2, 1), -2005);
    EXPECT_EQ(list.Seek(desc, pers, 0, 3), -2005);
    ASSERT_EQ(list.Seek(desc, OdMetaNonPersClass::ClassIdentifier.GetLocalClassId(), 0, 0), 0);
    EXPECT_EQ(desc, nonPers);
}

TEST_F(MetaClassesTest, LinkVisitsLoadedVersionsAndPrepareStopsAtTheFirstError) {
    // Filled in the order 150 v1, 150 v2, 160 v1, 160 v2, so the indices 0 to 3 below stand for
    // these.
    std::vector<StepClass*> descs;
    for (uint16_t number : {150, 160}) {
        for (uint16_t v : {1, 2}) {
            auto* d = new StepClass();
            d->descid = OdClassId(number, v);
            d->typeName = OdString(number == 150 ? "A" : "B");
            ASSERT_EQ(list.AddDesc(d), 0);
            descs.push_back(d);
        }
    }
    descs[0]->linkResult = -7;  // 150 v1
    EXPECT_EQ(list.LinkAll(), -7);
    // Linking does not stop at an error: the failing description comes from 150, yet both versions
    // of 160 are linked too, and the error is still returned at the end.
    for (StepClass* d : descs) EXPECT_EQ(d->links, 1);
    EXPECT_EQ(descs[3]->lastPhase, 0);

    descs[1]->prepareResult = -9;  // 150 v2, the current version
    EXPECT_EQ(list.PrepareAll(), -9);
    EXPECT_EQ(descs[0]->prepares, 0);
    EXPECT_EQ(descs[1]->prepares, 1);
    EXPECT_EQ(descs[3]->prepares, 0);  // the walk ended before 160
    descs[1]->prepareResult = 0;
    // A new call starts over from the first entry, so after the failure is gone the walk gets past
    // 150 and reaches 160.
    EXPECT_EQ(list.PrepareAll(), 0);
    EXPECT_EQ(descs[3]->prepares, 1);
    EXPECT_EQ(descs[2]->prepares, 0);  // only the current version
}

TEST_F(MetaClassesTest, StaticHandlesCoverEveryRecordAndBothVersions) {
    ASSERT_EQ(list.RegisterStaticHandles(&dict), 0);
    OdMetaTypeHandle* handle = nullptr;
    // The static records give handles only. A look-up succeeds for version 0 and version 1 alike,
    // but loadedDesc stays null until a description is loaded.
    for (uint16_t number : {2, 3, 8, 33})
        for (uint16_t v : {0, 1}) {
            SCOPED_TRACE(testing::Message() << number << "." << v);
            EXPECT_EQ(list.FindHandle(handle, OdClassId(number, v)), 0);
            EXPECT_EQ(handle->loadedDesc, nullptr);
        }
    EXPECT_EQ(list.FindHandle(handle, OdClassId(54, 0)), 0);
    for (int i = 0; i < OdStaticClassTableSize(); ++i)
        EXPECT_EQ(list.FindHandle(handle, OdStaticClassTable[i]->classIdentifier->GetLocalClassId()), 0);
    EXPECT_EQ(list.RegisterStaticHandles(&dict), 2052);  // the first record is known already
}

// Adding version 2 normally makes it current. If the current version 1 is marked as compiled and
// the dictionary has a factory table, version 1 stays; without the table the mark alone does not
// hold it.
TEST(MetaClassesCurrentTest, ACompiledCurrentVersionStaysWhileTheDictionaryHasAFactoryTable) {
    static const OdClassIdentifier v1(1, 150, nullptr);
    static OdFactoryTab rows[2] = {};
    rows[0].classIdentifier = &v1;
    for (bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "factory table" : "generic");
        OdClassDict dict;
        // The table must be set before the descriptions are added, because the current version is
        // chosen during AddDesc.
        if (withTable) dict.SetFactoryTab(rows);
        OdMetaClasses list(&dict);
        OdMetaPersClass* compiled = NewClass(150, 1, "A");
        compiled->classattr |= 1;
        ASSERT_EQ(list.AddDesc(compiled), 0);
        ASSERT_EQ(list.AddDesc(NewClass(150, 2, "A")), 0);
        OdMetaTypeHandle* current = nullptr;
        ASSERT_EQ(list.GetCurrentHandle(current, 150), 0);
        EXPECT_EQ(current->descid.GetVersion(), withTable ? 1 : 2);
    }
}

TEST_F(MetaClassesTest, RebindingMakesTheTableVersionCurrentAndNamesFollowDescriptions) {
    static const OdClassIdentifier v1(1, 150, nullptr);
    static OdFactoryTab rows[2] = {};
    rows[0].classIdentifier = &v1;
    ASSERT_EQ(list.AddDesc(NewClass(150, 1, "A")), 0);
    ASSERT_EQ(list.AddDesc(NewClass(150, 2, "A")), 0);
    // The table arrives after both versions were added, so version 2 had become current without
    // it. RebindCurrentVersions makes that choice again with the table.
    dict.SetFactoryTab(rows);
    EXPECT_EQ(list.RebindCurrentVersions(&dict), 0);
    OdMetaTypeHandle* current = nullptr;
    ASSERT_EQ(list.GetCurrentHandle(current, 150), 0);
    EXPECT_EQ(current->descid.GetVersion(), 1);

    auto* handle = new OdMetaTypeHandle(OdClassId(170, 1), &dict);
    ASSERT_EQ(list.AddHandle(handle, nullptr), 0);
    OdMetaPersClass* desc = NewClass(170, 1, "Named");
    // Joins description and handle by hand, in both directions, without AddDesc. The entry was
    // created from a bare handle and has no name yet, so UpdateEntryName has to take it from the
    // description before FindByName can find it.
    handle->loadedDesc = desc;
    desc->handle = handle;
    EXPECT_EQ(list.UpdateEntryName(handle), 0);
    OdMetaTypeHandle* found = nullptr;
    EXPECT_EQ(list.FindByName(found, OdString("Named")), 0);
    EXPECT_EQ(found, handle);
}

// A class whose store records the change word it sees and answers a chosen result.
class StoredClass : public OdMetaPersClass {
public:
    // Notes attr at the moment of the call, as StoreAll changes it before and after. One element
    // is added per call, so the vector's size also tells how often the description was stored.
    int Store(OdDepthMode depth) override {
        seenAttr.push_back(attr);
        lastDepth = depth;
        return storeResult;
    }
    std::vector<uint16_t> seenAttr;
    OdDepthMode lastDepth = OdFLAT;
    // Negative stands for an error, positive for a warning, 0 for success.
    int storeResult = 0;
};

TEST_F(MetaClassesTest, StoreAllClearsTheChangeWordAndStopsAsResultsSay) {
    // Indices run by class, then version: 0 and 1 are class 60, 2 and 3 class 150, 4 and 5 class
    // 160, with the odd index being version 2.
    std::vector<StoredClass*> descs;
    for (uint16_t number : {60, 150, 160}) {
        for (uint16_t v : {1, 2}) {
            auto* d = new StoredClass();
            d->descid = OdClassId(number, v);
            d->typeName = OdString(("S" + std::to_string(number)).c_str());
            // The high byte 0xC0 is the change byte and the low byte 0x03 must survive the store.
            // Of the two high bits only 0x4000 is gone afterwards, which leaves 0x8003.
            d->attr = 0xC003;
            ASSERT_EQ(list.AddDesc(d), 0);
            descs.push_back(d);
        }
    }
    EXPECT_EQ(list.StoreAll(OdDEEP, 0), 0);
    EXPECT_TRUE(descs[0]->seenAttr.empty());  // a kernel class without the all flag
    ASSERT_EQ(descs[2]->seenAttr.size(), 1u);
    EXPECT_EQ(descs[2]->seenAttr[0], 0x0003);  // the change byte is cleared while stored
    EXPECT_EQ(descs[2]->attr, 0x8003);         // then restored without "modified"
    EXPECT_EQ(descs[2]->lastDepth, OdDEEP);

    // The second argument of StoreAll is 1 in these walks, so class 60 is stored as well. Versions
    // go newest first: 60 v2, 60 v1, 150 v2, then 150 v1 unless an error stopped the walk. The
    // last case has result 0, so nothing fails and all six are stored.
    struct Case {
        size_t failing;
        int result;
        std::vector<size_t> stored;  // which descriptions were stored in the walk
    } cases[] = {
        {3, -5, {0, 1, 3}},     // an error of 150 v2 (met first) ends the walk at once
        {3, 7, {0, 1, 3, 2}},   // a warning of 150 v2 lets v1 finish, then ends the walk
        {5, 0, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "failing " << c.failing);
        // Only the records and results are reset, not attr. Descriptions stored earlier have lost
        // their "modified" bit by now and are stored again all the same.
        for (StoredClass* d : descs) {
            d->seenAttr.clear();
            d->storeResult = 0;
        }
        descs[c.failing]->storeResult = c.result;
        EXPECT_EQ(list.StoreAll(OdFLAT, 1), c.result);
        std::vector<size_t> stored;
        for (size_t i = 0; i < descs.size(); ++i)
            if (!descs[i]->seenAttr.empty()) stored.push_back(i);
        std::sort(stored.begin(), stored.end());
        // The expected lists are written in walk order, such as 0, 1, 3, 2, while stored is
        // gathered by index. Sorting makes them comparable, so this checks which descriptions were
        // stored, not in what order.
        std::vector<size_t> expected = c.stored;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
    }
}

}  // namespace
