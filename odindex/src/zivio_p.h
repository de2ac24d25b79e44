// Byte-order helpers and the block-file lock of the index file.
#pragma once

#include <odindex/idxmgm.h>

#include <odbasics/codec.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>

#include <cstdint>

inline uint16_t Ld16(const uint8_t* p, uint8_t mode) {
    uint16_t v = 0;
    ShortStore(&v, p, mode, 1);
    return v;
}
inline void St16(uint8_t* p, uint16_t v, uint8_t mode) { ShortStore(p, &v, mode, 1); }
inline uint32_t Ld32(const uint8_t* p, uint8_t mode) {
    uint32_t v = 0;
    LongStore(&v, p, mode, 1);
    return v;
}
inline void St32(uint8_t* p, uint32_t v, uint8_t mode) { LongStore(p, &v, mode, 1); }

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
