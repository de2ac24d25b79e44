#pragma once
// The perturbation manager: the bookkeeping of barrier heights for one sound path. A path that
// crosses perturbable barrier segments (at most two are followed) is evaluated once for every
// combination of their height steps; PertMan holds the path's perturbed segments, walks their
// combinations in index order, sets the tops of the path's intersections for the current
// combination and finds or makes the receiver's perturbation result that takes the energies,
// keeping the last ten results of the receiver in a cache.
//
// Height steps of a segment (named by its start barrier point: height h, increment d, counts up u
// and down n): S = u + n + 2 steps, nominal step n + 1. At a crossing with segment fraction f,
// h_end the height at the segment's end point, the top for step k is
//   k <= 0:  base (the segment removed)
//   else:    base + h + (h_end - h) x f + d x min(k - n - 1, u)
// with no floor. Combination index: k0 x S1 + k1 for two segments, k0 for one, 0 for none;
// combination 0 has every segment removed, the nominal one every segment at its nominal step.
//
// Objects: every barrier, point and result the manager holds is pinned (Remember) while held and
// given back (Forget) when let go. One manager lives for one receiver. Database failures are
// reported (ReportDbError, "calcsnd/calcsnd") and the manager goes on with what it has.
#include <cstdint>

class FBarrier;
class FBarrierDesign;
class FBarrierPoint;
class FIntersect;
class FIntersectIndirectLSet;
class FPerturbVectorResult;
class FReceiverResults;

// Places of the array of barrier points that a path hands to PertMan::Setup; the first two
// non-null ones are used.
inline constexpr int kPathBarrierPoints = 3;

class PertMan {
public:
    // One perturbed segment of the path.
    class PertInfo {
    public:
        PertInfo() = default;
        PertInfo(const PertInfo&) = delete;
        PertInfo& operator=(const PertInfo&) = delete;
        ~PertInfo() { Clear(); }

        // Lets go of what the entry held, then takes and pins barrier and point (each when not
        // null); step 0.
        void Set(FBarrier* newBarrier, FBarrierPoint* newPoint);
        // Lets go of point and barrier; both null.
        void Clear();
        // u + n + 2 of the point (negative counts read as 0); 1 for an empty entry.
        int NumSteps() const;
        // n + 1 of the point; 0 for an empty entry.
        int NominalStep() const;
        // Exchanges the contents of two entries (no pins change hands).
        void Swap(PertInfo& other);

        FBarrierPoint* point = nullptr;  // start point of the segment; null: empty entry
        FBarrier* barrier = nullptr;     // the barrier of the segment; null when not found
        int32_t step = 0;                // current step, 0 .. NumSteps() - 1
    };

    // The receiver's recently used perturbation results, each pinned while in a slot.
    class ResultCache {
    public:
        static constexpr int kSlots = 10;

        ResultCache() = default;
        ResultCache(const ResultCache&) = delete;
        ResultCache& operator=(const ResultCache&) = delete;
        // Lets go of every slot.
        ~ResultCache();

        // Nothing for null. Otherwise the slot at next lets go of its result, takes and pins
        // result, and next moves on by one, from 9 back to 0.
        void Add(FPerturbVectorResult* result);
        // The first slot (0 to 9) that matches: with second null a vector result (no second
        // point) whose point is first; otherwise a matrix result of (first, second) or (second,
        // first). Null when first is null or nothing matches. The cache keeps its pin.
        FPerturbVectorResult* Find(const FBarrierPoint* first, const FBarrierPoint* second) const;

        FPerturbVectorResult* slots[kSlots] = {};
        int32_t next = 0;
    };

    // No entries, nothing cached; count, nominal and current 0, more set.
    PertMan() = default;
    PertMan(const PertMan&) = delete;
    PertMan& operator=(const PertMan&) = delete;
    ~PertMan() = default;

    // Takes the path's perturbed segments: the points of points[0] and points[1] up to the first
    // null (points[2] is never read). The barrier of each is the owner of the first intersection
    // of intersections (the path's first leg) whose crossed segment starts at the point; none
    // found (or a database error, reported) leaves the entry without barrier. Then nominal,
    // total (the product of the entries' step counts, 0 without entries), current 0, more set,
    // every step 0.
    void Setup(FBarrierPoint* const (&points)[kPathBarrierPoints],
               FIntersectIndirectLSet* intersections);
    // The perturbation result for the current entries: from the cache, else from the receiver's
    // thePerturbResults (then cached), else a new one (an FPerturbVectorResult for one entry, an
    // FPerturbMatrixResult for two; unassigned, cached). A result whose pair is stored in the
    // other order swaps the manager's entries (and nominal follows); null results count as an
    // empty set. Null without entries or on a database error (reported). The result is pinned by the cache for as long as
    // it stays there; a caller that keeps it longer pins it itself.
    FPerturbVectorResult* GetResult(FReceiverResults* results);
    // Sets the tops of the crossings of each entry's segment in intersections for its step.
    void Apply(FIntersectIndirectLSet* intersections);
    // Moves to the next combination: the last entry counts fastest; more is cleared after the
    // last combination (at once without entries).
    void Next();

    bool More() const { return more != 0; }
    int Current() const { return current; }
    int Total() const { return total; }
    int Count() const { return count; }
    int Nominal() const { return nominal; }
    bool IsFirst() const { return current == 0; }
    bool IsNominal() const { return current == nominal; }
    bool HasNoPerturbations() const { return count < 1; }
    const PertInfo& Entry(int index) const { return perturbations[index]; }
    const ResultCache& Cache() const { return cache; }

private:
    void ComputeNominal();
    void SwapEntries();

    PertInfo perturbations[2];
    ResultCache cache;
    int32_t count = 0;
    int32_t nominal = 0;
    int32_t current = 0;
    uint8_t more = 1;
    int32_t total = 0;
};

// Sets, for every intersection of intersections whose crossed segment starts at point, its top
// by the height rule for step. Nothing for a null set or point. 0 when the walk reached the end
// of the set; a database error is reported and returned.
int ApplyPerturbationStep(FIntersectIndirectLSet* intersections, FBarrierPoint* point, int step);

// Sets the top of every perturbable barrier crossing of intersections (owner a barrier, flag 2
// not set) for the step that design gives the crossed segment (FindPerturbationStep; 0, the
// segment removed, without a design or when the design does not list it). Other crossings keep
// their tops. 0; a database error of the walk is reported and returned (the crossings before it
// are set); a failed look-up in the design (reported there) uses step 0 for that crossing, and
// the first such status is returned after the walk.
int ApplyBarrierDesign(FIntersectIndirectLSet* intersections, FBarrierDesign* design);

// The top of the crossing intersection for step of the segment that starts at start: the height
// rule above, with base, segment fraction and end point taken from the intersection. A crossing
// without a barrier end point uses the start point's height for the whole segment.
float PerturbedTop(const FIntersect& intersection, const FBarrierPoint& start, int step);

// Flag of an intersection: a barrier segment that cannot be perturbed.
inline constexpr uint16_t kIntersectNotPerturbable = 2;
