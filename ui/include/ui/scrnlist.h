#pragma once
// FScreenEntityList: a list of screen-entity pointers that does not own them unless asked to
// delete. Adding puts an entry at the front, walks run front to back (the most recently added
// first). An entity is in a list at most once; detaching one is constant time, so removing the
// entities of an object from a list of 10^5 stays cheap.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

class FScreenEntity;

class FScreenEntityList {
public:
    using Entries = std::list<FScreenEntity*>;
    using const_iterator = Entries::const_iterator;

    FScreenEntityList();
    // Detaches every entry without deleting it.
    ~FScreenEntityList() = default;
    FScreenEntityList(const FScreenEntityList&) = delete;
    FScreenEntityList& operator=(const FScreenEntityList&) = delete;

    // Puts entity at the front; false (nothing changes) for null or an entity already listed.
    bool Add(FScreenEntity* entity);
    // Puts entity at the back (the selection's order of the views); false as for Add.
    bool AddAtBack(FScreenEntity* entity);
    // Takes entity out of the list; with destroy it is also deleted. False when it was not listed
    // (then nothing is deleted).
    bool Detach(FScreenEntity* entity, bool destroy = false);
    // Makes room for count entries in all, so adding up to that many does not grow the index.
    void Reserve(std::size_t count) { where.reserve(count); }
    bool Contains(FScreenEntity* entity) const { return where.count(entity) != 0; }
    // The first entry (front to back) for which predicate(entry, argument) holds; null when none.
    template <class Predicate, class Argument>
    FScreenEntity* FirstThat(Predicate predicate, Argument argument) const {
        for (FScreenEntity* entity : entries)
            if (predicate(entity, argument)) return entity;
        return nullptr;
    }
    bool IsEmpty() const { return entries.empty(); }
    std::size_t Count() const { return entries.size(); }
    FScreenEntity* Front() const { return entries.empty() ? nullptr : entries.front(); }
    FScreenEntity* Back() const { return entries.empty() ? nullptr : entries.back(); }
    // Empties the list without deleting the entities.
    void Flush();
    // Empties the list and deletes every entity, front first.
    void FlushAndDelete();

    // Moves on every change of the entries or their order, to a value no list (this one or any
    // other) has had before: equal versions mean the same list unchanged since.
    uint64_t Version() const { return version; }

    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }

private:
    void Changed();

    Entries entries;
    uint64_t version;
    std::unordered_map<FScreenEntity*, Entries::iterator> where;
};
