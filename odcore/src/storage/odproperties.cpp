// The companions of the kernel's property and workspace classes: member queries, extents, the
// lazy reference to a property with its list set, and the indirect set of workspace records.
#include <odcore/odproperties.h>

#include <odtypes/odtypeentry.h>

namespace {

// Setobj and Setorigin take no comparison argument, so they pass this one; the other setters pass
// on what their caller gives.
constexpr unsigned short kEqual = 1;  // the comparison of reference members

// One member comparison of the class X of a query (count 1, one element, no count relation).
int PutValue(OdQuery& query, const OdClassIdentifier& x, uint16_t position, int type,
             const void* value, unsigned short comparison) {
    // The value travels as an untyped pointer, so nothing checks it against the type code: a
    // caller that passes OdT_WORD must point at an unsigned short. The position counts within
    // class x, not within the class being queried, so numbers start again at 0 for each class.
    return query.PutMember(x.GetLocalClassId(), position, static_cast<char>(type), 1, value,
                           comparison, 1, 0);
}

// Class, position and type must be the same as in the PutValue call for that member; a sort
// carries an order where the comparison carries a value.
int PutSort(OdQuery& query, const OdClassIdentifier& x, uint16_t position, int type,
            OdSortOp order) {
    return query.PutSortMember(x.GetLocalClassId(), position, static_cast<char>(type), 1, order,
                               -1, -1, 0);
}

// A null pointer becomes a default-constructed OdRef rather than an error, so the setters built on
// this still add a comparison to the query instead of leaving the condition out.
OdRef ReferenceOf(const OdOnDemand* reference) {
    return reference ? reference->GetRef() : OdRef();
}

OdRef ReferenceOf(const OdObject* object) {
    // The reference starts out default-constructed and stays so for a null object. The result of
    // GetRef is not looked at, so the caller gets whatever the reference holds afterwards.
    OdRef ref;
    if (object) object->GetRef(ref);
    return ref;
}

// The element fetched by a set, seen as its class: nothing held for another class (-2037).
template <class Element>
int TypedGet(OdObjectSet& set, Element*& element, long pos, OdSeekMode mode, OdLockSpec* lock,
             OdWatchSpec* watch) {
    // Cleared before the fetch, so that the early returns below leave the caller a null pointer
    // and not a stale one.
    element = nullptr;
    OdObject* object = nullptr;
    // The qualified name calls the base class's own Get without virtual dispatch. The typed Get
    // methods of the sets end up here themselves, so the fetch has to go to the untyped one.
    const int rc = set.OdObjectSet::Get(object, pos, mode, lock, watch);
    // Without an object there is nothing to test or give back, and the set's own code goes through
    // unchanged, whatever it is.
    if (!object) return rc;
    // The test is made on the object's run-time class, so an object of a class derived from
    // Element passes as well.
    element = dynamic_cast<Element*>(object);
    if (!element) {
        // The caller will see only a null element and could not release the object, so it is given
        // back here, with the same lock and watch specifications it was fetched with. The code of
        // the fetch is then replaced by OdERR_NOT_DERIVED.
        set.Unget(object, lock, watch);
        return OdERR_NOT_DERIVED;
    }
    return rc;
}

}  // namespace

// ---- identities ---------------------------------------------------------------------------------

const OdClassIdentifier OdPersistentPropertyOnDemand::ClassIdentifier(0, 68, nullptr);
const OdClassIdentifier OdPersistentPropertyOnDemandLSet::ClassIdentifier(0, 67, nullptr);
const OdClassIdentifier OdPersistentLockAllSet::ClassIdentifier(0, 65, nullptr);
const OdClassIdentifier OdCheckOutPropertyAllSet::ClassIdentifier(0, 63, nullptr);
const OdClassIdentifier OdDeletedPropertyAllSet::ClassIdentifier(0, 61, nullptr);
const OdClassIdentifier OdPersistentWorkspaceAllSet::ClassIdentifier(0, 59, nullptr);
const OdClassIdentifier OdPersistentWorkspaceIndirectCSet::ClassIdentifier(0, 58, nullptr);

// ---- queries ------------------------------------------------------------------------------------

OdPersistentPropertyQuery::OdPersistentPropertyQuery(OdBase* base, OdMetaTypeHandle* handle,
                                                     const OdQueryType type)
    : OdGenericQuery(base, handle, type, 0) {}
OdPersistentPropertyQuery::OdPersistentPropertyQuery(OdBase* base, OdClassId* classId,
                                                     const OdQueryType type)
    : OdGenericQuery(base, classId, type, 0) {}
OdPersistentPropertyQuery::~OdPersistentPropertyQuery() = default;
// Derived queries answer with their own class here, while Setobj keeps naming
// OdPersistentProperty: the member belongs to that base class whichever derived query sets it.
const OdClassIdentifier& OdPersistentPropertyQuery::GetClassIdentifier() const {
    return OdPersistentProperty::ClassIdentifier;
}
// The pointer forms only turn their argument into an OdRef; the overload taking an OdRef is the
// one that adds the comparison. A null reference therefore compares with an empty OdRef.
int OdPersistentPropertyQuery::Setobj(const OdOnDemand* reference) {
    return Setobj(ReferenceOf(reference));
}
int OdPersistentPropertyQuery::Setobj(const OdObject* object) { return Setobj(ReferenceOf(object)); }
int OdPersistentPropertyQuery::Setobj(const OdRef& reference) {
    // Position 0 of OdPersistentProperty. A lock query also uses position 0 for mode, and the two
    // do not collide because the class number passed along differs.
    return PutValue(*this, OdPersistentProperty::ClassIdentifier, 0, OdT_REF, &reference, kEqual);
}

OdPersistentLockQuery::OdPersistentLockQuery(OdBase* base, OdMetaTypeHandle* handle,
                                             const OdQueryType type)
    : OdPersistentPropertyQuery(base, handle, type) {}
OdPersistentLockQuery::OdPersistentLockQuery(OdBase* base, OdClassId* classId,
                                             const OdQueryType type)
    : OdPersistentPropertyQuery(base, classId, type) {}
OdPersistentLockQuery::~OdPersistentLockQuery() = default;
const OdClassIdentifier& OdPersistentLockQuery::GetClassIdentifier() const {
    return OdPersistentLock::ClassIdentifier;
}
namespace {
// These three fetch the identifier when a setter runs, so nothing here depends on the order in
// which static objects of different source files are initialised.
const OdClassIdentifier& Lock() { return OdPersistentLock::ClassIdentifier; }
const OdClassIdentifier& CheckOut() { return OdCheckOutProperty::ClassIdentifier; }
const OdClassIdentifier& Workspace() { return OdPersistentWorkspace::ClassIdentifier; }
}  // namespace
// The parameter is a copy, so the address handed to PutMember is valid only until this call
// returns. The same holds for the other setters that take their value by value.
int OdPersistentLockQuery::Setmode(unsigned short mode, const unsigned short comparison) {
    return PutValue(*this, Lock(), 0, OdT_WORD, &mode, comparison);
}
// The user number is a signed short and needs OdT_SHORT; mode and depth are unsigned and go as
// OdT_WORD. SortByuserId has to use the same code.
int OdPersistentLockQuery::SetuserId(short userId, const unsigned short comparison) {
    return PutValue(*this, Lock(), 1, OdT_SHORT, &userId, comparison);
}
// For string members the pointer is to the OdString object itself, not to its characters, as
// OdT_STRING is used throughout this code.
int OdPersistentLockQuery::SetuserName(const OdString& userName, const unsigned short comparison) {
    return PutValue(*this, Lock(), 2, OdT_STRING, &userName, comparison);
}
int OdPersistentLockQuery::SetclientName(const OdString& clientName,
                                         const unsigned short comparison) {
    return PutValue(*this, Lock(), 3, OdT_STRING, &clientName, comparison);
}
// Depth is at position 5 because position 4 belongs to origin, which is set further down. A change
// in the member order has to be made in the setter and in the matching sort method.
int OdPersistentLockQuery::Setdepth(unsigned short depth, const unsigned short comparison) {
    return PutValue(*this, Lock(), 5, OdT_WORD, &depth, comparison);
}
int OdPersistentLockQuery::SortBymode(const OdSortOp order) {
    return PutSort(*this, Lock(), 0, OdT_WORD, order);
}
int OdPersistentLockQuery::SortByuserId(const OdSortOp order) {
    return PutSort(*this, Lock(), 1, OdT_SHORT, order);
}
int OdPersistentLockQuery::SortByuserName(const OdSortOp order) {
    return PutSort(*this, Lock(), 2, OdT_STRING, order);
}
int OdPersistentLockQuery::SortByclientName(const OdSortOp order) {
    return PutSort(*this, Lock(), 3, OdT_STRING, order);
}
int OdPersistentLockQuery::SortBydepth(const OdSortOp order) {
    return PutSort(*this, Lock(), 5, OdT_WORD, order);
}
// Works like Setobj: both pointer forms end in the OdRef overload, and a null pointer gives a
// comparison with an empty reference.
int OdPersistentLockQuery::Setorigin(const OdOnDemand* reference) {
    return Setorigin(ReferenceOf(reference));
}
int OdPersistentLockQuery::Setorigin(const OdObject* object) {
    return Setorigin(ReferenceOf(object));
}
int OdPersistentLockQuery::Setorigin(const OdRef& reference) {
    // The class number is that of OdPersistentLock, since origin is a member of the lock itself,
    // unlike the one set by Setobj.
    return PutValue(*this, Lock(), 4, OdT_REF, &reference, kEqual);
}

OdCheckOutPropertyQuery::OdCheckOutPropertyQuery(OdBase* base, OdMetaTypeHandle* handle,
                                                 const OdQueryType type)
    : OdPersistentPropertyQuery(base, handle, type) {}
OdCheckOutPropertyQuery::OdCheckOutPropertyQuery(OdBase* base, OdClassId* classId,
                                                 const OdQueryType type)
    : OdPersistentPropertyQuery(base, classId, type) {}
OdCheckOutPropertyQuery::~OdCheckOutPropertyQuery() = default;
const OdClassIdentifier& OdCheckOutPropertyQuery::GetClassIdentifier() const {
    return OdCheckOutProperty::ClassIdentifier;
}
// The workspace id is an OdDateTime, so it is compared and sorted as a point in time and not as a
// number.
int OdCheckOutPropertyQuery::SetworkspaceId(OdDateTime workspaceId,
                                            const unsigned short comparison) {
    return PutValue(*this, CheckOut(), 0, OdT_DATETIME, &workspaceId, comparison);
}
int OdCheckOutPropertyQuery::SetuserName(const OdString& userName,
                                         const unsigned short comparison) {
    // The user name is at position 1 here but at position 2 in a lock; positions cannot be carried
    // over between classes even where the member names agree.
    return PutValue(*this, CheckOut(), 1, OdT_STRING, &userName, comparison);
}
int OdCheckOutPropertyQuery::SortByworkspaceId(const OdSortOp order) {
    return PutSort(*this, CheckOut(), 0, OdT_DATETIME, order);
}
int OdCheckOutPropertyQuery::SortByuserName(const OdSortOp order) {
    return PutSort(*this, CheckOut(), 1, OdT_STRING, order);
}
// Restricts the member at position 2 by a whole query on locks, where the overload below names one
// particular lock. The const_cast only fits the argument to PutSubQuery, and the pointer is passed
// on without a null test.
int OdCheckOutPropertyQuery::SetpPersLock(const OdPersistentLockQuery* subQuery) {
    return PutSubQuery(CheckOut().GetLocalClassId(), 2, const_cast<OdPersistentLockQuery*>(subQuery),
                       1, 0, nullptr);
}
int OdCheckOutPropertyQuery::SetpPersLock(const OdPersistentLock* lock) {
    // Uses the same class and position as the sub-query form, so both conditions concern the same
    // member; here the lock object itself is the operand, and it too is passed on untested.
    return PutObjId(CheckOut().GetLocalClassId(), 2, 1, const_cast<OdPersistentLock*>(lock), 1, 0);
}

// This class adds no comparison or sort of its own; what it takes over from
// OdPersistentPropertyQuery is Setobj, which still names the base class's member.
OdDeletedPropertyQuery::OdDeletedPropertyQuery(OdBase* base, OdMetaTypeHandle* handle,
                                               const OdQueryType type)
    : OdPersistentPropertyQuery(base, handle, type) {}
OdDeletedPropertyQuery::OdDeletedPropertyQuery(OdBase* base, OdClassId* classId,
                                               const OdQueryType type)
    : OdPersistentPropertyQuery(base, classId, type) {}
OdDeletedPropertyQuery::~OdDeletedPropertyQuery() = default;
const OdClassIdentifier& OdDeletedPropertyQuery::GetClassIdentifier() const {
    return OdDeletedProperty::ClassIdentifier;
}

// Built directly on OdGenericQuery and not on the property query, so there is no Setobj here, and
// the constructors pass the final 0 themselves.
OdPersistentWorkspaceQuery::OdPersistentWorkspaceQuery(OdBase* base, OdMetaTypeHandle* handle,
                                                       const OdQueryType type)
    : OdGenericQuery(base, handle, type, 0) {}
OdPersistentWorkspaceQuery::OdPersistentWorkspaceQuery(OdBase* base, OdClassId* classId,
                                                       const OdQueryType type)
    : OdGenericQuery(base, classId, type, 0) {}
OdPersistentWorkspaceQuery::~OdPersistentWorkspaceQuery() = default;
const OdClassIdentifier& OdPersistentWorkspaceQuery::GetClassIdentifier() const {
    return OdPersistentWorkspace::ClassIdentifier;
}
int OdPersistentWorkspaceQuery::SetworkspaceId(OdDateTime workspaceId,
                                               const unsigned short comparison) {
    // Same position and type as the workspace id of a check-out record, but under the class number
    // of OdPersistentWorkspace; the helper chosen decides which class is searched.
    return PutValue(*this, Workspace(), 0, OdT_DATETIME, &workspaceId, comparison);
}
int OdPersistentWorkspaceQuery::SetworkspaceName(const OdString& name,
                                                 const unsigned short comparison) {
    return PutValue(*this, Workspace(), 1, OdT_STRING, &name, comparison);
}
int OdPersistentWorkspaceQuery::SetworkspaceServer(const OdString& server,
                                                   const unsigned short comparison) {
    return PutValue(*this, Workspace(), 2, OdT_STRING, &server, comparison);
}
int OdPersistentWorkspaceQuery::SetcreatorName(const OdString& creator,
                                               const unsigned short comparison) {
    return PutValue(*this, Workspace(), 3, OdT_STRING, &creator, comparison);
}
// The four sort methods repeat the positions 0 to 3 and the type codes of the setters above; the
// pairs must be changed together.
int OdPersistentWorkspaceQuery::SortByworkspaceId(const OdSortOp order) {
    return PutSort(*this, Workspace(), 0, OdT_DATETIME, order);
}
int OdPersistentWorkspaceQuery::SortByworkspaceName(const OdSortOp order) {
    return PutSort(*this, Workspace(), 1, OdT_STRING, order);
}
int OdPersistentWorkspaceQuery::SortByworkspaceServer(const OdSortOp order) {
    return PutSort(*this, Workspace(), 2, OdT_STRING, order);
}
int OdPersistentWorkspaceQuery::SortBycreatorName(const OdSortOp order) {
    return PutSort(*this, Workspace(), 3, OdT_STRING, order);
}

// ---- extents --------------------------------------------------------------------------------

#define OD_PROPERTY_EXTENT_BODY(Extent, Element)                                               \
    Extent::~Extent() = default;                                                               \
    const OdClassIdentifier& Extent::GetDescIdentifier() const {                               \
        return Element::ClassIdentifier;                                                       \
    }                                                                                          \
    int Extent::Get(Element*& element, long pos, OdSeekMode mode, OdLockSpec* lock,            \
                    OdWatchSpec* watch) {                                                      \
        return TypedGet(*this, element, pos, mode, lock, watch);                               \
    }

// Each line defines a destructor, the element's identifier and a typed Get. Element serves both as
// the reported class and as the target of the cast in TypedGet, so naming the wrong one would make
// Get refuse the extent's own objects with OdERR_NOT_DERIVED.
OD_PROPERTY_EXTENT_BODY(OdPersistentLockAllSet, OdPersistentLock)
OD_PROPERTY_EXTENT_BODY(OdCheckOutPropertyAllSet, OdCheckOutProperty)
OD_PROPERTY_EXTENT_BODY(OdDeletedPropertyAllSet, OdDeletedProperty)
OD_PROPERTY_EXTENT_BODY(OdPersistentWorkspaceAllSet, OdPersistentWorkspace)

#undef OD_PROPERTY_EXTENT_BODY

// ---- lazy references and sets ---------------------------------------------------------------

OdPersistentPropertyOnDemand::~OdPersistentPropertyOnDemand() = default;

// Names the class of the object referred to; the ClassIdentifier of this class identifies the
// reference type itself.
const OdClassIdentifier& OdPersistentPropertyOnDemand::GetDescIdentifier() const {
    return OdPersistentProperty::ClassIdentifier;
}

// Follows the same steps as TypedGet, which cannot be used because it works on an OdObjectSet and
// needs a position and a seek mode. On failure the property is null, and an object of another
// class has already been given back.
int OdPersistentPropertyOnDemand::Get(OdPersistentProperty*& property, OdLockSpec* lock,
                                      OdWatchSpec* watch) {
    property = nullptr;
    OdObject* object = nullptr;
    const int rc = OdOnDemand::Get(object, lock, watch, 1);
    if (!object) return rc;
    property = dynamic_cast<OdPersistentProperty*>(object);
    if (!property) {
        // Must come before the return: the only pointer to the fetched object is local, and the
        // caller could not give it back.
        Unget(object, lock, watch);
        return OdERR_NOT_DERIVED;
    }
    return rc;
}

OdPersistentPropertyOnDemandLSet::~OdPersistentPropertyOnDemandLSet() = default;

// The elements of this set are references, so it reports the reference class and not
// OdPersistentProperty.
const OdClassIdentifier& OdPersistentPropertyOnDemandLSet::GetDescIdentifier() const {
    return OdPersistentPropertyOnDemand::ClassIdentifier;
}

// Fills the caller's reference instead of handing out a property object. The cast to the base type
// selects the matching Get of OdObjectSet, and no class test is made here; that happens when the
// reference's own Get is called.
int OdPersistentPropertyOnDemandLSet::Get(OdPersistentPropertyOnDemand& reference, long pos,
                                          OdSeekMode mode, OdLockSpec* lock, OdWatchSpec* watch) {
    return OdObjectSet::Get(static_cast<OdOnDemand&>(reference), pos, mode, lock, watch);
}

// Goes straight to the property behind the element, so the class test applies at once: a wrong
// class yields null and OdERR_NOT_DERIVED, with the object already released.
int OdPersistentPropertyOnDemandLSet::Get(OdPersistentProperty*& property, long pos,
                                          OdSeekMode mode, OdLockSpec* lock, OdWatchSpec* watch) {
    return TypedGet(*this, property, pos, mode, lock, watch);
}

OdPersistentWorkspaceIndirectCSet::~OdPersistentWorkspaceIndirectCSet() = default;

// Unlike the reference set above, this one reports the class of the workspace records themselves,
// which is also the class its Get checks for.
const OdClassIdentifier& OdPersistentWorkspaceIndirectCSet::GetDescIdentifier() const {
    return OdPersistentWorkspace::ClassIdentifier;
}

int OdPersistentWorkspaceIndirectCSet::Get(OdPersistentWorkspace*& workspace, long pos,
                                           OdSeekMode mode, OdLockSpec* lock,
                                           OdWatchSpec* watch) {
    // The element type is deduced from the workspace argument, so the declared pointer type alone
    // decides which class passes the test.
    return TypedGet(*this, workspace, pos, mode, lock, watch);
}
