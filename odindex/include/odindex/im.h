// Index objects: a B+-tree (TM) with the duplicate data of its keys (IDM), the entry count, and
// index cursors made of a tree cursor and a duplicate cursor.
//
// Data slot of a leaf entry (S bytes): without duplicates the datum; with duplicates a byte 0 and
// the single datum, or a byte 1 and the record id of the chain's first duplicate node.
#pragma once

#include <odindex/idxmgm.h>
#include <odindex/indobj.h>
#include <odindex/odindex_export.h>
#include <odindex/tm.h>

#include <cstdint>
#include <unordered_map>

inline constexpr int IDX_MAX_DATA = 20;
inline constexpr int IDX_MAX_KEY = 254;

// Duplicate cursor. Besides its position a cursor may hold one registry use of the duplicate
// node it stepped in last (held), so that the next step in the same node takes no registry use
// of its own: the node is trusted only while the index's duplicate chains and the registry are
// as they were when the cursor kept it (IDM::TakeHeld). The use belongs to this cursor object: a
// copy or an assignment copies the position only, and IDM::_DupReset gives the use back.
struct idm_cru_t {
    idm_cru_t() = default;
    idm_cru_t(const idm_cru_t& other) { CopyPosition(other); }
    idm_cru_t& operator=(const idm_cru_t& other) {
        if (this != &other) CopyPosition(other);
        return *this;
    }

    int16_t pos = 0;        // -2 before the first datum, -1 after the last
    uint16_t counter = 0;   // the index's change counter when the cursor was set
    uint32_t node = 0;      // duplicate node (0 for an inline datum)
    uint8_t datum[IDX_MAX_DATA] = {};
    uint32_t first = 0;     // the chain's first node

    DupNode* held = nullptr;     // the node of which the cursor holds a use, or null
    uint32_t heldId = 0;         // its record id and registration stamp
    uint32_t heldSerial = 0;
    uint64_t heldStamp = 0;      // the index's duplicate change stamp when it was kept
    uint64_t heldGeneration = 0; // the registry's generation count then

    // Forgets the held node without giving its use back: for a cursor whose index is gone.
    void ForgetHeld() {
        held = nullptr;
        heldId = 0;
        heldSerial = 0;
    }

private:
    void CopyPosition(const idm_cru_t& other) {
        pos = other.pos;
        counter = other.counter;
        node = other.node;
        for (int i = 0; i < IDX_MAX_DATA; ++i) datum[i] = other.datum[i];
        first = other.first;
    }
};

struct imcru_t {
    idm_cru_t dup;
    TMCRU tree;
};

struct mimcru_t {
    imcru_t im;
    int16_t slot = -1;
};

// A data slot in memory: its logical length (0: no data) and bytes.
struct DupSlot {
    uint8_t len = 0;
    uint8_t bytes[IDX_MAX_DATA + 2] = {};
};

class ODINDEX_EXPORT IDM {
public:
    virtual ~IDM();

    int Init(filemgm_t* file, idxmgm_t* index);

    int _DupAdd(DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor);
    int _DupRemove(DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor);
    int _DupFind(const DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor);
    enum { DUP_FIRST = 0, DUP_LAST = 1, DUP_STEP = 2 };
    int _DupPosition(const DupSlot* slot, int mode, int32_t* n, uint8_t* datum,
                     idm_cru_t* cursor);
    int _DupStep(uint32_t first, int mode, int32_t* n, uint8_t* datum, idm_cru_t* cursor);
    int _DupSeek(const uint8_t* datum, uint32_t start, uint32_t first, DupNode** node,
                 int* position);
    int _DupInsert(uint32_t first, const uint8_t* datum, idm_cru_t* cursor);
    int _DupNewNode(idm_cru_t* cursor, DupNode* split, uint32_t first, const uint8_t* datum,
                    const uint8_t* datum2, int position, uint32_t* newId);
    int _DupDelete(uint32_t first, const uint8_t* datum, idm_cru_t* cursor, uint8_t* last);
    int _DupFree(uint32_t first, uint32_t* count);
    int _DupDrop(DupSlot* slot, uint32_t* count);
    int _DupCount(const DupSlot* slot, uint32_t* count);
    int _DupLastNode(uint32_t first, uint32_t* last);
    int _DupRevalidate(idm_cru_t* cursor, DupNode** node);
    // Gives back the cursor's held use (if any) and sets the cursor to its start.
    void _DupReset(idm_cru_t* cursor);
    // The cursor's held node for record id when it may be used as it stands, handed over with
    // the cursor's use (the cursor no longer holds it); null otherwise.
    DupNode* TakeHeld(idm_cru_t* cursor, uint32_t id);
    // Leaves the caller's use of node with the cursor (giving back the use it held before);
    // node is null afterwards.
    void KeepHeld(idm_cru_t* cursor, DupNode*& node);
    // Gives back the cursor's held use.
    void DropHeld(idm_cru_t* cursor);
    // The cursor's held node for record id when it may be used as it stands (the cursor keeps
    // its use); null otherwise.
    const DupNode* HeldNode(const idm_cru_t* cursor, uint32_t id) const {
        return cursor->held && id != 0 && cursor->heldId == id &&
                       cursor->heldStamp == dindex->dupStamp &&
                       cursor->heldGeneration == dindex->reg.generation.Changes()
                   ? cursor->held
                   : nullptr;
    }
    void _DupCopy(idm_cru_t* destination, const idm_cru_t* source);
    int _DupCursorCompare(const idm_cru_t* a, const idm_cru_t* b) const;
    int _DupNodeGet(uint32_t id, DupNode** node);
    void _DupNodeRelease(DupNode*& node);
    void DupCursorSet(idm_cru_t* cursor, const DupNode* node, int position);

    // Slot codec between the stored S bytes and DupSlot.
    void SlotFromEntry(const KeyItem* entry, DupSlot* slot) const;
    // The same from an entry's data slot where it lies (S bytes, in a leaf).
    void SlotFromData(const uint8_t* data, DupSlot* slot) const;
    void SlotToBytes(const DupSlot* slot, uint8_t* out) const;

protected:
    filemgm_t* file = nullptr;
    idxmgm_t* dindex = nullptr;
    uint8_t S = 0;
    uint8_t flags = 0;
    uint8_t mode = 0;

private:
    // The last node of the chains _DupAdd changed, by the chain's first record id, so that an
    // append reads the last node only. Trusted while no duplicate node changed outside _DupAdd
    // since its last call (the index's duplicate stamp then) and the registry's generation count
    // is the one of then; otherwise forgotten as a whole.
    std::unordered_map<uint32_t, uint32_t> tails;
    uint64_t tailStamp = 0;
    uint64_t tailGeneration = 0;
    // The chain's last node for an append of datum behind the first datum of that node (the
    // caller's use, position and seek result as _DupSeek gives them); null when unknown.
    DupNode* TailForAppend(uint32_t first, const uint8_t* datum, int* position, int* result);
    void RememberTail(uint32_t first, uint32_t last);
    int DupAddTo(DupSlot* slot, const uint8_t* datum, idm_cru_t* cursor);
};

class ODINDEX_EXPORT IM : public IDM, public TM {
public:
    IM() = default;
    ~IM() override;

    int Create(filemgm_t* file, OdThreadMgr* threads, uint16_t number, uint16_t N, uint16_t M,
               uint8_t flags, uint8_t D, uint16_t k, const membdsc_t* desc, uint32_t* root,
               int16_t cacheSize);
    int Open(filemgm_t* file, OdThreadMgr* threads, uint16_t number, uint16_t N, uint16_t M,
             uint8_t flags, uint8_t D, uint16_t k, const membdsc_t* desc, uint32_t root,
             int16_t cacheSize);
    int Close();
    int Erase();
    int Recount();
    int Status(im_stat_t* status, uint16_t* k, membdsc_t* desc) const;

    int Search(imcru_t* cursor, int keyLength, const uint8_t* key, const uint8_t* datum, int mode);
    int First(imcru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap, uint8_t* data);
    int Last(imcru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap, uint8_t* data);
    int Step(imcru_t* cursor, int mode, int32_t* n, int32_t* keyCap, uint8_t* key,
             int32_t* dataCap, uint8_t* data);
    // Receives an entry a run reaches, the i-th of the run, its bytes where they lie.
    using LeafSink = void (*)(void* context, int32_t i, const uint8_t* key, int32_t keyLength,
                              const uint8_t* data, int32_t dataLength);
    // Up to count steps in a row, each as Step(cursor, 1, &one, ...) with 256 bytes of room for
    // the key and for the datum would take it, for the steps that land in the cursor's known
    // leaf of an index without duplicates: the cursor moves as those Steps move it, and each
    // entry goes to sink as the (first + k)-th of the run, key and datum where they lie in the
    // leaf, with the lengths Step delivers. Ends at the first step that would go further, with
    // nothing of it changed (Step itself then gives that step's answer). Returns the steps taken.
    int32_t StepRunInLeaf(imcru_t* cursor, int32_t count, LeafSink sink, void* context,
                          int32_t first);
    // Receives count entries one after the other where they lie, each a key of keyLength bytes
    // and its datum of dataLength bytes.
    using EntriesSink = void (*)(void* context, const uint8_t* entries, int32_t count,
                                 int32_t keyLength, int32_t dataLength);
    // Every entry of the cursor's known leaf (TM::KnownLeaf: unchanged since the cursor stood on
    // its entry) of an index without duplicates, in key order, to sink in one call, with the
    // lengths Step delivers; then those of up to leaves - 1 leaves after it, a call each, while
    // the chain links back and each holds entries of the same widths. The cursor does not move.
    // Returns the entries handed out: 0 when the leaf is not known or the index keeps
    // duplicates.
    int32_t EntriesOfKnownLeaf(const imcru_t* cursor, EntriesSink sink, void* context,
                               int32_t leaves = 1);
    // TM::StandOnKey for an index without duplicates whose entries have keyLength bytes of key
    // and datumLength (D) bytes of datum: the duplicate cursor on the datum as a step leaves it,
    // with the index's change counter counter (desc->counter when the step was taken).
    // IDX_ERR_NOT_OPEN for any other index or other lengths (nothing changed).
    int StandOnEntry(imcru_t* cursor, int keyLength, const uint8_t* key, int datumLength,
                     const uint8_t* datum, uint16_t counter);
    int Insert(imcru_t* cursor, int keyLength, const uint8_t* key, int dataLength,
               const uint8_t* data);
    int Delete(imcru_t* cursor, int mode);

    int CruInit(imcru_t* cursor, bool wide);
    int CruCopy(imcru_t* destination, const imcru_t* source);
    int CruCompare(const imcru_t* a, const imcru_t* b) const;
    void CruReset(imcru_t* cursor);
    int SetCacheSize(int16_t n);

    uint32_t entries = 0;
    idxmgm_t* desc = nullptr;  // owning reference
    OdThreadMgr* threads = nullptr;

private:
    int Build(filemgm_t* file, OdThreadMgr* threads, uint16_t number, uint16_t N, uint16_t M,
              uint8_t flags, uint8_t D, uint16_t k, const membdsc_t* desc, uint32_t root,
              int16_t cacheSize);
    int DeliverDatum(imcru_t* cursor, const KeyItem& entry, bool last, int32_t* keyCap,
                     uint8_t* key, int32_t* dataCap, uint8_t* data);
    // DeliverDatum for an index without duplicates (data length above 0), from the entry's
    // bytes (key of the index's width, then the data slot).
    int DeliverOnly(imcru_t* cursor, const uint8_t* entry, int32_t* keyCap, uint8_t* key,
                    int32_t* dataCap, uint8_t* data);
    // Sets the duplicate cursor on the one datum d of an entry of an index without duplicates.
    void StandOnDatum(imcru_t* cursor, const uint8_t* d);
    int CopyDatum(const KeyItem& entry, const uint8_t* datum, int32_t* keyCap, uint8_t* key,
                  int32_t* dataCap, uint8_t* data);
    int WriteSlot(imcru_t* cursor, const DupSlot& slot);
};

// Number of descriptors of a key description: 1, or the span of a leading group header counted
// recursively.
ODINDEX_EXPORT uint16_t CountDescriptors(const membdsc_t* desc, uint16_t available);
