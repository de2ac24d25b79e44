// Characters, string iterators, collation orders and their decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <odintl/odintllists.h>
#include <odtypes/odchar.h>
#include <odtypes/odorder.h>
#include <odtypes/odstring.h>
#include <odtypes/odstringiterator.h>

#include "odtypes_testutil.h"

namespace {

std::vector<uint16_t> Orders(OdStringIterator it, int max = 16) {
  std::vector<uint16_t> out;
  for (int i = 0; i < max; ++i) {
    const uint16_t o = it.GetNextOrder(0, 1);
    out.push_back(o);
    if (o == 0) break;
  }
  return out;
}

struct OrderText {
  uint16_t order;
  const char* text;
};

TEST(OrderDecoding, DescribesEveryClass) {
  const OrderText cases[] = {
      {0x418C, "upper letter A with accent grave"},
      {0x7019, "lower letter d with extension"},
      {0x711C, "lower letter e with accent acute"},
      {0x4444, "upper letter O with stroke"},
      {0x400C, "upper letter A"},
      {0x3F15, "digit 2 with expand"},
      {0x3F46, "digit 7"},
      {0x74, "symbol -"},
      {0x7C, "symbol solidus"},
      {0xA3, "symbol %"},
      {0x51, "symbol "},  // a symbol number without a name
      {0x4A, "space"},
      {0x00, "space"},
      {0x8001, "HAN character 8001\n"},
  };
  for (const OrderText& c : cases) {
    OdString text(OdCS_ANSI, 1);
    EXPECT_EQ(OdConvertOrderToString(c.order, text), 0);
    EXPECT_STREQ(text.StrGet(), c.text) << std::hex << c.order;
  }
}

TEST(OrderDecoding, ExtractsDigitsAndSymbolsAndRefusesOtherClasses) {
  uint16_t digit = 99, variant = 99, symbol = 99;
  EXPECT_EQ(OdExtractDigitFromOrder(0x3F15, digit, variant), 0);
  EXPECT_EQ(digit, 2);
  EXPECT_EQ(variant, 1);
  EXPECT_EQ(OdExtractDigitFromOrder(0x3F5A, digit, variant), 0);
  EXPECT_EQ(digit, 9);
  EXPECT_EQ(variant, 0);
  EXPECT_EQ(OdExtractDigitFromOrder(0x4000, digit, variant), -2002);
  EXPECT_EQ(OdExtractDigitFromOrder(0x3EFF, digit, variant), -2002);

  EXPECT_EQ(OdExtractSymbolFromOrder(0x74, symbol), 0);
  EXPECT_EQ(symbol, 36);
  EXPECT_EQ(OdExtractSymbolFromOrder(80, symbol), 0);
  EXPECT_EQ(symbol, 0);
  EXPECT_EQ(OdExtractSymbolFromOrder(79, symbol), -2002);
  EXPECT_EQ(OdExtractSymbolFromOrder(0x3F00, symbol), -2002);
}

TEST(OrderDecoding, RepresentativeCharacters) {
  struct Case {
    uint16_t order;
    int findAccented;
    uint8_t c;
  };
  const Case cases[] = {
      {0x8123, 0, 127}, {0x4A, 0, 0x20},   {0x3F14, 0, '2'}, {0x74, 0, '-'},
      {0xA3, 0, '%'},   {0x7C, 0, '.'},    {0x51, 0, 0},     {0x7054, 0, 's'},
      {0x400C, 0, 'A'}, {0x418C, 0, 'A'},  {0x418C, 1, 0xC0}, {0x711C, 1, 0xE9},
  };
  for (const Case& c : cases) {
    uint8_t out = 0xEE;
    EXPECT_EQ(OdConvertOrderToChar(c.order, out, c.findAccented), 0);
    EXPECT_EQ(out, c.c) << std::hex << c.order;
  }
  uint8_t out = 0;
  const char* name = nullptr;
  OdConvertOrderToChar(0x418C, out, 1, &name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "\\`A");
  OdConvertOrderToChar(0x7444, out, 1, &name);  // o with stroke
  EXPECT_EQ(out, 0xF8);
  EXPECT_STREQ(name, "\\-o");
  OdConvertOrderToChar(0x42C0, out, 1, &name);  // N with tilde
  EXPECT_STREQ(name, "\\~N");
}

TEST(OdCharTest, ClassifiesByCollationOrder) {
  struct Case {
    unsigned char code;
    bool space, symbol, digit, alpha;
  };
  const Case cases[] = {
      {' ', true, false, false, false},  {'\t', true, false, false, false},
      {0xA0, true, false, false, false}, {0x01, true, false, false, false},
      {0x00, true, false, false, false}, {'-', false, true, false, false},
      {0xA7, false, true, false, false}, {'7', false, false, true, false},
      {0xB2, false, false, true, false}, {0xBC, false, false, true, false},
      {0xAA, false, false, false, true}, {0xBA, false, false, false, true},
      {'z', false, false, false, true},  {0xDF, false, false, false, true},
  };
  for (const Case& c : cases) {
    const OdChar ch(static_cast<char>(c.code), OdCS_ANSI, 1);
    EXPECT_EQ(ch.IsSpace(), c.space) << int(c.code);
    EXPECT_EQ(ch.IsSymbol(), c.symbol) << int(c.code);
    EXPECT_EQ(ch.IsDigit(), c.digit) << int(c.code);
    EXPECT_EQ(ch.IsAlpha(), c.alpha) << int(c.code);
    EXPECT_FALSE(ch.IsHan());
  }
  // Beyond Latin-1 a character classifies by its code value.
  EXPECT_TRUE(OdChar(u'\u0394', OdCS_UNICODE, 1).IsSymbol());
  EXPECT_TRUE(OdChar(u'\u4E00', OdCS_UNICODE, 1).IsAlpha());
  EXPECT_TRUE(OdChar(u'\u8000', OdCS_UNICODE, 1).IsHan());
  // A MAC character is read through Unicode: 0x8E is e acute.
  EXPECT_TRUE(OdChar('\x8E', OdCS_MAC, 1).IsAlpha());
}

TEST(OdCharTest, CaseMappingWithGermanExpansion) {
  OdStringIterator it;
  const OdChar sharpS('\xDF', OdCS_ANSI, 2);
  const OdChar upper = sharpS.ToUpper(&it);
  EXPECT_EQ(upper.Code(), u'S');
  ASSERT_TRUE(it.HasOverflow());
  OdChar extra = *it;
  EXPECT_EQ(extra.Code(), u'S');

  OdStringIterator english;
  EXPECT_EQ(OdChar('\xDF', OdCS_ANSI, 1).ToUpper(&english).Code(), 0xDF);
  EXPECT_FALSE(english.HasOverflow());

  // e acute in the MAC code set upper-cases to E acute of the MAC code set.
  EXPECT_EQ(OdChar('\x8E', OdCS_MAC, 1).ToUpper().Code(), 0x83);
  EXPECT_EQ(OdChar('\x83', OdCS_MAC, 1).ToLower().Code(), 0x8E);
  // German A diaeresis still lower-cases to a diaeresis.
  EXPECT_EQ(OdChar('\xC4', OdCS_ANSI, 2).ToLower().Code(), 0xE4);
  // Characters without properties are returned unchanged; code set 0 maps ASCII only.
  EXPECT_EQ(OdChar('1', OdCS_ANSI, 1).ToUpper().Code(), u'1');
  EXPECT_EQ(OdChar('\xD7', OdCS_ANSI, 1).ToUpper().Code(), 0xD7);
  EXPECT_EQ(OdChar('q', OdCS_NONE, 1).ToUpper().Code(), u'Q');
  EXPECT_EQ(OdChar('\xE9', OdCS_NONE, 1).ToUpper().Code(), 0xE9);
}

TEST(OdCharTest, MapsBetweenCodeSetsThroughUnicode) {
  EXPECT_EQ(OdChar('\xE9', OdCS_ANSI, 1).MapTo(OdCS_MAC).Code(), 0x8E);
  EXPECT_EQ(OdChar('\xE9', OdCS_ANSI, 1).MapTo(OdCS_MAC).GetCodeSet(), OdCS_MAC);
  EXPECT_EQ(OdChar(u'\u20AC', OdCS_UNICODE, 1).MapTo(OdCS_ANSI).Code(), 127);
  EXPECT_EQ(OdChar('\x81', OdCS_NEXT, 1).MapTo(OdCS_UNICODE).Code(), 0xC0);
  // To code set 0 or from it: a copy.
  EXPECT_EQ(OdChar('\xE9', OdCS_ANSI, 1).MapTo(OdCS_NONE).Code(), 0xE9);
  EXPECT_EQ(OdChar('\xE9', OdCS_ANSI, 1).MapTo(OdCS_NONE).GetCodeSet(), OdCS_ANSI);

  EXPECT_TRUE(OdChar('\xE9', OdCS_ANSI, 1) == OdChar('\x8E', OdCS_MAC, 1));
  EXPECT_TRUE(OdChar(u'\u00E9', OdCS_UNICODE, 1) == OdChar('\xE9', OdCS_ANSI, 1));
  EXPECT_TRUE(OdChar('a', OdCS_ANSI, 1) != OdChar('b', OdCS_ANSI, 1));
}

TEST(OdCharTest, ReferenceWritesIntoTheText) {
  OdString s = Str8("abc");
  OdChar c = s[1];
  EXPECT_EQ(static_cast<char>(c), 'b');
  c = OdChar('\x8E', OdCS_MAC, 1);  // mapped into the string's ANSI: e acute
  EXPECT_EQ(Bytes(s.StrGet(), 4), (std::vector<uint8_t>{'a', 0xE9, 'c', 0}));

  // A 16-bit unit written into an 8-bit text writes one byte: the terminator stays.
  OdChar last = s[2];
  last = u'\u0158';
  EXPECT_EQ(Bytes(s.StrGet(), 4), (std::vector<uint8_t>{'a', 0xE9, 0x58, 0}));
  EXPECT_EQ(s.Len(), 3);

  // Past the end the character is an own value: writing it leaves the string alone.
  OdChar outside = s[3];
  EXPECT_EQ(outside.GetPosition(), nullptr);
  outside = 'x';
  EXPECT_EQ(s.Len(), 3);

  // A 16-bit text in swapped byte order.
  char16_t swapped[2] = {0x4100, 0};  // 'A' most significant byte first
  OdChar ref(reinterpret_cast<char*>(swapped), OdCS_UNICODE, 1, 2);
  EXPECT_EQ(ref.Code(), u'A');
  ref = u'B';
  EXPECT_EQ(swapped[0], 0x4200);
}

TEST(OdStringIteratorTest, OrdersWithExpansionsAndContractions) {
  const OdString ae = Str8("\xC6" "b", OdCS_ANSI, 1);
  EXPECT_EQ(Orders(OdStringIterator(ae)), (std::vector<uint16_t>{0x400C, 0x401C, 0x7010, 0}));

  const OdString chile = Str8("Chile", OdCS_ANSI, 5);
  EXPECT_EQ(Orders(OdStringIterator(chile)),
            (std::vector<uint16_t>{0x5015, 0x702C, 0x7038, 0x701C, 0}));
  const OdString ch = Str8("ch", OdCS_ANSI, 1);
  EXPECT_EQ(Orders(OdStringIterator(ch)), (std::vector<uint16_t>{0x7014, 0x7028, 0}));
  // A contraction candidate at the end of the text.
  const OdString c = Str8("c", OdCS_ANSI, 5);
  EXPECT_EQ(Orders(OdStringIterator(c)), (std::vector<uint16_t>{0x7014, 0}));

  const OdString umlaut = Str8("\xC4" "a", OdCS_ANSI, 2);
  EXPECT_EQ(Orders(OdStringIterator(umlaut)), (std::vector<uint16_t>{0x400C, 0x401C, 0x700C, 0}));
  const OdString sharp = Str8("\xDF", OdCS_ANSI, 1);
  EXPECT_EQ(Orders(OdStringIterator(sharp)), (std::vector<uint16_t>{0x7054, 0x7054, 0}));

  // A MAC text is read through Unicode.
  const OdString mac = Str8("\x8E", OdCS_MAC, 1);
  EXPECT_EQ(Orders(OdStringIterator(mac)), (std::vector<uint16_t>{0x711C, 0}));

  // Collation orders yield themselves; codes beyond the table are their own order (script 20).
  const char16_t orders[] = {0x4321, 0x0042, 0};
  EXPECT_EQ(Orders(OdStringIterator(orders, OdCS_ORDERING, 1)),
            (std::vector<uint16_t>{0x4321, 0x0042, 0}));
  const char16_t han[] = {0x4E00, 0};
  OdStringIterator hanIt(han, OdCS_UNICODE, 1);
  EXPECT_EQ(hanIt.GetScript(), 1);
  EXPECT_EQ(hanIt.GetNextOrder(0, 1), 0x4E00);
  EXPECT_EQ(hanIt.GetScript(), 20);
  // At the end the iterator stays: further reads keep giving 0.
  EXPECT_EQ(hanIt.GetNextOrder(0, 1), 0);
  EXPECT_EQ(hanIt.GetNextOrder(0, 1), 0);
}

TEST(OdStringIteratorTest, WalksOverflowBeforeMovingOn) {
  const OdString s = Str8("\xDF" "x", OdCS_ANSI, 2);
  OdStringIterator it(s);
  EXPECT_FALSE(it.IsEOS());
  OdChar first = *it;
  OdChar upper = first.ToUpper(&it);
  EXPECT_EQ(upper.Code(), u'S');
  it.Next();  // the overflow list still has an entry: the position stays
  EXPECT_EQ(static_cast<const char*>(it), s.StrGet());
  EXPECT_EQ((*it).Code(), u'S');
  it.Next();
  EXPECT_EQ((*it).Code(), u'x');
  it.Next();
  EXPECT_TRUE(it.IsEOS());
  --it;
  EXPECT_EQ((*it).Code(), u'x');
}

TEST(OdStringIteratorTest, ConstructionFromACharacterOwnsItsBuffer) {
  OdStringIterator it(OdChar(u'\u00E9', OdCS_UNICODE, 1));
  EXPECT_EQ(it.GetCodeSet(), OdCS_UNICODE);
  EXPECT_EQ(it.GetNextOrder(0, 1), 0x711C);
  EXPECT_EQ(it.GetNextOrder(0, 1), 0);
  OdStringIterator copy(it);  // a copy never owns the buffer; both destruct cleanly
  OdStringIterator assigned;
  assigned = it;
  EXPECT_TRUE(copy == it);
}

TEST(OdStringIteratorTest, TransformWritesTheTerminator) {
  const OdString s = Str8("ab\xDF", OdCS_ANSI, 2);
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  OdStringIterator source(s);
  OdStringIterator target(buffer, OdCS_ANSI, 2, 1);
  source.Transform(target, OdToUpperOperation());
  EXPECT_STREQ(buffer, "ABSS");
}

}  // namespace
