// The message envelope and the message cycle: header bytes of both forms, header reading with
// hostile totals, the current message of a thread, ids, and messages over a real pipe.
#include "remotetest.h"

#include <odremote/odcommjob.h>

#include <atomic>
#include <memory>

using namespace remotetest;

namespace {

::testing::Environment* const engine =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Both helpers read without checking the size, so tests assert the length of a message first. U32
// copies the bytes because some fields, such as those at offsets 2 and 6 of the old header, are
// not aligned for a 32-bit access.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

class MessageTest : public ::testing::Test {
protected:
    // No test leaves a current message behind for the next one.
    void TearDown() override {
        // The check comes first because most tests have already sent or ended their message. The
        // TestComm needs no channel, since the message hangs on the thread and is only dropped.
        if (odremote::OdCommunication::Job()) TestComm(nullptr).AbortWriting();
    }
    ScriptChannel channel;
};

// A job over a buffer holding exactly these bytes, as the transport hands it out.
std::unique_ptr<OdCommJob> Received(const Bytes& bytes) {
    auto job = std::make_unique<OdCommJob>(nullptr, 0);
    auto* file = new MemFile(0, 64);
    // The buffer gets exactly the size of the bytes. ReadHeader compares the total in the header
    // with what arrived, so a buffer rounded up would hide a total that is too long by one.
    file->SizeSet(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) file->Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    // The MemFile is made with new and not deleted here: it is handed to the job together with its
    // bytes.
    job->SetData(file);
    return job;
}

}  // namespace

// The new header keeps its fields in the first 28 bytes, and zeros fill it up to 40, where the
// body begins. An empty message is therefore 40 bytes long, and the total counts the header too.
TEST_F(MessageTest, EmptyBodyToTheCurrentVersionIsTheNewHeaderWithTotalForty) {
    TestComm comm(&channel, 1293);
    uint16_t id = 0;
    ASSERT_EQ(comm.StartWriting(&id, 0), 0);
    // The class id lands at offset 16 and the object id at offset 8, so the order of the arguments
    // is not the order on the wire.
    comm.PutComRegId(0xAA30, 0x01020304);
    comm.SetServiceCode(0x3003);
    comm.SetDatabaseId(5);
    ASSERT_EQ(comm.WriteMessage(-2031), 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    const Bytes& m = channel.sent[0];
    // This is an ASSERT because the lines below index into the message up to byte 39.
    ASSERT_EQ(m.size(), 40u);  // the job carries exactly the message
    EXPECT_EQ(m[0], 0xCE);
    EXPECT_EQ(m[1], 0xFA);
    EXPECT_EQ(U16(m, 2), id);
    EXPECT_EQ(U32(m, 4), 40u);
    EXPECT_EQ(U32(m, 8), 0x01020304u);
    // The return code has 16 bits in this form and is signed, so it is cast before the comparison.
    EXPECT_EQ(static_cast<int16_t>(U16(m, 12)), -2031);
    EXPECT_EQ(U16(m, 14), 5);
    EXPECT_EQ(U16(m, 16), 0xAA30);
    EXPECT_EQ(U16(m, 18), 0x3003);
    EXPECT_EQ(U32(m, 20), 0u);  // transID
    EXPECT_EQ(U32(m, 24), 0u);  // the CRC word travels as 0
    for (size_t i = 28; i < 40; ++i) EXPECT_EQ(m[i], 0) << i;
    // The message is gone and the exchange ended.
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
    // TestComm counts the beginnings and ends of an exchange. The one started by StartWriting is
    // closed by WriteMessage, without a further call by the sender.
    EXPECT_EQ(comm.enters, 1);
    EXPECT_EQ(comm.leaves, 1);
}

TEST_F(MessageTest, TheClientHandsNotificationsToItsHandlerAndWaitsOn) {
    struct Handler : odremote::OdCommNotificationHandler {
        // The handler is called while the notification is the thread's current message. It reads
        // the body like any other receiver and has to end the message itself, so that the client
        // can go on to the next one.
        void Handle(odremote::OdCommunication* c) override {
            uint32_t value = 0;
            c->GetData(&value, 6, 1);
            seen.push_back(value);
            c->EndReading();
        }
        std::vector<uint32_t> seen;
    } handler;
    TestComm comm(&channel);
    comm.SetNotificationHandler(&handler);
    // Two notifications wait in front of the reply. They are recognised by their class id 0xAA70
    // and not by the service code, which differs between them.
    channel.Deliver(MessageWithBody(Le32(11), 0xAA70, 0x6002));
    channel.Deliver(MessageWithBody(Le32(12), 0xAA70, 0x6004));
    channel.Deliver(MessageWithBody(Le32(99), 0xAA20, 0x400A));
    uint16_t id = 0;
    // One call takes all three messages: it passes the first two to the handler and returns with
    // the third, whose class id 0xAA20 is not that of a notification.
    ASSERT_EQ(comm.ReceiveAsClient(&id), 0);
    EXPECT_EQ(handler.seen, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(comm.Servicecode(), 0x400A);
    uint32_t value = 0;
    EXPECT_EQ(comm.GetData(&value, 6, 1), 0);
    EXPECT_EQ(value, 99u);
    comm.EndReading();
    // The notifications handled on the way must also be balanced, not only the reply itself.
    EXPECT_EQ(comm.enters, comm.leaves);
}

// The worked example of the module's README, byte for byte.
TEST_F(MessageTest, AnEmptyReplyAsTheReadmeShowsIt) {
    TestComm comm(&channel, 1293);
    // The id comes from the caller here and appears as 07 00 behind the two magic bytes.
    uint16_t id = 7;
    ASSERT_EQ(comm.StartWriting(&id, 0), 0);
    comm.PutComRegId(0xAA30, 0x01020304);
    comm.SetServiceCode(0x3003);
    comm.SetDatabaseId(5);
    ASSERT_EQ(comm.WriteReply(-2031), 0);
    // The total 0x28 is 40. The return code -2031 is 0xF811 in 16 bits and appears as 11 F8, and
    // the class id 0xAA30 as 30 AA, all with the low byte first.
    Bytes expected = {0xCE, 0xFA, 0x07, 0x00, 0x28, 0x00, 0x00, 0x00, 0x04, 0x03,
                      0x02, 0x01, 0x11, 0xF8, 0x05, 0x00, 0x30, 0xAA, 0x03, 0x30};
    expected.resize(40, 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.sent[0], expected);
}

// The old form differs in its magic, FE CA instead of CE FA, and in the order and width of its
// fields. They end at byte 24, but the message still has 40 bytes, with zeros between.
TEST_F(MessageTest, OldPartnersGetTheTwentyFourByteHeader) {
    TestComm comm(&channel, 5);
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    comm.PutComRegId(0xAA20, 0x11223344);
    comm.SetServiceCode(0x400A);
    comm.SetDatabaseId(-1);
    ASSERT_EQ(comm.WriteMessage(-2), 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    const Bytes& m = channel.sent[0];
    ASSERT_EQ(m.size(), 40u);
    EXPECT_EQ(m[0], 0xFE);
    EXPECT_EQ(m[1], 0xCA);
    EXPECT_EQ(static_cast<int32_t>(U32(m, 2)), -2);  // ret widened with its sign
    EXPECT_EQ(U32(m, 6), 40u);
    // The database id -1 fills its 16 bits with ones. Only the return code is widened to 32 bits
    // in this header.
    EXPECT_EQ(U16(m, 10), 0xFFFF);
    EXPECT_EQ(U16(m, 12), 0xAA20);
    EXPECT_EQ(U32(m, 14), 0x11223344u);
    EXPECT_EQ(U16(m, 18), 0x400A);
    EXPECT_EQ(U32(m, 20), 0u);
    for (size_t i = 24; i < 40; ++i) EXPECT_EQ(m[i], 0) << i;
}

TEST_F(MessageTest, HeaderFormFollowsThePartnerVersion) {
    struct Case {
        uint16_t version;
        unsigned char magicLow;
    };
    // Versions 1 to 9 get the old header. Version 0 lies below them and still gets the new one, so
    // a plain test for less than 10 would be wrong.
    const Case cases[] = {{0, 0xCE}, {1, 0xFE}, {9, 0xFE}, {10, 0xCE}, {64, 0xCE}, {1293, 0xCE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The channel lives through the whole loop, so what earlier versions sent is cleared
        // before the count is checked.
        channel.sent.clear();
        TestComm comm(&channel, c.version);
        ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
        // WriteMessage refuses a message without a target, so one is set even though only the
        // first byte matters here.
        comm.PutComRegId(0xAA10, 1);
        ASSERT_EQ(comm.WriteMessage(0), 0);
        ASSERT_EQ(channel.sent.size(), 1u);
        EXPECT_EQ(channel.sent[0][0], c.magicLow);
    }
}

TEST_F(MessageTest, BothFormsReadBackWithTheirBody) {
    for (uint16_t version : {uint16_t{5}, uint16_t{1293}}) {
        SCOPED_TRACE(version);
        channel.sent.clear();
        TestComm comm(&channel, version);
        const Bytes sent = WriteAndReceive(channel, comm, [&] {
            const uint32_t value = 0xCAFEBABE;
            comm.SetServiceCode(0x1003);
            comm.SetDatabaseId(3);
            EXPECT_EQ(comm.PutData(&value, 6, 1), 0);
        });
        // The 40 bytes before the body are the same in both forms, so 4 bytes of data make 44 for
        // the old partner as well.
        EXPECT_EQ(sent.size(), 44u);
        EXPECT_EQ(comm.GetLength(), 4u);
        EXPECT_EQ(comm.Servicecode(), 0x1003);
        EXPECT_EQ(*comm.Databaseid(), 3);
        // The lambda sets only the service code and the database id. The target 0xAA20 with object
        // 7 comes from the helper that sends the message.
        EXPECT_EQ(*comm.Clregid(), 0xAA20);
        EXPECT_EQ(*comm.Objregid(), 7u);
        // The accessors give pointers into the current message. They are valid here because the
        // message is being read, and null once there is none.
        EXPECT_EQ(*comm.Status(), OdMSG_READING);
        uint32_t value = 0;
        EXPECT_EQ(comm.GetData(&value, 6, 1), 0);
        EXPECT_EQ(value, 0xCAFEBABEu);
        EXPECT_EQ(comm.EndReading(), 0);
        EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
    }
}

TEST_F(MessageTest, ReadHeaderRefusesWhatDidNotArrive) {
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    Bytes total0 = MessageWithBody({});
    // Bytes 4 to 7 hold the total. Zero is smaller than the header itself, so taking the header
    // off it would give a huge length for an unsigned number.
    std::memset(&total0[4], 0, 4);
    Bytes totalHuge = MessageWithBody({1, 2, 3});
    // All bits set is the largest total, and -1 if it were taken as signed. Both readings have to
    // end in a refusal.
    std::memset(&totalHuge[4], 0xFF, 4);
    Bytes totalLong = MessageWithBody({1, 2, 3});
    // The message has 40 + 3 = 43 bytes, so 44 is the smallest total that is too long.
    totalLong[4] = 44;  // one byte more than arrived
    Bytes otherMagic = MessageWithBody({});
    otherMagic[0] = 0xAD;
    Bytes cut = MessageWithBody({});
    // Thirty bytes contain all 28 bytes of fields but not the whole area of 40. The message is
    // refused although each field could be read.
    cut.resize(30);
    const Case cases[] = {
        {"total length 0", total0, OdCOMM_ERR_PROTOCOL_MSG},
        {"total length 0xFFFFFFFF", totalHuge, OdCOMM_ERR_PROTOCOL_MSG},
        {"total longer than what arrived", totalLong, OdCOMM_ERR_PROTOCOL_MSG},
        {"another magic", otherMagic, OdCOMM_ERR_PROTOCOL_MSG},
        {"a buffer shorter than the header area", cut, OdCOMM_ERR_PROTOCOL_MSG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = Received(c.bytes);
        int kind = -1;
        EXPECT_EQ(job->ReadHeader(kind, nullptr, 1293), c.expected);
    }
    // A job without any buffer gives the same error as a damaged message, so the caller needs no
    // check of its own before reading the header.
    OdCommJob noBuffer(nullptr, 0);
    int kind = 0;
    EXPECT_EQ(noBuffer.ReadHeader(kind, nullptr, 1293), OdCOMM_ERR_PROTOCOL_MSG);
    auto writing = Received(MessageWithBody({}));
    // The header itself is valid here. Only the status differs, and a message being written is not
    // to be read, so the error is another one than above.
    writing->status = OdMSG_WRITING;
    EXPECT_EQ(writing->ReadHeader(kind, nullptr, 1293), OdCOMM_ERR_STATUS);
}

TEST_F(MessageTest, KindComesFromTheClrid) {
    // Three class ids have a kind of their own. The last case, 0, shows that an id without one
    // counts as a request and is not refused.
    const std::pair<uint16_t, int> cases[] = {{0xAA00, OdMSG_KIND_CONNECTION},
                                              {0xAA60, OdMSG_KIND_SERVER},
                                              {0xAA70, OdMSG_KIND_NOTIFICATION},
                                              {0xAA20, OdMSG_KIND_REQUEST},
                                              {0x0000, OdMSG_KIND_REQUEST}};
    for (const auto& [clrid, expected] : cases) {
        SCOPED_TRACE(clrid);
        auto job = Received(MessageWithBody({9}, clrid));
        int kind = -1;
        ASSERT_EQ(job->ReadHeader(kind, nullptr, 1293), 0);
        EXPECT_EQ(kind, expected);
        // The total is 41, of which 40 are header, so one byte of body remains. The cursor stands
        // on it, ready for the first GetData.
        EXPECT_EQ(job->length, 1u);
        EXPECT_EQ(job->cursor, 40u);
    }
}

TEST_F(MessageTest, TransactionIdOnlyFromNewPartners) {
    Bytes m = MessageWithBody({});
    const uint32_t trans = 0x12345678;
    // The id is put straight into bytes 20 to 23, because the version decides only whether the
    // reader looks at them. The same message gives 0 at version 1279 and the id at 1280.
    std::memcpy(&m[20], &trans, 4);
    for (auto [version, expected] : {std::pair<uint16_t, uint32_t>{1279, 0u}, {1280, trans}}) {
        SCOPED_TRACE(version);
        auto job = Received(m);
        int kind = 0;
        ASSERT_EQ(job->ReadHeader(kind, nullptr, version), 0);
        EXPECT_EQ(job->transID, expected);
    }
}

TEST_F(MessageTest, AMessageWithoutTargetIsDroppedWithServiceNotAvailable) {
    TestComm comm(&channel);
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    // The target is what PutComRegId sets. Without one the message is given up, so the caller has
    // to write it anew; a broken link, by contrast, keeps it.
    EXPECT_EQ(comm.WriteMessage(0), OdCOMM_ERR_NO_SERVICE);
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
    // A reply needs no target.
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    EXPECT_EQ(comm.WriteReply(0), 0);
    EXPECT_EQ(channel.sent.size(), 1u);
}

TEST_F(MessageTest, WithoutAChannelNothingStarts) {
    TestComm comm(nullptr);
    EXPECT_EQ(comm.StartWriting(nullptr, 0), OdCOMM_ERR_NO_LINK);
    EXPECT_EQ(comm.PeekMessage(nullptr), OdCOMM_ERR_NO_LINK);
    // A start that fails must not open an exchange, as there would be no message whose end could
    // close it.
    EXPECT_EQ(comm.enters, 0);
}

TEST_F(MessageTest, ABrokenChannelKeepsTheMessage) {
    TestComm comm(&channel);
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    comm.PutComRegId(0xAA20, 1);
    channel.state = Communication::StateBroken;
    // The link is checked before the message is used up. The caller keeps it and may send it
    // again, which the second WriteMessage proves once the channel is open.
    EXPECT_EQ(comm.WriteMessage(0), OdCOMM_ERR_LINK_BROKEN);
    EXPECT_NE(odremote::OdCommunication::Job(), nullptr);
    channel.state = Communication::StateOpen;
    EXPECT_EQ(comm.WriteMessage(0), 0);
}

TEST_F(MessageTest, WritingAMessageBeingReadIsAStatusError) {
    TestComm comm(&channel);
    channel.Deliver(MessageWithBody({1, 2}));
    ASSERT_EQ(comm.PeekMessage(nullptr), 0);
    // Neither refused call harms the message being read: EndReading still finds it and answers
    // with its return code 0.
    EXPECT_EQ(comm.WriteReply(0), OdCOMM_ERR_STATUS);
    const uint32_t value = 1;
    EXPECT_EQ(comm.PutData(&value, 6, 1), OdCOMM_ERR_PROTOCOL_MSG);
    EXPECT_EQ(comm.EndReading(), 0);
}

TEST_F(MessageTest, StartingTwiceLosesTheFirstMessage) {
    TestComm comm(&channel);
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    const uint32_t value = 77;
    comm.PutData(&value, 6, 1);
    OdCommJob* first = odremote::OdCommunication::Job();
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    EXPECT_NE(odremote::OdCommunication::Job(), first);  // the first was destroyed (ASan would see a leak)
    // The 4 bytes put into the first message must not reach the second, neither in its length here
    // nor in the 40 bytes that are sent below.
    EXPECT_EQ(comm.GetLength(), 0u);
    comm.PutComRegId(0xAA20, 1);
    ASSERT_EQ(comm.WriteMessage(0), 0);
    EXPECT_EQ(channel.sent[0].size(), 40u);
}

TEST_F(MessageTest, ReplyLengthComesFromTheHeaderTotal) {
    TestComm comm(&channel);
    // Seventeen bytes of body make a total of 57. The length answered is that total less the
    // header of 40.
    channel.Deliver(MessageWithBody(Bytes(17, 0xAB)));
    ASSERT_EQ(comm.PeekMessage(nullptr), 0);
    EXPECT_EQ(comm.GetLength(), 17u);
    EXPECT_EQ(comm.EndReading(), 0);
}

TEST_F(MessageTest, PeekWithoutMessageIsEmptyAndEndsNothing) {
    TestComm comm(&channel);
    EXPECT_EQ(comm.PeekMessage(nullptr), OdCOMM_ERR_EMPTY);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
    // An attempt that finds nothing must leave the two counters equal, or repeated peeking would
    // upset their balance.
    EXPECT_EQ(comm.enters, comm.leaves);
    Bytes bad = MessageWithBody({});
    // Without its magic the message is taken from the channel and thrown away. No message is
    // current after the error, so there is nothing for the caller to end.
    bad[0] = 0;
    channel.Deliver(bad);
    EXPECT_EQ(comm.PeekMessage(nullptr), OdCOMM_ERR_PROTOCOL_MSG);
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr);
}

TEST_F(MessageTest, EndReadingAnswersTheReturnCode) {
    TestComm comm(&channel);
    Bytes m = MessageWithBody({});
    const int16_t ret = -2309;
    // The code is written at offset 12, the place of the 16-bit return code in the new header.
    std::memcpy(&m[12], &ret, 2);
    channel.Deliver(m);
    ASSERT_EQ(comm.PeekMessage(nullptr), 0);
    EXPECT_EQ(comm.RetCode(), -2309);
    // EndReading passes on the sender's return code, so a negative answer need not mean that
    // ending the message failed. RetCode gives the same value beforehand without ending it.
    EXPECT_EQ(comm.EndReading(), -2309);
    EXPECT_EQ(comm.EndReading(), OdCOMM_ERR_PROTOCOL_MSG);  // nothing current any more
}

TEST_F(MessageTest, MessageIdsComeFromTheCallerTheLastIdOrTheChannel) {
    TestComm comm(&channel);
    *odremote::OdCommunication::LastID(0) = 0;
    uint16_t id = 0;
    // A pointer to 0 is not the same as no pointer: the 0 is taken as the id, and the channel is
    // not asked for one.
    ASSERT_EQ(comm.StartWriting(&id, 0), 0);  // *id 0 is the caller's choice
    EXPECT_EQ(id, 0);
    comm.AbortWriting();
    *odremote::OdCommunication::LastID(0) = 0;
    // With no pointer and a last id of 0 the channel supplies the id. The last id is reset just
    // before, since it stays with the thread from one message to the next.
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    EXPECT_EQ(odremote::OdCommunication::Job()->id, 1u);  // the channel's first id
    comm.AbortWriting();
    // A thread that read a message answers under its id.
    Bytes m = MessageWithBody({});
    // The id 0x1234 is stored low byte first in bytes 2 and 3, and the peek below asks for exactly
    // this one.
    m[2] = 0x34;
    m[3] = 0x12;
    channel.Deliver(m);
    uint16_t asked = 0x1234;
    ASSERT_EQ(comm.PeekMessage(&asked), 0);
    EXPECT_EQ(odremote::OdCommunication::Job()->msgId, 0x1234);
    comm.EndReading();
    EXPECT_EQ(*odremote::OdCommunication::LastID(0), 0x1234);
    // The last id outlives EndReading, so a message started without an id becomes the answer to
    // the one just read. The server side of the pipe tests relies on this.
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    EXPECT_EQ(odremote::OdCommunication::Job()->msgId, 0x1234);
    EXPECT_EQ(comm.WriteReply(0), 0);
    EXPECT_EQ(U16(channel.sent.back(), 2), 0x1234);
    *odremote::OdCommunication::LastID(0) = 0;
    EXPECT_EQ(comm.AsyncID(), 0xFFFFu);
}

TEST_F(MessageTest, CommJobDumpAndChecksum) {
    OdCommJob job(nullptr, 50);
    job.id = 12;
    job.subId = 0;
    job.ret = -3;
    job.length = 4;
    job.dbid = 2;
    job.sc = 0x400A;
    job.objrid = 9;
    job.clrid = 0xAA20;
    job.transID = 0xBEEF;
    char text[200];
    EXPECT_EQ(job.Dump(text, sizeof text), 0);
    // The service code and class id are printed in decimal: 0x400A is 16394 and 0xAA20 is 43552.
    // Only the transaction id is in hexadecimal, filled up to eight digits.
    EXPECT_STREQ(text,
                 "ID=12/0 MF=50 ret=-3 length=4 dbid=2 sc=16394 objrid=9 clrid=43552 "
                 "transID=0x0000beef");
    EXPECT_EQ(job.CalcCRC(0, 50), job.Data()->CheckSum(0, 50));
}

TEST_F(MessageTest, ANonZeroCrcWordIsReplacedByTheBodyChecksum) {
    TestComm comm(&channel);
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    comm.PutComRegId(0xAA20, 1);
    const uint32_t value = 0x01020304;
    comm.PutData(&value, 6, 1);
    // The 1 serves only as a switch: any value but 0 asks for the checksum, which then takes its
    // place at offset 24.
    odremote::OdCommunication::Job()->crc = 1;
    // The sum covers the 4 bytes of body from offset 40. It is worked out before WriteMessage,
    // because the job no longer exists after sending.
    const uint32_t expected = odremote::OdCommunication::Job()->CalcCRC(40, 4);
    ASSERT_EQ(comm.WriteMessage(0), 0);
    EXPECT_EQ(U32(channel.sent[0], 24), expected);
}

TEST_F(MessageTest, AccessorsWithoutMessageAnswerNothing) {
    TestComm comm(&channel);
    EXPECT_EQ(comm.Clregid(), nullptr);
    EXPECT_EQ(comm.Objregid(), nullptr);
    EXPECT_EQ(comm.Status(), nullptr);
    EXPECT_EQ(comm.GetLength(), 0u);
    // A return code of 0 is also what a successful message gives, so it does not tell whether
    // there is a message. The pointers above do.
    EXPECT_EQ(comm.RetCode(), 0);
    EXPECT_EQ(comm.Servicecode(), 0);
}

// Two ends over a real pipe: a request from one thread, answered by the server's thread under the
// request's id, matched to the waiting client.
TEST(MessagePipe, RequestAndReplyTravelOverAPipe) {
    PipePair pipes;
    ASSERT_TRUE(pipes.Open());
    TestComm client(pipes.client);
    TestComm server(pipes.server);
    // The worker reports through this number instead of using test macros. It stays -1 until the
    // worker has finished, so 0 can only come from a full exchange.
    std::atomic<int> serverResult{-1};
    std::thread worker([&] {
        uint16_t id = 0;
        int rc = server.ReadMessage(&id);
        if (rc == 0) {
            OdString text;
            rc = server.GetData(&text, 11, 1);
            if (rc == 0 && std::string(text.StrGet()) != "ping") rc = -1;
            if (rc == 0 && server.Servicecode() != 0x0002) rc = -2;
            server.EndReading();
        }
        // No id is given, so the reply takes the id of the request this thread has just read. That
        // is how it finds the waiting client.
        if (rc == 0) rc = server.StartWriting(nullptr, 0);
        if (rc == 0) {
            const OdString answer("pong");
            rc = server.PutData(&answer, 11, 1);
        }
        if (rc == 0) rc = server.WriteReply(2308);
        serverResult = rc;
    });
    *odremote::OdCommunication::LastID(0) = 0;
    ASSERT_EQ(client.StartWriting(nullptr, 0), 0);
    // The id is taken from the job before sending, since WriteMessage uses the job up. It is the
    // only link to the reply.
    const uint16_t id = static_cast<uint16_t>(odremote::OdCommunication::Job()->id);
    ASSERT_NE(id, 0);
    client.PutComRegId(0xAA10, 1);
    client.SetServiceCode(0x0002);
    const OdString ping("ping");
    ASSERT_EQ(client.PutData(&ping, 11, 1), 0);
    ASSERT_EQ(client.WriteMessage(0), 0);
    uint16_t wanted = id;
    ASSERT_EQ(client.ReadMessage(&wanted), 0);
    OdString answer;
    EXPECT_EQ(client.GetData(&answer, 11, 1), 0);
    EXPECT_STREQ(answer.StrGet(), "pong");
    // The code given to WriteReply on the server comes out here, which shows that it crossed the
    // pipe in the header.
    EXPECT_EQ(client.EndReading(), 2308);
    worker.join();
    EXPECT_EQ(serverResult.load(), 0);
}

// Several threads share one channel on each side: every thread has its own current message, and
// each reply reaches the thread that waits for it.
TEST(MessagePipe, ThreadsShareAChannelAndGetTheirOwnReplies) {
    PipePair pipes;
    ASSERT_TRUE(pipes.Open());
    TestComm client(pipes.client);
    TestComm server(pipes.server);
    constexpr int kClients = 4;
    constexpr int kRequests = 40;
    std::atomic<int> served{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            // The workers take whichever request comes next. The loop has no other regular end
            // than a failing read, which happens once the client's side is closed.
            while (server.ReadMessage(nullptr) == 0) {
                uint32_t value = 0;
                const int rc = server.GetData(&value, 6, 1);
                // The request is ended before the answer starts, as each thread has only one
                // current message. The value is already copied out, and the id stays with the
                // thread for the reply.
                server.EndReading();
                if (rc != 0 || server.StartWriting(nullptr, 0) != 0) break;
                const uint32_t answer = value * 2 + 1;
                server.PutData(&answer, 6, 1);
                if (server.WriteReply(0) != 0) break;
                ++served;
            }
        });
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            *odremote::OdCommunication::LastID(0) = 0;
            for (int i = 0; i < kRequests; ++i) {
                // Every request has its own number: client 3 sends 3000 to 3039. Request 5 of
                // client 2 sends 2005 and expects 4011, so a reply that reaches the wrong thread
                // is noticed.
                const uint32_t value = static_cast<uint32_t>(c * 1000 + i);
                if (client.StartWriting(nullptr, 0) != 0) {
                    ++wrong;
                    return;
                }
                uint16_t id = static_cast<uint16_t>(odremote::OdCommunication::Job()->id);
                client.PutComRegId(0xAA10, 1);
                client.PutData(&value, 6, 1);
                uint32_t answer = 0;
                // The calls run from left to right and stop at the first failure. ReadMessage is
                // given the id of this request, since replies to the other threads arrive on the
                // same channel.
                if (client.WriteMessage(0) != 0 || client.ReadMessage(&id) != 0 ||
                    client.GetData(&answer, 6, 1) != 0 || answer != value * 2 + 1)
                    ++wrong;
                client.EndReading();
            }
        });
    }
    // The clients must be finished before the pipe is closed below, or their open requests would
    // fail and be counted as wrong.
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Closing the client's end wakes the server's workers with a broken link.
    pipes.client->Release();
    // The pointer is cleared so that the pair no longer refers to the end just released.
    pipes.client = nullptr;
    for (std::thread& t : workers) t.join();
    // The count is checked only after the workers are joined. A worker adds to it after sending
    // its reply, so a client can be done before the last step to 160.
    EXPECT_EQ(served.load(), kClients * kRequests);
}
