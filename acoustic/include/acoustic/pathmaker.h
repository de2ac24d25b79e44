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
    // Build for a graph whose inner nodes keep their links from the last call where kept says so:
    // kept[k] (1 <= k <= N - 2) tells that node k and every later node have the links they had when
    // this table was last built (by either call). The chains from an inner node to the receiver are
    // made once the source's chains reach it and kept with the node while it keeps its links; the
    // source's links are joined to them. Gives Build's valid chains in Build's order, in slots 0..count-1, every one valid
    // (Build leaves invalid slots among them, which the sums skip). kept may be null: nothing is kept.
    // Where nothing is kept, where the last Build made few dead chains, and past kMaximumJoinedNodes
    // nodes, it is Build.
    void BuildJoined(const Deflection* nodes, const bool* kept)
    {
        // Where no inner node kept its links there is nothing to join to: Build follows the source's
        // chains alone, which costs less than making every chain of the nodes they reach. Nor does the
        // join pay where Build's last table held fewer dead chains (ending short of the receiver or at a
        // redundant bend) than valid ones: Build then made little more than the chains themselves.
        if (nodeCount > kMaximumJoinedNodes || nodeCount < 3 || kept == nullptr || !kept[nodeCount - 2] ||
            !joinPays || !Join(nodes, kept))
            Build(nodes);
    }
    static constexpr int16_t kMaximumJoinedNodes = 12;

    std::vector<std::unique_ptr<Path>> paths;
    int16_t count = 0;
    int16_t capacity = 0;
    int16_t nodeCount = 0;

private:
    // Defined (and called) in pathmaker.cpp alone, always in place.
    inline void Extend(const Deflection* nodes, int16_t k);
    // The slots written since the last reset: the others are still reset, and Build resets only these.
    int32_t written = 0;
    // Resets the slots written and empties the table.
    void ResetWritten();

    // One chain from an inner node t to the receiver, as the link it takes at t (its index among t's
    // links), the node that link reaches and the chain from there (its index in that node's chains; -1
    // where the link reaches the receiver).
    struct ChainStep {
        int16_t link;
        int16_t next;
        int32_t rest;
    };
    // Per node, the chains without a redundant bend from it to the receiver, in the order of its links
    // and then of the chains they continue with, where chainsMade says so. A build by Build makes the
    // next BuildJoined make them all again.
    std::vector<std::vector<ChainStep>> chainsFrom;
    // Bit t set where chainsFrom holds the chains of node t for the links of this build (the join is
    // made for at most kMaximumJoinedNodes nodes, so the bits hold them all).
    uint32_t chainsMade = 0;
    static_assert(kMaximumJoinedNodes <= 32, "a node's chains are marked by one bit");
    bool chainsValid = false;
    // Whether the last Build left at least as many invalid slots as valid ones (see BuildJoined).
    bool joinPays = false;
    // Makes the chains of inner node t, first those of the nodes its links reach where not made.
    void MakeChains(const Deflection* nodes, int16_t t);
    // BuildJoined where the join pays; false (the table to be built by Build) where the chains are more
    // than its slots.
    bool Join(const Deflection* nodes, const bool* kept);
    // Writes the chain of source link s0 continued by chain rest of its target (-1: the target is the
    // receiver) into the next slot; false when the table is full.
    bool PlaceJoined(const Deflection* nodes, int16_t s0, int32_t rest);
    // Where Build would have put the chain of path (a smaller value, an earlier slot), from the links
    // it takes (their indices among their nodes' links).
    static unsigned __int128 JoinedOrder(const Path& path, const Deflection* nodes);
    // Per slot of BuildJoined, JoinedOrder of its chain.
    std::vector<unsigned __int128> joinedOrder;
};
