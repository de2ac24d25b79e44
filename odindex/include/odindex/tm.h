// The B+-tree of one index: search, first, last, step, insert with root growth, delete with root
// shrink and rebalancing, and tree cursors that reposition by their key before every operation.
// The root's record id never changes while the index exists.
#pragma once

#include <odindex/idxmgm.h>
#include <odindex/indobj.h>
#include <odindex/odindex_export.h>

#include <cstdint>
#include <cstring>

class OdThreadMgr;
namespace odindex {
class KeyProbe;
}

// Tree cursor. A positioned cursor holds one registry use of its leaf.
struct ODINDEX_EXPORT TMCRU {
    TMCRU() = default;
    ~TMCRU();
    TMCRU(const TMCRU&) = delete;
    TMCRU& operator=(const TMCRU&) = delete;

    int SetKey(int length, const uint8_t* bytes);
    // Copies the key out: -1004 when the capacity is smaller than the key; the capacity receives
    // the key length.
    int GetKey(int32_t* capacity, uint8_t* out) const;
    const uint8_t* KeyRef() const { return key; }
    // Copies position, state, leaf reference and key (no registry use).
    int Copy(const TMCRU& other);
    int Realloc(int length);

    uint32_t leaf = 0;
    uint8_t* key = nullptr;
    int16_t pos = 0;
    int16_t state = 0;   // 0 on or between entries, 1501 before the first, 1502 after the last
    uint8_t keyLen = 0;
    uint8_t wide = 0;    // the key buffer is the 255-byte kind
    uint16_t keyCap = 0;
    uint32_t serial = 0; // registration stamp of the leaf's use
    // The leaf's object, the tree's change stamp and the registry's generation count when the
    // cursor last stood on its entry with its key: while the tree has the same stamp and the
    // registry the same count, the leaf (of which the cursor holds a use) is unchanged and the
    // cursor's key still stands at pos. Null when not known.
    IndObj* node = nullptr;
    uint64_t stamp = 0;
    uint64_t generation = 0;
};

// Copies n bytes between buffers that do not overlap, in words: for the short lengths of keys
// and data, where the compiler's own copy of a variable length is a slow byte-string move.
[[gnu::always_inline]] inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
        if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

class ODINDEX_EXPORT TM {
public:
    TM() = default;
    virtual ~TM();
    TM(const TM&) = delete;
    TM& operator=(const TM&) = delete;

    int Open(idxmgm_t* index);
    int Close();

    // The entry found or reached is copied into *entry when given.
    int Search(TMCRU* cursor, int keyLength, const uint8_t* key, KeyItem* entry);
    int First(TMCRU* cursor, KeyItem* entry);
    int Last(TMCRU* cursor, KeyItem* entry);
    int Step(TMCRU* cursor, int32_t* n, KeyItem* entry);
    // Step's path for a step by n that stays in the cursor's leaf while the cursor holds it
    // unchanged: 0 with *entry on the entry's bytes in the leaf (key, then data slot; valid
    // until the tree changes), 1 when the step needs Step's full path (nothing changed), or an
    // error (a damaged node; the cursor unchanged).
    int StepWithinLeaf(TMCRU* cursor, int32_t n, const uint8_t** entry);
    // StepWithinLeaf for a cursor in its known leaf (KnownLeaf), with the same answers; 1 also
    // when the cursor's leaf is not known. Inline for the library's own callers
    // (src/tmstep_p.h).
    inline int StepInKnownLeaf(TMCRU* cursor, int32_t n, const uint8_t** entry);
    // StepInKnownLeaf by one entry for a cursor whose key is that of the leaf's length, with
    // probe made for it (KeyProbe(index, length, length, cursor->key), length the leaf's key
    // length): the same answers, 1 also when the cursor or the probe is not so. The steps of a
    // run within a leaf make the probe once. Inline (src/tmstep_p.h).
    inline int StepOnInKnownLeaf(TMCRU* cursor, const odindex::KeyProbe& probe, int length,
                                 const uint8_t** entry);
    int Get(TMCRU* cursor, KeyItem* entry);
    int Insert(TMCRU* cursor, int keyLength, const uint8_t* key, int dataLength,
               const uint8_t* data);
    int Delete(TMCRU* cursor);
    int UpdateData(TMCRU* cursor, int dataLength, const uint8_t* data);
    int Drop();
    void CruRelease(TMCRU* cursor);
    int CruCopy(TMCRU* destination, const TMCRU* source);
    int CruCompare(const TMCRU* a, const TMCRU* b) const;

    // The tree's key order over the index's key description. A key shorter than another that it
    // begins sorts before it.
    static int CompareKeys(const idxmgm_t* index, int length1, const uint8_t* key1, int length2,
                           const uint8_t* key2);
    // Copies key and data of an item to the caller's buffers (a capacity of 0 or null skips).
    static int CopyOut(const KeyItem* item, int32_t* keyCapacity, uint8_t* key,
                       int32_t* dataCapacity, uint8_t* data);
    // The same for a key and data given apart.
    [[gnu::always_inline]] static int CopyOutParts(const uint8_t* itemKey, int keyLength,
                                                   const uint8_t* itemData, int dataLength,
                                                   int32_t* keyCapacity, uint8_t* key,
                                                   int32_t* dataCapacity, uint8_t* data) {
        int r = 0;
        if (keyCapacity) {
            if (*keyCapacity != 0) {
                if (*keyCapacity < keyLength)
                    r = IDX_ERR_BUFFER;
                else if (key)
                    CopyShort(key, itemKey, static_cast<size_t>(keyLength));
            }
            *keyCapacity = keyLength;
        }
        if (dataCapacity) {
            if (*dataCapacity != 0) {
                if (*dataCapacity < dataLength)
                    r = IDX_ERR_BUFFER;
                else if (data)
                    CopyShort(data, itemData, static_cast<size_t>(dataLength));
            }
            *dataCapacity = dataLength;
        }
        return r;
    }

    // The tree's change stamp and the registry's generation count: while both are as they were,
    // no node of the tree changed and none went stale.
    uint64_t ChangeStamp() const { return stamp; }
    uint64_t RegistryChanges() const { return index->reg.generation.Changes(); }
    // Puts the cursor on the entry of key as a step onto it leaves the cursor, without its leaf
    // (the use given back): its next operation finds it again by the key. 0, or the error of
    // keeping the key (the cursor then has none).
    int StandOnKey(TMCRU* cursor, int keyLength, const uint8_t* key);

    idxmgm_t* Index() const { return index; }
    IndObj* RootObject() const { return rootObj; }
    // True when a whole key sorts behind every key of the tree, as the remembered last leaf
    // (LastLeafMemo) tells while it holds; false says nothing. No cursor moves, no node is read.
    bool KnownBehindLast(int keyLength, const uint8_t* key);

protected:
    int Reposition(TMCRU* cursor);
    // Reposition; with onEntry a cursor that finds its key takes the leaf as on that entry
    // (Take's onEntry): for a cursor whose key is the whole key of an entry, as after an insert.
    template <bool onEntry>
    int RepositionAs(TMCRU* cursor);
    int Descend(TMCRU* cursor, int keyLength, const uint8_t* key, IndObj** leafOut, int* pos,
                int* found);
    // Takes the leaf into the cursor at pos with state; onEntry tells that the cursor's key is
    // the key of the entry at pos, which the cursor then remembers as verified.
    void Take(TMCRU* cursor, IndObj*& leaf, int pos, int state, bool onEntry = false);
    // The end of a step within a leaf onto position np: the entry there checked against the
    // cursor's key (keys run strictly upwards) and its key taken; 0 with *entry on it, 1 when
    // the cursor's key buffer cannot take it, or an error. Inline (src/tmstep_p.h).
    inline int LandWithinLeaf(TMCRU* cursor, IndObj* leaf, int64_t np, int32_t n,
                              const uint8_t** entry);
    // A new change stamp: called before a change to any node of the tree. Stamps come from one
    // counter of the process, so no tree (nor a later one) ever hands out a stamp twice.
    void Touch();
    // The cursor's remembered leaf when the tree and the registry are as the cursor left them
    // (its key at pos), else null.
    IndObj* KnownLeaf(const TMCRU* cursor) const {
        return cursor->node && cursor->stamp == stamp &&
                       cursor->generation == index->reg.generation.Changes()
                   ? cursor->node
                   : nullptr;
    }
    // Takes the leaf into the cursor: with state 0 on the entry at pos (copied into *entry when
    // given, its key into the cursor), else at an end with an empty key. Returns state, or the
    // result of keeping the key.
    int TakeEntry(TMCRU* cursor, IndObj*& leaf, int pos, int state, KeyItem* entry);
    // The cursor's leaf after repositioning, or null with *result set (1503 when the cursor does
    // not stand on an entry).
    IndObj* LoadCurrent(TMCRU* cursor, int* result);
    // Insert's path for an entry (a full-width key and data slot) that belongs right beside the
    // cursor's entry (behind or before it) in the cursor's known leaf (KnownLeaf) and fits
    // there: the place a descent would find, taken without one (src/tmappend.cpp). 0 with the
    // cursor on the new entry, 1 when the entry does not qualify (nothing changed), or the node
    // write's error (the leaf as it was). Without packInKeyOrder, an entry behind the end of the
    // full last leaf (before the start of the full first leaf) with the cursor on that leaf's
    // last (first) entry goes to SplitAtEdge: the descent would end there, the leaf would refuse
    // the entry, and the general path would go on to the split.
    int InsertBesideCursor(TMCRU* cursor, const KeyItem& item);
    // InsertBesideCursor's part for the cursor's known leaf when it is full, at an end of the
    // chain and not packing (out of line, so that the path of a leaf with room keeps its
    // registers).
    [[gnu::noinline]] int InsertBesideFullLeaf(TMCRU* cursor, IndObj* leaf, const KeyItem& item);
    // Insert's split for such an entry, without the descent and the refused insert into the
    // leaf; the cursor then stands on the new entry in its known leaf. 0 or an error.
    int SplitAtEdge(TMCRU* cursor, const KeyItem& item);
    // InsertBesideCursor's path under packInKeyOrder for an entry behind the end of the tree's
    // full last leaf, or with before, ahead of the start of its full first leaf (the cursor's
    // known leaf): a new last (first) leaf holds the entry, and the tree's edge above takes it
    // (src/tmappend.cpp). 0 with the cursor on the new entry, 1 when the tree's edge does not
    // end at the leaf (nothing changed), or an error of a node's load or write.
    int AppendLeaf(TMCRU* cursor, IndObj* leaf, const KeyItem& item, bool before);
    // AppendLeaf's growth of an overfilled root (in memory, its record as it was): the last
    // (with before the first) child moves into a new node on that side, the other children into
    // a copy of the root, and the root, one level higher, holds the two.
    int SplitRootAtEdge(IndObj* root, bool before);
    int Update(IndObj* parent, int parentPos, uint32_t nodeId, KeyItem* entry, KeyItem* work,
               bool insert);
    int Redistribute(IndObj* left, IndObj* right, KeyItem* separator, bool intoLeft);
    int MoveOne(IndObj* from, IndObj* to, bool intoLeft);
    // Redistribute for two neighbouring leaves, moving entries in blocks.
    int RedistributeLeaves(IndObj* left, IndObj* right, KeyItem* separator, bool intoLeft);
    int RelinkInsert(IndObj* left, IndObj* fresh);
    int RelinkRemove(IndObj* node);
    int GrowRoot(KeyItem* separator);
    int ShrinkRoot();
    int DropNode(uint32_t id, int expectedLevel, int depth);
    IndObj* LoadChild(IndObj* parent, int position, int* result);

    // The tree's last leaf (no next leaf) as a descent or an insert last ended there: its record
    // id and last key, with the tree's stamp and the registry's generation count then. While both
    // hold the leaf is unchanged and still the last, so a whole key behind its last key descends
    // to it, behind its last entry, as every descent of a valid tree does: Descend answers so
    // without visiting the inner nodes (a transaction's new objects probe and enter the extents
    // behind their last key). id 0: none known.
    struct LastLeafMemo {
        uint32_t id = 0;
        uint64_t stamp = 0;
        uint64_t generation = 0;
        uint8_t keyLength = 0;
        uint8_t key[255] = {};
        // Keys of one stored object identity (the extents'): the last key as its number, which
        // orders whole identities (CompareObjIds), compared without setting up a probe.
        bool objId = false;
        uint64_t number = 0;
    };
    // Whether the memo still holds: a leaf noted, the tree's stamp and the registry's generation
    // count as they were then.
    bool LastLeafHolds() const;
    // A key of plain bytes cut short (fewer bytes than the index's keys): left to the descent,
    // which looks left of an equal separator.
    bool CutShort(int keyLength) const;
    // Whether key, whole, sorts behind the memo's last key (the memo holding).
    bool BehindLastKey(int keyLength, const uint8_t* key) const;
    // Remembers leaf as the tree's last when it is (no next leaf, an entry at least).
    void NoteLastLeaf(const IndObj* leaf);
    // The last leaf with a use, when the memo holds and key sorts behind its last key; else null.
    IndObj* BehindLastLeaf(int keyLength, const uint8_t* key);

    // The leaf a descent for a whole stored object identity (the extents' keys) last ended on,
    // holding entries: its record id, its first and last keys as the numbers identities order by
    // (ObjIdNumber), with the tree's stamp and the registry's generation count then. While both
    // hold no node of the tree has changed, so an identity between the leaf's first and last keys
    // descends to that leaf, as every descent of a valid tree does: Descend searches only the
    // leaf (look-ups of records by identity come in runs through one leaf). id 0: none known.
    struct SearchedLeafMemo {
        uint32_t id = 0;
        uint64_t stamp = 0;
        uint64_t generation = 0;
        uint64_t first = 0;
        uint64_t last = 0;
    };
    // Remembers leaf as the one a descent for a whole key ended on, when the index's keys are
    // stored object identities and the leaf holds entries; forgets any other.
    void NoteSearchedLeaf(const IndObj* leaf);
    // Whether the memo still holds: a leaf noted, the tree's stamp and the registry's generation
    // count as they were then.
    bool SearchedLeafHolds() const;
    // Whether key is a whole identity between the memo's first and last keys.
    bool InSearchedLeaf(int keyLength, const uint8_t* key) const;
    // The remembered leaf with a use, when the memo holds and the whole identity key lies
    // between its first and last keys; else null.
    IndObj* KnownSearchedLeaf(int keyLength, const uint8_t* key);

    idxmgm_t* index = nullptr;
    IndObj* rootObj = nullptr;
    OdThreadMgr* owner = nullptr;
    uint64_t stamp = 0;  // changes with every change of a node (Touch)
    LastLeafMemo lastLeaf;
    SearchedLeafMemo searchedLeaf;
    // Bytes compared when stored keys of the index compare as plain unsigned bytes (one such
    // component), else 0.
    int plainKey = 0;
    // Whether the index's keys are one stored object identity (the extents'), so that two whole
    // keys order as CompareObjIds orders them: decided once when the tree opens, for the
    // comparisons of the insert beside the cursor.
    bool objIdKey = false;
    // Whether a search of a whole key (not an identity) looks in the cursor's known leaf before
    // descending: cleared when such a look misses, set again when a descent ends in the leaf
    // the cursor knew, so that searches all over the tree do not pay for a look that seldom
    // hits. It decides only which road a search takes, never its answer.
    bool lookInKnownLeaf = true;
    // Whether a descent for a key that is no stored object identity first asks whether the key
    // sorts behind the tree's last key (BehindLastLeaf): cleared when that look fails with the
    // memo holding, set again when a descent ends behind the last key of the last leaf, so that
    // keys that seldom arrive behind the last (a member index's) do not pay for the comparison
    // every time. The extents' identities always look. It decides only the road, never the
    // answer.
    bool lookBehindLast = true;
    // CompareKeys for two whole keys of the index (its full key width), with its sign.
    int CompareWholeKeys(const uint8_t* key1, const uint8_t* key2) const;
};
