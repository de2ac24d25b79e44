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

// The plain layout a store and a reference walk read (ReadPlainLayout) is kept per class and
// thread under the same mark: a store through the kept layout must write what a store through
// a layout judged afresh writes, for classes that share a slot and after each change of a
// layout. A stale layout writes the members of before (or another class's).
struct StoredForm {
    int result = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const StoredForm&) const = default;
};

class KeptPlainLayoutTest : public KeptPlanTest {
protected:
    // Numbered words of cls's memory stored into a new record, with kept layouts as given.
    StoredForm Store(OdMetaClass* cls, bool kept) {
        const uint32_t size = cls->memSize + 64;
        ObjectMemory memory(size);
        for (uint32_t i = 0; i < size / 4; ++i)
            memory.As<int32_t>(static_cast<int32_t>(4 * i)) = 0x2000 + static_cast<int32_t>(i);
        OdPersClassBuffer& record = NewRecord();
        KeptPlansSwitch way(kept);
        StoredForm out;
        out.result = cls->StoreToBuffer(memory.Base(), &record, 8);
        const OdBufInfo* entry = record.GetEntry();
        const unsigned char* start = entry->image.GetSegment(0);
        EXPECT_NE(start, nullptr);
        if (start)
            out.bytes.assign(start + entry->prefixLength,
                             start + entry->prefixLength + entry->dataLength);
        return out;
    }
};

TEST_F(KeptPlainLayoutTest, ClassesSharingTheSlotsStoreAsThroughAFreshLayout) {
    MakeClasses();
    // Twenty classes of one to twenty members beside the point (not plain: its embedded
    // coordinate), more classes than slots: each stored in turn, twice round.
    std::vector<OdMetaClass*> classes{point, coordinate, pair};
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Plain" + std::to_string(i);
        OdMetaClass* cls = NewClass(static_cast<uint16_t>(300 + i), name.c_str());
        for (int m = 0; m <= i; ++m)
            Basic(cls, ("m" + std::to_string(m)).c_str(), m % 2 ? OdT_LONG : OdT_DOUBLE);
        ASSERT_EQ(cls->Prepare(), 0);
        classes.push_back(cls);
    }
    for (int round = 0; round < 2; ++round) {
        for (OdMetaClass* cls : classes) {
            SCOPED_TRACE(cls->typeName.StrGet());
            const StoredForm fresh = Store(cls, false);
            EXPECT_EQ(fresh.result, 0);
            EXPECT_EQ(Store(cls, true), fresh);
        }
    }
    // An unchanged class is judged once.
    Store(pair, true);
    const uint64_t judged = OdPlainLayoutsJudged();
    Store(pair, true);
    Store(pair, true);
    EXPECT_EQ(OdPlainLayoutsJudged(), judged);
}

TEST_F(KeptPlainLayoutTest, EachChangeOfALayoutIsStoredAsThroughAFreshLayout) {
    // The pair's layout changed in place (a prepared class keeps its entries): an entry appended
    // that writes the low word's memory over the tail's part, or one of an embedded class value
    // (the layout is plain no more); the point's layout with its embedded entry taken out
    // (plain from then on).
    struct Case {
        const char* name;
        bool onPoint;  // the point changed, else the pair
        std::function<void()> change;
    };
    const auto memberAt = [](OdMetaClass* cls, long position) {
        OdMember* m = nullptr;
        EXPECT_EQ(cls->GetMember(m, position), 0);
        return m;
    };
    const Case cases[] = {
        {"a basic entry appended", false,
         [&] {
             OdMember* tail = memberAt(pair, 2);
             auto* late = new OdMemberParam(tail);
             late->bufpos = Entry(pair, tail)->bufpos;
             late->memoffset = Entry(pair, memberAt(pair, 0))->memoffset;
             EXPECT_EQ(pair->AppendMemberParam(late), 0);
         }},
        {"an entry of an embedded class value appended", false,
         [&] {
             auto* inner = new OdMemberParam(at);
             inner->bufpos = Entry(pair, memberAt(pair, 2))->bufpos;
             EXPECT_EQ(pair->AppendMemberParam(inner), 0);
         }},
        {"the embedded entry left out", true, [&] { Entry(point, at)->flags |= 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeClasses();
        OdMetaClass* cls = c.onPoint ? point : pair;
        const StoredForm before = Store(cls, true);  // the layout kept
        EXPECT_EQ(Store(cls, true), before);
        const uint64_t mark = OdLayoutMarkNow();
        c.change();
        if (c.onPoint) NewClass(400, "Other");  // the mark moved, as a preparation moves it
        EXPECT_GT(OdLayoutMarkNow(), mark);
        const StoredForm fresh = Store(cls, false);
        EXPECT_EQ(Store(cls, true), fresh);
        EXPECT_NE(fresh, before);  // a change the stored form shows
    }
}

}  // namespace
