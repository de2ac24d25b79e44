// The parse tree of one query program.
//
// Every node comes from the tree's pool of 2048 slots, filled in creation order and emptied all at
// once by Reset (or the tree's end). A node names a symbol of the tree's symbol table; the symbol
// carries the node's query type and, for a literal, its value. Leaves of the same text share one
// symbol. Inner nodes get generated symbol names "__<kind name>_<n>", n counting from 1 after
// each Reset (the third name of a query, made for a plus node, is "__plus_3").
//
// The node kinds 0..103 are the numbers the whole library uses (OdOqlNodeKind below); their
// names and descriptions are the tables of odoqlerror.h.
//
// The tree also keeps the values bound to the query's parameters ($1, $2, ...): the caller binds
// them before the parse; the scanner makes each parameter leaf a literal of the bound value and
// type. Reset leaves them; ClearParameters drops them.
//
// Errors go to the error manager given to the constructor: -3099 "creating new OQL-tree leaf: too
// much nodes", "... node: too much nodes", "...: could not find or create symbol", "creating new
// OQL-tree node: could not create new node", "creating new OQL-tree leaf: could not create type",
// "inserting an object into the OQL parsetree"; -3005 "creating type <name>" for a class type that
// cannot be completed.
#pragma once

#include <odquery/odquery_export.h>
#include <odquery/oqlvlist.h>

#include <cstdint>
#include <map>
#include <memory>

class OdBase;
class OdClassDict;
class OdMetaClass;
class OdOqlClass;
class OdTypeMgr;
class OdOqlType;
class OdOqlValue;
class OdOqlTypeSys;
class OdOqlErrorMgr;
class OdOqlConsole;
class OdSymTab;
class OdSymbol;

// The type checker: the query type of a node of kind over the operands a..d (null when absent),
// never null; a failed rule gives "typeerror" and adds -3005 "type error: <kind text><detail>"
// (or its own number) to the tree's error manager. A rule may change kind (a comparison with
// the full-text option becomes 33) and the types of the operands' symbols.
class OdOqlTree;
class OdOqlTreeNode;
ODQUERY_EXPORT OdOqlType* OdOqlTypeCheck(OdOqlTree* tree, int32_t& kind, OdOqlTreeNode* a,
                                         OdOqlTreeNode* b, OdOqlTreeNode* c, OdOqlTreeNode* d);

// Node kinds.
enum OdOqlNodeKind : int32_t {
    OdNK_NONE = 0, OdNK_ABS = 1, OdNK_ACTUAL_PARAMETERS = 2, OdNK_ALL = 3, OdNK_AND = 4,
    OdNK_ANY = 5, OdNK_ARGUMENT = 6, OdNK_ARRAY = 7, OdNK_ARRAYRANGE = 8, OdNK_AVG = 9,
    OdNK_BAG = 10, OdNK_CAST = 11, OdNK_CHAR = 12, OdNK_COMPARE_OPTIONS = 13, OdNK_COUNT = 14,
    OdNK_CREATE_ARG = 15, OdNK_CREATE = 16, OdNK_CREATE_NO_ARG = 17, OdNK_DEFINE = 18,
    OdNK_DEREFERENCE = 19, OdNK_DIFF = 20, OdNK_DISTINCT = 21, OdNK_DIV = 22, OdNK_DSF = 23,
    OdNK_DSFG = 24, OdNK_DSFW = 25, OdNK_DSFWG = 26, OdNK_ELEMENT = 27, OdNK_EMPTY_ARRAY = 28,
    OdNK_EMPTY_BAG = 29, OdNK_EMPTY_LIST = 30, OdNK_EMPTY_SET = 31, OdNK_EMPTY_QUERY = 32,
    OdNK_EQUAL_FT = 33,
    OdNK_EQUAL = 34, OdNK_EXCEPT = 35, OdNK_EXISTS = 36, OdNK_DEFINE_EXTENT = 37,
    OdNK_FALSE = 38, OdNK_FIELD_DECL = 39, OdNK_FIELDS = 40, OdNK_FIRST = 41, OdNK_FLATTEN = 42,
    OdNK_FLOAT = 43, OdNK_FORALL = 44, OdNK_FROM = 45, OdNK_GREATER_EQUAL = 46,
    OdNK_CLAUSES_GHO = 47, OdNK_CLAUSES_GH = 48, OdNK_CLAUSES_GO = 49, OdNK_GROUP = 50, OdNK_GREATER_THEN = 51, OdNK_HAVING = 52, OdNK_CLAUSES_HO = 53,
    OdNK_UNUSED_54 = 54, OdNK_ID = 55, OdNK_IN = 56,
    OdNK_INT = 57, OdNK_INTERSECT = 58, OdNK_ITH = 59, OdNK_LAST = 60, OdNK_LESS_EQUAL = 61,
    OdNK_LIKE = 62, OdNK_LIST = 63, OdNK_LISTTOSET = 64, OdNK_LISTRANGE = 65,
    OdNK_LESS_THEN = 66, OdNK_MAX = 67, OdNK_METHOD_CALL = 68, OdNK_MIN = 69, OdNK_MINUS = 70,
    OdNK_MOD = 71, OdNK_MULT = 72, OdNK_NIL = 73, OdNK_NOT = 74, OdNK_OR = 75,
    OdNK_PATH_EXPR = 76, OdNK_PATH = 77, OdNK_PLUS = 78, OdNK_PROJECTION = 79, OdNK_AS = 80,
    OdNK_EXPR_LIST = 81, OdNK_QUERY_PROG = 82, OdNK_SET = 83, OdNK_SF = 84, OdNK_SFG = 85,
    OdNK_SFW = 86, OdNK_SFWG = 87, OdNK_SOME = 88, OdNK_SORT = 89, OdNK_SORT_ASC = 90,
    OdNK_SORT_DESC = 91, OdNK_STRING = 92, OdNK_STRUCT = 93, OdNK_SUBLIST = 94, OdNK_SUM = 95,
    OdNK_THIS = 96, OdNK_TRUE = 97, OdNK_TUPLE_OBJ = 98, OdNK_UNARY_MINUS = 99,
    OdNK_UNARY_PLUS = 100, OdNK_UNION = 101, OdNK_UNIQUE = 102, OdNK_VARIABLE_DECL = 103,
    OdNK_COUNT_KINDS = 104,
};

// Comparison option bits of a node (OdOqlTreeNode::Options).
enum : uint16_t {
    OdOQL_OPT_IGNORE_WILDCARDS = 0x10,
    OdOQL_OPT_IGNORE_CASE = 0x20,
    OdOQL_OPT_IGNORE_DIACRITICS = 0x40,
    OdOQL_OPT_IGNORE_WHITESPACE = 0x80,
    OdOQL_OPT_IGNORE_SYMBOLS = 0x200,
};

class ODQUERY_EXPORT OdOqlTreeNode : public VListObj {
public:
    // Kind and symbol; everything else null or 0.
    OdOqlTreeNode(int32_t kind, OdSymbol* symbol);
    // Forgets symbol and analyser result without destroying them; children stay alone.
    ~OdOqlTreeNode() override;
    OdOqlTreeNode(const OdOqlTreeNode&) = delete;
    OdOqlTreeNode& operator=(const OdOqlTreeNode&) = delete;

    // The child at index in order, or null.
    OdOqlTreeNode* GetChild(int32_t index) {
        return static_cast<OdOqlTreeNode*>(Children.GetAt(index, 0));
    }
    int32_t GetChildCount() const { return Children.GetCount(); }

    OdOqlTreeNode* Parent = nullptr;
    VList Children;  // not owning: every node belongs to the pool
    int32_t Kind;
    OdSymbol* Symbol;
    // One line "Name     : <kind name>\tSymbol   : <name>\tType     : <type>\t" indented by
    // indent + 1 blanks ("empty" for a node without symbol); with recursive 1 the children follow,
    // indented by 2 more, up to the first missing one.
    void Print(OdOqlConsole& console, int indent, int recursive);

    int32_t AnalyserLink = 0;
    OdSymbol* AnalyserResult = nullptr;
    int16_t AnalyserMark = 0;
    uint16_t Options = 0;
};

// A value bound to a query parameter and the type id of that value.
struct OdOqlBoundParameter {
    OdOqlValue* Value = nullptr;  // owned by the tree
    char TypeId = 0;
};

class ODQUERY_EXPORT OdOqlTree {
public:
    static constexpr int32_t kPoolSize = 2048;

    // Keeps database (for its dictionary and type manager; may be null), type system and error
    // manager (neither owned) and makes the symbol table.
    OdOqlTree(OdBase* database, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr);
    // Destroys every node, the symbol table and the bound values.
    virtual ~OdOqlTree();
    OdOqlTree(const OdOqlTree&) = delete;
    OdOqlTree& operator=(const OdOqlTree&) = delete;

    // Destroys every node, clears the symbol table; counters, error flags, root, current and
    // star node back to empty. Code set, language, this type and bound parameters stay.
    void Reset();
    // This type becomes the class type of className when the dictionary knows it: 0.
    int SetThisClass(const char* className);
    OdOqlType* GetThisType() const { return ThisType; }
    // Attaches the program node: 0, or -3099 for null.
    int Insert(OdOqlTreeNode* node);
    // The symbol of a dictionary class of that name, with its class type in type when asked;
    // null when the dictionary has no such class.
    OdSymbol* FindClassSymbol(const char* name, OdOqlType** type = nullptr);
    // A leaf whose symbol is the one of that name (scope 0), else the class's, else a new one of
    // type; null (error added) when the pool is full or no symbol results.
    OdOqlTreeNode* NewLeaf(int32_t kind, const char* name, OdOqlType* type);
    // An inner node with a generated symbol of type; null children are skipped.
    OdOqlTreeNode* NewNode(int32_t kind, OdOqlType* type, OdOqlTreeNode* c1 = nullptr,
                           OdOqlTreeNode* c2 = nullptr, OdOqlTreeNode* c3 = nullptr,
                           OdOqlTreeNode* c4 = nullptr);
    // An inner node with symbol; null children are skipped.
    OdOqlTreeNode* NewNodeForSymbol(int32_t kind, OdSymbol* symbol, OdOqlTreeNode* c1 = nullptr,
                                    OdOqlTreeNode* c2 = nullptr, OdOqlTreeNode* c3 = nullptr,
                                    OdOqlTreeNode* c4 = nullptr);
    // Appends child to parent's children when both are given; returns parent.
    OdOqlTreeNode* AddChild(OdOqlTreeNode* parent, OdOqlTreeNode* child);
    // Notes a type problem: the first non-zero level is kept, the flag set.
    void NoteTypeError(int32_t level);

    // The tree builder, called by the grammar's actions. Each node is typed (OdOqlTypeCheck)
    // before it is made. Null operands are absent ones.
    //
    // The node that stands for the construct kind over c1..c4: a new node, a leaf (empty
    // constructors, the empty program, a "*"), or c1 (an item appended to a list node, the first
    // item of a projection list). A cast operand whose expression is no path is refused (-3099
    // "cast expressions can only be used as a part of path expressions"); a second "*" of a
    // query is -3099 "only one * symbol allowed in an OQL query". Building a select clears the
    // provisional type errors and types its projection again; a counted projection becomes a
    // count of the select.
    OdOqlTreeNode* BuildNode(int32_t kind, OdOqlTreeNode* c1 = nullptr,
                             OdOqlTreeNode* c2 = nullptr, OdOqlTreeNode* c3 = nullptr,
                             OdOqlTreeNode* c4 = nullptr);
    // left . right, with stepKind 55 (left an expression), 96 (left is this) or 76 (left is a
    // path already): the path node (kind 76), one child per step.
    OdOqlTreeNode* BuildPathStep(int32_t stepKind, OdOqlTreeNode* left, OdOqlTreeNode* right,
                                 OdOqlTreeNode* unused1 = nullptr,
                                 OdOqlTreeNode* unused2 = nullptr);
    // name in collection of an exists or for all: the variable_decl node; the name's symbol
    // takes the collection's element type.
    OdOqlTreeNode* BuildRangeVariable(OdOqlTreeNode* name, OdOqlTreeNode* collection);
    // The symbol of the path left.right after its first step (left may be replaced when it is
    // a cast); right's symbol takes the member type.
    OdSymbol* BuildPathExpression(OdOqlTreeNode*& left, OdOqlTreeNode*& right);
    // The expression of a cast node, now carrying a symbol of the cast type.
    OdOqlTreeNode* ApplyCast(OdOqlTreeNode* cast);
    // Adds step to the name and type of path's symbol: 0. The caller appends the step.
    int ExtendPath(OdOqlTreeNode* path, OdOqlTreeNode* step);
    // Types node again bottom up: the node's new type (null without symbol).
    OdOqlType* Retype(OdOqlTreeNode* node);
    // The tree from the root, recursively; nothing without a root.
    void Print(OdOqlConsole& console);
    // The kind of a comparison with its operands swapped (>= and <=, > and <): kind, changed.
    static int32_t MirrorCompareOp(int32_t& kind);
    // 1 for the selects with clauses or a condition (24, 25, 26, 85, 86, 87), else 0.
    static int IsSelectWithClauses(OdOqlTreeNode* node);
    // 1 for the clause kinds 47, 48, 50, 52, 53, 89, 90, 91, else 0.
    static int IsClauseKind(OdOqlTreeNode* node);
    // Every node naming the symbol "*" names symbol instead, and "*" leaves the symbol table:
    // 0, or the symbol table's code when it holds no "*".
    int ReplaceStarSymbol(OdSymbol* symbol);

    // Names and literals (used while a query is typed):
    // An identifier naming a class extent (an alias stored under "OdExtentKey", else a class
    // name followed by "EXTENT" in any case) gets the type bag of that class and the extent
    // flag: 0. 0 also when its type already has an element type; else the dictionary's answer.
    int ResolveExtent(OdOqlTreeNode* node);
    // Types an identifier used without a path as a member of a from variable's class, of a
    // defined extent's class, or of any class in the symbol table: 0, or 1 when none has it.
    int ResolveFreeMember(OdOqlTreeNode* identifier);
    // Reads a comparison's option list into the bits of its root's Options: the kind, or 33
    // (equal_ft) when the list names FT or FULLTEXT.
    int ReadOptions(OdOqlTreeNode* list, int kind);
    // A string literal compared with a value of a date, time or other value type (or char)
    // must have the text form of that type: 0 fits or nothing to check, else not 0.
    int CheckComparedLiteral(OdOqlTreeNode* a, OdOqlTreeNode* b);
    // A literal written as Name(arguments) compared with a value: 1 nothing to check, 0 fits,
    // -1 wrong format (reported).
    int CheckConstructedLiteral(OdOqlTreeNode* a, OdOqlTreeNode* b);
    // text scanned and printed back with the format of type (the node's type when null) must be
    // unchanged: 0, and the node's symbol takes type and the scanned value; 1 when the type has
    // no text form; -1 with -3003 "wrong format of ..." reported, or with -2002 reported when
    // text is longer than a string holds.
    int CheckLiteral(const char* text, OdOqlTreeNode* node, OdOqlType* type);
    // The static basic type of a type manager's type name (or of an alias such as "Date"): 0,
    // or 1 when none.
    int FindBasicType(const char* name, OdOqlType*& type);

    // Parameters: binds value (taken over; a value bound before is destroyed) of typeId to
    // number (1 and up): 0, or -1 for a number below 1 or a null value (value destroyed).
    int BindParameter(int32_t number, OdOqlValue* value, char typeId);
    // The binding of number, or null.
    const OdOqlBoundParameter* FindParameter(int32_t number) const;
    void ClearParameters();

    // The parse kept for reruns with new parameter values. KeepParsed records the tree as the
    // parse left it: every node's kind, symbol, parent, children, options and analyser fields;
    // every symbol's name, type, value, scope, base, derived symbols, cast type, extent flag,
    // declaration node and level; the tree's own fields and the number of types the type system
    // holds. RestoreParsed brings a tree an analysis has run on back to that record: the nodes,
    // symbols and types made since are destroyed, so are the result handles names hold, and
    // every recorded node and symbol gets its fields back. Parameter symbols ("$n") keep the
    // value they hold: RebindParameter gives them the next run's. KeepParsed answers 0, or -1
    // (nothing kept) when a name already holds a result handle; Reset and DropParsed forget
    // the record.
    int KeepParsed();
    bool HasKeptParse() const { return Kept != nullptr; }
    void RestoreParsed();
    void DropParsed();
    // The symbol of the parameter leaf $number takes value over: 0; -1 when the tree has no such
    // leaf (value destroyed).
    int RebindParameter(int32_t number, OdOqlValue* value);

    OdOqlTreeNode* GetNode(int32_t index) const {
        return index >= 0 && index < NodeCount ? Nodes[index] : nullptr;
    }
    int32_t GetNodeCount() const { return NodeCount; }
    OdSymTab* GetSymTab() const { return SymTab; }
    OdOqlTypeSys* GetTypeSys() const { return TypeSys; }
    OdOqlErrorMgr* GetErrorMgr() const { return ErrorMgr; }
    OdTypeMgr* GetTypeMgr() const { return TypeMgr; }
    OdClassDict* GetDictionary() const { return Dictionary; }

    int16_t HasCodeSet = 0;
    uint8_t CodeSet = 0;
    uint8_t Language = 0;
    int32_t SymbolCounter = 0;
    OdOqlTreeNode* RootNode = nullptr;
    OdOqlTreeNode* CurrentNode = nullptr;
    int16_t TypeErrorFlag = 0;
    int32_t TypeErrorCode = 0;
    OdOqlType* ThisType = nullptr;
    OdOqlTreeNode* StarNode = nullptr;
    // The identifier node standing for the receiver object ("this") of a condition run; set by
    // the analyser, not owned (the pool's), emptied by Reset.
    OdOqlTreeNode* ThisNode = nullptr;
    OdOqlConsole* Console = nullptr;
    uint32_t DebugFlags = 0;  // 1 tree, 2 path expressions, 4 types
    // Set when the parse turned a literal's text into a value through the type manager and the
    // current formats (CheckLiteral): such a parse depends on more than the query's text and the
    // parameters' types. Emptied by Reset.
    int16_t LiteralChecked = 0;

private:
    // The type system's kept class type of meta, registered in the symbol table with the
    // classes its members reach as building it here would have; null when the table holds one
    // of those names for something else (the class is then built for this query alone).
    OdOqlClass* TakeKeptClass(OdMetaClass* meta);
    void DestroyNodes();
    // Drops the type checker's messages (-3005) from the error manager, keeping every other.
    void ClearTypeErrors();
    // Every node of the pool naming symbol names replacement instead.
    void ForgetSymbol(OdSymbol* symbol, OdSymbol* replacement = nullptr);
    // The tree's type manager, else the process's default one.
    OdTypeMgr* Types() const;

    OdOqlTreeNode* Nodes[kPoolSize];
    int32_t NodeCount = 0;
    OdSymTab* SymTab = nullptr;
    OdClassDict* Dictionary = nullptr;
    OdOqlTypeSys* TypeSys;
    OdOqlErrorMgr* ErrorMgr;
    OdTypeMgr* TypeMgr = nullptr;
    std::map<int32_t, OdOqlBoundParameter> Parameters;
    struct KeptParse;
    std::unique_ptr<KeptParse> Kept;
};
