// Result codes of the index manager, the key component descriptor, change counters and the
// translation of index-manager codes into database codes.
#pragma once

#include <odindex/odindex_export.h>

#include <odtypes/odtypeentry.h>

#include <cstdint>

// Codes of the index manager: positive warnings, negative errors.
enum : int {
    IDX_OK = 0,
    IDX_WARN_DESCRIPTORS = 1002,   // key description longer than the caller's buffer
    IDX_WARN_OPEN = 1003,          // index already open through this ZIV
    IDX_REG_STALE = 1301,          // registry: object must be re-read
    IDX_DUP_BEFORE = 1401,         // duplicate cursor before the first datum
    IDX_DUP_AFTER = 1402,          // duplicate cursor after the last datum
    IDX_DUP_SLOT_CHANGED = 1403,   // internal: the data slot changed
    IDX_DUP_SLOT_EMPTY = 1404,     // internal: the data slot was empty
    IDX_BEFORE_FIRST = 1501,       // tree cursor before the first key
    IDX_AFTER_LAST = 1502,         // tree cursor after the last key
    IDX_SIG_GONE = 1504,           // internal: node emptied, remove its pointer
    IDX_SIG_SPLIT = 1505,          // internal: node split, insert the separator
    IDX_SIG_SEPARATOR = 1506,      // internal: separator changed and stored
    IDX_WARN_DISKFULL = 1701,      // disk nearly full
    IDX_ERR_NOMEM = -1001,
    IDX_ERR_BUFFER = -1004,        // caller's buffer too small, or stored size wrong
    IDX_REG_PRESENT = -1301,       // registry: already registered and current
    IDX_REG_KIND = -1302,          // registry: registered as the other kind
    IDX_REG_ABSENT = -1304,        // registry: not registered
    IDX_ERR_SECOND_DATUM = -1405,
    IDX_ERR_DUP_POSITION = -1406,
    IDX_ERR_NOT_FOUND = -1501,
    IDX_ERR_KEY_EXISTS = -1502,
    IDX_ERR_FOREIGN_NODE = -1506,
    IDX_ERR_NODE_MISSING = -1507,
    IDX_ERR_NODE_FAILURE = -1508,
    IDX_ERR_NODE_FULL = -1509,
    IDX_SIG_UNDERFLOW = -1510,     // internal: node below a quarter
    IDX_ERR_POSITION = -1511,
    IDX_ERR_DATUM_EXISTS = -1512,
    IDX_ERR_KEY_LENGTH = -1601,
    IDX_ERR_DATA_LENGTH = -1602,
    IDX_ERR_COUNT_FLAGGED = -1701,
    IDX_ERR_NO_INDEX = -1702,
    IDX_ERR_NAME_EXISTS = -1703,
    IDX_ERR_FILE_NOT_FOUND = -1704,
    IDX_ERR_FILE_EXISTS = -1705,
    IDX_ERR_DISK_FULL = -1706,
    IDX_ERR_NOT_OPEN = -1707,
    IDX_ERR_NO_ACCESS = -1708,
    IDX_ERR_DIR_LOCK = -1709,
    IDX_ERR_SHARING = -1711,
    IDX_ERR_ACCESS = -1712,
    IDX_ERR_DIR_FULL = -1713,
    IDX_ERR_NUMBERS_USED = -1714,  // every index number is taken (numbers never wrap to 0)
    IDX_ERR_NO_CALLBACK = -1715,   // file under a transaction manager without ZIV::SetCallback
};

// Index flags (idxmgm_t::flags, directory entry flags).
enum : uint8_t {
    IDX_FLAG_SEPARATOR_BYTE = 0x01,  // one more byte counted for a separator when inner nodes merge
    IDX_FLAG_DUPLICATES = 0x04,      // several data per key
    IDX_FLAG_SAME_DATUM = 0x08,      // the same datum may be stored more than once under a key
};

// Key component descriptor. On disk only the four one-byte fields are stored, in the order type,
// length, flags, element count.
struct membdsc_t {
    OdTypeCmpFunc cmp = nullptr;  // compare function of the value type (in memory only)
    uint8_t length = 0;           // bytes; the first descriptor: the length of the whole key
    uint8_t type = 0;             // value type; bit 0x80 makes the descriptor a group header
    uint8_t flags = 0;            // 0x01 descending, 0x02 variable length, 0x04 collation;
                                  // a group header: descriptors spanned, itself included
    uint8_t count = 1;            // element count, at least 1
};

enum : uint8_t {
    MEMB_GROUP = 0x80,
    MEMB_DESCENDING = 0x01,
    MEMB_VARIABLE = 0x02,
    MEMB_COLLATION = 0x04,
};

// Index status record.
struct im_stat_t {
    uint32_t reserved = 0;  // not filled by the index manager
    uint16_t number = 0;
    uint16_t nodeSize = 0;
    uint16_t dupNodeSize = 0;
    uint8_t flags = 0;
    uint8_t dataLength = 0;
};

// The newer of two 16-bit change counters: the larger, unless the larger has bit 0x8000 and the
// smaller neither 0x8000 nor 0x4000 (the counter wrapped).
ODINDEX_EXPORT uint16_t NewerCounter(uint16_t a, uint16_t b);

// Receives the raw index-manager code as the database's last error. The index service implements
// it; TranslateIndexError calls it before translating.
class ODINDEX_EXPORT IndexErrorRecorder {
public:
    virtual ~IndexErrorRecorder();
    virtual void SetLastErrorOnBase(int code) = 0;
};

// Records the code (when a recorder is given) and returns the database code for it; codes not
// listed pass unchanged.
ODINDEX_EXPORT int TranslateIndexError(IndexErrorRecorder* service, int code);
