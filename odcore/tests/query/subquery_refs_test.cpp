// Sub-queries on stored objects: a condition on the objects that a stored record refers to (a
// pointer, a lazy reference, a set of objects) is judged on each referenced object of the
// sub-query's class; references of other classes are passed over without being read.

#include <odcore/odcompareobj.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odtypes/odidxbounds.h>

#include "../storage/objectstoretest.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const OdClassId kPanel(160, 1);
const OdClassId kPost(161, 1);
const OdClassId kRoute(162, 1);

class SubQueryRefsTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    // A new panel, released with the test's other objects at the end.
    Panel* NewPanel(int32_t height) {
        Panel* p = New<Panel>();
        p->height = height;
        panels.push_back(p);
        return p;
    }
    void TearDown() override {
        for (Panel* p : panels) p->Forget();
        ObjectStoreTest::TearDown();
    }
    // The tree of "<member> holds a panel higher than height" on the class.
    std::unique_ptr<OdQTElem> HigherPanel(const OdClassId& cls, uint16_t position,
                                          int32_t height) {
        OdQuery sub(&base, OdQUERY_PREFIX);
        EXPECT_EQ(sub.PutMember(kPanel, 0, OdT_LONG, 1, &height, OdCMPOP_GREATER, 1, 0), 0);
        OdQuery q(&base, OdQUERY_PREFIX);
        EXPECT_EQ(q.PutSubQuery(cls, position, &sub, 1, 0, &kPanel), 0);
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetDescById(desc, cls.GetClass()), 0);
        uint16_t sorts = 0;
        OdQTree* tree = nullptr;
        EXPECT_EQ(BuildQueryTree(&q, &base, desc ? desc->AsMetaClass() : nullptr, sorts, tree), 0);
        return std::unique_ptr<OdQTElem>(tree ? tree->GetElem() : nullptr);
    }
    short Compare(OdQTElem* tree, const OdRef& ref, int& status) {
        OdQTBufCmpArgs args;
        args.ref = ref;
        return Mgr()->CompareObject(tree, &args, nullptr, nullptr, status);
    }
    OdRef Stored(OdObject* object) {
        EXPECT_EQ(Mgr()->Store(object, OdDEEP), 0);
        const OdRef ref = RefOf(object);
        object->Forget();
        return ref;
    }

    std::vector<Panel*> panels;
};

TEST_F(SubQueryRefsTest, APointerMemberIsJudgedByTheObjectItPointsTo) {
    struct Case {
        const char* name;
        int32_t height;  // of the post's panel; 0: no panel
        bool matches;
    };
    const Case cases[] = {{"higher", 12, true}, {"lower", 3, false}, {"no panel", 0, false}};
    auto tree = HigherPanel(kPost, 1, 5);
    ASSERT_NE(tree, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Post* post = New<Post>();
        if (c.height) post->panel = NewPanel(c.height);
        const OdRef ref = Stored(post);
        int status = -1;
        EXPECT_EQ(Compare(tree.get(), ref, status), c.matches ? 1 : 0);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(SubQueryRefsTest, ASetOfObjectsMatchesWhenOneOfItsObjectsDoes) {
    struct Case {
        const char* name;
        std::vector<int32_t> heights;
        bool matches;
    };
    const Case cases[] = {
        {"one of two higher", {3, 12}, true}, {"none higher", {3, 4}, false}, {"empty", {}, false}};
    auto tree = HigherPanel(kRoute, 3, 5);
    ASSERT_NE(tree, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Route* route = New<Route>();
        for (int32_t h : c.heights) ASSERT_EQ(route->panels.Append(NewPanel(h)), 0);
        const OdRef ref = Stored(route);
        int status = -1;
        EXPECT_EQ(Compare(tree.get(), ref, status), c.matches ? 1 : 0);
        EXPECT_EQ(status, 0);
    }
}

// A lazy reference names its object's class: one of another class than the sub-query's is never
// read (a missing object of that class gives no warning), one of the sub-query's class is.
TEST_F(SubQueryRefsTest, ALazyReferenceOfAnUnrelatedClassIsNeverRead) {
    Panel* high = New<Panel>();
    high->height = 9;
    ASSERT_EQ(high->Store(), 0);
    const OdRef highRef = RefOf(high);
    high->Forget();
    struct Case {
        const char* name;
        OdRef anchor;
        bool matches;
        int status;
    };
    const Case cases[] = {
        {"a higher panel", highRef, true, 0},
        {"a post, never stored: not read", OdRef(OdObjId(0, 777777), 0, kPost), false, 0},
        {"a panel, never stored: read", OdRef(OdObjId(0, 777777), 0, kPanel), false,
         OdWARN_UNSTORED_OBJECTS},
        {"another database: not followed", OdRef(highRef.GetObjId(), 3, kPanel), false,
         OdWARN_FOREIGN_REFERENCES},
    };
    auto tree = HigherPanel(kRoute, 1, 5);
    ASSERT_NE(tree, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Route* route = New<Route>();
        route->anchor = OdOnDemand(c.anchor, &base);
        ASSERT_EQ(route->Store(), 0);
        const OdRef ref = RefOf(route);
        route->Forget();
        int status = -1;
        EXPECT_EQ(Compare(tree.get(), ref, status), c.matches ? 1 : 0);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
