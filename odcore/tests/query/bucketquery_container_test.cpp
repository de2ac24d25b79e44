// The bucket query through the index of a container member: an object whose container holds two
// values of the range has two entries there, and is delivered once.
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmemberpath.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odbasics/odvarray.h>
#include <odtypes/odidxbounds.h>

#include <algorithm>
#include <memory>

#include "../storage/objectstoretest.h"
#include "indextest.h"
#include "odbucketquery_p.h"

namespace {

// Runs a bucket query on Route objects whose number container is indexed, and checks which
// references come back. SetUp assembles the index path by hand and appends it to the class before
// any route is stored. StoreRoute then writes objects and keeps only their references, and Run
// queries the bucket and copies the result list into a vector. The debug level is reset after the
// setting changes and again in TearDown, so that one test's level does not carry over to the next.
class ContainerQueryTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescByClassId(desc, OdClassId(162, 1)), 0);
        route = desc ? desc->AsMetaPersClass() : nullptr;
        ASSERT_NE(route, nullptr);
        // The index "lengths" over the elements of Route's set of numbers, logical id 1.
        OdMemberPath members;
        ASSERT_EQ(route->ResolveMember(OdString("lengths"), members, 0, nullptr), 0);
        auto* path = new OdIndexTypeMP(route, nullptr, 0, members.GetElement(0));
        ASSERT_EQ(path->BindToClass(route, nullptr), 0);
        path->ownerHandle = route->handle;
        entry.indexName = OdString("lengths");
        // The path keeps a pointer to the fixture's own entry, which therefore has to live as long
        // as the path is in use.
        path->idxEntry = &entry;
        path->logicalIndexId = 1;
        path->SetKeyLength(0);
        ASSERT_EQ(route->AppendIndexMP(path), 0);
        // Nothing above sets this flag directly; without it the index would not be treated as one
        // over container elements and the test would miss its subject.
        ASSERT_TRUE(path->memberFlags & OdIDXMP_CONTAINER_MEMBER);
        OdResetQueryDebugLevel();
    }
    void TearDown() override {
        ObjectStoreTest::TearDown();
        OdResetQueryDebugLevel();
    }
    OdRef StoreRoute(int32_t number, std::initializer_list<int32_t> lengths) {
        Route* r = New<Route>();
        r->number = number;
        for (int32_t v : lengths) r->lengths.baseAppend(&v);
        EXPECT_EQ(r->Store(), 0);
        // The reference is taken before Forget, after which r must no longer be used.
        const OdRef ref = RefOf(r);
        r->Forget();
        return ref;
    }
    int Run(OdQuery& q, std::vector<OdRef>& found) {
        OdBucket* bucket = nullptr;
        // A missing bucket gives -1, so the caller's check for 0 fails instead of reading an empty
        // result as an answer.
        if (Mgr()->GetBucket(OdClassId(162, 1), bucket, 1) != 0 || !bucket) return -1;
        int error = 0;
        OdLList list(sizeof(OdRef), 8, &error);
        OdClassId cls(162, 1);
        const int rc = bucket->Query(nullptr, cls, &q, cls, nullptr, nullptr, list);
        found.clear();
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            OdRef ref;
            list.Get(i, &ref);
            found.push_back(ref);
        }
        return rc;
    }

    OdMetaPersClass* route = nullptr;
    OdIdxMemberEntry entry;
};

// For values above 4 the index holds three matching entries, 5 and 7 of the first route and 9 of
// the second, but only two objects may be delivered. The third route has no value in range and the
// fourth has no values at all.
TEST_F(ContainerQueryTest, AnObjectWithTwoElementsInTheRangeIsDeliveredOnce) {
    const OdRef twice = StoreRoute(1, {5, 7});
    const OdRef once = StoreRoute(2, {2, 9});
    StoreRoute(3, {1, 2});
    StoreRoute(4, {});
    CaptureSink sink;
    _smp_io* previous = GetConsole()->SetImplementation(&sink);
    Set("query", "2", {"debug"});
    OdResetQueryDebugLevel();
    OdQuery q(&base, OdQUERY_PREFIX);
    const int32_t four = 4;
    ASSERT_EQ(q.PutMember(OdClassId(162, 1), 2, OdT_LONG, 1, &four, OdCMPOP_GREATER, 1, 0), 0);
    std::vector<OdRef> found;
    const int rc = Run(q, found);
    // The old console comes back before the first assertion, because a failing ASSERT leaves the
    // function and would leave the console pointing at the destroyed sink.
    GetConsole()->SetImplementation(previous);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(found.size(), 2u) << sink.out;
    std::vector<OdObjId> ids = {found[0].GetObjId(), found[1].GetObjId()};
    EXPECT_TRUE(std::count(ids.begin(), ids.end(), twice.GetObjId()) == 1);
    EXPECT_TRUE(std::count(ids.begin(), ids.end(), once.GetObjId()) == 1);
    // A scan over all routes would find the same two objects, so the debug output has to show that
    // the index was used.
    EXPECT_NE(sink.out.find("QNode"), std::string::npos) << "the index road ran: " << sink.out;
}

}  // namespace
