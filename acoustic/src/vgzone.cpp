/*
 * Keeps a zone as two edges and finds how much of a leg lies inside a tree zone from its crossings
 * with the edges and canopy.
 */
#include "acoustic/vgzone.h"

#include <ostream>

void HVGZone3D::SetSecondEdge(const HSegment& edge)
{
    secondEdge = edge;
    closed = 1;
}

// PairCrossings sets a made-up edge as second, then swaps, so the real crossing becomes the exit.
void HVGZone3D::SwapEdges()
{
    const HSegment first = firstEdge;
    firstEdge = secondEdge;
    secondEdge = first;
    closed = 1;
}

std::ostream& operator<<(std::ostream& out, const HVGZone3D& zone)
{
    out << "Three Dimensional Zone " << std::endl;
    out << "  through " << zone.firstEdge << std::endl;
    out << "  and     " << zone.secondEdge << std::endl;
    out << "  Name " << zone.name;
    return out;
}

float HVGTreeZone::OverlapLength(const HSegment& leg)
{
    // The canopy line runs at the tree height between the abscissas of the two edges.
    const float v = height;
    HSegment canopy(HPoint(firstEdge.start.x, v), HPoint(secondEdge.start.x, v));
    HPoint p1, p2, p3;
    const int i1 = firstEdge.Intersect(leg, p1);
    const int i2 = secondEdge.Intersect(leg, p2);
    const int i3 = canopy.Intersect(leg, p3);

    if (!i1 && !i2 && !i3)
        return 0.0f;
    // Tested first, so a leg that meets both edges is measured between them even when i3 is set.
    if (i1 && i2)
        return HSegment(p1, p2).Length();
    if (i2 && i3)
        return HSegment(p2, p3).Length();
    if (i1 && i3)
        return HSegment(p1, p3).Length();
    if (i1)
        return HSegment(p1, leg.end).Length();  // the leg ends inside the zone
    if (i2)
        return HSegment(p2, leg.start).Length();  // the leg starts inside the zone
    // Only the canopy is crossed: a rising leg leaves through it, so its start is inside.
    if (canopy.Slope() <= leg.Slope())
        return HSegment(leg.start, p3).Length();
    return HSegment(p3, leg.end).Length();
}
