// The batch calculation: the Calculation Manager dialog, its log document and the Multiple Runs
// opener.
#include <ui/batchcalc.h>

#include <ui/commands.h>
#include <ui/gvsdoc.h>
#include <ui/newprapp.h>
#include <ui/odaxdoc.h>
#include <ui/shellservices.h>

#include <appsvc/batchjob.h>

#include <calcsnd/calculatesound.h>
#include <calcsnd/calcstream.h>

#include <uiframe/application.h>
#include <uiframe/commdlg.h>
#include <uiframe/frame.h>
#include <uiframe/services.h>

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// ResetBatch puts this caption on the button and ShowContinue replaces it with the next one after
// a cancelled batch.
constexpr const char* kStart = "Start";
constexpr const char* kContinue = "Continue";
constexpr const char* kRunNameColumn = "Run Name";
constexpr int kRunNameWidth = 300;
// DrawStatusPicture uses fixed coordinates laid out for a square of 16, so changing this value
// alone would not scale the shapes.
constexpr int kPictureSize = 16;
constexpr const char* kHelpFile = "rkv.hlp";

// The dialog's constructor attaches its button and list objects by these same control ids, so an
// id changed here must change there too.
const TDialogTemplate& CalculationManagerTemplate() {
    static const TDialogTemplate tpl{
        "Calculation Manager",
        ui_dialog::DluX(303),
        ui_dialog::DluY(171),
        {Control(kBatchRunListId, TControlKind::ListWindow, "", 6, 7, 230, 96),
         Control(kBatchAddRunsId, TControlKind::Button, "&Add Runs...", 248, 19, 50, 14),
         Control(kBatchRemoveRunId, TControlKind::Button, "Remove Run", 248, 62, 50, 14),
         Control(kBatchRemoveAllId, TControlKind::Button, "Remove All", 248, 83, 50, 14),
         Control(kBatchStartId, TControlKind::DefButton, kStart, 248, 114, 50, 14),
         Control(IDCANCEL, TControlKind::Button, "Cancel", 248, 132, 50, 14),
         Control(kBatchHelpId, TControlKind::Button, "Help", 248, 150, 50, 14),
         Control(kBatchOptionsGroupId, TControlKind::GroupBox, "Calculate Options", 7, 118, 234, 46),
         Control(-1, TControlKind::Static, "Receivers to Calculate:", 19, 137, 88, 9),
         Control(kBatchAllId, TControlKind::RadioButton, "All ", 111, 136, 26, 12),
         Control(kBatchActiveId, TControlKind::RadioButton, "Active", 149, 136, 36, 12)}};
    return tpl;
}

// Hands resId back unchanged so that it can be called inside the constructor's initializer, which
// gets the template registered before the TDialog base is built.
int RegisteredTemplate(int resId) {
    ui_dialog::RegisterOnce(kCalcSelectRunsDialogResource, CalculationManagerTemplate());
    return resId;
}

QImage DrawStatusPicture(int status) {
    QImage image(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (status) {
    case kRunWaiting:
        p.setPen(QPen(QColor(110, 110, 110), 1.5));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case kRunRunning: {
        QPainterPath arrow;
        arrow.moveTo(3, 5);
        arrow.lineTo(8, 5);
        arrow.lineTo(8, 2);
        arrow.lineTo(14, 8);
        arrow.lineTo(8, 14);
        arrow.lineTo(8, 11);
        arrow.lineTo(3, 11);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(30, 90, 200));
        break;
    }
    case kRunComplete:
        p.setPen(QPen(QColor(20, 140, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case kRunCompletedWithErrors: {
        QPainterPath sign;
        sign.moveTo(8, 1.5);
        sign.lineTo(15, 14.5);
        sign.lineTo(1, 14.5);
        sign.closeSubpath();
        p.fillPath(sign, QColor(235, 190, 20));
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 6), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.5));
        break;
    }
    case kRunCancelled:
        p.fillRect(QRectF(2, 6, 12, 4), QColor(120, 120, 120));
        break;
    // Any status without a case of its own, a failed run among them, gets the red cross.
    default:
        p.setPen(QPen(QColor(210, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    }
    return image;
}

// The program's data directory: the document manager's, else the engine's rule.
std::string DataDirectoryOf(TDocManager* manager) {
    // A manager of another class, a null one or one with an empty directory falls through to the
    // engine's rule.
    if (auto* odax = dynamic_cast<FOdaxDocManager*>(manager))
        if (!odax->DataDirectory().empty()) return odax->DataDirectory();
    return RunDataDirectory();
}

// The template of the runs' plan view, else the first; null without templates.
TDocTemplate* PlanViewTemplate(TDocManager* manager) {
    if (manager == nullptr || manager->Templates().empty()) return nullptr;
    for (TDocTemplate* tpl : manager->Templates())
        if (TemplateViewName(tpl) == kPlanViewName) return tpl;
    return manager->Templates().front();
}

// Turns a calculation result into the status kept in the run list. A result not named here counts
// as a failure.
int StatusOfResult(int result) {
    switch (result) {
    case kCalcComplete:
        return kRunComplete;
    case kCalcCompletedWithErrors:
        return kRunCompletedWithErrors;
    case kCalcCancelled:
        return kRunCancelled;
    default:
        return kRunFailed;
    }
}

}  // namespace

const TImageList& RunStatusPictures() {
    static const TImageList pictures = [] {
        TImageList list(kPictureSize, kPictureSize);
        // Pictures are added in status order, so a picture's index equals its status; SetRunStatus
        // looks them up that way.
        for (int status = 0; status < kRunStatusCount; ++status) list.Add(DrawStatusPicture(status));
        return list;
    }();
    return pictures;
}

// ---- FBatchLogDocument --------------------------------------------------------------------------

FBatchLogDocument::FBatchLogDocument(TDocument* parent) : TDocument(parent) {}

// A given path replaces the document's own, and without either the open fails. Creating the stream
// empties the file and shows that it can be written before the document counts as open.
bool FBatchLogDocument::Open(int mode, const std::string& path) {
    if (!path.empty()) SetDocPath(path);
    if (GetDocPath().empty()) return false;
    std::ofstream file(GetDocPath(), std::ios::out | std::ios::trunc);
    if (!file) return false;
    return TDocument::Open(mode, GetDocPath());
}

// Writes the file anew from the lines now in the log window, so repeated commits do not add the
// same lines twice. Without a view the file is left empty.
bool FBatchLogDocument::Commit(bool force) {
    TDocument::Commit(force);
    if (GetDocPath().empty()) return false;
    std::ofstream file(GetDocPath(), std::ios::out | std::ios::trunc);
    if (!file) return false;
    if (view != nullptr)
        for (int line = 0; line < view->GetCount(); ++line) file << view->GetString(line) << '\n';
    // Buffered text is pushed out first, so that a write error shows in the state returned below.
    file.flush();
    return static_cast<bool>(file);
}

// Gives the document a single log window: later calls return the first one. The template attaches
// the new view, or the application does when the document has no template.
FListViewWindow* FBatchLogDocument::MakeView() {
    if (view != nullptr) return view;
    view = new FListViewWindow(*this, nullptr);
    if (TDocTemplate* tpl = GetTemplate())
        tpl->InitView(view);
    else if (TApplication* app = TApplication::Current())
        app->EvNewView(*view);
    return view;
}

// Opening a document with this template makes no view by itself, so MakeLogDocument calls
// MakeView. The template is static, so the address handed to the manager stays valid.
TDocTemplate& BatchLogTemplate() {
    static TDocTemplate tpl(
        FListViewWindow::StaticName(), "*.*", "", "OUT", dtNoAutoView | dtHidden,
        [](TDocument* parent) -> TDocument* { return new FBatchLogDocument(parent); },
        [](TDocument& doc) -> TView* { return new FListViewWindow(doc, nullptr); });
    return tpl;
}

// ---- FCalcSelectRunsDialog ----------------------------------------------------------------------

FCalcSelectRunsDialog::FCalcSelectRunsDialog(TWindow* parent, TDocManager* manager, int resId,
                                             const char* /*caption*/, TModule* module)
    : TDialog(parent, RegisteredTemplate(resId), module),
      pictures(std::make_unique<TImageList>(RunStatusPictures())),
      manager(manager) {
    addRuns = new TButton(this, kBatchAddRunsId, "&Add Runs...");
    removeRun = new TButton(this, kBatchRemoveRunId, "Remove Run");
    removeAll = new TButton(this, kBatchRemoveAllId, "Remove All");
    start = new TButton(this, kBatchStartId, kStart, true);
    allReceivers = new TRadioButton(this, kBatchAllId, "All ");
    activeReceivers = new TRadioButton(this, kBatchActiveId, "Active");
    runList = new TListWindow(this, kBatchRunListId);
    // The error_code form does not throw for a current directory that cannot be read; lastFolder
    // is then empty.
    std::error_code error;
    lastFolder = std::filesystem::current_path(error).string();
}

FCalcSelectRunsDialog::~FCalcSelectRunsDialog() {
    // The log window stays open with its document; only the stream goes.
    log.reset();
    Destroy(IDCANCEL);
}

// Brings the fields and the controls to the same starting state, so the Active button is checked
// to match receiver mode 2.
void FCalcSelectRunsDialog::SetupWindow() {
    TDialog::SetupWindow();
    ui_dialog::AddShadedFrame(GetWidget(), 8, 107, 288, 0);
    ui_dialog::AddShadedFrame(GetWidget(), 15, 134, 217, 17);
    start->SetText(kStart);
    recalculateExisting = false;
    // Mode 2 goes with the Active button and 0 with All; CalculateRun passes the value on to the
    // calculation.
    receiverMode = 2;
    activeReceivers->Check();
    allReceivers->Uncheck();
    cancelOnReceiverError = true;
    // The list has no lines yet, so this sets the button caption and clears the log fields.
    ResetBatch();
    // The list is lent the pictures, which belong to the dialog.
    runList->SetImageList(pictures.get());
    runList->InsertColumn(0, kRunNameColumn, kRunNameWidth);
    if (QTreeWidget* tree = runList->Tree()) {
        tree->setHeaderHidden(false);
        tree->setColumnCount(1);
    }
}

// Reads the caption from the button's widget. The cast gives null when there is no widget or it is
// no button, and the text is then empty.
std::string FCalcSelectRunsDialog::StartText() const {
    if (auto* button = qobject_cast<QAbstractButton*>(start->GetWidget()))
        return button->text().toStdString();
    return {};
}

bool FCalcSelectRunsDialog::CanClose() {
    // The runs' documents and the list belong to the batch until it stops.
    if (running) return false;
    // Help is told to quit just when this dialog has opened it.
    if (helpShown) uiframe::WinHelp(this, kHelpFile, HELP_QUIT, 0);
    return TDialog::CanClose();
}

// While a batch runs CanClose refuses, so Cancel neither closes the dialog nor stops the batch.
void FCalcSelectRunsDialog::CmCancel() {
    if (CanClose()) EndDialog(IDCANCEL);
}

void FCalcSelectRunsDialog::CmHelp() {
    helpShown = uiframe::WinHelp(this, kHelpFile, HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// The chooser works on a copy of the last folder, so backing out leaves both selectedRun and
// lastFolder as they were.
bool FCalcSelectRunsDialog::BrowseForRun() {
    std::string chosen = lastFolder;
    if (!ChooseExistingDirectory(this, kBatchFolderTitle, chosen) || chosen.empty()) return false;
    selectedRun = chosen;
    lastFolder = chosen;
    return true;
}

// Adding a run starts the batch over: ResetBatch sets every line back to waiting, including runs
// finished before a cancelled batch stopped.
void FCalcSelectRunsDialog::CmAddRuns() {
    if (running || !BrowseForRun()) return;
    const int line = runList->InsertItem("", kRunWaiting, runList->GetItemCount());
    // The list text is also where the run's path is kept; CmStart reads it back from this column
    // to open the run.
    runList->SetItemText(line, 0, selectedRun.substr(0, kRunPathLength));
    SetRunStatus(line, kRunWaiting);
    if (QTreeWidget* tree = runList->Tree()) tree->scrollToItem(tree->topLevelItem(line));
    ResetBatch();
}

void FCalcSelectRunsDialog::CmRemoveRun() {
    if (running) return;
    const int line = runList->GetSelIndex();
    // A negative index means that no line is selected.
    if (line < 0) return;
    runList->DeleteItem(line);
    ResetBatch();
}

void FCalcSelectRunsDialog::CmRemoveAll() {
    if (running) return;
    runList->DeleteAllItems();
    ResetBatch();
}

void FCalcSelectRunsDialog::CmAllReceivers() {
    receiverMode = 0;
}

void FCalcSelectRunsDialog::CmActiveReceivers() {
    if (running) return;
    receiverMode = 2;
    // Runs already calculated return to waiting, so the next start calculates them with this
    // choice of receivers.
    ResetBatch();
}

// Dropping the stream is what makes the next CmStart begin a new batch instead of offering to
// continue. The old log document is merely forgotten here, not closed.
void FCalcSelectRunsDialog::ResetBatch() {
    for (int line = 0; line < runList->GetItemCount(); ++line) SetRunStatus(line, kRunWaiting);
    start->SetText(kStart);
    log.reset();
    logDocument = nullptr;
}

// The status lives in the item's user data, where GetRunStatus finds it; the icon just shows it. A
// line that does not exist is ignored.
void FCalcSelectRunsDialog::SetRunStatus(int line, int status) {
    QTreeWidget* tree = runList->Tree();
    QTreeWidgetItem* item = tree != nullptr ? tree->topLevelItem(line) : nullptr;
    if (item == nullptr) return;
    item->setData(0, Qt::UserRole, status);
    // A status outside the picture list is still stored, but the item keeps its earlier icon.
    if (status >= 0 && status < pictures->Count())
        item->setIcon(0, QIcon(QPixmap::fromImage(pictures->Image(status))));
    tree->viewport()->update(tree->visualItemRect(item));
}

// Returns -1 for a line that does not exist, a value that is no run status.
int FCalcSelectRunsDialog::GetRunStatus(int line) const {
    QTreeWidget* tree = runList->Tree();
    QTreeWidgetItem* item = tree != nullptr ? tree->topLevelItem(line) : nullptr;
    return item != nullptr ? item->data(0, Qt::UserRole).toInt() : -1;
}

void FCalcSelectRunsDialog::ShowContinue() {
    start->SetText(kContinue);
}

std::string FCalcSelectRunsDialog::LogPath() const {
    const std::string directory = DataDirectoryOf(manager);
    // The bare file name is then taken relative to the current directory.
    if (directory.empty()) return kBatchLogFileName;
    return (std::filesystem::path(directory) / kBatchLogFileName).string();
}

bool FCalcSelectRunsDialog::LogStillOpen() const {
    if (logDocument == nullptr || manager == nullptr) return false;
    const auto& docs = manager->Documents();
    // The pointer is looked up among the manager's open documents before it is used, because the
    // document may have gone with its window. The order of these tests must stay.
    return std::find(docs.begin(), docs.end(), logDocument) != docs.end() &&
           logDocument->View() != nullptr && !logDocument->Views().empty();
}

// Null means that there is no manager or that the manager gave no log document; CmStart then gives
// up before any run is touched.
FBatchLogDocument* FCalcSelectRunsDialog::MakeLogDocument() {
    if (manager == nullptr) return nullptr;
    const std::string path = LogPath();
    TDocument* doc = manager->CreateDoc(&BatchLogTemplate(), path, nullptr, dtNoAutoView);
    auto* logDoc = dynamic_cast<FBatchLogDocument*>(doc);
    if (logDoc == nullptr) return nullptr;
    logDoc->MakeView();
    return logDoc;
}

// Opens one run without a view, calculates it and closes it again, so one batch run is open at a
// time.
int FCalcSelectRunsDialog::CalculateRun(const std::string& path, const CalcBatchJob& job) {
    TDocument* doc = manager->CreateDoc(PlanViewTemplate(manager), path, nullptr, dtNoAutoView);
    if (doc == nullptr) return kCalcFailed;
    auto* run = dynamic_cast<FGVSDocument*>(doc);
    int result = kCalcFailed;
    // A document of another class, or one that did not open, keeps the failed result and is still
    // closed below.
    if (run != nullptr && doc->IsOpen())
        result = CalculateSound(AsFWindow(GetParent()), run, receiverMode, &job);
    manager->CloseDoc(*doc);
    return result;
}

// Walks the list in order and calculates the runs that are waiting or, when continuing, cancelled.
// Take a complete, a cancelled and a waiting run: the first is passed over, the second is
// restarted or skipped by the user's answer, and the third is started. If the second is cancelled
// again, the third stays waiting for the next Continue.
void FCalcSelectRunsDialog::CmStart() {
    if (running || manager == nullptr) return;
    CalcBatchJob job;
    job.recalculate = recalculateExisting ? 1 : 0;
    job.secondFlag = cancelOnReceiverError ? 1 : 0;

    bool skipCancelled = false;
    // A stream still in place means that the last batch was cancelled and nothing has reset it
    // since. The log window must also be open for that batch to continue.
    if (log != nullptr && LogStillOpen()) {
        const int answer = MessageBox(this, kContinueQuestion, kContinueCaption,
                                      MB_YESNOCANCEL | MB_ICONQUESTION);
        // Any other answer leaves the cancelled batch as it stood, ready for another try.
        if (answer != IDYES && answer != IDNO) return;
        // Yes restarts the cancelled runs and No passes over them.
        skipCancelled = answer == IDNO;
        *log << debugflush;
        *log << "Restarting cancelled batch" << debugflush;
    } else {
        // A new batch (or one whose log window was closed meanwhile): a new log, the file emptied.
        log.reset();
        logDocument = MakeLogDocument();
        if (logDocument == nullptr) return;
        log = std::make_unique<debugstream>(logDocument->View());
    }
    FListViewWindow* view = logDocument->View();
    view->SetTextAndTitle(kCalculationOutputViewName);
    view->SetFocus();
    // The job borrows the stream, which must live through the loop. The button handlers that reset
    // the batch return early while running is set, which keeps it in place.
    job.log = log.get();

    running = true;
    bool cancelled = false;
    QTreeWidget* tree = runList->Tree();
    for (int line = 0; line < runList->GetItemCount() && !cancelled; ++line) {
        if (tree != nullptr) tree->scrollToItem(tree->topLevelItem(line));
        const std::string path = runList->GetItemText(line, 0);
        const int status = GetRunStatus(line);
        if (status == kRunWaiting) {
            *log << "Starting run " << path << debugflush;
        } else if (status == kRunCancelled) {
            if (skipCancelled) {
                *log << "Skipping Cancelled run " << path << debugflush;
                *log << debugflush;
                continue;
            }
            *log << "Restarting Cancelled run " << path << debugflush;
        } else {
            // Runs that ended in an earlier pass, whether complete, with errors or failed, are not
            // calculated again.
            continue;
        }
        SetRunStatus(line, kRunRunning);
        const int result = CalculateRun(path, job);
        SetRunStatus(line, StatusOfResult(result));
        *log << BatchRunLogLine(path, result) << debugflush;
        *log << debugflush;
        // Only a cancelled run stops the batch; after a failed one the loop goes on with the next
        // line.
        cancelled = result == kCalcCancelled;
    }
    // Must be cleared before the dialog is closed below, since CanClose refuses while it is set.
    running = false;

    // A local copy, so that the last two steps do not read the dialog's field after CloseWindow.
    FBatchLogDocument* written = logDocument;
    if (cancelled)
        ShowContinue();
    else
        CloseWindow(IDCANCEL);
    written->NotifyViews(vnCommit, 1);
    // Writes the finished log window to the file, which was emptied when the document was opened.
    written->Commit(true);
}

void RegisterBatchCommands() {
    // Each use of the command builds a new dialog with an empty run list, and the dialog goes when
    // Execute returns. Without an application the command does nothing.
    rkvcmd::FCommandTable::Program().Register(
        rkvcmd::CM_MULTIPLERUNS,
        {[](FGVSDocument*) {
             TApplication* app = TApplication::Current();
             if (app == nullptr) return;
             FCalcSelectRunsDialog dialog(app->GetMainWindow(), app->GetDocManager());
             dialog.Execute();
         },
         nullptr});
}
