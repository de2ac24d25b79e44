// The kernel's own persistent classes as compiled classes and their rows in the kernel's factory
// table: identities, loading constructors, create functions and member offsets. The dictionary
// binds a description of a system class to its row when it loads it (OdMetaTypeHandle), so that
// stored footprints, properties, workspaces, clusters, storages, users and rights are built as
// these classes.
#include <odcore/odfootprint.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmeta.h>
#include <odcore/odstatictab.h>

#include <new>

// ---- identities: class number, version 0, no schema -------------------------------------------

const OdClassIdentifier OdPersistentFootPrint::ClassIdentifier(0, 99, nullptr);
// The OdOffsets methods compare against these identities to find out which class in the chain a
// member number refers to. The class numbers recur in kRegistrations and must agree with it.
const OdClassIdentifier OdCluster::ClassIdentifier(0, 98, nullptr);
const OdClassIdentifier OdStorage::ClassIdentifier(0, 95, nullptr);
const OdClassIdentifier OdOLEStorage::ClassIdentifier(0, 93, nullptr);
const OdClassIdentifier OdRight::ClassIdentifier(0, 89, nullptr);
const OdClassIdentifier OdClassRight::ClassIdentifier(0, 86, nullptr);
const OdClassIdentifier OdAttributeRight::ClassIdentifier(0, 85, nullptr);
const OdClassIdentifier OdUser::ClassIdentifier(0, 79, nullptr);
const OdClassIdentifier OdIndividual::ClassIdentifier(0, 75, nullptr);
const OdClassIdentifier OdGroup::ClassIdentifier(0, 73, nullptr);
const OdClassIdentifier OdPersistentProperty::ClassIdentifier(0, 69, nullptr);
const OdClassIdentifier OdPersistentLock::ClassIdentifier(0, 66, nullptr);
const OdClassIdentifier OdCheckOutProperty::ClassIdentifier(0, 64, nullptr);
const OdClassIdentifier OdDeletedProperty::ClassIdentifier(0, 62, nullptr);
const OdClassIdentifier OdPersistentWorkspace::ClassIdentifier(0, 60, nullptr);

// ---- constructors ------------------------------------------------------------------------------

OdPersistentFootPrint::OdPersistentFootPrint(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdPersistentFootPrint::~OdPersistentFootPrint() = default;

OdRight::OdRight(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdRight::~OdRight() = default;

OdClassRight::OdClassRight(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdRight(base, id, tuple) {}
OdClassRight::~OdClassRight() = default;

OdAttributeRight::OdAttributeRight(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdRight(base, id, tuple) {}
OdAttributeRight::~OdAttributeRight() = default;

// A new user has no database yet, so its two sets are made without one; the loading constructor
// below passes base on to them.
OdUser::OdUser() : memberOf(OdCSET), rights(OdCSET) {}
OdUser::OdUser(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple), memberOf(OdCSET, base), rights(OdCSET, base) {}
OdUser::~OdUser() = default;

OdIndividual::OdIndividual(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdUser(base, id, tuple) {}
OdIndividual::~OdIndividual() = default;

OdGroup::OdGroup() : members(OdCSET) {}
OdGroup::OdGroup(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdUser(base, id, tuple), members(OdCSET, base) {}
OdGroup::~OdGroup() = default;

OdPersistentProperty::OdPersistentProperty(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdPersistentProperty::~OdPersistentProperty() = default;

// The stored reference is joined with the database that this property itself belongs to.
OdOnDemand OdPersistentProperty::Obj() const { return OdOnDemand(obj, GetBase()); }

OdPersistentLock::OdPersistentLock(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdPersistentProperty(base, id, tuple) {}
// A lock on one object alone: the object is also its own origin, and the depth is OdFLAT.
OdPersistentLock::OdPersistentLock(const OdRef& object, unsigned short mode,
                                   const OdString& userName, short userId,
                                   const OdString& clientName)
    : OdPersistentProperty(object),
      mode(mode),
      userId(userId),
      userName(userName),
      clientName(clientName),
      origin(object),
      depth(OdFLAT) {}
// Here object and origin may differ, so a lock can hang on one object and name another as the
// place it came from. The depth is narrowed to uint16_t, the form the member is kept in.
OdPersistentLock::OdPersistentLock(const OdRef& object, unsigned short mode, OdDepthMode depth,
                                   const OdRef& origin, const OdString& userName, short userId,
                                   const OdString& clientName)
    : OdPersistentProperty(object),
      mode(mode),
      userId(userId),
      userName(userName),
      clientName(clientName),
      origin(origin),
      depth(static_cast<uint16_t>(depth)) {}
OdPersistentLock::~OdPersistentLock() = default;

OdCheckOutProperty::OdCheckOutProperty(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdPersistentProperty(base, id, tuple) {}
OdCheckOutProperty::OdCheckOutProperty(const OdRef& object, const OdDateTime& workspaceId,
                                       const OdString& userName, OdPersistentLock* lock)
    : OdPersistentProperty(object), workspaceId(workspaceId), userName(userName), pPersLock(lock) {
    // Takes the reference that the destructor gives back; without it the destructor would release
    // one held by somebody else.
    if (pPersLock) pPersLock->Remember();
}
OdCheckOutProperty::~OdCheckOutProperty() {
    // The lock may also have come from the record (the loader's link count).
    if (pPersLock) pPersLock->Forget();
}

// Hands out the lock with a reference of its own, to be returned through UngetPersLock or Forget.
// The result is 0 even when there is no lock, so callers must check the pointer.
int OdCheckOutProperty::GetPersLock(OdPersistentLock*& lock) {
    lock = pPersLock;
    if (lock) lock->Remember();
    return 0;
}

// Must be paired with one earlier GetPersLock. An extra call would use up the property's own
// reference, which the destructor still counts on, as pPersLock is not cleared here.
int OdCheckOutProperty::UngetPersLock() {
    if (pPersLock) pPersLock->Forget();
    return 0;
}

OdDeletedProperty::OdDeletedProperty(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdPersistentProperty(base, id, tuple) {}
OdDeletedProperty::~OdDeletedProperty() = default;

OdPersistentWorkspace::OdPersistentWorkspace(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdPersistentWorkspace::OdPersistentWorkspace(const OdDateTime& workspaceId, const OdString& name,
                                             const OdString& server, const OdString& creator)
    : workspaceId(workspaceId), workspaceName(name), workspaceServer(server), creatorName(creator) {}
OdPersistentWorkspace::~OdPersistentWorkspace() = default;

// ---- member offsets ----------------------------------------------------------------------------

namespace {

// One sample object per class, made through its loading constructor without a database on first
// use and kept for the process; offsets are measured on it.
template <class T>
const T& Sample() {
    // The static is set up once, even when several threads arrive together. The object is never
    // deleted, so no destructor of a kernel class runs for it at process end. T must be a concrete
    // class whose loading constructor accepts a null database and a null id.
    static const T* sample = [] {
        OdPtr2SurrTuple* tuple = nullptr;
        return new T(nullptr, nullptr, tuple);
    }();
    return *sample;
}

// The field must be part of the very object that Sample<T>() returns, passed by reference; a copy
// would give a meaningless distance. The offset counts from the start of T, so the inherited part
// in front is included.
template <class T, class Field>
int32_t OffsetIn(const Field& field) {
    return static_cast<int32_t>(reinterpret_cast<const char*>(&field) -
                                reinterpret_cast<const char*>(&Sample<T>()));
}

// The offset of own member `member` of T from its list, 0 for a number past the list.
template <class T, class... Fields>
int32_t OwnMember(int member, const Fields&... fields) {
    // The position in the argument list is the member number, so the order must follow the class
    // description. For OdCluster, member 0 gives data, 1 gives clusterNum and 2 gives flags, while
    // 3 or -1 gives 0. At least one field is needed, since an empty list would not compile.
    const int32_t offsets[] = {OffsetIn<T>(fields)...};
    return member >= 0 && static_cast<size_t>(member) < sizeof...(Fields) ? offsets[member] : 0;
}

// A null identity matches no class, so such a request runs up the chain and ends as 0.
bool Is(const OdClassIdentifier* identity, const OdClassIdentifier& own) {
    return identity && *identity == own;
}

}  // namespace

// Answers for its own identity only. The level and the last argument play no part in the result,
// here or in the other OdOffsets methods.
int32_t OdPersistentFootPrint::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    using T = OdPersistentFootPrint;
    if (!Is(id, ClassIdentifier)) return 0;
    return OwnMember<T>(member, Sample<T>().newRef);
}

int32_t OdCluster::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    using T = OdCluster;
    if (!Is(id, ClassIdentifier)) return 0;
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.data, s.clusterNum, s.flags);
}

int32_t OdStorage::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    using T = OdStorage;
    if (!Is(id, ClassIdentifier)) return 0;
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.cluster, s.size, s.transientMembers);
}

// This class has no members of its own, so the test is turned round: its own identity gives 0 at
// once, and other identities go to OdStorage, which knows only its own.
int32_t OdOLEStorage::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    if (Is(id, ClassIdentifier)) return 0;
    return OdStorage::OdOffsets(id, level, member, nullptr);
}

int32_t OdRight::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    using T = OdRight;
    if (!Is(id, ClassIdentifier)) return 0;
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.rights, s.descId, s.pUser);
}

// Works like OdOLEStorage: nothing of its own, the rest from OdRight. Offsets measured on a plain
// OdRight hold here as long as the OdRight part starts at the object's own address.
int32_t OdClassRight::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    if (Is(id, ClassIdentifier)) return 0;
    return OdRight::OdOffsets(id, level, member, nullptr);
}

// Member numbers start again at 0 in each class, so the identity decides who answers: member 1 is
// memberpos for OdAttributeRight's identity but descId for OdRight's.
int32_t OdAttributeRight::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    using T = OdAttributeRight;
    if (!Is(id, ClassIdentifier)) return OdRight::OdOffsets(id, level, member, nullptr);
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.scope, s.memberpos, s.typeId, s.from, s.to);
}

int32_t OdUser::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    using T = OdUser;
    if (!Is(id, ClassIdentifier)) return 0;
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.userId, s.loginName, s.realName, s.memberOf, s.rights);
}

// Own member 0 is password. With the identity of OdUser the request moves up, where member 2, for
// example, is realName.
int32_t OdIndividual::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    using T = OdIndividual;
    if (!Is(id, ClassIdentifier)) return OdUser::OdOffsets(id, level, member, nullptr);
    return OwnMember<T>(member, Sample<T>().password);
}

// A group adds the set of its members as own member 0; loginName and the other user fields are
// found under the identity of OdUser.
int32_t OdGroup::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    using T = OdGroup;
    if (!Is(id, ClassIdentifier)) return OdUser::OdOffsets(id, level, member, nullptr);
    return OwnMember<T>(member, Sample<T>().members);
}

int32_t OdPersistentProperty::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    // The class is abstract: the offset is measured in a lock, whose property part is the same.
    if (!Is(id, ClassIdentifier)) return 0;
    // Sample creates its object with new, which an abstract class does not allow, hence the lock
    // in its place.
    return OwnMember<OdPersistentLock>(member, Sample<OdPersistentLock>().obj);
}

// With its own identity member 0 is mode; with that of OdPersistentProperty member 0 is obj. An
// identity outside this chain ends as 0 in the base.
int32_t OdPersistentLock::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    using T = OdPersistentLock;
    if (!Is(id, ClassIdentifier)) return OdPersistentProperty::OdOffsets(id, level, member, nullptr);
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.mode, s.userId, s.userName, s.clientName, s.origin, s.depth);
}

// The lock pointer is own member 2. Its identity, OdPersistentLock, is no base of this class, so a
// request under that identity gives 0 and does not reach into the lock.
int32_t OdCheckOutProperty::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    using T = OdCheckOutProperty;
    if (!Is(id, ClassIdentifier)) return OdPersistentProperty::OdOffsets(id, level, member, nullptr);
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.workspaceId, s.userName, s.pPersLock);
}

int32_t OdDeletedProperty::OdOffsets(const OdClassIdentifier* id, int level, int member, void*) {
    // No own members: every request is the base's.
    return OdPersistentProperty::OdOffsets(id, level, member, nullptr);
}

// A new stored member must be added to this list at the place its number has in the description;
// putting it in the middle would shift the offsets of those after it.
int32_t OdPersistentWorkspace::OdOffsets(const OdClassIdentifier* id, int, int member, void*) {
    using T = OdPersistentWorkspace;
    if (!Is(id, ClassIdentifier)) return 0;
    const T& s = Sample<T>();
    return OwnMember<T>(member, s.workspaceId, s.workspaceName, s.workspaceServer, s.creatorName);
}

// ---- create functions and registration -------------------------------------------------------

namespace {

// Builds the object in the caller's memory when given, otherwise on the heap, where null signals
// that memory ran out. Memory passed in must be aligned for T and hold at least the row's size. An
// object built that way must not be released with a plain delete, because its storage belongs to
// the caller.
template <class T>
OdObject* Create(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    if (memory) return new (memory) T(base, id, tuple);
    return new (std::nothrow) T(base, id, tuple);
}

// The abstract property base is never made.
OdObject* CreateNothing(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void*) { return nullptr; }

// What one class contributes to the factory table. create, offsets and size are copied into the
// row at the same position.
struct Registration {
    // Tells the reader which class the entry stands for; the registration goes by position and
    // does not read it.
    uint16_t classNumber;
    OdObjectMaker create;
    OdMemberOffsetFn offsets;
    // Size of the compiled class in bytes, the least that memory handed to create must offer.
    uint32_t size;
};

// Derives the entry from the type alone, so that the create function, the offsets and the size
// can't belong to different classes. Being constexpr, it lets the table below be filled at compile
// time, ready before the registration runs during loading.
template <class T>
constexpr Registration Row(uint16_t classNumber) {
    return {classNumber, &Create<T>, &T::OdOffsets, static_cast<uint32_t>(sizeof(T))};
}

// The order is binding: entry i goes into row i of OdKernelFactoryTab, so a class added or moved
// here must be added or moved there too. Class 69 is written out by hand because
// Create<OdPersistentProperty> would try to make an object of an abstract class.
const Registration kRegistrations[] = {
    Row<OdPersistentFootPrint>(99),
    Row<OdCluster>(98),
    Row<OdStorage>(95),
    Row<OdOLEStorage>(93),
    Row<OdRight>(89),
    Row<OdClassRight>(86),
    Row<OdAttributeRight>(85),
    Row<OdUser>(79),
    Row<OdIndividual>(75),
    Row<OdGroup>(73),
    {69, &CreateNothing, &OdPersistentProperty::OdOffsets,
     static_cast<uint32_t>(sizeof(OdPersistentProperty))},
    Row<OdPersistentLock>(66),
    Row<OdCheckOutProperty>(64),
    Row<OdDeletedProperty>(62),
    Row<OdPersistentWorkspace>(60),
};

// Fills the rows when the library is loaded.
const int registered = OdRegisterKernelClasses();

}  // namespace

// Runs once by itself through the initializer of registered. A further call does no harm to the
// rows, as it writes the same values again.
int OdRegisterKernelClasses() {
    // The rows are filled by their place: the table lists the classes in the order of
    // kRegistrations. Row identities are not compared here, because this runs while the library
    // is loaded and the identities of another source file may not be constructed yet.
    constexpr size_t count = sizeof(kRegistrations) / sizeof(kRegistrations[0]);
    // The factory table has one row more than there are entries here: 15 entries call for 16 rows,
    // and the loop leaves the last one alone. The check catches a forgotten class on either side,
    // but not two that have changed places.
    static_assert(count + 1 == sizeof(OdKernelFactoryTab) / sizeof(OdKernelFactoryTab[0]));
    for (size_t i = 0; i < count; ++i) {
        // Only these three fields are set; whatever else the row holds, such as its identity,
        // stays as the table defines it.
        OdFactoryTab& row = OdKernelFactoryTab[i];
        row.create = kRegistrations[i].create;
        row.memberOffset = kRegistrations[i].offsets;
        row.objectSize = kRegistrations[i].size;
    }
    (void)registered;
    return 0;
}
