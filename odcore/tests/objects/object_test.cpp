// Class identities, persistent objects in memory (link counts, transient operations, object
// information, class descriptions) and the rule that an object works inside its own transaction.
#include <odcore/odclassident.h>
#include <odcore/odinit.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odparams.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <odsys/odthreadmgr.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../kerneltest.h"
#include "objecttest.h"

namespace {

// ---- class identities ----

TEST(ClassIdentity, EqualityFollowsClassRangeAndSchema) {
    // schemaA and otherA hold the same text at different addresses, so a comparison of pointers
    // instead of names would fail the second row.
    const OdString schemaA("A"), schemaB("B"), otherA("A"), empty("");
    struct Case {
        const char* name;
        OdClassIdentifier left, right;
        bool equal;
    } cases[] = {
        {"system class, different schemas", {1, 50, &schemaA}, {1, 50, &schemaB}, true},
        {"user class, equal texts in two strings", {1, 150, &schemaA}, {1, 150, &otherA}, true},
        {"user class, different schemas", {1, 150, &schemaA}, {1, 150, &schemaB}, false},
        {"user class, no schema vs empty name", {1, 150, nullptr}, {1, 150, &empty}, true},
        {"user class, no schema vs a name", {1, 150, nullptr}, {1, 150, &schemaA}, false},
        {"user class, versions differ", {1, 150, &schemaA}, {2, 150, &schemaA}, false},
        {"class numbers differ", {1, 150, nullptr}, {1, 151, nullptr}, false},
        {"lowest user class 100, schemas differ", {0, 100, &schemaA}, {0, 100, &schemaB}, false},
        {"highest user class 65300, schemas differ",
         {0, 65300, &schemaA},
         {0, 65300, &schemaB},
         false},
        {"system class 99, schemas differ", {0, 99, &schemaA}, {0, 99, &schemaB}, true},
        {"system class 65301, schemas differ", {0, 65301, &schemaA}, {0, 65301, &schemaB}, true},
    };
    // Equality and inequality are both called, and equality with the sides swapped, so a rule that
    // treats left and right differently would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
    }
}

TEST(ClassIdentity, UserClassRangeIsInclusive) {
    EXPECT_EQ(IsUserClassId(static_cast<unsigned short>(99)), 0);
    EXPECT_EQ(IsUserClassId(static_cast<unsigned short>(100)), 1);
    EXPECT_EQ(IsUserClassId(static_cast<unsigned short>(65300)), 1);
    EXPECT_EQ(IsUserClassId(static_cast<unsigned short>(65301)), 0);
    // Class 58 lies below the user range, which starts at 100, yet does not count as a system
    // class either. The two checks are therefore not opposites of each other.
    const OdClassId parameterSet(54, 0), firstKernelPersistent(58, 0);
    EXPECT_EQ(IsSystemClassId(&parameterSet), 1);
    EXPECT_EQ(IsSystemClassId(&firstKernelPersistent), 0);
}

TEST(ClassIdentity, EqualWithoutVersionIgnoresOnlyTheVersion) {
    const OdString schema("S"), other("T");
    const OdClassIdentifier v1(1, 150, &schema), v2(2, 150, &schema), v2other(2, 150, &other);
    EXPECT_TRUE(v1.EqualWithoutVersion(v2));
    EXPECT_FALSE(v1 == v2);
    EXPECT_FALSE(v1.EqualWithoutVersion(v2other));
    // SameClass ignores the version as well: versions 1 and 2 of class 150 in schema S are the
    // same class.
    EXPECT_EQ(v1.SameClass(v2), 1);
}

TEST(ClassIdentity, MissingSchemaReadsAsEmptyName) {
    const OdClassIdentifier none(0, 150, nullptr);
    // An identifier made with a null schema still hands out a usable reference, so callers need no
    // null check before reading the name.
    EXPECT_TRUE(none.GetSchemaName().IsEmpty());
    EXPECT_EQ(&none.GetSchemaName(), &_OdNoClassIdentifier.GetSchemaName());  // one shared name
    const OdClassIdentifier copy = OdClassIdentifier(3, 7, nullptr);
    EXPECT_EQ(copy.GetLocalClassId().GetClass(), 7);
    EXPECT_EQ(copy.GetLocalClassId().GetVersion(), 3);
}

// ---- link counts ----

TEST(ObjectLinkCount, RememberAndForgetDestroyAtZero) {
    int destroyed = 0;
    // A new object starts with one link, which belongs to its creator. Forget returns the links
    // that are left, and after it has returned 0 here the pointer must not be used again.
    auto* obj = new CountedObject(&destroyed);
    EXPECT_EQ(obj->GetLinkCount(), 1);
    EXPECT_EQ(obj->Remember(), 2);
    EXPECT_EQ(obj->Forget(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(obj->Forget(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectLinkCount, ForgetAtZeroKeepsTheObject) {
    int destroyed = 0;
    // The object lives on the stack, so a Forget that tried to delete it would be an error. With
    // the count already 0, Forget must neither go below zero nor destroy.
    CountedObject obj(&destroyed);
    obj.SetLinkCount(0);
    EXPECT_EQ(obj.Forget(), 0);
    EXPECT_EQ(obj.GetLinkCount(), 0);
    EXPECT_EQ(destroyed, 0);
}

TEST(ObjectLinkCount, VisitedMarkSurvivesCounting) {
    int destroyed = 0;
    CountedObject obj(&destroyed);
    obj.setVisitedFlag();
    // The mark and the count share one word, so setting, raising and lowering the count must all
    // leave the mark's bit alone, and clearing the mark must leave the count at 5.
    obj.SetLinkCount(5);
    EXPECT_TRUE(obj.isVisited());
    EXPECT_EQ(obj.GetLinkCount(), 5);
    EXPECT_EQ(obj.Remember(), 6);
    EXPECT_EQ(obj.Forget(), 5);
    EXPECT_TRUE(obj.isVisited());
    obj.clearVisitedFlag();
    EXPECT_FALSE(obj.isVisited());
    EXPECT_EQ(obj.GetLinkCount(), 5);
    // A count that would reach into bit 15 stays within 15 bits.
    obj.SetLinkCount(0x7FFF);
    // 0x7FFF fills the fifteen low bits, the largest count that fits, and the mark above them
    // stays clear.
    EXPECT_FALSE(obj.isVisited());
}

TEST(ObjectLinkCount, CopyIsFreshAndAssignmentChangesNothing) {
    int destroyed = 0;
    CountedObject original(&destroyed, 3, 9, 4);
    original.Remember();
    // Neither the id 3/9#4 nor the second link passes to the copy: it starts with a zero id, one
    // link of its own and its own callback id.
    CountedObject copy(original);
    EXPECT_EQ(copy.GetObjId().GetLow(), 0u);
    EXPECT_EQ(copy.GetObjId().GetHigh(), 0);
    EXPECT_EQ(copy.GetObjId().GetBlock(), 0u);
    EXPECT_EQ(copy.GetLinkCount(), 1);
    EXPECT_NE(copy.GetCallbackId(), original.GetCallbackId());

    CountedObject target(&destroyed, 5, 6);
    // Assignment keeps the identity of the target: its id stays 5/6 and its count 1, and the two
    // links of the original are not touched either.
    target = original;
    EXPECT_EQ(target.GetObjId().GetLow(), 6u);
    EXPECT_EQ(target.GetLinkCount(), 1);
    EXPECT_EQ(original.GetLinkCount(), 2);
}

// ---- transient objects ----

TEST(TransientObject, DatabaseOperationsNeedAnAssignedObject) {
    int destroyed = 0;
    CountedObject obj(&destroyed);
    // Without a resource each of these calls has to refuse before it reaches for a database.
    // UnAssign is the exception and returns 0, since there is nothing to undo.
    EXPECT_EQ(obj.Delete(OdFLAT), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.Lock(nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.Unlock(nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.Watch(nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.UnsetWatch(nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.Store(OdDEEP), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.Refresh(), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj.UnAssign(), 0);
    EXPECT_EQ(obj.IsStored(), 0);
    EXPECT_EQ(obj.MarkModified(), OdERR_NO_TRANS_RESOURCE);
    EXPECT_EQ(obj._Assign(nullptr, nullptr), OdERR_NOT_ASSIGNED);
    // A class without description cannot index its members.
    EXPECT_EQ(obj.IndexMember(OdString("name"), nullptr), OdERR_INTERNAL_DETAILS);
    // None of the refused calls has kept a link on the object.
    EXPECT_EQ(obj.GetLinkCount(), 1);
}

TEST(TransientObject, InformationTextShowsTheId) {
    int destroyed = 0;
    // The starting text would still be there if GetInfo failed to write, so the first comparison
    // cannot pass by accident.
    OdString text("untouched");
    CountedObject transient(&destroyed);
    transient.GetInfo(&text);
    EXPECT_STREQ(text.StrGet(), "(0/0#0)");
    CountedObject loaded(&destroyed, 40000, 7, 3);
    loaded.GetInfo(&text);
    EXPECT_STREQ(text.StrGet(), "(40000/7#3)");
    // These values have their top bits set; printed as signed numbers they would come out
    // negative, for example 0x80000000 as -2147483648.
    CountedObject large(&destroyed, 65535, 0xFFFFFFFFu, 0x80000000u);
    large.GetInfo(&text);
    EXPECT_STREQ(text.StrGet(), "(65535/4294967295#2147483648)");
    // The id alone makes an object identified; being assigned also takes a resource, which this
    // one was never given.
    EXPECT_FALSE(loaded.IsAssigned());
    EXPECT_TRUE(loaded.IsIdentified());
}

TEST(TransientObject, DescriptionIsTheSentinelAndStaysCached) {
    int destroyed = 0;
    CountedObject obj(&destroyed);
    EXPECT_EQ(obj.GetMetaType(), nullptr);
    EXPECT_EQ(obj.GetMetaTypeHandle(), &_OdNoMetaTypeHandle);
    // The second call must give the same sentinel as the first, compared by address.
    EXPECT_EQ(obj.GetMetaTypeHandle(), &_OdNoMetaTypeHandle);
    EXPECT_TRUE(obj.GetClassId() == OdNoClassId);
    OdRef ref;
    // The database number is set beforehand to show that GetRef fills in the object id and leaves
    // the 4 in place.
    ref = static_cast<uint16_t>(4);
    CountedObject loaded(&destroyed, 2, 8);
    loaded.GetRef(ref);
    EXPECT_EQ(ref.GetObjId().GetLow(), 8u);
    EXPECT_EQ(ref.GetDatabase(), 4);  // left as the caller set it
}

TEST(TransientObject, HandleOfAnotherClassIsDropped) {
    UserObject obj;
    OdMetaTypeHandle foreign(OdClassId(151, 1), nullptr);
    obj.SetMetaTypeHandle(&foreign);
    // The handle names class 151, the object is of class 150: looked up again, and without a
    // database that ends at the sentinel.
    EXPECT_EQ(obj.GetMetaTypeHandle(), &_OdNoMetaTypeHandle);
    OdMetaTypeHandle own(OdClassId(150, 1), nullptr);
    // This handle names the object's own class and version, so it is kept, and the object reports
    // its class id as 150, version 1.
    obj.SetMetaTypeHandle(&own);
    EXPECT_EQ(obj.GetMetaTypeHandle(), &own);
    EXPECT_TRUE(obj.GetClassId() == OdClassId(150, 1));
}

TEST(TransientObject, AddressPointAnswersForItsOwnClassAndKernelClasses) {
    UserObject obj;
    const OdString schema("S");
    // The version asked for plays no part, but the schema does. The row for class 54 gets the
    // object's address although its class is 150, so an answer for a kernel class does not tell
    // what class the object has.
    struct Case {
        const char* name;
        OdClassIdentifier asked;
        bool self;
    } cases[] = {
        {"own class, same version", {1, 150, nullptr}, true},
        {"own class, other version", {7, 150, nullptr}, true},
        {"another user class", {1, 151, nullptr}, false},
        {"own class of another schema", {1, 150, &schema}, false},
        {"a kernel class", {0, 54, nullptr}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(obj.GetAddressPoint(c.asked), c.self ? static_cast<void*>(&obj) : nullptr);
    }
    EXPECT_EQ(obj.GetBaseAddress(), &obj);
    EXPECT_EQ(obj.GetStartAddress(), &obj);
    EXPECT_EQ(obj.Cast2d_Object(), nullptr);
    EXPECT_EQ(obj.GetRepAddress(), nullptr);
}

TEST(TransientObject, ParameterSetIsKernelClass54) {
    OdParameterList list;
    EXPECT_TRUE(list.GetClassIdentifier() == OdClassIdentifier(0, 54, nullptr));
    EXPECT_TRUE(list.GetClassIdentifier() == OdParameterSet::ClassIdentifier);
    EXPECT_EQ(list.Append(OdString("a"), OdString("1"), 0), 0);
    EXPECT_EQ(list.GetNum(), 1u);
    EXPECT_EQ(list.GetParams().GetNum(), 2u);  // two string elements per pair
    OdParameterList copy(list);
    EXPECT_EQ(copy.GetNum(), 1u);
    EXPECT_EQ(copy.GetLinkCount(), 1);
    EXPECT_EQ(copy.Delete(OdFLAT), OdERR_NOT_ASSIGNED);  // the stored object's deletion
    EXPECT_EQ(copy.Delete(OdString("a")), 0);            // the pair's
    EXPECT_EQ(copy.GetNum(), 0u);
    // The copy has its own pairs: deleting "a" there leaves the pair in the original list.
    EXPECT_EQ(list.GetNum(), 1u);
}

// ---- the object's own transaction ----

class ObjectTransactionTest : public KernelTest {
protected:
    // Calls TempDirTest's setup directly, because each test starts the kernel itself with the
    // transaction behaviour it needs.
    void SetUp() override { TempDirTest::SetUp(); }

    // An object bound to transaction a: made by the load constructor while a is current.
    CountedObject* LoadIn(StandInTransaction& a, int* destroyed) {
        // Transaction a is current only while the constructor runs, since that is when the object
        // picks up its resource. Afterwards none is current, and each test sets the one it wants.
        root->SetCurrentTransaction(&a);
        OdObjId id(1, 77);
        OdPtr2SurrTuple* tuple = nullptr;
        auto* obj = new LoadedObject(&base, &id, tuple, destroyed);
        root->SetCurrentTransaction(nullptr);
        return obj;
    }

    // Binds itself to the current resource and takes the id in its own constructor, then records
    // on destruction which transaction was current. That makes the switch inside Forget visible to
    // a test.
    class LoadedObject : public CountedObject {
    public:
        LoadedObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, int* destroyed)
            : CountedObject(destroyed) {
            resource = base->CurrentTransactionResource();
            objId = *id;
            (void)tuple;
        }
        ~LoadedObject() override {
            OdRoot* root = *OdRoot::RootCell();
            // The root may already be gone when an object is destroyed, so it is checked before
            // use.
            currentAtDestruction = root ? root->CurrentTransaction() : nullptr;
            // The member dies with the object, so a test that wants the value afterwards supplies
            // a variable of its own through "seen".
            if (seen) *seen = currentAtDestruction;
        }
        OdTransaction* currentAtDestruction = nullptr;
        OdTransaction** seen = nullptr;
    };

    std::unique_ptr<OdBase> baseHolder;
    // baseHolder must stay declared above this line. Members are initialised in declaration order,
    // and this initialiser assigns to the holder and binds the reference to the object it owns.
    OdBase& base = *(baseHolder = std::make_unique<OdBase>());
};

TEST_F(ObjectTransactionTest, LoadConstructorTakesTheCurrentResource) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    StandInTransaction a;
    root->SetCurrentTransaction(&a);
    OdObjId id(2, 5);
    OdPtr2SurrTuple* tuple = nullptr;
    OdObject obj(&base, &id, tuple);
    // Cleared before the checks, so they show what the object kept from its construction and not
    // what happens to be current.
    root->SetCurrentTransaction(nullptr);
    EXPECT_EQ(obj.GetTransaction(), &a);
    EXPECT_EQ(obj.GetResource().GetTransactionResource(), &a);
    EXPECT_EQ(obj.GetObjId().GetLow(), 5u);
    EXPECT_EQ(obj.GetLinkCount(), 1);
}

TEST_F(ObjectTransactionTest, ForgetRunsInsideTheObjectsTransactionAndRestores) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    StandInTransaction a, other;
    int destroyed = 0;
    OdTransaction* seen = nullptr;
    auto* obj = static_cast<LoadedObject*>(LoadIn(a, &destroyed));
    obj->seen = &seen;
    // A different transaction is current from here on, so every Remember and Forget is called from
    // outside the object's own transaction.
    root->SetCurrentTransaction(&other);
    EXPECT_EQ(obj->Remember(), 2);
    EXPECT_EQ(obj->Forget(), 1);
    EXPECT_EQ(root->CurrentTransaction(), &other);  // restored
    // The last Forget has the most to get right: it makes a current, destroys the object there and
    // still has to bring back the other transaction, although the object no longer exists.
    EXPECT_EQ(obj->Forget(), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(seen, &a);  // destroyed while its own transaction was current
    EXPECT_EQ(root->CurrentTransaction(), &other);
    // The root must not keep a pointer to a local transaction that is about to go out of scope.
    root->SetCurrentTransaction(nullptr);
}

TEST_F(ObjectTransactionTest, ThreadTransactionsRefuseAnotherTransaction) {
    StartKernel(OdTHREAD_TRANSACTIONS);
    StandInTransaction a, other;
    int destroyed = 0;
    auto* obj = LoadIn(a, &destroyed);
    root->SetCurrentTransaction(&other);
    // Under thread transactions Forget does not switch. It returns the error before it lowers the
    // count, so the link is still held and can be given back later.
    EXPECT_EQ(obj->Forget(), OdERR_NOT_CURRENT_TRANS);
    EXPECT_EQ(obj->GetLinkCount(), 1);
    EXPECT_EQ(root->CurrentTransaction(), &other);
    // Once the object's own transaction is current, the same calls work.
    root->SetCurrentTransaction(&a);
    EXPECT_EQ(obj->Remember(), 2);
    EXPECT_EQ(obj->Forget(), 1);
    root->SetCurrentTransaction(nullptr);
    // Destroyed while its transaction cannot be made current: it still leaves its resource's
    // queue, and the current transaction is untouched.
    a.queued = true;
    root->SetCurrentTransaction(&other);
    delete obj;
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(a.removed.size(), 1u);
    // Only the address is compared; the object behind it is gone.
    EXPECT_EQ(a.removed[0], obj);
    EXPECT_EQ(root->CurrentTransaction(), &other);
    root->SetCurrentTransaction(nullptr);
}

TEST_F(ObjectTransactionTest, AssignChecksTheTransactionBehaviour) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    UserObject user;
    OdParameterList kernelClass;
    // Behaviour 2 wants a transaction: refused for an application class; a kernel class goes on
    // and finds no resource of the database.
    EXPECT_EQ(user.Assign(&base, nullptr), OdERR_WRONG_TRANS_API);
    EXPECT_EQ(kernelClass.Assign(&base, nullptr), OdERR_TRANS_NOT_ASSIGNED);
    // The failed Assign has left no transaction behind in the object.
    EXPECT_FALSE(kernelClass.GetResource().GetTransaction());
    // The same error with a null database shows that the transaction behaviour is checked before
    // the database.
    EXPECT_EQ(user.Assign(nullptr, nullptr), OdERR_WRONG_TRANS_API);
}

TEST_F(ObjectTransactionTest, HandleTransactionsRefuseAnExplicitTransaction) {
    StartKernel(OdHANDLE_TRANSACTIONS);
    StandInTransaction a;
    UserObject user;
    EXPECT_EQ(user.Assign(&base, &a), OdERR_WRONG_TRANS_API);
    // Without a transaction the handle's own transaction serves; an unopened handle has none.
    EXPECT_EQ(user.Assign(&base, nullptr), OdERR_TRANS_NOT_ASSIGNED);
    // Neither refusal has left the object half assigned.
    EXPECT_FALSE(user.IsAssigned());
}

}  // namespace

namespace {

class MakeCurrentTest : public KernelTest,
                        public ::testing::WithParamInterface<OdTransactionBehavior> {
protected:
    void SetUp() override { TempDirTest::SetUp(); }
};

TEST_P(MakeCurrentTest, OnlyExplicitTransactionsSwitch) {
    // The kernel starts here and not in SetUp, because the behaviour is the parameter of the test.
    StartKernel(GetParam());
    StandInTransaction a, b;
    root->SetCurrentTransaction(&b);  // ignored under handle transactions
    OdTransaction* before = root->CurrentTransaction();
    // Preset to a value the call would not deliver as the earlier transaction, so an untouched
    // variable can be told from one that was written.
    OdTransaction* previous = &a;
    const int rc = OdTransaction::MakeCurrent(&a, &previous);
    if (GetParam() == OdEXPLICIT_TRANSACTIONS) {
        EXPECT_EQ(rc, 0);
        // On success the caller receives the transaction that was current before, which it needs
        // to restore it later.
        EXPECT_EQ(previous, before);
        EXPECT_EQ(root->CurrentTransaction(), &a);
    } else {
        EXPECT_EQ(rc, OdERR_NOT_CURRENT_TRANS);
        EXPECT_EQ(previous, &a);  // untouched
        EXPECT_EQ(root->CurrentTransaction(), before);
    }
    root->SetCurrentTransaction(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, MakeCurrentTest,
                         ::testing::Values(OdHANDLE_TRANSACTIONS, OdTHREAD_TRANSACTIONS,
                                           OdEXPLICIT_TRANSACTIONS));

TEST(MakeCurrentWithoutKernel, Refuses) {
    StandInTransaction a;
    OdTransaction* previous = nullptr;
    // No kernel is started in this test, so the call has to answer with an error and not rely on a
    // root.
    EXPECT_EQ(OdTransaction::MakeCurrent(&a, &previous), OdERR_NOT_CURRENT_TRANS);
}

}  // namespace

namespace {

// Holders on several threads take and give back link counts of one shared object.
TEST_F(KernelTest, LinkCountsOfASharedObjectSurviveConcurrentHolders) {
    // The kernel's object section is real at the default concurrency level.
    ASSERT_GT(OdRoot::ThreadMgr()->GetSectionCount(), 0u);
    int destroyed = 0;
    auto* shared = new CountedObject(&destroyed);
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::vector<std::thread> holders;
    for (int t = 0; t < kThreads; ++t)
        holders.emplace_back([shared] {
            // Every holder gives back exactly the link it took, and the creator's link stays
            // throughout. The count therefore moves between 1 and 5 and cannot reach 0 while the
            // threads run.
            for (int i = 0; i < kRounds; ++i) {
                shared->Remember();
                shared->Forget();
            }
        });
    for (std::thread& holder : holders) holder.join();
    // A single lost update among the 20000 pairs of calls would leave a count other than 1.
    EXPECT_EQ(shared->GetLinkCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared->Forget(), 0);
    EXPECT_EQ(destroyed, 1);
}

// Holders on several threads give back the links of one object together: the links that are not
// the last only lower the count, and exactly one Forget, the last, sees 0 and destroys it.
TEST_F(KernelTest, ConcurrentForgetsDestroyOnceAtTheLastLink) {
    int destroyed = 0;
    auto* shared = new CountedObject(&destroyed);
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    // Replaces the initial link by one for each coming Forget: 4 * 5000 = 20000. The product has
    // to stay within the 15 bits of the count, at most 32767, if the constants are changed.
    shared->SetLinkCount(kThreads * kRounds);
    std::atomic<int> zeros{0};
    std::atomic<int> belowZero{0};
    std::vector<std::thread> holders;
    for (int t = 0; t < kThreads; ++t)
        holders.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The returned value is the only thing a thread may look at, since another thread
                // may have destroyed the object by the time the call is back.
                const int left = shared->Forget();
                if (left == 0) ++zeros;
                if (left < 0) ++belowZero;
            }
        });
    // The plain destruction counter is read only after all threads have been joined.
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(belowZero.load(), 0);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace

namespace {

TEST(DescriptionHandle, ConditionsOfAHandle) {
    OdMetaTypeHandle empty;
    EXPECT_TRUE(empty.IsInvalid());
    // An empty handle names no class, so it is invalid and does not count as waiting for its first
    // load.
    EXPECT_FALSE(empty.WasNeverLoaded());
    OdMetaTypeHandle classOnly(OdClassId(150, 1), nullptr);
    EXPECT_FALSE(classOnly.IsInvalid());
    EXPECT_TRUE(classOnly.WasNeverLoaded());
    EXPECT_TRUE(*classOnly.GetDescId() == OdClassId(150, 1));
    // An object id on the handle means that the description is stored, which ends the never-loaded
    // state without anything being loaded.
    classOnly.objId = OdObjId(0, 12);
    EXPECT_FALSE(classOnly.WasNeverLoaded());  // stored
    classOnly.SetInvalid();
    EXPECT_TRUE(classOnly.IsInvalid());
    EXPECT_EQ(classOnly.loadedDesc, nullptr);
    // Both compare addresses: a missing class is one shared constant, not just an equal value.
    EXPECT_EQ(OdInvalidClassId(), &OdNoClassId);
    EXPECT_EQ(_OdNoMetaTypeHandle.GetDescId(), &OdNoClassId);
}

}  // namespace
