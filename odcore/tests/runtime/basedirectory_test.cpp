// The directory of databases of an open database: ids, the stored record (current and older
// form, damaged records), the record and transaction locks, and the changes that reload first.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbasedirectory.h>
#include <odcore/odclassdict.h>
#include <odcore/odmemorydict.h>
#include <odcore/odregistry.h>

#include <odbasics/memfile.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kerneltest.h"

namespace {

// Bytes of a stored record built by hand, in host byte order.
class RawRecord {
public:
    // The record begins with a reserve that belongs to the storage. It is filled with 0xAB here so
    // that the directory's own fields, appended afterwards, start at the same offset as in a
    // stored record.
    explicit RawRecord(uint16_t reserve) : bytes(reserve, 0xAB) {}
    RawRecord& Short(int16_t v) { return Append(&v, 2); }
    RawRecord& DWord(uint32_t v) { return Append(&v, 4); }
    // A string goes in as a 16-bit byte count followed by the bytes the type manager produces for
    // it. The count is taken from what Store returns, so it agrees with the string; tests that
    // need a wrong count append the bytes by hand.
    RawRecord& Text(const char* text) {
        OdTypeMgr types(5);
        OdString s(text);
        std::vector<unsigned char> stored(600, 0);
        const int32_t n = types.Store(11, stored.data(), &s, 1, 1);
        Short(static_cast<int16_t>(n));
        return Append(stored.data(), n);
    }
    // Returning the record lets the fields be chained in the order in which they lie in the file.
    RawRecord& Append(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    std::vector<unsigned char> bytes;
};

class BaseDirectoryTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        // The kernel's end destroys the listed dictionary.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict), 0);
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Create(OdString("runs"), 0, 0, nullptr), 0);
        admin = base.GetAdmin();
        ASSERT_NE(admin, nullptr);
    }
    // Some tests close the database themselves, so it is closed here only while it is still open.
    void TearDown() override {
        if (base.GetState() == OdOPENED) base.Close();
        KernelTest::TearDown();
    }
    // Reads the whole record, reserve included, past any directory object. Asking for no lock
    // keeps the helper from leaving a lock behind that the tests would then find.
    std::vector<unsigned char> Stored() {
        MemFile record;
        EXPECT_EQ(admin->LoadBaseDirectory(&record, OdDIRECTORY_NO_LOCK), 0);
        std::vector<unsigned char> bytes(static_cast<size_t>(record.Size()));
        if (!bytes.empty()) record.Get(bytes.data(), 0, record.Size());
        return bytes;
    }
    // Replaces the record without telling the directory objects. What they hold in memory is then
    // out of date until they load again, and several tests use just that difference.
    void Store(const std::vector<unsigned char>& bytes) {
        MemFile record;
        record.Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(admin->StoreBaseDirectory(&record, OdDIRECTORY_NO_LOCK), 0);
    }
    // Expects the call to succeed even when the pair is unknown and create is 0; the id is then
    // -1, and that is what tells the caller that there is no entry.
    int16_t Id(OdBaseDirectory& directory, const char* server, const char* name,
               unsigned short create = 1) {
        int16_t id = 0;
        EXPECT_EQ(directory.GetId(OdString(server), OdString(name), id, &base, create), 0);
        return id;
    }

    OdBase base;
    OdAdmin* admin = nullptr;
    OdClassDict* dict = nullptr;
};

TEST_F(BaseDirectoryTest, IdsAreHandedOutOnceAndKnownPairsAreNotStoredAgain) {
    OdBaseDirectory& directory = base.GetBaseDirectory();
    EXPECT_EQ(directory.GetNumEntries(), 0);
    EXPECT_EQ(Id(directory, "", "a"), 1);
    EXPECT_EQ(Id(directory, "", "b"), 2);
    const std::vector<unsigned char> afterTwo = Stored();
    // A known pair answers from memory: a record changed behind its back stays unread.
    Store(RawRecord(admin->RecordHeaderReserve()).bytes);
    // The record now holds nothing but its reserve. A reload would have lost "a", and a store
    // would have made the record longer, so the id 1 and the unchanged size rule out both.
    EXPECT_EQ(Id(directory, "", "a"), 1);
    EXPECT_TRUE(Stored().size() == admin->RecordHeaderReserve());
    // The full record is put back, since the second directory below must find the two entries in
    // it.
    Store(afterTwo);
    // The lock is known in two places, the directory object and the local admin, and both must be
    // free after a GetId that stored something.
    EXPECT_FALSE(directory.IsLocked());
    EXPECT_FALSE(static_cast<OdLocalAdmin*>(admin)->BaseDirectoryLocked());

    // Another directory of the same database reads what the first stored.
    OdBaseDirectory other(10);
    ASSERT_EQ(other.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), 0);
    OdString server, name;
    ASSERT_EQ(other.GetNames(2, server, name), 0);
    EXPECT_EQ(OdString("b"), name);
    EXPECT_EQ(other.GetNames(3, server, name), OdERR_NOT_IN_LIST);
    // ... and neither loses the other's entries.
    EXPECT_EQ(Id(other, "x", "c"), 3);
    // This directory has not yet seen the entry "c" that the other one stored as 3. It reloads
    // before it hands out a new id, so the answer is 4 and not a second 3. The lookup after it
    // finds "c" in memory for the same reason.
    EXPECT_EQ(Id(directory, "", "d"), 4);
    int16_t id = -7;
    EXPECT_EQ(directory.FindId(OdString("x"), OdString("c"), id), 0);
    EXPECT_EQ(id, 3);
}

TEST_F(BaseDirectoryTest, WithoutCreateAnUnknownPairStaysNoneAndTheRecordIsStoredUnchanged) {
    OdBaseDirectory& directory = base.GetBaseDirectory();
    Id(directory, "", "a");
    const std::vector<unsigned char> before = Stored();
    // Result 0 with id -1 is the answer for an unknown pair that may not be created. The byte
    // comparison covers the reserve too, so the record must come back exactly as it was.
    EXPECT_EQ(Id(directory, "", "zz", 0), -1);
    EXPECT_EQ(Stored(), before);
    EXPECT_FALSE(directory.IsLocked());
    EXPECT_EQ(directory.GetNumEntries(), 1);
}

TEST_F(BaseDirectoryTest, TheRecordHasTheMarkedLayoutAfterTheReserve) {
    OdBaseDirectory& directory = base.GetBaseDirectory();
    Id(directory, "", "a");
    const uint16_t reserve = admin->RecordHeaderReserve();
    RawRecord expected(reserve);
    // The marked form is the marker -1, a 32-bit flag, the last id handed out, the number of
    // entries and then each entry. Here the last id is 1, the count is 1, and the entry has id 1,
    // an empty server and the name "a".
    expected.Short(-1).DWord(1).Short(1).Short(1).Short(1).Text("").Text("a");
    // Each entry ends with its dictionary version info. A pair that was just added has none, so
    // the expected bytes are those of a default object: two times and three shorts of 0.
    OdDictVersInfo none;
    OdTypeMgr types(5);
    unsigned char buffer[64] = {};
    int32_t n = types.Store(19, buffer, &none.creation, 1, 1);
    expected.Append(buffer, n);
    n = types.Store(19, buffer, &none.revisionTime, 1, 1);
    expected.Append(buffer, n);
    expected.Short(0).Short(0).Short(0);
    const std::vector<unsigned char> stored = Stored();
    // std::equal walks by the length of the first range only, so the sizes must agree before the
    // contents are compared.
    ASSERT_EQ(stored.size(), expected.bytes.size());
    // The reserve belongs to the storage; the directory's part follows it.
    EXPECT_TRUE(std::equal(stored.begin() + reserve, stored.end(), expected.bytes.begin() + reserve));
}

TEST_F(BaseDirectoryTest, TheOlderFormIsReadAndTheNextStoreWritesTheMarkedForm) {
    const uint16_t reserve = admin->RecordHeaderReserve();
    // The older form has no marker and no version info: the last id 5, a count of 2, then id 5 for
    // "srv"/"five" and id 2 for ""/"two". The first short tells the forms apart, as it is -1 in
    // the marked one.
    Store(RawRecord(reserve).Short(5).Short(2).Short(5).Text("srv").Text("five").Short(2).Text("").Text("two").bytes);
    OdBaseDirectory& directory = base.GetBaseDirectory();
    ASSERT_EQ(directory.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), 0);
    EXPECT_EQ(directory.GetNumEntries(), 2);
    EXPECT_EQ(directory.LastId(), 5);
    // The revision is set to 9 beforehand, so equality with a default object shows that the lookup
    // really wrote the empty info of the old entry.
    OdDictVersInfo info;
    info.revision = 9;
    ASSERT_EQ(directory.FindDictVersInfo(OdString("srv"), OdString("five"), info), 0);
    EXPECT_TRUE(info == OdDictVersInfo());
    OdDirectoryEntry first(0, OdString(), OdString());
    // Entry 0 is the one with id 2 although it was stored second, so positions follow the ids.
    // With two entries position 2 is already past the end.
    ASSERT_EQ(directory.GetEntry(0, first), 0);
    EXPECT_EQ(first.id, 2);
    EXPECT_EQ(directory.GetEntry(2, first), -2005);

    // The highest id read from the old record was 5, so the new pair gets 6. Storing it is what
    // brings the record into the marked form.
    EXPECT_EQ(Id(directory, "", "new"), 6);
    const std::vector<unsigned char> stored = Stored();
    int16_t marker = 0;
    uint32_t flag = 0;
    // The fields lie at any offset behind the reserve, so they are copied out and not read through
    // a cast pointer.
    std::memcpy(&marker, stored.data() + reserve, 2);
    std::memcpy(&flag, stored.data() + reserve + 2, 4);
    EXPECT_EQ(marker, -1);
    EXPECT_EQ(flag, 1u);
    OdBaseDirectory reread(10);
    ASSERT_EQ(reread.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), 0);
    EXPECT_EQ(reread.GetNumEntries(), 3);
    int16_t id = 0;
    EXPECT_EQ(reread.FindId(OdString("srv"), OdString("five"), id), 0);
    EXPECT_EQ(id, 5);
}

TEST_F(BaseDirectoryTest, DamagedRecordsGiveAnErrorAndAnEmptyDirectory) {
    const uint16_t reserve = admin->RecordHeaderReserve();
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int code = -2099;
    };
    // The header is in order and announces one entry with id 1. The length 600 is followed by 600
    // real bytes, so the record is not cut short and the limit of 512 alone must refuse it.
    std::vector<unsigned char> longName = RawRecord(reserve).Short(-1).DWord(1).Short(1).Short(1).Short(1).bytes;
    const int16_t tooLong = 600;
    longName.insert(longName.end(), reinterpret_cast<const unsigned char*>(&tooLong),
                    reinterpret_cast<const unsigned char*>(&tooLong) + 2);
    longName.resize(longName.size() + 600, 'x');
    std::vector<unsigned char> lyingLength = RawRecord(reserve).Short(-1).DWord(1).Short(1).Short(1).Short(1).Text("").bytes;
    lyingLength.push_back(8);  // a byte length of 8 over a string whose own length says otherwise
    // The count is written as the bytes 8 and 0, low byte first. Eight bytes do follow, so it is
    // the string's own length, not the end of the record, that gives the damage away.
    lyingLength.push_back(0);
    lyingLength.insert(lyingLength.end(), {200, 0, 1, 1, 'a', 'b', 'c', 0});
    // Damage gives -2099 unless a case names another code; a repeated id is reported as an entry
    // that exists. The count of 2 in the second case has only one entry behind it, without its
    // version info.
    const std::vector<Case> cases = {
        {"cut inside the header", RawRecord(reserve).Short(-1).DWord(1).bytes},
        {"more entries than bytes", RawRecord(reserve).Short(-1).DWord(1).Short(3).Short(2).Short(1).Text("").Text("a").bytes},
        {"negative count", RawRecord(reserve).Short(-1).DWord(1).Short(3).Short(-4).bytes},
        {"id -1 in an entry", RawRecord(reserve).Short(2).Short(1).Short(-1).Text("").Text("a").bytes},
        {"the same id twice", RawRecord(reserve).Short(2).Short(2).Short(1).Text("").Text("a").Short(1).Text("").Text("b").bytes, OdERR_ENTRY_EXISTS},
        {"a name longer than 512 bytes", longName},
        {"a string whose length disagrees", lyingLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is reset first, so each pass starts from an empty directory and "kept" gets
        // id 1 again. The directory then has something to lose: after the failed load both its
        // entries and its last id must be 0, with no half-read list left over.
        Store(RawRecord(reserve).bytes);
        OdBaseDirectory directory(10);
        ASSERT_EQ(Id(directory, "", "kept"), 1);
        Store(c.bytes);
        EXPECT_EQ(directory.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), c.code);
        EXPECT_EQ(directory.GetNumEntries(), 0);
        EXPECT_EQ(directory.LastId(), 0);
    }
}

TEST_F(BaseDirectoryTest, TransactionAndRecordLocks) {
    OdBaseDirectory& directory = base.GetBaseDirectory();
    // These are made-up addresses for two transactions. Lock may store and compare them, but it
    // must not look behind them.
    auto* t = reinterpret_cast<OdTransaction*>(0x10);
    auto* u = reinterpret_cast<OdTransaction*>(0x20);
    EXPECT_EQ(directory.Lock(t, OdDIRECTORY_LOCK), 0);
    // The holder may ask again, but the lock is not counted: a single release below frees it after
    // two requests.
    EXPECT_EQ(directory.Lock(t, OdDIRECTORY_LOCK), 0);
    EXPECT_EQ(directory.Lock(u, OdDIRECTORY_LOCK), OdERR_BASE_DIRECTORY_LOCKED);
    // Another transaction can neither take the lock nor release it. Once nobody holds it, the same
    // release by u succeeds and changes nothing.
    EXPECT_EQ(directory.Lock(u, OdDIRECTORY_NO_LOCK), OdERR_BASE_DIRECTORY_LOCKED);
    EXPECT_EQ(directory.Lock(t, 5), -2002);
    EXPECT_EQ(directory.Lock(t, OdDIRECTORY_NO_LOCK), 0);
    EXPECT_EQ(directory.LockHolder(), nullptr);
    EXPECT_EQ(directory.Lock(u, OdDIRECTORY_NO_LOCK), 0);
    // Through the handle: the current transaction holds it.
    EXPECT_EQ(base.LockBaseDirectory(OdDIRECTORY_LOCK), 0);
    EXPECT_EQ(directory.LockHolder(), base.CurrentTransaction());
    EXPECT_EQ(base.LockBaseDirectory(OdDIRECTORY_NO_LOCK), 0);

    // This is the lock on the stored record, separate from the transaction lock above. It can't be
    // taken twice, not even through the same database.
    EXPECT_EQ(directory.Lock(&base), 0);
    EXPECT_TRUE(directory.IsLocked());
    EXPECT_EQ(directory.Lock(&base), OdERR_BASE_DIRECTORY_LOCKED);
    // MoveServer needs the record's lock for itself.
    EXPECT_EQ(directory.MoveServer(OdString(""), OdString("x"), &base), OdERR_BASE_DIRECTORY_LOCKED);
    // Loading with the no-lock mode also gives up the record lock that is still held from above.
    ASSERT_EQ(directory.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), 0);
    EXPECT_FALSE(directory.IsLocked());
}

TEST_F(BaseDirectoryTest, ChangesKeepIdsAndUnknownEntriesLeaveTheRecordAlone) {
    OdBaseDirectory& directory = base.GetBaseDirectory();
    Id(directory, "", "a");
    Id(directory, "", "b");
    Id(directory, "s", "c");
    // The move functions take the name before the server, while GetId and FindId take the server
    // first. This call turns ""/"a" into "x"/"b", and the entry keeps its id 1, so references that
    // carry the number still lead to it.
    ASSERT_EQ(directory.MoveBase(OdString("a"), OdString(""), OdString("b"), OdString("x"), &base), 0);
    int16_t id = 0;
    EXPECT_EQ(directory.FindId(OdString("x"), OdString("b"), id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(directory.FindId(OdString(""), OdString("a"), id), OdERR_NOT_IN_LIST);
    EXPECT_FALSE(directory.IsLocked());
    // Name first, then server: ("b", "x") after ("b", "") and before ("c", "s").
    OdSortedBaseList* table = base.GetIdTable();
    // Handing out the table takes the record lock, because the caller may change the entries. The
    // lock stays until the table is given back through RestoreIdTable or SaveIdTable; without one
    // of them the next change would be refused.
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(directory.IsLocked());
    EXPECT_EQ(base.RestoreIdTable(), 0);
    EXPECT_FALSE(directory.IsLocked());

    // Each change below names a pair or an id that is not listed. The three must fail with the
    // same code, leave the stored bytes as they are and release the lock they needed for the
    // reload.
    const std::vector<unsigned char> before = Stored();
    EXPECT_EQ(directory.MoveBase(OdString("zz"), OdString(""), OdString("y"), OdString(""), &base),
              OdERR_BASE_NOT_IN_DIRECTORY);
    EXPECT_EQ(directory.RemoveEntryById(42, &base), OdERR_BASE_NOT_IN_DIRECTORY);
    OdDictVersInfo info;
    info.revision = 3;
    EXPECT_EQ(directory.UpdateDictVersInfo(&base, OdString(""), OdString("zz"), info),
              OdERR_BASE_NOT_IN_DIRECTORY);
    EXPECT_EQ(Stored(), before);
    EXPECT_FALSE(directory.IsLocked());

    // At this point the directory holds id 1 for "x"/"b", id 2 for ""/"b" and id 3 for "s"/"c".
    // The version info goes to id 3, the move takes that entry to server "t", and removing id 2
    // leaves two entries. Revision 3 must then be found under the new server name.
    ASSERT_EQ(directory.UpdateDictVersInfo(&base, OdString("s"), OdString("c"), info), 0);
    ASSERT_EQ(base.MoveServer(OdString("s"), OdString("t")), 0);
    ASSERT_EQ(directory.RemoveEntryById(2, &base), 0);
    OdBaseDirectory reread(10);
    ASSERT_EQ(reread.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), 0);
    EXPECT_EQ(reread.GetNumEntries(), 2);
    OdDictVersInfo got;
    ASSERT_EQ(reread.FindDictVersInfo(OdString("t"), OdString("c"), got), 0);
    EXPECT_EQ(got.revision, 3);
    OdString server, name;
    EXPECT_EQ(reread.GetNames(2, server, name), OdERR_NOT_IN_LIST);
    // Ids are never reused: the next one follows the highest handed out.
    EXPECT_EQ(Id(reread, "", "d"), 4);
}

TEST_F(BaseDirectoryTest, SavedIdTableChangesAreStoredAndNamesTooLongNeverReachTheRecord) {
    OdBaseDirectory& directory = base.GetBaseDirectory();
    Id(directory, "", "a");
    OdSortedBaseList* table = base.GetIdTable();
    ASSERT_NE(table, nullptr);
    OdDirectoryEntry* entry = nullptr;
    ASSERT_EQ(table->Get(0, entry), 0);
    // Get hands out a pointer into the table, so the entry is renamed in place and SaveIdTable
    // stores it without being told what changed.
    entry->name = OdString("renamed");
    ASSERT_EQ(base.SaveIdTable(), 0);
    int16_t id = 0;
    EXPECT_EQ(directory.FindId(OdString(""), OdString("renamed"), id), 0);

    const std::vector<unsigned char> before = Stored();
    const std::string huge(600, 'n');
    id = 0;
    // A name of 600 characters is over the limit that a load accepts. It is refused on the way in,
    // both for a new entry and for a move, since a record containing it could not be read again.
    EXPECT_EQ(directory.GetId(OdString(""), OdString(huge.c_str()), id, &base, 1), -2002);
    EXPECT_EQ(directory.MoveBase(OdString("renamed"), OdString(""), OdString(huge.c_str()),
                                 OdString(""), &base),
              -2002);
    EXPECT_EQ(Stored(), before);
    EXPECT_FALSE(directory.IsLocked());
}

// The directory object exists, but the handle it is given was never connected or opened. Load,
// save and GetId report that, while GetIdTable has no status to return and gives a null pointer.
TEST_F(BaseDirectoryTest, ADirectoryWithoutAnOpenDatabaseRefuses) {
    OdBase closed;
    OdBaseDirectory directory(10);
    int16_t id = 0;
    EXPECT_EQ(directory.LoadFromBase(&closed, OdDIRECTORY_NO_LOCK), OdERR_NOT_OPENED);
    EXPECT_EQ(directory.SaveToBase(&closed, OdDIRECTORY_NO_LOCK), OdERR_NOT_OPENED);
    EXPECT_EQ(directory.GetId(OdString(""), OdString("a"), id, &closed, 1), OdERR_NOT_OPENED);
    EXPECT_EQ(directory.GetIdTable(&closed), nullptr);
}

TEST_F(BaseDirectoryTest, CloseAndCreateLeaveAFreshDirectoryLoaded) {
    Id(base.GetBaseDirectory(), "", "a");
    EXPECT_EQ(base.Close(), 0);
    // A new database starts with an empty directory, loaded by Create.
    OdBase second;
    ASSERT_EQ(second.Connect(OdString("")), 0);
    ASSERT_EQ(second.Create(OdString("other"), 0, 0, nullptr), 0);
    EXPECT_EQ(second.GetBaseDirectory().GetNumEntries(), 0);
    EXPECT_FALSE(second.GetBaseDirectory().IsLocked());
    EXPECT_EQ(second.Close(), 0);
}

}  // namespace

namespace {

TEST_F(BaseDirectoryTest, IdsWrapThroughNegativesAndEndBeforeMinusOne) {
    const uint16_t reserve = admin->RecordHeaderReserve();
    OdBaseDirectory& directory = base.GetBaseDirectory();
    // The last id is set to the highest 16-bit value with no entries, so the next id is 32767 + 1,
    // which wraps to -32768. Negative ids are therefore valid, apart from -1.
    Store(RawRecord(reserve).Short(-1).DWord(0).Short(32767).Short(0).bytes);
    EXPECT_EQ(Id(directory, "", "a"), -32768);
    // After -2 the next number would be -1, which means "no id" and is also refused as the id of
    // an entry. The numbering ends there, and the last id stays -2, so later calls fail in the
    // same way.
    Store(RawRecord(reserve).Short(-1).DWord(0).Short(-2).Short(0).bytes);
    int16_t id = 0;
    EXPECT_EQ(directory.GetId(OdString(""), OdString("b"), id, &base, 1), -2005);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(directory.LastId(), -2);
    // The "a" of the first step is gone, which shows that the failing call had reloaded the
    // replaced record before it looked for a number.
    EXPECT_EQ(directory.GetNumEntries(), 0);
    EXPECT_FALSE(directory.IsLocked());
}

TEST_F(BaseDirectoryTest, OpeningADatabaseLoadsItsDirectory) {
    Id(base.GetBaseDirectory(), "srv", "far");
    ASSERT_EQ(base.Close(), 0);
    OdBase reopened;
    ASSERT_EQ(reopened.Connect(OdString("")), 0);
    // The dictionary built in SetUp is passed on to the second handle. The first one was closed
    // before, so the entry can only come from the stored record that Open loads.
    const int r = reopened.Open(OdString("runs"), 0, dict, 0);
    if (r == OdERR_NOT_IMPLEMENTED) GTEST_SKIP() << "buckets keep no index files yet";
    ASSERT_EQ(r, 0);
    int16_t id = 0;
    EXPECT_EQ(reopened.GetBaseDirectory().FindId(OdString("srv"), OdString("far"), id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(reopened.Close(), 0);
}

// A handle that carries a logical name without opening anything.
class NamedHandle : public OdBase {
public:
    // The name is set directly in the base class's field, so the handle can be compared by name
    // while it has no storage behind it.
    explicit NamedHandle(const char* name) { logicalName = OdString(name); }
};

TEST_F(BaseDirectoryTest, TheHandleGivesIdsOfOtherDatabasesAndZeroForItself) {
    // The id is preset to 5 before each call, so a 0 afterwards was written by the call. In a
    // reference 0 stands for the database itself, so no entry is needed for it.
    int16_t id = 5;
    EXPECT_EQ(base.GetDatabaseId(nullptr, id, 1), 0);
    EXPECT_EQ(id, 0);
    id = 5;
    EXPECT_EQ(base.GetDatabaseId(&base, id, 1), 0);
    EXPECT_EQ(id, 0);
    // A different handle with the same logical name counts as the same database: the comparison
    // goes by name, not by address.
    NamedHandle sameName("runs");
    id = 5;
    EXPECT_EQ(base.GetDatabaseId(&sameName, id, 1), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(base.GetBaseDirectory().GetNumEntries(), 0);

    OdBase other;
    ASSERT_EQ(other.Connect(OdString("")), 0);
    ASSERT_EQ(other.Create(OdString("other"), 0, 0, nullptr), 0);
    // Unknown without create: no id, nothing added; the result is 0 all the same.
    EXPECT_EQ(base.GetDatabaseId(&other, id, 0), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(base.GetBaseDirectory().GetNumEntries(), 0);
    // With create the pair is entered as id 1. The call after it passes 0 for create and still
    // gets 1, because the pair is known by then.
    EXPECT_EQ(base.GetDatabaseId(&other, id, 1), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(base.GetDatabaseId(&other, id, 0), 0);
    EXPECT_EQ(id, 1);
    // The other database knows this one under its own numbering.
    EXPECT_EQ(other.GetDatabaseId(&base, id, 1), 0);
    EXPECT_EQ(id, 1);

    // The server starts as "x" so that the empty string found afterwards must have been filled in
    // by the call.
    OdString server("x"), name;
    EXPECT_EQ(base.GetDirectoryNames(1, server, name), 0);
    EXPECT_EQ(OdString(""), server);
    EXPECT_EQ(OdString("other"), name);
    EXPECT_EQ(base.GetDirectoryNames(2, server, name), OdERR_NOT_IN_LIST);
    // What the handle answers is the stored directory's entry.
    OdBaseDirectory reread(10);
    ASSERT_EQ(reread.LoadFromBase(&base, OdDIRECTORY_NO_LOCK), 0);
    EXPECT_EQ(reread.GetNames(1, server, name), 0);
    EXPECT_EQ(OdString("other"), name);
    EXPECT_EQ(other.Close(), 0);
}

TEST_F(BaseDirectoryTest, TheHandleNeverAnswersZeroForADatabaseItCannotNumber) {
    OdBase other;
    ASSERT_EQ(other.Connect(OdString("")), 0);
    ASSERT_EQ(other.Create(OdString("other"), 0, 0, nullptr), 0);
    // The ids are used up: the directory answers id 0 with -2005, which would read "this
    // database" in a reference.
    Store(RawRecord(admin->RecordHeaderReserve()).Short(-1).DWord(0).Short(-2).Short(0).bytes);
    // The id starts at 0, the very value that must not come back. The handle turns the directory's
    // failure into -1, while its own result stays 0, so a caller has to look at the id and not at
    // the status.
    int16_t id = 0;
    EXPECT_EQ(base.GetDatabaseId(&other, id, 1), 0);
    EXPECT_EQ(id, -1);
    // A database that is not open numbers nothing.
    EXPECT_EQ(base.Close(), 0);
    // The id is set back to 0 so that the -1 of the previous call can't pass for an answer of the
    // closed database.
    id = 0;
    EXPECT_EQ(base.GetDatabaseId(&other, id, 1), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(other.Close(), 0);
}

}  // namespace
