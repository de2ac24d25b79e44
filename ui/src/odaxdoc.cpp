// The database run document: connecting, creating, opening and closing one run's database, the
// master dictionary, the free-space test of the run's file system and the warning report of a
// database result.
#include <ui/odaxdoc.h>

#include <ui/cnvrtdlg.h>

#include <appsvc/dberror.h>
#include <appsvc/resourcestring.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/commdlg.h>
#include <uiframe/frame.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

constexpr const char* kModule = "ui/odaxdoc";
constexpr const char* kCreateError = "Create Error";
constexpr const char* kWarningCaption = "RKV DB Warning";
constexpr std::size_t kReportLimit = 251;  // characters of a database report
constexpr int kMessageTextSize = 200;      // characters of a warning's message text

// The engine's open mode of a run (neither read-only nor exclusive), its create location and
// the open flag that binds the program's class factories.
constexpr unsigned short kRunOpenMode = 2;
constexpr unsigned short kRunOpenFlag = 1;
constexpr int kDatabaseConnected = 1;
constexpr int kDatabaseOpen = 2;
// The open mode the framework passes when a new run is opened after its creation.
constexpr int kOpenAfterCreate = 12;
// The engine's answer for a database written by an older version: it must be converted.
constexpr int kOlderDatabase = -2038;
constexpr int kEndOfSet = OdERR_END_OF_SET;

bool HasConversionMarker(const std::string& directory) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(directory) / kConversionMarkerFile,
                                   ignored);
}

void ShowStop(int messageId, const std::vector<std::string>& arguments = {}) {
    uiframe::MessageBox(MainWindowOrNull(), FormatProgramString(messageId, arguments), kCreateError,
                        uiframe::MB_OK | uiframe::MB_ICONSTOP);
}

}  // namespace

uiframe::TWindow* MainWindowOrNull() {
    uiframe::TApplication* app = uiframe::TApplication::Current();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

std::string FormatDbWarning(bool withMessageText, int messageId, int code, const char* source,
                            int line) {
    char text[kReportLimit + 1];
    std::snprintf(text, sizeof text, "%s (%d, %d) at line: %d of %s.\n", kWarningCaption,
                  messageId, code, line, source != nullptr ? source : "");
    std::string report = text;
    if (withMessageText) {
        FResourceString message(&FStringTable::Program(), kMessageTextSize);
        report += " ";
        report += message.Load(messageId);
    }
    if (report.size() > kReportLimit) report.resize(kReportLimit);
    return report;
}

int ReportDbWarning(uiframe::TWindow* parent, int messageId, int code, const char* source,
                    int line) {
    return uiframe::MessageBox(parent, FormatDbWarning(parent != nullptr, messageId, code, source,
                                                       line),
                               kWarningCaption, uiframe::MB_OK | uiframe::MB_ICONSTOP);
}

std::string ProgramString(int id) {
    const char* text = FStringTable::Program().Find(id);
    return text != nullptr ? text : "";
}

std::string FormatProgramString(int id, const std::vector<std::string>& arguments) {
    return FormatText(ProgramString(id), arguments);
}

std::string FormatText(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A conversion: letters l and h are length modifiers, the next letter ends it.
        std::size_t end = i + 1;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'h')) ++end;
        if (end >= format.size() || std::strchr("sdiuc", format[end]) == nullptr) {
            out += format[i];
            continue;
        }
        if (next < arguments.size()) out += arguments[next];
        ++next;
        i = end;
    }
    return out;
}

std::string RunDataDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return (std::filesystem::path(data) / "rkv").string();
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return (std::filesystem::path(home) / ".local" / "share" / "rkv").string();
    return {};
}

std::string RunDatabasePath(const std::string& runDirectory) {
    return (std::filesystem::path(runDirectory) / kRunDatabaseFile).string();
}

namespace {

// The master dictionary's logical name from the settings, lower-cased; empty when none is set.
std::string MasterDictionaryName() {
    char buffer[kMasterDictionaryBuffer];
    IniMasterDictionary(buffer, sizeof buffer);
    OdString name(buffer);
    name.ToLower();
    return name.StrGet() != nullptr ? name.StrGet() : "";
}

}  // namespace

bool CopyMasterDictionary(const std::string& runDirectory) {
    const std::string master = MasterDictionaryName();
    if (master.empty() || std::filesystem::path(master).is_absolute()) return false;
    OdBase copier;
    if (copier.Connect(OdString(kLocalServer)) != 0) return false;
    const std::filesystem::path target = std::filesystem::path(runDirectory) / master;
    // The engine makes the last level of the copy's directory; the levels above are made here.
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    const int r = copier.Copy(OdString(master.c_str()), OdString(target.string().c_str()));
    copier.DisConnect();
    return r >= 0;
}

std::string CutFileName(const std::string& path) {
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == '\\' || path[i] == '/') return path.substr(0, i);
        if (path[i] == ':') return path.substr(0, i + 1);
    }
    return {};
}

// ---- FOdaxDocument ------------------------------------------------------------------------------

FOdaxDocument::FOdaxDocument(uiframe::TDocument* parent, const char* server)
    : uiframe::TDocument(parent),
      serverName(server != nullptr ? server : kLocalServer),
      base(new OdBase()) {
    const int r = base->Connect(OdString(serverName.c_str()));
    if (r != 0) ReportDbError(nullptr, r, kModule, __LINE__);
    SetDirty(false);
}

FOdaxDocument::~FOdaxDocument() {
    // A document that goes while its run is open (the program ending) writes nothing more; the
    // handle's destructor closes the database.
    if (base->GetState() == kDatabaseOpen) EndTransactions();
    if (base->GetState() == kDatabaseConnected) {
        const int r = base->DisConnect();
        if (r != 0) ReportDbError(nullptr, r, kModule, __LINE__);
    }
    delete base;
}

int FOdaxDocument::DatabaseState() const { return base->GetState(); }

OdClassDict* FOdaxDocument::GetDictionary() {
    const std::string name = MasterDictionaryName();
    if (name.empty()) {
        ShowStop(kMsgNoMasterEntry);
        return nullptr;
    }
    OdRoot* root = *OdBase::ODAX();
    OdClassDict* dictionary = nullptr;
    int r = -2063;  // the engine is not running
    if (root != nullptr) r = root->GetDictionary(OdString(kLocalServer), OdString(name.c_str()),
                                                 dictionary);
    if (r < 0 || dictionary == nullptr) {
        // A handle that failed to open is the caller's.
        if (dictionary != nullptr && r < 0) delete dictionary;
        ReportDbError(nullptr, r < 0 ? r : -2004, kModule, __LINE__);
        ShowStop(kMsgNoMasterDictionary);
        return nullptr;
    }
    return dictionary;
}

bool FOdaxDocument::IsNewDocumentOpen(int mode, const std::string& path) const {
    return mode == 0 && path.empty() && uiframe::TDocument::GetDocPath().empty();
}

bool FOdaxDocument::InitDoc() {
    if (!uiframe::TDocument::GetDocPath().empty()) return true;
    uiframe::TDocTemplate* tpl = GetTemplate();
    if (tpl == nullptr) return false;
    FOdaxDocManager* manager = GetOdaxDocManager();
    std::string chosen;
    if (manager == nullptr || manager->SelectDocPath({tpl}, chosen, true) == 0) return false;
    SetDocPath(chosen);

    FWaitCursor wait;
    OdClassDict* dictionary = GetDictionary();
    if (dictionary == nullptr) return false;
    std::error_code ignored;
    std::filesystem::create_directories(chosen, ignored);
    const std::string database = RunDatabasePath(chosen);
    // Location 1: a dictionary open in this process creates the database here.
    const int r =
        dictionary->CreateDatabase(OdString(database.c_str()), OdCREATE_ON_SERVER, nullptr);
    OdRoot* root = *OdBase::ODAX();
    if (r < 0) {
        ReportDbError(nullptr, r, kModule, __LINE__);
        ShowStop(kMsgCannotCreate, {chosen});
        root->UngetDictionary(dictionary);
        return false;
    }
    root->UngetDictionary(dictionary);
    // The run carries its dictionary, so that the headless calculation opens it on its own.
    CopyMasterDictionary(chosen);
    return Open(kOpenAfterCreate);
}

int FOdaxDocument::OpenBase(OdBase* handle, const std::string& path, unsigned short mode,
                            OdClassDict* dictionary, unsigned short flag) {
    return handle->Open(OdString(path.c_str()), mode, dictionary, flag);
}

int FOdaxDocument::OpenRunDatabase(const std::string& databasePath, unsigned short mode,
                                   OdClassDict* dictionary, unsigned short flag) {
    return OpenBase(base, databasePath, mode, dictionary, flag);
}

bool FOdaxDocument::Open(int mode, const std::string& path) {
    if (IsNewDocumentOpen(mode, path)) return InitDoc();
    const std::string directory = !path.empty() ? path : uiframe::TDocument::GetDocPath();
    if (directory.empty()) return false;
    std::optional<FWaitCursor> wait;
    wait.emplace();
    OdClassDict* dictionary = GetDictionary();
    if (dictionary == nullptr) return false;
    int r = OpenRunDatabase(RunDatabasePath(directory), kRunOpenMode, dictionary, kRunOpenFlag);
    if (r == kOlderDatabase) {
        // The run must be converted before it opens; the dialog keeps its own cursor.
        wait.reset();
        bool converted = false;
        ConvertDlg dialog(MainWindowOrNull(), base, dictionary, directory, &converted);
        dialog.Execute();
        r = converted && AfterConversion(directory, dictionary) ? 0 : kOlderDatabase;
    } else if (r >= 0 && HasConversionMarker(directory)) {
        // A conversion whose follow-up work did not end is finished before editing begins.
        UpdateConvertedData(directory);
    }
    if (r < 0) {
        // The open run keeps its use of the dictionary; a failed one gives it back.
        (*OdBase::ODAX())->UngetDictionary(dictionary);
        return false;
    }
    if (!path.empty() && path != uiframe::TDocument::GetDocPath()) SetDocPath(path);
    SetDirty(false);
    BeginTransaction();
    return true;
}

bool FOdaxDocument::AfterConversion(const std::string& path, OdClassDict* dictionary) {
    const int r = OpenRunDatabase(RunDatabasePath(path), kRunOpenMode, dictionary, kRunOpenFlag);
    if (r < 0) {
        ReportDbError(nullptr, r, kModule, __LINE__);
        return false;
    }
    UpdateConvertedData(path);
    return true;
}

void FOdaxDocument::UpdateConvertedData(const std::string& path) {
    // No transaction is open: every store takes effect at once.
    FResultsVersionAllSet versions(base);
    if (versions.GetNum() == 0) {
        auto* version = new FResultsVersion();
        version->SetVersion(kConvertedResultsVersionText);
        int r = version->Assign(base);
        if (r < 0) ReportDbError(nullptr, r, kModule, __LINE__);
        r = version->Store(OdDEEP);
        if (r < 0) ReportDbError(nullptr, r, kModule, __LINE__);
        version->Forget();
    }
    RVDesignAllSet designs(base);
    if (designs.GetNum() != 0) {
        for (int walk = designs.Seek(0, OdSTART); walk == 0; walk = designs.Seek(1, OdCURRENT)) {
            RVDesign* design = nullptr;
            const int got = designs.Get(design, 0, OdCURRENT);
            if (got != 0 || design == nullptr) {
                ReportDbError(nullptr, got < 0 ? got : kEndOfSet, kModule, __LINE__);
                break;
            }
            design->theVersionText = OdString(kConvertedResultsVersionText);
            const int stored = design->Store(OdDEEP);
            if (stored < 0) ReportDbError(nullptr, stored, kModule, __LINE__);
            designs.Unget(design);
        }
    }
    RescaleConvertedReceivers();
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(path) / kConversionMarkerFile, ignored);
}

void FOdaxDocument::RescaleConvertedReceivers() {
    constexpr float kScale = 0.01f;
    FReceiverAllSet receivers(base);
    if (receivers.GetNum() == 0) return;
    for (int walk = receivers.Seek(0, OdSTART); walk == 0; walk = receivers.Seek(1, OdCURRENT)) {
        FReceiver* receiver = nullptr;
        const int got = receivers.Get(receiver, 0, OdCURRENT);
        if (got != 0 || receiver == nullptr) {
            ReportDbError(nullptr, got < 0 ? got : kEndOfSet, kModule, __LINE__);
            continue;
        }
        FRoadAdjustmentOnDemandLSet& adjustments = receiver->theAdjustments;
        if (adjustments.GetNum() != 0) {
            for (int step = adjustments.Seek(0, OdSTART); step == 0;
                 step = adjustments.Seek(1, OdCURRENT)) {
                FRoadAdjustment* adjustment = nullptr;
                if (adjustments.Get(adjustment, 0, OdCURRENT) != 0 || adjustment == nullptr) break;
                bool stop = false;
                if (adjustment->theRoadway != nullptr && adjustment->theRoadPoint != nullptr) {
                    if (adjustment->theFactor != 0.0f) adjustment->theFactor *= kScale;
                    adjustment->Assign(base);
                    stop = adjustment->Store(OdDEEP) < 0;
                }
                adjustments.Unget(adjustment);
                if (stop) break;
            }
        }
        if (receiver->theExistingLevel != 0.0f) {
            receiver->theExistingLevel *= kScale;
            const int stored = receiver->Store(OdDEEP);
            if (stored < 0) ReportDbError(nullptr, stored, kModule, __LINE__);
        }
        receivers.Unget(receiver);
    }
}

bool FOdaxDocument::Close() {
    if (DatabaseState() != kDatabaseOpen && !IsDirty()) return uiframe::TDocument::Close();
    if (IsDirty()) {
        const int answer = uiframe::MessageBox(MainWindowOrNull(), ProgramString(kMsgSaveChanges),
                                               GetTitle(),
                                               uiframe::MB_YESNO | uiframe::MB_ICONQUESTION);
        // A save the user asked for that fails keeps the run open: closing now would drop the
        // changes the user wanted kept.
        if (answer == uiframe::IDYES && !Commit(false)) return false;
    }
    uiframe::TDocument::Close();
    if (DatabaseState() == kDatabaseOpen) {
        // What the open transactions hold is not written; they are ended before the database
        // closes so that nothing of them is left behind.
        EndTransactions();
        const int r = base->Close();
        if (r < 0) ReportDbError(nullptr, r, kModule, __LINE__);
    }
    SetDirty(false);
    return true;
}

bool FOdaxDocument::IsDirty() {
    // The framework's dirty state: the changed flag, else the child documents (views of a run
    // hold no changes of their own: they answer the framework's question with no).
    return uiframe::TDocument::IsDirty();
}

bool FOdaxDocument::IsOpen() { return DatabaseState() == kDatabaseOpen; }

bool FOdaxDocument::ViewsCanClose() {
    // A view's window asks its document when it is the last view: the answer is this call's.
    if (askingViews) return true;
    askingViews = true;
    bool agreed = true;
    for (uiframe::TView* view : std::vector<uiframe::TView*>(Views())) {
        uiframe::TWindow* window = view->GetWindow();
        if (window != nullptr ? !window->CanClose() : !view->CanClose()) {
            agreed = false;
            break;
        }
    }
    askingViews = false;
    return agreed;
}

bool FOdaxDocument::CanClose() {
    if (askingViews) return true;
    if (!ViewsCanClose()) return false;
    for (uiframe::TDocument* child : ChildDocs())
        if (!child->CanClose()) return false;
    if (FOdaxDocManager* manager = GetOdaxDocManager()) return manager->FlushDoc(*this);
    return uiframe::TDocument::CanClose();
}

void FOdaxDocument::EndTransactions() {
    // The handle's own levels, not through the overridable forwarding: this is cleanup.
    for (int level = base->TransactionLevel(); level > 0; --level)
        if (base->AbortTransaction() < 0) break;
}

int FOdaxDocument::BeginTransaction() { return base->BeginTransaction(nullptr); }
int FOdaxDocument::TransactionLevel() { return base->TransactionLevel(); }
int FOdaxDocument::CommitTransaction() { return base->CommitTransaction(); }
int FOdaxDocument::AbortTransaction() { return base->AbortTransaction(); }

bool FOdaxDocument::HasDiskSpace(uint64_t needed, uint64_t& freeBytes, std::string& mountPoint) {
    freeBytes = 0;
    mountPoint.clear();
    uint64_t free = 0;
    if (FOdaxDocManager::QueryFreeSpace(uiframe::TDocument::GetDocPath(), free, mountPoint))
        freeBytes = free;
    return freeBytes >= needed;
}

FOdaxDocManager* FOdaxDocument::GetOdaxDocManager() const {
    uiframe::TApplication* app = uiframe::TApplication::Current();
    // A document outside the manager's list (made by hand) asks the application's manager.
    return dynamic_cast<FOdaxDocManager*>(app != nullptr ? app->GetDocManager() : nullptr);
}
