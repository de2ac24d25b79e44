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

TEST(WireGathers, EveryOffsetGivesTheSameBytesCopiedOrAsPieces)
{
    // Short pieces are copied (and run together), long ones referred to: either way the bytes
    // from any offset on are the ones added, in order.
    std::vector<unsigned char> source(70000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i * 7 + i / 251);
    struct Add {
        bool refer;
        size_t at;
        size_t count;
    };
    const std::vector<Add> adds = {
        {false, 0, 28}, {true, 100, 16100}, {false, 5, 1}, {true, 20000, 300},
        {true, 30000, 4095}, {true, 35000, 4096}, {false, 40000, 0}, {true, 50000, 20000},
    };
    WireGather gather;
    std::vector<unsigned char> expected;
    for (const Add& add : adds) {
        if (add.refer)
            gather.Refer(source.data() + add.at, add.count);
        else
            gather.Copy(source.data() + add.at, add.count);
        expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(add.at),
                        source.begin() + static_cast<std::ptrdiff_t>(add.at + add.count));
    }
    ASSERT_EQ(gather.size(), expected.size());
    for (size_t from : {size_t{0}, size_t{1}, size_t{27}, size_t{28}, size_t{16127}, size_t{16128},
                        size_t{16129}, expected.size() - 1, expected.size()}) {
        SCOPED_TRACE(from);
        WireBuffer copied;
        gather.CopyOut(from, copied);
        ASSERT_EQ(copied.size(), expected.size() - from);
        if (!copied.empty()) {
            EXPECT_EQ(0, std::memcmp(copied.data(), expected.data() + from, copied.size()));
        }
        std::vector<iovec> pieces;
        gather.Pieces(from, pieces);
        std::vector<unsigned char> joined;
        for (const iovec& piece : pieces) {
            EXPECT_GT(piece.iov_len, 0u);
            const auto* bytes = static_cast<const unsigned char*>(piece.iov_base);
            joined.insert(joined.end(), bytes, bytes + piece.iov_len);
        }
        EXPECT_EQ(joined, std::vector<unsigned char>(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                                     expected.end()));
    }
    gather.clear();
    EXPECT_TRUE(gather.empty());
    std::vector<iovec> none;
    gather.Pieces(0, none);
    EXPECT_TRUE(none.empty());
}
