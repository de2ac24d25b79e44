/* The grammar of the query language. bison generates the LALR(1) parser at build time (prefix
 * odoqlp). The productions stand in their fixed order: where the tables hold a reduce/reduce
 * conflict the earlier production wins, which is what makes a select without a where clause
 * unusable as the left operand of an infix operator ("select a from b union c" fails, while
 * "(select a from b) union c" parses), and a shift/reduce conflict shifts, so a parenthesised
 * bare identifier is always the type name of a cast. The actions only call the tree builder.
 * The token codes are the scanner's (odoqlscan.h). */

%define api.prefix {odoqlp}

%code requires {
class OdOqlTreeNode;
}

%code {
#include <odquery/odoqlparse.h>
#include <odquery/odoqlscan.h>
#include <odquery/odoqltree.h>

#include <cstring>

/* The initial depth of the parser's stacks and the most they may grow to. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace {

OdOqlTree* Tree() { return OdOqlScanGetTree(); }

OdOqlTreeNode* Build(int kind, OdOqlTreeNode* c1 = nullptr, OdOqlTreeNode* c2 = nullptr,
                     OdOqlTreeNode* c3 = nullptr, OdOqlTreeNode* c4 = nullptr) {
    OdOqlTree* tree = Tree();
    return tree ? tree->BuildNode(kind, c1, c2, c3, c4) : nullptr;
}

OdOqlTreeNode* Step(int stepKind, OdOqlTreeNode* left, OdOqlTreeNode* right) {
    OdOqlTree* tree = Tree();
    return tree ? tree->BuildPathStep(stepKind, left, right) : nullptr;
}

int odoqlplex() {
    const int token = odoqllex();
    odoqlplval.node = OdOqlScanValue();
    return token;
}

void odoqlperror(const char* message) {
    /* The generator's two messages in the library's words. */
    ReportParseError(std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow"
                                                                   : "parse error");
}

}  // namespace
}

%union {
    OdOqlTreeNode* node;
    int number;
}

%token <node> TK_SELECT 261 TK_FROM 262 TK_WHERE 263 TK_GROUP_BY 264 TK_HAVING 265
%token <node> TK_ORDER_BY 266 TK_COMMA 270 TK_DOTDOT 272 TK_COLON 273 TK_OR 274 TK_AND 275
%token <node> TK_EXISTS 276 TK_FOR_ALL 277 TK_ALL 278 TK_EQ 279 TK_NE 280 TK_LIKE 281
%token <node> TK_EQ_OPTS 282 TK_NE_OPTS 283 TK_LT 284 TK_GT 285 TK_LE 286 TK_GE 287
%token <node> TK_LT_SOME 288 TK_LT_ANY 289 TK_LT_ALL 290 TK_LT_OPTS 291 TK_GT_OPTS 292
%token <node> TK_LE_OPTS 293 TK_GE_OPTS 294 TK_PLUS 295 TK_MINUS 296 TK_UNION 297
%token <node> TK_EXCEPT 298 TK_STAR 299 TK_SLASH 300 TK_MOD 301 TK_INTERSECT 302 TK_IN 303
%token <node> TK_NOT 304 TK_DOT 306 TK_LPAREN 307 TK_RPAREN 308 TK_LBRACKET 309
%token <node> TK_RBRACKET 310 TK_DEFINE 311 TK_AS 312 TK_COUNT 313 TK_SUM 314 TK_MIN 315
%token <node> TK_MAX 316 TK_AVG 317 TK_ELEMENT 318 TK_FIRST 319 TK_LAST 320 TK_DISTINCT 321
%token <node> TK_LISTTOSET 322 TK_FLATTEN 323 TK_ABS 324 TK_SET 325 TK_BAG 326 TK_LIST 327
%token <node> TK_ARRAY 328 TK_STRUCT 329 TK_NIL 330 TK_TRUE 331 TK_FALSE 332
%token <node> TK_IDENTIFIER 333 TK_CHAR_LITERAL 334 TK_FLOAT_LITERAL 335 TK_INT_LITERAL 336
%token <node> TK_STRING_LITERAL 337 TK_PARAMETER 338 TK_EXTENT 339 TK_SEMICOLON 340
%token <node> TK_THIS 341 TK_ASC 342 TK_DESC 343 TK_UNIQUE 344 TK_FOR 345

%type <node> program statements opt_semicolon define_statement extent_statement expr from_item
%type <node> collection range where_clause having_clause order_clause sort_list expr_list
%type <node> field_init clauses path from_list group_clause projection_list aliased_expr
%type <node> field_list projection option_list
%type <number> opt_distinct direction

/* Loosest first. LOWEST lets a body, condition or defined query reach as far right as the text
 * allows; PREFIX is the level of the prefix operators and the cast. */
%nonassoc LOWEST
%left TK_OR
%left TK_AND
%left TK_EQ TK_NE TK_LIKE TK_EQ_OPTS TK_NE_OPTS
%left TK_LT TK_GT TK_LE TK_GE TK_LT_OPTS TK_GT_OPTS TK_LE_OPTS TK_GE_OPTS TK_LT_SOME TK_LT_ANY TK_LT_ALL
%left TK_PLUS TK_MINUS TK_UNION TK_EXCEPT
%left TK_STAR TK_SLASH TK_MOD TK_INTERSECT
%left TK_IN
%right TK_NOT PREFIX
%left TK_DOT TK_LBRACKET

%start program

%%

program
    : statements                                    { if (Tree()) Tree()->Insert($1); $$ = $1; }
    ;
statements
    : define_statement TK_SEMICOLON statements      { $$ = Build(82, $1, $3); }
    | extent_statement TK_SEMICOLON statements      { $$ = Build(82, $1, $3); }
    | expr opt_semicolon                            { $$ = Build(82, $1); }
    | expr clauses                                  { $$ = Build(82, $1, $2); }
    | %empty                                        { $$ = Build(32); }
    ;
opt_semicolon
    : %empty                                        { $$ = nullptr; }
    | TK_SEMICOLON                                  { $$ = nullptr; }
    ;
define_statement
    : TK_DEFINE TK_IDENTIFIER TK_AS expr %prec LOWEST                 { $$ = Build(18, $2, $4); }
    ;
extent_statement
    : TK_DEFINE TK_EXTENT TK_IDENTIFIER TK_FOR expr %prec LOWEST      { $$ = Build(37, $3, $5); }
    ;
expr
    : TK_NIL                                        { $$ = $1; }
    | TK_TRUE                                       { $$ = $1; }
    | TK_FALSE                                      { $$ = $1; }
    | TK_INT_LITERAL                                { $$ = $1; }
    | TK_FLOAT_LITERAL                              { $$ = $1; }
    | TK_CHAR_LITERAL                               { $$ = $1; }
    | TK_STRING_LITERAL                             { $$ = $1; }
    | TK_PARAMETER                                  { $$ = $1; }
    | TK_LPAREN expr TK_RPAREN                      { $$ = $2; }
    | expr TK_STAR expr                             { $$ = Build(72, $1, $3); }
    | expr TK_SLASH expr                            { $$ = Build(22, $1, $3); }
    | expr TK_MOD expr                              { $$ = Build(71, $1, $3); }
    | expr TK_PLUS expr                             { $$ = Build(78, $1, $3); }
    | expr TK_MINUS expr                            { $$ = Build(70, $1, $3); }
    | TK_MINUS expr %prec PREFIX                    { $$ = Build(99, $2); }
    | TK_PLUS expr %prec PREFIX                     { $$ = Build(100, $2); }
    | TK_ABS TK_LPAREN expr TK_RPAREN               { $$ = Build(1, $3); }
    | expr TK_EQ expr                               { $$ = Build(34, $1, $3); }
    | expr TK_NE expr                               { $$ = Build(20, $1, $3); }
    | expr TK_EQ_OPTS option_list TK_GT expr %prec TK_EQ_OPTS   { $$ = Build(34, $1, $5, $3); }
    | expr TK_NE_OPTS option_list TK_GT expr %prec TK_NE_OPTS   { $$ = Build(20, $1, $5, $3); }
    | expr TK_LIKE TK_STRING_LITERAL                { $$ = Build(62, $1, $3); }
    | expr TK_GT expr                               { $$ = Build(51, $1, $3); }
    | expr TK_LT expr                               { $$ = Build(66, $1, $3); }
    | expr TK_GE expr                               { $$ = Build(46, $1, $3); }
    | expr TK_LE expr                               { $$ = Build(61, $1, $3); }
    | expr TK_GT_OPTS option_list TK_GT expr %prec TK_GT_OPTS   { $$ = Build(51, $1, $5, $3); }
    | expr TK_LT_OPTS option_list TK_GT expr %prec TK_LT_OPTS   { $$ = Build(66, $1, $5, $3); }
    | expr TK_GE_OPTS option_list TK_GT expr %prec TK_GE_OPTS   { $$ = Build(46, $1, $5, $3); }
    | expr TK_LE_OPTS option_list TK_GT expr %prec TK_LE_OPTS   { $$ = Build(61, $1, $5, $3); }
    | expr TK_LT_ANY expr                           { $$ = Build(5, $1, $3); }
    | expr TK_LT_SOME expr                          { $$ = Build(88, $1, $3); }
    | expr TK_LT_ALL expr                           { $$ = Build(3, $1, $3); }
    | TK_NOT expr                                   { $$ = Build(74, $2); }
    | expr TK_AND expr                              { $$ = Build(4, $1, $3); }
    | expr TK_OR expr                               { $$ = Build(75, $1, $3); }
    | TK_IDENTIFIER TK_LPAREN TK_RPAREN             { $$ = Build(17, $1); }
    | TK_IDENTIFIER TK_LPAREN expr_list TK_RPAREN   { $$ = Build(16, $1, $3); }
    | TK_IDENTIFIER TK_LPAREN field_list TK_RPAREN  { $$ = Build(98, $1, $3); }
    | TK_STRUCT TK_LPAREN field_list TK_RPAREN      { $$ = Build(93, $3); }
    | TK_SET TK_LPAREN TK_RPAREN                    { $$ = Build(31); }
    | TK_SET TK_LPAREN expr_list TK_RPAREN          { $$ = Build(83, $3); }
    | TK_BAG TK_LPAREN TK_RPAREN                    { $$ = Build(29); }
    | TK_BAG TK_LPAREN expr_list TK_RPAREN          { $$ = Build(10, $3); }
    | TK_LIST TK_LPAREN TK_RPAREN                   { $$ = Build(30); }
    | TK_LIST TK_LPAREN expr_list TK_RPAREN         { $$ = Build(63, $3); }
    | TK_LPAREN expr_list TK_RPAREN                 { $$ = Build(81, $2); }
    | TK_LIST TK_LPAREN expr TK_DOTDOT expr TK_RPAREN   { $$ = Build(65, $3, $5); }
    | TK_ARRAY TK_LPAREN TK_RPAREN                  { $$ = Build(28); }
    | TK_ARRAY TK_LPAREN expr_list TK_RPAREN        { $$ = Build(7, $3); }
    | collection                                    { $$ = $1; }
    | path TK_LPAREN expr_list TK_RPAREN            { $$ = Build(68, $1, $3); }
    | TK_STAR expr %prec PREFIX                     { $$ = Build(19, $2); }
    | expr TK_LBRACKET expr TK_RBRACKET             { $$ = Build(59, $1, $3); }
    | expr TK_LBRACKET expr TK_COLON expr TK_RBRACKET   { $$ = Build(94, $1, $3, $5); }
    | TK_FIRST TK_LPAREN expr TK_RPAREN             { $$ = Build(41, $3); }
    | TK_LAST TK_LPAREN expr TK_RPAREN              { $$ = Build(60, $3); }
    | TK_FOR_ALL range TK_COLON expr %prec LOWEST   { $$ = Build(44, $2, $4); }
    | TK_EXISTS range TK_COLON expr %prec LOWEST    { $$ = Build(36, $2, $4); }
    | TK_EXISTS TK_LPAREN expr TK_RPAREN            { $$ = Build(36, $3); }
    | TK_UNIQUE TK_LPAREN expr TK_RPAREN            { $$ = Build(102, $3); }
    | expr TK_IN expr                               { $$ = Build(56, $1, $3); }
    | TK_COUNT TK_LPAREN expr TK_RPAREN             { $$ = Build(14, $3); }
    | TK_COUNT TK_LPAREN TK_STAR TK_RPAREN          { $$ = Build(14); }
    | TK_SUM TK_LPAREN expr TK_RPAREN               { $$ = Build(95, $3); }
    | TK_MIN TK_LPAREN expr TK_RPAREN               { $$ = Build(69, $3); }
    | TK_MAX TK_LPAREN expr TK_RPAREN               { $$ = Build(67, $3); }
    | TK_AVG TK_LPAREN expr TK_RPAREN               { $$ = Build(9, $3); }
    | TK_SELECT opt_distinct projection_list TK_FROM from_list where_clause
          { $$ = Build($2 ? 25 : 86, $3, $5, $6); }
    | TK_SELECT opt_distinct projection_list TK_FROM from_list where_clause clauses
          { $$ = Build($2 ? 26 : 87, $3, $5, $6, $7); }
    | TK_SELECT opt_distinct projection_list TK_FROM from_list
          { $$ = Build($2 ? 23 : 84, $3, $5); }
    | TK_SELECT opt_distinct projection_list TK_FROM from_list clauses
          { $$ = Build($2 ? 24 : 85, $3, $5, $6); }
    | where_clause                                  { $$ = $1; }
    | expr TK_INTERSECT expr                        { $$ = Build(58, $1, $3); }
    | expr TK_UNION expr                            { $$ = Build(101, $1, $3); }
    | expr TK_EXCEPT expr                           { $$ = Build(35, $1, $3); }
    | TK_LISTTOSET TK_LPAREN expr TK_RPAREN         { $$ = Build(64, $3); }
    | TK_ELEMENT TK_LPAREN expr TK_RPAREN           { $$ = Build(27, $3); }
    | TK_FLATTEN TK_LPAREN expr TK_RPAREN           { $$ = Build(42, $3); }
    | TK_LPAREN TK_IDENTIFIER TK_RPAREN expr %prec PREFIX   { $$ = Build(11, $2, $4); }
    ;
from_item
    : collection                                    { $$ = Build(103, $1); }
    | collection TK_IDENTIFIER                      { $$ = Build(103, $2, $1); }
    | collection TK_AS TK_IDENTIFIER                { $$ = Build(103, $3, $1); }
    | TK_IDENTIFIER TK_IN collection                { $$ = Build(103, $1, $3); }
    ;
collection
    : path                                          { $$ = $1; }
    | TK_IDENTIFIER                                 { $$ = $1; }
    ;
range
    : TK_IDENTIFIER TK_IN expr %prec LOWEST
          { $$ = Tree() ? Tree()->BuildRangeVariable($1, $3) : nullptr; }
    ;
where_clause
    : TK_WHERE expr %prec LOWEST                    { $$ = $2; }
    ;
having_clause
    : TK_HAVING expr %prec LOWEST                   { $$ = Build(52, $2); }
    ;
order_clause
    : TK_ORDER_BY sort_list                         { $$ = Build(89, $2); }
    ;
sort_list
    : sort_list TK_COMMA collection direction       { $$ = Build($4, $1, $3); }
    | collection direction                          { $$ = Build($2, $1); }
    ;
expr_list
    : expr                                          { $$ = Build(2, $1); }
    | expr_list TK_COMMA expr                       { $$ = Build(2, $1, $3); }
    ;
field_init
    : TK_IDENTIFIER TK_COLON expr %prec LOWEST      { $$ = Build(39, $1, $3); }
    ;
clauses
    : group_clause having_clause order_clause       { $$ = Build(47, $1, $2, $3); }
    | group_clause having_clause                    { $$ = Build(48, $1, $2); }
    | group_clause order_clause                     { $$ = Build(49, $1, $2); }
    | group_clause                                  { $$ = $1; }
    | having_clause order_clause                    { $$ = Build(53, $1, $2); }
    | having_clause                                 { $$ = $1; }
    | order_clause                                  { $$ = $1; }
    ;
path
    : expr TK_DOT TK_IDENTIFIER                     { $$ = Step(55, $1, $3); }
    | TK_THIS TK_DOT TK_IDENTIFIER                  { $$ = Step(96, $1, $3); }
    | path TK_DOT TK_IDENTIFIER                     { $$ = Step(76, $1, $3); }
    ;
from_list
    : from_item                                     { $$ = Build(45, $1); }
    | from_list TK_COMMA from_item                  { $$ = Build(45, $1, $3); }
    ;
group_clause
    : TK_GROUP_BY projection_list                   { $$ = Build(50, $2); }
    ;
direction
    : %empty                                        { $$ = 90; }
    | TK_ASC                                        { $$ = 90; }
    | TK_DESC                                       { $$ = 91; }
    ;
projection_list
    : projection_list TK_COMMA projection           { $$ = Build(79, $1, $3); }
    | projection                                    { $$ = $1; }
    | TK_STAR                                       { $$ = Build(79); }
    ;
aliased_expr
    : expr TK_AS TK_IDENTIFIER                      { $$ = Build(80, $1, $3); }
    ;
field_list
    : field_init                                    { $$ = Build(40, $1); }
    | field_list TK_COMMA field_init                { $$ = Build(40, $1, $3); }
    ;
projection
    : field_init                                    { $$ = $1; }
    | aliased_expr                                  { $$ = $1; }
    | expr                                          { $$ = $1; }
    ;
opt_distinct
    : %empty                                        { $$ = 0; }
    | TK_DISTINCT                                   { $$ = 1; }
    ;
option_list
    : TK_IDENTIFIER                                 { $$ = Build(13, $1); }
    | option_list TK_IDENTIFIER                     { $$ = Build(13, $1, $2); }
    ;

%%

int ParseProgram() {
    OdOqlScanResetLine();
    const int result = odoqlpparse();
    OdOqlScanResetBuffer();
    return result;
}
