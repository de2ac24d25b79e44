// What the queries of a bucket share among their sources: the bucket query and its two roads
// (odbucketquery*.cpp), sorting and delivery of the results (odquerysort*.cpp), the sub-query over
// given candidates (odsubquery*.cpp) and the set queries: the process-wide query debug level and
// the outputs their traces go to.
//
// Trace outputs: everything a query traces goes to the engine's console (GetConsole), except the
// lines that show stored data, references of objects or keys (debug levels above 20 for
// references, 50 and above for keys); those go only to the query value log, which is off (null)
// until a program installs one.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdBase;
class OdDerivedList;
class OdQPlan;
class OdQTElem;
class smp_io;

// Whether the open levels of the database's current transaction hold a store or deletion of an
// object of the family's classes. Such operations reach the indexes only at the outermost commit
// (the records read inside the transaction show them at once), so until then an index gives the
// keys the objects had before: the index road is not taken for those classes.
bool OdQueuedChangesConcern(OdBase* base, OdDerivedList& family);

// The query debug level: "query" under "debug" of the process configuration, read as a long
// (0 when absent) and kept truncated to 16 bits. It is read at the first query of the process
// and again whenever the kept value is negative, so a configured negative level is read at every
// query. Thresholds: above 0 result counts and the optimised tree; above 1 plans, "ignored:"
// nodes and "sequential loop"; above 3 statistics; above 4 the tree before optimisation; 15 and
// above the plan after each combination; 20 the sorting; above 20 every result entry.
int16_t OdQueryDebugLevel();
// Forgets the kept level: the next OdQueryDebugLevel reads the configuration again.
ODCORE_EXPORT void OdResetQueryDebugLevel();

// Writes text to the console and flushes; nothing without console.
void OdQueryTrace(const char* text);
// caption, the tree printed from root (indentation 0) and an end of line, then a flush.
void OdQueryTraceTree(const char* caption, OdQTElem* root);
// caption and the plan printed with level * 256, then a flush.
void OdQueryTracePlan(const char* caption, OdQPlan& plan, int level);

// The query value log: installs log (null turns it off) and returns the previous one. The log
// is not owned; the caller keeps it alive while it is installed.
ODCORE_EXPORT smp_io* OdSetQueryValueLog(smp_io* log);
// The installed query value log, or null.
smp_io* OdQueryValueLog();

// ---- for the roads of the bucket query ----
class OdAdmin;
class OdLockDesc;
class OdWatchDesc;
class OdLockSpec;
struct OdWatchSpec;
// The lock and watch descriptions of a query's requests for the current transaction and user of
// the administration's object manager (user -3 without one); null for a request not given. The
// caller owns what it receives.
void OdMakeQueryLockDescs(OdAdmin* admin, const OdLockSpec* lock, const OdWatchSpec* watch,
                          OdLockDesc*& lockDesc, OdWatchDesc*& watchDesc);

class OdLocalBucket;
class OdRef;
class MemFile;
class OdMgr;
class OdQTBufCmpArgs;
class OdIndexSpec;
class OdPositionSpec;
class OdPositionalIndexService;
class OdTypeMgr;

// The positional index service behind an unfiltered extent cursor of bucket when it steps runs
// (OdIndexRunService), spec receiving its index description; null otherwise.
OdPositionalIndexService* OdExtentRunService(OdLocalBucket& bucket, OdPositionSpec* cursor,
                                             OdIndexSpec*& spec);
// Up to count entries forward of an extent cursor whose service OdExtentRunService gave, in runs
// (OdSeekForward), each as bucket.SeekRead(cursor, 1, 1, ...) delivers it (the object identity
// with database 0, the class identity stored beside it) into refs; delivered counts them. The
// result is that of the first step that reached none, 0 when every step did.
int OdReadExtentRuns(OdPositionalIndexService& service, OdIndexSpec* spec, const OdTypeMgr& types,
                     OdPositionSpec* cursor, int32_t count, OdRef* refs, int32_t& delivered);
// Segment size of a scan's own record image: a record of one cluster or a few fits in one.
constexpr int32_t OdScanImageSegment = 4096;
// Sets up args of a scan over bucket's extent so that the object comparison reads candidates of
// the bucket's own class into image (OdQTBufCmpArgs::scanImage) instead of through the buffer
// cache: only for a scan that takes no lock and no watch, when bucket is the bucket the object
// manager hands out for its class. Otherwise args stay as they are.
void OdLetScanReadOwnRecords(OdLocalBucket& bucket, OdMgr& manager, const OdLockSpec* lock,
                             const OdWatchSpec* watch, OdQTBufCmpArgs& args, MemFile& image);
// The read right of results a bucket query delivers without reading them (decided by an index
// or by the true tree): the class's read access is asked once (OdLocalBucket::TestAccess, read),
// and an object's own rights are evaluated when they depend on its content (the installed
// OdClassRightsSource). With authorization off every reference may be delivered.
class OdQueryReadRights {
public:
    explicit OdQueryReadRights(OdLocalBucket& bucket) : bucket(bucket) {}
    // 0 when the object may be delivered; otherwise the warning that leaves it out: 2310 without
    // the right, else the access test's code (-2040 under another owner's class lock).
    int Check(const OdRef& ref);
    // True when every object of the class may be read without asking object by object.
    bool AllReadable();
    // Whether the class's access was asked already (AllReadable and Check ask it first).
    bool Asked() const { return asked; }

private:
    void Ask();

    OdLocalBucket& bucket;
    bool asked = false;
    int classResult = 0;
    void* rightsQuery = nullptr;
    unsigned short classRights = 0;
};
