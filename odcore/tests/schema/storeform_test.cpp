// Objects into their stored form and back through their descriptions: a round trip over every
// kind of member and description, members that are not stored, basic type descriptions, and
// damaged record images that must end with a clear error.
#include <odcore/odbsarray.h>
#include <odcore/odondemand.h>
#include <odcore/odreflist.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <functional>
#include <string>
#include <utility>

#include "storeformtest.h"

namespace {

// One kind in the round trip: build adds the members to an empty class (and whatever
// descriptions they need) and prepares it; construct makes the empty values of fresh memory,
// fill puts values into it, check compares a loaded copy, destroy ends what construct made.
struct Kind {
    using Step = std::function<void(OdMetaClass*, ObjectMemory&)>;
    const char* name;
    std::function<OdMetaClass*()> build;
    // Runs on both memories, the one to be stored and the one to be loaded into, since a load puts
    // values into members that already exist.
    Step construct;
    Step fill;
    Step check;
    // Also runs on both memories, so it must cope with values put there by fill as well as with
    // those made by the load.
    Step destroy;
};
// For kinds whose members are plain numbers: they need neither a constructor nor a destructor,
// only the memory itself.
const Kind::Step nothing = [](OdMetaClass*, ObjectMemory&) {};

// Fixture that takes one Kind through a store and a load and compares the result. The steps depend
// on each other: build prepares the class, whose memSize gives the size of both memories, and the
// members it notes down supply the offsets that all later steps use.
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
        // The position behind the stored data, header included. It serves twice: less the header
        // it is the stored size, and after the load it shows that reading stopped exactly where
        // writing did.
        const uint32_t end = record.GetPosition();
        // A class without variable parts takes exactly its stored size.
        if (cls->storageKind == 1) {
            EXPECT_EQ(end - OdRECORD_HEADER_SIZE, cls->diskSize);
        }
        record.SkipHeader();
        EXPECT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
        EXPECT_EQ(record.GetPosition(), end);  // positioned behind the object's data
        // A fatal assertion inside the step returns only from that step, so both destroy calls
        // below still run and the strings and sets in the two memories are ended.
        kind.check(cls, read);
        kind.destroy(cls, written);
        kind.destroy(cls, read);
    }
    uint16_t nextNumber = 200;
    // Classes and descriptions draw from the same sequence, so each one made within a test gets a
    // number of its own.
    uint16_t Number() { return nextNumber++; }
};

TEST_F(RoundTripTest, EveryKindComesBackWithEqualValues) {
    const OdTypeMgr* types = dict->GetTypeMgr();
    ASSERT_NE(types, nullptr);

    // Values of basic types: embedded, an array, a variable-length string.
    OdTypeMember *count = nullptr, *shorts = nullptr, *text = nullptr, *real = nullptr;
    // The steps capture the member pointers by reference. They are null until build has run, and
    // they must stay in scope until the loop at the end of the test has taken each kind through
    // its round trip.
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
            // 61.25 has an exact binary form, so the loaded value can be compared with plain
            // equality. The same holds for the other fractions used in this test: 4.5, 88.5 and
            // 96.0.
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
    // The member's memsize covers both array elements, so half of it is the distance from one to
    // the next. The 2 here has to agree with NumArrItems below, and the class must be prepared
    // before the first call.
    auto pointAt = [&](OdMetaClass* cls, ObjectMemory& m, int i) {
        return m.At(Offset(cls, points)) + i * (points->memsize / 2);
    };
    Kind embedded{
        "embedded non-persistent objects",
        [&] {
            // The element class is prepared before the class that embeds it, because the layout of
            // Polyline needs the finished size of Point.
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
            // Only the string needs construction; the two longs of each element are plain memory.
            // The place is found in two steps: the element within Polyline, then the name within
            // Point.
            for (int i = 0; i < 2; ++i) new (pointAt(cls, m, i) + Offset(point, pname)) OdString();
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            for (int i = 0; i < 2; ++i) {
                char* p = pointAt(cls, m, i);
                *reinterpret_cast<int32_t*>(p + Offset(point, px)) = 10 * (i + 1);
                *reinterpret_cast<OdString*>(p + Offset(point, pname)) =
                    OdString(i ? "end" : "start");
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
            // The same kind of member serves for pointers to persistent objects. Here its access
            // is left as Add made it, so the inner object's bytes lie within the outer object.
            byValue = Add<OdPersClassMember>(cls, "inner", inner);
            EXPECT_EQ(cls->Prepare(), 0);
            return cls;
        },
        nothing,
        [&](OdMetaClass* cls, ObjectMemory& m) {
            // The inner class's offset is added to that of the member in the outer class. The
            // value has its top bit set and four different bytes, so a lost, swapped or
            // sign-extended byte would show.
            m.As<uint32_t>(Offset(cls, byValue) + Offset(inner, innerValue)) = 0xDEADBEEF;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            EXPECT_EQ(m.As<uint32_t>(Offset(cls, byValue) + Offset(inner, innerValue)), 0xDEADBEEF);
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
            // The base is prepared first and derived from before the own member is added. The
            // layout of Barrier then counts 2 members, one inherited and one of its own.
            Derive(cls, root);
            ownHeight = Basic(cls, "height", OdT_FLOAT);
            EXPECT_EQ(cls->Prepare(), 0);
            EXPECT_EQ(cls->memberParams.GetNum(), 2u);
            return cls;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) { new (m.At(Offset(cls, baseName))) OdString(); },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            // The inherited member is looked up through the derived class: baseName was added to
            // the base, but its offset is asked of cls, whose layout includes it.
            m.As<OdString>(Offset(cls, baseName)) = OdString("B-12");
            m.As<float>(Offset(cls, ownHeight)) = 4.5f;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            EXPECT_STREQ(m.As<OdString>(Offset(cls, baseName)).StrGet(), "B-12");
            EXPECT_EQ(m.As<float>(Offset(cls, ownHeight)), 4.5f);
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            m.As<OdString>(Offset(cls, baseName)).~OdString();
        },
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
            // There are two ways from D4 up to D1. Taking D1's member once for each way would give
            // 5 members, taking it once gives 4.
            EXPECT_EQ(cls->memberParams.GetNum(), 4u);
            // One table word of 4 bytes and four longs make 4 + 16 = 20 bytes. A second copy of d1
            // would make it 24.
            EXPECT_EQ(cls->diskSize, 4u + 4 * 4u);
            return cls;
        },
        nothing,
        [&](OdMetaClass* cls, ObjectMemory& m) {
            int value = 1;
            // The members get the different values 1 to 4. If two of them shared a place, the
            // later value would overwrite the earlier one and the comparison would fail.
            for (OdMember* mm : {d1, d2, d3, d4}) m.As<int32_t>(Offset(cls, mm)) = value++;
        },
        [&](OdMetaClass* cls, ObjectMemory& m) {
            int value = 1;
            for (OdMember* mm : {d1, d2, d3, d4})
                EXPECT_EQ(m.As<int32_t>(Offset(cls, mm)), value++);
        },
        nothing,
    };

    // Value sets: longs held by value, strings held by value, doubles held by pointer.
    OdContainerMember *longs = nullptr, *strings = nullptr, *pointed = nullptr;
    // Describes only which type the elements have. Whether a set holds them by value or by pointer
    // is not said here; that is decided in makeSet, when the set is constructed in the object's
    // memory.
    auto typeSet = [&](const char* name, char typeId) {
        auto* set = Listed(new OdMetaTypeSet(), Number(), name);
        set->settype = 1;
        set->typeId = static_cast<uint8_t>(typeId);
        return set;
    };
    // The element size follows the access: the type's own length for values, the size of a pointer
    // otherwise. Only sets of values are set up for their type; a set of pointers is not, and the
    // values behind its pointers are released by the destroy step.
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
                // The string ends with each turn of the loop, so the set has to hold a copy of its
                // own and not the bytes of this object.
                OdString s(v);
                b->baseAppend(&s);
            }
            auto* c = &m.As<OdCSet>(Offset(cls, pointed));
            for (double v : {88.5, 96.0}) {
                // The value comes from the type manager because destroy returns it there with
                // Delete.
                auto* value = static_cast<double*>(types->Create(OdT_DOUBLE, 1));
                *value = v;
                // baseAppend takes the address of an element. In this set the element is the
                // pointer, so the address of the pointer is passed, and reading back takes two
                // dereferences instead of one.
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
            // The values must go before the set is destroyed, since their pointers are read from
            // its elements. The loop runs for the loaded copy as well, so it also releases the
            // doubles that the load created.
            for (uint32_t i = 0; i < c->GetNum(); ++i)
                types->Delete(OdT_DOUBLE, *static_cast<void**>(c->Element(i)), 1);
            m.As<OdCSet>(Offset(cls, longs)).~OdCSet();
            m.As<OdCSet>(Offset(cls, strings)).~OdCSet();
            c->~OdCSet();
        },
    };

    // The classes are built inside RoundTrip, one kind after the other. A fatal assertion there
    // leaves only that call, and the remaining kinds are still tried.
    for (const Kind* kind :
         {&basics, &embedded, &persistentByValue, &withBase, &diamond, &valueSets})
        RoundTrip(*kind);
}

TEST_F(RoundTripTest, PersistentContainerAndSetOfEmbeddedObjectsKeepTheirElements) {
    // Elements: a non-persistent class of two longs, copied as bytes by the sets.
    OdMetaClass* sample = NewClass(Number(), "Sample", false);
    OdTypeMember* band = Basic(sample, "band", OdT_LONG);
    OdTypeMember* level = Basic(sample, "level", OdT_LONG);
    ASSERT_EQ(sample->Prepare(), 0);

    // A generic persistent container of samples with one member of its own.
    auto* spectrum = Listed(new OdMetaPersContainer(), Number(), "Spectrum");
    spectrum->elementHandle = sample->handle;
    OdTypeMember* site = Basic(spectrum, "site", OdT_LONG);
    // and a set of samples as a member of another class.
    auto* sampleSet = Listed(new OdMetaNonPersClassSet(), Number(), "SampleCSet");
    sampleSet->settype = 1;
    sampleSet->elementHandle = sample->handle;
    OdMetaClass* holder = NewClass(Number(), "Holder");
    auto* samples = Add<OdContainerMember>(holder, "samples", sampleSet);
    ASSERT_EQ(spectrum->Prepare(), 0);
    ASSERT_EQ(holder->Prepare(), 0);
    // Can be set only after Prepare, which determines memSize: the header of the container is the
    // whole of its own members.
    spectrum->canonicHeaderSize = spectrum->memSize;
    // The element array lies behind the class's own members, at the next multiple of 8. A memSize
    // of 4, for example, gives (4 + 7) & ~7 = 8, and a memSize of 8 stays 8.
    const int32_t containerAt = static_cast<int32_t>((spectrum->memSize + 7) & ~7u);

    auto fillSample = [&](char* at, int32_t b, int32_t l) {
        *reinterpret_cast<int32_t*>(at + Offset(sample, band)) = b;
        *reinterpret_cast<int32_t*>(at + Offset(sample, level)) = l;
    };
    auto sampleOf = [&](const char* at) {
        return std::make_pair(*reinterpret_cast<const int32_t*>(at + Offset(sample, band)),
                              *reinterpret_cast<const int32_t*>(at + Offset(sample, level)));
    };

    {
        ObjectMemory written(containerAt + sizeof(OdBasicArray)),
            read(containerAt + sizeof(OdBasicArray));
        written.As<int32_t>(Offset(spectrum, site)) = 17;
        auto* elements = new (written.At(containerAt)) OdBasicArray(sample->memSize, 0);
        ASSERT_EQ(elements->SetExpectedSize(3), 0);
        for (int32_t i = 0; i < 3; ++i) {
            void* place = nullptr;
            OdBasicNode* node = nullptr;
            // PrepareInsert only supplies the place for the next element. The sample is written
            // there, and IncrLength then makes it count; without that step the array would still
            // report its old length.
            ASSERT_EQ(elements->PrepareInsert(place, node, nullptr), 0);
            fillSample(static_cast<char*>(place), 63 * (i + 1), 70 + i);
            elements->IncrLength(1);
        }
        OdPersClassBuffer& record = NewRecord();
        ASSERT_EQ(spectrum->StoreToBuffer(written.Base(), &record, 8), 0);
        auto* loaded = new (read.At(containerAt)) OdBasicArray(sample->memSize, 0);
        record.SkipHeader();
        ASSERT_EQ(spectrum->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
        EXPECT_EQ(read.As<int32_t>(Offset(spectrum, site)), 17);
        ASSERT_EQ(loaded->GetNum(), 3u);
        std::unique_ptr<OdBasicIterator> it(loaded->Begin());
        for (int32_t i = 0; i < 3; ++i, it->Next())
            EXPECT_EQ(sampleOf(static_cast<char*>(it->Current())),
                      std::make_pair(63 * (i + 1), 70 + i));
        loaded->~OdBasicArray();

        // A damaged element count behind the class part asks for no room: a clear error.
        const uint32_t count = 0xFFFFFFFFu;
        // The class part is the part table, one word for each variable member and one for the end,
        // followed by the fixed members. The element count comes directly behind it. Without
        // variable members and with one long that is 4 * 1 + 4 = 8 bytes.
        const uint32_t classPart = 4 * (spectrum->numVarMembers + 1u) + spectrum->fixedDiskSize;
        ASSERT_EQ(record.Seek(OdRECORD_HEADER_SIZE + classPart), 0);
        // Overwrites the count within the finished record and leaves the three elements as they
        // are. Seek and Store move the position, so SkipHeader is needed again before the load.
        ASSERT_EQ(record.Store(&count, OdT_DWORD, 1), 4u);
        ObjectMemory again(containerAt + sizeof(OdBasicArray));
        // A new empty array, so that the zero tested after the refused load means no element was
        // added. The array loaded earlier already held three and could not show this.
        auto* none = new (again.At(containerAt)) OdBasicArray(sample->memSize, 0);
        record.SkipHeader();
        EXPECT_EQ(spectrum->LoadFromBuffer(again.Base(), &record, 0, 0), OdERR_BUFFER_CORRUPT);
        EXPECT_EQ(none->GetNum(), 0u);
        none->~OdBasicArray();
        elements->~OdBasicArray();
    }
    {
        ObjectMemory written(holder->memSize), read(holder->memSize);
        // This set gets no SetupForType: its elements are a class of two longs, for which copying
        // memSize bytes is enough.
        auto* set = new (written.At(Offset(holder, samples)))
            OdCSet(static_cast<uint16_t>(sample->memSize), OdDIRECT, nullptr, 0);
        std::vector<char> element(sample->memSize);
        for (int32_t i = 0; i < 2; ++i) {
            // The same buffer is filled anew for each element, so the set must copy it. The
            // elements are (125, 50) and (250, 49).
            fillSample(element.data(), 125 * (i + 1), 50 - i);
            ASSERT_EQ(set->baseAppend(element.data()), 0);
        }
        OdPersClassBuffer& record = NewRecord();
        ASSERT_EQ(holder->StoreToBuffer(written.Base(), &record, 8), 0);
        auto* loaded = new (read.At(Offset(holder, samples)))
            OdCSet(static_cast<uint16_t>(sample->memSize), OdDIRECT, nullptr, 0);
        record.SkipHeader();
        ASSERT_EQ(holder->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
        ASSERT_EQ(loaded->GetNum(), 2u);
        EXPECT_EQ(sampleOf(static_cast<char*>(loaded->Element(0))), std::make_pair(125, 50));
        EXPECT_EQ(sampleOf(static_cast<char*>(loaded->Element(1))), std::make_pair(250, 49));
        // A refresh replaces the elements instead of adding to them.
        record.SkipHeader();
        ASSERT_EQ(holder->LoadFromBuffer(read.Base(), &record, 0, 1), 0);
        // The set held 2 elements before the refresh and the record holds 2. Adding to the old
        // content would give 4.
        EXPECT_EQ(loaded->GetNum(), 2u);
        loaded->~OdCSet();
        set->~OdCSet();
    }
}

TEST_F(RoundTripTest, MembersNotStoredAreNeitherWrittenNorRead) {
    OdMetaClass* cls = NewClass(Number(), "Calculation");
    OdTypeMember* kept = Basic(cls, "kept", OdT_LONG);
    OdTypeMember* transient = Basic(cls, "cache", OdT_LONG);
    // Set before Prepare, so the member gets no layout entry at all. The member late gets the same
    // bit only after Prepare, and the two cases take different paths.
    transient->modifier |= 4;
    OdTypeMember* shared = Basic(cls, "instances", OdT_LONG);
    // A second way to keep a member out of the stored form, through the storage class instead of
    // the modifier; the result is the same missing entry.
    shared->storageclass = 2;
    OdTypeMember* late = Basic(cls, "late", OdT_LONG);
    ASSERT_EQ(cls->Prepare(), 0);
    // Neither has a layout entry: the stored form holds the table entry and two longs.
    EXPECT_EQ(Entry(cls, transient), nullptr);
    EXPECT_EQ(Entry(cls, shared), nullptr);
    EXPECT_EQ(cls->diskSize, 4u + 4u + 4u);
    // A member marked not stored after its class was laid out keeps its entry, which is then
    // skipped both ways.
    late->modifier |= 4;

    ObjectMemory written(cls->memSize), read(cls->memSize);
    written.As<int32_t>(Offset(cls, kept)) = 1;
    written.As<int32_t>(Offset(cls, late)) = 2;
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &record, 8), 0);
    const std::vector<uint8_t> bytes = Bytes(record);
    // The size is still the one laid out: 4 bytes for the table word, 4 for kept and 4 for late,
    // although late is now skipped when storing.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(U32(bytes, static_cast<size_t>(Entry(cls, kept)->bufpos)), 1u);
    EXPECT_EQ(U32(bytes, static_cast<size_t>(Entry(cls, late)->bufpos)), 0u);  // never written

    // 77 differs from the 2 in the written object and from the 0 in the record, so it can only
    // survive if the load leaves this memory alone.
    read.As<int32_t>(Offset(cls, late)) = 77;
    record.SkipHeader();
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
    EXPECT_EQ(read.As<int32_t>(Offset(cls, kept)), 1);
    EXPECT_EQ(read.As<int32_t>(Offset(cls, late)), 77);  // its memory is not touched
}

TEST_F(RoundTripTest, BasicTypeDescriptionsRefusalsAndTypesNobodyKnows) {
    // A basic type description reads and writes one value of its type.
    auto* money = Listed(new OdMetaBasicType(), Number(), "Money");
    money->typeId = OdT_DOUBLE;
    ASSERT_EQ(money->Prepare(), 0);
    OdPersClassBuffer& record = NewRecord();
    double value = 12.5, back = 0;
    // The value is handed over directly, without a class around it, so the description reads and
    // writes a single double at the record's position.
    ASSERT_EQ(money->StoreToBuffer(&value, &record, 0), 0);
    record.SkipHeader();
    ASSERT_EQ(money->LoadFromBuffer(&back, &record, 0, 0), 0);
    EXPECT_EQ(back, 12.5);
    // There is no SkipHeader before this call. The position is still behind the one double just
    // read, and there is nothing left for a second one.
    EXPECT_EQ(money->LoadFromBuffer(&back, &record, 0, 0), OdERR_BUFFER_CORRUPT);  // past the end

    // Kinds and accesses without a stored form of their own.
    OdMetaClass* cls = NewClass(Number(), "Refusals");
    OdTypeMember* byPointer = Basic(cls, "byPointer", OdT_LONG);
    byPointer->accmeth = 2;
    auto* containers = Listed(new OdMetaContainerSet(), Number(), "ContainerCSet");
    ObjectMemory memory(64);
    // Each case has to refuse in both directions with the same code. The memory passed in is bare,
    // with no value constructed in it, and a new record is used for each case.
    struct Case {
        const char* name;
        std::function<int(OdBuffer*)> store;
        std::function<int(OdBuffer*)> load;
        int expected;
    } cases[] = {
        {"basic member by pointer",
         [&](OdBuffer* b) { return byPointer->StoreValue(memory.Base(), b); },
         [&](OdBuffer* b) { return byPointer->LoadValue(memory.Base(), b, 0, 0); }, -2999},
        {"set of containers",
         [&](OdBuffer* b) { return containers->StoreToBuffer(memory.Base(), b, 0); },
         [&](OdBuffer* b) { return containers->LoadFromBuffer(memory.Base(), b, 0, 0); }, -2999},
        {"member without its description",
         [&](OdBuffer* b) {
             // The member is added without a type, so there is no description to hand the value
             // to. Storing uses an embedded object and loading a lazy reference, which covers two
             // kinds of member with one case.
             return Add<OdNonPersClassMember>(cls, "lost")->StoreValue(memory.Base(), b);
         },
         [&](OdBuffer* b) {
             return Add<OdOnDemandMember>(cls, "gone")->LoadValue(memory.Base(), b, 0, 0);
         },
         -2003},
        {"abstract description",
         [&](OdBuffer* b) { return containers->OdMetaType::StoreToBuffer(memory.Base(), b, 0); },
         [&](OdBuffer* b) {
             // The qualified name bypasses the virtual call and runs OdMetaType's own version. The
             // same object answers -2999 through its override above and -2006 here.
             return containers->OdMetaType::LoadFromBuffer(memory.Base(), b, 0, 0);
         },
         -2006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdPersClassBuffer& r = NewRecord();
        EXPECT_EQ(c.store(&r), c.expected);
        r.SkipHeader();
        EXPECT_EQ(c.load(&r), c.expected);
    }

    // A basic member of a type the type manager does not know is left alone on load.
    OdMetaClass* unknown = NewClass(Number(), "Unknown");
    OdTypeMember* odd = Basic(unknown, "odd", OdT_LONG);
    ASSERT_EQ(unknown->Prepare(), 0);
    ObjectMemory written(unknown->memSize), read(unknown->memSize);
    written.As<int32_t>(Offset(unknown, odd)) = 5;
    OdPersClassBuffer& r = NewRecord();
    ASSERT_EQ(unknown->StoreToBuffer(written.Base(), &r, 8), 0);
    // Changed only after the store, so the record itself is sound and it is the load alone that
    // meets the unknown type. The load still succeeds, and the 8 set below must not be replaced by
    // the stored 5.
    odd->typeId = 99;
    read.As<int32_t>(Offset(unknown, odd)) = 8;
    r.SkipHeader();
    ASSERT_EQ(unknown->LoadFromBuffer(read.Base(), &r, 0, 0), 0);
    EXPECT_EQ(read.As<int32_t>(Offset(unknown, odd)), 8);
}

// Record images damaged in the ways a bad disk or another writer leaves them: every load ends
// with a clear error, inside the record, in bounded time.
TEST_F(RoundTripTest, DamagedRecordImagesEndWithAClearError) {
    OdMetaClass* sample = NewClass(Number(), "Sample", false);
    Basic(sample, "band", OdT_LONG);
    ASSERT_EQ(sample->Prepare(), 0);
    auto* sampleSet = Listed(new OdMetaNonPersClassSet(), Number(), "SampleCSet");
    sampleSet->settype = 1;
    sampleSet->elementHandle = sample->handle;
    auto* longSet = Listed(new OdMetaTypeSet(), Number(), "OdLongCSet");
    longSet->settype = 1;
    longSet->typeId = OdT_LONG;
    // Three members with variable parts, a string and two sets, and one fixed long. This gives the
    // damages a part table, offsets and counts to hit.
    OdMetaClass* cls = NewClass(Number(), "Damaged");
    OdTypeMember* name = Basic(cls, "name", OdT_STRING);
    auto* samples = Add<OdContainerMember>(cls, "samples", sampleSet);
    auto* longs = Add<OdContainerMember>(cls, "longs", longSet);
    OdTypeMember* number = Basic(cls, "number", OdT_LONG);
    ASSERT_EQ(cls->Prepare(), 0);
    const uint16_t sampleSize = static_cast<uint16_t>(sample->memSize);
    // Used for the object to be stored and for the fresh target of each case. A load needs the
    // string and both sets in place, and destroy ends exactly these three.
    auto construct = [&](ObjectMemory& m) {
        new (m.At(Offset(cls, name))) OdString();
        new (m.At(Offset(cls, samples))) OdCSet(sampleSize, OdDIRECT, nullptr, 0);
        auto* set = new (m.At(Offset(cls, longs))) OdCSet(4, OdDIRECT, nullptr, 0);
        set->SetupForType(OdT_LONG);
    };
    auto destroy = [&](ObjectMemory& m) {
        m.As<OdString>(Offset(cls, name)).~OdString();
        m.As<OdCSet>(Offset(cls, samples)).~OdCSet();
        m.As<OdCSet>(Offset(cls, longs)).~OdCSet();
    };
    ObjectMemory written(cls->memSize);
    construct(written);
    written.As<OdString>(Offset(cls, name)) = OdString("Main Street");
    written.As<int32_t>(Offset(cls, number)) = 4;
    std::vector<char> element(sample->memSize, 1);
    written.As<OdCSet>(Offset(cls, samples)).baseAppend(element.data());
    for (int32_t v : {1, 2, 3}) written.As<OdCSet>(Offset(cls, longs)).baseAppend(&v);

    OdPersClassBuffer& intact = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &intact, 8), 0);
    // The data behind the header of the intact record. The offsets in it are used below to find
    // the places that are damaged.
    const std::vector<uint8_t> good = Bytes(intact);
    // One word for each variable member and one for the end: with the string and the two sets that
    // is 4 * (3 + 1) = 16 bytes. The cut to 3 bytes thus ends inside the first word and the cut to
    // 17 one byte behind the table.
    const uint32_t table = 4 * (cls->numVarMembers + 1u);
    // Each set's part begins with its count, so these two offsets are the places where the counts
    // of all ones are written.
    const uint32_t longsPart = U32(good, static_cast<size_t>(Entry(cls, longs)->bufpos));
    const uint32_t samplesPart = U32(good, static_cast<size_t>(Entry(cls, samples)->bufpos));

    // The values of all ones are aimed at 32-bit arithmetic: an offset of 0xFFFFFFFF plus 4 wraps
    // to 3, and a count of 0xFFFFFFFF times 4 wraps to 0xFFFFFFFC. A bounds test must not be
    // misled by such a result. The cut by 2 bytes leaves the last long half present.
    struct Damage {
        const char* name;
        uint32_t cutTo;  // data length behind the header (0: whole)
        std::vector<std::pair<uint32_t, uint32_t>> words;  // u32 written at offsets
    } damages[] = {
        {"cut inside the last set", static_cast<uint32_t>(good.size()) - 2, {}},
        {"cut inside the part table", 3, {}},
        {"cut behind the part table", table + 1, {}},
        {"part offset past the end",
         0,
         {{static_cast<uint32_t>(Entry(cls, name)->bufpos), 0x7FFFFFF0u}}},
        {"part offset of all ones",
         0,
         {{static_cast<uint32_t>(Entry(cls, longs)->bufpos), 0xFFFFFFFFu}}},
        {"value count of all ones", 0, {{longsPart, 0xFFFFFFFFu}}},
        {"element count of all ones", 0, {{samplesPart, 0xFFFFFFFFu}}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each record is made anew from the written object, so every case has exactly its own
        // damage and none left over from the case before.
        OdPersClassBuffer& record = DamagedRecord(cls, written, d.words, d.cutTo);
        ObjectMemory read(cls->memSize);
        // Fresh members for each case, too. After the refused load they must still be in a state
        // that destroy can end.
        construct(read);
        record.SkipHeader();
        EXPECT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), OdERR_BUFFER_CORRUPT);
        OdRefList refs;
        record.SkipHeader();
        // The class holds no references, so collecting may finish without reading the damaged
        // place and return 0. Where it does meet the damage, the only error accepted is the one
        // the load gives.
        const int collected = cls->CollectRefs(&record, &refs, 0, 0);
        EXPECT_TRUE(collected == 0 || collected == OdERR_BUFFER_CORRUPT) << collected;
        destroy(read);
    }
    // Comes after the loop because DamagedRecord needs the intact object for every case.
    destroy(written);
}

}  // namespace
