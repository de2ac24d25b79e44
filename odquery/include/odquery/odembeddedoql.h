// The embedded query object and its value-like wrapper.
//
// A program writes a query with numbered parameters ($1, $2, ...), gives their values with
// operator<< in the order of their numbers, and runs it with one of the oql_execute overloads,
// each delivering the result in the form the program asks for:
//
//   OdEmbeddedOql query("select p from p in PersonExtent where p.age > $1 and p.name = $2", &db);
//   query << 30 << "Ann";
//   OdOnDemandSet* found = nullptr;
//   int code = query.oql_execute(found);     // the program owns found afterwards
//
// Values are bound, never pasted into the text: each operator<< copies the value with its type
// id into the query's parameter table under the next number, and the template text is never
// changed, so a text value holding quotes or query words is compared as it stands. A run needs
// as many values as the template holds "$" characters (else -3070, and the values given stay);
// a refused value (below) is reported before the count;
// every run that gets that far consumes them, so two runs need the values twice. Writing an
// object, reference, object set or reference set as a parameter (-2999), or a date, time,
// identity or special string kind without a database (-2012), makes every later run answer that
// code.
//
// It derives from the kernel's OdBasicQuery: the kernel asks it through GetQuery for a kernel
// query on a class, built from the text without being run; the query then belongs to the caller.
//
// Delivery codes: 0 (or the run's non-negative code); -3071 the result is not of the kind the
// overload delivers (the destination is not written); -1 raw delivery of an enum, date, time or
// blob value; -3006 no open database; the codes of parsing and analysis.
#pragma once

#include <odquery/odquery_export.h>

#include <odcore/odquery.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

class OdAllSet;
class OdBasicContainer;
class OdBoolean;
class OdClassDict;
class OdDate;
class OdDateTime;
class OdInt64;
class OdObject;
class OdObjectSet;
class OdOnDemand;
class OdOnDemandSet;
class OdOqlAnalyser;
class OdOqlErrorMgr;
class OdOqlHandle;
class OdOqlParser;
class OdOqlTree;
class OdOqlTypeSys;
class OdOqlValue;
class OdSet;
class OdTime;
class OdTypeMgr;
class d_Date;
class d_Interval;
class d_Time;
class d_Timestamp;
template <bool CaseInsensitive>
class OdIStringT;

class ODQUERY_EXPORT OdEmbeddedOql : public OdBasicQuery {
public:
    explicit OdEmbeddedOql(OdBase* base);
    OdEmbeddedOql(const char* text, OdBase* base);
    OdEmbeddedOql(const OdString& text, OdBase* base);
    // The template and the values given so far; receivers are not copied. The copy opens its own
    // use of the source's database through the kernel's registry (given back when destroyed).
    OdEmbeddedOql(const OdEmbeddedOql& other);
    OdEmbeddedOql& operator=(const OdEmbeddedOql&) = delete;
    ~OdEmbeddedOql() override;

    // Binds the object to a database; queryOnly 1: a run only builds the kernel query. A null
    // database changes nothing but the flag.
    void Assign(OdBase* base, uint16_t queryOnly);
    // The query is a condition on the objects of set's class.
    void SetReceiver(OdAllSet* set);
    // The results go into container, as objects of elementClass.
    void SetReceiver(OdBasicContainer* container, const OdClassId& containerClass,
                     const OdClassId& elementClass);

    int oql_execute(OdObject*& object);
    int oql_execute(OdOnDemand*& reference);
    int oql_execute(OdObjectSet*& set);
    int oql_execute(OdOnDemandSet*& set);
    // A container given on entry receives the results.
    int oql_execute(OdBasicContainer*& container);
    int oql_execute(OdSet*& set);
    // A basic value of typeId copied into the caller's memory at value.
    int oql_execute(void* value, char& typeId);

    // A kernel query on classId built from the text; the caller owns it (the object keeps none).
    int GetQuery(OdQuery*& query, OdBase* base, const OdClassId& classId) override;

    OdString& GetOqlErrMsg(OdString& text);
    OdString& GetOqlErrMsg(OdString& text, const OdString& where);

    // The process-wide formats of dates, times, date-times and intervals ("%m/%d/%Y",
    // "%H:%M:%S", "%m/%d/%Y %H:%M:%S", "%d %H:%M:%S" by default). Set answers 0, or the format
    // check's code with the format unchanged.
    static const OdString& GetDateFormatString();
    static const OdString& GetTimeFormatString();
    static const OdString& GetDateTimeFormatString();
    static const OdString& GetIntervalFormatString();
    static int SetDateFormatString(const OdString& format);
    static int SetTimeFormatString(const OdString& format);
    static int SetDateTimeFormatString(const OdString& format);
    static int SetIntervalFormatString(const OdString& format);
    static void ResetDateFormatString();
    static void ResetTimeFormatString();
    static void ResetDateTimeFormatString();
    static void ResetIntervalFormatString();

    // ---- parameters (used by the operator<< functions) ----
    // Binds value (taken over) of typeId to the next number; ignored when the template has no
    // parameter, dropped when the template has no placeholder of that number.
    void BindNext(OdOqlValue* value, char typeId);
    // A value printed by the type manager: a string kind keeps its text, any other its bytes.
    // -2012 pending without a type manager.
    void BindPrinted(const void* value, char typeId);
    // A value kind that cannot be a parameter: code is pending for every later run.
    void Refuse(int code) { PendingError = code; }

    uint16_t GetParamCount() const { return ParamCount; }
    uint16_t GetParamIndex() const { return ParamIndex; }
    int GetPendingError() const { return PendingError; }
    const OdString& GetTemplate() const { return Template; }
    uint16_t IsQueryOnly() const { return QueryOnly; }

private:
    struct Parameter {
        OdOqlValue* Value;
        char TypeId;
    };

    void Init(const OdString& text, OdBase* base);
    void ReleasePipeline();
    void DropParameters();
    // The run: parse the template with the values bound (or take the parse kept from an earlier
    // run, its parameter leaves given the new values), analyse, deliver into the slot.
    int Execute(OdOqlHandle** slot, int32_t kind, OdBasicContainer* resultContainer);
    // Each parameter's value kind: its type id, doubled, plus 1 for a text value; -1 unbound.
    std::vector<int16_t> ParameterKinds() const;
    // Keeps the tree's fresh parse for later runs, with what it was made from: the receiver's
    // class name, the dictionary with the change marks of its class tables, the parameters'
    // kinds; from the object's second parse on, as a query run once gains nothing by it. A
    // parse that read literals through the current formats, or over a dictionary that resolves
    // names its own way, is not kept.
    void KeepParse(const std::string& className, std::vector<int16_t> kinds);
    // Whether the kept parse was made from what this run has.
    bool KeptParseFits(const std::string& className) const;
    // Takes the handle's value as T when test holds: the caller owns it then.
    template <class T>
    int Deliver(int32_t kind, T*& out, uint16_t (OdOqlHandle::*test)(),
                T* (OdOqlHandle::*take)());

    OdClassDict* Dictionary = nullptr;
    OdAllSet* ReceiverAllSet = nullptr;
    OdBasicContainer* ReceiverContainer = nullptr;
    OdClassId ContainerClassId;
    OdClassId ReceiverClassId;
    OdOqlTypeSys* TypeSys = nullptr;
    OdOqlTree* Tree = nullptr;
    OdOqlParser* Parser = nullptr;
    OdOqlAnalyser* Analyser = nullptr;
    OdOqlErrorMgr* ErrorMgr = nullptr;
    OdString Template;
    uint16_t OwnsBase = 0;
    uint16_t QueryOnly = 0;
    uint16_t ParamCount = 0;
    uint16_t ParamIndex = 0;
    int PendingError = 0;
    OdTypeMgr* TypeMgr = nullptr;
    std::vector<Parameter> Params;  // by number - 1; owned
    // What the tree's kept parse was made from (KeepParse).
    std::string KeptClassName;
    std::vector<int16_t> KeptKinds;
    OdClassDict* KeptDictionary = nullptr;
    uint32_t KeptAppMark = 0;
    uint32_t KeptSystemMark = 0;
    uint32_t KeptParses = 0;  // parses that could have been kept
};

ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const char* value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, char value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdString& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, unsigned char value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, short value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, unsigned short value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, int value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, unsigned int value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, long value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, unsigned long value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, float value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, double value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdDate& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdTime& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdDateTime& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdRef& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdObjId& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdIStringT<false>& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdIStringT<true>& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdInt64& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const OdBoolean& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const d_Interval& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const d_Time& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const d_Timestamp& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, const d_Date& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, OdObject*& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, OdOnDemand*& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, OdObjectSet*& value);
ODQUERY_EXPORT OdEmbeddedOql& operator<<(OdEmbeddedOql& query, OdOnDemandSet*& value);

// A value-like handle around one embedded query; empty when built without a database (then every
// operator<< is ignored, every oql_execute answers 0 without writing, the report is unchanged).
class ODQUERY_EXPORT OQL_Query {
public:
    explicit OQL_Query(OdBase* base);
    OQL_Query(OdBase* base, const char* text, OdAllSet* receiver = nullptr);
    OQL_Query(OdBase* base, const OdString& text);
    OQL_Query(const OQL_Query& other);
    OQL_Query& operator=(const OQL_Query& other);
    ~OQL_Query();

    OdString& GetOqlErrMsg(OdString& text);
    OdString& GetOqlErrMsg(OdString& text, const OdString& where);
    OdEmbeddedOql* GetEmbeddedQuery() const { return EmbeddedQuery; }

private:
    OdEmbeddedOql* EmbeddedQuery;
};

ODQUERY_EXPORT int oql_execute(OQL_Query& query, OdObject*& object);
ODQUERY_EXPORT int oql_execute(OQL_Query& query, OdOnDemand*& reference);
ODQUERY_EXPORT int oql_execute(OQL_Query& query, OdObjectSet*& set);
ODQUERY_EXPORT int oql_execute(OQL_Query& query, OdOnDemandSet*& set);
ODQUERY_EXPORT int oql_execute(OQL_Query& query, OdBasicContainer*& container);
ODQUERY_EXPORT int oql_execute(OQL_Query& query, OdSet*& set);
ODQUERY_EXPORT int oql_execute(OQL_Query& query, void* value, char& typeId);

// Forwarded to the embedded query when the wrapper is not empty. The value kinds are those of
// OdEmbeddedOql except OdInt64 and OdBoolean.
template <class T>
OQL_Query& operator<<(OQL_Query& query, T&& value) {
    static_assert(!std::is_same_v<std::decay_t<T>, OdInt64> &&
                      !std::is_same_v<std::decay_t<T>, OdBoolean>,
                  "the wrapper takes no 64-bit integer or boolean parameters");
    if (OdEmbeddedOql* embedded = query.GetEmbeddedQuery()) *embedded << value;
    return query;
}
