// On-demand sets over stored panels: read-ahead windows loaded in one batch and released again,
// membership of references and objects, and sets without element storage.

#include <odcore/odlockspec.h>
#include <odcore/odondset.h>

#include "../storage/objectstoretest.h"

#include <memory>
#include <set>
#include <vector>

namespace {

// Ten stored panels, each with its position as height, and a set holding one plain reference to
// each. The tests judge the set mostly by the panels' link counts, so whatever a test loads itself
// has to be given back before the counts are compared.
class OnDemandSetTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        for (int32_t i = 0; i < 10; ++i) {
            auto* panel = New<Panel>();
            panel->height = i;
            ASSERT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            // Only the reference is kept. Giving back the fixture's own count here means that
            // counts read later come from loads made by the set or the test.
            panel->Forget();
        }
        set = std::make_unique<OdOnDemandSet>(OdLSET, &base, 0);
        for (const OdRef& r : refs) {
            OdOnDemand ref(r, &base);
            ASSERT_EQ(set->Append(ref), 0);
        }
    }
    void TearDown() override {
        // The set was built on the address of the base, so it goes before the base class takes the
        // database down.
        set.reset();
        ObjectStoreTest::TearDown();
    }
    // The link count of the panel at a position, -1 when it is not in memory.
    int LinkCount(size_t i) {
        OdObject* obj = nullptr;
        // The answer -1 lets callers write EXPECT_LE(LinkCount(i), 0) for "nobody holds it",
        // whether the panel has left memory or is still there with no count.
        if (!Mgr()->IsInMemory(refs[i].GetObjId(), obj, nullptr) || !obj) return -1;
        return obj->GetLinkCount();
    }
    // The panel at a position loaded, with the link count of the load (null when it fails).
    Panel* LoadedPanel(size_t i) {
        // The local reference ends with this function, but the count its Get placed stays on the
        // panel. The caller owns that count and must call Forget.
        OdOnDemand ref(refs[i], &base);
        OdObject* obj = nullptr;
        return ref.Get(obj) == 0 ? static_cast<Panel*>(obj) : nullptr;
    }
    std::set<uint32_t> Prefetched() {
        std::set<uint32_t> out;
        for (uint32_t i = 0; i < set->GetNum(); ++i)
            if (set->ElementAt(i)->IsPrefetched()) out.insert(i);
        return out;
    }
    // Fetches the panel at pos, checks its height and gives it back.
    void FetchAndGiveBack(long pos) {
        OdObject* obj = nullptr;
        ASSERT_EQ(set->Get(obj, pos, OdSTART), 0);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(static_cast<Panel*>(obj)->height, pos);
        // The count left over is not compared: a panel inside the window still carries the
        // read-ahead's count, one outside may have none. Only a negative answer fails.
        EXPECT_GE(set->Unget(obj), 0);
    }
    std::vector<OdRef> refs;
    std::unique_ptr<OdOnDemandSet> set;
};

// One fetch and the window expected after it: start is the first position read ahead, count the
// number of panels in it, and prefetched the positions that carry the mark.
struct WindowStep {
    long fetch;
    long start;
    int count;
    std::set<uint32_t> prefetched;
};

TEST_F(OnDemandSetTest, ForwardWalkMovesTheWindowAndReleasesTheOldOne) {
    ASSERT_EQ(set->SetReadAhead(3), 0);
    // The steps build on each other. The fetch at 0 reads ahead 1 to 3, and the fetches at 1, 2
    // and 3 fall inside that window and leave it alone. The fetch at 4 is the first outside it and
    // opens 5 to 7. After the fetch at 8 only position 9 is left, so the count is 1 and not 3.
    const std::vector<WindowStep> steps = {
        {0, 1, 3, {1, 2, 3}}, {1, 1, 3, {1, 2, 3}}, {2, 1, 3, {1, 2, 3}}, {3, 1, 3, {1, 2, 3}},
        {4, 5, 3, {5, 6, 7}}, {8, 9, 1, {9}},
    };
    // Kept for comparing addresses only; it holds no link count, so it must not be used once the
    // window has moved on.
    OdObject* third = nullptr;
    for (const WindowStep& step : steps) {
        SCOPED_TRACE(step.fetch);
        FetchAndGiveBack(step.fetch);
        EXPECT_EQ(set->GetPrefetchStart(), step.start);
        EXPECT_EQ(set->GetPrefetchCount(), step.count);
        EXPECT_EQ(Prefetched(), step.prefetched);
        // Prefetched panels stay in memory with the read-ahead's one link count.
        for (uint32_t i : step.prefetched) EXPECT_EQ(LinkCount(i), 1) << i;
        // Fetches inside the window find the batch's objects: nothing is loaded again.
        OdObject* now = nullptr;
        Mgr()->IsInMemory(refs[3].GetObjId(), now, nullptr);
        if (step.fetch == 0) third = now;
        if (step.fetch > 0 && step.fetch <= 3) {
            EXPECT_EQ(now, third);
        }
    }
    // A read-ahead of 0 gives up the current window at once, without another fetch. If its count
    // were left on position 9, the loop below would find it.
    ASSERT_EQ(set->SetReadAhead(0), 0);
    EXPECT_TRUE(Prefetched().empty());
    for (size_t i = 0; i < refs.size(); ++i) EXPECT_LE(LinkCount(i), 0) << i;
}

TEST_F(OnDemandSetTest, BackwardWalkKeepsTheOverlapLoaded) {
    struct Case {
        long fetch;
        long start;
        int count;
        std::set<uint32_t> prefetched;
    };
    // From the window [6, 9) of a fetch at 5.
    const Case cases[] = {{4, 5, 3, {5, 6, 7}}, {1, 2, 3, {2, 3, 4}}};
    // With the window at 6 to 8, a fetch at 4 wants 5 to 7: positions 6 and 7 stay, 8 is released
    // and 5 is loaded. A fetch at 1 wants 2 to 4, which shares nothing with the old window, so all
    // of that is replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fetch);
        ASSERT_EQ(set->SetReadAhead(3), 0);
        FetchAndGiveBack(5);
        ASSERT_EQ(Prefetched(), (std::set<uint32_t>{6, 7, 8}));
        OdObject* sixth = nullptr;
        Mgr()->IsInMemory(refs[6].GetObjId(), sixth, nullptr);
        FetchAndGiveBack(c.fetch);
        EXPECT_EQ(set->GetPrefetchStart(), c.start);
        EXPECT_EQ(set->GetPrefetchCount(), c.count);
        EXPECT_EQ(Prefetched(), c.prefetched);
        for (uint32_t i : c.prefetched) EXPECT_EQ(LinkCount(i), 1) << i;
        // Position 6 is in the new window of the first case only. The same address there, together
        // with the link count of 1 checked above, shows that the overlap was neither loaded anew
        // nor counted twice.
        if (c.prefetched.count(6)) {
            OdObject* still = nullptr;
            Mgr()->IsInMemory(refs[6].GetObjId(), still, nullptr);
            EXPECT_EQ(still, sixth);
        }
        // Closes the window so that the next case starts without one and its fetch at 5 opens 6 to
        // 8 again.
        ASSERT_EQ(set->SetReadAhead(0), 0);
        EXPECT_TRUE(Prefetched().empty());
    }
    for (size_t i = 0; i < refs.size(); ++i) EXPECT_LE(LinkCount(i), 0) << i;
}

TEST_F(OnDemandSetTest, ReadAheadCountIsBoundedAndNeedsADatabase) {
    // 0x7FFF is the largest read-ahead accepted; one more is refused as an illegal parameter.
    EXPECT_EQ(set->SetReadAhead(0x8000), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(set->SetReadAhead(0x7FFF), 0);
    // The whole rest of the set in one batch.
    FetchAndGiveBack(0);
    // Far fewer panels are left than were asked for: after the fetch at 0 there are positions 1 to
    // 9, so the count is cut to 9.
    EXPECT_EQ(set->GetPrefetchCount(), 9);
    // Making the read-ahead smaller trims the window in place: of 1 to 9 the front two stay marked
    // and the rest is let go, with no fetch in between.
    ASSERT_EQ(set->SetReadAhead(2), 0);
    EXPECT_EQ(Prefetched(), (std::set<uint32_t>{1, 2}));
    EXPECT_EQ(set->GetPrefetchCount(), 2);
    OdOnDemandSet unassigned(OdLSET);
    EXPECT_EQ(unassigned.SetReadAhead(3), OdERR_NOT_ASSIGNED);
}

TEST_F(OnDemandSetTest, DeleteAndClearGiveBackWhatThePrefetchAndTheElementsHold) {
    ASSERT_EQ(set->SetReadAhead(3), 0);
    FetchAndGiveBack(0);
    ASSERT_EQ(set->Seek(2, OdSTART), 0);
    // Delete takes the element Seek made current. Position 2 lies in the window 1 to 3, so its
    // read-ahead count has to go with it, and the window shrinks to two elements.
    ASSERT_EQ(set->Delete(), 0);
    EXPECT_EQ(set->GetPrefetchCount(), 2);
    EXPECT_LE(LinkCount(2), 0);
    EXPECT_EQ(set->GetNum(), 9u);
    // Insert inside the window widens it.
    ASSERT_EQ(set->Seek(2, OdSTART), 0);
    OdOnDemand again(refs[2], &base);
    // Insert puts the element before the current one. At position 2 that is between the two
    // elements still in the window, so the new one is drawn in and the count returns to 3.
    ASSERT_EQ(set->Insert(again), 0);
    EXPECT_EQ(set->GetPrefetchCount(), 3);
    ASSERT_EQ(set->Clear(), 0);
    EXPECT_EQ(set->GetNum(), 0u);
    for (size_t i = 0; i < refs.size(); ++i) EXPECT_LE(LinkCount(i), 0) << i;
}

TEST_F(OnDemandSetTest, ResponsibleElementsOwnOneLinkCount) {
    Panel* panel = LoadedPanel(0);
    ASSERT_NE(panel, nullptr);
    const int before = panel->GetLinkCount();
    OdOnDemandSet owning(OdLSET, &base, 0);
    // The second argument makes the element responsible: it takes a link count of its own, which
    // it keeps until it is deleted.
    ASSERT_EQ(owning.Append(panel, 1), 0);
    EXPECT_EQ(panel->GetLinkCount(), before + 1);
    // Several rounds, because a count lost or left behind by each Get and Unget pair would add up.
    for (int round = 0; round < 3; ++round) {
        OdObject* obj = nullptr;
        ASSERT_EQ(owning.Get(obj, 0, OdSTART), 0);
        EXPECT_GE(owning.Unget(obj), 0);
        EXPECT_EQ(panel->GetLinkCount(), before + 1);
    }
    ASSERT_EQ(owning.Seek(0, OdSTART), 0);
    ASSERT_EQ(owning.Delete(), 0);
    EXPECT_EQ(panel->GetLinkCount(), before);
    panel->Forget();
}

// Each case is played twice on equal sets, first with a reference made from the object and then
// with the object itself, and the two results are compared field by field.
TEST_F(OnDemandSetTest, AnObjectJoinsAsTheCopyOfItsReferenceWould) {
    // Append and Insert of an object, responsible or not, at the end, at the front and inside
    // the read-ahead window (which holds one more count of a responsible element): the element, the prefetch marks and every link count are those that
    // entering a copy of the object's reference gives.
    struct Case {
        const char* name;
        bool append;
        int remember;
        bool inWindow;
    } cases[] = {
        {"append, not responsible", true, 0, false},
        {"append, responsible", true, 1, false},
        {"insert, not responsible", false, 0, false},
        {"insert, responsible", false, 1, false},
        {"insert inside the window, responsible", false, 1, true},
        {"insert inside the window, not responsible", false, 0, true},
    };
    Panel* panel = LoadedPanel(3);
    ASSERT_NE(panel, nullptr);
    const int before = panel->GetLinkCount();
    struct Seen {
        OdRef ref;
        bool responsible = false, prefetched = false;
        int count = 0;
        uint32_t size = 0;
        std::set<uint32_t> marks;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen[2];
        for (int way = 0; way < 2; ++way) {
            // A fresh set for each way, gone at the end of the loop body. The second way therefore
            // starts from the same four elements and the same link count on the panel as the
            // first.
            OdOnDemandSet joined(OdLSET, &base, 0);
            for (size_t i = 0; i < 4; ++i) {
                OdOnDemand ref(refs[i], &base);
                ASSERT_EQ(joined.Append(ref), 0);
            }
            // The fetch at 0 marks positions 1 to 3. Seeking to 1 then makes the insertion land on
            // the first position inside the window.
            if (c.inWindow) {
                ASSERT_EQ(joined.SetReadAhead(3), 0);
                OdObject* obj = nullptr;
                ASSERT_EQ(joined.Get(obj, 0, OdSTART), 0);
                EXPECT_GE(joined.Unget(obj), 0);
                ASSERT_EQ(joined.Seek(1, OdSTART), 0);
            } else if (!c.append) {
                ASSERT_EQ(joined.Seek(0, OdSTART), 0);
            }
            if (way == 0) {
                // The way through a copy of the object's reference.
                OdOnDemand ref(panel, c.remember);
                ASSERT_EQ(c.append ? joined.Append(ref) : joined.Insert(ref), 0);
            } else {
                ASSERT_EQ(c.append ? joined.Append(panel, c.remember) : joined.Insert(panel, c.remember), 0);
            }
            // Where the new element ended up: at index 4 of 5 after an append, at 1 inside the
            // window, otherwise at the front.
            const uint32_t at = c.append ? joined.GetNum() - 1 : (c.inWindow ? 1 : 0);
            OdOnDemand* element = joined.ElementAt(at);
            ASSERT_NE(element, nullptr);
            seen[way].ref = element->GetRef();
            seen[way].responsible = element->IsResponsible();
            seen[way].prefetched = element->IsPrefetched();
            // Read while the set is alive, so that the counts of the element and the read-ahead
            // are in it. The local reference of the first way has already ended with its block and
            // adds nothing.
            seen[way].count = panel->GetLinkCount();
            seen[way].size = joined.GetNum();
            for (uint32_t i = 0; i < joined.GetNum(); ++i)
                if (joined.ElementAt(i)->IsPrefetched()) seen[way].marks.insert(i);
        }
        EXPECT_EQ(seen[1].ref, seen[0].ref);
        EXPECT_EQ(seen[1].ref, RefOf(panel));
        EXPECT_EQ(seen[1].responsible, seen[0].responsible);
        // Compared with the request as well, since two ways that went wrong alike would still
        // agree with each other.
        EXPECT_EQ(seen[1].responsible, c.remember != 0);
        EXPECT_EQ(seen[1].prefetched, seen[0].prefetched);
        EXPECT_EQ(seen[1].count, seen[0].count);
        EXPECT_EQ(seen[1].size, seen[0].size);
        EXPECT_EQ(seen[1].marks, seen[0].marks);
        // The sets gone, the panel holds what it held before.
        EXPECT_EQ(panel->GetLinkCount(), before);
    }
    panel->Forget();
}

TEST_F(OnDemandSetTest, ObjectsMustBeStoredToJoin) {
    auto* fresh = new Panel();
    EXPECT_EQ(set->Append(fresh, 0), OdERR_NOT_ASSIGNED);
    fresh->Forget();
    // An unassigned reference is stored in a database that is not type safe; fetching it fails.
    OdOnDemand nothing;
    ASSERT_EQ(set->Append(nothing), 0);
    OdObject* obj = nullptr;
    // The fixture fills positions 0 to 9, so the reference just appended is at 10.
    EXPECT_EQ(set->Get(obj, 10, OdSTART), OdERR_NO_VALID_REFERENCE);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(OnDemandSetTest, ReferencesJoinInRunsAsSingleAppendsDo) {
    // More references than one run takes, every panel many times.
    std::vector<OdRef> many;
    // Fifteen rounds over ten references make 150 entries, where entry i names panel i % 10.
    for (int k = 0; k < 15; ++k) many.insert(many.end(), refs.begin(), refs.end());
    OdOnDemandSet bulk(OdLSET, &base, 0);
    uint32_t appended = 0;
    ASSERT_EQ(bulk.AppendReferences(many.data(), static_cast<uint32_t>(many.size()), &base,
                                    appended),
              0);
    EXPECT_EQ(appended, many.size());
    ASSERT_EQ(bulk.GetNum(), many.size());
    for (uint32_t i = 0; i < bulk.GetNum(); ++i) {
        OdOnDemand single(many[i], &base);
        EXPECT_TRUE(*bulk.ElementAt(i) == single) << i;
        EXPECT_FALSE(bulk.ElementAt(i)->IsResponsible()) << i;
    }
    // The elements still load: the fifteenth copy of the last panel.
    OdObject* obj = nullptr;
    ASSERT_EQ(bulk.Get(obj, static_cast<long>(many.size() - 1), OdSTART), 0);
    // The last entry is 149, and 149 % 10 gives the panel of height 9.
    EXPECT_EQ(static_cast<Panel*>(obj)->height, 9);
    EXPECT_GE(bulk.Unget(obj), 0);

    OdOnDemandSet bare(OdNOSET, &base, 0);
    // A value other than 0, so that the 0 expected below shows that the refused call writes the
    // number too.
    appended = 7;
    EXPECT_EQ(bare.AppendReferences(many.data(), 3, &base, appended), OdERR_INTERNAL);
    EXPECT_EQ(appended, 0u);
    EXPECT_EQ(bulk.AppendReferences(many.data(), 0, &base, appended), 0);
    EXPECT_EQ(appended, 0u);
}

TEST_F(OnDemandSetTest, SetsWithoutStorageRefuseEveryAddition) {
    OdOnDemandSet bare(OdNOSET, &base, 0);
    ASSERT_EQ(bare.GetRep(), nullptr);
    OdOnDemand ref(refs[0], &base);
    OdObject* panel = nullptr;
    ASSERT_EQ(ref.Get(panel), 0);
    struct Case {
        const char* name;
        int rc;
    };
    // The calls run while this table is filled, before the loop starts; the loop only compares the
    // stored answers, so a failure is reported under the name of its call.
    const Case cases[] = {
        {"Append(ref)", bare.Append(ref)}, {"Insert(ref)", bare.Insert(ref)},
        {"Put(ref)", bare.Put(ref)},       {"Append(obj)", bare.Append(panel, 1)},
        {"Insert(obj)", bare.Insert(panel, 1)}, {"Put(obj)", bare.Put(panel, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, OdERR_INTERNAL);
    }
    OdObject* obj = nullptr;
    EXPECT_EQ(bare.Get(obj), OdERR_INTERNAL);
    EXPECT_EQ(bare.GetNum(), 0u);
    // The count of the Get above is the last one on the panel. An answer of 0 shows that the
    // refused additions, though asked to be responsible, left no count behind.
    EXPECT_EQ(ref.Unget(panel), 0);
}

}  // namespace
