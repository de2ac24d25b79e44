#pragma once
// The surface mesh of a contour zone: the frame of the grid that covers the zone (a rectangle over
// the zone's extent, centred on it, with its spacing and its odd point counts), the ground elevation
// at any position of it, estimated from elevations already known in the run, and whether a position
// lies in the zone or near enough to it to be calculated.
//
// The known elevations are samples: the points of the receivers inside the frame, and points one
// spacing apart along the parts of the attenuators' segments that lie inside the frame (walked by
// FAttenuatorAllSetClipIter). Ground zones give no samples, nor do roadway and barrier segments that
// start on a structure. An elevation query keeps, in each of eight 45-degree sectors around the
// position, the three nearest samples and weights them by the inverse fourth power of the distance.
#include <calcsnd/iterators.h>
#include <calcsnd/planegeometry.h>
#include <calcsnd/polywrap.h>

#include <memory>

// |v| x 1e-7 + 1e-7: the tolerance of the mesh's comparisons.
double MeshTolerance(double v);

// The part of segment's plan line inside the window from lower to upper (x, y), with z interpolated
// along the segment by plan distance. False, with nothing written, when no part lies inside.
bool ClipSegmentToWindow(const PlanPoint& lower, const PlanPoint& upper, const PlanSegment& segment,
                         PlanPoint& outStart, PlanPoint& outEnd);
// The point at plan distance d from the segment's start, toward its end (all three coordinates
// interpolated). False without writing for a segment of no plan length; otherwise out is written
// and the answer is whether it lies on the segment (0 <= t <= 1).
bool PointAlongSegment(const PlanSegment& segment, double d, PlanPoint& out);
// The sector 1 to 8 (45 degrees each, counter-clockwise from the positive x axis) of the direction
// (dx, dy); a direction on a sector border belongs to the lower sector.
int MeshSector(double dx, double dy);

// The segments of every stored attenuator, each cut to a window; segments wholly outside the window
// are passed over. Walked like its base: construct (positioned on the first segment), More(), Next().
class FAttenuatorAllSetClipIter : public FAttenuatorAllSetSegIter {
public:
    // The corners are not owned and must outlive the walk. Objects without a segment are passed over.
    FAttenuatorAllSetClipIter(OdBase* base, const PlanPoint* lower, const PlanPoint* upper);

    void First();
    void Next();
    // The part of the current segment inside the window.
    const PlanSegment& ClippedSegment() const { return clippedSegment; }
    // The current uncut segment.
    const PlanSegment& CurrentSegment() const { return currentSegment; }

private:
    // Sets and clips the current segment; false when it has no part in the window.
    bool ClipCurrent();

    const PlanPoint* lower;
    const PlanPoint* upper;
    PlanPoint clippedStart;
    PlanPoint clippedEnd;
    PlanSegment currentSegment;
    PlanSegment clippedSegment;
};

class FSurfaceMesh {
public:
    // The frame over zone (may be null: an invalid mesh). The zone is pinned while the mesh lives.
    explicit FSurfaceMesh(FContourZone* zone);
    ~FSurfaceMesh();
    FSurfaceMesh(const FSurfaceMesh&) = delete;
    FSurfaceMesh& operator=(const FSurfaceMesh&) = delete;

    // Gathers the samples of the receivers and attenuators of base. Once, on a valid mesh; a
    // database error ends a walk with the samples gathered so far.
    void Build(OdBase* base);
    // Adds the sample (x, y, z) when the mesh is valid and x lies in the band of the frame; the mean
    // elevation follows.
    void AddSample(double x, double y, double z);
    // Writes the elevation at q's x and y into q's z; nothing on an invalid mesh.
    void Elevation(TG_POLY_3D& q);
    // Strictly inside the zone's outline.
    bool Contains(const TG_POLY_3D& q) const;
    // Inside the outline or closer to it than the margin.
    bool IsNear(const TG_POLY_3D& q) const;
    float Spacing() const { return spacing; }

    bool IsValid() const { return valid; }
    const PlanPoint& LowerCorner() const { return lowerCorner; }
    const PlanPoint& UpperCorner() const { return upperCorner; }
    int32_t RowCount() const { return rowCount; }
    int32_t ColumnCount() const { return columnCount; }
    double Margin() const { return margin; }
    double MeanElevation() const { return meanElevation; }
    // The number of samples gathered.
    int SampleCount() const;

private:
    struct Neighbour {
        double distance2;
        double z;
        bool used;
    };

    FContourZone* zone;
    std::unique_ptr<PolyWrapLL> outline;
    PlanPoint lowerCorner;
    PlanPoint upperCorner;
    double spacingCopy = 0.0;
    double margin = 0.0;
    double bandLow = 0.0;
    double bandHigh = 0.0;
    LL_LIST* samples = nullptr;  // owned, with its TG_POLY_3D records
    Neighbour neighbours[8][3];
    bool valid = false;
    float spacing = 0.0f;
    int32_t rowCount = 0;
    int32_t columnCount = 0;
    double meanElevation = 0.0;
    double sampleZSum = 0.0;
};
