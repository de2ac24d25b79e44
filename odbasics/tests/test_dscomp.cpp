#include <odbasics/dscomp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Compresses into a buffer of the given capacity; returns the result code.
int Compress(const Bytes& in, int capacity, Bytes& out) {
    out.assign(static_cast<std::size_t>(capacity), 0xEE);
    int len = capacity;
    const int r = DScomp(in.data(), static_cast<int>(in.size()), out.data(), &len);
    if (r == 0) out.resize(static_cast<std::size_t>(len));
    else EXPECT_EQ(len, capacity) << "length must stay unchanged on failure";
    return r;
}

// Expands from an exactly sized heap copy, so reads past the record are caught by the sanitizer.
int Expand(const Bytes& in, int capacity, Bytes& out) {
    std::unique_ptr<unsigned char[]> src(new unsigned char[in.size() ? in.size() : 1]);
    std::copy(in.begin(), in.end(), src.get());
    std::unique_ptr<unsigned char[]> dst(new unsigned char[capacity ? capacity : 1]);
    int len = capacity;
    const int r = DSdecomp(src.get(), static_cast<int>(in.size()), dst.get(), &len);
    out.assign(dst.get(), dst.get() + len);
    return r;
}

// Deterministic data with runs of all lengths and literal stretches.
Bytes Mixed(std::size_t n) {
    Bytes v;
    uint32_t x = 12345;
    while (v.size() < n) {
        x = x * 1103515245u + 12345u;
        const unsigned run = (x >> 16) % 7 == 0 ? (x >> 8) % 600 : 1;
        const auto b = static_cast<unsigned char>((x >> 24) % 4);
        for (unsigned k = 0; k < run + 1 && v.size() < n; ++k) v.push_back(b);
    }
    return v;
}

}  // namespace

TEST(DScomp, GroupsOfKnownInputs) {
    Bytes distinct(256);
    for (int i = 0; i < 256; ++i) distinct[i] = static_cast<unsigned char>(i);
    Bytes distinctOut = {0x00, 0xFF};
    distinctOut.insert(distinctOut.end(), distinct.begin(), distinct.begin() + 255);
    distinctOut.push_back(0x01);
    distinctOut.push_back(0xFF);

    const struct {
        Bytes in;
        Bytes out;
    } cases[] = {
        {Str("aaab"), {0x03, 0x61, 0x01, 0x62}},
        {Str("abab"), {0x00, 0x04, 0x61, 0x62, 0x61, 0x62}},
        {Str("abbbc"), {0x00, 0x01, 0x61, 0x03, 0x62, 0x01, 0x63}},
        {Bytes(300, 0x76), {0xFF, 0x76, 0x2D, 0x76}},
        {Str("aabb"), {0x00, 0x04, 0x61, 0x61, 0x62, 0x62}},
        {Str("a"), {0x01, 0x61}},
        {Str("xaaaa"), {0x00, 0x01, 0x78, 0x04, 0x61}},
        {distinct, distinctOut},
    };
    for (const auto& c : cases) {
        Bytes out;
        ASSERT_EQ(Compress(c.in, 1000, out), 0);
        EXPECT_EQ(out, c.out) << "input of " << c.in.size() << " bytes";
        EXPECT_EQ(DSlen(out.data(), static_cast<int>(out.size())), static_cast<int>(c.in.size()));
    }
}

TEST(DScomp, ResultMustStayBelowCapacity) {
    Bytes out;
    EXPECT_EQ(Compress(Str("aaab"), 4, out), DS_ERR_FAILED);  // would exactly fill it
    EXPECT_EQ(Compress(Str("aaab"), 5, out), 0);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(Compress(Str("abcdef"), 6, out), DS_ERR_FAILED);  // no shorter form
    // A full-length group asks for room for 257 bytes.
    EXPECT_EQ(Compress(Bytes(300, 7), 200, out), DS_ERR_FAILED);
    EXPECT_EQ(Compress(Bytes(300, 7), 258, out), 0);
}

TEST(DScomp, RoundTripsMixedData) {
    for (std::size_t n : {1u, 2u, 3u, 255u, 256u, 257u, 5000u, 70000u}) {
        const Bytes in = Mixed(n);
        Bytes packed;
        ASSERT_EQ(Compress(in, static_cast<int>(2 * n + 600), packed), 0) << n;
        EXPECT_EQ(DSlen(packed.data(), static_cast<int>(packed.size())), static_cast<int>(n));
        Bytes back;
        EXPECT_EQ(Expand(packed, static_cast<int>(n), back), 0) << n;
        EXPECT_EQ(back, in) << n;
    }
}

TEST(DSdecomp, CapacityLimits) {
    const Bytes packed = {0x03, 0x61, 0x01, 0x62};
    Bytes out;
    EXPECT_EQ(Expand(packed, 4, out), 0);
    EXPECT_EQ(out, Str("aaab"));
    // Capacity 3: a a a is produced, but a group is left over, so the record did not fit.
    EXPECT_EQ(Expand(packed, 3, out), DS_WARN_NOFIT);
    EXPECT_EQ(out, Str("aaa"));
    EXPECT_EQ(Expand(packed, 2, out), DS_WARN_NOFIT);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Expand({0x00, 0x03, 'x', 'y', 'z'}, 2, out), DS_WARN_NOFIT);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Expand({}, 10, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(DSdecomp, CorruptRecordsAreRefusedWithinBounds) {
    const struct {
        Bytes in;
        std::size_t producedBefore;
    } cases[] = {
        {{0x03}, 0},                          // run group without its byte
        {{0x02, 0x61, 0x00}, 2},              // literal group without its length
        {{0x00, 0x05, 0x61, 0x62}, 0},        // literal group cut short
        {{0x01, 0x61, 0x00, 0xFF, 0x61}, 1},  // long literal group cut short
        {{0x00, 0x00, 0x01, 0x61}, 0},        // literal group of length 0
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(Expand(c.in, 1000, out), DS_ERR_FAILED) << c.in.size();
        EXPECT_EQ(out.size(), c.producedBefore);
        EXPECT_EQ(DSlen(c.in.data(), static_cast<int>(c.in.size())), DS_ERR_FAILED);
    }
}
