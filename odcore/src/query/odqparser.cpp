// Conversion of an infix query into prefix form: the lexer turns the queue's operations into
// tokens, a shift-reduce parser applies the grammar below with its precedences and builds a prefix
// tree, and the tree is written into the receiving query. Nested sub-queries are converted the
// same way, each into a query of its own.
//
// Grammar (start symbol query):
//   query: expr
//   expr:  term | expr OP expr | ( expr ) | NOT ( expr )
//   term:  MEMBER | CONST | SUBQ expr END | SUBQ END | NOT term
// OP is AND or NAND (binding tighter) or OR, NOR, XOR, NXOR (one lower level); all binary
// operators are left-associative. A bracketed expression is an expr, not a term, so NOT may
// precede it only through NOT ( expr ): NOT NOT ( a ) is a syntax error, NOT NOT a is not.
//
// A record that cannot be read and a boolean operator no writer makes are syntax errors: ending
// the input there would accept the part read so far as the whole query and drop the rest of its
// condition.
//
// The parser's stack holds at most 150 states (one more than the symbols on it); a deeper
// query is refused as a syntax error. So is a prefix tree deeper than OdQTREE_MAX_DEPTH (a long
// chain of one operator grows the tree, not the stack; a sub-query's condition counts one level
// below its leaf): writing, freeing and building such a tree would recurse once per level. There
// is no error recovery: the first error ends the parse.
#include <odcore/odpreftree.h>

#include <odcore/odchecker.h>
#include <odcore/odgenquery.h>
#include <odcore/odinit.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>
#include <odsys/odthreadmgr.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "odqbytes.h"

namespace {

// Tokens of the lexer.
enum Token : int {
    kError = -1,   // an operation without a token, an unreadable record or an unknown operator
    kInputEnd = 0,
    kSubQuery = 257,
    kEnd = 258,
    kConst = 259,
    kMember = 260,
    kNot = 261,
    kOpen = 262,
    kClose = 263,
    kOr = 264,
    kXor = 265,
    kNor = 266,
    kNxor = 267,
    kAnd = 268,
    kNand = 269,
};

constexpr size_t kMaxStates = 150;

// One queue being read: the top-level query and each open sub-query.
struct Level {
    OdQuery* source = nullptr;         // the query read at this level, or null
    OdQuery* target = nullptr;         // the query receiving its prefix form, or null
    OdPrefSubQuery* opening = nullptr; // the content that opened the level (owned until a leaf
                                       // takes it)
};

// The process-wide conversion state.
struct ConversionState {
    std::recursive_mutex mutex;
    std::vector<Level> levels;
    std::vector<OdQuery*> madeQueries;
};

ConversionState& State() {
    static ConversionState state;
    return state;
}

// Critical section 4 of the kernel and the state's own lock (for a process without the kernel
// running, or running without critical sections).
class ConversionLock {
public:
    ConversionLock()
        : section("OdCSBuildQTree", OdCSBuildQTree, OdRoot::ThreadMgr()), guard(State().mutex) {}

private:
    CSChecker section;
    std::lock_guard<std::recursive_mutex> guard;
};

bool IsBinary(int token) { return token >= kOr && token <= kNand; }

int Precedence(int token) { return token == kAnd || token == kNand ? 2 : 1; }

uint8_t OperatorCode(int token) {
    switch (token) {
        case kAnd: return OdBOOL_AND;
        case kNand: return OdBOOL_NAND;
        case kXor: return OdBOOL_XOR;
        case kNxor: return OdBOOL_NXOR;
        case kOr: return OdBOOL_OR;
        case kNor: return OdBOOL_NOR;
        default: return 0;
    }
}

int TokenOfOperator(uint8_t op) {
    switch (op) {
        case OdBOOL_NOT: return kNot;
        case OdBOOL_AND: return kAnd;
        case OdBOOL_NAND: return kNand;
        case OdBOOL_OR: return kOr;
        case OdBOOL_NOR: return kNor;
        case OdBOOL_XOR: return kXor;
        case OdBOOL_NXOR: return kNxor;
        default: return kError;  // an operator no writer makes
    }
}

// The lexer: the next token of the query at the top level, with the content it made.
class Lexer {
public:
    Lexer(OdBase* base, size_t entryLevel) : base(base), entryLevel(entryLevel) {}

    int Next(OdPrefContent*& content) {
        content = nullptr;
        ConversionState& state = State();
        Level& level = state.levels.back();
        OdOpId code = OdOP_END;
        if (level.source && level.source->NextOperation(code) != 0) return kError;
        switch (code) {
            case OdOP_END:
                return state.levels.size() - 1 <= entryLevel ? kInputEnd : kEnd;
            case OdOP_MEMBER: return Member(*level.source, content);
            case OdOP_SORT_MEMBER: return SortMember(*level.source, content);
            case OdOP_SUB_QUERY: return SubQuery(*level.source);
            case OdOP_BOOL_OP: {
                uint8_t op = 0;
                if (level.source->GetBoolOp(op)) return kError;
                return TokenOfOperator(op);
            }
            case OdOP_OPEN: return kOpen;
            case OdOP_CLOSE: return kClose;
            case OdOP_CONSTANT: {
                uint16_t value = 0;
                if (level.source->GetConstant(value)) return kError;
                auto* c = new (std::nothrow) OdPrefConst();
                if (!c) return kInputEnd;
                c->value = value;
                content = c;
                return kConst;
            }
            default: return kError;  // named arguments and unknown codes have no token
        }
    }

private:
    int Member(OdQuery& source, OdPrefContent*& content) {
        void* record = nullptr;
        uint16_t length = 0;
        if (source.GetRawMember(record, length)) return kError;
        auto* m = new (std::nothrow) OdPrefMemb();
        if (!m) {
            delete[] static_cast<unsigned char*>(record);
            return kInputEnd;
        }
        m->data = static_cast<unsigned char*>(record);
        m->length = length;
        m->classId = odq::ReadClassId(m->data + 4);
        m->position = odq::Get16(m->data + 8);
        m->countOperator = odq::Get16(m->data + 19);
        content = m;
        return kMember;
    }

    int SortMember(OdQuery& source, OdPrefContent*& content) {
        auto* s = new (std::nothrow) OdPrefSortMemb();
        if (!s) return kInputEnd;
        if (source.GetSortMember(s->classId, s->position, s->type, s->dimension, s->order,
                                 s->sortLength, s->maxCompareLength, s->sortFlags)) {
            delete s;
            return kError;
        }
        content = s;
        return kMember;
    }

    // Pushes a level for the sub-query; its content stays with the level until the leaf of the
    // sub-query takes it.
    int SubQuery(OdQuery& source) {
        auto* s = new (std::nothrow) OdPrefSubQuery();
        if (!s) return kInputEnd;
        OdQuery* subQuery = nullptr;
        if (source.GetSubQuery(s->subClass, s->classId, s->position, subQuery, s->countValue,
                               s->countOperator)) {
            delete s;
            return kError;
        }
        ConversionState& state = State();
        try {
            Level level;
            level.source = subQuery;
            level.opening = s;
            if (subQuery) {
                subQuery->Rewind();
                state.madeQueries.reserve(state.madeQueries.size() + 1);
                // The sub-query's prefix form is a generic query of the sub-query's class.
                auto* target = new OdGenericQuery(base, &s->subClass, OdQUERY_PREFIX, 0);
                state.madeQueries.push_back(target);
                level.target = target;
                s->query = target;
            }
            state.levels.push_back(level);
        } catch (const std::bad_alloc&) {
            delete s;
            return kInputEnd;
        }
        return kSubQuery;
    }

    OdBase* base;
    size_t entryLevel;
};

// A symbol on the parser's stack.
struct Symbol {
    enum Kind { kTokenSymbol, kTerm, kExpr } kind = kTokenSymbol;
    int token = 0;
    OdPrefTree* tree = nullptr;  // terms and exprs
    int depth = 0;               // levels of tree, a leaf being one
};

// The parser: 0 accepted, 1 syntax error or stack overflow, -2030 out of memory.
class Parser {
public:
    Parser(OdBase* base, size_t entryLevel) : lexer(base, entryLevel), entryLevel(entryLevel) {}

    ~Parser() {
        for (Symbol& s : stack) FreePrefTree(s.tree);
        // Levels a failed parse left pushed: their sub-query contents were never taken by a leaf.
        ConversionState& state = State();
        while (state.levels.size() - 1 > entryLevel) {
            delete state.levels.back().opening;
            state.levels.pop_back();
        }
    }

    int Run() {
        for (;;) {
            OdPrefContent* content = nullptr;
            const int token = lexer.Next(content);
            const int result = Shift(token, content);
            if (result != kContinue) return result;
        }
    }

private:
    static constexpr int kContinue = 2;
    static constexpr int kSyntaxError = 1;

    bool ExpectsOperand() const {
        if (stack.empty()) return true;
        const Symbol& top = stack.back();
        return top.kind == Symbol::kTokenSymbol &&
               (top.token == kOpen || top.token == kNot || top.token == kSubQuery ||
                IsBinary(top.token));
    }
    bool TopIs(Symbol::Kind kind, size_t depth = 0) const {
        return stack.size() > depth && stack[stack.size() - 1 - depth].kind == kind;
    }
    bool TopIsToken(int token, size_t depth = 0) const {
        return TopIs(Symbol::kTokenSymbol, depth) && stack[stack.size() - 1 - depth].token == token;
    }

    bool Push(Symbol symbol) {
        if (stack.size() + 2 > kMaxStates) {  // the states: one per symbol and the start state
            FreePrefTree(symbol.tree);
            return false;
        }
        stack.push_back(symbol);
        return true;
    }

    // A finished term of the given depth: NOT term while a NOT stands below it, then term
    // becomes expr.
    int ReduceTerm(OdPrefTree* tree, int depth) {
        while (TopIsToken(kNot)) {
            stack.pop_back();
            OdPrefTree* node = MakePrefNotNode(tree);
            if (!node) {
                FreePrefTree(tree);
                return OdERR_OUT_OF_MEMORY;
            }
            tree = node;
            ++depth;
        }
        return PushExpr(tree, depth);
    }

    // An expr, unless its tree is deeper than a query tree may be.
    int PushExpr(OdPrefTree* tree, int depth) {
        if (depth > OdQTREE_MAX_DEPTH) {
            FreePrefTree(tree);
            return kSyntaxError;
        }
        return Push({Symbol::kExpr, 0, tree, depth}) ? kContinue : kSyntaxError;
    }

    // Reduces expr OP expr while the operator on the stack binds at least as tightly as the given
    // precedence (0: all).
    int ReduceBinary(int precedence) {
        while (stack.size() >= 3 && TopIs(Symbol::kExpr) && TopIs(Symbol::kTokenSymbol, 1) &&
               IsBinary(stack[stack.size() - 2].token) && TopIs(Symbol::kExpr, 2) &&
               Precedence(stack[stack.size() - 2].token) >= precedence) {
            Symbol right = stack.back();
            stack.pop_back();
            const int token = stack.back().token;
            stack.pop_back();
            Symbol& left = stack.back();
            OdPrefTree* node = MakePrefNode(OperatorCode(token), left.tree, right.tree);
            if (!node) {
                FreePrefTree(right.tree);
                return OdERR_OUT_OF_MEMORY;
            }
            left.tree = node;
            left.depth = std::max(left.depth, right.depth) + 1;
            if (left.depth > OdQTREE_MAX_DEPTH) return kSyntaxError;  // freed with the stack
        }
        return kContinue;
    }

    int Shift(int token, OdPrefContent* content) {
        switch (token) {
            case kMember:
            case kConst: {
                if (!ExpectsOperand()) {
                    delete content;
                    return kSyntaxError;
                }
                OdPrefTree* leaf = MakePrefLeaf(content);
                if (!leaf) {
                    delete content;
                    return OdERR_OUT_OF_MEMORY;
                }
                return ReduceTerm(leaf, 1);
            }
            case kSubQuery:
                // The level is pushed already; a refused token leaves it to the destructor.
                if (!ExpectsOperand()) return kSyntaxError;
                return Push({Symbol::kTokenSymbol, token, nullptr}) ? kContinue : kSyntaxError;
            case kNot:
                if (!ExpectsOperand()) return kSyntaxError;
                return Push({Symbol::kTokenSymbol, token, nullptr}) ? kContinue : kSyntaxError;
            case kOpen:
                // After NOT NOT only a term may follow, and a bracket opens no term.
                if (!ExpectsOperand() || (TopIsToken(kNot) && TopIsToken(kNot, 1)))
                    return kSyntaxError;
                return Push({Symbol::kTokenSymbol, token, nullptr}) ? kContinue : kSyntaxError;
            case kClose: {
                if (int r = ReduceBinary(0); r != kContinue) return r;
                if (!TopIs(Symbol::kExpr) || !TopIsToken(kOpen, 1)) return kSyntaxError;
                OdPrefTree* inner = stack.back().tree;
                int depth = stack.back().depth;
                stack.pop_back();
                stack.pop_back();
                if (TopIsToken(kNot)) {  // NOT ( expr )
                    stack.pop_back();
                    OdPrefTree* node = MakePrefNotNode(inner);
                    if (!node) {
                        FreePrefTree(inner);
                        return OdERR_OUT_OF_MEMORY;
                    }
                    inner = node;
                    ++depth;
                }
                return PushExpr(inner, depth);
            }
            case kEnd: return EndOfSubQuery();
            case kInputEnd: {
                if (int r = ReduceBinary(0); r != kContinue) return r;
                if (stack.size() != 1 || !TopIs(Symbol::kExpr)) return kSyntaxError;
                OdPrefTree* tree = stack.back().tree;
                stack.back().tree = nullptr;
                const int err = EmitPrefTree(tree);
                FreePrefTree(tree);
                return err ? kSyntaxError : 0;
            }
            default:
                if (IsBinary(token)) {
                    if (int r = ReduceBinary(Precedence(token)); r != kContinue) return r;
                    if (!TopIs(Symbol::kExpr)) return kSyntaxError;
                    return Push({Symbol::kTokenSymbol, token, nullptr}) ? kContinue
                                                                        : kSyntaxError;
                }
                return kSyntaxError;
        }
    }

    // SUBQ expr END writes the expr into the level's target; SUBQ END writes nothing. Either way
    // the leaf takes the level's content and the level is popped. A failed writing fails the
    // conversion: a sub-query leaf without content would stand in the tree.
    int EndOfSubQuery() {
        if (int r = ReduceBinary(0); r != kContinue) return r;
        ConversionState& state = State();
        if (state.levels.size() - 1 <= entryLevel) return kSyntaxError;
        OdPrefTree* condition = nullptr;
        int depth = 1;
        if (TopIs(Symbol::kExpr) && TopIsToken(kSubQuery, 1)) {
            condition = stack.back().tree;
            depth += stack.back().depth;
            stack.pop_back();
        } else if (!TopIsToken(kSubQuery)) {
            return kSyntaxError;
        }
        stack.pop_back();  // SUBQ
        OdPrefTree* leaf =
            condition ? MakePrefSubQueryLeaf(condition) : MakePrefEmptySubQueryLeaf();
        if (!leaf || !leaf->content) {
            // The level, not popped, still owns its content; what was not written is freed.
            const int result = leaf ? kSyntaxError : OdERR_OUT_OF_MEMORY;
            FreePrefTree(condition);
            FreePrefTree(leaf);
            return result;
        }
        return ReduceTerm(leaf, depth);
    }

    Lexer lexer;
    size_t entryLevel;
    std::vector<Symbol> stack;
};

}  // namespace

// ---- prefix trees --------------------------------------------------------------------------------

OdPrefContent::~OdPrefContent() = default;

int OdPrefConst::PutQuery(OdQuery* query) { return query->SetConstant(value); }

OdPrefMemb::~OdPrefMemb() { delete[] data; }

int OdPrefMemb::PutQuery(OdQuery* query) { return query->PutRawMember(data, length); }

int OdPrefSortMemb::PutQuery(OdQuery* query) {
    return query->PutSortMember(classId, position, type, dimension, order, sortLength,
                                maxCompareLength, sortFlags);
}

int OdPrefSubQuery::PutQuery(OdQuery* target) {
    return target->PutSubQuery(classId, position, query, countValue, countOperator, &subClass);
}

OdPrefTree::~OdPrefTree() { delete content; }

OdPrefTree* MakePrefNode(uint8_t op, OdPrefTree* left, OdPrefTree* right) {
    auto* node = new (std::nothrow) OdPrefTree();
    if (!node) return nullptr;
    node->op = op;
    node->left = left;
    node->right = right;
    return node;
}

OdPrefTree* MakePrefNotNode(OdPrefTree* child) { return MakePrefNode(OdBOOL_NOT, child, nullptr); }

OdPrefTree* MakePrefLeaf(OdPrefContent* content) {
    auto* node = new (std::nothrow) OdPrefTree();
    if (node) node->content = content;
    return node;
}

int PutPrefTree(OdPrefTree*& tree, OdQuery* query) {
    if (!tree) return 0;
    int err = 0;
    if (tree->IsLeaf()) {
        err = tree->content ? tree->content->PutQuery(query) : OdERR_INTERNAL;
    } else {
        err = query->SetBoolOp(tree->op);
        if (!err) err = PutPrefTree(tree->left, query);
        if (!err) err = PutPrefTree(tree->right, query);
    }
    if (!err) {
        delete tree;
        tree = nullptr;
    }
    return err;
}

OdPrefTree* MakePrefSubQueryLeaf(OdPrefTree*& condition) {
    ConversionLock lock;
    ConversionState& state = State();
    if (state.levels.empty()) return nullptr;
    auto* leaf = new (std::nothrow) OdPrefTree();
    if (!leaf) return nullptr;
    if (EmitPrefTree(condition) == 0) {
        leaf->content = state.levels.back().opening;
        state.levels.pop_back();
    }
    return leaf;
}

OdPrefTree* MakePrefEmptySubQueryLeaf() {
    ConversionLock lock;
    ConversionState& state = State();
    if (state.levels.empty()) return nullptr;
    OdPrefTree* leaf = MakePrefLeaf(state.levels.back().opening);
    if (leaf) state.levels.pop_back();
    return leaf;
}

int EmitPrefTree(OdPrefTree*& tree) {
    ConversionLock lock;
    ConversionState& state = State();
    if (state.levels.empty() || !state.levels.back().target) return OdERR_INTERNAL;
    return PutPrefTree(tree, state.levels.back().target);
}

void FreePrefTree(OdPrefTree*& tree) {
    if (!tree) return;
    FreePrefTree(tree->left);
    FreePrefTree(tree->right);
    delete tree;
    tree = nullptr;
}

// ---- conversion ----------------------------------------------------------------------------------

int OdQuery::Convert2Prefix(OdQuery* target) {
    if (IsPrefix() || !target || !target->IsPrefix()) return OdERR_INTERNAL;
    ConversionLock lock;
    ConversionState& state = State();
    const size_t entryLevel = state.levels.size();
    try {
        state.madeQueries.push_back(target);
        state.levels.push_back(Level{this, target, nullptr});
    } catch (const std::bad_alloc&) {
        return OdERR_OUT_OF_MEMORY;
    }
    int result = 0;
    {
        Parser parser(GetBase(), entryLevel);
        result = parser.Run();
    }
    state.levels.resize(entryLevel);
    if (result == OdERR_OUT_OF_MEMORY) return result;
    return result ? OdERR_QUERY_SYNTAX : 0;
}

void ClearQueryQueueStack() {
    ConversionLock lock;
    ConversionState& state = State();
    state.levels.clear();
    state.levels.shrink_to_fit();
    while (!state.madeQueries.empty()) {
        delete state.madeQueries.back();
        state.madeQueries.pop_back();
    }
    state.madeQueries.shrink_to_fit();
}
