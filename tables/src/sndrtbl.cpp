// The result tables' frame and the Sound Levels table (see sndrtbl.h).
#include <tables/sndrtbl.h>

#include <tables/inputtbl.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

// ---- the receivers of a result table ----

FReceiverSwitchSet::~FReceiverSwitchSet() { Reset(); }

// Takes effect only on an empty switch set; a caller that wants to change the source must call
// Reset first. The set made here belongs to this object and is deleted in Reset.
void FReceiverSwitchSet::SetOwned(OdBase* base) {
    if (state != kEmpty) return;
    state = kOwned;
    set = new FReceiverAllSet(base);
}

// The set stays the property of the lender, which must outlive its use here. As with SetOwned, the
// call does nothing unless the state is empty.
void FReceiverSwitchSet::SetBorrowed(FReceiverOnDemandLSet* receivers) {
    if (state != kEmpty) return;
    state = kBorrowed;
    set = receivers;
}

// Only a set made by SetOwned is deleted. Clearing pointer and state allows repeated calls, so the
// destructor can follow an explicit Reset, and makes way for a new source.
void FReceiverSwitchSet::Reset() {
    if (state == kOwned && set != nullptr) delete set;
    set = nullptr;
    state = kEmpty;
}

int FReceiverSwitchSet::Seek(long position, OdSeekMode mode) {
    return set != nullptr ? set->Seek(position, mode) : -2998;
}

// Gets the receiver at the current position, so a successful Seek must come first. On success the
// caller owes a ReleaseReceiver; on failure the receiver is null and nothing is owed.
int FReceiverSwitchSet::GetReceiver(FReceiver*& receiver) {
    receiver = nullptr;
    if (set == nullptr) return -2998;
    OdObject* object = nullptr;
    const int status = set->Get(object, 0, OdCURRENT);
    if (status != 0) return status;
    receiver = dynamic_cast<FReceiver*>(object);
    // The object was loaded but is not a receiver. It is given back here because the caller gets
    // no pointer with which to do so.
    if (receiver == nullptr) {
        set->Unget(object);
        return -2998;
    }
    return 0;
}

void FReceiverSwitchSet::ReleaseReceiver(FReceiver* receiver) {
    if (set != nullptr && receiver != nullptr) set->Unget(receiver);
}

namespace {
constexpr int kEndOfSet = -2005;
constexpr const char* kSource = "tables/sndrtbl";

std::string Text(const OdString& value) {
    // A std::string must not be built from a null pointer, so a null text becomes an empty one.
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}
}  // namespace

// ---- the frame of the result tables ----

FSoundTable::FSoundTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, const char* source,
                         OdObject*& pending)
    : FTableView(document, parent, resId), source(source) {
    // The caller leaves the design in a static slot before the window is made. The slot is cleared
    // on reading, so the next table of this kind does not pick up the same design by accident. An
    // object of another type leaves the design null.
    if (pending != nullptr) {
        design = dynamic_cast<FBarrierDesign*>(pending);
        pending = nullptr;
    }
    // With a design, the table walks the design's receivers and holds a reference to keep that set
    // alive. Without one, it makes its own set over the document's database.
    if (design != nullptr) {
        design->Remember();
        receivers.SetBorrowed(&design->theReceivers);
    } else {
        receivers.SetOwned(document.GetBase());
    }
}

FSoundTable::~FSoundTable() {
    // The borrowed set belongs to the design: let go of it first.
    receivers.Reset();
    // Matches the Remember from the constructor or from VnDesignReplaced. After VnDesignDeleted
    // the pointer is null, so the reference is not given up twice.
    if (design != nullptr) design->Forget();
}

std::string FSoundTable::GetCalculationVersion() {
    // The zeroed buffer gives an empty string when there is no run document.
    char buffer[128] = {};
    if (FGVSDocument* run = GetRunDocument()) run->ResultsVersionText(buffer, sizeof buffer);
    return buffer;
}

std::string FSoundTable::GetDesignName() { return design != nullptr ? Text(design->theName) : std::string(); }

bool FSoundTable::AcceptsObject(ViewNotificationStruct* record) { return record != nullptr && record->kind == 0; }

// Returns the stored results state, or 0 when there is no run or no preferences. FillFromDatabase
// makes rows for states 1 and 2, so 0 leaves the table without data.
int32_t FSoundTable::CalculationState() {
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return 0;
    const int32_t state = preferences->theResultsState;
    preferences->Forget();
    return state;
}

// Data rows go in at insertionIndex and not at the end of the list. The index stays just behind
// the last data row, which keeps data rows ahead of the summary lines.
void FSoundTable::InsertDataRow(FSpreadRow* row) {
    rows.AddAt(row, insertionIndex);
    ++insertionIndex;
}

// Loads the design's wrappers and perturbations once and keeps them loaded for this object's
// lifetime, while recording every step it reads in a snapshot. Updating many receivers can then
// look steps up without repeating the walk. The design gets the address of the snapshot member, so
// this object must stay in place until its destructor runs.
FHeldDesignSteps::FHeldDesignSteps(FBarrierDesign* design) : design(design) {
    if (design == nullptr) return;
    bool complete = true;
    int r = 0;
    for (r = design->theBarrierWrappers.Seek(0, OdSTART); r == 0; r = design->theBarrierWrappers.Seek(1, OdCURRENT)) {
        FBarrierWrapper* wrapper = nullptr;
        // One unreadable wrapper makes the snapshot incomplete but does not stop the walk;
        // continue still goes on to the next position.
        if (design->theBarrierWrappers.Get(wrapper, 0, OdCURRENT) != 0 || wrapper == nullptr) {
            complete = false;
            continue;
        }
        std::vector<FPerturb*> held;
        FPerturbOnDemandLSet& set = wrapper->thePerturbations;
        int walk = 0;
        for (walk = set.Seek(0, OdSTART); walk == 0; walk = set.Seek(1, OdCURRENT)) {
            FPerturb* perturb = nullptr;
            if (set.Get(perturb, 0, OdCURRENT) == 0 && perturb != nullptr) {
                held.push_back(perturb);
                snapshot.Add(wrapper->theBarrier, perturb->theStartPoint, perturb->theStep);
            } else {
                complete = false;
            }
        }
        // A walk must end with the end-of-set status. Another code means it broke off early, and
        // steps may be missing from the snapshot.
        if (walk != kEndOfSet) complete = false;
        // The two vectors run in parallel: perturbations[i] belongs to wrappers[i]. The destructor
        // relies on this to give each perturbation back to the set it came from. Both are filled
        // even when some perturbations could not be read, so whatever was loaded is released.
        wrappers.push_back(wrapper);
        perturbations.push_back(std::move(held));
    }
    if (r != kEndOfSet) complete = false;
    // The design's own walk stops at the first perturbation it cannot read and reports it: only
    // a complete snapshot answers for it.
    if (complete) design->HoldStepSnapshot(&snapshot);
}

// The design must drop the snapshot's address before the snapshot goes. Perturbations are then
// given back before the wrapper that holds their set. With a null design the vectors are empty,
// and the loop does not touch the pointer.
FHeldDesignSteps::~FHeldDesignSteps() {
    if (design != nullptr) design->HoldStepSnapshot(nullptr);
    for (size_t i = 0; i < wrappers.size(); ++i) {
        for (FPerturb* perturb : perturbations[i]) wrappers[i]->thePerturbations.Unget(perturb);
        design->theBarrierWrappers.Unget(wrappers[i]);
    }
}

// Runs the fill in a fixed order: BeforeReceivers, AddObjectRows for each receiver, then
// AfterReceivers. Derived tables supply these steps, so what they prepare in the first is ready
// for the others.
void FSoundTable::FillFromDatabase() {
    // New data rows start behind the rows already in the list.
    insertionIndex = rows.GetItemsInContainer();
    const int32_t state = CalculationState();
    if (state != 1 && state != 2) return;
    // Lives until the method returns, so the rows made below find the design's steps in one
    // snapshot.
    const FHeldDesignSteps held(design);
    BeforeReceivers();
    const int32_t first = insertionIndex;
    if (receivers.IsSet()) {
        int status = receivers.Seek(0, OdSTART);
        while (status == 0) {
            FReceiver* receiver = nullptr;
            status = receivers.GetReceiver(receiver);
            if (status != 0) break;
            AddObjectRows(receiver, false);
            receivers.ReleaseReceiver(receiver);
            status = receivers.Seek(1, OdCURRENT);
        }
        if (status != 0 && status != -2005) Report(status, __LINE__);
    }
    // The index moves only through inserted data rows, so comparing it with its start tells
    // whether there were any. Without data rows the Sound Levels table leaves out its summary.
    AfterReceivers(insertionIndex > first);
}

// The header rows are counted into insertionIndex after the base setup has run. With 16 header
// rows, an index of 5 becomes 21.
void FSoundTable::SetupWindow() {
    FTableView::SetupWindow();
    insertionIndex += GetHeaderRows();
}

// Removes the rows that refer to a deleted object. Records that do not concern this table are
// answered with true and change nothing.
bool FSoundTable::VnObjectDeleted(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    RedrawOff off(grid);
    const int before = rows.GetItemsInContainer();
    if (RemoveObjectRows(record->object)) {
        // Only data rows name a receiver, and they all lie before the insertion index.
        insertionIndex -= before - rows.GetItemsInContainer();
        grid->SSVSetMax(rows.GetItemsInContainer());
    }
    return true;
}

// The item is a pointer carried as an integer, and the event decides which record type it is cast
// to, so event and record must match.
bool FSoundTable::Notify(int event, intptr_t item) {
    switch (event) {
    case vnDesignDeleted: return VnDesignDeleted(reinterpret_cast<DesignNotificationStruct*>(item));
    case vnDesignReplaced: return VnDesignReplaced(reinterpret_cast<DesignReplacedNotificationStruct*>(item));
    case vnResultsChanged: return VnNewResults();
    case vnPerturbation:
        // Rows whose levels changed were only marked; here the marked ones are drawn again. Tables
        // that do not follow perturbations leave the event to the base class.
        if (FollowsPerturbations()) {
            RedisplayChangedRows();
            return true;
        }
        break;
    default: break;
    }
    return FTableView::Notify(event, item);
}

bool FSoundTable::VnResultsInvalidated() {
    Rebuild(false);
    return true;
}

bool FSoundTable::VnNewResults() {
    Rebuild(false);
    return true;
}

// The table cannot go on without its design, so it lets go of it, empties its rows and closes. A
// record for another design is ignored.
bool FSoundTable::VnDesignDeleted(DesignNotificationStruct* record) {
    if (design == nullptr || record == nullptr || record->design == nullptr || record->design != design) return true;
    // The borrowed receiver set lies inside the design, so it is dropped before the reference that
    // keeps the design alive.
    receivers.Reset();
    design->Forget();
    design = nullptr;
    rows.Flush();
    insertionIndex = 0;
    grid->SSVSetMax(0);
    CloseWindow(2);
    return true;
}

// Moves the table to the design that takes the place of its own and builds the rows again, since
// the old rows were made for the old design.
bool FSoundTable::VnDesignReplaced(DesignReplacedNotificationStruct* record) {
    if (design == nullptr || record == nullptr || record->oldDesign == nullptr || record->oldDesign != design ||
        record->newDesign == nullptr)
        return true;
    auto* replacement = dynamic_cast<FBarrierDesign*>(record->newDesign);
    if (replacement == nullptr) return true;
    // The new reference is taken before the old one is given up, so the table does not depend on
    // the old design to keep the new one alive.
    replacement->Remember();
    // Needed twice over: the set belongs to the old design, and SetBorrowed below does nothing
    // unless the switch set is empty.
    receivers.Reset();
    design->Forget();
    design = replacement;
    receivers.SetBorrowed(&design->theReceivers);
    Rebuild(false);
    return true;
}

// Tells whether a notification's reference names the design shown here. It makes a temporary
// reference to the held design and compares the two, so the other design need not be loaded.
bool FSoundTable::IsHeldDesign(const OdOnDemand& ref) const {
    if (design == nullptr || !ref.IsAssigned()) return false;
    OdOnDemand held;
    SetRefFrom(held, design);
    return const_cast<OdOnDemand&>(ref) == held;
}

// ---- perturbation changes ----

namespace {
// The heights of the segment that starts at point: up + down + 2 (0 and count), or a status.
int StepCountOf(FBarrierPointOnDemand& point, int& count) {
    count = 0;
    FBarrierPoint* loaded = nullptr;
    const int status = point.Get(loaded);
    if (loaded == nullptr) return status != 0 ? status : -2998;
    count = PerturbationStepCount(loaded->thePerturbationsUp, loaded->thePerturbationsDown);
    point.Unget(loaded);
    return 0;
}
}  // namespace

// Works out which two stored energies of a result belong to the old and the new step of the
// segment starting at the given point. When the result does not involve that segment, it returns 0
// with change.involved false, so callers must test the flag as well as the status.
int PerturbationChangeOf(FBarrierDesign& design, FPerturbVectorResult& result, const FBarrierPointOnDemand& start,
                         int oldStep, int newStep, FPerturbationChange& change) {
    change = FPerturbationChange{};
    FBarrierPointOnDemand* second = result.GetSecondPoint();
    const bool isFirst = result.thePoint == start;
    const bool isSecond = !isFirst && second != nullptr && *second == start;
    if (!isFirst && !isSecond) return 0;
    change.involved = true;
    // With a single segment, the old and new steps are enough to find both indexes.
    if (second == nullptr) {
        change.indexes = ChangedStepIndexes(FChangedSegmentRole::kVector, oldStep, newStep, 0, 0);
        return 0;
    }
    int secondCount = 0;
    // For a pair, the indexes also depend on where the other segment stands now and on how many
    // heights the second point has. The count is that of the second point whichever of the two
    // changed.
    if (const int status = StepCountOf(*second, secondCount); status != 0) return status;
    int other = 0;
    if (isFirst) {
        change.otherIsSecond = true;
        // The first segment changed, so the step looked up is the second one's; the other branch
        // does the reverse. The changed segment is not looked up, because its old and new steps
        // come from the caller.
        if (const int status = design.FindPerturbationStep(result.GetSecondBarrier(), *second, other); status != 0)
            return status;
        change.indexes = ChangedStepIndexes(FChangedSegmentRole::kPairFirst, oldStep, newStep, other, secondCount);
    } else {
        if (const int status = design.FindPerturbationStep(&result.theBarrier, result.thePoint, other); status != 0)
            return status;
        change.indexes = ChangedStepIndexes(FChangedSegmentRole::kPairSecond, oldStep, newStep, other, secondCount);
    }
    return 0;
}

// Reads one value from the stored energies. The output starts as undefined, so it does not keep a
// stale number when the read fails. A negative index is turned away with the end-of-set code
// before it reaches Seek.
int StoredEnergyAt(FPerturbVectorResult& result, int index, float& energy) {
    energy = kUndefinedEnergy;
    if (index < 0) return -2005;
    if (const int status = result.theEnergies.Seek(index, OdSTART); status != 0) return status;
    float value = 0.0f;
    if (const int status = result.theEnergies.Get(value); status != 0) return status;
    energy = value;
    return 0;
}

// ---- Sound Levels rows ----

FResultsByReceiverRow::FResultsByReceiverRow(FReceiver* receiverIn, OdObject* pointIn) {
    // The dwelling units and the goal are copied when the row is made, and Write and the summary
    // use these copies. The levels are left to the derived constructors, which call Compute.
    SetRefFrom(receiver, receiverIn);
    SetRefFrom(point, pointIn);
    if (receiverIn != nullptr) {
        dwellingUnits = receiverIn->theDwellingUnits;
        goal = receiverIn->theNoiseReductionGoal;
    }
}

// Forms the row's values from the stored results. Everything is reset first, so a failure at any
// step leaves zeros and the notCalculated flag, not values from an earlier call.
void FResultsByReceiverRow::Compute() {
    level = increase = levelWithBarrier = noiseReduction = reductionMinusGoal = energyWithBarrier = 0.0f;
    impact = 0;
    notCalculated = 0;
    auto* loaded = dynamic_cast<FReceiver*>(LoadRef(receiver, kSource, __LINE__));
    if (loaded == nullptr || !loaded->theResults.IsAssigned()) {
        notCalculated = 1;
        UnloadRef(receiver, loaded);
        return;
    }
    FReceiverResults* results = nullptr;
    const int status = loaded->theResults.Get(results);
    if (status != 0 || results == nullptr) {
        // Results that cannot be read show as not usable rather than as zero levels.
        ReportTableError(status != 0 ? status : -2998, kSource, __LINE__);
        notCalculated = 1;
        UnloadRef(receiver, loaded);
        return;
    }
    if (results->theInvalid != 0) {
        notCalculated = 1;
        loaded->theResults.Unget(results);
        UnloadRef(receiver, loaded);
        return;
    }
    double noBarrier = 0.0;
    // Levels are rounded before they are subtracted, so the differences agree with the figures on
    // screen. Levels of 66.24 and 60.16 show as 66.2 and 60.2 with a reduction of 6.0; unrounded,
    // the reduction would show as 6.1.
    if (EnergyLevel(results->theNoBarrierEnergy, noBarrier)) level = static_cast<float>(RoundTenth(noBarrier));
    // The derived row supplies this energy. It is kept unrounded in the row, because
    // ApplyStepChange adds later differences to it.
    if (!EnergyWithBarrier(*results, energyWithBarrier)) notCalculated = 1;
    loaded->theResults.Unget(results);
    ComputeDerived(*loaded);
    UnloadRef(receiver, loaded);
}

// Derives the values that follow from level and energyWithBarrier, which must be set before. A
// step change calls it again without reading the no-barrier energy a second time.
void FResultsByReceiverRow::ComputeDerived(const FReceiver& loaded) {
    double withBarrier = 0.0;
    levelWithBarrier = EnergyLevel(energyWithBarrier, withBarrier) ? static_cast<float>(RoundTenth(withBarrier)) : 0.0f;
    increase = level - loaded.theExistingLevel;
    impact = ReceiverImpact(level, loaded.theExistingLevel, loaded.theImpactCriteria, loaded.theSubstantialIncrease);
    noiseReduction = level - levelWithBarrier;
    reductionMinusGoal = noiseReduction - goal;
}

void FResultsByReceiverRow::Write(tablestream& stream) {
    stream.Rewind();
    stream.SetPrecision(1);
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kSource, __LINE__, &failed);
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kSource, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    if (!failed && r != nullptr && loadedPoint != nullptr) {
        // Some columns show whole numbers. The precision is put back to 1 after each of them,
        // since the cells that follow rely on it.
        auto whole = [&](float value) {
            stream.SetPrecision(0);
            stream << value << Space << EndCell;
            stream.SetPrecision(1);
        };
        stream << Space;
        WriteString(stream, r->theName) << EndCell;
        stream << static_cast<int>(r->theNumber) << Space << EndCell;
        stream << static_cast<int>(dwellingUnits) << Space << EndCell;
        stream << r->theExistingLevel << Space << EndCell;
        // Both branches write the same 13 cells. Without usable results, the six calculated cells
        // show the reason, while entered values such as criteria and goal remain visible.
        if (notCalculated == 0) {
            stream << level << Space << EndCell;
            whole(r->theImpactCriteria);
            stream << increase << Space << EndCell;
            whole(r->theSubstantialIncrease);
            stream << Space << ImpactText(impact) << EndCell;
            stream << levelWithBarrier << Space << EndCell;
            stream << noiseReduction << Space << EndCell;
            whole(goal);
            stream << reductionMinusGoal << Space << EndLine;
        } else {
            const char* shown = !r->IsActive() ? "inactive" : r->theResults.IsAssigned() ? "invalid" : "no calc";
            stream << shown << Space << EndCell;
            whole(r->theImpactCriteria);
            stream << shown << Space << EndCell;
            whole(r->theSubstantialIncrease);
            stream << Space << shown << EndCell;
            stream << shown << Space << EndCell;
            stream << shown << Space << EndCell;
            whole(goal);
            stream << shown << Space << EndLine;
        }
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(receiver, loadedReceiver);
}

void FResultsByReceiverRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    // Columns 6, 8 and 12 are the ones Write prints without decimals. Column 9 holds the impact
    // text and gets a static cell.
    for (int col : {2, 3, 6, 8, 12}) grid.SSSetCellType(col, row, IntegerCellType());
    for (int col : {4, 5, 7, 10, 11, 13}) grid.SSSetCellType(col, row, FloatCellType(1));
    grid.SSSetCellType(9, row, StaticCellType());
}

void FResultsByReceiverRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kSource, __LINE__);
    object = HandOutRef(receiver, kSource, __LINE__);
}

FFixedReceiverResultsRow::FFixedReceiverResultsRow(FReceiver* receiverIn, OdObject* pointIn)
    : FResultsByReceiverRow(receiverIn, pointIn) {
    // Compute calls the virtual EnergyWithBarrier, which does not reach a derived class while the
    // base constructor runs. That is why each derived constructor makes this call itself.
    Compute();
}

// Without a design the energy was stored with the results, so nothing has to be summed and the
// call cannot fail.
bool FFixedReceiverResultsRow::EnergyWithBarrier(FReceiverResults& results, float& energy) {
    energy = results.theBarrierEnergy;
    return true;
}

FPerturbableReceiverResultsRow::FPerturbableReceiverResultsRow(FReceiver* receiverIn, OdObject* pointIn,
                                                               FBarrierDesign* design)
    : FResultsByReceiverRow(receiverIn, pointIn), design(design) {
    // The design is set in the initializer list, so it is in place when Compute asks for the
    // energy.
    Compute();
}

// Adds the energy of every perturbable result, at the design's current steps, to the fixed part.
// False means the sum is incomplete, and Compute then marks the row as not calculated.
bool FPerturbableReceiverResultsRow::EnergyWithBarrier(FReceiverResults& results, float& energy) {
    energy = results.theFixedEnergy;
    if (design == nullptr) return false;
    FPerturbVectorResultOnDemandLSet& set = results.thePerturbResults;
    int status = set.Seek(0, OdSTART);
    while (status == 0) {
        FPerturbVectorResult* result = nullptr;
        status = set.Get(result, 0, OdCURRENT);
        if (status != 0) break;
        float element = 0.0f;
        status = design->GetResultPerturbationSteps(result, element);
        set.Unget(result);
        if (status != 0) break;
        // A negative value stands for an undefined energy, and one of them spoils the sum. The
        // result has already been given back above, so leaving here holds nothing.
        if (element < 0.0f) return false;
        energy += element;
        status = set.Seek(1, OdCURRENT);
    }
    if (status != 0 && status != -2005) {
        ReportTableError(status, kSource, __LINE__);
        return false;
    }
    return true;
}

// Updates the row for one changed height by adding differences to the kept energy. If a stored
// energy goes from 4.0 to 2.5, a sum of 10.0 becomes 8.5. It returns true when the row has to be
// drawn again and the summary recomputed.
bool FPerturbableReceiverResultsRow::ApplyStepChange(const FBarrierPointOnDemand& start, int oldStep, int newStep) {
    if (design == nullptr || !receiver.IsAssigned()) return false;
    if (notCalculated != 0) {
        // A sum that stopped at a missing value cannot take a difference: form it afresh.
        Compute();
        return true;
    }
    auto* loaded = dynamic_cast<FReceiver*>(LoadRef(receiver, kSource, __LINE__));
    if (loaded == nullptr || !loaded->theResults.IsAssigned()) {
        UnloadRef(receiver, loaded);
        return false;
    }
    FReceiverResults* results = nullptr;
    int status = loaded->theResults.Get(results);
    if (status != 0 || results == nullptr) {
        ReportTableError(status != 0 ? status : -2998, kSource, __LINE__);
        UnloadRef(receiver, loaded);
        Compute();
        return true;
    }
    FPerturbVectorResultOnDemandLSet& set = results->thePerturbResults;
    const bool hasResults = set.GetNum() > 0;
    // The walk works on a copy. If it has to be given up halfway, the row's own energy does not
    // hold part of the change.
    float sum = energyWithBarrier;
    bool touched = false;
    bool afresh = false;
    status = set.Seek(0, OdSTART);
    while (status == 0) {
        FPerturbVectorResult* result = nullptr;
        status = set.Get(result, 0, OdCURRENT);
        if (status != 0) break;
        FPerturbationChange change;
        status = PerturbationChangeOf(*design, *result, start, oldStep, newStep, change);
        if (status == 0 && change.involved) {
            float before = 0.0f;
            float after = 0.0f;
            float difference = 0.0f;
            // Without both stored values and a usable difference the sum cannot be adjusted, so
            // the walk stops and the row is computed from the beginning.
            if (StoredEnergyAt(*result, change.indexes.oldIndex, before) != 0 ||
                StoredEnergyAt(*result, change.indexes.newIndex, after) != 0 ||
                !EnergyStepDifference(before, after, difference)) {
                afresh = true;
            } else {
                sum += difference;
                touched = true;
            }
        }
        set.Unget(result);
        if (status != 0 || afresh) break;
        status = set.Seek(1, OdCURRENT);
    }
    if (status != 0 && status != -2005) {
        ReportTableError(status, kSource, __LINE__);
        afresh = true;
    }
    loaded->theResults.Unget(results);
    if (afresh) {
        // Compute loads the receiver itself, so this method's hold on it ends first.
        UnloadRef(receiver, loaded);
        Compute();
        return true;
    }
    energyWithBarrier = sum;
    // With no perturbable results the sum is unchanged, and so are the values derived from it.
    if (hasResults) ComputeDerived(*loaded);
    UnloadRef(receiver, loaded);
    return touched;
}

// ---- the dwelling summary ----

FDwellingTitleLine::FDwellingTitleLine(const char* text, int columns, std::vector<int32_t> borders)
    : text(text), columnCount(columns), borders(std::move(borders)) {}

// The borders list is read by column number less one, and the loop stops at the shorter of the
// column count and the list. A line without text or borders draws nothing.
void FDwellingTitleLine::Display(spread::TSpread& grid, int row, tablestream& stream) {
    if (text == nullptr || borders.empty()) return;
    for (int c = 1; c <= columnCount && c <= static_cast<int>(borders.size()); ++c)
        grid.SSSetBorderRange(c, row, c, row, borders[static_cast<size_t>(c - 1)], 6, 0xffffffffu);
    const std::string line(text);
    grid.SSClipIn(1, row, -1, row, line, static_cast<int>(line.size()));
}

void FDwellingSeparatorRow::Display(spread::TSpread& grid, int row, tablestream& stream) {
    grid.SSSetRowHeight(row, 2.15);
    // The last column gets no right border, and the gap column is passed over, which leaves an
    // opening in the vertical lines there.
    for (int c = 1; c < columnCount; ++c)
        if (c != gapColumn) grid.SSSetBorderRange(c, row, c, row, spread::SS_BORDERTYPE_RIGHT, 6, 0xffffffffu);
}

// Goes through the whole list, including the summary lines themselves, and keeps receiver rows
// that the derived line accepts through CountsRow. The sums start from zero on every call, so it
// can be repeated after changes.
void FDwellingSumLine::Compute() {
    sums = FDwellingSums{};
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        FSpreadRow* row = rows[i];
        if (row->GetRowKind() != 1) continue;
        auto* receiverRow = dynamic_cast<FResultsByReceiverRow*>(row);
        if (receiverRow != nullptr && CountsRow(*receiverRow))
            sums.Add(receiverRow->dwellingUnits, receiverRow->noiseReduction);
    }
}

void FDwellingSumLine::Write(tablestream& stream) {
    stream.Rewind();
    stream.SetPrecision(1);
    stream << Space << GetLabel() << EndCell;
    stream << EndCell;
    stream << static_cast<int>(sums.dwellingUnits) << Space << EndCell;
    stream << sums.minimum << Space << EndCell;
    stream << sums.Average() << Space << EndCell;
    stream << sums.maximum << Space << EndCell;
    // Six cells are filled above. The six separators here leave columns 7 to 12 empty, and the
    // line end closes column 13.
    for (int c = 0; c < 6; ++c) stream << EndCell;
    stream << EndLine;
}

void FDwellingSumLine::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    grid.SSSetCellType(3, row, IntegerCellType());
    for (int col : {4, 5, 6}) grid.SSSetCellType(col, row, FloatCellType(1));
}

void FDwellingSumLine::Display(spread::TSpread& grid, int row, tablestream& stream) {
    FormatCells(grid, row);
    grid.SSSetBorderRange(1, row, 1, row, spread::SS_BORDERTYPE_RIGHT, 6, 0xffffffffu);
    grid.SSSetBorderRange(7, row, 12, row, 6, 6, 0xffffffffu);
    grid.SSSetBorderRange(13, row, 13, row, 4, 6, 0xffffffffu);
    Write(stream);
    const std::string text = stream.str();
    grid.SSClipIn(1, row, -1, row, text, static_cast<int>(text.size()));
}

// Appends the summary below the data. The rows go in with Add and not InsertDataRow, so
// insertionIndex stays in front of them and loops over data rows do not reach them.
void AddDwellingSummary(FTableView& table) {
    FSpreadRowList& rows = table.GetRows();
    const int columns = table.GetColumnCount();
    // Border bits of the title lines: 2 right edge, 8 bottom edge.
    std::vector<int32_t> first(13, 0);
    std::vector<int32_t> next(13, 0);
    // Columns are given from 1 and the vector counts from 0. Bits are combined, so in the first
    // title line column 1 gets 2 and then 8 and ends as 10, with both edges, while column 2 has
    // only the bottom edge, 8.
    auto set = [](std::vector<int32_t>& bits, int from, int to, int32_t bit) {
        for (int c = from; c <= to; ++c) bits[static_cast<size_t>(c - 1)] |= bit;
    };
    set(first, 1, 1, 2);
    set(first, 5, 5, 2);
    set(first, 7, 12, 2);
    set(first, 1, 3, 8);
    set(first, 7, 13, 8);
    set(next, 1, 1, 2);
    set(next, 7, 12, 2);
    set(next, 7, 13, 8);
    rows.Add(new FSeparatorRow(columns));
    // The tabs separate cells: each title text has 12 of them, matching the 13 columns and the 13
    // border entries.
    rows.Add(new FDwellingTitleLine(" Dwelling Units\t\t # DUs\t Noise Reduction\t\t\t\t\t\t\t\t\t\r\n", 13, first));
    rows.Add(new FDwellingTitleLine("\t\t\t Min\t Avg\t Max\t\t\t\t\t\t\t\r\n", 13, next));
    rows.Add(new FDwellingTitleLine("\t\t\t dB\t dB\t dB\t\t\t\t\t\t\t\r\n", 13, next));
    rows.Add(new FDwellingSeparatorRow(columns, 6));
    rows.Add(new FDwellingSumAllLine(rows));
    rows.Add(new FDwellingSumImpactedLine(rows));
    rows.Add(new FDwellingSumNRGoalLine(rows));
}

// To be called after receiver rows have changed, since the lines keep their own sums. Loaded lines
// are marked as changed and drawn later with the other marked rows.
void RecomputeSummaryLines(FTableView& table) {
    FSpreadRowList& rows = table.GetRows();
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        if (auto* line = dynamic_cast<FDwellingSumLine*>(rows[i])) {
            line->Compute();
            if (line->IsLoaded()) line->SetChanged(true);
        }
    }
}

// ---- the Sound Levels table ----

OdObject* FSoundResultsByReceiverTable::PendingDesign = nullptr;

FSoundResultsByReceiverTable::FSoundResultsByReceiverTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FSoundTable(document, parent, kDialog, kSource, PendingDesign) {}

int FSoundResultsByReceiverTable::SetupHeader() {
    grid->SSSetMaxCols(13);
    const double widths[] = {31, 5, 6, 8, 10};
    // Columns 6, 8 and 9 are given no width here and keep what the grid already has.
    for (int col = 1; col <= 5; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    grid->SSSetColWidth(7, 11);
    const double tail[] = {10, 10, 8, 10};
    // The second width list starts at column 10, hence the offset: column 10 takes entry 0 and
    // column 13 takes entry 3.
    for (int col = 10; col <= 13; ++col) grid->SSSetColWidth(col, tail[col - 10]);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 8, "%D"}, {1, 11, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 8, "%V"}, {2, 11, "%x"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%x"}, {5, 3, "%p"}, {5, 8, "%x"}, {5, 9, "%x"},
                      {6, 1, "%R"}, {6, 2, "%x"}, {6, 3, "%r"}, {6, 8, "%x"}, {6, 9, "%x"},
                      {7, 1, "%B"}, {7, 2, "%x"}, {7, 3, "%b"}, {7, 8, "%x"},
                      {7, 9, "Average pavement type shall be used unless "},
                      {8, 9, "a State highway agency substantiates the use "},
                      {9, 1, "%M"}, {9, 2, "%x"}, {9, 3, "%m"}, {9, 8, "%x"},
                      {9, 9, "of a different type with approval of KVRA."},
                      {11, 1, "Receiver"},
                      {12, 1, "Name"}, {12, 2, "No."}, {12, 3, "#DUs"}, {12, 4, "Existing"}, {12, 5, "No Barrier"},
                      {12, 10, "With Barrier"},
                      {13, 4, "%c"}, {13, 5, "%c"}, {13, 7, "Increase over existing"}, {13, 9, "Type"},
                      {13, 10, "Calculated"}, {13, 11, "Noise Reduction"},
                      {14, 5, "Calculated"}, {14, 6, "Crit'n"}, {14, 7, "Calculated"}, {14, 8, "Crit'n"},
                      {14, 9, "Impact"}, {14, 10, "%c"}, {14, 11, "Calculated"}, {14, 12, "Goal"},
                      {14, 13, "Calculated"},
                      {15, 8, "Sub'l Inc"}, {15, 13, "minus"},
                      {16, 13, "Goal"},
                      {17, 4, "dBA"}, {17, 5, "dBA"}, {17, 6, "dBA"}, {17, 7, "dB"}, {17, 8, "dB"}, {17, 10, "dBA"},
                      {17, 11, "dB"}, {17, 12, "dB"}, {17, 13, "dB"}},
                     {{11, 1, 12, 2},
                      {12, 5, 8, 2}, {12, 10, 12, 2}, {12, 1, 4, 8},
                      {13, 1, 4, 8}, {13, 9, 10, 8},
                      {14, 1, 13, 8}, {15, 1, 13, 8}});
    return 18;
}

// Makes one row for every point of the receiver, also when it has no results; such a row states
// the reason in its calculated cells. The design decides whether the energy with barrier is read
// as stored or summed at the current steps.
void FSoundResultsByReceiverTable::AddObjectRows(FPolylineObject* object, bool) {
    auto* receiver = dynamic_cast<FReceiver*>(object);
    FPointOnDemandLSet* set = receiver != nullptr ? receiver->GetPointSet() : nullptr;
    if (set == nullptr) return;
    int status = set->Seek(0, OdSTART);
    while (status == 0) {
        OdObject* point = nullptr;
        status = set->Get(point, 0, OdCURRENT);
        if (status != 0) break;
        if (design != nullptr)
            InsertDataRow(new FPerturbableReceiverResultsRow(receiver, point, design));
        else
            InsertDataRow(new FFixedReceiverResultsRow(receiver, point));
        set->Unget(point);
        status = set->Seek(1, OdCURRENT);
    }
    if (status != 0 && status != -2005) Report(status, __LINE__);
}

void FSoundResultsByReceiverTable::AfterReceivers(bool madeRows) {
    if (madeRows) AddDwellingSummary(*this);
}

bool FSoundResultsByReceiverTable::VnObjectModified(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    OdObject* object = nullptr;
    // The object is fetched only to see that it can be loaded, and is given back at once; the
    // search below compares references.
    const int status = record->object.Get(object);
    if (status != 0 || object == nullptr) {
        Report(status != 0 ? status : -2998, __LINE__);
        return true;
    }
    record->object.Unget(object);
    RedrawOff off(grid);
    for (int i = 0; i < insertionIndex; ++i) {
        OdOnDemand* own = rows[i]->GetObjectRef();
        if (own == nullptr || !own->IsAssigned() || !(*own == record->object)) continue;
        // A row that is not loaded in the grid needs no drawing now. Grid rows count from 1 and
        // the list from 0, hence i + 1.
        if (rows[i]->IsLoaded()) {
            spreadstream stream(GetUnits());
            rows.DisplayRow(grid, i + 1, stream);
        }
        break;
    }
    return true;
}

// Carries one changed barrier height into the receiver rows and then the summary. Records that
// concern another design, or come without a perturbation, are ignored.
bool FSoundResultsByReceiverTable::VnPerturb(PerturbNotificationStruct* record) {
    if (receivers.IsOwned() || design == nullptr || record == nullptr || !IsHeldDesign(record->design) ||
        !record->perturbation.IsAssigned())
        return true;
    // Must stay alive through the row loop, so that the design answers the step lookups of all
    // rows from the one snapshot.
    const FHeldDesignSteps held(design);
    OdObject* object = nullptr;
    const int status = record->perturbation.Get(object);
    auto* perturbation = dynamic_cast<FPerturb*>(object);
    if (status != 0 || perturbation == nullptr) {
        Report(status != 0 ? status : -2998, __LINE__);
        if (object != nullptr) record->perturbation.Unget(object);
        return true;
    }
    bool any = false;
    for (int i = 0; i < insertionIndex; ++i) {
        auto* row = dynamic_cast<FPerturbableReceiverResultsRow*>(rows[i]);
        if (row == nullptr || row->GetRowKind() != 1) continue;
        // record->step is the step before the change; the perturbation object already carries the
        // new one.
        if (row->ApplyStepChange(perturbation->theStartPoint, record->step, perturbation->theStep)) {
            any = true;
            if (row->IsLoaded()) row->SetChanged(true);
        }
    }
    record->perturbation.Unget(object);
    // The summary is recomputed once, after the last row, because its minimum, average and maximum
    // depend on all the rows it counts.
    if (any) RecomputeSummaryLines(*this);
    return true;
}
