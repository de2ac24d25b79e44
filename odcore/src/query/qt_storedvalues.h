// Comparisons answered from a record's bytes: the object comparison reads the values of the
// members a condition names straight from the stored record, at the part offsets of the class's
// layout, instead of going through a class buffer for every value. The tree is evaluated as
// always (negation, counts, satisfied marks, statuses); only where a comparison takes its value
// from differs. Trees with anything else than AND/OR/XOR/NXOR, constants and comparisons of
// embedded basic members (fixed-size types, or one string) go the way through the class buffer.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odmeta.h>
#include <odcore/odqtcmparg.h>

#include <cstdint>
#include <vector>

class OdBase;
class OdMember;
class OdMemberParam;
class OdMetaClass;
class OdQTElem;
class OdTypeElem;
class OdTypeMember;
class OdTypeMgr;

// Whether root can be answered from the bytes of records of class cls: resolves the members of
// its comparisons for cls as their evaluation would (the entries are kept on the elements) and
// makes each comparison's value holder. false when any part cannot, or when switched off.
ODCORE_EXPORT bool OdTreeReadsStoredValues(OdQTElem* root, OdBase* base, OdMetaClass* cls);

// Whether a record holds the class buffer a class of numVarMembers variable parts and
// fixedDiskSize fixed bytes lays out (its part table and fixed data), so that nothing has to be
// made up for it; length: the bytes behind the record header.
inline bool OdRecordHoldsLayout(uint32_t length, uint32_t numVarMembers,
                                uint32_t fixedDiskSize) {
    return 4 * (uint64_t{numVarMembers} + 1) + fixedDiskSize <= length;
}

// Places args->recordPosition at the part of the layout entry at bufpos, as the class buffer's
// SeekPartRead does (a position in the part table leads to the part it names; any other
// position is the part itself): 0, or OdERR_BUFFER_CORRUPT for a part outside the record.
int OdSeekRecordPart(OdQTBufCmpArgs* args, uint32_t bufpos);

// Where OdSeekRecordPart places args->recordPosition for bufpos, into position, leaving args as
// it is: false where it answers OdERR_BUFFER_CORRUPT.
inline bool OdRecordPartAt(const OdQTBufCmpArgs* args, uint32_t bufpos, uint32_t& position) {
    const OdMetaPersClass* cls = args->classDesc;
    const uint32_t table = 4 * (uint32_t{cls ? cls->numVarMembers : 0u} + 1);
    if (bufpos >= table) {
        if (bufpos > args->recordLength) return false;
        position = bufpos;
        return true;
    }
    if (uint64_t{bufpos} + 4 > args->recordLength) return false;
    const unsigned char* p = args->record + bufpos;
    const uint32_t part =
        uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    if (part > args->recordLength) return false;
    position = part;
    return true;
}

// Loads count values of type into value from the record's bytes at position, with the checks of
// the class buffer's Load (the values must lie within the record): the bytes consumed, 0 when
// they cannot be read. fixedLength: the stored length of the count values of a fixed-size type
// (0 for a string).
ODCORE_EXPORT uint32_t OdLoadRecordValue(const OdTypeMgr& typeMgr, const unsigned char* record,
                                         uint32_t length, uint32_t position, void* value,
                                         char type, uint32_t count, int32_t fixedLength);

// How one value read from a record's bytes is compared (OdTypeElem::recordCompare): through the
// value holder and the type manager's compare (the general way), or straight from the bytes for
// a value of one item whose type's entry loads and compares as the type table's own numeric and
// string rows do. Chosen once per tree and class, as the type manager's compare functions can
// be exchanged.
inline constexpr uint8_t OdRECORD_COMPARE_GENERAL = 0;
ODCORE_EXPORT uint8_t OdRecordCompareKind(const OdTypeMgr& typeMgr, char type, uint16_t dimension,
                                          int32_t storedLength);

// Compares the value at position of the record's bytes with value (the comparison's value in
// memory form) as OdLoadRecordValue and the type manager's compare of kind's type would, into
// cmp: the bytes consumed, or 0 when the bytes are not of the plain form this compare reads
// (nothing was read; the general way decides them, errors included).
ODCORE_EXPORT uint32_t OdCompareRecordValue(uint8_t kind, const unsigned char* record,
                                            uint32_t length, uint32_t position,
                                            const void* value, uint16_t flags, int& cmp);

// Switches reading from the record's bytes on (the default) or off for the process; off, every
// comparison goes through the class buffer. For tests that compare the two.
ODCORE_EXPORT void OdSetStoredValueComparison(bool on);
// Switches the stored-value program of sequential scans on (the default) or off for the
// process; off, a scan judges every record through the tree's Evaluate and CompareObject. For
// tests that compare the two.
ODCORE_EXPORT void OdSetStoredValuePrograms(bool on);
ODCORE_EXPORT bool OdStoredValueProgramsOn();
// Switches the straight compare of OdCompareRecordValue on (the default) or off for the
// process; off, every value read from a record's bytes goes through the value holder. For tests
// that compare the two.
ODCORE_EXPORT void OdSetDirectRecordCompare(bool on);

// A tree that OdTreeReadsStoredValues accepted for a class, laid out once for judging the
// records of that class from their bytes without the elements' virtual dispatch: a record whose
// every comparison reached takes the straight compare of the bytes (the way OdTypeElem::Evaluate
// answers first for such a record, with the checks it makes there, made on every record) gets
// the answer the tree's Evaluate gives it; as soon as a comparison reached would go another way
// (a value holder not made yet, a part outside the record, bytes not of the plain form, a
// satisfied mark, a member found anew), Evaluate answers -1 and the tree's own Evaluate judges
// the record (nothing this one did counts). Built only of the element classes whose Evaluate it
// follows (OdTrueElem, OdFalseElem, the four boolean operators, OdTypeElem itself); a tree with
// any other, a constant root included, is not laid out. Belongs to whoever judges (a scan);
// OdQTBufCmpArgs::storedValuesProgram points at it.
class ODCORE_EXPORT OdStoredValueProgram {
public:
    // Lays out root for the records of cls (the class the comparisons' members were found in
    // by OdTreeReadsStoredValues); false, and empty, when root cannot be.
    bool Build(OdQTElem* root, const OdMetaPersClass* cls);
    void Clear();
    // Whether it was laid out for root and records of cls.
    bool Answers(const OdQTElem* root, const OdMetaPersClass* cls) const {
        return !nodes.empty() && root == tree && cls == recordClass;
    }
    // 1 or 0 for the record of buf (record, recordLength and classDesc set as for the tree's
    // Evaluate; recordPosition is left where the last comparison reached put it), -1 when the
    // tree's Evaluate is to judge it.
    int Evaluate(OdQTBufCmpArgs* buf) const;

private:
    enum class Kind : uint8_t { True, False, And, Or, Xor, NXor, Compare };
    struct Node {
        Kind kind = Kind::False;
        uint32_t left = 0;   // operands of a boolean operator (node indexes)
        uint32_t right = 0;
        const OdQTElem* element = nullptr;
        // A comparison: the element, and its layout entry and member as they were laid out.
        const OdTypeElem* compare = nullptr;
        const OdMemberParam* entry = nullptr;
        const OdMember* member = nullptr;
        const OdTypeMember* typed = nullptr;
    };
    // The node index of e laid out, or -1.
    int64_t Add(OdQTElem* e, int depth);
    int Run(uint32_t node, OdQTBufCmpArgs* buf) const;

    std::vector<Node> nodes;
    const OdQTElem* tree = nullptr;
    const OdMetaPersClass* recordClass = nullptr;
};
