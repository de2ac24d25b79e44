// The client object manager: descriptors made and deleted with their registrations, the tree
// release along references, the clean-up of a transaction and the file-transaction generation.
#include <odcore/odobjmgr.h>

#include <odstore/transact.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

OdRef Ref(uint32_t low) { return OdRef(OdObjId(0, low), 0, OdClassId(60, 0)); }

class ObjMgrTest : public testing::Test {
protected:
    int Register(uint32_t low, uint32_t t, uint16_t mode, OdDepthMode depth = OdFLAT,
                 OdObjDesc** out = nullptr) {
        OdLockDesc lock(mode, depth, t);
        OdObjDesc* descriptor = nullptr;
        int r = manager.RegisterClient(Ref(low), t, descriptor,
                                       mode == OdLOCK_NONE ? nullptr : &lock, nullptr, 0, 1,
                                       nullptr, nullptr);
        if (out) *out = descriptor;
        return r;
    }
    OdObjDesc* Find(uint32_t low) {
        OdObjDesc* found = nullptr;
        return manager.SearchInfo(Ref(low), found) == 0 ? found : nullptr;
    }

    OdObjMgr manager{nullptr};
};

TEST_F(ObjMgrTest, FirstRegistrationMakesTheDescriptor) {
    OdObjDesc* descriptor = nullptr;
    EXPECT_EQ(Register(5, 1, OdLOCK_NONE, OdFLAT, &descriptor), OdNEW_OBJECT_DESC);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(Register(5, 2, OdLOCK_NONE), 0);
    EXPECT_EQ(manager.GetDescCount(), 1u);
    EXPECT_EQ(Find(5), descriptor);
    EXPECT_EQ(manager.UnregisterClient(Ref(5), 1, 1), 0);
    EXPECT_EQ(manager.UnregisterClient(Ref(5), 2, 1), 0);
    EXPECT_EQ(manager.GetDescCount(), 0u);
    EXPECT_EQ(manager.UnregisterClient(Ref(5), 2, 1), OdERR_NO_OBJECT_ENTRY);
}

TEST_F(ObjMgrTest, DescriptorsStayInReferenceOrder) {
    for (uint32_t low : {9u, 2u, 7u, 4u}) ASSERT_EQ(Register(low, 1, OdLOCK_NONE), 2701);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < manager.GetDescCount(); ++i) {
        OdObjDesc* d = nullptr;
        ASSERT_EQ(manager.GetDescAt(i, d), 0);
        EXPECT_GT(d->GetRef()->GetObjId().GetLow(), previous);
        previous = d->GetRef()->GetObjId().GetLow();
    }
    OdObjDesc* past = nullptr;
    EXPECT_NE(manager.GetDescAt(4, past), 0);
}

// The order is high word, low word, then database number; the class id plays no part. The
// references sit at the edges of each field, where a packed key would carry into its neighbour.
TEST_F(ObjMgrTest, DescriptorsAreFoundByHighLowAndDatabase) {
    struct Key {
        uint16_t high;
        uint32_t low;
        uint16_t database;
    };
    const Key sorted[] = {
        {0, 0, 1},          {0, 0, 0xFFFF},          {0, 1, 0},
        {0, 0xFFFFFFFF, 0}, {0, 0xFFFFFFFF, 0xFFFF}, {1, 0, 0},
        {1, 0, 2},          {0x8000, 7, 0},          {0xFFFF, 0xFFFFFFFF, 0xFFFF},
    };
    const int insertion[] = {4, 8, 0, 6, 2, 7, 1, 5, 3};
    auto ref = [](const Key& k, uint16_t classNumber = 60) {
        return OdRef(OdObjId(k.high, k.low), k.database, OdClassId(classNumber, 0));
    };
    for (int i : insertion) {
        OdObjDesc* d = nullptr;
        ASSERT_EQ(manager.RegisterClient(ref(sorted[i]), 1, d, nullptr, nullptr, 0, 1, nullptr,
                                         nullptr),
                  OdNEW_OBJECT_DESC)
            << i;
    }
    ASSERT_EQ(manager.GetDescCount(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        OdObjDesc* at = nullptr;
        ASSERT_EQ(manager.GetDescAt(i, at), 0);
        const OdRef* r = at->GetRef();
        EXPECT_EQ(r->GetObjId().GetHigh(), sorted[i].high);
        EXPECT_EQ(r->GetObjId().GetLow(), sorted[i].low);
        EXPECT_EQ(r->GetDatabase(), sorted[i].database);
        OdObjDesc* found = nullptr;
        ASSERT_EQ(manager.SearchInfo(ref(sorted[i], 61), found), 0);
        EXPECT_EQ(found, at);
    }
    const Key missing[] = {{0, 0, 0}, {0, 0, 2}, {0, 2, 0}, {0, 1, 1}, {1, 0, 1},
                           {1, 1, 0}, {2, 0, 0}, {0x8000, 6, 0xFFFF}, {0xFFFF, 0xFFFFFFFF, 0xFFFE}};
    for (const Key& k : missing) {
        OdObjDesc* found = nullptr;
        EXPECT_EQ(manager.SearchInfo(ref(k), found), OdERR_NO_OBJECT_ENTRY)
            << k.high << ":" << k.low << "/" << k.database;
    }
    // A registration between two others lands in its place.
    OdObjDesc* d = nullptr;
    ASSERT_EQ(manager.RegisterClient(ref({0, 0, 2}), 1, d, nullptr, nullptr, 0, 1, nullptr,
                                     nullptr),
              OdNEW_OBJECT_DESC);
    OdObjDesc* second = nullptr;
    ASSERT_EQ(manager.GetDescAt(1, second), 0);
    EXPECT_EQ(second, d);
    // Dropping one leaves the others where the search finds them.
    ASSERT_EQ(manager.UnregisterClient(ref(sorted[5]), 1, 1), 0);
    for (int i = 0; i < 9; ++i) {
        OdObjDesc* found = nullptr;
        EXPECT_EQ(manager.SearchInfo(ref(sorted[i]), found), i == 5 ? OdERR_NO_OBJECT_ENTRY : 0)
            << i;
    }
}

// Long runs of registrations and releases at the front, the back and in between: the list
// keeps its order and finds every descriptor it holds, and none it dropped.
TEST_F(ObjMgrTest, ManyDescriptorsStayOrderedThroughInsertionsAndRemovals) {
    struct Case {
        const char* name;
        std::vector<uint32_t> registered;  // in this order
        std::vector<uint32_t> dropped;     // then these, in this order
    };
    auto range = [](uint32_t from, uint32_t to, int step) {
        std::vector<uint32_t> v;
        for (int64_t i = from; step > 0 ? i <= to : i >= to; i += step)
            v.push_back(static_cast<uint32_t>(i));
        return v;
    };
    std::vector<uint32_t> alternating;
    for (uint32_t i = 0; i < 100; ++i) alternating.push_back(i % 2 ? 1000 + i : 1000 - i);
    const Case cases[] = {
        {"descending, dropped from the front", range(300, 1, -1), range(1, 290, 1)},
        {"ascending, dropped from the back", range(1, 300, 1), range(300, 11, -1)},
        {"descending, dropped from the back", range(300, 1, -1), range(300, 150, -1)},
        {"alternating ends, dropped in between", alternating, range(980, 1020, 1)},
        {"front then back then front", [] {
             std::vector<uint32_t> v;
             for (uint32_t i = 0; i < 60; ++i) v.push_back(500 - i);
             for (uint32_t i = 0; i < 60; ++i) v.push_back(600 + i);
             for (uint32_t i = 0; i < 60; ++i) v.push_back(400 - i);
             return v;
         }(), range(341, 500, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdObjMgr fresh(nullptr);
        for (uint32_t low : c.registered) {
            OdObjDesc* d = nullptr;
            ASSERT_EQ(fresh.RegisterClient(Ref(low), 1, d, nullptr, nullptr, 0, 1, nullptr,
                                           nullptr),
                      OdNEW_OBJECT_DESC)
                << low;
        }
        std::vector<uint32_t> kept = c.registered;
        for (uint32_t low : c.dropped) {
            auto at = std::find(kept.begin(), kept.end(), low);
            if (at == kept.end()) continue;
            kept.erase(at);
            ASSERT_EQ(fresh.UnregisterClient(Ref(low), 1, 1), 0) << low;
        }
        std::sort(kept.begin(), kept.end());
        ASSERT_EQ(fresh.GetDescCount(), kept.size());
        for (uint32_t i = 0; i < kept.size(); ++i) {
            OdObjDesc* d = nullptr;
            ASSERT_EQ(fresh.GetDescAt(i, d), 0);
            EXPECT_EQ(d->GetRef()->GetObjId().GetLow(), kept[i]) << i;
        }
        for (uint32_t low : c.registered) {
            OdObjDesc* found = nullptr;
            const bool held = std::binary_search(kept.begin(), kept.end(), low);
            EXPECT_EQ(fresh.SearchInfo(Ref(low), found), held ? 0 : OdERR_NO_OBJECT_ENTRY)
                << low;
        }
        // After the removals the list still takes new descriptors at both ends.
        for (uint32_t low : {0u, 5000u}) {
            OdObjDesc* d = nullptr;
            ASSERT_EQ(fresh.RegisterClient(Ref(low), 1, d, nullptr, nullptr, 0, 1, nullptr,
                                           nullptr),
                      OdNEW_OBJECT_DESC);
        }
        OdObjDesc* first = nullptr;
        OdObjDesc* last = nullptr;
        ASSERT_EQ(fresh.GetDescAt(0, first), 0);
        ASSERT_EQ(fresh.GetDescAt(fresh.GetDescCount() - 1, last), 0);
        EXPECT_EQ(first->GetRef()->GetObjId().GetLow(), 0u);
        EXPECT_EQ(last->GetRef()->GetObjId().GetLow(), 5000u);
    }
}

// Flat read and write locks of a few owners on a few objects, as the lock tables must answer
// them: a request is refused while another owner holds a conflicting entry (write against
// anything), the same request of the same owner joins its entry, a release takes one count off
// the owner's entry of that mode and fails without one, and an object keeps its descriptor
// exactly while it holds an entry.
class LockModel {
public:
    // Per object: (owner, mode) -> count, in the order of the tuples.
    using Entries = std::map<std::pair<uint32_t, uint16_t>, uint32_t>;

    int Grant(uint32_t object, uint32_t owner, uint16_t mode) {
        auto at = held.find(object);
        if (at != held.end()) {
            for (const auto& [key, count] : at->second) {
                if (key.first == owner) continue;
                if (key.second == OdLOCK_WRITE || mode == OdLOCK_WRITE) return OdERR_LOCK_REFUSED;
            }
        }
        const bool known = at != held.end();
        ++held[object][{owner, mode}];
        return known ? 0 : OdNEW_OBJECT_DESC;
    }
    int Release(uint32_t object, uint32_t owner, uint16_t mode) {
        auto at = held.find(object);
        if (at == held.end()) return OdERR_UNLOCK_FAILED;
        auto entry = at->second.find({owner, mode});
        if (entry == at->second.end()) return OdERR_UNLOCK_FAILED;
        if (--entry->second == 0) at->second.erase(entry);
        if (at->second.empty()) held.erase(at);
        return 0;
    }
    uint32_t Objects() const { return static_cast<uint32_t>(held.size()); }
    // The entries of an object (empty for none).
    const Entries& EntriesOf(uint32_t object) const {
        static const Entries none;
        auto at = held.find(object);
        return at == held.end() ? none : at->second;
    }

private:
    std::map<uint32_t, Entries> held;
};

// Grants and releases through the manager and the model side by side, checking every answer
// and, now and then, every descriptor's entries and client infos against the model. Most
// releases name an entry that is held, the others a random one.
void RunAgainstModel(OdObjMgr& manager, LockModel& model, std::mt19937& random, int steps,
                     uint32_t objects, uint32_t owners) {
    std::uniform_int_distribution<uint32_t> object(1, objects);
    std::uniform_int_distribution<uint32_t> owner(1, owners);
    std::uniform_int_distribution<int> choice(0, 9);
    for (int step = 0; step < steps; ++step) {
        const uint32_t low = object(random);
        uint32_t t = owner(random);
        uint16_t mode = choice(random) < 2 ? OdLOCK_WRITE : OdLOCK_READ;
        const bool grant = choice(random) < 5;
        const LockModel::Entries& entries = model.EntriesOf(low);
        if (!grant && !entries.empty() && choice(random) < 8) {
            auto pick = entries.begin();
            std::uniform_int_distribution<size_t> which(0, entries.size() - 1);
            std::advance(pick, which(random));
            t = pick->first.first;
            mode = pick->first.second;
        }
        OdLockDesc lock(mode, OdFLAT, t);
        if (grant) {
            OdObjDesc* descriptor = nullptr;
            const int r = manager.RegisterClient(Ref(low), t, descriptor, &lock, nullptr, 0, 0,
                                                 nullptr, nullptr);
            ASSERT_EQ(r, model.Grant(low, t, mode)) << "grant, step " << step;
        } else {
            const int r = manager.UnLockWatchTree(Ref(low), &lock, nullptr, nullptr, 1);
            ASSERT_EQ(r, model.Release(low, t, mode)) << "release, step " << step;
        }
        ASSERT_EQ(manager.GetDescCount(), model.Objects()) << "step " << step;
        if (step % 97 != 0) continue;
        for (uint32_t i = 0; i < manager.GetDescCount(); ++i) {
            OdObjDesc* at = nullptr;
            ASSERT_EQ(manager.GetDescAt(i, at), 0);
            OdObjectDesc* level0 = at->GetObjectDesc();
            const uint32_t listed = level0->GetRef()->GetObjId().GetLow();
            LockModel::Entries listedEntries;
            std::map<uint32_t, uint32_t> locksOf;
            for (int n = 0; OdLockListEntry* e = level0->LockAt(n); ++n) {
                const auto key = std::make_pair(e->owner, e->mode);
                ASSERT_TRUE(listedEntries.emplace(key, e->count).second)
                    << "two entries of one owner and mode on object " << listed;
                locksOf[e->owner] += e->count;
            }
            ASSERT_EQ(listedEntries, model.EntriesOf(listed))
                << "object " << listed << ", step " << step;
            for (const auto& [holder, count] : locksOf) {
                const OdClientInfo* info = level0->FindClientInfo(holder);
                ASSERT_NE(info, nullptr) << holder;
                EXPECT_EQ(info->locks, count) << holder;
            }
            EXPECT_EQ(level0->ClientInfoAt(static_cast<int>(locksOf.size())), nullptr);
        }
    }
}

// Descriptors, lock entries and client infos are made and dropped on every grant and release,
// and their memory is handed out again: long runs of both keep every answer right.
TEST_F(ObjMgrTest, ManyGrantAndReleaseCyclesAnswerAsTheModel) {
    struct Case {
        const char* name;
        uint32_t objects;
        uint32_t owners;
    };
    const Case cases[] = {
        {"few objects: conflicts, joins and upgrades", 4, 3},
        {"many objects: descriptors made and dropped", 300, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdObjMgr fresh(nullptr);
        LockModel model;
        std::mt19937 random(20261216);
        RunAgainstModel(fresh, model, random, 20000, c.objects, c.owners);
    }
}

// Entries granted on one thread and released on another, then granted again on the first: the
// memory each thread hands back serves the other's later grants.
TEST_F(ObjMgrTest, GrantsAndReleasesOnDifferentThreadsAnswerAsTheModel) {
    LockModel model;
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::thread worker([&] { RunAgainstModel(manager, model, random, 3000, 200, 4); });
        worker.join();
        RunAgainstModel(manager, model, random, 3000, 200, 4);
    }
}

TEST_F(ObjMgrTest, ARefusedLockOnANewDescriptorRemovesIt) {
    ASSERT_EQ(Register(5, 1, OdLOCK_EXCLUSIVE), OdNEW_OBJECT_DESC);
    OdObjDesc* descriptor = reinterpret_cast<OdObjDesc*>(this);
    OdClientInfo* info = reinterpret_cast<OdClientInfo*>(this);
    OdLockDesc lock(OdLOCK_READ, OdFLAT, 2);
    EXPECT_EQ(manager.RegisterClient(Ref(5), 2, descriptor, &lock, nullptr, 0, 1, nullptr, &info),
              OdERR_LOCK_REFUSED);
    EXPECT_NE(descriptor, nullptr);  // existing descriptor: it stays
    // A new object whose first grant fails leaves nothing.
    OdObjMgr strict(nullptr);
    struct Refuse : OdClassLockRegistry {
        int RegisterObjectLock(OdObjectDesc&, const OdLockDesc&) override {
            return OdERR_CLASS_LOCK_REFUSED;
        }
        int UnRegisterObjectLock(OdObjectDesc&, const OdLockDesc&) override { return 0; }
    } refuse;
    strict.SetClassLocks(&refuse);
    EXPECT_EQ(strict.RegisterClient(Ref(6), 2, descriptor, &lock, nullptr, 0, 1, nullptr, &info),
              OdERR_CLASS_LOCK_REFUSED);
    EXPECT_EQ(descriptor, nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(strict.GetDescCount(), 0u);
}

TEST_F(ObjMgrTest, UnLockWatchOfAnUnregisteredObject) {
    OdLockSpec lock(OdLOCK_READ, OdFLAT);
    OdWatchSpec watch(OdWATCH_STORE, OdFLAT);
    EXPECT_EQ(manager.UnLockWatch(Ref(5), &lock, nullptr), OdERR_UNLOCK_FAILED);
    EXPECT_EQ(manager.UnLockWatch(Ref(5), nullptr, &watch), OdERR_UNWATCH_FAILED);
    EXPECT_EQ(manager.UnLockWatch(Ref(5), &lock, &watch), OdERR_UNLOCK_FAILED);
    OdLockSpec none;
    EXPECT_EQ(manager.UnLockWatch(Ref(5), &none, nullptr), 0);
}

TEST_F(ObjMgrTest, UnLockWatchReleasesTheCurrentTransactionsLock) {
    manager.SetCurrentTransaction(4);
    ASSERT_EQ(Register(5, 4, OdLOCK_WRITE), OdNEW_OBJECT_DESC);
    ASSERT_EQ(manager.UnregisterClient(Ref(5), 4, 1), 0);  // still held by its lock
    ASSERT_NE(Find(5), nullptr);
    OdLockSpec lock(OdLOCK_WRITE, OdFLAT);
    EXPECT_EQ(manager.UnLockWatch(Ref(5), &lock, nullptr), 0);
    EXPECT_EQ(Find(5), nullptr);  // nothing left on it
}

TEST_F(ObjMgrTest, CleanDropsATransactionEverywhere) {
    ASSERT_EQ(Register(1, 7, OdLOCK_READ), OdNEW_OBJECT_DESC);
    ASSERT_EQ(Register(2, 7, OdLOCK_WRITE), OdNEW_OBJECT_DESC);
    ASSERT_EQ(Register(3, 7, OdLOCK_READ_SHARED), OdNEW_OBJECT_DESC);
    ASSERT_EQ(Register(3, 8, OdLOCK_NONE), 0);
    EXPECT_EQ(manager.Clean(7), 0);
    ASSERT_EQ(manager.GetDescCount(), 1u);
    OdObjDesc* shared = Find(3);
    ASSERT_NE(shared, nullptr);
    auto* level0 = shared->GetObjectDesc();
    EXPECT_EQ(level0->FindClientInfo(7), nullptr);
    EXPECT_NE(level0->FindClientInfo(8), nullptr);
    EXPECT_FALSE(level0->HasLocks());
    EXPECT_EQ(manager.Clean(7), 0);  // nothing more to drop
}

// A performed operation's last steps in one: the same answer, descriptors, clients, locks and
// pins as UnregisterClient followed by Unpin, on twin managers.
TEST_F(ObjMgrTest, UnregisterAndUnpinLeaveWhatTheTwoStepsLeave) {
    struct Registration {
        uint32_t low;
        uint32_t t;
        uint16_t mode;
        uint16_t loadFlag = 0;
    };
    struct Case {
        const char* name;
        std::vector<Registration> registered;
        std::vector<uint32_t> pins;       // objects pinned, once per element
        std::vector<uint32_t> unpinned;   // then unregistered by transaction 3: the pin holds
        uint32_t low;                     // the reference dropped by transaction 3
        uint32_t pinned;                  // the descriptor unpinned; 0: none
    };
    const Case cases[] = {
        {"the operation's own object goes", {{5, 3, OdLOCK_NONE}}, {5}, {}, 5, 5},
        {"another client keeps it", {{5, 3, OdLOCK_NONE}, {5, 4, OdLOCK_NONE}}, {5}, {}, 5, 5},
        {"pinned twice it stays", {{5, 3, OdLOCK_NONE}}, {5, 5}, {}, 5, 5},
        {"a lock keeps it", {{5, 3, OdLOCK_WRITE}}, {5}, {}, 5, 5},
        {"a load keeps its client", {{5, 3, OdLOCK_NONE, 1}}, {5}, {}, 5, 5},
        {"between other objects", {{2, 3, OdLOCK_NONE}, {5, 3, OdLOCK_NONE}, {9, 3, OdLOCK_NONE}},
         {5}, {}, 5, 5},
        {"the reference names an object before the pinned one",
         {{5, 3, OdLOCK_NONE}, {7, 3, OdLOCK_NONE}}, {7}, {7}, 5, 7},
        {"the reference names an object after the pinned one",
         {{2, 3, OdLOCK_NONE}, {5, 3, OdLOCK_NONE}}, {2}, {2}, 5, 2},
        {"a reference without descriptor", {{5, 3, OdLOCK_NONE}}, {5}, {5}, 9, 5},
        {"nothing pinned", {{5, 3, OdLOCK_NONE}, {6, 3, OdLOCK_NONE}}, {}, {}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdObjMgr twoSteps(nullptr);
        OdObjMgr joined(nullptr);
        for (OdObjMgr* m : {&twoSteps, &joined}) {
            for (const Registration& g : c.registered) {
                OdLockDesc lock(g.mode, OdFLAT, g.t);
                OdObjDesc* descriptor = nullptr;
                ASSERT_GE(m->RegisterClient(Ref(g.low), g.t, descriptor,
                                            g.mode == OdLOCK_NONE ? nullptr : &lock, nullptr, 0,
                                            g.loadFlag, nullptr, nullptr),
                          0);
            }
            for (uint32_t low : c.pins) {
                OdObjDesc* found = nullptr;
                ASSERT_EQ(m->SearchInfo(Ref(low), found), 0);
                m->Pin(found->GetObjectDesc());
            }
            for (uint32_t low : c.unpinned) ASSERT_EQ(m->UnregisterClient(Ref(low), 3, 0), 0);
        }
        auto pinnedIn = [&](OdObjMgr& m) -> OdObjectDesc* {
            OdObjDesc* found = nullptr;
            if (c.pinned == 0 || m.SearchInfo(Ref(c.pinned), found) != 0) return nullptr;
            return found->GetObjectDesc();
        };
        OdObjectDesc* oldPinned = pinnedIn(twoSteps);
        const int oldResult = twoSteps.UnregisterClient(Ref(c.low), 3, 0);
        twoSteps.Unpin(oldPinned);
        EXPECT_EQ(joined.UnregisterAndUnpin(Ref(c.low), 3, 0, pinnedIn(joined)), oldResult);

        // What each manager holds now: every descriptor in order, with its clients, locks and
        // pin.
        auto state = [](OdObjMgr& m) {
            std::vector<std::string> lines;
            for (uint32_t i = 0; i < m.GetDescCount(); ++i) {
                OdObjDesc* d = nullptr;
                EXPECT_EQ(m.GetDescAt(i, d), 0);
                OdObjectDesc* level0 = d->GetObjectDesc();
                std::string line = std::to_string(level0->GetRef()->GetObjId().GetLow()) + ":";
                for (int n = 0; OdClientInfo* info = level0->ClientInfoAt(n); ++n)
                    line += " t" + std::to_string(info->transaction) + "/" +
                            std::to_string(info->loads) + "/" + std::to_string(info->locks);
                line += level0->HasLocks() ? " locked" : "";
                line += level0->Pinned() ? " pinned" : "";
                lines.push_back(line);
            }
            return lines;
        };
        EXPECT_EQ(state(joined), state(twoSteps));
        // The pins left are given back alike, and the managers are then alike again.
        for (OdObjMgr* m : {&twoSteps, &joined})
            while (OdObjectDesc* left = pinnedIn(*m)) {
                if (!left->Pinned()) break;
                m->Unpin(left);
            }
        EXPECT_EQ(state(joined), state(twoSteps));
    }
}

// A B C where A -> B -> A (a cycle) and A -> C through an on-demand reference.
class TreeReleaseTest : public ObjMgrTest {
protected:
    void SetUp() override {
        for (uint32_t low : {1u, 2u, 3u}) ASSERT_EQ(Register(low, 1, OdLOCK_NONE), 2701);
        Find(1)->AddRef(Ref(2), 0);
        Find(1)->AddRef(Ref(3), OdREF_ON_DEMAND);
        Find(2)->AddRef(Ref(1), 0);
        // Outside references the walk must skip: another database, no id.
        Find(2)->AddRef(OdRef(OdObjId(0, 3), 4, OdClassId(60, 0)), 0);
        Find(2)->AddRef(OdRef(), 0);
    }
    // Grants the request reached from A along the walk, as the object-tree lock does.
    void LockTree(OdLockDesc& lock, std::initializer_list<std::pair<uint32_t, uint32_t>> edges) {
        OdLockDesc* arg = &lock;
        ASSERT_GE(Find(1)->LockWatch(&arg, nullptr, nullptr), 0);
        for (auto [from, to] : edges) {
            arg = &lock;
            ASSERT_GE(Find(to)->LockWatch(&arg, nullptr, Find(from)), 0);
        }
    }
};

TEST_F(TreeReleaseTest, ADeepLockOverACycleIsReleasedEverywhereOnce) {
    OdLockDesc lock(OdLOCK_READ, OdDEEP, 1);
    LockTree(lock, {{1, 2}, {1, 3}, {2, 1}});
    OdLockDesc release(OdLOCK_READ, OdDEEP, 1);
    release.origin = Find(1)->GetObjectDesc();
    EXPECT_EQ(manager.UnLockWatchTree(Ref(1), &release, nullptr, nullptr, 1), 0);
    for (uint32_t low : {1u, 2u, 3u}) {
        SCOPED_TRACE(low);
        ASSERT_NE(Find(low), nullptr);  // still registered
        EXPECT_FALSE(Find(low)->HasLocks());
        EXPECT_FALSE(Find(low)->IsMarked());
    }
}

TEST_F(TreeReleaseTest, NoOnDemandStopsAtTheLazyReference) {
    OdLockDesc lock(OdLOCK_READ, OdNO_ONDEMAND, 1);
    LockTree(lock, {{1, 2}, {1, 3}});
    OdLockDesc release(OdLOCK_READ, OdNO_ONDEMAND, 1);
    release.origin = Find(1)->GetObjectDesc();
    EXPECT_EQ(manager.UnLockWatchTree(Ref(1), &release, nullptr, nullptr, 1), 0);
    EXPECT_FALSE(Find(1)->HasLocks());
    EXPECT_FALSE(Find(2)->HasLocks());
    EXPECT_TRUE(Find(3)->HasLocks());  // not reached over the on-demand reference
}

TEST_F(ObjMgrTest, GenerationWrapsToOneAndAbortsMarkTheWrittenDescriptors) {
    OdObjDesc* written = nullptr;
    ASSERT_EQ(Register(1, 1, OdLOCK_NONE, OdFLAT, &written), 2701);
    OdObjDesc* older = nullptr;
    ASSERT_EQ(Register(2, 1, OdLOCK_NONE, OdFLAT, &older), 2701);
    TransactionCallback* callback = OdObjMgr::CreateTransactionCallback(&manager, nullptr);
    callback->Started();
    older->SetGeneration(manager.GetGeneration());
    callback->Started();
    written->SetGeneration(manager.GetGeneration());
    callback->Aborted();
    EXPECT_TRUE(written->flags & OdDESC_ABORTED);
    EXPECT_FALSE(older->flags & OdDESC_ABORTED);
    delete callback;

    while (manager.GetGeneration() != 0xFFFF) manager.StartedTransaction();
    manager.StartedTransaction();
    EXPECT_EQ(manager.GetGeneration(), 1);
}

}  // namespace
