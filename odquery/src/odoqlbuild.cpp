// The tree builder: the nodes the grammar's actions ask for, typed as they are made, path
// expressions with one symbol per step, range variables, casts inside paths, re-typing and the
// printout of the tree.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

#include <odbasics/oderror.h>

#include <string>

#include "oqlnode.h"
#include "oqltext.h"

namespace {

using oqlnode::NameOf;
using oqlnode::Static;
using oqlnode::TypeOf;

// Builds the syntax tree for the grammar and gives each node a type as soon as it is made. The
// type checker receives a node kind by reference and may change it, so nodes are created from the
// kind it leaves behind. Path expressions grow step by step, with a symbol for the path so far and
// one for each step, and casts inside a path replace the types of those symbols. Since a
// projection is read before its from part, a finished select drops the provisional type errors and
// types the projection again. Symbols live in a shared table, and nodes must be detached from a
// symbol before it is removed.
bool IsListKind(int32_t kind) {
    switch (kind) {
        case OdNK_ACTUAL_PARAMETERS:
        case OdNK_FIELDS:
        case OdNK_FROM:
        case OdNK_PROJECTION:
        case OdNK_EXPR_LIST:
        case OdNK_SORT:
        case OdNK_SORT_ASC:
        case OdNK_SORT_DESC:
            return true;
        default:
            return false;
    }
}

// Relies on the order of the enumeration: the select kinds must stay in two unbroken runs, from
// OdNK_DSF to OdNK_DSFWG and from OdNK_SF to OdNK_SFWG.
bool IsSelectKind(int32_t kind) {
    return (kind >= OdNK_DSF && kind <= OdNK_DSFWG) || (kind >= OdNK_SF && kind <= OdNK_SFWG);
}

// The empty kinds must also stay adjacent in the enumeration; BuildNode makes a leaf without
// children for them.
bool IsEmptyLeafKind(int32_t kind) { return kind >= OdNK_EMPTY_ARRAY && kind <= OdNK_EMPTY_QUERY; }

const char* const kOnlyOneStar = "only one * symbol allowed in an OQL query";
const char* const kCastOutsidePath =
    "cast expressions can only be used as a part of path expressions";

}  // namespace

// ---- building -----------------------------------------------------------------------------------

OdOqlTreeNode* OdOqlTree::BuildNode(int32_t kind, OdOqlTreeNode* c1, OdOqlTreeNode* c2,
                                    OdOqlTreeNode* c3, OdOqlTreeNode* c4) {
    // A cast stands only as part of a path expression; there it becomes the path it casts.
    if (c1 && c1->Kind == OdNK_CAST) {
        // A cast node holds the target type as child 0 and the expression as child 1.
        OdOqlTreeNode* target = c1->GetChild(0);
        OdOqlTreeNode* expression = c1->GetChild(1);
        if (expression && expression->Kind == OdNK_PATH_EXPR) {
            int32_t castKind = OdNK_CAST;
            OdOqlTypeCheck(this, castKind, target, expression, nullptr, nullptr);
            c1 = ApplyCast(c1);
        } else {
            if (ErrorMgr) ErrorMgr->AddError(OdOQL_ERR_FATAL, OdString(kCastOutsidePath));
            NoteTypeError(1);
        }
    }

    // select * and count(*): one leaf named "*" per query.
    if (!c1 && (kind == OdNK_PROJECTION || kind == OdNK_COUNT)) {
        // The star symbol has a fixed name and scope 0, so finding it means this query already has
        // a star. The error is recorded, but a leaf is still built so that parsing can go on.
        OdSymbol* star = SymTab ? SymTab->Find("*", 0) : nullptr;
        if (star) {
            if (ErrorMgr) ErrorMgr->AddError(OdOQL_ERR_FATAL, OdString(kOnlyOneStar));
            NoteTypeError(1);
        }
        OdOqlTreeNode* leaf = NewLeaf(kind, "*", star ? star->GetType() : nullptr);
        if (!leaf) return nullptr;
        int32_t leafKind = kind;
        OdOqlType* type = OdOqlTypeCheck(this, leafKind, leaf, nullptr, nullptr, nullptr);
        if (leaf->Symbol && type) leaf->Symbol->SetType(type);
        StarNode = leaf;
        return leaf;
    }

    // A comma-separated projection (or grouping) list: refused by the type checker, reduced to
    // its first item.
    if (kind == OdNK_PROJECTION && c1 && c2 && !c3 && !c4) {
        // This branch has to stand before the general list branch: a projection is a list kind
        // too, and would otherwise get the second item appended.
        int32_t listKind = OdNK_PROJECTION;
        OdOqlType* type = OdOqlTypeCheck(this, listKind, nullptr, nullptr, nullptr, nullptr);
        for (OdOqlTreeNode* item : {c1, c2})
            if (item->Symbol && type) item->Symbol->SetType(type);
        return c1;
    }

    // A further item of a list node: typed alone, appended.
    if (c1 && c2 && !c3 && !c4 && IsListKind(kind)) {
        // Here c1 is the list built so far and comes back as the result: a list of a and b given c
        // is the same node with three children.
        int32_t itemKind = kind;
        OdOqlTypeCheck(this, itemKind, c2, nullptr, nullptr, nullptr);
        AddChild(c1, c2);
        return c1;
    }

    if (IsSelectKind(kind)) {
        // The projection was typed before the from part declared its names: its provisional
        // problems go, and it is typed again. Only the type checker's messages are dropped;
        // what scanner, parameters and tree reported stays.
        if (TypeErrorCode == 0) TypeErrorFlag = 0;
        // A flag that is still set here belongs to a recorded error code, so the messages are kept
        // and the projection is not typed again.
        if (TypeErrorFlag == 0) {
            if (ErrorMgr) ClearTypeErrors();
            if (c1) Retype(c1);
        }
        if (c1 && c1->Kind == OdNK_COUNT) {
            // select count(x) from c counts the select: count(select x from c).
            c1->Kind = OdNK_ID;
            int32_t selectKind = kind;
            OdOqlType* type = OdOqlTypeCheck(this, selectKind, c1, c2, c3, c4);
            OdOqlTreeNode* select = NewNode(selectKind, type, c1, c2, c3, c4);
            if (!select) return nullptr;
            int32_t countKind = OdNK_COUNT;
            OdOqlType* countType = OdOqlTypeCheck(this, countKind, select, nullptr, nullptr, nullptr);
            return NewNode(OdNK_COUNT, countType, select);
        }
    }

    int32_t nodeKind = kind;
    OdOqlType* type = OdOqlTypeCheck(this, nodeKind, c1, c2, c3, c4);
    // This test has to follow the type check, because the checker may have changed the kind to an
    // empty one. The children are then left out of the new leaf.
    if (IsEmptyLeafKind(nodeKind)) return NewLeaf(nodeKind, "", type);
    return NewNode(nodeKind, type, c1, c2, c3, c4);
}

void OdOqlTree::ClearTypeErrors() {
    for (VListObj* element = ErrorMgr->Front(); element;) {
        // The successor is fetched first, because the element may be deleted before the loop moves
        // on.
        VListObj* next = element->GetNext();
        auto* error = static_cast<OdOqlError*>(element);
        if (error->Code == OdOQL_ERR_TYPE) {
            ErrorMgr->Unlink(error);
            delete error;
        }
        element = next;
    }
}

// Adds one step to a path and returns the node that now stands for the whole path. For a.b.c the
// first step makes a path node with children a and b, and the second appends c to that same node.
OdOqlTreeNode* OdOqlTree::BuildPathStep(int32_t stepKind, OdOqlTreeNode* left,
                                        OdOqlTreeNode* right, OdOqlTreeNode*, OdOqlTreeNode*) {
    if (!left || !right || !right->Symbol || !SymTab) return left;
    if (stepKind == OdNK_ID || stepKind == OdNK_THIS) {
        int32_t rightKind = right->Kind;
        OdOqlTypeCheck(this, rightKind, right, nullptr, nullptr, nullptr);
        // A fresh scope number for each step keeps equally named members of different paths from
        // sharing a symbol and thereby a type.
        right->Symbol->Scope = ++SymTab->ScopeCounter;
        OdSymbol* path = BuildPathExpression(left, right);
        // The kind is tested after the call above because that call may replace a cast on the left
        // by the expression it casts. If that expression is a path, it is extended instead of
        // being wrapped in a second path node.
        if (left && left->Kind == OdNK_PATH_EXPR) {
            ExtendPath(left, right);
            AddChild(left, right);
            return left;
        }
        return NewNodeForSymbol(OdNK_PATH_EXPR, path, left, right);
    }
    // ExtendPath takes the owner of the new member from the last child, so it has to run before
    // the step is appended; otherwise the step would be looked up in itself.
    ExtendPath(left, right);
    AddChild(left, right);
    return left;
}

// Gives the variable the element type of its collection, while the declaration node keeps the type
// of the collection itself.
OdOqlTreeNode* OdOqlTree::BuildRangeVariable(OdOqlTreeNode* name, OdOqlTreeNode* collection) {
    OdOqlType* type = TypeOf(collection);
    if (collection && !(type && type->IsCollection())) {
        // A name not yet known as a collection may stand for an extent, so it is resolved and its
        // type read again.
        ResolveExtent(collection);
        type = TypeOf(collection);
    }
    if (type && (type->IsCollection() || type == Static(OdOQL_UNKNOWN))) {
        OdOqlType* element = type->GetBaseType(0);
        if (element && name && name->Symbol) name->Symbol->SetType(element);
    }
    return NewNode(OdNK_VARIABLE_DECL, type, name, collection);
}

// Finds the type of the member on the right and returns the symbol for the joined path. Both nodes
// come by reference; left is replaced when a cast is resolved.
OdSymbol* OdOqlTree::BuildPathExpression(OdOqlTreeNode*& left, OdOqlTreeNode*& right) {
    const bool debug = (DebugFlags & 2) && Console;
    if (debug) {
        *Console << "Building pathexpression: " << endl << "before transformation : ";
        if (left) left->Print(*Console, 0, 1);
    }
    OdOqlType* error = Static(OdOQL_TYPEERROR);
    const std::string member = NameOf(right);
    OdOqlType* memberType = nullptr;
    if (left && left->Kind == OdNK_CAST && left->GetChildCount() == 2) {
        // Behind a cast the member is looked up in the target type, not in the type of the
        // expression. The cast is resolved only if the member exists there; otherwise the cast
        // node stays and the error flag is raised.
        OdOqlType* castType = TypeOf(left->GetChild(0));
        memberType = castType ? castType->GetMemberType(member.c_str()) : nullptr;
        if (!memberType) memberType = error;
        if (memberType != error)
            left = ApplyCast(left);
        else
            TypeErrorFlag = 1;
    } else {
        OdOqlType* owner = TypeOf(left);
        memberType = owner ? owner->GetMemberType(member.c_str()) : nullptr;
        if (!memberType) memberType = error;
        if (memberType == error) TypeErrorFlag = 1;
    }
    if (right && right->Symbol && memberType) right->Symbol->SetType(memberType);

    // Built after the cast is resolved, so the name carries the cast: member b behind a cast of a
    // to T gives (T)a.b.
    const std::string pathName = NameOf(left) + "." + member;
    const int32_t scope = right && right->Symbol ? right->Symbol->Scope : 0;
    OdSymbol* path = SymTab ? SymTab->Find(pathName.c_str(), scope) : nullptr;
    if (path) {
        if (memberType) path->SetType(memberType);
    } else if (SymTab) {
        path = SymTab->FindOrInsert(pathName.c_str(), memberType, scope);
    }
    if (debug) {
        *Console << "after transformation  : ";
        if (left) left->Print(*Console, 0, 1);
    }
    return path;
}

// Moves the path symbol on by one member: the type comes from the last step, and the old path name
// gives way to the longer one. The caller appends the step node afterwards.
int OdOqlTree::ExtendPath(OdOqlTreeNode* path, OdOqlTreeNode* step) {
    if (!path || !step || !step->Symbol || !SymTab) return 0;
    const std::string member = NameOf(step);
    OdOqlTreeNode* last = path->GetChildCount() > 0 ? path->GetChild(path->GetChildCount() - 1)
                                                    : nullptr;
    OdOqlType* owner = TypeOf(last);
    // A step through a collection of class objects continues with the element class, so the member
    // is searched there and not in the collection type.
    if (owner && owner->IsCollection() && owner->GetBaseType(0) &&
        owner->GetBaseType(0)->IsClass())
        owner = owner->GetBaseType(0);
    OdOqlType* error = Static(OdOQL_TYPEERROR);
    OdOqlType* memberType = owner ? owner->GetMemberType(member.c_str()) : nullptr;
    if (!memberType) memberType = error;
    if (memberType == error) TypeErrorFlag = 1;
    if (memberType) step->Symbol->SetType(memberType);

    const std::string name = NameOf(path) + "." + member;
    if (path->Symbol && path->Symbol->GetTag()) {
        // The tag is copied because the removal below still needs it after the nodes have let go
        // of the symbol.
        const std::string old = path->Symbol->GetTag();
        const int32_t oldScope = path->Symbol->Scope;
        // The nodes have to be cleared before the removal destroys the symbol; in the opposite
        // order they would point to freed memory.
        ForgetSymbol(path->Symbol);
        SymTab->Remove(old.c_str(), oldScope);
    }
    path->Symbol = nullptr;

    const int32_t scope = ++SymTab->ScopeCounter;
    // Step and path symbol share this new scope, which replaces the one BuildPathStep gave the
    // step.
    step->Symbol->Scope = scope;
    OdSymbol* symbol = SymTab->Find(name.c_str(), scope);
    if (symbol) {
        if (memberType) symbol->SetType(memberType);
    } else {
        symbol = SymTab->FindOrInsert(name.c_str(), memberType, scope);
    }
    path->Symbol = symbol;
    return 0;
}

// Goes through the whole node pool instead of the tree, so nodes not yet attached to a parent are
// reached too. Without a replacement the nodes end up with no symbol.
void OdOqlTree::ForgetSymbol(OdSymbol* symbol, OdSymbol* replacement) {
    // A symbol about to be destroyed must not stay behind in a node of the pool.
    for (int32_t i = 0; i < NodeCount; ++i)
        if (Nodes[i] && Nodes[i]->Symbol == symbol) Nodes[i]->Symbol = replacement;
}

// Returns the node that takes the place of the cast, with its symbol replaced by one of the target
// type. A cast without an expression comes back as it is.
OdOqlTreeNode* OdOqlTree::ApplyCast(OdOqlTreeNode* cast) {
    if (!cast) return nullptr;
    OdOqlTreeNode* target = cast->GetChild(0);
    OdOqlTreeNode* expression = cast->GetChild(1);
    if (!expression) return cast;
    // The expression takes the cast's place: out of the cast's children.
    cast->Children.Unlink(expression);
    expression->Parent = nullptr;
    if (!target || !SymTab) return expression;

    OdOqlType* castType = TypeOf(target);
    OdOqlTreeNode* current = expression;
    // The first pass handles the expression itself and the second the last step of a path. A cast
    // of a.b to T gives the path the symbol (T)a.b and the step the symbol (T)b. The step matters
    // because ExtendPath reads the owner type of the next member from it.
    for (int pass = 1; pass <= 2 && current && current->Symbol; ++pass) {
        const std::string name = "(" + NameOf(target) + ")" + NameOf(current);
        const int32_t scope = current->Symbol->Scope;
        OdSymbol* symbol = SymTab->Find(name.c_str(), scope);
        if (symbol) {
            if (castType) symbol->SetType(castType);
        } else {
            symbol = SymTab->FindOrInsert(name.c_str(), castType, scope);
            if (symbol && current->Kind == OdNK_ID) {
                // The new symbol and the original refer to each other. The original keeps its own
                // type, so uses of the identifier outside the cast are unaffected.
                symbol->BaseSymbol = current->Symbol;
                current->Symbol->Derived.Add(new SymObj(symbol), 1);
            }
        }
        if (!symbol) break;
        current->Symbol = symbol;
        if (current->Kind != OdNK_PATH_EXPR) break;
        if (pass == 2) {
            // The last step of a path must not be a path itself.
            if (ErrorMgr) ErrorMgr->AddError(OdOQL_ERR_FATAL, OdString("not correct tree  ..."));
            break;
        }
        current = current->GetChildCount() > 0
                      ? current->GetChild(current->GetChildCount() - 1)
                      : nullptr;
    }
    return expression;
}

// Types the children before their parent, because the type checker reads the types stored in the
// children's symbols. Returns the type the node has afterwards.
OdOqlType* OdOqlTree::Retype(OdOqlTreeNode* node) {
    if (!node) return nullptr;
    const int32_t count = node->GetChildCount();
    for (int32_t i = 0; i < count; ++i) {
        OdOqlTreeNode* child = node->GetChild(i);
        if (!child) {
            ODAX_assert("(node != 0)", __FILE__, __LINE__);
            continue;
        }
        Retype(child);
    }
    // A null type from the checker leaves the previous type in place.
    auto store = [node](OdOqlType* type) {
        if (node->Symbol && type) node->Symbol->SetType(type);
    };
    OdOqlType* error = Static(OdOQL_TYPEERROR);
    if (node->Kind == OdNK_ACTUAL_PARAMETERS || node->Kind == OdNK_FIELDS ||
        node->Kind == OdNK_FROM) {
        if (count == 0) {
            store(error);
            TypeErrorFlag = 1;
            return error;
        }
        int32_t kind = node->Kind;
        // The list is folded from its end. With three children the checker sees child 2 alone,
        // then child 1 with the node, then child 0 with the node; each result is stored in the
        // node first, so the next call can read it as the type of the rest.
        store(OdOqlTypeCheck(this, kind, node->GetChild(count - 1), nullptr, nullptr, nullptr));
        for (int32_t i = count - 2; i >= 0; --i) {
            kind = node->Kind;
            store(OdOqlTypeCheck(this, kind, node->GetChild(i), node, nullptr, nullptr));
        }
    } else if (node->Kind == OdNK_PATH_EXPR) {
        if (count < 2) {
            if (ErrorMgr)
                ErrorMgr->AddError(OdOQL_ERR_FATAL, OdString("path-expr has less then 2 children"));
            TypeErrorFlag = 1;
            return error;
        }
        // Neighbours are checked in pairs, so a.b.c is checked as a with b and then b with c. The
        // type from the last pair is the one that stays on the path.
        for (int32_t i = 1; i < count; ++i) {
            int32_t kind = OdNK_PATH_EXPR;
            store(OdOqlTypeCheck(this, kind, node->GetChild(i - 1), node->GetChild(i), nullptr,
                                 nullptr));
        }
    } else if (count >= 1 && count <= 4) {
        int32_t kind = node->Kind;
        store(OdOqlTypeCheck(this, kind, node->GetChild(0), node->GetChild(1), node->GetChild(2),
                             node->GetChild(3)));
        // The checker may have settled on another kind now that the child types are known, so the
        // node takes it over.
        node->Kind = kind;
    }
    return TypeOf(node);
}

// ---- small tests --------------------------------------------------------------------------------

int32_t OdOqlTree::MirrorCompareOp(int32_t& kind) {
    switch (kind) {
        case OdNK_GREATER_EQUAL: kind = OdNK_LESS_EQUAL; break;
        case OdNK_LESS_EQUAL: kind = OdNK_GREATER_EQUAL; break;
        case OdNK_GREATER_THEN: kind = OdNK_LESS_THEN; break;
        case OdNK_LESS_THEN: kind = OdNK_GREATER_THEN; break;
        default: break;
    }
    return kind;
}

// Plain selects with neither a where nor a group part give 0, as does a null node.
int OdOqlTree::IsSelectWithClauses(OdOqlTreeNode* node) {
    if (!node) return 0;
    switch (node->Kind) {
        case OdNK_DSFG: case OdNK_DSFW: case OdNK_DSFWG:
        case OdNK_SFG: case OdNK_SFW: case OdNK_SFWG:
            return 1;
        default:
            return 0;
    }
}

int OdOqlTree::IsClauseKind(OdOqlTreeNode* node) {
    if (!node) return 0;
    switch (node->Kind) {
        case OdNK_CLAUSES_GHO: case OdNK_CLAUSES_GH: case OdNK_GROUP: case OdNK_HAVING:
        case OdNK_CLAUSES_HO: case OdNK_SORT: case OdNK_SORT_ASC: case OdNK_SORT_DESC:
            return 1;
        default:
            return 0;
    }
}

// ---- printing -----------------------------------------------------------------------------------

void OdOqlTree::Print(OdOqlConsole& console) {
    if (RootNode) RootNode->Print(console, 0, 1);
}

// With recursive at 1 the node first prints itself through a call with 0, then its children two
// columns further in. The first null child ends the loop.
void OdOqlTreeNode::Print(OdOqlConsole& console, int indent, int recursive) {
    if (recursive == 1) {
        Print(console, indent, 0);
        for (int32_t i = 0; i < GetChildCount(); ++i) {
            OdOqlTreeNode* child = GetChild(i);
            if (!child) break;
            child->Print(console, indent + 2, 1);
        }
        return;
    }
    // A negative indent counts as 0, and one blank is added, so an indent of 2 gives three blanks.
    const std::string blanks(static_cast<std::size_t>(indent < 0 ? 0 : indent) + 1, ' ');
    console << blanks.c_str() << "Name     : "
            << OdOqlNodeNameTable().Get(static_cast<int16_t>(Kind & 0xFFFF)) << "\t";
    console << blanks.c_str() << "Symbol   : ";
    if (!Symbol) {
        console << "empty" << "\t";
    } else {
        console << (Symbol->GetTag() ? Symbol->GetTag() : "") << "\t" << "Type     : ";
        OdOqlType* type = Symbol->GetType();
        // Class types are shown by their kind name followed by parentheses, other types by their
        // own name.
        if (type && type->IsClass())
            console << OqlBytes(type->GetKindName()).c_str() << "()" << "\t";
        else
            console << (type ? OqlBytes(type->GetName()).c_str() : "") << "\t";
    }
    console << endl;
}

int OdOqlTree::ReplaceStarSymbol(OdSymbol* symbol) {
    OdSymbol* star = SymTab ? SymTab->Find("*", 0) : nullptr;
    // Without a star in the table the result is whatever the removal reports, and without a table
    // it is the fatal code.
    if (!star) return SymTab ? SymTab->Remove("*", 0) : OdOQL_ERR_FATAL;
    // The nodes move to the replacement before the star symbol is removed, so none of them keeps
    // pointing to it.
    ForgetSymbol(star, symbol);
    return SymTab->Remove("*", 0);
}
