// What the three parts of the stored form share: result codes, the depth rules of following
// objects, and reading one reference of a record. Private to src/schema/odstoreform*.cpp.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odlockspec.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odreflist.h>

#include <odtypes/odobjid.h>
#include <odtypes/odtypeentry.h>

#include <cstdint>

namespace odstoreform {

inline constexpr int kAbstractKind = -2006;   // a kind that has no stored form of its own
inline constexpr int kNoDescription = -2003;  // a description missing or of the wrong kind
inline constexpr int kReadFailed = -2025;     // a value the record should hold cannot be read
inline constexpr int kCountMismatch = -2099;  // a value set gave another number than its count
inline constexpr int kForeignObject = -2201;  // a followed object lives in another database
inline constexpr int kNotOffered = -2999;     // pointer access, or a set of containers
inline constexpr int kTransMismatch =
    -4008;  // embedded and referenced objects differ in transaction
inline constexpr int kElementNotPlaced = -502;  // a container could not place an element
inline constexpr int kEndOfSet = -2005;

// Modifier bit: pointers, lazy references and sets go with their owner in shallow mode too.
inline constexpr uint32_t kWithOwner = 8;

inline OdMetaType* Resolve(OdMetaTypeHandle* handle) {
    return handle ? handle->GetClassDesc() : nullptr;
}

// The start of a lazy reference or set held in member memory: moved back by the type's
// address-point offset when the class it names has virtual or multiple bases.
inline void* AdjustFor(void* memory, OdMetaType* type, OdMetaTypeHandle* classHandle) {
    OdMetaType* named = Resolve(classHandle);
    OdMetaClass* cls = named ? named->AsMetaClass() : nullptr;
    if (cls && (cls->classattr & 0x30) != 0)
        return static_cast<char*>(memory) - type->addrPointOffset;
    return memory;
}

// The layout entry of cls at a position from the start, the layout set's cursor untouched:
// 0, or kEndOfSet past the end (entry null then).
int LayoutEntryAt(OdMetaClass* cls, uint32_t position, OdMemberParam*& entry);

// Reads the class part of cls for the object from the record's own buffer straight through the
// record image, when every entry of the layout is a load of one type's values or one embedded
// non-persistent class value whose own layout is such (to any depth up to 8): the values, the
// result (into result) and where the buffer is left are those of the way through the class
// buffers. False, with buffer and object untouched, when that way has to go (a part nested in
// another class buffer, a member of another kind, an embedded array of class values, the
// direct read switched off).
bool LoadClassPartDirect(OdMetaClass* cls, void* object, OdBuffer* buffer, int& result);

// Writes the class part of cls for the object into the record's own buffer straight into the
// record image, when the direct read would read it in one part (every stored entry one type's
// values, no embedded class): the bytes, the result (into result) and where the buffer and the
// image are left are those of the way through the class buffer. False, with buffer and image
// untouched, when that way has to go (a part nested in another class buffer, a member of
// another kind, an embedded class value, the direct store switched off).
bool StoreClassPartDirect(OdMetaClass* cls, void* object, OdBuffer* buffer, int& result);

// Whether the direct read of class parts is on (OdSetDirectRecordLoad); it also lets the
// reference walk of a plain layout seek its parts on the record's own buffer.
bool DirectRecordLoadOn();

// The entries of cls's layout, in order, into layout (room of them), read under one entry of its
// set's section as EachLayoutEntry reads them (a missing element ends the list, a null entry is
// passed over); listed counts them. False when there are more than room (layout then holds the
// first room of them).
bool ListLayoutEntries(OdMetaClass* cls, OdMemberParam** layout, uint32_t room, uint32_t& listed);

// The stored entries of a layout whose stored members are all of a basic type (embedded or
// not, arrays, strings): such entries store and load their own values and hold no reference.
struct PlainLayout {
    static constexpr uint32_t kMaxEntries = 64;  // a longer layout is walked entry by entry
    OdMemberParam* entries[kMaxEntries];
    uint32_t count = 0;
};

// Fills plain with the stored entries of cls's layout in order and answers whether each is a
// member of a basic type; false leaves the walk to EachLayoutEntry. The layout is read under its
// set's section once, as EachLayoutEntry reads it (a missing element ends it, a null entry is
// passed over), and judged outside it; entries not stored are left out (their store, load and
// walk do nothing). The answer is kept per class and thread under the layout mark
// (src/schema/odlayoutmark.h) and judged afresh when the mark has moved, or every time with the
// kept read plans switched off (OdSetKeptReadPlans).
bool ReadPlainLayout(OdMetaClass* cls, PlainLayout& plain);

// The seeks of a plain layout's parts (plain: a class's stored entries, parts its variable
// members, reserve its fixed data) on the record's own buffer, as a class buffer over the record
// makes them for the reference walk (OdMetaClass::CollectRefs): the origin at the part and room
// for the table and the fixed data; per entry the seek to it, for a variable part the load of
// its offset (four bytes, else OdERR_BUFFER_CORRUPT) and the seek there, the first failure
// ending the entries with its result; then behind the part's end (the table's last word) and
// the origin reset. The words are read from the image's bytes when they lie in one piece, and
// the image's position is left where the class buffer's loads leave it.
int SeekPlainParts(OdPersClassBuffer* record, const PlainLayout& plain, uint32_t parts,
                   uint32_t reserve);

// Runs op on each layout entry of cls in order; the first non-zero result ends the walk and is
// returned, the end of the entries gives 0.
template <class Op>
int EachLayoutEntry(OdMetaClass* cls, Op op) {
    // Each entry by its position from the start, the layout's current position untouched: a
    // nested walk over the same class (loading a description loads the descriptions its members
    // refer to, records of the same class) must neither end this walk early nor move a cursor
    // someone else keeps.
    OdMemberParam* entry = nullptr;
    for (uint32_t position = 0; LayoutEntryAt(cls, position, entry) == 0; ++position) {
        if (!entry) continue;
        const int result = op(entry);
        if (result != 0) return result;
    }
    return 0;
}

// Whether a pointer or a set element is followed (assigned, checked and stored).
inline bool FollowsObjects(const OdBuffer* buffer, uint32_t modifier) {
    const uint32_t depth = buffer->depthMode;
    return depth == OdDEEP || depth == OdNO_ONDEMAND ||
           (depth == OdSHALLOW && (modifier & kWithOwner) != 0);
}

// Whether the target of a lazy reference is followed.
inline bool FollowsLazyReferences(const OdBuffer* buffer, uint32_t modifier) {
    const uint32_t depth = buffer->depthMode;
    return depth == OdDEEP ||
           ((depth == OdSHALLOW || depth == OdNO_ONDEMAND) && (modifier & kWithOwner) != 0);
}

// The transaction check between objects of one store runs unless transactions belong to the
// database handle (behaviour 0).
bool TransactionCheckOn();

// A reference names an object: identity set and a class number.
inline bool NamesObject(const OdRef& ref) {
    return (ref.GetObjId().GetLow() != 0 || ref.GetObjId().GetHigh() != 0) &&
           ref.GetClassId().GetClass() != 0;
}

// Stored bytes of count references.
uint32_t ReferenceSize(const OdBuffer* buffer, uint32_t count);

// Bytes of the record image that lie behind the buffer's position (all ones when the buffer
// has no record image behind it). Counts read from a record never ask for more room than this.
uint32_t BytesLeft(OdBuffer* buffer);

// Whether the record behind the buffer holds a class buffer of cls's layout (part table and
// fixed area) from the position on. A class buffer made over a shorter record would grow it
// and read zeros in place of the missing bytes.
bool HoldsClassBuffer(OdBuffer* buffer, const OdMetaClass* cls);

// Reads one reference at the buffer's position and appends it to list (see CollectRefs).
int CollectOneRef(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode);

// Assigns an unassigned object a pointer or set element refers to to the buffer's database;
// by the depth rules it is then checked (-2201 another database, -4008 another transaction)
// and stored, unless this store met it already. Nothing without a database behind the buffer.
int FollowObject(OdObject* object, OdBuffer* buffer, uint32_t modifier);
// The reference written for an object (all fields 0 for none).
OdRef ReferenceOf(OdObject* object);

// A lazy reference's stored form, the reference given directly (set elements) or through a
// member's memory.
int StoreOnDemand(OdOnDemand* ref, OdBuffer* buffer, uint32_t modifier);
int LoadOnDemand(OdOnDemand* ref, OdBuffer* buffer, uint16_t refresh);

// The requests of fetches made here: no lock, no watch.
inline OdLockSpec NoLock() { return OdLockSpec(OdNO_LOCK_MODE, OdFLAT); }

}  // namespace odstoreform

// Switches the direct read of class parts on (the default) or off for the process; off, every
// class part is read through the class buffer, and the reference walk of a class of basic
// members seeks its parts through one too. For tests that compare the two.
ODCORE_EXPORT void OdSetDirectRecordLoad(bool on);

// Switches the direct store of class parts on (the default) or off for the process; off, every
// class part is written through the class buffer. For tests that compare the two.
ODCORE_EXPORT void OdSetDirectRecordStore(bool on);

// Switches the plans of class parts kept per class and thread on (the default) or off for the
// process; off, every direct read judges its plan afresh. For tests that compare the two.
ODCORE_EXPORT void OdSetKeptReadPlans(bool on);

// The layout mark as it stands (src/schema/odlayoutmark.h): it moves with every change a kept
// read plan depends on. For tests.
ODCORE_EXPORT uint64_t OdLayoutMarkNow();

// How many class-part plans the calling thread has judged afresh so far. For tests.
ODCORE_EXPORT uint64_t OdReadPlansJudged();

// How many class parts the calling thread has stored directly (StoreClassPartDirect) so far.
// For tests.
ODCORE_EXPORT uint64_t OdDirectStoresMade();

// How many plain layouts (ReadPlainLayout) the calling thread has judged afresh so far; the
// switch of the kept read plans keeps them too. For tests.
ODCORE_EXPORT uint64_t OdPlainLayoutsJudged();
