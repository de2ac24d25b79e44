// The operation queue of a query: its bytes, reading back, the infix rules, sub-query chains,
// the legacy records of older peers and queues that come damaged from a peer.
#include <odcore/odbase.h>
#include <odcore/odclassident.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>
#include <odcore/odquery.h>

#include <odtypes/odstring.h>
#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "querytest.h"

namespace {

// Checks a query's operation queue from both sides: calls that write records are compared with the
// exact bytes, and bytes set by hand are read back through the getters. A record starts with a
// four-byte code; members, sort members, arguments and sub-queries follow it with a length that
// counts its own four bytes but not the code. Reading goes in pairs, NextOperation for the code
// and then the matching getter, which does the checking of lengths. Sub-queries are linked in a
// chain of pointers beside the bytes, so tests with local sub-queries cut the chain before they
// end.
std::vector<unsigned char> Bytes(const OdQuery& q) {
    uint32_t n = 0;
    const unsigned char* p = q.QueueBytes(n);
    return std::vector<unsigned char>(p, p + n);
}

// Puts four bytes together with the lowest first, so 21, 0, 0, 0 gives 21. The top byte is widened
// before its shift because a set high bit would not fit a signed int. The index is not checked, so
// callers assert the size first.
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

TEST(QueryQueue, TwoInfixMembersAreJoinedByAnImplicitAnd) {
    OdQuery q;
    ASSERT_EQ(PutLetter(q, 'a'), 0);
    ASSERT_EQ(PutLetter(q, 'b'), 0);
    const auto b = Bytes(q);
    // code 2, fixed part 21, value length 2 + 4, code 6, 0x01, code 2, the same record
    const size_t record = 4 + 21 + 2 + 4;
    // 31 + 4 + 1 + 31 = 67 bytes: the operator record is a code and one byte, with no length field
    // of its own.
    ASSERT_EQ(b.size(), record + 4 + 1 + record);
    EXPECT_EQ(U32(b, 0), 2u);
    EXPECT_EQ(U32(b, 4), 21u);
    // The value length sits at offset 25, right after the code and the fixed part, in two bytes
    // with the low one first.
    EXPECT_EQ(b[4 + 21] | (b[4 + 22] << 8), 4);
    EXPECT_EQ(U32(b, record), 6u);
    EXPECT_EQ(b[record + 4], 0x01);
    // The second member starts at 31 + 5 = 36, so the operator stands between its operands, as
    // infix order wants.
    EXPECT_EQ(U32(b, record + 5), 2u);

    OdQuery prefix(OdQUERY_PREFIX);
    ASSERT_EQ(PutLetter(prefix, 'a'), 0);
    ASSERT_EQ(PutLetter(prefix, 'b'), 0);
    // In prefix form nothing is inserted between operands: two records of 31 bytes give 62.
    EXPECT_EQ(Bytes(prefix).size(), 2 * record);
    EXPECT_EQ(ReadWords(prefix), "a b");
}

TEST(QueryQueue, RecordLengthsOfSortMembersAndSubQueries) {
    OdQuery q(OdQUERY_PREFIX);
    OdQuery sub(OdQUERY_PREFIX);
    ASSERT_EQ(q.PutSortMember(kQueryClass, 3, OdT_LONG, 1, 1, -1, -1, 0), 0);
    ASSERT_EQ(q.PutSubQuery(kQueryClass, 4, &sub, 1, 2, nullptr), 0);
    const auto b = Bytes(q);
    // The sort record takes 4 + 23 = 27 bytes, so the sub-query's code is at 27 and its length at
    // 31; 27 + 4 + 24 gives 55 in all.
    ASSERT_EQ(b.size(), 4u + 23 + 4 + 24);
    EXPECT_EQ(U32(b, 0), 4u);
    EXPECT_EQ(U32(b, 4), 23u);
    EXPECT_EQ(U32(b, 27), 5u);
    EXPECT_EQ(U32(b, 31), 24u);
    EXPECT_EQ(q.GetNext(), &sub);
    // Writing the sub-query linked it behind q. It is a local that is destroyed before q, so the
    // link is cut while both still exist.
    q.SetNext(nullptr);
}

TEST(QueryQueue, InfixBracketsTakeImplicitAnds) {
    OdQuery q;
    // One AND is added before the opening bracket and one after the closing bracket, but none
    // directly inside the brackets, where an operand has no left neighbour or no right one.
    ASSERT_EQ(WriteWords(q, "a ( b ) c"), 0);
    EXPECT_EQ(ReadWords(q), "a AND ( b ) AND c");
}

TEST(QueryQueue, AnEmptyQueryReadsAsOneConstantTrue) {
    OdQuery q;
    OdOpId code = -1;
    ASSERT_EQ(q.NextOperation(code), 0);
    EXPECT_EQ(code, OdOP_CONSTANT);
    uint16_t value = 0;
    // The constant made up for the empty query follows the same rule as a stored record: it has to
    // be fetched before the next code, which is then the end.
    ASSERT_EQ(q.GetConstant(value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(q.NextOperation(code), 0);
    EXPECT_EQ(code, OdOP_END);
}

TEST(QueryQueue, EveryFieldReadsBackAfterRewind) {
    OdQuery q(OdQUERY_PREFIX);
    // A negative number and one above 65,535 show that the full four bytes of a value are kept.
    const int32_t values[3] = {5, -9, 70000};
    // Neighbouring arguments differ in value, so fields swapped between writing and reading would
    // show up below.
    ASSERT_EQ(q.PutMember(OdClassId(300, 2), 7, OdT_LONG, 3, values, 0x26, 3, 4), 0);
    ASSERT_EQ(q.PutMember(OdClassId(301, 3), 8, OdT_LONG, 0, nullptr, 1, 1, 0), 0);
    ASSERT_EQ(q.PutSortMember(OdClassId(302, 4), 9, OdT_STRING, 2, 1, 12, 4, 1), 0);
    OdParameterList params;
    params.Append(OdString("lang"), OdString("en"), 0);
    params.Append(OdString("near"), OdString("3"), 0);
    ASSERT_EQ(q.PutArgument(OdClassId(303, 5), 10, OdString("noise barrier"), &params), 0);
    // Allocated with new because FreeSubQueries at the end of the test releases it; a local object
    // must not be left in the chain for that call.
    OdQuery* sub = new OdQuery(OdQUERY_PREFIX);
    const OdClassId subClass(304, 6);
    ASSERT_EQ(q.PutSubQuery(OdClassId(305, 7), 11, sub, 2, 5, &subClass), 0);
    ASSERT_EQ(q.SetBoolOp(OdBOOL_NXOR), 0);
    // Constants come back as truth values: 42 is written here and 1 is expected below.
    ASSERT_EQ(q.SetConstant(42), 0);

    // The second pass reads the same records after another Rewind, which shows that fetching a
    // record does not use it up.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        q.Rewind();
        OdOpId code = 0;
        OdClassId cid, sc;
        uint16_t pos = 0, count = 0, op = 0, rel = 0;
        char type = 0;
        void* value = nullptr;
        uint32_t elements = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        ASSERT_EQ(code, OdOP_MEMBER);
        ASSERT_EQ(q.GetMember(cid, pos, type, count, value, op, elements, rel), 0);
        EXPECT_EQ(cid, OdClassId(300, 2));
        EXPECT_EQ(pos, 7);
        EXPECT_EQ(type, OdT_LONG);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(op, 0x26);
        EXPECT_EQ(elements, 3u);
        EXPECT_EQ(rel, 4);
        ASSERT_NE(value, nullptr);
        // Three values of four bytes make 12. The direct comparison with the array holds on a host
        // that itself stores the low byte first.
        EXPECT_EQ(std::memcmp(value, values, 12), 0);  // little-endian stored form
        delete[] static_cast<unsigned char*>(value);

        ASSERT_EQ(q.NextOperation(code), 0);
        ASSERT_EQ(q.GetMember(cid, pos, type, count, value, op, elements, rel), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(value, nullptr);  // count 0 stores value length 0

        OdSortOp order = 0;
        int16_t len = 0, max = 0;
        uint16_t flags = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        ASSERT_EQ(code, OdOP_SORT_MEMBER);
        ASSERT_EQ(q.GetSortMember(cid, pos, type, count, order, len, max, flags), 0);
        EXPECT_EQ(cid, OdClassId(302, 4));
        EXPECT_EQ(pos, 9);
        EXPECT_EQ(type, OdT_STRING);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(order, 1);
        EXPECT_EQ(len, 12);
        EXPECT_EQ(max, 4);
        EXPECT_EQ(flags, 1);

        OdString name;
        OdParameterList* got = nullptr;
        ASSERT_EQ(q.NextOperation(code), 0);
        ASSERT_EQ(code, OdOP_ARGUMENT);
        ASSERT_EQ(q.GetArgument(cid, pos, name, got), 0);
        EXPECT_EQ(cid, OdClassId(303, 5));
        EXPECT_EQ(pos, 10);
        EXPECT_STREQ(name.StrGet(), "noise barrier");
        ASSERT_NE(got, nullptr);  // made for the caller
        EXPECT_EQ(got->GetNum(), 2u);
        const OdString* v = nullptr;
        ASSERT_EQ(got->Find(OdString("near"), v), 0);
        EXPECT_STREQ(v->StrGet(), "3");
        delete got;

        OdQuery* found = nullptr;
        ASSERT_EQ(q.NextOperation(code), 0);
        // The getter returns the very object that was linked when the record was written, not a
        // copy, so the caller must not delete it here as it does the value and the parameter list.
        ASSERT_EQ(q.GetSubQuery(sc, cid, pos, found, elements, rel), 0);
        EXPECT_EQ(sc, subClass);
        EXPECT_EQ(cid, OdClassId(305, 7));
        EXPECT_EQ(pos, 11);
        EXPECT_EQ(found, sub);
        EXPECT_EQ(elements, 2u);
        EXPECT_EQ(rel, 5);

        uint8_t boolOp = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        ASSERT_EQ(q.GetBoolOp(boolOp), 0);
        EXPECT_EQ(boolOp, OdBOOL_NXOR);
        uint16_t constant = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        ASSERT_EQ(q.GetConstant(constant), 0);
        EXPECT_EQ(constant, 1);
        ASSERT_EQ(q.NextOperation(code), 0);
        EXPECT_EQ(code, OdOP_END);
    }
    // Deletes the chained sub-query and unlinks it, so the pointer held in sub must not be used
    // after this call.
    q.FreeSubQueries();
    EXPECT_EQ(q.GetNext(), nullptr);
}

TEST(QueryQueue, ErrorsOfWritingAndReading) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and therefore convert to plain function pointers; each one
        // builds its own query, so cases cannot influence each other.
        int (*run)();
        int expected;
    } cases[] = {
        {"bool op after sort member",
         [] {
             OdQuery q;
             q.PutSortMember(kQueryClass, 0, OdT_LONG, 1, 0, -1, -1, 0);
             uint32_t before = 0;
             q.QueueBytes(before);
             const int err = q.SetBoolOp(OdBOOL_OR);
             uint32_t after = 0;
             q.QueueBytes(after);
             // Here and in other cases 1 reports a broken side condition, in this one that the
             // refused operator still changed the queue's length. It then differs from the
             // expected code and fails the case.
             return after == before ? err : 1;
         },
         OdERR_QUERY_SYNTAX},
        {"sort member after bool op",
         [] {
             OdQuery q;
             PutLetter(q, 'a');
             q.SetBoolOp(OdBOOL_AND);
             return q.PutSortMember(kQueryClass, 0, OdT_LONG, 1, 0, -1, -1, 0);
         },
         OdERR_QUERY_SYNTAX},
        {"close bracket without open", [] { OdQuery q; return q.CloseBracket(); }, OdERR_INTERNAL},
        {"close bracket in prefix form",
         [] {
             // Prefix form needs no brackets, so closing one succeeds without writing anything,
             // even though none was opened.
             OdQuery q(OdQUERY_PREFIX);
             uint32_t n = 0;
             const int err = q.CloseBracket();
             q.QueueBytes(n);
             return n == 0 ? err : 1;
         },
         0},
        {"object id with count 2",
         [] {
             OdQuery q;
             // The cast gives the null pointer a type, so that the overload taking an object is
             // chosen. The count of 2 is what gets refused; count 1 with a null object is
             // accepted.
             return q.PutObjId(kQueryClass, 0, 2, static_cast<OdObject*>(nullptr), 1, 0);
         },
         OdERR_NOT_IMPLEMENTED},
        {"GetMember after code 4",
         [] {
             OdQuery q;
             q.PutSortMember(kQueryClass, 0, OdT_LONG, 1, 0, -1, -1, 0);
             OdOpId code = 0;
             q.NextOperation(code);
             OdClassId cid;
             uint16_t pos, count, op, rel;
             char type;
             void* value = nullptr;
             uint32_t elements;
             // The pending record is a sort member with code 4, and a getter only accepts the code
             // it was made for.
             return q.GetMember(cid, pos, type, count, value, op, elements, rel);
         },
         OdERR_INTERNAL},
        {"NextOperation with a record pending",
         [] {
             OdQuery q;
             PutLetter(q, 'a');
             OdOpId code = 0;
             q.NextOperation(code);
             // The member announced by the first call has not been fetched, so the position still
             // stands inside its record.
             return q.NextOperation(code);
         },
         OdERR_INTERNAL},
        {"sub-query identifier in no chained query",
         [] {
             OdQuery q(OdQUERY_PREFIX);
             OdQuery sub(OdQUERY_PREFIX);
             q.PutSubQuery(kQueryClass, 0, &sub, 1, 0, nullptr);
             q.SetNext(nullptr);  // the sub-query leaves the chain
             OdOpId code = 0;
             q.NextOperation(code);
             OdClassId a, b;
             uint16_t pos, rel;
             // Starts as a non-null pointer, so that the check below can tell a result reset to
             // null from one left untouched.
             OdQuery* found = &q;
             uint32_t elements;
             const int err = q.GetSubQuery(a, b, pos, found, elements, rel);
             return found == nullptr ? err : 1;
         },
         OdERR_SUBQUERY_UNKNOWN},
        {"value above 65,535 stored bytes",
         [] {
             OdQuery q;
             // 20,000 values of four bytes are 80,000 bytes, more than the two-byte length field
             // can express. The refusal must come before any byte is written, which the queue
             // length of 0 confirms.
             const std::vector<int32_t> values(20000, 1);
             const int err = q.PutMember(kQueryClass, 0, OdT_LONG, 20000, values.data(), 1, 1, 0);
             uint32_t n = 0;
             q.QueueBytes(n);
             return n == 0 ? err : 1;
         },
         OdERR_ILLEGAL_PARAM},
        {"argument above 1,024 bytes",
         [] {
             OdQuery q;
             const std::string text(1100, 'x');
             return q.PutArgument(kQueryClass, 0, OdString(text.c_str()), nullptr);
         },
         OdERR_QUEUE_IO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(QueryQueue, SetBaseKeepsTheFirstDatabase) {
    OdBase first, second;
    OdQuery q;
    EXPECT_EQ(q.SetBase(&first), 0);
    // Setting the same database again is no error; only a different one is refused, and the
    // refusal leaves the first binding in place.
    EXPECT_EQ(q.SetBase(&first), 0);
    EXPECT_EQ(q.SetBase(&second), -2013);
    EXPECT_EQ(q.GetBase(), &first);
}

TEST(QueryQueue, AQueryHandsOutItselfAndBindsToTheDatabase) {
    OdBase base;
    OdQuery q;
    OdQuery* out = nullptr;
    EXPECT_EQ(q.GetQuery(out, &base, kQueryClass), 0);
    EXPECT_EQ(out, &q);
    // Asking for the query also bound it to the database that was passed in, without a separate
    // SetBase call.
    EXPECT_EQ(q.GetBase(), &base);
    EXPECT_EQ(q.GiveQuery(out, &base, kQueryClass), 0);
    EXPECT_EQ(out, nullptr);  // a plain query is its own query
}

TEST(QueryQueue, IdentifiersComeFromACounterAndAreUnique) {
    OdQuery a, b;
    // An identifier given by the caller is taken as it is instead of one from the counter.
    OdQuery named(OdQUERY_INFIX, 77);
    EXPECT_NE(a.GetQueryId(), 0u);
    EXPECT_NE(a.GetQueryId(), b.GetQueryId());
    EXPECT_EQ(named.GetQueryId(), 77u);
}

TEST(QueryQueue, SubQueryChainsInsertWholeChains) {
    OdQuery q, s1, s2, t1, t2;
    q.SetNext(&s1);
    s1.SetNext(&s2);
    t1.SetNext(&t2);
    // The chain becomes q, t1, t2, s1, s2: the old successor of q is attached to the end of the
    // inserted chain, so nothing is lost.
    q.SetNext(&t1);  // t1, t2 go between q and s1
    EXPECT_EQ(q.GetNext(), &t1);
    EXPECT_EQ(t2.GetNext(), &s1);
    EXPECT_EQ(q.FindSubQuery(s2.GetQueryId()), &s2);
    EXPECT_EQ(q.FindSubQuery(q.GetQueryId()), &q);
    // The search starts at the query it is called on and only goes forward. From s1 it can reach
    // s2, but not t1, which stands before it.
    EXPECT_EQ(s1.FindSubQuery(t1.GetQueryId()), nullptr);
    // A null argument cuts the link instead of inserting. All five are locals, so none may keep a
    // pointer to another when they are destroyed.
    for (OdQuery* p : {&q, &s1, &s2, &t1, &t2}) p->SetNext(nullptr);

    // The same sub-query twice is linked once: the chain stays without a ring.
    OdQuery outer(OdQUERY_PREFIX), sub(OdQUERY_PREFIX);
    ASSERT_EQ(outer.PutSubQuery(kQueryClass, 0, &sub, 1, 0, nullptr), 0);
    ASSERT_EQ(outer.PutSubQuery(kQueryClass, 0, &sub, 1, 0, nullptr), 0);
    EXPECT_EQ(outer.GetNext(), &sub);
    EXPECT_EQ(sub.GetNext(), nullptr);
    outer.SetNext(nullptr);
}

TEST(QueryQueue, BytesOfOneQueryRebuildAnEqualQuery) {
    OdQuery q;
    ASSERT_EQ(WriteWords(q, "a AND ( b OR NOT c ) S:d 1"), 0);
    q.SetLegacy(true);
    uint32_t n = 0;
    const unsigned char* p = q.QueueBytes(n);
    OdQuery copy;
    ASSERT_EQ(copy.SetQueueBytes(p, n), 0);
    // The legacy mark is carried over separately from the bytes. Whoever transfers a queue has to
    // hand over both, because the mark changes how the same bytes are read.
    copy.SetLegacy(q.IsLegacy());
    EXPECT_TRUE(copy.IsLegacy());
    EXPECT_EQ(Bytes(copy), Bytes(q));
    EXPECT_EQ(ReadWords(copy), ReadWords(q));
}

TEST(QueryQueue, LegacySortMembersReadWithoutLimits) {
    OdQuery q(OdQUERY_PREFIX);
    ASSERT_EQ(q.PutSortMember(kQueryClass, 2, OdT_LONG, 1, 1, 12, 4, 1), 0);
    // Set after writing, so the record does hold 12, 4 and 1; the mark makes the getter replace
    // them by -1, -1 and 0, while the sort order is still taken from the record.
    q.SetLegacy(true);
    OdOpId code = 0;
    ASSERT_EQ(q.NextOperation(code), 0);
    OdClassId cid;
    // Starts at 7 so that the expected 0 can only come from the getter.
    uint16_t pos = 0, count = 0, flags = 7;
    char type = 0;
    OdSortOp order = 0;
    int16_t len = 0, max = 0;
    ASSERT_EQ(q.GetSortMember(cid, pos, type, count, order, len, max, flags), 0);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(max, -1);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(order, 1);
}

// A member record of an older peer holding two 10-byte object identities.
std::vector<unsigned char> LegacyIdRecord(uint16_t valueLength) {
    // In order: code 2, length 21, class 120 and 1, position 0, a type byte and count 2, then the
    // remaining fixed fields. That makes 25 bytes, so the value length follows at offset 25, which
    // the damaged cases rely on.
    std::vector<unsigned char> b = {2, 0, 0, 0,  21, 0, 0, 0, 120, 0, 1, 0, 0, 0,
                                    15, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    b.push_back(static_cast<unsigned char>(valueLength));
    b.push_back(static_cast<unsigned char>(valueLength >> 8));
    // The value bytes count up from 1, so after a conversion each byte still shows where it came
    // from.
    for (uint16_t i = 0; i < valueLength; ++i) b.push_back(static_cast<unsigned char>(i + 1));
    return b;
}

TEST(QueryQueue, LegacyIdentitiesBecomeReferenceSlots) {
    // 20 bytes are two identities of 10, matching the count of 2 in the record.
    const auto bytes = LegacyIdRecord(20);
    OdQuery q(OdQUERY_PREFIX);
    ASSERT_EQ(q.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    q.SetLegacy(true);
    OdOpId code = 0;
    ASSERT_EQ(q.NextOperation(code), 0);
    OdClassId cid;
    uint16_t pos, count, op, rel;
    char type = 0;
    void* value = nullptr;
    uint32_t elements;
    ASSERT_EQ(q.GetMember(cid, pos, type, count, value, op, elements, rel), 0);
    EXPECT_EQ(type, OdT_OBJID);
    const auto* v = static_cast<const unsigned char*>(value);
    for (int slot = 0; slot < 2; ++slot) {
        // Each identity moves from a step of 10 to a step of 14 bytes: the second one starts at
        // v[14] with the value 11. The four bytes gained per slot must be zero, not leftovers of
        // the new buffer.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(v[slot * 14 + i], slot * 10 + i + 1);
        for (int i = 10; i < 14; ++i) EXPECT_EQ(v[slot * 14 + i], 0);
    }
    delete[] v;
}

// Damaged queues from a peer: every length is checked before anything is copied.
TEST(QueryQueue, DamagedRecordsFromAPeerAreRefused) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool legacy;
        int expected;
    };
    std::vector<Case> cases;
    // The intact record has 25 + 2 + 20 = 47 bytes; each block below damages one byte of a copy.
    auto member = LegacyIdRecord(20);
    {
        auto b = member;
        // 101 also reaches past the 47 bytes, yet the expected error is the one for a bad length,
        // so the upper limit has to be tested before the end of the queue.
        b[4] = 101;  // fixed part above 100
        cases.push_back({"record length 101", b, false, OdERR_QUEUE_IO});
    }
    {
        auto b = member;
        b[4] = 9;  // shorter than its own fields
        cases.push_back({"record length 9", b, false, OdERR_QUEUE_IO});
    }
    {
        auto b = member;
        // 90 is within the limit of 100, but 4 + 90 = 94 bytes are not there.
        b[4] = 90;  // beyond the queue
        cases.push_back({"record beyond the queue", b, false, OdERR_QUEUE_EMPTY});
    }
    {
        auto b = member;
        // The fixed part is intact here; the value would have to end at 27 + 200 = 227.
        b[25] = 200;  // value length beyond the queue
        cases.push_back({"value beyond the queue", b, false, OdERR_QUEUE_EMPTY});
    }
    // The record is complete as bytes, but two identities need 20 and the value has 15, so the
    // conversion to slots must refuse it.
    cases.push_back({"legacy identities of 15 bytes", LegacyIdRecord(15), true, OdERR_QUEUE_IO});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q(OdQUERY_PREFIX);
        // Setting the bytes succeeds even for damaged records; the lengths are checked when a
        // record is fetched.
        ASSERT_EQ(q.SetQueueBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0);
        q.SetLegacy(c.legacy);
        OdOpId code = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        OdClassId cid(1, 1);
        // Starting values no record here contains, so a field filled before the refusal would be
        // noticed.
        uint16_t pos = 9, count = 9, op = 9, rel = 9;
        char type = 9;
        void* value = nullptr;
        uint32_t elements = 9;
        EXPECT_EQ(q.GetMember(cid, pos, type, count, value, op, elements, rel), c.expected);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(cid, OdClassId(1, 1));  // nothing copied
        EXPECT_EQ(pos, 9);
        void* raw = nullptr;
        uint16_t rawLength = 5;
        // The failed getter leaves the record pending, so the raw getter can be tried on it and
        // has to reach the same verdict. Unlike the fields above, its two results are reset.
        EXPECT_EQ(q.GetRawMember(raw, rawLength), c.expected);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(rawLength, 0);
    }
}

TEST(QueryQueue, DamagedArgumentsAndSortRecordsAreRefused) {
    // An argument record claiming 1,025 bytes.
    std::vector<unsigned char> argument = {3, 0, 0, 0, 0x01, 0x04, 0, 0};
    // Padded so that the 4 + 1,025 bytes claimed are really there; only the limit of 1,024 is left
    // to refuse the record.
    argument.resize(1100, 0);
    // An argument whose string claims more bytes than its record holds.
    std::vector<unsigned char> badString = {3, 0,    0,    0, 20, 0, 0, 0, 120, 0, 1, 0,
                                            0, 0,    0xF0, 0, 0,  0, 0, 0, 0,   0, 0, 0};
    // A sort record shorter than its fields, and one beyond the queue.
    std::vector<unsigned char> shortSort = {4, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 60 is long enough for the 23 bytes of a sort record, but the queue ends after 16, so this is
    // reported as running out of data and not as a bad length.
    std::vector<unsigned char> longSort = {4, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        const std::vector<unsigned char>* bytes;
        int expected;
    } cases[] = {{"argument of 1,025 bytes", &argument, OdERR_QUEUE_IO},
                 {"argument string past its record", &badString, OdERR_QUEUE_IO},
                 {"sort record of 12 bytes", &shortSort, OdERR_QUEUE_IO},
                 {"sort record beyond the queue", &longSort, OdERR_QUEUE_EMPTY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q(OdQUERY_PREFIX);
        ASSERT_EQ(q.SetQueueBytes(c.bytes->data(), static_cast<uint32_t>(c.bytes->size())), 0);
        OdOpId code = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        OdClassId cid;
        uint16_t pos = 0;
        if (code == OdOP_ARGUMENT) {
            // Given a text beforehand to show that a refused argument does not touch the caller's
            // name.
            OdString name("kept");
            OdParameterList* params = nullptr;
            EXPECT_EQ(q.GetArgument(cid, pos, name, params), c.expected);
            EXPECT_EQ(params, nullptr);
            EXPECT_STREQ(name.StrGet(), "kept");
        } else {
            char type;
            uint16_t count, flags;
            OdSortOp order;
            int16_t len, max;
            EXPECT_EQ(q.GetSortMember(cid, pos, type, count, order, len, max, flags), c.expected);
        }
    }
}

TEST(QueryQueue, RawMembersCopyBetweenQueues) {
    OdQuery q(OdQUERY_PREFIX);
    const int32_t values[2] = {3, 4};
    ASSERT_EQ(q.PutMember(kQueryClass, 5, OdT_LONG, 2, values, 1, 2, 1), 0);
    OdOpId code = 0;
    ASSERT_EQ(q.NextOperation(code), 0);
    void* raw = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(q.GetRawMember(raw, length), 0);
    // The raw form starts at the length field and leaves out the four-byte code: 21 fixed bytes,
    // two for the value length and 2 * 4 of value, 31 in all.
    EXPECT_EQ(length, 21 + 2 + 8);
    OdQuery copy(OdQUERY_PREFIX);
    // The code is added again on writing, which is why the copy ends up byte for byte equal.
    EXPECT_EQ(copy.PutRawMember(raw, length), 0);
    EXPECT_EQ(Bytes(copy), Bytes(q));
    // With 30 bytes the lengths inside the record, which add up to 31, no longer agree with the
    // length passed in.
    EXPECT_EQ(copy.PutRawMember(raw, length - 1), OdERR_QUEUE_IO);  // no well-formed record
    delete[] static_cast<unsigned char*>(raw);
}

TEST(QueryQueue, ClearMakesTheQueryFreshAgain) {
    OdQuery q;
    // Leaves a bracket open and an operand written, the two pieces of state besides the bytes that
    // Clear has to reset.
    ASSERT_EQ(WriteWords(q, "a ( b"), 0);
    q.Clear();
    uint32_t n = 1;
    q.QueueBytes(n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(q.CloseBracket(), OdERR_INTERNAL);  // the open bracket was forgotten
    ASSERT_EQ(PutLetter(q, 'a'), 0);
    EXPECT_EQ(ReadWords(q), "a");  // no implicit AND after a cleared operand
}

}  // namespace

namespace {

TEST(QueryQueue, ReferencesAreStoredAsFourteenByteValues) {
    OdOnDemand reference(OdRef(OdObjId(2, 0x01020304, 9), 3, OdClassId(120, 1)), nullptr);
    OdQuery q(OdQUERY_PREFIX);
    ASSERT_EQ(q.PutObjId(kQueryClass, 4, 1, reference, 1, 0), 0);
    ASSERT_EQ(q.PutObjId(kQueryClass, 5, 1, static_cast<OdObject*>(nullptr), 1, 0), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OdOpId code = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        OdClassId cid;
        uint16_t pos = 0, count = 0, op = 0, rel = 0;
        char type = 0;
        void* value = nullptr;
        uint32_t elements = 0;
        // Fetches the reference in the first round and the null object in the second; both use the
        // same type and value size.
        ASSERT_EQ(q.GetMember(cid, pos, type, count, value, op, elements, rel), 0);
        EXPECT_EQ(type, OdT_REF);
        EXPECT_EQ(op, 1);
        ASSERT_NE(value, nullptr);
        OdRef loaded;
        // The return value is the number of bytes read, so 14 confirms the stored size of one
        // reference.
        EXPECT_EQ(OdRefLoad(&loaded, value, 1, 1), 14);
        if (i == 0) {
            EXPECT_TRUE(loaded == reference.GetRef());
        } else {
            EXPECT_TRUE(loaded == OdRef());  // a null object compares with all zeros
        }
        delete[] static_cast<unsigned char*>(value);
    }
}

TEST(QueryQueue, ClassIdentitiesResolveWithoutADatabaseToTheirLocalId) {
    const OdClassIdentifier identity(3, 140, nullptr);
    OdQuery q(OdQUERY_PREFIX);
    ASSERT_EQ(q.PutSortMember(identity, 1, OdT_LONG, 1, 0, -1, -1, 0), 0);
    OdOpId code = 0;
    ASSERT_EQ(q.NextOperation(code), 0);
    OdClassId cid;
    uint16_t pos = 0, count = 0, flags = 0;
    char type = 0;
    OdSortOp order = 0;
    int16_t len = 0, max = 0;
    ASSERT_EQ(q.GetSortMember(cid, pos, type, count, order, len, max, flags), 0);
    // The identity was built with 3 first and 140 second; the class identifier that comes out has
    // them the other way round.
    EXPECT_EQ(cid, OdClassId(140, 3));

    // A database without a description of the class refuses, and nothing is written.
    OdBase base;
    OdQuery bound(&base, OdQUERY_PREFIX);
    // With a database bound, the identity is looked up there instead of falling back to its own
    // numbers, and the lookup comes before any writing.
    EXPECT_EQ(bound.PutMember(identity, 1, OdT_LONG, 0, nullptr, 1, 1, 0), OdERR_NO_CLASS_DESC);
    uint32_t n = 1;
    bound.QueueBytes(n);
    EXPECT_EQ(n, 0u);
}

}  // namespace

namespace {

TEST(QueryQueue, ArgumentsClaimingMorePairsThanTheyHoldAreRefused) {
    // Just a few too many, far too many, and the largest 32-bit count, with which a size computed
    // as count times pair size would overflow.
    for (uint32_t claimed : {3u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        OdQuery written(OdQUERY_PREFIX);
        ASSERT_EQ(written.PutArgument(kQueryClass, 1, OdString("text"), nullptr), 0);
        // Starts from a well-formed record without pairs and overwrites its last four bytes, low
        // byte first: 1000 becomes E8 03 00 00. The record length stays correct, so only the count
        // can cause the refusal.
        auto bytes = Bytes(written);
        for (int i = 0; i < 4; ++i)  // the pair count closes the record
            bytes[bytes.size() - 4 + i] = static_cast<unsigned char>(claimed >> (8 * i));
        OdQuery q(OdQUERY_PREFIX);
        ASSERT_EQ(q.SetQueueBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        OdOpId code = 0;
        ASSERT_EQ(q.NextOperation(code), 0);
        OdClassId cid;
        uint16_t pos = 0;
        OdString name;
        OdParameterList* params = nullptr;
        EXPECT_EQ(q.GetArgument(cid, pos, name, params), OdERR_QUEUE_IO);
        // No partly filled list may be handed out, since a caller that sees an error does not free
        // one.
        EXPECT_EQ(params, nullptr);
    }
}

}  // namespace
