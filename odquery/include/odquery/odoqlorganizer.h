// The condition organiser: reorders the WHERE condition of a select (or of an exists / for all
// declaration) before the condition is built.
//
// Chains of one boolean operator are flattened and their terms ordered by the embedding level
// of the iteration variable each refers to (outer variables first), then rebuilt as a
// right-leaning chain: terms a, b, c give op(a, op(b, c)). Every variable declared over an
// embedded collection (a path expression) that no term refers to gets a bare identifier term;
// a select without condition gets a new `and` condition for them.
#pragma once

#include <odquery/odquery_export.h>
#include <odquery/oqlvlist.h>

#include <cstdint>

class OdOqlTree;
class OdOqlTreeNode;
class OdSymbol;
class OdSymbolAssocList;
class SymList;

// The embedding level of a variable: the number of associations that can be followed from the
// base of symbol (each step from the base of the outer symbol); 0 without association. A chain
// that comes back on itself counts each association at most once.
ODQUERY_EXPORT int32_t OdOqlComputeLevel(OdSymbolAssocList* associations, OdSymbol* symbol);
// Stores level in symbol and in every symbol of its chain of base symbols.
ODQUERY_EXPORT void OdOqlPropagateLevel(OdSymbol* symbol, int32_t level);

class ODQUERY_EXPORT OdOqlTreeOrganizer {
public:
    // The tree whose nodes are rearranged and the associations of the current scope (neither
    // owned); pending is the list of variables still needing a term (Organize makes its own).
    OdOqlTreeOrganizer(OdOqlTree* tree, OdSymbolAssocList* associations, SymList* pending);
    ~OdOqlTreeOrganizer();
    OdOqlTreeOrganizer(const OdOqlTreeOrganizer&) = delete;
    OdOqlTreeOrganizer& operator=(const OdOqlTreeOrganizer&) = delete;

    // Reorganises the condition *condition (may be null) of select. declarations is the
    // select's `from` node, one `variable_decl`, or null; order the order clause or null.
    // added is 1 when identifier terms were added. 0, -3048 when two embedded-collection
    // declarations start from one variable, -3008 for an `and` or `or` without operands, -3099
    // when the tree has no room for a node.
    int Organize(OdOqlTreeNode* select, OdOqlTreeNode* declarations, OdOqlTreeNode** condition,
                 OdOqlTreeNode* order, uint16_t& added);

private:
    int Collect(OdOqlTreeNode* op);
    int Classify(OdOqlTreeNode* op, OdOqlTreeNode* term);
    int Rebuild(OdOqlTreeNode* op);
    int RemovePending(OdSymbol* symbol);
    int InsertByLevel(OdOqlTreeNode* term);
    int Place(OdOqlTreeNode* term);
    // Collect and Rebuild of a nested chain by an organiser sharing this one's pending list.
    int OrganizeNested(OdOqlTreeNode* op);
    int32_t LevelOf(OdOqlTreeNode* term) const;

    OdOqlTree* Tree;
    OdSymbolAssocList* Associations;
    SymList* Pending;
    VList Terms;  // not owning: the nodes belong to the tree's pool
};
