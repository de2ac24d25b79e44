// Filters of an extent: the extent's cursor is restricted to the objects that satisfy a query;
// the bucket builds the filter and walks it (odbucketfilter*.cpp in src/storage).
#include <odcore/odallset.h>

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odexcept.h>
#include <odcore/odfilterdata.h>
#include <odcore/odmetahandle.h>
#include <odcore/odquery.h>

#include <mutex>

#include "../storage/odextentrun_p.h"

namespace {

constexpr int kUserBreak = -2000;
constexpr int kNoClass = -2014;

}  // namespace

// The filter lives on the cursor, so Bind must supply one first. Bind may also switch the current
// transaction, so each return path after it goes through Restore.
int OdAllSet::SetFilter(OdBasicQuery* query, unsigned short flag) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    if (rc != 0) {
        Restore(restore, switched);
        return rc;
    }
    OdBase* base = GetBase();
    OdMetaTypeHandle* handle = GetDescMetaTypeHandle();
    const OdClassId* described = handle ? handle->GetDescId() : nullptr;
    if (!described) {
        Restore(restore, switched);
        return kNoClass;
    }
    const OdClassId extentClass = *described;
    {
        MTXChecker reader("OdAllSet::SetFilter", 0, base);
        // Position answers moves from cached objects without asking the bucket, so objects fetched
        // under the previous filter have to go first.
        ClearReadAhead();
        OdExcept* except = base->GetExcept();
        OdQuery* prepared = nullptr;
        // Stays the extent's own class unless the query prepares successfully and names its own.
        OdClassId queryClass = extentClass;
        if (query) {
            rc = query->GetQuery(prepared, base, extentClass);
            if (rc == 0 && except && except->ActionStarting() != 0) rc = kUserBreak;
            if (rc == 0 && prepared) queryClass = prepared->GetClassId();
        }
        // A query that failed to prepare leaves the cursor's present filter in place; only the
        // read-ahead cache is gone.
        if (rc == 0) {
            unsigned short sortCount = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(section);
                // Steps taken ahead are settled before the bucket changes the cursor, under the
                // section that guards the run.
                OdSettleRun(run, cursor);
            }
            rc = bucket->SetFilter(cursor, extentClass, prepared, queryClass, sortCount,
                                   flag != 0 ? OdFILTER_OWN_ORDER : 0);
            if (!query && except && except->ActionTerminated() != 0 && rc == 0) rc = kUserBreak;
        }
    }
    Restore(restore, switched);
    return rc;
}

// A null query leaves prepared null, which the bucket receives in place of a filter.
int OdAllSet::UnsetFilter() { return SetFilter(nullptr, 0); }

// Does not bind: an extent without a cursor answers false.
bool OdAllSet::IsFiltered() const { return cursor && cursor->IsFilter(); }
