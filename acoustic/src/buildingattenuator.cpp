/*
 * Works out the loss that buildings cause along a straight path. Build keeps the building points a
 * regression segment removed, Reflect carries them into mirrored geometry, and Attenuate tests a
 * path against them. The strongest building alone sets the band losses; they are not summed.
 */
#include "acoustic/buildingattenuator.h"

#include "acoustic/levelformulas.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/vgpoint.h"

HABuildingObject::HABuildingObject(HVGBuildingPoint* buildingPoint)
    : point(buildingPoint),
      top(buildingPoint->GetTopPoint(-2)),
      ground(buildingPoint->GetTopPoint(0)),
      gapFraction(buildingPoint->gapFraction)
{
    // The image is the top flipped about ground height: ground y 10 and top y 18 give y 2. The
    // span between them also catches paths passing below the ground point.
    image = VPoint(ground.x, 2.0L * ground.y - top.y);
}

void HABuildingObject::Reflect(const VSegment& mirror)
{
    bool side = false;
    top = mirror.MirrorPoint(top, side);
    ground = mirror.MirrorPoint(ground, side);
    // Mirrored rather than recomputed, because a tilted mirror can leave the image no longer
    // straight below the ground point.
    image = mirror.MirrorPoint(image, side);
}

HABuildingAttenuator::HABuildingAttenuator(HRegressionLineSegment* segment)
{
    if (segment != nullptr)
        Build(segment);
}

HABuildingAttenuator::HABuildingAttenuator(const HABuildingAttenuator* other)
{
    if (other == nullptr)
        return;
    for (const auto& object : other->objects) {
        objects.push_front(std::make_unique<HABuildingObject>(*object));
        ++count;
    }
}

HABuildingAttenuator::~HABuildingAttenuator()
{
    Clear();
}

void HABuildingAttenuator::Build(HRegressionLineSegment* segment)
{
    Clear();
    if (segment == nullptr)
        return;
    for (const auto& record : segment->RemovedPoints()) {
        HVGGroundPoint* p = record->Point();
        // This kind test is what makes the downcast below valid.
        if (p == nullptr || p->GetKind() != kPointBuilding)
            continue;
        ++count;
        objects.push_front(std::make_unique<HABuildingObject>(static_cast<HVGBuildingPoint*>(p)));
    }
}

void HABuildingAttenuator::Clear()
{
    objects.clear();
    count = 0;
}

void HABuildingAttenuator::Reflect(const VSegment& mirror)
{
    for (auto& object : objects)
        object->Reflect(mirror);
}

void HABuildingAttenuator::Attenuate(const VSegment& path, int16_t& crossed, float attenuations[kBandCount]) const
{
    crossed = 0;
    for (int b = 0; b < kBandCount; ++b)
        attenuations[b] = 0.0f;
    if (count == 0)
        return;
    const HPoint s = path.start.ToHPoint();
    const HPoint r = path.end.ToHPoint();
    int k = acousticParameters.referenceBand;
    if (k < 0 || k >= kBandCount)
        k = 11;
    const HABuildingObject* best = nullptr;
    for (const auto& object : objects) {
        const VSegment vertical(object->top, object->image, 0, 0);
        if (!VSegment::Intersects(vertical, path))
            continue;
        ++crossed;
        const HPoint t = object->top.ToHPoint();
        const float a = BuildingRowInsertionLoss(s, t, r, object->gapFraction, computationFrequencies[k]);
        // Losses of 3.0, 5.5 and 4.0 give three crossings and pick the second building. A loss of
        // zero or less is counted but cannot be picked.
        if (attenuations[k] < a) {
            attenuations[k] = a;
            best = object.get();
        }
    }
    if (best == nullptr)
        return;
    const HPoint t = best->top.ToHPoint();
    // Clamping keeps the loop inside the arrays. Bands outside the range stay zero, except band k,
    // which keeps its loss from the search.
    const int first = pathLevelState.firstBand < 0 ? 0 : pathLevelState.firstBand;
    const int last = pathLevelState.lastBand >= kBandCount ? kBandCount - 1 : pathLevelState.lastBand;
    for (int b = first; b <= last; ++b)
        attenuations[b] = BuildingRowInsertionLoss(s, t, r, best->gapFraction, computationFrequencies[b]);
}
