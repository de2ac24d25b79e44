// The bucket query over stored objects, sequential road: the driver, the classes a query
// counts, constant trees, sort members, warnings of objects that cannot be read, progress and the
// query debug level.
#include <odcore/odadmin.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>
#include <odcore/odscanrun.h>
#include <odcore/odtransaction.h>

#include <odbasics/memfile.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odsys/odthreadmgr.h>
#include <odsys/odtls.h>

#include <algorithm>
#include <numeric>
#include <thread>

#include "bucketquerytest.h"

namespace {

using samples::kFree;
using samples::kNameCopy;
using samples::kNumberCopy;
using samples::Stored;

// A query written by write, and which stored objects it must find.
struct QueryCase {
    const char* name;
    std::function<void(OdQuery&)> write;
    std::function<bool(const Stored&)> accept;
};

class SequentialQueryTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open();
        // 40 samples and 10 probes; numbers 0..24 twice, names "n<number % 7>".
        for (int i = 0; i < 50; ++i)
            Store(i % 25, "n" + std::to_string(i % 7), i, i >= 40);
        StoreStray(3);
    }
    // How the objects a query finds must be ordered: in any order, in the order they were
    // stored, or by their identities (the extent's order).
    enum class Order { Any, Stored, ByIdentity };
    // Each case's query finds what the brute-force filter accepts: the same objects, in order;
    // what matches nothing finds nothing.
    template <size_t N>
    void ExpectBruteForceMatches(const QueryCase (&cases)[N], Order order) {
        for (const QueryCase& c : cases) {
            SCOPED_TRACE(c.name);
            OdQuery q = NewQuery();
            c.write(q);
            std::vector<OdRef> found;
            EXPECT_EQ(Run(q, found), 0);
            const std::vector<OdRef> expected = Expected(c.accept);
            if (order == Order::Any)
                EXPECT_EQ(Ids(found), Ids(expected));
            else
                EXPECT_EQ(IdsInOrder(found),
                          order == Order::Stored ? IdsInOrder(expected) : Ids(expected));
        }
    }
};

TEST_F(SequentialQueryTest, UnindexedConditionsFindExactlyTheBruteForceMatches) {
    const QueryCase cases[] = {
        {"equal", [](OdQuery& q) { Long(q, kNumberCopy, 7, OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.number == 7; }},
        {"range", [](OdQuery& q) { Long(q, kFree, 30, OdCMPOP_GREATER | OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.free >= 30; }},
        {"string", [](OdQuery& q) { Text(q, kNameCopy, "n3", OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.name == "n3"; }},
        {"and",
         [](OdQuery& q) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, kNumberCopy, 10, OdCMPOP_LESS);
             Text(q, kNameCopy, "n2", OdCMPOP_GREATER);
         },
         [](const Stored& s) { return s.number < 10 && s.name > "n2"; }},
        {"or",
         [](OdQuery& q) {
             q.SetBoolOp(OdBOOL_OR);
             Long(q, kFree, 3, OdCMPOP_LESS);
             Long(q, kFree, 47, OdCMPOP_GREATER);
         },
         [](const Stored& s) { return s.free < 3 || s.free > 47; }},
        {"no match", [](OdQuery& q) { Long(q, kFree, 1000, OdCMPOP_EQUAL); },
         [](const Stored&) { return false; }},
    };
    ExpectBruteForceMatches(cases, Order::Any);
}

// Over an extent of several reader sections (64 records each) every match comes once, in the
// extent's order, whether the matches sit at a section's first or last record or in between.
TEST_F(SequentialQueryTest, MatchesOverSeveralSectionsComeInTheExtentsOrder) {
    for (int i = 50; i < 300; ++i) Store(i % 25, "n" + std::to_string(i % 7), i, false);
    const QueryCase cases[] = {
        {"every sample past the probes", [](OdQuery& q) { Long(q, kFree, 49, OdCMPOP_GREATER); },
         [](const Stored& s) { return s.free > 49; }},
        {"one in 25", [](OdQuery& q) { Long(q, kNumberCopy, 7, OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.number == 7; }},
        {"the last record", [](OdQuery& q) { Long(q, kFree, 299, OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.free == 299; }},
    };
    ExpectBruteForceMatches(cases, Order::ByIdentity);
}

TEST_F(SequentialQueryTest, TheClassOfTheQueryDecidesWhichObjectsCount) {
    OdQuery q = NewQuery();
    Long(q, kFree, 20, OdCMPOP_GREATER);
    std::vector<OdRef> found;
    struct Case {
        const char* name;
        uint16_t queryClass;
        uint16_t bucketClass;
        std::function<bool(const Stored&)> accept;
    };
    const Case cases[] = {
        {"the bucket's class: its objects and its derived classes' objects", 200, 200,
         [](const Stored& s) { return s.free > 20; }},
        {"a derived class: only its family", 201, 200,
         [](const Stored& s) { return s.free > 20 && s.probe; }},
        {"a base class over the bucket of a derived class: every match of the bucket", 200, 201,
         [](const Stored& s) { return s.free > 20 && s.probe; }},
        {"an unrelated class: every match of the bucket", 202, 200,
         [](const Stored& s) { return s.free > 20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(q, found, c.queryClass, c.bucketClass), 0);
        EXPECT_EQ(Ids(found), Ids(Expected(c.accept)));
    }
}

TEST_F(SequentialQueryTest, SortMembersOrderTheResultAndEqualValuesGoByReference) {
    struct Case {
        const char* name;
        int32_t order;
    };
    for (const Case& c : {Case{"ascending", 0}, Case{"descending", 1}}) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        q.SetBoolOp(OdBOOL_AND);
        Long(q, kFree, 10, OdCMPOP_LESS);
        SortBy(q, kNumberCopy, OdT_LONG, c.order);
        std::vector<OdRef> found;
        ASSERT_EQ(Run(q, found), 0);
        std::vector<Stored> expected;
        for (const Stored& s : stored)
            if (s.free < 10) expected.push_back(s);
        std::sort(expected.begin(), expected.end(), [&](const Stored& a, const Stored& b) {
            if (a.number != b.number) return c.order == 1 ? a.number > b.number : a.number < b.number;
            if (a.ref.GetObjId().GetHigh() != b.ref.GetObjId().GetHigh())
                return a.ref.GetObjId().GetHigh() < b.ref.GetObjId().GetHigh();
            return a.ref.GetObjId().GetLow() < b.ref.GetObjId().GetLow();
        });
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_TRUE(found[i].GetObjId() == expected[i].ref.GetObjId()) << i;
    }
}

TEST_F(SequentialQueryTest, SortMembersUnderAnOrMustMatchInBothBranches) {
    auto branch = [](OdQuery& q, int32_t bound, uint16_t op) {
        q.SetBoolOp(OdBOOL_AND);
        Long(q, kFree, bound, op);
        SortBy(q, kNumberCopy, OdT_LONG);
    };
    OdQuery both = NewQuery();
    both.SetBoolOp(OdBOOL_OR);
    branch(both, 5, OdCMPOP_LESS);
    branch(both, 45, OdCMPOP_GREATER);
    std::vector<OdRef> found;
    ASSERT_EQ(Run(both, found), 0);
    std::vector<int32_t> numbers;
    for (const OdRef& r : found)
        for (const Stored& s : stored)
            if (s.ref.GetObjId() == r.GetObjId()) numbers.push_back(s.number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3, 4, 21, 22, 23, 24}));

    OdQuery one = NewQuery();
    one.SetBoolOp(OdBOOL_OR);
    branch(one, 5, OdCMPOP_LESS);
    Long(one, kFree, 45, OdCMPOP_GREATER);
    int error = 0;
    OdLList list(sizeof(OdRef), 4, &error);
    OdClassId cls(200, 1);
    EXPECT_EQ(BucketOf(200)->Query(nullptr, cls, &one, cls, nullptr, nullptr, list), -2104);
    EXPECT_EQ(list.GetCount(), 0u);
}

// A second transaction of the process holds a write lock on every sample: a query that reads an
// object under a lock request meets the lock and says so with 2041.
class LockedSamplesTest : public SequentialQueryTest {
protected:
    void SetUp() override {
        SequentialQueryTest::SetUp();
        ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
        OdTransaction* own = base.SetOwnTransaction(&other);
        for (const Stored& s : stored) {
            OdLockSpec write(OdLOCK_WRITE, OdFLAT);
            OdRef ref(s.ref);
            OdObject* object = nullptr;
            ASSERT_EQ(base.GetMgr()->Get(object, ref, &base, &write, nullptr), 0);
            held.push_back(object);
        }
        base.SetOwnTransaction(own);
    }
    void TearDown() override {
        OdTransaction* own = base.SetOwnTransaction(&other);
        for (OdObject* object : held) object->Forget();
        base.SetOwnTransaction(own);
        other.DeregisterResource(&base);
        SequentialQueryTest::TearDown();
    }
    OdTransaction other;
    std::vector<OdObject*> held;
};

TEST_F(LockedSamplesTest, ConstantTreesAnswerWithoutReadingAnyObject) {
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    std::vector<OdRef> found;
    const QueryCase cases[] = {
        {"true: every object of the working class", [](OdQuery& q) { q.SetConstant(1); },
         [](const Stored&) { return true; }},
        {"false", [](OdQuery& q) { q.SetConstant(0); }, [](const Stored&) { return false; }},
        {"optimised to false",
         [](OdQuery& q) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, kFree, 5, OdCMPOP_EQUAL);
             Long(q, kFree, 6, OdCMPOP_EQUAL);
         },
         [](const Stored&) { return false; }},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        c.write(q);
        EXPECT_EQ(Run(q, found, 200, 200, &read), 0) << "no object was read under the lock";
        EXPECT_EQ(Ids(found), Ids(Expected(c.accept)));
    }
    OdQuery q = NewQuery();
    q.SetConstant(1);
    EXPECT_EQ(Run(q, found, 201, 200, &read), 0);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) { return s.probe; })));
}

TEST_F(LockedSamplesTest, ObjectsLockedByAnotherTransactionAreLeftOutWithTheWarning) {
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdQuery q = NewQuery();
    Long(q, kFree, 10, OdCMPOP_LESS);
    std::vector<OdRef> found;
    EXPECT_EQ(Run(q, found, 200, 200, &read), 2041);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(Run(q, found), 0) << "without a lock request the objects are read as they are";
    EXPECT_EQ(found.size(), 10u);
}

TEST_F(SequentialQueryTest, AnObjectDeletedWhileTheQueryRunsGivesTheWarningAndTheRestIsFound) {
    // Deleted behind the extent's back: the extent still lists it, its record is gone.
    OdLocalBucket* bucket = BucketOf(200);
    ASSERT_NE(bucket, nullptr);
    OdRef gone = stored[4].ref;
    ASSERT_EQ(bucket->Delete(gone, 0, 0), 0);
    ASSERT_EQ(bucket->StoreObjRef(gone, 0x04), 0);
    OdQuery q = NewQuery();
    Long(q, kFree, 10, OdCMPOP_LESS);
    std::vector<OdRef> found;
    EXPECT_EQ(Run(q, found), 2017);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) { return s.free < 10 && s.free != 4; })));
}

// The references a scan delivers are those of the extent's single steps, field by field (the
// block, the two identity words, the database, the class and its version), over runs of the
// extent that cross reader sections and the extent's leaves.
TEST_F(SequentialQueryTest, AScanDeliversTheReferencesOfTheExtentsSingleSteps) {
    for (int i = 50; i < 400; ++i) Store(i % 25, "n" + std::to_string(i % 7), i, i % 9 == 0);
    OdLocalBucket* bucket = BucketOf(200);
    ASSERT_NE(bucket, nullptr);
    std::vector<OdRef> steps;
    OdPositionSpec* cursor = bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(cursor, nullptr);
    OdRef ref;
    for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
         r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
        steps.push_back(ref);
    ASSERT_EQ(bucket->DeleteCru(cursor), 0);
    ASSERT_EQ(steps.size(), stored.size());

    // Every sample and probe matches; the probes come as their own class.
    OdQuery every = NewQuery();
    Long(every, kFree, 1000, OdCMPOP_LESS);
    std::vector<OdRef> found;
    ASSERT_EQ(Run(every, found), 0);
    ASSERT_EQ(found.size(), steps.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        const OdObjId& a = found[i].GetObjId();
        const OdObjId& b = steps[i].GetObjId();
        EXPECT_EQ(a.GetBlock(), b.GetBlock());
        EXPECT_EQ(a.GetLow(), b.GetLow());
        EXPECT_EQ(a.GetHigh(), b.GetHigh());
        EXPECT_EQ(found[i].GetDatabase(), steps[i].GetDatabase());
        EXPECT_EQ(found[i].GetClassId().GetClass(), steps[i].GetClassId().GetClass());
        EXPECT_EQ(found[i].GetClassId().GetVersion(), steps[i].GetClassId().GetVersion());
    }
}

// A single step of the extent decodes the entry it reached as the codec's loads of an object
// and a class identity decode it: the same raw entry, taken by a second cursor moved in step,
// read through OdObjIdLoad and OdClassIdLoad.
TEST_F(SequentialQueryTest, ASingleStepDecodesTheExtentEntryAsTheCodecDoes) {
    for (int i = 0; i < 300; ++i) Store(i % 25, "n" + std::to_string(i % 7), i, i % 9 == 0);
    OdLocalBucket* bucket = BucketOf(200);
    ASSERT_NE(bucket, nullptr);
    OdPositionSpec* cursor = bucket->CreateCru(OdEXTENT_INDEX);
    OdPositionSpec* raw = bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(raw, nullptr);
    size_t steps = 0;
    OdRef ref;
    for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
         r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0)) {
        SCOPED_TRACE(steps);
        unsigned char key[32] = {}, data[32] = {};
        uint32_t keyLength = sizeof key, dataLength = sizeof data;
        ASSERT_EQ(bucket->PositionCru(raw, steps == 0 ? 0 : 1, steps == 0 ? 0 : 1, &keyLength, key,
                                      &dataLength, data, 0),
                  0);
        OdObjId id;
        OdClassId classId;
        OdObjIdLoad(&id, key, 1, 1);
        OdClassIdLoad(&classId, data, 1, 1);
        EXPECT_EQ(ref.GetObjId().GetBlock(), id.GetBlock());
        EXPECT_EQ(ref.GetObjId().GetLow(), id.GetLow());
        EXPECT_EQ(ref.GetObjId().GetHigh(), id.GetHigh());
        EXPECT_EQ(ref.GetDatabase(), 0);
        EXPECT_EQ(ref.GetClassId().GetClass(), classId.GetClass());
        EXPECT_EQ(ref.GetClassId().GetVersion(), classId.GetVersion());
        ++steps;
    }
    EXPECT_EQ(steps, stored.size());
    ASSERT_EQ(bucket->DeleteCru(raw), 0);
    ASSERT_EQ(bucket->DeleteCru(cursor), 0);
}

// A scan without lock or watch reads a record into an image of its own only when neither the
// buffer cache nor the object manager knows the object and the record is plainly the object
// under its reference's exact class id; every other case is left to the ordinary read, which
// gives it its answer.
TEST_F(SequentialQueryTest, TheScansOwnReadTakesOnlyPlainRecordsNobodyHolds) {
    // The extent's references carry the blocks of the records.
    OdQuery every = NewQuery();
    Long(every, kFree, 1000, OdCMPOP_LESS);
    std::vector<OdRef> extent;
    ASSERT_EQ(Run(every, extent), 0);
    auto inExtent = [&extent](const OdRef& ref) {
        for (const OdRef& r : extent)
            if (r.GetObjId() == ref.GetObjId()) return r;
        ADD_FAILURE() << "not in the extent";
        return ref;
    };
    const OdRef plain = inExtent(stored[1].ref);
    const OdRef other = inExtent(stored[3].ref);
    const OdRef probeRef = inExtent(stored[45].ref);
    OdRef heldRef = inExtent(stored[2].ref);
    OdObject* held = nullptr;
    ASSERT_EQ(base.GetMgr()->Get(held, heldRef, &base, nullptr, nullptr), 0);
    ASSERT_GT(plain.GetObjId().GetBlock(), 1u);
    auto withBlock = [](const OdRef& ref, uint32_t block) {
        OdObjId id = ref.GetObjId();
        id.SetBlock(block);
        return OdRef(id, ref.GetDatabase(), ref.GetClassId());
    };
    struct Case {
        const char* name;
        OdRef ref;
        bool taken;
    };
    const Case cases[] = {
        {"a stored object nobody holds", plain, true},
        {"an object held in memory", heldRef, false},
        {"a reference into another database", OdRef(plain.GetObjId(), 1, plain.GetClassId()),
         false},
        {"a reference without block", withBlock(plain, 0), false},
        {"the block of another object", withBlock(plain, other.GetObjId().GetBlock()), false},
        {"another version of the class", OdRef(plain.GetObjId(), 0, OdClassId(200, 2)), false},
        {"a derived object under its base's class id",
         OdRef(probeRef.GetObjId(), 0, OdClassId(200, 1)), false},
    };
    OdLocalBucket* bucket = BucketOf(200);
    ASSERT_NE(bucket, nullptr);
    OdBufferCollection* cache = base.GetMgr()->GetBuffers();
    const uint32_t images = cache->ActiveCount();
    MemFile image(0, 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* record = nullptr;
        uint32_t length = 0;
        const int r = bucket->ReadForScan(c.ref, image, record, length);
        if (!c.taken) {
            EXPECT_EQ(r, OdSCAN_READ_DECLINED);
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_EQ(r, 0);
        ASSERT_NE(record, nullptr);
        ASSERT_GE(length, OdRECORD_HEADER_SIZE);
        OdRecordHeader header;
        header.Load(record, 1);
        EXPECT_EQ(header.objectLow, c.ref.GetObjId().GetLow());
        EXPECT_EQ(header.objectHigh, c.ref.GetObjId().GetHigh());
        EXPECT_EQ(header.classNumber, 200);
        OdObjDesc* desc = nullptr;
        EXPECT_NE(base.GetAdmin()->GetLockManager()->SearchInfo(c.ref, desc), 0) << "no descriptor was made";
        EXPECT_EQ(cache->ActiveCount(), images) << "no image was registered";
    }
    held->Forget();
}

// The scan's run of records read at once answers each record as the read of that record alone
// does, also after a write to the data file moved its change count (the run no longer answers,
// the record is read again), and leaves the data file's sequential position where the reads one
// by one leave it.
TEST_F(SequentialQueryTest, ARunOfRecordsAnswersAsEachReadAloneAlsoAfterAWrite) {
    OdQuery every = NewQuery();
    Long(every, kFree, 1000, OdCMPOP_LESS);
    std::vector<OdRef> extent;
    ASSERT_EQ(Run(every, extent), 0);
    std::vector<OdRef> refs;
    for (const OdRef& r : extent)
        if (r.GetClassId().GetClass() == 200 && refs.size() < 20) refs.push_back(r);
    ASSERT_EQ(refs.size(), 20u);
    OdLocalBucket* bucket = BucketOf(200);
    ASSERT_NE(bucket, nullptr);
    MemFile image(0, 4096), alone(0, 4096);
    auto readBoth = [&](OdScanRecordRun& run, const OdRef& ref) {
        const unsigned char* inRun = nullptr;
        const unsigned char* read = nullptr;
        uint32_t runLength = 0, readLength = 0;
        ASSERT_EQ(bucket->ReadForScan(ref, image, inRun, runLength, &run), 0);
        std::vector<unsigned char> kept(inRun, inRun + runLength);
        ASSERT_EQ(bucket->ReadForScan(ref, alone, read, readLength), 0);
        ASSERT_EQ(runLength, readLength);
        EXPECT_EQ(std::memcmp(kept.data(), read, readLength), 0);
    };
    OdScanRecordRun run;
    run.Plan(refs.data(), static_cast<int32_t>(refs.size()));
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        readBoth(run, refs[i]);
        ASSERT_GT(run.clusters.count, 0u) << "the run was read";
    }
    // The write moves the change count: what the run holds of the record is out of date.
    {
        OdObject* object = nullptr;
        OdRef ref = refs[12];
        ASSERT_EQ(base.GetMgr()->Get(object, ref, &base, nullptr, nullptr), 0);
        static_cast<Sample*>(object)->free = 4321;
        ASSERT_EQ(object->Store(), 0);
        object->Forget();
    }
    for (size_t i = 10; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        readBoth(run, refs[i]);
    }
    bucket->SettleScanRun(run, true);
    EXPECT_EQ(run.clusters.count, 0u);

    blkh_t* handle = bucket->GetDataFile()->handle;
    OdScanRecordRun second;
    second.Plan(refs.data(), 8);
    for (size_t i = 0; i < 8; ++i) {
        const unsigned char* record = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(bucket->ReadForScan(refs[i], image, record, length, &second), 0);
    }
    BlkSetSeqPos(handle, 1);
    bucket->SettleScanRun(second, true);
    EXPECT_EQ(BlkGetSeqPos(handle), refs[7].GetObjId().GetBlock());
}

// What a scan compares is what its transaction sees: a change stored in the open transaction
// and not committed is compared, and it is gone again once the transaction is aborted.
TEST_F(SequentialQueryTest, AScanComparesTheChangesOfItsOpenTransaction) {
    auto query = [this](int32_t free, uint16_t op) {
        OdQuery q = NewQuery();
        Long(q, kFree, free, op);
        std::vector<OdRef> found;
        EXPECT_EQ(Run(q, found), 0);
        return Ids(found);
    };
    const auto seven = Ids({stored[7].ref});
    ASSERT_EQ(query(7, OdCMPOP_EQUAL), seven);
    ASSERT_EQ(base.BeginTransaction(), 1);
    OdObject* object = nullptr;
    OdRef ref = stored[7].ref;
    ASSERT_EQ(base.GetMgr()->Get(object, ref, &base, nullptr, nullptr), 0);
    static_cast<Sample*>(object)->free = 5000;
    ASSERT_EQ(object->Store(), 0);
    object->Forget();
    EXPECT_EQ(query(5000, OdCMPOP_EQUAL), seven);
    EXPECT_TRUE(query(7, OdCMPOP_EQUAL).empty());
    ASSERT_EQ(base.AbortTransaction(), 0);
    EXPECT_TRUE(query(5000, OdCMPOP_EQUAL).empty());
    EXPECT_EQ(query(7, OdCMPOP_EQUAL), seven);
}

// Records of one to six clusters, strays among them, some grown after the others were stored
// (their tails or records moved behind the others), some deleted, one held by the buffer cache:
// read several at a time by the scan, the candidates' records answer as the brute-force filter
// on the values stored, over conditions on the members before, between and behind the names.
TEST_F(SequentialQueryTest, RecordsOfEverySizeAndPlaceAnswerAsTheValuesStored) {
    auto text = [](int i) { return std::string(static_cast<size_t>(i * 37 % 260), 'a' + i % 26); };
    for (int i = 50; i < 330; ++i) {
        Store(i % 25, text(i), i, i % 13 == 0);
        if (i % 17 == 0) StoreStray(i);
    }
    for (size_t k = 60; k < stored.size(); k += 11) {
        OdObject* object = nullptr;
        OdRef ref = stored[k].ref;
        ASSERT_EQ(base.GetMgr()->Get(object, ref, &base, nullptr, nullptr), 0);
        stored[k].name = std::string(200 + k % 50, 'z') + std::to_string(k);
        auto* grown = static_cast<Sample*>(object);
        grown->name = grown->nameCopy = OdString(stored[k].name.c_str());
        ASSERT_EQ(object->Store(), 0);
        object->Forget();
    }
    for (size_t k = stored.size() - 40; k > 55; k -= 29) {
        OdRef gone = stored[k].ref;
        ASSERT_EQ(base.GetMgr()->Delete(gone, OdFLAT, &base), 0);
        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(k));
    }
    std::string grownName, longName;
    for (size_t k = 100; k < stored.size(); ++k) {
        const std::string& name = stored[k].name;
        if (name[0] == 'z' && grownName.empty()) grownName = name;
        if (name[0] != 'z' && name.size() > 150 && longName.empty()) longName = name;
    }
    ASSERT_FALSE(grownName.empty() || longName.empty());
    OdObject* held = nullptr;
    OdRef heldRef = stored[100].ref;
    ASSERT_EQ(base.GetMgr()->Get(held, heldRef, &base, nullptr, nullptr), 0);
    const QueryCase cases[] = {
        {"before the names", [](OdQuery& q) { Long(q, kNumberCopy, 7, OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.number == 7; }},
        {"behind the names", [](OdQuery& q) { Long(q, kFree, 200, OdCMPOP_LESS); },
         [](const Stored& s) { return s.free < 200; }},
        {"a long name", [&](OdQuery& q) { Text(q, kNameCopy, longName.c_str(), OdCMPOP_EQUAL); },
         [&](const Stored& s) { return s.name == longName; }},
        {"a grown name",
         [&](OdQuery& q) { Text(q, kNameCopy, grownName.c_str(), OdCMPOP_EQUAL); },
         [&](const Stored& s) { return s.name == grownName; }},
        {"or",
         [&](OdQuery& q) {
             q.SetBoolOp(OdBOOL_OR);
             Long(q, kFree, 300, OdCMPOP_GREATER);
             Text(q, kNameCopy, grownName.c_str(), OdCMPOP_EQUAL);
         },
         [&](const Stored& s) { return s.free > 300 || s.name == grownName; }},
    };
    for (const QueryCase& c : cases) EXPECT_FALSE(Expected(c.accept).empty()) << c.name;
    ExpectBruteForceMatches(cases, Order::Stored);
    held->Forget();
}

class Stopper : public OdActionCallback {
public:
    int ActionStarting() override { return 0; }
    int ActionPending(int value) override {
        seen.push_back(value);
        return seen.size() > static_cast<size_t>(allowed) ? 1 : 0;
    }
    int ActionTerminated() override { return 0; }
    int allowed = 0;
    std::vector<int> seen;
};

TEST_F(SequentialQueryTest, ProgressRunsToHalfAndABreakAtTheFirstReportEndsTheQuery) {
    Stopper progress;
    base.GetExcMgr()->SetActionCallback(&progress);
    base.GetExcMgr()->SetPendingRate(1);
    OdQuery q = NewQuery();
    Long(q, kFree, 1000, OdCMPOP_LESS);
    std::vector<OdRef> found;
    progress.allowed = 1000;
    ASSERT_EQ(Run(q, found), 0);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.front(), 0);
    EXPECT_EQ(progress.seen.back(), 49) << "the bucket query reports the first half";
    EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
    // Each step of the half once: the extent holds more objects than there are steps.
    std::vector<int> steps(50);
    std::iota(steps.begin(), steps.end(), 0);
    EXPECT_EQ(progress.seen, steps);

    progress.seen.clear();
    progress.allowed = 0;
    EXPECT_EQ(Run(q, found), -2000);
    EXPECT_TRUE(found.empty()) << "nothing was compared";
    EXPECT_EQ(progress.seen, std::vector<int>{0});
    base.GetExcMgr()->SetActionCallback(nullptr);
}

// Records are read under the database's reader section, taken for a batch of records at a
// time; however the query ends (at the end of the extent or broken off by the progress), the
// thread holds no reader section afterwards, so a writer can come in.
class ReaderWatch : public OdActionCallback {
public:
    explicit ReaderWatch(OdRW_Mutex* mutex) : mutex(mutex) {}
    int ActionStarting() override { return 0; }
    int ActionPending(int) override {
        const uint32_t* hold = OdTLSReaderWriterRecord(mutex);
        reading.push_back(hold && *hold != 0);
        return stopAt > 0 && reading.size() >= static_cast<size_t>(stopAt) ? 1 : 0;
    }
    int ActionTerminated() override { return 0; }
    OdRW_Mutex* mutex;
    int stopAt = 0;
    std::vector<bool> reading;
};

TEST_F(SequentialQueryTest, RecordsAreReadUnderTheReaderSectionAndNoneIsLeftHeld) {
    OdThreadMgr* threads = base.GetThreadMgr();
    ASSERT_NE(threads, nullptr);
    ASSERT_NE(threads->GetMutex(), nullptr);
    // More records than one section covers.
    for (int i = 50; i < 200; ++i) Store(i % 25, "n" + std::to_string(i % 7), i, false);
    ReaderWatch watch(threads->GetMutex());
    base.GetExcMgr()->SetActionCallback(&watch);
    base.GetExcMgr()->SetPendingRate(1);
    const int stops[] = {0, 1, 17, 40};  // reports come every few records
    for (int stopAt : stops) {
        SCOPED_TRACE(stopAt);
        watch.stopAt = stopAt;
        watch.reading.clear();
        OdQuery q = NewQuery();
        Long(q, kFree, 1000, OdCMPOP_LESS);
        std::vector<OdRef> found;
        const int r = Run(q, found);
        if (stopAt == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(found.size(), 200u);
        } else {
            EXPECT_EQ(r, -2000);
        }
        ASSERT_FALSE(watch.reading.empty());
        EXPECT_EQ(std::count(watch.reading.begin(), watch.reading.end(), false), 0)
            << "a record was read outside the reader section";
        const uint32_t* hold = OdTLSReaderWriterRecord(threads->GetMutex());
        EXPECT_TRUE(!hold || *hold == 0) << "the query left a reader section held";
    }
    base.GetExcMgr()->SetActionCallback(nullptr);
}

// The scan keeps the comparison's section entered from one candidate to the next, but never
// while the progress is reported: a callback that waits for another thread which needs the
// section (a worker loading an object, say) would wait for ever. Here the callback has another
// thread enter and leave the comparison's sections (11 of an in-process database, 18 of the
// others) and waits until it has.
class SectionProbe : public OdActionCallback {
public:
    explicit SectionProbe(OdThreadMgr* threads) : threads(threads) {}
    int ActionStarting() override { return 0; }
    int ActionPending(int) override {
        std::thread other([this] {
            constexpr uint32_t kCompareSection = 18;  // the comparison's own section
            for (uint32_t section : {OdCSOdMgr, kCompareSection}) {
                threads->BeginCriticalSection(section, "SectionProbe");
                threads->EndCriticalSection(section, "SectionProbe");
            }
        });
        other.join();
        ++reports;
        return 0;
    }
    int ActionTerminated() override { return 0; }
    OdThreadMgr* threads;
    int reports = 0;
};

TEST_F(SequentialQueryTest, TheProgressIsReportedWithTheComparisonSectionFree) {
    OdThreadMgr* threads = base.GetThreadMgr();
    ASSERT_NE(threads, nullptr);
    // Reports come every few records, after candidates judged through the scan's own image; the
    // probe held by the cache is read the ordinary way among them.
    for (int i = 50; i < 200; ++i) Store(i % 25, "n" + std::to_string(i % 7), i, false);
    OdObject* held = nullptr;
    OdRef heldRef = stored[60].ref;
    ASSERT_EQ(base.GetMgr()->Get(held, heldRef, &base, nullptr, nullptr), 0);
    SectionProbe probe(threads);
    base.GetExcMgr()->SetActionCallback(&probe);
    base.GetExcMgr()->SetPendingRate(1);
    const QueryCase cases[] = {
        {"long <", [](OdQuery& q) { Long(q, kFree, 120, OdCMPOP_LESS); },
         [](const Stored& s) { return s.free < 120; }},
        {"string", [](OdQuery& q) { Text(q, kNameCopy, "n3", OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.name == "n3"; }},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        probe.reports = 0;
        OdQuery q = NewQuery();
        c.write(q);
        std::vector<OdRef> found;
        ASSERT_EQ(Run(q, found), 0);
        EXPECT_EQ(probe.reports, 50);
        EXPECT_EQ(Ids(found), Ids(Expected(c.accept)));
    }
    base.GetExcMgr()->SetActionCallback(nullptr);
    held->Forget();
}

TEST_F(SequentialQueryTest, TheDebugLevelChoosesTheTraceLines) {
    Capture();
    OdQuery q = NewQuery();
    Long(q, kFree, 3, OdCMPOP_LESS);
    std::vector<OdRef> found;
    struct Case {
        const char* level;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"0", {}, {"Query found", "optimized Tree", "QueryTree"}},
        {"1", {"Query found 3 results\n", "optimized Tree :\n"}, {"QueryTree :\n"}},
        {"5", {"Query found 3 results\n", "optimized Tree :\n", "QueryTree :\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetDebugLevel(c.level);
        sink.out.clear();
        ASSERT_EQ(Run(q, found), 0);
        for (const char* text : c.present) EXPECT_NE(sink.out.find(text), std::string::npos) << text;
        for (const char* text : c.absent) EXPECT_EQ(sink.out.find(text), std::string::npos) << text;
    }
    // A negative level is read again at every query.
    SetDebugLevel("-1");
    ASSERT_EQ(Run(q, found), 0);
    Set("query", "1", {"debug"});
    sink.out.clear();
    ASSERT_EQ(Run(q, found), 0);
    EXPECT_NE(sink.out.find("Query found 3 results"), std::string::npos);
}

TEST_F(SequentialQueryTest, BadArgumentsAreRefusedAndTheResultListStaysAsItWas) {
    OdLocalBucket* bucket = BucketOf(200);
    ASSERT_NE(bucket, nullptr);
    OdClassId cls(200, 1), queried(200, 1);
    int error = 0;
    OdLList shortSlots(2, 4, &error);
    OdQuery q = NewQuery();
    Long(q, kFree, 3, OdCMPOP_LESS);
    EXPECT_EQ(bucket->Query(nullptr, cls, &q, queried, nullptr, nullptr, shortSlots), -2002)
        << "references do not fit the list's slots";
    EXPECT_EQ(shortSlots.GetCount(), 0u);
    OdLList list(sizeof(OdRef), 4, &error);
    const OdRef kept = stored[0].ref;
    ASSERT_EQ(list.Insert(0, &kept), 0);
    EXPECT_EQ(bucket->Query(nullptr, cls, nullptr, queried, nullptr, nullptr, list), -2002);
    OdClassId unknown(999, 1);
    EXPECT_LT(bucket->Query(nullptr, unknown, &q, queried, nullptr, nullptr, list), 0);
    EXPECT_EQ(list.GetCount(), 1u);
    // A list that holds references keeps them and gets the results appended.
    EXPECT_EQ(bucket->Query(nullptr, cls, &q, queried, nullptr, nullptr, list), 0);
    ASSERT_EQ(list.GetCount(), 4u);
    OdRef first;
    list.Get(0, &first);
    EXPECT_TRUE(first.GetObjId() == kept.GetObjId());
}

TEST_F(BucketQueryTest, AnEmptyExtentGivesNothing) {
    Open();
    OdQuery q = NewQuery();
    Long(q, kFree, 3, OdCMPOP_LESS);
    std::vector<OdRef> found;
    EXPECT_EQ(Run(q, found), 0);
    EXPECT_TRUE(found.empty());
}

}  // namespace
