// The diagnosis by vehicle type (see sndbyveh.h).
#include <tables/sndbyveh.h>

#include <tables/inputtbl.h>

#include <nobject/dictclasses.h>

namespace {
constexpr const char* kSource = "tables/sndbyveh";
// Upper bound for the type numbers tried in AddObjectRows, which run from 0 to 8.
constexpr int kVehicleTypes = 9;
}  // namespace

FResultsByVehicleRow::FResultsByVehicleRow(FReceiver* receiverIn, OdObject* pointIn, int32_t vehicleType,
                                           int32_t position)
    : vehicleType(vehicleType), position(position) {
    // The levels are read once, here, and Write later shows the copies. New results therefore need
    // new rows, which the table gets when it is rebuilt.
    SetRefFrom(receiver, receiverIn);
    SetRefFrom(point, pointIn);
    if (receiverIn == nullptr || !receiverIn->theResults.IsAssigned()) return;
    FReceiverResults* results = nullptr;
    const int status = receiverIn->theResults.Get(results);
    if (status != 0 || results == nullptr) {
        ReportTableError(status != 0 ? status : -2998, kSource, __LINE__);
        return;
    }
    // Results marked invalid are not read; the flag makes the first row show "invalid" in place of
    // a total.
    if (results->theInvalid != 0) {
        notCalculated = 1;
    } else {
        double level = 0.0;
        if (results->VehicleLevel(vehicleType, level)) partial = static_cast<float>(level);
        // The total over the vehicle types is fetched for position 0 alone, the one row of a point
        // that shows it.
        if (position == 0 && results->TotalVehicleLevel(level)) total = static_cast<float>(level);
    }
    receiverIn->theResults.Unget(results);
}

void FResultsByVehicleRow::Write(tablestream& stream) {
    stream.Rewind();
    stream.SetPrecision(1);
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kSource, __LINE__, &failed);
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kSource, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    if (!failed && r != nullptr && loadedPoint != nullptr) {
        // Position 0 opens the block of a receiver point with name, number and total. The other
        // rows write three empty cells instead, so the vehicle type stays in column 4.
        if (position == 0) {
            stream << Space;
            WriteString(stream, r->theName) << EndCell;
            stream << static_cast<int>(r->theNumber) << Space << EndCell;
            if (notCalculated != 0)
                stream << "invalid";
            else
                stream << total;
            stream << Space << EndCell;
        } else {
            stream << EndCell << EndCell << EndCell;
        }
        stream << Space;
        WriteVehicleType(stream, vehicleType) << EndCell;
        // A partial level of exactly 0 means no level was obtained for this type, and its cell
        // stays blank.
        if (partial != 0.0f) stream << partial << Space;
        stream << EndCell << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(receiver, loadedReceiver);
}

void FResultsByVehicleRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    grid.SSSetCellType(2, row, IntegerCellType());
    for (int col : {3, 5}) grid.SSSetCellType(col, row, FloatCellType(1));
}

void FResultsByVehicleRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kSource, __LINE__);
    object = HandOutRef(receiver, kSource, __LINE__);
}

OdObject* FSoundResultsByVehicleTable::PendingDesign = nullptr;

FSoundResultsByVehicleTable::FSoundResultsByVehicleTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FSoundTable(document, parent, kDialog, kSource, PendingDesign) {}

int FSoundResultsByVehicleTable::SetupHeader() {
    // Columns 1 to 3 describe the receiver, 4 the vehicle type and 5 its partial level, the order
    // in which Write fills them.
    grid->SSSetMaxCols(5);
    const double widths[] = {31, 5, 8, 16, 8};
    for (int col = 1; col <= 5; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 4, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 4, "%V"},
                      {4, 1, "%T"}, {4, 5, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"},
                      {6, 1, "%R"}, {6, 2, "%r"},
                      {7, 1, "%B"}, {7, 2, "%b"}, {7, 5, "%x"},
                      {9, 1, "%M"}, {9, 2, "%m"}, {9, 5, "%x"},
                      {11, 1, "Receivers"},
                      {12, 1, "Name"}, {12, 2, "No."}, {12, 3, "Total"}, {12, 4, "Vehicle Type"},
                      {13, 3, "%c"}, {13, 4, "Name"}, {13, 5, "Partial"},
                      {14, 5, "%c"},
                      {15, 3, "dBA"}, {15, 5, "dBA"}},
                     {{11, 1, 4, 2}, {12, 1, 3, 8}, {12, 4, 4, 2}, {13, 1, 5, 8}, {14, 1, 2, 8}, {14, 4, 4, 8}});
    return 16;
}

// Decides which vehicle types get rows, before the first receiver is handled. The set starts with
// the range from autos to motorcycles and gains the vehicle numbers found in the run's emission
// data. It is cleared first, so a rebuild does not keep types from an earlier fill.
void FSoundResultsByVehicleTable::BeforeReceivers() {
    vehicleTypes.Clear();
    for (int32_t type = calcsnd::kAutos; type <= calcsnd::kMotorcycles; ++type) vehicleTypes.Add(type);
    FGVSDocument* run = GetRunDocument();
    FEmission* emission = run != nullptr ? run->GetRunEmission() : nullptr;
    // Without a run or its emission data, the types added above are still shown.
    if (emission == nullptr) return;
    FEmissionElementStructOnDemandLSet& elements = emission->theElements;
    int status = elements.Seek(0, OdSTART);
    while (status == 0) {
        FEmissionElementStruct* element = nullptr;
        status = elements.Get(element, 0, OdCURRENT);
        if (status != 0) break;
        // The test is on the base type, but the number added is the element's own vehicle number,
        // which is what AddObjectRows looks up.
        if (calcsnd::IsStandardVehicleType(element->theValues.theBaseType)) vehicleTypes.Add(element->theVehicleNumber);
        elements.Unget(element);
        status = elements.Seek(1, OdCURRENT);
    }
    if (status != 0 && status != -2005) Report(status, __LINE__);
    // Gives back the emission object obtained from the run; the early return above has none to
    // give back.
    emission->Forget();
}

// Makes one row per wanted vehicle type for each point of the receiver. A receiver without results
// is left out altogether, unlike in the Sound Levels table, where it appears as "no calc" or
// "inactive".
void FSoundResultsByVehicleTable::AddObjectRows(FPolylineObject* object, bool) {
    auto* receiver = dynamic_cast<FReceiver*>(object);
    if (receiver == nullptr || !receiver->theResults.IsAssigned()) return;
    FPointOnDemandLSet* set = receiver->GetPointSet();
    if (set == nullptr) return;
    int status = set->Seek(0, OdSTART);
    while (status == 0) {
        OdObject* point = nullptr;
        status = set->Get(point, 0, OdCURRENT);
        if (status != 0) break;
        // Going through the types in rising order puts type 0, the one with position 0, at the
        // head of the block. If the set holds 0, 1, 2 and 5, a point gets four rows, and the first
        // carries the receiver's name and total.
        for (int32_t type = 0; type < kVehicleTypes; ++type)
            if (vehicleTypes.Contains(type))
                InsertDataRow(new FResultsByVehicleRow(receiver, point, type, type == 0 ? 0 : 1));
        set->Unget(point);
        status = set->Seek(1, OdCURRENT);
    }
    // -2005 marks the end of the point set; other codes are real failures and are reported.
    if (status != 0 && status != -2005) Report(status, __LINE__);
}
