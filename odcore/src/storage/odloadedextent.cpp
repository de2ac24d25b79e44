// The entries of a class extent read in one walk: kept in identity order, found by bisection (first
// among the few entries around the place the thread found last).
#include <odcore/odloadedextent.h>

#include <algorithm>
#include <cstddef>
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

namespace {

// The position the calling thread found last, in whichever extent: a full open looks up a
// description's members one after another, and the next identity asked for mostly lies a few
// entries before or after the one found last (2 to 7 in a dictionary of three versions). Only a
// guess: the bounds of the window around it are compared first, so a position of another
// extent or of a shorter list costs two comparisons and answers nothing wrong.
thread_local size_t lastFound __attribute__((tls_model("initial-exec"))) = 0;

constexpr size_t kWindow = 8;  // entries searched on either side of the last place

}  // namespace

const OdRef* OdLoadedExtent::Find(const OdObjId& id) const {
    const uint64_t key = KeyOf(id);
    auto before = [](const OdRef& entry, uint64_t wanted) {
        return KeyOf(entry.GetObjId()) < wanted;
    };
    auto first = entries.begin();
    auto last = entries.end();
    // The first entry not before the key (what the bisection of the whole list finds) lies in
    // [low, high] when the entry before low is before the key and the one at high is not.
    const size_t count = entries.size();
    if (count > 0) {
        const size_t guess = std::min(lastFound, count - 1);
        const size_t low = guess > kWindow ? guess - kWindow : 0;
        const size_t high = std::min(guess + kWindow, count - 1);
        if ((low == 0 || before(entries[low - 1], key)) && !before(entries[high], key)) {
            first = entries.begin() + static_cast<std::ptrdiff_t>(low);
            last = entries.begin() + static_cast<std::ptrdiff_t>(high) + 1;
        }
    }
    const auto at = std::lower_bound(first, last, key, before);
    if (at == last || KeyOf(at->GetObjId()) != key) return nullptr;
    lastFound = static_cast<size_t>(at - entries.begin());
    return &*at;
}
