// A class part written straight into the record image must write what the way through the class
// buffer writes: the same bytes of the whole image, the same result, and the buffer and the
// image left at the same place, for numbers of every width, strings of edge lengths, other fixed
// types, records that held data before or start elsewhere; and layouts the direct store leaves
// to the class buffer (a basic type description, an embedded class value, lazy references, a
// value set) must still be written as before.
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "odstoreform_p.h"
#include "storeformtest.h"

namespace {

// The switch back on whatever a test does.
class DirectStoreSwitch {
public:
    explicit DirectStoreSwitch(bool on) { OdSetDirectRecordStore(on); }
    ~DirectStoreSwitch() { OdSetDirectRecordStore(true); }
};

// What a store left behind: its result, the buffer, the image's own position and every byte of
// the image (prefix, header, class part and whatever lay behind it before).
struct Written {
    int result = 0;
    uint32_t position = 0;
    uint32_t origin = 0;
    uint32_t dataLength = 0;
    uint32_t imageDataLength = 0;
    int32_t imagePosition = 0;
    std::vector<uint8_t> image;
};

// Where a record stands when the class part is stored into it.
enum class Start { kFresh, kOverOlderData, kFurtherOn };

class DirectStoreTest : public TargetClassTest {
protected:
    // A class to store and the object memory it is stored from.
    struct Case {
        const char* name;
        std::function<OdMetaClass*()> make;
        std::function<void(OdMetaClass*, ObjectMemory&)> construct;  // and fill
        std::function<void(OdMetaClass*, ObjectMemory&)> destroy;
        bool direct;  // whether the direct store takes it
    };

    uint16_t Number() { return nextNumber++; }
    // A name of its own for a description of the list.
    std::string Named(const char* name) const { return name + std::to_string(nextNumber); }
    // A class of a name of its own (the cases make classes of one kind more than once).
    OdMetaClass* Unique(const char* name, bool persistent = true) {
        const uint16_t number = Number();
        const std::string named = name + std::to_string(number);
        return NewClass(number, named.c_str(), persistent);
    }

    OdPersClassBuffer& RecordAt(Start start) {
        OdPersClassBuffer& record = NewRecord();
        if (start == Start::kOverOlderData) {
            // 300 bytes of 0xEE behind the header: the class part lands inside data that exists.
            record.SetDataLen(record.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 300);
            uint32_t window = 300;
            unsigned char* p = record.GetBIData()->Seek(
                static_cast<int32_t>(record.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE), 0,
                &window);
            EXPECT_EQ(window, 300u);
            if (p) std::memset(p, 0xEE, window);
        }
        if (start == Start::kFurtherOn)
            record.SetDataLen(record.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 6);
        EXPECT_EQ(record.Seek(OdRECORD_HEADER_SIZE + (start == Start::kFurtherOn ? 6 : 0)), 0);
        record.GetEntry()->image.Seek(0, 0, nullptr);  // the image's position from the start
        return record;
    }

    Written Store(OdMetaClass* cls, ObjectMemory& memory, Start start, bool direct) {
        DirectStoreSwitch way(direct);
        OdPersClassBuffer& record = RecordAt(start);
        Written out;
        out.result = cls->StoreToBuffer(memory.Base(), &record, 8);
        out.position = record.GetPosition();
        out.origin = record.GetOrigin();
        out.dataLength = record.GetDataLength();
        out.imageDataLength = record.GetEntry()->dataLength;
        MemFile& image = record.GetEntry()->image;
        out.imagePosition = image.Position();
        uint32_t window = static_cast<uint32_t>(image.Size());
        if (const unsigned char* p = image.Seek(0, 0, &window)) out.image.assign(p, p + window);
        return out;
    }

    void ExpectSameWrites(const Case& c) {
        SCOPED_TRACE(c.name);
        OdMetaClass* cls = c.make();
        ASSERT_NE(cls, nullptr);
        ObjectMemory memory(cls->memSize + 64);
        c.construct(cls, memory);
        const struct {
            const char* name;
            Start start;
        } starts[] = {{"fresh record", Start::kFresh},
                      {"over older data", Start::kOverOlderData},
                      {"six bytes behind the header", Start::kFurtherOn}};
        for (const auto& s : starts) {
            SCOPED_TRACE(s.name);
            const Written classBuffer = Store(cls, memory, s.start, false);
            const uint64_t before = OdDirectStoresMade();
            const Written straight = Store(cls, memory, s.start, true);
            EXPECT_EQ(OdDirectStoresMade(), before + (c.direct ? 1 : 0));
            EXPECT_EQ(straight.result, classBuffer.result);
            EXPECT_EQ(straight.position, classBuffer.position);
            EXPECT_EQ(straight.origin, classBuffer.origin);
            EXPECT_EQ(straight.dataLength, classBuffer.dataLength);
            EXPECT_EQ(straight.imageDataLength, classBuffer.imageDataLength);
            EXPECT_EQ(straight.imagePosition, classBuffer.imagePosition);
            EXPECT_EQ(straight.image, classBuffer.image);
        }
        c.destroy(cls, memory);
    }

    // Fills every byte of the member's memory with its own pattern.
    static void Pattern(OdMetaClass* cls, ObjectMemory& m, OdMember* member, uint8_t seed) {
        std::memset(m.At(Offset(cls, member)), seed, member->memsize);
    }

    uint16_t nextNumber = 300;
};

const auto kNothing = [](OdMetaClass*, ObjectMemory&) {};

TEST_F(DirectStoreTest, ValuesAreWrittenAsThroughTheClassBuffer) {
    // Members of the cases, set by their make.
    std::vector<OdTypeMember*> numbers;
    OdTypeMember *title = nullptr, *level = nullptr, *note = nullptr, *count = nullptr,
                 *skipped = nullptr;
    OdTypeMember *objId = nullptr, *classId = nullptr, *date = nullptr, *ref = nullptr;

    const char fixedTypes[] = {OdT_CHAR,  OdT_SHORT, OdT_LONG,    OdT_DOUBLE, OdT_FLOAT,
                               OdT_WORD,  OdT_DWORD, OdT_INT,     OdT_UNSIGNED, OdT_ENUM,
                               OdT_BYTE,  OdT_BLOCKID, OdT_INT64, OdT_BOOL};
    auto numbersClass = [&] {
        OdMetaClass* cls = Unique("Gauge");
        numbers.clear();
        int i = 0;
        for (char type : fixedTypes) {
            const std::string name = "n" + std::to_string(i++);
            numbers.push_back(Basic(cls, name.c_str(), type));
        }
        numbers.push_back(Basic(cls, "bands", OdT_LONG, 3));
        numbers.push_back(Basic(cls, "octaves", OdT_DOUBLE, 2));
        skipped = Basic(cls, "scratch", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        skipped->modifier |= 4;  // not stored: its entry stays and is passed over
        return cls;
    };
    auto numbersFill = [&](OdMetaClass* cls, ObjectMemory& m) {
        uint8_t seed = 0x11;
        for (OdTypeMember* n : numbers) Pattern(cls, m, n, seed += 0x13);
        Pattern(cls, m, skipped, 0x77);
        m.As<uint8_t>(Offset(cls, numbers[13])) = 1;  // a boolean of one
    };

    // Strings with numbers around them; the texts of each case.
    auto stringsClass = [&] {
        OdMetaClass* cls = Unique("Barrier");
        title = Basic(cls, "title", OdT_STRING);
        level = Basic(cls, "level", OdT_DOUBLE);
        note = Basic(cls, "note", OdT_STRING);
        count = Basic(cls, "count", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    auto texts = [&](std::function<void(OdString&)> first, std::function<void(OdString&)> second) {
        return [&, first, second](OdMetaClass* cls, ObjectMemory& m) {
            first(*new (m.At(Offset(cls, title))) OdString());
            second(*new (m.At(Offset(cls, note))) OdString());
            m.As<double>(Offset(cls, level)) = 67.5;
            m.As<int32_t>(Offset(cls, count)) = -3;
        };
    };
    auto dropTexts = [&](OdMetaClass* cls, ObjectMemory& m) {
        m.As<OdString>(Offset(cls, title)).~OdString();
        m.As<OdString>(Offset(cls, note)).~OdString();
    };
    auto text = [](std::string value) {
        return [value](OdString& s) { s = OdString(value.c_str()); };
    };
    auto null = [](OdString&) {};
    const std::string longText(300, 'q');     // past one byte of length
    const std::string hugeText(40000, 'w');   // the image grows past its first segment

    // Fixed types whose own routines measure the value, among numbers.
    auto othersClass = [&] {
        OdMetaClass* cls = Unique("Survey");
        Basic(cls, "first", OdT_SHORT);
        objId = Basic(cls, "id", OdT_OBJID);
        classId = Basic(cls, "kind", OdT_CLASSID);
        date = Basic(cls, "day", OdT_DATE);
        ref = Basic(cls, "origin", OdT_REF);
        Basic(cls, "last", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    auto othersFill = [&](OdMetaClass* cls, ObjectMemory& m) {
        new (m.At(Offset(cls, objId))) OdObjId(3, 77, 12);
        new (m.At(Offset(cls, classId))) OdClassId(150, 2);
        new (m.At(Offset(cls, ref))) OdRef(OdObjId(1, 31, 71), 0, OdClassId(150, 1));
        Pattern(cls, m, date, 0x21);
    };

    // A fixed area larger than the image's first segment: making room for it moves the image.
    OdTypeMember* samples = nullptr;
    auto wideClass = [&] {
        OdMetaClass* cls = Unique("Spectrum");
        Basic(cls, "first", OdT_LONG);
        samples = Basic(cls, "samples", OdT_BYTE, 40000);
        Basic(cls, "last", OdT_DOUBLE);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    auto wideFill = [&](OdMetaClass* cls, ObjectMemory& m) {
        for (int32_t i = 0; i < 40000; ++i)
            m.As<uint8_t>(Offset(cls, samples) + i) = static_cast<uint8_t>(i * 7);
    };

    const Case cases[] = {
        {"numbers of every fixed width, arrays and a member not stored", numbersClass,
         numbersFill, kNothing, true},
        {"a fixed area of 40,000 bytes", wideClass, wideFill, kNothing, true},
        {"null strings", stringsClass, texts(null, null), dropTexts, true},
        {"empty strings", stringsClass, texts(text(""), text("")), dropTexts, true},
        {"one character and 300", stringsClass, texts(text("a"), text(longText)), dropTexts,
         true},
        {"40,000 characters, then one", stringsClass, texts(text(hugeText), text("x")),
         dropTexts, true},
        {"object id, class id, date and reference values", othersClass, othersFill, kNothing,
         true},
    };
    for (const Case& c : cases) ExpectSameWrites(c);
}

TEST_F(DirectStoreTest, LayoutsTheDirectStoreLeavesAloneAreWrittenAsBefore) {
    // A member described by a basic type description, one of a type nobody knows, an embedded
    // class value, lazy references with their set, and a value set.
    auto basicTypeClass = [&] {
        auto* basic = Listed(new OdMetaBasicType(), Number(), Named("Decibel").c_str());
        basic->typeId = OdT_DOUBLE;
        EXPECT_EQ(basic->Prepare(), 0);
        OdMetaClass* cls = Unique("Reading");
        Basic(cls, "first", OdT_LONG);
        Add<OdTypeMember>(cls, "level", basic)->typeId = OdT_DOUBLE;
        Basic(cls, "last", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    OdTypeMember* unknown = nullptr;
    auto unknownTypeClass = [&] {
        OdMetaClass* cls = Unique("Future");
        Basic(cls, "first", OdT_LONG);
        unknown = Basic(cls, "later", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        unknown->typeId = 99;  // laid out as a long, written by nobody
        return cls;
    };
    auto embeddedClass = [&] {
        OdMetaClass* inner = Unique("Segment", false);
        Basic(inner, "start", OdT_LONG);
        EXPECT_EQ(inner->Prepare(), 0);
        OdMetaClass* cls = Unique("Section");
        Basic(cls, "first", OdT_LONG);
        Add<OdNonPersClassMember>(cls, "segment", inner);
        Basic(cls, "last", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    auto numbered = [](OdMetaClass* cls, ObjectMemory& m) {
        for (int32_t i = 0; i < static_cast<int32_t>(cls->memSize / 4); ++i)
            m.As<int32_t>(4 * i) = 1000 + i;
    };
    OdOnDemandMember* one = nullptr;
    OdContainerMember* many = nullptr;
    auto lazyClass = [&] {
        auto* lazy = Listed(new OdMetaOnDemand(), Number(), Named("ReceiverRef").c_str());
        lazy->refHandle = target->handle;
        auto* lazySet = Listed(new OdMetaOnDemandSet(), Number(), Named("ReceiverRefCSet").c_str());
        lazySet->settype = 1;
        lazySet->elementHandle = lazy->handle;
        OdMetaClass* cls = Unique("Study");
        Basic(cls, "first", OdT_LONG);
        one = Add<OdOnDemandMember>(cls, "focus", lazy);
        many = Add<OdContainerMember>(cls, "others", lazySet);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    auto refTo = [](uint32_t low) {
        return OdRef(OdObjId(1, low, 40 + low), 0, OdClassId(150, 1));
    };
    auto lazyFill = [&](OdMetaClass* cls, ObjectMemory& m) {
        OdRef r = refTo(31);
        new (m.At(Offset(cls, one))) OdOnDemand();
        m.As<OdOnDemand>(Offset(cls, one)).SetRef(r);
        auto* others = new (m.At(Offset(cls, many))) OdObjectSet(OdDIRECT, OdCSET);
        OdOnDemand element;
        OdRef e = refTo(32);
        element.SetRef(e);
        EXPECT_EQ(others->GetRep()->baseAppend(&element), 0);
    };
    auto lazyDrop = [&](OdMetaClass* cls, ObjectMemory& m) {
        m.As<OdObjectSet>(Offset(cls, many)).~OdObjectSet();
        m.As<OdOnDemand>(Offset(cls, one)).~OdOnDemand();
    };
    OdContainerMember* longs = nullptr;
    auto valueSetClass = [&] {
        auto* set = Listed(new OdMetaTypeSet(), Number(), Named("OdLongCSet").c_str());
        set->settype = 1;
        set->typeId = OdT_LONG;
        OdMetaClass* cls = Unique("Traffic");
        longs = Add<OdContainerMember>(cls, "counts", set);
        Basic(cls, "last", OdT_LONG);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    };
    auto valueSetFill = [&](OdMetaClass* cls, ObjectMemory& m) {
        auto* set = new (m.At(Offset(cls, longs))) OdCSet(4, OdDIRECT, nullptr, 0);
        set->SetupForType(OdT_LONG);
        for (int32_t v : {5, 6, 7}) set->baseAppend(&v);
    };
    auto valueSetDrop = [&](OdMetaClass* cls, ObjectMemory& m) {
        m.As<OdCSet>(Offset(cls, longs)).~OdCSet();
    };

    const Case cases[] = {
        {"a member of a basic type description", basicTypeClass, numbered, kNothing, false},
        {"a member of an unknown type", unknownTypeClass, numbered, kNothing, false},
        {"an embedded class value", embeddedClass, numbered, kNothing, false},
        {"a lazy reference and a set of them", lazyClass, lazyFill, lazyDrop, false},
        {"a value set", valueSetClass, valueSetFill, valueSetDrop, false},
    };
    for (const Case& c : cases) ExpectSameWrites(c);
}

}  // namespace
