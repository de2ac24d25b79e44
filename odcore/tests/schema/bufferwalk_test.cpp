// Walking stored records: a record written through class buffers is read back member by member
// in layout order, within a range, past parts the record lacks; every member and description
// kind reaches the handler of its kind with its item count.
#include <odcore/odbuffer.h>
#include <odcore/odbufferwalker.h>
#include <odcore/odcache.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlisttest.h"

namespace {

// Reads 32-bit integers and strings itself and records what it met.
class ReadingWalker : public OdBufferWalker {
public:
    explicit ReadingWalker(OdTypeMgr* types) : OdBufferWalker(types) {}
    // Takes over single OdT_LONG and OdT_STRING items; other types and arrays go on to the base
    // class handler. A result other than 0 ends the walk, and the caller of the walk gets it back.
    int HandleBaseType(OdBuffer* buffer, char typeId, uint32_t count) override {
        if (typeId == OdT_LONG && count == 1) {
            int32_t value = 0;
            // Load gives the number of bytes it read. Less than the four bytes of an int32_t means
            // the record ran out, so nothing is recorded.
            if (buffer->Load(&value, OdT_LONG, 1) != 4) return -2025;
            seen.push_back(std::to_string(value));
            return 0;
        }
        if (typeId == OdT_STRING && count == 1) {
            OdString value;
            // A string has no fixed length to compare with, so a result of 0 is the sign of a
            // failed read here.
            if (buffer->Load(&value, OdT_STRING, 1) == 0) return -2025;
            // StrGet can give null, and building a std::string from a null pointer is undefined.
            seen.push_back(value.StrGet() ? value.StrGet() : "");
            return 0;
        }
        return OdBufferWalker::HandleBaseType(buffer, typeId, count);
    }
    // The values as text in the order the walk met them, so that one comparison checks both
    // content and order.
    std::vector<std::string> seen;
};

// Sets up class 150 with an integer and a string member, places them by hand and writes matching
// records. SetUp, Place and Write have to agree on the layout: a change of an offset in one needs
// the same change in the others.
class BufferWalkTest : public ClassListTest {
protected:
    // The cache is initialised here, before SetUp and before a test body builds a record buffer on
    // it.
    BufferWalkTest() : cache(nullptr, 4) { cache.Init(512, 4, 0); }

    void SetUp() override {
        ClassListTest::SetUp();
        // The cast holds because AddClass makes an OdMetaPersClass unless its persistent argument
        // is false.
        cls = static_cast<OdMetaPersClass*>(AddClass(150, "Person"));
        number = AddMember<OdTypeMember>(cls, "number");
        number->typeId = OdT_LONG;
        name = AddMember<OdTypeMember>(cls, "name");
        name->typeId = OdT_STRING;
        // Layout as preparation makes it: a table of two entries (one variable part and the
        // end), the fixed number at byte 8, the name in part 0.
        cls->numVarMembers = 1;
        // The one fixed member takes 4 bytes. With two table entries of 4 bytes in front of it,
        // number fills bytes 8 to 11.
        cls->fixedDiskSize = 4;
        // The order of these two calls is the order of the walk: number becomes entry 0 and name
        // entry 1, which the range test counts on.
        Place(number, 8);
        Place(name, 0);
    }
    // Appends the place of a member to the class. For the fixed integer bufpos is a byte offset,
    // for the string it is the index of its variable part. A failed ASSERT leaves this helper, not
    // the test that called it.
    void Place(OdMember* m, int32_t bufpos) {
        auto* param = new OdMemberParam(m);
        param->bufpos = bufpos;
        ASSERT_EQ(cls->AppendMemberParam(param), 0);
        // Marks the entries made with new above as the property of the class; the fixture keeps no
        // pointer to them.
        cls->ownsMemberParams = true;
    }
    // A record of the class (or of another class id) holding 42 and "Ada".
    void Write(OdPersClassBuffer& writer, const OdClassId& classId) {
        {
            // One variable part and 4 fixed bytes, the same figures SetUp gives the class. The
            // inner block ends the life of parts before the header goes through the same writer.
            OdClassBuffer parts(writer, 1, 4);
            const int32_t value = 42;
            // The seek targets are the bufpos values from SetUp: 8 for the number, and further
            // down 0 for part 0, the name.
            ASSERT_EQ(parts.SeekPartWrite(8), 0);
            ASSERT_EQ(parts.Store(&value, OdT_LONG, 1), 4u);
            const OdString text("Ada");
            ASSERT_EQ(parts.SeekPartWrite(0), 0);
            ASSERT_GT(parts.Store(&text, OdT_STRING, 1), 0u);
            parts.SeekEnd();
        }
        // The class id in the header is what a walk compares with its class, so passing another id
        // here is enough to have the record refused.
        writer.WriteHeader(OdRecordHeader(OdRef(id, 0, classId), 0));
    }

    // Records hold a pointer to this cache. They are locals of the test bodies and so are gone
    // before the fixture destroys it.
    OdBufferCollection cache;
    OdObjId id{0, 9, 33};
    OdMetaPersClass* cls = nullptr;
    OdTypeMember* number = nullptr;
    OdTypeMember* name = nullptr;
};

// The same record is walked three times with no rewind in between, so a walk has to find its own
// start in the buffer.
TEST_F(BufferWalkTest, RecordIsReadInLayoutOrder) {
    unsigned short hit = 0;
    OdPersClassBuffer record(&cache, 1, 1, id, 1, 4, hit);
    Write(record, OdClassId(150, 1));

    ReadingWalker walker(dict.GetTypeMgr());
    EXPECT_EQ(walker(cls, &record), 0);
    EXPECT_EQ(walker.seen, (std::vector<std::string>{"42", "Ada"}));

    // Only the entries of the range.
    ReadingWalker second(dict.GetTypeMgr());
    // Entry 0 is number and entry 1 is name, so a walk that starts at 1 passes over 42 and meets
    // "Ada" alone.
    second.SetRange(1, 2);
    EXPECT_EQ(second(cls, &record), 0);
    EXPECT_EQ(second.seen, (std::vector<std::string>{"Ada"}));

    // The base walker alone reads every value and discards it.
    OdBufferWalker plain(dict.GetTypeMgr());
    EXPECT_EQ(plain(cls, &record), 0);
}

// The class check comes before the first handler: the header says 151, the class is 150, and seen
// stays empty. A null class or a null buffer gives the same -2002.
TEST_F(BufferWalkTest, RecordOfAnotherClassIsRefused) {
    unsigned short hit = 0;
    OdPersClassBuffer record(&cache, 1, 1, id, 1, 4, hit);
    Write(record, OdClassId(151, 1));
    ReadingWalker walker(dict.GetTypeMgr());
    EXPECT_EQ(walker(cls, &record), -2002);
    EXPECT_TRUE(walker.seen.empty());
    EXPECT_EQ(walker(nullptr, &record), -2002);
    EXPECT_EQ(walker(cls, nullptr), -2002);
}

// A place the record does not reach is no error: the walk returns 0 and the late member leaves no
// entry. This differs from a cut record, where the part is there but its bytes run out and the
// result is -2025.
TEST_F(BufferWalkTest, PartTheRecordLacksIsSkipped) {
    unsigned short hit = 0;
    OdPersClassBuffer record(&cache, 1, 1, id, 1, 4, hit);
    Write(record, OdClassId(150, 1));
    // A member added after the record was written: its place lies beyond the record.
    auto* late = AddMember<OdTypeMember>(cls, "late");
    late->typeId = OdT_LONG;
    Place(late, 4000);
    ReadingWalker walker(dict.GetTypeMgr());
    EXPECT_EQ(walker(cls, &record), 0);
    EXPECT_EQ(walker.seen, (std::vector<std::string>{"42", "Ada"}));
}

TEST_F(BufferWalkTest, CutRecordEndsTheWalkWithAReadError) {
    unsigned short hit = 0;
    OdPersClassBuffer record(&cache, 1, 1, id, 1, 4, hit);
    Write(record, OdClassId(150, 1));
    // Taken once before the loop, since SetDataLen changes the record itself. The second round
    // then has whole - 3 bytes, not whole - 4.
    const uint32_t whole = record.GetDataLength();
    for (uint32_t cut : {1u, 3u}) {
        SCOPED_TRACE(cut);
        record.SetDataLen(whole - cut);  // the end of the name is gone
        OdBufferWalker plain(dict.GetTypeMgr());
        EXPECT_EQ(plain(cls, &record), -2025);
        ReadingWalker reading(dict.GetTypeMgr());
        EXPECT_EQ(reading(cls, &record), -2025);
        // The number lies ahead of the name and is still complete, so 42 is recorded before the
        // read of the name fails.
        EXPECT_EQ(reading.seen, (std::vector<std::string>{"42"}));
    }
}

// Records which handler each member or description reached, with its count.
class DispatchWalker : public OdBufferWalker {
public:
    // Does without a type manager, because the handlers below note the call and leave the buffer
    // alone.
    DispatchWalker() : OdBufferWalker(nullptr) {}
    // std::to_string takes the char as an integer, so OdT_DOUBLE appears as "base 3" and not as a
    // character.
    int HandleBaseType(OdBuffer*, char typeId, uint32_t count) override {
        return Note("base " + std::to_string(typeId), count);
    }
    int HandleOdObjectPtr(OdBuffer*, OdMetaPersClass*, uint32_t count) override {
        return Note("pointer", count);
    }
    int HandleEmbeddedObject(OdBuffer*, OdMetaClass*, uint32_t count) override {
        return Note("embedded", count);
    }
    int HandleOnDemand(OdBuffer*, OdMetaOnDemand*, uint32_t count) override {
        return Note("lazy", count);
    }
    int HandleTypeSet(OdBuffer*, OdMetaTypeSet*, uint32_t count) override {
        return Note("values", count);
    }
    int HandleNonPersClassSet(OdBuffer*, OdMetaNonPersClassSet*, uint32_t count) override {
        return Note("value objects", count);
    }
    int HandlePersClassSet(OdBuffer*, OdMetaPersClassSet*, uint32_t count) override {
        return Note("objects", count);
    }
    int HandleOnDemandSet(OdBuffer*, OdMetaOnDemandSet*, uint32_t count) override {
        return Note("lazies", count);
    }
    int HandlePersContainer(OdBuffer*, OdMetaPersContainer*, uint32_t count) override {
        return Note("container", count);
    }
    // Overwrites the previous note and reports success, so a walk goes on. Three pointers give
    // "pointer x3".
    int Note(const std::string& what, uint32_t count) {
        last = what + " x" + std::to_string(count);
        return 0;
    }
    // Holds the latest call. It stays empty until a handler runs, which the checks at the end of
    // the next test use to show that none did.
    std::string last;
};

TEST_F(BufferWalkTest, EveryKindReachesItsHandler) {
    OdMetaClass* value = AddClass(160, "Value", false);
    // Enters a description in the list as AddClass does for classes: id, name and dictionary
    // first, then AddDesc, then linkState 2 to mark it prepared. Number 161 gives the id (161, 1)
    // and the name "T161". The parameter number hides the fixture's member of that name.
    auto described = [&](OdMetaType* desc, uint16_t number) {
        desc->descid = OdClassId(number, 1);
        desc->typeName = OdString(("T" + std::to_string(number)).c_str());
        desc->dictBinding = &dict;
        EXPECT_EQ(list.AddDesc(desc), 0);
        desc->linkState = 2;
        return desc;
    };
    struct Case {
        const char* expected;
        OdMember* member;
    };
    // Binds a member to the handle of its type and makes it an array of three. The As... calls
    // give null for members of another kind, so the link is set just where it fits.
    auto linked = [&](OdMember* m, OdMetaType* type, int32_t accmeth = 1) {
        m->accmeth = accmeth;
        m->NumArrItems = 3;
        if (auto* c = m->AsClassMember()) c->linkedType = type->handle;
        if (auto* r = m->AsOnDemandMember()) r->linkedType = type->handle;
        if (auto* s = m->AsContainerMember()) s->linkedType = type->handle;
        return m;
    };
    OdTypeMember* basic = AddMember<OdTypeMember>(nullptr, "basic");
    basic->typeId = OdT_DOUBLE;
    basic->NumArrItems = 3;
    // For container members the description decides the handler: s1 to s4 are the same member
    // class and reach four different ones. For a persistent class member accmeth decides, 2 giving
    // the pointer handler and 1 the embedded one.
    const Case cases[] = {
        {"base 3 x3", basic},
        {"embedded x3", linked(AddMember<OdNonPersClassMember>(nullptr, "v"), value)},
        {"pointer x3", linked(AddMember<OdPersClassMember>(nullptr, "p"), cls, 2)},
        {"embedded x3", linked(AddMember<OdPersClassMember>(nullptr, "e"), cls, 1)},
        {"lazy x3", linked(AddMember<OdOnDemandMember>(nullptr, "r"),
                           described(new OdMetaOnDemand(), 161))},
        {"values x3", linked(AddMember<OdContainerMember>(nullptr, "s1"),
                             described(new OdMetaTypeSet(), 162))},
        {"value objects x3", linked(AddMember<OdContainerMember>(nullptr, "s2"),
                                    described(new OdMetaNonPersClassSet(), 163))},
        {"objects x3", linked(AddMember<OdContainerMember>(nullptr, "s3"),
                              described(new OdMetaPersClassSet(), 164))},
        {"lazies x3", linked(AddMember<OdContainerMember>(nullptr, "s4"),
                             described(new OdMetaOnDemandSet(), 165))},
        {"container x3", linked(AddMember<OdPersContainerMember>(nullptr, "c"),
                                described(new OdMetaPersContainer(), 166))},
    };
    OdPersClassBuffer buffer(&cache, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new walker for each case keeps the note of the case before from passing for this one.
        DispatchWalker walker;
        EXPECT_EQ(c.member->WalkBuffer(&buffer, &walker), 0);
        EXPECT_EQ(walker.last, c.expected);
    }

    // A member whose description is missing, a part not found, and abstract kinds.
    DispatchWalker walker;
    // linkedType was never set on this member, so there is no description to choose a handler by.
    EXPECT_EQ(AddMember<OdOnDemandMember>(nullptr, "unbound")->WalkBuffer(&buffer, &walker),
              -2006);
    // The last argument is the outcome of finding the member's part. With -2005 the member is
    // passed over and 0 returned; with 0, as below, the handler is called.
    EXPECT_EQ(walker.HandleMember(&buffer, basic, -2005), 0);
    EXPECT_TRUE(walker.last.empty());
    EXPECT_EQ(walker.HandleMember(&buffer, basic, 0), 0);
    EXPECT_EQ(walker.last, "base 3 x3");
    OdMetaContainerSet containers;
    EXPECT_EQ(containers.WalkBuffer(&buffer, &walker, 1), 0);
    struct PlainSet : OdMetaSet {
        OdMetaType* Clone() override { return nullptr; }
    } plainSet;  // a kind of no walk of its own
    EXPECT_EQ(plainSet.WalkBuffer(&buffer, &walker, 1), -2006);
}

}  // namespace
