// Conversion of infix queries into prefix form, and the prefix trees the parser builds and writes.
#include <odcore/odchecker.h>
#include <odcore/odinit.h>
#include <odcore/odpreftree.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../kerneltest.h"
#include "querytest.h"

namespace {

// Converts the written words; the prefix form as words, or the error as "error <code>".
std::string Convert(const std::string& words) {
    OdQuery source;
    if (int err = WriteWords(source, words)) return "write error " + std::to_string(err);
    auto* target = new OdQuery(OdQUERY_PREFIX);
    const int err = source.Convert2Prefix(target);
    const std::string out = err ? "error " + std::to_string(err) : ReadWords(*target);
    ClearQueryQueueStack();  // destroys target
    return out;
}

TEST(QueryParser, InfixBecomesPrefix) {
    struct Case {
        const char* infix;
        const char* prefix;
    } cases[] = {
        {"a AND ( b OR c ) AND NOT d", "AND AND a OR b c NOT d"},
        {"a AND b OR c", "OR AND a b c"},
        {"a OR b AND c", "OR a AND b c"},
        {"a OR b XOR c", "XOR OR a b c"},
        {"NOT a AND b", "AND NOT a b"},
        {"NOT ( a OR b )", "NOT OR a b"},
        {"NOT NOT a", "NOT NOT a"},
        {"NOT a", "NOT a"},
        {"( a AND b ) OR c", "OR AND a b c"},
        {"a NAND b NOR c", "NOR NAND a b c"},
        {"a NXOR b AND c", "NXOR a AND b c"},
        {"a b", "AND a b"},  // the implicit AND of the infix queue
        {"a S:b", "AND a S:b"},
        {"1", "1"},
        {"", "1"},  // an empty query is one constant true
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infix);
        EXPECT_EQ(Convert(c.infix), c.prefix);
    }
}

TEST(QueryParser, SyntaxErrors) {
    const char* cases[] = {"NOT NOT ( a )", "( a", "a AND", "ARG", "a ARG", "AND a",
                           "a NOT b", "( )", "a 1", "NOT"};
    for (const char* infix : cases) {
        SCOPED_TRACE(infix);
        EXPECT_EQ(Convert(infix), "error -2104");
    }
}

TEST(QueryParser, ACloseBracketWithoutOpenIsASyntaxError) {
    // The queue refuses to write "a )"; a peer's bytes may still hold it.
    OdQuery written;
    ASSERT_EQ(PutLetter(written, 'a'), 0);
    uint32_t n = 0;
    const unsigned char* p = written.QueueBytes(n);
    std::vector<unsigned char> bytes(p, p + n);
    bytes.insert(bytes.end(), {8, 0, 0, 0});
    OdQuery source;
    ASSERT_EQ(source.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    auto* target = new OdQuery(OdQUERY_PREFIX);
    EXPECT_EQ(source.Convert2Prefix(target), OdERR_QUERY_SYNTAX);
    ClearQueryQueueStack();
}

TEST(QueryParser, APrefixQueryIsNotConvertedAgain) {
    OdQuery prefix(OdQUERY_PREFIX);
    ASSERT_EQ(PutLetter(prefix, 'a'), 0);
    OdQuery target(OdQUERY_PREFIX);
    EXPECT_EQ(prefix.Convert2Prefix(&target), OdERR_INTERNAL);
    // A named argument in prefix form is read as it was written.
    OdQuery withArgument(OdQUERY_PREFIX);
    ASSERT_EQ(withArgument.PutArgument(kQueryClass, 0, OdString("text"), nullptr), 0);
    OdOpId code = 0;
    ASSERT_EQ(withArgument.NextOperation(code), 0);
    EXPECT_EQ(code, OdOP_ARGUMENT);
}

TEST(QueryParser, DeepNestingStopsAtOneHundredFiftyStates) {
    std::string shallow, deep;
    for (int i = 0; i < 100; ++i) shallow += "( ";
    shallow += "a";
    for (int i = 0; i < 100; ++i) shallow += " )";
    EXPECT_EQ(Convert(shallow), "a");
    for (int i = 0; i < 150; ++i) deep += "( ";
    deep += "a";
    for (int i = 0; i < 150; ++i) deep += " )";
    EXPECT_EQ(Convert(deep), "error -2104");
    std::string nots;
    for (int i = 0; i < 200; ++i) nots += "NOT ";
    EXPECT_EQ(Convert(nots + "a"), "error -2104");
}

TEST(QueryParser, SubQueriesConvertIntoTheirOwnQueries) {
    OdQuery source;
    auto* sub = new OdQuery();
    ASSERT_EQ(PutLetter(*sub, 'x'), 0);
    ASSERT_EQ(PutLetter(source, 'a'), 0);
    ASSERT_EQ(source.SetBoolOp(OdBOOL_OR), 0);
    ASSERT_EQ(source.PutSubQuery(kQueryClass, 3, sub, 1, 0, nullptr), 0);
    auto* target = new OdQuery(OdQUERY_PREFIX);
    ASSERT_EQ(source.Convert2Prefix(target), 0);
    // x = 1 stands in the sub-query's own receiving query, one sub-query operation outside.
    EXPECT_EQ(ReadWords(*target), "OR a SUB[x]");
    ClearQueryQueueStack();
    source.FreeSubQueries();
}

TEST(QueryParser, NestedAndEmptySubQueries) {
    OdQuery source;
    auto* outerSub = new OdQuery();
    auto* innerSub = new OdQuery();
    ASSERT_EQ(WriteWords(*innerSub, "y OR z"), 0);
    ASSERT_EQ(PutLetter(*outerSub, 'x'), 0);
    ASSERT_EQ(outerSub->PutSubQuery(kQueryClass, 1, innerSub, 1, 0, nullptr), 0);
    ASSERT_EQ(source.PutSubQuery(kQueryClass, 2, outerSub, 1, 0, nullptr), 0);
    ASSERT_EQ(source.SetBoolOp(OdBOOL_AND), 0);
    ASSERT_EQ(source.PutSubQuery(kQueryClass, 4, nullptr, 1, 0, nullptr), 0);  // no query: SUBQ END
    auto* target = new OdQuery(OdQUERY_PREFIX);
    ASSERT_EQ(source.Convert2Prefix(target), 0);
    EXPECT_EQ(ReadWords(*target), "AND SUB[AND x SUB[OR y z]] SUB[]");
    ClearQueryQueueStack();
    source.FreeSubQueries();
}

TEST(QueryParser, ASyntaxErrorInsideASubQueryFailsTheConversion) {
    OdQuery source;
    auto* sub = new OdQuery();
    ASSERT_EQ(WriteWords(*sub, "x AND"), 0);
    ASSERT_EQ(source.PutSubQuery(kQueryClass, 2, sub, 1, 0, nullptr), 0);
    auto* target = new OdQuery(OdQUERY_PREFIX);
    EXPECT_EQ(source.Convert2Prefix(target), OdERR_QUERY_SYNTAX);
    ClearQueryQueueStack();
    source.FreeSubQueries();
    // The conversion state is clean: the next conversion works.
    EXPECT_EQ(Convert("a OR b"), "OR a b");
}

// ---- prefix trees ----

OdPrefTree* Leaf(char letter) {
    OdQuery q(OdQUERY_PREFIX);
    PutLetter(q, letter);
    OdOpId code = 0;
    q.NextOperation(code);
    auto* content = new OdPrefMemb();
    void* raw = nullptr;
    q.GetRawMember(raw, content->length);
    content->data = static_cast<unsigned char*>(raw);
    return MakePrefLeaf(content);
}

TEST(PrefixTree, WritingConsumesTheTree) {
    OdPrefTree* tree = MakePrefNode(
        OdBOOL_OR, MakePrefNode(OdBOOL_AND, Leaf('a'), Leaf('b')), MakePrefNotNode(Leaf('c')));
    OdQuery q(OdQUERY_PREFIX);
    ASSERT_EQ(PutPrefTree(tree, &q), 0);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(ReadWords(q), "OR AND a b NOT c");
}

TEST(PrefixTree, NotAIsWrittenAsNotAndTheMember) {
    OdPrefTree* tree = MakePrefNotNode(Leaf('a'));
    OdQuery q(OdQUERY_PREFIX);
    ASSERT_EQ(PutPrefTree(tree, &q), 0);
    uint32_t n = 0;
    const unsigned char* bytes = q.QueueBytes(n);
    ASSERT_GT(n, 9u);
    EXPECT_EQ(bytes[0], OdOP_BOOL_OP);
    EXPECT_EQ(bytes[4], 0x10);
    EXPECT_EQ(bytes[5], OdOP_MEMBER);
}

TEST(PrefixTree, ALeafWithoutContentIsAnErrorAndTheRestIsFreed) {
    OdPrefTree* tree = MakePrefNode(OdBOOL_AND, Leaf('a'), MakePrefLeaf(nullptr));
    OdQuery q(OdQUERY_PREFIX);
    EXPECT_EQ(PutPrefTree(tree, &q), OdERR_INTERNAL);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->left, nullptr);  // written and gone
    ASSERT_NE(tree->right, nullptr);  // not written, still there
    FreePrefTree(tree);
    EXPECT_EQ(tree, nullptr);
}

TEST(PrefixTree, EmitWithoutAConversionIsRefused) {
    OdPrefTree* tree = Leaf('a');
    EXPECT_EQ(EmitPrefTree(tree), OdERR_INTERNAL);
    EXPECT_EQ(MakePrefSubQueryLeaf(tree), nullptr);
    EXPECT_EQ(MakePrefEmptySubQueryLeaf(), nullptr);
    ASSERT_NE(tree, nullptr);  // nothing was written or freed
    FreePrefTree(tree);
}

}  // namespace

namespace {

TEST(QueryParser, LegacyRecordsConvertIntoCurrentOnes) {
    // An older peer's infix queue: one member holding a 10-byte object identity, a sort member.
    std::vector<unsigned char> bytes = {2, 0, 0, 0, 21, 0, 0, 0, 120, 0, 1, 0, 0, 0,
                                        15, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 10, 0};
    for (unsigned char i = 1; i <= 10; ++i) bytes.push_back(i);
    OdQuery sortPart(OdQUERY_PREFIX);
    ASSERT_EQ(sortPart.PutSortMember(kQueryClass, 2, OdT_LONG, 1, 0, 12, 4, 1), 0);
    uint32_t n = 0;
    const unsigned char* p = sortPart.QueueBytes(n);
    const std::vector<unsigned char> implicitAnd = {6, 0, 0, 0, 1};
    bytes.insert(bytes.end(), implicitAnd.begin(), implicitAnd.end());
    bytes.insert(bytes.end(), p, p + n);
    OdQuery source;
    ASSERT_EQ(source.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    source.SetLegacy(true);
    auto* target = new OdQuery(OdQUERY_PREFIX);
    ASSERT_EQ(source.Convert2Prefix(target), 0);
    EXPECT_FALSE(target->IsLegacy());
    OdOpId code = 0;
    ASSERT_EQ(target->NextOperation(code), 0);
    ASSERT_EQ(code, OdOP_BOOL_OP);
    uint8_t op = 0;
    ASSERT_EQ(target->GetBoolOp(op), 0);
    ASSERT_EQ(target->NextOperation(code), 0);
    OdClassId cid;
    uint16_t pos = 0, count = 0, cmp = 0, rel = 0, flags = 9;
    char type = 0;
    void* value = nullptr;
    uint32_t elements = 0;
    ASSERT_EQ(target->GetMember(cid, pos, type, count, value, cmp, elements, rel), 0);
    const auto* v = static_cast<const unsigned char*>(value);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], i + 1);
    for (int i = 10; i < 14; ++i) EXPECT_EQ(v[i], 0);  // widened to a reference slot
    delete[] v;
    ASSERT_EQ(target->NextOperation(code), 0);
    OdSortOp order = 0;
    int16_t len = 0, max = 0;
    ASSERT_EQ(target->GetSortMember(cid, pos, type, count, order, len, max, flags), 0);
    EXPECT_EQ(len, -1);  // the limits an older peer's record does not carry
    EXPECT_EQ(max, -1);
    EXPECT_EQ(flags, 0);
    ClearQueryQueueStack();
}

}  // namespace

namespace {

using QueryParserInKernel = KernelTest;

// Conversions share one level stack: a conversion waits while another thread holds critical
// section 4 of the kernel's thread manager.
TEST_F(QueryParserInKernel, AConversionWaitsForTheHolderOfSectionFour) {
    std::atomic<bool> converted{false};
    std::thread other;
    {
        CSChecker hold("test", OdCSBuildQTree, OdRoot::ThreadMgr());
        other = std::thread([&] {
            EXPECT_EQ(Convert("a OR b AND c"), "OR a AND b c");
            converted = true;
        });
        // The other thread cannot finish while the section is held here; this thread, holding
        // it, converts freely (the section is recursive).
        EXPECT_EQ(Convert("NOT ( a OR b )"), "NOT OR a b");
        EXPECT_FALSE(converted.load());
    }
    other.join();
    EXPECT_TRUE(converted.load());
}

}  // namespace

namespace {

// Damaged queues from a peer, made by flipping and cutting the bytes of a valid one: reading and
// converting them ends with a code, never a crash, a hang or a leak.
TEST(QueryParser, DamagedQueuesNeverCrashTheReaderOrTheParser) {
    OdQuery convertible, withArgument;
    ASSERT_EQ(WriteWords(convertible, "a AND ( b OR NOT c ) XOR d S:e"), 0);
    ASSERT_EQ(WriteWords(withArgument, "a ARG 1"), 0);
    std::vector<unsigned char> originals[2];
    for (int i = 0; i < 2; ++i) {
        uint32_t n = 0;
        const unsigned char* p = (i ? withArgument : convertible).QueueBytes(n);
        originals[i].assign(p, p + n);
    }
    EXPECT_EQ(Convert("a AND ( b OR NOT c ) XOR d S:e"), "XOR AND a OR b NOT c AND d S:e");
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes = originals[round % 2];
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[next() % bytes.size()] = static_cast<unsigned char>(next());
        if (next() % 3 == 0) bytes.resize(next() % bytes.size());
        OdQuery source;
        ASSERT_EQ(source.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        source.SetLegacy(next() % 2);
        auto* target = new OdQuery(OdQUERY_PREFIX);
        const int err = source.Convert2Prefix(target);
        EXPECT_TRUE(err == 0 || err == OdERR_QUERY_SYNTAX) << err;
        if (err == 0) ReadWords(*target);
        ClearQueryQueueStack();
        ReadWords(source);
    }
}

}  // namespace
