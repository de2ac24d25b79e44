// Callback ids, method references and the process registry of watch callbacks.
#include <odcore/odcallback.h>
#include <odcore/odnote.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// A target that records what was called on it.
class Recorder : public OdCallback {
public:
    int Plain() {
        calls.push_back("plain");
        return plainResult;
    }
    int WithNote(OdObjectNote*) {
        calls.push_back("note");
        return noteResult;
    }
    int WithValue(int v) {
        calls.push_back("value:" + std::to_string(v));
        return 0;
    }
    int Notify(OdObjectNote*) override {
        calls.push_back("notify");
        return notifyResult;
    }

    std::vector<std::string> calls;
    int plainResult = 7;
    int noteResult = 0;
    int notifyResult = 0;
};

auto Plain() { return static_cast<OdCallbackPlainMember>(&Recorder::Plain); }
auto Note() { return static_cast<OdCallbackNoteMember>(&Recorder::WithNote); }
auto Value() { return static_cast<OdCallbackValueMember>(&Recorder::WithValue); }

// The first callback of a fresh process gets id 1; GetIDs(5) then returns 2 and the next
// callback gets 7. Checked in a process of its own, since every callback of the test program
// takes an id from the same counter.
TEST(CallbackIdTest, FirstIdsOfTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            OdCallback first;
            failures += first.GetCallbackId() != 1;
            failures += OdCallback::GetIDs(5) != 2;
            OdCallback next;
            failures += next.GetCallbackId() != 7;
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CallbackIdTest, CopiesGetNewIds) {
    Recorder a;
    Recorder b(a);
    EXPECT_NE(a.GetCallbackId(), b.GetCallbackId());
    EXPECT_GT(b.GetCallbackId(), a.GetCallbackId());
}

// Objects made on several threads at once (every object a walk loads is a callback) and runs
// of GetIDs drawn meanwhile never share an id: each run is its own, whole.
TEST(CallbackIdTest, ThreadsDrawDistinctIdsAndWholeRuns) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &drawn] {
            for (int i = 0; i < kRounds; ++i) {
                if (i % 2 == 0) {
                    const OdCallback made;
                    drawn[t].push_back(made.GetCallbackId());
                } else {
                    const uint32_t first = OdCallback::GetIDs(3);
                    for (uint32_t k = 0; k < 3; ++k) drawn[t].push_back(first + k);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<uint32_t> all;
    size_t total = 0;
    for (const auto& ids : drawn) {
        total += ids.size();
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(all.count(0), 0u);
}

TEST(MethodRefTest, CallsFollowTheMembersThatAreSet) {
    Recorder r;
    OdObjectNote note;

    OdMethodRef none;
    EXPECT_EQ(none.Call(), 0);
    EXPECT_EQ(none.Call(&note), 0);
    EXPECT_EQ(none.Call(3), 0);

    // Only a plain member: a value call falls back to it; a note call goes to Notify.
    OdMethodRef plain(&r, Plain());
    EXPECT_EQ(plain.Call(5), 7);
    r.notifyResult = 9;
    EXPECT_EQ(plain.Call(&note), 9);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"plain", "notify"}));

    // Setting the note member keeps the plain member.
    r.calls.clear();
    plain.Set(&r, Note());
    EXPECT_EQ(plain.Call(), 7);
    EXPECT_EQ(plain.Call(&note), 0);
    plain.Set(&r, Value());
    EXPECT_EQ(plain.Call(4), 0);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"plain", "note", "value:4"}));

    // A target without the plain member answers 0 to Call().
    OdMethodRef onlyNote(&r, Note());
    EXPECT_EQ(onlyNote.Call(), 0);
    // Set with a null target clears the target.
    onlyNote.Set(nullptr, Note());
    EXPECT_FALSE(onlyNote.HasTarget());
}

class CallbackRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { registry = OdCallbackMgr::Acquire(); }
    void TearDown() override {
        OdCallbackMgr::Release();
        EXPECT_EQ(OdCallbackMgr::GetRegistry(), nullptr);
    }

    static OdWatchSpec Spec(uint32_t watcher, uint16_t mode, OdCallback* target) {
        OdWatchSpec spec;
        spec.watcherKey = watcher;
        spec.watchMode = mode;
        spec.depthMode = OdSHALLOW;
        if (target) spec.method = OdMethodRef(target, Note());
        return spec;
    }

    OdCallbackMgr* registry = nullptr;
};

TEST_F(CallbackRegistryTest, RegisteringTwiceStoresOneElementCountedTwice) {
    Recorder target;
    const OdWatchSpec spec = Spec(10, 1, &target);
    EXPECT_EQ(registry->Register(spec), 0);
    EXPECT_EQ(registry->Register(spec), 0);
    EXPECT_EQ(registry->GetCount(), 1u);
    EXPECT_EQ(target.GetRegistrationCount(), 2);

    EXPECT_EQ(registry->Unregister(spec), 0);
    EXPECT_EQ(registry->GetCount(), 1u);
    EXPECT_EQ(registry->Unregister(spec), 0);
    EXPECT_EQ(registry->GetCount(), 0u);
    EXPECT_EQ(target.GetRegistrationCount(), 0);
    EXPECT_EQ(registry->Unregister(spec), -2046);
}

TEST_F(CallbackRegistryTest, ErrorsChangeNothing) {
    Recorder target;
    EXPECT_EQ(registry->Register(Spec(1, 1, nullptr)), -2061);
    EXPECT_EQ(registry->GetCount(), 0u);
    ASSERT_EQ(registry->Register(Spec(1, 1, &target)), 0);
    EXPECT_EQ(registry->Unregister(Spec(2, 1, &target)), -2046);
    EXPECT_EQ(registry->GetCount(), 1u);
    EXPECT_EQ(target.GetRegistrationCount(), 1);
    EXPECT_EQ(registry->Unregister(Spec(1, 1, &target)), 0);
}

TEST_F(CallbackRegistryTest, ElementsOfATargetStayUntilItsLastRegistrationGoes) {
    Recorder target;
    const OdWatchSpec a = Spec(1, 1, &target);
    const OdWatchSpec b = Spec(2, 1, &target);
    ASSERT_EQ(registry->Register(a), 0);
    ASSERT_EQ(registry->Register(b), 0);
    EXPECT_EQ(registry->Unregister(a), 0);
    EXPECT_EQ(registry->GetCount(), 2u);
    EXPECT_EQ(registry->Unregister(b), 0);
    EXPECT_EQ(registry->GetCount(), 0u);
}

TEST_F(CallbackRegistryTest, DestroyedTargetsTakeTheirElementsWithThem) {
    Recorder other;
    auto* watcher = new Recorder();
    {
        Recorder target;
        // target is called for watches set for the watcher and for others.
        ASSERT_EQ(registry->Register(Spec(watcher->GetCallbackId(), 1, &target)), 0);
        ASSERT_EQ(registry->Register(Spec(99, 1, &target)), 0);
        ASSERT_EQ(registry->Register(Spec(watcher->GetCallbackId(), 2, &other)), 0);
        ASSERT_EQ(registry->GetCount(), 3u);
    }
    EXPECT_EQ(registry->GetCount(), 1u);
    // A watcher that is no target (count 0) leaves the registry alone when it dies.
    delete watcher;
    EXPECT_EQ(registry->GetCount(), 1u);
    registry->Forget(other.GetCallbackId());
    EXPECT_EQ(registry->GetCount(), 0u);
}

// Objects that are watched and targets at once (as loaded objects are), others watched by
// them, and unregistered watches, destroyed in several orders: after every step the registry
// holds exactly the elements of a model, in order.
TEST_F(CallbackRegistryTest, DestroyedTargetsLeaveExactlyTheElementsOfTheOthers) {
    for (const char* order : {"as made", "reversed", "shuffled"}) {
        SCOPED_TRACE(order);
        constexpr int kTargets = 60;
        std::vector<std::unique_ptr<Recorder>> targets;
        for (int i = 0; i < kTargets; ++i) targets.push_back(std::make_unique<Recorder>());
        // (watcher key, mode, target id) of every element.
        std::set<std::tuple<uint32_t, uint16_t, uint32_t>> model;
        auto add = [&](uint32_t watcher, uint16_t mode, Recorder& target) {
            ASSERT_EQ(registry->Register(Spec(watcher, mode, &target)), 0);
            model.insert({watcher, mode, target.GetCallbackId()});
        };
        for (int i = 0; i < kTargets; ++i) {
            Recorder& self = *targets[i];
            add(self.GetCallbackId(), 1, self);
            add(self.GetCallbackId(), 2, self);
            // Watches set for other objects, and for keys no object has.
            if (i % 3 == 0) add(targets[(i + 7) % kTargets]->GetCallbackId(), 1, self);
            if (i % 5 == 0) add(1000000 + i, 1, self);
        }
        // Unregistering one watch of a target that has others leaves its element: the elements
        // of a target go with its last registration.
        add(targets[4]->GetCallbackId(), 4, *targets[4]);
        ASSERT_EQ(registry->Unregister(Spec(targets[4]->GetCallbackId(), 4, targets[4].get())), 0);
        ASSERT_EQ(registry->GetCount(), model.size());
        std::vector<int> gone(kTargets);
        for (int i = 0; i < kTargets; ++i) gone[i] = i;
        if (std::string(order) == "reversed") std::reverse(gone.begin(), gone.end());
        if (std::string(order) == "shuffled") std::shuffle(gone.begin(), gone.end(), std::mt19937(5));
        for (int i : gone) {
            const uint32_t id = targets[i]->GetCallbackId();
            targets[i].reset();
            for (auto e = model.begin(); e != model.end();)
                e = std::get<0>(*e) == id || std::get<2>(*e) == id ? model.erase(e) : std::next(e);
            ASSERT_EQ(registry->GetCount(), model.size()) << i;
            uint32_t position = 0;
            for (const auto& [watcher, mode, target] : model) {
                OdCallSpec element;
                ASSERT_EQ(registry->Get(position++, &element), 0);
                EXPECT_EQ(element.watcherKey, watcher);
                EXPECT_EQ(element.watchMode, mode);
                EXPECT_EQ(element.targetId, target);
            }
        }
        EXPECT_EQ(registry->GetCount(), 0u);
    }
}

// Registrations that come behind the last element (objects loaded one after another), again
// for the last element, just before it, and in a shuffled order: after every step the registry
// holds exactly the elements of a model, in order, and each target counts its registrations.
TEST_F(CallbackRegistryTest, RegistrationsInAnyOrderKeepTheListSortedAndWhole) {
    constexpr int kTargets = 40;
    std::vector<std::unique_ptr<Recorder>> targets;
    for (int i = 0; i < kTargets; ++i) targets.push_back(std::make_unique<Recorder>());
    std::vector<int> shuffled(kTargets);
    for (int i = 0; i < kTargets; ++i) shuffled[i] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    struct Step {
        uint32_t watcher;
        uint16_t mode;
        int target;
    };
    std::vector<Step> steps;
    for (int i = 0; i < kTargets; ++i) {
        steps.push_back({targets[i]->GetCallbackId(), 1, i});  // behind the last
        steps.push_back({targets[i]->GetCallbackId(), 1, i});  // the last one again
        steps.push_back({targets[i]->GetCallbackId(), 0, i});  // just before the last
        // Same key and mode as the last, another target before and behind it.
        steps.push_back({targets[i]->GetCallbackId(), 1, (i + kTargets - 1) % kTargets});
        steps.push_back({targets[i]->GetCallbackId(), 1, (i + 1) % kTargets});
    }
    for (int i = kTargets; i-- > 0;) steps.push_back({targets[i]->GetCallbackId(), 3, i});
    for (int i : shuffled) steps.push_back({500000u + static_cast<uint32_t>(i), 1, i});

    std::set<std::tuple<uint32_t, uint16_t, uint32_t>> model;
    std::vector<int> registrations(kTargets);
    for (size_t s = 0; s < steps.size(); ++s) {
        const Step& step = steps[s];
        Recorder& target = *targets[step.target];
        ASSERT_EQ(registry->Register(Spec(step.watcher, step.mode, &target)), 0) << s;
        model.insert({step.watcher, step.mode, target.GetCallbackId()});
        ++registrations[step.target];
        ASSERT_EQ(registry->GetCount(), model.size()) << s;
        uint32_t position = 0;
        for (const auto& [watcher, mode, id] : model) {
            OdCallSpec element;
            ASSERT_EQ(registry->Get(position++, &element), 0);
            ASSERT_EQ(std::make_tuple(element.watcherKey, element.watchMode, element.targetId),
                      std::make_tuple(watcher, mode, id))
                << s;
        }
    }
    for (int i = 0; i < kTargets; ++i)
        EXPECT_EQ(targets[i]->GetRegistrationCount(), registrations[i]) << i;
    targets.clear();
    EXPECT_EQ(registry->GetCount(), 0u);
}

// Each registry counts its own targets: a Forget in one registry walks it for a target of its
// own elements, whichever registry counted last, and a registry gone takes only its counts.
TEST_F(CallbackRegistryTest, RegistriesSideBySideForgetByTheirOwnCounts) {
    Recorder shared, onlyHere, onlyThere;
    auto other = std::make_unique<OdCallbackMgr>();
    ASSERT_EQ(other->Register(Spec(60, 1, &onlyThere)), 0);
    ASSERT_EQ(registry->Register(Spec(50, 1, &shared)), 0);
    ASSERT_EQ(registry->Register(Spec(51, 1, &onlyHere)), 0);
    ASSERT_EQ(other->Register(Spec(61, 1, &shared)), 0);
    {
        // A third registry counts the same targets and goes before the others are asked.
        OdCallbackMgr passing;
        ASSERT_EQ(passing.Register(Spec(70, 1, &onlyHere)), 0);
        ASSERT_EQ(passing.Register(Spec(71, 1, &onlyThere)), 0);
        passing.Forget(onlyHere.GetCallbackId());
        EXPECT_EQ(passing.GetCount(), 1u);
    }
    // Asked in turns, each after the other registry counted or forgot.
    other->Forget(onlyHere.GetCallbackId());
    EXPECT_EQ(other->GetCount(), 2u);
    registry->Forget(onlyHere.GetCallbackId());
    EXPECT_EQ(registry->GetCount(), 1u);
    other->Forget(onlyThere.GetCallbackId());
    EXPECT_EQ(other->GetCount(), 1u);
    registry->Forget(onlyThere.GetCallbackId());
    EXPECT_EQ(registry->GetCount(), 1u);
    other->Forget(shared.GetCallbackId());
    EXPECT_EQ(other->GetCount(), 0u);
    // The process registry's own counts outlive the registry that counted first.
    other.reset();
    registry->Forget(shared.GetCallbackId());
    EXPECT_EQ(registry->GetCount(), 0u);
    ASSERT_EQ(registry->Register(Spec(52, 1, &onlyHere)), 0);
    registry->Forget(onlyHere.GetCallbackId());
    EXPECT_EQ(registry->GetCount(), 0u);
}

TEST_F(CallbackRegistryTest, SearchWithoutTargetFindsEveryTarget) {
    Recorder t1, t2, t3;
    ASSERT_EQ(registry->Register(Spec(5, 1, &t1)), 0);
    ASSERT_EQ(registry->Register(Spec(5, 1, &t2)), 0);
    ASSERT_EQ(registry->Register(Spec(5, 1, &t3)), 0);
    ASSERT_EQ(registry->Register(Spec(5, 2, &t1)), 0);
    ASSERT_EQ(registry->Register(Spec(4, 1, &t1)), 0);

    OdWatchSpec found;
    uint32_t position = 0;
    EXPECT_EQ(registry->SearchSpec(Spec(5, 1, nullptr), found, &position), 0);
    EXPECT_EQ(found.watcherKey, 5u);
    EXPECT_NE(registry->SearchSpec(Spec(6, 1, nullptr), found, &position), 0);
    EXPECT_NE(registry->SearchAt(registry->GetCount(), Spec(5, 1, nullptr), &found), 0);

    // The dispatch of an event reaches all three targets of (5, 1) and nobody else.
    OdObjectNote note;
    EXPECT_EQ(OdCallbackMgr::Dispatch(Spec(5, 1, nullptr), &note), 0);
    EXPECT_EQ(t1.calls.size() + t2.calls.size() + t3.calls.size(), 3u);
    EXPECT_EQ(t1.calls.size(), 1u);

    // The first nonzero result ends the dispatch and is its result.
    for (Recorder* r : {&t1, &t2, &t3}) {
        r->calls.clear();
        r->noteResult = 4;
    }
    EXPECT_EQ(OdCallbackMgr::Dispatch(Spec(5, 1, nullptr), &note), 4);
    EXPECT_EQ(t1.calls.size() + t2.calls.size() + t3.calls.size(), 1u);
}

TEST(DefaultConversionTest, MissingDescriptionsConvertAndClearStoreBack) {
    OdVersionInfo info;
    info.storeBack = 1;
    info.conversionContext = 2;
    EXPECT_EQ(defaultExceptionCallback::Instance().DetermineObjectConversion(info), 0);
    EXPECT_EQ(info.storeBack, 0);
    OdExceptionCallback base;
    info.storeBack = 1;
    EXPECT_EQ(base.DetermineObjectConversion(info), 0);
    EXPECT_EQ(info.storeBack, 0);
    EXPECT_EQ(base.Error(-1), 0);
    EXPECT_EQ(base.HandleObjectConversion(info), 0);
}

}  // namespace
