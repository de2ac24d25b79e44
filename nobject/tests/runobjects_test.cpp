// The database side of the run document: a run without preferences, emission object or results
// version gets them made with their defaults and stored once; later calls, also after the run is
// saved and opened again, find the stored ones.
#include "runtest.h"

#include <nobject/runobjects.h>

#include <appsvc/dberror.h>

#include <odcore/oddatafile.h>
#include <odcore/odlockspec.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace {

class RunObjectsTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        if (HasFatalFailure()) return;
        previous = InstallRunObjects();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_NO_FATAL_FAILURE(OpenDocument());
    }
    void TearDown() override {
        document.reset();
        // The editing transaction ends before the run is closed.
        while (base != nullptr && base->TransactionLevel() > 0) base->AbortTransaction();
        SetRunObjects(previous);
        RunKernelTest::TearDown();
    }
    // A headless document over the open run with its editing transaction begun.
    void OpenDocument() {
        document = std::make_unique<FHeadlessRunDocument>(base, dir.string(), "Run 1");
        ASSERT_EQ(document->BeginEditing(), 1);
    }
    // Saves the run, closes it and opens it again in a new document.
    void SaveAndReopen() {
        ASSERT_EQ(document->Commit(), 0);
        ASSERT_GE(base->AbortTransaction(), 0);  // the one Commit began
        document.reset();
        ASSERT_NO_FATAL_FAILURE(CloseRun());
        ASSERT_NO_FATAL_FAILURE(OpenRun());
        ASSERT_NO_FATAL_FAILURE(OpenDocument());
    }
    template <class Extent>
    uint32_t Count() {
        Extent extent(base);
        return extent.GetNum();
    }

    FRunObjects* previous = nullptr;
    std::unique_ptr<FHeadlessRunDocument> document;
    FRecordingDbErrorReporter reports;
    FScopedDbErrorReporter scopedReports{reports};
};

TEST_F(RunObjectsTest, PreferencesAreMadeOnceAndFoundAfterwards) {
    EXPECT_EQ(Count<FPreferencesAllSet>(), 0u);
    FPreferences* made = document->GetRunPreferences();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetBase(), base);
    EXPECT_EQ(made->theUnits, 1);
    EXPECT_EQ(made->theDefaultGroundType, 4);
    EXPECT_EQ(made->theReceiverImpactCriteria, 66.0f);
    const OdObjId id = made->GetObjId();
    made->theRunTitle = OdString("north side");
    ASSERT_GE(made->Store(OdDEEP), 0);
    made->Forget();
    EXPECT_EQ(Count<FPreferencesAllSet>(), 1u);

    FPreferences* again = document->GetRunPreferences();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetObjId(), id);
    again->Forget();
    EXPECT_EQ(Count<FPreferencesAllSet>(), 1u);

    ASSERT_NO_FATAL_FAILURE(SaveAndReopen());
    FPreferences* read = document->GetRunPreferences();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetObjId(), id);
    EXPECT_STREQ(read->theRunTitle.StrGet(), "north side");
    read->Forget();
    EXPECT_EQ(Count<FPreferencesAllSet>(), 1u);
    EXPECT_TRUE(reports.Entries().empty());
}

// A new emission object is named "emission" and holds the four user-defined vehicles, none of
// them defined (base type 9).
TEST_F(RunObjectsTest, TheEmissionObjectIsMadeWithFourUndefinedVehiclesOnce) {
    FEmission* made = document->GetRunEmission();
    ASSERT_NE(made, nullptr);
    const OdObjId id = made->GetObjId();
    made->Forget();
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen());

    FEmission* read = document->GetRunEmission();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetObjId(), id);
    EXPECT_STREQ(read->theName.StrGet(), "emission");
    ASSERT_EQ(read->theElements.GetNum(), 4u);
    std::set<uint32_t> lows;
    for (int32_t vehicle = 5; vehicle <= 8; ++vehicle) {
        SCOPED_TRACE(vehicle);
        FEmissionElementStruct* element = nullptr;
        ASSERT_EQ(read->theElements.Get(element, vehicle - 5, OdSTART), 0);
        EXPECT_EQ(element->theVehicleNumber, vehicle);
        EXPECT_EQ(element->theValues.theBaseType, 9);
        lows.insert(element->GetObjId().GetLow());
        read->theElements.Unget(element);
    }
    EXPECT_EQ(lows.size(), 4u);
    read->Forget();
    EXPECT_EQ(Count<FEmissionAllSet>(), 1u);
    EXPECT_TRUE(reports.Entries().empty());
}

// The results version: absent, then written and current; an older text is not current until
// the current one is written over it, and there is only ever one object.
TEST_F(RunObjectsTest, TheResultsVersionIsCurrentOnlyAfterItIsWritten) {
    EXPECT_FALSE(document->IsCurrentResultsVersion());
    EXPECT_EQ(Count<FResultsVersionAllSet>(), 0u);
    EXPECT_EQ(document->WriteCurrentResultsVersion(), 0);
    EXPECT_TRUE(document->IsCurrentResultsVersion());
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen());
    EXPECT_TRUE(document->IsCurrentResultsVersion());

    {
        FResultsVersionAllSet extent(base);
        FResultsVersion* version = nullptr;
        OdLockSpec noLock;
        OdWatchSpec noWatch;
        ASSERT_EQ(extent.Get(version, 0, OdSTART, &noLock, &noWatch), 0);
        version->SetVersion("RKV 1.1");
        ASSERT_GE(version->Store(OdDEEP), 0);
        version->Forget();
    }
    EXPECT_FALSE(document->IsCurrentResultsVersion());
    EXPECT_EQ(document->WriteCurrentResultsVersion(), 0);
    EXPECT_TRUE(document->IsCurrentResultsVersion());
    EXPECT_EQ(Count<FResultsVersionAllSet>(), 1u);
    EXPECT_TRUE(reports.Entries().empty());
}

// A whole-run operation suspends the editing transaction: what is made meanwhile is written at
// once and stays when the editing transaction that follows is given up.
TEST_F(RunObjectsTest, ObjectsMadeWhileEditingIsSuspendedAreWrittenAtOnce) {
    {
        Transactor suspension(document.get(), kMsgApplyBeforeCalculating,
                              kMsgSaveBeforeCalculating);
        ASSERT_TRUE(suspension.IsSuspended());
        EXPECT_EQ(base->TransactionLevel(), 0);
        EXPECT_EQ(document->WriteCurrentResultsVersion(), 0);
        FPreferences* preferences = document->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->Forget();
        FEmission* emission = document->GetRunEmission();
        ASSERT_NE(emission, nullptr);
        emission->Forget();
    }
    ASSERT_EQ(base->TransactionLevel(), 1);
    ASSERT_GE(base->AbortTransaction(), 0);
    document.reset();
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_NO_FATAL_FAILURE(OpenRun());
    ASSERT_NO_FATAL_FAILURE(OpenDocument());
    EXPECT_TRUE(document->IsCurrentResultsVersion());
    EXPECT_EQ(Count<FPreferencesAllSet>(), 1u);
    EXPECT_EQ(Count<FEmissionAllSet>(), 1u);
    EXPECT_TRUE(reports.Entries().empty());
}

// A run opened read-only whose classes were never stored cannot even be searched for the objects
// (their extents have nothing to read from): the failure is reported, nothing is handed out and
// nothing is kept in memory.
TEST_F(RunObjectsTest, ARunWhoseObjectsCannotBeLookedForGetsNoneAndAReport) {
    ASSERT_GE(base->AbortTransaction(), 0);
    document.reset();
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_GT(root->GetBase(OdString(""), OdString(kDatabase), 1, base, OdOPEN_READONLY, nullptr),
              0);
    FHeadlessRunDocument readOnly(base, dir.string(), "Run 1");
    struct Case {
        const char* name;
        const char* module;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"preferences", "nobject/prefer", [&] { return readOnly.GetRunPreferences() == nullptr; }},
        {"emission", "nobject/trafic", [&] { return readOnly.GetRunEmission() == nullptr; }},
        {"results version", "nobject/prefer",
         [&] { return readOnly.WriteCurrentResultsVersion() < 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Clear();
        EXPECT_TRUE(c.call());
        ASSERT_FALSE(reports.Entries().empty());
        EXPECT_EQ(reports.Entries()[0].source, c.module);
        EXPECT_LT(reports.Entries()[0].status, 0);
    }
    EXPECT_FALSE(readOnly.IsCurrentResultsVersion());
    EXPECT_EQ(Count<FPreferencesAllSet>(), 0u);
}

// A read-only run whose preferences were deleted: the extent is readable and empty, so new
// preferences are made, and their assignment or store fails: reported, the new object released,
// nothing handed out.
TEST_F(RunObjectsTest, NewPreferencesThatCannotBeStoredAreReportedAndReleased) {
    FPreferences* made = document->GetRunPreferences();
    ASSERT_NE(made, nullptr);
    ASSERT_GE(made->Delete(OdSHALLOW), 0);
    made->Forget();
    ASSERT_EQ(document->Commit(), 0);
    ASSERT_GE(base->AbortTransaction(), 0);
    document.reset();
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_GT(root->GetBase(OdString(""), OdString(kDatabase), 1, base, OdOPEN_READONLY, nullptr),
              0);
    ASSERT_EQ(Count<FPreferencesAllSet>(), 0u);
    FHeadlessRunDocument readOnly(base, dir.string(), "Run 1");
    EXPECT_EQ(readOnly.GetRunPreferences(), nullptr);
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].source, "nobject/prefer");
    EXPECT_LT(reports.Entries()[0].status, 0);
    EXPECT_EQ(Count<FPreferencesAllSet>(), 0u);
}

// A document without a database has none of the run objects.
TEST(RunObjects, ADocumentWithoutDatabaseHasNone) {
    FTestRunDocument document(nullptr);
    FRunDatabaseObjects& objects = RunDatabaseObjects();
    EXPECT_EQ(objects.GetRunPreferences(document), nullptr);
    EXPECT_EQ(objects.GetRunEmission(document), nullptr);
    EXPECT_FALSE(objects.IsCurrentResultsVersion(document));
    EXPECT_EQ(objects.WriteCurrentResultsVersion(document), -2012);
}

TEST(RunObjects, InstallingMakesThemTheDocumentsDatabaseSide) {
    FRunObjects* before = InstallRunObjects();
    EXPECT_EQ(GetRunObjects(), &RunDatabaseObjects());
    EXPECT_EQ(SetRunObjects(before), &RunDatabaseObjects());
}

}  // namespace
