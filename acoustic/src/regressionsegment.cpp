#include "acoustic/regressionsegment.h"

#include "acoustic/vgpoint.h"

HRegressionLineSegment::~HRegressionLineSegment()
{
    Flush(true);
    parent = nullptr;
}

void HRegressionLineSegment::AddRemovedPoint(HRegressRemovedPoint* record)
{
    if (record == nullptr)
        return;
    std::shared_ptr<HRegressRemovedPoint> held(record);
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
