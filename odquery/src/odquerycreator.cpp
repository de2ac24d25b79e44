// The query creator: kernel queries from analysed conditions.
#include <odquery/odquerycreator.h>

#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odresultdesc.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odallset.h>
#include <odcore/odbasiccontainer.h>
#include <odcore/odgenquery.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjset.h>
#include <odcore/odondset.h>
#include <odcore/odptr2surr.h>

#include <odtypes/odstring.h>

#include <cstring>
#include <string>

namespace {

// Builds kernel queries from the parts of an analysed condition and runs them into a result set.
// Values and operators wait on stacks, tagged with the current SelectLevel, until a member or
// count condition consumes them; queries are looked up by symbol and level. Extents and result
// sets sit in lists, where the HandedOver flag tells whether the list element still owns its set.
// Queries have to exist before conditions are placed in them, and extent and result sets before
// RunQuery, which uses the one query left over at the current level.
constexpr int kIllegalType = -3002;
constexpr int kMemberNotFound = -3009;
constexpr int kIllegalSymbol = -3010;
constexpr int kNoQuery = -3017;
constexpr int kIllegalValue = -3024;
constexpr int kConversion = -3034;
constexpr int kFullTextCount = -3049;
constexpr char kNoTypeId = 100;
constexpr char kNoTypeSys = static_cast<char>(255);
constexpr char kStringTypeId = 11;
constexpr char kULongTypeId = 6;

// The type a symbol is seen as when it owns members: its cast type, else its type.
OdOqlType* OwnerType(OdSymbol* owner) {
    return owner->CastType ? owner->CastType : owner->type;
}

// A member's name: its base's when it has one.
const char* MemberName(OdSymbol* member) {
    OdSymbol* base = member->GetBase();
    return base->tag ? base->tag : "";
}

// Ownership of the top element passes to the caller, who must delete it; an empty stack gives
// null. The cast is unchecked, so T must be the type the stack was filled with.
template <typename T>
T* Pop(Stack& stack) {
    VListObj* top = stack.Back();
    if (top) stack.Unlink(top);
    return static_cast<T*>(top);
}

template <typename T>
T* Top(Stack& stack) {
    return static_cast<T*>(stack.Back());
}

}  // namespace

// ---- stacks and list elements -------------------------------------------------------------------

Stack::~Stack() {
    // The elements belong to whoever pushed or popped them; the creator clears its stacks.
    Clear(0);
}

void StackObj::Visit() {}
StackObj::~StackObj() = default;

// The query gets no class when classType is not a class. DeclNode is noted from the base symbol,
// and FindBySymbol compares it again later, so an entry stops matching once the base symbol points
// to another declaration.
OdQueryListObj::OdQueryListObj(int32_t queryType, OdSymbol* symbol, OdOqlType* classType,
                               uint16_t level)
    : OdQCListObj(level), Query(nullptr), Symbol(symbol), DeclNode(nullptr) {
    OdOqlClass* cls = classType ? classType->AsClass() : nullptr;
    Query = new OdGenericQuery(cls ? cls->GetMetaClass() : nullptr, queryType);
    if (symbol) DeclNode = symbol->GetBase()->DeclNode;
}

OdQueryListObj::~OdQueryListObj() { delete Query; }

OdClassId OdQueryListObj::GetClassId() { return Query ? Query->GetClassId() : OdClassId(); }

OdQueryList::~OdQueryList() { Clear(1); }

void OdQueryList::VisitAll() {}

// Symbol, level and declaration must all agree. Null with status 0 means there is no such query,
// while null with -3047 means it exists but was already used, as a subquery or as the final query.
// Callers need status to tell the two apart.
OdQueryListObj* OdQueryList::FindBySymbol(OdSymbol* symbol, uint16_t level, int& status) {
    status = 0;
    if (!symbol) return nullptr;
    OdOqlTreeNode* declNode = symbol->GetBase()->DeclNode;
    for (VListObj* e = Front(); e; e = e->GetNext()) {
        auto* element = static_cast<OdQueryListObj*>(e);
        if (element->Level != level || element->Symbol != symbol || element->DeclNode != declNode)
            continue;
        if (element->Used) {
            status = -3047;
            return nullptr;
        }
        return element;
    }
    return nullptr;
}

OdQueryListObj* OdQueryList::GetAt16(uint16_t index) {
    return index < GetCount() ? static_cast<OdQueryListObj*>(GetAt(index, 0)) : nullptr;
}

// The element destructor deletes its Query, so nulling the pointers lets the list be cleared while
// the queries live on under another owner.
void OdQueryList::DetachQueries() {
    for (VListObj* e = Front(); e; e = e->GetNext()) static_cast<OdQueryListObj*>(e)->Query = nullptr;
}

// ---- the creator --------------------------------------------------------------------------------

OdQueryCreator::OdQueryCreator(OdBase* base, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr)
    : Base(base), TypeSys(typeSys), ErrorMgr(errorMgr),
      Dictionary(base ? base->GetDictionary() : nullptr) {}

OdQueryCreator::~OdQueryCreator() {
    Reset();
}

void OdQueryCreator::ClearStacks() {
    Values.Clear(1);
    CmpOps.Clear(1);
    BoolOps.Clear(1);
}

// The source sets are only forgotten, since they belong to the handles they came from. The entry
// made by SetReceiverAllSet is cleared too, so that call has to be repeated before FindAllSet can
// find the receiver's extent again.
void OdQueryCreator::Reset() {
    ClearStacks();
    Queries.Clear(1);
    // A result handle nobody took goes before the lists its link points into.
    DiscardResultHandle();
    AllSets.Clear(1);
    ObjectSets.Clear(1);
    OnDemandSets.Clear(1);
    SourceObjectSet = nullptr;
    SourceOnDemandSet = nullptr;
    SelectLevel = 0;
}

// Accepts only symbols of a basic type; a refused symbol is reported and nothing is pushed. The
// entry records SelectLevel so that CheckPendingLevel can later tell whether it belongs to the
// condition being placed.
int OdQueryCreator::PushValue(OdSymbol* symbol) {
    int status = 0;
    // Without a type system this stays 255. ConvertValue has no case for that, so such a value
    // goes on unconverted.
    char typeId = kNoTypeSys;
    if (!symbol)
        status = kIllegalSymbol;
    else if (!symbol->type || !symbol->type->IsBasic())
        status = kIllegalType;
    else if (TypeSys && (OdOqlStaticTypes::GetTypeIdOf(symbol->type, typeId), typeId == kNoTypeId))
        status = kIllegalType;
    if (status != 0) {
        if (ErrorMgr)
            ErrorMgr->AddError(status,
                               OdString("putting value for query condition on value stack"));
        return status;
    }
    const void* data = symbol->Value ? symbol->Value->GetData() : nullptr;
    Values.Add(new OdQCondValue(typeId, data, symbol, SelectLevel), 1);
    return 0;
}

int OdQueryCreator::PushCmpOp(uint16_t code) {
    CmpOps.Add(new OdQCondCmpOp(code, SelectLevel), 1);
    return 0;
}

int OdQueryCreator::PutBoolOp(uint8_t code, OdSymbol* symbol) {
    BoolOps.Add(new OdQCondBoolOp(code, SelectLevel, symbol), 1);
    return 0;
}

// Moves waiting operators into the symbol's query, with one SetBoolOp call each. An operator whose
// symbol sits at a lower level is stepped over and stays for a later call; one without a symbol is
// taken at whatever level. With operators of level 0, level 1 and no symbol, and a symbol at level
// 1, the first stays and the other two are applied.
int OdQueryCreator::ApplyBoolOps(OdSymbol* symbol) {
    if (!symbol) return kIllegalSymbol;
    const int32_t level = symbol->GetBase()->Level;
    int status = 0;
    int32_t index = 0;
    while (status >= 0) {
        auto* op = static_cast<OdQCondBoolOp*>(BoolOps.GetAt(index, 0));
        if (!op) break;
        if (op->Symbol && op->Symbol->GetBase()->Level < level) {
            ++index;
            continue;
        }
        // Unlinking moves the next operator into this index, so index advances only past operators
        // that stay. The operator is gone even if the query lookup then fails.
        BoolOps.Unlink(op);
        const uint8_t code = op->Code;
        delete op;
        OdQuery* query = FindQuery(symbol, status);
        if (!query) {
            if (status == 0) status = kNoQuery;
            break;
        }
        status = query->SetBoolOp(code);
    }
    return status;
}

// Looks the member up by name in the element class of the owner's type, with the cast type taking
// precedence. classId and index are meaningful only when 0 is returned.
int OdQueryCreator::LocateOwnerMember(OdSymbol* owner, OdSymbol* member, OdClassId& classId,
                                      uint16_t& index) {
    OdOqlType* ownerType = OwnerType(owner);
    OdOqlType* cls = ownerType ? ownerType->GetElementClass() : nullptr;
    if (!cls) return kIllegalType;
    OdClassId thisClass;
    int memberIndex = -1;
    if (cls->LocateMember(MemberName(member), thisClass, classId, memberIndex) == -1)
        return kMemberNotFound;
    index = static_cast<uint16_t>(memberIndex);
    return 0;
}

// Only looks at the tops and removes nothing. A value or operator pushed at another select level
// must not be consumed by a condition of this one; empty stacks pass.
int OdQueryCreator::CheckPendingLevel() {
    OdQCondValue* value = Top<OdQCondValue>(Values);
    OdQCondCmpOp* op = Top<OdQCondCmpOp>(CmpOps);
    if ((value && value->Level != SelectLevel) || (op && op->Level != SelectLevel))
        return kIllegalValue;
    return 0;
}

// Turns the waiting value and operator into a condition on one member in the owner's query.
// Failures up to CheckPendingLevel leave the stacks untouched; after the two Pop calls both
// elements are gone whatever the outcome. If either is absent, the condition carries a null value
// and compare code 7.
int OdQueryCreator::PutMemberCondition(OdSymbol* owner, OdSymbol* member, int fullText) {
    if (!member || !owner) return kIllegalSymbol;
    OdClassId classId;
    uint16_t index = 0;
    int status = LocateOwnerMember(owner, member, classId, index);
    if (status != 0) return status;

    // The value's basic type and whether the member is a set.
    OdOqlType* basic = nullptr;
    int setFlag = 0;
    OdOqlType* memberType = member->type;
    // A member of basic type counts as a set only through a collection cast type, and a collection
    // member needs a basic element type. Otherwise basic stays null, which only a full-text
    // condition accepts.
    if (memberType && memberType->IsBasic()) {
        basic = memberType;
        setFlag = member->CastType && member->CastType->AsCollection() ? 1 : 0;
    } else if (OdOqlCollection* collection = memberType ? memberType->AsCollection() : nullptr) {
        OdOqlType* element = collection->GetElementType();
        if (element && element->IsBasic()) {
            basic = element;
            setFlag = 1;
        }
    }
    if (!basic && !fullText) return kIllegalType;
    if ((status = CheckPendingLevel()) != 0) return status;

    uint16_t compare = 7;
    const void* value = nullptr;
    char typeId = kNoTypeId;
    if (TypeSys) {
        if (fullText) {
            typeId = kStringTypeId;
        } else if (OdOqlStaticTypes::GetTypeIdOf(basic, typeId) != 0) {
            typeId = kNoTypeId;
        }
    }

    OdQCondValue* pendingValue = Pop<OdQCondValue>(Values);
    OdQCondCmpOp* pendingOp = Pop<OdQCondCmpOp>(CmpOps);
    if (pendingValue && pendingOp) {
        compare = pendingOp->Code;
        value = pendingValue->Data;
        if (!pendingValue->Symbol) {
            status = kIllegalValue;
        } else {
            char* converted = nullptr;
            int32_t length = 0;
            // A return of 0 without bytes means that one of the types has no numeric case, as with
            // strings; the original value is then passed on. If the member has type 3, the integer
            // 5 of type 2 becomes the eight bytes of the double 5.0.
            if (ConvertValue(pendingValue->TypeId, typeId, value, converted, length) == 0 &&
                converted) {
                // The member's own representation becomes the symbol's constant.
                auto* constant = new OdOqlDirectValue(converted, length);
                delete[] converted;
                pendingValue->Symbol->SetValue(constant);
                value = constant->GetData();
            }
        }
    }
    // Both deletes come before the status check so that the error return does not leak the popped
    // elements.
    delete pendingValue;
    delete pendingOp;
    if (status != 0) return status;

    OdQuery* query = FindQuery(owner, status);
    if (!query) return status != 0 ? status : kNoQuery;

    uint32_t count = 1;
    uint16_t countOp = 0;
    // The count from SetCountCondition is taken and cleared together, so that it cannot apply to
    // the next set member as well. A member that is not a set uses count 1 and operator 0 and
    // leaves CountCond waiting.
    if (setFlag) {
        count = CountCond.MatchCount;
        countOp = CountCond.MatchOp;
        CountCond = OdCountCondition();
        if (fullText) {
            // Full text accepts just three forms: count 0 with operator 6 or 4, and count 1 with
            // operator 5. Count 2 with operator 5, for example, returns kFullTextCount.
            const bool atLeastOne = (count == 0 && (countOp == 6 || countOp == 4)) ||
                                    (count == 1 && countOp == 5);
            if (!atLeastOne) return kFullTextCount;
        }
    }
    if (!fullText)
        return query->PutMember(classId, index, typeId, 1, value, compare, count, countOp);
    OdString argument;
    // A full-text value must point to an OdString object, not to its characters.
    if (value) argument = *static_cast<const OdString*>(value);
    return query->PutArgument(classId, index, argument, nullptr);
}

// Takes the waiting value and operator as a count rather than as a condition of their own. No
// query is touched here: the next PutMemberCondition on a set, or AttachSubQuery on a collection
// member, picks CountCond up and clears it, so this call must come before theirs.
int OdQueryCreator::SetCountCondition() {
    int status = CheckPendingLevel();
    if (status != 0) return status;
    OdQCondValue* pendingValue = Pop<OdQCondValue>(Values);
    OdQCondCmpOp* pendingOp = Pop<OdQCondCmpOp>(CmpOps);
    if (pendingValue && pendingOp) {
        if (!pendingValue->Symbol) {
            status = kIllegalValue;
        } else {
            char* converted = nullptr;
            int32_t length = 0;
            status = ConvertValue(pendingValue->TypeId, kULongTypeId, pendingValue->Data,
                                  converted, length);
            if (status == 0 && converted) {
                uint32_t number = 0;
                std::memcpy(&number, converted, sizeof number);
                delete[] converted;
                CountCond.MatchCount = number;
                CountCond.MatchOp = pendingOp->Code;
                CountCond.Given = 1;
            }
        }
    }
    delete pendingValue;
    delete pendingOp;
    return status;
}

// Makes the inner symbol's query a condition on the owner's member. FindSubQuery marks the inner
// query as used, which keeps it out of GetFinalQuery; without the mark, inner and outer query
// would be reported there as ambiguous. If owner and inner lead to the same query, the call
// returns kNoQuery.
int OdQueryCreator::AttachSubQuery(OdSymbol* owner, OdSymbol* member, OdSymbol* inner) {
    if (!owner || !member || !inner) return kIllegalSymbol;
    OdClassId classId;
    uint16_t index = 0;
    int status = LocateOwnerMember(owner, member, classId, index);
    if (status != 0) return status;
    OdQuery* query = FindQuery(owner, status);
    OdQuery* sub = FindSubQuery(inner);
    if (!query || !sub || query == sub) return status != 0 ? status : kNoQuery;
    if (member->type && member->type->IsCollection()) {
        const OdCountCondition count = CountCond;
        CountCond = OdCountCondition();
        return query->PutSubQuery(classId, index, sub, count.MatchCount, count.MatchOp, nullptr);
    }
    return query->PutSubQuery(classId, index, sub, 1, 0, nullptr);
}

// The member is looked up by its own tag in owner->type. A member type without a type id cannot be
// sorted on and gives kIllegalType.
int OdQueryCreator::AddSortMember(OdSymbol* owner, OdSymbol* member, int descending) {
    if (!owner || !member) return kIllegalSymbol;
    int status = 0;
    const uint16_t level = SelectLevel;
    OdQuery* query = FindQuery(owner, status);
    SelectLevel = level;
    if (!query) return status != 0 ? status : kNoQuery;
    OdClassId classId;
    int memberIndex = -1;
    if (owner->type) {
        OdClassId thisClass;
        if (owner->type->LocateMember(member->tag ? member->tag : "", thisClass, classId,
                                      memberIndex) == -1)
            return kMemberNotFound;
    }
    char typeId = kNoTypeId;
    if (OdOqlStaticTypes::GetTypeIdOf(member->type, typeId) != 0 || typeId == kNoTypeId)
        return kIllegalType;
    return query->PutSortMember(classId, static_cast<uint16_t>(memberIndex), typeId, 1,
                                descending ? 1 : 0, -1, -1, 0);
}

// A repeated call for the same symbol and level finds the existing query and returns 0 without
// adding another. If that query was already used, -3047 comes back instead. The query is made for
// the element class, because its conditions apply to single objects even when the symbol is a
// collection.
int OdQueryCreator::CreateQuery(OdSymbol* symbol) {
    if (!symbol) return kIllegalSymbol;
    int status = 0;
    if (FindQuery(symbol, status) || status != 0) return status;
    OdOqlType* ownerType = OwnerType(symbol);
    Queries.Add(new OdQueryListObj(OdQUERY_PREFIX, symbol,
                                   ownerType ? ownerType->GetElementClass() : nullptr,
                                   SelectLevel),
                1);
    return 0;
}

// Binds the query to Base on each lookup; the list keeps ownership. Null with status 0 can mean a
// missing query or a failed SetBase, so callers that need a query turn it into kNoQuery.
OdQuery* OdQueryCreator::FindQuery(OdSymbol* symbol, int& status) {
    OdQueryListObj* element = Queries.FindBySymbol(symbol, SelectLevel, status);
    if (!element || !element->Query) return nullptr;
    return element->Query->SetBase(Base) == 0 ? element->Query : nullptr;
}

OdQuery* OdQueryCreator::FindSubQuery(OdSymbol* symbol) {
    int status = 0;
    OdQueryListObj* element = Queries.FindBySymbol(symbol, SelectLevel, status);
    if (!element || !element->Query || element->Query->SetBase(Base) != 0) return nullptr;
    element->Used = 1;
    return element->Query;
}

// Reads the value as both an integer and a double, then writes it in the target's width. A
// produced result is a new[] buffer that the caller frees with delete[]. When either type has no
// case, 0 is returned and result is left alone, so callers must preset it to null. Only a null
// value gives kConversion.
int OdQueryCreator::ConvertValue(char from, char to, const void* value, char*& result,
                                 int32_t& length) {
    if (!value) return kConversion;
    int64_t integer = 0;
    double floating = 0;
    int64_t wide = 0;
    bool isFloating = false;
    switch (from) {
    case 0: integer = *static_cast<const int8_t*>(value); break;
    case 1: integer = *static_cast<const int16_t*>(value); break;
    case 2: case 6: case 7: case 8: {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        // Types 6 and 8 are widened without a sign, types 2 and 7 with one: the bytes FF FF FF FF
        // give 4294967295 for type 6 and -1 for type 2.
        integer = from == 6 || from == 8 ? static_cast<int64_t>(static_cast<uint32_t>(v)) : v;
        break;
    }
    case 5: integer = *static_cast<const uint16_t*>(value); break;
    case 10: integer = *static_cast<const uint8_t*>(value); break;
    case 3: std::memcpy(&floating, value, sizeof floating); isFloating = true; break;
    case 4: {
        float f;
        std::memcpy(&f, value, sizeof f);
        floating = f;
        isFloating = true;
        break;
    }
    case 26: std::memcpy(&wide, value, sizeof wide); integer = wide; break;
    default: return 0;  // not a number: nothing is produced, the value stays as it is
    }
    // The fraction is cut off towards zero, so 2.9 becomes 2 for an integer target.
    if (isFloating) integer = static_cast<int64_t>(floating);
    else floating = static_cast<double>(integer);

    unsigned char bytes[8];
    int32_t size = 0;
    switch (to) {
    // Only the low byte is kept: 300 is stored as 44.
    case 0: case 10: bytes[0] = static_cast<unsigned char>(integer); size = 1; break;
    case 1: case 5: {
        const uint16_t v = static_cast<uint16_t>(integer);
        std::memcpy(bytes, &v, size = 2);
        break;
    }
    case 2: case 6: case 7: case 8: {
        const uint32_t v = static_cast<uint32_t>(integer);
        std::memcpy(bytes, &v, size = 4);
        break;
    }
    case 3: std::memcpy(bytes, &floating, size = 8); break;
    case 4: {
        const float v = static_cast<float>(floating);
        std::memcpy(bytes, &v, size = 4);
        break;
    }
    case 26: {
        const int64_t v = from == 26 ? wide : integer;
        std::memcpy(bytes, &v, size = 8);
        break;
    }
    default: return 0;
    }
    result = new char[size];
    std::memcpy(result, bytes, static_cast<size_t>(size));
    length = size;
    return 0;
}

// ---- result-set lists ---------------------------------------------------------------------------

OdQCList::~OdQCList() { Clear(1); }

// Serves the extent, object set, on-demand set and container lists alike by asking each element
// for its class id. The level keeps sets of different selects apart even when they hold the same
// class.
OdQCListObj* OdQCList::FindByClassId(const OdClassId& classId, uint16_t level) {
    int32_t remaining = GetCount();
    for (VListObj* e = Front(); e && remaining > 0; e = e->GetNext(), --remaining) {
        auto* element = static_cast<OdQCListObj*>(e);
        if (element->Level == level && element->GetClassId() == classId) return element;
    }
    return nullptr;
}

// A handedOver of 1 marks a set that is owned elsewhere, such as the receiver's extent; the
// destructor then leaves it alone.
OdAllSetListObj::OdAllSetListObj(OdAllSet* set, uint16_t level, uint16_t handedOver)
    : OdQCListObj(level), Set(set) {
    HandedOver = handedOver;
}

OdAllSetListObj::~OdAllSetListObj() {
    if (Set && !HandedOver) delete Set;
}

OdClassId OdAllSetListObj::GetClassId() { return Set ? Set->GetDescId() : OdClassId(); }

OdObjectSetListObj::OdObjectSetListObj(OdObjectSet* set, uint16_t level)
    : OdQCListObj(level), Set(set) {}

OdObjectSetListObj::~OdObjectSetListObj() {
    if (Set && !HandedOver) delete Set;
}

OdClassId OdObjectSetListObj::GetClassId() { return Set ? Set->GetDescId() : OdClassId(); }

OdOnDemandSetListObj::OdOnDemandSetListObj(OdOnDemandSet* set, uint16_t level)
    : OdQCListObj(level), Set(set) {}

OdOnDemandSetListObj::~OdOnDemandSetListObj() {
    if (Set && !HandedOver) delete Set;
}

// The set is filed under the class its references point to, not under its own type. The walk goes
// from the set's description to its element, an on-demand reference, and on to that reference's
// target. A step of another kind ends in an empty id.
OdClassId OdOnDemandSetListObj::GetClassId() {
    OdMetaType* setDesc = Set ? Set->GetMetaType() : nullptr;
    OdMetaOnDemandSet* onDemandSet = setDesc ? setDesc->AsMetaOnDemandSet() : nullptr;
    OdMetaType* element = onDemandSet ? onDemandSet->GetLinkDesc() : nullptr;
    OdMetaOnDemand* reference = element ? element->AsMetaOnDemand() : nullptr;
    OdMetaType* target = reference ? reference->GetLinkDesc() : nullptr;
    OdMetaPersClass* cls = target ? target->AsMetaPersClass() : nullptr;
    return cls ? cls->GetDescId() : OdClassId();
}

// A given container stays with whoever supplied it and is not deleted here. Otherwise one is made
// from desc, and this element owns it until HandedOver is set. CreateResultSet reports a null
// Container as kNotCreated.
OdBasicContainerListObj::OdBasicContainerListObj(OdMetaType* desc, OdBase* base, uint16_t level,
                                                 OdBasicContainer* given)
    : OdQCListObj(level), Container(given) {
    if (given) {
        HandedOver = 1;
    } else if (desc) {
        OdPtr2SurrTuple* tuple = nullptr;
        Container = static_cast<OdBasicContainer*>(desc->MakeObject(base, nullptr, tuple, nullptr));
    }
    OdMetaType* element = desc ? desc->GetLinkDesc() : nullptr;
    if (element) ElementClassId = element->GetDescId();
}

OdBasicContainerListObj::~OdBasicContainerListObj() {
    if (Container && !HandedOver) delete Container;
}

// ---- result sets and runs -----------------------------------------------------------------------

namespace {

constexpr int kNotCreated = -2014;
constexpr int kNotImplemented = -2999;
constexpr int kNoDescription = -3015;
constexpr int kNoAllSetMade = -3016;
constexpr int kNoAllSet = -3018;
constexpr int kNoObjectSet = -3019;
constexpr int kNoOnDemandSet = -3020;
constexpr int kRunFailed = -3021;
constexpr int kSubselectType = -3036;
constexpr int kAmbiguous = -3046;

// Error texts are built from 8-bit strings, so 16-bit text is converted in a copy and the argument
// stays unchanged. Null becomes an empty text because a std::string cannot be made from a null
// pointer.
std::string Str(const OdString& s) {
    if (s.UnitSize() > 1) {
        OdString copy(s);
        copy.SetCodeSet(OdString::GetDefault8CodeSet());
        return copy.StrGet() ? copy.StrGet() : "";
    }
    return s.StrGet() ? s.StrGet() : "";
}

template <typename T>
T* SetOf(OdQCListObj* element) {
    return element ? static_cast<T*>(element) : nullptr;
}

}  // namespace

// Prefers the id of the persistent class description, the same id CreateAllSet searches with, and
// falls back to the type's own id.
int OdQueryCreator::ClassIdOf(OdOqlType* type, OdClassId& classId) {
    OdOqlClass* cls = type ? type->AsClass() : nullptr;
    if (!cls) return kIllegalType;
    OdMetaClass* meta = cls->GetMetaClass();
    OdMetaPersClass* pers = meta ? meta->AsMetaPersClass() : nullptr;
    classId = pers ? pers->GetDescId() : cls->GetClassId();
    return 0;
}

// The entry counts as handed over, so the list does not delete the receiver's extent. It is filed
// at level 0, so FindAllSet returns it only while SelectLevel is 0.
void OdQueryCreator::SetReceiverAllSet(OdAllSet* allSet) {
    ReceiverAllSet = allSet;
    AllSets.Add(new OdAllSetListObj(allSet, 0, 1), 1);
}

void OdQueryCreator::SetReceiverContainer(OdBasicContainer* container, const OdClassId& classId) {
    ReceiverContainer = container;
    ReceiverClassId = classId;
}

OdAllSet* OdQueryCreator::FindAllSet(const OdClassId& classId) {
    auto* e = static_cast<OdAllSetListObj*>(AllSets.FindByClassId(classId, SelectLevel));
    return e ? e->Set : nullptr;
}

OdObjectSet* OdQueryCreator::FindObjectSet(const OdClassId& classId) {
    auto* e = static_cast<OdObjectSetListObj*>(ObjectSets.FindByClassId(classId, SelectLevel));
    return e ? e->Set : nullptr;
}

OdOnDemandSet* OdQueryCreator::FindOnDemandSet(const OdClassId& classId) {
    auto* e = static_cast<OdOnDemandSetListObj*>(OnDemandSets.FindByClassId(classId, SelectLevel));
    return e ? e->Set : nullptr;
}

OdBasicContainer* OdQueryCreator::FindContainer(const OdClassId& classId) {
    auto* e = static_cast<OdBasicContainerListObj*>(Containers.FindByClassId(classId, SelectLevel));
    return e ? e->Container : nullptr;
}

// Flag 1 makes the list element give up ownership, so clearing the list no longer destroys the
// set; flag 0 takes ownership back. If the class has no entry at this level, nothing happens.
void OdQueryCreator::MarkAllSetUsed(const OdClassId& classId, int flag) {
    if (OdQCListObj* e = AllSets.FindByClassId(classId, SelectLevel)) e->HandedOver = flag ? 1 : 0;
}

void OdQueryCreator::MarkObjectSetUsed(const OdClassId& classId, int flag) {
    if (OdQCListObj* e = ObjectSets.FindByClassId(classId, SelectLevel))
        e->HandedOver = flag ? 1 : 0;
}

void OdQueryCreator::MarkOnDemandSetUsed(const OdClassId& classId, int flag) {
    if (OdQCListObj* e = OnDemandSets.FindByClassId(classId, SelectLevel))
        e->HandedOver = flag ? 1 : 0;
}

void OdQueryCreator::MarkContainerUsed(const OdClassId& classId, int flag) {
    if (OdQCListObj* e = Containers.FindByClassId(classId, SelectLevel))
        e->HandedOver = flag ? 1 : 0;
}

// An extent wins over an on-demand set, and that over an object set, when several exist for the
// class.
OdObjectSet* OdQueryCreator::FindResultSet(const OdClassId& classId) {
    if (OdObjectSet* set = FindAllSet(classId)) return set;
    if (OdObjectSet* set = FindOnDemandSet(classId)) return set;
    return FindObjectSet(classId);
}

OdBasicContainer* OdQueryCreator::FindResultContainer(const OdClassId& classId) {
    return ResultContainer ? ResultContainer : FindContainer(classId);
}

// Makes one extent per class and select level; a further call finds the first and returns 0. A
// class without a persistent description, or one whose MakeAllSet gives null, is reported and
// returns kNoAllSetMade.
int OdQueryCreator::CreateAllSet(OdOqlType* type) {
    OdOqlClass* cls = type ? type->AsClass() : nullptr;
    if (!cls) return kIllegalType;
    OdMetaClass* meta = cls->GetMetaClass();
    OdMetaPersClass* pers = meta ? meta->AsMetaPersClass() : nullptr;
    OdAllSet* set = nullptr;
    if (pers) {
        if (FindAllSet(pers->GetDescId())) return 0;
        set = pers->MakeAllSet(Base);
    }
    if (!set) {
        if (ErrorMgr)
            ErrorMgr->AddError(kNoAllSetMade, OdString(("cannot create AllSet for class " +
                                                        Str(cls->GetName()) +
                                                        ", perhaps declared as _persistent ?")
                                                           .c_str()));
        return kNoAllSetMade;
    }
    AllSets.Add(new OdAllSetListObj(set, SelectLevel, 0), 1);
    return 0;
}

// If the list element still owns the set, set and element must go together, or the list would keep
// a result that no handle refers to. If ownership was handed over, or there is no link, only the
// handle is deleted and its own auto-delete setting decides what happens to the set.
void OdQueryCreator::DiscardResultHandle() {
    if (!ResultHandle) return;
    OdQueryCreatorAssociation* association = ResultHandle->GetAssociation();
    auto* element = association ? static_cast<OdQCListObj*>(association->Element) : nullptr;
    if (element && !element->HandedOver) {
        // The list element still owns the set: the handle lets go of set and link alike.
        ResultHandle->AutoDeleteResultValue(0);
        ResultHandle->ReleaseAssociation();
        // ReleaseAssociation took the element out of its list and destroyed it with its set.
    }
    delete ResultHandle;
    ResultHandle = nullptr;
}

// First finds the type description, then makes the set, its list element and a handle. A given
// container takes precedence over ResultKind in choosing the description. The list element owns a
// newly made set until RunQuery marks it as handed over, and the association leads the handle back
// to that element.
int OdQueryCreator::CreateResultSet(const OdString& name, int, OdBasicContainer* given) {
    int status = 0;
    OdMetaType* desc = nullptr;
    if (given) {
        OdMetaPersContainer* found = nullptr;
        status = GetRefContainerDesc(Dictionary, found, name, given);
        desc = found;
    } else if (ResultKind == kDeliverOnDemandSet) {
        OdMetaOnDemandSet* found = nullptr;
        status = TypeSys ? TypeSys->OnDemandSetDesc(Dictionary, name, found)
                         : GetOnDemandSetDesc(Dictionary, found, name);
        desc = found;
    } else if (ResultKind == kDeliverObjectSet) {
        OdMetaPersClassSet* found = nullptr;
        status = GetPersClassSetDesc(Dictionary, found, name);
        desc = found;
    } else if (ResultKind == kDeliverContainer) {
        OdMetaPersContainer* found = nullptr;
        status = GetRefContainerDesc(Dictionary, found, name, nullptr);
        desc = found;
    }
    // Kinds above kDeliverContainer may lack a description and end in the plain return of 0 below,
    // so the numeric order of the kinds matters.
    if (status < 0 || (!desc && (given || ResultKind <= kDeliverContainer)))
        return kNoDescription;

    OdOqlHandle* handle = nullptr;
    if (ResultKind == kDeliverOnDemandSet) {
        OdMetaOnDemandSet* setDesc = desc->AsMetaOnDemandSet();
        OdOnDemandSet* set = OdOnDemandSet::Make(
            Base, name, static_cast<OdSetType>(setDesc ? setDesc->settype : OdLSET));
        auto* element = new OdOnDemandSetListObj(set, SelectLevel);
        OnDemandSets.Add(element, 1);
        if (!set) return kNotCreated;
        handle = new OdOqlOnDemandSetHandle(set, setDesc, Base, 1,
                                            new OdQueryCreatorAssociation(&OnDemandSets, element));
    } else if (ResultKind == kDeliverObjectSet) {
        OdPtr2SurrTuple* tuple = nullptr;
        auto* set = static_cast<OdObjectSet*>(desc->MakeObject(Base, nullptr, tuple, nullptr));
        auto* element = new OdObjectSetListObj(set, SelectLevel);
        ObjectSets.Add(element, 1);
        if (!set) return kNotCreated;
        handle = new OdOqlObjectSetHandle(set, desc, set->GetBase(), 1,
                                          new OdQueryCreatorAssociation(&ObjectSets, element));
    } else if (ResultKind == kDeliverContainer) {
        auto* element = new OdBasicContainerListObj(desc, Base, SelectLevel, given);
        Containers.Add(element, 1);
        if (!element->Container) return kNotCreated;
        handle = new OdOqlBasicContainerHandle(element->Container, desc, Base, 1,
                                               new OdQueryCreatorAssociation(&Containers, element));
    } else {
        return 0;
    }
    // The earlier handle goes only now that its successor exists; the error returns above leave it
    // in place.
    DiscardResultHandle();
    ResultHandle = handle;
    return 0;
}

// ResultKind decides which set is made. One that already exists for the class at this level is
// kept, so repeated calls add nothing. Whatever the cause, a negative status from CreateResultSet
// is reported as kNoDescription.
int OdQueryCreator::CreateResultSetForType(OdOqlType* type) {
    OdClassId classId;
    const char* context = nullptr;
    int status = 0;
    switch (ResultKind) {
    case kDeliverOnDemandSet:
        if ((status = ClassIdOf(type, classId)) != 0) return status;
        if (FindOnDemandSet(classId)) return 0;
        context = "creating ondemand set as result set";
        status = CreateResultSet(type->AsClass()->GetKindName(), 0, nullptr);
        break;
    case kDeliverObjectSet:
        if ((status = ClassIdOf(type, classId)) != 0) return status;
        if (FindObjectSet(classId)) return 0;
        context = "creating object set as result set";
        status = CreateResultSet(type->AsClass()->GetKindName(), 0, nullptr);
        break;
    case kDeliverContainer:
        if (ResultContainer) return 0;
        ClassIdOf(type, classId);
        if (FindContainer(classId)) return 0;
        context = "creating container as result set";
        // Container results hold general object references whatever the class, so the type name is
        // fixed. The class id serves only for the lookup above, which is why a failing ClassIdOf
        // does not end the call.
        status = CreateResultSet(OdString("d_Ref < d_Object >"), 0, nullptr);
        break;
    default:
        return kIllegalType;
    }
    if (status < 0) {
        if (ErrorMgr) ErrorMgr->AddError(kNoDescription, OdString(context));
        return kNoDescription;
    }
    return 0;
}

// Remembers the set behind a handle as a source without taking ownership, so that handle must
// outlive the use of the set. An AllSet handle passes the first check even without a description,
// but is then answered with kNotImplemented.
int OdQueryCreator::SetSourceFromHandle(OdOqlHandle* handle) {
    if (!handle || (!handle->GetDesc() && !handle->isOdAllSet())) return kIllegalType;
    if (handle->isOdAllSet()) return kNotImplemented;
    if (handle->isOdObjectSet()) {
        SourceObjectSet = handle->cast2OdObjectSet();
        return 0;
    }
    if (handle->isOdOnDemandSet()) {
        SourceOnDemandSet = handle->cast2OdOnDemandSet();
        return 0;
    }
    return kSubselectType;
}

// Searches the base classes depth first. With C derived from B and B from A, asking C against A
// goes through B and returns 1, while A against C runs out of bases and returns 0. Bases that are
// not classes are passed over.
int OdQueryCreator::IsSameOrSubclass(OdMetaClass* a, OdMetaClass* b) {
    if (!a || !b) return 0;
    if (a->GetDescId() == b->GetDescId()) return 1;
    for (long i = 0;; ++i) {
        OdInherit* relation = nullptr;
        if (a->GetInherit(relation, i, OdSTART) != 0 || !relation) return 0;
        OdMetaType* baseDesc = relation->linkedType ? relation->linkedType->GetClassDesc() : nullptr;
        OdMetaClass* baseClass = baseDesc ? baseDesc->AsMetaClass() : nullptr;
        if (baseClass && IsSameOrSubclass(baseClass, b)) return 1;
    }
}

// Finds the one query left at this level after AttachSubQuery has marked the inner ones as used.
// Two unused queries mean that parts of the condition were not joined, which is reported as
// kAmbiguous. With no query left, null comes back with status 0. mark is stored in Used, so
// passing 1 keeps the query from being picked again.
OdQuery* OdQueryCreator::GetFinalQuery(OdSymbol* symbol, int& status, uint16_t mark) {
    status = 0;
    OdOqlClass* cls = symbol && symbol->type ? symbol->type->AsClass() : nullptr;
    if (!cls) {
        status = kIllegalType;
        return nullptr;
    }
    OdQueryListObj* candidate = nullptr;
    for (uint16_t i = 0; status >= 0; ++i) {
        OdQueryListObj* element = Queries.GetAt16(i);
        if (!element) break;
        if (element->Level != SelectLevel || element->Used) continue;
        if (candidate) {
            auto describe = [](OdSymbol* s) {
                return std::string("'") + (s && s->tag ? s->tag : "") + "' of type '" +
                       (s && s->type ? Str(s->type->GetKindName()) : std::string()) + "'";
            };
            const std::string text = "a query ambiguity has been detected between the identifiers " +
                                     describe(candidate->Symbol) + " and " +
                                     describe(element->Symbol) +
                                     ". Please try to formulate the OQL query in a different way.";
            if (ErrorMgr) ErrorMgr->AddError(kAmbiguous, OdString(text.c_str()));
            status = kAmbiguous;
            return nullptr;
        }
        candidate = element;
    }
    if (!candidate || !candidate->Query) return nullptr;
    if (candidate->Query->SetBase(Base) != 0) return nullptr;
    candidate->Used = mark;
    OdMetaType* queryClass = candidate->Query->GetMetaType();
    // The query's class must be the symbol's class or derived from it. A query on a base class
    // could select objects that are not of the requested type.
    if (!IsSameOrSubclass(queryClass ? queryClass->AsMetaClass() : nullptr, cls->GetMetaClass())) {
        status = kIllegalType;
        return nullptr;
    }
    return candidate->Query;
}

// Runs the final query over one input: the extent, the receiver container or the source on-demand
// set. Input and result set must already exist, since only handles are created here. Without a
// condition, the extent or source set itself becomes the result. A failing query returns before
// the result set is marked, so its list element keeps ownership.
int OdQueryCreator::RunQuery(OdSymbol* symbol) {
    if (ReceiverContainer) {
        if (Containers.GetCount() == 0 || ResultKind != kDeliverContainer) return kRunFailed;
    } else if (AllSets.GetCount() == 0 && ObjectSets.GetCount() == 0 &&
               OnDemandSets.GetCount() == 0 && Containers.GetCount() == 0 && !ResultContainer &&
               !SourceOnDemandSet) {
        return kRunFailed;
    }
    if (!symbol || !symbol->type || !symbol->type->IsClass()) return kIllegalType;
    OdClassId classId;
    if (ClassIdOf(symbol->type, classId) != 0) return kIllegalType;

    int status = 0;
    OdAllSet* allSet = nullptr;
    OdOnDemandSet* onDemandSet = nullptr;
    OdObjectSet* objectSet = nullptr;
    OdBasicContainer* container = nullptr;
    // A source on-demand set replaces the extent, so no AllSet is looked up and the result goes to
    // an on-demand set. A receiver container is an input as well, which is why a missing extent is
    // no error in that case.
    if (!SourceOnDemandSet) {
        allSet = FindAllSet(classId);
        if (!allSet && !ReceiverContainer) status = kNoAllSet;
        if (status == 0) {
            switch (ResultKind) {
            case kDeliverOnDemandSet:
                if (!(onDemandSet = FindOnDemandSet(classId))) status = kNoOnDemandSet;
                break;
            case kDeliverObjectSet:
                if (!(objectSet = FindObjectSet(classId))) status = kNoObjectSet;
                break;
            case kDeliverContainer:
                container = ResultContainer ? ResultContainer : FindContainer(classId);
                if (!container) status = kNoObjectSet;
                break;
            default:
                status = kIllegalType;
            }
        }
    } else if (!(onDemandSet = FindOnDemandSet(classId))) {
        status = kNoOnDemandSet;
    }
    if (status < 0) return status;

    OdQuery* query = GetFinalQuery(symbol, status, 1);
    if (!query) {
        if (status != 0) return status;
        // No condition: the extent itself, or the source set, is the result.
        if (allSet) {
            // The list gives the extent up because the new handle takes it over. The receiver's
            // extent gets 0 instead of 1 in the handle, as it is not the creator's to delete.
            MarkAllSetUsed(classId, 1);
            // This also destroys the result set prepared earlier: no query has filled it, and its
            // list element still owns it.
            DiscardResultHandle();
            ResultHandle = new OdOqlAllSetHandle(allSet, allSet->GetBase(),
                                                 allSet == ReceiverAllSet ? 0 : 1, nullptr);
        } else if (SourceOnDemandSet) {
            OdMetaType* desc = SourceOnDemandSet->GetMetaType();
            if (OdMetaOnDemandSet* setDesc = desc ? desc->AsMetaOnDemandSet() : nullptr) {
                DiscardResultHandle();
                // A handle that only looks: the set belongs to the handle it came from.
                ResultHandle = new OdOqlOnDemandSetHandle(SourceOnDemandSet, setDesc, Base, 0,
                                                          nullptr);
            }
        }
        return 0;
    }
    if (allSet) {
        switch (ResultKind) {
        case kDeliverOnDemandSet: status = allSet->Query(query, onDemandSet, nullptr, nullptr); break;
        case kDeliverObjectSet: status = allSet->Query(query, objectSet, nullptr, nullptr); break;
        case kDeliverContainer: status = allSet->Query(query, container, nullptr, nullptr); break;
        default: return kIllegalType;
        }
    } else if (ReceiverContainer) {
        status = ReceiverContainer->Query(Base, query, container, ReceiverClassId);
    } else if (SourceOnDemandSet) {
        status = SourceOnDemandSet->Query(query, onDemandSet, nullptr, nullptr);
    }
    if (status < 0) return status;
    // From here on the handle answers for the filled set. Without the mark, clearing the list
    // would delete a set that the handle still refers to.
    switch (ResultKind) {
    case kDeliverOnDemandSet: MarkOnDemandSetUsed(classId, 1); break;
    case kDeliverObjectSet: MarkObjectSetUsed(classId, 1); break;
    case kDeliverContainer: MarkContainerUsed(classId, 1); break;
    default: return kIllegalType;
    }
    if (!onDemandSet && !objectSet && !container) return kRunFailed;
    return status;
}
