#pragma once
// The system's side of the outside contouring program: the files of one contouring run and the
// program's argument vector (FNMPlotInterface), the configuration written from the template
// "rkvtmplt.cfg" (WriteConfig), the start of the program as a separate process (LaunchNMPlot) and
// the wait for its DXF output through the file system (FNMPlotCondition, WaitForNMPlot).
//
// Files of one run, in the run directory D:
//   D/rkv.cfg     the configuration, private to the user (0600), written anew for every run
//   D/temp.grd    the grid, unless another grid path is given
//   D/nmplot.dxf  what the program writes
//   D/rkv.dxf     the program's output renamed; what the contour import reads
// The template lies in the program directory. The program is [NMPLOT] NMPlotExecutable of the
// settings, an absolute path. It is started with the argument vector
//   <executable> /bat /anylevel /config <configuration> <grid>
// never through a shell; the command line (GetCommand) is for display and logs only.
#include <appsvc/gauge.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct FRangeStruct;
class FRunDocument;

// String ids of the contouring run's failures.
inline constexpr int kMsgNMPlotNotConfigured = 25065;   // "Unable to locate NMPLOT entry in rkv.ini."
inline constexpr int kMsgNMPlotNotFound = 25069;        // "Unable to Find NMPlot."
inline constexpr int kMsgNMPlotNotStarted = 25070;      // "Not Enough Memory to Load NMPlot."
inline constexpr int kMsgNMPlotBadFormat = 25071;       // "Exec Format Error."
inline constexpr int kMsgNMPlotRunning = 25073;         // "Calculating Contours using NMPlot."
inline constexpr int kMsgTemplateNotOpened = 25673;     // "Unable to open configuration template ..."
inline constexpr int kMsgConfigNotCreated = 25674;      // "Unable to create configuration file."
inline constexpr int kMsgContourStepInvalid = 25691;    // the level step never advances the level
inline constexpr int kMsgOldContourNotDeleted = 25676;  // an old output file could not be deleted

// Reduces path to its directory part, separator kept: cut after the last '/' or '\', else after the
// last ':'. A separator in the first position does not count; a path without one becomes empty.
void DirectoryOfPath(std::string& path);

class FNMPlotInterface {
public:
    // Builds the paths and the argument vector for the run of document (null: status 0, all texts
    // empty). gridPath null or empty: D/temp.grd. The status becomes 25065 when NMPlotExecutable is
    // empty or not an absolute path; then only the template path is set.
    FNMPlotInterface(FWindow* window, FRunDocument* document, const char* gridPath = nullptr);

    int GetStatus() const { return status; }
    const char* GetTemplatePath() const { return templatePath.c_str(); }
    const char* GetConfigPath() const { return configPath.c_str(); }
    const char* GetOutputPath() const { return outputPath.c_str(); }
    const char* GetFinalPath() const { return finalPath.c_str(); }
    const char* GetGridPath() const { return gridPath.c_str(); }
    const char* GetExecutable() const { return executable.c_str(); }
    // The command line for display: the arguments joined by blanks, unquoted.
    const char* GetCommand() const { return command.c_str(); }
    // The argument vector of the program (empty while the status is not 0).
    const std::vector<std::string>& GetArguments() const { return arguments; }

    // Copies the template into the configuration, replacing the lines after the markers ">6" (output
    // format 4), ">8" (the output path) and ">13" (the levels of levels). True when the whole
    // configuration was written. A step that does not advance the level in single precision is
    // refused (status 25691) before any file is touched; a template that cannot be opened gives
    // 25673, a configuration that cannot be created or written completely 25674.
    bool WriteConfig(const FRangeStruct& levels);

private:
    int status = 0;
    std::string templatePath;
    std::string configPath;
    std::string outputPath;
    std::string finalPath;
    std::string gridPath;
    std::string executable;
    std::string command;
    std::vector<std::string> arguments;
};

// Shows the text of a status id over window with the caption, a stop icon and OK.
void ShowNMPlotError(FWindow* window, int stringId, const char* caption);

// Deletes the output and the final file of a run (a missing file is fine). False, with the path
// that could not be deleted, when one remains, after message 25676 over window (caption "Error"):
// then no run may start, lest an old drawing be read as the new one.
bool DeleteNMPlotOutputs(FWindow* window, const FNMPlotInterface& nmplot, std::string& failedPath);

// Starts the program with the interface's argument vector (posix_spawn, no shell); the call does
// not wait for it. 0 with the child's id, or the message id of the failure: 25069 no such file or
// directory, 25071 a file that holds no program, 25070 anything else.
int LaunchNMPlot(const FNMPlotInterface& nmplot, pid_t& child);
// LaunchNMPlot, and a failure shown over window with the caption "Error Starting NMPlot". True when
// started.
bool StartNMPlot(FWindow* window, const FNMPlotInterface& nmplot, pid_t& child);

// The completion test the timer gauge polls: renames the output to the final path and answers true
// when that succeeded. With the child's id it also answers true once the child has exited without
// output (then Renamed() stays false), so that the wait ends.
class FNMPlotCondition : public FTimerCondition {
public:
    FNMPlotCondition(const char* outputPath, const char* finalPath, pid_t child = 0);
    bool IsDone() override;
    bool Renamed() const { return renamed; }
    // True once the child was seen to have exited (and was reaped).
    bool ChildExited() const { return exited; }
    int ExitStatus() const { return exitStatus; }

private:
    bool TryRename();

    const char* outputPath;
    const char* finalPath;
    pid_t child;
    bool renamed = false;
    bool exited = false;
    int exitStatus = 0;
};

// Waits on gauge (open and shown) until the program's output has been renamed to the final path,
// the child has exited without output, or the user ends the wait: first line 25073, Cancel enabled,
// polling every 2,000 ms. pause runs between two pumps (by default it sleeps 2,000 ms). True when the
// output is at the final path. A cancelled wait leaves the program running; a program not seen to
// end is collected by a thread of its own whenever it ends.
bool WaitForNMPlot(FTimerGaugeDialog& gauge, const FNMPlotInterface& nmplot, pid_t child,
                   const std::function<void()>& pause = nullptr);
