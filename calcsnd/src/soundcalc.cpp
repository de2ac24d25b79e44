// The sound calculation run: the frame around the receiver evaluation (receivereval.cpp).
#include "runvalues.h"
#include "soundrun.h"

#include <calcsnd/calcmessage.h>
#include <calcsnd/calcresults.h>
#include <calcsnd/calcstream.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/inputchk.h>
#include <calcsnd/iterators.h>
#include <calcsnd/segmentemission.h>

#include <appsvc/batchjob.h>
#include <appsvc/dberror.h>
#include <appsvc/rundocument.h>
#include <appsvc/settings.h>
#include <nobject/runtimerecords.h>
#include <odcore/odbase.h>
#include <odstore/ftrans.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace {

constexpr const char* kSource = "calcsnd/calcsnd";
constexpr int kCalculatingAtReceivers = 26003;
constexpr int kInputCheckTitle = 26073;
constexpr int kInputCheckDisabled = 26074;
constexpr int kInputErrors = 26077;
constexpr int kBands = 24;
constexpr int kFirstBand = 17;

std::atomic<bool> thirdOctaveForced{false};

// Internal commits of the run (path records, crossings, results) gathered into one commit of the
// files. A larger group saves syncs and rewritten clusters but keeps more in memory, and a crash
// loses the open group whole. A receiver makes some 300 stores and deletes of run-time records,
// so a group spans about a dozen receivers: with the recovery file (two syncs a commit) the run
// then syncs a few hundred times for 1,000 receivers instead of some 3,000.
constexpr uint32_t kCalcCommitGroup = 4096;

// The stores of the receiver loop reach the files in group commits of the file layer: what is
// stored and in which step stays the same, only the commit points are fewer. A crash loses the open
// group whole, never a part of one. Without a file layer of its own, or when a group is already set
// (the caller's), the run commits as it would without this.
class FCalcCommitGroup {
public:
    explicit FCalcCommitGroup(OdBase* base) {
        files = dynamic_cast<FileTransactionManager*>(base->InternalTransaction());
        if (files == nullptr || files->CommitGroupSize() > 1 ||
            files->SetCommitGroup(kCalcCommitGroup) != 0)
            files = nullptr;
    }
    ~FCalcCommitGroup() { Close(); }
    FCalcCommitGroup(const FCalcCommitGroup&) = delete;
    FCalcCommitGroup& operator=(const FCalcCommitGroup&) = delete;

    // Makes the open group durable and ends grouping: 0 or the commit's error (the group is lost).
    int Close() {
        if (files == nullptr) return 0;
        const int committed = files->CommitGroup();
        const int reset = files->SetCommitGroup(0);
        files = nullptr;
        return committed != 0 ? committed : reset;
    }

private:
    FileTransactionManager* files = nullptr;
};

void WriteLevel(std::ostream& out, double energy) {
    out << 10.0 * std::log10(energy) << ", ";
}

// Puts the results state into the run's preferences and stores them (failures reported).
bool StoreResultsState(FRunDocument* document, int32_t state, int32_t* previous = nullptr) {
    FPreferences* preferences = document->GetRunPreferences();
    if (preferences == nullptr) return false;
    if (previous != nullptr) *previous = preferences->theResultsState;
    preferences->theResultsState = state;
    if (const int r = preferences->Store(OdDEEP); r != 0) ReportDbError(nullptr, r, kSource, __LINE__);
    preferences->Forget();
    return true;
}

// Whether some receivers of set have results, and whether some have none.
void ScanResults(FReceiverOnDemandLSet& set, bool& someWith, bool& someWithout) {
    someWith = someWithout = false;
    const uint32_t count = set.GetNum();
    for (uint32_t i = 0; i < count && !(someWith && someWithout); ++i) {
        FReceiver* receiver = nullptr;
        if (const int r = set.Get(receiver, static_cast<long>(i), OdSTART); r != 0) {
            ReportDbError(nullptr, r, kSource, __LINE__);
            return;
        }
        (receiver->theResults.IsValid() ? someWith : someWithout) = true;
        set.Unget(receiver);
    }
}

std::unique_ptr<std::ostream> OpenDiagnostic(bool wanted, const std::string& path) {
    return wanted ? OpenEmissionDiagnostics(path) : nullptr;
}

// While a calculation runs: every database report goes on to the reporter installed before, and
// the first error is remembered, so that the run stops before it stores anything more.
class FCalcDbErrorWatch : public FDbErrorReporter {
public:
    FCalcDbErrorWatch() : previous(SetDbErrorReporter(this)), outer(active) { active = this; }
    ~FCalcDbErrorWatch() override {
        SetDbErrorReporter(previous);
        active = outer;
    }
    FCalcDbErrorWatch(const FCalcDbErrorWatch&) = delete;
    FCalcDbErrorWatch& operator=(const FCalcDbErrorWatch&) = delete;

    int Report(FWindow* owner, int status, const char* source, int line) override {
        // The end of a set is an answer about the run, not a failure to read it.
        if (status <= 0 && status != OdERR_END_OF_SET && !met) {
            met = true;
            firstStatus = status;
        }
        return previous->Report(owner, status, source, line);
    }
    bool Met() const { return met; }
    int FirstStatus() const { return firstStatus; }

    static FCalcDbErrorWatch* active;

private:
    FDbErrorReporter* previous;
    FCalcDbErrorWatch* outer;
    bool met = false;
    int firstStatus = 0;
};

FCalcDbErrorWatch* FCalcDbErrorWatch::active = nullptr;

// Ends the run after a database error met while reading what: one message (the batch log in a
// batch run) naming the error and the objects, and code 3. Nothing is stored afterwards.
int StopAtDatabaseError(FWindow* window, const FCalcDbErrorWatch& watch, const char* what,
                        const CalcBatchJob* batchJob) {
    std::ostringstream text;
    text << "The run's database reported error " << watch.FirstStatus() << " while reading " << what
         << ": the calculation stopped and stored nothing more";
    CalcMessage(window, text.str().c_str(), kCalculateSoundCaption, 0, batchJob, 0);
    return kCalcFailed;
}

// Reads what the calculation will read of the run's input, without storing anything: every
// attenuator's points with a roadway point's traffic and its flows, and every receiver's point
// and results. The first database status that is not the end of a set, else 0. The results state
// is stored before the input check reads the objects; a damaged run is found here first, so that
// nothing is stored into it.
int ReadRunInput(OdBase* base) {
    FAttenuatorAllSetSegIter segments(base, false);
    for (; segments.More(); segments.Next()) {
        for (FPoint* point : {segments.StartPoint(), segments.EndPoint()}) {
            auto* road = dynamic_cast<FRoadPoint*>(point);
            if (road == nullptr || !road->theTraffic.IsAssigned()) continue;
            FTrafficChoice* traffic = nullptr;
            if (const int r = road->theTraffic.Get(traffic); r != 0) return r;
            if (traffic == nullptr) continue;
            int r = traffic->theFlows.Seek(0, OdSTART);
            for (; r == 0; r = traffic->theFlows.Seek(1, OdCURRENT)) {
                FVehicleFlowStruct* flow = nullptr;
                r = traffic->theFlows.Get(flow, 0, OdCURRENT);
                if (r != 0) break;
                if (flow != nullptr) traffic->theFlows.Unget(flow);
            }
            road->theTraffic.Unget(traffic);
            if (r != 0 && r != OdERR_END_OF_SET) return r;
        }
    }
    if (segments.Failed()) return segments.Status();
    FReceiverAllSetPntIter receivers(base);
    for (; receivers.More(); receivers.Next()) {
        FReceiver* receiver = receivers.GetReceiver();
        if (receiver == nullptr || !receiver->theResults.IsValid()) continue;
        OdObject* results = nullptr;
        if (const int r = receiver->theResults.Get(results); r != 0) return r;
        if (results != nullptr) results->Forget();
    }
    return receivers.Failed() ? receivers.Status() : 0;
}

}  // namespace

bool CalculationMetDatabaseError() {
    return FCalcDbErrorWatch::active != nullptr && FCalcDbErrorWatch::active->Met();
}

int16_t FSoundCalcSeams::CalcAttenuations(GVSAcousticTriangle& path, float result[3][24]) {
    return path.CalcAttenuations(result);
}

FSoundCalcSeams& FSoundCalcSeams::Standard() {
    static FSoundCalcSeams standard;
    return standard;
}

bool ThirdOctaveOutputEnabled() {
    if (thirdOctaveForced.load()) return true;
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(GetProgramDirectory()) / kThirdOctaveKeyFile,
                                   ignored);
}

void ForceThirdOctaveOutput(bool force) { thirdOctaveForced.store(force); }

std::string FormatElapsedTime(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

void WriteThirdOctaveHeader(std::ostream& out) {
    out << "\"Receiver Name\", ";
    for (const char* side : {"No Barrier", "With Barrier"}) {
        out << '"' << side << "\", \"Total SPL\", ";
        for (int band = kFirstBand; band < kFirstBand + kBands; ++band) out << "\"band " << band << "\", ";
    }
    out << '\n';
}

void WriteThirdOctaveRow(std::ostream& out, const std::string& name, float noBarrierEnergy,
                         const double* noBarrierBands, float barrierEnergy,
                         const double* barrierBands) {
    out << '"' << name << "\", ";
    const struct {
        float total;
        const double* bands;
    } sides[2] = {{noBarrierEnergy, noBarrierBands}, {barrierEnergy, barrierBands}};
    for (const auto& side : sides) {
        out << ", ";
        if (side.bands == nullptr) {
            out << "\"invalid\", ";
            for (int band = 0; band < kBands; ++band) out << ", ";
            continue;
        }
        WriteLevel(out, side.total);
        for (int band = 0; band < kBands; ++band) WriteLevel(out, side.bands[band]);
    }
    out << '\n';
}

void CollectCalculationReceivers(FRunDocument* document, FWindow* window, FReceiverOnDemandLSet& set,
                                 int32_t mode) {
    FReceiverAllSetPntIter walk(document ? document->GetBase() : nullptr);
    for (; walk.More(); walk.Next()) {
        if (!walk.IsNewObject()) continue;
        FReceiver* receiver = walk.GetReceiver();
        if (receiver == nullptr || (mode != 0 && !receiver->IsActive())) continue;
        if (const int r = set.Append(receiver, 1); r != 0) {
            ReportDbError(window, r, kSource, __LINE__);
            return;
        }
    }
    if (walk.Failed()) ReportDbError(window, walk.Status(), kSource, __LINE__);
}

bool HasCalculationInput(FRunDocument* document, FReceiverOnDemandLSet& set) {
    if (set.GetNum() == 0 || document == nullptr || document->GetBase() == nullptr) return false;
    FRoadwayAllSet roadways(document->GetBase());
    return roadways.GetNum() > 0;
}

void RemovePreviousResults(FReceiverOnDemandLSet& set, FGaugeDialog& dialog, bool inactiveOnly,
                           FWindow* window) {
    const uint32_t count = set.GetNum();
    dialog.SetLine1("Removing previous results");
    dialog.SetRange(0, static_cast<int>(count) - 1);
    int index = 0;
    for (uint32_t i = 0; i < count && !CalculationMetDatabaseError(); ++i) {
        FReceiver* receiver = nullptr;
        if (const int r = set.Get(receiver, static_cast<long>(i), OdSTART); r != 0) {
            ReportDbError(nullptr, r, kSource, __LINE__);
            return;
        }
        const bool has = receiver->theResults.IsValid();
        if (has && inactiveOnly && receiver->IsActive()) {
            set.Unget(receiver);
            continue;
        }
        if (has) RemovePreviousResults(window, *receiver);
        set.Unget(receiver);
        dialog.Step(index++, 1, false);
    }
}

int RunSoundCalculation(FWindow* window, FRunDocument* document, int32_t& invalidCount,
                        int32_t mode, const CalcBatchJob* batchJob, FSoundCalcSeams* seams) {
    debugstream* log = batchJob != nullptr ? batchJob->log : nullptr;
    invalidCount = 0;
    if (document == nullptr || document->GetBase() == nullptr) return kCalcFailed;
    OdBase* base = document->GetBase();

    Transactor transactor(document, kMsgApplyBeforeCalculating, kMsgSaveBeforeCalculating);
    if (!transactor.IsSuspended()) return kCalcFailed;
    // The run goes without a transaction: each store is a commit of its own, so a run whose
    // database reports an error is read no further and written no more from that error on.
    FCalcDbErrorWatch watch;

    FReceiverOnDemandLSet selection(base, 0);
    FReceiverOnDemandLSet all(base, 0);
    CollectCalculationReceivers(document, window, selection, mode);
    CollectCalculationReceivers(document, window, all, 0);
    const int allCount = static_cast<int>(all.GetNum());
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the receivers", batchJob);

    if (!HasCalculationInput(document, selection)) {
        if (watch.Met()) return StopAtDatabaseError(window, watch, "the roadways", batchJob);
        CalcMessage(window, kNotEnoughInputText, kCalculateSoundCaption, 0, batchJob, 0);
        return kCalcFailed;
    }

    if (const int r = ReadRunInput(base); r != 0 && r != OdERR_END_OF_SET) {
        ReportDbError(window, r, kSource, __LINE__);
        return StopAtDatabaseError(window, watch, "the input objects", batchJob);
    }
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the input objects", batchJob);

    int32_t saved = 0;
    if (!StoreResultsState(document, -1, &saved)) {
        if (watch.Met()) return StopAtDatabaseError(window, watch, "the run's preferences", batchJob);
        return kCalcFailed;
    }
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the run's preferences", batchJob);

    FResourceString messages(&FStringTable::Program(), 200);
    LocalWaitCursor cursor(window);
    FGaugeDialog dialog(window, 0, 100, kSoundGaugeTitle);
    dialog.Create();
    dialog.EnableOk(false);
    dialog.EnableCancel(false);

    if (saved == 0 || !document->IsCurrentResultsVersion()) {
        RemovePreviousResults(all, dialog, false, window);
    } else {
        bool someWith = false, someWithout = false;
        ScanResults(selection, someWith, someWithout);
        if (watch.Met()) return StopAtDatabaseError(window, watch, "the receivers' results", batchJob);
        if (someWith) {
            const int answer = CalcMessage(window, messages.Load(kMessageRecalculateReceivers),
                                           kCalculateSoundCaption, OdMB_YESNOCANCEL, batchJob,
                                           kMessageRecalculateReceivers);
            if (answer == OdIDYES) {
                RemovePreviousResults(selection, dialog, false, window);
            } else if (answer == OdIDNO) {
                if (!someWithout) {
                    StoreResultsState(document, saved);
                    return kCalcComplete;
                }
            } else {
                StoreResultsState(document, saved);
                return kCalcCancelled;
            }
        }
    }
    if (mode != 0 && !watch.Met()) RemovePreviousResults(all, dialog, true, window);
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the previous results", batchJob);
    document->WriteCurrentResultsVersion();
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the results version", batchJob);

    if (IniDiagSkipInputCheck() != 0) {
        dialog.SetLine1Resource(kInputCheckTitle);
        dialog.SetLine2Resource(kInputCheckDisabled);
    } else if (!FCheckInput::Run(window, document, log)) {
        CalcMessage(window, messages.Load(kInputErrors), kCalculateSoundCaption, 0, batchJob, 0);
        if (watch.Met()) return StopAtDatabaseError(window, watch, "the input objects", batchJob);
        return kCalcFailed;
    }

    std::unique_ptr<std::ostream> horizontal =
        OpenDiagnostic(IniDiagHorizontal() != 0, kHorizontalDebugFile);
    std::unique_ptr<std::ostream> vertical = OpenDiagnostic(IniDiagVertical() != 0, kVerticalDebugFile);
    std::unique_ptr<std::ostream> emission = OpenDiagnostic(IniDiagEmission() != 0, kEmissionDebugFile);
    std::unique_ptr<std::ostream> thirdOctave = OpenDiagnostic(
        ThirdOctaveOutputEnabled(),
        (std::filesystem::path(document->GetDocPath()) / kThirdOctaveFile).string());
    if (thirdOctave) WriteThirdOctaveHeader(*thirdOctave);

    dialog.SetLine1("Preparing for calculation");
    dialog.ClearLine2();
    LoadUserDefinedVehicles(document);
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the vehicle types", batchJob);

    // Records a run before left behind (a failure, an ended process) do not belong to this one.
    CountCalcDatabaseOperation(FCalcDatabaseOperation::Sweep);
    if (const int r = DeleteRunTimeRecords(base); r != 0) ReportDbError(nullptr, r, kSource, __LINE__);

    FPreferences* preferences = document->GetRunPreferences();
    if (preferences == nullptr) return kCalcFailed;
    GVSAcousticTriangle path(*preferences, vertical.get());
    preferences->Forget();
    // The traffic of the sub-segments' start points, read once for the whole run.
    calcsnd::FTrafficMemo traffic;
    FNoiseManager noise(document);
    CalcEnergyList energy(document, &FStringTable::Program());
    noise.ReadTrafficThrough(&traffic);
    energy.ReadTrafficThrough(&traffic);
    // The records a path is built of (legs, crossings, their segments) live in memory: the
    // builders' sets and the engine read them there, and nothing after the path reads them again.
    // The sweep between two sub-segments still looks at the extent's count, so that records some
    // other step might store would go as before.
    FPathRecordLog pathRecords;
    FMemoryRecordStore pathStore;
    CalcLegs legs(document, &messages, pathStore);
    CalcIntersects intersects(document, &messages, pathStore);
    // The input stays as it is while the run goes on (editing is suspended).
    legs.KeepAttenuatorSegments(true);
    if (energy.Status() != 0 && energy.Status() != OdERR_END_OF_SET) {
        ReportDbError(window, energy.Status(), kSource, __LINE__);
        return StopAtDatabaseError(window, watch, "the roadways", batchJob);
    }
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the attenuators", batchJob);

    FReceiverSetIter receivers(&selection);
    const int selected = static_cast<int>(receivers.Count());
    CalcTime timer;
    timer.SetTotal(selected * static_cast<int>(energy.Entries().GetNum()));
    dialog.SetLine1Resource(kCalculatingAtReceivers);
    dialog.SetRange(0, selected);
    dialog.EnableCancel(true);
    timer.Start();
    if (log != nullptr) {
        char start[48] = {};
        timer.FormatStart(start, sizeof start);
        *log << "Calculation Started at " << start << debugflush;
    }

    FSoundRun run;
    run.window = window;
    run.document = document;
    run.base = base;
    run.invalidCount = &invalidCount;
    run.seams = seams != nullptr ? seams : &FSoundCalcSeams::Standard();
    run.dialog = &dialog;
    run.messages = &messages;
    run.energy = &energy;
    run.legs = &legs;
    run.intersects = &intersects;
    run.pathRecords = &pathRecords;
    run.path = &path;
    run.noise = &noise;
    run.timer = &timer;
    run.horizontal = horizontal.get();
    run.emission = emission.get();
    run.thirdOctave = thirdOctave.get();
    run.hasTreeZones = FTreeZoneAllSet(base).GetNum() > 0;
    run.hasGroundZones = FGroundZoneAllSet(base).GetNum() > 0;

    FCalcCommitGroup group(base);
    bool failed = false;
    for (; receivers.More(); receivers.NextObject()) {
        const FReceiverOutcome outcome = run.EvaluateReceiver(receivers.GetReceiver(), receivers.GetPoint());
        if (outcome == FReceiverOutcome::Failed || watch.Met()) {
            failed = true;
            break;
        }
        if (outcome == FReceiverOutcome::Stop) break;
    }
    if (!failed && receivers.Failed()) {
        ReportDbError(window, receivers.Status(), kSource, __LINE__);
        failed = true;
    }
    receivers.Release();
    if (const int r = group.Close(); r != 0) {
        ReportDbError(window, r, kSource, __LINE__);
        failed = true;
    }

    intersects.ClearPackages();
    legs.Clear();
    noise.Reset();
    energy.Close();
    if (failed) {
        if (watch.Met()) return StopAtDatabaseError(window, watch, "the receivers' paths", batchJob);
        CountCalcDatabaseOperation(FCalcDatabaseOperation::Sweep);
        if (const int r = DeleteRunTimeRecords(base); r != 0) ReportDbError(nullptr, r, kSource, __LINE__);
        return kCalcFailed;
    }
    if (watch.Met()) return StopAtDatabaseError(window, watch, "the receivers' paths", batchJob);
    const int elapsed = timer.ElapsedSeconds();
    if (log != nullptr) {
        char end[48] = {};
        timer.FormatEnd(end, sizeof end);
        *log << "Calculation Finished at " << end << debugflush;
        *log << "Elapsed time = " << FormatElapsedTime(elapsed) << debugflush;
    }

    const bool userCancelled = dialog.GetEndCode() == kGaugeCancelled;
    int32_t state = run.reached < allCount ? 1 : 2;
    if (userCancelled && run.reached == 0) state = 0;
    if (StoreResultsState(document, state)) document->NotifyViews(kNotifyNewResults);

    CountCalcDatabaseOperation(FCalcDatabaseOperation::Sweep);
    if (const int r = DeleteRunTimeRecords(base); r != 0) ReportDbError(nullptr, r, kSource, __LINE__);
    // A cancel between two receivers is a cancel too, not a complete run.
    return run.cancelled || userCancelled ? kCalcCancelled : kCalcComplete;
}
