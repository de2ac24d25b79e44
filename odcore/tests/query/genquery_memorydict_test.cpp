// The generic query over classes of a dictionary built in memory from factory tables, as a
// program's compiled classes enter it: members through the first base only, the value and
// operation checks, and a peer's bytes rebuilding an equal query.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odgenquery.h>
#include <odcore/odmemorydict.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../kerneltest.h"

namespace {

// Left (160) and Right (161) are the two bases of Item (162), in that order.
class BaseClasses {
public:
    OdMetaTypeFactory* const* List() { return list; }

private:
    // The factories below point at one another by address inside this object, so a copy of it
    // would still refer to the factories of the source object.
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBase[1] = {&object};
    OdInheritFactory left{1, OdString("Left")};
    OdInheritFactory right{1, OdString("Right")};
    // The order matters here: Left comes first, so a query on Item reaches leftOnly and not
    // rightOnly. Swapping the two would reverse the results the first test expects.
    OdInheritFactory* itemBases[2] = {&left, &right};
    OdMemberFactory leftOnly{1, 0, 0, static_cast<char>(OdT_LONG), OdString("leftOnly"), 0};
    OdMemberFactory rightOnly{1, 0, 0, static_cast<char>(OdT_LONG), OdString("rightOnly"), 0};
    OdMemberFactory plain{1, 0, 0, static_cast<char>(OdT_LONG), OdString("plain"), 0};
    // The last argument is the dimension: 4 makes this a vector that takes four values at once,
    // while the 0 of the other members stands for a single value.
    OdMemberFactory vector{1, 0, 0, static_cast<char>(OdT_LONG), OdString("vector"), 4};
    OdMemberFactory* leftMembers[1] = {&leftOnly};
    OdMemberFactory* rightMembers[1] = {&rightOnly};
    OdMemberFactory* itemMembers[2] = {&plain, &vector};
    // Each array is preceded by its length, here one base and one member. The number has to change
    // together with the array.
    OdClassFactory leftFactory{OdClassId(160, 1), 4, 1, OdString("Left"), 0, 1, objectBase,
                               1, leftMembers, 0, nullptr};
    OdClassFactory rightFactory{OdClassId(161, 1), 4, 1, OdString("Right"), 0, 1, objectBase,
                                1, rightMembers, 0, nullptr};
    OdClassFactory itemFactory{OdClassId(162, 1), 4, 1, OdString("Item"), 0, 2, itemBases,
                               2, itemMembers, 0, nullptr};
    // The null pointer ends the list, which is passed on without a count.
    OdMetaTypeFactory* list[4] = {&leftFactory, &rightFactory, &itemFactory, nullptr};
};

class MemoryDictQueryTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dict = std::make_unique<OdClassDict>();
        // A fatal failure here makes the test framework skip the test body, so no test queries a
        // half-built dictionary.
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List()), 0);
    }
    void TearDown() override {
        // The dictionary is released while the kernel set up by the base fixture still exists, the
        // reverse of the order in SetUp.
        dict.reset();
        KernelTest::TearDown();
    }

    BaseClasses classes;
    std::unique_ptr<OdClassDict> dict;
};

TEST_F(MemoryDictQueryTest, MembersComeThroughTheFirstBaseOnly) {
    OdGenericQuery q(dict.get(), OdString("Item"));
    EXPECT_EQ(q.GetClassId(), OdClassId(162, 1));
    EXPECT_EQ(q.SetMember(OdString("plain")), 0);
    EXPECT_EQ(q.SetMember(OdString("leftOnly")), 0);
    // A member that exists only in the second base gives the same error as a name that exists
    // nowhere.
    EXPECT_EQ(q.SetMember(OdString("rightOnly")), -2121);
    EXPECT_EQ(q.SetMember(OdString("nowhere")), -2121);
}

TEST_F(MemoryDictQueryTest, ValuesAndOperationsThatDoNotFitAreRefused) {
    const int32_t values[4] = {1, 2, 3, 4};
    struct Case {
        const char* member;
        uint16_t count;
        uint16_t operation;
        uint16_t countRelation;
        int result;
    };
    const Case cases[] = {
        {"vector", 3, 1, 0, -2123},  // three values for a vector of four
        {"vector", 4, 0, 2, 0},      // the whole vector with a count relation
        {"plain", 1, 1, 2, -2124},   // a plain member with a count relation
        {"plain", 1, 0, 0, -2124},   // neither a comparison nor a count relation
        {"plain", 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.member << " count " << c.count << " operation "
                                          << c.operation << " relation " << c.countRelation);
        // A fresh query for each case keeps a refused value or an earlier record from influencing
        // the next result.
        OdGenericQuery q(dict.get(), OdString("Item"));
        ASSERT_EQ(q.SetMember(OdString(c.member)), 0);
        EXPECT_EQ(q.SetValue(OdT_LONG, c.count, values, c.operation, 1, c.countRelation), c.result);
    }
}

TEST_F(MemoryDictQueryTest, APeersBytesRebuildAnEqualQuery) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        OdGenericQuery q(dict.get(), OdString("Item"));
        const int32_t value = 7;
        ASSERT_EQ(q.SetMember(OdString("plain")), 0);
        ASSERT_EQ(q.SetValue(OdT_LONG, 1, &value, 3, 1, 0), 0);
        // A member of the base puts a second class into the bytes: the record for plain names Item
        // (162), this one names Left (160).
        ASSERT_EQ(q.SetMember(OdString("leftOnly")), 0);
        ASSERT_EQ(q.SetValue(OdT_LONG, 1, &value, 1, 1, 0), 0);
        ASSERT_EQ(q.SortBy(OdString("plain"), 1, -1, -1, 0), 0);
        uint32_t length = 0;
        const unsigned char* written = q.QueueBytes(length);
        // The bytes are copied out, so the comparison below does not depend on the queue of the
        // writing query.
        const std::vector<unsigned char> bytes(written, written + length);

        OdGenericQuery received(dict.get(), OdString("Item"));
        ASSERT_EQ(received.SetPeerBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), legacy),
                  0);
        EXPECT_EQ(received.IsLegacy(), legacy);
        uint32_t copyLength = 0;
        const unsigned char* copy = received.QueueBytes(copyLength);
        // Equal lengths are required first, because memcmp would otherwise read past the end of
        // the shorter buffer.
        ASSERT_EQ(copyLength, bytes.size());
        EXPECT_EQ(std::memcmp(copy, bytes.data(), copyLength), 0);
    }
}

}  // namespace
