#pragma once
// A chained hash table that maps keys to untyped values. A table is made for one key kind:
// one word (passed in place of the key pointer), terminated texts, fixed-length byte strings, or
// keys kept by a derived table. Lookups go through a replaceable finder. Every operation that
// reads or changes the table takes an optional lock object and holds it for its duration.

#include <cstdint>

#include <odsys/odmtobj.h>
#include <odsys/odsys_export.h>

class OdHashTable;

// One entry: next in its bucket, the value, and the key inline behind them (one allocation).
class ODSYS_EXPORT OdHashEntry {
public:
    OdHashEntry* GetNext() const { return next; }
    void SetNext(OdHashEntry* n) { next = n; }
    void* GetValue() const { return value; }
    void SetValue(void* v) { value = v; }
    // The inline key area.
    char* KeyArea() { return reinterpret_cast<char*>(this + 1); }
    const char* KeyArea() const { return reinterpret_cast<const char*>(this + 1); }

private:
    OdHashEntry* next;
    void* value;
};

// Finder: with entry null, hashes the key, walks its bucket and returns the entry with an equal
// key (previous: the entry before it, null for the first) or null (previous: the chain's last
// entry). With an entry given, only stores the hash of that entry's key and returns the entry.
typedef OdHashEntry* (*OdHashFinder)(const OdHashTable* table, const char* key, uint32_t& hash,
                                     OdHashEntry* entry, OdHashEntry*& previous);

// h = h * 9 + c over the text (characters as signed 8-bit values).
ODSYS_EXPORT OdHashEntry* StringFind(const OdHashTable* table, const char* key, uint32_t& hash,
                                     OdHashEntry* entry, OdHashEntry*& previous);
// h = (key * 1103515245) shifted right arithmetically by the table's hash shift.
ODSYS_EXPORT OdHashEntry* OneDWordFind(const OdHashTable* table, const char* key, uint32_t& hash,
                                       OdHashEntry* entry, OdHashEntry*& previous);
// The same over the unsigned sum of the key's bytes.
ODSYS_EXPORT OdHashEntry* ByteArrayFind(const OdHashTable* table, const char* key,
                                        uint32_t& hash, OdHashEntry* entry,
                                        OdHashEntry*& previous);
// h = the pointer value itself; the entry's stored word must equal the pointer.
ODSYS_EXPORT OdHashEntry* PointerFind(const OdHashTable* table, const char* key, uint32_t& hash,
                                      OdHashEntry* entry, OdHashEntry*& previous);

struct ODSYS_EXPORT OdHashIterator {
    uint32_t bucket = 0;
    OdHashEntry* next = nullptr;
};

class ODSYS_EXPORT OdHashTable {
public:
    enum : int16_t {
        KeyWord = -2,    // one word, passed in place of the key pointer
        KeyText = -1,    // terminated text
        KeyElsewhere = 0 // kept by a derived table (GetKey, GetKeySize)
    };

    // A null finder selects OneDWordFind for word keys, StringFind for texts and ByteArrayFind
    // otherwise.
    OdHashTable(int16_t keySize, OdHashFinder finder);

    virtual OdHashEntry* CreateHashEntry(const char* key, void* value);
    virtual void DestroyHashEntry(OdHashEntry* entry);
    virtual void ChangeHashEntry(OdHashEntry* entry, void* value);
    // 0, or -2030 when the copy cannot be allocated.
    virtual int CloneHashEntry(const OdHashEntry& entry, OdHashEntry*& copy);
    // An empty table of the same key kind and finder: 0, or -2030.
    virtual int CreateHashTable(OdHashTable*& table);
    virtual ~OdHashTable();
    // A copy holding every entry: 0, or the first error (the reference is then null).
    virtual int Clone(OdHashTable*& table, const OdMTObj* lock);
    // The key's value, null when absent.
    virtual void* GetValue(const char* key, const OdMTObj* lock);
    // Found: replaces the value when replace is set (0), else -2005. Absent: inserts when create
    // is set (0, or -2030), else -2005.
    virtual int ChangeValue(const char* key, void* value, int create, int replace,
                            const OdMTObj* lock);
    // 0, or -2005 when absent.
    virtual int DeleteValue(const char* key, const OdMTObj* lock);
    // Destroys every entry; the buckets keep their number. 0.
    virtual int EmptyTable(const OdMTObj* lock);
    virtual OdHashEntry* FirstEntry(OdHashIterator& it);
    virtual OdHashEntry* NextEntry(OdHashIterator& it);
    // Word keys: the word itself in place of a pointer; others: the inline key.
    virtual const char* GetKey(const OdHashEntry& entry);
    virtual void* GetValue(const OdHashEntry& entry);
    virtual int16_t GetKeySize();
    // Expected comparisons of a successful lookup (0 for an empty table); longest: longest chain.
    virtual double AverageSearch(uint32_t& longest);

    uint32_t GetNum() const { return entryCount; }
    uint32_t GetBucketCount() const { return bucketCount; }
    uint32_t GetGrowThreshold() const { return growThreshold; }
    int32_t GetHashShift() const { return hashShift; }
    uint32_t GetBucketMask() const { return bucketMask; }
    OdHashEntry* const* GetBuckets() const { return buckets; }
    OdHashFinder GetFinder() const { return finder; }
    int16_t KeySize() const { return keySize; }
    // The key of an entry as the finders see it (const form of GetKey).
    const char* EntryKey(const OdHashEntry& entry) const;

    OdHashTable(const OdHashTable&) = delete;
    OdHashTable& operator=(const OdHashTable&) = delete;

protected:
    // Inline key length for a key: 0 when the key lives elsewhere.
    std::size_t KeyLength(const char* key) const;
    // Quadruples the buckets and rehashes: 0, or -2030 (table unchanged).
    int Grow();
    void DestroyAll();

    OdHashEntry** buckets;
    OdHashEntry* inlineBuckets[4];
    uint32_t bucketCount = 4;
    uint32_t entryCount = 0;
    uint32_t growThreshold = 16;
    int32_t hashShift = 28;
    uint32_t bucketMask = 3;
    OdHashFinder finder;
    int16_t keySize;
};
