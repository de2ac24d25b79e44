// The type table: one row of operations per type id, plus the row of the older string form.
// The numeric and string rows are built here, the rows of the other value types by their own
// source files (odrows.h); the bound evaluation, print and scan and value lists of every row are
// filled in from odtypevl.cpp, odprintscan.cpp and odvaluelist.cpp. The Unsupported... operations
// (-2999, "not yet implemented") stand only where a slot is filled in later.
#include <odtypes/odtypeentry.h>

#include <cstring>
#include <new>

#include <odbasics/codec.h>
#include <odbasics/oderror.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypedefs.h>

#include "odrows.h"

namespace {

// ---- operations of rows not built yet ----------------------------------------------------------

void* UnsupportedCreate(uint32_t) { return nullptr; }
int UnsupportedDelete(void*, uint32_t) { return OdERR_NOT_IMPLEMENTED; }
int32_t UnsupportedStore(void*, const void*, uint8_t, uint32_t) { return OdERR_NOT_IMPLEMENTED; }
int32_t UnsupportedNullSize(uint32_t) { return OdERR_NOT_IMPLEMENTED; }
int32_t UnsupportedSize(const void*, uint8_t, uint8_t, uint32_t) { return OdERR_NOT_IMPLEMENTED; }
int32_t UnsupportedMemFileSize(MemFile*, uint8_t, uint32_t) { return OdERR_NOT_IMPLEMENTED; }
// The return value 0 reads the same as "equal", so a caller has to look at status to tell the two
// apart.
int UnsupportedCompare(uint8_t, int32_t, const void*, int32_t, const void*, uint16_t, uint32_t,
                       int& status) {
  status = OdERR_NOT_IMPLEMENTED;
  return 0;
}
// The error code travels through the return slot that otherwise holds a fraction of keys, so here
// the estimate itself is -2999.
double UnsupportedEvalAndBound(OdIdxBounds*, uint16_t&, const void*, uint8_t, uint32_t,
                               OdIdxBounds*) {
  return OdERR_NOT_IMPLEMENTED;
}
void UnsupportedInPlace(void*, uint32_t) {}
void UnsupportedAssign(void*, const void*, uint32_t, int) {}
int32_t UnsupportedTranslate(void*, uint8_t, int32_t, const void*, uint8_t, int32_t, uint32_t) {
  return OdERR_NOT_IMPLEMENTED;
}

// Gives a complete row in which the operation slots are callable and four optional ones are null.
// StringRow starts from such a row and replaces the slots it can serve.
constexpr OdTypeEntry UnsupportedRow(const char* name, uint16_t memSize, uint16_t fixed,
                                     const char* format) {
  // The initialiser is positional: each value lands in the field at the same place in OdTypeEntry.
  // A field added to or moved in that struct needs the same change here and in NumericRow, because
  // two neighbouring slots of the same function type would swap without a compiler message.
  return OdTypeEntry{name,
                     UnsupportedCreate,
                     UnsupportedDelete,
                     UnsupportedStore,
                     UnsupportedStore,
                     UnsupportedNullSize,
                     UnsupportedSize,
                     UnsupportedMemFileSize,
                     UnsupportedCompare,
                     UnsupportedEvalAndBound,
                     nullptr,
                     nullptr,
                     UnsupportedInPlace,
                     UnsupportedInPlace,
                     UnsupportedAssign,
                     UnsupportedAssign,
                     UnsupportedTranslate,
                     format,
                     nullptr,
                     nullptr,
                     memSize,
                     fixed};
}

// ---- numeric rows ------------------------------------------------------------------------------

// "char" and "OdByte" allocate zero-filled bytes; the other numbers are left unfilled.
template <typename T, bool Zero>
void* NumCreate(uint32_t count) {
  // Counts 0 and 1 both give an array of one element, so the result always comes from new[] and
  // NumDelete can use delete[] without knowing the count.
  const uint32_t n = count < 2 ? 1 : count;
  T* p = Zero ? new (std::nothrow) T[n]() : new (std::nothrow) T[n];
  // The nothrow form returns null instead of throwing. The memory handler is told the size in
  // bytes, for instance 24 for three doubles, and if it returns, the caller receives the null
  // pointer.
  if (!p) OdCallMemoryHandler(static_cast<unsigned long>(n) * sizeof(T));
  return p;
}

template <typename T>
int NumDelete(void* value, uint32_t) {
  // The cast has to name the same T that NumCreate allocated with, which holds because NumericRow
  // takes both from one template argument.
  delete[] static_cast<T*>(value);
  return 0;
}

// The stored size is a constant per element, so the file is not read at all: three doubles give 3
// * 8 = 24, and a count of 0 gives 0.
template <int32_t Size>
int32_t NumMemFileSize(MemFile*, uint8_t, uint32_t count) {
  return static_cast<int32_t>(count) * Size;
}

template <typename T>
void NumConstruct(void* value, uint32_t count) {
  // Elements built in place start as zero bytes for all numeric rows, including those that
  // NumCreate leaves unfilled.
  if (value && count) std::memset(value, 0, static_cast<size_t>(count) * sizeof(T));
}

// Plain numbers own nothing, so there is nothing to release; the slot is filled so that callers
// can treat all rows alike.
void NumDestruct(void*, uint32_t) {}

// Copies count elements, or with broadcast fills them with the first source element.
template <typename T>
void NumAssign(void* destination, const void* source, uint32_t count, int broadcast) {
  // A null pointer or a count of 0 makes the call a silent no-op, as there is no status to return.
  if (!destination || !source || !count) return;
  if (!broadcast) {
    // memmove allows source and destination to overlap, as when elements are shifted within one
    // array.
    std::memmove(destination, source, static_cast<size_t>(count) * sizeof(T));
    return;
  }
  // The first element is saved before the loop writes anything, so a source that lies inside the
  // destination cannot change under the fill. The byte copies also put no alignment demand on
  // either pointer.
  T first;
  std::memcpy(&first, source, sizeof(T));
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(out + i * sizeof(T), &first, sizeof(T));
}

// The Translate slot has no parameter for the entry it was called through, so the row number is
// built into the function. It must equal the row's position in g_table; otherwise the call would
// use the store, load and size functions of another type.
template <int Row>
int32_t FixedTranslateRow(void* destination, uint8_t destinationMode, int32_t destinationLength,
                          const void* source, uint8_t sourceMode, int32_t sourceLength,
                          uint32_t count) {
  return OdFixedTranslate(OdTypeTable()[Row], destination, destinationMode, destinationLength,
                          source, sourceMode, sourceLength, count);
}

// T is the element type in memory and StoredSize its byte count in a file; they are given
// separately because the two forms need not agree. Assign and CopyConstruct can share NumAssign,
// since overwriting a number and creating one are the same byte copy. The bound evaluation stays a
// placeholder until CompleteRow has run over the row.
template <int Row, typename T, bool Zero, int32_t StoredSize>
constexpr OdTypeEntry NumericRow(const char* name, OdTypeStoreFunc store, OdTypeLoadFunc load,
                                 OdTypeNullSizeFunc nullSize, OdTypeSizeFunc size,
                                 OdTypeCmpFunc compare, const char* format) {
  return OdTypeEntry{name,
                     NumCreate<T, Zero>,
                     NumDelete<T>,
                     store,
                     load,
                     nullSize,
                     size,
                     NumMemFileSize<StoredSize>,
                     compare,
                     UnsupportedEvalAndBound,
                     nullptr,
                     nullptr,
                     NumConstruct<T>,
                     NumDestruct,
                     NumAssign<T>,
                     NumAssign<T>,
                     FixedTranslateRow<Row>,
                     format,
                     nullptr,
                     nullptr,
                     static_cast<uint16_t>(sizeof(T)),
                     1};
}

// ---- string rows: memory operations of OdString and the older stored form ----------------------

void* StringCreate(uint32_t count) {
  // As with numbers, a count below 2 still allocates an array of one, which keeps StringDelete's
  // delete[] correct. Here new[] also runs the constructor of each string.
  const uint32_t n = count < 2 ? 1 : count;
  OdString* p = new (std::nothrow) OdString[n];
  if (!p) OdCallMemoryHandler(static_cast<unsigned long>(n) * sizeof(OdString));
  return p;
}

int StringDelete(void* value, uint32_t) {
  delete[] static_cast<OdString*>(value);
  return 0;
}

// Constructs strings in raw memory that the caller provides. Whatever lay there is not released,
// so calling it on live strings would lose what they hold; StringDestruct is the counterpart that
// ends them without freeing the memory.
void StringConstruct(void* value, uint32_t count) {
  auto* p = static_cast<OdString*>(value);
  for (uint32_t i = 0; p && i < count; ++i) new (p + i) OdString();
}

void StringDestruct(void* value, uint32_t count) {
  auto* p = static_cast<OdString*>(value);
  for (uint32_t i = 0; p && i < count; ++i) p[i].~OdString();
}

// The destination must already hold constructed strings, because the assignment operator works on
// their present contents. For raw memory the table offers StringCopy. With broadcast, element 0 of
// the source goes to all destinations.
void StringAssign(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<OdString*>(destination);
  const auto* in = static_cast<const OdString*>(source);
  if (!out || !in) return;
  for (uint32_t i = 0; i < count; ++i) out[i] = in[broadcast ? 0 : i];
}

// Uses placement new, so the destination must be raw memory and not live strings. This is the
// difference between the CopyConstruct and Assign slots that the numeric rows do not have.
void StringCopy(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<OdString*>(destination);
  const auto* in = static_cast<const OdString*>(source);
  if (!out || !in) return;
  for (uint32_t i = 0; i < count; ++i) new (out + i) OdString(in[broadcast ? 0 : i]);
}

int32_t OldStringStore(void* destination, const void* source, uint8_t mode, uint32_t count) {
  return OdString::OldStore(destination, static_cast<const OdString*>(source), mode, count);
}

// Both string rows share the in-memory operations, as they hold the same OdString in memory; they
// differ in the stored form.
OdTypeEntry StringRow(bool older) {
  OdTypeEntry e = UnsupportedRow("OdString", sizeof(OdString), 0, "%s");
  e.Create = StringCreate;
  e.Delete = StringDelete;
  e.Construct = StringConstruct;
  e.Destruct = StringDestruct;
  e.Assign = StringAssign;
  e.CopyConstruct = StringCopy;
  odtypes_detail::FillStringRow(e, older);
  // These assignments come after FillStringRow so that the older functions stand whatever that
  // call put into the four slots. In the other order the shared filling could replace them.
  if (older) {
    e.Store = OldStringStore;
    e.SizeGet = OdString::OldSizeGet;
    e.SizeGetFromMemFile = OdString::OldSizeGetFromMemFile;
    e.Translate = OdString::OldTranslate;
  }
  return e;
}

// ---- the table ---------------------------------------------------------------------------------

OdTypeEntry g_table[OdTYPE_ENTRY_COUNT] = {
    NumericRow<0, char, true, 1>("char", CharStore, CharStore, CharNullSizeGet, CharSizeGet, CharCompare, "%c"),
    NumericRow<1, int16_t, false, 2>("short", ShortStore, ShortStore, ShortNullSizeGet,
                                     ShortSizeGet, ShortCompare, "%hd"),
    NumericRow<2, int32_t, false, 4>("long", LongStore, LongStore, LongNullSizeGet, LongSizeGet,
                                     LongCompare, "%ld"),
    NumericRow<3, double, false, 8>("double", DoubleStore, DoubleStore, DoubleNullSizeGet,
                                    DoubleSizeGet, DoubleCompare, "%lf"),
    NumericRow<4, float, false, 4>("float", FloatStore, FloatStore, FloatNullSizeGet,
                                   FloatSizeGet, FloatCompare, "%f"),
    NumericRow<5, OdWord, false, 2>("OdWord", ShortStore, ShortStore, ShortNullSizeGet,
                                    ShortSizeGet, WordCompare, "%hu"),
    NumericRow<6, OdDWord, false, 4>("OdDWord", LongStore, LongStore, LongNullSizeGet,
                                     LongSizeGet, DwordCompare, "%lu"),
    NumericRow<7, int32_t, false, 4>("int", IntStore, IntLoad, IntNullSizeGet, IntSizeGet, IntCompare, "%d"),
    NumericRow<8, uint32_t, false, 4>("unsigned", UnsignedStore, UnsignedLoad, IntNullSizeGet,
                                      IntSizeGet, UnsignedCompare, "%u"),
    NumericRow<9, int32_t, false, 4>("enum", IntStore, IntLoad, IntNullSizeGet, IntSizeGet, IntCompare, "%d"),
    NumericRow<10, OdByte, true, 1>("OdByte", CharStore, CharStore, CharNullSizeGet, CharSizeGet,
                                    ByteCompare, "%c"),
    StringRow(false),
    odtypes_detail::DateRow(),
    odtypes_detail::TimeRow(),
    NumericRow<14, BlockId, false, 4>("BlockId", LongStore, LongStore, LongNullSizeGet,
                                      LongSizeGet, DwordCompare, "#%lu"),
    odtypes_detail::ObjIdRow(),
    odtypes_detail::ClassIdRow(),
    odtypes_detail::RefRow(),
    odtypes_detail::BlobRow(),
    odtypes_detail::DateTimeRow(),
    odtypes_detail::IStringRow(),
    odtypes_detail::CaseIStringRow(),
    odtypes_detail::StdDateRow(),
    odtypes_detail::StdTimeRow(),
    odtypes_detail::StdTimestampRow(),
    odtypes_detail::StdIntervalRow(),
    odtypes_detail::Int64Row(),
    odtypes_detail::BooleanRow(),
    StringRow(true),
};

// Every row gets its bound evaluation, print and scan and value lists from the files that own
// them (defined after the table, so it runs after the table's own initialisation).
struct TableCompleter {
  TableCompleter() {
    // The row number is passed along with the entry because the choice of functions depends on the
    // position: the two string rows carry the same name and could not be told apart by it.
    for (int row = 0; row < OdTYPE_ENTRY_COUNT; ++row) odtypes_detail::CompleteRow(g_table[row], row);
  }
} g_completer;

}  // namespace

// Returns the first element of the one shared, writable table, so callers index it by type id and
// a change made through the pointer is seen by all. Completion happens during static
// initialisation of this source file, so rows are to be used after that.
OdTypeEntry* OdTypeTable() { return g_table; }

// Bit 0x08 of a mode marks the form in memory. The two modes therefore select one of four routes:
// memory to memory, stored to memory, memory to stored, and stored to stored. A negative result is
// an error code.
int32_t OdFixedTranslate(const OdTypeEntry& entry, void* destination, uint8_t destinationMode,
                         int32_t destinationLength, const void* source, uint8_t sourceMode,
                         int32_t sourceLength, uint32_t count) {
  if (!destination || !source) return OdERR_ILLEGAL_PARAM;
  const bool toMemory = destinationMode & 0x08;
  const bool fromMemory = sourceMode & 0x08;
  // For rows of constant size the size of null values is also the size of real ones, so it serves
  // as the byte count both length checks need. A negative value is an error code and is refused
  // below.
  const int64_t stored = static_cast<int64_t>(entry.NullSizeGet(count));
  if (toMemory) {
    if (fromMemory) {
      // Both sides are arrays of the type in memory, so count alone decides how much is copied and
      // the two lengths are not consulted. Three elements with memSize 8 return 24.
      entry.Assign(destination, source, count, 0);
      return static_cast<int32_t>(count * entry.memSize);
    }
    // The stored bytes come from a file or a peer: never read past them.
    if (stored < 0 || sourceLength < stored) return OdERR_ILLEGAL_PARAM;
    return entry.Load(destination, source, sourceMode, count);
  }
  if (fromMemory) {
    // Store gets no length of its own, so the room must be proved here before the call.
    if (stored < 0 || destinationLength < stored) return OdERR_ILLEGAL_PARAM;
    // Bit 0x08 is known to be clear at this point, so the mask passes on the low three bits and
    // drops the upper ones, such as the key flag 0x80.
    return entry.Store(destination, source, destinationMode & 0x0F, count);
  }
  // Stored to stored copies bytes as they stand. The signs are checked first because a negative
  // length would turn into a huge size_t in the calls below.
  if (destinationLength < 0 || sourceLength < 0) return OdERR_ILLEGAL_PARAM;
  const int32_t n = destinationLength < sourceLength ? destinationLength : sourceLength;
  // A longer destination is cleared first so that its tail is defined. With room for 10 and a
  // source of 6, six bytes are copied, the last four are 0, and the result is 6, the number copied
  // rather than the number written.
  if (sourceLength < destinationLength) std::memset(destination, 0, static_cast<size_t>(destinationLength));
  std::memmove(destination, source, static_cast<size_t>(n));
  return n;
}
