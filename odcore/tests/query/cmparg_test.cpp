// Comparison arguments: their kinds, the in-memory records' sub-query lists and the full-text
// expression.
#include <odcore/odqlist.h>
#include <odcore/odqtcmparg.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds comparison argument records by hand, without a database, and checks what they answer. The
// MemoryArgs fixture owns two reference lists and lends them to one record: SetObject marks the
// ends of the lists, references are then appended, and ResetSubLists cuts the lists back to the
// marks, so the calls have to come in that order. The full-text tests fold NOT and the two-operand
// operators over false (0), true (1) and undecided (2). SetNot and SetBoolOp write into the record
// they are called on and replace the text it held.
TEST(CmpArgs, EachKindAnswersItsConstant) {
    OdQTBufCmpArgs buffer;
    OdQTXCmpArgs key;
    OdQTMemoryCmpArgs memory;
    OdQTMemMergeArgs merge(memory);
    OdQTFTCmpArgs fullText;
    const OdQTCmpArg* all[] = {&buffer, &key, &memory, &merge, &fullText};
    // The kind at index i belongs to the record at index i, so both arrays and the loop limit of 5
    // have to change together.
    const int32_t kinds[] = {1, 2, 4, 8, 0x8000};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i]->GetType(), kinds[i]);
        EXPECT_EQ(all[i]->base, nullptr);
        EXPECT_EQ(all[i]->sortValues, nullptr);
        EXPECT_EQ(all[i]->sortDescs, nullptr);
    }
    EXPECT_EQ(key.key, nullptr);
    EXPECT_EQ(key.keyLen, 0u);
    EXPECT_TRUE(buffer.ref.GetObjId() == OdObjId());
}

// Three and five references with current positions 1 and 4.
class MemoryArgs : public ::testing::Test {
protected:
    // Append adds to what is there, so a second call needs lists that were cleared first; without
    // that they would hold 6 and 10 references.
    void SetUp() override {
        for (int list = 0; list < 2; ++list)
            for (uint32_t i = 0; i < (list ? 5u : 3u); ++i) {
                OdQRef r;
                r.ref = OdRef(OdObjId(0, i + 1), 0, OdClassId(120, 1));
                ASSERT_EQ(lists[list].Append(r), 0);
            }
        // The positions differ from the counts (1 against 3, 4 against 5), so a mark taken from
        // the position by mistake would show.
        lists[0].position = 1;
        lists[1].position = 4;
        // The record only borrows the array; the fixture stays its owner.
        args.refLists = lists;
        args.refListCount = 2;
    }
    // Declared before args, so args is destroyed first and its list pointer never outlives the
    // lists.
    OdQRefList lists[2];
    OdQTMemoryCmpArgs args;
};

TEST_F(MemoryArgs, SetObjectMarksWhereTheObjectsReferencesWillStart) {
    // Any non-null pointer would do here; it lets the test see that SetObject clears value.
    args.value = &args;
    args.SetObject(nullptr, 7);
    EXPECT_EQ(args.object, nullptr);
    EXPECT_EQ(args.value, nullptr);
    EXPECT_EQ(args.objectNo, 7u);
    EXPECT_EQ(lists[0].mark, 3u) << "the end of the list, not its current position";
    EXPECT_EQ(lists[1].mark, 5u);
}

// A rejected object's references leave the lists; those of the objects before it stay, and so
// do the references of an object that matched.
TEST_F(MemoryArgs, ARejectedObjectsReferencesAreRemoved) {
    struct Case {
        const char* name;
        // With {2, 1} the lists grow from 3 and 5 to 5 and 6; a rejection has to bring them back
        // to 3 and 5.
        uint32_t appended[2];  // references the object appends to each list
        bool rejected;
        uint32_t counts[2];
    };
    const Case cases[] = {
        {"rejected with references in both lists", {2, 1}, true, {3, 5}},
        {"rejected with references in one list", {0, 4}, true, {3, 5}},
        {"rejected without references", {0, 0}, true, {3, 5}},
        {"matched", {2, 1}, false, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (OdQRefList& list : lists) list.Clear();
        // Called directly, because the cases share one fixture; it also puts the positions back to
        // 1 and 4.
        SetUp();  // three and five references again
        // Has to come before the appends: the marks are the counts at this moment, 3 and 5.
        args.SetObject(nullptr, 9);
        for (int l = 0; l < 2; ++l)
            for (uint32_t i = 0; i < c.appended[l]; ++i) {
                OdQRef r;
                r.ref = OdRef(OdObjId(0, 100 + i), 0, OdClassId(120, 1));
                // The object's number serves as a tag, by which the loop below tells its
                // references from those of SetUp.
                r.position = 9;
                ASSERT_EQ(lists[l].Append(r), 0);
            }
        if (c.rejected) args.ResetSubLists();
        for (int l = 0; l < 2; ++l) {
            EXPECT_EQ(lists[l].GetCount(), c.counts[l]);
            // Counting the tagged references shows which ones were removed; the totals alone would
            // also fit if older ones had gone instead.
            uint32_t ofObject = 0;
            for (uint32_t i = 0; i < lists[l].GetCount(); ++i) {
                OdQRef r;
                ASSERT_EQ(lists[l].Get(r, static_cast<long>(i), OdSTART), 0);
                if (r.position == 9) ++ofObject;
            }
            EXPECT_EQ(ofObject, c.rejected ? 0u : c.appended[l]);
            EXPECT_LT(lists[l].position, lists[l].GetCount()) << "the position stays inside";
        }
    }
}

TEST_F(MemoryArgs, AMergeRecordSharesTheListsAndNothingIsFreed) {
    args.objectNo = 3;
    {
        // Allocated in an inner block so that its destructor has run before the lists are looked
        // at again.
        auto merge = std::make_unique<OdQTMemMergeArgs>(args);
        EXPECT_EQ(merge->refLists, lists);
        EXPECT_EQ(merge->refListCount, 2);
        EXPECT_EQ(merge->objectNo, 3u);
        EXPECT_EQ(merge->GetType(), 8);
    }
    EXPECT_EQ(lists[1].GetCount(), 5u);  // the merge record released nothing
}

OdQTFTCmpArgs Undecided(const char* text) { return OdQTFTCmpArgs(OdString(text), OdFT_UNDECIDED); }
// A decided value carries no text, since its result no longer depends on a search.
OdQTFTCmpArgs Constant(FtVal v) { return OdQTFTCmpArgs(OdString(), v); }

// AddArg joins the pieces without a separator: "noise" and then "wall" give "noisewall".
TEST(FullTextArgs, ADefaultRecordIsUndecidedAndEmpty) {
    OdQTFTCmpArgs a;
    EXPECT_EQ(a.GetVal(), OdFT_UNDECIDED);
    EXPECT_TRUE(a.GetArg().IsEmpty());
    a.AddArg(OdString("noise"), nullptr);
    a.AddArg(OdString("wall"), nullptr);
    EXPECT_STREQ(a.GetArg().StrGet(), "noisewall");
}

TEST(FullTextArgs, NegationInvertsConstantsAndWrapsText) {
    // Starts with a text and a value that are both wrong for the result, so SetNot has to replace
    // the two of them.
    OdQTFTCmpArgs out(OdString("old"), OdFT_TRUE);
    const OdQTFTCmpArgs t = Undecided("T");
    ASSERT_EQ(out.SetNot(&t), 0);
    EXPECT_STREQ(out.GetArg().StrGet(), "NOT(T)");
    EXPECT_EQ(out.GetVal(), OdFT_UNDECIDED);
    const OdQTFTCmpArgs one = Constant(OdFT_TRUE);
    ASSERT_EQ(out.SetNot(&one), 0);
    EXPECT_EQ(out.GetVal(), OdFT_FALSE);
    EXPECT_TRUE(out.GetArg().IsEmpty());
    // The operand may be the record itself.
    OdQTFTCmpArgs self = Undecided("S");
    ASSERT_EQ(self.SetNot(&self), 0);
    EXPECT_STREQ(self.GetArg().StrGet(), "NOT(S)");
}

TEST(FullTextArgs, BooleanCombinations) {
    // A constant either decides the result or drops out: 0 AND R is 0, 1 AND R is just R, and 1
    // XOR R turns into NOT(R). Two undecided operands of XOR or NXOR are spelled out with AND, OR
    // and NOT.
    struct Case {
        uint16_t op;
        FtVal l, r;
        FtVal val;
        const char* expr;
    } cases[] = {
        {OdFT_AND, 2, 2, 2, "AND(L, R)"},
        {OdFT_AND, 0, 2, 0, ""},
        {OdFT_AND, 2, 0, 0, ""},
        {OdFT_AND, 1, 2, 2, "R"},
        {OdFT_AND, 2, 1, 2, "L"},
        {OdFT_AND, 1, 1, 1, ""},
        {OdFT_OR, 1, 2, 1, ""},
        {OdFT_OR, 0, 2, 2, "R"},
        {OdFT_OR, 0, 0, 0, ""},
        {OdFT_OR, 2, 2, 2, "OR(L, R)"},
        {OdFT_XOR, 1, 2, 2, "NOT(R)"},
        {OdFT_XOR, 0, 2, 2, "R"},
        {OdFT_XOR, 2, 1, 2, "NOT(L)"},
        {OdFT_XOR, 1, 0, 1, ""},
        {OdFT_XOR, 1, 1, 0, ""},
        {OdFT_XOR, 2, 2, 2, "OR( AND(L, NOT(R)), AND(NOT(L), R) )"},
        {OdFT_NXOR, 1, 2, 2, "R"},
        {OdFT_NXOR, 0, 2, 2, "NOT(R)"},
        {OdFT_NXOR, 2, 0, 2, "NOT(L)"},
        {OdFT_NXOR, 0, 0, 1, ""},
        {OdFT_NXOR, 2, 2, 2, "OR( AND(L, R), AND(NOT(L), NOT(R)) )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.l) + " " + std::to_string(c.r));
        // Only an undecided operand gets a text, so a letter in the result shows which side
        // survived.
        const OdQTFTCmpArgs left(c.l == 2 ? OdString("L") : OdString(), c.l);
        const OdQTFTCmpArgs right(c.r == 2 ? OdString("R") : OdString(), c.r);
        // Neither "stale" nor 7 occurs among the expected results, so a field left unwritten fails
        // the case.
        OdQTFTCmpArgs out(OdString("stale"), 7);
        ASSERT_EQ(out.SetBoolOp(c.op, &left, &right), 0);
        EXPECT_EQ(out.GetVal(), c.val);
        EXPECT_STREQ(out.GetArg().StrGet(), c.expr);
    }
}

TEST(FullTextArgs, NoExpressionHoldsAnEmptyOperand) {
    // (a AND 1) OR (0 OR b): the constants fold away before the texts meet.
    const OdQTFTCmpArgs a = Undecided("a"), b = Undecided("b"), one = Constant(1), zero = Constant(0);
    OdQTFTCmpArgs left, right, top;
    // Gives the text "a" with an undecided value, and the next line gives "b" in the same way; a
    // wrong fold in either would show in the final text.
    left.SetBoolOp(OdFT_AND, &a, &one);
    right.SetBoolOp(OdFT_OR, &zero, &b);
    top.SetBoolOp(OdFT_OR, &left, &right);
    EXPECT_STREQ(top.GetArg().StrGet(), "OR(a, b)");
}

TEST(FullTextArgs, AnUnknownKindLeavesTheValue) {
    const OdQTFTCmpArgs l = Undecided("L"), r = Undecided("R");
    OdQTFTCmpArgs out(OdString("stale"), OdFT_TRUE);
    // The unknown operator is no error: the call returns 0 and empties the text, but the value
    // from before the call stays.
    ASSERT_EQ(out.SetBoolOp(0x110, &l, &r), 0);
    EXPECT_EQ(out.GetVal(), OdFT_TRUE);
    EXPECT_TRUE(out.GetArg().IsEmpty());
}

}  // namespace
