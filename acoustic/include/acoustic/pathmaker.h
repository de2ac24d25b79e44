#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class Deflection;

// One chain of links from the source node to the receiver node: the nodes it visits and its length.
class Path {
public:
    explicit Path(int16_t capacity);

    void Reset();
    // Copies a valid path (and makes this one valid); an invalid one leaves this path unchanged.
    void CopyFrom(const Path& other);
    void Add(int16_t node, float linkLength);
    void SetValid() { valid = 1; }
    void Invalidate() { valid = 0; }
    // Whether the last bend of the path is a detour that a direct link makes irrelevant.
    bool IsRedundant(const Deflection* nodes) const;

    int16_t Last() const { return count > 0 ? nodes[count - 1] : -1; }

    std::unique_ptr<int16_t[]> nodes;
    int16_t capacity = 0;
    int16_t count = 0;
    float length = 0.0f;
    int32_t valid = 0;
};

// Enumerates every chain of links from node 0 to node N - 1 and drops the redundant ones.
class Pathmaker {
public:
    // Room for 2^(N - 2) paths. Throws FAcousWarningException when that does not fit a 16-bit count.
    explicit Pathmaker(int16_t nodeCount);

    void ResetAll();
    void Build(const Deflection* nodes);

    std::vector<std::unique_ptr<Path>> paths;
    int16_t count = 0;
    int16_t capacity = 0;
    int16_t nodeCount = 0;

private:
    void Extend(const Deflection* nodes, int16_t k);
    // The slots written since the last reset: the others are still reset, and Build resets only these.
    int32_t written = 0;
};
