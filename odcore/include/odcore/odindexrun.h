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

class ODCORE_EXPORT OdIndexRunService {
public:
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
