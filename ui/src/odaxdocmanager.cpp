// The program's document manager: the database engine's start and stop, the File commands of
// runs (directory choosers, Save As by copying the database), the save prompt of a changed run and
// the minute watch of the free space of the current run's file system.
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>
#include <appsvc/settings.h>

#include <nobject/rundictionary.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>
#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/commdlg.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

constexpr const char* kModule = "ui/odaxdocmanager";
constexpr uint64_t kBytesPerMegabyte = 1024000;

std::mutex freeSpaceMutex;
FOdaxDocManager::FreeSpaceQuery installedFreeSpaceQuery;

// The mount point that holds path: the highest ancestor on the same device.
std::string MountPointOf(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::weakly_canonical(path, error);
    if (error) current = path;
    struct stat info {};
    if (::stat(current.c_str(), &info) != 0) return current.string();
    while (current.has_parent_path() && current.parent_path() != current) {
        struct stat parent {};
        if (::stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != info.st_dev)
            break;
        current = current.parent_path();
    }
    return current.string();
}

bool StatvfsFreeSpace(const std::string& directory, uint64_t& freeBytes, std::string& mount) {
    freeBytes = 0;
    mount = MountPointOf(directory);
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) return false;
    freeBytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

}  // namespace

// ---- FRunDocTemplate ----------------------------------------------------------------------------

std::string TemplateViewName(const uiframe::TDocTemplate* tpl) {
    auto* run = dynamic_cast<const FRunDocTemplate*>(tpl);
    return run != nullptr ? run->GetViewName() : std::string();
}

// ---- engine ---------------------------------------------------------------------------------------

FOdaxDocManager::FOdaxDocManager(int mode) : mode(mode) {
    StartEngine();
    ResetSavePrompt();
}

FOdaxDocManager::~FOdaxDocManager() {
    if (timerId != 0) KillTimer(timerId);
    // The documents go before the engine that holds their databases (each leaves the list as
    // it goes); what a run did not save is not written.
    while (!Documents().empty()) delete Documents().back();
    StopEngine();
}

void FOdaxDocManager::StartEngine() {
    dataDirectory = RunDataDirectory();
    if (dataDirectory.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(dataDirectory, error);
    // The data directory holds the master dictionary: the owner's alone.
    ::chmod(dataDirectory.c_str(), 0700);

    std::string pattern = (std::filesystem::temp_directory_path() / "rkv-engine-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
        ::close(fd);
        configFile = pattern;
        // Runs are opened with the recovery file, as rkv --calc opens them: a saved run
        // survives a crash or a power cut whole.
        std::ofstream(configFile) << "createAllIndexes = 0\n"
                                  << "recoveryFile = 1\n"
                                  << "defaultDatabasePath = " << dataDirectory << "\n";
    }
    OdParameterList parameters;
    parameters.Append(OdString("EnableMultiThreading"), OdString("1"), 0);
    if (!configFile.empty())
        parameters.Append(OdString("ConfigFile"), OdString(configFile.c_str()), 0);
    engineStarted = InitODAX(OdHANDLE_TRANSACTIONS, parameters, 1) > 0 &&
                    *OdBase::ODAX() != nullptr;
    if (!engineStarted) return;

    // The first start makes the master dictionary the settings name.
    EnsureMasterDictionary();
}

void FOdaxDocManager::EnsureMasterDictionary() {
    if (!engineStarted) return;
    char buffer[kMasterDictionaryBuffer];
    IniMasterDictionary(buffer, sizeof buffer);
    OdString name(buffer);
    name.ToLower();
    if (name.IsEmpty()) return;
    // A dictionary is a directory of its own under the database path. (Asking the engine for a
    // dictionary that does not exist yet would leave the failed handle's parts behind.)
    std::error_code missing;
    if (std::filesystem::exists(std::filesystem::path(dataDirectory) / name.StrGet(), missing))
        return;
    const int made = CreateRunDictionary(name);
    if (made < 0) ReportDbError(nullptr, made, kModule, __LINE__);
}

void FOdaxDocManager::StopEngine() {
    if (engineStarted) DeinitODAX();
    engineStarted = false;
    if (!configFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(configFile, ignored);
        configFile.clear();
    }
}

// ---- save prompt and flush ---------------------------------------------------------------------

void FOdaxDocManager::SetSavePrompt(unsigned messageId, unsigned buttons) {
    savePromptMessage = messageId;
    savePromptButtons = buttons;
}

void FOdaxDocManager::ResetSavePrompt() {
    savePromptMessage = kMsgSaveChanges;
    savePromptButtons = uiframe::MB_YESNOCANCEL;
}

bool FOdaxDocManager::FlushDoc(uiframe::TDocument& doc) {
    while (doc.IsDirty()) {
        int answer = uiframe::IDYES;
        if (doc.GetParentDoc() == nullptr)
            answer = uiframe::MessageBox(MainWindowOrNull(), ProgramString(savePromptMessage), {},
                                         savePromptButtons);
        if (answer == uiframe::IDYES || answer == uiframe::IDOK) {
            // A run always has its directory: nothing to choose before saving.
            if (doc.Commit(false)) return true;
            continue;  // the failure was reported: ask again
        }
        if (answer == uiframe::IDNO) {
            const int sure =
                uiframe::MessageBox(MainWindowOrNull(), ProgramString(kMsgDiscardChanges), {},
                                    uiframe::MB_YESNO);
            if (sure == uiframe::IDYES) return doc.Revert(true);
            return false;
        }
        return false;
    }
    return true;
}

// ---- disk watch ------------------------------------------------------------------------------------

FOdaxDocManager::FreeSpaceQuery FOdaxDocManager::SetFreeSpaceQuery(FreeSpaceQuery query) {
    std::lock_guard<std::mutex> lock(freeSpaceMutex);
    FreeSpaceQuery previous = std::move(installedFreeSpaceQuery);
    installedFreeSpaceQuery = std::move(query);
    return previous;
}

bool FOdaxDocManager::QueryFreeSpace(const std::string& directory, uint64_t& freeBytes,
                                     std::string& mountPoint) {
    FreeSpaceQuery query;
    {
        std::lock_guard<std::mutex> lock(freeSpaceMutex);
        query = installedFreeSpaceQuery;
    }
    if (query) return query(directory, freeBytes, mountPoint);
    return StatvfsFreeSpace(directory, freeBytes, mountPoint);
}

void FOdaxDocManager::CheckDiskSpace(unsigned id) {
    if (id != timerId) return;
    if (timerId != 0) KillTimer(timerId);
    timerArmed = false;
    auto* doc = dynamic_cast<FOdaxDocument*>(GetCurrentDoc());
    if (doc == nullptr) return;  // the watch sleeps until the next New, Open or Save As
    uint64_t freeBytes = 0;
    std::string mount;
    if (!doc->HasDiskSpace(kDiskSpaceNeeded, freeBytes, mount)) {
        const std::string text = FormatProgramString(
            kMsgDiskSpaceLow, {std::to_string(kDiskSpaceNeeded / kBytesPerMegabyte), mount});
        uiframe::MessageBox(MainWindowOrNull(), text, "Disk Space Low",
                            uiframe::MB_OK | uiframe::MB_ICONSTOP);
    }
    timerId = kDiskTimerId;
    SetTimer(timerId, kDiskCheckInterval);
    timerArmed = true;
}

// ---- File commands -----------------------------------------------------------------------------

std::vector<uiframe::TDocTemplate*> FOdaxDocManager::VisibleTemplates() const {
    std::vector<uiframe::TDocTemplate*> visible;
    for (uiframe::TDocTemplate* tpl : Templates())
        if (!(tpl->GetFlags() & uiframe::dtHidden)) visible.push_back(tpl);
    return visible;
}

int FOdaxDocManager::SelectDocType(const std::vector<uiframe::TDocTemplate*>& templates) {
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (TemplateViewName(templates[i]) == kPlanViewName) return static_cast<int>(i) + 1;
    return 0;
}

int FOdaxDocManager::SelectDocPath(const std::vector<uiframe::TDocTemplate*>& templates,
                                   std::string& path, bool save) {
    std::string chosen;
    if (save) {
        if (!uiframe::ChooseNewDirectory(MainWindowOrNull(), "Save Run As", chosen)) return 0;
    } else {
        if (!uiframe::ChooseExistingDirectory(MainWindowOrNull(), "Select Directory", chosen))
            return 0;
        // The chooser stands for a file dialog that returned the run's object file: its name is
        // cut off, leaving the directory.
        chosen = CutFileName((std::filesystem::path(chosen) / kRunObjectFile).string());
    }
    path = chosen;
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (TemplateViewName(templates[i]) == kPlanViewName) return static_cast<int>(i) + 1;
    return 1;
}

void FOdaxDocManager::CmFileNew() {
    const std::vector<uiframe::TDocTemplate*> visible = VisibleTemplates();
    const int index = SelectDocType(visible);
    if (index == 0) return;  // no plan view to show a new run in
    // The framework's new document creates the run (FOdaxDocument::InitDoc).
    CreateDoc(visible[static_cast<std::size_t>(index - 1)], {}, nullptr, uiframe::dtNewDoc);
    if (IniDiskSpaceCheck()) CheckDiskSpace(timerId);
}

void FOdaxDocManager::CmFileOpen() {
    const std::vector<uiframe::TDocTemplate*> visible = VisibleTemplates();
    if (visible.empty()) return;
    std::string path;
    const int index = SelectDocPath(visible, path, false);
    if (index == 0) return;
    // A run already open is shown, not opened twice.
    for (uiframe::TDocument* doc : Documents()) {
        std::error_code error;
        if (!doc->GetDocPath().empty() &&
            std::filesystem::equivalent(doc->GetDocPath(), path, error)) {
            if (uiframe::TView* view = doc->GetViewList())
                if (uiframe::TWindow* window = view->GetWindow()) window->BringWindowToTop();
            return;
        }
    }
    CreateDoc(visible[static_cast<std::size_t>(index - 1)], path);
    if (IniDiskSpaceCheck()) CheckDiskSpace(timerId);
}

void FOdaxDocManager::CmFileSave() {
    auto* doc = dynamic_cast<FOdaxDocument*>(GetCurrentDoc());
    if (doc == nullptr) return;
    FWaitCursor wait;
    if (!doc->ViewsCanClose()) return;
    uiframe::TDocManager::CmFileSave();
}

void FOdaxDocManager::CmFileSaveAs() {
    auto* doc = dynamic_cast<FOdaxDocument*>(GetCurrentDoc());
    if (doc == nullptr) return;
    if (doc->IsDirty()) {
        const int answer = uiframe::MessageBox(
            MainWindowOrNull(), ProgramString(kMsgSaveBeforeSaveAs), "Save Changes",
            uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION);
        if (answer != uiframe::IDYES) return;
        doc->Commit(false);
    }
    uiframe::TDocTemplate* tpl = doc->GetTemplate();
    std::string newPath;
    if (SelectDocPath({tpl}, newPath, true) == 0) return;

    std::unique_ptr<FWaitCursor> wait = std::make_unique<FWaitCursor>();
    const std::string oldPath = doc->GetDocPath();
    std::error_code error;
    const bool madeDirectory = std::filesystem::create_directories(newPath, error);
    const int r = doc->GetBase()->Copy(OdString(RunDatabasePath(oldPath).c_str()),
                                       OdString(RunDatabasePath(newPath).c_str()));
    if (r < 0) {
        wait.reset();
        if (madeDirectory) std::filesystem::remove_all(newPath, error);
        ReportDbError(nullptr, r, kModule, __LINE__);
        return;
    }
    CopyMasterDictionary(newPath);
    if (doc->CanClose()) {
        if (!doc->Close()) return;  // the copy exists but is not opened
        CloseDoc(*doc);
    }
    CreateDoc(tpl, newPath, nullptr, 0);
    wait.reset();
    if (IniDiskSpaceCheck()) CheckDiskSpace(timerId);
}

void FOdaxDocManager::CmFileClose() {
    uiframe::TDocument* doc = GetCurrentDoc();
    if (doc == nullptr || !doc->CanClose()) return;
    if (!doc->Close()) return;  // a save that failed keeps the run open
    CloseDoc(*doc);
}

void FOdaxDocManager::CeFileSave(uiframe::TCommandEnabler& ce) {
    uiframe::TDocument* doc = GetCurrentDoc();
    ce.Enable((doc != nullptr && doc->IsDirty()) || (mode & dmSaveEnable) != 0);
}

const uiframe::TResponseTable* FOdaxDocManager::GetResponseTable() const {
    static const uiframe::TResponseTable table(
        uiframe::TDocManager::GetResponseTable(),
        {uiframe::EvCommandEnable(uiframe::CM_FILESAVE, &FOdaxDocManager::CeFileSave)});
    return &table;
}

// ---- FRunDocTemplate ----------------------------------------------------------------------------

FRunDocTemplate::FRunDocTemplate(std::string viewName, std::string description,
                                 ViewFactory makeView, long flags)
    : uiframe::TDocTemplate(std::move(description), "*.*", {}, {}, flags,
                            [](uiframe::TDocument* parent) -> uiframe::TDocument* {
                                return MakeRunDocument(parent);
                            },
                            std::move(makeView)),
      viewName(std::move(viewName)) {}
