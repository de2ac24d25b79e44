/*
 * Turns one grid point into a contour value by summing the sound energy of every path from the
 * roadway segments to a reusable receiver. CalculatePoint moves the receiver's point, calls the
 * subclass's Reset, and lets WalkPaths nest three walks: energy list segments, their legs, and the
 * intersection packages of each leg. Each package ends in the subclass's AddPath, which goes
 * through PathEnergy for one or two barrier designs, and Result converts the sums to a level. The
 * walks share the noise manager, the running total and the stop flag, so a package must be fully
 * prepared before AddPath reads them. A failed walk or a negative energy gives kContourNoValue
 * instead of a partial sum.
 */
#include <calcsnd/contourcalc.h>

#include <calcsnd/calcexception.h>
#include <calcsnd/calchelpers.h>
#include <calcsnd/emission.h>
#include <calcsnd/energy.h>
#include <calcsnd/guards.h>
#include <calcsnd/interfac.h>
#include <calcsnd/intersct.h>
#include <calcsnd/legs.h>
#include <calcsnd/noiseman.h>
#include <calcsnd/pertman.h>
#include <calcsnd/segmentemission.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <nobject/dictclasses.h>
#include <nobject/runtimerecords.h>
#include <odbasics/odmsgbox.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const char* const kSource = "calcsnd/contour";
// The set walks end with this code, so it counts as normal completion wherever a status is tested;
// other nonzero codes are reported.
constexpr int kEndOfSet = -2005;

// The zones found at a point, given back on every way out.
template <class Zone>
struct HeldZone {
    // Stays null when no zone was found, and then nothing is released. Because the release sits in
    // the destructor, it also happens when an exception from PathEnergy leaves WalkPaths.
    Zone* zone = nullptr;
    int code = 0;
    ~HeldZone() {
        if (zone != nullptr) zone->Forget();
    }
};

// Deletes the path records the walks of a point leave behind (the energy list's own records
// stay: they serve every point of the grid): those noted as stored, or else all of the extent.
void DeletePathRecordsOf(OdBase* base, FPathRecordLog* log, int line) {
    const int r = log != nullptr ? DeletePathRecords(base, *log) : DeletePathRecords(base);
    if (r != 0 && r != kEndOfSet) ReportDbError(nullptr, r, kSource, line);
}

// Flags the crossings of barrier segments that cannot be perturbed, so that applying a design (or
// none) leaves them standing. The intersections builder flags the first leg of a pair; the second
// leg is flagged here, or it would lose its fixed barriers.
void FlagFixedBarrierCrossings(FIntersectIndirectLSet* set) {
    if (set == nullptr || set->GetNum() == 0) return;
    int r = set->Seek(0, OdSTART);
    // Get with offset 0 reads the current record without moving on, so the relative Seek is what
    // advances the walk. Its nonzero result at the end of the set stops the loop.
    for (; r == 0; r = set->Seek(1, OdCURRENT)) {
        FIntersect* record = nullptr;
        r = set->Get(record, 0, OdCURRENT);
        if (r != 0) break;
        if (record == nullptr) continue;
        FSegment* segment = record->segment;
        FObject* owner = segment != nullptr ? segment->GetOwner() : nullptr;
        if (owner != nullptr && owner->GetObjectType() == FObjectTypeBarrier &&
            !IsPerturbableBarrierPoint(segment->GetStart()))
            record->flags |= kIntersectNotPerturbable;
        set->Unget(record);
    }
    if (r != 0 && r != kEndOfSet) ReportDbError(nullptr, r, kSource, __LINE__);
}

calcsnd::StoredCoordinates CoordinatesOf(const FPoint* point) {
    return calcsnd::StoredCoordinates{point->GetX(), point->GetY(), point->GetZ()};
}

}  // namespace

// Energy to decibels as 10 log10: 1000 gives 30, and 0.5 gives about -3. Zero or negative energy
// has no logarithm and yields 0, so a silent point cannot be told from one with energy 1.
float ContourLevel(float energy) {
    return energy > 0.0f ? static_cast<float>(10.0 * std::log10(static_cast<double>(energy))) : 0.0f;
}

// ---- construction and destruction ----------------------------------------------------------------

ContourCalculator::ContourCalculator(FRunDocument* document, float gridHeight,
                                     FBarrierDesign* design, FWindow* window,
                                     FPreferences* preferences)
    : design(design), document(document), window(window) {
    strings = std::make_unique<FResourceString>(&FStringTable::Program(), 100);
    // Without a document or base none of the helpers are made. WalkPaths then returns 0 at once
    // and the point gets the level of empty sums, 0.
    base = document != nullptr ? document->GetBase() : nullptr;
    if (base != nullptr) {
        energyList = std::make_unique<CalcEnergyList>(document, nullptr);
        pathRecords = std::make_unique<FPathRecordLog>();
        // Legs and intersections work on this one store, so it has to exist before either of them
        // is constructed.
        pathStore = std::make_unique<FMemoryRecordStore>();
        legs = std::make_unique<CalcLegs>(document, strings.get(), *pathStore);
        intersects = std::make_unique<CalcIntersects>(document, strings.get(), *pathStore);
        // The attenuators stay as they are for the whole grid.
        legs->KeepAttenuatorSegments(true);
        noise = std::make_unique<FNoiseManager>(document);
        // Without preferences there is no triangle, and Attenuate then answers 1 for every path
        // instead of calculating.
        if (preferences != nullptr)
            triangle = std::make_unique<GVSAcousticTriangle>(*preferences, nullptr);
        MakeReceiver(gridHeight, preferences);
        LoadUserDefinedVehicles(document);
    }
}

void ContourCalculator::MakeReceiver(float gridHeight, FPreferences* preferences) {
    receiver = new FReceiver();
    if (preferences != nullptr) preferences->SetReceiverDefaults(receiver);
    receiver->SetName(OdString(kContourReceiverName));
    // Set after the preference defaults so that the grid's height wins over any default height.
    receiver->theHeight = gridHeight;
    point = new FPoint();
    // The origin is only a placeholder: CalculatePoint overwrites these coordinates in memory for
    // each grid point, and the same receiver serves the whole grid.
    point->theX = 0.0f;
    point->theY = 0.0f;
    point->theZ = 0.0f;
    int r = receiver->Assign(base);
    if (r < 0) ReportDbError(nullptr, r, kSource, __LINE__);
    r = point->Assign(base);
    if (r < 0) ReportDbError(nullptr, r, kSource, __LINE__);
    r = receiver->GetPointSet()->Append(point, 0);
    if (r < 0) ReportDbError(nullptr, r, kSource, __LINE__);
    // The deep store comes after the point is appended, so that it takes in the point set together
    // with the receiver.
    r = receiver->Store(OdDEEP);
    if (r < 0) ReportDbError(nullptr, r, kSource, __LINE__);
}

void ContourCalculator::DeleteReceiver() {
    if (point != nullptr) {
        point->Forget();
        point = nullptr;
    }
    if (receiver != nullptr) {
        // The stored receiver is deleted while the object is still held. Forget must come last,
        // since the pointer may not be used after it.
        const int r = receiver->Delete(OdSHALLOW);
        if (r < 0) ReportDbError(nullptr, r, kSource, __LINE__);
        receiver->Forget();
        receiver = nullptr;
    }
}

ContourCalculator::~ContourCalculator() {
    // The helpers let go of their data before the receiver and the run-time records they worked on
    // are deleted. Each is checked because a calculator without a base has none of them.
    if (noise != nullptr) noise->Reset();
    if (energyList != nullptr) energyList->Close();
    if (legs != nullptr) legs->Clear();
    if (intersects != nullptr) intersects->ClearPackages();
    DeleteReceiver();
    if (base != nullptr) {
        const int r = DeleteRunTimeRecords(base);
        if (r != 0 && r != kEndOfSet) ReportDbError(nullptr, r, kSource, __LINE__);
    }
}

// ---- one grid point ------------------------------------------------------------------------------

void ContourCalculator::ShowLine2(FGaugeDialog* gauge, const char* text) const {
    if (gauge != nullptr) gauge->SetLine2(text);
}

void ContourCalculator::ShowLine2Resource(FGaugeDialog* gauge, int id) const {
    if (gauge != nullptr) gauge->SetLine2(strings->Load(id));
}

float ContourCalculator::CalculatePoint(FContourPointRecord& record, FGaugeDialog* gauge) {
    if (point != nullptr) {
        point->theX = static_cast<float>(record.x);
        point->theY = static_cast<float>(record.y);
        point->theZ = static_cast<float>(record.z);
    }
    Reset();
    // Must be cleared for each point: every loop in WalkPaths tests it, so a flag left by an
    // earlier failed point would leave all later ones without a value.
    stop = 0;
    const int status = WalkPaths(gauge);
    if (status != 0 && status != kEndOfSet) return kContourNoValue;
    return stop == 0 ? Result() : kContourNoValue;
}

int ContourCalculator::WalkPaths(FGaugeDialog* gauge) {
    if (base == nullptr || receiver == nullptr || point == nullptr || energyList == nullptr)
        return 0;
    // The zones depend only on the receiver's point, so they are looked up once and handed to the
    // legs of every segment. With no zones in the base, a null zone and code 0 are passed on.
    HeldZone<FTreeZone> tree;
    HeldZone<FGroundZone> ground;
    {
        FTreeZoneAllSet trees(base);
        if (trees.GetNum() > 0) {
            ShowLine2(gauge, "Scanning tree zones");
            FindTreeZoneAt(&trees, *point, tree.code, tree.zone);
        }
    }
    {
        FGroundZoneAllSet grounds(base);
        if (grounds.GetNum() > 0) {
            ShowLine2(gauge, "Scanning ground zones");
            FindGroundZoneAt(&grounds, *point, ground.code, ground.zone);
        }
    }
    ShowLine2Resource(gauge, 26004);  // "Building energy list"
    energyList->CalcEnergies(receiver);
    int status = 0;
    // The loop has no step of its own. Advance at the end of the body moves the list, because it
    // needs the total gathered from this segment's paths first.
    for (energyList->First(); energyList->More() && stop == 0;) {
        // What this sub-segment adds; the list sums the contributions itself.
        runningTotal = 0.0f;
        FSegment* segment = energyList->CurrentSegment();
        if (segment == nullptr) break;
        segment->LoadEmissions(noise.get());
        ShowLine2Resource(gauge, 26005);  // "Building elemental triangles"
        DeletePathRecordsOf(base, pathRecords.get(), __LINE__);
        legs->Calculate(receiver, segment, ground.zone, ground.code, tree.zone, tree.code);
        for (; legs->More() && stop == 0; legs->Next()) {
            ShowLine2Resource(gauge, 26007);  // "Subdividing elementals"
            intersects->BuildPackages(receiver, segment, legs.get());
            for (; intersects->More() && stop == 0; intersects->Next()) {
                // The two parameters bound the part of the segment this package covers. The
                // acceleration and geometry values derived from them must be in the noise manager
                // before AddPath asks it for an energy.
                const float startFraction = intersects->GetLeftRoadwayParameter();
                const float endFraction = intersects->GetRightRoadwayParameter();
                noise->CalcAccelerating(startFraction, endFraction);
                if (segment->GetStart() != nullptr && segment->GetEnd() != nullptr)
                    noise->SetGeometryFactor(calcsnd::PartialSegmentGeometryFactor(
                        CoordinatesOf(segment->GetStart()), CoordinatesOf(segment->GetEnd()),
                        CoordinatesOf(point), startFraction, endFraction));
                if (FIntersectIndirectLSet* left = intersects->GetLeftIntersects())
                    SetIntersectionHeights(*left);
                if (FIntersectIndirectLSet* right = intersects->GetRightIntersects())
                    SetIntersectionHeights(*right);
                intersects->MarkPerturbableBarriers();
                FlagFixedBarrierCrossings(intersects->GetRightIntersects());
                AddPath();
            }
            if (intersects->Failed()) {
                // The status is taken before ClearPackages, which runs on success and failure
                // alike so that the next leg starts without the old packages. The nonzero status
                // then ends both outer loops.
                status = intersects->Status();
                ReportDbError(nullptr, status, kSource, __LINE__);
            }
            intersects->ClearPackages();
            if (status != 0) break;
        }
        if (status == 0 && legs->Failed()) {
            status = legs->Status();
            ReportDbError(nullptr, status, kSource, __LINE__);
        }
        legs->Clear();
        if (status != 0) break;
        // Reached only when the legs and packages of this segment finished without error; a failed
        // segment leaves the loop before its total is handed over.
        energyList->Advance(runningTotal);
    }
    if (status == 0 && energyList->Status() != 0 && energyList->Status() != kEndOfSet) {
        status = energyList->Status();
        ReportDbError(nullptr, status, kSource, __LINE__);
    }
    DeletePathRecordsOf(base, pathRecords.get(), __LINE__);
    return status;
}

// ---- one path ------------------------------------------------------------------------------------

int ContourCalculator::Attenuate(FBarrierDesign* pathDesign) {
    // A missing helper is answered with the same code 1 that PathEnergy uses after a caught fault,
    // so both cases take the same route through ManagerEnergy.
    if (intersects == nullptr || triangle == nullptr || noise == nullptr) return 1;
    if (FIntersectIndirectLSet* left = intersects->GetLeftIntersects())
        ApplyBarrierDesign(left, pathDesign);
    if (FIntersectIndirectLSet* right = intersects->GetRightIntersects())
        ApplyBarrierDesign(right, pathDesign);
    // The design is applied to both legs first, since the triangle calculates from the packages as
    // they stand at this moment. A second call with another design reworks the same packages.
    triangle->UseLegs(intersects->GetLeftPackage(), intersects->GetRightPackage());
    return FFloatExceptionHandler::Guarded([this] {
        float result[3][kBandCount];
        const int code = triangle->CalcAttenuations(result);
        // The weights are set whatever the code says. The code itself reaches the noise manager
        // afterwards through ManagerEnergy, before the total is read.
        noise->SetWeights(result);
        return code;
    });
}

float ContourCalculator::ManagerEnergy(int code) {
    if (noise == nullptr) return -1.0f;
    noise->SetAttenuationStatus(code);
    return static_cast<float>(noise->GetTotalSum());
}

float ContourCalculator::PathBand1000() const {
    return noise != nullptr ? static_cast<float>(noise->GetBand1000Sum()) : 0.0f;
}

// Runs one path under a design and returns its energy. A geometry failure asks the user: Cancel
// rethrows and abandons the whole grid, while OK continues with status 1. A floating-point fault
// continues the same way without asking and is only counted; the count is shown once after the
// grid.
float ContourCalculator::PathEnergy(FBarrierDesign* pathDesign) {
    int code = 0;
    try {
        code = Attenuate(pathDesign);
    } catch (const FSysException& failure) {
        char text[256];
        std::snprintf(text, sizeof text, kVerticalGeometryQuestion, failure.GetMessage());
        if (AskUser(window, text, kContourCaption, OdMB_OKCANCEL | OdMB_ICONERROR) == OdIDCANCEL)
            throw;
        code = 1;
    } catch (const FFloatingPointException&) {
        ++exceptionCount;
        code = 1;
    }
    const float e = ManagerEnergy(code);
    // A negative energy marks the whole point as failed. The walks stop, and CalculatePoint
    // discards what was already summed.
    if (e < 0.0f) stop = 1;
    return e;
}

// ---- the three kinds -----------------------------------------------------------------------------

SoundLevelCalculator::SoundLevelCalculator(FRunDocument* document, float gridHeight,
                                           FBarrierDesign* design, FWindow* window,
                                           FPreferences* preferences)
    : ContourCalculator(document, gridHeight, design, window, preferences) {}

void SoundLevelCalculator::Reset() { energy = 0.0f; }

void SoundLevelCalculator::AddPath() {
    const float e = PathEnergy(design);
    if (e >= 0.0f) {
        energy += e;
        runningTotal += PathBand1000();
    }
}

float SoundLevelCalculator::Result() const { return ContourLevel(energy); }

DoubleCalculator::DoubleCalculator(FRunDocument* document, float gridHeight,
                                   FBarrierDesign* first, FBarrierDesign* second, FWindow* window,
                                   FPreferences* preferences)
    : ContourCalculator(document, gridHeight, first, window, preferences), secondDesign(second) {}

void DoubleCalculator::Reset() {
    energy = 0.0f;
    secondEnergy = 0.0f;
}

// Both designs are evaluated on the same path. The 1000 band sum is read before the second
// evaluation, which loads new weights into the shared noise manager, so the energy list advances
// on the first design's figures alone.
void DoubleCalculator::AddPath() {
    const float e = PathEnergy(design);
    if (e >= 0.0f) {
        energy += e;
        runningTotal += PathBand1000();
    }
    // Once the first design has failed the point has no value, so the second calculation would be
    // wasted.
    if (stop != 0) return;
    const float e2 = PathEnergy(secondDesign);
    if (e2 >= 0.0f) secondEnergy += e2;
}

float DoubleCalculator::Result() const {
    // The difference is taken between levels, not energies: sums of 1000000 and 100000 give 60 -
    // 50 = 10. When the second sum is zero nothing is subtracted and the first level is returned
    // as it is.
    float level = ContourLevel(energy);
    if (secondEnergy > 0.0f) level -= ContourLevel(secondEnergy);
    return level;
}
