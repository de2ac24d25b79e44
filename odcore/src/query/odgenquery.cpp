// The generic query: the class of the query, members found by name up the first-base chain, the
// checks of values and operation words against the member, the writing calls by member name, and
// the check of a query received from a peer against the dictionary.
#include <odcore/odgenquery.h>

#include <odcore/odbase.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypeentry.h>

#include "odqdict.h"

namespace {

// A first-base chain longer than this can only come from a damaged dictionary.
constexpr int kMaxChainLength = 256;

// Modifier bit of a member that is an array (a vector of NumArrItems elements).
constexpr uint32_t kArrayModifier = 0x100;

// What the checks need to know of a member and of its type.
struct MemberShape {
    bool basic = false;           // basic type with typeId
    uint8_t typeId = 0;
    bool basicSet = false;        // set of a basic type with elementTypeId
    uint8_t elementTypeId = 0;
    bool container = false;       // a container member
    bool set = false;             // its type is a set
    bool persClass = false;       // its type is a persistent class
    bool nonPersClass = false;    // its type is a non-persistent class
    bool lazyRef = false;         // its type is a lazy reference
    bool persSet = false;         // a set of persistent objects
    bool lazyRefSet = false;      // a set of lazy references
    bool pointerToPers = false;   // a pointer to a persistent class (access method 2)
    bool embeddedClass = false;   // a class member held by value (access method 1)
    bool vector = false;
    uint32_t dimension = 1;
};

MemberShape ShapeOf(OdMember* member) {
    MemberShape shape;
    shape.vector = (member->modifier & kArrayModifier) != 0 || member->NumArrItems > 1;
    shape.dimension = member->NumArrItems;
    if (OdTypeMember* typeMember = member->AsTypeMember()) {
        shape.basic = true;
        shape.typeId = typeMember->typeId;
        return shape;
    }
    if (OdClassMember* classMember = member->AsClassMember()) {
        shape.embeddedClass = classMember->accmeth == 1;
        if (member->AsPersClassMember()) {
            shape.persClass = true;
            shape.pointerToPers = member->accmeth == 2;
        }
        if (member->AsNonPersClassMember()) shape.nonPersClass = true;
    }
    if (member->AsOnDemandMember()) shape.lazyRef = true;
    if (member->AsContainerMember()) shape.container = true;
    // The type description tells the kinds of sets and classes apart.
    OdMetaType* type = member->GetTypeDesc();
    if (!type) return shape;
    if (type->AsMetaPersClass()) shape.persClass = true;
    if (type->AsMetaNonPersClass()) shape.nonPersClass = true;
    if (type->AsMetaOnDemand()) shape.lazyRef = true;
    if (type->AsMetaSet()) shape.set = true;
    if (OdMetaTypeSet* typeSet = type->AsMetaTypeSet()) {
        shape.basicSet = true;
        shape.elementTypeId = typeSet->typeId;
    }
    if (type->AsMetaPersClassSet()) shape.persSet = true;
    if (type->AsMetaOnDemandSet()) shape.lazyRefSet = true;
    return shape;
}

OdClassId ClassIdOf(OdMetaTypeHandle* handle) {
    return handle && handle != &_OdNoMetaTypeHandle ? *handle->GetDescId() : OdNoClassId;
}

// The handle a class description stands for: its own, else the one the dictionary keeps.
OdMetaTypeHandle* HandleOfClass(OdMetaClass* cls) { return cls ? cls->handle : nullptr; }

}  // namespace

// ---- construction and class ----------------------------------------------------------------------

OdGenericQuery::OdGenericQuery(OdMetaClass* cls, OdQueryType type, uint32_t queryId)
    : OdQuery(type, queryId) {
    SetClass(HandleOfClass(cls));
}

OdGenericQuery::OdGenericQuery(OdBase* database, const OdString& className, OdQueryType type,
                               uint32_t queryId)
    : OdQuery(database, type, queryId) {
    SetClass(nullptr);
    SetClassDesc(database, className);
}

OdGenericQuery::OdGenericQuery(OdMetaTypeHandle* handle, OdQueryType type, uint32_t queryId)
    : OdQuery(type, queryId) {
    SetClass(handle);
}

OdGenericQuery::OdGenericQuery(OdBase* database, OdMetaTypeHandle* handle, OdQueryType type,
                               uint32_t queryId)
    : OdQuery(database, type, queryId) {
    SetClass(handle);
}

OdGenericQuery::OdGenericQuery(OdBase* database, const OdClassId* classId, OdQueryType type,
                               uint32_t queryId)
    : OdQuery(database, type, queryId) {
    SetClass(nullptr);
    if (classId) SetClassDesc(database, *classId);
}

OdGenericQuery::~OdGenericQuery() = default;

void OdGenericQuery::SetClass(OdMetaTypeHandle* handle) {
    // The sentinel marks "no class", so that the class is never looked up by identity instead.
    SetClassHandle(handle ? handle : &_OdNoMetaTypeHandle);
    ForgetMember();
}

void OdGenericQuery::ForgetMember() {
    declaringClass = nullptr;
    member = nullptr;
    position = 0;
}

int OdGenericQuery::SetClassDesc(OdMetaTypeHandle* handle) {
    SetClass(handle);
    return 0;
}

int OdGenericQuery::SetClassDesc(OdBase* database, const OdClassId& classId) {
    if (OdMetaTypeHandle* handle = odq::HandleOfClassId(database, classId)) {
        int err = 0;
        if (handle->GetClassPtr(err, 1)) SetClass(handle);
    }
    return 0;
}

int OdGenericQuery::SetClassDesc(OdBase* database, const OdString& className) {
    OdMetaTypeHandle* handle = odq::HandleOfName(database, className);
    int err = 0;
    if (odq::ClassOfHandle(handle, err)) SetClass(handle);
    return 0;
}

// ---- members -------------------------------------------------------------------------------------

int OdGenericQuery::SetMember(const OdString& memberName) {
    ForgetMember();
    OdMetaTypeHandle* handle = GetMetaTypeHandle();
    int err = 0;
    OdMetaClass* cls = odq::ClassOfHandle(handle, err);
    if (!cls) return OdERR_GQ_NO_DESCRIPTION;
    for (int depth = 0; cls && depth < kMaxChainLength; ++depth) {
        const long n = static_cast<long>(cls->GetNumMember());
        for (long i = 0; i < n && i <= 0xFFFF; ++i) {
            OdMember* candidate = nullptr;
            if (cls->GetMember(candidate, i, OdSTART) != 0 || !candidate) continue;
            if (candidate->membername == memberName) {
                declaringClass = cls->handle ? cls->handle : handle;
                member = candidate;
                position = static_cast<uint16_t>(i);
                return 0;
            }
        }
        cls = odq::FirstBaseOf(cls);
    }
    return OdERR_GQ_NO_MEMBER;
}

bool OdGenericQuery::CheckValueType(char type, uint16_t count) {
    if (!member) return false;
    const MemberShape shape = ShapeOf(member);
    if (count > 1 && (!shape.vector || shape.dimension != count)) return false;
    if (static_cast<uint8_t>(type) == OdT_OBJID)
        return shape.pointerToPers || shape.lazyRef || shape.persClass || shape.nonPersClass ||
               shape.persSet || shape.lazyRefSet;
    const auto typeId = static_cast<uint8_t>(type);
    return (shape.basic && shape.typeId == typeId) ||
           (shape.basicSet && shape.elementTypeId == typeId);
}

bool OdGenericQuery::CheckOperation(OdOpId kind, uint16_t operation, uint16_t countRelation) {
    if (!member) return false;
    const MemberShape shape = ShapeOf(member);
    switch (kind) {
        case OdOP_MEMBER:
            if (operation == 0 && countRelation == 0) return false;
            if (shape.container) return countRelation != 0;
            if (shape.embeddedClass) return false;
            if (!shape.vector && countRelation != 0) return false;
            if (shape.vector && operation != 0) return false;
            return true;
        case OdOP_SORT_MEMBER:
            return true;
        case OdOP_SUB_QUERY:
            return shape.vector || shape.container || countRelation == 0;
        default:
            return false;
    }
}

// ---- writing by member name ----------------------------------------------------------------------

int OdGenericQuery::SetValue(char type, uint16_t count, const void* value, uint16_t operation,
                             uint32_t elementCount, uint16_t countRelation) {
    if (!CheckValueType(type, count)) return OdERR_GQ_WRONG_VALUE;
    if (!CheckOperation(OdOP_MEMBER, operation, countRelation)) return OdERR_GQ_WRONG_OPERATION;
    return PutMember(ClassIdOf(declaringClass), position, type, count, value, operation,
                     elementCount, countRelation);
}

int OdGenericQuery::Set(const OdString& memberName, const OdOnDemand& reference,
                        uint32_t elementCount, uint16_t countRelation) {
    if (int err = SetMember(memberName)) return err;
    OdObjId id = reference.GetRef().GetObjId();
    return SetValue(static_cast<char>(OdT_OBJID), 1, &id, 1, elementCount, countRelation);
}

int OdGenericQuery::Set(const OdString& memberName, OdObject* object, uint32_t elementCount,
                        uint16_t countRelation) {
    if (int err = SetMember(memberName)) return err;
    OdObjId id = object ? object->GetObjId() : OdObjId();
    return SetValue(static_cast<char>(OdT_OBJID), 1, &id, 1, elementCount, countRelation);
}

int OdGenericQuery::Set(const OdString& memberName, OdQuery* subQuery, uint32_t elementCount,
                        uint16_t countRelation) {
    if (int err = SetMember(memberName)) return err;
    if (!CheckValueType(static_cast<char>(OdT_OBJID), 1)) return OdERR_GQ_WRONG_VALUE;
    if (!CheckOperation(OdOP_SUB_QUERY, 0, countRelation)) return OdERR_GQ_WRONG_OPERATION;
    return PutSubQuery(ClassIdOf(declaringClass), position, subQuery, elementCount, countRelation,
                       nullptr);
}

int OdGenericQuery::SetArgument(const OdString& memberName, const OdString& argumentName,
                                const OdParameterList* parameters) {
    if (int err = SetMember(memberName)) return err;
    return PutArgument(ClassIdOf(declaringClass), position, argumentName, parameters);
}

int OdGenericQuery::SortBy(const OdString& memberName, OdSortOp order, int16_t sortLength,
                           int16_t maxCompareLength, uint16_t sortFlags) {
    if (int err = SetMember(memberName)) return err;
    const MemberShape shape = ShapeOf(member);
    if (!shape.basic) return OdERR_GQ_WRONG_OPERATION;
    return PutSortMember(ClassIdOf(declaringClass), position, static_cast<char>(shape.typeId),
                         static_cast<uint16_t>(shape.dimension), order, sortLength,
                         maxCompareLength, sortFlags);
}

int OdGenericQuery::Count(const OdString& memberName, uint32_t elementCount,
                          uint16_t countRelation) {
    if (int err = SetMember(memberName)) return err;
    const MemberShape shape = ShapeOf(member);
    // Compare operation 7: any relation of an element counts; only the number matters.
    if (shape.basicSet)
        return PutMember(ClassIdOf(declaringClass), position, static_cast<char>(shape.elementTypeId),
                         1, nullptr, 7, elementCount, countRelation);
    if (shape.set)
        return PutSubQuery(ClassIdOf(declaringClass), position, nullptr, elementCount,
                           countRelation, nullptr);
    return OdERR_GQ_WRONG_OPERATION;
}

// ---- a query from a peer -------------------------------------------------------------------------

int OdGenericQuery::SetPeerBytes(const void* bytes, uint32_t length, bool legacy) {
    ForgetMember();
    SetLegacy(legacy);
    int err = SetQueueBytes(bytes, length);
    if (err == 0) err = CheckPeerRecords();
    if (err != 0) Clear();
    RestartReading();
    return err;
}

// A class id of a record must name a class the dictionary knows, and a member position one of
// that class's own members. Without a dictionary there is nothing to check against.
int OdGenericQuery::CheckPeerClass(const OdClassId& classId, const uint16_t* memberPosition) {
    if (!odq::DictionaryOf(GetBase())) return 0;
    OdMetaTypeHandle* handle = odq::HandleOfClassId(GetBase(), classId);
    int err = 0;
    OdMetaClass* cls = odq::ClassOfHandle(handle, err);
    if (!cls) return OdERR_NO_CLASS_DESC;
    if (memberPosition && *memberPosition >= cls->GetNumMember()) return OdERR_GQ_NO_MEMBER;
    return 0;
}

// Reads every record once; each reading call checks the lengths before it copies anything.
int OdGenericQuery::CheckPeerRecords() {
    RestartReading();
    for (;;) {
        OdOpId code = 0;
        if (int err = NextOperation(code)) return err;
        OdClassId classId;
        uint16_t memberPosition = 0;
        int err = 0;
        switch (code) {
            case OdOP_END:
                return 0;
            case OdOP_MEMBER: {
                char type = 0;
                uint16_t count = 0, operation = 0, relation = 0;
                uint32_t elements = 0;
                void* value = nullptr;
                err = GetMember(classId, memberPosition, type, count, value, operation, elements,
                                relation);
                delete[] static_cast<unsigned char*>(value);
                if (err == 0) err = CheckPeerClass(classId, &memberPosition);
                break;
            }
            case OdOP_ARGUMENT: {
                OdString name;
                OdParameterList* parameters = nullptr;
                err = GetArgument(classId, memberPosition, name, parameters);
                delete parameters;
                if (err == 0) err = CheckPeerClass(classId, &memberPosition);
                break;
            }
            case OdOP_SORT_MEMBER: {
                char type = 0;
                uint16_t count = 0, flags = 0;
                OdSortOp order = 0;
                int16_t sortLength = 0, maxLength = 0;
                err = GetSortMember(classId, memberPosition, type, count, order, sortLength,
                                    maxLength, flags);
                if (err == 0) err = CheckPeerClass(classId, &memberPosition);
                break;
            }
            case OdOP_SUB_QUERY: {
                OdClassId subClass;
                uint32_t id = 0, elements = 0;
                uint16_t relation = 0;
                err = GetSubQueryRecord(subClass, classId, memberPosition, id, elements, relation);
                if (err == 0) err = CheckPeerClass(classId, &memberPosition);
                if (err == 0 && !(subClass == OdNoClassId)) err = CheckPeerClass(subClass, nullptr);
                break;
            }
            case OdOP_BOOL_OP: {
                uint8_t op = 0;
                err = GetBoolOp(op);
                break;
            }
            case OdOP_CONSTANT: {
                uint16_t value = 0;
                err = GetConstant(value);
                break;
            }
            case OdOP_OPEN:
            case OdOP_CLOSE:
                break;
            default:
                // A code no reading call takes: the rest of the queue cannot be read.
                return OdERR_QUEUE_IO;
        }
        if (err != 0) return err;
    }
}
