// Query evaluation through the B+-tree service on a real index file: key ranges with their
// compare operations, earlier result lists, class families, sort values, undecided and duplicate
// hits, progress stops, pending changes of a shadow transaction, the traces, and damaged input.

#include "idxtest.h"
#include "servicetest.h"

#include <odindex/odbplustree.h>

#include <odcore/odbase.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odqlist.h>
#include <odcore/odqtbounds.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>
#include <odcore/odtransres.h>

#include <odsys/odsysctx.h>
#include <odsys/smp_io.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

using odindextest::LevelledShadow;
using QueryBase = odindextest::TestBase;
using QueryService = odindextest::TestService;

// The four-byte DWORD key of the test index. Duplicates are allowed because the tests store two
// objects under key 20, and a unique index could not hold both.
class DwordPath : public OdIndexTypeMP {
public:
    DwordPath() : OdIndexTypeMP(nullptr, nullptr, 0, nullptr) {
        fixedLength = 4;
        keyFlags = OdIDXMP_DUPLICATES;
    }
    char GetTypeCode() override { return OdT_DWORD; }
};

// The bytes are copied in host order, the same way Insert and KeyBytes write them, so the number
// comes back unchanged. The caller must have four readable bytes at the pointer; Evaluate checks
// the key length first.
uint32_t KeyValue(const unsigned char* key) {
    uint32_t v = 0;
    std::memcpy(&v, key, 4);
    return v;
}

// A comparison judged by a function of the key's number; what it answers as status, and
// whether it sets a sort value (the number as 4 bytes).
class KeyElem : public OdQTElem {
public:
    std::function<bool(uint32_t)> test = [](uint32_t) { return true; };
    std::function<int(uint32_t)> status = [](uint32_t) { return 0; };
    bool sortByKey = false;
    int evaluations = 0;
    int resolvedWhileEvaluated = 0;
    // Grows over all queries of a test, because the fixture keeps one element throughout.
    std::set<uint32_t> keyLengths;  // the lengths the keys were judged at

    // Arguments that are null or of another kind than key arguments answer 0 and are not counted,
    // so evaluations holds judgements of index keys alone. The answer and the status are
    // independent: a key can be a hit and still report a doubt or an error.
    int16_t Evaluate(OdQTCmpArg* args, int& error) override {
        if (!args || args->GetType() != OdQT_KEY_ARGS) return 0;
        auto* key = static_cast<OdQTXCmpArgs*>(args);
        ++evaluations;
        // Counts the judgements made while the element carries the resolved mark. A test compares
        // this with evaluations to see that the mark was set during the whole walk.
        if (flags & OdQE_RESOLVED) ++resolvedWhileEvaluated;
        keyLengths.insert(key->keyLen);
        // A key shorter than four bytes is judged as 0 instead of being read past its end.
        const uint32_t v = key->keyLen >= 4 ? KeyValue(key->key) : 0;
        // The value is set before the key is tested, so a key that then fails has set one too.
        if (sortByKey && key->sortValues) key->sortValues[0].Set(&v, 4, 0);
        error = status(v);
        return test(v) ? 1 : 0;
    }
    int GetResultNode(uint16_t, OdQPNode*& node) override {
        node = nullptr;
        return OdWARN_NOT_READY;
    }
    OdQTElem* Clone(int& error, uint16_t) override {
        error = -2999;
        return nullptr;
    }
};

// Counts the reports and answers stop from the given report on (0: never).
class CountingProgress : public OdQProgress {
public:
    explicit CountingProgress(uint32_t stopAt = 0) : stopAt(stopAt) {}
    int Progress(uint32_t total, uint32_t count, uint32_t position) override {
        ++reports;
        lastTotal = total;
        lastCount = count;
        lastPosition = position;
        // The comparison is "at or after", so the stop answer stays once it has been given. With
        // stopAt 3 the first two reports answer 0 and the third answers 1.
        return stopAt && reports >= stopAt ? 1 : 0;
    }
    uint32_t stopAt;
    uint32_t reports = 0;
    uint32_t lastTotal = 0, lastCount = 0, lastPosition = 0;
};

// Collects output in memory. Both the writer and the reader take the mutex, and Text returns a
// copy, so the caller's string does not change when more output arrives.
class TextSink : public _smp_io {
public:
    void writeOutput(const char* text, int length) override {
        if (!text) return;
        std::lock_guard<std::mutex> lock(mutex);
        // A negative length means the text ends at its null byte; otherwise exactly length bytes
        // are taken, and these need no terminator.
        data += length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    }
    void flush() override {}
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex);
        return data;
    }

private:
    std::mutex mutex;
    std::string data;
};

// The console's output for a scope.
class ConsoleText {
public:
    ConsoleText() {
        ___OdExtendedContext(1);
        console = GetConsole();
        // The implementation in use before is kept so that the destructor can put it back. Without
        // a console nothing is redirected and Text stays empty.
        if (console) previous = console->SetImplementation(&sink);
    }
    ~ConsoleText() {
        // The destructor's body runs before the members are destroyed, so the console has let go
        // of the sink by the time the sink ends.
        if (console) console->SetImplementation(previous);
    }
    std::string Text() { return sink.Text(); }

private:
    TextSink sink;
    smp_io* console = nullptr;
    _smp_io* previous = nullptr;
};

// The low number is what the tests tell objects by, and Found reads it back. The class defaults to
// 150, the class that AddRange and Spec ask for.
OdRef Ref(uint32_t low, uint16_t cls = 150) { return OdRef(OdObjId(0, low), 0, OdClassId(cls, 1)); }

// A side whose has flag is false is open: AddRange then leaves key and length at the defaults of
// the bounds, but still hands over the operation.
struct Range {
    bool hasLower;
    uint32_t lower;
    uint16_t lowerOp;
    bool hasUpper;
    uint32_t upper;
    uint16_t upperOp;
};

class BtQueryTest : public ::testing::Test {
protected:
    // The order matters: the directory must exist before the session is opened on it, and the
    // index needs the open session. The type manager comes from the database handle, and the
    // result list is built with it, so it comes last.
    void SetUp() override {
        dbDir = dir.File("r1");
        fs::create_directories(dbDir);
        base = std::make_unique<QueryBase>(dbDir);
        OdIndexSessionContext context;
        context.database = base.get();
        context.createFlag = 1;
        ASSERT_EQ(service.OpenSession(&context), 0);
        DwordPath path;
        OdIndexOpenContext open;
        open.memberPath = &path;
        // Must equal the size of the stored reference that Insert writes, 14 bytes.
        open.dataLength = 14;
        open.cacheCount = 10;
        ASSERT_EQ(service.CreateIndex(OdString("byNumber"), &open, spec), 0);
        types = base->GetTypeMgr();
        results = std::make_unique<OdQList>(types, 8);
    }
    // Runs even when an assertion in SetUp failed, therefore the check of spec. The index is
    // closed before the session it belongs to.
    void TearDown() override {
        if (spec) service.CloseIndex(spec);
        service.CloseSession(nullptr);
    }
    // Stores one entry: the number's four bytes as key and the reference in its 14-byte stored
    // form as datum. A failing assertion here leaves only this helper, and the calling test goes
    // on.
    void Insert(uint32_t key, const OdRef& ref) {
        uint8_t k[4];
        std::memcpy(k, &key, 4);
        uint8_t stored[14] = {};
        OdRef copy = ref;
        types->Store(OdT_REF, stored, &copy, 1, 1);
        OdSimpleIndexDataStream ks(0, k, 4), ds(0, stored, 14);
        ASSERT_EQ(service.InsertData(spec, &ks, &ds), 0);
    }
    // The entries a, b, b, c: keys 10, 20, 20, 30 of the objects 1, 2, 3, 4.
    void InsertABBC() {
        Insert(10, Ref(1));
        Insert(20, Ref(2));
        Insert(20, Ref(3));
        Insert(30, Ref(4));
    }
    // Key buffers of the ranges live as long as the test.
    uint8_t* KeyBytes(uint32_t v) {
        // Each key has its own heap block, so a pointer given out earlier stays valid when the
        // vector grows and moves its elements.
        keyStore.push_back(std::make_unique<uint8_t[]>(4));
        std::memcpy(keyStore.back().get(), &v, 4);
        return keyStore.back().get();
    }
    // Each call adds one more range to trees, joined by op. Ranges add up until a test replaces
    // trees, which has to happen before Spec takes the pointer.
    void AddRange(const Range& r, uint16_t op = OdQT_OR) {
        OdTreeBounds b;
        if (r.hasLower) {
            b.lower = KeyBytes(r.lower);
            b.lowerLen = 4;
        }
        b.lowerOp = r.lowerOp;
        if (r.hasUpper) {
            b.upper = KeyBytes(r.upper);
            b.upperLen = 4;
        }
        b.upperOp = r.upperOp;
        b.tree = &element;
        ASSERT_EQ(trees->AddBounds(OdClassId(150, 1), 0, OdT_DWORD, 1, op, &b, 0, 0), 0);
    }
    // Builds a fresh request from the current results and trees, so replace those first. The
    // former request is destroyed, which leaves a reference from an earlier call dangling;
    // settings such as debugLevel have to be made again on the new one.
    OdQSpec& Spec() {
        // The second argument is 0 for requests without sort values. The tests that use one sort
        // value build their own request with 1 here and set the descriptions as well.
        q = std::make_unique<OdQSpec>(types, 0, nullptr, OdClassId(150, 1));
        q->element = &element;
        q->results = results.get();
        q->bounds = trees.get();
        q->progress = &progress;
        return *q;
    }
    // A set hides an object delivered twice, so tests that care about duplicates also check the
    // count of the list.
    std::set<uint32_t> Found() {
        std::set<uint32_t> found;
        for (uint32_t i = 0; i < results->GetCount(); ++i)
            found.insert(results->Entry(i)->ref.GetObjId().GetLow());
        return found;
    }

    // Members are destroyed from the last to the first: the request and the lists go before the
    // service, the service before the database handle, and the directory is removed last, when
    // nothing above it is left to use its files.
    IdxTempDir dir;
    std::string dbDir;
    std::unique_ptr<QueryBase> base;
    QueryService service;
    OdIndexSpec* spec = nullptr;
    OdTypeMgr* types = nullptr;
    KeyElem element;
    std::unique_ptr<OdIdxTrees> trees = std::make_unique<OdIdxTrees>(nullptr);
    std::vector<std::unique_ptr<uint8_t[]>> keyStore;
    std::unique_ptr<OdQList> results;
    std::unique_ptr<OdQSpec> q;
    CountingProgress progress;
};

TEST_F(BtQueryTest, RangesStartAndStopByTheirCompareOperations) {
    constexpr uint16_t GE = OdCMPOP_GREATER_EQUAL, GT = OdCMPOP_GREATER;
    constexpr uint16_t LE = OdCMPOP_LESS_EQUAL, LT = OdCMPOP_LESS;
    struct Case {
        const char* name;
        Range range;
        std::set<uint32_t> objects;
        // The progress reports expected, one for each entry inside the range. Entries skipped at
        // an exclusive lower bound and the entry that ends the walk do not count: "greater than
        // 20" reports only key 30, and "less than 20" only key 10.
        uint32_t examined;
    };
    const Case cases[] = {
        {"whole index", {false, 0, GE, false, 0, LE}, {1, 2, 3, 4}, 4},
        {"from b inclusive", {true, 20, GE, false, 0, LE}, {2, 3, 4}, 3},
        {"from b exclusive", {true, 20, GT, false, 0, LE}, {4}, 1},
        {"up to b inclusive", {false, 0, GE, true, 20, LE}, {1, 2, 3}, 3},
        {"below b", {false, 0, GE, true, 20, LT}, {1}, 1},
        {"b only", {true, 20, GE, true, 20, LE}, {2, 3}, 2},
        {"from an absent key inclusive", {true, 15, GE, false, 0, LE}, {2, 3, 4}, 3},
        {"from an absent key exclusive", {true, 15, GT, false, 0, LE}, {2, 3, 4}, 3},
        {"from before the first key", {true, 5, GE, true, 10, LE}, {1}, 1},
        {"from behind the last key", {true, 35, GE, false, 0, LE}, {}, 0},
        {"up to before the first key", {false, 0, GE, true, 5, LE}, {}, 0},
        {"from the last key", {true, 30, GE, true, 99, LE}, {4}, 1},
    };
    InsertABBC();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // List, ranges and counter start anew, or hits and ranges of the case before would mix
        // into this one. The element stays, and its counters run on over all cases.
        results = std::make_unique<OdQList>(types, 8);
        trees = std::make_unique<OdIdxTrees>(nullptr);
        progress = CountingProgress();
        AddRange(c.range);
        OdQSpec& s = Spec();
        EXPECT_EQ(service.Query(spec, &s), 0);
        // State 3 is a finished query without doubt. Other tests expect 2 when undecided hits
        // remain and -1 when the query fails.
        EXPECT_EQ(s.state, 3);
        EXPECT_EQ(Found(), c.objects);
        EXPECT_EQ(progress.reports, c.examined);
        EXPECT_EQ(element.flags & OdQE_RESOLVED, 0u) << "the mark is cleared after the range";
    }
    // Checked once for the sums over all cases: each judgement took place while the mark was set.
    EXPECT_EQ(element.resolvedWhileEvaluated, element.evaluations);
}

TEST_F(BtQueryTest, EveryRangeIsWalkedAndAHitFoundTwiceIsADuplicate) {
    InsertABBC();
    // Objects 2 and 3 lie in both ranges. The list needs the flag and a function comparing
    // references to recognise their second arrival and refuse it.
    results->flags |= OdQList::UNIQUE;
    results->SetCompareFunction(OdQList::CompareRefs);
    AddRange({true, 10, OdCMPOP_GREATER_EQUAL, true, 20, OdCMPOP_LESS_EQUAL});
    AddRange({true, 20, OdCMPOP_GREATER_EQUAL, true, 30, OdCMPOP_LESS_EQUAL});
    // The ranges overlap at key 20, yet both are kept apart and not merged into one from 10 to 30,
    // which is why key 20 is walked twice.
    ASSERT_EQ(trees->Get(0)->GetCount(), 2u);
    OdQSpec& s = Spec();
    s.debugLevel = 4;
    ConsoleText console;
    EXPECT_EQ(service.Query(spec, &s), 0);
    EXPECT_EQ(Found(), (std::set<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(results->GetCount(), 4u);
    // Three entries in each range: 10, 20, 20 and then 20, 20, 30.
    EXPECT_EQ(progress.reports, 6u);
    // The progress counter starts at 10 and runs over all ranges.
    EXPECT_EQ(progress.lastTotal, 14u);
    EXPECT_EQ(progress.lastCount, 4u);
    // Six reports counted from 10 end at 15, so with overlapping ranges the position can pass the
    // total of 14.
    EXPECT_EQ(progress.lastPosition, 15u);
    const std::string text = console.Text();
    // The block of the second range: of its three compares only object 4 is a new hit, while
    // objects 2 and 3 count as duplicates.
    EXPECT_NE(text.find("ZIVService::Query statistic : err = 0\n    compares    : 3 of 4\n"
                        "    num of hits : 1 (2 duplicates)\n    .. of warns : 0\n"
                        "    lower bound : >= 20\n    upper bound : <= 30\n"
                        "    source list : NO with 0 entries\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("lower bound : >= 10"), std::string::npos) << text;
    EXPECT_NE(text.find("QTree :\n"), std::string::npos);
    EXPECT_NE(text.find("Query uses Index :byNumber\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ZIVService::Query found 4 results\n"), std::string::npos);
    EXPECT_EQ(text.find("compare :"), std::string::npos);
}

TEST_F(BtQueryTest, AnEmptyIndexOrNoRangeFindsNothingAndIsDone) {
    AddRange({false, 0, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    OdQSpec& s = Spec();
    EXPECT_EQ(service.Query(spec, &s), 0);
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(results->GetCount(), 0u);
    EXPECT_EQ(progress.reports, 0u);
    EXPECT_EQ(element.evaluations, 0);

    InsertABBC();
    OdQSpec& without = Spec();
    // The index now holds four entries, and still nothing is found: a request without bounds means
    // no range, not the whole index.
    without.bounds = nullptr;
    EXPECT_EQ(service.Query(spec, &without), 0);
    EXPECT_EQ(without.state, 3);
    EXPECT_EQ(results->GetCount(), 0u);
}

TEST_F(BtQueryTest, AProgressStopEndsTheWalkWithUserBreak) {
    InsertABBC();
    AddRange({false, 0, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    for (uint32_t stopAt : {1u, 3u}) {
        SCOPED_TRACE(stopAt);
        results = std::make_unique<OdQList>(types, 8);
        progress = CountingProgress(stopAt);
        OdQSpec& s = Spec();
        EXPECT_EQ(service.Query(spec, &s), -2000);
        EXPECT_EQ(s.state, -1);
        // An entry is reported before it is added. A stop at the first report leaves the list
        // empty, and one at the third leaves objects 1 and 2.
        EXPECT_EQ(results->GetCount(), stopAt - 1) << "the entries found before stay";
    }
}

// The earlier list holds object 2 as decided with a sort value and object 4 as doubtful. The
// element judges both keys without any doubt, so whatever doubt or sort value the results show
// comes from the earlier list.
TEST_F(BtQueryTest, AnEarlierListLimitsTheCandidatesAndPassesItsSortValuesAndDoubt) {
    InsertABBC();
    OdQSortValueDesc desc;
    OdQList earlier(types, 4);
    // Both lists get the same single description, so the entry's one sort value fits the list it
    // comes from and the list it passes to.
    earlier.SetSortDescs(&desc, 1);
    results->SetSortDescs(&desc, 1);
    OdQListEntry decided(Ref(2), OdQListEntry::DECIDED);
    decided.sortValues = new OdQSortValue[1];
    decided.sortValues[0].Set("xy", 2, 1);
    ASSERT_EQ(earlier.Add(decided), 0);
    OdQListEntry doubtful(Ref(4), 0);
    ASSERT_EQ(earlier.Add(doubtful), 0);
    AddRange({false, 0, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    q = std::make_unique<OdQSpec>(types, 1, nullptr, OdClassId(150, 1));
    q->sortDescs = &desc;
    q->element = &element;
    q->results = results.get();
    q->bounds = trees.get();
    q->progress = &progress;
    q->earlier = &earlier;
    EXPECT_EQ(service.Query(spec, q.get()), 0);
    EXPECT_EQ(progress.reports, 4u) << "every key is examined";
    EXPECT_EQ(element.evaluations, 2) << "only the earlier list's objects are judged";
    ASSERT_EQ(Found(), (std::set<uint32_t>{2, 4}));
    EXPECT_EQ(q->state, 2);
    EXPECT_EQ(results->undecided, 1u);
    for (uint32_t i = 0; i < results->GetCount(); ++i) {
        OdQListEntry* e = results->Entry(i);
        const uint32_t id = e->ref.GetObjId().GetLow();
        SCOPED_TRACE(id);
        // Object 4 stays undecided although its key matched cleanly: a doubt from the earlier list
        // is not lifted by this query.
        EXPECT_EQ(e->flags & OdQListEntry::DECIDED, id == 2 ? 1 : 0);
        if (id == 2) {
            ASSERT_NE(e->sortValues, nullptr);
            ASSERT_EQ(e->sortValues[0].length, 2);
            EXPECT_EQ(std::memcmp(e->sortValues[0].data, "xy", 2), 0);
        }
    }
}

TEST_F(BtQueryTest, HitsCarryTheirOwnSortValuesAndUndecidedKeysAreMarked) {
    InsertABBC();
    AddRange({false, 0, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    element.sortByKey = true;
    // Key 10 fails, both entries of key 20 are decided hits, and key 30 is a hit with a doubt.
    // That gives three results, one of them undecided, and so state 2.
    element.test = [](uint32_t v) { return v != 10; };
    element.status = [](uint32_t v) { return v == 30 ? OdWARN_UNDECIDED_KEY : 0; };
    q = std::make_unique<OdQSpec>(types, 1, nullptr, OdClassId(150, 1));
    OdQSortValueDesc desc;
    results->SetSortDescs(&desc, 1);
    q->sortDescs = &desc;
    q->element = &element;
    q->results = results.get();
    q->bounds = trees.get();
    EXPECT_EQ(service.Query(spec, q.get()), 0);
    ASSERT_EQ(results->GetCount(), 3u);
    EXPECT_EQ(q->state, 2);
    EXPECT_EQ(results->undecided, 1u);
    for (uint32_t i = 0; i < results->GetCount(); ++i) {
        OdQListEntry* e = results->Entry(i);
        ASSERT_NE(e->sortValues, nullptr);
        ASSERT_EQ(e->sortValues[0].length, 4);
        const uint32_t key = KeyValue(e->sortValues[0].data);
        // Object 4 is the entry of key 30, and the other two hits share key 20. Each hit must
        // carry the value of its own key, not one left over from a neighbour.
        EXPECT_EQ(key, e->ref.GetObjId().GetLow() == 4 ? 30u : 20u);
        EXPECT_EQ(e->flags & OdQListEntry::DECIDED, key == 30 ? 0 : 1);
    }
}

// Without sort values the data of one key are judged once: every datum of the key gets that
// judgement (hit or not, and a doubt with each hit), and the next key is judged anew; the
// range's first key too, whether the range starts at the index's first entry or at a search.
TEST_F(BtQueryTest, TheDataOfOneKeyShareTheJudgementOfTheKey) {
    constexpr uint16_t GE = OdCMPOP_GREATER_EQUAL, LE = OdCMPOP_LESS_EQUAL, LT = OdCMPOP_LESS;
    struct Case {
        const char* name;
        Range range;
        // A plain function pointer suffices, since the lambdas in the table capture nothing.
        bool (*test)(uint32_t);
        std::set<uint32_t> objects;
        uint32_t undecided;
        std::map<uint32_t, int> judged;  // times each key was judged
    };
    // In the first case key 20 fails once and takes objects 4 and 5 with it. Seven objects remain,
    // and the single doubt about key 40 marks each of 7, 8 and 9, so three are undecided.
    const std::vector<Case> cases = {
        {"a key in the middle fails", {false, 0, GE, false, 0, LE},
         [](uint32_t v) { return v != 20; }, {1, 2, 3, 6, 7, 8, 9}, 3,
         {{10, 1}, {20, 1}, {30, 1}, {40, 1}}},
        {"only the middle key holds", {false, 0, GE, false, 0, LE},
         [](uint32_t v) { return v == 20; }, {4, 5}, 0, {{10, 1}, {20, 1}, {30, 1}, {40, 1}}},
        {"up to a key", {false, 0, GE, true, 20, LE}, [](uint32_t) { return true; },
         {1, 2, 3, 4, 5}, 0, {{10, 1}, {20, 1}}},
        {"the upper bound stops before duplicates", {true, 20, GE, true, 40, LT},
         [](uint32_t) { return true; }, {4, 5, 6}, 0, {{20, 1}, {30, 1}}},
        {"the last key alone", {true, 40, GE, true, 40, LE},
         [](uint32_t) { return true; }, {7, 8, 9}, 3, {{40, 1}}},
    };
    const std::vector<std::pair<uint32_t, uint32_t>> data = {
        {10, 1}, {10, 2}, {10, 3}, {20, 4}, {20, 5}, {30, 6}, {40, 7}, {40, 8}, {40, 9}};
    for (const auto& [key, object] : data) Insert(key, Ref(object));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results = std::make_unique<OdQList>(types, 8);
        trees = std::make_unique<OdIdxTrees>(nullptr);
        std::vector<uint32_t> keys;
        // The function refers to keys and c, which end with this pass of the loop, so each pass
        // must install its own before it queries.
        element.test = [&keys, &c](uint32_t v) {
            keys.push_back(v);
            return c.test(v);
        };
        element.status = [](uint32_t v) { return v == 40 ? OdWARN_UNDECIDED_KEY : 0; };
        AddRange(c.range);
        OdQSpec& s = Spec();
        EXPECT_EQ(service.Query(spec, &s), 0);
        EXPECT_EQ(Found(), c.objects);
        EXPECT_EQ(results->GetCount(), c.objects.size());
        EXPECT_EQ(results->undecided, c.undecided);
        for (uint32_t i = 0; i < results->GetCount(); ++i) {
            const OdQListEntry* e = results->Entry(i);
            // Objects 7 to 9 are the data of key 40, the only key judged with a doubt.
            EXPECT_EQ(e->flags & OdQListEntry::DECIDED,
                      e->ref.GetObjId().GetLow() >= 7 ? 0 : 1);
        }
        std::map<uint32_t, int> judged;
        for (uint32_t v : keys) ++judged[v];
        // Compares which keys were judged as well as how often, so a key outside the range or a
        // second judgement of the same key shows up.
        EXPECT_EQ(judged, c.judged);
    }
    EXPECT_EQ(element.keyLengths, std::set<uint32_t>{4}) << "every key at its own length";
}

TEST_F(BtQueryTest, OnlyTheFamilyOfTheClassIsDelivered) {
    Insert(10, Ref(1, 150));
    Insert(20, Ref(2, 151));
    Insert(30, Ref(3, 150));
    AddRange({false, 0, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    OdDerivedList family;
    family.Add(OdClassId(150, 1));
    OdQSpec& s = Spec();
    s.derived = &family;
    EXPECT_EQ(service.Query(spec, &s), 0);
    EXPECT_EQ(Found(), (std::set<uint32_t>{1, 3}));
    // Object 2 is of class 151 and is dropped before its key is judged, so the element sees only
    // the keys 10 and 30.
    EXPECT_EQ(element.evaluations, 2);
}

TEST_F(BtQueryTest, PendingChangesOfTheTransactionAreSeen) {
    InsertABBC();
    LevelledShadow shadow;
    shadow.SetLevel(1);
    // Must be set before the insert: key 25 is then a pending change of this transaction, and the
    // query under the same resource has to merge it with the stored entries.
    service.resource = &shadow;
    Insert(25, Ref(5));
    AddRange({true, 20, OdCMPOP_GREATER_EQUAL, true, 25, OdCMPOP_LESS_EQUAL});
    OdQSpec& s = Spec();
    EXPECT_EQ(service.Query(spec, &s), 0);
    EXPECT_EQ(Found(), (std::set<uint32_t>{2, 3, 5}));
    // The pending insert is given up and the service lets go of the transaction while it still
    // exists. The shadow is local to the test, but TearDown uses the service afterwards.
    service.AbortTransaction(&shadow);
    shadow.SetLevel(0);
    service.resource = nullptr;
}

TEST_F(BtQueryTest, KeysReachOnlyTheKeyTraceLog) {
    InsertABBC();
    AddRange({true, 30, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    OdQSpec& s = Spec();
    s.debugLevel = 50;
    {
        // First without a key trace log: even at this debug level the keys must not fall back to
        // the console.
        ConsoleText console;
        EXPECT_EQ(service.Query(spec, &s), 0);
        EXPECT_EQ(console.Text().find("compare :"), std::string::npos);
    }
    // Declared before the log that writes to it, so it is destroyed after it.
    TextSink logSink;
    smp_io log;
    _smp_io* own = log.SetImplementation(&logSink);
    smp_io* before = OdBPlusTreeIndexService::SetKeyTraceLog(&log);
    results = std::make_unique<OdQList>(types, 8);
    // Ends the request that s refers to; only again may be used from here on.
    OdQSpec& again = Spec();
    again.debugLevel = 50;
    {
        ConsoleText console;
        EXPECT_EQ(service.Query(spec, &again), 0);
        EXPECT_EQ(console.Text().find("compare :"), std::string::npos);
    }
    // The log is set through a static function and would outlast the test, so the former one is
    // put back before the local log ends.
    OdBPlusTreeIndexService::SetKeyTraceLog(before);
    log.SetImplementation(own);
    // The range from 30 upward holds one entry, so exactly one line is expected.
    EXPECT_EQ(logSink.Text(), "compare :'30' -> matched, cmp-error=0\n");
}

TEST_F(BtQueryTest, DamagedRequestsGiveErrorsAndNoCrash) {
    InsertABBC();
    EXPECT_EQ(service.Query(spec, nullptr), OdERR_ILLEGAL_PARAM);

    OdQSpec& noElement = Spec();
    noElement.element = nullptr;
    EXPECT_EQ(service.Query(spec, &noElement), OdERR_ILLEGAL_PARAM);
    // A refused request is marked as failed in its state too, not only by the returned code.
    EXPECT_EQ(noElement.state, -1);

    OdQSpec& noList = Spec();
    noList.results = nullptr;
    EXPECT_EQ(service.Query(spec, &noList), OdERR_ILLEGAL_PARAM);

    OdQSpec& noSpec = Spec();
    EXPECT_LT(service.Query(nullptr, &noSpec), 0);
    EXPECT_EQ(noSpec.state, -1);

    // Keys of every length the bounds can claim, and operations of no meaning.
    std::vector<uint8_t> longKey(255, 0xFF);
    struct Case {
        const char* name;
        uint8_t* lower;
        uint8_t lowerLen;
        uint16_t lowerOp;
        uint8_t* upper;
        uint8_t upperLen;
        uint16_t upperOp;
    };
    const Case cases[] = {
        {"lengths without keys", nullptr, 200, 0, nullptr, 255, 0},
        {"keys without lengths", longKey.data(), 0, 5, longKey.data(), 0, 3},
        {"longest keys", longKey.data(), 255, 5, longKey.data(), 255, 3},
        {"one byte keys", longKey.data(), 1, 0xFFFF, longKey.data(), 1, 0xFFFF},
        {"no operations", KeyBytes(20), 4, 0, KeyBytes(20), 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trees = std::make_unique<OdIdxTrees>(nullptr);
        OdTreeBounds b;
        b.lower = c.lower;
        b.lowerLen = c.lowerLen;
        b.lowerOp = c.lowerOp;
        b.upper = c.upper;
        b.upperLen = c.upperLen;
        b.upperOp = c.upperOp;
        ASSERT_EQ(trees->AddBounds(OdClassId(150, 1), 0, OdT_DWORD, 1, OdQT_OR, &b, 0, 0), 0);
        results = std::make_unique<OdQList>(types, 8);
        OdQSpec& s = Spec();
        // A debug level above the 4 at which the duplicates test sees the bounds printed.
        // ConsoleText keeps the text off the real console.
        s.debugLevel = 5;
        ConsoleText console;
        const int r = service.Query(spec, &s);
        // Odd bounds are no error. Which entries they select is left open, but there can be no
        // more than the four stored.
        EXPECT_EQ(r, 0);
        EXPECT_LE(results->GetCount(), 4u);
    }

    // An element that cannot be judged on the key stops the walk with its error.
    trees = std::make_unique<OdIdxTrees>(nullptr);
    AddRange({false, 0, OdCMPOP_GREATER_EQUAL, false, 0, OdCMPOP_LESS_EQUAL});
    element.status = [](uint32_t v) { return v == 20 ? OdERR_MEMBER_TYPE : 0; };
    results = std::make_unique<OdQList>(types, 8);
    OdQSpec& s = Spec();
    EXPECT_EQ(service.Query(spec, &s), OdERR_MEMBER_TYPE);
    EXPECT_EQ(s.state, -1);
    // The element calls key 20 a hit and reports an error at once, and the error wins: the entry
    // is not added, and only object 1, found before it, stays.
    EXPECT_EQ(Found(), (std::set<uint32_t>{1}));
}

TEST(BtQueryPrint, KeysPrintComponentByComponent) {
    OdTypeMgr types;
    // Descriptor 0 is the group of 8 bytes, followed by its two DWORD components of 4 bytes each.
    // Starting at compound + 1 gives a simple key without a group.
    membdsc_t compound[3];
    compound[0].type = MEMB_GROUP;
    compound[0].flags = 3;
    compound[0].length = 8;
    for (int i = 1; i < 3; ++i) {
        compound[i].type = OdT_DWORD;
        compound[i].length = 4;
    }
    uint8_t key[8];
    // Two different numbers, so that swapped components would show in the text.
    const uint32_t a = 7, b = 42;
    std::memcpy(key, &a, 4);
    std::memcpy(key + 4, &b, 4);
    struct Case {
        const char* name;
        uint16_t count;
        const membdsc_t* desc;
        int length;
        const char* text;
    };
    // The length decides which components exist: with 4 of the 8 bytes the first prints as 7 and
    // the second as nil, and with none both print as nil. Braces appear only for the group.
    const Case cases[] = {
        {"compound", 3, compound, 8, "{7,42}"},
        {"second component missing", 3, compound, 4, "{7,<nil>}"},
        {"no bytes", 3, compound, 0, "{<nil>,<nil>}"},
        {"simple", 1, compound + 1, 4, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdString out;
        EXPECT_EQ(OdBPlusTreeIndexService::PrintKey(&types, c.count, c.desc, key, c.length, 0x81,
                                                    out),
                  0);
        // The text is taken with its length, and a null pointer from an empty string is replaced,
        // because std::string must not be built from null.
        EXPECT_EQ(std::string(out.StrGet() ? out.StrGet() : "", out.Len()), c.text);
    }
    OdString out;
    // A missing type manager, descriptor or key is each refused with -1.
    EXPECT_EQ(OdBPlusTreeIndexService::PrintKey(nullptr, 1, compound, key, 4, 0x81, out), -1);
    EXPECT_EQ(OdBPlusTreeIndexService::PrintKey(&types, 1, nullptr, key, 4, 0x81, out), -1);
    EXPECT_EQ(OdBPlusTreeIndexService::PrintKey(&types, 1, compound + 1, nullptr, 4, 0x81, out), -1);
}

}  // namespace
