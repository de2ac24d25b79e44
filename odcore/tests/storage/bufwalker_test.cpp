// The buffer walker over records written through class buffers: a member range applies to the
// top class and to every embedded class alike, and the stored sets are read count first, with a
// cut set ending the walk as a corrupt buffer.
#include <odcore/odbuffer.h>
#include <odcore/odbufferwalker.h>
#include <odcore/odcache.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../schema/classlisttest.h"

namespace {

// Reads every 32-bit value itself and notes it.
class Collecting : public OdBufferWalker {
public:
    explicit Collecting(OdTypeMgr* types) : OdBufferWalker(types) {}
    // Takes over 32-bit values only and leaves other type ids to the base walker. The values go
    // into seen in walk order, so a test can compare both what was read and in which order.
    int HandleBaseType(OdBuffer* buffer, char typeId, uint32_t count) override {
        if (typeId != OdT_LONG) return OdBufferWalker::HandleBaseType(buffer, typeId, count);
        for (uint32_t i = 0; i < count; ++i) {
            int32_t value = 0;
            // A short load ends the walk with the corrupt-buffer result, but values noted before
            // it stay in seen.
            if (buffer->Load(&value, OdT_LONG, 1) != 4) return -2025;
            seen.push_back(value);
        }
        return 0;
    }
    std::vector<int32_t> seen;
};

class BufWalkerTest : public ClassListTest {
protected:
    BufWalkerTest() : cache(nullptr, 4) { cache.Init(512, 4, 0); }

    // Places member m at bufpos in the stored record of cls. The ASSERT returns from this helper
    // alone, so a failed append is reported while the calling test runs on, and the ownership flag
    // is then not set here.
    void Param(OdMetaClass* cls, OdMember* m, int32_t bufpos) {
        auto* param = new OdMemberParam(m);
        param->bufpos = bufpos;
        ASSERT_EQ(cls->AppendMemberParam(param), 0);
        cls->ownsMemberParams = true;
    }
    OdTypeMember* Long(OdMetaClass* cls, const std::string& name) {
        auto* m = AddMember<OdTypeMember>(cls, name.c_str());
        m->typeId = OdT_LONG;
        return m;
    }

    OdBufferCollection cache;
    OdObjId id{0, 9, 44};
};

// Members 0..5 of a record: five numbers of the top class (fixed part) and, as member 2, an
// embedded object of six numbers (variable part 0). Values: top 10 + index, inner 20 + index.
TEST_F(BufWalkerTest, ARangeAppliesToTheTopClassAndToEveryEmbeddedClass) {
    auto* inner = AddClass(170, "Six", false);
    inner->numVarMembers = 0;
    inner->fixedDiskSize = 24;
    // Inner numbers sit at 4, 8, up to 24; the writes through the nested buffer below must use the
    // same positions.
    for (int i = 0; i < 6; ++i) Param(inner, Long(inner, "v" + std::to_string(i)), 4 + 4 * i);

    auto* top = static_cast<OdMetaPersClass*>(AddClass(171, "Outer"));
    top->numVarMembers = 1;
    top->fixedDiskSize = 20;
    // The five top numbers take 8, 12, 16, 20 and 24. The embedded member does not advance this,
    // as its position 0 names a variable part.
    int32_t fixedAt = 8;
    for (int i = 0; i < 6; ++i) {
        if (i == 2) {
            auto* embedded = AddMember<OdNonPersClassMember>(top, "inner");
            embedded->accmeth = 1;
            embedded->NumArrItems = 1;
            embedded->linkedType = inner->handle;
            Param(top, embedded, 0);
        } else {
            Param(top, Long(top, "a" + std::to_string(i)), fixedAt);
            fixedAt += 4;
        }
    }

    unsigned short hit = 0;
    // The 1 and 20 repeat numVarMembers and fixedDiskSize of the top class, as 0 and 24 do for the
    // nested buffer; change them together.
    OdPersClassBuffer record(&cache, 1, 1, id, 1, 20, hit);
    {
        OdClassBuffer parts(record, 1, 20);
        int32_t at = 8;
        for (int i = 0; i < 6; ++i) {
            // Member 2 has no number of its own, so 12 is never written and 13 follows 11 directly
            // at position 16.
            if (i == 2) continue;
            const int32_t value = 10 + i;
            ASSERT_EQ(parts.SeekPartWrite(at), 0);
            ASSERT_EQ(parts.Store(&value, OdT_LONG, 1), 4u);
            at += 4;
        }
        // The outer buffer must stand on variable part 0 before the nested one is opened over it.
        ASSERT_EQ(parts.SeekPartWrite(0), 0);
        {
            OdClassBuffer object(parts, 0, 24);
            for (int i = 0; i < 6; ++i) {
                const int32_t value = 20 + i;
                ASSERT_EQ(object.SeekPartWrite(4 + 4 * i), 0);
                ASSERT_EQ(object.Store(&value, OdT_LONG, 1), 4u);
            }
            object.SeekEnd();
        }
        parts.SeekEnd();
    }
    record.WriteHeader(OdRecordHeader(OdRef(id, 0, OdClassId(171, 1)), 0));

    Collecting all(dict.GetTypeMgr());
    ASSERT_EQ(all(top, &record), 0);
    EXPECT_EQ(all.seen, (std::vector<int32_t>{10, 11, 20, 21, 22, 23, 24, 25, 13, 14, 15}));

    Collecting range(dict.GetTypeMgr());
    // The end is exclusive: members 2, 3 and 4 are walked. In the top class that gives the
    // embedded object, 13 and 14; inside the object the same range gives 22, 23 and 24.
    range.SetRange(2, 5);
    ASSERT_EQ(range(top, &record), 0);
    EXPECT_EQ(range.seen, (std::vector<int32_t>{22, 23, 24, 13, 14}));
}

TEST_F(BufWalkerTest, AValueSetIsReadCountFirstAndACutSetIsCorrupt) {
    auto* set = new OdMetaTypeSet();
    set->descid = OdClassId(172, 1);
    set->typeName = OdString("LongSet");
    set->dictBinding = &dict;
    ASSERT_EQ(list.AddDesc(set), 0);
    set->linkState = 2;
    set->typeId = OdT_LONG;

    struct Case {
        const char* name;
        std::vector<int32_t> stored;  // the count, then the values written
        // With {3, 7, 8, 9} the data is 16 bytes; cutting 2 leaves the count, 7, 8 and half of 9,
        // so the third load fails after two values were noted.
        uint32_t cut;                 // bytes taken off the end
        bool withTypes;
        int expected;
        std::vector<int32_t> seen;
    };
    const Case cases[] = {
        {"empty set reads only the count", {0}, 0, true, 0, {}},
        {"two values", {2, 7, 8}, 0, true, 0, {7, 8}},
        {"cut in the last value", {3, 7, 8, 9}, 2, true, -2025, {7, 8}},
        {"count missing", {}, 4, true, -2025, {}},
        {"no type manager reads nothing", {2, 7, 8}, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned short hit = 0;
        // Ids run from 50 to 54, one per case, because all cases share the fixture's cache.
        OdObjId bufferId{0, 9, static_cast<uint16_t>(50 + (&c - cases))};
        OdPersClassBuffer image(&cache, 1, 1, bufferId, 0, 0, hit);
        image.SkipHeader();
        for (int32_t v : c.stored) ASSERT_EQ(image.Store(&v, OdT_LONG, 1), 4u);
        const uint32_t prefix = image.GetEntry()->prefixLength;
        // SetDataLen counts the prefix while GetDataLength does not, hence the addition.
        if (c.cut > 0) image.SetDataLen(prefix + image.GetDataLength() - c.cut);
        // Storing moved the position to the end, so it goes back to the count before the walk.
        image.SkipHeader();
        // Without a type manager the walk succeeds and notes nothing, although two values are
        // stored.
        Collecting walker(c.withTypes ? dict.GetTypeMgr() : nullptr);
        EXPECT_EQ(walker.HandleTypeSet(&image, set, 1), c.expected);
        EXPECT_EQ(walker.seen, c.seen);
    }
}

}  // namespace
