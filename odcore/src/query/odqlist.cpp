// Result entries, result lists and their merging, reference lists, query specs and the
// progress of index passes.
#include <odcore/odqlist.h>

#include <odcore/odexcept.h>

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odtypcmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

unsigned char* CopyBytes(const unsigned char* bytes, uint16_t length) {
    auto* copy = new (std::nothrow) unsigned char[length];
    if (!copy) {
        OdCallMemoryHandler(length);
        return nullptr;
    }
    std::memcpy(copy, bytes, length);
    return copy;
}

OdQSortValue* NewSortValues(uint16_t n) {
    auto* values = new (std::nothrow) OdQSortValue[n ? n : 1];
    if (!values) OdCallMemoryHandler(sizeof(OdQSortValue) * (n ? n : 1));
    return values;
}

// The bytes of sort value i of an entry that are compared: none when the entry has no sort-value
// array or the value no bytes, else its length cut to the limit.
uint32_t ComparedLength(const OdQListEntry& entry, uint16_t i, uint32_t limit) {
    if (!entry.sortValues || !entry.sortValues[i].data) return 0;
    return std::min<uint32_t>(limit, entry.sortValues[i].length);
}

// Stored floating-point values element by element, as the type's compare orders them, except that
// a NaN, which that compare finds below every value and every value below it, sorts after every
// number and equal to another NaN. -0.0 and 0.0 stay equal. Elements that end past either buffer
// are not compared, as in the type's compare.
template <typename T, int32_t (*Codec)(void*, const void*, uint8_t, uint32_t)>
int CompareFloating(uint8_t mode, uint32_t la, const unsigned char* a, uint32_t lb,
                    const unsigned char* b, uint32_t count) {
    for (uint64_t i = 0, end = uint64_t{sizeof(T)}; i < count && end <= la && end <= lb;
         ++i, end += sizeof(T)) {
        T x{}, y{};
        Codec(&x, a + end - sizeof(T), mode, 1);
        Codec(&y, b + end - sizeof(T), mode, 1);
        const bool xNaN = std::isnan(x), yNaN = std::isnan(y);
        if (xNaN || yNaN) {
            if (xNaN != yNaN) return xNaN ? 1 : -1;
            continue;
        }
        if (x < y) return -1;
        if (y < x) return 1;
    }
    return 0;
}

// One sort value of two entries under its description: -1, 0 or 1, ascending.
int CompareSortValue(const OdQSortValueDesc& desc, const OdQSortValue* va, uint32_t la,
                     const OdQSortValue* vb, uint32_t lb) {
    if (la == 0 || lb == 0) return la < lb ? -1 : (la > lb ? 1 : 0);  // an empty value sorts first
    const uint8_t mode = (desc.flags & OdQSortValueDesc::COLLATE) ? 0xC1 : 0x81;
    if (desc.compare == &FloatCompare)
        return CompareFloating<float, FloatStore>(mode, la, va->data, lb, vb->data,
                                                  desc.elementCount);
    if (desc.compare == &DoubleCompare)
        return CompareFloating<double, DoubleStore>(mode, la, va->data, lb, vb->data,
                                                    desc.elementCount);
    if (!desc.compare) return 0;
    int status = 0;  // not used: the result decides
    const int c = desc.compare(mode, static_cast<int32_t>(la), va->data, static_cast<int32_t>(lb),
                               vb->data, 0x10, desc.elementCount, status);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// ---- sort values and entries ---------------------------------------------------------------------

OdQSortValue::OdQSortValue(const OdQSortValue& other) { *this = other; }

OdQSortValue::~OdQSortValue() {
    delete[] data;
    data = nullptr;
    length = 0;
    flags = 0;
}

OdQSortValue& OdQSortValue::operator=(const OdQSortValue& other) {
    if (this == &other || IsFixed()) return *this;
    delete[] data;
    data = nullptr;
    length = 0;
    if (other.data && other.length) {
        data = CopyBytes(other.data, other.length);
        if (data) length = other.length;
    }
    flags = other.flags;
    return *this;
}

void OdQSortValue::Set(const void* bytes, uint16_t n, uint16_t newFlags) {
    delete[] data;
    data = nullptr;
    length = 0;
    if (bytes && n) {
        data = CopyBytes(static_cast<const unsigned char*>(bytes), n);
        if (data) length = n;
    }
    flags = newFlags;
}

OdQSortValueDesc::~OdQSortValueDesc() {
    elementCount = 0;
    typeId = 0;
    direction = 0;
}

OdQListEntry::~OdQListEntry() {
    sortValues = nullptr;
    ref = uint16_t{0};
    flags = 1;
}

bool OdQListEntry::IsEmpty() const {
    const OdObjId& id = ref.GetObjId();
    return (id.GetLow() == 0 && id.GetHigh() == 0) || ref.GetClassId().GetClass() == 0;
}

int OdQListEntry::Assign(const OdQListEntry& other, uint16_t n) {
    const bool wasEmpty = IsEmpty();
    if (wasEmpty) {
        ref = other.ref;
    } else if (ref.GetObjId().GetBlock() < 2) {
        OdObjId id = ref.GetObjId();
        id.SetBlock(other.ref.GetObjId().GetBlock());
        ref = id;
    }
    if (!sortValues && n) sortValues = NewSortValues(n);
    if (other.sortValues && sortValues) {
        for (uint16_t i = 0; i < n; ++i) sortValues[i] = other.sortValues[i];
        if ((other.flags & CONFIRMED) && (wasEmpty || (flags & CONFIRMED))) flags |= CONFIRMED;
    }
    if ((other.flags & DECIDED) && (wasEmpty || (flags & DECIDED))) flags |= DECIDED;
    return 0;
}

// ---- result lists --------------------------------------------------------------------------------

OdQList::OdQList(OdTypeMgr* typeMgr, uint32_t capacity)
    : OdLList(sizeof(OdQListEntry), capacity, nullptr), typeMgr(typeMgr) {}

OdQList::OdQList(const OdQList& other)
    : OdLList(sizeof(OdQListEntry), other.GetCount(), nullptr),
      typeMgr(other.typeMgr),
      sortDescs(other.sortDescs),
      sortCount(other.sortCount),
      presentCount(other.presentCount),
      flags(other.flags),
      undecided(other.undecided) {}

OdQList::~OdQList() {
    if (!sortCount) return;
    for (uint32_t i = GetCount(); i-- > 0;) {
        OdQListEntry* e = Entry(i);
        delete[] e->sortValues;
        e->sortValues = nullptr;
    }
}

// The order of a sorted list, a strict weak order whatever the entries hold: sort value by sort
// value, each reversed when its description is descending; an entry without a sort-value array
// counts as having every value empty; entries equal in every value are ordered by reference, so
// that two different objects never compare equal.
int OdQList::CompareSortValues(const OdVArray* array, const void* first, const void* second) {
    const auto* list = static_cast<const OdQList*>(array);
    const auto* a = static_cast<const OdQListEntry*>(first);
    const auto* b = static_cast<const OdQListEntry*>(second);
    int result = 0;
    if (list->sortCount && list->sortDescs && a != b) {
        for (uint16_t i = 0; i < list->sortCount && result == 0; ++i) {
            const OdQSortValueDesc& desc = list->sortDescs[i];
            if (desc.elementCount == 0) continue;
            const uint32_t limit = desc.maxLength > 0 ? static_cast<uint32_t>(desc.maxLength)
                                                      : UINT32_MAX;
            const uint32_t la = ComparedLength(*a, i, limit);
            const uint32_t lb = ComparedLength(*b, i, limit);
            result = CompareSortValue(desc, la ? &a->sortValues[i] : nullptr, la,
                                      lb ? &b->sortValues[i] : nullptr, lb);
            if (desc.direction == 1) result = -result;
        }
    }
    return result != 0 ? result : CompareRefs(array, first, second);
}

// OdRef's operator!= is its three-way order: identity, then database number.
int OdQList::CompareRefs(const OdVArray*, const void* first, const void* second) {
    return static_cast<const OdQListEntry*>(first)->ref !=
           static_cast<const OdQListEntry*>(second)->ref;
}

int OdQList::Add(const OdQListEntry& entry) {
    if (sortDescs && GetCount() == 1 && compareFunction == &OdQList::CompareSortValues) {
        const OdQListEntry* first = Entry(0);
        presentCount = 0;
        for (uint16_t i = 0; i < sortCount; ++i)
            if (first->sortValues && first->sortValues[i].length) ++presentCount;
        if (presentCount != sortCount) compareFunction = nullptr;
    }
    // The entry's bytes go into the list; on success its sort-value array is the list's.
    if (!compareFunction) return Insert(GetCount(), &entry);
    uint32_t index = 0;
    return SortedInsert(&entry, &index, (flags & UNIQUE) ? 0 : 1, 1);
}

OdQListEntry* OdQList::Entries() {
    if (count == 0 || !storage) return nullptr;
    return reinterpret_cast<OdQListEntry*>(storage->GetSegment(0) + uint64_t{head} * elementSize);
}

OdQListEntry* OdQList::Find(const OdRef& ref, uint32_t* position) {
    if (compareFunction == &OdQList::CompareRefs) {
        OdQListEntry probe(ref, 0);
        uint32_t index = 0;
        if (Search(&probe, &index, nullptr) != 0) return nullptr;
        if (position) *position = index;
        return Entry(index);
    }
    for (uint32_t i = GetCount(); i-- > 0;) {
        OdQListEntry* e = Entry(i);
        if (e->ref == ref) {
            if (position) *position = i;
            return e;
        }
    }
    return nullptr;
}

// Appends a copy of one entry with the given decided bit: with sort values a fresh entry assigned
// from it (its own array), without sort values the entry's fields.
int OdQList::AppendCopy(const OdQListEntry& entry, uint16_t decided) {
    OdQListEntry copy;
    if (sortCount) {
        copy.Assign(entry, sortCount);
    } else {
        copy.ref = entry.ref;
        copy.flags = entry.flags;
    }
    copy.flags = static_cast<uint16_t>((copy.flags & ~OdQListEntry::DECIDED) | decided);
    if (!decided) ++undecided;
    const int err = Insert(GetCount(), &copy);
    if (err) delete[] copy.sortValues;
    copy.sortValues = nullptr;
    return err;
}

int OdQList::AddFrom(const OdQList* a, const OdQList* b, uint16_t mode) {
    if (!a || !b) return OdERR_INTERNAL;
    const OdVArrayCompareFn compare = a->GetCompareFunction();
    if (!compare || b->GetCompareFunction() != compare) return OdERR_INTERNAL;
    if (mode & 0x10) return OdERR_NOT_IMPLEMENTED;
    typeMgr = a->typeMgr;
    sortDescs = a->sortDescs;
    sortCount = a->sortCount;
    flags = a->flags;
    presentCount = 0;
    undecided = 0;
    if (!(mode & 0x8000)) return OdERR_NOT_IMPLEMENTED;
    SizeSet(GetCount() + a->GetCount());  // room for a's entries; failure only means slower growth

    auto* lhs = const_cast<OdQList*>(a);
    auto* rhs = const_cast<OdQList*>(b);
    const bool isAnd = mode & 0x01, isOr = mode & 0x02, isXor = mode & 0x04;
    uint32_t i = 0, j = 0;
    while (i < lhs->GetCount() || j < rhs->GetCount()) {
        if (isAnd && (i >= lhs->GetCount() || j >= rhs->GetCount())) break;
        const OdQListEntry* ea = i < lhs->GetCount() ? lhs->Entry(i) : nullptr;
        const OdQListEntry* eb = j < rhs->GetCount() ? rhs->Entry(j) : nullptr;
        // An exhausted side comes after the other.
        const int c = !ea ? 1 : (!eb ? -1 : compare(a, ea, eb));
        if (c < 0) {
            if (!isAnd) AppendCopy(*ea, ea->flags & OdQListEntry::DECIDED);
            ++i;
        } else if (c > 0) {
            if (!isAnd) AppendCopy(*eb, eb->flags & OdQListEntry::DECIDED);
            ++j;
        } else {
            if (!isXor) {
                const uint16_t da = ea->flags & OdQListEntry::DECIDED;
                const uint16_t db = eb->flags & OdQListEntry::DECIDED;
                const uint16_t decided = isOr ? (da | db) : (da & db);
                if (sortCount) {
                    OdQListEntry merged;
                    merged.Assign(*ea, sortCount);
                    merged.Assign(*eb, sortCount);
                    merged.flags =
                        static_cast<uint16_t>((merged.flags & ~OdQListEntry::DECIDED) | decided);
                    if (!decided) ++undecided;
                    if (Insert(GetCount(), &merged)) delete[] merged.sortValues;
                    merged.sortValues = nullptr;
                } else {
                    // The entry whose decided bit is taken: under OR the decided one.
                    const OdQListEntry& taken = isOr ? (da ? *ea : *eb) : (da ? *eb : *ea);
                    AppendCopy(taken, decided);
                }
            }
            ++i;
            ++j;
        }
    }
    compareFunction = compare;
    return 0;
}

// ---- reference lists -----------------------------------------------------------------------------

OdQRefList::OdQRefList() : OdLList(sizeof(OdQRef), 0, nullptr) {}

OdQRefList::OdQRefList(int capacity)
    : OdLList(sizeof(OdQRef), capacity > 0 ? static_cast<uint32_t>(capacity) : 0, nullptr) {}

OdQRefList::~OdQRefList() = default;

int OdQRefList::Clear() {
    const int err = OdLList::Clear();
    position = 0;
    mark = 0;
    databaseNumber = 0;
    flags = 0;
    return err;
}

int OdQRefList::Seek(long offset, OdSeekMode mode) {
    const int64_t old = position;
    int64_t target;
    switch (mode) {
        case OdSTART: target = offset; break;
        case OdCURRENT: target = old + offset; break;
        default: target = int64_t{GetCount()} - 1 + offset; break;
    }
    if (target < 0 || target >= int64_t{GetCount()} || (offset < 0 && target > old && mode == OdCURRENT))
        return OdERR_END_OF_SET;
    position = static_cast<uint32_t>(target);
    return 0;
}

int OdQRefList::Get(OdQRef& out, long offset, OdSeekMode mode) {
    if (!(offset == 0 && mode == OdCURRENT) && Seek(offset, mode)) return OdERR_END_OF_SET;
    return OdLList::Get(position, &out) ? OdERR_END_OF_SET : 0;
}

int OdQRefList::Append(const OdQRef& ref) {
    if (Insert(GetCount(), &ref)) return OdERR_SET_FULL;
    if (ref.ref.GetDatabase() != 0) flags |= FOREIGN;
    return 0;
}

int OdQRefList::Put(const OdQRef& ref) {
    return position < GetCount() && Update(position, &ref) == 0 ? 0 : OdERR_END_OF_SET;
}

int OdQRefList::Delete() {
    return position < GetCount() && OdLList::Delete(position, 1) == 0 ? 0 : OdERR_END_OF_SET;
}

void OdQRefList::TrimToMark() {
    while (mark < position) {
        OdLList::Delete(position, 1);
        --position;
    }
}

// ---- progress and specs -----------------------------------------------------------------

OdQProgress::~OdQProgress() = default;

int OdIdxProgress::Progress(uint32_t total, uint32_t, uint32_t position) {
    if (total == 0) return 0;
    const uint64_t percent = (uint64_t{position} * 100 / total) >> 1;
    const auto value = static_cast<int16_t>(percent);
    if (value == lastPercent) return 0;
    lastPercent = value;
    if (except && except->ActionPending(value) != 0) return OdERR_USER_BREAK;
    return 0;
}

OdQSpec::OdQSpec(OdTypeMgr* typeMgr, uint16_t sortCount, OdQSortValueDesc* sortDescs,
                 const OdClassId& classId)
    : typeMgr(typeMgr), sortCount(sortCount), sortDescs(sortDescs), classId(classId) {}

OdQSpec::~OdQSpec() { results = nullptr; }

int OdQSpec::Add(OdQListEntry& entry, int needsTest) {
    if (!results) return OdERR_INTERNAL;
    if (needsTest) {
        entry.flags &= static_cast<uint16_t>(~OdQListEntry::DECIDED);
        ++results->undecided;
    }
    return results->Add(entry);
}

int OdQSpec::SetProgress(uint32_t total, uint32_t count, uint32_t position) {
    return progress ? progress->Progress(total, count, position) : 0;
}
