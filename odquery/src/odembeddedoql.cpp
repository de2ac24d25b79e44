// The embedded query object: parameters bound by number, the run through the pipeline, delivery
// in the program's own types, kernel queries built for the kernel; and the OQL_Query wrapper.
#include <odquery/odembeddedoql.h>

#include <odquery/odoql.h>
#include <odquery/odoqlanalyser.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlformat.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odobjset.h>
#include <odcore/odtypename.h>

#include <odtypes/odboolean.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odistring.h>
#include <odtypes/odstddate.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

constexpr int kNotImplemented = -2999;
constexpr int kNoTypeManager = -2012;
constexpr int kNoDatabase = -3006;
constexpr int kParameterCount = -3070;
constexpr int kWrongKind = -3071;

// Type ids of the type manager.
constexpr char kChar = 0, kShort = 1, kLong = 2, kDouble = 3, kFloat = 4, kWord = 5, kDword = 6,
               kInt = 7, kUnsigned = 8, kEnum = 9, kByte = 10, kString = 11, kDate = 12,
               kTime = 13, kObjId = 15, kRef = 17, kBlob = 18, kDateTime = 19, kIString = 20,
               kCaseIString = 21, kStdDate = 22, kStdTime = 23, kStdTimestamp = 24,
               kInterval = 25, kInt64 = 26, kBoolean = 27;

// Counts characters, not distinct numbers, so `a = $1 and b = $2` gives 2. Execute compares this
// count with the number of values bound, so a text has to number its placeholders from 1 without
// gap or repeat.
uint16_t CountDollars(const OdString& text) {
    const char* s = text.StrGet();
    uint16_t count = 0;
    for (; s && *s; ++s)
        if (*s == '$') ++count;
    return count;
}

// True when "$<number>" stands in text not followed by a further digit.
bool HasPlaceholder(const OdString& text, int number) {
    // The digit check keeps `$1` from matching inside `$12`. In the text `$12 $1` with number 1,
    // the match at position 0 is followed by `2` and skipped; the next, at position 4, ends the
    // text and counts.
    const char* s = text.StrGet();
    if (!s) return false;
    const std::string placeholder = "$" + std::to_string(number);
    const std::string all(s);
    for (size_t at = all.find(placeholder); at != std::string::npos;
         at = all.find(placeholder, at + 1)) {
        const size_t after = at + placeholder.size();
        if (after >= all.size() || all[after] < '0' || all[after] > '9') return true;
    }
    return false;
}

// The length comes from the static type of the argument, so callers must pass a variable whose
// width fits the type id they bind it with: int32_t for kLong, int64_t for kInt64.
template <class T>
OdOqlValue* Bytes(const T& value) {
    return new OdOqlDirectValue(&value, static_cast<int32_t>(sizeof value));
}

}  // namespace

// ---- construction and binding -------------------------------------------------------------------

OdEmbeddedOql::OdEmbeddedOql(OdBase* database) { Init(OdString(""), database); }
OdEmbeddedOql::OdEmbeddedOql(const char* text, OdBase* database) {
    Init(OdString(text ? text : ""), database);
}
OdEmbeddedOql::OdEmbeddedOql(const OdString& text, OdBase* database) { Init(text, database); }

// Both managers must exist before Assign is called, since it hands them to the tree, parser and
// analyser it creates. Without a database QueryOnly becomes 1 and no pipeline is built.
void OdEmbeddedOql::Init(const OdString& text, OdBase* database) {
    Template = text;
    ParamCount = CountDollars(text);
    TypeSys = new OdOqlTypeSys;
    ErrorMgr = new OdOqlErrorMgr;
    Assign(database, database ? 0 : 1);
    ReceiverAllSet = nullptr;
    ReceiverContainer = nullptr;
}

// The copy gets its own managers, its own copies of the bound values and, through Assign, its own
// pipeline. Neither the pipeline nor a kept parse of the source is shared.
OdEmbeddedOql::OdEmbeddedOql(const OdEmbeddedOql& other) : OdBasicQuery() {
    Template = other.Template;
    ParamCount = other.ParamCount;
    ParamIndex = other.ParamIndex;
    PendingError = other.PendingError;
    for (const Parameter& p : other.Params) Params.push_back({OdOqlCopyValue(p.Value), p.TypeId});
    TypeSys = new OdOqlTypeSys;
    ErrorMgr = new OdOqlErrorMgr;
    OdBase* own = nullptr;
    if (OdBase* source = other.GetBase()) {
        OdRoot** cell = OdRoot::RootCell();
        OdRoot* root = cell ? *cell : nullptr;
        OdBase* handle = nullptr;
        // The copy asks the root for a base handle of its own by server and logical name. Without
        // a root the -1 leaves `own` null, so the copy has no database and Execute reports
        // kNoDatabase.
        const int links = root ? root->GetBase(source->GetServer(), source->GetLogicalName(),
                                               handle, 2, nullptr)
                               : -1;
        if (links > 0 && handle) {
            own = handle;
            // Marks the handle as obtained here, so the destructor gives it back with UngetBase. A
            // database passed to one of the other constructors is not given back.
            OwnsBase = 1;
        } else if (handle && root) {
            // A handle that came with a count of zero or less is not used and is returned to the
            // root at once.
            root->UngetBase(handle);
        }
    }
    Assign(own, other.QueryOnly);
}

// The pipeline goes first because its objects were given pointers to ErrorMgr and TypeSys. The
// base is given back last, after everything that was created on it.
OdEmbeddedOql::~OdEmbeddedOql() {
    delete Parser;
    delete Tree;
    delete Analyser;
    delete ErrorMgr;
    delete TypeSys;
    DropParameters();
    DestroyQuery();
    if (OwnsBase && base) {
        OdRoot** cell = OdRoot::RootCell();
        if (cell && *cell) (*cell)->UngetBase(base);
    }
}

// The pointers are cleared as well as deleted, because Execute tests them to decide whether the
// pipeline must be built again, and the destructor deletes them once more.
void OdEmbeddedOql::ReleasePipeline() {
    delete Parser;
    Parser = nullptr;
    delete Tree;
    Tree = nullptr;
    delete Analyser;
    Analyser = nullptr;
}

// Entries whose value has been handed to the tree hold null, and deleting null does nothing.
void OdEmbeddedOql::DropParameters() {
    for (Parameter& p : Params) delete p.Value;
    Params.clear();
}

// Sets the database and rebuilds the pipeline on it. A null database ends the call early, and
// Execute's check of base then reports the missing database.
void OdEmbeddedOql::Assign(OdBase* database, uint16_t queryOnly) {
    base = database;
    QueryOnly = queryOnly;
    if (!database) return;
    Dictionary = database->GetDictionary();
    TypeMgr = database->GetTypeMgr();
    // A parse kept from earlier runs is lost along with the old tree, so the next run parses the
    // text again.
    ReleasePipeline();
    Tree = new OdOqlTree(base, TypeSys, ErrorMgr);
    Parser = new OdOqlParser(Tree, TypeSys, ErrorMgr);
    // The analyser takes the opposite of QueryOnly: 0 when only a kernel query is wanted, 1 when
    // the query is to be run.
    Analyser = new OdOqlAnalyser(base, Tree, TypeSys, ErrorMgr, QueryOnly ? 0 : 1);
}

// The set is only referred to and not deleted by this object, so it has to outlive the runs that
// use it.
void OdEmbeddedOql::SetReceiver(OdAllSet* set) { ReceiverAllSet = set; }

void OdEmbeddedOql::SetReceiver(OdBasicContainer* container, const OdClassId& containerClass,
                                const OdClassId& elementClass) {
    ReceiverContainer = container;
    ContainerClassId = containerClass;
    ReceiverClassId = elementClass;
}

// ---- parameters ---------------------------------------------------------------------------------

void OdEmbeddedOql::BindNext(OdOqlValue* value, char typeId) {
    // Takes ownership at once, so a value that is dropped by one of the returns below is freed.
    std::unique_ptr<OdOqlValue> owned(value);
    if (ParamCount == 0) return;
    // Placeholders count from 1: with ParamIndex 0 the value is meant for `$1`. A dropped value
    // does not advance ParamIndex, so the next one is tried for the same number.
    const int number = ParamIndex + 1;
    if (!HasPlaceholder(Template, number)) return;  // dropped: nothing stands for it
    ++ParamIndex;
    if (Params.size() < static_cast<size_t>(number)) Params.resize(static_cast<size_t>(number), {nullptr, 0});
    // An entry may still hold an earlier value, which would leak if it were simply overwritten.
    delete Params[static_cast<size_t>(number - 1)].Value;
    Params[static_cast<size_t>(number - 1)] = {owned.release(), typeId};
    // A new value makes the query of the previous run outdated, so that query is destroyed at
    // binding time and not only at the next run.
    DestroyQuery();
}

void OdEmbeddedOql::BindPrinted(const void* value, char typeId) {
    // The operators return the query object and have no way to report a failure, so the code is
    // stored and Execute returns it before doing anything else.
    if (!TypeMgr) {
        PendingError = kNoTypeManager;
        return;
    }
    if (typeId == kIString || typeId == kCaseIString) {
        // The special string kinds travel as their text, as their literals do.
        OdString text;
        TypeMgr->PrintToOdString(typeId, text, value, nullptr, 1);
        BindNext(new OdOqlStringValue(text), typeId);
        return;
    }
    const int32_t size = TypeMgr->MemLenGet(typeId, 1);
    // A type without a size binds a null value. It still counts as bound, so the parameter count
    // stays right, and Execute leaves its leaf without a value.
    BindNext(size > 0 ? new OdOqlDirectValue(value, size) : nullptr, typeId);
}

// A null pointer is bound as empty text.
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const char* value) {
    q.BindNext(new OdOqlStringValue(OdString(value ? value : "")), kString);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, char value) {
    q.BindNext(Bytes(value), kChar);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdString& value) {
    q.BindNext(new OdOqlStringValue(value), kString);
    return q;
}
// The integer kinds travel as a long (or a 64-bit integer when the value needs it), as the
// literals of their digits do.
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, unsigned char value) { return q << static_cast<int>(value); }
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, short value) { return q << static_cast<int>(value); }
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, unsigned short value) { return q << static_cast<int>(value); }
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, int value) {
    const int32_t v = value;
    q.BindNext(Bytes(v), kLong);
    return q;
}
// The value decides the type: 5 is bound as kLong, while 3000000000 does not fit into 32 bits and
// is bound as kInt64 where long is wide enough to hold it.
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, long value) {
    if (value >= INT32_MIN && value <= INT32_MAX) return q << static_cast<int>(value);
    const int64_t v = value;
    q.BindNext(Bytes(v), kInt64);
    return q;
}
// Goes through unsigned long rather than int, so 4294967295 stays a large positive number and is
// bound as kInt64 instead of turning into -1.
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, unsigned int value) {
    return q << static_cast<unsigned long>(value);
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, unsigned long value) {
    if (value <= static_cast<unsigned long>(INT32_MAX)) return q << static_cast<int>(value);
    const int64_t v = static_cast<int64_t>(value);
    q.BindNext(Bytes(v), kInt64);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, float value) { return q << static_cast<double>(value); }
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, double value) {
    q.BindNext(Bytes(value), kDouble);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdDate& value) {
    q.BindPrinted(&value, kDate);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdTime& value) {
    q.BindPrinted(&value, kTime);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdDateTime& value) {
    q.BindPrinted(&value, kDateTime);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdRef& value) {
    q.BindPrinted(&value, kRef);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdObjId& value) {
    q.BindPrinted(&value, kObjId);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdIStringT<false>& value) {
    q.BindPrinted(&value, kIString);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdIStringT<true>& value) {
    q.BindPrinted(&value, kCaseIString);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdInt64& value) {
    q.BindPrinted(&value, kInt64);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const OdBoolean& value) {
    q.BindPrinted(&value, kBoolean);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const d_Interval& value) {
    q.BindPrinted(&value, kInterval);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const d_Time& value) {
    q.BindPrinted(&value, kStdTime);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const d_Timestamp& value) {
    q.BindPrinted(&value, kStdTimestamp);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, const d_Date& value) {
    q.BindPrinted(&value, kStdDate);
    return q;
}
// Objects, references and their sets cannot stand as parameters. They are refused with
// kNotImplemented, and the placeholder stays without a value.
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, OdObject*&) {
    q.Refuse(kNotImplemented);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, OdOnDemand*&) {
    q.Refuse(kNotImplemented);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, OdObjectSet*&) {
    q.Refuse(kNotImplemented);
    return q;
}
OdEmbeddedOql& operator<<(OdEmbeddedOql& q, OdOnDemandSet*&) {
    q.Refuse(kNotImplemented);
    return q;
}

// ---- the run ------------------------------------------------------------------------------------

int OdEmbeddedOql::Execute(OdOqlHandle** slot, int32_t kind, OdBasicContainer* resultContainer) {
    // A refused parameter is the reason before any count of the others.
    if (PendingError != 0) return PendingError;
    // Returns before the reset at the end of the run, so the values already bound stay in place
    // and the missing ones can still be added.
    if (ParamIndex != ParamCount) return kParameterCount;
    ErrorMgr->Clear();
    int code = 0;
    if (!base || base->GetState() != OdOPENED || !Dictionary ||
        Dictionary->GetState() != OdOPENED) {
        ErrorMgr->AddError(kNoDatabase, OdString("no ODAX database opened"));
        code = kNoDatabase;
    }
    // Builds the pipeline again when one of its parts is missing but a database is set.
    if ((!Parser || !Analyser || !Tree) && base) Assign(base, QueryOnly);
    const uint32_t options = ReadOqlDebugOptions();
    std::string className;
    if (code == 0 && Tree && Parser) {
        OdMetaType* receiverMeta = nullptr;
        // The class name of the receiver comes from the receiver set if there is one, otherwise
        // from the receiver class id. It is passed to the parser and is also one of the marks that
        // decide whether a kept parse can serve again.
        if (ReceiverAllSet) {
            OdClassId id = ReceiverAllSet->GetDescId();
            receiverMeta = GetMetaType(base, id);
        } else if (ReceiverContainer || ReceiverClassId.GetClass() != 0) {
            OdClassId id = ReceiverClassId;
            receiverMeta = GetMetaType(base, id);
        }
        if (receiverMeta && receiverMeta->GetTypeName().StrGet())
            className = receiverMeta->GetTypeName().StrGet();
    }
    // A parse kept from an earlier run serves when nothing it was made from has changed; the
    // debug printouts belong to a parse, so with any of them on the text is parsed again.
    const bool rerun = code == 0 && Tree && Parser && options == 0 && Tree->HasKeptParse() &&
                       KeptParseFits(className);
    // The tree has to drop its nodes before ClearQueryTypes removes the types they name. A rerun
    // needs both and skips this.
    if (!rerun) {
        if (Tree) Tree->DropParsed();  // it names types of the query now destroyed
        TypeSys->ClearQueryTypes();
    }
    // The console is built on impl, so impl is declared first and is therefore destroyed after it.
    std::unique_ptr<_OdOqlConsole> impl;
    std::unique_ptr<OdOqlConsole> console;
    if (options != 0 && Tree) {
        impl = std::make_unique<_OdOqlConsole>();
        console = std::make_unique<OdOqlConsole>(impl.get());
        // The tree gets a plain pointer to a local object, which is why it is cleared again before
        // this method returns.
        Tree->Console = console.get();
        Tree->DebugFlags = options;
    }
    if (rerun) {
        // The tree as the parse left it, its parameter leaves given this run's values.
        Tree->RestoreParsed();
        for (size_t i = 0; i < Params.size(); ++i) {
            // The tree takes the value over, so the entry is nulled to keep DropParameters from
            // deleting it as well. Entry 0 belongs to `$1`, hence the added 1.
            Tree->RebindParameter(static_cast<int32_t>(i + 1), Params[i].Value);
            Params[i].Value = nullptr;
        }
    }
    if (code == 0 && Tree && Parser) {
        if (!rerun) {
            // The values are bound before the parse: each parameter leaf becomes a literal of
            // its value, whatever the value's text holds.
            std::vector<int16_t> kinds = ParameterKinds();
            // The kinds have just been read because the loop below moves the values into the tree;
            // afterwards ParameterKinds would find only null entries and return -1 for each.
            Tree->ClearParameters();
            for (size_t i = 0; i < Params.size(); ++i) {
                if (!Params[i].Value) continue;
                Tree->BindParameter(static_cast<int32_t>(i + 1), Params[i].Value, Params[i].TypeId);
                Params[i].Value = nullptr;
            }
            code = Parser->Parse(Template, className.c_str());
            // A recorded error takes precedence over the parser's own return code, and the first
            // one recorded is reported.
            if (ErrorMgr->GetCount() > 0) code = ErrorMgr->FirstCode();
            if (console) {
                if (options & OdOQL_DEBUG_TREE) Tree->Print(*console);
                if (options & OdOQL_DEBUG_TYPES) TypeSys->PrintOn(*console);
            }
            // The parse is kept before the analyser starts, since the analyser writes its states
            // and results into the nodes. Debug runs and parses with errors are not kept.
            if (code == 0 && ErrorMgr->GetCount() == 0 && options == 0)
                KeepParse(className, std::move(kinds));
        }
        if (code == 0) {
            // The analyser is reused between runs, so it is cleared first and then given the tree
            // and the wanted result kind.
            Analyser->Reset();
            Analyser->SetTree(Tree);
            Analyser->SetResultKind(kind);
            // A container as receiver rules out the first branch. Without one, a receiver set or a
            // result container leads to RunOnSet. A class id alone, as GetQuery sets it, leads to
            // RunOnContainer with a null container, and a query with none of these goes to Run.
            if ((ReceiverAllSet || resultContainer) && !ReceiverContainer)
                code = Analyser->RunOnSet(slot, ReceiverAllSet, resultContainer);
            else if (ReceiverContainer || ReceiverClassId.GetClass() != 0)
                code = Analyser->RunOnContainer(slot, ReceiverContainer, ReceiverClassId,
                                                resultContainer);
            else
                code = Analyser->Run(slot, nullptr);
        }
    } else if (ErrorMgr->GetCount() > 0) {
        code = ErrorMgr->FirstCode();
    }
    if (console) {
        // Clears the plain pointer before the console it refers to is destroyed at the end of this
        // method.
        Tree->Console = nullptr;
        Tree->DebugFlags = 0;
    }
    // The next run needs every value again.
    ParamIndex = 0;
    // Values taken over by the tree are null by now, so this frees only those never handed over,
    // for instance when no database was open.
    DropParameters();
    return code;
}

// Describes each bound value by type and form, but not by content. A long gives 2 * 2 + 0 = 4, a
// string bound as text gives 2 * 11 + 1 = 23, and a missing value gives -1.
std::vector<int16_t> OdEmbeddedOql::ParameterKinds() const {
    std::vector<int16_t> kinds;
    kinds.reserve(Params.size());
    for (const Parameter& p : Params) {
        const bool text = dynamic_cast<const OdOqlStringValue*>(p.Value) != nullptr;
        kinds.push_back(p.Value ? static_cast<int16_t>(2 * p.TypeId + (text ? 1 : 0)) : -1);
    }
    return kinds;
}

// Records what the parse depended on, for KeptParseFits to compare later. When nothing changes in
// between, runs 1 and 2 parse the text, the second parse is kept, and run 3 is the first that can
// reuse it.
void OdEmbeddedOql::KeepParse(const std::string& className, std::vector<int16_t> kinds) {
    // A derived dictionary may answer from more than its class tables, whose marks would not
    // tell a change; a literal read through the formats would not follow a changed format.
    if (!Tree || !Dictionary || typeid(*Dictionary) != typeid(OdClassDict) || Tree->LiteralChecked)
        return;
    // A query object run once (a query compiled for one run) would keep its parse for nothing:
    // the parse is kept from the second one on.
    if (++KeptParses < 2) return;
    // If the tree cannot keep its parse, the marks stay as they were and describe no parse that is
    // not there.
    if (Tree->KeepParsed() != 0) return;
    KeptClassName = className;
    KeptKinds = std::move(kinds);
    KeptDictionary = Dictionary;
    KeptAppMark = Dictionary->GetAppClasses().GetChangeCount();
    KeptSystemMark = Dictionary->GetSystemClasses().GetChangeCount();
}

// The values themselves may differ between runs, but class name, dictionary, change counts and
// parameter kinds must all match. It has to be called while Params still holds the values, because
// ParameterKinds reads them.
bool OdEmbeddedOql::KeptParseFits(const std::string& className) const {
    if (!Dictionary || Dictionary != KeptDictionary || className != KeptClassName ||
        Dictionary->GetAppClasses().GetChangeCount() != KeptAppMark ||
        Dictionary->GetSystemClasses().GetChangeCount() != KeptSystemMark)
        return false;
    return ParameterKinds() == KeptKinds;
}

// Shared run and hand-over for results of a single kind: `test` asks the handle whether it holds
// that kind and `take` fetches the pointer. On failure `out` is left untouched.
template <class T>
int OdEmbeddedOql::Deliver(int32_t kind, T*& out, uint16_t (OdOqlHandle::*test)(),
                           T* (OdOqlHandle::*take)()) {
    OdOqlHandle* handle = nullptr;
    int code = Execute(&handle, kind, nullptr);
    if (code >= 0) {
        if (handle && (handle->*test)()) {
            out = (handle->*take)();
            // The result must outlive the handle deleted below. The association with the creator
            // is released and automatic deletion is switched off, which leaves the object to the
            // caller.
            handle->ReleaseAssociation();
            handle->AutoDeleteResultValue(0);
        } else {
            code = kWrongKind;
        }
    }
    delete handle;
    return code;
}

int OdEmbeddedOql::oql_execute(OdObject*& object) {
    return Deliver(0, object, &OdOqlHandle::isOdObject, &OdOqlHandle::cast2OdObject);
}

int OdEmbeddedOql::oql_execute(OdOnDemand*& reference) {
    return Deliver(0, reference, &OdOqlHandle::isOdOnDemand, &OdOqlHandle::cast2OdOnDemand);
}

// Does not use Deliver because two kinds of result are accepted: an object set, or a whole extent,
// which converts to the same pointer type.
int OdEmbeddedOql::oql_execute(OdObjectSet*& set) {
    OdOqlHandle* handle = nullptr;
    int code = Execute(&handle, 1, nullptr);
    if (code >= 0) {
        if (handle && handle->isOdObjectSet()) {
            set = handle->cast2OdObjectSet();
        } else if (handle && handle->isOdAllSet()) {
            set = handle->cast2OdAllSet();
        } else {
            code = kWrongKind;
        }
        if (code >= 0) {
            handle->ReleaseAssociation();
            handle->AutoDeleteResultValue(0);
        }
    }
    delete handle;
    return code;
}

int OdEmbeddedOql::oql_execute(OdOnDemandSet*& set) {
    return Deliver(0, set, &OdOqlHandle::isOdOnDemandSet, &OdOqlHandle::cast2OdOnDemandSet);
}

int OdEmbeddedOql::oql_execute(OdSet*& set) {
    return Deliver(0, set, &OdOqlHandle::isOdSet, &OdOqlHandle::cast2OdSet);
}

// The container works in both directions. One passed in is given to the run as the place for the
// result and is enough for success even if the handle holds no container; kWrongKind is returned
// only when neither exists.
int OdEmbeddedOql::oql_execute(OdBasicContainer*& container) {
    OdOqlHandle* handle = nullptr;
    int code = Execute(&handle, 2, container);
    if (code >= 0) {
        if (handle && handle->isOdBasicContainer()) {
            container = handle->cast2OdBasicContainer();
            handle->ReleaseAssociation();
            handle->AutoDeleteResultValue(0);
        } else if (!container) {
            code = kWrongKind;
        }
    }
    delete handle;
    return code;
}

// Copies a base value into the caller's memory. typeId is read, not set: it states the type that
// value points to, and a result of another type is refused with kWrongKind before anything is
// written.
int OdEmbeddedOql::oql_execute(void* value, char& typeId) {
    OdOqlHandle* handle = nullptr;
    int code = Execute(&handle, 0, nullptr);
    if (code >= 0) {
        if (!handle || !handle->isBaseType() || handle->GetTypeId() != typeId || !value ||
            !handle->GetVoidPtr()) {
            code = kWrongKind;
        } else {
            const void* source = handle->GetVoidPtr();
            switch (typeId) {
            case kChar: case kByte: std::memcpy(value, source, 1); break;
            case kShort: case kWord: std::memcpy(value, source, 2); break;
            case kLong: case kFloat: case kDword: case kInt: case kUnsigned:
                std::memcpy(value, source, 4);
                break;
            case kDouble: std::memcpy(value, source, 8); break;
            // The text is assigned and not copied as bytes, so value must point to an OdString
            // that has already been constructed.
            case kString:
                *static_cast<OdString*>(value) = *static_cast<const OdString*>(source);
                break;
            case kEnum: case kDate: case kTime: case kBlob: code = -1; break;
            default: {
                // Every other kind is copied as its type copies itself, or refused: never a
                // success without a written value.
                OdTypeMgr* types = handle->GetBase() ? handle->GetBase()->GetTypeMgr() : TypeMgr;
                // The assignment function stays null without a type manager or with an invalid
                // type id, and the result is then refused below.
                OdTypeAssignFunc assign =
                    types && OdTypeMgr::IsValidType(typeId) ? types->AssignmentPtrGet(typeId) : nullptr;
                if (assign)
                    assign(value, source, 1, 0);
                else
                    code = kWrongKind;
            }
            }
        }
    }
    delete handle;
    return code;
}

// Builds a kernel query instead of running one. Assign comes first because it creates an analyser
// in query-only mode, and the class id must be set before Execute, which derives the class name
// from it. Values already bound are not touched by Assign.
int OdEmbeddedOql::GetQuery(OdQuery*& query, OdBase* database, const OdClassId& classId) {
    Assign(database, 1);
    ReceiverClassId = classId;
    OdOqlHandle* handle = nullptr;
    const int code = Execute(&handle, 3, nullptr);
    delete handle;
    // On any other code the caller's pointer stays as it was.
    if (code == 0) {
        // The analyser took the query from its creator; it is the caller's now.
        query = QueryOnly && Analyser ? Analyser->GetQuery() : nullptr;
    }
    return code;
}

OdString& OdEmbeddedOql::GetOqlErrMsg(OdString& text) {
    return ErrorMgr ? ErrorMgr->GetOqlErrMsg(text) : text;
}

OdString& OdEmbeddedOql::GetOqlErrMsg(OdString& text, const OdString& where) {
    return ErrorMgr ? ErrorMgr->GetOqlErrMsg(text, where) : text;
}

// ---- formats ------------------------------------------------------------------------------------

namespace {
// Each thread has four strings that are used in turn by all the format getters. A returned
// reference therefore keeps its text for three further calls on that thread; the fourth overwrites
// it.
const OdString& Current(OdOqlFormat& format) {
    thread_local OdString held[4];
    thread_local int next = 0;
    OdString& slot = held[next];
    next = (next + 1) % 4;
    slot = format.Get();
    return slot;
}
}  // namespace

const OdString& OdEmbeddedOql::GetDateFormatString() { return Current(OdOqlDateFormat()); }
const OdString& OdEmbeddedOql::GetTimeFormatString() { return Current(OdOqlTimeFormat()); }
const OdString& OdEmbeddedOql::GetDateTimeFormatString() { return Current(OdOqlDateTimeFormat()); }
const OdString& OdEmbeddedOql::GetIntervalFormatString() { return Current(OdOqlIntervalFormat()); }
int OdEmbeddedOql::SetDateFormatString(const OdString& f) { return OdOqlDateFormat().Set(f); }
int OdEmbeddedOql::SetTimeFormatString(const OdString& f) { return OdOqlTimeFormat().Set(f); }
int OdEmbeddedOql::SetDateTimeFormatString(const OdString& f) {
    return OdOqlDateTimeFormat().Set(f);
}
int OdEmbeddedOql::SetIntervalFormatString(const OdString& f) {
    return OdOqlIntervalFormat().Set(f);
}
void OdEmbeddedOql::ResetDateFormatString() { OdOqlDateFormat().Reset(); }
void OdEmbeddedOql::ResetTimeFormatString() { OdOqlTimeFormat().Reset(); }
void OdEmbeddedOql::ResetDateTimeFormatString() { OdOqlDateTimeFormat().Reset(); }
void OdEmbeddedOql::ResetIntervalFormatString() { OdOqlIntervalFormat().Reset(); }

// ---- the wrapper --------------------------------------------------------------------------------

OQL_Query::OQL_Query(OdBase* database)
    : EmbeddedQuery(database ? new OdEmbeddedOql(database) : nullptr) {}

// Without a database no embedded query is created, and the receiver is then ignored as well.
OQL_Query::OQL_Query(OdBase* database, const char* text, OdAllSet* receiver)
    : EmbeddedQuery(database ? new OdEmbeddedOql(text, database) : nullptr) {
    if (EmbeddedQuery && receiver) EmbeddedQuery->SetReceiver(receiver);
}

OQL_Query::OQL_Query(OdBase* database, const OdString& text)
    : EmbeddedQuery(database ? new OdEmbeddedOql(text, database) : nullptr) {}

OQL_Query::OQL_Query(const OQL_Query& other)
    : EmbeddedQuery(other.EmbeddedQuery ? new OdEmbeddedOql(*other.EmbeddedQuery) : nullptr) {}

OQL_Query& OQL_Query::operator=(const OQL_Query& other) {
    // Without this check, assigning an object to itself would delete the very query that is about
    // to be copied.
    if (&other == this) return *this;
    delete EmbeddedQuery;
    EmbeddedQuery = other.EmbeddedQuery ? new OdEmbeddedOql(*other.EmbeddedQuery) : nullptr;
    return *this;
}

OQL_Query::~OQL_Query() { delete EmbeddedQuery; }

// Without an embedded query the text comes back as it was passed in.
OdString& OQL_Query::GetOqlErrMsg(OdString& text) {
    return EmbeddedQuery ? EmbeddedQuery->GetOqlErrMsg(text) : text;
}

OdString& OQL_Query::GetOqlErrMsg(OdString& text, const OdString& where) {
    return EmbeddedQuery ? EmbeddedQuery->GetOqlErrMsg(text, where) : text;
}

// A wrapper without an embedded query returns 0 and leaves v unchanged, so a caller should set v
// to null beforehand to tell this from a delivered result. The other overloads behave the same
// way.
int oql_execute(OQL_Query& q, OdObject*& v) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(v) : 0;
}
int oql_execute(OQL_Query& q, OdOnDemand*& v) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(v) : 0;
}
int oql_execute(OQL_Query& q, OdObjectSet*& v) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(v) : 0;
}
int oql_execute(OQL_Query& q, OdOnDemandSet*& v) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(v) : 0;
}
int oql_execute(OQL_Query& q, OdBasicContainer*& v) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(v) : 0;
}
int oql_execute(OQL_Query& q, OdSet*& v) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(v) : 0;
}
int oql_execute(OQL_Query& q, void* value, char& typeId) {
    return q.GetEmbeddedQuery() ? q.GetEmbeddedQuery()->oql_execute(value, typeId) : 0;
}
