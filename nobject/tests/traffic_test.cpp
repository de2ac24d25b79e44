// Traffic definitions and the emission object: copies of flow records and elements, deep copies
// into new stored records read back after reopening the run, and copies that go on past a record
// that cannot be read, assigned or stored, with the failure reported and the record released.
#include "runtest.h"

#include <appsvc/dberror.h>

#include <odcore/odlockspec.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kTrafficModule = "nobject/trafic";

// The values of one flow record, distinct per vehicle type.
struct FlowValues {
    int32_t vehicleType;
    int32_t hourlyVolume;
    float hourlySpeed;
    int16_t percent;
    float percentSpeed;
    int16_t ldnDay;
    int16_t ldnNight;
    float ldnSpeed;
    int16_t ldenDay;
    int16_t ldenEvening;
    int16_t ldenNight;
    float ldenSpeed;
    bool operator==(const FlowValues&) const = default;
};

FlowValues ValuesFor(int32_t type) {
    const auto t = static_cast<int16_t>(type);
    return FlowValues{type,
                      1000 + 100 * type,
                      55.5f + type,
                      static_cast<int16_t>(10 + t),
                      50.25f + type,
                      static_cast<int16_t>(80 + t),
                      static_cast<int16_t>(20 - t),
                      45.0f + type,
                      static_cast<int16_t>(70 + t),
                      static_cast<int16_t>(15 - t),
                      static_cast<int16_t>(15),
                      40.75f + type};
}

void Fill(FVehicleFlowStruct& flow, const FlowValues& v) {
    flow.theVehicleType = v.vehicleType;
    flow.theHourlyVolume = v.hourlyVolume;
    flow.theHourlySpeed = v.hourlySpeed;
    flow.thePercent = v.percent;
    flow.thePercentSpeed = v.percentSpeed;
    flow.theLdnDayPercent = v.ldnDay;
    flow.theLdnNightPercent = v.ldnNight;
    flow.theLdnSpeed = v.ldnSpeed;
    flow.theLdenDayPercent = v.ldenDay;
    flow.theLdenEveningPercent = v.ldenEvening;
    flow.theLdenNightPercent = v.ldenNight;
    flow.theLdenSpeed = v.ldenSpeed;
}

FlowValues Read(const FVehicleFlowStruct& flow) {
    return FlowValues{flow.theVehicleType,         flow.theHourlyVolume,
                      flow.theHourlySpeed.Value(), flow.thePercent,
                      flow.thePercentSpeed.Value(), flow.theLdnDayPercent,
                      flow.theLdnNightPercent,      flow.theLdnSpeed.Value(),
                      flow.theLdenDayPercent,       flow.theLdenEveningPercent,
                      flow.theLdenNightPercent,     flow.theLdenSpeed.Value()};
}

std::string Text(const OdString& text) {
    const char* chars = text.StrGet();
    return chars ? chars : "";
}

// Fails the assignment or the store of the n-th record it is asked for (from 0), with a hold of
// its own on the failed record so that the test can see whether the copy gave its hold back.
class FailingRecordStore : public FRecordCopyStore {
public:
    FailingRecordStore(int failAssignAt, int failStoreAt)
        : failAssignAt(failAssignAt), failStoreAt(failStoreAt) {}
    int AssignRecord(OdObject& record, OdBase* base) override {
        if (assigns++ == failAssignAt) return Fail(record, kAssignFailure);
        return FRecordCopyStore::AssignRecord(record, base);
    }
    int StoreRecord(OdObject& record) override {
        if (stores++ == failStoreAt) return Fail(record, kStoreFailure);
        return FRecordCopyStore::StoreRecord(record);
    }
    static constexpr int kAssignFailure = -4006;
    static constexpr int kStoreFailure = -2099;
    std::vector<OdObject*> failed;

private:
    int Fail(OdObject& record, int status) {
        record.Remember();
        failed.push_back(&record);
        return status;
    }
    int failAssignAt;
    int failStoreAt;
    int assigns = 0;
    int stores = 0;
};

class TrafficTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
    }
    void TearDown() override {
        while (base != nullptr && base->TransactionLevel() > 0) base->AbortTransaction();
        RunKernelTest::TearDown();
    }

    // A stored library definition with flows for the given vehicle types; held by the caller.
    FTrafficChoice* MakeTraffic(const std::vector<int32_t>& types) {
        auto* traffic = new FTrafficChoice();
        EXPECT_EQ(traffic->Assign(base), 0);
        traffic->thePrivate = 0;
        traffic->theName = OdString("Main Street");
        traffic->theNotes = OdString("counted in May");
        traffic->theTotalHourlyVolume = 4321;
        traffic->theLdnDailyTraffic = 45000;
        traffic->theLdenDailyTraffic = 47000;
        for (int32_t type : types) {
            auto* flow = new FVehicleFlowStruct();
            EXPECT_EQ(flow->Assign(base), 0);
            Fill(*flow, ValuesFor(type));
            EXPECT_GE(flow->Store(OdDEEP), 0);
            EXPECT_EQ(traffic->theFlows.Append(flow, 1), 0);
            flow->Forget();
        }
        EXPECT_GE(traffic->Store(OdDEEP), 0);
        return traffic;
    }

    // The flows of a definition in set order: their values and object ids.
    static void ReadFlows(FTrafficChoice& traffic, std::vector<FlowValues>& values,
                          std::vector<OdObjId>& ids) {
        values.clear();
        ids.clear();
        for (int walk = traffic.theFlows.Seek(0, OdSTART); walk == 0;
             walk = traffic.theFlows.Seek(1, OdCURRENT)) {
            FVehicleFlowStruct* flow = nullptr;
            ASSERT_EQ(traffic.theFlows.Get(flow, 0, OdCURRENT), 0);
            values.push_back(Read(*flow));
            ids.push_back(flow->GetObjId());
            traffic.theFlows.Unget(flow);
        }
    }

    // The flows of a copy made in memory, read through its set while it is assigned for the
    // purpose; the copy is left unassigned again.
    void ExpectFlowsOfCopy(FTrafficChoice& copy, const std::vector<FlowValues>& expected) {
        std::vector<FlowValues> values;
        std::vector<OdObjId> ids;
        ASSERT_EQ(copy.Assign(base), 0);
        ASSERT_NO_FATAL_FAILURE(ReadFlows(copy, values, ids));
        EXPECT_EQ(values, expected);
        copy.UnAssign();
    }
    // Exactly one report, from the traffic module at line, with a failure status.
    void ExpectOneReport(int line) {
        ASSERT_EQ(reports.Entries().size(), 1u);
        EXPECT_EQ(reports.Entries()[0].source, kTrafficModule);
        EXPECT_EQ(reports.Entries()[0].line, line);
        EXPECT_LT(reports.Entries()[0].status, 0);
    }

    // The stored definition named name, held by the caller (null when none).
    FTrafficChoice* FindTraffic(const char* name) {
        FTrafficChoiceAllSet extent(base);
        OdLockSpec noLock;
        OdWatchSpec noWatch;
        for (int walk = extent.Seek(0, OdSTART); walk == 0; walk = extent.Seek(1, OdCURRENT)) {
            FTrafficChoice* traffic = nullptr;
            if (extent.Get(traffic, 0, OdCURRENT, &noLock, &noWatch) != 0) return nullptr;
            if (Text(traffic->theName) == name) return traffic;
            traffic->Forget();
        }
        return nullptr;
    }

    FRecordingDbErrorReporter reports;
    FScopedDbErrorReporter scopedReports{reports};
};

TEST(TrafficRecords, ANewFlowAndElementHoldTheirDefaultsAndCopiesTakeEveryMember) {
    FVehicleFlowStruct flow;
    EXPECT_EQ(Read(flow), (FlowValues{9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Fill(flow, ValuesFor(3));
    FVehicleFlowStruct flowCopy(flow);
    EXPECT_EQ(Read(flowCopy), ValuesFor(3));
    EXPECT_EQ(flowCopy.GetBase(), nullptr);

    FEmissionElementStruct element;
    EXPECT_EQ(element.theVehicleNumber, 5);
    EXPECT_EQ(element.theValues.theBaseType, 0);
    EXPECT_EQ(element.theValues.theSlope, 0.0f);
    EXPECT_EQ(element.theValues.theReferenceLevel, 0.0f);
    EXPECT_EQ(element.theValues.theMinimumLevel, 0.0f);
    element.theVehicleNumber = 7;
    element.theValues = FEmissionValuesStruct{2, 33.5f, 68.25f, 51.0f};
    FEmissionElementStruct elementCopy(element);
    EXPECT_EQ(elementCopy.theVehicleNumber, 7);
    EXPECT_EQ(elementCopy.theValues.theBaseType, 2);
    EXPECT_EQ(elementCopy.theValues.theSlope, 33.5f);
    EXPECT_EQ(elementCopy.theValues.theReferenceLevel, 68.25f);
    EXPECT_EQ(elementCopy.theValues.theMinimumLevel, 51.0f);
}

TEST(TrafficRecords, GetInfoGivesTheName) {
    FTrafficChoice traffic;
    FEmission emission;
    OdString text("untouched");
    traffic.GetInfo(&text);
    EXPECT_EQ(Text(text), "traffic");
    emission.GetInfo(&text);
    EXPECT_EQ(Text(text), "emission");
    traffic.GetInfo(nullptr);  // nothing to fill, nothing happens
    emission.GetInfo(nullptr);
}

// Five flows stored with a definition; its copy gets five new stored records with the same
// values, and both definitions read back so after the run is closed and opened again.
TEST_F(TrafficTest, ACopyHasNewStoredFlowsThatReadBackAfterReopening) {
    FTrafficChoice* source = MakeTraffic({0, 1, 2, 3, 4});
    auto* copy = new FTrafficChoice(*source);
    EXPECT_EQ(Text(copy->theName), "traffic");
    EXPECT_TRUE(copy->theNotes.IsEmpty());
    EXPECT_EQ(copy->thePrivate, 0);
    EXPECT_EQ(copy->theTotalHourlyVolume, 4321);
    EXPECT_EQ(copy->theLdnDailyTraffic, 45000);
    EXPECT_EQ(copy->theLdenDailyTraffic, 47000);
    ASSERT_EQ(copy->theFlows.GetNum(), 5u);
    ASSERT_EQ(copy->Assign(base), 0);
    copy->thePrivate = 1;
    copy->theName = OdString("Main Street::3");
    ASSERT_GE(copy->Store(OdDEEP), 0);
    EXPECT_TRUE(reports.Entries().empty());
    ASSERT_EQ(base->CommitTransaction(), 0);
    copy->Forget();
    source->Forget();
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    ASSERT_NO_FATAL_FAILURE(OpenRun());
    FTrafficChoice* readSource = FindTraffic("Main Street");
    FTrafficChoice* readCopy = FindTraffic("Main Street::3");
    ASSERT_NE(readSource, nullptr);
    ASSERT_NE(readCopy, nullptr);
    std::vector<FlowValues> sourceValues, copyValues;
    std::vector<OdObjId> sourceIds, copyIds;
    ASSERT_NO_FATAL_FAILURE(ReadFlows(*readSource, sourceValues, sourceIds));
    ASSERT_NO_FATAL_FAILURE(ReadFlows(*readCopy, copyValues, copyIds));
    ASSERT_EQ(sourceValues.size(), 5u);
    for (int32_t type = 0; type < 5; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(sourceValues[type], ValuesFor(type));
        EXPECT_EQ(copyValues[type], ValuesFor(type));
    }
    // The copy's records are its own.
    std::set<uint32_t> lows;
    for (const OdObjId& id : sourceIds) lows.insert(id.GetLow());
    for (const OdObjId& id : copyIds) lows.insert(id.GetLow());
    EXPECT_EQ(lows.size(), 10u);
    EXPECT_EQ(readCopy->thePrivate, 1);
    EXPECT_EQ(readCopy->theTotalHourlyVolume, 4321);
    readCopy->Forget();
    readSource->Forget();
}

// Without flows a copy still takes the private flag and the three totals, and is named "traffic".
TEST_F(TrafficTest, ACopyOfADefinitionWithoutFlowsTakesTheFlagAndTotals) {
    FTrafficChoice* source = MakeTraffic({});
    source->thePrivate = 1;
    FTrafficChoice copy(*source);
    EXPECT_EQ(Text(copy.theName), "traffic");
    EXPECT_TRUE(copy.theNotes.IsEmpty());
    EXPECT_EQ(copy.thePrivate, 1);
    EXPECT_EQ(copy.theTotalHourlyVolume, 4321);
    EXPECT_EQ(copy.theLdnDailyTraffic, 45000);
    EXPECT_EQ(copy.theLdenDailyTraffic, 47000);
    EXPECT_EQ(copy.theFlows.GetNum(), 0u);
    EXPECT_TRUE(reports.Entries().empty());
    source->Forget();
}

// The reference constructor loads the definition it names and copies its flows; an empty
// reference gives the defaults quietly; a reference whose object is gone is reported.
TEST_F(TrafficTest, TheReferenceConstructorCopiesWhatTheReferenceNames) {
    FTrafficChoice* source = MakeTraffic({0, 2});
    FTrafficChoiceOnDemand reference(base);
    ASSERT_EQ(reference.SetReference(source, 0), 0);
    source->Forget();
    source = nullptr;
    {
        FTrafficChoice copy(reference);
        EXPECT_EQ(Text(copy.theName), "traffic");
        EXPECT_EQ(copy.theTotalHourlyVolume, 4321);
        ASSERT_EQ(copy.theFlows.GetNum(), 2u);
        ExpectFlowsOfCopy(copy, {ValuesFor(0), ValuesFor(2)});
    }
    {
        FTrafficChoiceOnDemand empty(base);
        FTrafficChoice copy(empty);
        EXPECT_EQ(copy.theTotalHourlyVolume, 0);
        EXPECT_EQ(copy.theFlows.GetNum(), 0u);
    }
    EXPECT_TRUE(reports.Entries().empty());

    ASSERT_GE(reference.Delete(OdSHALLOW), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    FTrafficChoice copy(reference);
    EXPECT_EQ(copy.theTotalHourlyVolume, 0);
    EXPECT_EQ(copy.thePrivate, 0);
    EXPECT_EQ(copy.theFlows.GetNum(), 0u);
    ExpectOneReport(113);
}

// A copy of the emission object has an empty name and its own stored copies of the elements.
TEST_F(TrafficTest, ACopyOfTheEmissionObjectHasNoNameAndItsOwnElements) {
    auto* emission = new FEmission();
    ASSERT_EQ(emission->Assign(base), 0);
    emission->theNotes = OdString("two trucks of our own");
    for (int32_t vehicle : {5, 6}) {
        auto* element = new FEmissionElementStruct();
        ASSERT_EQ(element->Assign(base), 0);
        element->theVehicleNumber = vehicle;
        element->theValues = FEmissionValuesStruct{vehicle - 4, 30.0f + vehicle, 70.0f, 50.0f};
        ASSERT_GE(element->Store(OdDEEP), 0);
        ASSERT_EQ(emission->theElements.Append(element, 1), 0);
        element->Forget();
    }
    ASSERT_GE(emission->Store(OdDEEP), 0);

    FEmission copy(*emission);
    EXPECT_TRUE(copy.theName.IsEmpty());
    EXPECT_TRUE(copy.theNotes.IsEmpty());
    ASSERT_EQ(copy.theElements.GetNum(), 2u);
    ASSERT_EQ(copy.Assign(base), 0);
    std::set<uint32_t> lows;
    for (FEmission* owner : {emission, &copy}) {
        for (int32_t vehicle : {5, 6}) {
            SCOPED_TRACE(vehicle);
            FEmissionElementStruct* element = nullptr;
            ASSERT_EQ(owner->theElements.Get(element, vehicle - 5, OdSTART), 0);
            EXPECT_EQ(element->theVehicleNumber, vehicle);
            EXPECT_EQ(element->theValues.theBaseType, vehicle - 4);
            EXPECT_EQ(element->theValues.theSlope, 30.0f + vehicle);
            lows.insert(element->GetObjId().GetLow());
            owner->theElements.Unget(element);
        }
    }
    EXPECT_EQ(lows.size(), 4u);
    EXPECT_TRUE(reports.Entries().empty());
    copy.UnAssign();
    emission->Forget();
}

// A record whose assignment or store fails is reported at its line, released by the copy (only
// the test's own hold is left) and left out; the copy goes on with the next record.
TEST_F(TrafficTest, ARecordThatCannotBeAssignedOrStoredIsReportedReleasedAndSkipped) {
    struct Case {
        const char* name;
        bool emission;
        int failAssignAt;
        int failStoreAt;
        int status;
        int line;
    };
    const Case cases[] = {
        {"flow assign, first", false, 0, -1, FailingRecordStore::kAssignFailure, 73},
        {"flow assign, middle", false, 2, -1, FailingRecordStore::kAssignFailure, 73},
        {"flow store, last", false, -1, 4, FailingRecordStore::kStoreFailure, 80},
        {"element assign", true, 1, -1, FailingRecordStore::kAssignFailure, 170},
        {"element store", true, -1, 0, FailingRecordStore::kStoreFailure, 177},
    };
    FTrafficChoice* traffic = MakeTraffic({0, 1, 2, 3, 4});
    auto* emission = new FEmission();
    ASSERT_EQ(emission->Assign(base), 0);
    for (int32_t vehicle : {5, 6, 7, 8}) {
        auto* element = new FEmissionElementStruct();
        ASSERT_EQ(element->Assign(base), 0);
        element->theVehicleNumber = vehicle;
        ASSERT_GE(element->Store(OdDEEP), 0);
        ASSERT_EQ(emission->theElements.Append(element, 1), 0);
        element->Forget();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Clear();
        FailingRecordStore store(c.failAssignAt, c.failStoreAt);
        uint32_t copied = 0;
        uint32_t total = 0;
        if (c.emission) {
            FEmission copy(*emission, store);
            copied = copy.theElements.GetNum();
            total = emission->theElements.GetNum();
        } else {
            FTrafficChoice copy;
            copy.CopyFlows(*traffic, store);
            copied = copy.theFlows.GetNum();
            total = traffic->theFlows.GetNum();
        }
        EXPECT_EQ(copied, total - 1);
        ASSERT_EQ(reports.Entries().size(), 1u);
        EXPECT_EQ(reports.Entries()[0].source, kTrafficModule);
        EXPECT_EQ(reports.Entries()[0].line, c.line);
        EXPECT_EQ(reports.Entries()[0].status, c.status);
        ASSERT_EQ(store.failed.size(), 1u);
        EXPECT_EQ(store.failed[0]->GetLinkCount(), 1);  // the copy kept no hold on it
        store.failed[0]->Forget();
    }
    emission->Forget();
    traffic->Forget();
}

// A flow record deleted from the run while its definition still lists it cannot be read: the
// failure is reported at the get line and the other flows are copied.
TEST_F(TrafficTest, AFlowThatCannotBeReadIsReportedAndTheCopyGoesOn) {
    FTrafficChoice* traffic = MakeTraffic({0, 1, 2});
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    FVehicleFlowStructOnDemand middle(base);
    ASSERT_EQ(traffic->theFlows.Get(middle, 1, OdSTART), 0);
    ASSERT_GE(middle.Delete(OdSHALLOW), 0);
    traffic->theFlows.Unget(middle);
    ASSERT_EQ(base->CommitTransaction(), 0);
    traffic->Forget();
    // Reopened, nothing of the run is in memory: the deleted record must be read from the file.
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_NO_FATAL_FAILURE(OpenRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    traffic = FindTraffic("Main Street");
    ASSERT_NE(traffic, nullptr);
    ASSERT_EQ(traffic->theFlows.GetNum(), 3u);

    FTrafficChoice copy(*traffic);
    ASSERT_EQ(copy.theFlows.GetNum(), 2u);
    ExpectOneReport(62);
    ExpectFlowsOfCopy(copy, {ValuesFor(0), ValuesFor(2)});
    traffic->Forget();
}

}  // namespace
