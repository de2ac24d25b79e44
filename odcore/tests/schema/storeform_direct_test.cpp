// A class part read straight from the record image must load what the way through the class
// buffer loads: the same values, the same result and the buffer left at the same place, for
// intact records and for damaged ones, and for layouts the direct read leaves to the class
// buffer.
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "odstoreform_p.h"
#include "storeformtest.h"

namespace {

// The switch back on whatever a test does.
class DirectLoadSwitch {
public:
    explicit DirectLoadSwitch(bool on) { OdSetDirectRecordLoad(on); }
    ~DirectLoadSwitch() { OdSetDirectRecordLoad(true); }
};

// What a load left behind: its result, the record buffer's position and origin, the bytes of
// the fixed-size members and the text of the strings.
struct Outcome {
    int result = 0;
    uint32_t position = 0;
    uint32_t origin = 0;
    int32_t imagePosition = 0;  // where the loads left the record image's own position
    std::vector<std::vector<char>> fixed;
    std::vector<std::string> texts;
};

class DirectLoadTest : public StoreFormTest {
protected:
    // The class every case reads: strings in parts of their own, a fixed array, numbers of
    // several widths, a member not stored, and a long at the end.
    void MakeClass() {
        cls = NewClass(210, "Barrier");
        name = Basic(cls, "name", OdT_STRING);
        codes = Basic(cls, "codes", OdT_LONG, 3);
        level = Basic(cls, "level", OdT_DOUBLE);
        flag = Basic(cls, "flag", OdT_CHAR);
        height = Basic(cls, "height", OdT_SHORT);
        note = Basic(cls, "note", OdT_STRING);
        number = Basic(cls, "number", OdT_LONG);
        ASSERT_EQ(cls->Prepare(), 0);
        // Marked not stored after the layout was made: its entry stays and is skipped.
        flag->modifier |= 4;
    }
    void Construct(ObjectMemory& m) {
        new (m.At(Offset(cls, name))) OdString();
        new (m.At(Offset(cls, note))) OdString();
    }
    void Destroy(ObjectMemory& m) {
        m.As<OdString>(Offset(cls, name)).~OdString();
        m.As<OdString>(Offset(cls, note)).~OdString();
    }
    void Fill(ObjectMemory& m) {
        m.As<OdString>(Offset(cls, name)) = OdString("Ring Road noise wall");
        m.As<OdString>(Offset(cls, note)) = OdString("north side");
        for (int i = 0; i < 3; ++i) (&m.As<int32_t>(Offset(cls, codes)))[i] = 100 + i;
        m.As<double>(Offset(cls, level)) = 61.25;
        m.As<char>(Offset(cls, flag)) = 'y';
        m.As<int16_t>(Offset(cls, height)) = 450;
        m.As<int32_t>(Offset(cls, number)) = 7;
    }
    // Loads record (from behind its header) into memory that holds distinct leftovers, so a
    // member one way writes and the other does not shows.
    Outcome Load(OdPersClassBuffer& record, bool direct) {
        DirectLoadSwitch way(direct);
        ObjectMemory m(cls->memSize + 64);
        std::memset(m.Base(), 0x5A, cls->memSize + 64);
        Construct(m);
        m.As<OdString>(Offset(cls, name)) = OdString("left over");
        record.SkipHeader();
        record.GetEntry()->image.Seek(0, 0, nullptr);  // the image's position from the start
        Outcome out;
        out.result = cls->LoadFromBuffer(m.Base(), &record, 0, 0);
        out.position = record.GetPosition();
        out.origin = record.GetOrigin();
        out.imagePosition = record.GetEntry()->image.Position();
        for (OdTypeMember* fixedMember : {codes, level, flag, height, number}) {
            const char* at = m.At(Offset(cls, fixedMember));
            const int32_t size = dict->GetTypeMgr()->MemLenGet(
                static_cast<char>(fixedMember->typeId), fixedMember->NumArrItems);
            out.fixed.emplace_back(at, at + size);
        }
        for (OdTypeMember* text : {name, note})
            out.texts.emplace_back(m.As<OdString>(Offset(cls, text)).StrGet());
        Destroy(m);
        return out;
    }
    static void ExpectSame(const Outcome& direct, const Outcome& classBuffer) {
        EXPECT_EQ(direct.result, classBuffer.result);
        EXPECT_EQ(direct.position, classBuffer.position);
        EXPECT_EQ(direct.origin, classBuffer.origin);
        EXPECT_EQ(direct.imagePosition, classBuffer.imagePosition);
        EXPECT_EQ(direct.fixed, classBuffer.fixed);
        EXPECT_EQ(direct.texts, classBuffer.texts);
    }

    OdMetaClass* cls = nullptr;
    OdTypeMember* name = nullptr;
    OdTypeMember* codes = nullptr;
    OdTypeMember* level = nullptr;
    OdTypeMember* flag = nullptr;
    OdTypeMember* height = nullptr;
    OdTypeMember* note = nullptr;
    OdTypeMember* number = nullptr;
};

TEST_F(DirectLoadTest, IntactAndDamagedRecordsLoadAsThroughTheClassBuffer) {
    MakeClass();
    ObjectMemory written(cls->memSize + 64);
    Construct(written);
    Fill(written);
    OdPersClassBuffer& intact = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &intact, 8), 0);
    const std::vector<uint8_t> good = Bytes(intact);
    const uint32_t table = 4 * (cls->numVarMembers + 1u);
    const auto at = [&](OdMember* m) { return static_cast<uint32_t>(Entry(cls, m)->bufpos); };
    const uint32_t notePart = U32(good, at(note));
    const uint32_t size = static_cast<uint32_t>(good.size());

    struct Damage {
        const char* name;
        uint32_t cutTo;  // data length behind the header (0: whole)
        std::vector<std::pair<uint32_t, uint32_t>> words;  // u32 written at offsets
    } damages[] = {
        {"intact", 0, {}},
        {"cut inside the last string", size - 2, {}},
        {"cut inside the part table", 3, {}},
        {"cut inside the fixed data", table + 5, {}},
        {"cut right behind the fixed data", table + cls->fixedDiskSize, {}},
        {"part offset past the end", 0, {{at(name), 0x7FFFFFF0u}}},
        {"part offset of all ones", 0, {{at(note), 0xFFFFFFFFu}}},
        {"part offset at the end", 0, {{at(name), size}}},
        {"part offset into the fixed data", 0, {{at(note), at(codes)}}},
        {"string length past the end", 0, {{notePart, 0xFFFFu}}},
        {"end of the parts past the end", 0, {{table - 4, 0x7FFFFFF0u}}},
        {"end of the parts inside the table", 0, {{table - 4, 2}}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        OdPersClassBuffer& record = DamagedRecord(cls, written, d.words, d.cutTo);
        const Outcome classBuffer = Load(record, false);
        const Outcome direct = Load(record, true);
        ExpectSame(direct, classBuffer);
        if (d.words.empty() && d.cutTo == 0) {
            EXPECT_EQ(direct.result, 0);
            EXPECT_EQ(direct.texts[0], "Ring Road noise wall");
            EXPECT_EQ(direct.position, OdRECORD_HEADER_SIZE + size);
        }
    }
    Destroy(written);
}

TEST_F(DirectLoadTest, LayoutsTheDirectReadLeavesAloneLoadAsBefore) {
    // A member described by a basic type description, one of a type nobody knows, and an
    // embedded class (a part nested in the record's class buffer) go the class buffer's way;
    // the class loads the same with the direct read on or off.
    auto* basic = Listed(new OdMetaBasicType(), 230, "Decibel");
    basic->typeId = OdT_DOUBLE;
    ASSERT_EQ(basic->Prepare(), 0);
    OdMetaClass* inner = NewClass(231, "Segment", false);
    Basic(inner, "start", OdT_LONG);
    ASSERT_EQ(inner->Prepare(), 0);
    OdMetaClass* outer = NewClass(232, "Section");
    Basic(outer, "first", OdT_LONG);
    auto* typed = Add<OdTypeMember>(outer, "level", basic);
    typed->typeId = OdT_DOUBLE;
    auto* unknown = Basic(outer, "future", OdT_LONG);
    Add<OdNonPersClassMember>(outer, "segment", inner);
    Basic(outer, "last", OdT_LONG);
    ASSERT_EQ(outer->Prepare(), 0);
    unknown->typeId = 99;  // laid out as a long, read by nobody

    ObjectMemory written(outer->memSize + 64);
    for (int32_t i = 0; i < static_cast<int32_t>(outer->memSize / 4); ++i)
        written.As<int32_t>(4 * i) = 1000 + i;
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(outer->StoreToBuffer(written.Base(), &record, 8), 0);
    std::vector<std::vector<char>> loaded;
    std::vector<uint32_t> positions;
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "class buffer");
        DirectLoadSwitch way(direct);
        ObjectMemory read(outer->memSize + 64);
        std::memset(read.Base(), 0x5A, outer->memSize + 64);
        record.SkipHeader();
        EXPECT_EQ(outer->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
        positions.push_back(record.GetPosition());
        loaded.emplace_back(read.At(0), read.At(0) + outer->memSize);
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(positions[0], positions[1]);
}

}  // namespace
