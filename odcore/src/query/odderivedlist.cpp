// Derived-class lists: filling a list with a class and its descendants from the dictionary, and
// the membership test that grows the list when it meets a family member added later.
#include <odcore/odderivedlist.h>

#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>

#include <cstring>

#include "odqdict.h"

namespace {

// A derivation deeper than this can only come from a damaged dictionary (a class that is its
// own descendant); the walk ends there instead of recursing without end.
constexpr int kMaxDerivationDepth = 256;

}  // namespace

OdDerivedList::OdDerivedList() : OdCList(sizeof(OdClassId), 1, nullptr) {}

OdDerivedList::~OdDerivedList() = default;

int OdDerivedList::AddClass(OdMetaClass* cls, int loadMode) {
    short mode = static_cast<short>(loadMode & 0xFFFF);
    if (mode == 0) mode = 1;
    return AddClassAt(cls, mode, 0);
}

int OdDerivedList::AddClassAt(OdMetaClass* cls, short loadMode, int depth) {
    if (!cls) return OdERR_ILLEGAL_PARAM;
    if (depth > kMaxDerivationDepth) return OdERR_INTERNAL;
    if (!dictionary) dictionary = cls->GetDictionary();
    const OdClassId id = cls->handle ? *cls->handle->GetDescId() : *OdInvalidClassId();
    if (int err = Insert(GetCount(), &id)) return err;
    for (long i = 0;; ++i) {
        OdMetaTypeHandle* handle = nullptr;
        int err = odq::DerivedHandleOf(cls, i, handle);
        if (err == OdERR_END_OF_SET) return 0;
        if (err != 0) return err;
        if (!handle) continue;
        OdMetaType* desc = handle->GetClassPtr(err, loadMode);
        if (err != 0) return err;
        OdMetaClass* derived = desc ? desc->AsMetaClass() : nullptr;
        if (!derived) continue;
        if ((err = AddClassAt(derived, loadMode, depth + 1)) != 0) return err;
    }
}

bool OdDerivedList::HoldsClassNumber(uint16_t classNumber) const {
    // The elements are class ids in one contiguous block: the test reads their class numbers in
    // place.
    for (uint32_t i = 0; i < count; ++i) {
        OdClassId id;
        std::memcpy(static_cast<void*>(&id), buffer + size_t{i} * sizeof(OdClassId), sizeof id);
        if (id.GetClass() == classNumber) return true;
    }
    return false;
}

int OdDerivedList::IsDerivedFrom(const OdClassId& classId) {
    if (HoldsClassNumber(classId.GetClass())) return 1;
    if (!dictionary || GetCount() == 0) return 0;
    OdClassId root;
    // A root without class id (a class that had no handle) has no family to grow.
    if (Get(0, &root) != 0 || root == OdNoClassId) return 0;
    OdMetaTypeHandle* handle = odq::HandleOfClassId(dictionary, classId);
    int err = 0;
    OdMetaClass* cls = odq::ClassOfHandle(handle, err);
    if (!cls || !odq::DerivesFrom(cls, root)) return 0;
    // The family grew after the list was built: the class joins it with its own descendants. A
    // failure there leaves the answer as it is.
    AddClass(cls, 0);
    return 1;
}

void OdDerivedList::Add(const OdClassId& classId) {
    if (HoldsClassNumber(classId.GetClass())) return;
    Insert(GetCount(), &classId);
}
