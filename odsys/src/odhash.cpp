// The chained hash table.

#include <odsys/odhash.h>

#include <odbasics/oderror.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Maps keys to untyped value pointers through chains of entries, each a single block holding its
// header and a copy of the key. Operations on a key go through a finder, which hashes the key,
// picks the bucket with the table's mask and walks the chain, also reporting the predecessor that
// removal needs. Inserting puts the new entry at the head of its bucket and, at a threshold,
// quadruples the bucket array, where the same finder is asked for the hash of each existing entry.
// Public operations can take a lock object, held until they return; the values remain the
// caller's.
constexpr uint32_t Multiplier = 1103515245u;  // 0x41C64E6D

// Holds the caller's lock object for the duration of one operation; no lock without an object.
class LockGuard {
public:
    explicit LockGuard(const OdMTObj* lock) : obj(const_cast<OdMTObj*>(lock))
    {
        if (obj)
            obj->BeginCriticalSection();
    }
    ~LockGuard()
    {
        if (obj)
            obj->EndCriticalSection();
    }
    // A copy would end the critical section a second time, so copying is ruled out.
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    OdMTObj* obj;
};

uint32_t WordOf(const char* key)
{
    // Keeps the low 32 bits of the pointer-sized key; on 64-bit systems the upper half drops out.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

uintptr_t StoredWord(const OdHashEntry* entry)
{
    uintptr_t word;
    // memcpy reads the word without relying on the alignment of the key area or breaking the
    // aliasing rules.
    std::memcpy(&word, entry->KeyArea(), sizeof word);
    return word;
}

// Multiplies modulo 2^32 and brings the high bits down, where the bucket mask picks them up. Word
// 1 gives 0x41C64E6D; shifted by 30 that is 1, bucket 1 of 4, and shifted by 28 it is 4, bucket 4
// of 16. The shift is arithmetic, but the copies of the sign bit it brings in lie above a mask
// that fits the shift.
uint32_t ShiftedProduct(uint32_t value, int32_t shift)
{
    int32_t product = static_cast<int32_t>(value * Multiplier);
    return static_cast<uint32_t>(product >> shift);
}

// Returns the matching entry with previous set to the one before it, or null in previous when the
// match is the head of the chain. With no match it returns null and leaves previous at the last
// entry.
OdHashEntry* Walk(const OdHashTable* table, uint32_t hash, OdHashEntry*& previous,
                  bool (*equal)(const OdHashTable*, const OdHashEntry*, const char*),
                  const char* key)
{
    previous = nullptr;
    OdHashEntry* e = table->GetBuckets()[hash & table->GetBucketMask()];
    for (; e; e = e->GetNext()) {
        if (equal(table, e, key))
            return e;
        previous = e;
    }
    return nullptr;
}

}  // namespace

// ---- Finders ----------------------------------------------------------------------------------

OdHashEntry* StringFind(const OdHashTable* table, const char* key, uint32_t& hash,
                        OdHashEntry* entry, OdHashEntry*& previous)
{
    const char* text = entry ? table->EntryKey(*entry) : key;
    if (!text) {
        if (entry)
            ODAX_assert("(\"You need a space to get the key.\" && 0)", "src/odhash", 624);
        // In a rehash an entry without a key gets hash 0 and so lands in bucket 0; in a lookup
        // entry is null, so the result is "not found".
        hash = 0;
        previous = nullptr;
        return entry;
    }
    uint32_t h = 0;
    // For "ab" this gives 97 * 9 + 98 = 971, which a mask of 15 turns into bucket 11. Characters
    // count as signed bytes, so 0xE9 adds -23 modulo 2^32, whatever the platform's char type is.
    for (const char* c = text; *c; ++c)
        h = h * 9u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*c)));
    hash = h;
    if (entry)
        return entry;
    return Walk(table, h, previous,
                [](const OdHashTable* t, const OdHashEntry* e, const char* k) {
                    const char* stored = t->EntryKey(*e);
                    return stored && std::strcmp(stored, k) == 0;
                },
                key);
}

OdHashEntry* OneDWordFind(const OdHashTable* table, const char* key, uint32_t& hash,
                          OdHashEntry* entry, OdHashEntry*& previous)
{
    uint32_t word = WordOf(entry ? table->EntryKey(*entry) : key);
    hash = ShiftedProduct(word, table->GetHashShift());
    if (entry)
        return entry;
    return Walk(table, hash, previous,
                [](const OdHashTable* t, const OdHashEntry* e, const char* k) {
                    // The comparison uses the same 32 bits as the hash, so words that agree in
                    // them count as one key.
                    return WordOf(t->EntryKey(*e)) == WordOf(k);
                },
                key);
}

OdHashEntry* ByteArrayFind(const OdHashTable* table, const char* key, uint32_t& hash,
                           OdHashEntry* entry, OdHashEntry*& previous)
{
    const char* bytes = entry ? table->EntryKey(*entry) : key;
    const int16_t size = table->KeySize() > 0
                             ? table->KeySize()
                             : const_cast<OdHashTable*>(table)->GetKeySize();
    if (!bytes || size <= 0) {
        if (entry)
            ODAX_assert("(\"You need a space to get the key.\" && 0)", "src/odhash", 688);
        hash = 0;
        previous = nullptr;
        return entry;
    }
    uint32_t sum = 0;
    // The sum ignores the order of the bytes: {1, 2} and {2, 1} both give 3 and share a bucket,
    // and memcmp tells them apart.
    for (int16_t i = 0; i < size; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    hash = ShiftedProduct(sum, table->GetHashShift());
    if (entry)
        return entry;
    previous = nullptr;
    for (OdHashEntry* e = table->GetBuckets()[hash & table->GetBucketMask()]; e; e = e->GetNext()) {
        const char* stored = table->EntryKey(*e);
        if (stored && std::memcmp(stored, key, static_cast<std::size_t>(size)) == 0)
            return e;
        previous = e;
    }
    return nullptr;
}

// Identifies a key by its address, not by the text or bytes behind it. The constructor never
// selects this finder, so it has to be passed in.
OdHashEntry* PointerFind(const OdHashTable* table, const char* key, uint32_t& hash,
                         OdHashEntry* entry, OdHashEntry*& previous)
{
    const char* pointer = entry ? table->EntryKey(*entry) : key;
    hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    if (entry)
        return entry;
    previous = nullptr;
    for (OdHashEntry* e = table->GetBuckets()[hash & table->GetBucketMask()]; e; e = e->GetNext()) {
        // In a word table the stored word is compared at full width; otherwise the address that
        // EntryKey returns has to be the very same pointer.
        if (table->KeySize() == OdHashTable::KeyWord ? StoredWord(e) ==
                                                           reinterpret_cast<uintptr_t>(key)
                                                     : table->EntryKey(*e) == key)
            return e;
        previous = e;
    }
    return nullptr;
}

// ---- Table ------------------------------------------------------------------------------------

OdHashTable::OdHashTable(int16_t size, OdHashFinder find)
    : buckets(inlineBuckets), inlineBuckets{nullptr, nullptr, nullptr, nullptr}, keySize(size)
{
    // An explicit finder takes precedence over the key kind. Fixed sizes and KeyElsewhere both end
    // in the last branch.
    if (find)
        finder = find;
    else if (size == KeyWord)
        finder = &OneDWordFind;
    else if (size == KeyText)
        finder = &StringFind;
    else
        finder = &ByteArrayFind;
}

OdHashTable::~OdHashTable()
{
    DestroyAll();
    // The first four buckets are part of the object; only an array that Grow allocated may be
    // freed.
    if (buckets != inlineBuckets)
        std::free(buckets);
    buckets = inlineBuckets;
    entryCount = 0;
    bucketCount = 0;
}

const char* OdHashTable::EntryKey(const OdHashEntry& entry) const
{
    if (keySize == KeyElsewhere)
        return const_cast<OdHashTable*>(this)->GetKey(entry);
    // For word tables the result is the key itself dressed as a pointer and must not be
    // dereferenced.
    if (keySize == KeyWord)
        return reinterpret_cast<const char*>(StoredWord(&entry));
    return entry.KeyArea();
}

std::size_t OdHashTable::KeyLength(const char* key) const
{
    if (keySize == KeyWord)
        return sizeof(uintptr_t);
    // The terminator is counted, so "abc" needs 4 bytes. A result of 0 means that no key can be
    // stored in the entry, which CreateHashEntry refuses.
    if (keySize == KeyText)
        return key ? std::strlen(key) + 1 : 0;
    if (keySize > 0)
        return static_cast<std::size_t>(keySize);
    return 0;
}

OdHashEntry* OdHashTable::CreateHashEntry(const char* key, void* value)
{
    std::size_t length = KeyLength(key);
    if (length == 0) {
        ODAX_assert("(\"You must have a special space for the key.\" && 0)", "src/odhash", 441);
        return nullptr;
    }
    // Header and key share one block, so DestroyHashEntry needs a single free and the caller's key
    // buffer may go away afterwards. The value is stored as a bare pointer.
    OdHashEntry* entry = static_cast<OdHashEntry*>(std::malloc(sizeof(OdHashEntry) + length));
    if (!entry)
        return nullptr;
    entry->SetNext(nullptr);
    entry->SetValue(value);
    if (keySize == KeyWord) {
        uintptr_t word = reinterpret_cast<uintptr_t>(key);
        std::memcpy(entry->KeyArea(), &word, sizeof word);
    } else {
        std::memcpy(entry->KeyArea(), key, length);
    }
    return entry;
}

void OdHashTable::DestroyHashEntry(OdHashEntry* entry)
{
    std::free(entry);
}

void OdHashTable::ChangeHashEntry(OdHashEntry* entry, void* value)
{
    if (entry)
        entry->SetValue(value);
}

// Copies the key bytes but shares the value pointer. The copy is linked into no chain, and on
// failure copy stays null.
int OdHashTable::CloneHashEntry(const OdHashEntry& entry, OdHashEntry*& copy)
{
    copy = nullptr;
    std::size_t length = 0;
    if (keySize == KeyWord)
        length = sizeof(uintptr_t);
    else if (keySize == KeyText)
        length = std::strlen(entry.KeyArea()) + 1;
    else if (keySize > 0)
        length = static_cast<std::size_t>(keySize);
    if (length == 0) {
        ODAX_assert("(\"You must have a special space for the key.\" && 0)", "src/odhash", 495);
        return OdERR_INTERNAL;
    }
    OdHashEntry* e = static_cast<OdHashEntry*>(std::malloc(sizeof(OdHashEntry) + length));
    if (!e)
        return OdERR_OUT_OF_MEMORY;
    e->SetNext(nullptr);
    std::memcpy(e->KeyArea(), entry.KeyArea(), length);
    e->SetValue(GetValue(entry));
    copy = e;
    return 0;
}

// The new table gets the same key size and finder but no entries; Clone fills it.
int OdHashTable::CreateHashTable(OdHashTable*& table)
{
    table = new (std::nothrow) OdHashTable(keySize, finder);
    return table ? 0 : OdERR_OUT_OF_MEMORY;
}

int OdHashTable::Clone(OdHashTable*& table, const OdMTObj* lock)
{
    LockGuard guard(lock);
    table = nullptr;
    OdHashTable* dest = nullptr;
    int rc = CreateHashTable(dest);
    if (rc != 0)
        return rc;
    OdHashIterator it;
    for (OdHashEntry* e = FirstEntry(it); e; e = NextEntry(it)) {
        // The new table is still private to this call, so it needs no lock. Keys are copied by the
        // insertion, while both tables then point to the same values.
        rc = dest->ChangeValue(GetKey(*e), GetValue(*e), 1, 1, nullptr);
        if (rc != 0) {
            delete dest;
            return rc;
        }
    }
    if (GetNum() != dest->GetNum())
        ODAX_assert("this->GetNum() == dest->GetNum()", "src/odhash", 192);
    // The result is handed out only when complete; after a failure the caller finds null.
    table = dest;
    return 0;
}

void* OdHashTable::GetValue(const char* key, const OdMTObj* lock)
{
    LockGuard guard(lock);
    // In a word table a null key is the valid word 0; for other kinds it means that there is no
    // key. ChangeValue and DeleteValue apply the same rule.
    if (!key && keySize != KeyWord)
        return nullptr;
    uint32_t hash = 0;
    OdHashEntry* previous = nullptr;
    OdHashEntry* e = finder(this, key, hash, nullptr, previous);
    // Null stands both for a missing key and for a stored null value.
    return e ? GetValue(*e) : nullptr;
}

// The flags choose the effect: create alone adds but never overwrites, replace alone updates but
// never adds, and both together do whichever applies. A refused change returns OdERR_END_OF_SET.
int OdHashTable::ChangeValue(const char* key, void* value, int create, int replace,
                             const OdMTObj* lock)
{
    LockGuard guard(lock);
    if (!key && keySize != KeyWord)
        return OdERR_END_OF_SET;
    uint32_t hash = 0;
    OdHashEntry* previous = nullptr;
    OdHashEntry* e = finder(this, key, hash, nullptr, previous);
    if (e) {
        if (!replace)
            return OdERR_END_OF_SET;
        ChangeHashEntry(e, value);
        return 0;
    }
    if (!create)
        return OdERR_END_OF_SET;
    e = CreateHashEntry(key, value);
    if (!e)
        return OdERR_OUT_OF_MEMORY;
    // The failed search has left the hash of the key behind, so the bucket follows without hashing
    // again. The head is the cheapest place, and it puts newer entries first.
    OdHashEntry*& head = buckets[hash & bucketMask];
    e->SetNext(head);
    head = e;
    if (++entryCount >= growThreshold)
        Grow();  // a failed growth leaves the table as it was
    return 0;
}

int OdHashTable::Grow()
{
    const uint32_t newCount = bucketCount * 4;
    // Nothing in the table has changed yet, so a failure here loses nothing. calloc supplies the
    // empty chains.
    OdHashEntry** fresh = static_cast<OdHashEntry**>(std::calloc(newCount, sizeof(OdHashEntry*)));
    if (!fresh)
        return OdERR_OUT_OF_MEMORY;
    OdHashEntry** old = buckets;
    const uint32_t oldCount = bucketCount;
    bucketCount = newCount;
    growThreshold *= 4;
    // Shift and mask have to be updated before the loop, since the finders read the shift from the
    // table. Each fourfold growth uses two more hash bits: a mask of 3 for 4 buckets becomes 3 * 4
    // + 3 = 15 for 16.
    hashShift -= 2;
    bucketMask = bucketMask * 4 + 3;
    buckets = fresh;
    for (uint32_t b = 0; b < oldCount; ++b) {
        OdHashEntry* e = old[b];
        while (e) {
            // SetNext below overwrites the link, so the rest of the old chain is saved first.
            OdHashEntry* next = e->GetNext();
            uint32_t hash = 0;
            OdHashEntry* previous = nullptr;
            finder(this, nullptr, hash, e, previous);
            OdHashEntry*& head = buckets[hash & bucketMask];
            e->SetNext(head);
            head = e;
            e = next;
        }
    }
    if (old != inlineBuckets)
        std::free(old);
    else
        inlineBuckets[0] = inlineBuckets[1] = inlineBuckets[2] = inlineBuckets[3] = nullptr;
    return 0;
}

int OdHashTable::DeleteValue(const char* key, const OdMTObj* lock)
{
    LockGuard guard(lock);
    if (!key && keySize != KeyWord)
        return OdERR_END_OF_SET;
    uint32_t hash = 0;
    OdHashEntry* previous = nullptr;
    OdHashEntry* e = finder(this, key, hash, nullptr, previous);
    if (!e)
        return OdERR_END_OF_SET;
    // A null predecessor means that the entry heads its chain, so the bucket itself has to move on
    // to the next one.
    if (!previous) {
        buckets[hash & bucketMask] = e->GetNext();
    } else {
        if (previous->GetNext() != e)
            ODAX_assert("prev->GetNext() == entry", "src/odhash", 409);
        previous->SetNext(e->GetNext());
    }
    --entryCount;
    DestroyHashEntry(e);
    return 0;
}

void OdHashTable::DestroyAll()
{
    if (!buckets)
        return;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        OdHashEntry* e = buckets[b];
        while (e) {
            // The successor is read before the entry is freed.
            OdHashEntry* next = e->GetNext();
            DestroyHashEntry(e);
            e = next;
        }
        buckets[b] = nullptr;
    }
    entryCount = 0;
}

// Keeps a grown bucket array with its mask and threshold, so refilling does not have to grow up to
// that size again.
int OdHashTable::EmptyTable(const OdMTObj* lock)
{
    LockGuard guard(lock);
    DestroyAll();
    return 0;
}

OdHashEntry* OdHashTable::FirstEntry(OdHashIterator& it)
{
    it.bucket = 0;
    it.next = nullptr;
    return NextEntry(it);
}

// The iterator already holds the successor of the entry it returns, so the returned entry may be
// deleted before the next call. Deleting that successor or letting the table grow in between would
// upset the walk.
OdHashEntry* OdHashTable::NextEntry(OdHashIterator& it)
{
    while (!it.next) {
        if (it.bucket >= bucketCount)
            return nullptr;
        it.next = buckets[it.bucket++];
    }
    OdHashEntry* e = it.next;
    it.next = e->GetNext();
    return e;
}

const char* OdHashTable::GetKey(const OdHashEntry& entry)
{
    // EntryKey comes here for such tables, so a usable key depends on a GetKey that knows where
    // keys are kept; this one has none to give.
    if (keySize == KeyElsewhere) {
        ODAX_assert("(\"You must have a seperate space for the key.\" && 0)", "src/odhash", 519);
        return nullptr;
    }
    return EntryKey(entry);
}

void* OdHashTable::GetValue(const OdHashEntry& entry)
{
    return entry.GetValue();
}

int16_t OdHashTable::GetKeySize()
{
    if (keySize == KeyElsewhere)
        ODAX_assert("keySize != 0", "src/odhash", 766);
    return keySize;
}

// Computes the mean number of entries inspected to find a stored key, with longest as the greatest
// chain length. A chain of n costs (n + 1) / 2 on average and is weighted by its share of the
// entries: chains of 3 and 1 give 2 * 3/4 + 1 * 1/4 = 1.75. An empty table gives 0.
double OdHashTable::AverageSearch(uint32_t& longest)
{
    longest = 0;
    double total = 0.0;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        uint32_t n = 0;
        for (OdHashEntry* e = buckets[b]; e; e = e->GetNext())
            ++n;
        if (n > longest)
            longest = n;
        if (entryCount != 0)
            total += (n + 1.0) * (static_cast<double>(n) / entryCount) * 0.5;
    }
    return total;
}
