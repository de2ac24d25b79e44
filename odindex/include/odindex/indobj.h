// B+-tree nodes and duplicate nodes: their in-memory objects, the key items that carry entries
// between nodes, and the operations on one node.
//
// Tree node image (behind the block file's record header, file byte order): u16 index number,
// u8 level, u16 used bytes, u16 count, and in leaves u32 previous and u32 next leaf. Leaves hold
// count entries of K + S bytes; inner nodes a u32 leftmost child and count - 1 entries of K + 4
// bytes (separator, child).
//
// Duplicate node (an ordinary record of M bytes): u16 index number, u8 0xFF, u32 next, u32
// previous (in the first node: the chain's last node), u16 count, the data.
#pragma once

#include <odindex/idxmgm.h>
#include <odindex/odindex_export.h>

#include <cstdint>

inline constexpr int LEAF_HEADER = 15;
inline constexpr int INNER_HEADER = 7;
// Changed tree nodes of one index that wait for a write together in a file that holds them
// outside transactions (filemgm_t::holdOutsideTransactions).
inline constexpr uint32_t kHeldOutsideTransactions = 256;
inline constexpr int DUP_HEADER = 13;
inline constexpr int ITEM_BYTES = 280;

// One entry in memory: child record id (inner entries), key, data.
struct KeyItem {
    // Every byte zero, as the code that reads entries into an item and copies them expects.
    KeyItem() : bytes{} {}
    // The bytes left unset, for a builder that writes the key and the data in full, padding
    // included (TM::Insert): nothing reads an item's bytes past keyLen + dataLen.
    struct Unset {};
    explicit KeyItem(Unset) {}

    uint32_t child = 0;
    uint8_t keyLen = 0;
    uint8_t dataLen = 0;
    uint8_t bytes[ITEM_BYTES];

    const uint8_t* Key() const { return bytes; }
    const uint8_t* Data() const { return bytes + keyLen; }
    uint8_t* Data() { return bytes + keyLen; }
};

struct ODINDEX_EXPORT IndObj {
    IndObj(idxmgm_t* index, uint8_t level);
    ~IndObj();
    IndObj(const IndObj&) = delete;
    IndObj& operator=(const IndObj&) = delete;

    bool IsLeaf() const { return level == 0; }
    uint8_t* Image() const { return buffer + recHd; }
    uint16_t HeaderSize() const { return level == 0 ? LEAF_HEADER : INNER_HEADER; }
    // Makes an empty node of the level (content only; record id kept).
    void Reset(uint8_t newLevel);
    // Copies level, content and links of another node of the same index.
    void CopyContent(const IndObj& other);

    uint32_t recid = 0;
    uint8_t level = 0;
    uint16_t used = 0;
    uint32_t prev = 0;
    uint32_t next = 0;
    uint8_t* buffer = nullptr;
    uint16_t recSize = 0;
    uint16_t recHd = 0;
    uint16_t firstPos = 0;
    idxmgm_t* index = nullptr;
    uint16_t keyLen = 0;
    uint16_t slotWidth = 0;
    int16_t count = 0;
    KeyItem* leftmost = nullptr;
    uint32_t serial = 0;  // registration stamp (Reg)
};

class ODINDEX_EXPORT IO {
public:
    static int Read(IndObj* node, uint32_t id);
    // Writes a node, a new one (record id 0) as a new record that is registered. Inside a
    // transaction of a file that holds nodes (filemgm_t::holdNodes) a registered node is only
    // marked held: WriteHeld stores it later, as it is then. 0 or an error.
    static int Write(IndObj* node);
    // Stores every held node of an index, tree nodes and duplicate nodes: 0 or the first error
    // (the rest stay held). With keep the registry keeps the stored nodes until
    // Reg::ReturnKept (the tree nodes' images were lent).
    static int WriteHeld(idxmgm_t* index, bool keep = false);
    static int DeleteRecord(IndObj* node);
    static int Search(IndObj* node, int keyLength, const uint8_t* key, int* position);
    // Search's result, found in two comparisons when the key stands at the hinted position.
    static int SearchFrom(IndObj* node, int hint, int keyLength, const uint8_t* key,
                          int* position);
    static int InsertItem(IndObj* node, int position, const KeyItem* item, bool allowOverflow);
    static int RemoveItem(IndObj* node, int position);
    static int GetItem(const IndObj* node, int position, KeyItem* item);
    static int PutItem(IndObj* node, int position, const KeyItem* item);
    // Where an entry's bytes begin in a node's image (its offset there too, when asked); inline
    // below, as every insert, step and search asks them.
    static uint8_t* Locate(const IndObj* node, int position, uint32_t* offset = nullptr);
    static int ItemSize(const idxmgm_t* index, int level);
    static void SetItemKey(KeyItem* item, int length, const uint8_t* key);
    // Child record id at a position of an inner node.
    static uint32_t Child(const IndObj* node, int position);

    // The tree node of a record with one registry use; null with *result set on failure.
    static IndObj* Load(idxmgm_t* index, uint32_t id, int* level, int* result);
    // Gives back the use (or destroys an unregistered node); the pointer is cleared.
    static void Destruct(idxmgm_t* index, IndObj*& node);

private:
    // Encodes the node's header fields into its image and updates its record.
    static int Store(IndObj* node);
    static int StoreHeld(void* node);
    // Asks for the stored header of record id, which Store checks, ahead of its store.
    static void AheadOfStore(idxmgm_t* index, uint32_t id);
};

struct ODINDEX_EXPORT DupNode {
    explicit DupNode(idxmgm_t* index);
    ~DupNode();
    DupNode(const DupNode&) = delete;
    DupNode& operator=(const DupNode&) = delete;

    uint8_t* Datum(int position) const { return buffer + DUP_HEADER + position * index->D; }
    int Capacity() const { return index->dupCapacity; }

    int Read(uint32_t id);
    // Writes the node, a new one (record id 0) as a new record that is registered. Inside a
    // transaction of a file that holds nodes (filemgm_t::holdNodes, holdDupNodes) and does not
    // compress, a registered node only takes a copy of its image and is marked held, as a tree
    // node is (IO::Write): IO::WriteHeld stores that copy later (StoreHeld), so a chain node
    // that takes a thousand data in one transaction reaches the file once. 0 or an error.
    int Write();
    // Updates the node's record with the image its last Write copied while held.
    static int StoreHeld(void* node);
    // Deletes the node's record and the node with it (a held one is no longer held).
    int DeleteRecord();
    int Seek(const uint8_t* datum, int* position) const;
    int Insert(int position, const uint8_t* datum);
    int Remove(int position);
    int Get(int position, uint8_t* datum) const;

    idxmgm_t* index;
    uint8_t* buffer = nullptr;
    uint32_t recid = 0;
    uint32_t next = 0;
    uint32_t prev = 0;
    uint16_t number = 0;
    uint16_t count = 0;
    uint8_t marker = 0xFF;
    uint32_t serial = 0;
    uint8_t* written = nullptr;  // M bytes: the image of the last Write while held
};

// Duplicate order: the bytes at offsets 9 down to 4 as an unsigned number.
ODINDEX_EXPORT int DupCompare(const void* a, const void* b, uint8_t length);

inline int IO::ItemSize(const idxmgm_t* index, int level) {
    return index->K() + (level == 0 ? index->S : 4);
}

inline uint8_t* IO::Locate(const IndObj* node, int position, uint32_t* offset) {
    uint32_t at;
    const int size = ItemSize(node->index, node->level);
    if (node->level == 0)
        at = LEAF_HEADER + static_cast<uint32_t>(position) * size;
    else if (position == 0)
        at = INNER_HEADER;
    else
        at = INNER_HEADER + 4 + static_cast<uint32_t>(position - 1) * size;
    if (offset) *offset = at;
    return node->Image() + at;
}
