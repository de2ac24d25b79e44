// Reference-list queries: a bucket tests the references of a list against a query tree, reading
// each object's record; the driver of a set query resolves a sub-query's list database by
// database, follows objects that moved to other databases, and carries every mark back to the
// list's own entry.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobjset.h>
#include <odcore/odqlist.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "odsetquery_p.h"

namespace {

constexpr int kNotAssigned = -2012;
constexpr int kNoClassDesc = -2003;

// How often one reference may be followed to yet another database. Only damaged footprints
// that lead round in a circle come near it; beyond it the reference counts as unresolved.
constexpr uint16_t kMaxMoves = 16;

bool IsNullRef(const OdRef& ref) {
    return (ref.GetObjId().GetLow() == 0 && ref.GetObjId().GetHigh() == 0) ||
           ref.GetClassId().GetClass() == 0;
}

void KeepFirstWarning(int& warning, int status) {
    if (warning == 0 && status > 0) warning = status;
}

// The open database that `from` numbers `number` in its directory (0: from itself), or null.
OdBase* DatabaseNumbered(OdBase* from, int16_t number) {
    if (number == 0) return from;
    if (!from || number < 0) return nullptr;
    OdString server, name;
    if (from->GetDirectoryNames(number, server, name) != 0) return nullptr;
    OdRoot* root = *OdBase::ODAX();
    OdBase* found = nullptr;
    if (!root || !root->IsOpen(server, name, &found) || !found) return nullptr;
    return found->GetState() == OdOPENED ? found : nullptr;
}

}  // namespace

// ---- the bucket's reference query ----

int OdBucket::QRefQuery(OdQRefList*, const OdClassId&, OdQuery*, OdQTree*, OdLockSpec*,
                        OdWatchSpec*, unsigned short, short, short) {
    return OdERR_NOT_IMPLEMENTED;
}

int OdLocalBucket::QRefQuery(OdQRefList* refs, const OdClassId& classId, OdQuery* query,
                             OdQTree* tree, OdLockSpec* lock, OdWatchSpec* watch,
                             unsigned short markMode, short progressFrom, short progressTo) {
    using namespace odsetquery;
    if (!refs || (!tree && !query)) return OdERR_ILLEGAL_PARAM;
    OdBase* base = GetDatabase();
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    if (!mgr) return kNotAssigned;
    OdMetaType* desc = nullptr;
    int status = OdGetClassDesc(base, classId, desc, nullptr);
    if (status != 0) return status;

    OdQTreeOptimizer optimizer(base, base->GetTypeMgr());
    std::unique_ptr<OdQTElem> built;
    uint16_t sortCount = 0;
    OdQTree* used = tree;
    int16_t level = 0;
    {
        CSChecker guard("OdLocalBucket::QRefQuery", OdCSBuildQTree, OdRoot::ThreadMgr());
        level = OdQueryTraceLevel();
        optimizer.debugLevel = static_cast<uint16_t>(level);
        if (!tree) {
            OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
            if (!cls) return kNoClassDesc;
            OdQTree* made = nullptr;
            status = BuildQueryTree(query, base, cls, sortCount, made);
            OdQTElem* root = made ? made->GetElem() : nullptr;
            if ((status != 0 && status != OdWARN_SORT_CRITERIA) || !root) {
                delete made;
                return status != 0 ? status : OdERR_ILLEGAL_PARAM;
            }
            if (level > 1) TraceTree("QueryTree :", root);
            if (status == OdWARN_SORT_CRITERIA) status = optimizer.NumberSorts(root, &sortCount);
            if (status == 0) status = optimizer.OptimizeTree(&root);
            built.reset(root);
            if (status != 0) return status;
            used = root;
        }
    }
    if (level > 0) TraceTree("optimized Tree :", used);

    const uint32_t n = refs->GetCount();
    uint32_t k = 0;  // the list index of the reference to test next
    int warning = 0;
    std::unique_ptr<OdQSortValueDesc[]> descs(sortCount ? new OdQSortValueDesc[sortCount]
                                                        : nullptr);
    std::unique_ptr<OdQSortValue[]> values(sortCount ? new OdQSortValue[sortCount] : nullptr);
    OdExcept* except = base->GetExcept();
    if (except) except->Reset(0);
    OdQTBufCmpArgs args;
    args.sortDescs = descs.get();
    int64_t lastPercent = INT64_MIN;
    for (uint32_t j = 0; j < n && status >= 0; ++j) {
        MTXChecker guard("OdLocalBucket::QRefQuery", 0, base);
        const int64_t percent =
            progressFrom + static_cast<int64_t>(j) * (progressTo - progressFrom) / n;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (except && except->ActionPending(static_cast<short>(percent)) != 0) {
                status = OdERR_USER_BREAK;
                break;
            }
        }
        OdQRef entry;
        status = refs->Get(entry, static_cast<long>(k), OdSTART);
        if (status != 0) break;
        for (uint16_t s = 0; s < sortCount; ++s)
            values[s].flags &= static_cast<uint16_t>(~OdQSortValue::COMPLETE);

        short match = 0;
        if (IsNullRef(entry.ref)) {
            status = OdWARN_UNSTORED_OBJECTS;  // not tested, does not match
        } else {
            args.ref = entry.ref;
            args.sortValues = values.get();
            match = mgr->CompareObject(used, &args, lock, watch, status);
            const OdRef& now = args.ref;
            // The comparison leaves the new reference of an object that lives in another
            // database now in the arguments (its identity there may equal the old one).
            const bool moved = now.GetDatabase() != 0 && entry.ref.GetDatabase() == 0;
            if (moved && (status == OdWARN_FOREIGN_REFERENCES || status == OdERR_OBJECT_MOVED)) {
                // Tested again later, in the database it lives in now.
                entry.ref = now;
                entry.mark |= OdQRef::MOVED;
                refs->flags |= OdQRefList::FOREIGN;
                status = refs->Put(entry);
                ++k;
                continue;
            }
        }
        OdLocalBucket::FoldQueryResult(status, warning, &entry.ref);
        if (status > 0) {  // any other per-object warning (an unresolved foreign reference)
            KeepFirstWarning(warning, status);
            status = 0;
        }
        if (status != 0) break;
        if (markMode == 0) {
            if (match) {
                ++k;
            } else {
                status = refs->Delete();
            }
        } else {
            entry.mark &= static_cast<uint8_t>(~(OdQRef::MATCHED | OdQRef::NOT_MATCHED));
            entry.mark |= match ? OdQRef::MATCHED : OdQRef::NOT_MATCHED;
            status = refs->Put(entry);
            ++k;
        }
    }
    return status != 0 ? status : warning;
}

// ---- the driver of a sub-query's list ----

namespace {

// A reference waiting to be tested in a database, with the index of the caller's entry it
// answers for.
struct Waiting {
    OdRef ref;           // database number 0: the stage's own database
    uint32_t origin = 0;
    uint16_t moves = 0;
};

struct Stage {
    OdBase* database = nullptr;
    std::vector<Waiting> items;
};

class RefListDriver {
public:
    RefListDriver(OdQRefList& list, OdSubClassElem& owner, OdBase* start)
        : list(list), owner(owner), start(start), total(list.GetCount()) {}

    int Run(unsigned short keep) {
        int status = 0;
        if (!(list.flags & OdQRefList::FOREIGN)) {
            status = QueryInPlace();
        } else {
            Split();
        }
        for (size_t s = 0; s < stages.size() && status >= 0; ++s) status = QueryStage(s);
        if (status >= 0 && keep == 0) RemoveUnmatched();
        return status != 0 ? status : warning;
    }

private:
    // The caller's list in its own database: marks in place, moved objects wait for later.
    int QueryInPlace() {
        const uint32_t count = list.GetCount();
        int status = Query(start, list, count);
        if (status < 0) return status;
        for (uint32_t u = 0; u < count; ++u) {
            OdQRef entry;
            if (list.Get(entry, static_cast<long>(u), OdSTART) != 0) break;
            if (entry.mark & OdQRef::MOVED) Wait(start, entry.ref, u, 0);
        }
        return status;
    }

    // A list with references of other databases: each waits for the stage of its database.
    void Split() {
        for (uint32_t u = 0; u < list.GetCount(); ++u) {
            OdQRef entry;
            if (list.Get(entry, static_cast<long>(u), OdSTART) != 0) break;
            Wait(start, entry.ref, u, 0);
        }
    }

    // Queues a reference (numbered as `from` numbers databases) for the stage of its database.
    void Wait(OdBase* from, OdRef ref, uint32_t origin, uint16_t moves) {
        OdBase* database = DatabaseNumbered(from, ref.GetDatabase());
        if (!database || moves > kMaxMoves) {
            Mark(origin, OdQRef::NOT_MATCHED);
            KeepFirstWarning(warning, OdWARN_FOREIGN_REFERENCES);
            return;
        }
        ref = static_cast<uint16_t>(0);
        Stage* stage = nullptr;
        for (size_t s = next; s < stages.size() && !stage; ++s)
            if (stages[s].database == database) stage = &stages[s];
        if (!stage) {
            stages.push_back(Stage{database, {}});
            stage = &stages.back();
        }
        stage->items.push_back(Waiting{ref, origin, moves});
    }

    int QueryStage(size_t index) {
        next = index + 1;
        OdBase* database = stages[index].database;
        const std::vector<Waiting> items = stages[index].items;
        OdQRefList staged(static_cast<int>(items.size()));
        for (const Waiting& item : items) {
            OdQRef q;
            q.ref = item.ref;
            q.position = item.origin;
            if (const int r = staged.Append(q); r != 0) return r;
        }
        int status = Query(database, staged, static_cast<uint32_t>(items.size()));
        if (status < 0) return status;
        for (uint32_t j = 0; j < items.size(); ++j) {
            OdQRef entry;
            if (staged.Get(entry, static_cast<long>(j), OdSTART) != 0) break;
            if (entry.mark & OdQRef::MOVED) {
                AddMoved(items[j].origin);
                Wait(database, entry.ref, items[j].origin,
                     static_cast<uint16_t>(items[j].moves + 1));
            } else {
                Mark(items[j].origin,
                     entry.mark & (OdQRef::MATCHED | OdQRef::NOT_MATCHED));
            }
        }
        return status;
    }

    // One QRefQuery in mark mode in the bucket of the tested class of the database.
    int Query(OdBase* database, OdQRefList& refs, uint32_t count) {
        OdMgr* mgr = database ? database->GetMgr() : nullptr;
        if (!mgr) return kNotAssigned;
        OdBucket* bucket = nullptr;
        int status = mgr->GetBucket(owner.subClass, bucket, 1);
        if (status != 0) return status;
        if (!bucket) return kNoClassDesc;
        const uint32_t totalCount = total ? total : 1;
        const auto from = static_cast<short>((static_cast<uint64_t>(done) * 100 / totalCount) / 2);
        done = done + count > total ? total : done + count;
        const auto to = static_cast<short>((static_cast<uint64_t>(done) * 100 / totalCount) / 2);
        status = bucket->QRefQuery(&refs, owner.subClass, nullptr, owner.subTree, nullptr,
                                   nullptr, 1, from, to);
        if (status > 0) {
            KeepFirstWarning(warning, status);
            status = 0;
        }
        return status;
    }

    // The caller's entry takes the mark (a moved entry keeps its moved bit).
    void Mark(uint32_t origin, uint8_t mark) {
        OdQRef entry;
        if (list.Get(entry, static_cast<long>(origin), OdSTART) != 0) return;
        entry.mark = static_cast<uint8_t>((entry.mark & OdQRef::MOVED) | mark);
        list.Put(entry);
    }

    // The caller's entry records that its object moved.
    void AddMoved(uint32_t origin) {
        OdQRef entry;
        if (list.Get(entry, static_cast<long>(origin), OdSTART) != 0) return;
        entry.mark |= OdQRef::MOVED;
        list.Put(entry);
    }

    void RemoveUnmatched() {
        for (uint32_t u = list.GetCount(); u-- > 0;) {
            OdQRef entry;
            if (list.Get(entry, static_cast<long>(u), OdSTART) != 0) continue;
            if (!(entry.mark & OdQRef::MATCHED)) list.Delete();
        }
    }

    OdQRefList& list;
    OdSubClassElem& owner;
    OdBase* start;
    uint32_t total;
    uint32_t done = 0;
    int warning = 0;
    std::vector<Stage> stages;
    size_t next = 0;  // the first stage not run yet
};

}  // namespace

int OdObjectSet::_QueryRefList(OdQRefList* list, unsigned short, unsigned short keep) {
    if (!list) return OdERR_ILLEGAL_PARAM;
    OdSubClassElem* owner = list->owner ? list->owner->AsSubClassElem() : nullptr;
    if (!owner) {
        ODAX_assert("pQT->GetQTreeType() == OdQTTYP_SUBCLASS", "objsetq", __LINE__);
        return OdERR_ILLEGAL_PARAM;
    }
    OdBase* base = GetBase();
    if (!base) return kNotAssigned;
    if (list->GetCount() == 0) return 0;
    RefListDriver driver(*list, *owner, base);
    return driver.Run(keep);
}
