// Helpers of index binding and the compound-index pass: the persistent class of a handle and
// the member identity an index member path ends at.
#pragma once

#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>

#include "odqdict.h"

namespace odqt {

// The persistent-class description behind a handle; null for none or another kind.
inline OdMetaPersClass* PersClassOf(OdMetaTypeHandle* handle) {
    int err = 0;
    OdMetaClass* cls = handle ? odq::ClassOfHandle(handle, err) : nullptr;
    return cls ? cls->AsMetaPersClass() : nullptr;
}

// The identity of the member a path reads (what query elements carry as memberId); null for
// compounds.
inline const void* MemberIdOf(OdIndexMP* path) {
    OdMember* member = path ? path->GetMember() : nullptr;
    return member ? member->GetMemberId() : nullptr;
}

}  // namespace odqt
