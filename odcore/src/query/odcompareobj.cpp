// Object comparison: one object, stored or in memory, judged against a query tree; and the
// class-description look-up with a one-entry cache.
#include <odcore/odcompareobj.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>
#include <odsys/odthreadmgr.h>

#include <mutex>

#include "qt_storedvalues.h"

namespace {

constexpr int kNoClassDesc = -2003;
constexpr int kDeletedOrNotStored = -2017;
constexpr int kObjectMoved = -2204;
constexpr uint32_t kCompareSection = 18;  // OdCSCompareObject
constexpr char kTrace[] = "OdMgr::CompareObject";

// The section of a database's comparisons: the manager's (11) for an in-process database, else
// its own (18).
uint32_t CompareSectionOf(OdBase* base) {
    return base && base->GetCommMode() == 1 ? OdCSOdMgr : kCompareSection;
}

// Section 18 of a database without thread manager.
std::recursive_mutex& OwnCompareSection() {
    static std::recursive_mutex section;
    return section;
}

// The mutex that stands for section number without thread manager: the manager's own for its
// section, else the comparisons' own.
std::recursive_mutex& OwnSectionFor(uint32_t number, std::recursive_mutex& ownManagerSection) {
    return number == OdCSOdMgr ? ownManagerSection : OwnCompareSection();
}

// Enters and leaves a comparison's section: through the thread manager when there is one, else
// through the mutex that stands for it.
void EnterCompareSection(OdThreadMgr* threads, uint32_t number, std::recursive_mutex& own) {
    if (threads)
        threads->BeginCriticalSection(number, kTrace);
    else
        own.lock();
}

void LeaveCompareSection(OdThreadMgr* threads, uint32_t number, std::recursive_mutex& own) {
    if (threads)
        threads->EndCriticalSection(number, kTrace);
    else
        own.unlock();
}

// A failed read of one object, as the warning that lets the query go on.
int FoldReadStatus(int status) {
    switch (status) {
    case OdERR_FOREIGN_REFERENCE:
        return OdWARN_FOREIGN_REFERENCES;
    case OdERR_NO_RIGHT:
        return OdWARN_INACCESSIBLE_OBJECTS;
    case OdERR_NO_ACCESS:
    case OdERR_LOCK_REFUSED:
        return OdWARN_LOCKED_OBJECTS;
    case kObjectMoved:
    case OdERR_OTHER_CLASS:
        return status;
    default:
        return OdWARN_UNSTORED_OBJECTS;
    }
}

OdClassId ClassIdOf(OdMetaPersClass* cls) {
    if (!cls) return *OdInvalidClassId();
    // GetDescId binds the handle's id on its first call and answers the same afterwards.
    const OdClassId* bound = cls->handle ? cls->handle->GetDescId() : nullptr;
    return bound ? *bound : cls->descid;
}

// The tree judged on the record's bytes (buf->record): through the arguments' stored-value
// program when it was laid out for the tree and the record's class and answers, else by the
// tree's Evaluate.
short EvaluateRecord(OdQTBufCmpArgs* buf, OdQTElem* root, int& status) {
    const OdStoredValueProgram* program = buf->storedValuesProgram;
    if (program && program->Answers(root, buf->classDesc)) {
        const int answer = program->Evaluate(buf);
        if (answer >= 0) return static_cast<short>(answer);
    }
    return root->Evaluate(buf, status);
}

// A candidate of a scan read through the scan's own image (OdQTBufCmpArgs::scanImage): taken
// for a candidate of the scan bucket's class number under the class description and the tree
// the previous candidates were decided with, when that tree reads stored values, the bucket
// reads the record for the scan and the record holds its class's whole layout. result and
// status as the evaluation gives them; false when not taken, with nothing changed. laidOut:
// the caller found the arguments' program laid out for root and buf->storedValuesClass, which
// is then the record's class here, so that it answers without asking again.
bool CompareFromScanImage(OdQTBufCmpArgs* buf, OdQTElem* root, const OdRef& ref, short& result,
                          int& status, bool laidOut = false) {
    OdMetaPersClass* cls = buf->classDesc;
    if (!cls || ref.GetClassId().GetClass() != buf->scanClassNumber ||
        !(ClassIdOf(cls) == ref.GetClassId()) || buf->storedValuesTree != root ||
        buf->storedValuesClass != cls || !buf->storedValuesUsable)
        return false;
    const unsigned char* bytes = nullptr;
    uint32_t total = 0;
    if (buf->scanBucket->ReadForScan(ref, *buf->scanImage, bytes, total, buf->scanRun) != 0 ||
        !OdRecordHoldsLayout(total - OdRECORD_HEADER_SIZE, cls->numVarMembers,
                             cls->fixedDiskSize))
        return false;
    buf->record = bytes + OdRECORD_HEADER_SIZE;
    buf->recordLength = total - OdRECORD_HEADER_SIZE;
    const int answer = laidOut ? buf->storedValuesProgram->Evaluate(buf) : -1;
    if (answer >= 0)
        result = static_cast<short>(answer);
    else
        result = laidOut ? root->Evaluate(buf, status) : EvaluateRecord(buf, root, status);
    buf->record = nullptr;
    buf->recordLength = 0;
    return true;
}

// What the scan's run of records left to be done, done before a read of another way (the
// ordinary read, a footprint followed).
void SettleScanRun(OdQTBufCmpArgs* buf) {
    if (buf->scanRun && buf->scanBucket) buf->scanBucket->SettleScanRun(*buf->scanRun, false);
}

}  // namespace

// The section of one comparison: 11 for an in-process database, else 18; entered on demand,
// left by the destructor.
class OdMgr::CompareSection {
public:
    CompareSection(OdMgr* manager, OdBase* base, std::recursive_mutex& ownManagerSection)
        : threads(manager->GetThreadMgr()),
          number(CompareSectionOf(base)),
          own(OwnSectionFor(number, ownManagerSection)) {}
    ~CompareSection() { Leave(); }
    void Enter() {
        if (entered) return;
        EnterCompareSection(threads, number, own);
        entered = true;
    }
    void Leave() {
        if (!entered) return;
        LeaveCompareSection(threads, number, own);
        entered = false;
    }
    CompareSection(const CompareSection&) = delete;
    CompareSection& operator=(const CompareSection&) = delete;

private:
    OdThreadMgr* threads;
    uint32_t number;
    std::recursive_mutex& own;
    bool entered = false;
};

int OdGetClassDesc(OdBase* base, const OdClassId& id, OdMetaType*& desc, OdClassId* cached) {
    if (cached && desc && *cached == id) return 0;
    desc = nullptr;
    OdClassDict* dictionary = base ? base->GetDictionary() : nullptr;
    if (!dictionary) return OdERR_ILLEGAL_PARAM;
    const int r = dictionary->GetDescById(desc, id.GetClass());
    if (r != 0) {
        desc = nullptr;
        return r;
    }
    if (cached) *cached = id;
    return desc ? 0 : kNoClassDesc;
}

short OdMgr::CompareObject(OdQTree* tree, OdQTCmpArg* args, OdLockSpec* lock, OdWatchSpec* watch,
                           int& status) {
    status = 0;
    OdQTElem* root = tree ? tree->GetElem() : nullptr;
    if (!root || !args) {
        status = OdERR_ILLEGAL_PARAM;
        return 0;
    }
    if (root->AsTrueElem()) return 1;
    if (root->AsFalseElem()) return 0;

    OdBase* base = GetDatabase();
    args->base = base;
    CompareSection section(this, base, ownManagerSection);
    const int32_t kind = args->GetType();

    if (kind == OdQT_MEMORY_ARGS || kind == OdQT_MERGE_ARGS) {
        auto* mem = static_cast<OdQTMemoryCmpArgs*>(args);
        if (!mem->object) {
            status = OdWARN_UNSTORED_OBJECTS;
            return 0;
        }
        section.Enter();
        OdMetaPersClass* cached = mem->classDesc ? mem->classDesc->AsMetaPersClass() : nullptr;
        OdObject* object = cached ? cached->GetObject(mem->object)
                                  : static_cast<OdObject*>(mem->object);
        const OdClassId& id = object->GetClassId();
        if (!mem->classDesc || !cached || !(ClassIdOf(cached) == id)) {
            OdMetaType* found = nullptr;
            OdClassDict* dictionary = base ? base->GetDictionary() : nullptr;
            status = dictionary ? dictionary->GetDescById(found, id.GetClass())
                                : OdERR_ILLEGAL_PARAM;
            if (status == 0 && !found) status = kNoClassDesc;
            if (status != 0) return 0;
            mem->classDesc = found;
        }
        mem->value = mem->object;
        short result = 0;
        if (status >= 0) result = root->Evaluate(args, status);
        return result;
    }
    if (kind != OdQT_BUFFER_ARGS) return 0;

    auto* buf = static_cast<OdQTBufCmpArgs*>(args);
    OdRef ref = buf->ref;

    // Result-list shortcut: the index scan of the root's node decided the candidates.
    OdQList* list = root->planNode ? root->planNode->result : nullptr;
    OdQListEntry* entry = nullptr;
    uint32_t position = 0;
    if (list) {
        entry = list->Find(ref, &position);
        if (!entry) return 0;
        constexpr uint16_t both = OdQListEntry::DECIDED | OdQListEntry::CONFIRMED;
        if ((entry->flags & both) == both) return 1;
    }

    section.Enter();
    const short result = JudgeStored(root, buf, ref, lock, watch, status, section, false);
    section.Leave();

    if (entry) {
        if (result) {
            entry->flags |= OdQListEntry::DECIDED | OdQListEntry::CONFIRMED;
        } else {
            delete[] entry->sortValues;
            entry->sortValues = nullptr;
            list->Delete(position, 0);
        }
    }
    if (status == OdERR_OTHER_CLASS) SettleScanRun(buf);
    return FinishStored(tree, buf, ref, lock, watch, result, status);
}

void OdMgr::ScanSectionHold::Leave() {
    LeaveCompareSection(threads, number, *own);
    entered = false;
}

short OdMgr::CompareScanCandidate(OdQTElem* root, OdQTBufCmpArgs* buf, int& status,
                                  ScanSectionHold* hold) {
    // CompareObject's way up to the judgement, for what a scan hands over: a tree that is not
    // constant (it was laid out), buffer arguments, no lock or watch, and no result list.
    const OdStoredValueProgram* program = buf ? buf->storedValuesProgram : nullptr;
    if (!root || !program || !program->Answers(root, buf->storedValuesClass) ||
        !buf->scanImage || !buf->scanBucket || (root->planNode && root->planNode->result)) {
        if (hold) hold->Release();
        return CompareObject(root, buf, nullptr, nullptr, status);
    }
    status = 0;
    short result = 0;
    if (hold) {
        // The section CompareObject's CompareSection would enter, entered once for the
        // candidates that follow while the hold keeps it.
        if (!hold->entered) {
            OdBase* base = GetDatabase();
            hold->base = base;
            hold->threads = GetThreadMgr();
            hold->number = CompareSectionOf(base);
            hold->own = &OwnSectionFor(hold->number, ownManagerSection);
            EnterCompareSection(hold->threads, hold->number, *hold->own);
            hold->entered = true;
        }
        buf->base = hold->base;
        if (CompareFromScanImage(buf, root, buf->ref, result, status, true)) {
            if (status != OdERR_OTHER_CLASS) return result;
            hold->Release();
            SettleScanRun(buf);
            const OdRef ref = buf->ref;
            return FinishStored(root, buf, ref, nullptr, nullptr, result, status);
        }
        // The ordinary read gives its image back outside the section: it takes its own.
        hold->Release();
    }
    OdBase* base = GetDatabase();
    buf->base = base;
    CompareSection section(this, base, ownManagerSection);
    OdRef ref = buf->ref;
    section.Enter();
    const bool scanTried = hold != nullptr;
    if (scanTried || !CompareFromScanImage(buf, root, ref, result, status))
        result = JudgeStored(root, buf, ref, nullptr, nullptr, status, section, true);
    section.Leave();
    if (status != OdERR_OTHER_CLASS) return result;
    // FinishStored changes nothing for any other status.
    SettleScanRun(buf);
    return FinishStored(root, buf, ref, nullptr, nullptr, result, status);
}

short OdMgr::JudgeStored(OdQTElem* root, OdQTBufCmpArgs* buf, OdRef& ref, OdLockSpec* lock,
                         OdWatchSpec* watch, int& status, CompareSection& section,
                         bool scanTried) {
    OdBase* base = GetDatabase();
    short result = 0;
    // A scan that takes no lock and no watch reads an object nobody holds into its own image:
    // registering an image and a descriptor would leave nothing behind.
    if (!scanTried && buf->scanImage && buf->scanBucket && !lock && !watch &&
        CompareFromScanImage(buf, root, ref, result, status))
        return result;
    SettleScanRun(buf);

    bool readFailed = false;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    const uint32_t transaction = objects ? objects->CurrentTransaction() : 0;
    const auto level = static_cast<int16_t>(objects ? objects->CurrentLevel() : 0);
    auto unregister = [&]() {
        if (objects) objects->UnregisterClient(ref, transaction, 0);
    };
    OdPersClassBuffer buffer(buffers.get(), transaction, base ? base->GetTypeMgr() : nullptr);
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    if (ref.GetDatabase() != 0) {
        status = OdERR_FOREIGN_REFERENCE;
    } else {
        buffer.Register(ok, id, hit, level, OdREG_READ, 1);
        if (!ok || !buffer.GetEntry()) status = kDeletedOrNotStored;
    }
    OdBucket* bucket = nullptr;
    if (status == 0) status = GetBucket(ref.GetClassId(), bucket, 1);
    if (status >= 0 && bucket) {
        if (lock || watch) {
            status = bucket->Get(&buffer, ref, lock, watch, 0, hit, nullptr, 0, nullptr,
                                 nullptr, nullptr, nullptr, 0);
        } else if (auto* local = dynamic_cast<OdLocalBucket*>(bucket)) {
            status = local->ReadRecord(&buffer, ref, nullptr, nullptr, 0, hit, nullptr,
                                       nullptr, OdREAD_NO_EXTRACT);
        } else {
            status = bucket->Get(&buffer, ref, nullptr, nullptr, 0, hit, nullptr, 0, nullptr,
                                 nullptr, nullptr, nullptr, 0);
        }
    }
    // The record's bytes when the image holds them in one piece: the header and, for a tree
    // that allows it, the member values are read from them directly.
    const unsigned char* bytes = nullptr;
    uint32_t total = 0;
    OdRecordHeader header;
    if (status == 0) {
        OdBufInfo* image = buffer.GetEntry();
        if (image && image->dataLength >= OdRECORD_HEADER_SIZE) {
            total = image->dataLength;
            uint32_t window = total;
            bytes = image->image.Seek(image->prefixLength, 0, &window);
            if (window < total) bytes = nullptr;
        }
        if (bytes)
            header.Load(bytes, 1);
        else
            buffer.ReadHeader(header);
        const OdRef stored = header.GetRef();
        if (!(stored.GetObjId().GetLow() == ref.GetObjId().GetLow() &&
              stored.GetObjId().GetHigh() == ref.GetObjId().GetHigh()) ||
            header.classNumber != ref.GetClassId().GetClass()) {
            status = kDeletedOrNotStored;
        } else if (header.classVersion != ref.GetClassId().GetVersion()) {
            // Stored under another version of its class: compared as stored.
            const OdClassId version(header.classNumber, header.classVersion);
            ref = version;
            buf->ref = version;
        }
    }
    readFailed = status != 0;
    bool described = true;
    if (status == 0) {
        OdMetaPersClass* cls = buf->classDesc;
        if (!cls || !(ClassIdOf(cls) == ref.GetClassId())) {
            cls = nullptr;
            int r = bucket->GetClassDesc(ref.GetClassId(), cls);
            if (r != 0 || !cls || !(cls->descid == ref.GetClassId())) {
                cls = nullptr;
                OdMetaType* found = nullptr;
                OdClassDict* dictionary = base ? base->GetDictionary() : nullptr;
                r = dictionary ? dictionary->GetDescByVersion(found, ref.GetClassId())
                               : OdERR_ILLEGAL_PARAM;
                if (r == 0) cls = found ? found->AsMetaPersClass() : nullptr;
                if (r == 0 && !cls) r = kNoClassDesc;
            }
            if (r != 0) {
                status = r;
                described = false;
            } else {
                buf->classDesc = cls;
            }
        }
    }
    if (status == 0) {
        OdMetaPersClass* cls = buf->classDesc;
        if (buf->storedValuesTree != root || buf->storedValuesClass != cls) {
            buf->storedValuesTree = root;
            buf->storedValuesClass = cls;
            buf->storedValuesUsable = OdTreeReadsStoredValues(root, base, cls);
            // The records of that class are judged through the program from now on.
            if (OdStoredValueProgram* program = buf->storedValuesProgram) {
                if (buf->storedValuesUsable)
                    program->Build(root, cls);
                else
                    program->Clear();
            }
        }
        // The values are read from the record's bytes when the tree allows it and the
        // record holds the whole layout of its class.
        const unsigned char* record = nullptr;
        uint32_t length = 0;
        if (buf->storedValuesUsable && bytes &&
            OdRecordHoldsLayout(total - OdRECORD_HEADER_SIZE, cls->numVarMembers,
                                cls->fixedDiskSize)) {
            record = bytes + OdRECORD_HEADER_SIZE;
            length = total - OdRECORD_HEADER_SIZE;
        }
        if (record) {
            buf->record = record;
            buf->recordLength = length;
            result = EvaluateRecord(buf, root, status);
            buf->record = nullptr;
            buf->recordLength = 0;
        } else {
            buffer.Seek(OdRECORD_HEADER_SIZE);
            OdClassBuffer members(buffer, cls->numVarMembers, cls->fixedDiskSize);
            buf->memberBuffer = &members;
            result = root->Evaluate(buf, status);
            buf->memberBuffer = nullptr;
        }
        if (!result && (lock || watch) && objects) {
            OdLockDesc lockDesc(lock, transaction, objects->CurrentUser());
            OdWatchDesc watchDesc(watch, transaction);
            objects->UnLockWatchTree(ref, lock ? &lockDesc : nullptr,
                                     watch ? &watchDesc : nullptr, nullptr, 1);
        } else {
            unregister();
        }
    } else if (readFailed) {
        result = 0;
        status = FoldReadStatus(status);
        unregister();
    } else if (!described) {
        result = 0;  // the look-up's status stays as it is
    }
    section.Leave();  // before the image is given back
    return result;
}

short OdMgr::FinishStored(OdQTree* tree, OdQTBufCmpArgs* buf, const OdRef& ref,
                          OdLockSpec* lock, OdWatchSpec* watch, short result, int& status) {
    // A moved object left its footprint behind: compare it at its new place.
    if (status == OdERR_OTHER_CLASS && ref.GetClassId().GetClass() == OdFOOTPRINT_CLASS_NUMBER) {
        OdObject* object = nullptr;
        OdRef moved = ref;
        const int r = Get(object, moved, GetDatabase(), nullptr, nullptr);
        if (object) object->Forget();
        if (r != kObjectMoved) {
            status = r;
            return 0;
        }
        buf->ref = moved;
        if (moved.GetDatabase() != 0) {
            status = OdWARN_FOREIGN_REFERENCES;
            return 0;
        }
        buf->classDesc = nullptr;
        buf->memberBuffer = nullptr;
        return CompareObject(tree, buf, lock, watch, status);
    }
    // A record of another class under the id, not a footprint: the object asked for is gone.
    if (status == OdERR_OTHER_CLASS) status = OdWARN_UNSTORED_OBJECTS;
    return result;
}
