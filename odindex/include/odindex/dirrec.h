// The directory record of the index file: one entry per index with its name, number, node sizes,
// root node and key description. A DirRec lives for one operation: read or created, changed,
// written back and freed.
#pragma once

#include <odindex/odindex_export.h>
#include <odindex/zivdefs.h>

#include <cstdint>

struct filemgm_t;

inline constexpr uint16_t DIR_HEADER_SIZE = 4;
inline constexpr uint16_t DIR_ENTRY_FIXED = 50;
inline constexpr int DIR_NAME_FIELD = 30;
inline constexpr int DIR_NAME_MAX = 29;

// One decoded directory entry.
struct DirEntry {
    uint16_t number = 0;
    uint16_t nodeSize = 0;
    uint16_t dupNodeSize = 0;
    uint16_t descCount = 0;
    uint32_t root = 0;
    uint32_t reserved = 0;
    char name[DIR_NAME_FIELD] = {};
    uint8_t flags = 0;
    uint8_t dataLength = 0;
};

class ODINDEX_EXPORT DirRec {
public:
    DirRec() = default;
    ~DirRec();
    DirRec(const DirRec&) = delete;
    DirRec& operator=(const DirRec&) = delete;

    // Makes the 4-byte record (count 0, next number 1).
    int Create(filemgm_t* file, uint32_t* id, uint16_t* size);
    // Reads the record with a buffer of the remembered size and checks its structure.
    int Read(filemgm_t* file, uint32_t id, uint16_t size, uint16_t counter, uint16_t* count);
    // Writes the buffer back when dirty, then frees it (also when nothing was written).
    int Write(filemgm_t* file, uint16_t* size, uint16_t* count, uint16_t* counter);
    int Remove(filemgm_t* file);

    int Add(const DirEntry& entry, uint16_t k, const membdsc_t* desc, int* position);
    int ReplaceAt(int position, const DirEntry& entry, uint16_t k, const membdsc_t* desc);
    int RemoveAt(int position);
    // Result: k (>= 0), or -1004 with the needed count in *k when the capacity is too small.
    int GetAt(int position, DirEntry* entry, uint16_t* k, membdsc_t* desc) const;
    int GetByName(const char* name, DirEntry* entry, uint16_t* k, membdsc_t* desc,
                  int* position = nullptr) const;
    int GetByNumber(uint16_t number, DirEntry* entry, uint16_t* k, membdsc_t* desc,
                    int* position = nullptr) const;

    uint16_t Count() const { return count; }
    uint16_t NextNumber() const { return nextNumber; }
    uint32_t Size() const { return size; }
    const unsigned char* Buffer() const { return buffer; }

    // Lookup by number (byName false) or name; position and byte offset of the entry, or the count
    // and the end of the entries with -1511.
    int Find(bool byName, uint16_t number, const char* name, int* position,
             uint32_t* offset) const;

    uint8_t mode = 0;
    bool dirty = false;
    uint16_t nextNumber = 1;
    uint32_t id = 0;
    uint16_t counter = 0;
    uint16_t count = 0;
    uint32_t size = 0;
    unsigned char* buffer = nullptr;

private:
    int Resize(uint32_t offset, uint32_t newLength);
    void Encode(uint32_t offset, const DirEntry& entry, uint16_t k, const membdsc_t* desc);
    int GetEntry(uint32_t offset, DirEntry* entry, uint16_t* k, membdsc_t* desc) const;
    int Validate() const;
    void PutHeader();
};
