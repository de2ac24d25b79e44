// The analyser object: handler table, dispatch, the run driver (a query program, or a condition on
// a receiver class) and the small routines every handler shares.
#include <odquery/odoqlanalyser.h>

#include <odquery/odoqlcalculator.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqlorganizer.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odmeta.h>
#include <odcore/odobjset.h>
#include <odcore/odquery.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>

namespace {

// Walks an OQL parse tree by node kind and turns it into kernel queries or a delivered result.
// RunOnContainer and RunOnSet record the receiver in the creator and then call Run, which either
// dispatches the whole tree or treats it as a condition on the receiver class. Dispatch sends a
// node to its handler, and handlers share state through CurrentNode, ConditionSymbol, QuerySymbol
// and Phase. A condition run prescans for a constant, organizes the tree, analyses order and
// condition, then goes through PrepareQuery and FinishQuery. Reset clears the symbols and the
// phase before the analyser is used again.
constexpr int kNotSupported = -3001;
constexpr int kIllegalType = -3002;
constexpr int kSyntax = -3003;
constexpr int kTreeCorrupted = -3007;
constexpr int kNoQuery = -3017;
constexpr int kFatal = -3099;
constexpr char kBooleanTypeId = 27;

// One value of typeId made by the type manager a base-type handle frees it with.
void* NewValue(OdBase* base, char typeId) {
    // Without a base, or with a base that has no type manager, a temporary OdTypeMgr makes the
    // value.
    OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
    return types ? types->Create(typeId, 1) : OdTypeMgr().Create(typeId, 1);
}

}  // namespace

// The creator, the calculator and the association list belong to the analyser and go with its
// destructor. The base, tree, type system and error manager are borrowed and must outlive it.
OdOqlAnalyser::OdOqlAnalyser(OdBase* base, OdOqlTree* tree, OdOqlTypeSys* typeSys,
                             OdOqlErrorMgr* errorMgr, uint16_t deliverResult)
    : Base(base),
      Tree(tree),
      TypeSys(typeSys),
      ErrorMgr(errorMgr),
      Creator(new OdQueryCreator(base, typeSys, errorMgr)),
      Calculator(new OdOqlCalculator(base)),
      DeliverResult(deliverResult),
      Associations(new OdSymbolAssocList) {
    // The tree may be null here; SetTree then supplies it, and until that happens Run stops with
    // kTreeCorrupted.
    if (tree) CurrentNode = tree->RootNode;
    InitHandlers();
}

OdOqlAnalyser::~OdOqlAnalyser() {
    delete Associations;
    delete Calculator;
    delete Creator;
}

// The table is cleared first, so a kind that no set() call lists stays null and Dispatch reports
// it as not supported. set() indexes without a range check, so a new kind must lie below
// OdNK_COUNT_KINDS, the bound GetHandler tests.
void OdOqlAnalyser::InitHandlers() {
    for (Handler& h : Handlers) h = nullptr;
    auto set = [this](std::initializer_list<int32_t> kinds, Handler handler) {
        for (int32_t kind : kinds) Handlers[kind] = handler;
    };
    set({OdNK_QUERY_PROG}, &OdOqlAnalyser::HandleQueryProgram);
    set({OdNK_DEFINE}, &OdOqlAnalyser::HandleDefine);
    set({OdNK_DEFINE_EXTENT}, &OdOqlAnalyser::HandleDefineExtent);
    set({OdNK_SF, OdNK_SFG, OdNK_SFW, OdNK_SFWG}, &OdOqlAnalyser::HandleSelect);
    set({OdNK_FROM}, &OdOqlAnalyser::HandleFrom);
    set({OdNK_VARIABLE_DECL}, &OdOqlAnalyser::HandleVariableDecl);
    set({OdNK_IN}, &OdOqlAnalyser::HandleIn);
    set({OdNK_SORT}, &OdOqlAnalyser::HandleSort);
    set({OdNK_SORT_ASC, OdNK_SORT_DESC}, &OdOqlAnalyser::HandleSortDirection);
    set({OdNK_EQUAL, OdNK_EQUAL_FT, OdNK_DIFF, OdNK_LESS_THEN, OdNK_LESS_EQUAL,
         OdNK_GREATER_THEN, OdNK_GREATER_EQUAL, OdNK_LIKE},
        &OdOqlAnalyser::HandleComparison);
    set({OdNK_AND, OdNK_OR, OdNK_NOT}, &OdOqlAnalyser::HandleBoolean);
    set({OdNK_ELEMENT}, &OdOqlAnalyser::HandleElement);
    set({OdNK_PLUS, OdNK_MINUS, OdNK_MULT, OdNK_DIV, OdNK_MOD, OdNK_UNARY_PLUS,
         OdNK_UNARY_MINUS},
        &OdOqlAnalyser::HandleArithmetic);
    set({OdNK_PATH_EXPR}, &OdOqlAnalyser::HandlePathExpression);
    set({OdNK_ID}, &OdOqlAnalyser::HandleIdentifier);
    // A parameter is a literal of the value bound to it.
    set({OdNK_CHAR, OdNK_INT, OdNK_FLOAT, OdNK_STRING, OdNK_TRUE, OdNK_FALSE, OdNK_ARGUMENT},
        &OdOqlAnalyser::HandleBasicType);
    set({OdNK_CREATE}, &OdOqlAnalyser::HandleCreate);
    set({OdNK_COUNT}, &OdOqlAnalyser::HandleCount);
    set({OdNK_EXISTS}, &OdOqlAnalyser::HandleExists);
    set({OdNK_FORALL}, &OdOqlAnalyser::HandleForAll);
}

OdOqlAnalyser::Handler OdOqlAnalyser::GetHandler(int32_t kind) const {
    return kind >= 0 && kind < OdNK_COUNT_KINDS ? Handlers[kind] : nullptr;
}

void OdOqlAnalyser::AddError(int32_t code, const char* text) {
    ErrorMgr->AddError(code, OdString(text ? text : ""));
}

void OdOqlAnalyser::AddError(int32_t code, const OdString& text) {
    ErrorMgr->AddError(code, text);
}

// Tree, CurrentNode and DeliverResult keep their values; a new tree comes in through SetTree.
// Clearing QuerySymbol matters because Run prepares a receiver condition only while it is null.
void OdOqlAnalyser::Reset() {
    Creator->Reset();
    Associations->Clear(1);
    QuerySymbol = nullptr;
    ConditionSymbol = nullptr;
    Phase = PhaseEvaluate;
}

void OdOqlAnalyser::SetTree(OdOqlTree* tree) {
    Tree = tree;
    CurrentNode = tree ? tree->RootNode : nullptr;
}

void OdOqlAnalyser::SetResultKind(int32_t kind) { Creator->ResultKind = kind; }

int OdOqlAnalyser::Dispatch(OdOqlHandle** slot, OdOqlTreeNode* node) {
    if (!node) {
        AddError(kTreeCorrupted, "oql parsetree corrupted");
        return kTreeCorrupted;
    }
    // Handlers dispatch their children through this same method, so the parent's node is put back
    // afterwards and a handler can still rely on CurrentNode after visiting a child.
    OdOqlTreeNode* saved = CurrentNode;
    CurrentNode = node;
    int status;
    if (Handler handler = GetHandler(node->Kind)) {
        status = (this->*handler)(slot);
    } else {
        AddError(kNotSupported, OdOqlErrMsgTable().Get(static_cast<int16_t>(node->Kind)));
        status = kNotSupported;
    }
    CurrentNode = saved;
    return status;
}

// Gives 1 for true, 0 for false and -1 when the slot holds no boolean base value. A boolean handle
// without data counts as false.
int OdOqlAnalyser::ConstantTruth(OdOqlHandle** slot) {
    OdOqlHandle* handle = slot ? *slot : nullptr;
    OdOqlBaseTypeHandle* value = handle ? handle->asBaseTypeHandle() : nullptr;
    if (!value || value->GetTypeId() != kBooleanTypeId) return -1;
    const auto* byte = static_cast<const unsigned char*>(value->GetVoidPtr());
    return byte && *byte ? 1 : 0;
}

void OdOqlAnalyser::PropagateLevel(OdSymbol* symbol, int32_t level) {
    OdOqlPropagateLevel(symbol, level);
}

// Evaluates the condition once, ahead of the real analysis, to learn whether it folds to a
// constant. state is written only for a boolean constant, so the caller must preset it to
// kRealCondition. The slot should be empty on entry, since a leftover handle would be read as the
// condition's value.
int OdOqlAnalyser::PreScanCondition(OdOqlHandle** slot, OdOqlTreeNode* condition,
                                    int32_t& state) {
    const int32_t savedPhase = Phase;
    const uint16_t savedDeliver = DeliverResult;
    const int32_t savedKind = Creator->ResultKind;
    Phase = PhasePreScan;
    DeliverResult = 1;
    Creator->ResultKind = OdQueryCreator::kDeliverOnDemandSet;
    int status = Dispatch(slot, condition);
    // Restored before the status is looked at, so a failed prescan leaves the analyser's settings
    // as they were too.
    DeliverResult = savedDeliver;
    Creator->ResultKind = savedKind;
    Phase = savedPhase;
    if (status >= 0 && *slot) {
        switch (ConstantTruth(slot)) {
        case 0: state = kConstantFalse; break;
        case 1: state = kConstantTrue; break;
        // A value came back but it is not a boolean, so it cannot serve as a condition.
        default: status = kIllegalType;
        }
    }
    // The prescan value served only for the test; the slot returns to the caller empty, on failure
    // as well.
    delete *slot;
    *slot = nullptr;
    return status;
}

// Keeps the lower level of saved and ConditionSymbol, then builds nested queries if the node's own
// variable lies deeper. With saved at level 0 and both ConditionSymbol and the variable at level
// 1, ConditionSymbol becomes saved, 0 is below 1, and the nested queries are built. With all three
// at level 1 nothing happens.
int OdOqlAnalyser::ApplyLevelRule(OdSymbol* saved, OdOqlTreeNode* node) {
    if (saved && ConditionSymbol && saved->GetBase()->Level < ConditionSymbol->GetBase()->Level)
        ConditionSymbol = saved;
    OdSymbol* iteration = node ? node->AnalyserResult : nullptr;
    if (!ConditionSymbol || !iteration) return 0;
    if (ConditionSymbol->GetBase()->Level >= iteration->GetBase()->Level) return 0;
    // From the node's variable outwards along its associations, down to ConditionSymbol.
    OdOqlTreeNode* start = node;
    OdSymbol* symbol = iteration;
    return BuildNestedQueries(start, symbol);
}

int OdOqlAnalyser::Run(OdOqlHandle** slot, OdMetaType* receiverMeta) {
    OdOqlTreeNode* root = Tree ? Tree->RootNode : nullptr;
    if (!root) {
        AddError(kTreeCorrupted, "oql parsetree corrupted");
        return kTreeCorrupted;
    }
    OdOqlTreeNode* first = root->GetChild(0);
    // Without a receiver class, or when the first child is a select with clauses, the tree is a
    // complete program and its handlers do all the work.
    if (!receiverMeta || (first && OdOqlTree::IsSelectWithClauses(first)))
        return Dispatch(slot, root);

    // A condition on the receiver class: the root's first child is the condition, its second
    // the order clause.
    OdOqlTreeNode* condition = first;
    OdOqlTreeNode* order = root->GetChild(1);
    int status = 0;
    // Needs ResultContainer already set, which is why RunOnContainer and RunOnSet store it before
    // calling Run.
    Creator->CreateResultSet(receiverMeta->GetTypeName(), 0, Creator->ResultContainer);

    OdSymbol* self = Tree->GetSymTab() ? Tree->GetSymTab()->Find("this", 0) : nullptr;
    if (!self) {
        status = kSyntax;
        AddError(kSyntax, "the condition names no 'this'");
    } else if (OdOqlTreeNode* node = Tree->NewLeaf(OdNK_ID, "this", nullptr)) {
        Tree->ThisNode = node;
        // The receiver gets level 0, the reference against which ApplyLevelRule compares the other
        // variables.
        PropagateLevel(self, 0);
        // The root carries the receiver's symbol from here on: the order clause, the condition and
        // the final choice of query symbol all start from it.
        root->AnalyserResult = self;
    } else {
        status = kFatal;
    }
    if (status < 0) return status;

    // AnalyserLink records how the condition turned out. A missing condition counts as constant
    // true; otherwise the prescan decides, and kRealCondition stands unless a boolean constant was
    // found.
    root->AnalyserLink = kRealCondition;
    if (!condition) {
        root->AnalyserLink = kConstantTrue;
    } else {
        int32_t state = kRealCondition;
        status = PreScanCondition(slot, condition, state);
        if (status < 0) return status;
        root->AnalyserLink = state;
    }
    if (root->AnalyserLink == kRealCondition) {
        // Only a real condition is organized, since a constant one is never dispatched again. The
        // condition goes in by address, so the dispatch further down uses whichever node Organize
        // leaves there.
        OdOqlTreeOrganizer organizer(Tree, Associations, nullptr);
        uint16_t added = 0;
        status = organizer.Organize(root, nullptr, &condition, order, added);
        if (status < 0) return status;
    }

    // Set after the prescan, which restores the phase it found. From here handlers build the
    // query, and the phase stays this way until Reset.
    Phase = PhaseCondition;
    if (order) {
        if (!OdOqlTree::IsClauseKind(order)) {
            AddError(kSyntax, "order clause expected");
            return kSyntax;
        }
        // The order clause works on the receiver's symbol; the earlier ConditionSymbol returns
        // before the status check, so an error does not leave it changed.
        OdSymbol* saved = ConditionSymbol;
        ConditionSymbol = root->AnalyserResult;
        Creator->PutBoolOp(1, ConditionSymbol);
        OdOqlHandle* temp = nullptr;
        status = Dispatch(&temp, order);
        delete temp;
        ConditionSymbol = saved;
        if (status < 0) return status;
    }

    // Passed to PrepareQuery: 1 for a constant true or missing condition, 0 for constant false, -1
    // for a real condition, which leaves the query's constant unset.
    int constant = 1;
    if (root->AnalyserLink == kRealCondition) {
        constant = -1;
        OdSymbol* saved = ConditionSymbol;
        ConditionSymbol = root->AnalyserResult;
        OdOqlHandle* temp = nullptr;
        status = Dispatch(&temp, condition);
        delete temp;
        // The condition's handlers may have moved ConditionSymbol, so the root takes the symbol
        // they ended on before the level rule compares it with the saved one.
        root->AnalyserResult = ConditionSymbol;
        if (status >= 0) status = ApplyLevelRule(saved, root);
        if (status < 0) return status;
    } else if (root->AnalyserLink == kConstantFalse) {
        constant = 0;
    }

    // A QuerySymbol already set at this point means this step must not prepare another query. A
    // run that only builds queries returns its status; a delivering run is refused, as it can hand
    // back just one result.
    if (!QuerySymbol) {
        ChooseQuerySymbol(root->AnalyserResult);
        status = PrepareQuery(constant);
        if (status >= 0) status = FinishQuery(slot);
        return status;
    }
    if (DeliverResult == 0) return status;
    AddError(kSyntax, "a receiver condition runs one query");
    return kSyntax;
}

int OdOqlAnalyser::RunOnContainer(OdOqlHandle** slot, OdBasicContainer* container,
                                  const OdClassId& classId, OdBasicContainer* resultContainer) {
    Creator->SetReceiverContainer(container, classId);
    Creator->ResultContainer = resultContainer;
    OdMetaType* meta = nullptr;
    // With neither a container nor a class the meta type stays null, and Run treats the tree as a
    // complete program.
    if (container || classId.GetClass() != 0) {
        OdClassId id = classId;
        meta = GetMetaType(Base, id);
    }
    return Run(slot, meta);
}

int OdOqlAnalyser::RunOnSet(OdOqlHandle** slot, OdAllSet* allSet,
                            OdBasicContainer* resultContainer) {
    Creator->SetReceiverAllSet(allSet);
    Creator->ResultContainer = resultContainer;
    OdMetaType* meta = nullptr;
    // A null set leaves the meta type null, which makes Run take the program path.
    if (allSet) {
        OdClassId id = allSet->GetDescId();
        meta = GetMetaType(Base, id);
    }
    return Run(slot, meta);
}

// Makes sure QuerySymbol has a query and stores it in Query. A constant of 0 or 1 is stamped on
// the query; -1 leaves it to its own condition. For example, constant 0 in a delivering run still
// creates a query, marked constant false, while constant 1 in a run that does not deliver creates
// one marked true.
int OdOqlAnalyser::PrepareQuery(int constant) {
    if (!QuerySymbol) return kIllegalType;
    int status = 0;
    OdQuery* query = Creator->GetFinalQuery(QuerySymbol, status, 0);
    // Without any condition a delivering run needs no kernel query: the extent (or the source
    // set) itself is the result.
    if (!query && status == 0 && constant == 1 && DeliverResult) return 0;
    if (!query && status == 0) {
        status = Creator->CreateQuery(QuerySymbol);
        if (status == 0) query = Creator->GetFinalQuery(QuerySymbol, status, 0);
    }
    // An error status is passed on; no query without an error becomes kNoQuery.
    if (!query) return status != 0 ? status : kNoQuery;
    if (constant >= 0) query->SetConstant(constant != 0 ? 1 : 0);
    Query = query;
    return 0;
}

// A delivering run executes the query and returns its handle in the slot. Otherwise nothing is
// executed: the final query is stored in Query and HandOverQueries is called.
int OdOqlAnalyser::FinishQuery(OdOqlHandle** slot) {
    if (DeliverResult) {
        const int status = Creator->RunQuery(QuerySymbol);
        if (status < 0) return status;
        delete *slot;
        *slot = Creator->ResultHandle;
        // Ownership has moved to the slot, so the creator must let go of the handle or two owners
        // would hold it.
        Creator->ResultHandle = nullptr;
        return status;
    }
    int status = 0;
    OdQuery* query = Creator->GetFinalQuery(QuerySymbol, status, 1);
    if (status < 0 || !query) return kNoQuery;
    Query = query;
    HandOverQueries();
    return 0;
}

// ---- constants shared by the handlers ----------------------------------------------------------

int32_t OdOqlAnalyser::ValueSize(OdBase* base, char typeId) const {
    OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
    const int32_t size = types ? types->MemLenGet(typeId, 1) : OdTypeMgr().MemLenGet(typeId, 1);
    // A negative length becomes 0, which the callers take as no usable size.
    return size > 0 ? size : 0;
}

// Stores the constant on the node's symbol, where CachedConstant finds it on a later visit.
// Missing pieces or an unknown size just skip the caching, with no error reported.
void OdOqlAnalyser::CacheConstant(OdOqlTreeNode* node, OdOqlHandle* handle) {
    OdOqlBaseTypeHandle* value = handle ? handle->asBaseTypeHandle() : nullptr;
    if (!node || !node->Symbol || !value || !value->GetVoidPtr()) return;
    // The handle's own base is asked first, because its type manager knows the value's type; the
    // analyser's base is the fallback.
    const int32_t size = ValueSize(value->GetBase() ? value->GetBase() : Base, value->GetTypeId());
    if (size <= 0) return;
    node->Symbol->SetValue(new OdOqlDirectValue(value->GetVoidPtr(), size));
}

OdOqlHandle* OdOqlAnalyser::CachedConstant(OdOqlTreeNode* node, char typeId, const char* name) {
    OdOqlValue* cached = node && node->Symbol ? node->Symbol->GetValue() : nullptr;
    // Null means nothing is cached, so the caller has to compute the constant itself.
    if (!cached || !cached->GetData()) return nullptr;
    // A fresh copy the new handle owns, allocated as the type manager frees it.
    const int32_t size = ValueSize(Base, typeId);
    void* copy = size > 0 ? NewValue(Base, typeId) : nullptr;
    if (!copy) return nullptr;
    // Copies the smaller of the two sizes, so neither buffer is overrun: 4 cached bytes for an
    // 8-byte type copy 4, and 8 cached bytes for a 4-byte type also copy 4.
    std::memcpy(copy, cached->GetData(),
                static_cast<size_t>(std::min<int32_t>(size, cached->GetSize())));
    const OdString label(name);
    return new OdOqlBaseTypeHandle(copy, typeId, Base, &label, 1);
}

// Builds a one-byte boolean, 1 or 0, in the form ConstantTruth reads back. Returns null if no
// value could be created.
OdOqlHandle* OdOqlAnalyser::MakeBoolean(bool value, const char* name) {
    void* byte = NewValue(Base, kBooleanTypeId);
    if (!byte) return nullptr;
    *static_cast<unsigned char*>(byte) = value ? 1 : 0;
    const OdString label(name);
    return new OdOqlBaseTypeHandle(byte, kBooleanTypeId, Base, &label, 1);
}

// Replaces the slot's content with a handle made from the symbol's bound one, which stays with the
// symbol. The new handle is made before the old one is deleted, so with nothing bound, or a failed
// copy, the slot stays as it was.
void OdOqlAnalyser::PutBoundCopy(OdOqlHandle** slot, OdSymbol* symbol) {
    OdOqlHandle* bound = symbol ? symbol->GetHandle() : nullptr;
    if (!bound) return;
    OdOqlHandle* copy = OdOqlHandle::ShareValue(bound);
    if (!copy) return;
    delete *slot;
    *slot = copy;
}

// Pushes the node's symbol only if the status is exactly 0 and the node is marked. Any other
// status passes through unchanged, so a handler can end by returning this call.
int OdOqlAnalyser::PushMarked(OdOqlTreeNode* node, int status) {
    if (status == 0 && node && node->AnalyserMark) return Creator->PushValue(node->Symbol);
    return status;
}
