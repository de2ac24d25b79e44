// Pending index changes of shadow transactions: the entries a transaction inserted (PseudoIndex,
// in the index's key order, with their duplicates, the level that made each version, a deleted
// mark and the older versions an inner level hid) and the committed entries it deleted
// (ZivCruList). Nothing here touches the index file: committing a level relabels its changes as
// changes of the enclosing level (level 0 discards them all), aborting a level drops the changes
// made above it and brings back the versions they hid. Both remember, per level, what that level
// changed, so ending a nested level costs what it changed, not what the transaction holds.
#pragma once

#include <odindex/odindex_export.h>
#include <odindex/zivdefs.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

class OdTypeMgr;

// The key order of pending entries: the tree's component order over the index's key description,
// with keys in host order (byte-order mode 1, or'ed with 0x80). A key that ends early sorts
// before a longer key that begins with it.
class ODINDEX_EXPORT SortMembdsc {
public:
    SortMembdsc(OdTypeMgr* types, uint16_t count, const membdsc_t* desc);

    // A length of 0 stands for the whole key (the first descriptor's length).
    int CompareKeys(int length1, const uint8_t* key1, int length2, const uint8_t* key2) const;
    uint16_t KeyLength() const { return desc.empty() ? 0 : desc[0].length; }
    const std::vector<membdsc_t>& Descriptors() const { return desc; }

private:
    int CompareMembers(const membdsc_t* d, int n, int len1, const uint8_t* k1, int len2,
                       const uint8_t* k2, int depth) const;

    OdTypeMgr* types;
    std::vector<membdsc_t> desc;
    // Keys made of whole signed 64-bit integers only (one, or components behind a group
    // header): their number, compared without the walk over descriptors; else 0.
    int int64Parts = 0;
    // Keys of one stored object identity (the extents' key): two whole keys are compared as
    // one number, without the walk over descriptors.
    bool objIdKey = false;
};

// The bytes of a pending key or datum: up to 24 of them inside, longer ones on the heap. The
// extents' identities and class numbers and most member keys fit inside, so a pending entry
// makes one allocation, its own.
class ODINDEX_EXPORT PendingBytes {
public:
    PendingBytes() = default;
    PendingBytes(const PendingBytes& other) { assign(other.begin(), other.end()); }
    PendingBytes& operator=(const PendingBytes& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    // Takes other's bytes; other is left empty.
    PendingBytes(PendingBytes&& other) noexcept
        : length(other.length), heap(std::move(other.heap)) {
        std::memcpy(inPlace, other.inPlace, kInPlace);
        other.length = 0;
    }
    // Takes the bytes [first, last), which must not lie in this object.
    void assign(const uint8_t* first, const uint8_t* last);
    const uint8_t* data() const { return heap ? heap.get() : inPlace; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + length; }
    // The same bytes as other.
    bool operator==(const std::vector<uint8_t>& other) const {
        return length == other.size() &&
               (length == 0 || std::memcmp(data(), other.data(), length) == 0);
    }

private:
    static constexpr size_t kInPlace = 24;
    uint8_t inPlace[kInPlace] = {};
    size_t length = 0;
    std::unique_ptr<uint8_t[]> heap;
};

// Blocks of one pending index's structures kept for reuse: its entries, the nodes of its chain
// map and the storage of its one-entry chains. The outermost commit of a batch transaction
// drops every chain at once and the next transaction makes as many again, an entry, a node and
// a chain storage for each; a kept block is handed out again instead of going through the heap. Up to kKeep
// blocks of each of up to kSizes sizes are kept, the others go back to the heap; the kept ones
// are freed with the pool. Used only under what guards its pending index. Under
// AddressSanitizer a kept block is poisoned until it is handed out again.
class ODINDEX_EXPORT PendingBlocks {
public:
    static constexpr uint32_t kKeep = 2048;
    static constexpr int kSizes = 4;

    PendingBlocks() = default;
    PendingBlocks(const PendingBlocks&) = delete;
    PendingBlocks& operator=(const PendingBlocks&) = delete;
    ~PendingBlocks();

    // A block of size bytes (at least a pointer's), aligned as operator new aligns; throws
    // std::bad_alloc as operator new does.
    void* Take(size_t size);
    // Gives back a block of size bytes that Take handed out.
    void Give(void* block, size_t size) noexcept;
    // The blocks of that size kept now.
    uint32_t KeptCount(size_t size) const;

private:
    struct Kept {
        size_t size = 0;  // 0: a free list not yet given a size
        void* first = nullptr;
        uint32_t count = 0;
    };
    Kept kept[kSizes];
};

// The allocator of a pending index's map and chains: single objects from its PendingBlocks,
// arrays (and everything of an allocator made without blocks) from the heap.
template <class T>
class PendingAllocator {
public:
    using value_type = T;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks have new's alignment");

    PendingAllocator() noexcept = default;
    explicit PendingAllocator(PendingBlocks* blocks) noexcept : blocks(blocks) {}
    template <class U>
    PendingAllocator(const PendingAllocator<U>& other) noexcept : blocks(other.blocks) {}

    T* allocate(size_t n) {
        if (Kept(n)) return static_cast<T*>(blocks->Take(sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* block, size_t n) noexcept {
        if (Kept(n))
            blocks->Give(block, sizeof(T));
        else
            std::allocator<T>().deallocate(block, n);
    }
    template <class U>
    bool operator==(const PendingAllocator<U>& other) const noexcept {
        return blocks == other.blocks;
    }

    PendingBlocks* blocks = nullptr;

private:
    bool Kept(size_t n) const noexcept { return blocks && n == 1 && sizeof(T) >= sizeof(void*); }
};

struct PseudoIndexEntry;

// Destroys a pending entry and gives its block back to the blocks it came from (to the heap
// when it came from there).
struct ODINDEX_EXPORT PendingEntryDelete {
    PendingBlocks* blocks = nullptr;
    void operator()(PseudoIndexEntry* entry) const noexcept;
};
using PendingEntryPtr = std::unique_ptr<PseudoIndexEntry, PendingEntryDelete>;

// One version of one pending entry.
struct ODINDEX_EXPORT PseudoIndexEntry {
    PendingBytes key;
    PendingBytes datum;
    uint16_t deleted = 0;  // nonzero: deleted again in the transaction
    uint16_t level = 0;    // the transaction level that made this version
    int16_t ordinal = 0;   // names the duplicate within its key's chain
    PendingEntryPtr older;  // the version an outer level made

    // A new empty entry in a block of blocks (of the heap when null).
    static PendingEntryPtr Make(PendingBlocks* blocks);
    // A copy of this version (key, datum, mark, ordinal) at another level, without older
    // versions, in a block of blocks (of the heap when null).
    PendingEntryPtr CopyAt(uint16_t newLevel, PendingBlocks* blocks) const;
};

// The levels whose change lists name a pending chain, ascending, no repeats: the first four in
// place (a chain is seldom changed at more levels than that), all of them on the heap beyond.
class ODINDEX_EXPORT LevelList {
public:
    bool empty() const { return size() == 0; }
    size_t size() const { return spilled ? more.size() : count; }
    uint16_t operator[](size_t i) const { return spilled ? more[i] : first[i]; }
    uint16_t back() const { return (*this)[size() - 1]; }
    // Adds level in its place; false when it is listed already.
    bool Insert(uint16_t level);
    // Drops the levels above level.
    void DropAbove(uint16_t level);
    void clear() {
        count = 0;
        spilled = false;
        more.clear();
    }

private:
    static constexpr size_t kInPlace = 4;
    uint16_t first[kInPlace] = {};
    uint8_t count = 0;
    bool spilled = false;
    std::vector<uint16_t> more;
};

// The pending entries of one index slot: chains of one key each, kept in key order, no two with
// equal keys; a chain holds the key's duplicates in insertion order.
class ODINDEX_EXPORT PseudoIndex {
public:
    using Chain = std::vector<PendingEntryPtr, PendingAllocator<PendingEntryPtr>>;

    // A chain with the levels whose change lists name it. Invariant: a chain whose entries hold
    // a version made (or relabelled) at level L stands in changedAt[L] and lists L in listedAt
    // (ascending, no repeats) until level L ends.
    struct ChainSlot {
        Chain entries;
        LevelList listedAt;
    };

private:
    // The chains' order: their keys in the sorter's order; a key may also be looked up where
    // it lies.
    struct KeyView {
        const uint8_t* key;
        int length;
    };
    struct KeyOrder {
        using is_transparent = void;
        const SortMembdsc* sorter;
        bool operator()(const PendingBytes& a, const PendingBytes& b) const {
            return Less(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
        }
        bool operator()(const PendingBytes& a, const KeyView& b) const {
            return Less(a.data(), static_cast<int>(a.size()), b.key, b.length);
        }
        bool operator()(const KeyView& a, const PendingBytes& b) const {
            return Less(a.key, a.length, b.data(), static_cast<int>(b.size()));
        }
        bool Less(const uint8_t* a, int al, const uint8_t* b, int bl) const {
            return sorter->CompareKeys(al, a, bl, b) < 0;
        }
    };
    // Chains by their first entry's key (kept inside the node up to 24 bytes). The map's nodes
    // stay where they are, so change lists point at the slots, and a chain is inserted without
    // moving the others.
    using Chains = std::map<PendingBytes, ChainSlot, KeyOrder,
                            PendingAllocator<std::pair<const PendingBytes, ChainSlot>>>;

public:
    // A chain's place in key order; End() stands for none.
    using Position = Chains::const_iterator;

    PseudoIndex(OdTypeMgr* types, uint8_t indexFlags, uint16_t count, const membdsc_t* desc);
    PseudoIndex(const PseudoIndex&) = delete;
    PseudoIndex& operator=(const PseudoIndex&) = delete;

    // The chain of the key (found true), else the first chain after it (found false).
    Position Search(const uint8_t* key, int keyLength, bool& found) const;
    Position Begin() const { return chains.begin(); }
    Position End() const { return chains.end(); }
    // The chain before the position (End(): the last chain), End() when none.
    Position Before(Position at) const { return at == chains.begin() ? chains.end() : std::prev(at); }
    // The chain after the position, End() when none.
    Position After(Position at) const { return at == chains.end() ? at : std::next(at); }

    // Inserts key and datum at the level. -1502 when an index without duplicates already holds
    // a live entry of the key; -1512 when the same datum is live under the key and the index does
    // not allow it twice. A deleted entry of the same datum comes back: made at this level its
    // mark is cleared, else a live copy at this level hides it (an abort of the level restores
    // the deletion). The ordinal of the entry inserted or revived goes to *ordinal.
    int Insert(const uint8_t* key, int keyLength, const uint8_t* datum, int dataLength,
               uint16_t level, int16_t* ordinal = nullptr);
    // Insert where Search answered position and found for the same key, with no change of the
    // pending entries since: a caller that searched already does not search again.
    int InsertAt(Position position, bool found, const uint8_t* key, int keyLength,
                 const uint8_t* datum, int dataLength, uint16_t level, int16_t* ordinal = nullptr);
    // Marks the live entry (key, ordinal) deleted at the level: the entry itself when that level
    // made it, else a deleted copy at the level that hides it. -1501 when there is no such
    // entry; -2017 when it is deleted already.
    int Delete(const uint8_t* key, int keyLength, int16_t ordinal, uint16_t level);

    // The entry of key and ordinal (live or not), or null.
    PseudoIndexEntry* Find(const uint8_t* key, int keyLength, int16_t ordinal) const;
    size_t ChainCount() const { return chains.size(); }
    const Chain& ChainAt(Position position) const { return position->second.entries; }

    // Level ends; level is the level the transaction has returned to. Both visit only the chains
    // changed above that level.
    void CommitLevel(uint16_t level);
    void AbortLevel(uint16_t level);

    uint32_t LiveCount() const { return liveCount; }
    uint8_t Flags() const { return flags; }
    // Changes with every change of the entries (insert, delete, level end), unique across all
    // pending indexes of the process: while it stands, positions and entries found stay valid.
    uint64_t Stamp() const { return stamp; }
    const SortMembdsc& Sorter() const { return sorter; }

private:
    // Names the chain in the change list of the level, once.
    void NoteChanged(ChainSlot& slot, uint16_t level);
    // The change list of the level, made when there is none; the one asked for last is kept at
    // hand (lists are erased only when the transaction ends).
    std::vector<ChainSlot*>& ChangeList(uint16_t level);
    // Takes the change lists of the levels above level off the chains and the map, in order.
    std::vector<ChainSlot*> TakeChangedAbove(uint16_t level);
    // A chain of a list above the level, committed into it: its levels above dropped, its
    // versions above relabelled, the chain listed at the level.
    void CommitSlot(ChainSlot& slot, uint16_t level);

    SortMembdsc sorter;
    // Before the chains: their nodes and storage go back to it as they are destroyed.
    PendingBlocks blocks;
    Chains chains{KeyOrder{&sorter}, Chains::allocator_type(&blocks)};
    // The change list of each level; a level that ended leaves its list empty.
    std::map<uint16_t, std::vector<ChainSlot*>> changedAt;
    std::vector<ChainSlot*>* lastList = nullptr;  // changedAt[lastListLevel], or null
    uint16_t lastListLevel = 0;
    uint32_t liveCount = 0;
    uint8_t flags = 0;
    uint64_t stamp = 0;
    void Changing();
};

// The committed entries deleted in a transaction, each by its key and datum (the entry's
// identity in the tree), with the level that deleted it.
class ODINDEX_EXPORT ZivCruList {
public:
    // An entry's identity as the bytes of its key followed by those of its datum, where the
    // caller holds them: looked up without building the joined bytes.
    struct Identity {
        const uint8_t* key;
        size_t keyLength;
        const uint8_t* datum;
        size_t dataLength;
    };

    // 0, or 1 when the entry is listed already (nothing changes then).
    int Add(const std::vector<uint8_t>& key, const std::vector<uint8_t>& datum, uint16_t level);
    int Add(const Identity& id, uint16_t level);
    bool Contains(const std::vector<uint8_t>& key, const std::vector<uint8_t>& datum) const;
    bool Contains(const Identity& id) const;
    uint32_t Count() const { return static_cast<uint32_t>(entries.size()); }
    void CommitLevel(uint16_t level);
    void AbortLevel(uint16_t level);

private:
    // The joined bytes' order (unsigned, a prefix first), also between joined bytes and an
    // Identity.
    struct Order {
        using is_transparent = void;
        bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
            return a < b;
        }
        bool operator()(const std::vector<uint8_t>& a, const Identity& b) const {
            return Compare(a, b) < 0;
        }
        bool operator()(const Identity& a, const std::vector<uint8_t>& b) const {
            return Compare(b, a) > 0;
        }
        static int Compare(const std::vector<uint8_t>& joined, const Identity& id);
    };
    using Entries = std::map<std::vector<uint8_t>, uint16_t, Order>;

    static Identity View(const std::vector<uint8_t>& key, const std::vector<uint8_t>& datum) {
        return {key.data(), key.size(), datum.data(), datum.size()};
    }
    // Keys and data have their index's full lengths, so key then datum names one entry.
    Entries entries;
    // Each entry stands in the list of the level it carries, exactly once.
    std::map<uint16_t, std::vector<Entries::iterator>> changedAt;
};
