// A watch's callback for tests: it keeps the kinds of the notes it gets. A note from a server
// arrives on the connection's own thread, so the reader waits (at most half a minute) for the
// first one.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odnote.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class NoteRecorder : public OdCallback {
public:
    int Notify(OdObjectNote* note) override {
        std::lock_guard<std::mutex> lock(section);
        kinds.push_back(note ? note->eventKind : 0);
        told.notify_all();
        return 0;
    }
    // A store watch, flat, that reaches this recorder.
    OdWatchSpec StoreWatch() {
        OdWatchSpec spec(OdWATCH_STORE, OdFLAT,
                         OdMethodRef(this, static_cast<OdCallbackNoteMember>(&NoteRecorder::Notify)));
        spec.watcherKey = GetCallbackId();
        return spec;
    }
    // The kinds so far, once at least one note came or half a minute passed.
    std::vector<int> Kinds() {
        std::unique_lock<std::mutex> lock(section);
        told.wait_for(lock, std::chrono::seconds(30), [&] { return !kinds.empty(); });
        return kinds;
    }

private:
    std::mutex section;
    std::condition_variable told;
    std::vector<int> kinds;
};
