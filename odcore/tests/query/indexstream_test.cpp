// Index data streams: parts at addresses and inside memory files, owned or referred to, chains by
// name, and copies that take over or copy the bytes.
#include <odcore/odindexstream.h>

#include <odbasics/memfile.h>
#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "indextest.h"

namespace {

TEST(IndexStream, NewSimpleStreamIsEmptyAndReadsAsNull) {
    OdSimpleIndexDataStream stream(0);
    EXPECT_EQ(stream.GetCount(), 0u);
    // Part 0 can be read although the count is 0; it comes back as a null address with length 0.
    ExpectNullPart(stream, 0, 0);
    EXPECT_EQ(stream.GetName(), nullptr);
    EXPECT_EQ(stream.Responsible(), 0);
}

TEST(IndexStream, SimpleStreamHasOnlyPartZero) {
    char key[] = "abc";
    OdSimpleIndexDataStream stream(0, key, 3);
    EXPECT_EQ(stream.GetCount(), 1u);
    void* data = nullptr;
    // The 7 is a marker: it would change if the failing Get wrote to the length.
    uint32_t length = 7;
    EXPECT_EQ(stream.Get(data, length, 1), -2099);
    EXPECT_EQ(length, 7u) << "a failed Get leaves the caller's variables alone";
    EXPECT_EQ(stream.Append(key, 3), -2099);
    EXPECT_EQ(stream.Set(key, 3, 1), -2099);
    EXPECT_EQ(stream.SetLength(2, 1), -2099);
    // The arguments are length, then part. Shortening changes the recorded length, so "abc" reads
    // as "ab".
    EXPECT_EQ(stream.SetLength(2, 0), 0);
    EXPECT_EQ(PartText(stream, 0), "ab");
}

TEST(IndexStream, StreamThatIsNotResponsibleRefersToTheCallersBytes) {
    char key[] = "abc";
    OdSimpleIndexDataStream stream(0, key, 3);
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(stream.Get(data, length, 0), 0);
    // The same address comes back, so the caller's buffer has to live as long as the stream is
    // read.
    EXPECT_EQ(data, key);
    key[0] = 'x';
    EXPECT_EQ(PartText(stream, 0), "xbc");
}

TEST(IndexStream, ResponsibleStreamCopiesAndReplacesItsBytes) {
    char first[] = "first";
    OdSimpleIndexDataStream stream(1, first, 5);
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(stream.Get(data, length, 0), 0);
    EXPECT_NE(data, first);
    first[0] = 'X';
    EXPECT_EQ(PartText(stream, 0), "first");
    char second[] = "second";
    // Set copies the new bytes as well and has to release the copy of "first", which nothing else
    // points to.
    EXPECT_EQ(stream.Set(second, 6, 0), 0);
    second[0] = 'Y';
    EXPECT_EQ(PartText(stream, 0), "second");
    // Leak checking of the sanitizer build catches a part that is not freed.
}

TEST(IndexStream, ResponsibleStreamGivenNoBytesStaysEmpty) {
    char key[] = "k";
    // The length decides, not the address: a valid pointer with length 0 adds no part to a simple
    // stream.
    OdSimpleIndexDataStream stream(1, key, 0);
    EXPECT_EQ(stream.GetCount(), 0u);
    EXPECT_EQ(stream.Append(nullptr, 4), -2099) << "a null source of four bytes is refused";
    EXPECT_EQ(stream.GetCount(), 0u);
}

TEST(IndexStream, MemFilePartFollowsTheFileAndReadsNullPastItsEnd) {
    MemFile file(16, 16);
    const unsigned char bytes[] = "0123456789";
    ASSERT_EQ(file.Put(bytes, 0, 10), 10);
    // For a part in a file the numbers are offset, then length: 2 and 3 select "234" from the ten
    // digits.
    OdMultipleIndexDataStream stream(0, &file, 2, 3);
    EXPECT_EQ(PartText(stream, 0), "234");
    // The file grows and its buffer moves: the part is resolved when read.
    ASSERT_EQ(file.SizeSet(100000), 0);
    EXPECT_EQ(PartText(stream, 0), "234");
    // A referring stream accepts a part that starts at 200000 in a file of 100000 bytes. The
    // bounds are checked when the part is read, which then gives a null address but keeps the
    // length 4.
    ASSERT_EQ(stream.Append(&file, 200000, 4), 0);
    ExpectNullPart(stream, 1, 4);
}

TEST(IndexStream, MultipleStreamCountsPartsAndRefusesPartsPastTheEnd) {
    char a[] = "a", b[] = "bb", c[] = "ccc";
    OdMultipleIndexDataStream stream(0);
    EXPECT_EQ(stream.GetCount(), 0u);
    ASSERT_EQ(stream.Append(a, 1), 0);
    ASSERT_EQ(stream.Append(b, 2), 0);
    ASSERT_EQ(stream.Append(c, 3), 0);
    EXPECT_EQ(stream.GetCount(), 3u);
    EXPECT_EQ(PartText(stream, 0), "a");
    EXPECT_EQ(PartText(stream, 1), "bb");
    EXPECT_EQ(PartText(stream, 2), "ccc");
    void* data = nullptr;
    uint32_t length = 0;
    // With three parts the valid numbers are 0 to 2, so 3 is the first one refused. A multiple
    // stream reports this with -2005, where a simple stream answers -2099.
    EXPECT_EQ(stream.Get(data, length, 3), -2005);
    EXPECT_EQ(stream.SetLength(1, 5), -2005);
    EXPECT_EQ(stream.Set(a, 1, 3), -2005);
    // Length 1 for part 2 cuts "ccc" to "c"; the refused call above named part 5, not length 5.
    EXPECT_EQ(stream.SetLength(1, 2), 0);
    EXPECT_EQ(PartText(stream, 2), "c");
}

TEST(IndexStream, ManyPartsOfAResponsibleStreamSurviveTheirSources) {
    OdMultipleIndexDataStream stream(1);
    for (int i = 0; i < 100; ++i) {
        // The string dies at the end of each round, so the later reads succeed only if Append made
        // its own copy.
        std::string text = "key" + std::to_string(i);
        ASSERT_EQ(stream.Append(text.data(), static_cast<uint32_t>(text.size())), 0);
    }
    ASSERT_EQ(stream.GetCount(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PartText(stream, i), "key" + std::to_string(i));
    }
    // Replacing a later part frees the old copy; an empty part has a null address.
    char other[] = "other";
    EXPECT_EQ(stream.Set(other, 5, 50), 0);
    EXPECT_EQ(PartText(stream, 50), "other");
    EXPECT_EQ(stream.Set(other, 0, 51), 0);
    ExpectNullPart(stream, 51, 0);
}

TEST(IndexStream, EmptyPartsCountInAMultipleStream) {
    OdMultipleIndexDataStream stream(1);
    // A null source is accepted when the length is 0, and in a multiple stream it still counts as
    // a part. A simple stream given no bytes stays at count 0.
    ASSERT_EQ(stream.Append(nullptr, 0), 0);
    ASSERT_EQ(stream.Append(nullptr, 0), 0);
    EXPECT_EQ(stream.GetCount(), 2u);
    EXPECT_EQ(PartText(stream, 1), "<null>");
}

TEST(IndexStream, CopyOfAResponsibleStreamTakesTheBytesOver) {
    struct Case {
        const char* name;
        bool multiple;
    };
    for (const Case& c : {Case{"simple", false}, Case{"multiple", true}}) {
        SCOPED_TRACE(c.name);
        char key[] = "owned";
        OdSimpleIndexDataStream* source = c.multiple
                                              ? new OdMultipleIndexDataStream(1, key, 5)
                                              : new OdSimpleIndexDataStream(1, key, 5);
        void* before = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(source->Get(before, length, 0), 0);
        // Copy changes its source: responsibility passes to the new stream together with the
        // bytes. If both kept it, the same bytes would be freed twice. The caller has to delete
        // the copy.
        OdIndexDataStream* copy = source->Copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(source->Responsible(), 0);
        EXPECT_EQ(copy->Responsible(), 1);
        void* after = nullptr;
        ASSERT_EQ(copy->Get(after, length, 0), 0);
        EXPECT_EQ(after, before) << "the bytes moved without a copy";
        // Destroying the source frees nothing: the copy still reads its bytes.
        delete source;
        EXPECT_EQ(PartText(*copy, 0), "owned");
        delete copy;
    }
}

TEST(IndexStream, CopyOfAReferringStreamCopiesTheBytes) {
    char a[] = "one", b[] = "two";
    OdMultipleIndexDataStream source(0, a, 3);
    ASSERT_EQ(source.Append(b, 3), 0);
    // A referring stream has no bytes of its own to hand over, so the copy duplicates both parts
    // and becomes responsible for them. Changing the caller's arrays afterwards must not show in
    // it.
    OdIndexDataStream* copy = source.Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCount(), 2u);
    EXPECT_EQ(copy->Responsible(), 1);
    a[0] = 'X';
    b[0] = 'Y';
    EXPECT_EQ(PartText(*copy, 0), "one");
    EXPECT_EQ(PartText(*copy, 1), "two");
    delete copy;
}

TEST(IndexStream, ChainFindsStreamsByNameAfterItself) {
    OdString keyName("key"), dataName("data");
    OdSimpleIndexDataStream first(0), unnamed(0), second(0), third(0);
    first.SetName(&keyName);
    second.SetName(&dataName);
    third.SetName(&keyName);
    // Append with a stream links it to the end of the chain instead of adding a part. The order
    // becomes first, unnamed, second, third.
    EXPECT_EQ(first.Append(unnamed), 0);
    EXPECT_EQ(first.Append(second), 0);
    EXPECT_EQ(first.Append(third), 0);
    // A null name matches whatever stream comes next, named or not. With a name, the search passes
    // over streams that do not match, as it does with the unnamed one below.
    EXPECT_EQ(first.GetNextDataStream(nullptr), &unnamed);
    EXPECT_EQ(first.GetNextDataStream(&dataName), &second);
    EXPECT_EQ(first.GetNextDataStream(&keyName), &third) << "never the stream asked";
    OdString none("none");
    EXPECT_EQ(first.GetNextDataStream(&none), nullptr);
    EXPECT_EQ(third.GetNextDataStream(nullptr), nullptr);
}

// Parts in a memory file whose offset and length come from damaged bytes: a part that does not
// lie wholly inside the file is never copied nor handed out, and a responsible stream never
// grows a part beyond its own copy.
TEST(IndexStream, PartsRunningPastTheirFileAreRefusedNotRead) {
    MemFile file(16, 16);
    unsigned char bytes[] = "0123456789";
    ASSERT_EQ(file.Put(bytes, 0, 10), 10);
    // Fixing the size at 10 puts the end exactly behind the last digit: offset 9 with length 1
    // just fits, and with length 2 it is one byte too long.
    ASSERT_EQ(file.SizeSet(10), 0);
    // The large values probe 32-bit arithmetic. 0x7FFFFFFF plus 1 gives 0x80000000, which is
    // negative as a signed number, and so are the offset 0x80000000 and the length 0xFFFFFFFF. A
    // bounds check on signed values could take them for small ones.
    const struct {
        uint32_t offset, length;
        bool inside;
    } cases[] = {
        {0, 10, true},  {9, 1, true},        {9, 2, false},          {5, 100, false},
        {10, 1, false}, {0, 0xFFFFFFFFu, false}, {0x7FFFFFFFu, 1, false}, {0x80000000u, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        // Owned copies: refused with -2099 before anything is copied.
        OdSimpleIndexDataStream simple(1);
        EXPECT_EQ(simple.Append(&file, c.offset, c.length), c.inside ? 0 : -2099);
        // Starting with one valid part shows that a refused Append leaves the count at 1 and adds
        // no empty part.
        OdMultipleIndexDataStream multiple(1, bytes, 1);
        EXPECT_EQ(multiple.Append(&file, c.offset, c.length), c.inside ? 0 : -2099);
        EXPECT_EQ(multiple.GetCount(), c.inside ? 2u : 1u);
        // References: read as a null address while the file does not hold the bytes.
        OdMultipleIndexDataStream referring(0, &file, c.offset, c.length);
        ASSERT_EQ(referring.Append(&file, c.offset, c.length), 0);
        for (uint32_t part = 0; part < 2; ++part) {
            void* data = reinterpret_cast<void*>(0x1);
            uint32_t length = 0;
            // Get succeeds even when the file does not hold the bytes. Callers have to test the
            // address before they read, since the result code does not report this.
            ASSERT_EQ(referring.Get(data, length, part), 0);
            EXPECT_EQ(data != nullptr, c.inside);
            if (data) {
                EXPECT_EQ(std::memcmp(data, bytes + c.offset, length), 0);
            }
        }
    }
    // Growing a part is only for streams that refer to bytes elsewhere.
    OdMultipleIndexDataStream owned(1, bytes, 4);
    ASSERT_EQ(owned.Append(bytes, 4), 0);
    for (uint32_t part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        EXPECT_EQ(owned.SetLength(5, part), -2099);
        EXPECT_EQ(owned.SetLength(3, part), 0);
        // The limit is the current length, not the size of the original copy: once cut from 4 to
        // 3, the part cannot go back to 4.
        EXPECT_EQ(owned.SetLength(4, part), -2099);
        EXPECT_EQ(PartText(owned, part), "012");
    }
    OdSimpleIndexDataStream referring(0, bytes, 4);
    // Growing from 4 to 10 works here because the array really holds ten digits. The stream knows
    // just an address, so the caller answers for the bytes behind it.
    EXPECT_EQ(referring.SetLength(10, 0), 0);
    EXPECT_EQ(PartText(referring, 0), "0123456789");
}


}  // namespace
