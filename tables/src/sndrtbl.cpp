// The result tables' frame and the Sound Levels table (see sndrtbl.h).
#include <tables/sndrtbl.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

// ---- the receivers of a result table ----

FReceiverSwitchSet::~FReceiverSwitchSet() { Reset(); }

void FReceiverSwitchSet::SetOwned(OdBase* base) {
    if (state != kEmpty) return;
    state = kOwned;
    set = new FReceiverAllSet(base);
}

void FReceiverSwitchSet::SetBorrowed(FReceiverOnDemandLSet* receivers) {
    if (state != kEmpty) return;
    state = kBorrowed;
    set = receivers;
}

void FReceiverSwitchSet::Reset() {
    if (state == kOwned && set != nullptr) delete set;
    set = nullptr;
    state = kEmpty;
}

int FReceiverSwitchSet::Seek(long position, OdSeekMode mode) {
    return set != nullptr ? set->Seek(position, mode) : -2998;
}

int FReceiverSwitchSet::GetReceiver(FReceiver*& receiver) {
    receiver = nullptr;
    if (set == nullptr) return -2998;
    OdObject* object = nullptr;
    const int status = set->Get(object, 0, OdCURRENT);
    if (status != 0) return status;
    receiver = dynamic_cast<FReceiver*>(object);
    if (receiver == nullptr) {
        set->Unget(object);
        return -2998;
    }
    return 0;
}

void FReceiverSwitchSet::ReleaseReceiver(FReceiver* receiver) {
    if (set != nullptr && receiver != nullptr) set->Unget(receiver);
}
