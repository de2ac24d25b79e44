// The class mapping of a master dictionary: its entries, the five indexes over them, the choice
// of unique class ids and the stored form, root-level record 5 (layout in odmasterdict.h).
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/oddatafile.h>
#include <odcore/odmasterdict.h>
#include <odcore/odclassident.h>
#include <odcore/odobject.h>

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odbasics/odstream.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>

namespace {

// Marks the end of a positional walk: GetEntry, GetDerivedId and RemoveDerivedId return it for a
// negative position as well as for one past the last element, so a caller can count up from 0
// until it appears.
constexpr int kEndOfSet = -2005;
constexpr int kIllegalParameter = -2002;
constexpr int kEntryExists = -2052;
constexpr int kNotOpened = -2008;

// Type ids of the stored values (the type manager's).
constexpr char kWord = 5;
constexpr char kDWord = 6;
constexpr char kString = 11;
constexpr uint8_t kHostOrder = 1;
constexpr uint8_t kInMemory = 0x08;

// Stored length of a class id, and the smallest stored entry (all lengths minimal, no derived
// ids): 2 + 4 + 4 + 2 + 4 + 2 + 2 + 4.
constexpr int16_t kClassIdLength = 4;
constexpr int32_t kSmallestEntry = 24;
// Length word plus class and version word, 6 bytes. ReadEntry divides the bytes left by it to
// bound a stored derived id count.
constexpr int32_t kDerivedIdSize = 2 + kClassIdLength;
// One above the last user class number: the ceiling of the next unique class number.
constexpr uint32_t kUniqueCeiling = OdLAST_USER_CLASS + 1u;

// The stored length of the longest type name a writer ever stores.
int32_t LongestStoredName(const OdTypeMgr& types) {
    // Measured through the type manager rather than computed, so the bound follows the same length
    // rule that the writer's String applies to its names.
    const std::string longest(OdMAPPING_MAX_TYPENAME, 'x');
    const OdString text(longest.c_str());
    return types.DiskLenGet(kString, &text, kHostOrder, 1, kInMemory);
}

}  // namespace

// The writer of the record: values appended at the running offset; a failure sticks.
class OdMappingWriter {
public:
    // Drops what the record held and fills the header area with zeros, so that the first value
    // lands directly behind it. With a header length of 0 nothing is put and values start at
    // offset 0.
    OdMappingWriter(const OdTypeMgr& types, MemFile& record, uint16_t headerLength)
        : types(types), record(record), offset(headerLength) {
        record.SizeSet(0);
        const std::vector<unsigned char> placeholder(headerLength, 0);
        if (headerLength && record.Put(placeholder.data(), 0, headerLength) != headerLength)
            failed = true;
    }
    void Word(uint16_t value) { Fixed(kWord, &value); }
    void DWord(uint32_t value) { Fixed(kDWord, &value); }
    // Takes 6 bytes: the length word 4, then class and version. The reader refuses any other
    // length, so both sides have to change together.
    void ClassId(const OdClassId& id) {
        Word(static_cast<uint16_t>(kClassIdLength));
        Word(id.GetClass());
        Word(id.GetVersion());
    }
    void String(const OdString& text) {
        const int32_t n = types.DiskLenGet(kString, &text, kHostOrder, 1, kInMemory);
        // The stored form starts with its own 2-byte length word, so anything below 2 cannot be a
        // string. The upper limit keeps the length within a positive signed 16-bit value.
        if (n < 2 || n > 0x7FFF) {
            failed = true;
            return;
        }
        std::vector<unsigned char> buffer(static_cast<size_t>(n) + 8, 0);
        // The length word announces exactly n bytes. If Store wrote a different number, the reader
        // would lose its place for the rest of the record, so a mismatch fails the whole write.
        if (types.Store(kString, buffer.data(), &text, kHostOrder, 1) != n) {
            failed = true;
            return;
        }
        // Written after the string has been converted, so a failed conversion leaves no length
        // word without its text.
        Word(static_cast<uint16_t>(n));
        Append(buffer.data(), n);
    }
    // To be asked once after the last value. The single calls report nothing, and after a failure
    // the record holds just the part written before it.
    bool Failed() const { return failed; }

private:
    // Converts into a local buffer first and moves the offset through Append, so a value that
    // cannot be stored leaves the record as it was.
    void Fixed(char id, const void* value) {
        unsigned char buffer[16] = {};
        const int32_t n = types.Store(id, buffer, value, kHostOrder, 1);
        if (n <= 0 || n > static_cast<int32_t>(sizeof buffer)) {
            failed = true;
            return;
        }
        Append(buffer, n);
    }
    void Append(const unsigned char* bytes, int32_t n) {
        // Once a value is missing, the later ones would land at wrong offsets, so they are
        // dropped.
        if (failed) return;
        if (record.Put(bytes, offset, n) != n) {
            failed = true;
            return;
        }
        offset += n;
    }

    const OdTypeMgr& types;
    MemFile& record;
    int32_t offset;
    bool failed = false;
};

// The reader of the record: every value is taken only when it lies wholly inside the record.
class OdMappingReader {
public:
    // The offset starts behind the header area. The name limit is worked out once here instead of
    // for each string.
    OdMappingReader(const OdTypeMgr& types, const MemFile& record, int32_t offset)
        : types(types), record(record), offset(offset), longestName(LongestStoredName(types)) {}

    bool Word(uint16_t& value) { return Fixed(kWord, &value, 2); }
    bool DWord(uint32_t& value) { return Fixed(kDWord, &value, 4); }
    bool ClassId(OdClassId& id) {
        uint16_t length = 0, number = 0, version = 0;
        if (!Word(length) || static_cast<int16_t>(length) != kClassIdLength) return false;
        if (!Word(number) || !Word(version)) return false;
        // Assigned after all three words were read, so on failure the caller's id keeps its value.
        id = OdClassId(number, version);
        return true;
    }
    // Passes over bytes without looking at them. A negative count is refused because it would move
    // the reader backwards.
    bool Skip(int32_t n) {
        if (n < 0 || Remaining() < n) return false;
        offset += n;
        return true;
    }
    // A byte length and the stored string it covers; the string's own length word must agree
    // and the name may not be longer than a writer stores.
    bool String(OdString& text) {
        uint16_t n = 0;
        // The length is checked against the name limit and the bytes left before the buffer is
        // allocated, so a damaged length word can cause neither a large allocation nor a read past
        // the end.
        if (!Word(n) || n < 2 || static_cast<int32_t>(n) > longestName || Remaining() < n)
            return false;
        std::vector<unsigned char> buffer(n, 0);
        if (record.Get(buffer.data(), offset, n) != n) return false;
        uint16_t own = 0;
        std::memcpy(&own, buffer.data(), 2);
        // For n = 12 the string's own length word has to say 10. The sum is formed as int, so an
        // own length of 65535 gives 65537 and does not wrap round to a small match.
        if (own + 2 != n) return false;
        if (types.Load(kString, &text, buffer.data(), kHostOrder, 1) != n) return false;
        offset += n;
        return true;
    }
    // Signed, so that the callers can compare it with signed lengths and divide it by an entry
    // size.
    int32_t Remaining() const { return record.Size() - offset; }

private:
    // The offset moves on by the stored size after a successful load. A failed read leaves it
    // where it was.
    bool Fixed(char id, void* value, int32_t size) {
        if (Remaining() < size) return false;
        unsigned char buffer[8] = {};
        if (record.Get(buffer, offset, size) != size) return false;
        if (types.Load(id, value, buffer, kHostOrder, 1) < 0) return false;
        offset += size;
        return true;
    }

    const OdTypeMgr& types;
    const MemFile& record;
    int32_t offset;
    int32_t longestName;
};

// ---- entries -----------------------------------------------------------------------------------

OdClassMappingEntry::OdClassMappingEntry(const OdClassId& schemaClassId, uint16_t dictId,
                                         const OdClassId& uniqueClassId)
    : schemaClassId(schemaClassId), dictId(dictId), uniqueClassId(uniqueClassId) {}

int OdClassMappingEntry::GetDerivedId(long position, OdClassId& id) const {
    if (position < 0 || static_cast<size_t>(position) >= derivedIds.size()) return kEndOfSet;
    id = derivedIds[static_cast<size_t>(position)];
    return 0;
}

int OdClassMappingEntry::RemoveDerivedId(long position) {
    if (position < 0 || static_cast<size_t>(position) >= derivedIds.size()) return kEndOfSet;
    // Later ids move down by one position, so a caller removing while walking has to look at the
    // same position again.
    derivedIds.erase(derivedIds.begin() + position);
    return 0;
}

int OdClassMappingEntry::SetTypeName(const OdString& name) {
    // The limit is tested before the assignment, so a refused name leaves the old one in place.
    // AddEntry relies on the result to reject the entry as a whole.
    if (name.Len() > OdMAPPING_MAX_TYPENAME) return kIllegalParameter;
    typeName = name;
    return 0;
}

// Packs class, version and dictionary id into separate 16-bit fields, so different triples cannot
// collide: class 5, version 2, dictionary 3 gives 0x0000000500020003.
uint64_t OdClassMappingEntry::LocalIdKey() const {
    return (static_cast<uint64_t>(schemaClassId.GetClass()) << 32) |
           (static_cast<uint64_t>(schemaClassId.GetVersion()) << 16) | dictId;
}

// Leaves the version out, so the versions of one class in one dictionary share a key: class 5 in
// dictionary 3 gives 0x00030005 for version 1 and version 2 alike.
uint32_t OdClassMappingEntry::LocalIdNoVersKey() const {
    return (static_cast<uint32_t>(dictId) << 16) | schemaClassId.GetClass();
}

// Version in the upper and class in the lower half: 9v2 gives 0x00020009.
uint32_t OdClassMappingEntry::UniqueIdKey() const {
    return (static_cast<uint32_t>(uniqueClassId.GetVersion()) << 16) | uniqueClassId.GetClass();
}

// ---- the mapping -------------------------------------------------------------------------------

OdClassMapping::OdClassMapping() = default;

OdClassMapping::~OdClassMapping() { Clear(); }

// The key is the name's raw bytes, length times unit size, so zero bytes inside wide characters do
// not cut it short. Two names match when these bytes are equal. A name without text gets the empty
// key.
std::string OdClassMapping::NameKey(const OdString& name) {
    const char* text = name.StrGet();
    if (!text) return std::string();
    return std::string(text, static_cast<size_t>(name.Len()) * name.UnitSize());
}

// Positions follow table order and shift when an entry is removed. The entry stays owned by the
// mapping, and its address survives growth of the table because the table holds pointers.
int OdClassMapping::GetEntry(long position, OdClassMappingEntry*& entry) const {
    if (position < 0 || static_cast<size_t>(position) >= table.size()) return kEndOfSet;
    entry = table[static_cast<size_t>(position)].get();
    return 0;
}

namespace {

// Shared lookup of the five Find methods. On a miss the caller's entry pointer is left untouched,
// so the result has to be checked before the pointer is used.
template <typename Map, typename Key>
int FindIn(const Map& index, const Key& key, OdClassMappingEntry*& entry) {
    const auto found = index.find(key);
    if (found == index.end()) return OdERR_KEY_NOT_FOUND;
    entry = found->second;
    return 0;
}

}  // namespace

int OdClassMapping::FindByLocalIdNoVers(uint16_t schemaClassNumber, uint16_t dictId,
                                        OdClassMappingEntry*& entry) const {
    // Builds the key by hand; it has to stay identical to LocalIdNoVersKey, under which Index
    // files the entries.
    return FindIn(byLocalIdNoVers, (static_cast<uint32_t>(dictId) << 16) | schemaClassNumber,
                  entry);
}

int OdClassMapping::FindByLocalId(const OdClassId& schemaClassId, uint16_t dictId,
                                  OdClassMappingEntry*& entry) const {
    // A temporary entry supplies the key, so the packing of the three fields is defined in one
    // place. Its unique id plays no part in LocalIdKey.
    const OdClassMappingEntry key(schemaClassId, dictId, OdClassId());
    return FindIn(byLocalId, key.LocalIdKey(), entry);
}

int OdClassMapping::FindByUniqueIdNoVers(const OdClassId& uniqueId,
                                         OdClassMappingEntry*& entry) const {
    // Without the version the answer is the first entry in table order that has this unique class
    // number, whichever version was passed in.
    return FindIn(byUniqueIdNoVers, static_cast<uint32_t>(uniqueId.GetClass()), entry);
}

int OdClassMapping::FindByUniqueId(const OdClassId& uniqueId, OdClassMappingEntry*& entry) const {
    const OdClassMappingEntry key(OdClassId(), 0, uniqueId);
    return FindIn(byUniqueId, key.UniqueIdKey(), entry);
}

int OdClassMapping::FindByName(const OdString& typeName, OdClassMappingEntry*& entry) const {
    return FindIn(byName, NameKey(typeName), entry);
}

// The two full-id indexes take the entry given last, the other three keep the first one because
// emplace does not overwrite. With 5v1 and then 5v2 in one dictionary, a lookup without version
// finds 5v1 until that is removed. Ids and name have to be final here, since the keys are computed
// from them.
void OdClassMapping::Index(OdClassMappingEntry* entry) {
    byLocalId[entry->LocalIdKey()] = entry;
    byUniqueId[entry->UniqueIdKey()] = entry;
    byLocalIdNoVers.emplace(entry->LocalIdNoVersKey(), entry);
    byUniqueIdNoVers.emplace(entry->UniqueIdNoVersKey(), entry);
    byName.emplace(NameKey(entry->typeName), entry);
}

// Expects the entry to be alive still, because its keys are computed again to find its places in
// the indexes.
void OdClassMapping::Unindex(OdClassMappingEntry* entry) {
    auto forget = [entry](auto& index, const auto& key) {
        const auto found = index.find(key);
        // Another entry may hold a shared key, for instance an earlier version of the same class.
        // Its place must survive, so the pointer is compared before erasing.
        if (found != index.end() && found->second == entry) index.erase(found);
    };
    forget(byLocalId, entry->LocalIdKey());
    forget(byUniqueId, entry->UniqueIdKey());
    forget(byLocalIdNoVers, entry->LocalIdNoVersKey());
    forget(byUniqueIdNoVers, entry->UniqueIdNoVersKey());
    const std::string name = NameKey(entry->typeName);
    forget(byName, name);
    // The keep-first indexes take the next remaining entry of the key, in table order.
    for (const auto& other : table) {
        OdClassMappingEntry* candidate = other.get();
        // Keeps the entry from being indexed again should it still be in the table.
        if (candidate == entry) continue;
        // If a remaining entry already holds the key, emplace changes nothing. Otherwise the first
        // match in table order takes it: after 5v1 goes, 5v2 answers for class 5.
        if (candidate->LocalIdNoVersKey() == entry->LocalIdNoVersKey())
            byLocalIdNoVers.emplace(candidate->LocalIdNoVersKey(), candidate);
        if (candidate->UniqueIdNoVersKey() == entry->UniqueIdNoVersKey())
            byUniqueIdNoVers.emplace(candidate->UniqueIdNoVersKey(), candidate);
        if (NameKey(candidate->typeName) == name) byName.emplace(name, candidate);
    }
}

void OdClassMapping::RebuildIndexes() {
    byLocalId.clear();
    byUniqueId.clear();
    byLocalIdNoVers.clear();
    byUniqueIdNoVers.clear();
    byName.clear();
    // Table order decides which entry wins a shared key, so this gives the same winners as adding
    // the entries one by one.
    for (const auto& entry : table) Index(entry.get());
}

int OdClassMapping::AddEntry(const OdClassId& schemaClassId, uint16_t dictId,
                             const OdString& typeName, uint16_t flags,
                             OdClassMappingEntry*& entry) {
    // Chooses the unique id and makes both collision checks before anything is changed. On every
    // error return the table, the indexes and the caller's entry pointer are as before.
    OdClassMappingEntry* existing = nullptr;
    if (FindByLocalId(schemaClassId, dictId, existing) == 0) return kEntryExists;
    // With OdMAPPING_KEEP_LOCAL_ID the schema's own id serves as unique id, and the counter is not
    // consulted.
    OdClassId unique = schemaClassId;
    if (!(flags & OdMAPPING_KEEP_LOCAL_ID)) {
        OdClassMappingEntry* sameClass = nullptr;
        if (FindByLocalIdNoVers(schemaClassId.GetClass(), dictId, sameClass) == 0) {
            // Versions of one class share a unique class number: if 5v1 of a dictionary is mapped
            // to 9v1, its 5v2 becomes 9v2.
            unique = OdClassId(sameClass->uniqueClassId.GetClass(), schemaClassId.GetVersion());
        } else {
            // The counter rests one above the last user class when the numbers are used up. A
            // further version of a known class takes the branch above and can still be added.
            if (nextUniqueClassNumber > OdLAST_USER_CLASS) return OdERR_UNIQUE_IDS_EXHAUSTED;
            // The counter is read here but not moved; NoteUniqueId has to be told of the id before
            // the next new class asks for a number.
            unique = OdClassId(nextUniqueClassNumber, schemaClassId.GetVersion());
        }
    }
    OdClassMappingEntry* taken = nullptr;
    // A kept local id can coincide with a unique id given out earlier. Indexing it would overwrite
    // that entry in byUniqueId, so it is refused.
    if (FindByUniqueId(unique, taken) == 0) return OdERR_LOCAL_ID_TAKEN;

    auto made = std::make_unique<OdClassMappingEntry>(schemaClassId, dictId, unique);
    // A name too long to store is refused with the entry: an entry without its name would
    // be stored and found by the empty name.
    const int named = made->SetTypeName(typeName);
    if (named != 0) return named;
    // The raw pointer is taken before the move, which leaves made empty.
    entry = made.get();
    table.push_back(std::move(made));
    Index(entry);
    return 0;
}

void OdClassMapping::NoteUniqueId(const OdClassId& uniqueId) {
    const uint32_t number = uniqueId.GetClass();
    // Moves the counter forward and not back: with the counter at 20, id 25v1 makes it 26, while
    // 12v1 changes nothing. The sum is formed in 32 bits and capped at the ceiling, so it cannot
    // wrap to 0 in the 16-bit counter.
    if (nextUniqueClassNumber <= number)
        nextUniqueClassNumber = static_cast<uint16_t>(std::min(number + 1u, kUniqueCeiling));
}

int OdClassMapping::RemoveEntry(OdClassMappingEntry* entry) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [entry](const auto& held) { return held.get() == entry; });
    if (!entry || found == table.end()) return OdERR_KEY_NOT_FOUND;
    // Ownership moves to a local first, because Unindex needs the entry's keys after it has left
    // the table. The entry is destroyed on return, and the caller's pointer is then invalid.
    std::unique_ptr<OdClassMappingEntry> removed = std::move(*found);
    table.erase(found);
    // Runs after the erase, so the search for successors sees the remaining entries.
    Unindex(removed.get());
    return 0;
}

// The caller has to set OdMAPPING_SEEN on the entries to keep beforehand; the flag is not reset
// here. Returns how many entries were removed.
uint32_t OdClassMapping::RemoveUnseen() {
    const size_t before = table.size();
    table.erase(std::remove_if(table.begin(), table.end(),
                               [](const auto& entry) { return !(entry->flags & OdMAPPING_SEEN); }),
                table.end());
    // The indexes still point at destroyed entries here, so they are rebuilt before anything can
    // look them up. The remaining entries keep their relative order.
    if (table.size() != before) RebuildIndexes();
    return static_cast<uint32_t>(before - table.size());
}

// Indexes go before the table that owns their entries. The counter for unique class numbers is
// left alone; ReadRecord resets it itself.
void OdClassMapping::Clear() {
    byLocalId.clear();
    byUniqueId.clear();
    byLocalIdNoVers.clear();
    byUniqueIdNoVers.clear();
    byName.clear();
    table.clear();
}

// Entries, ids and indexes stay valid, as no key depends on subSchema.
void OdClassMapping::ForgetSubSchemas() {
    for (const auto& entry : table) entry->subSchema = nullptr;
}

// ---- record 5 ----------------------------------------------------------------------------------

int OdClassMapping::WriteRecord(MemFile& record, uint16_t headerLength,
                                const OdTypeMgr& types) const {
    // The order of the values below is mirrored by ReadRecord and ReadEntry. Flags and subSchema
    // are not written, so they do not survive storing and loading.
    ODAX_ASSERT(version == OdMAPPING_FORMAT_VERSION);
    OdMappingWriter out(types, record, headerLength);
    out.DWord(version);
    // Stored with the entries, so that numbering continues after a load instead of restarting at
    // the first unique class.
    out.Word(nextUniqueClassNumber);
    out.DWord(static_cast<uint32_t>(table.size()));
    for (const auto& entry : table) {
        out.ClassId(entry->schemaClassId);
        out.Word(entry->dictId);
        out.Word(0);  // filler
        out.ClassId(entry->uniqueClassId);
        out.String(entry->typeName);
        // The count goes ahead of the ids, since the reader needs it to know where the next entry
        // begins.
        out.DWord(entry->GetNumDerivedIds());
        for (const OdClassId& id : entry->derivedIds) out.ClassId(id);
    }
    return out.Failed() ? kIllegalParameter : 0;
}

// Adds one entry to table and indexes once it has been read completely. A failure before that
// destroys the half-built entry and leaves both unchanged.
int OdClassMapping::ReadEntry(OdMappingReader& in, OdClassMappingEntry*& entry) {
    OdClassId schemaClassId, uniqueClassId;
    uint16_t dictId = 0;
    OdString typeName;
    uint32_t derivedCount = 0;
    if (!in.ClassId(schemaClassId) || !in.Word(dictId) || !in.Skip(2) ||
        !in.ClassId(uniqueClassId) || !in.String(typeName) || !in.DWord(derivedCount))
        return OdERR_MAPPING_CORRUPT;
    // Checked before reserve, so a damaged count cannot ask for a huge allocation: with 60 bytes
    // left, at most 10 derived ids are accepted.
    if (derivedCount > static_cast<uint32_t>(in.Remaining() / kDerivedIdSize))
        return OdERR_MAPPING_CORRUPT;
    auto made = std::make_unique<OdClassMappingEntry>(schemaClassId, dictId, uniqueClassId);
    made->typeName = typeName;
    made->derivedIds.reserve(derivedCount);
    for (uint32_t i = 0; i < derivedCount; ++i) {
        OdClassId derived;
        if (!in.ClassId(derived)) return OdERR_MAPPING_CORRUPT;
        made->AddDerivedId(derived);
    }
    OdClassMappingEntry* repeated = nullptr;
    // A second entry with the same class, version and dictionary would displace the first in
    // byLocalId, so the record counts as corrupt.
    if (FindByLocalId(schemaClassId, dictId, repeated) == 0) return OdERR_MAPPING_CORRUPT;
    entry = made.get();
    table.push_back(std::move(made));
    Index(entry);
    return 0;
}

int OdClassMapping::ReadRecord(const MemFile& record, uint16_t headerLength,
                               const OdTypeMgr& types) {
    ODAX_ASSERT(table.empty());
    // Reading replaces the content: entries and indexes are emptied and the counter is reset,
    // which is also the state left behind by an empty record.
    Clear();
    nextUniqueClassNumber = OdFIRST_UNIQUE_CLASS;
    if (record.Size() <= headerLength) return 0;  // an empty record: an empty mapping
    OdMappingReader in(types, record, headerLength);
    uint32_t format = 0;
    uint16_t next = 0;
    uint32_t count = 0;
    int r = 0;
    // The count is held against the space left before the loop starts: 240 remaining bytes allow
    // at most 10 entries of the smallest size.
    if (!in.DWord(format) || format != OdMAPPING_FORMAT_VERSION || !in.Word(next) ||
        !in.DWord(count) || count > static_cast<uint32_t>(in.Remaining() / kSmallestEntry))
        r = OdERR_MAPPING_CORRUPT;
    for (uint32_t i = 0; r == 0 && i < count; ++i) {
        OdClassMappingEntry* entry = nullptr;
        r = ReadEntry(in, entry);
    }
    if (r != 0) {
        // A partly read mapping is not kept, since a missing entry would look like a class that
        // was never mapped.
        Clear();
        return r;
    }
    // Taken over after the last entry was read, so a failed read leaves the counter at
    // OdFIRST_UNIQUE_CLASS.
    nextUniqueClassNumber = next;
    return 0;
}

int OdClassMapping::Load(OdBase* master) {
    ODAX_ASSERT(master && table.empty());
    if (!master) return kIllegalParameter;
    OdAdmin* admin = master->GetAdmin();
    if (!admin || !master->GetTypeMgr()) return kNotOpened;
    MemFile record;
    // Emptied before the record is fetched, so if fetching fails no old entries remain.
    Clear();
    int r = admin->LoadRawMemFile(&record, OdCLASS_MAPPING_RECORD);
    if (r != 0) return r;
    // The raw record includes the header area, so the reader gets its length to skip. Store
    // reserves the same length through WriteRecord.
    return ReadRecord(record, admin->RecordHeaderReserve(), *master->GetTypeMgr());
}

int OdClassMapping::Store(OdBase* master) {
    ODAX_ASSERT(master);
    if (!master) return kIllegalParameter;
    OdAdmin* admin = master->GetAdmin();
    if (!admin || !master->GetTypeMgr()) return kNotOpened;
    // Requires the master to be open exclusively, and is tested before any record is built.
    if (!(master->GetOpenMode() & OdOPEN_EXCLUSIVE)) return OdERR_NO_EXCLUSIVE_ACCESS;
    MemFile record;
    const int r = WriteRecord(record, admin->RecordHeaderReserve(), *master->GetTypeMgr());
    // A record that could not be built completely is not handed on, so the stored one stays in
    // place.
    if (r != 0) return r;
    return admin->StoreRawMemFile(&record, OdCLASS_MAPPING_RECORD);
}

void OdClassMapping::Print(OdOutStreamStub& out) const {
    // A name without text yields a null pointer, which is printed as an empty string.
    auto text = [](const OdString& name) { return name.StrGet() ? name.StrGet() : ""; };
    for (const auto& entry : table) {
        out << "\ttypeName=      " << text(entry->typeName) << endl;
        out << "\tschemaClassId= " << static_cast<unsigned>(entry->schemaClassId.GetClass()) << "v"
            << static_cast<unsigned>(entry->schemaClassId.GetVersion()) << endl;
        out << "\tdictId=        " << static_cast<unsigned>(entry->dictId) << endl;
        out << "\tuniqueClassId= " << static_cast<unsigned>(entry->uniqueClassId.GetClass()) << "v"
            << static_cast<unsigned>(entry->uniqueClassId.GetVersion()) << endl;
        out << "\tnumDerivedIds= " << entry->GetNumDerivedIds() << endl;
        for (const OdClassId& id : entry->derivedIds)
            out << "\t\t" << static_cast<unsigned>(id.GetClass()) << "v"
                << static_cast<unsigned>(id.GetVersion()) << endl;
    }
    out << endl;
}
