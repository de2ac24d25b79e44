// Evaluation of query trees: boolean elements, comparisons on index keys, record buffers and
// objects in memory, sort-value capture, sub-queries over embedded objects, pointers, lazy
// references and sets, with the second (merge) pass of lazy references.
#include <odcore/odqtree.h>

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odqlist.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odquery.h>
#include <odcore/odset.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include "odqdict.h"
#include "odsubquery_p.h"
#include "qt_storedvalues.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A comparison on references carries this code as its typeId and compares object ids. In a record
// the same value is loaded under kRefType instead, so CompareValues switches the load type but
// still hands typeId to Cmp.
constexpr char kObjIdType = 15;
constexpr char kRefType = 17;

// Keeps the status of an evaluation: the element's own non-zero status, else the one given.
struct StatusScope {
    int& status;
    int given;
    // Zeroing on entry lets the code inside treat any non-zero status as its own. The value loops
    // run while status >= 0, so a negative status left by an earlier element would otherwise stop
    // them before their first compare. The destructor puts the given value back if nothing new was
    // reported.
    explicit StatusScope(int& s) : status(s), given(s) { status = 0; }
    ~StatusScope() {
        if (status == 0) status = given;
    }
};

// A resolved element needs no look at the candidate: evaluation on a record answers 1 at once, and
// a key argument with a null key is answered from this flag alone.
bool Satisfied(const OdQTElem* e) { return e->flags & OdQE_RESOLVED; }

OdQTXCmpArgs* KeyArgs(OdQTCmpArg* a) {
    return a && a->GetType() == OdQT_KEY_ARGS ? static_cast<OdQTXCmpArgs*>(a) : nullptr;
}
OdQTMemoryCmpArgs* MemArgs(OdQTCmpArg* a) {
    if (!a) return nullptr;
    int32_t t = a->GetType();
    // Both passes over objects in memory share one argument class, so code that must behave
    // differently in the merge pass has to ask GetType() itself, as CompareObjects does.
    return (t == OdQT_MEMORY_ARGS || t == OdQT_MERGE_ARGS) ? static_cast<OdQTMemoryCmpArgs*>(a)
                                                           : nullptr;
}
OdQTBufCmpArgs* BufArgs(OdQTCmpArg* a) {
    return a && a->GetType() == OdQT_BUFFER_ARGS ? static_cast<OdQTBufCmpArgs*>(a) : nullptr;
}

// The component key length of an element's path (0 without path).
uint32_t ComponentLength(const OdMemberElem* e) { return e->memberPath ? e->memberPath->keyLength : 0; }

// Moves the key on to the next component of a compound key, by the width of this element's path.
// Only flagged elements step: when several comparisons read the same component, just the last may
// move the key, or the others would read the wrong bytes. With widths 4 and 8 and 12 bytes left,
// the flagged element of the first component leaves the key 4 bytes further on and keyLen at 8.
void StepKey(OdQTElem* e, OdQTXCmpArgs* key) {
    if (!(e->flags & OdQE_KEY_STEP) || !key->key) return;
    OdMemberElem* m = e->AsMemberElem();
    uint32_t step = m ? ComponentLength(m) : 0;
    // Without the cut a key shorter than its components would make the unsigned keyLen wrap
    // around. At the end of the key, keyLen becomes 0 while the pointer stays non-null, so the
    // null-key question is not triggered by accident.
    if (step > key->keyLen) step = key->keyLen;
    key->key += step;
    key->keyLen -= step;
}

// The class the memory arguments' object is of.
OdMetaClass* ClassOfArgs(OdQTMemoryCmpArgs* args) {
    return args->classDesc ? args->classDesc->AsMetaClass() : nullptr;
}

// Whether a reference of class id passes the sub-query's class test.
bool ClassPasses(OdSubClassElem* e, const OdClassId& id) {
    // The sub-query's own class is matched by GetClass() alone, while an entry of the derived list
    // must equal the whole id.
    if (id.GetClass() == e->subClass.GetClass()) return true;
    for (uint32_t i = 0; i < e->derived.GetNum(); ++i) {
        const OdClassId* c = static_cast<const OdClassId*>(e->derived.Element(i));
        if (c && *c == id) return true;
    }
    return false;
}

// Declared ahead because evaluation is recursive: CompareOnObject calls CompareMember, which
// reaches CompareObjects and EvaluateObject, and these evaluate a sub-tree whose elements come
// back to CompareOnObject.
int16_t CompareMember(OdMemberElem* e, OdQTCmpArg* args, int& status);

// Finds the element's member in the class of the candidate (for records once per class met in a
// row, for objects in memory once) and compares it.
int16_t CompareOnObject(OdMemberElem* e, OdQTCmpArg* args, int& status) {
    int rc = 0;
    if (OdQTBufCmpArgs* buf = BufArgs(args)) {
        OdMetaClass* cls = buf->classDesc ? buf->classDesc->AsMetaClass() : nullptr;
        // The member's position depends on the class, so an entry found for one class must not be
        // used on a record of another. A result set that changes class with each record therefore
        // pays for a look-up each time.
        if (!cls || !e->memberEntry || e->memberClass != cls) {
            rc = e->ResolveMember(buf->base, cls, e->memberEntry);
            // After a failed look-up the remembered class is cleared, so the next record searches
            // again instead of using an entry that was not found for its class.
            e->memberClass = rc >= 0 && e->memberEntry ? cls : nullptr;
        }
    } else if (OdQTMemoryCmpArgs* mem = MemArgs(args); mem && !e->memberEntry) {
        rc = e->ResolveMember(mem->base, ClassOfArgs(mem), e->memberEntry);
    }
    // Only negative codes end the evaluation here; a positive result of the look-up still goes on
    // to the comparison.
    if (rc < 0) {
        status = rc;
        return 0;
    }
    return CompareMember(e, args, status);
}

// Evaluates the sub-query tree against an object in memory of class cls.
int16_t EvaluateObject(OdQTElem* tree, OdQTMemoryCmpArgs* args, void* object, OdMetaType* cls,
                       int& status) {
    // The sub-tree works on a copy so that the caller's object, value and class stay as they are;
    // the caller still needs them for the remaining array items and for the elements that follow
    // in the outer tree.
    OdQTMemoryCmpArgs copy(*args);
    copy.object = object;
    copy.value = nullptr;
    // Elements of the sub-tree look their members up in this class, so it must be the class of the
    // object passed, not that of the object holding it.
    copy.classDesc = cls;
    return tree->Evaluate(&copy, status);
}

// What OdTypeElem::Evaluate answers for one value of a record of the class e was prepared for
// (recordEntry, recordCompare), when the straight compare of CompareRecordValues reads it: true
// with answer, negation applied; false when anything would make that way decline or go further
// (nothing is changed then).
bool CompareStoredValue(OdTypeElem* e, OdQTBufCmpArgs* buf, int16_t& answer) {
    // The tests below must all hold before anything is written. They cover the prepared entry and
    // class, a compare routine for the type, the ready-made value and holder, and the absence of a
    // count operation. One that fails sends the caller down the general way with the arguments
    // untouched.
    OdMemberParam* entry = e->memberEntry;
    if (!buf->record || !entry || entry != e->recordEntry || Satisfied(e) ||
        e->recordCompare == OdRECORD_COMPARE_GENERAL || !e->storedValue || !e->typeMgr ||
        !e->recordMemo || !e->memoryValue || e->countOp || !buf->classDesc ||
        e->memberClass != static_cast<OdMetaClass*>(buf->classDesc))
        return false;
    OdMember* member = entry->member;
    OdTypeMember* typed = member ? member->AsTypeMember() : nullptr;
    // The straight compare handles one directly held value only; arrays need the loop in
    // CompareRecordValues.
    if (!typed || typed->accmeth != 1 || typed->NumArrItems != 1) return false;
    uint32_t position = 0;
    if (!OdRecordPartAt(buf, static_cast<uint32_t>(entry->bufpos), position)) return false;
    int cmp = 0;
    if (OdCompareRecordValue(e->recordCompare, buf->record, buf->recordLength, position,
                             e->memoryValue, e->opFlags, cmp) == 0)
        return false;
    // Set only once the compare has succeeded, so that a declined attempt leaves the position as
    // the general way expects to find it.
    buf->recordPosition = position;
    const bool passed = e->TestResult(cmp);
    // Negation is applied here because OdTypeElem::Evaluate returns this answer directly and never
    // reaches its own negation step.
    answer = (e->negated ? !passed : passed) ? 1 : 0;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- boolean elements

int16_t OdBoolOpElem::Evaluate(OdQTCmpArg* args, int& error) {
    // In full-text mode nothing is decided about a candidate: each operand fills its own argument
    // object and SetBoolOp joins the two into the caller's expression. The operands' return values
    // are ignored, only their error counts, and the right side is not visited after an error on
    // the left.
    if (args && args->GetType() == OdQT_FULLTEXT_ARGS) {
        auto* ft = static_cast<OdQTFTCmpArgs*>(args);
        OdQTFTCmpArgs a;
        OdQTFTCmpArgs b;
        left->Evaluate(&a, error);
        if (error == 0) right->Evaluate(&b, error);
        if (error == 0) error = ft->SetBoolOp(code, &a, &b);
        return error == 0 ? 1 : 0;
    }
    // A resolved boolean element vouches for its whole sub-tree on records, so neither operand is
    // evaluated.
    if (BufArgs(args) && Satisfied(this)) return 1;
    int16_t l = left->Evaluate(args, error);
    switch (code) {
    case OdQE_AND:
        // The right operand is skipped when the left one fails. Evaluation has side effects, such
        // as capturing sort values and listing lazy references, so those on the right happen only
        // for candidates that passed the left side.
        return l ? right->Evaluate(args, error) : 0;
    case OdQE_OR:
        return l ? 1 : right->Evaluate(args, error);
    case OdQE_XOR:
        // This case and the next always need both operands and compare the answers as numbers, so
        // an operand has to answer exactly 0 or 1. With both at 1 this case gives 0 and the
        // default case gives 1.
        return l != right->Evaluate(args, error) ? 1 : 0;
    default:
        return l == right->Evaluate(args, error) ? 1 : 0;
    }
}

// ---------------------------------------------------------------- comparison elements

int16_t OdTypeElem::Evaluate(OdQTCmpArg* args, int& error) {
    if (!args) return 0;
    int32_t kind = args->GetType();
    // A plain comparison was already decided in the first pass and contributes nothing to a
    // full-text expression, so it answers 1 and leaves the error untouched.
    if (kind == OdQT_MERGE_ARGS || kind == OdQT_FULLTEXT_ARGS) return 1;
    if (kind == OdQT_BUFFER_ARGS) {
        // One value of a record of the class the comparison was prepared for, compared straight
        // from its bytes: the answer CompareRecordValues gives on the way below, with the status
        // untouched as there; anything it declines takes that way.
        int16_t answer = 0;
        if (CompareStoredValue(this, static_cast<OdQTBufCmpArgs*>(args), answer)) return answer;
    }
    StatusScope scope(error);
    int16_t answer = 0;
    if (OdQTXCmpArgs* key = kind == OdQT_KEY_ARGS ? static_cast<OdQTXCmpArgs*>(args) : nullptr) {
        // A null key asks whether the element is already resolved, without comparing anything.
        if (!key->key) return Satisfied(this) ? 1 : 0;
        // Members of a compound element (component other than -1) are compared without the
        // usability flag, but they too need a key form of the value. Answering 1 with the warning
        // keeps the candidate, so that the record can decide later.
        if ((!(flags & OdQE_INDEX_USABLE) && component == -1) || !keyValue) {
            error = OdWARN_UNDECIDED_KEY;
            return 1;
        }
        int32_t length = static_cast<int32_t>(key->keyLen);
        // In a compound key the bytes of later components follow, so the remaining length says
        // nothing about this value. The value's own length is used, cut at the width of the
        // component: with 20 bytes left and a width of 8, a value of 5 bytes is compared over 5
        // and one of 12 bytes over 8.
        if (component != -1 && memberPath) {
            int32_t fixed = 0;  // variable-length keys: the value's own length, cut at the part
            if (fixed == 0) {
                fixed = typeMgr->DiskLenGet(static_cast<char>(typeId), key->key, 0x81, dimension,
                                            0x81);
                uint32_t part = ComponentLength(this);
                if (part && fixed > static_cast<int32_t>(part)) fixed = static_cast<int32_t>(part);
            }
            length = fixed;
        }
        int cmp = typeMgr->Cmp(static_cast<char>(typeId), length, key->key, 0, keyValue, opFlags,
                               dimension, 0x81, error);
        answer = TestResult(cmp) ? 1 : 0;
        // An operation without the equal bit fails on cmp == 0. When the compare also left a
        // status, that equality is not taken as final: the candidate is kept and the status tells
        // the caller so.
        if (!answer && error != 0 && !(op & 0x1) && cmp == 0) answer = 1;
        // Must come after the compare, which reads the key at its present position.
        StepKey(this, key);
    } else if (kind == OdQT_BUFFER_ARGS) {
        if (Satisfied(this)) return 1;
        auto* buf = static_cast<OdQTBufCmpArgs*>(args);
        OdMemberParam* entry = memberEntry;
        OdTypeMember* typed = nullptr;
        // A record of the class the member was found in, whose value the comparison was found
        // to read from the bytes: compared as CompareOnObject would, without looking the member
        // up again and dispatching by its kind.
        if (buf->record && entry && entry == recordEntry && buf->classDesc &&
            memberClass == static_cast<OdMetaClass*>(buf->classDesc) && entry->member &&
            (typed = entry->member->AsTypeMember()) != nullptr && typed->accmeth == 1) {
            const int rc = OdSeekRecordPart(buf, static_cast<uint32_t>(entry->bufpos));
            if (rc < 0)
                error = rc;
            else
                answer = CompareRecordValues(buf, typed->NumArrItems, error);
        } else {
            answer = CompareOnObject(this, args, error);
        }
    } else if (kind == OdQT_MEMORY_ARGS) {
        answer = CompareOnObject(this, args, error);
    }
    if (negated) answer = answer ? 0 : 1;
    return answer;
}

// Compares the values CompareMember has pointed the arguments at: an array or a single value, or
// with isSet the items of a set. It counts the matches for a count operation. Memory arguments
// read through mem->value, records through the record bytes or the member buffer.
int16_t OdTypeElem::CompareValues(OdQTCmpArg* args, uint16_t isSet, uint32_t count, int& status) {
    StatusScope scope(status);
    if (KeyArgs(args)) {
        ODAX_assert("0", "qt_cmp", 868);
        return 0;
    }
    OdQTMemoryCmpArgs* mem = MemArgs(args);
    OdQTBufCmpArgs* buf = BufArgs(args);
    if (buf && buf->record) return CompareRecordValues(buf, count, status);
    uint32_t matching = 0;
    int16_t last = 0;
    void* comparand = mem ? MemoryValue() : storedValue;
    // With nothing to compare against, all items count as matching, which leaves the count
    // operation to decide; without one the answer stays 0.
    if (!comparand) {
        matching = count;
    } else if (!typeMgr) {
        status = OdERR_NOT_IMPLEMENTED;
    } else if (mem) {
        char type = static_cast<char>(typeId);
        uint16_t items = dimension;
        if (typeId == static_cast<uint8_t>(kObjIdType)) {
            // object ids of references (OdRef leads with its object id) or of a set of lazy refs
            auto one = [&](const void* id) {
                // Each compare gets a fresh status and only a non-zero one is passed on, so a
                // warning from an early item is not wiped out by a later item that compares
                // without one. A negative status ends the loops.
                int s = 0;
                int cmp = typeMgr->Cmp(kObjIdType, 0, id, 0, comparand, opFlags, items, 8, s);
                if (s) status = s;
                last = TestResult(cmp) ? 1 : 0;
                if (last) ++matching;
            };
            if (isSet) {
                auto* set = static_cast<OdObjectSet*>(mem->value);
                uint32_t n = set ? set->GetNum() : 0;
                for (uint32_t i = 0; i < n && i < count && status >= 0; ++i) {
                    OdOnDemand ref;
                    if (set->Get(ref, static_cast<long>(i), OdSTART) < 0) break;
                    // The id is copied out before Unget hands the item back, so the compare never
                    // depends on an item that is no longer held.
                    OdObjId id = ref.GetRef().GetObjId();
                    set->Unget(ref);
                    one(&id);
                }
            } else {
                auto* p = static_cast<const unsigned char*>(mem->value);
                for (uint32_t i = 0; p && i < count && status >= 0; ++i) {
                    one(p);
                    p += sizeof(OdRef);
                }
            }
        } else {
            // With a dimension above 1 the whole array is one value for the type manager. A member
            // of 20 characters is thus one compare over 20 items, not 20 compares.
            if (items > 1) count = 1;
            if (isSet) {
                auto* set = static_cast<OdSet*>(mem->value);
                // The section must stay open for the whole loop, because the number of items and
                // the element pointers are used throughout it. Leave the loop with break or
                // through its condition, never with return, or the section is not ended.
                if (set) set->BeginCriticalSection();
                uint32_t n = set ? set->GetNum() : 0;
                bool pointers = set && set->GetAccMethod() == OdINDIRECT;
                for (uint32_t i = 0; i < n && i < count && status >= 0; ++i) {
                    void* v = set->Element(i);
                    // Sets with indirect access store pointers, so the element address has to be
                    // followed once more. Null pointers are skipped and do not count as matches.
                    if (pointers && v) v = *static_cast<void**>(v);
                    if (!v) continue;
                    int s = 0;
                    int cmp = typeMgr->Cmp(type, 0, v, 0, comparand, opFlags, items, 8, s);
                    if (s) status = s;
                    last = TestResult(cmp) ? 1 : 0;
                    if (last) ++matching;
                }
                if (set) set->EndCriticalSection();
            } else {
                auto* v = static_cast<unsigned char*>(mem->value);
                int32_t step = typeMgr->MemLenGet(type, items);
                for (uint32_t i = 0; v && i < count && status >= 0; ++i) {
                    int s = 0;
                    int cmp = typeMgr->Cmp(type, 0, v, 0, comparand, opFlags, items, 8, s);
                    if (s) status = s;
                    last = TestResult(cmp) ? 1 : 0;
                    if (last) ++matching;
                    v += step;
                }
            }
        }
    } else if (buf && buf->memberBuffer) {
        // values of the record, loaded one after another from the member's part
        char type = static_cast<char>(typeId == static_cast<uint8_t>(kObjIdType) ? kRefType : typeId);
        uint16_t items = typeId == static_cast<uint8_t>(kObjIdType) ? 1 : dimension;
        if (items > 1) count = 1;
        // The holder must be given back at the end with the same type and item count, which is why
        // a failed load leaves the loop with break instead of returning.
        void* memo = typeMgr->Create(type, items);
        // The element's own value in memory form, made once for every record compared.
        const void* value = MemoryValue();
        const bool loaded = value != nullptr;
        uint32_t start = buf->memberBuffer->GetPosition();
        for (uint32_t i = 0; memo && loaded && i < count && status >= 0; ++i) {
            if (buf->memberBuffer->Load(memo, static_cast<uint8_t>(type), items) == 0) {
                status = -2016;
                break;
            }
            int s = 0;
            int cmp = typeMgr->Cmp(static_cast<char>(typeId), 0, memo, 0, value, opFlags, dimension,
                                   8, s);
            if (s) status = s;
            last = TestResult(cmp) ? 1 : 0;
            if (last) ++matching;
        }
        if (type == kRefType) buf->memberBuffer->Seek(start);  // a reference is read in place
        if (memo) typeMgr->Delete(type, memo, items);
    } else {
        status = OdERR_NOT_IMPLEMENTED;
    }
    if (status < 0) return 0;
    if (countOp) return TestCount(matching) ? 1 : 0;
    return last;
}

// Counterpart of CompareValues for arguments that carry the raw record. The caller must have set
// buf->recordPosition to the member's value first, as OdSeekRecordPart does on the way through
// Evaluate and CompareMember.
int16_t OdTypeElem::CompareRecordValues(OdQTBufCmpArgs* buf, uint32_t count, int& status) {
    // One value compared straight from the bytes: the status stays as it was given.
    if (count == 1 && recordCompare != OdRECORD_COMPARE_GENERAL && storedValue && typeMgr &&
        recordMemo && memoryValue && !countOp) {
        int cmp = 0;
        if (OdCompareRecordValue(recordCompare, buf->record, buf->recordLength,
                                 buf->recordPosition, memoryValue, opFlags, cmp) != 0)
            return TestResult(cmp) ? 1 : 0;
    }
    StatusScope scope(status);
    uint32_t matching = 0;
    int16_t last = 0;
    if (!storedValue) {
        matching = count;
    } else if (!typeMgr) {
        status = OdERR_NOT_IMPLEMENTED;
    } else {
        // values of the record, read one after another from its bytes at the member's part
        const char type = static_cast<char>(typeId);
        const uint16_t items = dimension;
        if (items > 1) count = 1;
        // The holder is made at the first record and kept in the element for later ones. Until it
        // exists the straight way at the top of this method declines, so the first record can pass
        // through this loop even when the type has a direct compare.
        if (!recordMemo) recordMemo = typeMgr->Create(type, items);
        const void* value = memoryValue ? memoryValue : MemoryValue();
        // A local cursor walks over the values; the position in the arguments stays at the first
        // one.
        uint32_t at = buf->recordPosition;
        for (uint32_t i = 0; recordMemo && value && i < count && status >= 0; ++i) {
            int cmp = 0;
            // Straight from the bytes where the compare chosen for the type reads them; else
            // loaded into the holder and compared by the type manager.
            uint32_t n = recordCompare != OdRECORD_COMPARE_GENERAL
                             ? OdCompareRecordValue(recordCompare, buf->record,
                                                    buf->recordLength, at, value, opFlags, cmp)
                             : 0;
            // Zero bytes means that the direct compare declined or was not chosen. Any other
            // number is the size of the value just read, which the cursor needs to reach the next
            // one, since values need not all be equally long.
            if (n == 0) {
                n = OdLoadRecordValue(*typeMgr, buf->record, buf->recordLength, at, recordMemo,
                                      type, items, recordValueLength);
                if (n == 0) {
                    status = -2016;
                    break;
                }
                int s = 0;
                cmp = typeMgr->Cmp(type, 0, recordMemo, 0, value, opFlags, dimension, 8, s);
                if (s) status = s;
            }
            at += n;
            last = TestResult(cmp) ? 1 : 0;
            if (last) ++matching;
        }
    }
    if (status < 0) return 0;
    if (countOp) return TestCount(matching) ? 1 : 0;
    return last;
}

// ---------------------------------------------------------------- sort elements

namespace {

void FillSortDesc(OdSortElem* e, OdQSortValueDesc& desc) {
    // elementCount doubles as the mark that the description is filled, so the work is done for the
    // first candidate only and later calls leave it alone.
    if (desc.elementCount != 0) return;
    desc.compare = e->typeMgr->CmpFuncPtrGet(static_cast<char>(e->typeId));
    desc.elementCount = e->dimension;
    desc.typeId = e->typeId;
    desc.direction = static_cast<uint32_t>(e->sortOrder);
    desc.sortLength = e->sortLength;
    desc.maxLength = e->maxCompareLength;
    desc.flags = e->sortFlags;
}

// Replaces the sort value's bytes by n bytes of 0x60, then translated from the source.
bool CaptureInto(OdSortElem* e, OdQSortValue& value, const void* source, uint8_t sourceMode,
                 int32_t sourceLength, int32_t n, uint8_t mode) {
    delete[] value.data;
    value.data = nullptr;
    value.length = 0;
    // The length is kept in 16 bits, so a longer value cannot be described: 65536 would be stored
    // as 0. On refusal the old bytes are already gone and the sort value stays empty, and the
    // caller must not mark it complete.
    if (n <= 0 || n > 0xFFFF) return false;
    value.data = new unsigned char[static_cast<size_t>(n)];
    // The buffer is filled before the translation so that bytes Translate does not write still
    // have a fixed content and cannot disturb the order.
    std::memset(value.data, 0x60, static_cast<size_t>(n));
    e->typeMgr->Translate(static_cast<char>(e->typeId), value.data, mode, n, source, sourceMode,
                          sourceLength, 1);
    value.length = static_cast<uint16_t>(n);
    return true;
}

}  // namespace

// A sort element does not filter: once it has arguments and a key or record to read, it answers 1
// and its work is the side effect of storing the candidate's sort value. From an index key it
// captures here; for records and objects the base class finds the member and CompareValues
// captures.
int16_t OdSortElem::Evaluate(OdQTCmpArg* args, int& error) {
    if (!args) return 0;
    int32_t kind = args->GetType();
    if (kind == OdQT_MERGE_ARGS || kind == OdQT_FULLTEXT_ARGS) return 1;
    uint8_t mode = (sortFlags & 1) ? 0xC1 : 0x81;
    if (OdQTXCmpArgs* key = KeyArgs(args)) {
        if (!key->key) return Satisfied(this) ? 1 : 0;
        // Without a usable index the key says nothing about this value, so the warning asks for
        // the record, where the value is captured later. An error already present is kept.
        if (!(flags & OdQE_INDEX_USABLE)) {
            if (error == 0) error = OdWARN_UNDECIDED_KEY;
            return 1;
        }
        if (!args->sortValues || !args->sortDescs || !typeMgr) {
            if (error == 0) error = OdERR_NOT_IMPLEMENTED;
            return 1;
        }
        int32_t length = static_cast<int32_t>(key->keyLen);
        int32_t full = typeMgr->DiskLenGet(static_cast<char>(typeId), key->key, mode, dimension,
                                           0x81);
        // Inside a compound key the remaining length covers later components as well, so it is
        // dropped and worked out anew from the value itself and the component width.
        if (component != -1 && memberPath) length = 0;
        if (length == 0) {
            length = full;
            uint32_t part = ComponentLength(this);
            if (part && length > static_cast<int32_t>(part)) length = static_cast<int32_t>(part);
        }
        if (maxCompareLength > 0 && length > maxCompareLength) length = maxCompareLength;
        // The key may hold only the front of the value, which is enough if the sort needs no more.
        // With a full length of 14 and 10 bytes in the key, a sortLength of 10 is complete, while
        // 12 or a negative one is incomplete.
        bool incomplete = length < full && (sortLength < 0 || length < sortLength);
        FillSortDesc(this, args->sortDescs[sortNumber]);
        OdQSortValue& value = args->sortValues[sortNumber];
        // Even a cut value is stored. Without the COMPLETE flag, CompareValues replaces it as soon
        // as the record or object is read.
        CaptureInto(this, value, key->key, 0x81, length, length, mode);
        if (!incomplete) value.flags |= OdQSortValue::COMPLETE;
        if (incomplete && error == 0) error = OdWARN_UNDECIDED_KEY;
        StepKey(this, key);
        return 1;
    }
    // The base class gets its own status variable, so an error given by the caller is replaced
    // only when this evaluation reports something. Its answer is ignored because sorting must not
    // reject a candidate.
    int own = 0;
    OdTypeElem::Evaluate(args, own);
    if (own != 0) error = own;
    return 1;
}

int16_t OdSortElem::CompareValues(OdQTCmpArg* args, uint16_t, uint32_t count, int& status) {
    int given = status;
    if (!args->sortValues || !args->sortDescs) {
        status = OdERR_NOT_IMPLEMENTED;
        return 1;
    }
    status = 0;
    if (args->GetType() == OdQT_MERGE_ARGS) {
        if (status == 0) status = given;
        return 1;
    }
    if (dimension > 1) count = 1;
    OdQSortValue& value = args->sortValues[sortNumber];
    // The index key already gave the whole value, so reading the record again would only repeat
    // the work. A value left incomplete by the key is replaced below.
    if (value.flags & OdQSortValue::COMPLETE) {
        status = given;
        return 1;
    }
    FillSortDesc(this, args->sortDescs[sortNumber]);
    uint8_t mode = (sortFlags & 1) ? 0xC1 : 0x81;
    // Cutting the value by bytes is allowed only for a single item; for arrays the limit stays
    // off.
    int32_t limit = (dimension == 1 && maxCompareLength > 0) ? maxCompareLength : 0;
    delete[] value.data;
    value.data = nullptr;
    value.length = 0;
    // With no items the value stays empty and is not marked complete.
    if (count > 0) {
        if (OdQTBufCmpArgs* buf = BufArgs(args); buf && buf->memberBuffer) {
            void* memo = typeMgr->Create(static_cast<char>(typeId), dimension);
            // The position is put back after the load, also when the load failed, so that the
            // capture does not move the buffer for whoever reads it next.
            uint32_t start = buf->memberBuffer->GetPosition();
            if (memo && buf->memberBuffer->Load(memo, typeId, dimension) == 0) {
                status = -2016;
            } else if (memo) {
                int32_t n = typeMgr->DiskLenGet(static_cast<char>(typeId), memo, mode, dimension, 8);
                if (limit > 0 && n > limit) n = limit;
                if (CaptureInto(this, value, memo, 8, 0, n, mode)) value.flags |= OdQSortValue::COMPLETE;
            }
            buf->memberBuffer->Seek(start);
            if (memo) typeMgr->Delete(static_cast<char>(typeId), memo, dimension);
        } else if (OdQTMemoryCmpArgs* mem = MemArgs(args); mem && mem->value) {
            int32_t n = typeMgr->DiskLenGet(static_cast<char>(typeId), mem->value, mode, dimension, 8);
            if (CaptureInto(this, value, mem->value, 8, 0, n, mode)) value.flags |= OdQSortValue::COMPLETE;
        }
    }
    if (status == 0) status = given;
    return 1;
}

// ---------------------------------------------------------------- full-text elements

int16_t OdFullTextElem::Evaluate(OdQTCmpArg* args, int& error) {
    if (!args) return 0;
    int32_t kind = args->GetType();
    if (kind == OdQT_MERGE_ARGS) return 1;
    if (kind == OdQT_FULLTEXT_ARGS) {
        auto* ft = static_cast<OdQTFTCmpArgs*>(args);
        OdQTFTCmpArgs mine(text, OdFT_UNDECIDED);
        if (!negated) {
            // An element without negation hands its text straight to the caller's arguments. A
            // negated one is wrapped by SetNot, and only that step can report an error. The
            // boolean element above ignores the 0 or 1 returned here.
            ft->expr = text;
            ft->val = OdFT_UNDECIDED;
            return 0;
        }
        int rc = ft->SetNot(&mine);
        if (rc && error == 0) error = rc;
        return 1;
    }
    OdQTXCmpArgs* key = KeyArgs(args);
    if (key && !key->key) return Satisfied(this) ? 1 : 0;
    if (kind == OdQT_BUFFER_ARGS && Satisfied(this)) return 1;
    OdQTElem* p = parent;
    while (p && !(p->code & 0x100)) p = p->parent;
    // A full-text condition cannot be tested on a key or a record, so it gives the answer that
    // leaves its neighbour in charge: 1 under AND, where "x and 1" is x, and 0 under OR, where "x
    // or 0" is x. With no boolean element above, the answer is 1.
    int16_t answer = (!p || p->code == OdQE_AND) ? 1 : 0;
    return negated ? static_cast<int16_t>(!answer) : answer;
}

// ---------------------------------------------------------------- compound elements

int16_t OdCompoundElem::Evaluate(OdQTCmpArg* args, int& error) {
    if (!args) return 0;
    int32_t kind = args->GetType();
    if (kind == OdQT_FULLTEXT_ARGS) return 1;
    if (kind == OdQT_MEMORY_ARGS) {
        ODAX_assert("0", "qt_cmp", 681);
        return 0;
    }
    if (kind == OdQT_MERGE_ARGS) return 0;
    StatusScope scope(error);
    // Starting from 1 makes the components an AND chain: the first one that fails settles the
    // answer, and the later ones are not evaluated.
    int16_t answer = 1;
    if (OdQTXCmpArgs* key = KeyArgs(args)) {
        if (!key->key && Satisfied(this)) return 1;
        // The components move the key forward as they are evaluated, and an early stop leaves it
        // at some point in the middle. The caller's arguments must point at the start of the key
        // again, whichever way the loop ended.
        const unsigned char* savedKey = key->key;
        uint32_t savedLen = key->keyLen;
        for (OdQTElem* c : components) {
            answer = c->Evaluate(args, error);
            if (!answer) break;
        }
        key->key = savedKey;
        key->keyLen = savedLen;
        return answer;
    }
    if (kind == OdQT_BUFFER_ARGS && Satisfied(this)) return 1;
    for (OdQTElem* c : components) {
        answer = c->Evaluate(args, error);
        if (!answer) break;
    }
    return answer;
}

// ---------------------------------------------------------------- sub-query elements

int16_t OdSubClassElem::Evaluate(OdQTCmpArg* args, int& error) {
    if (!args) return 0;
    int32_t kind = args->GetType();
    // Without a reference list this element postponed nothing in the first pass, so the merge pass
    // has nothing to decide here.
    if ((kind == OdQT_MERGE_ARGS && subListNo == 0xFFFF) || kind == OdQT_FULLTEXT_ARGS) return 1;
    StatusScope scope(error);
    int16_t answer = 0;
    if (OdQTXCmpArgs* key = KeyArgs(args)) {
        if (!key->key) {
            if (Satisfied(this)) return 1;
            if (!subTree) return 0;
        }
        // The key belongs to the value at the end of the path, so it is passed down unchanged; the
        // comparison at the bottom of the sub-tree interprets it.
        return subTree ? subTree->Evaluate(args, error) : 0;
    }
    if (BufArgs(args) || MemArgs(args)) {
        if (BufArgs(args) && Satisfied(this)) return 1;
        answer = CompareOnObject(this, args, error);
    }
    if (negated) answer = answer ? 0 : 1;
    return answer;
}

namespace {

// The element type a set or container type names; the type itself when none is found.
OdMetaType* ElementTypeOf(OdMetaType* type) {
    // When a set names no element type, the set type itself is returned, so a null result means
    // only that no type was given.
    if (!type) return nullptr;
    if (type->AsMetaSet() || type->AsMetaPersContainer()) {
        OdMetaType* element = type->GetLinkDesc();
        if (element) return element;
    }
    return type;
}

// The sub-query over the objects a member holds (embedded, pointed to, lazily referenced).
int16_t CompareObjects(OdSubClassElem* e, OdQTCmpArg* args, OdMetaType* type, int access,
                       uint16_t isSet, uint32_t count, int& status) {
    int given = status;
    status = 0;
    // Each object starts with a clean status, so a warning from an earlier one would be lost. It
    // is remembered here and reported at the end if the last status is 0; until then this holds
    // the status the caller gave.
    int restore = given;
    uint32_t matching = 0;
    if (isSet) type = ElementTypeOf(type);
    if (KeyArgs(args)) {
        ODAX_assert("0", "qt_cmp", 1282);
        status = given;
        return 0;
    }
    OdQTMemoryCmpArgs* mem = MemArgs(args);
    // With no sub-query only the number of items matters, so every one of them counts as a match.
    if (!e->subTree) {
        matching = count;
    } else if (!type) {
        status = OdERR_NO_CLASS_DESC;
    } else if (mem) {
        bool persistent = type->AsMetaPersClass() != nullptr;
        bool embeddedClass = type->AsMetaClass() != nullptr;
        bool lazy = type->AsMetaOnDemand() != nullptr;
        OdQRefList* list = nullptr;
        if (e->subListNo != 0xFFFF && e->subListNo < mem->refListCount && mem->refLists) {
            // Lazy references are not loaded here; they are collected in the list chosen by
            // subListNo. The first element to use a list becomes its owner.
            list = &mem->refLists[e->subListNo];
            if (!list->owner) list->owner = e;
        }
        if (access == 1 && embeddedClass && !lazy) {
            uint32_t items = e->memberEntry && e->memberEntry->member
                                 ? e->memberEntry->member->NumArrItems : 1;
            // The member's size covers the whole array, so it is divided to get the step from one
            // object to the next: 96 bytes for 4 items give steps of 24.
            uint32_t size = e->memberEntry && e->memberEntry->member && items
                                ? e->memberEntry->member->memsize / items : 0;
            if (isSet) {
                auto* set = static_cast<OdSet*>(mem->value);
                uint32_t n = set ? set->GetNum() : 0;
                for (uint32_t i = 0; i < n && status >= 0; ++i) {
                    void* object = set->Element(i);
                    if (!object) break;
                    // Indirect sets hold pointers to the objects. A null pointer behind an element
                    // is skipped, while a null element ends the loop.
                    if (set->GetAccMethod() == OdINDIRECT) object = *static_cast<void**>(object);
                    status = 0;
                    if (object && EvaluateObject(e->subTree, mem, object, type, status)) ++matching;
                    if (status >= 0 && status != 0) restore = status;
                }
            } else {
                auto* p = static_cast<unsigned char*>(mem->value);
                for (uint32_t i = 0; p && i < count && status >= 0; ++i) {
                    status = 0;
                    if (EvaluateObject(e->subTree, mem, p, type, status)) ++matching;
                    if (status >= 0 && status != 0) restore = status;
                    p += size;
                }
            }
        } else if ((access == 2 && persistent) || (access == 1 && lazy)) {
            if (args->GetType() == OdQT_MERGE_ARGS && lazy) {
                // second pass: the references this object left, decided by the sub-query
                while (list && list->GetCount() > 0) {
                    OdQRef ref;
                    // References are taken from the end of the list while they belong to the
                    // current object. This works only if the merge pass visits the objects in the
                    // reverse of the order in which they were listed; a foreign reference at the
                    // end stops the loop at once.
                    if (list->Get(ref, 0, OdEND) < 0 || ref.position != mem->objectNo) break;
                    if (ref.mark & OdQRef::MATCHED) ++matching;
                    // Each reference is removed once counted, which brings those of the object
                    // visited next to the end of the list.
                    list->Delete();
                }
            } else if (persistent) {
                OdObjectSet* set = isSet ? static_cast<OdObjectSet*>(mem->value) : nullptr;
                auto* p = static_cast<OdObject**>(mem->value);
                for (uint32_t i = 0; (set || p) && i < count && status >= 0; ++i) {
                    OdObject* object = nullptr;
                    if (set) {
                        if (set->Get(object, static_cast<long>(i), OdSTART) < 0) break;
                    } else {
                        object = p[i];
                    }
                    if (object) {
                        OdMetaPersClass* cls = object->GetMetaType();
                        // An object of a class the sub-query does not cover is no error; it just
                        // does not count as a match. The sub-tree is evaluated with the object's
                        // own class, not the declared one, because the object may be of a derived
                        // class.
                        if (cls && ClassPasses(e, cls->GetDescId()) && status >= 0) {
                            status = 0;
                            if (EvaluateObject(e->subTree, mem, object->GetBaseAddress(), cls, status))
                                ++matching;
                        }
                        if (status != 0) restore = status;
                        // Every object obtained from the set is handed back, also when its class
                        // did not pass, so that Get and Unget stay paired.
                        if (set) set->Unget(object);
                    }
                }
            } else {
                OdObjectSet* set = isSet ? static_cast<OdObjectSet*>(mem->value) : nullptr;
                auto* p = static_cast<OdOnDemand*>(mem->value);
                for (uint32_t i = 0; (set || p) && i < count && status >= 0; ++i) {
                    OdRef ref;
                    if (set) {
                        OdOnDemand od;
                        if (set->Get(od, static_cast<long>(i), OdSTART) < 0) break;
                        ref = od.GetRef();
                        set->Unget(od);
                    } else {
                        ref = p[i].GetRef();
                    }
                    // References of other classes are dropped before the list is touched, so the
                    // merge pass never sees them and they cannot count as matches.
                    if (!ClassPasses(e, ref.GetClassId())) continue;
                    if (!list) {
                        status = OdERR_NOT_IMPLEMENTED;
                        break;
                    }
                    OdQRef q;
                    q.ref = ref;
                    q.mark = 0;
                    // The object's number ties the reference to its holder. If object 7 holds two
                    // passing references, two entries with position 7 are appended; the merge pass
                    // finds both and counts those marked as matched.
                    q.position = mem->objectNo;
                    status = list->Append(q);
                    if (status == 0) status = OdWARN_NOT_READY;
                    if (status != 0) restore = status;
                }
            }
        } else {
            status = OdERR_NOT_IMPLEMENTED;
        }
    } else {
        // stored objects through the record image: evaluated by the storage manager's
        // object comparison
        status = OdERR_NOT_IMPLEMENTED;
    }
    if (status == 0) status = restore;
    // Not ready means that references wait for the merge pass. The candidate has to be kept until
    // then, so this test comes before the matches are counted, of which there may be none yet.
    if (status == OdWARN_NOT_READY) return 1;
    if (status < 0) return 0;
    // Without a count operation a single matching object is enough; otherwise the number of
    // matches is put to the test.
    if (!e->countOp) return matching > 0 ? 1 : 0;
    return e->TestCount(matching) ? 1 : 0;
}

// Points the arguments at the member and compares by the member's kind.
int16_t CompareMember(OdMemberElem* e, OdQTCmpArg* args, int& status) {
    OdMemberParam* entry = e->memberEntry;
    OdMember* member = entry ? entry->member : nullptr;
    if (!member) {
        status = OdERR_MEMBER_RANGE;
        return 0;
    }
    OdQTMemoryCmpArgs* mem = MemArgs(args);
    OdQTBufCmpArgs* buf = BufArgs(args);
    // The steps below point mem->value at the member or at a local reference. It is restored at
    // the end, and the early returns all happen before it is first changed.
    void* savedValue = mem ? mem->value : nullptr;
    if (buf && buf->record) {
        int rc = OdSeekRecordPart(buf, static_cast<uint32_t>(entry->bufpos));
        if (rc < 0) {
            status = rc;
            return 0;
        }
    } else if (buf) {
        if (!buf->memberBuffer) {
            status = OdERR_NOT_IMPLEMENTED;
            return 0;
        }
        // The entry's buffer position is the byte offset of its part.
        int rc = buf->memberBuffer->SeekPartRead(static_cast<uint32_t>(entry->bufpos));
        if (rc < 0) {
            status = rc;
            return 0;
        }
    } else if (mem) {
        // Without an object there is nothing to compare: the answer is 0 and no error is reported.
        if (!mem->object) return 0;
        mem->value = static_cast<unsigned char*>(mem->object) + entry->memoffset;
    } else {
        return 0;
    }
    OdSubClassElem* sub = e->AsSubClassElem();
    OdTypeElem* cmp = e->AsTypeElem();
    int16_t answer = 0;
    if (OdTypeMember* t = member->AsTypeMember()) {
        // Only values held directly in the object can be compared, and only by a comparison or
        // sort element; a sub-query needs a class to descend into.
        if (sub || t->accmeth != 1 || !cmp) status = OdERR_NOT_IMPLEMENTED;
        else answer = cmp->CompareValues(args, 0, t->NumArrItems, status);
    } else if (member->AsOnDemandMember()) {
        OdMetaType* type = member->GetTypeDesc();
        if (member->accmeth != 1) {
            status = OdERR_NOT_IMPLEMENTED;
        } else if (sub) {
            if (!type) status = OdERR_NO_CLASS_DESC;
            else if (mem) answer = CompareObjects(sub, args, type, 1, 0, member->NumArrItems, status);
            else answer = OdCompareReferencedObjects(sub, buf, member->NumArrItems, status);
        } else if (cmp && mem) {
            OdRef ref = static_cast<OdOnDemand*>(mem->value)->GetRef();
            // The value loop expects plain references, so the reference is copied out of its lazy
            // wrapper and the arguments point at the local copy. The compare has to finish inside
            // this block, while the copy still exists.
            mem->value = &ref;
            answer = cmp->CompareValues(args, 0, 1, status);
        } else if (cmp) {
            answer = cmp->CompareValues(args, 0, 1, status);
        }
    } else if (member->AsContainerMember() || member->AsPersContainerMember()) {
        OdMetaType* type = member->GetTypeDesc();
        if (!type) {
            status = OdERR_NO_CLASS_DESC;
        } else if (type->AsMetaContainerSet()) {
            ODAX_assert("0", "classcmp", 53);
            status = OdERR_NOT_IMPLEMENTED;
        } else if (mem) {
            uint32_t n = 0;
            if (type->AsMetaOnDemandSet() || type->AsMetaPersClassSet())
                n = mem->value ? static_cast<OdObjectSet*>(mem->value)->GetNum() : 0;
            else
                n = mem->value ? static_cast<OdSet*>(mem->value)->GetNum() : 0;
            OdMetaSet* set = type->AsMetaSet();
            // Tells CompareObjects whether the set holds its items directly (1) or through
            // pointers (2); a type that is no set counts as direct.
            int access = set ? set->itemaccmeth : 1;
            if (sub) answer = CompareObjects(sub, args, type, access, 1, n, status);
            else if (cmp) answer = cmp->CompareValues(args, 1, n, status);
        } else {
            uint32_t n = 0;
            if (buf->memberBuffer->Load(&n, 6, 1) == 0) {
                status = -2016;
            } else if (sub && (type->AsMetaOnDemandSet() || type->AsMetaPersClassSet())) {
                answer = OdCompareReferencedObjects(sub, buf, n, status);
            } else if (sub) {
                status = OdERR_NOT_IMPLEMENTED;  // sets of embedded objects or values
            } else if (cmp) {
                answer = cmp->CompareValues(args, 1, n, status);
            }
        }
    } else if (member->AsClassMember()) {
        OdMetaType* type = member->GetTypeDesc();
        if (member->accmeth == 1) {
            if (!sub) status = OdERR_NOT_IMPLEMENTED;
            else if (!type) status = OdERR_NO_CLASS_DESC;
            else if (mem) answer = CompareObjects(sub, args, type, 1, 0, member->NumArrItems, status);
            else status = OdERR_NOT_IMPLEMENTED;
        } else if (member->AsPersClassMember()) {
            if (mem) {
                OdObject* object = *static_cast<OdObject**>(mem->value);
                if (sub) {
                    // A null pointer leads to no object, so the sub-query answers 0 without an
                    // error.
                    if (object) answer = CompareObjects(sub, args, type, 2, 0, 1, status);
                } else if (cmp) {
                    OdRef ref;
                    // The object is compared by its reference, not by its content. For a null
                    // pointer the default-constructed reference takes part in the comparison, so
                    // such members are still compared and not skipped.
                    if (object) object->GetRef(ref);
                    mem->value = &ref;
                    answer = cmp->CompareValues(args, 0, 1, status);
                }
            } else if (sub) {
                answer = OdCompareReferencedObjects(sub, buf, member->NumArrItems, status);
            } else if (cmp) {
                answer = cmp->CompareValues(args, 0, 1, status);
            }
        } else {
            status = OdERR_NOT_IMPLEMENTED;
        }
    } else {
        status = OdERR_NOT_IMPLEMENTED;
    }
    if (mem) mem->value = savedValue;
    return answer;
}

}  // namespace
