// The non-owning list of screen entities.
#include <ui/scrnlist.h>

#include <scrnenty/scrnenty.h>

bool FScreenEntityList::Add(FScreenEntity* entity) {
    if (entity == nullptr || Contains(entity)) return false;
    entries.push_front(entity);
    where.emplace(entity, entries.begin());
    return true;
}

bool FScreenEntityList::AddAtBack(FScreenEntity* entity) {
    if (entity == nullptr || Contains(entity)) return false;
    entries.push_back(entity);
    where.emplace(entity, std::prev(entries.end()));
    return true;
}

bool FScreenEntityList::Detach(FScreenEntity* entity, bool destroy) {
    const auto found = where.find(entity);
    if (found == where.end()) return false;
    entries.erase(found->second);
    where.erase(found);
    if (destroy) delete entity;
    return true;
}

void FScreenEntityList::Flush() {
    entries.clear();
    where.clear();
}

void FScreenEntityList::FlushAndDelete() {
    Entries taken;
    taken.swap(entries);
    where.clear();
    for (FScreenEntity* entity : taken) delete entity;
}
