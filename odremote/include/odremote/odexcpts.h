// Events of a served database: the server tells a client about changes of the objects it watches,
// about long actions (pending at a rate, with the chance to abort) and about information texts;
// the client runs its own callbacks for them.
//
// OdServerExcept is the exception object of a database on the server: the kernel raises its events
// through it, and it turns them into messages (kind 0xAA70) on the channel of the client
// concerned. OdClientExcept is the exception object of a database opened through a server: the
// client's event dispatcher hands it every event message, it reads it and calls the callbacks of
// the database's exception manager or the watch callbacks.
//
// Event messages (bodies in the marshalled forms of odcommunication.h; V the partner's version):
//   0x6001  action starting          (none)            client: state 0, ActionStarting
//   0x6002  action pending           short count       client: ActionPending unless state 4
//   0x6003  action terminated        (none)            client: ActionTerminated
//   0x6004  abort (client's answer)  (none)            same message id as the 0x6002/0x6008
//   0x6005  watch                    see below         client: the watch callbacks
//   0x6008  information              int value, two strings
// 0x6005: reference object, reference related object, word kind, word watch mode, depth, dword
// watch word, word flags, [V >= 0x500: dword client word of the watching transaction], depth of
// the note, [kind 3: short class number, class buffer], [V >= 0x506: dword client number and
// dword client word of the transaction that caused the change, 0 0 without one].
#pragma once

#include <odremote/odcommunication.h>
#include <odremote/odremote_export.h>

#include <odcore/odexcept.h>

#include <cstdint>

namespace odremote {

inline constexpr uint16_t OdEV_ACTION_STARTING = 0x6001;
inline constexpr uint16_t OdEV_ACTION_PENDING = 0x6002;
inline constexpr uint16_t OdEV_ACTION_TERMINATED = 0x6003;
inline constexpr uint16_t OdEV_ABORT = 0x6004;
inline constexpr uint16_t OdEV_WATCH = 0x6005;
inline constexpr uint16_t OdEV_INFORMATION = 0x6008;

// The partner versions from which a watch message carries the client word of the watching
// transaction, and the words of the transaction that caused the change.
inline constexpr uint16_t OdEV_CLIENT_WORD_VERSION = 0x500;
inline constexpr uint16_t OdEV_CAUSE_VERSION = 0x506;

// The result of a callback that asks to abort the running action.
inline constexpr int OdEV_STATE_ABORT = 4;

}  // namespace odremote

// Hands the event messages of a communication to whoever handles them. A message its Dispatch
// left current is ended.
class ODREMOTE_EXPORT OdEventDispatcher : public odremote::OdCommNotificationHandler {
public:
    ~OdEventDispatcher() override;
    virtual int Dispatch(odremote::OdCommunication* communication);
    void Handle(odremote::OdCommunication* communication) override;
};

// The client's: the Serve of the exception object of the communication's database; without one
// the message is ended and -2501 answered.
class ODREMOTE_EXPORT OdClientEventDispatcher : public OdEventDispatcher {
public:
    int Dispatch(odremote::OdCommunication* communication) override;
};

// The server's: the server receives no events; 0.
class ODREMOTE_EXPORT OdServerEventDispatcher : public OdEventDispatcher {
public:
    int Dispatch(odremote::OdCommunication*) override { return 0; }
};

// The exception object of a database opened through a server.
class ODREMOTE_EXPORT OdClientExcept : public OdLocalExcept {
public:
    // With a resource watcher that counts the handlers running (closing waits for them).
    explicit OdClientExcept(OdBase* database);

    // One event message, current and being read on communication: counted by the resource
    // watcher (a closed watcher: the message is ended, its failure answered), read, ended and
    // handled by its code's reader; another code is ended and answers -2516. result and the
    // return value are the reader's result.
    int Serve(OdClientServerComm* communication, int& result) override;

    // State 0, then the exception manager's ActionStarting.
    virtual int ReadActionStarting(odremote::OdCommunication* communication);
    // The count, then: state 4 answers 4 and calls nothing; otherwise the state becomes the
    // exception manager's answer, and an answer of 4 goes back as 0x6004 on the message's id and
    // object id (its error, else 4); any other answer gives 0.
    virtual int ReadActionPending(odremote::OdCommunication* communication);
    virtual int ReadActionTerminated(odremote::OdCommunication* communication);
    // The watch message: a kind-3 buffer goes into the database's buffer cache first. Then,
    // under the database's writer lock, the transaction resource whose client word the message
    // names gets the watch callbacks in its transaction; none (or a broken-off message) gives 0.
    virtual int ReadWatch(odremote::OdCommunication* communication);
    // As ReadActionPending, with the exception manager's Information.
    int ReadInformation(odremote::OdCommunication* communication);

    // 4 once the user asked to abort the running action, until the next action starts.
    int32_t State() const { return lastPendingResult; }

private:
    // Sets the state from a callback's answer; sends 0x6004 for an answer of 4.
    int Answer(odremote::OdCommunication* communication, int answer, uint32_t objectId);
};

// The exception object of a database on the server.
class ODREMOTE_EXPORT OdServerExcept : public OdExcept {
public:
    explicit OdServerExcept(OdBase* database);

    // The client learns of these from its own requests' replies: nothing is sent; 0.
    int ActionStarting() override;
    int ActionTerminated() override;
    // When a pending call is due and the calling thread serves a client: 0x6002 with the count on
    // the id of the request being served; a 0x6004 already waiting on that id makes the state 4
    // and the answer 4 (the action stops). While the state is 4: 4, nothing sent. The write's
    // error when it fails; else 0.
    int ActionPending(short count) override;
    // 0x6005 on the channel of the client that owns the watching transaction (on its
    // asynchronous id). The calling thread's current message, last id and current client are kept
    // around the write. The write's error; 0 when no client is to be told.
    int Watch(const OdTransaction* transaction, OdObjectNote* note, OdWatchSpec* spec,
              OdPersClassBuffer* buffer) override;
    // 0x6008 to the client the calling thread serves, on its request's id; no answer awaited.
    int Information(OdInformation& info) override;
};
