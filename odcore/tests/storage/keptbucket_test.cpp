// The bucket a load reads through, which each thread keeps while the bucket map's mark stands:
// objects of two databases with the same class numbers and object ids loaded in turn, across a
// close and reopening of one of them (its buckets deleted and made again), against the same
// loads with the map asked each time, and after the buckets of one manager were closed while
// the manager stayed.
#include <odcore/odmgr.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "../../src/storage/odkeptbucket_p.h"
#include "objectstoretest.h"

namespace {

// What one load answered: its result and the object's value.
struct Load {
    int rc = 0;
    int32_t value = -1;
    bool operator==(const Load&) const = default;
};

void PrintTo(const Load& load, std::ostream* out) {
    *out << "{rc " << load.rc << ", value " << load.value << "}";
}

class KeptBucketTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        ASSERT_EQ(CreateAndOpen(other, "more"), 0);
    }
    void TearDown() override {
        OdSetKeptBucket(true);
        if (other.GetState() == OdOPENED) other.Close();
        ObjectStoreTest::TearDown();
    }
    int OpenOther() { return other.Open(OdString("more"), 0, dict, 0); }
    // The closes of a script: a database closed and opened again (its manager and buckets
    // deleted, new ones made at its next use), or one manager's buckets closed while the manager
    // stays.
    enum class Close { Here, There, BucketsHere };
    void CloseStep(Close what) {
        switch (what) {
            case Close::Here:
                EXPECT_EQ(base.Close(), 0);
                EXPECT_EQ(OpenDatabase(), 0);
                break;
            case Close::There:
                EXPECT_EQ(other.Close(), 0);
                EXPECT_EQ(OpenOther(), 0);
                break;
            case Close::BucketsHere: EXPECT_EQ(base.GetMgr()->CloseBuckets(), 0); break;
        }
    }
    // Stores an object of class T in database with its value set; its reference.
    template <class T, class Set>
    OdRef StoreOne(OdBase& database, Set set) {
        auto* object = new T();
        EXPECT_EQ(object->Assign(&database), 0);
        set(*object);
        EXPECT_EQ(object->Store(), 0);
        const OdRef ref = RefOf(object);
        object->Forget();
        return ref;
    }
    // Stores a panel and a post in database; their references.
    std::vector<OdRef> StoreIn(OdBase& database, int32_t panelHeight, int32_t postTag) {
        return {StoreOne<Panel>(database, [&](Panel& panel) { panel.height = panelHeight; }),
                StoreOne<Post>(database, [&](Post& post) { post.tag = postTag; })};
    }
    static Load LoadOf(OdBase& database, const OdRef& stored) {
        Load load;
        OdRef ref = stored;
        OdObject* object = nullptr;
        load.rc = database.GetMgr()->Get(object, ref, &database, nullptr, nullptr);
        if (load.rc != 0 || !object) return load;
        if (auto* panel = dynamic_cast<Panel*>(object)) load.value = panel->height;
        if (auto* post = dynamic_cast<Post*>(object)) load.value = post->tag;
        object->Forget();
        return load;
    }

    OdBase other;
};

TEST_F(KeptBucketTest, LoadsReadThroughTheBucketOfTheirOwnDatabaseWhateverWasKept) {
    // Both databases number their first objects alike: a bucket of the wrong database would
    // find the other database's panel or post under the same reference.
    const std::vector<OdRef> here = StoreIn(base, 10, 20);
    const std::vector<OdRef> there = StoreIn(other, 30, 40);
    ASSERT_EQ(here[0].GetObjId(), there[0].GetObjId());
    enum class Op { Here, There, CloseHere, CloseThere, CloseBucketsHere };
    struct Step {
        Op op;
        size_t at = 0;  // 0 the panel, 1 the post
    };
    // Classes and databases in turn; a class loaded three times in a row (the first load after
    // its bucket was opened keeps nothing: the opening moved the mark), in one database right
    // before the other one is loaded; loads right after a database was closed and opened again
    // (its manager and buckets deleted, new ones made at the first load) and after one manager's
    // buckets were closed while a bucket of it was kept (the manager the same, its buckets
    // deleted and opened again by the next load); at the end the four buckets in turn, twice,
    // so that a load finds the other database's bucket of its class kept under the same mark.
    const std::vector<Step> script = {
        {Op::Here, 0},    {Op::Here, 0},    {Op::Here, 0},    {Op::There, 0},
        {Op::There, 0},   {Op::There, 0},   {Op::Here, 0},    {Op::Here, 1},
        {Op::There, 1},   {Op::There, 1},   {Op::There, 0},   {Op::CloseHere},
        {Op::Here, 0},    {Op::Here, 0},    {Op::Here, 0},    {Op::There, 0},
        {Op::CloseThere}, {Op::There, 0},   {Op::There, 0},   {Op::There, 0},
        {Op::Here, 1},    {Op::CloseHere},  {Op::CloseThere}, {Op::There, 1},
        {Op::Here, 1},    {Op::Here, 0},    {Op::Here, 0},    {Op::Here, 0},
        {Op::CloseBucketsHere}, {Op::Here, 0}, {Op::Here, 1}, {Op::There, 0},
        {Op::Here, 0},
        {Op::There, 1},   {Op::Here, 1},    {Op::There, 0},   {Op::Here, 0},
        {Op::There, 1},   {Op::Here, 1},    {Op::There, 0},   {Op::Here, 0},
    };
    auto run = [&](bool kept) {
        SCOPED_TRACE(kept ? "kept" : "asked");
        OdSetKeptBucket(kept);
        std::vector<Load> answers;
        const uint64_t before = OdKeptBucketAnswers();
        for (const Step& step : script) {
            switch (step.op) {
                case Op::Here: answers.push_back(LoadOf(base, here[step.at])); break;
                case Op::There: answers.push_back(LoadOf(other, there[step.at])); break;
                case Op::CloseHere: CloseStep(Close::Here); break;
                case Op::CloseThere: CloseStep(Close::There); break;
                case Op::CloseBucketsHere: CloseStep(Close::BucketsHere); break;
            }
        }
        // The third load of a class in a row reads through the kept bucket.
        EXPECT_EQ(OdKeptBucketAnswers() > before, kept);
        return answers;
    };
    const std::vector<Load> kept = run(true);
    const std::vector<Load> asked = run(false);
    ASSERT_EQ(kept.size(), asked.size());
    // Every load gives the value stored in its own database.
    std::vector<Load> expected;
    for (const Step& step : script) {
        if (step.op == Op::Here) expected.push_back({0, step.at == 0 ? 10 : 20});
        if (step.op == Op::There) expected.push_back({0, step.at == 0 ? 30 : 40});
    }
    ASSERT_EQ(asked.size(), expected.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asked[i], expected[i]);
        EXPECT_EQ(kept[i], expected[i]);
    }
}

// Stores take the kept bucket as loads do: objects stored in two databases with the same class
// numbers in turn, across a close and reopening of each (its buckets deleted and made again) and
// a close of one manager's buckets, each read back from its own database with the map asked,
// against the same stores with the map asked each time.
TEST_F(KeptBucketTest, StoresWriteThroughTheBucketOfTheirOwnDatabaseWhateverWasKept) {
    enum class Op { PanelHere, PanelThere, PostHere, PostThere, CloseHere, CloseThere,
                    CloseBucketsHere };
    const std::vector<Op> script = {
        Op::PanelHere,  Op::PanelHere,  Op::PanelHere,        Op::PanelThere, Op::PanelThere,
        Op::PostThere,  Op::PanelHere,  Op::PostHere,         Op::CloseHere,  Op::PanelHere,
        Op::PanelHere,  Op::PanelThere, Op::CloseThere,       Op::PanelThere, Op::PanelThere,
        Op::PostHere,   Op::PostHere,   Op::CloseBucketsHere, Op::PanelHere,  Op::PanelHere,
        Op::PanelThere, Op::PostThere,  Op::PanelHere,
    };
    struct Stored {
        OdBase* database;
        OdRef ref;
        int32_t value;
    };
    auto run = [&](bool kept) {
        SCOPED_TRACE(kept ? "kept" : "asked");
        OdSetKeptBucket(kept);
        std::vector<Stored> stored;
        int32_t value = kept ? 1000 : 2000;
        const uint64_t before = OdKeptBucketAnswers();
        for (const Op op : script) {
            ++value;
            switch (op) {
                case Op::PanelHere:
                case Op::PanelThere: {
                    OdBase& database = op == Op::PanelHere ? base : other;
                    stored.push_back({&database, StoreOne<Panel>(database, [&](Panel& panel) {
                                          panel.height = value;
                                      }),
                                      value});
                    break;
                }
                case Op::PostHere:
                case Op::PostThere: {
                    OdBase& database = op == Op::PostHere ? base : other;
                    stored.push_back(
                        {&database, StoreOne<Post>(database, [&](Post& post) { post.tag = value; }),
                         value});
                    break;
                }
                case Op::CloseHere: CloseStep(Close::Here); break;
                case Op::CloseThere: CloseStep(Close::There); break;
                case Op::CloseBucketsHere: CloseStep(Close::BucketsHere); break;
            }
        }
        // The third store of a class in a row writes through the kept bucket.
        EXPECT_EQ(OdKeptBucketAnswers() > before, kept);
        return stored;
    };
    const std::vector<Stored> kept = run(true);
    const std::vector<Stored> asked = run(false);
    ASSERT_EQ(kept.size(), asked.size());
    OdSetKeptBucket(false);
    // Every object reads back from its own database with the value it was stored with.
    for (const std::vector<Stored>* series : {&kept, &asked}) {
        for (size_t i = 0; i < series->size(); ++i) {
            SCOPED_TRACE(i);
            const Stored& s = (*series)[i];
            EXPECT_EQ(LoadOf(*s.database, s.ref), (Load{0, s.value}));
        }
    }
    // Both series put their objects into the same databases under the same classes.
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i].database, asked[i].database);
        EXPECT_EQ(kept[i].ref.GetClassId(), asked[i].ref.GetClassId());
    }
}

}  // namespace
