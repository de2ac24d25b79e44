// The layout mark: a process-wide count that grows with every change of what a class part's read
// plan is judged from (a class's layout, its entries and their members, the descriptions their
// handles resolve, the link and preparation states, the class list's handles, a description
// refreshed in place or destroyed). A read plan kept under one value of the mark is the plan a
// fresh judgement would make as long as the mark has not moved (src/schema/odstoreform.cpp).
// Private to odcore: its schema code, and the object manager's newest class of a number kept
// per thread (src/storage/odmgrobjects.cpp).
#pragma once

#include <atomic>
#include <cstdint>

namespace odstoreform {

// The mark's cell; never goes back, never 0.
extern std::atomic<uint64_t> layoutMark;

inline uint64_t LayoutMark() { return layoutMark.load(std::memory_order_acquire); }

// Every plan kept before is judged afresh at its next use. Called where the state a plan reads
// changes, after the change, on the thread that made it (and, where the change takes several
// steps, before them too: LayoutChangeScope).
inline void LayoutChanged() { layoutMark.fetch_add(1, std::memory_order_acq_rel); }

// Moves the mark when made and again when left: around a change made in several steps, so that
// a plan judged in between (a description loaded on the way) is not kept past it.
class LayoutChangeScope {
public:
    LayoutChangeScope() { LayoutChanged(); }
    ~LayoutChangeScope() { LayoutChanged(); }
    LayoutChangeScope(const LayoutChangeScope&) = delete;
    LayoutChangeScope& operator=(const LayoutChangeScope&) = delete;
};

}  // namespace odstoreform
