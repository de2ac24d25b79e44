// The analyser's statement handlers: programs, define, define extent, selects with their FROM
// part, variable declarations and order clauses, the membership test, and the declaration part of
// exists and for all.
#include <odquery/odoqlanalyser.h>

#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqlorganizer.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odcore/odallset.h>
#include <odcore/odobjset.h>

#include <memory>
#include <string>

namespace {

// All of these codes are negative, kSyntaxWarning included, so the handlers' `status >= 0` tests
// stop at them while zero and positive results go on.
constexpr int kIllegalType = -3002;
constexpr int kSyntax = -3003;
constexpr int kSyntaxWarning = -3004;
constexpr int kTreeCorrupted = -3007;
constexpr int kMissingChild = -3008;

// Yields an empty string for a missing symbol or tag, because the messages are built with
// std::string, which must not be given a null pointer.
const char* TagOf(OdSymbol* symbol) { return symbol && symbol->GetTag() ? symbol->GetTag() : ""; }
const char* TagOf(OdOqlTreeNode* node) { return node ? TagOf(node->Symbol) : ""; }

OdString Text(const std::string& text) { return OdString(text.c_str()); }

// A handle that leaves the creator's hands (bound to a name) no longer refers to the creator's
// list element: the element goes now when the creator handed its set over.
void DetachFromCreator(OdOqlHandle* handle) {
    // Without a handle, or with a handle that has no association, there is nothing to detach.
    OdQueryCreatorAssociation* association = handle ? handle->GetAssociation() : nullptr;
    if (!association) return;
    // Find has to confirm that the element is still in the list before the next line reads
    // HandedOver from it. An element that is listed but not handed over keeps its association, so
    // the handle goes on referring to the creator's set.
    const bool listed = association->List && association->Element &&
                        association->List->Find(association->Element) == association->Element;
    if (listed && !static_cast<OdQCListObj*>(association->Element)->HandedOver) return;
    handle->ReleaseAssociation();
}

// The variable and the collection of a declaration; a declaration of one child names the
// collection only and its variable is the given stand-in.
void ReadDeclaration(OdOqlTreeNode* decl, OdOqlTreeNode* standIn, OdOqlTreeNode*& variable,
                     OdOqlTreeNode*& collection) {
    // Both outputs are cleared first, so a null declaration leaves them null and the callers can
    // test them.
    variable = collection = nullptr;
    if (!decl) return;
    if (decl->GetChildCount() == 1) {
        variable = standIn;
        collection = decl->GetChild(0);
    } else {
        variable = decl->GetChild(0);
        collection = decl->GetChild(1);
    }
}

// The iteration symbol of a declaration: the variable's when it runs over an extent (the
// collection is a name), else the symbol the collection starts from.
OdSymbol* IterationSymbol(OdOqlTreeNode* variable, OdOqlTreeNode* collection, bool& overExtent) {
    // Only the node kind decides. For `p in Persons` the collection is a plain name, so the symbol
    // of `p` is returned and overExtent is true. For `c in p.children` the collection is a path,
    // so the symbol of its first step `p` is returned and overExtent is false. A collection
    // without children gives its own symbol.
    overExtent = collection && collection->Kind == OdNK_ID;
    if (overExtent) return variable ? variable->Symbol : nullptr;
    if (!collection) return nullptr;
    OdOqlTreeNode* first = collection->GetChild(0);
    return first ? first->Symbol : collection->Symbol;
}

}  // namespace

// Works in two passes. The first only checks the order of the children, so a misplaced clause is
// refused before any statement has run; the second dispatches them in order.
int OdOqlAnalyser::HandleQueryProgram(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    const int32_t count = node->GetChildCount();
    bool selectWithClauses = false;
    for (int32_t i = 0; i < count; ++i) {
        OdOqlTreeNode* child = node->GetChild(i);
        // The flag is tested before this child can set it, so only a clause standing after a
        // select that already carries its clauses is refused.
        if (selectWithClauses && OdOqlTree::IsClauseKind(child)) return kSyntax;
        if (OdOqlTree::IsSelectWithClauses(child)) selectWithClauses = true;
    }
    int status = 0;
    // The statements share one slot, and a negative status ends the loop. The returned status is
    // that of the last statement dispatched, or 0 for an empty program.
    for (int32_t i = 0; i < count && status >= 0; ++i) status = Dispatch(slot, node->GetChild(i));
    return status;
}

// Binds the result of a query to a name. The handle moves from the slot to the name's symbol, so a
// successful define leaves nothing in the slot for the caller to delete or deliver.
int OdOqlAnalyser::HandleDefine(OdOqlHandle** slot) {
    if (Phase == PhasePreScan) return 0;
    OdOqlTreeNode* name = CurrentNode->GetChild(0);
    OdOqlTreeNode* query = CurrentNode->GetChild(1);
    int status = 0;
    if (!name || !query || !name->Symbol) {
        status = kTreeCorrupted;
    } else {
        status = Dispatch(slot, query);
        // Only a status of exactly 0 binds the name. A query that succeeds without producing a
        // handle leaves the name as it was and is not an error.
        if (status == 0 && *slot) {
            // The name keeps the value as it comes: a result the handle owns stays owned by it,
            // a view of a value kept elsewhere stays a view (never a second owner).
            DetachFromCreator(*slot);
            name->Symbol->SetHandle(*slot);
            *slot = nullptr;
        }
    }
    // The creator is reset after success and failure alike, so no state of this query reaches the
    // next statement. The detaching above has to come first, while the handle's association can
    // still be looked up.
    Creator->Reset();
    if (status != 0) AddError(status, "handling define statement");
    return status;
}

// Binds a name to the extent of a class without running a query: the class id is taken from the
// type of the second child and the name receives a handle on that class's set.
int OdOqlAnalyser::HandleDefineExtent(OdOqlHandle** slot) {
    if (Phase == PhasePreScan) return 0;
    OdOqlTreeNode* name = CurrentNode->GetChild(0);
    OdOqlTreeNode* className = CurrentNode->GetChild(1);
    int status = 0;
    if (!name || !className || !name->Symbol) {
        status = kTreeCorrupted;
    } else {
        // The name is dispatched as a declaration rather than as a value to evaluate. The former
        // phase comes back at the end of this branch, whether or not it succeeded.
        const int32_t savedPhase = Phase;
        Phase = PhaseDeclare;
        status = Dispatch(slot, name);
        // The class is reached through the symbol's type and that type's element class. Any
        // missing step leaves cls null, which is reported below as an illegal type, but only when
        // dispatching the name has succeeded.
        OdOqlType* type = className->Symbol ? className->Symbol->GetType() : nullptr;
        OdOqlType* element = type ? type->GetElementClass() : nullptr;
        OdOqlClass* cls = element ? element->AsClass() : nullptr;
        if (status == 0) {
            if (!cls) {
                status = kIllegalType;
                AddError(status, Text(std::string("class type expected for '") +
                                      TagOf(className) + "'"));
            } else {
                const OdClassId classId = cls->GetClassId();
                OdAllSet* extent = Creator->FindAllSet(classId);
                Creator->MarkAllSetUsed(classId, 1);
                // FindAllSet may find no set, in which case the handle takes the analyser's own
                // base instead of the set's. The flag is 1 only when the creator has no receiver
                // set.
                auto* handle = new OdOqlAllSetHandle(
                    extent, extent ? extent->GetBase() : Base,
                    Creator->GetReceiverAllSet() == nullptr ? 1 : 0, nullptr);
                // The name owns the handle; the creator's reset below must not destroy it.
                name->Symbol->SetHandle(handle);
                // Dispatching the name may have left a handle in the slot. A definition delivers
                // no value, so that handle is dropped here.
                delete *slot;
                *slot = nullptr;
            }
        }
        Phase = savedPhase;
    }
    Creator->Reset();
    if (status != 0) AddError(status, "handling extent definition");
    return status;
}

// Handles a select in one visit or two. Over an extent, the first visit prepares the condition,
// builds the query and runs it. Over a path or sub-query, the first visit only chooses the
// iteration symbol and organises the condition; a later visit, recognised by AnalyserLink,
// dispatches condition and projection and leaves PrepareQuery and FinishQuery out.
int OdOqlAnalyser::HandleSelect(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* projection = node->GetChild(0);
    OdOqlTreeNode* from = node->GetChild(1);
    OdOqlTreeNode* condition = nullptr;
    OdOqlTreeNode* order = nullptr;
    // The meaning of the third child depends on the node kind: a condition for OdNK_SFW, an order
    // clause for OdNK_SFG. OdNK_SFWG has both, condition first. Other kinds have only projection
    // and FROM part.
    switch (node->Kind) {
    case OdNK_SFW: condition = node->GetChild(2); break;
    case OdNK_SFG: order = node->GetChild(2); break;
    case OdNK_SFWG:
        condition = node->GetChild(2);
        order = node->GetChild(3);
        break;
    default: break;
    }
    const int32_t savedPhase = Phase;
    int status = 0;

    // The iteration symbol, chosen on the first visit.
    const bool firstVisit = node->AnalyserLink == kNotAnalysed;
    bool overExtent = false;
    if (firstVisit) {
        // Only the first declaration of the FROM part decides what the select iterates over.
        OdOqlTreeNode* decl = from ? from->GetChild(0) : nullptr;
        if (!projection || !decl || decl->Kind != OdNK_VARIABLE_DECL) {
            status = kSyntax;
        } else {
            OdOqlTreeNode *variable, *collection;
            // In a declaration of one child, such as `from Persons`, the projection stands in for
            // the variable.
            ReadDeclaration(decl, projection, variable, collection);
            OdSymbol* iteration = IterationSymbol(variable, collection, overExtent);
            PropagateLevel(iteration, ComputeLevel(iteration));
            node->AnalyserResult = iteration;
            // On the first visit an order clause is accepted only when the select runs over an
            // extent.
            if (!overExtent && order) status = kSyntax;
        }
    }
    // This early return is allowed only because no scope state has been changed yet. From the next
    // step on, every path has to reach the restoring code at the end.
    if (status != 0) {
        AddError(status, "select .. from .. where ..");
        return status;
    }
    if (overExtent) ++Creator->SelectLevel;

    // The select's scope.
    OdOqlTreeNode* savedThis = Tree->ThisNode;
    // HandleVariableDecl reads ThisNode as the variable of a one-child declaration, so it must be
    // set before the FROM part is dispatched.
    Tree->ThisNode = projection;
    OdObjectSet* savedSourceObjects = Creator->SourceObjectSet;
    OdOnDemandSet* savedSourceReferences = Creator->SourceOnDemandSet;
    // The sources are emptied so that a sub-query in this FROM part can set its own through
    // SetSourceFromHandle. The saved pointers give the enclosing select its sources back
    // afterwards.
    Creator->SourceObjectSet = nullptr;
    Creator->SourceOnDemandSet = nullptr;
    OdSymbolAssocList* savedAssociations = Associations;
    // Associations added by this select's declarations go into a copy, which is deleted at the
    // end, so they cannot be found from the enclosing select.
    Associations = savedAssociations->Copy();
    OdSymbol* savedQuerySymbol = QuerySymbol;

    // HandleVariableDecl returns at once during PhasePreScan. The FROM part is therefore
    // dispatched in PhaseCondition, even when the select itself was reached by a pre-scan.
    Phase = PhaseCondition;
    OdOqlHandle* temp = nullptr;
    status = Dispatch(&temp, from);
    Phase = savedPhase;
    delete temp;
    temp = nullptr;

    if (status == 0 && firstVisit) {
        int32_t state = kRealCondition;
        if (!condition) {
            state = kConstantTrue;
        } else {
            status = PreScanCondition(slot, condition, state);
        }
        // A constantly false condition needs no organising. A constantly true or absent one does,
        // since the organiser may add conditions of its own: a select without a condition starts
        // as kConstantTrue, and a nonzero `added` turns it into kRealCondition, so that the
        // condition is dispatched below.
        if (status >= 0 && (state == kRealCondition || state == kConstantTrue)) {
            OdOqlTreeOrganizer organizer(Tree, Associations, nullptr);
            uint16_t added = 0;
            status = organizer.Organize(node, from, &condition, order, added);
            if (status == 0 && added && state == kConstantTrue) state = kRealCondition;
        }
        // Storing the state also marks the node as analysed. This happens after a failed pre-scan
        // too, so a later visit no longer counts as the first.
        node->AnalyserLink = state;
    }

    if (status >= 0 && (overExtent || !firstVisit)) {
        // The pre-scan was given the same slot, so whatever it left there is removed before the
        // projection fills it.
        delete *slot;
        *slot = nullptr;
        Phase = PhaseCondition;
        if (order) {
            if (!OdOqlTree::IsClauseKind(order)) {
                status = kSyntax;
            } else {
                OdSymbol* saved = ConditionSymbol;
                ConditionSymbol = node->AnalyserResult;
                // The boolean operator goes in ahead of the order part, just as HandleSort puts
                // one ahead of its terms. Only the effect on the creator matters, so the handle
                // from the dispatch is thrown away.
                Creator->PutBoolOp(1, ConditionSymbol);
                status = Dispatch(&temp, order);
                delete temp;
                temp = nullptr;
                ConditionSymbol = saved;
            }
        }
        // Tells PrepareQuery what is known about the condition: 1 for constantly true, 0 for
        // constantly false, and -1 when it has to be evaluated.
        int constant = 1;
        if (status >= 0) {
            if (node->AnalyserLink == kRealCondition) {
                constant = -1;
                OdSymbol* saved = ConditionSymbol;
                ConditionSymbol = node->AnalyserResult;
                status = Dispatch(&temp, condition);
                delete temp;
                temp = nullptr;
                // Dispatching the condition may move ConditionSymbol to another symbol. The one it
                // ended on is kept on the node, and ApplyLevelRule receives it together with the
                // symbol of the enclosing condition.
                node->AnalyserResult = ConditionSymbol;
                if (status >= 0) status = ApplyLevelRule(saved, node);
            } else if (node->AnalyserLink == kConstantFalse) {
                constant = 0;
            }
        }
        if (status >= 0) {
            // Over an extent the projection is dispatched twice: here, before the query is
            // prepared, and again in PhaseResult once FinishQuery has filled the slot.
            Phase = PhaseProjection;
            status = Dispatch(slot, projection);
            Phase = PhaseEvaluate;
        }
        if (status >= 0 && overExtent) {
            status = PrepareQuery(constant);
            if (status >= 0) status = FinishQuery(slot);
        }
        if (status >= 0) {
            Phase = PhaseResult;
            if (overExtent) status = Dispatch(slot, projection);
        }
    }

    // The scope closes on every path.
    QuerySymbol = savedQuerySymbol;
    Creator->SourceObjectSet = savedSourceObjects;
    Creator->SourceOnDemandSet = savedSourceReferences;
    delete Associations;
    Associations = savedAssociations;
    if (overExtent) --Creator->SelectLevel;
    Tree->ThisNode = savedThis;
    Phase = savedPhase;
    if (status < 0) {
        // A failed select delivers nothing, not even the result of its run.
        delete *slot;
        *slot = nullptr;
    }
    if (status != 0) AddError(status, "select .. from .. where ..");
    return status;
}

// Walks the declarations from last to first. With `from Persons p, p.children c`, the declaration
// of `c` is handled before that of `p`.
int OdOqlAnalyser::HandleFrom(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    int status = 0;
    int32_t position = 0;
    for (int32_t i = node->GetChildCount() - 1; i >= 0 && status >= 0; --i) {
        OdOqlTreeNode* child = node->GetChild(i);
        // The message counts from 1, so a failure at child index 1 is reported as the second FROM
        // part.
        position = i + 1;
        if (!child || child->Kind != OdNK_VARIABLE_DECL) {
            status = kMissingChild;
            break;
        }
        status = Dispatch(slot, child);
    }
    if (status != 0)
        AddError(status, Text("handling " + std::to_string(position) +
                              ". 'from' part of select statement"));
    return status;
}

// Treats the collection by its form: a name is dispatched as an extent, a path becomes an
// association that conditions can look up, and anything else is taken as a sub-query whose result
// the variable's symbol keeps.
int OdOqlAnalyser::HandleVariableDecl(OdOqlHandle** slot) {
    if (Phase == PhasePreScan) return 0;
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode *variable, *collection;
    ReadDeclaration(node, Tree->ThisNode, variable, collection);
    if (variable && variable->Symbol) variable->Symbol->DeclNode = node;
    const int32_t savedPhase = Phase;
    Phase = PhaseDeclare;
    int status = 0;
    OdSymbol* symbol = variable ? variable->Symbol : nullptr;
    if (!collection || !symbol ||
        (node->GetChildCount() == 2 && variable->Kind != OdNK_ID)) {
        status = kMissingChild;
    } else if (collection->Kind == OdNK_ID) {
        status = Dispatch(slot, collection);
    } else if (collection->Kind == OdNK_PATH_EXPR) {
        OdOqlType* type = collection->Symbol ? collection->Symbol->GetType() : nullptr;
        if (!type || !type->IsCollection()) {
            status = kIllegalType;
            AddError(status, ": collection type expected in variable declaration");
        } else {
            // An association already present for this symbol is reused, so handling the
            // declaration again does not add a second one.
            OdSymbolAssoc* association = Associations->Find(symbol);
            if (!association) {
                OdOqlTreeNode* first = collection->GetChild(0);
                association = new OdSymbolAssoc(symbol, first ? first->Symbol : nullptr, collection);
                Associations->Add(association, 1);
            }
            association->CountCondition = Creator->CountCond;
            OdSymbol* self = Tree->ThisNode ? Tree->ThisNode->Symbol : nullptr;
            // Only the variable that the select itself stands on keeps the creator's count
            // condition; for other variables it is replaced by an empty one.
            if (symbol != self) association->CountCondition = OdCountCondition{};
        }
    } else {
        OdOqlType* type = collection->Symbol ? collection->Symbol->GetType() : nullptr;
        OdOqlType* variableType = symbol->GetType();
        if (type && type->IsCollection()) {
            status = Dispatch(slot, collection);
            if (status == 0 && *slot) {
                // The variable keeps the sub-query's result for as long as the query lives;
                // the select refers to its set as its source.
                DetachFromCreator(*slot);
                // The symbol takes the handle before its set becomes the source, so the result
                // already has an owner if SetSourceFromHandle fails.
                OdOqlHandle* result = *slot;
                *slot = nullptr;
                symbol->SetHandle(result);
                status = Creator->SetSourceFromHandle(result);
            }
        } else if (variableType && variableType->IsCollection()) {
            // HandleIdentifier works on CurrentNode, so the variable is put there for the call and
            // the declaration is put back afterwards.
            OdOqlTreeNode* savedNode = CurrentNode;
            CurrentNode = variable;
            status = HandleIdentifier(slot);
            CurrentNode = savedNode;
        } else {
            status = kIllegalType;
            AddError(status, "collection type expected for subselect in variable declaration");
        }
    }
    Phase = savedPhase;
    if (status != 0) AddError(status, "handling variable declaration");
    return status;
}

// In the pre-scan this only finds the symbol the test depends on, checks its level and records it
// on the node. In other phases it builds the condition through an association that lasts just for
// this call.
int OdOqlAnalyser::HandleIn(OdOqlHandle** slot) {
    (void)slot;
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* collection = node->GetChild(0);
    OdOqlTreeNode* variable = node->GetChild(1);
    if (!collection || !variable || !variable->Symbol) {
        AddError(kMissingChild, "oql parsetree corrupted");
        return kMissingChild;
    }
    if (Phase == PhasePreScan) {
        OdOqlTreeNode* start =
            collection->Kind == OdNK_PATH_EXPR ? collection->GetChild(0) : collection;
        OdSymbol* symbol = start ? start->Symbol : nullptr;
        const int32_t level = ComputeLevel(symbol);
        // A plain name at level 0 is refused here. The code is called a warning but is negative,
        // so it stops the callers like an error.
        if (collection->Kind == OdNK_ID && level == 0) {
            const std::string name = TagOf(collection);
            AddError(kSyntaxWarning,
                     Text(": The variable '" + name + "' in statement '" + name + " in " +
                          TagOf(variable) +
                          "' should be a path expression or a variable for an embedded "
                          "collection."));
            return kSyntaxWarning;
        }
        PropagateLevel(symbol, level);
        node->AnalyserResult = symbol;
        return 0;
    }
    OdOqlTreeNode* savedNode = CurrentNode;
    CurrentNode = variable;
    OdSymbolAssocList* savedAssociations = Associations;
    // The association is added to a copy of the list, so it is gone again once the condition has
    // been built.
    Associations = savedAssociations->Copy();
    OdSymbolAssoc* association = Associations->Find(variable->Symbol);
    if (!association) {
        OdOqlTreeNode* first = collection->GetChildCount() > 0 ? collection->GetChild(0) : collection;
        association = new OdSymbolAssoc(variable->Symbol, first ? first->Symbol : nullptr,
                                        collection);
        Associations->Add(association, 1);
    }
    association->CountCondition = Creator->CountCond;
    const int32_t savedPhase = Phase;
    Phase = PhaseCondition;
    const int status = BuildQueryCondition();
    Phase = savedPhase;
    delete Associations;
    Associations = savedAssociations;
    CurrentNode = savedNode;
    return status;
}

// Puts operators in prefix order, one ahead of every term but the last. Three terms t1, t2, t3
// become: operator, t1, operator, t2, t3. A single term gets no operator.
int OdOqlAnalyser::HandleSort(OdOqlHandle** slot) {
    (void)slot;
    if (Phase == PhasePreScan) return 0;
    OdOqlTreeNode* node = CurrentNode;
    const uint16_t savedLevel = Creator->SelectLevel;
    const int32_t savedPhase = Phase;
    Phase = PhaseCondition;
    const int32_t count = node->GetChildCount();
    int status = 0;
    for (int32_t i = 0; i < count && status >= 0; ++i) {
        if (count > 1 && i < count - 1) Creator->PutBoolOp(1, ConditionSymbol);
        OdOqlHandle* temp = nullptr;
        status = Dispatch(&temp, node->GetChild(i));
        delete temp;
    }
    // Whatever the terms did to the select level is undone here, on failure as well.
    Creator->SelectLevel = savedLevel;
    Phase = savedPhase;
    return status;
}

int OdOqlAnalyser::HandleSortDirection(OdOqlHandle** slot) {
    (void)slot;
    if (Phase == PhasePreScan) return 0;
    return BuildSortQuery();
}

// Follows the steps of HandleSelect for the declaration of a quantifier, with the variable itself
// as projection. SelectLevel stays raised on return: scopeEntered is 1 in that case, and the
// caller has to lower the level. Failures are returned without a message, and the slot is left to
// the caller.
int OdOqlAnalyser::HandleQuantifierSelect(OdOqlHandle** slot, int& scopeEntered) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* decl = node->GetChild(0);
    OdOqlTreeNode* condition = node->GetChild(1);
    const int32_t savedPhase = Phase;
    Phase = PhaseCondition;
    scopeEntered = 0;

    OdOqlTreeNode *variable = nullptr, *collection = nullptr;
    if (decl && decl->Kind == OdNK_VARIABLE_DECL) ReadDeclaration(decl, nullptr, variable, collection);
    const bool firstVisit = node->AnalyserLink == kNotAnalysed;
    bool overExtent = false;
    if (firstVisit && decl && decl->Kind == OdNK_VARIABLE_DECL) {
        OdSymbol* iteration = IterationSymbol(variable, collection, overExtent);
        PropagateLevel(iteration, ComputeLevel(iteration));
        node->AnalyserResult = iteration;
    }

    OdOqlTreeNode* savedThis = Tree->ThisNode;
    Tree->ThisNode = decl ? decl->GetChild(0) : nullptr;
    if (overExtent) {
        ++Creator->SelectLevel;
        scopeEntered = 1;
    }
    OdSymbolAssocList* savedAssociations = Associations;
    Associations = savedAssociations->Copy();
    OdObjectSet* savedSourceObjects = Creator->SourceObjectSet;
    OdOnDemandSet* savedSourceReferences = Creator->SourceOnDemandSet;
    Creator->SourceObjectSet = nullptr;
    Creator->SourceOnDemandSet = nullptr;
    OdSymbol* savedQuerySymbol = QuerySymbol;

    int status = 0;
    OdOqlHandle* temp = nullptr;
    // A wrong declaration is reported only here, after the scope has been saved, so that it leaves
    // through the common restoring code.
    if (!decl || decl->Kind != OdNK_VARIABLE_DECL) {
        status = kMissingChild;
    } else {
        OdOqlTreeNode* savedNode = CurrentNode;
        CurrentNode = decl;
        status = HandleVariableDecl(&temp);
        CurrentNode = savedNode;
        delete temp;
        temp = nullptr;
    }

    if (status == 0 && firstVisit) {
        int32_t state = kRealCondition;
        if (!condition) {
            state = kConstantTrue;
        } else {
            status = PreScanCondition(slot, condition, state);
            // Over a path or sub-query, a constantly true condition is still treated as a real
            // one, so it is organised here and dispatched on the later visit.
            if (state == kConstantTrue && !overExtent) state = kRealCondition;
        }
        if (status >= 0 && state == kRealCondition) {
            OdOqlTreeOrganizer organizer(Tree, Associations, nullptr);
            uint16_t added = 0;
            status = organizer.Organize(node, decl, &condition, nullptr, added);
        }
        node->AnalyserLink = state;
    }

    if (status >= 0 && (overExtent || !firstVisit)) {
        delete *slot;
        *slot = nullptr;
        Phase = PhaseCondition;
        int constant = 1;
        if (node->AnalyserLink == kRealCondition) {
            constant = -1;
            OdSymbol* saved = ConditionSymbol;
            ConditionSymbol = node->AnalyserResult;
            status = Dispatch(&temp, condition);
            delete temp;
            temp = nullptr;
            node->AnalyserResult = ConditionSymbol;
            if (status >= 0) status = ApplyLevelRule(saved, node);
        } else if (node->AnalyserLink == kConstantFalse) {
            constant = 0;
        }
        OdOqlTreeNode* savedNode = CurrentNode;
        // The variable takes the part that the projection has in HandleSelect: it is handled
        // before the query is prepared and, over an extent, once more in PhaseResult.
        if (status >= 0 && variable) {
            Phase = PhaseProjection;
            CurrentNode = variable;
            status = HandleIdentifier(slot);
            CurrentNode = savedNode;
            Phase = PhaseEvaluate;
        }
        if (status >= 0 && overExtent) {
            status = PrepareQuery(constant);
            if (status >= 0) status = FinishQuery(slot);
        }
        if (status >= 0 && variable) {
            Phase = PhaseResult;
            if (overExtent) {
                CurrentNode = variable;
                status = HandleIdentifier(slot);
                CurrentNode = savedNode;
            }
        }
    }

    QuerySymbol = savedQuerySymbol;
    Creator->SourceObjectSet = savedSourceObjects;
    Creator->SourceOnDemandSet = savedSourceReferences;
    delete Associations;
    Associations = savedAssociations;
    Tree->ThisNode = savedThis;
    Phase = savedPhase;
    return status;
}
