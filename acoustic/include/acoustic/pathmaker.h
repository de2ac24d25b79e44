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
    //
    // With a sight number other than 0, the chains of inner node t are also kept by the reflections the
    // caller names for the nodes from t on (reflections >> t, bit m for segment m) and the sight number:
    // the caller promises that equal numbers and reflections give node t and every later node the same
    // links with the same lengths in the same order (the path level's link cache keys them so), so the
    // chains of such a node made once, in this call or an earlier one, serve again. Only the
    // reflections of segments 0 to N - 2 count; the number 0 keeps nothing by them.
    void BuildJoined(const Deflection* nodes, const bool* kept, uint64_t sight = 0, uint32_t reflections = 0)
    {
        // Where no inner node kept its links there is nothing to join to: Build follows the source's
        // chains alone, which costs less than making every chain of the nodes they reach. Nor does the
        // join pay where Build's last table held fewer dead chains (ending short of the receiver or at a
        // redundant bend) than valid ones: Build then made little more than the chains themselves.
        if (nodeCount > kMaximumJoinedNodes || nodeCount < 3 || kept == nullptr || !kept[nodeCount - 2] ||
            !joinPays || !Join(nodes, kept, sight, reflections))
            Build(nodes);
    }
    static constexpr int16_t kMaximumJoinedNodes = 12;

    std::vector<std::unique_ptr<Path>> paths;
    int16_t count = 0;
    int16_t capacity = 0;
    int16_t nodeCount = 0;

private:
    void Extend(const Deflection* nodes, int16_t k);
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
    [[gnu::noinline]] bool Join(const Deflection* nodes, const bool* kept, uint64_t sight, uint32_t reflections);
    // The chains of node t for this build: chainsFrom[t], or the kept entry of its reflections where a
    // sight number is given (chainsOf), and whether they are made.
    std::vector<ChainStep>& ChainsOf(int16_t t) { return *chainsOf[static_cast<size_t>(t)]; }
    bool Made(int16_t t) const
    {
        return joinSight != 0 ? keptChains[static_cast<size_t>(keptPlace[static_cast<size_t>(t)])].sight == joinSight
                              : ((chainsMade >> t) & 1u) != 0;
    }
    void MarkMade(int16_t t);
    // Chains kept by sight number and reflections: per inner node t, from keptOffset[t] on, one entry for
    // each value of the reflections >> t.
    struct KeptChains {
        uint64_t sight = 0;
        std::vector<ChainStep> chains;
    };
    std::vector<KeptChains> keptChains;
    std::vector<int32_t> keptOffset;
    // Of the build under way: the sight number (0 none), each node's entry and its chains.
    uint64_t joinSight = 0;
    std::vector<int32_t> keptPlace;
    std::vector<std::vector<ChainStep>*> chainsOf;
    // Writes the chain of source link s0 continued by chain rest of its target (-1: the target is the
    // receiver) into the next slot; false when the table is full.
    bool PlaceJoined(const Deflection* nodes, int16_t s0, int32_t rest);
    // Where Build would have put the chain of path (a smaller value, an earlier slot), from the links
    // it takes (their indices among their nodes' links).
    static unsigned __int128 JoinedOrder(const Path& path, const Deflection* nodes);
    // Per slot of BuildJoined, JoinedOrder of its chain.
    std::vector<unsigned __int128> joinedOrder;
};
