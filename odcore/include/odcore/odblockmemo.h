// The blocks of the records a bucket read last, by object id. A fetch by a reference that
// carries no block (a reference read from another record, or one the application kept) finds the
// record here instead of looking it up in the extent index.
//
// An entry holds only while the data file's handle reports no change since the entry was noted
// (every write and every discarded transaction level counts; see tbh_t::changes) and the handle
// is still the one the entry was noted on; an entry is forgotten when the object's extent entry
// is entered or removed. The reader checks the record's header against the object id anyway
// and falls back to the extent when the block holds another record. The memo takes no lock:
// its owner uses it under the data file's lock.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <array>
#include <cstdint>

class ODCORE_EXPORT OdRecordBlockMemo {
public:
    static constexpr uint32_t kSlots = 256;

    // The block noted for id on file while it reported changes, or 0.
    uint32_t Find(const OdObjId& id, const void* file, uint32_t changes) const;
    // Notes the block of id's record as read on file while it reported changes; an entry of
    // another file is dropped with all the others.
    void Note(const OdObjId& id, uint32_t block, const void* file, uint32_t changes);
    void Forget(const OdObjId& id);
    void Clear();

private:
    struct Slot {
        uint32_t low = 0;
        uint32_t block = 0;  // 0: empty
        uint32_t changes = 0;
        uint16_t high = 0;
    };
    static uint32_t SlotOf(const OdObjId& id) {
        return (id.GetLow() ^ (uint32_t{id.GetHigh()} << 7)) & (kSlots - 1);
    }

    const void* file = nullptr;
    std::array<Slot, kSlots> slots{};
};
