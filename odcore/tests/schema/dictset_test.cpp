// The dictionary's own sets: plain pointer lists that count nothing on the way in and forget
// each element once on Clear; the class-id set; the identities of the kernel's value sets.
#include <odcore/oddictset.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "../objects/objecttest.h"
#include "oddictelement_p.h"

namespace {

class DictSetTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (CountedObject* obj : objects)
            if (obj->GetLinkCount() > 0) obj->Forget();
    }
    CountedObject* Make() {
        auto* obj = new CountedObject(&destroyed, 1, static_cast<uint32_t>(objects.size() + 1));
        objects.push_back(obj);
        return obj;
    }
    OdObject* At(OdDictSet& set, long pos) {
        OdObject* obj = nullptr;
        return set.Get(obj, pos, OdSTART) == 0 ? obj : nullptr;
    }
    // A set of a table case of the position readers: made, then filled in order.
    struct SetCase {
        const char* name;
        OdSetType kind;
        int elements;  // made and appended in order
        int nullAt;    // appended as a null pointer at this position, -1 for none
    };
    void Fill(OdDictSet& set, const SetCase& c) {
        for (int i = 0; i < c.elements; ++i)
            set.DictAppend(i == c.nullAt ? nullptr : static_cast<OdObject*>(Make()));
    }

    std::vector<CountedObject*> objects;
    int destroyed = 0;
};

TEST_F(DictSetTest, ElementsJoinWithoutLinkCounts) {
    OdDictSet set(OdCSET, nullptr, 0);
    CountedObject* a = Make();
    CountedObject* b = Make();
    EXPECT_EQ(set.Append(a), 0);
    EXPECT_EQ(set.Append(b), 0);
    EXPECT_EQ(a->GetLinkCount(), 1);
    OdObject* obj = nullptr;
    ASSERT_EQ(set.Get(obj, 1, OdSTART), 0);
    EXPECT_EQ(obj, b);
    EXPECT_EQ(b->GetLinkCount(), 1);
    EXPECT_EQ(set.Unget(obj), 0);
    // Position 0 from the current element stays where it is.
    ASSERT_EQ(set.Get(obj, 0, OdCURRENT), 0);
    EXPECT_EQ(obj, b);
    EXPECT_EQ(set.GetCurrentPos(), 1);
    EXPECT_EQ(set.Get(obj, 5, OdSTART), OdERR_END_OF_SET);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(DictSetTest, PutReplacesTheCurrentElement) {
    OdDictSet set(OdCSET, nullptr, 0);
    CountedObject* a = Make();
    CountedObject* b = Make();
    CountedObject* c = Make();
    set.Append(a);
    set.Append(b);
    ASSERT_EQ(set.Seek(1, OdSTART), 0);
    ASSERT_EQ(set.Put(c), 0);
    EXPECT_EQ(set.GetNum(), 2u);
    EXPECT_EQ(At(set, 0), a);
    EXPECT_EQ(At(set, 1), c);
    EXPECT_EQ(b->GetLinkCount(), 1);  // the replaced object is not touched
    ASSERT_EQ(set.Seek(0, OdSTART), 0);
    ASSERT_EQ(set.Delete(), 0);
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(set.GetNum(), 1u);
}

TEST_F(DictSetTest, ClearForgetsEachElementOnce) {
    OdDictSet set(OdCSET, nullptr, 0);
    EXPECT_EQ(set.Clear(), 0);
    CountedObject* a = Make();
    CountedObject* b = Make();
    a->Remember();
    b->Remember();
    set.Append(a);
    set.Append(b);
    set.Seek(1, OdSTART);
    EXPECT_EQ(set.Clear(), 0);
    EXPECT_EQ(set.GetNum(), 0u);
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(b->GetLinkCount(), 1);
    OdObject* obj = a;
    EXPECT_EQ(set.Get(obj, 0, OdCURRENT), OdERR_END_OF_SET);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(DictSetTest, DestructionLeavesTheElementsAlone) {
    CountedObject* a = Make();
    {
        OdDictSet set(OdLSET, nullptr, 0);
        set.Append(a);
    }
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST_F(DictSetTest, LazyReferencesAndMissingListsAreRefused) {
    OdDictSet set(OdCSET, nullptr, 0);
    OdOnDemand ref;
    EXPECT_EQ(set.Append(ref), OdERR_INTERNAL);
    EXPECT_EQ(set.Insert(ref), OdERR_INTERNAL);
    EXPECT_EQ(set.Put(ref), OdERR_INTERNAL);
    EXPECT_EQ(set.Unget(ref), OdERR_INTERNAL);
    OdDictSet noList(OdNOSET, nullptr, 0);
    CountedObject* a = Make();
    EXPECT_EQ(noList.Append(a), OdERR_INTERNAL);
    EXPECT_EQ(noList.Delete(), OdERR_INTERNAL);
    EXPECT_EQ(noList.Clear(), OdERR_INTERNAL);
    OdObject* obj = a;
    EXPECT_EQ(noList.Get(obj), OdERR_INTERNAL);
    EXPECT_EQ(obj, nullptr);
}

// Get moves the cursor inside the set's section without entering it again: against a twin set
// filled alike and moved through its storage's own Seek (which takes the section), every step of
// a walk from the start, the current position and the end, within and past the elements, gives
// the same result, element and cursor.
TEST_F(DictSetTest, GetMovesAsTheStorageSeekMoves) {
    const SetCase cases[] = {
        {"empty", OdCSET, 0, -1},
        {"one", OdCSET, 1, -1},
        {"four", OdCSET, 4, -1},
        {"null in the middle", OdCSET, 3, 1},
        {"list set", OdLSET, 3, -1},
    };
    struct Step {
        long pos;
        OdSeekMode mode;
    };
    const Step steps[] = {
        {0, OdSTART},  {1, OdCURRENT},  {1, OdCURRENT}, {-1, OdCURRENT}, {0, OdEND},
        {-1, OdEND},   {1, OdEND},      {-9, OdCURRENT}, {2, OdSTART},   {0, OdCURRENT},
        {-1, OdSTART}, {3, OdSTART},    {4, OdSTART},    {-3, OdEND},    {2, OdCURRENT},
        {1L << 40, OdCURRENT}, {-(1L << 40), OdEND}, {1, OdSTART},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        OdDictSet set(c.kind, nullptr, 0);
        OdDictSet twin(c.kind, nullptr, 0);
        Fill(set, c);
        for (int i = 0; i < c.elements; ++i) {
            OdObject* element = nullptr;
            ASSERT_EQ(set.Get(element, i, OdSTART), 0);
            twin.DictAppend(element);
        }
        OdSet* reference = twin.GetRep();
        ASSERT_NE(reference, nullptr);
        for (size_t at = 0; at < std::size(steps); ++at) {
            SCOPED_TRACE(at);
            OdObject* got = Make();  // overwritten by Get
            const int rc = set.Get(got, steps[at].pos, steps[at].mode);
            int expectedRc = reference->GetNum() == 0 ? OdERR_END_OF_SET : 0;
            if (expectedRc == 0 && (steps[at].pos != 0 || steps[at].mode != OdCURRENT))
                expectedRc = reference->Seek(steps[at].pos, steps[at].mode);
            OdObject* expected = nullptr;
            if (expectedRc == 0) {
                void* slot = reference->Element(reference->GetCurrentPos());
                if (slot) expected = *static_cast<OdObject**>(slot);
                else expectedRc = OdERR_END_OF_SET;
            }
            EXPECT_EQ(rc, expectedRc);
            EXPECT_EQ(got, rc == 0 ? expected : nullptr);
            EXPECT_EQ(set.GetCurrentPos(), twin.GetCurrentPos());
        }
    }
}

// The store path reads base relations and index paths by position instead of through Get from
// the start: the same element or the same end at every position, with a null element, an empty
// set and a set without list, and the cursor left where it was.
TEST_F(DictSetTest, ElementAtReadsWhatGetFromTheStartReads) {
    const SetCase cases[] = {
        {"empty", OdCSET, 0, -1},        {"one", OdCSET, 1, -1},
        {"three", OdCSET, 3, -1},        {"null in the middle", OdCSET, 3, 1},
        {"list set", OdLSET, 2, -1},     {"without list", OdNOSET, 2, -1},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        OdDictSet set(c.kind, nullptr, 0);
        Fill(set, c);
        for (uint32_t position = 0; position <= static_cast<uint32_t>(c.elements) + 1; ++position) {
            SCOPED_TRACE(position);
            const long cursor = set.GetCurrentPos();
            OdObject* read = Make();  // overwritten by both roads
            const bool found = oddictelement::ElementAt(set, position, read);
            EXPECT_EQ(set.GetCurrentPos(), cursor);
            OdObject* got = Make();
            const int rc = set.Get(got, static_cast<long>(position), OdSTART);
            EXPECT_EQ(found, rc == 0);
            EXPECT_EQ(read, got);
        }
    }
}

// The store path's walks over base relations and index paths read them a batch at a time: the
// visits are the elements ElementAt reads at 0, 1, ... up to where it answers false, across the
// batch's bounds, with null elements, and a visit that stops ends the walk there.
TEST_F(DictSetTest, EachElementVisitsWhatElementAtReadsInTurn) {
    const SetCase cases[] = {
        {"empty", OdCSET, 0, -1},         {"one", OdCSET, 1, -1},
        {"seven", OdCSET, 7, -1},         {"eight", OdCSET, 8, -1},
        {"nine", OdCSET, 9, -1},          {"sixteen", OdCSET, 16, -1},
        {"seventeen", OdCSET, 17, -1},    {"null first of a batch", OdCSET, 12, 8},
        {"null in the middle", OdCSET, 3, 1}, {"list set", OdLSET, 10, -1},
        {"without list", OdNOSET, 2, -1},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        OdDictSet set(c.kind, nullptr, 0);
        Fill(set, c);
        std::vector<OdObject*> expected;
        OdObject* read = nullptr;
        for (uint32_t position = 0; oddictelement::ElementAt(set, position, read); ++position)
            expected.push_back(read);
        const long cursor = set.GetCurrentPos();
        std::vector<OdObject*> visited;
        EXPECT_TRUE(oddictelement::EachElement<OdObject>(set, [&](OdObject* element) {
            visited.push_back(element);
            return true;
        }));
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(set.GetCurrentPos(), cursor);
        // Stopped by the visit of each element in turn: the elements up to it, and false.
        for (size_t stop = 0; stop < expected.size(); ++stop) {
            SCOPED_TRACE(stop);
            visited.clear();
            EXPECT_FALSE(oddictelement::EachElement<OdObject>(set, [&](OdObject* element) {
                visited.push_back(element);
                return visited.size() <= stop;
            }));
            EXPECT_EQ(visited, std::vector<OdObject*>(expected.begin(),
                                                      expected.begin() + stop + 1));
        }
    }
}

TEST(ClassIdSet, HoldsClassIdsByValue) {
    OdClassIdCSet set;
    EXPECT_TRUE(set.GetClassIdentifier() == OdClassIdentifier(0, 51, nullptr));
    EXPECT_EQ(set.GetAccMethod(), OdDIRECT);
    OdClassId id(150, 2);
    ASSERT_EQ(set.Append(id), 0);
    ASSERT_EQ(set.Append(OdClassId(151, 1)), 0);
    id = OdClassId(9, 9);
    ASSERT_EQ(set.Seek(0, OdSTART), 0);
    OdClassId got;
    ASSERT_EQ(set.Get(got), 0);
    EXPECT_TRUE(got == OdClassId(150, 2));
    ASSERT_EQ(set.Seek(1, OdSTART), 0);
    ASSERT_EQ(set.Get(got), 0);
    EXPECT_TRUE(got == OdClassId(151, 1));
}

TEST(KernelValueSets, TupleSetIsClass53) {
    OdTupleSet tuples;
    EXPECT_TRUE(tuples.GetClassIdentifier() == OdClassIdentifier(0, 53, nullptr));
    OdStringCSet strings;
    EXPECT_EQ(&strings.GetClassIdentifier(), &_OdNoClassIdentifier);
}

}  // namespace
