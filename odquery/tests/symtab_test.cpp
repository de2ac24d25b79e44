// The symbol table: hashing, scopes, removal, class symbols and the association lists.
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

// The table gets pointers to the type system and the error list, so both are declared before it
// and are destroyed after it. A fresh table per test means that counts and order start from
// nothing.
class OqlSymbols : public ::testing::Test {
protected:
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    OdSymTab table{&types, &errors};
};

TEST(OqlSymbolHash, BucketsFollowTheShiftAndXorHash) {
    // The hash doubles the running value and XORs in the next character, then takes the remainder
    // by 1009. For "ab": 97 * 2 = 194, and 194 XOR 98 = 160. For "select" the running value ends
    // at 2678, and 2678 - 2 * 1009 = 660.
    struct Case {
        const char* name;
        int32_t bucket;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 160},
        {"select", 660},
        // Bytes above 127 count as negative: ((2*0) XOR -61) AND 0x3FFF = 16323, 16323 % 1009.
        {"\xC3", 16323 % 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdSymTab::Hash(c.name), c.bucket);
    }
}

TEST_F(OqlSymbols, ANameStandsOncePerScope) {
    OdOqlType* t1 = OdOqlStaticTypes::Basic(OdOQL_INT);
    OdOqlType* t2 = OdOqlStaticTypes::Basic(OdOQL_LONG);
    OdSymbol* x = table.FindOrInsert("x", t1, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(table.FindOrInsert("x", t2, 0), x);
    // The second insertion offered another type, but the existing symbol keeps its first one.
    EXPECT_EQ(x->GetType(), t1);
    OdSymbol* x1 = table.FindOrInsert("x", t2, 1);
    ASSERT_NE(x1, nullptr);
    EXPECT_NE(x1, x);
    EXPECT_EQ(x1->Scope, 1);
    EXPECT_EQ(table.Find("x", 0), x);
    EXPECT_EQ(table.Find("x", 1), x1);
    // Find looks in the given scope alone; it does not fall back to scopes 1 or 0.
    EXPECT_EQ(table.Find("x", 2), nullptr);
    // Three calls, two symbols: finding an existing name does not count as an insertion.
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.GetBucket(OdSymTab::Hash("x")), x1);  // the newest heads the chain
    EXPECT_EQ(table.GetFirst(), x);                      // the oldest heads the order
}

TEST_F(OqlSymbols, TwoNamesOfOneBucketAreBothFound) {
    // "ab" and the name whose hash differs by 1009: both land in bucket 160.
    std::string other;
    // Searching keeps the test free of a hand-picked name. Two backquotes qualify, for example: 96
    // * 2 = 192, and 192 XOR 96 = 160. Both loops stop once a name is found.
    for (int c1 = 'A'; c1 <= 'z' && other.empty(); ++c1)
        for (int c2 = 'A'; c2 <= 'z' && other.empty(); ++c2) {
            const std::string candidate{char(c1), char(c2)};
            if (candidate != "ab" && OdSymTab::Hash(candidate.c_str()) == 160) other = candidate;
        }
    ASSERT_FALSE(other.empty());
    OdSymbol* first = table.FindOrInsert("ab", nullptr, 0);
    OdSymbol* second = table.FindOrInsert(other.c_str(), nullptr, 0);
    EXPECT_EQ(table.Find("ab", 0), first);
    EXPECT_EQ(table.Find(other.c_str(), 0), second);
    EXPECT_EQ(table.GetBucket(160), second);
    // The older symbol is reached through the chain, while the table order checked next runs the
    // opposite way.
    EXPECT_EQ(second->ChainNext, first);
    EXPECT_EQ(table.GetFirst(), first);
    EXPECT_EQ(first->TableNext, second);

    // "ab" is the end of its chain and the start of the table order, so this removal has to repair
    // both links.
    EXPECT_EQ(table.Remove("ab", 0), 0);
    EXPECT_EQ(table.Find(other.c_str(), 0), second);
    EXPECT_EQ(table.GetFirst(), second);
    EXPECT_EQ(table.GetLast(), second);
}

TEST_F(OqlSymbols, RemovingTheOnlySymbolAndThenAnAbsentOne) {
    table.FindOrInsert("x", nullptr, 0);
    EXPECT_EQ(table.Remove("x", 0), 0);
    EXPECT_EQ(table.GetFirst(), nullptr);
    EXPECT_EQ(table.GetLast(), nullptr);
    EXPECT_EQ(table.GetCount(), 1);  // counts insertions only
    EXPECT_EQ(errors.GetCount(), 0);
    // The failure is reported twice, as the return value and as an entry in the error list with
    // the same code.
    EXPECT_EQ(table.Remove("x", 0), -3013);
    ASSERT_EQ(errors.GetCount(), 1);
    EXPECT_EQ(errors[0].Code, -3013);
    EXPECT_EQ(Text(errors[0].Text), "removing symbol x from symboltable");
}

TEST_F(OqlSymbols, RemovingTheLastOfThreeMovesTheEndBack) {
    OdSymbol* a = table.FindOrInsert("a", nullptr, 0);
    OdSymbol* b = table.FindOrInsert("b", nullptr, 0);
    table.FindOrInsert("c", nullptr, 0);
    EXPECT_EQ(table.Remove("c", 0), 0);
    EXPECT_EQ(table.GetLast(), b);
    // The link to the removed symbol must be cleared, or a walk in insertion order would run into
    // it.
    EXPECT_EQ(b->TableNext, nullptr);
    OdSymbol* d = table.FindOrInsert("d", nullptr, 0);
    // A new symbol is attached to the moved end, which shows that the end pointer is usable and
    // not just correct to read.
    EXPECT_EQ(b->TableNext, d);
    EXPECT_EQ(table.Remove("b", 0), 0);
    // Removing from the middle joins the neighbours.
    EXPECT_EQ(a->TableNext, d);
}

TEST_F(OqlSymbols, ClassSymbolsAreWalkedInInsertionOrder) {
    // Null asks for the first class symbol; in an empty table there is none.
    EXPECT_EQ(table.NextClassSymbol(nullptr), nullptr);
    table.FindOrInsert("i", OdOqlStaticTypes::Basic(OdOQL_INT), 0);
    table.FindOrInsert("untyped", nullptr, 0);
    OdSymbol* cls = table.FindOrInsert("C", types.NewClass(&table), 0);
    table.FindOrInsert("s", types.NewStruct(), 0);
    EXPECT_EQ(table.NextClassSymbol(nullptr), cls);
    // The search goes on after the symbol passed in, and skips the struct just as it skipped the
    // int and the untyped symbol.
    EXPECT_EQ(table.NextClassSymbol(cls), nullptr);
}

// A handle that counts its destruction.
class CountedHandle : public OdOqlHandle {
public:
    // Keeps a reference to the test's own counter, so the count can still be read after the handle
    // is gone.
    explicit CountedHandle(int& destroyed) : destroyed(destroyed) {}
    ~CountedHandle() override { ++destroyed; }
    int& destroyed;
};

TEST_F(OqlSymbols, SymbolsOwnTheirValueAndHandle) {
    OdSymbol* s = table.FindOrInsert("v", nullptr, 0);
    int destroyed = 0;
    auto* handle = new CountedHandle(destroyed);
    s->SetHandle(handle);
    // Setting the handle already held must not destroy it, or the symbol would be left with a
    // dangling pointer.
    s->SetHandle(handle);  // the same: kept
    EXPECT_EQ(destroyed, 0);
    s->SetHandle(new CountedHandle(destroyed));
    EXPECT_EQ(destroyed, 1);

    const int32_t one = 1;
    auto* value = new OdOqlDirectValue(&one, 4);
    s->SetValue(value);
    s->SetValue(value);
    EXPECT_EQ(s->GetValue(), value);
    s->SetValue(new OdOqlStringValue(OdString("w")));  // the old one goes (ASan checks)
    // The list entry refers back to its own symbol, so Clear meets a symbol that is named in its
    // own list.
    s->Derived.Add(new SymObj(s), 1);

    // Given a value other than 0 so that the reset by Clear can be observed.
    table.ScopeCounter = 4;
    table.Clear();  // destroys the symbol with its handle and value
    // One destruction came from the replacement and one from Clear.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(table.ScopeCounter, 0);
    EXPECT_EQ(table.GetCount(), 0);
    for (int32_t i = 0; i < OdSymTab::kBuckets; ++i) ASSERT_EQ(table.GetBucket(i), nullptr);
    EXPECT_EQ(table.Find("v", 0), nullptr);
}

TEST_F(OqlSymbols, AssociationListsCopyTheirElements) {
    OdSymbol* x = table.FindOrInsert("x", nullptr, 0);
    OdSymbol* y = table.FindOrInsert("y", nullptr, 0);
    OdSymbol* outer = table.FindOrInsert("o", nullptr, 0);
    OdSymbolAssocList list;
    list.Add(new OdSymbolAssoc(x, outer, nullptr), 1);
    auto* second = new OdSymbolAssoc(y, nullptr, nullptr);
    // Set to a value of its own so that the copy can be shown to carry the condition along with
    // the symbols.
    second->CountCondition.MatchCount = 3;
    list.Add(second, 1);
    // A new association starts with MatchOp 5; the fallback 0 makes a missing element fail the
    // comparison.
    EXPECT_EQ(list.GetAt(0, 0) ? static_cast<OdSymbolAssoc*>(list.GetAt(0, 0))->CountCondition.MatchOp : 0, 5);
    EXPECT_EQ(list.FindOuter(x), outer);
    // The lookup goes by the inner symbol, so one that appears just as an outer symbol finds
    // nothing.
    EXPECT_EQ(list.FindOuter(outer), nullptr);

    std::unique_ptr<OdSymbolAssocList> copy(list.Copy());
    ASSERT_EQ(copy->GetCount(), 2);
    OdSymbolAssoc* copied = copy->Find(y);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, second);
    EXPECT_EQ(copied->CountCondition.MatchCount, 3u);
    // The copy is destroyed first: if the two lists shared elements, the check that follows would
    // read a deleted one.
    copy.reset();
    EXPECT_EQ(list.Find(y), second);  // the original is intact
}

}  // namespace
