// Set queries: the query of an object set (its members tested in memory, sub-queries resolved in
// the buckets) and of an on-demand set (its references tested in the bucket of their class), the
// start both share, the process-wide query trace level, and the run-time-typed object set.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odcompareobj.h>
#include <odcore/odconfigstore.h>
#include <odcore/odderivedlist.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odqlist.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>
#include <odcore/odset.h>

#include <odbasics/oderror.h>
#include <odsys/smp_io.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "odsetquery_p.h"

namespace {

// Both queries start through BeginQuery, which checks the query, the transactions and the progress
// handler and picks the receiving set. An object set copies its members into a source set, filters
// that set in place with an optimised tree, then locks and watches what the receiver holds. An
// on-demand set collects its references as candidates, lets one bucket test them, and appends the
// matches to the receiver. With no result set the receiver is the queried set itself, so the old
// references are removed after the matches are in. Negative codes end a query, positive ones are
// warnings.
constexpr int kNotAssigned = -2012;
constexpr int kOtherTransaction = -4008;
constexpr int kNoClassDesc = -2003;
constexpr int kObjectMoved = -2204;
constexpr int kOtherClassInBuffer = -2027;
constexpr int kEndOfList = -502;

// Shared by all threads of the process. Any negative value means not read yet, so the first query
// takes the level from the configuration.
std::atomic<int> traceLevel{-1};

// The warning an append failure of one on-demand result becomes; 0 for the failures that end
// the appends.
int FoldAppendFailure(int status) {
    // The positive codes let the append loop go on past one bad reference; 0 tells it to stop and
    // return the failure itself. For example -2040 becomes the warning 2041, while kObjectMoved
    // gives 0 and ends the query.
    switch (status) {
    case -2310:
        return 2310;
    case -2201:
        return 2201;
    case -2041:
    case -2040:
        return 2041;
    case kObjectMoved:
    case kOtherClassInBuffer:
        return 0;
    default:
        return 2017;
    }
}

// The description id of a persistent class (the invalid class id without a type handle).
OdClassId DescIdOf(OdMetaPersClass* cls) {
    // The chain is tested link by link, because a class may lack its handle and a handle its
    // description id.
    if (!cls || !cls->handle || !cls->handle->GetDescId()) return *OdInvalidClassId();
    return *cls->handle->GetDescId();
}

// The persistent class a set of lazy references refers to: set type -> element (lazy
// reference type) -> referenced class.
OdMetaPersClass* ReferencedClass(OdMetaType* setType) {
    OdMetaType* element = setType ? setType->GetLinkDesc() : nullptr;
    if (!element) return nullptr;
    // An element that is not a lazy reference type is taken as the referenced type itself. A null
    // result makes the on-demand query end with kNoClassDesc.
    OdMetaType* target = element->AsMetaOnDemand() ? element->GetLinkDesc() : element;
    return target ? target->AsMetaPersClass() : nullptr;
}

// Appends a lazy reference to a set whose storage holds whole references.
int AppendLazy(OdObjectSet& set, const OdRef& ref, OdBase* base) {
    OdSet* store = set.GetRep();
    if (!store) return OdERR_INTERNAL;
    // AppendElement hands out the slot and the reference is then constructed in it by placement
    // new, so nothing may read the slot before that.
    void* slot = store->AppendElement();
    if (!slot) return OdERR_SET_FULL;
    new (slot) OdOnDemand(ref, base);
    return 0;
}

// Removes the first count members of a set whose storage holds whole references.
void RemoveFirstLazy(OdObjectSet& set, uint32_t count) {
    OdSet* store = set.GetRep();
    if (!store) return;
    for (uint32_t i = 0; i < count; ++i) {
        // Position 0 is sought anew each time, since after a deletion the next member has become
        // the first. The seek also sets the current element that Delete acts on.
        if (store->Seek(0, OdSTART) != 0) break;
        auto* element = static_cast<OdOnDemand*>(store->Element(0));
        if (!element) break;
        // The destructor is run by hand before the slot is given up. The copy is taken first so
        // that the reference can be rebuilt in place if the storage refuses the deletion; without
        // it the set would hold a destroyed element.
        OdOnDemand removed(*element);
        element->~OdOnDemand();
        if (store->Delete() != 0) {
            new (element) OdOnDemand(removed);  // keep the element whole
            break;
        }
    }
}

// Appends one result reference to the receiving set: as a lazy reference to a set of lazy
// references, else as the object it refers to.
int AppendResult(OdObjectSet& receiver, const OdRef& ref, OdBase* base) {
    // A set with direct access holds the lazy references themselves in its storage. Other sets get
    // the reference through a temporary lazy reference, and their own Append deals with the object
    // behind it.
    if (receiver.GetAccMethod() == OdDIRECT) return AppendLazy(receiver, ref, base);
    OdOnDemand lazy(ref, base);
    return receiver.Append(lazy);
}

}  // namespace

int16_t OdQueryTraceLevel() {
    // Two threads may both find a negative level and read the configuration; each stores what it
    // read, so no lock is needed.
    int level = traceLevel.load();
    if (level < 0) {
        int32_t value = 0;
        OdRoot* root = *OdBase::ODAX();
        const OdString section[2] = {OdString("debug"), OdString()};
        if (root && root->GetConfig() &&
            root->GetConfig()->Get(OdString("query"), value, section) != 0)
            value = 0;
        // A negative value counts as not read: it is read again by the next query.
        level = value < INT16_MIN ? INT16_MIN : (value > INT16_MAX ? INT16_MAX : value);
        // The value was clamped to 16 bits above, so the cast on return loses nothing: a
        // configured 40000 is stored and returned as 32767.
        traceLevel.store(level);
    }
    return static_cast<int16_t>(level);
}

// Setting a negative level discards the present one, and the next query reads the configuration
// again.
void OdSetQueryTraceLevel(int16_t level) { traceLevel.store(level); }

namespace odsetquery {

// Without a console the line is dropped silently, so callers need not test for one.
void TraceLine(const std::string& line) {
    smp_io* console = GetConsole();
    if (!console) return;
    const std::string text = line + "\n";
    console->Print(text.c_str(), static_cast<int>(text.size()));
    console->flush();
}

void TraceTree(const char* caption, OdQTree* tree) {
    OdString dump;
    if (tree) tree->Dump(dump, 0);
    // The text may be null, for instance after a null tree, and a std::string must not be built
    // from a null pointer; the caption is then followed by an empty line.
    const char* text = dump.StrGet();
    TraceLine(std::string(caption) + "\n" + (text ? text : ""));
}

// The text in what must end with a space, as the verb follows directly: "ObjectSet Query " with a
// result set and 12 members gives "ObjectSet Query found 12 results".
void TraceCount(const char* what, bool toResultSet, uint32_t count) {
    TraceLine(std::string(what) + (toResultSet ? "found " : "reduced to ") +
              std::to_string(count) + " results");
}

// Fills start for the rest of the query. Callers must test start.empty as well as the return code:
// an empty set returns 0 before the receiver, the lock and the watch are filled in.
int BeginQuery(OdObjectSet& set, OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
               OdWatchSpec* watch, QueryStart& start) {
    OdQueryTraceLevel();
    if (!query) return OdERR_ILLEGAL_PARAM;
    start.base = set.GetBase();
    if (!start.base) return kNotAssigned;
    if (result) {
        // A result set without a database joins the database and transaction of the queried set.
        // One that already has a database must share the transaction, otherwise the query is
        // refused.
        if (!result->GetBase()) {
            const int rc = result->_Assign(start.base, set.GetTransaction());
            if (rc != 0) return rc;
        } else if (result->GetTransaction() != set.GetTransaction()) {
            return kOtherTransaction;
        }
    }
    // Failing to seek to the first member is the test for an empty set. It comes before
    // ActionStarting, so no progress action is started for a query with nothing to do.
    if (set.Seek(0, OdSTART) != 0) {
        start.empty = true;
        return 0;
    }
    start.receiver = result ? result : &set;
    // A specification that asks for no lock becomes null, so later steps need only test the
    // pointer.
    start.lock = lock && !lock->IsNoLock() ? lock : nullptr;
    if (watch && watch->watchMode != 0) {
        // The watch is copied because its key and perhaps its method are filled in here; the
        // caller's specification stays as it was.
        start.watch = std::make_unique<OdWatchSpec>(*watch);
        start.watch->watcherKey = start.receiver->GetCallbackId();
        // A watch without a target of its own notifies the receiving set. A method set by the
        // caller is kept.
        if (!start.watch->method.HasTarget())
            start.watch->method.Set(start.receiver, &OdCallback::Notify);
    }
    OdExcept* except = start.base->GetExcept();
    if (except && except->ActionStarting() != 0) return OdERR_USER_BREAK;
    return 0;
}

// Explicit empty lock and watch specifications are passed, so that copying does not lock or watch
// members that the filter may still remove. The loop has no count: it ends at the first position
// where Get delivers no object.
void CopyMembers(OdObjectSet& source, OdObjectSet& target) {
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    source.BeginCriticalSection();
    target.BeginCriticalSection();
    for (long i = 0;; ++i) {
        OdObject* object = nullptr;
        if (source.Get(object, i, OdSTART, &noLock, &noWatch) != 0 || !object) break;
        const int appended = target.Append(object, 1);
        source.Unget(object, &noLock, &noWatch);
        if (appended != 0) break;
    }
    // The two sections are left in the reverse of the order in which they were entered.
    target.EndCriticalSection();
    source.EndCriticalSection();
}

// Goes through the members in order and stops at the first lock or watch that fails, returning its
// code. Members handled before that keep their locks and watches.
int LockAndWatchMembers(OdObjectSet& set, OdLockSpec* lock, OdWatchSpec* watch) {
    if (!lock && !watch) return 0;
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    int rc = 0;
    set.BeginCriticalSection();
    for (long i = 0; rc == 0; ++i) {
        OdObject* object = nullptr;
        if (set.Get(object, i, OdSTART, &noLock, &noWatch) != 0 || !object) break;
        if (lock) rc = object->Lock(lock);
        // The watch is set only once the lock has succeeded. Forget follows in either case, so a
        // failure leaves no object held from the Get above.
        if (rc == 0 && watch) rc = object->Watch(watch);
        object->Forget();
    }
    set.EndCriticalSection();
    return rc;
}

}  // namespace odsetquery

// ---- OdGenObjectSet ----------------------------------------------------------------------------

OdGenObjectSet::OdGenObjectSet(const OdClassId* classId, const OdClassId* descId,
                               OdAccessMethod accessMethod, OdSetType setType, OdBase* base,
                               int expectedNum)
    : OdObjectSet(accessMethod, setType, base, expectedNum, nullptr),
      classId(classId ? *classId : *OdInvalidClassId()),
      descId(descId ? *descId : *OdInvalidClassId()) {
    // The descriptions come from the ids, as a compiled set's come from its class identities.
    OdClassDict* dictionary = base ? base->GetDictionary() : nullptr;
    // With no database or no dictionary the set keeps its ids, but no handles are set here.
    if (!dictionary) return;
    OdMetaTypeHandle* handle = nullptr;
    OdMetaTypeHandle* descHandle = nullptr;
    // A class the dictionary does not know leaves its handle null; the constructor has no way to
    // return the error.
    if (classId && dictionary->GetHandleByVersion(handle, *classId) != 0) handle = nullptr;
    if (descId && dictionary->GetHandleByVersion(descHandle, *descId) != 0) descHandle = nullptr;
    SetMetaTypeHandles(handle, descHandle);
}

// ---- OdObjectSet::Query ------------------------------------------------------------------------

int OdObjectSet::Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
                       OdWatchSpec* watch) {
    using namespace odsetquery;
    // Read once, so that the whole query traces at one level even if another thread changes it
    // meanwhile.
    const int16_t level = OdQueryTraceLevel();
    QueryStart start;
    int rc = BeginQuery(*this, query, result, lock, watch, start);
    if (rc != 0 || start.empty) return rc;
    OdBase* base = start.base;

    OdQuery* prepared = nullptr;
    rc = query->GetQuery(prepared, base, GetDescId());
    if (rc != 0) return rc;
    OdMetaType* desc = nullptr;
    rc = OdGetClassDesc(base, GetDescId(), desc, nullptr);
    if (rc != 0) return rc;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    if (!cls) {
        ODAX_assert("(pCD->GetClassIdentifier() == OdMetaPersClass::ClassIdentifier)", "setq",
                    __LINE__);
        return kNoClassDesc;
    }

    // The tree is built and optimised before any member is copied, so that a query that cannot
    // run leaves the set and the result set as they were.
    OdQTreeOptimizer optimizer(base, base->GetTypeMgr());
    optimizer.debugLevel = static_cast<uint16_t>(level);
    OdQTElem* root = nullptr;
    uint16_t sortCount = 0;
    unsigned short subQueryCount = 0;
    {
        // The section covers building and optimising the tree and ends with this block, before
        // members are copied and tested.
        CSChecker guard("OdObjSet::Query INIT", OdCSBuildQTree, OdRoot::ThreadMgr());
        OdQTree* built = nullptr;
        rc = BuildQueryTree(prepared, base, cls, sortCount, built);
        root = built ? built->GetElem() : nullptr;
        // Sort members in the branches of an OR: numbered per matching pair, or refused.
        if (rc == OdWARN_SORT_CRITERIA && root) rc = optimizer.NumberSorts(root, &sortCount);
        // A build that reports success without a usable root still counts as a failure, since the
        // optimiser needs a root.
        if (rc == 0 && !root) rc = OdERR_ILLEGAL_PARAM;
        if (rc != 0) {
            // The built pointer is deleted here, not root, because root may be null although a
            // tree was made.
            delete built;
            return rc;
        }
        if (level > 1) TraceTree("QueryTree :", root);
        // The optimiser gets the address of root and may put another element there. From here on
        // root is what must be deleted, no longer built.
        rc = optimizer.OptimizeInMemory(&root, &subQueryCount);
        if (rc != 0) {
            delete root;
            return rc;
        }
        if (level > 0) TraceTree("optimized Tree :", root);
    }

    // The set filtered in place: this set, an empty plain result set, or a temporary copy.
    OdObjectSet* source = this;
    std::unique_ptr<OdGenObjectSet> temporary;
    if (result) {
        // A result set that already has members cannot be the one filtered in place: with 3
        // earlier members, the query would test those 3 as well and could remove them. The matches
        // are then worked out in a temporary set and appended.
        if (result->GetNum() == 0 && result->GetAccMethod() == OdINDIRECT &&
            result->lockCode == 0 && result->watchCode == 0) {
            source = result;
        } else {
            temporary = std::make_unique<OdGenObjectSet>(&result->GetClassId(),
                                                         &result->GetDescId(), OdINDIRECT, OdLSET,
                                                         base, static_cast<int>(GetNum()));
            source = temporary.get();
        }
        if (level > 5) TraceLine("ObjectSet Query build source ...");
        CopyMembers(*this, *source);
    }

    // No lock or watch is passed: both are applied afterwards to what the receiver holds, so
    // members that fail the test are never locked on the way.
    rc = source->_Query(root, subQueryCount, sortCount, nullptr, nullptr);

    if (temporary) {
        if (level > 5) TraceLine("ObjectSet Query append results ...");
        CopyMembers(*temporary, *result);
        temporary.reset();
    }
    if (rc == 0) {
        // This covers every member of the receiver, including those a result set held before the
        // query.
        rc = LockAndWatchMembers(*start.receiver, start.lock, start.watch.get());
    }
    OdExcept* except = base->GetExcept();
    // The end of the action is reported even when the query failed, and a break reported there
    // replaces the query's own code. The tree is deleted before either return.
    const bool broken = except && except->ActionTerminated() != 0;
    delete root;
    if (broken) return OdERR_USER_BREAK;
    if (level > 0) TraceCount("ObjectSet Query ", result != nullptr, start.receiver->GetNum());
    return rc;
}

// ---- OdOnDemandSet::Query ----------------------------------------------------------------------

int OdOnDemandSet::Query(OdBasicQuery* query, OdObjectSet* result, OdLockSpec* lock,
                         OdWatchSpec* watch) {
    using namespace odsetquery;
    const int16_t level = OdQueryTraceLevel();
    QueryStart start;
    int rc = BeginQuery(*this, query, result, lock, watch, start);
    if (rc != 0 || start.empty) return rc;
    OdBase* base = start.base;
    OdObjectSet& receiver = *start.receiver;

    // The class comes from the set's type and not from a member, so it does not depend on which
    // references the set holds.
    OdMetaPersClass* referenced = ReferencedClass(GetMetaType());
    if (!referenced) return kNoClassDesc;
    OdQuery* prepared = nullptr;
    rc = query->GetQuery(prepared, base, DescIdOf(referenced));
    if (rc != 0) return rc;

    OdClassId searchClass = DescIdOf(referenced);
    OdClassId filterClass = searchClass;
    bool restricted = false;
    OdDerivedList family;
    {
        MTXChecker guard("OdOnDemandSet::Query INIT", 0, base);
        const OdClassId queryClass = prepared ? prepared->GetClassId() : searchClass;
        // A query on another class narrows the search only if that class belongs to the family of
        // the referenced class. If it does not, searchClass stays the referenced class and no
        // reference is filtered out by class.
        if (queryClass.GetClass() != searchClass.GetClass()) {
            rc = family.AddClass(referenced, 0);
            if (rc >= 0 && family.IsDerivedFrom(queryClass)) {
                OdMetaType* desc = nullptr;
                rc = OdGetClassDesc(base, queryClass, desc, nullptr);
                OdMetaClass* queried = desc ? desc->AsMetaClass() : nullptr;
                if (rc >= 0 && !queried) rc = kNoClassDesc;
                if (rc >= 0) {
                    searchClass = filterClass = queryClass;
                    restricted = true;
                    // The list first held the family of the referenced class, to test the query's
                    // class. It is refilled with the family of the query's class, against which
                    // the references are tested below.
                    family.Clear();
                    rc = family.AddClass(queried, 0);
                }
            }
        }
    }

    uint32_t warning = 0;
    OdQRefList candidates(static_cast<int>(GetNum()));
    // The matches in the order the bucket delivers them (the query's sort members, if any).
    OdLList matches(static_cast<uint16_t>(sizeof(OdRef)), 10, nullptr);
    if (rc >= 0) {
        // Candidates: the references of the set, of the query's class family when restricted.
        if (level > 5) TraceLine("OnDemandSet Query build source ...");
        BeginCriticalSection();
        const uint32_t n = Rep ? Rep->GetNum() : 0;
        for (uint32_t i = 0; i < n && rc >= 0; ++i) {
            auto* element = static_cast<OdOnDemand*>(Rep->Element(i));
            if (!element) continue;
            const OdRef& r = element->GetRef();
            bool accepted;
            // Without a restriction, or when the class is exactly the query's, only null
            // references are left out: object id and class must both be non-zero. With a
            // restriction, a reference of another class must belong to the family of the query's
            // class.
            if (!restricted || r.GetClassId().GetClass() == filterClass.GetClass())
                accepted = (r.GetObjId().GetLow() != 0 || r.GetObjId().GetHigh() != 0) &&
                           r.GetClassId().GetClass() != 0;
            else
                accepted = family.IsDerivedFrom(r.GetClassId()) != 0;
            if (!accepted) continue;
            OdQRef candidate;
            candidate.ref = r;
            candidate.position = i;
            rc = candidates.Append(candidate);
        }
        EndCriticalSection();
    }

    if (rc >= 0) {
        // The candidates are tested in the bucket of the search class; those that do not match
        // leave the list, those that do stay locked and watched as asked.
        if (level > 5) TraceLine("OnDemandSet Query start query ...");
        OdMgr* mgr = base->GetMgr();
        OdBucket* bucket = nullptr;
        rc = mgr ? mgr->GetBucket(searchClass, bucket, 1) : kNotAssigned;
        if (rc >= 0 && !bucket) rc = kNoClassDesc;
        if (rc >= 0 && candidates.GetCount() > 0) {
            // SubQuery takes a list of bare references, so the candidates are copied into one
            // without their positions and marks.
            OdLList references(static_cast<uint16_t>(sizeof(OdRef)), candidates.GetCount(),
                               nullptr);
            for (uint32_t k = 0; k < candidates.GetCount() && rc >= 0; ++k) {
                OdQRef candidate;
                rc = candidates.Get(candidate, static_cast<long>(k), OdSTART);
                if (rc == 0) rc = references.Insert(references.GetCount(), &candidate.ref);
            }
            OdClassId queried = prepared ? prepared->GetClassId() : searchClass;
            if (rc >= 0)
                rc = bucket->SubQuery(references, searchClass, prepared, queried, start.lock,
                                      start.watch.get(), matches);
        }
        // A positive code is set aside so that the steps below, which require rc to be 0, still
        // run. If SubQuery returns 2017, the matches are appended all the same and 2017 is
        // returned at the end.
        if (rc > 0) {
            warning = static_cast<uint32_t>(rc);
            rc = 0;
        }
        // Reaching the end of the set is a normal outcome, not an error.
        if (rc == OdERR_END_OF_SET) rc = 0;
    }

    if (rc == 0) {
        if (level > 5) TraceLine("OnDemandSet Query append results ...");
        // Counted before anything is appended. Without a result set the matches go behind the old
        // members of this same set, and this count tells the two apart.
        const uint32_t before = GetNum();
        if (start.watch) {
            // The callback is registered before the first match is appended; if that fails,
            // nothing is appended.
            if (OdMgr* mgr = base->GetMgr()) rc = mgr->RegisterCallback(start.watch.get());
        }
        const uint32_t total = matches.GetCount();
        if (total > 0 && rc == 0) {
            OdExcept* except = base->GetExcept();
            receiver.BeginCriticalSection();
            OdMetaType* desc = nullptr;
            OdClassId cached;
            int lastPercent = -1;
            for (uint32_t k = 0; k < total && rc == 0; ++k) {
                OdRef ref;
                if (matches.Get(k, &ref) != 0) break;
                rc = OdGetClassDesc(base, ref.GetClassId(), desc, &cached);
                if (rc != 0) break;
                // Appending reports the second half of the progress, from 50 to 99. Match 30 of
                // 200 gives 30 * 100 / 200 = 15, halved to 7, reported as 57. The product is
                // formed in 64 bits because k * 100 could overflow 32 bits in a very long list.
                const int percent =
                    static_cast<int>((static_cast<uint64_t>(k) * 100 / total) / 2);
                // The handler is called only when the figure changes, at most 50 times however
                // many matches there are.
                if (percent != lastPercent) {
                    lastPercent = percent;
                    if (except && except->ActionPending(static_cast<short>(percent + 50)) != 0) {
                        rc = OdERR_USER_BREAK;
                        break;
                    }
                }
                const int appended = AppendResult(receiver, ref, base);
                // The end-of-list code counts as success here, like zero and the positive codes.
                if (appended == kEndOfList || appended >= 0) continue;
                const int folded = FoldAppendFailure(appended);
                if (folded == 0) {
                    rc = appended;
                    break;
                }
                // Only the first warning is kept, so one from the bucket's query takes precedence
                // over those from appending.
                if (warning == 0) warning = static_cast<uint32_t>(folded);
            }
            receiver.EndCriticalSection();
            matches.Clear();
        }
        // The old references go only after the matches were appended without error. With 10
        // members and 3 matches the set grows to 13, then loses its first 10 and keeps the 3. With
        // no match it ends up empty.
        if (!result && rc >= 0) {
            if (level > 5) TraceLine("OnDemandSet Query reduce set ...");
            MTXChecker guard("OdOnDemandSet::Delete", 0, base);
            CSChecker section("OdOnDemandSet::Delete", OdCSObjMgr, base);
            BeginCriticalSection();
            RemoveFirstLazy(*this, before);
            EndCriticalSection();
        }
        if (rc == 0) {
            if (OdExcept* except = base->GetExcept(); except && except->ActionPending(100) != 0)
                rc = OdERR_USER_BREAK;
        }
    }
    // The warning is returned only when nothing failed; an error code takes precedence.
    if (rc == 0) rc = static_cast<int>(warning);
    // Called after failures too. A break reported here overrides any earlier code, although the
    // set may already have been changed.
    if (OdExcept* except = base->GetExcept(); except && except->ActionTerminated() != 0)
        rc = OdERR_USER_BREAK;
    if (level > 0) TraceCount("OnDemandSet Query ", result != nullptr, receiver.GetNum());
    return rc;
}
