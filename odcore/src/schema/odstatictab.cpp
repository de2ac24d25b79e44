// The static class table of the dictionary classes, the dictionary's set types and indexes, and
// the factories that describe the kernel's persistent classes.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>
#include <odcore/odstatictab.h>

#include <odbasics/oderror.h>

#include <memory>
#include <new>
#include <vector>

// ---- static member records ---------------------------------------------------------------------
// Every record: storage class 0, one item. Type members name no link; the other kinds name the
// type they hold.

namespace {

// A record has the access method before the access specifier, while the member factories at the
// end of this source take the specifier first. The link name is null because the type id already
// says everything about the type.
constexpr OdStaticMemberDesc Type(const char* name, uint8_t typeId, int32_t accmeth,
                                  int32_t accspec, uint32_t modifier = 0) {
    return {OdMakeOdTypeMember, name, accmeth, accspec, 0, modifier, nullptr, typeId, 1};
}
// The set type is given by name and must be spelled as the set type itself is, for instance in
// OdDictionarySetTypes. The 100 fills the type id place of both linked kinds; none of the ids
// below has that value.
constexpr OdStaticMemberDesc Container(const char* name, const char* setType, int32_t accmeth,
                                       int32_t accspec, uint32_t modifier = 0) {
    return {OdMakeOdContainerMember, name, accmeth, accspec, 0, modifier, setType, 100, 1};
}
// Differs from Container only in the maker. An accmeth of 1 means by value, as in the member
// comparison (kByValue); desc and pSubEntry pass 2 instead.
constexpr OdStaticMemberDesc PersClass(const char* name, const char* className, int32_t accmeth,
                                       int32_t accspec, uint32_t modifier = 0) {
    return {OdMakeOdPersClassMember, name, accmeth, accspec, 0, modifier, className, 100, 1};
}

// Type ids of the type manager.
constexpr uint8_t tShort = 1, tWord = 5, tDWord = 6, tEnum = 9, tByte = 10, tString = 11,
                  tObjId = 15, tClassId = 16, tDateTime = 19;

// The modifier 4 is the transient bit, which the three members of OdObject carry.
const OdStaticMemberDesc mSurrogate = Type("Surrogate", tObjId, 1, 1, 4);
const OdStaticMemberDesc mBase = Type("base", tDWord, 1, 1, 4);
const OdStaticMemberDesc mLinkCount = Type("LinkCount", tWord, 1, 1, 4);
const OdStaticMemberDesc* const objectMembers[] = {&mSurrogate, &mBase, &mLinkCount};

// Kept apart from mMetaAttr although both members are called attr: the word of an inherit relation
// is a tDWord, that of a type description a tWord.
const OdStaticMemberDesc mInhAttr = Type("attr", tDWord, 1, 2);
const OdStaticMemberDesc mInhClassname = Type("classname", tString, 1, 2);
// One record stands in the lists of several classes, which works because a record does not name
// its owner. A change here changes the description of each of them.
const OdStaticMemberDesc mLinkOdReg = Type("LinkOdReg", tClassId, 1, 1);
const OdStaticMemberDesc* const inheritMembers[] = {&mInhAttr, &mInhClassname, &mLinkOdReg};

const OdStaticMemberDesc mCtime = Type("ctime", tDateTime, 1, 1);
const OdStaticMemberDesc mTypename = Type("typename", tString, 1, 2);
const OdStaticMemberDesc mDescid = Type("descid", tClassId, 1, 2);
const OdStaticMemberDesc mMetaAttr = Type("attr", tWord, 1, 2);
const OdStaticMemberDesc* const metaTypeMembers[] = {&mCtime, &mTypename, &mDescid, &mMetaAttr};

const OdStaticMemberDesc mClasstype = Type("classtype", tEnum, 1, 2);
const OdStaticMemberDesc mClassattr = Type("classattr", tWord, 1, 2);
// The modifier 8 marks a set that is stored with its owner. The sets derivedIds and idxdescs do
// not have it.
const OdStaticMemberDesc mMember = Container("member", "OdMemberCSetIndirect", 1, 2, 8);
const OdStaticMemberDesc mInherits = Container("inherits", "OdInheritCSetIndirect", 1, 2, 8);
const OdStaticMemberDesc mDerivedIds = Container("derivedIds", "OdClassIdCSet", 1, 2);
const OdStaticMemberDesc* const metaClass0Members[] = {&mClasstype, &mClassattr, &mMember,
                                                       &mInherits};
// The list of version 0 with derivedIds added at the end. The older list must keep its shape,
// since it describes version 0.
const OdStaticMemberDesc* const metaClass1Members[] = {&mClasstype, &mClassattr, &mMember,
                                                       &mInherits, &mDerivedIds};

const OdStaticMemberDesc mIdxdescs = Container("idxdescs", "OdIndexDescCSetIndirect", 1, 2);
const OdStaticMemberDesc* const persClassMembers[] = {&mIdxdescs};

const OdStaticMemberDesc mLinkname = Type("linkname", tString, 1, 1);
const OdStaticMemberDesc mSetTypeEnum = Type("_SetType", tEnum, 1, 1);
const OdStaticMemberDesc* const persContainerMembers[] = {&mLinkname, &mLinkOdReg,
                                                          &mSetTypeEnum};
const OdStaticMemberDesc* const onDemandMembers[] = {&mLinkname, &mLinkOdReg};
const OdStaticMemberDesc mItemaccmeth = Type("itemaccmeth", tEnum, 1, 2);
const OdStaticMemberDesc* const containerMembers[] = {&mLinkname, &mItemaccmeth};
const OdStaticMemberDesc mSettype = Type("settype", tEnum, 1, 1);
const OdStaticMemberDesc* const setMembers[] = {&mSettype};
// Shared by the class, on-demand and container sets and by the class, on-demand and container
// members: each of them adds LinkOdReg and nothing else to its base.
const OdStaticMemberDesc* const linkRegMembers[] = {&mLinkOdReg};
const OdStaticMemberDesc mTypeid = Type("typeid", tByte, 1, 1);
// Shared by OdMetaTypeSet, OdMetaBasicType and OdTypeMember, which have a type id where the other
// kinds have a link.
const OdStaticMemberDesc* const typeidMembers[] = {&mTypeid};

const OdStaticMemberDesc mMembername = Type("membername", tString, 1, 2);
const OdStaticMemberDesc mAccmeth = Type("accmeth", tEnum, 1, 2);
const OdStaticMemberDesc mAccspec = Type("accspec", tEnum, 1, 2);
const OdStaticMemberDesc mStorageclass = Type("storageclass", tEnum, 1, 2);
const OdStaticMemberDesc mModifier = Type("modifier", tDWord, 1, 2);
const OdStaticMemberDesc mNumArrItems = Type("NumArrItems", tDWord, 1, 2);
// linkname is listed here at the base, so every member kind has it, OdTypeMember included. The
// derived kinds add only the class id or type id.
const OdStaticMemberDesc* const memberMembers[] = {&mMembername, &mLinkname,  &mAccmeth,
                                                   &mAccspec,    &mStorageclass, &mModifier,
                                                   &mNumArrItems};

const OdStaticMemberDesc mSignificance = Type("significance", tShort, 1, 1);
const OdStaticMemberDesc* const idxEntryMembers[] = {&mSignificance};
const OdStaticMemberDesc mNullLen = Type("null_len", tShort, 1, 1);
const OdStaticMemberDesc* const idxMemberEntryMembers[] = {&mNullLen, &mMembername};
// By value (accmeth 1) and stored with the entry (modifier 8). OdParameterSet is described by
// OdParameterSetStaticDesc, outside the class table.
const OdStaticMemberDesc mParameters = PersClass("parameters", "OdParameterSet", 1, 1, 8);
const OdStaticMemberDesc* const idxFulltextMembers[] = {&mMembername, &mParameters};
const OdStaticMemberDesc mIndexname = Type("indexname", tString, 1, 1);
const OdStaticMemberDesc mEntries = Container("entries", "OdIdxEntryCSetIndirect", 1, 1, 8);
const OdStaticMemberDesc mServiceName = Type("serviceName", tString, 1, 1);
const OdStaticMemberDesc* const idxDesc0Members[] = {&mLinkname, &mLinkOdReg, &mIndexname,
                                                     &mEntries};
// Version 0 plus serviceName, the service that the attribute writer falls back to when a full-text
// entry names none.
const OdStaticMemberDesc* const idxDesc1Members[] = {&mLinkname, &mLinkOdReg, &mIndexname,
                                                     &mEntries, &mServiceName};
// Held by reference (accmeth 2), unlike parameters above: the index description and its definition
// are separate objects, as MakeDictionaryIndex builds them.
const OdStaticMemberDesc mDesc = PersClass("desc", "OdIdxDesc", 2, 1, 8);
const OdStaticMemberDesc* const indexDescMembers[] = {&mDesc, &mIndexname};
const OdStaticMemberDesc mSubEntry = PersClass("pSubEntry", "OdIdxEntry", 2, 1, 8);
const OdStaticMemberDesc* const idxClassEntryMembers[] = {&mMembername, &mSubEntry};
// The same set type as entries of OdIdxDesc, so a compound entry can hold whatever kind of entry
// an index definition can.
const OdStaticMemberDesc mComponents =
    Container("components", "OdIdxEntryCSetIndirect", 1, 1, 8);
const OdStaticMemberDesc* const idxCompoundMembers[] = {&mComponents};
const OdStaticMemberDesc mOdaxClassName = Type("odaxClassName", tString, 1, 1);
const OdStaticMemberDesc mOdaxKey = Type("odaxKey", tString, 1, 1);
const OdStaticMemberDesc mAliasClassName = Type("aliasClassName", tString, 1, 1);
const OdStaticMemberDesc* const aliasMembers[] = {&mOdaxClassName, &mOdaxKey, &mAliasClassName};
const OdStaticMemberDesc mParams = Container("params", "OdTupleSet", 1, 1);
const OdStaticMemberDesc* const parameterSetMembers[] = {&mParams};

// Expands to two initialisers, the count and the array, so a record added to a list is counted by
// itself. It needs a real array; classes without members of their own write 0 and nullptr instead.
#define OD_MEMBERS(list) static_cast<uint16_t>(sizeof(list) / sizeof(list[0])), list

// Rows: description maker, instance maker, offsets, size, identity, name, class type, class
// attributes, members, inherit record (attribute, base name, base identity).
const OdStaticClassDesc rObject = {OdMakeOdMetaPersClass, nullptr, nullptr, sizeof(OdObject),
                                   &OdObject::ClassIdentifier, "OdObject", 1, 3,
                                   OD_MEMBERS(objectMembers), {0, nullptr, nullptr}};
// The class attributes contain the no-extent bit 4, so 7 is 3 without an extent and 6 is 2 without
// one. Bit 1 is set in the rows that have an instance maker; OdObject has it too, though without a
// maker.
const OdStaticClassDesc rInherit = {OdMakeOdMetaPersClass, OdMakeOdInherit, OdOffsetsOdInherit,
                                    sizeof(OdInherit), &OdInherit::ClassIdentifier, "OdInherit",
                                    1, 7, OD_MEMBERS(inheritMembers), {1, "OdObject", nullptr}};
// A base OdObject is given by name, with attribute 1 and no identity. The other bases have
// attribute 0 and an identity, which fixes the version of the base.
const OdStaticClassDesc rMetaType = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMetaType,
                                     sizeof(OdMetaType), &OdMetaType::ClassIdentifier,
                                     "OdMetaType", 1, 2, OD_MEMBERS(metaTypeMembers),
                                     {1, "OdObject", nullptr}};
// Size and offset function are those of the current C++ class, as in version 1. The two rows
// differ in identity and member list only.
const OdStaticClassDesc rMetaClass0 = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMetaClass,
                                       sizeof(OdMetaClass), &OdMetaClass::VersionZero,
                                       "OdMetaClass", 1, 2, OD_MEMBERS(metaClass0Members),
                                       {0, "OdMetaType", &OdMetaType::ClassIdentifier}};
// The base is version 0 of OdMetaClass, while rPersClass1 has version 1. Mixing them would give an
// old description a derivedIds member it does not have.
const OdStaticClassDesc rPersClass0 = {OdMakeOdMetaPersClass, OdMakeOdMetaPersClass,
                                       OdOffsetsOdMetaPersClass, sizeof(OdMetaPersClass),
                                       &OdMetaPersClass::VersionZero, "OdMetaPersClass", 1, 3,
                                       OD_MEMBERS(persClassMembers),
                                       {0, "OdMetaClass", &OdMetaClass::VersionZero}};
// Its version 0 differs from version 1 only through the base, since the class has no members of
// its own.
const OdStaticClassDesc rNonPersClass0 = {OdMakeOdMetaPersClass, OdMakeOdMetaNonPersClass,
                                          OdOffsetsOdMetaNonPersClass,
                                          sizeof(OdMetaNonPersClass),
                                          &OdMetaNonPersClass::VersionZero, "OdMetaNonPersClass",
                                          1, 3, 0, nullptr,
                                          {0, "OdMetaClass", &OdMetaClass::VersionZero}};
const OdStaticClassDesc rMetaClass1 = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMetaClass,
                                       sizeof(OdMetaClass), &OdMetaClass::ClassIdentifier,
                                       "OdMetaClass", 1, 2, OD_MEMBERS(metaClass1Members),
                                       {0, "OdMetaType", &OdMetaType::ClassIdentifier}};
const OdStaticClassDesc rPersClass1 = {OdMakeOdMetaPersClass, OdMakeOdMetaPersClass,
                                       OdOffsetsOdMetaPersClass, sizeof(OdMetaPersClass),
                                       &OdMetaPersClass::ClassIdentifier, "OdMetaPersClass", 1, 3,
                                       OD_MEMBERS(persClassMembers),
                                       {0, "OdMetaClass", &OdMetaClass::ClassIdentifier}};
// Derived from version 1 of OdMetaPersClass, so its description includes derivedIds through
// OdMetaClass.
const OdStaticClassDesc rPersContainer = {
    OdMakeOdMetaPersClass, OdMakeOdMetaPersContainer, OdOffsetsOdMetaPersContainer,
    sizeof(OdMetaPersContainer), &OdMetaPersContainer::ClassIdentifier, "OdMetaPersContainer", 1,
    3, OD_MEMBERS(persContainerMembers),
    {0, "OdMetaPersClass", &OdMetaPersClass::ClassIdentifier}};
const OdStaticClassDesc rNonPersClass1 = {OdMakeOdMetaPersClass, OdMakeOdMetaNonPersClass,
                                          OdOffsetsOdMetaNonPersClass,
                                          sizeof(OdMetaNonPersClass),
                                          &OdMetaNonPersClass::ClassIdentifier,
                                          "OdMetaNonPersClass", 1, 3, 0, nullptr,
                                          {0, "OdMetaClass", &OdMetaClass::ClassIdentifier}};
const OdStaticClassDesc rOnDemand = {OdMakeOdMetaPersClass, OdMakeOdMetaOnDemand,
                                     OdOffsetsOdMetaOnDemand, sizeof(OdMetaOnDemand),
                                     &OdMetaOnDemand::ClassIdentifier, "OdMetaOnDemand", 1, 7,
                                     OD_MEMBERS(onDemandMembers),
                                     {0, "OdMetaType", &OdMetaType::ClassIdentifier}};
// No instance maker: only the derived set kinds are created. What is listed here, linkname and
// itemaccmeth, reaches them through their bases.
const OdStaticClassDesc rContainer = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMetaContainer,
                                      sizeof(OdMetaContainer), &OdMetaContainer::ClassIdentifier,
                                      "OdMetaContainer", 1, 6, OD_MEMBERS(containerMembers),
                                      {0, "OdMetaType", &OdMetaType::ClassIdentifier}};
const OdStaticClassDesc rSet = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMetaSet,
                                sizeof(OdMetaSet), &OdMetaSet::ClassIdentifier, "OdMetaSet", 1, 6,
                                OD_MEMBERS(setMembers),
                                {0, "OdMetaContainer", &OdMetaContainer::ClassIdentifier}};
const OdStaticClassDesc rClassSet = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMetaClassSet,
                                     sizeof(OdMetaClassSet), &OdMetaClassSet::ClassIdentifier,
                                     "OdMetaClassSet", 1, 6, OD_MEMBERS(linkRegMembers),
                                     {0, "OdMetaSet", &OdMetaSet::ClassIdentifier}};
// A row lists only what its class adds, here nothing. The full set of members comes from following
// the bases: LinkOdReg from OdMetaClassSet, settype from OdMetaSet, linkname and itemaccmeth from
// OdMetaContainer, then those of OdMetaType and OdObject.
const OdStaticClassDesc rPersClassSet = {
    OdMakeOdMetaPersClass, OdMakeOdMetaPersClassSet, OdOffsetsOdMetaPersClassSet,
    sizeof(OdMetaPersClassSet), &OdMetaPersClassSet::ClassIdentifier, "OdMetaPersClassSet", 1, 7,
    0, nullptr, {0, "OdMetaClassSet", &OdMetaClassSet::ClassIdentifier}};
const OdStaticClassDesc rNonPersClassSet = {
    OdMakeOdMetaPersClass, OdMakeOdMetaNonPersClassSet, OdOffsetsOdMetaNonPersClassSet,
    sizeof(OdMetaNonPersClassSet), &OdMetaNonPersClassSet::ClassIdentifier,
    "OdMetaNonPersClassSet", 1, 7, 0, nullptr,
    {0, "OdMetaClassSet", &OdMetaClassSet::ClassIdentifier}};
// Derived directly from OdMetaSet and not from OdMetaClassSet, so LinkOdReg has to be listed
// again.
const OdStaticClassDesc rOnDemandSet = {
    OdMakeOdMetaPersClass, OdMakeOdMetaOnDemandSet, OdOffsetsOdMetaOnDemandSet,
    sizeof(OdMetaOnDemandSet), &OdMetaOnDemandSet::ClassIdentifier, "OdMetaOnDemandSet", 1, 7,
    OD_MEMBERS(linkRegMembers), {0, "OdMetaSet", &OdMetaSet::ClassIdentifier}};
const OdStaticClassDesc rTypeSet = {OdMakeOdMetaPersClass, OdMakeOdMetaTypeSet,
                                    OdOffsetsOdMetaTypeSet, sizeof(OdMetaTypeSet),
                                    &OdMetaTypeSet::ClassIdentifier, "OdMetaTypeSet", 1, 7,
                                    OD_MEMBERS(typeidMembers),
                                    {0, "OdMetaSet", &OdMetaSet::ClassIdentifier}};
const OdStaticClassDesc rContainerSet = {
    OdMakeOdMetaPersClass, OdMakeOdMetaContainerSet, OdOffsetsOdMetaContainerSet,
    sizeof(OdMetaContainerSet), &OdMetaContainerSet::ClassIdentifier, "OdMetaContainerSet", 1, 7,
    OD_MEMBERS(linkRegMembers), {0, "OdMetaSet", &OdMetaSet::ClassIdentifier}};
const OdStaticClassDesc rBasicType = {OdMakeOdMetaPersClass, OdMakeOdMetaBasicType,
                                      OdOffsetsOdMetaBasicType, sizeof(OdMetaBasicType),
                                      &OdMetaBasicType::ClassIdentifier, "OdMetaBasicType", 1, 7,
                                      OD_MEMBERS(typeidMembers),
                                      {0, "OdMetaType", &OdMetaType::ClassIdentifier}};
const OdStaticClassDesc rMember = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdMember,
                                   sizeof(OdMember), &OdMember::ClassIdentifier, "OdMember", 1, 6,
                                   OD_MEMBERS(memberMembers), {1, "OdObject", nullptr}};
const OdStaticClassDesc rClassMember = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdClassMember,
                                        sizeof(OdClassMember), &OdClassMember::ClassIdentifier,
                                        "OdClassMember", 1, 6, OD_MEMBERS(linkRegMembers),
                                        {0, "OdMember", &OdMember::ClassIdentifier}};
const OdStaticClassDesc rPersClassMember = {
    OdMakeOdMetaPersClass, OdMakeOdPersClassMember, OdOffsetsOdPersClassMember,
    sizeof(OdPersClassMember), &OdPersClassMember::ClassIdentifier, "OdPersClassMember", 1, 7, 0,
    nullptr, {0, "OdClassMember", &OdClassMember::ClassIdentifier}};
const OdStaticClassDesc rNonPersClassMember = {
    OdMakeOdMetaPersClass, OdMakeOdNonPersClassMember, OdOffsetsOdNonPersClassMember,
    sizeof(OdNonPersClassMember), &OdNonPersClassMember::ClassIdentifier, "OdNonPersClassMember",
    1, 7, 0, nullptr, {0, "OdClassMember", &OdClassMember::ClassIdentifier}};
const OdStaticClassDesc rOnDemandMember = {
    OdMakeOdMetaPersClass, OdMakeOdOnDemandMember, OdOffsetsOdOnDemandMember,
    sizeof(OdOnDemandMember), &OdOnDemandMember::ClassIdentifier, "OdOnDemandMember", 1, 7,
    OD_MEMBERS(linkRegMembers), {0, "OdMember", &OdMember::ClassIdentifier}};
const OdStaticClassDesc rTypeMember = {OdMakeOdMetaPersClass, OdMakeOdTypeMember,
                                       OdOffsetsOdTypeMember, sizeof(OdTypeMember),
                                       &OdTypeMember::ClassIdentifier, "OdTypeMember", 1, 7,
                                       OD_MEMBERS(typeidMembers),
                                       {0, "OdMember", &OdMember::ClassIdentifier}};
const OdStaticClassDesc rContainerMember = {
    OdMakeOdMetaPersClass, OdMakeOdContainerMember, OdOffsetsOdContainerMember,
    sizeof(OdContainerMember), &OdContainerMember::ClassIdentifier, "OdContainerMember", 1, 7,
    OD_MEMBERS(linkRegMembers), {0, "OdMember", &OdMember::ClassIdentifier}};
// Adds nothing to OdContainerMember. It needs a row of its own because its identity and its maker
// differ, and the identity is what the member comparison looks at first.
const OdStaticClassDesc rPersContainerMember = {
    OdMakeOdMetaPersClass, OdMakeOdPersContainerMember, OdOffsetsOdPersContainerMember,
    sizeof(OdPersContainerMember), &OdPersContainerMember::ClassIdentifier,
    "OdPersContainerMember", 1, 7, 0, nullptr,
    {0, "OdContainerMember", &OdContainerMember::ClassIdentifier}};
const OdStaticClassDesc rIdxEntry = {OdMakeOdMetaPersClass, nullptr, OdOffsetsOdIdxEntry,
                                     sizeof(OdIdxEntry), &OdIdxEntry::ClassIdentifier,
                                     "OdIdxEntry", 1, 6, OD_MEMBERS(idxEntryMembers),
                                     {1, "OdObject", nullptr}};
const OdStaticClassDesc rIdxMemberEntry = {
    OdMakeOdMetaPersClass, OdMakeOdIdxMemberEntry, OdOffsetsOdIdxMemberEntry,
    sizeof(OdIdxMemberEntry), &OdIdxMemberEntry::ClassIdentifier, "OdIdxMemberEntry", 1, 7,
    OD_MEMBERS(idxMemberEntryMembers), {0, "OdIdxEntry", &OdIdxEntry::ClassIdentifier}};
const OdStaticClassDesc rIdxFulltextEntry = {
    OdMakeOdMetaPersClass, OdMakeOdIdxFulltextEntry, OdOffsetsOdIdxFulltextEntry,
    sizeof(OdIdxFulltextEntry), &OdIdxFulltextEntry::ClassIdentifier, "OdIdxFulltextEntry", 1, 7,
    OD_MEMBERS(idxFulltextMembers), {0, "OdIdxEntry", &OdIdxEntry::ClassIdentifier}};
// Both versions create instances with the same maker and size; only the identity tells which
// member list applies.
const OdStaticClassDesc rIdxDesc0 = {OdMakeOdMetaPersClass, OdMakeOdIdxDesc, OdOffsetsOdIdxDesc,
                                     sizeof(OdIdxDesc), &OdIdxDesc::VersionZero, "OdIdxDesc", 1,
                                     7, OD_MEMBERS(idxDesc0Members), {1, "OdObject", nullptr}};
const OdStaticClassDesc rIdxDesc1 = {OdMakeOdMetaPersClass, OdMakeOdIdxDesc, OdOffsetsOdIdxDesc,
                                     sizeof(OdIdxDesc), &OdIdxDesc::ClassIdentifier, "OdIdxDesc",
                                     1, 7, OD_MEMBERS(idxDesc1Members), {1, "OdObject", nullptr}};
const OdStaticClassDesc rIndexDesc = {OdMakeOdMetaPersClass, OdMakeOdIndexDesc,
                                      OdOffsetsOdIndexDesc, sizeof(OdIndexDesc),
                                      &OdIndexDesc::ClassIdentifier, "OdIndexDesc", 1, 7,
                                      OD_MEMBERS(indexDescMembers), {1, "OdObject", nullptr}};
const OdStaticClassDesc rIdxClassEntry = {
    OdMakeOdMetaPersClass, OdMakeOdIdxClassEntry, OdOffsetsOdIdxClassEntry,
    sizeof(OdIdxClassEntry), &OdIdxClassEntry::ClassIdentifier, "OdIdxClassEntry", 1, 7,
    OD_MEMBERS(idxClassEntryMembers), {0, "OdIdxEntry", &OdIdxEntry::ClassIdentifier}};
const OdStaticClassDesc rIdxCompoundEntry = {
    OdMakeOdMetaPersClass, OdMakeOdIdxCompoundEntry, OdOffsetsOdIdxCompoundEntry,
    sizeof(OdIdxCompoundEntry), &OdIdxCompoundEntry::ClassIdentifier, "OdIdxCompoundEntry", 1, 7,
    OD_MEMBERS(idxCompoundMembers), {0, "OdIdxEntry", &OdIdxEntry::ClassIdentifier}};
const OdStaticClassDesc rClassNameAlias = {
    OdMakeOdMetaPersClass, OdMakeOdClassNameAlias, OdOffsetsOdClassNameAlias,
    sizeof(OdClassNameAlias), &OdClassNameAlias::ClassIdentifier, "OdClassNameAlias", 1, 3,
    OD_MEMBERS(aliasMembers), {1, "OdObject", nullptr}};

}  // namespace

// Not an entry of OdStaticClassTable, so a walk over that table does not meet it and it has to be
// reached by its name.
const OdStaticClassDesc OdParameterSetStaticDesc = {
    OdMakeOdMetaPersClass, OdMakeOdParameterSet, OdOffsetsOdParameterSet, sizeof(OdParameterSet),
    &OdParameterSet::ClassIdentifier, "OdParameterSet", 1, 7, OD_MEMBERS(parameterSetMembers),
    {1, "OdObject", nullptr}};
#undef OD_MEMBERS

// A base stands before the classes derived from it, and version 0 of a class before version 1. A
// new row should keep to that order. The null at the end closes the table for loops that do not
// ask for the size.
const OdStaticClassDesc* const OdStaticClassTable[] = {
    &rObject,          &rInherit,          &rMetaType,         &rMetaClass0,
    &rPersClass0,      &rNonPersClass0,    &rMetaClass1,       &rPersClass1,
    &rPersContainer,   &rNonPersClass1,    &rOnDemand,         &rContainer,
    &rSet,             &rClassSet,         &rPersClassSet,     &rNonPersClassSet,
    &rOnDemandSet,     &rTypeSet,          &rContainerSet,     &rBasicType,
    &rMember,          &rClassMember,      &rPersClassMember,  &rNonPersClassMember,
    &rOnDemandMember,  &rTypeMember,       &rContainerMember,  &rPersContainerMember,
    &rIdxEntry,        &rIdxMemberEntry,   &rIdxFulltextEntry, &rIdxDesc0,
    &rIdxDesc1,        &rIndexDesc,        &rIdxClassEntry,    &rIdxCompoundEntry,
    &rClassNameAlias,  nullptr,
};

int OdStaticClassTableSize() {
    // Leaves out the closing null: 38 elements give 37 classes.
    return static_cast<int>(sizeof(OdStaticClassTable) / sizeof(OdStaticClassTable[0])) - 1;
}

// ---- set types ---------------------------------------------------------------------------------

const OdStaticSetType OdDictionarySetTypes[8] = {
    {"OdMemberCSetIndirect", 23, false, 2, 1, "OdMember", 0},
    {"OdInheritCSetIndirect", 22, false, 2, 1, "OdInherit", 0},
    {"OdMemberParamCSetIndirect", 24, false, 2, 1, "__OdNoLink", 0},
    {"OdIdxEntryCSetIndirect", 37, false, 2, 1, "OdIdxEntry", 0},
    {"OdIndexDescCSetIndirect", 38, false, 2, 1, "OdIndexDesc", 0},
    {"OdIndexMPCSetIndirect", 39, false, 2, 1, "__OdNoLink", 0},
    {"OdClassIdCSet", 51, true, 1, 1, nullptr, 16},
    {"OdTupleSet", 53, true, 1, 1, nullptr, 11},
};

// Builds the description of one set type from its row in memory. Sets of basic values get a type
// id, sets of objects a link name: OdClassIdCSet becomes a type set of type id 16,
// OdMemberCSetIndirect a class set linked to "OdMember". Null comes back when the maker delivers
// nothing.
OdMetaType* OdMakeDictionarySetType(const OdStaticSetType& setType, OdBase* base, OdObjId* id) {
    OdPtr2SurrTuple* tuple = nullptr;
    OdMetaSet* set = nullptr;
    if (setType.basicElements) {
        // The cast is unchecked and relies on this maker creating exactly this class; maker and
        // cast have to be changed together.
        auto* typeSet =
            static_cast<OdMetaTypeSet*>(OdMakeOdMetaTypeSet(base, id, tuple, nullptr));
        if (typeSet) typeSet->typeId = setType.elementTypeId;
        set = typeSet;
    } else {
        set = static_cast<OdMetaPersClassSet*>(
            OdMakeOdMetaPersClassSet(base, id, tuple, nullptr));
        // Only the name is set here, no class id, so the element class need not be known yet when
        // the set type is made.
        if (set) set->SetLinkName(setType.linkName);
    }
    if (!set) return nullptr;
    set->itemaccmeth = setType.itemaccmeth;
    set->settype = setType.settype;
    set->typeName = setType.typeName;
    // OdClassId takes the class number first, the reverse of the OdClassIdentifier constructor.
    // The second value 0 agrees with the version of the set identities.
    set->descid = OdClassId(setType.classNumber, 0);
    return set;
}

// ---- indexes of the dictionary classes ---------------------------------------------------------

namespace {

// One indexed member. Where several parts are passed, their order in the array becomes the order
// of the components.
struct IndexPart {
    const char* member;
    uint16_t significance;
};

// Builds one index: an entry for one part, a compound entry named after the index for more.
OdIndexDesc* MakeDictionaryIndex(OdBase* base, const std::function<OdObjId()>& nextWorkId,
                                 const char* className, const char* indexName,
                                 const IndexPart* parts, int count) {
    OdPtr2SurrTuple* tuple = nullptr;
    // Each object gets a new work id: an index with one part uses three, one with two parts uses
    // five. The id is a local of the lambda, so its address is valid only during the maker call.
    auto made = [&](OdObjectMaker maker) {
        OdObjId id = nextWorkId();
        return maker(base, &id, tuple, nullptr);
    };
    // The return type is written out because the body returns both nullptr and a pointer to a
    // derived class, from which the compiler could not deduce one type.
    auto memberEntry = [&](const IndexPart& part) -> OdIdxEntry* {
        auto* entry = static_cast<OdIdxMemberEntry*>(made(OdMakeOdIdxMemberEntry));
        if (!entry) return nullptr;
        entry->membername = part.member;
        entry->significance = part.significance;  // the whole flag word
        return entry;
    };
    OdIdxEntry* entry = nullptr;
    if (count == 1) {
        entry = memberEntry(parts[0]);
    } else {
        auto* compound = static_cast<OdIdxCompoundEntry*>(made(OdMakeOdIdxCompoundEntry));
        if (compound) compound->name = indexName;
        // The condition also tests compound, so a compound entry that could not be made skips the
        // loop and ends in the null return below.
        for (int i = 0; compound && i < count; ++i) {
            OdIdxEntry* component = memberEntry(parts[i]);
            if (!component) {
                // Forgetting the compound is the only release here. Components appended in earlier
                // rounds are left to it.
                compound->Forget();
                compound = nullptr;
                break;
            }
            // After this the builder does not release the component itself any more, in contrast
            // to the definition below, which it forgets after handing it over.
            compound->AppendComponent(component);
        }
        entry = compound;
    }
    if (!entry) return nullptr;
    auto* definition = static_cast<OdIdxDesc*>(made(OdMakeOdIdxDesc));
    if (!definition) {
        // Nobody holds the entry yet at this point, so it must be released here or it would be
        // lost.
        entry->Forget();
        return nullptr;
    }
    // The definition is tied to its class by name only; no class id is set here.
    definition->linkname = className;
    definition->indexname = indexName;
    definition->AppendIdxEntry(entry);
    // A failure needs no branch of its own: the definition is forgotten in both cases, and the
    // null index is returned.
    auto* index = static_cast<OdIndexDesc*>(made(OdMakeOdIndexDesc));
    if (index) {
        index->indexname = indexName;
        // Has to come before the Forget below. In the other order the definition could be gone
        // before the index description holds it.
        index->SetDesc(definition);
    }
    definition->Forget();  // the index description holds it now (or nobody)
    return index;
}

}  // namespace

// Returns the number of indexes added: 2 for class 1 (OdMetaType) and class 52 (OdClassNameAlias),
// 0 for every other class, or a negative code. Only the class number is tested, so the version
// does not matter. Calling it twice for one description appends the indexes twice.
int OdAddDictionaryIndexes(OdMetaPersClass* desc, OdBase* base,
                           const std::function<OdObjId()>& nextWorkId) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    const uint16_t classNumber = desc->descid.GetClass();
    OdIndexDesc* first = nullptr;
    OdIndexDesc* second = nullptr;
    if (classNumber == 1) {
        // The class id index is the one given the unique flag by name. The significance of the
        // type name is written as a complete number and goes into the entry unchanged.
        const IndexPart descid[] = {{"descid", OdIDX_UNIQUE}};
        const IndexPart name[] = {{"typename", 62}};
        first = MakeDictionaryIndex(base, nextWorkId, "OdMetaType", "MetaTypeDescidIdx", descid, 1);
        second = MakeDictionaryIndex(base, nextWorkId, "OdMetaType", "MetaTypeNameIdx", name, 1);
    } else if (classNumber == 52) {
        // Both alias indexes have odaxKey as their second component, so they differ in the name
        // they lead with: the odax class name in one, the alias in the other.
        const IndexPart odaxName[] = {{"odaxClassName", 20}, {"odaxKey", 10}};
        const IndexPart aliasName[] = {{"aliasClassName", 50}, {"odaxKey", 10}};
        first = MakeDictionaryIndex(base, nextWorkId, "OdClassNameAlias", "OdCNAodaxNameIdx",
                                    odaxName, 2);
        second = MakeDictionaryIndex(base, nextWorkId, "OdClassNameAlias", "OdCNAaliasNameIdx",
                                     aliasName, 2);
    } else {
        return 0;
    }
    // Both indexes are made before either is appended, so a failure leaves the description
    // unchanged. Whichever of the two exists is released.
    if (!first || !second) {
        if (first) first->Forget();
        if (second) second->Forget();
        return OdERR_OUT_OF_MEMORY;
    }
    // The two indexes are not forgotten afterwards; from here on they are left to the description.
    desc->AppendIdxDesc(first);
    desc->AppendIdxDesc(second);
    return 2;
}

// ---- factories of the kernel's persistent classes ----------------------------------------------

struct OdDefaultTypeFactories::Parts {
    // Owns everything the factories point to. The elements are held by unique_ptr because other
    // factories and the list keep their raw addresses, which would break if the objects themselves
    // moved when a vector grows.
    std::vector<std::unique_ptr<OdMemberFactory>> members;
    std::vector<std::unique_ptr<OdInheritFactory>> inherits;
    std::vector<std::unique_ptr<OdMetaTypeFactory>> types;
    // The arrays the class factories list; each lives as long as the factories.
    std::vector<std::unique_ptr<OdMemberFactory*[]>> memberLists;
    // A class factory is given only the address of its array, so the array must be kept here and
    // not in the function that fills it.
    std::vector<std::unique_ptr<OdInheritFactory*[]>> inheritLists;
    // The order in which the dictionary receives the factories. The pointers are not owned here;
    // types owns the objects.
    std::vector<OdMetaTypeFactory*> list;

    // The cast to char picks the constructor that takes a type id; Linked uses the one with a kind
    // and a type name. The number of items is 0 unless given, whereas the static records above
    // write 1.
    OdMemberFactory* Basic(int32_t accspec, unsigned long modifier, uint8_t typeId,
                           const char* name, unsigned long items = 0) {
        members.push_back(std::make_unique<OdMemberFactory>(
            accspec, 0, modifier, static_cast<char>(typeId), OdString(name), items));
        return members.back().get();
    }
    // The type is named by text, so it may be described later in the list or refer back to the
    // class that is being built.
    OdMemberFactory* Linked(int32_t accspec, unsigned long modifier, unsigned long kind,
                            const char* typeName, int32_t accmeth, const char* name) {
        members.push_back(std::make_unique<OdMemberFactory>(accspec, 0, modifier, kind,
                                                            OdString(typeName), accmeth,
                                                            OdString(name), 0));
        return members.back().get();
    }
    // As in the static rows, the attribute is 1 for the base OdObject and 0 for other bases.
    OdInheritFactory* Base(unsigned long attr, const char* name) {
        inherits.push_back(std::make_unique<OdInheritFactory>(attr, OdString(name)));
        return inherits.back().get();
    }
    // A number without an identity gives the invalid class id instead of null. OdObject, passed as
    // class 0, takes this way, since the kernel identities start at 58.
    static OdClassId Id(uint16_t classNumber) {
        const OdClassIdentifier* identity = OdKernelClassIdentifier(classNumber);
        return identity ? identity->GetLocalClassId() : *OdInvalidClassId();
    }
    void Class(uint16_t classNumber, const char* name, unsigned long attr,
               std::vector<OdInheritFactory*> bases, std::vector<OdMemberFactory*> parts) {
        // One element more than there are bases. make_unique sets the array to null, so the extra
        // element closes the list without being written; the member array works the same way.
        auto baseArray = std::make_unique<OdInheritFactory*[]>(bases.size() + 1);
        for (size_t i = 0; i < bases.size(); ++i) baseArray[i] = bases[i];
        auto memberArray = std::make_unique<OdMemberFactory*[]>(parts.size() + 1);
        for (size_t i = 0; i < parts.size(); ++i) memberArray[i] = parts[i];
        types.push_back(std::make_unique<OdClassFactory>(
            Id(classNumber), 4, 1, OdString(name), attr, static_cast<unsigned short>(bases.size()),
            baseArray.get(), static_cast<unsigned short>(parts.size()), memberArray.get(), 0,
            nullptr));
        // Moving the unique_ptr hands over ownership but not the memory, so the address the
        // factory received above remains valid.
        inheritLists.push_back(std::move(baseArray));
        memberLists.push_back(std::move(memberArray));
        list.push_back(types.back().get());
    }
    // The description of a reference has a class number of its own, beside that of the class it
    // refers to: 78 refers to OdUser, which is 79.
    void OnDemand(uint16_t classNumber, const char* className) {
        types.push_back(std::make_unique<OdMetaOnDemandFactory>(Id(classNumber), OdString(className)));
        list.push_back(types.back().get());
    }
    // The elements are references themselves and are stored directly. PersSet below holds whole
    // persistent objects, so its items are indirect.
    void OnDemandSet(uint16_t classNumber, const char* typeName, OdSetType setType,
                     const char* element) {
        types.push_back(std::make_unique<OdMetaSetFactory>(Id(classNumber), setType, OdDIRECT,
                                                           OdFACTORY_ONDEMAND, OdString(element),
                                                           OdString(typeName)));
        list.push_back(types.back().get());
    }
    void PersSet(uint16_t classNumber, const char* typeName, const char* element) {
        types.push_back(std::make_unique<OdMetaSetFactory>(Id(classNumber), OdCSET, OdINDIRECT,
                                                           OdFACTORY_PERS_CLASS, OdString(element),
                                                           OdString(typeName)));
        list.push_back(types.back().get());
    }
};

// Describes the kernel classes in an order where a base comes before its derived classes: OdUser
// before OdIndividual and OdGroup, OdRight before its two special forms. Members may point ahead,
// since they name their types. Where a class has both a reference and a set of references, these
// take the next two lower numbers, as in 79, 78, 77.
OdDefaultTypeFactories::OdDefaultTypeFactories() : parts(new Parts) {
    Parts& p = *parts;
    // These ids agree with those used for the static records. tChar is added because only the
    // kernel classes have members of that type.
    constexpr uint8_t tChar = 0, tShortId = 1, tWordId = 5, tDWordId = 6, tStringId = 11,
                      tClassIdId = 16;
    // Described without members here, although the static row of OdObject lists three transient
    // ones.
    p.Class(0, "OdObject", 3, {}, {});
    // The set type of memberOf is only added further down, under number 71. Of the two sets,
    // rights is stored with the user (modifier 8) and memberOf is not.
    p.Class(79, "OdUser", 3, {p.Base(1, "OdObject")},
            {p.Basic(1, 0, tShortId, "userId"), p.Basic(1, 0, tStringId, "loginName"),
             p.Basic(1, 0, tStringId, "realName"),
             p.Linked(1, 0, OdFACTORY_CONTAINER, "OdGroupOnDemandCSet", 1, "memberOf"),
             p.Linked(1, 8, OdFACTORY_CONTAINER, "OdRightOnDemandCSet", 1, "rights")});
    p.OnDemand(78, "OdUser");
    p.OnDemandSet(77, "OdUserOnDemandCSet", OdCSET, "OdUser");
    // The password member holds the salted verifier that the user management computes, never
    // the password itself nor a reversible form of it.
    p.Class(75, "OdIndividual", 3, {p.Base(0, "OdUser")}, {p.Basic(1, 0, tStringId, "password")});
    p.PersSet(74, "OdIndividualIndirectCSet", "OdIndividual");
    // Users refer to their groups and groups to their users, so neither can be described
    // completely before the other. The link by name resolves this.
    p.Class(73, "OdGroup", 3, {p.Base(0, "OdUser")},
            {p.Linked(1, 0, OdFACTORY_CONTAINER, "OdUserOnDemandCSet", 1, "members")});
    p.OnDemand(72, "OdGroup");
    p.OnDemandSet(71, "OdGroupOnDemandCSet", OdCSET, "OdGroup");
    // The user is held by reference (accmeth 2), not embedded, so a right does not contain a copy
    // of its user.
    p.Class(89, "OdRight", 7, {p.Base(1, "OdObject")},
            {p.Basic(2, 0, tWordId, "rights"), p.Basic(1, 0, tClassIdId, "descId"),
             p.Linked(2, 0, OdFACTORY_PERS_CLASS, "OdUser", 2, "pUser")});
    p.OnDemand(88, "OdRight");
    p.OnDemandSet(87, "OdRightOnDemandCSet", OdCSET, "OdRight");
    // Adds no members to OdRight. The separate class number alone makes it a kind of its own.
    p.Class(86, "OdClassRight", 7, {p.Base(0, "OdRight")}, {});
    p.Class(85, "OdAttributeRight", 7, {p.Base(0, "OdRight")},
            {p.Basic(1, 0, tClassIdId, "scope"), p.Basic(1, 0, tWordId, "memberpos"),
             p.Basic(1, 0, tChar, "typeId"), p.Basic(1, 0, tStringId, "from"),
             p.Basic(1, 0, tStringId, "to")});
    // The array bit 0x100 and the item count belong together: data is a block of 4096 characters.
    // It is the one basic member here that passes a count.
    p.Class(98, "OdCluster", 7, {p.Base(1, "OdObject")},
            {p.Basic(2, 0x100, tChar, "data", 4096), p.Basic(2, 0, tDWordId, "clusterNum")});
    p.OnDemand(97, "OdCluster");
    p.OnDemandSet(96, "OdClusterOnDemandLSet", OdLSET, "OdCluster");
    // Reaches its clusters through the OdLSET set defined just above, where the other reference
    // sets are OdCSET.
    p.Class(95, "OdStorage", 7, {p.Base(1, "OdObject")},
            {p.Linked(2, 0, OdFACTORY_CONTAINER, "OdClusterOnDemandLSet", 1, "cluster"),
             p.Basic(2, 0, tDWordId, "size")});
    // List gives out a bare pointer without a count, so this null is the only end mark. It must
    // stay the last entry; a class added after it would not be seen.
    p.list.push_back(nullptr);
}

// Stands in this source because Parts is defined only here, and delete needs the complete type to
// run its destructor.
OdDefaultTypeFactories::~OdDefaultTypeFactories() { delete parts; }

// The array belongs to this object and must not be used after it is destroyed.
OdMetaTypeFactory* const* OdDefaultTypeFactories::List() const { return parts->list.data(); }

// Works only on a dictionary that has no descriptions yet, so a second call, or a call on a
// dictionary already loaded, changes nothing. The factories are local and end with this function,
// so AddBuiltinDescs must be done with them when it returns.
void OdMetaTypeFactory::MakeDefaultTypeDescs(OdClassDict* dict) {
    if (!dict || dict->GetNumDescs() != 0) return;
    OdDefaultTypeFactories factories;
    dict->AddBuiltinDescs(factories.List());
}
