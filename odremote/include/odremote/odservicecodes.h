// Service codes: the 16-bit operation code in every message header (field sc, odcommjob.h). The
// high byte names the family: 0x10 connection, database and server maintenance; 0x20 registering;
// 0x30 the administration service of a database; 0x40 its storage ("bucket") service; 0x60
// notifications sent by the server. The request and reply bodies belong to the services.
#pragma once

#include <odremote/odremote_export.h>

#include <cstdint>

enum OdServiceCode : uint16_t {
    OdSC_ECHO = 0x0002,

    OdSC_CONNECT = 0x1001,
    OdSC_DISCONNECT = 0x1002,
    OdSC_OPEN_DATABASE = 0x1003,
    OdSC_CLOSE_DATABASE = 0x1004,
    OdSC_CONFIG = 0x1005,
    OdSC_CHECK_FOR_EVENT = 0x1006,
    OdSC_SERVER_STATUS = 0x1007,
    OdSC_DB_STATUS = 0x1008,
    OdSC_BEGIN_TRANSACTION = 0x1010,
    OdSC_COMMIT_TRANSACTION = 0x1011,
    OdSC_ABORT_TRANSACTION = 0x1012,
    OdSC_REGISTER_TRANSACTION = 0x1013,
    OdSC_DEREGISTER_TRANSACTION = 0x1014,
    OdSC_DELETE_DATABASE = 0x1020,
    OdSC_RECOVER_DATABASE = 0x1021,
    OdSC_REORG_DATABASE = 0x1022,
    OdSC_CONVERT_DATABASE = 0x1023,
    OdSC_UPDATE_DATABASE = 0x1024,
    OdSC_REINDEX_DATABASE = 0x1025,
    OdSC_VERSALL_DATABASE = 0x1026,
    OdSC_EXTERNAL_BACKUP = 0x1027,
    OdSC_GET_NUMBER_OF_CLIENTS = 0x1028,
    OdSC_GET_CLIENT_NAMES = 0x1029,
    OdSC_DEFRAGMENT_DATABASE = 0x102A,
    OdSC_MAP_NAME = 0x1030,
    OdSC_MAP_VALUE = 0x1031,
    OdSC_IS_ODAX_FILE = 0x1032,
    OdSC_COPY_DATABASE = 0x1033,
    OdSC_GET_LOCK_FILE_INFO = 0x1040,
    OdSC_REMOVE_DATABASE_LOCK_FILE = 0x1041,
    OdSC_ADJUST_SERVER_THREADS = 0x1050,  // no text of its own
    OdSC_AUTHENTICATE = 0x1060,
    OdSC_PROPERTIES = 0x1070,

    OdSC_REGISTERING = 0x2001,

    OdSC_ADMIN_INIT = 0x3001,
    OdSC_ADMIN_DEINIT = 0x3002,
    OdSC_ADMIN_FETCH = 0x3003,
    OdSC_ADMIN_FORGET = 0x3004,
    OdSC_ADMIN_LOCK = 0x3005,
    OdSC_ADMIN_UNLOCK = 0x3006,
    OdSC_ADMIN_WATCH = 0x3007,
    OdSC_ADMIN_UNSET_WATCH = 0x3008,
    OdSC_ADMIN_SYNC = 0x3009,
    OdSC_STORE_BASE_DIR = 0x300A,
    OdSC_LOAD_BASE_DIR = 0x300B,
    OdSC_LOCK_BASE_DIR = 0x300C,
    OdSC_GET_OBJECT_INFO = 0x300D,
    OdSC_STORE_DICTIONARY_STUB = 0x300E,
    OdSC_LOAD_DICTIONARY_STUB = 0x300F,
    OdSC_ADMIN_LINK_DICT = 0x3010,
    OdSC_CREATE_DATABASE = 0x3011,
    OdSC_LOGIN = 0x3012,
    OdSC_SET_SURROGATE = 0x3013,
    OdSC_GET_PARENT = 0x3014,
    OdSC_SET_PARENT = 0x3015,
    OdSC_GET_CREATION = 0x3016,
    OdSC_GET_VERSIONS = 0x3017,
    OdSC_SET_VERSIONS = 0x3018,
    OdSC_ADMIN_3019 = 0x3019,  // no text of its own
    OdSC_LOCK_ALL = 0x3020,
    OdSC_UNLOCK_ALL = 0x3021,
    OdSC_DATABASE_FILE_INFO = 0x3030,
    OdSC_STORE_RAW_DATA = 0x3040,
    OdSC_LOAD_RAW_DATA = 0x3041,
    OdSC_ADMIN_3050 = 0x3050,  // no text of its own
    OdSC_GET_SERVER_CONFIGURATION = 0x3071,  // no text of its own
    OdSC_SET_SERVER_CONFIGURATION = 0x3072,  // no text of its own

    OdSC_OPEN_INDEX_FILE = 0x4001,
    OdSC_OPEN_INDEX_TREE = 0x4002,
    OdSC_SEEK_RD = 0x4003,
    OdSC_STORE = 0x4004,
    OdSC_DELETE = 0x4005,
    OdSC_QUERY = 0x4006,
    OdSC_SUB_QUERY = 0x4007,
    OdSC_REFRESH_REF = 0x4008,
    OdSC_SEEK_GET = 0x4009,
    OdSC_GET = 0x400A,
    OdSC_INSERT_INDEX = 0x400B,
    OdSC_DELETE_INDEX = 0x400C,
    OdSC_CRU_CREATE = 0x400D,
    OdSC_CRU_DELETE = 0x400E,
    OdSC_GET_NUM = 0x400F,
    OdSC_SEARCH_GET = 0x4010,
    OdSC_SEARCH_INDEX = 0x4011,
    OdSC_SUB_REF_QUERY = 0x4013,
    OdSC_CSTORE = 0x4014,
    OdSC_LOCK_WATCH_CLASS = 0x4015,
    OdSC_UNLOCK_WATCH_CLASS = 0x4016,
    OdSC_SET_FILTER = 0x4017,
    OdSC_TRANSMIT_COLLECTION = 0x4018,
    OdSC_LOOKUP = 0x4019,
    OdSC_CLASS_CONVERSION = 0x4020,
    OdSC_FOOT_PRINT = 0x4021,
    OdSC_CHECK_OUT = 0x4022,
    OdSC_UNCHECK = 0x4023,

    // Notifications of the server (no texts of their own).
    OdSC_EVENT_6002 = 0x6002,
    OdSC_EVENT_6004 = 0x6004,
    OdSC_EVENT_6005 = 0x6005,
    OdSC_EVENT_6008 = 0x6008,
};

// The text of a service code as the server's trace and profile print it; "unknown" for a code
// without one. Only the low 16 bits of code count. Never fails; the text is a constant.
ODREMOTE_EXPORT const char* ServiceName(uint32_t code);

// The number of codes that have a text (91).
ODREMOTE_EXPORT int ServiceNameCount();
