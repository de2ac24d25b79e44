// On-demand references in memory: validity and binding, the results of unbound and invalid
// references, the three-way comparison, responsibility and the class identities of the base
// reference class.
#include <odcore/odmetahandle.h>
#include <odcore/odondemand.h>

#include <gtest/gtest.h>

#include "../kerneltest.h"
#include "objecttest.h"

namespace {

// The tests use database 0 for a local target and other numbers for a foreign one. The second part
// of the class id is fixed at 1.
OdRef MakeRef(uint16_t high, uint32_t low, uint16_t database, uint16_t classNumber = 150) {
    return OdRef(OdObjId(high, low), database, OdClassId(classNumber, 1));
}

TEST(OnDemandReference, InvalidReferenceAnswersNoValidReference) {
    // A reference made this way has no target at all. That is checked before the binding, so the
    // error differs from that of a valid but unbound reference.
    OdOnDemand ref;
    EXPECT_FALSE(ref.IsValid());
    EXPECT_FALSE(ref.IsBound());
    int destroyed = 0;
    CountedObject object(&destroyed);
    OdObject* obj = &object;  // must come back null
    EXPECT_EQ(ref.Get(obj), OdERR_NO_VALID_REFERENCE);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(ref.Delete(OdFLAT), OdERR_NO_VALID_REFERENCE);
    EXPECT_EQ(ref.Lock(nullptr), OdERR_NO_VALID_REFERENCE);
    EXPECT_EQ(ref.Unget(nullptr), OdERR_NO_VALID_REFERENCE);
    EXPECT_EQ(ref.Unget(&object), OdERR_NO_VALID_REFERENCE);
    // Asking whether the target is in memory gives a plain 0 and not an error here.
    EXPECT_EQ(ref.IsInMemory(), 0);
    EXPECT_EQ(object.GetLinkCount(), 1);
}

TEST(OnDemandReference, ValidButUnboundReferenceIsNotAssigned) {
    OdOnDemand ref;
    OdRef target = MakeRef(1, 42, 0);
    // SetRef supplies a target but no database. That makes the reference valid, and the calls now
    // fail for lack of a binding.
    ref.SetRef(target);
    EXPECT_TRUE(ref.IsValid());
    EXPECT_FALSE(ref.IsBound());
    OdObject* obj = nullptr;
    EXPECT_EQ(ref.Get(obj), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(ref.Delete(OdDEEP), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(ref.Lock(nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(ref.UnsetWatch(nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(ref.IsInMemory(), 0);
    // An object that is not assigned cannot be given back through an unbound reference.
    int destroyed = 0;
    CountedObject object(&destroyed, 1, 42);
    EXPECT_EQ(ref.Unget(&object), OdERR_NOT_ASSIGNED);
    // The refused Unget must not take a count away from the object, although its id 1/42 is the
    // one the reference names.
    EXPECT_EQ(object.GetLinkCount(), 1);
}

TEST(OnDemandReference, ClassIdWithoutNumberIsInvalid) {
    OdOnDemand ref;
    // A valid reference needs a class number and an object id that is not zero. Id 0/9 fails for
    // class 0 and id 0/0 fails with class 150, while 3/0 passes because one nonzero word of the id
    // is enough.
    OdRef noClass = MakeRef(0, 9, 0, 0);
    ref.SetRef(noClass);
    EXPECT_FALSE(ref.IsValid());
    OdRef noId = MakeRef(0, 0, 0, 150);
    ref.SetRef(noId);
    EXPECT_FALSE(ref.IsValid());
    OdRef highOnly = MakeRef(3, 0, 0, 150);
    ref.SetRef(highOnly);
    EXPECT_TRUE(ref.IsValid());
}

TEST(OnDemandReference, SetReferenceOfTransientObjectClears) {
    OdOnDemand ref;
    OdRef target = MakeRef(1, 42, 0);
    ref.SetRef(target);
    int destroyed = 0;
    CountedObject transient(&destroyed, 2, 3);  // identified but not assigned
    // The reference was valid before this call. The call fails, and still the old target is gone,
    // so a caller cannot count on keeping it after an error.
    EXPECT_EQ(ref.SetReference(&transient, 1), OdERR_NOT_ASSIGNED);
    EXPECT_FALSE(ref.IsValid());
    EXPECT_FALSE(ref.IsResponsible());
    EXPECT_EQ(transient.GetLinkCount(), 1);
    // The target is set again so that the next call has something to clear. Null is a permitted
    // way to empty a reference and returns 0, not an error.
    ref.SetRef(target);
    EXPECT_EQ(ref.SetReference(nullptr, 1), 0);
    EXPECT_FALSE(ref.IsValid());
    // Assignment clears in the same way but gives no error code, so the result shows only in
    // IsValid.
    ref = &transient;
    EXPECT_FALSE(ref.IsValid());
    // A reference made from a transient object is invalid and takes no link count.
    OdOnDemand fromObject(&transient, 1);
    EXPECT_FALSE(fromObject.IsValid());
    EXPECT_FALSE(fromObject.IsBound());
    EXPECT_EQ(transient.GetLinkCount(), 1);
}

TEST(OnDemandReference, InequalityIsThreeWay) {
    // The words are compared in the order high, low, database. So 1/9 in database 9 comes before
    // 2/1 in database 1, although its later words are larger. The rows with 0x8000 and 0x80000000
    // would come out reversed in a signed comparison.
    struct Case {
        const char* name;
        OdRef left, right;
        int sign;
    } cases[] = {
        {"equal", MakeRef(1, 5, 2), MakeRef(1, 5, 2), 0},
        {"class id is not compared", MakeRef(1, 5, 2, 150), MakeRef(1, 5, 2, 151), 0},
        {"high word decides first", MakeRef(1, 9, 9), MakeRef(2, 1, 1), -1},
        {"high word decides, unsigned", MakeRef(0x8000, 0, 0), MakeRef(1, 0, 0), 1},
        {"low word decides next", MakeRef(1, 4, 9), MakeRef(1, 5, 0), -1},
        {"low word decides, unsigned", MakeRef(1, 0x80000000u, 0), MakeRef(1, 1, 0), 1},
        {"short database id decides last", MakeRef(1, 5, 3), MakeRef(1, 5, 2), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdOnDemand left, right;
        OdRef l = c.left, r = c.right;
        left.SetRef(l);
        right.SetRef(r);
        // The inequality operator answers with a signed number and not just true or false. Only
        // its sign is compared, as the size of the number is not fixed here.
        const int result = left != right;
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        EXPECT_EQ(left == right, c.sign == 0);
        const int reverse = right != left;
        // Swapping the sides must flip the sign, otherwise the operator could not be used for
        // sorting.
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
    OdOnDemand self;
    OdRef any = MakeRef(1, 1, 0);
    self.SetRef(any);
    EXPECT_TRUE(self == self);
    EXPECT_EQ(self != self, 0);
}

TEST(OnDemandReference, ComparisonWithObjects) {
    int destroyed = 0;
    CountedObject object(&destroyed, 4, 8);
    OdOnDemand local, foreign;
    // The class number 0 makes both references invalid, yet the comparison still works: it goes by
    // the object id and the database number alone.
    OdRef sameId(object.GetObjId(), 0, OdClassId(0, 0));
    OdRef sameIdForeign(object.GetObjId(), 3, OdClassId(0, 0));
    local.SetRef(sameId);
    foreign.SetRef(sameIdForeign);
    EXPECT_TRUE(local == &object);
    EXPECT_EQ(local != &object, 0);
    EXPECT_FALSE(foreign == &object);  // a foreign reference never equals an object
    EXPECT_NE(foreign != &object, 0);
    EXPECT_FALSE(local == static_cast<const OdObject*>(nullptr));
    // Against null the operator answers 1, so a reference with a target sorts after it.
    EXPECT_EQ(local != static_cast<const OdObject*>(nullptr), 1);
}

TEST(OnDemandReference, BaseClassAnswersNoClass) {
    OdOnDemand ref;
    // The addresses are compared, so the answer has to be the shared sentinel itself and not an
    // equal copy.
    EXPECT_EQ(&ref.GetClassIdentifier(), &_OdNoClassIdentifier);
    EXPECT_EQ(&ref.GetDescIdentifier(), &_OdNoClassIdentifier);
    EXPECT_TRUE(ref.GetClassIdentifier() == OdClassIdentifier());
    EXPECT_EQ(ref.GetAddressPoint(OdClassIdentifier(1, 150, nullptr)), &ref);
    // Without a database neither handle can be looked up: both are the sentinel, kept.
    EXPECT_EQ(ref.GetMetaTypeHandle(), &_OdNoMetaTypeHandle);
    EXPECT_EQ(ref.GetDescMetaTypeHandle(), &_OdNoMetaTypeHandle);
    EXPECT_EQ(ref.GetMetaType(), nullptr);
    EXPECT_EQ(ref.GetDescClass(), nullptr);
    EXPECT_TRUE(ref.GetClassId() == OdNoClassId);
}

TEST(OnDemandReference, CopiesKeepTheTargetButNotTheFlags) {
    OdOnDemand ref;
    OdRef target = MakeRef(1, 42, 0);
    ref.SetRef(target);
    // Both flags are set on the source so that the zeros below show they were left behind by the
    // copy and by the assignment.
    ref.SetPrefetched();
    ref.SetPrefetchLocked();
    OdOnDemand copy(ref);
    EXPECT_TRUE(copy == ref);
    EXPECT_EQ(copy.GetFlags(), 0);
    // The copy gets a callback id of its own and does not share the source's.
    EXPECT_NE(copy.GetCallbackId(), ref.GetCallbackId());
    OdOnDemand assigned;
    assigned = ref;
    EXPECT_TRUE(assigned == ref);
    EXPECT_EQ(assigned.GetFlags(), 0);
    assigned = assigned;  // to itself: nothing changes
    EXPECT_TRUE(assigned == ref);
    ref.ClearPrefetchLocked();
    // The two flags are independent: clearing the lock flag leaves the prefetch flag set.
    EXPECT_TRUE(ref.IsPrefetched());
    EXPECT_FALSE(ref.IsPrefetchLocked());
    // An unbound reference cannot be responsible.
    EXPECT_EQ(ref.BeResponsible(), 0);
    EXPECT_FALSE(ref.IsResponsible());
}

TEST(OnDemandReference, SetRefWithAnotherTargetReplacesIt) {
    OdOnDemand ref;
    OdRef first = MakeRef(1, 1, 0), second = MakeRef(1, 2, 0);
    ref.SetRef(first);
    ref.SetRef(second);
    EXPECT_EQ(ref.GetRef().GetObjId().GetLow(), 2u);
    // With no object loaded, the class id comes from the reference that was set.
    EXPECT_TRUE(ref.GetCurrentDescId() == OdClassId(150, 1));
}

class BoundReferenceTest : public KernelTest {
protected:
    // This goes past KernelTest's own SetUp, because the test starts the kernel itself with the
    // transaction mode it needs.
    void SetUp() override { TempDirTest::SetUp(); }
};

TEST_F(BoundReferenceTest, ReferenceBoundToAnUnopenedDatabaseCannotReachIt) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    // The database object exists but is never opened. That is enough for a reference to count as
    // bound, though not for reaching a target.
    OdBase base;
    StandInTransaction a;
    // The two references differ only in the database number. The transaction given lands in the
    // local one's own resource, but in the parent resource of the foreign one, whose own resource
    // stays empty.
    OdOnDemand local(MakeRef(1, 5, 0), &base, &a);
    OdOnDemand foreign(MakeRef(1, 5, 2), &base, &a);
    EXPECT_TRUE(local.IsBound());
    EXPECT_EQ(local.GetTransaction(), &a);
    EXPECT_FALSE(local.GetParentResource().GetTransactionResource());
    EXPECT_EQ(foreign.GetParentResource().GetTransactionResource(), &a);
    EXPECT_FALSE(foreign.GetResource().GetTransactionResource());
    // The parent's transaction serves a foreign reference outside handle transactions.
    EXPECT_EQ(foreign.GetTransaction(), &a);
    OdObject* obj = nullptr;
    // The error differs from OdERR_NOT_ASSIGNED of an unbound reference: there is a database here,
    // but it cannot resolve the target.
    EXPECT_EQ(local.Get(obj), OdERR_FOREIGN_UNRESOLVED);
    EXPECT_EQ(foreign.Lock(nullptr), OdERR_FOREIGN_UNRESOLVED);
    // For a bound reference this call can answer with an error code, so a result that is not 0
    // does not by itself mean the object is in memory.
    EXPECT_EQ(foreign.IsInMemory(), OdERR_FOREIGN_UNRESOLVED);
    // The failed calls must not leave transaction a current behind them.
    EXPECT_EQ(root->CurrentTransaction(), nullptr);
    // A copy into another transaction binds to that transaction's resources, never responsible.
    StandInTransaction b;
    OdOnDemand moved(foreign, &b);
    // The target is foreign, so its own resource stays empty in the copy too, even with a
    // transaction given.
    EXPECT_FALSE(moved.GetResource().GetTransactionResource());
    EXPECT_FALSE(moved.IsResponsible());
}

}  // namespace
