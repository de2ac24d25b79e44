// Writes a few well-formed grid files as the grid fuzz target's seeds: a plain grid, a grid with
// nested subgrids in single precision, and integer and double value formats.
#include <string>

#include "calcsnd/gridfile.h"

namespace {

// Writes what each seed shares: the header records, then ni * nj main-grid values, leaving the
// writer ready for subgrids or WriteEnd. The value format must be set before the call, because
// WriteFormat runs in here.
void head(FGridWriter& w, int ni, int nj)
{
    w.WriteVersion();
    w.WriteCase("RKV 2.0");
    w.WriteText(GridKindText(GRID_KIND_SOUND_LEVEL));
    const float x[] = {0, 40, 40, 0};
    const float y[] = {0, 0, 30, 30};
    w.WriteText(GridZoneText(x, y, 4));
    w.WriteFormat();
    w.WriteMetric();
    w.WriteSpacing(10, 10);
    w.WriteCounts(ni, nj);
    w.WriteReferenceIndex(1, 1);
    w.WriteReferencePoint(0, 0);
    w.WriteGridHeader(ni, nj);
    // Levels climb from 40 to 58 in steps of 3 and start over every seventh value, so k = 8 gives
    // 43.
    for (int k = 0; k < ni * nj; ++k)
        w.WriteGridValue(float(40 + 3 * (k % 7)));
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
    {
        // Each writer lives in its own block and is destroyed before the next seed's is
        // constructed.
        FGridWriter w(dir + "/plain.grd");
        w.SetFloatFormat();
        head(w, 4, 3);
        w.WriteEnd();
    }
    {
        FGridWriter w(dir + "/subgrids.grd");
        w.SetFloatFormat();
        head(w, 4, 4);
        w.WriteSubgrid("0001", "GRID", 1, 1, 5, 5);
        for (int k = 0; k < GridSubgridValueCount(5, 5); ++k)
            w.WriteGridValue(float(50 + k % 5));
        // Names 0001 as its parent, not GRID, which makes the second nesting level.
        w.WriteSubgrid("0002", "0001", 1, 1, 3, 3);
        // Even k writes GRID_ON_ROADWAY and odd k GRID_NO_VALUE, so this subgrid holds no ordinary
        // level.
        for (int k = 0; k < GridSubgridValueCount(3, 3); ++k)
            w.WriteGridValue(k % 2 ? GRID_NO_VALUE : GRID_ON_ROADWAY);
        w.WriteEnd();
    }
    {
        FGridWriter w(dir + "/integer.grd");
        w.SetFormat(0, 2, 100.0);
        head(w, 3, 3);
        w.WriteEnd();
    }
    {
        FGridWriter w(dir + "/double.grd");
        w.SetFormat(1, 2, 1.0);
        head(w, 3, 2);
        w.WriteSubgrid("0001", "GRID", 2, 1, 3, 3);
        for (int k = 0; k < GridSubgridValueCount(3, 3); ++k)
            w.WriteGridValue(60.5f);
        w.WriteEnd();
    }
    return 0;
}
