#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// A list kept sorted by the element type's operator<: a new item goes before the first item that is
// not less than it, so among equal items the newest comes first. The insertion is a linear walk on
// purpose: the cross-section point order is not a strict weak ordering (barriers compare by number
// whatever their positions), so the result depends on exactly this walk and no ordered container or
// sort may replace it.
//
// The list holds shared references. A point may sit in a working and a master list at once; it is
// destroyed exactly once, when the last list (or caller) that holds it lets it go. Flushing a list
// lets go of all its items; detaching hands the reference back to the caller.
template <class T>
class HSortedList {
public:
    using Pointer = std::shared_ptr<T>;
    using Items = std::vector<Pointer>;

    void Insert(Pointer item)
    {
        // Room for a short list at once rather than growing it by doubling from one.
        if (items.capacity() == 0)
            items.reserve(kFirstRoom);
        auto it = items.begin();
        for (; it != items.end(); ++it) {
            if (!(**it < *item))
                break;
        }
        items.insert(it, std::move(item));
    }

    // Inserts the items one after the other as Insert would, in O((n + m) log(n + m)) instead of
    // one walk each. Only for element types whose operator< is a strict weak ordering (the zones):
    // the result then equals the walks' result, newer items before equal older ones.
    void InsertAll(Items added)
    {
        std::reverse(added.begin(), added.end());
        const auto less = [](const Pointer& a, const Pointer& b) { return *a < *b; };
        std::stable_sort(added.begin(), added.end(), less);
        Items merged;
        merged.reserve(items.size() + added.size());
        std::merge(std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                   std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()),
                   std::back_inserter(merged), less);
        items = std::move(merged);
    }

    // Lets go of every item the predicate selects, keeping the order of the others; one pass.
    template <class Predicate>
    void DetachIf(Predicate select)
    {
        std::erase_if(items, [&select](const Pointer& p) { return select(p.get()); });
    }

    // Removes the item by identity and hands its reference back; null when it is not in the list.
    Pointer Detach(const T* item)
    {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->get() == item) {
                Pointer held = std::move(*it);
                items.erase(it);
                return held;
            }
        }
        return nullptr;
    }

    bool Contains(const T* item) const
    {
        for (const Pointer& p : items) {
            if (p.get() == item)
                return true;
        }
        return false;
    }

    // The reference this list holds to item, or null.
    Pointer Find(const T* item) const
    {
        for (const Pointer& p : items) {
            if (p.get() == item)
                return p;
        }
        return nullptr;
    }

    void Flush() { items.clear(); }

    // Lets go of every item and hands the list's room over (an empty vector), leaving the list without
    // room: for lists made and ended many times, whose room a later list takes with UseRoom.
    Items GiveRoom()
    {
        items.clear();
        Items room = std::move(items);
        items = Items();
        return room;
    }
    // Takes room for the items from an empty vector given up by another list; only while this list
    // has no room of its own.
    void UseRoom(Items&& room)
    {
        if (items.capacity() != 0)
            return;
        room.clear();
        items = std::move(room);
    }

    std::size_t Count() const { return items.size(); }
    bool Empty() const { return items.empty(); }
    T* First() const { return items.empty() ? nullptr : items.front().get(); }
    T* Last() const { return items.empty() ? nullptr : items.back().get(); }
    T* At(std::size_t index) const { return items[index].get(); }

    // A copy of the references in list order: walks over it stay valid while the list changes.
    Items Snapshot() const { return items; }
    // Snapshot into storage the caller keeps, reusing its room.
    void SnapshotInto(Items& storage) const { storage.assign(items.begin(), items.end()); }
    // The references themselves, without a copy: only for walks that leave the list unchanged.
    const Items& View() const { return items; }

    template <class Predicate>
    bool Any(Predicate select) const
    {
        for (const Pointer& p : items)
            if (select(p.get()))
                return true;
        return false;
    }

    typename Items::const_iterator begin() const { return items.begin(); }
    typename Items::const_iterator end() const { return items.end(); }

private:
    static constexpr std::size_t kFirstRoom = 8;
    Items items;
};
