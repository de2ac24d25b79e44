// The block-file handle of an index file and the descriptor of one open index.
#pragma once

#include <odindex/odindex_export.h>
#include <odindex/reg.h>
#include <odindex/zivdefs.h>

#include <cstdint>

class DODO;
class OdThreadMgr;
class OdTypeMgr;

// The index file's block-file handle with the values read from its status after create or open.
struct ODINDEX_EXPORT filemgm_t {
    DODO* dodo = nullptr;
    uint8_t option = 0;        // creation option byte (0 after an open)
    uint8_t mode = 0;          // byte-order mode of every stored field
    uint16_t access = 0;       // access-mode word
    uint16_t clusterSize = 0;
    uint16_t mtFlags = 0;      // 0x01: used by several threads
    uint8_t recOverhead = 0;   // per-record overhead in a cluster
    OdTypeMgr* typeMgr = nullptr;
    // Set while a transaction callback settles the file before every level change: changed tree
    // nodes may then wait in their registries inside a transaction (IO::Write).
    bool holdNodes = false;
    // With holdNodes, a changed duplicate node waits in its registry as a tree node does
    // (DupNode::Write), so a chain node that takes many data in one transaction reaches the file
    // once. On for every file; tests turn it off to write every change at once beside it.
    bool holdDupNodes = true;
    // An insert that belongs just beside a cursor's entry in the cursor's known leaf goes there
    // without a descent (TM::InsertBesideCursor), to the place the descent finds, so the tree is
    // the same. On for every file: a transaction's new objects enter the extents in rising
    // identity order, a reorganisation or reindex enters entries mostly in key order (rising or
    // falling). Tests turn it off to build the descent's tree beside it.
    bool inKeyOrder = true;
    // With inKeyOrder, for a session whose indexes all start empty: a key behind the end of a
    // full last leaf (before the start of a full first leaf) starts a new last (first) leaf
    // (TM::AppendLeaf) instead of splitting that one, so keys in rising or falling order fill
    // their leaves and the inner nodes of the tree's edge to the end.
    bool packInKeyOrder = false;
    // Set by the index service for the staged index file of a reorganisation, written outside
    // every transaction and no part of the database until the finished run renames it into
    // place: changed tree nodes wait in their registries, up to kHeldOutsideTransactions of an
    // index at a time, written together in record order when that many wait and at Flush,
    // Sync, ReadHeader and the close, so a leaf that takes many keys reaches the file once.
    bool holdOutsideTransactions = false;

    // Not shared: one of the access bits 0x0180.
    bool Exclusive() const { return (access & 0x0180) != 0; }
};

using DupCompareFunc = int (*)(const void* a, const void* b, uint8_t length);

// Index descriptor: sizes, key description, root, change counter and node registry.
struct ODINDEX_EXPORT idxmgm_t {
    idxmgm_t(int16_t cacheSize);
    ~idxmgm_t();
    idxmgm_t(const idxmgm_t&) = delete;
    idxmgm_t& operator=(const idxmgm_t&) = delete;

    uint16_t K() const { return desc ? desc[0].length : 0; }

    OdThreadMgr* threadMgr = nullptr;
    filemgm_t* file = nullptr;
    DupCompareFunc dupCompare = nullptr;
    uint32_t root = 0;
    Reg reg;
    uint16_t number = 0;
    uint16_t counter = 0;
    // Raised before every change of a duplicate node in memory or in the file (and at every
    // change of a chain): a cursor's held node is used only while the stamp it saw stands.
    uint64_t dupStamp = 0;
    uint16_t N = 498;
    uint16_t M = 498;
    uint16_t dupCapacity = 0;
    uint8_t S = 0;
    uint8_t D = 0;
    uint8_t flags = 0;
    membdsc_t* desc = nullptr;
    uint16_t descCount = 0;
};
