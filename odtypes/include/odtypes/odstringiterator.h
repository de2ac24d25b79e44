#pragma once
// Walks the characters of a text of any code set. An iterator can interpose a list of further
// characters (case expansions, collation expansions) that it yields before it moves on, and it
// yields the collation orders of the text (GetNextOrder), on which string comparison rests.
// An iterator over a text is valid only while that text exists unchanged; iterators copy freely
// (a copy never owns a buffer).
#include <cstdint>

#include <odtypes/odchar.h>
#include <odtypes/odtypedefs.h>
#include <odtypes/odtypes_export.h>

class OdString;
class OdWCharList;
class OdStringIterator;

// An operation applied character by character by OdStringIterator::Transform. It receives the
// source iterator, so it may hand it an overflow list.
class ODTYPES_EXPORT OdCharOperation {
 public:
  virtual OdChar Apply(const OdChar& c, OdStringIterator* source) const = 0;
  virtual ~OdCharOperation() = default;
};

// The operations of OdString::ToUpper and ToLower.
class ODTYPES_EXPORT OdToUpperOperation : public OdCharOperation {
 public:
  OdChar Apply(const OdChar& c, OdStringIterator* source) const override;
};
class ODTYPES_EXPORT OdToLowerOperation : public OdCharOperation {
 public:
  OdChar Apply(const OdChar& c, OdStringIterator* source) const override;
};

class ODTYPES_EXPORT OdStringIterator {
 public:
  // No position, code set 0, language 0, byte order 1, script 0.
  OdStringIterator();
  OdStringIterator(const OdStringIterator* other);
  OdStringIterator(const OdStringIterator& other);
  // The string's text (or the static empty text), code set and language, byte order 8.
  explicit OdStringIterator(const OdString& string);
  // Code set 255 selects the default 8-bit (16-bit) code set, language 255 the default
  // language, byte order 255 the byte order 1.
  OdStringIterator(const char* text, uint8_t codeSet, uint8_t language, uint8_t byteOrder = 1);
  OdStringIterator(const char16_t* text, uint8_t codeSet, uint8_t language,
                   uint8_t byteOrder = 1);
  // Walks a buffer of its own holding the character alone.
  explicit OdStringIterator(const OdChar& c);
  virtual ~OdStringIterator();
  OdStringIterator& operator=(const OdStringIterator& other);

  OdStringIterator& operator++() { Next(); return *this; }
  OdStringIterator operator++(int);
  OdStringIterator& operator--() { Prev(); return *this; }
  OdStringIterator operator--(int);

  // The positions are equal.
  bool operator==(const OdStringIterator& other) const { return m_position == other.m_position; }
  bool operator!=(const OdStringIterator& other) const { return !(*this == other); }
  operator char*() const { return m_position; }

  // The next entry of an active overflow list (an own-value character of the overflow code set;
  // the list index advances), otherwise a character that refers to the current position.
  OdChar operator*();

  // At the terminator (or without a position) and no overflow list active.
  bool IsEOS() const;
  // Moves on by one unit once an overflow list is used up; nothing moves while it has entries.
  void Next();
  // Back one unit (the overflow list is not looked at).
  void Prev();
  void Step(int forward) { forward ? Next() : Prev(); }

  // Activates a list of characters to yield before the next own character; code set 255 means
  // this iterator's code set. The list is not owned and must outlive its use.
  void SetOverflow(const OdWCharList* list, uint8_t codeSet);

  // Applies the operation to every character up to the terminator, writing at the target; then
  // writes the terminator.
  void Transform(OdStringIterator& target, const OdCharOperation& operation);

  // The next collation order of the text (0 at the end). With setScript the iterator's script
  // becomes the script of the element read. The flag argument is not used.
  uint16_t GetNextOrder(uint16_t flag = 0, int setScript = 1);

  uint8_t GetCodeSet() const { return m_codeSet; }
  uint8_t GetLanguage() const { return m_language; }
  uint8_t GetScript() const { return m_script; }
  uint8_t GetByteOrder() const { return m_byteOrder; }
  bool HasOverflow() const { return m_overflow != nullptr; }

 private:
  void InitScript();
  unsigned UnitSize() const { return static_cast<unsigned>(OdCodeSetUnitSize(m_codeSet)); }
  char16_t CurrentUnit() const;

  char* m_position = nullptr;
  uint8_t m_codeSet = 0;
  uint8_t m_language = 0;
  uint8_t m_script = 0;
  const OdWCharList* m_overflow = nullptr;
  uint16_t m_overflowIndex = 0;
  uint8_t m_overflowCodeSet = 0;
  uint8_t m_byteOrder = 1;
  // Buffer allocated by the constructor from a character, freed by the destructor.
  char* m_ownBuffer = nullptr;
};
