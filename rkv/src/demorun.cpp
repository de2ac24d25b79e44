/*
 * Builds a small run on disk: it creates the dictionary and database through one FRunKernel, then
 * stores the road, wall, terrain line and receivers in a single transaction. Objects are built
 * from the parent down, with children assigned to the base, filled in and appended before the
 * parent is stored with OdDEEP. A failing step does not stop the ones after it; the first nonzero
 * status is kept, and WriteDemoRun uses it to choose between commit and abort. The two StoreDemo
 * functions neither begin nor end a transaction, so their caller must have one open.
 */
#include "demorun.h"

#include "runkernel.h"

#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>

#include <odbasics/oderror.h>

#include <filesystem>

namespace {

// Keeps the first failing status of a series of steps in r.
struct FirstFailure {
    int r = 0;
    void operator()(int status) {
        // Positive statuses count as failures too: the series 0, -5, 3 leaves r at -5.
        if (r == 0 && status != 0) r = status;
    }
};

}  // namespace

// Makes subSegments + 1 points, so the check for at least 1 also keeps the division by subSegments
// below away from zero.
int StoreDemoRoadway(OdBase* base, int subSegments) {
    if (subSegments < 1) return OdERR_ILLEGAL_PARAM;
    FirstFailure keep;
    auto* traffic = new FTrafficChoice();
    keep(traffic->Assign(base));
    const struct {
        int32_t type;
        int32_t volume;
    } flows[] = {{0, 1000}, {2, 100}};
    // Type 0 carries the 1,000 automobiles and type 2 the 100 heavy trucks.
    for (const auto& row : flows) {
        auto* flow = new FVehicleFlowStruct();
        keep(flow->Assign(base));
        flow->theVehicleType = row.type;
        flow->theHourlyVolume = row.volume;
        flow->theHourlySpeed = 55.0f;
        keep(traffic->theFlows.Append(flow, 1));
        flow->Forget();
    }
    // Every road point refers to this one traffic object, so it is stored before the roadway and
    // forgotten only after the roadway's own store.
    keep(traffic->Store(OdDEEP));

    auto* roadway = new FRoadway();
    keep(roadway->Assign(base));
    roadway->theName = "Main";
    for (int i = 0; i <= subSegments; ++i) {
        auto* point = new FRoadPoint();
        keep(point->Assign(base));
        // With 4 pieces the points fall at x = 0, 250, 500, 750 and 1,000, numbered 1 to 5.
        point->X() = 1000.0f * static_cast<float>(i) / static_cast<float>(subSegments);
        point->theNumber = static_cast<int16_t>(i + 1);
        point->theTraffic = traffic;
        keep(roadway->thePoints.Append(point, 1));
        point->Forget();
    }
    keep(roadway->Store(OdDEEP));
    roadway->Forget();
    traffic->Forget();
    return keep.r;
}

int StoreDemoWall(OdBase* base) {
    FirstFailure keep;
    auto* wall = new FBarrier();
    keep(wall->Assign(base));
    wall->theName = "Wall";
    wall->thePerturbationIncrement = 2.0f;
    wall->thePerturbationsUp = 2;
    wall->thePerturbationsDown = 3;
    int16_t number = 1;
    for (float x : {-100.0f, 1100.0f}) {
        auto* point = new FBarrierPoint();
        keep(point->Assign(base));
        point->X() = x;
        point->Y() = 50.0f;
        point->theNumber = number++;
        point->theHeight = 10.0f;
        // The points repeat the wall's own perturbation settings, so a change to one set has to be
        // made to the other.
        point->thePerturbationIncrement = 2.0f;
        point->thePerturbationsUp = 2;
        point->thePerturbationsDown = 3;
        keep(wall->thePoints.Append(point, 1));
        point->Forget();
    }
    keep(wall->Store(OdDEEP));
    wall->Forget();
    return keep.r;
}

namespace {

// Runs inside the transaction opened by WriteDemoRun and leaves the commit or abort to it.
int Fill(OdBase* base, bool withRoadway) {
    FirstFailure keep;
    if (withRoadway) keep(StoreDemoRoadway(base, 1));
    keep(StoreDemoWall(base));
    int16_t number = 1;

    // A terrain line parallel to the road and the wall, between the first and the second
    // receiver behind the wall: the ground falls 3 ft there.
    auto* bank = new FElevationLine();
    keep(bank->Assign(base));
    bank->theName = "Swale";
    for (float x : {-100.0f, 1100.0f}) {
        auto* point = new FNamedPoint();
        keep(point->Assign(base));
        point->X() = x;
        point->Y() = 150.0f;
        point->Z() = -3.0f;
        point->theNumber = number++;
        keep(bank->thePoints.Append(point, 1));
        point->Forget();
    }
    keep(bank->Store(OdDEEP));
    bank->Forget();

    const struct {
        const char* name;
        float y;
    } receivers[] = {{"R1", 100}, {"R2", 200}, {"R3", 300}, {"R4", 400}, {"R5", -100}};
    // The terrain points used 1 and 2; the count restarts so that the receivers' points are
    // numbered 1 to 5.
    number = 1;
    for (const auto& row : receivers) {
        auto* receiver = new FReceiver();
        keep(receiver->Assign(base));
        receiver->theName = row.name;
        auto* spot = new FPoint();
        keep(spot->Assign(base));
        spot->X() = 500.0f;
        spot->Y() = row.y;
        spot->theNumber = number++;
        keep(receiver->thePoint.Append(spot, 1));
        spot->Forget();
        keep(receiver->Store(OdDEEP));
        receiver->Forget();
    }
    return keep.r;
}

}  // namespace

int WriteDemoRun(const std::string& directory, bool withRoadway) {
    std::error_code ignored;
    const std::filesystem::path run = std::filesystem::absolute(directory, ignored);
    // Creating dict also creates the run directory above it, before the kernel starts on that
    // path.
    std::filesystem::create_directories(run / "dict", ignored);
    FRunKernel kernel(run);
    if (!kernel.Started()) return -1;
    int r = CreateRunDictionary(OdString(kRunDictionaryName));
    if (r == 0) r = CreateRunDatabase(*kernel.Root(), OdString(kRunDictionaryName), OdString(kRunDatabaseName));
    if (r != 0) return r;
    OdBase* base = nullptr;
    const int opened = kernel.OpenRun(base);
    // A status that is not negative becomes -1 here, so that a missing base is never reported as
    // 0, which means success.
    if (base == nullptr) return opened < 0 ? opened : -1;
    // Success is 1 for this call, unlike the other steps, where it is 0.
    if (base->BeginTransaction() != 1) r = -1;
    if (r == 0) r = Fill(base, withRoadway);
    if (r == 0)
        r = base->CommitTransaction();
    else
        base->AbortTransaction();
    // Reached after commit and abort alike, while the kernel that handed out the base still
    // exists.
    kernel.Root()->UngetBase(base);
    return r;
}
