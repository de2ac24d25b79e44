// The traffic input tables (see traffic.h): vehicle sets, value records, rows, the shared table
// and the headers of the four measures.
#include <tables/traffic.h>

#include <ui/gvsdoc.h>
#include <ui/gvsview.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

#include <uiframe/dialog.h>

#include <vector>

namespace {
// Source name handed to LoadRef together with __LINE__; the CNEL rows pass a name of their own to
// WriteTrafficRow, but UsesTraffic uses this one for all of them.
constexpr const char* kSource = "tables/traffic";
}  // namespace

// ---- vehicle sets ----

int FPredefinedVehicleInterface::VehicleKindOfDigit(char digit) {
    // '1' to '5' become kinds 0 to 4, so '3' gives 2. Any other character gives 9, a kind that
    // neither vehicle set accepts in VehicleIndexOfKind.
    return digit >= '1' && digit <= '5' ? digit - '1' : 9;
}
// In this set a kind is its own index. The kinds 5 to 8 of the user-defined set give -1, meaning
// that the vehicle has no place in this table.
int FPredefinedVehicleInterface::VehicleIndexOfKind(int kind) { return kind >= 0 && kind <= 4 ? kind : -1; }

int FUserDefinedVehicleInterface::VehicleKindOfDigit(char digit) {
    // The user-defined kinds follow the predefined ones: '1' to '4' become 5 to 8. There are only
    // four of them, so '5' gives 9 here.
    return digit >= '1' && digit <= '4' ? digit - '1' + 5 : 9;
}
// Undoes the offset of 5, so kind 7 gets index 2; kinds outside 5 to 8 give -1.
int FUserDefinedVehicleInterface::VehicleIndexOfKind(int kind) { return kind >= 5 && kind <= 8 ? kind - 5 : -1; }

// ---- value records ----

namespace {
// An integer value cell: the value, a blank in the grid, the cell end.
void ValueCell(tablestream& stream, int value) { stream << value << Space << EndCell; }
void SpeedCell(tablestream& stream, const Float32Converter& speed) {
    WriteConverted(stream, speed) << Space << EndCell;
}
// Writes cell ends without content, so that a vehicle without values still takes up its columns
// and the vehicles after it stay under their own headings.
void EmptyCells(tablestream& stream, int count) {
    for (int i = 0; i < count; ++i) stream << EndCell;
}
}  // namespace

// Each record type copies only the fields of its own measure, and SetValid comes last, once all of
// them are filled.
void LEQVehicleInfo::Set(const FVehicleFlowStruct& flow) {
    volume = flow.theHourlyVolume;
    speed = flow.theHourlySpeed;
    SetValid();
}
void LEQVehicleInfo::WriteCells(tablestream& stream) const {
    // The count must equal the number of cells written below; otherwise all later vehicles of the
    // row shift sideways.
    if (IsEmpty()) return EmptyCells(stream, 2);
    ValueCell(stream, volume);
    SpeedCell(stream, speed);
}

void LEQPVehicleInfo::Set(const FVehicleFlowStruct& flow) {
    percent = flow.thePercent;
    // The percent entry has its own speed field, separate from the hourly one read by
    // LEQVehicleInfo.
    speed = flow.thePercentSpeed;
    SetValid();
}
void LEQPVehicleInfo::WriteCells(tablestream& stream) const {
    if (IsEmpty()) return EmptyCells(stream, 2);
    ValueCell(stream, percent);
    SpeedCell(stream, speed);
}

void LDNVehicleInfo::Set(const FVehicleFlowStruct& flow) {
    dayPercent = flow.theLdnDayPercent;
    nightPercent = flow.theLdnNightPercent;
    speed = flow.theLdnSpeed;
    SetValid();
}
void LDNVehicleInfo::WriteCells(tablestream& stream) const {
    // Three columns per vehicle here: day share, night share and speed.
    if (IsEmpty()) return EmptyCells(stream, 3);
    ValueCell(stream, dayPercent);
    ValueCell(stream, nightPercent);
    SpeedCell(stream, speed);
}

// The three Lden shares are read by their names (day, evening, night).
void CNELVehicleInfo::Set(const FVehicleFlowStruct& flow) {
    dayPercent = flow.theLdenDayPercent;
    eveningPercent = flow.theLdenEveningPercent;
    nightPercent = flow.theLdenNightPercent;
    speed = flow.theLdenSpeed;
    SetValid();
}
void CNELVehicleInfo::WriteCells(tablestream& stream) const {
    // Four columns per vehicle here: the three shares and the speed.
    if (IsEmpty()) return EmptyCells(stream, 4);
    ValueCell(stream, dayPercent);
    ValueCell(stream, eveningPercent);
    ValueCell(stream, nightPercent);
    SpeedCell(stream, speed);
}

// ---- rows ----

bool FTrafficInputRow::UsesTraffic(const OdOnDemand& choice) {
    bool failed = false;
    // The reference to the definition is held by the point, so the point has to be loaded for the
    // comparison and is released again before returning.
    OdObject* loaded = LoadRef(point, kSource, __LINE__, &failed);
    auto* p = dynamic_cast<FRoadPoint*>(loaded);
    // The IsAssigned test keeps a point without a definition from matching. The comparison is
    // between references; the definition itself is not loaded here.
    const bool uses = p != nullptr && p->theTraffic.IsAssigned() && p->theTraffic == choice;
    UnloadRef(point, loaded);
    return uses;
}

// Fills values for one definition, from the memo if it holds them, otherwise through
// CollectVehicleInfo. Returns 0 on success; WriteTrafficRow drops the row on any other status.
template <class Info>
int FTrafficInputRow::CollectTraffic(OdOnDemand& traffic, FTrafficValues<Info>& values,
                                     int32_t FTrafficChoice::*total, const char* source) {
    // The memo counts only while it is open, and only for an assigned reference, since the
    // reference is the key. In all other cases the values are read afresh.
    const bool memo = valueMemo != nullptr && valueMemo->IsOpen() && traffic.IsAssigned();
    if (memo) {
        if (const FTrafficValues<Info>* kept = valueMemo->Find<Info>(traffic)) {
            values = *kept;
            return 0;
        }
    }
    // The lambda passes on the row's own VehicleIndexOfKind, so the same code sorts flows into the
    // predefined or the user-defined set.
    const int status = CollectVehicleInfo(traffic, values.infos, [this](int kind) { return VehicleIndexOfKind(kind); },
                                          total, &values.total, source);
    // A failed read is not kept: the next row tries (and reports) again.
    if (memo && status == 0) valueMemo->Keep(traffic, values);
    return status;
}

// Writes one grid row. Position 0 also shows the roadway name, and position 2 stops after the
// point's name and number because no traffic cells belong to it. Everything is loaded and
// collected before the first cell goes out, so a failed read leaves no half-written row.
template <class Info>
void FTrafficInputRow::WriteTrafficRow(tablestream& stream, int32_t FTrafficChoice::*total, const char* source,
                                       bool padGap) {
    // One stream can serve many rows, as in OnTrafficChoiceChanged, so each row starts from the
    // beginning.
    stream.Rewind();
    stream.SetPrecision(0);
    bool failed = false;
    OdObject* loadedPoint = LoadRef(point, source, __LINE__, &failed);
    // Only position 0 prints the roadway name, so the other rows are spared this load.
    OdObject* loadedRoadway = !failed && position == 0 ? LoadRef(roadway, source, __LINE__, &failed) : nullptr;
    auto* p = dynamic_cast<FRoadPoint*>(loadedPoint);
    auto* r = dynamic_cast<FRoadway*>(loadedRoadway);
    FTrafficValues<Info> values;
    // At position 0 a missing roadway suppresses the whole row, not just its name.
    bool write = !failed && p != nullptr && !(position == 0 && r == nullptr);
    bool hasTraffic = false;
    if (write && position != 2) {
        hasTraffic = p->theTraffic.IsAssigned();
        write = CollectTraffic(p->theTraffic, values, total, source) == 0;
    }
    if (write) {
        if (position == 0) {
            stream << Space;
            WriteString(stream, r->theName);
        }
        // Ends column 1, which stays empty except at position 0. The gap is column 2, the point
        // name column 3 and the number column 4.
        stream << EndCell;
        if (padGap) stream << Space;
        stream << EndCell; // the narrow gap
        stream << Space;
        WriteString(stream, p->theName) << EndCell;
        stream << static_cast<int>(p->theNumber) << Space << EndCell;
        // Traffic starts in column 5. Without a total the vehicles begin there: five vehicles of
        // two cells fill 5 to 14. With a total in column 5 they begin at 6, and five vehicles of
        // three cells fill 6 to 20.
        if (position != 2) {
            // A segment without a traffic definition has no total of its own: the cell stays empty.
            if (total != nullptr) {
                if (hasTraffic) stream << static_cast<int>(values.total) << Space;
                stream << EndCell;
            }
            for (const Info& info : values.infos) info.WriteCells(stream);
        }
        stream << EndLine;
    }
    // The names and the traffic reference are read through p and r, so both objects are released
    // only after the last cell. This also runs when no row was written.
    UnloadRef(roadway, loadedRoadway);
    UnloadRef(point, loadedPoint);
}

// lastColumn has to agree with the column count that the same measure's SetupHeader sets: 14, 15,
// 20 or 25. Values are limited to the range from -limit to limit.
void FTrafficInputRow::FormatTrafficCells(spread::TSpread& grid, int row, int lastColumn, int limit) {
    SetCellsNormal(grid, -1, row);
    spread::SS_CELLTYPE integer;
    spread::SSSetTypeIntegerExt(integer, 2, -limit, limit, false, 0);
    // Starts at the point number in column 4; the name columns before it keep the normal format
    // set above.
    for (int col = 4; col <= lastColumn; ++col) grid.SSSetCellType(col, row, integer);
}

// The null total leaves out the total column, because in this measure each vehicle carries its own
// volume.
void FLEQTrafficInputRow::Write(tablestream& stream) { WriteTrafficRow<LEQVehicleInfo>(stream, nullptr, kSource, true); }
void FLEQTrafficInputRow::FormatCells(spread::TSpread& grid, int row) {
    FormatTrafficCells(grid, row, 14, 100000000);
}

void FLEQPTrafficInputRow::Write(tablestream& stream) {
    WriteTrafficRow<LEQPVehicleInfo>(stream, &FTrafficChoice::theTotalHourlyVolume, kSource, true);
}
void FLEQPTrafficInputRow::FormatCells(spread::TSpread& grid, int row) {
    FormatTrafficCells(grid, row, 15, 100000000);
}

void FLDNTrafficInputRow::Write(tablestream& stream) {
    WriteTrafficRow<LDNVehicleInfo>(stream, &FTrafficChoice::theLdnDailyTraffic, kSource, true);
}
void FLDNTrafficInputRow::FormatCells(spread::TSpread& grid, int row) { FormatTrafficCells(grid, row, 20, 500000); }

void FCNELTrafficInputRow::Write(tablestream& stream) {
    WriteTrafficRow<CNELVehicleInfo>(stream, &FTrafficChoice::theLdenDailyTraffic, "tables/trafcnel", false);
}
void FCNELTrafficInputRow::FormatCells(spread::TSpread& grid, int row) {
    FormatTrafficCells(grid, row, 25, 100000000);
}

// ---- the shared table ----

FTrafficInputTable::FTrafficInputTable(FGVSDocument& document, uiframe::TWindow* parent, int resId)
    : FGroupedInputTable(document, parent, resId, 1, {}, kSource),
      roadways(std::make_unique<FRoadwayAllSet>(document.GetBase())) {}

FTrafficInputTable::~FTrafficInputTable() = default;

// The table keeps ownership; the pointer is good only as long as the table exists.
OdObjectSet* FTrafficInputTable::Extent() { return roadways.get(); }

void FTrafficInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* roadway = dynamic_cast<FRoadway*>(object);
    if (roadway == nullptr) return;
    // Comes before the loop, so the recount does not yet see the rows added below.
    if (recount) Recount();
    ForEachPoint(roadway, [&](FPoint* point, int position) {
        auto* roadPoint = dynamic_cast<FRoadPoint*>(point);
        if (roadPoint == nullptr) return;
        FSpreadRow* row = CreateRow(roadway, roadPoint, position);
        if (row == nullptr) return;
        // The row keeps a pointer to a member of this table, so it must not be written after the
        // table is gone. It is set before the row is inserted.
        if (auto* trafficRow = dynamic_cast<FTrafficInputRow*>(row)) trafficRow->SetValueMemo(&valueMemo);
        InsertDataRow(row);
    });
}

bool FTrafficInputTable::Notify(int event, intptr_t item) {
    // Whatever changed, nothing read before it is shown again.
    valueMemo.Clear();
    // Handled here alone; this event is not passed on to the base class, while all others are.
    if (event == vnTrafficChoiceChanged)
        return OnTrafficChoiceChanged(reinterpret_cast<TrafficChoiceNotificationStruct*>(item));
    return FGroupedInputTable::Notify(event, item);
}

bool FTrafficInputTable::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    if (message != spread::SSM_VQUERYDATA) return FGroupedInputTable::EvMessage(message, wParam, lParam, result);
    // The batch must be a named local: it then lasts until the base class has answered the query,
    // and rows sharing a definition can take their values from the memo meanwhile.
    FTrafficValueBatch batch(valueMemo);
    return FGroupedInputTable::EvMessage(message, wParam, lParam, result);
}

bool FTrafficInputTable::OnTrafficChoiceChanged(TrafficChoiceNotificationStruct* record) {
    // A missing record or an object of another type is not an error: there is nothing to redraw
    // and the event counts as handled.
    if (record == nullptr || dynamic_cast<FTrafficChoice*>(record->firstLoaded) == nullptr) return true;
    OdOnDemand choice;
    SetRefFrom(choice, record->firstLoaded);
    if (!choice.IsAssigned()) return true;
    // Every rendered row of a segment that uses the definition (segments may share one), read once.
    FTrafficValueBatch batch(valueMemo);
    spreadstream stream(GetUnits());
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        auto* row = dynamic_cast<FTrafficInputRow*>(rows[i]);
        // IsLoaded is asked before UsesTraffic, which has to load the point; rows not yet rendered
        // cost no read.
        if (row == nullptr || !row->IsLoaded() || !row->UsesTraffic(choice)) continue;
        // The container counts from 0 and the grid from 1, so item 4 is shown as row 5.
        rows.DisplayRow(grid, i + 1, stream);
    }
    return true;
}

bool FTrafficInputTable::RewriteHeaderRows() {
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences != nullptr) {
        // Copied out before Forget, after which preferences is not touched again.
        const int32_t measure = preferences->theTrafficEntryType;
        preferences->Forget();
        if (measure != TrafficMeasure()) {
            // A traffic table never shows another measure than the run's.
            CloseWindow(2);
            return true;
        }
    }
    // Reached when the measure is unchanged, and also when there is no run document or no
    // preferences to compare with.
    return FGroupedInputTable::VnPreferencesChanged(nullptr);
}

// ---- headers of the LAeq1h and Ldn tables ----

namespace {

// The cells and borders of one header, built by rows.
struct HeaderBuilder {
    // Entries are only collected here; nothing reaches the grid until Write.
    std::vector<FHeaderCell> cells;
    std::vector<FHeaderBorder> borders;
    void Cell(int row, int col, const char* text) { cells.push_back({row, col, text}); }
    // text in columns first, first + step, ... up to last.
    void Every(int row, int first, int last, int step, const char* text) {
        // last is included if a step lands on it: Every(11, 5, 13, 2, "V") fills columns 5, 7, 9,
        // 11 and 13.
        for (int col = first; col <= last; col += step) Cell(row, col, text);
    }
    void Blanks(int row, std::initializer_list<int> cols) {
        for (int col : cols) Cell(row, col, "%x");
    }
    void BlankRange(int row, int first, int last) { Every(row, first, last, 1, "%x"); }
    void Border(int row, int col1, int col2, int type) { borders.push_back({row, col1, col2, type}); }
    // Rows 8 and 9 of every traffic header.
    void NameTitles() {
        Cell(8, 1, "Roadway");
        Cell(8, 3, "Points");
        Cell(9, 1, "Name");
        Cell(9, 3, "Name");
        Cell(9, 4, "No.");
        Cell(9, 5, "Segment");
    }
    // The five vehicle names over groups of width starting at first.
    void VehicleNames(int row, int first, int width) {
        static const char* const kCodes[] = {"%v1", "%v2", "%v3", "%v4", "%v5"};
        // With first 6 and width 3 the names stand in columns 6, 9, 12, 15 and 18, each over the
        // first column of its vehicle.
        for (int g = 0; g < 5; ++g) Cell(row, first + g * width, kCodes[g]);
    }
    void Write(spread::TSpread& grid) { WriteHeaderCells(grid, cells, borders); }
};

void SetWidths(spread::TSpread& grid, int columns, const std::vector<double>& widths) {
    grid.SSSetMaxCols(columns);
    // Grid columns count from 1 and the vector from 0. widths needs at least as many entries as
    // columns, which Widths ensures when given the same count.
    for (int col = 1; col <= columns; ++col) grid.SSSetColWidth(col, widths[static_cast<size_t>(col - 1)]);
}

// Column widths of 1..4, then the rest from a rule.
std::vector<double> Widths(std::initializer_list<double> first, int columns, double (*rest)(int col)) {
    std::vector<double> widths(first);
    // The rule covers whatever the list leaves open and gets the grid's column number: after four
    // given widths it starts at column 5, after five at column 6.
    for (int col = static_cast<int>(widths.size()) + 1; col <= columns; ++col) widths.push_back(rest(col));
    return widths;
}

}  // namespace

int FLEQTrafficInputTable::SetupHeader() {
    // No total column here, so the vehicle pairs start at column 5: odd columns hold volumes and
    // even ones speeds.
    SetWidths(*grid, 14, Widths({32, 0.4, 10.75, 5}, 14, [](int col) { return col % 2 == 1 ? 6.5 : 5.25; }));
    HeaderBuilder h;
    for (int row : {1, 2}) {
        h.Cell(row, 1, row == 1 ? "%O" : "%A");
        h.Cell(row, 6, row == 1 ? "%D" : "%V");
        h.Blanks(row, {2, 3, 11, 12, 13, 14});
    }
    h.Cell(4, 1, "%T");
    h.Blanks(4, {2});
    h.Cell(5, 1, "%P");
    h.Cell(5, 2, "%p");
    h.BlankRange(5, 8, 13);
    h.Cell(6, 1, "%R");
    h.Cell(6, 2, "%r");
    h.BlankRange(6, 8, 13);
    h.NameTitles();
    h.VehicleNames(10, 5, 2);
    h.Every(11, 5, 13, 2, "V");
    h.Every(11, 6, 14, 2, "S");
    h.Every(12, 5, 13, 2, "veh/hr");
    h.Every(12, 6, 14, 2, "%uS");
    h.Border(8, 3, 13, 2);
    h.Border(9, 6, 13, 2);
    for (int row : {9, 10, 11}) h.Border(row, 1, 4, 8);
    h.Write(*grid);
    // Row 12 is the last one filled above; all four headers return 13.
    return 13;
}

int FLEQPTrafficInputTable::SetupHeader() {
    // Column 5 holds the total and has a fixed width. That shifts the pairs by one against the
    // LAeq1h table: percentages are now in even columns, speeds in odd ones.
    SetWidths(*grid, 15, Widths({31, 0.4, 10.75, 5, 8.5}, 15, [](int col) { return col % 2 == 0 ? 4.25 : 6.0; }));
    HeaderBuilder h;
    for (int row : {1, 2}) {
        h.Cell(row, 1, row == 1 ? "%O" : "%A");
        h.Cell(row, 9, row == 1 ? "%D" : "%V");
        h.Blanks(row, {2, 3, 11, 12, 13, 14});
    }
    h.Cell(4, 1, "%T");
    h.BlankRange(4, 5, 13);
    h.Cell(5, 1, "%P");
    h.Cell(5, 2, "%p");
    h.BlankRange(5, 8, 13);
    h.Cell(6, 1, "%R");
    h.Cell(6, 2, "%r");
    h.BlankRange(6, 8, 13);
    h.NameTitles();
    h.Cell(10, 5, "Total");
    h.VehicleNames(10, 6, 2);
    h.Cell(11, 5, "Volume");
    h.Every(11, 6, 14, 2, "P");
    h.Every(11, 7, 15, 2, "S");
    h.Cell(12, 5, "veh/hr");
    h.Every(12, 6, 14, 2, "%%");
    h.Every(12, 7, 15, 2, "%uS");
    h.Border(8, 3, 14, 2);
    h.Border(9, 6, 14, 2);
    h.Border(9, 1, 4, 8);
    h.Border(10, 1, 5, 8);
    h.Border(11, 1, 4, 8);
    h.Write(*grid);
    return 13;
}

// The Ldn header; the two vehicle sets differ in the blanks of rows 5 and 6.
static int LdnHeader(spread::TSpread& grid, bool userDefined) {
    // Column 5 is the daily total, then five groups of three: 5 + 5 * 3 = 20 columns.
    SetWidths(grid, 20, Widths({31, 0.4, 9.5, 5, 9}, 20, [](int) { return 4.0; }));
    HeaderBuilder h;
    h.Cell(1, 1, "%O");
    h.Cell(1, 9, "%D");
    h.Blanks(1, {2, 4, 5, 12, 13, 14});
    h.Cell(2, 1, "%A");
    h.Cell(2, 9, "%V");
    h.Blanks(2, {2, 4, 5, 11, 12, 13, 14});
    h.Cell(4, 1, "%T");
    h.Blanks(4, {2});
    h.BlankRange(4, 4, 19);
    for (int row : {5, 6}) {
        h.Cell(row, 1, row == 5 ? "%P" : "%R");
        h.Cell(row, 3, row == 5 ? "%p" : "%r");
        h.Blanks(row, {2});
        // The user-defined set blanks columns 6 to 13, the predefined one only 8 to 13.
        h.BlankRange(row, userDefined ? 6 : 8, 13);
    }
    h.NameTitles();
    h.Cell(10, 5, "ADT");
    h.VehicleNames(10, 6, 3);
    h.Every(11, 6, 18, 3, "%%D");
    h.Every(11, 7, 19, 3, "%%N");
    h.Every(11, 8, 20, 3, "S");
    h.Cell(12, 5, "veh/24hrs");
    h.Every(12, 6, 18, 3, "%%");
    h.Every(12, 7, 19, 3, "%%");
    h.Every(12, 8, 20, 3, "%uS");
    h.Border(8, 3, 19, 2);
    h.Border(9, 5, 19, 2);
    h.Border(9, 1, 4, 8);
    h.Border(10, 1, 5, 8);
    h.Border(11, 1, 4, 8);
    h.Write(grid);
    return 13;
}

int FLDNTrafficInputTable::SetupHeader() {
    // Digit '1' gives kind 0 in the predefined set and 5 in the user-defined one, so a nonzero
    // result tells the sets apart.
    return LdnHeader(*grid, VehicleKindOfDigit('1') != 0);
}

int FCNELTrafficInputTable::SetupHeader() {
    // Five groups of four columns after the total in column 5 make 25.
    SetWidths(*grid, 25, Widths({31, 0.4, 9.75, 5, 9}, 25, [](int) { return 4.0; }));
    HeaderBuilder h;
    h.Cell(1, 1, "%O");
    h.Blanks(1, {2, 3, 4});
    h.Cell(1, 12, "%D");
    h.BlankRange(1, 21, 25);
    h.Cell(2, 1, "%A");
    h.Blanks(2, {2, 3, 4});
    h.Cell(2, 12, "%V");
    h.Blanks(2, {14});
    h.Cell(4, 1, "%T");
    h.Blanks(4, {2});
    h.BlankRange(4, 4, 19);
    for (int row : {5, 6}) {
        h.Cell(row, 1, row == 5 ? "%P" : "%R");
        h.Blanks(row, {2});
        h.Cell(row, 3, row == 5 ? "%p" : "%r");
        h.BlankRange(row, 8, 13);
    }
    h.NameTitles();
    h.Cell(10, 5, "ADT");
    h.VehicleNames(10, 6, 4);
    h.Every(11, 6, 22, 4, "%%D");
    h.Every(11, 7, 23, 4, "%%E");
    h.Every(11, 8, 24, 4, "%%N");
    h.Every(11, 9, 25, 4, "S");
    h.Cell(12, 5, "veh/24hrs");
    // The last of five groups starts 16 columns after the first, so the three shares end in
    // columns 22, 23 and 24.
    for (int first : {6, 7, 8}) h.Every(12, first, first + 16, 4, "%%");
    h.Every(12, 9, 25, 4, "%uS");
    h.Border(8, 3, 24, 2);
    h.Border(9, 5, 24, 2);
    h.Border(9, 1, 4, 8);
    h.Border(10, 1, 5, 8);
    h.Border(10, 6, 24, 2);
    // Sets the column pairs 7-8, 11-12, 15-16 and 19-20; the fifth group gets only column 24, on
    // the next line.
    for (int first : {7, 11, 15, 19}) h.Border(10, first, first + 1, 2);
    h.Border(10, 24, 24, 2);
    h.Border(11, 1, 4, 8);
    h.Write(*grid);
    return 13;
}
