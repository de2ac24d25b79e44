// The query types: names, parts, kind tests, compatibility and printing.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>

#include <odcore/odmember.h>

#include "oqlsection.h"
#include "oqltext.h"
#include "oqltypenumber.h"

namespace {

bool NumberIn(int32_t id, std::initializer_list<int32_t> numbers) {
    for (int32_t n : numbers)
        if (n == id) return true;
    return false;
}

// The kind words; the static types hold the same texts.
const char* const kSet = "set";
const char* const kList = "list";
const char* const kArray = "array";
const char* const kBag = "bag";
const char* const kCollection = "collection";
const char* const kTuple = "tuple";
const char* const kStruct = "struct";

}  // namespace

// ---- OdOqlType ----------------------------------------------------------------------------------

OdOqlType::OdOqlType(const OdString& kindName) : Id(OqlNextTypeNumber()), KindName(kindName) {}

// Takes a fixed number, as the basic types need for their tests by number, and draws none from the
// running count.
OdOqlType::OdOqlType(const OdString& kindName, int32_t number) : Id(number), KindName(kindName) {}

OdOqlType::~OdOqlType() = default;

OdOqlType* OdOqlType::ErrorType() { return OdOqlStaticTypes::Basic(OdOQL_TYPEERROR); }

// The text for a part inside a composite name: a class gives its KindName, other types their Name,
// and a missing part reads "typeerror".
OdString OdOqlType::PartText(OdOqlType* part) {
    if (!part) return OdString("typeerror");
    return part->IsClass() ? part->KindName : part->Name;
}

// An end of 0 puts the part first and 1 puts it last. A null type is ignored here, whereas
// OdOqlStruct puts the error type in its place.
void OdOqlType::AddBaseType(OdOqlType* type, int end) {
    OqlSection section("OdOqlType::AddBaseType");
    if (type) BaseTypes.Add(type, end);
}

void OdOqlType::AddBaseTypesOf(OdOqlType*) {}

// A type without members answers with the error type and not with null; structs look the name up
// among their fields.
OdOqlType* OdOqlType::GetMemberType(const char*) { return ErrorType(); }

int OdOqlType::LocateMember(const char*, OdClassId&, OdClassId&, int&) { return -1; }

int OdOqlType::GetMemberPosition(const char*, int&) { return -1; }

// The number tests hold for basic types only: a composite type never carries the number of a
// static type by design, but one made while no static types existed could.
bool OdOqlType::IsValueClass() const {
    return IsBasic() &&
           NumberIn(Id, {OdOQL_ODDATE, OdOQL_ODTIME, OdOQL_ODBLOB, OdOQL_ODDATETIME, OdOQL_BLOCKID,
                         OdOQL_ODOBJID, OdOQL_ODCLASSID, OdOQL_ODREF, OdOQL_ODISTRING,
                         OdOQL_ODCASEISTRING, OdOQL_D_DATE, OdOQL_D_TIME, OdOQL_D_TIMESTAMP,
                         OdOQL_D_INTERVAL, OdOQL_ODINT64});
}

bool OdOqlType::IsDateTime() const {
    return IsBasic() && NumberIn(Id, {OdOQL_ODDATE, OdOQL_ODTIME, OdOQL_ODDATETIME, OdOQL_D_DATE,
                                      OdOQL_D_TIME, OdOQL_D_TIMESTAMP, OdOQL_D_INTERVAL});
}

bool OdOqlType::IsIdentity() const {
    return IsBasic() && NumberIn(Id, {OdOQL_ODOBJID, OdOQL_ODREF});
}

OdOqlType* OdOqlType::GetBaseType(int i) { return static_cast<OdOqlType*>(BaseTypes.GetAt(i, 0)); }

// Looks one level deep only: a set of a class gives the class, while a set of integers or a set of
// sets gives the set itself.
OdOqlType* OdOqlType::GetElementClass() {
    if (IsCollection()) {
        OdOqlType* element = GetBaseType(0);
        if (element && element->IsClass()) return element;
    }
    return this;
}

namespace {
// A missing element type on either side makes the two incompatible.
int ElementsCompatible(OdOqlType* a, OdOqlType* b) {
    OdOqlType* ea = a->GetBaseType(0);
    OdOqlType* eb = b->GetBaseType(0);
    return ea && eb ? ea->IsCompatible(eb) : 0;
}
}  // namespace

// Goes from the narrow cases to the wide ones, and the first that applies decides. The result may
// depend on which side asks: a general collection accepts a set with compatible elements, but the
// set does not accept the general collection.
int OdOqlType::IsCompatible(OdOqlType* other) {
    OdOqlType* a = this;
    OdOqlType* b = other;
    if (!b) return 0;
    if (a == b) return 1;
    // Two basic types are settled here by family: OdOQL_INT goes with OdOQL_DWORD, but not with
    // OdOQL_FLOAT. OdOQL_CHAR is in none of the families and goes only with itself.
    if (a->IsBasic() && b->IsBasic()) {
        return (a->Id == b->Id || (a->IsString() && b->IsString()) ||
                (a->IsInteger() && b->IsInteger()) || (a->IsFloat() && b->IsFloat()) ||
                (a->IsBoolean() && b->IsBoolean()))
                   ? 1
                   : 0;
    }
    if (a->IsCollection() && b->IsCollection() && a->GetKind() == b->GetKind())
        return ElementsCompatible(a, b);
    if (a->GetKind() == OdOqlTypeKindCollection && b->IsCollection())
        return ElementsCompatible(a, b);
    // Only the types of the tuples are compared; their member names may differ.
    if (a->IsTuple() && b->IsTuple()) return ElementsCompatible(a, b);
    // Structs are compared by position and without names, so the same fields in another order can
    // fail. ContainsFieldsOf is the test that goes by name.
    if (a->IsStruct() && b->IsStruct()) {
        if (a->GetNumBaseTypes() != b->GetNumBaseTypes()) return 0;
        for (int32_t i = 0; i < a->GetNumBaseTypes(); ++i) {
            OdOqlType* pa = a->GetBaseType(i);
            if (!pa || !pa->IsCompatible(b->GetBaseType(i))) return 0;
        }
        return 1;
    }
    // Exactly one side is an identity here, since two would both be basic and settled above. It
    // goes with a class or any collection, whatever the elements, but not with a tuple or struct.
    if ((a->IsIdentity() && !b->IsBasic()) || (b->IsIdentity() && !a->IsBasic())) {
        OdOqlType* rest = a->IsIdentity() ? b : a;
        return rest->IsClass() || rest->IsCollection() ? 1 : 0;
    }
    // A collection against a basic type is judged by its element, from either side: a set of
    // integers goes with an integer, and so does a set of such sets, through the recursion.
    if (a->IsCollection() || b->IsCollection()) {
        if (a->IsCollection() && a->GetBaseType(0) && b->IsBasic())
            return a->GetBaseType(0)->IsCompatible(b);
        if (b->IsCollection() && b->GetBaseType(0) && a->IsBasic())
            return b->GetBaseType(0)->IsCompatible(a);
        return 0;
    }
    return 0;
}

void OdOqlType::PrintBase(OdOqlConsole& console) {
    console << OqlBytes(Name).c_str() << " with id " << Id << "\n";
}

void OdOqlType::PrintOn(OdOqlConsole& console) { PrintBase(console); }

// ---- OdOqlBasic ---------------------------------------------------------------------------------

OdOqlBasic::OdOqlBasic(const OdString& name, int32_t number) : OdOqlType(OdString(""), number) {
    Name = name;
}

OdOqlBasic::~OdOqlBasic() = default;

bool OdOqlBasic::IsString() const {
    return NumberIn(Id, {OdOQL_STRING, OdOQL_ODISTRING, OdOQL_ODCASEISTRING});
}

bool OdOqlBasic::IsBoolean() const { return Id == OdOQL_ODBOOLEAN; }

// OdOQL_ODINT64 counts both as an integer here and as a value class in IsValueClass.
bool OdOqlBasic::IsInteger() const {
    return NumberIn(Id, {OdOQL_INT, OdOQL_BYTE, OdOQL_SHORT, OdOQL_WORD, OdOQL_UNSIGNED,
                         OdOQL_DWORD, OdOQL_LONG, OdOQL_ODINT64});
}

bool OdOqlBasic::IsFloat() const { return Id == OdOQL_FLOAT || Id == OdOQL_DOUBLE; }

// OdOQL_CHAR can be calculated with although it is no integer, so IsCompatible still keeps it
// apart from the integers.
bool OdOqlBasic::IsArithmetic() const { return IsInteger() || IsFloat() || Id == OdOQL_CHAR; }

void OdOqlBasic::PrintOn(OdOqlConsole& console) {
    console << "basic type ";
    PrintBase(console);
}

// ---- collections --------------------------------------------------------------------------------

OdOqlCollection::OdOqlCollection(OdOqlType* element, const OdString& kindName)
    : OdOqlType(OdString(kCollection)) {
    // The error type stands in for a missing element. Should that be missing too, the name still
    // reads "typeerror" between the brackets and no part is added.
    if (!element) element = ErrorType();
    Name = kindName;
    Name << "<" << PartText(element) << ">";
    AddBaseType(element, 0);
}

OdOqlCollection::~OdOqlCollection() = default;

void OdOqlCollection::PrintOn(OdOqlConsole& console) {
    console << "collection type ";
    PrintBase(console);
}

OdOqlSet::OdOqlSet(OdOqlType* element) : OdOqlCollection(element, OdString(kSet)) {}
OdOqlBag::OdOqlBag(OdOqlType* element) : OdOqlCollection(element, OdString(kBag)) {}
OdOqlList::OdOqlList(OdOqlType* element) : OdOqlCollection(element, OdString(kList)) {}
OdOqlArray::OdOqlArray(OdOqlType* element) : OdOqlCollection(element, OdString(kArray)) {}

// ---- structs ------------------------------------------------------------------------------------

OdOqlStruct::OdOqlStruct() : OdOqlType(OdString(kStruct)) { Name = OdString("struct()"); }

OdOqlStruct::OdOqlStruct(int) : OdOqlStruct() {}

OdOqlStruct::~OdOqlStruct() = default;

// Adds the part and keeps Name in step with it, so the text lists the fields in the order of the
// parts. Only the ends 0 and 1 change the text.
void OdOqlStruct::AddBaseType(OdOqlType* type, int end) {
    if (!type) type = ErrorType();
    if (!type) return;  // no static types: nothing to stand for the missing part
    OdOqlType::AddBaseType(type, end);
    // Counted after the part was added, so more than one means that the text needs a comma.
    const bool several = GetNumBaseTypes() > 1;
    if (end == 0) {
        OdString text(type->Name);
        if (several) text << ", ";
        // A first part goes right behind the bracket: "struct(b : int)" becomes "struct(a : int, b
        // : int)" when "a : int" is added.
        const int open = Name.Find('(');
        Name.Insert(text, static_cast<uint16_t>(open >= 0 ? open + 1 : 1));
    } else if (end == 1) {
        OdString text;
        if (several) text << ", ";
        text << type->Name;
        const uint16_t length = Name.Len();
        // A last part goes before the closing bracket: "struct()" has 8 characters, so the text is
        // inserted at 7.
        Name.Insert(text, static_cast<uint16_t>(length > 0 ? length - 1 : 0));
    }
}

void OdOqlStruct::AddBaseTypesOf(OdOqlType* other) {
    // Adding a struct to itself would never end, because the loop's bound would grow with each
    // part added.
    if (!other || other == this) return;
    for (int32_t i = 0; i < other->GetNumBaseTypes(); ++i) AddBaseType(other->GetBaseType(i), 1);
}

// Parts that are no tuples are passed over, and of two fields with the same name the first is
// found.
OdOqlTuple* OdOqlStruct::FindField(const char* name) {
    const OdString wanted(name);
    for (int32_t i = 0; i < GetNumBaseTypes(); ++i) {
        OdOqlType* part = GetBaseType(i);
        OdOqlTuple* tuple = part ? part->AsTuple() : nullptr;
        if (tuple && tuple->MemberName == wanted) return tuple;
    }
    return nullptr;
}

OdOqlType* OdOqlStruct::GetMemberType(const char* name) {
    OdOqlTuple* field = FindField(name);
    if (!field) return ErrorType();
    return field->GetBaseType(0);
}

// Whether each field of other is found here by name with a compatible type. Order does not matter
// and further fields here do no harm: a struct of a and b contains one of b alone. An other
// without fields gives 1.
int OdOqlStruct::ContainsFieldsOf(OdOqlStruct* other) {
    if (!other) return 0;
    for (int32_t i = 0; i < other->GetNumBaseTypes(); ++i) {
        OdOqlType* part = other->GetBaseType(i);
        OdOqlTuple* theirs = part ? part->AsTuple() : nullptr;
        if (!theirs) return 0;
        OdOqlTuple* ours = FindField(OqlBytes(theirs->MemberName).c_str());
        // The field of other is the one that asks, which matters because IsCompatible is not the
        // same in both directions.
        if (!ours || !theirs->IsCompatible(ours)) return 0;
    }
    return 1;
}

void OdOqlStruct::PrintOn(OdOqlConsole& console) {
    console << "struct type ";
    PrintBase(console);
}

// ---- tuples -------------------------------------------------------------------------------------

OdOqlTuple::OdOqlTuple(OdOqlType* type, const char* name) : OdOqlTuple(type, OdString(name)) {}

OdOqlTuple::OdOqlTuple(OdOqlType* type, const OdString& name)
    : OdOqlType(OdString(kTuple)), MemberName(name) {
    if (!type) type = ErrorType();
    Name = MemberName;
    // A field "age" of type "int" is named "age : int", and this is the text that a struct takes
    // over into its own name.
    Name << " : " << PartText(type);
    AddBaseType(type, 0);
}

OdOqlTuple::~OdOqlTuple() = default;

void OdOqlTuple::PrintOn(OdOqlConsole& console) {
    console << "tuple type ";
    PrintBase(console);
}

OdOqlMember::OdOqlMember(OdOqlType* type, OdMember* member, int index)
    : OdOqlTuple(type, member ? member->membername : OdString()),
      MemberIndex(index),
      MetaMember(member) {}

OdOqlMember::~OdOqlMember() = default;

void OdOqlMember::PrintOn(OdOqlConsole& console) {
    console << "identity member ";
    PrintBase(console);
    console << "   memberIndex: " << MemberIndex;
    endl(console);
}
