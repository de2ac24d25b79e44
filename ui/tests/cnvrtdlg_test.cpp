// Opening a run of an older database version: the Convert Run dialog, the backup copy, the
// engine's conversion and the update of the converted data (tags, receiver rescaling), on runs
// made in a temporary directory.
#include <ui/cnvrtdlg.h>

#include "odaxdoc_fixture.h"

#include <nobject/dictclasses.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <QImage>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

using namespace rundoc_test;

namespace {

std::string Bytes(const fs::path& path) {
    // Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a directory tree with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Keys are relative to the root, so the trees of two directories can be compared. Directories
    // are not recorded, so an empty one makes no difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = Bytes(entry.path());
    return files;
}

TEST(ConvertBackupNames, TheFirstFreeNameIsTaken) {
    const fs::path directory = MakeTempDirectory("ui-backupnames");
    ASSERT_FALSE(directory.empty());
    struct Case {
        const char* what;
        std::vector<std::string> present;
        const char* expected;
    };
    // Holds the plain name and 01 to 08, nine names in all; the next list adds 09 to reach the
    // step to two real digits.
    std::vector<std::string> nine = {"R1_backup"};
    for (int i = 1; i <= 8; ++i) nine.push_back("R1_backup0" + std::to_string(i));
    std::vector<std::string> ten = nine;
    ten.push_back("R1_backup09");
    std::vector<std::string> gap = {"R1_backup", "R1_backup02"};
    // The plain name is tried first, then 01, 02 and so on. After 09 comes 10, without a further
    // zero, and in the gap case 01 is taken although 02 exists.
    const Case cases[] = {
        {"none", {}, "R1_backup"},
        {"two", {"R1_backup", "R1_backup01"}, "R1_backup02"},
        {"nine", nine, "R1_backup09"},
        {"ten", ten, "R1_backup10"},
        {"the first gap", gap, "R1_backup01"},
        {"a plain file is no backup directory", {}, "R1_backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's text doubles as the name of its directory, so it has to be unique and valid
        // as a file name.
        const fs::path where = directory / c.what;
        fs::create_directories(where);
        for (const std::string& name : c.present) fs::create_directory(where / name);
        // This case needs a file, which the list of directories to create cannot express. The
        // plain name counts as free all the same, because only a directory takes it.
        if (std::strcmp(c.what, "a plain file is no backup directory") == 0)
            std::ofstream(where / "R1_backup") << "x";
        EXPECT_EQ(ConvertDlg::BackupPath((where / "R1").string()), (where / c.expected).string());
    }
    // The overload with an error code does not throw, so trouble in the clean-up cannot fail the
    // test.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

// A document whose first opens are refused as an older database, as the engine refuses one;
// the opens after that reach the engine.
class OlderRunDocument : public FOdaxDocument {
public:
    int refusals = 1;
    // An open that fails after the refusals (the n-th open, 0 for none).
    int failingOpen = 0;
    int opens = 0;

protected:
    int OpenRunDatabase(const std::string& path, unsigned short mode, OdClassDict* dictionary,
                        unsigned short flag) override {
        // Counts each attempt, the refused ones included, so a test can tell that nothing was
        // opened after the first refusal.
        ++opens;
        // Refusals are used up before failingOpen is looked at. With one refusal, failingOpen = 2
        // fails the open after the conversion, while failingOpen = 1 would have no effect.
        if (refusals > 0) {
            --refusals;
            return -2038;
        }
        if (opens == failingOpen) return -2031;
        return FOdaxDocument::OpenRunDatabase(path, mode, dictionary, flag);
    }
};

// The numbers start at -1, which the test runs do not contain, so an object that was not found
// cannot pass for one with level 0.
struct ConvertedValues {
    float level6550 = -1;
    float level0 = -1;
    float factor300 = -1;
    float factorWithoutRoadway = -1;
    std::string resultsTag;
    int resultsTags = 0;
    std::string designTag;
};

class RunConversion : public RunDocumentTest {
protected:
    // A saved run R1 with receivers of existing levels 6550 and 0, the first with an adjustment
    // of factor 300 on the run's roadway and one of factor 7 without a roadway, and one
    // parallel-barrier design; no results tag.
    void MakeOldRun() {
        // A fatal failure inside a helper returns only from that helper; the macro passes it on,
        // so that no test goes on with half a run.
        ASSERT_NO_FATAL_FAILURE(MakeSavedRun("R1"));
        ASSERT_EQ(WithRunHandle("R1",
                                [](OdBase* base) {
                                    FRoadwayAllSet roadways(base);
                                    FRoadway* roadway = nullptr;
                                    // The saved run already has a roadway with a point, and the
                                    // first adjustment needs both. A status other than 0 goes
                                    // straight back and fails the comparison with 0.
                                    int r = roadways.Get(roadway, 0, OdSTART);
                                    if (r != 0) return r;
                                    FRoadPoint* point = nullptr;
                                    r = roadway->thePoints.Get(point, 0, OdSTART);
                                    if (r != 0) return r;
                                    auto* loud = new FReceiver();
                                    loud->Assign(base);
                                    loud->theName = "Loud";
                                    loud->theExistingLevel = 6550.0f;
                                    auto* onRoad = new FRoadAdjustment(roadway, point, 0);
                                    onRoad->SetFactor(300.0f);
                                    onRoad->Assign(base);
                                    // Made without arguments, so its theRoadway stays null. This
                                    // is the adjustment whose factor the update has to leave
                                    // alone.
                                    auto* loose = new FRoadAdjustment();
                                    loose->SetFactor(7.0f);
                                    loose->Assign(base);
                                    loud->theAdjustments.Append(onRoad, 1);
                                    loud->theAdjustments.Append(loose, 1);
                                    // The adjustments are appended before the deep store, so
                                    // storing the receiver writes them along with it.
                                    r = loud->Store(OdDEEP);
                                    auto* quiet = new FReceiver();
                                    quiet->Assign(base);
                                    // The existing level is left as constructed; the tests read it
                                    // back as 0, the value that rescaling must not disturb.
                                    quiet->theName = "Quiet";
                                    // From here on a negative status skips the later stores but
                                    // not the creation of the objects, so the loop at the end can
                                    // give up each of them and the first failure is still what is
                                    // returned.
                                    if (r >= 0) r = quiet->Store(OdDEEP);
                                    auto* design = new RVDesign();
                                    design->Assign(base);
                                    if (r >= 0) r = design->Store(OdDEEP);
                                    // References are given up in the reverse order of getting
                                    // them, so the roadway and its point go after the adjustment
                                    // that refers to them.
                                    for (OdObject* o : std::initializer_list<OdObject*>{
                                             design, quiet, loose, onRoad, loud, point, roadway})
                                        o->Forget();
                                    return r;
                                }),
                  0);
    }

    // Reads the run through a handle of its own and not through a document, so it neither shows
    // the dialog nor completes an unfinished update. What it finds is what the database holds.
    ConvertedValues Read(const std::string& name) {
        ConvertedValues v;
        EXPECT_EQ(WithRunHandle(name,
                                [&v](OdBase* base) {
                                    FReceiverAllSet receivers(base);
                                    // Seek(0, OdSTART) goes to the first receiver and Seek(1,
                                    // OdCURRENT) to the next, until the status is no longer 0. Get
                                    // with offset 0 from OdCURRENT reads the one under the cursor
                                    // without moving it.
                                    for (int w = receivers.Seek(0, OdSTART); w == 0;
                                         w = receivers.Seek(1, OdCURRENT)) {
                                        FReceiver* receiver = nullptr;
                                        if (receivers.Get(receiver, 0, OdCURRENT) != 0) break;
                                        const std::string n = receiver->theName.StrGet();
                                        if (n == "Loud") {
                                            v.level6550 = receiver->theExistingLevel;
                                            FRoadAdjustment* a = nullptr;
                                            for (int s = receiver->theAdjustments.Seek(0, OdSTART);
                                                 s == 0;
                                                 s = receiver->theAdjustments.Seek(1, OdCURRENT)) {
                                                if (receiver->theAdjustments.Get(a, 0, OdCURRENT) != 0)
                                                    break;
                                                // The two adjustments are told apart by their
                                                // roadway and not by their place in the list.
                                                if (a->theRoadway != nullptr)
                                                    v.factor300 = a->theFactor;
                                                else
                                                    v.factorWithoutRoadway = a->theFactor;
                                                receiver->theAdjustments.Unget(a);
                                            }
                                        }
                                        if (n == "Quiet") v.level0 = receiver->theExistingLevel;
                                        receivers.Unget(receiver);
                                    }
                                    FResultsVersionAllSet versions(base);
                                    // The number is kept beside the text, since a second tag added
                                    // by a repeated update would not show in the first one's text.
                                    v.resultsTags = static_cast<int>(versions.GetNum());
                                    FResultsVersion* version = nullptr;
                                    if (versions.Get(version, 0, OdSTART) == 0) {
                                        v.resultsTag = version->GetVersion();
                                        versions.Unget(version);
                                    }
                                    RVDesignAllSet designs(base);
                                    RVDesign* design = nullptr;
                                    // Looks at the first design only, which is enough as
                                    // MakeOldRun stores one.
                                    if (designs.Get(design, 0, OdSTART) == 0) {
                                        v.designTag = design->theVersionText.StrGet();
                                        designs.Unget(design);
                                    }
                                    return 0;
                                }),
                  0);
        return v;
    }

    // Shows the dialog of the next open and runs action in it.
    void InDialog(std::function<void(ConvertDlg&)> action) {
        // Has to be called before Open(), which shows the dialog and does not return until it is
        // closed. The action is copied because it runs after this method has returned.
        script->OnNextModal([action](uiframe::TWindow* modal) {
            auto* dialog = dynamic_cast<ConvertDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            action(*dialog);
        });
    }

    fs::path Run(const char* name) { return directory / name; }

    // The dialog grabbed to a PNG in the test's directory (and in $RKV_UI_SHOTS when set).
    QImage Shot(uiframe::TWindow& window, const std::string& name) {
        uiframe::testing::Pump();
        QImage image = uiframe::GrabWindow(window);
        image.save(QString::fromStdString((directory / (name + ".png")).string()));
        if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0' &&
                                                            fs::is_directory(keep))
            image.save(QString::fromStdString((fs::path(keep) / (name + ".png")).string()));
        return image;
    }
};

TEST_F(RunConversion, OkBacksUpConvertsAndUpdatesTheConvertedData) {
    ASSERT_NO_FATAL_FAILURE(MakeOldRun());
    // Takes the first backup name, so the copy has to go to R1_backup01, the name the message is
    // expected to give.
    fs::create_directory(Run("R1_backup"));
    const auto before = Snapshot(Run("R1"));
    OlderRunDocument document;
    InDialog([this](ConvertDlg& d) {
        EXPECT_EQ(d.Text(kConvertText1Id),
                  "Run is from a previous version of RKV and must be converted to be opened.");
        EXPECT_EQ(d.Text(kConvertText2Id),
                  "Once converted the run may no longer be opened by previous versions.");
        EXPECT_EQ(d.Text(kConvertBackupLabelId), "Save Backup of Run.");
        EXPECT_EQ(d.BackupBox().GetCheck(), uiframe::BF_CHECKED);
        Shot(d, "convert_run");
        uiframe::testing::ClickId(d, uiframe::IDOK);
    });
    script->AnswerMessageBoxes({uiframe::IDOK});
    ASSERT_TRUE(document.Open(0, Run("R1").string()));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "Run successfully converted.  Original run backed up to " +
                                                  Run("R1_backup01").string());
    EXPECT_EQ(script->MessageBoxes()[0].caption, "RKV DB Info");
    // The mask keeps the icon bits of the box's type and drops the ones for its buttons.
    EXPECT_EQ(script->MessageBoxes()[0].type & 0xF0u, uiframe::MB_ICONINFORMATION);
    EXPECT_TRUE(dbErrors.Entries().empty());
    EXPECT_FALSE(fs::exists(Run("R1") / kConversionMarkerFile));
    // Closed before the files and values are looked at, so they are read as the document left them
    // on disk.
    ASSERT_TRUE(document.Close());

    // The backup holds the run as it was.
    const auto backup = Snapshot(Run("R1_backup01"));
    for (const auto& [file, bytes] : before) {
        // rfind with position 0 tests for a beginning: only paths starting with "run" are required
        // in the backup. Their presence is checked here; that the content is the old one shows in
        // the values read from it.
        if (file.rfind("run", 0) == 0) {
            EXPECT_EQ(backup.count(file), 1u) << file;
        }
    }
    const ConvertedValues old = Read("R1_backup01");
    EXPECT_FLOAT_EQ(old.level6550, 6550.0f);
    EXPECT_EQ(old.resultsTags, 0);

    const ConvertedValues v = Read("R1");
    // Old levels and factors on a roadway are a hundred times too large for the new form: 6550 /
    // 100 = 65.5 and 300 / 100 = 3. The 7 without a roadway stays as it is.
    EXPECT_FLOAT_EQ(v.level6550, 65.5f);
    EXPECT_EQ(v.level0, 0.0f);
    EXPECT_FLOAT_EQ(v.factor300, 3.0f);
    EXPECT_FLOAT_EQ(v.factorWithoutRoadway, 7.0f) << "an adjustment without its roadway keeps it";
    EXPECT_EQ(v.resultsTags, 1);
    EXPECT_EQ(v.resultsTag, "RKV 1.0b or earlier");
    EXPECT_EQ(v.designTag, "RKV 1.0b or earlier");
}

TEST_F(RunConversion, UncheckedBackupConvertsWithoutACopy) {
    ASSERT_NO_FATAL_FAILURE(MakeOldRun());
    OlderRunDocument document;
    InDialog([](ConvertDlg& d) {
        // The box starts out checked, so one click clears it.
        uiframe::testing::ClickId(d, kConvertBackupId);
        EXPECT_EQ(d.BackupBox().GetCheck(), uiframe::BF_UNCHECKED);
        uiframe::testing::ClickId(d, uiframe::IDOK);
    });
    // The success message still comes, only without the sentence about the backup.
    script->AnswerMessageBoxes({uiframe::IDOK});
    ASSERT_TRUE(document.Open(0, Run("R1").string()));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "Run successfully converted.");
    EXPECT_FALSE(fs::exists(Run("R1_backup")));
    ASSERT_TRUE(document.Close());
    EXPECT_FLOAT_EQ(Read("R1").level6550, 65.5f);
}

TEST_F(RunConversion, CancelLeavesTheRunUntouchedAndUnopened) {
    ASSERT_NO_FATAL_FAILURE(MakeOldRun());
    const auto before = Snapshot(Run("R1"));
    OlderRunDocument document;
    InDialog([](ConvertDlg& d) { uiframe::testing::ClickId(d, uiframe::IDCANCEL); });
    EXPECT_FALSE(document.Open(0, Run("R1").string()));
    EXPECT_FALSE(document.IsOpen());
    EXPECT_TRUE(script->MessageBoxes().empty());
    // Compared inside EXPECT_TRUE, so a difference prints the short text and not the contents of
    // the files.
    EXPECT_TRUE(Snapshot(Run("R1")) == before) << "the run's files changed";
    EXPECT_FALSE(fs::exists(Run("R1_backup")));
    EXPECT_EQ(document.opens, 1) << "nothing else was opened";
}

TEST_F(RunConversion, ABackupThatCannotBeWrittenLeavesTheRunUnconverted) {
    ASSERT_NO_FATAL_FAILURE(MakeOldRun());
    // Something that is no directory holds the backup's name.
    std::ofstream(Run("R1_backup")) << "not a run";
    const auto before = Snapshot(Run("R1"));
    OlderRunDocument document;
    InDialog([](ConvertDlg& d) { uiframe::testing::ClickId(d, uiframe::IDOK); });
    script->AnswerMessageBoxes({uiframe::IDOK});
    // The plain file does not count as a backup directory, so R1_backup is still the chosen name,
    // and making the directory there fails. The open stops at that point, before the run is
    // converted.
    EXPECT_FALSE(document.Open(0, Run("R1").string()));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "Backup failed.  Run not converted.");
    EXPECT_EQ(script->MessageBoxes()[0].caption, "RKV DB Warning");
    EXPECT_EQ(script->MessageBoxes()[0].type & 0xF0u, uiframe::MB_ICONEXCLAMATION);
    // The failure is reported twice: as an entry among the database errors with a negative status,
    // and as the warning for the user.
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_LT(dbErrors.Entries()[0].status, 0);
    EXPECT_TRUE(Snapshot(Run("R1")) == before) << "the run was changed";
    EXPECT_EQ(document.opens, 1);
    EXPECT_FLOAT_EQ(Read("R1").level6550, 6550.0f);
}

TEST_F(RunConversion, AnUnfinishedUpdateIsCompletedOnceByTheNextOpen) {
    ASSERT_NO_FATAL_FAILURE(MakeOldRun());
    {
        OlderRunDocument document;
        // Open 1 is the refusal that brings up the dialog. Open 2 comes when the conversion is
        // done but its data is not yet updated, so the run is left between the two steps.
        document.failingOpen = 2;  // the open after the conversion fails
        InDialog([](ConvertDlg& d) {
            uiframe::testing::ClickId(d, kConvertBackupId);
            uiframe::testing::ClickId(d, uiframe::IDOK);
        });
        script->AnswerMessageBoxes({uiframe::IDOK});
        EXPECT_FALSE(document.Open(0, Run("R1").string()));
        ASSERT_EQ(dbErrors.Entries().size(), 1u);
        EXPECT_EQ(dbErrors.Entries()[0].status, -2031);
    }
    // The marker file is what remains of the unfinished step; it tells the next open that the
    // update is still to be done.
    EXPECT_TRUE(fs::exists(Run("R1") / kConversionMarkerFile));
    EXPECT_FLOAT_EQ(Read("R1").level6550, 6550.0f) << "not rescaled yet";
    // The first pass completes the update and removes the marker, the second finds none and must
    // change nothing. A second rescaling would turn 65.5 into 0.655.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        // An ordinary document: the run is already converted, so the engine opens it without the
        // dialog, and only the marker leads to the update.
        FOdaxDocument document;
        ASSERT_TRUE(document.Open(0, Run("R1").string()));
        ASSERT_TRUE(document.Close());
        EXPECT_FALSE(fs::exists(Run("R1") / kConversionMarkerFile));
        const ConvertedValues v = Read("R1");
        EXPECT_FLOAT_EQ(v.level6550, 65.5f) << "rescaled exactly once";
        EXPECT_FLOAT_EQ(v.factor300, 3.0f);
        EXPECT_EQ(v.resultsTags, 1);
        EXPECT_EQ(v.designTag, "RKV 1.0b or earlier");
    }
}

// A run whose data file names an older format than it was written with: the engine itself
// refuses it with -2038, the dialog appears, and the conversion's failure is reported; the open
// fails and the backup made before stays.
TEST_F(RunConversion, ARunTheEngineRefusesShowsTheDialogAndReportsAFailedConversion) {
    ASSERT_NO_FATAL_FAILURE(MakeOldRun());
    fs::path dataFile;
    for (const auto& entry : fs::recursive_directory_iterator(Run("R1") / "run"))
        if (entry.path().extension() == ".dat") dataFile = entry.path();
    ASSERT_FALSE(dataFile.empty());
    std::string bytes = Bytes(dataFile);
    // The length is given because the text contains zero bytes; without it the string would end
    // before the first of them.
    const std::string format("\x10\x05\x00\x00", 4);
    size_t at = std::string::npos;
    // The four bytes may also turn up by chance, so a place counts only when the same four follow
    // 18 bytes later. The search moves on by one byte each time and keeps the last place that
    // fits.
    for (size_t p = bytes.find(format); p != std::string::npos; p = bytes.find(format, p + 1))
        if (bytes.compare(p + 18, 4, format) == 0) at = p;
    ASSERT_NE(at, std::string::npos);
    // Changes the first of the two copies and leaves the later one as it was. The file keeps its
    // length, so nothing else in it moves.
    bytes[at] = 4;
    bytes[at + 1] = 0;
    { std::ofstream(dataFile, std::ios::binary) << bytes; }

    FOdaxDocument document;
    // Set by the action, since an open that failed without showing the dialog would satisfy most
    // of the checks below.
    bool shown = false;
    InDialog([&shown](ConvertDlg& d) {
        shown = true;
        uiframe::testing::ClickId(d, uiframe::IDOK);
    });
    EXPECT_FALSE(document.Open(0, Run("R1").string()));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(script->MessageBoxes().empty()) << "no success message";
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_LT(dbErrors.Entries()[0].status, 0);
    EXPECT_TRUE(fs::is_directory(Run("R1_backup") / "run")) << "the backup stays";
    // The conversion itself failed, so no update is outstanding and the marker must not be there
    // to start one at the next open.
    EXPECT_FALSE(fs::exists(Run("R1") / kConversionMarkerFile));
    EXPECT_FALSE(document.IsOpen());
}

}  // namespace
