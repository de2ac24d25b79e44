/*
 * Keeps elements in array storage addressed by index, with a cursor, an element count and per-type
 * callbacks held in a base class and the storage owned by two concrete families. Inserts, reads
 * and deletes take the set's critical section, then pass the storage to a shared base helper that
 * chooses between plain byte copies and the callbacks. For types that need callbacks, SetupForType
 * must run before the first element goes in. Sorting and searching go through Element and a
 * compare function, so they serve both families. Iterators hold just a set pointer and an index.
 */
#include <odcore/odset.h>

#include <odbasics/oderror.h>
#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// StorageInsert returns this for a missing storage as well as for an insert the storage refuses,
// so it does not prove that a limit was reached.
constexpr int kErrSetFull = -2016;
constexpr int kErrNotFound = -2026;
constexpr int kErrDuplicate = -2028;
constexpr int kErrNoCompare = -2106;

// The string type's compare on values in memory (mode 8), taken from the type manager: the type
// manager offers no two-argument compare function of its own for the string type.
int CompareStringValues(void* a, void* b) {
    static OdTypeMgr loadedTable(5);
    OdTypeMgr* manager = OdTypeMgr::DefaultTypeMgr(nullptr);
    if (!manager) manager = &loadedTable;
    return manager->Cmp(OdT_STRING, a, b, 0, 1, 8);
}

// A callback field can hold the value 1 instead of an address. Such a field is not null, so it
// must pass this test before it is called, or the call would jump to address 1.
template <typename F>
bool IsMarker(F f) {
    return reinterpret_cast<uintptr_t>(f) == 1;
}

// Holds a set's critical section for one scope; const operations lock as well.
class SetLock {
public:
    // Locks nest on one thread: SortedInsert holds one while Search and InsertAt take their own,
    // so the critical section has to admit the thread that already holds it.
    explicit SetLock(const OdSet* set) : set(const_cast<OdSet*>(set)) { this->set->BeginCriticalSection(); }
    ~SetLock() { set->EndCriticalSection(); }

private:
    OdSet* set;
};

}  // namespace

// ---- OdSet -------------------------------------------------------------------------------------

OdSet::OdSet(OdAccessMethod accessMethod, OdBase* database)
    : accMethod(accessMethod), baseHandle(database) {}

OdSet::OdSet(const OdSet& other) : OdMTObj(other) { TakeFields(other); }

// Takes over settings and callbacks but no elements, and starts with an empty count. Derived
// classes append the elements afterwards, and those appends depend on fnCopy being in place
// already.
void OdSet::TakeFields(const OdSet& other) {
    accMethod = other.accMethod;
    baseHandle = other.baseHandle;
    expectedNum = other.expectedNum;
    fnConstruct = other.fnConstruct;
    fnDestruct = other.fnDestruct;
    fnAssign = other.fnAssign;
    fnCopy = other.fnCopy;
    fnCompare = other.fnCompare;
    pHandle = other.pHandle;
    pDescHandle = other.pDescHandle;
    curPos = 0;
    numElems = 0;
}

OdSet& OdSet::operator=(const OdSet& other) {
    if (this == &other) return *this;
    if (!(GetClassId() == other.GetClassId()))
        ODAX_assert("(this->GetClassId() == other.GetClassId())", "src/odset", 339);
    TakeFields(other);
    return *this;
}

OdSet::~OdSet() {
    // No element is destroyed here: the storage belongs to the derived class, whose destructor has
    // already run.
    curPos = 0;
    numElems = 0;
    baseHandle = nullptr;
}

int OdSet::Seek(long pos, OdSeekMode mode) {
    SetLock lock(this);
    return SeekHeld(pos, mode);
}

// Expects the caller to hold the lock. Any mode other than OdSTART and OdCURRENT counts from the
// last element: with 5 elements, pos 0 gives index 4, pos -4 gives 0, and pos 1 gives 5, which is
// refused. A refused seek leaves the cursor where it was.
int OdSet::SeekHeld(long pos, OdSeekMode mode) {
    int64_t target;
    if (mode == OdSTART)
        target = pos;
    else if (mode == OdCURRENT)
        target = int64_t{curPos} + pos;
    else
        target = int64_t{numElems} + pos - 1;
    // Compared unsigned: any negative position is refused as well.
    if (target < 0 || static_cast<uint64_t>(target) >= numElems) return OdERR_END_OF_SET;
    curPos = static_cast<uint32_t>(target);
    return 0;
}

int OdSet::baseUnget(void*) { return 0; }
// Null stands for "no such element"; the iterators turn it into OdERR_END_OF_SET.
void* OdSet::Element(uint32_t) { return nullptr; }
void* OdSet::AppendElement() { return nullptr; }

// Selection sort into ascending order: each pass moves the largest remaining element to the end of
// the unsorted part. {3,1,2} becomes {2,1,3}, then {1,2,3}. Equal elements may change their order,
// and the cursor keeps its index, not its element.
int OdSet::Sort(OdSetCompareFunc cmp) {
    if (!cmp) cmp = fnCompare;
    if (!cmp) return kErrNoCompare;
    SetLock lock(this);
    const uint16_t size = GetElemSize();
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!buffer) return OdERR_OUT_OF_MEMORY;
    const uint32_t n = GetNum();
    // An empty set starts with last at 0, since n - 1 would wrap around; sets of one element skip
    // the loop too.
    for (uint32_t last = n ? n - 1 : 0; last >= 1; --last) {
        uint32_t kept = 0;
        for (uint32_t i = 1; i <= last; ++i)
            if (cmp(Element(i), Element(kept)) > 0) kept = i;
        if (kept != last) {
            void* a = Element(kept);
            void* b = Element(last);
            // Elements are swapped as raw bytes without calling fnCopy or fnAssign, so an element
            // must not hold pointers into itself.
            std::memcpy(buffer.get(), a, size);
            std::memcpy(a, b, size);
            std::memcpy(b, buffer.get(), size);
        }
    }
    return 0;
}

// Binary search; the set must already be ascending under the same compare function. On success pos
// is the match, and among equal elements it is whichever the halving hits first. With
// kErrNotFound, pos is where the key would have to be inserted.
int OdSet::Search(void* key, uint32_t& pos, OdSetCompareFunc cmp) const {
    if (!key) return OdERR_ILLEGAL_PARAM;
    if (!cmp) cmp = fnCompare;
    if (!cmp) return kErrNoCompare;
    // Set before the empty check, so that SortedInsert on an empty set gets position 0.
    pos = 0;
    SetLock lock(this);
    const uint32_t n = GetNum();
    if (n == 0) return kErrNotFound;
    OdSet* self = const_cast<OdSet*>(this);
    int64_t lo = 0;
    // Signed, because hi drops to -1 when the key sorts before the first element.
    int64_t hi = int64_t{n} - 1;
    int64_t mid = 0;
    int c = 0;
    do {
        mid = (lo + hi) / 2;
        c = cmp(key, self->Element(static_cast<uint32_t>(mid)));
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    } while (c != 0 && lo <= hi);
    if (c == 0) {
        pos = static_cast<uint32_t>(mid);
        return 0;
    }
    // The last compare tells on which side of mid the key belongs. In {10,20,30}, key 25 ends at
    // mid 2 with c below 0 and gives 2; key 35 ends at mid 2 with c above 0 and gives 3, the
    // element count.
    pos = static_cast<uint32_t>(c > 0 ? mid + 1 : mid);
    return kErrNotFound;
}

int OdSet::SortedInsert(void* element, int allowDuplicates, OdSetCompareFunc cmp) {
    if (!element) return OdERR_ILLEGAL_PARAM;
    if (!cmp) cmp = fnCompare;
    if (!cmp) return kErrNoCompare;
    // Held across both search and insertion, so the position found still fits when the element
    // goes in.
    SetLock lock(this);
    uint32_t pos = 0;
    const int found = Search(element, pos, cmp);
    // With duplicates allowed, the new element goes in directly before the equal one that Search
    // found.
    if (found == 0 && !allowDuplicates) return kErrDuplicate;
    if (found != 0 && pos == GetNum()) return baseAppend(element);
    // baseInsert works at the cursor, so the cursor is borrowed for the call. The index is put
    // back, not the element: after an insertion at or before it, the cursor stands on a different
    // element.
    const uint32_t saved = curPos;
    curPos = pos;
    const int rc = baseInsert(element);
    curPos = saved;
    return rc;
}

// The iterator is allocated for the caller, who must delete it; null means memory ran out.
OdBasicIterator* OdSet::Begin() const { return new (std::nothrow) OdSetIterator(this, 0); }
OdBasicIterator* OdSet::End() const { return new (std::nothrow) OdSetIterator(this, GetNum()); }

void OdSet::Assign(OdBase* database) {
    // Rebinding keeps the elements and callbacks and drops both handles, even if the database is
    // the same one.
    baseHandle = database;
    pHandle = nullptr;
    pDescHandle = nullptr;
}

int OdSet::SetupForType(char typeId) {
    // The database's type manager belongs to the database handle; until a set is bound to one,
    // the process default manager serves.
    // The default manager exists once odtypes is set up; the type table itself is there as soon
    // as the library is loaded, so a manager of the current format serves before that.
    static OdTypeMgr loadedTable(5);
    OdTypeMgr* manager = OdTypeMgr::DefaultTypeMgr(nullptr);
    if (!manager) manager = &loadedTable;
    // An unknown type gives a positive 1, not a negative error code, so a test for rc < 0 would
    // miss it.
    if (!OdTypeMgr::IsValidType(typeId)) return 1;
    // These two ids are accepted, but the callbacks stay as they were.
    if (typeId == 15 || typeId == 16) return 0;
    fnConstruct = manager->ConstructorPtrGet(typeId);
    fnDestruct = manager->DestructorPtrGet(typeId);
    fnAssign = manager->AssignmentPtrGet(typeId);
    fnCopy = manager->CopyPtrGet(typeId);
    fnCompare = reinterpret_cast<OdSetCompareFunc>(manager->ComparePtrGet(typeId));
    // Without this fallback, Sort and Search on strings would return kErrNoCompare unless the
    // caller passed a compare function.
    if (!fnCompare && typeId == OdT_STRING) fnCompare = CompareStringValues;
    return 0;
}

// Steps through the block by the set's element size, so the input must be packed at that stride.
// After an early stop, appended tells how many elements went in.
int OdSet::AppendBlock(const void* elements, uint32_t count, uint32_t& appended) {
    appended = 0;
    auto* element = static_cast<unsigned char*>(const_cast<void*>(elements));
    const uint16_t size = GetElemSize();
    while (appended < count) {
        const int rc = baseAppend(element);
        if (rc < 0) return rc;
        ++appended;
        // A positive result counts the element as appended but still ends the loop; a negative one
        // does not count it.
        if (rc != 0) return rc;
        element += size;
    }
    return 0;
}

// Without fnCopy the storage receives the element directly. With it, an empty slot is opened first
// and the callback builds the copy there, so the set holds its own value.
int OdSet::StorageInsert(OdVArray* storage, uint32_t index, void* element) {
    if (!storage) return kErrSetFull;
    if (!fnCopy) {
        if (storage->Insert(index, element) != 0) return kErrSetFull;
    } else {
        if (storage->Insert(index, nullptr) != 0) return kErrSetFull;
        void* slot = storage->Element(index);
        // Clears the slot before fnCopy sees it; if fnCopy is the marker, the zeroed slot remains
        // as the element.
        std::memset(slot, 0, storage->GetElementSize());
        // A described element class without its description copies nothing.
        if (!IsMarker(fnCopy)) fnCopy(slot, element, 1, 1);
    }
    // numElems has to follow the storage's own count: Element checks its index against numElems,
    // while GetNum asks the storage.
    ++numElems;
    return 0;
}

// The cursor keeps its index, so it then stands on the element that followed. After deleting the
// last of three, curPos is 2 with a count of 2, and the next get reports OdERR_END_OF_SET.
int OdSet::StorageDelete(OdVArray* storage) {
    if (!storage || curPos >= storage->GetCount()) return OdERR_END_OF_SET;
    void* slot = storage->Element(curPos);
    // Must come before the storage drops the slot, as the destructor needs the element still in
    // place.
    if (fnDestruct && !IsMarker(fnDestruct)) fnDestruct(slot, 1);
    storage->Delete(curPos, 0);
    if (numElems) --numElems;
    return 0;
}

// Copies out the element at the cursor without moving it. fnAssign assigns instead of
// constructing, so the target must already be a valid object of the element type. A null target is
// reported as the end of the set too.
int OdSet::StorageGet(OdVArray* storage, void* element) {
    if (!storage || !element || curPos >= storage->GetCount()) return OdERR_END_OF_SET;
    void* slot = storage->Element(curPos);
    if (!fnAssign)
        std::memcpy(element, slot, storage->GetElementSize());
    else if (!IsMarker(fnAssign))
        fnAssign(element, slot, 1, 1);
    return 0;
}

// Overwrites the element at the cursor and never extends the set; a cursor at or past the end is
// refused.
int OdSet::StoragePut(OdVArray* storage, void* element) {
    if (!storage || !element || curPos >= storage->GetCount()) return OdERR_END_OF_SET;
    void* slot = storage->Element(curPos);
    if (!fnAssign)
        std::memcpy(slot, element, storage->GetElementSize());
    else if (!IsMarker(fnAssign))
        fnAssign(slot, element, 1, 1);
    return 0;
}

// Destroys the elements before Clear gives up their slots. With contiguous set, one fnDestruct
// call covers all n elements from the first slot on, which needs them side by side; otherwise each
// gets its own call.
void OdSet::StorageDestroyAll(OdVArray* storage, bool contiguous) {
    if (!storage) return;
    const uint32_t n = storage->GetCount();
    if (fnDestruct && !IsMarker(fnDestruct) && n) {
        if (contiguous) {
            fnDestruct(storage->Element(0), n);
        } else {
            for (uint32_t i = 0; i < n; ++i) fnDestruct(storage->Element(i), 1);
        }
    }
    storage->Clear();
    curPos = 0;
    numElems = 0;
}

// Opens a slot at the end and returns it without filling it. The caller has to build a value
// there, since later deletes and clears run fnDestruct on it like on any other element.
void* OdSet::StorageAppendElement(OdVArray* storage) {
    if (!storage) return nullptr;
    const uint32_t n = storage->GetCount();
    if (storage->Insert(n, nullptr) != 0) return nullptr;
    ++numElems;
    return storage->Element(n);
}

// ---- OdSetIterator -----------------------------------------------------------------------------

int OdSetIterator::Next() {
    // The position moves even when the end is reported, so a Prev after a failed Next returns to
    // the last element.
    ++position;
    return _pSet->Element(position) ? 0 : OdERR_END_OF_SET;
}

int OdSetIterator::Prev() {
    // At position 0 this wraps to 4294967295, which Element answers with null; a following Next
    // wraps back to 0.
    --position;
    return _pSet->Element(position) ? 0 : OdERR_END_OF_SET;
}

int OdSetIterator::Reset() {
    position = 0;
    return 0;
}

void* OdSetIterator::Current() const { return _pSet->Element(position); }

// Asks the set for its current count, so elements added or removed during the iteration are taken
// into account.
bool OdSetIterator::NotDone() const { return position < _pSet->GetNum(); }

int OdSetIterator::Advance(long n) {
    // Added in 64 bits and then cut to 32: position 3 with n -5 becomes 4294967294, which is out
    // of range and reported as the end.
    position = static_cast<uint32_t>(static_cast<int64_t>(position) + n);
    return _pSet->Element(position) ? 0 : OdERR_END_OF_SET;
}

// The distance has no sign: positions 2 and 5 give 3 in either order. If the assertion returns, a
// null or foreign iterator gives 0.
uint32_t OdSetIterator::Difference(OdBasicIterator* a, OdBasicIterator* b) {
    auto* ia = dynamic_cast<OdSetIterator*>(a);
    auto* ib = dynamic_cast<OdSetIterator*>(b);
    if (!ia || !ib || ia->_pSet != ib->_pSet) {
        ODAX_assert("(pAIter->_pSet == pBIter->_pSet)", "src/odset", 438);
        if (!ia || !ib) return 0;
    }
    return ia->position > ib->position ? ia->position - ib->position : ib->position - ia->position;
}

OdBasicIterator* OdSetIterator::Clone() const {
    // The copy walks the same set with a position of its own; the caller owns it, and null means
    // memory ran out.
    return new (std::nothrow) OdSetIterator(_pSet, position);
}

OdBasicNode* OdSetIterator::CurrentNode() const {
    // Unchecked cast: it holds only for sets whose elements begin with an OdBasicNode.
    return static_cast<OdBasicNode*>(_pSet->Element(position));
}

// The iterator's own steps take no lock; a caller who needs the set unchanged across several steps
// brackets them with this pair.
void OdSetIterator::BeginCriticalSection(const char*) const { _pSet->BeginCriticalSection(); }
void OdSetIterator::EndCriticalSection() const { _pSet->EndCriticalSection(); }

// ---- OdCSet ------------------------------------------------------------------------------------

OdCSet::OdCSet(uint16_t elementSize, OdAccessMethod accessMethod, OdBase* database, int capacity)
    : OdSet(accessMethod, database),
      storage(new OdCList(elementSize, capacity < 0 ? 0 : capacity, nullptr)) {}

OdCSet::OdCSet(const OdCSet& other)
    : OdSet(other),
      storage(new OdCList(other.GetElemSize(), static_cast<int>(other.GetNum()), nullptr)) {
    OdCSet& source = const_cast<OdCSet&>(other);
    // OdSet(other) has already taken over the callbacks, so each append copies through fnCopy
    // where one is set.
    for (uint32_t i = 0; i < source.GetNum(); ++i) baseAppend(source.Element(i));
}

OdCSet& OdCSet::operator=(const OdCSet& other) {
    if (this == &other) return *this;
    // Has to precede OdSet::operator=, which replaces fnDestruct and zeroes numElems: the old
    // elements must go through the destructor they were stored with. The storage keeps its element
    // size, so both sets need elements of equal size.
    Clear();
    OdSet::operator=(other);
    OdCSet& source = const_cast<OdCSet&>(other);
    for (uint32_t i = 0; i < source.GetNum(); ++i) baseAppend(source.Element(i));
    return *this;
}

OdCSet::~OdCSet() {
    // Deleting the storage alone would not run fnDestruct on the elements.
    Clear();
    delete storage;
}

int OdCSet::InsertAt(uint32_t index, void* element) {
    SetLock lock(this);
    return StorageInsert(storage, index, element);
}

// The new element takes the cursor's index and the one there moves up, so the cursor then stands
// on the new element.
int OdCSet::baseInsert(void* element) { return InsertAt(curPos, element); }
int OdCSet::baseAppend(void* element) { return InsertAt(GetNum(), element); }

int OdCSet::Delete() {
    SetLock lock(this);
    return StorageDelete(storage);
}

int OdCSet::baseGet(void* element) {
    SetLock lock(this);
    return StorageGet(storage, element);
}

int OdCSet::basePut(void* element) {
    SetLock lock(this);
    return StoragePut(storage, element);
}

int OdCSet::Clear() {
    SetLock lock(this);
    StorageDestroyAll(storage, true);
    return 0;
}

uint32_t OdCSet::GetNum() const { return storage ? storage->GetCount() : 0; }
uint16_t OdCSet::GetElemSize() const { return storage ? storage->GetElementSize() : 0; }

// An index past the end gives null instead of an error; the iterators rely on that to find the
// end.
void* OdCSet::Element(uint32_t index) {
    return index < numElems && storage ? storage->Element(index) : nullptr;
}

void* OdCSet::AppendElement() { return StorageAppendElement(storage); }

// ---- OdLSet ------------------------------------------------------------------------------------

OdLSet::OdLSet(uint16_t elementSize, OdAccessMethod accessMethod, OdBase* database, int capacity)
    : OdSet(accessMethod, database),
      storage(new OdLList(elementSize, capacity < 0 ? 0u : static_cast<uint32_t>(capacity), nullptr)) {}

OdLSet::OdLSet(const OdLSet& other)
    : OdSet(other), storage(new OdLList(other.GetElemSize(), other.GetNum(), nullptr)) {
    OdLSet& source = const_cast<OdLSet&>(other);
    for (uint32_t i = 0; i < source.GetNum(); ++i) baseAppend(source.Element(i));
}

OdLSet& OdLSet::operator=(const OdLSet& other) {
    if (this == &other) return *this;
    // Cleared first for the same reason as in OdCSet: the old elements need their old fnDestruct.
    Clear();
    OdSet::operator=(other);
    OdLSet& source = const_cast<OdLSet&>(other);
    for (uint32_t i = 0; i < source.GetNum(); ++i) baseAppend(source.Element(i));
    return *this;
}

OdLSet::~OdLSet() {
    Clear();
    delete storage;
}

int OdLSet::InsertAt(uint32_t index, void* element) {
    SetLock lock(this);
    return StorageInsert(storage, index, element);
}

void OdLSet::Reserve(uint32_t count) {
    SetLock lock(this);
    // Only ever grows the storage; a smaller count is ignored.
    if (storage && count > storage->GetCurMaxCount()) storage->SizeSet(count);
}

int OdLSet::AppendBlock(const void* elements, uint32_t count, uint32_t& appended) {
    SetLock lock(this);
    appended = 0;
    if (count == 0) return 0;
    // The block goes to the storage in one piece only if elements need no fnCopy. If that fails,
    // the one-by-one path takes over and reports how many fitted, which relies on the failed
    // Append having added nothing.
    if (fnCopy || !storage || storage->Append(count, elements) != 0)
        return OdSet::AppendBlock(elements, count, appended);
    // The storage counted the block itself, so numElems has to be raised by the same amount.
    numElems += count;
    appended = count;
    return 0;
}

int OdLSet::baseInsert(void* element) { return InsertAt(curPos, element); }
int OdLSet::baseAppend(void* element) { return InsertAt(GetNum(), element); }

int OdLSet::Delete() {
    SetLock lock(this);
    return StorageDelete(storage);
}

int OdLSet::baseGet(void* element) {
    SetLock lock(this);
    return StorageGet(storage, element);
}

int OdLSet::basePut(void* element) {
    SetLock lock(this);
    return StoragePut(storage, element);
}

int OdLSet::Clear() {
    SetLock lock(this);
    // Passes false, so elements are destroyed one by one and need not lie side by side.
    StorageDestroyAll(storage, false);
    return 0;
}

uint32_t OdLSet::GetNum() const { return storage ? storage->GetCount() : 0; }
uint16_t OdLSet::GetElemSize() const { return storage ? storage->GetElementSize() : 0; }

void* OdLSet::Element(uint32_t index) {
    return index < numElems && storage ? storage->Element(index) : nullptr;
}

void* OdLSet::AppendElement() { return StorageAppendElement(storage); }

// ---- OdHSet and the string sets ----------------------------------------------------------------

OdHSet::OdHSet(uint16_t elementSize, OdAccessMethod accessMethod, OdBase* database, int capacity,
               int* status)
    : OdLSet(elementSize, accessMethod, database, capacity) {
    // Construction reports no failures through status; a null pointer is allowed.
    if (status) *status = 0;
}

OdHSet::~OdHSet() = default;

OdStringCSet::OdStringCSet() : OdStringCSet(nullptr) {}
OdStringCSet::OdStringCSet(OdBase* database)
    : OdCSet(static_cast<uint16_t>(sizeof(OdString)), OdDIRECT, database, 0) {
    // Supplies the callbacks for type 11, so strings are copied, assigned and destroyed as objects
    // and not as bytes. It runs before any element can be inserted.
    SetupForType(11);
}
OdStringCSet::~OdStringCSet() = default;
int OdStringCSet::Insert(OdString& value) { return baseInsert(&value); }
int OdStringCSet::Append(OdString& value) { return baseAppend(&value); }
int OdStringCSet::Get(OdString& value) { return baseGet(&value); }
// Returns 0 without touching the value or the cursor, like baseUnget.
int OdStringCSet::Unget(OdString&) { return 0; }
int OdStringCSet::Put(OdString& value) { return basePut(&value); }

OdStringLSet::OdStringLSet() : OdStringLSet(nullptr) {}
OdStringLSet::OdStringLSet(OdBase* database)
    : OdLSet(static_cast<uint16_t>(sizeof(OdString)), OdDIRECT, database, 0) {
    SetupForType(11);
}
OdStringLSet::~OdStringLSet() = default;
int OdStringLSet::Insert(OdString& value) { return baseInsert(&value); }
int OdStringLSet::Append(OdString& value) { return baseAppend(&value); }
int OdStringLSet::Get(OdString& value) { return baseGet(&value); }
int OdStringLSet::Unget(OdString&) { return 0; }
int OdStringLSet::Put(OdString& value) { return basePut(&value); }
