// Traffic definitions and their flow records: the copies of a flow record and of a definition,
// the deep copy of the flows, and the standard way a copied record is assigned and stored.
#include "trafficcopy.h"

#include <odcore/odcallback.h>

namespace {

// Report lines of the flow copy and of the reference constructor's load.
constexpr FRecordCopyLines kFlowLines{62, 73, 80, 86};
constexpr int kLineLoadReferenced = 113;

}  // namespace

// ---- FRecordCopyStore ----------------------------------------------------------------------------

int FRecordCopyStore::AssignRecord(OdObject& record, OdBase* base) {
    return record.Assign(base, nullptr);
}

int FRecordCopyStore::StoreRecord(OdObject& record) {
    return record.Store(OdDEEP);
}

FRecordCopyStore& FRecordCopyStore::Standard() {
    static FRecordCopyStore standard;
    return standard;
}

// ---- FVehicleFlowStruct ----------------------------------------------------------------------------

FVehicleFlowStruct::FVehicleFlowStruct(const FVehicleFlowStruct& source)
    : OdObject(source),
      theVehicleType(source.theVehicleType),
      theHourlyVolume(source.theHourlyVolume),
      theHourlySpeed(source.theHourlySpeed),
      thePercent(source.thePercent),
      thePercentSpeed(source.thePercentSpeed),
      theLdnDayPercent(source.theLdnDayPercent),
      theLdnNightPercent(source.theLdnNightPercent),
      theLdnSpeed(source.theLdnSpeed),
      theLdenDayPercent(source.theLdenDayPercent),
      theLdenEveningPercent(source.theLdenEveningPercent),
      theLdenNightPercent(source.theLdenNightPercent),
      theLdenSpeed(source.theLdenSpeed) {}

// ---- FTrafficChoice ------------------------------------------------------------------------------

FTrafficChoice::FTrafficChoice(const FTrafficChoice& source)
    : OdObject(source),
      thePrivate(0),
      theName("traffic"),
      theFlows(nullptr, 0),
      theTotalHourlyVolume(0),
      theLdnDailyTraffic(0),
      theLdenDailyTraffic(0) {
    CopyFlows(source);
}

FTrafficChoice::FTrafficChoice(FTrafficChoiceOnDemand& reference) : FTrafficChoice() {
    if (!reference.IsAssigned()) return;
    FTrafficChoice* loaded = nullptr;
    const int status = reference.Get(loaded);
    if (loaded == nullptr) {
        ReportDbError(nullptr, status, kTrafficSourceModule, kLineLoadReferenced);
        return;
    }
    CopyFlows(*loaded);
    reference.Unget(loaded);
}

void FTrafficChoice::CopyFlows(const FTrafficChoice& source, FRecordCopyStore& store) {
    thePrivate = source.thePrivate;
    theTotalHourlyVolume = source.theTotalHourlyVolume;
    theLdnDailyTraffic = source.theLdnDailyTraffic;
    theLdenDailyTraffic = source.theLdenDailyTraffic;
    // Walking the source's set moves only its position.
    auto& sourceFlows = const_cast<FVehicleFlowStructOnDemandLSet&>(source.theFlows);
    DeepCopyRecords<FVehicleFlowStruct>(sourceFlows, theFlows, kFlowLines, store);
}

void FTrafficChoice::GetInfo(OdString* text) const {
    if (text != nullptr) *text = theName;
}
