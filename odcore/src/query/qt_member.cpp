// Member elements of query trees: comparisons, sort members, full-text conditions, sub-queries,
// compound groups and leak placeholders; building from the query, resolving the member against
// the class searched, writing back, clones and the printed form.
#include <odcore/odqtree.h>

#include <odcore/odbase.h>
#include <odcore/odgenquery.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odquery.h>

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include "odqdict.h"
#include "qt_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using odqt::Child;
using odqt::ClassOfId;
using odqt::Indent;

// A null class, a position past the end and a failing lookup all come back as null, so callers
// test one pointer and may pass in a class lookup that itself failed, as MemberName does.
OdMember* MemberAt(OdMetaClass* cls, uint16_t position) {
    OdMember* m = nullptr;
    if (!cls || position >= cls->GetNumMember()) return nullptr;
    return cls->GetMember(m, position) == 0 ? m : nullptr;
}

// Whether count values of the query's type may stand for the member at position of cls: a member
// of a basic type is read in memory as the query's type, so the two must be the same type (an
// object identity may stand for a reference, as older peers write it), or both plain fixed-size
// values, and the values may not reach past the member. Members of other kinds are not read this
// way.
bool ValueFitsMember(const OdTypeMgr* types, OdMetaClass* cls, uint16_t position, uint8_t type,
                     uint16_t count) {
    OdMember* member = MemberAt(cls, position);
    OdTypeMember* typed = member ? member->AsTypeMember() : nullptr;
    // Without a typed member, a type manager or a valid stored type there is nothing to compare,
    // and the answer is true. A true result therefore means no mismatch was found, not that the
    // member exists; callers that need the member check the position themselves.
    if (!typed || !types || !OdTypeMgr::IsValidType(static_cast<char>(typed->typeId))) return true;
    const char query = static_cast<char>(type);
    const char stored = static_cast<char>(typed->typeId);
    const bool sameKind = query == stored || (query == OdT_OBJID && stored == OdT_REF) ||
                          (types->IsFixed(query) && types->IsFixed(stored));
    if (!sameKind) return false;
    // For types of variable length the number of items is the limit. For fixed ones it is the size
    // in memory: against a member of 8 bytes, two values of 4 bytes pass (8 <= 8) and three do not
    // (12 > 8). A member with no array items counts as one item.
    if (!types->IsFixed(query)) return count <= typed->NumArrItems;
    return int64_t{types->MemLenGet(query, count)} <=
           int64_t{types->MemLenGet(stored, std::max<uint32_t>(typed->NumArrItems, 1))};
}

// The layout entry of cls for the member whose identifier is id (bases' entries included).
OdMemberParam* EntryOf(OdMetaClass* cls, const void* id) {
    OdMemberParam* param = nullptr;
    if (!cls || !id) return nullptr;
    return cls->memberParams.Find(param, id) == 0 ? param : nullptr;
}

// The low three bits of an operator are independent: 1 is equal, 2 is less, 4 is greater. The
// order of the tests gives the usual spelling, so 3 prints as <=, 5 as >= and 6 as <>. Other bits
// print nothing.
void OpChars(OdString& out, uint16_t op) {
    if (op & 0x2) out << "<";
    if (op & 0x4) out << ">";
    if (op & 0x1) out << "=";
}

}  // namespace

// ---------------------------------------------------------------- OdMemberElem

OdMemberElem::OdMemberElem(const OdQTContext& context) : base(context.base) {
    // The type manager is set from the database only when the context has one, which is why the
    // methods below test typeMgr before each use.
    if (context.cls) classHandle = context.cls->handle;
    if (base) typeMgr = base->GetTypeMgr();
}

// The node is handed out only once its specification has reached state 2; before that the caller
// gets the warning and node is left untouched. The first successful call attaches the
// specification's results to the plan node, and later calls find them there.
int OdMemberElem::GetResultNode(uint16_t, OdQPNode*& node) {
    if (!planNode || !planNode->spec || planNode->spec->state < 2) return OdWARN_NOT_READY;
    if (!planNode->result) planNode->SetResult(planNode->spec->results, 1);
    node = planNode;
    return 0;
}

// Without a count operator one match is enough. Otherwise the operator bits are alternatives: with
// countOp 5 (greater or equal) and countValue 3, 3 and 4 matches pass and 2 do not.
bool OdMemberElem::TestCount(uint32_t matching) const {
    if (countOp == 0) return matching > 0;
    bool ok = false;
    if ((countOp & 0x1) && matching == countValue) ok = true;
    if ((countOp & 0x2) && matching < countValue) ok = true;
    if ((countOp & 0x4) && matching > countValue) ok = true;
    return ok;
}

// Typed members are the same when their type ids agree, and a typed member does not equal one that
// is not typed. The rest are compared by the name of their type description, not its address,
// because the two members may come from different descriptions of a class. Two members without a
// description count as equal.
static bool SameType(OdMember* a, OdMember* b) {
    OdTypeMember* ta = a->AsTypeMember();
    OdTypeMember* tb = b->AsTypeMember();
    if (ta || tb) return ta && tb && ta->typeId == tb->typeId;
    OdMetaType* da = a->GetTypeDesc();
    OdMetaType* db = b->GetTypeDesc();
    if (!da || !db) return da == db;
    return da->typeName == db->typeName;
}

// Finds the layout entry in cls for the member the query means, first by its identifier, then by
// position and name in the class that the query named. On failure out stays null and the return
// value tells whether the member was absent or had another type.
int OdMemberElem::ResolveMember(OdBase* database, OdMetaClass* cls, OdMemberParam*& out) {
    out = nullptr;
    if (!cls) return OdERR_MEMBER_RANGE;
    if (OdMemberParam* entry = EntryOf(cls, memberId)) {
        out = entry;
        return 0;
    }
    int err = 0;
    OdMetaClass* named = ClassOfId(database ? database : base, classId, true, err);
    if (!named) return err;
    OdMember* queryMember = MemberAt(named, position);
    if (!queryMember) return OdERR_MEMBER_RANGE;
    // Climbs from the searched class along the first base until the class number matches the one
    // in the query. The depth limit ends the climb if the chain of bases runs in a circle.
    OdMetaClass* walk = cls;
    for (int depth = 0; walk && walk->GetDescId().GetClass() != classId.GetClass(); ++depth) {
        if (depth > 256) return OdERR_MEMBER_RANGE;
        walk = odq::FirstBaseOf(walk);
    }
    if (!walk) return OdERR_MEMBER_RANGE;
    OdMember* found = MemberAt(walk, position);
    // The two descriptions of the class may order their members differently, so the position is
    // only a first guess. It counts only when the name agrees; otherwise the members are searched
    // by name.
    if (!found || !(found->membername == queryMember->membername)) {
        found = nullptr;
        for (uint32_t i = 0; i < walk->GetNumMember(); ++i) {
            OdMember* m = MemberAt(walk, static_cast<uint16_t>(i));
            if (!m) return OdERR_MEMBER_RANGE;
            if (m->membername == queryMember->membername) {
                found = m;
                break;
            }
        }
        if (!found) return OdERR_MEMBER_RANGE;
    }
    if (!SameType(found, queryMember)) return OdERR_MEMBER_TYPE;
    // The member was found in a base, but the caller needs its place within cls, so the entry is
    // looked up again in the layout of cls instead of that of the base.
    OdMemberParam* again = EntryOf(cls, found->GetMemberId());
    if (!again) return OdERR_MEMBER_RANGE;
    out = again;
    return 0;
}

// Tries the resolved entry, then the searched class, then the class named by the query, and falls
// back to question marks. It reports no error, so the dump methods can call it on an element that
// was not fully built.
OdString OdMemberElem::MemberName() {
    OdMember* m = memberEntry ? memberEntry->member : nullptr;
    if (!m) {
        int err = 0;
        OdMetaClass* searched = classHandle ? odq::ClassOfHandle(classHandle, err) : nullptr;
        // The position refers to the class named in the query. In any other class it could pick an
        // unrelated member, hence the comparison of class numbers first.
        if (searched && searched->GetDescId().GetClass() == classId.GetClass())
            m = MemberAt(searched, position);
        if (!m) m = MemberAt(ClassOfId(base, classId, false, err), position);
    }
    return m ? m->membername : OdString("???");
}

// A negative level asks for the bare member name, a convention the Dump methods of this file
// share. Otherwise the NOT, the summary and the count condition are printed; countOp 5 with value
// 2 gives {>= 2}.
void OdMemberElem::DumpMember(OdString& out, int level) {
    if (level < 0) {
        out += MemberName();
        return;
    }
    if (negated) out << "NOT ";
    DumpSummary(out);
    if (countOp) {
        out << "{";
        OpChars(out, countOp);
        char text[32];
        std::snprintf(text, sizeof text, " %lu}", static_cast<unsigned long>(countValue));
        out << text;
    }
}

// ---------------------------------------------------------------- OdTypeElem

OdTypeElem::OdTypeElem(const OdQTContext& context) : OdMemberElem(context) { code = OdQE_TYPE; }

// Reads one comparison from the query and checks it against the class before it is used. The
// object exists even when a step fails, so the caller has to look at result: a negative value
// means that the later fields were not filled in.
OdTypeElem::OdTypeElem(const OdQTContext& context, OdQuery* query, uint16_t negate, int& result)
    : OdMemberElem(context) {
    code = OdQE_TYPE;
    char type = 0;
    void* value = nullptr;
    uint16_t word = 0;
    uint16_t valueBytes = 0;
    result = query->GetMember(classId, position, type, dimension, value, word, countValue, countOp,
                              valueBytes);
    if (result < 0) return;
    typeId = static_cast<uint8_t>(type);
    // The element takes over the buffer before the check, so that the destructor also frees it
    // when CheckValue refuses the value.
    storedValue = static_cast<unsigned char*>(value);
    result = CheckValue(valueBytes);
    if (result < 0) return;
    // The two masks split the word without overlap or loss: the low four bits and the top bit go
    // to op, the rest to opFlags. A word of 0x8013 gives op 0x8003 and opFlags 0x10.
    op = word & 0x800F;
    opFlags = word & 0x7FF0;
    int err = 0;
    OdMetaClass* cls = ClassOfId(base, classId, true, err);
    if (!cls) {
        result = err;
        return;
    }
    if (position >= cls->GetNumMember()) {
        result = OdERR_MEMBER_RANGE;
        return;
    }
    memberId = cls->GetMemberId(position);
    if (!ValueFitsMember(typeMgr, cls, position, typeId, dimension)) {
        result = OdERR_MEMBER_TYPE;
        return;
    }
    // A NOT over a plain comparison is folded into the operator by inverting its three bits: <=
    // (3) becomes > (4), and = (1) becomes <> (6). With a count condition the NOT applies to the
    // outcome of the count, not to the single comparison, so it has to stay as a flag.
    if (negate) {
        if (countOp == 0) {
            op = static_cast<uint16_t>(~op & 0x7);
            negated = 0;
        } else {
            negated = negate;
        }
    }
}

// Accepts a comparison without a value, but a value that is present must match its type and
// dimension. Called from the constructor once typeId, dimension and storedValue are set.
int OdTypeElem::CheckValue(uint16_t valueBytes) {
    // A damaged queue must not make the type manager read past the value it holds.
    if (!OdTypeMgr::IsValidType(static_cast<char>(typeId)) || dimension == 0) return OdERR_ILLEGAL_PARAM;
    if (!storedValue) return 0;
    if (!typeMgr) return OdERR_ILLEGAL_PARAM;
    // values of variable length are compared one at a time
    if (!typeMgr->IsFixed(static_cast<char>(typeId)) && dimension != 1) return OdERR_ILLEGAL_PARAM;
    // The length is worked out through a memory file that holds just the bytes delivered, not from
    // the raw pointer. A value that needs 12 bytes when 10 came is refused; one that needs 8
    // passes, and the surplus is ignored.
    MemFile bytes(valueBytes);
    if (bytes.Put(storedValue, 0, valueBytes) != valueBytes) return OdERR_ILLEGAL_PARAM;
    int32_t needed = typeMgr->DiskLenGetFromMemFile(static_cast<char>(typeId), &bytes, 1, dimension);
    if (needed <= 0 || needed > valueBytes) return OdERR_ILLEGAL_PARAM;
    return 0;
}

// The bounds start out empty because the destructor frees their keys, and two elements must not
// own the same ones. The value in memory, the key and the record memo are not taken over either;
// MemoryValue builds its own when asked.
OdTypeElem::OdTypeElem(const OdTypeElem& other)
    : OdMemberElem(other), dimension(other.dimension), typeId(other.typeId), op(other.op),
      opFlags(other.opFlags) {
    bounds = OdTreeBounds();
    CopyValueFrom(other);
}

// Relies on typeId and dimension having been copied already, since the length of the buffer is
// computed from them and from the value itself. Without a value, a type manager or a positive
// length the copy has no stored value.
void OdTypeElem::CopyValueFrom(const OdTypeElem& other) {
    if (!other.storedValue || !typeMgr) return;
    int32_t length = typeMgr->DiskLenGet(static_cast<char>(typeId), other.storedValue, 1,
                                         dimension, 1);
    if (length <= 0) return;
    storedValue = new unsigned char[length];
    std::memcpy(storedValue, other.storedValue, static_cast<size_t>(length));
}

// Each buffer goes back the way it was obtained: the stored value and the bounds by delete[], the
// key by free, the other two through the type manager. The latter need the type and dimension they
// were created with, so these two fields must not change while such values exist.
OdTypeElem::~OdTypeElem() {
    delete[] storedValue;
    std::free(keyValue);
    if (memoryValue && typeMgr) typeMgr->Delete(static_cast<char>(typeId), memoryValue, dimension);
    if (recordMemo && typeMgr) typeMgr->Delete(static_cast<char>(typeId), recordMemo, dimension);
    delete[] bounds.lower;
    delete[] bounds.upper;
}

// Converts the stored form into the form in memory on first use and keeps it; the element stays
// the owner. If loading fails, the half-built value is deleted and null returned, so a later call
// tries again.
void* OdTypeElem::MemoryValue() {
    if (!memoryValue && storedValue && typeMgr) {
        memoryValue = typeMgr->Create(static_cast<char>(typeId), dimension);
        if (memoryValue &&
            typeMgr->Load(static_cast<char>(typeId), memoryValue, storedValue, 1, dimension) < 0) {
            typeMgr->Delete(static_cast<char>(typeId), memoryValue, dimension);
            memoryValue = nullptr;
        }
    }
    return memoryValue;
}

int OdTypeElem::PutQuery(OdQuery* query) {
    // The query is written in prefix order, so the NOT has to go ahead of the member it applies
    // to. The other PutQuery methods that handle a NOT do the same.
    if (negated) {
        int rc = query->SetBoolOp(OdBOOL_NOT);
        if (rc) return rc;
    }
    return query->PutMember(classId, position, static_cast<char>(typeId), storedValue ? dimension : 0,
                            MemoryValue(), op, countValue, countOp);
}

OdQTElem* OdTypeElem::Clone(int& error, uint16_t) {
    error = 0;
    return new OdTypeElem(*this);
}

void OdTypeElem::Dump(OdString& out, int level) {
    if (level < 0) {
        DumpMember(out, level);
        return;
    }
    Indent(out, level);
    out << "TYPE ";
    DumpMember(out, level);
    out << "{'";
    out += MemberName();
    out << "' ";
    OpChars(out, op);
    out << " ";
    const char* quote = typeMgr && typeMgr->IsFixed(static_cast<char>(typeId)) ? "'" : "\"";
    out << quote;
    // A value here implies that there is a type manager, because MemoryValue returns null without
    // one; the call below needs no test of its own.
    if (void* v = MemoryValue()) {
        OdString printed;
        typeMgr->PrintToOdString(static_cast<char>(typeId), printed, v, nullptr, dimension);
        out += printed;
    }
    out << quote;
    out << "};\n";
}

// ---------------------------------------------------------------- OdSortElem

OdSortElem::OdSortElem(const OdQTContext& context, OdQuery* query, uint16_t number, int& result)
    : OdTypeElem(context) {
    code = OdQE_SORT;
    weight = 10.0f;
    sortNumber = number;
    char type = 0;
    result = query->GetSortMember(classId, position, type, dimension, sortOrder, sortLength,
                                  maxCompareLength, sortFlags);
    if (result < 0) return;
    typeId = static_cast<uint8_t>(type);
    if (!OdTypeMgr::IsValidType(type) || dimension == 0) {
        result = OdERR_ILLEGAL_PARAM;
        return;
    }
    // With a maximum set, a sort length that is absent or too large falls back to it. For a
    // maximum of 20, both 0 and 30 become 20, while 12 stays.
    if (maxCompareLength > 0 && (sortLength <= 0 || sortLength > maxCompareLength))
        sortLength = maxCompareLength;
    // For fixed types the lengths in use grow by the stored size of one value, and a temporary
    // value is created only to measure that size. With a size of 4, a sort length of 12 becomes
    // 16; a length of 0 stays 0.
    if ((sortLength > 0 || maxCompareLength > 0) && typeMgr &&
        typeMgr->IsFixed(static_cast<char>(typeId))) {
        uint8_t mode = (sortFlags & 1) ? 0xC1 : 0x81;
        void* one = typeMgr->Create(static_cast<char>(typeId), 1);
        if (one) {
            int32_t keyLength = typeMgr->DiskLenGet(static_cast<char>(typeId), one, mode, 1, 8);
            typeMgr->Delete(static_cast<char>(typeId), one, 1);
            if (keyLength > 0) {
                if (sortLength > 0) sortLength = static_cast<int16_t>(sortLength + keyLength);
                if (maxCompareLength > 0)
                    maxCompareLength = static_cast<int16_t>(maxCompareLength + keyLength);
            }
        }
    }
    int err = 0;
    OdMetaClass* cls = ClassOfId(base, classId, false, err);
    if (!cls) {
        result = err;
        return;
    }
    // A position out of range leaves the identifier null instead of failing as in OdTypeElem. The
    // pair rules of the optimiser test the identifier and pass over such an element.
    memberId = position < cls->GetNumMember() ? cls->GetMemberId(position) : nullptr;
    if (!ValueFitsMember(typeMgr, cls, position, typeId, dimension)) result = OdERR_MEMBER_TYPE;
}

int OdSortElem::PutQuery(OdQuery* query) {
    return query->PutSortMember(classId, position, static_cast<char>(typeId), dimension, sortOrder,
                                sortLength, maxCompareLength, sortFlags);
}

OdQTElem* OdSortElem::Clone(int& error, uint16_t) {
    error = 0;
    return new OdSortElem(*this);
}

void OdSortElem::Dump(OdString& out, int level) {
    if (level < 0) {
        DumpMember(out, level);
        return;
    }
    Indent(out, level);
    char text[64];
    // Sort numbers count from 0 inside the tree but are printed from 1, so number 0 appears as
    // 1.SORT.
    std::snprintf(text, sizeof text, "%u.SORT(%s) on '", sortNumber + 1u,
                  sortOrder == 1 ? "DESC" : "ASC");
    out << text;
    out += MemberName();
    out << "' of ";
    out << (typeMgr ? typeMgr->NameGet(static_cast<char>(typeId)) : "?");
    out << "; ";
    DumpSummary(out);
    out << ";\n";
}

// ---------------------------------------------------------------- OdFullTextElem

OdFullTextElem::OdFullTextElem(const OdQTContext& context, OdQuery* query, uint16_t negate,
                               int& result)
    : OdMemberElem(context) {
    code = OdQE_FULLTEXT;
    // A full-text condition has no comparison operator to invert, so a NOT is kept as a flag and
    // written out again by PutQuery.
    negated = negate;
    // The list must exist before GetArgument, which receives it along with the text. The element
    // owns it and deletes it in the destructor, also when reading fails.
    parameters = new OdParameterList();
    result = query->GetArgument(classId, position, text, parameters);
    if (result < 0) return;
    int err = 0;
    OdMetaClass* cls = ClassOfId(base, classId, true, err);
    if (!cls) {
        result = err;
        return;
    }
    memberId = position < cls->GetNumMember() ? cls->GetMemberId(position) : nullptr;
}

// The parameters are duplicated because each element deletes its own list.
OdFullTextElem::OdFullTextElem(const OdFullTextElem& other)
    : OdMemberElem(other), text(other.text) {
    if (other.parameters) parameters = new OdParameterList(*other.parameters);
}

OdFullTextElem::~OdFullTextElem() {
    delete parameters;
    delete[] bounds.lower;
    delete[] bounds.upper;
}

int OdFullTextElem::PutQuery(OdQuery* query) {
    if (negated) {
        int rc = query->SetBoolOp(OdBOOL_NOT);
        if (rc) return rc;
    }
    return query->PutArgument(classId, position, text, parameters);
}

OdQTElem* OdFullTextElem::Clone(int& error, uint16_t) {
    error = 0;
    return new OdFullTextElem(*this);
}

void OdFullTextElem::Dump(OdString& out, int level) {
    if (level < 0) {
        DumpMember(out, level);
        return;
    }
    Indent(out, level);
    out << "FULLTEXT ";
    DumpMember(out, level);
    out << "{'";
    out += MemberName();
    out << "' =<FT> \"";
    out += text;
    out << "\"};\n";
}

// ---------------------------------------------------------------- OdSubClassElem

OdSubClassElem::OdSubClassElem(const OdQTContext& context, OdQuery* query, uint16_t negate,
                               uint16_t* sortCounter, int& result)
    : OdMemberElem(context) {
    // Reads the link to the sub-query first, then resolves the linking member, classifies it and
    // finally builds the tree below. That tree needs the member kind and the target class, so this
    // order matters.
    code = OdQE_SUBCLASS;
    weight = 10.0f;
    negated = negate;
    OdQuery* subQuery = nullptr;
    result = query->GetSubQuery(subClass, classId, position, subQuery, countValue, countOp);
    if (result < 0) {
        result = OdERR_QUEUE_IO;
        return;
    }
    int err = 0;
    OdMetaClass* named = ClassOfId(base, classId, false, err);
    if (!named) {
        result = err;
        return;
    }
    memberId = position < named->GetNumMember() ? named->GetMemberId(position) : nullptr;
    OdMetaClass* target = ClassOfId(base, subClass, false, err);
    if (!target) {
        result = err;
        return;
    }
    result = derived.AddClass(target, 0);
    if (result < 0) return;
    result = ResolveMember(base, named, memberEntry);
    if (result < 0 || !memberEntry || !memberEntry->member) {
        result = OdERR_MEMBER_RANGE;
        return;
    }
    OdMember* m = memberEntry->member;
    // The on-demand test comes first, so such a member is not marked CLASS_MEMBER even if it would
    // answer to that as well. The container bit is independent and may be added to either.
    if (m->AsOnDemandMember())
        memberKind |= LAZY_REFERENCE;
    else if (m->AsClassMember())
        memberKind |= CLASS_MEMBER;
    if (m->AsContainerMember() || m->AsPersContainerMember()) memberKind |= CONTAINER;
    if (!subQuery) return;
    uint16_t subNegate = 0;
    // Without a count condition the NOT moves into the sub-tree and is cleared here, so that it is
    // not applied twice. With a count it stays on this element, because it negates the result of
    // counting.
    if (negate && countOp == 0) {
        negated = 0;
        subNegate = negate;
    }
    // For an embedded class member the conditions below are still searched in the class of the
    // outer context. Otherwise the sub-tree gets the target class or, if that is not persistent,
    // the class named by the query.
    OdQTContext inner = context;
    if (!(memberKind & CLASS_MEMBER)) {
        if (target->AsMetaPersClass())
            inner.cls = target;
        else if (named->AsMetaPersClass())
            inner.cls = named;
    }
    result = BuildSubTree(inner, subQuery, subNegate, sortCounter, subTree, this);
    if (result >= 0 && !subTree) result = OdERR_QUERY_SYNTAX;
}

// The sub-tree is left out on purpose, since both destructors would delete it. Clone attaches a
// copy of its own afterwards.
OdSubClassElem::OdSubClassElem(const OdSubClassElem& other)
    : OdMemberElem(other), subClass(other.subClass), subListNo(other.subListNo),
      memberKind(other.memberKind) {}

OdSubClassElem::~OdSubClassElem() {
    delete subTree;
    subTree = nullptr;
}

void OdSubClassElem::SetKeyStep(uint16_t on) {
    OdQTElem::SetKeyStep(on);
    if (subTree) subTree->SetKeyStep(on);
}

// The sub-tree is written into a query of its own, which is then linked to the outer one. Until
// PutSubQuery the inner query belongs to this method, which deletes it if writing fails; after
// success it is left to the chain.
int OdSubClassElem::PutQuery(OdQuery* query) {
    if (negated) {
        int rc = query->SetBoolOp(OdBOOL_NOT);
        if (rc) return rc;
    }
    auto* inner = new OdGenericQuery(query->GetBase(), &subClass, OdQUERY_PREFIX);
    int rc = subTree ? subTree->PutQuery(inner) : 0;
    if (rc != 0) {
        delete inner;
        return rc;
    }
    rc = query->PutSubQuery(classId, position, inner, countValue, countOp, nullptr);
    if (rc != 0 && inner->GetNext() == nullptr) {
        // not linked into the chain: nobody else holds it
        bool linked = false;
        for (OdQuery* q = query; q; q = q->GetNext()) linked |= (q == inner);
        if (!linked) delete inner;
    }
    return rc;
}

// The copied sub-tree must point to the new element as its parent, or climbing from it would lead
// into the old tree. The copy is returned even if error was set below, so the caller owns it in
// either case.
OdQTElem* OdSubClassElem::Clone(int& error, uint16_t flag) {
    error = 0;
    auto* copy = new OdSubClassElem(*this);
    if (subTree) {
        copy->subTree = subTree->Clone(error, flag);
        if (copy->subTree) copy->subTree->parent = copy;
    }
    return copy;
}

void OdSubClassElem::Dump(OdString& out, int level) {
    if (level < 0) {
        DumpMember(out, level);
        return;
    }
    Indent(out, level);
    out << "SUBCLASS '";
    out += MemberName();
    out << "' ";
    DumpMember(out, level);
    out << ";\n";
    // The bit 0x4000 is set by the dump of a compound for a line it has already begun with a
    // label. It is removed here because the sub-tree starts on a new line.
    int inner = Child(level & ~0x4000);
    if (subTree) {
        // The mark !^? in the output shows that the parent link of the child does not lead back to
        // this element.
        if (subTree->parent != this) out << "!^? ";
        subTree->Dump(out, inner);
    } else {
        Indent(out, inner);
        out << "NIL";
    }
}

// ---------------------------------------------------------------- OdCompoundElem

OdCompoundElem::OdCompoundElem(const OdQTContext& context, OdIndexMP* path, int& result)
    : OdMemberElem(context) {
    // Starts with an empty group. Components are added later through AddComponent and belong to
    // the group from then on.
    code = OdQE_COMPOUND;
    memberPath = path;
    result = 0;
}

// Copies only the base part; the components are cloned one by one in Clone, as each group deletes
// its own.
OdCompoundElem::OdCompoundElem(const OdCompoundElem& other) : OdMemberElem(other) {}

OdCompoundElem::~OdCompoundElem() {
    for (auto it = components.rbegin(); it != components.rend(); ++it) delete *it;
    components.clear();
}

int OdCompoundElem::GetComponent(uint32_t index, OdQTElem*& out) const {
    if (index >= components.size()) return -2005;
    out = components[index];
    return 0;
}

// Keeps the list ordered by component number and takes ownership, but leaves the parent link to
// the caller. Among equal numbers a sort goes last and anything else first: in a list numbered 0,
// 1, 1 a new comparison with number 1 lands at index 1, a sort at index 3.
int OdCompoundElem::AddComponent(OdQTElem* element) {
    if (!element) return OdERR_NOT_IMPLEMENTED + 1;  // -2998: nothing to add
    auto it = components.begin();
    for (; it != components.end(); ++it) {
        OdQTElem* c = *it;
        if (c->component > element->component) break;
        if (c->component == element->component && element->code != OdQE_SORT) break;
    }
    components.insert(it, element);
    return 0;
}

// Only unlinks the component. The caller must fetch the pointer beforehand and take care of its
// deletion, as the optimiser does in Release.
void OdCompoundElem::RemoveComponent(uint32_t index) {
    if (index < components.size()) components.erase(components.begin() + index);
}

// In prefix order n operands need n - 1 ANDs ahead of them. Leak placeholders write nothing and
// must not be counted: two conditions and one leak give a single AND, while one condition or none
// gives no operator.
int OdCompoundElem::PutQuery(OdQuery* query) {
    uint32_t n = 0;
    for (OdQTElem* c : components)
        if (!c->AsLeakElem()) ++n;
    for (uint32_t i = 1; i < n; ++i) {
        int rc = query->SetBoolOp(OdBOOL_AND);
        if (rc) return rc;
    }
    for (OdQTElem* c : components) {
        if (c->AsLeakElem()) continue;
        int rc = c->PutQuery(query);
        if (rc) return rc;
    }
    return 0;
}

OdQTElem* OdCompoundElem::Clone(int& error, uint16_t flag) {
    error = 0;
    auto* copy = new OdCompoundElem(*this);
    for (OdQTElem* c : components) {
        OdQTElem* cc = c->Clone(error, flag);
        if (cc) {
            cc->parent = copy;
            int rc = copy->AddComponent(cc);
            if (rc && error == 0) error = rc;
        }
        // Each call of Clone resets error to 0, so the loop has to stop at the first failure or
        // the next component would erase it. The caller then receives a partial copy together with
        // the error.
        if (error) break;
    }
    return copy;
}

void OdCompoundElem::Dump(OdString& out, int level) {
    if (level < 0) {
        DumpMember(out, level);
        return;
    }
    Indent(out, level);
    out << "COMPOUND ";
    DumpMember(out, level);
    out << ";\n";
    int inner = Child(level & ~0x4000);
    for (OdQTElem* c : components) {
        // The indentation and the component number are printed here, so the level passed on
        // carries 0x4000 to tell the component that its line has begun.
        Indent(out, inner);
        char text[16];
        std::snprintf(text, sizeof text, "%hd:", c->component);
        out << text;
        if (c->parent != this) out << "!^? ";
        c->Dump(out, inner | 0x4000);
    }
}

// ---------------------------------------------------------------- OdLeakElem

OdLeakElem::OdLeakElem(const OdQTContext& context, OdIndexMP* path, int& result)
    : OdMemberElem(context) {
    code = OdQE_LEAK;
    memberPath = path;
    // The placeholder takes its item count and type from the index path, as it has no member of
    // the query to read them from. Without a path both keep their defaults.
    if (path) {
        itemCount = static_cast<uint16_t>(path->GetNumArrayItems());
        itemType = static_cast<uint8_t>(path->GetTypeCode());
    }
    result = 0;
}

OdQTElem* OdLeakElem::Clone(int& error, uint16_t) {
    error = 0;
    return new OdLeakElem(*this);
}

void OdLeakElem::Dump(OdString& out, int level) {
    if (level < 0) {
        DumpMember(out, level);
        return;
    }
    Indent(out, level);
    out << "LEAK ";
    DumpMember(out, level);
    out << ";\n";
}
