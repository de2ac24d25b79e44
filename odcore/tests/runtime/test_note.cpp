// Notes, their ids, the origin checks of watch notes and the client id on the wire.
#include <odcore/odconnect.h>
#include <odcore/odnote.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A message of 32-bit values; a read or write beyond failAt fails with -2506.
class FakeCommunication : public OdCommunication {
public:
    explicit FakeCommunication(uint16_t version) : version(version) {}
    int GetData(void* destination, char type, uint32_t count) override {
        // Only single values of type 6 are accepted, so a client id sent in any other shape fails
        // the test with -2002.
        if (type != 6 || count != 1) return -2002;
        // With failAt 1 the value at index 0 is still read and the second read fails.
        if (next >= values.size() || next >= failAt) return -2506;
        std::memcpy(destination, &values[next++], 4);
        return 0;
    }
    int PutData(const void* source, char type, uint32_t count) override {
        if (type != 6 || count != 1) return -2002;
        // The size before the append is the index of the new value, so failAt means the same for
        // writing as for reading.
        if (values.size() >= failAt) return -2506;
        uint32_t v;
        std::memcpy(&v, source, 4);
        values.push_back(v);
        return 0;
    }
    uint16_t GetProtocolVersion() const override { return version; }

    uint16_t version;
    std::vector<uint32_t> values;
    // Reading has its own position, so a message just written can be read back from the same
    // object.
    size_t next = 0;
    size_t failAt = 100;
};

TEST(NoteTest, KindsHaveTheirIds) {
    OdObjectNote object;
    OdInformation information;
    OdVersionInfo version;
    // Listed in the order of their ids, so index 0 to 2 must give 1 to 3.
    const OdNote* notes[] = {&object, &information, &version};
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(notes[i]->GetID(), i + 1);
    EXPECT_EQ(object.origin, nullptr);
    EXPECT_EQ(information.value, 0);
    EXPECT_TRUE(information.text.IsEmpty());
    EXPECT_EQ(version.storeBack, 0);
}

TEST(NoteTest, OriginChecksOfInProcessAndOldProtocolNotes) {
    OdObjectNote note;
    // Without an origin both checks answer -2999; once one is set, as below, they answer -2509.
    EXPECT_EQ(note.TriggeredBySameClient(), -2999);
    EXPECT_EQ(note.TriggeredBySameTransaction(nullptr), -2999);
    OdClientId origin;
    origin.clientWord = 5;
    note.origin = &origin;
    EXPECT_EQ(note.TriggeredBySameClient(), -2509);
    EXPECT_EQ(note.TriggeredBySameTransaction(nullptr), -2509);
}

TEST(ClientIdTest, WireFormDependsOnTheProtocolVersion) {
    OdClientId id;
    id.clientWord = 0x11223344;
    // Assigning a number replaces the transaction word only; the client word 0x11223344 survives
    // and is written under version 54 below.
    id = 0x55667788u;
    EXPECT_EQ(static_cast<uint32_t>(id), 0x55667788u);
    EXPECT_EQ(id.GetTransaction(), 0x55667788u);

    // Version 53 carries the transaction word alone, version 54 puts the client word in front of
    // it.
    FakeCommunication old(53);
    ASSERT_EQ(id.PutThis(&old), 0);
    EXPECT_EQ(old.values, std::vector<uint32_t>{0x55667788u});
    OdClientId back;
    // A value other than 0, to show that reading the old form resets the client word instead of
    // leaving it.
    back.clientWord = 9;
    ASSERT_EQ(back.GetThis(&old), 0);
    EXPECT_EQ(back.clientWord, 0u);
    EXPECT_EQ(back.transactionWord, 0x55667788u);

    FakeCommunication current(54);
    ASSERT_EQ(id.PutThis(&current), 0);
    EXPECT_EQ(current.values, (std::vector<uint32_t>{0x11223344u, 0x55667788u}));
    OdClientId both;
    ASSERT_EQ(both.GetThis(&current), 0);
    EXPECT_EQ(both.clientWord, 0x11223344u);
    EXPECT_EQ(both.transactionWord, 0x55667788u);
}

TEST(ClientIdTest, StopsAtTheFirstError) {
    FakeCommunication writer(60);
    // The first word is written and the second fails, so one value remains in the message.
    writer.failAt = 1;
    OdClientId id;
    id.clientWord = 1;
    id.transactionWord = 2;
    EXPECT_EQ(id.PutThis(&writer), -2506);
    EXPECT_EQ(writer.values.size(), 1u);

    FakeCommunication reader(60);
    reader.values = {7, 8};
    reader.failAt = 1;
    // A failed read is not undone: the client word 7 is already stored, while the transaction word
    // keeps its initial 0.
    OdClientId partial;
    EXPECT_EQ(partial.GetThis(&reader), -2506);
    EXPECT_EQ(partial.clientWord, 7u);
    EXPECT_EQ(partial.transactionWord, 0u);
    EXPECT_EQ(partial.GetThis(nullptr), -2002);
}

}  // namespace
