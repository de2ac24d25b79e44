#pragma once
// FTableView: the frame of every spreadsheet table of a run, a read-only MDI view of the run
// document. The table writes its header cells into the top grid rows (SetupHeader) and makes the
// rows of its objects (AddObjectRows, FillFromDatabase); the framework captures the header as
// header rows (LayoutHeaderRows, with the placeholders of the run title block expanded), runs the
// grid in virtual mode (rows are rendered only when the grid asks: 0x512 with a block of rows,
// released on 0x514), keeps the rows in step with the run on the view notifications (21 select,
// 23 added, 24 deleted, 25 changed, 6 revert, 50 preferences, 51 units) and carries the commands of
// every table: Copy 24323, Hide Rows 292, Show All Rows 291, Export 127, Print 24337, Zoom In 54.
//
// Row list and grid: the row at list index i shows in grid row i + 1; the grid's virtual row count
// is always the list's size. Rows below GetHeaderRows() are the header block.
#include <tables/rows.h>

#include <ui/gvsview.h>

#include <spread/spread.h>

#include <uiframe/dialog.h>
#include <uiframe/messages.h>

#include <cstdint>
#include <string>

class FGVSDocument;
class FPolylineObject;
class OdObject;

namespace uiframe {
class TPrinter;
}

// Command ids of the tables.
inline constexpr uint32_t CM_TABLE_COPY = 24323;
inline constexpr uint32_t CM_TABLE_HIDEROWS = 292;
inline constexpr uint32_t CM_TABLE_SHOWALLROWS = 291;
inline constexpr uint32_t CM_TABLE_EXPORT = 127;
inline constexpr uint32_t CM_TABLE_PRINT = 24337;
inline constexpr uint32_t CM_TABLE_PRINTPREVIEW = 24340;
inline constexpr uint32_t CM_TABLE_ZOOMIN = 54;
// The grid's control id in every table dialog.
inline constexpr int kTableGridId = 1401;

// The grid of a table view.
class FSpreadSheet : public spread::TSpread {
public:
    FSpreadSheet(uiframe::TWindow* parent, int id, uiframe::TModule* module = nullptr)
        : spread::TSpread(parent, id, module) {}
};

// The dialog part of a table: the dialog of resource resId whose one control is the grid.
class FTableDialog : public uiframe::TDialog, public uiframe::TMessageHandler {
public:
    FTableDialog(uiframe::TWindow* parent, int resId, int gridId, uiframe::TModule* module = nullptr);
    ~FTableDialog() override;

protected:
    FSpreadSheet* grid = nullptr;
};

// Redraw off for a batch of grid changes, on again at its end.
class RedrawOff {
public:
    explicit RedrawOff(spread::TSpread* grid) : grid(grid) {
        if (grid) grid->SSSetBool(spread::SSB_REDRAW, false);
    }
    ~RedrawOff() {
        if (grid) grid->SSSetBool(spread::SSB_REDRAW, true);
    }

private:
    spread::TSpread* grid;
};

// Registers the dialog template of a table (caption, one grid 1401 filling it) once per resource.
void RegisterTableDialog(int resId, const std::string& caption);

class FTableView : public FTableDialog, public FGVSView {
public:
    // The dialog of resource resId (registered with RegisterTableDialog) on the run document.
    FTableView(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module = nullptr);
    ~FTableView() override;

    // ---- what a table supplies ----
    // Extra run title rows beyond six.
    virtual int GetExtraTitleRows() { return 0; }
    // Writes the header cells into grid rows 1 .. n; → n.
    virtual int SetupHeader() = 0;
    // Rows up to the end of the last row group.
    virtual int GetRowCount() = 0;
    virtual const char* GetTableType() { return "<type>"; }
    virtual const char* GetTableTitle() { return "<unnamed>"; }
    // Version of the results shown (result tables); empty here.
    virtual std::string GetCalculationVersion() { return {}; }
    virtual std::string GetDesignName() { return {}; }
    // Vehicle type digit of the header code %v; 9 names none.
    virtual int GetVehicleType(char digit) { return 9; }
    // Whether a notification record concerns the table; false here.
    virtual bool AcceptsObject(ViewNotificationStruct* record) { return false; }
    // Makes the rows of one object and inserts them; with locate the table first recounts where
    // its groups end.
    virtual void AddObjectRows(FPolylineObject* object, bool locate) {}
    // Sets the insert positions for the rows of the object of ref.
    virtual void LocateObjectRows(const OdOnDemand& ref) {}
    // Adds the rows of every object of the table.
    virtual void FillFromDatabase() {}
    // Prints the table (rows in the selection of two or more rows, else all; hidden rows too) on
    // the application's printer; with restore the screen comes back as it was. → the printer's
    // result.
    virtual bool PrintTable(bool restore);
    virtual bool HasDesign() { return false; }

    // ---- the framework ----
    FGVSDocument* GetRunDocument() const { return GetGVSDocument(); }
    int GetHeaderRows() const { return headerRows; }
    int GetColumnCount() const { return columnCount; }
    FSpreadSheet* GetGrid() const { return grid; }
    FSpreadRowList& GetRows() { return rows; }
    bool AreRowsHidden() const { return rowsHidden; }
    // The unit system of the document now (0 English, 1 metric).
    int GetUnits() const;
    FNoteRow* NewNoteRow(OdObject* object, OdObject* point) { return new FNoteRow(object, point); }
    // Deletes every row of the object (and its grid row); → whether one was removed.
    bool RemoveObjectRows(const OdOnDemand& ref);
    // Inserts a grid row for every row of the object and shows it.
    void InsertObjectRows(const OdOnDemand& ref, tablestream& stream);
    // Shows again every changed row that is not hidden.
    void RedisplayChangedRows();
    // The header block: captures grid rows 1 .. H as header rows and lays them out.
    void LayoutHeaderRows();
    int GetTitleRowCount() { return 6 + GetExtraTitleRows(); }

    // ---- commands ----
    void CmCopy();
    void CmHideRows();
    void CmShowAllRows();
    // Export 127: the save dialog "Export Table", then one line per data row of an object.
    void ExportTable();
    // Writes the export into path (through a temporary file beside it, renamed when complete).
    // → 0, or the errno of the failure; nothing is left behind on failure.
    int ExportTo(const std::string& path);
    void CmPrint() { PrintTable(true); }
    void CmPrintPreview() {}
    void CmZoomIn();
    void CeAlways(uiframe::TCommandEnabler& ce);

    // ---- grid messages ----
    bool VQueryData(spread::SS_VQUERYDATA& query);
    bool VClearData(const spread::SS_VCLEARDATA& offer);
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

    // ---- the view ----
    uiframe::TWindow* GetWindow() override { return this; }
    bool VnIsWindow(uiframe::TWindow* window);
    bool SetDocTitle(const std::string& documentName, int index) override;
    const char* GetViewType() const override { return "Table Dialog"; }
    bool VnIsDirty() override { return false; }
    bool VnCommit(bool force) override { return true; }
    bool VnRevert(bool clear) override { return Rebuild(clear); }
    virtual bool Rebuild(bool clear);
    bool VnSelect(ViewNotificationStruct* record) override;
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override;
    bool VnPreferencesChanged(void* record) override;
    bool VnUnitsChanged(void* record) override;
    bool Notify(int event, intptr_t item) override;
    bool CanClose() override { return true; }
    // The table is made with the MDI child frame that holds it.
    bool AutoCreate() const override { return true; }
    // Closes the table: its MDI child frame with it when it has one.
    void CloseWindow(int retVal) override;
    void SetupWindow() override;
    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;

    // The process-wide state of a print: true while a table print runs (VQueryData then leaves
    // hidden rows shown).
    static bool IsPrinting();
    // The printer the tables print on (null: the application's, else a default set-up).
    static void SetPrinter(uiframe::TPrinter* printer);
    static uiframe::TPrinter* GetPrinter();

    UI_RESPONSE_TABLE(FTableView, FTableDialog,
                      uiframe::EvCommandEnable(CM_TABLE_COPY, &FTableView::CeAlways),
                      uiframe::EvCommandEnable(CM_TABLE_HIDEROWS, &FTableView::CeAlways),
                      uiframe::EvCommandEnable(CM_TABLE_EXPORT, &FTableView::CeAlways),
                      uiframe::EvCommandEnable(CM_TABLE_SHOWALLROWS, &FTableView::CeAlways),
                      uiframe::EvCommand(CM_TABLE_PRINT, &FTableView::CmPrint),
                      uiframe::EvCommand(CM_TABLE_PRINTPREVIEW, &FTableView::CmPrintPreview),
                      uiframe::EvCommand(CM_TABLE_COPY, &FTableView::CmCopy),
                      uiframe::EvCommand(CM_TABLE_HIDEROWS, &FTableView::CmHideRows),
                      uiframe::EvCommand(CM_TABLE_SHOWALLROWS, &FTableView::CmShowAllRows),
                      uiframe::EvCommand(CM_TABLE_EXPORT, &FTableView::ExportTable),
                      uiframe::EvCommand(CM_TABLE_ZOOMIN, &FTableView::CmZoomIn))

protected:
    // The grid's settings and the header (SetupHeader).
    void SetupGrid();
    // Removes a trailing empty-table line (and its grid row).
    void RemoveEmptyLine();
    // Appends the empty-table line when only header rows remain; → whether it did.
    bool AddEmptyLineIfEmpty();
    // Header rows written again from grid row first on (with data: the data rows shown again).
    void RefreshRows(int first, bool data);
    // Selects grid row r whole.
    void SelectGridRow(int row);

    int32_t columnCount = 1;
    int32_t headerRows = 7;
    bool rowsHidden = false;
    FSpreadRowList rows;
};

// Today's date as the header and the page footer show it: day, full month name, year
// ("15 December 2026").
std::string TableDateText();

// Reports a database status of the framework ("tables/gentbl").
inline constexpr const char* kGentblSource = "tables/gentbl";
