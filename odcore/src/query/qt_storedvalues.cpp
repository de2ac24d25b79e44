// Comparisons answered from a record's bytes: which trees can be, and the reading of a member's
// part and values from the bytes with the class buffer's checks.
#include "qt_storedvalues.h"

#include <odcore/odbuffer.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odbasics/codec.h>
#include <odintl/odcodeset.h>
#include <odtypes/odstrcmp.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <cstring>
#include <typeinfo>

namespace {

constexpr char kObjIdType = 15;
constexpr char kRefType = 17;

std::atomic<bool>& Switch() {
    static std::atomic<bool> on{true};
    return on;
}

std::atomic<bool>& DirectSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

std::atomic<bool>& ProgramSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// The straight compares of OdCompareRecordValue.
enum RecordCompare : uint8_t {
    kGeneral = OdRECORD_COMPARE_GENERAL,
    kShort,
    kWord,
    kLong,
    kDword,
    kInt,
    kUnsigned,
    kFloat,
    kDouble,
    kString,
};

// One number of a numeric row: the row's load (mode 1, one value) and its compare of two values
// in memory (-1, 0, 1; floating point: -1 unless the first is greater than or equal). The rows
// OdRecordCompareKind accepts load with a codec routine of odbasics, which in mode 1 copies the
// bytes as they stand: the value is copied here without the call.
template <typename T, bool Floating>
uint32_t CompareNumber(const unsigned char* p, uint32_t avail, const void* value, int& cmp) {
    if (avail < sizeof(T)) return 0;
    T stored;
    std::memcpy(&stored, p, sizeof stored);
    T given{};
    std::memcpy(&given, value, sizeof given);
    if constexpr (Floating)
        cmp = !(stored >= given) ? -1 : (stored > given ? 1 : 0);
    else
        cmp = stored < given ? -1 : (given < stored ? 1 : 0);
    return sizeof(T);
}

// One string in the current stored form of an 8-bit code set: a 16-bit length L, code set,
// language, the text of L - 4 bytes, its zero and 0xFF. Loaded, it is that text (up to its
// first zero) under that code set and language, and the compare of two such values is the
// collation compare of their texts unless the given one is empty; the text is compared where it
// lies, ended by its own zero.
uint32_t CompareString(const unsigned char* p, uint32_t avail, const void* value, uint16_t flags,
                       int& cmp) {
    if (avail < 6) return 0;
    const uint32_t L = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    if (L < 4 || L + 2 > avail || p[L + 1] == 0 || p[L] != 0) return 0;
    const uint8_t codeSet = p[2];
    if (codeSet > OdCS_8BIT_LAST) return 0;
    const auto* given = static_cast<const OdString*>(value);
    if (given->GetSize() == 0) {
        cmp = 1;
    } else {
        cmp = OdStrCompare(codeSet, p[3], p + 4, given->GetCodeSet(), given->GetLanguage(),
                           given->StrGet(), flags, -1);
    }
    return L + 2;
}

// OdCompareRecordValue, in line for the stored-value program.
inline uint32_t CompareRecordValue(uint8_t kind, const unsigned char* record, uint32_t length,
                                   uint32_t position, const void* value, uint16_t flags,
                                   int& cmp) {
    if (position >= length || !value) return 0;
    const unsigned char* p = record + position;
    const uint32_t avail = length - position;
    switch (kind) {
        case kShort: return CompareNumber<int16_t, false>(p, avail, value, cmp);
        case kWord: return CompareNumber<uint16_t, false>(p, avail, value, cmp);
        case kLong: return CompareNumber<int32_t, false>(p, avail, value, cmp);
        case kDword: return CompareNumber<uint32_t, false>(p, avail, value, cmp);
        case kInt: return CompareNumber<int32_t, false>(p, avail, value, cmp);
        case kUnsigned: return CompareNumber<uint32_t, false>(p, avail, value, cmp);
        case kFloat: return CompareNumber<float, true>(p, avail, value, cmp);
        case kDouble: return CompareNumber<double, true>(p, avail, value, cmp);
        case kString: return CompareString(p, avail, value, flags, cmp);
        default: return 0;
    }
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
    e->recordCompare = DirectSwitch().load(std::memory_order_relaxed)
                           ? OdRecordCompareKind(*e->typeMgr, type, e->dimension,
                                                 fixed ? e->recordValueLength : 0)
                           : static_cast<uint8_t>(kGeneral);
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

int OdSeekRecordPart(OdQTBufCmpArgs* args, uint32_t bufpos) {
    uint32_t position = 0;
    if (!OdRecordPartAt(args, bufpos, position)) return OdERR_BUFFER_CORRUPT;
    args->recordPosition = position;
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

uint8_t OdRecordCompareKind(const OdTypeMgr& typeMgr, char type, uint16_t dimension,
                            int32_t storedLength) {
    if (dimension != 1) return kGeneral;
    const OdTypeEntry& entry = typeMgr.Entry(type);
    struct Numeric {
        OdTypeCmpFunc compare;
        OdTypeLoadFunc load;
        int32_t size;
        RecordCompare kind;
    };
    static const Numeric kNumeric[] = {
        {ShortCompare, ShortStore, 2, kShort},      {WordCompare, ShortStore, 2, kWord},
        {LongCompare, LongStore, 4, kLong},         {DwordCompare, LongStore, 4, kDword},
        {IntCompare, IntLoad, 4, kInt},             {UnsignedCompare, UnsignedLoad, 4, kUnsigned},
        {FloatCompare, FloatStore, 4, kFloat},      {DoubleCompare, DoubleStore, 8, kDouble},
    };
    for (const Numeric& n : kNumeric) {
        if (entry.Compare == n.compare && entry.Load == n.load && entry.memSize == n.size &&
            storedLength == n.size)
            return n.kind;
    }
    // The type table's own string row: its load reads the current and the older form, its
    // compare the values loaded.
    const OdTypeEntry& strings = OdTypeTable()[OdT_STRING];
    if (storedLength == 0 && entry.Compare == StringCompare && entry.Load == strings.Load &&
        entry.SizeGet == strings.SizeGet && strings.Compare == StringCompare)
        return kString;
    return kGeneral;
}

uint32_t OdCompareRecordValue(uint8_t kind, const unsigned char* record, uint32_t length,
                              uint32_t position, const void* value, uint16_t flags, int& cmp) {
    return CompareRecordValue(kind, record, length, position, value, flags, cmp);
}

void OdSetDirectRecordCompare(bool on) { DirectSwitch().store(on, std::memory_order_relaxed); }

void OdSetStoredValuePrograms(bool on) { ProgramSwitch().store(on, std::memory_order_relaxed); }

bool OdStoredValueProgramsOn() { return ProgramSwitch().load(std::memory_order_relaxed); }

// ---- the stored-value program ----

void OdStoredValueProgram::Clear() {
    nodes.clear();
    tree = nullptr;
    recordClass = nullptr;
}

bool OdStoredValueProgram::Build(OdQTElem* root, const OdMetaPersClass* cls) {
    Clear();
    // A constant root is answered before any record is read.
    if (!root || !cls || typeid(*root) == typeid(OdTrueElem) ||
        typeid(*root) == typeid(OdFalseElem) || Add(root, 0) < 0) {
        Clear();
        return false;
    }
    tree = root;
    recordClass = cls;
    return true;
}

int64_t OdStoredValueProgram::Add(OdQTElem* e, int depth) {
    if (!e || depth > OdQTREE_MAX_DEPTH) return -1;
    // Only the classes whose Evaluate the program follows: a class derived from them may
    // judge otherwise.
    const std::type_info& type = typeid(*e);
    Node node;
    node.element = e;
    if (type == typeid(OdTrueElem)) {
        node.kind = Kind::True;
    } else if (type == typeid(OdFalseElem)) {
        node.kind = Kind::False;
    } else if (type == typeid(OdAndElem) || type == typeid(OdOrElem) ||
               type == typeid(OdXorElem) || type == typeid(OdNXorElem)) {
        auto* op = static_cast<OdBoolOpElem*>(e);
        // OdBoolOpElem::Evaluate chooses by the code, whatever the class.
        node.kind = op->code == OdQE_AND  ? Kind::And
                    : op->code == OdQE_OR ? Kind::Or
                    : op->code == OdQE_XOR ? Kind::Xor
                                           : Kind::NXor;
        const int64_t l = Add(op->left, depth + 1);
        if (l < 0) return -1;
        const int64_t r = Add(op->right, depth + 1);
        if (r < 0) return -1;
        node.left = static_cast<uint32_t>(l);
        node.right = static_cast<uint32_t>(r);
    } else if (type == typeid(OdTypeElem)) {
        auto* compare = static_cast<OdTypeElem*>(e);
        node.kind = Kind::Compare;
        node.compare = compare;
        node.entry = compare->memberEntry;
        node.member = node.entry ? node.entry->member : nullptr;
        node.typed = node.member ? const_cast<OdMember*>(node.member)->AsTypeMember() : nullptr;
    } else {
        return -1;
    }
    nodes.push_back(node);
    return static_cast<int64_t>(nodes.size() - 1);
}

namespace {

// One comparison of the program on the record of buf (OdTypeElem::Evaluate's straight compare,
// CompareStoredValue in qt_eval.cpp, with every check it makes; the member's kind as laid out
// while entry and member are those): 1, 0, or -1 where that way would not answer.
template <typename Node>
inline int RunCompare(const Node& n, OdQTBufCmpArgs* buf) {
    const OdTypeElem* e = n.compare;
    const OdMemberParam* entry = e->memberEntry;
    if (!entry || entry != n.entry || entry != e->recordEntry || (e->flags & OdQE_RESOLVED) ||
        e->recordCompare == OdRECORD_COMPARE_GENERAL || !e->storedValue || !e->typeMgr ||
        !e->recordMemo || !e->memoryValue || e->countOp || !buf->classDesc ||
        e->memberClass != static_cast<OdMetaClass*>(buf->classDesc) || entry->member != n.member)
        return -1;
    const OdTypeMember* typed = n.typed;
    if (!typed || typed->accmeth != 1 || typed->NumArrItems != 1) return -1;
    uint32_t position = 0;
    if (!OdRecordPartAt(buf, static_cast<uint32_t>(entry->bufpos), position)) return -1;
    int cmp = 0;
    if (CompareRecordValue(e->recordCompare, buf->record, buf->recordLength, position,
                           e->memoryValue, e->opFlags, cmp) == 0)
        return -1;
    buf->recordPosition = position;
    const bool passed = e->TestResult(cmp);
    return (e->negated ? !passed : passed) ? 1 : 0;
}

}  // namespace

int OdStoredValueProgram::Evaluate(OdQTBufCmpArgs* buf) const {
    if (nodes.empty() || !buf->record) return -1;
    const Node& root = nodes.back();
    // A single comparison, the commonest tree, without the walk.
    if (root.kind == Kind::Compare) return RunCompare(root, buf);
    return Run(static_cast<uint32_t>(nodes.size() - 1), buf);
}

int OdStoredValueProgram::Run(uint32_t index, OdQTBufCmpArgs* buf) const {
    const Node& n = nodes[index];
    switch (n.kind) {
        case Kind::True: return 1;
        case Kind::False: return 0;
        case Kind::Compare: return RunCompare(n, buf);
        default: break;
    }
    // OdBoolOpElem::Evaluate on buffer arguments.
    if (n.element->flags & OdQE_RESOLVED) return 1;
    const Node& left = nodes[n.left];
    const int l = left.kind == Kind::Compare ? RunCompare(left, buf) : Run(n.left, buf);
    if (l < 0) return -1;
    if (n.kind == Kind::And && !l) return 0;
    if (n.kind == Kind::Or && l) return 1;
    const Node& right = nodes[n.right];
    const int r = right.kind == Kind::Compare ? RunCompare(right, buf) : Run(n.right, buf);
    if (r < 0) return -1;
    if (n.kind == Kind::And || n.kind == Kind::Or) return r;
    return n.kind == Kind::Xor ? (l != r ? 1 : 0) : (l == r ? 1 : 0);
}
