// Rebuilding a database after maintenance: the reorganisation (a record-by-record copy of the
// data file into a new one, then the rebuild of every extent and index from the copied
// records), the reindex (the rebuild alone, in place) and the index update (the extents and
// indexes that the dictionary's logs name are dropped, marked and rebuilt for the objects of the
// affected classes). The workers are operations of OdLocalAdmin (odadmin.h); this header holds
// what they share with their callers: the running-mode bits they read, the totals of a run and
// its configuration.
//
// Reports go to the program through the database's exception object as information notes (text
// and code); progress goes to its ActionPending (a non-zero answer cancels with -2000). A log
// file named by "adminLogFile" receives the reports of records that were dropped and the
// totals; it is created owner-only (0600) and never through a symbolic link.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>
#include <string>

// Running-mode bits of the handle that the workers read (the entry points set them before the
// exclusive open).
inline constexpr uint16_t OdRUNMODE_REORG_WANTED = 0x0002;     // a reorganisation run is wanted
inline constexpr uint16_t OdRUNMODE_OLD_FILE_SOURCE = 0x0010;  // source: the old data file
inline constexpr uint16_t OdRUNMODE_INDEX_ONLY = 0x0040;       // reindex: rebuild in place
inline constexpr uint16_t OdRUNMODE_INDEX_UPDATE = 0x0200;     // an index update runs

// Results of the workers beyond the general ones.
inline constexpr int OdERR_NOT_IN_CONTEXT = -2997;        // "call not allowed within that context"
inline constexpr int OdERR_OLDER_FORMAT = -2038;          // source of format 4 or lower: convert
inline constexpr int OdERR_REINDEX_REFUSED = -2603;       // indexes live in the data file
inline constexpr int OdERR_NO_REVISION_LOG = -2097;       // "dictionary has no revision log"
inline constexpr int OdERR_UNIQUE_KEY_STORED = -2028;     // a unique index holds the key already
inline constexpr int OdERR_ILLEGAL_FUNCTION_CALL = -2998; // no run to ask about
// The run completed, but objects the extent held before it could not be carried over (their
// records were unreadable); the report names each.
inline constexpr int OdERR_OBJECTS_NOT_CARRIED = -2058;

// Root flag bits that an index update clears, and the update log entry flags it reads.
inline constexpr uint16_t OdUPDLOG_NEW = 0x0001;
inline constexpr uint16_t OdUPDLOG_UPDATED = 0x0002;
inline constexpr uint16_t OdUPDLOG_REMOVED = 0x0004;
inline constexpr uint16_t OdUPDLOG_EXTENT = 0x8000;  // the entry names the class's extent
// Revision flags the update reads.
inline constexpr uint16_t OdREVLOG_INDEXES_CHANGED = 0x0004;
inline constexpr uint16_t OdREVLOG_STRUCTURE_CHANGED = 0x0020;
// Marks of an update run: on an index spec's state word (to be rebuilt) and on a class
// description's flag word (the class is affected).
inline constexpr uint16_t OdIDX_REBUILD_MARK = 0x0200;
inline constexpr uint16_t OdCLASS_UPDATE_MARK = 0x0400;

// Write flags the rebuild hands to the class storage's write (OdLocalBucket::WriteRecord).
inline constexpr uint32_t OdREBUILD_ENTER = 0x0002;          // enter extents and indexes
inline constexpr uint32_t OdREBUILD_CONVERTED = 0x0004;      // the record data changed
inline constexpr uint32_t OdREBUILD_CLEAR_INVALID = 0x20000; // clear references to missing objects

// The counters of one run, reported at the end (one note per counter that is not zero):
// records examined by the rebuild, objects written back, objects converted in either phase,
// records dropped or unreadable, records with errors that an index-only run leaves in place,
// objects the extent held before the run that it could not carry over.
struct OdReorgTotals {
    int32_t objects = 0;
    int32_t refreshed = 0;
    int32_t converted = 0;
    int32_t deleted = 0;
    int32_t defect = 0;
    int32_t lost = 0;  // objects of the extent before the run that it did not carry over
};

// The configuration of a run, read from the kernel configuration (no section):
// "adminCacheSize" in kilobytes (default 128; 0 or less: every record is a transaction of its
// own), "adminClearInvalidRefs" (default false), "adminLogFile" (default none).
struct ODCORE_EXPORT OdReorgConfig {
    int32_t cacheKilobytes = 128;
    bool clearInvalidRefs = false;
    char logFile[1024] = {};
    // Reads the three keys of the process's configuration; missing keys keep the defaults.
    static OdReorgConfig Read();
};

class OdString;

// Puts the reorganisation file of a finished full run in the place of the data file by one
// rename, which replaces the old file at once (no moment without a data file), and makes the
// directory entry durable. 0, or the rename's file-layer error with both files left as they were.
ODCORE_EXPORT int OdReplaceByReorgFile(const OdString& dataFile, const OdString& reorgFile);
// Removes the reorganisation file of a failed run: 0, also when it is gone already.
ODCORE_EXPORT int OdDiscardReorgFile(const OdString& reorgFile);

class OdAdmin;

// The index file a full reorganisation builds beside the database's own (staged) and the name
// it takes once the run is complete (final): the index service that makes the staged file
// notes both for the administration object of the run; the maintenance entry takes them (and
// the note goes) before the database closes, then renames the staged file into place before the
// data file, or removes it after a failure. The administration object drops a note left at its
// close. Take answers false when nothing is noted.
ODCORE_EXPORT void OdNoteReorgIndexFiles(const OdAdmin* admin, const std::string& final,
                                         const std::string& staged);
ODCORE_EXPORT bool OdTakeReorgIndexFiles(const OdAdmin* admin, std::string& final,
                                         std::string& staged);
