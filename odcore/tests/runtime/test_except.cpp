// The exception manager of a handle, the local exception object with its pending rate, and the
// mapping of storage-layer codes.
#include <odcore/odbase.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odnote.h>

#include <gtest/gtest.h>

#include <vector>

#include "kerneltest.h"

namespace {

// Records which hook delivered an event: ActionPending stores the value as it is, OnPending stores
// it negated. An 8 that came through a method reference therefore appears in seen as -8.
class Progress : public OdActionCallback {
public:
    int ActionStarting() override {
        ++starts;
        return 0;
    }
    int ActionPending(int value) override {
        seen.push_back(value);
        return answer;
    }
    int ActionTerminated() override {
        ++ends;
        return 0;
    }
    int OnPending(int value) {
        seen.push_back(-value);
        return 0;
    }
    int starts = 0;
    int ends = 0;
    int answer = 0;
    std::vector<int> seen;
};

// Answers 11 only for -300, so that result proves the callback was asked; without it the manager
// answers 0.
class Errors : public OdExceptionCallback {
public:
    int Error(int code) override { return code == -300 ? 11 : 0; }
    int Information(OdInformation& info) override {
        ++infos;
        return info.value;
    }
    int infos = 0;
};

TEST(ExcMgrTest, RateStartsAtZeroAndPendingHooksRaiseIt) {
    OdExcMgr manager(nullptr);
    EXPECT_EQ(manager.GetPendingRate(), 0u);
    Progress progress;
    // This reference has a target but no member to call. Installing it as the starting hook leaves
    // the rate at 0; only the pending hook and the action callback below raise it.
    OdMethodRef starting(&progress, static_cast<OdCallbackPlainMember>(nullptr));
    manager.ChangeActionStarting(starting);
    EXPECT_EQ(manager.GetPendingRate(), 0u);
    manager.SetActionPending(&progress, static_cast<OdCallbackValueMember>(&Progress::OnPending));
    EXPECT_EQ(manager.GetPendingRate(), 1u);
    // Back to 0, so that the 1 read next can come only from installing the action callback.
    manager.SetPendingRate(0);
    EXPECT_EQ(manager.ChangeActionCallback(&progress), nullptr);
    EXPECT_EQ(manager.GetPendingRate(), 1u);
    EXPECT_EQ(manager.ChangeActionCallback(nullptr), &progress);
}

TEST(ExcMgrTest, MethodReferencesShadowTheCallbackObject) {
    OdExcMgr manager(nullptr);
    Progress progress;
    manager.SetActionCallback(&progress);
    EXPECT_EQ(manager.ActionStarting(), 0);
    EXPECT_EQ(manager.ActionPending(5), 0);
    EXPECT_EQ(progress.seen, std::vector<int>{5});

    // A pending method with a target but no member yields 0 and hides the action callback.
    Progress other;
    // The cast gives the null pointer a member type, which selects the constructor for value
    // members.
    OdMethodRef bare(&other, static_cast<OdCallbackValueMember>(nullptr));
    const OdMethodRef previous = manager.ChangeActionPending(bare);
    EXPECT_FALSE(previous.HasTarget());
    // If the action callback were still asked, this 3 would be the result of the next call and 6
    // would be added to seen.
    progress.answer = 3;
    EXPECT_EQ(manager.ActionPending(6), 0);
    EXPECT_EQ(progress.seen, std::vector<int>{5});

    manager.SetActionPending(&other, static_cast<OdCallbackValueMember>(&Progress::OnPending));
    EXPECT_EQ(manager.ActionPending(8), 0);
    EXPECT_EQ(other.seen, std::vector<int>{-8});
    // Only the pending event was redirected, so the end of the action still reaches the action
    // callback.
    EXPECT_EQ(manager.ActionTerminated(), 0);
    EXPECT_EQ(progress.ends, 1);
}

TEST(ExcMgrTest, ErrorsAndInformationReachTheExceptionCallbackOrTheDefault) {
    OdExcMgr manager(nullptr);
    OdInformation info;
    info.value = 17;
    // With no exception callback installed the default answers 0, even for the information object
    // that carries 17.
    EXPECT_EQ(manager.Error(-300), 0);
    EXPECT_EQ(manager.Information(info), 0);
    Errors errors;
    manager.SetExceptionCallback(&errors);
    EXPECT_EQ(manager.Error(-300), 11);
    EXPECT_EQ(manager.Information(info), 17);
    EXPECT_EQ(manager.ChangeExceptionCallback(nullptr), &errors);
    OdVersionInfo version;
    EXPECT_EQ(manager.DetermineObjectConversion(version), 0);
}

// Connects a handle and installs progress in its exception manager, so that events raised on
// except can be observed in progress.
class LocalExceptTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        base = std::make_unique<OdBase>();
        ASSERT_EQ(base->Connect(OdString("")), 0);
        except = base->GetExcept();
        ASSERT_NE(except, nullptr);
        base->GetExcMgr()->SetActionCallback(&progress);
    }
    void TearDown() override {
        // The handle goes first, while progress still lives: its manager points to progress, and
        // as the later member progress would otherwise be destroyed before base.
        base.reset();
        KernelTest::TearDown();
    }

    // Runs one whole action with pending values 1 to 10 and returns the ten answers; progress.seen
    // then holds just the values passed on. The starts and ends counters keep adding up over
    // several runs.
    std::vector<int> RunTen() {
        progress.seen.clear();
        std::vector<int> results;
        except->ActionStarting();
        for (short i = 1; i <= 10; ++i) results.push_back(except->ActionPending(i));
        except->ActionTerminated();
        return results;
    }

    std::unique_ptr<OdBase> base;
    OdExcept* except = nullptr;
    Progress progress;
};

TEST_F(LocalExceptTest, PendingRateThinsOutEvents) {
    struct Case {
        uint32_t rate;
        std::vector<int> delivered;
    };
    // At rate n the first event is delivered and then every nth after it. Rate 4 gives 1, 5 and 9,
    // since 13 lies beyond the ten events; rate 0 delivers none.
    const Case cases[] = {
        {3, {1, 4, 7, 10}},
        {0, {}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {4, {1, 5, 9}},
    };
    for (const Case& c : cases) {
        base->GetExcMgr()->SetPendingRate(c.rate);
        RunTen();
        EXPECT_EQ(progress.seen, c.delivered) << "rate " << c.rate;
        EXPECT_EQ(except->GetPendingRate(), c.rate);
    }
    // One start and one end for each of the four rates, rate 0 included: the rate thins out
    // pending events only.
    EXPECT_EQ(progress.starts, 4);
    EXPECT_EQ(progress.ends, 4);
}

TEST_F(LocalExceptTest, AnAnswerOfFourSticksUntilTheNextAction) {
    base->GetExcMgr()->SetPendingRate(1);
    progress.answer = 4;
    // Event 1 is delivered and answered with 4; the other nine return 4 without reaching the
    // callback.
    const std::vector<int> results = RunTen();
    EXPECT_EQ(progress.seen, std::vector<int>{1});
    EXPECT_EQ(results, std::vector<int>(10, 4));
    progress.answer = 0;
    // The ActionStarting in this run lifts the 4, so all ten events are delivered again.
    RunTen();
    EXPECT_EQ(progress.seen.size(), 10u);

    // Other answers hold only until an event is not passed on.
    base->GetExcMgr()->SetPendingRate(2);
    // Rate 2 passes on events 1, 3, 5, 7 and 9, which return 1; those held back between them
    // return 0.
    progress.answer = 1;
    EXPECT_EQ(RunTen(), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(LocalExceptTest, DisabledEventsCallNothingButInformation) {
    Errors errors;
    base->GetExcMgr()->SetExceptionCallback(&errors);
    except->SetFlags(0);
    // Rate 1 and answer 5 would make any event that got past the cleared flags visible, in seen or
    // as a result.
    base->GetExcMgr()->SetPendingRate(1);
    progress.answer = 5;
    EXPECT_EQ(except->ActionStarting(), 0);
    EXPECT_EQ(except->ActionPending(1), 0);
    EXPECT_EQ(except->ActionTerminated(), 0);
    EXPECT_EQ(progress.starts + progress.ends + static_cast<int>(progress.seen.size()), 0);
    OdInformation info;
    info.value = 3;
    EXPECT_EQ(except->Information(info), 3);
    EXPECT_EQ(errors.infos, 1);
    EXPECT_EQ(except->GetServiceKind(), 0xAA60);
    EXPECT_EQ(except->DisableFurtherEvents(), 0);
    EXPECT_EQ(except->EnableFurtherEvents(), 0);
}

TEST_F(LocalExceptTest, ConfiguredRateIsReadForNewHandles) {
    // The setting has to be in place before the handle is made. The manager built without a handle
    // stays at 0 although the setting still stands.
    Set("actionPendingRate", "5");
    OdBase other;
    EXPECT_EQ(other.GetExcMgr()->GetPendingRate(), 5u);
    OdExcMgr detached(nullptr);
    EXPECT_EQ(detached.GetPendingRate(), 0u);
}

TEST(ErrorMappingTest, TranslatesStorageCodes) {
    struct Case {
        int code, operational, file;
    };
    // The two mappings differ by code: -333 passes unchanged through the operational one but
    // becomes -2038 in the file one. Codes without a translation, such as -999, come back as they
    // are, and 313 becomes 2034 just as -313 becomes -2034.
    const Case cases[] = {
        {-2018, -2017, -2017}, {-333, -333, -2038}, {-332, -2032, -2039}, {-331, -2099, -331},
        {-326, -2099, -326},   {-325, -2099, -325}, {-324, -2017, -324},  {-322, -2030, -2030},
        {-321, -2032, -2032},  {-317, -317, -2039},    {-316, -316, -2032},  {-314, -2032, -2032},
        {-313, -2034, -2034},  {-312, -312, -2033}, {-309, -309, -2032},  {-306, -306, -2032},
        {-305, -2040, -2032},  {-304, -304, -2031}, {-302, -302, -2031},  {-301, -301, -2035},
        {0, 0, 0},             {313, 2034, 2034},   {-999, -999, -999},
    };
    for (const Case& c : cases) {
        // A new handle for each row, because a handle remembers the first error it mapped.
        OdBase a;
        EXPECT_EQ(a.MapOperationalErrorCodes(c.code), c.operational) << c.code;
        EXPECT_EQ(a.MapFileErrorCodes(c.code), c.file) << c.code;
    }
}

TEST(ErrorMappingTest, TheFirstErrorStaysRecordedUntilASuccess) {
    OdBase a;
    EXPECT_EQ(a.MapFileErrorCodes(-317), -2039);
    // The code as it was before mapping is recorded, -317 and not -2039.
    EXPECT_EQ(a.GetLastBaseError(), -317);
    OdBase b;
    b.MapOperationalErrorCodes(-321);
    // The second error is mapped but does not replace the recorded -321; only the 0 below clears
    // it.
    b.MapOperationalErrorCodes(-313);
    EXPECT_EQ(b.GetLastBaseError(), -321);
    b.MapOperationalErrorCodes(0);
    EXPECT_EQ(b.GetLastBaseError(), 0);
}

}  // namespace
