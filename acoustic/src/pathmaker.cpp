#include "acoustic/pathmaker.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "acoustic/acousticparameters.h"
#include "acoustic/calculationexception.h"
#include "acoustic/levelformulas.h"
#include "acoustic/reflectgeometry.h"

Path::Path(int16_t size) : nodes(std::make_unique<int16_t[]>(static_cast<size_t>(size > 0 ? size : 1))), capacity(size)
{
    Reset();
}

void Path::Reset()
{
    count = 0;
    length = 0.0f;
    valid = 0;
}

void Path::CopyFrom(const Path& other)
{
    if (other.valid == 0)
        return;
    for (int16_t i = 0; i < other.count && i < capacity; ++i)
        nodes[i] = other.nodes[i];
    count = other.count < capacity ? other.count : capacity;
    length = other.length;
    valid = 1;
}

void Path::Add(int16_t node, float linkLength)
{
    if (count >= capacity)
        return;
    nodes[count++] = node;
    length += linkLength;
}

namespace {

// Whether the bend a -> b -> c is a detour that the direct link a -> c makes irrelevant. With
// kGeometryNodes, a, b and c are nodes of the geometry (the chains Build makes), read unchecked.
template <bool kGeometryNodes = true>
[[gnu::always_inline]] inline bool RedundantBend(const Deflection* graph, int16_t a, int16_t b, int16_t c)
{
    const auto linkTo = [graph](int16_t from, int16_t to) {
        return kGeometryNodes ? graph[from].LinkToNode(to) : graph[from].LinkTo(to);
    };
    const LOSlink* ac = linkTo(a, c);
    if (ac == nullptr)
        return false;
    const LOSlink* ab = linkTo(a, b);
    const LOSlink* bc = linkTo(b, c);
    if (ab == nullptr || bc == nullptr)
        return true;
    const float limit = acousticParameters.edgeFrequencyLimit;
    const float f = ac->length <= 0.0f ? limit : PathDifferenceFrequency(ab->length + bc->length, ac->length);
    return std::fabs(f) >= 1e-5f && f < limit;
}

// Path::IsRedundant, inline for Extend.
template <bool kGeometryNodes = true>
[[gnu::always_inline]] inline bool Redundant(const Path& path, const Deflection* graph)
{
    if (path.count < 3)
        return false;
    return RedundantBend<kGeometryNodes>(graph, path.nodes[path.count - 3], path.nodes[path.count - 2],
                                         path.nodes[path.count - 1]);
}

}  // namespace

bool Path::IsRedundant(const Deflection* graph) const
{
    // Any path may be asked: its nodes are checked.
    return Redundant<false>(*this, graph);
}

Pathmaker::Pathmaker(int16_t nodes) : nodeCount(nodes)
{
    const double size = std::pow(2.0, nodes - 2);
    if (nodes < 2 || size > 32767.0)
        throw ACOUS_WARNING("Too many path nodes");
    capacity = static_cast<int16_t>(size);
    paths.reserve(static_cast<size_t>(capacity));
    for (int16_t i = 0; i < capacity; ++i)
        paths.push_back(std::make_unique<Path>(nodeCount));
}

void Pathmaker::ResetAll()
{
    for (auto& path : paths)
        path->Reset();
    written = 0;
    chainsValid = false;
}

void Pathmaker::ResetWritten()
{
    // As ResetAll: the slots past those written by the last build are still reset.
    for (int32_t p = 0; p < written; ++p)
        paths[static_cast<size_t>(p)]->Reset();
    written = 0;
    count = 0;
}

void Pathmaker::Build(const Deflection* nodes)
{
    chainsValid = false;
    ResetWritten();
    const Deflection& source = nodes[0];
    for (int16_t s = 0; s < source.linkCount && count < capacity; ++s) {
        Path& path = *paths[count];
        path.SetValid();
        path.Add(0, 0.0f);
        path.Add(source.Link(s).target, source.Link(s).length);
        ++count;
    }
    written = count;
    for (int16_t k = 1; k < nodeCount; ++k) {
        if (nodes[k].linkCount > 0)
            Extend(nodes, k);
    }
    int32_t valid = 0;
    for (int16_t p = 0; p < count; ++p) {
        if (paths[p]->Last() != nodeCount - 1)
            paths[p]->Invalidate();
        valid += paths[p]->valid;
    }
    joinPays = count >= 2 * valid;
}

// In place in Build, its one caller: the link-time optimiser leaves it out of line where the code
// around the path level grows (a call for every node with links over the hills).
[[gnu::always_inline]] inline void Pathmaker::Extend(const Deflection* nodes, int16_t k)
{
    const Deflection& node = nodes[k];
    const int16_t links = node.linkCount;
    const int16_t existing = count;
    // The next free slot: the slots past the last one written are still reset.
    int16_t next = count;
    for (int16_t p = 0; p < existing; ++p) {
        Path& path = *paths[p];
        const int16_t length = path.count;
        if (path.valid == 0 || length <= 0 || path.nodes[length - 1] != k)
            continue;
        for (int16_t s = 1; s < links; ++s) {
            // By construction every chain has its own slot; the bound only guards the table.
            if (next >= capacity)
                break;
            Path& copy = *paths[next];
            if (next + 1 > written)
                written = next + 1;
            copy.Reset();
            const LOSlink& link = node.Link(s);
            // A chain with room for the link is judged by its last two nodes and the link's target
            // before it is copied: a redundant one is never made. The copy is the chain's nodes and
            // length, then the link (as CopyFrom and Add make it).
            if (length < copy.capacity) {
                if (length >= 2 && RedundantBend(nodes, path.nodes[length - 2], k, link.target))
                    continue;
                std::memcpy(copy.nodes.get(), path.nodes.get(), static_cast<size_t>(length) * sizeof(int16_t));
                copy.nodes[length] = link.target;
                copy.count = static_cast<int16_t>(length + 1);
                copy.length = path.length + link.length;
                copy.valid = 1;
                ++next;
                continue;
            }
            copy.CopyFrom(path);
            copy.Add(link.target, link.length);
            if (Redundant(copy, nodes))
                copy.Invalidate();
            else
                ++next;
        }
        path.Add(node.Link(0).target, node.Link(0).length);
        if (Redundant(path, nodes))
            path.Invalidate();
    }
    count = next;
}

// Build's order, told without running it. A slot of Build holds one chain from its making to the end:
// the source's links fill the first slots in their order; at node k (in ascending order) every chain
// that ends there takes the node's link 0 in its own slot, and its other links in new slots at the end
// of the table, in the order of the chains' slots and then of the links. So a chain's slot is made at
// the last node where it takes a link other than the first (a move), from the slot of its chain up to
// there (its parent), and of two chains the one whose slot was made at the earlier node comes first;
// at the same node the one whose parent's slot comes first, then the one of the lower link. Unrolled,
// the order of the symbols: the nodes of the moves from the last move back, an end mark below every
// node (a chain whose moves run out first, a slot of the source's, comes first), the source's link,
// then the links of the moves from the first. Four bits a symbol (nodes and links below 16), the first
// in the highest bits: at most 2 (N - 2) + 2 symbols, which 128 bits hold up to N = 16.
static_assert(2 * (Pathmaker::kMaximumJoinedNodes - 2) + 2 <= 32, "the order of a chain takes 4 bits a symbol");

unsigned __int128 Pathmaker::JoinedOrder(const Path& path, const Deflection* nodes)
{
    const auto linkTaken = [&](int16_t position) {
        return static_cast<unsigned>(nodes[path.nodes[position]].linkIndex[path.nodes[position + 1]]);
    };
    int16_t moves[kMaximumJoinedNodes];
    int moveCount = 0;
    for (int16_t i = 1; i + 1 < path.count; ++i)
        if (linkTaken(i) != 0)
            moves[moveCount++] = i;
    unsigned __int128 order = 0;
    const auto symbol = [&order](unsigned value) { order = (order << 4) | value; };
    for (int m = moveCount - 1; m >= 0; --m)
        symbol(static_cast<unsigned>(path.nodes[moves[m]]));
    symbol(0);
    symbol(linkTaken(0));
    for (int m = 0; m < moveCount; ++m)
        symbol(linkTaken(moves[m]));
    return order << (4 * (32 - (2 * moveCount + 2)));
}

bool Pathmaker::PlaceJoined(const Deflection* nodes, int16_t s0, int32_t rest)
{
    if (count >= capacity)
        return false;
    Path& path = *paths[static_cast<size_t>(count)];
    ++count;
    if (count > written)
        written = count;
    // The chain's nodes and length as Add makes them, from the source on (the order of the sums).
    path.SetValid();
    path.Add(0, 0.0f);
    const LOSlink& first = nodes[0].Link(s0);
    path.Add(first.target, first.length);
    int16_t at = first.target;
    while (rest >= 0) {
        const ChainStep& step = chainsFrom[static_cast<size_t>(at)][static_cast<size_t>(rest)];
        path.Add(step.next, nodes[at].Link(step.link).length);
        at = step.next;
        rest = step.rest;
    }
    return true;
}

void Pathmaker::MakeChains(const Deflection* nodes, int16_t t)
{
    chainsMade |= uint32_t{1} << t;
    const int16_t receiver = static_cast<int16_t>(nodeCount - 1);
    std::vector<ChainStep>& chains = chainsFrom[static_cast<size_t>(t)];
    chains.clear();
    const Deflection& node = nodes[t];
    for (int16_t s = 0; s < node.linkCount; ++s) {
        const int16_t c = node.Link(s).target;
        if (c == receiver) {
            chains.push_back({s, c, -1});
            continue;
        }
        // A link back or to itself leads nowhere in Build either.
        if (c <= t || c > receiver)
            continue;
        if (((chainsMade >> c) & 1u) == 0)
            MakeChains(nodes, c);
        const std::vector<ChainStep>& further = chainsFrom[static_cast<size_t>(c)];
        for (size_t r = 0; r < further.size(); ++r)
            if (!RedundantBend(nodes, t, c, further[r].next))
                chains.push_back({s, c, static_cast<int32_t>(r)});
    }
}

bool Pathmaker::Join(const Deflection* nodes, const bool* kept)
{
    if (chainsFrom.size() < static_cast<size_t>(nodeCount)) {
        chainsFrom.resize(static_cast<size_t>(nodeCount));
        chainsMade = 0;
        joinedOrder.resize(static_cast<size_t>(capacity));
    }
    const int16_t receiver = static_cast<int16_t>(nodeCount - 1);
    // A node's chains are its links, each continued by the chains of the node it reaches whose first
    // bend there is not redundant; they are made when the source's links first reach the node (Build
    // too follows only what the source reaches). A node kept with every later one keeps what was made.
    // So the nodes from the highest one that did not keep its links down (all of them where the table
    // was last built by Build) lose what they made.
    int16_t renewed = static_cast<int16_t>(receiver - 1);
    if (chainsValid) {
        while (renewed >= 1 && kept[renewed])
            --renewed;
    }
    if (renewed >= 1)
        chainsMade &= ~((uint32_t{1} << (renewed + 1)) - 2u);
    chainsValid = true;

    ResetWritten();
    const Deflection& source = nodes[0];
    bool placed = true;
    for (int16_t s0 = 0; s0 < source.linkCount && placed; ++s0) {
        const int16_t t = source.Link(s0).target;
        if (t == receiver) {
            placed = PlaceJoined(nodes, s0, -1);
            continue;
        }
        if (t < 1 || t > receiver)
            continue;
        if (((chainsMade >> t) & 1u) == 0)
            MakeChains(nodes, t);
        const std::vector<ChainStep>& chains = chainsFrom[static_cast<size_t>(t)];
        for (size_t r = 0; r < chains.size() && placed; ++r)
            if (!RedundantBend(nodes, 0, t, chains[r].next))
                placed = PlaceJoined(nodes, s0, static_cast<int32_t>(r));
    }
    // More chains than slots: Build's table tells which of them it keeps.
    if (!placed)
        return false;
    // Into Build's order (a few chains: by insertion, moving the slots).
    if (count < 2)
        return true;
    for (size_t p = 0; p < static_cast<size_t>(count); ++p)
        joinedOrder[p] = JoinedOrder(*paths[p], nodes);
    for (size_t p = 1; p < static_cast<size_t>(count); ++p) {
        for (size_t q = p; q > 0 && joinedOrder[q] < joinedOrder[q - 1]; --q) {
            std::swap(joinedOrder[q], joinedOrder[q - 1]);
            std::swap(paths[q], paths[q - 1]);
        }
    }
    return true;
}
