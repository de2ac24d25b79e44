// The type system of a query object and the static basic types shared by all of them.
//
// Each query object owns one OdOqlTypeSys; it makes every composite type of a query and owns it
// in its OdOqlTypeList (newest first) until the list is cleared at the start of the next query or
// the type system ends. The 30 basic types live once per process in OdOqlStaticTypes, held by
// every type system through a reference count: the first type system builds them (numbered 1 to
// 30), the last one to end destroys them, and a later one builds them afresh. Building,
// forgetting, and adding to, clearing or printing a type list take the library's critical
// section (section 19 of the kernel's thread manager).
//
// The static basic types and the type manager's type ids (Part of the type manager's table):
//   1 int 7 (and 9)   2 float 4    3 string 11   4 char 0     5 void -    6 unknown -
//   7 typeerror -     8 double 3   9 byte 10     10 short 1   11 word 5   12 unsigned 8
//   13 word 6         14 long 2    15 OdDate 12  16 OdTime 13 17 OdBlob 18 18 OdDateTime 19
//   19 BlockId 14     20 OdObjId 15  21 OdClassId 16  22 OdRef 17  23 OdIString 20
//   24 OdCaseIString 21  25 d_Date 22  26 d_Time 23  27 d_Timestamp 24  28 d_Interval 25
//   29 OdInt64 26     30 OdBoolean 27
// Type id 100 stands for no type.
#pragma once

#include <odquery/odoqltype.h>
#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>

class OdOqlConsole;
class OdMember;
class OdSymTab;
class OdClassDict;
class OdMetaClass;
class OdMetaType;
class OdMetaOnDemandSet;

// The type id that stands for no type.
inline constexpr char OdOQL_NO_TYPE_ID = 100;

class ODQUERY_EXPORT OdOqlStaticTypes {
public:
    // The current static types, null while no type system holds them.
    static OdOqlStaticTypes* Current();
    // Drops one holder; the last one destroys the static types.
    void Forget();
    // The holders now.
    static int32_t ReferenceCount();

    // The basic type of a number 1..30, else null.
    OdOqlBasic* GetBasic(int32_t number) const;
    // The same on the current static types (null without them).
    static OdOqlBasic* Basic(int32_t number);
    // The kind words: 0 "set", 1 "list", 2 "array", 3 "bag", 4 "collection", 5 "tuple",
    // 6 "struct".
    const OdString& KindName(int index) const { return KindNames[index]; }

    // The static basic type of a type id: 0 with it; type id 100 gives "typeerror" and -1; any
    // other id null and -1.
    static int GetTypeOf(const char& typeId, OdOqlType*& type);
    // The type id of a static basic type: 0; any other type (composite, "void", "unknown",
    // "typeerror") gives 100 and -1.
    static int GetTypeIdOf(OdOqlType* type, char& typeId);
    // Replaces an alias type name ("Date" -> "OdDateTime", ...): 0; 1 when name is no alias.
    static int TranslateTypeName(OdString& name);
    // The current format of the date and time type ids (12, 22 date; 13, 23 time; 19, 24 date
    // and time; 25 interval), a copy: 0; -1 for every other type id (format left alone).
    static int GetFormatForType(char typeId, OdString& format);

    OdOqlStaticTypes(const OdOqlStaticTypes&) = delete;
    OdOqlStaticTypes& operator=(const OdOqlStaticTypes&) = delete;

private:
    friend class OdOqlTypeSys;
    OdOqlStaticTypes();
    ~OdOqlStaticTypes();

    OdString KindNames[7];
    OdOqlBasic* Types[OdOQL_STATIC_COUNT];
};

class OdOqlTypeListElem;

// The types one type system made, newest first; the list owns them.
class ODQUERY_EXPORT OdOqlTypeList {
public:
    OdOqlTypeList() = default;
    ~OdOqlTypeList();
    OdOqlTypeList(const OdOqlTypeList&) = delete;
    OdOqlTypeList& operator=(const OdOqlTypeList&) = delete;

    // Takes type in at the head; nothing for null. 0, or -2030 when no element can be made (the
    // type is then destroyed).
    int Add(OdOqlType* type);
    // Destroys every element and its type.
    void Clear();
    // Destroys the newest elements and their types until count are left (none when count or
    // fewer stand in the list).
    void KeepOldest(int32_t count);
    // Nothing for an empty list; else a line end, the header and one line per type from the
    // head ("    | <name, 34> | <kind name, 24> | <address>"), then a line end.
    void PrintOn(OdOqlConsole& console);
    int32_t GetCount() const { return Count; }
    // The type at position i from the head (the newest), or null.
    OdOqlType* GetAt(int32_t i) const;

private:
    OdOqlTypeListElem* Head = nullptr;
    OdOqlTypeListElem* Tail = nullptr;
    int32_t Count = 0;
};

class ODQUERY_EXPORT OdOqlTypeSys {
public:
    // Takes a hold on the static types (building them when none exist).
    OdOqlTypeSys();
    // Gives the hold back, then destroys its types.
    ~OdOqlTypeSys();
    OdOqlTypeSys(const OdOqlTypeSys&) = delete;
    OdOqlTypeSys& operator=(const OdOqlTypeSys&) = delete;

    // The current static types with one more holder (built when the count is 0).
    static OdOqlStaticTypes* MakeOdOqlStaticTypes();

    // Factories: the type made, owned by this type system; null when it cannot be made.
    OdOqlStruct* NewStruct();
    OdOqlClass* NewClass(OdSymTab* symTab);
    OdOqlTuple* NewTuple(OdOqlType* type, const OdString& name);
    OdOqlMember* NewMember(OdOqlType* type, OdMember* member, int index);
    OdOqlCollection* NewCollection(OdOqlType* element, const OdString& kindName);
    OdOqlSet* NewSet(OdOqlType* element);
    OdOqlBag* NewBag(OdOqlType* element);
    OdOqlList* NewList(OdOqlType* element);
    OdOqlArray* NewArray(OdOqlType* element);

    // "Printing OdOqlTypeSys at <address>", a line end, then the list.
    void PrintOn(OdOqlConsole& console);
    OdOqlTypeList& GetTypeList() { return Types; }
    OdOqlStaticTypes* GetStaticTypes() const { return StaticTypes; }

    // The class type of a dictionary class kept from one query to the next: built on first
    // use, with the classes its members reach, in a type list and symbol table of their own
    // (its symbol table stays that one until a tree takes it). When the dictionary's class
    // table has changed since (another change mark), or another dictionary asks, the kept
    // types are set aside and built anew. Null without dictionary or class, or when it cannot
    // be made.
    OdOqlClass* KeptClass(OdClassDict* dictionary, OdMetaClass* meta);
    // Starts a query: destroys the types of the last one and the kept class types set aside.
    void ClearQueryTypes();
    // The dictionary's description of name (OdClassDict::Get), or null. A plain dictionary's
    // answers, found or absent, are kept while its two class tables show the change marks they
    // had when the answer was given; another dictionary, or one that resolves names its own
    // way (a derived class), is asked every time.
    OdMetaType* LookUpClass(OdClassDict* dictionary, const char* name);
    // The on-demand set description of className's results (GetOnDemandSetDesc: found, or made
    // and added): 0 with desc, else that status with desc null. An answer found is kept as
    // LookUpClass's are, so a query run again does not ask the dictionary for it again.
    int OnDemandSetDesc(OdClassDict* dictionary, const OdString& className,
                        OdMetaOnDemandSet*& desc);

private:
    template <typename T>
    T* Keep(T* type);

    struct KeptClasses;
    static void ClearKept(KeptClasses*& kept);
    OdOqlTypeList Types;
    OdOqlStaticTypes* StaticTypes = nullptr;
    KeptClasses* Kept = nullptr;
    // Kept types of a changed dictionary: a tree of the running query may still name them.
    KeptClasses* SetAside = nullptr;
    struct ClassNames;
    std::unique_ptr<ClassNames> Names;
};
