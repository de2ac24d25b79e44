// What a stored dictionary keeps and gives back around its modify phases: a description whose
// add fails stays the caller's, descriptions and handles others hold outlive an aborted phase
// and a purge, a description never stored survives a phase that is aborted, and a new
// dictionary opens deferred from the class table its creation wrote. A description added with
// noStore outside a modify phase is usable at once but kept in memory only: no later phase
// stores it (nor its id among its base's derived ids) and a reopen forgets it; added again in
// a phase it is stored by that phase, and an aborted phase leaves it in memory only.
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "odschemaerrors.h"
#include "storeddicttest.h"

namespace {

std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

class StoredDictLifetimeTest : public StoredDictTest {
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
    // A dictionary holding Wall and Gate (Gate refers to Wall), stored in one phase.
    OdClassDict* DictWithWallAndGate() {
        OdClassDict* dict = CreateDict();
        EXPECT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->AddDesc(factories.MakeGate(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->EndModify(), 0);
        return dict;
    }
    // The dictionary of DictWithWallAndGate in place of any made before.
    OdClassDict* FreshDictWithWallAndGate() {
        StartOver();
        return DictWithWallAndGate();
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
    // Adds Sketch (derived from base) with noStore outside any phase and links the dictionary.
    OdMetaType* AddSketchOutsideAPhase(OdClassDict* dict, const char* base) {
        OdMetaType* sketch = Derived(dict, "Sketch", base);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(sketch, changes, 1, nullptr), 0);
        EXPECT_EQ(dict->Link(), 0);
        return sketch;
    }
    // A phase that stores Berm (derived from Gate), a class other than Sketch.
    void StoreBermInAPhase(OdClassDict* dict) {
        ASSERT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        ASSERT_EQ(dict->AddDesc(Derived(dict, "Berm", "Gate"), changes, 0, nullptr), 0);
        ASSERT_EQ(dict->EndModify(), 0);
    }
};

TEST_F(StoredDictLifetimeTest, AnAddWhoseBaseIsMissingLeavesTheDescriptionToTheCaller) {
    for (int noStore : {1, 0}) {
        SCOPED_TRACE(noStore ? "not stored" : "stored");
        OdClassDict* dict = CreateDict(noStore ? "transient" : "stored");
        OdMetaType* orphan = Derived(dict, "Orphan", "Nowhere");
        ASSERT_NE(orphan, nullptr);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(orphan, changes, noStore, nullptr), OdERR_CLASSDESC_NOT_FOUND);
        EXPECT_EQ(orphan->handle, nullptr);
        EXPECT_EQ(dict->GetNumDescs(), 28u);
        EXPECT_EQ(Find(dict, "Orphan"), nullptr);
        // The caller destroys what it made; the dictionary holds nothing of it any more.
        OdMetaClasses::DiscardDescription(orphan);
        EXPECT_EQ(dict->GetAppClasses().LinkAll(), 0);
        EXPECT_EQ(dict->GetAppClasses().PrepareAll(), 0);
        const std::vector<std::string> names = ExtentNames(dict);
        EXPECT_EQ(names.size(), 28u);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Orphan"), 0);
    }
}

TEST_F(StoredDictLifetimeTest, AnAbortedPhaseKeepsWhatOthersHoldAndReadsBackWhatItChanged) {
    OdClassDict* dict = DictWithWallAndGate();
    // Held as an open database's bucket or a member path would hold them.
    OdMetaType* gate = Find(dict, "Gate");
    OdMetaType* wall = Find(dict, "Wall");
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(wall, nullptr);
    OdMetaTypeHandle* wallHandle = wall->handle;

    ASSERT_EQ(dict->BeginModify(), 0);
    OdMetaType* berm = Derived(dict, "Berm", "Wall");
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(berm, changes, 0, nullptr), 0);
    OdMetaTypeHandle* bermHandle = berm->handle;
    ASSERT_NE(bermHandle, nullptr);
    const OdClassId bermId = berm->descid;
    ASSERT_EQ(wall->AsMetaClass()->GetDerived().size(), 1u);
    ASSERT_EQ(dict->AbortModify(), 0);

    // Untouched by the phase: still the loaded description.
    EXPECT_EQ(Find(dict, "Gate"), gate);
    EXPECT_EQ(Text(gate->typeName), "Gate");
    // Changed by the phase (Berm was derived from it): read back from storage into the same
    // description, without Berm.
    EXPECT_EQ(Find(dict, "Wall"), wall);
    EXPECT_EQ(wall->handle, wallHandle);
    EXPECT_TRUE(wall->AsMetaClass()->GetDerived().empty());
    EXPECT_EQ(wall->attr & (OdATTR_MODIFIED | OdATTR_DELETED), 0);
    // The class of the phase is gone; a bucket holding its handle can still ask it.
    EXPECT_EQ(Find(dict, "Berm"), nullptr);
    EXPECT_EQ(bermHandle->descid, bermId);
    EXPECT_EQ(bermHandle->loadedDesc, nullptr);
    EXPECT_EQ(dict->GetNumDescs(), 30u);
    EXPECT_EQ(dict->GetAppClasses().LinkAll(), 0);
}

TEST_F(StoredDictLifetimeTest, ADescriptionNeverStoredSurvivesAnAbortedPhase) {
    OdClassDict* dict = DictWithWallAndGate();
    unsigned short changes = 0;
    OdMetaType* transient = Derived(dict, "Sketch", "Wall");
    ASSERT_EQ(dict->AddDesc(transient, changes, 1, nullptr), 0);
    ASSERT_EQ(transient->IsStored(), 0);

    ASSERT_EQ(dict->BeginModify(), 0);
    OdMetaType* berm = Derived(dict, "Berm", "Gate");
    ASSERT_EQ(dict->AddDesc(berm, changes, 0, nullptr), 0);
    ASSERT_EQ(dict->AbortModify(), 0);

    EXPECT_EQ(Find(dict, "Sketch"), transient);
    EXPECT_EQ(Find(dict, "Berm"), nullptr);
    EXPECT_EQ(dict->GetAppClasses().LinkAll(), 0);
}

TEST_F(StoredDictLifetimeTest, APurgedDescriptionStaysReadableForItsHolders) {
    OdClassDict* dict = DictWithWallAndGate();
    OdMetaType* gate = Find(dict, "Gate");
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(dict->BeginModify(), 0);
    ASSERT_EQ(dict->DeleteDesc(OdString("Gate")), 0);
    ASSERT_EQ(dict->EndModify(), 0);
    EXPECT_EQ(Find(dict, "Gate"), nullptr);
    EXPECT_TRUE(gate->IsMarkedDeleted());
    EXPECT_EQ(Text(gate->typeName), "Gate");
}

TEST_F(StoredDictLifetimeTest, ANewDictionaryReopensDeferredFromItsClassTable) {
    OdClassDict* dict = CreateDict();
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    // Deferred: one handle per stored class, none of them loaded yet.
    uint32_t entries = 0;
    OdMetaTypeHandle* handle = nullptr;
    for (unsigned long i = 0; dict->Get(handle, i, 0) == 0; ++i) {
        ++entries;
        EXPECT_EQ(handle->loadedDesc, nullptr) << i;
    }
    EXPECT_EQ(entries, 28u);
    // Asked for, a class loads with what was stored for it.
    OdMetaType* checkOut = Find(dict, "OdCheckOutProperty");
    ASSERT_NE(checkOut, nullptr);
    OdMetaPersClass* cls = checkOut->AsMetaPersClass();
    ASSERT_NE(cls, nullptr);
    std::vector<std::string> indexes;
    for (long i = 0; i < static_cast<long>(cls->GetNumIdxDescs()); ++i) {
        OdIndexDesc* index = nullptr;
        ASSERT_EQ(cls->GetIdxDesc(index, i, OdSTART), 0);
        indexes.push_back(Text(index->indexname));
    }
    EXPECT_EQ(indexes, (std::vector<std::string>{"OdPropertyIX", "OdCheckOutIX"}));
}

TEST_F(StoredDictLifetimeTest, AFullOpenLoadsEveryVersionBesideTheClassTable) {
    OdClassDict* dict = DictWithWallAndGate();
    ASSERT_EQ(dict->BeginModify(), 0);
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory* members[1] = {&height};
    OdClassFactory narrower(OdClassId(0, 0), OdFACTORY_PERS_CLASS, 1, OdString("Wall"), 0, 1,
                            bases, 1, members, 0, nullptr);
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(narrower.Make(dict), changes, 0, nullptr), 2020);
    ASSERT_EQ(dict->EndModify(), 0);
    ASSERT_EQ(dict->Close(), 0);

    // Loading the extent in full while the stored class table is there: a class loaded first
    // (OdObject) names the others as derived classes before the walk reaches them.
    Set("deferredOpen", "0");
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    EXPECT_EQ(dict->GetNumDescs(), 30u);
    OdMetaType* wall = Find(dict, "Wall");
    ASSERT_NE(wall, nullptr);
    OdMetaTypeHandle* newest = nullptr;
    ASSERT_EQ(dict->GetNewestVersion(newest, wall->descid.GetClass()), 0);
    uint32_t versions = 0;
    for (OdMetaTypeHandle* h = newest; h; h = h->olderVersion, ++versions)
        EXPECT_NE(h->loadedDesc, nullptr) << h->descid.GetVersion();
    EXPECT_EQ(versions, 2u);
}

// The base decides whether a stored class is involved: a base class takes the new class into
// its derived list and must not be marked for storing by it.
const char* const kBases[] = {"OdObject", "Wall"};

TEST_F(StoredDictLifetimeTest, AddedOutsideAPhaseItIsUsableButNeverStored) {
    for (const char* base : kBases) {
        SCOPED_TRACE(base);
        OdClassDict* dict = FreshDictWithWallAndGate();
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

        StoreBermInAPhase(dict);
        EXPECT_EQ(Find(dict, "Sketch"), sketch);
        EXPECT_TRUE(sketch->handle->transient);
        EXPECT_FALSE(Stored(dict, "Sketch"));
        EXPECT_TRUE(Stored(dict, "Berm"));

        Reopen(dict);
        EXPECT_EQ(Find(dict, "Sketch"), nullptr);
        EXPECT_NE(Find(dict, "Berm"), nullptr);
        EXPECT_NE(Find(dict, "Wall"), nullptr);
        // No trace of it: neither an entry nor a derived id of its base.
        EXPECT_EQ(dict->GetNumDescs(), before + 1);
        EXPECT_FALSE(ListsDerived(dict, base, "Sketch"));
    }
}

TEST_F(StoredDictLifetimeTest, AddedAgainInAPhaseItIsStoredThen) {
    // In the phase the add itself stores (noStore 0) or leaves the store to the phase's end.
    for (int noStore : {0, 1}) {
        for (const char* base : kBases) {
            SCOPED_TRACE(std::string(base) + (noStore ? ", stored at the end" : ", stored now"));
            OdClassDict* dict = FreshDictWithWallAndGate();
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

TEST_F(StoredDictLifetimeTest, AnAbortedPhaseLeavesItInMemoryOnly) {
    OdClassDict* dict = FreshDictWithWallAndGate();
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

    StoreBermInAPhase(dict);
    EXPECT_FALSE(Stored(dict, "Sketch"));
    Reopen(dict);
    EXPECT_EQ(Find(dict, "Sketch"), nullptr);
    EXPECT_NE(Find(dict, "Berm"), nullptr);
}

}  // namespace
