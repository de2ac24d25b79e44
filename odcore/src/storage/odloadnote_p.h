// What the object manager's Get learns of the object it hands out and a load through a reference
// asks right after: whether the object's identity-map entry carries the check-out mark.
//
// OdOnDemand::Get asks, for every object it loads, whether that object is checked out into a
// workspace, a property of the object's entry in the identity map, which Get has just found or
// made. The load puts a note on the thread for the time of its call of the manager's Get; the
// manager's own Get fills it at its end when it can vouch for the answer: the entry it holds is
// the object's and no other entry of the map has its id, so that a look-up by that id finds this
// very entry. The note names the object it answers for, so that an answer of a Get nested inside
// (another object of the same manager) is never taken for the loaded object's; a note left
// unfilled (another manager, a Get overridden, an entry it cannot vouch for, a failed Get) makes
// the load look the entry up as before.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdMgr;
class OdObject;
class OdPtr2Surr;
class OdPtr2SurrTuple;

struct OdLoadNote {
    const OdMgr* manager = nullptr;    // the manager whose Get is to fill it
    const OdObject* object = nullptr;  // the object the answer is of; null: no answer
    bool checkedOut = false;           // the entry's check-out mark
};

// The note the calling thread's load waits for (odmgrobjects.cpp).
ODCORE_EXPORT extern constinit thread_local OdLoadNote* odAwaitedLoadNote __attribute__((tls_model("initial-exec")));

// A note on the calling thread for the next Get of its manager, for the time of a scope; the note
// waited for before (a load further up the thread's stack) is waited for again at its end,
// whatever happened inside.
class OdLoadNoteWait {
public:
    explicit OdLoadNoteWait(OdLoadNote* note) : before(odAwaitedLoadNote) { odAwaitedLoadNote = note; }
    ~OdLoadNoteWait() { odAwaitedLoadNote = before; }
    OdLoadNoteWait(const OdLoadNoteWait&) = delete;
    OdLoadNoteWait& operator=(const OdLoadNoteWait&) = delete;

private:
    OdLoadNote* before;
};

// Fills note (when there is one) with the check-out mark of entry, the tuple at position of map,
// when that tuple is object's and the only one of its id in the map; otherwise leaves it unfilled.
ODCORE_EXPORT void OdFillLoadNote(OdLoadNote* note, const OdPtr2Surr& map, int64_t position,
                                  const OdPtr2SurrTuple* entry, const OdObject* object);

// Fills the note the calling thread waits for, when it is for manager, as OdFillLoadNote does.
inline void OdNoteLoad(const OdMgr* manager, const OdPtr2Surr& map, int64_t position,
                       const OdPtr2SurrTuple* entry, const OdObject* object) {
    if (OdLoadNote* note = odAwaitedLoadNote; note != nullptr && note->manager == manager)
        OdFillLoadNote(note, map, position, entry, object);
}

// Switches the filling off (tests: every load then looks the entry up); on by default.
ODCORE_EXPORT void OdSetLoadNotes(bool on);
// The notes the calling thread's loads filled so far.
ODCORE_EXPORT uint64_t OdLoadNoteAnswers();
