// The type table and the type manager: names, id maps, sizes, numeric rows, fixed-type
// Translate, the rows that are not built yet, and the exchange operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <odbasics/memfile.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypedefs.h>
#include <odtypes/odblob.h>
#include <odtypes/odstddate.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

// The position in this array is the type id the tests expect, so the order matters: "OdString"
// stands at 11, "OdInt64" at 26 and "bool" at 27. A type added to the table without a name here
// leaves a null pointer at the end, and its lookup fails the first test.
const char* const kNames[OdTYPE_ID_COUNT] = {
    "char",       "short",     "long",          "double", "float",     "OdWord",
    "OdDWord",    "int",       "unsigned",      "enum",   "OdByte",    "OdString",
    "OdDate",     "OdTime",    "BlockId",       "OdObjId", "OdClassId", "OdRef",
    "OdBlob",     "OdDateTime", "OdIString",    "OdCaseIString", "d_Date", "d_Time",
    "d_Timestamp", "d_Interval", "OdInt64",     "bool"};

TEST(TypeNames, EveryNameMapsToItsId) {
  const OdTypeMgr mgr(5);
  for (int i = 0; i < OdTYPE_ID_COUNT; ++i) {
    // No row has the id -1, so a lookup that reports success without writing the id is caught.
    char id = -1;
    EXPECT_EQ(mgr.Name2OdTypeId(kNames[i], id), 0) << kNames[i];
    EXPECT_EQ(id, i) << kNames[i];
    EXPECT_STREQ(mgr.NameGet(static_cast<char>(i)), kNames[i]);
    char buffer[32] = {};
    // This overload copies the name into the caller's buffer and returns that same pointer. The
    // buffer must hold the longest name and its terminator, 14 bytes for "OdCaseIString".
    EXPECT_EQ(mgr.NameGet(static_cast<char>(i), buffer), buffer);
    EXPECT_STREQ(buffer, kNames[i]);
  }
  char id = 0;
  EXPECT_EQ(mgr.Name2OdTypeId("bool", id), 0);
  EXPECT_EQ(id, 27);
  EXPECT_EQ(mgr.Name2OdTypeId("OdInt64", id), 0);
  EXPECT_EQ(id, 26);
  // Names are case-sensitive. A miss returns 1 and still overwrites the id with 28, one past the
  // last valid id, so a caller must not count on its old value surviving.
  EXPECT_EQ(mgr.Name2OdTypeId("Bool", id), 1);
  EXPECT_EQ(id, 28);
  EXPECT_EQ(mgr.Name2OdTypeId(nullptr, id), 1);
  EXPECT_EQ(id, 28);
  // Names do not depend on the factory number: a manager made with 3 also gives 11 for "OdString",
  // although that id leads to another entry there.
  const OdTypeMgr older(3);
  EXPECT_EQ(older.Name2OdTypeId("OdString", id), 0);
  EXPECT_EQ(id, 11);
}

TEST(TypeManager, FactoryNumbersSelectTheIdMap) {
  OdTypeMgr mgr(5);
  // The result is the number in effect, not the one passed: 11 becomes 3, 12 and 100 become 4,
  // while 3 and 0 stay as they are. The constructor maps 11 in the same way, as the last line of
  // this test shows.
  EXPECT_EQ(mgr.SetFactory(11), 3);
  EXPECT_EQ(mgr.GetFactory(), 3);
  // The older map resolves id 11 to the older string entry, whose stored form it writes.
  const OdString values[2] = {Str8("ab"), Str8("")};
  // Six bytes are 04 00 and two letters for "ab", then 00 00 alone for the empty string. The
  // prefix reads 4 for a two-letter text, so it is not the bare letter count.
  EXPECT_EQ(mgr.DiskLenGet(OdT_STRING, values, 1, 2, 8), 6);
  uint8_t out[6];
  EXPECT_EQ(mgr.Store(OdT_STRING, out, values, 1, 2), 6);
  EXPECT_EQ(Bytes(out, 6), (std::vector<uint8_t>{0x04, 0x00, 0x61, 0x62, 0x00, 0x00}));
  EXPECT_EQ(mgr.SetFactory(12), 4);
  // The same two values now need 14 bytes. A length must be asked for again after SetFactory,
  // because the 6-byte buffer above would be overrun by the current form.
  EXPECT_EQ(mgr.DiskLenGet(OdT_STRING, values, 1, 2, 8), 14);  // the current form
  EXPECT_EQ(mgr.SetFactory(100), 4);
  EXPECT_EQ(mgr.SetFactory(3), 3);
  EXPECT_EQ(mgr.SetFactory(0), 0);
  EXPECT_EQ(OdTypeMgr(11).GetFactory(), 3);
}

// Both edges are checked from either side. Since ids are signed, a test against the upper limit
// alone would let -1 through.
TEST(TypeManager, ValidIds) {
  EXPECT_EQ(OdTypeMgr::IsValidType(0), 1);
  EXPECT_EQ(OdTypeMgr::IsValidType(27), 1);
  EXPECT_EQ(OdTypeMgr::IsValidType(28), 0);
  EXPECT_EQ(OdTypeMgr::IsValidType(-1), 0);
}

// The size of an element in memory and in stored form are kept apart because the tests step
// through the two buffers with different strides. The format is the one the row uses when a caller
// passes none.
struct NumericRow {
  char id;
  uint16_t memSize;
  int32_t storedSize;
  const char* format;
};

// Memory sizes come from sizeof, while stored sizes are plain numbers, so a platform that changes
// the stored form fails here instead of moving the expectation along. OdT_LONG is an int32_t, four
// bytes even where the platform's long is wider.
const NumericRow kNumericRows[] = {
    {OdT_CHAR, sizeof(char), 1, "%c"},         {OdT_SHORT, sizeof(int16_t), 2, "%hd"},
    {OdT_LONG, sizeof(int32_t), 4, "%ld"},     {OdT_DOUBLE, sizeof(double), 8, "%lf"},
    {OdT_FLOAT, sizeof(float), 4, "%f"},       {OdT_WORD, sizeof(OdWord), 2, "%hu"},
    {OdT_DWORD, sizeof(OdDWord), 4, "%lu"},    {OdT_INT, sizeof(int), 4, "%d"},
    {OdT_UNSIGNED, sizeof(unsigned), 4, "%u"}, {OdT_ENUM, sizeof(int), 4, "%d"},
    {OdT_BYTE, sizeof(OdByte), 1, "%c"},       {OdT_BLOCKID, sizeof(BlockId), 4, "#%lu"},
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe a parameter;
// otherwise it would dump the bytes of the struct. The cast makes the id print as a number instead
// of a control character.
void PrintTo(const NumericRow& r, std::ostream* os) { *os << "type id " << int(r.id); }

class NumericRows : public testing::TestWithParam<NumericRow> {
 protected:
  OdTypeMgr m_mgr{5};
};

TEST_P(NumericRows, SizesAndFlags) {
  const NumericRow& r = GetParam();
  EXPECT_EQ(m_mgr.MemLenGet(r.id, 3), 3 * r.memSize);
  EXPECT_EQ(m_mgr.IsFixed(r.id), 1);
  // The values may be null because the length of a fixed row depends only on the count, for
  // example 3 * 8 = 24 for doubles.
  EXPECT_EQ(m_mgr.DiskLenGet(r.id, nullptr, 1, 3, 8), 3 * r.storedSize);
  EXPECT_EQ(m_mgr.Entry(r.id).NullSizeGet(5), 5 * r.storedSize);
  // The file holds nothing, yet two elements still have their full length: for a fixed row the
  // answer comes from the count and not from the file's content.
  MemFile empty;
  EXPECT_EQ(m_mgr.DiskLenGetFromMemFile(r.id, &empty, 1, 2), 2 * r.storedSize);
  EXPECT_STREQ(m_mgr.Entry(r.id).format, r.format);
}

TEST_P(NumericRows, StoreAndLoadInBothByteOrders) {
  const NumericRow& r = GetParam();
  // Three values whose bytes differ, so any mix-up of byte order or element shows.
  std::vector<uint8_t> memory(3 * r.memSize);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0x11 + i);
  for (uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
    // 0xEE does not occur in the source pattern, which ends at 0x28 for three doubles, so a byte
    // that Store leaves unwritten shows up.
    std::vector<uint8_t> stored(3 * r.storedSize, 0xEE);
    EXPECT_EQ(m_mgr.Store(r.id, stored.data(), memory.data(), mode, 3), 3 * r.storedSize);
    for (int e = 0; e < 3; ++e) {
      for (int b = 0; b < r.storedSize; ++b) {
        // Swapping happens inside each element and never across elements. For OdT_LONG, element 1
        // is 15 16 17 18 in memory; mode 2 stores 18 17 16 15, since b = 0 takes memory[4 + 3].
        // Mode 1 keeps the memory order, which makes the expectation hold on a little-endian host.
        const int from = mode == 2 ? r.storedSize - 1 - b : b;  // mode 2: most significant first
        EXPECT_EQ(stored[e * r.storedSize + b], memory[e * r.memSize + from])
            << "id " << int(r.id) << " mode " << int(mode);
      }
    }
    std::vector<uint8_t> back(memory.size(), 0);
    EXPECT_EQ(m_mgr.Load(r.id, back.data(), stored.data(), mode, 3), 3 * r.storedSize);
    EXPECT_EQ(back, memory);
  }
}

TEST_P(NumericRows, CreateConstructAssign) {
  const NumericRow& r = GetParam();
  void* one = m_mgr.Create(r.id, 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(m_mgr.Delete(r.id, one, 1), 0);

  void* values = m_mgr.Create(r.id, 4);
  ASSERT_NE(values, nullptr);
  // Zeros are expected only after this call. For Create alone they are checked just for the two
  // byte rows, in ByteRowsAreZeroFilledOnCreate.
  m_mgr.ConstructorPtrGet(r.id)(values, 4);
  EXPECT_EQ(Bytes(values, 4 * r.memSize), std::vector<uint8_t>(4 * r.memSize, 0));
  std::vector<uint8_t> source(4 * r.memSize);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
  // The last argument chooses the source: 0 takes one source element for each target, 1 repeats a
  // single source element.
  m_mgr.AssignmentPtrGet(r.id)(values, source.data(), 4, 0);
  EXPECT_EQ(Bytes(values, source.size()), source);
  // The source starts at its second element, so only three remain. Without the broadcast flag a
  // count of 4 would read one element past the end.
  m_mgr.CopyPtrGet(r.id)(values, source.data() + r.memSize, 4, 1);  // broadcast the second
  for (int e = 0; e < 4; ++e)
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(values) + e * r.memSize, r.memSize),
              Bytes(source.data() + r.memSize, r.memSize));
  // Numbers own nothing, so destructing them before Delete does no harm. The string test below
  // uses only one of the two on each array.
  m_mgr.DestructorPtrGet(r.id)(values, 4);
  EXPECT_EQ(m_mgr.Delete(r.id, values, 4), 0);
}

TEST_P(NumericRows, FixedTranslate) {
  const NumericRow& r = GetParam();
  std::vector<uint8_t> memory(2 * r.memSize);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0x21 + i);
  const int32_t storedLen = 2 * r.storedSize;

  std::vector<uint8_t> stored(storedLen);
  // The arguments are the destination with its mode and length, then the source with its mode and
  // length, then the count. Mode 8 is the memory form, whose length is passed as 0. Here 0x12 &
  // 0x0F gives 2, so the result must equal what Store writes in mode 2.
  EXPECT_EQ(m_mgr.Translate(r.id, stored.data(), 0x12, storedLen, memory.data(), 8, 0, 2),
            storedLen);  // the destination mode's low four bits: 2, swapped
  std::vector<uint8_t> expected(storedLen);
  m_mgr.Store(r.id, expected.data(), memory.data(), 2, 2);
  EXPECT_EQ(stored, expected);

  std::vector<uint8_t> back(memory.size());
  EXPECT_EQ(m_mgr.Translate(r.id, back.data(), 8, 0, stored.data(), 2, storedLen, 2), storedLen);
  EXPECT_EQ(back, memory);

  std::vector<uint8_t> copy(memory.size());
  // With both sides in memory form the return value counts memory bytes, while the two calls above
  // return the stored length.
  EXPECT_EQ(m_mgr.Translate(r.id, copy.data(), 8, 0, memory.data(), 8, 0, 2),
            2 * r.memSize);
  EXPECT_EQ(copy, memory);

  // Stored to stored: a plain copy, zero-filled behind a shorter source, no byte swap.
  std::vector<uint8_t> wide(storedLen + 3, 0xEE);
  // The return value counts the bytes copied from the source and leaves out the three filled with
  // zero.
  EXPECT_EQ(m_mgr.Translate(r.id, wide.data(), 1, storedLen + 3, stored.data(), 2, storedLen, 2),
            storedLen);
  EXPECT_EQ(Bytes(wide.data(), storedLen), stored);
  EXPECT_EQ(Bytes(wide.data() + storedLen, 3), std::vector<uint8_t>(3, 0));
  std::vector<uint8_t> narrow(1, 0xEE);
  // Between two stored forms a short destination simply cuts the copy: one byte is written and 1
  // is returned. Only conversions to or from the memory form answer a short stored side with
  // -2002.
  EXPECT_EQ(m_mgr.Translate(r.id, narrow.data(), 1, 1, stored.data(), 1, storedLen, 2), 1);
  EXPECT_EQ(narrow[0], stored[0]);

  // Stored bytes that end early are refused, and so is a stored destination too small.
  if (r.storedSize > 1) {
    // The 0x5A pattern proves that a refused call writes nothing, not even the elements that would
    // have fitted. For OdT_LONG two values need 8 bytes and only 7 are offered.
    std::vector<uint8_t> untouched(memory.size(), 0x5A);
    EXPECT_EQ(m_mgr.Translate(r.id, untouched.data(), 8, 0, stored.data(), 1, storedLen - 1, 2),
              -2002);
    EXPECT_EQ(untouched, std::vector<uint8_t>(memory.size(), 0x5A));
  }
  EXPECT_EQ(m_mgr.Translate(r.id, stored.data(), 1, storedLen - 1, memory.data(), 8, 0, 2), -2002);
}

INSTANTIATE_TEST_SUITE_P(Table, NumericRows, testing::ValuesIn(kNumericRows));

TEST(TypeManager, ByteRowsAreZeroFilledOnCreate) {
  const OdTypeMgr mgr(5);
  for (char id : {char(OdT_CHAR), char(OdT_BYTE)}) {
    // No constructor function is called here, so the zeros have to come from Create itself.
    void* p = mgr.Create(id, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, 16), std::vector<uint8_t>(16, 0));
    mgr.Delete(id, p, 16);
  }
}

TEST(TypeManager, EveryRowIsComplete) {
  const OdTypeMgr mgr(5);
  for (int id = 0; id < OdTYPE_ID_COUNT; ++id) {
    const OdTypeEntry& e = mgr.Entry(static_cast<char>(id));
    // A row may lack one of the two functions, but not both.
    EXPECT_NE(e.ConvertToOdString == nullptr && e.PrintToString == nullptr, true) << id;
    EXPECT_NE(e.ConvertFromOdString == nullptr && e.ScanFromString == nullptr, true) << id;
    EXPECT_NE(e.PrintToString, nullptr) << id;
    void* value = mgr.Create(static_cast<char>(id), 1);
    ASSERT_NE(value, nullptr) << id;
    // Even a freshly created value, such as an empty string or blob, must report a stored length
    // above zero.
    EXPECT_GT(mgr.DiskLenGet(static_cast<char>(id), value, 1, 1, 8), 0) << id;
    // EvalAndBound takes the operator by reference and some rows change it, so each row gets a new
    // variable. Range, value and bounds are all null, which every row has to accept.
    uint16_t op = 1;
    EXPECT_NE(mgr.EvalAndBound(static_cast<char>(id), nullptr, op, nullptr, 1, 1, nullptr), -2999.0)
        << id;
    mgr.Delete(static_cast<char>(id), value, 1);
  }
  EXPECT_EQ(mgr.IsFixed(OdT_BLOB), 0);
  EXPECT_EQ(mgr.MemLenGet(OdT_BLOB, 1), static_cast<int32_t>(sizeof(OdBlob)));
  EXPECT_EQ(mgr.MemLenGet(OdT_D_DATE, 1), static_cast<int32_t>(sizeof(d_Date)));
  EXPECT_EQ(mgr.MemLenGet(OdT_D_TIME, 1), static_cast<int32_t>(sizeof(d_Time)));
  EXPECT_EQ(mgr.MemLenGet(OdT_D_TIMESTAMP, 1), static_cast<int32_t>(sizeof(d_Timestamp)));
  EXPECT_EQ(mgr.MemLenGet(OdT_D_INTERVAL, 1), static_cast<int32_t>(sizeof(d_Interval)));
  // A date and a time must fit together without padding. Growth here would change the stride of
  // every d_Timestamp array.
  EXPECT_EQ(sizeof(d_Timestamp), 10u);
}

TEST(TypeManager, RowsOfTheValueTypes) {
  const OdTypeMgr mgr(5);
  EXPECT_STREQ(mgr.Entry(OdT_BOOL).format, "noop");
  EXPECT_STREQ(mgr.Entry(OdT_INT64).format, "%S");
  EXPECT_STREQ(mgr.Entry(OdT_REF).format, "(%D:%H-%L#%B, %C)");
  EXPECT_EQ(mgr.MemLenGet(OdT_BOOL, 2), 2);
  EXPECT_EQ(mgr.MemLenGet(OdT_INT64, 1), 8);
  // A reference takes 20 bytes in memory but 14 in stored form, hence 60 and 42 for three. Buffers
  // for one form must not be sized with the other.
  EXPECT_EQ(mgr.MemLenGet(OdT_REF, 3), 60);
  EXPECT_EQ(mgr.DiskLenGet(OdT_REF, nullptr, 1, 3, 8), 42);
  EXPECT_EQ(mgr.IsFixed(OdT_STRING), 0);
  EXPECT_EQ(mgr.IsFixed(OdT_ISTRING), 0);
  EXPECT_EQ(mgr.MemLenGet(OdT_STRING, 2), 2 * static_cast<int32_t>(sizeof(OdString)));
  int status = -1;
  const int32_t a = 1, b = 2;
  EXPECT_EQ(mgr.Cmp(OdT_LONG, 0, &a, 0, &b, 0, 1, 8, status), -1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mgr.Cmp(OdT_BLOCKID, &b, &a, 0, 1, 8), 1);
}

TEST(TypeManager, StringRowsHoldOdStringValues) {
  const OdTypeMgr mgr(5);
  auto* strings = static_cast<OdString*>(mgr.Create(OdT_STRING, 3));
  ASSERT_NE(strings, nullptr);
  const OdString source = Str8("abc");
  // Assignment works on living strings, which Create has already constructed.
  mgr.AssignmentPtrGet(OdT_STRING)(strings, &source, 3, 1);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(strings[i].StrGet(), "abc");
  EXPECT_EQ(mgr.Delete(OdT_STRING, strings, 3), 0);

  // This is bare storage with no strings in it, so the copy function has to construct them in
  // place. They must then be ended with the destructor function and not with Delete, because the
  // memory lies on the stack.
  alignas(OdString) unsigned char raw[2 * sizeof(OdString)];
  mgr.CopyPtrGet(OdT_STRING)(raw, &source, 2, 1);
  EXPECT_STREQ(reinterpret_cast<OdString*>(raw)[1].StrGet(), "abc");
  mgr.DestructorPtrGet(OdT_STRING)(raw, 2);
}

// A print function that records what it was given.
const char* g_lastFormat = nullptr;
// Only the pointer is kept, not the text, so the format must outlive the check that reads it. The
// literals used below do.
OdString& RecordingPrint(OdString& out, const void*, const char* format, uint32_t) {
  g_lastFormat = format;
  out = "printed";
  return out;
}
void* RecordingScan(void* value, const OdString&, const char* format, uint32_t) {
  g_lastFormat = format;
  return value;
}
// No ordinary comparison in these tests gives 7, so that result proves the replaced function ran.
int ConstantCompare(uint8_t, int32_t, const void*, int32_t, const void*, uint16_t, uint32_t,
                    int& status) {
  status = 0;
  return 7;
}

TEST(TypeManager, ExchangeOperationsChangeTheSharedEntries) {
  const OdTypeMgr mgr(5);
  const OdTypeMgr other(3);
  OdString out(OdCS_ANSI, 1);
  out = "unchanged";
  int32_t value = 5;
  OdTypeEntry& entry = OdTypeTable()[OdT_LONG];
  // The table is shared by all managers, so every change below is visible to other tests until
  // this copy is written back.
  const OdTypeEntry saved = entry;
  // Without print, convert or scan functions nothing happens.
  entry.PrintToString = nullptr;
  entry.ScanFromString = nullptr;
  entry.ConvertToOdString = nullptr;
  entry.ConvertFromOdString = nullptr;
  EXPECT_STREQ(mgr.PrintToOdString(OdT_LONG, out, &value, nullptr, 1).StrGet(), "unchanged");
  EXPECT_EQ(mgr.ScanFromOdString(OdT_LONG, &value, out, nullptr, 1), &value);

  // Each exchange returns the function it replaces, which is null here because the entry was
  // cleared above. The next call goes through the other manager to show that the change is not
  // private to one.
  EXPECT_EQ(mgr.ExchangePrintToOdStringFunc(OdT_LONG, RecordingPrint), nullptr);
  EXPECT_STREQ(other.PrintToOdString(OdT_LONG, out, &value, nullptr, 1).StrGet(), "printed");
  // A null format argument selects the row's own format; an explicit one, such as "%x" below,
  // takes precedence.
  EXPECT_STREQ(g_lastFormat, "%ld");
  const char* previous = mgr.ExchangeFormat(OdT_LONG, "%08ld");
  EXPECT_STREQ(previous, "%ld");
  EXPECT_STREQ(mgr.ExchangeFormat(OdT_LONG, nullptr), "%08ld");
  mgr.PrintToOdString(OdT_LONG, out, &value, nullptr, 1);
  EXPECT_STREQ(g_lastFormat, "%08ld");
  mgr.PrintToOdString(OdT_LONG, out, &value, "%x", 1);
  EXPECT_STREQ(g_lastFormat, "%x");

  EXPECT_EQ(mgr.ExchangeScanFromOdStringFunc(OdT_LONG, RecordingScan), nullptr);
  EXPECT_EQ(mgr.ScanFromOdString(OdT_LONG, &value, out, nullptr, 1), &value);
  EXPECT_STREQ(g_lastFormat, "%08ld");

  const OdTypeCmpFunc before = mgr.ExchangeOdTypeCmpFunc(OdT_LONG, ConstantCompare);
  EXPECT_EQ(other.CmpFuncPtrGet(OdT_LONG), ConstantCompare);
  EXPECT_EQ(other.Cmp(OdT_LONG, &value, &value, 0x10, 1, 8), 7);
  EXPECT_EQ(mgr.ComparePtrGet(OdT_LONG), nullptr);

  // Put everything back for the other tests: null arguments only read.
  mgr.ExchangeFormat(OdT_LONG, previous);
  mgr.ExchangeOdTypeCmpFunc(OdT_LONG, before);
  // The exchange calls above restored the format and the comparison. This puts back the print,
  // scan and convert functions, which were cleared directly in the entry.
  entry = saved;
  EXPECT_EQ(mgr.ExchangeOdTypeCmpFunc(OdT_LONG, nullptr), before);
}

TEST(TypeManager, ModuleContextMakesTheDefaultManager) {
  OdTypeMgr* const saved = OdTypeMgr::DefaultTypeMgr(nullptr);
  // An existing default is removed so that the test starts without one. From here on the saved
  // pointer serves only as a flag that a manager has to be set up again at the end.
  if (saved) ___OdTypemgrContext(0);
  EXPECT_EQ(OdTypeMgr::DefaultTypeMgr(nullptr), nullptr);
  EXPECT_EQ(___OdTypemgrContext(1), 0);
  OdTypeMgr* made = OdTypeMgr::DefaultTypeMgr(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetFactory(), 5);
  EXPECT_EQ(___OdTypemgrContext(1), 0);  // a second set-up keeps its manager
  EXPECT_EQ(OdTypeMgr::DefaultTypeMgr(nullptr), made);

  OdTypeMgr mine(3);
  // A non-null argument installs that manager and returns the previous one; null only reads.
  EXPECT_EQ(OdTypeMgr::DefaultTypeMgr(&mine), made);
  // The first manager must be put back before the context is closed, since `mine` is a local
  // object and should not be the default at that point.
  EXPECT_EQ(OdTypeMgr::DefaultTypeMgr(made), &mine);
  EXPECT_EQ(___OdTypemgrContext(0), 0);
  EXPECT_EQ(OdTypeMgr::DefaultTypeMgr(nullptr), nullptr);
  if (saved) ___OdTypemgrContext(1);
}

TEST(TypeManager, ModuleInformation) {
  const char *compiler = nullptr, *text = nullptr, *date = nullptr, *name = nullptr;
  int number = 0;
  GetOdTypeMgrInfo(&compiler, &number, &text, &date, &name);
  EXPECT_NE(compiler, nullptr);
  EXPECT_EQ(number, 1344);
  EXPECT_STREQ(text, "ODAX Typemanager 5.1.9.49");
  EXPECT_STREQ(date, "Aug 12 1999");
  EXPECT_STREQ(name, "odtypes");
  // Each output may be null, so a caller can ask for just the items it wants.
  GetOdTypeMgrInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
