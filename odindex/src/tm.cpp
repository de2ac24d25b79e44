// The B+-tree of one index.

#include <odindex/tm.h>

#include "keylength_p.h"
#include "keyorder_p.h"
#include "tmstep_p.h"
#include "zivio_p.h"

#include <odtypes/odtypcmp.h>
#include <odtypes/odtypemgr.h>

#include <odsys/odthreadmgr.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr uint32_t kCSIndObj = 5;
constexpr int kMaxDepth = 64;
// Change stamps of every tree of the process (TM::Touch).
std::atomic<uint64_t> gStamp{0};
}  // namespace

// ---- Cursor ----

TMCRU::~TMCRU() { std::free(key); }

int TMCRU::Realloc(int length) {
    if (length < 1) length = 1;
    auto* p = static_cast<uint8_t*>(std::realloc(key, static_cast<size_t>(length)));
    if (!p) return IDX_ERR_NOMEM;
    key = p;
    keyCap = static_cast<uint16_t>(length);
    if (keyLen > keyCap) keyLen = static_cast<uint8_t>(keyCap);
    return 0;
}

int TMCRU::SetKey(int length, const uint8_t* bytes) {
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    if (length > keyCap || !key) {
        const int r = Realloc(length > keyCap ? length : keyCap);
        if (r < 0) return r;
    }
    if (length > 0 && bytes != key) {
        const auto to = reinterpret_cast<uintptr_t>(key), from = reinterpret_cast<uintptr_t>(bytes);
        const auto n = static_cast<uintptr_t>(length);
        if (from + n <= to || to + n <= from)
            CopyShort(key, bytes, static_cast<size_t>(length));
        else
            std::memmove(key, bytes, static_cast<size_t>(length));
    }
    keyLen = static_cast<uint8_t>(length);
    return 0;
}

int TMCRU::GetKey(int32_t* capacity, uint8_t* out) const {
    if (!capacity) return 0;
    int r = 0;
    if (*capacity != 0) {
        if (*capacity < keyLen)
            r = IDX_ERR_BUFFER;
        else if (out && keyLen)
            std::memcpy(out, key, keyLen);
    }
    *capacity = keyLen;
    return r;
}

int TMCRU::Copy(const TMCRU& other) {
    if (this == &other) return 0;
    const int r = SetKey(other.keyLen, other.key);
    if (r < 0) return r;
    leaf = other.leaf;
    pos = other.pos;
    state = other.state;
    serial = 0;
    node = nullptr;
    stamp = 0;
    generation = 0;
    return 0;
}

// ---- Key order ----

namespace {

int CompareRange(const idxmgm_t* index, const membdsc_t* d, int n, int len1, const uint8_t* k1,
                 int len2, const uint8_t* k2, int depth) {
    const uint8_t mode = index->file ? index->file->mode : 1;
    const uint8_t cmpMode = static_cast<uint8_t>(mode | 0x80);
    const OdTypeMgr* types = index->file ? index->file->typeMgr : nullptr;
    const uint16_t op = types && types->GetFactory() > 4 ? 0x10 : 0x100;
    int r = 0;
    int i = 0;
    while (r == 0 && i < n && (len1 > 0 || len2 > 0)) {
        const membdsc_t& c = d[i];
        int step = 1;
        if (c.type & MEMB_GROUP) {
            int span = c.flags < 1 ? 1 : c.flags;
            if (span > n - i) span = n - i;
            if (depth < 16)
                r = CompareRange(index, d + i + 1, span - 1, std::min<int>(len1, c.length), k1,
                                 std::min<int>(len2, c.length), k2, depth + 1);
            step = span;
        } else {
            int l1 = c.length, l2 = c.length;
            if ((c.flags & MEMB_VARIABLE) && types) {
                // Measured within the bytes each key holds: a damaged node's length word may
                // announce more than follows.
                l1 = odindex::VariableComponentLength(*types, c, k1, len1, cmpMode);
                l2 = odindex::VariableComponentLength(*types, c, k2, len2, cmpMode);
            }
            l1 = std::min(l1, std::max(len1, 0));
            l2 = std::min(l2, std::max(len2, 0));
            if (l1 == 0 || l2 == 0) {
                r = l1 > l2 ? 1 : -1;
            } else if (c.cmp == &ByteCompare) {
                // Unsigned bytes, compared as the type's compare does: the first difference
                // within the bytes both sides hold, at most count of them.
                const int m = std::min({l1, l2, static_cast<int>(c.count)});
                const int d = std::memcmp(k1, k2, static_cast<size_t>(m));
                r = d < 0 ? -1 : (d > 0 ? 1 : 0);
            } else if (odindex::WholeInt64(c, l1, l2)) {
                // One signed 64-bit value: ordered without the call into the type manager.
                r = odindex::CompareInt64(k1, k2, mode);
            } else if (odindex::WholeInt32(c, l1, l2)) {
                // One signed 32-bit value: the same.
                r = odindex::CompareInt32(k1, k2, mode);
            } else if (c.cmp) {
                int status = 0;
                r = c.cmp(cmpMode, l1, k1, l2, k2, op, c.count, status);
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
    return r;
}

}  // namespace

int TM::CompareKeys(const idxmgm_t* index, int length1, const uint8_t* key1, int length2,
                    const uint8_t* key2) {
    if (index->descCount == 1 && index->desc && odindex::PlainBytes(index->desc[0])) {
        // One component of unsigned bytes: the general walk below, for one step.
        const membdsc_t& c = index->desc[0];
        if (length1 <= 0 && length2 <= 0) return 0;
        const int l1 = std::min<int>(c.length, std::max(length1, 0));
        const int l2 = std::min<int>(c.length, std::max(length2, 0));
        if (l1 == 0 || l2 == 0) return l1 > l2 ? 1 : -1;
        return odindex::CompareBytes(key1, key2, std::min({l1, l2, static_cast<int>(c.count)}));
    }
    if (const int parts = odindex::Int64Parts(index->desc, index->descCount);
        parts > 0 && length1 >= 8 * parts && length2 >= 8 * parts) {
        // Keys of whole 64-bit integers (the service's number keys): as the walk below orders them.
        return odindex::CompareInt64Parts(key1, key2, parts, index->file ? index->file->mode : 1);
    }
    if (odindex::ObjIdKey(index->desc, index->descCount) &&
        length1 >= odindex::kObjIdKeyLength && length2 >= odindex::kObjIdKeyLength) {
        // One stored object identity (the extent's key): as the walk below orders it.
        return odindex::CompareObjIds(key1, key2);
    }
    if (!index->desc || index->descCount == 0) {
        const int m = std::min(length1, length2);
        const int r = std::memcmp(key1, key2, static_cast<size_t>(std::max(m, 0)));
        if (r != 0) return r;
        return length1 == length2 ? 0 : (length1 < length2 ? -1 : 1);
    }
    return CompareRange(index, index->desc, index->descCount, length1, key1, length2, key2, 0);
}

int TM::CopyOut(const KeyItem* item, int32_t* keyCapacity, uint8_t* key, int32_t* dataCapacity,
                uint8_t* data) {
    return CopyOutParts(item->Key(), item->keyLen, item->Data(), item->dataLen, keyCapacity, key,
                        dataCapacity, data);
}

// ---- Tree ----

TM::~TM() = default;

IndObj* TM::LoadChild(IndObj* parent, int position, int* result) {
    if (position < 0 || position >= parent->count) {
        *result = IDX_ERR_NODE_MISSING;
        return nullptr;
    }
    const uint32_t id = IO::Child(parent, position);
    // Taken before the load: a parent visited without a use may be gone once a use is given
    // back on the load's failure.
    const int parentLevel = parent->level;
    int level = 0;
    IndObj* child = IO::Load(index, id, &level, result);
    if (child && child->level + 1 != parentLevel) {
        // A child must stand exactly one level below its parent: anything else is a damaged
        // tree, and following it could loop.
        IO::Destruct(index, child);
        *result = IDX_ERR_NODE_MISSING;
        return nullptr;
    }
    return child;
}

void TM::Touch() { stamp = gStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

int TM::Open(idxmgm_t* idx) {
    index = idx;
    owner = idx->threadMgr;
    Touch();
    plainKey = 0;
    if (idx->descCount == 1 && idx->desc && odindex::PlainBytes(idx->desc[0]))
        plainKey = std::min<int>(idx->desc[0].length, idx->desc[0].count);
    objIdKey =
        odindex::ObjIdKey(idx->desc, idx->descCount) && idx->K() >= odindex::kObjIdKeyLength;
    int r = 0;
    if (idx->root == 0) {
        auto* leaf = new (std::nothrow) IndObj(idx, 0);
        auto* root = new (std::nothrow) IndObj(idx, 1);
        if (!leaf || !root || !leaf->buffer || !root->buffer || !leaf->leftmost ||
            !root->leftmost) {
            delete leaf;
            delete root;
            return IDX_ERR_NOMEM;
        }
        r = IO::Write(leaf);
        if (r < 0) {
            delete leaf;
            delete root;
            return r;
        }
        KeyItem item;
        item.child = leaf->recid;
        IO::InsertItem(root, 0, &item, false);
        r = IO::Write(root);
        if (r < 0) {
            IO::DeleteRecord(leaf);
            IO::Destruct(idx, leaf);
            delete root;
            return r;
        }
        IO::Destruct(idx, leaf);
        idx->root = root->recid;
        rootObj = root;
        return 0;
    }
    int level = 0;
    rootObj = IO::Load(idx, idx->root, &level, &r);
    if (!rootObj) return r;
    if (rootObj->level == 0) {
        IO::Destruct(idx, rootObj);
        return IDX_ERR_NODE_MISSING;
    }
    return 0;
}

int TM::Close() {
    if (rootObj) IO::Destruct(index, rootObj);
    return 0;
}

void TM::CruRelease(TMCRU* c) {
    if (c->leaf && c->serial && index) {
        if (owner) owner->BeginCriticalSection(kCSIndObj, c->leaf, "IO::Destruct");
        index->reg.UnGet(c->leaf, REG_KIND_NODE, nullptr, c->serial);
        if (owner) owner->EndCriticalSection(kCSIndObj, c->leaf, "IO::Destruct");
    }
    c->leaf = 0;
    c->serial = 0;
    c->node = nullptr;
}

int TM::StandOnKey(TMCRU* c, int keyLength, const uint8_t* key) {
    CruRelease(c);
    c->pos = 0;
    c->state = 0;
    return c->SetKey(keyLength, key);
}

void TM::Take(TMCRU* c, IndObj*& leaf, int pos, int state, bool onEntry) {
    CruRelease(c);
    c->leaf = leaf->recid;
    c->serial = leaf->serial;
    c->pos = static_cast<int16_t>(pos);
    c->state = static_cast<int16_t>(state);
    if (c->leaf == 0 || c->serial == 0) {
        // Not registered: the cursor keeps no use.
        c->serial = 0;
        IO::Destruct(index, leaf);
    } else if (onEntry && state == 0) {
        c->node = leaf;
        c->stamp = stamp;
        c->generation = index->reg.generation.Changes();
    }
    leaf = nullptr;
}

int TM::TakeEntry(TMCRU* c, IndObj*& leaf, int pos, int state, KeyItem* entry) {
    if (state != 0) {
        c->keyLen = 0;
        Take(c, leaf, pos, state);
        return state;
    }
    int r;
    if (entry) {
        IO::GetItem(leaf, pos, entry);
        r = c->SetKey(entry->keyLen, entry->Key());
    } else {
        r = c->SetKey(leaf->keyLen, IO::Locate(leaf, pos));
    }
    Take(c, leaf, pos, 0, r >= 0);
    return r;
}

IndObj* TM::LoadCurrent(TMCRU* c, int* result) {
    if (c->state != 0) {
        *result = IDX_ERR_NOT_FOUND;
        return nullptr;
    }
    if (c->leaf != 0 && c->serial != 0 && c->key) {
        // The cursor's leaf, loaded once: while the cursor's key still stands at its position
        // the cursor is where repositioning would put it.
        int level = 0;
        IndObj* leaf = IO::Load(index, c->leaf, &level, result);
        int pos = -1;
        if (leaf && leaf->level == 0 && leaf->serial == c->serial &&
            IO::SearchFrom(leaf, c->pos, c->keyLen, c->key, &pos) == 0 && pos == c->pos) {
            *result = 0;
            return leaf;
        }
        if (leaf) IO::Destruct(index, leaf);
    }
    *result = Reposition(c);
    if (*result < 0) return nullptr;
    if (c->state != 0) {
        *result = IDX_ERR_NOT_FOUND;
        return nullptr;
    }
    int level = 0;
    return IO::Load(index, c->leaf, &level, result);
}

void TM::NoteLastLeaf(const IndObj* leaf) {
    if (leaf->level != 0 || leaf->next != 0 || leaf->count == 0 || leaf->keyLen > 255) {
        lastLeaf.id = 0;
        return;
    }
    const uint64_t generation = index->reg.generation.Changes();
    if (lastLeaf.id == leaf->recid && lastLeaf.stamp == stamp && lastLeaf.generation == generation)
        return;
    lastLeaf.id = leaf->recid;
    lastLeaf.stamp = stamp;
    lastLeaf.generation = generation;
    lastLeaf.keyLength = static_cast<uint8_t>(leaf->keyLen);
    CopyShort(lastLeaf.key, IO::Locate(leaf, leaf->count - 1), leaf->keyLen);
    lastLeaf.objId = leaf->keyLen >= odindex::kObjIdKeyLength &&
                     odindex::ObjIdKey(index->desc, index->descCount);
    if (lastLeaf.objId) lastLeaf.number = odindex::ObjIdNumber(lastLeaf.key);
}

bool TM::LastLeafHolds() const {
    return lastLeaf.id != 0 && lastLeaf.stamp == stamp &&
           lastLeaf.generation == index->reg.generation.Changes();
}

bool TM::CutShort(int keyLength) const {
    return keyLength < index->K() && odindex::PlainLength(index, index->K(), keyLength) > 0;
}

bool TM::BehindLastKey(int keyLength, const uint8_t* key) const {
    if (lastLeaf.objId && keyLength >= odindex::kObjIdKeyLength)
        return odindex::ObjIdNumber(key) > lastLeaf.number;
    // Keys compared through the type's compare are left to the descent: their indexes are the
    // member indexes, whose keys seldom arrive behind the last.
    const odindex::KeyProbe compare(index, lastLeaf.keyLength, keyLength, key);
    return !compare.General() && compare(lastLeaf.key) < 0;
}

IndObj* TM::BehindLastLeaf(int keyLength, const uint8_t* key) {
    if (!LastLeafHolds() || !BehindLastKey(keyLength, key)) return nullptr;
    int level = 0, r = 0;
    IndObj* leaf = IO::Load(index, lastLeaf.id, &level, &r);
    if (leaf && leaf->level == 0 && leaf->next == 0 && leaf->count > 0) return leaf;
    // Not as remembered (which an unchanged stamp rules out): the descent decides.
    if (leaf) IO::Destruct(index, leaf);
    lastLeaf.id = 0;
    return nullptr;
}

void TM::NoteSearchedLeaf(const IndObj* leaf) {
    if (leaf->level != 0 || leaf->count == 0 || leaf->keyLen < odindex::kObjIdKeyLength ||
        !odindex::ObjIdKey(index->desc, index->descCount)) {
        searchedLeaf.id = 0;
        return;
    }
    searchedLeaf.id = leaf->recid;
    searchedLeaf.stamp = stamp;
    searchedLeaf.generation = index->reg.generation.Changes();
    searchedLeaf.first = odindex::ObjIdNumber(IO::Locate(leaf, 0));
    searchedLeaf.last = odindex::ObjIdNumber(IO::Locate(leaf, leaf->count - 1));
}

bool TM::SearchedLeafHolds() const {
    return searchedLeaf.id != 0 && searchedLeaf.stamp == stamp &&
           searchedLeaf.generation == index->reg.generation.Changes();
}

bool TM::InSearchedLeaf(int keyLength, const uint8_t* key) const {
    if (keyLength < odindex::kObjIdKeyLength) return false;
    const uint64_t number = odindex::ObjIdNumber(key);
    return number >= searchedLeaf.first && number <= searchedLeaf.last;
}

IndObj* TM::KnownSearchedLeaf(int keyLength, const uint8_t* key) {
    if (!SearchedLeafHolds() || !InSearchedLeaf(keyLength, key)) return nullptr;
    int level = 0, r = 0;
    IndObj* leaf = IO::Load(index, searchedLeaf.id, &level, &r);
    if (leaf && leaf->level == 0 && leaf->count > 0) return leaf;
    // Not as remembered (which an unchanged stamp rules out): the descent decides.
    if (leaf) IO::Destruct(index, leaf);
    searchedLeaf.id = 0;
    return nullptr;
}

bool TM::KnownBehindLast(int keyLength, const uint8_t* key) {
    // The stamp and the generation vouch for the leaf as noted (the last, holding that key last)
    // whether or not the registry still holds it.
    return LastLeafHolds() && !CutShort(keyLength) && BehindLastKey(keyLength, key);
}

int TM::Descend(TMCRU*, int keyLength, const uint8_t* key, IndObj** leafOut, int* pos,
                int* found) {
    int r = 0, level = 0;
    const bool cut = CutShort(keyLength);
    if (!cut) {
        if (objIdKey || lookBehindLast) {
            if (IndObj* last = BehindLastLeaf(keyLength, key)) {
                *leafOut = last;
                *pos = last->count;
                *found = 0;
                return 0;
            }
            if (!objIdKey && LastLeafHolds()) lookBehindLast = false;
        }
        if (IndObj* leaf = KnownSearchedLeaf(keyLength, key)) {
            int p = 0;
            const int f = IO::Search(leaf, keyLength, key, &p);
            if (leaf->next == 0) NoteLastLeaf(leaf);
            *leafOut = leaf;
            *pos = p;
            *found = f == 0 ? 1 : 0;
            return 0;
        }
    }
    // The root, which the tree holds a use of while it is open: while it is current (and no
    // leaf), the descent starts there without taking a use of its own.
    IndObj* node = rootObj ? static_cast<IndObj*>(
                                 index->reg.Peek(index->root, REG_KIND_NODE, rootObj->serial))
                           : nullptr;
    bool used = false;
    if (!node || node->level == 0) {
        node = IO::Load(index, index->root, &level, &r);
        if (!node) return r;
        used = true;
    }
    // A key of plain bytes cut short equals every stored key it begins with: a separator it
    // equals may have such keys in the child before it too, so the descent goes there, and the
    // first of them is found.
    int depth = 0;
    while (node->level > 0) {
        if (++depth > kMaxDepth) {
            if (used) IO::Destruct(index, node);
            return IDX_ERR_NODE_MISSING;
        }
        int p = 0;
        const int f = IO::Search(node, keyLength, key, &p);
        int cp = f == 0 && !cut ? p : p - 1;
        if (cp < 0) cp = 0;
        // An inner child current in the registry is visited without a use: the use is given
        // back (which may destroy unused objects) before the visit, and the child is done with
        // before the next use given back. The leaf goes to the caller with a use.
        if (node->level > 1 && cp < node->count) {
            const uint32_t id = IO::Child(node, cp);
            const uint8_t childLevel = static_cast<uint8_t>(node->level - 1);
            if (used) IO::Destruct(index, node);
            used = false;
            auto* child = static_cast<IndObj*>(index->reg.Visit(id, REG_KIND_NODE));
            if (child && child->level == childLevel) {
                node = child;
                continue;
            }
            // Absent, stale or damaged: loaded with a use, which reads it or reports it.
            child = IO::Load(index, id, &level, &r);
            if (!child) return r;
            used = true;
            if (child->level != childLevel) {
                // A child must stand exactly one level below its parent.
                IO::Destruct(index, child);
                return IDX_ERR_NODE_MISSING;
            }
            node = child;
            continue;
        }
        IndObj* child = LoadChild(node, cp, &r);
        if (used) IO::Destruct(index, node);
        used = true;
        if (!child) return r;
        node = child;
    }
    int p = 0;
    int f = IO::Search(node, keyLength, key, &p);
    if (cut && f != 0 && p >= node->count && node->next != 0) {
        // Behind the end of the leaf before that separator: the first key it begins with is the
        // next leaf's first (a chain that does not link back is left to the caller's step).
        IndObj* next = IO::Load(index, node->next, &level, &r);
        int q = 0;
        if (next && next->level == 0 && next->prev == node->recid &&
            IO::Search(next, keyLength, key, &q) == 0 && q == 0) {
            IO::Destruct(index, node);
            node = next;
            p = 0;
            f = 0;
        } else if (next) {
            IO::Destruct(index, next);
        }
    }
    if (!cut) {
        if (node->next == 0) NoteLastLeaf(node);
        if (node->next == 0 && f != 0 && p >= node->count) lookBehindLast = true;
        NoteSearchedLeaf(node);
    }
    *leafOut = node;
    *pos = p;
    *found = f == 0 ? 1 : 0;
    return 0;
}

namespace {
// The leaf after (forward) or before from, or null with *result set. A node that is no leaf, one
// whose link back does not lead to from (a damaged chain would otherwise end a scan half-way or
// skip leaves), or a walk of more than a million leaves (a cycle) counts as missing.
IndObj* LoadSibling(idxmgm_t* index, const IndObj* from, bool forward, int* guard, int* result) {
    int level = 0;
    IndObj* node = IO::Load(index, forward ? from->next : from->prev, &level, result);
    if (node && (node->level != 0 || (forward ? node->prev : node->next) != from->recid ||
                 ++*guard > 1000000)) {
        IO::Destruct(index, node);
        *result = IDX_ERR_NODE_MISSING;
    }
    return node;
}

// Moves a position at or behind the end of a leaf onto the first entry of the following leaves;
// at the end of the last leaf the state becomes 1502.
int Normalize(idxmgm_t* index, IndObj*& leaf, int& pos, int& state) {
    int guard = 0;
    while (pos >= leaf->count) {
        if (leaf->next == 0) {
            pos = leaf->count;
            state = IDX_AFTER_LAST;
            return 0;
        }
        int r = 0;
        IndObj* next = LoadSibling(index, leaf, true, &guard, &r);
        if (!next) return r;
        IO::Destruct(index, leaf);
        leaf = next;
        pos = 0;
    }
    return 0;
}
}  // namespace

template <bool onEntry>
int TM::RepositionAs(TMCRU* c) {
    IndObj* leaf = nullptr;
    int pos = 0, found = 0, r = 0, level = 0;
    int state = c->state;
    if (c->leaf != 0 && state == 0) {
        leaf = IO::Load(index, c->leaf, &level, &r);
        if (leaf && leaf->level != 0) IO::Destruct(index, leaf);
        if (leaf) {
            const int f = IO::SearchFrom(leaf, c->pos, c->keyLen, c->key, &pos);
            found = f == 0 ? 1 : 0;
            if (!found && ((pos == 0 && leaf->prev) || (pos >= leaf->count && leaf->next))) {
                [[maybe_unused]] const uint32_t beside = pos == 0 ? leaf->prev : leaf->next;
                IO::Destruct(index, leaf);
                if constexpr (onEntry) {
                    // The cursor's whole key stands once in the tree: after a split of its
                    // leaf mostly in the leaf beside it, and found there it is where the
                    // descent ends.
                    leaf = IO::Load(index, beside, &level, &r);
                    if (leaf && leaf->level != 0) IO::Destruct(index, leaf);
                    if (leaf) {
                        found = IO::Search(leaf, c->keyLen, c->key, &pos) == 0 ? 1 : 0;
                        if (!found) IO::Destruct(index, leaf);
                    }
                }
            }
        }
    }
    if (state == IDX_BEFORE_FIRST || state == IDX_AFTER_LAST) {
        // Before the first or after the last key: the first or last leaf of the tree.
        TMCRU probe;
        probe.Realloc(1);
        r = state == IDX_BEFORE_FIRST ? First(&probe, nullptr) : Last(&probe, nullptr);
        if (r < 0) {
            CruRelease(&probe);
            return r;
        }
        leaf = IO::Load(index, probe.leaf, &level, &r);
        CruRelease(&probe);
        if (!leaf) return r;
        pos = state == IDX_BEFORE_FIRST ? 0 : leaf->count;
        Take(c, leaf, pos, state);
        return 0;
    }
    if (!leaf) {
        r = Descend(c, c->keyLen, c->key, &leaf, &pos, &found);
        if (r < 0) return r;
    }
    state = 0;
    r = Normalize(index, leaf, pos, state);
    if (r < 0) {
        IO::Destruct(index, leaf);
        return r;
    }
    Take(c, leaf, pos, state, onEntry && found);
    return found ? 0 : IDX_ERR_NOT_FOUND;
}

int TM::Reposition(TMCRU* c) { return RepositionAs<false>(c); }

int TM::Search(TMCRU* c, int keyLength, const uint8_t* key, KeyItem* entry) {
    IndObj* leaf = nullptr;
    int pos = 0, found = 0;
    IndObj* own = KnownLeaf(c);
    if (own && own->recid == searchedLeaf.id && SearchedLeafHolds() &&
        InSearchedLeaf(keyLength, key)) {
        // The cursor holds the searched leaf and the key is in it: the descent would hand out
        // that leaf with a use of its own, and the cursor give its use back when taking it. The
        // cursor's use passes on instead: the same leaf, position and use count, without the
        // registry's look-up and release.
        if (IO::Search(own, keyLength, key, &pos) == 0) {
            c->leaf = 0;
            c->serial = 0;
            c->node = nullptr;
            if (own->next == 0) NoteLastLeaf(own);
            return TakeEntry(c, own, pos, 0, entry);
        }
    } else if (own && lookInKnownLeaf && !objIdKey && keyLength == index->K() &&
               keyLength == own->keyLen) {
        // A whole key of a member index (a code key's insert finds its key in the leaf the
        // cursor stands in) that the cursor's unchanged leaf holds, or that sorts between two
        // of its entries: stored keys are unique and every separator above parts the subtrees
        // between their keys, so the descent of a valid tree ends in this leaf at this place.
        // The cursor's use passes on, as above; keys at the leaf's ends take the descent.
        const int f = IO::Search(own, keyLength, key, &pos);
        if (f == 0 || (pos > 0 && pos < own->count)) {
            c->leaf = 0;
            c->serial = 0;
            c->node = nullptr;
            if (own->next == 0) NoteLastLeaf(own);
            NoteSearchedLeaf(own);
            if (f == 0) return TakeEntry(c, own, pos, 0, entry);
            const int r = c->SetKey(keyLength, key);
            Take(c, own, pos, 0);
            return r < 0 ? r : IDX_ERR_NOT_FOUND;
        }
        lookInKnownLeaf = false;
    }
    int r = Descend(c, keyLength, key, &leaf, &pos, &found);
    if (r < 0) return r;
    if (own && leaf == own) lookInKnownLeaf = true;
    if (found) return TakeEntry(c, leaf, pos, 0, entry);
    r = c->SetKey(keyLength, key);
    int state = 0;
    if (pos == 0 && leaf->prev == 0 && leaf->count > 0) state = IDX_BEFORE_FIRST;
    const int n = Normalize(index, leaf, pos, state);
    if (n < 0) {
        IO::Destruct(index, leaf);
        return n;
    }
    if (state == IDX_BEFORE_FIRST) {
        // The key sorts before every stored key: the cursor stands before the first entry.
        pos = 0;
    }
    Take(c, leaf, pos, state);
    return r < 0 ? r : IDX_ERR_NOT_FOUND;
}

int TM::First(TMCRU* c, KeyItem* entry) {
    int r = 0, level = 0, depth = 0;
    IndObj* node = IO::Load(index, index->root, &level, &r);
    if (!node) return r;
    while (node->level > 0) {
        IndObj* child = ++depth > kMaxDepth ? nullptr : LoadChild(node, 0, &r);
        if (depth > kMaxDepth) r = IDX_ERR_NODE_MISSING;
        IO::Destruct(index, node);
        if (!child) return r;
        node = child;
    }
    int pos = 0, state = 0;
    r = Normalize(index, node, pos, state);
    if (r < 0) {
        IO::Destruct(index, node);
        return r;
    }
    return TakeEntry(c, node, pos, state, entry);
}

int TM::Last(TMCRU* c, KeyItem* entry) {
    int r = 0, level = 0, depth = 0;
    IndObj* node = IO::Load(index, index->root, &level, &r);
    if (!node) return r;
    while (node->level > 0) {
        IndObj* child = ++depth > kMaxDepth ? nullptr : LoadChild(node, node->count - 1, &r);
        if (depth > kMaxDepth) r = IDX_ERR_NODE_MISSING;
        IO::Destruct(index, node);
        if (!child) return r;
        node = child;
    }
    int guard = 0;
    while (node->count == 0 && node->prev != 0) {
        IndObj* prev = LoadSibling(index, node, false, &guard, &r);
        IO::Destruct(index, node);
        if (!prev) return r;
        node = prev;
    }
    if (node->count == 0) return TakeEntry(c, node, 0, IDX_BEFORE_FIRST, entry);
    return TakeEntry(c, node, node->count - 1, 0, entry);
}

int TM::StepWithinLeaf(TMCRU* c, int32_t wanted, const uint8_t** at) {
    const int known = StepInKnownLeaf(c, wanted, at);
    if (known != 1 || KnownLeaf(c)) return known;
    if (wanted == 0 || c->state != 0 || c->leaf == 0 || c->serial == 0 || !c->key ||
        c->keyLen == 0)
        return 1;
    // A leaf the cursor does not know unchanged is found in the registry (the cursor holds a
    // use of it) and the cursor's key looked for at its position.
    const int64_t np = int64_t{c->pos} + wanted;
    auto* leaf = static_cast<IndObj*>(index->reg.Peek(c->leaf, REG_KIND_NODE, c->serial));
    if (!leaf || leaf->level != 0 || np < 0 || np >= leaf->count) return 1;
    int pos = -1;
    if (IO::SearchFrom(leaf, c->pos, c->keyLen, c->key, &pos) != 0 || pos != c->pos) return 1;
    const int r = LandWithinLeaf(c, leaf, np, wanted, at);
    if (r == 0) {
        c->node = leaf;
        c->stamp = stamp;
        c->generation = index->reg.generation.Changes();
    }
    return r;
}

int TM::Step(TMCRU* c, int32_t* n, KeyItem* entry) {
    const int32_t wanted = n ? *n : 0;
    if (n) *n = 0;
    const int16_t before = c->state;
    // A step by 0 on an entry of the known leaf: the cursor is where repositioning would put
    // it, and it keeps its leaf.
    if (wanted == 0 && before == 0 && KnownLeaf(c)) return 0;
    if (wanted != 0) {
        const uint8_t* at = nullptr;
        const int within = StepWithinLeaf(c, wanted, &at);
        if (within < 0) return within;
        if (within == 0) {
            if (n) *n = wanted;
            if (entry) {
                // The entry at the new position: key, then the data slot.
                entry->child = 0;
                entry->keyLen = static_cast<uint8_t>(index->K());
                entry->dataLen = index->S;
                std::memcpy(entry->bytes, at, static_cast<size_t>(entry->keyLen) + index->S);
            }
            return 0;
        }
    }
    int r = 0;
    int level = 0;
    IndObj* leaf = nullptr;
    bool vanished = false;
    if (wanted != 0 && before == 0 && c->leaf != 0 && c->serial != 0 && c->key) {
        // The cursor's leaf, loaded once: while the cursor's key still stands at its position
        // the cursor is where it was, and the step starts here without repositioning first.
        const IndObj* known = KnownLeaf(c);
        leaf = IO::Load(index, c->leaf, &level, &r);
        int pos = -1;
        if (leaf && leaf != known &&
            (leaf->level != 0 || IO::SearchFrom(leaf, c->pos, c->keyLen, c->key, &pos) != 0 ||
             pos != c->pos))
            IO::Destruct(index, leaf);
    }
    if (!leaf) {
        r = Reposition(c);
        if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
        vanished = r == IDX_ERR_NOT_FOUND && before == 0;
        if (wanted == 0) return c->state;
        if ((c->state == IDX_BEFORE_FIRST && wanted < 0) ||
            (c->state == IDX_AFTER_LAST && wanted > 0))
            return c->state;
        leaf = IO::Load(index, c->leaf, &level, &r);
        if (!leaf) return r;
    }
    int p = c->pos;
    if (c->state == IDX_BEFORE_FIRST || (vanished && wanted > 0 && c->state == 0)) {
        // Before the first key, or on the entry that followed a vanished key: a forward step
        // lands on the entry at the position.
        p = c->state == IDX_BEFORE_FIRST ? -1 : p - 1;
    } else if (c->state == IDX_AFTER_LAST) {
        p = leaf->count;
    }
    int64_t steps = wanted;
    int state = 0;
    int guard = 0;
    while (true) {
        const int64_t np = p + steps;
        if (np >= 0 && np < leaf->count) {
            p = static_cast<int>(np);
            steps = 0;
            break;
        }
        if (np >= leaf->count) {
            if (leaf->next == 0) {
                steps = np - leaf->count + 1;
                p = leaf->count;
                state = IDX_AFTER_LAST;
                break;
            }
            steps = np - leaf->count;
            IndObj* next = LoadSibling(index, leaf, true, &guard, &r);
            IO::Destruct(index, leaf);
            if (!next) return r;
            leaf = next;
            p = 0;
            if (steps == 0 && leaf->count > 0) break;
            p = -1;
            steps += 1;
            continue;
        }
        // np < 0
        if (leaf->prev == 0) {
            steps = np;
            p = 0;
            state = IDX_BEFORE_FIRST;
            break;
        }
        steps = np + 1;
        IndObj* prev = LoadSibling(index, leaf, false, &guard, &r);
        IO::Destruct(index, leaf);
        if (!prev) return r;
        leaf = prev;
        p = leaf->count - 1;
        if (steps == 0 && leaf->count > 0) break;
        p = leaf->count;
        steps -= 1;
    }
    // Keys run strictly upwards through the leaves: a step from a key that lands on one not
    // beyond it (backwards: not below it) went through a damaged node, and a scan that went on
    // would never end.
    if (state == 0 && before == 0 && c->keyLen > 0 && c->key) {
        const int order = CompareKeys(index, leaf->keyLen, IO::Locate(leaf, p), c->keyLen, c->key);
        if (wanted > 0 ? order <= 0 : order >= 0) {
            IO::Destruct(index, leaf);
            return IDX_ERR_NODE_MISSING;
        }
    }
    // steps holds what could not be made (the step onto either end included).
    const int32_t made = static_cast<int32_t>(wanted - steps);
    if (n) *n = made;
    return TakeEntry(c, leaf, p, state, entry);
}

int TM::Get(TMCRU* c, KeyItem* entry) {
    // The cursor's known leaf, unchanged since the cursor stood on its entry: read in place,
    // without loading the leaf and finding the key again.
    if (c->state == 0) {
        if (const IndObj* leaf = KnownLeaf(c); leaf && c->pos >= 0 && c->pos < leaf->count)
            return IO::GetItem(leaf, c->pos, entry);
    }
    int r = 0;
    IndObj* leaf = LoadCurrent(c, &r);
    if (!leaf) return r;
    r = IO::GetItem(leaf, c->pos, entry);
    IO::Destruct(index, leaf);
    return r;
}

int TM::UpdateData(TMCRU* c, int dataLength, const uint8_t* data) {
    int r = 0;
    IndObj* leaf = LoadCurrent(c, &r);
    if (!leaf) return r;
    Touch();
    KeyItem item;
    IO::GetItem(leaf, c->pos, &item);
    const KeyItem saved = item;
    const int S = index->S;
    const int dl = std::clamp(dataLength, 0, S);
    std::memcpy(item.Data(), data, static_cast<size_t>(dl));
    std::memset(item.Data() + dl, 0, static_cast<size_t>(S - dl));
    IO::PutItem(leaf, c->pos, &item);
    r = IO::Write(leaf);
    if (r < 0) IO::PutItem(leaf, c->pos, &saved);
    IO::Destruct(index, leaf);
    return r;
}

int TM::Insert(TMCRU* c, int keyLength, const uint8_t* key, int dataLength, const uint8_t* data) {
    const int K = index->K();
    const int S = index->S;
    // Stored keys and data have the full width: a shorter one is padded with zeros. Only those
    // K + S bytes of the item are written; nothing reads past them.
    KeyItem item{KeyItem::Unset{}};
    const int kl = std::clamp(keyLength, 0, K);
    CopyShort(item.bytes, key, static_cast<size_t>(kl));
    if (kl < K) std::memset(item.bytes + kl, 0, static_cast<size_t>(K - kl));
    item.keyLen = static_cast<uint8_t>(K);
    const int dl = std::clamp(dataLength, 0, S);
    CopyShort(item.bytes + K, data, static_cast<size_t>(dl));
    if (dl < S) std::memset(item.bytes + K + dl, 0, static_cast<size_t>(S - dl));
    item.dataLen = static_cast<uint8_t>(S);
    if (index->file && index->file->inKeyOrder) {
        const int behind = InsertBesideCursor(c, item);
        if (behind <= 0) return behind;
    }
    IndObj* leaf = nullptr;
    int pos = 0, found = 0;
    int r = Descend(c, K, item.bytes, &leaf, &pos, &found);
    if (r < 0) return r;
    if (found) {
        c->SetKey(K, item.bytes);
        Take(c, leaf, pos, 0);
        return IDX_ERR_KEY_EXISTS;
    }
    Touch();
    r = IO::InsertItem(leaf, pos, &item, false);
    if (r == 0) {
        r = IO::Write(leaf);
        if (r < 0) {
            IO::RemoveItem(leaf, pos);
            IO::Destruct(index, leaf);
            return r;
        }
        if (leaf->next == 0) NoteLastLeaf(leaf);
        // The new entry stands at pos of this leaf: the cursor goes there without a search.
        r = c->SetKey(K, item.bytes);
        if (r < 0) {
            IO::Destruct(index, leaf);
            return r;
        }
        Take(c, leaf, pos, 0, true);
        return 0;
    } else if (r == IDX_ERR_NODE_FULL) {
        IO::Destruct(index, leaf);
        KeyItem work;
        r = Update(nullptr, 0, index->root, &item, &work, true);
        if (r == IDX_SIG_SPLIT) r = GrowRoot(&work);
    } else {
        IO::Destruct(index, leaf);
    }
    if (r < 0) return r;
    r = c->SetKey(K, item.bytes);
    if (r < 0) return r;
    c->state = 0;
    const int p = Reposition(c);
    return p == IDX_ERR_NOT_FOUND ? IDX_ERR_NODE_MISSING : p;
}

int TM::SplitAtEdge(TMCRU* c, const KeyItem& item) {
    // What the general path does once the descent has ended in the full leaf and the leaf has
    // refused the entry.
    Touch();
    KeyItem work;
    // Update reads the entry only.
    int r = Update(nullptr, 0, index->root, const_cast<KeyItem*>(&item), &work, true);
    if (r == IDX_SIG_SPLIT) r = GrowRoot(&work);
    if (r < 0) return r;
    r = c->SetKey(index->K(), item.bytes);
    if (r < 0) return r;
    c->state = 0;
    // The cursor's key is the new entry's whole key: found, the cursor stands on that entry and
    // knows its leaf, so that the next key in order goes beside it.
    const int p = RepositionAs<true>(c);
    return p == IDX_ERR_NOT_FOUND ? IDX_ERR_NODE_MISSING : p;
}

int TM::Delete(TMCRU* c) {
    int r = 0;
    IndObj* leaf = LoadCurrent(c, &r);
    if (!leaf) return r;
    Touch();
    const int size = IO::ItemSize(index, 0);
    if (index->N / 4 < leaf->used - size) {
        KeyItem saved;
        IO::GetItem(leaf, c->pos, &saved);
        IO::RemoveItem(leaf, c->pos);
        r = IO::Write(leaf);
        if (r < 0) IO::InsertItem(leaf, c->pos, &saved, true);
        IO::Destruct(index, leaf);
        return r;
    }
    KeyItem item, work;
    IO::GetItem(leaf, c->pos, &item);
    IO::Destruct(index, leaf);
    CruRelease(c);
    r = Update(nullptr, 0, index->root, &item, &work, false);
    if (r == IDX_SIG_UNDERFLOW) r = ShrinkRoot();
    return r > 0 ? 0 : r;
}

int TM::Update(IndObj* parent, int parentPos, uint32_t nodeId, KeyItem* entry, KeyItem* work,
               bool insert) {
    int r = 0, level = 0;
    IndObj* node = parent ? LoadChild(parent, parentPos, &r) : IO::Load(index, nodeId, &level, &r);
    if (!node) return r;
    const int N = index->N;
    int pos = 0;
    const int f = IO::Search(node, entry->keyLen, entry->Key(), &pos);
    if (node->level == 0) {
        if (insert && f == 0) r = IDX_ERR_KEY_EXISTS;
        if (!insert && f != 0) r = IDX_ERR_NOT_FOUND;
        if (r == 0) r = insert ? IO::InsertItem(node, pos, entry, true) : IO::RemoveItem(node, pos);
        if (r < 0) {
            IO::Destruct(index, node);
            return r;
        }
    } else {
        if (node->count == 0) {
            IO::Destruct(index, node);
            return IDX_ERR_NODE_MISSING;
        }
        int cp = f == 0 ? pos : pos - 1;
        if (cp < 0) cp = 0;
        const int cr = Update(node, cp, IO::Child(node, cp), entry, work, insert);
        if (cr == IDX_SIG_GONE) {
            r = IO::RemoveItem(node, cp);
        } else if (cr == IDX_SIG_SPLIT) {
            const KeyItem separator = *work;
            r = IO::InsertItem(node, cp + 1, &separator, true);
        } else if (cr == IDX_SIG_SEPARATOR) {
            r = 0;
        } else {
            IO::Destruct(index, node);
            return cr;
        }
        if (r < 0) {
            IO::Destruct(index, node);
            return r;
        }
    }
    int res = 0;
    if (node->used > N)
        res = IDX_ERR_NODE_FULL;
    else if (parent && !insert && node->used < N / 4)
        res = IDX_SIG_UNDERFLOW;
    else if (!parent && node->level > 1 && node->count == 1)
        res = IDX_SIG_UNDERFLOW;

    IndObj* left = nullptr;
    IndObj* right = nullptr;
    IndObj* receiver = nullptr;
    bool gone = false;
    if (parent && (res == IDX_ERR_NODE_FULL || res == IDX_SIG_UNDERFLOW)) {
        if (parentPos > 0) {
            left = LoadChild(parent, parentPos - 1, &r);
            if (left) {
                KeyItem sep;
                IO::GetItem(parent, parentPos, &sep);
                const int rr = Redistribute(left, node, &sep, true);
                if (rr == 0) {
                    r = IO::Write(left);
                    if (r == 0) r = IO::Write(node);
                    if (r == 0) {
                        sep.child = node->recid;
                        IO::PutItem(parent, parentPos, &sep);
                        res = IDX_SIG_SEPARATOR;
                    } else {
                        res = r;
                    }
                } else if (rr == IDX_SIG_GONE && node->count == 0) {
                    gone = true;
                    receiver = left;
                }
            }
        }
        if ((res == IDX_ERR_NODE_FULL || res == IDX_SIG_UNDERFLOW) && !gone &&
            parentPos < parent->count - 1) {
            right = LoadChild(parent, parentPos + 1, &r);
            if (right) {
                KeyItem sep;
                IO::GetItem(parent, parentPos + 1, &sep);
                const int rr = Redistribute(node, right, &sep, false);
                if (rr == 0) {
                    r = IO::Write(node);
                    if (r == 0) r = IO::Write(right);
                    if (r == 0) {
                        sep.child = right->recid;
                        IO::PutItem(parent, parentPos + 1, &sep);
                        res = IDX_SIG_SEPARATOR;
                    } else {
                        res = r;
                    }
                } else if (rr == IDX_SIG_GONE && node->count == 0) {
                    gone = true;
                    receiver = right;
                    if (parentPos > 0) {
                        // The right sibling's entry takes the separator of the merged node.
                        KeyItem own;
                        IO::GetItem(parent, parentPos, &own);
                        own.child = right->recid;
                        IO::PutItem(parent, parentPos + 1, &own);
                    }
                }
            }
        }
        if (gone && parent->count > 1) {
            if (node->level == 0) r = RelinkRemove(node);
            if (r == 0) r = IO::Write(receiver);
            if (r == 0) r = IO::DeleteRecord(node);
            res = r < 0 ? r : IDX_SIG_GONE;
        }
    }
    if (res == IDX_ERR_NODE_FULL) {
        // Split: the last entry moves into a new node behind this one.
        auto* fresh = new (std::nothrow) IndObj(index, node->level);
        if (!fresh || !fresh->buffer || !fresh->leftmost) {
            delete fresh;
            res = IDX_ERR_NOMEM;
        } else {
            KeyItem last;
            IO::GetItem(node, node->count - 1, &last);
            IO::RemoveItem(node, node->count - 1);
            IO::InsertItem(fresh, 0, &last, false);
            if (node->level == 0) {
                r = RelinkInsert(node, fresh);
            } else {
                r = IO::Write(fresh);
                if (r == 0) {
                    r = IO::Write(node);
                    if (r < 0) IO::DeleteRecord(fresh);
                }
            }
            if (r == 0) {
                *work = last;
                work->dataLen = 0;
                work->keyLen = static_cast<uint8_t>(index->K());
                work->child = fresh->recid;
                res = IDX_SIG_SPLIT;
            } else {
                res = r;
            }
            IO::Destruct(index, fresh);
        }
    } else if (res == IDX_SIG_UNDERFLOW) {
        r = IO::Write(node);
        res = r < 0 ? r : (parent ? 0 : IDX_SIG_UNDERFLOW);
    } else if (res == 0) {
        r = IO::Write(node);
        if (r < 0) res = r;
    }
    if (left) IO::Destruct(index, left);
    if (right) IO::Destruct(index, right);
    IO::Destruct(index, node);
    return res;
}

int TM::MoveOne(IndObj* from, IndObj* to, bool intoLeft) {
    KeyItem item;
    if (intoLeft) {
        // The right node's first entry goes to the end of the left node.
        IO::GetItem(from, 0, &item);
        const int r = IO::InsertItem(to, to->count, &item, false);
        if (r < 0) return r;
        return IO::RemoveItem(from, 0);
    }
    IO::GetItem(from, from->count - 1, &item);
    const int r = IO::InsertItem(to, 0, &item, false);
    if (r < 0) return r;
    return IO::RemoveItem(from, from->count - 1);
}

namespace {
// Moves the first k entries of a leaf to the end of its left neighbour (intoLeft), or the last k
// to the front of its right neighbour, as k single moves would, in one copy.
void MoveLeafEntries(IndObj* from, IndObj* to, int k, bool intoLeft) {
    if (k <= 0) return;
    const int size = IO::ItemSize(from->index, 0);
    const size_t bytes = static_cast<size_t>(k) * size;
    uint8_t* src = from->Image();
    uint8_t* dst = to->Image();
    if (intoLeft) {
        std::memcpy(dst + to->used, src + LEAF_HEADER, bytes);
        std::memmove(src + LEAF_HEADER, src + LEAF_HEADER + bytes, from->used - LEAF_HEADER - bytes);
    } else {
        std::memmove(dst + LEAF_HEADER + bytes, dst + LEAF_HEADER, to->used - LEAF_HEADER);
        std::memcpy(dst + LEAF_HEADER, src + from->used - bytes, bytes);
    }
    from->used = static_cast<uint16_t>(from->used - bytes);
    from->count = static_cast<int16_t>(from->count - k);
    to->used = static_cast<uint16_t>(to->used + bytes);
    to->count = static_cast<int16_t>(to->count + k);
}
}  // namespace

int TM::RedistributeLeaves(IndObj* left, IndObj* right, KeyItem* separator, bool intoLeft) {
    const int N = index->N;
    const int size = IO::ItemSize(index, 0);
    int moved = 0;
    bool movedLeft = intoLeft;
    if (N >= left->used + right->used - LEAF_HEADER) {
        // Both fit in one leaf: the leaf being rebalanced goes whole into its sibling.
        IndObj* from = intoLeft ? right : left;
        moved = from->count;
        MoveLeafEntries(from, intoLeft ? left : right, moved, intoLeft);
    } else {
        // Entries go one by one from the fuller leaf while the other holds fewer bytes and can
        // take one more, and the giver keeps at least one: counted first, then moved at once.
        movedLeft = right->used > left->used;
        const IndObj* giver = movedLeft ? right : left;
        const IndObj* taker = movedLeft ? left : right;
        int takerUsed = taker->used, giverUsed = giver->used, giverCount = giver->count;
        while (takerUsed < giverUsed && giverCount > 1 && takerUsed + size <= N) {
            takerUsed += size;
            giverUsed -= size;
            --giverCount;
            ++moved;
        }
        MoveLeafEntries(movedLeft ? right : left, movedLeft ? left : right, moved, movedLeft);
    }
    if (left->used > N || right->used > N) {
        // Undo every move.
        MoveLeafEntries(movedLeft ? left : right, movedLeft ? right : left, moved, !movedLeft);
        return IDX_ERR_NODE_FULL;
    }
    const int result = (left->count == 0 || right->count == 0) ? IDX_SIG_GONE : 0;
    if ((result == 0 || !intoLeft) && right->count > 0) {
        IO::SetItemKey(separator, index->K(), IO::Locate(right, 0));
        separator->dataLen = 0;
    }
    return result;
}

int TM::Redistribute(IndObj* left, IndObj* right, KeyItem* separator, bool intoLeft) {
    const int N = index->N;
    const bool inner = left->level > 0;
    const int extra = inner ? index->K() + ((index->flags & IDX_FLAG_SEPARATOR_BYTE) ? 1 : 0) : 0;
    const int header = left->HeaderSize();
    if (inner && right->leftmost) {
        // The separator comes down with the right node's leftmost child.
        IO::SetItemKey(right->leftmost, separator->keyLen, separator->Key());
        right->leftmost->dataLen = 0;
    }
    if (!inner) return RedistributeLeaves(left, right, separator, intoLeft);
    int moved = 0;
    bool movedLeft = intoLeft;
    int r = 0;
    if (N >= left->used + right->used + extra - header) {
        // Both fit in one node: merge the node being rebalanced into its sibling.
        IndObj* from = intoLeft ? right : left;
        IndObj* to = intoLeft ? left : right;
        while (from->count > 0) {
            r = MoveOne(from, to, intoLeft);
            if (r < 0) break;
            ++moved;
        }
    } else {
        movedLeft = right->used > left->used;
        IndObj* giver = movedLeft ? right : left;
        IndObj* taker = movedLeft ? left : right;
        while (taker->used < giver->used && giver->count > 1) {
            if (MoveOne(giver, taker, movedLeft) < 0) break;
            ++moved;
        }
    }
    if (r < 0 || left->used > N || right->used > N) {
        // Undo every move.
        for (int i = 0; i < moved; ++i) {
            KeyItem item;
            if (movedLeft) {
                IO::GetItem(left, left->count - 1, &item);
                IO::InsertItem(right, 0, &item, true);
                IO::RemoveItem(left, left->count - 1);
            } else {
                IO::GetItem(right, 0, &item);
                IO::InsertItem(left, left->count, &item, true);
                IO::RemoveItem(right, 0);
            }
        }
        return r < 0 ? r : IDX_ERR_NODE_FULL;
    }
    int result = (left->count == 0 || right->count == 0) ? IDX_SIG_GONE : 0;
    if (result == 0 || !intoLeft) {
        if (right->count > 0) {
            KeyItem first;
            IO::GetItem(right, 0, &first);
            IO::SetItemKey(separator, index->K(), first.Key());
            separator->dataLen = 0;
            if (inner && right->leftmost) {
                std::memset(right->leftmost->bytes, 0, sizeof right->leftmost->bytes);
            }
        }
    }
    return result;
}

int TM::RelinkInsert(IndObj* left, IndObj* fresh) {
    fresh->prev = left->recid;
    fresh->next = left->next;
    int r = IO::Write(fresh);
    if (r < 0) return r;
    const uint32_t oldNext = left->next;
    IndObj* right = nullptr;
    if (oldNext) {
        int level = 0;
        right = IO::Load(index, oldNext, &level, &r);
        if (!right) {
            IO::DeleteRecord(fresh);
            return r;
        }
        const uint32_t oldPrev = right->prev;
        right->prev = fresh->recid;
        r = IO::Write(right);
        if (r < 0) {
            right->prev = oldPrev;
            IO::Destruct(index, right);
            IO::DeleteRecord(fresh);
            return r;
        }
    }
    left->next = fresh->recid;
    r = IO::Write(left);
    if (r < 0) {
        left->next = oldNext;
        if (right) {
            right->prev = left->recid;
            IO::Write(right);
        }
        IO::DeleteRecord(fresh);
    }
    if (right) IO::Destruct(index, right);
    return r;
}

int TM::RelinkRemove(IndObj* node) {
    int r = 0, level = 0;
    IndObj* left = nullptr;
    IndObj* right = nullptr;
    if (node->prev) {
        left = IO::Load(index, node->prev, &level, &r);
        if (!left) return r;
        left->next = node->next;
        r = IO::Write(left);
        if (r < 0) {
            left->next = node->recid;
            IO::Destruct(index, left);
            return r;
        }
    }
    if (node->next) {
        right = IO::Load(index, node->next, &level, &r);
        if (right) {
            right->prev = node->prev;
            r = IO::Write(right);
            if (r < 0) right->prev = node->recid;
        }
        if (r < 0 && left) {
            left->next = node->recid;
            IO::Write(left);
        }
    }
    if (left) IO::Destruct(index, left);
    if (right) IO::Destruct(index, right);
    return r;
}

int TM::GrowRoot(KeyItem* separator) {
    int r = 0, level = 0;
    IndObj* root = IO::Load(index, index->root, &level, &r);
    if (!root) return r;
    auto* moved = new (std::nothrow) IndObj(index, root->level);
    if (!moved || !moved->buffer || !moved->leftmost) {
        delete moved;
        IO::Destruct(index, root);
        return IDX_ERR_NOMEM;
    }
    moved->CopyContent(*root);
    moved->recid = 0;
    r = IO::Write(moved);
    if (r < 0) {
        delete moved;
        IO::Destruct(index, root);
        return r;
    }
    // The root keeps its record id and becomes one level higher over the two halves.
    root->Reset(static_cast<uint8_t>(moved->level + 1));
    KeyItem first;
    first.child = moved->recid;
    first.keyLen = static_cast<uint8_t>(index->K());
    IO::InsertItem(root, 0, &first, false);
    IO::InsertItem(root, 1, separator, false);
    r = IO::Write(root);
    if (r < 0) {
        root->CopyContent(*moved);
        IO::DeleteRecord(moved);
    }
    IO::Destruct(index, moved);
    IO::Destruct(index, root);
    return r;
}

int TM::ShrinkRoot() {
    int r = 0, level = 0;
    IndObj* root = IO::Load(index, index->root, &level, &r);
    if (!root) return r;
    IndObj* child = LoadChild(root, 0, &r);
    if (!child) {
        IO::Destruct(index, root);
        return r;
    }
    auto* saved = new (std::nothrow) IndObj(index, root->level);
    if (!saved || !saved->buffer || !saved->leftmost) {
        delete saved;
        IO::Destruct(index, child);
        IO::Destruct(index, root);
        return IDX_ERR_NOMEM;
    }
    saved->CopyContent(*root);
    // The child's content moves into the root record; the root keeps its record id.
    root->CopyContent(*child);
    r = IO::Write(root);
    if (r < 0) {
        root->CopyContent(*saved);
    } else {
        r = IO::DeleteRecord(child);
    }
    delete saved;
    IO::Destruct(index, child);
    IO::Destruct(index, root);
    return r;
}

int TM::DropNode(uint32_t id, int expectedLevel, int depth) {
    if (depth > kMaxDepth) return IDX_ERR_NODE_MISSING;
    int r = 0, level = 0;
    IndObj* node = IO::Load(index, id, &level, &r);
    if (!node) return r;
    if (expectedLevel >= 0 && node->level != expectedLevel) {
        IO::Destruct(index, node);
        return IDX_ERR_NODE_MISSING;
    }
    if (node->level > 0) {
        for (int i = 0; i < node->count && r == 0; ++i)
            r = DropNode(IO::Child(node, i), node->level - 1, depth + 1);
    }
    if (r == 0) r = IO::DeleteRecord(node);
    IO::Destruct(index, node);
    return r;
}

int TM::Drop() {
    Touch();
    if (rootObj) IO::Destruct(index, rootObj);
    const int r = DropNode(index->root, -1, 0);
    if (r == 0) index->root = 0;
    return r;
}

int TM::CruCopy(TMCRU* d, const TMCRU* s) {
    if (d == s) return 0;
    CruRelease(d);
    if (d->Copy(*s) < 0) {
        d->leaf = 0;
        return 0;
    }
    if (s->leaf && s->serial && index) {
        if (owner) owner->BeginCriticalSection(kCSIndObj, s->leaf, "IO::Load");
        void* obj = nullptr;
        if (index->reg.SerialOf(s->leaf) == s->serial) {
            const int g = index->reg.Get(s->leaf, REG_KIND_NODE, &obj);
            if (g == 0) {
                d->serial = s->serial;
            } else if (g == IDX_REG_STALE) {
                index->reg.UnGet(s->leaf, REG_KIND_NODE);
            }
        }
        if (owner) owner->EndCriticalSection(kCSIndObj, s->leaf, "IO::Load");
    }
    return 0;
}

int TM::CruCompare(const TMCRU* a, const TMCRU* b) const {
    auto rank = [](const TMCRU* c) {
        return c->state == IDX_BEFORE_FIRST ? -1 : (c->state == IDX_AFTER_LAST ? 1 : 0);
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != 0 || rb != 0) return ra == rb ? 0 : (ra < rb ? -1 : 1);
    const int c = CompareKeys(index, a->keyLen, a->key, b->keyLen, b->key);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
