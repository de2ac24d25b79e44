#pragma once
// Screen entities: the drawable counterpart of one segment of one run object (or of a receiver's one
// point, a line of sight, a skew cut line) in one view. FScreenEntity is the abstract base the views
// and drawing data talk to; FGVSObjectScreenEntity binds it to a model object and two points, keeps
// their world coordinates from the last build, makes the kernel LINE, TEXT, SOLID and CIRCLE entities
// and answers the picking questions in device pixels. The segment-only entities of terrain lines,
// ground zones, contour zones and DXF polylines are here too; the other kinds have modules of their
// own (barrenty, bldgenty, eleventy, grndenty, treeenty, recventy, roadenty, skewenty).
//
// Ownership: an entity owns its three on-demand references. The kernel entities it makes belong to
// the data area's entity list once added; the entity keeps a pointer and the list position of each
// so that it can redraw, recolour and remove it, and never frees one itself. Entities are used on
// the user-interface thread only.
#include "scrnenty/entitywindow.h"

#include <appsvc/planview.h>

#include "tg/tg_database.h"
#include "tg/tg_types.h"

#include <cstdint>
#include <functional>

class FCoordinate;
class FPoint;
class FPointOnDemand;
class FPolylineObject;
class FPolylineObjectOnDemand;
class FSkewSelectObject;
struct FEntityReferences;

// Entity types: the object kind index of the run data model, 8 a DXF polyline, 9 a line of sight,
// -1 the skew cut line.
enum FScreenEntityType : int32_t {
    kEntitySkewLine = -1,
    kEntityReceiver = 0,
    kEntityRoadway = 1,
    kEntityBarrier = 2,
    kEntityBuilding = 3,
    kEntityTerrainLine = 4,
    kEntityGroundZone = 5,
    kEntityTreeZone = 6,
    kEntityContourZone = 7,
    kEntityDXF = 8,
    kEntityLineOfSight = 9,
    kEntityAnalysisLocation = 10,
    kEntityParallelRoadway = 11,
    kEntitySurface = 12,
    kEntityParallelDesign = 13,
};

// The colour in which an entity is drawn over to erase it.
inline constexpr int16_t kEraseColour = 7;

class FScreenEntity : public FViewEntity
{
public:
    // The entity type; the three references start null.
    explicit FScreenEntity(int32_t entityType);
    // Virtual: the lists and drawing data destroy entities through this base.
    ~FScreenEntity() override;
    FScreenEntity(const FScreenEntity&) = delete;

    int32_t GetEntityType() const { return entityType; }
    FPointOnDemand* GetFirstPoint() const { return firstPoint; }
    FPointOnDemand* GetSecondPoint() const { return secondPoint; }
    // The model object's reference; may be null.
    FPolylineObjectOnDemand* GetObject() const { return object; }

    // The duplicate test of the lists: IsSameSegment.
    bool IsSameAs(const FScreenEntity& other) const { return IsSameSegment(other); }

    // FViewEntity: the entity type and the object reference.
    int GetObjectType() const override { return entityType; }
    OdOnDemand* GetReference() override;

    // ---- the sixteen operations, in their order ----
    // Equal entity types, then equal object, second-point and first-point references.
    virtual bool IsSameSegment(const FScreenEntity& other) const = 0;
    // Asserts equal entity types, then assigns the object, second-point and first-point references.
    virtual FScreenEntity& operator=(const FScreenEntity& other) = 0;
    // Pixel distance from the device point (x, y) to the segment's device image.
    virtual double DistanceToSegment(FEntityWindow* view, int32_t x, int32_t y) = 0;
    // The smaller pixel distance from (x, y) to the two device end points; a tie gives the first.
    virtual double DistanceToNearestEnd(FEntityWindow* view, int32_t x, int32_t y) = 0;
    // whole set: both device end points lie in the rectangle (border inside); whole clear: neither.
    virtual bool IsInsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              bool whole) = 0;
    // IsInsideRect with whole clear.
    virtual bool IsOutsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // uflag TG_ADD (0) makes the kernel entities and adds them to area's entity list; TG_DELETE (2)
    // removes them (the kernel purges them). TG_MODIFY is a caller's error (internal check). With
    // redraw the entities are drawn at once on window (on removal first drawn in colour 7).
    virtual void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) = 0;
    // Widens minimum and maximum by both world points.
    virtual void ExtendExtents(FPoint* minimum, FPoint* maximum) = 0;
    // minimum := the first world point, maximum := minimum, then both widened by the second.
    virtual void InitExtents(FPoint* minimum, FPoint* maximum) = 0;
    // Draws the selection marks: the line on lineDC, the end squares on markDC.
    virtual void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) = 0;
    // DrawSelection with the given contexts (set up by the caller to erase), then redraws the
    // entity's own kernel entities.
    virtual void EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) = 0;
    // The plan mid point of the world points.
    virtual void GetMidPoint(FEntityWindow* view, float& x, float& y) = 0;
    // The other entity has an object reference equal to this one's.
    virtual bool IsSameObject(const FScreenEntity& other) const = 0;
    // A new record of this entity cut at the crossing (z 0) when the segment's plan image meets
    // line; else null. The caller owns the record.
    virtual FSkewSelectObject* CutBySkewLine(FEntityWindow* view, TG_LINE_2D line) = 0;
    // Pixel distance from (x, y) to the first / second point's device image; 0.0 in this base.
    virtual double DistanceToFirstPoint(FEntityWindow* view, int32_t x, int32_t y);
    virtual double DistanceToSecondPoint(FEntityWindow* view, int32_t x, int32_t y);
    // A device rectangle (left <= right, top <= bottom) holding every point that DistanceToSegment
    // and DistanceToNearestEnd measure to in view, so that neither distance is ever smaller than
    // the distance from (x, y) to the rectangle. False when the entity gives none (this base): a
    // pick then has to measure it.
    virtual bool GetDeviceBounds(FEntityWindow* view, int32_t& left, int32_t& top, int32_t& right,
                                 int32_t& bottom);

    // A process-wide stamp that moves whenever any entity builds (or removes) its kernel entities,
    // which is when its world points may change. Whoever keeps something derived from entities'
    // positions (a pick index) compares the stamp to know it is still good. Every BuildEntities
    // (and every other build entry) calls NoteGeometryChange.
    static uint64_t GeometryStamp();
    // Moves the stamp and notes this entity as the one that changed, so that whoever keeps
    // entities' positions can take up the change of this one alone (GeometryChangesSince).
    void NoteGeometryChange();
    // Calls visit for every entity noted since the stamp was stamp, oldest first (an entity noted
    // more than once comes as often; a noted entity may have been destroyed since, so visit must
    // not use it before finding it among live ones). False, visiting nothing, when the notes
    // since stamp are no longer kept (the keeper then starts again from its entities).
    static bool GeometryChangesSince(uint64_t stamp, const std::function<void(const FScreenEntity*)>& visit);

    // The plan box (x min, y min, x max, y max) of every point CutBySkewLine cuts with: the
    // segments it tests run between corners of the box, so a cut line whose line passes well
    // clear of the box meets none of them. False when the entity gives none (this base): a
    // section then cuts it whatever its place. An entity that overrides CutBySkewLine with
    // other points overrides this too.
    virtual bool GetSkewCutBox(double box[4]) const;

protected:
    // The three references, for the constructors and assignments of the derived classes.
    void SetReferences(FPointOnDemand* first, FPointOnDemand* second, FPolylineObjectOnDemand* model);

private:
    int32_t entityType;
    FPointOnDemand* firstPoint = nullptr;
    FPointOnDemand* secondPoint = nullptr;
    FPolylineObjectOnDemand* object = nullptr;
};

// An entity bound to a model object and one of its segments (or its one point).
class FGVSObjectScreenEntity : public FScreenEntity
{
public:
    // New references: the two points assigned from first and second, the object set to model (no
    // hold taken). Positions and kernel-entity pointers start at 0 and null.
    FGVSObjectScreenEntity(int32_t entityType, const FPointOnDemand& first, const FPointOnDemand& second,
                           FPolylineObject* model);
    // The same, for a caller that holds the two points' objects, loaded through first and second
    // (either may be null): a held point's reference is copied without the assignment's look-up
    // of its target, to the same reference, bindings and responsibility. first and second may be
    // the elements of a point set themselves (OdOnDemandSet::ElementAt), not copies of them.
    FGVSObjectScreenEntity(int32_t entityType, const OdOnDemand& first, FPoint* heldFirst,
                           const OdOnDemand& second, FPoint* heldSecond, FPolylineObject* model);
    // The same with the object's reference a copy of objectRef, which the caller made once for
    // every segment of the object with SetReference(model, 0): the copy takes no lock and does not
    // look the object's class up again, as each SetReference does. objectRef must not be
    // responsible; the class handles it may have looked up meanwhile are not copied.
    FGVSObjectScreenEntity(int32_t entityType, const OdOnDemand& first, FPoint* heldFirst,
                           const OdOnDemand& second, FPoint* heldSecond,
                           const FPolylineObjectOnDemand& objectRef);
    // The same, the two points' references moved from first and second (left empty) instead of
    // copied; a null model leaves the object's reference empty.
    FGVSObjectScreenEntity(int32_t entityType, FPointOnDemand&& first, FPointOnDemand&& second,
                           FPolylineObject* model);
    // The same with the object's reference a copy of objectRef (for a caller that did not load the
    // object): as the copy assignment of an empty reference gives it, without that assignment's
    // lock of the target's database, and without the class handles objectRef had looked up.
    FGVSObjectScreenEntity(int32_t entityType, FPointOnDemand&& first, FPointOnDemand&& second,
                           const FPolylineObjectOnDemand& objectRef);
    // Three new, empty references (the receiver entity assigns them itself).
    explicit FGVSObjectScreenEntity(int32_t entityType);
    // Deletes the three references.
    ~FGVSObjectScreenEntity() override;

    bool IsSameSegment(const FScreenEntity& other) const override;
    // Assigns the references only (through an FScreenEntity reference): the kernel entities stay
    // each entity's own, so the member-wise copy of an entity is not offered.
    FScreenEntity& operator=(const FScreenEntity& other) override;
    FGVSObjectScreenEntity& operator=(const FGVSObjectScreenEntity&) = delete;
    double DistanceToSegment(FEntityWindow* view, int32_t x, int32_t y) override;
    double DistanceToNearestEnd(FEntityWindow* view, int32_t x, int32_t y) override;
    bool IsInsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      bool whole) override;
    void ExtendExtents(FPoint* minimum, FPoint* maximum) override;
    void InitExtents(FPoint* minimum, FPoint* maximum) override;
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    void EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    void GetMidPoint(FEntityWindow* view, float& x, float& y) override;
    bool IsSameObject(const FScreenEntity& other) const override;
    FSkewSelectObject* CutBySkewLine(FEntityWindow* view, TG_LINE_2D line) override;
    double DistanceToFirstPoint(FEntityWindow* view, int32_t x, int32_t y) override;
    double DistanceToSecondPoint(FEntityWindow* view, int32_t x, int32_t y) override;
    // The box of the two world points (what CutBySkewLine cuts).
    bool GetSkewCutBox(double box[4]) const override;
    // The box of the two world points' device images (what both picking distances measure to).
    bool GetDeviceBounds(FEntityWindow* view, int32_t& left, int32_t& top, int32_t& right,
                         int32_t& bottom) override;
    // The world points (x, y, z) stored by the last build.
    virtual double* GetFirstWorldPoint();
    virtual double* GetSecondWorldPoint();

    // ---- kernel entity helpers (no entity state; also for entities outside this base) ----
    // Each returns a new entity in no list yet; a kernel out of memory fails the internal check
    // ("ln != NULL", "textEnt != NULL", "solid != NULL", "circ != NULL", "entity != NULL") and gives
    // null. Handle empty, elevation and thickness 0, second field 0, extrusion (0, 0, 1).
    // LINE (2) from first to second; extents the box of the two points.
    static TG_ENTITY* CreateLineEntity(const double first[3], const double second[3], int16_t colour,
                                       const char* layer, const char* ltype);
    static TG_ENTITY* CreateLineEntity(const FPoint& first, const FPoint& second, int16_t colour,
                                       const char* layer, const char* ltype);
    // TEXT (7) at position with style "STANDARD"; the other text fields keep the kernel's defaults.
    static TG_ENTITY* CreateTextEntity(const double position[3], const char* text, int16_t colour,
                                       const char* layer, const char* ltype, double height, double oblique,
                                       double rotation);
    // SOLID (6): corners (x1, y1, z1), (x2, y1, z2), (x1, y2, z1), (x2, y2, z2); extents (0,0,0)-(1,1,1).
    static TG_ENTITY* CreateSolidEntity(const double first[3], const double second[3], int16_t colour,
                                        const char* layer, const char* ltype);
    // CIRCLE (3); extents (0, 0, 0)-(1, 1, 1).
    static TG_ENTITY* CreateCircleEntity(const double centre[3], int16_t radius, int16_t colour, const char* layer,
                                         const char* ltype);
    // For each of x, y, z: the minimum takes the smaller, the maximum the larger of its value and the
    // point's, compared as 32-bit floats.
    static void ExtendByPoint(const FPoint& point, FPoint* minimum, FPoint* maximum);
    static void ExtendByWorldPoint(const double point[3], FPoint* minimum, FPoint* maximum);
    // Distance from (x, y) to the segment (x1, y1)-(x2, y2): to the foot of the perpendicular when
    // it lies within the segment's box (bounds inclusive), else to the nearer end (a tie: the first).
    static double PointToSegmentDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y);

    // Kernel entities of the common build (null when none).
    TG_ENTITY* GetNameText() const { return nameText; }
    TG_ENTITY* GetNumberText() const { return numberText; }
    TG_ENTITY* GetSegmentLine() const { return segmentLine; }

protected:
    // The common build: segment line, first point's name (when not empty) and number, on the given
    // layers with colour and line type (TG_ADD), or their removal (TG_DELETE). A point that fails to
    // load is reported (scrnenty/scrnenty) and ends the build before any kernel entity is made;
    // false then.
    bool BuildSegmentEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour, const char* lineLayer,
                              const char* nameLayer, const char* numberLayer, const char* ltype, int16_t uflag,
                              bool redraw);

    // Loads a point through ref; a failure is reported with ReportDbError on window's message
    // window naming source and line. The point is given back with ReleasePoint.
    static FPoint* LoadPoint(FEntityWindow* window, FPointOnDemand* ref, const char* source, int line);
    static void ReleasePoint(FPointOnDemand* ref, FPoint* point);
    // Loads the segment's first and then its second point (a failure reported as LoadPoint does,
    // nothing kept loaded then); false on a failure. Given back with ReleaseSegmentPoints.
    bool LoadSegmentPoints(FEntityWindow* window, const char* source, int line, FPoint*& first, FPoint*& second);
    void ReleaseSegmentPoints(FPoint* first, FPoint* second);
    // Loads the model object through the object reference, reported like LoadPoint; given back
    // with ReleaseObject.
    FPolylineObject* LoadObject(FEntityWindow* window, const char* source, int line);
    void ReleaseObject(FPolylineObject* model);
    // Copies point's coordinates into world.
    static void StoreWorldPoint(const FPoint& point, double world[3]);
    // The device image of a world point ((0, 0) while the view has no drawing bound).
    static void ToDevice(FEntityWindow* view, const double world[3], int32_t& x, int32_t& y);

    // Adds entity to area's entity list (TG_ADD) and gives its position; 0 for a null entity. An
    // entity the list does not take (no data area, no list, a full list) is purged and entity set
    // to null, so that nothing is kept that the list does not own.
    static uint16_t AddToList(TG_DATA_AREA* area, TG_ENTITY*& entity);
    // Removes entity from area's list (the kernel purges it); clears entity and position. Nothing for
    // a null entity.
    static void RemoveFromList(TG_DATA_AREA* area, TG_ENTITY*& entity, uint16_t& position);
    // Sets the colour of each non-null entity to 7.
    static void SetEraseColour(std::initializer_list<TG_ENTITY*> entities);

    // Makes the name and number texts of point at (x + 1, y + 2) and (x + 1, y - 12) (name only when
    // not empty), in the kernel's form; kept in nameText and numberText, not added.
    void MakeLabels(const FPoint& point, int16_t colour, const char* nameLayer, const char* numberLayer,
                    const char* ltype);

    uint16_t namePosition = 0;
    uint16_t numberPosition = 0;
    uint16_t linePosition = 0;
    TG_ENTITY* nameText = nullptr;
    TG_ENTITY* numberText = nullptr;
    TG_ENTITY* segmentLine = nullptr;
    double firstWorld[3] = {0.0, 0.0, 0.0};
    double secondWorld[3] = {0.0, 0.0, 0.0};

private:
    // The one heap block that holds the three references (src/scrnenty.cpp).
    FEntityReferences* references = nullptr;
};

// The coordinate value of the two whose value, compared as 32-bit floats, is the smaller / the
// larger; on equal values both give the second.
const FCoordinate& FCoordinateMin(const FCoordinate& a, const FCoordinate& b);
const FCoordinate& FCoordinateMax(const FCoordinate& a, const FCoordinate& b);

// Entities whose build is the common segment build alone (terrain lines and ground zones have
// modules of their own: eleventy, grndenty).

// Contour zone: "Contr", "Contr T", "Contr N", "BYLAYER", colour 6.
class FContourZoneScreenEntity : public FGVSObjectScreenEntity
{
public:
    FContourZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;
};

// Converted DXF polyline: "DXF", "DXF T", "DXF N", "BYLAYER", colour 0.
class FDXFScreenEntity : public FGVSObjectScreenEntity
{
public:
    FDXFScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;
};
