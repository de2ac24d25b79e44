// Queries no program of ours writes: nesting far deeper than any query needs, chains of
// operators long enough to exhaust a recursive reader, and sub-query records that name their own
// query. Building, converting, printing and freeing must end with a result or a code, never by
// exhausting the stack.
#include <odcore/odpreftree.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>
#include <odtypes/odblob.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "qtreetest.h"
#include "querytest.h"

namespace {

class HostileQueryTest : public QTreeFixture {};

// Depths far beyond any written query: a reader that recurses once per level runs out of stack.
constexpr int kDeep = 200000;

std::string BytesOf(const OdQuery& q) {
    uint32_t length = 0;
    const unsigned char* bytes = q.QueueBytes(length);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// The bytes of what writes, repeated: long queues as a peer could send them, made at once.
std::string Repeated(const std::function<void(OdQuery&)>& write, int times) {
    OdQuery once(OdQUERY_PREFIX);
    write(once);
    const std::string piece = BytesOf(once);
    std::string bytes;
    bytes.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) bytes += piece;
    return bytes;
}

TEST_F(HostileQueryTest, DeepPrefixNestingIsRefusedNotRecursedInto) {
    struct Case {
        const char* what;
        uint8_t op;
        bool binary;
    } cases[] = {
        {"NOT chain", OdBOOL_NOT, false},
        {"AND chain", OdBOOL_AND, true},
        {"OR chain", OdBOOL_OR, true},
        {"NXOR chain", OdBOOL_NXOR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes =
            Repeated([&](OdQuery& q) { q.SetBoolOp(c.op); }, kDeep) +
            Repeated([&](OdQuery& q) { Lanes(q, 7, 1); }, c.binary ? kDeep + 1 : 1);
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        ASSERT_EQ(q.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        int rc = 0;
        counter = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_EQ(rc, OdERR_QUERY_SYNTAX);
        EXPECT_EQ(root, nullptr);
    }
}

// A chain of one operator as deep as a tree may be: every pass over it works; one level more is
// refused.
TEST_F(HostileQueryTest, ATreeAsDeepAsAllowedIsUsableOneLevelMoreIsNot) {
    for (const uint8_t op : {OdBOOL_OR, OdBOOL_NOT}) {
        SCOPED_TRACE(op == OdBOOL_OR ? "OR chain" : "NOT chain");
        for (const int depth : {OdQTREE_MAX_DEPTH, OdQTREE_MAX_DEPTH + 1}) {
            SCOPED_TRACE(depth);
            OdQuery q(dict.get(), OdQUERY_PREFIX);
            for (int i = 1; i < depth; ++i) ASSERT_EQ(q.SetBoolOp(op), 0);
            for (int i = 0; i < (op == OdBOOL_OR ? depth : 1); ++i) Lanes(q, i, 1);
            int rc = 0;
            counter = 0;
            std::unique_ptr<OdQTElem> root(Build(q, rc));
            if (depth > OdQTREE_MAX_DEPTH) {
                EXPECT_EQ(rc, OdERR_QUERY_SYNTAX);
                EXPECT_EQ(root, nullptr);
                continue;
            }
            ASSERT_GE(rc, 0);
            ASSERT_NE(root, nullptr);
            int error = 0;
            std::unique_ptr<OdQTElem> copy(root->Clone(error, 0));
            EXPECT_EQ(error, 0);
            OdQuery written(dict.get(), OdQUERY_PREFIX);
            ASSERT_EQ(root->PutQuery(&written), 0);
            counter = 0;
            std::unique_ptr<OdQTElem> again(Build(written, rc));
            EXPECT_GE(rc, 0);
            EXPECT_NE(again, nullptr);
            OdQTreeOptimizer optimizer(dict.get(), dict->GetTypeMgr());
            OdQTElem* optimized = root.release();
            EXPECT_GE(optimizer.OptimizeTree(&optimized), 0);
            delete optimized;
        }
    }
}

// A sub-query record that names its own query (or an enclosing one) would be built inside itself
// without end.
TEST_F(HostileQueryTest, ASubQueryNamingItsOwnQueryEndsWithACode) {
    const OdClassId lane(202, 1);
    {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        ASSERT_EQ(q.PutSubQuery(sectionV1, 4, &q, 1, 0, &lane), 0);
        int rc = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_LT(rc, 0);
        EXPECT_EQ(root, nullptr);
    }
    {
        // Two queries naming each other.
        OdQuery outer(dict.get(), OdQUERY_PREFIX), inner(dict.get(), OdQUERY_PREFIX);
        ASSERT_EQ(outer.PutSubQuery(sectionV1, 4, &inner, 1, 0, &lane), 0);
        ASSERT_EQ(inner.PutSubQuery(OdClassId(202, 1), 0, &outer, 1, 0, &lane), 0);
        int rc = 0;
        std::unique_ptr<OdQTElem> root(Build(outer, rc));
        EXPECT_LT(rc, 0);
        EXPECT_EQ(root, nullptr);
    }
    {
        // The same through the conversion of an infix query.
        OdQuery q(dict.get(), OdQUERY_INFIX);
        Lanes(q, 5, 1);
        ASSERT_EQ(q.PutSubQuery(sectionV1, 4, &q, 1, 0, &lane), 0);
        uint16_t sorts = 0;
        OdQTree* tree = nullptr;
        EXPECT_LT(BuildQueryTree(&q, dict.get(), ClassV(1), sorts, tree), 0);
        EXPECT_EQ(tree, nullptr);
    }
}

}  // namespace

namespace {

TEST(HostileQueryParser, LongOperatorChainsAreRefusedNotRecursedInto) {
    const std::string bytes = Repeated(
                                  [](OdQuery& q) {
                                      PutLetter(q, 'a');
                                      q.SetBoolOp(OdBOOL_OR);
                                  },
                                  kDeep) +
                              Repeated([](OdQuery& q) { PutLetter(q, 'b'); }, 1);
    OdQuery source;
    ASSERT_EQ(source.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    auto* target = new OdQuery(OdQUERY_PREFIX);
    EXPECT_EQ(source.Convert2Prefix(target), OdERR_QUERY_SYNTAX);
    ClearQueryQueueStack();
}

// A queue from a peer that is damaged after a complete condition: an operator no writer makes, or a
// record that cannot be read. Taking it for the end of the queue would accept "a AND b" for
// "a AND b AND c" and drop a condition; it is a syntax error.
TEST(HostileQueryParser, AnUnreadableRecordOrUnknownOperatorIsNoEndOfTheQuery) {
    OdQuery whole;
    ASSERT_EQ(WriteWords(whole, "a AND b AND c"), 0);
    const std::string good = BytesOf(whole);
    OdQuery head;
    ASSERT_EQ(WriteWords(head, "a AND b"), 0);
    const std::size_t operatorAt = BytesOf(head).size();  // the second AND: code, then its byte
    struct Case {
        const char* what;
        std::size_t at;
        unsigned char byte;
    } cases[] = {
        {"unknown operator", operatorAt + 4, 0x33},
        {"member record longer than any", operatorAt + 5 + 4, 200},
        {"member record shorter than its fields", operatorAt + 5 + 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = good;
        ASSERT_LT(c.at, damaged.size());
        damaged[c.at] = static_cast<char>(c.byte);
        OdQuery source;
        ASSERT_EQ(source.SetQueueBytes(damaged.data(), static_cast<uint32_t>(damaged.size())), 0);
        auto* target = new OdQuery(OdQUERY_PREFIX);
        EXPECT_EQ(source.Convert2Prefix(target), OdERR_QUERY_SYNTAX);
        ClearQueryQueueStack();
    }
}

// The conversion refuses exactly what the builder would refuse: a chain as deep as a tree may be
// converts, one more operator does not; brackets and NOT ( ... ) count their levels too.
TEST(HostileQueryParser, ConvertedTreesStayWithinTheBuildersDepth) {
    auto chain = [](int members, bool notInBrackets) {
        std::string words;
        for (int i = 0; i < members; ++i) words += i ? " OR a" : "a";
        return notInBrackets ? "NOT ( " + words + " )" : words;
    };
    struct Case {
        int members;
        bool notInBrackets;
        int expected;
    } cases[] = {
        {OdQTREE_MAX_DEPTH, false, 0},
        {OdQTREE_MAX_DEPTH + 1, false, OdERR_QUERY_SYNTAX},
        {OdQTREE_MAX_DEPTH - 1, true, 0},
        {OdQTREE_MAX_DEPTH, true, OdERR_QUERY_SYNTAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.members) + (c.notInBrackets ? " in NOT ( )" : ""));
        OdQuery source;
        ASSERT_EQ(WriteWords(source, chain(c.members, c.notInBrackets)), 0);
        auto* target = new OdQuery(OdQUERY_PREFIX);
        EXPECT_EQ(source.Convert2Prefix(target), c.expected);
        ClearQueryQueueStack();
    }
}

}  // namespace

namespace {

// A comparison whose value is not of the member's type is refused when the tree is built: on an
// object in memory the member would be read as what it is not (a number as a string's pointers).
// Plain fixed-size values of the member's size stay allowed.
TEST_F(HostileQueryTest, AValueOfAnotherTypeThanTheMemberIsRefused) {
    OdMetaClass* cls = ClassV(1);
    // Bytes that make no valid pointer, where a member read as the wrong type would find one.
    std::vector<unsigned char> object(512, 0x5A);
    const OdString text("abc");
    const double real = 4.0;
    const int32_t numbers[3] = {4, 4, 4};
    struct Case {
        const char* what;
        bool sort;
        uint16_t position;
        char type;
        uint16_t count;
        const void* value;
        int expected;
    } cases[] = {
        {"int member, string value", false, 0, OdT_STRING, 1, &text, OdERR_MEMBER_TYPE},
        {"int member, double value", false, 0, OdT_DOUBLE, 1, &real, OdERR_MEMBER_TYPE},
        {"string member, int value", false, 1, OdT_INT, 1, numbers, OdERR_MEMBER_TYPE},
        {"int member, three ints", false, 0, OdT_INT, 3, numbers, OdERR_MEMBER_TYPE},
        {"string member sorted as an int", true, 1, OdT_INT, 1, nullptr, OdERR_MEMBER_TYPE},
        {"int member, int value", false, 0, OdT_INT, 1, numbers, 0},
        {"int member, dword value", false, 0, OdT_DWORD, 1, numbers, 0},
        {"array of three ints, three ints", false, 3, OdT_INT, 3, numbers, 0},
        {"string member, string value", false, 1, OdT_STRING, 1, &text, 0},
        {"int member sorted", true, 0, OdT_INT, 1, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        if (c.sort) {
            ASSERT_EQ(q.PutSortMember(sectionV1, c.position, c.type, c.count, 0, -1, -1, 0), 0);
        } else {
            ASSERT_EQ(q.PutMember(sectionV1, c.position, c.type, c.count, c.value, 1, 1, 0), 0);
        }
        int rc = 0;
        counter = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_EQ(rc, c.expected);
        if (rc < 0) {
            EXPECT_EQ(root, nullptr);
            continue;
        }
        ASSERT_NE(root, nullptr);
        OdQTMemoryCmpArgs args;
        args.base = dict.get();
        args.classDesc = cls;
        args.object = object.data();
        int status = 0;
        if (c.type != OdT_STRING) root->Evaluate(&args, status);  // the object holds no string
    }
}

}  // namespace

namespace {

// A comparison value from a peer whose stored length is damaged: the length announced by a blob's
// stored form is checked against the bytes the record holds, and no announced length, however
// large, makes the size computation overflow.
TEST_F(HostileQueryTest, ABlobValueAnnouncingMoreBytesThanItHoldsIsRefused) {
    const unsigned char content[2] = {'x', 'y'};
    const OdBlob blob(content, 2);
    OdQuery written(dict.get(), OdQUERY_PREFIX);
    ASSERT_EQ(written.PutMember(sectionV1, 4, OdT_BLOB, 1, &blob, 1, 1, 0), 0);
    const std::string good = BytesOf(written);
    // The stored form: the total of 4 + 2, the length 2, then the bytes.
    const std::string stored("\x06\x00\x00\x00\x02\x00\x00\x00xy", 10);
    const std::size_t at = good.find(stored);
    ASSERT_NE(at, std::string::npos);

    struct Case {
        const char* what;
        uint32_t total;
    } cases[] = {
        {"the largest total", 0x7FFFFFFFu},
        {"a total that fills the size with its own bytes", 0x7FFFFFFBu},
        {"a negative total", 0xFFFFFFFFu},
        {"one byte more than held", 7},
    };
    int intact = 0;
    {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        ASSERT_EQ(q.SetQueueBytes(good.data(), static_cast<uint32_t>(good.size())), 0);
        counter = 0;
        std::unique_ptr<OdQTElem> root(Build(q, intact));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = good;
        for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<char>((c.total >> (8 * i)) & 0xFF);
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        ASSERT_EQ(q.SetQueueBytes(damaged.data(), static_cast<uint32_t>(damaged.size())), 0);
        int rc = 0;
        counter = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_EQ(rc, OdERR_ILLEGAL_PARAM);
        EXPECT_NE(rc, intact);
        EXPECT_EQ(root, nullptr);
    }
}

}  // namespace
