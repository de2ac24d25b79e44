// The static basic types, the type list and the type system's factories.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlformat.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odresultdesc.h>
#include <odquery/odsymtab.h>

#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>

#include <atomic>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "oqlsection.h"
#include "oqltext.h"
#include "oqltypenumber.h"

namespace {

// The dictionary's answer for a name no class has.
constexpr int kNoSuchClass = -2003;

std::atomic<int32_t> g_nextTypeNumber{1};
// The current static types and their holders; changed only inside the library's section.
std::atomic<OdOqlStaticTypes*> g_staticTypes{nullptr};
// Raised by MakeOdOqlStaticTypes and lowered by Forget, which deletes the static types when it
// reaches zero.
std::atomic<int32_t> g_staticHolders{0};

// Names of the static basic types in number order.
const char* const kBasicNames[OdOQL_STATIC_COUNT] = {
    "int",         "float",         "string",  "char",   "void",        "unknown",
    "typeerror",   "double",        "byte",    "short",  "word",        "unsigned",
    "word",        "long",          "OdDate",  "OdTime", "OdBlob",      "OdDateTime",
    "BlockId",     "OdObjId",       "OdClassId", "OdRef", "OdIString",  "OdCaseIString",
    "d_Date",      "d_Time",        "d_Timestamp", "d_Interval", "OdInt64", "OdBoolean"};

// The static number of each type id 0..27.
const int32_t kNumberOfTypeId[28] = {
    OdOQL_CHAR,       OdOQL_SHORT,      OdOQL_LONG,        OdOQL_DOUBLE,     OdOQL_FLOAT,
    OdOQL_WORD,       OdOQL_DWORD,      OdOQL_INT,         OdOQL_UNSIGNED,   OdOQL_INT,
    OdOQL_BYTE,       OdOQL_STRING,     OdOQL_ODDATE,      OdOQL_ODTIME,     OdOQL_BLOCKID,
    OdOQL_ODOBJID,    OdOQL_ODCLASSID,  OdOQL_ODREF,       OdOQL_ODBLOB,     OdOQL_ODDATETIME,
    OdOQL_ODISTRING,  OdOQL_ODCASEISTRING, OdOQL_D_DATE,   OdOQL_D_TIME,     OdOQL_D_TIMESTAMP,
    OdOQL_D_INTERVAL, OdOQL_ODINT64,    OdOQL_ODBOOLEAN};

// The type id of each static number 1..30; 100 for "void", "unknown" and "typeerror".
const char kTypeIdOfNumber[OdOQL_STATIC_COUNT + 1] = {
    100, 7, 4, 11, 0, 100, 100, 100, 3, 10, 1, 5, 8, 6, 2, 12, 13, 18, 19, 14, 15, 16, 17, 20,
    21, 22, 23, 24, 25, 26, 27};

struct Alias {
    const char* alias;
    const char* name;
};

// The lookup takes the exact spelling and applies one step: "Date" becomes "OdDateTime", not the
// static "OdDate", and the new name is not looked up again.
const Alias kAliases[] = {
    {"d_Short", "short"},     {"d_Long", "long"},         {"d_UShort", "unsigned"},
    {"d_ULong", "OdDWord"},   {"d_Float", "float"},       {"d_Double", "double"},
    {"d_Char", "char"},       {"d_Octet", "OdByte"},      {"d_Boolean", "OdBoolean"},
    {"d_String", "OdString"}, {"byte", "OdByte"},         {"boolean", "OdBoolean"},
    {"String", "OdString"},   {"Date", "OdDateTime"},     {"Blob", "OdBlob"},
};

// A text cut to width - 1 characters or padded with blanks to that length.
std::string Fit(std::string text, size_t width) {
    // "12" with width 5 becomes four characters, the digits and two blanks; longer text loses its
    // end. Width must be at least 1, since width - 1 is unsigned.
    text.resize(width - 1, ' ');
    return text;
}

}  // namespace

// fetch_add returns the value before the addition, so callers get different numbers even when
// several threads ask at once, until the counter is set back.
int32_t OqlNextTypeNumber() { return g_nextTypeNumber.fetch_add(1); }
void OqlSetNextTypeNumber(int32_t next) { g_nextTypeNumber.store(next); }

// ---- OdOqlStaticTypes ---------------------------------------------------------------------------

OdOqlStaticTypes::OdOqlStaticTypes()
    : KindNames{OdString("set"),   OdString("list"),       OdString("array"),
                OdString("bag"),   OdString("collection"), OdString("tuple"),
                OdString("struct")} {
    // Type number n sits in Types[n - 1]: "int" is number 1 in slot 0. GetBasic and GetTypeIdOf
    // depend on this pairing.
    for (int32_t i = 0; i < OdOQL_STATIC_COUNT; ++i)
        Types[i] = new OdOqlBasic(OdString(kBasicNames[i]), i + 1);
    // Types made later count on from here, so their numbers do not collide with the static ones.
    OqlSetNextTypeNumber(OdOQL_STATIC_COUNT + 1);
}

OdOqlStaticTypes::~OdOqlStaticTypes() {
    for (OdOqlBasic*& t : Types) {
        delete t;
        t = nullptr;
    }
}

// Null while nobody holds the static types. The pointer is lent without raising the count, so it
// is good only as long as some holder remains.
OdOqlStaticTypes* OdOqlStaticTypes::Current() { return g_staticTypes.load(); }

int32_t OdOqlStaticTypes::ReferenceCount() { return g_staticHolders.load(); }

void OdOqlStaticTypes::Forget() {
    OqlSection section("OdOqlStaticTypes::Forget");
    if (g_staticHolders.load() <= 0) return;
    // fetch_sub returns the old count, so 1 means that this was the last holder. The global
    // pointer is cleared before the delete so that Current does not hand out a freed object.
    if (g_staticHolders.fetch_sub(1) == 1) {
        if (g_staticTypes.load() == this) g_staticTypes.store(nullptr);
        delete this;
    }
}

OdOqlBasic* OdOqlStaticTypes::GetBasic(int32_t number) const {
    if (number < 1 || number > OdOQL_STATIC_COUNT) return nullptr;
    return Types[number - 1];
}

OdOqlBasic* OdOqlStaticTypes::Basic(int32_t number) {
    OdOqlStaticTypes* current = Current();
    return current ? current->GetBasic(number) : nullptr;
}

// Id 11 gives the type "string". The id for no type yields the "typeerror" type together with -1,
// while another id outside 0..27 yields null with -1, so the return code tells a failure and not a
// null type.
int OdOqlStaticTypes::GetTypeOf(const char& typeId, OdOqlType*& type) {
    type = nullptr;
    if (typeId == OdOQL_NO_TYPE_ID) {
        type = Basic(OdOQL_TYPEERROR);
        return -1;
    }
    if (typeId < 0 || typeId >= 28) return -1;
    type = Basic(kNumberOfTypeId[static_cast<int>(typeId)]);
    return type ? 0 : -1;
}

// Goes back from type to id, except that ids 7 and 9 both mean int and just one of them is
// returned for it. A failure leaves typeId at the id for no type.
int OdOqlStaticTypes::GetTypeIdOf(OdOqlType* type, char& typeId) {
    typeId = OdOQL_NO_TYPE_ID;
    OdOqlStaticTypes* current = Current();
    if (!type || !current || !type->IsBasic()) return -1;
    const int32_t number = type->GetId();
    // A number in the static range is not enough: the type must be the very object in the current
    // set, so a copy or a type of an earlier set is refused.
    if (number < 1 || number > OdOQL_STATIC_COUNT || current->GetBasic(number) != type) return -1;
    typeId = kTypeIdOfNumber[number];
    return typeId == OdOQL_NO_TYPE_ID ? -1 : 0;
}

int OdOqlStaticTypes::TranslateTypeName(OdString& name) {
    const std::string text = OqlBytes(name);
    for (const Alias& a : kAliases) {
        if (text == a.alias) {
            name = OdString(a.name);
            return 0;
        }
    }
    return 1;
}

// Ids 12 and 22 are the dates, 13 and 23 the times, 19 and 24 date with time, and 25 the interval,
// as in kNumberOfTypeId. For other ids format stays untouched and -1 is returned.
int OdOqlStaticTypes::GetFormatForType(char typeId, OdString& format) {
    switch (typeId) {
        case 12:
        case 22:
            format = OdOqlDateFormat().Get();
            return 0;
        case 13:
        case 23:
            format = OdOqlTimeFormat().Get();
            return 0;
        case 19:
        case 24:
            format = OdOqlDateTimeFormat().Get();
            return 0;
        case 25:
            format = OdOqlIntervalFormat().Get();
            return 0;
        default:
            return -1;
    }
}

// ---- OdOqlTypeList ------------------------------------------------------------------------------

class OdOqlTypeListElem {
public:
    explicit OdOqlTypeListElem(OdOqlType* type) : type(type) {}
    // Owned: the list deletes the type together with its element.
    OdOqlType* type;
    OdOqlTypeListElem* Prev = nullptr;
    OdOqlTypeListElem* Next = nullptr;
};

OdOqlTypeList::~OdOqlTypeList() { Clear(); }

// Takes ownership at once: if no element can be allocated, the type is deleted and -2030 returned,
// so the caller must not use it afterwards. Null is accepted and adds nothing.
int OdOqlTypeList::Add(OdOqlType* type) {
    if (!type) return 0;
    OqlSection section("OdOqlTypeList");
    auto* elem = new (std::nothrow) OdOqlTypeListElem(type);
    if (!elem) {
        delete type;
        return -2030;
    }
    // New elements go to the head, so the list runs from newest to oldest; KeepOldest, GetAt and
    // PrintOn depend on that order.
    elem->Next = Head;
    if (Head) Head->Prev = elem;
    Head = elem;
    if (!Tail) Tail = elem;
    ++Count;
    return 0;
}

void OdOqlTypeList::Clear() {
    OqlSection section("OdOqlTypeList");
    OdOqlTypeListElem* elem = Head;
    while (elem) {
        OdOqlTypeListElem* next = elem->Next;
        delete elem->type;
        delete elem;
        elem = next;
    }
    Head = Tail = nullptr;
    Count = 0;
}

// Drops the newest types from the head until count remain: with five types and count 3, the last
// two added are deleted. A caller can thus note Count and later undo what was added since.
void OdOqlTypeList::KeepOldest(int32_t count) {
    if (Count <= count) return;
    OqlSection section("OdOqlTypeList");
    while (Head && Count > count) {
        OdOqlTypeListElem* next = Head->Next;
        delete Head->type;
        delete Head;
        Head = next;
        if (Head) Head->Prev = nullptr;
        --Count;
    }
    if (!Head) Tail = nullptr;
}

// Index 0 is the type added last. A negative index or one past the end gives null.
OdOqlType* OdOqlTypeList::GetAt(int32_t i) const {
    OdOqlTypeListElem* elem = Head;
    for (int32_t k = 0; elem && k < i; ++k) elem = elem->Next;
    return i >= 0 && elem ? elem->type : nullptr;
}

void OdOqlTypeList::PrintOn(OdOqlConsole& console) {
    OqlSection section("OdOqlTypeList");
    if (Count == 0) return;
    endl(console);
    // Header and rows line up because width 37 covers the "| " and the width 35 of a row, 36
    // characters in both cases; 27 and 25 match likewise.
    console << Fit(" ", 5).c_str() << Fit("| Name", 37).c_str() << Fit("| Type", 27).c_str()
            << "| adr";
    endl(console);
    int32_t n = 1;
    for (OdOqlTypeListElem* elem = Head; elem; elem = elem->Next, ++n) {
        console << Fit(std::to_string(n), 5).c_str() << "| "
                << Fit(OqlBytes(elem->type->Name), 35).c_str() << "| "
                << Fit(OqlBytes(elem->type->KindName), 25).c_str() << "| ";
        console.printf("%" PRIuPTR, reinterpret_cast<uintptr_t>(elem->type));
        endl(console);
    }
    endl(console);
}

// ---- OdOqlTypeSys -------------------------------------------------------------------------------

OdOqlStaticTypes* OdOqlTypeSys::MakeOdOqlStaticTypes() {
    OqlSection section("OdOqlTypeSys::MakeOdOqlStaticTypes");
    // The first caller builds the set, later ones share it. Each call adds a holder and needs one
    // Forget to match, which the constructor and destructor of OdOqlTypeSys provide.
    if (g_staticHolders.load() == 0) {
        g_staticTypes.store(new OdOqlStaticTypes());
        g_staticHolders.store(1);
    } else {
        g_staticHolders.fetch_add(1);
    }
    return g_staticTypes.load();
}

// Class types of one state of a dictionary, each class built once.
struct OdOqlTypeSys::KeptClasses {
    KeptClasses(OdClassDict* dictionary, uint32_t mark) : Dictionary(dictionary), Mark(mark) {}
    OdClassDict* Dictionary;
    uint32_t Mark;
    // A type system of its own, so that these classes survive the clearing of the query's types.
    // It must stay declared before Table, which is built with its address.
    OdOqlTypeSys Types;
    OdSymTab Table{&Types, nullptr};
    std::unordered_map<OdMetaClass*, OdOqlClass*> ByClass;
    KeptClasses* Older = nullptr;  // set aside before this one
};

// Remembers lookups for one state of one dictionary. The marks are the change counts of its two
// class tables; if either moves, both maps are discarded, since the descriptions in them, which
// are not owned here, may be out of date.
struct OdOqlTypeSys::ClassNames {
    OdClassDict* Dictionary = nullptr;
    uint32_t AppMark = 0;
    uint32_t SystemMark = 0;
    std::unordered_map<std::string, OdMetaType*> ByName;  // null: no class of that name
    std::unordered_map<std::string, OdMetaOnDemandSet*> OnDemandSets;  // by class name

    bool Current(OdClassDict* dictionary) const {
        return Dictionary == dictionary &&
               AppMark == dictionary->GetAppClasses().GetChangeCount() &&
               SystemMark == dictionary->GetSystemClasses().GetChangeCount();
    }
    void Restart(OdClassDict* dictionary) {
        ByName.clear();
        OnDemandSets.clear();
        Dictionary = dictionary;
        AppMark = dictionary->GetAppClasses().GetChangeCount();
        SystemMark = dictionary->GetSystemClasses().GetChangeCount();
    }
};

OdOqlTypeSys::OdOqlTypeSys() { StaticTypes = MakeOdOqlStaticTypes(); }

OdOqlTypeSys::~OdOqlTypeSys() {
    // The types go first: their parts may be static types.
    Types.Clear();
    ClearKept(Kept);
    ClearKept(SetAside);
    if (StaticTypes) StaticTypes->Forget();
    StaticTypes = nullptr;
}

void OdOqlTypeSys::ClearKept(KeptClasses*& kept) {
    while (kept) {
        KeptClasses* older = kept->Older;
        delete kept;
        kept = older;
    }
}

// Kept stays for the next query. The query's types go before the sets put aside, as they may still
// point to classes in those.
void OdOqlTypeSys::ClearQueryTypes() {
    Types.Clear();
    ClearKept(SetAside);
}

OdMetaType* OdOqlTypeSys::LookUpClass(OdClassDict* dictionary, const char* name) {
    if (!dictionary || !name) return nullptr;
    OdMetaType* desc = nullptr;
    // A derived dictionary may answer from more than its class tables (schemata it maps).
    if (typeid(*dictionary) != typeid(OdClassDict)) {
        return dictionary->Get(desc, OdString(name)) == 0 ? desc : nullptr;
    }
    if (!Names) Names = std::make_unique<ClassNames>();
    if (!Names->Current(dictionary)) Names->Restart(dictionary);
    // A hit may hold null, which is a remembered "no class of that name" and is returned as such.
    if (auto found = Names->ByName.find(name); found != Names->ByName.end()) return found->second;
    const int rc = dictionary->Get(desc, OdString(name));
    // Loading a description moves the marks: the answers kept before may be stale.
    if (!Names->Current(dictionary)) Names->Restart(dictionary);
    if (rc != 0) desc = nullptr;
    // Only a definite answer is kept: a description that could not be loaded is asked again.
    if (rc == 0 || rc == kNoSuchClass) Names->ByName.emplace(name, desc);
    return desc;
}

int OdOqlTypeSys::OnDemandSetDesc(OdClassDict* dictionary, const OdString& className,
                                  OdMetaOnDemandSet*& desc) {
    desc = nullptr;
    if (!dictionary || typeid(*dictionary) != typeid(OdClassDict))
        return GetOnDemandSetDesc(dictionary, desc, className);
    if (!Names) Names = std::make_unique<ClassNames>();
    if (!Names->Current(dictionary)) Names->Restart(dictionary);
    const std::string name = OqlBytes(className);
    if (auto found = Names->OnDemandSets.find(name); found != Names->OnDemandSets.end()) {
        desc = found->second;
        return 0;
    }
    const int status = GetOnDemandSetDesc(dictionary, desc, className);
    // A description made and added moves the marks: the answers kept before may be stale.
    if (!Names->Current(dictionary)) Names->Restart(dictionary);
    // Only a success is remembered; unlike in LookUpClass, a missing description is asked for
    // again each time.
    if (status == 0 && desc) Names->OnDemandSets.emplace(name, desc);
    return status;
}

OdOqlClass* OdOqlTypeSys::KeptClass(OdClassDict* dictionary, OdMetaClass* meta) {
    if (!dictionary || !meta) return nullptr;
    const uint32_t mark = dictionary->GetAppClasses().GetChangeCount();
    // When the dictionary or its mark has changed, the old classes are put aside and not deleted,
    // because types of the current query may still use them; ClearQueryTypes frees them later.
    if (Kept && (Kept->Dictionary != dictionary || Kept->Mark != mark)) {
        Kept->Older = SetAside;
        SetAside = Kept;
        Kept = nullptr;
    }
    if (!Kept) Kept = new (std::nothrow) KeptClasses(dictionary, mark);
    if (!Kept) return nullptr;
    if (auto found = Kept->ByClass.find(meta); found != Kept->ByClass.end()) return found->second;
    // A class reached by one built before is in the table already (a version of the same name
    // with another description is built on its own).
    OdOqlClass* cls = nullptr;
    if (OdSymbol* symbol = Kept->Table.Find(OqlBytes(meta->typeName).c_str(), 0))
        cls = symbol->type ? symbol->type->AsClass() : nullptr;
    if (cls && cls->GetMetaClass() != meta) cls = nullptr;
    if (!cls) {
        cls = Kept->Types.NewClass(&Kept->Table);
        // A class that cannot take the description is not entered in ByClass; Kept->Types still
        // owns it, so nothing is deleted here.
        if (!cls || cls->SetMetaClass(meta) != 0) return nullptr;
    }
    Kept->ByClass.emplace(meta, cls);
    return cls;
}

// Common end of the factories: a failed allocation arrives as null and goes back as null, and a
// type the list cannot take has already been deleted by Add. What is returned belongs to the list,
// so callers must not delete it.
template <typename T>
T* OdOqlTypeSys::Keep(T* type) {
    if (!type) return nullptr;
    return Types.Add(type) == 0 ? type : nullptr;
}

OdOqlStruct* OdOqlTypeSys::NewStruct() { return Keep(new (std::nothrow) OdOqlStruct()); }

OdOqlClass* OdOqlTypeSys::NewClass(OdSymTab* symTab) {
    return Keep(new (std::nothrow) OdOqlClass(symTab));
}

OdOqlTuple* OdOqlTypeSys::NewTuple(OdOqlType* type, const OdString& name) {
    return Keep(new (std::nothrow) OdOqlTuple(type, OqlBytes(name).c_str()));
}

OdOqlMember* OdOqlTypeSys::NewMember(OdOqlType* type, OdMember* member, int index) {
    return Keep(new (std::nothrow) OdOqlMember(type, member, index));
}

OdOqlCollection* OdOqlTypeSys::NewCollection(OdOqlType* element, const OdString& kindName) {
    return Keep(new (std::nothrow) OdOqlCollection(element, kindName));
}

OdOqlSet* OdOqlTypeSys::NewSet(OdOqlType* element) {
    return Keep(new (std::nothrow) OdOqlSet(element));
}

OdOqlBag* OdOqlTypeSys::NewBag(OdOqlType* element) {
    return Keep(new (std::nothrow) OdOqlBag(element));
}

OdOqlList* OdOqlTypeSys::NewList(OdOqlType* element) {
    return Keep(new (std::nothrow) OdOqlList(element));
}

OdOqlArray* OdOqlTypeSys::NewArray(OdOqlType* element) {
    return Keep(new (std::nothrow) OdOqlArray(element));
}

// Lists the types in this system's own list; the kept classes are not printed.
void OdOqlTypeSys::PrintOn(OdOqlConsole& console) {
    console.printf("Printing OdOqlTypeSys at %" PRIuPTR, reinterpret_cast<uintptr_t>(this));
    endl(console);
    Types.PrintOn(console);
}
