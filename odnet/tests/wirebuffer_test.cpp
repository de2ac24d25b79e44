// The wire buffer: growth keeps the bytes, clear keeps the room, a large buffer is whole.
#include <gtest/gtest.h>

#include <odnet/wirebuffer.h>

#include <cstring>
#include <vector>

TEST(WireBuffers, GrowingKeepsEveryByteWritten)
{
    struct Case {
        size_t initial;
        std::vector<size_t> appends;
    };
    const Case cases[] = {
        {0, {1, 1, 1}},
        {16, {4095, 1, 4097}},
        {65536, {65536, 1}},
        {4096, {300000, 12345, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        WireBuffer buffer(c.initial);
        std::vector<unsigned char> expected;
        unsigned char next = 0;
        for (size_t count : c.appends) {
            std::vector<unsigned char> piece(count);
            for (auto& b : piece)
                b = next++;
            buffer.append(piece.data(), piece.size());
            expected.insert(expected.end(), piece.begin(), piece.end());
            ASSERT_EQ(buffer.size(), expected.size());
            ASSERT_GE(buffer.capacity(), buffer.size());
            ASSERT_EQ(0, std::memcmp(buffer.data(), expected.data(), expected.size()));
        }
        const size_t room = buffer.capacity();
        buffer.clear();
        EXPECT_TRUE(buffer.empty());
        EXPECT_EQ(buffer.capacity(), room);
        buffer.resize(3);
        EXPECT_EQ(buffer.size(), 3u);
    }
}

TEST(WireBuffers, AnEmptyBufferOwnsNothing)
{
    WireBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0u);
    buffer.append(nullptr, 0);
    EXPECT_TRUE(buffer.empty());
}
