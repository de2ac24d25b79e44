// The receiver adjustment factors table (see rcvatbl.h).
#include <tables/rcvatbl.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

namespace {
// Passed with the line number to LoadRef and HandOutRef, so that a reported database error tells
// which source and call it came from.
constexpr const char* kSource = "tables/rcvatbl";
}  // namespace

// The row keeps on-demand references and leaves the loaded objects to the caller. A null
// adjustment leaves its reference unassigned, which Write shows as empty adjustment cells.
// Position 0 marks the row that also carries the receiver's own cells.
FReceiverAdjustmentInputRow::FReceiverAdjustmentInputRow(OdObject* receiverIn, OdObject* adjustmentIn, int position)
    : position(position) {
    SetRefFrom(receiver, receiverIn);
    SetRefFrom(adjustment, adjustmentIn);
}

// Produces one line of seven cells: three for the receiver, four for the adjustment. What is
// loaded here is unloaded at the end whether or not the line was written; after a failed load
// nothing is put on the stream.
void FReceiverAdjustmentInputRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    // Rows after the first leave the receiver cells empty, so they don't load the receiver; a null
    // here is then expected and does not count as a failure.
    OdObject* loadedReceiver = position == 0 ? LoadRef(receiver, kSource, __LINE__, &failed) : nullptr;
    OdObject* loadedAdjustment = failed ? nullptr : LoadRef(adjustment, kSource, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    auto* a = dynamic_cast<FRoadAdjustment*>(loadedAdjustment);
    // The receiver is dereferenced below for position 0, so a first row without one is left out
    // altogether.
    if (!failed && !(position == 0 && r == nullptr)) {
        // The factors are decibels at the stream's precision of one decimal.
        stream.SetPrecision(1);
        if (position == 0) {
            stream << Space;
            WriteString(stream, r->theName) << EndCell;
            stream << static_cast<int>(r->theNumber) << Space << EndCell;
            stream << r->theAdjustmentFactor << Space << EndCell;
        } else {
            // Three empty cells keep the adjustment in columns 4 to 7.
            stream << EndCell << EndCell << EndCell;
        }
        if (a != nullptr && a->theRoadway != nullptr && a->theRoadPoint != nullptr) {
            stream << Space;
            WriteString(stream, a->theRoadway->theName) << EndCell << Space;
            WriteString(stream, a->theRoadPoint->theName) << EndCell;
            stream << static_cast<int>(a->theRoadPoint->theNumber) << Space << EndCell;
            stream << a->GetFactor() << Space;
        } else {
            // Three cell ends and the line end together close the four adjustment columns.
            stream << EndCell << EndCell << EndCell;
        }
        stream << EndLine;
    }
    UnloadRef(adjustment, loadedAdjustment);
    UnloadRef(receiver, loadedReceiver);
}

// The column types have to follow the cell order in Write: the numbers are in columns 2 and 6, the
// factors with one decimal in 3 and 7.
void FReceiverAdjustmentInputRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    for (int col : {2, 6}) grid.SSSetCellType(col, row, IntegerCellType());
    for (int col : {3, 7}) grid.SSSetCellType(col, row, FloatCellType(1));
}

// Only the receiver is handed out, even for a row that shows an adjustment. HandOutRef has called
// Remember on it, so the caller has to balance that with Forget; it is null when the load failed.
void FReceiverAdjustmentInputRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = nullptr;
    object = HandOutRef(receiver, kSource, __LINE__);
}

FReceiverAdjustmentTable::FReceiverAdjustmentTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FGroupedInputTable(document, parent, kDialog, 0, {}, kSource),
      receivers(std::make_unique<FReceiverAllSet>(document.GetBase())) {}

FReceiverAdjustmentTable::~FReceiverAdjustmentTable() = default;

OdObjectSet* FReceiverAdjustmentTable::Extent() { return receivers.get(); }

// Fills the header and returns 13, one more than the last row given a text here. The column count
// and order must match what the row's Write emits.
int FReceiverAdjustmentTable::SetupHeader() {
    grid->SSSetMaxCols(7);
    const double widths[] = {35.5, 5, 8.5, 18.25, 17, 5, 10};
    // Grid columns count from 1 and the array from 0, hence the shift by one.
    for (int col = 1; col <= 7; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 5, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 5, "%V"},
                      {4, 1, "%T"}, {4, 2, "%x"}, {4, 5, "%x"}, {4, 6, "%x"}, {4, 7, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 6, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 6, "%x"},
                      {8, 1, "Receiver"},
                      {9, 1, "Name"}, {9, 2, "No."}, {9, 3, "Default"},
                      {9, 4, "Individual Roadway Segment Adjustment Factors"},
                      {10, 3, "Adj."}, {10, 4, "Roadway"}, {10, 5, "Segment"},
                      {11, 3, "Factor"}, {11, 4, "Name"}, {11, 5, "Name"}, {11, 6, "No."}, {11, 7, "Adj. Factor"},
                      {12, 3, "dB"}, {12, 7, "dB"}},
                     {{4, 4, 5, 2}, {5, 5, 5, 2}, {6, 5, 5, 2},
                      {8, 1, 6, 2},
                      {9, 1, 3, 8}, {9, 6, 6, 2},
                      {10, 1, 3, 8}, {10, 5, 6, 2},
                      {11, 1, 2, 8}, {11, 4, 6, 8}});
    return 13;
}

// A receiver with adjustments gets a row for each usable one. Without adjustments it gets a single
// row, and then only if its default factor differs from zero, so a receiver with nothing adjusted
// stays out of the table.
void FReceiverAdjustmentTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* receiver = dynamic_cast<FReceiver*>(object);
    if (receiver == nullptr) return;
    if (recount) Recount();
    FRoadAdjustmentOnDemandLSet& adjustments = receiver->theAdjustments;
    if (adjustments.GetNum() == 0) {
        if (receiver->theAdjustmentFactor != 0.0f)
            InsertDataRow(new FReceiverAdjustmentInputRow(receiver, nullptr, 0));
        return;
    }
    // Stays 0 until a row has been inserted, so the receiver's name and default factor land on its
    // first visible row. If the first adjustment is skipped and the second is usable, the second
    // still gets position 0.
    int position = 0;
    int status = adjustments.Seek(0, OdSTART);
    while (status == 0) {
        OdObject* loaded = nullptr;
        // Reads the element at the cursor without moving it; the Seek by 1 at the end of the loop
        // does the moving.
        status = adjustments.Get(loaded, 0, OdCURRENT);
        if (status != 0) break;
        auto* adjustment = dynamic_cast<FRoadAdjustment*>(loaded);
        // An adjustment whose roadway or point is gone gives no row.
        if (adjustment != nullptr && adjustment->theRoadway != nullptr && adjustment->theRoadPoint != nullptr) {
            InsertDataRow(new FReceiverAdjustmentInputRow(receiver, adjustment, position));
            position = 1;
        }
        // The row has set its own reference to the adjustment, so the one loaded for this pass can
        // be released before the cursor moves on. Skipped adjustments are released here too.
        adjustments.Unget(loaded);
        status = adjustments.Seek(1, OdCURRENT);
    }
    // Status -2005 ends the walk without a report; another nonzero status, from Seek or Get, is
    // reported.
    if (status != 0 && status != -2005) Report(status, __LINE__);
}
