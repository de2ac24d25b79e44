// The receiver input table (see rcvrtbl.h).
#include <tables/rcvrtbl.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

namespace {
constexpr const char* kSource = "tables/rcvrtbl";
}  // namespace

// One row stands for one point of a receiver, and both references are needed for it to show
// anything.
FReceiverInputRow::FReceiverInputRow(OdObject* receiverIn, OdObject* pointIn) {
    SetRefFrom(receiver, receiverIn);
    SetRefFrom(point, pointIn);
}

// Emits the twelve cells in column order. Both objects are loaded before anything is written, so a
// failed load gives no line at all rather than half a line, and the two unloads at the end run in
// either case.
void FReceiverInputRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kSource, __LINE__, &failed);
    // Not tried once the receiver has failed, which avoids a second error report for the same row.
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kSource, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    auto* p = dynamic_cast<FPoint*>(loadedPoint);
    if (!failed && r != nullptr && p != nullptr) {
        stream << Space;
        WriteString(stream, r->theName) << EndCell;
        stream << static_cast<int>(r->theNumber) << Space << EndCell;
        stream << static_cast<int>(r->theDwellingUnits) << Space << EndCell;
        // A precision holds until the next SetPrecision, so the order of the cells matters: X and
        // Y take one decimal, Z, height and existing level two, the impact criterion none, and the
        // last two figures one again.
        stream.SetPrecision(1);
        WriteConverted(stream, p->X()) << Space << EndCell;
        WriteConverted(stream, p->Y()) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, p->Z()) << Space << EndCell;
        WriteConverted(stream, r->theHeight) << Space << EndCell;
        stream << r->theExistingLevel << Space << EndCell;
        stream.SetPrecision(0);
        stream << r->theImpactCriteria << Space << EndCell;
        stream.SetPrecision(1);
        stream << r->theSubstantialIncrease << Space << EndCell;
        stream << r->theNoiseReductionGoal << Space << EndCell;
        // An inactive receiver gets a blank cell. The line end also closes this twelfth cell.
        stream << (r->IsActive() ? "Y" : "") << Space << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(receiver, loadedReceiver);
}

// The decimals here repeat the precisions set in Write: none for columns 2, 3 and 9, one for 4, 5,
// 10 and 11, two for 6, 7 and 8. Change both together when a column moves.
void FReceiverInputRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    for (int col : {2, 3, 9}) grid.SSSetCellType(col, row, IntegerCellType());
    for (int col : {4, 5, 10, 11}) grid.SSSetCellType(col, row, FloatCellType(1));
    for (int col : {6, 7, 8}) grid.SSSetCellType(col, row, FloatCellType(2));
    grid.SSSetCellType(12, row, StaticCellType());
}

// Both objects come back with a Remember that the caller must balance with Forget. Either can be
// null if its load failed, so check them separately.
void FReceiverInputRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kSource, __LINE__);
    object = HandOutRef(receiver, kSource, __LINE__);
}

FReceiverInputTable::FReceiverInputTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FGroupedInputTable(document, parent, kDialog, 0, {2}, kSource),
      receivers(std::make_unique<FReceiverAllSet>(document.GetBase())) {}

FReceiverInputTable::~FReceiverInputTable() = default;

// The table keeps ownership of the set; the pointer must not be deleted or used after the table is
// gone.
OdObjectSet* FReceiverInputTable::Extent() { return receivers.get(); }

// Sets up twelve columns, as many as the row's Write fills, and returns 14, one more than the last
// row given a text here.
int FReceiverInputTable::SetupHeader() {
    grid->SSSetMaxCols(12);
    grid->SSSetColWidth(1, 30);
    for (int col : {2, 3}) grid->SSSetColWidth(col, 5);
    for (int col : {4, 5, 6}) grid->SSSetColWidth(col, 10);
    grid->SSSetColWidth(12, 6);
    // A text entry is row, column, text, so {11, 12, "Calc."} goes to row 11, column 12.
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 6, "%x"}, {1, 7, "%D"}, {1, 9, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 6, "%x"}, {2, 7, "%V"}, {2, 9, "%x"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 7, "%x"}, {5, 8, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 7, "%x"}, {6, 8, "%x"},
                      {8, 1, "Receiver"},
                      {9, 1, "Name"}, {9, 2, "No."}, {9, 3, "#DUs"}, {9, 4, "Coordinates (ground)"}, {9, 7, "Height"},
                      {9, 8, "Input Sound Levels and Criteria"}, {9, 12, "Active"},
                      {10, 4, "X"}, {10, 5, "Y"}, {10, 6, "Z"}, {10, 7, "above"}, {10, 8, "Existing"},
                      {10, 9, "Impact Criteria"}, {10, 11, "NR"}, {10, 12, "in"},
                      {11, 7, "Ground"}, {11, 8, "%c"}, {11, 9, "%c"}, {11, 10, "Sub'l"}, {11, 11, "Goal"},
                      {11, 12, "Calc."},
                      {13, 4, "%uL"}, {13, 5, "%uL"}, {13, 6, "%uL"}, {13, 7, "%uL"}, {13, 8, "dBA"}, {13, 9, "dBA"},
                      {13, 10, "dB"}, {13, 11, "dB"}},
                     {{8, 1, 11, 2},
                      {9, 1, 3, 8}, {9, 5, 5, 2}, {9, 7, 7, 8}, {9, 12, 12, 8},
                      {10, 1, 8, 8}, {10, 11, 12, 8},
                      {11, 1, 12, 8},
                      {12, 1, 3, 8}, {12, 12, 12, 8}});
    return 14;
}

// Adds an optional note row and then a data row per point. An object that is not a receiver adds
// nothing, and the recount is skipped for it as well.
void FReceiverInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* receiver = dynamic_cast<FReceiver*>(object);
    if (receiver == nullptr) return;
    // The recount comes before the insertions, which then work with fresh positions.
    if (recount) Recount();
    // The null point makes this a note about the receiver as a whole. Receivers without notes get
    // no note row.
    if (receiver->theNotes.Len() > 0) InsertNoteRow(0, NewNoteRow(receiver, nullptr));
    ForEachPoint(receiver, [&](FPoint* point, int) {
        if (point != nullptr) InsertDataRow(new FReceiverInputRow(receiver, point));
    });
}
