// The administration of a database on a server, seen on the wire: the client's requests written
// to a scripted channel (what is sent, what is not, what a reply leaves behind), the sealed
// log-in password, and the served administration of a real odserver.
#include "remotetest.h"

#include <odremote/odauth.h>
#include <odremote/odclicom.h>
#include <odremote/odcommjob.h>
#include <odremote/odprofile.h>
#include <odremote/odremoteadmin.h>
#include <odremote/odservicecodes.h>

#include <odbasics/memfile.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjstate.h>
#include <odcore/odrevlog.h>
#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace remotetest;
using odremote::OdCommClient;

namespace {

// An arbitrary id for the served object. The fixture hands it to the administration, writes it
// into replies and looks for it in requests, so the three places must agree.
constexpr uint32_t kAdminId = 0x5A5A;

// Combines two bytes with the low one first: 0x10 followed by 0x30 gives 0x3010. Nothing checks
// the length, so the caller must know that at + 1 is inside the message.
uint16_t Le16At(const Bytes& m, size_t at) { return uint16_t(m[at] | (m[at + 1] << 8)); }
// Each byte is widened to uint32_t before it is shifted. Left as an int, a top byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t Le32At(const Bytes& m, size_t at) {
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
           uint32_t(m[at + 3]) << 24;
}

// Drives a client administration without a server. Requests pile up in channel.sent, and replies
// are taken from channel.incoming. Everything runs in one thread, so a reply has to be queued
// before the call that will read it.
class AdminWireTest : public ::testing::Test {
protected:
    // The type manager the messages are marshalled with, whatever suites ran before.
    static void SetUpTestSuite() {
        // The two contexts are taken in this order and given back in the reverse order by
        // TearDownTestSuite.
        ___OdExtendedContext(1);
        ___OdTypemgrContext(1);
    }
    static void TearDownTestSuite() {
        ___OdTypemgrContext(0);
        ___OdExtendedContext(0);
    }
    void SetUp() override {
        comm = std::make_unique<OdCommClient>(nullptr);
        comm->SetChannel(&channel);
        comm->SetPartnerVersion(1293);
        comm->SetPartnerProtocolType(1);
        // There is no database object behind this administration: it gets database number 3, the
        // client and a ready id directly. Making it sends nothing, so tests can count messages
        // from zero.
        admin = std::make_unique<OdRemoteAdmin>(nullptr, 3, comm.get(), kAdminId);
    }
    void TearDown() override {
        // The administration goes first because it uses the client through a plain pointer. A
        // message that a failed test left open is then abandoned, and the channel is detached
        // while both objects still exist.
        admin.reset();
        if (odremote::OdCommunication::Job()) comm->AbortWriting();
        comm->SetChannel(nullptr);
    }

    // A reply with the return code and the body write() marshals, queued for the next read.
    void Reply(int16_t ret, const std::function<void(TestComm&)>& write = nullptr) {
        // The reply is produced by a real writer on a scratch channel, so its header and
        // marshalling are the ones the client expects. An ASSERT that fails in here leaves only
        // this helper; the calling test goes on.
        ScriptChannel scratch;
        TestComm writer(&scratch, 1293);
        uint16_t id = 0;
        ASSERT_EQ(writer.StartWriting(&id, 0), 0);
        writer.PutComRegId(0xAA30, kAdminId);
        if (write) write(writer);
        ASSERT_EQ(writer.WriteMessage(ret), 0);
        Bytes m = scratch.sent.back();
        // The return code is set by hand in bytes 12 and 13, low byte first. For -2201, which is
        // 0xF767 in 16 bits, they become 0x67 and 0xF7. The cast to uint16_t keeps the sign out of
        // the shift.
        m[12] = uint8_t(ret);
        m[13] = uint8_t(uint16_t(ret) >> 8);
        channel.Deliver(m);
    }

    // The service code, the served object and the database of the sent message i.
    void ExpectRequest(size_t i, uint16_t service) {
        // Guards the index before the fixed offsets are read. In this header form the object id is
        // at byte 8, the database at 14, the number 0xAA30 at 16 and the service code at 18. The
        // database must be the 3 that SetUp passed.
        ASSERT_LT(i, channel.sent.size());
        const Bytes& m = channel.sent[i];
        EXPECT_EQ(Le16At(m, 18), service);
        EXPECT_EQ(Le16At(m, 16), 0xAA30);
        EXPECT_EQ(Le32At(m, 8), kAdminId);
        EXPECT_EQ(int16_t(Le16At(m, 14)), 3);
    }

    // Declared first so that it is destroyed last: the client holds a pointer to this channel and
    // the administration one to the client.
    ScriptChannel channel;
    std::unique_ptr<OdCommClient> comm;
    std::unique_ptr<OdRemoteAdmin> admin;
};

TEST_F(AdminWireTest, AnEmptyCollectListSyncsWithoutAMessage) {
    EXPECT_EQ(admin->Sync(), 0);
    // Collect with 1 opens a collect phase and with -1 closes it, which triggers the sync. With
    // nothing collected the sync returns 0 without asking the server, and no reply is queued here
    // that it could have read.
    EXPECT_EQ(admin->Collect(7, 1), 0);
    EXPECT_EQ(admin->Collect(7, -1), 0);
    EXPECT_TRUE(channel.sent.empty());
}

// Collects an unlock, an unset watch and a forget, then decodes the one message that carries them.
// The entries differ in length, so a reader has to look at the kind before it knows what follows.
TEST_F(AdminWireTest, CollectedUnlocksAndUnsetWatchesTravelTogetherWithTheNextSync) {
    const OdRef a(OdObjId(1, 10), 3, OdClassId(120, 1));
    const OdRef b(OdObjId(1, 11), 3, OdClassId(120, 1));
    ASSERT_EQ(admin->Collect(7, 1), 0);
    const OdLockSpec lock(OdLOCK_WRITE, OdDEEP, 1);
    EXPECT_EQ(admin->Unlock(a, &lock), 0);
    OdWatchSpec watch(OdWATCH_STORE, OdSHALLOW);
    watch.watcherKey = 0xCAFEBABE;
    EXPECT_EQ(admin->UnsetWatch(b, &watch), 0);
    EXPECT_EQ(admin->ReallyForget(a), 0);
    EXPECT_TRUE(channel.sent.empty()) << "collected entries wait for the sync";
    EXPECT_EQ(admin->GetCollectList()->Count(), 3u);

    // Queued before the phase ends, because Collect(7, -1) sends the message and waits for its
    // answer within the same call.
    Reply(0);
    EXPECT_EQ(admin->Collect(7, -1), 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    ExpectRequest(0, OdSC_ADMIN_SYNC);
    EXPECT_TRUE(admin->GetCollectList()->Empty());

    // Read the body back as the server does.
    channel.Deliver(channel.sent[0]);
    // The sent bytes were delivered back to the same channel, so this reader decodes what the
    // client really wrote, with type numbers matching those of the writer.
    TestComm reader(&channel, 1293);
    ASSERT_EQ(reader.PeekMessage(nullptr), 0);
    int32_t count = 0;
    ASSERT_EQ(reader.GetData(&count, 2, 1), 0);
    EXPECT_EQ(count, 3);
    OdRef ref;
    char kind = 0, depth = 0, flag = 0;
    uint16_t mode = 0;
    uint32_t word = 0;
    // The first entry is the unlock: the reference, kind 3, the depth, the lock mode as 16 bits
    // and one flag byte. Entries keep the order in which they were collected.
    ASSERT_EQ(reader.GetData(&ref, 17, 1), 0);
    ASSERT_EQ(reader.GetData(&kind, 0, 1), 0);
    ASSERT_EQ(reader.GetData(&depth, 0, 1), 0);
    ASSERT_EQ(reader.GetData(&mode, 5, 1), 0);
    ASSERT_EQ(reader.GetData(&flag, 0, 1), 0);
    EXPECT_TRUE(ref == a);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(depth, char(OdDEEP));
    EXPECT_EQ(mode, OdLOCK_WRITE);
    EXPECT_EQ(flag, 1);
    // The unset watch starts like the unlock, but after kind 5, depth and mode it carries the
    // 32-bit watcher key instead of the flag byte.
    ASSERT_EQ(reader.GetData(&ref, 17, 1), 0);
    ASSERT_EQ(reader.GetData(&kind, 0, 1), 0);
    ASSERT_EQ(reader.GetData(&depth, 0, 1), 0);
    ASSERT_EQ(reader.GetData(&mode, 5, 1), 0);
    ASSERT_EQ(reader.GetData(&word, 6, 1), 0);
    EXPECT_TRUE(ref == b);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(mode, OdWATCH_STORE);
    EXPECT_EQ(word, 0xCAFEBABEu);
    // A forget consists of the reference and kind 1 and nothing else. The remaining length of 0
    // below proves that no entry has a field this test failed to read.
    ASSERT_EQ(reader.GetData(&ref, 17, 1), 0);
    ASSERT_EQ(reader.GetData(&kind, 0, 1), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(reader.GetLength(), 0u);
    reader.EndReading();
}

// Whether a forget is answered depends on both version and protocol type. Type 1 gets an answer at
// version 1293. With type 0 version 7 still answers, while 8 and 1293 do not. Client and server
// must agree, or the client waits for nothing or leaves a reply behind for the next request.
TEST_F(AdminWireTest, ForgetsAloneAreOneWayUnlessThePartnerAnswersThem) {
    const OdRef a(OdObjId(1, 10), 3, OdClassId(120, 1));
    struct Case {
        uint16_t version;
        uint16_t type;
        bool answered;
    } cases[] = {{1293, 0, false}, {1293, 1, true}, {7, 0, true}, {8, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " type " << c.type);
        channel.sent.clear();
        comm->SetPartnerVersion(c.version);
        comm->SetPartnerProtocolType(c.type);
        // A reply is queued only where one is due: a one-way request that waited would find
        // none and fail.
        if (c.answered) Reply(0);
        ASSERT_EQ(admin->Collect(1, 1), 0);
        EXPECT_EQ(admin->ReallyForget(a), 0);
        EXPECT_EQ(admin->Collect(1, -1), 0);
        EXPECT_EQ(channel.sent.size(), 1u);
        EXPECT_TRUE(channel.incoming.empty()) << "a due reply was read";
        // Outside a collect phase the forget goes at once, by the same rule.
        channel.sent.clear();
        // The first reply was used up by the sync, so the direct forget needs one of its own.
        if (c.answered) Reply(0);
        EXPECT_EQ(admin->ReallyForget(a), 0);
        ASSERT_EQ(channel.sent.size(), 1u);
        if (c.version >= 10) ExpectRequest(0, OdSC_ADMIN_FORGET);  // the older header form
        EXPECT_TRUE(channel.incoming.empty());
    }
}

// The client compares the partner's version before it writes anything. Two codes are in use: -2509
// for the first user surrogate and raw memory files, -2516 for log-in and object information.
TEST_F(AdminWireTest, RequestsAnOlderServerCannotServeSendNothing) {
    MemFile file;
    OdObjId id(1, 5);
    OdObjStateObjectInfo info;
    OdObjStateWatchList watches;
    OdRef ref(OdObjId(1, 10), 3, OdClassId(120, 1));
    struct Case {
        const char* name;
        uint16_t version;
        // The calls are stored as functions because the partner version has to be set before they
        // run. They capture the locals above by reference, which outlive the table.
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"SetFirstUserSurr", 48, [&] { return admin->SetFirstUserSurr(id); }, -2509},
        {"StoreRawMemFile", 68, [&] { return admin->StoreRawMemFile(&file, 4); }, -2509},
        {"LoadRawMemFile", 68, [&] { return admin->LoadRawMemFile(&file, 4); }, -2509},
        {"LogIn", 47, [&] { return admin->LogIn(OdString("u"), OdString("p"), nullptr); }, -2516},
        {"object information", 51, [&] { return admin->GetObjectInfo(ref, &info); }, -2516},
        {"watch list", 51, [&] { return admin->GetObjectInfo(ref, &watches); }, -2516},
        {"by client", 53, [&] { return admin->GetObjectInfo(&info, 0, nullptr); }, -2516},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        comm->SetPartnerVersion(c.version);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_TRUE(channel.sent.empty());
    }
}

// Collects the calls that the client answers alone. No reply is queued and the sent list is
// checked near the end, so a call that turned to the server would show up.
TEST_F(AdminWireTest, LocalAnswersAndRefusalsSendNothing) {
    OdObjId batch(1, 5);
    EXPECT_EQ(admin->Deinit(batch, 0), 0) << "nothing to give back";
    EXPECT_EQ(admin->SetCurrentUser(OdString("admin"), -1), -2304) << "no log-in attempted";
    EXPECT_EQ(admin->SetDictVersInfo(OdDictVersInfo()), -2999);
    EXPECT_EQ(admin->Begin(0), -2999);
    EXPECT_EQ(admin->CommitModify(0), -2999);
    // No index service of its own: none and no error, so that the dictionary's classes prepare
    // their index paths through a connection too.
    OdIndexService* service = reinterpret_cast<OdIndexService*>(&batch);
    EXPECT_EQ(admin->GetIndexService(OdString("ZIV-Index-Service"), service), 0);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(admin->UpdateBucket(nullptr), 0);
    // A connection that authenticated with neither PEER nor SCRAM has no way to carry a
    // password: nothing leaves the client.
    EXPECT_EQ(admin->LogIn(OdString("alice"), OdString("secret"), nullptr), -2309);
    EXPECT_TRUE(channel.sent.empty());
    // The dictionary's names are kept in the client: they can be set and read back with no reply
    // waiting in the channel.
    ASSERT_EQ(admin->SetDBDictionary(OdString("schema"), OdString("srv"), OdDateTime()), 0);
    OdString name, server;
    OdDateTime time;
    EXPECT_EQ(admin->GetDBDictionary(name, server, time), 0);
    EXPECT_TRUE(name == OdString("schema"));
    EXPECT_TRUE(server == OdString("srv"));
}

// AdminInit's reply: what it carries depends on the server's version and on how much of it came.
TEST_F(AdminWireTest, InitTakesWhatTheReplyCarriesAndDerivesTheRest) {
    struct Case {
        const char* name;
        uint32_t format;
        int fields;  // 7: up to the dictionary server, 9: with flags and time, 11: the tail too
        int16_t ret;
        uint16_t expectedTypeMgr;
        uint32_t expectedCluster;
        uint16_t expectedFlags;
        int expectedState;
    } cases[] = {
        {"tail", 12, 11, 0, 7, 32, 0x0040, 1},
        {"format above 11 without the tail", 12, 9, 0, 4, 32, 0x0040, 1},
        {"older format", 11, 9, 0, 3, 32, 0x0040, 1},
        {"cut after the dictionary server", 12, 7, 0, 4, 32, 0x0000, 1},
        {"refused", 12, 0, -2031, 3, 64, 0x0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new administration for each case. Otherwise state 1 and cluster size 32 from an
        // earlier case would still be there and hide a field that was not taken from the reply.
        admin = std::make_unique<OdRemoteAdmin>(nullptr, 3, comm.get(), kAdminId);
        channel.sent.clear();
        Reply(c.ret, [&](TestComm& w) {
            if (c.fields == 0) return;
            const uint32_t second = 2, cluster = 32;
            const uint16_t header = 14, flags = 0x0040, typeMgr = 7;
            const OdDate date(2020, 2, 1);
            const OdString dict("schema"), server("");
            OdDateTime time;
            // The order of these fields is the wire format. The body can end after the 7th, the
            // 9th or the 11th field, so a reader must look for remaining bytes before the flags
            // and again before the type manager version.
            w.PutData(&c.format, 6, 1);
            w.PutData(&second, 6, 1);
            w.PutData(&date, 12, 1);
            w.PutData(&cluster, 6, 1);
            w.PutData(&header, 5, 1);
            w.PutData(&dict, 11, 1);
            w.PutData(&server, 11, 1);
            if (c.fields >= 9) {
                w.PutData(&flags, 5, 1);
                w.PutData(&time, 19, 1);
            }
            if (c.fields >= 11) {
                w.PutData(&typeMgr, 5, 1);
                w.PutData(&time, 19, 1);
            }
        });
        EXPECT_EQ(admin->Init(), c.ret);
        ASSERT_EQ(channel.sent.size(), 1u);
        ExpectRequest(0, OdSC_ADMIN_INIT);
        EXPECT_EQ(admin->GetTypeMgrVersion(), c.expectedTypeMgr);
        EXPECT_EQ(admin->GetClusterSize(), c.expectedCluster);
        // The flags are 0x0040 when the reply contained them. A reply cut before them is still a
        // success and leaves them at 0.
        EXPECT_EQ(admin->GetFileKindFlags(), c.expectedFlags);
        EXPECT_EQ(admin->GetAdminState(), c.expectedState);
        if (c.ret == 0) {
            OdString name, server;
            OdDateTime time;
            admin->GetDBDictionary(name, server, time);
            EXPECT_TRUE(name == OdString("schema"));
        }
    }
}

TEST_F(AdminWireTest, GetRevisionListsTheEntriesInTheReverseOfTheServersOrder) {
    Reply(0, [](TestComm& w) {
        // Each of the two lists starts with three words: a first word, the number of entries and a
        // second word. The count sits in the middle, so 7, 2, 9 announces two revisions.
        const uint32_t w1 = 7, two = 2, w2 = 9, one = 1;
        w.PutData(&w1, 6, 1);
        w.PutData(&two, 6, 1);
        w.PutData(&w2, 6, 1);
        for (uint16_t rev : {uint16_t(5), uint16_t(4)}) {
            const uint16_t flags = 0;
            OdDateTime time;
            w.PutData(&rev, 5, 1);
            w.PutData(&flags, 5, 1);
            w.PutData(&time, 19, 1);
        }
        w.PutData(&w1, 6, 1);
        w.PutData(&one, 6, 1);
        w.PutData(&w2, 6, 1);
        // The third argument of PutData is the number of elements, so these three 16-bit words go
        // out in one call. The last of them, 120, comes back as classId.
        const uint16_t words[3] = {4, OdUPDATE_CREATE_INDEX, 120};
        const OdString service(""), index("byName");
        w.PutData(words, 5, 3);
        w.PutData(&service, 11, 1);
        w.PutData(&index, 11, 1);
    });
    OdRevisionLogs revisions(4);
    OdUpdateLogs updates(4);
    ASSERT_EQ(admin->GetRevision(3, revisions, updates), 0);
    ASSERT_EQ(revisions.GetNum(), 2u);
    // The reply carries revision 5 before 4, and Element(0) is 5 and Element(1) is 4.
    EXPECT_EQ(revisions.Element(0)->revision, 5);
    EXPECT_EQ(revisions.Element(1)->revision, 4);
    EXPECT_EQ(revisions.word1, 7);
    EXPECT_EQ(revisions.word2, 9);
    ASSERT_EQ(updates.GetNum(), 1u);
    EXPECT_TRUE(updates.Element(0)->indexName == OdString("byName"));
    EXPECT_EQ(updates.Element(0)->classId, 120);
}

TEST_F(AdminWireTest, AHostileRevisionCountIsRefusedBeforeAnythingIsMade) {
    Reply(0, [](TestComm& w) {
        // The count claims 2147483647 entries and none follow. The client has to compare it with
        // what the message can hold before it makes any entry, which is why the list must still be
        // empty afterwards.
        const uint32_t w1 = 0, huge = 0x7FFFFFFF, w2 = 0;
        w.PutData(&w1, 6, 1);
        w.PutData(&huge, 6, 1);
        w.PutData(&w2, 6, 1);
    });
    OdRevisionLogs revisions(4);
    OdUpdateLogs updates(4);
    EXPECT_EQ(admin->GetRevision(0, revisions, updates), -2504);
    EXPECT_EQ(revisions.GetNum(), 0u);
    // An error in the middle of a body must also end the message. Otherwise it would stay the
    // thread's current job and get in the way of the next request.
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr) << "the reply was ended";
}

// A negative return code decides the result before the body is looked at. The second half repeats
// the load with a good reply on the same client, which also shows that the unread bytes of the
// first were dropped.
TEST_F(AdminWireTest, ANegativeLoadRawDataReadsNoMemoryFile) {
    Reply(-2031, [](TestComm& w) {
        // Bytes a careless reader would take for a memory file.
        const uint32_t size = 3;
        const unsigned char bytes[3] = {1, 2, 3};
        w.PutData(&size, 6, 1);
        w.PutBytes(bytes, 3);
    });
    MemFile file;
    EXPECT_EQ(admin->LoadRawMemFile(&file, 4), -2031);
    EXPECT_EQ(file.Size(), 0);
    Reply(0, [](TestComm& w) {
        MemFile sent;
        const unsigned char bytes[3] = {1, 2, 3};
        sent.SizeSet(3);
        sent.Put(bytes, 0, 3);
        w.PutDataMf(&sent, 3, 0);
    });
    EXPECT_EQ(admin->LoadRawMemFile(&file, 4), 0);
    EXPECT_EQ(file.Size(), 3);
}

TEST_F(AdminWireTest, AnErrorOfTheServerIsTheResultAndNoReplyFieldIsRead) {
    // This reply has no body at all, so trying to read the object id from it would run past its
    // end. The server's code has to be returned first.
    Reply(-2201);
    OdObjId first;
    EXPECT_EQ(admin->FetchSurrs(first, 100), -2201);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
    // A link that broke: the request's write error.
    channel.sendResult = -2506;
    unsigned short a = 0, b = 0, c = 0;
    EXPECT_EQ(admin->GetVersions(a, b, c), -2506);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
}

// ---- the sealed log-in password -------------------------------------------------------------------

TEST(LoginSealTest, OnlyTheSameKeyAndMessageIdOpenTheSeal) {
    // The two keys differ by one in each byte: they start with 1 and 2 and end with 218 and 219,
    // so no value wraps around.
    unsigned char key[32], other[32];
    for (int i = 0; i < 32; ++i) {
        key[i] = uint8_t(i * 7 + 1);
        other[i] = uint8_t(i * 7 + 2);
    }
    std::string sealed;
    ASSERT_EQ(OdLoginSeal(key, 41, "correct horse", sealed), 0);
    EXPECT_EQ(sealed.find("correct horse"), std::string::npos);
    std::string again;
    ASSERT_EQ(OdLoginSeal(key, 41, "correct horse", again), 0);
    EXPECT_NE(sealed, again) << "a new nonce each time";

    std::string clear;
    ASSERT_EQ(OdLoginOpen(key, 41, sealed, clear), 0);
    EXPECT_EQ(clear, "correct horse");

    std::string flipped = sealed;
    // The middle character is replaced by A, or by B if it is A already, so the text surely
    // changes and yet stays in the Base64 alphabet. The refusal therefore has to come from the
    // seal's own check and not from the decoder.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        const unsigned char* key;
        uint16_t id;
        std::string text;
    } cases[] = {
        {"another key", other, 41, sealed},
        {"another message id", key, 42, sealed},
        {"altered", key, 41, flipped},
        {"cut", key, 41, sealed.substr(0, 20)},
        {"empty", key, 41, ""},
        {"not Base64", key, 41, "@@@@"},
        {"the clear password", key, 41, "correct horse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in beforehand to show that a failed opening leaves the output as it was. The
        // different kinds of failure share the code -2309, so the result does not tell what was
        // wrong.
        std::string out = "untouched";
        EXPECT_EQ(OdLoginOpen(c.key, c.id, c.text, out), -2309);
        EXPECT_EQ(out, "untouched");
    }
}

// ---- profiling records -------------------------------------------------------------------------------

TEST(ProfileInfoTest, ARecordTakesFourWordsOfItsJobAndNamesItsService) {
    OdProfileInfo info(0x4012, 77);
    EXPECT_EQ(info.RecordType(), 3);
    EXPECT_EQ(info.kind, 77u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.GetCount(i), 0u) << i;
    EXPECT_STREQ(info.GetService(), "unknown");
    EXPECT_STREQ(OdProfileInfo(0x3001, 0).GetService(), "AdminInit");
    EXPECT_EQ(info.GetThis(nullptr), 0);
    EXPECT_EQ(info.PutThis(nullptr), 0);

    OdCommJob zeros(nullptr, 64);
    info = &zeros;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.GetCount(i), 0u) << i;

    OdCommJob job(nullptr, 64);
    job.words[0] = 11;
    job.words[1] = 22;
    job.words[2] = 33;
    job.words[3] = 44;
    // Count 1 is the one that no word of the job fills. Words 0, 1, 2 and 3 go to counts 0, 2, 3
    // and 4, so 11, 22, 33 and 44 with this 9 become 11, 9, 22, 33, 44.
    info.SetCount(1, 9);
    info = &job;
    const uint32_t expected[5] = {11, 9, 22, 33, 44};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.GetCount(i), expected[i]) << i;
    // The cast gives the null pointer the job's type, so this is the same assignment as above. It
    // has to leave the counts of the earlier job in place.
    info = static_cast<const OdCommJob*>(nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(info.GetCount(i), expected[i]) << "a null job changes nothing";
}

TEST(ProfileInfoTest, AProfilingCallbackKeepsItsRevision) {
    OdProfilingCallback plain;
    EXPECT_EQ(plain.GetRevision(), 0u);
    OdProfilingCallback numbered(1293);
    EXPECT_EQ(numbered.GetRevision(), 1293u);
    OdProfileInfo info(0x400A, 0);
    // The base class does nothing with the record and returns 0 from both calls.
    EXPECT_EQ(numbered.Started(info), 0);
    EXPECT_EQ(numbered.Terminated(info), 0);
}

}  // namespace
