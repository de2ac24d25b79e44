// The evaluation of one receiver: its roadway sub-segments in the order of the energy list, the
// leg subdivisions and paths of each, every height combination of a path's perturbable barriers,
// the sums of its results and its row of "thirdoct.csv".
#include "soundrun.h"

#include "runvalues.h"

#include <calcsnd/calcexception.h>
#include <calcsnd/calcexceptionslog.h>
#include <calcsnd/calcmessage.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/emission.h>
#include <calcsnd/pertman.h>

#include <appsvc/dberror.h>
#include <appsvc/format.h>
#include <nobject/resultsstore.h>
#include <nobject/runtimerecords.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The source name given with each error report of this file.
constexpr const char* kSource = "calcsnd/calcsnd";
constexpr int kBands = 24;
constexpr int kVehicleTypes = 9;
constexpr int kReferenceBand = 13;  // 1,000 Hz
constexpr int kBuildingEnergyList = 26004;
constexpr int kBuildingTriangles = 26005;
constexpr std::size_t kProgressText = 120;

// Appends "." when the text, the dot and a terminator fit in the progress buffer.
void AppendIfFits(std::string& text) {
    // A text of 118 characters still gets its dot, one of 119 does not. The dots show how far the
    // current combination has come.
    if (text.size() + 2 <= kProgressText) text += '.';
}

std::string Cut(std::string text, std::size_t characters) {
    if (text.size() > characters) text.resize(characters);
    return text;
}

// The receiver's state while it is evaluated.
struct ReceiverState {
    FReceiverResults* results = nullptr;
    double noBarrierBands[kBands] = {};
    double barrierBands[kBands] = {};
    bool invalid = false;
    bool discard = false;
    FTreeZone* treeZone = nullptr;
    FGroundZone* groundZone = nullptr;
    int treeCode = 0;
    int groundCode = 0;

    ~ReceiverState() {
        if (results != nullptr) results->Forget();
        if (treeZone != nullptr) treeZone->Forget();
        if (groundZone != nullptr) groundZone->Forget();
    }
};

}  // namespace

namespace {

// The object's name as FormatObjectName writes it. The stream is made once for the thread: one
// made for every sub-segment's progress lines cost more than the lines.
std::string ObjectName(const OdObject* object) {
    thread_local std::ostringstream stream;
    stream.str(std::string());
    stream.clear();
    FormatObjectName(stream, object);
    return stream.str();
}

}  // namespace

// Names a sub-segment by its owner and sets number to that of its start point, or to 0 where there
// is none. A mirrored segment is named after the one it was made from, so the user sees a roadway
// of the design.
std::string SubSegmentName(FSegment* segment, int32_t& number) {
    number = 0;
    if (segment == nullptr) return {};
    std::string name;
    FSegment* named = segment;
    if (auto* image = dynamic_cast<FImageSegment*>(segment)) {
        name = "image of";
        named = image->theSourceSegment;
    }
    if (named == nullptr) return name;
    name += ObjectName(named->GetOwner());
    if (named->GetStart() != nullptr) number = named->GetStart()->theNumber;
    return name;
}

std::string CalculatingLine(const OdObject* receiver, const CalcTime& timer) {
    char toGo[64] = {};
    timer.FormatTimeToGo(toGo, sizeof toGo);
    return Cut("Calculating " + ObjectName(receiver) + ":    " + toGo, 99);
}

// Works through sub-segments, legs, pairs of intersections and height combinations, in that
// nesting. Next lets the run go on, also after an invalid receiver; Stop follows a cancel, and
// Failed a database or calculation set error. A break in an inner loop is carried outwards by
// state.invalid, cancelled or the end code of the dialog, which each outer loop tests again.
FReceiverOutcome FSoundRun::EvaluateReceiver(FReceiver* receiver, FPoint* point) {
    // Progress: the receiver counts as reached once the dialog was stepped for it.
    dialog->SetLine1(CalculatingLine(receiver, *timer));
    dialog->ClearLine2();
    if (dialog->Step(reached, 1, false) == kGaugeCancelled) return FReceiverOutcome::Stop;
    ++reached;

    // Results the user kept.
    if (receiver->theResults.IsValid()) return FReceiverOutcome::Next;

    ReceiverState state;
    PertMan perturbations;
    if (hasTreeZones) {
        dialog->SetLine2("Scanning tree zones");
        FTreeZoneAllSet zones(base);
        FindTreeZoneAt(&zones, *point, state.treeCode, state.treeZone);
    }
    if (hasGroundZones) {
        dialog->SetLine2("Scanning ground zones");
        FGroundZoneAllSet zones(base);
        FindGroundZoneAt(&zones, *point, state.groundCode, state.groundZone);
    }

    dialog->SetLine2(messages->Load(kBuildingEnergyList));
    energy->CalcEnergies(receiver);
    // The end of the set is the normal way for the list to finish and is not an error, here and
    // after the loop.
    if (energy->Status() != 0 && energy->Status() != OdERR_END_OF_SET) {
        ReportDbError(window, energy->Status(), kSource, __LINE__);
        return FReceiverOutcome::Failed;
    }

    state.results = new FReceiverResults();
    const calcsnd::StoredCoordinates at = calcsnd::CoordinatesOf(*point);

    for (; energy->More();) {
        FSegment* subSegment = energy->CurrentSegment();
        float segmentEnergy = 0.0f;

        const float adjustment = GetRoadAdjustmentFactor(receiver, subSegment);
        // Turns decibels into an energy factor, 10^(adjustment / 10): 3 gives 1.995 and -3 gives
        // 0.501. Zero is taken apart so that the factor is exactly 1.
        const double factor =
            adjustment == 0.0f ? 1.0 : std::exp(adjustment * 2.302585092994046 * 0.1);
        if (subSegment != nullptr) subSegment->LoadEmissions(noise);
        noise->SetReceiverAdjustment(static_cast<float>(factor));

        if (emission != nullptr) {
            *emission << "\"Receiver:\"," << at.x << ',' << at.y << ',' << at.z << ",\"";
            FormatObjectName(*emission, receiver);
            *emission << "\"\n";
            noise->WriteSteadyBlock(emission);
        }

        int32_t number = 0;
        const std::string name = SubSegmentName(subSegment, number);

        dialog->SetLine1(CalculatingLine(receiver, *timer));
        dialog->SetLine2(messages->Load(kBuildingTriangles));

        // The previous sub-segment's paths; the energy list's records stay.
        const int swept = pathRecords != nullptr ? DeletePathRecords(base, *pathRecords)
                                                 : DeletePathRecords(base);
        // Only a sweep of the whole database is counted; one that removed just the recorded paths
        // is not.
        if (pathRecords == nullptr || pathRecords->LastSweepWasFull())
            CountCalcDatabaseOperation(FCalcDatabaseOperation::Sweep);
        if (swept != 0) ReportDbError(nullptr, swept, kSource, __LINE__);

        seams->SubSegmentStarting(receiver, subSegment);

        legs->Calculate(receiver, subSegment, state.groundZone, state.groundCode, state.treeZone,
                        state.treeCode);
        for (; legs->More(); legs->Next()) {
            dialog->SetLine2("Subdividing elementals, seg " + std::to_string(number) +
                             " of \n     " + name + '\n');
            intersects->BuildPackages(receiver, subSegment, legs);
            for (; intersects->More(); intersects->Next()) {
                FIntersectIndirectLSet* left = intersects->GetLeftIntersects();
                FIntersectIndirectLSet* right = intersects->GetRightIntersects();
                if (left != nullptr) SetIntersectionHeights(*left);
                if (right != nullptr) SetIntersectionHeights(*right);

                const float start = intersects->GetLeftRoadwayParameter();
                const float end = intersects->GetRightRoadwayParameter();
                // The accelerating part depends on the stretch of roadway between start and end,
                // so it is worked out anew for each pair, as is the geometry factor.
                noise->CalcAccelerating(start, end);
                if (subSegment != nullptr && subSegment->GetStart() && subSegment->GetEnd()) {
                    noise->SetGeometryFactor(calcsnd::PartialSegmentGeometryFactor(
                        calcsnd::CoordinatesOf(*subSegment->GetStart()),
                        calcsnd::CoordinatesOf(*subSegment->GetEnd()), at, start, end));
                }
                if (emission != nullptr) {
                    *emission << "\"Subdivision " << legs->GetSubdivisionNumber() << '.'
                              << intersects->GetPairNumber() << "\"," << start << ',' << end
                              << '\n';
                    noise->WriteAcceleratingBlock(emission);
                    *emission << '\n';
                }

                // The order matters: barriers are marked first, the path then takes over both
                // packages, and only after that can it select among the marked ones.
                intersects->MarkPerturbableBarriers();
                path->UseLegs(intersects->GetLeftPackage(), intersects->GetRightPackage());

                FPoint** selected = path->SelectPerturbableBarriers();
                // Entries that are null or not barrier points become null here, and so do all of
                // them when the path returns no selection.
                FBarrierPoint* barriers[kPathBarrierPoints] = {};
                for (int i = 0; i < kPathBarrierPoints && selected != nullptr; ++i)
                    barriers[i] = dynamic_cast<FBarrierPoint*>(selected[i]);
                seams->PathStarting(*path);
                perturbations.Setup(barriers, left);
                FPerturbVectorResult* result = perturbations.GetResult(state.results);
                // This reference keeps the result alive through the combinations; it is given back
                // after the loop on both the cancelled and the normal way.
                if (result != nullptr) result->Remember();

                // The lowest energy in the reference band among the valid combinations. It stands
                // for this path in segmentEnergy: combinations of 4e-6 and 3e-6 add 3e-6.
                // noneValid marks that smallest holds no value yet, since 0 could not be told from
                // a real one.
                float smallest = 0.0f;
                bool noneValid = true;
                std::string text;
                while (perturbations.More()) {
                    // Made with appends: a string stream per combination cost more than the
                    // line is worth.
                    text = "Evaluating segment ";
                    text += std::to_string(number);
                    text += " - ";
                    text += std::to_string(legs->GetSubdivisionNumber());
                    text += '.';
                    text += std::to_string(intersects->GetPairNumber());
                    text += '.';
                    text += std::to_string(perturbations.Current());
                    text += " (";
                    text += std::to_string(perturbations.Total());
                    text += ") \n     ";
                    text += name;
                    text = Cut(std::move(text), kProgressText - 1);
                    dialog->SetLine2(text);
                    // Leaves only this loop; the end code tested below then discards the receiver.
                    if (dialog->Step(reached, 1, false) == kGaugeCancelled) break;

                    // Both sides must have the heights of the current combination before the path
                    // takes them over, and the path before the attenuations are calculated.
                    perturbations.Apply(left);
                    perturbations.Apply(right);
                    path->SetSelectedPerturbableBarriers();
                    AppendIfFits(text);
                    dialog->SetLine2(text);

                    float attenuations[3][kBands] = {};
                    int16_t status = 0;
                    try {
                        status = seams->CalcAttenuations(*path, attenuations);
                        noise->SetWeights(attenuations);
                    } catch (const FCalculationException& exception) {
                        status = 1;
                        state.invalid = true;
                        ++*invalidCount;
                        LogCalculationException(exception, receiver, number,
                                                legs->GetSubdivisionNumber(),
                                                intersects->GetPairNumber(),
                                                perturbations.Current(), perturbations.Total(),
                                                name.c_str());
                    }
                    noise->SetAttenuationStatus(status);
                    AppendIfFits(text);
                    dialog->SetLine2(text);
                    if (emission != nullptr) noise->WriteAttenuationMatrix(emission);

                    const float total = EnergyFromDouble(noise->GetTotalSum());
                    if (IsValidEnergy(total)) {
                        const float reference = EnergyFromDouble(noise->GetBandSum(kReferenceBand));
                        if (noneValid || reference < smallest) {
                            smallest = reference;
                            noneValid = false;
                        }
                    }
                    float vehicles[kVehicleTypes] = {};
                    for (int type = 0; type < kVehicleTypes; ++type)
                        vehicles[type] = EnergyFromDouble(noise->GetVehicleSum(type));
                    state.results->AddPathCombination(perturbations.Current(),
                                                      perturbations.Nominal(), total, vehicles,
                                                      !perturbations.HasNoPerturbations());
                    // The first combination feeds the band sums without barriers, the nominal one
                    // those with barriers. The tests are independent, so a combination that is
                    // both goes into both sums.
                    if (perturbations.IsFirst())
                        for (int band = 0; band < kBands; ++band)
                            state.noBarrierBands[band] += noise->GetBandSum(band);
                    if (perturbations.IsNominal())
                        for (int band = 0; band < kBands; ++band)
                            state.barrierBands[band] += noise->GetBandSum(band);
                    if (result != nullptr) {
                        if (const int r = result->AddCombinationEnergy(perturbations.Current(), total);
                            r != 0 && r != OdERR_END_OF_SET)
                            ReportDbError(nullptr, r, kSource, __LINE__);
                    }
                    if (state.invalid) break;
                    perturbations.Next();
                }

                bool endPaths = false;
                if (dialog->GetEndCode() == kGaugeCancelled) {
                    state.discard = true;
                    cancelled = true;
                    endPaths = true;
                } else {
                    // A path without a single valid combination makes the whole receiver invalid,
                    // as its share of the sum would be unknown.
                    if (noneValid)
                        state.invalid = true;
                    else
                        AddEnergy(segmentEnergy, smallest);
                    if (state.invalid) {
                        state.results->theInvalid = 1;
                        // The result enters the database only once its path is complete and only
                        // if it is not there yet. It has to be assigned before it is appended, and
                        // a failed assignment skips the append.
                        endPaths = true;
                    } else if (result != nullptr && result->GetBase() == nullptr) {
                        int r = result->Assign(base);
                        if (r == 0) r = state.results->thePerturbResults.Append(result, 1);
                        if (r != 0) ReportDbError(nullptr, r, kSource, __LINE__);
                    }
                }
                if (result != nullptr) result->Forget();
                if (horizontal != nullptr) *horizontal << '\n';
                if (endPaths) break;
            }
            // The loop also ends when the set fails, so the status has to be looked at before the
            // packages are cleared. The same holds for the legs below.
            if (intersects->Failed()) {
                ReportDbError(window, intersects->Status(), kSource, __LINE__);
                intersects->ClearPackages();
                legs->Clear();
                return FReceiverOutcome::Failed;
            }
            intersects->ClearPackages();
            if (dialog->GetEndCode() == kGaugeCancelled || state.invalid || cancelled) break;
        }
        if (legs->Failed()) {
            ReportDbError(window, legs->Status(), kSource, __LINE__);
            legs->Clear();
            return FReceiverOutcome::Failed;
        }
        legs->Clear();
        // Counted per sub-segment, whatever became of its paths; the new rate feeds the time to go
        // in the next progress line.
        timer->IncrementDone();
        timer->UpdateRate();
        if (state.invalid || cancelled || dialog->GetEndCode() == kGaugeCancelled) break;
        // Hands the energy of the finished sub-segment to the list, which moves on. A receiver
        // that was cancelled or is invalid leaves the loop before this, so a partial sum is not
        // passed on.
        energy->Advance(segmentEnergy);
    }
    if (energy->Status() != 0 && energy->Status() != OdERR_END_OF_SET) {
        ReportDbError(window, energy->Status(), kSource, __LINE__);
        return FReceiverOutcome::Failed;
    }

    // Read before the results are stored or discarded, because the row for the third-octave file
    // is written afterwards.
    const float noBarrier = state.results->theNoBarrierEnergy;
    const float barrier = state.results->theBarrierEnergy;
    bool kept = false;
    // Nothing is stored into a run whose database reported an error while this receiver was
    // evaluated: the results are dropped and the run ends.
    if (CalculationMetDatabaseError()) {
        DiscardReceiverResults(window, state.results);
        return FReceiverOutcome::Failed;
    }
    if (state.discard) {
        DiscardReceiverResults(window, state.results);
    } else {
        // An invalid receiver is stored too, with theInvalid set; only a cancelled one is
        // discarded.
        CountCalcDatabaseOperation(FCalcDatabaseOperation::Store);
        StoreReceiverResults(nullptr, *receiver, state.results);
        kept = true;
    }
    if (thirdOctave != nullptr) {
        std::ostringstream name;
        FormatObjectName(name, receiver);
        // A cancelled receiver still gets its row, but with null in place of the band sums, which
        // cover only part of its paths.
        WriteThirdOctaveRow(*thirdOctave, name.str(), noBarrier, kept ? state.noBarrierBands : nullptr,
                            barrier, kept ? state.barrierBands : nullptr);
    }
    if (cancelled || dialog->GetEndCode() == kGaugeCancelled) return FReceiverOutcome::Stop;
    return FReceiverOutcome::Next;
}
