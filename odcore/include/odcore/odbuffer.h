// Object buffers and the record header. Every stored object travels as a record image: the data
// file's record prefix (P bytes), a 12-byte record header and the object's class buffer:
//
//   header (little-endian): u32 object number low, u16 object number high, u16 class number,
//                           u16 class version, u16 property word (0x1 persistent lock,
//                           0x2 checked out)
//   class buffer: n + 1 u32 part offsets (entry n: end of the data), r reserved bytes, the parts
//
// OdBuffer is a positioned, typed reader/writer; OdClassBuffer a view that lays out one object's
// members as numbered parts; OdPersClassBuffer the object buffer bound to one image of the buffer
// cache. Views compose their origins and must be destroyed in reverse order of creation.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odlockspec.h>  // OdERR_OBJECT_DELETED

#include <odbasics/codec.h>
#include <odtypes/odobjid.h>

#include <cstdint>

class MemFile;
class OdBase;
class OdTypeMgr;
class OdBufInfo;
class OdBufferCollection;
class OdPersClassBuffer;

inline constexpr uint32_t OdRECORD_HEADER_SIZE = 12;
inline constexpr int OdERR_BUFFER_CORRUPT = -2025;
// Bit of status byte 0 (GetStatus): the image was changed in place after it was read (the
// reference walk of a reorganisation rewrote a reference), so it must be written back.
inline constexpr uint8_t OdBUF_STATUS_MODIFIED = 0x01;

// Property word of a record header.
enum : uint16_t {
    OdPROP_PERSISTENT_LOCK = 0x0001,
    OdPROP_CHECKED_OUT = 0x0002,
};

class ODCORE_EXPORT OdRecordHeader {
public:
    OdRecordHeader() = default;
    explicit OdRecordHeader(const OdRef& ref);
    OdRecordHeader(const OdRef& ref, const unsigned short& properties);
    OdRecordHeader(const OdRecordHeader& other) = default;
    ~OdRecordHeader();

    OdRef GetRef() const;
    uint16_t GetProperties() const { return properties; }
    OdRecordHeader operator=(const OdRef& ref);
    OdRecordHeader& operator=(const OdRecordHeader& other) = default;
    OdRecordHeader SetProperties(uint16_t word);
    OdRecordHeader SetBlockId(uint32_t id);

    // Decode and encode the 12 bytes in the codecs' mode (1: host order, little-endian); 12.
    // In line: every record read of a walk or a scan decodes one header.
    uint32_t Load(const uint8_t* bytes, uint8_t mode) {
        objectLow = LongLoadOne(bytes, mode);
        objectHigh = ShortLoadOne(bytes + 4, mode);
        classNumber = ShortLoadOne(bytes + 6, mode);
        classVersion = ShortLoadOne(bytes + 8, mode);
        properties = ShortLoadOne(bytes + 10, mode);
        blockId = 0;
        database = 0;
        return OdRECORD_HEADER_SIZE;
    }
    uint32_t Store(uint8_t* bytes, uint8_t mode) const {
        LongStoreOne(bytes, objectLow, mode);
        ShortStoreOne(bytes + 4, objectHigh, mode);
        ShortStoreOne(bytes + 6, classNumber, mode);
        ShortStoreOne(bytes + 8, classVersion, mode);
        ShortStoreOne(bytes + 10, properties, mode);
        return OdRECORD_HEADER_SIZE;
    }

    uint32_t objectLow = 0;
    uint16_t objectHigh = 0;
    uint16_t classNumber = 0;
    uint16_t classVersion = 0;
    uint16_t properties = 0;
    uint32_t blockId = 0;    // record address in the data file; not stored in the 12 bytes
    uint16_t database = 0;   // database of the reference; not stored in the 12 bytes
};

class ODCORE_EXPORT OdBuffer {
public:
    // typeMgr null: the process's default type manager.
    OdBuffer(const OdTypeMgr* typeMgr, uint32_t depthMode, OdBuffer* delegate);
    virtual void MarkOrigin();
    virtual void ResetOrigin();
    virtual void Extend(uint32_t n);
    virtual ~OdBuffer();
    virtual OdPersClassBuffer* GetPersBuffer() = 0;
    virtual uint8_t* GetStatus();
    virtual int Seek(uint32_t p);
    // Bytes consumed; a Load past the data reads nothing and returns 0.
    virtual uint32_t Store(const void* value, uint8_t type, uint32_t count);
    virtual uint32_t Load(void* value, uint8_t type, uint32_t count);
    virtual uint32_t Skip(uint32_t n);

    const OdTypeMgr& TypeMgr() const;
    // The database whose object the record holds: the buffer's own, else its outer buffer's;
    // null for neither (objects are then neither fetched nor assigned through it).
    OdBase* GetBase() const { return base ? base : (delegate ? delegate->GetBase() : nullptr); }
    void SetBase(OdBase* database) { base = database; }
    uint32_t GetPosition() const { return position; }
    uint32_t GetOrigin() const { return origin; }

    uint32_t depthMode;
    const OdTypeMgr* typeMgr;
    OdBuffer* delegate;
    uint32_t position = 0;
    uint32_t origin = 0;
    OdBase* base = nullptr;

    OdBuffer(const OdBuffer&) = delete;
    OdBuffer& operator=(const OdBuffer&) = delete;

protected:
    OdBuffer(const OdBuffer& other, int);  // copies the fields (object buffers' copies)
};

class ODCORE_EXPORT OdClassBuffer : public OdBuffer {
public:
    // Starts at the outer buffer's position; makes room for the table and the reserve.
    OdClassBuffer(OdBuffer& outer, uint32_t parts, uint32_t reserve);
    // Leaves the outer buffer positioned behind this class buffer's data.
    ~OdClassBuffer() override;

    OdPersClassBuffer* GetPersBuffer() override;
    uint8_t* GetStatus() override;
    uint32_t Store(const void* value, uint8_t type, uint32_t count) override;
    uint32_t Load(void* value, uint8_t type, uint32_t count) override;
    uint32_t Skip(uint32_t n) override;

    // Entries are byte offsets of table entries (4 x part number).
    int SeekPartWrite(uint32_t entry);
    int SeekPartRead(uint32_t entry);
    void SeekEnd();

    uint32_t partCursor = 0;
    uint16_t tableSize = 0;
    uint16_t partMode = 0;  // 0 none, 1 writing a part, 2 reading a part
};

class ODCORE_EXPORT OdPersClassBuffer : public OdBuffer {
public:
    // Unbound. owner: the transaction that registers images (an opaque identity, 0 for none).
    OdPersClassBuffer(OdBufferCollection* cache, uint32_t owner, const OdTypeMgr* typeMgr = nullptr,
                      uint32_t depthMode = 0);
    // A new object: a private image (mode 2) at the level; data length 12 + 4 x (parts + 1) +
    // dataSize; positioned behind the header.
    OdPersClassBuffer(OdBufferCollection* cache, uint32_t owner, int16_t level, OdObjId& id,
                      unsigned short parts, uint32_t dataSize, unsigned short& hit,
                      const OdTypeMgr* typeMgr = nullptr, uint32_t depthMode = 0);
    // Registers in the mode at the level: ok when bound and not marked deleted.
    OdPersClassBuffer(unsigned short& ok, OdBufferCollection* cache, uint32_t owner, int16_t level,
                      OdObjId& id, unsigned short& hit, unsigned short mode,
                      const OdTypeMgr* typeMgr = nullptr, uint32_t depthMode = 0);
    // Shares the image (one more link).
    OdPersClassBuffer(const OdPersClassBuffer& other);
    ~OdPersClassBuffer() override;
    // From the per-thread cache of freed blocks of odcore's storage: a queued store keeps a copy
    // of its object's buffer until the transaction's commit.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    void Extend(uint32_t n) override;
    OdPersClassBuffer* GetPersBuffer() override { return this; }
    uint8_t* GetStatus() override;
    int Seek(uint32_t p) override;
    uint32_t Store(const void* value, uint8_t type, uint32_t count) override;
    uint32_t Load(void* value, uint8_t type, uint32_t count) override;
    uint32_t Skip(uint32_t n) override;

    // 0, or -2017 (no image, or marked deleted; ok 0). Same id and level: nothing changes.
    int Register(unsigned short& ok, OdObjId& id, unsigned short& hit, int16_t level,
                 unsigned short mode, unsigned short unused = 0);
    void Unbind();
    // Takes over one link of an image (the buffer is unbound first).
    void Bind(OdBufInfo* entry);
    void ReserveData(uint32_t n);
    void SetDataLen(uint32_t total);
    MemFile* GetBIData();
    void WriteHeader(const OdRecordHeader& header);
    void ReadHeader(OdRecordHeader& header);
    void SkipHeader() { position = OdRECORD_HEADER_SIZE; }

    OdBufInfo* GetEntry() const { return entry; }
    OdBufferCollection* GetCache() const { return cache; }
    uint32_t GetDataLength() const { return dataLength; }

    OdBufInfo* entry = nullptr;
    uint32_t dataLength = 0;

private:
    OdBufferCollection* cache;
    uint32_t owner;
};
