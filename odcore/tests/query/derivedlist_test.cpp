// Derived-class lists: the order a family is listed in, membership by class number, classes that
// join the family after the list was built, and what a damaged dictionary does to a list.
#include <odcore/odderivedlist.h>

#include <gtest/gtest.h>

#include <vector>

#include "querydict.h"

namespace {

std::vector<uint16_t> ClassNumbers(const OdDerivedList& list) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        OdClassId id;
        EXPECT_EQ(list.Get(i, &id), 0);
        out.push_back(id.GetClass());
    }
    return out;
}

// A (100) with derived classes B (101) and E (104), in that order; D (103) derived from B; C
// (102) unrelated.
class DerivedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = d.Class(100, "A");
        b = d.Class(101, "B");
        c = d.Class(102, "C");
        dd = d.Class(103, "D");
        e = d.Class(104, "E");
        QueryDict::Derive(b, a);
        QueryDict::Derive(e, a);
        QueryDict::Derive(dd, b);
    }

    QueryDict d;
    OdMetaPersClass* a = nullptr;
    OdMetaPersClass* b = nullptr;
    OdMetaPersClass* c = nullptr;
    OdMetaPersClass* dd = nullptr;
    OdMetaPersClass* e = nullptr;
};

TEST_F(DerivedListTest, AFamilyIsListedDepthFirstInTheOrderOfTheDerivedClasses) {
    OdDerivedList list;
    EXPECT_EQ(list.GetDictionary(), nullptr);
    ASSERT_EQ(list.AddClass(a, 0), 0);
    EXPECT_EQ(ClassNumbers(list), (std::vector<uint16_t>{100, 101, 103, 104}));
    EXPECT_EQ(list.GetDictionary(), &d.dict);

    OdDerivedList leaf;
    ASSERT_EQ(leaf.AddClass(e, 1), 0);
    EXPECT_EQ(ClassNumbers(leaf), (std::vector<uint16_t>{104}));
}

TEST_F(DerivedListTest, MembershipComparesClassNumbersOnly) {
    OdDerivedList list;
    ASSERT_EQ(list.AddClass(b, 0), 0);
    struct Case {
        OdClassId id;
        int member;
    };
    for (const Case& c : {Case{OdClassId(101, 1), 1}, Case{OdClassId(101, 9), 1},
                          Case{OdClassId(103, 0), 1}, Case{OdClassId(100, 1), 0},
                          Case{OdClassId(104, 1), 0}, Case{OdClassId(102, 1), 0},
                          Case{OdClassId(999, 1), 0}}) {
        SCOPED_TRACE(c.id.GetClass());
        EXPECT_EQ(list.IsDerivedFrom(c.id), c.member);
    }
    // Asking changed nothing.
    EXPECT_EQ(ClassNumbers(list), (std::vector<uint16_t>{101, 103}));
}

TEST_F(DerivedListTest, AClassThatJoinsTheFamilyLaterIsFoundAndAppended) {
    OdDerivedList list;
    ASSERT_EQ(list.AddClass(a, 0), 0);
    // F derives from D, G from F: both join A's family after the list was built.
    OdMetaPersClass* f = d.Class(105, "F");
    OdMetaPersClass* g = d.Class(106, "G");
    QueryDict::Derive(f, dd);
    QueryDict::Derive(g, f);
    EXPECT_EQ(list.IsDerivedFrom(OdClassId(105, 1)), 1);
    EXPECT_EQ(ClassNumbers(list), (std::vector<uint16_t>{100, 101, 103, 104, 105, 106}));
    EXPECT_EQ(list.IsDerivedFrom(OdClassId(106, 1)), 1);
    EXPECT_EQ(list.GetCount(), 6u);

    // A class of another family does not join.
    OdMetaPersClass* h = d.Class(107, "H");
    QueryDict::Derive(h, c);
    EXPECT_EQ(list.IsDerivedFrom(OdClassId(107, 1)), 0);
    EXPECT_EQ(list.GetCount(), 6u);
}

TEST_F(DerivedListTest, WithoutDictionaryEveryOtherClassIsOutside) {
    OdDerivedList empty;
    for (uint16_t number : {0, 100, 101, 102, 65535}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(empty.IsDerivedFrom(OdClassId(number, 1)), 0);
    }
    // Ids added one by one give no dictionary to ask.
    OdDerivedList byId;
    byId.Add(OdClassId(100, 1));
    byId.Add(OdClassId(100, 2));
    EXPECT_EQ(byId.GetNum(), 1u);
    EXPECT_EQ(byId.IsDerivedFrom(OdClassId(100, 5)), 1);
    EXPECT_EQ(byId.IsDerivedFrom(OdClassId(101, 1)), 0);
    EXPECT_EQ(byId.GetNum(), 1u);
}

TEST_F(DerivedListTest, AClassWithoutHandleAndANullClass) {
    OdDerivedList list;
    OdMetaPersClass loose;
    EXPECT_EQ(list.AddClass(&loose, 0), 0);
    EXPECT_EQ(ClassNumbers(list), (std::vector<uint16_t>{0}));
    EXPECT_EQ(list.AddClass(nullptr, 0), -2002);
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST_F(DerivedListTest, ADerivedClassThatCannotBeLoadedEndsTheFillWithItsError) {
    // B's second derived class is known by its id only, and the dictionary has no description.
    OdMetaTypeHandle missing(OdClassId(150, 1), &d.dict);
    b->AddDerived(&missing);
    OdDerivedList list;
    EXPECT_EQ(list.AddClass(a, 0), -2003);
    // What was appended before the failure stays.
    EXPECT_EQ(ClassNumbers(list), (std::vector<uint16_t>{100, 101, 103}));
    b->derived.pop_back();
}

TEST_F(DerivedListTest, ADerivationCycleOfADamagedDictionaryEnds) {
    // D names A among its derived classes: A, B, D, A, B, D, ... without end.
    dd->AddDerived(a->handle);
    OdDerivedList list;
    EXPECT_EQ(list.AddClass(a, 0), -2998);
    EXPECT_GT(list.GetCount(), 3u);
    dd->derived.pop_back();

    // A class that is its own base is no descendant of anything else.
    OdMetaPersClass* loop = d.Class(110, "Loop");
    QueryDict::Derive(loop, loop);
    OdDerivedList family;
    ASSERT_EQ(family.AddClass(c, 0), 0);
    EXPECT_EQ(family.IsDerivedFrom(OdClassId(110, 1)), 0);
    loop->derived.clear();
}

}  // namespace
