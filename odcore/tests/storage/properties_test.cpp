// The property word of stored records, the property objects' constructors, and the companions
// through which the kernel finds properties: extents, member queries, lazy references.
#include <odcore/odlockspec.h>
#include <odcore/odproperties.h>
#include <odcore/odquery.h>

#include "kernelclassestest.h"

#include <memory>

namespace {

// The word 3 is the persistent lock bit, 1, together with the check-out bit, 2. Each getter
// returns its own bit in place and not a plain yes or no, so a set check-out property reads as 2.
// Clearing 1 out of 3 leaves 2; clearing that and setting the lock leaves 1.
TEST(PropertyWord, BitsAreSetClearedAndReadAlone) {
    OdProperties word(3);
    EXPECT_EQ(static_cast<unsigned short>(word), 3);
    word.UnsetPersistentLock();
    EXPECT_EQ(static_cast<unsigned short>(word), 2);
    EXPECT_EQ(word.GetCheckOutProperty(), 2);
    EXPECT_EQ(word.GetPersistentLock(), 0);
    word.UnsetCheckOutProperty();
    word.SetPersistentLock();
    EXPECT_EQ(static_cast<unsigned short>(word), 1);
    EXPECT_EQ(word.GetCheckOutProperty(), 0);
    // The copy is made from the result of the assignment, so this also checks that assigning a
    // number hands back the updated word.
    OdProperties copy = (word = static_cast<unsigned short>(0x8003));
    EXPECT_EQ(static_cast<unsigned short>(copy), 0x8003) << "other bits are kept as they are";
    EXPECT_EQ(copy.GetPersistentLock(), 1);
}

// Every test starts with a new database holding two stored panels. Only their references are kept,
// and the tests name the panels through these.
class PropertiesTest : public KernelClassStoreTest {
protected:
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        for (int i = 0; i < 2; ++i) {
            Panel* panel = New<Panel>();
            ASSERT_EQ(panel->Store(), 0);
            refs[i] = RefOf(panel);
            panel->Forget();
        }
    }
    // A stored lock on panel i, taken on origin.
    void StoreLock(int i, const OdRef& origin, unsigned short mode) {
        // The locked object and the origin are passed separately, so a lock on one panel can name
        // the other as its origin. The lock comes from plain new, so it is assigned to the
        // database before it is stored.
        auto* lock = new OdPersistentLock(refs[i], mode, OdDEEP, origin, OdString("ann"), 3,
                                          OdString("station 4"));
        ASSERT_EQ(lock->Assign(&base), 0);
        ASSERT_EQ(lock->Store(), 0);
        lock->Forget();
    }
    OdRef refs[2];
};

TEST_F(PropertiesTest, ALockIsTakenOnItsObjectUnlessAnotherOriginIsGiven) {
    // The short constructor takes neither depth nor origin: the origin becomes the locked object
    // and the depth flat. The long one keeps both as given.
    OdPersistentLock plain(refs[0], OdLOCK_WRITE, OdString("ann"), 3, OdString("station 4"));
    EXPECT_TRUE(plain.origin == plain.obj);
    EXPECT_EQ(plain.depth, OdFLAT);
    EXPECT_EQ(plain.userId, 3);
    OdPersistentLock deep(refs[0], OdLOCK_WRITE, OdDEEP, refs[1], OdString("ann"), 3,
                          OdString(""));
    EXPECT_TRUE(deep.origin == refs[1]);
    EXPECT_EQ(deep.depth, OdDEEP);

    // A check-out property holds one link count of its lock, and hands out more on request.
    auto* lock = new OdPersistentLock(refs[0], OdLOCK_WRITE, OdString("ann"), 3, OdString(""));
    {
        // The count runs 1 from new, 2 with the property, 3 after GetPersLock, 2 after
        // UngetPersLock and 1 once the property is destroyed. The last Forget gives back the
        // test's own count.
        OdCheckOutProperty property(refs[0], OdDateTime(), OdString("ann"), lock);
        EXPECT_EQ(lock->GetLinkCount(), 2);
        OdPersistentLock* given = nullptr;
        EXPECT_EQ(property.GetPersLock(given), 0);
        EXPECT_EQ(given, lock);
        EXPECT_EQ(lock->GetLinkCount(), 3);
        EXPECT_EQ(property.UngetPersLock(), 0);
        EXPECT_EQ(lock->GetLinkCount(), 2);
    }
    EXPECT_EQ(lock->GetLinkCount(), 1) << "the property gave its count back";
    lock->Forget();
    OdCheckOutProperty without(refs[0], OdDateTime(), OdString("ann"), nullptr);
    // The pointer starts out non-null, so the check below shows that a property without a lock
    // writes null and still reports success.
    OdPersistentLock* none = lock;
    EXPECT_EQ(without.GetPersLock(none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(without.UngetPersLock(), 0);
}

TEST_F(PropertiesTest, TheLockExtentHandsOutLocksAndAQueryByOriginSelectsThem) {
    StoreLock(0, refs[0], OdLOCK_WRITE);
    StoreLock(1, refs[0], OdLOCK_READ);
    StoreLock(1, refs[1], OdLOCK_WRITE);

    OdPersistentLockAllSet extent(&base);
    int count = 0;
    OdPersistentLock* lock = nullptr;
    // The first call takes the first entry, later ones step one on from the current entry. Any
    // result other than 0 ends the loop, so the count of 3 also shows that it did not stop early.
    for (int r = extent.Get(lock, 0, OdSTART); r == 0; r = extent.Get(lock, 1, OdCURRENT)) {
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->userName, OdString("ann"));
        ++count;
        extent.Unget(lock);
    }
    EXPECT_EQ(count, 3);

    // Of the three locks two have the first panel as origin and one the second. Counted by locked
    // object it would be one and two, so these numbers show that the query compares the origin.
    const struct {
        const char* what;
        OdRef origin;
        int found;
    } cases[] = {{"taken on the first panel", refs[0], 2}, {"on the second", refs[1], 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdClassId lockClass(66, 0);
        OdPersistentLockQuery query(&base, &lockClass, OdQUERY_PREFIX);
        ASSERT_EQ(query.Setorigin(c.origin), 0);
        OdObjectSet result(OdINDIRECT, OdCSET, &base);
        EXPECT_EQ(extent.Query(&query, &result, nullptr, nullptr), 0);
        EXPECT_EQ(static_cast<int>(result.GetNum()), c.found);
        result.Clear();
    }
}

TEST_F(PropertiesTest, ALazyReferenceToAPropertyRefusesAnotherClass) {
    auto* deleted = new OdDeletedProperty(refs[0]);
    ASSERT_EQ(deleted->Assign(&base), 0);
    ASSERT_EQ(deleted->Store(), 0);
    const OdRef stored = RefOf(deleted);
    deleted->Forget();

    // The lazy reference is given only the stored reference; Get loads the property, and Unget
    // returns what Get handed out.
    OdPersistentPropertyOnDemand property(&base);
    property.SetRef(const_cast<OdRef&>(stored));
    OdPersistentProperty* got = nullptr;
    ASSERT_EQ(property.Get(got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->GetObjRef() == refs[0]);
    property.Unget(got);

    OdPersistentPropertyOnDemand panel(&base);
    OdRef panelRef = refs[0];
    panel.SetRef(panelRef);
    // Any non-null address will do here, as it is never dereferenced: the refused Get has to
    // replace it with null.
    got = reinterpret_cast<OdPersistentProperty*>(&panel);
    EXPECT_EQ(panel.Get(got), OdERR_NOT_DERIVED);
    EXPECT_EQ(got, nullptr);
}

}  // namespace
