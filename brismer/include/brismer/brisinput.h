#pragma once
// The import of an older noise program's card file into an open run (command 52 of the input
// views): FBrisaInput reads the file with its reading half (FBrisaReader, brisreader.h) and turns
// the records into new run objects: roadways with their traffic (every point a traffic definition
// of its own, a copy of the roadway's), barriers ("Wall", 99.0 ft high at most) standing on the
// roadways an "S" list names, receivers (grouped ones on a common ground) and, when asked for,
// their roadway adjustment factors.
//
// All database work runs in one transaction nested in the run's editing transaction:
//   read -> receiver heights -> begin -> build (roadways, barriers, receivers)
//        -> store (roadways, barriers, receivers) -> commit -> screen entities -> links released
// A cancel of the progress dialog, or the first database failure (reported once), aborts the
// transaction: the run keeps nothing of the file. Values of a metric file are stored converted to
// feet and miles per hour.
#include <brismer/brisreader.h>

#include <memory>
#include <string>

class FGaugeDialog;
class FGVSDocument;
class FInputObjectView;
class FPreferences;
class OdBase;
class OdObject;
class FWindow;

// Messages and progress lines of the import.
inline constexpr int kMsgBrisaApplyChanges = 25624;  // "You must First Apply Changes in Input Dialog "%s" before a Brisa Import.  Apply These Changes?"
inline constexpr int kMsgBrisaAborted = 25050;       // "Brisa import aborted."
inline constexpr int kMsgBrisaSaving = 25051;        // "Saving to database..."
inline constexpr int kMsgBrisaCreatingEntities = 25052;  // "Creating graphic entities..."
inline constexpr int kMsgBrisaAdjustingHeights = 25057;  // "Adjusting receiver heights..."
inline constexpr int kMsgBrisaFileOpened = 25058;        // "File Opened..."
inline constexpr int kMsgBrisaUnreadable = 25059;        // "Cannot read the Brisa-2.0 input file "%s"."
inline constexpr const char* kBrisaAbortCaption = "User Break";
inline constexpr const char* kBrisaImportTitle = "Import Brisa-2.0 Input File";
inline constexpr const char* kBrisaFileFilter = "Brisa-2 data (*.dat)|*.dat|";
inline constexpr const char* kBrisaShieldingBox = "Import Shielding Factors";
inline constexpr const char* kBrisaGaugeTitle = "Importing Brisa";
inline constexpr const char* kBrisaImportErrorCaption = "Brisa Import Error";
// The source module the database reports of the import name.
inline constexpr const char* kBrisaSource = "brismer/brisinput";
// What the import gives every new roadway and barrier.
inline constexpr float kBrisaRoadwayWidth = 12.0f;     // feet
inline constexpr float kBrisaBarrierMaximumHeight = 99.0f;  // feet

class FBrisaInput : public FBrisaReader {
public:
    // The run's database and preferences from run (the preferences are released by the
    // destructor); view owns the dialogs and receives the new screen entities (may be null: no
    // owner, no entities).
    FBrisaInput(FInputObjectView* view, FGVSDocument* run);
    ~FBrisaInput() override;

    // Imports the file at path (with its shielding factors when asked for). → true when objects
    // were imported and committed; false when the run's database or preferences are missing,
    // when the file cannot be read (a message naming it), after a cancel ("Brisa import aborted."
    // under "User Break") or after a database failure (reported once); in each of these cases
    // the run is as it was.
    bool Import(const std::string& path, bool shieldingFactors);

    // The next number of the receivers the import makes: 1 when the program starts, never reset.
    static int32_t NextReceiverNumber();

protected:
    // Stores object with depth (a seam for tests, which fail chosen stores).
    virtual int Store(OdObject* object, int depth);

    void ProgressLine1(const char* text) override;
    void ProgressClearLine2() override;
    void ProgressRange(int low, int high) override;
    bool ProgressStep(int value) override;

private:
    void AdjustReceiverHeights(bool metric);
    void BuildRoadways();
    void BuildBarriers();
    void BuildReceivers();
    void CommitRoadways();
    void CommitBarriers();
    void CommitReceivers();
    void CreateGraphicEntities();
    void RemoveReceiverLinks();
    void RemoveBarrierLinks();
    void RemoveRoadwayLinks();

    // Starts a phase on the progress dialog: first line, second line emptied, range 0..count-1.
    void BeginPhase(const char* text, long count);
    // Steps the phase's gauge (its cancel is looked at only between phases).
    void StepPhase(long value);
    // True when status is a failure: the first one is reported (line of the call), later ones are
    // only counted. The import then aborts.
    bool Failed(int status, int line);
    bool Stopped() const;
    FWindow* Owner() const;
    int Units() const { return file.metric ? 1 : 0; }

    OdBase* base = nullptr;
    FPreferences* preferences = nullptr;
    FInputObjectView* view = nullptr;
    std::unique_ptr<FGaugeDialog> gauge;
    bool failed = false;
};

// Command 52 of the input views: asks the input dialogs for unapplied changes (25624), lets the
// user choose the file and the shielding factors, imports, and after a success zooms the view to
// all its objects and marks the run changed.
void ImportBrisaFile(FInputObjectView* view);
// Puts ImportBrisaFile into the input views' import table (the program does it at start-up).
void InstallBrisaImport();
