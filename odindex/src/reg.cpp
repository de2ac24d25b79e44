// The node registry: entries by record id, use counts, the release list of unused objects
// (oldest first) bounded by the cache size, and the generation that marks entries stale.

#include <odindex/reg.h>

#include <odindex/idxmgm.h>
#include <odindex/indobj.h>
#include <odindex/zivdefs.h>

#include <odsys/odthreadmgr.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>

namespace {
constexpr uint32_t kCSReg = 6;
// Registration stamps are unique in the process, so a use taken under one registry is never
// mistaken for a use of an object registered later, in this registry or in a new one.
std::atomic<uint32_t> gSerial{1};
uint32_t NextSerial() {
    uint32_t s = gSerial.fetch_add(1);
    if (s == 0) s = gSerial.fetch_add(1);
    return s;
}
}  // namespace

Reg::Reg(idxmgm_t* o, int16_t size) : owner(o), cacheSize(size < 0 ? 0 : size) {}

Reg::~Reg() {
    for (auto& [id, e] : entries) Destroy(e.object, e.kind);
    entries.clear();
    for (const ReplacedObject& r : replaced) Destroy(r.object, r.kind);
    replaced.clear();
    oldest = newest = nullptr;
    releasedCount = 0;
}

inline bool Reg::Locked() const {
    return owner && owner->threadMgr && owner->file && (owner->file->mtFlags & 0x01);
}

inline void Reg::Lock(const char* text) const {
    if (Locked()) owner->threadMgr->BeginCriticalSection(kCSReg, owner->number, text);
}

inline void Reg::Unlock(const char* text) const {
    if (Locked()) owner->threadMgr->EndCriticalSection(kCSReg, owner->number, text);
}

Reg::Entry* Reg::Find(uint32_t id) {
    Entry*& last = recent[id % kRecent];
    if (last && last->id == id) return last;
    Entry* e = Lookup(id);
    if (e) last = e;
    return e;
}

Reg::Entry* Reg::Lookup(uint32_t id) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = SlotOf(id);; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (!s.entry) return nullptr;
        if (s.id == id) return s.entry;
    }
}

void Reg::ReserveSlot() {
    // At most half full, so that a probe ends soon at an empty slot.
    if ((entries.size() + 1) * 2 <= slots.size()) return;
    std::size_t size = slots.empty() ? 64 : slots.size() * 2;
    while ((entries.size() + 1) * 2 > size) size *= 2;
    std::vector<Slot> grown(size, Slot{0, nullptr});
    uint32_t shift = 32;
    for (std::size_t n = size; n > 1; n >>= 1) --shift;
    slots.swap(grown);
    slotShift = shift;
    for (const Slot& s : grown)
        if (s.entry) Enter(s.entry);
}

void Reg::Enter(Entry* entry) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = SlotOf(entry->id);
    while (slots[i].entry) i = (i + 1) & mask;
    slots[i] = Slot{entry->id, entry};
}

void Reg::Unindex(uint32_t id) {
    if (slots.empty()) return;
    const std::size_t mask = slots.size() - 1;
    std::size_t i = SlotOf(id);
    while (slots[i].entry && slots[i].id != id) i = (i + 1) & mask;
    if (!slots[i].entry) return;
    // Backward shift: each later slot of the cluster whose home lies at or before the hole
    // moves into it, so that no probe meets an empty slot before its id.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask; slots[j].entry; j = (j + 1) & mask) {
        const std::size_t home = SlotOf(slots[j].id);
        // home lies cyclically in (hole, j]: the slot stays.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        slots[hole] = slots[j];
        hole = j;
    }
    slots[hole] = Slot{0, nullptr};
}

void Reg::Erase(Entry& e) {
    Leave(e);
    Entry*& last = recent[e.id % kRecent];
    if (last == &e) last = nullptr;
    const uint32_t id = e.id;
    Unindex(id);
    entries.erase(id);
}

void Reg::Destroy(void* object, uint8_t kind) {
    if (!object) return;
    if (kind == REG_KIND_DUP)
        delete static_cast<DupNode*>(object);
    else
        delete static_cast<IndObj*>(object);
}

static void SetSerial(void* object, uint8_t kind, uint32_t serial) {
    if (kind == REG_KIND_DUP)
        static_cast<DupNode*>(object)->serial = serial;
    else
        static_cast<IndObj*>(object)->serial = serial;
}

void Reg::Leave(Entry& e) {
    // Out of the cache list, wherever it stands there.
    if (!e.released) return;
    (e.older ? e.older->newer : oldest) = e.newer;
    (e.newer ? e.newer->older : newest) = e.older;
    e.older = e.newer = nullptr;
    e.released = false;
    if (releasedCount) --releasedCount;
}

void Reg::Evict(size_t keep) {
    while (releasedCount > keep && oldest) {
        Entry* e = oldest;
        Leave(*e);
        void* object = e->object;
        const uint8_t kind = e->kind;
        Erase(*e);
        Destroy(object, kind);
    }
}

void Reg::Release(Entry& e) {
    // The newest end of the cache list.
    e.older = newest;
    e.newer = nullptr;
    (newest ? newest->newer : oldest) = &e;
    newest = &e;
    e.released = true;
    ++releasedCount;
}

int Reg::Put(uint32_t id, uint8_t kind, void* object) {
    Lock("Reg::Put");
    int r = 0;
    Entry* present = Find(id);
    if (!present) {
        try {
            ReserveSlot();
            Entry e;
            e.id = id;
            e.object = object;
            e.generation = generation;
            e.uses = 1;
            e.kind = kind;
            e.serial = NextSerial();
            Enter(&entries.emplace(id, e).first->second);
            SetSerial(object, kind, e.serial);
        } catch (const std::bad_alloc&) {
            r = IDX_ERR_NOMEM;
        }
    } else {
        Entry& e = *present;
        if (e.generation == generation) {
            r = IDX_REG_PRESENT;
        } else {
            // An object still in use stays until its holders have given their uses back under
            // its stamp: none of them can tell it from an object destroyed under it, and each
            // would destroy it.
            if (e.object != object && e.uses > 0) {
                try {
                    replaced.push_back(ReplacedObject{e.object, e.serial, e.uses, e.kind});
                } catch (const std::bad_alloc&) {
                    r = IDX_ERR_NOMEM;
                }
            } else if (e.object != object) {
                Destroy(e.object, e.kind);
            }
            if (r == 0) {
                Leave(e);
                e.object = object;
                e.kind = kind;
                e.generation = generation;
                e.uses = 1;
                e.serial = NextSerial();
                SetSerial(object, kind, e.serial);
            }
        }
    }
    Unlock("Reg::Put");
    return r;
}

int Reg::Get(uint32_t id, uint8_t kind, void** object) {
    Lock("Reg::Get");
    int r = 0;
    Entry* found = Find(id);
    if (!found) {
        r = IDX_REG_ABSENT;
    } else if (found->kind != kind) {
        // A stale entry tells nothing of what its record holds now: an aborted level gives the
        // file back the records it freed, so a record a tree node took over inside the level is
        // a chain's duplicate node again (or the other way round). The caller reads the record
        // and registers it anew, which replaces the entry (Put).
        r = found->generation != generation ? IDX_REG_ABSENT : IDX_REG_KIND;
    } else {
        Entry& e = *found;
        *object = e.object;
        Leave(e);
        ++e.uses;
        if (e.generation != generation) r = IDX_REG_STALE;
    }
    Unlock("Reg::Get");
    return r;
}

void* Reg::Peek(uint32_t id, uint8_t kind, uint32_t serial) {
    Lock("Reg::Peek");
    const Entry* e = Find(id);
    void* object = e && e->kind == kind && e->serial == serial && e->uses > 0 &&
                           e->generation == generation
                       ? e->object
                       : nullptr;
    Unlock("Reg::Peek");
    return object;
}

void* Reg::Visit(uint32_t id, uint8_t kind) {
    if (Locked()) return nullptr;
    Entry* e = Find(id);
    if (!e || e->kind != kind || e->generation != generation) return nullptr;
    // Get and UnGet of an unused object take it out of the list and put it back at the newest
    // end; an object in use or held is in no list and stays as it is.
    if (e->released && e != newest) {
        Leave(*e);
        Release(*e);
    }
    return e->object;
}

int Reg::DeleteLocked(uint32_t id, uint8_t kind, void** object) {
    Entry* found = Find(id);
    if (!found) return IDX_REG_ABSENT;
    Entry& e = *found;
    if (kind != REG_KIND_ANY && e.kind != kind) return IDX_REG_KIND;
    Leave(e);
    if (e.held && heldCount) --heldCount;
    if (object)
        *object = e.object;
    else
        Destroy(e.object, e.kind);
    Erase(e);
    return 0;
}

Reg::ReplacedObject* Reg::FindReplaced(uint32_t serial, uint8_t kind) {
    for (ReplacedObject& r : replaced)
        if (r.serial == serial && r.kind == kind) return &r;
    return nullptr;
}

void Reg::DropReplaced(ReplacedObject& r, void** object) {
    void* obj = r.object;
    const uint8_t kind = r.kind;
    r = replaced.back();
    replaced.pop_back();
    if (object)
        *object = obj;
    else
        Destroy(obj, kind);
}

int Reg::UnGet(uint32_t id, uint8_t kind, void** object, uint32_t serial) {
    Lock("Reg::UnGet");
    int r = 0;
    Entry* found = Find(id);
    if (!found || found->kind != kind || (serial != 0 && found->serial != serial)) {
        r = UnGetMissed(found, kind, serial, object);
        Unlock("Reg::UnGet");
        return r;
    }
    Entry& e = *found;
    if (e.uses > 0) --e.uses;
    r = e.uses;
    if (e.uses == 0) {
        if (object) {
            // The caller takes the object over, with whatever it holds back.
            if (e.held && heldCount) --heldCount;
            *object = e.object;
            Erase(e);
        } else if (!e.held && !e.kept) {
            Unused(e);
        }
    }
    Unlock("Reg::UnGet");
    return r;
}

// Out of line: the uses given back mostly find their entry, and this keeps UnGet's own path as
// short as it was.
__attribute__((noinline)) int Reg::UnGetMissed(const Entry* found, uint8_t kind, uint32_t serial,
                                               void** object) {
    // An entry of another kind, or none, or one registered under another stamp after the use was
    // taken: the use belongs to an object Put replaced while in use, or to one that has left
    // the registry.
    const int missed = found && found->kind != kind ? IDX_REG_KIND : IDX_REG_ABSENT;
    if (serial == 0 || replaced.empty()) return missed;
    ReplacedObject* o = FindReplaced(serial, kind);
    if (!o) return missed;
    if (o->uses > 0) --o->uses;
    const int left = o->uses;
    if (left == 0) DropReplaced(*o, object);
    return left;
}

void Reg::Unused(Entry& e) {
    if (cacheSize == 0) {
        void* obj = e.object;
        const uint8_t kind = e.kind;
        Erase(e);
        Destroy(obj, kind);
        return;
    }
    Release(e);
    Evict(static_cast<size_t>(cacheSize));
}

bool Reg::Hold(uint32_t id, uint32_t serial, uint8_t kind) {
    Lock("Reg::Hold");
    bool held = false;
    Entry* found = Find(id);
    if (found && found->serial == serial && found->kind == kind && kind != REG_KIND_ANY) {
        Entry& e = *found;
        held = true;
        if (!e.held) {
            try {
                heldIds.push_back(id);
                heldPending.store(true, std::memory_order_release);
                Leave(e);
                e.held = true;
                ++heldCount;
            } catch (const std::bad_alloc&) {
                held = false;
            }
        }
    }
    Unlock("Reg::Hold");
    return held;
}

int Reg::WriteHeld(int (*write)(void* object), bool keep,
                   void (*ahead)(idxmgm_t* owner, uint32_t id), int (*writeDup)(void* object)) {
    if (!heldPending.load(std::memory_order_acquire)) return 0;
    Lock("Reg::WriteHeld");
    std::vector<uint32_t> ids;
    ids.swap(heldIds);
    heldPending.store(false, std::memory_order_release);
    Unlock("Reg::WriteHeld");
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    int r = 0;
    if (keep) {
        // Room to keep every object first: a write that lent its bytes must find it.
        Lock("Reg::WriteHeld");
        try {
            keptIds.reserve(keptIds.size() + ids.size());
        } catch (const std::bad_alloc&) {
            r = IDX_ERR_NOMEM;
        }
        Unlock("Reg::WriteHeld");
    }
    std::size_t done = 0;
    for (; r >= 0 && done < ids.size(); ++done) {
        Lock("Reg::WriteHeld");
        Entry* e = Find(ids[done]);
        void* object = e && e->held ? e->object : nullptr;
        const bool dup = object && e->kind == REG_KIND_DUP && writeDup;
        Unlock("Reg::WriteHeld");
        if (!object) continue;
        if (ahead && done + 1 < ids.size()) ahead(owner, ids[done + 1]);
        r = dup ? writeDup(object) : write(object);
        if (r < 0) break;
        Lock("Reg::WriteHeld");
        e = Find(ids[done]);
        if (e && e->held && e->object == object) {
            e->held = false;
            if (heldCount) --heldCount;
            if (keep && !e->kept) {
                keptIds.push_back(e->id);  // within the room reserved above
                e->kept = true;
            }
            if (e->uses == 0 && !e->kept) Unused(*e);
        }
        Unlock("Reg::WriteHeld");
    }
    if (done < ids.size()) {
        // What was not written stays held, to be written by the next call.
        Lock("Reg::WriteHeld");
        heldIds.insert(heldIds.end(), ids.begin() + static_cast<std::ptrdiff_t>(done), ids.end());
        heldPending.store(!heldIds.empty(), std::memory_order_release);
        Unlock("Reg::WriteHeld");
    }
    return r;
}

void Reg::ReturnKept() {
    Lock("Reg::ReturnKept");
    std::vector<uint32_t> ids;
    ids.swap(keptIds);
    for (uint32_t id : ids) {
        Entry* e = Find(id);
        if (!e || !e->kept) continue;
        e->kept = false;
        if (e->uses == 0 && !e->held) Unused(*e);
    }
    // The room stays for the next commit's keep.
    ids.clear();
    keptIds.swap(ids);
    Unlock("Reg::ReturnKept");
}

void Reg::DropHeld() {
    Lock("Reg::DropHeld");
    std::vector<uint32_t> ids;
    ids.swap(heldIds);
    heldPending.store(false, std::memory_order_release);
    for (uint32_t id : ids) {
        Entry* e = Find(id);
        if (!e || !e->held) continue;
        e->held = false;
        if (heldCount) --heldCount;
        if (e->uses == 0 && !e->kept) Unused(*e);
    }
    heldCount = 0;
    Unlock("Reg::DropHeld");
}

int Reg::Delete(uint32_t id, uint8_t kind, void** object) {
    Lock("Reg::Delete");
    const int r = DeleteLocked(id, kind, object);
    Unlock("Reg::Delete");
    return r;
}

int Reg::DeleteUnder(uint32_t id, uint8_t kind, uint32_t serial, void** object) {
    if (serial == 0) return IDX_REG_ABSENT;
    Lock("Reg::Delete");
    int r = IDX_REG_ABSENT;
    const Entry* found = Find(id);
    if (found && found->serial == serial) {
        r = DeleteLocked(id, kind, object);
    } else if (ReplacedObject* o = FindReplaced(serial, kind)) {
        DropReplaced(*o, object);
        r = 0;
    }
    Unlock("Reg::Delete");
    return r;
}

int Reg::DeleteAt(uint32_t position, uint32_t* id, uint8_t* kind) {
    Lock("Reg::Delete");
    int r = 0;
    if (position >= entries.size()) {
        r = IDX_REG_ABSENT;
    } else {
        auto it = std::next(entries.begin(), position);
        Entry e = it->second;
        if (id) *id = e.id;
        if (kind) *kind = e.kind;
        if (e.held && heldCount) --heldCount;
        Erase(it->second);
        Destroy(e.object, e.kind);
    }
    Unlock("Reg::Delete");
    return r;
}

int Reg::Refresh(uint32_t id, uint8_t kind, void* object) {
    Lock("Reg::Refresh");
    int r = 0;
    auto it = entries.find(id);
    if (it == entries.end()) {
        r = IDX_REG_ABSENT;
    } else if (it->second.kind != kind) {
        r = IDX_REG_KIND;
    } else {
        Entry& e = it->second;
        e.object = object;
        e.generation = generation;
        SetSerial(object, kind, e.serial);
    }
    Unlock("Reg::Refresh");
    return r;
}

int Reg::SetSize(int16_t n) {
    if (n < 0) n = 0;
    Lock("Reg::SetSize");
    Evict(static_cast<size_t>(n));
    cacheSize = n;
    Unlock("Reg::SetSize");
    return 0;
}

uint32_t Reg::SerialOf(uint32_t id) const {
    const Entry* e = Lookup(id);
    return e ? e->serial : 0;
}
