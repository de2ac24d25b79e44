// Collecting the index bounds of a query per index, with the merging of AND-ed bounds.
#include <odcore/odqtbounds.h>

#include <odtypes/odtypemgr.h>

OdIdxTreeArgs::OdIdxTreeArgs(OdBucket* bucket, int16_t indexNo, uint8_t keyType, int32_t valueLen)
    : bucket(bucket),
      indexNo(indexNo),
      keyType(keyType),
      valueLen(valueLen),
      bounds(sizeof(OdTreeBounds), 1, nullptr) {}

OdIdxTreeArgs::~OdIdxTreeArgs() = default;

int OdIdxTreeArgs::Get(long n, OdTreeBounds& out) const {
    if (n < 0) return ODVA_ERR_INDEX;
    return bounds.Get(static_cast<uint32_t>(n), &out);
}

int OdIdxTreeArgs::AddBounds(const OdTypeMgr* typeMgr, const OdTreeBounds* b, uint16_t op,
                             int16_t merge) {
    if (GetCount() > 0 && op == OdQT_AND) {
        // An extra AND-ed condition only narrows: without merging the walk stays wider and every
        // candidate is still tested against the tree.
        if (!merge) return 0;
        OdTreeBounds first;
        if (int err = bounds.Get(0, &first)) return err;
        // Keys of a type the type table does not know (full-text keys) are not compared: such a
        // side is only filled where it was open.
        const bool comparable = typeMgr && OdTypeMgr::IsValidType(static_cast<char>(keyType));
        auto cmp = [&](const uint8_t* x, const uint8_t* y) {
            return typeMgr->Cmp(static_cast<char>(keyType), x, y, 0,
                                static_cast<uint32_t>(valueLen), 1);
        };
        if (b->lower && (!first.lower || (comparable && cmp(b->lower, first.lower) > 0))) {
            first.lower = b->lower;
            first.lowerLen = b->lowerLen;
            first.lowerOp = b->lowerOp;
        }
        if (b->upper && (!first.upper || (comparable && cmp(b->upper, first.upper) < 0))) {
            first.upper = b->upper;
            first.upperLen = b->upperLen;
            first.upperOp = b->upperOp;
        }
        return bounds.Update(0, &first);
    }
    return bounds.Insert(GetCount(), b);
}

OdIdxTrees::OdIdxTrees(const OdTypeMgr* typeMgr)
    : typeMgr(typeMgr), args(sizeof(OdIdxTreeArgs*), 1, nullptr) {}

OdIdxTrees::~OdIdxTrees() {
    for (uint32_t i = args.GetCount(); i-- > 0;) {
        OdIdxTreeArgs* entry = nullptr;
        args.Get(i, &entry);
        delete entry;
    }
}

OdIdxTreeArgs* OdIdxTrees::Get(int16_t n) const {
    OdIdxTreeArgs* entry = nullptr;
    if (n < 0 || args.Get(static_cast<uint32_t>(n), &entry)) return nullptr;
    return entry;
}

OdIdxTreeArgs* OdIdxTrees::Find(int16_t number) const {
    for (uint32_t i = args.GetCount(); i-- > 0;) {
        OdIdxTreeArgs* entry = nullptr;
        args.Get(i, &entry);
        if (entry && entry->indexNo == number) return entry;
    }
    return nullptr;
}

int OdIdxTrees::AddBounds(const OdClassId&, int16_t number, uint8_t keyType, int32_t valueLen,
                          uint16_t newOp, OdTreeBounds* b, int16_t container, int16_t merge) {
    if (newOp == OdQT_COMPOUND) newOp = OdQT_AND;
    if (indexNo == -1 || indexNo == number) {
        indexNo = number;
    } else {
        if (op != 0 && op != newOp && newOp == OdQT_AND) return 0;
        op = OdQT_MIXED;
        indexNo = -2;
    }
    if (op == 0 || op == newOp) {
        op = newOp;
    } else {
        op = OdQT_MIXED;
        if (newOp == OdQT_AND) return 0;
        newOp = 0;
    }
    OdIdxTreeArgs* entry = Find(number);
    if (!entry) {
        // The bucket of the class is looked up by a collection with a storage manager; this one
        // has none, so its walks carry no bucket.
        entry = new OdIdxTreeArgs(nullptr, number, keyType, valueLen);
        if (container) entry->flags |= OdIdxTreeArgs::CONTAINER;
        if (int err = args.Insert(args.GetCount(), &entry)) {
            delete entry;
            return err;
        }
    }
    return entry->AddBounds(typeMgr, b, newOp, merge);
}
