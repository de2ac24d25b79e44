// The transactional multi-index manager: direct mode on the trees, merged mode over a resource's
// pending changes and the trees.
#include <odindex/transziv.h>

#include <odcore/odtransaction.h>

#include <algorithm>
#include <cstring>

namespace {

// Where CommittedFrom puts a cursor relative to a key. With committed keys 10, 20 and 30 and the
// key 20, AT_OR_AFTER aims at 20, AFTER_KEY at 30 and BEFORE at 10; entries deleted in the
// transaction are passed over in the same direction.
enum How { AT_OR_AFTER = 0, AFTER_KEY = 1, BEFORE = 2 };

// Hands out one part (key or datum) of an entry as ZIV does; 0 or IDX_ERR_BUFFER.
int CopyPart(const uint8_t* bytes, size_t length, int32_t* cap, uint8_t* out) {
    // A null capacity means the caller does not want this part at all, so no length is reported
    // either.
    if (!cap) return 0;
    int r = 0;
    // Capacity 0 asks for the length alone: nothing is copied and it is no error.
    if (*cap != 0) {
        // A buffer too small gets no partial bytes, but the length still goes back through cap: a
        // 10-byte key with capacity 4 gives IDX_ERR_BUFFER and sets cap to 10, so the caller can
        // come again with enough room.
        if (*cap < static_cast<int32_t>(length))
            r = IDX_ERR_BUFFER;
        else if (out && length > 0)
            std::memcpy(out, bytes, length);
    }
    *cap = static_cast<int32_t>(length);
    return r;
}

int CopyOut(const uint8_t* key, size_t keyLength, const uint8_t* datum, size_t dataLength,
            int32_t* keyCap, uint8_t* keyOut, int32_t* dataCap, uint8_t* dataOut) {
    // Both parts are handed out even when the key does not fit, so both lengths are reported in
    // one call. The key's error goes before the datum's.
    const int r = CopyPart(key, keyLength, keyCap, keyOut);
    const int d = CopyPart(datum, dataLength, dataCap, dataOut);
    return r != 0 ? r : d;
}

// Moves of a committed cursor always take the datum: a move without one leaves the cursor's
// duplicate position unset, and the entry could not be delivered again.
struct Scratch {
    uint8_t key[256];
    uint8_t data[IDX_MAX_DATA];
    // These start at the full buffer sizes because a capacity of 0 would ask for the length alone,
    // and the datum would not be taken.
    int32_t keyCap = sizeof key;
    int32_t dataCap = sizeof data;
};

// A key or datum at its index's full length: the bytes given, zeros behind them.
void Fill(uint8_t* out, int full, const uint8_t* bytes, int length) {
    // Null bytes or a negative length count as nothing given, and bytes beyond the full length are
    // cut off. With full 8 and 5 bytes given, 5 are copied and 3 zeroed; with 12 given, the first
    // 8 are kept.
    const int given = bytes ? std::clamp(length, 0, full) : 0;
    if (given > 0) std::memcpy(out, bytes, static_cast<size_t>(given));
    if (full > given) std::memset(out + given, 0, static_cast<size_t>(full - given));
}

bool Same(const PendingBytes& bytes, const uint8_t* other, int length) {
    // The sizes are compared first, so memcmp does not read past the pending bytes. Two empty
    // parts are equal without a look at the other pointer, which may then be null.
    return bytes.size() == static_cast<size_t>(length) &&
           (length == 0 || std::memcmp(bytes.data(), other, static_cast<size_t>(length)) == 0);
}

// No resource counts as level 0. The clamp keeps a level outside 16 bits from wrapping: 70000
// becomes 65535, not 4464.
uint16_t LevelOf(const OdTransactionResource* resource) {
    const int level = resource ? resource->GetLevel() : 0;
    return static_cast<uint16_t>(std::clamp(level, 0, 0xFFFF));
}

}  // namespace

TransactionZIV::TransactionZIV(OdThreadMgr* threads, OdTransactionalService* service)
    : ziv(threads), service(service) {}

TransactionZIV::~TransactionZIV() {
    // Each resource still in joined has this manager's service in its list and must let go of it
    // before the manager is gone. The loop calls into the resources, so joined must hold live ones
    // here; DelTransaction erases a resource from it for that reason.
    if (service)
        for (OdTransactionResource* resource : joined) resource->RemoveIndexService(service);
    Close();
}

int TransactionZIV::Create(const char* path, BlkCreateParam*& param, OdTypeMgr* types,
                           TransactionManager* manager, DODO* share) {
    return ziv.Create(path, param, types, manager, share);
}

int TransactionZIV::Open(const char* path, BlkOpenParam*& param, uint16_t* indexes,
                         OdTypeMgr* types, TransactionManager* manager, DODO* share) {
    return ziv.Open(path, param, indexes, types, manager, share);
}

int TransactionZIV::Close() {
    {
        // Pending changes of all transactions are dropped before the trees close, and the
        // remembered pair with them, since lastIndexes points into the map being cleared. The
        // joined set stays: the services remain registered until the destructor or DelTransaction.
        std::lock_guard<std::recursive_mutex> lock(section);
        transactions.clear();
        lastResource = nullptr;
        lastIndexes = nullptr;
    }
    // Closing what is not open returns 0, so the destructor can call this after an explicit Close.
    return ziv.IsOpen() ? ziv.Close() : 0;
}

// ---- indexes ----

int TransactionZIV::ImCreate(const char* name, uint16_t nodeSize, uint16_t dupNodeSize,
                             uint8_t flags, uint8_t dataLength, uint16_t k, const membdsc_t* desc,
                             int16_t* slot, int16_t cacheSize) {
    return ziv.ImCreate(name, nodeSize, dupNodeSize, flags, dataLength, k, desc, slot, cacheSize,
                        0);
}

int TransactionZIV::ImOpen(const char* name, uint16_t* k, membdsc_t* desc, int16_t* slot,
                           int16_t cacheSize) {
    return ziv.ImOpen(0, name, k, desc, slot, cacheSize);
}

int TransactionZIV::ImDelete(int16_t* slot) {
    if (slot && *slot >= 0) {
        std::lock_guard<std::recursive_mutex> lock(section);
        const auto s = static_cast<size_t>(*slot);
        // Every transaction loses its changes to this index before the tree goes, so that an index
        // later opened in the same slot does not inherit them. The places are emptied rather than
        // erased because the slot number is the position in both vectors; Pending fills an empty
        // place again on demand.
        for (auto& [resource, indexes] : transactions) {
            if (s < indexes.pending.size()) indexes.pending[s].reset();
            if (s < indexes.deleted.size()) indexes.deleted[s].reset();
        }
    }
    return ziv.ImDelete(slot);
}

// ---- pending structures ----

PseudoIndex* TransactionZIV::Pending(OdTransactionResource* resource, int16_t slot,
                                     ZivCruList** deleted) {
    // Makes the pending index and the deleted list of a resource and slot on first use and returns
    // the same ones afterwards. Both stay owned by the transactions map and live until Close, an
    // ImDelete of the slot or DelTransaction. A null return means that the resource has no open
    // level or the slot no usable tree.
    if (deleted) *deleted = nullptr;
    if (!resource || !resource->IsShadow() || resource->GetLevel() <= 0 || slot < 0)
        return nullptr;
    IM* im = nullptr;
    // The tree must be open because its descriptor shapes the pending index: both sides have to
    // sort keys alike, or the merge of the two would go out of order.
    if (ziv.IndexObject(slot, &im) != 0 || !im || !im->desc) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(section);
    // The last resource's indexes are remembered, so a run of calls for one transaction needs no
    // map look-up. Code that erases from the map must clear this pair, as Close and DelTransaction
    // do.
    const bool known = lastIndexes && lastResource == resource;
    TransactionIndexes& indexes = known ? *lastIndexes : transactions[resource];
    const auto s = static_cast<size_t>(slot);
    // Slot 3 as the first one used makes four places, of which 0 to 2 stay null; that is why
    // Commit and Abort test each pointer.
    if (indexes.pending.size() <= s) {
        indexes.pending.resize(s + 1);
        indexes.deleted.resize(s + 1);
    }
    if (!indexes.pending[s]) {
        indexes.pending[s] = std::make_unique<PseudoIndex>(
            ziv.File() ? ziv.File()->typeMgr : nullptr, im->desc->flags, im->desc->descCount,
            im->desc->desc);
        indexes.deleted[s] = std::make_unique<ZivCruList>();
    }
    if (!known) {
        // A remembered resource has been through here already, so registration is tried only when
        // the pair changes. The insert into joined succeeds once per resource, which keeps the
        // service from being added twice.
        if (service && joined.insert(resource).second) resource->AddIndexService(service);
        lastResource = resource;
        lastIndexes = &indexes;
    }
    if (deleted) *deleted = indexes.deleted[s].get();
    return indexes.pending[s].get();
}

bool TransactionZIV::Merged(const transaction_cru_t* c) const {
    // The same test of the resource as in Pending. It is made anew on each call, so one cursor
    // works in merged mode while its transaction has an open level and directly on the tree
    // otherwise.
    return c && c->resource && c->resource->IsShadow() && c->resource->GetLevel() > 0;
}

int TransactionZIV::KeyAndDataLength(int16_t slot, int& k, int& d, IM** tree) {
    IM* im = nullptr;
    const int r = ziv.IndexObject(slot, &im);
    // An error of the look-up is passed on; success without a usable tree becomes
    // IDX_ERR_NOT_OPEN. On either, k and d are left unset, so callers must test the result before
    // using them.
    if (r != 0 || !im || !im->desc) return r != 0 ? r : IDX_ERR_NOT_OPEN;
    k = im->desc->K();
    d = im->desc->D;
    if (tree) *tree = im;
    return 0;
}

uint32_t TransactionZIV::NumberOfEntries(int16_t slot, OdTransactionResource* resource) {
    uint32_t n = ziv.NumberOfEntries(slot);
    ZivCruList* deleted = nullptr;
    if (PseudoIndex* p = Pending(resource, slot, &deleted)) {
        // Ten committed entries, three live pending ones and two deleted ones give 10 + 3 - 2 =
        // 11. The additions come first and the subtraction is held to n, so the unsigned count
        // cannot wrap below zero.
        n += p->LiveCount();
        n -= std::min(n, deleted->Count());
    }
    return n;
}

int TransactionZIV::Commit(OdTransactionResource* resource) {
    if (!resource || !resource->IsShadow()) return 0;
    std::lock_guard<std::recursive_mutex> lock(section);
    auto it = transactions.find(resource);
    if (it == transactions.end()) return 0;
    // No tree is written here: each pending index and deleted list is told that this level ends by
    // commit. The level is read from the resource at the time of the call, and a resource without
    // pending structures has nothing to do and returns 0.
    const uint16_t level = LevelOf(resource);
    for (auto& p : it->second.pending)
        if (p) p->CommitLevel(level);
    for (auto& d : it->second.deleted)
        if (d) d->CommitLevel(level);
    return 0;
}

int TransactionZIV::Abort(OdTransactionResource* resource) {
    if (!resource || !resource->IsShadow()) return 0;
    std::lock_guard<std::recursive_mutex> lock(section);
    auto it = transactions.find(resource);
    if (it == transactions.end()) return 0;
    // The counterpart of Commit over the same structures. Aborting the deleted list is what brings
    // committed entries back into the merged view. The structures themselves stay in the map, so
    // the remembered pair remains good.
    const uint16_t level = LevelOf(resource);
    for (auto& p : it->second.pending)
        if (p) p->AbortLevel(level);
    for (auto& d : it->second.deleted)
        if (d) d->AbortLevel(level);
    return 0;
}

int TransactionZIV::DelTransaction(OdTransactionResource* resource) {
    std::lock_guard<std::recursive_mutex> lock(section);
    // The remembered pair must go before the map entry it points into. The resource is used here
    // as a key alone and not called, so this works while it is being dropped. A return of -1 says
    // that it had no pending structures; it has left joined all the same.
    if (lastResource == resource) {
        lastResource = nullptr;
        lastIndexes = nullptr;
    }
    joined.erase(resource);  // the kernel drops the resource: its service list goes with it
    auto it = transactions.find(resource);
    if (it == transactions.end()) return -1;
    transactions.erase(it);
    return 0;
}

// ---- cursors ----

int TransactionZIV::CruCreate(transaction_cru_t** cursor, int16_t slot,
                              OdTransactionResource* resource) {
    if (!cursor) return IDX_ERR_NOT_OPEN;
    *cursor = nullptr;
    mimcru_t* committed = nullptr;
    const int r = ziv.CruCreate(&committed, slot);
    if (r < 0) return r;
    auto* c = new (std::nothrow) transaction_cru_t();
    if (!c) {
        // The committed cursor is not yet owned by anything here, so it has to be given back by
        // hand.
        ziv.CruDelete(&committed);
        return IDX_ERR_NOMEM;
    }
    // The probe cursor is not made yet: MergedMove and Insert create it when they first need it,
    // and a cursor used in direct mode does without. The resource is held as a plain pointer and
    // not owned.
    c->committed = committed;
    c->resource = resource;
    c->slot = slot;
    *cursor = c;
    return 0;
}

int TransactionZIV::CruDelete(transaction_cru_t** cursor) {
    if (!cursor || !*cursor) return 0;
    // Both tree cursors belong to this cursor and go with it. The caller's pointer is cleared
    // afterwards, so a second call with the same variable does nothing.
    ziv.CruDelete(&(*cursor)->committed);
    if ((*cursor)->probe) ziv.CruDelete(&(*cursor)->probe);
    delete *cursor;
    *cursor = nullptr;
    return 0;
}

int TransactionZIV::CruCopy(transaction_cru_t* d, const transaction_cru_t* s) {
    if (!d || !s) return IDX_ERR_NOT_OPEN;
    if (d == s) return 0;
    // Position, key and the remembered pending entry are taken over. The probe and the noted miss
    // remain the target's own: the probe is scratch space, and KnownMiss tests the note against
    // the stamps before it is used.
    d->resource = s->resource;
    d->slot = s->slot;
    d->side = s->side;
    d->state = s->state;
    d->key = s->key;
    d->ordinal = s->ordinal;
    d->pendingIndex = s->pendingIndex;
    d->pendingStamp = s->pendingStamp;
    d->pendingChain = s->pendingChain;
    d->pendingEntry = s->pendingEntry;
    return ziv.CruCopy(d->committed, s->committed);
}

// ---- committed side ----

int TransactionZIV::ReadEntry(mimcru_t* c, CommittedEntry& e) {
    // A step of zero reads the entry the cursor stands on without moving it. The lengths go in as
    // buffer capacities and come back as the actual lengths.
    e.keyLength = sizeof e.key;
    e.dataLength = sizeof e.datum;
    int32_t zero = 0;
    return ziv.Step(c, 0, &zero, &e.keyLength, e.key, &e.dataLength, e.datum);
}

int TransactionZIV::ZStep(mimcru_t* c, int mode, int32_t* n) {
    // Moves the cursor when nobody wants the bytes. Mode 0 steps by entries, mode 1 by keys; n
    // goes in as the signed distance and comes back as the steps made, so callers set it again
    // before each move.
    Scratch s;
    return ziv.Step(c, mode, n, &s.keyCap, s.key, &s.dataCap, s.data);
}

int TransactionZIV::SkipDeleted(mimcru_t* c, const ZivCruList* deleted, int direction, int r) {
    // r is the result of the move that placed the cursor: a failed move is passed through, and
    // with an empty list the entry is not even read.
    if (!deleted || deleted->Count() == 0) return r;
    CommittedEntry e;
    // Reads the entry and steps on while it is listed as deleted. With A, B, C, D in the tree and
    // B and C deleted, a forward move that reached B ends on D. Running off the end gives the
    // step's own result back.
    while (r == 0) {
        r = ReadEntry(c, e);
        if (r != 0 || !deleted->Contains(e.Identity())) return r;
        int32_t one = direction;
        r = ZStep(c, 0, &one);
    }
    return r;
}

int TransactionZIV::CommittedFirst(mimcru_t* c, int16_t slot, const ZivCruList* deleted,
                                   bool last) {
    Scratch s;
    const int r = last ? ziv.Last(slot, c, &s.keyCap, s.key, &s.dataCap, s.data)
                       : ziv.First(slot, c, &s.keyCap, s.key, &s.dataCap, s.data);
    // Deleted entries at either end are passed over inwards: forwards from the first entry,
    // backwards from the last.
    return SkipDeleted(c, deleted, last ? -1 : 1, r);
}

int TransactionZIV::CommittedFrom(mimcru_t* c, int16_t slot, const ZivCruList* deleted,
                                  const uint8_t* key, int keyLength, int how) {
    int r = ziv.Search(slot, c, keyLength, key, nullptr, 0);
    // A key that is not in the tree is a normal outcome here, since the place the search left is
    // the starting point of the step. Other negative results are errors and end the move.
    if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
    const bool found = r == 0;
    int32_t n = how == BEFORE ? -1 : 1;
    if (how == AT_OR_AFTER) {
        // After a miss the cursor stands between entries, and one step forward reaches the first
        // key above the wanted one. After a hit it is already in place.
        if (!found) r = ZStep(c, 0, &n);
        else r = 0;
        return SkipDeleted(c, deleted, 1, r);
    }
    if (how == AFTER_KEY) {
        // From an entry of the key the step goes by keys, which leaps over the key's remaining
        // duplicates. After a miss there are none to leap over, and a step by entries will do.
        r = ZStep(c, found ? 1 : 0, &n);
        return SkipDeleted(c, deleted, 1, r);
    }
    r = ZStep(c, 0, &n);
    // Whatever a failed search left, the entry reached must sort before the key.
    CommittedEntry e;
    IM* im = nullptr;
    ziv.IndexObject(slot, &im);
    // With entries 10 and 20 and the key 20, a cursor still on 20 is sent one further step back
    // and reaches 10. The number of rounds is bounded, so the loop ends whatever the comparisons
    // say.
    for (int guard = 0; r == 0 && im && guard < 4; ++guard) {
        r = ReadEntry(c, e);
        if (r != 0) break;
        if (TM::CompareKeys(im->desc, e.keyLength, e.key, keyLength, key) < 0) break;
        n = -1;
        r = ZStep(c, 0, &n);
    }
    return SkipDeleted(c, deleted, -1, r);
}

// ---- pending side ----

const PseudoIndexEntry* TransactionZIV::Remembered(const transaction_cru_t* c,
                                                   const PseudoIndex& p) {
    // The stored pointer may be followed only after the index and its stamp have matched, because
    // a change of the pending entries may have ended the entry's life. The order of the two lines
    // matters.
    if (c->pendingIndex != &p || c->pendingStamp != p.Stamp() || !c->pendingEntry) return nullptr;
    const PseudoIndexEntry* e = c->pendingEntry;
    // The cursor may have been placed elsewhere since: SearchMerged and Insert set key and ordinal
    // but leave the remembered entry alone. Comparing both catches that.
    return e->ordinal == c->ordinal && e->key == c->key ? e : nullptr;
}

TransactionZIV::Found TransactionZIV::PendingFirstLive(const PseudoIndex& p,
                                                       PseudoIndex::Position from, int direction,
                                                       bool headOnly) {
    Found f;
    // Goes from chain to chain, one per key, until a live entry turns up; a chain with nothing but
    // deleted entries is passed over. Both directions end at p.End(), and the result is then
    // empty.
    for (auto at = from; at != p.End(); at = direction > 0 ? p.After(at) : p.Before(at)) {
        const PseudoIndex::Chain& chain = p.ChainAt(at);
        // Going back by entries, a chain with ordinals 1, 2, 3 is read from 3; going back by keys
        // it is read from 1, because a key is delivered at its first entry.
        const bool forward = direction > 0 || headOnly;
        for (size_t i = 0; i < chain.size(); ++i) {
            const PseudoIndexEntry& e = *chain[forward ? i : chain.size() - 1 - i];
            if (e.deleted) continue;
            f.entry = &e;
            f.chain = at;
            return f;
        }
    }
    return f;
}

TransactionZIV::Found TransactionZIV::PendingNext(const PseudoIndex& p, const transaction_cru_t* c,
                                                  int direction, bool byKey) const {
    auto from = [&](PseudoIndex::Position at) {
        return PendingFirstLive(p, at, direction, byKey);
    };
    switch (c->state) {
    // At an end of the index only one direction has entries; the other gives an empty result
    // without a search.
    case transaction_cru_t::UNSET:
    case transaction_cru_t::BEFORE_FIRST:
        return direction > 0 ? from(p.Begin()) : Found{};
    case transaction_cru_t::AFTER_LAST:
        return direction < 0 ? from(p.Before(p.End())) : Found{};
    default:
        break;
    }
    bool found = false;
    PseudoIndex::Position at;
    // While the stamp holds, the remembered chain position is still good and saves the search for
    // the key.
    if (c->state == transaction_cru_t::ON_ENTRY && c->side == 1 && Remembered(c, p)) {
        at = c->pendingChain;
        found = true;
    } else {
        at = p.Search(c->key.data(), static_cast<int>(c->key.size()), found);
    }
    // For a key without a chain, Search gives the place where it would stand. With pending keys 10
    // and 30 and the cursor's key 20, that is 30: forwards delivers 30, backwards 10. A cursor
    // between keys whose key does have a chain, as after a failed datum search, gets that chain
    // going forwards.
    if (c->state == transaction_cru_t::BETWEEN || !found)
        return direction > 0 ? from(at) : from(p.Before(at));
    if (c->side == 0) {
        // Pending entries of a committed entry's key come before it.
        return direction > 0 ? from(p.After(at)) : from(at);
    }
    // Moving by entries, the neighbours in the cursor's own chain come first. The cursor's entry
    // is found by ordinal whether or not it is marked deleted, so a step after a delete goes on
    // from the same place. If no live neighbour is left, the move goes on to the next chain.
    if (!byKey) {
        const PseudoIndex::Chain& chain = p.ChainAt(at);
        std::ptrdiff_t i = 0;
        while (i < static_cast<std::ptrdiff_t>(chain.size()) &&
               chain[static_cast<size_t>(i)]->ordinal != c->ordinal)
            ++i;
        if (i < static_cast<std::ptrdiff_t>(chain.size())) {
            for (i += direction; i >= 0 && i < static_cast<std::ptrdiff_t>(chain.size());
                 i += direction) {
                const PseudoIndexEntry& e = *chain[static_cast<size_t>(i)];
                if (e.deleted) continue;
                Found f;
                f.entry = &e;
                f.chain = at;
                return f;
            }
        }
    }
    return from(direction > 0 ? p.After(at) : p.Before(at));
}

// ---- merged moves ----

int TransactionZIV::MergedMove(transaction_cru_t* c, int direction, bool byKey, bool restart) {
    // One step of a two-way merge. Each side finds its own next live entry from the cursor's
    // position, and the nearer one in the direction of travel is delivered. Calls for several
    // steps repeat this one at a time.
    ZivCruList* deleted = nullptr;
    PseudoIndex* p = Pending(c->resource, c->slot, &deleted);
    if (!p) return IDX_ERR_NOT_OPEN;
    // A restart puts the cursor before or behind everything, so that both sides begin at their
    // ends and the old position no longer matters.
    if (restart) c->state = direction > 0 ? transaction_cru_t::BEFORE_FIRST
                                          : transaction_cru_t::AFTER_LAST;
    const Found pending = PendingNext(*p, c, direction, byKey);

    // The committed side moves on the cursor's scratch cursor; the cursor itself takes the
    // position only when the committed entry is the one delivered.
    if (!c->probe) {
        // Made on the first merged move and kept until CruDelete, so later moves do not create a
        // cursor each time.
        const int made = ziv.CruCreate(&c->probe, c->slot);
        if (made < 0) return made;
    }
    mimcru_t* tmp = c->probe;
    CommittedEntry e;
    int r = 0;
    int cr = IDX_ERR_NOT_FOUND;
    switch (c->state) {
    case transaction_cru_t::UNSET:
    case transaction_cru_t::BEFORE_FIRST:
        if (direction > 0) cr = CommittedFirst(tmp, c->slot, deleted, false);
        break;
    case transaction_cru_t::AFTER_LAST:
        if (direction < 0) cr = CommittedFirst(tmp, c->slot, deleted, true);
        break;
    case transaction_cru_t::ON_ENTRY:
        // Here the committed cursor marks the exact entry, so a move by entries steps a copy of it
        // and keeps its place among duplicates. By keys, the key is read and sought anew to get
        // past all entries of it.
        if (c->side == 0) {
            ziv.CruCopy(tmp, c->committed);
            if (!byKey) {
                int32_t one = direction;
                cr = ZStep(tmp, 0, &one);
                cr = SkipDeleted(tmp, deleted, direction, cr);
            } else {
                cr = ReadEntry(tmp, e);
                if (cr == 0)
                    cr = CommittedFrom(tmp, c->slot, deleted, e.key, e.keyLength,
                                       direction > 0 ? AFTER_KEY : BEFORE);
            }
        } else {
            // On a pending entry the committed cursor may stand anywhere, so its side is placed
            // from the key. Pending entries come before committed ones of the same key: after a
            // pending 20, a step forwards by entries must still find a committed 20, while a step
            // by keys must pass it.
            cr = CommittedFrom(tmp, c->slot, deleted, c->key.data(),
                               static_cast<int>(c->key.size()),
                               direction > 0 ? (byKey ? AFTER_KEY : AT_OR_AFTER) : BEFORE);
        }
        break;
    default:  // between keys
        cr = CommittedFrom(tmp, c->slot, deleted, c->key.data(), static_cast<int>(c->key.size()),
                           direction > 0 ? AT_OR_AFTER : BEFORE);
        break;
    }
    if (cr == 0 && byKey && direction < 0) {
        // By keys a key is delivered at its first entry.
        cr = ReadEntry(tmp, e);
        if (cr == 0) cr = CommittedFrom(tmp, c->slot, deleted, e.key, e.keyLength, AT_OR_AFTER);
    }
    // Not found, or a positive result, means only that the committed side has no more entries.
    // Real errors return before the cursor takes a new place.
    if (cr < 0 && cr != IDX_ERR_NOT_FOUND) return cr;
    const bool committed = cr == 0;
    const PseudoIndexEntry* pendingEntry = pending.entry;
    bool takePending = pendingEntry != nullptr;
    if (committed) {
        r = ReadEntry(tmp, e);
        if (r != 0) return r;
    }
    if (pendingEntry && committed) {
        // On equal keys the pending entry sorts first. With 20 on both sides, forwards delivers
        // the pending one and then the committed one; backwards by entries the order turns round,
        // hence the strict comparison. Backwards by keys a tie goes to the pending side, which
        // holds the key's first entry.
        const int cmp = p->Sorter().CompareKeys(static_cast<int>(pendingEntry->key.size()),
                                                pendingEntry->key.data(), e.keyLength, e.key);
        if (byKey)
            takePending = direction > 0 ? cmp <= 0 : cmp >= 0;
        else
            takePending = direction > 0 ? cmp <= 0 : cmp > 0;
    }
    if (takePending) {
        c->side = 1;
        c->state = transaction_cru_t::ON_ENTRY;
        c->key.assign(pendingEntry->key.begin(), pendingEntry->key.end());
        c->ordinal = pendingEntry->ordinal;
        // Entry, chain and stamp are remembered together, so that the following Deliver and the
        // next step need no search as long as the pending index stays unchanged.
        c->pendingIndex = p;
        c->pendingStamp = p->Stamp();
        c->pendingChain = pending.chain;
        c->pendingEntry = pendingEntry;
        r = 0;
    } else if (committed) {
        ziv.CruCopy(c->committed, tmp);
        c->side = 0;
        c->state = transaction_cru_t::ON_ENTRY;
        c->key.assign(e.key, e.key + e.keyLength);
        r = 0;
    } else {
        // Both sides are used up. The cursor rests beyond that end, from where a step in the other
        // direction starts again, and the state's value is also the result handed to the caller.
        c->state = direction > 0 ? transaction_cru_t::AFTER_LAST : transaction_cru_t::BEFORE_FIRST;
        r = c->state;
    }
    return r;
}

int TransactionZIV::Deliver(transaction_cru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
                            uint8_t* data) {
    // Without an entry there is nothing to deliver: a cursor beyond an end returns its state's
    // value, as MergedMove does, and one between keys or not yet placed returns IDX_ERR_NOT_FOUND.
    if (c->state != transaction_cru_t::ON_ENTRY)
        return c->state == transaction_cru_t::BETWEEN || c->state == transaction_cru_t::UNSET
                   ? static_cast<int>(IDX_ERR_NOT_FOUND)
                   : static_cast<int>(c->state);
    if (c->side == 0) {
        CommittedEntry e;
        const int r = ReadEntry(c->committed, e);
        return r != 0 ? r
                      : CopyOut(e.key, static_cast<size_t>(e.keyLength), e.datum,
                                static_cast<size_t>(e.dataLength), keyCap, key, dataCap, data);
    }
    ZivCruList* deleted = nullptr;
    PseudoIndex* p = Pending(c->resource, c->slot, &deleted);
    const PseudoIndexEntry* e = nullptr;
    if (p) {
        // The remembered entry is tried first. If the pending index has changed since, the entry
        // is looked up again by key and ordinal, which together name it among the duplicates.
        e = Remembered(c, *p);
        if (!e) e = p->Find(c->key.data(), static_cast<int>(c->key.size()), c->ordinal);
    }
    if (!e) return IDX_ERR_NOT_FOUND;
    // The entry is still in the pending index but marked deleted; this gets its own result, apart
    // from an entry that is gone.
    if (e->deleted) return -2017;
    return CopyOut(e->key.data(), e->key.size(), e->datum.data(), e->datum.size(), keyCap, key,
                   dataCap, data);
}

int TransactionZIV::First(transaction_cru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
                          uint8_t* data) {
    if (!c) return IDX_ERR_NOT_OPEN;
    if (!Merged(c)) {
        c->side = 0;
        Scratch s;
        // If the caller gives no room for the datum, it goes to the scratch buffer, so that the
        // cursor's duplicate position is set; the caller's dataCap is then left as it was.
        const bool own = !dataCap || *dataCap == 0;
        const int r = ziv.First(c->slot, c->committed, keyCap, key,
                                own ? &s.dataCap : dataCap, own ? s.data : data);
        c->state = r == 0 ? transaction_cru_t::ON_ENTRY : transaction_cru_t::AFTER_LAST;
        return r;
    }
    // The restart makes the move independent of where the cursor stood; the bytes are delivered
    // only once it stands on an entry.
    const int r = MergedMove(c, 1, false, true);
    return r != 0 ? r : Deliver(c, keyCap, key, dataCap, data);
}

int TransactionZIV::Last(transaction_cru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
                         uint8_t* data) {
    if (!c) return IDX_ERR_NOT_OPEN;
    if (!Merged(c)) {
        c->side = 0;
        Scratch s;
        const bool own = !dataCap || *dataCap == 0;
        const int r = ziv.Last(c->slot, c->committed, keyCap, key,
                               own ? &s.dataCap : dataCap, own ? s.data : data);
        c->state = r == 0 ? transaction_cru_t::ON_ENTRY : transaction_cru_t::BEFORE_FIRST;
        return r;
    }
    const int r = MergedMove(c, -1, false, true);
    return r != 0 ? r : Deliver(c, keyCap, key, dataCap, data);
}

int TransactionZIV::Step(transaction_cru_t* c, int mode, int32_t* n, int32_t* keyCap,
                         uint8_t* key, int32_t* dataCap, uint8_t* data) {
    if (!c) return IDX_ERR_NOT_OPEN;
    // A null n counts as a step of zero, which reads the current entry again.
    const int32_t wanted = n ? *n : 0;
    if (!Merged(c)) {
        c->side = 0;
        Scratch s;
        if (!dataCap || *dataCap == 0) {
            dataCap = &s.dataCap;
            data = s.data;
        }
        if (c->state == transaction_cru_t::UNSET && wanted > 0) {
            // A cursor never positioned starts before the first entry.
            int r = ziv.First(c->slot, c->committed, keyCap, key, dataCap, data);
            // First counts as one step. With 3 wanted, rest goes in as 2 and comes back as the
            // steps made: if both succeed, n becomes 1 + 2 = 3; if only one does, it becomes 2.
            int32_t rest = wanted - 1, made = r == 0 ? 1 : 0;
            if (r == 0 && rest > 0) {
                r = ziv.Step(c->committed, mode, &rest, keyCap, key, dataCap, data);
                made += rest;
            }
            if (n) *n = made;
            c->state = r == 0 ? transaction_cru_t::ON_ENTRY : transaction_cru_t::AFTER_LAST;
            return r;
        }
        const int r = ziv.Step(c->committed, mode, n, keyCap, key, dataCap, data);
        if (r == 0) c->state = transaction_cru_t::ON_ENTRY;
        return r;
    }
    if (n) *n = 0;
    if (wanted == 0) return Deliver(c, keyCap, key, dataCap, data);
    const int direction = wanted > 0 ? 1 : -1;
    int32_t made = 0;
    int r = 0;
    // With -3 wanted and two entries ahead, made reaches -2 before MergedMove reports the end; n
    // is then -2 and no entry is delivered. Only the last entry reached is copied out.
    while (made != wanted) {
        r = MergedMove(c, direction, mode == 1, false);
        if (r != 0) break;
        made += direction;
    }
    if (n) *n = made;
    return r != 0 ? r : Deliver(c, keyCap, key, dataCap, data);
}

int TransactionZIV::StepRun(transaction_cru_t* c, int mode, int32_t count, ZIV::RunSink sink,
                            void* context, int32_t& made, int32_t& lastStep) {
    made = 0;
    lastStep = 0;
    // A run may go straight to the tree when no pending changes have to be merged in. A cursor not
    // yet placed is left to Step, which starts it before the first entry; a null cursor goes there
    // too and gets Step's error.
    if (c && !Merged(c) && c->state != transaction_cru_t::UNSET) {
        // As Step of the committed side: the side set, the state on an entry after a step.
        c->side = 0;
        const int r = ziv.StepRun(c->committed, mode, count, sink, context, made, lastStep);
        if (made > 0) c->state = transaction_cru_t::ON_ENTRY;
        return r;
    }
    return ZIV::StepEach(
        [&](int32_t* n, int32_t* keyCap, uint8_t* key, int32_t* dataCap, uint8_t* data) {
            return Step(c, mode, n, keyCap, key, dataCap, data);
        },
        count, sink, context, made, lastStep);
}

int TransactionZIV::CommittedMark(transaction_cru_t* c, const void*& tree, uint64_t& stamp,
                                  uint64_t& registry, uint16_t& counter, int& keyLength,
                                  int& datumLength) {
    // The mark describes a place in a committed tree, so it is refused in merged mode, where
    // pending changes, which the tree's stamps do not cover, also decide what the cursor sees.
    if (!c || Merged(c) || c->side != 0 || c->state != transaction_cru_t::ON_ENTRY)
        return IDX_ERR_NOT_OPEN;
    return ziv.TreeMark(c->committed, tree, stamp, registry, counter, keyLength, datumLength);
}

int TransactionZIV::StandOnCommitted(transaction_cru_t* c, int keyLength, const uint8_t* key,
                                     int datumLength, const uint8_t* datum, uint16_t counter) {
    if (!c) return IDX_ERR_NOT_OPEN;
    const int r = ziv.StandOnEntry(c->committed, keyLength, key, datumLength, datum, counter);
    if (r != 0) return r;
    // Side and state are set only after the tree cursor has taken its place; if it cannot, they
    // stay as they were.
    c->side = 0;
    c->state = transaction_cru_t::ON_ENTRY;
    return 0;
}

int TransactionZIV::GetKey(transaction_cru_t* c, int32_t* keyLength, uint8_t* key) {
    if (!c) return IDX_ERR_NOT_OPEN;
    if (!Merged(c) || c->side == 0) return ziv.CruKey(c->committed, keyLength, key);
    // A capacity of 0 asks for the datum's length alone, so only the key's bytes are copied.
    int32_t none = 0;
    return Deliver(c, keyLength, key, &none, nullptr);
}

// ---- searches and changes ----

int TransactionZIV::_SearchData(transaction_cru_t* c, int keyLength, const uint8_t* key,
                                int dataLength, const uint8_t* data, int mode) {
    return SearchView(c, keyLength, key, dataLength, data, mode, nullptr);
}

int TransactionZIV::SearchView(transaction_cru_t* c, int keyLength, const uint8_t* key,
                               int dataLength, const uint8_t* data, int mode, FoundEntry* found) {
    // Mode 0 looks for the key alone, mode 1 for the key with the given datum, and mode 2 also
    // deletes the entry it finds.
    if (!c) return IDX_ERR_NOT_OPEN;
    if (!Merged(c)) {
        c->side = 0;
        int k = 0, d = 0;
        int r = KeyAndDataLength(c->slot, k, d);
        if (r != 0) return r;
        uint8_t datum[kMaxPart];
        Fill(datum, d, data, dataLength);
        const int length = std::min(keyLength, k);
        r = ziv.Search(c->slot, c->committed, length, key, data ? datum : nullptr,
                       mode == 0 ? 0 : 1);
        c->state = r == 0 ? transaction_cru_t::ON_ENTRY : transaction_cru_t::BETWEEN;
        if (r != 0 || mode == 0) return r;
        // The entry reached must hold the datum before anything is deleted.
        CommittedEntry e;
        r = ReadEntry(c->committed, e);
        if (r != 0) return r;
        // The search can stop on an entry of the key with another datum. The cursor then counts as
        // between keys and the result is -2099, which SearchMerged also uses for a key that is
        // there without the datum.
        if (!e.Holds(datum, d)) {
            c->state = transaction_cru_t::BETWEEN;
            return -2099;
        }
        return mode == 2 ? ziv.Delete(c->committed, 0) : 0;
    }
    int k = 0, d = 0;
    IM* tree = nullptr;
    int r = KeyAndDataLength(c->slot, k, d, &tree);
    if (r != 0) return r;
    ZivCruList* deleted = nullptr;
    PseudoIndex* p = Pending(c->resource, c->slot, &deleted);
    if (!p) return IDX_ERR_NOT_OPEN;
    uint8_t full[kMaxPart], datum[kMaxPart];
    Fill(full, k, key, keyLength);
    Fill(datum, d, data, dataLength);
    if (mode != 0 && !data) return IDX_ERR_NOT_OPEN;
    // Noted before the search, which in mode 2 changes these very structures. With no pending
    // chains and no deleted entries, the merged view is the committed tree, and SearchEntry may
    // hand out entries straight from its leaf.
    if (found) found->committedAlone = p->ChainCount() == 0 && deleted->Count() == 0;
    PendingPlace place;
    r = SearchMerged(c, c->slot, c->committed, *p, *deleted, k, full, d, datum, mode, &place,
                     found);
    // Only a search for the key alone is noted, as it answers the question Insert asks of an index
    // without duplicates.
    if (r == IDX_ERR_NOT_FOUND && mode == 0) NoteMiss(c, *p, tree, k, full, place);
    return r;
}

void TransactionZIV::NoteMiss(transaction_cru_t* c, const PseudoIndex& p, const IM* tree, int k,
                              const uint8_t* full, const PendingPlace& place) {
    // Keeps the answer of a failed search with the stamps it depends on. An Insert of the same key
    // through this cursor can then skip its check and go straight to the noted place in the
    // pending index. The key is copied, since the caller's buffer does not outlive the call.
    transaction_cru_t::Miss& m = c->miss;
    m.pending = &p;
    m.pendingStamp = p.Stamp();
    m.position = place.position;
    m.chain = place.found;
    m.tree = tree;
    m.treeStamp = tree->ChangeStamp();
    m.registry = tree->RegistryChanges();
    m.keyLength = static_cast<uint16_t>(k);
    CopyShort(m.key, full, static_cast<size_t>(k));
}

inline bool TransactionZIV::KnownMiss(const transaction_cru_t* c, const PseudoIndex& p,
                                      const IM* tree, int k, const uint8_t* full,
                                      PendingPlace* place) {
    // A search for a key that misses, followed at once by its insert, matches here. Had another
    // entry gone into the pending index in between, its stamp would differ, the noted position
    // could no longer be used, and the caller would search again.
    const transaction_cru_t::Miss& m = c->miss;
    // The pending index's stamp is renewed by every change of its entries and every level's end
    // (an abort, which alone gives deleted committed entries back, ends the deleted list's level
    // with it); the tree's by every change of a node, and the registry's count by every drop of
    // the cached nodes (an abort's among them). A committed entry deleted since leaves a miss a
    // miss.
    if (m.pending != &p || m.pendingStamp != p.Stamp() || m.tree != tree ||
        m.treeStamp != tree->ChangeStamp() || m.registry != tree->RegistryChanges() ||
        m.keyLength != k || std::memcmp(m.key, full, static_cast<size_t>(k)) != 0)
        return false;
    *place = PendingPlace{m.position, m.chain};
    return true;
}

int TransactionZIV::SearchEntry(transaction_cru_t* c, int keyLength, const uint8_t* key,
                                int32_t* keyCap, uint8_t* keyOut, int32_t* dataCap,
                                uint8_t* dataOut, IM::EntriesSink sink, void* context,
                                int32_t* delivered, int32_t leaves) {
    if (delivered) *delivered = 0;
    // The leaf the committed cursor found the entry in, unchanged since (the tree's known leaf).
    const auto handOut = [&](int r) {
        if (r == 0 && sink && c->side == 0 && c->state == transaction_cru_t::ON_ENTRY) {
            const int32_t n = ziv.EntriesOfKnownLeaf(c->committed, sink, context, leaves);
            if (delivered) *delivered = n;
        }
        return r;
    };
    // A null cursor takes this way too: _SearchData refuses it before handOut looks at it.
    if (!c || !Merged(c)) {
        const int r = _SearchData(c, keyLength, key, 0, nullptr, 0);
        if (r != 0) return r;
        int32_t zero = 0;
        return handOut(Step(c, 0, &zero, keyCap, keyOut, dataCap, dataOut));
    }
    // SearchView fills this with the entry it stopped on, so the bytes can be copied out without
    // another read. The pending pointer is used at once, before anything can change the pending
    // index.
    FoundEntry found;
    const int r = SearchView(c, keyLength, key, 0, nullptr, 0, &found);
    if (r != 0) return r;
    // What Deliver would read again at the cursor's place.
    if (const PseudoIndexEntry* e = found.pending)
        return CopyOut(e->key.data(), e->key.size(), e->datum.data(), e->datum.size(), keyCap,
                       keyOut, dataCap, dataOut);
    const CommittedEntry& e = found.committed;
    const int copied = CopyOut(e.key, static_cast<size_t>(e.keyLength), e.datum,
                               static_cast<size_t>(e.dataLength), keyCap, keyOut, dataCap, dataOut);
    // Further entries come from the leaf only if nothing is pending or deleted. Otherwise the leaf
    // could hold entries this transaction has deleted, or lack pending ones that belong between
    // them.
    return found.committedAlone ? handOut(copied) : copied;
}

int TransactionZIV::SearchMerged(transaction_cru_t* c, int16_t slot, mimcru_t* committed,
                                 PseudoIndex& p, ZivCruList& deleted, int k, const uint8_t* full,
                                 int d, const uint8_t* datum, int mode,
                                 PendingPlace* place, FoundEntry* found) {
    // Pending side: the key's first live entry, or the one with the datum.
    bool keyFound = false;
    bool pendingKey = false;
    const PseudoIndex::Position position = p.Search(full, k, pendingKey);
    // The flag says that a chain stands at the position, even if all its entries are deleted. It
    // does not say that the key is live.
    if (place) *place = PendingPlace{position, pendingKey};
    if (pendingKey) {
        for (const auto& e : p.ChainAt(position)) {
            if (e->deleted) continue;
            keyFound = true;
            if (mode == 0 || Same(e->datum, datum, d)) {
                // Without a cursor the caller, Insert's check, wants only the answer, so nothing
                // is placed.
                if (!c) return 0;
                c->side = 1;
                c->state = transaction_cru_t::ON_ENTRY;
                c->key.assign(e->key.begin(), e->key.end());
                c->ordinal = e->ordinal;
                if (found) found->pending = e.get();
                // The cursor has just been put on this pending entry, so Delete takes its pending
                // branch.
                return mode == 2 ? Delete(c, 0) : 0;
            }
        }
    }
    // Committed side: each entry is read once, then judged (deleted in the transaction, still
    // of the key, holding the datum). A key behind the tree's last key, as a transaction's new
    // objects probe and enter the extents, needs no search when the committed cursor need not
    // stand there: for an insert's check (no cursor), and for a cursor its owner places anew
    // before it steps (a merged move goes on from the cursor's key; only an entry found places
    // the committed side, side 0).
    IM* tree = nullptr;
    int r = (!c || c->placedBeforeSteps) && ziv.IndexObject(slot, &tree) == 0 && tree &&
                    tree->KnownBehindLast(k, full)
                ? IDX_ERR_NOT_FOUND
                : ziv.Search(slot, committed, k, full, nullptr, 0);
    if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
    if (r == 0) {
        CommittedEntry own;
        // If the caller wants the entry, it is read directly into the caller's structure.
        CommittedEntry& e = found ? found->committed : own;
        while (r == 0 && (r = ReadEntry(committed, e)) == 0) {
            const ZivCruList::Identity id = e.Identity();
            // A deleted entry is stepped over without comparing keys. The first live entry of
            // another key ends the loop, as equal keys stand together.
            if (deleted.Count() == 0 || !deleted.Contains(id)) {
                if (p.Sorter().CompareKeys(k, full, e.keyLength, e.key) != 0) {
                    r = IDX_ERR_NOT_FOUND;
                    break;
                }
                keyFound = true;
                if (mode == 0 || e.Holds(datum, d)) {
                    if (!c) return 0;
                    c->side = 0;
                    c->state = transaction_cru_t::ON_ENTRY;
                    c->key.assign(e.key, e.key + e.keyLength);
                    // Deleting a committed entry lists it as deleted at the current level.
                    if (mode == 2) deleted.Add(id, LevelOf(c->resource));
                    return 0;
                }
            }
            // With a committed key 20 holding a and b, and a deleted in this transaction, the
            // first round skips a and the second finds b.
            int32_t one = 1;
            r = ZStep(committed, 0, &one);
        }
        // A committed side that cannot be read or stepped (a damaged node) is reported, never
        // taken for a key the index does not hold.
        if (r < 0 && r != IDX_ERR_NOT_FOUND) return r;
    }
    // A miss leaves the cursor at the wanted key though no entry is there, and a merged step goes
    // on from it: with entries 10 and 30, a step forwards after a failed search for 20 delivers
    // 30.
    if (c) {
        c->side = 1;
        c->state = transaction_cru_t::BETWEEN;
        c->key.assign(full, full + k);
    }
    return keyFound ? -2099 : IDX_ERR_NOT_FOUND;
}

int TransactionZIV::Insert(transaction_cru_t* c, int keyLength, const uint8_t* key,
                           int dataLength, const uint8_t* data) {
    if (!c) return IDX_ERR_NOT_OPEN;
    if (!Merged(c)) {
        c->side = 0;
        const int r = ziv.Insert(c->slot, c->committed, keyLength, key, dataLength, data);
        if (r == 0) c->state = transaction_cru_t::ON_ENTRY;
        return r;
    }
    int k = 0, d = 0;
    IM* tree = nullptr;
    int r = KeyAndDataLength(c->slot, k, d, &tree);
    if (r != 0) return r;
    // Parts that are too long are refused, because Fill would silently cut them; shorter ones are
    // padded with zeros to full length.
    if (keyLength > k) return IDX_ERR_KEY_LENGTH;
    if (dataLength > d) return IDX_ERR_DATA_LENGTH;
    ZivCruList* deleted = nullptr;
    PseudoIndex* p = Pending(c->resource, c->slot, &deleted);
    if (!p) return IDX_ERR_NOT_OPEN;
    uint8_t full[kMaxPart], datum[kMaxPart];
    Fill(full, k, key, keyLength);
    Fill(datum, d, data, dataLength);
    // The checks below run on the probe, so the cursor's committed position is not disturbed when
    // the insert is refused.
    if (!c->probe && (r = ziv.CruCreate(&c->probe, c->slot)) < 0) return r;
    mimcru_t* probe = c->probe;
    PendingPlace place;
    bool placed = false;
    if (!(p->Flags() & IDX_FLAG_DUPLICATES)) {
        // The merged view decides: a live committed entry of the key counts too. Where the key
        // stands among the pending entries is kept for the insert. A search of this cursor
        // that missed the key, with nothing changed since, has answered already.
        r = KnownMiss(c, *p, tree, k, full, &place)
                ? IDX_ERR_NOT_FOUND
                : SearchMerged(nullptr, c->slot, probe, *p, *deleted, k, full, 0, nullptr, 0,
                               &place);
        // The check also found the key's place among the pending entries. Nothing changes that
        // index before the insert below, so InsertAt can use the place without another search.
        placed = true;
        if (r == 0) r = IDX_ERR_KEY_EXISTS;
    } else if (!(p->Flags() & IDX_FLAG_SAME_DATUM)) {
        // The same datum twice under a key: a live committed one refuses it here, a pending one
        // the pending index.
        r = ziv.Search(c->slot, probe, k, full, datum, 1);
        if (r == 0) {
            CommittedEntry e;
            r = ReadEntry(probe, e);
            // A successful search does not prove an equal datum, so the entry is read and
            // compared. An equal one that this transaction has deleted does not stand in the way.
            if (r == 0)
                r = !e.Holds(datum, d) || deleted->Contains(e.Identity()) ? IDX_ERR_NOT_FOUND
                                                                          : IDX_ERR_DATUM_EXISTS;
        } else if (r > 0 || r == IDX_ERR_NOT_FOUND) {
            r = IDX_ERR_NOT_FOUND;
        }
    } else {
        r = IDX_ERR_NOT_FOUND;
    }
    // IDX_ERR_NOT_FOUND is the go-ahead here; any other result is a refusal or an error and goes
    // back to the caller.
    if (r != IDX_ERR_NOT_FOUND) return r;
    int16_t ordinal = 0;
    const uint16_t level = LevelOf(c->resource);
    r = placed ? p->InsertAt(place.position, place.found, full, k, datum, d, level, &ordinal)
               : p->Insert(full, k, datum, d, level, &ordinal);
    if (r != 0) return r;
    // The cursor stands on the new pending entry by key and ordinal; the tree itself is not
    // written.
    c->side = 1;
    c->state = transaction_cru_t::ON_ENTRY;
    c->key.assign(full, full + k);
    c->ordinal = ordinal;
    return 0;
}

int TransactionZIV::Delete(transaction_cru_t* c, int mode) {
    if (!c) return IDX_ERR_NOT_OPEN;
    if (!Merged(c)) return ziv.Delete(c->committed, mode);
    // In merged mode the state must say that the cursor is on an entry; after a missed search its
    // key names no entry to delete.
    if (c->state != transaction_cru_t::ON_ENTRY) return IDX_ERR_NOT_FOUND;
    ZivCruList* deleted = nullptr;
    PseudoIndex* p = Pending(c->resource, c->slot, &deleted);
    if (!p) return IDX_ERR_NOT_OPEN;
    const uint16_t level = LevelOf(c->resource);
    if (c->side == 0) {
        CommittedEntry e;
        const int r = ReadEntry(c->committed, e);
        if (r != 0) return r;
        // The committed entry stays in the tree and is listed as deleted under the current level,
        // so that an abort can bring it back. The cursor keeps its place, and the next step goes
        // on from there.
        deleted->Add(e.Identity(), level);
        return 0;
    }
    return p->Delete(c->key.data(), static_cast<int>(c->key.size()), c->ordinal, level);
}
