#pragma once
// The Import DXF File command of the input views and the installation of the DXF imports into
// ui's seam table. The whole import runs in one transaction nested in the run's editing one:
// cancel or a failure aborts it and the run's DXF polylines are as before; the background
// removed first stays removed.
#include <cstdint>
#include <string>

class FGaugeDialog;
class FInputObjectView;
class FTGData;
class FWindow;
class OdBase;

// "DXF Message File Not Found."
inline constexpr int kMsgDXFMessageFileMissing = 25020;
// "If you continue you will destroy all existing Imported DXF Data.  Do you Wish to Continue?"
inline constexpr int kMsgDXFDestroyPrevious = 25021;
// "Building Entities for DXF Objects..."
inline constexpr int kMsgDXFBuildingEntities = 25031;
// The message file whose presence in the program directory the command checks.
inline constexpr const char* kDXFMessageFile = "DXFMSG.DAT";

// The file question of the command. The program installs the file-open dialog with its check box;
// until then the console form chooses no file.
class FDXFFileUi {
public:
    virtual ~FDXFFileUi() = default;
    // Asks for an existing *.dxf file over window; → true for OK with *path and *background set.
    virtual bool AskDXFFile(FWindow* window, std::string* path, bool* background) = 0;
};
FDXFFileUi& CurrentDXFFileUi();
// Installs ui (null: the console one); → the previous one (never null).
FDXFFileUi* SetDXFFileUi(FDXFFileUi* ui);

// The command: message file check (25020), file question, progress "Importing DXF", background
// wipe, question 25021 when the run has DXF polylines, the importer by the answer, its entities and
// blocks moved into drawing, the polylines' screen entities rebuilt, views told to redraw, zoom.
// → true when an import ran to the end.
bool ImportDXFFile(FInputObjectView* view, bool* background, FTGData* drawing);

// Removes the screen entities of every DXF polyline of the run from drawing; the gauge may be
// null. → 0, or the status of the failing get (reported).
int RemoveDXFObjectEntities(OdBase* database, FTGData* drawing, FGaugeDialog* gauge);

// Fills ui's seam table entry of the DXF file import and installs the windowed units and file
// questions (the program calls it once at start-up).
void InstallDXFImports();
