/*
 * Chooses which two perturbable barriers a profile keeps and turns the others into ground points.
 * SelectPerturbablePair collects the barriers, lists their pairs and stores the index of the best
 * one; DropUnselectedPerturbables then acts on that index, so it must run afterwards. Both lists
 * end in a null entry and hold plain pointers to points in the profile.
 */
#include "acoustic/designplane.h"

#include "acoustic/barrierpoint.h"
#include "acoustic/levelformulas.h"
#include "keptroom.h"

HSimpleAcousticDesignPlane::HSimpleAcousticDesignPlane()
{
    TakeRoom(perturbables);
    perturbables.assign(3, nullptr);
    TakeRoom(perturbablePairs);
}

HSimpleAcousticDesignPlane::~HSimpleAcousticDesignPlane()
{
    KeepRoom(perturbables);
    KeepRoom(perturbablePairs);
}

bool HSimpleAcousticDesignPlane::IsPerturbableBarrier(const HVGGroundPoint* point)
{
    if (point == nullptr)
        return false;
    const int32_t kind = point->GetKind();
    // The downcast below relies on these three kinds being the ones that are HVGBarrierPoint
    // objects.
    if (kind != kPointBarrier && kind != kPointReflectiveBarrier && kind != kPointBerm)
        return false;
    return static_cast<const HVGBarrierPoint*>(point)->IsPerturbable();
}

int32_t HSimpleAcousticDesignPlane::CollectPerturbableBarriers()
{
    perturbables.clear();
    for (const auto& point : Profile().List())
        if (IsPerturbableBarrier(point.get()))
            perturbables.push_back(static_cast<HVGBarrierPoint*>(point.get()));
    // The count is taken before the null terminator is added: two barriers give a count of 2 and a
    // list of 3.
    perturbableCount = static_cast<int16_t>(perturbables.size());
    perturbables.push_back(nullptr);
    return 1;
}

int32_t HSimpleAcousticDesignPlane::MakePerturbablePairs()
{
    perturbablePairs.clear();
    hasPairs = true;
    const int n = perturbableCount;
    // A lone barrier is paired with null, so one or two barriers always give a single pair at
    // index 0.
    if (n == 1 || n == 2) {
        perturbablePairs.emplace_back(perturbables[0], n == 2 ? perturbables[1] : nullptr);
    } else if (n >= 3) {
        // Four barriers make 6 pairs, plus one slot for the terminator. Three are listed as (0,1),
        // (0,2), (1,2).
        perturbablePairs.reserve(static_cast<size_t>(n * (n - 1) / 2 + 1));
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (perturbables[i] != nullptr && perturbables[j] != nullptr)
                    perturbablePairs.emplace_back(perturbables[i], perturbables[j]);
    }
    perturbablePairs.emplace_back(nullptr, nullptr);
    return 1;
}

int32_t HSimpleAcousticDesignPlane::SelectPerturbablePair()
{
    // Index 0 is also the answer when nothing is compared: it is the sole pair for one or two
    // barriers, and the null terminator for none.
    selectedPerturbablePair = 0;
    if (geometry->State() == 0)
        return 0;
    CollectPerturbableBarriers();
    MakePerturbablePairs();
    const HVGSourcePoint* source = Profile().Source();
    const HVGReceiverPoint* receiver = Profile().Receiver();
    if (perturbableCount >= 3 && source != nullptr && receiver != nullptr) {
        float best = 0.0f;
        // Stopping one short skips the terminator, whose null members would be dereferenced here.
        for (size_t k = 0; k + 1 < perturbablePairs.size(); ++k) {
            const float estimate =
                DoubleEdgeAttenuation(source->tirePoint, perturbablePairs[k].first->GetTopPoint(0),
                                      perturbablePairs[k].second->GetTopPoint(0), receiver->receiverPoint, 500.0f);
            // Ties keep the earlier pair: estimates 4.2, 7.9 and 7.9 select index 1, barriers 0
            // and 2.
            if (estimate > best) {
                best = estimate;
                selectedPerturbablePair = static_cast<int16_t>(k);
            }
        }
    }
    return 1;
}

const std::pair<HVGBarrierPoint*, HVGBarrierPoint*>* HSimpleAcousticDesignPlane::SelectedEntry() const
{
    // The index may come from the other leg: it is checked against this leg's own list.
    if (!hasPairs || selectedPerturbablePair < 0 ||
        static_cast<size_t>(selectedPerturbablePair) >= perturbablePairs.size())
        return nullptr;
    return &perturbablePairs[selectedPerturbablePair];
}

HVGBarrierPoint* HSimpleAcousticDesignPlane::GetSelectedFirst() const
{
    const auto* entry = SelectedEntry();
    return entry != nullptr ? entry->first : nullptr;
}

HVGBarrierPoint* HSimpleAcousticDesignPlane::GetSelectedSecond() const
{
    const auto* entry = SelectedEntry();
    return entry != nullptr ? entry->second : nullptr;
}

int32_t HSimpleAcousticDesignPlane::DropUnselectedPerturbables()
{
    HSimpleGroundPointList& profile = Profile();
    HVGBarrierPoint* first = GetSelectedFirst();
    HVGBarrierPoint* second = GetSelectedSecond();
    // With four barriers and pair (1,3) selected, slots 0 and 2 become null while the count stays
    // 4. If the selected entry is missing or null, every collected barrier is replaced.
    for (int i = 0; i < perturbableCount && i < static_cast<int>(perturbables.size()); ++i) {
        HVGBarrierPoint* point = perturbables[i];
        if (point == nullptr || point == first || point == second)
            continue;
        // Clearing the slot first means the list no longer refers to a point that is leaving the
        // profile.
        perturbables[i] = nullptr;
        profile.ReplaceWithGroundPoint(point, 1);
    }
    profile.SaveToMaster();
    return 1;
}
