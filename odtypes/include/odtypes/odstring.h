#pragma once
// The database's string value: a text in one code set with a language, copied by value. Texts of
// code sets up to 224 are bytes ended by one zero byte; above 224 16-bit units in host order
// ended by one zero unit. Lengths and positions count units. Texts of different code sets are
// converted through Unicode when they meet; comparison follows the collation of the languages.
// A string without text behaves as the empty text everywhere.
#include <cstddef>
#include <cstdint>

#include <odtypes/odchar.h>
#include <odtypes/odtypedefs.h>
#include <odtypes/odtypes_export.h>

class MemFile;
class OdCharOperation;

class ODTYPES_EXPORT OdString {
 public:
  OdString();
  OdString(uint8_t codeSet, uint8_t language);
  OdString(const OdString& other);
  OdString(OdString&& other) noexcept;
  // One character of the default 8-bit code set, converted; 0 gives no text.
  OdString(char c);
  // One 16-bit character; the code set is the default 16-bit code set; 0 gives no text.
  OdString(char16_t c);
  // From the default 8-bit code set, converted.
  OdString(const char* text);
  // The first count characters (count must not exceed the text's length).
  OdString(const char* text, uint16_t count);
  // The code set is the default 16-bit code set.
  OdString(const char16_t* text);
  OdString(const char16_t* text, uint16_t count);
  // Decimal texts in the default 8-bit code set, converted.
  OdString(short value);
  OdString(int value);
  OdString(unsigned int value);
  OdString(unsigned long value);
  OdString(long value);
  OdString(double value);  // "%.15g"
  ~OdString();

  // Frees the text and zeroes all four fields.
  void d_deactivate();

  // Reading.
  const char* StrGet() const;
  const char16_t* WStrGet() const { return reinterpret_cast<const char16_t*>(StrGet()); }
  uint16_t Len() const;
  bool IsEmpty() const;
  bool operator!() const { return Len() == 0; }
  uint16_t GetSize() const { return m_size; }
  uint8_t GetCodeSet() const { return m_codeSet; }
  uint8_t GetLanguage() const { return m_language; }
  void SetLanguage(uint8_t language) { m_language = language; }
  unsigned UnitSize() const { return static_cast<unsigned>(OdCodeSetUnitSize(m_codeSet)); }

  operator int() const;
  operator short() const;
  operator long() const;
  operator double() const;

  // The character at the index (referring into this text), or the empty character when the
  // index is past the end.
  OdChar operator[](int index);

  // Assignment and appending.
  OdString& operator=(const OdString& other);
  OdString& operator=(OdString&& other) noexcept;
  // Converted from the default 8-bit code set into this code set; code set and language stay.
  OdString& operator=(const char* text);
  // The code set becomes the default 16-bit code set.
  OdString& operator=(const char16_t* text);
  // Checked assignments, for texts from outside: 0; -2002 (OdSTRING_TOO_LONG) when the text
  // with its end would not fit the 16-bit size (at most OdSTRING_MAX_UNITS units in this
  // string's unit size), the string keeping its old value; -2030 when memory ran out (old value
  // kept). The operators above cannot answer a code: an over-long text leaves them unchanged or
  // empty. The 8-bit form converts into this code set as operator= does; length, when given,
  // counts bytes of text (no end needed). The 16-bit form takes the default 16-bit code set.
  int Assign(const char* text);
  int Assign(const char* text, size_t length);
  int Assign(const char16_t* text);
  static constexpr int OdSTRING_TOO_LONG = -2002;
  // The most units a string holds besides its end, for an 8-bit (unitSize 1) or 16-bit (2) text.
  static constexpr uint32_t MaxUnits(unsigned unitSize) { return 0xFFFFu / unitSize - 1; }
  OdString& operator+=(const OdString& other);
  OdString& operator<<(char c);
  // On a 16-bit string the character, on an 8-bit string its decimal text.
  OdString& operator<<(char16_t c);
  OdString& operator<<(const char* text);
  OdString& operator<<(const char16_t* text);
  OdString& operator<<(const OdString& other);
  OdString& operator<<(short value);
  OdString& operator<<(int value);
  OdString& operator<<(long value);
  OdString& operator<<(unsigned int value);
  OdString& operator<<(unsigned long value);
  OdString& operator<<(float value);
  OdString& operator<<(double value);

  // Comparison over at most length collation elements of each string (-1 no limit, 0 gives 0);
  // compare operation 0xFFFF is the default one.
  int Compare(const OdString& other, short length = -1, uint16_t cmpOp = OdCMP_DEFAULT) const;
  bool operator==(const OdString& other) const { return Compare(other) == 0; }
  bool operator!=(const OdString& other) const { return Compare(other) != 0; }
  bool operator<(const OdString& other) const { return Compare(other) < 0; }
  bool operator>(const OdString& other) const { return Compare(other) > 0; }
  bool operator<=(const OdString& other) const { return Compare(other) <= 0; }
  bool operator>=(const OdString& other) const { return Compare(other) >= 0; }

  // Editing; positions and counts in units.
  OdString& Insert(const OdString& other, uint16_t pos);
  OdString& Replace(const OdString& other, uint16_t pos);
  OdString& Fill(uint16_t count, char c);
  OdString& Fill(uint16_t count, char16_t c);
  OdString& Expand(uint16_t length, char c);
  OdString& Expand(uint16_t length, char16_t c);
  // Removes n units from pos (n = -1 or past the end: up to the end). A position past the end
  // changes nothing.
  OdString& Cut(uint16_t pos, short n = -1);
  OdString Copy(uint16_t pos, short n = -1) const;
  OdString Left(uint16_t n) const;
  OdString Right(uint16_t n) const;
  OdString& LeftTrim();
  OdString& RightTrim();
  OdString& Trim();
  OdString& ToUpper();
  OdString& ToLower();
  OdString& Transform(const OdCharOperation& operation);
  // Converts the text when the unit size changes; between code sets of one unit size only the
  // id changes.
  OdString& SetCodeSet(uint8_t codeSet);

  // Searching; -1 when nothing matches. Without 0x10 in the compare operation the string to
  // find is a pattern.
  int Find(const OdString& what, uint16_t start = 0, uint16_t cmpOp = OdCMP_DEFAULT) const;
  int Find(char c, uint16_t start = 0, uint16_t cmpOp = OdCMP_DEFAULT) const;
  int Find(char16_t c, uint16_t start = 0, uint16_t cmpOp = OdCMP_DEFAULT) const;
  int SubStringPos(const OdString& what, uint16_t cmpOp = OdCMP_DEFAULT) const;
  OdString& ReplaceAll(const OdString& oldText, const OdString& newText, uint16_t start = 0);
  OdString& ReplaceAll(char oldChar, char newChar, uint16_t start = 0);
  OdString& ReplaceAll(char16_t oldChar, char16_t newChar, uint16_t start = 0);

  // Process defaults (forwarded to the language context).
  static uint8_t GetDefaultCodeSet();
  static uint8_t GetDefaultLanguage();
  static uint8_t GetDefault8CodeSet();
  static uint8_t GetDefault16CodeSet();
  static uint16_t GetDefaultCmpOp();
  static void SetDefaultCodeSet(uint8_t codeSet);
  static void SetDefaultLanguage(uint8_t language);
  static void SetDefaultCmpOp(uint16_t cmpOp);

  // Stored form of the older string entry of the type table: a u16 total (byte order from the
  // mode) and each string's text with its zero byte. Texts of 16-bit code sets are written in
  // the native code set, so the total always counts the bytes written.
  static int32_t OldStore(void* destination, const OdString* source, uint8_t mode,
                          uint32_t count);
  static int32_t OldSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                            uint32_t count);
  static int32_t OldSizeGetFromMemFile(MemFile* file, uint8_t mode, uint32_t count);
  static int32_t OldTranslate(void* destination, uint8_t destinationMode,
                              int32_t destinationLength, const void* source, uint8_t sourceMode,
                              int32_t sourceLength, uint32_t count);

 private:
  // The stored forms of the type table build strings from raw stored text.
  friend struct OdStringAccess;
  enum SpliceMode { kAppend, kInsert, kOverwrite };
  // Keeps the first `keep` units, then writes `count` units of the source from `offset`
  // (converted into this code set; with repeat > 1 the first of them repeat times), then the
  // rest as the mode says.
  void Splice(uint16_t keep, const void* source, uint8_t sourceCodeSet, uint16_t offset,
              uint16_t count, uint16_t repeat, SpliceMode mode);
  void AppendText(const char* text);
  void Take(char* text, uint16_t size) { delete[] m_text; m_text = text; m_size = size; }

  char* m_text = nullptr;
  uint16_t m_size = 0;
  uint8_t m_codeSet = 0;
  uint8_t m_language = 0;
};

ODTYPES_EXPORT OdString operator+(const OdString& left, const OdString& right);

// Reads one value with a scanf format from a text; always 0.
ODTYPES_EXPORT int OdScanValue(const char* text, const char* format, void* value);
