// Sorted lists of the transaction layer: identity orders, the queues of objects and references,
// the object-id list of one pass, the address and buffer-cache orders, the resource list.
#include <odcore/odcache.h>
#include <odcore/odsortedlist.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "objecttest.h"

namespace {

OdRef Ref(uint16_t high, uint32_t low, uint16_t classNumber, uint16_t database = 0) {
    return OdRef(OdObjId(high, low), database, OdClassId(classNumber, 1));
}

TEST(IdentityOrder, HighPartDecidesFirstAndTheSurrogateListTheLowPart) {
    // (second word 1, third word 2) and (second word 2, third word 1).
    const OdObjId a(2, 1);
    const OdObjId b(1, 2);
    EXPECT_EQ(OdIdentityOrder(b, a), -1);  // identity order: b first
    EXPECT_EQ(OdIdentityOrder(a, b), 1);
    SurrogateList seen;
    ASSERT_EQ(seen.Add(b), 0);
    ASSERT_EQ(seen.Add(a), 0);
    OdObjId first;
    ASSERT_EQ(seen.Get(0, &first), 0);
    EXPECT_TRUE(first == a);  // the surrogate list: a first
    EXPECT_LT(OdCompareSurrogates(nullptr, &a, &b), 0);
}

TEST(IdentityOrder, BlockWordTakesNoPart) {
    struct Case {
        OdObjId key, element;
        int identity;
    } cases[] = {
        {OdObjId(1, 5, 7), OdObjId(1, 5, 9), 0},
        {OdObjId(1, 4), OdObjId(1, 5), -1},
        {OdObjId(2, 0), OdObjId(1, 0xFFFFFFFFu), 1},
        {OdObjId(0xFFFF, 1), OdObjId(1, 1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key.GetHigh() << ":" << c.key.GetLow());
        EXPECT_EQ(OdIdentityOrder(c.key, c.element), c.identity);
        EXPECT_EQ(OdIdentityOrder(c.element, c.key), -c.identity);
    }
    SurrogateList seen;
    EXPECT_EQ(seen.Add(OdObjId(3, 9, 1)), 0);
    EXPECT_EQ(seen.Add(OdObjId(3, 9, 2)), 1);  // the same identity
    EXPECT_EQ(seen.GetCount(), 1u);
}

TEST(RefSortList, OneReferencePerIdentityWhateverItsClass) {
    OdRefSortList refs;
    ASSERT_EQ(refs.AddUnique(Ref(1, 7, 150)), 0);
    ASSERT_EQ(refs.AddUnique(Ref(1, 7, 151, 3)), 0);
    ASSERT_EQ(refs.AddUnique(Ref(1, 3, 150)), 0);
    EXPECT_EQ(refs.GetCount(), 2u);
    uint32_t position = 9;
    EXPECT_EQ(refs.Find(Ref(1, 7, 999), position), 0);
    EXPECT_EQ(position, 1u);
    OdRef kept;
    ASSERT_EQ(refs.At(1, kept), 0);
    EXPECT_EQ(kept.GetClassId().GetClass(), 150);  // the first one stays
    EXPECT_EQ(refs.RemoveRef(Ref(1, 7, 0)), 0);
    EXPECT_EQ(refs.RemoveRef(Ref(1, 7, 0)), -502);

    OdRefSortList other;
    other.AddUnique(Ref(1, 3, 150));
    other.AddUnique(Ref(4, 1, 150));
    EXPECT_EQ(refs.Merge(other), 0);
    EXPECT_EQ(refs.GetCount(), 2u);
}

class ObjectSortListTest : public ::testing::Test {
protected:
    CountedObject* Make(uint16_t high, uint32_t low) {
        return new CountedObject(&destroyed, high, low);
    }
    int destroyed = 0;
};

TEST_F(ObjectSortListTest, MergeKeepsOneElementAndOneCountPerObject) {
    CountedObject* a = Make(1, 1);
    CountedObject* b = Make(1, 2);
    {
        OdObjectSortList parent;
        OdObjectSortList child;
        ASSERT_EQ(parent.InsertObject(a), 0);
        ASSERT_EQ(child.InsertObject(a), 0);
        ASSERT_EQ(child.InsertObject(b), 0);
        EXPECT_EQ(a->GetLinkCount(), 3);
        ASSERT_EQ(parent.Merge(child), 0);
        ASSERT_EQ(parent.Merge(child), 0);
        EXPECT_EQ(parent.GetCount(), 2u);
        EXPECT_EQ(a->GetLinkCount(), 3);  // one count per list
        EXPECT_EQ(b->GetLinkCount(), 3);
        EXPECT_EQ(parent.At(0), a);
        EXPECT_EQ(parent.At(1), b);
        // Destroying non-empty lists releases every element once.
    }
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(b->GetLinkCount(), 1);
    EXPECT_EQ(a->Forget(), 0);
    EXPECT_EQ(b->Forget(), 0);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ObjectSortListTest, ClearReleasesEveryObjectOnceAndTheLastCountDestroys) {
    OdObjectSortList list;
    CountedObject* kept = Make(1, 5);
    ASSERT_EQ(list.InsertObject(kept), 0);
    ASSERT_EQ(list.InsertObject(Make(1, 6)), 0);
    list.At(1)->Forget();  // the list holds the only count of this one
    EXPECT_EQ(list.ClearObjects(), 0);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->GetLinkCount(), 1);
    kept->Forget();
}

// An object that notes, when it is destroyed, its low id and how many elements the list still
// holds: a destructor looks for the object in its resource's queues, so a list that still held
// the other objects made emptying it quadratic.
class WatchingObject : public CountedObject {
public:
    WatchingObject(const OdObjectSortList* list, std::vector<std::pair<uint32_t, uint32_t>>* seen,
                   uint32_t low)
        : CountedObject(nullptr, 1, low), list(list), seen(seen) {}
    ~WatchingObject() override { seen->emplace_back(GetObjId().GetLow(), list->GetCount()); }

private:
    const OdObjectSortList* list;
    std::vector<std::pair<uint32_t, uint32_t>>* seen;
};

TEST_F(ObjectSortListTest, ClearEmptiesTheListBeforeTheLastCountsDestroyFromTheBack) {
    OdObjectSortList list;
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t low : {3u, 1u, 2u}) {
        auto* object = new WatchingObject(&list, &seen, low);
        ASSERT_EQ(list.InsertObject(object), 0);
        object->Forget();  // the list holds the only count
    }
    EXPECT_EQ(list.ClearObjects(), 0);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{3, 0}, {2, 0}, {1, 0}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ObjectSortListTest, FetchCountsAndRemoveReleases) {
    OdObjectSortList list;
    CountedObject* a = Make(2, 1);
    list.InsertObject(a);
    OdObject* fetched = list.Fetch(0);
    EXPECT_EQ(fetched, a);
    EXPECT_EQ(a->GetLinkCount(), 3);
    fetched->Forget();
    EXPECT_EQ(list.Fetch(1), nullptr);
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(list.RemoveAt(0), -502);
    EXPECT_EQ(a->GetLinkCount(), 1);
    a->Forget();
}

TEST_F(ObjectSortListTest, DescendingOrderReversesTheQueue) {
    OdObjectSortList list;
    list.SetDescending(true);
    EXPECT_TRUE(list.IsDescending());
    CountedObject* objects[] = {Make(1, 2), Make(1, 9), Make(1, 4)};
    for (CountedObject* object : objects) list.InsertObject(object);
    EXPECT_EQ(list.At(0), objects[1]);
    EXPECT_EQ(list.At(1), objects[2]);
    EXPECT_EQ(list.At(2), objects[0]);
    list.SetDescending(false);  // not on a filled list
    EXPECT_TRUE(list.IsDescending());
    list.ClearObjects();
    for (CountedObject* object : objects) object->Forget();
}

TEST(AddressOrder, ComparesWholeAddresses) {
    // Addresses 4 GiB apart: a 32-bit difference would call them equal or reverse them.
    void* low = reinterpret_cast<void*>(uintptr_t{0x1000});
    void* high = reinterpret_cast<void*>(uintptr_t{0x1000} + (uintptr_t{1} << 32));
    void* higher = reinterpret_cast<void*>(uintptr_t{0x2000} + (uintptr_t{1} << 32));
    EXPECT_EQ(OdCompareAddresses(nullptr, &low, &high), -1);
    EXPECT_EQ(OdCompareAddresses(nullptr, &high, &low), 1);
    EXPECT_EQ(OdCompareAddresses(nullptr, &higher, &low), 1);
    EXPECT_EQ(OdCompareAddresses(nullptr, &high, &high), 0);
}

TEST(BufInfoOrder, TransactionsCountOnlyAboveLevelZero) {
    OdBufInfo a(64, 0, 16), b(64, 0, 16);
    a.objectId = b.objectId = OdObjId(1, 42);
    a.owner = 7;
    b.owner = 9;
    const OdBufInfo* key = &a;
    const OdBufInfo* element = &b;
    EXPECT_EQ(OdCompareBufInfos(nullptr, &key, &element), 0);  // both level 0
    a.level = 1;
    b.level = 3;
    EXPECT_EQ(OdCompareBufInfos(nullptr, &key, &element), -1);  // owners decide, not levels
    b.owner = 7;
    EXPECT_EQ(OdCompareBufInfos(nullptr, &key, &element), -2);  // then the levels
    b.objectId = OdObjId(0, 43);
    EXPECT_EQ(OdCompareBufInfos(nullptr, &key, &element), 1);  // the identity first
}

TEST(ResourceList, FindsByDatabaseContainsAndRemoves) {
    OdTransactionResourceList list;
    OdBase unopened;
    EXPECT_EQ(list.FindByBase(&unopened), nullptr);
    EXPECT_EQ(list.FindByBase(nullptr), nullptr);
    StandInTransaction a;
    OdTransactionResource* resource = &a;
    EXPECT_FALSE(list.Contains(resource));
    ASSERT_EQ(list.Append(resource), 0);
    EXPECT_TRUE(list.Contains(resource));
    // Its database was never opened: no database finds it.
    EXPECT_EQ(list.FindByBase(&unopened), nullptr);
    OdTransactionResource* got = nullptr;
    EXPECT_EQ(list.GetAt(0, got), 0);
    EXPECT_EQ(got, resource);
    EXPECT_EQ(list.GetAt(1, got), -502);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(list.Remove(resource), 0);
    EXPECT_EQ(list.Remove(resource), 0);
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
