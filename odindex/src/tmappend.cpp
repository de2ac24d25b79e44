// Inserting beside a cursor's entry without a descent: the path of keys that arrive in key order
// (rising or falling), as a transaction's new objects enter the extents at its commit and a
// reorganisation or reindex builds every extent and index from an empty file.
//
// A cursor that stands on its entry in its known leaf (the tree and the registry unchanged since
// it got there, TM::KnownLeaf) tells where a neighbouring key belongs without a descent: between
// the cursor's entry and the next or the previous one of the same leaf, behind the end of the
// tree's last leaf or before the start of its first. The entry goes exactly where the descent
// would have put it, so the tree is the same as after the general path; a full leaf, any other
// place, or a cursor not in its known leaf take the general path (TM::Insert).
//
// With the file's packInKeyOrder switch as well (a rebuild from an empty file), a key behind the
// end of the tree's full last leaf, or before the start of its full first leaf, starts a new
// last (first) leaf instead of splitting or rebalancing the full one (TM::AppendLeaf): keys that
// arrive in rising or falling order fill each leaf, and each inner node of the tree's edge, to
// the end before the next one starts -- the tree a bottom-up build from the sorted keys gives,
// built as the keys come. Every key stays where a search, a step or a delete finds it; only the
// shape differs from the general path's.
#include <odindex/tm.h>

#include "keyorder_p.h"

#include <cstring>
#include <iterator>

int TM::CompareWholeKeys(const uint8_t* key1, const uint8_t* key2) const {
    // A description of one identity is none of CompareKeys' earlier cases (its compare is the
    // identity type's), so two whole keys take its identity branch.
    if (objIdKey) return odindex::CompareObjIds(key1, key2);
    const int K = index->K();
    return CompareKeys(index, K, key1, K, key2);
}

int TM::InsertBesideCursor(TMCRU* c, const KeyItem& item) {
    IndObj* leaf = KnownLeaf(c);
    if (!leaf || c->state != 0 || leaf->level != 0) return 1;
    if (c->pos < 0 || c->pos >= leaf->count) return 1;
    const int K = index->K();
    if (leaf->used + IO::ItemSize(index, 0) > index->N) [[unlikely]] {
        // A full last leaf with the cursor on its last entry and the key behind it, or a full
        // first leaf with the cursor on its first entry and the key before it: a new leaf.
        if (index->file->packInKeyOrder) {
            const int order = CompareWholeKeys(item.Key(), IO::Locate(leaf, c->pos));
            if (order > 0 && leaf->next == 0 && c->pos == leaf->count - 1)
                return AppendLeaf(c, leaf, item, false);
            if (order < 0 && leaf->prev == 0 && c->pos == 0) return AppendLeaf(c, leaf, item, true);
            return 1;
        }
        // Not packing, only a leaf at an end of the chain may go to the split at the edge.
        if (leaf->next != 0 && leaf->prev != 0) return 1;
        return InsertBesideFullLeaf(c, leaf, item);
    }
    const int order = CompareWholeKeys(item.Key(), IO::Locate(leaf, c->pos));
    if (order == 0) return 1;
    // Behind the cursor's entry: below the next entry, or behind the end of the last leaf. Before
    // it: above the previous entry, or before the start of the first leaf.
    int pos = c->pos;
    if (order > 0) {
        ++pos;
        if (pos < leaf->count) {
            if (CompareWholeKeys(item.Key(), IO::Locate(leaf, pos)) >= 0) return 1;
        } else if (leaf->next != 0) {
            return 1;
        }
    } else if (pos > 0) {
        if (CompareWholeKeys(item.Key(), IO::Locate(leaf, pos - 1)) <= 0) return 1;
    } else if (leaf->prev != 0) {
        return 1;
    }
    Touch();
    int r = IO::InsertItem(leaf, pos, &item, false);
    if (r == 0) {
        r = IO::Write(leaf);
        if (r < 0) IO::RemoveItem(leaf, pos);
    }
    if (r < 0) return r;
    // The cursor keeps its use of the leaf and stands on the new entry.
    r = c->SetKey(K, item.Key());
    if (r < 0) return r;
    c->pos = static_cast<int16_t>(pos);
    c->node = leaf;
    c->stamp = stamp;
    c->generation = index->reg.generation.Changes();
    return 0;
}

int TM::InsertBesideFullLeaf(TMCRU* c, IndObj* leaf, const KeyItem& item) {
    // A full last leaf with the cursor on its last entry and the key behind it, or a full first
    // leaf with the cursor on its first entry and the key before it: not packing (the caller
    // takes that case), the general path's split without its descent.
    const bool onLast = leaf->next == 0 && c->pos == leaf->count - 1;
    const bool onFirst = leaf->prev == 0 && c->pos == 0;
    if (!onLast && !onFirst) return 1;
    const int order = CompareWholeKeys(item.Key(), IO::Locate(leaf, c->pos));
    const bool behindEnd = order > 0 && onLast;
    const bool beforeStart = order < 0 && onFirst;
    if (!behindEnd && !beforeStart) return 1;
    if (!index->file->packInKeyOrder) return SplitAtEdge(c, item);
    return AppendLeaf(c, leaf, item, beforeStart);
}

namespace {

// The entry of an inner node that a new child at its start pushes to position 1: the old first
// child with the separator of its smallest key, which it never had to hold while first.
void GiveFirstChildSeparator(IndObj* node, const uint8_t* key, int K) {
    std::memcpy(node->leftmost->bytes, key, static_cast<size_t>(K));
    node->leftmost->keyLen = static_cast<uint8_t>(K);
}

}  // namespace

int TM::AppendLeaf(TMCRU* c, IndObj* leaf, const KeyItem& item, bool before) {
    const int K = index->K();
    // The tree's edge from the root down to the inner node above the leaf, which must be that
    // node's last (first) child; a tree of another shape takes the general path, nothing
    // changed.
    // Each node of the edge stands one level below the one above it (LoadChild refuses any
    // other), so the edge holds at most one node a level.
    IndObj* edgeNodes[256];
    size_t edgeCount = 0;
    auto release = [&] {
        for (size_t i = 0; i < edgeCount; ++i) IO::Destruct(index, edgeNodes[i]);
        edgeCount = 0;
    };
    auto edgePos = [before](const IndObj* node) { return before ? 0 : node->count - 1; };
    int r = 0, level = 0;
    IndObj* node = IO::Load(index, index->root, &level, &r);
    if (!node) return r;
    for (;;) {
        edgeNodes[edgeCount++] = node;
        if (node->level == 0 || node->count == 0 || edgeCount == std::size(edgeNodes)) {
            release();
            return 1;
        }
        if (node->level == 1) {
            if (IO::Child(node, edgePos(node)) == leaf->recid) break;
            release();
            return 1;
        }
        node = LoadChild(node, edgePos(node), &r);
        if (!node) {
            release();
            return r;
        }
    }
    Touch();
    auto* fresh = new (std::nothrow) IndObj(index, 0);
    if (!fresh || !fresh->buffer || !fresh->leftmost) {
        delete fresh;
        release();
        return IDX_ERR_NOMEM;
    }
    IO::InsertItem(fresh, 0, &item, false);
    if (!before) {
        r = RelinkInsert(leaf, fresh);
    } else {
        fresh->next = leaf->recid;
        r = IO::Write(fresh);
        if (r == 0) {
            leaf->prev = fresh->recid;
            r = IO::Write(leaf);
            if (r < 0) {
                leaf->prev = 0;
                IO::DeleteRecord(fresh);
            }
        }
    }
    if (r < 0) {
        IO::Destruct(index, fresh);
        release();
        return r;
    }
    // The new node's entry goes to the end (start) of each node of the edge: behind the end, its
    // separator; at the start, the child pushed back takes the separator of its smallest key.
    // A node it overfills keeps all but its last (first) child, which moves into a new node
    // behind (before) it; the root grows over the two when it overflows.
    KeyItem entry;
    entry.keyLen = static_cast<uint8_t>(K);
    entry.child = fresh->recid;
    // A key, of the width an entry holds (the index's open refuses keys longer than that).
    uint8_t separator[ITEM_BYTES];
    std::memcpy(separator, IO::Locate(before ? leaf : fresh, 0), static_cast<size_t>(K));
    IndObj* overflowed = nullptr;  // the root, when it is left overfilled
    for (size_t i = edgeCount; i-- > 0;) {
        IndObj* inner = edgeNodes[i];
        if (before) {
            GiveFirstChildSeparator(inner, separator, K);
            r = IO::InsertItem(inner, 0, &entry, true);
        } else {
            std::memcpy(entry.bytes, separator, static_cast<size_t>(K));
            r = IO::InsertItem(inner, inner->count, &entry, true);
        }
        if (r < 0) break;
        if (inner->used <= index->N) {
            r = IO::Write(inner);
            break;
        }
        if (i == 0) {
            overflowed = inner;
            break;
        }
        auto* next = new (std::nothrow) IndObj(index, inner->level);
        if (!next || !next->buffer || !next->leftmost) {
            delete next;
            r = IDX_ERR_NOMEM;
            break;
        }
        KeyItem moved;
        const int at = before ? 0 : inner->count - 1;
        IO::GetItem(inner, before ? 1 : at, &moved);  // the separator that goes up
        std::memcpy(separator, moved.Key(), static_cast<size_t>(K));
        IO::GetItem(inner, at, &moved);
        IO::RemoveItem(inner, at);
        IO::InsertItem(next, 0, &moved, false);
        r = IO::Write(next);
        if (r == 0) r = IO::Write(inner);
        entry.child = next->recid;
        IO::Destruct(index, next);
        if (r < 0) break;
    }
    if (r == 0 && overflowed) {
        r = SplitRootAtEdge(overflowed, before);
        // Not grown: the root in memory goes back to what its record holds.
        if (r < 0) IO::RemoveItem(overflowed, before ? 0 : overflowed->count - 1);
    }
    release();
    if (r < 0) {
        IO::Destruct(index, fresh);
        return r;
    }
    // The cursor takes the new leaf's use and stands on its one entry.
    r = c->SetKey(K, item.Key());
    if (r < 0) {
        IO::Destruct(index, fresh);
        return r;
    }
    Take(c, fresh, 0, 0, true);
    return 0;
}

int TM::SplitRootAtEdge(IndObj* root, bool before) {
    const int K = index->K();
    // The root's last (first) child goes into a new node of the root's level on that side, the
    // others into a copy of the root on the other side; the root keeps its record id and holds
    // the two, one level higher.
    auto* edgeNode = new (std::nothrow) IndObj(index, root->level);
    auto* rest = new (std::nothrow) IndObj(index, root->level);
    if (!edgeNode || !edgeNode->buffer || !edgeNode->leftmost || !rest || !rest->buffer ||
        !rest->leftmost) {
        delete edgeNode;
        delete rest;
        return IDX_ERR_NOMEM;
    }
    rest->CopyContent(*root);
    rest->recid = 0;
    const int at = before ? 0 : root->count - 1;
    KeyItem moved, separator;
    IO::GetItem(root, before ? 1 : at, &separator);
    IO::GetItem(root, at, &moved);
    IO::RemoveItem(rest, at);
    IO::InsertItem(edgeNode, 0, &moved, false);
    int r = IO::Write(edgeNode);
    if (r == 0) {
        r = IO::Write(rest);
        if (r < 0) IO::DeleteRecord(edgeNode);
    }
    if (r == 0) {
        const uint8_t level = static_cast<uint8_t>(root->level + 1);
        KeyItem first, second = separator;
        first.keyLen = second.keyLen = static_cast<uint8_t>(K);
        first.child = before ? edgeNode->recid : rest->recid;
        second.child = before ? rest->recid : edgeNode->recid;
        second.dataLen = 0;
        auto* saved = new (std::nothrow) IndObj(index, root->level);
        if (!saved || !saved->buffer || !saved->leftmost) {
            delete saved;
            r = IDX_ERR_NOMEM;
        } else {
            saved->CopyContent(*root);
            root->Reset(level);
            IO::InsertItem(root, 0, &first, false);
            IO::InsertItem(root, 1, &second, false);
            r = IO::Write(root);
            if (r < 0) root->CopyContent(*saved);
            delete saved;
        }
        if (r < 0) {
            IO::DeleteRecord(edgeNode);
            IO::DeleteRecord(rest);
        }
    }
    IO::Destruct(index, edgeNode);
    IO::Destruct(index, rest);
    return r;
}
