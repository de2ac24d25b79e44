// Query types: names of composite types, the compatibility rule, the static basic types and the
// type system's list.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture.h"
#include "oqltestdict.h"

namespace {

using oqltest::Text;

// Checks the types that queries are typed with: composite types made by a type system, and the
// basic types in a static table shared by all type systems. The table lives only as long as some
// type system does, so the fixture holds one even for tests that just look up basic types.
// Composite types are made through the New methods, get ids above those of the static types and
// are kept in the type system's list. Compatibility, type id lookup, alias translation and
// printing are then tested on both sorts.
class OqlTypes : public ::testing::Test {
protected:
    OdOqlType* Basic(int32_t number) { return OdOqlStaticTypes::Basic(number); }
    OdOqlTypeSys types;
};

TEST_F(OqlTypes, CompositeNamesAreBuiltFromTheirParts) {
    OdOqlType* intType = Basic(OdOQL_INT);
    OdOqlStruct* ab = types.NewStruct();
    EXPECT_EQ(Text(ab->Name), "struct()");
    // The flag 1 appends the member at the end, 0 puts it in front. That is why ba, filled with a
    // and then b, is named "struct(b : long, a : int)". The name is extended with each added
    // member.
    ab->AddBaseType(types.NewTuple(intType, OdString("a")), 1);
    ab->AddBaseType(types.NewTuple(Basic(OdOQL_LONG), OdString("b")), 1);
    OdOqlStruct* ba = types.NewStruct();
    ba->AddBaseType(types.NewTuple(intType, OdString("a")), 1);
    ba->AddBaseType(types.NewTuple(Basic(OdOQL_LONG), OdString("b")), 0);
    OdOqlStruct* broken = types.NewStruct();
    // A null member does not fail; it enters the struct as typeerror.
    broken->AddBaseType(nullptr, 1);

    struct Case {
        OdOqlType* type;
        const char* name;
        const char* kindName;
    };
    const Case cases[] = {
        {types.NewSet(intType), "set<int>", "collection"},
        {types.NewSet(nullptr), "set<typeerror>", "collection"},
        {types.NewBag(types.NewSet(Basic(OdOQL_STRING))), "bag<set<string>>", "collection"},
        {types.NewList(intType), "list<int>", "collection"},
        {types.NewArray(intType), "array<int>", "collection"},
        {types.NewCollection(intType, OdString("collection")), "collection<int>", "collection"},
        {types.NewTuple(nullptr, OdString("x")), "x : typeerror", "tuple"},
        {ab, "struct(a : int, b : long)", "struct"},
        {ba, "struct(b : long, a : int)", "struct"},
        {broken, "struct(typeerror)", "struct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.type, nullptr);
        EXPECT_EQ(Text(c.type->Name), c.name);
        EXPECT_EQ(Text(c.type->KindName), c.kindName);
        // Ids of composite types start above the static count, so an id alone tells the two sorts
        // apart.
        EXPECT_GT(c.type->GetId(), OdOQL_STATIC_COUNT);
    }
    // The null element type is replaced by the shared typeerror object itself, so code that
    // follows the base type never meets null here.
    EXPECT_EQ(types.NewSet(nullptr)->GetBaseType(0), Basic(OdOQL_TYPEERROR));
    EXPECT_EQ(ab->GetMemberType("b"), Basic(OdOQL_LONG));
    // A missing member is answered with typeerror, not null. Callers have to compare with that
    // type to notice it.
    EXPECT_EQ(ab->GetMemberType("c"), Basic(OdOQL_TYPEERROR));
    // FindField returns the whole tuple "a : int", while GetMemberType returns only the type
    // inside it.
    EXPECT_EQ(ab->FindField("a"), ab->GetBaseType(0));
    // Fields are matched without regard to order, and an empty struct is contained in any other.
    // The last struct has only a field c, which ab lacks, so it is not contained.
    EXPECT_EQ(ab->ContainsFieldsOf(ba), 1);
    EXPECT_EQ(ab->ContainsFieldsOf(types.NewStruct()), 1);
    OdOqlStruct* wider = types.NewStruct();
    wider->AddBaseType(types.NewTuple(intType, OdString("c")), 1);
    EXPECT_EQ(ab->ContainsFieldsOf(wider), 0);
}

TEST_F(OqlTypes, CompatibilityFollowsTheNineRules) {
    OdOqlType* intSet = types.NewSet(Basic(OdOQL_INT));
    OdOqlType* intBag = types.NewBag(Basic(OdOQL_INT));
    OdOqlType* intCollection = types.NewCollection(Basic(OdOQL_INT), OdString("collection"));
    OdOqlType* longSet = types.NewSet(Basic(OdOQL_LONG));
    OdOqlStruct* s1 = types.NewStruct();
    s1->AddBaseType(types.NewTuple(Basic(OdOQL_INT), OdString("a")), 1);
    // s2 differs from s1 in the member's name but has a compatible type, short against int, and so
    // is compatible. s3 has the same member name but a string type and is not. Names play no part
    // in the comparison, only types by position.
    OdOqlStruct* s2 = types.NewStruct();
    s2->AddBaseType(types.NewTuple(Basic(OdOQL_SHORT), OdString("b")), 1);
    OdOqlStruct* s3 = types.NewStruct();
    s3->AddBaseType(types.NewTuple(Basic(OdOQL_STRING), OdString("a")), 1);
    // A class type without dictionary: an empty struct that answers as a class.
    OdOqlClass* cls = types.NewClass(nullptr);
    OdOqlType* ref = Basic(OdOQL_ODREF);

    // The order of a and b matters, because the rule is not symmetric: collection<int> accepts
    // set<int>, but set<int> does not accept collection<int>.
    struct Case {
        const char* what;
        OdOqlType* a;
        OdOqlType* b;
        int result;
    };
    // Basic types match within their group: short with long, float with double, string with
    // OdCaseIString, but int with neither float nor char. Collections need a fitting kind and
    // compatible elements, so set<int> takes set<long> and refuses bag<int>. A set also matches a
    // single value of its element type, in both directions. OdRef goes with classes and
    // collections but not with a plain struct.
    const Case cases[] = {
        {"null operand", Basic(OdOQL_INT), nullptr, 0},
        {"same object", s1, s1, 1},
        {"short ~ long", Basic(OdOQL_SHORT), Basic(OdOQL_LONG), 1},
        {"int ~ OdInt64", Basic(OdOQL_INT), Basic(OdOQL_ODINT64), 1},
        {"string ~ OdCaseIString", Basic(OdOQL_STRING), Basic(OdOQL_ODCASEISTRING), 1},
        {"float ~ double", Basic(OdOQL_FLOAT), Basic(OdOQL_DOUBLE), 1},
        {"int !~ float", Basic(OdOQL_INT), Basic(OdOQL_FLOAT), 0},
        {"int !~ double", Basic(OdOQL_INT), Basic(OdOQL_DOUBLE), 0},
        {"OdObjId !~ OdRef", Basic(OdOQL_ODOBJID), ref, 0},
        {"char !~ int", Basic(OdOQL_CHAR), Basic(OdOQL_INT), 0},
        {"the two words", Basic(OdOQL_WORD), Basic(OdOQL_DWORD), 1},
        {"typeerror ~ itself only", Basic(OdOQL_TYPEERROR), Basic(OdOQL_TYPEERROR), 1},
        {"typeerror !~ unknown", Basic(OdOQL_TYPEERROR), Basic(OdOQL_UNKNOWN), 0},
        {"set<int> ~ set<long>", intSet, longSet, 1},
        {"set<int> !~ bag<int>", intSet, intBag, 0},
        {"collection<int> ~ set<int>", intCollection, intSet, 1},
        {"set<int> !~ collection<int>", intSet, intCollection, 0},
        {"struct by parts", s1, s2, 1},
        {"struct parts differ", s1, s3, 0},
        {"tuple ~ tuple", s1->GetBaseType(0), s2->GetBaseType(0), 1},
        {"OdRef ~ class", ref, cls, 1},
        {"class ~ OdRef", cls, ref, 1},
        {"OdRef ~ set", ref, intSet, 1},
        {"OdRef ~ OdRef", ref, ref, 1},
        {"OdRef !~ plain struct", ref, s1, 0},
        {"OdObjId ~ class", Basic(OdOQL_ODOBJID), cls, 1},
        {"set<int> ~ int", intSet, Basic(OdOQL_INT), 1},
        {"int ~ set<int>", Basic(OdOQL_INT), intSet, 1},
        {"set<int> !~ string", intSet, Basic(OdOQL_STRING), 0},
        {"struct !~ int", s1, Basic(OdOQL_INT), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->IsCompatible(c.b), c.result);
        // Matches has to give the same answer as IsCompatible for each pair.
        EXPECT_EQ(c.a->Matches(c.b), c.result);
    }
}

TEST_F(OqlTypes, StaticTypesAreNumberedAndGrouped) {
    // A typeId of 100 marks types without an id of their own: void, unknown and typeerror. Names
    // are no unique key, since numbers 11 and 13 are both called "word" and differ only in their
    // type ids, 5 and 6.
    struct Case {
        int32_t number;
        const char* name;
        int typeId;
        bool integer, floating, string, valueClass, dateTime, identity, arithmetic;
    };
    const Case cases[] = {
        {1, "int", 7, true, false, false, false, false, false, true},
        {2, "float", 4, false, true, false, false, false, false, true},
        {3, "string", 11, false, false, true, false, false, false, false},
        {4, "char", 0, false, false, false, false, false, false, true},
        {5, "void", 100, false, false, false, false, false, false, false},
        {6, "unknown", 100, false, false, false, false, false, false, false},
        {7, "typeerror", 100, false, false, false, false, false, false, false},
        {8, "double", 3, false, true, false, false, false, false, true},
        {9, "byte", 10, true, false, false, false, false, false, true},
        {10, "short", 1, true, false, false, false, false, false, true},
        {11, "word", 5, true, false, false, false, false, false, true},
        {12, "unsigned", 8, true, false, false, false, false, false, true},
        {13, "word", 6, true, false, false, false, false, false, true},
        {14, "long", 2, true, false, false, false, false, false, true},
        {15, "OdDate", 12, false, false, false, true, true, false, false},
        {16, "OdTime", 13, false, false, false, true, true, false, false},
        {17, "OdBlob", 18, false, false, false, true, false, false, false},
        {18, "OdDateTime", 19, false, false, false, true, true, false, false},
        {19, "BlockId", 14, false, false, false, true, false, false, false},
        {20, "OdObjId", 15, false, false, false, true, false, true, false},
        {21, "OdClassId", 16, false, false, false, true, false, false, false},
        {22, "OdRef", 17, false, false, false, true, false, true, false},
        {23, "OdIString", 20, false, false, true, true, false, false, false},
        {24, "OdCaseIString", 21, false, false, true, true, false, false, false},
        {25, "d_Date", 22, false, false, false, true, true, false, false},
        {26, "d_Time", 23, false, false, false, true, true, false, false},
        {27, "d_Timestamp", 24, false, false, false, true, true, false, false},
        {28, "d_Interval", 25, false, false, false, true, true, false, false},
        {29, "OdInt64", 26, true, false, false, true, false, false, true},
        {30, "OdBoolean", 27, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        OdOqlType* t = Basic(c.number);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetId(), c.number);
        EXPECT_EQ(Text(t->Name), c.name);
        EXPECT_EQ(Text(t->KindName), "");
        EXPECT_TRUE(t->IsBasic());
        EXPECT_EQ(t->GetKind(), OdOqlTypeKindBasic);
        EXPECT_EQ(t->IsInteger(), c.integer);
        EXPECT_EQ(t->IsFloat(), c.floating);
        // Numeric means integer or floating, and is narrower than arithmetic: char, number 4,
        // counts as arithmetic but not as numeric.
        EXPECT_EQ(t->IsNumeric(), c.integer || c.floating);
        EXPECT_EQ(t->IsString(), c.string);
        EXPECT_EQ(t->IsValueClass(), c.valueClass);
        EXPECT_EQ(t->IsDateTime(), c.dateTime);
        EXPECT_EQ(t->IsIdentity(), c.identity);
        EXPECT_EQ(t->IsArithmetic(), c.arithmetic);
        EXPECT_EQ(t->IsBoolean(), c.number == 30);
        char typeId = 0;
        // A type without an id gives -1, and the output is still written, as 100. Both the result
        // and the output are checked for that reason.
        EXPECT_EQ(OdOqlStaticTypes::GetTypeIdOf(t, typeId), c.typeId == 100 ? -1 : 0);
        EXPECT_EQ(static_cast<int>(typeId), c.typeId);
        // For real ids the way back has to lead to the very same object, so type pointers can be
        // compared directly. Id 100 is left out because the lookup refuses it.
        if (c.typeId != 100) {
            OdOqlType* back = nullptr;
            const char id = static_cast<char>(c.typeId);
            EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(id, back), 0);
            EXPECT_EQ(back, t);
        }
    }
}

TEST_F(OqlTypes, TypeIdsOutsideTheTable) {
    OdOqlType* type = nullptr;
    // Id 9 belongs to no row of the table above but is accepted and read as int. The way back from
    // int gives 7, so this id does not survive a round trip.
    EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(9, type), 0);
    EXPECT_EQ(type, Basic(OdOQL_INT));
    // Id 100 fails like an unknown id but sets the output to typeerror, where the ids in the loop
    // below set it to null. A caller that ignores the result may therefore hold either.
    EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(100, type), -1);
    EXPECT_EQ(type, Basic(OdOQL_TYPEERROR));
    // These are the first id past the table, both neighbours of 100, and -1. Where char is
    // unsigned, -1 becomes 255, which is outside the table as well.
    for (char id : {char(28), char(99), char(-1), char(101)}) {
        SCOPED_TRACE(int(id));
        EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(id, type), -1);
        EXPECT_EQ(type, nullptr);
    }
    char typeId = 0;
    // A composite type has no type id, so it is answered like void: -1 and 100.
    EXPECT_EQ(OdOqlStaticTypes::GetTypeIdOf(types.NewSet(Basic(OdOQL_INT)), typeId), -1);
    EXPECT_EQ(typeId, 100);
}

TEST_F(OqlTypes, AliasesTranslateToTheTypeManagersNames) {
    // The result is 0 when the name was translated and 1 when it was left as it is. Upper and
    // lower case matter: "Date" becomes "OdDateTime", but "date" stays.
    struct Case {
        const char* name;
        int result;
        const char* after;
    };
    const Case cases[] = {
        {"Date", 0, "OdDateTime"},    {"date", 1, "date"},       {"d_ULong", 0, "OdDWord"},
        {"byte", 0, "OdByte"},        {"String", 0, "OdString"}, {"d_Boolean", 0, "OdBoolean"},
        {"Blob", 0, "OdBlob"},        {"int", 1, "int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdString name(c.name);
        // The name is changed in place, so the string passed in is also the output.
        EXPECT_EQ(OdOqlStaticTypes::TranslateTypeName(name), c.result);
        EXPECT_EQ(Text(name), c.after);
    }
}

// This test does without the fixture, whose own type system would keep the reference count from
// ever being 0.
TEST(OqlStaticTypes, SharedByTypeSystemsAndRebuiltAfterTheLast) {
    ASSERT_EQ(OdOqlStaticTypes::ReferenceCount(), 0);
    {
        // Pointers are used so that the first type system can be destroyed while the second is
        // still in use.
        auto first = std::make_unique<OdOqlTypeSys>();
        auto second = std::make_unique<OdOqlTypeSys>();
        EXPECT_EQ(first->GetStaticTypes(), second->GetStaticTypes());
        EXPECT_EQ(OdOqlStaticTypes::ReferenceCount(), 2);
        // Dropping one of two users must leave the table in place: the second still needs the
        // typeerror type when it makes a set of null below.
        first.reset();
        EXPECT_EQ(OdOqlStaticTypes::ReferenceCount(), 1);
        EXPECT_NE(OdOqlStaticTypes::Current(), nullptr);
        EXPECT_GT(second->NewSet(nullptr)->GetId(), OdOQL_STATIC_COUNT);
    }
    EXPECT_EQ(OdOqlStaticTypes::ReferenceCount(), 0);
    EXPECT_EQ(OdOqlStaticTypes::Current(), nullptr);
    // With the table gone, a new type system has to build it again, with the same numbers as
    // before. Ids of composite types also start over, so the first struct gets the static count
    // plus 1.
    OdOqlTypeSys third;
    EXPECT_EQ(OdOqlStaticTypes::ReferenceCount(), 1);
    EXPECT_EQ(OdOqlStaticTypes::Basic(OdOQL_INT)->GetId(), 1);
    EXPECT_EQ(third.NewStruct()->GetId(), OdOQL_STATIC_COUNT + 1);
}

TEST_F(OqlTypes, PrintingTypesAndTheTypeList) {
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    Basic(OdOQL_INT)->PrintOn(console);
    // A single type is printed with a plain "\n" at the end, while the type system and its list
    // use "\r\n".
    EXPECT_EQ(capture.text, "basic type int with id 1\n");

    capture.text.clear();
    types.PrintOn(console);  // nothing made yet: only the first line
    EXPECT_EQ(capture.text.rfind("Printing OdOqlTypeSys at ", 0), 0u);
    // The first line end found is also the end of the text, so exactly one line was printed.
    EXPECT_EQ(capture.text.find("\r\n"), capture.text.size() - 2);

    OdOqlType* set = types.NewSet(Basic(OdOQL_INT));
    // The long member name pushes the struct's name past the width of the name column, which the
    // cut further down needs.
    OdOqlType* tuple =
        types.NewTuple(Basic(OdOQL_INT), OdString("a_member_name_that_is_rather_long"));
    OdOqlStruct* wide = types.NewStruct();
    wide->AddBaseType(tuple, 1);
    capture.text.clear();
    set->PrintOn(console);
    EXPECT_EQ(capture.text, "collection type set<int> with id " + std::to_string(set->GetId()) + "\n");

    capture.text.clear();
    types.GetTypeList().PrintOn(console);
    // The column widths follow from the header: 4 for the number, 4 + 30 = 34 for the name and 4 +
    // 20 = 24 for the type, each followed by "| ".
    const std::string header = std::string(4, ' ') + "| Name" + std::string(30, ' ') + "| Type" +
                               std::string(20, ' ') + "| adr\r\n";
    ASSERT_EQ(capture.text.substr(0, 2), "\r\n");
    EXPECT_EQ(capture.text.substr(2, header.size()), header);
    // Newest first: the struct, its tuple, the set. The struct's name is cut to 34 characters.
    const std::string first = capture.text.substr(2 + header.size());
    // Number column, separator, name column and separator take 4 + 2 + 34 + 2 = 42 characters, so
    // the type column starts at 42 and covers 24 + 2 = 26.
    EXPECT_EQ(first.substr(0, 4 + 2 + 34 + 2), "1   | struct(a_member_name_that_is_rathe| ");
    EXPECT_EQ(first.substr(42, 26), "struct                  | ");
    // Only the three types made here are listed; the static int they are built from is not. The
    // set was made first and is therefore last, at index 2.
    EXPECT_EQ(types.GetTypeList().GetCount(), 3);
    EXPECT_EQ(types.GetTypeList().GetAt(2), set);
}

}  // namespace
