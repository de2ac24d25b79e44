// Events of a served database on the wire: what the client's exception object does with the event
// messages the server sends (its callbacks, its abort answer, the buffer of a changed object), and
// what the server's exception object sends for a pending action and a watch.
#include "remotetest.h"

#include <odremote/odclicom.h>
#include <odremote/odclient.h>
#include <odremote/oddbmgr.h>
#include <odremote/odexcpts.h>
#include <odremote/odremoteadmin.h>

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odcallback.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>
#include <odsys/condition.h>
#include <odtypes/odobjid.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace remotetest;
using odremote::OdCommClient;

namespace {

// Refs and watch messages share this class number. The object id 0x77 goes into each event, so a
// test can check that the client's answer carries it back.
constexpr uint16_t kClass = 120;
constexpr uint32_t kExceptId = 0x77;

// Reads a little-endian field at a byte offset, so the bytes 5, 0 give 5. Neither helper checks
// the length: a message must reach at least at + 1 here and at + 3 in Le32At.
uint16_t Le16At(const Bytes& m, size_t at) { return uint16_t(m[at] | (m[at + 1] << 8)); }
uint32_t Le32At(const Bytes& m, size_t at) {
    // Each byte is widened to unsigned before its shift; a plain byte would become a signed int,
    // and a top byte of 0x80 or more would not fit after the shift by 24.
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
           uint32_t(m[at + 3]) << 24;
}

std::string Text(const OdString& s) {
    OdString copy(s);
    const char* text = copy.StrGet();
    // A null text becomes an empty string, so callers can join the result without a check.
    return text ? std::string(text, copy.Len()) : std::string();
}

// The program's callbacks: each answers what the test set and counts its calls.
struct Callbacks : OdActionCallback, OdExceptionCallback {
    // The comma operator counts the call and then answers 0, which asks for nothing.
    int ActionStarting() override { return ++starting, 0; }
    int ActionTerminated() override { return ++terminated, 0; }
    int ActionPending(int value) override {
        ++pending;
        lastValue = value;
        // An answer of 4 asks for an abort; the tests set it before they deliver the event.
        return pendingAnswer;
    }
    int Information(OdInformation& info) override {
        ++informed;
        // Both texts are joined with a bar so that one comparison checks their content and their
        // order. lastValue is shared with ActionPending and holds the value of whichever call came
        // last.
        lastText = Text(info.text) + "|" + Text(info.secondText);
        lastValue = info.value;
        return informationAnswer;
    }
    int starting = 0, terminated = 0, pending = 0, informed = 0;
    int pendingAnswer = 0, informationAnswer = 0, lastValue = 0;
    std::string lastText;
};

// A record image of ref in the cache: the header and four bytes of data.
std::unique_ptr<OdPersClassBuffer> Image(OdBufferCollection* cache, const OdRef& ref,
                                         uint32_t data) {
    unsigned short hit = 0;
    OdObjId id = ref.GetObjId();
    auto buffer = std::make_unique<OdPersClassBuffer>(cache, 0, 0, id, 0, 4, hit);
    buffer->WriteHeader(OdRecordHeader(ref));
    uint32_t window = 4;
    // The data word lies four bytes past the record header, behind the entry's own prefix.
    // CachedData computes the same offset, so the two must change together or the tests read a
    // different word from the one written here.
    const uint32_t at = buffer->GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
    if (unsigned char* p = buffer->GetBIData()->Seek(static_cast<int32_t>(at), 0, &window))
        std::memcpy(p, &data, 4);
    return buffer;
}

// The data word of the object's image in the cache; -1 when the cache holds none.
int64_t CachedData(OdBufferCollection* cache, const OdRef& ref) {
    // With no class or object yet, the buffer is only a means to look the object up; Register
    // below ties it to the id.
    OdPersClassBuffer buffer(cache, 0);
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    // A lookup without a hit means that the cache has no such record. The result is 64 bits wide
    // so that -1 stays apart from all 32-bit data words.
    if (buffer.Register(ok, id, hit, 0, OdREG_READ, 1) != 0 || !hit || !buffer.GetEntry()) return -1;
    uint32_t data = 0, window = 4;
    const uint32_t at = buffer.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
    if (unsigned char* p = buffer.GetBIData()->Seek(static_cast<int32_t>(at), 0, &window))
        std::memcpy(&data, p, 4);
    return data;
}

// An event message as the server of that version sends it.
Bytes Event(uint16_t id, uint16_t code, const std::function<void(TestComm&)>& write = nullptr,
            uint16_t version = 1293) {
    // The message is marshalled by a real writer onto a throwaway channel and taken from what that
    // channel recorded, so the bytes have the framing that the client expects. Only EXPECT checks
    // can stand here, since a fatal ASSERT returns no value.
    ScriptChannel scratch;
    TestComm writer(&scratch, version);
    EXPECT_EQ(writer.StartWriting(&id, 0), 0);
    // The word 0xAA70 marks an event, where a reply has 0xAA10 and the client's answer 0xAA60. The
    // tests find this word at offset 16 and the service code at offset 18.
    writer.PutComRegId(0xAA70, kExceptId);
    writer.SetServiceCode(code);
    if (write) write(writer);
    EXPECT_EQ(writer.WriteMessage(0), 0);
    return scratch.sent.back();
}

// A reply to the client's request id with the body write() marshals.
Bytes Reply(uint16_t id, const std::function<void(TestComm&)>& write = nullptr) {
    ScriptChannel scratch;
    TestComm writer(&scratch, 1293);
    EXPECT_EQ(writer.StartWriting(&id, 0), 0);
    // No service code is set, so it reads as 0; Receive relies on that to tell the reply from an
    // event.
    writer.PutComRegId(0xAA10, 1);
    if (write) write(writer);
    EXPECT_EQ(writer.WriteMessage(0), 0);
    return scratch.sent.back();
}

class ClientEventTest : public ::testing::Test {
protected:
    // Both contexts are opened once for a whole suite and closed in reverse order. ServerEventTest
    // inherits the pair, so its suite opens and closes them too.
    static void SetUpTestSuite() {
        ___OdExtendedContext(1);
        ___OdTypemgrContext(1);
    }
    static void TearDownTestSuite() {
        ___OdTypemgrContext(0);
        ___OdExtendedContext(0);
    }
    void SetUp() override {
        comm = std::make_unique<OdCommClient>(&base);
        comm->SetChannel(&channel);
        // 1293 is 0x50D, above both version limits in WatchEvent (0x500 and 0x506), so by default
        // a watch message has all its optional fields.
        comm->SetPartnerVersion(1293);
        admin = std::make_unique<OdRemoteAdmin>(&base, 3, comm.get(), 0x5A5A);
        base.SetAdmin(admin.get());
        except = new OdClientExcept(&base);
        // The base gets a plain pointer to the exception object, which the fixture itself deletes
        // in TearDown.
        base.except = except;
        base.GetExcMgr()->SetActionCallback(&callbacks);
        base.GetExcMgr()->SetExceptionCallback(&callbacks);
    }
    void TearDown() override {
        // Things are taken down from the outside in: the callbacks are detached, then the base's
        // pointer to the exception object is cleared before the object is deleted. The admin is
        // likewise unset before it is destroyed, so the base keeps no dangling pointer.
        base.GetExcMgr()->SetActionCallback(nullptr);
        base.GetExcMgr()->SetExceptionCallback(nullptr);
        base.except = nullptr;
        delete except;
        // A test that stopped at a fatal check may have left a message open on this thread; it is
        // ended here so that the next test starts without a current job.
        if (odremote::OdCommunication::Job()) comm->EndReading();
        base.SetAdmin(nullptr);
        admin.reset();
        comm->SetChannel(nullptr);
    }

    // The events arrive while the client waits for the reply to its request 3: they are handled
    // on the waiting thread, and the wait ends with the reply.
    void Receive(const std::vector<Bytes>& events) {
        // Everything is queued before the read starts, with the reply last, so a single thread can
        // play both sides without waiting for more input. An empty list serves tests that have
        // already put their event on the channel.
        for (const Bytes& e : events) channel.Deliver(e);
        channel.Deliver(Reply(3));
        uint16_t id = 3;
        // The events need not have id 3: the server tests queue one with id 42, and it is handled
        // during this same wait. A failure here leaves only Receive, not the test that called it.
        ASSERT_EQ(comm->ReadMessage(&id), 0);
        EXPECT_EQ(comm->Servicecode(), 0) << "the reply, not an event, ends the wait";
        comm->EndReading();
    }

    // The channel and the base are declared before comm and admin, so they are destroyed after the
    // objects that were given their addresses.
    ScriptChannel channel;
    OdBase base;
    Callbacks callbacks;
    OdClientExcept* except = nullptr;
    std::unique_ptr<OdCommClient> comm;
    std::unique_ptr<OdRemoteAdmin> admin;
};

Bytes Pending(uint16_t id, int16_t count) {
    // The second argument of PutData is the type code of the field and the third the number of
    // items. Code 1 is a signed 16-bit number, so a count of 5 makes the body 5, 0.
    return Event(id, 0x6002, [&](TestComm& w) { w.PutData(&count, 1, 1); });
}

Bytes Information(uint16_t id, int32_t value) {
    return Event(id, 0x6008, [&](TestComm& w) {
        const OdString first("copied"), second("blocks");
        // The client reads the fields in this order: a signed 32-bit value (code 7), then two
        // strings (code 11). UnknownAndBrokenEventsEndTheirMessageWithAnError sends the value
        // alone to show what a cut-off body does.
        w.PutData(&value, 7, 1);
        w.PutData(&first, 11, 1);
        w.PutData(&second, 11, 1);
    });
}

TEST_F(ClientEventTest, AnAbortAnswerGoesBackOnTheEventsIdAndTheStateStaysUntilTheNextAction) {
    // The user aborts at the second pending call.
    callbacks.pendingAnswer = 0;
    // State 0 with a callback answer of 0 is the plain case: the program is called with the count
    // 10, nothing is written, and the state does not move.
    Receive({Pending(3, 10)});
    EXPECT_EQ(callbacks.pending, 1);
    EXPECT_EQ(callbacks.lastValue, 10);
    EXPECT_TRUE(channel.sent.empty()) << "an answer that is not 4 is not sent";
    EXPECT_EQ(except->State(), 0);

    callbacks.pendingAnswer = 4;
    // The answer 4 does two things: it sends one message with code 0x6004 back to the server, and
    // it sets the state to 4, which silences the events that follow.
    Receive({Pending(3, 20)});
    EXPECT_EQ(callbacks.pending, 2);
    ASSERT_EQ(channel.sent.size(), 1u);
    const Bytes& answer = channel.sent[0];
    EXPECT_EQ(Le16At(answer, 2), 3) << "the id of the request whose action runs";
    EXPECT_EQ(Le32At(answer, 8), kExceptId) << "the object id of the event";
    EXPECT_EQ(Le16At(answer, 16), 0xAA60);
    EXPECT_EQ(Le16At(answer, 18), 0x6004);
    // The length field counts the header too, so 40 is the size of a message that has nothing
    // after it.
    EXPECT_EQ(Le32At(answer, 4), 40u) << "no body";
    EXPECT_EQ(except->State(), 4);

    // While the state is 4 neither pending nor information calls anybody or answers.
    Receive({Pending(3, 30), Information(3, 7)});
    EXPECT_EQ(callbacks.pending, 2);
    EXPECT_EQ(callbacks.informed, 0);
    EXPECT_EQ(channel.sent.size(), 1u);

    // The next action starts afresh.
    Receive({Event(3, 0x6001), Pending(3, 40), Event(3, 0x6003)});
    EXPECT_EQ(callbacks.starting, 1);
    EXPECT_EQ(callbacks.terminated, 1);
    EXPECT_EQ(callbacks.pending, 3);
    EXPECT_EQ(except->State(), 4) << "the pending call after the start was answered 4 again";
    EXPECT_EQ(channel.sent.size(), 2u);
}

TEST_F(ClientEventTest, InformationIsAnsweredOnlyWhenTheCallbackAsksToAbort) {
    Receive({Information(3, 7)});
    EXPECT_EQ(callbacks.informed, 1);
    EXPECT_EQ(callbacks.lastText, "copied|blocks");
    EXPECT_EQ(callbacks.lastValue, 7);
    EXPECT_TRUE(channel.sent.empty());

    callbacks.informationAnswer = 4;
    // The first call was answered 0 and sent nothing, so the one message found below belongs to
    // this second call.
    Receive({Information(3, 8)});
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(Le16At(channel.sent[0], 18), 0x6004);
    EXPECT_EQ(Le16At(channel.sent[0], 2), 3);
}

TEST_F(ClientEventTest, UnknownAndBrokenEventsEndTheirMessageWithAnError) {
    // An unknown code gives -2516 and a body that ends too early gives -2503. In the last case the
    // value can be read but the first text cannot, and the callback must not run with half of its
    // data.
    struct Case {
        const char* name;
        Bytes event;
        int expected;
    } cases[] = {
        {"an unknown code", Event(3, 0x6007), -2516},
        {"a pending event without its count", Event(3, 0x6002), -2503},
        {"information without its texts",
         Event(3, 0x6008, [](TestComm& w) { const int32_t v = 1; w.PutData(&v, 7, 1); }), -2503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel.Deliver(c.event);
        uint16_t id = 0;
        // Peeking and calling Serve directly, instead of going through Receive, lets the test see
        // the error code, both as the return value and in result.
        ASSERT_EQ(comm->PeekMessage(&id), 0);
        int result = 0;
        EXPECT_EQ(except->Serve(comm.get(), result), c.expected);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(odremote::OdCommunication::Job(), nullptr) << "the message was ended";
        EXPECT_TRUE(channel.sent.empty());
        // The counters are not reset between the cases, so the sum shows that no case so far has
        // reached a callback.
        EXPECT_EQ(callbacks.pending + callbacks.informed, 0);
    }
}

TEST_F(ClientEventTest, AClosedResourceWatcherRefusesTheEvent) {
    OdLockableResourceWatcher* watcher = new OdLockableResourceWatcher;
    except->SetResourceWatcher(watcher);
    // While events are disabled Serve fails without calling the program, yet it still ends the
    // message. The Receive after the enabling depends on that, because it reads from the same
    // channel on the same thread.
    ASSERT_EQ(except->DisableFurtherEvents(), 0);
    channel.Deliver(Pending(3, 5));
    uint16_t id = 0;
    ASSERT_EQ(comm->PeekMessage(&id), 0);
    int result = 0;
    EXPECT_NE(except->Serve(comm.get(), result), 0);
    EXPECT_EQ(callbacks.pending, 0);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
    ASSERT_EQ(except->EnableFurtherEvents(), 0);
    Receive({Pending(3, 6)});
    EXPECT_EQ(callbacks.pending, 1) << "open again";
}

// A watch message of a server of the version, in the layout the client reads.
Bytes WatchEvent(uint16_t version, const OdRef& ref, uint16_t kind, uint32_t transactionWord,
                 OdPersClassBuffer* buffer, uint32_t key = 99) {
    // The id 0xFFFF belongs to no request: a watch comes on its own and not as part of an action
    // that the client waits for.
    return Event(0xFFFF, 0x6005, [&](TestComm& w) {
        const OdRef none;
        const uint16_t mode = 3, flags = 0;
        // The order of these fields is the format itself. The reader knows from the version and
        // the kind which optional parts follow, so a field added or left out on one side shifts
        // all that come after it.
        w.PutData(&ref, 17, 1);
        w.PutData(&none, 17, 1);
        w.PutData(&kind, 5, 1);
        w.PutData(&mode, 5, 1);
        w.PutDepthMode(OdFLAT);
        w.PutData(&key, 6, 1);
        w.PutData(&flags, 5, 1);
        // The transaction word is present from version 0x500 and the two cause words from 0x506.
        // So 0x4FF has neither, 0x505 has the word only, and 1293 has both.
        if (version >= 0x500) w.PutData(&transactionWord, 6, 1);
        w.PutDepthMode(OdFLAT);
        // Only kind 3, a changed object, carries a class number and a record. For other kinds the
        // buffer is not touched and may be null.
        if (kind == 3) {
            const int16_t cls = kClass;
            w.PutData(&cls, 1, 1);
            w.PutDataBuf(buffer);
        }
        if (version >= 0x506) {
            const uint32_t cause[2] = {5, 6};
            w.PutData(cause, 6, 2);
        }
    }, version);
}

TEST_F(ClientEventTest, AChangedObjectsBufferReachesTheCacheWhateverTheServersVersion) {
    // The server's image lives in a cache of its own, so the new value can reach the client's
    // cache only through the message.
    OdBufferCollection serverCache(nullptr, 4);
    OdBufferCollection* cache = base.GetMgr()->GetBuffers();
    for (const uint16_t version : {uint16_t(1293), uint16_t(0x505), uint16_t(0x4FF)}) {
        SCOPED_TRACE(version);
        // The object numbers come out as 45, 44 and 45, so the last pass meets the object of the
        // first again. The check for 1 below confirms that its record was put back to the old
        // value before the message is served.
        const OdRef ref(OdObjId(1, 40 + version % 7), 0, OdClassId(kClass, 1));
        // The client holds the object as it was; the server's image is the changed one.
        auto old = Image(cache, ref, 1);
        // The hold is taken before the buffer object goes away; the lookup that follows must still
        // find the record with its old value.
        old->GetEntry()->Hold();
        old.reset();
        ASSERT_EQ(CachedData(cache, ref), 1);
        auto changed = Image(&serverCache, ref, 2);
        comm->SetPartnerVersion(version);
        // No transaction of this client watches (word 77): the cache changes, nobody is told.
        channel.Deliver(WatchEvent(version, ref, 3, 77, changed.get()));
        uint16_t id = 0;
        ASSERT_EQ(comm->PeekMessage(&id), 0);
        int result = -1;
        EXPECT_EQ(except->Serve(comm.get(), result), 0);
        EXPECT_EQ(odremote::OdCommunication::Job(), nullptr) << "read to its end and ended";
        EXPECT_EQ(CachedData(cache, ref), 2);
        EXPECT_TRUE(channel.sent.empty()) << "a watch is never answered";
    }
}

// A watch callback that counts its notes.
class WatchTarget : public OdCallback {
public:
    int Notify(OdObjectNote*) override { return ++told, 0; }
    int told = 0;
};

TEST_F(ClientEventTest, TheWatchGoesOnlyToATransactionWithTheWordTheMessageNames) {
    // A transaction resource of the handle registered on the server with the word 9 (handle 5),
    // and one never registered there (word 0) in some of the cases.
    OdShadowTransaction plain(&base, nullptr), served(&base, nullptr);
    // The reply is queued first because RegisterTransaction reads it on this same thread. It gives
    // handle 5 for the word 9: the transaction carries the 5 while the server's messages name the
    // 9.
    channel.Deliver(Reply(1, [](TestComm& w) { const uint32_t handle = 5; w.PutData(&handle, 6, 1); }));
    uint32_t handle = 0;
    ASSERT_EQ(comm->RegisterTransaction(9, handle), 0);
    ASSERT_EQ(handle, 5u);
    served.SetUserWord(handle);
    ASSERT_EQ(base.AddTransactionResource(&served), 0);
    // The registration request is dropped from the record, so the check at the end of the test
    // sees nothing but answers to watches.
    channel.sent.clear();

    WatchTarget target;
    OdWatchSpec spec(3, OdFLAT, OdMethodRef(&target, static_cast<OdCallbackNoteMember>(&WatchTarget::Notify)));
    // The message carries this key, and the client finds the registered callback by it. WatchEvent
    // is therefore given the same key and not its default of 99.
    spec.watcherKey = target.GetCallbackId();
    ASSERT_EQ(base.GetMgr()->RegisterCallback(&spec), 0);
    const OdRef ref(OdObjId(1, 50), 0, OdClassId(kClass, 1));
    struct Case {
        const char* name;
        uint16_t version;
        // For version 0x4FF the word is not marshalled, so the 0 in the table is never sent. The
        // client then looks for a transaction without a registration: plain when it was added,
        // none when it was not.
        uint32_t word;
        bool withUnregistered;
        int calls;
    } cases[] = {
        {"the registered transaction's word", 1293, 9, true, 1},
        {"a word no transaction of the client has", 1293, 10, true, 0},
        {"a server without the word: a transaction without one", 0x4FF, 0, true, 1},
        {"a server without the word, every transaction registered", 0x4FF, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withUnregistered) {
            ASSERT_EQ(base.AddTransactionResource(&plain), 0);
        }
        target.told = 0;
        comm->SetPartnerVersion(c.version);
        // Kind 1 brings no record, so the null buffer is allowed.
        channel.Deliver(WatchEvent(c.version, ref, 1, c.word, nullptr, spec.watcherKey));
        uint16_t id = 0;
        ASSERT_EQ(comm->PeekMessage(&id), 0);
        int result = -1;
        EXPECT_EQ(except->Serve(comm.get(), result), 0);
        EXPECT_EQ(target.told, c.calls);
        // The unregistered transaction is taken out after each case that added it, or the last
        // case would still find it and make a call.
        if (c.withUnregistered) {
            base.RemoveTransactionResource(&plain);
        }
    }
    EXPECT_TRUE(channel.sent.empty()) << "a watch is never answered";
    // The callback and the served transaction are locals, while the base lives until the fixture
    // is gone, so both are unregistered before they go out of scope.
    EXPECT_EQ(base.GetMgr()->UnregisterCallback(&spec), 0);
    base.RemoveTransactionResource(&served);
}

// ---- the server's side ---------------------------------------------------------------------------

// A client record of the server over a scripted channel, the calling thread's current client
// while it lives.
struct ServedClient {
    explicit ServedClient(ScriptChannel& channel) : client(&channel, nullptr, nullptr, nullptr, 7) {
        // The former process is kept and put back on destruction, so such objects can be nested as
        // long as they end in reverse order.
        previous = *OdGetCurrentProcess();
        *OdGetCurrentProcess() = &client;
    }
    ~ServedClient() {
        *OdGetCurrentProcess() = previous;
        // The destructor's body runs before the member client is destroyed, so the client already
        // has no channel by then.
        client.channel = nullptr;  // no server to tell of the disconnection
    }
    OdClient client;
    OdProcess* previous = nullptr;
};

// Both ends run on one thread. What the server sends collects in clientChannel.sent and is handed
// to channel for the inherited client; the client's answers in channel.sent go back the other way.
class ServerEventTest : public ClientEventTest {
protected:
    void SetUp() override {
        ClientEventTest::SetUp();
        serverExcept = std::make_unique<OdServerExcept>(&served);
        // At rate 1 each pending call is reported, which the tests count on when they expect one
        // event for one call.
        served.GetExcMgr()->SetPendingRate(1);
        serverExcept->Reset(0);
    }
    void TearDown() override {
        serverExcept.reset();
        ClientEventTest::TearDown();
    }

    ScriptChannel clientChannel;
    OdBase served;
    std::unique_ptr<OdServerExcept> serverExcept;
};

TEST_F(ServerEventTest, AnAbortAnswerWaitingOnTheRequestsIdStopsTheAction) {
    ServedClient serving(clientChannel);
    // The server's exception object takes the id for its events from the thread, so it must be set
    // before each part in which this thread plays the server.
    odremote::OdCommunication::LastID(42);  // the request being served
    EXPECT_EQ(serverExcept->ActionPending(5), 0) << "no answer waiting: the action goes on";
    ASSERT_EQ(clientChannel.sent.size(), 1u);
    const Bytes& event = clientChannel.sent[0];
    EXPECT_EQ(Le16At(event, 2), 42);
    EXPECT_EQ(Le16At(event, 16), 0xAA70);
    EXPECT_EQ(Le16At(event, 18), 0x6002);
    EXPECT_EQ(Body(event), (Bytes{5, 0}));

    // The client read it on the waiting thread and answered 4: the next pending call finds the
    // answer and the action stops; from then on nothing more is sent.
    channel.Deliver(event);
    callbacks.pendingAnswer = 4;
    // The event is already queued with id 42; Receive adds only the reply that ends the wait. The
    // client's abort answer then lies in channel.sent.
    Receive({});
    ASSERT_EQ(channel.sent.size(), 1u);
    clientChannel.Deliver(channel.sent[0]);
    odremote::OdCommunication::LastID(42);  // this thread played the client meanwhile
    // The call first sends its event with 6 and then finds the answer, so the count of sent
    // messages is 2. The call with 7 returns 4 from the remembered state and sends nothing.
    EXPECT_EQ(serverExcept->ActionPending(6), 4);
    EXPECT_EQ(serverExcept->ActionPending(7), 4);
    EXPECT_EQ(clientChannel.sent.size(), 2u) << "the second event went before the answer was read";
    EXPECT_EQ(*odremote::OdCommunication::LastID(0), 42) << "the reply still takes the request's id";
}

TEST_F(ServerEventTest, AnotherMessageOnTheRequestsIdDoesNotStopTheAction) {
    ServedClient serving(clientChannel);
    odremote::OdCommunication::LastID(42);
    // The id matches the request but the code is 0x6008 and not the abort code 0x6004. The message
    // is consumed without stopping the action, and the second pending call shows that no abort was
    // remembered.
    clientChannel.Deliver(Event(42, 0x6008, [](TestComm& w) { const int32_t v = 1; w.PutData(&v, 7, 1); }));
    EXPECT_EQ(serverExcept->ActionPending(5), 0);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr) << "the stray message was dropped";
    EXPECT_EQ(serverExcept->ActionPending(6), 0);
}

TEST_F(ServerEventTest, EventsWithoutAClientOrWithEventsOffSendNothing) {
    odremote::OdCommunication::LastID(42);
    // The id is set but no client is current, so the missing client alone keeps the event back.
    // Below a client is present and the flags are 0, which tests the other condition by itself.
    EXPECT_EQ(serverExcept->ActionPending(5), 0) << "no client served on this thread";
    OdInformation info;
    EXPECT_EQ(serverExcept->Information(info), 0);
    ServedClient serving(clientChannel);
    serverExcept->SetFlags(0);
    EXPECT_EQ(serverExcept->ActionPending(5), 0);
    EXPECT_EQ(serverExcept->Information(info), 0);
    EXPECT_TRUE(clientChannel.sent.empty());
}

TEST_F(ServerEventTest, InformationGoesOnTheRequestsIdWithoutWaitingForAnAnswer) {
    ServedClient serving(clientChannel);
    odremote::OdCommunication::LastID(42);
    OdInformation info;
    info.value = 12;
    info.text = OdString("copied");
    info.secondText = OdString("blocks");
    EXPECT_EQ(serverExcept->Information(info), 0);
    ASSERT_EQ(clientChannel.sent.size(), 1u);
    EXPECT_EQ(Le16At(clientChannel.sent[0], 2), 42);
    EXPECT_EQ(Le16At(clientChannel.sent[0], 16), 0xAA70);
    EXPECT_EQ(Le16At(clientChannel.sent[0], 18), 0x6008);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr) << "nothing was read";

    // The client reads the three fields.
    channel.Deliver(clientChannel.sent[0]);
    // The client has read its fields in the order in which the server wrote them, so a change of
    // order on one side only would fail here.
    Receive({});
    EXPECT_EQ(callbacks.informed, 1);
    EXPECT_EQ(callbacks.lastValue, 12);
    EXPECT_EQ(callbacks.lastText, "copied|blocks");
}

TEST_F(ServerEventTest, AWatchGoesToTheWatchersChannelAndLeavesTheCallersMessageAlone) {
    // The thread serves another client whose request is being read (a batch of writes).
    ScriptChannel callerChannel;
    ServedClient caller(callerChannel);
    TestComm callerComm(&callerChannel);
    callerChannel.Deliver(Event(12, 0x4018));
    // Peeking makes the caller's request the current job of this thread. Watch has to write to
    // another channel meanwhile and leave the job, the last id and the current process as they
    // were.
    ASSERT_EQ(callerComm.PeekMessage(nullptr), 0);
    OdCommJob* reading = odremote::OdCommunication::Job();
    const int32_t lastId = *odremote::OdCommunication::LastID(0);

    ScriptChannel watcherChannel;
    OdClient watcher(&watcherChannel, nullptr, nullptr, nullptr, 8);
    // The watcher is not the thread's current client; Watch reaches its channel through this
    // transaction.
    OdTransaction transaction(&watcher);
    OdBufferCollection serverCache(nullptr, 4);
    const OdRef ref(OdObjId(1, 77), 0, OdClassId(kClass, 1));
    auto changed = Image(&serverCache, ref, 9);
    OdOnDemand object(ref, &served), related;
    // Kind 3 makes the message carry the changed record, so a buffer must be passed to Watch along
    // with the note.
    OdObjectNote note(&object, &related, 3, OdFLAT, 0);
    OdWatchSpec spec(3, OdFLAT);
    spec.watcherKey = 99;
    EXPECT_EQ(serverExcept->Watch(&transaction, &note, &spec, changed.get()), 0);

    EXPECT_TRUE(callerChannel.sent.empty());
    ASSERT_EQ(watcherChannel.sent.size(), 1u);
    const Bytes& event = watcherChannel.sent[0];
    EXPECT_EQ(Le16At(event, 2), 0xFFFF) << "the watcher's asynchronous id";
    EXPECT_EQ(Le16At(event, 16), 0xAA70);
    EXPECT_EQ(Le16At(event, 18), 0x6005);
    EXPECT_EQ(odremote::OdCommunication::Job(), reading);
    EXPECT_EQ(*odremote::OdCommunication::LastID(0), lastId);
    EXPECT_EQ(*OdGetCurrentProcess(), &caller.client);
    // As in ServedClient, the channel is cleared before the client is destroyed.
    watcher.channel = nullptr;

    // The client (of the watcher's version) finds the changed record in its cache.
    callerComm.EndReading();
    OdBufferCollection* cache = base.GetMgr()->GetBuffers();
    // The message was laid out for the watcher's version, and the reader must assume the same one
    // to find the optional fields.
    comm->SetPartnerVersion(watcher.ClientVersion());
    channel.incoming.clear();
    channel.Deliver(event);
    uint16_t id = 0;
    ASSERT_EQ(comm->PeekMessage(&id), 0);
    int result = -1;
    EXPECT_EQ(except->Serve(comm.get(), result), 0);
    // The client's cache held no record of this object before, so a changed record is also stored
    // when there is no old one to replace.
    EXPECT_EQ(CachedData(cache, ref), 9);
}

}  // namespace
