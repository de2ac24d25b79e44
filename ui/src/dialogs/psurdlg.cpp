// The parallel-barrier surface dialog and its pages.
#include <ui/dialogs/psurdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/pointdlg.h>
#include <ui/dialogs/validtrs.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <cstdio>
#include <cstring>

namespace {

// Shows one parallel surface and its points: a tabbed pair of pages, General and Notes, above a
// five-column point grid. Page fields move through TransferPage, while grid rows travel as
// TAB-separated text that GetRowText writes and ParseRowText reads back in the same column order.
// Both pages share the grid, so CreatePage changes which columns can be seen instead of building
// another one. The grid must be set up before the unit labels are written or columns are hidden.
constexpr int kSurfaceColumns = 5;

// Called while the TDialog base is being initialised, so the templates are registered before the
// dialog that names them is built. The returned id goes straight into that constructor.
int RegisterParallelSurfaceTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kParallelSurfaceDialogId, "Parallel Surface Input");
    uiframe::TDialogTemplate general = PointListPageTemplate();
    general.controls.push_back(Control(-1, TControlKind::Static, "NRC :", 140, 6, 30, 10));
    general.controls.push_back(Control(kParallelSurfaceNrcEdit, TControlKind::Edit, "", 172, 4, 40, 12));
    ui_dialog::RegisterOnce(kParallelSurfaceGeneralPageId, general);
    uiframe::TDialogTemplate notes = PointListPageTemplate();
    AddNotesControls(notes, kParallelSurfaceNotesEdit);
    ui_dialog::RegisterOnce(kParallelSurfaceNotesPageId, notes);
    return kParallelSurfaceDialogId;
}

}  // namespace

FParallelSurfaceGeometricsDialog::FParallelSurfaceGeometricsDialog(FTabDialog* dialog, OdObject* surface)
    : FParallelSurfaceTabDialog(dialog, surface, kParallelSurfaceGeneralPageId) {
    nrc = new uiframe::TEdit(this, kParallelSurfaceNrcEdit, 11);
    auto* range = new FFloat32RangeValidator(0.0f, 1.0f, 11, "%.2f");
    // TransferPage hands over the address of a float, so the validator has to take part in the
    // transfer and convert between number and text.
    range->SetOption(uiframe::voTransfer);
    nrc->SetValidator(range);
    nrc->EnableTransfer();
    nrc->OnNotify = [this](uint32_t code) {
        // Text set by the program can raise EN_CHANGE too; the modified flag keeps a transfer from
        // being taken for a user's edit.
        if (code == uiframe::EN_CHANGE && nrc->IsModified()) NotifyOwnerChanged(true, true);
    };
}

unsigned FParallelSurfaceGeometricsDialog::TransferPage(void* data, int direction) {
    unsigned count = 0;
    if (RVSurface* surface = Surface()) {
        count = nrc->Transfer(&surface->theNRC, direction);
        nrc->ClearModify();
    }
    return count + FParallelSurfaceTabDialog::TransferPage(data, direction);
}

FParallelSurfaceDialog::FParallelSurfaceDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterParallelSurfaceTemplates()),
      FParallelDesignDialog<FSegContDialog>(document, kParallelSurfaceDialogId, "Parallel Cross Section Input") {
    // Columns 2 and 3, Horiz and Z, are lengths whose titles follow the document's units; NRC has
    // no unit.
    unitLabels[0] = std::make_unique<SSColumnUnitLabeler>(2, grid);
    unitLabels[1] = std::make_unique<SSColumnUnitLabeler>(3, grid);
}

FParallelSurfaceDialog::~FParallelSurfaceDialog() { ReleaseCurrentObject(); }

int FParallelSurfaceDialog::NewObject() {
    return NewDesignObject([](FPreferences& preferences, RVDesign* design) -> OdObject* {
        return preferences.NewRVSurface(design, nullptr);
    });
}

void FParallelSurfaceDialog::UpdateUnitLabels() {
    if (!gridSetUp) return;
    const char* unit = FCoordinate().UnitText(GetDocument()->GetUnits());
    for (auto& label : unitLabels) label->Label(unit);
}

void FParallelSurfaceDialog::CreatePages() {
    SetTabCount(2);
    SetTabCaption(0, "General");
    SetTabCaption(1, "Notes");
    SetActiveTabBold(true);
}

void FParallelSurfaceDialog::SetupSurfaceGrid() {
    // Both CreatePage and SetupWindow call this, whichever comes first, so a second call must
    // leave the columns alone.
    if (gridSetUp) return;
    gridSetUp = true;
    static const char* const titles[kSurfaceColumns] = {"Pnt.No", "Horiz", "Z", "NRC", "Notes"};
    static const int32_t widths[kSurfaceColumns] = {12, 12, 12, 10, 70};
    SetupColumns(kSurfaceColumns, titles, widths);
    // Grid columns count from 1 but the title and width arrays from 0: column 5 takes titles[4],
    // "Notes".
    SetColumnType(1, kColumnInteger);
    SetColumnType(2, kColumnNumber1);
    SetColumnType(3, kColumnNumber1);
    SetColumnType(4, kColumnNumber2);
    SetColumnType(5, kColumnText);
    grid->SSSetLock(1, -1, true);
    grid->SSSetColor(1, -1, uiframe::TColor::White, uiframe::TColor::Gray);
}

void FParallelSurfaceDialog::CreatePage(int index, FChildTabDialog*& page) {
    SetupSurfaceGrid();
    if (index == 0) {
        page = new FParallelSurfaceGeometricsDialog(this, current);
        // General hides the notes column, and the Notes page hides columns 2 to 4. Column 1 stays
        // on both, so a row can still be told by its point number.
        static const int hidden[] = {5};
        SetCollapsibleColumns(hidden, 1);
    } else if (index == 1) {
        page = new FParallelSurfaceNotesDialog(this, current);
        static const int hidden[] = {2, 3, 4};
        SetCollapsibleColumns(hidden, 3);
    } else {
        page = nullptr;
    }
}

void FParallelSurfaceDialog::SetupWindow() {
    TakeFirstObjectOrNew();
    FSegContDialog::SetupWindow();
    SetupSurfaceGrid();
    UpdateUnitLabels();
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
}

std::string FParallelSurfaceDialog::GetRowText(OdObject* element, int) {
    auto* point = dynamic_cast<RVSurfacePoint*>(element);
    if (point == nullptr) return {};
    const int units = GetDocument()->GetUnits();
    const char* notes = point->theName.StrGet();
    char row[500];
    std::snprintf(row, sizeof row, "%d\t%f\t%f\t%f\t%s\r", point->theNumber, point->X().GetValue(units),
                  point->Y().GetValue(units), point->theNRC, notes != nullptr ? notes : "");
    return row;
}

// Reads the cells from left to right and stops at the first missing one, so a short row leaves the
// later fields of the point as they were.
void FParallelSurfaceDialog::ParseRowText(const std::string& text, OdObject* element, int row) {
    auto* point = dynamic_cast<RVSurfacePoint*>(element);
    if (text.empty() || point == nullptr) return;
    point->theNumber = static_cast<int16_t>(ReadLeadingInteger(text));
    const int units = GetDocument()->GetUnits();
    const char* cursor = std::strchr(text.c_str(), '\t');
    if (cursor == nullptr) return;
    ReadChangedFloat(cursor, row, 2, point->X(), units);
    // The search starts at cursor itself, so it relies on ReadChangedFloat having moved cursor
    // past the TAB it was given.
    cursor = std::strchr(cursor, '\t');
    if (cursor == nullptr) return;
    ReadChangedFloat(cursor, row, 3, point->Y(), units);
    cursor = std::strchr(cursor, '\t');
    if (cursor == nullptr) return;
    point->theNRC = ReadLeadingNumber(cursor + 1);
    const char* notes = std::strchr(cursor + 1, '\t');
    std::string value = notes != nullptr ? std::string(notes + 1) : std::string();
    // The row's closing carriage return would otherwise become part of the note.
    if (const size_t cr = value.find('\r'); cr != std::string::npos) value.resize(cr);
    point->theName = value.c_str();
}

OdObject* FParallelSurfaceDialog::NewPoint() {
    // Values typed on the page reach the surface first, so the new point is made from its current
    // state.
    TransferCurrentPage();
    if (current == nullptr) return new RVSurfacePoint();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* point = current->NewPoint(preferences, nullptr);
    if (preferences != nullptr) preferences->Forget();
    return point;
}
