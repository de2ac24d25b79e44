// Duplicate data of the keys of an index: an inline datum in the leaf slot, or a sorted chain of
// duplicate nodes whose first record id the slot keeps.

#include <odindex/im.h>

#include "zivio_p.h"

#include <odsys/odthreadmgr.h>

#include <cstring>
#include <new>

namespace {
constexpr uint32_t kCSIndObj = 5;
// Upper bound for the loops that follow node links. If damaged links form a cycle, such a loop
// still ends, after 16777215 rounds at the latest.
constexpr uint32_t kChainGuard = 1u << 24;
}  // namespace

IDM::~IDM() = default;

// Derives the slot size S from the datum size D and publishes it in the index. With duplicates,
// one tag byte precedes the datum, and the slot must also hold a chain reference of 5 bytes (tag
// and record id). D = 8 with duplicates gives 9. D = 3 with duplicates gives 4, which is too short
// for a reference and is raised to 6. D = 4 without duplicates stays 4.
int IDM::Init(filemgm_t* f, idxmgm_t* index) {
    file = f;
    dindex = index;
    flags = index->flags;
    // Mode 1 applies when the index has no file. The same mode must serve every read and write of
    // a record id in a slot, or the id comes back changed.
    mode = f ? f->mode : 1;
    const bool dups = (flags & IDX_FLAG_DUPLICATES) != 0;
    int s = index->D + (dups ? 1 : 0);
    if (s < 4) s = 6;
    if (dups && s < 5) s = 6;
    S = static_cast<uint8_t>(s);
    index->S = S;
    // Number of data that fit behind the header of a duplicate node. A datum size of 0 yields 0
    // instead of a division by zero.
    index->dupCapacity = index->D ? static_cast<uint16_t>((index->M - DUP_HEADER) / index->D) : 0;
    index->dupCompare = DupCompare;
    return 0;
}

void IDM::SlotFromEntry(const KeyItem* entry, DupSlot* slot) const {
    SlotFromData(entry->Data(), slot);
}

// Builds a slot from raw entry bytes, which must be as long as the layout found in them: D bytes
// without duplicates, 5 for a chain (tag 1 and record id), D + 1 for a tagged inline datum.
void IDM::SlotFromData(const uint8_t* d, DupSlot* slot) const {
    *slot = DupSlot();
    const int D = dindex->D;
    if (!(flags & IDX_FLAG_DUPLICATES)) {
        std::memcpy(slot->bytes, d, static_cast<size_t>(D));
        slot->len = static_cast<uint8_t>(D);
    } else if (d[0] == 1) {
        std::memcpy(slot->bytes, d, 5);
        slot->len = 5;
    } else {
        std::memcpy(slot->bytes, d, static_cast<size_t>(D + 1));
        // Any tag other than 1 means inline, so it is normalised to 0, the value that DupAddTo and
        // _DupRemove write too.
        slot->bytes[0] = 0;
        slot->len = static_cast<uint8_t>(D + 1);
    }
}

// Fills exactly S bytes of out, whatever the slot holds. With D = 8 and duplicates S is 9, so a
// chain reference of 5 bytes is followed by 4 zero bytes.
void IDM::SlotToBytes(const DupSlot* slot, uint8_t* out) const {
    const int n = slot->len < S ? slot->len : S;
    CopyShort(out, slot->bytes, static_cast<size_t>(n));
    if (n < S) std::memset(out + n, 0, static_cast<size_t>(S - n));
}

// The length alone cannot tell the two layouts apart: with duplicates and D = 4 an inline datum
// also has length 5. The tag byte decides.
static bool IsChain(const DupSlot* slot, uint8_t flags) {
    return (flags & IDX_FLAG_DUPLICATES) && slot->len == 5 && slot->bytes[0] == 1;
}

// Returns a pointer into the slot itself, behind the tag byte if there is one. It must not be used
// after the slot has been overwritten.
static const uint8_t* InlineDatum(const DupSlot* slot, uint8_t flags) {
    return (flags & IDX_FLAG_DUPLICATES) ? slot->bytes + 1 : slot->bytes;
}

// Returns the node of a record through the registry, so that users of one record share one object.
// An absent node is read and registered, a stale one is read again in place. On success the caller
// holds a reference and has to give it back with _DupNodeRelease or hand it to a cursor with
// KeepHeld. On failure *out is null.
int IDM::_DupNodeGet(uint32_t id, DupNode** out) {
    *out = nullptr;
    if (id == 0) return IDX_ERR_DUP_POSITION;
    OdThreadMgr* tm = dindex->threadMgr;
    // The section spans lookup, read and registration. Without it, two threads could both find the
    // record absent and each build a node for it.
    if (tm) tm->BeginCriticalSection(kCSIndObj, id, "IDM::_DupNodeGet");
    void* obj = nullptr;
    int r = dindex->reg.Get(id, REG_KIND_DUP, &obj);
    if (r == IDX_REG_ABSENT) {
        auto* node = new (std::nothrow) DupNode(dindex);
        // A node can exist without its buffer when memory ran out inside its construction, so both
        // are tested. Deleting a null pointer does nothing.
        if (!node || !node->buffer) {
            delete node;
            r = IDX_ERR_NOMEM;
        } else {
            r = node->Read(id);
            // Registered only after a successful read, so others do not find a half-filled node.
            // Until Put succeeds the object belongs to this method, which deletes it on failure.
            if (r == 0) r = dindex->reg.Put(id, REG_KIND_DUP, node);
            if (r == 0)
                *out = node;
            else
                delete node;
        }
    } else if (r == 0) {
        *out = static_cast<DupNode*>(obj);
    } else if (r == IDX_REG_STALE) {
        // Read first, and only then mark the entry current: a failed read never leaves a stale
        // node registered as current.
        auto* node = static_cast<DupNode*>(obj);
        r = node->Read(id);
        if (r == 0) {
            dindex->reg.Refresh(id, REG_KIND_DUP, node);
            *out = node;
        } else {
            // Get also counted a reference for the stale node. The caller receives no node here,
            // so that reference is returned at once.
            dindex->reg.UnGet(id, REG_KIND_DUP);
        }
    }
    if (tm) tm->EndCriticalSection(kCSIndObj, id, "IDM::_DupNodeGet");
    return r;
}

// Gives back the reference and clears the caller's pointer, so a second call does nothing. A node
// without a record id is not in the registry and is deleted directly. The same happens when the
// registry does not accept the id and serial.
void IDM::_DupNodeRelease(DupNode*& node) {
    if (!node) return;
    if (node->recid == 0 ||
        dindex->reg.UnGet(node->recid, REG_KIND_DUP, nullptr, node->serial) < 0)
        delete node;
    node = nullptr;
}

// Positions from 0 up are indexes in the node, -2 means before the first datum and -1 behind the
// last. The cursor's first field and its held node are left alone; callers set first themselves.
void IDM::DupCursorSet(idm_cru_t* c, const DupNode* node, int position) {
    if (!c) return;
    c->node = node ? node->recid : 0;
    c->pos = static_cast<int16_t>(position);
    // Marks the position as valid for the present state of the index. _DupRevalidate seeks again
    // once the two counters differ.
    c->counter = dindex->counter;
    std::memset(c->datum, 0, sizeof c->datum);
    // A position equal to count, as a failed seek at the end of a node yields, has no datum; the
    // cursor's datum then stays zero.
    if (node && position >= 0 && position < node->count)
        std::memcpy(c->datum, node->Datum(position), dindex->D);
}

// The held node goes back first, because overwriting the cursor would lose the id and serial
// needed to return the reference.
void IDM::_DupReset(idm_cru_t* c) {
    DropHeld(c);
    *c = idm_cru_t();
}

// The destination keeps its own held node: only the position is copied.
void IDM::_DupCopy(idm_cru_t* d, const idm_cru_t* s) { *d = *s; }

// Moves the held reference from the cursor to the caller, who must release it or pass it to
// KeepHeld again. When HeldNode refuses, the cursor keeps its entry, and a later KeepHeld or
// DropHeld returns it.
DupNode* IDM::TakeHeld(idm_cru_t* c, uint32_t id) {
    if (!HeldNode(c, id)) return nullptr;
    DupNode* node = c->held;
    c->held = nullptr;
    c->heldId = 0;
    c->heldSerial = 0;
    return node;
}

// Moves the caller's reference into the cursor and clears the caller's pointer, which saves a
// registry lookup at the next step. A node previously held is given back first.
void IDM::KeepHeld(idm_cru_t* c, DupNode*& node) {
    if (!node) return;
    if (node->recid == 0) {
        _DupNodeRelease(node);
        return;
    }
    DropHeld(c);
    c->held = node;
    c->heldId = node->recid;
    c->heldSerial = node->serial;
    // Both values record the state in which the node was held. dupStamp rises at the start of each
    // operation here that may change a chain, so a later comparison shows that the node may be
    // outdated.
    c->heldStamp = dindex->dupStamp;
    c->heldGeneration = dindex->reg.generation.Changes();
    node = nullptr;
}

void IDM::DropHeld(idm_cru_t* c) {
    if (!c->held) return;
    // By record id and stamp only: the object may be gone (its record deleted), and then the
    // registry no longer knows the stamp and nothing is given back.
    if (dindex) dindex->reg.UnGet(c->heldId, REG_KIND_DUP, nullptr, c->heldSerial);
    c->held = nullptr;
    c->heldId = 0;
    c->heldSerial = 0;
}

// Orders cursors by place, with -2 lowest and -1 highest; two cursors at the same end are equal.
// Between them the data are compared, not node and position, since splits and removals shift
// those.
int IDM::_DupCursorCompare(const idm_cru_t* a, const idm_cru_t* b) const {
    auto rank = [](const idm_cru_t* c) { return c->pos == -2 ? -1 : (c->pos == -1 ? 1 : 0); };
    const int ra = rank(a), rb = rank(b);
    if (ra != 0 || rb != 0) return ra == rb ? 0 : (ra < rb ? -1 : 1);
    return dindex->dupCompare(a->datum, b->datum, dindex->D);
}

// Needs no walk: the first node's prev field names the chain's last node. A value of 0 there is
// taken to mean that the first node is also the last.
int IDM::_DupLastNode(uint32_t first, uint32_t* last) {
    DupNode* node = nullptr;
    const int r = _DupNodeGet(first, &node);
    if (r < 0) return r;
    *last = node->prev ? node->prev : first;
    _DupNodeRelease(node);
    return 0;
}

// Finds the node and position of a datum, or the place where it would be inserted. With
// IDX_ERR_NOT_FOUND, out and position are still set and the caller owns the node. With other
// errors out is null. A start other than first is merely a hint.
int IDM::_DupSeek(const uint8_t* datum, uint32_t start, uint32_t first, DupNode** out,
                  int* position) {
    *out = nullptr;
    DupNode* node = nullptr;
    int r;
    if (start != 0 && start != first) {
        // From a cursor's node: good when the datum lies inside it.
        if (_DupNodeGet(start, &node) == 0) {
            int p = 0;
            r = node->Seek(datum, &p);
            // Without a match, position 0 is not enough, since the datum may belong in an earlier
            // node; position count is enough only in the last node. In a middle node of 10 data,
            // positions 1 to 9 are accepted. Anything else restarts from the first node.
            if (r == 0 || (p > 0 && p < node->count) || (p == node->count && node->next == 0)) {
                *out = node;
                *position = p;
                return r;
            }
            _DupNodeRelease(node);
        }
    }
    r = _DupNodeGet(first, &node);
    if (r < 0) return r;
    int p = 0;
    r = node->Seek(datum, &p);
    if (p >= node->count && node->next != 0) {
        // Behind the first node: appends go to the chain's last node.
        const uint32_t lastId = node->prev && node->prev != first ? node->prev : 0;
        if (lastId) {
            DupNode* last = nullptr;
            if (_DupNodeGet(lastId, &last) == 0) {
                int lp = 0;
                const int lr = last->Seek(datum, &lp);
                // A position above 0 proves that the datum lies behind the last node's first
                // datum, so no node between has to be read. Otherwise the search falls back to the
                // walk from the first node.
                if (lr == 0 || lp > 0 || last->count == 0) {
                    _DupNodeRelease(node);
                    *out = last;
                    *position = lp;
                    return lr;
                }
                _DupNodeRelease(last);
            }
        }
        uint32_t guard = 0;
        while (p >= node->count && node->next != 0 && ++guard < kChainGuard) {
            DupNode* next = nullptr;
            const int g = _DupNodeGet(node->next, &next);
            if (g < 0) {
                _DupNodeRelease(node);
                return g;
            }
            int np = 0;
            const int nr = next->Seek(datum, &np);
            // With nodes (10, 20) and (30, 40), datum 25 gets position 2 in the first and 0 in the
            // second. It stays with the first node at position 2, so the order across nodes holds.
            if (np == 0 && nr != 0) {
                // Before the next node's first datum: insert behind this node's last one.
                _DupNodeRelease(next);
                break;
            }
            _DupNodeRelease(node);
            node = next;
            p = np;
            r = nr;
        }
    }
    *out = node;
    *position = p;
    return r;
}

// Without x, creates a chain from datum and datum2, which must already be in order. With x, links
// a new node directly behind it, either holding just the new data or taking over the upper part of
// x. The caller keeps its reference to x in both cases.
int IDM::_DupNewNode(idm_cru_t* cursor, DupNode* x, uint32_t first, const uint8_t* datum,
                     const uint8_t* datum2, int position, uint32_t* newId) {
    auto* fresh = new (std::nothrow) DupNode(dindex);
    if (!fresh || !fresh->buffer) {
        delete fresh;
        return IDX_ERR_NOMEM;
    }
    int r;
    if (!x) {
        fresh->Insert(-1, datum);
        if (datum2) fresh->Insert(-1, datum2);
        r = fresh->Write();
        if (r < 0) {
            delete fresh;
            return r;
        }
        // A chain of one node: the first node's previous field names the chain's last node.
        fresh->prev = fresh->recid;
        // The node's own record id exists only after the first write, so storing it in prev takes
        // a second one.
        r = fresh->Write();
        if (r < 0) {
            fresh->DeleteRecord();
            return r;
        }
        if (newId) *newId = fresh->recid;
        DupCursorSet(cursor, fresh, 0);
        _DupNodeRelease(fresh);
        return 0;
    }
    fresh->prev = x->recid;
    fresh->next = x->next;
    DupNode* target = fresh;
    int targetPos = 0;
    const int oldCount = x->count;
    // Behind the end of x nothing is moved: the datum starts the new node and x stays full. Data
    // arriving in ascending order therefore fill their nodes completely.
    if (datum2 || position < 0 || position >= x->count) {
        fresh->Insert(-1, datum);
        if (datum2) fresh->Insert(-1, datum2);
    } else {
        // The split point is not below position, so the new datum always goes into x, where at
        // least one place is freed. With 10 data and position 3, data 5 to 9 move and x ends with
        // 6. With position 8, data 8 and 9 move and x ends with 9.
        const int from = position > x->count / 2 ? position : x->count / 2;
        for (int i = from; i < x->count; ++i) fresh->Insert(-1, x->Datum(i));
        std::memset(x->Datum(from), 0, static_cast<size_t>(x->count - from) * dindex->D);
        x->count = static_cast<uint16_t>(from);
        x->Insert(position, datum);
        target = x;
        targetPos = position;
    }
    // Brings the data of x back to the state before the split. It copies the moved data out of the
    // new node, so it has to run before that node is deleted.
    auto undoSplit = [&]() {
        if (target == x) {
            x->Remove(targetPos);
            for (int i = 0; i < fresh->count; ++i) x->Insert(-1, fresh->Datum(i));
            x->count = static_cast<uint16_t>(oldCount);
        }
    };
    // The new node is written before any neighbour refers to it. If this fails, no stored link has
    // changed yet and only x in memory needs repair.
    r = fresh->Write();
    if (r < 0) {
        undoSplit();
        delete fresh;
        return r;
    }
    const uint32_t oldNext = x->next;
    const uint32_t oldPrev = x->prev;
    x->next = fresh->recid;
    if (fresh->next == 0) {
        // The new node is the chain's last one.
        if (x->recid == first) {
            // The first node's prev must name the new last node. When x is itself the first node,
            // the write of x below stores this too; otherwise the first node is loaded and written
            // separately.
            x->prev = fresh->recid;
        } else {
            DupNode* head = nullptr;
            r = _DupNodeGet(first, &head);
            if (r == 0) {
                head->prev = fresh->recid;
                r = head->Write();
                _DupNodeRelease(head);
            }
        }
    } else {
        DupNode* follower = nullptr;
        r = _DupNodeGet(fresh->next, &follower);
        if (r == 0) {
            follower->prev = fresh->recid;
            r = follower->Write();
            _DupNodeRelease(follower);
        }
    }
    // Written after the neighbours, because this record makes the new node reachable for a forward
    // walk and, after a split, drops the moved data from x.
    if (r == 0) r = x->Write();
    if (r < 0) {
        x->next = oldNext;
        x->prev = oldPrev;
        undoSplit();
        fresh->DeleteRecord();
        return r;
    }
    if (newId) *newId = fresh->recid;
    DupCursorSet(cursor, target, targetPos);
    _DupNodeRelease(fresh);
    return 0;
}

// Shortcut for ascending data: uses the remembered last node and spares reading the first one.
// Returns null when it cannot decide, and the caller then runs the full seek. A returned node
// belongs to the caller, with the seek's outcome in result.
DupNode* IDM::TailForAppend(uint32_t first, const uint8_t* datum, int* position, int* result) {
    const auto t = tails.find(first);
    if (t == tails.end()) return nullptr;
    const uint32_t lastId = t->second;
    // The entry stays: _DupInsert names the chain's end again or drops it when it is done.
    DupNode* last = nullptr;
    if (lastId == first || _DupNodeGet(lastId, &last) < 0) return nullptr;
    // Behind the last node's first datum, the datum lies behind every datum of the nodes before
    // it, so the seek from the first node ends in this node, at the position found here.
    if (last->next != 0 || last->count == 0 ||
        dindex->dupCompare(datum, last->Datum(0), dindex->D) <= 0) {
        _DupNodeRelease(last);
        return nullptr;
    }
    *result = last->Seek(datum, position);
    return last;
}

// Chains of one node are not kept, since their end is the first node anyway. The map merely saves
// reads, so it may be emptied at any time.
void IDM::RememberTail(uint32_t first, uint32_t last) {
    if (last == 0 || last == first) return;
    // A chain's kept end is overwritten in place, without a new node of the map.
    if (const auto t = tails.find(first); t != tails.end()) {
        t->second = last;
        return;
    }
    try {
        // Bounds the memory used: at 4096 chains the whole map is dropped and fills up again.
        if (tails.size() >= 4096) tails.clear();
        tails[first] = last;
    } catch (const std::bad_alloc&) {
        tails.clear();
    }
}

// Inserts into an existing chain and keeps its first record id, so the slot need not change. A
// full node is split through _DupNewNode, and the remembered chain end is settled on every way
// out.
int IDM::_DupInsert(uint32_t first, const uint8_t* datum, idm_cru_t* cursor) {
    // The chain's kept end is known after the insert only where the insert names it (tail);
    // on every other way out it is forgotten, as if TailForAppend had taken it out.
    uint32_t tail = 0;
    auto settleTail = [&] {
        if (tail != 0 && tail != first)
            RememberTail(first, tail);
        else
            tails.erase(first);
    };
    int pos = 0;
    int r = 0;
    DupNode* node = TailForAppend(first, datum, &pos, &r);
    if (!node) r = _DupSeek(datum, first, first, &node, &pos);
    if (r < 0 && r != IDX_ERR_NOT_FOUND) {
        settleTail();
        return r;
    }
    // Result 0 means that the datum is already in the chain, which is accepted only with
    // IDX_FLAG_SAME_DATUM.
    if (r == 0 && !(flags & IDX_FLAG_SAME_DATUM)) {
        _DupNodeRelease(node);
        settleTail();
        return IDX_ERR_DATUM_EXISTS;
    }
    // Has to be read before the insert, because a split sets node->next and the node would no
    // longer look like the last one.
    const bool last = node->next == 0;
    r = node->Insert(pos, datum);
    if (r == IDX_ERR_NODE_FULL) {
        uint32_t fresh = 0;
        r = _DupNewNode(cursor, node, first, datum, nullptr, pos, &fresh);
        // A split of the last node puts the new node at the chain's end.
        if (r == 0 && last) tail = fresh;
    } else if (r == 0) {
        r = node->Write();
        if (r < 0) {
            // The node object is shared through the registry, so a datum that did not reach the
            // record must not stay in it.
            node->Remove(pos);
        } else {
            DupCursorSet(cursor, node, pos);
            if (last) tail = node->recid;
        }
    }
    _DupNodeRelease(node);
    settleTail();
    return r;
}

int IDM::_DupAdd(DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor) {
    // Any change of a duplicate node since the last call, or a new registry generation, and the
    // kept chain ends are forgotten.
    const uint64_t generation = dindex->reg.generation.Changes();
    // DupAddTo raises dupStamp itself, and the raised value is stored afterwards. Several adds in
    // a row therefore keep the map, while a removal between them raises the stamp once more and
    // clears it.
    if (tailStamp != dindex->dupStamp || tailGeneration != generation) tails.clear();
    const int r = DupAddTo(slot, datum, cursor);
    tailStamp = dindex->dupStamp;
    // This is the value read before the add, so a change of generation during the add is noticed
    // at the next call.
    tailGeneration = generation;
    return r;
}

// The slot passes through three states: empty, one inline datum, chain. IDX_DUP_SLOT_CHANGED
// reports that the slot's bytes are new; an insert into an existing chain returns 0 and leaves
// them as they are.
int IDM::DupAddTo(DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor) {
    ++dindex->dupStamp;  // the chain is about to change: held nodes are not trusted
    const int D = dindex->D;
    const bool dups = (flags & IDX_FLAG_DUPLICATES) != 0;
    if (slot->len == 0) {
        // The slot: the datum inline (behind a byte 0 with duplicates), zeros after it.
        const int at = dups ? 1 : 0;
        *slot = DupSlot();
        CopyShort(slot->bytes + at, datum, static_cast<size_t>(D));
        slot->len = static_cast<uint8_t>(D + at);
        if (cursor) {
            // On the inline datum, as DupCursorSet(cursor, nullptr, 0) with the datum set leaves
            // it.
            cursor->node = 0;
            cursor->pos = 0;
            cursor->counter = dindex->counter;
            std::memset(cursor->datum, 0, sizeof cursor->datum);
            CopyShort(cursor->datum, datum, static_cast<size_t>(D));
            cursor->first = 0;
        }
        return IDX_DUP_SLOT_CHANGED;
    }
    if (!dups) return IDX_ERR_SECOND_DATUM;
    if (!IsChain(slot, flags)) {
        const uint8_t* existing = slot->bytes + 1;
        const int c = dindex->dupCompare(existing, datum, dindex->D);
        // The same datum twice is refused here as it is in a chain.
        if (c == 0 && !(flags & IDX_FLAG_SAME_DATUM)) return IDX_ERR_DATUM_EXISTS;
        uint8_t a[IDX_MAX_DATA], b[IDX_MAX_DATA];
        // Puts the smaller datum first, as the chain must be sorted. With 30 stored and 20 added,
        // a becomes 20 and b 30. Equal data keep the stored one in front.
        std::memcpy(a, c <= 0 ? existing : datum, static_cast<size_t>(D));
        std::memcpy(b, c <= 0 ? datum : existing, static_cast<size_t>(D));
        uint32_t id = 0;
        const int r = _DupNewNode(cursor, nullptr, 0, a, b, 0, &id);
        if (r < 0) return r;
        tails.erase(id);  // a record id of a chain freed before may come again
        *slot = DupSlot();
        slot->bytes[0] = 1;
        St32(slot->bytes + 1, id, mode);
        slot->len = 5;
        if (cursor) {
            cursor->pos = 1;
            std::memcpy(cursor->datum, b, static_cast<size_t>(D));
            cursor->first = id;
        }
        return IDX_DUP_SLOT_CHANGED;
    }
    const uint32_t first = Ld32(slot->bytes + 1, mode);
    const int r = _DupInsert(first, datum, cursor);
    if (cursor && r >= 0) cursor->first = first;
    return r;
}

// Deletes the chain node by node and counts the data on the way. A failure ends the walk with the
// earlier nodes already gone; count is set in that case too and includes the node that failed.
int IDM::_DupFree(uint32_t first, uint32_t* count) {
    ++dindex->dupStamp;  // the chain is about to change: held nodes are not trusted
    uint32_t total = 0;
    uint32_t id = first;
    uint32_t guard = 0;
    int r = 0;
    while (id != 0 && ++guard < kChainGuard) {
        DupNode* node = nullptr;
        r = _DupNodeGet(id, &node);
        if (r < 0) break;
        total += node->count;
        // The link is taken before DeleteRecord, since the node must not be used after a
        // successful delete.
        id = node->next;
        if (id == first) id = 0;
        r = node->DeleteRecord();
        if (r < 0) {
            _DupNodeRelease(node);
            break;
        }
    }
    if (count) *count = total;
    return r;
}

int IDM::_DupDrop(DupSlot* slot, uint32_t* count) {
    ++dindex->dupStamp;  // the chain is about to change: held nodes are not trusted
    int r = 0;
    uint32_t n = 0;
    if (slot->len == 0) {
        n = 0;
    } else if (IsChain(slot, flags)) {
        r = _DupFree(Ld32(slot->bytes + 1, mode), &n);
    } else {
        n = 1;
    }
    if (count) *count = n;
    // The slot keeps its reference when freeing failed, and the caller gets the error.
    if (r >= 0) slot->len = 0;
    return r;
}

// Reads every node of a chain, so the cost grows with its length. On a read error count is left
// unset.
int IDM::_DupCount(const DupSlot* slot, uint32_t* count) {
    if (slot->len == 0) {
        *count = 0;
        return 0;
    }
    if (!IsChain(slot, flags)) {
        *count = 1;
        return 0;
    }
    const uint32_t first = Ld32(slot->bytes + 1, mode);
    uint32_t total = 0, id = first, guard = 0;
    while (id != 0 && ++guard < kChainGuard) {
        DupNode* node = nullptr;
        const int r = _DupNodeGet(id, &node);
        if (r < 0) return r;
        total += node->count;
        id = node->next;
        _DupNodeRelease(node);
        if (id == first) break;
    }
    *count = total;
    return 0;
}

// A miss in a chain still places the cursor where the datum would be inserted. A miss on an empty
// slot or an inline datum leaves the cursor untouched.
int IDM::_DupFind(const DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor) {
    if (slot->len == 0) return IDX_ERR_NOT_FOUND;
    if (!IsChain(slot, flags)) {
        const uint8_t* d = InlineDatum(slot, flags);
        if (dindex->dupCompare(d, datum, dindex->D) != 0) return IDX_ERR_NOT_FOUND;
        if (cursor) {
            // Without a node this clears the cursor's datum, so the copy has to come after it.
            DupCursorSet(cursor, nullptr, 0);
            std::memcpy(cursor->datum, d, dindex->D);
            cursor->first = 0;
        }
        return 0;
    }
    const uint32_t first = Ld32(slot->bytes + 1, mode);
    DupNode* node = nullptr;
    int pos = 0;
    const int r = _DupSeek(datum, first, first, &node, &pos);
    if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
    if (cursor) {
        DupCursorSet(cursor, node, pos);
        cursor->first = first;
    }
    _DupNodeRelease(node);
    return r;
}

// Supplies the node a cursor stands on; c->first must be set. While the counters agree, the held
// or registered node is used directly. Otherwise the place is found anew, from the end marks or by
// the cursor's datum. IDX_ERR_NOT_FOUND still delivers a node, with c->pos at the place where the
// vanished datum would be.
int IDM::_DupRevalidate(idm_cru_t* c, DupNode** out) {
    *out = nullptr;
    DupNode* node = nullptr;
    int r = 0;
    if (c->counter == dindex->counter && c->node != 0) {
        if ((node = TakeHeld(c, c->node)) != nullptr) {
            *out = node;
            return 0;
        }
        r = _DupNodeGet(c->node, &node);
        if (r == 0) {
            *out = node;
            return 0;
        }
    }
    if (c->pos == -2) {
        r = _DupNodeGet(c->first, &node);
        if (r < 0) return r;
        c->node = node->recid;
    } else if (c->pos == -1) {
        uint32_t last = 0;
        r = _DupLastNode(c->first, &last);
        if (r < 0) return r;
        r = _DupNodeGet(last, &node);
        if (r < 0) return r;
        c->node = node->recid;
    } else {
        int pos = 0;
        // The old node serves as a hint; _DupSeek falls back to the first node when it cannot be
        // read or does not enclose the datum.
        r = _DupSeek(c->datum, c->node, c->first, &node, &pos);
        if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
        c->node = node->recid;
        c->pos = static_cast<int16_t>(pos);
    }
    c->counter = dindex->counter;
    *out = node;
    return r;
}

// Moves a cursor by *n data, backwards when negative, and returns in *n the steps really made.
// DUP_FIRST and DUP_LAST demand *n = 0. Running past an end gives IDX_DUP_AFTER or IDX_DUP_BEFORE
// and leaves the cursor at that end.
int IDM::_DupStep(uint32_t first, int stepMode, int32_t* n, uint8_t* datum, idm_cru_t* c) {
    DupNode* node = nullptr;
    int r;
    c->first = first;
    if (stepMode == DUP_FIRST || stepMode == DUP_LAST) {
        if (*n != 0) return IDX_ERR_NOT_OPEN;
        uint32_t id = first;
        if (stepMode == DUP_LAST) {
            r = _DupLastNode(first, &id);
            if (r < 0) return r;
        }
        node = TakeHeld(c, id);
        if (!node) {
            r = _DupNodeGet(id, &node);
            if (r < 0) return r;
        }
        const int pos = stepMode == DUP_FIRST ? 0 : node->count - 1;
        DupCursorSet(c, node, pos);
        if (datum && pos >= 0) node->Get(pos, datum);
        KeepHeld(c, node);
        return 0;
    }
    const int32_t wanted = *n;
    *n = 0;
    r = _DupRevalidate(c, &node);
    if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
    int pos = c->pos;
    int64_t steps = wanted;
    int32_t made = 0;
    if (r == IDX_ERR_NOT_FOUND && wanted != 0) {
        // The datum vanished: the cursor stands between its neighbours, so the first step in
        // either direction lands on the neighbour.
        if (wanted > 0) {
            // With 10, 20, 30 and the cursor's 20 removed, the seek gives position 1, now 30. A
            // forward step starts from 0 and lands on 30; a backward step starts from 1 and lands
            // on 10.
            pos -= 1;
        }
    } else if (pos == -2) {
        pos = -1;  // before the first datum of the first node
    } else if (pos == -1) {
        pos = node->count;  // after the last datum of the last node
    }
    int result = 0;
    uint32_t guard = 0;
    while (steps != 0 && ++guard < kChainGuard) {
        if (steps > 0) {
            if (pos + 1 < node->count) {
                ++pos;
            } else if (node->next != 0) {
                DupNode* next = nullptr;
                // Changing nodes uses up no step: the position is set just outside the new node
                // and the loop goes round again. The old node is released only after the new one
                // has been obtained, so there is always one to release on failure.
                r = _DupNodeGet(node->next, &next);
                if (r < 0) break;
                _DupNodeRelease(node);
                node = next;
                pos = -1;
                continue;
            } else {
                pos = -1;
                result = IDX_DUP_AFTER;
                break;
            }
            --steps;
            ++made;
        } else {
            if (pos - 1 >= 0 && pos - 1 < node->count) {
                // The first node must be excluded from following prev, because its prev names the
                // chain's last node and the walk would jump to the end.
                --pos;
            } else if (node->recid != first && node->prev != 0) {
                DupNode* prev = nullptr;
                r = _DupNodeGet(node->prev, &prev);
                if (r < 0) break;
                _DupNodeRelease(node);
                node = prev;
                pos = node->count;
                continue;
            } else {
                pos = -2;
                result = IDX_DUP_BEFORE;
                break;
            }
            ++steps;
            --made;
        }
    }
    // r may still hold IDX_ERR_NOT_FOUND from the revalidation, which is no failure here. On a
    // real one *n stays 0.
    if (r < 0 && r != IDX_ERR_NOT_FOUND) {
        _DupNodeRelease(node);
        return r;
    }
    *n = made;
    DupCursorSet(c, node, pos);
    if (datum && pos >= 0) node->Get(pos, datum);
    KeepHeld(c, node);
    return result;
}

// Treats an inline datum as a chain of a single datum, with the same marks and results as
// _DupStep, which handles real chains.
int IDM::_DupPosition(const DupSlot* slot, int posMode, int32_t* n, uint8_t* datum,
                      idm_cru_t* c) {
    if (slot->len == 0) return IDX_ERR_NOT_FOUND;
    if (IsChain(slot, flags)) return _DupStep(Ld32(slot->bytes + 1, mode), posMode, n, datum, c);
    const uint8_t* d = InlineDatum(slot, flags);
    const int D = dindex->D;
    if (posMode == DUP_FIRST || posMode == DUP_LAST) {
        if (*n != 0) return IDX_ERR_NOT_OPEN;
        DupCursorSet(c, nullptr, 0);
        std::memcpy(c->datum, d, static_cast<size_t>(D));
        c->first = 0;
        if (datum) std::memcpy(datum, d, static_cast<size_t>(D));
        return 0;
    }
    const int32_t wanted = *n;
    *n = 0;
    int pos = c->pos;
    bool between = false;
    if (c->counter != dindex->counter && pos == 0) {
        // The index changed: decide on which side of the inline datum the cursor's datum lies.
        const int cmp = dindex->dupCompare(c->datum, d, static_cast<uint8_t>(D));
        // If the cursor stood on 20 and the slot now holds 30, the cursor is before the datum, and
        // one step forward reaches it instead of running past it.
        if (cmp < 0) pos = -2;
        if (cmp > 0) pos = -1;
        between = cmp != 0;
    }
    int result = 0;
    int32_t made = 0;
    if (wanted > 0) {
        if (pos == -2) {
            pos = 0;
            made = 1;
            // Three steps forward from before the datum make one step, reported in *n, and end
            // behind it with IDX_DUP_AFTER.
            if (wanted > 1) {
                pos = -1;
                result = IDX_DUP_AFTER;
            }
        } else {
            pos = -1;
            result = IDX_DUP_AFTER;
        }
    } else if (wanted < 0) {
        if (pos == -1) {
            pos = 0;
            made = -1;
            if (wanted < -1) {
                pos = -2;
                result = IDX_DUP_BEFORE;
            }
        } else {
            pos = -2;
            result = IDX_DUP_BEFORE;
        }
    }
    (void)between;
    *n = made;
    c->pos = static_cast<int16_t>(pos);
    c->node = 0;
    c->first = 0;
    c->counter = dindex->counter;
    std::memcpy(c->datum, d, static_cast<size_t>(D));
    if (datum && pos == 0) std::memcpy(datum, d, static_cast<size_t>(D));
    return result;
}

// Removes the given datum, or the one under the cursor when datum is null. Emptied nodes are
// unlinked and the first record id stays valid while the chain lives. If a single datum remains,
// the chain is deleted, last receives that datum, and IDX_DUP_SLOT_CHANGED tells the caller to
// store it inline.
int IDM::_DupDelete(uint32_t first, const uint8_t* datum, idm_cru_t* cursor, uint8_t* last) {
    DupNode* node = nullptr;
    int pos = 0;
    int r;
    if (datum) {
        r = _DupSeek(datum, first, first, &node, &pos);
        // A datum that was not found also ends here; the seek delivered a node in that case, which
        // must be released.
        if (r < 0) {
            _DupNodeRelease(node);
            return r;
        }
    } else {
        cursor->first = first;
        r = _DupRevalidate(cursor, &node);
        if (r < 0) {
            _DupNodeRelease(node);
            return r;
        }
        pos = cursor->pos;
        if (pos == -2 || pos == -1 || pos >= node->count) {
            _DupNodeRelease(node);
            return pos == -2 ? IDX_DUP_BEFORE : IDX_DUP_AFTER;
        }
    }
    if (node->count > 1) {
        node->Remove(pos);
        if (node->recid == first && node->next == 0 && node->count == 1) {
            // The chain is down to one datum: it goes back inline.
            node->Get(0, last);
            r = node->DeleteRecord();
            // The node is released only when its deletion failed. After success it must not be
            // touched again, and the same pattern holds for the deletions below.
            if (r < 0) {
                _DupNodeRelease(node);
                return r;
            }
            return IDX_DUP_SLOT_CHANGED;
        }
        // At least two data remain here, in this node or spread over the chain, because emptied
        // nodes are unlinked. No recount is needed.
        r = node->Write();
        _DupNodeRelease(node);
        return r;
    }
    // The node becomes empty: unlink it.
    node->Remove(pos);
    if (node->recid == first) {
        // The second node moves under the first record id, which the slot refers to.
        DupNode* second = nullptr;
        r = _DupNodeGet(node->next, &second);
        if (r < 0) {
            _DupNodeRelease(node);
            return r;
        }
        // With nodes A (10), B (20, 30) and C, removing 10 moves 20 and 30 into A, links A and C
        // with each other and deletes B. The slot still refers to A.
        for (int i = 0; i < second->count; ++i) node->Insert(-1, second->Datum(i));
        node->next = second->next;
        // If the second node was the last, the first one is now alone and must name itself as the
        // end. Otherwise its prev already names the right node.
        if (second->next == 0) node->prev = node->recid;
        if (second->next != 0) {
            DupNode* third = nullptr;
            r = _DupNodeGet(second->next, &third);
            if (r == 0) {
                third->prev = first;
                r = third->Write();
                _DupNodeRelease(third);
            }
        }
        if (r == 0) r = node->Write();
        if (r == 0) {
            // Deleted only after the first node has been written with the moved data, so they are
            // on record at each moment.
            r = second->DeleteRecord();
            if (r < 0) _DupNodeRelease(second);
        } else {
            _DupNodeRelease(second);
        }
        _DupNodeRelease(node);
    } else {
        DupNode* prev = nullptr;
        r = _DupNodeGet(node->prev, &prev);
        if (r == 0) {
            prev->next = node->next;
            // The removed node was the last and only the first remains, so its prev must name
            // itself. With more nodes left, the first node is loaded further down and given the
            // new end.
            if (node->next == 0 && prev->recid == first) prev->prev = prev->recid;
            r = prev->Write();
            _DupNodeRelease(prev);
        }
        if (r == 0 && node->next != 0) {
            DupNode* next = nullptr;
            r = _DupNodeGet(node->next, &next);
            if (r == 0) {
                next->prev = node->prev;
                r = next->Write();
                _DupNodeRelease(next);
            }
        } else if (r == 0 && node->prev != first) {
            DupNode* head = nullptr;
            r = _DupNodeGet(first, &head);
            if (r == 0) {
                head->prev = node->prev;
                r = head->Write();
                _DupNodeRelease(head);
            }
        }
        if (r == 0) {
            r = node->DeleteRecord();
            if (r < 0) _DupNodeRelease(node);
        } else {
            _DupNodeRelease(node);
        }
    }
    if (r < 0) return r;
    // A made-up slot that refers to this chain, so that _DupCount can count it. Two nodes of one
    // datum each, for example, leave a single datum when one is unlinked.
    DupSlot probe;
    probe.bytes[0] = 1;
    St32(probe.bytes + 1, first, mode);
    probe.len = 5;
    uint32_t total = 0;
    r = _DupCount(&probe, &total);
    if (r < 0) return r;
    if (total == 1) {
        DupNode* head = nullptr;
        r = _DupNodeGet(first, &head);
        if (r < 0) return r;
        if (head->count == 1) {
            head->Get(0, last);
        } else {
            DupNode* next = nullptr;
            r = _DupNodeGet(head->next, &next);
            if (r == 0) {
                next->Get(0, last);
                _DupNodeRelease(next);
            }
        }
        // Released before _DupFree, which fetches the same node again and deletes its record.
        _DupNodeRelease(head);
        if (r < 0) return r;
        r = _DupFree(first, nullptr);
        return r < 0 ? r : IDX_DUP_SLOT_CHANGED;
    }
    return 0;
}

// For a chain, either datum or cursor must be given. IDX_DUP_SLOT_CHANGED means that the slot is
// new: empty after an inline datum was removed, or holding the chain's remaining datum inline.
int IDM::_DupRemove(DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor) {
    ++dindex->dupStamp;  // the chain is about to change: held nodes are not trusted
    if (!datum && cursor) {
        if (cursor->pos == -2) return IDX_DUP_BEFORE;
        if (cursor->pos == -1) return IDX_DUP_AFTER;
    }
    if (slot->len == 0) return IDX_DUP_SLOT_EMPTY;
    const int D = dindex->D;
    if (!IsChain(slot, flags)) {
        // A given datum must be the stored one: a delete never removes another object's entry.
        if (datum && dindex->dupCompare(InlineDatum(slot, flags), datum, dindex->D) != 0)
            return IDX_ERR_NOT_FOUND;
        slot->len = 0;
        return IDX_DUP_SLOT_CHANGED;
    }
    const uint32_t first = Ld32(slot->bytes + 1, mode);
    uint8_t last[IDX_MAX_DATA] = {};
    const int r = _DupDelete(first, datum, cursor, last);
    if (r == IDX_DUP_SLOT_CHANGED) {
        *slot = DupSlot();
        // Tag 0 marks the inline layout again. The record id that stood here belongs to a deleted
        // chain and must not survive in the slot.
        slot->bytes[0] = 0;
        std::memcpy(slot->bytes + 1, last, static_cast<size_t>(D));
        slot->len = static_cast<uint8_t>(D + 1);
    }
    return r;
}
