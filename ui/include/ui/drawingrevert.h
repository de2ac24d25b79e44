#pragma once
// Undo on the run's shared drawing data (FTGData, ftgdata.h) without building it anew: after the
// edit transaction was aborted, only the objects it had touched are built again, and the entity
// list, the kernel's entity list, the extents and the attitude indicator are put into the state a
// full build would give. Also the two steps of a build both share: the order in which the run's
// extents are drawn and the finishing of the extents.
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odondemand.h>

#include <vector>

class FPoint;
class FTGData;

// Calls walk(extent, (Kind*) null) for each drawn extent of the run, in the order a build draws
// them, while walk answers true. False when one answered false.
template <class Walk>
bool ForEachDrawnExtent(FGVSDocument& run, Walk walk) {
    return walk(run.Barriers(), static_cast<FBarrier*>(nullptr)) &&
           walk(run.Buildings(), static_cast<FBuilding*>(nullptr)) &&
           walk(run.Roadways(), static_cast<FRoadway*>(nullptr)) &&
           walk(run.TerrainLines(), static_cast<FElevationLine*>(nullptr)) &&
           walk(run.GroundZones(), static_cast<FGroundZone*>(nullptr)) &&
           walk(run.TreeZones(), static_cast<FTreeZone*>(nullptr)) &&
           walk(run.Receivers(), static_cast<FReceiver*>(nullptr)) &&
           walk(run.DXFPolylines(), static_cast<FDXFPolyline*>(nullptr)) &&
           walk(run.ContourZones(), static_cast<FContourZone*>(nullptr)) &&
           walk(run.ParallelDesigns(), static_cast<RVDesign*>(nullptr));
}

// The extents of a finished build: those of an empty run (still empty: the maximum below the
// minimum) become (0,0,0)-(640,480,0), and neither side stays narrower than 10 units.
void FinishDrawingExtents(FPoint& minimum, FPoint& maximum);

// The references an edit transaction touched, as the views announce them (23, 24 and 25 name
// the object and the point concerned): noted from BeginEditTransaction on, kept when the edit is
// aborted for the RevertView that follows, forgotten on anything else.
// Starts the record of the run's edit transaction (an earlier one is dropped).
void NoteEditBegun(const FGVSDocument& run);
// Adds the reference (when valid) to the open record of the run; nothing without one.
void NoteEditedReference(const FGVSDocument& run, const OdOnDemand& reference);
// The edit was aborted: its record is kept for TakeAbortedEdit; without whole (the abort did not
// come from the owner) it is kept as unknown.
void NoteEditAborted(const FGVSDocument& run, bool whole);
// Drops the run's record (commit, full revert, close).
void ForgetEdit(const FGVSDocument& run);
// Moves the aborted edit's references into touched and drops the record. False (touched left
// empty) when there is no aborted edit on record or it is not known whole.
bool TakeAbortedEdit(const FGVSDocument& run, std::vector<OdRef>& touched);

// After the edit transaction was aborted: removes the entities of every object a touched
// reference names (the object, or a point of one of its entities), builds those objects again
// as now stored, and puts the entity list, the kernel's entity list, the extents and the
// attitude insert in the state BuildAllEntities would give. False when it cannot be sure of
// that; the caller must then discard the drawing data and build a new one. Reasons: not the run's
// own FTGData, a walk or read error, an entity of an object the run does not hold or of a kind
// whose kernel entities cannot be told apart, a kernel entity that no entity accounts for, a
// touched point still stored that no entity draws, a kernel list whose refusals (a full list)
// a build might make differently.
bool RevertDrawingObjects(FTGData& data, const std::vector<OdRef>& touched);
