// The query creator: member tests, values converted to the member's type, select levels, sort
// members, count conditions, sub-queries, boolean operators and value conversion. The kernel
// queries it builds are read back record by record.
#include <odquery/odoqlerror.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odcore/odgenquery.h>
#include <odcore/odquery.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

// One record read back from a kernel query.
struct Record {
    // Each kind of record fills only the fields it has, and the others keep these defaults. A test
    // should therefore look at code before it relies on a zero.
    OdOpId code = 0;
    uint16_t position = 0;
    char type = 0;
    uint16_t count = 0;
    std::vector<unsigned char> value;
    uint16_t operation = 0;
    uint32_t elementCount = 0;
    uint16_t countRelation = 0;
    OdSortOp order = 0;
    int16_t sortLength = 0, maxCompare = 0;
    uint16_t sortFlags = 0;
    uint8_t boolOp = 0;
    std::string argument;
    // A plain pointer that the reader never deletes, so it must not be used after the sub-query is
    // gone.
    OdQuery* subQuery = nullptr;
};

// Rewinds first, so the same query can be read again after more records were added. Each pass
// reads an operation code and then calls the getter that belongs to it; a nonzero status or
// OdOP_END ends the loop.
std::vector<Record> Records(OdQuery* query) {
    std::vector<Record> records;
    query->Rewind();
    OdOpId code = 0;
    while (query->NextOperation(code) == 0 && code != OdOP_END) {
        Record r;
        r.code = code;
        OdClassId classId, subClass;
        if (code == OdOP_MEMBER) {
            void* value = nullptr;
            uint16_t bytes = 0;
            EXPECT_EQ(query->GetMember(classId, r.position, r.type, r.count, value, r.operation,
                                       r.elementCount, r.countRelation, bytes),
                      0);
            // The bytes are copied into the record before the buffer is released below. A test
            // without a value returns null and leaves the vector empty.
            if (value) r.value.assign(static_cast<unsigned char*>(value),
                                      static_cast<unsigned char*>(value) + bytes);
            delete[] static_cast<unsigned char*>(value);  // the reader's copy
        } else if (code == OdOP_SORT_MEMBER) {
            EXPECT_EQ(query->GetSortMember(classId, r.position, r.type, r.count, r.order,
                                           r.sortLength, r.maxCompare, r.sortFlags),
                      0);
        } else if (code == OdOP_BOOL_OP) {
            EXPECT_EQ(query->GetBoolOp(r.boolOp), 0);
        } else if (code == OdOP_ARGUMENT) {
            OdString name;
            OdParameterList* parameters = nullptr;
            EXPECT_EQ(query->GetArgument(classId, r.position, name, parameters), 0);
            r.argument = Text(name);
            // The parameter list is released here because the record keeps only the argument's
            // text; deleting null has no effect.
            delete parameters;
        } else if (code == OdOP_SUB_QUERY) {
            EXPECT_EQ(query->GetSubQuery(subClass, classId, r.position, r.subQuery,
                                         r.elementCount, r.countRelation),
                      0);
        } else {
            // There is no getter here for this code, so reading stops with a failure and the
            // records gathered so far are returned.
            ADD_FAILURE() << "unexpected record " << code;
            break;
        }
        records.push_back(r);
    }
    return records;
}

// Each test gets a creator over an in-memory dictionary, a type system, an error list and a
// variable p of class Person at level 0. The usual course is to push a value and a comparison
// operator, create the query of a variable, put a condition into it and read it back with Records.
class OqlCreator : public oqltest::KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        dict = MemoryDict();
        person = types.NewClass(&symbols);
        ASSERT_EQ(person->SetMetaClass(ClassOf(dict, "Person")), 0);
        creator = std::make_unique<OdQueryCreator>(dict, &types, &errors);
        p = Variable("p", person, 0);
    }
    // Runs against the order of construction: the creator refers to the symbols' queries and the
    // type system, and the symbols point to types, so each goes before what it uses. The kernel
    // fixture is shut down last.
    void TearDown() override {
        creator.reset();
        symbols.Clear();
        types.GetTypeList().Clear();
        KernelFixture::TearDown();
    }

    OdSymbol* Variable(const char* name, OdOqlType* type, int32_t level) {
        OdSymbol* s = symbols.FindOrInsert(name, type, 0);
        // The level is set on a symbol that already existed too. ApplyBoolOps depends on it to
        // tell outer variables from inner ones.
        s->Level = level;
        return s;
    }
    // A member symbol of Person typed as the class types it.
    OdSymbol* Member(const char* name) {
        OdOqlType* type = person->GetMemberType(name);
        // An unknown member name is reported but does not stop the helper, which then inserts a
        // symbol with a null type.
        EXPECT_NE(type, nullptr) << name;
        return symbols.FindOrInsert(name, type, 1);
    }
    // A literal of a type id holding value's bytes.
    template <typename T>
    OdSymbol* Literal(const char* name, char typeId, const T& value) {
        OdOqlType* type = nullptr;
        EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(typeId, type), 0);
        OdSymbol* s = symbols.FindOrInsert(name, type, 2);
        // The literal's length is the size of T, so callers write int32_t{5} to get exactly the
        // four bytes that type id 2 stands for in these tests.
        s->SetValue(new OdOqlDirectValue(&value, sizeof value));
        return s;
    }
    OdSymbol* TextLiteral(const char* name, const char* text) {
        OdOqlType* type = nullptr;
        EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(11, type), 0);
        OdSymbol* s = symbols.FindOrInsert(name, type, 2);
        s->SetValue(new OdOqlStringValue(OdString(text)));
        return s;
    }
    // FindQuery looks at the creator's current SelectLevel. A missing query gives null with status
    // 0, so this helper does not report it and the caller has to check the pointer.
    OdQuery* QueryOf(OdSymbol* s) {
        int status = 0;
        OdQuery* q = creator->FindQuery(s, status);
        EXPECT_EQ(status, 0);
        return q;
    }

    OdClassDict* dict = nullptr;
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    // Declared after types and errors, whose addresses it takes, so that it is destroyed before
    // them.
    OdSymTab symbols{&types, &errors};
    OdOqlClass* person = nullptr;
    std::unique_ptr<OdQueryCreator> creator;
    OdSymbol* p = nullptr;
};

TEST_F(OqlCreator, ALongLiteralReachesAShortMemberAsTwoBytes) {
    // The literal has type id 2 and four bytes, while rank has type id 1 and two.
    // PutMemberCondition takes the pending value and operator and converts the value to the
    // member's type before writing the record.
    OdSymbol* five = Literal("5", 2, int32_t{5});
    ASSERT_EQ(creator->PushValue(five), 0);
    ASSERT_EQ(creator->PushCmpOp(1), 0);
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->PutMemberCondition(p, Member("rank"), 0), 0);
    std::vector<Record> records = Records(QueryOf(p));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, OdOP_MEMBER);
    EXPECT_EQ(records[0].position, 2);
    EXPECT_EQ(records[0].type, 1);
    EXPECT_EQ(records[0].count, 1);
    // The low byte comes first, so this expectation holds on a little-endian machine.
    EXPECT_EQ(records[0].value, (std::vector<unsigned char>{5, 0}));
    EXPECT_EQ(records[0].operation, 1);
    EXPECT_EQ(records[0].elementCount, 1u);
    EXPECT_EQ(records[0].countRelation, 0);
    // The converted bytes became the literal's constant.
    EXPECT_EQ(five->Value->GetSize(), 2);
    // A successful condition uses up both stacks; anything left over would be taken by the next
    // condition.
    EXPECT_EQ(creator->GetValues().GetCount(), 0);
    EXPECT_EQ(creator->GetCmpOps().GetCount(), 0);
}

TEST_F(OqlCreator, AMemberTestWithoutPendingValueUsesCodeSeven) {
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->PutMemberCondition(p, Member("age"), 0), 0);
    std::vector<Record> records = Records(QueryOf(p));
    ASSERT_EQ(records.size(), 1u);
    // With both stacks empty the condition is still written: operation 7, an element count of 1,
    // age's own type id 2 and no value bytes.
    EXPECT_EQ(records[0].operation, 7);
    EXPECT_EQ(records[0].count, 1);
    EXPECT_TRUE(records[0].value.empty());
    EXPECT_EQ(records[0].type, 2);
}

TEST_F(OqlCreator, PendingValuesOfAnotherSelectLevelAreRefused) {
    ASSERT_EQ(creator->PushValue(Literal("1", 2, int32_t{1})), 0);
    ASSERT_EQ(creator->PushCmpOp(4), 0);
    // Pushed values belong to the select level current at the push, here 0. After the switch to 1,
    // PutMemberCondition and SetCountCondition both return -3024 and leave the stacks alone, so
    // the outer level can still use its value.
    creator->SelectLevel = 1;
    ASSERT_EQ(creator->CreateQuery(p), 0);
    EXPECT_EQ(creator->PutMemberCondition(p, Member("age"), 0), -3024);
    EXPECT_EQ(creator->GetValues().GetCount(), 1);  // untouched
    EXPECT_EQ(creator->GetCmpOps().GetCount(), 1);
    EXPECT_EQ(creator->SetCountCondition(), -3024);
    EXPECT_EQ(creator->GetValues().GetCount(), 1);
    // The query of level 1 is not the one of level 0.
    creator->SelectLevel = 0;
    int status = 0;
    // The query was created at level 1, so looking up the same symbol at level 0 finds nothing.
    EXPECT_EQ(creator->FindQuery(p, status), nullptr);
}

TEST_F(OqlCreator, SortMembersCarryTheirDirection) {
    ASSERT_EQ(creator->CreateQuery(p), 0);
    // The last argument becomes the record's order: 1 for name, 0 for age. The records keep the
    // order of the calls, which makes name the first sort key.
    ASSERT_EQ(creator->AddSortMember(p, Member("name"), 1), 0);
    ASSERT_EQ(creator->AddSortMember(p, Member("age"), 0), 0);
    std::vector<Record> records = Records(QueryOf(p));
    ASSERT_EQ(records.size(), 2u);
    const struct {
        uint16_t position;
        char type;
        OdSortOp order;
    } expected[] = {{0, 11, 1}, {1, 2, 0}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].code, OdOP_SORT_MEMBER);
        EXPECT_EQ(records[i].position, expected[i].position);
        EXPECT_EQ(records[i].type, expected[i].type);
        EXPECT_EQ(records[i].count, 1);
        EXPECT_EQ(records[i].order, expected[i].order);
        EXPECT_EQ(records[i].sortLength, -1);
        EXPECT_EQ(records[i].maxCompare, -1);
        EXPECT_EQ(records[i].sortFlags, 0);
    }
    // This symbol has a valid type but a name that Person lacks, so the refusal comes from looking
    // up the member by name and not from its type.
    OdSymbol* unknown = symbols.FindOrInsert("nosuch", person->GetMemberType("age"), 1);
    EXPECT_EQ(creator->AddSortMember(p, unknown, 0), -3009);
    // q has the right class but no query was created for it, which is reported as -3017.
    OdSymbol* other = Variable("q", person, 0);
    EXPECT_EQ(creator->AddSortMember(other, Member("age"), 0), -3017);
}

TEST_F(OqlCreator, ACountTestGoesWithTheNextSubQuery) {
    ASSERT_EQ(creator->PushValue(Literal("2", 2, int32_t{2})), 0);
    ASSERT_EQ(creator->PushCmpOp(4), 0);
    // Moves the pending 2 and operator 4 from the stacks into CountCond and marks it as given. It
    // waits there until a later call uses it.
    ASSERT_EQ(creator->SetCountCondition(), 0);
    EXPECT_EQ(creator->CountCond.MatchCount, 2u);
    EXPECT_EQ(creator->CountCond.MatchOp, 4);
    EXPECT_EQ(creator->CountCond.Given, 1);

    OdSymbol* c = Variable("c", person, 1);
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->CreateQuery(c), 0);
    ASSERT_EQ(creator->AttachSubQuery(p, Member("children"), c), 0);
    // Attaching writes the count into the sub-query record and puts CountCond back to 1, 5 and not
    // given, so the next sub-query does not inherit this test.
    EXPECT_EQ(creator->CountCond.MatchCount, 1u);
    EXPECT_EQ(creator->CountCond.MatchOp, 5);
    EXPECT_EQ(creator->CountCond.Given, 0);
    std::vector<Record> records = Records(QueryOf(p));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, OdOP_SUB_QUERY);
    EXPECT_EQ(records[0].position, 6);
    EXPECT_EQ(records[0].elementCount, 2u);
    EXPECT_EQ(records[0].countRelation, 4);
    // The inner query is used now: no further conditions for it.
    int status = 0;
    // An attached query is told apart from a missing one by the status: both give null, but here
    // the status is -3047 instead of 0.
    EXPECT_EQ(creator->FindQuery(c, status), nullptr);
    EXPECT_EQ(status, -3047);
    EXPECT_EQ(creator->AttachSubQuery(p, Member("children"), p), -3017);  // the same query
}

TEST_F(OqlCreator, FullTextOnASetOfStringsOnlyForAtLeastOne) {
    struct Case {
        uint32_t count;
        uint16_t op;
        int status;
    };
    // The first three pairs are accepted as ways to ask for at least one match. A count of 3 with
    // operator 5, or of 1 with operator 4, asks for more and is refused with -3049.
    const Case cases[] = {{1, 5, 0}, {0, 6, 0}, {0, 4, 0}, {3, 5, -3049}, {1, 4, -3049}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "," + std::to_string(c.op));
        // A refused case may leave values pending, so each round starts from an empty creator and
        // has to create p's query again.
        creator->Reset();
        ASSERT_EQ(creator->PushValue(TextLiteral("\"x\"", "x")), 0);
        ASSERT_EQ(creator->PushCmpOp(1), 0);
        ASSERT_EQ(creator->CreateQuery(p), 0);
        // Set directly, because the stacks already hold the search text and its operator for
        // PutMemberCondition; SetCountCondition would take those instead.
        creator->CountCond = OdCountCondition{c.count, c.op, 1};
        EXPECT_EQ(creator->PutMemberCondition(p, Member("names"), 1), c.status);
        EXPECT_EQ(creator->CountCond.Given, 0);  // used either way
        if (c.status != 0) continue;
        std::vector<Record> records = Records(QueryOf(p));
        ASSERT_EQ(records.size(), 1u);
        // The final argument 1 of PutMemberCondition asks for full text, which is stored as an
        // argument record holding the text and not as a member record.
        EXPECT_EQ(records[0].code, OdOP_ARGUMENT);
        EXPECT_EQ(records[0].argument, "x");
    }
}

TEST_F(OqlCreator, BooleanOperatorsOfOuterVariablesStayPending) {
    OdSymbol* c = Variable("c", person, 1);
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->CreateQuery(c), 0);
    // Operators are queued together with their variable and reach a query only through
    // ApplyBoolOps. Applying for c, at level 1, writes c's operator and leaves that of p, at level
    // 0, in the queue.
    ASSERT_EQ(creator->PutBoolOp(2, p), 0);
    ASSERT_EQ(creator->PutBoolOp(1, c), 0);
    ASSERT_EQ(creator->ApplyBoolOps(c), 0);
    EXPECT_EQ(creator->GetBoolOps().GetCount(), 1);  // p's operator waits
    std::vector<Record> inner = Records(QueryOf(c));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].boolOp, 1);
    ASSERT_EQ(creator->PutBoolOp(1, c), 0);
    // The queue now holds 2 for p and 1 for c. Applying for the outer variable writes both into
    // p's query, so c's second operator lands there and not in c's own query.
    ASSERT_EQ(creator->ApplyBoolOps(p), 0);  // its own and the deeper one, in order
    EXPECT_EQ(creator->GetBoolOps().GetCount(), 0);
    std::vector<Record> outer = Records(QueryOf(p));
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].boolOp, 2);
    EXPECT_EQ(outer[1].boolOp, 1);
    // No query for the variable: -3017.
    ASSERT_EQ(creator->PutBoolOp(1, p), 0);
    EXPECT_EQ(creator->ApplyBoolOps(Variable("z", person, 0)), -3017);
}

TEST_F(OqlCreator, ValuesAndSymbolsThatCannotBePushed) {
    EXPECT_EQ(creator->PushValue(nullptr), -3010);
    EXPECT_EQ(creator->PushValue(p), -3002);  // a class is no basic value
    EXPECT_EQ(creator->GetValues().GetCount(), 0);
    // Each of the two refused pushes added an entry to the error list besides returning its code.
    ASSERT_EQ(errors.GetCount(), 2);
    OdString report;
    errors.GetOqlErrMsg(report);
    EXPECT_NE(oqltest::Text(report).find("putting value for query condition on value stack"),
              std::string::npos);
    EXPECT_EQ(creator->PutMemberCondition(nullptr, Member("age"), 0), -3010);
    EXPECT_EQ(creator->PutMemberCondition(p, Member("age"), 0), -3017);  // no query yet
    // p still has no query, yet the result is -3002 and not -3017: the member's type is checked
    // before the query is looked up.
    EXPECT_EQ(creator->PutMemberCondition(p, Member("address"), 0), -3002);
    EXPECT_EQ(creator->CreateQuery(nullptr), -3010);
    ASSERT_EQ(creator->CreateQuery(p), 0);
    // A second call for the same symbol and level succeeds and keeps the existing query.
    ASSERT_EQ(creator->CreateQuery(p), 0);
    EXPECT_EQ(creator->GetQueries().GetCount(), 1);  // one per symbol and level
}

TEST_F(OqlCreator, NumbersConvertToTheMembersTypeId) {
    struct Case {
        const char* name;
        char from, to;
        std::vector<unsigned char> source;
        std::vector<unsigned char> expected;  // empty: nothing produced
    };
    // Copies the object's bytes as they lie in memory, so every expectation also fixes the length
    // of the result.
    auto bytes = [](auto v) {
        std::vector<unsigned char> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    // The numbers are picked to expose wrong conversions. 4000000000 does not fit a signed 32-bit
    // integer and would turn negative on the way, 200 would turn negative as a signed byte, and
    // 7.9 must be cut to 7, not rounded to 8.
    const std::vector<Case> cases = {
        {"long to short", 2, 1, bytes(int32_t{5}), bytes(int16_t{5})},
        {"negative long to long", 2, 2, bytes(int32_t{-7}), bytes(int32_t{-7})},
        {"unsigned long to 64 bits", 6, 26, bytes(uint32_t{4000000000u}),
         bytes(int64_t{4000000000})},
        {"double to long", 3, 2, bytes(7.9), bytes(int32_t{7})},
        {"long to double", 2, 3, bytes(int32_t{7}), bytes(7.0)},
        {"float to double", 4, 3, bytes(1.5f), bytes(1.5)},
        {"64 bits to 64 bits", 26, 26, bytes(int64_t{1} << 40), bytes(int64_t{1} << 40)},
        {"byte to unsigned short", 10, 5, bytes(uint8_t{200}), bytes(uint16_t{200})},
        {"to a string", 2, 11, bytes(int32_t{1}), {}},
        {"from a string", 11, 2, bytes(int32_t{1}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as null because an impossible conversion, to or from a string, also returns 0;
        // only the pointer shows that nothing was produced.
        char* result = nullptr;
        int32_t length = -1;
        ASSERT_EQ(creator->ConvertValue(c.from, c.to, c.source.data(), result, length), 0);
        if (c.expected.empty()) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(result, result + length), c.expected);
        // The result is a new array that belongs to the caller, even when source and target types
        // are equal.
        delete[] result;
    }
    char* result = nullptr;
    int32_t length = 0;
    // A null source is an error with its own code, unlike a pair of types that merely yields
    // nothing.
    EXPECT_EQ(creator->ConvertValue(2, 2, nullptr, result, length), -3034);
}

TEST_F(OqlCreator, DetachedQueriesOutliveTheCreator) {
    ASSERT_EQ(creator->CreateQuery(p), 0);
    OdQuery* query = QueryOf(p);
    ASSERT_NE(query, nullptr);
    // Must come before Reset, which would otherwise free the query that is still used below.
    creator->DetachQueries();
    creator->Reset();
    EXPECT_EQ(creator->GetQueries().GetCount(), 0);
    EXPECT_EQ(query->GetClassId(), ClassOf(dict, "Person")->GetDescId());
    delete query;  // the caller's now (the sanitizer checks it was not freed)
}

}  // namespace
