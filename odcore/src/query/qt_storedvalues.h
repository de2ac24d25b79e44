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

class OdBase;
class OdMetaClass;
class OdQTElem;
class OdTypeMgr;

// Whether root can be answered from the bytes of records of class cls: resolves the members of
// its comparisons for cls as their evaluation would (the entries are kept on the elements) and
// makes each comparison's value holder. false when any part cannot, or when switched off.
ODCORE_EXPORT bool OdTreeReadsStoredValues(OdQTElem* root, OdBase* base, OdMetaClass* cls);

// Whether a record holds the class buffer a class of numVarMembers variable parts and
// fixedDiskSize fixed bytes lays out (its part table and fixed data), so that nothing has to be
// made up for it; length: the bytes behind the record header.
bool OdRecordHoldsLayout(uint32_t length, uint32_t numVarMembers, uint32_t fixedDiskSize);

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
// Switches the straight compare of OdCompareRecordValue on (the default) or off for the
// process; off, every value read from a record's bytes goes through the value holder. For tests
// that compare the two.
ODCORE_EXPORT void OdSetDirectRecordCompare(bool on);
