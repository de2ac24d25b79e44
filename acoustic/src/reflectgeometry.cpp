#include "acoustic/reflectgeometry.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "acoustic/barrierpoint.h"
#include "acoustic/buildingattenuator.h"
#include "acoustic/calculationexception.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/regressionsegment.h"
#include "turnremainder.h"

namespace {

// The module whose warnings the path level's geometry raises.
constexpr const char* kGeometryModule = "acoustic\\ppressur";

[[noreturn]] void GeometryWarning(const char* message, int line)
{
    throw FAcousWarningException(message, kGeometryModule, line);
}

// Link tables of nodes that have ended, kept for the next nodes of the same capacity: every pass of
// the path level makes its nodes afresh, and a table is written (AddLink) before it is read, so an
// old one serves as well as a new one without being made and cleared again.
struct LinkTable {
    std::unique_ptr<LOSlink[]> links;
    std::unique_ptr<const LOSlink*[]> refs;
    std::unique_ptr<int8_t[]> index;
};

class LinkTableStore {
public:
    LinkTable Take(int16_t capacity)
    {
        for (size_t k = tables.size(); k-- > 0;) {
            if (tables[k].first == capacity) {
                LinkTable table = std::move(tables[k].second);
                tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(k));
                return table;
            }
        }
        // The references from slot -1 on (Deflection::linkRefs), all null.
        const size_t size = static_cast<size_t>(capacity);
        return {std::make_unique<LOSlink[]>(size), std::make_unique<const LOSlink*[]>(size + 1),
                std::make_unique<int8_t[]>(size)};
    }
    void Give(int16_t capacity, LinkTable table)
    {
        if (table.links == nullptr || table.refs == nullptr || table.index == nullptr || capacity <= 0 ||
            tables.size() >= kKept)
            return;
        tables.emplace_back(capacity, std::move(table));
    }

private:
    static constexpr size_t kKept = 32;
    std::vector<std::pair<int16_t, LinkTable>> tables;
};

LinkTableStore& LinkTables()
{
    thread_local LinkTableStore store;
    return store;
}

// Node arrays of ended builds, one by node count: a build of the same count takes one back instead of
// making it afresh.
constexpr size_t kKeptNodeCounts = 128;

std::unique_ptr<Deflection[]>* KeptNodes()
{
    // The link table store is made first so that it outlives the kept nodes, which give their
    // tables back to it when they end.
    LinkTables();
    thread_local std::unique_ptr<Deflection[]> kept[kKeptNodeCounts];
    return kept;
}

// A node array of count nodes: a kept one placed as new nodes are (the unset point, no owner, no
// anchor, no links), else a new one.
std::unique_ptr<Deflection[]> TakeNodes(int16_t count)
{
    std::unique_ptr<Deflection[]>& kept = KeptNodes()[count];
    if (!kept || kept[0].Capacity() != count)
        return std::make_unique<Deflection[]>(static_cast<size_t>(count));
    std::unique_ptr<Deflection[]> nodes = std::move(kept);
    const VPoint unset;
    for (int16_t k = 0; k < count; ++k) {
        Deflection& node = nodes[k];
        node.x = unset.x;
        node.y = unset.y;
        node.owner = nullptr;
        node.anchor = 0;
        node.Reset();
    }
    return nodes;
}

// The same point bit for bit (the values' bits only: the rest of a long double's storage is padding).
bool SamePoint(const VPoint& a, const VPoint& b)
{
    constexpr size_t kExtendedBytes = 10;
    return std::memcmp(&a.x, &b.x, kExtendedBytes) == 0 && std::memcmp(&a.y, &b.y, kExtendedBytes) == 0;
}

}  // namespace

Deflection::Deflection() : VPoint()
{
    Allocate();
}

Deflection::Deflection(long double xValue, long double yValue) : VPoint(xValue, yValue)
{
    Allocate();
}

void Deflection::Allocate()
{
    capacity = pathLevelState.nodeCount > 0 ? pathLevelState.nodeCount : 0;
    linkRoom = capacity < 128 ? capacity : int16_t{128};
    LinkTable table = LinkTables().Take(capacity);
    links = std::move(table.links);
    linkRefStorage = std::move(table.refs);
    linkRefs = linkRefStorage.get() + 1;
    linkIndex = std::move(table.index);
    // A table from the store or a new one (its slots 0): emptied whatever the link count says.
    EmptySlots();
}

Deflection::~Deflection()
{
    Reset();
    LinkTables().Give(capacity, {std::move(links), std::move(linkRefStorage), std::move(linkIndex)});
}

void Deflection::Reset()
{
    // A node without links has every slot at -1 already: a slot is written only with a link added
    // (CommitLink, AddLinkRef), which counts it, and Allocate empties the table it takes.
    if (linkCount != 0)
        EmptySlots();
}

void Deflection::EmptySlots()
{
    linkCount = 0;
    // Every slot to -1 (no link). A node's capacity is the path's node count, mostly 4 to 16: those
    // bytes are written with two overlapping stores in place of a call, which cost more than the writing.
    int8_t* index = linkIndex.get();
    const size_t count = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    if (count >= 8 && count <= 16) {
        const uint64_t none = ~uint64_t{0};
        std::memcpy(index, &none, sizeof none);
        std::memcpy(index + count - sizeof none, &none, sizeof none);
    } else if (count >= 4 && count < 8) {
        const uint32_t none = ~uint32_t{0};
        std::memcpy(index, &none, sizeof none);
        std::memcpy(index + count - sizeof none, &none, sizeof none);
    } else if (count > 0 && count < 4) {
        index[0] = -1;
        index[count / 2] = -1;
        index[count - 1] = -1;
    } else if (count > 0) {
        std::memset(index, -1, count);
    }
}

void Deflection::SetPosition(const HPoint& point)
{
    Reset();
    x = point.x;
    y = point.y;
}

void Deflection::SetPosition(const VPoint& point)
{
    Reset();
    x = point.x;
    y = point.y;
}

// A node has at most one link to each node; the slot table holds exactly that many.
void Deflection::AddLink(int16_t j, const LOSlink& link)
{
    if (!CanAdd(j))
        return;
    links[linkCount] = link;
    CommitLink(j);
}


ReflectGeometry::ReflectGeometry() : source(1e-30L, 1e-30L), receiver(1e-30L, 1e-30L) {}

ReflectGeometry::ReflectGeometry(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
                                 const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner,
                                 std::unique_ptr<Deflection[]>& nodes)
    : ReflectGeometry()
{
    if (regressionSegments != nullptr)
        Build(regressionSegments, sourcePoint, receiverPoint, receiverOwner, nodes);
}

void ReflectGeometry::Rebuild(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
                              const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner,
                              std::unique_ptr<Deflection[]>& nodes)
{
    source = VPoint(1e-30L, 1e-30L);
    receiver = VPoint(1e-30L, 1e-30L);
    order = -1;
    reflectorTop = -1;
    count = -1;
    for (int16_t& anchor : anchors)
        anchor = 0;
    anchorCount = 0;
    noBuildingRows = false;
    segments.clear();
    wedgeAngles.clear();
    if (regressionSegments != nullptr)
        Build(regressionSegments, sourcePoint, receiverPoint, receiverOwner, nodes);
}

void ReflectGeometry::KeepNodes(std::unique_ptr<Deflection[]> nodes, int16_t count)
{
    if (nodes && count > 0 && static_cast<size_t>(count) < kKeptNodeCounts && nodes[0].Capacity() == count)
        KeptNodes()[count] = std::move(nodes);
}

ReflectGeometry::ReflectGeometry(const ReflectGeometry& other)
{
    Assign(other);
}

void ReflectGeometry::AssignPlaces(const ReflectGeometry& other)
{
    source = other.source;
    receiver = other.receiver;
    order = other.order;
    reflectorTop = other.reflectorTop;
    count = other.count;
    anchorCount = other.anchorCount;
    for (int i = 0; i < kAnchorSlots; ++i)
        anchors[i] = other.anchors[i];
    noBuildingRows = other.noBuildingRows;
}

void ReflectGeometry::Assign(const ReflectGeometry& other)
{
    if (this == &other)
        return;
    AssignPlaces(other);
    if (count >= 1) {
        segments = other.segments;
        wedgeAngles = other.wedgeAngles;
    } else {
        segments.clear();
        wedgeAngles.clear();
    }
}

ReflectGeometry::~ReflectGeometry()
{
    count = -1;
}

void ReflectGeometry::Build(HRegressionLineSegment* const* list, const HPoint& sourcePoint,
                            const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner,
                            std::unique_ptr<Deflection[]>& nodes)
{
    int n = 0;
    int segmentTotal = 0;
    for (; list[segmentTotal] != nullptr; ++segmentTotal) {
        HVGGroundPoint* parent = list[segmentTotal]->Parent();
        if (parent == nullptr)
            GeometryWarning("No Parent for regression line", 418);
        switch (parent->GetKind()) {
        case kPointGround:
        case kPointReceiver:
        case kPointSource:
        case kPointBuilding:
            n += 1;
            break;
        case kPointBarrier:
            n += 3;
            break;
        case kPointReflectiveBarrier:
            n += 2;
            break;
        default:
            break;
        }
    }
    if (segmentTotal == 0)
        GeometryWarning("No Parent for regression line", 418);
    n += 1;
    // The node and link tables are indexed by 16-bit and 8-bit numbers.
    if (n > 127)
        GeometryWarning("Too many path nodes", 420);
    const int16_t nodeCount = static_cast<int16_t>(n);
    pathLevelState.nodeCount = nodeCount;
    pathLevelState.segmentCount = static_cast<int16_t>(nodeCount - 1);
    count = static_cast<int16_t>(nodeCount - 1);
    nodes = TakeNodes(nodeCount);
    Deflection* node = nodes.get();

    anchors[0] = 0;
    anchorCount = 1;
    auto addAnchor = [this](int16_t index) {
        // The last slot stays free for the receiver.
        if (anchorCount < kAnchorSlots - 1)
            anchors[anchorCount++] = index;
    };
    bool reflective = false;
    int16_t k = 0;
    for (int i = 0; i < segmentTotal; ++i) {
        HRegressionLineSegment* segment = list[i];
        HVGGroundPoint* p = segment->Parent();
        switch (p->GetKind()) {
        case kPointGround:
        case kPointSource:
        case kPointBuilding:
            node[k].SetPosition(segment->Line().start);
            node[k].SetOwner(p);
            if (p->topIsHPP != 0) {
                node[k].anchor = 1;
                addAnchor(k);
            }
            k += 1;
            break;
        case kPointReceiver:
            GeometryWarning("Receiver out of Place", 455);
        case kPointBarrier: {
            if (i == 0)
                GeometryWarning("Barrier Starts Geometry", 517);
            node[k].SetPosition(list[i - 1]->Line().end);
            node[k].SetOwner(p);
            VPoint top(p->GetTopPoint(0));
            top.x += 0.001 * top.x;
            node[k + 1].SetPosition(top);
            node[k + 1].SetOwner(nullptr);
            if (p->topIsHPP != 0) {
                node[k + 1].anchor = 1;
                addAnchor(static_cast<int16_t>(k + 1));
            }
            VPoint foot(segment->Line().start);
            foot.x += 0.002 * foot.x;
            node[k + 2].SetPosition(foot);
            node[k + 2].SetOwner(p);
            k += 3;
            break;
        }
        case kPointReflectiveBarrier: {
            reflective = true;
            if (i == 0)
                GeometryWarning("Barrier Starts Geometry", 555);
            node[k].SetPosition(p->GetTopPoint(0));
            node[k].SetOwner(nullptr);
            if (p->topIsHPP != 0) {
                node[k].anchor = 1;
                addAnchor(k);
            }
            VPoint foot(segment->Line().start);
            foot.x += 0.001 * foot.x;
            node[k + 1].SetPosition(foot);
            node[k + 1].SetOwner(p);
            k += 2;
            break;
        }
        default:
            GeometryWarning("Invalid Geometry Object", 560);
        }
    }
    const int16_t last = static_cast<int16_t>(nodeCount - 1);
    node[last].SetPosition(list[segmentTotal - 1]->Line().end);
    node[last].SetOwner(receiverOwner);
    anchors[anchorCount++] = last;

    segments.clear();
    segments.reserve(static_cast<size_t>(count));
    reflectorTop = 0;
    bool buildingRows = false;
    for (int16_t s = 0; s < count; ++s) {
        const bool underReflector = s < count - 1 && node[s + 2].owner != nullptr &&
                                    node[s + 2].owner->GetKind() == kPointReflectiveBarrier;
        segments.emplace_back(node[s], node[underReflector ? s + 2 : s + 1], 0, 0);
        VSegment& segment = segments.back();
        segment.ComputeLength();
        HRegressionLineSegment* regression = segment.owner != nullptr ? segment.owner->GetRegressionSegment() : nullptr;
        if (regression != nullptr && regression->BuildingPointCount() > 0) {
            segment.SetBuildingAttenuator(std::make_unique<HABuildingAttenuator>(regression));
            buildingRows = true;
        }
        if (node[s].owner != nullptr && node[s].owner->GetKind() == kPointReflectiveBarrier) {
            reflectorTop = static_cast<int16_t>(s - 1);
            for (int16_t j = 0; j <= s - 2; ++j)
                segments[j].order = static_cast<int16_t>(segments[j].order + 1);
        }
    }

    noBuildingRows = !buildingRows;
    wedgeAngles.assign(static_cast<size_t>(count), 0.0f);
    for (int16_t j = 0; j + 1 < count; ++j) {
        if (j == reflectorTop - 1) {
            wedgeAngles[j] = 4.712389f;
            continue;
        }
        const double twoPi = static_cast<double>(kPathTwoPi);
        const double a =
            TurnRemainder(static_cast<double>(segments[j].Direction()) + static_cast<double>(kPathPi), twoPi);
        double b = static_cast<double>(segments[j + 1].Direction());
        if (b < a)
            b += twoPi;
        double angle = TurnRemainder(b - a, twoPi);
        if (angle < 0.0)
            angle += twoPi;
        wedgeAngles[j] = static_cast<float>(angle);
    }

    node[0].SetPosition(sourcePoint);
    node[last].SetPosition(receiverPoint);
    source = VPoint(sourcePoint);
    receiver = VPoint(receiverPoint);
    order = reflective ? 1 : 0;
}

bool ReflectGeometry::AssignReflected(const ReflectGeometry& other, int16_t m)
{
    if (this == &other || m < 0 || m >= other.count || other.count < 1 ||
        static_cast<size_t>(other.count) > other.segments.size()) {
        Assign(other);
        return Reflect(m);
    }
    AssignPlaces(other);
    wedgeAngles = other.wedgeAngles;
    const size_t size = other.segments.size();
    if (segments.size() != size)
        segments.resize(size);
    for (size_t j = static_cast<size_t>(m); j < size; ++j)
        segments[j] = other.segments[j];
    // As Reflect: the segments before m from the last to the first, then the source. A segment mostly
    // ends where the next one starts, bit for bit: the image of that point, made for the next one's
    // start, is its end's (MirrorPoint gives the same image and side of the same point).
    const VSegment& mirror = other.segments[static_cast<size_t>(m)];
    bool ok = true;
    bool nextStartSide = false;
    for (int16_t j = static_cast<int16_t>(m - 1); j >= 0; --j) {
        const VSegment& original = other.segments[static_cast<size_t>(j)];
        VSegment& image = segments[static_cast<size_t>(j)];
        if (j + 1 < m && SamePoint(original.end, other.segments[static_cast<size_t>(j + 1)].start))
            nextStartSide = VSegment::MirrorIntoFromEnd(mirror, original, image,
                                                        segments[static_cast<size_t>(j + 1)].start, nextStartSide, true);
        else
            nextStartSide = VSegment::MirrorInto(mirror, original, image, true);
        ok = ok && image.behind != 0;
    }
    bool side = false;
    mirror.MirrorPointInto(source, side, source);
    order = static_cast<int16_t>(order + 1);
    return !(ok && side);
}

bool ReflectGeometry::CertainlyNotPursued(const ReflectGeometry& other, int16_t m)
{
    if (m < 0 || m >= other.count || other.count < 1 || static_cast<size_t>(other.count) > other.segments.size())
        return false;
    const VSegment& mirror = other.segments[static_cast<size_t>(m)];
    if (!mirror.SideOf(other.source))
        return false;
    // From the last segment before m to the first, as AssignReflected. A segment's end that is the
    // next one's start, bit for bit, lies on the solid side as that start does, away from m's ends.
    for (int16_t j = static_cast<int16_t>(m - 1); j >= 0; --j) {
        const VSegment& segment = other.segments[static_cast<size_t>(j)];
        if (!mirror.SideOf(segment.start))
            return false;
        const bool shared = j + 1 < m && SamePoint(segment.end, other.segments[static_cast<size_t>(j + 1)].start);
        if (!shared && !mirror.EndImageBehind(segment.end))
            return false;
    }
    return true;
}

bool ReflectGeometry::Reflect(int16_t m)
{
    if (m < 0 || m >= count)
        return false;
    bool ok = true;
    for (int16_t j = static_cast<int16_t>(m - 1); j >= 0; --j) {
        segments[j] = VSegment::Mirror(segments[m], segments[j]);
        ok = ok && segments[j].behind != 0;
    }
    bool side = false;
    source = segments[m].MirrorPoint(source, side);
    order = static_cast<int16_t>(order + 1);
    return !(ok && side);
}
