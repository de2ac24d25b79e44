// The receiver input dialog: every receiver of the run one row of the grid (see recvrdlg.h).
#include <ui/dialogs/recvrdlg.h>

#include <ui/dialogs/namelist.h>
#include <ui/dialogs/rodsgdlg.h>
#include <ui/dialogs/sgcntdlg.h>
#include <ui/ftgdata.h>
#include <ui/odaxdoc.h>
#include <ui/runmaint.h>
#include <ui/scrnlist.h>
#include <ui/spreadutl.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>

#include <scrnenty/recventy.h>
#include <scrnenty/roadenty.h>

#include <uiframe/commdlg.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

namespace {

// Edits the run's receivers in a spreadsheet, one row per receiver, with four tabs that show
// different columns of the same grid. GetRowText turns a receiver into a TAB-separated row, and
// ReadBackRows sends held rows through ParseRowText and stores them. The first change opens a
// database edit in SetEditing; Apply commits it, and Discard aborts it and reloads the objects and
// the grid. Rows are matched to receivers by position, by remembered identity or by the number
// shown, so code that adds or removes receivers must drop the caches behind those lookups. Other
// views take part through notifications.
constexpr const char* kModule = "ui/recvrdlg";
// The module the grid half of the input dialogs names in its reports.
constexpr const char* kGridModule = "sprddlg";
// The walks below treat this status as the normal end of a set and do not report it.
constexpr int kEndOfSet = -2005;
constexpr int kNotStored = -2012;

// Titles and widths are indexed from 0 but grid columns from 1, so entry 0 belongs to kName. Both
// arrays must keep the order of the column constants and of the cells GetRowText writes.
constexpr const char* kTitles[FReceiverDialog::kColumns] = {
    "Receiver Name", "Seq. #", "X", "Y", "Z(ground)", "Dwelling Units", "Height", "Existing Lev.(dBA)",
    "Noise Red. Goal(dBA)", "Impact Crit.Lev(dBA)", "Sub.Increase(dBA)", "Assigned Factor", "Plan View",
    "Plan View", "Textual", "Active", "Notes"};
constexpr int32_t kWidths[FReceiverDialog::kColumns] = {30, 7, 11, 11, 12, 14, 12, 17, 20, 20, 20, 17, 10, 10, 10, 8, 70};

// The columns each tab shows (besides the name and the number, which every tab shows).
bool PageShows(int page, int column)
{
    using D = FReceiverDialog;
    if (column == D::kName || column == D::kNumber) return true;
    switch (page) {
    // The range tests depend on the column constants being consecutive: kFactor to kEdit takes in
    // the factor and its three buttons. A column inserted between two of them would appear on that
    // tab too.
    case D::kGeneral: return column >= D::kX && column <= D::kHeight;
    case D::kLevels: return column >= D::kExisting && column <= D::kIncrease;
    case D::kFactors: return column >= D::kFactor && column <= D::kEdit;
    case D::kNotesPage: return column == D::kActive || column == D::kNotes;
    default: return false;
    }
}

// A text of the database as one cell of a row: the row's separators (TAB, CR, LF) become spaces.
std::string CellText(const OdString& text)
{
    const char* chars = text.StrGet();
    std::string cell = chars != nullptr ? chars : "";
    // A TAB left in a name would push the later cells one column to the right, and a carriage
    // return would end the row early when it is read back.
    std::replace_if(cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return cell;
}

void AppendFormat(std::string& out, const char* format, double value)
{
    // The largest double printed with %f has 309 digits before the point and six after it, so with
    // sign, point, leading TAB and terminator it still fits.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// The number a cell holds as the grid reads it (the longest leading decimal number, 0 when none),
// kept within the float range.
float CellFloat(const char* field)
{
    // The clamp comes before the cast because converting a double outside the float range is
    // undefined.
    return static_cast<float>(std::clamp(FSpreadDialog::ReadLeadingNumber(field), -static_cast<double>(FLT_MAX),
                                         static_cast<double>(FLT_MAX)));
}

// The integer part of a cell, kept within [low, high].
long CellInteger(const char* field, long low, long high)
{
    const double number = FSpreadDialog::ReadLeadingNumber(field);
    // The cast drops the fraction, so 12.9 gives 12 and -0.5 gives 0. Clamping first keeps a huge
    // typed number from overflowing the conversion.
    return static_cast<long>(std::clamp(number, static_cast<double>(low), static_cast<double>(high)));
}

// The adjustment list as the user edits it: the roadway segment list dialog for adjustments.
int RunAdjustmentList(uiframe::TWindow* parent, FGVSDocument* document, FRoadAdjustmentOnDemandLSet& adjustments,
                      float factor, const std::string& title)
{
    // Without a document there is nothing to list; the cancel result makes the caller leave the
    // receiver unstored.
    if (document == nullptr) return uiframe::IDCANCEL;
    FRoadwayAdjustmentSegmentDialog dialog(parent, *document, adjustments, factor, title);
    return dialog.Execute();
}

// One pointer shared by all receiver dialogs, so replacing the runner affects those already open
// as well.
FReceiverDialog::AdjustmentListRunner adjustmentListRunner = RunAdjustmentList;

} // namespace

// ---- construction ----

FReceiverDialog::FReceiverDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterReceiverDialogTemplates()),
      FObContDialog(document, nullptr, kReceiverDialogId),
      receivers(new FReceiverAllSet(document.GetBase()))
{
    // These four columns hold lengths, and their titles change with the document's units.
    const int columns[4] = {kX, kY, kZ, kHeight};
    for (int i = 0; i < 4; ++i) labelers[i] = std::make_unique<SSColumnUnitLabeler>(columns[i], grid);
}

FReceiverDialog::~FReceiverDialog()
{
    // The constructor allocated the set, and the dialog is its owner.
    delete receivers;
}

void FReceiverDialog::SetAdjustmentListRunner(AdjustmentListRunner runner)
{
    // Null brings back the built-in list dialog, so the pointer stays callable.
    adjustmentListRunner = runner != nullptr ? runner : RunAdjustmentList;
}

OdObjectSet* FReceiverDialog::GetPointSet()
{
    return receivers;
}

bool FReceiverDialog::IsEmpty()
{
    return receivers == nullptr || receivers->GetNum() == 0;
}

void FReceiverDialog::SetupGrid()
{
    // CreatePage and SetupWindow both come here, and the first one does the work.
    if (gridSetUp) return;
    gridSetUp = true;
    SetupColumns(kColumns, kTitles, kWidths);
    for (int column : {kNumber, kDwelling, kCriterion}) SetColumnType(column, kColumnInteger);
    for (int column : {kX, kY, kZ, kHeight, kExisting, kGoal, kIncrease}) SetColumnType(column, kColumnNumber2);
    SetColumnType(kFactor, kColumnNumber1);
    SetColumnType(kActive, kColumnCheckBox);
    SetColumnButton(kShow, "Show");
    SetColumnButton(kSelect, "Select");
    SetColumnButton(kEdit, "Edit");
    SpreadLockRowGray(grid, kNumber);
}

// Hides a column by giving it width 0 and shows it again with the full width kept in columnWidths.
// The cells keep their contents, so a read-back still sees the columns of the other tabs.
void FReceiverDialog::ShowColumnsOfPage(int page)
{
    if (columnWidths.empty()) return;
    // Redrawing is held back until the last width is set, so the user does not see the columns
    // change one at a time.
    grid->SSSetBool(spread::SSB_REDRAW, false);
    for (int column = 1; column <= kColumns && column < static_cast<int>(columnWidths.size()); ++column)
        grid->SSSetColWidth(column, PageShows(page, column) ? columnWidths[static_cast<size_t>(column)].fullWidth : 0);
    grid->SSSetBool(spread::SSB_REDRAW, true);
}

void FReceiverDialog::CreatePages()
{
    SetTabCount(4);
    const char* captions[4] = {"General", "Levels/Criteria", "Adj.Factors", "Notes"};
    for (int i = 0; i < 4; ++i) SetTabCaption(i, captions[i]);
    SetActiveTabBold(true);
}

void FReceiverDialog::CreatePage(int index, FChildTabDialog*& page)
{
    // The grid must have its columns before ShowColumnsOfPage can look up their widths.
    SetupGrid();
    page = nullptr;
    switch (index) {
    case kGeneral: page = new FReceiverGeometricsDialog(this); break;
    case kLevels: page = new FReceiverLevelsDialog(this); break;
    case kFactors: page = new FReceiverFactorsDialog(this); break;
    case kNotesPage: page = new FReceiverNotesDialog(this); break;
    default: return;
    }
    ShowColumnsOfPage(index);
    if (index == kGeneral && grid->IsWindow()) grid->ShowWindow(uiframe::SW_SHOW);
    if (index == kFactors && !IsEmpty()) {
        const int top = grid->SSVGetPhysBufferTop();
        const int count = static_cast<int>(receivers->GetNum());
        // Visits just the rows in the grid's buffer that have a receiver. With top 21, a buffer of
        // 30 and 40 receivers this is rows 21 to 40. A top of 0 is raised to 1, because row 0
        // holds no receiver.
        for (int row = std::max(top, 1), end = top + grid->SSVGetPhysBufferSize(); row < end && row <= count; ++row)
            if (FReceiverSmartPtr receiver = ReceiverAtRow(row)) SetRowButtons(row, receiver.Get(), true);
    }
}

void FReceiverDialog::SetupWindow()
{
    FObContDialog::SetupWindow();
    SetupGrid();
    // The grid asks for rows up to this maximum, so it must equal the number of receivers; a
    // negative count is taken as none.
    grid->SSVSetMax(std::max(GetPointCount(), 0));
    BuildNumberIndex();
    UpdateUnitLabels();
}

void FReceiverDialog::UpdateUnitLabels()
{
    Float32MetersFeet length;
    const std::string unit = length.UnitText(document->GetUnits());
    for (auto& labeler : labelers) labeler->Label(unit.c_str());
}

void FReceiverDialog::UpdateButtons()
{
    // The buttons may not exist yet when the editing state changes, hence the null tests.
    if (applyButton != nullptr) applyButton->EnableWindow(dirty);
    if (deleteButton != nullptr) deleteButton->EnableWindow(!IsEmpty());
}

// ---- rows ----

FPointSmartPtr FReceiverDialog::PointOf(FReceiver& receiver)
{
    FPointSmartPtr held;
    if (receiver.thePoint.GetNum() == 0) return held;
    OdObject* point = nullptr;
    if (int r = receiver.thePoint.Get(point, 0, OdSTART); r < 0) {
        if (r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return held;
    }
    // The smart pointer takes hold of the point before Unget gives back the link of the Get, so
    // the point stays loaded for the caller.
    held = dynamic_cast<FPoint*>(point);
    receiver.thePoint.Unget(point);
    return held;
}

// Besides building the text this sets the row's buttons, so filling a row also updates them. A
// receiver without a point yields an empty string but still gets its buttons.
std::string FReceiverDialog::GetRowText(OdObject* object, int row)
{
    rowString.clear();
    auto* receiver = dynamic_cast<FReceiver*>(object);
    if (receiver == nullptr) return rowString;
    if (FPointSmartPtr point = PointOf(*receiver)) {
        const int units = document->GetUnits();
        rowString = CellText(receiver->theName);
        rowString += '\t' + std::to_string(receiver->theNumber);
        AppendFormat(rowString, "\t%f", point->X().GetValue(units));
        AppendFormat(rowString, "\t%f", point->Y().GetValue(units));
        AppendFormat(rowString, "\t%f", point->Z().GetValue(units));
        rowString += '\t' + std::to_string(receiver->theDwellingUnits);
        AppendFormat(rowString, "\t%f", receiver->theHeight.GetValue(units));
        AppendFormat(rowString, "\t%f", receiver->theExistingLevel);
        AppendFormat(rowString, "\t%f", receiver->theNoiseReductionGoal);
        // The column is of integer type, so the level is written without its fraction: 66.7 shows
        // as 66.
        rowString += '\t' + std::to_string(static_cast<long>(receiver->theImpactCriteria));
        AppendFormat(rowString, "\t%f", receiver->theSubstantialIncrease);
        AppendFormat(rowString, "\t%f", receiver->theAdjustmentFactor);
        // The first TAB ends the factor in column 12 and the next three pass over the empty button
        // cells 13 to 15, which puts the active flag in column 16.
        rowString += "\t\t\t\t";
        rowString += receiver->IsActive() ? "1" : "0";
        rowString += '\t' + CellText(receiver->theNotes) + '\r';
    }
    SetRowButtons(row, receiver, true);
    return rowString;
}

// Writes the cells of one row into the receiver, from left to right, and returns at the first
// required cell that is missing. A short row therefore leaves the later fields as they were. The
// receiver itself is stored afterwards by ReadBackRows, but a changed point is stored here.
void FReceiverDialog::ParseRowText(const std::string& text, OdObject* object, int row)
{
    auto* receiver = dynamic_cast<FReceiver*>(object);
    if (text.empty() || receiver == nullptr) return;
    // During Apply the receiver is kept under its row, so the later announcement works with the
    // same object that was just filled.
    if (holdingAppliedRows) appliedRows[row] = receiver;
    // The row's cells, up to its carriage return: one copy of the line with each TAB made the end
    // of the cell before it (cells past the last column are not read).
    cellBuffer.assign(text, 0, text.find_first_of("\r\n"));
    const char* fields[kColumns];
    size_t n = 0;
    // The pointers refer into cellBuffer, so they hold good only until it is assigned again.
    fields[n++] = cellBuffer.c_str();
    for (char& c : cellBuffer) {
        if (c != '\t') continue;
        c = '\0';
        // The TAB is already replaced by a terminator here, so the last column's cell ends
        // properly even when more text follows.
        if (n == kColumns) break;
        fields[n++] = &c + 1;
    }
    // Columns count from 1 and n is the number of cells found: "A", TAB, "3", TAB, "10" gives n =
    // 3, so column 3 is present and column 4 is not.
    auto has = [n](int column) { return static_cast<size_t>(column) <= n; };
    auto field = [&fields](int column) { return fields[static_cast<size_t>(column - 1)]; };
    const int units = document->GetUnits();
    // Coordinates are read only from marked cells, so a row without a marked coordinate cell
    // leaves the point as it is stored: then it is neither loaded nor stored again.
    bool coordinateMarked = false;
    for (int column : {kX, kY, kZ})
        coordinateMarked = coordinateMarked || (has(column) && IsCellMarked(column, row));
    FPointSmartPtr point = coordinateMarked ? PointOf(*receiver) : FPointSmartPtr();
    receiver->theName = field(kName);
    if (!has(kNumber)) return;
    receiver->theNumber = static_cast<int32_t>(CellInteger(field(kNumber), INT32_MIN, INT32_MAX));
    // Coordinates only from marked cells: the others keep their stored value exactly.
    if (point) {
        for (int column : {kX, kY, kZ}) {
            if (!has(column)) break;
            // ReadChangedFloat starts at the TAB in front of a cell, and the splitting above has
            // removed it, so it is put back.
            const std::string cell = '\t' + std::string(field(column));
            const char* cursor = cell.c_str();
            // The casts give all three branches one type, so a single reference can stand for
            // whichever coordinate the column names.
            Float32Converter& value = column == kX ? static_cast<Float32Converter&>(point->X())
                                      : column == kY ? static_cast<Float32Converter&>(point->Y())
                                                     : static_cast<Float32Converter&>(point->Z());
            ReadChangedFloat(cursor, row, column, value, units);
        }
        if (int r = point->Store(OdDEEP); r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        point.Release();
    }
    if (!has(kDwelling)) return;
    receiver->theDwellingUnits = static_cast<int16_t>(CellInteger(field(kDwelling), INT16_MIN, INT16_MAX));
    if (!has(kHeight)) return;
    receiver->theHeight.SetValue(units, CellFloat(field(kHeight)));
    // The order follows the columns from kExisting on: i = 0 is the existing level in column 8,
    // and i = 4 is the factor in column 12.
    float* levels[5] = {&receiver->theExistingLevel, &receiver->theNoiseReductionGoal, &receiver->theImpactCriteria,
                        &receiver->theSubstantialIncrease, &receiver->theAdjustmentFactor};
    for (int i = 0; i < 5; ++i) {
        if (!has(kExisting + i)) return;
        *levels[i] = CellFloat(field(kExisting + i));
    }
    if (!has(kActive)) return;
    // The active cell counts as set when its integer part is 1. The limits -1 and 2 leave room on
    // both sides, so an out-of-range number is not clamped into a 1.
    receiver->SetActive(CellInteger(field(kActive), -1, 2) == 1 ? 1 : 0);
    receiver->theNotes = has(kNotes) ? field(kNotes) : "";
}

// Finds a receiver by its position in the set, row 1 being position 0. Rows held by Apply are
// answered from appliedRows without another load.
FReceiverSmartPtr FReceiverDialog::ReceiverAtRow(int row)
{
    FReceiverSmartPtr held;
    if (receivers == nullptr || row < 1) return held;
    if (const auto applied = appliedRows.find(row); applied != appliedRows.end()) return applied->second;
    OdObject* object = nullptr;
    if (int r = receivers->Get(object, row - 1, OdSTART); r < 0 || object == nullptr) {
        if (r < 0 && r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return held;
    }
    held = dynamic_cast<FReceiver*>(object);
    receivers->Unget(object);
    return held;
}

// Remembers the identity of the receiver found for a row, so the next request loads it directly
// and need not walk the set to its position. The identities are valid only while the rows keep
// their order; code that moves rows clears or shifts them.
int FReceiverDialog::GetPointAt(int row, OdObjectSmartPtr& result)
{
    result.Release();
    if (const auto known = rowIdentities.find(row); known != rowIdentities.end()) {
        // The load itself tells whether the receiver is still there: a presence test first would
        // cost as much again as the walk it saves.
        OdOnDemand reference(known->second, document->GetBase());
        OdObject* object = nullptr;
        if (reference.Get(object) >= 0 && object != nullptr) {
            if (dynamic_cast<FReceiver*>(object) != nullptr) result = object;
            // The result already holds its own link, so that of the Get can be given back before
            // the result is tested.
            reference.Unget(object);
            if (result) return 0;
        }
        // Gone (or no longer a receiver): the row's position tells again.
        rowIdentities.erase(known);
    }
    const int status = FSpreadDialog::GetPointAt(row, result);
    if (status >= 0 && result && result->IsIdentified()) result->GetRef(rowIdentities[row]);
    return status;
}

// Handles both directions of the grid's transfer: any direction other than tdSetData reads the
// held rows back, and tdSetData fills the grid anew.
void FReceiverDialog::RefreshGrid(void* data, int direction)
{
    if (direction != uiframe::tdSetData) {
        ReadBackRows();
        return;
    }
    // The remembered identities go before the refill, since the rows may now show other receivers.
    rowIdentities.clear();
    FObContDialog::RefreshGrid(data, direction);
    BuildNumberIndex();
}

void FReceiverDialog::ReadBackRows()
{
    // While the grid is being reloaded its rows are not the user's input and must not be written
    // to the database.
    if (IsReloading() || receivers == nullptr) return;
    const int top = grid->SSVGetPhysBufferTop();
    const int size = grid->SSVGetPhysBufferSize();
    if (top <= 0 || size <= 0) return;
    const int count = GetPointCount();
    const int columns = grid->SSGetMaxCols();
    // Each step runs over every held row before the next begins (the grid, the loads, the parser,
    // the stores): row by row, the four would push each other's code out of the processor's cache.
    // The rows are stored in grid order, as they would be one by one.
    struct HeldRow {
        int row;
        std::string text;
        OdObjectSmartPtr receiver;
    };
    std::vector<HeldRow> held;
    // Expected rows are the smaller of the buffer size and what remains from top: top 21, size 30
    // and 35 receivers gives 15.
    held.reserve(static_cast<size_t>(std::max(0, std::min(size, count - top + 1))));
    for (int row = top; row < top + size && row <= count; ++row) {
        std::string text;
        if (HeldRowText(row, columns, text)) held.push_back({row, std::move(text), {}});
    }
    // An entry whose receiver cannot be loaded keeps an empty pointer, and the two loops below
    // pass over it.
    for (HeldRow& entry : held) GetPointAt(entry.row, entry.receiver);
    for (HeldRow& entry : held)
        if (entry.receiver) ParseRowText(entry.text, entry.receiver.Get(), entry.row);
    for (HeldRow& entry : held) {
        if (!entry.receiver) continue;
        // Reported as the grid half reports its read-back.
        if (int r = entry.receiver->Store(OdDEEP); r < 0) ReportDbError(AsServiceWindow(this), r, kGridModule, __LINE__);
    }
}

// Maps receiver numbers to zero-based positions in one walk, which lets FindReceiverOfRow go from
// the number in a cell to a receiver without a search of its own.
void FReceiverDialog::BuildNumberIndex()
{
    numberIndex.clear();
    // Set before the walk, so an empty or failed index also counts as built and is not rebuilt at
    // each lookup. FindReceiverOfRow still forces one rebuild when a number is missing.
    numberIndexBuilt = true;
    if (receivers == nullptr) return;
    long position = 0;
    int r = receivers->Seek(0, OdSTART);
    for (; r == 0; r = receivers->Seek(1, OdCURRENT), ++position) {
        OdObject* object = nullptr;
        if (r = receivers->Get(object, 0, OdCURRENT); r < 0 || object == nullptr) break;
        if (auto* receiver = dynamic_cast<FReceiver*>(object)) numberIndex.emplace(receiver->theNumber, position);
        receivers->Unget(object);
    }
    if (r < 0 && r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
}

// Identifies the receiver by the number shown in the row, not by the row's position. An empty
// number cell, or a number that is still unknown after a rebuild, gives an empty pointer.
FReceiverSmartPtr FReceiverDialog::FindReceiverOfRow(int row)
{
    const std::string cell = grid->SSGetValue(kNumber, row);
    if (cell.empty()) return {};
    const auto number = static_cast<int32_t>(CellInteger(cell.c_str(), INT32_MIN, INT32_MAX));
    // The index may be stale after receivers came or went elsewhere: a position that no longer
    // holds that number builds it again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!numberIndexBuilt || attempt == 1) BuildNumberIndex();
        const auto found = numberIndex.find(number);
        if (found == numberIndex.end()) {
            if (attempt == 0) continue;
            return {};
        }
        // Index positions count from 0 and rows from 1, so position 4 is fetched as row 5. The
        // number is then compared, since the index may be out of date.
        FReceiverSmartPtr receiver = ReceiverAtRow(static_cast<int>(found->second) + 1);
        if (receiver && receiver->theNumber == number) return receiver;
    }
    return {};
}

// Find moves the set to the object, and the current position plus one is its row. An unassigned
// reference, an object outside the set or an error gives -1, so callers test for at least 1.
int FReceiverDialog::FindRowOfObject(OdOnDemand& reference)
{
    if (receivers == nullptr || !reference.IsAssigned()) return -1;
    const int r = receivers->Find(reference);
    if (r < 0) {
        if (r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return -1;
    }
    const long position = receivers->GetCurrentPos();
    return position < 0 ? -1 : static_cast<int>(position) + 1;
}

// Reloads the receivers from the database into the objects in memory. Discard needs this after an
// abort, because the objects still hold what ParseRowText put into them.
void FReceiverDialog::RefreshAllReceivers()
{
    // The numbers may differ after the reload, so the index is built again at the next lookup.
    numberIndexBuilt = false;
    if (receivers == nullptr) return;
    int r = receivers->Seek(0, OdSTART);
    for (; r == 0; r = receivers->Seek(1, OdCURRENT)) {
        OdObject* object = nullptr;
        if (r = receivers->Get(object, 0, OdCURRENT); r < 0 || object == nullptr) break;
        if (IsInDatabase(object)) {
            // A receiver that fails to refresh is reported and the walk goes on; its status is
            // kept apart from r, which controls the loop.
            if (int refreshed = object->Refresh(); refreshed < 0)
                ReportDbError(AsServiceWindow(this), refreshed, kModule, __LINE__);
        }
        receivers->Unget(object);
    }
    if (r < 0 && r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
}

void FReceiverDialog::SetAllRowsActive(bool active)
{
    if (IsEmpty()) return;
    // One walk through the set: row n is the receiver at position n - 1, and fetching each row's
    // receiver by its position would walk the set from its start for every row.
    const int rows = grid->SSVGetMax();
    const char* shown = active ? "1" : "0";
    int row = 1;
    int r = receivers->Seek(0, OdSTART);
    for (; r == 0 && row <= rows; r = receivers->Seek(1, OdCURRENT), ++row) {
        OdObject* object = nullptr;
        if (r = receivers->Get(object, 0, OdCURRENT); r < 0 || object == nullptr) break;
        if (auto* receiver = dynamic_cast<FReceiver*>(object)) {
            receiver->SetActive(active ? 1 : 0);
            // A failed store is reported without ending the walk, so the remaining receivers are
            // still changed.
            if (int stored = receiver->Store(OdDEEP); stored < 0)
                ReportDbError(AsServiceWindow(this), stored, kModule, __LINE__);
            grid->SSSetValue(kActive, row, shown);
        }
        receivers->Unget(object);
    }
    if (r < 0 && r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
}

// ---- the edit protocol ----

void FReceiverDialog::SetEditing(bool changed, bool affectsResults)
{
    NoteChange(changed, affectsResults);
    if (!dirty && changed) {
        if (uiframe::TView* other = document->QueryEditingViews(1, kMsgApplyOtherDialog, this)) {
            // With dirty set, a change signalled while Discard refills the grid does not enter
            // this branch again. Discard then ends with dirty false.
            dirty = true;
            Discard();
            if (uiframe::TWindow* window = other->GetWindow()) window->BringWindowToTop();
            return;
        }
        // An edit that is already open while this dialog is clean belongs to someone else, and a
        // second one must not be opened inside it.
        if (IsEditOpen()) {
            ShowNestingError();
            return;
        }
        BeginEdit();
    }
    dirty = changed;
    UpdateButtons();
}

// Reads the grid back, commits the edit and then tells the drawing and the other views about the
// changed rows. Returns false only when another edit lies inside this one; the rows are then
// stored but not committed, and the dialog stays edited.
bool FReceiverDialog::Apply(bool force)
{
    if (!force && !dirty) return true;
    // Nothing of this dialog to store or commit.
    if (!dirty && !IsEditOpen()) return true;
    // The receivers the transfer reads back stay held until the edited rows have been announced.
    struct AppliedRowsHold {
        FReceiverDialog& dialog;
        // The destructor drops the held receivers on each way out, the early return included.
        ~AppliedRowsHold()
        {
            dialog.holdingAppliedRows = false;
            dialog.appliedRows.clear();
        }
    } hold{*this};
    holdingAppliedRows = true;
    // The read-back stores the rows inside the open edit, so it has to come before the commit.
    Transfer(nullptr, uiframe::tdGetData);
    holdingAppliedRows = false;
    if (!IsAtEditLevel()) {
        ShowNestingError();
        return false;
    }
    CommitEdit();
    SetEditing(false, true);
    document->SetModified(!resultsUntouched, true);
    const int top = grid->SSVGetPhysBufferTop();
    for (int row = std::max(top, 1), end = top + grid->SSVGetPhysBufferSize(); row < end; ++row) {
        // The change marks tell which rows to announce, so they must still be there at this point;
        // CmApply clears them after Apply returns.
        if (!RowHasMark(row)) continue;
        FReceiverSmartPtr receiver = FindReceiverOfRow(row);
        if (!receiver) continue;
        if (FTGData* drawing = GetDrawingData()) drawing->AddObjectEntities(receiver.Get(), kEntitiesReplace, true, false);
        NotifyObjectChange(this, receiver.Get(), nullptr, vnObjectModified, 1, false);
    }
    return true;
}

// Takes back everything since the edit began. The order matters: the database is rolled back
// first, then the objects are reloaded from it, then the grid is filled from the objects, and last
// the dialog becomes clean.
bool FReceiverDialog::Discard()
{
    if (IsEditOpen()) {
        if (!IsAtEditLevel()) {
            ShowNestingError();
            return true;
        }
        AbortEdit();
        // The defaults the pages stored inside the edit are read back as they are now stored.
        if (FPreferences* preferences = document->GetRunPreferences()) {
            if (int r = preferences->Refresh(); r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            // Gives back the link that GetRunPreferences handed out.
            preferences->Forget();
        }
    }
    RefreshAllReceivers();
    Transfer(nullptr, uiframe::tdSetData);
    SetEditing(false, true);
    return true;
}

void FReceiverDialog::CmApply()
{
    Apply(false);
    if (closeButton != nullptr && closeButton->IsWindow()) closeButton->SetFocus();
    ClearChangeMarks();
}

void FReceiverDialog::CmNew()
{
    // A refusal to settle the pending edits cancels the command before anything is created.
    if (!QueryApply(kMsgApplyBeforeNew)) return;
    NewObject();
    Transfer(nullptr, uiframe::tdSetData);
    UpdateButtons();
}

// Makes a receiver with one point and returns the first error, or 0 when all went well or another
// dialog refused the edit.
int FReceiverDialog::NewObject()
{
    // The other dialogs apply first; the new receiver is then made in the run's own transaction and
    // the dialog's edit goes on, so that Apply marks the run changed.
    SetEditing(true, true);
    // SetEditing leaves dirty false when the edit could not begin.
    if (!dirty) return 0;
    const bool committed = IsEditOpen();
    if (committed) CommitEdit();
    int first = 0;
    // Keeps the first error for the return value but lets the later steps run, so each failure is
    // reported.
    auto report = [this, &first](int r, int line) {
        if (r >= 0) return;
        ReportDbError(AsServiceWindow(this), r, kModule, line);
        if (first == 0) first = r;
    };
    FPreferences* preferences = document->GetRunPreferences();
    if (preferences != nullptr) {
        FReceiver* receiver = preferences->NewReceiver(nullptr);
        FPoint* point = receiver != nullptr ? receiver->NewPoint(preferences, nullptr) : nullptr;
        preferences->Forget();
        if (receiver == nullptr || point == nullptr) {
            // Neither object is in the database yet, so whichever one was made is simply deleted;
            // deleting the null one does nothing.
            delete point;
            delete receiver;
        } else {
            // The point is assigned and stored before it is appended, and the receiver is stored
            // last, so its stored state includes the point.
            report(point->Assign(document->GetBase()), __LINE__);
            report(point->Store(OdDEEP), __LINE__);
            report(receiver->thePoint.Append(point, 1), __LINE__);
            point->Forget();
            report(receiver->Assign(document->GetBase()), __LINE__);
            report(receiver->Store(OdDEEP), __LINE__);
            numberIndexBuilt = false;
            if (FTGData* drawing = GetDrawingData()) drawing->AddObjectEntities(receiver, kEntitiesAdd, true, false);
            NotifyObjectChange(this, receiver, nullptr, vnObjectAdded, 1, false);
            receiver->Forget();
        }
    }
    if (committed) BeginEdit();
    return first;
}

// ---- deleting ----

int FReceiverDialog::DeleteFromDatabase(OdObject* receiver)
{
    // CmDelete and DeleteRowReceiver both delete through here.
    return receiver->Delete(OdSHALLOW);
}

void FReceiverDialog::CmDelete()
{
    int col1 = 0, row1 = 0, col2 = 0, row2 = 0;
    grid->SSGetSelectBlock(&col1, &row1, &col2, &row2);
    // Accepts one whole row: the first and last row must be equal, and a column bound of -1 marks
    // a selection made with the row header.
    if (row1 < 1 || row1 != row2 || (col1 != -1 && col2 != -1)) {
        uiframe::MessageBox(this, "Please select a single receiver only.\nUse the buttons on the left side of the spreadsheet.",
                            kDeleteCaption, uiframe::MB_OK);
        return;
    }
    const int row = row1;
    FReceiverSmartPtr receiver = FindReceiverOfRow(row);
    if (!receiver) return;
    if (!QueryApply(kMsgApplyBeforeDeleteReceiver)) return;
    // The question and a possible apply can change the selection, so the user's block is put back
    // before the confirmation names the receiver.
    grid->SSSetSelectBlock(col1, row1, col2, row2);
    const std::string text = FormatProgramString(kMsgApplyBeforeDelete, {CellText(receiver->theName)});
    if (uiframe::MessageBox(this, text, kDeleteCaption, uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION) != uiframe::IDYES)
        return;
    // Edits still pending here were not applied; they are dropped so that the delete is not part
    // of an edit that could be aborted.
    if (dirty) Discard();
    if (!IsInDatabase(receiver.Get())) {
        ReportDbError(AsServiceWindow(this), kNotStored, kModule, __LINE__);
        return;
    }
    // The database delete comes first: a refused delete leaves the views untold, the drawing and
    // the run as they were. The record is made while the receiver still has its identity.
    ViewNotificationStruct deleted;
    deleted.kind = 0;
    deleted.flag = 1;
    deleted.object.SetReference(receiver.Get(), 0);
    if (int r = DeleteFromDatabase(receiver.Get()); r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return;
    }
    document->SetModified(true, true);
    document->uiframe::TDocument::NotifyViews(vnObjectDeleted, reinterpret_cast<intptr_t>(&deleted), this);
    if (FTGData* drawing = GetDrawingData()) drawing->AddObjectEntities(receiver.Get(), kEntitiesRemove, true, false);
    // Release returns the links that remain, and after a delete there should be none.
    if (const int links = receiver.Release(); links > 0) ReportDbWarning(this, kMsgLinkCountNotZero, links, kModule, __LINE__);
    numberIndexBuilt = false;
    rowIdentities.clear();
    // The row goes; the same row then shows the next receiver, or the row above when it was the last.
    grid->SSDelRow(row);
    const int left = std::max(GetPointCount(), 0);
    grid->SSVSetMax(left);
    // Of five rows, deleting row 5 leaves 4 and selects row 4, while deleting row 2 selects row 2
    // again. Deleting the only row gives 0, and nothing is selected.
    const int target = row > left ? row - 1 : row;
    if (target >= 1) {
        if (FReceiverSmartPtr next = ReceiverAtRow(target)) {
            FPointSmartPtr point = PointOf(*next.Get());
            NotifyObjectChange(this, next.Get(), point.Get(), vnSelect, 1, false);
        }
        SpreadSelectRow(grid, target);
    }
    SetEditing(false, true);
}

// Deletes inside the dialog's own edit, so Discard can bring the receiver back. It asks nothing,
// tells no views and leaves the grid row to the caller. A row without a receiver counts as
// success.
int FReceiverDialog::DeleteRowReceiver(int row)
{
    FReceiverSmartPtr receiver = FindReceiverOfRow(row);
    if (!receiver) return 0;
    SetEditing(true, true);
    if (int r = DeleteFromDatabase(receiver.Get()); r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return r;
    }
    numberIndexBuilt = false;
    rowIdentities.clear();
    if (const int links = receiver.Release(); links > 0) ReportDbWarning(this, kMsgLinkCountNotZero, links, kModule, __LINE__);
    return 0;
}

// ---- the grid's commands ----

void FReceiverDialog::OnRowSelected()
{
    if (!grid->IsWindow()) return;
    int col1 = 0, row1 = 0, col2 = 0, row2 = 0;
    grid->SSGetSelectBlock(&col1, &row1, &col2, &row2);
    // Only a single row picked as a whole is passed on; a block of cells or several rows leaves
    // the other views' selection alone.
    if (row1 < 1 || row1 != row2 || (col1 != 0 && col2 != -1)) return;
    FReceiverSmartPtr receiver = FindReceiverOfRow(row1);
    if (!receiver) return;
    FPointSmartPtr point = PointOf(*receiver.Get());
    NotifyObjectChange(this, receiver.Get(), point.Get(), vnSelect, 1, false);
}

void FReceiverDialog::OnGridButton()
{
    if (!grid->IsWindow()) return;
    int col = 0, row = 0;
    grid->SSGetActiveCell(&col, &row);
    // The button columns and the active check box are adjacent, so one range test covers them all.
    if (row < 1 || col < kShow || col > kActive) return;
    // The check box works whichever tab is current, but the three buttons act only on the factors
    // tab.
    if (col != kActive && CurrentIndex() != kFactors) return;
    if (IsEmpty()) return;
    FReceiverSmartPtr receiver = FindReceiverOfRow(row);
    if (!receiver) return;
    switch (col) {
    // This only opens the edit; the new state is taken from the cell when the rows are read back.
    case kActive: SetEditing(true, true); break;
    case kShow: ShowAdjustedSegments(receiver.Get()); break;
    case kSelect:
        RequestSegmentSelection(receiver.Get());
        // The selection may have added the first adjustment or removed the last one, which decides
        // whether Show is enabled.
        SetRowButtons(row, receiver.Get(), true);
        break;
    case kEdit: EditAdjustmentList(row, receiver.Get()); break;
    default: break;
    }
}

void FReceiverDialog::ApplyBeforeDrop()
{
    const std::string caption = GetViewName() + std::string(" : ") + document->uiframe::TDocument::GetTitle();
    const std::string text = FormatProgramString(kMsgApplyBeforeDrop, {caption});
    if (uiframe::MessageBox(this, text, caption, uiframe::MB_YESNO | uiframe::MB_ICONQUESTION) != uiframe::IDYES) return;
    Apply(false);
    ClearChangeMarks();
}

// ---- notifications ----

bool FReceiverDialog::Notify(int event, intptr_t item)
{
    if (event == vnReceiverSelection) {
        VnAssignAdjustments(reinterpret_cast<RelayedSelectionNotificationStruct*>(item));
        return true;
    }
    return FObContDialog::Notify(event, item);
}

// Answers yes only if this dialog has pending edits and the object's own row is marked, so edits
// to other receivers do not hold up the asking view.
bool FReceiverDialog::VnQueryApplyForObject(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != 0 || !record->object.IsAssigned() || !dirty) return false;
    const int row = FindRowOfObject(record->object);
    return row >= 1 && RowHasMark(row);
}

bool FReceiverDialog::VnObjectAdded(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != 0 || !record->object.IsAssigned()) return true;
    // Dropped even if the grid is not reloaded below, because the set has changed in any case.
    numberIndexBuilt = false;
    // A clean grid shows the new receiver at once; one holding edits asks first when told to.
    if ((!dirty || record->flag != 0) && QueryApply(kMsgApplyBeforeSelect)) Transfer(nullptr, uiframe::tdSetData);
    return true;
}

bool FReceiverDialog::VnObjectDeleted(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != 0 || !record->object.IsAssigned()) return true;
    numberIndexBuilt = false;
    // The receiver is gone from the set already, so the set cannot tell its row: the row filled
    // from it can. The rows below it move up one, and so do their identities.
    int row = -1;
    for (const auto& [shown, identity] : rowIdentities) {
        if (OdOnDemand(identity, document->GetBase()) == record->object) {
            row = shown;
            break;
        }
    }
    if (row < 1) row = FindRowOfObject(record->object);
    std::unordered_map<int, OdRef> moved;
    if (row >= 1) {
        // If row 3 goes, rows 1 and 2 keep their identities and row 4 passes its own to row 3. The
        // result is built in a second map, so a shifted entry cannot collide with one not yet
        // moved.
        for (auto& [shown, identity] : rowIdentities)
            if (shown != row) moved.emplace(shown < row ? shown : shown - 1, identity);
    }
    rowIdentities.swap(moved);
    if (row >= 1) {
        grid->SSDelRow(row);
        grid->SSVSetMax(std::max(GetPointCount(), 0));
    } else if (!dirty) {
        // The receiver's row is unknown, so the whole grid is refilled, but only when no edits
        // would be lost.
        Transfer(nullptr, uiframe::tdSetData);
    }
    UpdateButtons();
    return true;
}

bool FReceiverDialog::VnObjectModified(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != 0 || !record->object.IsAssigned()) return true;
    // Discard serves as the full reload here, and the row is looked up afterwards because the
    // refill comes first.
    Discard();
    if (const int row = FindRowOfObject(record->object); row >= 1) SpreadSelectRow(grid, row);
    return true;
}

bool FReceiverDialog::VnRunReverted(void*)
{
    RefreshAllReceivers();
    return true;
}

bool FReceiverDialog::VnSelect(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != 0 || !record->object.IsAssigned()) return true;
    if (const int row = FindRowOfObject(record->object); row >= 1) SpreadSelectRow(grid, row);
    return true;
}

// ---- adjustment factors ----

void FReceiverDialog::SetRowButtons(int row, FReceiver* receiver, bool enable)
{
    if (receiver == nullptr || row < 1) return;
    // Show needs at least one adjustment to display, while Select and Edit can also create the
    // first one.
    const bool adjusted = receiver->theAdjustments.GetNum() > 0;
    SpreadSetButtonCell(grid, row, kShow, enable && adjusted, "Show");
    SpreadSetButtonCell(grid, row, kSelect, enable, "Select");
    SpreadSetButtonCell(grid, row, kEdit, enable, "Edit");
}

// The answer arrives during NotifyViews: a view sends vnReceiverSelection, and Notify passes it to
// VnAssignAdjustments. The request lives on this stack frame, so both members are cleared as soon
// as the call returns.
void FReceiverDialog::RequestSegmentSelection(FReceiver* receiver)
{
    SelectionRequestStruct request;
    request.id = vnReceiverSelection;
    pendingRequest = &request;
    requestReceiver = receiver;
    document->uiframe::TDocument::NotifyViews(vnRequestSelection, reinterpret_cast<intptr_t>(&request), this);
    pendingRequest = nullptr;
    requestReceiver = nullptr;
}

bool FReceiverDialog::VnAssignAdjustments(RelayedSelectionNotificationStruct* record)
{
    // Only the answer to this dialog's own request, while "Adj.Factors" is shown.
    if (record == nullptr || record->list == nullptr || record->request == nullptr || record->request != pendingRequest ||
        requestReceiver == nullptr || CurrentIndex() != kFactors)
        return false;
    ApplicationWaitCursor wait;
    SetEditing(true, true);
    if (!dirty) return false;
    // Makes the adjustments match the selection: missing segments are added with the receiver's
    // factor, and those not selected are deleted. An empty list therefore clears them. SetEditing
    // has opened the edit first, so Discard can undo this.
    AssignReceiverAdjustments(this, requestReceiver->theAdjustments, requestReceiver->GetAdjustmentFactor(),
                              record->list, document);
    return true;
}

void FReceiverDialog::ShowAdjustedSegments(FReceiver* receiver)
{
    if (receiver == nullptr) return;
    FScreenEntityList selection;
    FRoadAdjustmentOnDemandLSet& adjustments = receiver->theAdjustments;
    int r = adjustments.Seek(0, OdSTART);
    for (; r == 0; r = adjustments.Seek(1, OdCURRENT)) {
        OdObject* loaded = nullptr;
        if (r = adjustments.Get(loaded, 0, OdCURRENT); r < 0 || loaded == nullptr) break;
        auto* adjustment = dynamic_cast<FRoadAdjustment*>(loaded);
        // An adjustment without its roadway or start point cannot be drawn and is passed over.
        if (adjustment != nullptr && adjustment->theRoadway != nullptr && adjustment->theRoadPoint != nullptr) {
            FPointOnDemand start;
            start.SetReference(adjustment->theRoadPoint, 0);
            selection.AddAtBack(new FRoadwayScreenEntity(start, FPointOnDemand(), adjustment->theRoadway, false));
        }
        adjustments.Unget(loaded);
    }
    if (r < 0 && r != kEndOfSet) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    // The views are told only when the receiver has a point, since its own entity needs a place on
    // the plan.
    if (FPointSmartPtr point = PointOf(*receiver)) {
        FPointOnDemand at;
        at.SetReference(point.Get(), 0);
        selection.AddAtBack(new FReceiverScreenEntity(receiver, at));
        SelectionNotificationStruct record;
        record.list = &selection;
        record.flag = 1;
        document->uiframe::TDocument::NotifyViews(vnSelectObjects, reinterpret_cast<intptr_t>(&record), this);
    }
    // The entities were made just for this notification and are deleted once the views have
    // returned.
    selection.FlushAndDelete();
}

void FReceiverDialog::EditAdjustmentList(int row, FReceiver* receiver)
{
    if (receiver == nullptr || adjustmentListRunner == nullptr) return;
    // The list dialog's changes land inside this dialog's edit, so that Discard takes them back.
    SetEditing(true, true);
    if (!dirty) return;
    char title[300];
    // A long receiver name is cut so that the title fits the buffer.
    std::snprintf(title, sizeof title, "Adjustment List for %s", CellText(receiver->theName).c_str());
    // A result of 1 means the list was confirmed; anything else leaves the buttons and the
    // receiver's stored state untouched here.
    if (adjustmentListRunner(this, document, receiver->theAdjustments, receiver->GetAdjustmentFactor(), title) != 1)
        return;
    SetRowButtons(row, receiver, true);
    if (int r = receiver->Store(OdDEEP); r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
}
