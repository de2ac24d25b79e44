// The run's preferences and results version: the defaults of a new object, the contour-level
// check at its float bounds, the default objects a loaded preferences object holds and gives
// back, and every member stored by one process and read back by another.
#include "runtest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odlockspec.h>
#include <odcore/odtransaction.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 4 by 4 identity. Its floats are compared with double matrices below, which is exact for 0
// and 1.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Preferences, ANewObjectHoldsTheDefaultsOfARun) {
    FPreferences preferences;
    // One table serves floats, integers and flags, because a double holds each of these values
    // exactly.
    struct Case {
        const char* member;
        double actual;
        // Fractions are written as float literals: 11.48f widened to double equals the stored
        // float, whereas the double 11.48 would differ from it.
        double expected;
    };
    const Case cases[] = {
        {"subsource height (ft)", preferences.theSubsourceHeight.Value(), 11.48f},
        {"distance limit (ft)", preferences.theDistanceLimit.Value(), 492.13f},
        {"traffic entry type", double(preferences.theTrafficEntryType), 0},
        {"units", double(preferences.theUnits), 1},
        {"relative humidity", double(preferences.theRelativeHumidity), 50},
        {"temperature (F)", double(*preferences.theTemperature.ValueRef()), 68},
        {"default ground type", double(preferences.theDefaultGroundType), 4},
        {"receiver height (ft)", preferences.theReceiverHeight.Value(), 4.92f},
        {"receiver dwelling units", double(preferences.theReceiverDwellingUnits), 1},
        {"receiver adjustment factor", preferences.theReceiverAdjustmentFactor, 0},
        {"receiver noise reduction goal", preferences.theReceiverNoiseReductionGoal, 8},
        {"receiver existing level", preferences.theReceiverExistingLevel, 0},
        {"receiver impact criterion", preferences.theReceiverImpactCriteria, 66},
        {"receiver substantial increase", preferences.theReceiverSubstantialIncrease, 10},
        {"popup help", double(preferences.thePopupHelp), 1},
        {"DXF registration angle", preferences.theDXFRegistrationAngle, 0},
        {"DXF registration scale", preferences.theDXFRegistrationScale, 1},
        {"plan registered", double(preferences.thePlanRegistered), 0},
        {"profile registered", double(preferences.theProfileRegistered), 0},
        {"fit to page", double(preferences.theFitToPage), 1},
        {"print scale length (ft)", preferences.thePrintScaleLength.Value(), 100},
        {"paper unit", preferences.thePaperUnit, 1},
        {"results state", double(preferences.theResultsState), 0},
        {"absolute minimum", preferences.theAbsoluteContourLevels.theMinimum, 0},
        {"absolute maximum", preferences.theAbsoluteContourLevels.theMaximum, 150},
        {"absolute step", preferences.theAbsoluteContourLevels.theStep, 5},
        {"relative minimum", preferences.theRelativeContourLevels.theMinimum, -30},
        {"relative maximum", preferences.theRelativeContourLevels.theMaximum, 30},
        {"relative step", preferences.theRelativeContourLevels.theStep, 1},
    };
    // Exact equality is intended: these are assigned constants, not results of a calculation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(c.actual, c.expected);
    }
    // The counters (members 24 to 47) start at 0, so the first object of a kind is number 1.
    const int16_t* counters = &preferences.theReceiverCounter;
    // Walks the counters as an array from the first one, which works only while the 24 int16_t
    // members stay next to each other in this order. A member added or moved between them would
    // break this test and the two helpers below that use the same walk.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(counters[i], 0) << "counter " << 24 + i;
    // Guards that layout: index 23 must land on the last counter, member 24 + 23 = 47.
    EXPECT_EQ(&counters[23], &preferences.theRVSurfacePointCounter);
    for (const double* matrix : {preferences.thePlanRegistration,
                                 preferences.theProfileRegistration,
                                 preferences.theDXFRegistration}) {
        // The message gives the index from 0 to 15, but not which of the three matrices it belongs
        // to.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], kIdentity[i]) << i;
    }
    for (const OdString* text : {&preferences.theOrganization, &preferences.theProject,
                                 &preferences.theAnalysisBy, &preferences.theRunTitle,
                                 &preferences.theFirstText, &preferences.theSecondText})
        EXPECT_TRUE(text->IsEmpty());
    // A new object has no default objects; the pointers are filled by assignment or by loading.
    EXPECT_EQ(preferences.theDefaultBarrier, nullptr);
    EXPECT_EQ(preferences.theDefaultTraffic, nullptr);
    EXPECT_TRUE(preferences.IsContourLevelsValid());
}

// The bounds are 0 to 999.9 (relative minimum and maximum -999.9 to 999.9), bounds included,
// compared with the stored floats: 999.9 stored as a float lies just above 999.9.
TEST(Preferences, ContourLevelsAreValidOnlyWithinTheirBounds) {
    // The values index the fields array in the loop below, so the order here and the order there
    // must stay the same.
    enum Field { kAbsMin, kAbsMax, kAbsStep, kRelMin, kRelMax, kRelStep };
    struct Case {
        const char* name;
        Field field;
        float value;
        bool valid;
    };
    // The float nearest to 999.9 is about 999.90002, so the upper bound itself is refused once
    // stored, and -999.9 likewise falls below its bound. 999.8 and 999 pass. Zero passes where 0
    // is the lower bound, showing that this bound is included.
    const Case cases[] = {
        {"absolute step 999.9 as float", kAbsStep, 999.9f, false},
        {"absolute step 999.8", kAbsStep, 999.8f, true},
        {"absolute step 0", kAbsStep, 0.0f, true},
        {"absolute minimum below 0", kAbsMin, -0.5f, false},
        {"absolute minimum 0", kAbsMin, 0.0f, true},
        {"absolute maximum 1000", kAbsMax, 1000.0f, false},
        {"absolute maximum 999", kAbsMax, 999.0f, true},
        {"relative step below 0", kRelStep, -1.0f, false},
        {"relative step 999.9 as float", kRelStep, 999.9f, false},
        {"relative minimum -999", kRelMin, -999.0f, true},
        {"relative minimum -999.9 as float", kRelMin, -999.9f, false},
        {"relative maximum 999.9 as float", kRelMax, 999.9f, false},
        {"relative maximum -999", kRelMax, -999.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that just one of the six values departs from the valid
        // defaults and decides the result.
        FPreferences preferences;
        // Listed in the order of Field: kAbsMin is index 0, kRelStep index 5.
        float* fields[] = {&preferences.theAbsoluteContourLevels.theMinimum,
                           &preferences.theAbsoluteContourLevels.theMaximum,
                           &preferences.theAbsoluteContourLevels.theStep,
                           &preferences.theRelativeContourLevels.theMinimum,
                           &preferences.theRelativeContourLevels.theMaximum,
                           &preferences.theRelativeContourLevels.theStep};
        *fields[c.field] = c.value;
        EXPECT_EQ(preferences.IsContourLevelsValid(), c.valid);
        // Resetting brings back the defaults, which are valid.
        preferences.ResetContourLevels();
        // Checked after valid and invalid cases alike: a reset must not depend on the state before
        // it.
        EXPECT_TRUE(preferences.IsContourLevelsValid());
        // One value of the absolute range and two of the relative one are sampled, so both ranges
        // are seen to be reset.
        EXPECT_EQ(preferences.theAbsoluteContourLevels.theMaximum, 150.0f);
        EXPECT_EQ(preferences.theRelativeContourLevels.theMinimum, -30.0f);
        EXPECT_EQ(preferences.theRelativeContourLevels.theStep, 1.0f);
    }
}

TEST(ResultsVersion, HoldsTheCurrentTextUntilReplaced) {
    FResultsVersion version;
    // A new object takes the same text that the static CurrentVersion gives.
    EXPECT_STREQ(version.GetVersion(), "RKV 2.0");
    EXPECT_STREQ(FResultsVersion::CurrentVersion(), "RKV 2.0");
    // Replacing the text changes this object's version, as when a run holds results of another
    // version.
    version.SetVersion("RKV 1.1");
    EXPECT_STREQ(version.GetVersion(), "RKV 1.1");
    // Null is taken as "no text": GetVersion must then give an empty string and not null, so
    // callers can use the result without a test.
    version.SetVersion(nullptr);
    ASSERT_NE(version.GetVersion(), nullptr);
    EXPECT_STREQ(version.GetVersion(), "");
}

// Every member set to a value of its own, none the default, for a round trip.
void FillDistinct(FPreferences& p) {
    p.theFirstWord = -7;
    // Large enough to need 32 bits, so a member stored too narrowly would come back changed.
    p.theSecondWord = 123456789;
    p.theSubsourceHeight = 12.5f;
    p.theDistanceLimit = 640.25f;
    p.theTrafficEntryType = 3;
    // 0 because the default is 1. The popup and page flags below are turned off for the same
    // reason, and the two registered flags are turned on.
    p.theUnits = 0;
    p.theRelativeHumidity = 71;
    // The cast makes the argument the 16-bit integer that this member works with; the negative
    // value also checks that the sign survives.
    p.theTemperature = static_cast<int16_t>(-4);
    p.theDefaultGroundType = 6;
    p.theReceiverHeight = 5.5f;
    p.theReceiverDwellingUnits = 12;
    p.theReceiverAdjustmentFactor = -1.5f;
    p.theReceiverNoiseReductionGoal = 7.25f;
    p.theReceiverExistingLevel = 55.5f;
    p.theReceiverImpactCriteria = 67.0f;
    p.theReceiverSubstantialIncrease = 15.0f;
    int16_t* counters = &p.theReceiverCounter;
    // Gives 100, 103, and so on up to 100 + 3 * 23 = 169. No two counters are equal, so two that
    // changed places would show.
    for (int i = 0; i < 24; ++i) counters[i] = static_cast<int16_t>(100 + 3 * i);
    p.thePopupHelp = 0;
    p.theOrganization = OdString("Acoustics Office");
    p.theProject = OdString("Route 9 widening");
    p.theAnalysisBy = OdString("A. Analyst");
    p.theRunTitle = OdString("Existing conditions, a title long enough to need the heap");
    // The three matrices follow different rules, so exchanging one for another would be noticed as
    // well as a wrong element.
    for (int i = 0; i < 16; ++i) {
        p.thePlanRegistration[i] = 0.5 * i + 0.125;
        p.theProfileRegistration[i] = -1.0 * i;
        // Thirds have no finite binary form and use the full precision of a double; a matrix that
        // passed through float on its way would not compare equal.
        p.theDXFRegistration[i] = 1000.0 + i / 3.0;
    }
    p.theDXFRegistrationAngle = 0.75f;
    p.theDXFRegistrationScale = 2.5f;
    p.thePlanRegistered = 1;
    p.theProfileRegistered = 1;
    p.theFitToPage = 0;
    p.thePrintScaleLength = 250.0f;
    p.thePaperUnit = 0.3937007784843445f;
    p.theResultsState = 2;
    p.theThirdWord = 99;
    p.theAbsoluteContourLevels = FRangeStruct{40.0f, 80.0f, 2.5f};
    p.theRelativeContourLevels = FRangeStruct{-12.0f, 6.0f, 0.5f};
    // This pair lies outside the 8-bit range, and the next pair, -40000 and 40001, outside the
    // 16-bit range. With one negative value in each, lost width and lost sign both show.
    p.theFirstHalfWord = -300;
    p.theSecondHalfWord = 301;
    p.theFourthWord = -40000;
    p.theFifthWord = 40001;
    // Both values are exact as floats, so the round trip can be compared without a tolerance.
    p.theFirstReal = 3.25f;
    p.theSecondReal = -6.5f;
    p.theFirstText = OdString("first");
    p.theSecondText = OdString("second");
}

// A text without a buffer and an empty text count as equal, so it does not matter which of the two
// a loaded empty member gives. strcmp needs the replacement, as it may not be given null.
bool SameText(const OdString& a, const OdString& b) {
    const char* x = a.StrGet();
    const char* y = b.StrGet();
    return std::strcmp(x ? x : "", y ? y : "") == 0;
}

// The names of the members in which a and b differ; default objects by null-ness and identity
// unless left out.
std::vector<std::string> Differences(const FPreferences& a, const FPreferences& b,
                                     bool withDefaultObjects = true) {
    // Names are collected in the order of the checks below; an empty list means that the objects
    // agree.
    std::vector<std::string> out;
// The macros rely on the names a, b and out of this function and are undefined at its end. #member
// turns the member's name into the text that is reported.
#define RKV_SAME(member, same) \
    if (!(same)) out.push_back(#member)
#define RKV_SAME_VALUE(member) RKV_SAME(member, a.member == b.member)
// Unit members are compared by their stored number, which avoids any conversion for display.
#define RKV_SAME_UNIT(member) RKV_SAME(member, a.member.Value() == b.member.Value())
#define RKV_SAME_TEXT(member) RKV_SAME(member, SameText(a.member, b.member))
// A range counts as one member: a difference in any of its three values reports its name once.
#define RKV_SAME_RANGE(member)                                                             \
    RKV_SAME(member, a.member.theMinimum == b.member.theMinimum &&                          \
                         a.member.theMaximum == b.member.theMaximum &&                      \
                         a.member.theStep == b.member.theStep)
// Null-ness is compared first, so once a's pointer is known not to be null, b's can be followed
// too. Two separately loaded objects with the same id count as equal. Without withDefaultObjects
// the check passes unconditionally.
#define RKV_SAME_OBJECT(member)                                                            \
    RKV_SAME(member, !withDefaultObjects ||                                                 \
                         ((a.member == nullptr) == (b.member == nullptr) &&                 \
                          (a.member == nullptr || a.member->GetObjId() == b.member->GetObjId())))
    RKV_SAME_VALUE(theFirstWord);
    RKV_SAME_VALUE(theSecondWord);
    RKV_SAME_UNIT(theSubsourceHeight);
    RKV_SAME_UNIT(theDistanceLimit);
    RKV_SAME_VALUE(theTrafficEntryType);
    RKV_SAME_VALUE(theUnits);
    RKV_SAME_VALUE(theRelativeHumidity);
    // The temperature is read through ValueRef, as the stored 16-bit integer.
    RKV_SAME(theTemperature, *a.theTemperature.ValueRef() == *b.theTemperature.ValueRef());
    RKV_SAME_VALUE(theDefaultGroundType);
    RKV_SAME_OBJECT(theDefaultBarrier);
    RKV_SAME_OBJECT(theDefaultRoadway);
    RKV_SAME_OBJECT(theDefaultTreeZone);
    RKV_SAME_OBJECT(theDefaultGroundZone);
    RKV_SAME_OBJECT(theDefaultElevationLine);
    RKV_SAME_OBJECT(theDefaultBuilding);
    RKV_SAME_OBJECT(theDefaultContourZone);
    RKV_SAME_OBJECT(theDefaultTraffic);
    RKV_SAME_UNIT(theReceiverHeight);
    RKV_SAME_VALUE(theReceiverDwellingUnits);
    RKV_SAME_VALUE(theReceiverAdjustmentFactor);
    RKV_SAME_VALUE(theReceiverNoiseReductionGoal);
    RKV_SAME_VALUE(theReceiverExistingLevel);
    RKV_SAME_VALUE(theReceiverImpactCriteria);
    RKV_SAME_VALUE(theReceiverSubstantialIncrease);
    const int16_t* countersA = &a.theReceiverCounter;
    const int16_t* countersB = &b.theReceiverCounter;
    // The counters are reached by position and so have no name to report; they appear as "counter
    // 24" to "counter 47". This needs the same unbroken layout as FillDistinct.
    for (int i = 0; i < 24; ++i)
        if (countersA[i] != countersB[i]) out.push_back("counter " + std::to_string(24 + i));
    RKV_SAME_VALUE(thePopupHelp);
    RKV_SAME_TEXT(theOrganization);
    RKV_SAME_TEXT(theProject);
    RKV_SAME_TEXT(theAnalysisBy);
    RKV_SAME_TEXT(theRunTitle);
    // memcmp compares bits, which is stricter than ==. The first profile element set by
    // FillDistinct is -1.0 * 0, a negative zero, and it must come back with its sign.
    RKV_SAME(thePlanRegistration,
             std::memcmp(a.thePlanRegistration, b.thePlanRegistration, 16 * sizeof(double)) == 0);
    RKV_SAME(theProfileRegistration, std::memcmp(a.theProfileRegistration,
                                                 b.theProfileRegistration,
                                                 16 * sizeof(double)) == 0);
    RKV_SAME(theDXFRegistration,
             std::memcmp(a.theDXFRegistration, b.theDXFRegistration, 16 * sizeof(double)) == 0);
    RKV_SAME_VALUE(theDXFRegistrationAngle);
    RKV_SAME_VALUE(theDXFRegistrationScale);
    RKV_SAME_VALUE(thePlanRegistered);
    RKV_SAME_VALUE(theProfileRegistered);
    RKV_SAME_VALUE(theFitToPage);
    RKV_SAME_UNIT(thePrintScaleLength);
    RKV_SAME_VALUE(thePaperUnit);
    RKV_SAME_VALUE(theResultsState);
    RKV_SAME_VALUE(theThirdWord);
    RKV_SAME_RANGE(theAbsoluteContourLevels);
    RKV_SAME_RANGE(theRelativeContourLevels);
    RKV_SAME_VALUE(theFirstHalfWord);
    RKV_SAME_VALUE(theSecondHalfWord);
    RKV_SAME_VALUE(theFourthWord);
    RKV_SAME_VALUE(theFifthWord);
    RKV_SAME_VALUE(theFirstReal);
    RKV_SAME_VALUE(theSecondReal);
    RKV_SAME_TEXT(theFirstText);
    RKV_SAME_TEXT(theSecondText);
#undef RKV_SAME_OBJECT
#undef RKV_SAME_RANGE
#undef RKV_SAME_TEXT
#undef RKV_SAME_UNIT
#undef RKV_SAME_VALUE
#undef RKV_SAME
    return out;
}

using StoredPreferences = RunKernelTest;

// The comparison sees every member: each one changed alone is named, and only that one.
TEST(Preferences, TheRoundTripComparisonNamesEachChangedMember) {
    // Neither object needs a database: filling and comparing work in memory.
    FPreferences filled;
    FillDistinct(filled);
    FPreferences defaults;
    // Everything but the default objects is expected here. A member left out of FillDistinct or of
    // Differences would make the list shorter than 67, so a new member has to be added to both and
    // to the count.
    const std::vector<std::string> all = Differences(filled, defaults);
    // 75 members; the 24 counters are named one by one and the 8 unset default objects agree.
    EXPECT_EQ(all.size(), 75u - 8u);
    // The opposite check: equal objects give no names, so the comparison does not report
    // differences of its own making.
    EXPECT_TRUE(Differences(filled, filled).empty());
}

// A preferences object with every member changed, and two default objects, stored and committed;
// another process opens the run and finds every member equal.
TEST_F(StoredPreferences, EveryMemberComesBackInAnotherProcess) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    auto* traffic = new FTrafficChoice();
    ASSERT_EQ(traffic->Assign(base), 0);
    // The name lets the child check the content of the loaded default object as well as its id.
    traffic->theName = OdString("default traffic");
    // The default objects are stored first, so that they already have their place in the base when
    // the preferences that refer to them are stored.
    ASSERT_GE(traffic->Store(OdDEEP), 0);
    auto* barrier = new FBarrier();
    ASSERT_EQ(barrier->Assign(base), 0);
    ASSERT_GE(barrier->Store(OdDEEP), 0);
    auto* preferences = new FPreferences();
    ASSERT_EQ(preferences->Assign(base), 0);
    FillDistinct(*preferences);
    preferences->theDefaultTraffic = traffic;  // the pointers hold the objects from now on
    preferences->theDefaultBarrier = barrier;
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    // The ids are taken while the objects are still held; after the Forget below the pointers may
    // no longer be used.
    const OdObjId trafficId = traffic->GetObjId();
    const OdObjId barrierId = barrier->GetObjId();
    preferences->Forget();  // releases the two default objects as well
    // The parent has closed the run before it forks, so the child reads what was committed and not
    // objects left in this process.
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    // The child cannot report through the parent's GoogleTest state, since it has its own copy of
    // it. The names therefore travel in a file.
    const std::string report = (dir / "differences.txt").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reads with its own handle; its report goes to the file, its verdict to the
        // exit code.
        int code = 0;
        OdBase* childBase = nullptr;
        // Here a result above 0 means success, unlike Assign and Get, where 0 does. Exit code 10
        // says that the base could not be opened.
        if (root->GetBase(OdString(""), OdString(kDatabase), 1, childBase, 0, nullptr) <= 0) {
            // _exit ends the child at once, without exit handlers or destructors. A return or exit
            // would let the child run the fixture's cleanup and the rest of the test program a
            // second time.
            _exit(10);
        }
        FPreferencesAllSet extent(childBase);
        FPreferences* read = nullptr;
        OdLockSpec noLock;
        OdWatchSpec noWatch;
        // The run must hold exactly one preferences object, and it must be readable; anything else
        // ends with code 11. The conditions run left to right, so Get is not tried on an
        // unexpected extent.
        if (extent.GetNum() != 1 || extent.Get(read, 0, OdSTART, &noLock, &noWatch) != 0 ||
            read == nullptr) {
            _exit(11);
        }
        // The expected values are made again by the same function, so nothing but the two ids has
        // to be carried over from the parent's memory.
        FPreferences expected;
        FillDistinct(expected);
        // expected has no default objects whereas read has two, so that part of the comparison is
        // left out and made by id below.
        std::vector<std::string> differences = Differences(*read, expected, false);
        if (read->theDefaultTraffic == nullptr || read->theDefaultTraffic->GetObjId() != trafficId ||
            !SameText(read->theDefaultTraffic->theName, OdString("default traffic")))
            differences.push_back("theDefaultTraffic");
        if (read->theDefaultBarrier == nullptr || read->theDefaultBarrier->GetObjId() != barrierId)
            differences.push_back("theDefaultBarrier");
        {
            // The inner block closes the stream, and with it writes the names out, before _exit,
            // which would not run the stream's destructor.
            std::ofstream out(report);
            for (const std::string& name : differences) out << name << "\n";
        }
        // Code 12 separates "read, but different" from the failures to open (10) and to read (11).
        if (!differences.empty()) code = 12;
        _exit(code);
    }
    int status = 0;
    // Waiting comes before the report is read, so the file is complete, and the child does not
    // remain as a zombie.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code; this line catches that case before WEXITSTATUS
    // is used.
    ASSERT_TRUE(WIFEXITED(status));
    // When the child ended with 10 or 11 there is no report, and the list in the message stays
    // empty; the exit code then tells the cause.
    std::ifstream in(report);
    std::stringstream differences;
    differences << in.rdbuf();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "members that differ:\n" << differences.str();
}

// The engine fills a persistent pointer member with the address an object gives for an identity
// of its class without dictionary (any version); another class gives none.
TEST(Preferences, DefaultObjectsAnswerTheEnginesIdentityOfTheirClass) {
    // Objects without a database are enough, since the answer depends on the class and the address
    // alone.
    FTrafficChoice traffic;
    FBarrier barrier;
    const OdClassId& trafficId = FTrafficChoice::ClassIdentifier.GetLocalClassId();
    const OdClassId& barrierId = FBarrier::ClassIdentifier.GetLocalClassId();
    // The identity is put together by hand from version and class with a null dictionary, the form
    // in which the engine asks.
    EXPECT_EQ(traffic.GetAddressPoint(OdClassIdentifier(trafficId.GetVersion(),
                                                        trafficId.GetClass(), nullptr)),
              &traffic);
    // Version 7 is asked for on purpose: the class number must decide, so that objects described
    // by another class version still get their pointer.
    EXPECT_EQ(traffic.GetAddressPoint(OdClassIdentifier(7, trafficId.GetClass(), nullptr)),
              &traffic);
    // An identity of another class must give null; any address given here would end up in a
    // pointer of the wrong type.
    EXPECT_EQ(traffic.GetAddressPoint(OdClassIdentifier(barrierId.GetVersion(),
                                                        barrierId.GetClass(), nullptr)),
              nullptr);
    // The barrier accepts the very identity that the traffic refused, so the null above came from
    // the mismatch and not from an unusable identity.
    EXPECT_EQ(barrier.GetAddressPoint(OdClassIdentifier(barrierId.GetVersion(),
                                                        barrierId.GetClass(), nullptr)),
              &barrier);
}

// A loaded preferences object holds its default objects in memory; destroying it gives each
// hold back.
TEST_F(StoredPreferences, ReleasingThePreferencesReleasesTheirDefaultObjects) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    auto* traffic = new FTrafficChoice();
    ASSERT_EQ(traffic->Assign(base), 0);
    ASSERT_GE(traffic->Store(OdDEEP), 0);
    auto* preferences = new FPreferences();
    ASSERT_EQ(preferences->Assign(base), 0);
    // The pointer takes over the maker's link, so traffic gets no Forget of its own; releasing the
    // preferences below is enough.
    preferences->theDefaultTraffic = traffic;
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    preferences->Forget();
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    // The run is opened again so that the hold under test comes from loading, not from the
    // assignment above.
    ASSERT_NO_FATAL_FAILURE(OpenRun());
    FPreferencesAllSet extent(base);
    FPreferences* read = nullptr;
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    // Loading the preferences also fills their default object pointers, which is why the traffic
    // can be followed at once.
    ASSERT_EQ(extent.Get(read, 0, OdSTART, &noLock, &noWatch), 0);
    ASSERT_NE(read, nullptr);
    FTrafficChoice* held = read->theDefaultTraffic;
    ASSERT_NE(held, nullptr);
    // The test takes a link of its own. Without it the traffic could be destroyed together with
    // the preferences, and reading its count afterwards would touch freed memory.
    held->Remember();
    // Counted with the test's link included, so the later check needs a drop of exactly one,
    // whatever else holds the object.
    const int links = held->GetLinkCount();
    // 0 means that this was the last link: the preferences object is destroyed, and its destructor
    // gives back the default objects. read must not be used from here on.
    EXPECT_EQ(read->Forget(), 0);
    EXPECT_EQ(held->GetLinkCount(), links - 1);
    held->Forget();
}

}  // namespace
