// Forward steps of an extent's cursor taken in runs ahead of a walk that asks for them one at a
// time (the extent's single steps, OdAllSet::Position): one run of the index service hands out
// the entries of the next steps, and each later step is answered from them while the service's
// mark of the cursor's view (OdIndexRunService::MarkRun) stays as it was after the run.
//
// While entries are ahead the service's cursor stands on the run's last entry, not on the one
// the walk was handed last. Every other use of the cursor settles the run first (Settle): the
// cursor is put where the single steps would have left it, on the entry handed out last with the
// ordinal and counts of the view then (OdIndexRunService::StandOnRunEntry), also when the index
// changed since; its next move finds that entry again by its key, as a cursor left there by a
// step does. A step whose mark no longer holds settles and is left to the single step.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odindexrun.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class OdBase;
class OdBucketCru;
class OdIndexSpec;
class OdLocalBucketCru;
class OdPositionalIndexService;

class OdExtentRun {
public:
    static constexpr int32_t kLength = 32;  // the steps of one run

    // One forward step of cursor as its bucket's SeekRead(cursor, 1, OdCURRENT, reached) takes it:
    // true when the run answered it, rc and reached as SeekRead leaves them; false when the
    // caller is to take the single step (the cursor then stands where the steps handed out left
    // it). Only an unfiltered local cursor over an extent takes runs.
    bool Step(OdBucketCru* cursor, OdRef& reached, int& rc);
    // Puts the cursor where the steps handed out left it when entries are ahead; forgets them.
    void Settle(OdBucketCru* cursor);
    // Forgets the entries ahead without touching the cursor (which is given back).
    void Drop() { ahead = next = 0; }
    // The cursor is moved otherwise than a step forward: a run is asked for at the next step.
    void Moved() { declined = 0; }
    bool HasAhead() const { return next < ahead; }

private:
    // The index description and run service of the cursor's index, the database: false when
    // there are none.
    bool Resolve(OdLocalBucketCru* cursor);
    bool Take(OdLocalBucketCru* cursor, OdRef& reached, int& rc);

    static constexpr uint32_t kKeyRoom = 16;
    static constexpr uint32_t kDataRoom = 8;

    OdIndexSpec* spec = nullptr;
    OdIndexRunService* runs = nullptr;
    OdPositionalIndexService* positional = nullptr;  // the service runs was cast from
    OdBase* database = nullptr;
    OdIndexRunMark mark;     // the view the entries ahead were taken in
    int32_t first = 0;       // the ordinal of the run's first entry
    int32_t ahead = 0;       // the entries of the run
    int32_t next = 0;        // the next to hand out
    int32_t declined = 0;    // single steps left before the service is asked for a run again
    uint8_t keys[kLength][kKeyRoom] = {};
    uint8_t data[kLength][kDataRoom] = {};
    uint32_t keyLengths[kLength] = {};
    uint32_t dataLengths[kLength] = {};
};

// Runs on (the default) or off: with them off every step is the single step (tests compare the
// two). The steps the calling thread had answered from runs so far.
ODCORE_EXPORT void OdSetExtentRuns(bool on);
ODCORE_EXPORT uint64_t OdExtentRunAnswers();

// Settles run (when there is one) for cursor.
inline void OdSettleRun(OdExtentRun* run, OdBucketCru* cursor) {
    if (run && run->HasAhead()) run->Settle(cursor);
}
