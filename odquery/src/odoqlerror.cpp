// Errors, the error report and the node-kind text tables.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>

#include <odbasics/oderror.h>

#include "oqltext.h"

namespace {

// Holds query errors and the fixed texts that go with them. OdOqlError pairs a code with a text
// that may be empty, and OdOqlErrorMgr is a list of heap copies of such errors that can print them
// or turn them into a report. Standard messages are looked up by code in one table, with the
// engine's own error function as the fallback. A second table describes the parse tree's node
// kinds; two constant lookup objects are filled from it at load time and handed out by reference.
struct Message {
    int32_t code;
    const char* text;
};

// The standard messages of the query language's own codes.
const Message kMessages[] = {
    {-3001, "function not supported yet"},
    {-3002, "illegal type"},
    {-3003, "syntax error"},
    {-3004, "syntax warning"},
    {-3005, "type error"},
    {-3006, "no ODAX database opened"},
    {-3007, "oql parsetree corrupted"},
    {-3008, "oql parsetree corrupted"},
    {-3009, "member not found"},
    {-3010, "illegal symbol"},
    {-3011, "OQL handle points to illegal object"},
    {-3012, "no description in OQL handle"},
    {-3013, "symboltable error"},
    {-3014, "no description found"},
    {-3015, "could not find or create description in dictionary"},
    {-3016, "could not create allset"},
    {-3017, "no OdQuery object found to run the query"},
    {-3018, "no OdAllSet object found to run the query"},
    {-3019, "no OdObjectSet object found to run the query"},
    {-3020, "no OdOnDemandSet object found to run the query"},
    {-3021, "error running a ODAX-query"},
    {-3022, "illegal compare operator"},
    {-3023, "illegal boolean operator"},
    {-3024, "illegal value"},
    {-3025, "error in query condition"},
    {-3026, "no value in query condition"},
    {-3027, "error in projection of result-set"},
    {-3028, "error accessing object members"},
    {-3029, "illegeal type in projection of result-set "},
    {-3030, "illegal type"},
    {-3031, "error creating projection of result-set"},
    {-3032, "error constructing object form"},
    {-3033, "ODAX types OdDate and OdTime not supported yet"},
    {-3034, "error converting a value"},
    {-3035, "OQL analyser in illegal state"},
    {-3036, "illegal type for subselect"},
    {-3037, "function 'element()' can only be applied to collections "
            "with 1 element"},
    {-3038, "function 'element()' can only be applied to collections"},
    {-3039, "error evaluating 'count()'-function"},
    {-3040, "illegal arithmetic expression"},
    {-3041, "division by zero"},
    {-3042, "error in value based calculations"},
    {-3043, "error accessing object members"},
    {-3044, "error evaluating 'exists'-function"},
    {-3045, "error evaluating 'for all'-function"},
    {-3046, "condition is ambiguous"},
    {-3047, "query not supported yet; The construct used in the query condition can not be "
            "transformed into a valid ODAX query"},
    {-3048, "same iterator variable used multiple times in the same FROM clause for declaration "
            "of other iterator variable."},
    {-3049, "fulltext query in count condition for a basic type set is not supported."},
    {-3070, "wrong number of parameters in OQL query"},
    {-3071, "result of OQL query has a different type"},
    {-3099, "fatal error occurred"},
    {3001, "method not implemented yet"},
    {3002, "no OdQuery object found"},
};

// The field kind is used as a direct index into Texts by both table constructors. A new row must
// therefore keep it between 0 and kSize - 1, and a second row with the same kind would replace the
// text of the first.
struct NodeTexts {
    int16_t kind;
    const char* name;
    const char* text;
};

// Name and description of each node kind of the parse tree.
const NodeTexts kNodeTexts[] = {
    {0, "", ""},
    {1, "abs", "abs()"},
    {2, "actual_parameters", "actual parameters"},
    {3, "all", "collection operator <all"},
    {4, "and", "boolean operator and"},
    {5, "any", "collection operator <any"},
    {6, "argument", "arguments"},
    {7, "array", "constructor array()"},
    {8, "arrayrange", "accessor arraytextTab [query..query] ="},
    {9, "avg", "function avg()"},
    {10, "bag", "constructor bag()"},
    {11, "cast", "cast operator"},
    {12, "char", "type char"},
    {13, "", "compare parameter list"},
    {14, "count", "function count()"},
    {15, "create_arg", "constructor type_name(argument list)"},
    {16, "create", "constructor type_name()"},
    {17, "create_no_arg", "constructor type_name()"},
    {18, "define", "keyword define"},
    {19, "dereference", "operator *"},
    {20, "diff", "operator != or <>"},
    {21, "distinct", "statement distinct"},
    {22, "div", "operator /"},
    {23, "dsf", "statement select distinct from"},
    {24, "dsfg", "statement select distinct from sort"},
    {25, "dsfw", "statement select distinct from where"},
    {26, "dsfwg", "statement select distinct from where sort"},
    {27, "element", "function element()"},
    {28, "empty_array", ""},
    {29, "empty_bag", "constructor empty bag()"},
    {30, "empty_list", "constructor empty list()"},
    {31, "empty_set", "constructor empty set()"},
    {32, "empty_query", "syntaxtree-node empty_query"},
    {33, "equal_ft", "operator = for full text searching"},
    {34, "equal", "operator ="},
    {35, "except", "set operator except"},
    {36, "exists", "statement exists"},
    {37, "define_extent", "statement define extent"},
    {38, "false", "constant false"},
    {39, "field_decl", "syntaxtree-node field_decl"},
    {40, "fields", "syntaxtree-node fields"},
    {41, "first", "function first()"},
    {42, "flatten", "function flatten()"},
    {43, "float", "type float"},
    {44, "forall", "statement for all"},
    {45, "from", "statement from"},
    {46, "greater_equal", "operator >="},
    {47, "", ""},
    {48, "", ""},
    {49, "", ""},
    {50, "group", "statement group"},
    {51, "greater_then", "operator >"},
    {52, "having", "having statement"},
    {53, "", ""},
    {54, "", ""},
    {55, "id", "identifier"},
    {56, "in", "statement in"},
    {57, "int", "type int"},
    {58, "intersect", "set operator intersect"},
    {59, "ith", "accessor querytextTab [query] ="},
    {60, "last", "function last()"},
    {61, "less_equal", "operator <="},
    {62, "like", "like statement"},
    {63, "list", "constructor list()"},
    {64, "listoset", "function listoset()"},
    {65, "listrange", "accessor listtextTab [query..query] ="},
    {66, "less_then", "operator <"},
    {67, "max", "function max()"},
    {68, "method_call", "method calls"},
    {69, "min", "function min()"},
    {70, "minus", "operator -"},
    {71, "mod", "operator mod"},
    {72, "mult", "operator mult"},
    {73, "nil", "constant nil"},
    {74, "not", "boolean operator not"},
    {75, "or", "boolean operator or"},
    {76, "path_expr", "syntaxtree-node path expressions"},
    {77, "path", "syntaxtree-node path"},
    {78, "plus", "operator +"},
    {79, "", ""},
    {80, "", ""},
    {81, "", ""},
    {82, "query_prog", "syntaxtree-node query_program"},
    {83, "set", "constructor set()"},
    {84, "sf", "statement select from"},
    {85, "sfg", "statement select from sort"},
    {86, "sfw", "statement select from where"},
    {87, "sfwg", "statement select from where sort"},
    {88, "", ""},
    {89, "sort", "function sort()"},
    {90, "sortAsc", "function sort() ascending"},
    {91, "sortDesc", "function sort() descanding"},
    {92, "string", "type string"},
    {93, "struct", "constructor struct"},
    {94, "sublist", "accessor querytextTab [query:query] ="},
    {95, "sum", "function sum()"},
    {96, "this", ""},
    {97, "true", "constant true"},
    {98, "tuple_obj", "constructor type_name()"},
    {99, "unary_minus", "unary operator -"},
    {100, "unary_plus", "unary operator +"},
    {101, "union", "set operator union"},
    {102, "", ""},
    {103, "variable_decl", "syntaxtree-node variable_decl"},
};

}  // namespace

// ---- OdOqlError ---------------------------------------------------------------------------------

OdOqlError::OdOqlError(int32_t code, const OdString& text) : Code(code), Text(text) {}

// The VListObj part is built fresh instead of being copied, so the new error does not inherit
// whatever list state the source has.
OdOqlError::OdOqlError(const OdOqlError& other) : VListObj(), Code(other.Code), Text(other.Text) {}

OdOqlError::~OdOqlError() = default;

// Ignores its argument and answers a fixed code, so errors can be neither ordered nor matched by
// comparison.
int OdOqlError::Compare(const void*) { return -2999; }

// The old text is dropped along with the old code, because it described a different error.
OdOqlError& OdOqlError::operator=(int32_t code) {
    Code = code;
    Text = OdString();
    return *this;
}

// Copies code and text but leaves the VListObj part alone, so assigning to an error that sits in a
// list does not disturb its place there.
OdOqlError& OdOqlError::operator=(const OdOqlError& other) {
    if (&other == this) return *this;
    Code = other.Code;
    Text = other.Text;
    return *this;
}

// ---- OdOqlErrorMgr ------------------------------------------------------------------------------

OdOqlErrorMgr::~OdOqlErrorMgr() { VList::Clear(1); }

// The list gets its own copy, so the caller may pass a temporary and keeps ownership of what it
// passed.
void OdOqlErrorMgr::AddError(const OdOqlError& error) { Add(new OdOqlError(error), 1); }

void OdOqlErrorMgr::AddError(int32_t code) { Add(new OdOqlError(code), 1); }

void OdOqlErrorMgr::AddError(int32_t code, const OdString& text) {
    Add(new OdOqlError(code, text), 1);
}

// Answers a reference into the list itself, so writing through it changes the stored error. A
// negative index is caught before GetAt sees it.
OdOqlError& OdOqlErrorMgr::operator[](int16_t index) {
    VListObj* e = index >= 0 ? GetAt(index, 0) : nullptr;
    if (e) return *static_cast<OdOqlError*>(e);
    // An index outside the list is the caller's fault; it reads a blank error instead of
    // memory that is not one.
    static thread_local OdOqlError blank;
    // One blank object serves all such calls on a thread, and an earlier caller may have written
    // to it. Assigning 0 resets the code and empties the text, but a reference kept from before
    // sees that reset too.
    blank = 0;
    return blank;
}

// An empty list answers 0, so an error stored with code 0 in first place could not be told from no
// error.
int32_t OdOqlErrorMgr::FirstCode() {
    VListObj* e = GetAt(0, 0);
    return e ? static_cast<OdOqlError*>(e)->Code : 0;
}

void OdOqlErrorMgr::PrintOn(OdOqlConsole& console) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        console << static_cast<OdOqlError&>(*GetAt(i, 0));
        endl(console);
    }
}

// Appends to text and leaves it alone when the list is empty. The first line has the standard
// message of the last error; then all errors follow in list order with their own texts. With -3009
// "age" and then -3005 without text, the lines are "# -3005 : type error", "# -3009 : age" and "#
// -3005 : ".
OdString& OdOqlErrorMgr::GetOqlErrMsg(OdString& text) {
    if (GetCount() == 0) return text;
    const OdOqlError& last = *static_cast<OdOqlError*>(GetAt(0, 1));
    text << "# " << static_cast<int>(last.Code) << " : " << GetErrorMessage(last.Code) << '\n';
    for (int32_t i = 0; i < GetCount(); ++i) {
        const OdOqlError& e = *static_cast<OdOqlError*>(GetAt(i, 0));
        text << "# " << static_cast<int>(e.Code) << " : " << e.Text << '\n';
    }
    return text;
}

// The heading is written only when there is an error to report, so an empty list leaves text
// unchanged here as well. An empty where just drops the heading.
OdString& OdOqlErrorMgr::GetOqlErrMsg(OdString& text, const OdString& where) {
    if (GetCount() == 0) return text;
    if (!where.IsEmpty())
        text << "An error occurres in function/method " << '"' << where << '"' << '\n';
    return GetOqlErrMsg(text);
}

// The sign is part of the code: -3001 and 3001 are separate entries with different messages. A
// code that the table lacks, such as -2005, is passed to OdError. The search takes the first
// match, so a duplicate row further down would have no effect.
OdString OdOqlErrorMgr::GetErrorMessage(int32_t code) {
    for (const Message& m : kMessages)
        if (m.code == code) return OdString(m.text);
    // A buffer of our own: the engine's shared buffer is not safe between threads.
    char buffer[OdERROR_BUFSIZE];
    return OdString(OdError(buffer, nullptr, code, 0));
}

OdOqlConsole& operator<<(OdOqlConsole& console, const OdOqlError& error) {
    // Gives the form -3009:"age"; an error without text still shows its pair of quotes.
    console << error.Code << ":\"" << OqlBytes(error.Text).c_str() << "\"";
    return console;
}

OdOqlConsole& operator<<(OdOqlConsole& console, OdOqlErrorMgr& errors) {
    errors.PrintOn(console);
    return console;
}

// ---- text tables --------------------------------------------------------------------------------

OdTextTab::OdTextTab() {
    // Fills the slots first so that a kind without a row in kNodeTexts reads as an empty string
    // and not as a null or wild pointer.
    for (const char*& t : Texts) t = "";
}

// A kind outside the table answers an empty string, so callers can print the result without a
// check. An empty answer can also come from a known kind whose row has no text.
const char* OdTextTab::Get(int16_t kind) const {
    if (kind < 0 || kind >= kSize) return "";
    return Texts[kind];
}

// The base constructor has already run and put an empty string in each slot; this only overwrites
// the kinds that have a row. The pointers refer to string literals, so nothing has to be freed.
OdErrMsgTab::OdErrMsgTab() {
    for (const NodeTexts& n : kNodeTexts) Texts[n.kind] = n.text;
}

OdNodeNameTab::OdNodeNameTab() {
    for (const NodeTexts& n : kNodeTexts) Texts[n.kind] = n.name;
}

namespace {
// Built at load time, descriptions first, destroyed in reverse order at unload.
const OdErrMsgTab g_errMsgTab;
const OdNodeNameTab g_nodeNameTab;
}  // namespace

// The table is filled during static initialisation, and C++ fixes no order for that between source
// files. Initialisers of globals elsewhere must not count on finding the texts here yet; the same
// holds for the node names below.
const OdErrMsgTab& OdOqlErrMsgTable() { return g_errMsgTab; }
const OdNodeNameTab& OdOqlNodeNameTable() { return g_nodeNameTab; }
