// Runs of forward steps over a positional index: a service that can step a run of entries
// without the set-up of a positional seek for each offers OdIndexRunService beside its
// OdPositionalIndexService; OdSeekForward takes the run from it, or seek by seek from any other.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdIndexSpec;
class OdPositionSpec;
class OdPositionalIndexService;

// Where the entries of a run go: the key of the i-th entry reached to keys + i * keyStride, its
// data to data + i * dataStride, their lengths to keyLengths[i] and dataLengths[i], which give
// the room on entry (as a stream's length does to a seek).
struct OdIndexRunSlots {
    uint8_t* keys = nullptr;
    uint32_t keyStride = 0;
    uint32_t* keyLengths = nullptr;
    uint8_t* data = nullptr;
    uint32_t dataStride = 0;
    uint32_t* dataLengths = nullptr;
};

// What a cursor's view of its index was when a run of its forward steps was taken ahead of a
// walk (OdIndexRunService::MarkRun): equal marks tell that nothing changed between them, so each
// next forward step lands where the run's next step landed.
struct OdIndexRunMark {
    const void* tree = nullptr;  // the index's tree object
    uint64_t stamp = 0;          // its change stamp (every change of a node draws a new one)
    uint64_t registry = 0;       // its node registry's generation count
    int32_t entries = 0;         // the entries the cursor sees
    uint16_t changes = 0;        // the service's change counter of the index
    uint16_t counter = 0;        // the tree's own change counter
    int keyLength = 0;           // the bytes of an entry's key
    int datumLength = 0;         // and of its datum

    bool operator==(const OdIndexRunMark&) const = default;
};

class ODCORE_EXPORT OdIndexRunService {
public:
    // Whether the next forward steps of position may be taken ahead of its walk: true, with the
    // view's mark, for a cursor standing on an entry by a seek with its ordinal known and the
    // index unchanged since, whose steps see the stored index alone (no transaction level of the
    // cursor's resource open); false for any other cursor or index state.
    virtual bool MarkRun(OdIndexSpec* spec, OdPositionSpec* position, OdIndexRunMark& mark) = 0;
    // Puts position where the single forward step that reached the entry of ordinal (key and
    // datum as the step delivered them) left it, the index then as mark tells (a mark MarkRun
    // gave for that view): the cursor found again by the entry's key at its next move, its
    // ordinal, count and change number those of the mark. 0; an error leaves the cursor to
    // start from an end.
    virtual int StandOnRunEntry(OdIndexSpec* spec, OdPositionSpec* position, const uint8_t* key,
                                int32_t keyLength, const uint8_t* datum, int32_t datumLength,
                                int32_t ordinal, const OdIndexRunMark& mark) = 0;
    // count steps of one entry forward, each as Seek(spec, position, 1, 1, ..., flag) of the
    // same service makes it, the entries into slots; delivered counts the entries reached. The
    // result is that of the first step that reached none, 0 when every step did.
    virtual int SeekForward(OdIndexSpec* spec, OdPositionSpec* position, int32_t count,
                            unsigned short flag, const OdIndexRunSlots& slots,
                            int32_t& delivered) = 0;

protected:
    OdIndexRunService() = default;
    virtual ~OdIndexRunService();
};

// The steps of OdIndexRunService::SeekForward through the service's run when it offers one,
// else seek by seek.
ODCORE_EXPORT int OdSeekForward(OdPositionalIndexService& service, OdIndexSpec* spec,
                                OdPositionSpec* position, int32_t count, unsigned short flag,
                                const OdIndexRunSlots& slots, int32_t& delivered);
// The same seek by seek, whatever the service offers.
ODCORE_EXPORT int OdSeekForwardBySeeks(OdPositionalIndexService& service, OdIndexSpec* spec,
                                       OdPositionSpec* position, int32_t count,
                                       unsigned short flag, const OdIndexRunSlots& slots,
                                       int32_t& delivered);
