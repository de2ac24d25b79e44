// Sorting and delivery of query results: entry lists in the order of the sort members (ascending,
// descending, several members, strings by collation), ties in reference order, lists without sort
// members delivered as they stand, the traces of the query debug level, and refused result lists.

#include <odcore/odqlist.h>

#include <odbasics/odvarray.h>
#include <odsys/smp_io.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "../storage/objectstoretest.h"
#include "indextest.h"
#include "odbucketquery_p.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One sort member: its type, direction and collation.
struct Key {
    uint8_t typeId;
    uint32_t direction;  // 1 descending
    bool collate = false;
};

class QuerySortTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        OdBucket* found = nullptr;
        ASSERT_EQ(Mgr()->GetBucket(OdClassId(160, 1), found, 1), 0);
        bucket = dynamic_cast<OdLocalBucket*>(found);
        ASSERT_NE(bucket, nullptr);
        OdResetQueryDebugLevel();
    }
    void TearDown() override {
        OdResetQueryDebugLevel();
        ObjectStoreTest::TearDown();
    }
    void UseDebugLevel(const char* level) {
        Set("query", level, {"debug"});
        OdResetQueryDebugLevel();
    }

    // The descriptors of the keys, as sort elements fill them.
    void Describe(const std::vector<Key>& keys) {
        descs = std::make_unique<OdQSortValueDesc[]>(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            descs[i].compare = base.GetTypeMgr()->CmpFuncPtrGet(static_cast<char>(keys[i].typeId));
            descs[i].elementCount = 1;
            descs[i].typeId = keys[i].typeId;
            descs[i].direction = keys[i].direction;
            descs[i].flags = keys[i].collate ? OdQSortValueDesc::COLLATE : 0;
        }
        this->keys = keys;
    }
    // A list ordered as the sequential road orders it (by sort values) or by reference, as the
    // index road's lists may be.
    std::unique_ptr<OdQList> NewList(OdVArrayCompareFn order) {
        auto list = std::make_unique<OdQList>(base.GetTypeMgr(), 0);
        list->SetSortDescs(descs.get(), static_cast<uint16_t>(keys.size()));
        list->presentCount = static_cast<uint16_t>(keys.size());
        list->SetCompareFunction(order);
        return list;
    }
    // The stored form of one value in memory form, as a sort element captures it.
    void Capture(OdQSortValue& value, const Key& key, const void* memory) {
        OdTypeMgr* types = base.GetTypeMgr();
        const uint8_t mode = key.collate ? 0xC1 : 0x81;
        const int32_t n = types->DiskLenGet(static_cast<char>(key.typeId), memory, mode, 1, 8);
        ASSERT_GT(n, 0);
        std::vector<unsigned char> bytes(static_cast<size_t>(n), 0x60);
        types->Translate(static_cast<char>(key.typeId), bytes.data(), mode, n, memory, 8, 0, 1);
        value.Set(bytes.data(), static_cast<uint16_t>(n), OdQSortValue::COMPLETE);
    }
    // Adds the object with that identity and its values (ints, or strings for string keys).
    void AddInts(OdQList& list, uint32_t id, std::vector<int32_t> values) {
        OdQListEntry entry(Ref(id), OdQListEntry::DECIDED);
        entry.sortValues = new OdQSortValue[keys.size()];
        for (size_t i = 0; i < keys.size(); ++i) Capture(entry.sortValues[i], keys[i], &values[i]);
        ASSERT_EQ(list.Add(entry), 0);
    }
    void AddString(OdQList& list, uint32_t id, const char* text) {
        OdQListEntry entry(Ref(id), OdQListEntry::DECIDED);
        entry.sortValues = new OdQSortValue[1];
        OdString value(text);
        Capture(entry.sortValues[0], keys[0], &value);
        ASSERT_EQ(list.Add(entry), 0);
    }
    static OdRef Ref(uint32_t id) { return OdRef(OdObjId(0, id, id + 100), 0, OdClassId(160, 1)); }
    // The identities in the result list, in order.
    static std::vector<uint32_t> Ids(OdVArray& result) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < result.GetCount(); ++i) {
            OdRef ref;
            EXPECT_EQ(result.Get(i, &ref), 0);
            ids.push_back(ref.GetObjId().GetLow());
        }
        return ids;
    }

    OdLocalBucket* bucket = nullptr;
    std::unique_ptr<OdQSortValueDesc[]> descs;
    std::vector<Key> keys;
    OdLList result{static_cast<uint16_t>(sizeof(OdRef)), 0, nullptr};
};

TEST_F(QuerySortTest, EntriesComeInTheOrderOfTheSortMembersWithTiesInReferenceOrder) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::vector<std::vector<int32_t>> values;  // of the objects 1, 2, ... arriving from the last
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"ascending", {{OdT_LONG, 0}}, {{30}, {-5}, {12}, {7}}, {2, 4, 3, 1}},
        {"descending", {{OdT_LONG, 1}}, {{30}, {-5}, {12}, {7}}, {1, 3, 4, 2}},
        {"ascending ties", {{OdT_LONG, 0}}, {{4}, {2}, {4}, {2}, {4}}, {2, 4, 1, 3, 5}},
        {"descending ties", {{OdT_LONG, 1}}, {{4}, {2}, {4}, {2}, {4}}, {1, 3, 5, 2, 4}},
        {"first ascending, second descending",
         {{OdT_LONG, 0}, {OdT_LONG, 1}},
         {{2, 1}, {1, 5}, {2, 9}, {1, 5}, {2, 1}},
         {2, 4, 3, 1, 5}},
        {"first descending, second ascending",
         {{OdT_LONG, 1}, {OdT_LONG, 0}},
         {{2, 1}, {1, 5}, {2, 9}, {1, 3}},
         {1, 3, 4, 2}},
    };
    // The sequential road's list is sorted as it fills; the index road's list is ordered by
    // reference and sorted here (re-sort flag); a list whose comparator was dropped is in
    // arrival order and sorted here without the flag.
    struct Road {
        const char* name;
        OdVArrayCompareFn order;
        uint16_t resort;
    };
    const Road roads[] = {{"sorted list", &OdQList::CompareSortValues, 0},
                          {"list by reference", &OdQList::CompareRefs, 1},
                          {"arrival order", nullptr, 0}};
    for (const Case& c : cases) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(c.name) + ", " + road.name);
            Describe(c.keys);
            auto list = NewList(road.order);
            for (size_t i = c.values.size(); i-- > 0;)
                AddInts(*list, static_cast<uint32_t>(i + 1), c.values[i]);
            result.Clear();
            EXPECT_EQ(bucket->SortQueryResult(static_cast<uint16_t>(c.keys.size()), road.resort,
                                              OdClassId(160, 1), result, *list),
                      0);
            EXPECT_EQ(Ids(result), c.expected);
            EXPECT_EQ(list->GetCount(), 0u) << "the entry list is emptied";
        }
    }
}

TEST_F(QuerySortTest, StringsSortByTheirCollationWhenTheSortMemberAsksForIt) {
    const char* words[] = {"b", "B", "a", "A", "c"};
    for (bool collate : {false, true}) {
        SCOPED_TRACE(collate ? "collation" : "code order");
        Describe({{OdT_STRING, 0, collate}});
        auto list = NewList(&OdQList::CompareRefs);
        for (uint32_t i = 0; i < 5; ++i) AddString(*list, i + 1, words[i]);
        result.Clear();
        ASSERT_EQ(bucket->SortQueryResult(1, 1, OdClassId(160, 1), result, *list), 0);
        std::vector<std::string> order;
        for (uint32_t id : Ids(result)) order.push_back(words[id - 1]);
        ASSERT_EQ(order.size(), 5u);
        if (!collate) {
            EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "a", "b", "c"}));
        } else {
            // Letters first, the case of one letter only after: a and A before b and B before c.
            std::vector<std::string> first(order.begin(), order.begin() + 2);
            std::vector<std::string> second(order.begin() + 2, order.begin() + 4);
            std::sort(first.begin(), first.end());
            std::sort(second.begin(), second.end());
            EXPECT_EQ(first, (std::vector<std::string>{"A", "a"}));
            EXPECT_EQ(second, (std::vector<std::string>{"B", "b"}));
            EXPECT_EQ(order[4], "c");
        }
    }
}

TEST_F(QuerySortTest, WithoutSortMembersTheListIsDeliveredAsItStands) {
    Describe({});
    // Enough entries to grow the entry list several times, in no order.
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 1000; ++i) many.push_back((i * 7919) % 1000 + 1);
    struct Case {
        const char* name;
        std::vector<uint32_t> held;  // references the result list holds before
        std::vector<uint32_t> ids;   // of the entries, in arrival order
    };
    const Case cases[] = {
        {"into an empty result list", {}, {5, 1, 9, 3}},
        {"behind the references held", {77}, {5, 1, 9, 3}},
        {"many into an empty result list", {}, many},
        {"many behind the references held", {77, 78}, many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = NewList(nullptr);
        for (uint32_t id : c.ids) ASSERT_EQ(list->Add(OdQListEntry(Ref(id), 1)), 0);
        ASSERT_EQ(list->GetCount(), c.ids.size());
        result.Clear();
        for (uint32_t id : c.held) {
            const OdRef ref = Ref(id);
            ASSERT_EQ(result.Insert(result.GetCount(), &ref), 0);
        }
        EXPECT_EQ(bucket->SortQueryResult(0, 1, OdClassId(160, 1), result, *list), 0);
        std::vector<uint32_t> expected = c.held;
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        ASSERT_EQ(Ids(result), expected);
        // Whole references: identity, database number and class.
        for (uint32_t i = 0; i < result.GetCount(); ++i) {
            OdRef ref;
            ASSERT_EQ(result.Get(i, &ref), 0);
            EXPECT_TRUE(ref == Ref(expected[i])) << i;
        }
        EXPECT_EQ(list->GetCount(), 0u) << "the entries are handed over";
    }
}

TEST_F(QuerySortTest, AnEmptyListDeliversNothingAndAnEntryWithoutSortValuesIsLeftOut) {
    Describe({{OdT_LONG, 0}});
    auto empty = NewList(&OdQList::CompareRefs);
    EXPECT_EQ(bucket->SortQueryResult(1, 1, OdClassId(160, 1), result, *empty), 0);
    EXPECT_EQ(result.GetCount(), 0u);

    auto list = NewList(&OdQList::CompareRefs);
    AddInts(*list, 3, {8});
    ASSERT_EQ(list->Add(OdQListEntry(Ref(2), 1)), 0);  // no sort values
    AddInts(*list, 1, {9});
    EXPECT_EQ(bucket->SortQueryResult(1, 1, OdClassId(160, 1), result, *list), 0);
    EXPECT_EQ(Ids(result), (std::vector<uint32_t>{3, 1}));
}

// Floating-point members through the type manager's compares: -0.0 ties with 0.0 (the reference
// decides) and a NaN has one place, after every number (first when descending).
TEST_F(QuerySortTest, FloatingPointMembersSortWithNaNAfterEveryNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {1.0, nan, -0.0, 0.0, -1.0, nan};  // of the objects 1 to 6
    struct Case {
        Key key;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {{{OdT_FLOAT, 0}, {5, 3, 4, 1, 2, 6}},
                          {{OdT_DOUBLE, 0}, {5, 3, 4, 1, 2, 6}},
                          {{OdT_FLOAT, 1}, {2, 6, 1, 3, 4, 5}},
                          {{OdT_DOUBLE, 1}, {2, 6, 1, 3, 4, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key.typeId == OdT_FLOAT ? "float" : "double") +
                     (c.key.direction ? " descending" : " ascending"));
        Describe({c.key});
        auto list = NewList(&OdQList::CompareSortValues);
        for (uint32_t id : {2u, 5u, 1u, 6u, 3u, 4u}) {
            OdQListEntry entry(Ref(id), OdQListEntry::DECIDED);
            entry.sortValues = new OdQSortValue[1];
            const double number = values[id - 1];
            const auto single = static_cast<float>(number);
            Capture(entry.sortValues[0], keys[0],
                    c.key.typeId == OdT_FLOAT ? static_cast<const void*>(&single) : &number);
            ASSERT_EQ(list->Add(entry), 0);
        }
        result.Clear();
        ASSERT_EQ(bucket->SortQueryResult(1, 0, OdClassId(160, 1), result, *list), 0);
        EXPECT_EQ(Ids(result), c.expected);
    }
}

// Entries without sort values are sorted with the others and left out; whatever the arrival order,
// they do not disturb the order of the entries that are delivered.
TEST_F(QuerySortTest, EntriesWithoutSortValuesLeaveTheOthersInOrder) {
    Describe({{OdT_LONG, 0}});
    const int32_t none = INT32_MIN;  // no sort values
    const int32_t values[] = {1, none, 0, none, 2};  // of the objects 1 to 5
    std::vector<uint32_t> arrival = {1, 2, 3, 4, 5};
    do {
        auto list = NewList(nullptr);
        for (uint32_t id : arrival) {
            if (values[id - 1] == none) {
                ASSERT_EQ(list->Add(OdQListEntry(Ref(id), OdQListEntry::DECIDED)), 0);
            } else {
                AddInts(*list, id, {values[id - 1]});
            }
        }
        result.Clear();
        ASSERT_EQ(bucket->SortQueryResult(1, 0, OdClassId(160, 1), result, *list), 0);
        std::string arrived;
        for (uint32_t id : arrival) arrived += std::to_string(id) + " ";
        ASSERT_EQ(Ids(result), (std::vector<uint32_t>{3, 1, 5})) << "arriving as " << arrived;
    } while (std::next_permutation(arrival.begin(), arrival.end()));
}

TEST_F(QuerySortTest, AResultListOfOtherElementsIsRefusedAndTheEntriesAreFreed) {
    Describe({{OdT_LONG, 0}});
    auto list = NewList(&OdQList::CompareRefs);
    AddInts(*list, 1, {4});
    AddInts(*list, 2, {3});
    OdLList shorts(static_cast<uint16_t>(sizeof(int16_t)), 0, nullptr);
    const int16_t present = 5;
    ASSERT_EQ(shorts.Insert(0, &present), 0);
    EXPECT_EQ(bucket->SortQueryResult(1, 1, OdClassId(160, 1), shorts, *list), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(shorts.GetCount(), 1u) << "nothing is written into it";
    EXPECT_EQ(list->GetCount(), 0u) << "the sort values are freed (the sanitizer checks)";
}

// Lines that show references of objects go to the query value log only, never to the console.
TEST_F(QuerySortTest, TheDebugLevelTracesSortingAndEveryEntryToTheValueLog) {
    struct Case {
        const char* level;
        size_t entries;
        uint16_t resort;
        bool valueLog;      // a value log installed
        size_t sorting;     // "sorting ..." and "sorting done" on the console
        size_t sortedLine;  // "--- sorted :" in the value log
        size_t entryLines;  // "[n] low#block" lines in the value log: the list, then each delivered
    };
    const Case cases[] = {
        {"0", 3, 1, true, 0, 0, 0},  {"20", 3, 1, true, 1, 0, 0}, {"20", 3, 0, true, 0, 0, 0},
        {"21", 3, 1, true, 0, 1, 6}, {"21", 1, 1, true, 0, 0, 2}, {"21", 3, 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + c.level + ", " + std::to_string(c.entries) +
                     " entries, re-sort " + std::to_string(c.resort) +
                     (c.valueLog ? ", value log" : ", no value log"));
        UseDebugLevel(c.level);
        Describe({{OdT_LONG, 0}});
        auto list = NewList(&OdQList::CompareSortValues);
        for (uint32_t i = 0; i < c.entries; ++i) AddInts(*list, i + 1, {static_cast<int32_t>(9 - i)});
        result.Clear();
        // The value log writes into a sink of its own; the console into another.
        CaptureSink logged, console;
        smp_io valueLog;
        _smp_io* ownSink = valueLog.SetImplementation(&logged);
        smp_io* previousLog = OdSetQueryValueLog(c.valueLog ? &valueLog : nullptr);
        _smp_io* consoleSink = GetConsole()->SetImplementation(&console);
        ASSERT_EQ(bucket->SortQueryResult(1, c.resort, OdClassId(160, 1), result, *list), 0);
        GetConsole()->SetImplementation(consoleSink);
        OdSetQueryValueLog(previousLog);
        valueLog.SetImplementation(ownSink);
        EXPECT_EQ(Occurrences(console.out, "sorting ...\n"), c.sorting);
        EXPECT_EQ(Occurrences(console.out, "sorting done\n"), c.sorting);
        EXPECT_EQ(Occurrences(console.out, "] "), 0u) << "no reference on the console";
        EXPECT_EQ(Occurrences(console.out, "--- sorted"), 0u);
        EXPECT_EQ(Occurrences(logged.out, "--- sorted :\n"), c.sortedLine);
        EXPECT_EQ(Occurrences(logged.out, "] "), c.entryLines);
        if (c.entryLines) {
            // Object 1 has the identity (0-1#101).
            EXPECT_NE(logged.out.find("1#101\n"), std::string::npos) << logged.out;
        }
        EXPECT_EQ(result.GetCount(), c.entries);
    }
}

}  // namespace
