// Comparison arguments: what a query tree is judged against, one candidate at a time. The kind
// (GetType) selects the evaluation: 1 a stored object read into a buffer, 2 an index key walked
// part by part, 4 an object in memory (first pass of an in-memory set query), 8 the same object in
// the merge pass, 0x8000 the collection of a full-text expression for an outside full-text index
// service. The records also carry the caller's sort-value arrays, which sort elements fill.
//
// Ownership: a record owns nothing its pointers name (sort values, descriptions, reference lists,
// class buffers belong to the caller); only the full-text record owns its expression text.
// Copies copy the pointers. The records take no locks: each belongs to one evaluation.
//
// Two descriptions of these records were reconciled here: the fields the evaluator reads carry
// the evaluator's names (classDesc, object, value, objectNo, refLists, refListCount); the
// construction and the list operation follow the set-query side (ResetSubLists, not
// ResetRefLists, for truncating the sub-query lists back to their marks).
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdObject;
class OdQSortValue;
class OdQSortValueDesc;
class OdQRefList;
class OdQTElem;
class OdScanRecordRun;
class OdMetaPersClass;
class OdMetaType;
class OdClassBuffer;
class OdStoredValueProgram;
class OdLocalBucket;
class OdParameterList;
class MemFile;

// Kinds of comparison arguments.
inline constexpr int32_t OdQT_BUFFER_ARGS = 1;
inline constexpr int32_t OdQT_KEY_ARGS = 2;
inline constexpr int32_t OdQT_MEMORY_ARGS = 4;
inline constexpr int32_t OdQT_MERGE_ARGS = 8;
inline constexpr int32_t OdQT_FULLTEXT_ARGS = 0x8000;

class ODCORE_EXPORT OdQTCmpArg {
public:
    OdQTCmpArg() = default;
    virtual ~OdQTCmpArg();
    virtual int32_t GetType() const = 0;

    OdBase* base = nullptr;                  // set by the object comparison before evaluating
    OdQSortValue* sortValues = nullptr;      // one per sort number, or null
    OdQSortValueDesc* sortDescs = nullptr;   // parallel to sortValues

protected:
    OdQTCmpArg(const OdQTCmpArg&) = default;
    OdQTCmpArg& operator=(const OdQTCmpArg&) = default;
};

// A stored object, named by its reference and read into a buffer by the evaluator.
class ODCORE_EXPORT OdQTBufCmpArgs : public OdQTCmpArg {
public:
    OdQTBufCmpArgs() = default;
    OdQTBufCmpArgs(const OdQTBufCmpArgs& other) = default;
    ~OdQTBufCmpArgs() override;
    int32_t GetType() const override { return OdQT_BUFFER_ARGS; }

    OdRef ref;                              // the object to compare
    OdMetaPersClass* classDesc = nullptr;   // cache across candidates of one class
    OdClassBuffer* memberBuffer = nullptr;  // valid during one evaluation only

    // The class buffer's bytes (the record behind its header) when the comparison reads the
    // member values straight from them instead of through memberBuffer; valid during one
    // evaluation only. recordPosition: where the part of the member being compared begins.
    const unsigned char* record = nullptr;
    uint32_t recordLength = 0;
    uint32_t recordPosition = 0;
    // Whether storedValuesTree is answered from the record's bytes for records of
    // storedValuesClass: decided once per tree and class by the object comparison.
    const OdQTElem* storedValuesTree = nullptr;
    const OdMetaPersClass* storedValuesClass = nullptr;
    bool storedValuesUsable = false;
    // Where the object comparison lays out storedValuesTree for storedValuesClass when it
    // decides them usable (OdStoredValueProgram of src/query/qt_storedvalues.h; the caller's,
    // a scan's): the records read from their bytes are judged through it. Null: through the
    // tree's Evaluate.
    OdStoredValueProgram* storedValuesProgram = nullptr;
    // Set by a sequential scan of scanBucket's extent: candidates of the bucket's own class
    // number whose tree reads stored values may be read through the bucket's ReadForScan into
    // scanImage (the scan's, reused from candidate to candidate) when the comparison takes no
    // lock and no watch. Null elsewhere: the object is read into the buffer cache.
    OdLocalBucket* scanBucket = nullptr;
    uint16_t scanClassNumber = 0;
    MemFile* scanImage = nullptr;
    // The scan's run of records read at once (odscanrun.h), handed to ReadForScan; what its
    // reads left is settled (OdLocalBucket::SettleScanRun) before any other read of the
    // comparison. Null: each record is read on its own.
    OdScanRecordRun* scanRun = nullptr;
};

// An index key: the elements advance key and keyLen component by component.
class ODCORE_EXPORT OdQTXCmpArgs : public OdQTCmpArg {
public:
    OdQTXCmpArgs() = default;
    ~OdQTXCmpArgs() override;
    int32_t GetType() const override { return OdQT_KEY_ARGS; }

    const unsigned char* key = nullptr;  // the next key component, null without key
    uint32_t keyLen = 0;                 // bytes from key to the end of the key
};

// An object in memory, first pass of an in-memory set query.
class ODCORE_EXPORT OdQTMemoryCmpArgs : public OdQTCmpArg {
public:
    OdQTMemoryCmpArgs() = default;
    // Copies every field; the copy shares the sub-query lists.
    OdQTMemoryCmpArgs(const OdQTMemoryCmpArgs& other) = default;
    ~OdQTMemoryCmpArgs() override;
    int32_t GetType() const override { return OdQT_MEMORY_ARGS; }

    // Points the record at the next object (its base address, null for none): value null, the
    // position given, and every sub-query list's mark (last to first) set to its count, where
    // the references this object appends will start.
    void SetObject(OdObject* object, uint32_t position);
    // Truncates every sub-query list (last to first) back to its mark, removing the references
    // the object appended: for an object that did not match. A current position past the new
    // end moves to the last reference.
    void ResetSubLists();

    OdMetaType* classDesc = nullptr;  // cache, checked against the object's class
    void* object = nullptr;           // base address of the object, null for none
    void* value = nullptr;            // the value under comparison
    uint32_t objectNo = 0;            // position of the object in the queried set
    OdQRefList* refLists = nullptr;   // one per sub-query element that needs one
    uint16_t refListCount = 0;
};

// The same object in the merge pass, after the sub-query lists were resolved.
class ODCORE_EXPORT OdQTMemMergeArgs : public OdQTMemoryCmpArgs {
public:
    explicit OdQTMemMergeArgs(const OdQTMemoryCmpArgs& from) : OdQTMemoryCmpArgs(from) {}
    ~OdQTMemMergeArgs() override;
    int32_t GetType() const override { return OdQT_MERGE_ARGS; }
};

// Truth value of a full-text expression.
using FtVal = int32_t;
inline constexpr FtVal OdFT_FALSE = 0;
inline constexpr FtVal OdFT_TRUE = 1;
inline constexpr FtVal OdFT_UNDECIDED = 2;  // the expression decides

// Boolean element kinds the full-text record combines.
inline constexpr uint16_t OdFT_AND = 0x101;
inline constexpr uint16_t OdFT_OR = 0x102;
inline constexpr uint16_t OdFT_XOR = 0x104;
inline constexpr uint16_t OdFT_NXOR = 0x108;

// The full-text expression of a query tree, built bottom-up in the service's prefix syntax
// ("AND(x, y)", "NOT(x)"): constant operands are folded away, so that no expression holds an
// empty operand.
class ODCORE_EXPORT OdQTFTCmpArgs : public OdQTCmpArg {
public:
    OdQTFTCmpArgs() = default;
    OdQTFTCmpArgs(const OdString& text, FtVal value) : expr(text), val(value) {}
    ~OdQTFTCmpArgs() override;
    int32_t GetType() const override { return OdQT_FULLTEXT_ARGS; }

    virtual const OdString& GetArg() const { return expr; }
    virtual FtVal GetVal() const { return val; }
    // Appends the text without a separator; the list is not used.
    virtual void AddArg(const OdString& text, const OdParameterList* list);
    // This record becomes the negation of a: a constant is inverted (empty text), an undecided
    // operand gives "NOT(" text ")". Returns 0.
    virtual int SetNot(const OdQTFTCmpArgs* a);
    // This record becomes the combination of left and right under the kind (OdFT_AND ... NXOR).
    // Two constants give a constant; a constant and an undecided R give R, NOT(R) or a constant
    // (AND(1, R) = R, AND(0, R) = 0, OR(0, R) = R, OR(1, R) = 1, XOR(0, R) = R, XOR(1, R) = NOT(R),
    // NXOR(1, R) = R, NXOR(0, R) = NOT(R), either side); two undecided operands the expression.
    // Any other kind leaves the text empty and the value unchanged. Returns 0.
    virtual int SetBoolOp(uint16_t operation, const OdQTFTCmpArgs* left,
                          const OdQTFTCmpArgs* right);

    OdString expr;
    FtVal val = OdFT_UNDECIDED;
};
