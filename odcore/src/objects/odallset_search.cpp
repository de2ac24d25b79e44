// Extents: choosing the index a walk follows (identity order, a member path, an index name)
// and its direction, positioning by identity or by key, compound-key searches and the look-up
// of many keys into lazy references. The searches themselves are the bucket's (SearchIndex,
// SearchGet, Lookup); the extent builds the keys and keeps its position and cache in step.
#include <odcore/odallset.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odindexmp.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odsrchspec.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include "../schema/odschemaerrors.h"
#include "../storage/odextentrun_p.h"

#include <cstring>
#include <mutex>
#include <vector>


namespace {

constexpr int kIllegalCall = -2998;
constexpr int kIllegalParam = -2002;
constexpr int kNoIndex = -2020;
constexpr int kInconsistent = -2039;
constexpr int kKeyTooLong = -2016;
constexpr int kKeyNotFound = -2026;
constexpr int kEndOfSet = -2005;
constexpr int kBucketNotFound = -2090;
// SetIndex treats each id below 1 as identity order, so this value and an indexId of 0 count as
// the same order there.
constexpr short kIdentityOrder = -2;
constexpr uint16_t kNoLockMode = 0x3F7;
constexpr char kTypeObjId = 15;
constexpr char kTypeRef = 17;
constexpr uint8_t kHostOrder = 1;
constexpr uint8_t kMemoryForm = 8;
constexpr uint8_t kIndexKeyForm = 0x81;
// Sizes the stack buffer in baseFind and is the limit FindKey checks: a key of 256 bytes passes,
// one of 257 gives kKeyTooLong.
constexpr uint32_t kLongestKey = 256;

// Compares byte by byte, so case matters; a null text equals an empty one.
bool SameText(const OdString& a, const OdString& b) {
    const char* x = a.StrGet();
    const char* y = b.StrGet();
    return std::strcmp(x ? x : "", y ? y : "") == 0;
}

// The transaction put back on every path out of an extent operation.
class TransactionRestore {
public:
    using RestoreFn = void (*)(OdAllSet&, OdTransaction*, bool);
    // The restore call comes in as a function because a lambda written inside the caller has that
    // caller's access to the set's members, which this helper may not have.
    TransactionRestore(OdAllSet& set, RestoreFn fn) : set(set), fn(fn) {}
    // Runs also when Bind failed or was never reached; the function then gets whatever Bind left,
    // or the initial nullptr and false.
    ~TransactionRestore() { fn(set, restore, switched); }
    OdTransaction* restore = nullptr;
    bool switched = false;

private:
    OdAllSet& set;
    RestoreFn fn;
};

}  // namespace

// ---- choosing the index ----

int OdAllSet::FindIndexId(const OdString& text, bool byName, short& id) {
    // Walks the class's index paths by position and takes the first whose text and owning class
    // both match. id is written only on success, so a caller's preset value survives every error.
    OdMetaTypeHandle* handle = GetDescMetaTypeHandle();
    OdMetaType* desc = handle && handle != &_OdNoMetaTypeHandle ? handle->GetClassDesc() : nullptr;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    if (!cls) return OdERR_CLASSDESC_NOT_FOUND;
    const uint16_t classNumber = handle->GetDescId()->GetClass();
    for (long position = 0;; ++position) {
        OdIndexMP* path = nullptr;
        // The only end of the loop without a match: running past the last path, or an error from
        // GetIndexMP, both answer kNoIndex.
        if (cls->GetIndexMP(path, position) != 0 || !path) return kNoIndex;
        OdString pathText;
        if (byName) pathText = path->GetIndexName();
        else path->GetPathName(pathText);
        if (!SameText(pathText, text)) continue;
        // The index must cover this class, not a base or another class of the same path.
        OdMetaTypeHandle* owner = path->ownerHandle ? path->ownerHandle : path->GetClassHandle();
        const OdClassId* ownerId = owner ? owner->GetDescId() : nullptr;
        if (!ownerId || ownerId->GetClass() != classNumber) continue;
        // Opening needs a database; without one an unopened index falls through to kNoIndex below.
        if (path->logicalIndexId < 1 && GetBase()) {
            // A path whose index was never opened learns its id by opening it.
            const int opened = path->OpenIndex(GetBase());
            if (opened != 0) return opened;
        }
        if (path->logicalIndexId < 1) return kNoIndex;
        id = path->logicalIndexId;
        return 0;
    }
}

// Changes the index the extent walks, the direction, or both. Another index needs another cursor,
// since a cursor is made for one index id; a change of direction alone keeps cursor, position and
// read-ahead.
int OdAllSet::SetIndex(short id, OdSortOp op) {
    TransactionRestore guard(*this, [](OdAllSet& s, OdTransaction* t, bool sw) { s.Restore(t, sw); });
    int rc = Bind(guard.restore, guard.switched);
    if (rc != 0) return rc;
    std::lock_guard<std::recursive_mutex> lock(section);
    // With indexId 0, a call with id -2 is the same order and only sets sortOp; a call with id 3
    // goes on to make a new cursor.
    const bool same = id == indexId || (id < 1 && indexId < 1);
    if (same) {
        sortOp = op;
        return 0;
    }
    // Comes after the check above, so a filter cursor still accepts a new direction but not a new
    // index.
    if (cursor && cursor->IsFilter()) return kIllegalCall;
    // The new cursor is made before the old one is given up: if this fails, the extent keeps its
    // cursor, index and direction unchanged.
    OdPositionSpec* made = bucket->CreateCru(id);
    OdBucketCru* fresh = made ? made->cast2OdBucketCru() : nullptr;
    if (!fresh) {
        if (made) bucket->DeleteCru(made);
        return kInconsistent;
    }
    // The run works together with the old cursor (OdSettleRun takes both), so it is dropped before
    // that cursor is deleted.
    if (run) run->Drop();
    bucket->DeleteCru(cursor);
    cursor = fresh;
    indexId = id;
    sortOp = op;
    // What was read ahead follows the old index order and would be wrong for the new one.
    ClearReadAhead();
    return 0;
}

int OdAllSet::SortBy(OdSortOp op) { return SetIndex(kIdentityOrder, op); }

int OdAllSet::SortBy(const OdString& path, OdSortOp op) {
    short id = kIdentityOrder;
    const int rc = FindIndexId(path, false, id);
    if (rc != 0) return rc;
    // After a successful bind, SetIndex then finds id equal to indexId and only sets the
    // direction, which saves making a cursor and replacing it at once.
    if (!IsBound()) indexId = id;  // binding then makes the cursor on that index directly
    return SetIndex(id, op);
}

int OdAllSet::SortByIndex(const OdString& name, OdSortOp op) {
    const char* text = name.StrGet();
    // A null or empty name selects identity order without any look-up, so it cannot fail with
    // kNoIndex.
    if (!text || !*text) return SetIndex(kIdentityOrder, op);
    short id = kIdentityOrder;
    const int rc = FindIndexId(name, true, id);
    if (rc != 0) return rc;
    if (!IsBound()) indexId = id;
    return SetIndex(id, op);
}

// ---- positioning by identity or key ----

int OdAllSet::baseFind(OdRef& ref) {
    // Positions the extent on the object with ref's identity. The search goes to SearchExtent
    // first, with the reference itself; only a bucket that does not implement it gets the stored
    // key bytes through SearchIndex.
    TransactionRestore guard(*this, [](OdAllSet& s, OdTransaction* t, bool sw) { s.Restore(t, sw); });
    int rc = Bind(guard.restore, guard.switched);
    if (rc != 0) return rc;
    OdBase* base = GetBase();
    const OdTypeMgr* types = base->GetTypeMgr();
    const OdObjId id = ref.GetObjId();
    unsigned char key[kLongestKey] = {};
    // Without a type manager the length becomes -1, which the next line returns as the error.
    const int32_t length = types ? types->Store(kTypeObjId, key, &id, kHostOrder, 1) : -1;
    if (length < 0) return length;
    // The database's reader lock is taken before the section, as in FindKey, baseSearch and
    // OdLookup. Taking them the other way round in one place could deadlock against the others.
    MTXChecker reader("OdAllSet::baseFind", 0, base);
    std::lock_guard<std::recursive_mutex> lock(section);
    OdRef found;
    OdSrchSpec spec{kTypeRef, &ref, 1};
    // The run and the cursor are brought into step before the bucket uses the cursor; each search
    // in this group does so while holding the section.
    OdSettleRun(run, cursor);
    rc = bucket->SearchExtent(cursor, kIdentityOrder, &spec, 1, found);
    if (rc == OdERR_BUCKET_NOT_IMPLEMENTED)
        rc = bucket->SearchIndex(cursor, kIdentityOrder, static_cast<uint32_t>(length), key,
                                 found);
    // A failed search leaves currentRef as it was, while the read-ahead is dropped either way,
    // because the search may have moved the cursor.
    if (rc == 0) currentRef = found;
    ClearReadAhead();
    return rc;
}

// Like baseFind, but for a key value on the current index. The value is translated into index key
// form up front, so a key that cannot be translated or is too long is refused before the cursor is
// touched.
int OdAllSet::FindKey(char typeId, void* value, uint32_t count) {
    TransactionRestore guard(*this, [](OdAllSet& s, OdTransaction* t, bool sw) { s.Restore(t, sw); });
    OdBase* base = GetBase();
    const OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
    if (!value || count == 0) return kIllegalParam;
    int rc = Bind(guard.restore, guard.switched);
    if (rc != 0) return rc;
    // Tested after Bind, so that an error from binding is reported in preference to this one.
    if (!types) return OdERR_NO_DATABASE;
    const int32_t length = types->DiskLenGet(typeId, value, kIndexKeyForm, count, kMemoryForm);
    if (length < 0) return length;
    if (static_cast<uint32_t>(length) > kLongestKey) return kKeyTooLong;
    // The extra byte keeps data() pointing at real storage even when the length is 0.
    std::vector<unsigned char> key(static_cast<size_t>(length) + 1);
    const int32_t made = types->Translate(typeId, key.data(), kIndexKeyForm, length, value,
                                          kMemoryForm, types->MemLenGet(typeId, count), count);
    // Translate reports the length it actually produced; that length, not the estimate above, is
    // checked again and used for the search.
    if (made < 0) return made;
    if (static_cast<uint32_t>(made) > kLongestKey) return kKeyTooLong;
    MTXChecker reader("OdAllSet::FindKey", 0, base);
    std::lock_guard<std::recursive_mutex> lock(section);
    OdRef found;
    OdSrchSpec spec{typeId, value, 1};
    OdSettleRun(run, cursor);
    rc = bucket->SearchExtent(cursor, indexId, &spec, 1, found);
    if (rc == OdERR_BUCKET_NOT_IMPLEMENTED)
        rc = bucket->SearchIndex(cursor, indexId, static_cast<uint32_t>(made), key.data(), found);
    if (rc == 0) currentRef = found;
    ClearReadAhead();
    return rc;
}

int OdAllSet::baseSearch(OdObject** obj, OdSrchSpec* specs, unsigned short searchMode,
                         short count, OdLockSpec* lock, OdWatchSpec* watch) {
    // Cleared before anything can fail, so the caller never reads a stale pointer after an error.
    if (obj) *obj = nullptr;
    TransactionRestore guard(*this, [](OdAllSet& s, OdTransaction* t, bool sw) { s.Restore(t, sw); });
    int rc = Bind(guard.restore, guard.switched);
    if (rc != 0) return rc;
    if (!specs || count <= 0) return kIllegalParam;
    OdBase* base = GetBase();
    // A lock given by the caller wins over the default, even when it asks for no lock: kNoLockMode
    // then becomes a null request instead of falling back to the default. The watch below follows
    // the same pattern with watchMode 0.
    OdLockSpec* request = lock ? lock : GetDefaultLock();
    if (request && request->mode == kNoLockMode) request = nullptr;
    OdWatchSpec* watchRequest = watch ? watch : base->GetDefaultWatch();
    if (watchRequest && watchRequest->watchMode == 0) watchRequest = nullptr;
    {
        MTXChecker reader("OdAllSet::baseSearch", 0, base);
        std::lock_guard<std::recursive_mutex> section_lock(section);
        OdRef found;
        uint16_t one = 1;
        // Only a search that hands the object out places the lock on it; the watch comes with
        // the fetch below.
        OdSettleRun(run, cursor);
        rc = bucket->SearchGet(cursor, indexId, specs, static_cast<uint16_t>(count), one,
                               kMemoryForm, searchMode, &found, searchMode ? request : nullptr,
                               nullptr, nullptr);
        if (rc == 0) currentRef = found;
        ClearReadAhead();
    }
    // The bucket's own code for a missing entry is translated into the one callers of a key search
    // get.
    if (rc == kBucketNotFound) return kKeyNotFound;
    if (rc != 0) return rc;
    // A search can succeed without naming an object; an identity still equal to the default one
    // means there is nothing at this position.
    if (currentRef.GetObjId() == OdObjId()) return kEndOfSet;
    // Mode 0 only positions the extent: no lock was requested, nothing is loaded, and *obj stays
    // null.
    if (searchMode == 0) return 0;
    OdObject* object = nullptr;
    OdRef ref = currentRef;
    rc = base->GetMgr()->Get(object, ref, base, nullptr, watchRequest);
    // A loaded object passes to the caller, who has to Forget it; when no place for it was given,
    // that reference is released here.
    if (obj) *obj = rc == 0 ? object : nullptr;
    else if (object) object->Forget();
    return rc;
}

// ---- looking many keys up ----

int OdLookup(OdAllSet* extent, uint32_t count, OdSearchCriteria* keys, OdOnDemandSet* result) {
    // A count of 0 is allowed with null keys and leads to an emptied result.
    if (!extent || !result || (count > 0 && !keys)) return kIllegalParam;
    TransactionRestore guard(*extent,
                             [](OdAllSet& s, OdTransaction* t, bool sw) { s.Restore(t, sw); });
    int rc = extent->Bind(guard.restore, guard.switched);
    if (rc != 0) return rc;
    OdBase* base = extent->GetBase();
    // One default reference per key, so the positions match the keys whatever the bucket fills in.
    std::vector<OdRef> found(count);
    {
        MTXChecker reader("OdLookup", 0, base);
        {
            std::lock_guard<std::recursive_mutex> hold(extent->section);
            OdSettleRun(extent->run, extent->cursor);
        }
        rc = extent->bucket->Lookup(extent->cursor, extent->indexId, keys, count, kMemoryForm,
                                    found.data());
    }
    // An error returns before the result is cleared, so its earlier content stays; a positive code
    // goes on and is returned after the filling.
    if (rc < 0) return rc;
    // Entry i of the result answers key i; a failing append ends the filling, unreported.
    if (result->Clear() != 0) return rc;
    for (const OdRef& ref : found) {
        OdOnDemand lazy(ref, base);
        if (result->Append(lazy) != 0) break;
    }
    return rc;
}
