// Errors of the query pipeline and the texts that name parse-tree nodes.
//
// Every stage reports a failure as an OdOqlError (a code and the text of this occurrence) into
// the OdOqlErrorMgr of the query object that runs it; entry points return the code of the first
// error, and the client asks for the readable report with GetOqlErrMsg:
//
//   An error occurres in function/method "<where>"      (only with a non-empty where text)
//   # <code of the last error> : <standard message of that code>
//   # <code of each error, in order of addition> : <its own text>
//
// Each line ends with "\n". Codes: -3001..-3099 of the query language (-3099 internal
// consistency), warnings 3001 and 3002, kernel codes passed on unchanged.
//
// OdTextTab and its two process-wide tables map a node kind (0..103) to its short name
// (OdNodeNameTab) or to the description used in type messages (OdErrMsgTab); any other kind
// reads as the empty text.
#pragma once

#include <odquery/odquery_export.h>
#include <odquery/oqlvlist.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdOqlConsole;

// Codes of the query language named where the library returns them.
enum : int32_t {
    OdOQL_ERR_NOT_SUPPORTED = -3001,
    OdOQL_ERR_ILLEGAL_TYPE = -3002,
    OdOQL_ERR_SYNTAX = -3003,
    OdOQL_ERR_SCAN = -3004,
    OdOQL_ERR_TYPE = -3005,
    OdOQL_ERR_NO_DATABASE = -3006,
    OdOQL_ERR_MEMBER_NOT_FOUND = -3009,
    OdOQL_ERR_SYMBOLTABLE = -3013,
    OdOQL_ERR_NO_DESCRIPTION = -3014,
    OdOQL_ERR_DESCRIPTION_NOT_MADE = -3015,
    OdOQL_ERR_FORM = -3032,
    OdOQL_ERR_PARAMETER_COUNT = -3070,
    OdOQL_ERR_RESULT_TYPE = -3071,
    OdOQL_ERR_NOT_UTF8 = -3072,
    OdOQL_ERR_FATAL = -3099,
};

// One error: code and the text of this occurrence (may be empty).
class ODQUERY_EXPORT OdOqlError : public VListObj {
public:
    OdOqlError(int32_t code = 0, const OdString& text = OdString());
    OdOqlError(const OdOqlError& other);
    ~OdOqlError() override;

    // Always -2999: a search of an error list never finds an error.
    int Compare(const void* key) override;

    // Sets the code and empties the text.
    OdOqlError& operator=(int32_t code);
    // Copies code and text (nothing for itself).
    OdOqlError& operator=(const OdOqlError& other);

    int32_t Code;
    OdString Text;
};

// The errors of one query object, in the order they were added; the manager owns them.
class ODQUERY_EXPORT OdOqlErrorMgr : public VList {
public:
    OdOqlErrorMgr() = default;
    // Destroys every error.
    ~OdOqlErrorMgr() override;

    // Removes and destroys all errors.
    void Clear() { VList::Clear(1); }
    using VList::Clear;
    // Appends a copy of error.
    void AddError(const OdOqlError& error);
    // Appends an error with code and an empty text.
    void AddError(int32_t code);
    // Appends an error with code and text.
    void AddError(int32_t code, const OdString& text);
    // The error at index counted from the first one added; the caller keeps index within
    // 0..count-1 (outside, the result is a shared empty error).
    OdOqlError& operator[](int16_t index);
    // The code of the first error added, 0 when there is none.
    int32_t FirstCode();

    // Each error to the console ("<code>:\"<text>\"") followed by endl.
    void PrintOn(OdOqlConsole& console);
    // Appends the report to text and returns text; nothing without errors.
    OdString& GetOqlErrMsg(OdString& text);
    // The same with the heading line naming where when where is not empty.
    OdString& GetOqlErrMsg(OdString& text, const OdString& where);
    // The standard message of an error number: the table of the query language, else the
    // engine's text of the code (for the query language's other codes the hint to ask the
    // query interface for its errors).
    static OdString GetErrorMessage(int32_t code);
};

ODQUERY_EXPORT OdOqlConsole& operator<<(OdOqlConsole& console, const OdOqlError& error);
ODQUERY_EXPORT OdOqlConsole& operator<<(OdOqlConsole& console, OdOqlErrorMgr& errors);

// 104 constant texts indexed by node kind; entries not set read as "".
class ODQUERY_EXPORT OdTextTab {
public:
    static constexpr int kSize = 104;
    OdTextTab();
    // The entry of kind; "" for a kind below 0 or above 103.
    const char* Get(int16_t kind) const;

protected:
    const char* Texts[kSize];
};

// The description of each node kind, for messages of type checking and analysis.
class ODQUERY_EXPORT OdErrMsgTab : public OdTextTab {
public:
    OdErrMsgTab();
};

// The short name of each node kind, for generated symbol names and printing.
class ODQUERY_EXPORT OdNodeNameTab : public OdTextTab {
public:
    OdNodeNameTab();
};

// The process-wide tables, built when the library is loaded (descriptions first).
ODQUERY_EXPORT const OdErrMsgTab& OdOqlErrMsgTable();
ODQUERY_EXPORT const OdNodeNameTab& OdOqlNodeNameTable();
