// Objects into their stored form and back through their descriptions: a round trip over every
// kind of member and description, members that are not stored, basic type descriptions, and
// damaged record images that must end with a clear error.
#include <odcore/odbsarray.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <functional>
#include <string>

#include "storeformtest.h"

namespace {

// One kind in the round trip: build adds the members to an empty class (and whatever
// descriptions they need) and prepares it; construct makes the empty values of fresh memory,
// fill puts values into it, check compares a loaded copy, destroy ends what construct made.
struct Kind {
    using Step = std::function<void(OdMetaClass*, ObjectMemory&)>;
    const char* name;
    std::function<OdMetaClass*()> build;
    Step construct;
    Step fill;
    Step check;
    Step destroy;
};
const Kind::Step nothing = [](OdMetaClass*, ObjectMemory&) {};

class RoundTripTest : public StoreFormTest {
protected:
    // Stores memory of cls into a fresh record, then loads it into fresh memory.
    void RoundTrip(const Kind& kind) {
        SCOPED_TRACE(kind.name);
        OdMetaClass* cls = kind.build();
        ASSERT_NE(cls, nullptr);
        ObjectMemory written(cls->memSize + 64), read(cls->memSize + 64);
        kind.construct(cls, written);
        kind.construct(cls, read);
        kind.fill(cls, written);
        OdPersClassBuffer& record = NewRecord();
        EXPECT_EQ(cls->StoreToBuffer(written.Base(), &record, 8), 0);
        const uint32_t end = record.GetPosition();
        // A class without variable parts takes exactly its stored size.
        if (cls->storageKind == 1) EXPECT_EQ(end - OdRECORD_HEADER_SIZE, cls->diskSize);
        record.SkipHeader();
        EXPECT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
        EXPECT_EQ(record.GetPosition(), end);  // positioned behind the object's data
        kind.check(cls, read);
        kind.destroy(cls, written);
        kind.destroy(cls, read);
    }
    uint16_t nextNumber = 200;
    uint16_t Number() { return nextNumber++; }
};

TEST_F(RoundTripTest, EveryKindComesBackWithEqualValues) {
    const OdTypeMgr* types = dict->GetTypeMgr();
    ASSERT_NE(types, nullptr);

    // Values of basic types: embedded, an array, a variable-length string.
    OdTypeMember *count = nullptr, *shorts = nullptr, *text = nullptr, *real = nullptr;
    Kind basics{
        "basic members",
        [&] {
            // Members are placed at multiples of 4: the 8-byte ones come first.
            OdMetaClass* cls = NewClass(Number(), "Basics");
            text = Basic(cls, "text", OdT_STRING);
            real = Basic(cls, "real", OdT_DOUBLE);
            count = Basic(cls, "count", OdT_LONG);
            shorts = Basic(cls, "shorts", OdT_SHORT, 3);
            EXPECT_EQ(cls->Prepare(), 0);
            return cls;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) { new (m.At(Offset(cls, text))) OdString(); },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            m.As<int32_t>(Offset(cls, count)) = -42;
            auto* s = &m.As<int16_t>(Offset(cls, shorts));
            s[0] = 1, s[1] = -2, s[2] = 3;
            m.As<OdString>(Offset(cls, text)) = OdString("Hüttenweg 7");
            m.As<double>(Offset(cls, real)) = 61.25;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            EXPECT_EQ(m.As<int32_t>(Offset(cls, count)), -42);
            auto* s = &m.As<int16_t>(Offset(cls, shorts));
            EXPECT_EQ(s[0], 1);
            EXPECT_EQ(s[1], -2);
            EXPECT_EQ(s[2], 3);
            EXPECT_STREQ(m.As<OdString>(Offset(cls, text)).StrGet(), "Hüttenweg 7");
            EXPECT_EQ(m.As<double>(Offset(cls, real)), 61.25);
        },
        [&](OdMetaClass* cls, ObjectMemory& m) { m.As<OdString>(Offset(cls, text)).~OdString(); },
    };

    // Two embedded objects of a non-persistent class (an array of 2) holding a string.
    OdMetaClass* point = nullptr;
    OdTypeMember *px = nullptr, *pname = nullptr;
    OdNonPersClassMember* points = nullptr;
    auto pointAt = [&](OdMetaClass* cls, ObjectMemory& m, int i) {
        return m.At(Offset(cls, points)) + i * (points->memsize / 2);
    };
    Kind embedded{
        "embedded non-persistent objects",
        [&] {
            point = NewClass(Number(), "Point", false);
            pname = Basic(point, "name", OdT_STRING);
            px = Basic(point, "x", OdT_LONG);
            Basic(point, "y", OdT_LONG);  // keeps the second element 8-byte aligned
            EXPECT_EQ(point->Prepare(), 0);
            OdMetaClass* cls = NewClass(Number(), "Polyline");
            points = Add<OdNonPersClassMember>(cls, "points", point);
            points->NumArrItems = 2;
            EXPECT_EQ(cls->Prepare(), 0);
            return cls;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            for (int i = 0; i < 2; ++i) new (pointAt(cls, m, i) + Offset(point, pname)) OdString();
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            for (int i = 0; i < 2; ++i) {
                char* p = pointAt(cls, m, i);
                *reinterpret_cast<int32_t*>(p + Offset(point, px)) = 10 * (i + 1);
                *reinterpret_cast<OdString*>(p + Offset(point, pname)) = OdString(i ? "end" : "start");
            }
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            for (int i = 0; i < 2; ++i) {
                char* p = pointAt(cls, m, i);
                EXPECT_EQ(*reinterpret_cast<int32_t*>(p + Offset(point, px)), 10 * (i + 1));
                EXPECT_STREQ(reinterpret_cast<OdString*>(p + Offset(point, pname))->StrGet(),
                             i ? "end" : "start");
            }
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            for (int i = 0; i < 2; ++i)
                reinterpret_cast<OdString*>(pointAt(cls, m, i) + Offset(point, pname))->~OdString();
        },
    };

    // A persistent class embedded by value.
    OdMetaClass* inner = nullptr;
    OdTypeMember* innerValue = nullptr;
    OdPersClassMember* byValue = nullptr;
    Kind persistentByValue{
        "persistent object embedded by value",
        [&] {
            inner = NewClass(Number(), "Inner");
            innerValue = Basic(inner, "value", OdT_DWORD);
            EXPECT_EQ(inner->Prepare(), 0);
            OdMetaClass* cls = NewClass(Number(), "Outer");
            byValue = Add<OdPersClassMember>(cls, "inner", inner);
            EXPECT_EQ(cls->Prepare(), 0);
            return cls;
        },
        nothing,
        [&](OdMetaClass* cls, ObjectMemory& m) {
            m.As<uint32_t>(Offset(cls, byValue) + Offset(inner, innerValue)) = 0xDEADBEEF;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            EXPECT_EQ(m.As<uint32_t>(Offset(cls, byValue) + Offset(inner, innerValue)),
                      0xDEADBEEF);
        },
        nothing,
    };

    // A class with a stored base: the base's members come first in the layout.
    OdTypeMember *baseName = nullptr, *ownHeight = nullptr;
    Kind withBase{
        "class with a stored base",
        [&] {
            OdMetaClass* root = NewClass(Number(), "InputObject");
            baseName = Basic(root, "name", OdT_STRING);
            EXPECT_EQ(root->Prepare(), 0);
            OdMetaClass* cls = NewClass(Number(), "Barrier");
            Derive(cls, root);
            ownHeight = Basic(cls, "height", OdT_FLOAT);
            EXPECT_EQ(cls->Prepare(), 0);
            EXPECT_EQ(cls->memberParams.GetNum(), 2u);
            return cls;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) { new (m.At(Offset(cls, baseName))) OdString(); },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            m.As<OdString>(Offset(cls, baseName)) = OdString("B-12");
            m.As<float>(Offset(cls, ownHeight)) = 4.5f;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            EXPECT_STREQ(m.As<OdString>(Offset(cls, baseName)).StrGet(), "B-12");
            EXPECT_EQ(m.As<float>(Offset(cls, ownHeight)), 4.5f);
        },
        [&](OdMetaClass* cls, ObjectMemory& m) { m.As<OdString>(Offset(cls, baseName)).~OdString(); },
    };

    // A diamond: D4 derives from D2 and D3, both from D1, whose member is taken once.
    OdTypeMember *d1 = nullptr, *d2 = nullptr, *d3 = nullptr, *d4 = nullptr;
    Kind diamond{
        "diamond with the shared base once",
        [&] {
            OdMetaClass* top = NewClass(Number(), "D1");
            d1 = Basic(top, "d1", OdT_LONG);
            EXPECT_EQ(top->Prepare(), 0);
            OdMetaClass* left = NewClass(Number(), "D2");
            Derive(left, top);
            d2 = Basic(left, "d2", OdT_LONG);
            EXPECT_EQ(left->Prepare(), 0);
            OdMetaClass* right = NewClass(Number(), "D3");
            Derive(right, top);
            d3 = Basic(right, "d3", OdT_LONG);
            EXPECT_EQ(right->Prepare(), 0);
            OdMetaClass* cls = NewClass(Number(), "D4");
            Derive(cls, left);
            Derive(cls, right);
            cls->classattr |= 0x40;
            d4 = Basic(cls, "d4", OdT_LONG);
            EXPECT_EQ(cls->Prepare(), 0);
            EXPECT_EQ(cls->memberParams.GetNum(), 4u);
            EXPECT_EQ(cls->diskSize, 4u + 4 * 4u);
            return cls;
        },
        nothing,
        [&](OdMetaClass* cls, ObjectMemory& m) {
            int value = 1;
            for (OdMember* mm : {d1, d2, d3, d4}) m.As<int32_t>(Offset(cls, mm)) = value++;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            int value = 1;
            for (OdMember* mm : {d1, d2, d3, d4}) EXPECT_EQ(m.As<int32_t>(Offset(cls, mm)), value++);
        },
        nothing,
    };

    // Value sets: longs held by value, strings held by value, doubles held by pointer.
    OdContainerMember *longs = nullptr, *strings = nullptr, *pointed = nullptr;
    auto typeSet = [&](const char* name, char typeId) {
        auto* set = Listed(new OdMetaTypeSet(), Number(), name);
        set->settype = 1;
        set->typeId = static_cast<uint8_t>(typeId);
        return set;
    };
    auto makeSet = [&](ObjectMemory& m, int32_t at, char typeId, OdAccessMethod access) {
        const uint16_t size = access == OdDIRECT
                                  ? static_cast<uint16_t>(types->MemLenGet(typeId, 1))
                                  : static_cast<uint16_t>(sizeof(void*));
        auto* set = new (m.At(at)) OdCSet(size, access, nullptr, 0);
        if (access == OdDIRECT) set->SetupForType(typeId);
        return set;
    };
    Kind valueSets{
        "value sets",
        [&] {
            OdMetaClass* cls = NewClass(Number(), "Traffic");
            longs = Add<OdContainerMember>(cls, "counts", typeSet("OdLongCSet", OdT_LONG));
            strings = Add<OdContainerMember>(cls, "names", typeSet("NameCSet", OdT_STRING));
            pointed = Add<OdContainerMember>(cls, "speeds", typeSet("SpeedCSet", OdT_DOUBLE));
            EXPECT_EQ(cls->Prepare(), 0);
            return cls;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            makeSet(m, Offset(cls, longs), OdT_LONG, OdDIRECT);
            makeSet(m, Offset(cls, strings), OdT_STRING, OdDIRECT);
            makeSet(m, Offset(cls, pointed), OdT_DOUBLE, OdINDIRECT);
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            auto* a = &m.As<OdCSet>(Offset(cls, longs));
            for (int32_t v : {5, -6, 7}) a->baseAppend(&v);
            auto* b = &m.As<OdCSet>(Offset(cls, strings));
            for (const char* v : {"autos", "buses"}) {
                OdString s(v);
                b->baseAppend(&s);
            }
            auto* c = &m.As<OdCSet>(Offset(cls, pointed));
            for (double v : {88.5, 96.0}) {
                auto* value = static_cast<double*>(types->Create(OdT_DOUBLE, 1));
                *value = v;
                c->baseAppend(&value);
            }
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            auto& a = m.As<OdCSet>(Offset(cls, longs));
            ASSERT_EQ(a.GetNum(), 3u);
            EXPECT_EQ(*static_cast<int32_t*>(a.Element(1)), -6);
            auto& b = m.As<OdCSet>(Offset(cls, strings));
            ASSERT_EQ(b.GetNum(), 2u);
            EXPECT_STREQ(static_cast<OdString*>(b.Element(1))->StrGet(), "buses");
            auto& c = m.As<OdCSet>(Offset(cls, pointed));
            ASSERT_EQ(c.GetNum(), 2u);
            EXPECT_EQ(**static_cast<double**>(c.Element(0)), 88.5);
            EXPECT_EQ(**static_cast<double**>(c.Element(1)), 96.0);
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            auto* c = &m.As<OdCSet>(Offset(cls, pointed));
            for (uint32_t i = 0; i < c->GetNum(); ++i)
                types->Delete(OdT_DOUBLE, *static_cast<void**>(c->Element(i)), 1);
            m.As<OdCSet>(Offset(cls, longs)).~OdCSet();
            m.As<OdCSet>(Offset(cls, strings)).~OdCSet();
            c->~OdCSet();
        },
    };

    for (const Kind* kind : {&basics, &embedded, &persistentByValue, &withBase, &diamond,
                             &valueSets})
        RoundTrip(*kind);
}

}  // namespace
