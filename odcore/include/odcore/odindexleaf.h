// Key searches of an extent that also hand out the entries stored beside the one found: a
// service that can offers OdIndexLeafService beside its OdIndexService, and a bucket keeps those
// entries for the look-ups of the objects that follow (OdExtentLeafEntries), which come in runs
// through one node when a reader goes through objects in the order they were stored.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <vector>

class OdIndexDataStream;
class OdIndexSpec;

// Receives count entries of a node one after the other as stored, each a key of keyLength bytes
// and its datum of dataLength bytes, where they lie (valid during the call only).
using OdIndexLeafSink = void (*)(void* context, const uint8_t* entries, int32_t count,
                                 int32_t keyLength, int32_t dataLength);

class ODCORE_EXPORT OdIndexLeafService {
public:
    // SearchKey(spec, key, result) of the same service: the same answer and result. When the
    // answer is 0, the index is an extent and what the search looked at is the stored tree alone
    // (no change of the caller's transaction pending in the index), also every entry of the tree
    // node the key was found in and of up to nodes - 1 nodes after it, in key order, a call of
    // sink for each node (the entry found among them); delivered counts the entries, 0 when
    // none were handed out.
    virtual int SearchKeyInLeaf(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result,
                                int32_t nodes, OdIndexLeafSink sink, void* context,
                                int32_t& delivered) = 0;

protected:
    OdIndexLeafService() = default;
    virtual ~OdIndexLeafService();
};

// The entries of an extent's tree nodes that a search handed out, kept as stored with their
// identities, in identity order: a bucket answers the look-ups of other objects of those nodes
// from them while they hold.
//
// They hold only for the data file's handle and its change count at the search (every write and
// every discarded transaction level counts; see tbh_t::changes) and for the transaction resource
// that searched; the bucket drops them when it enters or removes an extent entry itself. The
// owner uses them under the data file's lock.
class ODCORE_EXPORT OdExtentLeafEntries {
public:
    // Starts a collection for a search on file at changes by resource; nothing holds until End.
    void Begin(const void* file, uint32_t changes, const void* resource);
    // Adds count entries as stored, one after the other: keys (object identities) and data
    // (class identities) in the current stored forms, rising by identity behind those added
    // before. Anything else (other lengths, an older stored form switched on, an identity not
    // above the one before) leaves the collection void.
    void Add(const uint8_t* stored, int32_t count, int32_t keyLength, int32_t dataLength);
    // Add for a search's sink, context an OdExtentLeafEntries.
    static void Sink(void* context, const uint8_t* stored, int32_t count, int32_t keyLength,
                     int32_t dataLength);
    // Ends the collection: the entries hold from now on when some were added and none was void.
    void End();
    void Clear();
    // Takes the entries of from (held or not); from is left with these.
    void Take(OdExtentLeafEntries& from);
    // Whether the entries answer for a look-up on file at changes by resource.
    bool Holds(const void* onFile, uint32_t changesNow, const void* by) const {
        return held && onFile == file && changesNow == changes && by == resource;
    }
    // The entry of id's identity (the block word is no part of it) as the search decodes it
    // (object identity with its block word, class identity): true, else false.
    bool Find(const OdObjId& id, OdRef& entry) const;
    // The look-ups Find answered since the entries were collected.
    uint32_t Answered() const { return answered; }

private:
    static uint64_t KeyOf(const OdObjId& id) { return uint64_t{id.GetHigh()} << 32 | id.GetLow(); }

    std::vector<uint8_t> bytes;        // the entries as stored, one after the other
    std::vector<uint64_t> identities;  // KeyOf of each entry's identity, rising
    bool held = false;
    bool collecting = false;
    mutable uint32_t answered = 0;
    const void* file = nullptr;
    uint32_t changes = 0;
    const void* resource = nullptr;
};
