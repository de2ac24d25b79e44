// The texts of the service codes, sorted by code so that a look-up is a binary search.
#include <odremote/odservicecodes.h>

#include <algorithm>
#include <iterator>

namespace {

// One row of the table. The text is a string literal, so ServiceName can hand out the pointer
// without copying and callers never free it.
struct NamedCode {
    uint16_t code;
    const char* text;
};

// Rows must stay in ascending order of code, because ServiceName relies on it; a row put in the
// wrong place can make itself or its neighbours impossible to find. Gaps in the numbering do no
// harm.
constexpr NamedCode kNames[] = {
    {0x0002, "Echo"},
    {0x1001, "Connect"},
    {0x1002, "Disconnect"},
    {0x1003, "Open Database"},
    {0x1004, "Close Database"},
    {0x1005, "Config"},
    {0x1006, "CheckForEvent"},
    {0x1007, "ServerStatus"},
    {0x1008, "DBStatus"},
    {0x1010, "Begin Transaction"},
    {0x1011, "Commit Transaction"},
    {0x1012, "Abort Transaction"},
    {0x1013, "Register Transaction"},
    {0x1014, "Deregister Transaction"},
    {0x1020, "Delete Database"},
    {0x1021, "Recover Database"},
    {0x1022, "Reorg Database"},
    {0x1023, "Convert Database"},
    {0x1024, "Update Database"},
    {0x1025, "ReIndex Database"},
    {0x1026, "VersAll Database"},
    {0x1027, "External Backup"},
    {0x1028, "Get Number Of Clients"},
    {0x1029, "Get Clientnames"},
    {0x102A, "Defragment Database"},
    {0x1030, "Map Name"},
    {0x1031, "Map Value"},
    {0x1032, "IsODAXFile"},
    {0x1033, "Copy Database"},
    {0x1040, "GetLockFileInfo"},
    {0x1041, "RemoveDatabaseLockFile"},
    {0x1060, "Authenticate"},
    {0x1070, "Properties"},
    {0x2001, "Registering"},
    {0x3001, "AdminInit"},
    {0x3002, "AdminDeinit"},
    {0x3003, "AdminFetch"},
    {0x3004, "AdminForget"},
    {0x3005, "AdminLock"},
    {0x3006, "AdminUnlock"},
    {0x3007, "AdminWatch"},
    {0x3008, "AdminUnsetWatch"},
    {0x3009, "AdminSync"},
    {0x300A, "StoreBaseDir"},
    {0x300B, "LoadBaseDir"},
    {0x300C, "LockBaseDir"},
    {0x300D, "GetObjectInfo"},
    {0x300E, "StoreDictionaryStub"},
    {0x300F, "LoadDictionaryStub"},
    {0x3010, "AdminLinkDict"},
    {0x3011, "CreateDatabase"},
    {0x3012, "Login"},
    {0x3013, "SetSurrogate"},
    {0x3014, "GetParent"},
    {0x3015, "SetParent"},
    {0x3016, "GetCreation"},
    {0x3017, "GetVersions"},
    {0x3018, "SetVersions"},
    {0x3020, "LockAll"},
    {0x3021, "UnlockAll"},
    {0x3030, "DatabaseFileInfo"},
    {0x3040, "StoreRawData"},
    {0x3041, "LoadRawData"},
    {0x4001, "OpenIndexFile"},
    {0x4002, "OpenIndexTree"},
    {0x4003, "SeekRd"},
    {0x4004, "Store"},
    {0x4005, "Delete"},
    {0x4006, "Query"},
    {0x4007, "SubQuery"},
    {0x4008, "RefreshRef"},
    {0x4009, "SeekGet"},
    {0x400A, "Get"},
    {0x400B, "InsertIndex"},
    {0x400C, "DeleteIndex"},
    {0x400D, "CRUCreate"},
    {0x400E, "CRUDelete"},
    {0x400F, "GetNum"},
    {0x4010, "SearchGet"},
    {0x4011, "SearchIndex"},
    {0x4013, "SubRefQuery"},
    {0x4014, "CStore"},
    {0x4015, "Lock/Watch Class"},
    {0x4016, "Un-Lock/Watch Class"},
    {0x4017, "SetFilter"},
    {0x4018, "Transmit Collection"},
    {0x4019, "Lookup"},
    {0x4020, "Class Conversion"},
    {0x4021, "Foot Print"},
    {0x4022, "Check Out"},
    {0x4023, "UnCheck"},
};

}  // namespace

// Only the low 16 bits take part in the look-up, so 0x00011001 is found as 0x1001 and gives
// "Connect". The result is never null.
const char* ServiceName(uint32_t code) {
    const uint16_t key = static_cast<uint16_t>(code & 0xFFFF);
    const auto* end = std::end(kNames);
    // Stops at the first row whose code is not below the key, which need not be a match: 0x4012
    // has no row, so the search lands on 0x4013.
    const auto* found = std::lower_bound(std::begin(kNames), end, key,
                                         [](const NamedCode& a, uint16_t k) { return a.code < k; });
    // The end test has to come first, since a key above the last row, such as 0x5000, leaves
    // nothing to read. The equality test then turns a near miss into "unknown".
    return (found != end && found->code == key) ? found->text : "unknown";
}

// Taken from the array itself, so it follows when rows are added or removed.
int ServiceNameCount() { return static_cast<int>(std::size(kNames)); }
