#include "acoustic/pathmaker.h"

#include <cmath>
#include <cstring>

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
}

void Pathmaker::Build(const Deflection* nodes)
{
    // As ResetAll: the slots past those written by the last build are still reset.
    for (int32_t p = 0; p < written; ++p)
        paths[static_cast<size_t>(p)]->Reset();
    written = 0;
    count = 0;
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
    for (int16_t p = 0; p < count; ++p) {
        if (paths[p]->Last() != nodeCount - 1)
            paths[p]->Invalidate();
    }
}

void Pathmaker::Extend(const Deflection* nodes, int16_t k)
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
