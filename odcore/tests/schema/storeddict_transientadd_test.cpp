// Descriptions added with noStore outside a modify phase on a stored dictionary: usable at once,
// kept in memory only (no later phase stores them, the class table never lists them), gone after
// a reopen; added again in a phase they are stored by that phase, and an aborted phase leaves
// them in memory only as before.
#include <odcore/odfactory.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storeddicttest.h"

namespace {

class TransientAddTest : public StoredDictTest {
protected:
    // A persistent class of that name with one member, derived from the named base.
    static OdMetaType* Derived(OdClassDict* dict, const char* name, const char* base) {
        OdInheritFactory relation{1, OdString(base)};
        OdInheritFactory* bases[1] = {&relation};
        OdMemberFactory depth{1, 0, 0, static_cast<char>(OdT_LONG), OdString("depth"), 0};
        OdMemberFactory* members[1] = {&depth};
        OdClassFactory factory(OdClassId(0, 0), OdFACTORY_PERS_CLASS, 1, OdString(name), 0, 1,
                               bases, 1, members, 0, nullptr);
        return factory.Make(dict);
    }
    static OdMetaType* Find(OdClassDict* dict, const char* name) {
        OdMetaType* desc = nullptr;
        return dict->Get(desc, OdString(name)) == 0 ? desc : nullptr;
    }
    static bool Stored(OdClassDict* dict, const char* name) {
        const std::vector<std::string> names = ExtentNames(dict);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Whether the named class lists a derived class of that name.
    static bool ListsDerived(OdClassDict* dict, const char* base, const char* name) {
        OdMetaType* desc = Find(dict, base);
        OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
        if (!cls) return false;
        for (OdMetaTypeHandle* h : cls->GetDerived()) {
            int err = 0;
            OdMetaType* derived = h ? h->GetClassPtr(err, 1) : nullptr;
            if (derived && derived->typeName == OdString(name)) return true;
        }
        return false;
    }
    static void Reopen(OdClassDict* dict) {
        ASSERT_EQ(dict->Close(), 0);
        ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    }
    // A new dictionary holding Wall alone, stored in a phase, in place of any made before.
    OdClassDict* DictWithWall() {
        StartOver();
        OdClassDict* dict = CreateDict();
        EXPECT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->EndModify(), 0);
        return dict;
    }
    // Adds Sketch (derived from base) with noStore outside any phase and links the dictionary.
    OdMetaType* AddSketchOutsideAPhase(OdClassDict* dict, const char* base) {
        OdMetaType* sketch = Derived(dict, "Sketch", base);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(sketch, changes, 1, nullptr), 0);
        EXPECT_EQ(dict->Link(), 0);
        return sketch;
    }
    // A phase that stores Gate, a class other than Sketch.
    void StoreGateInAPhase(OdClassDict* dict) {
        ASSERT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        ASSERT_EQ(dict->AddDesc(factories.MakeGate(dict), changes, 0, nullptr), 0);
        ASSERT_EQ(dict->EndModify(), 0);
    }
};

// The base decides whether a stored class is involved: a base class takes the new class into
// its derived list and must not be marked for storing by it.
const char* const kBases[] = {"OdObject", "Wall"};

TEST_F(TransientAddTest, AddedOutsideAPhaseItIsUsableButNeverStored) {
    for (const char* base : kBases) {
        SCOPED_TRACE(base);
        OdClassDict* dict = DictWithWall();
        const uint32_t before = dict->GetNumDescs();
        OdMetaType* sketch = AddSketchOutsideAPhase(dict, base);

        ASSERT_EQ(Find(dict, "Sketch"), sketch);
        EXPECT_TRUE(ListsDerived(dict, base, "Sketch"));
        ASSERT_NE(sketch->handle, nullptr);
        EXPECT_TRUE(sketch->handle->transient);
        EXPECT_EQ(sketch->attr & OdATTR_MODIFIED, 0);
        EXPECT_EQ(sketch->IsStored(), 0);
        EXPECT_GE(sketch->descid.GetClass(), 100);
        EXPECT_EQ(Find(dict, "Wall")->attr & OdATTR_MODIFIED, 0);
        EXPECT_EQ(dict->GetNumDescs(), before + 1);

        StoreGateInAPhase(dict);
        EXPECT_EQ(Find(dict, "Sketch"), sketch);
        EXPECT_TRUE(sketch->handle->transient);
        EXPECT_FALSE(Stored(dict, "Sketch"));
        EXPECT_TRUE(Stored(dict, "Gate"));

        Reopen(dict);
        EXPECT_EQ(Find(dict, "Sketch"), nullptr);
        EXPECT_NE(Find(dict, "Gate"), nullptr);
        EXPECT_NE(Find(dict, "Wall"), nullptr);
        // No trace of it: neither an entry nor a derived id of its base.
        EXPECT_EQ(dict->GetNumDescs(), before + 1);
        EXPECT_FALSE(ListsDerived(dict, base, "Sketch"));
    }
}

TEST_F(TransientAddTest, AddedAgainInAPhaseItIsStoredThen) {
    // In the phase the add itself stores (noStore 0) or leaves the store to the phase's end.
    for (int noStore : {0, 1}) {
        for (const char* base : kBases) {
            SCOPED_TRACE(std::string(base) + (noStore ? ", stored at the end" : ", stored now"));
            OdClassDict* dict = DictWithWall();
            OdMetaType* sketch = AddSketchOutsideAPhase(dict, base);
            const OdClassId id = sketch->descid;

            ASSERT_EQ(dict->BeginModify(), 0);
            OdMetaType* again = Derived(dict, "Sketch", base);
            unsigned short changes = 0;
            EXPECT_EQ(dict->AddDesc(again, changes, noStore, nullptr), 2021);
            EXPECT_EQ(again->descid, id);
            ASSERT_EQ(dict->EndModify(), 0);
            OdMetaClasses::DiscardDescription(again);
            EXPECT_FALSE(sketch->handle->transient);
            EXPECT_TRUE(Stored(dict, "Sketch"));

            Reopen(dict);
            OdMetaType* reopened = Find(dict, "Sketch");
            ASSERT_NE(reopened, nullptr);
            EXPECT_EQ(reopened->descid, id);
            EXPECT_FALSE(reopened->handle->transient);
            EXPECT_TRUE(ListsDerived(dict, base, "Sketch"));
        }
    }
}

TEST_F(TransientAddTest, AnAbortedPhaseLeavesItInMemoryOnly) {
    OdClassDict* dict = DictWithWall();
    OdMetaType* sketch = AddSketchOutsideAPhase(dict, "Wall");

    ASSERT_EQ(dict->BeginModify(), 0);
    OdMetaType* again = Derived(dict, "Sketch", "Wall");
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(again, changes, 1, nullptr), 2021);
    ASSERT_EQ(dict->AbortModify(), 0);
    OdMetaClasses::DiscardDescription(again);
    EXPECT_EQ(Find(dict, "Sketch"), sketch);
    EXPECT_TRUE(sketch->handle->transient);
    EXPECT_EQ(sketch->attr & OdATTR_MODIFIED, 0);

    StoreGateInAPhase(dict);
    EXPECT_FALSE(Stored(dict, "Sketch"));
    Reopen(dict);
    EXPECT_EQ(Find(dict, "Sketch"), nullptr);
    EXPECT_NE(Find(dict, "Gate"), nullptr);
}

}  // namespace
