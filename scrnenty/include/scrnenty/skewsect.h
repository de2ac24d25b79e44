// The entities of a skew section: one per object crossed by the cut line, each derived from the
// plan entity of its kind (so keeping its entity type), drawing the crossing in section coordinates
// (x station, y elevation) and depositing the points where the object meets the ground into the
// section's ground list. A section is built once, whole: the skew entities build only through their
// BuildSkewEntities (their BuildEntities is an internal error), add their kernel entities without
// keeping pointers, take no part in selection, and are never removed one by one.
#pragma once

#include "scrnenty/barrenty.h"
#include "scrnenty/drawutil.h"
#include "scrnenty/bldgenty.h"
#include "scrnenty/eleventy.h"
#include "scrnenty/grndenty.h"
#include "scrnenty/recventy.h"
#include "scrnenty/roadenty.h"
#include "scrnenty/skewpoint.h"
#include "scrnenty/treeenty.h"

#include <nobject/dictclasses.h>
#include <odbasics/oderror.h>

#include <utility>

#include <cstddef>
#include <list>

// The crossings of one skew section: records of the object segments the cut line crosses, newest
// first (the plan view inserts each new record at the head). The list owns its records.
class FSkewList {
public:
    FSkewList() = default;
    ~FSkewList() { Flush(); }
    FSkewList(const FSkewList&) = delete;
    FSkewList& operator=(const FSkewList&) = delete;

    // Takes record and puts it at the head.
    void AddAtHead(FSkewSelectObject* record) {
        if (record != nullptr) records.push_front(record);
    }
    // Deletes every record.
    void Flush() {
        for (FSkewSelectObject* record : records) delete record;
        records.clear();
    }
    bool IsEmpty() const { return records.empty(); }
    std::size_t Count() const { return records.size(); }
    std::list<FSkewSelectObject*>::const_iterator begin() const { return records.begin(); }
    std::list<FSkewSelectObject*>::const_iterator end() const { return records.end(); }

private:
    std::list<FSkewSelectObject*> records;
};

// The cut test of a receiver: its plan symbol is the square lowerLeft-upperRight (x and y); when
// any of the square's four sides crosses the cut line, a new record of entity whose cut point is
// the square's centre (z 0) - so the receiver's station is that of the receiver itself, not of the
// crossing - else null. The caller owns the record. The receivers' CutBySkewLine.
FSkewSelectObject* CutReceiverBySkewLine(const FScreenEntity& entity, const FPoint& lowerLeft,
                                         const FPoint& upperRight, const TG_LINE_2D& line);
// The box of that square (x min, y min, x max, y max), as the cut test takes its corners.
void ReceiverSkewCutBox(const FPoint& lowerLeft, const FPoint& upperRight, double box[4]);

// to := from (number and coordinates).
void CopySectionPoint(FPoint& to, const FPoint& from);

// The object type code of a crossing built from its segment's two points alone, its object left
// unloaded: a terrain line or ground zone that the kernel vouches is still there. FObjectTypeNone
// for every other crossing, whose object is loaded (so one deleted behind the plan, its points
// left, is found gone and left out as any deleted object).
int32_t UnloadedCrossingType(FSkewSelectObject& crossing);

// Adds p to the ground list as a section point of the object's type code.
void AddGroundPoint(FGroundSkewList& ground, const FPoint& p, int objectType);

// What every skew entity shares: the plan cut point, no selection marks, no BuildEntities (an
// internal error: a section is built only through BuildSkewEntities), and extents spanned by two
// section points: InitExtents sets both corners to the first, then both widen by the two.
template <class PlanBase>
class FSkewEntity : public PlanBase {
public:
    template <class... PlanArguments>
    FSkewEntity(const char* source, const FPoint& cut, PlanArguments&&... arguments)
        : PlanBase(std::forward<PlanArguments>(arguments)...), source(source) {
        CopySectionPoint(cutPoint, cut);
    }
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {
        ODAX_assert("FALSE", source, __LINE__);
    }
    void ExtendExtents(FPoint* minimum, FPoint* maximum) override {
        FGVSObjectScreenEntity::ExtendByPoint(firstExtent, minimum, maximum);
        FGVSObjectScreenEntity::ExtendByPoint(secondExtent, minimum, maximum);
    }
    void InitExtents(FPoint* minimum, FPoint* maximum) override {
        CopySectionPoint(*minimum, firstExtent);
        CopySectionPoint(*maximum, firstExtent);
        ExtendExtents(minimum, maximum);
    }
    void DrawSelection(FEntityWindow*, gdi::HDC, gdi::HDC) override {}
    void EraseSelection(FEntityWindow*, gdi::HDC, gdi::HDC) override {}

protected:
    const char* source;
    FPoint cutPoint;
    FPoint firstExtent;
    FPoint secondExtent;
};

// Barrier crossing: the vertical from the ground to the nominal top with a 10.0 cap and a 6.0 tick
// per perturbation step (walls), or the berm outline of each step and the nominal one with its
// centre line (berms); "Brrr", colour 1, "BYLAYER". Extents from the ground to the highest step.
class FSkewBarrierScreenEntity : public FSkewEntity<FBarrierScreenEntity> {
public:
    FSkewBarrierScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                             FPolylineObject* barrier, const FPoint& cut);
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FGroundSkewList& ground);
    // The outline of a berm of topWidth across the barrier (slope rise/run) whose top stands at top
    // over ground: top line, then (unless the top lies below the ground) the two sides down to the
    // toes, and with centreLine the line from ground to top.
    void DrawBermSection(float topWidth, float slope, const FPoint& ground, const FPoint& top,
                         FBarrierPoint* first, FBarrierPoint* second, FSkewSection& data,
                         uint16_t colour, const char* layer, const char* linetype, int16_t uflag,
                         bool centreLine);
    const FPoint& GroundPoint() const { return groundPoint; }
    const FPoint& TopPoint() const { return topPoint; }

private:
    FPoint groundPoint;
    FPoint topPoint;
};

// Building row and tree zone crossings: a vertical from the ground to the object's height, or a
// 5.0 horizontal at the ground for a zero height. Extents: ground and top.
class FSkewBuildingScreenEntity : public FSkewEntity<FBuildingScreenEntity> {
public:
    FSkewBuildingScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                              FPolylineObject* building, const FPoint& cut);
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FGroundSkewList& ground);
    const FPoint& GroundPoint() const { return firstExtent; }
    const FPoint& TopPoint() const { return secondExtent; }
};

class FSkewTreeZoneScreenEntity : public FSkewEntity<FTreeZoneScreenEntity> {
public:
    FSkewTreeZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                              FPolylineObject* zone, const FPoint& cut);
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FGroundSkewList& ground);
    const FPoint& GroundPoint() const { return firstExtent; }
    const FPoint& TopPoint() const { return secondExtent; }
};

// Terrain line crossing: a vertical tick from 3.0 below to 3.0 above its elevation. Built from the
// segment's two points alone (the line is not loaded).
class FSkewElevationLineScreenEntity : public FSkewEntity<FElevationLineScreenEntity> {
public:
    FSkewElevationLineScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                   FPolylineObject* line, const FPoint& cut);
    // The segment's point references moved from first and second (left empty).
    FSkewElevationLineScreenEntity(FPointOnDemand&& first, FPointOnDemand&& second,
                                   FPolylineObject* line, const FPoint& cut);
    // The same for a line not loaded: its reference a copy of lineRef (FGVSObjectScreenEntity).
    FSkewElevationLineScreenEntity(FPointOnDemand&& first, FPointOnDemand&& second,
                                   const FPolylineObjectOnDemand& lineRef, const FPoint& cut);
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FGroundSkewList& ground);
    const FPoint& LowerTickEnd() const { return firstExtent; }
    const FPoint& UpperTickEnd() const { return secondExtent; }
};

// Ground zone crossing: a vertical over the whole padded height of the section, built after every
// other entity from the segment's two points alone; no ground points, no extents of its own.
class FSkewGroundZoneScreenEntity : public FSkewEntity<FGroundZoneScreenEntity> {
public:
    FSkewGroundZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                FPolylineObject* zone, const FPoint& cut);
    // Widens sectionMin and sectionMax by the mark's foot (station, sectionMin.y).
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FPoint& sectionMin, FPoint& sectionMax);
    void ExtendExtents(FPoint*, FPoint*) override {}
    void InitExtents(FPoint*, FPoint*) override {}
    const FPoint& BottomPoint() const { return firstExtent; }
    const FPoint& TopPoint() const { return secondExtent; }
};

// Receiver crossing: a stem from the ground up to the receiver and a 4.0 tick across its top.
// Extents: ground and receiver point.
class FSkewReceiverScreenEntity : public FSkewEntity<FReceiverScreenEntity> {
public:
    FSkewReceiverScreenEntity(FPolylineObject* receiver, const FPointOnDemand& point,
                              const FPoint& cut);
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FGroundSkewList& ground);
    const FPoint& GroundPoint() const { return firstExtent; }
    const FPoint& ReceiverPoint() const { return secondExtent; }
};

// Roadway crossing: the pavement SectionWidth wide, 2.0 ticks at its edges and circles at the three
// sub-source heights over its centre. Extents: the left edge raised by 12 and the right edge.
class FSkewRoadwayScreenEntity : public FSkewEntity<FRoadwayScreenEntity> {
public:
    FSkewRoadwayScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                             FPolylineObject* roadway, const FPoint& cut);
    void BuildSkewEntities(FEntityWindow* window, FSkewSection& data, int16_t uflag,
                           FGroundSkewList& ground);
    void ExtendExtents(FPoint* minimum, FPoint* maximum) override;
    void InitExtents(FPoint* minimum, FPoint* maximum) override;
    const FPoint& LeftEdge() const { return leftEdge; }
    const FPoint& RightEdge() const { return rightEdge; }

private:
    FPoint leftEdge;
    FPoint rightEdge;
    uint16_t leftTickPosition = 0;
    uint16_t rightTickPosition = 0;
    uint16_t circlePositions[3] = {0, 0, 0};
};
