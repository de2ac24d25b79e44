#include "acoustic/regressionsegment.h"

#include "acoustic/vgpoint.h"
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
    Flush(true);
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
    removedPoints.Insert(std::move(held));
}

void HRegressionLineSegment::Flush(bool /*deleteRecords*/)
{
    // The list holds shared references: a record survives only while a caller still holds it, so
    // both forms of the flush simply let go of the list's references.
    removedPoints.Flush();
}
