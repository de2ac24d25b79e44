// The object/object-id map and the shared object space.
#include <odcore/odptr2surr.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

OdObject* Fake(uintptr_t n) { return reinterpret_cast<OdObject*>(n * 16); }

// The order of the reference list: the tuples' ids, high word first.
int OrderOfTuples(const OdVArray*, const void* key, const void* element) {
    const OdObjId& a = (*static_cast<OdPtr2SurrTuple* const*>(key))->id;
    const OdObjId& b = (*static_cast<OdPtr2SurrTuple* const*>(element))->id;
    if (a.GetHigh() != b.GetHigh()) return a.GetHigh() > b.GetHigh() ? 1 : -1;
    if (a.GetLow() != b.GetLow()) return a.GetLow() > b.GetLow() ? 1 : -1;
    return 0;
}

// Takes the tuple of object out of the reference list.
void RemoveFromReference(SortList& reference, OdObject* object) {
    for (uint32_t i = 0; i < reference.GetCount(); ++i) {
        OdPtr2SurrTuple* tuple = nullptr;
        reference.Get(i, &tuple);
        if (tuple->object == object) {
            ASSERT_EQ(reference.Delete(i, 0), 0);
            return;
        }
    }
}

// The map holds the reference list's objects in its order.
void ExpectSameOrder(OdPtr2Surr& map, SortList& reference) {
    ASSERT_EQ(map.GetCount(), reference.GetCount());
    for (uint32_t i = 0; i < reference.GetCount(); ++i) {
        OdPtr2SurrTuple* expected = nullptr;
        reference.Get(i, &expected);
        ASSERT_EQ(map.At(i)->object, expected->object) << "at " << i;
    }
}

// The map's IsInList answers for id what the reference list's search answers.
void ExpectSameAnswer(OdPtr2Surr& map, SortList& reference, const OdObjId& id) {
    OdPtr2SurrTuple probe(id, nullptr);
    OdPtr2SurrTuple* key = &probe;
    OdPtr2SurrTuple* expected = nullptr;
    uint32_t position = 0;
    const int r = reference.Search(&key, &position, &expected);
    OdPtr2SurrTuple* found = nullptr;
    int status = 5;
    EXPECT_EQ(map.IsInList(id, found, status), static_cast<int>(position))
        << id.GetHigh() << "/" << id.GetLow();
    EXPECT_EQ(status, r == 0 ? 0 : -1);
    EXPECT_EQ(found ? found->object : nullptr, r == 0 ? expected->object : nullptr);
}

TEST(Ptr2Surr, SearchOnAnEmptyMap) {
    OdPtr2Surr map;
    OdPtr2SurrTuple sentinel(OdObjId(), nullptr);
    OdPtr2SurrTuple* tuple = &sentinel;
    int status = 0;
    EXPECT_EQ(map.Search(OdObjId(0, 7), tuple, status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(tuple, nullptr);
}

TEST(Ptr2Surr, InsertKeepsIdOrderAndFreshTuples) {
    OdPtr2Surr map;
    OdPtr2SurrTuple* tuple = nullptr;
    for (uint32_t id : {5u, 3u, 9u}) ASSERT_EQ(map.Insert(OdObjId(0, id), Fake(id), tuple), 0);
    ASSERT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map.At(0)->id.GetLow(), 3u);
    EXPECT_EQ(map.At(1)->id.GetLow(), 5u);
    EXPECT_EQ(map.At(2)->id.GetLow(), 9u);
    int status = -5;
    EXPECT_EQ(map.Search(OdObjId(0, 9), tuple, status), 2);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tuple->object, Fake(9));
    EXPECT_EQ(tuple->classHandle, nullptr);
    EXPECT_EQ(tuple->inWork, 0);
    EXPECT_EQ(tuple->storedVersion, OdNOT_STORED_VERSION);
    EXPECT_EQ(tuple->properties, 0);
    EXPECT_EQ(map.Search(OdObjId(0, 4), tuple, status), 1);  // insertion position
    EXPECT_EQ(status, -1);
    // IsInList leaves the last position alone.
    EXPECT_EQ(map.IsInList(OdObjId(0, 9), tuple, status), 2);
    EXPECT_EQ(map.GetLastPosition(), 1);
    // The high part orders before the low part.
    ASSERT_EQ(map.Insert(OdObjId(1, 0), Fake(100), tuple), 0);
    EXPECT_EQ(map.At(3)->object, Fake(100));
}

TEST(Ptr2Surr, EqualIdsWithDifferentObjects) {
    OdPtr2Surr map;
    OdPtr2SurrTuple* tuple = nullptr;
    ASSERT_EQ(map.Insert(OdObjId(0, 4), Fake(1), tuple), 0);
    ASSERT_EQ(map.Insert(OdObjId(0, 8), Fake(2), tuple), 0);
    ASSERT_EQ(map.Insert(OdObjId(0, 4), Fake(3), tuple), 0);
    EXPECT_EQ(map.GetLastPosition(), 1);  // right after the equal id
    EXPECT_EQ(map.Remove(OdObjId(0, 4), Fake(9)), OdERR_OBJECT_NOT_ASSIGNED);
    EXPECT_EQ(map.Remove(OdObjId(0, 4), Fake(3)), 0);
    EXPECT_EQ(map.GetCount(), 2u);
    // Found by the search this time, not the last position; either of the equal run.
    ASSERT_EQ(map.Insert(OdObjId(0, 4), Fake(3), tuple), 0);
    int status = 0;
    map.Search(OdObjId(0, 8), tuple, status);
    EXPECT_EQ(map.Remove(OdObjId(0, 4), Fake(1)), 0);
    EXPECT_EQ(map.Remove(OdObjId(0, 4), Fake(3)), 0);
    EXPECT_EQ(map.Remove(OdObjId(0, 4), Fake(3)), OdERR_OBJECT_NOT_ASSIGNED);
    EXPECT_EQ(map.GetCount(), 1u);
}

// A tuple given up by Remove is made over by a later Insert: what the manager noted on it for
// the object before (class handle, work mark, stored version, properties) must not reach the
// next object, and a tuple still in the map must not be handed out again.
TEST(Ptr2Surr, ATupleRemovedAndInsertedAgainStartsFresh) {
    OdPtr2Surr map;
    OdPtr2SurrTuple* first = nullptr;
    ASSERT_EQ(map.Insert(OdObjId(0, 6), Fake(6), first), 0);
    OdPtr2SurrTuple* kept = nullptr;
    ASSERT_EQ(map.Insert(OdObjId(0, 2), Fake(2), kept), 0);
    kept->properties = 0x10;
    first->classHandle = reinterpret_cast<OdMetaTypeHandle*>(Fake(7));
    first->inWork = 1;
    first->storedVersion = 3;
    first->properties = 0x40;
    ASSERT_EQ(map.Remove(OdObjId(0, 6), Fake(6)), 0);
    struct Case {
        uint32_t id;
        uintptr_t object;
    };
    // The second insert finds no tuple to make over (the first took it) and the third takes
    // the one the second's removal gave up.
    const Case cases[] = {{4, 4}, {9, 9}, {1, 1}};
    OdPtr2SurrTuple* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        OdPtr2SurrTuple* tuple = nullptr;
        ASSERT_EQ(map.Insert(OdObjId(0, c.id), Fake(c.object), tuple), 0);
        ASSERT_NE(tuple, nullptr);
        EXPECT_NE(tuple, kept);
        EXPECT_NE(tuple, previous);
        EXPECT_EQ(tuple->id.GetLow(), c.id);
        EXPECT_EQ(tuple->object, Fake(c.object));
        EXPECT_EQ(tuple->classHandle, nullptr);
        EXPECT_EQ(tuple->inWork, 0);
        EXPECT_EQ(tuple->storedVersion, OdNOT_STORED_VERSION);
        EXPECT_EQ(tuple->properties, 0);
        tuple->properties = 0x40;
        int status = -1;
        OdPtr2SurrTuple* found = nullptr;
        map.IsInList(OdObjId(0, c.id), found, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(found, tuple);
        if (previous) {
            // The object inserted before leaves again, its tuple for the next insert.
            const OdObjId id = previous->id;
            ASSERT_EQ(map.Remove(id, previous->object), 0);
        }
        previous = tuple;
    }
    EXPECT_EQ(kept->properties, 0x10);
    ASSERT_EQ(map.GetCount(), 2u);  // the one kept and the last inserted
    EXPECT_EQ(map.At(0)->id.GetLow(), 1u);
    EXPECT_EQ(map.At(1)->id.GetLow(), 2u);
}

// The map's search and sorted insertion must give what the sorted list gives with the same
// order of ids: the same position for an id it holds several times (which of the equal run a
// search lands on decides which tuple a lookup answers with), the same insertion place, the
// same order after inserts and removals. Ids from a small range make long equal runs.
TEST(Ptr2Surr, PlacesIdsAsTheSortedListDoes) {
    OdPtr2Surr map;
    SortList reference(sizeof(OdPtr2SurrTuple*), OrderOfTuples, 8);
    std::vector<OdPtr2SurrTuple> copies;  // the reference list's tuples, one per object number
    copies.reserve(400);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (uintptr_t step = 1; step <= 400; ++step) {
        SCOPED_TRACE(step);
        if (step % 5 == 0 && map.GetCount() > 0) {
            // Remove the pair at a position somewhere in the map from both.
            const uint32_t at = next(map.GetCount());
            OdPtr2SurrTuple* gone = map.At(at);
            const OdObjId id = gone->id;
            OdObject* object = gone->object;
            ASSERT_EQ(map.Remove(id, object), 0);
            ASSERT_NO_FATAL_FAILURE(RemoveFromReference(reference, object));
        } else {
            const OdObjId id(static_cast<uint16_t>(next(3)), next(25), 1);
            OdPtr2SurrTuple* tuple = nullptr;
            ASSERT_EQ(map.Insert(id, Fake(step), tuple), 0);
            copies.emplace_back(id, Fake(step));
            OdPtr2SurrTuple* copy = &copies.back();
            uint32_t position = 0;
            ASSERT_EQ(reference.SortedInsert(&copy, &position, 1, 1), 0);
            EXPECT_EQ(map.GetLastPosition(), static_cast<int>(position));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSameOrder(map, reference));
        for (uint16_t high = 0; high < 3; ++high)
            for (uint32_t low = 0; low < 26; ++low)
                ExpectSameAnswer(map, reference, OdObjId(high, low));
    }
}

// Objects loaded one after another are asked for (IsInList) and then entered (Insert) near the
// place entered last, which the map tries before its search. Each sequence is asked and entered
// id by id, and every answer and the order afterwards must be the sorted list's: rising ids in
// front of later ones already there (objects made in memory), falling runs (a description's
// members stored in reverse), an id equal to the one entered last, gaps of one, and removals
// that leave the last position behind the end or on another tuple.
TEST(Ptr2Surr, IdsEnteredInLoadOrderArePlacedAsTheSortedListPlacesThem) {
    constexpr uint32_t kRemove = 0x80000000u;  // removes the tuple of id & ~kRemove entered first
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
    };
    // Runs longer than the map's first sizes and its room in front: falling (a description's
    // members), rising behind them, tuples removed from the front and the middle, falling again.
    std::vector<uint32_t> longRuns;
    for (uint32_t id = 300; id > 200; --id) longRuns.push_back(id);
    for (uint32_t id = 400; id < 470; ++id) longRuns.push_back(id);
    for (uint32_t id = 201; id < 240; id += 2) longRuns.push_back(kRemove | id);
    for (uint32_t id = 199; id > 120; --id) longRuns.push_back(id);
    const Case cases[] = {
        {"long runs", longRuns},
        {"rising in front of later ids", {900, 901, 10, 11, 12, 14, 13, 20, 30, 31}},
        {"falling runs after each head", {10, 17, 15, 14, 18, 25, 23, 22, 26, 16, 24}},
        {"an id again right after it", {5, 6, 6, 7, 6, 8, 8}},
        {"falling, an id again in front of the last", {30, 20, 19, 19, 18, 20, 17, 18, 16, 31}},
        {"gaps of one", {2, 4, 6, 3, 5, 7, 1, 8}},
        {"below the first and past the last", {50, 60, 40, 70, 30, 80}},
        {"the last place removed", {10, 20, 30, kRemove | 30, 25, kRemove | 25, kRemove | 20, 15,
                                    35, kRemove | 10, 5, 12}},
        {"high words", {0x10005, 0x10006, 0x20001, 0x10007, 0x00009, 0x1000a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdPtr2Surr map;
        SortList reference(sizeof(OdPtr2SurrTuple*), OrderOfTuples, 8);
        std::vector<OdPtr2SurrTuple> copies;
        copies.reserve(c.ids.size());
        uintptr_t object = 0;
        for (uint32_t entry : c.ids) {
            const bool remove = (entry & kRemove) != 0;
            const OdObjId id(static_cast<uint16_t>((entry & ~kRemove) >> 16), entry & 0xFFFFu, 1);
            SCOPED_TRACE(entry & ~kRemove);
            if (remove) {
                OdPtr2SurrTuple* tuple = nullptr;
                int status = 0;
                map.IsInList(id, tuple, status);
                ASSERT_EQ(status, 0);
                OdObject* gone = tuple->object;
                ASSERT_EQ(map.Remove(id, gone), 0);
                ASSERT_NO_FATAL_FAILURE(RemoveFromReference(reference, gone));
            } else {
                ExpectSameAnswer(map, reference, id);
                OdPtr2SurrTuple* tuple = nullptr;
                ASSERT_EQ(map.Insert(id, Fake(++object), tuple), 0);
                copies.emplace_back(id, Fake(object));
                OdPtr2SurrTuple* copy = &copies.back();
                uint32_t position = 0;
                ASSERT_EQ(reference.SortedInsert(&copy, &position, 1, 1), 0);
                EXPECT_EQ(map.GetLastPosition(), static_cast<int>(position));
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameOrder(map, reference));
        }
    }
}

// A removal deletes (or keeps for the next insert) the tuple of exactly its pair, whether the
// last position found it or a search through a run of equal ids did: the tuples left are those
// of the other pairs, each still in the map, and the next insert never reuses one of them.
TEST(Ptr2Surr, ARemovalGivesUpThePairsOwnTupleHoweverItWasFound) {
    struct Pair {
        uint32_t id;
        uintptr_t object;
    };
    struct Case {
        const char* what;
        std::vector<Pair> inserted;
        std::vector<Pair> removed;  // in this order, each checked after it
    };
    const std::vector<Case> cases = {
        {"the last inserted, found by its position", {{3, 1}, {5, 2}, {7, 3}}, {{7, 3}}},
        {"the run's last of three equal ids", {{4, 1}, {4, 2}, {4, 3}, {9, 4}}, {{4, 3}}},
        {"the run's first, then its middle", {{4, 1}, {4, 2}, {4, 3}, {9, 4}}, {{4, 1}, {4, 2}}},
        {"behind the last position", {{2, 1}, {6, 2}, {6, 3}, {8, 4}}, {{2, 1}, {6, 3}, {8, 4}}},
        {"all in turn from the front", {{1, 1}, {1, 2}, {2, 3}}, {{1, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdPtr2Surr map;
        std::vector<std::pair<OdObject*, OdPtr2SurrTuple*>> held;
        for (const Pair& p : c.inserted) {
            OdPtr2SurrTuple* tuple = nullptr;
            ASSERT_EQ(map.Insert(OdObjId(0, p.id), Fake(p.object), tuple), 0);
            held.emplace_back(Fake(p.object), tuple);
        }
        for (const Pair& p : c.removed) {
            SCOPED_TRACE(p.object);
            ASSERT_EQ(map.Remove(OdObjId(0, p.id), Fake(p.object)), 0);
            std::erase_if(held, [&](const auto& h) { return h.first == Fake(p.object); });
            ASSERT_EQ(map.GetCount(), held.size());
            for (const auto& [object, tuple] : held) {
                bool found = false;
                for (uint32_t i = 0; i < map.GetCount(); ++i) found = found || map.At(i) == tuple;
                EXPECT_TRUE(found) << "the tuple of another pair went";
                EXPECT_EQ(tuple->object, object);
            }
        }
        OdPtr2SurrTuple* next = nullptr;
        ASSERT_EQ(map.Insert(OdObjId(0, 99), Fake(99), next), 0);
        for (const auto& h : held) EXPECT_NE(next, h.second) << "a tuple in the map made over";
    }
}

TEST(Ptr2Surr, ClearClassHandles) {
    OdPtr2Surr map;
    OdPtr2SurrTuple* tuple = nullptr;
    ASSERT_EQ(map.Insert(OdObjId(0, 1), Fake(1), tuple), 0);
    tuple->classHandle = reinterpret_cast<OdMetaTypeHandle*>(Fake(5));
    EXPECT_EQ(map.ClearClassHandles(), 0);
    EXPECT_EQ(tuple->classHandle, nullptr);
}

TEST(ObjectSpace, LastReleaseDeletesTheSpace) {
    auto* space = new OdObjectSpace;
    EXPECT_EQ(space->Release(), 0);  // not counted: nothing happens
    EXPECT_EQ(space->AddRef(), 1);
    EXPECT_EQ(space->AddRef(), 2);
    OdPtr2SurrTuple* tuple = nullptr;
    ASSERT_EQ(space->map.Insert(OdObjId(0, 1), Fake(1), tuple), 0);
    EXPECT_EQ(space->Release(), 1);
    EXPECT_EQ(space->Release(), 0);  // deleted with its map (the leak checker watches)
}

}  // namespace
