#pragma once
// "Emission Input" (template 31700, view "User-defined Vehicles"): the input dialog of the run's one
// emission object, whose elements are the four user-defined vehicles User1..User4. Each grid row is
// one element: the vehicle's name (locked, grey), the similar standard type (a drop-down list of
// "Auto" .. "Motorcycle" and "Unknown"), the minimum level, the reference level and the slope, stored
// as typed (no units). The one page "General" holds the notes; the name combo box is hidden, New,
// Delete and the row commands do nothing, so the grid always shows exactly the stored elements.
// An Apply that stored something tells the other views with notification 46.
//
// Row text: "%s\t%s\t%f\t%f\t%f\r" (vehicle name, similar type name, minimum level, reference level,
// slope). A name read back that is none of VehicleTypeNames becomes 9 ("Unknown"); fields that the
// row does not reach keep their values. Database errors are reported with source "ui/emisdlg".
#include <ui/dialogs/sgcntdlg.h>
#include <ui/dialogs/tabpages.h>

#include <nobject/dictclasses.h>

#include <string>

inline constexpr int kEmissionDialogId = 31700;
inline constexpr int kEmissionGeneralPageId = 31770;
inline constexpr int kEmissionNotesEdit = 210;

// The page base: the emission object and the (hidden) name combo box 200.
class FEmissionTabDialog : public FNamedObjectTabDialog {
public:
    FEmissionTabDialog(FTabDialog* dialog, OdObject* emission, int resId);
    // The framework's set-up, then the name combo box hidden: a run has one emission object.
    void SetupWindow() override;

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<FEmission*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<FEmission*>(o)->theNotes; }
};

// "General": the notes (210).
class FEmissionNotesDialog : public FNotesPage<FEmissionTabDialog> {
public:
    FEmissionNotesDialog(FTabDialog* dialog, OdObject* emission)
        : FNotesPage<FEmissionTabDialog>(dialog, emission, kEmissionGeneralPageId, kEmissionNotesEdit) {}
};

// The row text of an element and its reading (see the head of the file).
std::string FormatEmissionRow(const FEmissionElementStruct& element);
void ParseEmissionRow(const std::string& text, FEmissionElementStruct& element);

class FEmissionDialog : public FSegContDialog {
public:
    explicit FEmissionDialog(FGVSDocument& document);
    ~FEmissionDialog() override;

    const char* GetViewName() const override { return "User-defined Vehicles"; }
    int GetTypeIndex() override { return -1; }
    std::string GetGridTitle() override { return "Emission: <name>   "; }

    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return nullptr; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    void SetCurrentObject(OdObject* object) override { current = static_cast<FEmission*>(object); }
    FEmission* Current() const { return current; }
    // FPreferences::NewEmission, assigned to the run database (an error is reported; the object
    // stays current, unassigned).
    int NewObject() override;
    OdObjectSet* NewObjectSet() override;

    // Without a change nothing is stored and nobody told; after a successful Apply the other views
    // get notification 46.
    bool Apply(bool force) override;
    void SetEditing(bool changed, bool affectsResults) override;
    unsigned Transfer(void* buffer, int direction) override;
    void SetupWindow() override;
    void CreatePages() override;
    void CreatePage(int index, FChildTabDialog*& page) override;

    OdObjectSet* GetPointSet() override { return current != nullptr ? &current->theElements : nullptr; }
    std::string GetRowText(OdObject* element, int row) override;
    void ParseRowText(const std::string& text, OdObject* element, int row) override;
    // The page's fields first; then an element for vehicle 5 with similar type 0.
    OdObject* NewPoint() override;

    // The set of elements never changes here.
    void InsertRow() override {}
    void AppendRow() override {}
    void DeleteRow() override {}
    void CmNew() override {}
    void CmDelete() override {}
    void CeRowCommand(uiframe::TCommandEnabler& ce) { ce.Enable(false); }

    UI_RESPONSE_TABLE(FEmissionDialog, FSegContDialog,
                      uiframe::EvCommandEnable(CM_GRID_INSERTROW, &FEmissionDialog::CeRowCommand),
                      uiframe::EvCommandEnable(CM_GRID_DELETEROW, &FEmissionDialog::CeRowCommand),
                      uiframe::EvCommandEnable(CM_GRID_APPENDROW, &FEmissionDialog::CeRowCommand))

private:
    void DisableObjectButtons();

    FEmission* current = nullptr;
};
