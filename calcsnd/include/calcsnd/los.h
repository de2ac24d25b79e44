#pragma once
// Line of sight of a barrier design: for every barrier segment of the design and every receiver
// of the design, the sight lines from the roadway pieces within the run's distance limit of the
// receiver that pass over the segment in plan, stored as FLosLine records of the design; then a
// status per line from the barrier heights that the design's height steps select.
//
// A sight line runs from a source point on a roadway, raised by the run's subsource height, to the
// receiver's point raised by the receiver's height above the ground. A line is made in one of four
// ways, always in this order for one piece of roadway:
//   1. from the piece's start (only where a run of adjoining pieces begins), when the line to the
//      receiver crosses the barrier segment strictly between its ends;
//   2. from the piece's end, the same;
//   3. through the barrier's first point (first segment of a barrier only), from the point of the
//      piece where the line from the receiver through that point meets it;
//   4. through the segment's second point, the same.
// So a line through a barrier vertex is made once (by case 4 of the segment ending there, or case
// 3 at a barrier's first point), and no source point makes two lines over one segment.
//
// Status of a line (FLosLine::theStatus): 0 not evaluated (or a segment of no plan length),
// 1 clear, 2 blocked (at or below the top), 4 below the ground line of the barrier.
//
// Database errors are reported through ReportDbError with the source "calcsnd/los". Everything
// runs on the program's one thread and writes no file.
#include <calcsnd/iterators.h>

#include <appsvc/messagebox.h>

#include <cstdint>

class FGaugeDialog;
class FReceiverSetIter;
class FRunDocument;

// The source of this module's database error reports.
inline constexpr const char* kLosSource = "calcsnd/los";

// How line of sight binds its new records to the database and writes records. Standard() does
// what the run needs (OdObject::Assign without transaction, OdObject::Store); another one can
// stand in where the writes must be watched or made to fail.
class FLosStore {
public:
    virtual ~FLosStore() = default;
    // Binds a new line to base: OdObject::Assign's status.
    virtual int AssignLine(FLosLine& line, OdBase* base);
    // Writes object with depth: OdObject::Store's status (negative: failed; a positive warning
    // that the transaction queued the write counts as written).
    virtual int StoreObject(OdObject& object, OdDepthMode depth);
    // The process's standard one; it keeps no state.
    static FLosStore& Standard();
};

// The pieces of roadway within a distance of a receiver in plan: every segment of every roadway
// of the database (roadways of fewer than two points yield none), clipped to the disc of the
// distance limit around the receiver point; segments that yield nothing are passed over.
// IsNewObject() is 1 on the first segment of each roadway and also when a piece begins strictly
// inside its segment: it marks the start of a run of adjoining pieces, whose start point no
// earlier piece ends at.
class FRoadwayAllSetLOSIter : public FRoadwayAllSetSegIter {
public:
    // Over the roadways of base (null: an empty walk), around receiverPoint (not owned; null: an
    // empty walk) with the radius distanceLimit in feet; stands on the first piece.
    FRoadwayAllSetLOSIter(OdBase* base, FPoint* receiverPoint, float distanceLimit);
    ~FRoadwayAllSetLOSIter();

    void First();
    void Next();

    // The ends of the current piece (x, y and z interpolated along the roadway segment), and the
    // piece as a transient segment over them.
    FPoint* PieceStart() { return &pieceStart; }
    FPoint* PieceEnd() { return &pieceEnd; }
    FSegment* GetPiece() { return &piece; }
    // The current roadway segment (its start and end road points) as a transient segment.
    FSegment* GetRoadwaySegment() { return &roadwaySegment; }
    // The start road point of the current roadway segment (null when it is no road point).
    FRoadPoint* GetRoadPoint() const;
    // The parameters of the piece along its roadway segment.
    float PieceLow() const { return low; }
    float PieceHigh() const { return high; }

private:
    // From where the base stands, on to the first segment with a piece inside the disc.
    void SettleOnPiece();

    FPoint* receiverPoint;  // not owned
    float distanceLimit;
    FPoint pieceStart;
    FPoint pieceEnd;
    FSegment roadwaySegment;  // over the base's start and end point
    FSegment piece;           // over pieceStart and pieceEnd
    float low = 0.0f;
    float high = 1.0f;
};

// The command "Line of Sight" of a barrier design: takes the subsource height and the distance
// limit from the run's preferences (nothing happens without them, or without a design or
// document), writes the height into the design, throws the design's old lines away and clears its
// roadway set, makes the lines of every barrier segment and receiver under a progress dialog
// ("Line of Sight"), appends each roadway that gave a line to the design's roadway set, and
// stores the design (depth 3). Cancel cuts off the receivers of the current barrier segment at
// the next fifth step, and of every later segment again (the dialog's end code stays 2); the
// design is stored with the lines made so far. A failed walk, or a failed append to the roadway
// set, is reported and ends the command without storing the design.
void CalculateLineOfSight(FWindow* parent, FBarrierDesign* design, FRunDocument* document);
void CalculateLineOfSight(FWindow* parent, FBarrierDesign* design, FRunDocument* document,
                          FLosStore& store);

// Sets the status of every line of the design from its wrappers' height steps, walking the lines
// once in order alongside the wrappers' FPerturb records (the lines of one segment are
// contiguous, in the order of the records). A line whose status changed is stored (depth 2);
// others are not written. With a gauge, each record steps it (interval 1). 0 at the end of the
// walk; a failure to position the line set at its start is returned without report; a later
// database error is reported and returned.
int UpdateLineOfSight(FBarrierDesign* design, FGaugeDialog* gauge);
int UpdateLineOfSight(FBarrierDesign* design, FGaugeDialog* gauge, FLosStore& store);

// ---- the steps of the two commands ----

// Up to four lines of the current barrier segment, receiver and piece (the cases at the head of
// this file), with subsource height h. Each line made is stored by StoreLosLine and made is set
// to 1. 0, or the status of a failed store (reported here again), which skips the remaining cases.
int MakeLosLines(FBarrierDesign& design, FBarrierWrapSetSegIter& barriers,
                 FReceiverSetIter& receivers, FRoadwayAllSetLOSIter& pieces, int& made, float h,
                 FLosStore& store = FLosStore::Standard());

// Assigns line to the design's database, stores it (depth 2), appends it to the design's lines
// (remembered by the set), releases it and clears the pointer. 0 or the failing step's status
// (reported); a line stored but not appended is deleted again, so the design leaves no record
// behind that it does not list.
int StoreLosLine(FBarrierDesign& design, FLosLine*& line,
                 FLosStore& store = FLosStore::Standard());

// Clears the design's roadway set (references only) and deletes its lines (DeleteLosLines).
void ClearLineOfSight(FBarrierDesign& design);

// Deletes every line of the set from the database (depth 2), then clears the set. A failing seek,
// get or delete is reported and stops the deletion (the set is then not cleared). 0 or that
// status.
int DeleteLosLines(FLosLineOnDemandLSet& lines);

// The number of barrier segments of the wrappers: the sum of (points - 1) of each wrapped barrier
// (0 for a wrapper without barrier or a barrier of fewer than two points). A database error is
// reported and ends the count with what was counted.
int CountBarrierSegments(FBarrierWrapperOnDemandLSet& wrappers);

// Evaluates the lines of the set from its current position on while their barrier point is p's
// start point (FLosLine::theBarrierPoint against FPerturb::theStartPoint); q is p's successor in
// its wrapper (null for the last segment). The first line of another barrier point stays current.
// A changed status is written (depth 2). 0, kIterEndOfSet when the lines ran out, or a database
// error (reported).
int UpdatePerturbLosLines(FLosLineOnDemandLSet& lines, FPerturb& p, FPerturb* q,
                          FLosStore& store = FLosStore::Standard());

// The status of line over the segment of p from A to B (q: the next segment of the barrier, or
// null). All arithmetic in 32-bit floats:
//   d = plan |AB|; 0 when d <= 1e-7 (or when the line has no barrier-side point K);
//   f = |AK| / d; base = zA + (zB - zA) f; 4 when zK < base;
//   p's step s != 0: top = base + hB + min(change_A(s), change_B(q's step)) for a line through B
//     (|AK| == d exactly) with q present, else base + hA + (hB - hA) f + change_A(s);
//   s == 0 (segment removed): for a line through B with q present and q's step not 0,
//     top = base + hB + change_B(q's step); otherwise 1;
//   2 when zK <= top, else 1.
int LosLineStatus(const FPerturb& p, const FPerturb* q, const FBarrierPoint& a,
                  const FBarrierPoint& b, const FLosLine& line);
