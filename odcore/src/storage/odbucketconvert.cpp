// The conversion of a bucket's class extent between class versions: every object stored in an
// older version than the newest of its class is read, converted by the newest description
// (OdMgr::ConvertRecordImage, the descriptions' ConvertRecord) and written back, in batches of
// nested levels of the database's transaction manager, with progress and reports through the
// database's exception object.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odobjmgr.h>

#include <odbasics/oderror.h>
#include <odstore/ftrans.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <cstdio>

#include "odextentcursor_p.h"

namespace {

constexpr int32_t kDefaultBatchKilobytes = 128;
constexpr uint16_t kVersionConversionRuns = 0x0080;

// "adminCacheSize" of the process configuration: the batch size in KB.
int32_t BatchKilobytes() {
    // The default comes back on a missing root, a missing configuration or a failed Get, whatever
    // Get may have left in value.
    OdRoot* root = *OdRoot::RootCell();
    int32_t value = kDefaultBatchKilobytes;
    if (!root || !root->GetConfig() ||
        root->GetConfig()->Get(OdString("adminCacheSize"), value) != 0)
        return kDefaultBatchKilobytes;
    return value;
}

// Without an exception object the message is dropped, so callers need no test of their own.
void Inform(OdExcept* except, const OdString& text, int32_t value) {
    if (!except) return;
    OdInformation info;
    info.text = text;
    info.value = value;
    except->Information(info);
}

// The format must take exactly one long. Text beyond 95 characters is cut off by snprintf.
OdString Formatted(const char* format, long value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return OdString(text);
}

// A null handle, an unresolved description and a class that is not persistent all give null, so
// callers have one case to test.
OdMetaPersClass* DescriptionOf(OdMetaTypeHandle* handle) {
    OdMetaType* desc = handle ? handle->GetClassDesc() : nullptr;
    return desc ? desc->AsMetaPersClass() : nullptr;
}


}  // namespace

// Walks the source's extent with a cursor and hands each outdated object to ConvertObject of the
// bucket of its class. Reaching the end gives 0 even if single objects failed; those show only in
// the reports and counts. A negative result means that the preconditions, the cursor or a batch
// commit failed, or that the user broke off.
int OdLocalBucket::Convert(OdBucket* source) {
    OdMetaPersClass* stored = source ? DescriptionOf(source->GetClassHandle()) : nullptr;
    OdMetaPersClass* wanted = DescriptionOf(classHandle);
    if (!stored || !wanted) return OdERR_INVALID_CLASS_ID;
    // The two buckets may differ in class version but not in class number.
    if (stored->descid.GetClass() != wanted->descid.GetClass()) return OdERR_CONVERSION_FAILED;
    OdClassDict* dict = database ? database->GetDictionary() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!dict || !manager) return OdERR_NO_DATABASE;
    OdExcept* except = database->GetExcept();
    // This may be null; objects are then converted without batches or nested levels.
    TransactionManager* files = ConversionTransactions();

    // The newest version met last and the stored version met last.
    OdMetaTypeHandle* newest = source->GetClassHandle();
    // Both handles are kept from object to object, so that neighbours of the same class or version
    // need no new dictionary look-up.
    OdMetaTypeHandle* version = source->GetClassHandle();
    OdExtentCursor cursor(source);
    if (!cursor.Get()) return OdERR_BUCKET_NOT_IMPLEMENTED;
    if (except) except->Reset(0);
    OdRef ref;
    int r = source->SeekRead(cursor.Get(), 0, 0, ref, nullptr, nullptr, 0);
    const int32_t total = source->GetNum(OdEXTENT_INDEX);

    const int32_t kilobytes = BatchKilobytes();
    Inform(except, Formatted("Cache of : %ldKB used", kilobytes), 0);
    // The default of 128 KB gives 131072 bytes. Zero or a negative setting turns batching off.
    const uint64_t batchBytes = kilobytes > 0 ? uint64_t(kilobytes) * 1024 : 0;
    const bool batching = batchBytes > 0 && files;
    bool batchOpen = false;
    if (batching) batchOpen = files->Begin(1) >= 0;
    const int nested = batching ? 1 : 0;

    long visited = 0, attempts = 0, failures = 0;
    // Objects converted in the open batch: a batch that cannot be committed loses them all.
    long convertedInBatch = 0;
    // ref is captured by reference, so the text names the object it holds at the time of the call.
    // For a batch that fails to commit inside the loop, that is the last object handled, not
    // necessarily the cause.
    auto report = [&](int code) {
        OdString printed;
        database->GetTypeMgr()->PrintToOdString(OdT_REF, printed, &ref, nullptr, 1);
        OdString text("could not convert object : ");
        text += printed;
        Inform(except, text, code);
    };
    // Commits the open batch; a failure counts every object converted in it as failed.
    auto commitBatch = [&]() {
        // Cleared before the commit, so that a failed batch is not committed a second time after
        // the loop.
        batchOpen = false;
        int committed = files->Commit(1);
        if (committed > 0) committed = 0;
        // If 10 objects were tried, 2 failed on their own and the batch holding the other 8 is
        // lost, failures goes from 2 to 10.
        if (committed < 0) failures += convertedInBatch;
        convertedInBatch = 0;
        return committed;
    };
    // One object in its own nested level: committed when converted, else aborted.
    auto convertOne = [&](OdLocalBucket* target, OdMetaPersClass* oldDesc) {
        ++attempts;
        if (files && files->Begin(nested) < 0) return OdERR_CONVERSION_FAILED;
        const int one = target->ConvertObject(ref, oldDesc);
        if (files) {
            if (one == 0) {
                const int committed = files->Commit(nested);
                if (committed < 0) return committed;
                // Without batching no later commit can lose this object, so there is nothing to
                // count.
                if (batching) ++convertedInBatch;
                return 0;
            }
            files->Abort(nested);
        }
        return one;
    };
    for (uint32_t i = 0; r >= 0; ++i) {
        // The product is formed in 64 bits because i * 100 would overflow 32 bits beyond 42949672
        // objects. Object 50 of 200 gives 25; an empty or unknown total gives 0.
        const short progress =
            total > 0 ? static_cast<short>(uint64_t{i} * 100 / static_cast<uint32_t>(total)) : 0;
        // A break is noticed before the object is counted or touched. The open batch is still
        // committed after the loop, so work done so far is kept if that commit succeeds.
        if (r == 0 && except && except->ActionPending(progress) != 0) r = OdERR_USER_BREAK;
        if (r < 0) break;
        ++visited;
        const OdClassId& id = ref.GetClassId();
        if (id == stored->descid) {
            // stored only names the layout to start from; ConvertObject itself asks the dictionary
            // for the version to convert to.
            if (!(id == wanted->descid)) r = convertOne(this, stored);
        } else {
            // An object of another class or version in the extent.
            if (!newest || !newest->GetDescId() || newest->GetDescId()->GetClass() != id.GetClass())
                r = dict->GetNewestVersion(newest, id.GetClass());
            if (r == 0 && !(*newest->GetDescId() == id)) {
                if (!version || !version->GetDescId() || !(*version->GetDescId() == id))
                    r = dict->GetHandleByVersion(version, id);
                OdMetaPersClass* from = r == 0 ? DescriptionOf(version) : nullptr;
                OdMetaPersClass* to = r == 0 ? DescriptionOf(newest) : nullptr;
                if (from && to && !(from->descid == to->descid)) {
                    OdBucket* bucket = nullptr;
                    // An extent also lists objects of derived classes, so such an object is read
                    // and written through the bucket of its own class, which is opened if
                    // necessary.
                    r = manager->GetBucket(to->descid, bucket, 1);
                    OdLocalBucket* local = bucket ? dynamic_cast<OdLocalBucket*>(bucket) : nullptr;
                    if (r == 0) r = local ? convertOne(local, from) : OdERR_BUCKET_NOT_IMPLEMENTED;
                }
            }
        }
        if (r < 0) {
            ++failures;
            // The size is tested after an object is done, so a batch can exceed the limit by what
            // the last object added.
            report(r);
        } else if (batchOpen && files->MemoryInUse(1, 0) > batchBytes) {
            // A batch that cannot be committed ends the run: what it held is lost.
            r = commitBatch();
            if (r < 0) {
                report(r);
                break;
            }
            // If no new batch can be started, the rest of the run goes on with the level of each
            // object alone.
            batchOpen = files->Begin(1) >= 0;
        }
        // This overwrites r, which is why a failed object does not stop the run.
        if (r != OdERR_END_OF_SET) r = source->SeekRead(cursor.Get(), 1, 1, ref, nullptr, nullptr, 0);
    }
    if (batchOpen) {
        const int committed = commitBatch();
        if (committed < 0) {
            report(committed);
            // A user break or a cursor error keeps its own code; the commit failure becomes the
            // result only where the walk had otherwise ended normally.
            if (r >= 0 || r == OdERR_END_OF_SET) r = committed;
        }
    }
    if (r == OdERR_END_OF_SET) r = 0;
    if (r == 0 && except) except->ActionPending(100);
    if (visited) Inform(except, Formatted("Number of Objects : %ld", visited), 0);
    if (attempts)
        Inform(except, Formatted("Number of converted Objects : %ld", attempts - failures), 0);
    if (failures) Inform(except, Formatted("Number of Object conversion failures : %ld", failures), 0);
    return r;
}

TransactionManager* OdLocalBucket::ConversionTransactions() {
    return database ? database->InternalTransaction() : nullptr;
}

// Reads the record into a buffer, converts it there to the newest version in the dictionary and
// writes it back. On success ref carries the class version now stored. Nothing is read or written
// if oldDesc is already the newest.
int OdLocalBucket::ConvertObject(OdRef& ref, OdMetaPersClass* oldDesc) {
    if (!oldDesc) return OdERR_ILLEGAL_PARAM;
    OdClassDict* dict = database ? database->GetDictionary() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!dict || !manager) return OdERR_NO_DATABASE;
    OdMetaType* found = nullptr;
    if (const int rc = dict->GetNewestDesc(found, oldDesc->descid.GetClass()); rc != 0) return rc;
    OdMetaPersClass* newest = found ? found->AsMetaPersClass() : nullptr;
    if (!newest) return OdERR_INVALID_CLASS_ID;
    if (newest->descid == oldDesc->descid) return 0;
    if (ref.GetDatabase() != 0) return OdERR_FOREIGN_REFERENCE;

    OdObjMgr* objects = admin->GetLockManager();
    OdPersClassBuffer buffer(manager->GetBuffers(), objects ? objects->CurrentTransaction() : 0,
                             database->GetTypeMgr(), OdFLAT);
    int r = Get(&buffer, ref, nullptr, nullptr, 1, 0, nullptr, 0, nullptr, nullptr, nullptr,
                nullptr, 0);
    if (r < 0) return r;
    OdRecordHeader header;
    buffer.ReadHeader(header);
    // The record itself decides which version it is in; the caller's oldDesc, taken from the
    // extent entry, may be out of step with it.
    const OdClassId recorded(header.classNumber, header.classVersion);
    if (recorded == newest->descid) {
        // Converted before.
        ref = newest->descid;
    } else {
        // The record's header names the layout it is in.
        OdMetaPersClass* from = oldDesc;
        if (!(recorded == oldDesc->descid)) {
            OdMetaType* exact = nullptr;
            r = dict->GetDescByVersion(exact, recorded);
            from = r == 0 && exact ? exact->AsMetaPersClass() : nullptr;
        }
        // The conversion works on a copy, so that ref keeps its class if it fails. The copy is
        // given the recorded version to agree with the image in the buffer.
        OdRef converted(ref);
        converted = recorded;
        r = from ? manager->ConvertRecordImage(&buffer, converted, from, newest)
                 : OdERR_CONVERSION_FAILED;
        if (r == 0) {
            ref = converted.GetClassId();
        } else if (!(database->GetRunningMode() & kVersionConversionRuns)) {
            r = OdERR_CONVERSION_FAILED;
        }
    }
    // After an error the write is skipped, and the stored record stays in its old layout.
    if (r >= 0) r = WriteRecord(&buffer, ref, nullptr, OdSTORE_FORCE);
    return r;
}
