// The object manager's bucket map and the buckets of a local database: one bucket per class
// number opened on first use from the dictionary's newest description, the invalid class id
// told apart by address, registration races, the class description check, the interface's own
// bodies, and the lock and watch requests by reference through a class's bucket.
#include <odcore/odadmin.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjstate.h>
#include <odcore/odrootblock.h>

#include "testutil.h"
#include "watchnoterecorder.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// ---- the sorted map on its own ----

TEST(ClassIdSortedMap, KeepsKeyOrderAndRefusesDuplicates) {
    OdClassIdSortedMap map(2);
    int values[4] = {};
    // Inserted out of order, with a version above 0x7FFF to catch signed comparisons.
    ASSERT_EQ(map.Insert(OdClassId(300, 0), &values[0]), 0);
    // Read as a signed 16-bit number, 0x9000 is negative and would sort before version 1. The At
    // checks below expect 7.1 at position 0 and 7.0x9000 at position 1, which holds only for an
    // unsigned comparison.
    ASSERT_EQ(map.Insert(OdClassId(7, 0x9000), &values[1]), 0);
    ASSERT_EQ(map.Insert(OdClassId(7, 1), &values[2]), 0);
    EXPECT_EQ(map.GetCount(), 3u);
    OdClassIdSortedMap::Entry entry;
    ASSERT_EQ(map.At(0, entry), 0);
    EXPECT_EQ(entry.key, OdClassId(7, 1));
    ASSERT_EQ(map.At(1, entry), 0);
    EXPECT_EQ(entry.key, OdClassId(7, 0x9000));
    ASSERT_EQ(map.At(2, entry), 0);
    EXPECT_EQ(entry.value, &values[0]);
    // With three entries the valid positions are 0 to 2. One past the end and a negative position
    // give the same code, so a caller can walk the map until At fails.
    EXPECT_EQ(map.At(3, entry), OdERR_MAP_NO_ENTRY);
    EXPECT_EQ(map.At(-1, entry), OdERR_MAP_NO_ENTRY);

    // Search sets the position even when it fails. The keys are 7.1, 7.0x9000 and 300.0, so 100.0
    // belongs after the two entries of class 7, at 2.
    int16_t position = -1;
    EXPECT_EQ(map.Search(OdClassId(100, 0), nullptr, &position), OdERR_MAP_NO_ENTRY);
    EXPECT_EQ(position, 2);  // the insertion point
    // A duplicate changes nothing in the list; the cache holds the stored entry again.
    EXPECT_EQ(map.Insert(OdClassId(300, 0), &values[3]), OdERR_ENTRY_EXISTS);
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map.Cache().value, &values[0]);
    // Clear has to reset the cached entry together with the list. Otherwise the cache would still
    // hold 300.0 and its pointer to values[0] after the entry is gone.
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.Cache().key.GetClass(), OdClassIdSortedMap::kNoClass);
    EXPECT_EQ(map.Search(OdClassId(300, 0), nullptr, &position), OdERR_MAP_NO_ENTRY);
    EXPECT_EQ(position, 0);
}

// The map's search against a sorted model: for maps of 0 to 9 entries (class numbers and
// versions on both sides of 0x8000, the class 0 and one class in two versions), every stored
// key and the keys beside each, the found entry or the insertion point the model's lower bound
// gives.
TEST(ClassIdSortedMap, SearchFindsWhatASortedModelFinds) {
    const OdClassId keys[] = {OdClassId(0x9000, 2), OdClassId(7, 1),      OdClassId(0, 0),
                              OdClassId(7, 0x9000), OdClassId(0xFFFE, 0), OdClassId(300, 0),
                              OdClassId(1, 0xFFFF), OdClassId(0x8000, 0), OdClassId(2, 0)};
    // Packs an id into one number with the class in the upper half, so a plain unsigned comparison
    // orders by class first and version second: 7.1 gives 0x00070001 and 7.0x9000 gives
    // 0x00079000. The class is widened before the shift, since shifting 0x9000 as an int would run
    // into the sign bit.
    const auto rank = [](const OdClassId& id) {
        return (uint32_t{id.GetClass()} << 16) | id.GetVersion();
    };
    int values[std::size(keys)] = {};
    // The bound is inclusive, so the run starts with an empty map and ends with one that holds
    // every key. Map and model are built anew for each size, from the first n keys in their
    // unsorted array order.
    for (size_t n = 0; n <= std::size(keys); ++n) {
        OdClassIdSortedMap map(2);
        std::vector<uint32_t> model;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(map.Insert(keys[i], &values[i]), 0);
            model.insert(std::lower_bound(model.begin(), model.end(), rank(keys[i])),
                         rank(keys[i]));
        }
        // These two lie at the ends of the order: 0.1 comes directly after the smallest key 0.0,
        // and 0xFFFF.0xFFFF is above every key, so its insertion point is n.
        std::vector<OdClassId> probes = {OdClassId(0, 1), OdClassId(0xFFFF, 0xFFFF)};
        for (const OdClassId& k : keys) {
            probes.push_back(k);
            // The casts make the neighbours wrap at the ends of the 16-bit range: version 0xFFFF
            // plus 1 becomes 0, and version 0 minus 1 becomes 0xFFFF. A wrapped probe keeps its
            // class but lands at the other end of that class's versions.
            probes.emplace_back(k.GetClass(), static_cast<uint16_t>(k.GetVersion() + 1));
            probes.emplace_back(k.GetClass(), static_cast<uint16_t>(k.GetVersion() - 1));
            probes.emplace_back(static_cast<uint16_t>(k.GetClass() + 1), k.GetVersion());
        }
        for (const OdClassId& probe : probes) {
            SCOPED_TRACE(testing::Message() << n << " entries, probe " << probe.GetClass()
                                            << "." << probe.GetVersion());
            // The lower bound is the index of the first model key not less than the probe. That is
            // the entry's own index if the key is stored and the insertion point if it is not, so
            // one expected position serves both outcomes.
            const auto at = std::lower_bound(model.begin(), model.end(), rank(probe));
            const bool stored = at != model.end() && *at == rank(probe);
            OdClassIdSortedMap::Entry entry;
            int16_t position = -1;
            const int r = map.Search(probe, &entry, &position);
            // Checked ahead of the result, because the position has to be right for a miss as well
            // as for a hit.
            EXPECT_EQ(position, at - model.begin());
            ASSERT_EQ(r, stored ? 0 : OdERR_MAP_NO_ENTRY);
            if (!stored) continue;
            EXPECT_EQ(entry.key, probe);
            // Each key was inserted with the value of the same index, so the probe's place in the
            // unsorted array tells which pointer the entry must carry. This also catches an
            // insertion that shifts keys and values apart.
            const auto i = std::find(std::begin(keys), std::end(keys), probe) - std::begin(keys);
            EXPECT_EQ(entry.value, &values[i]);
        }
    }
}

// The list holds a, b, b in that order, and Find must return the earlier of the two items for b.
// The comparison is by item address, since both items carry the same descriptor.
TEST(ObjectDescList, FindsTheFirstItemOfADescriptor) {
    OdObjectDescList list;
    // Both addresses are made up and point to no object, so neither the list nor its items may
    // look into a descriptor; they can only compare the pointers.
    auto* a = reinterpret_cast<OdObjDesc*>(0x10);
    auto* b = reinterpret_cast<OdObjDesc*>(0x20);
    EXPECT_EQ(list.Find(a), nullptr);
    auto* first = new OdObjectDescListItem(b);
    list.Append(new OdObjectDescListItem(a));
    list.Append(first);
    list.Append(new OdObjectDescListItem(b));
    EXPECT_EQ(list.Find(b), first);
}

// The registry is shared by the managers of the process. Leaving the inner scope destroys second
// before first, and after both are gone the registry must be gone too, provided that none existed
// at the start.
TEST(ObjectManager, TheLastManagerTakesTheCallbackRegistryAlong) {
    // A registry that is already there belongs to a manager outside this test and outlives the two
    // made here. The final check for null is therefore made only when this is null.
    OdCallbackMgr* before = OdCallbackMgr::GetRegistry();
    {
        OdMgr first(nullptr);
        OdCallbackMgr* shared = OdCallbackMgr::GetRegistry();
        ASSERT_NE(shared, nullptr);
        OdMgr second(nullptr);
        EXPECT_EQ(OdCallbackMgr::GetRegistry(), shared);
    }
    if (!before) {
        EXPECT_EQ(OdCallbackMgr::GetRegistry(), nullptr);
    }
}

// The smallest possible watch target. The tests use only its address and its member function to
// form a method reference; no note is raised, so Notify is not expected to run.
class WatchTarget : public OdCallback {
public:
    int Notify(OdObjectNote*) override { return 0; }
};

// Walks one watch request through refusal, registration and removal. The same spec object is used
// throughout, and its method reference is filled in only after the first attempt has been refused.
TEST(ObjectManager, WatchCallbacksGoToTheProcessRegistry) {
    OdMgr manager(nullptr);
    WatchTarget target;
    OdWatchSpec spec(OdWATCH_STORE, OdFLAT);
    spec.watcherKey = 11;
    EXPECT_EQ(manager.RegisterCallback(&spec), -2061);  // no method target
    // The cast turns the pointer to a member of WatchTarget into the general member type that a
    // method reference stores together with the target object.
    spec.method = OdMethodRef(&target, static_cast<OdCallbackNoteMember>(&WatchTarget::Notify));
    ASSERT_EQ(manager.RegisterCallback(&spec), 0);
    EXPECT_EQ(OdCallbackMgr::GetRegistry()->GetCount(), 1u);
    EXPECT_EQ(manager.UnregisterCallback(&spec), 0);
    // The first call has already removed the registration, so the same spec now matches nothing
    // and gets a code of its own instead of a second success.
    EXPECT_EQ(manager.UnregisterCallback(&spec), -2046);
    EXPECT_EQ(manager.RegisterCallback(nullptr), -2002);
}

TEST(ObjectManager, WithoutDatabaseNothingOpensAndEmptyMapsClose) {
    OdMgr manager(nullptr);
    // The variable starts with a made-up address that is not null. Finding null after the failed
    // call proves that GetBucket itself cleared it; the tests below use the same trick.
    OdBucket* bucket = reinterpret_cast<OdBucket*>(0x1);
    EXPECT_EQ(manager.GetBucket(OdClassId(120, 0), bucket, 1), OdERR_BUCKET_NOT_FOUND);
    EXPECT_EQ(bucket, nullptr);
    // The cast selects the overload that takes a position in the map rather than a class id. In an
    // empty map position 0 is as invalid as -1.
    EXPECT_EQ(manager.GetBucket(static_cast<short>(-1), bucket), OdERR_MAP_NO_ENTRY);
    EXPECT_EQ(manager.GetBucket(static_cast<short>(0), bucket), OdERR_MAP_NO_ENTRY);
    EXPECT_EQ(manager.CloseBuckets(), 0);
    OdRef ref(OdObjId(0, 5), 0, OdClassId(120, 0));
    OdLockSpec spec(OdLOCK_READ, OdFLAT);
    EXPECT_EQ(manager.Lock(ref, &spec), OdERR_NO_DATABASE);
    manager.Init(100, 12);  // a cluster below 512 is raised, not refused
    EXPECT_NE(manager.GetBuffers(), nullptr);
}

// ---- a local database with a dictionary ----

class BucketTest : public TempDirTest {
protected:
    // Prepares the data file in two stages. A first administration object creates the file, names
    // its dictionary and closes it, and the inner scope destroys that object before a second one
    // opens the existing file. The tests thus work on a reopened database, as an ordinary user of
    // the file would.
    void SetUp() override {
        TempDirTest::SetUp();
        owner.logicalName = OdString("runs");
        owner.physicalName = OdString(Path("db").c_str());
        {
            OdLocalAdmin creator(&owner, nullptr);
            ASSERT_EQ(creator.OpenDataFile(1, 0), 0);
            // A plain database names its dictionary; a file without one counts as a dictionary.
            ASSERT_EQ(creator.GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
            ASSERT_EQ(creator.GetRootBlock()->Save(), 0);
            ASSERT_EQ(creator.Close(), 0);
        }
        admin = std::make_unique<OdLocalAdmin>(&owner, nullptr);
        ASSERT_EQ(admin->OpenDataFile(0, 0), 0);
        // Buckets are opened from the class descriptions in this dictionary. Without it GetBucket
        // cannot open a class that is not in the map yet.
        admin->SetDictionary(&dict);
        manager = admin->GetObjectManager();
        ASSERT_NE(manager, nullptr);
    }
    // A test may already have closed and released the administration object, hence the guard. The
    // database is closed before the base class takes its own fixture down.
    void TearDown() override {
        if (admin) {
            EXPECT_EQ(admin->Close(), 0);
            admin.reset();
        }
        TempDirTest::TearDown();
    }
    // A loaded application class description of that id.
    OdMetaPersClass* AddClass(uint16_t number, uint16_t version, const char* name) {
        // The description is handed to the dictionary and not deleted by the tests. The returned
        // pointer is for tests that go on to change the description or pass it to OpenBucket and
        // UpdateBucket.
        auto* cls = new OdMetaPersClass();
        cls->descid = OdClassId(number, version);
        cls->typeName = OdString(name);
        cls->dictBinding = &dict;
        EXPECT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        return cls;
    }
    // Returns the bucket of a class and opens it if needed, which the last argument 1 of GetBucket
    // asks for. A failure is recorded and usually leaves null, so callers that go on to use the
    // bucket check it first.
    OdBucket* Open(uint16_t number, uint16_t version = 0) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(manager->GetBucket(OdClassId(number, version), bucket, 1), 0);
        return bucket;
    }

    OdClassDict dict;  // outlives the administration object and its buckets
    OdDataFileOwner owner;
    std::unique_ptr<OdLocalAdmin> admin;
    // Borrowed from admin and not owned. A test that replaces admin has to fetch it again, because
    // the old manager goes with the old administration object.
    OdMgr* manager = nullptr;
};

TEST_F(BucketTest, TheInvalidClassIdIsToldApartFromTheRootClassByAddress) {
    AddClass(0, 0, "OdObject");
    OdBucket* bucket = reinterpret_cast<OdBucket*>(0x1);
    // The dereferenced pointer binds to the very object that OdInvalidClassId points at, which is
    // what GetBucket recognises. A copy of the id has the same value but another address and so
    // means the root class, as the next call shows. An invalid id that has been stored by value is
    // therefore no longer recognised as invalid.
    EXPECT_EQ(manager->GetBucket(*OdInvalidClassId(), bucket, 1), OdERR_INVALID_CLASS_ID);
    EXPECT_EQ(bucket, nullptr);
    const OdClassId root = *OdInvalidClassId();  // the same value held elsewhere
    ASSERT_EQ(manager->GetBucket(root, bucket, 1), 0);
    ASSERT_NE(bucket, nullptr);
    OdMetaPersClass* desc = nullptr;
    ASSERT_EQ(bucket->GetClassDesc(root, desc), 0);
    EXPECT_EQ(std::string(desc->typeName.StrGet()), "OdObject");
}

TEST_F(BucketTest, ABucketOpensOnFirstUseAndIsThenAnsweredFromTheMap) {
    AddClass(120, 1, "Barrier");
    OdBucket* bucket = reinterpret_cast<OdBucket*>(0x1);
    // With 0 as the last argument GetBucket only looks into the map. The dictionary knows the
    // class, yet nothing is opened.
    EXPECT_EQ(manager->GetBucket(OdClassId(120, 1), bucket, 0), OdERR_BUCKET_NOT_FOUND);
    EXPECT_EQ(bucket, nullptr);
    OdBucket* opened = Open(120, 1);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(manager->GetBucketCount(), 1u);
    EXPECT_EQ(manager->GetBucket(OdClassId(120, 1), bucket, 0), 0);
    EXPECT_EQ(bucket, opened);
    // The name is built from the class number alone, padded to five digits: 120 becomes 00120. The
    // version does not appear in it, in keeping with one bucket per class number.
    OdString name;
    opened->GetName1(name);
    EXPECT_STREQ(name.StrGet(), "00120.idx");
    // The map holds buckets by position too; CloseBuckets empties it.
    EXPECT_EQ(manager->GetBucket(static_cast<short>(0), bucket), 0);
    EXPECT_EQ(bucket, opened);
    EXPECT_EQ(manager->CloseBuckets(), 0);
    EXPECT_EQ(manager->GetBucket(OdClassId(120, 1), bucket, 0), OdERR_BUCKET_NOT_FOUND);
}

// Look-ups that go back and forth between classes (a store asks for its class's bucket and the
// root's in turn) answer as the map does by position, in every order of three classes, and none
// answers from before CloseBuckets emptied the map.
TEST_F(BucketTest, LookUpsBackAndForthAnswerAsTheMapDoes) {
    AddClass(0, 0, "OdObject");
    AddClass(120, 1, "Barrier");
    AddClass(121, 1, "Receiver");
    // In ascending order on purpose: the map sorts by class, so classes[i] is the class at
    // position i, and the comparison with expected[which] below depends on that.
    const uint16_t classes[3] = {0, 120, 121};
    // The buckets as the map holds them by position (in class order).
    auto byPosition = [&] {
        std::vector<OdBucket*> buckets;
        OdBucket* bucket = nullptr;
        // The short index selects the look-up by position. The walk ends at the first position
        // that gives an error, which is the one after the last bucket.
        for (short i = 0; manager->GetBucket(i, bucket) == 0; ++i) buckets.push_back(bucket);
        return buckets;
    };
    // Every sequence of three look-ups over the three classes, twice round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The root class is described as version 0 but asked for as version 1. That works because
        // a bucket is found by class number, whatever the version.
        for (uint16_t c : classes) ASSERT_NE(Open(c, 1), nullptr);
        const std::vector<OdBucket*> expected = byPosition();
        ASSERT_EQ(expected.size(), 3u);
        // The number is read as three base-3 digits, lowest first, so 0 to 26 covers all 27
        // orders. Sequence 5 gives 2, 1, 0 and so asks for classes 121, 120 and 0.
        for (int sequence = 0; sequence < 27; ++sequence) {
            for (int step = 0, rest = sequence; step < 3; ++step, rest /= 3) {
                const int which = rest % 3;
                SCOPED_TRACE(testing::Message() << "sequence " << sequence << " step " << step);
                OdBucket* bucket = nullptr;
                ASSERT_EQ(manager->GetBucket(OdClassId(classes[which], 1), bucket, 0), 0);
                EXPECT_EQ(bucket, expected[static_cast<size_t>(which)]);
            }
        }
        // Emptied: no class is answered any more, however the look-ups went before.
        ASSERT_EQ(manager->CloseBuckets(), 0);
        // The last sequence, 26, is 2, 2, 2, so class 121 was answered just before the map was
        // emptied. An answer remembered from then would show up here as a bucket that no longer
        // exists.
        for (uint16_t c : classes) {
            OdBucket* bucket = reinterpret_cast<OdBucket*>(0x1);
            EXPECT_EQ(manager->GetBucket(OdClassId(c, 1), bucket, 0), OdERR_BUCKET_NOT_FOUND);
            EXPECT_EQ(bucket, nullptr);
        }
    }
}

TEST_F(BucketTest, TwoVersionsOfAClassShareOneBucket) {
    AddClass(120, 1, "Barrier");
    AddClass(120, 2, "Barrier");
    OdBucket* older = Open(120, 1);
    OdBucket* newer = nullptr;
    // The 0 forbids opening, so version 2 can only be answered by the bucket that version 1
    // opened.
    ASSERT_EQ(manager->GetBucket(OdClassId(120, 2), newer, 0), 0);
    EXPECT_EQ(newer, older);
    EXPECT_EQ(manager->GetBucketCount(), 1u);
    // The bucket serves the class number: any version finds the description.
    OdMetaPersClass* desc = nullptr;
    // Version 7 was never added to the dictionary. The bucket compares only the class number, so
    // it still answers, whereas class 121 is refused.
    ASSERT_EQ(older->GetClassDesc(OdClassId(120, 7), desc), 0);
    EXPECT_EQ(desc->descid.GetClass(), 120);
    EXPECT_EQ(older->GetClassDesc(OdClassId(121, 1), desc), OdERR_BUCKET_NO_CLASSDESC);
}

TEST_F(BucketTest, WhatCannotBeOpenedIsNoBucket) {
    struct Case {
        const char* what;
        uint16_t number;
    };
    AddClass(120, 1, "Barrier");
    const Case cases[] = {{"a class the dictionary does not know", 999},
                          {"the class number no bucket uses", 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdBucket* bucket = reinterpret_cast<OdBucket*>(0x1);
        EXPECT_EQ(manager->GetBucket(OdClassId(c.number, 0), bucket, 1), OdERR_BUCKET_NOT_FOUND);
        EXPECT_EQ(bucket, nullptr);
    }
    // Class 120 is described but has not been opened in this test, so no entry in the map can
    // answer for it. Taking the dictionary away must make the opening fail in the same way as an
    // unknown class does.
    admin->SetDictionary(nullptr);
    OdBucket* bucket = nullptr;
    EXPECT_EQ(manager->GetBucket(OdClassId(120, 1), bucket, 1), OdERR_BUCKET_NOT_FOUND);
    EXPECT_EQ(manager->GetBucketCount(), 0u);
}

// A persistent class whose preparation fails with a given code.
class FailingClass : public OdMetaPersClass {
public:
    explicit FailingClass(int code) : code(code) {}
    // Replaces the real preparation by a fixed answer. Opening a bucket prepares its class first,
    // so the test can choose the failure that GetBucket meets.
    int Prepare() override { return code; }
    int code;
};

TEST_F(BucketTest, SomeFailuresOfOpeningArePassedOnAndTheRestAreNoBucket) {
    struct Case {
        const char* what;
        int prepared;
        int result;
    };
    // The first three codes must reach the caller unchanged, so that it can tell these causes from
    // a class that is simply not there. The last row stands for the other failures, which are
    // folded into OdERR_BUCKET_NOT_FOUND.
    const Case cases[] = {
        {"the dictionary's time mark differs", -2073, -2073},
        {"a sub-schema could not be opened", -2807, -2807},
        {"an index service could not be loaded", -5109, -5109},
        {"a member without place", -2099, OdERR_BUCKET_NOT_FOUND},
    };
    // Every case gets a class number of its own, 200 to 203. The descriptions stay in the
    // dictionary, so with a shared number a later case could meet the class of an earlier one.
    uint16_t number = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* cls = new FailingClass(c.prepared);
        cls->descid = OdClassId(number, 1);
        cls->typeName = OdString(("Failing" + std::to_string(number)).c_str());
        cls->dictBinding = &dict;
        ASSERT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        OdBucket* bucket = reinterpret_cast<OdBucket*>(0x1);
        EXPECT_EQ(manager->GetBucket(OdClassId(number, 1), bucket, 1), c.result);
        EXPECT_EQ(bucket, nullptr);
        ++number;
    }
    EXPECT_EQ(manager->GetBucketCount(), 0u);
}

TEST_F(BucketTest, ASecondRegistrationOfAClassKeepsTheFirstBucket) {
    OdMetaPersClass* cls = AddClass(120, 1, "Barrier");
    // Both buckets are built by hand, outside the map. Registration hands a bucket over only when
    // it succeeds, which decides who has to delete it.
    auto* first = new OdLocalBucket(cls, nullptr, admin.get(), nullptr, 0);
    auto* second = new OdLocalBucket(cls, nullptr, admin.get(), nullptr, 0);
    ASSERT_EQ(manager->RegisterBucket(OdClassId(120, 1), first), 0);
    // The version differs from the one registered above, yet the entry counts as existing, because
    // the map allows one bucket per class number.
    EXPECT_EQ(manager->RegisterBucket(OdClassId(120, 3), second), OdERR_ENTRY_EXISTS);
    OdBucket* found = nullptr;
    ASSERT_EQ(manager->GetBucket(OdClassId(120, 2), found, 0), 0);
    EXPECT_EQ(found, first);
    delete second;  // refused: still the caller's
    // OpenBucket of a registered class counts as success and leaves the first in place.
    EXPECT_EQ(admin->OpenBucket(cls, 0), 0);
    EXPECT_EQ(manager->GetBucketCount(), 1u);
    ASSERT_EQ(manager->GetBucket(OdClassId(120, 1), found, 0), 0);
    EXPECT_EQ(found, first);
}

TEST_F(BucketTest, TwoThreadsOpeningOneClassEndWithOneBucket) {
    AddClass(120, 1, "Barrier");
    // A race may not show in a single run, so it is repeated. CloseBuckets at the end of each
    // round empties the map, so both threads again start without a bucket.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        OdBucket* seen[2] = {};
        int results[2] = {-1, -1};
        auto body = [&](int i) {
            // Each thread reports in and then spins until the other has done so too. This brings
            // the two GetBucket calls as close together as possible; without it the first thread
            // could be finished before the second starts.
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            // The threads ask for versions 1 and 2 of the class, which must still end in one
            // bucket. Each writes only to its own elements of seen and results, and these are read
            // after both joins, so they need no lock.
            results[i] = manager->GetBucket(OdClassId(120, static_cast<uint16_t>(i + 1)), seen[i], 1);
        };
        std::thread a(body, 0), b(body, 1);
        a.join();
        b.join();
        // The thread that comes second must not see OdERR_ENTRY_EXISTS. It has to succeed and
        // return the bucket that the other one registered.
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[1], 0);
        EXPECT_NE(seen[0], nullptr);
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(manager->GetBucketCount(), 1u);
        ASSERT_EQ(manager->CloseBuckets(), 0);
    }
}

// The same race under the critical sections of a database handle's thread manager.
TEST_F(BucketTest, UnderTheHandlesSectionsTwoThreadsOpenOneBucket) {
    // The fixture's administration object was made without a handle. It has to close the file and
    // go before another one, tied to the handle, opens the same file.
    ASSERT_EQ(admin->Close(), 0);
    admin.reset();
    // Local to the test, so it is destroyed before the fixture's TearDown runs. That is why the
    // administration object is closed and released at the end of the test and not left to
    // TearDown.
    OdBase handle;
    ASSERT_NE(handle.GetThreadMgr(), nullptr);
    admin = std::make_unique<OdLocalAdmin>(&owner, &handle);
    ASSERT_EQ(admin->OpenDataFile(0, 0), 0);
    admin->SetDictionary(&dict);
    // The pointer set by the fixture belonged to the administration object released above and must
    // not be used any more.
    manager = admin->GetObjectManager();
    AddClass(120, 1, "Barrier");
    std::atomic<int> ready{0};
    OdBucket* seen[2] = {};
    int results[2] = {-1, -1};
    auto body = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        results[i] = manager->GetBucket(OdClassId(120, 1), seen[i], 1);
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(manager->GetBucketCount(), 1u);
    EXPECT_EQ(admin->Close(), 0);
    admin.reset();  // before the handle goes
}

// Here the threads call OpenBucket directly instead of going through GetBucket. One of them may
// find the class already registered, and both must still report success with a single bucket in
// the map.
TEST_F(BucketTest, TwoThreadsInOpenBucketRegisterOneAndBothSucceed) {
    OdMetaPersClass* cls = AddClass(120, 1, "Barrier");
    std::atomic<int> ready{0};
    int results[2] = {-1, -1};
    auto body = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        results[i] = admin->OpenBucket(cls, 0);
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(manager->GetBucketCount(), 1u);
}

TEST_F(BucketTest, AnUpdateOpensTheIndexesOfClassesThatHaveThem) {
    OdMetaPersClass* withoutExtent = AddClass(130, 1, "Note");
    // The two classes differ in this attribute bit as well as in number and name. With the bit set
    // the update has no extent index to open and succeeds; the class without it fails further
    // down.
    withoutExtent->classattr |= 0x0004;
    OdMetaPersClass* withExtent = AddClass(131, 1, "Receiver");
    EXPECT_EQ(admin->UpdateBucket(withoutExtent), 0);
    EXPECT_EQ(manager->GetBucketCount(), 1u);
    // The extent index needs the index files, which a bucket cannot open yet: nothing stays.
    EXPECT_LT(admin->UpdateBucket(withExtent), 0);
    // The count is still 1, the bucket of class 130. A bucket whose indexes fail to open must not
    // remain registered, or later look-ups would return it half opened.
    EXPECT_EQ(manager->GetBucketCount(), 1u);
}

// Checks what a freshly opened bucket answers when a request is not supported, and the small state
// that the interface keeps itself: the visited flag and the reorganisation mark.
TEST_F(BucketTest, TheInterfacesOwnBodies) {
    OdBucket* bucket = Open(AddClass(120, 1, "Barrier")->descid.GetClass(), 1);
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->isVisited(), 0u);
    bucket->setVisitedFlag();
    EXPECT_EQ(bucket->isVisited(), 1u);
    bucket->clearVisitedFlag();
    EXPECT_EQ(bucket->GetServiceKind(), OdSERVICE_BUCKET);
    int served = 0;
    EXPECT_EQ(bucket->Serve(nullptr, served), OdERR_BUCKET_ILLEGAL_CALL);

    OdRef ref(OdObjId(0, 5), 0, OdClassId(120, 1));
    OdObject* object = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    struct Case {
        const char* what;
        int result;
    };
    // The calls are made while the table is being filled; the loop only compares their results.
    // The qualified name in the first row switches off virtual dispatch, so the interface's own
    // Lookup runs whatever the local bucket overrides. The other rows are ordinary calls.
    const Case cases[] = {
        {"Lookup", bucket->OdBucket::Lookup(nullptr, 0, nullptr, 0, 0, nullptr)},
        {"StoreObject", bucket->StoreObject(nullptr, nullptr, OdFLAT, nullptr)},
        {"DeleteObject", bucket->DeleteObject(ref, OdFLAT, nullptr)},
        {"GetObject", bucket->GetObject(object, entry, nullptr, ref, nullptr)},
        {"SearchExtent", bucket->SearchExtent(nullptr, 0, nullptr, 0, ref)},
        {"Reserved", bucket->Reserved()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, OdERR_BUCKET_NOT_IMPLEMENTED);
    }
    // No index file is open: no cursor, no entries; the object count of the class is 0.
    EXPECT_EQ(bucket->IsIndexOpened(OdEXTENT_INDEX), 0);
    EXPECT_EQ(bucket->CreateCru(OdEXTENT_INDEX), nullptr);
    EXPECT_EQ(manager->NumberOfPersistentObjects(OdClassId(120, 1)), 0);
    // The dictionary has no class 999, so no bucket can be opened for it. An unknown class is thus
    // reported as an error and not as a class with 0 objects.
    EXPECT_EQ(manager->NumberOfPersistentObjects(OdClassId(999, 0)), OdERR_BUCKET_NOT_FOUND);
    // The value is passed on to the buckets in the map, which here is only the one opened above.
    EXPECT_EQ(manager->SetBuckets(7), 0);
    EXPECT_EQ(bucket->reorganisation, 7u);
}

TEST_F(BucketTest, ServedNamesLeadToTheBucketOfTheirClass) {
    AddClass(120, 1, "Barrier");
    OdBucket* bucket = nullptr;
    // No bucket is open yet: the class number 120 is taken from the file name and the bucket is
    // opened on the way. The Open call after it must then return the same one.
    ASSERT_EQ(admin->GetServedBucket(OdString("00120.idx"), bucket), 0);
    EXPECT_EQ(bucket, Open(120, 1));
    // The variable still holds the bucket from the call before, so the null check below shows that
    // a failure clears it.
    EXPECT_EQ(admin->GetServedBucket(OdString("_00999.idx"), bucket), OdERR_INVALID_CLASS_ID);
    EXPECT_EQ(bucket, nullptr);
}

// ---- lock and watch by reference ----

using RecordingSink = WatchNoteRecorder;

// Adds two described classes and direct access to the lock manager. Requests go in through the
// administration object, which leads them to the bucket of the reference's class, while the lock
// manager is used to choose the acting transaction and to look at the outcome.
class LockByReferenceTest : public BucketTest {
protected:
    void SetUp() override {
        BucketTest::SetUp();
        AddClass(120, 1, "Barrier");
        AddClass(121, 1, "Segment");
        locks = admin->GetLockManager();
        // The lock manager reports to an object owned by this fixture. TearDown closes the
        // database while the sink still exists, since members are destroyed only afterwards.
        locks->SetNoteSink(&sink);
    }
    // Locks ref on behalf of transaction t and returns the result. The transaction stays current
    // after the call, also when the lock is refused, so an Unlock that follows acts for the
    // transaction named last.
    int LockAs(uint32_t t, OdRef& ref, uint16_t mode, OdDepthMode depth = OdFLAT) {
        locks->SetCurrentTransaction(t);
        OdLockSpec spec(mode, depth);
        return admin->Lock(ref, &spec);
    }
    // The descriptor of ref as a record read leaves it: its references are known.
    OdObjDesc* ReadDescriptor(const OdRef& ref, std::initializer_list<OdRef> targets) {
        // Registering a client creates the descriptor, so transaction 99 counts as a user of the
        // object from here on, although it holds no lock.
        OdObjDesc* descriptor = nullptr;
        EXPECT_GE(locks->RegisterClient(ref, 99, descriptor, nullptr, nullptr, 0, 1, nullptr,
                                        nullptr),
                  0);
        // Marks the references as known, so that a deep request follows the ones added here
        // instead of reading them from the data file, where these objects have no record.
        descriptor->flags |= OdDESC_REFS_READ;
        for (const OdRef& target : targets) descriptor->AddRef(target, 0);
        return descriptor;
    }

    OdObjMgr* locks = nullptr;
    RecordingSink sink;
    OdRef barrier{OdObjId(0, 5), 0, OdClassId(120, 1)};
    OdRef segment{OdObjId(0, 6), 0, OdClassId(121, 1)};
};

TEST_F(LockByReferenceTest, AFlatLockGoesThroughTheBucketOfTheClass) {
    EXPECT_EQ(LockAs(7, barrier, OdLOCK_WRITE), 0);
    EXPECT_EQ(manager->GetBucketCount(), 1u);  // opened on the way
    EXPECT_EQ(LockAs(8, barrier, OdLOCK_WRITE), OdERR_LOCK_REFUSED);
    OdObjStateObjectInfo info;  // the refused transaction is no user of the object
    ASSERT_EQ(admin->GetObjectInfo(barrier, &info), 0);
    EXPECT_EQ(info.GetClientCount(), 1);
    // The refused attempt left transaction 8 current. The lock belongs to 7, so 7 has to be made
    // current again before it can be released.
    locks->SetCurrentTransaction(7);
    OdLockSpec spec(OdLOCK_WRITE, OdFLAT);
    EXPECT_EQ(admin->Unlock(barrier, &spec), 0);
    EXPECT_EQ(LockAs(8, barrier, OdLOCK_WRITE), 0);
    // The no-lock word places nothing.
    EXPECT_EQ(LockAs(9, segment, OdNO_LOCK_MODE), 0);
    OdObjDesc* descriptor = nullptr;
    // A request that places no lock must not leave a descriptor behind either.
    EXPECT_EQ(locks->SearchInfo(segment, descriptor), OdERR_NO_OBJECT_ENTRY);
}

TEST_F(LockByReferenceTest, WatchersHearOfLocksAndUnlocks) {
    locks->SetCurrentTransaction(9);
    OdWatchSpec watch(OdWATCH_LOCK | OdWATCH_UNLOCK, OdFLAT);
    ASSERT_EQ(admin->Watch(barrier, &watch), 0);
    ASSERT_EQ(LockAs(7, barrier, OdLOCK_WRITE), 0);
    OdLockSpec spec(OdLOCK_WRITE, OdFLAT);
    // Transaction 7 is still current from LockAs, so this releases its own lock.
    ASSERT_EQ(admin->Unlock(barrier, &spec), 0);
    ASSERT_EQ(sink.notes.size(), 2u);
    // The number in a note is the watching transaction 9, not 7, which did the locking. The order
    // of the notes follows the order of the events.
    EXPECT_EQ(sink.notes[0], std::make_pair(9u, OdWATCH_LOCK));
    EXPECT_EQ(sink.notes[1], std::make_pair(9u, OdWATCH_UNLOCK));
}

TEST_F(LockByReferenceTest, ADeepLockReachesWhatTheObjectReferences) {
    // Both descriptors are prepared with known references, so the walk from barrier to segment
    // ends there without touching the data file.
    ReadDescriptor(barrier, {segment});
    ReadDescriptor(segment, {});
    ASSERT_EQ(LockAs(7, barrier, OdLOCK_WRITE, OdDEEP), 0);
    // The deep request opened one bucket for class 120 and, for the referenced object, another for
    // class 121.
    EXPECT_EQ(manager->GetBucketCount(), 2u);
    EXPECT_EQ(LockAs(8, segment, OdLOCK_WRITE), OdERR_LOCK_REFUSED);
    // Unlocking deeply follows the same references as the lock did. Transaction 8 can therefore
    // take the segment afterwards, although only the barrier was named in the unlock.
    locks->SetCurrentTransaction(7);
    OdLockSpec spec(OdLOCK_WRITE, OdDEEP);
    ASSERT_EQ(admin->Unlock(barrier, &spec), 0);
    EXPECT_EQ(LockAs(8, segment, OdLOCK_WRITE), 0);
}

TEST_F(LockByReferenceTest, AFailedDeepLockIsTakenBackAsAWhole) {
    struct Case {
        const char* what;
        OdRef target;
        int result;
    };
    const Case cases[] = {
        {"a reference into another database", OdRef(OdObjId(0, 6), 3, OdClassId(121, 1)),
         OdERR_FOREIGN_REFERENCE},
        {"a reference to a class without description", OdRef(OdObjId(0, 8), 0, OdClassId(130, 1)),
         OdERR_BUCKET_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index of the row gives each case its own holder, object 40 and then 41. Transaction
        // 8 keeps its lock at the end of a case, so a shared holder would make the next deep lock
        // fail for the wrong reason.
        const OdRef holder(OdObjId(0, 40 + static_cast<uint32_t>(&c - cases)), 0,
                           OdClassId(120, 1));
        ReadDescriptor(holder, {c.target});
        OdRef start = holder;
        EXPECT_EQ(LockAs(7, start, OdLOCK_WRITE, OdDEEP), c.result);
        // Nothing of the request stays: another transaction locks the object at once.
        EXPECT_EQ(LockAs(8, start, OdLOCK_WRITE), 0);
    }
}

TEST_F(LockByReferenceTest, ADeepLockPassesOverAReferenceToAnObjectThatIsNotStored) {
    // The references of the unstored object are read from the data file: it has no record.
    const OdRef unstored(OdObjId(0, 8), 0, OdClassId(121, 1));
    ReadDescriptor(barrier, {unstored});
    ASSERT_EQ(LockAs(7, barrier, OdLOCK_WRITE, OdDEEP), 0);
    OdObjDesc* descriptor = nullptr;
    // The attempt to read the missing record must leave no entry for the object, while the lock on
    // the barrier itself stays in place, as the refusal of transaction 8 shows.
    EXPECT_EQ(locks->SearchInfo(unstored, descriptor), OdERR_NO_OBJECT_ENTRY);
    EXPECT_EQ(LockAs(8, barrier, OdLOCK_WRITE), OdERR_LOCK_REFUSED);
}

}  // namespace

namespace {

TEST_F(LockByReferenceTest, StateRecordsReportTheLocksAndWatchesOfAnObject) {
    ReadDescriptor(barrier, {segment});
    // Nobody locks or watches yet: no strongest lock, empty lists.
    OdObjStateMaxLock strongest;
    // Success, not OdERR_NO_OBJECT_ENTRY: client 99 is registered on the object, so there is an
    // entry to report on even though it has no locks.
    ASSERT_EQ(admin->GetObjectInfo(barrier, &strongest), 0);
    EXPECT_EQ(strongest.mode, OdNO_LOCK_MODE);
    OdObjStateLockList lockList;
    ASSERT_EQ(admin->GetObjectInfo(barrier, &lockList), 0);
    EXPECT_EQ(lockList.GetCount(), 0);

    ASSERT_EQ(LockAs(7, barrier, OdLOCK_WRITE), 0);
    ASSERT_EQ(LockAs(7, barrier, OdLOCK_WRITE), 0);  // the same request again
    locks->SetCurrentTransaction(9);
    OdWatchSpec watch(OdWATCH_STORE, OdSHALLOW);
    watch.watcherKey = 77;
    ASSERT_EQ(admin->Watch(barrier, &watch), 0);

    // The same record object is used again, so its earlier contents must be overwritten.
    ASSERT_EQ(admin->GetObjectInfo(barrier, &strongest), 0);
    EXPECT_EQ(strongest.mode, OdLOCK_WRITE);
    EXPECT_EQ(strongest.clientId.GetTransaction(), 0u);  // no connected client in this process
    EXPECT_EQ(strongest.userName.Len(), 0u);
    ASSERT_EQ(admin->GetObjectInfo(barrier, &lockList), 0);
    ASSERT_EQ(lockList.GetCount(), 1);
    // The repeated request of transaction 7 raised the count of its existing entry from 1 to 2 and
    // added no second entry, which is why the list has length 1.
    EXPECT_EQ(lockList.GetLockEntry(0)->count, 2u);
    EXPECT_EQ(lockList.GetLockEntry(1), nullptr);
    OdObjStateLockList copy(lockList);  // owns entries of its own
    // Emptying the original shows whether the copy is independent. If both shared their entries,
    // the checks below would read released ones.
    lockList.Clear();
    ASSERT_NE(copy.GetLockEntry(0), nullptr);
    EXPECT_EQ(copy.GetLockEntry(0)->mode, OdLOCK_WRITE);

    OdObjStateWatchList watchList;
    ASSERT_EQ(admin->GetObjectInfo(barrier, &watchList), 0);
    ASSERT_EQ(watchList.GetCount(), 1);
    // The key set in the watch request comes back as the callback target of its entry.
    EXPECT_EQ(watchList.GetWatchEntry(0)->callbackTarget, 77u);
    EXPECT_EQ(watchList.GetWatchEntry(0)->target.GetRef().GetObjId().GetLow(), 5u);

    OdObjStateObjectInfo info;
    ASSERT_EQ(admin->GetObjectInfo(barrier, &info), 0);
    EXPECT_EQ(info.object.GetRef().GetObjId().GetLow(), 5u);
    EXPECT_EQ(info.GetClientCount(), 3);  // 99 read it, 7 locks, 9 watches
    ASSERT_EQ(info.GetSubObjectCount(), 1);
    EXPECT_EQ(info.GetSubObject(0).GetRef().GetObjId().GetLow(), 6u);
    EXPECT_EQ(info.locks.GetCount(), 1);
    EXPECT_EQ(info.watches.GetCount(), 1);
    OdString name;
    OdClientId id;
    // Indexes start at 0, so 2 is the last of the three clients and 3 is out of range. In the same
    // way the only referenced object has index 0, and asking for 1 fails below.
    EXPECT_EQ(info.GetClientName(name, id, 2), 0);
    EXPECT_EQ(info.GetClientName(name, id, 3), -2005);
    OdObjStateMaxLock beyond;
    EXPECT_EQ(info.GetSubObjectInfo(beyond, 1), -2005);
}

// The first three rows are refused because of the record passed in, although the barrier has a
// descriptor. The last passes a proper record, but no client has ever used the segment.
TEST_F(LockByReferenceTest, StateRequestsThatCannotBeAnswered) {
    ReadDescriptor(barrier, {});
    struct Case {
        const char* what;
        OdObjectState* state;
        OdRef ref;
        int result;
    };
    OdObjStateLockEntry entry;
    OdObjStateWatchEntry watchEntry;
    OdObjStateMaxLock strongest;
    const Case cases[] = {
        {"a lock entry is no request", &entry, barrier, OdERR_ILLEGAL_PARAM},
        {"a watch entry is no request", &watchEntry, barrier, OdERR_ILLEGAL_PARAM},
        {"no record", nullptr, barrier, OdERR_ILLEGAL_PARAM},
        {"an object nobody uses", &strongest, segment, OdERR_NO_OBJECT_ENTRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdRef ref = c.ref;
        EXPECT_EQ(admin->GetObjectInfo(ref, c.state), c.result);
    }
}

TEST_F(LockByReferenceTest, TheNthObjectOfAllOrOfOneClient) {
    ReadDescriptor(barrier, {});  // used by 99 only
    ASSERT_EQ(LockAs(7, segment, OdLOCK_READ), 0);
    OdObjStateObjectInfo info;
    // Positions count from 0 in the order of the references: the barrier with object number 5 is
    // at 0 and the segment with 6 is at 1, although the segment was locked later. Position 2 is
    // past the end.
    ASSERT_EQ(admin->GetObjectInfo(&info, 1, nullptr), 0);  // reference order
    EXPECT_EQ(info.object.GetRef().GetObjId().GetLow(), 6u);
    EXPECT_EQ(admin->GetObjectInfo(&info, 2, nullptr), OdERR_END_OF_SET);
    OdClientId seven;
    seven = 7u;
    OdObjStateMaxLock strongest;
    // With a client given, only the objects it uses are counted. Transaction 7 uses the segment
    // alone, so the segment moves from position 1 to 0 and position 1 is already the end.
    ASSERT_EQ(admin->GetObjectInfo(&strongest, 0, &seven), 0);
    EXPECT_EQ(strongest.mode, OdLOCK_READ);
    EXPECT_EQ(admin->GetObjectInfo(&strongest, 1, &seven), OdERR_END_OF_SET);
    EXPECT_EQ(admin->GetObjectInfo(&strongest, -1, nullptr), OdERR_END_OF_SET);
}

}  // namespace

namespace {

// Inside a nested transaction the holder of the strongest lock sees its own copy of the object.
TEST_F(LockByReferenceTest, TheLockHolderSeesItsNestedCopy) {
    ASSERT_EQ(LockAs(7, barrier, OdLOCK_WRITE), 0);
    OdObjDesc* object = nullptr;
    ASSERT_EQ(locks->SearchInfo(barrier, object), 0);
    object->properties = 0x0001;
    // Opens a nested level and returns a separate copy of the descriptor. The changes below go
    // into the copy only, so the original keeps properties 0x0001 and no references.
    OdObjDesc* copy = object->PushLevel(1);
    ASSERT_NE(copy, object);
    copy->properties = 0x0003;
    copy->AddRef(segment, 0);
    struct Case {
        const char* what;
        uint32_t asking;
        uint16_t properties;
        long references;
        bool copyState;
    };
    // Transaction 7 holds the write lock and is shown the copy: properties 0x0003 and one
    // reference. Transaction 8 is shown the original, with 0x0001 and none.
    const Case cases[] = {{"the holder", 7, 0x0003, 1, true}, {"anybody else", 8, 0x0001, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdClientId asking;
        asking = c.asking;
        OdObjStateObjectInfo info;
        // The asking client is passed explicitly here, because the answer depends on who asks and
        // not only on the object.
        ASSERT_EQ(locks->GetObjectInfo(barrier, &info, &asking), 0);
        EXPECT_EQ(info.properties, c.properties);
        EXPECT_EQ(info.GetSubObjectCount(), c.references);
        EXPECT_EQ(info.copyState != 0, c.copyState);
        EXPECT_EQ(info.locks.GetCount(), 1);  // entries always come from the object itself
    }
    // The nested level is ended before the fixture closes the database, so that no copy is left on
    // the object.
    copy->EndLevel(0, 0);
}

}  // namespace

namespace {

// With authorization on, a transaction whose rights on the object were never shown gets nothing.
TEST_F(LockByReferenceTest, WithAuthorizationUnshownRightsGrantNoLock) {
    // Switched on for this request only and off again at the end, so the fixture closes the
    // database in its usual state. The missing rights must stop even a read lock that no other
    // transaction contests.
    locks->SetAuthorizationEnabled(true);
    EXPECT_EQ(LockAs(7, barrier, OdLOCK_READ), -2310);
    OdObjDesc* descriptor = nullptr;
    EXPECT_EQ(locks->SearchInfo(barrier, descriptor), OdERR_NO_OBJECT_ENTRY);  // nothing stays
    locks->SetAuthorizationEnabled(false);
}

}  // namespace
