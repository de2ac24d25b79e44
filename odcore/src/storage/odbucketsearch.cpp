// Keyed searches of a bucket: a raw key or typed key values searched through the positional
// service of one index, the caller's cursor left on the object found inside the index it walks,
// the read right of the current user tested before a reference is handed out, and the key of a
// stored object for an index.
//
// A search on another index than the one the caller's cursor walks runs on a cursor of its own;
// the caller's cursor is then placed on the object found by the object's key in its own index
// and its identity (SeekData), so that following relative moves start there.
//
// A filtered cursor searches through its filter's sub-cursor, the cursor its filtered walk moves
// (odbucketfilterstep.cpp), and accepts the object found only when the filter lets it pass: in
// one of the bounds of the plan's tree for the sub-cursor's index, judged by the object's key
// in that index where one was built, else on the object. With a plan of several trees the
// object belongs to the first tree of the plan whose bounds hold it (the tree the walk visits it
// in), judged by its key in each tree's index; when that is another tree than the sub-cursor's,
// a cursor of that tree placed on the object becomes the sub-cursor. The walk state then records
// the tree and the bound, so that a following relative seek walks on from the object found.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odbucket.h>
#include <odcore/odcache.h>
#include <odcore/odfilterdata.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odqtbounds.h>
#include <odcore/odqtree.h>
#include <odcore/odsrchspec.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <memory>
#include <new>
#include <vector>

#include "../schema/odschemaerrors.h"
#include "odbucketquery_p.h"
#include "odfiltertrees_p.h"

namespace {

constexpr int kEndOfSet = -2005;
constexpr int kKeyNotFound = -2026;
constexpr int kKeyFound = 2026;
constexpr int kWrongType = -2037;
constexpr int kNotStored = -2017;
constexpr int kKeyTooLong = -2016;
constexpr int kIllegalCall = -2998;
constexpr char kTypeObjId = 15;
constexpr uint8_t kHostOrder = 1;
constexpr uint16_t kRawKeyFlags = 4;
constexpr uint16_t kRawKeyParameter = 65535;
constexpr uint16_t kPlainStrings = 0x20;
constexpr uint16_t kCodesetStrings = 0x40;
// The key of the found object in the cursor's own index.
constexpr uint32_t kKeyBuffer = 256;

bool IsExtentId(short id) { return id < 1; }

bool SameIndex(short a, short b) { return a == b || (IsExtentId(a) && IsExtentId(b)); }

bool IsNull(const OdRef& ref) { return ref.GetObjId() == OdObjId(); }

void ClearRef(OdRef& ref) { ref = OdRef(OdObjId(), 0, ref.GetClassId()); }

// A cursor of the bucket that is deleted when it goes out of scope.
class ScopedCursor {
public:
    ScopedCursor(OdLocalBucket& bucket, short id)
        : bucket(bucket), cursor(bucket.CreateCru(id)) {}
    ~ScopedCursor() { Reset(); }
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;
    OdPositionSpec* Get() const { return cursor; }
    // The cursor goes to the caller, who deletes it through the bucket.
    OdPositionSpec* Release() {
        OdPositionSpec* kept = cursor;
        cursor = nullptr;
        return kept;
    }
    void Reset() {
        if (cursor) bucket.DeleteCru(cursor);
        cursor = nullptr;
    }

private:
    OdLocalBucket& bucket;
    OdPositionSpec* cursor;
};

// The positional service of one index of the bucket with the index's spec; null when the
// index has none.
OdPositionalIndexService* PositionalOf(OdLocalBucket& bucket, short id, OdIndexSpec*& spec) {
    spec = bucket.GetIdxSpecs(id, 1);
    return spec && spec->IsValid() && spec->service ? spec->service->cast2OdPositionalIndexService()
                                                    : nullptr;
}

// Places a cursor of the bucket's index id on the object by the object's key in that index and
// its identity. 0, or the service's error.
int PlaceByKey(OdLocalBucket& bucket, OdPositionSpec* cursor, short id, unsigned char* key,
               uint32_t keyLength, OdRef& found) {
    OdIndexSpec* spec = nullptr;
    OdPositionalIndexService* positional = PositionalOf(bucket, id, spec);
    if (!cursor || !positional) return OdERR_INDEX_SERVICE_INVALID;
    OdSimpleIndexDataStream keys(0, key, keyLength);
    return positional->SeekData(spec, cursor, &keys, found);
}

// The walk state of a filter replaced by the record the index service gives for the index:
// no tree and no bound walked yet. Without a record the old state stays.
void RenewWalkState(OdFilterData& filter, OdLocalBucket& bucket, short id) {
    OdIndexSpec* spec = bucket.GetIdxSpecs(id, 1);
    if (!spec || !spec->IsValid() || !spec->service) return;
    OdIndexStatus* status = nullptr;
    const int asked = spec->service->GetStatus(spec, OdINDEX_STATUS_FILTER, status, nullptr);
    auto* fresh = dynamic_cast<OdIndexFilterData*>(status);
    if (asked != 0 || !fresh) {
        delete status;
        return;
    }
    fresh->treeNumber = -2;
    fresh->boundNumber = -2;
    delete filter.walkState;
    filter.walkState = fresh;
}

// The first tree of the filter's plan on the index id, with its number; null when none.
OdIdxTreeArgs* PlanTreeOn(const OdFilterData& filter, short id, int32_t& number) {
    for (uint32_t i = 0; i < filter.GetNumTrees(); ++i) {
        OdIdxTreeArgs* tree = filter.GetTree(i);
        if (tree && SameIndex(tree->indexNo, id)) {
            number = static_cast<int32_t>(i);
            return tree;
        }
    }
    return nullptr;
}

// The filter's judgement of the object found: each bound of the tree in turn (once without a
// tree), the bound's condition decided by key when one was built. 0 with the accepting bound,
// -2026 when none accepts, or the comparison's error.
int AcceptByFilter(OdFilterData& filter, OdBase* db, OdIdxTreeArgs* tree, OdRef& found,
                   unsigned char* key, uint32_t keyLength, int32_t& acceptedBound) {
    acceptedBound = -1;
    const int32_t bounds = tree ? static_cast<int32_t>(tree->GetCount()) : 1;
    for (int32_t b = 0; b < bounds; ++b) {
        OdQTElem* precondition = nullptr;
        if (tree && keyLength > 0) {
            OdTreeBounds bound;
            if (tree->Get(b, bound) == 0) precondition = bound.tree;
        }
        // As in the walk: the bound's condition counts as satisfied through the index while the
        // key is judged.
        if (precondition) precondition->SetResolved(1);
        int status = 0;
        OdMetaPersClass* classDesc = nullptr;
        const int16_t matched =
            filter.match(db, precondition, found, key, keyLength, nullptr, classDesc, status);
        if (precondition) precondition->SetResolved(0);
        if (status < 0) return status;
        if (matched) {
            acceptedBound = b;
            return 0;
        }
    }
    return kKeyNotFound;
}

// A cursor on one tree's index placed on an object that the tree's bounds accept.
struct TreePlacement {
    OdLocalBucket* bucket = nullptr;
    OdPositionSpec* cursor = nullptr;
    int32_t tree = -1;
    int32_t bound = -1;
};

// The bucket whose index a tree of the plan walks.
OdLocalBucket* BucketOfTree(OdLocalBucket& home, const OdIdxTreeArgs& tree) {
    return tree.bucket ? dynamic_cast<OdLocalBucket*>(tree.bucket) : &home;
}

// The object judged by one tree of the plan by its key in the tree's index, built through the
// cursor (of the tree's bucket, on the tree's index). 0 with the accepting bound, -2026 when
// the object lies in none of the tree's bounds or no key could be built (undecided then tells
// so), or an error of the comparison.
int JudgeByTreeKey(OdLocalBucket& bucket, OdPositionSpec* cursor, OdFilterData& filter,
                   OdBase* db, OdIdxTreeArgs* tree, OdRef& found, unsigned char* key,
                   uint32_t& keyLength, int32_t& bound, bool& undecided) {
    keyLength = kKeyBuffer;
    if (!cursor || bucket.GetIndexKey(cursor, found, keyLength, key) != 0 || keyLength == 0) {
        undecided = true;
        return kKeyNotFound;
    }
    return AcceptByFilter(filter, db, tree, found, key, keyLength, bound);
}

// The object judged by the trees of the plan in plan order, each by the object's key in its
// index: the first tree that accepts it is the one the walk visits it in. The judged tree (the
// sub-cursor's, whose key ownKey is) needs no new cursor; another tree that accepts the object
// gets a cursor of its bucket placed on the object (the caller owns it). 0 with the tree and
// the bound, -2026 when no tree accepts it, or an error of the comparison. A tree whose key of
// the object cannot be built is passed over; undecided tells that one was.
int AcceptInFirstTree(OdLocalBucket& home, OdFilterData& filter, OdBase* db,
                      OdIdxTreeArgs* judged, unsigned char* ownKey, uint32_t ownKeyLength,
                      OdRef& found, TreePlacement& placement, bool& undecided) {
    undecided = false;
    for (uint32_t n = 0; n < filter.GetNumTrees(); ++n) {
        OdIdxTreeArgs* tree = filter.GetTree(n);
        if (!tree) continue;
        int32_t bound = -1;
        if (tree == judged) {
            const int judgement =
                AcceptByFilter(filter, db, tree, found, ownKey, ownKeyLength, bound);
            if (judgement == kKeyNotFound) continue;
            if (judgement == 0) placement.bound = bound;
            return judgement;
        }
        OdLocalBucket* bucket = BucketOfTree(home, *tree);
        if (!bucket) {
            undecided = true;
            continue;
        }
        ScopedCursor cursor(*bucket, tree->indexNo);
        unsigned char key[kKeyBuffer] = {};
        uint32_t keyLength = 0;
        const int judgement = JudgeByTreeKey(*bucket, cursor.Get(), filter, db, tree, found, key,
                                             keyLength, bound, undecided);
        if (judgement == kKeyNotFound) continue;
        if (judgement != 0) return judgement;
        // The tree's cursor goes onto the object: its key and identity in the tree's index.
        OdRef placed = found;
        if (PlaceByKey(*bucket, cursor.Get(), tree->indexNo, key, keyLength, placed) != 0)
            return kKeyNotFound;
        placement.bucket = bucket;
        placement.cursor = cursor.Release();
        placement.tree = static_cast<int32_t>(n);
        placement.bound = bound;
        return 0;
    }
    return kKeyNotFound;
}

}  // namespace

// ---- the trees of a filter's plan ----

int OdFilterInEarlierTree(OdLocalBucket& home, OdFilterData& filter, OdBase* db,
                          int32_t treeNumber, const OdRef& object) {
    bool undecided = false;
    for (int32_t n = 0; n < treeNumber && n < static_cast<int32_t>(filter.GetNumTrees()); ++n) {
        OdIdxTreeArgs* tree = filter.GetTree(static_cast<uint32_t>(n));
        OdLocalBucket* bucket = tree ? BucketOfTree(home, *tree) : nullptr;
        if (!bucket) continue;
        ScopedCursor cursor(*bucket, tree->indexNo);
        unsigned char key[kKeyBuffer] = {};
        uint32_t keyLength = 0;
        int32_t bound = -1;
        OdRef judged = object;
        const int judgement = JudgeByTreeKey(*bucket, cursor.Get(), filter, db, tree, judged,
                                             key, keyLength, bound, undecided);
        if (judgement == 0) return 1;
        if (judgement != kKeyNotFound) return judgement;
    }
    return 0;
}

// ---- the interface's bodies ----

int OdBucket::SearchIndex(OdPositionSpec*, short, uint32_t, void*, OdRef&) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

int OdBucket::SearchGet(OdPositionSpec*, short, OdSrchSpec*, uint16_t, uint16_t&, unsigned char,
                        uint16_t, OdRef*, OdLockSpec*, OdWatchSpec*, OdPCBufCollection*) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

// ---- the local bucket ----

int OdLocalBucket::SearchIndex(OdPositionSpec* cursor, short id, uint32_t keyLength, void* key,
                               OdRef& result) {
    uint16_t count = 1;
    return Search(0, cursor, id, keyLength, key, nullptr, 0, &count, 8, 1, result, nullptr,
                  nullptr, nullptr);
}

int OdLocalBucket::SearchGet(OdPositionSpec* cursor, short id, OdSrchSpec* values,
                             uint16_t valueCount, uint16_t& count, unsigned char flags,
                             uint16_t parameter, OdRef* references, OdLockSpec* lock,
                             OdWatchSpec* watch, OdPCBufCollection* ship) {
    OdRef scratch;
    OdRef& result = references ? references[0] : scratch;
    return Search(1, cursor, id, 0, nullptr, values, valueCount, &count, flags, parameter, result,
                  lock, watch, ship);
}

int OdLocalBucket::Lookup(OdBucketCru* cursor, short id, OdSearchCriteria* criteria,
                          uint32_t count, unsigned char mode, OdRef* result) {
    if (count > 0 && (!criteria || !result)) return OdERR_ILLEGAL_PARAM;
    bool anyFound = false;
    bool anyMissing = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t one = 1;
        const OdSearchCriteria& key = criteria[i];
        const int r = Search(0, cursor, id, 0, nullptr, key.specs, key.specCount, &one, mode,
                             key.searchMode, result[i], nullptr, nullptr, nullptr);
        if (r < 0) {
            ClearRef(result[i]);
            // Only a missing key lets the look-up go on; anything else is the caller's failure.
            if (r != kKeyNotFound && r != kEndOfSet) return r;
            anyMissing = true;
        } else {
            anyFound = true;
        }
    }
    if (!anyMissing) return 0;
    return anyFound ? kKeyFound : kKeyNotFound;
}

int OdLocalBucket::Search(uint16_t getObjects, OdPositionSpec* cursor, short id,
                          uint32_t keyLength, void* key, OdSrchSpec* values, uint16_t valueCount,
                          uint16_t* count, unsigned char flags, uint16_t parameter, OdRef& result,
                          OdLockSpec* lock, OdWatchSpec* watch, OdPCBufCollection* ship) {
    // At most one reference is searched.
    if (count && *count > 1) *count = 1;
    ClearRef(result);
    OdLocalBucketCru* caller = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!caller) return OdERR_INDEX_POSITION;
    OdBase* db = GetDatabase();

    // A filtered cursor searches through the sub-cursor of its filter.
    OdFilterData* filter = caller->IsFilter() ? caller->filter : nullptr;
    OdLocalBucketCru* own = caller;
    OdIdxTreeArgs* movedToTree = nullptr;
    if (filter) {
        filter->PrepareCursor(caller->logicalIndexId);
        own = filter->subCursor ? filter->subCursor->cast2OdLocalBucketCru() : nullptr;
        if (!own) {
            if (count) *count = 0;
            return OdERR_INDEX_SPEC;
        }
        // The sub-cursor walks another bucket's index: that bucket searches.
        if (own->bucket && own->bucket != this)
            return own->bucket->Search(getObjects, cursor, id, keyLength, key, values, valueCount,
                                       count, flags, parameter, result, lock, watch, ship);
        RenewWalkState(*filter, *this, own->logicalIndexId);

        // A search of the extent with a plan of several trees moves to the plan's tree on it.
        int32_t treeNumber = -1;
        OdIdxTreeArgs* tree = IsExtentId(id) && filter->GetNumTrees() > 1 &&
                                      !SameIndex(own->logicalIndexId, id)
                                  ? PlanTreeOn(*filter, id, treeNumber)
                                  : nullptr;
        if (tree) {
            OdLocalBucket* treeBucket =
                tree->bucket ? dynamic_cast<OdLocalBucket*>(tree->bucket) : this;
            if (!treeBucket) return OdERR_BUCKET_ILLEGAL_CALL;
            if (treeBucket != this)
                return treeBucket->Search(getObjects, cursor, id, keyLength, key, values,
                                          valueCount, count, flags, parameter, result, lock,
                                          watch, ship);
            if (!filter->walkState) return kIllegalCall;
            filter->DropSubCursor();
            filter->steppingBucket = this;
            filter->subCursor = CreateCru(id);
            own = filter->subCursor ? filter->subCursor->cast2OdLocalBucketCru() : nullptr;
            if (!own) {
                if (count) *count = 0;
                return OdERR_INDEX_SPEC;
            }
            filter->walkState->treeNumber = treeNumber;
            filter->walkState->boundNumber = 0;
            filter->walkState->information.firstLength = 0;
            movedToTree = tree;
        }
    }

    const int32_t entries =
        filter && SameIndex(own->logicalIndexId, id) ? filter->GetCount() : GetNum(id);
    if (entries <= 0) {
        if (count) *count = 0;
        return kEndOfSet;
    }

    // The search runs on the caller's cursor when it walks the index searched.
    std::unique_ptr<ScopedCursor> temporary;
    OdLocalBucketCru* searchCursor = own;
    if (!SameIndex(own->logicalIndexId, id)) {
        temporary = std::make_unique<ScopedCursor>(*this, id);
        searchCursor = temporary->Get() ? temporary->Get()->cast2OdLocalBucketCru() : nullptr;
        if (!searchCursor) {
            if (count) *count = 0;
            return OdERR_INDEX_SERVICE_INVALID;
        }
    }
    searchCursor->searched = 0;
    searchCursor->positionValid = 0;

    OdIndexSpec* spec = nullptr;
    OdPositionalIndexService* positional = PositionalOf(*this, id, spec);
    if (!positional) {
        if (count) *count = 0;
        return OdERR_INDEX_SERVICE_INVALID;
    }

    OdIndexSearchSpec request;
    std::vector<OdIndexSearchValue> typed;
    if (values && valueCount > 0) {
        typed.resize(valueCount);
        for (uint16_t i = 0; i < valueCount; ++i)
            typed[i] = {static_cast<uint8_t>(values[i].typeId), values[i].value, values[i].count};
        OdIndexMP* path = FindIdxEntry(id);
        request.values = typed.data();
        request.valueCount = valueCount;
        request.flags = static_cast<uint16_t>(
            flags | (path && path->UsesCodeset() ? kCodesetStrings : kPlainStrings));
        request.parameter = parameter;
    } else {
        request.rawLength = key ? keyLength : 0;
        request.rawKey = key ? static_cast<const uint8_t*>(key) : nullptr;
        request.flags = kRawKeyFlags;
        request.parameter = kRawKeyParameter;
    }
    request.entryCount = entries;

    int r = positional->SeekSearch(spec, searchCursor, &request, result);
    if (r == 0 && IsNull(result)) r = kKeyNotFound;

    // The caller's cursor walks another index: place it on the object found there.
    ScopedCursor placed(*this, own->logicalIndexId);
    const bool moved = r == 0 && temporary;
    unsigned char ownKey[kKeyBuffer] = {};
    uint32_t ownKeyLength = 0;
    if (moved) {
        ownKeyLength = kKeyBuffer;
        int placing = GetIndexKey(own, result, ownKeyLength, ownKey);
        if (placing == 0)
            placing = PlaceByKey(*this, placed.Get(), own->logicalIndexId, ownKey, ownKeyLength,
                                 result);
        if (placing != 0) r = kKeyNotFound;
    }

    // A filtered cursor takes only an object its filter lets pass.
    int32_t acceptedBound = -1;
    OdIdxTreeArgs* judgingTree = nullptr;
    TreePlacement otherTree;
    if (filter && r == 0) {
        judgingTree = movedToTree ? movedToTree : filter->GetTreeArgs(own->logicalIndexId);
        const bool severalTrees = filter->GetNumTrees() > 1;
        // A search of the sub-cursor's own index built no key; with several bounds or trees the
        // key tells the bound the object lies in, so that the walk goes on from the right one.
        bool keyForBounds = false;
        if (!moved && judgingTree && (judgingTree->GetCount() > 1 || severalTrees)) {
            ownKeyLength = kKeyBuffer;
            keyForBounds = GetIndexKey(own, result, ownKeyLength, ownKey) == 0;
            if (!keyForBounds) ownKeyLength = 0;
        }
        bool undecided = false;
        if (severalTrees && ownKeyLength > 0) {
            // With several trees the object belongs to the first tree of the plan it lies in,
            // where the walk visits it; that need not be the sub-cursor's tree.
            r = filter->walkState
                    ? AcceptInFirstTree(*this, *filter, db, judgingTree, ownKey, ownKeyLength,
                                        result, otherTree, undecided)
                    : kIllegalCall;
            if (r == 0 && !otherTree.cursor) acceptedBound = otherTree.bound;
        } else {
            r = AcceptByFilter(*filter, db, judgingTree, result, ownKey, ownKeyLength,
                               acceptedBound);
        }
        // Keys that could not decide leave the judgement to the object itself.
        if (r == kKeyNotFound && ((keyForBounds && !severalTrees) || undecided))
            r = AcceptByFilter(*filter, db, judgingTree, result, ownKey, 0, acceptedBound);
        if (r == 0 && otherTree.cursor) {
            // The walk goes on in the tree that accepted the object, from its cursor there.
            filter->DropSubCursor();
            filter->steppingBucket = otherTree.bucket;
            filter->subCursor = otherTree.cursor;
            own = otherTree.cursor->cast2OdLocalBucketCru();
            otherTree.cursor = nullptr;
            filter->walkState->treeNumber = otherTree.tree;
            filter->walkState->information.firstLength = 0;
            judgingTree = filter->GetTree(static_cast<uint32_t>(otherTree.tree));
            acceptedBound = otherTree.bound;
        }
        if (otherTree.cursor) otherTree.bucket->DeleteCru(otherTree.cursor);
        if (!own) r = OdERR_INDEX_SPEC;
    }

    // The single place where an index-answered reference meets the read right of the user.
    if (r == 0) {
        OdQueryReadRights rights(*this);
        const int check = rights.Check(result);
        if (check == OdWARN_QUERY_INACCESSIBLE) r = kKeyNotFound;
        else if (check != 0) r = check < 0 ? check : kKeyNotFound;
    }

    if (r < 0 && r != kWrongType && r != kEndOfSet) r = kKeyNotFound;
    if (r == 0) {
        own->position = 0;
        own->entryCount = entries;
        own->searched = 1;
        own->positionValid = 0;
        if (moved && !otherTree.bucket) {
            const int copied = CopyCru(own, placed.Get());
            if (copied != 0) r = kKeyNotFound;
        }
        if (r == 0 && filter && filter->walkState) {
            // The walk goes on from here: in the tree that judged the object (the only one
            // without a plan), from the bound that accepted it.
            if (!judgingTree && filter->GetNumTrees() == 0) filter->walkState->treeNumber = 0;
            filter->walkState->boundNumber = acceptedBound;
        }
    }
    placed.Reset();
    temporary.reset();
    if (count) *count = r == 0 ? 1 : 0;
    if (r != 0) {
        ClearRef(result);
        return db ? db->MapOperationalErrorCodes(r) : r;
    }

    // The object found, read through the bucket of its class with the lock and watch asked for.
    if (getObjects && (ship || lock || watch)) {
        OdLocalBucket* reader = this;
        const OdClassId* ownClass = classHandle ? classHandle->GetDescId() : nullptr;
        if (!ownClass || ownClass->GetClass() != result.GetClassId().GetClass()) {
            OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
            OdBucket* other = nullptr;
            r = manager ? manager->GetBucket(result.GetClassId(), other, 1) : OdERR_NO_DATABASE;
            reader = r == 0 ? dynamic_cast<OdLocalBucket*>(other) : nullptr;
            if (r == 0 && !reader) r = OdERR_BUCKET_ILLEGAL_CALL;
        }
        if (r == 0) {
            OdRef found = result;
            r = reader->GetRecords(nullptr, found, lock, watch, 0, 0, ship, 0, nullptr, nullptr,
                                   nullptr, nullptr, 0, 0);
        }
    }
    return db ? db->MapOperationalErrorCodes(r) : r;
}

int OdLocalBucket::GetIndexKey(OdPositionSpec* cursor, const OdRef& ref, uint32_t& keyLength,
                               void* key) {
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local || !key) return OdERR_INDEX_POSITION;
    OdBase* db = GetDatabase();
    const OdTypeMgr* types = db ? db->GetTypeMgr() : nullptr;
    if (!types) return OdERR_NO_DATABASE;
    const uint32_t room = keyLength;
    keyLength = 0;
    if (IsExtentId(local->logicalIndexId)) {
        const OdObjId id = ref.GetObjId();
        const int32_t need = types->DiskLenGet(kTypeObjId, &id, kHostOrder, 1, 8);
        if (need < 0) return need;
        if (static_cast<uint32_t>(need) > room) return kKeyTooLong;
        const int32_t made = types->Store(kTypeObjId, key, &id, kHostOrder, 1);
        if (made < 0) return made;
        keyLength = static_cast<uint32_t>(made);
        return 0;
    }

    // Other indexes: the key comes from the stored record, read into a scratch image.
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects) return OdERR_NO_DATABASE;
    if (ref.GetDatabase() != 0) return OdERR_FOREIGN_REFERENCE;
    const uint32_t transaction = objects->CurrentTransaction();
    OdPersClassBuffer buffer(manager->GetBuffers(), transaction, types);
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    buffer.Register(ok, id, hit, static_cast<int16_t>(objects->CurrentLevel()), OdREG_READ, 1);
    if (!ok || !buffer.GetEntry()) return kNotStored;
    OdRef object = ref;
    OdMetaPersClass* cls = nullptr;
    int r = CheckClassDesc(object, cls, 0);
    if (r == 0)
        r = ReadRecord(&buffer, object, nullptr, nullptr, 0, hit, nullptr, nullptr,
                       OdREAD_NO_EXTRACT);
    if (r == 0 && !cls) r = OdERR_CLASSDESC_NOT_FOUND;
    if (r == 0) {
        const OdClassId* ownClass = classHandle ? classHandle->GetDescId() : nullptr;
        unsigned long length = room;
        r = cls->GetIndexKey(db, ownClass ? ownClass->GetClass() : 0,
                             static_cast<unsigned short>(local->logicalIndexId), length, key,
                             &buffer, nullptr);
        if (r == 0) keyLength = static_cast<uint32_t>(length);
    }
    objects->UnregisterClient(object, transaction, 0);
    return r;
}
