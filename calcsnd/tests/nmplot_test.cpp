// The contouring program's interface: the paths and arguments of a run, the configuration written
// from the template, the start of the program (the real one of the build, a missing one, files that
// cannot run) and the wait for its output through the file system.
#include <calcsnd/gridfile.h>
#include <calcsnd/nmplot.h>

#include <appsvc/rundocument.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Gives an empty list when the file cannot be opened. getline drops the '\n' but keeps a '\r', so
// a carriage return left in a written configuration would fail the comparisons.
Lines ReadLines(const fs::path& path) {
    std::ifstream in(path);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends each line with '\n', the last one too, and replaces what the file held before.
void WriteLines(const fs::path& path, const Lines& lines) {
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << '\n';
}

FRangeStruct Levels(float low, float high, float step) {
    FRangeStruct range{};
    range.theMinimum = low;
    range.theMaximum = high;
    range.theStep = step;
    return range;
}

// A temporary program directory (template), settings file and run directory.
class NMPlotTest : public ::testing::Test {
protected:
    // Both directory names contain a blank, so the tests built on this fixture also show that such
    // paths survive intact. The settings file is only named here, not created; SetExecutable
    // writes it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nmplot_test_XXXXXX").string();
        // mkdtemp puts the real name into the pattern itself, so root may be taken from it only
        // after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        program = root / "program dir";
        run = root / "my run";
        fs::create_directories(program);
        fs::create_directories(run);
        // The settings file name outlives a single test, so it has to be read before the next line
        // replaces it; TearDown puts it back.
        savedIni = IniFileName();
        SetIniFileName((root / "rkv2.ini").c_str());
        SetProgramDirectory(program.string());
        document = std::make_unique<FTestRunDocument>(nullptr, run.string());
    }
    void TearDown() override {
        SetIniFileName(savedIni.c_str());
        SetProgramDirectory("");
        fs::remove_all(root);
    }
    // Rewrites the whole settings file. The temporary stream closes at the end of the statement,
    // so the entry is on disk before an interface is constructed. Call this first: the tests find
    // the status already set right after construction.
    void SetExecutable(const std::string& path) {
        std::ofstream(root / "rkv2.ini") << "[NMPLOT]\nNMPlotExecutable=" << path << "\n";
    }
    // An executable file of the given content and mode in the root.
    std::string Program(const std::string& name, const std::string& content, mode_t mode) {
        // The stream must be closed before the file is started, since Linux refuses to execute a
        // file that is still open for writing. The mode is set by chmod afterwards, so the umask
        // cannot alter it.
        const fs::path path = root / name;
        std::ofstream(path) << content;
        ::chmod(path.c_str(), mode);
        return path.string();
    }
    // Writes the template, lets a fresh interface turn it into the configuration and returns the
    // lines found on disk. The executable is merely an absolute path that satisfies the
    // constructor; nothing is started. Repeated calls in one test overwrite the same template and
    // configuration.
    Lines WriteConfigFrom(const Lines& templateLines, const FRangeStruct& levels, bool expected = true) {
        WriteLines(program / "rkvtmplt.cfg", templateLines);
        SetExecutable("/opt/nmplot/nmplot");
        FNMPlotInterface nmplot(nullptr, document.get());
        EXPECT_EQ(nmplot.WriteConfig(levels), expected);
        return ReadLines(nmplot.GetConfigPath());
    }
    std::string Output() const { return (run / "nmplot.dxf").string(); }

    fs::path root, program, run;
    std::string savedIni;
    std::unique_ptr<FTestRunDocument> document;
};

TEST_F(NMPlotTest, PathsAndArgumentsOfARun) {
    SetExecutable("/opt/contour tools/nmplot");
    FNMPlotInterface nmplot(nullptr, document.get());
    ASSERT_EQ(nmplot.GetStatus(), 0);
    EXPECT_EQ(nmplot.GetTemplatePath(), (program / "rkvtmplt.cfg").string());
    EXPECT_EQ(nmplot.GetConfigPath(), (run / "rkv.cfg").string());
    EXPECT_EQ(nmplot.GetOutputPath(), (run / "nmplot.dxf").string());
    EXPECT_EQ(nmplot.GetFinalPath(), (run / "rkv.dxf").string());
    EXPECT_EQ(nmplot.GetGridPath(), (run / "temp.grd").string());
    // The program path and the run directory hold blanks, yet each stays one argument. GetCommand
    // joins the same list with single blanks and adds no quotes, so it cannot be split back into
    // these arguments.
    const Lines arguments{"/opt/contour tools/nmplot", "/bat", "/anylevel", "/config",
                          (run / "rkv.cfg").string(), (run / "temp.grd").string()};
    EXPECT_EQ(nmplot.GetArguments(), arguments);
    EXPECT_EQ(std::string(nmplot.GetCommand()),
              "/opt/contour tools/nmplot /bat /anylevel /config " + (run / "rkv.cfg").string() + " " +
                  (run / "temp.grd").string());

    // A third constructor argument replaces the temp.grd default, and the list ends with it.
    FNMPlotInterface given(nullptr, document.get(), "/data/other.grd");
    EXPECT_EQ(std::string(given.GetGridPath()), "/data/other.grd");
    EXPECT_EQ(given.GetArguments().back(), "/data/other.grd");
}

TEST_F(NMPlotTest, ExecutableMustBeConfiguredAsAnAbsolutePath) {
    for (const std::string& entry : {std::string(), std::string("nmplot"), std::string("bin/nmplot")}) {
        // The empty entry means no settings file at all. It comes first, when nothing has been
        // written yet; remove accepts a missing file.
        if (entry.empty()) {
            fs::remove(root / "rkv2.ini");
        } else {
            SetExecutable(entry);
        }
        FNMPlotInterface nmplot(nullptr, document.get());
        // The constructor sets the status. From then on the arguments and the configuration path
        // are empty and WriteConfig refuses, although the levels are valid.
        EXPECT_EQ(nmplot.GetStatus(), kMsgNMPlotNotConfigured) << entry;
        EXPECT_TRUE(nmplot.GetArguments().empty());
        EXPECT_STREQ(nmplot.GetConfigPath(), "");
        EXPECT_FALSE(nmplot.WriteConfig(Levels(50, 60, 5)));
    }
    EXPECT_TRUE(fs::is_empty(run)) << "nothing is touched";
    FResourceString text(&FStringTable::Program(), 256);
    EXPECT_STREQ(text.Load(kMsgNMPlotNotConfigured), "Unable to locate NMPLOT entry in rkv.ini.");
}

// Levels 50 to 60 in steps of 5 are 50, 55 and 60. The line after ">6" becomes "4" and the one
// after ">8" the output path. After ">13" come two lines "1", three lines for each level ("1", the
// value, "1") and the closing "-9999": 2 + 3 * 3 + 1 = 12 lines in place of the old seven. ">14"
// ends that replacement and keeps its own "0".
TEST_F(NMPlotTest, ConfigurationReplacesTheLinesAfterTheThreeMarkers) {
    const Lines config = WriteConfigFrom({"header", ">6", "2", ">8", "old.dxf", ">13", "1", "1", "1",
                                          " 6.000000e+01", "1", "-9999", ">14", "0"},
                                         Levels(50, 60, 5));
    const Lines expected{"header", ">6", "4", ">8", Output(), ">13", "1", "1",
                         "1", " 5.000000e+01", "1", "1", " 5.500000e+01", "1",
                         "1", " 6.000000e+01", "1", "-9999", ">14", "0"};
    EXPECT_EQ(config, expected);
    struct stat info {};
    ASSERT_EQ(::stat((run / "rkv.cfg").c_str(), &info), 0);
    // The configuration is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NMPlotTest, MarkerRules) {
    struct Case {
        const char* what;
        Lines templateLines;
        FRangeStruct levels;
        Lines expected;
    };
    // A replacement is written at its marker, even if no old line follows, and old lines are then
    // dropped up to the next line starting with ">" or the end of the file. So ">6 " stops the
    // dropping but inserts nothing, and "b" stays. With the lowest level above the highest there
    // are no level lines, just the two leading ones and "-9999". In the last case "tail" is still
    // within the replaced part and goes too.
    const Case cases[] = {
        {"no markers: copied", {"a", "b", ""}, Levels(50, 60, 5), {"a", "b", ""}},
        {"two markers in a row drop nothing", {">6", ">8", "x"}, Levels(50, 60, 5), {">6", "4", ">8", "OUT"}},
        {"a marker with a blank is none, but ends a replacement",
         {">6", "a", ">6 ", "b"}, Levels(50, 60, 5), {">6", "4", ">6 ", "b"}},
        {"lowest above highest", {">13", "old"}, Levels(60, 50, 5), {">13", "1", "1", "-9999"}},
        {"carriage returns of the template", {">6\r", "2\r", "tail\r"}, Levels(50, 60, 5), {">6", "4"}},
    };
    for (const Case& c : cases) {
        // The output path is known only after SetUp has made the directory, so the table says
        // "OUT" and the loop fills in the path on a copy.
        Lines expected = c.expected;
        for (std::string& line : expected)
            if (line == "OUT") line = Output();
        EXPECT_EQ(WriteConfigFrom(c.templateLines, c.levels), expected) << c.what;
    }
    // Five levels 50 to 70.
    const Lines five = WriteConfigFrom({">13"}, Levels(50, 70, 5));
    // The marker, two leading lines, 5 * 3 level lines and "-9999" make 19. The first value has
    // index 4 and each further one lies 3 later, so the fifth is at 4 + 4 * 3 = 16.
    ASSERT_EQ(five.size(), 1u + 2 + 15 + 1);
    EXPECT_EQ(five[4], " 5.000000e+01");
    EXPECT_EQ(five[16], " 7.000000e+01");
}

// A step of 0 stays at 50 and one of -5 moves away from 60. At 1e8 neighbouring floats lie 8
// apart, so adding 1 gives 1e8 again: a positive step alone does not prove that the loop ends.
// Template and executable are in order, which leaves the step as the reason for the refusal.
TEST_F(NMPlotTest, StepsThatNeverEndTheLevelLoopAreRefusedBeforeAnythingIsWritten) {
    WriteLines(program / "rkvtmplt.cfg", {">13"});
    SetExecutable("/opt/nmplot/nmplot");
    for (const FRangeStruct& levels : {Levels(50, 60, 0), Levels(50, 60, -5), Levels(1e8f, 2e8f, 1)}) {
        FNMPlotInterface nmplot(nullptr, document.get());
        EXPECT_FALSE(nmplot.WriteConfig(levels));
        EXPECT_EQ(nmplot.GetStatus(), kMsgContourStepInvalid);
        EXPECT_FALSE(fs::exists(run / "rkv.cfg"));
    }
}

TEST_F(NMPlotTest, FilesThatCannotBeOpenedSetTheStatus) {
    SetExecutable("/opt/nmplot/nmplot");
    {
        // No template has been written yet, so this is the failure to open it.
        FNMPlotInterface nmplot(nullptr, document.get());
        EXPECT_FALSE(nmplot.WriteConfig(Levels(50, 60, 5)));
        EXPECT_EQ(nmplot.GetStatus(), kMsgTemplateNotOpened);
    }
    WriteLines(program / "rkvtmplt.cfg", {">13"});
    {
        // A link in the run directory is not followed: its target stays as it was.
        std::ofstream(root / "elsewhere") << "keep\n";
        fs::create_symlink(root / "elsewhere", run / "rkv.cfg");
        FNMPlotInterface nmplot(nullptr, document.get());
        EXPECT_FALSE(nmplot.WriteConfig(Levels(50, 60, 5)));
        EXPECT_EQ(nmplot.GetStatus(), kMsgConfigNotCreated);
        EXPECT_EQ(ReadLines(root / "elsewhere"), Lines{"keep"});
        // Removes the link itself, not its target, and frees the name for the directory below.
        fs::remove(run / "rkv.cfg");
    }
    // A directory with something in it can be neither opened for writing nor removed by a plain
    // delete.
    fs::create_directories(run / "rkv.cfg" / "blocked");
    FNMPlotInterface nmplot(nullptr, document.get());
    EXPECT_FALSE(nmplot.WriteConfig(Levels(50, 60, 5)));
    EXPECT_EQ(nmplot.GetStatus(), kMsgConfigNotCreated);
}

// The separator stays in the result, and a colon counts as one: "C:nmplot.exe" gives "C:". A
// separator at the very start counts as none, so "/nmplot" gives an empty text and not "/".
TEST(DirectoryOfPathTest, CutsAfterTheLastSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\prog\\nmplot.exe", "C:\\prog\\"},
        {"C:nmplot.exe", "C:"},
        {"/usr/local/bin/nmplot", "/usr/local/bin/"},
        {"/nmplot", ""},
        {"nmplot", ""},
        {"", ""},
    };
    for (const auto& [path, directory] : cases) {
        // DirectoryOfPath shortens its argument in place, so it works on a copy and the path stays
        // whole for the failure message.
        std::string text = path;
        DirectoryOfPath(text);
        EXPECT_EQ(text, directory) << path;
    }
}

TEST_F(NMPlotTest, LaunchFailuresAreMappedAndShown) {
    struct Case {
        const char* what;
        std::string path;
        int message;
        const char* text;
    };
    // On POSIX systems exec refuses these files for different reasons: no such file, a path
    // component that is no directory, an unknown format, no permission. The first two share one
    // message, and the missing permission shows the text about memory.
    const Case cases[] = {
        {"missing", (root / "no such program").string(), kMsgNMPlotNotFound, "Unable to Find NMPlot."},
        {"below a file", Program("plain", "x", 0644) + "/nmplot", kMsgNMPlotNotFound, "Unable to Find NMPlot."},
        {"no program inside", Program("text", "just some text\n", 0755), kMsgNMPlotBadFormat, "Exec Format Error."},
        {"not executable", Program("noexec", "#!/bin/sh\nexit 0\n", 0644), kMsgNMPlotNotStarted,
         "Not Enough Memory to Load NMPlot."},
    };
    for (const Case& c : cases) {
        SetExecutable(c.path);
        FNMPlotInterface nmplot(nullptr, document.get());
        // The constructor accepts any of these absolute paths; that the file is unusable shows
        // only at the start.
        ASSERT_EQ(nmplot.GetStatus(), 0);
        FScriptedMessageBox box;
        box.Expect(c.text, kAnswerOk, "Error Starting NMPlot");
        FScopedMessageBox scoped(box);
        // Starts at -1 so that the 0 expected below proves that a failed start sets it.
        pid_t child = -1;
        EXPECT_FALSE(StartNMPlot(nullptr, nmplot, child)) << c.what;
        EXPECT_EQ(child, 0);
        EXPECT_EQ(box.Pending(), 0u) << c.what;
        EXPECT_TRUE(box.Failures().empty()) << c.what;
        // Launches once more without StartNMPlot, to check the message number behind the text
        // shown.
        EXPECT_EQ(LaunchNMPlot(nmplot, child), c.message) << c.what;
    }
}

TEST_F(NMPlotTest, OldOutputsAreDeletedAndOneThatCannotBeEndsTheRun) {
    SetExecutable("/opt/nmplot/nmplot");
    FNMPlotInterface nmplot(nullptr, document.get());
    std::ofstream(run / "rkv.dxf") << "old";
    std::ofstream(run / "nmplot.dxf") << "old";
    std::string failed;
    EXPECT_TRUE(DeleteNMPlotOutputs(nullptr, nmplot, failed));
    EXPECT_FALSE(fs::exists(run / "rkv.dxf"));
    EXPECT_FALSE(fs::exists(run / "nmplot.dxf"));
    EXPECT_TRUE(DeleteNMPlotOutputs(nullptr, nmplot, failed)) << "missing files are fine";

    // A non-empty directory under the output name makes the deletion fail. rkv.dxf is already
    // gone, so the path reported must be that of nmplot.dxf.
    fs::create_directories(run / "nmplot.dxf" / "inside");
    FScriptedMessageBox box;
    box.Expect("Unable to delete the previous contour file.", kAnswerOk, "Error");
    FScopedMessageBox scoped(box);
    EXPECT_FALSE(DeleteNMPlotOutputs(nullptr, nmplot, failed));
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_EQ(failed, (run / "nmplot.dxf").string());
}

class NMPlotRunTest : public NMPlotTest {
protected:
    // Starts the program configured and waits with a scripted gauge (Cancel at cancelAtPump, 0 none).
    bool RunAndWait(const std::string& executable, int cancelAtPump, pid_t& child) {
        // The old outputs go before the start because the wait takes an existing output file as
        // the sign of completion; a leftover one would end it at once. The new interface finds a
        // configuration and grid written earlier through another one, since the paths follow from
        // the run directory. The child's id goes back to the caller, who may still have to end it.
        SetExecutable(executable);
        FNMPlotInterface nmplot(nullptr, document.get());
        EXPECT_EQ(nmplot.GetStatus(), 0);
        std::string failed;
        EXPECT_TRUE(DeleteNMPlotOutputs(nullptr, nmplot, failed));
        EXPECT_TRUE(StartNMPlot(nullptr, nmplot, child));
        FScriptedGaugeUi ui;
        if (cancelAtPump > 0) ui.PressAtPump(cancelAtPump, kGaugeCancelled);
        // The scripted interface must be in place before the gauge is created, and it outlives the
        // gauge because locals are destroyed in reverse order.
        FScopedGaugeUi scoped(ui);
        FTimerGaugeDialog gauge(nullptr, 0, 100, "Calculate Contour");
        gauge.Create();
        // Between pumps: nothing (the scripted gauge delivers the timer at each pump).
        const bool done = WaitForNMPlot(gauge, nmplot, child, [] {});
        EXPECT_EQ(ui.Records().front()->lines1.back(), "Calculating Contours using NMPlot.");
        return done;
    }
};

TEST_F(NMPlotRunTest, TheContouringProgramProducesTheFinalDrawing) {
    // The template is taken from the directory of the built program, so both belong to the same
    // build.
    fs::copy_file(fs::path(RKV_CONTOUR_PROGRAM).parent_path() / "rkvtmplt.cfg", program / "rkvtmplt.cfg");
    SetExecutable(RKV_CONTOUR_PROGRAM);
    {
        // The levels are 55, 60 and 65. The nine grid values run from 50 to 70, so each level
        // crosses the grid and "Contour_60" can be looked for in the drawing.
        FNMPlotInterface nmplot(nullptr, document.get());
        ASSERT_TRUE(nmplot.WriteConfig(Levels(55, 65, 5)));
        FGridWriter writer(nmplot.GetGridPath());
        writer.SetFloatFormat();
        writer.WriteVersion();
        writer.WriteCase("RKV 2.0");
        writer.WriteFormat();
        writer.WriteMetric();
        writer.WriteSpacing(10.0f, 10.0f);
        writer.WriteCounts(3, 3);
        writer.WriteReferenceIndex(1, 1);
        writer.WriteReferencePoint(0.0f, 0.0f);
        writer.WriteGridHeader(3, 3);
        for (float v : {50.0f, 55.0f, 60.0f, 52.0f, 58.0f, 64.0f, 54.0f, 61.0f, 70.0f}) writer.WriteGridValue(v);
        writer.WriteEnd();
        writer.Close();
        // Asked after Close, so that the whole file is covered before the program reads it.
        ASSERT_TRUE(writer.Good());
    }
    pid_t child = 0;
    ASSERT_TRUE(RunAndWait(RKV_CONTOUR_PROGRAM, 0, child));
    EXPECT_TRUE(fs::exists(run / "rkv.dxf"));
    // The wait renames the output to rkv.dxf, so the first name must be gone.
    EXPECT_FALSE(fs::exists(run / "nmplot.dxf"));
    std::ifstream in(run / "rkv.dxf");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Contour_60"), std::string::npos);
}

TEST_F(NMPlotRunTest, AProgramThatExitsWithoutOutputEndsTheWait) {
    pid_t child = 0;
    EXPECT_FALSE(RunAndWait(Program("quiet", "#!/bin/sh\nexit 3\n", 0755), 0, child));
    EXPECT_FALSE(fs::exists(run / "rkv.dxf"));
    // waitpid answers -1 for a child that has already been collected, here by the wait.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1) << "the child was reaped";
}

TEST_F(NMPlotRunTest, CancelLeavesTheProgramRunningAndReadsNothing) {
    pid_t child = 0;
    // With exec the shell turns into sleep and keeps its process id, so the SIGKILL below reaches
    // the sleeping program itself and leaves no orphan.
    EXPECT_FALSE(RunAndWait(Program("slow", "#!/bin/sh\nexec sleep 600\n", 0755), 1, child));
    EXPECT_FALSE(fs::exists(run / "rkv.dxf"));
    // With WNOHANG, 0 means that the child exists and has not ended. Nobody else collects it after
    // a cancel, so the test kills and reaps it.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "still running";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// IsDone is more than a question: the call that first finds the output also renames it to the
// final name, and Renamed then tells that this worked.
TEST(NMPlotConditionTest, RenamesOnceTheOutputExists) {
    std::string pattern = (fs::temp_directory_path() / "nmplot_cond_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string out = (dir / "nmplot.dxf").string();
    const std::string final = (dir / "rkv.dxf").string();
    FNMPlotCondition condition(out.c_str(), final.c_str());
    EXPECT_FALSE(condition.IsDone());
    std::ofstream(out) << "0\nEOF\n";
    EXPECT_TRUE(condition.IsDone());
    EXPECT_TRUE(condition.Renamed());
    EXPECT_TRUE(fs::exists(final));
    EXPECT_FALSE(fs::exists(out));
    fs::remove_all(dir);
}

}  // namespace
