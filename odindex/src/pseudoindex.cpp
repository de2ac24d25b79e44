// Pending index changes of shadow transactions.
#include <odindex/pseudoindex.h>

#include <odtypes/odtypcmp.h>
#include <odtypes/odtypemgr.h>

#include "keylength_p.h"
#include "keyorder_p.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

// ---- kept blocks ----

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// While a free block is kept, the address sanitizer treats its bytes as forbidden, so a use after
// release is still reported although the memory has not gone back to the heap.
#define PENDING_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define PENDING_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define PENDING_POISON(block, size) ((void)(block), (void)(size))
#define PENDING_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

PendingBlocks::~PendingBlocks() {
    for (Kept& list : kept) {
        while (void* block = list.first) {
            // The link to the next block sits in the first bytes of this one, so they must be
            // readable again before it is followed.
            PENDING_UNPOISON(block, list.size);
            list.first = *static_cast<void**>(block);
            ::operator delete(block);
        }
        list.count = 0;
    }
}

// Serves a size from its list of kept blocks, the last one given first; a size without a list, or
// with an empty one, goes to the heap. The caller gets raw memory and has to construct in it.
void* PendingBlocks::Take(size_t size) {
    for (Kept& list : kept) {
        if (list.size != size) continue;
        void* block = list.first;
        if (!block) break;
        PENDING_UNPOISON(block, size);
        list.first = *static_cast<void**>(block);
        --list.count;
        return block;
    }
    return ::operator new(size);
}

void PendingBlocks::Give(void* block, size_t size) noexcept {
    if (!block) return;
    for (Kept& list : kept) {
        // A list takes on the first new size that reaches it and keeps it. Once all lists have
        // their sizes, blocks of any further size go straight back to the heap.
        if (list.size == 0) list.size = size;  // the first free list not yet given a size
        if (list.size != size) continue;
        if (list.count >= kKeep) break;
        *static_cast<void**>(block) = list.first;
        // The link is written into the block itself, so a block needs room for a pointer, and the
        // poisoning has to come after that write.
        PENDING_POISON(block, size);
        list.first = block;
        ++list.count;
        return;
    }
    ::operator delete(block);
}

uint32_t PendingBlocks::KeptCount(size_t size) const {
    for (const Kept& list : kept)
        if (list.size == size) return list.count;
    return 0;
}

#undef PENDING_POISON
#undef PENDING_UNPOISON

// ---- key order ----

SortMembdsc::SortMembdsc(OdTypeMgr* types, uint16_t count, const membdsc_t* d)
    : types(types),
      desc(d, d + count),
      int64Parts(odindex::Int64Parts(d, count)),
      objIdKey(odindex::ObjIdKey(d, count)) {}

int SortMembdsc::CompareKeys(int length1, const uint8_t* key1, int length2,
                             const uint8_t* key2) const {
    // A length of 0 stands for a whole key, not for an empty one.
    if (length1 == 0) length1 = KeyLength();
    if (length2 == 0) length2 = KeyLength();
    if (int64Parts > 0 && length1 == length2 && length1 == KeyLength()) {
        // Both keys whole: component by component as the general walk would compare them.
        constexpr uint8_t kMode = 1 | 0x80;
        return odindex::CompareInt64Parts(key1, key2, int64Parts, kMode);
    }
    if (objIdKey && length1 == odindex::kObjIdKeyLength && length2 == odindex::kObjIdKeyLength) {
        // Both identities whole: the type's order (the block word not counting), as one number.
        const int r = odindex::CompareObjIds(key1, key2);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (desc.empty()) {
        // Without a description the order is by bytes and then by length: 1, 2 comes before 1, 2,
        // 3.
        const int m = std::min(length1, length2);
        const int r = std::memcmp(key1, key2, static_cast<size_t>(std::max(m, 0)));
        if (r != 0) return r < 0 ? -1 : 1;
        return length1 == length2 ? 0 : (length1 < length2 ? -1 : 1);
    }
    return CompareMembers(desc.data(), static_cast<int>(desc.size()), length1, key1, length2,
                          key2, 0);
}

int SortMembdsc::CompareMembers(const membdsc_t* d, int n, int len1, const uint8_t* k1, int len2,
                                const uint8_t* k2, int depth) const {
    // Pending keys are in host order.
    constexpr uint8_t kMode = 1 | 0x80;
    const uint16_t op = types && types->GetFactory() > 4 ? 0x10 : 0x100;
    int r = 0;
    int i = 0;
    // The walk goes on while either key has bytes left. With ascending components of 4 and 8
    // bytes, a 4-byte key sorts before a 12-byte key with the same start, because its second
    // component is empty. OdBPlusTreeIndexService::CompareKey calls these two equal.
    while (r == 0 && i < n && (len1 > 0 || len2 > 0)) {
        const membdsc_t& c = d[i];
        int step = 1;
        if (c.type & MEMB_GROUP) {
            // The flags of a group entry count the entries it spans, itself included. Flags 3 with
            // 5 entries left compares the next two one level deeper and then moves on by three.
            // The span is held between 1 and what is left.
            const int span = std::min<int>(std::max<int>(c.flags, 1), n - i);
            if (depth < 16)
                r = CompareMembers(d + i + 1, span - 1, std::min<int>(len1, c.length), k1,
                                   std::min<int>(len2, c.length), k2, depth + 1);
            step = span;
        } else {
            int l1 = c.length, l2 = c.length;
            if ((c.flags & MEMB_VARIABLE) && types) {
                l1 = odindex::VariableComponentLength(*types, c, k1, len1, kMode);
                l2 = odindex::VariableComponentLength(*types, c, k2, len2, kMode);
            }
            l1 = std::min(l1, std::max(len1, 0));
            l2 = std::min(l2, std::max(len2, 0));
            if (l1 == 0 || l2 == 0) {
                r = l1 > l2 ? 1 : -1;
            } else if (odindex::WholeInt64(c, l1, l2)) {
                // One signed 64-bit value: ordered without the call into the type manager.
                r = odindex::CompareInt64(k1, k2, kMode);
            } else if (c.cmp) {
                int status = 0;
                r = c.cmp(kMode, l1, k1, l2, k2, op, c.count, status);
            } else {
                const int m = std::min(l1, l2);
                r = std::memcmp(k1, k2, static_cast<size_t>(m));
                if (r == 0 && l1 != l2) r = l1 < l2 ? -1 : 1;
            }
            if (r != 0 && (c.flags & MEMB_DESCENDING)) r = -r;
        }
        k1 += c.length;
        k2 += c.length;
        len1 = std::max(0, len1 - c.length);
        len2 = std::max(0, len2 - c.length);
        i += step;
    }
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- entries ----

void PendingBytes::assign(const uint8_t* first, const uint8_t* last) {
    const auto n = static_cast<size_t>(last - first);
    if (n <= kInPlace) {
        // For short bytes the old heap block goes first, so the source must not lie in it; the
        // long branch copies before it lets the old block go.
        heap.reset();
        if (n > 0) std::memcpy(inPlace, first, n);
    } else {
        auto made = std::make_unique<uint8_t[]>(n);
        std::memcpy(made.get(), first, n);
        heap = std::move(made);
    }
    length = n;
}

void PendingEntryDelete::operator()(PseudoIndexEntry* entry) const noexcept {
    entry->~PseudoIndexEntry();
    // The deleter carries the blocks its entry was taken from, so the memory returns to where it
    // came from. Those blocks must outlive every entry made with them.
    if (blocks)
        blocks->Give(entry, sizeof(PseudoIndexEntry));
    else
        ::operator delete(entry);
}

PendingEntryPtr PseudoIndexEntry::Make(PendingBlocks* blocks) {
    void* block = blocks ? blocks->Take(sizeof(PseudoIndexEntry))
                         : ::operator new(sizeof(PseudoIndexEntry));
    return PendingEntryPtr(new (block) PseudoIndexEntry(), PendingEntryDelete{blocks});
}

// The older version is not copied: the caller links it, so that the copy can stand in front of the
// entry it was made from.
PendingEntryPtr PseudoIndexEntry::CopyAt(uint16_t newLevel, PendingBlocks* blocks) const {
    PendingEntryPtr copy = Make(blocks);
    copy->key = key;
    copy->datum = datum;
    copy->deleted = deleted;
    copy->level = newLevel;
    copy->ordinal = ordinal;
    return copy;
}

// ---- pending index ----

PseudoIndex::PseudoIndex(OdTypeMgr* types, uint8_t indexFlags, uint16_t count,
                         const membdsc_t* desc)
    : sorter(types, count, desc), flags(indexFlags) {
    Changing();
}

void PseudoIndex::Changing() {
    // One counter for all indexes gives each change a number of its own, so an equal stamp means
    // the same index, unchanged. Only uniqueness counts, which relaxed order is enough for.
    static std::atomic<uint64_t> stamps{0};
    stamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

PseudoIndex::Position PseudoIndex::Search(const uint8_t* key, int keyLength, bool& found) const {
    // A transaction's new objects enter the extents in rising identity order: their keys mostly
    // go behind the last chain or onto it, which one comparison tells without a descent.
    if (!chains.empty()) {
        const auto last = std::prev(chains.end());
        const int r = sorter.CompareKeys(static_cast<int>(last->first.size()), last->first.data(),
                                         keyLength, key);
        if (r < 0) {
            found = false;
            return chains.end();
        }
        if (r == 0) {
            // No two chains are equal in the order: the one before sorts before the key too.
            found = true;
            return last;
        }
    }
    // Gives the first chain that does not sort before the key; one more comparison tells whether
    // it is the key's own. If not, it is the chain behind the key, which InsertAt takes as its
    // hint.
    const auto at = chains.lower_bound(KeyView{key, keyLength});
    found = at != chains.end() &&
            sorter.CompareKeys(static_cast<int>(at->first.size()), at->first.data(), keyLength,
                               key) == 0;
    return at;
}

// Keeps the levels rising and without duplicates: 2 goes between 1 and 3, and a second 2 is
// refused with false.
bool LevelList::Insert(uint16_t level) {
    // Levels mostly arrive rising: the place is at the end.
    size_t at = size();
    while (at > 0 && (*this)[at - 1] > level) --at;
    if (at > 0 && (*this)[at - 1] == level) return false;
    if (!spilled && count < kInPlace) {
        for (size_t i = count; i > at; --i) first[i] = first[i - 1];
        first[at] = level;
        ++count;
        return true;
    }
    // Once the array in place is full, the whole list moves to more, and first is no longer read.
    if (!spilled) {
        more.assign(first, first + count);
        spilled = true;
    }
    more.insert(more.begin() + static_cast<std::ptrdiff_t>(at), level);
    return true;
}

void LevelList::DropAbove(uint16_t level) {
    if (spilled) {
        while (!more.empty() && more.back() > level) more.pop_back();
        return;
    }
    while (count > 0 && first[count - 1] > level) --count;
}

std::vector<PseudoIndex::ChainSlot*>& PseudoIndex::ChangeList(uint16_t level) {
    // A list in the map stays where it is when others are added, so the last one used can be
    // remembered. Whoever removes lists from changedAt must reset lastList, as CommitLevel does at
    // level 0.
    if (!lastList || lastListLevel != level) {
        lastList = &changedAt[level];
        lastListLevel = level;
    }
    return *lastList;
}

void PseudoIndex::NoteChanged(ChainSlot& slot, uint16_t level) {
    auto& listed = slot.listedAt;
    // A chain stands at most once in the list of a level, and its own listedAt tells that without
    // searching the list.
    if (!listed.empty() && listed.back() == level) return;
    if (!listed.Insert(level)) return;
    ChangeList(level).push_back(&slot);
}

std::vector<PseudoIndex::ChainSlot*> PseudoIndex::TakeChangedAbove(uint16_t level) {
    std::vector<ChainSlot*> taken;
    // The lists are emptied, not erased: the next level of the same depth fills them again
    // without making them anew.
    for (auto it = changedAt.upper_bound(level); it != changedAt.end(); ++it) {
        // A chain changed at several of these levels is taken once for each, so the caller must
        // cope with the same slot twice.
        taken.insert(taken.end(), it->second.begin(), it->second.end());
        it->second.clear();
    }
    for (ChainSlot* slot : taken) slot->listedAt.DropAbove(level);
    return taken;
}

int PseudoIndex::Insert(const uint8_t* key, int keyLength, const uint8_t* datum, int dataLength,
                        uint16_t level, int16_t* ordinal) {
    bool found = false;
    const Position position = Search(key, keyLength, found);
    return InsertAt(position, found, key, keyLength, datum, dataLength, level, ordinal);
}

namespace {
PendingBytes ChainKey(const uint8_t* key, int keyLength) {
    PendingBytes bytes;
    bytes.assign(key, key + std::max(keyLength, 0));
    return bytes;
}
}  // namespace

// position and found must come from Search for this same key, with no change of the index since.
int PseudoIndex::InsertAt(Position position, bool found, const uint8_t* key, int keyLength,
                          const uint8_t* datum, int dataLength, uint16_t level,
                          int16_t* ordinal) {
    Changing();
    auto entry = [&] {
        PendingEntryPtr made = PseudoIndexEntry::Make(&blocks);
        made->key.assign(key, key + keyLength);
        made->datum.assign(datum, datum + dataLength);
        made->level = level;
        return made;
    };
    if (!found) {
        if (ordinal) *ordinal = 0;
        // The search's position is the chain after the key: the place the new chain goes.
        ChainSlot& slot =
            chains.emplace_hint(position, ChainKey(key, keyLength),
                                ChainSlot{Chain(Chain::allocator_type(&blocks)), {}})
                ->second;
        slot.entries.push_back(entry());
        NoteChanged(slot, level);
        ++liveCount;
        return 0;
    }
    // The chain stays; only its entries change.
    ChainSlot& slot = const_cast<ChainSlot&>(position->second);
    Chain& chain = slot.entries;
    // In an index without duplicates one live entry in the chain refuses the key; a chain of
    // deleted entries lets it in.
    if (!(flags & IDX_FLAG_DUPLICATES)) {
        for (const auto& e : chain)
            if (!e->deleted) return IDX_ERR_KEY_EXISTS;
    }
    const auto length = static_cast<size_t>(std::max(dataLength, 0));
    for (auto& e : chain) {
        if (e->datum.size() != length ||
            (length > 0 && std::memcmp(e->datum.data(), datum, length) != 0))
            continue;
        if (e->deleted) {
            // The deleted entry with this datum comes back under its old ordinal instead of a new
            // one being added behind it.
            if (ordinal) *ordinal = e->ordinal;
            if (e->level == level) {
                e->deleted = 0;
            } else {
                // A live copy at this level hides the deletion, which an abort brings back.
                PendingEntryPtr revived = e->CopyAt(level, &blocks);
                revived->deleted = 0;
                revived->older = std::move(e);
                e = std::move(revived);
            }
            NoteChanged(slot, level);
            ++liveCount;
            return 0;
        }
        if (!(flags & IDX_FLAG_SAME_DATUM)) return IDX_ERR_DATUM_EXISTS;
    }
    auto added = entry();
    // Ordinals of deleted entries stay taken: with 0, 1 and 2 in the chain and 1 deleted, the new
    // entry gets 3. back() is valid because no chain is left empty in the map; AbortLevel erases
    // those.
    added->ordinal = static_cast<int16_t>(chain.back()->ordinal + 1);
    if (ordinal) *ordinal = added->ordinal;
    chain.push_back(std::move(added));
    NoteChanged(slot, level);
    ++liveCount;
    return 0;
}

// Finds deleted entries too, so the caller has to look at deleted. The entry stays the index's own
// and may go with a later commit or abort.
PseudoIndexEntry* PseudoIndex::Find(const uint8_t* key, int keyLength, int16_t ordinal) const {
    bool found = false;
    const Position position = Search(key, keyLength, found);
    if (!found) return nullptr;
    for (const auto& e : position->second.entries)
        if (e->ordinal == ordinal) return e.get();
    return nullptr;
}

int PseudoIndex::Delete(const uint8_t* key, int keyLength, int16_t ordinal, uint16_t level) {
    Changing();
    bool found = false;
    const Position position = Search(key, keyLength, found);
    if (!found) return IDX_ERR_NOT_FOUND;
    ChainSlot& slot = const_cast<ChainSlot&>(position->second);
    for (auto& e : slot.entries) {
        if (e->ordinal != ordinal) continue;
        if (e->deleted) return -2017;
        // The entry is marked, not removed. In the level that wrote it the flag is enough; from
        // another level a deleted copy goes in front, so that AbortLevel can bring the live one
        // back.
        if (e->level == level) {
            e->deleted = 1;
        } else {
            PendingEntryPtr gone = e->CopyAt(level, &blocks);
            gone->deleted = 1;
            gone->older = std::move(e);
            e = std::move(gone);
        }
        NoteChanged(slot, level);
        --liveCount;
        return 0;
    }
    return IDX_ERR_NOT_FOUND;
}

void PseudoIndex::CommitLevel(uint16_t level) {
    Changing();
    if (level == 0) {
        chains.clear();
        changedAt.clear();
        lastList = nullptr;
        liveCount = 0;
        return;
    }
    // The lists above the level are walked where they stand, not gathered first (a store's own
    // level lists a chain or two): each chain's levels above go before it is relabelled and
    // listed at the level, as TakeChangedAbove leaves them; the lists are emptied, not erased.
    for (auto it = changedAt.upper_bound(level); it != changedAt.end(); ++it) {
        std::vector<ChainSlot*>& listed = it->second;
        // CommitSlot may add a list for level while this loop runs. That list lies before the
        // range walked here, and adding to the map leaves iterators and references to the others
        // valid.
        for (ChainSlot* slot : listed) CommitSlot(*slot, level);
        listed.clear();
    }
}

void PseudoIndex::CommitSlot(ChainSlot& slot, uint16_t level) {
    slot.listedAt.DropAbove(level);
    for (auto& e : slot.entries) {
        if (e->level <= level) continue;
        // With versions of levels 3, 2, 1 and 0 and a commit to level 1, the newest becomes level
        // 1, those of 2 and 1 go, and that of 0 stays so that AbortLevel(0) can restore it.
        // liveCount does not change, since the newest version stays the visible one.
        e->level = level;
        // Versions of the enclosing level are now replaced within that level.
        // The version is taken out before the one holding it goes: a move straight from
        // inside the entry being replaced would read its deleter after freeing it.
        while (e->older && e->older->level >= level) {
            PendingEntryPtr next = std::move(e->older->older);
            e->older = std::move(next);
        }
    }
    // What the inner levels changed is now a change of this one.
    NoteChanged(slot, level);
}

namespace {
uint32_t LiveEntries(const PseudoIndex::Chain& chain) {
    uint32_t live = 0;
    for (const auto& e : chain)
        if (!e->deleted) ++live;
    return live;
}
}  // namespace

void PseudoIndex::AbortLevel(uint16_t level) {
    Changing();
    bool emptied = false;
    for (ChainSlot* slot : TakeChangedAbove(level)) {
        Chain& chain = slot->entries;
        const uint32_t liveBefore = LiveEntries(chain);
        for (auto& e : chain) {
            // With versions of levels 3, 2 and 0, an abort to level 1 brings that of 0 back. An
            // entry with no older version becomes null and is removed from the chain below.
            while (e && e->level > level) {
                PendingEntryPtr older = std::move(e->older);  // out before e goes
                e = std::move(older);
            }
        }
        chain.erase(std::remove(chain.begin(), chain.end(), nullptr), chain.end());
        liveCount = liveCount - liveBefore + LiveEntries(chain);
        if (!chain.empty()) continue;
        emptied = true;
        // A chain made above the level stands in no list below it; should one, drop it there too.
        for (size_t i = 0; i < slot->listedAt.size(); ++i) {
            auto& list = ChangeList(slot->listedAt[i]);
            list.erase(std::remove(list.begin(), list.end(), slot), list.end());
        }
        slot->listedAt.clear();
    }
    // The chains are erased only after the loop, because the same slot may have come up in it more
    // than once.
    if (emptied)
        std::erase_if(chains, [](const auto& chain) { return chain.second.entries.empty(); });
}

// ---- deleted committed entries ----

int ZivCruList::Order::Compare(const std::vector<uint8_t>& joined, const Identity& id) {
    // The joined bytes against the key's bytes, then what is left of them against the datum's.
    const size_t size = joined.size();
    // Compares as if key and datum were one run of bytes, so a lookup needs no joined copy. Where
    // the stored bytes end early with all before them equal, they sort first.
    const size_t head = std::min(size, id.keyLength);
    if (head > 0) {
        if (const int r = std::memcmp(joined.data(), id.key, head); r != 0) return r;
    }
    if (size < id.keyLength) return -1;
    const size_t rest = size - id.keyLength;
    const size_t tail = std::min(rest, id.dataLength);
    if (tail > 0) {
        if (const int r = std::memcmp(joined.data() + id.keyLength, id.datum, tail); r != 0)
            return r;
    }
    return rest < id.dataLength ? -1 : (rest > id.dataLength ? 1 : 0);
}

int ZivCruList::Add(const std::vector<uint8_t>& key, const std::vector<uint8_t>& datum,
                    uint16_t level) {
    return Add(View(key, datum), level);
}

int ZivCruList::Add(const Identity& id, uint16_t level) {
    auto it = entries.lower_bound(id);
    // An entry that is already listed keeps its level and gives 1; a new one gives 0.
    if (it != entries.end() && Order::Compare(it->first, id) == 0) return 1;
    std::vector<uint8_t> joined;
    joined.reserve(id.keyLength + id.dataLength);
    joined.insert(joined.end(), id.key, id.key + id.keyLength);
    joined.insert(joined.end(), id.datum, id.datum + id.dataLength);
    it = entries.emplace_hint(it, std::move(joined), level);
    // The iterator stays valid until its own entry is erased. Each entry stands in one list only,
    // which AbortLevel relies on when it erases through these iterators.
    changedAt[level].push_back(it);
    return 0;
}

bool ZivCruList::Contains(const std::vector<uint8_t>& key,
                          const std::vector<uint8_t>& datum) const {
    return Contains(View(key, datum));
}

bool ZivCruList::Contains(const Identity& id) const {
    return !entries.empty() && entries.find(id) != entries.end();
}

void ZivCruList::CommitLevel(uint16_t level) {
    if (level == 0) {
        entries.clear();
        changedAt.clear();
        return;
    }
    const auto first = changedAt.upper_bound(level);
    if (first == changedAt.end()) return;
    // Made only when there is something to move. The level lies below first, so this list falls
    // outside the range that is walked and then erased.
    auto& into = changedAt[level];
    for (auto it = first; it != changedAt.end(); ++it) {
        for (const auto entry : it->second) entry->second = level;
        into.insert(into.end(), it->second.begin(), it->second.end());
    }
    changedAt.erase(first, changedAt.end());
}

void ZivCruList::AbortLevel(uint16_t level) {
    const auto first = changedAt.upper_bound(level);
    for (auto it = first; it != changedAt.end(); ++it)
        for (const auto entry : it->second) entries.erase(entry);
    // These lists hold iterators to the entries just erased, so they have to go as well.
    changedAt.erase(first, changedAt.end());
}
