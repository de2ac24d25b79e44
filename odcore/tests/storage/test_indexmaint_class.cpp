// Class paths of the index maintenance: an index through an embedded class value (Pier.anchor.x)
// over record images written from the class descriptions, the entry calls recorded instead of
// reaching the index.
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odindexstream.h>
#include <odcore/odobjdesc.h>

#include <cstring>
#include <vector>

#include "../query/indexbindtest.h"

namespace {

// One recorded entry call. insert tells an insert from a delete, and key holds the raw bytes of
// the first key part, so comparing two keys here compares bytes, not values.
struct Seen {
    bool insert;
    std::string key;
};
// The access table takes plain functions, which cannot carry a fixture, so the recorders reach the
// running test's list through this pointer. While it is null they record nothing and still answer
// 0.
std::vector<Seen>* seen = nullptr;

// A null stream, a failed Get and a null part all come back as an empty string, so an empty key in
// a record does not tell which of them happened.
std::string FirstPart(OdIndexDataStream* keys) {
    void* bytes = nullptr;
    uint32_t length = 0;
    if (!keys || keys->Get(bytes, length, 0) != 0 || !bytes) return std::string();
    return std::string(static_cast<const char*>(bytes), length);
}
int Insert(OdBucket*, int16_t, OdIndexDataStream& keys, OdIndexDataStream&) {
    if (seen) seen->push_back({true, FirstPart(&keys)});
    return 0;
}
int Delete(OdBucket*, int16_t, OdIndexDataStream* keys, OdIndexDataStream&) {
    if (seen) seen->push_back({false, FirstPart(keys)});
    return 0;
}

class ClassPathTest : public IndexBindTest {
protected:
    void SetUp() override {
        IndexBindTest::SetUp();
        // Starts from a copy of the default table, so that every entry apart from the two replaced
        // below stays what it was.
        access = *OdBucketIndexAccess();
        access.insertIndex = Insert;
        access.deleteIndex = Delete;
        OdSetIndexBucketAccess(&access);
        seen = &calls;
    }
    void TearDown() override {
        seen = nullptr;
        OdSetIndexBucketAccess(OdBucketIndexAccess());
        IndexBindTest::TearDown();
    }
    // Goes from the position to the member's id and from there to its memory offset; -1 stands for
    // a member or parameter that was not found.
    static int32_t OffsetOf(OdMetaClass* cls, uint16_t position) {
        OdMember* member = MemberOf(cls, position);
        OdMemberParam* param = nullptr;
        if (!member || cls->memberParams.Find(param, member->GetMemberId()) != 0 || !param)
            return -1;
        return param->memoffset;
    }
    // A record image of a Pier with that number and anchor x, written by its description.
    std::unique_ptr<OdPersClassBuffer> Record(int32_t number, int32_t x, uint32_t low) {
        OdMetaPersClass* pier = PierClass();
        // The memory image starts zeroed, so whatever is not copied in below is stored as zero.
        std::vector<char> memory(pier->memSize + 64, 0);
        std::memcpy(memory.data() + OffsetOf(pier, 0), &number, 4);
        // x lies inside the embedded value: the offset of anchor in Pier plus the offset of x in
        // the anchor's own class.
        std::memcpy(memory.data() + OffsetOf(pier, 1) + OffsetOf(AnchorClass(), 0), &x, 4);
        OdObjId id(1, low, 0);
        unsigned short hit = 0;
        auto record = std::make_unique<OdPersClassBuffer>(
            base.GetMgr()->GetBuffers(), 0, 0, id, static_cast<unsigned short>(pier->numVarMembers),
            pier->fixedDiskSize, hit, types);
        record->SetBase(&base);
        EXPECT_EQ(pier->StoreToBuffer(memory.data(), record.get(), 0), 0);
        return record;
    }
    // Runs op on a class buffer over the record's object.
    template <class Op>
    int OnParts(OdPersClassBuffer& record, Op op) {
        // The header is skipped on each call, so one record can serve several operations, as the
        // update and the search key below do. The class buffer lives only during op, which must
        // not keep the pointer.
        OdMetaPersClass* pier = PierClass();
        record.SkipHeader();
        OdClassBuffer parts(record, pier->numVarMembers, pier->fixedDiskSize);
        parts.SetBase(&base);
        return op(&parts);
    }

    OdIndexBucketAccess access{};
    std::vector<Seen> calls;
    unsigned char data[14] = {1, 2, 3};
};

TEST_F(ClassPathTest, AKeyInsideAnEmbeddedValueChangesLikeAnyOther) {
    OdIndexClassMP* path = AnchorPath(nullptr, 0, 1);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->GetTypeCode(), static_cast<char>(OdT_LONG));
    // Against first, same differs in the number alone (x stays 5), while moved has x 6 as well.
    auto first = Record(1, 5, 900);
    auto same = Record(2, 5, 901);
    auto moved = Record(2, 6, 902);

    OdKeyReg registered;
    ASSERT_EQ(OnParts(*first, [&](OdClassBuffer* parts) {
                  return path->InsertEntries(parts, &registered, sizeof data, data, 0);
              }),
              0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].insert);
    EXPECT_EQ(registered.Size(), 4) << "the sub-path's key alone";
    const std::string keyOf5 = calls[0].key;
    calls.clear();

    struct Case {
        const char* name;
        OdPersClassBuffer* record;
        size_t calls;
    };
    // With x still 5 the registered key matches and nothing is called; with x 6 the old entry goes
    // and a new one comes, which makes two calls.
    const Case cases[] = {{"another member changed", same.get(), 0},
                          {"the embedded member changed", moved.get(), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdKeyReg fresh;
        // Rewinds to the registered key of x 5. The new keys go to fresh, so both rounds compare
        // with the first record.
        registered.Seek(0, 0, nullptr);
        ASSERT_EQ(OnParts(*c.record, [&](OdClassBuffer* parts) {
                      return path->UpdateEntries(parts, &registered, &fresh, sizeof data, data,
                                                 nullptr, 0);
                  }),
                  0);
        EXPECT_EQ(calls.size(), c.calls);
        EXPECT_EQ(fresh.Size(), 4);
        if (c.calls == 2) {
            // The delete comes first and carries the old key, the insert follows with the new one.
            EXPECT_FALSE(calls[0].insert);
            EXPECT_EQ(calls[0].key, keyOf5);
            EXPECT_TRUE(calls[1].insert);
            EXPECT_NE(calls[1].key, keyOf5);
            // The key of the index from the record and from the registration agree.
            char key[8] = {};
            char* at = key;
            unsigned long room = sizeof key;
            ASSERT_EQ(OnParts(*c.record, [&](OdClassBuffer* parts) {
                          return path->GetSearchKey(&base, 1, room, at, parts, nullptr);
                      }),
                      0);
            EXPECT_EQ(std::string(key, 4), calls[1].key);
        }
        calls.clear();
    }
    // The delete is given no record: the key it removes comes from the registration, which still
    // holds that of x 5.
    registered.Seek(0, 0, nullptr);
    ASSERT_EQ(path->DeleteEntries(&base, &registered, sizeof data, data, 0), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].insert);
    path->Forget();
}

}  // namespace
