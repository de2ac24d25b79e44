// Byte-order helpers and the block-file lock of the index file.
#pragma once

#include <odindex/idxmgm.h>

#include <odbasics/codec.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>

#include <cstdint>
#include <cstring>

// Fields in the file's byte order: reversed for mode 2 (most significant byte first), host order
// otherwise, exactly as the value codecs store them. Inline: every node visit decodes some.
inline bool SwapsBytes(uint8_t mode) { return (mode & 0x0F) == 2; }
inline uint16_t Ld16(const uint8_t* p, uint8_t mode) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return SwapsBytes(mode) ? __builtin_bswap16(v) : v;
}
inline void St16(uint8_t* p, uint16_t v, uint8_t mode) {
    if (SwapsBytes(mode)) v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline uint32_t Ld32(const uint8_t* p, uint8_t mode) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return SwapsBytes(mode) ? __builtin_bswap32(v) : v;
}
inline void St32(uint8_t* p, uint32_t v, uint8_t mode) {
    if (SwapsBytes(mode)) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline blkh_t* BlkHandle(const filemgm_t* file) {
    return file && file->dodo ? file->dodo->handle : nullptr;
}

// Every block-file call runs under the block file's lock object.
class BlkLock {
public:
    explicit BlkLock(const filemgm_t* file)
        : sync(file && file->dodo ? file->dodo->GetMtObj() : nullptr) {}

private:
    OdAutoSync sync;
};

// Code mappings of the block file's results.
inline int MapDirectoryCode(int r, bool write) {
    switch (r) {
        case -305: return -1708;
        case -313: return -1706;
        case -314: return -1709;
        case -322: return -1001;
        case -324: return -1712;
        case -331: return write ? -1712 : r;
        case 302: return -1004;
        case 313: return 1701;
        default: return r;
    }
}

inline int MapNodeCode(int r) {
    switch (r) {
        case -313: return -1706;
        case -314: return -1508;
        case -324: return -1507;
        default: return r;
    }
}

// Create, open and erase of the file.
inline int MapFileCode(int r, bool create) {
    switch (r) {
        case -301: return create ? -1705 : r;
        case -302: return create ? r : -1704;
        case -309: return -1708;
        case -310: return -1712;
        case -312: return -1711;
        case -313: return create ? -1706 : r;
        case -322: return -1001;
        case -331: return -1712;
        case 313: return create ? 1701 : r;
        default: return r;
    }
}
