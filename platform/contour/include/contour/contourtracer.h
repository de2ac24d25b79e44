#pragma once
// Traces iso-lines (contour lines) of a ContourGrid and joins them into polylines.
//
// Each cell is contoured on the finest data there is: a cell refined by a subgrid is replaced by the
// subgrid's cells, recursively. A cell's outline runs through its four corners and every point that a
// finer neighbour adds on its edges, so lines pass from a coarse cell into a finer one without a gap.
// A point counts as above a level when its value is at least the level; a line crosses an edge of the
// outline where one end is above and the other is not, at the linearly interpolated position (at the
// point itself when it lies exactly on the level). Inside a cell, crossings are joined in pairs along
// the outline; where that is ambiguous (a saddle) the mean of the four corners decides which side
// connects through the middle. A cell with a point without value is not contoured, so no line crosses
// it. Segments of zero length and segments that two cells both trace along their common edge (a level
// that runs along grid values) are dropped.
#include <vector>

#include "contour/contourgrid.h"

struct ContourPolyline
{
    double level = 0;
    bool closed = false;     // the last point joins the first; the first is not repeated
    std::vector<double> x;
    std::vector<double> y;
};

// The polylines of every level, levels in the given order (a level given twice is traced once), within
// a level in no particular order. Polylines have at least two points. valuedCells, when given, gets the
// number of cells (on the finest data) with a value at all four corners: 0 means nothing could be
// contoured whatever the levels.
std::vector<ContourPolyline> TraceContours(const ContourGrid& grid, const std::vector<double>& levels,
                                           size_t* valuedCells = nullptr);
