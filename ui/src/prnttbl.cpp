// The "Print Tables" dialog and its print loop.
#include <ui/prnttbl.h>

#include <ui/commands.h>
#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>
#include <ui/runmaint.h>
#include <ui/shellservices.h>
#include <ui/tableprinters.h>

#include <appsvc/gauge.h>

#include <nobject/dictclasses.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>
#include <uiframe/services.h>

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// The prompt's text limit (with its terminator).
constexpr unsigned kPromptLimit = 200;

// The outer size is converted here through DluX and DluY, while the control rectangles go to
// Control as plain numbers. The prompt and the list start empty because SetupWindow fills them
// once the window exists.
TDialogTemplate PrintTablesTemplate() {
    TDialogTemplate tpl{"Print Tables", ui_dialog::DluX(258), ui_dialog::DluY(186), {}};
    auto add = [&tpl](int id, TControlKind kind, const char* text, int x, int y, int w, int h) {
        tpl.controls.push_back(Control(id, kind, text, x, y, w, h));
    };
    add(kPrintTablesPrompt, TControlKind::Static, "", 12, 10, 180, 9);
    add(kPrintTablesList, TControlKind::MultiListBox, "", 12, 22, 180, 132);
    add(kPrintTablesSelectAll, TControlKind::Button, "Select ALL", 12, 160, 60, 14);
    add(kPrintTablesUnselectAll, TControlKind::Button, "UnSelect All", 80, 160, 60, 14);
    add(kPrintTablesPrint, TControlKind::DefButton, "Print", 202, 8, 50, 30);
    add(IDCANCEL, TControlKind::Button, "Cancel", 202, 44, 50, 14);
    add(kPrintTablesHelp, TControlKind::Button, "Help", 202, 62, 50, 14);
    return tpl;
}

// Hands the id back unchanged so that the call can stand in the constructor's initializer list:
// the template must be registered before the TDialog base is given its id.
int Registered(int resId) {
    ui_dialog::RegisterOnce(kPrintTablesResource, PrintTablesTemplate());
    return resId;
}

// The printer of the Print button.
QIcon PrinterIcon() {
    QImage image(24, 20, QImage::Format_ARGB32);
    // A new QImage has uninitialized pixels, so it is cleared before painting. The parts overlap
    // and are painted from back to front: the body covers the lower edge of the paper, and the
    // printed sheet covers part of the body.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(6, 1, 12, 7);  // the paper
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(1, 7, 22, 9);  // the body
    p.setBrush(Qt::white);
    p.drawRect(5, 13, 14, 6);  // the printed sheet
    p.drawLine(8, 16, 16, 16);
    return QIcon(QPixmap::fromImage(image));
}

// The number counts from 1, so (2, 5) gives "Printing 2 of 5 selected tables". Even two ints of
// eleven characters need 52 bytes with the terminator, which fits the buffer.
std::string Line1(int number, int count) {
    char text[64];
    std::snprintf(text, sizeof text, "Printing %d of %d selected tables", number, count);
    return text;
}

// The run's results state and parallel-design counter; without preferences neither adds titles.
void ReadOffers(FGVSDocument* run, int32_t& resultsState, int32_t& parallelDesigns) {
    // Both results are set before the early return, so the caller gets defined values without a
    // run or preferences.
    resultsState = 0;
    parallelDesigns = 0;
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    resultsState = preferences->theResultsState;
    parallelDesigns = preferences->theRVDesignCounter;
    // Gives back the reference taken above; both values have been copied out by now, and the
    // object must not be used after this.
    preferences->Forget();
}

}  // namespace

PrintTableDlg::PrintTableDlg(TWindow* parent, FGVSDocument* document, int resId, TModule* module)
    : TDialog(parent, Registered(resId), module), document(document) {
    prompt = new TStatic(this, kPrintTablesPrompt, {}, kPromptLimit);
    selectAllButton = new TButton(this, kPrintTablesSelectAll, "Select ALL");
    unselectAllButton = new TButton(this, kPrintTablesUnselectAll, "UnSelect All");
    tableList = new TListBox(this, kPrintTablesList, true);
    // The list takes no part in the dialog's data transfer; CmPrint reads the selection from it
    // directly.
    tableList->DisableTransfer();
}

PrintTableDlg::~PrintTableDlg() = default;

void PrintTableDlg::SetupWindow() {
    TDialog::SetupWindow();
    prompt->SetText(ProgramString(kMsgSelectTablesToPrint));
    int32_t resultsState = 0, parallelDesigns = 0;
    ReadOffers(document, resultsState, parallelDesigns);
    for (const std::string& title : PrintableTableTitles(resultsState, parallelDesigns))
        tableList->AddString(title);
    if (QWidget* widget = GetWidget()) {
        // The Print button shows a printer above its word.
        for (QAbstractButton* button : widget->findChildren<QAbstractButton*>())
            if (button->property("uiframe.id").toInt() == kPrintTablesPrint) {
                // This button has no TButton member, so it is found among the child widgets by its
                // "uiframe.id" property. The icon size below equals the drawn image, which avoids
                // scaling.
                button->setIcon(PrinterIcon());
                button->setIconSize(QSize(24, 20));
            }
        ui_dialog::AddShadedFrame(widget, 7, 5, 190, 175);
    }
}

bool PrintTableDlg::CanClose() {
    if (helpShown) WinHelp("rkv.hlp", HELP_QUIT, 0);
    return TDialog::CanClose();
}

void PrintTableDlg::CmCancel() {
    // Passing through CanClose makes Cancel shut an open help window too.
    if (CanClose()) Destroy(IDCANCEL);
}

void PrintTableDlg::CmSelectAll() {
    for (int i = 0; i < tableList->GetCount(); ++i) tableList->SetSel(i, true);
}

void PrintTableDlg::CmUnselectAll() {
    for (int i = 0; i < tableList->GetCount(); ++i) tableList->SetSel(i, false);
}

void PrintTableDlg::CmHelp() {
    // Keeps the result of the call, so that CanClose sends HELP_QUIT only after help was really
    // shown.
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// Prints the selected tables one after another behind a gauge. The titles are copied out of the
// list before the window is closed, and the loop works on these copies alone.
void PrintTableDlg::CmPrint() {
    std::vector<int> selected = tableList->GetSelIndexes();
    if (selected.size() > static_cast<std::size_t>(kPrintableTableCount))
        selected.resize(kPrintableTableCount);
    std::vector<std::string> titles;
    for (int index : selected) titles.push_back(tableList->GetString(index));
    // The dialog leaves the screen at once; its window stays until the command returns.
    CloseWindow(IDCANCEL);
    // With nothing selected the command ends here: the dialog is closed and no gauge appears.
    if (titles.empty()) return;

    ApplicationWaitCursor hourglass;
    const int count = static_cast<int>(titles.size());
    // The gauge belongs to the dialog's parent, since the dialog itself has just been closed.
    auto gauge = std::make_unique<FGaugeDialog>(AsFWindow(GetParent()), 0, count,
                                                kPrintTablesGaugeCaption, kGaugeDialogResource);
    gauge->Create();
    gauge->ClearLine1();
    gauge->ClearLine2();
    gauge->EnableOk(false);
    gauge->EnableCancel(true);
    gauge->SetRange(0, count);
    for (int i = 0; i < count; ++i) {
        // Cancel is looked at between tables, so a table in progress is finished first: cancelling
        // during the second of three leaves out the third.
        if (gauge->GetEndCode() == kGaugeCancelled) break;
        // The gauge gets the number of tables already done, the text the current one: for three
        // tables the steps are 0, 1, 2 and the text counts 1, 2, 3. An empty title takes its step
        // but prints nothing.
        gauge->Step(i, 1, false);
        gauge->SetLine1(Line1(i + 1, count));
        gauge->SetLine2("Currently Printing:   " + titles[static_cast<std::size_t>(i)]);
        if (!titles[static_cast<std::size_t>(i)].empty())
            PrintTableByTitle(document, titles[static_cast<std::size_t>(i)]);
    }
    if (gauge->IsOpen()) gauge->CmCancel();
    gauge.reset();
    hourglass.Restore();
    if (GetWidget() != nullptr && GetWidget()->isVisible()) CloseWindow(IDCANCEL);
}

void RegisterPrintTablesCommand() {
    rkvcmd::FCommandTable::Program().Register(
        rkvcmd::CM_PRINTTABLES, {[](FGVSDocument* run) {
                                     // Without a run there is nothing to print, so the command
                                     // does nothing. Otherwise the dialog lives on the stack for
                                     // the duration of Execute.
                                     if (run == nullptr) return;
                                     TApplication* app = TApplication::Current();
                                     PrintTableDlg dialog(app != nullptr ? app->GetMainWindow() : nullptr,
                                                          run);
                                     dialog.Execute();
                                 },
                                 nullptr});
}
