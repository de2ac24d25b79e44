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
class OdQPlan;
class OdQTElem;
class OdTypeMgr;
class smp_io;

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
