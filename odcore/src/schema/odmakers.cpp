// Makers and member-offset functions of the dictionary's own classes, and the class-name alias
// record.
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odstatictab.h>

#include <new>

// ---- makers ------------------------------------------------------------------------------------

#define OD_DEFINE_MAKER(Class)                                                                   \
    OdObject* OdMake##Class(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) { \
        if (memory) return new (memory) Class(base, id, tuple);                                  \
        return new (std::nothrow) Class(base, id, tuple);                                        \
    }
// Each line defines one function, for example OdMakeOdInherit for OdInherit, which runs the
// class's (base, id, tuple) constructor. Given memory, the object is built in place, so that block
// must be large enough and aligned for the class, and the object must not be released with a plain
// delete. Without memory it comes from the heap, and null is returned when the allocation fails.
// Classes used only as bases, such as OdMetaType or OdMember, have no maker.
OD_DEFINE_MAKER(OdMetaPersClass)
OD_DEFINE_MAKER(OdMetaPersContainer)
OD_DEFINE_MAKER(OdMetaNonPersClass)
OD_DEFINE_MAKER(OdMetaOnDemand)
OD_DEFINE_MAKER(OdInherit)
OD_DEFINE_MAKER(OdMetaPersClassSet)
OD_DEFINE_MAKER(OdMetaNonPersClassSet)
OD_DEFINE_MAKER(OdMetaTypeSet)
OD_DEFINE_MAKER(OdMetaOnDemandSet)
OD_DEFINE_MAKER(OdMetaContainerSet)
OD_DEFINE_MAKER(OdMetaBasicType)
OD_DEFINE_MAKER(OdTypeMember)
OD_DEFINE_MAKER(OdContainerMember)
OD_DEFINE_MAKER(OdPersContainerMember)
OD_DEFINE_MAKER(OdPersClassMember)
OD_DEFINE_MAKER(OdNonPersClassMember)
OD_DEFINE_MAKER(OdOnDemandMember)
OD_DEFINE_MAKER(OdIdxMemberEntry)
OD_DEFINE_MAKER(OdIdxClassEntry)
OD_DEFINE_MAKER(OdIdxCompoundEntry)
OD_DEFINE_MAKER(OdIdxFulltextEntry)
OD_DEFINE_MAKER(OdIdxDesc)
OD_DEFINE_MAKER(OdIndexDesc)
OD_DEFINE_MAKER(OdClassNameAlias)
OD_DEFINE_MAKER(OdParameterSet)
#undef OD_DEFINE_MAKER

// ---- class-name alias --------------------------------------------------------------------------

OdClassNameAlias::OdClassNameAlias() = default;
OdClassNameAlias::OdClassNameAlias(const OdString& odaxClassName, const OdString& odaxKey,
                                   const OdString& aliasClassName)
    : odaxClassName(odaxClassName), odaxKey(odaxKey), aliasClassName(aliasClassName) {}
// This is the constructor the maker calls. It hands its arguments to OdObject and leaves the three
// strings default-constructed.
OdClassNameAlias::OdClassNameAlias(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdClassNameAlias::~OdClassNameAlias() = default;

// ---- member offsets ----------------------------------------------------------------------------

namespace {

// One sample object per concrete class, made on first use and kept for the process: offsets are
// measured on it. A field of an abstract base lies at the same offset in every class derived
// from it, because all these classes derive in a single non-virtual line.
template <class T>
const T& Sample() {
    // The local static gives one sample per T, and its initialization is thread-safe. Holding a
    // pointer that is never deleted means no sample destructor runs at process exit, so measured
    // objects stay valid during shutdown.
    static const T* sample = new T();
    return *sample;
}

// Sampled is named by the caller; Owner and Field are deduced from the member pointer, Owner being
// the class that declares the field. The distance is taken from the start of the whole sample, not
// from its Owner part: a sample at address 1000 with the field at 1040 gives 40.
template <class Sampled, class Owner, class Field>
int32_t Offset(Field Owner::*field) {
    const Sampled& sample = Sample<Sampled>();
    const Owner& part = sample;
    return static_cast<int32_t>(reinterpret_cast<const char*>(&(part.*field)) -
                                reinterpret_cast<const char*>(&sample));
}

// The own table of a class: the member's offset, -1 past the list.
template <size_t N>
int32_t FromTable(const int32_t (&table)[N], int member) {
    // A negative index gives -1 as well. For the two fields of OdMetaOnDemand, 0 and 1 are valid
    // and 2 gives -1.
    return member >= 0 && static_cast<size_t>(member) < N ? table[member] : -1;
}

// Compares identifiers by value. A null identity matches no class, so such a request runs through
// to EndOfChain.
bool Is(const OdClassIdentifier* identity, const OdClassIdentifier& own) {
    return identity && *identity == own;
}

}  // namespace

// The identity picks the class whose own fields are meant, and the call climbs from the derived
// class towards its bases until one matches. OdOffsetsOdMetaPersClass asked for OdMetaType and
// member 2 passes OdMetaClass and ends at descid. A member number is the position in the argument
// list, so reordering the arguments changes what callers get. The table is filled on the first
// matching call, which is also when the samples are made. Level and sample are only passed on.
#define OD_OWN_OFFSETS(Class, Base, ...)                                                   \
    int32_t OdOffsets##Class(const OdClassIdentifier* identity, int level, int member,    \
                             void* sample) {                                              \
        if (Is(identity, Class::ClassIdentifier)) {                                       \
            static const int32_t table[] = {__VA_ARGS__};                                 \
            return FromTable(table, member);                                              \
        }                                                                                 \
        return Base(identity, level, member, sample);                                     \
    }
// For classes without listed fields of their own. Their own identity is not tested, so asking
// OdOffsetsOdMetaNonPersClass for OdMetaNonPersClass itself climbs the whole chain and yields 0.
#define OD_INHERITED_OFFSETS(Class, Base)                                                  \
    int32_t OdOffsets##Class(const OdClassIdentifier* identity, int level, int member,    \
                             void* sample) {                                              \
        return Base(identity, level, member, sample);                                     \
    }

namespace {
// Zero tells that the identity was found nowhere in the chain, as opposed to -1, which tells that
// the class was found but the member number was out of range.
int32_t EndOfChain(const OdClassIdentifier*, int, int, void*) { return 0; }
}  // namespace

using PC = OdMetaPersContainer;  // the sample of every class description field
// These offsets also answer for sets, basic types and on-demand references, although they are
// measured on a container description. That holds only while OdMetaType stays at the same place in
// each of these classes; a second or virtual base could break it.
OD_OWN_OFFSETS(OdMetaType, EndOfChain, Offset<PC>(&OdMetaType::ctime),
               Offset<PC>(&OdMetaType::typeName), Offset<PC>(&OdMetaType::descid),
               Offset<PC>(&OdMetaType::attr))
OD_OWN_OFFSETS(OdMetaClass, OdOffsetsOdMetaType, Offset<PC>(&OdMetaClass::classtype),
               Offset<PC>(&OdMetaClass::classattr), Offset<PC>(&OdMetaClass::member),
               Offset<PC>(&OdMetaClass::inherits), Offset<PC>(&OdMetaClass::derivedIds))
OD_OWN_OFFSETS(OdMetaPersClass, OdOffsetsOdMetaClass, Offset<PC>(&OdMetaPersClass::idxdescs))
OD_OWN_OFFSETS(OdMetaPersContainer, OdOffsetsOdMetaPersClass,
               Offset<PC>(&OdMetaPersContainer::linkname),
               Offset<PC>(&OdMetaPersContainer::LinkOdReg),
               Offset<PC>(&OdMetaPersContainer::_SetType))
OD_INHERITED_OFFSETS(OdMetaNonPersClass, OdOffsetsOdMetaClass)
OD_OWN_OFFSETS(OdMetaOnDemand, OdOffsetsOdMetaType,
               Offset<OdMetaOnDemand>(&OdMetaOnDemand::linkname),
               Offset<OdMetaOnDemand>(&OdMetaOnDemand::LinkOdReg))
using TS = OdMetaTypeSet;  // the sample of the container and set fields
// Numbering starts again at 0 in each class: for an OdMetaTypeSet, member 0 is linkname under the
// identity OdMetaContainer, settype under OdMetaSet and typeId under OdMetaTypeSet. The LinkOdReg
// fields belong to sibling branches that OdMetaTypeSet does not contain, so each is measured on a
// set of its own branch.
OD_OWN_OFFSETS(OdMetaContainer, OdOffsetsOdMetaType, Offset<TS>(&OdMetaContainer::linkname),
               Offset<TS>(&OdMetaContainer::itemaccmeth))
OD_OWN_OFFSETS(OdMetaBasicType, OdOffsetsOdMetaType,
               Offset<OdMetaBasicType>(&OdMetaBasicType::typeId))
OD_OWN_OFFSETS(OdMetaSet, OdOffsetsOdMetaContainer, Offset<TS>(&OdMetaSet::settype))
OD_OWN_OFFSETS(OdMetaClassSet, OdOffsetsOdMetaSet,
               Offset<OdMetaPersClassSet>(&OdMetaClassSet::LinkOdReg))
OD_OWN_OFFSETS(OdMetaTypeSet, OdOffsetsOdMetaSet, Offset<TS>(&OdMetaTypeSet::typeId))
OD_OWN_OFFSETS(OdMetaOnDemandSet, OdOffsetsOdMetaSet,
               Offset<OdMetaOnDemandSet>(&OdMetaOnDemandSet::LinkOdReg))
OD_OWN_OFFSETS(OdMetaContainerSet, OdOffsetsOdMetaSet,
               Offset<OdMetaContainerSet>(&OdMetaContainerSet::LinkOdReg))
OD_INHERITED_OFFSETS(OdMetaPersClassSet, OdOffsetsOdMetaClassSet)
OD_INHERITED_OFFSETS(OdMetaNonPersClassSet, OdOffsetsOdMetaClassSet)

using TM = OdTypeMember;  // the sample of the member fields
// Seven fields, numbered 0 to 6, are shared by the member kinds. OdOffsetsOdPersClassMember
// answers member 6 of OdMember with NumArrItems, and member 0 of OdClassMember with LinkOdReg,
// which is measured on OdPersClassMember.
OD_OWN_OFFSETS(OdMember, EndOfChain, Offset<TM>(&OdMember::membername),
               Offset<TM>(&OdMember::linkname), Offset<TM>(&OdMember::accmeth),
               Offset<TM>(&OdMember::accspec), Offset<TM>(&OdMember::storageclass),
               Offset<TM>(&OdMember::modifier), Offset<TM>(&OdMember::NumArrItems))
OD_OWN_OFFSETS(OdClassMember, OdOffsetsOdMember,
               Offset<OdPersClassMember>(&OdClassMember::LinkOdReg))
OD_OWN_OFFSETS(OdOnDemandMember, OdOffsetsOdMember,
               Offset<OdOnDemandMember>(&OdOnDemandMember::LinkOdReg))
OD_OWN_OFFSETS(OdTypeMember, OdOffsetsOdMember, Offset<TM>(&OdTypeMember::typeId))
OD_OWN_OFFSETS(OdContainerMember, OdOffsetsOdMember,
               Offset<OdContainerMember>(&OdContainerMember::LinkOdReg))
OD_INHERITED_OFFSETS(OdPersClassMember, OdOffsetsOdClassMember)
OD_INHERITED_OFFSETS(OdNonPersClassMember, OdOffsetsOdClassMember)
OD_INHERITED_OFFSETS(OdPersContainerMember, OdOffsetsOdContainerMember)

OD_OWN_OFFSETS(OdInherit, EndOfChain, Offset<OdInherit>(&OdInherit::attr),
               Offset<OdInherit>(&OdInherit::classname), Offset<OdInherit>(&OdInherit::LinkOdReg))
using ME = OdIdxMemberEntry;
// OdIdxEntry is the common base of the four entry kinds below, so its significance is measured on
// a member entry for all of them. The name membername is number 1 in OdIdxMemberEntry but 0 in the
// class and fulltext entries, so a number means nothing without its identity.
OD_OWN_OFFSETS(OdIdxEntry, EndOfChain, Offset<ME>(&OdIdxEntry::significance))
OD_OWN_OFFSETS(OdIdxDesc, EndOfChain, Offset<OdIdxDesc>(&OdIdxDesc::linkname),
               Offset<OdIdxDesc>(&OdIdxDesc::LinkOdReg), Offset<OdIdxDesc>(&OdIdxDesc::indexname),
               Offset<OdIdxDesc>(&OdIdxDesc::entries), Offset<OdIdxDesc>(&OdIdxDesc::serviceName))
OD_OWN_OFFSETS(OdIndexDesc, EndOfChain, Offset<OdIndexDesc>(&OdIndexDesc::desc),
               Offset<OdIndexDesc>(&OdIndexDesc::indexname))
OD_OWN_OFFSETS(OdIdxMemberEntry, OdOffsetsOdIdxEntry, Offset<ME>(&OdIdxMemberEntry::null_len),
               Offset<ME>(&OdIdxMemberEntry::membername))
OD_OWN_OFFSETS(OdIdxClassEntry, OdOffsetsOdIdxEntry,
               Offset<OdIdxClassEntry>(&OdIdxClassEntry::membername),
               Offset<OdIdxClassEntry>(&OdIdxClassEntry::pSubEntry))
OD_OWN_OFFSETS(OdIdxCompoundEntry, OdOffsetsOdIdxEntry,
               Offset<OdIdxCompoundEntry>(&OdIdxCompoundEntry::components))
OD_OWN_OFFSETS(OdIdxFulltextEntry, OdOffsetsOdIdxEntry,
               Offset<OdIdxFulltextEntry>(&OdIdxFulltextEntry::membername),
               Offset<OdIdxFulltextEntry>(&OdIdxFulltextEntry::parameters))
OD_OWN_OFFSETS(OdClassNameAlias, EndOfChain,
               Offset<OdClassNameAlias>(&OdClassNameAlias::odaxClassName),
               Offset<OdClassNameAlias>(&OdClassNameAlias::odaxKey),
               Offset<OdClassNameAlias>(&OdClassNameAlias::aliasClassName))

// The parameter set keeps its pairs in one value set (member "params").
namespace {
class ParameterSetProbe : public OdParameterSet {
public:
    // Offset needs a member pointer, while this one measures from the reference GetParams returns.
    // The result is right only as long as that reference leads to a field inside the sample
    // itself, not to something the set merely points to.
    static int32_t ParamsOffset() {
        const OdParameterSet& sample = Sample<OdParameterSet>();
        return static_cast<int32_t>(reinterpret_cast<const char*>(&sample.GetParams()) -
                                    reinterpret_cast<const char*>(&sample));
    }
};
}  // namespace
// The call is evaluated once, when the table is first built; params is member 0 and any other
// number gives -1.
OD_OWN_OFFSETS(OdParameterSet, EndOfChain, ParameterSetProbe::ParamsOffset())
#undef OD_OWN_OFFSETS
#undef OD_INHERITED_OFFSETS
