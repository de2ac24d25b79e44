// The import of an older card file into a run: the progress dialog, the receiver heights, the
// build and store phases in one nested transaction, the screen entities and the release of the
// records' holds (order and rules at the head of brisinput.h).
#include <brismer/brisinput.h>

#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/iobjview.h>
#include <ui/shellservices.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// Feet per metre, for the height differences of grouped receivers in a metric file.
constexpr double kFeetPerMetre = 3.280839895;

// Phase titles for BeginPhase, which puts them on the gauge's first line. The two texts in
// parentheses go to the second line instead, when a build phase starts its second pass over the
// same records.
constexpr const char* kBuildingRoadways = "Building Roadways Internally";
constexpr const char* kBuildingBarriers = "Building Barriers Internally";
constexpr const char* kBuildingReceivers = "Building Receivers Internally";
constexpr const char* kPuttingOnStructures = " (putting barriers on structures)";
constexpr const char* kBuildingAdjustments = " (building receiver adjustment factors)";
constexpr const char* kCommittingRoadways = "Committing Roadways to Database";
constexpr const char* kCommittingBarriers = "Committing Barriers to Database";
constexpr const char* kCommittingReceivers = "Committing Receivers to Database";
constexpr const char* kRemovingReceivers = "Removing temporary links to receivers";
constexpr const char* kRemovingBarriers = "Removing temporary links to barriers";
constexpr const char* kRemovingRoadways = "Removing temporary links to roadways";

// Shared by all imports of the running program: a second import goes on where the first one
// stopped, and numbers used up by an aborted import are not given out again.
int32_t nextReceiverNumber = 1;

// text with its first "%s" replaced by value (shown as it stands, never a format).
std::string FillIn(const char* text, const std::string& value) {
    // A null text counts as empty, and a text without "%s" comes back unchanged, without the
    // value.
    std::string result = text != nullptr ? text : "";
    const std::size_t at = result.find("%s");
    // Only the first "%s" is replaced and the result is not searched again, so a path that itself
    // contains "%s" is shown as it is.
    if (at != std::string::npos) result.replace(at, 2, value);
    return result;
}

// Gives up the hold in a pointer and nulls that pointer. Because the caller's own field is
// cleared, a second Release of it does nothing; this lets the commit phases release early and the
// remove-links phases and the destructor go over the same records again.
template <class Object>
void Release(Object*& object) {
    if (object != nullptr) object->Forget();
    object = nullptr;
}

// Holds a 32-bit count at the nearest 16-bit end instead of letting it wrap: 40000 gives 32767,
// -40000 gives -32768.
int16_t ClampToInt16(int32_t value) {
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(value);
}

// A shielding factor cut toward zero to whole decibels (0.5 gives 0, -2.7 gives -2).
int32_t WholeDecibels(float factor) {
    // The range is tested on the double before the cast, because converting a floating-point value
    // outside the integer's range is undefined in C++.
    const double whole = std::trunc(static_cast<double>(factor));
    if (whole >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (whole <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(whole);
}

// The records of a list by position, so that the roadway numbers of barriers and factors find
// their roadway without walking the list.
template <class Record>
std::vector<Record*> ByPosition(const FBrisList<Record>& list) {
    // The vector only borrows the records; the list still owns them, so it must outlive the
    // vector. The order is the reading order, which is what the zero-based roadway numbers count
    // in.
    std::vector<Record*> records;
    records.reserve(static_cast<std::size_t>(list.Count()));
    for (Record* record : Records(list)) records.push_back(record);
    return records;
}

// Calls segment(road, start point) for each segment of the numbered roadway: from its first
// point on, while the point was made and another follows. A number without a roadway (or whose
// roadway was not made) gives nothing.
template <class Segment>
void ForEachSegment(const std::vector<FBrisRoad*>& roads, int32_t number, Segment segment) {
    // Tested as a signed value first: a negative number cast to size_t would become a huge index.
    if (number < 0 || static_cast<std::size_t>(number) >= roads.size()) return;
    FBrisRoad* road = roads[static_cast<std::size_t>(number)];
    if (road->roadway == nullptr) return;
    for (FBrisRoadPoint* start : Records(road->points)) {
        // The last point starts no segment, so a roadway of 4 points gives 3 segments and one of a
        // single point gives none. The test for a made point also means that this must run before
        // CommitRoadways, which releases and nulls the road points.
        if (start->roadPoint == nullptr || start->next == nullptr) break;
        segment(road->roadway, start->roadPoint);
    }
}

}  // namespace

// Tells which number the next built receiver will get, without using it up.
int32_t FBrisaInput::NextReceiverNumber() {
    return nextReceiverNumber;
}

// Takes the database and the run's preferences from the run. Import checks both for null before it
// does anything else, so an input made without a run simply imports nothing.
FBrisaInput::FBrisaInput(FInputObjectView* inputView, FGVSDocument* run) : view(inputView) {
    if (run != nullptr) {
        base = run->GetBase();
        preferences = run->GetRunPreferences();
    }
}

// Releases in the same order as the end of Import: receivers, barriers, roadways, then the
// preferences, which are held for the whole life of the object. After a completed Import the
// record fields are already null and the three calls find nothing to do.
FBrisaInput::~FBrisaInput() {
    // The gauge goes first, so that the remove-links methods run without showing any progress.
    gauge.reset();
    // Whatever an interrupted import still holds.
    RemoveReceiverLinks();
    RemoveBarrierLinks();
    RemoveRoadwayLinks();
    Release(preferences);
}

// The window that owns the gauge and the message boxes; null when there is no view.
FWindow* FBrisaInput::Owner() const {
    return view != nullptr ? AsFWindow(view) : nullptr;
}

int FBrisaInput::Store(OdObject* object, int depth) {
    return object->Store(static_cast<OdDepthMode>(depth));
}

// Turns a database status into a yes/no answer: zero and above is success, below zero is failure.
// The first failure is reported with its line and sets failed; later ones still return true but
// show no further message, so one broken import gives one report.
bool FBrisaInput::Failed(int status, int line) {
    if (status >= 0) return false;
    if (!failed) ReportDbError(Owner(), status, kBrisaSource, line);
    failed = true;
    return true;
}

// The common test at the start of each build and commit phase and before each record. It joins the
// three reasons to end: a database failure, a cancel noticed by the reader, and a cancel pressed
// in the gauge during a later phase.
bool FBrisaInput::Stopped() const {
    return failed || cancelled || (gauge != nullptr && gauge->GetEndCode() == kGaugeCancelled);
}

// ---- progress ---------------------------------------------------------------------------------

void FBrisaInput::ProgressLine1(const char* text) {
    if (gauge) gauge->SetLine1(text);
}

void FBrisaInput::ProgressClearLine2() {
    if (gauge) gauge->ClearLine2();
}

void FBrisaInput::ProgressRange(int low, int high) {
    if (gauge) gauge->SetRange(low, high);
}

// Without a gauge the answer is false, so the reader goes on. A true answer tells it that the user
// cancelled.
bool FBrisaInput::ProgressStep(int value) {
    return gauge && gauge->Step(value, 1, false) == kGaugeCancelled;
}

// Starts a phase on the gauge. The phases step from 0 to count - 1, so that is the range: 5
// records give 0 to 4, while one record or none gives 0 to 0. The count is a long and is held to
// the largest int before the cast.
void FBrisaInput::BeginPhase(const char* text, long count) {
    if (!gauge) return;
    gauge->SetLine1(text);
    gauge->ClearLine2();
    gauge->SetRange(0, count > 1 ? static_cast<int>(std::min<long>(count - 1, std::numeric_limits<int>::max())) : 0);
}

void FBrisaInput::StepPhase(long value) {
    // The result of Step is dropped here; the phases learn of a cancel from Stopped, which asks
    // the gauge for its end code before the next record.
    if (gauge) gauge->Step(static_cast<int>(std::min<long>(value, std::numeric_limits<int>::max())), 1, false);
}

// ---- the import -------------------------------------------------------------------------------

bool FBrisaInput::Import(const std::string& path, bool shieldingFactors) {
    // The import runs in one line: open, read into records, adjust heights, begin the transaction,
    // build all objects, store them, commit or abort, release the holds. Nothing goes into the
    // database before BeginTransaction, so the earlier exits have nothing to undo.
    if (base == nullptr || preferences == nullptr) return false;
    // Shows the message with the path and returns false, so that each early exit can return its
    // result directly.
    const auto unreadable = [&] {
        const std::string text = FillIn(FStringTable::Program().Find(kMsgBrisaUnreadable), path);
        AskUser(Owner(), text, kBrisaImportErrorCaption, OdMB_OK | OdMB_ICONERROR);
        return false;
    };
    // Only a regular file is read (a directory opens, but its reading fails).
    std::error_code ignored;
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // regular file.
    if (!std::filesystem::is_regular_file(path, ignored)) return unreadable();
    // Binary mode hands the bytes over untranslated; the reader itself drops the carriage return
    // of a line end.
    std::ifstream input(path, std::ios::binary);
    if (!input.is_open()) return unreadable();

    // From here on the progress hooks have a window to write to. Cancel stays disabled until the
    // first text is set.
    gauge = std::make_unique<FGaugeDialog>(Owner(), 0, 100, kBrisaGaugeTitle);
    gauge->Create();
    gauge->EnableOk(false);
    gauge->EnableCancel(false);
    gauge->SetLine1Resource(kMsgBrisaFileOpened);
    gauge->ClearLine2();
    gauge->EnableCancel(true);

    // A read error of the file (the stream reports it by an exception) ends the import before
    // anything was made.
    bool readFailed = false;
    try {
        Read(input, shieldingFactors);
        // Covers a stream that records a read error in its state instead of throwing.
        readFailed = input.bad();
    } catch (const std::exception&) {
        readFailed = true;
    }
    input.close();
    // Binary content is judged only after Read has returned. No persistent object exists yet, so
    // it is enough to close the gauge before the message appears.
    if (SawBinary() || readFailed) {
        gauge.reset();
        return unreadable();
    }
    // A cancel during reading skips only the heights. The code still goes on to open the
    // transaction: the phases then return at once through Stopped, and the branch below shows the
    // abort message, so a cancel ends in the same place whenever it comes.
    if (!Stopped()) AdjustReceiverHeights(file.metric != 0);

    const int level = base->BeginTransaction();
    // No transaction was opened in this case, so there is none to abort.
    if (Failed(level, __LINE__)) {
        gauge.reset();
        return false;
    }
    // The phases return nothing; a failure sets failed and the following ones leave at their first
    // line. The order matters: barriers and receivers refer to roadways and road points already
    // made, and all building must end before CommitRoadways gives up the road points.
    BuildRoadways();
    BuildBarriers();
    BuildReceivers();
    CommitRoadways();
    CommitBarriers();
    CommitReceivers();

    bool result = false;
    // Tested before failed, so when both hold, the user sees the abort message. Either way the
    // transaction is aborted and the result stays false.
    if (cancelled || (gauge && gauge->GetEndCode() == kGaugeCancelled)) {
        AskUser(Owner(), FStringTable::Program().Find(kMsgBrisaAborted), kBrisaAbortCaption, OdMB_OK);
        base->AbortTransaction();
    } else if (failed) {
        base->AbortTransaction();
    } else {
        // The gauge is not asked for a cancel after this point, so pressing Cancel now does not
        // change the outcome.
        gauge->SetLine1Resource(kMsgBrisaSaving);
        gauge->SetValue(0);
        if (Failed(base->CommitTransaction(), __LINE__)) {
            base->AbortTransaction();
        } else {
            // Drawn only once the commit has succeeded, and before the links are removed, because
            // the drawing takes its objects from the records.
            gauge->SetLine1Resource(kMsgBrisaCreatingEntities);
            CreateGraphicEntities();
            result = true;
        }
    }
    // Success, cancel and failure all pass here. The gauge is still open because these steps show
    // their titles on it.
    RemoveReceiverLinks();
    RemoveBarrierLinks();
    RemoveRoadwayLinks();
    gauge.reset();
    return result;
}

// Joins receivers that stand above one another: each group gets its lowest ground elevation, and
// the difference goes into the height above ground. In a metric file two receivers with z 10 and
// 12 at one place both get z 10; their heights become 5 and 5 + 2 * 3.2808 = 11.56 feet.
void FBrisaInput::AdjustReceiverHeights(bool metric) {
    const std::vector<FBrisReceiver*> receivers = ByPosition(file.receivers);
    if (receivers.size() < 2) return;
    if (gauge) {
        gauge->SetLine1Resource(kMsgBrisaAdjustingHeights);
        gauge->ClearLine2();
        gauge->SetRange(0, static_cast<int>(std::min<std::size_t>(receivers.size(), std::numeric_limits<int>::max())));
    }
    // Receivers at exactly the same x and y form a group; a map finds them in one pass (the
    // positions are finite; -0 is the same place as 0).
    struct Place {
        // Compared exactly, without a tolerance: receivers a tiny distance apart stay separate.
        float x, y;
        bool operator==(const Place& other) const { return x == other.x && y == other.y; }
    };
    struct PlaceHash {
        std::size_t operator()(const Place& place) const {
            // Adding 0.0f turns -0 into 0. Equal keys must have equal hashes, or the map would
            // miss the group.
            return std::hash<float>()(place.x + 0.0f) * 31u ^ std::hash<float>()(place.y + 0.0f);
        }
    };
    std::unordered_map<Place, std::vector<FBrisReceiver*>, PlaceHash> groups;
    // Members keep their reading order inside a group; the first receiver at a place creates the
    // group.
    for (FBrisReceiver* receiver : receivers) groups[{receiver->x, receiver->y}].push_back(receiver);

    // The elevations are in the file's units but the height is always in feet, so only the
    // difference is scaled.
    const double scale = metric ? kFeetPerMetre : 1.0;
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        FBrisReceiver* first = receivers[i];
        // Members already handled through an earlier receiver of their group are kDone and are
        // passed over; they still count as a step of the gauge.
        if (first->state == FBrisReceiver::kUntouched) {
            std::vector<FBrisReceiver*>& group = groups[{first->x, first->y}];
            if (group.size() > 1) {
                // The minimum is found in a loop of its own, because the next loop overwrites the
                // z values it is taken from.
                float lowest = first->z;
                for (FBrisReceiver* member : group) lowest = std::min(lowest, member->z);
                for (FBrisReceiver* member : group) {
                    member->height = static_cast<float>(member->height + (member->z - lowest) * scale);
                    member->z = lowest;
                    member->state = FBrisReceiver::kDone;
                }
            } else {
                // A receiver alone at its place keeps its z and height; only its state changes.
                first->state = FBrisReceiver::kInGroup;
            }
        }
        if (gauge && gauge->Step(static_cast<int>(std::min<std::size_t>(i + 1, std::numeric_limits<int>::max())), 1,
                                 false) == kGaugeCancelled)
            return;
    }
}

// ---- build phases -----------------------------------------------------------------------------

void FBrisaInput::BuildRoadways() {
    // Builds each roadway with its traffic and points in memory. The points are not yet appended
    // to the roadway; CommitRoadways does that just before it stores them.
    if (Stopped()) return;
    BeginPhase(kBuildingRoadways, file.roadways.Count());
    const int units = Units();
    long step = 0;
    for (FBrisRoad* road : Records(file.roadways)) {
        if (Stopped()) return;
        auto* roadway = new FRoadway();
        // Put into the record before the first call that can fail, so that RemoveRoadwayLinks
        // finds and releases it after an early return. The traffic, flows and points below follow
        // the same rule.
        road->roadway = roadway;
        if (Failed(roadway->Assign(base), __LINE__)) return;
        roadway->theName = OdString(road->name.c_str());
        roadway->theNotes = OdString("");
        roadway->theWidth = kBrisaRoadwayWidth;
        roadway->theSpeedConstraint = 0.0f;
        roadway->theFlowControlDevice = 0;
        roadway->theVehiclesAffected = 0;
        if (road->hasTraffic) {
            auto* traffic = new FTrafficChoice();
            road->traffic = traffic;
            if (Failed(traffic->Assign(base), __LINE__)) return;
            roadway->theTraffic = traffic;
            traffic->thePrivate = 1;
            for (int kind = 0; kind < FBrisRoad::kVehicleKinds; ++kind) {
                // A kind absent from the file leaves its entry in flows null, and the loops over
                // flows skip it.
                if (!road->vehicles[kind].present) continue;
                auto* flow = new FVehicleFlowStruct();
                road->flows[kind] = flow;
                if (Failed(flow->Assign(base), __LINE__)) return;
                // The index into the vehicle entries is stored as the type: 0 autos, 1 medium
                // trucks, 2 heavy trucks.
                flow->theVehicleType = kind;
                flow->theHourlyVolume = road->vehicles[kind].flow;
                // The speed is given together with the file's units, as the coordinates are; the
                // volume is a plain number.
                flow->theHourlySpeed.SetValue(units, static_cast<float>(road->vehicles[kind].speed));
                if (Failed(traffic->theFlows.Append(flow, 1), __LINE__)) return;
            }
        }
        for (FBrisRoadPoint* record : Records(road->points)) {
            auto* point = new FRoadPoint();
            record->roadPoint = point;
            if (Failed(point->Assign(roadway->GetBase()), __LINE__)) return;
            point->theName = OdString(record->name.c_str());
            point->X().SetValue(units, record->x);
            point->Y().SetValue(units, record->y);
            point->Z().SetValue(units, record->z);
            int16_t& counter = preferences->theRoadPointCounter;
            // Counted up before use: a counter at 12 gives the point number 13. At 32767 it stays
            // there instead of overflowing, and further points get that same number.
            if (counter < std::numeric_limits<int16_t>::max()) ++counter;
            point->theNumber = counter;
            if (!road->hasTraffic) continue;
            // The segment that starts here gets a traffic definition of its own, a copy of the
            // roadway's.
            auto* own = new FTrafficChoice();
            record->traffic = own;
            if (Failed(own->Assign(base), __LINE__)) return;
            point->theTraffic = own;
            own->thePrivate = 1;
            // The values are copied into new flow objects rather than sharing the roadway's, so
            // each point's definition stands by itself.
            for (FVehicleFlowStruct* from : road->flows) {
                if (from == nullptr) continue;
                auto* flow = new FVehicleFlowStruct();
                const int assigned = flow->Assign(base);
                // This flow is held by no record, so the remove-links phases could not find it. A
                // failure must therefore not return here: the hold is given up first, and only
                // then is failed tested.
                if (!Failed(assigned, __LINE__)) {
                    flow->theVehicleType = from->theVehicleType;
                    flow->theHourlyVolume = from->theHourlyVolume;
                    flow->theHourlySpeed = from->theHourlySpeed;
                    Failed(own->theFlows.Append(flow, 1), __LINE__);
                }
                flow->Forget();
                if (failed) return;
            }
        }
        StepPhase(step++);
    }
    // The roadway-point counter advanced: the preferences keep it.
    if (file.roadways.Count() > 0) Failed(Store(preferences, OdDEEP), __LINE__);
}

// Makes the barriers and their points in a first pass and the portions for structures in a second.
// Unlike the roadways, nothing is assigned to the database here; CommitBarriers does it.
void FBrisaInput::BuildBarriers() {
    if (Stopped()) return;
    BeginPhase(kBuildingBarriers, file.barriers.Count());
    const int units = Units();
    long step = 0;
    for (FBrisBarrier* record : Records(file.barriers)) {
        if (Stopped()) return;
        auto* barrier = new FBarrier();
        record->barrier = barrier;
        barrier->theName = OdString(record->name.c_str());
        barrier->theNotes = OdString("");
        barrier->theType = 0;  // "Wall"
        barrier->theMaximumHeight = kBrisaBarrierMaximumHeight;
        barrier->thePerturbationIncrement.SetValue(units, record->increment);
        // One count from the file serves both directions: 3 allows three perturbations up and
        // three down.
        barrier->thePerturbationsUp = ClampToInt16(record->count);
        barrier->thePerturbationsDown = ClampToInt16(record->count);
        for (FBrisBarrierPoint* pointRecord : Records(record->points)) {
            // The barrier's own factory copies its defaults into the point and numbers it; a
            // full counter has told the user already.
            auto* point = static_cast<FBarrierPoint*>(barrier->NewPoint(preferences, nullptr));
            if (point == nullptr) {
                // Set directly instead of through Failed, because there is no status to report and
                // a second message would appear. Stopped then ends all later phases.
                failed = true;
                return;
            }
            pointRecord->barrierPoint = point;
            point->theName = OdString(pointRecord->name.c_str());
            point->X().SetValue(units, pointRecord->x);
            point->Y().SetValue(units, pointRecord->y);
            point->Z().SetValue(units, pointRecord->z);
            point->theHeight.SetValue(units, pointRecord->height);
        }
        if (record->roadways.Count() > 0) barrier->theOnStructure = 1;
        StepPhase(step++);
    }
    // Files without such barriers skip the second pass and its roadway lookup.
    if (!file.hasStructureBarriers) return;

    // Barriers on structures: every point gets a portion of each segment of each roadway named.
    if (gauge) gauge->SetLine2(kPuttingOnStructures);
    const std::vector<FBrisRoad*> roads = ByPosition(file.roadways);
    // The second pass goes over the same barriers, so the range set by BeginPhase still fits and
    // the steps start again at 0.
    step = 0;
    for (FBrisBarrier* record : Records(file.barriers)) {
        if (Stopped()) return;
        for (FBrisBarrierPoint* pointRecord : Records(record->points)) {
            for (FBrisIndex* index : Records(record->roadways)) {
                // With roadways of 4 and 3 points each barrier point gets 3 + 2 = 5 portions, so a
                // barrier of 3 points gets 15.
                ForEachSegment(roads, index->roadway, [&](FRoadway* roadway, FRoadPoint* start) {
                    auto* portion = new FBrisPortion();
                    portion->portion = new FRoadPortion(roadway, start);
                    // The record now belongs to the point's list; the persistent portion in it is
                    // released by CommitBarriers or RemoveBarrierLinks.
                    pointRecord->portions.Append(portion);
                    // Set only where a portion was really made. A barrier that names roadways
                    // without segments has its own flag set above, but its points do not.
                    pointRecord->barrierPoint->theOnStructure = 1;
                });
            }
        }
        StepPhase(step++);
    }
}

// Makes the receivers with one point each, then the adjustment factors in a second pass.
void FBrisaInput::BuildReceivers() {
    if (Stopped()) return;
    BeginPhase(kBuildingReceivers, file.receivers.Count());
    const int units = Units();
    long step = 0;
    for (FBrisReceiver* record : Records(file.receivers)) {
        if (Stopped()) return;
        FReceiver* receiver = preferences->NewReceiver(nullptr);
        // A refused receiver does not end the import: its record keeps null pointers and
        // CommitReceivers passes over it.
        if (receiver == nullptr) continue;
        record->receiver = receiver;
        receiver->theName = OdString(record->name.c_str());
        receiver->theNotes = OdString("");
        // Stored without units, since the record's height is in feet for metric files as well.
        receiver->theHeight = record->height;
        receiver->theNumber = nextReceiverNumber;
        if (nextReceiverNumber < std::numeric_limits<int32_t>::max()) ++nextReceiverNumber;
        auto* point = new FPoint();
        record->point = point;
        point->X().SetValue(units, record->x);
        point->Y().SetValue(units, record->y);
        point->Z().SetValue(units, record->z);
        StepPhase(step++);
    }
    if (!file.hasShieldingFactors) return;

    // Adjustment factors: one per segment of each roadway a factor was given for.
    if (gauge) gauge->SetLine2(kBuildingAdjustments);
    const std::vector<FBrisRoad*> roads = ByPosition(file.roadways);
    step = 0;
    for (FBrisReceiver* record : Records(file.receivers)) {
        if (Stopped()) return;
        for (FBrisAdjustReference* reference : Records(record->references)) {
            ForEachSegment(roads, reference->roadway, [&](FRoadway* roadway, FRoadPoint* start) {
                auto* adjust = new FBrisAdjust();
                // A factor of 4.7 for a roadway of 4 points gives three adjustments of 4 dB.
                adjust->adjustment = new FRoadAdjustment(roadway, start, WholeDecibels(reference->factor));
                // Records without a receiver get these too; they are not stored, and
                // RemoveReceiverLinks releases them.
                record->adjustments.Append(adjust);
            });
        }
        StepPhase(step++);
    }
}

// ---- store phases -----------------------------------------------------------------------------

void FBrisaInput::CommitRoadways() {
    // Stores from the inside out: flows, then each point, then the roadway. Each part is released
    // once stored, but the roadway itself stays held for CreateGraphicEntities.
    if (Stopped()) return;
    BeginPhase(kCommittingRoadways, file.roadways.Count());
    long step = 0;
    for (FBrisRoad* road : Records(file.roadways)) {
        if (Stopped()) return;
        // Taken by reference, so that Release nulls the entry in the record and not a copy of it.
        for (FVehicleFlowStruct*& flow : road->flows) {
            if (flow == nullptr) continue;
            if (Failed(Store(flow, OdDEEP), __LINE__)) return;
            Release(flow);
        }
        for (FBrisRoadPoint* record : Records(road->points)) {
            // Appending in record order gives the roadway its points in the order of the file,
            // which defines its segments.
            if (Failed(road->roadway->thePoints.Append(record->roadPoint, 1), __LINE__)) return;
            if (Failed(Store(record->roadPoint, OdDEEP), __LINE__)) return;
            Release(record->traffic);
            Release(record->roadPoint);
        }
        if (Failed(Store(road->roadway, OdDEEP), __LINE__)) return;
        Release(road->traffic);
        StepPhase(step++);
    }
}

// Each barrier and point is assigned to the database before anything is appended to it or stored.
// The barrier stays held after the phase, the points and portions do not.
void FBrisaInput::CommitBarriers() {
    if (Stopped()) return;
    BeginPhase(kCommittingBarriers, file.barriers.Count());
    long step = 0;
    for (FBrisBarrier* record : Records(file.barriers)) {
        if (Stopped()) return;
        // Not null here: BuildBarriers makes one for each record unless it stops early, and then
        // this phase does not run.
        FBarrier* barrier = record->barrier;
        if (Failed(barrier->Assign(base), __LINE__)) return;
        for (FBrisBarrierPoint* pointRecord : Records(record->points)) {
            FBarrierPoint* point = pointRecord->barrierPoint;
            if (Failed(point->Assign(base), __LINE__)) return;
            if (Failed(barrier->thePoints.Append(point, 1), __LINE__)) return;
            for (FBrisPortion* portion : Records(pointRecord->portions)) {
                if (Failed(portion->portion->Assign(base), __LINE__)) return;
                if (Failed(point->theShieldedPortions.Append(portion->portion, 1), __LINE__)) return;
                // The portion is stored flat, by itself, after it has joined its point; the point
                // follows with a deep store once all its portions are in.
                if (Failed(Store(portion->portion, OdFLAT), __LINE__)) return;
                Release(portion->portion);
            }
            if (Failed(Store(point, OdDEEP), __LINE__)) return;
            Release(pointRecord->barrierPoint);
        }
        if (Failed(Store(barrier, OdDEEP), __LINE__)) return;
        StepPhase(step++);
    }
}

// Works like CommitBarriers: the point and the adjustments are appended, stored and released one
// by one, then the receiver is stored and kept for drawing.
void FBrisaInput::CommitReceivers() {
    if (Stopped()) return;
    BeginPhase(kCommittingReceivers, file.receivers.Count());
    long step = 0;
    for (FBrisReceiver* record : Records(file.receivers)) {
        if (Stopped()) return;
        FReceiver* receiver = record->receiver;
        // BuildReceivers got no receiver for this record, so it has no point either.
        if (receiver == nullptr) continue;
        if (Failed(receiver->Assign(base), __LINE__)) return;
        if (Failed(record->point->Assign(base), __LINE__)) return;
        if (Failed(receiver->thePoint.Append(record->point, 1), __LINE__)) return;
        if (Failed(Store(record->point, OdDEEP), __LINE__)) return;
        Release(record->point);
        for (FBrisAdjust* adjust : Records(record->adjustments)) {
            if (Failed(adjust->adjustment->Assign(base), __LINE__)) return;
            if (Failed(receiver->theAdjustments.Append(adjust->adjustment, 1), __LINE__)) return;
            if (Failed(Store(adjust->adjustment, OdFLAT), __LINE__)) return;
            Release(adjust->adjustment);
        }
        if (Failed(Store(receiver, OdDEEP), __LINE__)) return;
        StepPhase(step++);
    }
}

// ---- after the commit -------------------------------------------------------------------------

void FBrisaInput::CreateGraphicEntities() {
    FTGData* data = view != nullptr ? view->GetDrawingData() : nullptr;
    if (data == nullptr) return;
    for (FBrisReceiver* record : Records(file.receivers))
        if (record->receiver != nullptr) data->AddObjectEntities(record->receiver, kEntitiesAdd, true, false);
    for (FBrisBarrier* record : Records(file.barriers))
        if (record->barrier != nullptr) data->AddObjectEntities(record->barrier, kEntitiesAdd, true, false);
    for (FBrisRoad* road : Records(file.roadways))
        if (road->roadway != nullptr) data->AddObjectEntities(road->roadway, kEntitiesAdd, true, false);
}

// The remove-links phases release every hold a record still has (after an interrupted import
// also the points, portions, factors and traffic not yet stored).
void FBrisaInput::RemoveReceiverLinks() {
    // The title appears only while a gauge is open; the releases run in either case, as they must
    // in the destructor.
    if (gauge) BeginPhase(kRemovingReceivers, file.receivers.Count());
    for (FBrisReceiver* record : Records(file.receivers)) {
        for (FBrisAdjust* adjust : Records(record->adjustments)) Release(adjust->adjustment);
        Release(record->point);
        Release(record->receiver);
    }
}

// Goes from the inside out: portions, then their point, then the barrier. Entries already released
// by CommitBarriers are null and are skipped.
void FBrisaInput::RemoveBarrierLinks() {
    if (gauge) BeginPhase(kRemovingBarriers, file.barriers.Count());
    for (FBrisBarrier* record : Records(file.barriers)) {
        for (FBrisBarrierPoint* point : Records(record->points)) {
            for (FBrisPortion* portion : Records(point->portions)) Release(portion->portion);
            Release(point->barrierPoint);
        }
        Release(record->barrier);
    }
}

// Runs last of the three, after the portions and adjustments made with these roadways and road
// points have been released.
void FBrisaInput::RemoveRoadwayLinks() {
    if (gauge) BeginPhase(kRemovingRoadways, file.roadways.Count());
    for (FBrisRoad* road : Records(file.roadways)) {
        for (FBrisRoadPoint* point : Records(road->points)) {
            Release(point->traffic);
            Release(point->roadPoint);
        }
        for (FVehicleFlowStruct*& flow : road->flows) Release(flow);
        Release(road->traffic);
        Release(road->roadway);
    }
}
