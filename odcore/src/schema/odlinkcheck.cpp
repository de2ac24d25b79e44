// The link-error manager of a dictionary: the list of error objects a link leaves, and the checks
// that mark a description or member with a link error code. A mark is never overwritten, so the
// first failed check of a description is the one reported.
#include <odcore/odclassident.h>
#include <odcore/odlinkerror.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odbasics/odvarray.h>

#include <new>

namespace {

// Marks descriptions and members with link error codes and keeps the list of error objects a
// failed link produces. The checks are independent of the list: each works out one condition and
// passes it to Mark, which writes into the linkErrors or linkError field of the object checked.
// MakeError and MakeRefToDelDescError build error objects and hand them to Add, after which the
// manager owns them until Clear, the destructor or Detach ends that. Because the first mark stays,
// the order in which a caller runs the checks decides which code is reported.
constexpr int kIllegalParameter = -2002;

// Zero means "not marked yet". If a name check has already stored OdERR_LINK_NAME_DIFFERS, a later
// failed kind check leaves that value alone.
void Mark(int32_t& slot, bool failed, int code) {
    if (slot == 0 && failed) slot = code;
}

// The class id of the linked type a description records, for the kinds that record one.
const OdClassId* LinkedClassId(OdMetaType* type) {
    // The result points into the description itself, so it must not be used after the description
    // is gone. Null means the kind records no linked class id, which CheckLinkReg treats as
    // passed.
    if (OdMetaPersContainer* box = type->AsMetaPersContainer()) return &box->LinkOdReg;
    if (OdMetaOnDemand* ref = type->AsMetaOnDemand()) return &ref->LinkOdReg;
    if (OdMetaClassSet* set = type->AsMetaClassSet()) return &set->LinkOdReg;
    if (OdMetaOnDemandSet* refs = type->AsMetaOnDemandSet()) return &refs->LinkOdReg;
    if (OdMetaContainerSet* boxes = type->AsMetaContainerSet()) return &boxes->LinkOdReg;
    return nullptr;
}

bool OfKind(OdMetaType* desc, const OdClassIdentifier& expected) {
    // A null description is of no kind, so CheckKind marks it as failed, whereas NameDiffers lets
    // a null description pass.
    if (!desc) return false;
    // OdMetaClass and OdMetaContainer stand for groups of kinds, so they are tested through the
    // casts of their members; any other expected identifier must equal the description's own.
    if (expected == OdMetaClass::ClassIdentifier)
        return desc->AsMetaPersClass() != nullptr || desc->AsMetaNonPersClass() != nullptr;
    if (expected == OdMetaContainer::ClassIdentifier)
        return desc->AsMetaPersClassSet() != nullptr || desc->AsMetaNonPersClassSet() != nullptr ||
               desc->AsMetaTypeSet() != nullptr || desc->AsMetaOnDemandSet() != nullptr ||
               desc->AsMetaContainerSet() != nullptr;
    return desc->GetClassIdentifier() == expected;
}

bool NameDiffers(OdMetaType* desc, const OdString& linkName) {
    return desc && desc->GetTypeName() != linkName;
}

}  // namespace

OdLinkErrorMgr::~OdLinkErrorMgr() { Clear(); }

int OdLinkErrorMgr::Get(OdLinkError*& error, int position) const {
    // On a bad position the caller's pointer is left unchanged. A pointer handed out here still
    // belongs to the manager and dangles after Clear.
    if (position < 0 || static_cast<size_t>(position) >= errors.size()) return ODVA_ERR_INDEX;
    error = errors[static_cast<size_t>(position)];
    return 0;
}

int OdLinkErrorMgr::Add(OdLinkError* error) {
    try {
        errors.push_back(error);
    } catch (const std::bad_alloc&) {
        // Ownership passes to the manager even when the list cannot grow, so a caller must not
        // delete the error after a failed Add.
        delete error;
        return ODVA_ERR_NOMEM;
    }
    return 0;
}

int OdLinkErrorMgr::MakeError(int code, OdMetaType* type, OdMember* member, OdInherit* relation,
                              OdIndexDesc* index) {
    OdLinkError* error = nullptr;
    switch (code) {
    case OdERR_LINK_INDEX:
        if (type && index) error = new (std::nothrow) OdLinkErrorIndex(type, index);
        break;
    case OdERR_LINK_INHERIT:
        if (type && relation) error = new (std::nothrow) OdLinkErrorInherit(type, relation);
        break;
    case OdERR_LINK_REFERENT:
        // A null member is accepted here: the error text then takes the undefined type's name from
        // the description's own link name.
        if (type) error = new (std::nothrow) OdLinkErrorReferent(type, member);
        break;
    default:
        // Returns before Add, so an unknown code leaves the list untouched.
        return kIllegalParameter;
    }
    return Add(error);
}

int OdLinkErrorMgr::MakeRefToDelDescError(int code, const OdString& className,
                                          const OdString& deletedClassName) {
    auto* error = new (std::nothrow) OdLinkErrorRefToDelDesc(code, className, deletedClassName);
    if (!error) return ODVA_ERR_NOMEM;
    return Add(error);
}

int OdLinkErrorMgr::Clear() {
    for (auto it = errors.rbegin(); it != errors.rend(); ++it) delete *it;
    errors.clear();
    return 0;
}

int OdLinkErrorMgr::Detach() {
    // Empties the list without deleting the errors; whoever fetched the pointers with Get
    // beforehand must now delete them.
    errors.clear();
    return 0;
}

// ---- checks ------------------------------------------------------------------------------------

void OdLinkErrorMgr::CheckUnique(OdMetaType* type, OdMetaType* other) {
    // A null other also differs from type and is marked.
    if (type) Mark(type->linkErrors, other != type, OdERR_LINK_OTHER_OBJECT);
}

void OdLinkErrorMgr::CheckLinkedTo(OdMetaType* type, OdMetaType* current, OdMetaType* wanted) {
    // A null current means nothing is linked yet and passes; only a link to a different
    // description fails.
    if (type) Mark(type->linkErrors, current && current != wanted, OdERR_LINK_OTHER_REFERENT);
}

void OdLinkErrorMgr::CheckLinkedTo(OdMember* member, OdMetaType* current, OdMetaType* wanted) {
    if (member) Mark(member->linkError, current && current != wanted, OdERR_LINK_OTHER_REFERENT);
}

void OdLinkErrorMgr::CheckLinkName(OdMetaType* type, OdMetaType* desc, OdString linkName) {
    if (type) Mark(type->linkErrors, NameDiffers(desc, linkName), OdERR_LINK_NAME_DIFFERS);
}

void OdLinkErrorMgr::CheckLinkName(OdMember* member, OdMetaType* desc, OdString linkName) {
    if (member) Mark(member->linkError, NameDiffers(desc, linkName), OdERR_LINK_NAME_DIFFERS);
}

void OdLinkErrorMgr::CheckKind(OdMetaType* type, OdMetaType* desc,
                               const OdClassIdentifier& expected) {
    if (type) Mark(type->linkErrors, !OfKind(desc, expected), OdERR_LINK_WRONG_KIND);
}

void OdLinkErrorMgr::CheckKind(OdMember* member, OdMetaType* desc,
                               const OdClassIdentifier& expected) {
    if (member) Mark(member->linkError, !OfKind(desc, expected), OdERR_LINK_WRONG_KIND);
}

void OdLinkErrorMgr::CheckVersion(OdMetaType* type, OdMetaType* desc, OdClassId classId) {
    // Without a description there is no id to compare, so a null desc passes.
    if (type && desc) Mark(type->linkErrors, desc->descid != classId, OdERR_LINK_CLASSID_DIFFERS);
}

void OdLinkErrorMgr::CheckLinkReg(OdMetaType* type) {
    if (!type) return;
    const OdClassId* linked = LinkedClassId(type);
    // OdNoClassId is the cleared state; any other recorded id means the link is still kept.
    Mark(type->linkErrors, linked && !(*linked == OdNoClassId), OdERR_LINK_SET_KEEPS_REF);
}

void OdLinkErrorMgr::CheckLinkNameEmpty(OdMetaType* type) {
    if (!type) return;
    const OdString* name = type->GetLinkName();
    // A missing link name counts as empty and passes.
    Mark(type->linkErrors, name && !name->IsEmpty(), OdERR_LINK_SET_KEEPS_REF);
}
