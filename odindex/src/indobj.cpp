// Tree nodes: the node image, reading, writing and deleting node records, the binary search and
// the entry operations of one node, and loading and releasing through the node registry.

#include <odindex/indobj.h>

#include <odindex/tm.h>

#include "keyorder_p.h"
#include "zivio_p.h"

#include <odsys/odthreadmgr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr uint32_t kCSIndObj = 5;

uint32_t BufferBytes(const idxmgm_t* index, uint16_t recSize) {
    const uint32_t c = index->file && index->file->clusterSize ? index->file->clusterSize : 1;
    const uint32_t rounded = (uint32_t{recSize} + c - 1) / c * c;
    // Room for one more entry behind the image lets a node overflow in memory before a split.
    return rounded + index->K() + index->S + 8;
}
}  // namespace

IndObj::IndObj(idxmgm_t* idx, uint8_t lvl) : index(idx) {
    recHd = idx->file ? idx->file->recOverhead : 0;
    recSize = static_cast<uint16_t>(recHd + idx->N);
    keyLen = idx->K();
    const uint32_t bytes = BufferBytes(idx, recSize);
    buffer = static_cast<uint8_t*>(std::malloc(bytes));
    if (buffer) std::memset(buffer, 0x50, bytes);
    leftmost = new (std::nothrow) KeyItem();
    Reset(lvl);
}

IndObj::~IndObj() {
    std::free(buffer);
    delete leftmost;
}

void IndObj::Reset(uint8_t lvl) {
    level = lvl;
    used = HeaderSize();
    count = 0;
    prev = next = 0;
    slotWidth = lvl == 0 ? index->S : 4;
    firstPos = lvl == 0 ? LEAF_HEADER : INNER_HEADER + 4;
    if (leftmost) *leftmost = KeyItem();
}

void IndObj::CopyContent(const IndObj& other) {
    const uint32_t bytes = BufferBytes(index, recSize);
    std::memcpy(buffer, other.buffer, bytes);
    level = other.level;
    used = other.used;
    count = other.count;
    prev = other.prev;
    next = other.next;
    slotWidth = other.slotWidth;
    firstPos = other.firstPos;
    if (leftmost && other.leftmost) *leftmost = *other.leftmost;
}

uint32_t IO::Child(const IndObj* node, int position) {
    const uint8_t mode = node->index->file->mode;
    if (position == 0) return Ld32(node->Image() + INNER_HEADER, mode);
    return Ld32(Locate(node, position) + node->keyLen, mode);
}

void IO::SetItemKey(KeyItem* item, int length, const uint8_t* key) {
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    const int data = item->dataLen;
    if (data > 0 && item->keyLen != length && length + data <= ITEM_BYTES)
        std::memmove(item->bytes + length, item->bytes + item->keyLen, data);
    if (length > ITEM_BYTES) length = ITEM_BYTES;
    if (key && length > 0) std::memcpy(item->bytes, key, static_cast<size_t>(length));
    item->keyLen = static_cast<uint8_t>(length);
}

int IO::Read(IndObj* node, uint32_t id) {
    idxmgm_t* index = node->index;
    filemgm_t* file = index->file;
    const uint32_t bytes = BufferBytes(index, node->recSize);
    auto* fresh = static_cast<uint8_t*>(std::malloc(bytes));
    if (!fresh) return IDX_ERR_NOMEM;
    std::memset(fresh, 0x50, bytes);
    uint32_t length = 0;
    int r;
    {
        BlkLock lock(file);
        r = BlkCRead(BlkHandle(file), id, node->recSize, fresh, &length, 0);
    }
    // A node record is always written with the node size: any other length is not a node.
    if (r == BLK_WARN_SHORTER || r == BLK_WARN_BUFFER || (r == 0 && length != index->N))
        r = IDX_ERR_NODE_MISSING;
    if (r == 0) {
        const uint8_t mode = file->mode;
        const uint8_t* img = fresh + node->recHd;
        const uint16_t number = Ld16(img, mode);
        const uint8_t level = img[2];
        const uint16_t used = Ld16(img + 3, mode);
        const int16_t count = static_cast<int16_t>(Ld16(img + 5, mode));
        const int K = index->K();
        bool ok = number == index->number && count >= 0;
        if (ok) {
            // Every length of the image must agree with the node size and the entry widths.
            if (level == 0)
                ok = used == LEAF_HEADER + count * (K + index->S);
            else if (count == 0)
                ok = used == INNER_HEADER;
            else
                ok = used == INNER_HEADER + 4 + (count - 1) * (K + 4);
            ok = ok && used <= index->N;
        } else if (number != index->number) {
            r = IDX_ERR_FOREIGN_NODE;
        }
        if (r == 0 && !ok) r = IDX_ERR_NODE_MISSING;
        if (r == 0) {
            std::free(node->buffer);
            node->buffer = fresh;
            fresh = nullptr;
            node->recid = id;
            node->level = level;
            node->used = used;
            node->count = count;
            node->slotWidth = level == 0 ? index->S : 4;
            node->firstPos = level == 0 ? LEAF_HEADER : INNER_HEADER + 4;
            if (level == 0) {
                node->prev = Ld32(img + 7, mode);
                node->next = Ld32(img + 11, mode);
            } else {
                node->prev = node->next = 0;
                if (node->leftmost) {
                    *node->leftmost = KeyItem();
                    node->leftmost->child = Ld32(img + INNER_HEADER, mode);
                    node->leftmost->keyLen = static_cast<uint8_t>(K);
                }
            }
        }
    }
    std::free(fresh);
    if (r == IDX_ERR_FOREIGN_NODE) r = IDX_ERR_NODE_MISSING;
    return MapNodeCode(r);
}

namespace {

void EncodeHeader(IndObj* node) {
    const idxmgm_t* index = node->index;
    const uint8_t mode = index->file->mode;
    uint8_t* img = node->Image();
    St16(img, index->number, mode);
    img[2] = node->level;
    St16(img + 3, node->used, mode);
    St16(img + 5, static_cast<uint16_t>(node->count), mode);
    if (node->level == 0) {
        St32(img + 7, node->prev, mode);
        St32(img + 11, node->next, mode);
    }
}

// Read without the file's lock, as ZIV::TransactionLevel reads it: only the manager's Begin,
// Commit and Abort change the level, and they do not take that lock, so holding it here ordered
// nothing; it cost a lock and a release at every node write of a transaction.
bool InTransaction(const filemgm_t* file) { return BlkTransactionLevel(BlkHandle(file)) > 0; }

}  // namespace

int IO::Write(IndObj* node) {
    idxmgm_t* index = node->index;
    filemgm_t* file = index->file;
    if (node->used > index->N) return IDX_ERR_NODE_FULL;
    if (node->recid == 0) {
        EncodeHeader(node);
        uint32_t id = 0;
        int r;
        {
            BlkLock lock(file);
            r = BlkCNew(BlkHandle(file), &id, node->buffer, node->recSize, 0);
        }
        r = MapNodeCode(r);
        if (r < 0) return r;
        node->recid = id;
        const int p = index->reg.Put(id, REG_KIND_NODE, node);
        if (p != 0) {
            BlkLock lock(file);
            BlkCDelet(BlkHandle(file), id, node->recSize, node->buffer);
            node->recid = 0;
            return p;
        }
        return r;
    }
    // A node changed several times in one transaction reaches the file once: the manager settles
    // the file (and with it every held node) before any level begins, commits or aborts.
    if (file->holdNodes && InTransaction(file) && index->reg.Hold(node->recid, node->serial))
        return 0;
    if (file->holdOutsideTransactions && index->reg.Hold(node->recid, node->serial))
        return index->reg.Held() < kHeldOutsideTransactions ? 0 : WriteHeld(index);
    return Store(node);
}

int IO::Store(IndObj* node) {
    if (node->used > node->index->N) return IDX_ERR_NODE_FULL;
    EncodeHeader(node);
    filemgm_t* file = node->index->file;
    int r;
    {
        // Only the clusters up to the node's used end are written: nothing reads a node past it
        // (a read checks count and used against each other and takes no byte behind them), so the
        // record's unused tail may keep older bytes in the file.
        BlkLock lock(file);
        r = BlkCUpdHead(BlkHandle(file), node->recid, node->buffer, node->recSize,
                        uint32_t{node->recHd} + node->used, 0);
    }
    return MapNodeCode(r);
}

int IO::StoreHeld(void* node) { return Store(static_cast<IndObj*>(node)); }

void IO::AheadOfStore(idxmgm_t* index, uint32_t id) {
    filemgm_t* file = index->file;
    BlkLock lock(file);
    BlkPrefetchHead(BlkHandle(file), id);
}

int IO::WriteHeld(idxmgm_t* index, bool keep) {
    // The stored header each store checks lies in memory far from the node (the held level, in a
    // large index): asked for one node ahead, its miss overlaps the store before it.
    return index->reg.WriteHeld(&IO::StoreHeld, keep, &IO::AheadOfStore, &DupNode::StoreHeld);
}

int IO::DeleteRecord(IndObj* node) {
    idxmgm_t* index = node->index;
    filemgm_t* file = index->file;
    if (node->recid == 0) return 0;
    int r;
    {
        BlkLock lock(file);
        r = BlkCDelet(BlkHandle(file), node->recid, node->recSize, node->buffer);
    }
    r = MapNodeCode(r);
    if (r < 0) return r;
    // The registry lets go of the node, whether its entry still names it or a search registered
    // the record anew while the node was in use; the node's holder destroys it.
    void* obj = nullptr;
    index->reg.DeleteUnder(node->recid, REG_KIND_NODE, node->serial, &obj);
    node->recid = 0;
    return r;
}

namespace {

// The key of an entry by position: leaves from position 0, inner nodes from position 1 (the
// leftmost child has no key), all entries of one width behind the node's header.
class EntryKeys {
public:
    explicit EntryKeys(const IndObj* node)
        : image(node->Image()),
          size(IO::ItemSize(node->index, node->level)),
          start(node->level == 0 ? LEAF_HEADER : INNER_HEADER + 4 - size) {}
    const uint8_t* operator[](int position) const { return image + (start + position * size); }

private:
    const uint8_t* image;
    int size;
    int start;
};

// Lower bound of key among the positions lo .. count - 1 (binary): the first entry whose key
// is not below it; found tells whether that entry's key equals it.
template <class Compare>
int LowerBound(const EntryKeys& keys, int lo, int hi, const Compare& compare, bool* found) {
    *found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(keys[mid]);
        if (c < 0) {
            lo = mid + 1;
        } else {
            if (c == 0) *found = true;
            hi = mid - 1;
        }
    }
    return lo;
}

}  // namespace

int IO::SearchFrom(IndObj* node, int hint, int keyLength, const uint8_t* key, int* position) {
    // The hint is the answer when its key is the key and the one before it is smaller.
    const int lo = node->level == 0 ? 0 : 1;
    if (hint >= lo && hint < node->count) {
        const EntryKeys keys(node);
        const odindex::KeyProbe compare(node->index, node->keyLen, keyLength, key);
        if (compare(keys[hint]) == 0 && (hint == lo || compare(keys[hint - 1]) < 0)) {
            *position = hint;
            return 0;
        }
    }
    return Search(node, keyLength, key, position);
}

int IO::Search(IndObj* node, int keyLength, const uint8_t* key, int* position) {
    if (node->count == 0 || (node->level != 0 && node->count == 1)) {
        *position = node->count;
        return IDX_ERR_NOT_FOUND;
    }
    const EntryKeys keys(node);
    // Keys of plain bytes are told apart here, without the general probe's set-up.
    const int n = odindex::PlainLength(node->index, node->keyLen, keyLength);
    const int lo = node->level == 0 ? 0 : 1, hi = node->count - 1;
    bool found = false;
    if (n == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // Keys of eight bytes: numbers, the searched one decoded once.
        uint64_t wanted;
        std::memcpy(&wanted, key, 8);
        wanted = __builtin_bswap64(wanted);
        *position = LowerBound(
            keys, lo, hi,
            [wanted](const uint8_t* k) {
                uint64_t v;
                std::memcpy(&v, k, 8);
                v = __builtin_bswap64(v);
                return v < wanted ? -1 : (v > wanted ? 1 : 0);
            },
            &found);
    } else if (n > 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // Longer keys of bytes: their first eight bytes decide mostly, the searched key's
        // decoded once as a number; the rest as bytes where those are equal (CompareBytes).
        uint64_t wanted;
        std::memcpy(&wanted, key, 8);
        wanted = __builtin_bswap64(wanted);
        const auto rest = static_cast<size_t>(n - 8);
        *position = LowerBound(
            keys, lo, hi,
            [wanted, key, rest](const uint8_t* k) {
                uint64_t v;
                std::memcpy(&v, k, 8);
                v = __builtin_bswap64(v);
                if (v != wanted) return v < wanted ? -1 : 1;
                const int d = std::memcmp(k + 8, key + 8, rest);
                return d < 0 ? -1 : (d > 0 ? 1 : 0);
            },
            &found);
    } else if (n > 0) {
        *position = LowerBound(
            keys, lo, hi, [n, key](const uint8_t* k) { return odindex::CompareBytes(k, key, n); },
            &found);
    } else if (node->keyLen >= odindex::kObjIdKeyLength && keyLength >= odindex::kObjIdKeyLength &&
               odindex::ObjIdKey(node->index->desc, node->index->descCount)) {
        // Whole stored object identities (the extents): the searched one's high and low words
        // decoded once as one number, each stored key's compared with it (CompareObjIds' order).
        const uint64_t wanted = odindex::ObjIdNumber(key);
        *position = LowerBound(
            keys, lo, hi,
            [wanted](const uint8_t* k) {
                const uint64_t v = odindex::ObjIdNumber(k);
                return v < wanted ? -1 : (v > wanted ? 1 : 0);
            },
            &found);
    } else {
        const odindex::KeyProbe compare(node->index, node->keyLen, keyLength, key);
        *position = LowerBound(keys, lo, hi, compare, &found);
    }
    return found ? 0 : IDX_ERR_NOT_FOUND;
}

[[gnu::always_inline]] static inline void EncodeEntry(IndObj* node, uint8_t* at, const KeyItem* item) {
    // Keys and data are short and mostly of the full width: copied in words, the padding only
    // written where there is any.
    const int K = node->keyLen;
    const int kl = item->keyLen < K ? item->keyLen : K;
    CopyShort(at, item->bytes, static_cast<size_t>(kl));
    if (kl < K) std::memset(at + kl, 0, static_cast<size_t>(K - kl));
    if (node->level == 0) {
        const int S = node->index->S;
        const int dl = item->dataLen < S ? item->dataLen : S;
        CopyShort(at + K, item->bytes + item->keyLen, static_cast<size_t>(dl));
        if (dl < S) std::memset(at + K + dl, 0, static_cast<size_t>(S - dl));
    } else {
        St32(at + K, item->child, node->index->file->mode);
    }
}

int IO::InsertItem(IndObj* node, int p, const KeyItem* item, bool allowOverflow) {
    const int size = ItemSize(node->index, node->level);
    const int N = node->index->N;
    const int spare = node->index->K() + node->index->S;
    if (node->level == 0 || p >= 1) {
        if (p < 0 || p > node->count || (node->level != 0 && node->count == 0))
            return IDX_ERR_POSITION;
        if (node->used + size > N && (!allowOverflow || node->used + size > N + spare))
            return IDX_ERR_NODE_FULL;
        uint32_t offset = 0;
        uint8_t* at = Locate(node, p, &offset);
        // An entry behind the last one (keys in rising order) shifts nothing.
        if (node->used > offset) std::memmove(at + size, at, node->used - offset);
        EncodeEntry(node, at, item);
        node->used = static_cast<uint16_t>(node->used + size);
        ++node->count;
        return 0;
    }
    if (p != 0) return IDX_ERR_POSITION;
    const uint8_t mode = node->index->file->mode;
    if (node->count == 0) {
        St32(node->Image() + INNER_HEADER, item->child, mode);
        node->used = static_cast<uint16_t>(node->used + 4);
        node->count = 1;
        *node->leftmost = *item;
        node->leftmost->dataLen = 0;
        return 0;
    }
    if (node->used + size > N && (!allowOverflow || node->used + size > N + spare))
        return IDX_ERR_NODE_FULL;
    KeyItem old = *node->leftmost;
    old.child = Ld32(node->Image() + INNER_HEADER, mode);
    old.keyLen = static_cast<uint8_t>(node->keyLen);
    old.dataLen = 0;
    const int r = InsertItem(node, 1, &old, true);
    if (r < 0) return r;
    St32(node->Image() + INNER_HEADER, item->child, mode);
    *node->leftmost = *item;
    node->leftmost->dataLen = 0;
    return 0;
}

int IO::RemoveItem(IndObj* node, int p) {
    if (p < 0 || p >= node->count) return IDX_ERR_POSITION;
    const int size = ItemSize(node->index, node->level);
    if (node->level == 0 || p >= 1) {
        uint32_t offset = 0;
        uint8_t* at = Locate(node, p, &offset);
        std::memmove(at, at + size, node->used - offset - size);
        node->used = static_cast<uint16_t>(node->used - size);
        --node->count;
        return 0;
    }
    if (node->count == 1) {
        node->used = static_cast<uint16_t>(node->used - 4);
        node->count = 0;
        *node->leftmost = KeyItem();
        return 0;
    }
    KeyItem first;
    GetItem(node, 1, &first);
    St32(node->Image() + INNER_HEADER, first.child, node->index->file->mode);
    *node->leftmost = first;
    return RemoveItem(node, 1);
}

int IO::GetItem(const IndObj* node, int p, KeyItem* item) {
    if (p < 0 || p >= node->count) return IDX_ERR_POSITION;
    const int K = node->keyLen;
    if (node->level != 0 && p == 0) {
        *item = *node->leftmost;
        item->child = Ld32(node->Image() + INNER_HEADER, node->index->file->mode);
        item->keyLen = static_cast<uint8_t>(K);
        item->dataLen = 0;
        return 0;
    }
    const uint8_t* at = Locate(node, p);
    std::memcpy(item->bytes, at, static_cast<size_t>(K));
    item->keyLen = static_cast<uint8_t>(K);
    if (node->level == 0) {
        std::memcpy(item->bytes + K, at + K, node->index->S);
        item->dataLen = node->index->S;
        item->child = 0;
    } else {
        item->dataLen = 0;
        item->child = Ld32(at + K, node->index->file->mode);
    }
    return 0;
}

int IO::PutItem(IndObj* node, int p, const KeyItem* item) {
    if (p < 0 || p >= node->count) return IDX_ERR_POSITION;
    if (node->level != 0 && p == 0) {
        St32(node->Image() + INNER_HEADER, item->child, node->index->file->mode);
        *node->leftmost = *item;
        node->leftmost->dataLen = 0;
        return 0;
    }
    EncodeEntry(node, Locate(node, p), item);
    return 0;
}

IndObj* IO::Load(idxmgm_t* index, uint32_t id, int* level, int* result) {
    OdThreadMgr* tm = index->threadMgr;
    if (tm) tm->BeginCriticalSection(kCSIndObj, id, "IO::Load");
    void* obj = nullptr;
    IndObj* node = nullptr;
    int r = index->reg.Get(id, REG_KIND_NODE, &obj);
    if (r == IDX_REG_ABSENT) {
        node = new (std::nothrow) IndObj(index, 0);
        if (!node || !node->buffer || !node->leftmost) {
            delete node;
            node = nullptr;
            r = IDX_ERR_NOMEM;
        } else {
            r = Read(node, id);
            if (r == 0) r = index->reg.Put(id, REG_KIND_NODE, node);
            if (r != 0) {
                delete node;
                node = nullptr;
            }
        }
    } else if (r == 0) {
        node = static_cast<IndObj*>(obj);
    } else if (r == IDX_REG_STALE) {
        node = static_cast<IndObj*>(obj);
        r = Read(node, id);
        if (r == 0) {
            index->reg.Refresh(id, REG_KIND_NODE, node);
        } else {
            index->reg.UnGet(id, REG_KIND_NODE);
            node = nullptr;
        }
    }
    if (tm) tm->EndCriticalSection(kCSIndObj, id, "IO::Load");
    if (level) *level = node ? node->level : 0;
    if (result) *result = MapNodeCode(r);
    return node;
}

void IO::Destruct(idxmgm_t* index, IndObj*& node) {
    if (!node) return;
    OdThreadMgr* tm = index->threadMgr;
    const uint32_t id = node->recid;
    if (tm) tm->BeginCriticalSection(kCSIndObj, id, "IO::Destruct");
    bool destroy = true;
    if (id != 0 && index->reg.UnGet(id, REG_KIND_NODE, nullptr, node->serial) >= 0) destroy = false;
    if (destroy) delete node;
    if (tm) tm->EndCriticalSection(kCSIndObj, id, "IO::Destruct");
    node = nullptr;
}

// ---- Duplicate nodes ----

int DupCompare(const void* a, const void* b, uint8_t length) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    const int top = length > 10 ? 9 : length - 1;
    for (int i = top; i >= 4; --i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

DupNode::DupNode(idxmgm_t* idx) : index(idx) {
    buffer = static_cast<uint8_t*>(std::calloc(1, idx->M ? idx->M : 1));
    number = idx->number;
}

DupNode::~DupNode() {
    std::free(buffer);
    std::free(written);
}

int DupNode::Read(uint32_t id) {
    filemgm_t* file = index->file;
    auto* fresh = static_cast<uint8_t*>(std::calloc(1, index->M));
    if (!fresh) return IDX_ERR_NOMEM;
    uint32_t length = 0;
    int r;
    {
        BlkLock lock(file);
        r = BlkRead(BlkHandle(file), id, index->M, fresh, &length, 0);
    }
    if (r == BLK_WARN_SHORTER || r == BLK_WARN_BUFFER) r = IDX_ERR_DUP_POSITION;
    if (r == 0) {
        const uint8_t mode = file->mode;
        const uint16_t num = Ld16(fresh, mode);
        const uint16_t cnt = Ld16(fresh + 11, mode);
        // The count must fit the node: a corrupt count never reads past the buffer.
        if (fresh[2] != 0xFF || num != index->number || cnt > index->dupCapacity) {
            r = IDX_ERR_DUP_POSITION;
        } else {
            std::free(buffer);
            buffer = fresh;
            fresh = nullptr;
            recid = id;
            marker = 0xFF;
            number = num;
            next = Ld32(buffer + 3, mode);
            prev = Ld32(buffer + 7, mode);
            count = cnt;
        }
    }
    std::free(fresh);
    return r;
}

int DupNode::Write() {
    ++index->dupStamp;
    filemgm_t* file = index->file;
    const uint8_t mode = file->mode;
    St16(buffer, index->number, mode);
    buffer[2] = 0xFF;
    St32(buffer + 3, next, mode);
    St32(buffer + 7, prev, mode);
    St16(buffer + 11, count, mode);
    int r;
    if (recid == 0) {
        uint32_t id = 0;
        {
            BlkLock lock(file);
            r = BlkNew(BlkHandle(file), &id, buffer, index->M, 0);
        }
        if (r < 0) return r;
        recid = id;
        const int p = index->reg.Put(id, REG_KIND_DUP, this);
        if (p != 0) {
            BlkLock lock(file);
            BlkDelet(BlkHandle(file), id);
            recid = 0;
            return p;
        }
        return r;
    }
    // Held like a tree node: the settle before the level's begin, commit or abort stores it.
    // Only where the record keeps its M bytes: a compressing file sizes each write by its
    // content, and a write that changes the record's clusters changes the free store too, so
    // those writes keep their places among the others. What is stored later is the image as
    // written now: the chain's code changes a node in memory before it writes or deletes it.
    if (file->holdNodes && file->holdDupNodes && InTransaction(file) &&
        BlkGetCompress(BlkHandle(file)) == 0) {
        if (!written) written = static_cast<uint8_t*>(std::malloc(index->M));
        if (written) {
            std::memcpy(written, buffer, index->M);
            if (index->reg.Hold(recid, serial, REG_KIND_DUP)) return 0;
        }
    }
    BlkLock lock(file);
    return BlkWrite(BlkHandle(file), recid, buffer, index->M, 0);
}

int DupNode::StoreHeld(void* object) {
    auto* node = static_cast<DupNode*>(object);
    filemgm_t* file = node->index->file;
    BlkLock lock(file);
    return BlkWrite(BlkHandle(file), node->recid, node->written, node->index->M, 0);
}

int DupNode::DeleteRecord() {
    ++index->dupStamp;
    filemgm_t* file = index->file;
    int r;
    {
        BlkLock lock(file);
        r = BlkDelet(BlkHandle(file), recid);
    }
    if (r < 0) return r;
    const uint32_t old = recid;
    recid = 0;
    // Destroys this object when registered (its entry, or one Put replaced while in use).
    if (index->reg.DeleteUnder(old, REG_KIND_DUP, serial) != 0) delete this;
    return r;
}

int DupNode::Seek(const uint8_t* datum, int* position) const {
    if (count == 0) {
        *position = 0;
        return IDX_ERR_NOT_FOUND;
    }
    // A datum behind the node's last one goes to the end: the place the search below ends on,
    // found with one comparison (a chain's new data mostly arrive in rising order).
    if (index->dupCompare(Datum(count - 1), datum, index->D) < 0) {
        *position = count;
        return IDX_ERR_NOT_FOUND;
    }
    int low = 0, high = count - 1;
    int last = -1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        last = index->dupCompare(Datum(mid), datum, index->D);
        if (last >= 0) high = mid - 1;
        if (last <= 0) low = mid + 1;
    }
    *position = (low + high + 1) / 2;
    return last == 0 ? 0 : IDX_ERR_NOT_FOUND;
}

int DupNode::Insert(int position, const uint8_t* datum) {
    if (count >= index->dupCapacity) return IDX_ERR_NODE_FULL;
    if (position < 0 || position > count) position = count;
    ++index->dupStamp;
    const int D = index->D;
    std::memmove(Datum(position + 1), Datum(position), static_cast<size_t>(count - position) * D);
    std::memcpy(Datum(position), datum, static_cast<size_t>(D));
    ++count;
    return 0;
}

int DupNode::Remove(int position) {
    if (position < 0 || position >= count) return IDX_ERR_DUP_POSITION;
    ++index->dupStamp;
    const int D = index->D;
    std::memmove(Datum(position), Datum(position + 1),
                 static_cast<size_t>(count - position - 1) * D);
    --count;
    std::memset(Datum(count), 0, static_cast<size_t>(D));
    return 0;
}

int DupNode::Get(int position, uint8_t* datum) const {
    if (position < 0 || position >= count) return IDX_ERR_DUP_POSITION;
    std::memcpy(datum, Datum(position), index->D);
    return 0;
}
