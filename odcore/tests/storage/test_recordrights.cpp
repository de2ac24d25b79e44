// Rights that depend on an object's content: a write that changes a stored object has the
// writer's rights on it evaluated again while some client's rights on the class carry a rights
// query; a new object, or a class without such rights, costs no evaluation.
#include <odcore/odclientrights.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include "objectstoretest.h"

namespace {

// Every client's rights on the class come with a query; an evaluation grants `granted`.
class CountingRights : public OdClassRightsSource {
public:
    // Hands out this object itself as the query, so Evaluate can tell by comparing pointers
    // whether it got back what Find gave. The rights reported here are wider than `granted`, so a
    // test can see which of the two ended up on the writer.
    int Find(OdLocalBucket&, uint32_t, unsigned short& rights, void*& query) override {
        rights = OdRIGHT_READ | OdRIGHT_WRITE | OdRIGHT_DELETE;
        query = this;
        return 0;
    }
    int Compute(OdLocalBucket&, uint32_t) override { return 0; }
    int Evaluate(OdLocalBucket&, void* query, const OdRef& object, unsigned short& rights) override {
        ++evaluations;
        // An evaluation with some other query is still counted but leaves `evaluated` unset.
        if (query == this) evaluated = object;
        rights = granted;
        return result;
    }

    int evaluations = 0;
    OdRef evaluated;
    unsigned short granted = OdRIGHT_READ;
    int result = 0;
};

class RecordRightsTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        // The source installed before is kept, because TearDown must put it back: `rights` is a
        // member of the fixture and ends with it.
        previous = OdSetClassRightsSource(&rights);
        OdBucket* opened = nullptr;
        ASSERT_EQ(Mgr()->GetBucket(OdClassId(160, 1), opened, 1), 0);
        bucket = dynamic_cast<OdLocalBucket*>(opened);
        ASSERT_NE(bucket, nullptr);
    }
    void TearDown() override {
        OdSetClassRightsSource(previous);
        ObjectStoreTest::TearDown();
    }
    // A client of the class whose rights depend on the objects' content.
    void ContentDependentRights() {
        bucket->AddClientRights(
            new OdClientClassRight(77, OdRIGHT_READ, new OdClientAttrRight(nullptr, OdRIGHT_READ)));
    }
    // Looks the writer up by the current transaction, so call it while the transaction that stored
    // the panel is still current. A null result means either no descriptor or no entry for that
    // transaction.
    OdClientInfo* WriterOf(Panel* panel) {
        OdObjDesc* desc = nullptr;
        if (base.GetAdmin()->GetLockManager()->SearchInfo(RefOf(panel), desc) != 0 || !desc)
            return nullptr;
        return desc->GetObjectDesc()->FindClientInfo(
            base.GetAdmin()->GetLockManager()->CurrentTransaction());
    }

    CountingRights rights;
    OdClassRightsSource* previous = nullptr;
    OdLocalBucket* bucket = nullptr;
};

TEST_F(RecordRightsTest, AnUpdateEvaluatesTheWritersRightsOnlyWhenTheyDependOnTheContent) {
    struct Case {
        const char* what;
        bool contentDependent;
        bool update;
        int evaluations;
    };
    const Case cases[] = {
        {"new object, content-dependent rights", true, false, 0},
        {"update, rights of the class alone", false, true, 0},
        {"update, content-dependent rights", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.contentDependent) ContentDependentRights();
        Panel* panel = New<Panel>();
        if (c.update) {
            ASSERT_EQ(panel->Store(), 0);
        }
        // Clears the count after the first Store, so that only the Store below is measured.
        // Without `update` that Store is the one that creates the object.
        rights.evaluations = 0;
        panel->height = 4;
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(rights.evaluations, c.evaluations);
        if (c.evaluations) {
            EXPECT_EQ(rights.evaluated.GetObjId(), panel->GetObjId());
            OdClientInfo* writer = WriterOf(panel);
            ASSERT_NE(writer, nullptr);
            // Find offered read, write and delete, but the evaluation granted only read, so just
            // that right may remain beside the RightsSet bit.
            EXPECT_EQ(writer->rights, OdClientInfo::RightsSet | OdRIGHT_READ)
                << "the writer's rights are what the evaluation found";
        }
        panel->Forget();
        // Client 77 must not reach the next case: the second one expects 0 evaluations because no
        // such client is left from the first.
        bucket->RemoveClientRights(77);
    }
}

TEST_F(RecordRightsTest, AFailedEvaluationFailsTheWriteAndItIsTakenBack) {
    ContentDependentRights();
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    rights.result = -2099;
    panel->height = 8;
    EXPECT_EQ(panel->Store(), -2099);
    panel->height = 0;
    // The reference is taken while the panel is still held, since the object is reached only
    // through it after Forget.
    const OdRef ref = RefOf(panel);
    panel->Forget();
    // Evaluations succeed again from here, so the read below cannot fail because of the error set
    // for the write.
    rights.result = 0;
    OdObject* got = nullptr;
    OdRef again(ref);
    ASSERT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<Panel*>(got)->height, 0) << "the store pass took the record back";
    got->Forget();
}

}  // namespace
