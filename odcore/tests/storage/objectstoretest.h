// A database of compiled persistent classes for the object-manager tests: a dictionary built in
// memory with the classes' factories and rows (makers and member offsets of the C++ classes), a
// database created on it in the test's directory with the installed B+-tree index service, and
// helpers to open, begin and commit.
//
// Classes (version 1): Panel 160 (height, width, a pointer to another Panel), Post 161 (a tag and a pointer to a Panel),
// Route 162 (a number, a lazy reference to a Panel, a set of numbers and a set of Panels; its
// types: PanelOnDemand 163, PanelIndirectCSet 164, LongCSet 165).
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "compiledclass.h"
#include "kerneltest.h"

class Panel : public OdObject {
    OD_TEST_CLASS_COMMON(Panel, OdObject)
    int Activate() override {
        ++activations;
        return 0;
    }
    // Watch notes that reach the object: their kinds in order.
    int Notify(OdObjectNote* note) override {
        notes.push_back(note ? note->eventKind : -1);
        return 0;
    }

    int32_t height = 0;
    double width = 0;
    Panel* next = nullptr;
    int activations = 0;
    std::vector<int> notes;
};
inline const OdClassIdentifier Panel::ClassIdentifier(1, 160, nullptr);

class Post : public OdObject {
    OD_TEST_CLASS_COMMON(Post, OdObject)

    int32_t tag = 0;
    Panel* panel = nullptr;
};
inline const OdClassIdentifier Post::ClassIdentifier(1, 161, nullptr);

class Route : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Route() = default;
    Route(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
        : OdObject(base, id, tuple), panels(OdINDIRECT, OdCSET, base) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    int32_t number = 0;
    OdOnDemand anchor;
    OdCSet lengths{static_cast<uint16_t>(sizeof(int32_t)), OdDIRECT, nullptr, 0};
    OdObjectSet panels{OdINDIRECT, OdCSET};
};
inline const OdClassIdentifier Route::ClassIdentifier(1, 162, nullptr);

namespace objectstore {

using compiled::Make;
using compiled::OffsetOf;

inline int32_t PanelOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return OffsetOf(&Panel::height);
        case 1: return OffsetOf(&Panel::width);
        case 2: return OffsetOf(&Panel::next);
        default: return -1;
    }
}
inline int32_t RouteOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return OffsetOf(&Route::number);
        case 1: return OffsetOf(&Route::anchor);
        case 2: return OffsetOf(&Route::lengths);
        case 3: return OffsetOf(&Route::panels);
        default: return -1;
    }
}
inline int32_t PostOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return OffsetOf(&Post::tag);
        case 1: return OffsetOf(&Post::panel);
        default: return -1;
    }
}

// The factories and rows of the two classes.
class Classes {
public:
    Classes() {
        rows[0] = OdFactoryTab{&Panel::ClassIdentifier, &Make<Panel>, &PanelOffset, nullptr,
                               nullptr, {}, sizeof(Panel), nullptr};
        rows[1] = OdFactoryTab{&Post::ClassIdentifier, &Make<Post>, &PostOffset, nullptr,
                               nullptr, {}, sizeof(Post), nullptr};
        rows[2] = OdFactoryTab{&Route::ClassIdentifier, &Make<Route>, &RouteOffset, nullptr,
                               nullptr, {}, sizeof(Route), nullptr};
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("width"), 0};
    OdMemberFactory next{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("next"), 0};
    OdMemberFactory* panelMembers[3] = {&height, &width, &next};
    OdMemberFactory tag{1, 0, 0, static_cast<char>(OdT_LONG), OdString("tag"), 0};
    OdMemberFactory panel{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("panel"), 0};
    OdMemberFactory* postMembers[2] = {&tag, &panel};
    OdClassFactory panelFactory{OdClassId(160, 1), 4, 1, OdString("Panel"), 0, 1, bases,
                                3, panelMembers, 0, nullptr};
    OdClassFactory postFactory{OdClassId(161, 1), 4, 1, OdString("Post"), 0, 1, bases,
                               2, postMembers, 0, nullptr};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory anchor{1, 0, 0, OdFACTORY_ONDEMAND, OdString("PanelOnDemand"), 1,
                           OdString("anchor"), 0};
    OdMemberFactory lengths{1, 0, 0, OdFACTORY_CONTAINER, OdString("LongCSet"), 1,
                            OdString("lengths"), 0};
    OdMemberFactory panels{1, 0, 0, OdFACTORY_CONTAINER, OdString("PanelIndirectCSet"), 1,
                           OdString("panels"), 0};
    OdMemberFactory* routeMembers[4] = {&number, &anchor, &lengths, &panels};
    OdClassFactory routeFactory{OdClassId(162, 1), 4, 1, OdString("Route"), 0, 1, bases,
                                4, routeMembers, 0, nullptr};
    OdMetaOnDemandFactory panelOnDemand{OdClassId(163, 1), OdString("Panel")};
    OdMetaSetFactory panelSet{OdClassId(164, 1), OdCSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                              OdString("Panel"), OdString("PanelIndirectCSet")};
    OdMetaSetFactory longSet{OdClassId(165, 1), OdCSET, static_cast<char>(OdT_LONG),
                             OdString("long"), OdString("LongCSet")};
    OdMetaTypeFactory* list[7] = {&panelFactory, &postFactory,  &panelOnDemand, &panelSet,
                                  &longSet,      &routeFactory, nullptr};
    OdFactoryTab rows[4] = {};  // ends with an empty row
};

}  // namespace objectstore

class ObjectStoreTest : public KernelTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(Behaviour());
        Set("createAllIndexes", "0");
        Set("defaultDatabasePath", Path("dbs").c_str());
        std::filesystem::create_directories(Path("dbs"));
        // The kernel's end destroys the listed dictionary.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, ClassList(), ClassRows(), OdString("walls")),
                  0);
        ASSERT_EQ(base.Connect(OdString("")), 0);
    }
    void TearDown() override {
        if (base.GetState() == OdOPENED) base.Close();
        KernelTest::TearDown();
    }
    // Makes the database "runs" with another handle and opens it here on the dictionary.
    int CreateDatabase() {
        OdBase creator;
        int r = creator.Connect(OdString(""));
        if (r == 0) r = creator.Create(OdString("runs"), 0, 0, nullptr);
        if (r != 0) return r;
        if ((r = creator.Close()) != 0) return r;
        return OpenDatabase();
    }
    int OpenDatabase() { return base.Open(OdString("runs"), 0, dict, 0); }
    // Makes the database name with another handle and opens it on handle (not connected yet)
    // with the dictionary.
    int CreateAndOpen(OdBase& handle, const char* name) {
        int r = CreateDatabaseWithOwnHandle(name);
        if (r == 0) r = handle.Connect(OdString(""));
        return r == 0 ? handle.Open(OdString(name), 0, dict, 0) : r;
    }
    // Closes this handle's database and makes a fresh one in its place.
    int RecreateDatabase() {
        if (base.GetState() == OdOPENED) {
            if (const int r = base.Close(); r != 0) return r;
        }
        std::filesystem::remove_all(Path("dbs"));
        std::filesystem::create_directories(Path("dbs"));
        return CreateDatabase();
    }
    OdMgr* Mgr() { return base.GetMgr(); }
    // The persistent class of the dictionary's description id; null when there is none.
    OdMetaPersClass* PersClassOf(const OdClassId& id) {
        OdMetaType* desc = nullptr;
        if (dict->GetDescByClassId(desc, id) != 0 || !desc) return nullptr;
        return desc->AsMetaPersClass();
    }
    // The factories and rows the dictionary is built from (tests that need more classes add
    // theirs).
    virtual OdMetaTypeFactory* const* ClassList() { return classes.List(); }
    virtual const OdFactoryTab* ClassRows() { return classes.Rows(); }
    // The transaction behaviour the kernel starts with.
    virtual OdTransactionBehavior Behaviour() const { return OdHANDLE_TRANSACTIONS; }
    // A new object of the database (assigned in its current resource).
    template <class T>
    T* New() {
        auto* object = new T();
        EXPECT_EQ(object->Assign(&base), 0);
        return object;
    }
    OdRef RefOf(OdObject* object) {
        OdRef ref;
        object->GetRef(ref);
        return ref;
    }

    objectstore::Classes classes;
    OdClassDict* dict = nullptr;
    OdBase base;
};

// The database made and opened, and Panel's persistent class: the tests of the bucket look-ups.
class PanelDatabaseTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        panel = PersClassOf(OdClassId(160, 1));
        ASSERT_NE(panel, nullptr);
    }
    OdMetaPersClass* panel = nullptr;
};
