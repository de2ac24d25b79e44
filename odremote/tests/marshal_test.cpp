// Marshalling: every form written and read back at the versions where it changes, the sizes the
// wire needs, and hostile bodies that claim more than they carry.
#include "remotetest.h"

#include <odremote/odmarshal.h>
#include <odremote/odservicecodes.h>

#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odgenquery.h>
#include <odcore/odindexstream.h>
#include <odcore/odlockspec.h>
#include <odcore/odparams.h>
#include <odcore/odquery.h>
#include <odtypes/odblob.h>
#include <odtypes/odobjid.h>

#include <functional>
#include <memory>

using namespace remotetest;

namespace {

class MarshalTest : public ::testing::Test {
protected:
    // The current message belongs to the thread and not to any TestComm, so it outlives the
    // objects a test creates. It is dropped here, or a test that stops halfway would hand its
    // message to the next one. A TestComm without a channel is enough to abort it.
    void TearDown() override {
        if (odremote::OdCommunication::Job()) TestComm(nullptr).AbortWriting();
    }
    // Writes with write() to a partner of that version, then reads with read() the same message;
    // answers the body's bytes.
    Bytes RoundTrip(uint16_t version, const std::function<void(TestComm&)>& write,
                    const std::function<void(TestComm&)>& read) {
        // One TestComm writes and reads, so both directions use the layout of the same partner
        // version.
        TestComm comm(&channel, version);
        const Bytes sent = WriteAndReceive(channel, comm, [&] { write(comm); });
        read(comm);
        // GetLength is the part of the body not read yet. Zero after read() shows that the reader
        // took exactly as many bytes as the writer put, which a comparison of values alone would
        // miss.
        EXPECT_EQ(comm.GetLength(), 0u) << "the reader left bytes of the body";
        comm.EndReading();
        return Body(sent);
    }
    // Makes the body readable as a received message of a partner of that version.
    void Receive(TestComm& comm, const Bytes& body) {
        // The ASSERT leaves only this helper when it fails, not the calling test. After success
        // the message is the thread's current one, so the caller has to finish it with EndReading
        // or leave it to TearDown.
        channel.Deliver(MessageWithBody(body));
        ASSERT_EQ(comm.PeekMessage(nullptr), 0);
    }
    ScriptChannel channel;
};

}  // namespace

// The lock alone is a word of 2 bytes, the mode in 1, the depth in 2 and the flag in 1, which
// makes 6. The watch adds 2 for its mode, 2 for its depth and 4 for the key: 14.
TEST_F(MarshalTest, LockAloneTakesSixBytesAndWithAWatchFourteen) {
    OdLockSpec lock(OdLOCK_WRITE, OdDEEP, 1);
    OdWatchSpec watch(OdWATCH_STORE | OdWATCH_DELETE, OdSHALLOW);
    watch.watcherKey = 0x0A0B0C0D;
    Bytes body = RoundTrip(
        1293, [&](TestComm& c) { EXPECT_EQ(c.PutData(&lock, nullptr), 0); },
        [&](TestComm& c) {
            OdLockSpec got;
            OdWatchSpec unused;
            // Both pointers work in two directions: the caller points them at its own storage, and
            // GetData either fills that storage or sets the pointer to null when the part did not
            // travel.
            OdLockSpec* l = &got;
            OdWatchSpec* w = &unused;
            EXPECT_EQ(c.GetData(&l, &w), 0);
            EXPECT_EQ(l, &got);
            EXPECT_EQ(w, nullptr);  // absent: the pointer is cleared
            EXPECT_EQ(got.mode, OdLOCK_WRITE);
            EXPECT_EQ(got.depth, OdDEEP);
            EXPECT_EQ(got.persistent, 1);
        });
    // The bytes are compared one by one, since a writer and a reader that share the same mistake
    // would still agree with each other.
    EXPECT_EQ(body, (Bytes{0x01, 0x14, 0x10, 0x03, 0x00, 0x01}));
    body = RoundTrip(
        1293, [&](TestComm& c) { EXPECT_EQ(c.PutData(&lock, &watch), 0); },
        [&](TestComm& c) {
            OdLockSpec gotLock;
            OdWatchSpec gotWatch;
            OdLockSpec* l = &gotLock;
            OdWatchSpec* w = &gotWatch;
            EXPECT_EQ(c.GetData(&l, &w), 0);
            EXPECT_EQ(gotWatch.watchMode, OdWATCH_STORE | OdWATCH_DELETE);
            EXPECT_EQ(gotWatch.depthMode, OdSHALLOW);
            EXPECT_EQ(gotWatch.watcherKey, 0x0A0B0C0Du);
        });
    EXPECT_EQ(body.size(), 14u);
}

// The cases sit on both sides of the version 50/51 step, plus version 9 for the oldest form. A
// change to one threshold shifts the bytes of at least one case.
TEST_F(MarshalTest, LockAndWatchFormsFollowTheVersionThresholds) {
    OdLockSpec lock(OdLOCK_READ, OdSHALLOW, 1);
    OdWatchSpec watch(OdWATCH_NEW, OdDEEP);
    watch.watcherKey = 0x11223344;
    struct Case {
        uint16_t version;
        Bytes expected;
    };
    // The same lock and watch take 17, 13 and 14 bytes. Version 9 needs 4 bytes for each depth and
    // puts the key before the watch mode; the later two put the key last.
    const Case cases[] = {
        // old order: the watch word first, depths as 32 bits, no lock flag
        {9, {0x03, 0x34, 0x08, 0x01, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x08, 0x00, 0x03, 0, 0, 0}},
        // 16-bit depths, no lock flag up to 50
        {50, {0x03, 0x34, 0x08, 0x01, 0x00, 0x08, 0x00, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11}},
        // the lock's flag byte from 51 on
        {51,
         {0x03, 0x34, 0x08, 0x01, 0x00, 0x01, 0x08, 0x00, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes body = RoundTrip(
            c.version, [&](TestComm& comm) { EXPECT_EQ(comm.PutData(&lock, &watch), 0); },
            [&](TestComm& comm) {
                OdLockSpec gotLock;
                OdWatchSpec gotWatch;
                OdLockSpec* l = &gotLock;
                OdWatchSpec* w = &gotWatch;
                EXPECT_EQ(comm.GetData(&l, &w), 0);
                EXPECT_EQ(gotLock.mode, OdLOCK_READ);
                EXPECT_EQ(gotLock.depth, OdSHALLOW);
                // The lock is written with its flag set to 1 in every case. Up to version 50 the
                // flag has no place in the message, so the reader must answer 0 instead of leaving
                // the field to chance.
                EXPECT_EQ(gotLock.persistent, c.version > 50 ? 1 : 0);
                EXPECT_EQ(gotWatch.watchMode, OdWATCH_NEW);
                EXPECT_EQ(gotWatch.depthMode, OdDEEP);
                EXPECT_EQ(gotWatch.watcherKey, 0x11223344u);
            });
        EXPECT_EQ(body, c.expected);
    }
}

TEST_F(MarshalTest, DepthModeTakesFourBytesBeforeVersionTenAndTwoAfter) {
    // Versions 9 and 10 are the two sides of the step. Only the first pair spells out its type:
    // the list takes its element type from it, and the bare braces after it could not supply one.
    for (auto [version, size] : {std::pair<uint16_t, size_t>{5, 4}, {9, 4}, {10, 2}, {1293, 2}}) {
        SCOPED_TRACE(version);
        const Bytes body = RoundTrip(
            version, [](TestComm& c) { EXPECT_EQ(c.PutDepthMode(OdNO_ONDEMAND), 0); },
            [](TestComm& c) {
                // The variable starts with a different mode than the one sent, so a read that
                // stores nothing is noticed.
                OdDepthMode depth = OdFLAT;
                EXPECT_EQ(c.GetDepthMode(depth), 0);
                EXPECT_EQ(depth, OdNO_ONDEMAND);
            });
        EXPECT_EQ(body.size(), size);
    }
}

// The second argument of PutData and GetData is the type number and the third the count of
// elements. Here 1 goes with int16_t, 2 with int32_t, 3 with double, 11 with OdString, 15 with
// OdObjId and 18 with OdBlob.
TEST_F(MarshalTest, TypedValuesRoundTrip) {
    const int16_t s = -12345;
    // The three values cover a small number, a negative one and the largest int32_t, so a lost
    // sign or a cut upper half would show.
    const int32_t l[3] = {1, -2, 0x7FFFFFFF};
    const double d = 3.25;
    const OdString text("Grüße, ODAX");
    // An empty string has to travel as a value of its own. If it wrote nothing, the object id
    // after it would be read from the wrong place.
    const OdString empty("");
    const OdObjId id(0x0102, 0x03040506, 0);
    OdBlob blob("bytes of a blob");
    const Bytes body = RoundTrip(
        1293,
        [&](TestComm& c) {
            EXPECT_EQ(c.PutData(&s, 1, 1), 0);
            EXPECT_EQ(c.PutData(l, 2, 3), 0);
            EXPECT_EQ(c.PutData(&d, 3, 1), 0);
            EXPECT_EQ(c.PutData(&text, 11, 1), 0);
            EXPECT_EQ(c.PutData(&empty, 11, 1), 0);
            EXPECT_EQ(c.PutData(&id, 15, 1), 0);
            EXPECT_EQ(c.PutData(&blob, 18, 1), 0);
            EXPECT_EQ(c.PutBytes("raw", 3), 0);
        },
        [&](TestComm& c) {
            int16_t s2 = 0;
            int32_t l2[3] = {};
            double d2 = 0;
            OdString text2, empty2;
            OdObjId id2;
            OdBlob blob2;
            char raw[3] = {};
            // The values are read in the order they were written. The body starts directly with
            // the bytes of the first value, with no type number before it, so the reader must know
            // the sequence.
            EXPECT_EQ(c.GetData(&s2, 1, 1), 0);
            EXPECT_EQ(c.GetData(l2, 2, 3), 0);
            EXPECT_EQ(c.GetData(&d2, 3, 1), 0);
            EXPECT_EQ(c.GetData(&text2, 11, 1), 0);
            EXPECT_EQ(c.GetData(&empty2, 11, 1), 0);
            EXPECT_EQ(c.GetData(&id2, 15, 1), 0);
            EXPECT_EQ(c.GetData(&blob2, 18, 1), 0);
            EXPECT_EQ(c.GetBytes(raw, 3), 0);
            EXPECT_EQ(s2, s);
            EXPECT_EQ(l2[2], 0x7FFFFFFF);
            EXPECT_EQ(l2[1], -2);
            EXPECT_EQ(d2, d);
            EXPECT_STREQ(text2.StrGet(), text.StrGet());
            EXPECT_EQ(empty2.Len(), 0u);
            EXPECT_TRUE(id2 == id);
            EXPECT_EQ(blob2.Length(), blob.Length());
            EXPECT_EQ(std::memcmp(blob2.Data(), blob.Data(), blob.Length()), 0);
            EXPECT_EQ(std::string(raw, 3), "raw");
        });
    // -12345 is 0xCFC7 as a 16-bit number, so the low byte C7 comes first.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 2), (Bytes{0xC7, 0xCF}));  // -12345 little-endian
}

// The writer takes 4 bytes from offset 3 of "0123456789", which is "3456". The reader chooses its
// own offset, here 2, because the offset does not travel: the body is only the 4-byte size and the
// data.
TEST_F(MarshalTest, MemoryFilesTravelWithTheirSize) {
    MemFile source(0, 64);
    const char* text = "0123456789";
    source.Put(reinterpret_cast<const unsigned char*>(text), 0, 10);
    const Bytes body = RoundTrip(
        1293, [&](TestComm& c) { EXPECT_EQ(c.PutDataMf(&source, 4, 3), 0); },
        [&](TestComm& c) {
            MemFile target(0, 64);
            uint32_t size = 0;
            EXPECT_EQ(c.GetDataMf(&target, size, 2), 0);
            EXPECT_EQ(size, 4u);
            unsigned char got[4] = {};
            target.Get(got, 2, 4);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "3456");
        });
    EXPECT_EQ(body, (Bytes{4, 0, 0, 0, '3', '4', '5', '6'}));
    TestComm comm(&channel);
    ASSERT_EQ(comm.StartWriting(nullptr, 0), 0);
    // Offset 5 plus 8 bytes needs 13, and the source holds 10. The call is refused for its
    // parameters. The message started for it stays current until TearDown aborts it.
    EXPECT_EQ(comm.PutDataMf(&source, 8, 5), OdCOMM_ERR_PARAMETER);  // the source lacks 3 bytes
}

TEST_F(MarshalTest, ParameterListsKeepTheirPairsInOrder) {
    OdParameterList list;
    list.Append(OdString("EnableMultiThreading"), OdString("1"), 1);
    list.Append(OdString("name"), OdString("value"), 1);
    // This value follows the list in the body. It reads back correctly only if the list reader
    // stops exactly behind the last pair, neither short of it nor beyond.
    const uint32_t after = 0xDEADBEEF;
    RoundTrip(
        1293,
        [&](TestComm& c) {
            EXPECT_EQ(c.PutData(&list), 0);
            EXPECT_EQ(c.PutData(&after, 6, 1), 0);
        },
        [&](TestComm& c) {
            OdParameterList got;
            EXPECT_EQ(c.GetData(&got), 0);
            ASSERT_EQ(got.GetNum(), 2u);
            const OdString* name = nullptr;
            const OdString* value = nullptr;
            // Element hands out pointers to the name and value rather than filling strings, so
            // they are used only while the list is alive.
            ASSERT_EQ(got.Element(0, name, value), 0);
            EXPECT_STREQ(name->StrGet(), "EnableMultiThreading");
            EXPECT_STREQ(value->StrGet(), "1");
            ASSERT_EQ(got.Element(1, name, value), 0);
            EXPECT_STREQ(name->StrGet(), "name");
            EXPECT_STREQ(value->StrGet(), "value");
            uint32_t tail = 0;
            EXPECT_EQ(c.GetData(&tail, 6, 1), 0);
            EXPECT_EQ(tail, after);
        });
    // A null list is written as a count of 0 and comes back as a list without pairs. The reader
    // therefore cannot learn from the message that the sender had no list at all.
    const Bytes body = RoundTrip(
        1293, [](TestComm& c) { EXPECT_EQ(c.PutData(static_cast<const OdParameterList*>(nullptr)), 0); },
        [](TestComm& c) {
            OdParameterList got;
            EXPECT_EQ(c.GetData(&got), 0);
            EXPECT_EQ(got.GetNum(), 0u);
        });
    EXPECT_EQ(body, (Bytes{0, 0, 0, 0}));
}

TEST_F(MarshalTest, IndexDataStreams) {
    OdMultipleIndexDataStream stream(1);
    char first[] = "first";
    char third[] = "third chunk";
    stream.Append(first, 5);
    // This empty chunk stands between two real ones, so the test sees whether leaving it out moves
    // the chunk behind it.
    stream.Append(nullptr, 0);
    stream.Append(third, 11);
    RoundTrip(
        1293, [&](TestComm& c) { EXPECT_EQ(c.PutDataStream(&stream), 0); },
        [&](TestComm& c) {
            OdIndexDataStream* got = nullptr;
            EXPECT_EQ(c.GetDataStream(&got), 0);
            // GetDataStream creates the stream and leaves it to the caller. The unique_ptr takes
            // it over before the first ASSERT, which could otherwise leave the lambda without
            // freeing it.
            std::unique_ptr<OdIndexDataStream> owned(got);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(got->GetCount(), 2u);  // a chunk of size 0 is not appended
            void* data = nullptr;
            uint32_t size = 0;
            // Index 1 is the chunk appended third, because the empty one took no place: "first" is
            // 0 and "third chunk" is 1.
            ASSERT_EQ(got->Get(data, size, 1), 0);
            EXPECT_EQ(std::string(static_cast<char*>(data), size), "third chunk");
        });
    const Bytes body = RoundTrip(
        1293, [](TestComm& c) { EXPECT_EQ(c.PutDataStream(nullptr), 0); },
        [](TestComm& c) {
            // The pointer starts with a value that is not null and is never followed. Only a
            // reader that clears it for an absent stream passes the check below.
            OdIndexDataStream* got = reinterpret_cast<OdIndexDataStream*>(1);
            EXPECT_EQ(c.GetDataStream(&got), 0);
            EXPECT_EQ(got, nullptr);
        });
    EXPECT_EQ(body, (Bytes{0, 0}));
}

// The body is a 4-byte query id, one type byte from version 59 on, a 4-byte queue length and the
// queue itself. From 1282 on the query that is read no longer counts as legacy.
TEST_F(MarshalTest, QueriesCarryIdTypeAndQueue) {
    OdQuery query(OdQUERY_INFIX, 77);
    const int32_t value = 5;
    ASSERT_EQ(query.PutMember(OdClassId(3, 1), 2, 2, 1, &value, 1, 0, 0), 0);
    uint32_t queueLength = 0;
    const unsigned char* queue = query.QueueBytes(queueLength);
    // The queue is copied because QueueBytes gives a pointer and a length without handing over
    // memory. The copy is then compared with what each version delivers.
    const Bytes queueBytes(queue, queue + queueLength);
    struct Case {
        uint16_t version;
        size_t typeBytes;
        bool legacy;
    };
    // The pairs 58/59 and 1281/1282 are the two steps: the first adds the type byte, the second
    // changes only the legacy mark and not the size.
    const Case cases[] = {{58, 0, true}, {59, 1, true}, {1281, 1, true}, {1282, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const OdClassId classId(3, 1);
        const Bytes body = RoundTrip(
            c.version, [&](TestComm& comm) { EXPECT_EQ(comm.PutDataQry(&query), 0); },
            [&](TestComm& comm) {
                OdQuery* got = nullptr;
                EXPECT_EQ(comm.GetDataQry(nullptr, &classId, &got), 0);
                // GetDataQry creates the query and the caller must delete it, so it goes into a
                // unique_ptr before any ASSERT can return.
                std::unique_ptr<OdQuery> owned(got);
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(got->GetQueryId(), 77u);
                EXPECT_EQ(got->IsLegacy(), c.legacy);
                // The query was built as infix. At version 58 no type travels, and the reader
                // still has to come to this answer.
                EXPECT_FALSE(got->IsPrefix());
                uint32_t length = 0;
                const unsigned char* bytes = got->QueueBytes(length);
                EXPECT_EQ(Bytes(bytes, bytes + length), queueBytes);
            });
        EXPECT_EQ(body.size(), 4 + c.typeBytes + 4 + queueBytes.size());
    }
    // A query id of 0 is the end of a chain.
    TestComm comm(&channel);
    Receive(comm, Le32(0));
    OdQuery* got = reinterpret_cast<OdQuery*>(1);
    // A body with nothing but the id 0 gives its own code, -2005, and a null pointer. A caller
    // that reads a chain can tell its end from a damaged message by this code.
    EXPECT_EQ(comm.GetDataQry(nullptr, nullptr, &got), -2005);
    EXPECT_EQ(got, nullptr);
}

// The record lies in the image behind 4 bytes and a 12-byte header, so at offset 16. The header is
// not sent as such: the body has a 4-byte length word and the 10 bytes of the record, and one more
// word from version 1282 on.
TEST_F(MarshalTest, ClassBuffersCarryTheirRecord) {
    OdBufferCollection cache(nullptr, 4);
    cache.Init(512, 4, 0);
    OdObjId id(0, 9, 33);
    unsigned short hit = 0;
    OdPersClassBuffer source(&cache, 1, 1, id, 0, 6, hit);  // 12 + 4 + 6 bytes
    source.WriteHeader(OdRecordHeader(OdRef(id, 0, OdClassId(5, 1)), 0));
    const Bytes record = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MemFile* image = source.GetBIData();
    ASSERT_NE(image, nullptr);
    image->Put(record.data(), 4 + 12, static_cast<int32_t>(record.size()));
    for (auto [version, word] : {std::pair<uint16_t, bool>{1281, false}, {1282, true}}) {
        SCOPED_TRACE(version);
        OdObjId targetId(0, 10, 0);
        // The target is made with 0 where the source asked for 6 bytes, so GetDataBuf itself has
        // to make room for the 10 bytes that arrive.
        OdPersClassBuffer target(&cache, 1, 1, targetId, 0, 0, hit);
        const Bytes body = RoundTrip(
            version, [&](TestComm& c) { EXPECT_EQ(c.PutDataBuf(&source), 0); },
            [&](TestComm& c) { EXPECT_EQ(c.GetDataBuf(&target), 0); });
        // This makes 14 bytes at version 1281 and 18 at version 1282.
        EXPECT_EQ(body.size(), (word ? 4u : 0u) + 4u + 10u);
        // The length counts the 12-byte header and the 10-byte record, which is 22. It leaves out
        // the first 4 bytes of the image, although the record is read at offset 16 below.
        EXPECT_EQ(target.GetDataLength(), 12u + 10u);
        Bytes got(10);
        target.GetBIData()->Get(got.data(), 4 + 12, 10);
        EXPECT_EQ(got, record);
        OdRecordHeader header;
        target.ReadHeader(header);
        // The low part of the object id reaches the target only with the extra word. An older
        // partner's message leaves it 0.
        EXPECT_EQ(header.objectLow, word ? id.GetLow() : 0u);
    }
}

// A prefetched record leaves the server through a buffer taken from the collection the bucket
// filled, which has no length of its own: the image's record is what travels.
TEST_F(MarshalTest, APrefetchedRecordTravelsWhole) {
    OdBufferCollection cache(nullptr, 4);
    cache.Init(512, 4, 0);
    OdObjId id(0, 9, 33);
    unsigned short hit = 0;
    OdPersClassBuffer filled(&cache, 1, 1, id, 0, 6, hit);
    filled.WriteHeader(OdRecordHeader(OdRef(id, 0, OdClassId(5, 1)), 0));
    const Bytes record = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    filled.GetBIData()->Put(record.data(), 4 + 12, static_cast<int32_t>(record.size()));
    // The length is set by hand to 26, the end of the record in the image: 4 bytes, the 12-byte
    // header and 10 bytes of data.
    filled.SetDataLen(4 + 12 + 10);
    OdPCBufCollection ship(2);
    ASSERT_EQ(ship.Add(filled), 0);
    OdPersClassBuffer shipped(&cache, 0, nullptr);
    // The entry moves from the collection into a buffer built without an id or a size. This is the
    // way a record takes when it was read ahead, and PutDataBuf must find its length in the image.
    ASSERT_EQ(ship.Get_Del(shipped), 0);
    OdObjId targetId(0, 10, 0);
    OdPersClassBuffer target(&cache, 1, 1, targetId, 0, 0, hit);
    const Bytes body = RoundTrip(
        1282, [&](TestComm& c) { EXPECT_EQ(c.PutDataBuf(&shipped), 0); },
        [&](TestComm& c) { EXPECT_EQ(c.GetDataBuf(&target), 0); });
    EXPECT_EQ(body.size(), 4u + 4u + 10u);
    Bytes got(10);
    target.GetBIData()->Get(got.data(), 4 + 12, 10);
    EXPECT_EQ(got, record);
    // The entry obtained through Get_Del is given back to the cache by hand. The pointer is
    // cleared afterwards so that the buffer no longer refers to an entry it has released.
    cache.Release(shipped.GetEntry());
    shipped.entry = nullptr;
}

// Two errors are told apart: a body with too few bytes left gives lost data, and one with nothing
// left gives a protocol error.
TEST_F(MarshalTest, ReadingMoreThanIsLeftLosesData) {
    TestComm comm(&channel);
    Receive(comm, {1, 2});
    uint32_t value = 0;
    EXPECT_EQ(comm.GetData(&value, 6, 1), OdCOMM_ERR_LOST_DATA);
    EXPECT_EQ(comm.GetLength(), 2u);  // the position stays
    uint16_t word = 0;
    EXPECT_EQ(comm.GetData(&word, 5, 1), 0);
    // The bytes 1 and 2 form 0x0201, low byte first. They are still there because the failed read
    // of 4 bytes before took none of them.
    EXPECT_EQ(word, 0x0201);
    // Nothing left: a protocol error.
    EXPECT_EQ(comm.GetData(&word, 5, 1), OdCOMM_ERR_PROTOCOL_MSG);
    comm.EndReading();
    // Writing operations need a message being written.
    EXPECT_EQ(comm.PutData(&value, 6, 1), OdCOMM_ERR_PROTOCOL_MSG);
    EXPECT_EQ(comm.GetData(&value, 6, 1), OdCOMM_ERR_PROTOCOL_MSG);
}

// Bodies as a hostile peer writes them: each claims more than it carries and is refused with its
// error, without allocating what it claims and without reading past the body.
TEST_F(MarshalTest, HostileBodiesAreRefused) {
    struct Case {
        const char* name;
        Bytes body;
        // Each case reads with the call its body is made for and returns that call's code
        // unchanged, so the loop at the end can treat them all alike.
        std::function<int(TestComm&)> read;
        int expected;
    };
    Bytes longString = {0xF0, 0x00, 0x01, 0x00, 'a', 'b', 'c'};  // length 240, 7 bytes there
    Bytes shortHeader = {0x05};
    const Case cases[] = {
        {"a string longer than its body", longString,
         [](TestComm& c) {
             OdString s;
             return c.GetData(&s, 11, 1);
         },
         OdCOMM_ERR_LOST_DATA},
        {"the second of two strings cut off", [] {
             // The first string is stored in its real disk form and is complete, so the read fails
             // in the middle of the array and not at its first element.
             const OdTypeMgr* types = OdTypeMgr::DefaultTypeMgr(nullptr);
             const OdString first("abc");
             Bytes b(static_cast<size_t>(types->DiskLenGet(11, &first, 1, 1, 8)));
             types->Store(11, b.data(), &first, 1, 1);
             b.push_back(0x20);  // the second string's length word, cut after one byte
             return b;
         }(),
         [](TestComm& c) {
             OdString s[2];
             return c.GetData(s, 11, 2);
         },
         OdCOMM_ERR_LOST_DATA},
        {"a string header cut off", shortHeader,
         [](TestComm& c) {
             OdString s;
             return c.GetData(&s, 11, 1);
         },
         OdCOMM_ERR_LOST_DATA},
        {"a parameter list of 2^31 pairs", Le32(0x80000000u),
         [](TestComm& c) {
             OdParameterList list;
             return c.GetData(&list);
         },
         OdCOMM_ERR_LOST_DATA},
        {"an index stream of 2^31 chunks", [] {
             // After the word that stands before a stream comes the count, 2^31, and then nothing.
             // A reader that reserved room by the count would ask for gigabytes on the strength of
             // 6 bytes.
             Bytes b = {2, 0};
             const Bytes n = Le32(0x80000000u);
             b.insert(b.end(), n.begin(), n.end());
             return b;
         }(),
         [](TestComm& c) {
             OdIndexDataStream* s = nullptr;
             return c.GetDataStream(&s);
         },
         OdCOMM_ERR_LOST_DATA},
        {"an index chunk longer than the body", [] {
             Bytes b = {2, 0, 1, 0, 0, 0};
             // The length lies just below 2^32. Adding 16 or more to it in 32 bits wraps round to
             // a small number, so a check written as position plus length would let it pass.
             const Bytes n = Le32(0xFFFFFFF0u);
             b.insert(b.end(), n.begin(), n.end());
             b.push_back(1);
             return b;
         }(),
         [](TestComm& c) {
             OdIndexDataStream* s = nullptr;
             return c.GetDataStream(&s);
         },
         OdCOMM_ERR_LOST_DATA},
        {"a memory file of 2^31 bytes", Le32(0x80000000u),
         [](TestComm& c) {
             MemFile target(0, 64);
             uint32_t size = 0;
             return c.GetDataMf(&target, size, 0);
         },
         OdCOMM_ERR_LOST_DATA},
        {"a query queue longer than the body", [] {
             // The body has the id 9, a type byte and a queue length of 0x7FFFFFFF, with no queue
             // behind it.
             Bytes b = Le32(9);
             b.push_back(0);
             const Bytes n = Le32(0x7FFFFFFFu);
             b.insert(b.end(), n.begin(), n.end());
             return b;
         }(),
         [](TestComm& c) {
             OdQuery* q = nullptr;
             const int rc = c.GetDataQry(nullptr, nullptr, &q);
             // The pointer starts as null, so the delete is harmless when no query was made and
             // frees one that was made before the error.
             delete q;
             return rc;
         },
         OdCOMM_ERR_LOST_DATA},
        {"2^31 longs", Le32(1),
         [](TestComm& c) {
             int32_t v = 0;
             // 2^31 elements of 4 bytes are 2^33 bytes, which is 0 in 32 bits. The check has to
             // compare without that overflow, or the 4 bytes in the body would seem enough.
             return c.GetData(&v, 2, 0x80000000u);
         },
         OdCOMM_ERR_LOST_DATA},
        {"a blob whose total passes the body", [] {
             // The first word announces 1000 bytes and the second 3, but a single byte follows, so
             // neither number is covered by the body.
             Bytes b = Le32(1000);
             const Bytes n = Le32(3);
             b.insert(b.end(), n.begin(), n.end());
             b.push_back('x');
             return b;
         }(),
         [](TestComm& c) {
             OdBlob blob;
             return c.GetData(&blob, 18, 1);
         },
         OdCOMM_ERR_LOST_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestComm comm(&channel);
        Receive(comm, c.body);
        EXPECT_EQ(c.read(comm), c.expected);
        // The refused message is still current after the failed read. Ending it here lets the next
        // case start with its own message.
        comm.EndReading();
    }
}

TEST(ServiceNames, EveryCodeHasItsText) {
    // The count is fixed here, so adding or removing a service text means changing this number
    // too.
    EXPECT_EQ(ServiceNameCount(), 91);
    EXPECT_STREQ(ServiceName(0x0002), "Echo");
    EXPECT_STREQ(ServiceName(0x1001), "Connect");
    EXPECT_STREQ(ServiceName(0x102A), "Defragment Database");
    EXPECT_STREQ(ServiceName(0x1060), "Authenticate");
    EXPECT_STREQ(ServiceName(0x3018), "SetVersions");
    EXPECT_STREQ(ServiceName(0x4015), "Lock/Watch Class");
    EXPECT_STREQ(ServiceName(0x4016), "Un-Lock/Watch Class");
    EXPECT_STREQ(ServiceName(0x4023), "UnCheck");
    // Codes without a text, and only the low 16 bits count.
    for (uint32_t code : {0x4012u, 0x1009u, 0x3019u, 0x3050u, 0x6002u, 0x1050u, 0x0000u, 0xFFFFu})
        EXPECT_STREQ(ServiceName(code), "unknown") << std::hex << code;
    // 0x10002 and 0xABCD4001 are looked up as 0x0002 and 0x4001: the upper half is cut off before
    // the search.
    EXPECT_STREQ(ServiceName(0x10002u), "Echo");
    EXPECT_STREQ(ServiceName(0xABCD4001u), "OpenIndexFile");
}
