// The entries of a class extent read in one walk: kept in identity order, found by bisection.
#include <odcore/odloadedextent.h>

#include <algorithm>
#include <utility>

void OdLoadedExtent::Load(std::vector<OdRef> walked, const void* onFile, uint32_t changesNow,
                          const void* by) {
    entries = std::move(walked);
    // The walk delivers identity order; a stable sort keeps the first entry of an identity first
    // should an index ever deliver another order.
    auto before = [](const OdRef& a, const OdRef& b) {
        return KeyOf(a.GetObjId()) < KeyOf(b.GetObjId());
    };
    if (!std::is_sorted(entries.begin(), entries.end(), before))
        std::stable_sort(entries.begin(), entries.end(), before);
    file = onFile;
    changes = changesNow;
    resource = by;
    loaded = true;
}

void OdLoadedExtent::Clear() {
    entries = {};
    loaded = false;
    file = nullptr;
    resource = nullptr;
}

const OdRef* OdLoadedExtent::Find(const OdObjId& id) const {
    const uint64_t key = KeyOf(id);
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), key,
        [](const OdRef& entry, uint64_t wanted) { return KeyOf(entry.GetObjId()) < wanted; });
    return at != entries.end() && KeyOf(at->GetObjId()) == key ? &*at : nullptr;
}
