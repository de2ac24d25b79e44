#pragma once
// FScreenEntityList: a list of screen-entity pointers that does not own them unless asked to
// delete. Adding puts an entry at the front, walks run front to back (the most recently added
// first). An entity is in a list at most once; detaching one is constant time, so removing the
// entities of an object from a list of 10^5 stays cheap.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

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

    // Who keeps something derived from the entries can take up what changed since instead of
    // walking them all again:
    // - Instance: a value no other list (live or gone) has, so that a list made at the address
    //   of one gone is not taken for it;
    // - OrderKey: a number of each entry that rises from front to back (0 when not listed);
    // - Changes: the count of adds and detaches so far, a flush counting as one;
    // - ChangesSince: calls visit(entity, added, key) for each add and detach after the count was
    //   count, oldest first (a detached entity may have been destroyed since). False, visiting
    //   nothing, when they are not kept: before the first question, after a flush, or once more
    //   than a few thousand came since (the keeper then starts again from the entries).
    uint64_t Instance() const { return instance; }
    int64_t OrderKey(FScreenEntity* entity) const {
        const auto found = where.find(entity);
        return found != where.end() ? found->second.key : 0;
    }
    uint64_t Changes() const { return changes; }
    bool ChangesSince(uint64_t count,
                      const std::function<void(FScreenEntity* entity, bool added, int64_t key)>& visit) const;
    // Starts keeping the changes from now on (ChangesSince's first question does the same).
    void KeepChanges() const;

    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }

private:
    struct Place {
        Entries::iterator at;
        int64_t key;
    };
    struct Change {
        FScreenEntity* entity;
        bool added;
        int64_t key;
    };
    void Changed();
    void Note(FScreenEntity* entity, bool added, int64_t key);
    void Forget();

    Entries entries;
    uint64_t version;
    uint64_t instance;
    std::unordered_map<FScreenEntity*, Place> where;
    int64_t frontKey = 0;
    int64_t backKey = 0;
    uint64_t changes = 0;
    // The kept changes, the first of them change number keptFrom + 1; kept only once asked for.
    mutable bool keeping = false;
    mutable uint64_t keptFrom = 0;
    mutable std::vector<Change> kept;
};
