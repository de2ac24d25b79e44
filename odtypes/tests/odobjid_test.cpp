// Object, class and reference identities: order, stored forms with the version-2 load switches,
// stored comparison, text forms and the type-table rows.
#include <gtest/gtest.h>

#include <vector>

#include <odbasics/codec.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

// Turns every version-2 switch off again when a test ends.
class IdentityTest : public testing::Test {
 protected:
  // The switches are set through free functions and outlive the fixture. Left on, they would make
  // a later test read a 14-byte stored reference as the 22-byte or 20-byte form. TearDown also
  // runs after a failed assertion, so one failing test does not spoil the next.
  void TearDown() override {
    Setodloadv2objids(0);
    Setodloadv2odregs(0);
    Setodloadv2refs(0);
    Setodv21refs(0);
    Setodloadv2odregtab(nullptr, 0);
  }
  OdTypeMgr m_mgr{5};
};

TEST_F(IdentityTest, ObjIdOrderIgnoresTheBlockWord) {
  const OdObjId a(0, 5, 1), b(0, 5, 2);
  EXPECT_TRUE(a == b);
  // The != operator answers a three-way result, not a truth value: 0 for equal, 1 for greater, -1
  // for less. The high word decides before the low one, so 1-0 is greater than 0-0xFFFFFFFF.
  EXPECT_EQ(a != b, 0);
  EXPECT_EQ(OdObjId(1, 0) != OdObjId(0, 0xFFFFFFFFu), 1);
  EXPECT_EQ(OdObjId(0, 3) != OdObjId(0, 4), -1);
  // The 32-bit low word carries into the 16-bit high word and borrows from it: 2-0xFFFFFFFF plus
  // one is 3-0, and minus one leads back.
  OdObjId c(2, 0xFFFFFFFFu);
  ++c;
  EXPECT_EQ(c.GetLow(), 0u);
  EXPECT_EQ(c.GetHigh(), 3);
  --c;
  EXPECT_EQ(c.GetLow(), 0xFFFFFFFFu);
  EXPECT_EQ(c.GetHigh(), 2);
  c += short{2};
  EXPECT_EQ(c.GetLow(), 1u);
  EXPECT_EQ(c.GetHigh(), 3);
  // A negative step borrows as well: 3-1 minus 2 gives 2-0xFFFFFFFF.
  c += short{-2};
  EXPECT_EQ(c.GetLow(), 0xFFFFFFFFu);
  EXPECT_EQ(c.GetHigh(), 2);
  c.SetHighestValue();
  EXPECT_EQ(c.GetHigh(), 0xFFFF);
  EXPECT_EQ(c.GetBlock(), 0u);
}

TEST_F(IdentityTest, RefOrderAndAssignments) {
  OdRef a(OdObjId(0, 5), 1, OdClassId(40, 1));
  OdRef b(OdObjId(0, 5), 1, OdClassId(41, 2));
  EXPECT_TRUE(a == b);  // the class identity is not compared
  EXPECT_EQ(a != b, 0);
  // Assigning a 16-bit number sets the database, so 1 against 2 gives -1. The braces with the type
  // choose this assignment over the one that takes an identity.
  b = uint16_t{2};
  EXPECT_EQ(a != b, -1);
  b = OdObjId(0, 4);
  EXPECT_EQ(a != b, 1);  // the identity first
  EXPECT_EQ(OdClassId(1, 2) != OdClassId(1, 3), -1);
  EXPECT_TRUE(OdClassId(2, 0) > OdClassId(1, 9));
}

TEST_F(IdentityTest, StoredLayouts) {
  const OdRef r(OdObjId(0x0A0B, 0x01020304u, 0x11121314u), 0x2122, OdClassId(0x3132, 7));
  uint8_t out[14];
  EXPECT_EQ(m_mgr.Store(OdT_REF, out, &r, 1, 1), 14);
  // The fields are stored as block, low word, high word, database and class, least significant
  // byte first and without padding: 4 + 4 + 2 + 2 + 2 = 14 bytes.
  EXPECT_EQ(Bytes(out, 14), (std::vector<uint8_t>{0x14, 0x13, 0x12, 0x11, 0x04, 0x03, 0x02, 0x01,
                                                  0x0B, 0x0A, 0x22, 0x21, 0x32, 0x31}));
  // The target starts with version 99 to show that Load leaves this field untouched. Block and
  // class are checked one by one below, since == does not look at them.
  OdRef back(OdObjId(), 0, OdClassId(0, 99));
  EXPECT_EQ(m_mgr.Load(OdT_REF, &back, out, 1, 1), 14);
  EXPECT_TRUE(back == r);
  EXPECT_EQ(back.GetObjId().GetBlock(), 0x11121314u);
  EXPECT_EQ(back.GetClassId().GetClass(), 0x3132);
  EXPECT_EQ(back.GetClassId().GetVersion(), 99);  // the version is not stored

  const OdClassId c(0x0102, 0x0304);
  uint8_t cls[4];
  // The fourth argument is the byte order: 2 stores the most significant byte first, where the
  // reference above used 1.
  EXPECT_EQ(m_mgr.Store(OdT_CLASSID, cls, &c, 2, 1), 4);
  EXPECT_EQ(Bytes(cls, 4), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));

  struct Sizes {
    char id;
    int32_t memory, stored;
  } const sizes[] = {{OdT_OBJID, 12, 10}, {OdT_CLASSID, 4, 4}, {OdT_REF, 20, 14}};
  for (const Sizes& s : sizes) {
    EXPECT_EQ(m_mgr.MemLenGet(s.id, 3), 3 * s.memory);
    EXPECT_EQ(m_mgr.DiskLenGet(s.id, nullptr, 1, 3, 8), 3 * s.stored);
  }
}

TEST_F(IdentityTest, VersionTwoForms) {
  uint8_t v2[22];
  const uint32_t words[5] = {12, 0x10003, 7, 0x20005, 40};  // low, high, block, version, class
  // The high and version words carry extra upper bits on purpose: only the low halves, 3 and 5,
  // may reach the 16-bit fields.
  LongStore(v2, words, 1, 5);
  const uint16_t db = 9;
  ShortStore(v2 + 20, &db, 1, 1);

  Setodloadv2refs(1);
  OdRef r;
  EXPECT_EQ(m_mgr.Load(OdT_REF, &r, v2, 1, 1), 22);
  EXPECT_EQ(r.GetObjId().GetLow(), 12u);
  EXPECT_EQ(r.GetObjId().GetHigh(), 3);  // low 16 bits
  EXPECT_EQ(r.GetObjId().GetBlock(), 7u);
  EXPECT_EQ(r.GetClassId().GetClass(), 40);
  EXPECT_EQ(r.GetClassId().GetVersion(), 5);
  EXPECT_EQ(r.GetDatabase(), 9);
  // This switch works on top of the one for version-2 references. The form has no database number,
  // so 20 bytes are read and the 9 left by the previous load must become 0.
  Setodv21refs(1);
  EXPECT_EQ(m_mgr.Load(OdT_REF, &r, v2, 1, 1), 20);
  EXPECT_EQ(r.GetDatabase(), 0);
  // The sizes stay those of the current form.
  EXPECT_EQ(m_mgr.DiskLenGet(OdT_REF, nullptr, 1, 1, 8), 14);

  // An object identity in this form is three full words, low, high and block. It can therefore be
  // read from the first 12 bytes of the stored reference.
  Setodloadv2objids(1);
  OdObjId id;
  EXPECT_EQ(m_mgr.Load(OdT_OBJID, &id, v2, 1, 1), 12);
  EXPECT_EQ(id.GetLow(), 12u);
  EXPECT_EQ(id.GetBlock(), 7u);

  // Version-2 class ids through the registration table.
  Setodloadv2odregs(1);
  const uint32_t oldClass[2] = {0x0002, 0x0063};  // version 2, class 99
  uint8_t cls[8];
  LongStore(cls, oldClass, 1, 2);
  OdClassId c;
  EXPECT_EQ(m_mgr.Load(OdT_CLASSID, &c, cls, 1, 1), 8);
  EXPECT_EQ(c.GetClass(), 99);  // no table: the raw numbers
  EXPECT_EQ(c.GetVersion(), 2);
  // Both entries match class 99, which is 0x63: the first key, 0x10063, has the same low half. The
  // order of the table therefore matters, and the exact key in the second entry is not reached.
  const OdV2ClassEntry table[2] = {{0x10063, OdClassId(500, 3)}, {0x63, OdClassId(600, 4)}};
  Setodloadv2odregtab(table, 2);
  EXPECT_EQ(m_mgr.Load(OdT_CLASSID, &c, cls, 1, 1), 8);
  EXPECT_EQ(c.GetClass(), 500);  // the first entry whose low 16 bits match
  EXPECT_EQ(c.GetVersion(), 3);
}

TEST_F(IdentityTest, StoredCompareOrdersByDatabaseFirst) {
  // Database 1 with the larger identity against database 2 with the smaller one.
  const OdRef refs1[1] = {OdRef(OdObjId(0, 9), 1, OdClassId())};
  const OdRef refs2[1] = {OdRef(OdObjId(0, 3), 2, OdClassId())};
  uint8_t s1[14], s2[14];
  m_mgr.Store(OdT_REF, s1, refs1, 1, 1);
  m_mgr.Store(OdT_REF, s2, refs2, 1, 1);
  // Starting at -1 shows that Cmp itself reports success.
  int status = -1;
  EXPECT_LT(m_mgr.Cmp(OdT_REF, 0, s1, 0, s2, 0, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  // The same two references compare the other way round in memory, where the identity decides
  // before the database. A sequence sorted by the stored order must not be searched with the
  // in-memory one.
  EXPECT_EQ(m_mgr.Cmp(OdT_REF, 0, refs1, 0, refs2, 0, 1, 8, status), 1);

  const OdObjId a(0, 0x0100), b(0, 0x0300);
  uint8_t o1[10], o2[10];
  m_mgr.Store(OdT_OBJID, o1, &a, 1, 1);
  m_mgr.Store(OdT_OBJID, o2, &b, 1, 1);
  EXPECT_EQ(m_mgr.Cmp(OdT_OBJID, 0, o1, 0, o2, 0, 1, 1, status), -2);  // a byte difference
  const OdClassId c1(1, 5), c2(1, 2);
  // The in-memory comparison answers just the sign: versions 5 and 2 give 1, not the difference 3.
  EXPECT_EQ(m_mgr.Cmp(OdT_CLASSID, 0, &c1, 0, &c2, 0, 1, 8, status), 1);
}

// The most significant byte in which two stored identities differ decides, and its difference
// is the answer; the block number never counts.
TEST_F(IdentityTest, StoredCompareAnswersTheFirstDifferingByte) {
  // Stored identities hold their least significant byte first, so a comparison in address order
  // would go wrong. For 0xFF against 0x100 it would meet 0xFF against 0 first and answer greater;
  // the right answer comes from the next byte, 0 - 1 = -1.
  const struct {
    OdObjId a, b;
    int expected;
  } ids[] = {
      {OdObjId(0, 5), OdObjId(0, 3), 2},
      {OdObjId(0, 0x000000FF), OdObjId(0, 0x00000100), -1},
      {OdObjId(0, 0x7F000000), OdObjId(0, 0x01FFFFFF), 0x7E},
      {OdObjId(0x0100, 0), OdObjId(0x0200, 0xFFFFFFFF), -1},
      {OdObjId(0x0005, 1), OdObjId(0x0001, 9), 4},
      {OdObjId(0xFFFF, 0xFFFFFFFF), OdObjId(0, 0), 0xFF},
      {OdObjId(3, 4, 1), OdObjId(3, 4, 2), 0},
  };
  for (const auto& c : ids) {
    uint8_t s1[10], s2[10];
    m_mgr.Store(OdT_OBJID, s1, &c.a, 1, 1);
    m_mgr.Store(OdT_OBJID, s2, &c.b, 1, 1);
    int status = -1;
    EXPECT_EQ(m_mgr.Cmp(OdT_OBJID, 0, s1, 0, s2, 0, 1, 1, status), c.expected)
        << c.a.GetHigh() << "-" << c.a.GetLow();
    EXPECT_EQ(m_mgr.Cmp(OdT_OBJID, 0, s2, 0, s1, 0, 1, 1, status), -c.expected);
  }
  // In the first pair the databases decide, 1 - 3 = -2, although the identity on the left is
  // larger. In the second the databases agree and the low words give 5 - 1 = 4; classes 4 and 9
  // play no part.
  const struct {
    OdRef a, b;
    int expected;
  } refs[] = {
      {OdRef(OdObjId(0x0200, 0), 1, OdClassId()), OdRef(OdObjId(0, 7), 3, OdClassId()), -2},
      {OdRef(OdObjId(0, 0x0500), 1, OdClassId(4, 0)), OdRef(OdObjId(0, 0x0100), 1, OdClassId(9, 0)), 4},
      {OdRef(OdObjId(6, 6), 0x0100, OdClassId()), OdRef(OdObjId(6, 6), 0x0100, OdClassId(2, 2)), 0},
  };
  for (const auto& c : refs) {
    uint8_t s1[14], s2[14];
    m_mgr.Store(OdT_REF, s1, &c.a, 1, 1);
    m_mgr.Store(OdT_REF, s2, &c.b, 1, 1);
    int status = -1;
    EXPECT_EQ(m_mgr.Cmp(OdT_REF, 0, s1, 0, s2, 0, 1, 1, status), c.expected);
  }
  // Of several elements, the first that differs decides.
  const OdObjId two1[2] = {OdObjId(0, 1), OdObjId(0, 9)}, two2[2] = {OdObjId(0, 1), OdObjId(0, 2)};
  uint8_t m1[20], m2[20];
  m_mgr.Store(OdT_OBJID, m1, two1, 1, 2);
  m_mgr.Store(OdT_OBJID, m2, two2, 1, 2);
  int status = -1;
  // The first elements are equal, so the second pair answers 9 - 2 = 7.
  EXPECT_EQ(m_mgr.Cmp(OdT_OBJID, 0, m1, 0, m2, 0, 2, 1, status), 7);
}

TEST_F(IdentityTest, TextForms) {
  const OdRef r(OdObjId(0, 12, 7), 3, OdClassId(40, 6));
  OdString text;
  r.PrintToOdString(text);
  EXPECT_STREQ(text.StrGet(), "(3:0-12#7, 40)");
  // The nines show that each field is overwritten. The text has no class version, and scanning
  // sets it to 0, unlike Load, which keeps the old one.
  OdRef back(OdObjId(9, 9, 9), 9, OdClassId(9, 9));
  back.ScanFromOdString(text);
  EXPECT_TRUE(back == r);
  EXPECT_EQ(back.GetObjId().GetBlock(), 7u);
  EXPECT_EQ(back.GetClassId().GetClass(), 40);
  EXPECT_EQ(back.GetClassId().GetVersion(), 0);

  // Through the type manager, with the positional directives and %%.
  EXPECT_STREQ(m_mgr.PrintToOdString(OdT_REF, text, &r, nullptr, 1).StrGet(), "(3:0-12#7, 40)");
  // The directives take database, high, low, block and class in turn. The sixth prints 0, not the
  // version 6 of the reference. Printing an identity replaces the target's text, which is why one
  // string serves all these calls.
  EXPECT_STREQ(m_mgr.PrintToOdString(OdT_REF, text, &r, "%hu/%hu/%lu/%lu/%hu/%hu %%%Q", 1).StrGet(),
               "3/0/12/7/40/0 %Q");
  // The character after %h or %l is skipped, whatever it is.
  EXPECT_STREQ(m_mgr.PrintToOdString(OdT_REF, text, &r, "%h-%l", 1).StrGet(), "30");
  const OdObjId id(2, 30, 4);
  EXPECT_STREQ(m_mgr.PrintToOdString(OdT_OBJID, text, &id, nullptr, 1).StrGet(), "(2-30#4)");
  const OdClassId c(17, 3);
  EXPECT_STREQ(m_mgr.PrintToOdString(OdT_CLASSID, text, &c, nullptr, 1).StrGet(), "(17v3)");
  OdClassId cback;
  OdString in = Str8("(17v3)");
  EXPECT_EQ(m_mgr.ScanFromOdString(OdT_CLASSID, &cback, in, nullptr, 1), &cback);
  EXPECT_TRUE(cback == c);
  // Unreadable fields stay 0.
  in = Str8("(-#7)");
  // A missing number does not end the scan: high and low become 0 instead of keeping 5, and the
  // block after the # is still read.
  OdObjId partial(5, 5, 5);
  m_mgr.ScanFromOdString(OdT_OBJID, &partial, in, nullptr, 1);
  EXPECT_EQ(partial.GetHigh(), 0);
  EXPECT_EQ(partial.GetLow(), 0u);
  EXPECT_EQ(partial.GetBlock(), 7u);
}

TEST_F(IdentityTest, ListsOfIdentitiesRoundTrip) {
  const OdObjId ids[2] = {OdObjId(1, 2, 3), OdObjId(4, 5, 6)};
  OdString* text = m_mgr.ConvertToOdString(ids, OdT_OBJID, 2);
  ASSERT_NE(text, nullptr);
  // With several elements a comma follows each one, the last included; a single element gets none.
  EXPECT_STREQ(text->StrGet(), "(1-2#3),(4-5#6),");
  auto* back = static_cast<OdObjId*>(m_mgr.ConvertFromOdString(text, OdT_OBJID, 2));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back[0].GetBlock(), 3u);
  EXPECT_EQ(back[1].GetLow(), 5u);
  EXPECT_EQ(back[1].GetBlock(), 6u);
  // The caller owns both results: the array goes back to the type manager with its type and count,
  // the text to delete.
  m_mgr.Delete(OdT_OBJID, back, 2);
  delete text;
  text = m_mgr.ConvertToOdString(ids, OdT_OBJID, 1);
  EXPECT_STREQ(text->StrGet(), "(1-2#3)");
  delete text;
}

}  // namespace
