// Blobs: construction, changes, search, comparison and the stored form of the type table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <odbasics/memfile.h>
#include <odtypes/odblob.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

// The length is passed explicitly, so zero bytes inside or at the end of the blob take part in the
// comparisons.
std::string Content(const OdBlob& b) {
  return std::string(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(b.Length()));
}

TEST(Blob, ConstructorsFromTextAndNumbersKeepTheZero) {
  // A text without a length brings its terminating zero along: "abc" makes 4 bytes. Numbers are
  // kept as decimal text in the same way, so -42 also takes 4.
  EXPECT_EQ(Content(OdBlob("abc")), std::string("abc", 4));
  EXPECT_EQ(Content(OdBlob(-42)), std::string("-42", 4));
  EXPECT_EQ(Content(OdBlob(0)), std::string("0", 2));
  EXPECT_EQ(Content(OdBlob(static_cast<short>(7))), std::string("7", 2));
  EXPECT_EQ(Content(OdBlob(4294967295ul)), std::string("4294967295", 11));
  const OdBlob big(1e300);
  // Written out in full, 1e300 has 301 digits, so a length above 300 shows that the digits are not
  // cut off.
  EXPECT_GT(big.Length(), 300);
  EXPECT_DOUBLE_EQ(static_cast<double>(big), 1e300);
  EXPECT_EQ(static_cast<int>(OdBlob(-42)), -42);
  EXPECT_EQ(Content(OdBlob(Str8("xy"))), std::string("xy", 3));
  EXPECT_EQ(OdBlob().Length(), 0);
  EXPECT_EQ(OdBlob().Data(), nullptr);
  EXPECT_EQ(OdBlob(nullptr, 5).Length(), 0);
  // Number conversions of bytes without a zero stop at the blob's end.
  EXPECT_EQ(static_cast<long>(OdBlob("12", 2)), 12);
}

TEST(Blob, SeekChecksTheWindow) {
  OdBlob b("abc");  // 4 bytes
  EXPECT_EQ(b.Seek(0, 0), nullptr);
  // The window may end exactly at the blob's end, 2 + 2 = 4, while 3 + 2 = 5 reaches past it and
  // gives null. An empty window gives null even at a valid offset.
  EXPECT_EQ(b.Seek(2, 2), b.Data() + 2);
  EXPECT_EQ(b.Seek(3, 2), nullptr);
  EXPECT_EQ(b.Seek(-1, 2), nullptr);
  EXPECT_EQ(b.Seek(0, -1), nullptr);
}

TEST(Blob, SearchCutAppendResize) {
  const OdBlob abcd("abcd", 4);
  EXPECT_EQ(abcd.Search(OdBlob("cd", 2)), 2);
  // 65535 is the answer for "not found", while an empty pattern is found at position 0.
  EXPECT_EQ(abcd.Search(OdBlob("x", 1)), 65535);
  EXPECT_EQ(abcd.Search(OdBlob()), 0);

  struct Case {
    int32_t start, count;
    const char* left;
  } cuts[] = {{1, 100, "a"}, {0, 4, ""}, {5, 1, "abcd"}, {1, 2, "ad"}, {0, 0, "abcd"}};
  for (const auto& c : cuts) {
    OdBlob b(abcd);
    // A count past the end is shortened to it, so {1, 100} leaves "a". A start behind the end, as
    // in {5, 1}, or a count of 0 changes nothing.
    b.Cut(c.start, c.count);
    EXPECT_EQ(Content(b), c.left) << c.start << "," << c.count;
  }

  OdBlob b(abcd);
  const OdBlobData* record = b.Record();
  // Appending nothing keeps the shared record, while a real append has to move b to a record of
  // its own.
  b.Append("", 0);
  EXPECT_EQ(b.Record(), record);
  b.Append("e", 1);
  EXPECT_NE(b.Record(), record);
  EXPECT_EQ(Content(b), "abcde");

  OdBlob r("abcd", 4);
  const unsigned char* buffer = r.Data();
  // Shrinking keeps the buffer, so the pointer taken before stays the same. After growing, only
  // the two old bytes are compared, as the test makes no demand on the added ones.
  r.Resize(2);
  EXPECT_EQ(r.Length(), 2);
  EXPECT_EQ(r.Data(), buffer);
  r.Resize(8);
  EXPECT_EQ(r.Length(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data()), 2), "ab");
  r.Resize(0);
  EXPECT_EQ(r.Length(), 0);

  OdBlob e("ab", 2);
  e.Expand(4);
  EXPECT_EQ(e.Length(), 4);
  e.Expand(1);
  EXPECT_EQ(Content(e), "a");
}

TEST(Blob, CopiesAndComparison) {
  OdBlob target("xxxx", 4);
  target.CopyTo(OdBlob("ab", 2), 3, 2);  // cut to the one byte left
  EXPECT_EQ(Content(target), "xxxa");
  target.CopyTo(OdBlob("ab", 2), 0, 10);  // never more than the source holds
  EXPECT_EQ(Content(target), "abxa");
  EXPECT_EQ(Content(target.CopyFrom(1, 2)), "bx");
  EXPECT_EQ(Content(target.CopyFrom(2, 100)), "xa");
  EXPECT_EQ(target.CopyFrom(9, 1).Length(), 0);
  EXPECT_EQ(target.CopyFrom(0, 0).Length(), 0);

  // This operator returns an order and not a truth value: a blob that is the beginning of a longer
  // one comes first. The next check shows that content counts before length.
  EXPECT_EQ(OdBlob("ab", 2) != OdBlob("abc", 3), -1);
  EXPECT_GT(OdBlob("b", 1) != OdBlob("abc", 3), 0);
  EXPECT_EQ(OdBlob("ab", 2) == OdBlob("ab", 2), 1);
  EXPECT_EQ(OdBlob("ab", 2) == OdBlob("abc", 3), 0);

  OdBlob a("x", 1);
  a = a;
  EXPECT_EQ(Content(a), "x");
  // The assignment from a character pointer expects a length in the machine's own byte order,
  // followed by that many bytes: here 3, then "pqr".
  int32_t header = 3;
  char buffer[7];
  std::memcpy(buffer, &header, 4);
  std::memcpy(buffer + 4, "pqr", 3);
  a = buffer;
  EXPECT_EQ(Content(a), "pqr");
}

TEST(Blob, StoredFormAndRow) {
  const OdTypeMgr mgr(5);
  const unsigned char bytes[2] = {1, 2};
  OdBlob blob(bytes, 2);
  EXPECT_EQ(mgr.DiskLenGet(OdT_BLOB, &blob, 1, 1, 8), 10);
  std::vector<uint8_t> stored(10);
  EXPECT_EQ(mgr.Store(OdT_BLOB, stored.data(), &blob, 1, 1), 10);
  // The first word is the total of what follows it, 4 + 2 = 6, and the second is the length of the
  // content. With mode 2 below, both words change their byte order and the content does not.
  EXPECT_EQ(stored, (std::vector<uint8_t>{6, 0, 0, 0, 2, 0, 0, 0, 1, 2}));
  EXPECT_EQ(mgr.DiskLenGet(OdT_BLOB, stored.data(), 1, 1, 1), 10);
  std::vector<uint8_t> swapped(10);
  mgr.Store(OdT_BLOB, swapped.data(), &blob, 2, 1);
  EXPECT_EQ(swapped, (std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 2, 1, 2}));

  MemFile file;
  file.Put(stored.data(), 0, 10);
  EXPECT_EQ(mgr.DiskLenGetFromMemFile(OdT_BLOB, &file, 1, 1), 10);
  // Asking for the length must leave the file position where it was, so that a following read
  // starts at the value.
  EXPECT_EQ(file.Position(), 0);

  OdBlob loaded;
  EXPECT_EQ(mgr.Load(OdT_BLOB, &loaded, stored.data(), 1, 1), 10);
  EXPECT_EQ(loaded == blob, 1);

  // Two blobs, an empty one and the stored compare.
  OdBlob two[2] = {OdBlob("ab", 2), OdBlob()};
  std::vector<uint8_t> pair(static_cast<size_t>(mgr.DiskLenGet(OdT_BLOB, two, 1, 2, 8)));
  // Two blobs share one total: 4 for it, 4 + 2 for "ab" and 4 for the empty blob make 14.
  EXPECT_EQ(mgr.Store(OdT_BLOB, pair.data(), two, 1, 2), 14);
  int status = -1;
  EXPECT_EQ(mgr.Cmp(OdT_BLOB, 0, pair.data(), 0, pair.data(), 0, 2, 1, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_LT(mgr.Cmp(OdT_BLOB, 0, stored.data(), 0, pair.data(), 0, 1, 1, status), 0);
  EXPECT_EQ(mgr.Cmp(OdT_BLOB, &blob, &loaded, 0, 1, 8), 0);

  // A stored form whose lengths run past the bytes given is refused, not read.
  OdBlob out[2];
  // Only 9 of the 14 bytes are offered, too few for the two blobs that are asked for.
  EXPECT_LT(mgr.Translate(OdT_BLOB, out, 8, 0, pair.data(), 1, 9, 2), 0);
  std::vector<uint8_t> damaged = stored;
  // This is the low byte of the content length, which now claims 200 bytes where 2 follow.
  damaged[4] = 200;
  EXPECT_LT(mgr.Translate(OdT_BLOB, out, 8, 0, damaged.data(), 1, 10, 1), 0);
  EXPECT_EQ(mgr.Translate(OdT_BLOB, out, 8, 0, pair.data(), 1, 14, 2), 14);
  EXPECT_EQ(Content(out[0]), "ab");
  // The stored form needs 10 bytes, so a target of 5 has to be refused as well.
  std::vector<uint8_t> small(5);
  EXPECT_LT(mgr.Translate(OdT_BLOB, small.data(), 1, 5, &blob, 8, 0, 1), 0);

  // Given lengths of 1 to 3 bytes hold no total: nothing is read past them.
  for (int32_t length = 1; length <= 3; ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> tiny(static_cast<size_t>(length), 0x7F);
    EXPECT_EQ(mgr.Cmp(OdT_BLOB, length, tiny.data(), length, tiny.data(), 0, 1, 1, status), 0);
    EXPECT_EQ(mgr.Cmp(OdT_BLOB, length, tiny.data(), 14, pair.data(), 0, 1, 1, status) <= 0, true);
  }

  uint16_t op = 1;
  OdIdxBounds bounds;
  // The result 1.0 and the untouched bounds show that a condition on a blob narrows no index
  // range.
  EXPECT_EQ(mgr.EvalAndBound(OdT_BLOB, nullptr, op, stored.data(), 1, 1, &bounds), 1.0);
  EXPECT_EQ(bounds.lower, nullptr);
}

}  // namespace
