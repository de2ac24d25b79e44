// The traffic tab of the roadway dialog: the traffic pages (segment list, copy to all segments,
// the method's total) and the traffic grid (control 144), one row per flow record of the selected
// segment's traffic definition.
#include <ui/dialogs/rodwydlg.h>

#include <ui/odaxdoc.h>
#include <ui/runmaint.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <uiframe/commdlg.h>
#include <uiframe/services.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Passed with __LINE__ to the error reports in this code, so that a report names the place it came
// from.
constexpr const char* kModule = "ui/rodwydlg";
// Grid columns count from 1 and column 0 is the row header; columns 1 to 12 match the twelve
// fields of FormatFlowRow.
constexpr int kTrafficColumns = 12;
// Upper limit of a volume read back from the grid: a typed 250000 is stored as 99999, although the
// cell itself accepts up to 99999999.
constexpr int kMostVolume = 99999;
// The leading rows that get their cell kinds at setup and again whenever VQueryTrafficRows loads
// them.
constexpr int kTypedRows = 5;

// Clamps in 64 bits and narrows afterwards, so a large typed number ends at 100 and a negative one
// at 0.
int16_t ClampPercent(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, 0, 100)); }

// The field after the TAB that cursor stands on; false (cursor unchanged) without that TAB.
bool NextField(const char*& cursor) {
    if (cursor == nullptr || *cursor != '\t') return false;
    ++cursor;
    return true;
}

// Moves cursor to the TAB that ends the field it is in (to the end without one).
void SkipField(const char*& cursor) {
    const char* tab = std::strchr(cursor, '\t');
    cursor = tab != nullptr ? tab : cursor + std::strlen(cursor);
}

}  // namespace

// The grid columns a method uses, with column 1 (the vehicle type) in each set; method 2, for
// instance, gives 1, 6, 7 and 8. A method outside the table gets the columns of method 0. The
// table is static, so the returned reference stays valid.
const std::vector<int>& TrafficColumnsOfMethod(int method) {
    static const std::vector<int> columns[kTrafficMethodCount] = {
        {1, 2, 3}, {1, 4, 5}, {1, 6, 7, 8}, {1, 9, 10, 11, 12}};
    return columns[method >= 0 && method < kTrafficMethodCount ? method : 0];
}

// Builds the clip text of one grid row: twelve TAB-separated fields closed by a carriage return.
// The field order is a contract with ParseFlowRow and with the column numbers used for titles,
// widths and cell kinds, so a change here has to be made in those places too. Speeds are converted
// to the display unit and rounded to two decimals; a type number outside the name table is shown
// as the unknown type.
std::string FormatFlowRow(FVehicleFlowStruct& r, int units) {
    const int type = r.theVehicleType;
    char row[500];
    std::snprintf(row, sizeof row, "%s\t%ld\t%.2f\t%d\t%.2f\t%d\t%d\t%.2f\t%d\t%d\t%d\t%.2f\r",
                  type >= 0 && type < kVehicleTypeCount ? VehicleTypeNames[type] : VehicleTypeNames[kUnknownVehicleType],
                  static_cast<long>(r.theHourlyVolume), r.theHourlySpeed.GetValue(units), r.thePercent,
                  r.thePercentSpeed.GetValue(units), r.theLdnDayPercent, r.theLdnNightPercent, r.theLdnSpeed.GetValue(units),
                  r.theLdenDayPercent, r.theLdenEveningPercent, r.theLdenNightPercent, r.theLdenSpeed.GetValue(units));
    return row;
}

// Reverses FormatFlowRow field by field and stops at the first missing TAB, leaving the remaining
// members as they were. A type name followed by TAB, 1200, TAB, 55.00 sets the type, the volume
// and theHourlySpeed, then returns at "p0" because no TAB follows. Text without a TAB changes
// nothing.
void ParseFlowRow(const std::string& text, FVehicleFlowStruct& r, int units) {
    const char* start = text.c_str();
    const char* cursor = std::strchr(start, '\t');
    if (text.empty() || cursor == nullptr) return;
    r.theVehicleType = NameNumber(VehicleTypeNames, kVehicleTypeCount, std::string(start, cursor), kUnknownVehicleType);
    if (!NextField(cursor)) return;
    r.theHourlyVolume = static_cast<int32_t>(std::clamp<int64_t>(ReadLeadingInteger(cursor), 0, kMostVolume));
    SkipField(cursor);
    // The rest in member order: a speed is typed in the display unit and stored in mph; a
    // percentage is kept within 0..100 (a 16-bit member would otherwise wrap 70000 to 4464).
    Float32Converter* speeds[4] = {&r.theHourlySpeed, &r.thePercentSpeed, &r.theLdnSpeed, &r.theLdenSpeed};
    // Indexed by the digit of the "p" entries in order below; moving a member here without
    // changing order would put percentages into the wrong members.
    int16_t* percents[6] = {&r.thePercent,        &r.theLdnDayPercent,      &r.theLdnNightPercent,
                            &r.theLdenDayPercent, &r.theLdenEveningPercent, &r.theLdenNightPercent};
    // 's' a speed, digits index the percentages.
    const char* order[10] = {"s0", "p0", "s1", "p1", "p2", "s2", "p3", "p4", "p5", "s3"};
    // Runs through grid columns 3 to 12. The seventh entry, "p3", is column 9 and writes
    // percents[3], theLdenDayPercent.
    for (const char* member : order) {
        if (!NextField(cursor)) return;
        const int index = member[1] - '0';
        if (member[0] == 's')
            speeds[index]->SetValue(units, static_cast<float>(FSpreadDialog::ReadLeadingNumber(cursor)));
        else
            *percents[index] = ClampPercent(ReadLeadingInteger(cursor));
        // Goes on to the next TAB whatever the number reading made of the field, so stray
        // characters after a number do not shift the later fields.
        SkipField(cursor);
    }
}

// Entry 0 belongs to grid column 1, so SetupTrafficGrid reads entry c - 1. Titles repeat between
// methods, but within the columns of one method each title is different.
const char* const TrafficColumnTitles[kTrafficColumnCount] = {"Vehicle Type", "Veh/hr",    "Speed",   "Percent",
                                                              "Speed",        "% Day",     "% Night", "Speed",
                                                              "% Day",        "% Evening", "% Night", "Speed"};
// Indexed like the titles. SetupTrafficGrid applies these widths and then keeps what the grid
// reports back, which ShowTrafficColumns uses to bring hidden columns back.
const int32_t TrafficColumnWidths[kTrafficColumnCount] = {16, 10, 13, 10, 13, 10, 13, 13, 10, 13, 13, 13};

// Builds the TAB-terminated choices of the vehicle type cells: types 0 to 4 first, then those of 5
// to 8 that the run's emission defines, and the unknown type last. The owner serves for error
// reports alone.
std::string VehicleTypeListText(FGVSDocument& document, uiframe::TWindow* owner) {
    std::string items;
    for (int type = 0; type < 5; ++type) items += std::string(VehicleTypeNames[type]) + "\t";
    bool used[kVehicleTypeCount] = {};
    // Without a run emission the list holds just the fixed types and the unknown one. The emission
    // is held from here until the Forget after the loop.
    if (FEmission* emission = document.GetRunEmission()) {
        const int count = static_cast<int>(emission->theElements.GetNum());
        for (int i = 0; i < count; ++i) {
            FEmissionElementStruct* element = nullptr;
            const int r = emission->theElements.Get(element, i, OdSTART);
            if (element == nullptr) {
                // An element that cannot be read is reported and passed over, so the rest of the
                // list is still built.
                ReportDbError(AsServiceWindow(owner), r, kModule, __LINE__);
                continue;
            }
            const int number = element->theVehicleNumber;
            // The range test also guards the index into used. An element whose base type is
            // unknown does not put its number on the list.
            if (number >= 5 && number <= 8 && element->theValues.theBaseType != kUnknownVehicleType) used[number] = true;
            emission->theElements.Unget(element);
        }
        emission->Forget();
    }
    // Going through the flags instead of the elements lists the types in number order and once
    // each, even if several elements carry the same number.
    for (int type = 5; type <= 8; ++type)
        if (used[type]) items += std::string(VehicleTypeNames[type]) + "\t";
    return items + VehicleTypeNames[kUnknownVehicleType] + "\t";
}

// Note the parameter order: the last row comes before the first. Column 1 is left alone here,
// because FillVehicleTypeList gives it its list.
void SetTrafficCellKinds(spread::TSpread& grid, int lastRow, int firstRow) {
    spread::SS_CELLTYPE volume, speed, percent;
    spread::SSSetTypeIntegerExt(volume, 0, 0, 99999999, false, 0);
    // Speeds may be shown with thousands separators, which is why StoreTrafficRows strips commas
    // before it parses a row.
    spread::SSSetTypeFloat(speed, spread::FS_SEPARATOR, 8, 2, 0.0, 99999999.0);
    // A share of 100 % must be typeable: the reading keeps percentages within 0..100.
    spread::SSSetTypeIntegerExt(percent, 0, 0, 100, false, 0);
    grid.SSSetCellTypeRange(2, firstRow, 2, lastRow, volume);
    for (int c : {3, 5, 8, 12}) grid.SSSetCellTypeRange(c, firstRow, c, lastRow, speed);
    for (int c : {4, 6, 7, 9, 10, 11}) grid.SSSetCellTypeRange(c, firstRow, c, lastRow, percent);
}

// Creates the edit for a method's total, limited to 0..999999. The validator's transfer option
// lets TransferPage move the number directly to and from an int32_t member of the traffic
// definition.
uiframe::TEdit* NewTrafficTotalEdit(FChildTabDialog* page, int id) {
    auto* total = new uiframe::TEdit(page, id, 7);
    auto* range = new FInt32RangeValidator(0, 999999, 7);
    range->SetOption(uiframe::voTransfer);
    total->SetValidator(range);
    total->EnableTransfer();
    // The owner is told of a change only while the edit counts as modified. TransferPage clears
    // that flag after each transfer, so that showing another segment's total does not look like
    // typing.
    total->OnNotify = [page, total](uint32_t code) {
        if (code == uiframe::EN_CHANGE && total->IsModified()) page->NotifyOwnerChanged(true, true);
    };
    return total;
}

// Takes the record at position 0 until the list is empty, since the next one moves up after each
// deletion. It returns at the first failure: the count would not fall then, and the loop would not
// end.
void DeleteFlowRecords(FTrafficChoice& choice, uiframe::TWindow* owner) {
    while (choice.theFlows.GetNum() > 0) {
        FVehicleFlowStruct* record = nullptr;
        int r = choice.theFlows.Get(record, 0, OdSTART);
        if (record == nullptr) {
            ReportDbError(AsServiceWindow(owner), r, kModule, __LINE__);
            return;
        }
        // The list entry goes first and the record itself second, so the list does not keep an
        // entry for a deleted record. The call has no position argument; it works on the entry the
        // Get above moved to.
        r = choice.theFlows.Delete();
        if (r >= 0) r = record->Delete(OdSHALLOW);
        // Gives back the hold from Get before the result is looked at, so that the error path
        // releases it as well.
        record->Forget();
        if (r < 0) {
            ReportDbError(AsServiceWindow(owner), r, kModule, __LINE__);
            return;
        }
    }
}

// ---- the traffic pages ----

FRoadwayTrafficChildTabDialog::FRoadwayTrafficChildTabDialog(FTabDialog* dialog, OdObject* roadway, int method,
                                                             int totalId, int32_t FTrafficChoice::*member)
    : FRoadwayTabDialog(dialog, roadway, kRoadwayTrafficPageId + method), method(method), totalMember(member) {
    segments = new uiframe::TComboBox(this, kSegmentList, 51, true);
    // TransferPage fills this list itself from the roadway's points, so the general transfer has
    // to leave it out.
    segments->DisableTransfer();
    segments->OnNotify = [this](uint32_t code) {
        if (code == uiframe::CBN_SELCHANGE) OnSegmentChange();
    };
    copy = new uiframe::TButton(this, kCopyTrafficButton);
    copy->OnClicked = [this] { CopyTrafficToAllSegments(); };
    // A totalId of 0 means a method without a total; total then stays null, and TransferPage tests
    // for that.
    if (totalId != 0) total = NewTrafficTotalEdit(this, totalId);
}

FRoadwayTrafficChildTabDialog::~FRoadwayTrafficChildTabDialog() { ReleaseSelected(); }

void FRoadwayTrafficChildTabDialog::SetupWindow() { FRoadwayTabDialog::SetupWindow(); }

// Makes the point at a zero-based position the selected segment. The old selection is released
// first, so nothing is selected after a missing roadway, a negative index or a failed read.
void FRoadwayTrafficChildTabDialog::SelectIndex(int index) {
    ReleaseSelected();
    FRoadway* roadway = Roadway();
    if (roadway == nullptr || index < 0) return;
    FRoadPoint* point = nullptr;
    const int r = roadway->thePoints.Get(point, index, OdSTART);
    if (point == nullptr) {
        // A result of -2005 is not reported; like the other failures it leaves nothing selected.
        if (r < 0 && r != -2005) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return;
    }
    // The selection takes the point before Unget gives back the hold from Get, so the point stays
    // held in between.
    selected = point;
    roadway->thePoints.Unget(point);
}

// Moves the page in either direction. When showing, it fills the segment list, selects the first
// segment and reloads the grid; when storing, it writes the changed grid rows first. Both
// directions then run the base transfer and the total, and the counts of the two are added up for
// the return value.
unsigned FRoadwayTrafficChildTabDialog::TransferPage(void* data, int direction) {
    FRoadwayDialog* dialog = Dialog();
    FRoadway* roadway = Roadway();
    if (direction == uiframe::tdSetData) {
        // While reloadingPage is set, the list and the selection are kept and only the contents
        // are shown again. Refilling here would throw the user back to the first segment.
        if (!reloadingPage) {
            segments->ClearList();
            ReleaseSelected();
            int count = 0;
            if (roadway != nullptr) {
                // One entry per segment: every point's name but the last one's.
                const int points = static_cast<int>(roadway->thePoints.GetNum());
                for (int i = 0; i + 1 < points; ++i) {
                    FRoadPoint* point = nullptr;
                    const int r = roadway->thePoints.Get(point, i, OdSTART);
                    if (point == nullptr) {
                        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
                        break;
                    }
                    const char* name = point->theName.StrGet();
                    segments->AddString(name != nullptr ? name : "");
                    roadway->thePoints.Unget(point);
                }
                // Counts points, not list entries: four points give three entries, and a single
                // point gives an empty list but is still selected.
                count = points;
            }
            if (count > 0) {
                SelectIndex(0);
                segments->SetSelIndex(0);
            }
        }
        if (dialog != nullptr) {
            // Stays 0 when the segment has no traffic definition, which empties the grid instead
            // of leaving the previous segment's rows in it.
            int records = 0;
            if (FTrafficChoice* choice = dialog->SelectedTraffic()) {
                records = static_cast<int>(choice->theFlows.GetNum());
                FTrafficGridDialog::GiveBackTraffic(choice);
            }
            dialog->ReloadTrafficGrid(records);
        }
    } else if (direction == uiframe::tdGetData && dialog != nullptr) {
        // The edited rows have to reach their records while this segment is still selected,
        // because SelectedTraffic finds the definition through the selection.
        dialog->StoreShownTrafficRows();
    }
    unsigned count = FRoadwayTabDialog::TransferPage(data, direction);
    if (total != nullptr && dialog != nullptr) {
        if (FTrafficChoice* choice = dialog->SelectedTraffic()) {
            // The member pointer given to the constructor decides which total this page edits, so
            // one class serves the pages of different methods.
            count += total->Transfer(&(choice->*totalMember), direction);
            if (direction == uiframe::tdGetData) {
                if (const int r = choice->Store(OdDEEP); r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            }
            FTrafficGridDialog::GiveBackTraffic(choice);
        } else if (direction == uiframe::tdSetData) {
            // With no definition to read from, the previous segment's total must not stay on
            // display.
            total->SetText("");
        }
        total->ClearModify();
    }
    return count;
}

// Stores the page for the old segment, then selects the new one and shows it. The order matters:
// once SelectIndex has run, the typed rows and total would be written to the new segment's
// traffic.
void FRoadwayTrafficChildTabDialog::OnSegmentChange() {
    const int index = segments->GetSelIndex();
    if (index < 0) return;
    if (selected) TransferPage(nullptr, uiframe::tdGetData);
    SelectIndex(index);
    reloadingPage = true;
    TransferPage(nullptr, uiframe::tdSetData);
    reloadingPage = false;
    // The list counts from 0 while the views are given the number counted from 1, so entry 0
    // selects point 1.
    if (FRoadwayDialog* dialog = Dialog()) dialog->SelectPointInViews(index + 1);
}

// Brings the page to the segment that starts at the given point, or to the first one if the
// reference is unassigned. Unlike OnSegmentChange it stores nothing from the page beforehand.
void FRoadwayTrafficChildTabDialog::SelectSegmentOfPoint(OdOnDemand& point) {
    FRoadway* roadway = Roadway();
    ReleaseSelected();
    int index = 0;
    if (roadway != nullptr && point.IsAssigned()) {
        // Find makes the point the current entry of the list, and its position is read from there.
        if (const int r = roadway->thePoints.Find(point); r < 0) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            return;
        }
        index = static_cast<int>(roadway->thePoints.GetCurrentPos());
    }
    if (index < 0) return;
    SelectIndex(index);
    // The last point has no list entry. With four points, index 3 meets a list of three entries,
    // so the point is selected but the list shows no selection.
    segments->SetSelIndex(index < segments->GetCount() ? index : -1);
    reloadingPage = true;
    TransferPage(nullptr, uiframe::tdSetData);
    reloadingPage = false;
}

void FRoadwayTrafficChildTabDialog::CopyTrafficToAllSegments() {
    FRoadwayDialog* dialog = Dialog();
    FRoadway* roadway = Roadway();
    if (!selected || dialog == nullptr || roadway == nullptr) {
        uiframe::MessageBox(this, ProgramString(kMsgSelectSegmentFirst), "Error", uiframe::MB_OK);
        return;
    }
    const char* name = selected->theName.StrGet();
    const std::string question = FormatProgramString(kMsgCopyTraffic, {name != nullptr ? name : ""});
    // No and Cancel both end here, before anything has been changed.
    if (uiframe::MessageBox(this, question, "Copy Traffic", uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION) !=
        uiframe::IDYES)
        return;
    dialog->SetEditing(true, true);
    // SetEditing can fail to start the edit; IsEditing tells whether it did, and without it
    // nothing may be written.
    if (!dialog->IsEditing()) return;
    ApplicationWaitCursor wait;
    // Stores what is typed on the page first, so that the copies carry the values on screen and
    // not the ones last stored.
    TransferPage(nullptr, uiframe::tdGetData);
    FTrafficChoice* source = dialog->SelectedTraffic();
    if (source == nullptr) return;
    // Every other point gets a copy, the last one (which starts no segment) too.
    const int points = static_cast<int>(roadway->thePoints.GetNum());
    for (int i = 0; i < points; ++i) {
        FRoadPoint* point = nullptr;
        const int r = roadway->thePoints.Get(point, i, OdSTART);
        if (point == nullptr) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            break;
        }
        // The selected point owns the source, so it is left out; replacing its traffic would
        // delete what is being copied.
        const bool other = point != selected.Get();
        const int copied = other ? CopyTrafficToSegment(this, *roadway, *point, *source) : 0;
        roadway->thePoints.Unget(point);
        // The first failure ends the loop; points already done keep their copies. The point's hold
        // was given back just above, and the source is released after the loop.
        if (copied < 0) break;
    }
    FTrafficGridDialog::GiveBackTraffic(source);
}

// Replaces the point's traffic with a private copy of the source and returns a negative value on
// failure. The copy is named after the roadway and the point's number: point 3 of a roadway "Main"
// gets "Main::3".
int FRoadwayTrafficChildTabDialog::CopyTrafficToSegment(uiframe::TWindow* owner, FRoadway& roadway, FRoadPoint& point,
                                                        FTrafficChoice& source) {
    FWindow* window = AsServiceWindow(owner);
    if (point.theTraffic.IsAssigned()) {
        FTrafficChoice* old = nullptr;
        const int r = point.theTraffic.Get(old);
        if (old == nullptr) {
            ReportDbError(window, r, kModule, __LINE__);
            return r;
        }
        // Only the segment's own definition goes; a named definition of the run stays. A hold of
        // the point's reference on it is given back first, so that only foreign holds count.
        if (old->thePrivate == 1 && &source != old) {
            point.theTraffic.Forget();
            if (const int d = old->Delete(OdSHALLOW); d < 0) {
                ReportDbError(window, d, kModule, __LINE__);
                // The deletion failed, so the hold from Get is given back and the point keeps its
                // old reference.
                point.theTraffic.Unget(old);
                return d;
            }
            // Forget returns the links that remain. More than zero means something else still
            // holds the deleted definition; that is worth a warning but does not stop the copy.
            if (const int links = old->Forget(); links > 0)
                ReportDbWarning(owner, kMsgLinkCountNotZero, links, kModule, __LINE__);
        } else {
            point.theTraffic.Unget(old);
        }
    }
    auto* copy = new FTrafficChoice(source);
    copy->thePrivate = 1;
    const char* roadwayName = roadway.theName.StrGet();
    const std::string name = std::string(roadwayName != nullptr ? roadwayName : "") + "::" + std::to_string(point.theNumber);
    copy->theName = name.c_str();
    // The copy is assigned to the point's own database before it is stored, so both lie in the
    // same one.
    int r = copy->Assign(point.GetBase());
    if (r >= 0) r = copy->Store(OdDEEP);
    if (r < 0) {
        ReportDbError(window, r, kModule, __LINE__);
        copy->Forget();
        return r;
    }
    // The reference names the copy without holding it in memory.
    point.theTraffic.SetReference(copy, 0);
    copy->Forget();
    // The new reference is part of the point, so the point must be stored as well for the link to
    // last.
    r = point.Store(OdDEEP);
    if (r < 0) ReportDbError(window, r, kModule, __LINE__);
    return r;
}

// ---- the traffic grid of a dialog ----

FTrafficGridDialog::FTrafficGridDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId)
    : uiframe::TDialog(parent, resId), FSegContDialog(document, parent, resId) {
    trafficGrid = new FInputDialogSpreadSheet(this, kTrafficGridId);
    // The same speed columns as in SetTrafficCellKinds; the two lists have to agree for the unit
    // to stand over the speeds.
    const int speedColumns[4] = {3, 5, 8, 12};
    for (int i = 0; i < 4; ++i) speedLabels[i] = std::make_unique<SSColumnUnitLabeler>(speedColumns[i], trafficGrid);
}

// Writes the document's current speed unit into the titles of the four speed columns. Before the
// grid is set up there is nothing to label, and the call does nothing.
void FTrafficGridDialog::UpdateSpeedLabels() {
    if (!TrafficGridSetUp()) return;
    const char* speed = Float32KilometersMilesPerHour().UnitText(GetDocument()->GetUnits());
    for (auto& label : speedLabels) label->Label(speed);
}

// The two grids share one place in the dialog, so at most one is shown. On the traffic tab
// pointGrid has no effect. The window tests allow a call before the controls exist.
void FTrafficGridDialog::ShowGridsForTab(int index, bool pointGrid) {
    const bool traffic = index == kRoadwayTrafficTab;
    if (grid != nullptr && grid->IsWindow()) grid->ShowWindow(!traffic && pointGrid ? uiframe::SW_SHOW : uiframe::SW_HIDE);
    if (trafficGrid->IsWindow()) trafficGrid->ShowWindow(traffic ? uiframe::SW_SHOW : uiframe::SW_HIDE);
}

void FTrafficGridDialog::EvSize(unsigned sizeType, const uiframe::TSize& size) {
    FSegContDialog::EvSize(sizeType, size);
    // Must follow the base class's resizing, because the traffic grid copies the rectangle of the
    // point grid.
    PlaceTrafficGrid();
}

void FTrafficGridDialog::PlaceTrafficGrid() {
    if (grid == nullptr || !grid->IsWindow() || !trafficGrid->IsWindow()) return;
    // The rectangle is in screen coordinates while MoveWindow expects the dialog's own; converting
    // the corner is enough, since width and height do not change.
    const uiframe::TRect rect = grid->GetWindowRect();
    uiframe::TPoint corner(rect.left, rect.top);
    ScreenToClient(corner);
    trafficGrid->MoveWindow(corner.x, corner.y, rect.Width(), rect.Height(), true);
}

// The row and edit commands from here to CmEditPaste go to the traffic grid on the traffic tab and
// to the base class's handling otherwise.
void FTrafficGridDialog::InsertRow() {
    if (OnTrafficTab())
        InsertTrafficRow();
    else
        FSegContDialog::InsertRow();
}

void FTrafficGridDialog::AppendRow() {
    if (OnTrafficTab())
        AppendTrafficRow();
    else
        FSegContDialog::AppendRow();
}

void FTrafficGridDialog::DeleteRow() {
    if (OnTrafficTab())
        DeleteTrafficRow();
    else
        FSegContDialog::DeleteRow();
}

void FTrafficGridDialog::CmEditCopy() {
    if (OnTrafficTab())
        trafficGrid->SSClipboardCopy();
    else
        FSegContDialog::CmEditCopy();
}

void FTrafficGridDialog::CmEditCut() {
    if (OnTrafficTab())
        trafficGrid->SSClipboardCut();
    else
        FSegContDialog::CmEditCut();
}

void FTrafficGridDialog::CmEditPaste() {
    if (OnTrafficTab())
        trafficGrid->SSClipboardPaste();
    else
        FSegContDialog::CmEditPaste();
}

void FTrafficGridDialog::CmPrint() {
    // On the traffic tab the command does nothing.
    if (!OnTrafficTab()) FSegContDialog::CmPrint();
}

void FTrafficGridDialog::ClearChangeMarks() {
    FSegContDialog::ClearChangeMarks();
    // Black text also removes the red that StoreTrafficRows looks for, so after this call no row
    // counts as changed until a cell is edited again.
    trafficGrid->SSSetColor(-1, -1, uiframe::TColor::White, uiframe::TColor::Black);
}

void FTrafficGridDialog::CmApply() {
    // The base class applies first, while the marks still tell which rows to read back; clearing
    // them earlier would make those rows look untouched.
    FSegContDialog::CmApply();
    ClearChangeMarks();
}

// Answers the traffic grid's messages, recognised by the control id in wParam, with lParam
// pointing to the message's structure. The grid is virtual: it asks for rows when it needs them
// and offers them back before dropping them. Everything else goes to the base class.
bool FTrafficGridDialog::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    if (static_cast<int>(wParam) == kTrafficGridId) {
        switch (message) {
        case spread::SSM_VQUERYDATA:
            result = VQueryTrafficRows(*reinterpret_cast<spread::SS_VQUERYDATA*>(lParam)) ? 1 : 0;
            return true;
        case spread::SSM_VCLEARDATA:
            result = VClearTrafficRows(*reinterpret_cast<const spread::SS_VCLEARDATA*>(lParam)) ? 1 : 0;
            return true;
        // Entering a cell starts the dialog's edit. The cell is marked only if the edit did start,
        // because the mark later causes its row to be stored.
        case spread::SSM_EDITMODEON: {
            const auto& cell = *reinterpret_cast<const spread::SS_CELLCOORD*>(lParam);
            SetEditing(true, true);
            if (IsEditing()) {
                FSpreadDialog::MarkCell(*trafficGrid, cell.col, cell.row);
                // Lets StoreTrafficRows work even when the traffic tab is no longer the current
                // one.
                trafficEdited = true;
            }
            return true;
        }
        default: break;
        }
    }
    return FSegContDialog::EvMessage(message, wParam, lParam, result);
}

bool FTrafficGridDialog::Notify(int event, intptr_t item) {
    if (event == vnVehiclesChanged) return VnEmissionChanged();
    return FSegContDialog::Notify(event, item);
}

// ---- the roadway dialog's traffic ----

void FRoadwayDialog::SetCurrentObject(OdObject* object) {
    // Leaving a roadway that was not stored removes its traffic definition too. Passing the same
    // object again, or leaving a stored roadway, deletes nothing.
    if (current != nullptr && object != current && current->IsStored() == 0 && current->theTraffic.IsAssigned()) {
        FTrafficChoice* choice = nullptr;
        const int r = current->theTraffic.Get(choice);
        if (choice == nullptr) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        } else {
            current->theTraffic.Forget();
            // The flow records go before the definition, since they are reached through its list.
            DeleteFlowRecords(*choice, this);
            if (const int d = choice->Delete(OdSHALLOW); d < 0) ReportDbError(AsServiceWindow(this), d, kModule, __LINE__);
            choice->Forget();
        }
    }
    // The cast is unchecked, so callers must pass an FRoadway or null.
    current = static_cast<FRoadway*>(object);
}

// Null unless the current page is a traffic page; the callers here test for that.
FRoadwayTrafficChildTabDialog* FRoadwayDialog::TrafficPage() const {
    return dynamic_cast<FRoadwayTrafficChildTabDialog*>(currentPage);
}

// Rows can be served only when the roadway and the selected point are both in the database and the
// point has a traffic definition. VQueryTrafficRows asks this before it touches a record.
bool FRoadwayDialog::TrafficRowsAvailable() {
    FRoadwayTrafficChildTabDialog* page = TrafficPage();
    FRoadPoint* point = page != nullptr ? page->SelectedSegment() : nullptr;
    return point != nullptr && current != nullptr && IsInDatabase(current) && IsInDatabase(point) &&
           point->theTraffic.IsAssigned();
}

// Returns the selected segment's traffic definition, or null without a traffic page, a selection
// or an assigned definition. A non-null result carries a hold that the caller must return through
// GiveBackTraffic on every path, early returns included.
FTrafficChoice* FRoadwayDialog::SelectedTraffic() {
    FRoadwayTrafficChildTabDialog* page = TrafficPage();
    FRoadPoint* point = page != nullptr ? page->SelectedSegment() : nullptr;
    if (point == nullptr || !point->theTraffic.IsAssigned()) return nullptr;
    FTrafficChoice* choice = nullptr;
    if (const int r = point->theTraffic.Get(choice); choice == nullptr) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return nullptr;
    }
    // Held by a link of its own, so that the reference's hold is given back at once.
    choice->Remember();
    point->theTraffic.Unget(choice);
    return choice;
}

// Counterpart of SelectedTraffic; null is accepted.
void FTrafficGridDialog::GiveBackTraffic(FTrafficChoice* choice) {
    if (choice != nullptr) choice->Forget();
}

void FTrafficGridDialog::SetupTrafficGrid() {
    trafficGrid->SSSetMaxCols(kTrafficColumns);
    for (int c = 1; c <= kTrafficColumns; ++c) {
        trafficGrid->SSSetData(c, spread::SS_HEADER, TrafficColumnTitles[c - 1]);
        trafficGrid->SSSetColWidth(c, TrafficColumnWidths[c - 1]);
    }
    FillVehicleTypeList();
    SetTrafficCellKinds(*trafficGrid, kTypedRows);
    trafficWidths.clear();
    // Column 0 is included so that the index equals the column number. The widths must be saved
    // before ShowTrafficColumns first runs, as it hides columns by setting their width to 0.
    for (int c = 0; c <= kTrafficColumns; ++c) trafficWidths.push_back(trafficGrid->SSGetColWidth(c));
    trafficGrid->SSVSetBufferSize(5, 10);
    // The grid starts without rows; ReloadTrafficGrid sets the real number once a segment is
    // shown.
    trafficGrid->SSVSetMax(0);
    trafficGrid->SSSetColor(-1, -1, uiframe::TColor::White, uiframe::TColor::Black);
    if (OnTrafficTab()) ShowTrafficColumns(RunTrafficMethod(*GetDocument()));
}

// Gives the type column its choices in every row. It runs at setup and again when the emission's
// vehicles change, so that the list follows them.
void FTrafficGridDialog::FillVehicleTypeList() {
    spread::SS_CELLTYPE list;
    spread::SSSetTypeComboBox(list, 0, VehicleTypeListText(*GetDocument(), this));
    trafficGrid->SSSetCellTypeRange(1, 1, 1, -1, list);
}

// Shows the columns of one method by restoring their saved widths and sets the others to 0. Method
// 1 leaves the row header and columns 1, 4 and 5. Before SetupTrafficGrid has saved the widths it
// does nothing.
void FTrafficGridDialog::ShowTrafficColumns(int method) {
    if (trafficWidths.empty()) return;
    const std::vector<int>& shown = TrafficColumnsOfMethod(method);
    trafficGrid->SSSetBool(spread::SSB_REDRAW, false);
    for (int c = 0; c <= kTrafficColumns; ++c) {
        const bool visible = c == 0 || std::find(shown.begin(), shown.end(), c) != shown.end();
        trafficGrid->SSSetColWidth(c, visible ? trafficWidths[static_cast<size_t>(c)] : 0.0);
    }
    trafficGrid->SSSetBool(spread::SSB_REDRAW, true);
}

// Empties the grid and lets it ask again for the given number of rows. By now another segment may
// be selected, so trafficLoading keeps StoreTrafficRows from writing the old segment's rows into
// the new one's records while the grid drops them.
void FTrafficGridDialog::ReloadTrafficGrid(int count) {
    trafficGrid->SSSetBool(spread::SSB_REDRAW, false);
    trafficLoading = true;
    const int rows = trafficGrid->SSVGetMax();
    if (rows > 0) trafficGrid->SSClearDataRange(1, 1, -1, rows);
    trafficGrid->SSSetColor(-1, -1, uiframe::TColor::White, uiframe::TColor::Black);
    trafficGrid->SSSetActiveCell(1, 1);
    trafficGrid->SSVSetMax(std::max(count, 0));
    // Makes the grid request its rows anew, which VQueryTrafficRows answers.
    trafficGrid->SSVRefreshBuffer();
    trafficLoading = false;
    trafficGrid->SSSetBool(spread::SSB_REDRAW, true);
}

// Stores the rows the grid holds at the moment. Rows that left its buffer earlier were stored
// through VClearTrafficRows at that time.
void FTrafficGridDialog::StoreShownTrafficRows() {
    const int top = trafficGrid->SSVGetPhysBufferTop();
    const int size = trafficGrid->SSVGetPhysBufferSize();
    if (top > 0 && size > 0) StoreTrafficRows(top, size);
}

// Writes changed rows back to their flow records; grid row n belongs to the record at position n -
// 1. Rows beyond the last record are ignored, and nothing is stored during a reload or without a
// current roadway.
void FTrafficGridDialog::StoreTrafficRows(int firstRow, int count) {
    if (!(OnTrafficTab() || trafficEdited) || reloading || trafficLoading || GetCurrentObject() == nullptr) return;
    FTrafficChoice* choice = SelectedTraffic();
    if (choice == nullptr) return;
    const int units = GetDocument()->GetUnits();
    const int records = static_cast<int>(choice->theFlows.GetNum());
    for (int row = firstRow; row < firstRow + count && row <= records; ++row) {
        // Only rows the user changed are read back: an untouched row keeps its stored values
        // exactly instead of their two-decimal text.
        bool marked = false;
        // One red cell in any of the twelve columns is enough for the whole row to be read back.
        for (int c = 1; c <= kTrafficColumns && !marked; ++c) {
            uiframe::COLORREF back = 0, fore = 0;
            marked = trafficGrid->SSGetColor(c, row, &back, &fore) && fore == uiframe::TColor::LtRed;
        }
        if (!marked) continue;
        std::string text = trafficGrid->SSClipOut(1, row, kTrafficColumns, row);
        if (text.empty() || text == "\r" || text == "\r\n") continue;
        FVehicleFlowStruct* record = nullptr;
        const int r = choice->theFlows.Get(record, row - 1, OdSTART);
        if (record == nullptr) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            continue;
        }
        // Has to come before the parsing: reading the leading integer of "1,200" would otherwise
        // stop at the comma and give 1.
        StripCommas(text);
        ParseFlowRow(text, *record, units);
        if (const int s = record->Store(OdDEEP); s < 0) ReportDbError(AsServiceWindow(this), s, kModule, __LINE__);
        choice->theFlows.Unget(record);
    }
    GiveBackTraffic(choice);
}

// Fills the rows the grid asks for and reports how many it loaded. With 7 records and a request
// for 5 rows from row 5, rows 5 to 7 get their records, rows 8 and 9 are blank, and the count is
// 5.
bool FTrafficGridDialog::VQueryTrafficRows(spread::SS_VQUERYDATA& query) {
    query.rowsLoaded = 0;
    query.atTop = query.atBottom = false;
    if (!TrafficRowsAvailable()) return false;
    FTrafficChoice* choice = SelectedTraffic();
    if (choice == nullptr) return false;
    const int units = GetDocument()->GetUnits();
    const int records = static_cast<int>(choice->theFlows.GetNum());
    int loaded = 0;
    for (int row = query.row; row < query.row + query.rowsNeeded && row >= 1; ++row) {
        std::string text = "\r";
        if (row <= records) {
            FVehicleFlowStruct* record = nullptr;
            const int r = choice->theFlows.Get(record, row - 1, OdSTART);
            if (record == nullptr) {
                ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
                // A record that cannot be read ends the loading; the rows before it still count as
                // loaded.
                break;
            }
            text = FormatFlowRow(*record, units);
            choice->theFlows.Unget(record);
            // The grid keeps a row's cell kinds only while it holds the row.
            if (row <= kTypedRows) SetTrafficCellKinds(*trafficGrid, row, row);
        }
        trafficGrid->SSClipIn(1, row, kTrafficColumns, row, text, static_cast<int>(text.size()));
        // Freshly loaded text equals the stored values, so the row must not look changed.
        trafficGrid->SSSetColor(-1, row, uiframe::TColor::White, uiframe::TColor::Black);
        ++loaded;
    }
    GiveBackTraffic(choice);
    query.rowsLoaded = loaded;
    query.atTop = query.direction == spread::SS_VREQUEST_TOP || loaded == 0;
    query.atBottom = query.direction == spread::SS_VREQUEST_END || loaded == 0;
    return true;
}

// The grid is about to drop these rows from its buffer, so their changes are stored now or they
// would be lost.
bool FTrafficGridDialog::VClearTrafficRows(const spread::SS_VCLEARDATA& offer) {
    if (!OnTrafficTab()) return false;
    StoreTrafficRows(offer.row, offer.rowsBeingCleared);
    return true;
}

// Creates an empty flow record, stores it, links it into the definition and then adds the matching
// grid row. The row counts from 1; append ignores it, and a row past the end also appends. With 3
// records an append makes row 4.
void FTrafficGridDialog::InsertTrafficRecord(int row, bool append) {
    if (GetCurrentObject() == nullptr) return;
    FTrafficChoice* choice = SelectedTraffic();
    if (choice == nullptr) return;
    // The change is announced first, so that the new record belongs to this dialog's edit.
    SetEditing(true, true);
    if (!IsEditing()) {
        GiveBackTraffic(choice);
        return;
    }
    const int records = static_cast<int>(choice->theFlows.GetNum());
    if (append || row > records) row = records + 1;
    auto* record = new FVehicleFlowStruct();
    int r = record->Assign(GetDocument()->GetBase());
    if (r >= 0) r = record->Store(OdDEEP);
    if (r >= 0) {
        if (row > records) {
            r = choice->theFlows.Append(record, 0);
        } else {
            // Makes the record now at this row the current one, so that the new record goes in at
            // its position: inserting at row 2 seeks position 1.
            r = choice->theFlows.Seek(row - 1, OdSTART);
            if (r >= 0) r = choice->theFlows.Insert(record, 0);
        }
    }
    // The list belongs to the definition, so storing the new record alone would not keep it in the
    // list.
    if (r >= 0) r = choice->Store(OdDEEP);
    if (r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        record->Forget();
        GiveBackTraffic(choice);
        return;
    }
    // The text is made before Forget gives the record back; afterwards the pointer must not be
    // used.
    const std::string text = FormatFlowRow(*record, GetDocument()->GetUnits());
    record->Forget();
    GiveBackTraffic(choice);
    // The row limit is raised first, so that an appended row lies within the grid when it is
    // inserted and filled.
    trafficGrid->SSVSetMax(records + 1);
    trafficGrid->SSInsRow(row);
    trafficGrid->SSClipIn(1, row, kTrafficColumns, row, text, static_cast<int>(text.size()));
    trafficGrid->SSSetColor(-1, row, uiframe::TColor::White, uiframe::TColor::Black);
    if (append) {
        trafficGrid->SSSetActiveCell(1, row);
        trafficGrid->SSShowActiveCell();
    }
}

void FTrafficGridDialog::InsertTrafficRow() {
    int col1 = 0, row = 0, col2 = 0, row2 = 0;
    trafficGrid->SSGetSelectBlock(&col1, &row, &col2, &row2);
    // Without a selected row, or in an empty grid, the new record goes to row 1.
    if (trafficGrid->SSVGetMax() == 0 || row <= 0) row = 1;
    InsertTrafficRecord(row, false);
}

void FTrafficGridDialog::AppendTrafficRow() { InsertTrafficRecord(0, true); }

// Deletes the record of the first row of the selection, even if the selection covers several. The
// record is unlinked and deleted in the database first, and the grid row goes only when that has
// succeeded.
void FTrafficGridDialog::DeleteTrafficRow() {
    int col1 = 0, row = 0, col2 = 0, row2 = 0;
    trafficGrid->SSGetSelectBlock(&col1, &row, &col2, &row2);
    if (row < 1 || GetCurrentObject() == nullptr) return;
    FTrafficChoice* choice = SelectedTraffic();
    if (choice == nullptr) return;
    const int records = static_cast<int>(choice->theFlows.GetNum());
    if (row > records) {
        GiveBackTraffic(choice);
        return;
    }
    FVehicleFlowStruct* record = nullptr;
    int r = choice->theFlows.Get(record, row - 1, OdSTART);
    if (record == nullptr) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        GiveBackTraffic(choice);
        return;
    }
    // If the edit does not start, both holds are given back and the record stays where it is.
    SetEditing(true, true);
    if (!IsEditing()) {
        choice->theFlows.Unget(record);
        GiveBackTraffic(choice);
        return;
    }
    r = choice->theFlows.Delete();
    if (r >= 0) r = record->Delete(OdSHALLOW);
    if (r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        choice->theFlows.Unget(record);
        GiveBackTraffic(choice);
        return;
    }
    // The record was already taken out of the list, so its hold is returned with Forget here and
    // not with Unget as on the paths above.
    if (const int links = record->Forget(); links > 0)
        ReportDbWarning(this, kMsgLinkCountNotZero, links, kModule, __LINE__);
    if (const int s = choice->Store(OdDEEP); s < 0) ReportDbError(AsServiceWindow(this), s, kModule, __LINE__);
    GiveBackTraffic(choice);
    trafficGrid->SSDelRow(row);
    // The limit drops by one to match the remaining records; otherwise the grid would keep a blank
    // row at the end.
    trafficGrid->SSVSetMax(records - 1);
}

// The types 5 to 8 on offer depend on the emission, so the list is built again when its vehicles
// change.
bool FTrafficGridDialog::VnEmissionChanged() {
    ApplicationWaitCursor wait;
    FillVehicleTypeList();
    return true;
}
