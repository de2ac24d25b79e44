// The preferences as the factory of new input objects: the receiver defaults, the counters that
// number every kind of object and the names that carry the number.
#include "factories.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <odcore/odcallback.h>

#include <string>
#include <vector>

namespace {

// Report lines of the factories.
constexpr int kLineNewReceiver = 280;
constexpr int kLineNewBarrier = 305;
constexpr int kLineRoadwayTrafficAssign = 332;
constexpr int kLineRoadwayTrafficStore = 338;
constexpr int kLineNewRoadway = 351;
constexpr int kLineNewTreeZone = 375;
constexpr int kLineNewGroundZone = 399;
constexpr int kLineNewElevationLine = 423;
constexpr int kLineNewBuilding = 447;
constexpr int kLineNewContourZone = 471;
constexpr int kLineFlowAssign = 538;
constexpr int kLineFlowStore = 545;
constexpr int kLineFlowAppend = 552;
constexpr int kLineNewTrafficChoice = 562;
constexpr int kLineNewEmission = 588;

// The vehicle types of the flow records of a new traffic definition: autos, medium trucks, heavy
// trucks, buses and motorcycles.
constexpr int32_t kFirstFlowType = 0;
constexpr int32_t kLastFlowType = 4;

// A copy of source, else of fallback, else a new object.
template <class T>
T* CopyOrNew(const T* source, const T* fallback) {
    if (source) return new T(*source);
    if (fallback) return new T(*fallback);
    return new T();
}

// The common steps after making: count, store the preferences, append the number to the name.
template <class T>
T* Numbered(FPreferences& preferences, int16_t& counter, T* made, int line) {
    if (!made) return nullptr;
    ++counter;
    StorePreferences(preferences, kPreferencesSource, line);
    NameNumbered(made->theName, counter, "", kPreferencesSource, line);
    return made;
}

// An input object of a kind with a default object: copy of source, of the default, or new.
template <class T>
T* NewInputObject(FPreferences& preferences, int16_t& counter, const char* things,
                  const T* source, const T* fallback, int line) {
    if (!CounterHasRoom(counter, things)) return nullptr;
    return Numbered(preferences, counter, CopyOrNew(source, fallback), line);
}

}  // namespace

// Takes back what a new definition stored before it failed: its flow records leave the
// database again.
static void DiscardFlows(FTrafficChoice& traffic) {
    const uint32_t count = traffic.theFlows.GetNum();
    for (uint32_t position = 0; position < count; ++position) {
        FVehicleFlowStructOnDemand element;
        if (traffic.theFlows.Get(element, static_cast<long>(position), OdSTART) == 0 &&
            element.IsValid())
            element.Delete(OdSHALLOW);
    }
}

// Reports a failed step of a new definition, takes back its flow records and releases it.
void AbandonTraffic(FTrafficChoice* traffic, int status, int line) {
    ReportDbError(nullptr, status, kPreferencesSource, line);
    DiscardFlows(*traffic);
    traffic->Forget();
}

// ---- numbering helpers ---------------------------------------------------------------------------

bool CounterHasRoom(int16_t counter, const char* things) {
    // A negative counter has wrapped already (a run written without this check): the numbers
    // it would give are taken or negative.
    if (counter >= 0 && counter < kLastNumber) return true;
    const std::string text = std::string("No more ") + things +
                             " can be numbered in this run: " + std::to_string(kLastNumber) +
                             " have been numbered.";
    AskUser(nullptr, text, "Numbering", OdMB_OK | OdMB_ICONERROR);
    return false;
}

namespace {

// An open StoreBatch: its preferences, how many batches of them are open, and the store it holds
// back (source and line of the last one; none while source is null).
struct OpenBatch {
    FPreferences* preferences;
    int depth;
    const char* source;
    int line;
};

// The batches open on this thread; seldom more than one.
thread_local std::vector<OpenBatch> openBatches;

OpenBatch* BatchOf(const FPreferences& preferences) {
    for (OpenBatch& batch : openBatches) {
        if (batch.preferences == &preferences) return &batch;
    }
    return nullptr;
}

void StoreNow(FPreferences& preferences, const char* source, int line) {
    const int status = preferences.Store(OdDEEP);
    if (status < 0) ReportDbError(nullptr, status, source, line);
}

}  // namespace

FPreferences::StoreBatch::StoreBatch(FPreferences& preferences) : thePreferences(preferences) {
    if (OpenBatch* batch = BatchOf(preferences)) {
        ++batch->depth;
    } else {
        openBatches.push_back({&preferences, 1, nullptr, 0});
    }
}

FPreferences::StoreBatch::~StoreBatch() {
    OpenBatch* batch = BatchOf(thePreferences);
    if (batch == nullptr || --batch->depth > 0) return;
    const OpenBatch ended = *batch;
    openBatches.erase(openBatches.begin() + (batch - openBatches.data()));
    if (ended.source != nullptr) StoreNow(thePreferences, ended.source, ended.line);
}

void StorePreferences(FPreferences& preferences, const char* source, int line) {
    if (OpenBatch* batch = BatchOf(preferences)) {
        batch->source = source;
        batch->line = line;
        return;
    }
    StoreNow(preferences, source, line);
}

int AppendNumber(OdString& name, int number, const char* separator) {
    std::string text = name.StrGet() ? std::string(name.StrGet()) : std::string();
    text += separator;
    text += std::to_string(number);
    return name.Assign(text.c_str());
}

void NameNumbered(OdString& name, int number, const char* separator, const char* source,
                  int line) {
    const int status = AppendNumber(name, number, separator);
    if (status < 0) ReportDbError(nullptr, status, source, line);
}

// ---- the receiver defaults -------------------------------------------------------------------------

void FPreferences::SetReceiverDefaults(FReceiver* receiver) {
    if (receiver) {
        theReceiverHeight = receiver->theHeight;
        theReceiverDwellingUnits = receiver->theDwellingUnits;
        theReceiverAdjustmentFactor = receiver->theAdjustmentFactor;
        theReceiverNoiseReductionGoal = receiver->theNoiseReductionGoal;
        theReceiverExistingLevel = receiver->theExistingLevel;
        theReceiverImpactCriteria = receiver->theImpactCriteria;
        theReceiverSubstantialIncrease = receiver->theSubstantialIncrease;
        return;
    }
    // The defaults of a new run, as a new preferences object holds them.
    const FPreferences fresh;
    theReceiverHeight = fresh.theReceiverHeight;
    theReceiverDwellingUnits = fresh.theReceiverDwellingUnits;
    theReceiverAdjustmentFactor = fresh.theReceiverAdjustmentFactor;
    theReceiverNoiseReductionGoal = fresh.theReceiverNoiseReductionGoal;
    theReceiverExistingLevel = fresh.theReceiverExistingLevel;
    theReceiverImpactCriteria = fresh.theReceiverImpactCriteria;
    theReceiverSubstantialIncrease = fresh.theReceiverSubstantialIncrease;
}

// ---- factories ---------------------------------------------------------------------------------------

FReceiver* FPreferences::NewReceiver(FReceiver* source) {
    if (!CounterHasRoom(theReceiverCounter, "receivers")) return nullptr;
    FReceiver* made = nullptr;
    if (source) {
        made = new FReceiver(*source);
    } else {
        made = new FReceiver();
        made->theHeight = theReceiverHeight;
        made->theDwellingUnits = theReceiverDwellingUnits;
        made->theAdjustmentFactor = theReceiverAdjustmentFactor;
        made->theNoiseReductionGoal = theReceiverNoiseReductionGoal;
        made->theExistingLevel = theReceiverExistingLevel;
        made->theImpactCriteria = theReceiverImpactCriteria;
        made->theSubstantialIncrease = theReceiverSubstantialIncrease;
    }
    Numbered(*this, theReceiverCounter, made, kLineNewReceiver);
    made->theNumber = theReceiverCounter;
    return made;
}

FBarrier* FPreferences::NewBarrier(FBarrier* source) {
    return NewInputObject<FBarrier>(*this, theBarrierCounter, "barriers", source,
                                    theDefaultBarrier, kLineNewBarrier);
}

FRoadway* FPreferences::NewRoadway(FRoadway* source) {
    return NewRoadway(source, FRecordCopyStore::Standard());
}

FRoadway* FPreferences::NewRoadway(FRoadway* source, FRecordCopyStore& store) {
    if (!CounterHasRoom(theRoadwayCounter, "roadways")) return nullptr;
    if (source || theDefaultRoadway) {
        return Numbered(*this, theRoadwayCounter, CopyOrNew<FRoadway>(source, theDefaultRoadway),
                        kLineNewRoadway);
    }
    // A new roadway with a private traffic definition of its own.
    FTrafficChoice* traffic = NewTrafficChoice(nullptr, store);
    if (!traffic) return nullptr;
    traffic->thePrivate = 1;
    int status = store.AssignRecord(*traffic, GetBase());
    if (status != 0) {
        AbandonTraffic(traffic, status, kLineRoadwayTrafficAssign);
        return nullptr;
    }
    status = store.StoreRecord(*traffic);
    if (status < 0) {
        AbandonTraffic(traffic, status, kLineRoadwayTrafficStore);
        return nullptr;
    }
    auto* made = new FRoadway();
    made->theTraffic = traffic;
    traffic->Forget();
    return Numbered(*this, theRoadwayCounter, made, kLineNewRoadway);
}

FTreeZone* FPreferences::NewTreeZone(FTreeZone* source) {
    return NewInputObject<FTreeZone>(*this, theTreeZoneCounter, "tree zones", source,
                                     theDefaultTreeZone, kLineNewTreeZone);
}

FGroundZone* FPreferences::NewGroundZone(FGroundZone* source) {
    return NewInputObject<FGroundZone>(*this, theGroundZoneCounter, "ground zones", source,
                                       theDefaultGroundZone, kLineNewGroundZone);
}

FElevationLine* FPreferences::NewElevationLine(FElevationLine* source) {
    return NewInputObject<FElevationLine>(*this, theElevationLineCounter, "terrain lines", source,
                                          theDefaultElevationLine, kLineNewElevationLine);
}

FBuilding* FPreferences::NewBuilding(FBuilding* source) {
    return NewInputObject<FBuilding>(*this, theBuildingCounter, "building rows", source,
                                     theDefaultBuilding, kLineNewBuilding);
}

FContourZone* FPreferences::NewContourZone(FContourZone* source) {
    return NewInputObject<FContourZone>(*this, theContourZoneCounter, "contour zones", source,
                                        theDefaultContourZone, kLineNewContourZone);
}

FTrafficChoice* FPreferences::NewTrafficChoice(FTrafficChoice* source) {
    return NewTrafficChoice(source, FRecordCopyStore::Standard());
}

FTrafficChoice* FPreferences::NewTrafficChoice(FTrafficChoice* source, FRecordCopyStore& store) {
    if (!CounterHasRoom(theTrafficCounter, "traffic definitions")) return nullptr;
    if (source || theDefaultTraffic) {
        return Numbered(*this, theTrafficCounter,
                        CopyOrNew<FTrafficChoice>(source, theDefaultTraffic),
                        kLineNewTrafficChoice);
    }
    auto* made = new FTrafficChoice();
    for (int32_t type = kFirstFlowType; type <= kLastFlowType; ++type) {
        auto* flow = new FVehicleFlowStruct();
        flow->theVehicleType = type;
        int status = store.AssignRecord(*flow, GetBase());
        if (status != 0) {
            flow->Forget();
            AbandonTraffic(made, status, kLineFlowAssign);
            return nullptr;
        }
        status = store.StoreRecord(*flow);
        if (status < 0) {
            flow->Forget();
            AbandonTraffic(made, status, kLineFlowStore);
            return nullptr;
        }
        status = made->theFlows.Append(flow, 1);
        if (status < 0) {
            flow->Delete();
            flow->Forget();
            AbandonTraffic(made, status, kLineFlowAppend);
            return nullptr;
        }
        flow->Forget();
    }
    return Numbered(*this, theTrafficCounter, made, kLineNewTrafficChoice);
}

FEmission* FPreferences::NewEmission(FEmission* source) {
    FEmission* made = source ? new FEmission(*source) : new FEmission();
    StorePreferences(*this, kPreferencesSource, kLineNewEmission);
    return made;
}
