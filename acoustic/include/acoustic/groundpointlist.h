#pragma once

#include <cstdint>
#include <memory>

#include "acoustic/barrierpoint.h"
#include "acoustic/sortedlist.h"
#include "acoustic/vgpoint.h"

class FIntersection;

// Error status of a profile whose berm processing failed.
constexpr int32_t kGroundPointListError = 53536;

// The profile of one leg: every point of the vertical cross-section in ascending order along the leg.
// The list holds shared references to its points (see HSortedList): a point removed from the profile
// stays alive exactly as long as another list or caller still holds it.
class HGroundPointList {
public:
    using PointList = HSortedList<HVGGroundPoint>;
    using PointPointer = PointList::Pointer;
    using Snapshot = PointList::Items;

    HGroundPointList() = default;
    HGroundPointList(const HGroundPointList&) = delete;
    HGroundPointList& operator=(const HGroundPointList&) = delete;
    virtual ~HGroundPointList();

    virtual int32_t Flush();
    virtual void Dump();
    virtual int32_t CheckStatus();
    virtual int32_t Status() { return status; }

    PointList& List() { return list; }
    const PointList& List() const { return list; }
    HVGSourcePoint* Source() const { return source.get(); }
    HVGReceiverPoint* Receiver() const { return receiver.get(); }
    HVGReflectiveBarrierPoint* ReflectingBarrier() const { return reflectingBarrier.get(); }

    // Typed insertions, one per kind of crossing.
    void AddSource(float elevation, float distance, bool onStructure, float roadWidth, float crossingAngle);
    void AddRoadway(float elevation, float distance, bool onStructure, float roadWidth, float crossingAngle);
    void AddGroundPoint(float elevation, float distance);
    void AddReceiver(float top, float elevation, float distance);
    void AddBarrier(float top, float elevation, float distance, bool perturbable, bool onStructure, float nrcLeft,
                    float nrcRight, bool sideFlag, FIntersection* record, int16_t number);
    void AddBerm(float top, float elevation, float distance, bool perturbable, bool onStructure, float nrcLeft,
                 float nrcRight, bool sideFlag, float sideSlopeRise, float sideSlopeRun, float topWidth,
                 float crossingAngle, FIntersection* record, int16_t number);
    void AddReflectingBarrier(float top, float elevation, float distance, bool perturbable, bool onStructure,
                              float nrcLeft, float nrcRight, bool sideFlag, FIntersection* record, int16_t number);
    void AddBuildingRow(float top, float elevation, float distance, float gapFraction);

    // Clean-up: 1 on success, 0 in the error status (and for a malformed structure run).
    int32_t RemovePavementInterior();
    int32_t AddStructureDrops();

    // Puts a plain terrain point in place of point. Mode 1 lets go of the replaced point; any other
    // mode marks the new point a zero-barrier ground point and leaves the replaced one to its other
    // holders. Returns 1.
    int32_t ReplaceWithGroundPoint(HVGGroundPoint* point, int16_t mode);

    // Berms.
    int32_t ProcessBerms();
    void ProcessBerm(HVGBermBarrierPoint* berm);
    int32_t CheckBermOverlap(HVGBermBarrierPoint* berm);
    void IntersectBerm(HVGBermBarrierPoint* berm);
    void IntersectBermSide(const Snapshot& points, int index, int side);
    void InsertBermCorners(HVGBermBarrierPoint* berm);
    int32_t ReprocessBerm(HVGGroundPoint* point);
    int32_t ReprocessAll();

    // Inserts a point in sorted position (the list takes a reference).
    void Insert(PointPointer point) { list.Insert(std::move(point)); }

    int32_t status = 2;  // 2 new or flushed, 1 checked, kGroundPointListError after a berm failure

protected:
    void ClearReferences();

    PointList list;
    std::shared_ptr<HVGSourcePoint> source;
    std::shared_ptr<HVGReceiverPoint> receiver;
    std::shared_ptr<HVGReflectiveBarrierPoint> reflectingBarrier;
};

// The profile with a master copy of its committed state, and the thinning of its terrain.
class HSimpleGroundPointList : public HGroundPointList {
public:
    HSimpleGroundPointList();
    ~HSimpleGroundPointList() override;

    int32_t Flush() override;
    void Dump() override;

    PointList& MasterList() { return masterList; }
    const PointList& MasterList() const { return masterList; }
    void SaveToMaster() { Copy(list, masterList); }
    void RestoreFromMaster() { Copy(masterList, list); }
    int32_t ReplaceWithGroundPoint(HVGGroundPoint* point, int16_t mode);
    void ThinTerrain(float below, float above, int16_t first, int16_t last);

private:
    static void Copy(const PointList& from, PointList& to);

    PointList masterList;
    // ThinTerrain's points of the list and the references it detached, emptied after each walk; their
    // room is kept.
    std::vector<HVGGroundPoint*> thinningWalk;
    Snapshot thinningDetached;
};
