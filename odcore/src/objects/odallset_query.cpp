// Queries over an extent: the class's bucket finds the references, which are turned into the
// members of a result set (loaded objects in batches, or lazy references) or into the lazy
// references of a container, with progress reported as the second half of the action.
#include <odcore/odallset.h>

#include <odcore/odbase.h>
#include <odcore/odbasiccontainer.h>
#include <odcore/odbucket.h>
#include <odcore/odcallback.h>
#include <odcore/odchecker.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odquery.h>
#include <odcore/odtransaction.h>

#include <odbasics/odvarray.h>

#include <algorithm>
#include <new>

#include <mutex>

#include "../storage/odextentrun_p.h"

namespace {

constexpr int kUserBreak = -2000;
constexpr int kNotAssigned = -2012;
constexpr int kOtherTransaction = -4008;
constexpr int kNoClass = -2014;
constexpr int kIllegalParam = -2002;
constexpr uint32_t kBatch = 20;
constexpr uint32_t kRun = 64;

// The warning an object that could not be loaded leaves; 0 for codes that leave none.
int LoadWarning(int code) {
    switch (code) {
        case -2310: return 2310;
        case -2041:
        case -2040: return 2041;
        case -2017: return 2017;
        default: return 0;
    }
}

// The second half of an action's progress: 50 for the first of total references, 99 for the
// last; computed in 64 bits so that no count overflows.
short TransferProgress(uint32_t position, uint32_t total) {
    return static_cast<short>(static_cast<uint64_t>(position) * 100u / total / 2u + 50u);
}

// Reports the progress when it changed; a break ends the transfer.
int ReportProgress(OdBase* base, OdExcept* except, uint32_t position, uint32_t total,
                   short& last) {
    const short value = TransferProgress(position, total);
    if (value == last) return 0;
    last = value;
    if (!except) return 0;
    MTXChecker reader("OdAllSet::Query 3", 0, base);
    return except->ActionPending(value) != 0 ? kUserBreak : 0;
}

// The close of an action: 100, then the end, each under the reader lock. A break in either
// turns a success into -2000; an earlier error stays.
int EndAction(OdBase* base, OdExcept* except, int rc, bool reachedEnd) {
    if (!except) return rc;
    if (reachedEnd) {
        MTXChecker reader("OdAllSet::Query 4", 0, base);
        if (except->ActionPending(100) != 0 && rc >= 0) rc = kUserBreak;
    }
    MTXChecker reader("OdAllSet::Query 5", 0, base);
    if (except->ActionTerminated() != 0 && rc >= 0) rc = kUserBreak;
    return rc;
}

OdRef RefAt(OdLList& refs, uint32_t index) {
    OdRef ref;
    refs.Get(index, &ref);
    return ref;
}

}  // namespace

// Binds the extent and runs the bucket query; the part both forms share. The action has been
// started when started is true on return (also on failure).
int OdAllSet::RunExtentQuery(OdBasicQuery* query, OdLockSpec* lock, OdWatchSpec* watch,
                             OdLList& refs, OdTransaction*& restore, bool& switched,
                             bool& started) {
    started = false;
    OdBase* base = GetBase();
    int rc = 0;
    {
        MTXChecker reader("OdAllSet::Query", 0, base);
        rc = Bind(restore, switched);
        if (rc != 0) return rc;
        OdExcept* except = base->GetExcept();
        if (except && except->ActionStarting() != 0) return kUserBreak;
        started = true;
    }
    if (!query) return kIllegalParam;
    OdMetaTypeHandle* handle = GetDescMetaTypeHandle();
    const OdClassId* classId = handle ? handle->GetDescId() : nullptr;
    if (!classId) return kNoClass;
    OdClassId extentClass = *classId;
    OdQuery* prepared = nullptr;
    rc = query->GetQuery(prepared, base, extentClass);
    if (rc != 0) return rc;
    OdClassId queryClass = prepared ? prepared->GetClassId() : extentClass;
    {
        std::lock_guard<std::recursive_mutex> hold(section);
        OdSettleRun(run, cursor);
    }
    return bucket->Query(cursor, extentClass, prepared, queryClass, lock, watch, refs);
}

int OdAllSet::Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
                    OdWatchSpec* watch) {
    OdBase* base = GetBase();
    if (!base) return kNotAssigned;
    if (!result) return kIllegalParam;
    {
        MTXChecker reader("OdAllSet::Query", 0, base);
        if (!result->GetBase()) {
            const int assigned = result->_Assign(base, GetTransaction());
            if (assigned != 0) return assigned;
        } else if (result->GetTransaction() != GetTransaction()) {
            OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
            if (root && root->GetTransactionBehavior() != OdTransactionBehavior(0))
                return kOtherTransaction;
        }
    }
    OdLockSpec* usedLock = lock && !lock->IsNoLock() ? lock : nullptr;
    OdWatchSpec addressed;
    OdWatchSpec* usedWatch = nullptr;
    if (watch && watch->watchMode != 0) {
        addressed = *watch;
        addressed.watcherKey = result->GetCallbackId();
        if (!addressed.method.HasTarget()) addressed.method.Set(result, &OdCallback::Notify);
        usedWatch = &addressed;
    }

    OdTransaction* restore = nullptr;
    bool switched = false;
    bool started = false;
    int error = 0;
    OdLList refs(static_cast<uint16_t>(sizeof(OdRef)), 20, &error);
    int rc = RunExtentQuery(query, usedLock, usedWatch, refs, restore, switched, started);
    OdExcept* except = started ? base->GetExcept() : nullptr;
    int warning = rc > 0 ? rc : 0;
    bool reachedEnd = false;

    if (rc >= 0 && started) {
        rc = 0;
        // The query's own lock and watch are on the objects already: the result set must not
        // place its set-wide ones for them a second time.
        uint32_t lockBits = 0;
        uint32_t watchBits = 0;
        if (usedLock) {
            uint32_t code = 0;
            usedLock->Encode(code);
            lockBits = result->lockCode & code;
            result->lockCode &= ~code;
        }
        if (usedWatch) {
            uint32_t code = 0;
            usedWatch->Encode(code);
            if ((result->watchCode & code) != code) {
                OdMgr* mgr = base->GetMgr();
                const int registered = mgr ? mgr->RegisterCallback(usedWatch) : 0;
                if (registered < 0) rc = registered;
            }
            watchBits = result->watchCode & code;
            result->watchCode &= ~code;
        }

        const uint32_t total = refs.GetCount();
        // The set takes its new elements in one block: growing it step by step would move them
        // and leave blocks behind that large results hand back to the system at every query.
        result->Reserve(static_cast<unsigned long>(result->GetNum()) + total);
        short last = -1;
        if (result->GetAccMethod() == OdINDIRECT) {
            OdMgr* mgr = base->GetMgr();
            OdRef batch[kBatch];
            OdObject* objects[kBatch];
            int results[kBatch];
            for (uint32_t i = 0; i < total && rc == 0; i += kBatch) {
                rc = ReportProgress(base, except, i, total, last);
                if (rc != 0) break;
                const uint32_t count = std::min(kBatch, total - i);
                for (uint32_t k = 0; k < count; ++k) {
                    batch[k] = RefAt(refs, i + k);
                    objects[k] = nullptr;
                    results[k] = 0;
                }
                {
                    MTXChecker reader("OdAllSet::Query", 0, base);
                    mgr->GetList(base, static_cast<short>(count), batch, objects, results,
                                 nullptr, nullptr, nullptr, nullptr);
                }
                for (uint32_t k = 0; k < count; ++k) {
                    if (!objects[k]) {
                        if (const int w = LoadWarning(results[k]); w != 0) warning = w;
                        continue;
                    }
                    if (rc == 0) rc = result->Append(objects[k], 1);
                    objects[k]->Forget();
                }
            }
        } else {
            // The references join in runs over which the progress stays the same, read where
            // the list keeps them (one after the other from the first).
            const auto* all = total ? static_cast<const OdRef*>(refs.Element(0)) : nullptr;
            uint32_t i = 0;
            while (i < total && rc == 0) {
                rc = ReportProgress(base, except, i, total, last);
                if (rc != 0) break;
                uint32_t count = 0;
                do {
                    ++count;
                } while (i + count < total && count < kRun &&
                         TransferProgress(i + count, total) == last);
                uint32_t joined = 0;
                rc = result->AppendReferences(all + i, count, base, joined);
                i += count;
            }
        }
        result->lockCode |= lockBits;
        result->watchCode |= watchBits;
        reachedEnd = true;
    }
    if (started) rc = EndAction(base, except, rc, reachedEnd);
    Restore(restore, switched);
    return rc < 0 ? rc : warning;
}

int OdAllSet::Query(OdBasicQuery* query, OdBasicContainer* result, OdLockSpec*, OdWatchSpec*) {
    OdBase* base = GetBase();
    if (!base) return kNotAssigned;
    if (!result) return kIllegalParam;
    OdTransaction* restore = nullptr;
    bool switched = false;
    bool started = false;
    int error = 0;
    OdLList refs(static_cast<uint16_t>(sizeof(OdRef)), 20, &error);
    int rc = RunExtentQuery(query, nullptr, nullptr, refs, restore, switched, started);
    OdExcept* except = started ? base->GetExcept() : nullptr;
    bool reachedEnd = false;
    if (rc >= 0 && started) {
        rc = 0;
        const uint32_t total = refs.GetCount();
        result->SetExpectedSize(total);
        short last = -1;
        for (uint32_t i = 0; i < total && rc == 0; ++i) {
            rc = ReportProgress(base, except, i, total, last);
            if (rc != 0) break;
            void* element = nullptr;
            OdBasicNode* node = nullptr;
            rc = result->PrepareInsert(element, node, nullptr);
            if (rc != 0 || !element) break;
            new (element) OdOnDemand(RefAt(refs, i), base);
            result->PostInsert(node);
            result->IncrLength(1);
        }
        reachedEnd = true;
    }
    if (started) rc = EndAction(base, except, rc, reachedEnd);
    Restore(restore, switched);
    return rc < 0 ? rc : 0;
}
