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

// A damage done to a stored record.
struct Damage {
    const char* name;
    uint32_t cutTo;  // data length behind the header (0: whole)
    std::vector<std::pair<uint32_t, uint32_t>> words;  // u32 written at offsets
};

// Where a load left the record buffer, and its result.
struct BufferLeft {
    int result = 0;
    uint32_t position = 0;
    uint32_t origin = 0;
    int32_t imagePosition = 0;  // where the loads left the record image's own position
};

void ExpectSameBufferLeft(const BufferLeft& direct, const BufferLeft& classBuffer) {
    EXPECT_EQ(direct.result, classBuffer.result);
    EXPECT_EQ(direct.position, classBuffer.position);
    EXPECT_EQ(direct.origin, classBuffer.origin);
    EXPECT_EQ(direct.imagePosition, classBuffer.imagePosition);
}

// What a load left behind: the buffer, the bytes of the fixed-size members and the text of the
// strings.
struct Outcome : BufferLeft {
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
    // Constructs and fills written and answers its record's bytes behind the header.
    std::vector<uint8_t> WriteSample(ObjectMemory& written) {
        Construct(written);
        Fill(written);
        OdPersClassBuffer& intact = NewRecord();
        EXPECT_EQ(cls->StoreToBuffer(written.Base(), &intact, 8), 0);
        return Bytes(intact);
    }
    // The sample's record (good, from WriteSample) intact, cut short and with damaged words in
    // its part table and parts: what both roads are compared over.
    std::vector<Damage> SampleDamages(const std::vector<uint8_t>& good) const {
        const uint32_t table = 4 * (cls->numVarMembers + 1u);
        const auto at = [&](OdMember* m) { return static_cast<uint32_t>(Entry(cls, m)->bufpos); };
        const uint32_t notePart = U32(good, at(note));
        const uint32_t size = static_cast<uint32_t>(good.size());
        return {
            {"intact", 0, {}},
            {"cut inside the last string", size - 2, {}},
            {"cut inside the part table", 3, {}},
            {"cut inside the fixed data", table + 5, {}},
            {"cut right behind the fixed data", table + cls->fixedDiskSize, {}},
            {"part offset past the end", 0, {{at(name), 0x7FFFFFF0u}}},
            {"part offset of all ones", 0, {{at(note), 0xFFFFFFFFu}}},
            {"part offset at the end", 0, {{at(name), size}}},
            {"last part's offset at the end", 0, {{at(note), size}}},
            {"part offset into the fixed data", 0, {{at(note), at(codes)}}},
            {"string length past the end", 0, {{notePart, 0xFFFFu}}},
            {"end of the parts past the end", 0, {{table - 4, 0x7FFFFFF0u}}},
            {"end of the parts inside the table", 0, {{table - 4, 2}}},
        };
    }
    static void ExpectSame(const Outcome& direct, const Outcome& classBuffer) {
        ExpectSameBufferLeft(direct, classBuffer);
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
    const std::vector<uint8_t> good = WriteSample(written);
    ASSERT_FALSE(good.empty());
    const uint32_t size = static_cast<uint32_t>(good.size());
    for (const Damage& d : SampleDamages(good)) {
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

TEST_F(DirectLoadTest, TheReferenceWalkOfBasicMembersSeeksAsThroughTheClassBuffer) {
    // The walk of a class of basic members lists nothing; on the record's own buffer it seeks
    // the parts without a class buffer, with the result and the buffer and image left as that
    // way leaves them, for intact and damaged records.
    MakeClass();
    ObjectMemory written(cls->memSize + 64);
    const std::vector<uint8_t> good = WriteSample(written);
    ASSERT_FALSE(good.empty());
    const uint32_t size = static_cast<uint32_t>(good.size());
    const std::vector<Damage> damages = SampleDamages(good);
    struct Walked : BufferLeft {
        uint32_t dataLength = 0;
        uint32_t listed = 0;
    };
    auto walk = [&](OdPersClassBuffer& record, bool direct) {
        DirectLoadSwitch way(direct);
        record.SkipHeader();
        record.GetEntry()->image.Seek(0, 0, nullptr);
        OdRefList list;
        Walked out;
        out.result = cls->CollectRefs(&record, &list, 0, 0);
        out.position = record.GetPosition();
        out.origin = record.GetOrigin();
        out.imagePosition = record.GetEntry()->image.Position();
        out.dataLength = record.GetDataLength();
        OdRef ref;
        uint32_t flags = 0;
        while (list.CopyOut(static_cast<int>(out.listed), ref, flags) == 0) ++out.listed;
        return out;
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        OdPersClassBuffer& record = DamagedRecord(cls, written, d.words, d.cutTo);
        const Walked classBuffer = walk(record, false);
        const Walked direct = walk(record, true);
        ExpectSameBufferLeft(direct, classBuffer);
        EXPECT_EQ(direct.dataLength, classBuffer.dataLength);
        EXPECT_EQ(direct.listed, 0u);
        EXPECT_EQ(classBuffer.listed, 0u);
        if (d.words.empty() && d.cutTo == 0) {
            EXPECT_EQ(direct.result, 0);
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


// Embedded class values (a point's coordinates, a label with a text of its own part and a
// coordinate inside it, an array of two coordinates) read straight from the record image must
// load what the class buffers of their parts load, for intact and damaged records.
class EmbeddedDirectLoadTest : public StoreFormTest {
protected:
    void MakeClasses() {
        coordinate = NewClass(240, "Coordinate", false);
        value = Basic(coordinate, "value", OdT_FLOAT);
        ASSERT_EQ(coordinate->Prepare(), 0);
        label = NewClass(241, "Label", false);
        text = Basic(label, "text", OdT_STRING);
        Basic(label, "code", OdT_SHORT);
        labelAt = Add<OdNonPersClassMember>(label, "at", coordinate);
        ASSERT_EQ(label->Prepare(), 0);
        point = NewClass(242, "Point");
        Basic(point, "number", OdT_SHORT);
        z = Add<OdNonPersClassMember>(point, "z", coordinate);
        name = Basic(point, "name", OdT_STRING);
        tag = Add<OdNonPersClassMember>(point, "tag", label);
        y = Add<OdNonPersClassMember>(point, "y", coordinate);
        Basic(point, "tail", OdT_LONG);
        ASSERT_EQ(point->Prepare(), 0);
    }
    int32_t TextOffset() { return Offset(point, tag) + Offset(label, text); }
    void Construct(ObjectMemory& m) {
        new (m.At(Offset(point, name))) OdString();
        new (m.At(TextOffset())) OdString();
    }
    void Destroy(ObjectMemory& m) {
        m.As<OdString>(Offset(point, name)).~OdString();
        m.As<OdString>(TextOffset()).~OdString();
    }
    // Every 4-byte word but the strings' numbered, then the strings.
    void Fill(ObjectMemory& m) {
        for (int32_t i = 0; i < static_cast<int32_t>(point->memSize / 4); ++i) {
            const int32_t at = 4 * i;
            if (Overlaps(at, 4, Offset(point, name)) || Overlaps(at, 4, TextOffset())) continue;
            m.As<float>(at) = 0.5f + static_cast<float>(i);
        }
        m.As<OdString>(Offset(point, name)) = OdString("Ridge 7");
        m.As<OdString>(TextOffset()) = OdString("crest of the berm");
    }
    // The bytes of memory outside the strings.
    std::vector<char> Outside(ObjectMemory& m) {
        std::vector<char> bytes;
        for (int32_t at = 0; at < static_cast<int32_t>(point->memSize); ++at)
            if (!Inside(at, Offset(point, name)) && !Inside(at, TextOffset())) bytes.push_back(*m.At(at));
        return bytes;
    }
    // Where the byte at offset lies in Outside's bytes.
    size_t OutsideIndex(int32_t offset) {
        size_t index = 0;
        for (int32_t at = 0; at < offset; ++at)
            if (!Inside(at, Offset(point, name)) && !Inside(at, TextOffset())) ++index;
        return index;
    }
    static bool Overlaps(int32_t at, int32_t size, int32_t stringAt) {
        return at + size > stringAt && at < stringAt + static_cast<int32_t>(sizeof(OdString));
    }
    static bool Inside(int32_t at, int32_t stringAt) { return Overlaps(at, 1, stringAt); }
    struct Read : BufferLeft {
        uint32_t dataLength = 0;
        std::vector<char> bytes;  // the memory outside the strings
        std::string name, text;
    };
    Read Load(OdMetaClass* cls, OdPersClassBuffer& record, bool direct) {
        DirectLoadSwitch way(direct);
        ObjectMemory m(cls->memSize + 64);
        std::memset(m.Base(), 0x5A, cls->memSize + 64);
        Construct(m);
        m.As<OdString>(TextOffset()) = OdString("left over");
        record.SkipHeader();
        record.GetEntry()->image.Seek(0, 0, nullptr);  // the image's position from the start
        Read out;
        out.result = cls->LoadFromBuffer(m.Base(), &record, 0, 0);
        out.position = record.GetPosition();
        out.origin = record.GetOrigin();
        out.imagePosition = record.GetEntry()->image.Position();
        out.dataLength = record.GetDataLength();
        out.name = m.As<OdString>(Offset(point, name)).StrGet();
        out.text = m.As<OdString>(TextOffset()).StrGet();
        Destroy(m);
        out.bytes = Outside(m);
        return out;
    }
    static void ExpectSame(const Read& direct, const Read& classBuffer) {
        ExpectSameBufferLeft(direct, classBuffer);
        EXPECT_EQ(direct.dataLength, classBuffer.dataLength);
        EXPECT_EQ(direct.bytes, classBuffer.bytes);
        EXPECT_EQ(direct.name, classBuffer.name);
        EXPECT_EQ(direct.text, classBuffer.text);
    }

    OdMetaClass* coordinate = nullptr;
    OdMetaClass* label = nullptr;
    OdMetaClass* point = nullptr;
    OdTypeMember* text = nullptr;
    OdTypeMember* name = nullptr;
    OdNonPersClassMember* z = nullptr;
    OdNonPersClassMember* y = nullptr;
    OdNonPersClassMember* tag = nullptr;
    OdNonPersClassMember* labelAt = nullptr;
    OdTypeMember* value = nullptr;
};

TEST_F(EmbeddedDirectLoadTest, EmbeddedClassValuesLoadAsThroughTheirClassBuffers) {
    MakeClasses();
    ObjectMemory written(point->memSize + 64);
    Construct(written);
    Fill(written);
    OdPersClassBuffer& intact = NewRecord();
    ASSERT_EQ(point->StoreToBuffer(written.Base(), &intact, 8), 0);
    const std::vector<uint8_t> good = Bytes(intact);
    const uint32_t size = static_cast<uint32_t>(good.size());
    const uint32_t table = 4 * (point->numVarMembers + 1u);
    const auto at = [&](OdMetaClass* cls, OdMember* m) { return static_cast<uint32_t>(Entry(cls, m)->bufpos); };
    // Where the label's part starts (its entry in the point's part table, or its fixed place).
    const uint32_t tagAt = at(point, tag);
    const uint32_t tagPart = tagAt < table ? U32(good, tagAt) : tagAt;
    const uint32_t labelTable = 4 * (label->numVarMembers + 1u);
    const uint32_t textAt = tagPart + at(label, text);
    ASSERT_LT(textAt + 4, size);

    const Damage damages[] = {
        {"intact", 0, {}},
        {"cut inside the point's part table", 3, {}},
        {"cut inside the point's fixed data", table + 3, {}},
        {"cut right behind the point's fixed data", table + point->fixedDiskSize, {}},
        {"cut inside the label's table", tagPart + 2, {}},
        {"cut inside the label's fixed data", tagPart + labelTable + 1, {}},
        {"cut inside the label's text", size - 3, {}},
        {"label part past the end", 0, {{tagAt, 0x7FFFFFF0u}}},
        {"label part of all ones", 0, {{tagAt, 0xFFFFFFFFu}}},
        {"label part at the end", 0, {{tagAt, size}}},
        {"label part into the point's fixed data", 0, {{tagAt, table}}},
        {"label text part past the end", 0, {{textAt, 0x7FFFFFF0u}}},
        {"label text part at the label's end", 0, {{textAt, size - tagPart}}},
        {"end of the label's parts past the end", 0, {{tagPart + labelTable - 4, 0x7FFFFFF0u}}},
        {"end of the label's parts inside its table", 0, {{tagPart + labelTable - 4, 2}}},
        {"end of the point's parts past the end", 0, {{table - 4, 0x7FFFFFF0u}}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        OdPersClassBuffer& record = DamagedRecord(point, written, d.words, d.cutTo);
        const Read classBuffer = Load(point, record, false);
        const Read direct = Load(point, record, true);
        ExpectSame(direct, classBuffer);
        if (d.words.empty() && d.cutTo == 0) {
            EXPECT_EQ(direct.result, 0);
            EXPECT_EQ(direct.name, "Ridge 7");
            EXPECT_EQ(direct.text, "crest of the berm");
            EXPECT_EQ(direct.position, OdRECORD_HEADER_SIZE + size);
            // The coordinates' values, the label's own one two levels down.
            const int32_t valueAt = Offset(coordinate, value);
            for (int32_t at : {Offset(point, z) + valueAt, Offset(point, y) + valueAt,
                               Offset(point, tag) + Offset(label, labelAt) + valueAt}) {
                float loaded = 0;
                std::memcpy(&loaded, direct.bytes.data() + OutsideIndex(at), sizeof loaded);
                EXPECT_EQ(loaded, written.As<float>(at));
            }
        }
    }
    Destroy(written);
}

TEST_F(EmbeddedDirectLoadTest, AnArrayOfClassValuesLoadsAsBefore) {
    // Two coordinates in one member go the class buffer's way, with the same values.
    coordinate = NewClass(240, "Coordinate", false);
    Basic(coordinate, "value", OdT_FLOAT);
    ASSERT_EQ(coordinate->Prepare(), 0);
    OdMetaClass* pair = NewClass(243, "Pair");
    Basic(pair, "first", OdT_LONG);
    Add<OdNonPersClassMember>(pair, "ends", coordinate)->NumArrItems = 2;
    Basic(pair, "last", OdT_LONG);
    ASSERT_EQ(pair->Prepare(), 0);
    ObjectMemory written(pair->memSize + 64);
    for (int32_t i = 0; i < static_cast<int32_t>(pair->memSize / 4); ++i)
        written.As<int32_t>(4 * i) = 2000 + i;
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(pair->StoreToBuffer(written.Base(), &record, 8), 0);
    std::vector<std::vector<char>> loaded;
    std::vector<uint32_t> positions;
    for (bool direct : {false, true}) {
        DirectLoadSwitch way(direct);
        ObjectMemory read(pair->memSize + 64);
        std::memset(read.Base(), 0x5A, pair->memSize + 64);
        record.SkipHeader();
        EXPECT_EQ(pair->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
        positions.push_back(record.GetPosition());
        loaded.emplace_back(read.At(0), read.At(0) + pair->memSize);
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(loaded[0], std::vector<char>(written.At(0), written.At(0) + pair->memSize));
    EXPECT_EQ(positions[0], positions[1]);
}

}  // namespace
