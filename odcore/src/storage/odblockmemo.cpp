// The memo of record blocks a bucket keeps for fetches by references without a block.
#include <odcore/odblockmemo.h>

// Each id can sit in just one slot, so one comparison settles the look-up. A result of 0 means
// nothing usable is known, and the caller has to find the block another way.
uint32_t OdRecordBlockMemo::Find(const OdObjId& id, const void* onFile, uint32_t changes) const {
    if (!onFile || onFile != file) return 0;
    const Slot& slot = slots[SlotOf(id)];
    if (slot.block == 0 || slot.low != id.GetLow() || slot.high != id.GetHigh() ||
        slot.changes != changes)
        return 0;
    return slot.block;
}

void OdRecordBlockMemo::Note(const OdObjId& id, uint32_t block, const void* onFile,
                             uint32_t changes) {
    // Slots do not record their file, so a change of file must empty them all first.
    if (onFile != file) {
        Clear();
        file = onFile;
    }
    if (!onFile) return;
    Slot& slot = slots[SlotOf(id)];
    slot.low = id.GetLow();
    slot.high = id.GetHigh();
    slot.block = block;
    slot.changes = changes;
}

void OdRecordBlockMemo::Forget(const OdObjId& id) {
    Slot& slot = slots[SlotOf(id)];
    // Another id may share this slot; its entry stays.
    if (slot.low == id.GetLow() && slot.high == id.GetHigh()) slot.block = 0;
}

void OdRecordBlockMemo::Clear() {
    slots.fill(Slot{});
    file = nullptr;
}
