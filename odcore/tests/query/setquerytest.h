// Helpers of the set-query and reference-list-query tests on the object-store fixture: stored
// panels and the values of a set's members.
#pragma once

#include <odcore/odlockspec.h>
#include <odcore/odobjset.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../storage/objectstoretest.h"

namespace setquerytest {

// A panel of that height stored in the database; the caller holds its one link count.
inline Panel* StorePanel(OdBase& base, int32_t height) {
    auto* panel = new Panel();
    EXPECT_EQ(panel->Assign(&base), 0);
    panel->height = height;
    EXPECT_EQ(panel->Store(), 0);
    return panel;
}

// The reference of a stored panel that is not kept in memory.
inline OdRef StoredPanelRef(OdBase& base, int32_t height) {
    Panel* panel = StorePanel(base, height);
    OdRef ref;
    panel->GetRef(ref);
    panel->Forget();
    return ref;
}

// One field of every member of the set, in set order, read without lock or watch.
template <class T>
std::vector<int32_t> MemberValues(OdObjectSet& set, int32_t T::*field) {
    std::vector<int32_t> out;
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    for (long i = 0;; ++i) {
        OdObject* object = nullptr;
        if (set.Get(object, i, OdSTART, &noLock, &noWatch) != 0 || !object) break;
        out.push_back(static_cast<T*>(object)->*field);
        object->Forget();
    }
    return out;
}

}  // namespace setquerytest
