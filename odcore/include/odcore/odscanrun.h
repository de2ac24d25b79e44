// The records of a sequential scan's next candidates read at once: the span of their blocks in
// the data file, read as one run of clusters by the first candidate's read (OdLocalBucket::
// ReadForScan), the others found in it without a read, a section and a copy each; and what those
// reads leave to be done under the data file's lock (the record-block memo's notes, the handle's
// sequential position), done by OdLocalBucket::SettleScanRun in the order of the reads.
//
// A run holds only within the reader section it was read in (the scan forgets it when it leaves
// the section, SettleScanRun(run, true)), on the data file's handle it was read on while that
// handle holds the file's write lock (tbh_t::cache; no other writer can change the file) and
// reports no change since the read (tbh_t::changes). The run takes no lock; it belongs to one
// scan on one thread.
#pragma once

#include <odcore/odcore_export.h>

#include <odstore/blkfile.h>

#include <odtypes/odobjid.h>

#include <cstdint>

struct tbh_t;

class ODCORE_EXPORT OdScanRecordRun {
public:
    // Clusters read beyond the last candidate's block: room for the tail of a record there.
    static constexpr uint32_t kTailClusters = 3;

    // The candidates to come (refs of this database with a block, others skipped): the span of
    // their blocks, planned to be read at the first read in it unless the blocks lie further
    // apart than a run of records one after the other would (then nothing is planned). Drops
    // the clusters held; answers not settled yet stay.
    void Plan(const OdRef* refs, int32_t count);
    // Whether block lies in a span planned and not read yet.
    bool PlannedFor(uint32_t block) const {
        return planned && clusters.count == 0 && block >= low && block <= high;
    }
    // The clusters and the span dropped; answers not settled yet stay.
    void Drop() {
        planned = false;
        clusters.count = 0;
    }

    // A record found in the clusters since the last settlement: its memo note, in order. The
    // clusters answer while there is room for the note; a full list is settled first.
    struct Answer {
        OdObjId id;
        uint32_t block = 0;
    };
    static constexpr uint32_t kAnswerRoom = 80;
    bool AnswerRoom() const { return answeredCount < kAnswerRoom; }
    void Answered(const OdObjId& id, uint32_t block) { answered[answeredCount++] = {id, block}; }

    uint32_t low = 0;   // the span planned: the lowest block of the candidates
    uint32_t high = 0;  // and the highest (the tail clusters come on top)
    bool planned = false;
    BlkClusterRun clusters;
    const tbh_t* file = nullptr;  // the handle the clusters were read on
    uint32_t changes = 0;         // its change count at the read
    Answer answered[kAnswerRoom];
    uint32_t answeredCount = 0;
};
