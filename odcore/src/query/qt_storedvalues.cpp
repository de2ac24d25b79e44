// Comparisons answered from a record's bytes: which trees can be, and the reading of a member's
// part and values from the bytes with the class buffer's checks.
#include "qt_storedvalues.h"

#include <odcore/odbuffer.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <atomic>

namespace {

constexpr char kObjIdType = 15;
constexpr char kRefType = 17;

std::atomic<bool>& Switch() {
    static std::atomic<bool> on{true};
    return on;
}

uint32_t U32At(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A comparison whose value can be read from the record: an embedded basic member of a
// fixed-size type, or one string, found in cls (the entry is kept as the evaluation keeps it).
bool ComparisonReadsStoredValue(OdTypeElem* e, OdBase* base, OdMetaClass* cls) {
    if (e->code != OdQE_TYPE || e->AsSortElem() || !e->typeMgr) return false;
    const char type = static_cast<char>(e->typeId);
    if (!OdTypeMgr::IsValidType(type) || type == kObjIdType || type == kRefType) return false;
    const bool fixed = e->typeMgr->IsFixed(type) != 0;
    if (!fixed && !(type == OdT_STRING && e->dimension == 1)) return false;
    if (!e->memberEntry || e->memberClass != cls) {
        const int rc = e->ResolveMember(base, cls, e->memberEntry);
        e->memberClass = rc >= 0 && e->memberEntry ? cls : nullptr;
        // The class buffer's way reports what the look-up found.
        if (rc < 0 || !e->memberEntry) return false;
    }
    OdMember* member = e->memberEntry->member;
    OdTypeMember* typed = member ? member->AsTypeMember() : nullptr;
    if (!typed || typed->accmeth != 1) return false;
    if (fixed && e->recordValueLength <= 0) {
        // A fixed-size type's stored length does not depend on the value.
        unsigned char zeros[64] = {};
        const int32_t n = e->typeMgr->DiskLenGet(type, zeros, 1, e->dimension, 1);
        if (n <= 0 || n > 56) return false;
        e->recordValueLength = n;
    }
    e->recordEntry = e->memberEntry;
    return true;
}

bool TreeReadsStoredValues(OdQTElem* e, OdBase* base, OdMetaClass* cls) {
    if (!e) return false;
    if (e->AsTrueElem() || e->AsFalseElem()) return true;
    if (OdBoolOpElem* op = e->AsBoolOpElem())
        return TreeReadsStoredValues(op->left, base, cls) &&
               TreeReadsStoredValues(op->right, base, cls);
    OdTypeElem* comparison = e->AsTypeElem();
    return comparison && ComparisonReadsStoredValue(comparison, base, cls);
}

}  // namespace

bool OdTreeReadsStoredValues(OdQTElem* root, OdBase* base, OdMetaClass* cls) {
    if (!Switch().load(std::memory_order_relaxed) || !root || !cls) return false;
    return TreeReadsStoredValues(root, base, cls);
}

bool OdRecordHoldsLayout(uint32_t length, uint32_t numVarMembers, uint32_t fixedDiskSize) {
    const uint64_t needed = 4 * (uint64_t{numVarMembers} + 1) + fixedDiskSize;
    return needed <= length;
}

int OdSeekRecordPart(OdQTBufCmpArgs* args, uint32_t bufpos) {
    const OdMetaPersClass* cls = args->classDesc;
    const uint32_t table = 4 * (uint32_t{cls ? cls->numVarMembers : 0u} + 1);
    if (bufpos >= table) {
        if (bufpos > args->recordLength) return OdERR_BUFFER_CORRUPT;
        args->recordPosition = bufpos;
        return 0;
    }
    if (uint64_t{bufpos} + 4 > args->recordLength) return OdERR_BUFFER_CORRUPT;
    const uint32_t part = U32At(args->record + bufpos);
    if (part > args->recordLength) return OdERR_BUFFER_CORRUPT;
    args->recordPosition = part;
    return 0;
}

uint32_t OdLoadRecordValue(const OdTypeMgr& typeMgr, const unsigned char* record,
                           uint32_t length, uint32_t position, void* value, char type,
                           uint32_t count, int32_t fixedLength) {
    if (position >= length) return 0;
    const unsigned char* p = record + position;
    const uint32_t avail = length - position;
    int64_t n = fixedLength;
    if (fixedLength <= 0) {
        // One string: its size is its u16 prefix + 2, checked against the bytes first.
        if (count != 1 || avail < 2) return 0;
        const uint32_t stored = uint32_t{p[0]} | uint32_t{p[1]} << 8;
        if (stored + 2 > avail) return 0;
        n = typeMgr.DiskLenGet(type, p, 1, 1, 1);
    }
    if (n <= 0 || n > avail) return 0;
    if (typeMgr.Load(type, value, p, 1, count) != n) return 0;
    return static_cast<uint32_t>(n);
}

void OdSetStoredValueComparison(bool on) { Switch().store(on, std::memory_order_relaxed); }
