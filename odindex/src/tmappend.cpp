// Inserting beside a cursor's entry without a descent: the path of indexes built in key order
// (rising or falling), as a reorganisation or reindex builds every extent and index from an
// empty file.
//
// A cursor that stands on its entry in its known leaf (the tree and the registry unchanged since
// it got there, TM::KnownLeaf) tells where a neighbouring key belongs without a descent: between
// the cursor's entry and the next or the previous one of the same leaf, behind the end of the
// tree's last leaf or before the start of its first. The entry goes exactly where the descent
// would have put it, so the tree is the same as after the general path; a full leaf, any other
// place, or a cursor not in its known leaf take the general path (TM::Insert).
#include <odindex/tm.h>

int TM::InsertBesideCursor(TMCRU* c, const KeyItem& item) {
    IndObj* leaf = KnownLeaf(c);
    if (!leaf || c->state != 0 || leaf->level != 0) return 1;
    if (c->pos < 0 || c->pos >= leaf->count) return 1;
    if (leaf->used + IO::ItemSize(index, 0) > index->N) return 1;
    const int K = index->K();
    const int order = CompareKeys(index, K, item.Key(), K, IO::Locate(leaf, c->pos));
    if (order == 0) return 1;
    // Behind the cursor's entry: below the next entry, or behind the end of the last leaf. Before
    // it: above the previous entry, or before the start of the first leaf.
    int pos = c->pos;
    if (order > 0) {
        ++pos;
        if (pos < leaf->count) {
            if (CompareKeys(index, K, item.Key(), K, IO::Locate(leaf, pos)) >= 0) return 1;
        } else if (leaf->next != 0) {
            return 1;
        }
    } else if (pos > 0) {
        if (CompareKeys(index, K, item.Key(), K, IO::Locate(leaf, pos - 1)) <= 0) return 1;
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
