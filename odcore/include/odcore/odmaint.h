// Maintenance of databases by name: the codes, flags and helpers that the handle's maintenance
// entries (OdBase::Reorg .. OdBase::MoveDictionary, src/storage/odmaint*.cpp) and the workers of
// the local administration object (check, defragmentation, file statistics) share: the kind and
// name tests of open databases, the file-name set of a database location used by copy, the
// maintenance log file, the record dump, the area listing's type column and the progress rule.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <cstdio>
#include <string>

class OdBase;
class OdExcept;

// ---- result codes ----
inline constexpr int OdERR_NO_ACCESS_TO_DATABASE = -2032;  // "there is no access to database"
inline constexpr int OdERR_LOCK_FILE_EXISTS = -2701;       // "DatabaseLockFile exist"
inline constexpr int OdERR_COPY_DEST_OPEN = -2211;         // destination opened by an application
inline constexpr int OdERR_COPY_FILE_MISSING = -2212;      // one of the database files is missing
inline constexpr int OdERR_COPY_MKDIR = -2213;             // destination directory not created
inline constexpr int OdERR_COPY_STATUS_CREATE = -2214;     // status file not created
inline constexpr int OdERR_COPY_STATUS_DELETE = -2215;     // status file not deleted
inline constexpr int OdERR_COPY_STATUS_EXISTS = -2216;     // unfinished copy: see odax.sts
inline constexpr int OdERR_COPY_SAME_DATABASE = -2217;     // destination is the source itself
inline constexpr int OdERR_CHECK_FOUND_DAMAGE = -2057;     // the check's report names the damage

// Suffix of the files a copy writes beside its destination files until all are complete.
inline constexpr const char* OdCOPY_STAGING_SUFFIX = ".copying";
// The text of the status file of an unfinished copy (source and destination physical names).
inline constexpr const char* OdCOPY_STATUS_FILE = "odax.sts";
inline constexpr const char* OdCOPY_STATUS_FORMAT = "ODAX CopyDatabase from %s to %s\n";

// ---- the database check (OdLocalAdmin::DatabaseCheck) ----
// Flags of a check.
enum : uint32_t {
    OdCHECK_DUMP = 0x1,                  // hex dump of every reported record into the log file
    OdCHECK_NOT_IN_EXTENT = 0x10,        // report sound objects missing from the all-objects
                                         // extent, and list areas marked 'n'
    OdCHECK_LEAKS = 0x20,                // list leak areas ('L')
    OdCHECK_REPAIR = 0x80000000u,        // delete the records judged fixable; opens exclusively
};

// The type flags of an area of the check's listing: set by the block file's analysis, except
// the S, n, W, X, D and V marks, which the check sets.
enum : uint32_t {
    OdAREA_FREED = 0x1,              // f
    OdAREA_INTERNAL = 0x2,           // i
    OdAREA_USER_HEAD = 0x4,          // U
    OdAREA_USER_TAIL = 0x8,          // u
    OdAREA_FIXED = 0x10,             // x
    OdAREA_MOVABLE = 0x20,           // v
    OdAREA_COMPACT = 0x100,          // B
    OdAREA_DISTRIBUTED = 0x200,      // b
    OdAREA_IN_EXTENT = 0x100000,     // S
    OdAREA_NOT_IN_EXTENT = 0x200000, // n
    OdAREA_OTHER_POSITION = 0x400000,// W
    OdAREA_CORRUPT = 0x01000000,     // X
    OdAREA_NO_CLASS = 0x02000000,    // D
    OdAREA_NO_VERSION = 0x04000000,  // V
    OdAREA_OVERLAPS_NEXT = 0x10000000,   // c
    OdAREA_LEAK = 0x20000000,            // L
    OdAREA_MERGEABLE = 0x40000000,       // M
    OdAREA_OVERLAPS = 0x80000000u,       // C
    OdAREA_CONFLICTS = 0x90000000u,      // either overlap bit
};

// The interface a caller may pass to a check; the check passes it along and calls nothing of it.
class ODCORE_EXPORT OdCheckIOCallback {
public:
    virtual ~OdCheckIOCallback();
};

// The six-letter type column of an area (column receives 6 letters and a NUL): "------", then
// column 1 M, X, D, V; column 2 S, n, W; column 3 c, C; column 4 b, B; column 5 x, v; column 6
// U, u, f, i, L; within a column the last letter whose bit is set wins.
ODCORE_EXPORT void FormatAnalyseType(char* column, unsigned long typeFlags);

// Writes the bytes in lines of 16: "%02x " per byte (three blanks per missing byte on a short
// last line), two blanks, 16 characters (32..127 as themselves, others and missing ones '.'),
// a blank and the line end. Nothing for an empty record or a null log. Returns 1.
ODCORE_EXPORT int DumpRecordBytes(FILE* log, const unsigned char* data, unsigned long length);

// The log file of a maintenance run, named by the top-level key "adminLogFile". It is created
// owner-only (0600) and never through a symbolic link; an existing regular file is replaced.
// Without the key, or when the file cannot be made, the run keeps no log (file() is null).
class ODCORE_EXPORT OdMaintLog {
public:
    OdMaintLog() = default;
    // Flushes and closes.
    ~OdMaintLog();
    OdMaintLog(const OdMaintLog&) = delete;
    OdMaintLog& operator=(const OdMaintLog&) = delete;

    // Opens the file the configuration names: true when a log is kept; name receives its path.
    bool OpenConfigured(std::string& name);
    // Opens path: true on success. A symbolic link at path is refused; an existing regular file
    // is truncated only when it is owned by this process's user.
    bool Open(const std::string& path);
    void Close();
    FILE* file() const { return log; }
    // printf-style text into the log (nothing without one).
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();

private:
    FILE* log = nullptr;
};

// The progress rule of the record-walking workers: before each item a percentage is computed;
// while the status is not negative, it is reported through OdExcept::ActionPending when it
// differs from the last one reported or 32 items passed since (the first item always reports).
// A non-zero answer cancels the run with -2000.
class ODCORE_EXPORT OdMaintProgress {
public:
    explicit OdMaintProgress(OdExcept* except) : except(except) {}
    // Reports percent for the item about to be handled when the rule says so; status becomes
    // -2000 on a cancel. Returns false when the walk must stop.
    bool Step(int percent, int& status);
    // After a walk that was not cancelled: reports 100, the answer not looked at.
    void Finish(int status);

private:
    OdExcept* except;
    int lastPercent = -1;
    int sinceReport = 0;
};

// ---- kinds and names of databases ----
// 1 when the database is of a kind in the mask (OdKIND_* of odregistry.h: 1 plain database,
// 2 dictionary, 4 workspace, 8 master dictionary), else 0 (also for null).
ODCORE_EXPORT int OdBaseKindMatches(const OdBase* database, int kindMask);
// 1 when the two names denote the same database: each name is cut before the separator that
// precedes its last "objects" component ("_objects" with flag 1), then both are compared; flag 2
// compares without regard to case.
ODCORE_EXPORT int OdSameDatabaseName(const OdString& name1, const OdString& name2, int flags);

// The file names of one database location: drive (always empty here), directory, name and
// extension; Path builds one of the location's files.
struct ODCORE_EXPORT fname_set {
    enum Which : int {
        DataFile = 0,         // objects.dat
        IndexFile = 1,        // objects.idx
        DictDataFile = 2,     // _objects.dat
        DictIndexFile = 3,    // _objects.idx
        StatusFile = 4,       // odax.sts
        OwnFile = 5,          // the set's own name and extension
        Directory = 6,        // the directory itself
    };
    // Splits path into directory, name and extension (the extension with its dot).
    void Split(const std::string& path);
    // Directory + name + extension, rebuilt; with dropTrailing a trailing separator is removed
    // when the name is empty.
    std::string Rebuild(bool dropTrailing) const;
    // Takes name and extension into the directory: the whole path is a directory.
    void AsDirectory();
    // The path of a file of the location.
    std::string Path(Which which) const;
    // Creates the directory (one level) when it does not exist: 0 or -2213.
    int MakeDirectory() const;

    std::string drive;
    std::string directory;
    std::string name;
    std::string extension;
};

// Checks a database name that a peer sent to a server before the server maps it: an empty name,
// an absolute path, a drive, or a ".." component is refused with -2002; else 0.
ODCORE_EXPORT int OdCheckServedDatabaseName(const OdString& name);
