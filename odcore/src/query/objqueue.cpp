// The operation queue of a query: writing records in infix or prefix form, reading them back, the
// chain of sub-queries and the class of a query. The record layouts stand in odquery.h.
#include <odcore/odquery.h>

#include <odcore/odbase.h>
#include <odcore/odclassident.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>

#include <odbasics/memqueue.h>
#include <odbasics/oderror.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "odobjectlookup.h"
#include "odqbytes.h"

namespace odq {

// The result is never null: the database's own manager comes first, then the default one, then a
// local static that is built on the first call needing it and shared by later ones.
OdTypeMgr* TypeMgrOf(const OdBase* base) {
    if (base && base->GetTypeMgr()) return base->GetTypeMgr();
    if (OdTypeMgr* mgr = OdTypeMgr::DefaultTypeMgr(nullptr)) return mgr;
    static OdTypeMgr fallback(5);
    return &fallback;
}

}  // namespace odq

using namespace odq;

namespace {

// Stored lengths of the fixed fields.
constexpr uint32_t kObjIdStored = 10;
constexpr uint32_t kRefStored = 14;
// A sort-member record of an older peer ends before the length limits and flags.
constexpr uint32_t kLegacySortRecord = 17;
// The smallest argument record: length, class id, position, a stored string of 4 bytes, count.
constexpr uint32_t kMinArgumentRecord = 4 + 4 + 2 + 4 + 4;

// The queue's answers mapped to the query codes.
int WriteError(int err) {
    // Running out of memory is kept apart from the other failures; any other nonzero answer
    // becomes a plain queue error.
    if (err == MEMQUEUE_ERR_NOMEM) return OdERR_QUEUE_FULL;
    return err ? OdERR_QUEUE_IO : 0;
}

// Every query without an identifier of its own takes the next number; 0 is never handed out, it
// means "no sub-query" in a sub-query record.
uint32_t NextQueryId() {
    // The counter is atomic because queries may be built on several threads at once. The first
    // number is 1, and after the counter wraps the loop steps over 0.
    static std::atomic<uint32_t> counter{0};
    uint32_t id = ++counter;
    while (id == 0) id = ++counter;
    return id;
}

// The codes that Write joins with an implicit AND. Arguments and constants are not among them, so
// no AND is put beside those.
bool IsOperand(OdOpId code) {
    return code == OdOP_MEMBER || code == OdOP_SORT_MEMBER || code == OdOP_SUB_QUERY;
}

}  // namespace

// ---- OdBasicQuery --------------------------------------------------------------------------------

OdBasicQuery::~OdBasicQuery() { DestroyQuery(); }

// The database can be set once. Setting the same one again succeeds, while a different one, or
// null after a set one, is refused and changes nothing.
int OdBasicQuery::SetBase(OdBase* database) {
    if (base && database != base) return OdERR_ALREADY_ASSIGNED;
    base = database;
    return 0;
}

// Passes the built query on to the caller, who owns it from then on. If GetQuery fails, its error
// is returned and out stays untouched.
int OdBasicQuery::GiveQuery(OdQuery*& out, OdBase* database, const OdClassId& classId) {
    if (!builtQuery) {
        OdQuery* query = nullptr;
        // The pointer GetQuery returns is not used here; what goes out is builtQuery, which
        // GetQuery may have set as a side effect.
        if (int err = GetQuery(query, database, classId)) return err;
    }
    out = builtQuery;
    builtQuery = nullptr;
    return 0;
}

// The chain is freed first because the destructor of OdQuery does not follow next, so deleting the
// query alone would leak its sub-queries.
void OdBasicQuery::DestroyQuery() {
    if (!builtQuery) return;
    builtQuery->FreeSubQueries();
    delete builtQuery;
    builtQuery = nullptr;
}

// ---- construction --------------------------------------------------------------------------------

OdQuery::OdQuery(OdQueryType type, uint32_t id) : OdQuery(nullptr, type, id) {}

// An id of 0 asks for a fresh number. Sub-query records refer to a query by this number, so two
// queries in one chain must not share it.
OdQuery::OdQuery(OdBase* database, OdQueryType type, uint32_t id)
    : queue(new MemQueue(0)),
      flags(type == OdQUERY_PREFIX ? OdQUERY_PREFIX_FORM : 0),
      queryId(id ? id : NextQueryId()) {
    base = database;
    scratch = new (std::nothrow) unsigned char[scratchSize];
    // A missing scratch buffer does not fail the construction: with scratchSize at 0, WriteMember
    // allocates a buffer for the first value that takes any bytes.
    if (!scratch) {
        OdCallMemoryHandler(scratchSize);
        scratchSize = 0;
    }
}

// Frees the queue and the scratch buffer but not the chained sub-queries; whoever owns the chain
// calls FreeSubQueries first.
OdQuery::~OdQuery() {
    delete queue;
    delete[] scratch;
}

// A query is its own result, so out is not a new object and must not be freed separately. It takes
// over the given database only when it has none yet and carries no class identifier. The class id
// passed in is ignored.
int OdQuery::GetQuery(OdQuery*& out, OdBase* database, const OdClassId&) {
    out = this;
    if (!base && GetClassIdentifier() == _OdNoClassIdentifier) base = database;
    DestroyQuery();
    return 0;
}

const OdClassIdentifier& OdQuery::GetClassIdentifier() const { return _OdNoClassIdentifier; }

// The flag changes reading only: shorter sort records are accepted, and object identities are
// widened from 10 to 14 bytes. The writing methods do not look at it, so it has to be set before
// records of an older peer are read.
void OdQuery::SetLegacy(bool legacy) {
    flags = legacy ? (flags | OdQUERY_LEGACY) : (flags & ~OdQUERY_LEGACY);
}

// ---- writing -------------------------------------------------------------------------------------

int OdQuery::PutOpId(OdOpId code) { return Write(code, nullptr, 0); }

// Writes the code (with an implicit AND before it where the infix form needs one) and its record
// in one piece, so that a failed write leaves the queue as it was.
int OdQuery::Write(OdOpId code, const void* record, uint32_t length) {
    std::vector<unsigned char> bytes;
    // The 9 extra bytes are 4 for the code itself and 5 for a possible AND before it, a 4-byte
    // code and a 1-byte operator.
    bytes.reserve(length + 9);
    const bool infix = !IsPrefix();
    if (infix) {
        // In infix form a sort member may not stand directly beside an explicit boolean operator,
        // on either side. Nothing has been written yet, so the query stays usable after this
        // error.
        if ((lastOp == OdOP_BOOL_OP && code == OdOP_SORT_MEMBER) ||
            (lastOp == OdOP_SORT_MEMBER && code == OdOP_BOOL_OP))
            return OdERR_QUERY_SYNTAX;
        // Two operands in a row need an operator between them. Two PutMember calls thus store
        // member, AND, member; a closing bracket followed by an opening one also gets the AND.
        // After an explicit SetBoolOp, lastOp is the operator and nothing is added.
        if ((IsOperand(lastOp) || lastOp == OdOP_CLOSE) && (IsOperand(code) || code == OdOP_OPEN)) {
            Put32(bytes, static_cast<uint32_t>(OdOP_BOOL_OP));
            bytes.push_back(OdBOOL_AND);
        }
    }
    Put32(bytes, static_cast<uint32_t>(code));
    if (length) {
        const auto* p = static_cast<const unsigned char*>(record);
        bytes.insert(bytes.end(), p, p + length);
    }
    const int err = WriteError(queue->Put(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // lastOp moves on only after a successful write, so that a retry sees the same neighbour and
    // makes the same choice about the AND. Prefix queries do not track it.
    if (!err && infix) lastOp = code;
    return err;
}

// Builds a fixed part of 21 bytes (4 + 4 + 2 + 1 + 2 + 2 + 4 + 2), then a 2-byte value length and
// the value in stored form. The leading length counts the fixed part alone, which is how
// ReadMember finds the value length behind it.
int OdQuery::WriteMember(const OdClassId& classId, uint16_t position, char type, uint16_t count,
                         const void* value, uint16_t operation, uint32_t elementCount,
                         uint16_t countRelation) {
    std::vector<unsigned char> record;
    Put32(record, OdQUERY_MEMBER_RECORD);
    PutClassId(record, classId);
    Put16(record, position);
    record.push_back(static_cast<unsigned char>(type));
    Put16(record, count);
    Put16(record, operation);
    Put32(record, elementCount);
    Put16(record, countRelation);
    int32_t stored = 0;
    // With a zero count or no value the record carries a value length of 0, and the type is stored
    // without being checked.
    if (count && value) {
        if (!OdTypeMgr::IsValidType(type)) return OdERR_ILLEGAL_PARAM;
        const OdTypeMgr* tm = TypeMgrOf(base);
        stored = tm->DiskLenGet(type, value, 1, count, 8);
        // A negative length is the type manager's error and is returned as it is; the queue has
        // not been touched at this point.
        if (stored < 0) return stored;
        if (stored > 0xFFFF) return OdERR_ILLEGAL_PARAM;  // the value length field has 16 bits
        // The buffer grows to the largest value met so far and is kept for later members. The
        // limit checked above keeps the cast to 16 bits exact. The old buffer is released only
        // once the new one exists, so a failed allocation leaves the query as it was.
        if (stored > scratchSize) {
            auto* grown = new (std::nothrow) unsigned char[stored];
            if (!grown) {
                OdCallMemoryHandler(static_cast<unsigned long>(stored));
                return OdERR_OUT_OF_MEMORY;
            }
            delete[] scratch;
            scratch = grown;
            scratchSize = static_cast<uint16_t>(stored);
        }
        // Converts the value from its memory form into the stored form in scratch, with no padding
        // between the elements.
        const int32_t written = tm->Translate(type, scratch, 1, stored, value, 8,
                                              tm->MemLenGet(type, count), count);
        if (written < 0) return written;
    }
    Put16(record, static_cast<uint16_t>(stored));
    record.insert(record.end(), scratch, scratch + stored);
    return Write(OdOP_MEMBER, record.data(), static_cast<uint32_t>(record.size()));
}

int OdQuery::PutMember(const OdClassId& classId, uint16_t position, char type, uint16_t count,
                       const void* value, uint16_t operation, uint32_t elementCount,
                       uint16_t countRelation) {
    return WriteMember(classId, position, type, count, value, operation, elementCount,
                       countRelation);
}

// The identity is resolved to a class id before anything is written, so an unknown class returns
// its error with the queue unchanged. The other overloads taking an identity work the same way.
int OdQuery::PutMember(const OdClassIdentifier& identity, uint16_t position, char type,
                       uint16_t count, const void* value, uint16_t operation,
                       uint32_t elementCount, uint16_t countRelation) {
    OdClassId classId;
    if (int err = ResolveClassIdentifier(identity, classId)) return err;
    return PutMember(classId, position, type, count, value, operation, elementCount,
                     countRelation);
}

// Writes a member record of type OdT_REF with operation 1. Counts of 2 and more are refused, since
// one reference is all that is passed on; with a count of 0, WriteMember stores no value.
int OdQuery::PutObjId(const OdClassId& classId, uint16_t position, uint16_t count,
                      OdObject* object, uint32_t elementCount, uint16_t countRelation) {
    if (count >= 2) return OdERR_NOT_IMPLEMENTED;
    OdRef ref;
    // For a null object the default-constructed reference is written as the value.
    if (object) object->GetRef(ref);
    return PutMember(classId, position, OdT_REF, count, &ref, 1, elementCount, countRelation);
}

// Takes the reference from the on-demand object instead of an object in memory; the rest follows
// the overload above.
int OdQuery::PutObjId(const OdClassId& classId, uint16_t position, uint16_t count,
                      const OdOnDemand& reference, uint32_t elementCount, uint16_t countRelation) {
    if (count >= 2) return OdERR_NOT_IMPLEMENTED;
    OdRef ref = reference.GetRef();
    return PutMember(classId, position, OdT_REF, count, &ref, 1, elementCount, countRelation);
}

int OdQuery::PutObjId(const OdClassIdentifier& identity, uint16_t position, uint16_t count,
                      OdObject* object, uint32_t elementCount, uint16_t countRelation) {
    OdClassId classId;
    if (int err = ResolveClassIdentifier(identity, classId)) return err;
    return PutObjId(classId, position, count, object, elementCount, countRelation);
}

int OdQuery::PutObjId(const OdClassIdentifier& identity, uint16_t position, uint16_t count,
                      const OdOnDemand& reference, uint32_t elementCount, uint16_t countRelation) {
    OdClassId classId;
    if (int err = ResolveClassIdentifier(identity, classId)) return err;
    return PutObjId(classId, position, count, reference, elementCount, countRelation);
}

// The record holds length, class id, position, name, pair count and then each pair as two stored
// strings. It is built completely in memory first, so a string that does not fit leaves the queue
// unchanged.
int OdQuery::PutArgument(const OdClassId& classId, uint16_t position, const OdString& name,
                         const OdParameterList* parameters) {
    const OdTypeMgr* tm = TypeMgrOf(base);
    std::vector<unsigned char> record;
    Put32(record, 0);  // the length, set below
    PutClassId(record, classId);
    Put16(record, position);
    // Appends one string in stored form; false when the record would pass its limit.
    auto putString = [&](const OdString& s) {
        const int32_t n = tm->DiskLenGet(OdT_STRING, &s, 1, 1, 8);
        // The limit is tested before the record grows, so one oversized string cannot cause a
        // large allocation.
        if (n < 0 || record.size() + static_cast<uint32_t>(n) > OdQUERY_MAX_ARGUMENT) return false;
        const size_t at = record.size();
        record.resize(at + static_cast<size_t>(n));
        return tm->Store(OdT_STRING, record.data() + at, &s, 1, 1) >= 0;
    };
    if (!putString(name)) return OdERR_QUEUE_IO;
    // A null list is written as zero pairs, the same as an empty one.
    const uint32_t pairs = parameters ? parameters->GetNum() : 0;
    Put32(record, pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
        const OdString* pairName = nullptr;
        const OdString* pairValue = nullptr;
        if (parameters->Element(i, pairName, pairValue) || !pairName || !pairValue)
            return OdERR_QUEUE_IO;
        if (!putString(*pairName) || !putString(*pairValue)) return OdERR_QUEUE_IO;
    }
    // The check in putString does not cover the 4 bytes of the pair count. A name that fills the
    // record exactly to its limit passes there and is caught here.
    if (record.size() > OdQUERY_MAX_ARGUMENT) return OdERR_QUEUE_IO;
    // The final length includes its own 4 bytes; GetArgument moves on by this number to reach the
    // next code.
    Set32(record.data(), static_cast<uint32_t>(record.size()));
    return Write(OdOP_ARGUMENT, record.data(), static_cast<uint32_t>(record.size()));
}

int OdQuery::PutArgument(const OdClassIdentifier& identity, uint16_t position,
                         const OdString& name, const OdParameterList* parameters) {
    OdClassId classId;
    if (int err = ResolveClassIdentifier(identity, classId)) return err;
    return PutArgument(classId, position, name, parameters);
}

// Writes 23 bytes with no value behind them. The two signed lengths travel as 16-bit patterns: -1
// is stored as 0xFFFF and GetSortMember casts it back to -1.
int OdQuery::PutSortMember(const OdClassId& classId, uint16_t position, char type,
                           uint16_t count, OdSortOp order, int16_t sortLength,
                           int16_t maxCompareLength, uint16_t sortFlags) {
    std::vector<unsigned char> record;
    Put32(record, OdQUERY_SORT_RECORD);
    PutClassId(record, classId);
    Put16(record, position);
    record.push_back(static_cast<unsigned char>(type));
    Put16(record, count);
    Put32(record, static_cast<uint32_t>(order));
    Put16(record, static_cast<uint16_t>(sortLength));
    Put16(record, static_cast<uint16_t>(maxCompareLength));
    Put16(record, sortFlags);
    return Write(OdOP_SORT_MEMBER, record.data(), static_cast<uint32_t>(record.size()));
}

int OdQuery::PutSortMember(const OdClassIdentifier& identity, uint16_t position, char type,
                           uint16_t count, OdSortOp order, int16_t sortLength,
                           int16_t maxCompareLength, uint16_t sortFlags) {
    OdClassId classId;
    if (int err = ResolveClassIdentifier(identity, classId)) return err;
    return PutSortMember(classId, position, type, count, order, sortLength, maxCompareLength,
                         sortFlags);
}

// The record names the sub-query by its number, not by a pointer, so GetSubQuery can find it only
// through the chain. A query linked here is deleted by FreeSubQueries, so it must have been
// allocated with new and must not be deleted elsewhere while it is in the chain.
int OdQuery::PutSubQuery(const OdClassId& classId, uint16_t position, OdQuery* subQuery,
                         uint32_t elementCount, uint16_t countRelation, const OdClassId* subClass) {
    // An explicit class wins over the sub-query's own; with neither, the record says there is no
    // class.
    const OdClassId subClassId =
        subClass ? *subClass : (subQuery ? subQuery->GetClassId() : OdNoClassId);
    std::vector<unsigned char> record;
    Put32(record, OdQUERY_SUBQUERY_RECORD);
    PutClassId(record, subClassId);
    PutClassId(record, classId);
    Put16(record, position);
    Put32(record, subQuery ? subQuery->queryId : 0);
    Put32(record, elementCount);
    Put16(record, countRelation);
    // Linking comes after the write: if the write fails, the chain is unchanged and the sub-query
    // still belongs to the caller alone.
    if (int err = Write(OdOP_SUB_QUERY, record.data(), static_cast<uint32_t>(record.size())))
        return err;
    // A query already in the chain (or one whose chain holds this query) is not linked again:
    // that would close the chain into a ring.
    if (subQuery && !FindSubQuery(subQuery->queryId) && !subQuery->FindSubQuery(queryId))
        SetNext(subQuery);
    return 0;
}

int OdQuery::PutSubQuery(const OdClassIdentifier& identity, uint16_t position, OdQuery* subQuery,
                         uint32_t elementCount, uint16_t countRelation, const OdClassId* subClass) {
    OdClassId classId;
    if (int err = ResolveClassIdentifier(identity, classId)) return err;
    return PutSubQuery(classId, position, subQuery, elementCount, countRelation, subClass);
}

// The operator is a single byte without a length before it, and its value is not checked here.
int OdQuery::SetBoolOp(uint8_t op) { return Write(OdOP_BOOL_OP, &op, 1); }

int OdQuery::SetConstant(uint16_t value) {
    // Any nonzero value counts as true. A plain cast to one byte would turn 256 into 0 and so into
    // false.
    const uint8_t byte = value ? 1 : 0;
    return Write(OdOP_CONSTANT, &byte, 1);
}

// Prefix form expresses grouping by order, so there the call succeeds without writing anything. In
// infix form the count rises only after the bracket is really in the queue.
int OdQuery::OpenBracket() {
    if (IsPrefix()) return 0;
    const int err = PutOpId(OdOP_OPEN);
    if (!err) ++openBrackets;
    return err;
}

int OdQuery::CloseBracket() {
    if (IsPrefix()) return 0;
    // A closing bracket without an open one is refused before the queue is touched.
    if (openBrackets == 0) return OdERR_INTERNAL;
    const int err = PutOpId(OdOP_CLOSE);
    if (!err) --openBrackets;
    return err;
}

// Takes a complete member record, such as GetRawMember returns, and copies it without resolving
// the class id or converting the value.
int OdQuery::PutRawMember(const void* record, uint16_t length) {
    const auto* p = static_cast<const unsigned char*>(record);
    if (!p || length < OdQUERY_MEMBER_RECORD + 2) return OdERR_QUEUE_IO;
    // The fixed length is checked against its limits before it is used to find the value length,
    // so the read at p + fixed stays inside the record. The parts must add up exactly: a fixed
    // part of 21 and a value of 4 need a length of 27.
    const uint32_t fixed = Get32(p);
    if (fixed < OdQUERY_MEMBER_RECORD || fixed > OdQUERY_MAX_FIXED_PART || fixed + 2 > length ||
        fixed + 2 + Get16(p + fixed) != length)
        return OdERR_QUEUE_IO;
    return Write(OdOP_MEMBER, p, length);
}

// ---- chain ---------------------------------------------------------------------------------------

void OdQuery::SetNext(OdQuery* query) {
    // With nothing chained yet, the query and whatever hangs on it become the chain. A null query
    // cuts the chain off without deleting it, so the caller must hold it elsewhere.
    if (!next || !query) {
        next = query;
        return;
    }
    // The new query's own chain goes in front of the present one. If this query leads to A,
    // linking B with C behind it gives B, C, A. The search for the end relies on the chain of B
    // having no ring.
    OdQuery* last = query;
    while (last->next) last = last->next;
    last->next = next;
    next = query;
}

// Deletes the queries behind this one, not this one itself. Nested sub-queries need no recursion,
// because SetNext puts them into the same single chain.
void OdQuery::FreeSubQueries() {
    OdQuery* p = next;
    next = nullptr;
    while (p) {
        // The link is read before the delete, since p is gone afterwards.
        OdQuery* following = p->next;
        p->next = nullptr;
        delete p;
        p = following;
    }
}

// The search starts with this query itself, so its own number is found too. PutSubQuery depends on
// that to avoid linking a query to itself.
OdQuery* OdQuery::FindSubQuery(uint32_t id) {
    for (OdQuery* p = this; p; p = p->next)
        if (p->queryId == id) return p;
    return nullptr;
}

// Empties the records and resets the writing and reading state. The number, the form, the legacy
// flag, the database and the chain stay.
void OdQuery::Clear() {
    delete queue;
    queue = new MemQueue(0);
    lastOp = 0;
    readState = 1;
    previousState = 0;
    openBrackets = 0;
    emptyConstant = false;
}

// ---- reading -------------------------------------------------------------------------------------

void OdQuery::Rewind() { queue->SetReadOffset(0); }

// Starts reading over from any state, even with a record still unread. Moving the read offset
// alone would leave readState as it was, and NextOperation could then refuse to go on.
void OdQuery::RestartReading() {
    queue->SetReadOffset(0);
    readState = 1;
    previousState = 0;
    emptyConstant = false;
}

// Reading alternates between this method and the Get method for the code it returned. readState is
// 1 before the first operation, 0 after a record was consumed, and otherwise the code whose record
// still waits; in that last case the call is refused, as the offset stands on record bytes and not
// on a code.
int OdQuery::NextOperation(OdOpId& code) {
    if (readState != 0 && readState != 1) return OdERR_INTERNAL;
    const int32_t offset = queue->ReadOffset();
    const int32_t left = queue->Size() - offset;
    if (left <= 0) {
        // State 1 at the end means that no record has been announced. The constant is made up
        // without any bytes in the queue; after GetConstant has taken it, the state is 0 and the
        // next call returns the end.
        if (readState == 1) {
            code = OdOP_CONSTANT;  // an empty query reads as the constant true
            previousState = readState;
            readState = OdOP_CONSTANT;
            emptyConstant = true;
        } else {
            code = OdOP_END;
        }
        return 0;
    }
    unsigned char bytes[4];
    // Fewer than 4 bytes left means the queue was cut short. The offset stays where it is.
    if (left < 4 || queue->MemFile::Get(bytes, offset, 4) != 4) return OdERR_QUEUE_EMPTY;
    queue->SetReadOffset(offset + 4);
    code = static_cast<OdOpId>(Get32(bytes));
    // These codes have a record behind them that must be read next. Brackets have none, so the
    // state does not change and NextOperation can be called again at once; any other code is
    // handed out in the same way.
    switch (code) {
        case OdOP_MEMBER:
        case OdOP_ARGUMENT:
        case OdOP_SORT_MEMBER:
        case OdOP_SUB_QUERY:
        case OdOP_BOOL_OP:
        case OdOP_CONSTANT:
            previousState = readState;
            readState = code;
            emptyConstant = false;
            break;
        default:
            break;
    }
    return 0;
}

// A Get method may run only if NextOperation has just returned its code. The Get methods test this
// before they touch the queue.
int OdQuery::BeginRead(OdOpId code) const { return readState == code ? 0 : OdERR_INTERNAL; }

// Called last, once nothing can fail any more. Until then the offset and readState are unchanged,
// so a failed Get can be repeated.
void OdQuery::EndRead(uint32_t consumed) {
    queue->SetReadOffset(queue->ReadOffset() + static_cast<int32_t>(consumed));
    readState = 0;
    emptyConstant = false;
}

// Checks the record length at the read position against the fixed part's limits and the bytes
// left, then copies the fixed part (at most 100 bytes) into fixed.
int OdQuery::ReadFixedPart(uint32_t minimum, unsigned char* fixed, uint32_t& length) const {
    const int32_t offset = queue->ReadOffset();
    // The 64-bit arithmetic keeps a damaged length near 4 GB from turning negative in the
    // comparison below.
    const int64_t left = int64_t{queue->Size()} - offset;
    unsigned char head[4];
    if (left < 4 || queue->MemFile::Get(head, offset, 4) != 4) return OdERR_QUEUE_EMPTY;
    length = Get32(head);
    // The upper limit protects the caller's fixed buffer. A part longer than the minimum is
    // accepted; its extra bytes are copied, ignored by the caller and skipped through the length.
    if (length < minimum || length > OdQUERY_MAX_FIXED_PART) return OdERR_QUEUE_IO;
    if (int64_t{length} > left) return OdERR_QUEUE_EMPTY;
    if (queue->MemFile::Get(fixed, offset, static_cast<int32_t>(length)) !=
        static_cast<int32_t>(length))
        return OdERR_QUEUE_IO;
    return 0;
}

// The fixed part of a member record, its value length and the length of the whole record.
int OdQuery::ReadMember(unsigned char* fixed, uint32_t& fixedLength, uint16_t& valueLength,
                        uint32_t& total) const {
    if (int err = ReadFixedPart(OdQUERY_MEMBER_RECORD, fixed, fixedLength)) return err;
    const int32_t offset = queue->ReadOffset();
    const int64_t left = int64_t{queue->Size()} - offset;
    unsigned char bytes[2];
    // The value length stands directly behind the fixed part, whatever size that part declares.
    if (int64_t{fixedLength} + 2 > left ||
        queue->MemFile::Get(bytes, offset + static_cast<int32_t>(fixedLength), 2) != 2)
        return OdERR_QUEUE_EMPTY;
    valueLength = Get16(bytes);
    // With a fixed part of 21 and a value of 4 bytes this gives 27, the number of queue bytes to
    // skip after reading.
    total = fixedLength + 2 + valueLength;
    if (int64_t{total} > left) return OdERR_QUEUE_EMPTY;
    // Byte 10 is the type, behind length, class id and position. A value that is not a whole
    // number of 10-byte identities is refused before anything is allocated.
    if (IsLegacy() && fixed[10] == OdT_OBJID && valueLength % kObjIdStored != 0)
        return OdERR_QUEUE_IO;
    return 0;
}

// An older peer's object identities (10 bytes each) become zero-filled reference slots of 14
// bytes, the identity at the front. value is replaced by a new block.
int OdQuery::ConvertLegacyIds(unsigned char*& value, uint16_t& valueLength) const {
    const uint32_t n = valueLength / kObjIdStored;
    // The widened length must still fit in 16 bits. That allows 4681 identities (65534 bytes),
    // although up to 6553 fit in the unwidened form.
    if (n * kRefStored > 0xFFFF) return OdERR_QUEUE_IO;
    // The block starts out zeroed, which fills the last 4 bytes of each slot. Two identities of 20
    // bytes in all become 28 bytes, the second moving from byte 10 to byte 14.
    auto* slots = new (std::nothrow) unsigned char[n > 0 ? n * kRefStored : 1]();
    if (!slots) {
        OdCallMemoryHandler(n * kRefStored);
        return OdERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(slots + i * kRefStored, value + i * kObjIdStored, kObjIdStored);
    // The old block is freed only after the copy. On the error returns above it still belongs to
    // the caller, who deletes it.
    delete[] value;
    value = slots;
    valueLength = static_cast<uint16_t>(n * kRefStored);
    return 0;
}

int OdQuery::GetMember(OdClassId& classId, uint16_t& position, char& type, uint16_t& count,
                       void*& value, uint16_t& operation, uint32_t& elementCount,
                       uint16_t& countRelation) {
    uint16_t valueLength = 0;
    return GetMember(classId, position, type, count, value, operation, elementCount, countRelation,
                     valueLength);
}

// Hands out the value in stored form, not converted to memory form, as a new byte array that the
// caller releases with delete[]; it is null when the record has no value. A pointer passed in is
// overwritten without being freed.
int OdQuery::GetMember(OdClassId& classId, uint16_t& position, char& type, uint16_t& count,
                       void*& value, uint16_t& operation, uint32_t& elementCount,
                       uint16_t& countRelation, uint16_t& valueBytes) {
    if (int err = BeginRead(OdOP_MEMBER)) return err;
    unsigned char fixed[OdQUERY_MAX_FIXED_PART];
    uint32_t fixedLength = 0, total = 0;
    uint16_t valueLength = 0;
    if (int err = ReadMember(fixed, fixedLength, valueLength, total)) return err;
    unsigned char* block = nullptr;
    if (valueLength) {
        block = new (std::nothrow) unsigned char[valueLength];
        if (!block) {
            OdCallMemoryHandler(valueLength);
            return OdERR_OUT_OF_MEMORY;
        }
        // ReadMember has already checked that the whole value lies within the queue.
        queue->MemFile::Get(block, queue->ReadOffset() + static_cast<int32_t>(fixedLength) + 2,
                            valueLength);
        if (IsLegacy() && fixed[10] == OdT_OBJID) {
            if (int err = ConvertLegacyIds(block, valueLength)) {
                delete[] block;
                return err;
            }
        }
    }
    // The results are assigned only from here on, so an error leaves the caller's variables as
    // they were.
    classId = ReadClassId(fixed + 4);
    position = Get16(fixed + 8);
    type = static_cast<char>(fixed[10]);
    count = Get16(fixed + 11);
    operation = Get16(fixed + 13);
    elementCount = Get32(fixed + 15);
    countRelation = Get16(fixed + 19);
    value = block;
    valueBytes = valueLength;
    // total counts the bytes as stored in the queue. The widened value length would move the
    // offset too far for an older peer's identities.
    EndRead(total);
    return 0;
}

// Returns the whole record in one new block, which the caller releases with delete[], in the
// layout PutRawMember accepts. On an error length is 0 and record is unchanged.
int OdQuery::GetRawMember(void*& record, uint16_t& length) {
    length = 0;
    if (int err = BeginRead(OdOP_MEMBER)) return err;
    unsigned char fixed[OdQUERY_MAX_FIXED_PART];
    uint32_t fixedLength = 0, total = 0;
    uint16_t valueLength = 0;
    if (int err = ReadMember(fixed, fixedLength, valueLength, total)) return err;
    // The identities of an older peer are widened here too, so that the copy reads the same in a
    // query without the legacy flag.
    unsigned char* value = nullptr;
    if (valueLength) {
        value = new (std::nothrow) unsigned char[valueLength];
        if (!value) {
            OdCallMemoryHandler(valueLength);
            return OdERR_OUT_OF_MEMORY;
        }
        queue->MemFile::Get(value, queue->ReadOffset() + static_cast<int32_t>(fixedLength) + 2,
                            valueLength);
        if (IsLegacy() && fixed[10] == OdT_OBJID) {
            if (int err = ConvertLegacyIds(value, valueLength)) {
                delete[] value;
                return err;
            }
        }
    }
    const uint32_t size = fixedLength + 2 + valueLength;
    // Widening can push the record past 16 bits even if the value alone fits: 21 + 2 + 65534 is
    // 65557.
    if (size > 0xFFFF) {
        delete[] value;
        return OdERR_QUEUE_IO;
    }
    auto* block = new (std::nothrow) unsigned char[size];
    if (!block) {
        delete[] value;
        OdCallMemoryHandler(size);
        return OdERR_OUT_OF_MEMORY;
    }
    std::memcpy(block, fixed, fixedLength);
    // The value length is written again, low byte first, because widening may have changed it.
    block[fixedLength] = static_cast<unsigned char>(valueLength);
    block[fixedLength + 1] = static_cast<unsigned char>(valueLength >> 8);
    if (valueLength) std::memcpy(block + fixedLength + 2, value, valueLength);
    delete[] value;
    record = block;
    length = static_cast<uint16_t>(size);
    EndRead(total);
    return 0;
}

// Pairs are appended to a list the caller passes in; with a null pointer a new list is created for
// the caller to free, but only if the record has pairs.
int OdQuery::GetArgument(OdClassId& classId, uint16_t& position, OdString& name,
                         OdParameterList*& parameters) {
    if (int err = BeginRead(OdOP_ARGUMENT)) return err;
    const int32_t offset = queue->ReadOffset();
    const int64_t left = int64_t{queue->Size()} - offset;
    unsigned char head[4];
    if (left < 4 || queue->MemFile::Get(head, offset, 4) != 4) return OdERR_QUEUE_EMPTY;
    const uint32_t length = Get32(head);
    // Both limits are tested before the record is copied, so a damaged length cannot ask for a
    // huge buffer.
    if (length < kMinArgumentRecord || length > OdQUERY_MAX_ARGUMENT) return OdERR_QUEUE_IO;
    if (int64_t{length} > left) return OdERR_QUEUE_EMPTY;
    std::vector<unsigned char> record(length);
    queue->MemFile::Get(record.data(), offset, static_cast<int32_t>(length));

    // Everything is decoded into locals first: a damaged record changes nothing.
    const OdTypeMgr* tm = TypeMgrOf(base);
    // The name starts at byte 10, behind length 4, class id 4 and position 2.
    uint32_t at = 10;
    auto takeString = [&](OdString& out) {
        if (at >= length) return false;
        const int32_t n = tm->Translate(OdT_STRING, &out, 8, sizeof(OdString), record.data() + at,
                                        1, static_cast<int32_t>(length - at), 1);
        // n is the number of stored bytes used. Zero, a negative answer or a step past the end
        // means a damaged record, and at is not moved.
        if (n <= 0 || at + static_cast<uint32_t>(n) > length) return false;
        at += static_cast<uint32_t>(n);
        return true;
    };
    OdString argumentName;
    if (!takeString(argumentName) || at + 4 > length) return OdERR_QUEUE_IO;
    const uint32_t pairs = Get32(record.data() + at);
    at += 4;
    // The test comes before the two vectors are sized, so that a damaged count cannot trigger a
    // huge allocation.
    if (pairs > length / 2) return OdERR_QUEUE_IO;  // each string of a pair takes bytes
    std::vector<OdString> names(pairs), values(pairs);
    for (uint32_t i = 0; i < pairs; ++i)
        if (!takeString(names[i]) || !takeString(values[i])) return OdERR_QUEUE_IO;

    classId = ReadClassId(record.data() + 4);
    position = Get16(record.data() + 8);
    name = argumentName;
    if (pairs && !parameters) parameters = new OdParameterList();
    for (uint32_t i = 0; i < pairs; ++i) parameters->Append(names[i], values[i], 1);
    EndRead(length);
    return 0;
}

int OdQuery::GetSortMember(OdClassId& classId, uint16_t& position, char& type, uint16_t& count,
                           OdSortOp& order, int16_t& sortLength, int16_t& maxCompareLength,
                           uint16_t& sortFlags) {
    if (int err = BeginRead(OdOP_SORT_MEMBER)) return err;
    unsigned char fixed[OdQUERY_MAX_FIXED_PART];
    uint32_t length = 0;
    // The minimum depends on the legacy flag: 17 bytes would be too few to read the fields at
    // offsets 17 to 22.
    if (int err = ReadFixedPart(IsLegacy() ? kLegacySortRecord : OdQUERY_SORT_RECORD, fixed,
                                length))
        return err;
    classId = ReadClassId(fixed + 4);
    position = Get16(fixed + 8);
    type = static_cast<char>(fixed[10]);
    count = Get16(fixed + 11);
    order = static_cast<OdSortOp>(Get32(fixed + 13));
    // The older form has no such fields, so fixed values stand in for them, even if the record
    // happens to be longer.
    if (IsLegacy()) {
        sortLength = -1;
        maxCompareLength = -1;
        sortFlags = 0;
    } else {
        sortLength = static_cast<int16_t>(Get16(fixed + 17));
        maxCompareLength = static_cast<int16_t>(Get16(fixed + 19));
        sortFlags = Get16(fixed + 21);
    }
    EndRead(length);
    return 0;
}

// The sub-query handed out stays in the chain and belongs to its owner; the caller must not delete
// it.
int OdQuery::GetSubQuery(OdClassId& subClass, OdClassId& classId, uint16_t& position,
                         OdQuery*& subQuery, uint32_t& elementCount, uint16_t& countRelation) {
    return ReadSubQuery(subClass, classId, position, &subQuery, nullptr, elementCount,
                        countRelation);
}

// Works without the sub-query being in the chain, since it returns the number alone.
int OdQuery::GetSubQueryRecord(OdClassId& subClass, OdClassId& classId, uint16_t& position,
                               uint32_t& subQueryId, uint32_t& elementCount,
                               uint16_t& countRelation) {
    return ReadSubQuery(subClass, classId, position, nullptr, &subQueryId, elementCount,
                        countRelation);
}

// Reads a sub-query record; with subQuery the identifier is looked up in the chain (-2099 with a
// null sub-query when no query of the chain has it), else it is handed out in subQueryId.
int OdQuery::ReadSubQuery(OdClassId& subClass, OdClassId& classId, uint16_t& position,
                          OdQuery** subQuery, uint32_t* subQueryId, uint32_t& elementCount,
                          uint16_t& countRelation) {
    if (int err = BeginRead(OdOP_SUB_QUERY)) return err;
    unsigned char fixed[OdQUERY_MAX_FIXED_PART];
    uint32_t length = 0;
    if (int err = ReadFixedPart(OdQUERY_SUBQUERY_RECORD, fixed, length)) return err;
    // The number stands at byte 14, behind length 4, two class ids of 4 each and position 2.
    const uint32_t id = Get32(fixed + 14);
    if (subQuery) {
        OdQuery* found = id ? FindSubQuery(id) : nullptr;
        // The record is not consumed here, so after this error GetSubQueryRecord can still read
        // it. A number of 0 is no error and gives a null sub-query.
        if (id && !found) {
            *subQuery = nullptr;
            return OdERR_SUBQUERY_UNKNOWN;
        }
        *subQuery = found;
    }
    if (subQueryId) *subQueryId = id;
    subClass = ReadClassId(fixed + 4);
    classId = ReadClassId(fixed + 8);
    position = Get16(fixed + 12);
    elementCount = Get32(fixed + 18);
    countRelation = Get16(fixed + 22);
    EndRead(length);
    return 0;
}

int OdQuery::GetBoolOp(uint8_t& op) {
    if (int err = BeginRead(OdOP_BOOL_OP)) return err;
    const int32_t offset = queue->ReadOffset();
    if (queue->Size() - offset < 1 || queue->MemFile::Get(&op, offset, 1) != 1)
        return OdERR_QUEUE_EMPTY;
    EndRead(1);
    return 0;
}

int OdQuery::GetConstant(uint16_t& value) {
    if (int err = BeginRead(OdOP_CONSTANT)) return err;
    // There is no byte to read for an empty query, so the state moves on with 0 bytes consumed.
    if (emptyConstant) {
        value = 1;
        EndRead(0);
        return 0;
    }
    const int32_t offset = queue->ReadOffset();
    unsigned char byte = 0;
    if (queue->Size() - offset < 1 || queue->MemFile::Get(&byte, offset, 1) != 1)
        return OdERR_QUEUE_EMPTY;
    value = byte ? 1 : 0;
    EndRead(1);
    return 0;
}

// ---- bytes ---------------------------------------------------------------------------------------

const unsigned char* OdQuery::QueueBytes(uint32_t& length) const {
    length = static_cast<uint32_t>(queue->Size());
    return length ? queue->GetSegment(0) : nullptr;
}

// Replaces the records without examining them; errors in them show up when they are read. The
// bytes must not come from this query's own QueueBytes, because Clear deletes that queue before
// the copy. If the write fails, the query is left empty.
int OdQuery::SetQueueBytes(const void* bytes, uint32_t length) {
    Clear();
    if (!length) return 0;
    const int err = WriteError(queue->Put(bytes, length));
    if (err) Clear();
    return err;
}

// ---- class ---------------------------------------------------------------------------------------

OdMetaTypeHandle* OdQuery::GetMetaTypeHandle() {
    if (classHandle) return classHandle;
    // This answer is not cached, so that a database set later still leads to a real lookup.
    if (!base) return &_OdNoMetaTypeHandle;
    classHandle = OdLookUpMetaTypeHandle(
        base, GetClassIdentifier(),
        "0 == (err = pDict->Get ( this->pHandle, this->GetClassIdentifier()))", "objqueue", 1713);
    return classHandle;
}

// Prefers the handle already looked up. Without a database the identifier's local class id is
// used, and otherwise the lookup runs now and its handle is kept.
OdClassId OdQuery::GetClassId() {
    if (classHandle && classHandle != &_OdNoMetaTypeHandle) return *classHandle->GetDescId();
    if (!base) return GetClassIdentifier().GetLocalClassId();
    return *GetMetaTypeHandle()->GetDescId();
}

OdMetaType* OdQuery::GetMetaType() { return OdDescriptionOfHandle(GetMetaTypeHandle()); }

// Without a database the local id is taken unchecked. With one, the class must be found there,
// else an error is returned and classId keeps its value.
int OdQuery::ResolveClassIdentifier(const OdClassIdentifier& identity, OdClassId& classId) {
    if (!base) {
        classId = identity.GetLocalClassId();
        return 0;
    }
    OdMetaTypeHandle* handle = OdLookUpMetaTypeHandle(base, identity, nullptr, nullptr, 0, false);
    if (!handle || handle == &_OdNoMetaTypeHandle) return OdERR_NO_CLASS_DESC;
    classId = *handle->GetDescId();
    return 0;
}
