// The contouring program's files, configuration, start and wait (see calcsnd/nmplot.h).
#include <calcsnd/nmplot.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child
// inherits the environment.
extern char** environ;

namespace {

constexpr std::size_t kPathBuffer = 256;
constexpr const char* kLaunchCaption = "Error Starting NMPlot";

std::string InDirectory(const std::string& directory, const char* name) {
    return (std::filesystem::path(directory) / name).string();
}

// Whether the level loop from lowest by step ends: every step must raise the 32-bit level.
bool LevelLoopEnds(const FRangeStruct& levels) {
    // Written as a negation so that a step that is not a number is refused along with zero and
    // negative ones.
    if (!(levels.theStep > 0.0f)) return false;
    for (float level = levels.theMinimum; level <= levels.theMaximum;) {
        const float next = level + levels.theStep;
        // A step can be lost in rounding: at level 16777216 a step of 1 gives 16777216 again, and
        // the loop in WriteConfig would never finish.
        if (!(next > level)) return false;
        level = next;
    }
    return true;
}

// The configuration file, created private to the user, replacing an existing one.
FILE* CreateConfig(const std::string& path) {
    // Never through a link, and only into a plain file: the run directory is the user's.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    // The checks use the open descriptor, so they apply to the very file that will be written. The
    // mode given to open counts only for a new file; fchmod also narrows the mode of one that
    // already existed.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "w");
    // After a successful fdopen the stream owns the descriptor and fclose closes it; after a
    // failure it must be closed here.
    if (file == nullptr) ::close(fd);
    return file;
}

bool PutLine(FILE* file, const std::string& line) {
    return std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
}

}  // namespace

void DirectoryOfPath(std::string& path) {
    std::size_t cut = std::string::npos;
    // Cuts after the last slash of either kind and keeps that slash. A colon counts only when no
    // slash was found: "C:\a\b.txt" becomes "C:\a\", "C:b.txt" becomes "C:", and "b.txt" becomes
    // empty.
    for (std::size_t i = path.size(); i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') {
            cut = i;
            break;
        }
    }
    if (cut == std::string::npos) {
        for (std::size_t i = path.size(); i-- > 1;) {
            if (path[i] == ':') {
                cut = i;
                break;
            }
        }
    }
    path.resize(cut == std::string::npos ? 0 : cut + 1);
}

FNMPlotInterface::FNMPlotInterface(FWindow*, FRunDocument* document, const char* grid) {
    // The window served only to find the program's module; the program directory stands for it.
    if (document == nullptr) return;
    // Without a known program directory there is no template (never one of the working directory).
    const std::string programDirectory = GetProgramDirectory();
    // The name is appended without a separator, so the program directory has to end in one.
    if (!programDirectory.empty()) templatePath = programDirectory + "rkvtmplt.cfg";

    char buffer[kPathBuffer] = {};
    IniNMPlotExecutable(buffer, sizeof buffer);
    // LaunchNMPlot starts exactly this path without searching PATH, so a relative one would depend
    // on the working directory.
    if (buffer[0] == '\0' || !std::filesystem::path(buffer).is_absolute()) {
        status = kMsgNMPlotNotConfigured;
        return;
    }
    executable = buffer;
    const std::string run = document->GetDocPath();
    configPath = InDirectory(run, "rkv.cfg");
    outputPath = InDirectory(run, "nmplot.dxf");
    finalPath = InDirectory(run, "rkv.dxf");
    gridPath = grid != nullptr && grid[0] != '\0' ? std::string(grid) : InDirectory(run, "temp.grd");

    // The first entry is the program itself, as argv requires. Each entry reaches the child as one
    // argument, so a path with spaces stays whole; the joined command string has no quoting and is
    // not what LaunchNMPlot runs.
    arguments = {executable, "/bat", "/anylevel", "/config", configPath, gridPath};
    for (const std::string& argument : arguments) {
        if (!command.empty()) command += ' ';
        command += argument;
    }
}

bool FNMPlotInterface::WriteConfig(const FRangeStruct& levels) {
    // The levels and the template are checked before CreateConfig, which empties an existing file.
    // A bad step or a missing template therefore leaves the old configuration as it was.
    if (!LevelLoopEnds(levels)) {
        status = kMsgContourStepInvalid;
        return false;
    }
    std::ifstream source(templatePath);
    if (templatePath.empty() || !source.is_open()) {
        status = kMsgTemplateNotOpened;
        return false;
    }
    FILE* config = configPath.empty() ? nullptr : CreateConfig(configPath);
    if (config == nullptr) {
        status = kMsgConfigNotCreated;
        return false;
    }

    bool good = true;
    bool replacing = false;
    std::string line;
    char number[32];
    while (good && std::getline(source, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool marker = !line.empty() && line[0] == '>';
        // A line starting with '>' ends the replaced section. This must come before the skip
        // below, or the marker itself would be dropped and everything after it lost.
        if (replacing && marker) replacing = false;
        if (replacing) continue;
        good = PutLine(config, line);
        if (!good || !marker) continue;
        if (line == ">6") {
            replacing = true;
            good = PutLine(config, "4");
        } else if (line == ">8") {
            replacing = true;
            good = PutLine(config, outputPath);
        } else if (line == ">13") {
            replacing = true;
            good = PutLine(config, "1") && PutLine(config, "1");
            // Writes three lines for each level. From 50 to 60 by 5 the middle ones read
            // 5.000000e+01, 5.500000e+01 and 6.000000e+01. The additions are those LevelLoopEnds
            // has already tried, so the loop is known to end.
            for (float level = levels.theMinimum; good && level <= levels.theMaximum;
                 level = level + levels.theStep) {
                std::snprintf(number, sizeof number, " %e", static_cast<double>(level));
                good = PutLine(config, "1") && PutLine(config, number) && PutLine(config, "1");
            }
            good = good && PutLine(config, "-9999");
        }
    }
    if (source.bad()) good = false;
    // Output is buffered, so a full disk may show only at the flush or the close. The close runs
    // whatever happened before, so the stream is always released.
    if (std::fflush(config) != 0 || std::ferror(config) != 0) good = false;
    if (std::fclose(config) != 0) good = false;
    if (!good) {
        status = kMsgConfigNotCreated;
        return false;
    }
    return true;
}

void ShowNMPlotError(FWindow* window, int stringId, const char* caption) {
    FResourceString text(&FStringTable::Program(), 256);
    AskUser(window, text.Load(stringId), caption, OdMB_OK | OdMB_ICONERROR);
}

bool DeleteNMPlotOutputs(FWindow* window, const FNMPlotInterface& nmplot, std::string& failedPath) {
    // Must run before the program starts: FNMPlotCondition takes the presence of the output file
    // as the sign of completion, and an old one would be accepted at the first poll. A file that
    // does not exist is fine.
    for (const char* path : {nmplot.GetOutputPath(), nmplot.GetFinalPath()}) {
        if (path[0] == '\0') continue;
        if (::unlink(path) != 0 && errno != ENOENT) {
            failedPath = path;
            ShowNMPlotError(window, kMsgOldContourNotDeleted, "Error");
            return false;
        }
    }
    return true;
}

int LaunchNMPlot(const FNMPlotInterface& nmplot, pid_t& child) {
    child = 0;
    const std::vector<std::string>& arguments = nmplot.GetArguments();
    if (nmplot.GetStatus() != 0 || arguments.empty()) return kMsgNMPlotNotFound;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, nmplot.GetExecutable(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error instead of setting errno. POSIX also lets a failed start
    // appear as a child that exits with 127; then 0 is returned here and the wait notices the
    // exit.
    switch (error) {
    case 0:
        child = pid;
        return 0;
    case ENOENT:
    case ENOTDIR:
        return kMsgNMPlotNotFound;
    case ENOEXEC:
        return kMsgNMPlotBadFormat;
    default:
        return kMsgNMPlotNotStarted;
    }
}

bool StartNMPlot(FWindow* window, const FNMPlotInterface& nmplot, pid_t& child) {
    const int failure = LaunchNMPlot(nmplot, child);
    if (failure != 0) ShowNMPlotError(window, failure, kLaunchCaption);
    return failure == 0;
}

FNMPlotCondition::FNMPlotCondition(const char* outputPath, const char* finalPath, pid_t child)
    : outputPath(outputPath), finalPath(finalPath), child(child) {}

bool FNMPlotCondition::TryRename() {
    // The rename fails while there is no output yet, so polling it both detects the result and
    // moves it to its final name. The paths are kept as pointers, so their strings must outlive
    // the condition.
    if (outputPath == nullptr || finalPath == nullptr) return false;
    renamed = std::rename(outputPath, finalPath) == 0;
    return renamed;
}

bool FNMPlotCondition::IsDone() {
    if (renamed) return true;
    if (TryRename()) return true;
    // Without a child only the file can end the wait. Once the child has been collected, waitpid
    // must not be called for it again, since the system may give its number to another process.
    if (child <= 0 || exited) return exited;
    int statusWord = 0;
    if (::waitpid(child, &statusWord, WNOHANG) != child) return false;
    exited = true;
    exitStatus = statusWord;
    // The output may have been put in place just before the exit.
    TryRename();
    return true;
}

bool WaitForNMPlot(FTimerGaugeDialog& gauge, const FNMPlotInterface& nmplot, pid_t child,
                   const std::function<void()>& pause) {
    gauge.SetLine1Resource(kMsgNMPlotRunning);
    gauge.EnableCancel(true);
    FNMPlotCondition condition(nmplot.GetOutputPath(), nmplot.GetFinalPath(), child);
    gauge.SetCondition(&condition);
    gauge.StartPolling();
    while (gauge.IsPolling()) {
        if (pause) {
            pause();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kGaugeTimerMilliseconds));
        }
        gauge.Step(0, 10, false);
    }
    // An exit alone is not success: the output must also have been renamed.
    const bool done = gauge.IsDone() && condition.Renamed();
    // The condition is a local object, so the gauge must let go of it before this function
    // returns.
    gauge.SetCondition(nullptr);
    // A program still running (its output just put in place, or the wait cancelled) is left to
    // run; a thread of its own collects it whenever it ends, so no finished child stays behind.
    if (child > 0 && !condition.ChildExited()) {
        std::thread([child] {
            // The wait is repeated when a signal interrupts it. The thread holds its own copy of
            // the process number and needs nothing from this call.
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return done;
}
