// What the reorganisation, the reindex and the index update share: the report channel with its
// log file and record dump, the progress rule, the record read of the walks, the batching of the
// internal transaction and the codes that end a walk.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odmaint.h>
#include <odcore/odmgr.h>
#include <odcore/odreorg.h>

#include <odbasics/memfile.h>
#include <odstore/blkfile.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <cstdio>
#include <vector>

class DODO;
class OdAdmin;
class OdBase;
class OdExcept;
class OdRecordHeader;
class OdRef;
class TransactionManager;

class OdMetaType;
class OdMetaPersClass;

// The class number of a record that names no class.
inline constexpr uint16_t OdNO_CLASS_NUMBER = 0xFFFF;
// The description as a persistent class, or null.
OdMetaPersClass* OdPersClassOf(OdMetaType* desc);

class OdLocalBucket;
class OdMgr;
// The bucket of a record's class: the one of the last record while the class number is the
// same, else the object manager's (opened when needed). 0, or the look-up's error.
int OdReuseClassBucket(OdMgr* manager, uint16_t classNumber, OdLocalBucket*& bucket,
                       uint16_t& bucketClass);

// Codes of the block file the walks read.
inline constexpr int OdBLK_END_OF_FILE = -326;

// Whether a record's failure ends the walk after that record (disk full, an index service or
// the full-text service missing, the file layer's -313).
bool OdReorgIsFatal(int code);

// The report channel of a maintenance run: information notes through the database's exception
// object, progress through its ActionPending, and the log file of "adminLogFile".
class OdMaintReport {
public:
    explicit OdMaintReport(OdBase* base);
    ~OdMaintReport();
    OdMaintReport(const OdMaintReport&) = delete;
    OdMaintReport& operator=(const OdMaintReport&) = delete;

    // One note with its code.
    void Note(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The reference as the type manager prints it (type 17).
    OdString Print(const OdRef& ref) const;

    // Opens the named log file as the maintenance log does (OdMaintLog: created owner-only, never
    // through a symbolic link, an existing file replaced only when it is a regular file of this
    // user); reports "Logfile : %s used". Without a name, or when it cannot be opened, the run
    // keeps no log.
    void OpenLog(const char* path);
    bool HasLog() const { return logFile.file() != nullptr; }
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The record as lines of 16 bytes: hexadecimal column, then the printable characters.
    // Records of the user, group and right classes are never dumped.
    void Dump(const unsigned char* bytes, uint32_t length, uint16_t classNumber);
    void Flush();
    void CloseLog();

    // The progress rule: reports the percentage when it changed or 32 records went by since the
    // last report (the first always). True when the application cancelled.
    bool Progress(double fraction);
    // The closing 100; the answer is not looked at.
    void Finished();
    // How many times the channel called the application (a note given, a progress reported):
    // whatever the application does runs inside those calls.
    uint32_t Callbacks() const { return callbacks; }
    // One note per counter that is not zero, with the status as code; each also to the log.
    void Totals(const OdReorgTotals& totals, int status);

private:
    OdBase* base;
    OdExcept* except;
    OdMaintLog logFile;
    int lastPercent = -1;
    int sinceReport = 0;
    uint32_t callbacks = 0;
};

// The record buffer of a walk: BlkMfRead under the data file's lock into a memory file of 1024
// bytes growing by 512.
class OdRecordReader {
public:
    OdRecordReader() : record(1024, 512) {}
    // 0 (also for the file's -326) with total the record's length; else the read's error.
    int Read(DODO* file, uint32_t position, uint32_t& total);
    // The object record header behind headerLength bytes: false for a record too short.
    bool Header(uint16_t headerLength, uint32_t total, uint16_t& classNumber,
                uint16_t& classVersion, OdRef& ref);
    // The same header as stored (false for a record too short).
    bool Header(uint16_t headerLength, uint32_t total, OdRecordHeader& header);
    const unsigned char* Bytes(uint32_t total);
    MemFile& Record() { return record; }
    // OdStepRecord, then (when it answers 0) Read of the record stepped to, whose result goes to
    // read (0 when nothing was read): the same positions, bytes, totals and results as the two
    // calls, with the record's first cluster taken from the step's own read of it.
    int StepAndRead(DODO* file, uint32_t& walking, uint32_t& position, uint32_t& total,
                    int& read);

private:
    MemFile record;
};

// The next record of a walk after walking position: its position, or the block file's result.
int OdStepRecord(DODO* file, uint32_t& walking, uint32_t& position);
// The first record's position (the walk starts behind it).
int OdFirstRecord(DODO* file, uint32_t& position);
// Used clusters of the file for the progress percentage (at least 1).
uint32_t OdUsedClusters(DODO* file);

// The batching of the internal transaction: a phase begins the outer level with a session
// collect; records run in inner levels (one each, or a group of them in the rebuild phase);
// after each committed inner level the outer level is committed once its memory exceeds the
// cache size. Without a cache every record is a transaction of its own (both levels 0).
class OdReorgBatch {
public:
    OdReorgBatch(TransactionManager* files, OdAdmin* admin, int32_t cacheKilobytes,
                 bool sameLevels);
    void Start();
    // Whether records may share one inner level: a cache is set and the outer level is open
    // (the file transactions are on), so that an abort of the inner level takes back every write
    // in it made to the transactions' files. See OdReorgRebuildPhase.
    bool Groups() const;
    int BeginRecord();
    // 0 or the commit's error; a positive result counts as 0.
    int CommitRecord();
    void AbortRecord();
    // For a run whose writes all go to files outside the file transactions (a full run's new
    // data file and staged index file): a record's level would hold nothing and its abort take
    // nothing back, so records run in the outer level without one of their own. The outer
    // level and its memory check stay.
    void WithoutRecordLevels() { recordLevels = false; }
    // After a committed record: commits the outer level when its memory exceeds the cache
    // size; an error of the collect becomes fatal (the walk ends after this record).
    void MemoryCheck(int& fatal);
    // The end of a phase: the commit's or the collect's negative result, else 0.
    int End();
    uint64_t CacheBytes() const { return cacheBytes; }

private:
    TransactionManager* files;
    OdAdmin* admin;
    uint64_t cacheBytes;
    int innerLevel;
    int outerLevel;
    bool outerOpen = false;
    bool collecting = false;
    bool recordLevels = true;
};

class OdBucket;
class OdClassDict;
class OdLocalAdmin;
class OdMgr;
class OdRootBlock;

// One run of a reorganisation or reindex: what the set-up settles for the two phases.
struct OdReorgRun {
    OdLocalAdmin* admin = nullptr;
    OdBase* base = nullptr;
    OdMgr* manager = nullptr;
    OdClassDict* dictionary = nullptr;
    OdMaintReport* report = nullptr;
    OdReorgBatch* batch = nullptr;
    OdRecordReader reader;
    OdRootBlock* sourceRoot = nullptr;
    OdRootBlock* destinationRoot = nullptr;
    DODO* source = nullptr;
    DODO* destination = nullptr;
    uint16_t headerLength = 0;
    bool indexOnly = false;
    bool convertIndex = false;
    bool convertCopy = false;
    bool masterDictionary = false;
    bool dictionaryBase = false;
    uint32_t clearFlag = 0;
    OdBucket* extentBucket = nullptr;  // the all-objects extent, after a copy phase
    // The destination blocks whose object the copy phase entered into the all-objects extent
    // (by block id): the rebuild enters those objects into their class extents only.
    std::vector<bool> enteredByCopy;
    // A full run whose new data file is outside the file transactions gathers the copied
    // records' clusters here and writes them in large pieces (odreorg.cpp, CopyRecord).
    bool holdCopies = false;
    BlkHeldRun heldCopies;
    OdReorgTotals totals;
    // Objects the run deleted because a unique index refused their key: reported as illegal
    // records and counted as deleted, so they are not lost objects.
    std::vector<OdObjId> refusedByUniqueIndex;
    int fatal = 0;
    int phase = 1;
    int phases = 1;
};

class OdBucket;
class OdMetaClass;
// The buckets whose extents OdMgr::StoreObjRef (besideAll: StoreObjRefBesideAll) enters an
// object of cls into, in the order its walk enters them: the class's own and its bases', each
// that keeps an extent, a base reached twice once. Enters nothing. 0 with plan; -2090 (and plan
// empty) where the walk would open a bucket first, or the walk's error.
int OdPlanExtents(OdMgr* manager, OdMetaClass* cls, bool besideAll, std::vector<OdBucket*>& plan);

// Whether a full run outside the file transactions gathers its copies (on unless a test
// switches it off to compare both roads).
ODCORE_EXPORT void OdSetHeldReorgCopies(bool on);
// Whether the rebuild enters a record that its bucket would only enter into the extents without
// reading it through the buffer cache (OdLocalBucket::RebuildsAsStored; on unless a test switches
// it off to compare both roads).
ODCORE_EXPORT void OdSetRebuildAsStored(bool on);

// The copy phase: every record of the source into the destination, entered into the
// all-objects extent at its new position. The status (0 at the end of the file).
int OdReorgCopyPhase(OdReorgRun& run);
// The verdicts of OdLocalBucket::RebuildsAsStored on a bucket and class version (the checks of
// the class: running mode, access, description and index paths, transaction level, class
// watches), kept for the calls of this thread after it under a new mark (keep), or no longer
// kept (not keep). The rebuild draws a new mark wherever anything but the road's own entries
// could have run since the last record (a record the general way, a call of the application).
void OdKeepRebuildVerdicts(bool keep);
// Whether the rebuild keeps those verdicts (on unless a test switches it off to compare both
// roads).
ODCORE_EXPORT void OdSetKeptRebuildVerdicts(bool on);

// Whether the rebuild's road past the buffer cache reads a record's part table in place in the
// walk's read of the record where that tells that the table holds, instead of walking it through
// a class buffer on an image (on unless a test switches it off to compare both roads).
ODCORE_EXPORT void OdSetPartTablesReadInPlace(bool on);

// Whether the walks of the copy and rebuild phases read each record with the step that found it
// (OdRecordReader::StepAndRead through BlkMfStep) instead of a step and a read of their own (on
// unless a test switches it off to compare both roads).
ODCORE_EXPORT void OdSetSteppedReads(bool on);

// Whether the rebuild enters an object on the road past the buffer cache through the plan of its
// class's extents (OdPlanExtents) instead of walking the class and its bases for each object (on
// unless a test switches it off to compare both roads).
ODCORE_EXPORT void OdSetPlannedExtents(bool on);

// The rebuild phase: every object of the destination written back through its class's bucket.
// The status (0 at the end of the file).
int OdReorgRebuildPhase(OdReorgRun& run);
