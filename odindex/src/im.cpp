// Index objects: descriptor, tree and duplicate data together, with entry count and cursors.

#include <odindex/im.h>

#include "tmstep_p.h"
#include "zivio_p.h"

#include <algorithm>
#include <cstring>
#include <new>

idxmgm_t::idxmgm_t(int16_t cacheSize) : reg(this, cacheSize) {}

idxmgm_t::~idxmgm_t() { delete[] desc; }

uint16_t CountDescriptors(const membdsc_t* desc, uint16_t available) {
    if (!desc || available == 0) return 0;
    if (!(desc[0].type & MEMB_GROUP)) return 1;
    const uint16_t span = std::max<uint16_t>(1, desc[0].flags);
    uint16_t total = 1;
    uint16_t j = 1;
    for (uint16_t member = 1; member < span && j < available; ++member) {
        const uint16_t c = CountDescriptors(desc + j, static_cast<uint16_t>(available - j));
        if (c == 0) break;
        total = static_cast<uint16_t>(total + c);
        j = static_cast<uint16_t>(j + c);
    }
    return std::min(total, available);
}

IM::~IM() { Close(); }

int IM::Build(filemgm_t* f, OdThreadMgr* tm, uint16_t number, uint16_t N, uint16_t M,
              uint8_t fl, uint8_t D, uint16_t k, const membdsc_t* d, uint32_t root,
              int16_t cacheSize) {
    if (!f || !d || k == 0) return IDX_ERR_NOT_OPEN;
    // Limits of keys and data: a key of at most 254 bytes, a datum of at most 20, and nodes
    // large enough for two entries; a directory entry outside them is refused, not followed.
    const int K = d[0].length;
    if (K < 1 || K > IDX_MAX_KEY) return IDX_ERR_KEY_LENGTH;
    if (D > IDX_MAX_DATA) return IDX_ERR_DATA_LENGTH;
    const int S = std::max(D + ((fl & IDX_FLAG_DUPLICATES) ? 1 : 0), 6);
    if (N < LEAF_HEADER + 2 * (K + S) || N < INNER_HEADER + 4 + 2 * (K + 4)) return IDX_ERR_BUFFER;
    if ((fl & IDX_FLAG_DUPLICATES) && (D == 0 || M < DUP_HEADER + 2 * D)) return IDX_ERR_BUFFER;
    auto* idx = new (std::nothrow) idxmgm_t(cacheSize);
    if (!idx) return IDX_ERR_NOMEM;
    idx->desc = new (std::nothrow) membdsc_t[k];
    if (!idx->desc) {
        delete idx;
        return IDX_ERR_NOMEM;
    }
    std::copy(d, d + k, idx->desc);
    idx->descCount = k;
    idx->threadMgr = tm;
    idx->file = f;
    idx->number = number;
    idx->counter = 0;
    idx->N = N;
    idx->M = M;
    idx->D = D;
    idx->flags = fl;
    idx->root = root;
    Init(f, idx);
    const int r = TM::Open(idx);
    if (r < 0) {
        delete idx;
        return r;
    }
    desc = idx;
    threads = tm;
    entries = 0;
    return 0;
}

int IM::Create(filemgm_t* f, OdThreadMgr* tm, uint16_t number, uint16_t N, uint16_t M,
               uint8_t fl, uint8_t D, uint16_t k, const membdsc_t* d, uint32_t* root,
               int16_t cacheSize) {
    int r = Build(f, tm, number, N, M, fl, D, k, d, 0, cacheSize);
    if (r == -312 || r == -314) r = IDX_ERR_SHARING;
    if (r == -313) r = IDX_ERR_DISK_FULL;
    if (r == 0 && root) *root = desc->root;
    return r;
}

int IM::Open(filemgm_t* f, OdThreadMgr* tm, uint16_t number, uint16_t N, uint16_t M, uint8_t fl,
             uint8_t D, uint16_t k, const membdsc_t* d, uint32_t root, int16_t cacheSize) {
    if (root == 0) return IDX_ERR_NODE_MISSING;
    return Build(f, tm, number, N, M, fl, D, k, d, root, cacheSize);
}

int IM::Close() {
    if (!desc) return 0;
    // Nodes held back inside a transaction go to the file before their objects do.
    const int r = IO::WriteHeld(desc);
    TM::Close();
    delete desc;
    desc = nullptr;
    dindex = nullptr;
    index = nullptr;
    return r;
}

int IM::SetCacheSize(int16_t n) { return desc ? desc->reg.SetSize(n) : IDX_ERR_NOT_OPEN; }

int IM::Status(im_stat_t* st, uint16_t* k, membdsc_t* out) const {
    if (!desc) return IDX_ERR_NOT_OPEN;
    if (st) {
        st->number = desc->number;
        st->nodeSize = desc->N;
        st->dupNodeSize = desc->M;
        st->flags = desc->flags;
        st->dataLength = desc->D;
    }
    const uint16_t size = CountDescriptors(desc->desc, desc->descCount);
    if (!k) return IDX_WARN_DESCRIPTORS;
    int r = 0;
    uint16_t copy = size;
    if (!out || *k < size) {
        copy = out ? *k : 0;
        r = IDX_WARN_DESCRIPTORS;
    }
    for (uint16_t i = 0; i < copy; ++i) out[i] = desc->desc[i];
    *k = size;
    return r;
}

int IM::WriteSlot(imcru_t* c, const DupSlot& slot) {
    uint8_t bytes[IDX_MAX_DATA + 8] = {};
    SlotToBytes(&slot, bytes);
    return TM::UpdateData(&c->tree, S, bytes);
}

int IM::CopyDatum(const KeyItem& entry, const uint8_t* datum, int32_t* keyCap, uint8_t* key,
                  int32_t* dataCap, uint8_t* data) {
    // The entry's key with the datum (D bytes; zeros without one).
    static constexpr uint8_t kNoDatum[IDX_MAX_DATA] = {};
    return TM::CopyOutParts(entry.Key(), entry.keyLen, datum ? datum : kNoDatum, desc->D, keyCap,
                            key, dataCap, data);
}

[[gnu::always_inline]] inline void IM::StandOnDatum(imcru_t* c, const uint8_t* d) {
    // As _DupPosition sets it for an inline datum, with the zeros behind a datum shorter than
    // the cursor's.
    idm_cru_t& dup = c->dup;
    dup.node = 0;
    dup.pos = 0;
    dup.counter = desc->counter;
    dup.first = 0;
    std::memset(dup.datum, 0, sizeof dup.datum);
    CopyShort(dup.datum, d, desc->D);
}

[[gnu::always_inline]] inline int IM::DeliverOnly(imcru_t* c, const uint8_t* entry, int32_t* keyCap, uint8_t* key,
                    int32_t* dataCap, uint8_t* data) {
    const int K = desc->K();
    if (!dataCap || *dataCap == 0) {
        // No datum wanted: as DeliverDatum, the key alone and no duplicate position.
        _DupReset(&c->dup);
        return TM::CopyOutParts(entry, K, nullptr, 0, keyCap, key, nullptr, nullptr);
    }
    const uint8_t* d = entry + K;
    StandOnDatum(c, d);
    return TM::CopyOutParts(entry, K, d, desc->D, keyCap, key, dataCap, data);
}

int IM::DeliverDatum(imcru_t* c, const KeyItem& entry, bool last, int32_t* keyCap, uint8_t* key,
                     int32_t* dataCap, uint8_t* data) {
    if (!dataCap || *dataCap == 0) {
        _DupReset(&c->dup);
        return TM::CopyOut(&entry, keyCap, key, nullptr, nullptr);
    }
    if (!(flags & IDX_FLAG_DUPLICATES) && desc->D > 0)
        return DeliverOnly(c, entry.Key(), keyCap, key, dataCap, data);
    DupSlot slot;
    SlotFromEntry(&entry, &slot);
    uint8_t datum[IDX_MAX_DATA] = {};
    int32_t n = 0;
    const int r = _DupPosition(&slot, last ? DUP_LAST : DUP_FIRST, &n, datum, &c->dup);
    if (r < 0) return r;
    return CopyDatum(entry, datum, keyCap, key, dataCap, data);
}

int IM::Search(imcru_t* c, int keyLength, const uint8_t* key, const uint8_t* datum, int mode) {
    if (!desc) return IDX_ERR_NOT_OPEN;
    if (keyLength > desc->K()) return IDX_ERR_KEY_LENGTH;
    if (mode == 0 && !(flags & IDX_FLAG_DUPLICATES) && desc->D > 0) {
        // An index without duplicates: the duplicate cursor stands on the entry's one datum,
        // read where the entry stands in the cursor's leaf.
        const int r = TM::Search(&c->tree, keyLength, key, nullptr);
        if (r != 0) {
            _DupReset(&c->dup);
            return r;
        }
        if (const IndObj* leaf = KnownLeaf(&c->tree)) {
            StandOnDatum(c, IO::Locate(leaf, c->tree.pos) + leaf->keyLen);
            return 0;
        }
    }
    KeyItem entry;
    int r = mode == 0 && !(flags & IDX_FLAG_DUPLICATES) && desc->D > 0
                ? TM::Get(&c->tree, &entry)
                : TM::Search(&c->tree, keyLength, key, &entry);
    if (r != 0) {
        _DupReset(&c->dup);
        return r;
    }
    DupSlot slot;
    SlotFromEntry(&entry, &slot);
    uint8_t padded[IDX_MAX_DATA] = {};
    if (datum) std::memcpy(padded, datum, desc->D);
    if (mode == 0) {
        int32_t n = 0;
        return _DupPosition(&slot, DUP_FIRST, &n, nullptr, &c->dup);
    }
    if (mode == 1) {
        if (!datum) return IDX_ERR_NOT_OPEN;
        return _DupFind(&slot, padded, &c->dup);
    }
    if (mode == 2) {
        if (!datum) return IDX_ERR_NOT_OPEN;
        r = _DupRemove(&slot, padded, nullptr);
        if (r == IDX_DUP_SLOT_CHANGED) {
            r = slot.len == 0 ? TM::Delete(&c->tree) : WriteSlot(c, slot);
        } else if (r > 0) {
            r = IDX_ERR_NOT_FOUND;
        }
        if (r < 0) return r;
        if (entries > 0) --entries;
        ++desc->counter;
        _DupReset(&c->dup);
        return 0;
    }
    return IDX_ERR_NOT_OPEN;
}

int IM::First(imcru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap, uint8_t* data) {
    if (!desc) return IDX_ERR_NOT_OPEN;
    KeyItem entry;
    const int r = TM::First(&c->tree, &entry);
    if (r != 0) {
        _DupReset(&c->dup);
        return r;
    }
    return DeliverDatum(c, entry, false, keyCap, key, dataCap, data);
}

int IM::Last(imcru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap, uint8_t* data) {
    if (!desc) return IDX_ERR_NOT_OPEN;
    KeyItem entry;
    const int r = TM::Last(&c->tree, &entry);
    if (r != 0) {
        _DupReset(&c->dup);
        return r;
    }
    return DeliverDatum(c, entry, true, keyCap, key, dataCap, data);
}

int32_t IM::StepRunInLeaf(imcru_t* c, int32_t count, LeafSink sink, void* context,
                          int32_t first) {
    // Step's first road for mode 1 and one step, its delivery (DeliverOnly) without the copies:
    // rooms of 256 bytes take every key and datum up to that length, larger ones are left to
    // Step. The known leaf's step changes nothing when it answers other than 0.
    constexpr int kRoom = 256;
    if (count <= 0 || !desc || (flags & IDX_FLAG_DUPLICATES) || desc->D <= 0 ||
        desc->D > kRoom || desc->K() > kRoom)
        return 0;
    const int K = desc->K();
    const int D = desc->D;
    TMCRU* t = &c->tree;
    int32_t made = 0;
    const uint8_t* at = nullptr;
    // After the first step the cursor's key has the leaf's length: the probe of the key order
    // is made once for the steps after it.
    if (TM::StepInKnownLeaf(t, 1, &at) != 0) return 0;
    StandOnDatum(c, at + K);
    sink(context, first + made++, at, K, at + K, D);
    const IndObj* leaf = KnownLeaf(t);
    if (!leaf || !t->key) return made;
    const int length = leaf->keyLen;
    const odindex::KeyProbe probe(index, length, length, t->key);
    while (made < count && TM::StepOnInKnownLeaf(t, probe, length, &at) == 0) {
        StandOnDatum(c, at + K);
        sink(context, first + made++, at, K, at + K, D);
    }
    return made;
}

int IM::StandOnEntry(imcru_t* c, int keyLength, const uint8_t* key, int datumLength,
                     const uint8_t* datum, uint16_t counter) {
    if (!c || !desc || (flags & IDX_FLAG_DUPLICATES) || desc->D <= 0 || keyLength != desc->K() ||
        datumLength != desc->D)
        return IDX_ERR_NOT_OPEN;
    StandOnDatum(c, datum);
    c->dup.counter = counter;
    return StandOnKey(&c->tree, keyLength, key);
}

int32_t IM::EntriesOfKnownLeaf(const imcru_t* c, EntriesSink sink, void* context,
                               int32_t leaves) {
    // The limits of StepRunInLeaf: what Step would deliver whole in rooms of 256 bytes.
    constexpr int kRoom = 256;
    if (!c || !desc || (flags & IDX_FLAG_DUPLICATES) || desc->D <= 0 || desc->D > kRoom ||
        desc->K() > kRoom)
        return 0;
    const IndObj* leaf = KnownLeaf(&c->tree);
    const int K = desc->K();
    const int D = desc->D;
    if (!leaf || leaf->level != 0 || leaf->keyLen != K || leaf->slotWidth != D || leaf->count <= 0)
        return 0;
    // The entries lie one after the other behind the header (indobj.h), as a step reads them.
    sink(context, leaf->Image() + LEAF_HEADER, leaf->count, K, D);
    int32_t handed = leaf->count;
    uint32_t from = leaf->recid;
    uint32_t next = leaf->next;
    for (int32_t n = 1; n < leaves && next != 0; ++n) {
        // As a step onto the next leaf takes it: a leaf whose link back leads to the one before.
        int level = 0, r = 0;
        IndObj* following = IO::Load(index, next, &level, &r);
        if (!following) break;
        const bool fits = following->level == 0 && following->prev == from &&
                          following->keyLen == K && following->slotWidth == D &&
                          following->count > 0;
        if (fits) {
            sink(context, following->Image() + LEAF_HEADER, following->count, K, D);
            handed += following->count;
            from = following->recid;
            next = following->next;
        }
        IO::Destruct(index, following);
        if (!fits) break;
    }
    return handed;
}

int IM::Step(imcru_t* c, int mode, int32_t* n, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
             uint8_t* data) {
    if (!desc) return IDX_ERR_NOT_OPEN;
    int32_t wanted = n ? *n : 0;
    if (n) *n = 0;
    int r;
    if (mode == 1 && wanted != 0 && !(flags & IDX_FLAG_DUPLICATES) && desc->D > 0) {
        // Within the cursor's leaf in an index without duplicates: key and datum go out from
        // the leaf, the duplicate cursor stands on the one datum (as DeliverDatum sets it).
        const uint8_t* at = nullptr;
        r = TM::StepInKnownLeaf(&c->tree, wanted, &at);
        if (r == 1) r = TM::StepWithinLeaf(&c->tree, wanted, &at);
        if (r < 0) {
            _DupReset(&c->dup);
            return r;
        }
        if (r == 0) {
            if (n) *n = wanted;
            return DeliverOnly(c, at, keyCap, key, dataCap, data);
        }
    }
    if (mode == 0 && wanted != 0 && (flags & IDX_FLAG_DUPLICATES) && c->tree.state == 0 &&
        c->tree.key && c->tree.keyLen == desc->K() && c->dup.node != 0 && c->dup.pos >= 0 &&
        c->dup.counter == desc->counter) {
        // Within the duplicate node the cursor holds, unchanged since it stood on its datum:
        // the next datum and the tree cursor's key go out without the entry or the registry.
        if (const DupNode* node = HeldNode(&c->dup, c->dup.node)) {
            const int64_t np = int64_t{c->dup.pos} + wanted;
            if (np >= 0 && np < node->count) {
                const uint8_t* d = node->Datum(static_cast<int>(np));
                c->dup.pos = static_cast<int16_t>(np);
                CopyShort(c->dup.datum, d, desc->D);
                if (n) *n = wanted;
                return TM::CopyOutParts(c->tree.key, c->tree.keyLen, d, desc->D, keyCap, key,
                                        dataCap, data);
            }
        }
    }
    if (mode == 0 && wanted == 0 && !(flags & IDX_FLAG_DUPLICATES) && desc->D > 0 &&
        c->tree.state == 0 && c->dup.pos == 0 && c->dup.counter == desc->counter) {
        // The entry under a cursor that stands on its one datum in its known leaf (as a search
        // leaves it): what the road below delivers, read where the entry lies -- TM::Get's
        // item, its inline datum (the slot's first D bytes) and _DupPosition's step by 0 from
        // position 0 of an unchanged index (the position kept, the datum copied again).
        const IndObj* leaf = KnownLeaf(&c->tree);
        if (leaf && leaf->level == 0 && c->tree.pos >= 0 && c->tree.pos < leaf->count) {
            const uint8_t* at = IO::Locate(leaf, c->tree.pos);
            const uint8_t* d = at + leaf->keyLen;
            c->dup.node = 0;
            c->dup.first = 0;
            std::memcpy(c->dup.datum, d, static_cast<size_t>(desc->D));
            return TM::CopyOutParts(at, leaf->keyLen, d, desc->D, keyCap, key, dataCap, data);
        }
    }
    KeyItem entry;
    if (mode == 1) {
        const bool stay = wanted == 0;
        r = TM::Step(&c->tree, &wanted, &entry);
        if (n) *n = wanted;
        // A step by 0 moves nothing and fills no entry: the entry under the cursor is delivered.
        if (r == 0 && stay) r = TM::Get(&c->tree, &entry);
        if (r != 0) {
            _DupReset(&c->dup);
            return r;
        }
        return DeliverDatum(c, entry, false, keyCap, key, dataCap, data);
    }
    int32_t made = 0;
    int dres;
    uint8_t datum[IDX_MAX_DATA] = {};
    DupSlot slot;
    bool haveDatum = false;
    if (c->tree.state == 0) {
        r = TM::Get(&c->tree, &entry);
        if (r == IDX_ERR_NOT_FOUND) {
            // The key vanished: the cursor counts as standing past its data.
            dres = wanted < 0 ? IDX_DUP_BEFORE : IDX_DUP_AFTER;
        } else if (r < 0) {
            return r;
        } else {
            SlotFromEntry(&entry, &slot);
            int32_t k = wanted;
            dres = _DupPosition(&slot, DUP_STEP, &k, datum, &c->dup);
            if (dres < 0) return dres;
            made += k;
            haveDatum = dres == 0;
        }
    } else {
        dres = c->tree.state;
    }
    if (mode == 0) {
        while (made != wanted) {
            if (wanted > made && (dres == IDX_DUP_AFTER || dres == IDX_BEFORE_FIRST)) {
                int32_t one = 1;
                r = TM::Step(&c->tree, &one, &entry);
                if (r != 0) {
                    dres = r;
                    break;
                }
                SlotFromEntry(&entry, &slot);
                int32_t zero = 0;
                dres = _DupPosition(&slot, DUP_FIRST, &zero, datum, &c->dup);
                if (dres < 0) break;
                ++made;
            } else if (wanted < made && (dres == IDX_DUP_BEFORE || dres == IDX_AFTER_LAST)) {
                int32_t one = -1;
                r = TM::Step(&c->tree, &one, &entry);
                if (r != 0) {
                    dres = r;
                    break;
                }
                SlotFromEntry(&entry, &slot);
                int32_t zero = 0;
                dres = _DupPosition(&slot, DUP_LAST, &zero, datum, &c->dup);
                if (dres < 0) break;
                --made;
            } else if (dres == 0) {
                int32_t k = wanted - made;
                dres = _DupPosition(&slot, DUP_STEP, &k, datum, &c->dup);
                if (dres < 0) break;
                made += k;
            } else {
                break;
            }
            haveDatum = dres == 0;
        }
    }
    if (n) *n = made;
    if (dres != 0) return dres;
    if (!haveDatum) return 0;
    return CopyDatum(entry, datum, keyCap, key, dataCap, data);
}

int IM::Insert(imcru_t* c, int keyLength, const uint8_t* key, int dataLength,
               const uint8_t* data) {
    if (!desc) return IDX_ERR_NOT_OPEN;
    const int K = desc->K();
    if (keyLength > K) return IDX_ERR_KEY_LENGTH;
    if (dataLength > desc->D) return IDX_ERR_DATA_LENGTH;
    // The key at its full width K and the datum at D, each padded with zeros: what the tree,
    // the duplicate chains and their comparisons read of them.
    uint8_t full[IDX_MAX_KEY + 1];
    const int kl = std::max(keyLength, 0);
    CopyShort(full, key, static_cast<size_t>(kl));
    if (kl < K) std::memset(full + kl, 0, static_cast<size_t>(K - kl));
    uint8_t datum[IDX_MAX_DATA];
    const int D = desc->D;
    const int dl = data ? std::max(dataLength, 0) : 0;
    CopyShort(datum, data, static_cast<size_t>(dl));
    if (dl < D) std::memset(datum + dl, 0, static_cast<size_t>(D - dl));
    int r;
    if (flags & IDX_FLAG_DUPLICATES) {
        r = TM::Search(&c->tree, K, full, nullptr);
        if (r == 0) {
            // The key's slot, read where the entry stands in the cursor's leaf (a cursor that
            // does not know its leaf reads the entry it stands on).
            DupSlot slot;
            if (const IndObj* leaf = KnownLeaf(&c->tree)) {
                SlotFromData(IO::Locate(leaf, c->tree.pos) + leaf->keyLen, &slot);
            } else {
                KeyItem entry;
                r = TM::Get(&c->tree, &entry);
                if (r < 0) return r;
                SlotFromEntry(&entry, &slot);
            }
            const DupSlot before = slot;
            r = _DupAdd(&slot, datum, &c->dup);
            if (r == IDX_DUP_SLOT_CHANGED) {
                r = WriteSlot(c, slot);
                if (r < 0) {
                    // The slot stays as it was: the new chain goes again.
                    if (before.len != 5 && slot.len == 5)
                        _DupFree(Ld32(slot.bytes + 1, mode), nullptr);
                    else
                        _DupRemove(&slot, datum, nullptr);
                }
            }
            if (r < 0) return r;
            ++entries;
            ++desc->counter;
            return 0;
        }
        if (r != IDX_ERR_NOT_FOUND) return r;
    }
    DupSlot slot;
    r = _DupAdd(&slot, datum, &c->dup);
    if (r < 0) return r;
    uint8_t bytes[IDX_MAX_DATA + 8];  // SlotToBytes writes all S bytes the tree takes
    SlotToBytes(&slot, bytes);
    r = TM::Insert(&c->tree, K, full, S, bytes);
    if (r < 0) return r;
    ++entries;
    ++desc->counter;
    c->dup.counter = desc->counter;
    return 0;
}

int IM::Delete(imcru_t* c, int mode) {
    if (!desc) return IDX_ERR_NOT_OPEN;
    int r;
    uint32_t removed = 1;
    if (!(flags & IDX_FLAG_DUPLICATES)) {
        // The entry's slot is not needed: the tree's delete finds the cursor's entry itself.
        r = TM::Delete(&c->tree);
    } else {
        KeyItem entry;
        r = TM::Get(&c->tree, &entry);
        if (r < 0) return r;
        DupSlot slot;
        SlotFromEntry(&entry, &slot);
        if (mode == 3) {
            r = _DupDrop(&slot, &removed);
            if (r >= 0) r = TM::Delete(&c->tree);
        } else {
            r = _DupRemove(&slot, nullptr, &c->dup);
            if (r == IDX_DUP_SLOT_CHANGED)
                r = slot.len == 0 ? TM::Delete(&c->tree) : WriteSlot(c, slot);
            else if (r == IDX_DUP_SLOT_EMPTY)
                r = IDX_ERR_NOT_FOUND;
        }
    }
    if (r != 0) return r;
    entries = entries >= removed ? entries - removed : 0;
    ++desc->counter;
    return 0;
}

int IM::Recount() {
    if (!desc) return IDX_ERR_NOT_OPEN;
    imcru_t c;
    CruInit(&c, false);
    KeyItem entry;
    uint32_t total = 0;
    int r = TM::First(&c.tree, &entry);
    while (r == 0) {
        if (flags & IDX_FLAG_DUPLICATES) {
            DupSlot slot;
            SlotFromEntry(&entry, &slot);
            uint32_t n = 0;
            r = _DupCount(&slot, &n);
            if (r < 0) break;
            total += n;
        } else {
            ++total;
        }
        int32_t one = 1;
        r = TM::Step(&c.tree, &one, &entry);
    }
    CruReset(&c);
    if (r != IDX_AFTER_LAST) return r;
    entries = total;
    return 0;
}

int IM::Erase() {
    if (!desc) return IDX_ERR_NOT_OPEN;
    int r = 0;
    if (flags & IDX_FLAG_DUPLICATES) {
        imcru_t c;
        CruInit(&c, false);
        KeyItem entry;
        int s = TM::First(&c.tree, &entry);
        while (s == 0) {
            DupSlot slot;
            SlotFromEntry(&entry, &slot);
            if (slot.len == 5 && slot.bytes[0] == 1) {
                r = _DupDrop(&slot, nullptr);
                if (r < 0) break;
            }
            int32_t one = 1;
            s = TM::Step(&c.tree, &one, &entry);
        }
        CruReset(&c);
        if (r == 0 && s < 0) r = s;
    }
    if (r == 0) r = TM::Drop();
    if (r < 0) return r;
    desc->reg.DropHeld();
    while (desc->reg.Count() > 0) desc->reg.DeleteAt(0, nullptr, nullptr);
    delete desc;
    desc = nullptr;
    dindex = nullptr;
    index = nullptr;
    rootObj = nullptr;
    entries = 0;
    return 0;
}

int IM::CruInit(imcru_t* c, bool wide) {
    CruReset(c);
    c->tree.wide = wide ? 1 : 0;
    const int length = wide || !desc ? 255 : desc->K();
    return c->tree.Realloc(length);
}

int IM::CruCopy(imcru_t* d, const imcru_t* s) {
    TM::CruCopy(&d->tree, &s->tree);
    _DupCopy(&d->dup, &s->dup);
    return 0;
}

int IM::CruCompare(const imcru_t* a, const imcru_t* b) const {
    const int r = TM::CruCompare(&a->tree, &b->tree);
    if (r != 0) return r;
    return _DupCursorCompare(&a->dup, &b->dup);
}

void IM::CruReset(imcru_t* c) {
    if (index) TM::CruRelease(&c->tree);
    c->tree.leaf = 0;
    c->tree.serial = 0;
    _DupReset(&c->dup);
}
