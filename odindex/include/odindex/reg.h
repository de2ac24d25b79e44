// The node registry of one open index: the one place where the in-memory objects of its tree
// nodes and duplicate nodes live, keyed by record id, with use counts, a bounded cache of unused
// objects in least-recently-released order and a generation that makes every entry stale at once.
// Inside a transaction a changed tree node or duplicate node can be held back: it stays
// registered, used or not, until its owner writes all held nodes at once (WriteHeld) or forgets
// them (DropHeld).
#pragma once

#include <odindex/odindex_export.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct idxmgm_t;

enum : uint8_t {
    REG_KIND_ANY = 0,
    REG_KIND_NODE = 1,
    REG_KIND_DUP = 0xFF,
};

// The registry's generation: a number that is set or raised to make every entry stale, and a
// count of those changes that never repeats, for holders that remember the generation they saw.
class RegGeneration {
public:
    RegGeneration& operator=(uint32_t v) {
        value = v;
        ++changes;
        return *this;
    }
    RegGeneration& operator+=(uint32_t d) { return *this = value + d; }
    operator uint32_t() const { return value; }
    uint64_t Changes() const { return changes; }

private:
    uint32_t value = 0;
    uint64_t changes = 0;
};

class ODINDEX_EXPORT Reg {
public:
    struct Entry {
        uint32_t id = 0;
        void* object = nullptr;
        uint32_t generation = 0;
        uint16_t uses = 0;
        uint8_t kind = 0;
        uint32_t serial = 0;  // registration stamp: a use given back under an old stamp is ignored
        bool released = false;  // unused and waiting in the cache list
        bool held = false;      // changed in memory only; never evicted or destroyed while set
        bool kept = false;      // written by WriteHeld with keep; likewise until ReturnKept
        Entry* older = nullptr;  // neighbours in the cache list while released
        Entry* newer = nullptr;
    };

    Reg(idxmgm_t* owner, int16_t cacheSize);
    ~Reg();
    Reg(const Reg&) = delete;
    Reg& operator=(const Reg&) = delete;

    // Registers object for id with one use. A stale entry of id is replaced: its object goes at
    // once when unused; one still in use stays, with its use count, until its last use comes back
    // (UnGet under its stamp), and goes then. IDX_REG_PRESENT for a current entry of id;
    // IDX_ERR_NOMEM (nothing registered, nothing replaced).
    int Put(uint32_t id, uint8_t kind, void* object);
    int Get(uint32_t id, uint8_t kind, void** object);
    // Gives back a use; the remaining use count on success. With a serial other than 0 the use is
    // given back only when the entry still carries that registration stamp, or when the object is
    // one Put replaced while in use, which its last use destroys (or hands to the caller, with
    // object); -1304 (or -1302 for an entry of another kind) when neither.
    int UnGet(uint32_t id, uint8_t kind, void** object = nullptr, uint32_t serial = 0);
    int Delete(uint32_t id, uint8_t kind, void** object = nullptr);
    // Delete for the object registered under serial alone, whatever its uses: the entry of id
    // while it carries that stamp, or an object Put replaced while in use (the uses of its other
    // holders then count for nothing). With object the caller takes it over, else it is
    // destroyed. 0; IDX_REG_ABSENT when no object of id is registered under serial (never under
    // 0); IDX_REG_KIND for an entry of another kind.
    int DeleteUnder(uint32_t id, uint8_t kind, uint32_t serial, void** object = nullptr);
    int DeleteAt(uint32_t position, uint32_t* id, uint8_t* kind);
    int Refresh(uint32_t id, uint8_t kind, void* object);
    int SetSize(int16_t cacheSize);

    // Holds back the write of the object registered for id under serial as kind (a tree node or
    // a duplicate node): true when it is held (or was already); false when id is not registered
    // under that serial and kind, and the caller writes the object itself.
    bool Hold(uint32_t id, uint32_t serial, uint8_t kind = REG_KIND_NODE);
    // Writes every held object with write (a duplicate node with writeDup, when given), in
    // ascending record id order (the order of the file).
    // A written object is no longer held and, when nobody uses it, goes to the cache (or is
    // destroyed) as if its last use were given back now; with keep it stays where it is, neither
    // evicted nor destroyed, until ReturnKept (write lent its bytes to the file's transaction).
    // Stops at the first negative result and returns it, with the objects not written still
    // held; 0 otherwise. The registry is not locked while write runs. ahead, when given, is told
    // the id of the next object to be written before each write (a hint for the file: it changes
    // nothing), and is not locked either.
    int WriteHeld(int (*write)(void* object), bool keep = false,
                  void (*ahead)(idxmgm_t* owner, uint32_t id) = nullptr,
                  int (*writeDup)(void* object) = nullptr);
    // Ends the keep of every object WriteHeld kept: each unused one goes to the cache (or is
    // destroyed) as if its last use were given back now.
    void ReturnKept();
    // Forgets every held mark without writing: for changes that are being discarded.
    void DropHeld();
    uint32_t Held() const { return heldCount; }

    // The object registered for id under serial, when it is of the kind, current (not stale)
    // and in use; null otherwise. No use is taken: for a holder of a use that needs the object.
    void* Peek(uint32_t id, uint8_t kind, uint32_t serial);

    // The object registered for id, when it is of the kind and current, without a use taken:
    // for a caller that is done with it before it next gives a use back or deletes (the calls
    // that may destroy an unused object). An unused object moves to the newest end of the cache
    // list, as a use taken and given back would move it, so the cache keeps the same order.
    // Null when absent, stale or of another kind, and always on a registry shared by threads
    // (where another thread could destroy the object at once): the caller takes a use (Get).
    void* Visit(uint32_t id, uint8_t kind);

    // Stamp of the registered object of a record (0 when absent).
    uint32_t SerialOf(uint32_t id) const;
    uint32_t Count() const { return static_cast<uint32_t>(entries.size()); }
    // Unused objects waiting in the cache.
    uint32_t Released() const { return releasedCount; }
    // Objects Put replaced while in use, waiting for their last use.
    uint32_t Replaced() const { return static_cast<uint32_t>(replaced.size()); }
    int16_t CacheSize() const { return cacheSize; }

    idxmgm_t* owner;
    RegGeneration generation;

private:
    void Leave(Entry& entry);
    // An unused entry after its last use: to the cache, or destroyed without one (the entry is
    // erased then and no longer valid).
    void Unused(Entry& entry);
    // The entry of a record id, or null: through the last entries found before the index.
    Entry* Find(uint32_t id);
    // The entry of a record id through the index alone, or null.
    Entry* Lookup(uint32_t id) const;
    // Makes room in the index for one more entry (may throw std::bad_alloc), then enters one.
    void ReserveSlot();
    void Enter(Entry* entry);
    // Takes a record id out of the index.
    void Unindex(uint32_t id);
    // Erases an entry from the table (and from the index and the entries found last).
    void Erase(Entry& entry);
    void Release(Entry& entry);
    void Evict(size_t keep);
    void Destroy(void* object, uint8_t kind);
    bool Locked() const;
    void Lock(const char* text) const;
    void Unlock(const char* text) const;
    int DeleteLocked(uint32_t id, uint8_t kind, void** object);
    // An object whose stale entry Put replaced while it was in use.
    struct ReplacedObject {
        void* object;
        uint32_t serial;
        uint16_t uses;
        uint8_t kind;
    };
    // The replaced object of a stamp and kind (serial not 0), or null.
    ReplacedObject* FindReplaced(uint32_t serial, uint8_t kind);
    // Takes a replaced object out of the list; with object the caller gets it, else it is
    // destroyed.
    void DropReplaced(ReplacedObject& replacedObject, void** object);
    // UnGet where no entry of id and kind carries the use's stamp (found: the entry of id, or
    // null): the use given back to a replaced object, or the error.
    int UnGetMissed(const Entry* found, uint8_t kind, uint32_t serial, void** object);

    // Entries by record id. The unused ones are linked through the entries themselves, oldest
    // released first (entries of the table never move while they exist): releasing, taking back
    // and evicting are a few pointer moves.
    std::unordered_map<uint32_t, Entry> entries;
    // Every node visit looks an id up: an open-addressed index of (id, entry) pairs, linear
    // probing, at most half full, finds it in one slot mostly, where the table's buckets lead
    // through a neighbour entry first (one more miss of the processor's cache per visit once the
    // tree outgrows it).
    struct Slot {
        uint32_t id;
        Entry* entry;  // null: an empty slot
    };
    std::vector<Slot> slots;
    uint32_t slotShift = 32;  // 32 - log2(slots.size())
    uint32_t SlotOf(uint32_t id) const { return (id * 0x9E3779B1u) >> slotShift; }
    Entry* oldest = nullptr;
    Entry* newest = nullptr;
    uint32_t releasedCount = 0;
    int16_t cacheSize;
    // Objects Put replaced while in use, each with the uses not yet given back (few, and looked
    // at only when a use or a delete under a stamp misses the entry).
    std::vector<ReplacedObject> replaced;
    std::vector<uint32_t> heldIds;  // ids marked held, possibly repeated or no longer held
    std::vector<uint32_t> keptIds;  // ids WriteHeld kept, possibly no longer kept
    uint32_t heldCount = 0;
    // Whether heldIds has entries: set and cleared with heldIds under the lock, read without it,
    // so that a write of the held nodes with none held (every commit of the file asks for one,
    // for each of its indexes) takes no lock.
    std::atomic<bool> heldPending{false};
    // The entry found last for each value of the id's low bits: a descent visits the same upper
    // nodes every time, and a cursor its leaf. Entries of the table never move while they exist.
    static constexpr uint32_t kRecent = 64;
    Entry* recent[kRecent] = {};
};
