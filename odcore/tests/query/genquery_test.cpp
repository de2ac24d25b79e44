// The generic query: members found by name up the first-base chain, the checks of values and
// operation words, the records the writing calls produce, the query as a peer's bytes, and the
// sub-query targets of the prefix conversion.
#include <odcore/odgenquery.h>
#include <odcore/odpreftree.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "querydict.h"
#include "querytest.h"

namespace {

// The first record of a query as its reading calls give it.
struct Record {
    OdOpId code = -1;
    OdClassId classId;
    OdClassId subClass;
    uint16_t position = 0;
    char type = 0;
    uint16_t count = 0;
    uint16_t operation = 0;
    uint32_t elementCount = 0;
    uint16_t countRelation = 0;
    std::vector<unsigned char> value;
    uint32_t subQueryId = 0;
};

Record FirstRecord(OdQuery& q) {
    Record r;
    q.Rewind();
    EXPECT_EQ(q.NextOperation(r.code), 0);
    switch (r.code) {
        case OdOP_MEMBER: {
            void* value = nullptr;
            EXPECT_EQ(q.GetMember(r.classId, r.position, r.type, r.count, value, r.operation,
                                  r.elementCount, r.countRelation),
                      0);
            // The value's stored length is not handed out: reading the record raw gives it.
            if (value) {
                q.Rewind();
                OdOpId code = 0;
                q.NextOperation(code);
                void* raw = nullptr;
                uint16_t length = 0;
                EXPECT_EQ(q.GetRawMember(raw, length), 0);
                const auto* p = static_cast<unsigned char*>(raw);
                r.value.assign(p + OdQUERY_MEMBER_RECORD + 2, p + length);
                delete[] p;
            }
            delete[] static_cast<unsigned char*>(value);
            break;
        }
        case OdOP_SORT_MEMBER: {
            OdSortOp order = 0;
            int16_t sortLength = 0, maxLength = 0;
            uint16_t flags = 0;
            EXPECT_EQ(q.GetSortMember(r.classId, r.position, r.type, r.count, order, sortLength,
                                      maxLength, flags),
                      0);
            break;
        }
        case OdOP_SUB_QUERY: {
            OdQuery* sub = nullptr;
            EXPECT_EQ(q.GetSubQuery(r.subClass, r.classId, r.position, sub, r.elementCount,
                                    r.countRelation),
                      0);
            r.subQueryId = sub ? sub->GetQueryId() : 0;
            break;
        }
        case OdOP_ARGUMENT: {
            OdString name;
            OdParameterList* parameters = nullptr;
            EXPECT_EQ(q.GetArgument(r.classId, r.position, name, parameters), 0);
            delete parameters;
            break;
        }
        default:
            break;
    }
    return r;
}

uint32_t QueueLength(const OdQuery& q) {
    uint32_t length = 0;
    q.QueueBytes(length);
    return length;
}

// Test classes: Left (101) and Right (102) are the two bases of Item (103), in that order; Left
// derives from Top (104). Item has one member of each kind the checks tell apart.
class GenericQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        top = d.Class(104, "Top");
        d.Basic(top, "topName", OdT_STRING);
        left = d.Class(101, "Left");
        d.Basic(left, "leftOnly", OdT_LONG);
        d.Basic(left, "shared", OdT_LONG);
        right = d.Class(102, "Right");
        d.Basic(right, "rightOnly", OdT_LONG);
        item = d.Class(103, "Item");
        QueryDict::Derive(left, top);
        QueryDict::Derive(item, left);
        QueryDict::Derive(item, right);

        auto* numbers = d.Type<OdMetaTypeSet>(110, "OdLongCSet");
        numbers->typeId = OdT_LONG;
        auto* items = d.Type<OdMetaPersClassSet>(111, "ItemIndirectCSet");
        auto* itemRef = d.Type<OdMetaOnDemand>(112, "ItemOnDemand");
        auto* point = d.Type<OdMetaNonPersClass>(113, "Point");

        d.Basic(item, "count", OdT_LONG);                      // 0
        d.Basic(item, "shared", OdT_LONG);                     // 1: hides Left's
        d.Basic(item, "vector", OdT_LONG, 4);                  // 2
        auto* set = d.Add<OdContainerMember>(item, "numbers");  // 3
        set->linkedType = numbers->handle;
        auto* objects = d.Add<OdContainerMember>(item, "items");  // 4
        objects->linkedType = items->handle;
        auto* ref = d.Add<OdOnDemandMember>(item, "owner");      // 5
        ref->linkedType = itemRef->handle;
        auto* embedded = d.Add<OdNonPersClassMember>(item, "place");  // 6
        embedded->linkedType = point->handle;
        embedded->accmeth = 1;
        auto* pointer = d.Add<OdPersClassMember>(item, "next");  // 7
        pointer->linkedType = item->handle;
        pointer->accmeth = 2;
    }

    QueryDict d;
    OdMetaPersClass* top = nullptr;
    OdMetaPersClass* left = nullptr;
    OdMetaPersClass* right = nullptr;
    OdMetaPersClass* item = nullptr;
};

TEST_F(GenericQueryTest, MembersAreFoundUpTheFirstBaseChainAndTheOwnMemberWins) {
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"count", 0},
        {"shared", 0},
        {"leftOnly", 0},     // first base
        {"topName", 0},      // base of the first base
        {"rightOnly", -2121},  // second bases are not searched
        {"owner.count", -2121},
        {"Count", -2121},
        {"", -2121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdGenericQuery q(&d.dict, OdString("Item"));
        ASSERT_EQ(q.GetClassId(), OdClassId(103, 1));
        EXPECT_EQ(q.SetMember(OdString(c.name)), c.result);
        if (c.result != 0) {
            // No current member is left behind: a value is refused.
            const int32_t value = 1;
            EXPECT_EQ(q.SetValue(OdT_LONG, 1, &value, 1, 1, 0), -2123);
            EXPECT_EQ(QueueLength(q), 0u);
        }
    }
}

TEST_F(GenericQueryTest, TheRecordNamesTheDeclaringClassAndTheMemberPosition) {
    struct Case {
        const char* name;
        uint16_t declaringClass;
        uint16_t position;
    };
    for (const Case& c : {Case{"count", 103, 0}, Case{"shared", 103, 1},
                          Case{"leftOnly", 101, 0}}) {
        SCOPED_TRACE(c.name);
        OdGenericQuery q(&d.dict, OdString("Item"));
        const int32_t value = 42;
        ASSERT_EQ(q.SetMember(OdString(c.name)), 0);
        ASSERT_EQ(q.SetValue(OdT_LONG, 1, &value, 5, 1, 0), 0);
        const Record r = FirstRecord(q);
        EXPECT_EQ(r.code, OdOP_MEMBER);
        EXPECT_EQ(r.classId, OdClassId(c.declaringClass, 1));
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(r.type, OdT_LONG);
        EXPECT_EQ(r.operation, 5);
        ASSERT_EQ(r.value.size(), 4u);
        int32_t stored = 0;
        std::memcpy(&stored, r.value.data(), 4);
        EXPECT_EQ(stored, 42);
    }
    // A string member two bases up.
    OdGenericQuery q(&d.dict, OdString("Item"));
    const OdString text("barrier");
    ASSERT_EQ(q.SetMember(OdString("topName")), 0);
    ASSERT_EQ(q.SetValue(OdT_STRING, 1, &text, 1, 1, 0), 0);
    const Record r = FirstRecord(q);
    EXPECT_EQ(r.classId, OdClassId(104, 1));
    EXPECT_EQ(r.position, 0);
}

TEST_F(GenericQueryTest, ValuesAndOperationsThatDoNotFitTheMemberWriteNothing) {
    const int32_t four[4] = {1, 2, 3, 4};
    const OdObjId id;
    struct Case {
        const char* name;
        char type;
        uint16_t count;
        const void* value;
        uint16_t operation;
        uint16_t countRelation;
        int result;
    };
    const Case cases[] = {
        {"vector", OdT_LONG, 3, four, 0, 1, -2123},   // count is not the dimension
        {"vector", OdT_LONG, 4, four, 0, 1, 0},       // whole vector, a count relation
        {"vector", OdT_LONG, 4, four, 1, 1, -2124},   // a vector takes no comparison operation
        {"vector", OdT_LONG, 4, four, 0, 0, -2124},   // both words 0
        {"vector", OdT_SHORT, 4, four, 0, 1, -2123},  // wrong type
        {"count", OdT_LONG, 1, four, 1, 1, -2124},    // plain member with a count relation
        {"count", OdT_LONG, 1, four, 0, 0, -2124},    // both words 0
        {"count", OdT_LONG, 2, four, 1, 0, -2123},    // two values on a plain member
        {"count", OdT_DOUBLE, 1, four, 1, 0, -2123},  // wrong type
        {"count", OdT_LONG, 1, four, 6, 0, 0},
        {"numbers", OdT_LONG, 1, four, 1, 2, 0},      // set of long: element type, a relation
        {"numbers", OdT_LONG, 1, four, 1, 0, -2124},  // container without count relation
        {"numbers", OdT_SHORT, 1, four, 1, 2, -2123},
        {"place", OdT_OBJID, 1, &id, 1, 0, -2124},    // embedded class by value
        {"owner", OdT_OBJID, 1, &id, 1, 0, 0},        // lazy reference
        {"next", OdT_OBJID, 1, &id, 1, 0, 0},         // pointer to a persistent class
        {"items", OdT_OBJID, 1, &id, 1, 3, 0},        // set of persistent objects
        {"count", OdT_OBJID, 1, &id, 1, 0, -2123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " count " +
                     std::to_string(c.count) + " op " + std::to_string(c.operation) + " rel " +
                     std::to_string(c.countRelation));
        OdGenericQuery q(&d.dict, OdString("Item"));
        ASSERT_EQ(q.SetMember(OdString(c.name)), 0);
        EXPECT_EQ(q.SetValue(c.type, c.count, c.value, c.operation, 1, c.countRelation), c.result);
        if (c.result == 0) {
            const Record r = FirstRecord(q);
            EXPECT_EQ(r.code, OdOP_MEMBER);
            EXPECT_EQ(r.count, c.count);
            EXPECT_EQ(r.countRelation, c.countRelation);
        } else {
            EXPECT_EQ(QueueLength(q), 0u);
        }
    }
}

TEST_F(GenericQueryTest, TheErrorsHaveTheirTexts) {
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{OdERR_GQ_NO_MEMBER, "generic query did not found member"},
                          Case{OdERR_GQ_NO_DESCRIPTION, "generic query did not found description"},
                          Case{OdERR_GQ_WRONG_VALUE,
                               "generic query found wrong dim. of a vector or wrong type"},
                          Case{OdERR_GQ_WRONG_OPERATION,
                               "generic query used a wrong set operation"}}) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(OdError(nullptr, nullptr, c.code, 1), c.text);
    }
}

TEST_F(GenericQueryTest, EveryWayOfNamingTheClassReachesTheSameClass) {
    const OdClassId itemId(103, 1);
    const OdClassId otherVersion(103, 7);
    const OdClassId unknown(199, 1);
    OdGenericQuery byDescription(item);
    OdGenericQuery byName(&d.dict, OdString("Item"));
    OdGenericQuery byHandle(item->handle);
    OdGenericQuery byBaseAndHandle(&d.dict, item->handle);
    OdGenericQuery byId(&d.dict, &itemId);
    OdGenericQuery byIdOfAnotherVersion(&d.dict, &otherVersion);
    for (OdGenericQuery* q :
         {&byDescription, &byName, &byHandle, &byBaseAndHandle, &byId, &byIdOfAnotherVersion}) {
        EXPECT_EQ(q->GetClassId(), itemId);
        EXPECT_EQ(q->SetMember(OdString("leftOnly")), 0);
    }
    EXPECT_EQ(byName.GetBase(), &d.dict);
    EXPECT_EQ(byDescription.GetBase(), nullptr);

    // No class: every member look-up misses the description.
    OdGenericQuery unknownName(&d.dict, OdString("Nothing"));
    OdGenericQuery unknownId(&d.dict, &unknown);
    OdGenericQuery withoutDatabase(static_cast<OdBase*>(nullptr), OdString("Item"));
    OdGenericQuery withoutId(&d.dict, static_cast<const OdClassId*>(nullptr));
    OdGenericQuery nullClass(static_cast<OdMetaClass*>(nullptr));
    for (OdGenericQuery* q : {&unknownName, &unknownId, &withoutDatabase, &withoutId, &nullClass}) {
        EXPECT_EQ(q->SetMember(OdString("count")), -2122);
        EXPECT_EQ(q->GetClassId(), OdNoClassId);
    }

    // SetClassDesc keeps the class when the new one is not found; it never binds the query.
    OdGenericQuery q(item);
    EXPECT_EQ(q.SetClassDesc(&d.dict, OdString("Nothing")), 0);
    EXPECT_EQ(q.GetClassId(), itemId);
    EXPECT_EQ(q.SetClassDesc(nullptr, OdClassId(101, 1)), 0);
    EXPECT_EQ(q.GetClassId(), itemId);
    EXPECT_EQ(q.SetClassDesc(&d.dict, OdClassId(101, 1)), 0);
    EXPECT_EQ(q.GetClassId(), OdClassId(101, 1));
    EXPECT_EQ(q.SetMember(OdString("count")), -2121);
    EXPECT_EQ(q.SetClassDesc(&d.dict, OdString("Right")), 0);
    EXPECT_EQ(q.SetMember(OdString("rightOnly")), 0);
    EXPECT_EQ(q.GetBase(), nullptr);
    EXPECT_EQ(q.SetClassDesc(static_cast<OdMetaTypeHandle*>(nullptr)), 0);
    EXPECT_EQ(q.SetMember(OdString("rightOnly")), -2122);
}

TEST_F(GenericQueryTest, ObjectsReferencesSortsArgumentsAndCounts) {
    // Equality with an object identity: a null object gives all zeros.
    {
        OdGenericQuery q(&d.dict, OdString("Item"));
        ASSERT_EQ(q.Set(OdString("owner"), static_cast<OdObject*>(nullptr), 1, 0), 0);
        const Record r = FirstRecord(q);
        EXPECT_EQ(r.type, OdT_OBJID);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.operation, 1);
        EXPECT_EQ(r.position, 5);
        EXPECT_EQ(r.value, std::vector<unsigned char>(10, 0));
        EXPECT_EQ(q.Set(OdString("count"), static_cast<OdObject*>(nullptr), 1, 0), -2123);
        EXPECT_EQ(q.Set(OdString("missing"), static_cast<OdObject*>(nullptr), 1, 0), -2121);
    }
    // Sorting: type id and dimension of the member; only basic members.
    {
        OdGenericQuery q(&d.dict, OdString("Item"));
        ASSERT_EQ(q.SortBy(OdString("vector"), 1, -1, -1, 0), 0);
        const Record r = FirstRecord(q);
        EXPECT_EQ(r.code, OdOP_SORT_MEMBER);
        EXPECT_EQ(r.type, OdT_LONG);
        EXPECT_EQ(r.count, 4);
        EXPECT_EQ(r.position, 2);
        const uint32_t before = QueueLength(q);
        EXPECT_EQ(q.SortBy(OdString("place"), 1, -1, -1, 0), -2124);
        EXPECT_EQ(q.SortBy(OdString("numbers"), 1, -1, -1, 0), -2124);
        EXPECT_EQ(QueueLength(q), before);
    }
    // A named argument on a member of the first base.
    {
        OdGenericQuery q(&d.dict, OdString("Item"));
        ASSERT_EQ(q.SetArgument(OdString("leftOnly"), OdString("near"), nullptr), 0);
        const Record r = FirstRecord(q);
        EXPECT_EQ(r.code, OdOP_ARGUMENT);
        EXPECT_EQ(r.classId, OdClassId(101, 1));
        EXPECT_EQ(r.position, 0);
    }
    // Counting: a set of a basic type compares its element type with operation 7 and no value;
    // a set of objects becomes an empty sub-query; anything else is refused.
    {
        OdGenericQuery q(&d.dict, OdString("Item"));
        ASSERT_EQ(q.Count(OdString("numbers"), 3, 4), 0);
        Record r = FirstRecord(q);
        EXPECT_EQ(r.code, OdOP_MEMBER);
        EXPECT_EQ(r.type, OdT_LONG);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.operation, 7);
        EXPECT_TRUE(r.value.empty());
        EXPECT_EQ(r.elementCount, 3u);
        EXPECT_EQ(r.countRelation, 4);

        OdGenericQuery s(&d.dict, OdString("Item"));
        ASSERT_EQ(s.Count(OdString("items"), 2, 1), 0);
        r = FirstRecord(s);
        EXPECT_EQ(r.code, OdOP_SUB_QUERY);
        EXPECT_EQ(r.subQueryId, 0u);
        EXPECT_EQ(r.subClass, OdNoClassId);
        EXPECT_EQ(r.classId, OdClassId(103, 1));
        EXPECT_EQ(r.position, 4);
        EXPECT_EQ(r.elementCount, 2u);

        OdGenericQuery n(&d.dict, OdString("Item"));
        for (const char* name : {"count", "vector", "owner", "place", "next"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(n.Count(OdString(name), 1, 1), -2124);
        }
        EXPECT_EQ(QueueLength(n), 0u);
    }
}

TEST_F(GenericQueryTest, SubQueriesNeedAMemberOfObjectsAndAFittingCountRelation) {
    struct Case {
        const char* name;
        uint16_t countRelation;
        int result;
    };
    const Case cases[] = {
        {"items", 2, 0},       // a set of objects with a count relation
        {"owner", 0, 0},       // a lazy reference
        {"next", 0, 0},
        {"owner", 1, -2124},   // neither vector nor container with a count relation
        {"count", 0, -2123},   // a basic member takes no object identities
        {"numbers", 1, -2123}, // nor does a set of longs
        {"nothing", 0, -2121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdGenericQuery q(&d.dict, OdString("Item"));
        OdGenericQuery sub(&d.dict, OdString("Item"));
        const int32_t value = 3;
        ASSERT_EQ(sub.SetMember(OdString("count")), 0);
        ASSERT_EQ(sub.SetValue(OdT_LONG, 1, &value, 1, 1, 0), 0);
        EXPECT_EQ(q.Set(OdString(c.name), &sub, 1, c.countRelation), c.result);
        if (c.result != 0) {
            EXPECT_EQ(QueueLength(q), 0u);
            EXPECT_EQ(q.GetNext(), nullptr);
            continue;
        }
        const Record r = FirstRecord(q);
        EXPECT_EQ(r.code, OdOP_SUB_QUERY);
        EXPECT_EQ(r.subQueryId, sub.GetQueryId());
        EXPECT_EQ(r.subClass, OdClassId(103, 1));  // the sub-query's own class
        EXPECT_EQ(r.classId, OdClassId(103, 1));
        EXPECT_EQ(q.GetNext(), &sub);
        q.SetNext(nullptr);  // the sub-query stays its creator's
    }
}

// The dictionary's own classes, as the dictionary builds them from its static table.
class BootstrapQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        OdMetaClasses& system = d.dict.GetSystemClasses();
        d.dict.SetClassList(&system);
        ASSERT_EQ(system.RegisterStaticHandles(&d.dict), 0);
        ASSERT_EQ(system.BuildSystemClasses(&d.dict, 0), 0);
    }
    QueryDict d;
};

TEST_F(BootstrapQueryTest, MembersOfTheDescriptionClassesAreFoundThroughTheirBases) {
    OdGenericQuery q(&d.dict, OdString("OdMetaPersClass"));
    const OdClassId persClass = q.GetClassId();
    ASSERT_NE(persClass, OdNoClassId);
    // "typename" is declared by OdMetaType, two bases up.
    const OdString name("Road");
    ASSERT_EQ(q.SetMember(OdString("typename")), 0);
    ASSERT_EQ(q.SetValue(OdT_STRING, 1, &name, 1, 1, 0), 0);
    Record r = FirstRecord(q);
    OdGenericQuery metaType(&d.dict, OdString("OdMetaType"));
    EXPECT_EQ(r.classId, metaType.GetClassId());
    EXPECT_NE(r.classId, persClass);

    // Members that are sets: of descriptions (a sub-query), of class ids (a count on the
    // element type), and a member of a basic type that counts nothing.
    OdGenericQuery c(&d.dict, OdString("OdMetaPersClass"));
    ASSERT_EQ(c.Count(OdString("member"), 0, 4), 0);
    r = FirstRecord(c);
    EXPECT_EQ(r.code, OdOP_SUB_QUERY);
    OdGenericQuery ids(&d.dict, OdString("OdMetaPersClass"));
    ASSERT_EQ(ids.Count(OdString("derivedIds"), 0, 4), 0);
    r = FirstRecord(ids);
    EXPECT_EQ(r.code, OdOP_MEMBER);
    EXPECT_EQ(r.type, OdT_CLASSID);
    EXPECT_EQ(c.Count(OdString("classattr"), 0, 4), -2124);
    EXPECT_EQ(c.SortBy(OdString("member"), 0, -1, -1, 0), -2124);
    EXPECT_EQ(c.SetMember(OdString("membername")), -2121);  // a member of OdMember, no base
}

// ---- a query received from a peer ----------------------------------------------------------------

// The bytes of a query with one record of every kind on Item.
std::vector<unsigned char> WriteEveryKind(QueryDict& d, OdQuery* sub, bool prefix) {
    OdGenericQuery q(&d.dict, OdString("Item"), prefix ? OdQUERY_PREFIX : OdQUERY_INFIX);
    const int32_t value = 9;
    const OdObjId id;
    EXPECT_EQ(q.SetBoolOp(OdBOOL_NOT), 0);
    EXPECT_EQ(q.SetMember(OdString("count")), 0);
    EXPECT_EQ(q.SetValue(OdT_LONG, 1, &value, 3, 1, 0), 0);
    EXPECT_EQ(q.SetMember(OdString("owner")), 0);
    EXPECT_EQ(q.SetValue(OdT_OBJID, 1, &id, 1, 1, 0), 0);
    EXPECT_EQ(q.OpenBracket(), 0);
    EXPECT_EQ(q.Set(OdString("items"), sub, 1, 2), 0);
    EXPECT_EQ(q.SetBoolOp(OdBOOL_OR), 0);
    EXPECT_EQ(q.SetConstant(1), 0);
    EXPECT_EQ(q.CloseBracket(), 0);
    EXPECT_EQ(q.SetArgument(OdString("leftOnly"), OdString("near"), nullptr), 0);
    EXPECT_EQ(q.SortBy(OdString("topName"), 1, -1, -1, 0), 0);
    q.SetNext(nullptr);
    uint32_t length = 0;
    const unsigned char* bytes = q.QueueBytes(length);
    return std::vector<unsigned char>(bytes, bytes + length);
}

TEST_F(GenericQueryTest, ThePeersBytesRebuildAnEqualQuery) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        OdGenericQuery sub(&d.dict, OdString("Item"));
        const int32_t value = 2;
        ASSERT_EQ(sub.SetMember(OdString("count")), 0);
        ASSERT_EQ(sub.SetValue(OdT_LONG, 1, &value, 1, 1, 0), 0);
        const std::vector<unsigned char> bytes = WriteEveryKind(d, &sub, false);
        OdGenericQuery received(&d.dict, OdString("Item"));
        ASSERT_EQ(received.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), legacy),
                  0);
        EXPECT_EQ(received.IsLegacy(), legacy);
        uint32_t length = 0;
        const unsigned char* copy = received.QueueBytes(length);
        ASSERT_EQ(length, bytes.size());
        EXPECT_EQ(std::memcmp(copy, bytes.data(), length), 0);

        // The rebuilt query reads from its first operation, as a fresh one would.
        received.SetNext(&sub);
        OdGenericQuery original(&d.dict, OdString("Item"));
        ASSERT_EQ(original.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                  0);
        original.SetNext(&sub);
        EXPECT_EQ(ReadWords(received), ReadWords(original));
        EXPECT_NE(ReadWords(received).find("SUB["), std::string::npos);
        received.SetNext(nullptr);
        original.SetNext(nullptr);
    }
    // An empty queue is an empty query: one constant true.
    OdGenericQuery empty(&d.dict, OdString("Item"));
    ASSERT_EQ(empty.SetPeerBytes(nullptr, 0, false), 0);
    EXPECT_EQ(ReadWords(empty), "1");
}

// Overwrites bytes at offset with the little-endian value.
void Poke(std::vector<unsigned char>& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST_F(GenericQueryTest, ClassIdsAndPositionsFromAPeerAreCheckedBeforeUse) {
    // One member record: code (4), then the fixed part: length (4), class id (4) at 8, member
    // position (2) at 12, value type at 14, ..., value length at 25, the value at 27.
    OdGenericQuery writer(&d.dict, OdString("Item"));
    const int32_t value = 9;
    ASSERT_EQ(writer.SetMember(OdString("count")), 0);
    ASSERT_EQ(writer.SetValue(OdT_LONG, 1, &value, 3, 1, 0), 0);
    uint32_t length = 0;
    const unsigned char* written = writer.QueueBytes(length);
    const std::vector<unsigned char> member(written, written + length);
    ASSERT_EQ(member.size(), 4u + 21 + 2 + 4);

    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
        int result;
    };
    const Case cases[] = {
        {"unknown class", 8, 199, 2, -2003},
        {"a description that is no class", 8, 110, 2, -2003},
        {"position beyond the members", 12, 8, 2, -2121},
        {"position far out", 12, 0xFFFF, 2, -2121},
        {"fixed part of 101 bytes", 4, 101, 4, -2101},
        {"fixed part shorter than its fields", 4, 20, 4, -2101},
        {"value longer than the queue", 25, 5, 2, -2102},
        {"unknown operation code", 0, 77, 4, -2101},
        {"another version of a known class", 10, 9, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = member;
        Poke(bytes, c.offset, c.value, c.width);
        OdGenericQuery received(&d.dict, OdString("Item"));
        EXPECT_EQ(received.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                  c.result);
        if (c.result != 0) {
            // Nothing of a refused queue stays.
            EXPECT_EQ(QueueLength(received), 0u);
            EXPECT_EQ(ReadWords(received), "1");
        }
        // Without a dictionary only the lengths can be checked.
        OdGenericQuery unbound(static_cast<OdMetaClass*>(nullptr));
        const bool structural = c.result == -2101 || c.result == -2102;
        EXPECT_EQ(unbound.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                  structural ? c.result : 0);
    }

    // Sub-query, sort-member and argument records are checked alike; sub-query identifiers are
    // left to the chain.
    OdGenericQuery sub(&d.dict, OdString("Item"));
    const std::vector<unsigned char> every = WriteEveryKind(d, &sub, true);
    OdGenericQuery fine(&d.dict, OdString("Item"));
    EXPECT_EQ(fine.SetPeerBytes(every.data(), static_cast<uint32_t>(every.size()), false), 0);
    // Damage the class of every record in turn: each is found.
    OdGenericQuery scan(&d.dict, OdString("Item"), OdQUERY_PREFIX);
    ASSERT_EQ(scan.SetPeerBytes(every.data(), static_cast<uint32_t>(every.size()), false), 0);
    int damaged = 0;
    for (size_t at = 0; at + 4 <= every.size(); ++at) {
        // The class id of Item, Left and Top as written: (103 | 101 | 104, 1).
        const uint16_t number = static_cast<uint16_t>(every[at] | (every[at + 1] << 8));
        if ((number != 103 && number != 101 && number != 104) || every[at + 2] != 1 ||
            every[at + 3] != 0)
            continue;
        SCOPED_TRACE(at);
        std::vector<unsigned char> bytes = every;
        Poke(bytes, at, 198, 2);
        OdGenericQuery received(&d.dict, OdString("Item"), OdQUERY_PREFIX);
        EXPECT_EQ(received.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                  -2003);
        ++damaged;
    }
    // Member, object member, sub-query (both classes), argument, sort member.
    EXPECT_EQ(damaged, 6);
}

TEST_F(GenericQueryTest, DamagedPeerBytesGiveAnErrorAndLeaveNothingBehind) {
    OdGenericQuery sub(&d.dict, OdString("Item"));
    const std::vector<unsigned char> every = WriteEveryKind(d, &sub, false);
    // Every prefix of the queue, and bytes changed at random (a fixed seed), in both flag modes.
    std::vector<std::vector<unsigned char>> inputs;
    for (size_t n = 0; n < every.size(); ++n) inputs.emplace_back(every.begin(), every.begin() + n);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 1500; ++i) {
        std::vector<unsigned char> bytes = every;
        for (int flips = 1 + static_cast<int>(next() % 3); flips > 0; --flips)
            bytes[next() % bytes.size()] = static_cast<unsigned char>(next() >> 16);
        inputs.push_back(std::move(bytes));
    }
    int refused = 0;
    int converts = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (bool legacy : {false, true}) {
            OdGenericQuery received(&d.dict, OdString("Item"));
            const int rc = received.SetPeerBytes(inputs[i].data(),
                                                 static_cast<uint32_t>(inputs[i].size()), legacy);
            SCOPED_TRACE(i);
            if (rc == 0) {
                // What was let through converts or is refused as a syntax error, nothing worse.
                auto* target = new OdGenericQuery(&d.dict, OdString("Item"), OdQUERY_PREFIX);
                received.SetNext(&sub);
                const int converted = received.Convert2Prefix(target);
                EXPECT_TRUE(converted == 0 || converted == OdERR_QUERY_SYNTAX) << converted;
                converts += converted == 0;
                ClearQueryQueueStack();
                received.SetNext(nullptr);
                continue;
            }
            ++refused;
            EXPECT_LT(rc, 0);
            EXPECT_EQ(QueueLength(received), 0u);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(converts, 0);
}

TEST_F(GenericQueryTest, ALegacyObjectIdentityOfOddLengthIsRefused) {
    OdGenericQuery writer(&d.dict, OdString("Item"));
    const OdObjId id;
    ASSERT_EQ(writer.SetMember(OdString("owner")), 0);
    ASSERT_EQ(writer.SetValue(OdT_OBJID, 1, &id, 1, 1, 0), 0);
    uint32_t length = 0;
    const unsigned char* written = writer.QueueBytes(length);
    std::vector<unsigned char> bytes(written, written + length);
    ASSERT_EQ(bytes.size(), 4u + 21 + 2 + 10);
    // Nine bytes of value are no whole number of 10-byte identities.
    bytes.pop_back();
    Poke(bytes, 25, 9, 2);
    OdGenericQuery legacy(&d.dict, OdString("Item"));
    EXPECT_EQ(legacy.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), true), -2101);
    EXPECT_TRUE(legacy.IsLegacy());
    OdGenericQuery current(&d.dict, OdString("Item"));
    EXPECT_EQ(current.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false), 0);
}

// ---- prefix conversion -------------------------------------------------------------------------

TEST_F(GenericQueryTest, TheConversionWritesSubQueriesIntoGenericQueriesOfTheirClass) {
    OdGenericQuery sub(&d.dict, OdString("Left"));
    const int32_t value = 1;
    ASSERT_EQ(sub.SetMember(OdString("leftOnly")), 0);
    ASSERT_EQ(sub.SetValue(OdT_LONG, 1, &value, 1, 1, 0), 0);
    OdGenericQuery q(&d.dict, OdString("Item"));
    ASSERT_EQ(q.SetMember(OdString("count")), 0);
    ASSERT_EQ(q.SetValue(OdT_LONG, 1, &value, 1, 1, 0), 0);
    ASSERT_EQ(q.Set(OdString("items"), &sub, 1, 2), 0);

    auto* target = new OdGenericQuery(&d.dict, OdString("Item"), OdQUERY_PREFIX);
    ASSERT_EQ(q.Convert2Prefix(target), 0);
    auto* subTarget = dynamic_cast<OdGenericQuery*>(target->GetNext());
    ASSERT_NE(subTarget, nullptr);
    EXPECT_TRUE(subTarget->IsPrefix());
    EXPECT_EQ(subTarget->GetClassId(), OdClassId(101, 1));
    EXPECT_EQ(subTarget->GetBase(), &d.dict);
    EXPECT_EQ(ReadWords(*target), "AND a SUB[a]");
    ClearQueryQueueStack();
    q.SetNext(nullptr);
}

}  // namespace
