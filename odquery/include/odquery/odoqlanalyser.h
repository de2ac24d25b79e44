// The analyser: gives a typed parse tree its meaning. It walks the tree node by node and, per node
// kind, either computes a value at once (literals, constant sub-expressions, counts and
// quantifiers over sub-queries) or hands the pieces of a kernel query to the query creator: the
// extent or set to search, the members and values of the condition with their compare and boolean
// operators, the sort members, and at last the order to build and run the query and to wrap its
// result in a result handle.
//
// Every handler takes a handle slot: the address of a result-handle pointer. A handler that
// computes a value destroys what the slot holds and stores its new handle there; the caller owns
// what it finds. Handlers that only build query pieces leave the slot empty. On a non-zero status
// each handler adds one error entry with its context text, so a failure deep in the tree leaves a
// chain of entries from the innermost handler outwards.
//
// Phases of a walk (Phase):
//   0 evaluate     compute values: a name gives its bound value, a path extracts a member
//   1 condition    build the kernel condition: members and values go to the creator
//   2 projection   first pass over a projection: choose the variable whose query runs
//   3 result       second pass over a projection after the run: extract the projected members
//   4 declare      FROM declarations and extent definitions: bind variables to their sources
//   6 full text    like condition, for the member side of a full-text comparison
//   7 pre-scan     compute the embedding level of every variable a condition names, fold
//                  constants; statements that declare things do nothing
//
// Condition state of a select, quantifier or receiver root (the node's AnalyserLink): 0 not
// analysed yet, 1 a real condition is built, 2 constant false, 3 constant true or absent.
// A node's AnalyserResult is its iteration symbol (the variable it refers to); AnalyserMark is
// the value mark the comparison sets on the operand whose value goes to the creator.
//
// Folded constants are cached in the node's symbol (its value); later passes over a comparison,
// boolean, count, exists or for-all node reuse it. The pre-scan unlinks constant operands of and/or
// from the tree, so later passes see only the open ones.
//
// A name bound by `define` shares its value: the symbol's handle and every copy handed out for it
// keep the value alive together (reference counted), so a name used twice never reads freed memory.
//
// Codes: -3001 no handler for a kind (text: the kind's description), for all inside a
// condition, a create that is no constant; -3002 illegal type; -3003 syntax (order clause in
// the wrong place, FROM without declaration, "this" missing); -3004 membership on a plain
// variable; -3007/-3008 tree corrupted; -3011 extraction without a handle; -3017 no kernel query;
// -3022 illegal compare operator; -3023 boolean operator (not); -3025 condition between two
// members or variables; -3035 illegal state; -3037/-3038 element(); -3040 arithmetic; -3041
// division by zero; -3045 for all; -3048 (organiser); -3099 fatal.
#pragma once

#include <odquery/odquery_export.h>

#include <cstdint>

class OdAllSet;
class OdBase;
class OdBasicContainer;
class OdClassId;
class OdMemberAccessor;
class OdMetaType;
class OdOqlCalculator;
class OdOqlErrorMgr;
class OdOqlHandle;
class OdOqlTree;
class OdOqlTreeNode;
class OdOqlTypeSys;
class OdQuery;
class OdQueryCreator;
class OdString;
class OdSymbol;
class OdSymbolAssocList;

class ODQUERY_EXPORT OdOqlAnalyser {
public:
    enum : int32_t {
        PhaseEvaluate = 0,
        PhaseCondition = 1,
        PhaseProjection = 2,
        PhaseResult = 3,
        PhaseDeclare = 4,
        PhaseFullText = 6,
        PhasePreScan = 7,
    };
    // Condition states (AnalyserLink of a select, quantifier or receiver root).
    enum : int32_t { kNotAnalysed = 0, kRealCondition = 1, kConstantFalse = 2, kConstantTrue = 3 };

    using Handler = int (OdOqlAnalyser::*)(OdOqlHandle** slot);

    // Keeps base, tree, type system and error manager (none owned); makes the creator, the
    // calculator, the empty association list and the handler table. deliverResult 0: a run only
    // builds the kernel query and leaves it in GetQuery().
    OdOqlAnalyser(OdBase* base, OdOqlTree* tree, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr,
                  uint16_t deliverResult);
    virtual ~OdOqlAnalyser();
    OdOqlAnalyser(const OdOqlAnalyser&) = delete;
    OdOqlAnalyser& operator=(const OdOqlAnalyser&) = delete;

    // A new query: the creator reset, the associations cleared.
    void Reset();
    void SetTree(OdOqlTree* tree);
    // The creator's delivery kind: 0 on-demand set, 1 object set, 2 basic container, 3 build only.
    void SetResultKind(int32_t kind);
    // Analyses the whole tree. receiverMeta: the class the query text is a condition on, or null.
    int Run(OdOqlHandle** slot, OdMetaType* receiverMeta);
    // A condition on the objects of the caller's container (of class classId) or all-set; the
    // result goes into resultContainer when given.
    int RunOnContainer(OdOqlHandle** slot, OdBasicContainer* container, const OdClassId& classId,
                       OdBasicContainer* resultContainer);
    int RunOnSet(OdOqlHandle** slot, OdAllSet* allSet, OdBasicContainer* resultContainer);

    // The handler of node's kind with CurrentNode set to node (restored afterwards): -3007 for
    // a null node, -3001 (text: the kind's description) for a kind without handler.
    int Dispatch(OdOqlHandle** slot, OdOqlTreeNode* node);
    // The truth of a constant handle: 1 or 0 for a boolean (type id 27), -1 for anything else.
    int ConstantTruth(OdOqlHandle** slot);
    // The creator's final query for QuerySymbol, made when missing, with the constant term put
    // when constant is 0 or 1: -3002 without QuerySymbol, -3017 without query.
    int PrepareQuery(int constant);
    // Runs the query and puts the result handle into the slot, or (build only) keeps the query
    // in GetQuery() and takes it from the creator.
    int FinishQuery(OdOqlHandle** slot);
    static void PropagateLevel(OdSymbol* symbol, int32_t level);

    // ---- kernel query building from the analysed tree ----
    // QuerySymbol := the outermost variable of symbol's chain of associations: 0.
    int ChooseQuerySymbol(OdSymbol* symbol);
    int PutIdentifierCondition(OdOqlHandle** slot);
    int BindIterationSource(OdOqlHandle** slot);
    int BuildQueryCondition();
    int BuildSortQuery();
    void HandOverQueries();
    int32_t ComputeLevel(OdSymbol* symbol);
    // 1 when the base of a is the base of b or is reached from b through the associations.
    int DependsOn(OdSymbol* a, OdSymbol* b);
    int IsDirectPath(OdOqlTreeNode* node, int32_t limit);
    int PutQueryCondition(OdOqlTreeNode*& node, OdSymbol*& symbol);
    int BuildNestedQueries(OdOqlTreeNode*& node, OdSymbol*& symbol);
    int CheckNoCollectionMember(OdSymbol* symbol);
    // The value of a path from every element of the slot's handle: the slot then holds the
    // extracted values (or keeps its handle when nothing was extracted).
    int ExtractMember(OdOqlTreeNode* node, OdOqlHandle** slot);
    int BuildAccessors(OdOqlTreeNode* node, OdMemberAccessor* accessors, int32_t n);
    // 0 with result, 3003 for a null value met on the way (result may still be made).
    int AccessMember(OdOqlHandle* element, OdMemberAccessor* accessors, int32_t n,
                     OdOqlHandle*& result);

    // ---- statements ----
    int HandleQueryProgram(OdOqlHandle** slot);
    int HandleDefine(OdOqlHandle** slot);
    int HandleDefineExtent(OdOqlHandle** slot);
    int HandleSelect(OdOqlHandle** slot);
    int HandleFrom(OdOqlHandle** slot);
    int HandleVariableDecl(OdOqlHandle** slot);
    int HandleIn(OdOqlHandle** slot);
    int HandleSort(OdOqlHandle** slot);
    int HandleSortDirection(OdOqlHandle** slot);
    // The declaration and condition of exists / for all (CurrentNode); scopeEntered 1 when the
    // creator's SelectLevel was raised (the caller lowers it).
    int HandleQuantifierSelect(OdOqlHandle** slot, int& scopeEntered);

    // ---- expressions ----
    int HandleComparison(OdOqlHandle** slot);
    int HandleBoolean(OdOqlHandle** slot);
    int HandleElement(OdOqlHandle** slot);
    int HandleArithmetic(OdOqlHandle** slot);
    int HandlePathExpression(OdOqlHandle** slot);
    int HandleIdentifier(OdOqlHandle** slot);
    int HandleBasicType(OdOqlHandle** slot);
    int HandleCreate(OdOqlHandle** slot);
    int HandleCount(OdOqlHandle** slot);
    int HandleExists(OdOqlHandle** slot);
    int HandleForAll(OdOqlHandle** slot);

    OdQuery* GetQuery() const { return Query; }
    OdQueryCreator* GetCreator() const { return Creator; }
    OdOqlTree* GetTree() const { return Tree; }
    OdSymbolAssocList* GetAssociations() const { return Associations; }
    int32_t GetPhase() const { return Phase; }
    OdSymbol* GetQuerySymbol() const { return QuerySymbol; }
    OdOqlTreeNode* GetCurrentNode() const { return CurrentNode; }
    uint16_t GetDeliverResult() const { return DeliverResult; }
    // The handler of a node kind, or null.
    Handler GetHandler(int32_t kind) const;

private:
    void InitHandlers();
    void AddError(int32_t code, const char* text);
    void AddError(int32_t code, const OdString& text);
    // The level rule after a condition was built: ConditionSymbol goes back to saved when that
    // one lies nearer the extent; then the queries of node's variable chain down to
    // ConditionSymbol's level are linked.
    int ApplyLevelRule(OdSymbol* saved, OdOqlTreeNode* node);
    // Pre-scan of a select's or quantifier's condition: the new condition state, or a status
    // below 0.
    int PreScanCondition(OdOqlHandle** slot, OdOqlTreeNode* condition, int32_t& state);
    // A cached constant of node's symbol as a new owning constant handle of typeId and name.
    OdOqlHandle* CachedConstant(OdOqlTreeNode* node, char typeId, const char* name);
    // The bytes of handle become the constant value of node's symbol.
    void CacheConstant(OdOqlTreeNode* node, OdOqlHandle* handle);
    // A new owning boolean constant handle.
    OdOqlHandle* MakeBoolean(bool value, const char* name);
    // The size of one value of a type id in the database's type manager (0 without).
    int32_t ValueSize(OdBase* base, char typeId) const;
    // A copy of the name's bound value for the slot (the value is shared, see the file's head).
    void PutBoundCopy(OdOqlHandle** slot, OdSymbol* symbol);
    // Pushes node's symbol as the creator's next value when node carries the value mark.
    int PushMarked(OdOqlTreeNode* node, int status);

    OdBase* Base;
    OdOqlTree* Tree;
    OdOqlTypeSys* TypeSys;
    OdOqlErrorMgr* ErrorMgr;
    OdQueryCreator* Creator;
    OdOqlCalculator* Calculator;
    int32_t Phase = PhaseEvaluate;
    OdSymbol* QuerySymbol = nullptr;
    OdOqlTreeNode* CurrentNode = nullptr;
    OdQuery* Query = nullptr;
    uint16_t DeliverResult;
    OdSymbolAssocList* Associations;
    OdSymbol* ConditionSymbol = nullptr;
    Handler Handlers[104];
};
