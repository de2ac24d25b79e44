#pragma once
// The program's command set: the ids of the menu and accelerator commands, the main menu and the
// accelerator table (resource 100), the hints shown in the status bar, and the command table
// through which the views, input dialogs, tables and set-up dialogs (built elsewhere) tell the
// application how to open them. The application's handlers and enablers are in newprapp.h.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <uiframe/frame.h>

class FGVSDocument;

namespace rkvcmd {

// Resource id of the main menu and of the accelerator table.
inline constexpr int kMainMenuResource = 100;

// Commands of the application object (with their menu entries).
inline constexpr uint32_t CM_HELPCONTENTS = 24381;
inline constexpr uint32_t CM_HELPTOOLBUTTON = 262;   // the tool bar's Help button
inline constexpr uint32_t CM_HELPUSING = 24382;
inline constexpr uint32_t CM_HELPPOLICY = 24388;
inline constexpr uint32_t CM_HELPKEYBOARD = 24385;
inline constexpr uint32_t CM_HELPMENUITEMS = 24384;
inline constexpr uint32_t CM_HELPINTRODUCING = 24383;
inline constexpr uint32_t CM_HELPABOUT = 24389;
inline constexpr uint32_t CM_MOVETOOLBAR = 24343;
inline constexpr uint32_t CM_CALCULATEALL = 118;
inline constexpr uint32_t CM_CALCULATEACTIVE = 117;
inline constexpr uint32_t CM_MULTIPLERUNS = 120;
inline constexpr uint32_t CM_TRAFFICTABLE = 276;
inline constexpr uint32_t CM_USERTRAFFICTABLE = 277;
inline constexpr uint32_t CM_PRINTTABLES = 313;
inline constexpr uint32_t CM_RENUMBERPOINTS = 286;
inline constexpr uint32_t CM_CLEANUPRUN = 53;
inline constexpr uint32_t CM_ACCELERATOR309 = 309;  // Ctrl+Alt+S
inline constexpr uint32_t CM_ACCELERATOR310 = 310;  // Ctrl+Alt+M
inline constexpr uint32_t CM_ACCELERATOR311 = 311;  // Ctrl+Shift+D

// Result tables (enabled once results exist).
inline constexpr uint32_t CM_SOUNDLEVELS = 131;
inline constexpr uint32_t CM_DIAGNOSISBYSEGMENT = 274;
inline constexpr uint32_t CM_DIAGNOSISBYVEHICLE = 275;
inline constexpr uint32_t CM_BARRIERDESIGNTABLE = 304;
// Barrier tables.
inline constexpr uint32_t CM_BARRIERDESCRIPTIONS = 134;
inline constexpr uint32_t CM_BARRIERSEGMENTDESCRIPTIONS = 128;
// Input tables.
inline constexpr uint32_t CM_ROADWAYTABLE = 76;
inline constexpr uint32_t CM_RECEIVERTABLE = 154;
inline constexpr uint32_t CM_RECEIVERADJUSTMENTTABLE = 155;
inline constexpr uint32_t CM_BARRIERTABLE = 156;
inline constexpr uint32_t CM_BUILDINGTABLE = 157;
inline constexpr uint32_t CM_TERRAINLINETABLE = 158;
inline constexpr uint32_t CM_GROUNDZONETABLE = 159;
inline constexpr uint32_t CM_TREEZONETABLE = 160;
inline constexpr uint32_t CM_CONTOURZONETABLE = 285;
inline constexpr uint32_t CM_STRUCTUREBARRIERTABLE = 270;
inline constexpr uint32_t CM_REFLECTORBARRIERTABLE = 271;
// Input dialogs.
inline constexpr uint32_t CM_BUILDINGDIALOG = 68;
inline constexpr uint32_t CM_BARRIERDIALOG = 67;
inline constexpr uint32_t CM_GROUNDZONEDIALOG = 70;
inline constexpr uint32_t CM_TERRAINLINEDIALOG = 69;
inline constexpr uint32_t CM_RECEIVERDIALOG = 66;
inline constexpr uint32_t CM_ROADWAYDIALOG = 65;
inline constexpr uint32_t CM_TREEZONEDIALOG = 71;
inline constexpr uint32_t CM_EMISSIONDIALOG = 77;
inline constexpr uint32_t CM_CONTOURZONEDIALOG = 72;
inline constexpr uint32_t CM_TRAFFICDIALOG = 64;
// Views.
inline constexpr uint32_t CM_PLANVIEW = 60;
inline constexpr uint32_t CM_PERSPECTIVEVIEW = 58;
// Set-up dialogs.
inline constexpr uint32_t CM_INPUTDEFAULTS = 149;
inline constexpr uint32_t CM_GENERALPREFERENCES = 150;
inline constexpr uint32_t CM_RUNIDENTIFICATION = 172;
inline constexpr uint32_t CM_CONTOURLEVELS = 101;

// Commands of the framework's parts: the document manager, the frame, the MDI client.
inline constexpr uint32_t CM_FILENEW = 24331;
inline constexpr uint32_t CM_FILEOPEN = 24332;
inline constexpr uint32_t CM_FILESAVE = 24333;
inline constexpr uint32_t CM_FILESAVEAS = 24334;
inline constexpr uint32_t CM_FILECLOSE = 24339;
inline constexpr uint32_t CM_EXIT = 24310;
inline constexpr uint32_t CM_FILEPRINT = 24337;
inline constexpr uint32_t CM_FILEPRINTERSETUP = 24338;
inline constexpr uint32_t CM_FILEPRINTPREVIEW = 24340;
inline constexpr uint32_t CM_CASCADECHILDREN = 24361;
inline constexpr uint32_t CM_TILECHILDREN = 24362;          // "Tile Vertical"
inline constexpr uint32_t CM_TILECHILDRENHORIZ = 24363;     // "Tile Horizontal"
inline constexpr uint32_t CM_ARRANGEICONS = 24364;
inline constexpr uint32_t CM_CLOSECHILDREN = 24365;

// The main menu (resource 100): every pop-up and item with its text and command id.
const uiframe::TMenuDescr& MainMenu();
// The accelerator table (resource 100).
const std::vector<uiframe::TAccelerator>& MainAccelerators();
// The accelerators that the menu does not already give through the shortcut texts of its items
// (installing both would make the key ambiguous and run neither).
std::vector<uiframe::TAccelerator> AcceleratorsBeyondMenu(const uiframe::TMenuDescr& menu,
                                                          const std::vector<uiframe::TAccelerator>& table);
// Every command id of a menu, depth first in menu order.
std::vector<uint32_t> MenuCommandIds(const uiframe::TMenuDescr& menu);
// The command id of a pop-up's first item (0 when that item is a separator or a pop-up, which have
// none): the hint shown while the pop-up itself is highlighted.
uint32_t FirstItemId(const std::vector<uiframe::TMenuItem>& popup);

// What opens one command on the current run: the handler, and optionally the opener's own
// enabler. The run is null for commands that need none (Cleanup Run, the batch dialog).
struct FCommandOpener {
    std::function<void(FGVSDocument* run)> open;
    // Whether the command may run now (null: whenever the command's own rule allows it).
    std::function<bool(FGVSDocument* run)> enabled;
};

// The program's command table: command id -> opener, and table title -> opener for the tables
// that a command chooses at run time (the traffic tables). Later parts of the program register
// their openers at start-up; a command without one stays greyed and keeps its hint.
class FCommandTable {
public:
    // The program's one table.
    static FCommandTable& Program();

    // Adds or replaces the opener of command id.
    void Register(uint32_t id, FCommandOpener opener);
    void Unregister(uint32_t id);
    // The opener of id, null when none was registered.
    const FCommandOpener* Find(uint32_t id) const;

    // The same for a table by its title (for example "Traffic Input Table, Ldn, RKV Vehicles").
    void RegisterTable(const std::string& title, FCommandOpener opener);
    void UnregisterTable(const std::string& title);
    const FCommandOpener* FindTable(const std::string& title) const;

    // Forgets every opener (tests).
    void Clear();

private:
    std::map<uint32_t, FCommandOpener> commands;
    std::map<std::string, FCommandOpener> tables;
};

// The traffic input table a traffic command opens for a run's traffic descriptor (0 LAeq1h
// volumes, 1 LAeq1h percentages, 2 Ldn, 3 Lden); userDefined for command 277. Empty for any other
// descriptor.
std::string TrafficTableTitle(int32_t descriptor, bool userDefined);

}  // namespace rkvcmd
