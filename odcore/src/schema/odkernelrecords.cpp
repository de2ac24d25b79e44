// The compiled class records of the kernel's persistent classes that a new stored dictionary
// describes: identity, base class and persistent members only. Their behaviour (users, rights,
// storages, properties, workspaces, footprints) belongs to the classes themselves; a description
// made from a record here has no constructor until the class registers one.
#include "odkernelrecords.h"

#include <odcore/odmember.h>
#include <odcore/odobject.h>
#include <odcore/odstatictab.h>

#include <odtypes/odtypeentry.h>

#include <cstring>

namespace {

// The type is given directly by typeId, so the link name stays null. items is the element count:
// cluster's data is OdT_CHAR with items 4096, one member holding 4096 characters, while the
// default of 1 is a single value.
OdStaticMemberDesc Type(const char* name, uint8_t typeId, int32_t accspec,
                        uint32_t modifier = 0, uint32_t items = 1) {
    return {OdMakeOdTypeMember, name, 1, accspec, 0, modifier, nullptr, typeId, items};
}
// The member's type is the set class named by setType, and the string is the only tie to it. Each
// name used below is also the typeName of a row in OdKernelClassRows, so a renamed set has to
// change in both places.
OdStaticMemberDesc Container(const char* name, const char* setType, int32_t accspec,
                             uint32_t modifier = 0) {
    return {OdMakeOdContainerMember, name, 1, accspec, 0, modifier, setType, 100, 1};
}
// className is a plain class from the rows, such as OdUser for pUser. Unlike the two helpers
// above, it puts 2 rather than 1 after the name and takes no modifier.
OdStaticMemberDesc PersClass(const char* name, const char* className, int32_t accspec) {
    return {OdMakeOdPersClassMember, name, 2, accspec, 0, 0, className, 100, 1};
}

const OdClassIdentifier* Kernel(uint16_t classNumber) { return OdKernelClassIdentifier(classNumber); }

// The members of every record, each list ended by its count in the record.
struct Members {
    // Each array holds only the members its class adds itself; inherited ones stand in the base's
    // array. The bound must equal the number of initialisers: a larger one compiles, but leaves
    // zero-filled descriptions with a null name at the end.
    OdStaticMemberDesc footPrint[1] = {Type("newRef", OdT_REF, 1)};
    OdStaticMemberDesc cluster[2] = {Type("data", OdT_CHAR, 2, 0x100, 4096),
                                     Type("clusterNum", OdT_DWORD, 2)};
    OdStaticMemberDesc storage[2] = {Container("cluster", "OdClusterOnDemandLSet", 2),
                                     Type("size", OdT_DWORD, 2)};
    OdStaticMemberDesc right[3] = {Type("rights", OdT_WORD, 2), Type("descId", OdT_CLASSID, 1),
                                   PersClass("pUser", "OdUser", 2)};
    // OdRight's own members (rights, descId, pUser) are not repeated here, as the record names
    // OdRight as its base.
    OdStaticMemberDesc attributeRight[5] = {
        Type("scope", OdT_CLASSID, 1), Type("memberpos", OdT_WORD, 1),
        Type("typeId", OdT_CHAR, 1), Type("from", OdT_STRING, 1), Type("to", OdT_STRING, 1)};
    OdStaticMemberDesc user[5] = {Type("userId", OdT_SHORT, 1), Type("loginName", OdT_STRING, 1),
                                  Type("realName", OdT_STRING, 1),
                                  Container("memberOf", "OdGroupOnDemandCSet", 1),
                                  Container("rights", "OdRightOnDemandCSet", 1, 8)};
    // The verifier the user management computes, never the password itself.
    OdStaticMemberDesc individual[1] = {Type("password", OdT_STRING, 1)};
    OdStaticMemberDesc group[1] = {Container("members", "OdUserOnDemandCSet", 1)};
    OdStaticMemberDesc property[1] = {Type("obj", OdT_REF, 1)};
    // obj, the member OdPropertyIX is built on, is missing here because it comes from the base
    // OdPersistentProperty.
    OdStaticMemberDesc lock[6] = {Type("mode", OdT_WORD, 1),       Type("userId", OdT_SHORT, 1),
                                  Type("userName", OdT_STRING, 1), Type("clientName", OdT_STRING, 1),
                                  Type("origin", OdT_REF, 1),      Type("depth", OdT_WORD, 1)};
    OdStaticMemberDesc checkOut[3] = {Type("workspaceId", OdT_DATETIME, 1),
                                      Type("userName", OdT_STRING, 1),
                                      PersClass("pPersLock", "OdPersistentLock", 1)};
    OdStaticMemberDesc workspace[4] = {
        Type("workspaceId", OdT_DATETIME, 1), Type("workspaceName", OdT_STRING, 1),
        Type("workspaceServer", OdT_STRING, 1), Type("creatorName", OdT_STRING, 1)};
};

// A record wants an array of pointers to member descriptions, while Members holds the descriptions
// themselves, so this builds the pointer array. N is checked against the member array by the
// compiler, but the count passed to Record is a separate number that nothing compares.
template <size_t N>
struct List {
    // These point into the Members object the list was built from. A copied list still refers to
    // the original's members, so that object has to outlive every use of the list.
    const OdStaticMemberDesc* items[N];
    explicit List(const OdStaticMemberDesc (&members)[N]) {
        for (size_t i = 0; i < N; ++i) items[i] = &members[i];
    }
};

// Builds a class with exactly one base relation. A baseNumber of 0 stands for OdObject: the
// relation then starts with 1 and has a null identifier, leaving the name alone to identify the
// base. OdStorage (base 0) gets {1, "OdObject", nullptr}; OdOLEStorage (base 95) gets {0,
// "OdStorage", Kernel(95)}.
OdStaticClassDesc Record(uint16_t classNumber, const char* name, uint16_t attr, uint16_t count,
                         const OdStaticMemberDesc* const* members, const char* base,
                         uint16_t baseNumber) {
    return {OdMakeOdMetaPersClass,
            nullptr,
            nullptr,
            0,
            Kernel(classNumber),
            name,
            1,
            attr,
            count,
            members,
            {static_cast<uint32_t>(baseNumber == 0 ? 1 : 0), base,
             baseNumber == 0 ? nullptr : Kernel(baseNumber)}};
}

// The declaration order matters, because default initialisers run in that order: the members
// first, then the lists that take their addresses, then the records that take the lists' arrays.
// Moving a record above its list would make it read pointers not yet set.
struct Records {
    Members members;
    List<1> footPrint{members.footPrint};
    List<2> cluster{members.cluster};
    List<2> storage{members.storage};
    List<3> right{members.right};
    List<5> attributeRight{members.attributeRight};
    List<5> user{members.user};
    List<1> individual{members.individual};
    List<1> group{members.group};
    List<1> property{members.property};
    List<6> lock{members.lock};
    List<3> checkOut{members.checkOut};
    List<4> workspace{members.workspace};

    OdStaticClassDesc rFootPrint = Record(99, "OdPersistentFootPrint", 7, 1, footPrint.items, "OdObject", 0);
    OdStaticClassDesc rCluster = Record(98, "OdCluster", 7, 2, cluster.items, "OdObject", 0);
    OdStaticClassDesc rStorage = Record(95, "OdStorage", 7, 2, storage.items, "OdObject", 0);
    // A class that adds no members has count 0 and a null list; the two must go together, since
    // the count is what says how far the list may be read.
    OdStaticClassDesc rOLEStorage = Record(93, "OdOLEStorage", 7, 0, nullptr, "OdStorage", 95);
    OdStaticClassDesc rRight = Record(89, "OdRight", 7, 3, right.items, "OdObject", 0);
    OdStaticClassDesc rClassRight = Record(86, "OdClassRight", 7, 0, nullptr, "OdRight", 89);
    OdStaticClassDesc rAttributeRight =
        Record(85, "OdAttributeRight", 7, 5, attributeRight.items, "OdRight", 89);
    OdStaticClassDesc rUser = Record(79, "OdUser", 3, 5, user.items, "OdObject", 0);
    OdStaticClassDesc rIndividual = Record(75, "OdIndividual", 3, 1, individual.items, "OdUser", 79);
    OdStaticClassDesc rGroup = Record(73, "OdGroup", 3, 1, group.items, "OdUser", 79);
    OdStaticClassDesc rProperty =
        Record(69, "OdPersistentProperty", 6, 1, property.items, "OdObject", 0);
    OdStaticClassDesc rLock =
        Record(66, "OdPersistentLock", 3, 6, lock.items, "OdPersistentProperty", 69);
    OdStaticClassDesc rCheckOut =
        Record(64, "OdCheckOutProperty", 3, 3, checkOut.items, "OdPersistentProperty", 69);
    OdStaticClassDesc rDeleted =
        Record(62, "OdDeletedProperty", 3, 0, nullptr, "OdPersistentProperty", 69);
    OdStaticClassDesc rWorkspace =
        Record(60, "OdPersistentWorkspace", 3, 4, workspace.items, "OdObject", 0);
};

// Built once on the first call and then kept at a fixed address until the program ends. The rows
// keep pointers into this object, and its lists point into its own members, so it must not be
// returned by value.
const Records& TheRecords() {
    static const Records records;
    return records;
}

// The compiled record of OdObject is the static class table's.
const OdStaticClassDesc* ObjectRecord() {
    // Matches by the address of the class identifier, not by its contents or name. Without a match
    // the result is null, and the OdObject row then carries a null record.
    for (int i = 0; i < OdStaticClassTableSize(); ++i)
        if (OdStaticClassTable[i]->classIdentifier == &OdObject::ClassIdentifier)
            return OdStaticClassTable[i];
    return nullptr;
}

// Every index name written in a row must appear here, or OdFindKernelIndex returns null for it.
// className is the class that declares the member: the lock, check-out and deleted rows all name
// OdPropertyIX, whose class is their base OdPersistentProperty.
const OdKernelIndex kIndexes[] = {
    {"OdPropertyIX", "obj", "OdPersistentProperty"},
    {"OdCheckOutIX", "workspaceId", "OdCheckOutProperty"},
};

}  // namespace

// The name must not be null, because strcmp reads it. The unused index slots of a row are null, so
// a caller going through them has to test each slot before asking.
const OdKernelIndex* OdFindKernelIndex(const char* indexName) {
    for (const OdKernelIndex& index : kIndexes)
        if (std::strcmp(index.indexName, indexName) == 0) return &index;
    return nullptr;
}

// The rows are filled on the first call and shared by later ones; the caller must not free them. A
// base stands before the classes derived from it, but other names may point forward: OdStorage
// uses OdClusterOnDemandLSet, which comes seven rows later, so a name cannot be resolved as soon
// as its row is read.
const OdKernelClassRow* OdKernelClassRows(int& count) {
    using K = OdKernelClassKind;
    const Records& r = TheRecords();
    static const OdKernelClassRow rows[] = {
        {K::Record, "OdObject", 0, ObjectRecord(), nullptr, 0, {}},
        {K::Record, "OdPersistentFootPrint", 99, &r.rFootPrint, nullptr, 0, {}},
        {K::Record, "OdCluster", 98, &r.rCluster, nullptr, 0, {}},
        {K::Record, "OdStorage", 95, &r.rStorage, nullptr, 0, {}},
        {K::Record, "OdOLEStorage", 93, &r.rOLEStorage, nullptr, 0, {}},
        {K::Record, "OdRight", 89, &r.rRight, nullptr, 0, {}},
        {K::Record, "OdClassRight", 86, &r.rClassRight, nullptr, 0, {}},
        {K::Record, "OdAttributeRight", 85, &r.rAttributeRight, nullptr, 0, {}},
        {K::Record, "OdUser", 79, &r.rUser, nullptr, 0, {}},
        {K::Record, "OdIndividual", 75, &r.rIndividual, nullptr, 0, {}},
        {K::Record, "OdGroup", 73, &r.rGroup, nullptr, 0, {}},
        {K::OnDemandSet, "OdClusterOnDemandLSet", 96, nullptr, "OdClusterOnDemand", 2, {}},
        {K::OnDemand, "OdClusterOnDemand", 97, nullptr, "OdCluster", 0, {}},
        {K::OnDemandSet, "OdUserOnDemandCSet", 77, nullptr, "OdUserOnDemand", 1, {}},
        {K::OnDemand, "OdUserOnDemand", 78, nullptr, "OdUser", 0, {}},
        {K::OnDemandSet, "OdGroupOnDemandCSet", 71, nullptr, "OdGroupOnDemand", 1, {}},
        {K::OnDemand, "OdGroupOnDemand", 72, nullptr, "OdGroup", 0, {}},
        {K::PersClassSet, "OdIndividualIndirectCSet", 74, nullptr, "OdIndividual", 1, {}},
        {K::OnDemandSet, "OdRightOnDemandCSet", 87, nullptr, "OdRightOnDemand", 1, {}},
        {K::OnDemand, "OdRightOnDemand", 88, nullptr, "OdRight", 0, {}},
        {K::Record, "OdPersistentProperty", 69, &r.rProperty, nullptr, 0, {}},
        {K::OnDemand, "OdPersistentPropertyOnDemand", 68, nullptr, "OdPersistentProperty", 0, {}},
        {K::OnDemandSet, "OdPersistentPropertyOnDemandLSet", 67, nullptr,
         "OdPersistentPropertyOnDemand", 2, {}},
        {K::Record, "OdPersistentLock", 66, &r.rLock, nullptr, 0, {"OdPropertyIX", nullptr}},
        {K::Record, "OdCheckOutProperty", 64, &r.rCheckOut, nullptr, 0,
         {"OdPropertyIX", "OdCheckOutIX"}},
        {K::Record, "OdDeletedProperty", 62, &r.rDeleted, nullptr, 0, {"OdPropertyIX", nullptr}},
        {K::Record, "OdPersistentWorkspace", 60, &r.rWorkspace, nullptr, 0, {}},
        {K::PersClassSet, "OdPersistentWorkspaceIndirectCSet", 58, nullptr,
         "OdPersistentWorkspace", 1, {}},
    };
    // Taken from the array itself, so a new row is counted without further change.
    count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
    return rows;
}
