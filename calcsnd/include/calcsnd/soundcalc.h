#pragma once
// The sound calculation run: the frame around the evaluation of the chosen receivers. It suspends
// the run's editing, chooses the receivers (all, or the active ones), removes or keeps previous
// results (asking question 26072 when some receivers have results), runs the input check, opens
// the diagnostic files, evaluates every receiver (receivereval.h) and at the end records the run's
// results state (FPreferences::theResultsState: -1 while running or after a failure, 0 none, 1
// some receivers, 2 all), tells the views that new results exist (notification 70) and deletes
// the calculation's run-time records.
//
// Diagnostic files, each opened truncated, created 0600 and never through a symbolic link:
//   "horzdbg.txt" ([Diagnostics] horizontal): one empty line per evaluated path;
//   "vertdbg.txt" ([Diagnostics] vertical): the acoustic engine's trace;
//   "emit.csv"    ([Diagnostics] emission): the emission blocks of every sub-segment and path;
//   "thirdoct.csv" in the run's directory ("thirdoctave.key" in the program directory, or forced):
//     every field followed by ", ", texts in double quotes, lines ended by '\n'. Header:
//     "Receiver Name", "No Barrier", "Total SPL", "band 17" .. "band 40", "With Barrier",
//     "Total SPL", "band 17" .. "band 40". A receiver's row: its name, an empty field, the
//     no-barrier total level, 24 band levels, an empty field, the with-barrier total level, 24
//     band levels (levels 10 log10 E, six significant digits). A receiver whose results were
//     discarded: its name, an empty field, "invalid", 24 empty fields, and the same again.
//
// Result: 0 ended (or nothing was left to calculate), 2 cancelled, 3 did not start or stopped on
// an error.
#include <appsvc/messagebox.h>

#include <cstdint>
#include <iosfwd>
#include <string>

class FGaugeDialog;
class FReceiver;
class FReceiverOnDemandLSet;
class FRunDocument;
class FSegment;
class GVSAcousticTriangle;
struct CalcBatchJob;

inline constexpr const char* kCalculateSoundCaption = "Calculate Sound";
inline constexpr const char* kNotEnoughInputText =
    "There are no longer enough\nroadways and receivers to allow\na calculation to proceed";
inline constexpr const char* kSoundGaugeTitle = "Calculate Sound Levels";
inline constexpr const char* kThirdOctaveKeyFile = "thirdoctave.key";
inline constexpr const char* kThirdOctaveFile = "thirdoct.csv";
inline constexpr const char* kHorizontalDebugFile = "horzdbg.txt";
inline constexpr const char* kVerticalDebugFile = "vertdbg.txt";
inline constexpr const char* kEmissionDebugFile = "emit.csv";

// Where the run meets the acoustic engine for one height combination of a path. The standard one
// asks the acoustic path; tests put in one that fails or throws where they want.
class FSoundCalcSeams {
public:
    virtual ~FSoundCalcSeams() = default;
    // The path's attenuations ([height][band]) and its status (0 valid).
    virtual int16_t CalcAttenuations(GVSAcousticTriangle& path, float result[3][24]);
    // Before the legs of the receiver and one roadway sub-segment that the energy list visits are
    // built. Nothing by default.
    virtual void SubSegmentStarting(FReceiver* receiver, FSegment* subSegment) {}
    // Once a path's legs are with the engine and its perturbable barriers are chosen, before its
    // first height combination. Nothing by default.
    virtual void PathStarting(GVSAcousticTriangle& path) {}
    static FSoundCalcSeams& Standard();
};

// One sound calculation of document. invalidCount gets the number of receivers that an exception
// invalidated; mode 0 all receivers, any other value the active ones; batchJob null in an
// interactive run. seams null: the standard ones.
int RunSoundCalculation(FWindow* window, FRunDocument* document, int32_t& invalidCount,
                        int32_t mode, const CalcBatchJob* batchJob, FSoundCalcSeams* seams = nullptr);

// Appends (mode 1) each receiver of the run's receiver extent, in the extent's order, to set:
// every one when mode is 0, the active ones otherwise. A failed walk is reported
// ("calcsnd/calcsnd") and ends it.
void CollectCalculationReceivers(FRunDocument* document, FWindow* window, FReceiverOnDemandLSet& set,
                                 int32_t mode);
// True when set has an element and the run has a roadway.
bool HasCalculationInput(FRunDocument* document, FReceiverOnDemandLSet& set);
// Removes the stored results of the receivers of set (only of the inactive ones when inactiveOnly),
// stepping dialog for each receiver it looked at (the first line "Removing previous results").
void RemovePreviousResults(FReceiverOnDemandLSet& set, FGaugeDialog& dialog, bool inactiveOnly,
                           FWindow* window = nullptr);
// True when "thirdoctave.key" exists in the program directory, or the output is forced.
bool ThirdOctaveOutputEnabled();
// Forces "thirdoct.csv" for the calculations that follow (the command line's --thirdoct).
void ForceThirdOctaveOutput(bool force);

// "hh:mm:ss" of a number of seconds, each part with a leading zero below 10 (hours unlimited).
std::string FormatElapsedTime(int seconds);

// The lines of "thirdoct.csv".
void WriteThirdOctaveHeader(std::ostream& out);
// bands null: the row of a receiver whose results were discarded.
void WriteThirdOctaveRow(std::ostream& out, const std::string& name, float noBarrierEnergy,
                         const double* noBarrierBands, float barrierEnergy,
                         const double* barrierBands);
