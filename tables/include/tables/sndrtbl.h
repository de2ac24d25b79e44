#pragma once
// The result tables' common frame and the Sound Levels table.
//
// FSoundTable is the base of every table that shows what a sound calculation stored: it is bound
// either to all receivers of the run (the barriers at their input heights) or to one barrier
// design (its receivers, the heights the design chose), takes the design from its class's
// PendingDesign when it is made, and shows data rows only while the run's calculation state is 1
// (stopped before the last receiver) or 2 (all calculated). It rebuilds on 30 (results
// invalidated) and 70 (new results); 61 for its design deletes its rows and closes it; 62 (old,
// new) moves it to the new design and rebuilds. FReceiverSwitchSet holds the receivers it walks.
//
// "Sound Levels" (dialog 12600): one row per receiver with its input levels and criteria, the
// level without barriers, the impact, the level with barriers and the noise reduction against the
// goal, then the dwelling summary ("All Selected", "All Impacted", "All that meet NR Goal"). A
// design-bound table follows 28 (a segment's step changed) by differences of stored energies and
// shows the changed rows again on 29.
#include <tables/gentbl.h>

#include <odcore/odset.h>

#include <cstdint>

class FBarrierDesign;
class FReceiver;
class FReceiverOnDemandLSet;
class OdBase;
class OdObjectSet;

// The receivers a result table walks: none (state 0), an extent of all receivers of the run that
// the holder made and deletes (state 1, owned), or the receiver set of a barrier design, which
// the holder never deletes (state 2, borrowed).
class FReceiverSwitchSet {
public:
    static constexpr int32_t kEmpty = 0;
    static constexpr int32_t kOwned = 1;
    static constexpr int32_t kBorrowed = 2;

    FReceiverSwitchSet() = default;
    // Deletes an owned extent; a borrowed set is left alone.
    ~FReceiverSwitchSet();
    FReceiverSwitchSet(const FReceiverSwitchSet&) = delete;
    FReceiverSwitchSet& operator=(const FReceiverSwitchSet&) = delete;

    // Only while empty: holds a new extent of all receivers on base (state 1). Nothing otherwise.
    void SetOwned(OdBase* base);
    // Only while empty: holds set (state 2; not owned, the caller keeps it alive). Nothing
    // otherwise.
    void SetBorrowed(FReceiverOnDemandLSet* set);
    // Deletes an owned extent and empties the holder (state 0).
    void Reset();
    // A set is held.
    bool IsSet() const { return set != nullptr; }
    // A set is held and it is the owned extent (the table shows no design).
    bool IsOwned() const { return set != nullptr && state == kOwned; }
    int32_t GetState() const { return state; }

    // The held set's Seek: its status; -2998 when no set is held.
    int Seek(long position, OdSeekMode mode);
    // Loads the receiver at the set's current position (one use, given back with
    // ReleaseReceiver): 0 and the receiver; a status of the set (receiver null). An element that
    // is not a receiver is given back at once and answers -2998.
    int GetReceiver(FReceiver*& receiver);
    // Gives a receiver GetReceiver handed out back to the set (nothing for null).
    void ReleaseReceiver(FReceiver* receiver);

private:
    OdObjectSet* set = nullptr;
    int32_t state = kEmpty;
};
