// Class-number and class-identity lists of the base-class walks.
#include <odcore/odclidlist.h>

#include <algorithm>

namespace {

// Two growing arrays keep class numbers and class identities without duplicates, in the order they
// were added. Add first runs a linear Contains, then enlarges a full array by kGrowth entries,
// then appends; only the entries below count are valid.
constexpr int32_t kGrowth = 32;

// A copy of the first `count` entries in an array `grown` entries long.
template <typename T>
T* Grown(const T* entries, int32_t count, int32_t grown) {
    // Entries from count on stay as new made them, which for uint16_t means indeterminate, so
    // readers must stop at count.
    T* bigger = new T[grown];
    std::copy(entries, entries + count, bigger);
    return bigger;
}

}  // namespace

OdClidList::OdClidList() : capacity(kGrowth), ids(new uint16_t[kGrowth]) {}

OdClidList::~OdClidList() { delete[] ids; }

int OdClidList::Contains(const OdClassId& classId) const {
    return std::find(ids, ids + count, classId.GetClass()) != ids + count ? 1 : 0;
}

int OdClidList::Add(const OdClassId& classId) {
    if (Contains(classId)) return -1;
    if (count == capacity) {
        // The 33rd distinct number finds count and capacity both at 32 and moves to 64 entries;
        // the old array is freed only after the copy has read it.
        uint16_t* bigger = Grown(ids, count, capacity + kGrowth);
        delete[] ids;
        ids = bigger;
        capacity += kGrowth;
    }
    ids[count++] = classId.GetClass();
    return 0;
}

OdClassIdentifierList::OdClassIdentifierList()
    : capacity(kGrowth), items(new OdClassIdentifier[kGrowth]) {}

OdClassIdentifierList::~OdClassIdentifierList() { delete[] items; }

int OdClassIdentifierList::Contains(const OdClassIdentifier& identity) const {
    return std::find(items, items + count, identity) != items + count ? 1 : 0;
}

int OdClassIdentifierList::Add(const OdClassIdentifier& identity) {
    if (Contains(identity)) return -1;
    if (count == capacity) {
        OdClassIdentifier* bigger = Grown(items, count, capacity + kGrowth);
        delete[] items;
        items = bigger;
        capacity += kGrowth;
    }
    items[count++] = identity;
    return 0;
}
