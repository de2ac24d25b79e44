// Query types: the type of the value each parse-tree node denotes.
//
//   OdOqlType (kind 0)
//     OdOqlBasic (1)                         the 30 static basic types ("int", "OdDate", ...)
//     OdOqlCollection (6)                    collection<e>
//       OdOqlSet (7), OdOqlList (8), OdOqlBag (9), OdOqlArray (10)
//     OdOqlStruct (3)                        struct(a : int, b : long)
//       OdOqlClass (4)                       Person(name : string, age : long)
//     OdOqlTuple (2)                         a : int
//       OdOqlMember (5)                      a member of a dictionary class
//
// BaseTypes holds the parts in order: the element of a collection, the component of a tuple or
// member, the tuples or members of a struct or class. A type never owns its parts; the type
// system owns what it made (odoqltypesys.h), the static types own the basic types. Each type
// takes the next number of a process-wide counter; the static basic types are numbered 1 to 30
// (see OdOqlStaticTypes) and two basic types are the same exactly when their numbers are.
// A missing element or field becomes the static type "typeerror", which is compatible only with
// itself. Class types are built from the dictionary in two steps (SetMetaClass).
#pragma once

#include <odquery/odquery_export.h>
#include <odquery/oqlvlist.h>
#include <odquery/typlist.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdOqlConsole;
class OdOqlBasic;
class OdOqlCollection;
class OdOqlSet;
class OdOqlBag;
class OdOqlList;
class OdOqlArray;
class OdOqlTuple;
class OdOqlStruct;
class OdOqlClass;
class OdOqlMember;
class OdSymTab;
class OdMetaClass;
class OdMember;

enum OdOqlTypeKind : int {
    OdOqlTypeKindType = 0,
    OdOqlTypeKindBasic = 1,
    OdOqlTypeKindTuple = 2,
    OdOqlTypeKindStruct = 3,
    OdOqlTypeKindClass = 4,
    OdOqlTypeKindMember = 5,
    OdOqlTypeKindCollection = 6,  // every collection kind is 6 or more, nothing else is
    OdOqlTypeKindSet = 7,
    OdOqlTypeKindList = 8,
    OdOqlTypeKindBag = 9,
    OdOqlTypeKindArray = 10,
};

// Numbers of the static basic types (OdOqlStaticTypes makes them in this order).
enum OdOqlStaticNumber : int32_t {
    OdOQL_INT = 1, OdOQL_FLOAT, OdOQL_STRING, OdOQL_CHAR, OdOQL_VOID, OdOQL_UNKNOWN,
    OdOQL_TYPEERROR, OdOQL_DOUBLE, OdOQL_BYTE, OdOQL_SHORT, OdOQL_WORD, OdOQL_UNSIGNED,
    OdOQL_DWORD, OdOQL_LONG, OdOQL_ODDATE, OdOQL_ODTIME, OdOQL_ODBLOB, OdOQL_ODDATETIME,
    OdOQL_BLOCKID, OdOQL_ODOBJID, OdOQL_ODCLASSID, OdOQL_ODREF, OdOQL_ODISTRING,
    OdOQL_ODCASEISTRING, OdOQL_D_DATE, OdOQL_D_TIME, OdOQL_D_TIMESTAMP, OdOQL_D_INTERVAL,
    OdOQL_ODINT64, OdOQL_ODBOOLEAN,
    OdOQL_STATIC_COUNT = 30,
};

class ODQUERY_EXPORT OdOqlType : public VListObj {
public:
    explicit OdOqlType(const OdString& kindName);
    ~OdOqlType() override;
    OdOqlType(const OdOqlType&) = delete;
    OdOqlType& operator=(const OdOqlType&) = delete;

    virtual int GetKind() const { return OdOqlTypeKindType; }
    // Adds a part at the first (end 0) or after the last position (end 1) under the library's
    // critical section; null adds nothing. Structs and classes also write it into their name.
    virtual void AddBaseType(OdOqlType* type, int end);
    // Structs and classes: appends every part of other in order. Nothing here.
    virtual void AddBaseTypesOf(OdOqlType* other);
    // The type of a field: "typeerror" here; see OdOqlStruct and OdOqlClass.
    virtual OdOqlType* GetMemberType(const char* name);
    // Classes only; -1 here.
    virtual int LocateMember(const char* name, OdClassId& classId, OdClassId& definingClassId,
                             int& memberIndex);
    virtual int GetMemberPosition(const char* name, int& position);
    virtual int GetNumBaseClasses() { return 0; }
    virtual OdOqlType* GetBaseClass(int) { return nullptr; }
    virtual int GetNumDerivedClasses() { return 0; }
    virtual OdOqlType* GetDerivedClass(int) { return nullptr; }

    // Group tests of basic types (false for every other kind).
    virtual bool IsBasic() const { return false; }
    virtual bool IsString() const { return false; }
    virtual bool IsBoolean() const { return false; }
    virtual bool IsInteger() const { return false; }
    virtual bool IsFloat() const { return false; }
    virtual bool IsNumeric() const { return false; }
    // Value classes, date and time types, identities ("OdObjId", "OdRef"): by number, for
    // basic types only.
    virtual bool IsValueClass() const;
    virtual bool IsDateTime() const;
    virtual bool IsIdentity() const;
    virtual bool IsArithmetic() const { return false; }
    virtual bool IsCollection() const { return false; }
    virtual bool IsSet() const { return false; }
    virtual bool IsBag() const { return false; }
    virtual bool IsList() const { return false; }
    virtual bool IsArray() const { return false; }
    virtual bool IsTuple() const { return false; }
    virtual bool IsStruct() const { return false; }
    virtual bool IsClass() const { return false; }
    virtual bool IsMember() const { return false; }

    // The compatibility rule of the query language (not symmetric in general):
    //  1. a null operand: 0; the same object: 1.
    //  2. two basic types: same number, or both strings, integers, floats or Booleans.
    //  3. two collections of the same kind: their elements compatible.
    //  4. a plain collection (kind 6) against any collection: their elements compatible.
    //  5. two tuples (members too): their components compatible.
    //  6. two structs (classes too): as many parts, pairwise compatible.
    //  7. an identity against a type that is not basic: 1 for a class or collection.
    //  8. a collection against a basic type: its element against that type (either order).
    //  9. anything else: 0.
    virtual int IsCompatible(OdOqlType* other);
    virtual int Matches(OdOqlType* other) { return IsCompatible(other); }
    virtual int IsBaseClassOf(OdOqlType*) { return 0; }
    virtual int IsDerivedFrom(OdOqlType*) { return 0; }
    virtual int IsComplete() { return 1; }

    // Casts: the type itself in the named kind (and its derived kinds), else null.
    virtual OdOqlBasic* AsBasic() { return nullptr; }
    virtual const OdOqlBasic* AsBasic() const { return nullptr; }
    virtual OdOqlCollection* AsCollection() { return nullptr; }
    virtual const OdOqlCollection* AsCollection() const { return nullptr; }
    virtual OdOqlSet* AsSet() { return nullptr; }
    virtual const OdOqlSet* AsSet() const { return nullptr; }
    virtual OdOqlBag* AsBag() { return nullptr; }
    virtual const OdOqlBag* AsBag() const { return nullptr; }
    virtual OdOqlList* AsList() { return nullptr; }
    virtual const OdOqlList* AsList() const { return nullptr; }
    virtual OdOqlArray* AsArray() { return nullptr; }
    virtual const OdOqlArray* AsArray() const { return nullptr; }
    virtual OdOqlTuple* AsTuple() { return nullptr; }
    virtual const OdOqlTuple* AsTuple() const { return nullptr; }
    virtual OdOqlStruct* AsStruct() { return nullptr; }
    virtual const OdOqlStruct* AsStruct() const { return nullptr; }
    virtual OdOqlClass* AsClass() { return nullptr; }
    virtual const OdOqlClass* AsClass() const { return nullptr; }
    virtual OdOqlMember* AsMember() { return nullptr; }
    virtual const OdOqlMember* AsMember() const { return nullptr; }

    // Name, " with id ", the number and "\n", after the kind's prefix.
    virtual void PrintOn(OdOqlConsole& console);

    int32_t GetId() const { return Id; }
    const OdString& GetName() const { return Name; }
    const OdString& GetKindName() const { return KindName; }
    // The part at position i (from 0), or null.
    OdOqlType* GetBaseType(int i);
    int32_t GetNumBaseTypes() const { return BaseTypes.GetCount(); }
    // For a collection of class elements the element class, else the type itself.
    OdOqlType* GetElementClass();

    int32_t Id;
    OdString Name;
    OdString KindName;
    TypeList BaseTypes;

protected:
    // For the static basic types, which are numbered by the static types themselves.
    OdOqlType(const OdString& kindName, int32_t number);
    // The text a type stands for inside a composite name: a class by its class name.
    static OdString PartText(OdOqlType* part);
    // "typeerror" of the current static types, or null when there are none.
    static OdOqlType* ErrorType();
    void PrintBase(OdOqlConsole& console);
};

class ODQUERY_EXPORT OdOqlBasic : public OdOqlType {
public:
    // Made only by the static types: name and number of the static table.
    OdOqlBasic(const OdString& name, int32_t number);
    ~OdOqlBasic() override;

    int GetKind() const override { return OdOqlTypeKindBasic; }
    bool IsBasic() const override { return true; }
    bool IsString() const override;
    bool IsBoolean() const override;
    bool IsInteger() const override;
    bool IsFloat() const override;
    bool IsNumeric() const override { return IsInteger() || IsFloat(); }
    bool IsArithmetic() const override;
    OdOqlBasic* AsBasic() override { return this; }
    const OdOqlBasic* AsBasic() const override { return this; }
    void PrintOn(OdOqlConsole& console) override;
};

class ODQUERY_EXPORT OdOqlCollection : public OdOqlType {
public:
    // Kind name "collection"; named kindName + "<" + element + ">"; a null element becomes
    // "typeerror".
    OdOqlCollection(OdOqlType* element, const OdString& kindName);
    ~OdOqlCollection() override;

    int GetKind() const override { return OdOqlTypeKindCollection; }
    bool IsCollection() const override { return true; }
    OdOqlCollection* AsCollection() override { return this; }
    const OdOqlCollection* AsCollection() const override { return this; }
    void PrintOn(OdOqlConsole& console) override;
    OdOqlType* GetElementType() { return GetBaseType(0); }
};

class ODQUERY_EXPORT OdOqlSet : public OdOqlCollection {
public:
    explicit OdOqlSet(OdOqlType* element);
    int GetKind() const override { return OdOqlTypeKindSet; }
    bool IsSet() const override { return true; }
    OdOqlSet* AsSet() override { return this; }
    const OdOqlSet* AsSet() const override { return this; }
};

class ODQUERY_EXPORT OdOqlBag : public OdOqlCollection {
public:
    explicit OdOqlBag(OdOqlType* element);
    int GetKind() const override { return OdOqlTypeKindBag; }
    bool IsBag() const override { return true; }
    OdOqlBag* AsBag() override { return this; }
    const OdOqlBag* AsBag() const override { return this; }
};

class ODQUERY_EXPORT OdOqlList : public OdOqlCollection {
public:
    explicit OdOqlList(OdOqlType* element);
    int GetKind() const override { return OdOqlTypeKindList; }
    bool IsList() const override { return true; }
    OdOqlList* AsList() override { return this; }
    const OdOqlList* AsList() const override { return this; }
};

class ODQUERY_EXPORT OdOqlArray : public OdOqlCollection {
public:
    explicit OdOqlArray(OdOqlType* element);
    int GetKind() const override { return OdOqlTypeKindArray; }
    bool IsArray() const override { return true; }
    OdOqlArray* AsArray() override { return this; }
    const OdOqlArray* AsArray() const override { return this; }
};

class ODQUERY_EXPORT OdOqlStruct : public OdOqlType {
public:
    // Kind name "struct", named "struct()".
    OdOqlStruct();
    ~OdOqlStruct() override;

    int GetKind() const override { return OdOqlTypeKindStruct; }
    // A null part becomes "typeerror"; end 0 writes the part's name first into the name, end 1
    // last: struct(a : int, b : long).
    void AddBaseType(OdOqlType* type, int end) override;
    void AddBaseTypesOf(OdOqlType* other) override;
    // The component of the field of that name; "typeerror" when there is none.
    OdOqlType* GetMemberType(const char* name) override;
    bool IsStruct() const override { return true; }
    OdOqlStruct* AsStruct() override { return this; }
    const OdOqlStruct* AsStruct() const override { return this; }
    void PrintOn(OdOqlConsole& console) override;

    // The first part that is a tuple of that member name, or null.
    OdOqlTuple* FindField(const char* name);
    // 1 when each part of other is a tuple matched here by name with a compatible tuple.
    int ContainsFieldsOf(OdOqlStruct* other);

protected:
    OdOqlStruct(int);  // for OdOqlClass: the same, named by the class later
};

class ODQUERY_EXPORT OdOqlTuple : public OdOqlType {
public:
    // Kind name "tuple", named name + " : " + the component; a null component becomes
    // "typeerror".
    OdOqlTuple(OdOqlType* type, const char* name);
    ~OdOqlTuple() override;

    int GetKind() const override { return OdOqlTypeKindTuple; }
    bool IsTuple() const override { return true; }
    OdOqlTuple* AsTuple() override { return this; }
    const OdOqlTuple* AsTuple() const override { return this; }
    void PrintOn(OdOqlConsole& console) override;

    const OdString& GetMemberName() const { return MemberName; }

    OdString MemberName;

protected:
    OdOqlTuple(OdOqlType* type, const OdString& name);
};

// A member of a dictionary class: its type and its position in the class's member list.
class ODQUERY_EXPORT OdOqlMember : public OdOqlTuple {
public:
    OdOqlMember(OdOqlType* type, OdMember* member, int index);
    ~OdOqlMember() override;

    int GetKind() const override { return OdOqlTypeKindMember; }
    bool IsMember() const override { return true; }
    OdOqlMember* AsMember() override { return this; }
    const OdOqlMember* AsMember() const override { return this; }
    void PrintOn(OdOqlConsole& console) override;

    int GetMemberIndex() const { return MemberIndex; }
    OdMember* GetMetaMember() const { return MetaMember; }

    int32_t MemberIndex;
    OdMember* MetaMember;
};

// The class type of a dictionary class. Made unbound (the name of an empty struct), bound and
// filled once by SetMetaClass: KindName the class name, one OdOqlMember per mapped member in the
// dictionary's member order. Class types are shared by name through the query's symbol table
// (scope 0), so a class has at most one class type per query and a class referring to itself
// finds its own type.
//
// What a dictionary member becomes: a pointer to a persistent class, an embedded object or a
// lazy reference the class type of the class; a basic value its static basic type; any
// container a new set of its element (persistent, embedded or lazy elements: their class type;
// basic values: the static basic type). A member whose type cannot be had is left out; the
// positions keep counting it.
class ODQUERY_EXPORT OdOqlClass : public OdOqlStruct {
public:
    explicit OdOqlClass(OdSymTab* symTab);
    ~OdOqlClass() override;

    int GetKind() const override { return OdOqlTypeKindClass; }
    // The member in this class, else depth first in the base classes; null when none.
    OdOqlType* GetMemberType(const char* name) override;
    // Follows this class, then the first base only: 0 with classId (this class),
    // definingClassId (the class the field was found in) and memberIndex; -1 when not found.
    int LocateMember(const char* name, OdClassId& classId, OdClassId& definingClassId,
                     int& memberIndex) override;
    // Adds to position the member counts of the first-base chain below the root class and the
    // member's index: 0 found, 1 not found, -1 a field that is no member.
    int GetMemberPosition(const char* name, int& position) override;
    int GetNumBaseClasses() override;
    OdOqlType* GetBaseClass(int i) override;
    int GetNumDerivedClasses() override;
    OdOqlType* GetDerivedClass(int i) override;
    bool IsClass() const override { return true; }
    int IsBaseClassOf(OdOqlType* other) override;
    int IsDerivedFrom(OdOqlType* other) override;
    int IsComplete() override { return Complete; }
    OdOqlClass* AsClass() override { return this; }
    const OdOqlClass* AsClass() const override { return this; }
    void PrintOn(OdOqlConsole& console) override;

    // Binds the class description and builds the members: 0.
    virtual int SetMetaClass(OdMetaClass* meta);
    virtual OdMetaClass* GetMetaClass() { return MetaClass; }
    // The class id through the description's handle; the invalid class id when unbound or
    // without handle.
    virtual OdClassId GetClassId();

    // 0 when a member's type is, or holds at any depth, the error type.
    int IsWellTyped();
    // The class type of another dictionary class in this class type's symbol table: found by
    // name, else made and bound; null without description or type system.
    OdOqlClass* ClassTypeOf(OdMetaClass* meta);

    int32_t Complete;
    OdMetaClass* MetaClass;
    OdSymTab* SymTab;
    // The class types the members reach (a member of a class, or a collection of one), in the
    // order the members are built; a class reached twice is there twice.
    std::vector<OdOqlClass*> Referenced;

private:
    void BuildMembers();
    OdOqlType* MemberTypeOf(OdMember* member);
};

