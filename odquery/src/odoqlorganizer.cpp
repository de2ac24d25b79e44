// The condition organiser.
#include <odquery/odoqlorganizer.h>

#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

namespace {

constexpr int kSameStart = -3048;  // two embedded declarations start from one variable
constexpr int kFatal = -3099;
constexpr int kCorrupt = -3008;  // a node lacks a child it needs
constexpr int32_t kBooleanTypeNumber = 30;  // OdBoolean among the static basic types

bool IsOperator(const OdOqlTreeNode* node) {
    return node && (node->Kind == OdNK_AND || node->Kind == OdNK_OR);
}

// The symbol of a pending or start entry.
OdSymbol* EntrySymbol(VListObj* entry) { return static_cast<SymObj*>(entry)->Symbol; }

void Append(OdOqlTreeNode* parent, OdOqlTreeNode* child) {
    child->Parent = parent;
    parent->Children.Add(child, 1);
}

// A new two-operand node of kind with a boolean symbol; null (the tree reports -3099) when the
// pool is full.
OdOqlTreeNode* NewBooleanNode(OdOqlTree* tree, int32_t kind) {
    return tree->NewNode(kind, OdOqlStaticTypes::Basic(kBooleanTypeNumber));
}

// Takes every element out of list with its links cleared, destroying nothing.
void UnlinkAll(VList& list) {
    while (VListObj* e = list.Front()) list.Unlink(e);
}

// The variable and the collection of a declaration: (variable, collection), or one child,
// which is the collection of the receiver ("this").
void Declaration(OdOqlTree* tree, OdOqlTreeNode* decl, OdOqlTreeNode*& variable,
                 OdOqlTreeNode*& collection) {
    if (decl->GetChildCount() == 1) {
        variable = tree->ThisNode;
        collection = decl->GetChild(0);
    } else {
        variable = decl->GetChild(0);
        collection = decl->GetChild(1);
    }
}

}  // namespace

int32_t OdOqlComputeLevel(OdSymbolAssocList* associations, OdSymbol* symbol) {
    if (!associations || !symbol) return 0;
    // Each association can be followed once: a chain longer than the list has come round.
    const int32_t limit = associations->GetCount();
    int32_t level = 0;
    for (OdSymbol* current = symbol->GetBase(); current && level < limit; ++level) {
        OdSymbolAssoc* assoc = associations->Find(current);
        if (!assoc) break;
        current = assoc->OuterSymbol ? assoc->OuterSymbol->GetBase() : nullptr;
    }
    return level;
}

void OdOqlPropagateLevel(OdSymbol* symbol, int32_t level) {
    // A chain of bases is finite in a sound table; the bound keeps a looped one from hanging.
    for (int32_t steps = 0; symbol && steps < 1 << 16; symbol = symbol->BaseSymbol, ++steps) {
        symbol->Level = level;
        if (symbol->BaseSymbol == symbol) break;
    }
}

OdOqlTreeOrganizer::OdOqlTreeOrganizer(OdOqlTree* tree, OdSymbolAssocList* associations,
                                       SymList* pending)
    : Tree(tree), Associations(associations), Pending(pending) {}

OdOqlTreeOrganizer::~OdOqlTreeOrganizer() {
    UnlinkAll(Terms);  // the nodes are the pool's
}

int32_t OdOqlTreeOrganizer::LevelOf(OdOqlTreeNode* term) const {
    return term && term->AnalyserResult ? term->AnalyserResult->GetBase()->Level : 0;
}

int OdOqlTreeOrganizer::Organize(OdOqlTreeNode* select, OdOqlTreeNode* declarations,
                                 OdOqlTreeNode** condition, OdOqlTreeNode* order,
                                 uint16_t& added) {
    added = 0;
    if (!Tree || !select || !condition) return kFatal;
    SymList pending;
    Pending = &pending;
    int status = 0;

    // The declarations over embedded collections: their variables need a term, and no two of
    // them may start from the same variable.
    if (declarations) {
        SymList starts;
        const bool single = declarations->Kind == OdNK_VARIABLE_DECL;
        const int32_t count = single ? 1 : declarations->GetChildCount();
        for (int32_t i = 0; i < count && status == 0; ++i) {
            OdOqlTreeNode* decl = single ? declarations : declarations->GetChild(i);
            if (!decl || decl->Kind != OdNK_VARIABLE_DECL) continue;
            OdOqlTreeNode *variable = nullptr, *collection = nullptr;
            Declaration(Tree, decl, variable, collection);
            if (!collection || collection->Kind != OdNK_PATH_EXPR) continue;
            OdOqlTreeNode* first = collection->GetChild(0);
            OdSymbol* start = first ? first->Symbol : nullptr;
            if (!start || !variable || !variable->Symbol) continue;
            for (starts.Cursor = 0; VListObj* e = starts.GetAt(starts.Cursor, 0); ++starts.Cursor) {
                if (EntrySymbol(e) == start->GetBase()) {
                    status = kSameStart;
                    break;
                }
            }
            if (status != 0) break;
            starts.Add(new SymObj(start), 1);
            pending.Add(new SymObj(variable->Symbol), 1);
        }
        // A pending variable that is itself the base of a start symbol stands for that symbol.
        for (pending.Cursor = 0; VListObj* p = pending.GetAt(pending.Cursor, 0);
             ++pending.Cursor) {
            SymObj* entry = static_cast<SymObj*>(p);
            for (starts.Cursor = 0; VListObj* s = starts.GetAt(starts.Cursor, 0);
                 ++starts.Cursor) {
                OdSymbol* start = EntrySymbol(s);
                if (start->BaseSymbol && start->BaseSymbol != start &&
                    start->BaseSymbol == entry->Symbol) {
                    entry->Symbol = start;
                    break;
                }
            }
        }
        starts.Clear(1);
    }

    bool rebuild = false;
    if (status == 0) {
        OdOqlTreeNode* cond = *condition;
        if (cond && cond->Kind == OdNK_AND) {
            // An operator without operands is a damaged tree, not an empty condition.
            status = Collect(cond);
            if (status == -1) status = kCorrupt;
            rebuild = true;
        } else {
            if (cond && (cond->Kind == OdNK_TRUE ||
                         (cond->Kind == OdNK_OR && cond->GetChild(0) &&
                          cond->GetChild(0)->Kind == OdNK_TRUE))) {
                // A condition that holds anyway gives way to the variables' terms.
                if (pending.GetCount() > 0) select->Children.Unlink(cond);
            } else if (cond) {
                if (cond->Kind == OdNK_OR) status = OrganizeNested(cond);
                if (status == 0) {
                    RemovePending(cond->AnalyserResult);
                    if (pending.GetCount() > 0) {
                        select->Children.Unlink(cond);
                        InsertByLevel(cond);
                    }
                }
            }
            if (status == 0 && pending.GetCount() > 0) {
                OdOqlTreeNode* conjunction = NewBooleanNode(Tree, OdNK_AND);
                if (!conjunction) {
                    status = kFatal;
                } else {
                    if (order) select->Children.Unlink(order);
                    Append(select, conjunction);
                    if (order) Append(select, order);
                    *condition = conjunction;
                    rebuild = true;
                    if (declarations && declarations->Kind == OdNK_FROM) {
                        const int32_t kind = select->Kind;
                        const bool plain = kind == OdNK_SF || kind == OdNK_SFW ||
                                           kind == OdNK_SFG || kind == OdNK_SFWG;
                        if (plain)
                            select->Kind = order ? OdNK_SFWG : OdNK_SFW;
                        else
                            select->Kind = order ? OdNK_DSFWG : OdNK_DSFW;
                    }
                }
            }
        }
    }

    // A bare identifier term for every variable no term refers to.
    for (pending.Cursor = 0; status == 0; ++pending.Cursor) {
        VListObj* p = pending.GetAt(pending.Cursor, 0);
        if (!p) break;
        added = 1;
        OdSymbol* symbol = EntrySymbol(p);
        OdOqlTreeNode* id = Tree->NewNodeForSymbol(OdNK_ID, symbol);
        if (!id) {
            status = kFatal;
            break;
        }
        OdOqlPropagateLevel(symbol, OdOqlComputeLevel(Associations, symbol));
        id->AnalyserResult = symbol;
        InsertByLevel(id);
    }

    if (status == 0 && rebuild) status = Rebuild(*condition);
    // What is left after a failure stands in no list: the nodes stay in the pool.
    UnlinkAll(Terms);
    pending.Clear(1);
    Pending = nullptr;
    return status;
}

int OdOqlTreeOrganizer::OrganizeNested(OdOqlTreeNode* op) {
    OdOqlTreeOrganizer nested(Tree, Associations, Pending);
    int status = nested.Collect(op);
    if (status == -1) status = kCorrupt;
    if (status == 0) status = nested.Rebuild(op);
    return status;
}

int OdOqlTreeOrganizer::Collect(OdOqlTreeNode* op) {
    OdOqlTreeNode* first = op->GetChild(0);
    OdOqlTreeNode* second = op->GetChild(1);
    if (!first && !second) return -1;
    int status = 0;
    for (OdOqlTreeNode* child : {first, second}) {
        if (!child || status != 0) continue;
        op->Children.Unlink(child);
        status = Classify(op, child);
    }
    return status;
}

int OdOqlTreeOrganizer::Classify(OdOqlTreeNode* op, OdOqlTreeNode* term) {
    if (term->Kind == op->Kind) return Collect(term);  // flattened: the term node drops out
    int status = 0;
    if (IsOperator(term)) {
        status = OrganizeNested(term);
        if (status > 0) status = 0;
    }
    if (status == 0) status = Place(term);
    return status;
}

int OdOqlTreeOrganizer::Place(OdOqlTreeNode* term) {
    RemovePending(term->AnalyserResult);
    return InsertByLevel(term);
}

int OdOqlTreeOrganizer::RemovePending(OdSymbol* symbol) {
    if (!symbol || !Pending) return 0;
    OdSymbol* base = symbol->GetBase();
    for (Pending->Cursor = 0; VListObj* e = Pending->GetAt(Pending->Cursor, 0);
         ++Pending->Cursor) {
        OdSymbol* entry = EntrySymbol(e);
        if (entry && entry->GetBase() == base) {
            Pending->Unlink(e);
            delete e;
            return 1;
        }
    }
    return 0;
}

int OdOqlTreeOrganizer::InsertByLevel(OdOqlTreeNode* term) {
    const int32_t level = LevelOf(term);
    for (VListObj* e = Terms.Front(); e; e = e->GetNext()) {
        if (LevelOf(static_cast<OdOqlTreeNode*>(e)) > level) {
            Terms.InsertBefore(term, e);
            return 0;
        }
    }
    Terms.Add(term, 1);
    return 0;
}

int OdOqlTreeOrganizer::Rebuild(OdOqlTreeNode* op) {
    auto take = [this]() -> OdOqlTreeNode* {
        VListObj* e = Terms.Front();
        if (e) Terms.Unlink(e);
        return static_cast<OdOqlTreeNode*>(e);
    };
    OdOqlTreeNode* t1 = take();
    if (!t1) return 0;
    op->AnalyserResult = t1->AnalyserResult;
    OdOqlTreeNode* t2 = take();
    if (!t2) {
        Append(op, t1);
        return 0;
    }
    OdOqlTreeNode* current = op;
    while (t2) {
        current->AnalyserResult = t1->AnalyserResult;
        Append(current, t1);
        OdOqlTreeNode* t3 = take();
        if (!t3) {
            Append(current, t2);
            break;
        }
        OdOqlTreeNode* next = NewBooleanNode(Tree, op->Kind);
        if (!next) return kFatal;
        Append(current, next);
        current = next;
        t1 = t2;
        t2 = t3;
    }
    return 0;
}
