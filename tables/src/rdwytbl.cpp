// The roadway input table (see rdwytbl.h).
#include <tables/rdwytbl.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

namespace {
constexpr const char* kSource = "tables/rdwytbl";

// StrGet can give null, and a std::string must not be built from a null pointer, so null becomes
// an empty text here.
std::string Text(const OdString& value) {
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}
}  // namespace

// The position decides which cells the row fills: 0 adds the roadway's name, width and flow
// control, and 2 leaves out the segment's pavement and structure. Other values give the point and
// segment cells alone.
FRoadInputRow::FRoadInputRow(OdObject* roadwayIn, OdObject* pointIn, int position) : position(position) {
    SetRefFrom(roadway, roadwayIn);
    SetRefFrom(point, pointIn);
}

// Emits thirteen cells, with an empty one standing in wherever the position leaves a value out, so
// that later values stay in their columns. Nothing is written if a needed object can't be loaded;
// whatever was loaded is released at the end.
void FRoadInputRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedPoint = LoadRef(point, kSource, __LINE__, &failed);
    // The roadway supplies cells for position 0 only, so other rows skip the load and leave it
    // null.
    OdObject* loadedRoadway = !failed && position == 0 ? LoadRef(roadway, kSource, __LINE__, &failed) : nullptr;
    auto* p = dynamic_cast<FRoadPoint*>(loadedPoint);
    auto* r = dynamic_cast<FRoadway*>(loadedRoadway);
    // Past this test the point is present, and the roadway too when position is 0. Code below may
    // use the roadway only behind a check of the position.
    if (!failed && p != nullptr && !(position == 0 && r == nullptr)) {
        if (position == 0) {
            stream << Space;
            WriteString(stream, r->theName) << EndCell;
            stream.SetPrecision(1);
            WriteConverted(stream, r->theWidth) << Space << EndCell;
        } else {
            // Stands for the name and width, so the gap stays in column 3.
            stream << EndCell << EndCell;
        }
        stream << EndCell; // the gap
        stream << Space;
        WriteString(stream, p->theName) << EndCell;
        stream << static_cast<int>(p->theNumber) << Space << EndCell;
        stream.SetPrecision(1);
        WriteConverted(stream, p->X()) << Space << EndCell;
        WriteConverted(stream, p->Y()) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, p->Z()) << Space << EndCell;
        // The position is tested first because the roadway is null on the other rows. A device of
        // 0 means no flow control, and its three cells stay empty.
        if (position == 0 && r->theFlowControlDevice != 0) {
            stream << Space;
            WriteFlowControl(stream, r->theFlowControlDevice) << EndCell;
            WriteConverted(stream, r->theSpeedConstraint) << Space << EndCell;
            stream << static_cast<int>(r->theVehiclesAffected) << Space << EndCell;
        } else {
            // Keeps columns 9 to 11 in place, so that the pavement type still falls in column 12.
            stream << EndCell << EndCell << EndCell;
        }
        // Columns 12 and 13 describe a segment, which a row at position 2 does not show.
        if (position != 2) {
            stream << Space;
            WritePavementType(stream, p->thePavementType) << EndCell;
            stream << YesNo(p->theOnStructure != 0);
        } else {
            // One cell end is enough: the line end closes column 13.
            stream << EndCell;
        }
        stream << EndLine;
    }
    UnloadRef(roadway, loadedRoadway);
    UnloadRef(point, loadedPoint);
}

// The types follow the cell order in Write: the point number in column 5, one decimal for width, X
// and Y, two for Z. Columns 9 to 12 get no type here.
void FRoadInputRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    // Built on the first call and reused for later rows, so it must not come to depend on the grid
    // or the row.
    static const spread::SS_CELLTYPE number = [] {
        spread::SS_CELLTYPE t;
        spread::SSSetTypeIntegerExt(t, 2, 0, 100000, false, 0);
        return t;
    }();
    grid.SSSetCellType(5, row, number);
    for (int col : {2, 6, 7}) grid.SSSetCellType(col, row, FloatCellType(1));
    grid.SSSetCellType(8, row, FloatCellType(2));
    grid.SSSetCellType(13, row, StaticCellType());
}

// Each non-null object carries a Remember that the caller has to undo with Forget. They are loaded
// independently, so one can be null while the other is not.
void FRoadInputRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kSource, __LINE__);
    object = HandOutRef(roadway, kSource, __LINE__);
}

// Writes a point's note with the roadway and point names before it. Roadway "Main", point "P3" and
// note "Bridge" give "Main::P3  Bridge".
void FRoadSegmentNoteRow::Write(tablestream& stream) {
    stream.Rewind();
    // Without a point there is no segment to name, so the row returns before loading anything and
    // has nothing to release.
    if (!point.IsAssigned()) return;
    bool failed = false;
    OdObject* loadedPoint = LoadRef(point, kSource, __LINE__, &failed);
    OdObject* loadedRoadway = failed ? nullptr : LoadRef(roadway, kSource, __LINE__, &failed);
    auto* p = dynamic_cast<FRoadPoint*>(loadedPoint);
    auto* r = dynamic_cast<FRoadway*>(loadedRoadway);
    if (!failed && p != nullptr && r != nullptr)
        stream << Text(r->theName) + "::" + Text(p->theName) + "  " + Text(p->theNotes) << EndLine;
    UnloadRef(roadway, loadedRoadway);
    UnloadRef(point, loadedPoint);
}

FRoadwayInputTable::FRoadwayInputTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FGroupedInputTable(document, parent, kDialog, 1, {2, 3}, kSource),
      roadways(std::make_unique<FRoadwayAllSet>(document.GetBase())) {}

FRoadwayInputTable::~FRoadwayInputTable() = default;

OdObjectSet* FRoadwayInputTable::Extent() { return roadways.get(); }

// Returns 14, one more than the last row given a text here. Column 3 is made very narrow because
// it is merely the gap between the roadway's cells and the point's.
int FRoadwayInputTable::SetupHeader() {
    grid->SSSetMaxCols(13);
    grid->SSSetColWidth(1, 34);
    grid->SSSetColWidth(2, 7);
    grid->SSSetColWidth(3, 0.4);
    grid->SSSetColWidth(5, 6);
    for (int col : {6, 7, 10}) grid->SSSetColWidth(col, 10);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 6, "%x"}, {1, 7, "%D"}, {1, 9, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 6, "%x"}, {2, 7, "%V"}, {2, 9, "%x"},
                      {4, 1, "%T"}, {4, 2, "%x"}, {4, 9, "Average pavement type shall be used unless"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 8, "%x"}, {5, 9, "a State highway agency substantiates the use"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 8, "%x"}, {6, 9, "of a different type with the approval of KVRA"},
                      {8, 1, "Roadway"}, {8, 4, "Points"},
                      {9, 1, "Name"}, {9, 2, "Width"}, {9, 4, "Name"}, {9, 5, "No."}, {9, 6, "Coordinates (pavement)"},
                      {9, 9, "Flow Control"}, {9, 12, "Segment"},
                      {10, 6, "X"}, {10, 7, "Y"}, {10, 8, "Z"}, {10, 9, "Control"}, {10, 10, "Speed"},
                      {10, 11, "Percent"}, {10, 12, "Pvmt"}, {10, 13, "On"},
                      {11, 9, "Device"}, {11, 10, "Constraint"}, {11, 11, "Vehicles"}, {11, 12, "Type"},
                      {11, 13, "Struct?"},
                      {12, 11, "Affected"},
                      {13, 2, "%uL"}, {13, 6, "%uL"}, {13, 7, "%uL"}, {13, 8, "%uL"}, {13, 10, "%uS"}, {13, 11, "%%"}},
                     {{8, 1, 1, 2}, {8, 4, 12, 2},
                      {9, 1, 5, 8}, {9, 9, 10, 2}, {9, 12, 12, 2},
                      {10, 1, 13, 8},
                      {11, 1, 13, 8}});
    return 14;
}

// For a roadway, adds its own note first, then walks the points, adding a data row for each road
// point and a note row where that point has notes. Roadway notes go to note group 0 and segment
// notes to group 1.
void FRoadwayInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* roadway = dynamic_cast<FRoadway*>(object);
    if (roadway == nullptr) return;
    if (recount) Recount();
    if (roadway->theNotes.Len() > 0) InsertNoteRow(0, NewNoteRow(roadway, nullptr));
    ForEachPoint(roadway, [&](FPoint* point, int position) {
        auto* roadPoint = dynamic_cast<FRoadPoint*>(point);
        // Leaves just this point out; the walk goes on with the next.
        if (roadPoint == nullptr) return;
        // The position from ForEachPoint is passed on unchanged, since the row's Write relies on
        // it to choose its cells.
        InsertDataRow(new FRoadInputRow(roadway, roadPoint, position));
        if (roadPoint->theNotes.Len() > 0) InsertNoteRow(1, new FRoadSegmentNoteRow(roadway, roadPoint));
    });
}
