#pragma once
// A snapshot of a barrier design's steps: for each (barrier, start point) and each start point the
// step of the first perturbation the design's walk over its wrappers would find. A reader that
// looks up many steps while none changes (a table fill) takes one and lets the design answer
// from it (FBarrierDesign::HoldStepSnapshot).
#include <odcore/odondemand.h>

#include <cstdint>
#include <unordered_map>

class FPerturbationStepSnapshot {
public:
    // One perturbation of the walk, in the walk's order (wrappers in order, then each wrapper's
    // perturbations in order): the first entry of a key is the one kept.
    void Add(const OdOnDemand& barrier, const OdOnDemand& startPoint, int step);
    // The step the walk finds for point, searched in the wrappers of barrier only when barrier
    // is given; 0 when none matches.
    int StepOf(const OdOnDemand* barrier, const OdOnDemand& point) const;

private:
    // A reference as the on-demand comparison sees it: object id and database.
    static uint64_t KeyOf(const OdOnDemand& reference);
    struct PairKey {
        uint64_t barrier;
        uint64_t point;
        bool operator==(const PairKey& other) const {
            return barrier == other.barrier && point == other.point;
        }
    };
    struct PairHash {
        size_t operator()(const PairKey& key) const {
            return std::hash<uint64_t>()(key.barrier * 0x9E3779B97F4A7C15ull ^ key.point);
        }
    };
    std::unordered_map<uint64_t, int> byPoint;
    std::unordered_map<PairKey, int, PairHash> byBarrierAndPoint;
};
