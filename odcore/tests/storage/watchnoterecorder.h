// A watch-note sink for the tests that records each note it is given: the owner told and the
// kind of the event, in order.
#pragma once

#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>

#include <cstdint>
#include <utility>
#include <vector>

class WatchNoteRecorder : public OdWatchNoteSink {
public:
    int Watch(uint32_t owner, const OdRef&, const OdRef&, uint16_t kind, OdDepthMode, uint16_t,
              const OdWatchSpec&, const void*) override {
        notes.push_back({owner, kind});
        return 0;
    }
    std::vector<std::pair<uint32_t, uint16_t>> notes;
};
