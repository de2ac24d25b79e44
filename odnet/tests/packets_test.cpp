// Packet headers, identifiers, the cutting rule and the size settings of a pipe.
#include "nettest.h"

using namespace nettest;

TEST(WireBytes, IdentifiersAndHeadersAreLittleEndian)
{
    uint32_t one = OneSocketId();
    uint32_t two = TwoSocketId();
    // Compared as bytes in memory and not as numbers, since the raw peers of the tests send an
    // identifier straight from memory. The two differ in their last byte only.
    const unsigned char oneBytes[] = {0x74, 0x68, 0x6B, 0x00};
    const unsigned char twoBytes[] = {0x74, 0x68, 0x6B, 0x01};
    EXPECT_EQ(std::memcmp(&one, oneBytes, 4), 0);
    EXPECT_EQ(std::memcmp(&two, twoBytes, 4), 0);

    PacketHeader header;
    header.kind = OdPACKET_KIND_FIXED;
    header.id = 0x01020304;
    header.totalSize = 3000;
    header.sequence = 1;
    unsigned char bytes[28] = {};
    // The encoder returns the header's length, which is also where the data starts: 24 bytes for a
    // fixed packet, 28 for a variable one, whose extra word lies at offset 24.
    ASSERT_EQ(EncodePacketHeader(header, bytes), 24);
    const unsigned char fixedStart[] = {0xAD, 0xDE, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(bytes, fixedStart, 8), 0);

    header.kind = OdPACKET_KIND_VARIABLE;
    header.packetLength = 128;
    header.dataOffset = 2;
    header.command = 3;
    ASSERT_EQ(EncodePacketHeader(header, bytes), 28);
    const unsigned char variableStart[] = {0xEF, 0xBE, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes, variableStart, 4), 0);
    const unsigned char word6[] = {128, 0, 2, 3};  // length | dataOffset << 16 | command << 24
    EXPECT_EQ(std::memcmp(bytes + 24, word6, 4), 0);

    PacketHeader back;
    ASSERT_EQ(DecodePacketHeader(bytes, back), 28);
    EXPECT_EQ(back.packetLength, 128);
    EXPECT_EQ(back.dataOffset, 2);
    EXPECT_EQ(back.command, 3);
    // Set once for the fixed header and not changed since, so this also shows that both kinds
    // carry the size in a form the decoder reads.
    EXPECT_EQ(back.totalSize, 3000u);

    // A kind that is neither fixed nor variable gives length 0. The buffer held a valid variable
    // header until now, so decoding it gives 0 only if the encoder has changed it despite
    // returning 0.
    header.kind = 0x1234;
    EXPECT_EQ(EncodePacketHeader(header, bytes), 0);
    EXPECT_EQ(DecodePacketHeader(bytes, back), 0);
}

TEST(Cutting, FollowsThePacketKindAndSizes)
{
    struct Case {
        const char* name;
        bool variable;
        uint32_t total;
        std::vector<std::pair<uint32_t, uint32_t>> packets;  // packetLength, slice
    };
    // A variable packet is its slice plus 28, at least 128 and at most 16128: 20000 bytes give
    // 16128 - 28 = 16100, then 3900 + 28 = 3928, while 10 + 28 is raised to 128. A fixed one is
    // 1400 long whatever it carries: 3000 bytes give 1376 twice and then 248.
    const Case cases[] = {
        {"10 bytes variable", true, 10, {{128, 10}}},
        {"20000 bytes variable", true, 20000, {{16128, 16100}, {3928, 3900}}},
        {"3000 bytes fixed", false, 3000, {{1400, 1376}, {1400, 1376}, {1400, 248}}},
        {"0 bytes variable", true, 0, {{128, 0}}},
        {"0 bytes fixed", false, 0, {{1400, 0}}},
        {"100 bytes exactly one minimum packet", true, 100, {{128, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t position = 0;
        size_t index = 0;
        // The body runs before the test, because a job of 0 bytes still takes one packet.
        do {
            // Stops a cut that makes no progress as well as one packet too many, before the
            // expected list is read past its end.
            ASSERT_LT(index, c.packets.size());
            PacketCut cut = CutPacket(c.variable, c.total, position, 128, 16128, 1400);
            EXPECT_EQ(cut.packetLength, c.packets[index].first);
            EXPECT_EQ(cut.slice, c.packets[index].second);
            position += cut.slice;
            ++index;
        } while (position < c.total);
        EXPECT_EQ(index, c.packets.size());
    }
}

TEST_F(NetTest, PipeSizeSettingsAreClamped)
{
    MXPipe pipe(nullptr, 0, true, nullptr);
    int32_t value = 0;
    // An out-of-range size is adjusted and still reported as success, so only reading it back
    // shows the value in force.
    EXPECT_EQ(pipe.SetProperty(2, nullptr, 70000), 0);
    pipe.GetProperty(2, nullptr, &value);
    EXPECT_EQ(value, 65280);
    EXPECT_EQ(pipe.SetProperty(3, nullptr, 10), 0);
    pipe.GetProperty(3, nullptr, &value);
    EXPECT_EQ(value, 128);
    // The maximum has to come down first: the 5000 below is then cut to 1000. That makes both
    // limits 1000, and the later 100 is raised to the same value.
    pipe.SetProperty(2, nullptr, 1000);
    pipe.SetProperty(3, nullptr, 5000);  // above the maximum gives the maximum
    pipe.GetProperty(3, nullptr, &value);
    EXPECT_EQ(value, 1000);
    pipe.SetProperty(2, nullptr, 100);  // below the minimum gives the minimum
    pipe.GetProperty(2, nullptr, &value);
    EXPECT_EQ(value, 1000);
    // The setting is a switch: a value other than 0, here 5, reads back as 1.
    pipe.SetProperty(1, nullptr, 5);
    pipe.GetProperty(1, nullptr, &value);
    EXPECT_EQ(value, 1);
    pipe.SetProperty(1, nullptr, 0);
    pipe.GetProperty(1, nullptr, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(pipe.SetProperty(4, nullptr, 0), OdCOMM_ERR_NOT_IMPLEMENTED);
}

TEST_F(NetTest, PipeSizesComeFromTheServersSectionOfItsHost)
{
    // Entered after the transport has started and without a Restart, so the pipe has to read them
    // when it is constructed.
    config.values["servers/alpha/transmitMaxSize"] = "70000";
    config.values["servers/alpha/transmitMinSize"] = "256";
    config.values["servers/alpha/timeOut"] = "3";
    MXPipe pipe(nullptr, 1, true, "alpha");
    // The configured 70000 is held to the same upper limit as one set through SetProperty.
    EXPECT_EQ(pipe.transmitMaxSize, 65280u);
    EXPECT_EQ(pipe.transmitMinSize, 256u);
    EXPECT_EQ(pipe.timeLimit, 3);
    // No section exists for this host, so each lookup fails and the built-in values remain.
    MXPipe other(nullptr, 1, true, "beta");
    EXPECT_EQ(other.transmitMaxSize, 16128u);
    EXPECT_EQ(other.timeLimit, 10);
}
