// Barrier designs beyond their classes: walking the segments of a barrier, and bringing the
// perturbations of a design's barrier in line with its current points after the barrier was edited.
#pragma once

#include <nobject/dictclasses.h>

// The segments of one barrier, in point order: a segment runs from each point of the barrier's
// point set to the next. Positioned on the first segment at once; a barrier with fewer than two
// points has none. The iterator holds the two points of the current segment loaded and releases
// them as it moves on and when it goes.
class FBarrierSetSegIter {
public:
    explicit FBarrierSetSegIter(FBarrier* barrier);
    ~FBarrierSetSegIter();
    FBarrierSetSegIter(const FBarrierSetSegIter&) = delete;
    FBarrierSetSegIter& operator=(const FBarrierSetSegIter&) = delete;

    // True while a segment is current.
    bool More() const { return start != nullptr && end != nullptr; }
    // Moves to the next segment (the old start point is released).
    void Next();
    // The two points of the current segment (null when none is current).
    FBarrierPoint* StartPoint() const { return start; }
    FBarrierPoint* EndPoint() const { return end; }
    // True when the walk ended on a database error rather than at the end of the points.
    bool Failed() const { return status != 0 && status != kEndOfSet; }
    // The error's status (0 while none).
    int Status() const { return Failed() ? status : 0; }

private:
    static constexpr int kEndOfSet = -2005;
    // Loads the point after the current position into end: 0 or the set's status.
    void LoadNextEnd();
    void Release(FBarrierPoint*& point);

    FBarrierPointOnDemandLSet* points = nullptr;
    FBarrierPoint* start = nullptr;
    FBarrierPoint* end = nullptr;
    int status = 0;
    // The position of end in the point set.
    long endPosition = 0;
};

// Brings perturbations in line with barrier's current segments: the existing perturbations, in
// order, are pointed at the segments and set to baseline (down + 1 of the start point) and
// stored (depth 3); segments beyond them get new perturbations (made in the set's database,
// stored, appended); perturbations beyond the last segment are deleted from the database and
// from the set. Afterwards the set holds exactly one baseline perturbation per segment. 0, or
// the status of the step that failed (reported, nobject/barrdesn); a failure leaves the set
// partly rebuilt.
int BuildBarrierPerturbations(FPerturbOnDemandLSet& perturbations, FBarrier* barrier);
