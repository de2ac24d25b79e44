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

// The bucket of the class a path's index belongs to, the index opened. A path inside another
// (a compound's component, a class path's sub-path) shares the index of the path at the top,
// which its own opening does not open: the top path is opened first. A top path that cannot be
// opened is left to the index evaluation and the service look-up, which report what is missing.
// rc as the path's own GetBucket.
inline OdBucket* IndexBucketOf(OdIndexMP* path, OdBase* base, int& rc) {
    OdIndexMP* top = path;
    for (int depth = 0; top->parent && depth < 64; ++depth) top = top->parent;
    if (top != path) top->GetBucket(base, rc, 1);
    rc = 0;
    return path->GetBucket(base, rc, 1);
}

}  // namespace odqt
