#pragma once
// The "Print Tables" dialog (PrintTableDlg, template 1542): the run's printable tables in one
// list with multiple selection (titles 1-15 always, 16-19 with sound results, 20-23 with
// parallel-barrier designs; tableprinters.h), "Select ALL" and "UnSelect All", and Print, which
// closes the dialog and prints the selected tables one after the other under a progress dialog
// ("Printing Selected Tables...") whose Cancel is looked at before each table. Each title prints
// through PrintTableByTitle; one that prints nothing gets the box "Unable to Print Table" and the
// next table follows.
//
// The application's command 313 "Print Tables..." runs the dialog modally on the current run
// (RegisterPrintTablesCommand).
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

class FGVSDocument;

inline constexpr int kPrintTablesResource = 1542;
inline constexpr int kPrintTablesList = 100;
inline constexpr int kPrintTablesUnselectAll = 102;
inline constexpr int kPrintTablesSelectAll = 103;
inline constexpr int kPrintTablesPrompt = 104;
inline constexpr int kPrintTablesPrint = 51;
inline constexpr int kPrintTablesHelp = 998;
// The prompt above the list: "Select Tables to Print".
inline constexpr int kMsgSelectTablesToPrint = 25685;
inline constexpr const char* kPrintTablesGaugeCaption = "Printing Selected Tables...";

class PrintTableDlg : public uiframe::TDialog {
public:
    PrintTableDlg(uiframe::TWindow* parent, FGVSDocument* document,
                  int resId = kPrintTablesResource, uiframe::TModule* module = nullptr);
    ~PrintTableDlg() override;

    // The prompt (25685) and the titles offered for the run's preferences.
    void SetupWindow() override;
    // Closes the help this dialog opened, then the framework's check.
    bool CanClose() override;

    void CmCancel() override;
    void CmSelectAll();
    void CmUnselectAll();
    // Closes the dialog and prints the selected tables (none selected: nothing more).
    void CmPrint();
    void CmHelp();

    uiframe::TListBox& TableList() { return *tableList; }
    uiframe::TStatic& Prompt() { return *prompt; }

    UI_RESPONSE_TABLE(PrintTableDlg, TDialog,
                      uiframe::EvCommand(uiframe::IDCANCEL, &PrintTableDlg::CmCancel),
                      uiframe::EvCommand(kPrintTablesSelectAll, &PrintTableDlg::CmSelectAll),
                      uiframe::EvCommand(kPrintTablesUnselectAll, &PrintTableDlg::CmUnselectAll),
                      uiframe::EvCommand(kPrintTablesPrint, &PrintTableDlg::CmPrint),
                      uiframe::EvCommand(kPrintTablesHelp, &PrintTableDlg::CmHelp))

private:
    uiframe::TStatic* prompt;
    uiframe::TButton* selectAllButton;
    uiframe::TButton* unselectAllButton;
    uiframe::TListBox* tableList;
    FGVSDocument* document;
    bool helpShown = false;
};

// Command 313 of the application: the dialog on the current run, with the main window as parent.
void RegisterPrintTablesCommand();
