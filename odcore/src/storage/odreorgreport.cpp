// The shared pieces of the maintenance walks: report channel, log file and record dump, progress
// rule, record read, record stepping and the batching of the internal transaction.
#include "odreorg_p.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odmgr.h>
#include <odcore/odbuffer.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odnote.h>

#include <odbasics/oderror.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/transact.h>
#include <odsys/odmtobj.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t kUserRecord = 0x04;  // mode-byte bit of object records
// Class numbers of the users, groups and rights: their records never reach a log file.
constexpr uint16_t kFirstRightsClass = 71;
constexpr uint16_t kLastRightsClass = 89;
// Progress forwards an unchanged percentage on the 32nd call since the last report, so at most 31
// calls in a row are swallowed.
constexpr int kReportEvery = 32;

}  // namespace

// Any code not listed counts as not fatal, and that includes 0 and positive values.
bool OdReorgIsFatal(int code) {
    switch (code) {
        case -2034:  // no more space on disk
        case -5109:  // index service could not be loaded
        case -5002:  // could not load module
        case -5159:
        case -5120:
        case -5119:  // the full-text service is missing or incomplete
        case -313:
            return true;
        default:
            return false;
    }
}

OdMetaPersClass* OdPersClassOf(OdMetaType* desc) {
    return desc ? desc->AsMetaPersClass() : nullptr;
}

// The caller keeps bucket and bucketClass from one record to the next, so a run of records of one
// class costs a single lookup. Both are set together: after a failure they hold null and
// OdNO_CLASS_NUMBER, and the next call looks the bucket up again.
int OdReuseClassBucket(OdMgr* manager, uint16_t classNumber, OdLocalBucket*& bucket,
                       uint16_t& bucketClass) {
    if (bucket && bucketClass == classNumber) return 0;
    OdBucket* found = nullptr;
    int r = manager->GetBucket(OdClassId(classNumber, 0), found, 1);
    bucket = r == 0 ? dynamic_cast<OdLocalBucket*>(found) : nullptr;
    // The lookup worked but gave no local bucket, which must not pass as success with a null
    // pointer.
    if (r == 0 && !bucket) r = OdERR_INVALID_CLASS_ID;
    bucketClass = bucket ? classNumber : OdNO_CLASS_NUMBER;
    return r;
}

// ---- OdReorgConfig ----

OdReorgConfig OdReorgConfig::Read() {
    // Each setting is overwritten only if its own lookup returns 0. A missing root, store or key
    // therefore leaves the defaults of OdReorgConfig in place.
    OdReorgConfig config;
    OdRoot* root = *OdRoot::RootCell();
    OdConfigStore* store = root ? root->GetConfig() : nullptr;
    if (!store) return config;
    int32_t kilobytes = 0;
    if (store->Get(OdString("adminCacheSize"), kilobytes) == 0) config.cacheKilobytes = kilobytes;
    unsigned short clear = 0;
    if (store->Get(OdString("adminClearInvalidRefs"), clear) == 0) config.clearInvalidRefs = clear;
    OdString file;
    // A null string must not reach the %s below. A path longer than logFile is cut, but still
    // terminated.
    if (store->Get(OdString("adminLogFile"), file) == 0 && file.StrGet())
        std::snprintf(config.logFile, sizeof config.logFile, "%s", file.StrGet());
    return config;
}

// ---- OdMaintReport ----

OdMaintReport::OdMaintReport(OdBase* database)
    : base(database), except(database ? database->GetExcept() : nullptr) {}

OdMaintReport::~OdMaintReport() { CloseLog(); }

// Text beyond 1023 characters is cut. Without an exception object the message is dropped and
// callbacks stays unchanged, so that counter covers only calls really made.
void OdMaintReport::Note(int code, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!except) return;
    OdInformation info;
    info.text = OdString(text);
    info.value = code;
    ++callbacks;
    except->Information(info);
}

OdString OdMaintReport::Print(const OdRef& ref) const {
    OdString printed;
    if (base && base->GetTypeMgr())
        base->GetTypeMgr()->PrintToOdString(OdT_REF, printed, &ref, nullptr, 1);
    return printed;
}

// The previous log is closed before the path is looked at, so a null or empty path simply ends
// logging.
void OdMaintReport::OpenLog(const char* path) {
    CloseLog();
    if (!path || !*path || !logFile.Open(path)) return;
    Note(0, "Logfile : %s used", path);
}

void OdMaintReport::Log(const char* format, ...) {
    std::FILE* log = logFile.file();
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
}

// Both class bounds are inclusive: 71 and 89 are held back, 70 and 90 are dumped. The bytes
// themselves are not examined, so the caller has to pass the record's real class number.
void OdMaintReport::Dump(const unsigned char* bytes, uint32_t length, uint16_t classNumber) {
    if (!bytes || length == 0) return;
    if (classNumber >= kFirstRightsClass && classNumber <= kLastRightsClass) return;
    DumpRecordBytes(logFile.file(), bytes, length);
}

void OdMaintReport::Flush() { logFile.Flush(); }

void OdMaintReport::CloseLog() { logFile.Close(); }

// Returns true only when ActionPending answered with a nonzero value. A swallowed call returns
// false without asking, so such an answer can arrive some calls late. The negated comparison also
// turns a NaN into 0 before the cast to int.
bool OdMaintReport::Progress(double fraction) {
    // The walk's position against the used clusters is an estimate: records behind the last
    // used cluster count (a file that grew during the run) must not show more than 100.
    if (!(fraction > 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    // The cast truncates: 0.507 becomes 50, and 100 appears only once the fraction reaches 1.0.
    const int percent = static_cast<int>(fraction * 100.0);
    ++sinceReport;
    if (percent == lastPercent && sinceReport < kReportEvery) return false;
    lastPercent = percent;
    sinceReport = 0;
    if (except) ++callbacks;
    return except && except->ActionPending(static_cast<short>(percent)) != 0;
}

// Sends 100 past the throttling in Progress and ignores the answer, since there is nothing left to
// stop.
void OdMaintReport::Finished() {
    if (except) except->ActionPending(100);
}

void OdMaintReport::Totals(const OdReorgTotals& totals, int status) {
    const struct {
        const char* format;
        int32_t value;
    } lines[] = {
        {"Number of Objects : %ld", totals.objects},
        {"Number of refreshed Objects : %ld", totals.refreshed},
        {"Number of converted Objects : %ld", totals.converted},
        {"Number of deleted Objects : %ld", totals.deleted},
        {"Number of defect Objects : %ld", totals.defect},
        {"Number of lost Objects : %ld", totals.lost},
    };
    for (const auto& line : lines) {
        if (line.value == 0) continue;
        char text[128];
        // The formats use %ld, so the 32-bit counter has to be widened to long to match.
        std::snprintf(text, sizeof text, line.format, static_cast<long>(line.value));
        Note(status, "%s", text);
        Log("\n%s --> %d\n", text, status);
    }
}

// ---- record read and stepping ----

namespace {

// A function-local static is initialised on first use, so the switch is valid even if it is called
// during static initialisation elsewhere.
std::atomic<bool>& SteppedReadsSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

// The switch is shared by all readers in the process and is consulted anew by each StepAndRead.
void OdSetSteppedReads(bool on) { SteppedReadsSwitch().store(on); }

// End of file and positive results are reported as 0, so a return of 0 alone does not prove that a
// record was delivered; total, cleared at the start, has to be checked too.
int OdRecordReader::Read(DODO* file, uint32_t position, uint32_t& total) {
    total = 0;
    if (!file || !file->handle) return OdERR_NO_DATABASE;
    OdAutoSync sync(file->GetMtObj());
    const int r = BlkMfRead(file->handle, position, &total, &record,
                            static_cast<uint8_t>(file->flagByte | kUserRecord));
    return r == 0 || r == OdBLK_END_OF_FILE || r > 0 ? 0 : r;
}

// The object header lies behind headerLength leading bytes. With headerLength 16, total must be at
// least 16 + OdRECORD_HEADER_SIZE. On false, header is left untouched.
bool OdRecordReader::Header(uint16_t headerLength, uint32_t total, OdRecordHeader& header) {
    if (total < uint32_t{headerLength} + OdRECORD_HEADER_SIZE) return false;
    uint32_t window = OdRECORD_HEADER_SIZE;
    const unsigned char* at = record.Seek(headerLength, 0, &window);
    // Seek hands back in window how many bytes can be read at the pointer; fewer than a whole
    // header must not be loaded.
    if (!at || window < OdRECORD_HEADER_SIZE) return false;
    header.Load(at, 1);
    return true;
}

bool OdRecordReader::Header(uint16_t headerLength, uint32_t total, uint16_t& classNumber,
                            uint16_t& classVersion, OdRef& ref) {
    OdRecordHeader header;
    if (!Header(headerLength, total, header)) return false;
    classNumber = header.classNumber;
    classVersion = header.classVersion;
    ref = header.GetRef();
    return true;
}

// Returns null unless the whole record can be read through one pointer. The data belongs to the
// member record, which the next read fills again.
const unsigned char* OdRecordReader::Bytes(uint32_t total) {
    uint32_t window = total;
    const unsigned char* at = record.Seek(0, 0, &window);
    return at && window >= total ? at : nullptr;
}

// Two results are kept apart: the return value tells about the step, read about the record's
// content. A walk can thus move past an unreadable record. With the switch off, step and read run
// as two calls, each taking the lock itself.
int OdRecordReader::StepAndRead(DODO* file, uint32_t& walking, uint32_t& position,
                                uint32_t& total, int& read) {
    total = 0;
    read = 0;
    if (!SteppedReadsSwitch().load(std::memory_order_relaxed)) {
        const int r = OdStepRecord(file, walking, position);
        if (r == 0) read = Read(file, position, total);
        return r;
    }
    if (!file || !file->handle) return OdERR_NO_DATABASE;
    OdAutoSync sync(file->GetMtObj());
    // The handle's sequential position is set again before each step, so other use of the same
    // handle between two steps does not shift the walk.
    BlkSetSeqPos(file->handle, walking);
    uint8_t kind = static_cast<uint8_t>(file->flagByte | kUserRecord);
    int readResult = 0;
    const int r = BlkMfStep(file->handle, &kind, &position, &total, &record, &readResult);
    walking = position;
    read = readResult == 0 || readResult == OdBLK_END_OF_FILE || readResult > 0 ? 0 : readResult;
    return r > 0 ? 0 : r;
}

int OdFirstRecord(DODO* file, uint32_t& position) {
    if (!file || !file->handle) return OdERR_NO_DATABASE;
    OdAutoSync sync(file->GetMtObj());
    uint8_t kind = static_cast<uint8_t>(file->flagByte | kUserRecord);
    const int r = BlkFirst(file->handle, 0, nullptr, nullptr, &kind, &position);
    return r > 0 ? 0 : r;
}

int OdStepRecord(DODO* file, uint32_t& walking, uint32_t& position) {
    if (!file || !file->handle) return OdERR_NO_DATABASE;
    OdAutoSync sync(file->GetMtObj());
    BlkSetSeqPos(file->handle, walking);
    int32_t count = 1;
    uint8_t kind = static_cast<uint8_t>(file->flagByte | kUserRecord);
    const int r = BlkStep(file->handle, &count, 0, nullptr, nullptr, &kind, &position, nullptr);
    walking = position;
    return r > 0 ? 0 : r;
}

// The result is at least 1, even for a null file or a failed status call, so it can be used as a
// divisor.
uint32_t OdUsedClusters(DODO* file) {
    BlkStateParam* param = nullptr;
    uint32_t used = 1;
    if (file && file->Status(param) >= 0 && param && file->Status(param) >= 0 &&
        param->highestUsed > 0)
        used = param->highestUsed;
    if (param && file) file->FreeParam(param);
    return used;
}

// ---- OdReorgBatch ----

OdReorgBatch::OdReorgBatch(TransactionManager* manager, OdAdmin* administration,
                           int32_t cacheKilobytes, bool sameLevels)
    : files(manager),
      admin(administration),
      cacheBytes(cacheKilobytes > 0 ? uint64_t(cacheKilobytes) * 1024 : 0),
      innerLevel(cacheKilobytes > 0 ? 1 : 0),
      outerLevel(cacheKilobytes > 0 && sameLevels ? 1 : 0) {}

// A cache size of 0 or less turns batching off; 2048 kilobytes give a limit of 2097152 bytes.
// outerOpen and collecting record separately what was really started and so must be ended later.
void OdReorgBatch::Start() {
    if (cacheBytes == 0 || !files) return;
    outerOpen = files->Begin(outerLevel) >= 0;
    collecting = admin && admin->BeginSessionCollect() == 0;
}

bool OdReorgBatch::Groups() const {
    return cacheBytes != 0 && files != nullptr && outerOpen && files->GetLevel() > 0;
}

// Does nothing and reports success when recordLevels is off. That setting must stay the same until
// the matching CommitRecord or AbortRecord, or the transaction is left unbalanced.
int OdReorgBatch::BeginRecord() {
    if (!files || !recordLevels) return 0;
    const int r = files->Begin(innerLevel);
    return r < 0 ? r : 0;
}

int OdReorgBatch::CommitRecord() {
    if (!files || !recordLevels) return 0;
    const int r = files->Commit(innerLevel);
    return r < 0 ? r : 0;
}

void OdReorgBatch::AbortRecord() {
    if (files && recordLevels) files->Abort(innerLevel);
}

// Belongs between records, because it commits the outer transaction and opens a new one. Usage
// exactly at the limit does not trigger it. fatal is written only on an error, so an earlier value
// survives.
void OdReorgBatch::MemoryCheck(int& fatal) {
    if (cacheBytes == 0 || !files || !outerOpen) return;
    if (files->MemoryInUse(1, 0) <= cacheBytes) return;
    const int committed = files->Commit(outerLevel);
    outerOpen = false;
    // The session collection is ended only after the commit has succeeded.
    if (committed >= 0 && collecting) {
        collecting = false;
        const int ended = admin ? admin->EndSessionCollect() : 0;
        if (ended != 0) fatal = ended;
    }
    // If this fails, outerOpen stays false, and later calls return at once while Groups reports
    // false.
    outerOpen = files->Begin(outerLevel) >= 0;
    if (!collecting) collecting = admin && admin->BeginSessionCollect() == 0;
}

// The commit comes before the end of the collection, as in MemoryCheck, and the first error is the
// one returned. Both flags are cleared, so a second call finds nothing to do.
int OdReorgBatch::End() {
    int status = 0;
    if (cacheBytes == 0 || !files) return 0;
    if (outerOpen) {
        const int committed = files->Commit(outerLevel);
        outerOpen = false;
        if (committed < 0) status = committed;
    }
    if (collecting) {
        collecting = false;
        const int ended = admin ? admin->EndSessionCollect() : 0;
        if (ended < 0 && status == 0) status = ended;
    }
    return status;
}
