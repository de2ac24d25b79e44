// The drawing data of three views: the skew section (FTGDataSkew: the crossings of a cut line in
// section coordinates, with the ground line), the roadway profile (FTGDataArcView: one roadway by
// station and elevation) and the barrier design (FTGDataBarrierDesign: the barriers of a design at
// their chosen perturbation steps, its receivers, building rows, roadways and lines of sight).
// Each is an FTGData whose entities come from its own source instead of the whole run.
#pragma once

#include <ui/ftgdata.h>

#include <scrnenty/skewsect.h>

#include <cstdint>
#include <functional>

class FBarrier;
class FBarrierDesign;
class FBarrierWrapper;
class FPerturbOnDemandLSet;
class OdObject;
class OdObjectSet;

// Source name of this module's database reports.
inline constexpr const char* kFtgdatasSource = "ui\\ftgdatas";
// Messages of the barrier-design drawing.
inline constexpr int kMsgSubsourceHeightZero = 25034;
inline constexpr int kMsgDesignMembersDeleted = 25615;
inline constexpr int kMsgDesignBarriersModified = 25671;

// Walks set from its start: each member loaded, handed to visit and released. A member that fails
// to load ends the walk unless skip(status) answers true. 0 at the end of the set, else the status
// that ended it.
int WalkDesignSet(OdObjectSet& set, const std::function<bool(int status)>& skip,
                  const std::function<void(OdObject* member)>& visit);

// Tolerance of a drawing coordinate: |v| x 1e-7 + 1e-7.
double DrawingTolerance(double value);
// The extents rules of a finished build: inverted extents (nothing drawn) become
// (0, 0, 0)-(640, 480, 0); a drawing narrower or lower than the tolerance is widened to 10 units.
void FixDrawingExtents(FPoint& minimum, FPoint& maximum);

// ---- skew section ---------------------------------------------------------------------------------

class FTGDataSkew : public FTGData, public FSkewSection {
public:
    // Copies the section's two points and keeps crossings (owned by the skew view).
    FTGDataSkew(FGVSDocument* document, uiframe::TWindow* window, FSkewList* crossings,
                const FPoint& sectionStart, const FPoint& sectionEnd);

    // Builds one entity per crossing (objects deleted meanwhile are left out silently, other load
    // failures reported; a terrain line or ground zone that the kernel finds still there without
    // loading it loads only its two points), pads the elevation range by 10 per cent at each end,
    // draws the ground zones over the padded range and the ground line; hands back the extents.
    // Nothing at all (the caller's points untouched) without crossings.
    void BuildAllEntities(FPoint& minimum, FPoint& maximum) override;
    using FTGData::BuildAllEntities;
    // A section is only ever built whole: calling this is an internal error.
    void AddObjectEntities(FPolylineObject* object, int16_t mode, bool rejectDuplicates,
                           bool drawNow) override;
    // The skew entity of one crossing by the object's type code (receiver, roadway, barrier,
    // building row, terrain line, ground zone, tree zone; no other), referring to the object of
    // objectRef. object is the loaded object; a terrain line or ground zone needs none (null), its
    // entity is drawn from the two points; it takes cut's coordinates and number. Mode 0 only; the
    // ground zone is drawn later by BuildAllEntities.
    void AddCrossingEntity(int32_t objectType, FPolylineObject* object, const FPolylineObjectOnDemand& objectRef,
                           FPoint* first, FPoint* second, const FPoint& cut, FGroundSkewList* ground, int16_t mode,
                           bool rejectDuplicates);
    // Joins the ground points two by two after the first (colour 3, "EL"); false for an empty list.
    bool BuildGroundLine(FGroundSkewList* ground);

private:
    FSkewList* crossings;
};

// ---- roadway profile ------------------------------------------------------------------------------

class FTGDataArcView : public FTGData {
public:
    // Keeps roadway (may be null) in memory while the drawing data lives.
    FTGDataArcView(FGVSDocument* document, uiframe::TWindow* window, FPolylineObject* roadway);
    ~FTGDataArcView() override;

    void BuildAllEntities(FPoint& minimum, FPoint& maximum) override;
    using FTGData::BuildAllEntities;
    // Profile entities of a roadway (other objects get none): mode 0 add, 1 replace, 2 remove.
    void AddObjectEntities(FPolylineObject* object, int16_t mode, bool rejectDuplicates,
                           bool drawNow) override;
    // The running point moved to the end of the segment first-second (AdvanceProfilePoint).
    static void AdvanceProfilePoint(FPoint& running, FPoint* first, FPoint* second);
    FPolylineObject* GetRoadway() const { return roadway; }

private:
    FPolylineObject* roadway;
};

// ---- barrier design ---------------------------------------------------------------------------------

class FTGDataBarrierDesign : public FTGData {
public:
    // Keeps design (may be null) in memory while the drawing data lives.
    FTGDataBarrierDesign(FGVSDocument* document, uiframe::TWindow* window, FBarrierDesign* design);
    ~FTGDataBarrierDesign() override;

    // Every entity of the design but its lines of sight, the attitude indicator and the extents.
    // Warns with 25034 when the design's subsource height is 0, and once per build (25615) when
    // members of the design were deleted from the run. Nothing without a design.
    void BuildAllEntities(FPoint& minimum, FPoint& maximum) override;
    using FTGData::BuildAllEntities;
    // The entities of one receiver, building row or roadway of the design (mode 0, 1, 2).
    void AddObjectEntities(FPolylineObject* object, int16_t mode, bool rejectDuplicates,
                           bool drawNow) override;
    // The segment entities of every barrier of the design: mode 0 add, 1 replace, 2 remove.
    bool AddBarriers(int16_t mode);
    bool AddRoadways();
    // One cross per line of sight of the design; the extents do not change.
    bool AddLineOfSightLines();
    // The segment entities of one wrapped barrier; a wrapper whose perturbations no longer match
    // its barrier's segments is rebuilt, stored and reported (25671) first.
    bool AddWrapperEntities(FBarrierWrapper* wrapper, int16_t mode, bool drawNow);
    // One FBDBarrierScreenEntity per segment of barrier, paired in order with perturbations.
    bool AddBarrierSegments(FBarrier* barrier, FPerturbOnDemandLSet* perturbations, int16_t mode,
                            bool drawNow);
    FBarrierDesign* GetDesign() const { return design; }

private:
    // Visits every member of set (loaded, released afterwards); with skipDeleted a member deleted
    // from the run is passed over (SkipDeletedMember). Another failure ends the walk, reported
    // with line.
    void WalkMembers(OdObjectSet& set, int line, bool skipDeleted,
                     const std::function<void(OdObject*)>& visit);
    // A member that was deleted from the run (-2017): warns the first time in a build, true.
    bool SkipDeletedMember(int status);
    // Accepts entity into the list (destroyed when refused), builds it and widens the extents.
    void Place(FScreenEntity* entity, bool rejectDuplicates, int16_t mode, bool drawNow);

    FBarrierDesign* design;
    bool deletedWarningGiven = false;
};
