// The non-owning list of screen entities.
#include <ui/scrnlist.h>

#include <scrnenty/scrnenty.h>

#include <atomic>

namespace {
// The source of list versions, shared by all lists so that a version is never seen twice.
std::atomic<uint64_t> lastVersion{0};
}  // namespace

FScreenEntityList::FScreenEntityList() { Changed(); }

void FScreenEntityList::Changed() { version = lastVersion.fetch_add(1, std::memory_order_relaxed) + 1; }

bool FScreenEntityList::Add(FScreenEntity* entity) {
    if (entity == nullptr || Contains(entity)) return false;
    entries.push_front(entity);
    where.emplace(entity, entries.begin());
    Changed();
    return true;
}

bool FScreenEntityList::AddAtBack(FScreenEntity* entity) {
    if (entity == nullptr || Contains(entity)) return false;
    entries.push_back(entity);
    where.emplace(entity, std::prev(entries.end()));
    Changed();
    return true;
}

bool FScreenEntityList::Detach(FScreenEntity* entity, bool destroy) {
    const auto found = where.find(entity);
    if (found == where.end()) return false;
    entries.erase(found->second);
    where.erase(found);
    Changed();
    if (destroy) delete entity;
    return true;
}

void FScreenEntityList::Flush() {
    entries.clear();
    where.clear();
    Changed();
}

void FScreenEntityList::FlushAndDelete() {
    Entries taken;
    taken.swap(entries);
    where.clear();
    Changed();
    for (FScreenEntity* entity : taken) delete entity;
}
