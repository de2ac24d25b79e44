// The transactional multi-index manager: a ZIV whose index work, inside a shadow transaction
// with an open level, stays pending in memory per transaction resource (pseudoindex.h) and is
// merged into that resource's cursors; other resources, batch transactions and work without an
// open level go to the trees directly ("direct mode").
//
// Merged order: the index's key order; on equal keys a transaction's pending entries come before
// the committed ones (forward movement delivers the pending entry first, backward movement the
// committed one first). Committed entries deleted in the transaction are hidden.
#pragma once

#include <odindex/odindex_export.h>
#include <odindex/pseudoindex.h>
#include <odindex/ziv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class OdTransactionResource;
class OdTransactionalService;

// A cursor of one transaction resource over one index slot. It stands on one side at a time.
struct ODINDEX_EXPORT transaction_cru_t {
    enum State : int16_t {
        ON_ENTRY = 0,
        UNSET = 1,          // never positioned: forward starts at the first entry
        BETWEEN = 5,        // after a failed search: key holds the searched key
        BEFORE_FIRST = 1501,
        AFTER_LAST = 1502,
    };
    mimcru_t* committed = nullptr;  // owned; stands on the entry on the committed side
    // Owned, made at the first use: the committed side's scratch cursor, where an insert checks
    // and a merged move looks before anything changes, so that a refused insert or a failed
    // move leaves the cursor where it stood.
    mimcru_t* probe = nullptr;
    OdTransactionResource* resource = nullptr;
    int16_t slot = -1;
    uint8_t side = 0;               // 0 committed, 1 pending
    int16_t state = UNSET;
    std::vector<uint8_t> key;       // pending side: the entry's key; BETWEEN: the searched key
    int16_t ordinal = 0;            // pending side: the entry's ordinal in its key's chain
    // The pending entry a move put the cursor on, with its chain, as pendingIndex stood at
    // pendingStamp: taken while that index has not changed and the entry is still the one of key
    // and ordinal, else found again by key.
    const PseudoIndex* pendingIndex = nullptr;
    uint64_t pendingStamp = 0;
    PseudoIndex::Position pendingChain{};
    const PseudoIndexEntry* pendingEntry = nullptr;
    // Set by an owner that places the cursor anew (by a search or an insert) before it steps, as
    // the service does with each index's own cursor: a merged search for a key behind the
    // committed tree's last key then answers without the committed side and leaves the committed
    // cursor where it stood (a step in direct mode would go on from there). Not copied by
    // CruCopy.
    bool placedBeforeSteps = false;
    // The last merged search of this cursor that found no live entry of its key (mode 0): the
    // key at the index's full width, the pending index searched with its stamp and the place the
    // key goes among its chains, and the committed tree with its change stamp and the registry's
    // generation count. While all of
    // them stand, the merged view still holds no entry of that key, so an insert of it through
    // this cursor (the kernel probes each new object's identity, then enters it) takes the
    // answer and the place without searching again. pending null: none kept.
    struct Miss {
        const PseudoIndex* pending = nullptr;
        uint64_t pendingStamp = 0;
        PseudoIndex::Position position{};
        bool chain = false;  // the key has a chain (of deleted entries only)
        const void* tree = nullptr;
        uint64_t treeStamp = 0;
        uint64_t registry = 0;
        uint16_t keyLength = 0;
        uint8_t key[256] = {};
    } miss;
};

class ODINDEX_EXPORT TransactionZIV {
public:
    // The service is registered with each shadow resource whose changes become pending, so that
    // the resource's commit and abort reach it.
    explicit TransactionZIV(OdThreadMgr* threads = nullptr,
                            OdTransactionalService* service = nullptr);
    // Withdraws the service from the resources it joined; closes the file when still open.
    ~TransactionZIV();
    TransactionZIV(const TransactionZIV&) = delete;
    TransactionZIV& operator=(const TransactionZIV&) = delete;

    // File: as ZIV's. Close drops every pending structure first.
    int Create(const char* path, BlkCreateParam*& param, OdTypeMgr* types,
               TransactionManager* manager, DODO* share = nullptr);
    int Open(const char* path, BlkOpenParam*& param, uint16_t* indexes, OdTypeMgr* types,
             TransactionManager* manager, DODO* share = nullptr);
    int Close();
    int SetCallback(TransactionCallback* chained) { return ziv.SetCallback(chained); }
    int Flush() { return ziv.Flush(); }
    ZIV& Ziv() { return ziv; }

    // Indexes: as ZIV's (ImCreate always with a new number).
    int ImCreate(const char* name, uint16_t nodeSize, uint16_t dupNodeSize, uint8_t flags,
                 uint8_t dataLength, uint16_t k, const membdsc_t* desc, int16_t* slot,
                 int16_t cacheSize);
    int ImOpen(const char* name, uint16_t* k, membdsc_t* desc, int16_t* slot, int16_t cacheSize);
    // Deletes the index from the file; every pending structure of the slot goes with it.
    int ImDelete(int16_t* slot);
    int ImStatus(int16_t slot, int32_t* nameLength, char* name, im_stat_t* status, uint16_t* k,
                 membdsc_t* desc, int position = -1) {
        return ziv.ImStatus(slot, nameLength, name, status, k, desc, position);
    }

    // The tree's count, and for a resource with an open shadow level its live pending entries
    // less the committed entries it deleted.
    uint32_t NumberOfEntries(int16_t slot, OdTransactionResource* resource);

    // Cursors. CruCreate with slot -1 makes a cursor for no index yet.
    int CruCreate(transaction_cru_t** cursor, int16_t slot, OdTransactionResource* resource);
    int CruDelete(transaction_cru_t** cursor);
    int CruCopy(transaction_cru_t* destination, const transaction_cru_t* source);

    // Moves, delivering key and datum as ZIV does (a capacity of 0 or null skips; a smaller one
    // gives -1004; the capacity receives the length). Step mode 1 moves by keys (delivering a
    // key's first entry), any other mode entry by entry; n receives the steps made. Past an
    // end: 1501 (before the first) or 1502 (after the last).
    int First(transaction_cru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
              uint8_t* data);
    int Last(transaction_cru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
             uint8_t* data);
    int Step(transaction_cru_t* cursor, int mode, int32_t* n, int32_t* keyCap, uint8_t* key,
             int32_t* dataCap, uint8_t* data);
    // count steps of one entry in a row as ZIV::StepRun describes them, each as Step with one;
    // the committed index's run when the cursor has no pending side and stands somewhere.
    int StepRun(transaction_cru_t* cursor, int mode, int32_t count, ZIV::RunSink sink,
                void* context, int32_t& made, int32_t& lastStep);
    // Whether the cursor's steps see the committed index alone (no transaction level of its
    // resource open) and it stands on an entry of it: then ZIV::TreeMark of its committed
    // cursor, whose result is returned; else IDX_ERR_NOT_OPEN.
    int CommittedMark(transaction_cru_t* cursor, const void*& tree, uint64_t& stamp,
                      uint64_t& registry, uint16_t& counter, int& keyLength, int& datumLength);
    // Puts the cursor on the committed entry of key and datum as an unmerged step onto it leaves
    // the cursor (ZIV::StandOnEntry; the committed side, on an entry): 0, or its error.
    int StandOnCommitted(transaction_cru_t* cursor, int keyLength, const uint8_t* key,
                         int datumLength, const uint8_t* datum, uint16_t counter);
    // The key under the cursor.
    int GetKey(transaction_cru_t* cursor, int32_t* keyLength, uint8_t* key);

    // Positions on the key: mode 0 its first entry, 1 the entry with the datum (which must be
    // given), 2 the entry with the datum, then deletes it. -1501 when not found (the cursor then
    // stands between keys); -2099 when the key is there but not with the datum.
    int _SearchData(transaction_cru_t* cursor, int keyLength, const uint8_t* key,
                    int dataLength, const uint8_t* data, int mode);
    // _SearchData of mode 0, then on success the entry reached as a Step by 0 delivers it
    // (its answer too), without reading it a second time in the transaction's view.
    // With sink, when the entry was found and the view searched is the committed tree alone
    // (direct mode, or a shadow resource with nothing pending in the index: no pending entry,
    // live or deleted, and no committed entry deleted), also the entries of the committed leaf
    // the cursor stands in and of up to leaves - 1 leaves after it (ZIV::EntriesOfKnownLeaf);
    // delivered (when given) counts them.
    int SearchEntry(transaction_cru_t* cursor, int keyLength, const uint8_t* key, int32_t* keyCap,
                    uint8_t* keyOut, int32_t* dataCap, uint8_t* dataOut,
                    IM::EntriesSink sink = nullptr, void* context = nullptr,
                    int32_t* delivered = nullptr, int32_t leaves = 1);
    // Inserts into the cursor's slot. -1502 when an index without duplicates holds the key in
    // the merged view.
    int Insert(transaction_cru_t* cursor, int keyLength, const uint8_t* key, int dataLength,
               const uint8_t* data);
    // Deletes the entry under the cursor (mode as ZIV::Delete in direct mode).
    int Delete(transaction_cru_t* cursor, int mode);

    // Level ends of a resource (called after the resource lowered its level): commit folds the
    // pending changes above the level into it (discarding all at level 0), abort drops them.
    int Commit(OdTransactionResource* resource);
    int Abort(OdTransactionResource* resource);
    // Drops the resource's pending structures: -1 when it has none.
    int DelTransaction(OdTransactionResource* resource);

    // The pending structures of the resource for the slot (made when absent), or null in direct
    // mode (no resource, not a shadow resource, no open level).
    PseudoIndex* Pending(OdTransactionResource* resource, int16_t slot, ZivCruList** deleted);

private:
    struct TransactionIndexes {
        std::vector<std::unique_ptr<PseudoIndex>> pending;
        std::vector<std::unique_ptr<ZivCruList>> deleted;
    };
    // A live pending entry a move may go to (null: none); it stays while the move lasts.
    struct Found {
        const PseudoIndexEntry* entry = nullptr;
        PseudoIndex::Position chain{};
    };

    bool Merged(const transaction_cru_t* cursor) const;
    int KeyAndDataLength(int16_t slot, int& k, int& d, IM** tree = nullptr);
    // A committed entry as the cursor delivers it, read into the caller's frame.
    struct CommittedEntry {
        uint8_t key[256];
        uint8_t datum[IDX_MAX_DATA];
        int32_t keyLength = 0;
        int32_t dataLength = 0;
        bool Holds(const uint8_t* other, int length) const {
            return dataLength == length &&
                   (length == 0 || std::memcmp(datum, other, static_cast<size_t>(length)) == 0);
        }
        ZivCruList::Identity Identity() const {
            return {key, static_cast<size_t>(keyLength), datum, static_cast<size_t>(dataLength)};
        }
    };
    // The longest key or datum an index describes (a length byte).
    static constexpr int kMaxPart = 256;

    int ReadEntry(mimcru_t* c, CommittedEntry& entry);
    // The merged search of _SearchData on the key and datum at their full lengths, the
    // committed side through the given cursor. Without c (a probe: mode 0 only) nothing but
    // the answer is kept.
    // place (when given) receives where the key stands among the pending entries.
    struct PendingPlace {
        PseudoIndex::Position position;
        bool found = false;
    };
    // found (when given, mode 0) receives the entry reached, committed or pending.
    struct FoundEntry {
        CommittedEntry committed;
        const PseudoIndexEntry* pending = nullptr;  // the pending entry, else the committed one
        // The merged view searched held nothing pending in the index (no pending entry, live or
        // deleted, and no committed entry deleted).
        bool committedAlone = false;
    };
    int SearchMerged(transaction_cru_t* c, int16_t slot, mimcru_t* committed, PseudoIndex& p,
                     ZivCruList& deleted, int k, const uint8_t* full, int d,
                     const uint8_t* datum, int mode, PendingPlace* place = nullptr,
                     FoundEntry* found = nullptr);
    // Keeps in c->miss that the merged view of c's index holds no live entry of the key full
    // (k bytes, the index's width), which goes at place among p's chains; tree is the index
    // object of c's slot.
    static void NoteMiss(transaction_cru_t* c, const PseudoIndex& p, const IM* tree, int k,
                         const uint8_t* full, const PendingPlace& place);
    // Whether c->miss still stands for the key full (k bytes) in p and the committed tree (the
    // index object of c's slot): then *place receives where the key goes among p's chains.
    static bool KnownMiss(const transaction_cru_t* c, const PseudoIndex& p, const IM* tree, int k,
                          const uint8_t* full, PendingPlace* place);
    // _SearchData, found as SearchMerged's (the merged view only).
    int SearchView(transaction_cru_t* c, int keyLength, const uint8_t* key, int dataLength,
                   const uint8_t* data, int mode, FoundEntry* found);
    // Committed side helpers; the cursor ends on a live committed entry (result 0) or not.
    int ZStep(mimcru_t* c, int mode, int32_t* n);
    int SkipDeleted(mimcru_t* c, const ZivCruList* deleted, int direction, int r);
    int CommittedFirst(mimcru_t* c, int16_t slot, const ZivCruList* deleted, bool last);
    int CommittedFrom(mimcru_t* c, int16_t slot, const ZivCruList* deleted,
                      const uint8_t* key, int keyLength, int how);
    // Pending side helpers.
    // The pending entry the cursor remembers (see transaction_cru_t), or null.
    static const PseudoIndexEntry* Remembered(const transaction_cru_t* c, const PseudoIndex& p);
    static Found PendingFirstLive(const PseudoIndex& p, PseudoIndex::Position from, int direction,
                                  bool headOnly);
    Found PendingNext(const PseudoIndex& p, const transaction_cru_t* c, int direction,
                      bool byKey) const;

    int MergedMove(transaction_cru_t* cursor, int direction, bool byKey, bool restart);
    int Deliver(transaction_cru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
                uint8_t* data);

    ZIV ziv;
    OdTransactionalService* service;
    std::recursive_mutex section;  // the list of pending structures per resource
    std::map<OdTransactionResource*, TransactionIndexes> transactions;
    std::set<OdTransactionResource*> joined;
    // The resource Pending served last, joined already, and its structures (a node of
    // transactions): every entry of a shadow transaction's stores asks for them. Forgotten where
    // the node goes (DelTransaction, Close); guarded by section.
    OdTransactionResource* lastResource = nullptr;
    TransactionIndexes* lastIndexes = nullptr;
};
