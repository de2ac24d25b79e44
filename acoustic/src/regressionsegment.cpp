#include "acoustic/regressionsegment.h"

#include "acoustic/vgpoint.h"
#include "keptroom.h"
#include "pooledshared.h"

void* HRegressionLineSegment::operator new(std::size_t size)
{
    return pooledshared::TakeBlock(size);
}

void HRegressionLineSegment::operator delete(void* block, std::size_t size) noexcept
{
    pooledshared::GiveBlock(block, size);
}

HRegressionLineSegment::~HRegressionLineSegment()
{
    // Every pass of a height makes its lines afresh: the list's room is kept by the thread for the
    // lines of the next pass.
    HRegressRemovedPointList::Items room = removedPoints.GiveRoom();
    KeepRoom(room);
    parent = nullptr;
}

void HRegressionLineSegment::AddRemovedPoint(HRegressRemovedPoint* record)
{
    if (record == nullptr)
        return;
    AddRemovedPoint(std::shared_ptr<HRegressRemovedPoint>(record));
}

void HRegressionLineSegment::AddRemovedPoint(HVGGroundPoint* point, float distance, float fraction)
{
    AddRemovedPoint(MakePooledShared<HRegressRemovedPoint>(point, distance, fraction));
}

void HRegressionLineSegment::AddRemovedPoint(std::shared_ptr<HRegressRemovedPoint> held)
{
    if (held->point != nullptr && held->point->GetKind() == kPointBuilding)
        ++buildingPoints;
    if (removedPoints.Empty()) {
        HRegressRemovedPointList::Items room;
        TakeRoom(room);
        removedPoints.UseRoom(std::move(room));
    }
    removedPoints.Insert(std::move(held));
}

void HRegressionLineSegment::Flush(bool /*deleteRecords*/)
{
    // The list holds shared references: a record survives only while a caller still holds it, so
    // both forms of the flush simply let go of the list's references.
    removedPoints.Flush();
}
