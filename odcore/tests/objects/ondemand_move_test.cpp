// Moving on-demand references between stored panels in memory: the moved-to reference holds what
// the moved-from one held (target, bindings, responsibility and its link count), the moved-from
// reference answers as a reference made empty, and the panels' link counts come back to where
// they were once the references are gone.
#include <odcore/odondemand.h>

#include "../storage/objectstoretest.h"

#include <memory>
#include <utility>

namespace {

class OnDemandMoveTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        for (Panel*& panel : panels) {
            // Each panel is stored before a reference is made to it, since a reference to an
            // object that is not assigned comes out invalid.
            panel = New<Panel>();
            ASSERT_EQ(panel->Store(), 0);
        }
        // The counts are read after storing and serve as the base line. The tests compare with
        // these values and do not assume what a stored panel's count is.
        first = panels[0]->GetLinkCount();
        second = panels[1]->GetLinkCount();
    }
    void TearDown() override {
        // SetUp can stop at a failed assertion before both panels exist, so an entry may still be
        // null here.
        for (Panel* panel : panels)
            if (panel) panel->Forget();
        ObjectStoreTest::TearDown();
    }
    // Every member function of a moved-from reference answers as one of a reference made with
    // OdOnDemand() (and leaves the panel's link count alone).
    void ExpectEmpty(OdOnDemand& ref) {
        // Results are compared with those of a fresh reference, so the error codes need not be
        // spelled out and cannot drift apart from the real ones.
        OdOnDemand fresh;
        EXPECT_FALSE(ref.IsValid());
        EXPECT_FALSE(ref.IsBound());
        EXPECT_FALSE(ref.IsResponsible());
        EXPECT_EQ(ref.GetFlags(), 0);
        EXPECT_EQ(ref.GetBase(), nullptr);
        EXPECT_EQ(ref.GetTransaction(), nullptr);
        EXPECT_TRUE(ref.GetResource().IsEmpty());
        EXPECT_TRUE(ref.GetParentResource().IsEmpty());
        EXPECT_TRUE(ref == fresh);
        EXPECT_EQ(ref != fresh, 0);
        EXPECT_FALSE(ref == panels[0]);
        // The pointer starts at a real panel so that the null afterwards shows Get cleared it.
        OdObject* obj = panels[0];
        EXPECT_EQ(ref.Get(obj), fresh.Get(obj));
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(ref.Unget(panels[0]), fresh.Unget(panels[0]));
        EXPECT_EQ(ref.IsInMemory(), fresh.IsInMemory());
        EXPECT_EQ(ref.Lock(), fresh.Lock());
        EXPECT_EQ(ref.Delete(), fresh.Delete());
        // An empty reference has nothing to be responsible for: the call answers 0 and takes no
        // link count.
        EXPECT_EQ(ref.BeResponsible(), 0);
        EXPECT_FALSE(ref.IsResponsible());
        EXPECT_EQ(ref.Remember(), 0);
        EXPECT_EQ(ref.Forget(), 0);
        EXPECT_EQ(ref.GetServerName(), fresh.GetServerName());
        EXPECT_EQ(ref.GetDatabaseName(), fresh.GetDatabaseName());
        // A test has to set held0 before it calls this function. The check comes last, so it
        // covers the calls above, including the refused Unget of panel 0.
        EXPECT_EQ(panels[0]->GetLinkCount(), held0);
    }
    // A reference to panel i, responsible (one link count more) or not.
    std::unique_ptr<OdOnDemand> To(int i, bool responsible) {
        // The references live on the heap so that a test can end one with reset() and look at the
        // link count straight afterwards.
        return std::make_unique<OdOnDemand>(panels[i], responsible ? 1 : 0);
    }
    Panel* panels[2] = {nullptr, nullptr};
    int first = 0, second = 0;
    int held0 = 0;  // the link count of panel 0 that ExpectEmpty expects
};

TEST_F(OnDemandMoveTest, TheMovedReferenceTakesTargetAndLinkCountOver) {
    for (const bool responsible : {false, true}) {
        SCOPED_TRACE(responsible ? "responsible" : "not responsible");
        auto source = To(0, responsible);
        // A responsible source adds one count to the base line. The move must leave this number as
        // it is, because the count changes hands and is neither taken again nor given back.
        const int held = first + (responsible ? 1 : 0);
        ASSERT_EQ(panels[0]->GetLinkCount(), held);
        // The target is copied before the move, since the source no longer has it afterwards.
        const OdRef target = source->GetRef();
        {
            OdOnDemand moved(std::move(*source));
            EXPECT_TRUE(moved.GetRef() == target);
            EXPECT_TRUE(moved == panels[0]);
            EXPECT_EQ(moved.GetBase(), &base);
            EXPECT_EQ(moved.IsResponsible(), responsible);
            // The callback id is not part of what moves: both references exist and each has its
            // own.
            EXPECT_NE(moved.GetCallbackId(), source->GetCallbackId());
            EXPECT_EQ(panels[0]->GetLinkCount(), held);
            held0 = held;
            ExpectEmpty(*source);
            // The moved reference loads and gives back its target as the source did.
            OdObject* obj = nullptr;
            ASSERT_EQ(moved.Get(obj), 0);
            EXPECT_EQ(obj, panels[0]);
            EXPECT_GE(moved.Unget(obj), 0);
            EXPECT_EQ(panels[0]->GetLinkCount(), held);
        }
        // The moved reference went at the end of the block and gave back the count it had taken
        // over.
        EXPECT_EQ(panels[0]->GetLinkCount(), first);
        // Destroying the moved-from reference must not give back the same count again, which would
        // leave the panel one short.
        source.reset();
        EXPECT_EQ(panels[0]->GetLinkCount(), first);
    }
}

TEST_F(OnDemandMoveTest, MovingIntoAReferenceReleasesWhatItHeld) {
    struct Case {
        const char* name;
        bool sourceResponsible;
        bool targetResponsible;
    } cases[] = {
        {"neither responsible", false, false},
        {"source responsible", true, false},
        {"target responsible", false, true},
        {"both responsible", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = To(0, c.sourceResponsible);
        auto target = To(1, c.targetResponsible);
        const int held = first + (c.sourceResponsible ? 1 : 0);
        EXPECT_EQ(panels[1]->GetLinkCount(), second + (c.targetResponsible ? 1 : 0));
        *target = std::move(*source);
        // The old target's count is given back by the assignment itself. With a responsible
        // target, panel 1 goes from second + 1 to second while the reference is still alive.
        EXPECT_EQ(panels[1]->GetLinkCount(), second);
        EXPECT_EQ(panels[0]->GetLinkCount(), held);
        EXPECT_TRUE(*target == panels[0]);
        EXPECT_EQ(target->IsResponsible(), c.sourceResponsible);
        held0 = held;
        ExpectEmpty(*source);
        // The moved-from reference takes a new target like a fresh one.
        *source = panels[1];
        EXPECT_TRUE(*source == panels[1]);
        // Assigning an object makes the reference responsible, whatever it was before the move, so
        // the panel gains one count.
        EXPECT_EQ(panels[1]->GetLinkCount(), second + 1);
        source.reset();
        target.reset();
        EXPECT_EQ(panels[0]->GetLinkCount(), first);
        EXPECT_EQ(panels[1]->GetLinkCount(), second);
    }
}

TEST_F(OnDemandMoveTest, MovingAnEmptyReferenceEmptiesTheTarget) {
    auto target = To(1, true);
    OdOnDemand empty;
    *target = std::move(empty);
    EXPECT_FALSE(target->IsValid());
    EXPECT_FALSE(target->IsBound());
    EXPECT_FALSE(target->IsResponsible());
    // Emptying the target by the move gives back its count at once. The same value after the reset
    // below shows that the destructor does not do it again.
    EXPECT_EQ(panels[1]->GetLinkCount(), second);
    target.reset();
    EXPECT_EQ(panels[1]->GetLinkCount(), second);
}

TEST_F(OnDemandMoveTest, MovingAReferenceIntoItselfChangesNothing) {
    auto ref = To(0, true);
    // The alias names the same reference, so the move below has one object on both sides. A move
    // that released its old target first would lose the count and the target it was about to take.
    OdOnDemand& alias = *ref;
    *ref = std::move(alias);
    EXPECT_TRUE(*ref == panels[0]);
    EXPECT_TRUE(ref->IsResponsible());
    EXPECT_EQ(ref->GetBase(), &base);
    EXPECT_EQ(panels[0]->GetLinkCount(), first + 1);
    ref.reset();
    EXPECT_EQ(panels[0]->GetLinkCount(), first);
}

TEST_F(OnDemandMoveTest, ACopyOfAMovedReferenceTakesItsOwnLinkCount) {
    auto source = To(0, true);
    OdOnDemand moved(std::move(*source));
    {
        OdOnDemand copy(moved);
        EXPECT_TRUE(copy.IsResponsible());
        // The base line, the count taken over by the moved reference and the copy's own make first
        // + 2. A copy adds a count where a move only passes one on.
        EXPECT_EQ(panels[0]->GetLinkCount(), first + 2);
    }
    EXPECT_EQ(panels[0]->GetLinkCount(), first + 1);
    {
        OdOnDemand again;
        again = std::move(moved);
        EXPECT_EQ(panels[0]->GetLinkCount(), first + 1);
    }
    // The count went to the inner reference and was given back with it, although the emptied one
    // is still alive here.
    EXPECT_EQ(panels[0]->GetLinkCount(), first);
}

}  // namespace
