// The class identities of the dictionary's own classes and of the kernel's persistent classes:
// class number, version, no schema. Where a class has two versions its objects report version
// 1; version 0 is the older layout, kept beside it in the static class table.
#include <odcore/oddictset.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odstatictab.h>

// The constructor takes the version first and the class number second, so (1, 2) further down is
// class 2 in version 1. Static tables elsewhere store only the addresses of these objects, which
// are valid even before the constructors have run.
const OdClassIdentifier OdMetaType::ClassIdentifier(0, 1, nullptr);
const OdClassIdentifier OdMetaPersClass::ClassIdentifier(1, 2, nullptr);
// Same class number as ClassIdentifier, so a search by number alone cannot tell the two layouts
// apart; the version has to be compared as well.
const OdClassIdentifier OdMetaPersClass::VersionZero(0, 2, nullptr);
const OdClassIdentifier OdMetaNonPersClass::ClassIdentifier(1, 3, nullptr);
const OdClassIdentifier OdMetaNonPersClass::VersionZero(0, 3, nullptr);
const OdClassIdentifier OdMetaOnDemand::ClassIdentifier(0, 4, nullptr);
const OdClassIdentifier OdMember::ClassIdentifier(0, 6, nullptr);
const OdClassIdentifier OdClassMember::ClassIdentifier(0, 7, nullptr);
const OdClassIdentifier OdMetaClass::ClassIdentifier(1, 8, nullptr);
// The static row of this version lists the same members as version 1 except derivedIds.
const OdClassIdentifier OdMetaClass::VersionZero(0, 8, nullptr);
const OdClassIdentifier OdMetaSet::ClassIdentifier(0, 9, nullptr);
const OdClassIdentifier OdMetaClassSet::ClassIdentifier(0, 10, nullptr);
const OdClassIdentifier OdMetaPersClassSet::ClassIdentifier(0, 15, nullptr);
const OdClassIdentifier OdMetaNonPersClassSet::ClassIdentifier(0, 16, nullptr);
const OdClassIdentifier OdMetaTypeSet::ClassIdentifier(0, 17, nullptr);
const OdClassIdentifier OdMetaOnDemandSet::ClassIdentifier(0, 18, nullptr);
const OdClassIdentifier OdMetaContainerSet::ClassIdentifier(0, 19, nullptr);
const OdClassIdentifier OdMetaContainer::ClassIdentifier(0, 20, nullptr);
const OdClassIdentifier OdInherit::ClassIdentifier(0, 21, nullptr);
// The numbers of the dictionary's indirect sets (22, 23, 24, 37, 38, 39) are written again as
// literals in OdDictionarySetTypes. Both places have to agree.
const OdClassIdentifier OdInheritCSetIndirect::ClassIdentifier(0, 22, nullptr);
const OdClassIdentifier OdMemberCSetIndirect::ClassIdentifier(0, 23, nullptr);
const OdClassIdentifier OdMemberParamCSetIndirect::ClassIdentifier(0, 24, nullptr);
const OdClassIdentifier OdPersClassMember::ClassIdentifier(0, 25, nullptr);
const OdClassIdentifier OdNonPersClassMember::ClassIdentifier(0, 26, nullptr);
const OdClassIdentifier OdTypeMember::ClassIdentifier(0, 27, nullptr);
const OdClassIdentifier OdOnDemandMember::ClassIdentifier(0, 28, nullptr);
const OdClassIdentifier OdContainerMember::ClassIdentifier(0, 29, nullptr);
const OdClassIdentifier OdIdxEntry::ClassIdentifier(0, 30, nullptr);
const OdClassIdentifier OdIdxMemberEntry::ClassIdentifier(0, 31, nullptr);
const OdClassIdentifier OdIdxFulltextEntry::ClassIdentifier(0, 32, nullptr);
const OdClassIdentifier OdIdxDesc::ClassIdentifier(1, 33, nullptr);
// The static row of version 0 has no serviceName member; version 1 adds it.
const OdClassIdentifier OdIdxDesc::VersionZero(0, 33, nullptr);
const OdClassIdentifier OdIndexDesc::ClassIdentifier(0, 34, nullptr);
const OdClassIdentifier OdIndexMP::ClassIdentifier(0, 35, nullptr);
const OdClassIdentifier OdIdxEntryCSetIndirect::ClassIdentifier(0, 37, nullptr);
const OdClassIdentifier OdIndexDescCSetIndirect::ClassIdentifier(0, 38, nullptr);
const OdClassIdentifier OdIndexMPCSetIndirect::ClassIdentifier(0, 39, nullptr);
const OdClassIdentifier OdIdxClassEntry::ClassIdentifier(0, 40, nullptr);
const OdClassIdentifier OdIdxCompoundEntry::ClassIdentifier(0, 41, nullptr);
// Version 1 without a VersionZero beside it: the static class table has a single row for this
// class, based on version 1 of OdMetaPersClass.
const OdClassIdentifier OdMetaPersContainer::ClassIdentifier(1, 48, nullptr);
const OdClassIdentifier OdMetaBasicType::ClassIdentifier(0, 49, nullptr);
const OdClassIdentifier OdPersContainerMember::ClassIdentifier(0, 50, nullptr);
const OdClassIdentifier OdClassNameAlias::ClassIdentifier(0, 52, nullptr);

namespace {
// The kernel's persistent classes 58 to 99 (numbers without a class stay out).
const OdClassIdentifier kernelClasses[] = {
    {0, 58, nullptr}, {0, 59, nullptr}, {0, 60, nullptr}, {0, 61, nullptr}, {0, 62, nullptr},
    {0, 63, nullptr}, {0, 64, nullptr}, {0, 65, nullptr}, {0, 66, nullptr}, {0, 67, nullptr},
    {0, 68, nullptr}, {0, 69, nullptr}, {0, 71, nullptr}, {0, 72, nullptr}, {0, 73, nullptr},
    {0, 74, nullptr}, {0, 75, nullptr}, {0, 76, nullptr}, {0, 77, nullptr}, {0, 78, nullptr},
    {0, 79, nullptr}, {0, 85, nullptr}, {0, 86, nullptr}, {0, 87, nullptr}, {0, 88, nullptr},
    {0, 89, nullptr}, {0, 93, nullptr}, {0, 94, nullptr}, {0, 95, nullptr}, {0, 96, nullptr},
    {0, 97, nullptr}, {0, 98, nullptr}, {0, 99, nullptr},
};
}  // namespace

// Gives the address of the array element, which stays valid for the whole run. A number without a
// class, such as 70 or anything below 58, gives null, and callers have to expect that.
const OdClassIdentifier* OdKernelClassIdentifier(uint16_t classNumber) {
    for (const OdClassIdentifier& identity : kernelClasses)
        if (identity.GetLocalClassId().GetClass() == classNumber) return &identity;
    return nullptr;
}

// Rows of the kernel classes 99, 98, 95, 93, 89, 86, 85, 79, 75, 73, 69, 66, 64, 62, 60 (their
// places in kernelClasses), then the end row.
#define OD_KERNEL_ROW(index) {&kernelClasses[index], nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr}
// The macro takes a position in kernelClasses, not a class number: 58 to 69 are at 0 to 11, 70 is
// left out, so 71 is at 12 and 99 at 32. A number inserted into that array shifts the positions
// behind it, and these rows must follow. Makers, offsets and sizes are empty until
// OdRegisterKernelFactory fills them in.
OdFactoryTab OdKernelFactoryTab[16] = {
    OD_KERNEL_ROW(32), OD_KERNEL_ROW(31), OD_KERNEL_ROW(28), OD_KERNEL_ROW(26), OD_KERNEL_ROW(25),
    OD_KERNEL_ROW(22), OD_KERNEL_ROW(21), OD_KERNEL_ROW(20), OD_KERNEL_ROW(16), OD_KERNEL_ROW(14),
    OD_KERNEL_ROW(11), OD_KERNEL_ROW(8),  OD_KERNEL_ROW(6),  OD_KERNEL_ROW(4),  OD_KERNEL_ROW(2),
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr},
};
#undef OD_KERNEL_ROW

// Completes the row of one class in place; a second call for the same number overwrites the first.
// The writes take no lock, so registration has to be finished before other threads use the table.
int OdRegisterKernelFactory(uint16_t classNumber, OdObjectMaker create,
                            OdMemberOffsetFn memberOffset, uint32_t objectSize) {
    // The row with the null identity ends the search. A class can have an identity and still no
    // row: 78 is in kernelClasses but not in this table, so registering it answers -2002.
    for (OdFactoryTab* row = OdKernelFactoryTab; row->classIdentifier; ++row) {
        if (row->classIdentifier->GetLocalClassId().GetClass() != classNumber) continue;
        row->create = create;
        row->memberOffset = memberOffset;
        row->objectSize = objectSize;
        return 0;
    }
    return -2002;
}
