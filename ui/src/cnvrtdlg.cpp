// The Convert Run dialog: backup copy, conversion of the run's database, the result's message.
#include <ui/cnvrtdlg.h>

#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>
#include <appsvc/resourcestring.h>

#include <odcore/odbase.h>
#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>
#include <uiframe/commdlg.h>

#include <QLabel>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// Asks whether a run made by an earlier version may be converted, and on OK does the work. CmOk
// copies the run to a free backup directory when the box is checked, writes a marker file,
// converts the database and reports the outcome in a message box. A failed backup stops it before
// the conversion. The caller reads the result from the bool behind converted, since the dialog
// closes with IDCANCEL on each path. The texts come from one table, looked up by id through
// ConvertDialogString.
constexpr const char* kModule = "ui/cnvrtdlg";
constexpr int kTextLoad = 100;       // characters of each of the dialog's texts
constexpr int kStaticLength = 200;   // characters a text field holds
constexpr std::size_t kMessageLimit = 255;  // characters of the backup sentence
constexpr unsigned short kConvertFlag = 1;

struct ConvertText {
    int id;
    const char* text;
};

constexpr ConvertText kConvertTexts[] = {
    {kMsgConvertPrompt,
     "Run is from a previous version of RKV and must be converted to be opened."},
    {kMsgConvertWarning, "Once converted the run may no longer be opened by previous versions."},
    {kMsgConvertBackupLabel, "Save Backup of Run."},
    {kMsgConvertDone, "Run successfully converted."},
    {kMsgConvertBackedUp, "  Original run backed up to %s"},
    {kMsgConvertBackupFailed, "Backup failed.  Run not converted."},
    {kMsgConvertInfoCaption, "RKV DB Info"},
    {kMsgConvertWarningCaption, "RKV DB Warning"},
};

class ConvertStrings : public FStringModule {
public:
    const char* Find(int id) const override { return ConvertDialogString(id); }
};

// The string module lives only for this call; the text is returned as a std::string of its own.
std::string Load(int id) {
    ConvertStrings strings;
    FResourceString text(&strings, kTextLoad);
    return text.Load(id);
}

// The statics have empty captions because SetupWindow fills them. The check box has no caption
// either: its label is a separate static, starting 2 units to the right of the box (8 + 10 = 18,
// label at 20).
const TDialogTemplate& ConvertTemplate() {
    static const TDialogTemplate tpl{
        "Convert Run",
        ui_dialog::DluX(214),
        ui_dialog::DluY(96),
        {Control(kConvertText1Id, TControlKind::Static, "", 8, 8, 144, 24),
         Control(kConvertText2Id, TControlKind::Static, "", 8, 36, 144, 24),
         Control(kConvertBackupId, TControlKind::CheckBox, "", 8, 70, 10, 10),
         Control(kConvertBackupLabelId, TControlKind::Static, "", 20, 71, 130, 10),
         Control(IDOK, TControlKind::DefButton, "OK", 162, 8, 44, 14),
         Control(IDCANCEL, TControlKind::Button, "Cancel", 162, 28, 44, 14),
         Control(998, TControlKind::Button, "&Help", 162, 48, 44, 14)}};
    return tpl;
}

// Runs in the initializer of the TDialog base, so the template is registered before the base
// constructor receives the id. It hands resId back unchanged.
int RegisteredConvertTemplate(int resId) {
    ui_dialog::RegisterOnce(kConvertDialogResource, ConvertTemplate());
    return resId;
}

// The error_code overload makes a missing or unreadable path count as no directory instead of
// throwing.
bool IsDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

// Returns null for an id that is not in the table.
const char* ConvertDialogString(int id) {
    for (const ConvertText& entry : kConvertTexts)
        if (entry.id == id) return entry.text;
    return nullptr;
}

ConvertDlg::ConvertDlg(TWindow* parent, OdBase* database, OdClassDict* dictionary,
                       const std::string& runPath, bool* converted, int resId, TModule* module)
    : TDialog(parent, RegisteredConvertTemplate(resId), module),
      database(database),
      dictionary(dictionary),
      runPath(runPath),
      converted(converted) {
    text1 = new TStatic(this, kConvertText1Id, "", kStaticLength);
    text2 = new TStatic(this, kConvertText2Id, "", kStaticLength);
    backup = new TCheckBox(this, kConvertBackupId);
    text3 = new TStatic(this, kConvertBackupLabelId, "", kStaticLength);
    // The result is false before the window exists, so a caller whose dialog never gets to CmOk
    // reads false.
    if (converted != nullptr) *converted = false;
}

ConvertDlg::~ConvertDlg() = default;

void ConvertDlg::SetupWindow() {
    TDialog::SetupWindow();
    for (TStatic* text : {text1, text2})
        if (auto* label = qobject_cast<QLabel*>(text->GetWidget())) label->setWordWrap(true);
    text1->SetText(Load(kMsgConvertPrompt));
    text2->SetText(Load(kMsgConvertWarning));
    text3->SetText(Load(kMsgConvertBackupLabel));
    if (converted != nullptr) *converted = false;
    backup->Check();
}

std::string ConvertDlg::Text(int id) const {
    switch (id) {
        case kConvertText1Id: return text1->GetText();
        case kConvertText2Id: return text2->GetText();
        case kConvertBackupLabelId: return text3->GetText();
        default: return {};
    }
}

void ConvertDlg::CmCancel() {
    if (converted != nullptr) *converted = false;
    CloseWindow(IDCANCEL);
}

std::string ConvertDlg::BackupPath(const std::string& runPath) {
    std::string suffix = "_backup";
    // The first free name is taken: the plain suffix, then _backup01, _backup02 and so on, with a
    // leading zero below 10. With R_backup and R_backup01 present, the loop passes both and
    // R_backup02 is returned. Only directories count as taken.
    for (int counter = 1; IsDirectory(runPath + suffix); ++counter) {
        char text[32];
        std::snprintf(text, sizeof text, counter < 10 ? "_backup0%d" : "_backup%d", counter);
        suffix = text;
    }
    return runPath + suffix;
}

int ConvertDlg::ConvertRun(OdBase* database, const std::string& runPath, OdClassDict* dictionary,
                           unsigned short flag, OdParameterList* parameters) {
    return database->Convert(OdString(RunDatabasePath(runPath).c_str()), dictionary, flag,
                             parameters);
}

int ConvertDlg::BackupRun(OdBase* database, const std::string& runPath,
                          const std::string& backupPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The engine makes the database's own directory; the run directory around it is made here.
    // A name taken by something else than a directory is left for the copy to refuse.
    if (!fs::exists(backupPath, error)) fs::create_directory(backupPath, error);
    const int r = database->Copy(OdString(RunDatabasePath(runPath).c_str()),
                                 OdString(RunDatabasePath(backupPath).c_str()));
    // Only a negative code is a failure of the copy; other values end as 0. Errors in copying the
    // dictionary stay in the local error and do not change the result.
    if (r < 0) return r;
    // The run's own dictionary goes along, so that the backup opens on its own as well.
    const fs::path dictionaryFolder = fs::path(runPath) / "dict";
    if (fs::is_directory(dictionaryFolder, error))
        fs::copy(dictionaryFolder, fs::path(backupPath) / "dict",
                 fs::copy_options::recursive | fs::copy_options::skip_existing, error);
    return 0;
}

void ConvertDlg::CmOk() {
    int code = 0;
    // An optional lets the wait cursor end by reset() ahead of the final message instead of at the
    // return.
    std::optional<FWaitCursor> wait;
    wait.emplace();
    std::string backupPath;
    if (backup->GetCheck() == BF_CHECKED) {
        backupPath = BackupPath(runPath);
        code = BackupRun(database, runPath, backupPath);
        // A failed backup ends the work before the marker and the conversion, so the run is not
        // converted without the copy the user asked for.
        if (code < 0) {
            MessageBox(MainWindowOrNull(), Load(kMsgConvertBackupFailed),
                       Load(kMsgConvertWarningCaption), MB_OK | MB_ICONEXCLAMATION);
            ReportDbError(nullptr, code, kModule, __LINE__);
            if (converted != nullptr) *converted = false;
            wait.reset();
            CloseWindow(IDCANCEL);
            return;
        }
    }
    // The marker stays until the converted data has been brought up to date (the document's
    // AfterConversion); an open that finds it finishes that work.
    const std::string marker =
        (std::filesystem::path(runPath) / kConversionMarkerFile).string();
    { std::ofstream(marker) << "converting\n"; }
    // The marker's stream is a temporary, so the file is closed before the conversion starts. Here
    // only 0 means success, whereas the backup fails only on negative codes.
    code = ConvertRun(database, runPath, dictionary, kConvertFlag, nullptr);
    wait.reset();
    // The window closes before the message appears, so the message box takes the main window as
    // its parent.
    CloseWindow(IDCANCEL);
    if (code == 0) {
        std::string text = Load(kMsgConvertDone);
        if (!backupPath.empty()) {
            std::string sentence = FormatText(ConvertDialogString(kMsgConvertBackedUp), {backupPath});
            // Only the backup sentence is cut, for a long run path. The done text of 27 characters
            // in front of it is kept, so the message holds at most 282.
            if (sentence.size() > kMessageLimit) sentence.resize(kMessageLimit);
            text += sentence;
        }
        MessageBox(MainWindowOrNull(), text, Load(kMsgConvertInfoCaption), MB_OK | MB_ICONINFORMATION);
        if (converted != nullptr) *converted = true;
        return;
    }
    // Nothing was converted: no work is left for a later open.
    std::error_code ignored;
    std::filesystem::remove(marker, ignored);
    ReportDbError(nullptr, code, kModule, __LINE__);
    if (converted != nullptr) *converted = false;
}
