// Runs of forward steps over a positional index (odindexrun.h).
#include <odcore/odindexrun.h>

#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>

OdIndexRunService::~OdIndexRunService() = default;

// A nonzero return can still come with filled slots: delivered says how many entries at the front
// are usable.
int OdSeekForward(OdPositionalIndexService& service, OdIndexSpec* spec, OdPositionSpec* position,
                  int32_t count, unsigned short flag, const OdIndexRunSlots& slots,
                  int32_t& delivered) {
    // A service that also implements OdIndexRunService takes the whole run in one call.
    if (auto* runs = dynamic_cast<OdIndexRunService*>(&service))
        return runs->SeekForward(spec, position, count, flag, slots, delivered);
    return OdSeekForwardBySeeks(service, spec, position, count, flag, slots, delivered);
}

int OdSeekForwardBySeeks(OdPositionalIndexService& service, OdIndexSpec* spec,
                         OdPositionSpec* position, int32_t count, unsigned short flag,
                         const OdIndexRunSlots& slots, int32_t& delivered) {
    // A count of zero or less returns 0 with nothing sought. If the third Seek fails, its code is
    // returned with delivered at 2.
    delivered = 0;
    for (; delivered < count; ++delivered) {
        const auto i = static_cast<size_t>(delivered);
        // Responsible flag 0 makes the stream refer to the slot itself, not to a copy. With a
        // keyStride of 16, entry 2 lies at keys + 32.
        OdSimpleIndexDataStream key(0, slots.keys + i * slots.keyStride, slots.keyLengths[i]);
        OdSimpleIndexDataStream value(0, slots.data + i * slots.dataStride, slots.dataLengths[i]);
        const int r = service.Seek(spec, position, 1, 1, &key, &value, flag);
        if (r != 0) return r;
        void* part = nullptr;
        uint32_t length = 0;
        if (key.Get(part, length, 0) == 0) slots.keyLengths[i] = length;
        if (value.Get(part, length, 0) == 0) slots.dataLengths[i] = length;
    }
    return 0;
}
