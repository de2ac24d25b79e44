// Stream buffers over object buffers.
#include <odcore/odcache.h>
#include <odcore/odstreambuf.h>

#include <odbasics/memfile.h>

#include <gtest/gtest.h>

#include <vector>

class StreamBufferTest : public ::testing::Test {
protected:
    StreamBufferTest() : cache(nullptr, 2) {
        cache.Init(512, 0, 0);
        buffer = new OdPersClassBuffer(&cache, 1, 1, id, 0, 0, hit);
        // `start` is the buffer position that belongs to offset 0. Positions are compared relative
        // to it, while Seek takes offsets without it.
        buffer->Seek(0);
        start = buffer->GetPosition();
    }
    // The buffer was built with a pointer to the cache, so it is deleted here, before the cache
    // member is destroyed.
    ~StreamBufferTest() override { delete buffer; }

    // Reads at a given place and leaves the stream position out of it.
    std::vector<uint8_t> Written(uint32_t n) {
        std::vector<uint8_t> out(n);
        buffer->GetBIData()->Get(out.data(), static_cast<int32_t>(start), static_cast<int32_t>(n));
        return out;
    }

    OdBufferCollection cache;
    OdObjId id{0, 1};
    unsigned short hit = 0;
    OdPersClassBuffer* buffer = nullptr;
    uint32_t start = 0;
};

TEST_F(StreamBufferTest, ByteArrays) {
    OdStreamBuffer stream(buffer, 18);
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    // Plain Put refuses byte arrays even on a matching stream and does not move the position;
    // FlushedPut is the call that writes them.
    EXPECT_EQ(stream.Put(five, 5), -2999);
    EXPECT_EQ(buffer->GetPosition(), start);
    ASSERT_EQ(stream.FlushedPut(five, 5), 0);
    EXPECT_EQ(buffer->GetPosition(), start + 13);
    // Two four-byte numbers come first: 9 is the size of what follows (4 + 5), and 5 is the number
    // of data bytes. Together that makes 4 + 4 + 5 = 13.
    const std::vector<uint8_t> expected = {0x09, 0, 0, 0, 0x05, 0, 0, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(Written(13), expected);
    ASSERT_EQ(stream.FlushedPut(five, 0), 0);  // 4 and 0

    buffer->Seek(0);
    unsigned long n = 0;
    EXPECT_EQ(stream.GetLen(n), 0);
    EXPECT_EQ(n, 13u);
    EXPECT_EQ(buffer->GetPosition(), start);

    unsigned char small[4] = {0};
    // `n` carries the capacity in and the length out. After a refusal it holds the 5 bytes needed,
    // and the position is unchanged, so the caller can try again with a larger array.
    n = sizeof small;
    EXPECT_EQ(stream.Get(small, n), -2002);  // the destination is too small
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(buffer->GetPosition(), start);
    EXPECT_EQ(small[0], 0);

    unsigned char out[8] = {0};
    n = sizeof out;
    ASSERT_EQ(stream.Get(out, n), 0);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(out[4], 5);
    // The previous Get left 5 in `n`, so the capacity has to be set again.
    n = sizeof out;
    ASSERT_EQ(stream.Get(out, n), 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(StreamBufferTest, BooleansMoveOneByteAndStringsTheirStoredForm) {
    OdStreamBuffer flag(buffer, OdSTREAM_BOOLEAN_TYPE);
    ASSERT_EQ(flag.FlushedPut(OdBoolean(1)), 0);
    EXPECT_EQ(buffer->GetPosition(), start + 1);
    EXPECT_EQ(Written(1)[0], 1);
    buffer->Seek(0);
    OdBoolean b;
    ASSERT_EQ(flag.Get(b), 0);
    EXPECT_TRUE(b.IsTrue());
    EXPECT_EQ(buffer->GetPosition(), start + 1);

    OdStreamBuffer text(buffer, 11);
    ASSERT_EQ(text.Put(OdString("abc")), 0);
    // The boolean took offset 0, so the string was put at offset 1.
    buffer->Seek(1);
    OdString s;
    ASSERT_EQ(text.Get(s), 0);
    EXPECT_STREQ(s.StrGet(), "abc");
}

TEST_F(StreamBufferTest, MismatchedTypesWriteNothing) {
    // Both streams share one buffer, so a single position check covers all the refusals.
    OdStreamBuffer blob(buffer, 18);
    OdStreamBuffer text(buffer, 11);
    const unsigned char one = 1;
    EXPECT_EQ(blob.Put(OdString("x")), -2037);
    EXPECT_EQ(blob.Put(OdBoolean(1)), -2037);
    EXPECT_EQ(text.FlushedPut(&one, 1), -2037);
    const bool flag = true;
    EXPECT_EQ(blob.Put(&flag), -2999);
    EXPECT_EQ(blob.FlushedPut(&flag), -2999);
    EXPECT_EQ(buffer->GetPosition(), start);
    unsigned long n = 77;
    // GetLen returns 0 here without setting `n`, so success alone does not mean that a length was
    // found.
    EXPECT_EQ(text.GetLen(n), 0);
    EXPECT_EQ(n, 77u);
    unsigned char out[2];
    EXPECT_EQ(text.Get(out, n), -2037);
    EXPECT_EQ(n, 77u);
    OdBoolean b;
    EXPECT_EQ(text.Get(b), -2037);
}
