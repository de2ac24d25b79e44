#pragma once
// The shape that the point-list input dialogs share (building rows, terrain lines, tree zones, ground
// and contour zones): one current object of class ObjectClass (a polyline of named points with a name and
// notes), a point grid of four columns (point number, locked and grey; X, Y and Z as numbers with
// one decimal in the run's length unit, the unit appended to their titles), two tabs "General" and
// "Notes" (the Notes page collapses every grid column, the row headers with them), and the page base
// FPointListTabDialog<Object> with the name combo box.
//
// A dialog supplies its view name, kind index, grid title, the Z column's title and width, how a new
// object is made (NewObject) and its General page; everything else is here. The current object is
// owned by the dialog: one never stored is deleted when it goes, a stored one forgotten.
//
// Grid row text: "%d\t%f\t%f\t%f\r" (point number, then x, y and z in the run's display unit). A row
// read back sets the point number (the leading integer, in 16 bits) and, column by column up to the
// first missing TAB, only the coordinates whose cells carry the edit mark.
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/sgcntdlg.h>
#include <ui/dialogs/tabpages.h>
#include <ui/dialogs/validtrs.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

#include <uiframe/dialog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// The layout of the point-list dialog templates: resId gets the main template with caption, the
// two page templates come from the dialog (PointListPageTemplate gives their common part: the name
// combo box 200 with its label).
void RegisterPointListTemplate(int resId, const char* caption);
uiframe::TDialogTemplate PointListPageTemplate();
// Adds the controls of a notes page (label and multi-line edit notesId) to a page template.
void AddNotesControls(uiframe::TDialogTemplate& page, int notesId);
inline constexpr int kNameComboId = 200;

// Tab indexes of the point-list dialogs.
inline constexpr int kGeneralTab = 0;
inline constexpr int kNotesTab = 1;

// The page base of a point-list dialog: the object and the name combo box (200) with nameLimit - 1
// characters.
template <class ObjectClass>
class FPointListTabDialog : public FNamedObjectTabDialog {
public:
    FPointListTabDialog(FTabDialog* dialog, OdObject* object, int resId, unsigned nameLimit)
        : FNamedObjectTabDialog(dialog, object, resId, kNameComboId, nameLimit) {}
    ObjectClass* Current() const { return static_cast<ObjectClass*>(object); }

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<ObjectClass*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<ObjectClass*>(o)->theNotes; }
};

// What distinguishes one point-list dialog from another in its grid.
struct FPointListColumns {
    const char* zTitle; // "Z(ground)" or "Z"; null: no Z column (three columns in all)
    int zWidth;         // 16 or 10
};

template <class ObjectClass, class AllSet>
class FPointListDialog : public FSegContDialog {
public:
    FPointListDialog(FGVSDocument& document, int resId, FPointListColumns columns)
        : uiframe::TDialog(nullptr, resId), FSegContDialog(document, nullptr, resId), columns(columns)
    {
        for (int i = 0; i < 3; ++i) unitLabels[i] = std::make_unique<SSColumnUnitLabeler>(i + 2, grid);
    }
    ~FPointListDialog() override { ReleaseCurrentObject(); }

    // ---- the current object ----
    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return current; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    void SetCurrentObject(OdObject* object) override { current = static_cast<ObjectClass*>(object); }
    ObjectClass* Current() const { return current; }

    OdObjectSet* NewObjectSet() override
    {
        OdBase* base = GetDocument() != nullptr ? GetDocument()->GetBase() : nullptr;
        return base != nullptr ? new AllSet(base) : nullptr;
    }

    // ---- the grid ----
    OdObjectSet* GetPointSet() override { return current != nullptr ? current->GetPointSet() : nullptr; }

    std::string GetRowText(OdObject* element, int) override
    {
        auto* point = static_cast<FPoint*>(element);
        if (point == nullptr) return {};
        const int units = GetDocument()->GetUnits();
        char row[200];
        if (columns.zTitle == nullptr)
            std::snprintf(row, sizeof row, "%d\t%f\t%f\r", point->theNumber, point->X().GetValue(units),
                          point->Y().GetValue(units));
        else
            std::snprintf(row, sizeof row, "%d\t%f\t%f\t%f\r", point->theNumber, point->X().GetValue(units),
                          point->Y().GetValue(units), point->Z().GetValue(units));
        return row;
    }

    void ParseRowText(const std::string& text, OdObject* element, int row) override
    {
        auto* point = static_cast<FPoint*>(element);
        if (text.empty() || point == nullptr) return;
        point->theNumber = static_cast<int16_t>(ReadLeadingInteger(text));
        const int units = GetDocument()->GetUnits();
        FCoordinate* coordinates[3] = {&point->X(), &point->Y(), &point->Z()};
        const char* cursor = text.c_str();
        for (int column = 2; column <= ColumnCount(); ++column) {
            cursor = std::strchr(cursor, '\t');
            if (cursor == nullptr) return;
            ReadChangedFloat(cursor, row, column, *coordinates[column - 2], units);
        }
    }

    // The page's values first; then the object's next point, or a plain named point without one.
    OdObject* NewPoint() override
    {
        TransferCurrentPage();
        FPreferences* preferences = GetDocument()->GetRunPreferences();
        OdObject* point = nullptr;
        if (current != nullptr)
            point = current->NewPoint(preferences, nullptr);
        else
            point = NewPlainPoint();
        if (preferences != nullptr) preferences->Forget();
        return point;
    }

    void UpdateUnitLabels() override
    {
        const char* unit = FCoordinate().UnitText(GetDocument()->GetUnits());
        for (int i = 0; i < ColumnCount() - 1; ++i) unitLabels[i]->Label(unit);
    }

    // ---- pages ----
    void CreatePages() override
    {
        SetTabCount(2);
        SetTabCaption(kGeneralTab, "General");
        SetTabCaption(kNotesTab, "Notes");
        SetActiveTabBold(true);
    }

    void CreatePage(int index, FChildTabDialog*& page) override
    {
        if (index == kNotesTab) {
            page = MakeNotesPage();
            static const int all[] = {1, 2, 3, 4};
            SetCollapsibleColumns(all, ColumnCount());
        } else {
            page = MakeGeneralPage();
            SetCollapsibleColumns(nullptr, 0);
        }
    }

    // Fills the name list and makes the first object current (a new one when there is none), then
    // the framework's set-up and the grid's columns.
    void SetupWindow() override
    {
        OdObject* first = FillNameList(nameList);
        if (first == nullptr) {
            NewObject();
        } else {
            ReleaseCurrentObject();
            SetCurrentObject(first);
        }
        FSegContDialog::SetupWindow();
        static const char* const titles[] = {"Pnt. #", "X", "Y", nullptr};
        const char* columnTitles[4] = {titles[0], titles[1], titles[2], columns.zTitle};
        const int32_t widths[4] = {8, 10, 10, columns.zWidth};
        SetupColumns(ColumnCount(), columnTitles, widths);
        SetColumnType(1, kColumnInteger);
        for (int column = 2; column <= ColumnCount(); ++column) SetColumnType(column, kColumnNumber1);
        if (grid != nullptr) {
            grid->SSSetLock(1, -1, true);
            grid->SSSetColor(1, -1, uiframe::TColor::White, uiframe::TColor::Gray);
        }
        UpdateUnitLabels();
        SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
    }

    // 4 with a Z column, else 3.
    int ColumnCount() const { return columns.zTitle != nullptr ? 4 : 3; }

protected:
    // The point made for a new row while there is no current object.
    virtual OdObject* NewPlainPoint() { return new FNamedPoint(); }
    virtual FChildTabDialog* MakeGeneralPage() = 0;
    virtual FChildTabDialog* MakeNotesPage() = 0;

    // Gives back the current object and makes made (may be null) current, assigned to the run
    // database; an assignment error is reported with module. → the database status.
    int TakeNewObject(ObjectClass* made, const char* module)
    {
        ReleaseCurrentObject();
        current = made;
        if (current == nullptr) return -2023;
        OdBase* base = GetDocument()->GetBase();
        const int r = current->Assign(base);
        if (r < 0) ReportDbError(AsServiceWindow(this), r, module, __LINE__);
        return r;
    }

    ObjectClass* current = nullptr;
    FPointListColumns columns;
    // The titles of grid columns 2 to 4 with the length unit.
    std::unique_ptr<SSColumnUnitLabeler> unitLabels[3];
};
