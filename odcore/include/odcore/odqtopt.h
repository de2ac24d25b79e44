// The query-tree optimiser: folds constants, merges comparisons of one member into one
// comparison or a range, re-associates comparisons that one index answers, drops plan nodes that
// cannot narrow the result, orders the rest by cost and numbers the sort members. A short-lived
// object of one optimisation on the caller's thread; it rewrites the caller's tree in place.
// Elements it takes out of the tree are parked, not deleted, until the optimiser is destroyed,
// so that plan nodes and elements that still point at them stay valid meanwhile.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>
#include <vector>

class OdBase;
class OdCompoundElem;
class OdIndexCompoundMP;
class OdQPlan;
class OdQTElem;
class OdTypeMgr;
class smp_io;

// The member elements of one chain of AND elements, listed while index candidates are scored.
using OdAndExprList = std::vector<OdQTElem*>;

// The compound-index pass restructured the tree above the element it was handed.
inline constexpr int OdQT_RESTRUCTURED = 2990;

class ODCORE_EXPORT OdQTreeOptimizer {
public:
    OdQTreeOptimizer(OdBase* base, OdTypeMgr* typeMgr);
    // Deletes the parked elements, first to last.
    ~OdQTreeOptimizer();

    // The full optimisation of a plan's tree: bind, simplify, order the plan.
    int Optimize(OdQPlan* plan);
    // Without plan: bind, then simplify; *root may be replaced.
    int OptimizeTree(OdQTElem** root);
    // For evaluation on objects in memory: bind in memory-only mode (numbering the sub-lists
    // through counter), then simplify.
    int OptimizeInMemory(OdQTElem** root, unsigned short* counter);
    // Gives sort members in the branches of OR, XOR and NXOR elements one number per matching
    // group; count becomes the number of distinct sort keys. -2104 when a sort member in one
    // branch has no equal one in the other (the numbers stay unchanged).
    int NumberSorts(OdQTElem* root, uint16_t* count);

    // Rewrites e (constants, always-true comparisons, same-member pairs); e may be replaced.
    int Simplify(OdQTElem*& e);
    // Merges nodes of one index, drops nodes that cannot help, orders the rest by cost. Traces
    // the tree and plan before when the debug level is above 10.
    int OrderPlan();
    // Puts newElem in old's place (taking over old's plan node) and parks old with its sub-tree.
    OdQTElem* Replace(OdQTElem* old, OdQTElem* newElem);
    // Detaches the element and its sub-tree from plan nodes and parents and parks it.
    int Release(OdQTElem* e);

    // ---- the compound-index pass (qt_compound.cpp) ----
    // Finds, for the comparisons of *e's sub-tree, the index of their class that covers most
    // members of their AND chain; for a compound index the comparisons of its components are
    // gathered into one OdCompoundElem (component order, placeholders for gaps) that takes the
    // first one's place, and its key bounds are built. *e may be replaced. 0, OdQT_RESTRUCTURED
    // when the tree changed above *e, -2003 without persistent class, errors of binding, of the
    // path look-ups and of BuildCompoundBounds.
    int UseCompoundIndexes(OdQTElem** e);
    // Listing mode (list given): appends the member elements of e's AND chain, not entering
    // from. Moving mode (no list): moves the member elements of the chain that match a
    // component of path into compound (each one's operator is replaced by its sibling and
    // released); *leading counts the leading components found. 0, OdQT_RESTRUCTURED after a
    // move, -2099 for a matched member without boolean parent.
    int CollectCompoundMembers(OdQTElem* e, OdIndexCompoundMP* path, long* leading,
                               OdCompoundElem* compound, OdQTElem* from, OdAndExprList* list);
    // Completes a compound element: placeholders for components without comparison, binding,
    // cost, and the lower and upper key of the first component built from the components'
    // keys, each in its field of the index's component width. 0; -2003; -5115 when the index
    // has no service; errors of binding, GetBucket and the service's GetStatus.
    int BuildCompoundBounds(OdCompoundElem* compound, OdIndexCompoundMP* path);

    OdBase* base;
    OdTypeMgr* typeMgr;
    OdQPlan* plan = nullptr;
    uint16_t inMemory = 0;
    uint16_t debugLevel = 0;    // the query debug level ("query" under "debug")
    smp_io* trace = nullptr;    // null: the console
    std::vector<OdQTElem*> released;  // owned

    OdQTreeOptimizer(const OdQTreeOptimizer&) = delete;
    OdQTreeOptimizer& operator=(const OdQTreeOptimizer&) = delete;

private:
    int PairRules(OdQTElem*& e);
    void MergeIndexNodes(int& rc);
    void DropUselessNodes();
};
