// The read plan of a class part kept per class must read every object as a plan judged afresh
// reads it: after each change of the layout or of what its entries resolve, the layout mark moves
// and the next load judges again. Each case loads a record of the class with kept plans (once to
// keep the plan, once from it), changes the class, and compares a load from the kept plans with a
// load judged afresh (kept plans off) of a record written after the change.
#include <odtypes/odtypeentry.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "odstoreform_p.h"
#include "storeformtest.h"

namespace {

// Kept plans back on whatever a test does.
class KeptPlansSwitch {
public:
    explicit KeptPlansSwitch(bool on) { OdSetKeptReadPlans(on); }
    ~KeptPlansSwitch() { OdSetKeptReadPlans(true); }
};

// What a load left: its result, where it left the record, and the object's memory.
struct Loaded {
    int stored = 0;
    int result = 0;
    uint32_t position = 0;
    std::vector<char> memory;
};

class KeptPlanTest : public StoreFormTest {
protected:
    // A point: a number, a level (a long, or whatever its linked type says), an embedded
    // coordinate and a code; the coordinate one float, the pair two shorts.
    void MakeClasses() {
        coordinate = NewClass(250, "Coordinate", false);
        Basic(coordinate, "value", OdT_FLOAT);
        ASSERT_EQ(coordinate->Prepare(), 0);
        pair = NewClass(251, "Pair", false);
        Basic(pair, "low", OdT_SHORT);
        Basic(pair, "high", OdT_SHORT);
        Basic(pair, "tail", OdT_LONG);
        ASSERT_EQ(pair->Prepare(), 0);
        decibel = Listed(new OdMetaBasicType(), 252, "Decibel");
        decibel->typeId = OdT_SHORT;
        ASSERT_EQ(decibel->Prepare(), 0);
        point = NewClass(253, "Point");
        Basic(point, "number", OdT_LONG);
        level = Basic(point, "level", OdT_LONG);
        at = Add<OdNonPersClassMember>(point, "at", coordinate);
        Basic(point, "code", OdT_LONG, 2);
        ASSERT_EQ(point->Prepare(), 0);
    }
    // Stores numbered words of the point's memory and loads the record back into memory that
    // holds other bytes, with kept plans as given.
    Loaded StoreAndLoad(bool kept) {
        const uint32_t size = point->memSize + 64;
        ObjectMemory written(size);
        for (uint32_t i = 0; i < size / 4; ++i) written.As<int32_t>(static_cast<int32_t>(4 * i)) = 0x1000 + static_cast<int32_t>(i);
        OdPersClassBuffer& record = NewRecord();
        const int stored = point->StoreToBuffer(written.Base(), &record, 8);
        KeptPlansSwitch way(kept);
        ObjectMemory read(size);
        std::memset(read.Base(), 0x5A, size);
        record.SkipHeader();
        Loaded out;
        out.stored = stored;
        out.result = point->LoadFromBuffer(read.Base(), &record, 0, 0);
        out.position = record.GetPosition();
        out.memory.assign(read.At(0), read.At(0) + size);
        return out;
    }

    OdMetaClass* coordinate = nullptr;
    OdMetaClass* pair = nullptr;
    OdMetaBasicType* decibel = nullptr;
    OdMetaClass* point = nullptr;
    OdTypeMember* level = nullptr;
    OdNonPersClassMember* at = nullptr;
};

TEST_F(KeptPlanTest, AnUnchangedClassIsReadFromItsKeptPlan) {
    MakeClasses();
    const Loaded fresh = StoreAndLoad(false);
    const uint64_t judged = OdReadPlansJudged();
    const Loaded first = StoreAndLoad(true);
    EXPECT_EQ(OdReadPlansJudged(), judged + 1);
    const Loaded second = StoreAndLoad(true);
    EXPECT_EQ(OdReadPlansJudged(), judged + 1);  // nothing changed: no judgement
    for (const Loaded* kept : {&first, &second}) {
        EXPECT_EQ(kept->result, fresh.result);
        EXPECT_EQ(kept->position, fresh.position);
        EXPECT_EQ(kept->memory, fresh.memory);
    }
}

TEST_F(KeptPlanTest, EveryChangeOfTheLayoutOrOfWhatItResolvesIsJudgedAfresh) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the embedded member linked to another class",
         [this] { EXPECT_EQ(at->SetLinkedType(pair), 0); }},
        {"the level linked to a basic type description of other values",
         [this] { EXPECT_EQ(level->SetLinkedType(decibel), 0); }},
        {"the embedded class unloaded from its handle",
         [this] {
             EXPECT_EQ(coordinate->handle->UnloadClassDesc(OdFLAT), 0);
             coordinate = nullptr;
         }},
        {"a member appended that is not linked, the class linked and prepared again",
         [this] {
             auto* late = new OdTypeMember();
             late->membername = OdString("late");
             late->accmeth = 1;
             late->typeId = OdT_DOUBLE;
             late->linkState = 0;
             members.push_back(late);
             EXPECT_EQ(point->AppendMember(late), 0);
             EXPECT_EQ(point->Prepare(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeClasses();
        const Loaded before = StoreAndLoad(true);  // the plan kept
        const uint64_t mark = OdLayoutMarkNow();
        c.change();
        EXPECT_GT(OdLayoutMarkNow(), mark);
        const Loaded fresh = StoreAndLoad(false);
        const Loaded kept = StoreAndLoad(true);
        EXPECT_EQ(kept.stored, fresh.stored);
        EXPECT_EQ(kept.result, fresh.result);
        EXPECT_EQ(kept.position, fresh.position);
        EXPECT_EQ(kept.memory, fresh.memory);
        // The change is one the plan sees: what is read is not what was read before it.
        EXPECT_TRUE(fresh.result != before.result || fresh.position != before.position ||
                    fresh.memory != before.memory);
    }
}

// A plan judged through a handle that could not be read as it stood (here one without a
// dictionary: resolving it fails, and a later try may succeed) is used once and judged again
// at the next load, while the same class with a handle that resolves is judged once.
TEST_F(KeptPlanTest, APlanJudgedThroughAnUnresolvedHandleIsNotKept) {
    MakeClasses();
    OdMetaTypeHandle loose(decibel->descid, nullptr);
    level->linkedType = &loose;
    const Loaded fresh = StoreAndLoad(false);
    uint64_t judged = OdReadPlansJudged();
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        const Loaded kept = StoreAndLoad(true);
        EXPECT_EQ(OdReadPlansJudged(), ++judged);
        EXPECT_EQ(kept.result, fresh.result);
        EXPECT_EQ(kept.memory, fresh.memory);
    }
    level->linkedType = nullptr;
    level->SetLinkedType(coordinate);  // refused (not a basic type): the link cleared, the mark moved
    StoreAndLoad(true);
    StoreAndLoad(true);
    EXPECT_EQ(OdReadPlansJudged(), judged + 1);
}

// The mark moves with each change the plans depend on that the cases above do not load through.
TEST_F(KeptPlanTest, TheMarkMovesWithEveryDictionaryChange) {
    MakeClasses();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a class added to the list",
         [this] { NewClass(260, "Barrier"); }},
        {"a base relation added and removed",
         [this] {
             OdMetaClass* derived = NewClass(261, "Screen");
             auto* rel = new OdInherit();
             rel->classname = point->typeName;
             rel->linkedType = point->handle;
             EXPECT_EQ(derived->AppendInherit(rel), 0);
             EXPECT_EQ(derived->RemoveInherit(rel), 0);
         }},
        {"a member removed", [this] { EXPECT_EQ(point->RemoveMember(level), 0); }},
        {"a class linked", [this] { point->Link(0); }},
        {"a member linked", [this] { level->Link(0); }},
        {"a class destroyed",
         [this] {
             EXPECT_EQ(pair->handle->UnloadClassDesc(OdFLAT), 0);
             pair = nullptr;
         }},
        {"an object loaded again in place",
         [this] {
             ObjectMemory memory(coordinate->memSize + 16);
             OdPersClassBuffer& record = NewRecord();
             EXPECT_EQ(coordinate->StoreToBuffer(memory.Base(), &record, 8), 0);
             record.SkipHeader();
             EXPECT_EQ(coordinate->LoadFromBuffer(memory.Base(), &record, 0, 1), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t mark = OdLayoutMarkNow();
        c.change();
        EXPECT_GT(OdLayoutMarkNow(), mark);
    }
}

}  // namespace
