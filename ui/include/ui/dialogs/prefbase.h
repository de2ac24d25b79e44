#pragma once
// The preference dialogs of the Setup menu: small modal dialogs over the run's one stored
// preferences object (FPreferences), taken from the run document when the dialog is made and
// released when it goes.
//
// FPreferencesBaseDialog runs OK, Cancel and Help the same way for every preference dialog:
//   OK      1. without a document or preferences it only closes;
//           2. an input dialog of the run holding unapplied changes (query 37 with 25619) that the
//              user leaves unresolved keeps the dialog open, nothing changed;
//           3. the fields' validators are run first: a refused field shows its message and keeps
//              the dialog open with nothing moved or stored;
//           4. TransferData(0) moves the controls into the preferences;
//           5. a new unit system: the views are told 52 while the document still has the old one;
//           6. the preferences are stored (depth 3; a failure reported, "ui/prefbase" line 145);
//           7. the document takes the preferences' unit system;
//           8. a new unit system: 51; then always 50;
//           9. the run is marked changed, geometry changed exactly when the default ground type
//              changed (a run with results warns 25616 and loses them);
//          10. the dialog closes.
//   Cancel  reloads the preferences from the database (dropping what the dialog changed in
//           memory; a failure reported, line 104) and closes.
//   Help    the dialog's page of "rkv.hlp" (context = its resource id).
//
// FGeneralPreferencesDialog (27600 "General"): units, traffic entry type, default ground type (three
// lists whose index is the stored value), humidity, temperature (stored in deg F), line-of-sight
// distance limit and subsource height (stored in feet). The units list converts the three shown
// values at once. FUserPreferencesDialog (27800 "Run Identification"): the four texts of the run's
// identification (199 characters each at most) and "Popup Help". FInputDefaultsDialog (27700
// "Default Input Objects"): the default object of each input kind, or "<program defaults>".
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <cstdint>

class FGVSDocument;
class FPreferences;
class FFloat32EditConverter;
class FInt16EditConverter;

inline constexpr int kGeneralPreferencesResource = 27600;
inline constexpr int kInputDefaultsResource = 27700;
inline constexpr int kUserPreferencesResource = 27800;
inline constexpr int kPreferencesHelpButton = 998;

// The first entry of every list of the defaults dialog: no default object.
inline constexpr const char* kProgramDefaultsEntry = "<program defaults>";

class FPreferencesBaseDialog : public uiframe::TDialog {
public:
    FPreferencesBaseDialog(uiframe::TWindow* parent, FGVSDocument* document, int resId,
                           uiframe::TModule* module = nullptr);
    // Releases the preferences (Forget).
    ~FPreferencesBaseDialog() override;

    // Moves the controls' values into the preferences (direction 0) or back (1). Nothing without
    // a document or preferences.
    virtual void TransferData(int direction) = 0;
    // Closes the help this dialog opened, then the framework's check (the fields' validators).
    bool CanClose() override;

    void CmOk() override;
    void CmCancel() override;
    void CmHelp();

    FPreferences* Preferences() const { return preferences; }
    FGVSDocument* Document() const { return document; }

    UI_RESPONSE_TABLE(FPreferencesBaseDialog, TDialog,
                      uiframe::EvCommand(kPreferencesHelpButton, &FPreferencesBaseDialog::CmHelp),
                      uiframe::EvCommand(uiframe::IDOK, &FPreferencesBaseDialog::CmOk),
                      uiframe::EvCommand(uiframe::IDCANCEL, &FPreferencesBaseDialog::CmCancel))

protected:
    bool HasData() const { return document != nullptr && preferences != nullptr; }

    FPreferences* preferences = nullptr;
    int32_t unitsAtOpen = 0;
    int32_t groundTypeAtOpen = 0;
    FGVSDocument* document;
    uiframe::TButton* okButton;
    uiframe::TButton* cancelButton;
    bool helpShown = false;
};

class FGeneralPreferencesDialog : public FPreferencesBaseDialog {
public:
    FGeneralPreferencesDialog(uiframe::TWindow* parent, FGVSDocument* document,
                              int resId = kGeneralPreferencesResource, uiframe::TModule* module = nullptr);

    // Fills the three lists in index order, then shows the preferences.
    void SetupWindow() override;
    // In this order: units (read first, so the converted values are taken in the new units),
    // humidity, temperature, distance limit, subsource height, traffic type and ground type.
    void TransferData(int direction) override;
    // A new selection in the units list: the temperature, distance limit and subsource height are
    // taken into the preferences in the shown units and shown again in the new ones.
    void CmUnitsChanged();

    uiframe::TComboBox& TrafficTypeList() { return *trafficList; }
    uiframe::TComboBox& UnitsList() { return *unitsList; }
    uiframe::TComboBox& GroundTypeList() { return *groundList; }
    uiframe::TEdit& HumidityEdit() { return *humidityEdit; }
    FInt16EditConverter& TemperatureEdit() { return *temperatureEdit; }
    FFloat32EditConverter& DistanceLimitEdit() { return *distanceEdit; }
    FFloat32EditConverter& SubsourceHeightEdit() { return *subsourceEdit; }
    int32_t ShownUnits() const { return shownUnits; }

private:
    uiframe::TComboBox* trafficList;
    uiframe::TComboBox* unitsList;
    uiframe::TComboBox* groundList;
    FInt16EditConverter* temperatureEdit;
    uiframe::TEdit* humidityEdit;
    FFloat32EditConverter* distanceEdit;
    FFloat32EditConverter* subsourceEdit;
    int32_t shownUnits = 0;
};

class FUserPreferencesDialog : public FPreferencesBaseDialog {
public:
    FUserPreferencesDialog(uiframe::TWindow* parent, FGVSDocument* document,
                           int resId = kUserPreferencesResource, uiframe::TModule* module = nullptr);

    void SetupWindow() override;
    // Organization, run title, project, analysis by (each at most 199 characters), then the box.
    void TransferData(int direction) override;

    uiframe::TCheckBox& PopupHelpBox() { return *popupHelpBox; }
    uiframe::TEdit& OrganizationEdit() { return *organizationEdit; }
    uiframe::TEdit& RunTitleEdit() { return *runTitleEdit; }
    uiframe::TEdit& ProjectEdit() { return *projectEdit; }
    uiframe::TEdit& AnalysisByEdit() { return *analysisByEdit; }

private:
    uiframe::TCheckBox* popupHelpBox;
    uiframe::TEdit* organizationEdit;
    uiframe::TEdit* runTitleEdit;
    uiframe::TEdit* projectEdit;
    uiframe::TEdit* analysisByEdit;
};

class FInputDefaultsDialog : public FPreferencesBaseDialog {
public:
    FInputDefaultsDialog(uiframe::TWindow* parent, FGVSDocument* document,
                         int resId = kInputDefaultsResource, uiframe::TModule* module = nullptr);

    // Each list: the names of the run's objects of its kind after "<program defaults>"; each shows
    // its default object's name (the receiver list always "<program defaults>").
    void SetupWindow() override;
    // Towards the preferences (direction 0) in the order barrier, building row, contour zone,
    // terrain line, ground zone, receiver, tree zone, roadway: "<program defaults>" releases the
    // default, a name found becomes the default, a name not found keeps it. The receiver defaults
    // change only when the user chose in the receiver list. Direction 1 does nothing.
    void TransferData(int direction) override;

    uiframe::TComboBox& BarrierList() { return *barrierList; }
    uiframe::TComboBox& BuildingList() { return *buildingList; }
    uiframe::TComboBox& ContourZoneList() { return *contourZoneList; }
    uiframe::TComboBox& GroundZoneList() { return *groundZoneList; }
    uiframe::TComboBox& TerrainLineList() { return *terrainLineList; }
    uiframe::TComboBox& ReceiverList() { return *receiverList; }
    uiframe::TComboBox& RoadwayList() { return *roadwayList; }
    uiframe::TComboBox& TreeZoneList() { return *treeZoneList; }

private:
    uiframe::TComboBox* barrierList;
    uiframe::TComboBox* buildingList;
    uiframe::TComboBox* contourZoneList;
    uiframe::TComboBox* groundZoneList;
    uiframe::TComboBox* terrainLineList;
    uiframe::TComboBox* receiverList;
    uiframe::TComboBox* roadwayList;
    uiframe::TComboBox* treeZoneList;
    bool receiverChosen = false;
};

// Registers the openers of commands 149 (defaults), 150 (general), 172 (run identification) and
// 101 (contour levels, contlevdlg.h)
// in the program's command table: each runs its dialog modally on the current run with the main
// window as parent; nothing without a run.
void RegisterPreferenceCommands();
