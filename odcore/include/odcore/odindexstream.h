// Index data streams: how keys and the data kept with them travel between the kernel and an index
// service. A stream holds parts, each a run of bytes given by an address and a length, or by a
// MemFile and an offset in it, resolved only when the part is read (so a key can point straight
// into an object buffer and follow the buffer when it moves). A responsible stream owns the bytes
// of its parts: it copies what it is given and frees it; a stream that is not responsible only
// refers to the caller's bytes, which must outlive it. Streams can be chained and named, so that a
// service finds a stream of a chain by its name.
//
// Layout a service receives: the key stream has one part per key value, each part one complete
// key in its stored form; the data stream has one part that belongs to every key part, or one part
// per key part.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class MemFile;
class OdString;

// Offset of a part whose "file" is a plain address.
inline constexpr uint32_t OdSTREAM_PLAIN_ADDRESS = 0xFFFFFFFFu;

class ODCORE_EXPORT OdIndexDataStream {
public:
    // No name, no next stream.
    explicit OdIndexDataStream(uint16_t responsible) : responsible(responsible) {}
    virtual ~OdIndexDataStream();

    // Address and length of a part. A part inside a MemFile gives the MemFile's address at the
    // offset, null when the offset lies past its end (the stored length is still given). On an
    // error data and length are left untouched.
    virtual int Get(void*& data, uint32_t& length, uint32_t part) const = 0;
    // Replaces a part by bytes at an address (copied when responsible).
    virtual int Set(void* data, uint32_t length, uint32_t part) = 0;
    // Replaces a part by bytes inside a MemFile (OdSTREAM_PLAIN_ADDRESS: file is a plain address).
    virtual int Set(MemFile* file, uint32_t offset, uint32_t length, uint32_t part) = 0;
    // Changes only the length of a part.
    virtual int SetLength(uint32_t length, uint32_t part) = 0;
    // Adds a part (copied when responsible).
    virtual int Append(void* data, uint32_t length) = 0;
    virtual int Append(MemFile* file, uint32_t offset, uint32_t length) = 0;
    virtual uint32_t GetCount() const = 0;

    // Links next at the end of the chain that starts here; next is neither copied nor owned. 0.
    virtual int Append(OdIndexDataStream& next);
    // Null name: the next stream of the chain (null at the end). With a name: the first stream
    // after this one whose name is set and equal, else null; never this stream.
    virtual OdIndexDataStream* GetNextDataStream(OdString* name);
    // Keeps the pointer (not owned). 0.
    virtual int SetName(OdString* name);
    virtual OdString* GetName() const { return name; }
    virtual uint16_t Responsible() const { return responsible; }
    // A new stream with the same parts that owns their bytes, which the caller destroys: the
    // bytes of a responsible source are taken over (the source keeps references only), those of
    // a source that is not responsible are copied. Null here and when memory runs out.
    virtual OdIndexDataStream* Copy();

    OdIndexDataStream(const OdIndexDataStream&) = delete;
    OdIndexDataStream& operator=(const OdIndexDataStream&) = delete;

protected:
    OdString* name = nullptr;
    OdIndexDataStream* next = nullptr;
    uint16_t responsible;
};

// A stream of one part or none. Part numbers other than 0 answer -2099.
class ODCORE_EXPORT OdSimpleIndexDataStream : public OdIndexDataStream {
public:
    explicit OdSimpleIndexDataStream(uint16_t responsible);
    // Empty, then Append(data, length) (its error is lost: the stream stays empty).
    OdSimpleIndexDataStream(uint16_t responsible, void* data, uint32_t length);
    OdSimpleIndexDataStream(uint16_t responsible, MemFile* file, uint32_t offset, uint32_t length);
    // A responsible stream frees the bytes of its part.
    ~OdSimpleIndexDataStream() override;

    // 0 also on an empty stream (null address, length 0); -2099 for a part other than 0. A part
    // in a memory file that does not hold all its bytes reads as a null address.
    int Get(void*& data, uint32_t& length, uint32_t part) const override;
    // Not responsible: the part becomes the new address or file. Responsible: the old bytes are
    // freed and the new ones copied (-2030 without memory: the part is then empty). -2099.
    int Set(void* data, uint32_t length, uint32_t part) override;
    int Set(MemFile* file, uint32_t offset, uint32_t length, uint32_t part) override;
    // -2099 when a responsible stream would grow its part beyond its own copy.
    int SetLength(uint32_t length, uint32_t part) override;
    // -2099 when the stream already has its part, or its bytes do not lie in the memory file. Responsible: the bytes are copied (-2030
    // without memory; nothing is allocated for length 0, and the part then stays empty, count 0;
    // -2099 for a null source of a non-zero length).
    int Append(void* data, uint32_t length) override;
    int Append(MemFile* file, uint32_t offset, uint32_t length) override;
    using OdIndexDataStream::Append;  // the chain's
    // 1 when the part's address is set, else 0.
    uint32_t GetCount() const override { return data ? 1u : 0u; }
    OdIndexDataStream* Copy() override;

protected:
    // Address of length bytes given as (file or address, offset); null when they do not lie
    // inside the file.
    static void* Resolve(void* fileOrData, uint32_t offset, uint32_t length);
    // A copy of length bytes, or null (also for length 0).
    static void* CopyBytes(const void* source, uint32_t length, int& rc);

    void* data = nullptr;  // the part's address, or its MemFile when offset is not plain
    uint32_t offset = 0;
    uint32_t length = 0;

private:
    int AppendPart(void* fileOrData, uint32_t offset, uint32_t length);
    int SetPart(void* fileOrData, uint32_t offset, uint32_t length);
};

// A stream of any number of parts. Part 0 lives in the simple stream's fields, parts 1 and on in
// a parts file made on the second append, so a one-part key needs no further allocation.
//
// Parts file: record i-1 for part i, one after another without gaps (host order, in memory only):
//   offset  size  field
//        0     8  address, or the MemFile* when the offset is not plain
//        8     4  offset (0xFFFFFFFF: plain address)
//       12     4  length
class ODCORE_EXPORT OdMultipleIndexDataStream : public OdSimpleIndexDataStream {
public:
    explicit OdMultipleIndexDataStream(uint16_t responsible);
    // One part, made as by the simple stream's constructor of the same form.
    OdMultipleIndexDataStream(uint16_t responsible, void* data, uint32_t length);
    OdMultipleIndexDataStream(uint16_t responsible, MemFile* file, uint32_t offset,
                              uint32_t length);
    // A responsible stream frees the bytes of every part.
    ~OdMultipleIndexDataStream() override;

    // -2005 for a part not below the count; -2099 for a record that cannot be read.
    int Get(void*& data, uint32_t& length, uint32_t part) const override;
    // -2005 for a part not below the count. Responsible, part above 0: length 0 frees the old
    // bytes and empties the part; otherwise the new bytes are copied (-2030 without memory, the
    // old bytes then stay) and the old ones freed.
    int Set(void* data, uint32_t length, uint32_t part) override;
    int Set(MemFile* file, uint32_t offset, uint32_t length, uint32_t part) override;
    int SetLength(uint32_t length, uint32_t part) override;
    // The first part goes into the simple stream's fields (its error unchanged); further parts
    // into the parts file (-2030 when the file, the copy or the record cannot be had, the stream
    // is then as before). The count grows on success, also for an empty part.
    int Append(void* data, uint32_t length) override;
    int Append(MemFile* file, uint32_t offset, uint32_t length) override;
    using OdIndexDataStream::Append;  // the chain's
    uint32_t GetCount() const override { return count; }
    OdIndexDataStream* Copy() override;

private:
    struct PartRecord {
        void* data;
        uint32_t offset;
        uint32_t length;
    };
    static constexpr int32_t RecordSize = 16;

    int ReadRecord(uint32_t part, PartRecord& record) const;
    int WriteRecord(uint32_t part, const PartRecord& record);

    MemFile* partsFile = nullptr;
    uint32_t count = 0;
};
