// Object comparison on stored objects of a real data file and on objects in memory: reads and
// their warnings, the result-list shortcut and its bookkeeping, locks of other transactions, the
// constant trees, and the class look-up with its cache.

#include <odcore/odcompareobj.h>
#include <odcore/odlockspec.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include "../storage/objectstoretest.h"

#include <memory>

namespace {

// Calls CompareObject with small query trees and checks its answer (1 for a match, 0 otherwise)
// together with the status it reports. The fixture creates a database with three stored panels,
// builds a height comparison through a query, and can hang a result list on the tree's root.
// Compare wraps the call for stored references, while tests that look at the argument record
// afterwards call the manager themselves. Tests about locks swap the base's own transaction for a
// second one and have to put the first one back before they go on.
class CompareObjectTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        OdMetaType* desc = nullptr;
        // The description is needed by Height, which builds its tree in the context of this class.
        ASSERT_EQ(dict->GetDescByVersion(desc, OdClassId(160, 1)), 0);
        panelClass = desc ? desc->AsMetaClass() : nullptr;
        ASSERT_NE(panelClass, nullptr);
        // Three panels of heights 3, 7 and 12, read from their records from here on.
        for (int32_t height : {3, 7, 12}) {
            Panel* p = New<Panel>();
            p->height = height;
            ASSERT_EQ(p->Store(), 0);
            // The reference is taken while the object is still held; Forget then gives up the
            // instance in memory.
            refs.push_back(RefOf(p));
            p->Forget();
        }
    }
    // A comparison of the height, as a query names it.
    std::unique_ptr<OdQTElem> Height(int32_t value, uint16_t op) {
        // The query and the value end with this call, while the tree built from them is used
        // afterwards.
        OdQuery q(&base, OdQUERY_PREFIX);
        EXPECT_EQ(q.PutMember(OdClassId(160, 1), 0, OdT_LONG, 1, &value, op, 1, 0), 0);
        // Stays null when the build fails, which the callers that check the returned tree will
        // notice.
        OdQTElem* root = nullptr;
        uint16_t sorts = 0;
        OdQTContext context{&base, panelClass};
        EXPECT_EQ(BuildSubTree(context, &q, 0, &sorts, root, nullptr), 0);
        return std::unique_ptr<OdQTElem>(root);
    }
    // Gives the root a plan node whose result list holds the entries.
    OdQList* ResultListOf(OdQTElem* root) {
        // The tests never delete this node; the flag set next marks it as belonging to the root
        // element.
        root->planNode = new OdQPNode(root, nullptr, nullptr);
        root->SetFlags(1, OdQE_OWNS_NODE);
        auto* list = new OdQList(base.GetTypeMgr(), 4);
        // Set before the first entry is added, because the entries are later looked up by their
        // reference.
        list->SetCompareFunction(OdQList::CompareRefs);
        // The list is handed to the plan node here; the returned pointer is only for filling and
        // inspecting it.
        root->planNode->SetResult(list, 0);
        return list;
    }
    short Compare(OdQTree* tree, const OdRef& ref, int& status, OdLockSpec* lock = nullptr) {
        // A new record for each call, so no class description is carried over from an earlier
        // comparison.
        OdQTBufCmpArgs args;
        args.ref = ref;
        return Mgr()->CompareObject(tree, &args, lock, nullptr, status);
    }

    OdMetaClass* panelClass = nullptr;
    std::vector<OdRef> refs;
};

TEST_F(CompareObjectTest, StoredObjectsAreReadAndJudgedByTheirRecords) {
    struct Case {
        int32_t value;
        uint16_t op;
        // In the order of refs, heights 3, 7 and 12: "greater than 5" gives false, true, true.
        bool matches[3];
    };
    const Case cases[] = {
        {5, OdCMPOP_GREATER, {false, true, true}},
        {7, OdCMPOP_EQUAL, {false, true, false}},
        {7, OdCMPOP_LESS_EQUAL, {true, true, false}},
        {100, OdCMPOP_GREATER, {false, false, false}},
    };
    for (const Case& c : cases) {
        auto tree = Height(c.value, c.op);
        ASSERT_NE(tree, nullptr);
        OdQTBufCmpArgs args;  // reused across the objects, as a query does
        for (size_t i = 0; i < refs.size(); ++i) {
            SCOPED_TRACE(std::to_string(c.value) + " op " + std::to_string(c.op) + " object " +
                         std::to_string(i));
            args.ref = refs[i];
            // Starts at a value that is not expected, so the check for 0 proves that the status is
            // written on success too.
            int status = -1;
            EXPECT_EQ(Mgr()->CompareObject(tree.get(), &args, nullptr, nullptr, status),
                      c.matches[i] ? 1 : 0);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(args.base, &base);
            ASSERT_NE(args.classDesc, nullptr);
            EXPECT_EQ(args.classDesc->descid, OdClassId(160, 1));
            EXPECT_EQ(args.memberBuffer, nullptr) << "the member buffer lives for one evaluation";
        }
    }
}

TEST_F(CompareObjectTest, ConstantTreesAnswerWithoutAnyRead) {
    // This object was never stored, so a read would end in a warning; an answer with status 0
    // shows that there was none.
    const OdRef unknown(OdObjId(7, 4242), 0, OdClassId(160, 1));
    OdTrueElem yes;
    OdFalseElem no;
    struct Case {
        const char* name;
        OdQTElem* tree;
        short answer;
    };
    for (const Case& c : {Case{"true", &yes, 1}, Case{"false", &no, 0}}) {
        SCOPED_TRACE(c.name);
        OdQTBufCmpArgs args;
        args.ref = unknown;
        int status = -1;
        // The two elements have different types, so one branch is cast to OdQTree* and the other
        // converts to it; without the cast the conditional would have no common type.
        EXPECT_EQ(Mgr()->CompareObject(&yes == c.tree ? static_cast<OdQTree*>(&yes) : &no, &args,
                                       nullptr, nullptr, status),
                  c.answer);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(args.base, nullptr) << "the arguments are not touched";
        EXPECT_EQ(args.classDesc, nullptr);
    }
}

TEST_F(CompareObjectTest, UnstoredAndDeletedObjectsAreLeftOutWithAWarning) {
    // Height above 0 matches the three panels, so an answer of 0 below cannot come from the
    // comparison itself.
    auto tree = Height(0, OdCMPOP_GREATER);
    // Delete gets a copy, which leaves refs[1] unchanged for the table.
    OdRef deleted(refs[1]);
    ASSERT_EQ(Mgr()->Delete(deleted, OdFLAT, &base), 0);
    struct Case {
        const char* name;
        OdRef ref;
        int warning;
    };
    // The last three cases use the object number of a panel that does exist; only the class or the
    // database number is wrong. The foreign database gets a warning of its own.
    const Case cases[] = {
        {"deleted", refs[1], OdWARN_UNSTORED_OBJECTS},
        {"never stored", OdRef(OdObjId(9, 777777), 0, OdClassId(160, 1)), OdWARN_UNSTORED_OBJECTS},
        {"unknown class", OdRef(refs[0].GetObjId(), 0, OdClassId(999, 1)), OdWARN_UNSTORED_OBJECTS},
        {"another class's record", OdRef(refs[0].GetObjId(), 0, OdClassId(161, 1)),
         OdWARN_UNSTORED_OBJECTS},
        {"another database", OdRef(refs[0].GetObjId(), 3, OdClassId(160, 1)),
         OdWARN_FOREIGN_REFERENCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, so the warning seen below must come from this call.
        int status = 0;
        EXPECT_EQ(Compare(tree.get(), c.ref, status), 0);
        EXPECT_EQ(status, c.warning);
    }
    int status = 0;
    EXPECT_EQ(Compare(tree.get(), refs[0], status), 1) << "the others are still there";
    EXPECT_EQ(status, 0);
}

TEST_F(CompareObjectTest, TheResultListDecidesBeforeAnyRead) {
    auto tree = Height(5, OdCMPOP_GREATER);
    OdQList* list = ResultListOf(tree.get());
    OdRef deleted(refs[2]);
    // The deleted panel has height 12 and would match, but reading it would now give 0 and a
    // warning. An answer of 1 can therefore only come from the list.
    ASSERT_EQ(Mgr()->Delete(deleted, OdFLAT, &base), 0);
    // refs[0] (3): doubtful, does not match; refs[1] (7): doubtful, matches; refs[2] (deleted):
    // decided and confirmed by the index scan.
    OdQListEntry e0(refs[0], OdQListEntry::DECIDED);
    // This entry is the one to be removed later, so the removal is also tried on an entry that
    // carries sort values.
    e0.sortValues = new OdQSortValue[1];
    e0.sortValues[0].Set("ab", 2, 0);
    ASSERT_EQ(list->Add(e0), 0);
    ASSERT_EQ(list->Add(OdQListEntry(refs[1], 0)), 0);
    ASSERT_EQ(list->Add(OdQListEntry(refs[2], OdQListEntry::DECIDED | OdQListEntry::CONFIRMED)),
              0);

    int status = -1;
    EXPECT_EQ(Compare(tree.get(), refs[2], status), 1) << "confirmed: no read of the deleted object";
    EXPECT_EQ(status, 0);

    Panel* outside = New<Panel>();
    // Height 50 satisfies the comparison, so the answer 0 below is due to the missing list entry
    // and not to the value.
    outside->height = 50;
    ASSERT_EQ(outside->Store(), 0);
    const OdRef outsideRef = RefOf(outside);
    outside->Forget();
    EXPECT_EQ(Compare(tree.get(), outsideRef, status), 0) << "not a candidate of the index";
    EXPECT_EQ(status, 0);

    EXPECT_EQ(Compare(tree.get(), refs[1], status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_NE(list->Find(refs[1]), nullptr);
    // The entry began with flags 0. The read confirmed it, and it now has the same flags with
    // which refs[2] was answered without a read.
    EXPECT_EQ(list->Find(refs[1])->flags, OdQListEntry::DECIDED | OdQListEntry::CONFIRMED);

    EXPECT_EQ(Compare(tree.get(), refs[0], status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list->Find(refs[0]), nullptr) << "a non-matching entry leaves the list";
    // Three entries were added and the one for height 3 was dropped, which leaves two.
    EXPECT_EQ(list->GetCount(), 2u);
}

TEST_F(CompareObjectTest, AnObjectLockedByAnotherTransactionIsLeftOutAsLocked) {
    OdTransaction other;
    ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    OdObject* held = nullptr;
    // Makes the base work for the second transaction and keeps the first, so that the write lock
    // below belongs to the other one.
    OdTransaction* own = base.SetOwnTransaction(&other);
    {
        OdLockSpec write(OdLOCK_WRITE, OdFLAT);
        OdRef copy(refs[1]);
        ASSERT_EQ(Mgr()->Get(held, copy, &base, &write, nullptr), 0);
    }
    // From here on the comparisons run under the first transaction again and meet the foreign
    // lock.
    base.SetOwnTransaction(own);

    // The panel of height 7 matches this tree, so the 0 below is the lock's doing; the later calls
    // without a lock request do answer 1.
    auto tree = Height(0, OdCMPOP_GREATER);
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    int status = 0;
    EXPECT_EQ(Compare(tree.get(), refs[1], status, &read), 0);
    EXPECT_EQ(status, OdWARN_LOCKED_OBJECTS);
    // Without a lock request the object is read as it is.
    EXPECT_EQ(Compare(tree.get(), refs[1], status), 1);
    EXPECT_EQ(status, 0);
    // A request of no lock asks for nothing.
    OdLockSpec none(OdLOCK_NONE, OdFLAT);
    EXPECT_EQ(Compare(tree.get(), refs[1], status, &none), 1);
    EXPECT_EQ(status, 0);

    // The object is given back under the transaction that fetched it, and only then is that
    // transaction taken off the base.
    own = base.SetOwnTransaction(&other);
    held->Forget();
    base.SetOwnTransaction(own);
    other.DeregisterResource(&base);
}

TEST_F(CompareObjectTest, AMatchKeepsTheLockOfItsReadAndANonMatchGivesItBack) {
    auto tree = Height(5, OdCMPOP_GREATER);
    // A write lock, because the read lock requested further down by the second transaction
    // conflicts with it.
    OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    int status = -1;
    EXPECT_EQ(Compare(tree.get(), refs[0], status, &write), 0) << "height 3";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Compare(tree.get(), refs[1], status, &write), 1) << "height 7";
    EXPECT_EQ(status, 0);

    // The second transaction acts as a probe: it can get a read lock only where the first one no
    // longer holds its write lock.
    OdTransaction other;
    ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    OdTransaction* own = base.SetOwnTransaction(&other);
    struct Case {
        size_t object;
        bool free;
    };
    // Object 0 has height 3 and did not match, so its lock is gone; object 1 has height 7, matched
    // and is still locked.
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.object);
        OdLockSpec read(OdLOCK_READ, OdFLAT);
        OdRef copy(refs[c.object]);
        OdObject* got = nullptr;
        const int r = Mgr()->Get(got, copy, &base, &read, nullptr);
        if (c.free) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_LT(r, 0) << "the comparing transaction still holds its write lock";
        }
        // Set where the probe got through. Its own read lock and the object have to go before the
        // transaction is deregistered.
        if (got) {
            OdLockSpec unlock(OdLOCK_READ, OdFLAT);
            Mgr()->Unlock(copy, &unlock);
            got->Forget();
        }
    }
    base.SetOwnTransaction(own);
    other.DeregisterResource(&base);
}

TEST_F(CompareObjectTest, ObjectsInMemoryAreJudgedWithoutAnyRead) {
    auto tree = Height(5, OdCMPOP_GREATER);
    // Neither panel is stored, so there is no record to read and the values must come from the
    // instances.
    Panel* low = New<Panel>();
    low->height = 2;
    Panel* high = New<Panel>();
    high->height = 9;
    OdQTMemoryCmpArgs args;
    OdMetaType* post = nullptr;
    // Fetches the description of a different class, to be planted in the record as an outdated
    // cache.
    ASSERT_EQ(dict->GetDescByVersion(post, OdClassId(161, 1)), 0);
    args.classDesc = post;  // a cache of another class is replaced
    int status = -1;
    args.SetObject(high, 0);
    EXPECT_EQ(Mgr()->CompareObject(tree.get(), &args, nullptr, nullptr, status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_NE(args.classDesc, nullptr);
    EXPECT_EQ(args.classDesc->AsMetaClass(), panelClass);
    // The same record is used again; SetObject swaps the object, while the description found for
    // the first panel may stay, as both are panels.
    args.SetObject(low, 1);
    EXPECT_EQ(Mgr()->CompareObject(tree.get(), &args, nullptr, nullptr, status), 0);
    EXPECT_EQ(status, 0);

    // Without an object there is nothing to judge: the answer is 0 with the warning for unstored
    // objects, not an error.
    args.SetObject(nullptr, 2);
    EXPECT_EQ(Mgr()->CompareObject(tree.get(), &args, nullptr, nullptr, status), 0);
    EXPECT_EQ(status, OdWARN_UNSTORED_OBJECTS);
    low->Forget();
    high->Forget();
}

TEST_F(CompareObjectTest, KeysAndMissingArgumentsAreNotJudgedHere) {
    auto tree = Height(5, OdCMPOP_GREATER);
    // An index key is not an object. It gets 0 with a clean status, whereas a missing tree or a
    // missing argument record is reported as an illegal parameter.
    OdQTXCmpArgs key;
    int status = -1;
    EXPECT_EQ(Mgr()->CompareObject(tree.get(), &key, nullptr, nullptr, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Mgr()->CompareObject(nullptr, &key, nullptr, nullptr, status), 0);
    EXPECT_EQ(status, OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(Mgr()->CompareObject(tree.get(), nullptr, nullptr, nullptr, status), 0);
    EXPECT_EQ(status, OdERR_ILLEGAL_PARAM);
}

TEST_F(CompareObjectTest, ClassLookUpKeepsItsCache) {
    OdMetaType* desc = nullptr;
    // Begins without the number of a class, so the first look-up has to search and then fills it
    // in.
    OdClassId cached;
    EXPECT_EQ(OdGetClassDesc(&base, OdClassId(160, 1), desc, &cached), 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->AsMetaClass(), panelClass);
    EXPECT_EQ(cached, OdClassId(160, 1));

    // A cache hit looks nothing up: the description given stays, whatever it is.
    OdMetaType* sentinel = reinterpret_cast<OdMetaType*>(&cached);
    desc = sentinel;
    EXPECT_EQ(OdGetClassDesc(&base, OdClassId(160, 1), desc, &cached), 0);
    EXPECT_EQ(desc, sentinel);

    desc = nullptr;
    // A different class number misses the cache, so both the description and the cached number are
    // replaced.
    EXPECT_EQ(OdGetClassDesc(&base, OdClassId(161, 1), desc, &cached), 0);
    EXPECT_NE(desc, nullptr);
    EXPECT_EQ(cached, OdClassId(161, 1));

    // The description still points to class 161 here; a failed look-up sets it to null, so no
    // caller goes on with the old one. It also works without a cache.
    EXPECT_LT(OdGetClassDesc(&base, OdClassId(999, 1), desc, nullptr), 0);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(OdGetClassDesc(nullptr, OdClassId(160, 1), desc, nullptr), OdERR_ILLEGAL_PARAM);
}

}  // namespace
