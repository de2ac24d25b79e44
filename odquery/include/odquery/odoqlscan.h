// The scanner of the query language: token codes and the process-wide scanner state.
//
// odoqllex cuts the text set by OdOqlScanSetInput into tokens; keywords and operators are bare
// codes, literals, identifiers, parameters, nil, true, false and this become leaves of the
// current tree, and the leaf is the token's value (OdOqlScanValue). Keywords are spelt all in
// lower or all in upper case; "group by", "order by" and "for all" take exactly one blank.
// Comments (/* */ and //), blanks and tabs are skipped; any other character no token starts
// with is skipped silently. The scanner is generated at build time from src/odoqlscan.l.
//
// Error texts (ReportScanError -3004, ReportParseError -3003):
//   <message> at token '<token text>' in line: \n<line number>:"<line text>"
//
// The state is one set for the process: callers hold the library's critical section while they
// scan (section 19 of the kernel's thread manager).
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdOqlTree;
class OdOqlTreeNode;

// Token codes, in the numbering the grammar uses; 0 is the end of input, 256 the grammar's
// error token. 258, 259, 260, 267, 268, 269, 271 and 305 are reserved and never produced.
enum OdOqlToken : int {
    ODOQL_END = 0,
    ODOQL_ERROR_TOKEN = 256,
    ODOQL_SELECT = 261,
    ODOQL_FROM = 262,
    ODOQL_WHERE = 263,
    ODOQL_GROUP_BY = 264,
    ODOQL_HAVING = 265,
    ODOQL_ORDER_BY = 266,
    ODOQL_COMMA = 270,
    ODOQL_DOTDOT = 272,
    ODOQL_COLON = 273,
    ODOQL_OR = 274,
    ODOQL_AND = 275,
    ODOQL_EXISTS = 276,
    ODOQL_FOR_ALL = 277,
    ODOQL_ALL = 278,
    ODOQL_EQ = 279,
    ODOQL_NE = 280,
    ODOQL_LIKE = 281,
    ODOQL_EQ_OPTS = 282,
    ODOQL_NE_OPTS = 283,
    ODOQL_LT = 284,
    ODOQL_GT = 285,
    ODOQL_LE = 286,
    ODOQL_GE = 287,
    ODOQL_LT_SOME = 288,
    ODOQL_LT_ANY = 289,
    ODOQL_LT_ALL = 290,
    ODOQL_LT_OPTS = 291,
    ODOQL_GT_OPTS = 292,
    ODOQL_LE_OPTS = 293,
    ODOQL_GE_OPTS = 294,
    ODOQL_PLUS = 295,
    ODOQL_MINUS = 296,
    ODOQL_UNION = 297,
    ODOQL_EXCEPT = 298,
    ODOQL_STAR = 299,
    ODOQL_SLASH = 300,
    ODOQL_MOD = 301,
    ODOQL_INTERSECT = 302,
    ODOQL_IN = 303,
    ODOQL_NOT = 304,
    ODOQL_DOT = 306,
    ODOQL_LPAREN = 307,
    ODOQL_RPAREN = 308,
    ODOQL_LBRACKET = 309,
    ODOQL_RBRACKET = 310,
    ODOQL_DEFINE = 311,
    ODOQL_AS = 312,
    ODOQL_COUNT = 313,
    ODOQL_SUM = 314,
    ODOQL_MIN = 315,
    ODOQL_MAX = 316,
    ODOQL_AVG = 317,
    ODOQL_ELEMENT = 318,
    ODOQL_FIRST = 319,
    ODOQL_LAST = 320,
    ODOQL_DISTINCT = 321,
    ODOQL_LISTTOSET = 322,
    ODOQL_FLATTEN = 323,
    ODOQL_ABS = 324,
    ODOQL_SET = 325,
    ODOQL_BAG = 326,
    ODOQL_LIST = 327,
    ODOQL_ARRAY = 328,
    ODOQL_STRUCT = 329,
    ODOQL_NIL = 330,
    ODOQL_TRUE = 331,
    ODOQL_FALSE = 332,
    ODOQL_IDENTIFIER = 333,
    ODOQL_CHAR_LITERAL = 334,
    ODOQL_FLOAT_LITERAL = 335,
    ODOQL_INT_LITERAL = 336,
    ODOQL_STRING_LITERAL = 337,
    ODOQL_PARAMETER = 338,
    ODOQL_EXTENT = 339,
    ODOQL_SEMICOLON = 340,
    ODOQL_THIS = 341,
    ODOQL_ASC = 342,
    ODOQL_DESC = 343,
    ODOQL_UNIQUE = 344,
    ODOQL_FOR = 345,
};

// The next token; 0 at the end of input. A leaf token leaves its leaf (null when the tree could
// make none) in OdOqlScanValue.
ODQUERY_EXPORT int odoqllex();
// The leaf of the last token, null for a token without one.
ODQUERY_EXPORT OdOqlTreeNode* OdOqlScanValue();

// Starts a scan of text (NUL-terminated, UTF-8 or 8-bit bytes) into tree: input pointer set,
// buffer emptied, line number 1 and an empty line text.
ODQUERY_EXPORT void OdOqlScanBegin(const char* text, OdOqlTree* tree);
// Ends a scan: the buffer is released and the input and tree forgotten.
ODQUERY_EXPORT void OdOqlScanEnd();
// The three small operations a parse uses: the input pointer, dropping what the buffer holds so
// the next token comes from the new input, the line number back to 1 (and the line text empty).
ODQUERY_EXPORT void OdOqlScanSetInput(const char* text);
ODQUERY_EXPORT void OdOqlScanResetBuffer();
ODQUERY_EXPORT void OdOqlScanResetLine();
ODQUERY_EXPORT void OdOqlScanSetTree(OdOqlTree* tree);
// The tree the scanner makes its leaves in (the parser builds into the same), or null.
ODQUERY_EXPORT OdOqlTree* OdOqlScanGetTree();

ODQUERY_EXPORT int32_t OdOqlScanLineNumber();
ODQUERY_EXPORT OdString OdOqlScanLineText();
// The text of the last token.
ODQUERY_EXPORT const char* OdOqlScanTokenText();

// The error text of message at the current token, added to the current tree's error manager
// with -3004 (scan) or -3003 (parse).
ODQUERY_EXPORT OdString OdOqlScanErrorText(const char* message);
ODQUERY_EXPORT void ReportScanError(const char* message);
ODQUERY_EXPORT void ReportParseError(const char* message);
