#pragma once
// The records of a point drag in an input view (iobjview.h) and the store of selected segments.
//
// A Ctrl-drag moves stored points of run objects. FDragList holds one FDragItem per object the
// drag touches; an item holds the FDragPoints of that object in the order they were added: the
// points that move and their fixed neighbours (which stay, and anchor the drag lines the view
// draws). For a closed object (ground, tree and contour zones) the neighbour of the first point is
// the last one and the other way round: such a neighbour keeps the unwrapped index (-1 or n), so
// the drag lines run in point order, and positions one full turn apart count as the same point.
//
// FScreenSegStore remembers a selection by the references of each entity's object and first
// point, so that it can be found again after the entities were rebuilt (a rebuild deletes them).
//
// The record of view query 37 (does an input dialog hold unapplied changes) is
// ObjectEditQueryStruct of gvsdoc.h: the graphic views send it through
// FGVSDocument::QueryEditingViews and go on only when no view answers.
#include <ui/gvsdoc.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FPoint;
class FPointOnDemand;
class FPolylineObjectOnDemand;
class FScreenEntity;
class FScreenEntityList;
class FTGData;
class OdObject;

// How a moved point is stored: the engine's Store with depth mode 3 (its status: 0 or above is
// success). Tests replace it to make a store fail; null restores the engine's.
using FDragPointStore = std::function<int(FPoint* point)>;
void SetDragPointStore(FDragPointStore store);

// One point of a drag. It keeps its own copy of the point's reference: the screen entities whose
// references the drag started from are rebuilt (deleted) by the drop.
class FDragPoint {
public:
    // Reads the stored point through reference and keeps its world x, y and z (0 when it cannot
    // be read); fixed. neighbour: the point was added as a fixed neighbour (its reference made by
    // the item), not taken from a screen entity.
    FDragPoint(const FPointOnDemand& reference, int32_t index, bool neighbour);
    ~FDragPoint();
    FDragPoint(const FDragPoint&) = delete;
    FDragPoint& operator=(const FDragPoint&) = delete;

    int32_t GetIndex() const { return index; }
    // The identity of the designated point.
    OdRef GetRef() const;
    FPointOnDemand& GetReference() const { return *reference; }
    bool IsNeighbour() const { return neighbour; }
    bool IsFixed() const { return fixed; }
    // The point moves with the drag.
    void SetMoving() { fixed = false; }
    // Loads the stored point (null, with the status in status, when it cannot be); give it back
    // with ReleasePoint.
    FPoint* GetPoint(int* status = nullptr);
    void ReleasePoint(FPoint* point);
    double X() const { return x; }
    double Y() const { return y; }
    double Z() const { return z; }

    // Equal when both designate the same stored point; ordered by index.
    bool operator==(const FDragPoint& other) const;
    bool operator<(const FDragPoint& other) const { return index < other.index; }

private:
    int32_t index;
    std::unique_ptr<FPointOnDemand> reference;
    bool neighbour;
    bool fixed = true;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One object of a drag and its points.
class FDragItem {
public:
    // Loads the object through object (a copy of the reference is kept, see FDragPoint), takes its
    // point count and whether it is closed, and releases it. status (when given) gets the load's
    // status.
    explicit FDragItem(const FPolylineObjectOnDemand& object, int* status = nullptr);
    ~FDragItem();
    FDragItem(const FDragItem&) = delete;
    FDragItem& operator=(const FDragItem&) = delete;

    FPolylineObjectOnDemand& GetObjectRef() { return *object; }
    int32_t PointCount() const { return pointCount; }
    bool IsClosed() const { return closed; }
    // The points, in the order they were added.
    const std::vector<std::unique_ptr<FDragPoint>>& Points() const { return points; }
    // The points sorted by index (the order the drag lines are drawn in).
    std::vector<FDragPoint*> PointsByIndex() const;

    // The first point designating the same stored point as reference, or null.
    FDragPoint* FindPoint(const FPointOnDemand& reference) const;
    FDragPoint* FindPointByIndex(int32_t index) const;
    // For a closed object index + n below 0 and index - n from n on; otherwise unchanged.
    int32_t WrapIndex(int32_t index) const;
    bool IsValidIndex(int32_t index) const { return index >= 0 && index < pointCount; }
    // Whether a moving point has this index (or one a full turn lower or higher).
    bool IsMovingIndex(int32_t index) const;
    // A new reference to position index of the object's point set; null out of range or when the
    // object or its set cannot give it.
    std::unique_ptr<FPointOnDemand> NewPointRef(int32_t index);
    // Every point designating reference's point moves.
    void MarkMoving(const FPointOnDemand& reference);
    // Adds the moving point unless a point of that reference and index is there already (an earlier
    // neighbour becomes moving).
    void AddMovingPoint(const FPointOnDemand& reference, int32_t index);
    // Adds a fixed neighbour at index (wrapped for closed objects) unless it moves itself or is
    // there already.
    void AddNeighbour(int32_t index);
    // Moves every moving point of a valid index by (dx, dy) and stores it (depth 3). Stops at the
    // first failure: → 0 or that status (a load or a store). MovedPoints() tells how many were
    // stored.
    int MoveBy(float dx, float dy);
    int MovedPoints() const { return movedPoints; }

    // Equal when both hold references to the same object.
    bool operator==(const FDragItem& other) const;

private:
    std::unique_ptr<FPolylineObjectOnDemand> object;
    int32_t pointCount = 0;
    bool closed = false;
    int movedPoints = 0;
    std::vector<std::unique_ptr<FDragPoint>> points;
};

// Every object of a drag; owns its items and walks them in insertion order.
class FDragList {
public:
    FDragList();
    ~FDragList();
    FDragList(const FDragList&) = delete;
    FDragList& operator=(const FDragList&) = delete;

    // Deletes every item.
    void Flush();
    int Count() const { return static_cast<int>(items.size()); }
    const std::vector<std::unique_ptr<FDragItem>>& Items() const { return items; }

    FDragItem* FindItem(const FPolylineObjectOnDemand& object) const;
    // The position of reference's point in the item's object's point set; -1 when it is not there
    // or the object cannot be read.
    int32_t IndexOf(FDragItem* item, FPointOnDemand* reference);
    // One vertex: the item of the entity's object (made when missing), then the neighbour before,
    // the moving point, the neighbour after. Nothing for an entity without object or point.
    void AddPoint(FScreenEntity* entity, FPointOnDemand* reference);
    // Both points of every entity of the list.
    void AddEntities(FScreenEntityList* list);
    void AddSelectedSegments(FScreenEntityList* list) { AddEntities(list); }
    // MoveBy on every item, first to last, stopping at the first failure: → 0 or its status.
    int MoveBy(float dx, float dy);

private:
    std::vector<std::unique_ptr<FDragItem>> items;
};

// A remembered selected segment: the identities of its object and its first point.
struct FSegStoreElement {
    OdRef object;
    OdRef point;
    bool operator==(const FSegStoreElement& other) const {
        return object == other.object && point == other.point;
    }
};

// The selection by identities, across a rebuild of the screen entities.
class FScreenSegStore {
public:
    // One element per entity of selection with an object and a first point.
    explicit FScreenSegStore(FScreenEntityList* selection);
    int Count() const { return static_cast<int>(elements.size()); }
    const std::vector<FSegStoreElement>& Elements() const { return elements; }
    // Empties selection (entities not deleted) and appends, for every element, the entity of data
    // with the same object and first point.
    void Rebuild(FTGData* data, FScreenEntityList* selection) const;

private:
    std::vector<FSegStoreElement> elements;
};
