// The dictionary built in memory and the look-ups of an open dictionary over its own class lists.
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odregistry.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../kerneltest.h"

namespace {

// Test classes: Road in versions 2 and 1 (a compiled row binds version 1), Barrier pointing at a
// Road.
class TestClasses {
public:
    // The body runs after all members are initialised, so roadV1 already has its final address
    // although rows is declared further down. Only the first row is filled; the second keeps the
    // zeros of its empty initialiser.
    TestClasses() {
        rows[0].classIdentifier = &roadV1;
        rows[0].objectSize = 48;
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

    const OdClassIdentifier roadV1{1, 150, nullptr};

private:
    // The factories, the arrays and the row refer to one another by address inside this one
    // object. A copy would still point into the object it was copied from, so one instance has to
    // stay in place while a dictionary uses it.
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBase[1] = {&object};
    OdMemberFactory lanes{1, 0, 0, static_cast<char>(1), OdString("lanes"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(6), OdString("width"), 0};
    // Both versions of Road share this array. Version 2 passes a count of 2 and gets lanes and
    // width; version 1 passes 1 and gets lanes alone, so the order of the two entries matters.
    OdMemberFactory* roadMembers[2] = {&lanes, &width};
    // Refers to Road by name with no version given, so the dictionary has to choose one. The link
    // test below expects version 1, the one the compiled row names, and not the newer version 2.
    OdMemberFactory road{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Road"), 2, OdString("road"), 0};
    OdMemberFactory* barrierMembers[1] = {&road};
    OdClassFactory roadV2Factory{OdClassId(150, 2), 4, 1, OdString("Road"), 0, 1, objectBase,
                                 2, roadMembers, 0, nullptr};
    OdClassFactory roadV1Factory{OdClassId(150, 1), 4, 1, OdString("Road"), 0, 1, objectBase,
                                 1, roadMembers, 0, nullptr};
    OdClassFactory barrierFactory{OdClassId(151, 1), 4, 1, OdString("Barrier"), 0, 1,
                                  objectBase, 1, barrierMembers, 0, nullptr};
    // The null entry ends the list, since no count is passed with it. Version 2 of Road stands
    // before version 1, so finding version 1 as the current one is due to the compiled row and not
    // to the first place in the list.
    OdMetaTypeFactory* list[4] = {&roadV2Factory, &roadV1Factory, &barrierFactory, nullptr};
    OdFactoryTab rows[2] = {};
};

class MemoryDictTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Made after the kernel starts: its sections follow the kernel's level.
        made = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*made, classes.List(), classes.Rows()), 0);
    }
    void TearDown() override {
        // The open dictionary is on the base list of the kernel's root, so it is destroyed while
        // the kernel still runs. TearDown also runs after a failed SetUp, where made may still be
        // null; reset accepts that.
        made.reset();
        OdResetLoadClassTraceLevel();
        KernelTest::TearDown();
    }

    // Declared before made because members are destroyed in reverse order: the dictionary keeps
    // the address of these rows, as GetFactoryTab shows, and must not outlive them.
    TestClasses classes;
    std::unique_ptr<OdClassDict> made;
};

TEST_F(MemoryDictTest, IsOpenListedAndItsOwnDictionary) {
    EXPECT_EQ(made->GetState(), OdOPENED);
    EXPECT_EQ(made->GetCommMode(), OdCM_LOCAL);
    EXPECT_NE(root->GetBaseList()->FindItem(made.get()), nullptr);
    EXPECT_EQ(made->GetDictionary(), made.get());
    EXPECT_EQ(made->GetFactoryTab(), classes.Rows());
    EXPECT_EQ(OdBuildMemoryDictionary(*made), -2007);  // built once

    // A second dictionary is built beside it; closed, it leaves the registry.
    OdClassDict other;
    ASSERT_EQ(OdBuildMemoryDictionary(other), 0);
    EXPECT_EQ(other.Close(), 0);
    EXPECT_EQ(root->GetBaseList()->FindItem(&other), nullptr);
    EXPECT_EQ(other.GetDictionary(), nullptr);
}

TEST_F(MemoryDictTest, HoldsTheKernelClassesLinkedPreparedAndBoundToIt) {
    OdMetaType* user = nullptr;
    ASSERT_EQ(made->GetDescById(user, 79), 0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->typeName, OdString("OdUser"));
    EXPECT_EQ(user->linkState, 2);
    EXPECT_EQ(user->GetBase(), made.get());
    OdMetaClass* cls = user->AsMetaClass();
    ASSERT_NE(cls, nullptr);
    OdMember* m = nullptr;
    int members = 0;
    // Cursor walk: OdSTART with offset 0 gives the first member, then OdCURRENT with 1 steps on
    // from the last one given. Running past the end returns a non-zero code, which ends the loop.
    for (int rc = cls->GetMember(m, 0, OdSTART); rc == 0; rc = cls->GetMember(m, 1, OdCURRENT)) {
        SCOPED_TRACE(m->membername.StrGet());
        EXPECT_EQ(m->GetBase(), made.get());
        ++members;
    }
    EXPECT_EQ(members, 5);
    for (uint16_t number : {71, 72, 73, 74, 75, 77, 78, 85, 86, 87, 88, 89, 95, 96, 97, 98}) {
        SCOPED_TRACE(number);
        OdMetaType* desc = nullptr;
        EXPECT_EQ(made->GetDescById(desc, number), 0);
    }

    // A description of no dictionary is still refused.
    OdMetaPersClass loose;
    loose.descid = OdClassId(160, 1);
    EXPECT_EQ(loose.GetBase(), nullptr);
    // Prepare needs the dictionary a description belongs to. This one has no base, so the answer
    // is -2012 and nothing is linked.
    EXPECT_EQ(loose.Prepare(), -2012);
}

TEST_F(MemoryDictTest, TestClassesAreAddedWithTheirRowsAndLinked) {
    OdMetaTypeHandle* current = nullptr;
    ASSERT_EQ(made->GetClassDesc(current, 150ul), 0);
    EXPECT_EQ(current->descid, OdClassId(150, 1));  // the compiled version
    OdMetaTypeHandle* newest = nullptr;
    ASSERT_EQ(made->GetNewestVersion(newest, 150), 0);
    EXPECT_EQ(newest->descid, OdClassId(150, 2));
    ASSERT_NE(current->loadedDesc, nullptr);
    EXPECT_EQ(current->loadedDesc->factoryRow, classes.Rows());
    EXPECT_EQ(current->loadedDesc->linkState, 2);

    OdMetaType* barrier = nullptr;
    ASSERT_EQ(made->Get(barrier, OdString("Barrier")), 0);
    OdMember* member = nullptr;
    ASSERT_EQ(barrier->AsMetaClass()->GetMember(member, 0, OdSTART), 0);
    auto* road = dynamic_cast<OdPersClassMember*>(member);
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->linkState, 2);
    EXPECT_EQ(road->LinkOdReg, OdClassId(150, 1));
    // The link is the very handle that the look-up by number gave, so Barrier and a direct caller
    // share one loaded description of Road, class 150 version 1.
    EXPECT_EQ(road->linkedType, current);
}

TEST_F(MemoryDictTest, LookUpsByKeyAskTheApplicationListThenTheSystemList) {
    struct Case {
        const char* what;
        int result;
        OdClassId found;
        OdMetaTypeHandle* handle;
    };
    auto byId = [&](unsigned long id) {
        OdMetaTypeHandle* h = nullptr;
        // The items of a braced list are evaluated from left to right, so the look-up has set h
        // before the next items read it; as arguments of a function call they would have no such
        // order. A null handle is turned into the default class id.
        return Case{"", made->GetClassDesc(h, id), h ? h->descid : OdClassId(), h};
    };
    auto byName = [&](const char* name) {
        OdMetaTypeHandle* h = nullptr;
        return Case{name, made->GetClassDesc(h, OdString(name)), h ? h->descid : OdClassId(), h};
    };
    auto newest = [&](unsigned long id) {
        OdMetaTypeHandle* h = nullptr;
        return Case{"", made->GetNewestVersion(h, id), h ? h->descid : OdClassId(), h};
    };
    auto exact = [&](OdClassId id) {
        OdMetaTypeHandle* h = nullptr;
        return Case{"", made->GetHandleByVersion(h, id), h ? h->descid : OdClassId(), h};
    };
    // 0x10096 is 65536 + 150: cut to 16 bits it would be 150 and find Road, so -2003 shows that
    // the whole number counts. The name __OdNoLink succeeds without a handle, so its class id is
    // the same default as that of a failed look-up and only the code tells the two apart.
    const struct {
        const char* label;
        Case got;
        int result;
        OdClassId found;
    } cases[] = {
        {"id, application", byId(151), 0, OdClassId(151, 1)},
        {"id, system", byId(54), 0, OdClassId(54, 0)},
        {"id, unknown", byId(170), -2003, OdClassId()},
        {"id, beyond 16 bits", byId(0x10096), -2003, OdClassId()},
        {"name, application", byName("Road"), 0, OdClassId(150, 1)},
        {"name, kernel", byName("OdUser"), 0, OdClassId(79, 0)},
        {"name, system", byName("OdMetaType"), 0,
         OdMetaType::ClassIdentifier.GetLocalClassId()},
        {"name, unknown", byName("Nowhere"), -2003, OdClassId()},
        {"name, no link", byName("__OdNoLink"), 0, OdClassId()},
        {"newest", newest(150), 0, OdClassId(150, 2)},
        {"newest, unknown", newest(170), -2003, OdClassId()},
        {"exact, older", exact(OdClassId(150, 1)), 0, OdClassId(150, 1)},
        {"exact, unknown version", exact(OdClassId(150, 3)), -2003, OdClassId()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.got.result, c.result);
        EXPECT_EQ(c.got.found, c.found);
        if (c.result != 0) {
            EXPECT_EQ(c.got.handle, nullptr);
        }
    }
    // The value 1 is a marker that is compared but not dereferenced. The helpers above start from
    // null and cannot tell a cleared result from an untouched one; null afterwards proves here
    // that the call wrote it.
    OdMetaTypeHandle* none = reinterpret_cast<OdMetaTypeHandle*>(1);
    EXPECT_EQ(made->GetClassDesc(none, OdString("__OdNoLink")), 0);
    EXPECT_EQ(none, nullptr);
}

// The look-ups differ in the version they choose for Road: GetNewestDesc gives 2, GetDescByClassId
// ignores the version in the id and gives the current 1, and GetDescByVersion insists on the
// version asked for.
TEST_F(MemoryDictTest, DescriptionLookUpsLoadAndPrepareTheSameHandle) {
    OdMetaType* desc = reinterpret_cast<OdMetaType*>(1);
    ASSERT_EQ(made->GetNewestDesc(desc, 150), 0);
    EXPECT_EQ(desc->descid, OdClassId(150, 2));
    EXPECT_EQ(desc->linkState, 2);  // the newest was not current: prepared on the way

    ASSERT_EQ(made->GetDescByClassId(desc, OdClassId(150, 2)), 0);
    EXPECT_EQ(desc->descid, OdClassId(150, 1));  // the version is ignored: the current one
    ASSERT_EQ(made->GetDescByVersion(desc, OdClassId(150, 2)), 0);
    EXPECT_EQ(desc->descid, OdClassId(150, 2));
    EXPECT_EQ(made->GetDescByVersion(desc, OdClassId(150, 4)), -2003);
    EXPECT_EQ(desc, nullptr);
    desc = reinterpret_cast<OdMetaType*>(1);
    EXPECT_EQ(made->Get(desc, OdString("__OdNoLink")), 0);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(made->GetDescById(desc, 170), -2003);

    // A handle whose description cannot be loaded: the load error is the result.
    OdMetaTypeHandle* stub = nullptr;
    // GetHandle succeeds for a class that has no description: it makes a stub, a handle with
    // nothing behind it. Its 0 therefore does not mean that the class exists; the load in the next
    // call is what fails.
    ASSERT_EQ(made->GetHandle(stub, OdClassId(180, 1)), 0);
    EXPECT_EQ(made->GetDescByVersion(desc, OdClassId(180, 1)), -2003);
    EXPECT_EQ(desc, nullptr);

    // By identity: the local class id; a new one gets a stub.
    OdMetaTypeHandle* handle = nullptr;
    ASSERT_EQ(made->GetHandleByIdentifier(handle, &classes.roadV1), 0);
    EXPECT_EQ(handle->descid, OdClassId(150, 1));
    // The identity takes the version first and the class number second, while OdClassId takes the
    // number first: (2, 190) here becomes class 190 version 2 below.
    const OdClassIdentifier unknown(2, 190, nullptr);
    const uint32_t stubs = made->GetStubCount();
    ASSERT_EQ(made->GetHandleByIdentifier(handle, &unknown), 0);
    EXPECT_EQ(handle->descid, OdClassId(190, 2));
    EXPECT_EQ(made->GetStubCount(), stubs + 1);
    EXPECT_EQ(made->GetHandleByIdentifier(handle, nullptr), -2002);
    EXPECT_EQ(made->GetUnique(unknown), OdClassId(190, 2));
}

// With a name, the class id is an output filled from what was found; with an empty name it is the
// input and stays as given. So asking for 150 version 2 without the exact flag leaves version 2 in
// the id while the description is version 1.
TEST_F(MemoryDictTest, ResolveDescByNameByIdOrInAnotherSchema) {
    struct Case {
        const char* name;
        OdClassId in;
        unsigned short exactVersion;
        int result;
        OdClassId out;       // descid afterwards
        OdClassId resolved;  // the description's class id
    };
    // The part after the @ names another dictionary. If none of that name is open the answer is
    // -2813. With nothing before the @ it is -2002, although elsewhere is not open there either,
    // so the missing class name is what gets reported.
    const Case cases[] = {
        {"Road", OdNoClassId, 0, 0, OdClassId(150, 1), OdClassId(150, 1)},
        {"Nowhere", OdNoClassId, 0, -2003, OdNoClassId, OdClassId()},
        {"", OdClassId(150, 2), 0, 0, OdClassId(150, 2), OdClassId(150, 1)},
        {"", OdClassId(150, 2), 1, 0, OdClassId(150, 2), OdClassId(150, 2)},
        {"", OdClassId(150, 7), 1, -2003, OdClassId(150, 7), OdClassId()},
        {"Road@elsewhere", OdNoClassId, 0, -2813, OdNoClassId, OdClassId()},
        {"@elsewhere", OdNoClassId, 0, -2002, OdNoClassId, OdClassId()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.exactVersion);
        OdMetaType* desc = reinterpret_cast<OdMetaType*>(1);
        OdClassId id = c.in;
        EXPECT_EQ(made->ResolveDesc(desc, id, OdString(c.name), c.exactVersion), c.result);
        EXPECT_EQ(id, c.out);
        if (c.result != 0) {
            EXPECT_EQ(desc, nullptr);
            continue;
        }
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->descid, c.resolved);
        EXPECT_EQ(desc->linkState, 2);
    }
}

TEST_F(MemoryDictTest, AQualifiedNameResolvesInTheNamedOpenDictionary) {
    OdClassFactory curbFactory(OdClassId(300, 1), 4, 1, OdString("Curb"), 0, 0, nullptr, 0,
                               nullptr, 0, nullptr);
    OdMetaTypeFactory* curbs[] = {&curbFactory, nullptr};
    OdClassDict other;
    ASSERT_EQ(OdBuildMemoryDictionary(other, curbs, nullptr, OdString("kerbs")), 0);
    EXPECT_EQ(other.GetLogicalName(), OdString("kerbs"));
    OdBase* found = nullptr;
    EXPECT_EQ(root->IsOpen(OdString("kerbs"), OdKIND_DICTIONARY, &found), 1);
    EXPECT_EQ(found, &other);

    OdMetaType* desc = nullptr;
    OdClassId id = OdNoClassId;
    ASSERT_EQ(made->ResolveDesc(desc, id, OdString("Curb@kerbs"), 0), 0);
    EXPECT_EQ(desc->GetBase(), &other);
    EXPECT_EQ(id, OdClassId(300, 1));
    EXPECT_EQ(desc->linkState, 2);
    // The link look-up goes the same way; a class the schema does not have is not found.
    id = OdNoClassId;
    ASSERT_EQ(made->LinkLookup(desc, id, OdString("Curb@kerbs"), 0), 0);
    EXPECT_EQ(desc->typeName, OdString("Curb"));
    id = OdNoClassId;
    // The dictionary asked has a Road of its own and kerbs has none. The answer is -2003, so a
    // qualified name does not fall back to the classes of the asking dictionary.
    EXPECT_EQ(made->ResolveDesc(desc, id, OdString("Road@kerbs"), 0), -2003);
    // Its own name qualifies a class of the dictionary itself.
    id = OdNoClassId;
    EXPECT_EQ(other.ResolveDesc(desc, id, OdString("Curb@kerbs"), 0), 0);
    EXPECT_EQ(id, OdClassId(300, 1));

    // Closed, the schema is not open any more.
    ASSERT_EQ(other.Close(), 0);
    id = OdNoClassId;
    EXPECT_EQ(made->ResolveDesc(desc, id, OdString("Curb@kerbs"), 0), -2813);
    EXPECT_EQ(desc, nullptr);
}

TEST_F(MemoryDictTest, LinkLookUpSearchesTheDictionarysOwnLists) {
    ASSERT_EQ(made->GetClassList(), nullptr);
    struct Case {
        const char* name;
        OdClassId id;
        int exact;
        int result;
        OdClassId found;
    };
    // The name __OdNoLink is treated differently here: GetClassDesc and Get answer 0 with a null
    // result, the link look-up answers -2003. An id without the exact flag gives the current
    // version, so 150 version 2 leads to version 1.
    const Case cases[] = {
        {"Road", OdNoClassId, 0, 0, OdClassId(150, 1)},
        {"OdUser", OdNoClassId, 0, 0, OdClassId(79, 0)},
        {"OdMetaType", OdNoClassId, 0, 0, OdMetaType::ClassIdentifier.GetLocalClassId()},
        {"__OdNoLink", OdNoClassId, 0, -2003, OdNoClassId},
        {"", OdClassId(150, 2), 0, 0, OdClassId(150, 1)},
        {"", OdClassId(150, 2), 1, 0, OdClassId(150, 2)},
        {"Road@elsewhere", OdNoClassId, 0, -2813, OdNoClassId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdMetaType* desc = nullptr;
        OdClassId id = c.id;
        EXPECT_EQ(made->LinkLookup(desc, id, OdString(c.name), c.exact), c.result);
        if (c.result != 0) continue;
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->descid, c.found);
        // For a look-up by name the id starts empty and must come back filled. For one by id the
        // class found may differ from the id, as when version 2 leads to version 1, so it is not
        // compared.
        if (c.id == OdNoClassId) {
            EXPECT_EQ(id, c.found);
        }
    }
}

TEST_F(MemoryDictTest, TypedGetsWalkTheDescriptionsOfOneKind) {
    // The persistent classes of the application list in class-id order: the kernel's first.
    std::vector<uint16_t> seen;
    OdMetaPersClass* cls = nullptr;
    for (int rc = made->Get(&cls, OdSTART, 0); rc == 0; rc = made->Get(&cls, OdCURRENT, 1))
        seen.push_back(cls->descid.GetClass());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 151);
    EXPECT_EQ(seen[seen.size() - 2], 150);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 79), seen.end());
    EXPECT_EQ(cls, nullptr);

    OdMetaOnDemand* reference = nullptr;
    ASSERT_EQ(made->Get(&reference, OdEND, 0), 0);
    EXPECT_EQ(reference->descid.GetClass(), 97);  // OdClusterOnDemand, the last reference class
    OdMetaOnDemandSet* references = nullptr;
    ASSERT_EQ(made->Get(&references, OdSTART, 0), 0);
    EXPECT_EQ(references->descid.GetClass(), 71);
    OdMetaNonPersClass* value = nullptr;
    EXPECT_EQ(made->Get(&value, OdSTART, 0), -2005);  // none in this dictionary
    OdMetaTypeSet* basicSet = nullptr;
    EXPECT_EQ(made->Get(&basicSet, OdCURRENT, 0), -2999);
    OdMetaPersClass** none = nullptr;
    EXPECT_EQ(made->Get(none, OdSTART, 0), -2002);
}

TEST_F(MemoryDictTest, StoringTheListReachesTheStoreWhichHasNoStorageYet) {
    OdMetaType* road = nullptr;
    ASSERT_EQ(made->GetDescByVersion(road, OdClassId(150, 2)), 0);
    road->attr = 0x4000 | 0x0100 | 0x0001;
    OdMetaTypeHandle* first = nullptr;
    ASSERT_EQ(made->Get(first, 0, 0), 0);
    // The first description stored fails: a dictionary in memory has no object manager.
    EXPECT_EQ(made->GetAppClasses().StoreAll(OdFLAT, 1), -2012);
    EXPECT_EQ(road->attr, 0x4000 | 0x0100 | 0x0001);  // never reached: unchanged
    // Only the classes from 100 on: Road is the first, stored without its change byte, then
    // its mark cleared.
    EXPECT_EQ(made->GetAppClasses().StoreAll(OdFLAT, 0), -2012);
    // The value 0x4101 loses only 0x4000 and becomes 0x0101. Both calls return the same -2012, so
    // this attribute is what shows that the second one got as far as Road and the first one did
    // not.
    EXPECT_EQ(road->attr, 0x0100 | 0x0001);
}

TEST_F(MemoryDictTest, ItsDescriptionsFindTheirOwnDescriptionsThroughIt) {
    OdMetaType* user = nullptr;
    ASSERT_EQ(made->GetDescById(user, 79), 0);
    // OdUser is described by an OdMetaPersClass: that description is in the system list.
    OdMetaTypeHandle* own = user->GetMetaTypeHandle();
    // A missing handle is reported by the address of a shared placeholder and not by null, so that
    // address has to be ruled out before own is used.
    ASSERT_NE(own, &_OdNoMetaTypeHandle);
    EXPECT_EQ(own->descid, OdMetaPersClass::ClassIdentifier.GetLocalClassId());
    OdMetaPersClass* meta = user->GetMetaType();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->typeName, OdString("OdMetaPersClass"));
    EXPECT_EQ(user->GetClassId(), OdMetaPersClass::ClassIdentifier.GetLocalClassId());
    EXPECT_EQ(made->GetStubCount(), 0u);
}

// A link step belongs to the thread that began it, and other threads wait for its end up to the
// set limit. This thread keeps a step open on purpose, so the first request must run into the
// limit and the second, after EndLinkStep, must succeed.
TEST_F(MemoryDictTest, AStepOfAnotherThreadIsWaitedForOnlySoLong) {
    auto* late = new OdMetaPersClass();
    late->descid = OdClassId(210, 1);
    late->typeName = OdString("Late");
    OdBindToDictionary(late, made.get());
    ASSERT_EQ(made->GetAppClasses().AddDesc(late), 0);
    made->SetLinkStepWait(std::chrono::milliseconds(50));

    ASSERT_EQ(made->BeginLinkStep(), 0);  // this thread's step never ends in time
    int err = 0;
    OdMetaType* got = reinterpret_cast<OdMetaType*>(1);
    // The request has to come from another thread because the open step is this thread's own. The
    // thread is joined at once, so got and err are written before they are read and need no lock.
    std::thread([&] { got = late->handle->GetClassPtr(err, 3); }).join();
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(err, -2006);
    EXPECT_NE(late->linkState, 2);  // never handed out half-done
    made->EndLinkStep();

    std::thread([&] { got = late->handle->GetClassPtr(err, 3); }).join();
    EXPECT_EQ(got, late);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(late->linkState, 2);
}

TEST_F(MemoryDictTest, AnEntryTakesTheNameOfTheDescriptionItsHandleHolds) {
    OdMetaTypeHandle* stub = nullptr;
    ASSERT_EQ(made->GetHandle(stub, OdClassId(220, 1)), 0);
    made->UpdateEntryName(stub);  // nothing loaded: the entry stays unnamed
    OdMetaTypeHandle* byName = nullptr;
    EXPECT_EQ(made->GetClassDesc(byName, OdString("Kerb")), -2003);
    auto* kerb = new OdMetaPersClass();
    kerb->descid = OdClassId(220, 1);
    kerb->typeName = OdString("Kerb");
    // Handle and description are tied together by hand in both directions, in place of a load. The
    // entry can then take the name Kerb, because UpdateEntryName reads it from the description the
    // handle holds.
    kerb->handle = stub;
    stub->loadedDesc = kerb;
    made->UpdateEntryName(stub);
    ASSERT_EQ(made->GetClassDesc(byName, OdString("Kerb")), 0);
    EXPECT_EQ(byName, stub);
}

TEST_F(MemoryDictTest, SmallAccessorsOfTheDictionary) {
    EXPECT_EQ(made->IsGeneric(), 0);  // it has a factory table
    EXPECT_EQ(made->AllowsGenericAccess(), 0);
    made->AllowGenericAccess();
    EXPECT_EQ(made->AllowsGenericAccess(), 1);
    EXPECT_EQ(made->UsesFactory(), 1);
    EXPECT_EQ(made->GetExtentCount(), 0ul);
    EXPECT_EQ(made->SetExtentCount(12), 0);
    EXPECT_EQ(made->GetExtentCount(), 12ul);
    EXPECT_EQ(made->GetNumDescs(), made->GetAppClasses().GetNumEntries());
    OdClassDict generic;
    EXPECT_EQ(generic.IsGeneric(), 1);
}

// A flag one thread raises and another waits for (up to ten seconds).
class Flag {
public:
    // The flag is set under the lock, so a waiter cannot miss it between testing the condition and
    // going to sleep. The waiters are woken after the lock is released, so they do not run into it
    // at once.
    void Raise() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            raised = true;
        }
        changed.notify_all();
    }
    // The condition is tested before sleeping, so a Raise that came first is not lost, and
    // wake-ups without a Raise are ignored. A timeout returns just like success, so a test notices
    // it only by its later checks.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return raised; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
};

// With await, waits (at most five seconds) until a thread waits for the dictionary's running
// step; the number of waiting threads then.
uint32_t AwaitStepWaiter(OdClassDict* dict, bool await) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (await && dict->GetLinkStepWaiters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return dict->GetLinkStepWaiters();
}

// A class whose preparation signals that it runs and, when asked to, waits (bounded) until
// another thread waits for its step, so that both threads meet the one step.
class SlowClass : public OdMetaPersClass {
public:
    explicit SlowClass(bool awaitWaiter) : awaitWaiter(awaitWaiter) {}
    // The signal is raised before the pause, so the test can start the second thread while this
    // preparation is still running. The base class does the real work last; until then the
    // description is unprepared and a second request has something to wait for. The object must be
    // bound to a dictionary first, because GetBase is used here.
    int Prepare() override {
        entered.Raise();
        waited = AwaitStepWaiter(GetBase()->cast2OdClassDict(), awaitWaiter);
        ++prepares;
        return OdMetaPersClass::Prepare();
    }
    void WaitEntered() { entered.Wait(); }
    std::atomic<int> prepares{0};
    std::atomic<uint32_t> waited{0};

private:
    const bool awaitWaiter;
    Flag entered;
};

// The kernel as a database server with one section (the handles' managers have none: nothing
// but the step itself keeps two threads apart), or as a program with all sections.
class ConcurrentPrepareTest : public KernelTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Goes past KernelTest::SetUp to the set-up of the temporary directory, because the kernel
        // is started here with parameters of its own. For the same reason root is set by hand
        // below.
        TempDirTest::SetUp();
        const bool server = GetParam();
        OdParameterList params;
        params.Append(OdString("ConfigFile"),
                      OdString(Write("odax.cfg", "[servers/odserver]\nconcurrencyLevel = 1\n"
                                                 "[debug]\nloadClass = 2\n")
                                   .c_str()),
                      0);
        if (server) params.Append(OdString("iAmOdaxObjectServer"), OdString("true"), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        root = *OdRoot::RootCell();
        OdResetLoadClassTraceLevel();
        made = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*made), 0);
    }
    void TearDown() override {
        made.reset();
        OdResetLoadClassTraceLevel();
        KernelTest::TearDown();
    }
    std::unique_ptr<OdClassDict> made;
};

TEST_P(ConcurrentPrepareTest, TwoThreadsAskingForOneUnpreparedDescriptionBothGetItPrepared) {
    const bool server = GetParam();
    // Only the server case waits for the second thread. In the program case a section may hold
    // that thread back before it reaches the step, and waiting for it could just use up the five
    // seconds.
    auto* slow = new SlowClass(server);
    slow->descid = OdClassId(200, 1);
    slow->typeName = OdString("A");
    OdBindToDictionary(slow, made.get());
    ASSERT_EQ(made->GetAppClasses().AddDesc(slow), 0);
    OdMetaTypeHandle* handle = slow->handle;
    ASSERT_NE(handle, nullptr);

    testing::internal::CaptureStdout();
    OdMetaType* got[2] = {nullptr, nullptr};
    int errs[2] = {-1, -1};
    // The state is recorded by the thread itself right after it gets the description. Looking at
    // it only after both threads ended would not reveal a description handed out half prepared.
    int32_t states[2] = {-1, -1};
    {
        // Both threads live in this inner block, and a jthread joins when it is destroyed, so got,
        // errs and states can be read after the block without a lock.
        std::jthread first([&] {
            got[0] = handle->GetClassPtr(errs[0], 3);
            states[0] = got[0] ? got[0]->linkState : -1;
        });
        // Holds the second thread back until the first is inside Prepare. Without this either
        // could come first, and nothing would make the two meet in one step.
        slow->WaitEntered();
        std::jthread second([&] {
            got[1] = handle->GetClassPtr(errs[1], 3);
            states[1] = got[1] ? got[1]->linkState : -1;
        });
    }
    const std::string written = testing::internal::GetCapturedStdout();
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(errs[t], 0);
        EXPECT_EQ(got[t], slow);
        EXPECT_EQ(states[t], 2);
    }
    EXPECT_EQ(slow->prepares.load(), 1);
    if (server) {
        EXPECT_EQ(slow->waited.load(), 1u);  // the second thread met the step and waited
    }
    EXPECT_EQ(made->GetLinkStepWaiters(), 0u);
    EXPECT_EQ(made->GetRunningMode() & OdRUNMODE_LINKING, 0u);
    const std::string line = "Class: A:v1 was prepared\n";
    const size_t at = written.find(line);
    EXPECT_NE(at, std::string::npos) << written;
    // Searching on from behind the start of the first hit shows that the line was written once:
    // one preparation, although two threads asked for it.
    EXPECT_EQ(written.find(line, at + 1), std::string::npos) << written;
    EXPECT_EQ(written.find(" will be "), std::string::npos) << written;
}

// A class whose link, run by the class list's LinkAll, signals that it runs, waits (bounded)
// until another thread has looked at the dictionary and, when asked to, until that thread waits
// for the running step.
class SlowLinkClass : public OdMetaPersClass {
public:
    explicit SlowLinkClass(bool awaitWaiter) : awaitWaiter(awaitWaiter) {}
    // Runs in the thread of LinkAll with the step still open. Both waits come before the real
    // link, so that the other thread finds the step running. If that thread does not call Looked,
    // this one stands still for up to ten seconds.
    int Link(short phase) override {
        entered.Raise();
        looked.Wait();
        waited = AwaitStepWaiter(GetBase()->cast2OdClassDict(), awaitWaiter);
        return OdMetaPersClass::Link(phase);
    }
    void WaitEntered() { entered.Wait(); }
    void Looked() { looked.Raise(); }
    std::atomic<uint32_t> waited{0};

private:
    const bool awaitWaiter;
    Flag entered;
    Flag looked;
};

TEST_P(ConcurrentPrepareTest, AThreadAskingDuringLinkAllWaitsAndGetsTheDescriptionPrepared) {
    // As a program the asking thread may be held by a section before it reaches the step.
    const bool server = GetParam();
    auto* slow = new SlowLinkClass(server);
    slow->descid = OdClassId(200, 1);
    slow->typeName = OdString("A");
    auto* asked = new OdMetaPersClass();
    asked->descid = OdClassId(201, 1);
    asked->typeName = OdString("B");
    for (OdMetaType* desc : {static_cast<OdMetaType*>(slow), static_cast<OdMetaType*>(asked)}) {
        OdBindToDictionary(desc, made.get());
        ASSERT_EQ(made->GetAppClasses().AddDesc(desc), 0);
    }
    // If B were already prepared, the asking thread could get it at once and the test would show
    // nothing about waiting.
    ASSERT_EQ(asked->linkState, 0);

    testing::internal::CaptureStdout();
    int linked = -1;
    bool otherThreadInStep = true;
    uint32_t modeSeenByOther = 0;
    OdMetaType* got = nullptr;
    int err = -1;
    int32_t state = -1;
    {
        std::jthread linking([&] { linked = made->GetAppClasses().LinkAll(); });
        slow->WaitEntered();
        std::jthread asking([&] {
            // The marker is the linking thread's: this thread is in no step of its own.
            otherThreadInStep = made->InLinkStep();
            modeSeenByOther = made->GetRunningMode();
            // Must come before the request: the linking thread waits for this signal inside its
            // step, while the request waits for that step to end.
            slow->Looked();
            got = asked->handle->GetClassPtr(err, 3);
            state = got ? got->linkState : -1;
        });
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(linked, 0);
    EXPECT_FALSE(otherThreadInStep);
    // The running mode belongs to the dictionary as a whole, so the other thread sees the linking
    // bit, while InLinkStep answers for the calling thread alone.
    EXPECT_NE(modeSeenByOther & OdRUNMODE_LINKING, 0u);
    if (server) {
        EXPECT_EQ(slow->waited.load(), 1u);  // the asking thread met the step and waited
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, asked);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(made->GetLinkStepWaiters(), 0u);
    EXPECT_EQ(made->GetRunningMode() & OdRUNMODE_LINKING, 0u);
}

INSTANTIATE_TEST_SUITE_P(ServerAndProgram, ConcurrentPrepareTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OneSectionServer" : "Program");
                         });

TEST(MemoryDictWithoutKernel, NeedsTheKernelAndLeavesTheDictionaryEmpty) {
    OdClassDict dict;
    EXPECT_EQ(OdBuildMemoryDictionary(dict), -2063);
    EXPECT_EQ(dict.GetState(), OdINITIALIZED);
    EXPECT_EQ(dict.GetSystemClasses().GetNumEntries(), 0u);
    EXPECT_EQ(dict.GetAppClasses().GetNumEntries(), 0u);
}

class MemoryDictFailureTest : public KernelTest {};

TEST_F(MemoryDictFailureTest, AFactoryThatMakesNothingLeavesNothingBehind) {
    // A set of an unknown element kind makes nothing.
    OdMetaSetFactory broken(OdClassId(160, 1), OdCSET, OdDIRECT, 3, OdString("Road"),
                            OdString("Broken"));
    OdMetaTypeFactory* list[] = {&broken, nullptr};
    OdClassDict dict;
    EXPECT_EQ(OdBuildMemoryDictionary(dict, list), -2002);
    EXPECT_EQ(dict.GetState(), OdINITIALIZED);
    EXPECT_EQ(dict.GetSystemClasses().GetNumEntries(), 0u);
    EXPECT_EQ(dict.GetAppClasses().GetNumEntries(), 0u);
    EXPECT_EQ(root->GetBaseList()->FindItem(&dict), nullptr);

    // A class name another class id has: -2028 from the list, nothing left either.
    OdClassFactory twin(OdClassId(161, 1), 4, 1, OdString("OdUser"), 0, 0, nullptr, 0, nullptr, 0,
                        nullptr);
    OdMetaTypeFactory* twins[] = {&twin, nullptr};
    // The same dictionary object is used again, which works because the failed build before left
    // it in its initial state. The twin has the class id 161 but the name of the kernel class 79.
    EXPECT_EQ(OdBuildMemoryDictionary(dict, twins), -2028);
    EXPECT_EQ(dict.GetAppClasses().GetNumEntries(), 0u);
    EXPECT_EQ(dict.GetState(), OdINITIALIZED);
}

}  // namespace
