// The barrier input dialog: its templates, the point grid with the segment buttons, the tabs by
// barrier type and the roadway segments of the Structure and Reflections tabs. The pages are in
// barrpage.cpp.
#include <ui/dialogs/barrrdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/rodsgdlg.h>
#include <ui/odaxdoc.h>
#include <ui/runmaint.h>
#include <ui/scrnlist.h>
#include <ui/spreadutl.h>

#include <scrnenty/barrenty.h>
#include <scrnenty/roadenty.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kModule = "ui/barrrdlg";
// ShowRoadPortions takes this status as the normal end of its walk; other negative statuses are
// reported as errors.
constexpr int kEndOfSet = -2005;
// NewObject returns this when no barrier could be made. It is also what gets reported when a Get
// succeeds but gives no usable element.
constexpr int kNoObject = -2023;
// The tab colours of the tab half: an inactive tab, its text.
constexpr uiframe::COLORREF kTabBack = 0x008080;
constexpr uiframe::COLORREF kTabText = 0xC0C0C0;

// Grid columns count from 1, so the title at index 0 belongs to column 1 and "Notes" at index 16
// to column 17. GetRowText and ParseRowText write and read the cells in this order, so a moved
// column has to move in both, and in the column lists of CreatePage.
const char* const kColumnTitles[kBarrierColumnCount] = {
    "Pnt.Name", "Pnt.No",   "X",         "Y",         "Z(bottom)", "Height",    "Increment", "#Up",  "#Dn",
    "On Struct?", "Reflections?", "Plan View", "Plan View", "Textual", "NRC Lside", "NRC Rside", "Notes"};
const int32_t kColumnWidths[kBarrierColumnCount] = {30, 7, 11, 11, 12, 12, 12, 12, 12, 20, 20, 10, 10, 10, 11, 11, 70};

// TabCaption and UpdateTabCaptions use the literal counts 5 for this table and 3 for the berm
// table, and Transfer repeats them. A tab added here needs all of them changed.
const char* const kWallTabs[] = {kBarrierGeneralTab, kBarrierMoreTab, kBarrierStructureTab, kBarrierReflectionsTab,
                                 kBarrierNotesTab};
const char* const kBermTabs[] = {kBarrierGeneralTab, kBarrierMoreTab, kBarrierNotesTab};

// No barrier counts as a wall, so the dialog shows five tabs until a berm is current. The 1
// matches the index of "Berm" in BarrierTypeNames.
bool IsBerm(const FBarrier* barrier) {
    return barrier != nullptr && barrier->theType == 1;
}

// Each cell ends with its tab, which is what ParseRowText steps along. 12.5 becomes "12.500000"
// and a tab.
void AppendNumber(std::string& row, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f\t", value);
    row += text;
}

void AppendInteger(std::string& row, int value) {
    row += std::to_string(value);
    row += '\t';
}

// Typed numbers outside the 16-bit range stop at its limits instead of wrapping: 40000 is stored
// as 32767.
int16_t ClampToInt16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

const char* const BarrierTypeNames[kBarrierTypeCount] = {"Wall", "Berm"};

// ---- the dialog ----

FBarrierDialog::FBarrierDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterBarrierTemplates()), FSegContDialog(document, nullptr, kBarrierDialogId) {
    // These are the columns that hold lengths: Height, X, Y, Z(bottom) and Increment. ParseRowText
    // converts the same five from the user's units.
    const int unitColumns[5] = {6, 3, 4, 5, 7};
    for (int i = 0; i < 5; ++i) labels[i] = std::make_unique<SSColumnUnitLabeler>(unitColumns[i], grid);
}

FBarrierDialog::~FBarrierDialog() {
    // The page was built on the current barrier, so it goes before the barrier is released.
    DropPage();
    ReleaseCurrentObject();
}

// Replaces the current barrier with a fresh one from the run preferences and ties it to the
// document's base. If Assign fails, the status is reported and returned, but the new barrier stays
// current.
int FBarrierDialog::NewObject() {
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    current = preferences != nullptr ? preferences->NewBarrier(nullptr) : nullptr;
    // Balances the reference taken with GetRunPreferences; NewPoint does the same.
    if (preferences != nullptr) preferences->Forget();
    if (current == nullptr) return kNoObject;
    const int r = current->Assign(GetDocument()->GetBase());
    if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    return r;
}

// Returns a newly allocated set, or null when there is no document or no base.
OdObjectSet* FBarrierDialog::NewObjectSet() {
    OdBase* base = GetDocument() != nullptr ? GetDocument()->GetBase() : nullptr;
    return base != nullptr ? new FBarrierAllSet(base) : nullptr;
}

// Does nothing until the grid has its columns. SetupPointGrid therefore sets gridSetUp before it
// calls this.
void FBarrierDialog::UpdateUnitLabels() {
    if (!gridSetUp) return;
    const char* length = FCoordinate().UnitText(GetDocument()->GetUnits());
    for (auto& label : labels) label->Label(length);
}

// ---- tabs ----

std::string FBarrierDialog::TabCaption(int index) {
    // Once the tab strip exists its own captions are the answer; before that they come from the
    // table for the barrier's type. An index outside the tabs gives an empty string, which matches
    // no page in CreatePage.
    if (index < 0) return {};
    if (Tabs() != nullptr) {
        if (index >= Tabs()->TabGetTabCount()) return {};
        char caption[64] = "";
        GetTabCaption(index, caption, sizeof caption);
        return caption;
    }
    const bool berm = IsBerm(current);
    const int count = berm ? 3 : 5;
    if (index >= count) return {};
    return berm ? kBermTabs[index] : kWallTabs[index];
}

// Fits the number of tabs and their captions to the type of the current barrier. Only the captions
// change here; Transfer decides whether the shown page must be made again.
void FBarrierDialog::UpdateTabCaptions() {
    const bool berm = IsBerm(current);
    const int count = berm ? 3 : 5;
    const char* const* captions = berm ? kBermTabs : kWallTabs;
    int previous = 0;
    if (Tabs() != nullptr) previous = Tabs()->TabGetTabCount();
    SetTabCount(count);
    for (int i = 0; i < count; ++i) {
        SetTabCaption(i, captions[i]);
        // Tabs that came with the new count get the strip's colours of an inactive tab.
        if (i >= previous && i != currentIndex) {
            SetTabBackColor(i, kTabBack);
            SetTabForeColor(i, kTabText);
        }
    }
    SetActiveTabBold(true);
}

// Pages are not built up front: CreatePage makes one when its index is asked for.
void FBarrierDialog::CreatePages() {
    UpdateTabCaptions();
}

// Picks the page by caption rather than by index, because index 2 is Structure for a wall but
// Notes for a berm. An unknown caption leaves the page null and shownCaption as it was.
void FBarrierDialog::CreatePage(int index, FChildTabDialog*& page) {
    page = nullptr;
    // The columns must exist before a page can collapse some of them, and a page may be asked for
    // before SetupWindow has reached its own call. The flag keeps the set-up to one run.
    if (!gridSetUp) SetupPointGrid();
    const std::string caption = TabCaption(index);
    // The grid columns each page leaves out.
    static const int general[] = {10, 11, 12, 13, 14, 15, 16, 17};
    // Name and number, columns 1 and 2, stay visible on each page. This page shows nothing else in
    // the grid.
    static const int more[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // Leaves columns 1, 2, 10 and 12 to 14: the point, its "On Struct?" box and the three buttons.
    static const int structure[] = {3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17};
    // Leaves columns 1, 2 and 11 to 16: the "Reflections?" box, the buttons and both NRC values.
    static const int reflections[] = {3, 4, 5, 6, 7, 8, 9, 10, 17};
    static const int notes[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (caption == kBarrierGeneralTab) {
        page = new FBarrierGeometricsDialog(this, current);
        SetCollapsibleColumns(general, static_cast<int>(std::size(general)));
    } else if (caption == kBarrierMoreTab) {
        if (IsBerm(current))
            page = new FBarrierBermPropertiesDialog(this, current);
        else
            page = new FBarrierPropertiesDialog(this, current);
        SetCollapsibleColumns(more, static_cast<int>(std::size(more)));
    } else if (caption == kBarrierStructureTab) {
        page = new FBarrierShieldedDialog(this, current);
        SetCollapsibleColumns(structure, static_cast<int>(std::size(structure)));
    } else if (caption == kBarrierReflectionsTab) {
        page = new FBarrierReflectedDialog(this, current);
        SetCollapsibleColumns(reflections, static_cast<int>(std::size(reflections)));
    } else if (caption == kBarrierNotesTab) {
        page = new FBarrierNotesDialog(this, current);
        SetCollapsibleColumns(notes, static_cast<int>(std::size(notes)));
    }
    if (page == nullptr) return;
    // GetRowText, OnCheckBoxClick and VnSelectionReply read this caption to choose between the
    // shielded and the reflected portions, so it has to follow the page.
    shownCaption = caption;
    // Both tabs share the same three button columns. Rows already in the grid may still show the
    // state for the other tab's set, so they are worked out again.
    if (caption == kBarrierStructureTab || caption == kBarrierReflectionsTab) RefreshSegmentButtons(index);
}

void FBarrierDialog::SetupPointGrid() {
    // Set first, since UpdateUnitLabels at the end of this method returns at once while the flag
    // is false.
    gridSetUp = true;
    SetupColumns(kBarrierColumnCount, kColumnTitles, kColumnWidths);
    SetColumnType(1, kColumnText);
    SetColumnType(2, kColumnInteger);
    SetColumnType(3, kColumnNumber1);
    SetColumnType(4, kColumnNumber1);
    for (int column : {5, 6, 7, 15, 16}) SetColumnType(column, kColumnNumber2);
    SetColumnType(8, kColumnInteger);
    SetColumnType(9, kColumnInteger);
    SetColumnType(kBarrierOnStructureColumn, kColumnCheckBox);
    SetColumnType(kBarrierReflectionsColumn, kColumnCheckBox);
    SetColumnButton(kBarrierShowColumn, "Show");
    SetColumnButton(kBarrierSelectColumn, "Select");
    SetColumnButton(kBarrierEditColumn, "Edit");
    SetColumnType(kBarrierNotesColumn, kColumnText);
    SpreadLockRowGray(grid, 2);
    SpreadLockRowGray(grid, kBarrierReflectionsColumn);
    UpdateUnitLabels();
}

// Makes sure there is a current barrier, the first in the name list or a new one if the list is
// empty, before the base class sets up the window. Pages and point rows are built from that
// barrier.
void FBarrierDialog::SetupWindow() {
    OdObject* first = FillNameList(nameList);
    if (first == nullptr) {
        NewObject();
    } else {
        ReleaseCurrentObject();
        SetCurrentObject(first);
    }
    FSegContDialog::SetupWindow();
    if (!gridSetUp) SetupPointGrid();
    UpdateUnitLabels();
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
}

unsigned FBarrierDialog::Transfer(void* buffer, int direction) {
    const unsigned count = FSegContDialog::Transfer(buffer, direction);
    if (direction != uiframe::tdSetData || currentIndex < 0) return count;
    // Runs before the test below, so that TabCaption already answers for the type of the barrier
    // just loaded.
    UpdateTabCaptions();
    // The "More" page is the type's own, a berm has no Structure or Reflections page, and a tab the
    // new type lacks cannot stay shown: such a page is made again (the last tab for a lost index).
    const int tabs = IsBerm(current) ? 3 : 5;
    const bool typed = shownCaption == kBarrierMoreTab ||
                       (IsBerm(current) && (shownCaption == kBarrierStructureTab || shownCaption == kBarrierReflectionsTab));
    // Going from a wall's Reflections tab (index 3) to a berm gives tabs = 3, so page 2, Notes, is
    // shown. Going from a berm's Notes tab (index 2) to a wall finds "Structure" at that index, so
    // the captions differ and the page is rebuilt as Structure.
    if (typed || currentIndex >= tabs || TabCaption(currentIndex) != shownCaption)
        ShowPage(std::min<int>(currentIndex, tabs - 1), true);
    return count;
}

// ---- the point grid ----

OdObjectSet* FBarrierDialog::GetPointSet() { return current != nullptr ? &current->thePoints : nullptr; }

// Builds the row as tab-separated cells closed by a carriage return, with lengths in the
// document's units. As a side effect it sets the row's segment buttons when the Structure or
// Reflections tab is shown. An element that is not a barrier point gives an empty string.
std::string FBarrierDialog::GetRowText(OdObject* element, int row) {
    auto* point = dynamic_cast<FBarrierPoint*>(element);
    if (point == nullptr) return {};
    const int units = GetDocument()->GetUnits();
    const char* name = point->theName.StrGet();
    const char* notes = point->theNotes.StrGet();
    std::string text = name != nullptr ? name : "";
    text += '\t';
    AppendInteger(text, point->theNumber);
    AppendNumber(text, point->X().GetValue(units));
    AppendNumber(text, point->Y().GetValue(units));
    AppendNumber(text, point->Z().GetValue(units));
    AppendNumber(text, point->theHeight.GetValue(units));
    AppendNumber(text, point->thePerturbationIncrement.GetValue(units));
    AppendInteger(text, point->thePerturbationsUp);
    AppendInteger(text, point->thePerturbationsDown);
    AppendInteger(text, point->theOnStructure != 0 ? 1 : 0);
    AppendInteger(text, point->theImportantReflections != 0 ? 1 : 0);
    // Three cells for the button columns 12 to 14; ParseRowText skips exactly three.
    text += "Show\tSelect\tEdit\t";
    AppendNumber(text, point->theLeftNRC);
    AppendNumber(text, point->theRightNRC);
    text += notes != nullptr ? notes : "";
    text += '\r';
    // The flag comes from the point, not from the check box cell, because this row's text has yet
    // to be handed to the grid.
    if (shownCaption == kBarrierReflectionsTab)
        SetSegmentButtons(row, *point, false, point->theImportantReflections != 0);
    else if (shownCaption == kBarrierStructureTab)
        SetSegmentButtons(row, *point, true, point->theOnStructure != 0);
    return text;
}

// Reads a row in the layout of GetRowText. Fields are stored as the cursor passes them, so a row
// that ends early keeps what was read so far and leaves most later fields alone. Empty text or a
// foreign element changes nothing.
void FBarrierDialog::ParseRowText(const std::string& text, OdObject* element, int row) {
    auto* point = dynamic_cast<FBarrierPoint*>(element);
    if (text.empty() || point == nullptr) return;
    const char* start = text.c_str();
    const char* tab = std::strchr(start, '\t');
    if (tab == nullptr) return;
    point->theName = std::string(start, tab).c_str();
    point->theNumber = ClampToInt16(ReadLeadingInteger(tab + 1));
    // From here the cursor stands on the tab in front of the next cell. For "P1", 3, 10.0 it is
    // now on the tab before 10.0, column 3.
    const char* cursor = std::strchr(tab + 1, '\t');
    if (cursor == nullptr) return;
    const int units = GetDocument()->GetUnits();
    // Columns 3 to 7 from their marked cells only: the grid shows them rounded.
    Float32Converter* lengths[5] = {&point->X(), &point->Y(), &point->Z(), &point->theHeight,
                                    &point->thePerturbationIncrement};
    for (int column = 3; column <= 7; ++column) {
        // The search below starts at the cursor itself, not one past it. It therefore relies on
        // ReadChangedFloat moving the cursor beyond the tab that opens the cell, for unmarked
        // cells too; otherwise the same tab would be found each time.
        ReadChangedFloat(cursor, row, column, *lengths[column - 3], units);
        cursor = std::strchr(cursor, '\t');
        if (cursor == nullptr) return;
    }
    int16_t* integers[4] = {&point->thePerturbationsUp, &point->thePerturbationsDown, &point->theOnStructure,
                            &point->theImportantReflections};
    // Columns 8 to 11 are whole numbers, so they are read back without asking whether the cell was
    // marked.
    for (int16_t* value : integers) {
        *value = ClampToInt16(ReadLeadingInteger(cursor + 1));
        cursor = std::strchr(cursor + 1, '\t');
        if (cursor == nullptr) return;
    }
    // The three button cells.
    for (int skip = 0; skip < 3; ++skip) {
        cursor = std::strchr(cursor + 1, '\t');
        if (cursor == nullptr) return;
    }
    float* coefficients[2] = {&point->theLeftNRC, &point->theRightNRC};
    for (int column = 15; column <= 16; ++column) {
        // As with the lengths, an unmarked cell leaves the stored coefficient untouched, so
        // passing through the grid's text cannot alter it.
        if (IsCellMarked(column, row)) *coefficients[column - 15] = static_cast<float>(ReadLeadingNumber(cursor + 1));
        cursor = std::strchr(cursor + 1, '\t');
        if (cursor == nullptr) {
            // No tab after column 16 means the row has no notes cell, which counts as empty notes.
            // A row that ends at column 15 keeps its old notes.
            if (column == 16) point->theNotes = "";
            return;
        }
    }
    // Everything up to the carriage return belongs to the notes, including further tabs.
    std::string notes(cursor + 1);
    if (const size_t cr = notes.find('\r'); cr != std::string::npos) notes.resize(cr);
    point->theNotes = notes.c_str();
}

OdObject* FBarrierDialog::NewPoint() {
    // Brings what is still in the page's controls into the barrier before the barrier makes the
    // new point.
    TransferCurrentPage();
    if (current == nullptr) return new FBarrierPoint();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* point = current->NewPoint(preferences, nullptr);
    if (preferences != nullptr) preferences->Forget();
    return point;
}

// ---- the segment buttons ----

void FBarrierDialog::SetSegmentButtons(int row, FBarrierPoint& point, bool structure, bool flag) {
    FRoadPortionOnDemandLSet& set = structure ? point.theShieldedPortions : point.theReflectedPortions;
    // Select and Edit follow the check box alone; Show also needs at least one portion. A ticked
    // point with an empty set thus gets Select and Edit but no Show.
    SpreadSetButtonCell(grid, row, kBarrierSelectColumn, flag, "Select");
    SpreadSetButtonCell(grid, row, kBarrierEditColumn, flag, "Edit");
    SpreadSetButtonCell(grid, row, kBarrierShowColumn, flag && set.GetNum() > 0, "Show");
}

// Reads the check box from the grid, since a fresh click may not have been parsed into the point
// yet.
void FBarrierDialog::RefreshStructureRow(int row, FBarrierPoint& point) {
    SetSegmentButtons(row, point, true, grid->SSGetValue(kBarrierOnStructureColumn, row) == "1");
}

void FBarrierDialog::RefreshReflectionRow(int row, FBarrierPoint& point) {
    SetSegmentButtons(row, point, false, grid->SSGetValue(kBarrierReflectionsColumn, row) == "1");
}

// Refreshes only the rows in the grid's physical buffer; GetRowText sets the buttons of rows
// loaded later. It returns at once on tabs without segment buttons, so Discard can call it for
// whichever tab is current.
void FBarrierDialog::RefreshSegmentButtons(int tabIndex) {
    const std::string caption = TabCaption(tabIndex);
    const bool structure = caption == kBarrierStructureTab;
    if (current == nullptr || current->thePoints.GetNum() == 0 || (!structure && caption != kBarrierReflectionsTab))
        return;
    const int count = static_cast<int>(current->thePoints.GetNum());
    const int top = grid->SSVGetPhysBufferTop();
    const int size = grid->SSVGetPhysBufferSize();
    // With top 21, a buffer of 20 and 30 points, rows 21 to 30 are refreshed. A top of 0 or less
    // skips the loop.
    for (int row = top; top > 0 && row < top + size && row <= count; ++row) {
        OdObject* element = nullptr;
        // Rows count from 1, positions in the set from 0.
        const int status = current->thePoints.Get(element, row - 1, OdSTART);
        if (status < 0 || element == nullptr) {
            ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
            return;
        }
        if (auto* point = dynamic_cast<FBarrierPoint*>(element)) {
            if (structure)
                RefreshStructureRow(row, *point);
            else
                RefreshReflectionRow(row, *point);
        }
        current->thePoints.Unget(element);
    }
}

// Returns the point of a grid row with a reference the caller must drop with Forget. Null means
// the failure has been reported already, or that there is no barrier.
FBarrierPoint* FBarrierDialog::HoldPointAt(int row) {
    if (current == nullptr) return nullptr;
    OdObject* element = nullptr;
    const int status = current->thePoints.Get(element, row - 1, OdSTART);
    auto* point = dynamic_cast<FBarrierPoint*>(element);
    if (status < 0 || point == nullptr) {
        ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
        if (element != nullptr) current->thePoints.Unget(element);
        return nullptr;
    }
    // Taken before Unget, so the point is still held once the set lets go of it.
    point->Remember();
    current->thePoints.Unget(element);
    return point;
}

void FBarrierDialog::OnCheckBoxClick() {
    int column = 0, row = 0;
    grid->SSGetActiveCell(&column, &row);
    if (current == nullptr) return;
    const int count = static_cast<int>(current->thePoints.GetNum());
    if (count <= 0 || row < 1 || row > count) return;
    const bool structure = shownCaption == kBarrierStructureTab;
    const bool reflections = shownCaption == kBarrierReflectionsTab;
    // Ticking a box changes which buttons the row offers, so they are refreshed before the edit is
    // marked.
    if (column == kBarrierOnStructureColumn || column == kBarrierReflectionsColumn) {
        FBarrierPoint* point = HoldPointAt(row);
        if (point == nullptr) return;
        if (column == kBarrierOnStructureColumn)
            RefreshStructureRow(row, *point);
        else
            RefreshReflectionRow(row, *point);
        point->Forget();
        SetEditing(true, true);
        return;
    }
    if (!structure && !reflections) return;
    if (column < kBarrierShowColumn || column > kBarrierEditColumn) return;
    // A disabled button is locked: a click on it does nothing.
    if (grid->SSGetLock(column, row)) return;
    // Select only sends a request. The roadways arrive later through Notify, and VnSelectionReply
    // assigns them.
    if (column == kBarrierSelectColumn) {
        RequestRoadwaySelection();
        return;
    }
    // Showing changes nothing, so no edit is begun.
    if (column == kBarrierShowColumn) {
        FBarrierPoint* point = HoldPointAt(row);
        if (point == nullptr) return;
        ShowRoadPortions(*point, structure ? point->theShieldedPortions : point->theReflectedPortions);
        point->Forget();
        return;
    }
    // "Edit": the list dialog's transaction nests in the dialog's edit, begun first, so that Apply
    // keeps and Discard drops what the list changes. A refused edit (another dialog kept its
    // changes) opens nothing.
    SetEditing(true, true);
    if (!IsEditing()) return;
    FBarrierPoint* point = HoldPointAt(row);
    if (point == nullptr) return;
    FRoadPortionOnDemandLSet& set = structure ? point->theShieldedPortions : point->theReflectedPortions;
    // Must come before the list dialog opens: it copies the portions as they are now, for Discard
    // to put back.
    NoteChangedPoint(point);
    // Unless the list is closed with OK, the point is not stored and its buttons stay as they are.
    if (RunSegmentListDialog(set, structure ? kShieldedListTitle : kReflectionListTitle) == uiframe::IDOK) {
        if (structure)
            RefreshStructureRow(row, *point);
        else
            RefreshReflectionRow(row, *point);
        const int status = point->Store(OdDEEP);
        if (status < 0)
            ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
        else
            SetEditing(true, true);
    }
    point->Forget();
}

int FBarrierDialog::RunSegmentListDialog(FRoadPortionOnDemandLSet& set, const char* title) {
    FRoadwaySegmentDialog dialog(this, *GetDocument(), set, title);
    return dialog.Execute();
}

// The id tells the answering view which event to reply with; Notify waits for that same one. The
// request lives on this stack frame, so a receiver must not keep its address after the call.
void FBarrierDialog::RequestRoadwaySelection() {
    SelectionRequestStruct request;
    request.id = vnBarrierSelection;
    GetDocument()->uiframe::TDocument::NotifyViews(vnRequestSelection, reinterpret_cast<intptr_t>(&request), this);
}

// Assigns the selected roadways to the point in the active row. The user may have moved to another
// cell or tab since the request, so cell, row and tab are all checked again, and a reply that no
// longer fits is dropped with false.
bool FBarrierDialog::VnSelectionReply(RelayedSelectionNotificationStruct* record) {
    if (record == nullptr || record->list == nullptr) return false;
    int column = 0, row = 0;
    grid->SSGetActiveCell(&column, &row);
    if (column != kBarrierSelectColumn || current == nullptr) return false;
    const int count = static_cast<int>(current->thePoints.GetNum());
    if (count <= 0 || row < 1 || row > count) return false;
    const bool structure = shownCaption == kBarrierStructureTab;
    if (!structure && shownCaption != kBarrierReflectionsTab) return false;
    SetEditing(true, true);
    // A refused edit leaves the portions unchanged.
    if (!IsEditing()) return false;
    FBarrierPoint* point = HoldPointAt(row);
    if (point == nullptr) return false;
    ApplicationWaitCursor wait;
    FRoadPortionOnDemandLSet& set = structure ? point->theShieldedPortions : point->theReflectedPortions;
    // The old portions are copied before AssignShieldedRoadPortions works on the set.
    NoteChangedPoint(point);
    AssignShieldedRoadPortions(this, set, *record->list, *GetDocument());
    if (structure)
        RefreshStructureRow(row, *point);
    else
        RefreshReflectionRow(row, *point);
    const int status = point->Store(OdDEEP);
    if (status < 0) ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
    point->Forget();
    return true;
}

// Has the views select the road portions of one set together with the barrier point they belong
// to. A read error is reported and ends the walk, but what was collected until then is still
// shown.
void FBarrierDialog::ShowRoadPortions(FBarrierPoint& point, FRoadPortionOnDemandLSet& set) {
    FScreenEntityList list;
    for (long position = 0;; ++position) {
        OdObject* element = nullptr;
        const int status = set.Get(element, position, OdSTART);
        if (status == kEndOfSet) break;
        if (status < 0 || element == nullptr) {
            ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
            break;
        }
        auto* portion = dynamic_cast<FRoadPortion*>(element);
        // Portions lacking a roadway or a road point have nothing to draw and are left out.
        if (portion != nullptr && portion->theRoadway != nullptr && portion->theRoadPoint != nullptr) {
            FPointOnDemand start, end;
            // Only the start is set; the end stays as constructed, here and for the barrier below.
            start.SetReference(portion->theRoadPoint, 0);
            list.AddAtBack(new FRoadwayScreenEntity(start, end, portion->theRoadway, false));
        }
        set.Unget(element);
    }
    FPointOnDemand start, end;
    start.SetReference(&point, 0);
    list.AddAtBack(new FBarrierScreenEntity(start, end, current));
    SelectionNotificationStruct record;
    record.list = &list;
    record.flag = 1;
    GetDocument()->uiframe::TDocument::NotifyViews(vnSelectObjects, reinterpret_cast<intptr_t>(&record), this);
    // Deletes the screen entities made above. They last only for the notification, so a view has
    // to finish with them before NotifyViews returns.
    list.FlushAndDelete();
}

// ---- the edit ----

void FBarrierDialog::NoteChangedPoint(FBarrierPoint* point) {
    // Only the first copy in an edit counts. Taking another after a second change to the same
    // point would make Discard restore the result of the first change.
    for (const auto& changed : changedPoints)
        if (changed->point.Get() == point) return;
    auto changed = std::make_unique<ChangedPoint>();
    changed->point = point;
    int status = changed->shielded.Take(point->theShieldedPortions);
    // Skipped if the first copy failed. The entry is added even so, after the failure is reported.
    if (status >= 0) status = changed->reflected.Take(point->theReflectedPortions);
    if (status < 0) ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
    changedPoints.push_back(std::move(changed));
}

bool FBarrierDialog::Discard() {
    // Emptied before the base class runs, so the dialog holds no old copies while the discard is
    // under way.
    std::vector<std::unique_ptr<ChangedPoint>> changed = std::move(changedPoints);
    changedPoints.clear();
    const bool result = FSegContDialog::Discard();
    for (const auto& entry : changed) {
        // The copies go back after the base class has discarded its edit, so they have the last
        // word on both sets.
        int status = entry->shielded.Restore();
        if (status >= 0) status = entry->reflected.Restore();
        if (status < 0) ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
    }
    // Show depends on the number of portions, which the restore may have changed.
    if (!changed.empty()) RefreshSegmentButtons(currentIndex);
    return result;
}

bool FBarrierDialog::Apply(bool force) {
    const bool result = FSegContDialog::Apply(force);
    // If the dialog is still editing after Apply, the copies are kept, so a later Discard can
    // still restore the portions.
    if (!IsEditing()) changedPoints.clear();
    return result;
}

// ---- notifications ----

bool FBarrierDialog::VnSelect(ViewNotificationStruct* record) {
    // Selections of other object types are answered with true and otherwise ignored.
    if (record == nullptr || record->kind != GetTypeIndex()) return true;
    return FSegContDialog::VnSelect(record);
}

bool FBarrierDialog::Notify(int event, intptr_t item) {
    if (event == vnBarrierSelection) {
        // The result is dropped: the event counts as handled even when the reply was not used.
        VnSelectionReply(reinterpret_cast<RelayedSelectionNotificationStruct*>(item));
        return true;
    }
    return FSegContDialog::Notify(event, item);
}
