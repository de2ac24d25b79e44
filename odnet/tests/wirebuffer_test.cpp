// The wire buffer: growth keeps the bytes, clear keeps the room, a large buffer is whole.
#include <gtest/gtest.h>

#include <odnet/wirebuffer.h>

#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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
    // Short pieces are copied (and run together), long ones referred to, packets in a row laid
    // out as heads of its own and referred slices (right after copied bytes, after a referred
    // piece, first of all): either way the bytes from any offset on are the ones added, in
    // order. The own bytes outgrow their first room (and move) while pieces lie in them, and the
    // gather is used again after a clear.
    std::vector<unsigned char> source(70000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i * 7 + i / 251);
    enum Kind { Copied, Referred, Packets };
    struct Add {
        Kind kind;
        size_t at;            // Packets: where their heads' bytes are taken from
        size_t count;         // Packets: the bytes of each slice
        size_t packets = 0;   // Packets: how many
        size_t head = 0;      // Packets: the bytes of each head
        size_t slicesAt = 0;  // Packets: where the slices lie, back to back
    };
    std::vector<Add> adds = {
        {Packets, 600, 1376, 3, 24, 9000},
        {Copied, 0, 28}, {Referred, 100, 16100}, {Copied, 5, 1}, {Referred, 20000, 300},
        {Packets, 700, 16100, 2, 28, 30000},
        {Referred, 30000, 4095}, {Referred, 35000, 4096}, {Copied, 40000, 0},
        {Referred, 50000, 20000}, {Packets, 3, 1024, 1, 24, 68000},
    };
    for (size_t i = 0; i < 40; ++i) {
        adds.push_back({Copied, 1000 + i * 97, 1000});  // packet heads and short packets
        adds.push_back({Referred, 2000 + i * 31, 1376});   // a fixed block's slice
    }
    adds.push_back({Packets, 100, 1376, 48, 24, 1000});  // a long job's turn
    WireGather gather;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* blocker = nullptr;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<unsigned char> expected;
        for (const Add& add : adds) {
            if (add.kind == Packets) {
                unsigned char* heads = gather.ExtendReferring(
                    add.packets, add.head, source.data() + add.slicesAt, add.count);
                std::memcpy(heads, source.data() + add.at, add.packets * add.head);
                for (size_t k = 0; k < add.packets; ++k) {
                    const unsigned char* head = source.data() + add.at + k * add.head;
                    expected.insert(expected.end(), head, head + add.head);
                    const unsigned char* slice = source.data() + add.slicesAt + k * add.count;
                    expected.insert(expected.end(), slice, slice + add.count);
                }
            } else if (add.kind == Referred) {
                gather.Refer(source.data() + add.at, add.count);
            } else {
                gather.Copy(source.data() + add.at, add.count);
            }
            if (round == 0 && blocker == nullptr) {
                // The own bytes' first room is a page: a mapping just past it (ours, or one that
                // is there already) makes them move when they grow, with the pieces in them.
                std::vector<iovec> spare;
                size_t count = 0;
                const iovec* first = gather.PiecesFrom(0, spare, &count);
                auto* own = static_cast<unsigned char*>(first->iov_base);
                blocker = mmap(own + page, page, PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            }
            if (add.kind != Packets)
                expected.insert(expected.end(),
                                source.begin() + static_cast<std::ptrdiff_t>(add.at),
                                source.begin() + static_cast<std::ptrdiff_t>(add.at + add.count));
        }
        ASSERT_EQ(gather.size(), expected.size());
        for (size_t from : {size_t{0}, size_t{1}, size_t{27}, size_t{28}, size_t{16127},
                            size_t{16128}, size_t{16129}, expected.size() / 2,
                            expected.size() - 1, expected.size()}) {
            SCOPED_TRACE(from);
            const std::vector<unsigned char> rest(
                expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end());
            WireBuffer copied;
            gather.CopyOut(from, copied);
            EXPECT_EQ(std::vector<unsigned char>(copied.data(), copied.data() + copied.size()),
                      rest);
            auto joined = [](const iovec* pieces, size_t count) {
                std::vector<unsigned char> bytes;
                for (size_t i = 0; i < count; ++i) {
                    EXPECT_GT(pieces[i].iov_len, 0u);
                    const auto* at = static_cast<const unsigned char*>(pieces[i].iov_base);
                    bytes.insert(bytes.end(), at, at + pieces[i].iov_len);
                }
                return bytes;
            };
            std::vector<iovec> pieces;
            gather.Pieces(from, pieces);
            EXPECT_EQ(joined(pieces.data(), pieces.size()), rest);
            std::vector<iovec> spare;
            size_t count = 0;
            const iovec* first = gather.PiecesFrom(from, spare, &count);
            EXPECT_EQ(joined(first, count), rest);
        }
        gather.clear();
        EXPECT_TRUE(gather.empty());
        std::vector<iovec> none(1);
        gather.Pieces(0, none);
        EXPECT_TRUE(none.empty());
    }
    if (blocker != MAP_FAILED)
        munmap(blocker, page);
}
