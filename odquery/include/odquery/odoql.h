// The query engine of one open database and its typed result.
//
// OdOql owns one of every stage of the pipeline (type system, parse tree, parser, analyser, error
// manager) and runs a query text through all of them:
//
//   OdOql engine(&db);
//   OdOqlResult* result = nullptr;            // written only when the query delivered a value
//   if (engine.Query(OdString("select p from p in PersonExtent where p.age > 30"), result) == 0)
//       ...;                                   // the caller deletes result
//   else { OdString report; engine.GetOqlErrMsg(report); }
//
// Values for `$1`, `$2` ... are bound to the engine's tree (BindParameter) before the query; they
// are values, never pasted into the text.
//
// Debug options, read from the configuration section "debug" before every query (a key set back
// to 0 clears its bit again): oqlTree (1) prints the parse tree to the console after every parse,
// a failed one too; oqlPathExpressions (2) traces the building of path expressions; oqlTypes (4)
// prints the query types. The console is standard error.
//
// Codes: 0; -3006 "no ODAX database opened" (database or dictionary missing or not open); -3072
// a text that cannot be converted to UTF-8; else the code of the first error the scanner,
// grammar, tree or type checker added, or the analyser's code.
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdAllSet;
class OdBase;
class OdClassDict;
class OdMetaType;
class OdObject;
class OdObjectSet;
class OdOnDemand;
class OdOnDemandSet;
class OdOqlAnalyser;
class OdOqlConsole;
class OdOqlErrorMgr;
class OdOqlHandle;
class OdOqlTree;
class OdOqlTypeSys;
class OdSet;

// What a query hands to the program: one owned result handle and the questions about it.
class ODQUERY_EXPORT OdOqlResult {
public:
    // Takes handle over (may be null).
    explicit OdOqlResult(OdOqlHandle* handle);
    // Destroys the handle, which releases the value unless AutoDeleteResultValue(0) was called.
    ~OdOqlResult();
    OdOqlResult(const OdOqlResult&) = delete;
    OdOqlResult& operator=(const OdOqlResult&) = delete;

    // 0: destroying the result leaves the value (object, set, container, buffer) to the program.
    void AutoDeleteResultValue(uint16_t on);
    // The handle's print; -1 without a handle.
    int Print(OdOqlConsole& console);

    OdObject* cast2OdObject();
    OdOnDemand* cast2OdOnDemand();
    OdObjectSet* cast2OdObjectSet();
    OdAllSet* cast2OdAllSet();
    OdSet* cast2OdSet();
    OdOnDemandSet* cast2OdOnDemandSet();
    void* GetVoidPtr();
    uint16_t isOdObject();
    uint16_t isOdOnDemand();
    uint16_t isOdObjectSet();
    uint16_t isOdAllSet();
    uint16_t isOdSet();
    uint16_t isOdOnDemandSet();
    uint16_t isBaseType();
    uint16_t isCollection();
    uint16_t isNonPersistentObject();
    OdMetaType* GetDesc();
    // The type id of a basic value; 100 for every other kind and without a handle.
    char GetTypeId();

    OdOqlHandle* GetHandle() const { return Handle; }

private:
    OdOqlHandle* Handle;
};

// The parse driver every query goes through: the text converted to UTF-8, then scanner and
// grammar under the library's critical section. Destroying it resets its tree.
class ODQUERY_EXPORT OdOqlParser {
public:
    OdOqlParser(OdOqlTree* tree, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr);
    ~OdOqlParser();
    OdOqlParser(const OdOqlParser&) = delete;
    OdOqlParser& operator=(const OdOqlParser&) = delete;

    // A text with a code set is converted (a copy of it: the caller's string keeps its code
    // set) to UTF-8 and its code set and language go to the tree; a text without code set is
    // parsed byte for byte. className, when given, is the class "this" denotes. 0 accepted, 1 a
    // syntax error, 2 stack overflow, -3072 not convertible.
    int Parse(const OdString& text, const char* className);
    // The inner parse of a UTF-8 text: the tree reset, the class set, the text parsed.
    int Parse(const char* utf8, const char* className);

private:
    OdOqlTree* Tree;
    OdOqlTypeSys* TypeSys;
    OdOqlErrorMgr* ErrorMgr;
};

// The debug option bits in force (read from the configuration by ReadOqlDebugOptions).
enum : uint32_t { OdOQL_DEBUG_TREE = 1, OdOQL_DEBUG_PATHS = 2, OdOQL_DEBUG_TYPES = 4 };
// Reads oqlTree, oqlTypes and oqlPathExpressions of section "debug" as long values: the option
// word (a missing key counts as 0). Without a kernel root or configuration: 0.
ODQUERY_EXPORT uint32_t ReadOqlDebugOptions();

class ODQUERY_EXPORT OdOql {
public:
    // The engine on database (may be null: every query then answers -3006).
    explicit OdOql(OdBase* database);
    ~OdOql();
    OdOql(const OdOql&) = delete;
    OdOql& operator=(const OdOql&) = delete;

    // Runs one query text; result receives a new OdOqlResult (the caller deletes it) only when
    // the analyser produced a handle, so the caller sets it to null first.
    int Query(const OdString& text, OdOqlResult*& result);
    // Appends the error report of the last query to text and returns it.
    OdString& GetOqlErrMsg(OdString& text);
    OdString& GetOqlErrMsg(OdString& text, const OdString& where);

    OdOqlTree* GetTree() const { return Tree; }
    OdOqlErrorMgr* GetErrorMgr() const { return ErrorMgr; }

private:
    OdBase* Base;
    OdClassDict* Dictionary;
    OdOqlTypeSys* TypeSys;
    OdOqlTree* Tree;
    OdOqlParser* Parser;
    OdOqlAnalyser* Analyser;
    OdOqlErrorMgr* ErrorMgr;
};

// Module information: each out pointer may be null and is then skipped. The module text is "ODAX
// OQL " followed by the version text, in one process-wide buffer; the module name "odquery".
extern "C" ODQUERY_EXPORT void GETODOQLINFO(const char** compiler, uint32_t* version,
                                            const char** moduleText, const char** buildDate,
                                            const char** moduleName);
