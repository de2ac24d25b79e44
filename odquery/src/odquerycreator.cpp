// The query creator: kernel queries from analysed conditions.
#include <odquery/odquerycreator.h>

#include <odquery/odoqlerror.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odgenquery.h>

#include <odtypes/odstring.h>

#include <cstring>

namespace {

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

void OdQueryList::DetachQueries() {
    for (VListObj* e = Front(); e; e = e->GetNext()) static_cast<OdQueryListObj*>(e)->Query = nullptr;
}

// ---- the creator --------------------------------------------------------------------------------

OdQueryCreator::OdQueryCreator(OdBase* base, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr)
    : Base(base), TypeSys(typeSys), ErrorMgr(errorMgr),
      Dictionary(base ? base->GetDictionary() : nullptr) {}

OdQueryCreator::~OdQueryCreator() { Reset(); }

void OdQueryCreator::ClearStacks() {
    Values.Clear(1);
    CmpOps.Clear(1);
    BoolOps.Clear(1);
}

void OdQueryCreator::Reset() {
    ClearStacks();
    Queries.Clear(1);
    SelectLevel = 0;
}

int OdQueryCreator::PushValue(OdSymbol* symbol) {
    int status = 0;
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

int OdQueryCreator::CheckPendingLevel() {
    OdQCondValue* value = Top<OdQCondValue>(Values);
    OdQCondCmpOp* op = Top<OdQCondCmpOp>(CmpOps);
    if ((value && value->Level != SelectLevel) || (op && op->Level != SelectLevel))
        return kIllegalValue;
    return 0;
}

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
    delete pendingValue;
    delete pendingOp;
    if (status != 0) return status;

    OdQuery* query = FindQuery(owner, status);
    if (!query) return status != 0 ? status : kNoQuery;

    uint32_t count = 1;
    uint16_t countOp = 0;
    if (setFlag) {
        count = CountCond.MatchCount;
        countOp = CountCond.MatchOp;
        CountCond = OdCountCondition();
        if (fullText) {
            const bool atLeastOne = (count == 0 && (countOp == 6 || countOp == 4)) ||
                                    (count == 1 && countOp == 5);
            if (!atLeastOne) return kFullTextCount;
        }
    }
    if (!fullText)
        return query->PutMember(classId, index, typeId, 1, value, compare, count, countOp);
    OdString argument;
    if (value) argument = *static_cast<const OdString*>(value);
    return query->PutArgument(classId, index, argument, nullptr);
}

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
    if (isFloating) integer = static_cast<int64_t>(floating);
    else floating = static_cast<double>(integer);

    unsigned char bytes[8];
    int32_t size = 0;
    switch (to) {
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
