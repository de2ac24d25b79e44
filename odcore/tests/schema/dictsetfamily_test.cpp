// The typed dictionary sets: typed and virtual appends, replacing, clearing and the look-ups of
// member parameters and index member paths.
#include <odcore/oddictset.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odondemand.h>

#include <gtest/gtest.h>

#include <vector>

#include "schematest.h"

namespace {

// Counts its destructions.
class CountedMember : public OdTypeMember {
public:
    // The counter belongs to the test, not to the member, so it can still be read after the member
    // is gone.
    explicit CountedMember(int* destroyed) : destroyed(destroyed) {}
    ~CountedMember() override { ++*destroyed; }
    int* destroyed;
};

// Put has no position argument: it works on the element the last Get stopped at. Get at offset 1
// from OdSTART lands on b, so Put turns a, b, c into a, d, c. The count stays 3 and c keeps its
// place.
TEST(DictSetFamilyTest, PutReplacesTheCurrentElement) {
    OdMemberCSetIndirect set;
    OdTypeMember a, b, c, d;
    ASSERT_EQ(set.Append(&a), 0);
    ASSERT_EQ(set.Append(&b), 0);
    ASSERT_EQ(set.Append(&c), 0);
    OdMember* current = nullptr;
    ASSERT_EQ(set.Get(current, 1, OdSTART), 0);
    EXPECT_EQ(current, &b);
    EXPECT_EQ(set.Put(&d), 0);
    EXPECT_EQ(set.GetNum(), 3u);
    ASSERT_EQ(set.Get(current, 1, OdSTART), 0);
    EXPECT_EQ(current, &d);
    ASSERT_EQ(set.Get(current, 2, OdSTART), 0);
    EXPECT_EQ(current, &c);
    EXPECT_EQ(set.GetDescIdentifier(), OdMember::ClassIdentifier);
    EXPECT_EQ(set.GetClassIdentifier().GetLocalClassId(), OdClassId(23, 0));
    // The members are stack objects, so the set lets go of them with RemoveAll. Clear would forget
    // them, which is meant for elements made with new.
    set.RemoveAll();
}

TEST(DictSetFamilyTest, TransientSetsRefuseTheVirtualAppend) {
    OdTypeMember member;
    OdMemberParam param(&member);
    OdMemberParamCSetIndirect params;
    OdObjectSet& asObjectSet = params;
    // The same object is refused through the two-argument virtual Append and taken by the typed
    // one-argument Append. A refused call leaves the set empty.
    EXPECT_EQ(asObjectSet.Append(&param, 0), -2998);
    EXPECT_EQ(params.GetNum(), 0u);
    EXPECT_EQ(params.Append(&param), 0);
    EXPECT_EQ(params.GetNum(), 1u);
    OdIndexMPCSetIndirect paths;
    OdIndexCompoundMP path(nullptr, nullptr);
    OdObjectSet& pathsAsObjectSet = paths;
    EXPECT_EQ(pathsAsObjectSet.Append(&path, 0), -2998);
    EXPECT_EQ(paths.Append(&path), 0);
    OdMetaClassCSetIndirect classes;
    OdMetaPersClass cls;
    EXPECT_EQ(classes.Append(&cls, 0), -2998);
    OdOnDemand ref;
    // The overload that takes a reference instead of an object is refused with the same code.
    EXPECT_EQ(params.Append(ref), -2998);
    EXPECT_EQ(classes.Append(ref), -2998);
    params.RemoveAll();
    paths.RemoveAll();
}

TEST(DictSetFamilyTest, ClearForgetsEachElementOnce) {
    OdInheritCSetIndirect empty;
    EXPECT_EQ(empty.Clear(), 0);
    int destroyed = 0;
    OdMemberCSetIndirect set;
    auto* shared = new CountedMember(&destroyed);
    // The extra link keeps this element alive through Clear. The other two are destroyed at once,
    // which gives the count of 2; the shared one is left with one link until the Forget below
    // brings the count to 3.
    shared->Remember();  // held elsewhere as well
    ASSERT_EQ(set.Append(shared), 0);
    ASSERT_EQ(set.Append(new CountedMember(&destroyed)), 0);
    ASSERT_EQ(set.Append(new CountedMember(&destroyed)), 0);
    EXPECT_EQ(set.Clear(), 0);
    EXPECT_EQ(set.GetNum(), 0u);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(shared->GetLinkCount(), 1);
    shared->Forget();
    EXPECT_EQ(destroyed, 3);
}

TEST(DictSetFamilyTest, FindOfMemberParameters) {
    OdTypeMember a, b, absent;
    OdMemberParam pa(&a), pb(&b);
    OdMemberParamCSetIndirect params;
    OdMemberParam* found = nullptr;
    EXPECT_EQ(params.Find(found, a.GetMemberId()), -2005);
    EXPECT_EQ(found, nullptr);
    params.Append(&pa);
    params.Append(&pb);
    EXPECT_EQ(params.Find(found, b.GetMemberId()), 0);
    EXPECT_EQ(found, &pb);
    // A failed search does not reset the result pointer, so a caller must test the return code and
    // not the pointer.
    EXPECT_EQ(params.Find(found, absent.GetMemberId()), -2005);
    EXPECT_EQ(found, &pb);  // the last element fetched
    params.RemoveAll();
}

// A path of a class with the service of its index.
class ServicePath : public OdIndexCompoundMP {
public:
    ServicePath(OdMetaTypeHandle* handle, const char* service)
        : OdIndexCompoundMP(nullptr, nullptr), service(service) {
        // classHandle is inherited, so it cannot stand in the initializer list and is set in the
        // body.
        classHandle = handle;
    }
    OdString GetServiceName() const override { return OdString(service); }
    const char* service;
};

TEST(DictSetFamilyTest, FindOfIndexPathsSearchesFromTheEnd) {
    OdMetaTypeHandle mine(OdClassId(150, 1), nullptr);
    OdMetaTypeHandle other(OdClassId(151, 1), nullptr);
    ServicePath first(&mine, "ZIV-Index-Service");
    ServicePath foreign(&other, "ZIV-Index-Service");
    ServicePath fulltext(&mine, "Fulltext");
    ServicePath last(&mine, "ZIV-Index-Service");
    OdIndexMPCSetIndirect paths;
    for (OdIndexMP* p : std::vector<OdIndexMP*>{&first, &foreign, &fulltext, &last})
        paths.Append(p);
    OdIndexMP* found = nullptr;
    OdMetaTypeHandle* handle = &mine;
    OdString service;
    // Both first and last belong to this handle and carry the same service, so getting last shows
    // the direction of the search. The service argument is also an output: it comes back with the
    // service name of the path found.
    EXPECT_EQ(paths.Find(found, handle, service), 0);
    EXPECT_EQ(found, &last);
    EXPECT_EQ(service, OdString("ZIV-Index-Service"));
    OdString fulltextService("Fulltext");
    EXPECT_EQ(paths.Find(found, handle, fulltextService), 0);
    EXPECT_EQ(found, &fulltext);
    found = nullptr;
    OdString none("none");
    // Unlike the look-up of member parameters, a search without a match still returns 0. Only the
    // pointer tells the outcome, so it is cleared beforehand to keep the earlier hit from passing
    // for a new one.
    EXPECT_EQ(paths.Find(found, handle, none), 0);
    EXPECT_EQ(found, nullptr);
    paths.RemoveAll();
}

}  // namespace
