// The non-owning list of screen entities.
#include <ui/scrnlist.h>

#include <scrnenty/scrnenty.h>

#include <atomic>

namespace {
// The source of list versions, shared by all lists so that a version is never seen twice.
std::atomic<uint64_t> lastVersion{0};
}  // namespace

FScreenEntityList::FScreenEntityList() {
    Changed();
    // The first version doubles as identity: a new list at a destroyed list's address still has a
    // different instance.
    instance = version;
}

// fetch_add returns the old value, so versions start at 1. Relaxed order suffices for uniqueness.
void FScreenEntityList::Changed() { version = lastVersion.fetch_add(1, std::memory_order_relaxed) + 1; }

namespace {
// The changes kept at most; past it the older half goes.
constexpr std::size_t kKeptChanges = 4096;
}  // namespace

// While changes are kept, keptFrom + kept.size() equals changes. Dropping 2048 of 4096 entries
// therefore raises keptFrom by 2048.
void FScreenEntityList::Note(FScreenEntity* entity, bool added, int64_t key) {
    ++changes;
    if (!keeping) return;
    if (kept.size() == kKeptChanges) {
        kept.erase(kept.begin(), kept.begin() + kKeptChanges / 2);
        keptFrom += kKeptChanges / 2;
    }
    kept.push_back({entity, added, key});
}

void FScreenEntityList::Forget() {
    ++changes;
    kept.clear();
    // Earlier counts now lie below keptFrom, so ChangesSince refuses them and the reader must
    // start afresh.
    keptFrom = changes;
}

void FScreenEntityList::KeepChanges() const {
    if (keeping) return;
    keeping = true;
    kept.clear();
    keptFrom = changes;
}

bool FScreenEntityList::ChangesSince(
    uint64_t count, const std::function<void(FScreenEntity* entity, bool added, int64_t key)>& visit) const {
    if (!keeping) {
        KeepChanges();
        return false;
    }
    // With keptFrom 8 and count 10, the visit starts at index 2; count equal to changes visits
    // nothing and succeeds.
    if (count < keptFrom || count > changes) return false;
    for (std::size_t i = static_cast<std::size_t>(count - keptFrom); i < kept.size(); ++i)
        visit(kept[i].entity, kept[i].added, kept[i].key);
    return true;
}

bool FScreenEntityList::Add(FScreenEntity* entity) {
    if (entity == nullptr || Contains(entity)) return false;
    // Front keys fall and back keys rise, so key order matches list order without renumbering.
    entries.push_front(entity);
    where.emplace(entity, Place{entries.begin(), --frontKey});
    Note(entity, true, frontKey);
    Changed();
    return true;
}

bool FScreenEntityList::AddAtBack(FScreenEntity* entity) {
    if (entity == nullptr || Contains(entity)) return false;
    entries.push_back(entity);
    where.emplace(entity, Place{std::prev(entries.end()), ++backKey});
    Note(entity, true, backKey);
    Changed();
    return true;
}

bool FScreenEntityList::Detach(FScreenEntity* entity, bool destroy) {
    const auto found = where.find(entity);
    if (found == where.end()) return false;
    const int64_t key = found->second.key;
    entries.erase(found->second.at);
    where.erase(found);
    Note(entity, false, key);
    Changed();
    // Deleted last; kept notes may still hold the pointer, so readers must not dereference a
    // detached entity.
    if (destroy) delete entity;
    return true;
}

void FScreenEntityList::Flush() {
    entries.clear();
    where.clear();
    Forget();
    Changed();
}

void FScreenEntityList::FlushAndDelete() {
    Entries taken;
    // The list is already empty when the destructors run.
    taken.swap(entries);
    where.clear();
    Forget();
    Changed();
    for (FScreenEntity* entity : taken) delete entity;
}
