// Object-state records: what they report of an object's locks, watches and clients, what an
// asker who is no administrator may see of other clients, and their message forms over a queue
// of typed values at each protocol version, damaged messages included.
#include <odcore/odconnect.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjstate.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A message of the client/server layer carried by a typed queue, with the protocol version the
// partner speaks.
class QueueMessage : public OdClientServerComm {
public:
    // The version stays fixed for the life of the message, so a record written through it and read
    // back through it meets the same protocol version on both sides.
    explicit QueueMessage(uint16_t version) : version(version) {}
    // The queue's result is passed on unchanged. The tests rely on 0 for success and on anything
    // else when too little is left to read.
    int GetData(void* destination, char type, uint32_t count) override {
        return queue.SmartGet(type, destination, count);
    }
    int PutData(const void* source, char type, uint32_t count) override {
        return queue.SmartPut(type, source, count);
    }
    uint16_t GetProtocolVersion() const override { return version; }
    // Makes the written values readable from their start.
    void Rewind() { queue.Seek(0, 0, nullptr); }
    // Lets a test take the full length of a written record, and prove that a refused write put
    // nothing into the queue.
    int32_t Size() const { return queue.Size(); }

    // Public because CopyPrefix has to reach past the typed interface to the raw bytes.
    SmartMemQueue queue;
    uint16_t version;
};

// The first count bytes of a message, as a partner that broke off would leave them.
void CopyPrefix(QueueMessage& from, QueueMessage& to, int32_t count) {
    // The base class Put is named explicitly so that the bytes are copied raw, type marks
    // included, instead of being wrapped as a new typed value. Seek also leaves the source at its
    // start, so the same message can be cut again and read afterwards without another Rewind. A
    // count of 0 copies nothing and leaves an empty message.
    if (count > 0) to.queue.MemQueue::Put(from.queue.Seek(0, 0, nullptr), uint32_t(count));
    to.Rewind();
}

// Connected clients by transaction.
class Directory : public OdStateClientDirectory {
public:
    // For an unknown transaction, such as 30, client is left as the caller passed it, and only the
    // result tells that nothing was found.
    bool FindClient(uint32_t transaction, OdStateClient& client) const override {
        auto found = clients.find(transaction);
        if (found == clients.end()) return false;
        client = found->second;
        return true;
    }
    std::map<uint32_t, OdStateClient> clients;
};

// The administrator flag decides whether this client sees others. The user number is compared with
// the user of a lock before userName is shown.
OdStateClient Client(uint32_t number, const char* name, int16_t user, const char* userName,
                     bool administrator) {
    OdStateClient client;
    client.number = number;
    client.name = OdString(name);
    client.user = user;
    client.userName = OdString(userName);
    client.administrator = administrator;
    return client;
}

// All references share one class, so low alone tells the test objects apart.
OdRef Ref(uint32_t low) { return OdRef(OdObjId(0, low), 0, OdClassId(60, 1)); }

// Transactions 7 and 8 belong to client 11 (user 4, "anna"), 9 to client 12 (user 5, the
// administrator "root"); transaction 30 to no connected client.
class ObjectStateTest : public testing::Test {
protected:
    // The directory is only filled here. A test that needs clients resolved must hand it to the
    // manager with SetClientDirectory before it asks. Two transactions for client 11 let a test
    // ask as the lock holder's client without being the locking transaction.
    ObjectStateTest() {
        directory.clients[7] = Client(11, "alpha", 4, "anna", false);
        directory.clients[8] = Client(11, "alpha", 4, "anna", false);
        directory.clients[9] = Client(12, "admin console", 5, "root", true);
    }
    // Answers the registration result: OdNEW_OBJECT_DESC when this is the first use of the object,
    // otherwise another code that is not negative on success. The descriptor is not handed out;
    // tests that need it look it up with SearchInfo.
    int Lock(uint32_t low, uint32_t t, uint16_t mode, int16_t user = OdUSER_ANY,
             uint8_t persistent = 0) {
        OdLockDesc lock(mode, OdFLAT, t, user);
        lock.persistent = persistent;
        OdObjDesc* descriptor = nullptr;
        return manager.RegisterClient(Ref(low), t, descriptor, &lock, nullptr, 0, 1, nullptr,
                                      nullptr);
    }
    // Unlike Lock, this passes no lock, so the transaction becomes a user of the object through
    // its watch alone. The callback number is what the watch records later report as
    // callbackTarget.
    int Watch(uint32_t low, uint32_t t, uint16_t mode, uint32_t callback) {
        OdWatchSpec spec(mode, OdSHALLOW);
        OdWatchDesc watch(&spec, t);
        watch.callbackId = callback;
        watch.origin = Ref(low);
        OdObjDesc* descriptor = nullptr;
        return manager.RegisterClient(Ref(low), t, descriptor, nullptr, &watch, 0, 1, nullptr,
                                      nullptr);
    }
    // Fills the record as transaction asker asks.
    int Ask(uint32_t low, OdObjectState& state, uint32_t asker) {
        // GetObjectInfo takes no asker; it judges visibility by the manager's current transaction,
        // so that must be set first. It stays set after the call.
        manager.SetCurrentTransaction(asker);
        return manager.GetObjectInfo(Ref(low), &state, nullptr);
    }

    OdObjMgr manager{nullptr};
    Directory directory;
};

TEST_F(ObjectStateTest, AnObjectNobodyLocksOrWatchesReportsNoLockAndEmptyLists) {
    OdObjDesc* descriptor = nullptr;
    // Registering with neither lock nor watch still creates the descriptor and makes transaction 7
    // a user of the object. That is why the client count below is 1 while both lists are empty.
    ASSERT_EQ(manager.RegisterClient(Ref(5), 7, descriptor, nullptr, nullptr, 0, 1, nullptr,
                                     nullptr),
              OdNEW_OBJECT_DESC);
    OdObjStateMaxLock strongest;
    OdObjStateLockList locks;
    OdObjStateWatchList watches;
    OdObjStateObjectInfo info;
    // The same call serves all four kinds of request; the record passed in decides what is filled.
    for (OdObjectState* state : {static_cast<OdObjectState*>(&strongest),
                                 static_cast<OdObjectState*>(&locks),
                                 static_cast<OdObjectState*>(&watches),
                                 static_cast<OdObjectState*>(&info)})
        ASSERT_EQ(Ask(5, *state, 7), 0);
    EXPECT_EQ(strongest.mode, OdLOCK_NONE);
    EXPECT_EQ(locks.GetCount(), 0);
    EXPECT_EQ(watches.GetCount(), 0);
    EXPECT_EQ(info.locks.GetCount(), 0);
    EXPECT_EQ(info.watches.GetCount(), 0);
    EXPECT_EQ(info.GetClientCount(), 1);
    // Entry records are no request; an object nobody uses has no state.
    OdObjStateLockEntry lockEntry;
    OdObjStateWatchEntry watchEntry;
    EXPECT_EQ(Ask(5, lockEntry, 7), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(Ask(5, watchEntry, 7), OdERR_ILLEGAL_PARAM);
    // Object 6 was never registered, which is an error and not an empty answer as for object 5.
    EXPECT_EQ(Ask(6, strongest, 7), OdERR_NO_OBJECT_ENTRY);
}

TEST_F(ObjectStateTest, OtherClientsAreShownOnlyToAnAdministrator) {
    // Without the directory the manager could not turn transactions into client names. The lock's
    // user 4 is also the user of client 11, so the user name may be shown; the watch finds the
    // descriptor already there and answers 0.
    manager.SetClientDirectory(&directory);
    ASSERT_EQ(Lock(5, 7, OdLOCK_WRITE, 4, 1), OdNEW_OBJECT_DESC);
    ASSERT_EQ(Watch(5, 9, OdWATCH_STORE, 70), 0);
    struct Case {
        const char* who;
        uint32_t asker;
        bool seesLockHolder;   // client 11's lock
        bool seesWatcher;      // client 12's watch
    };
    // Transaction 8 belongs to client 11 like the lock's transaction 7, so it sees the lock holder
    // but not client 12. Transaction 9 is the administrator's and sees both. Transaction 30
    // resolves to no client and sees neither, yet its requests still succeed.
    const Case cases[] = {
        {"the holder's own client, another transaction", 8, true, false},
        {"the administrator", 9, true, true},
        {"a transaction of no connected client", 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        OdObjStateMaxLock strongest;
        ASSERT_EQ(Ask(5, strongest, c.asker), 0);
        EXPECT_EQ(strongest.mode, OdLOCK_WRITE);  // the lock itself is always reported
        EXPECT_EQ(strongest.persistent, 1);
        // A hidden holder reads as zero words and empty names. When shown, the transaction is the
        // 7 that placed the lock, even if 8 is asking.
        EXPECT_EQ(strongest.clientId.clientWord, c.seesLockHolder ? 11u : 0u);
        EXPECT_EQ(strongest.clientId.transactionWord, c.seesLockHolder ? 7u : 0u);
        EXPECT_STREQ(strongest.clientName.StrGet(), c.seesLockHolder ? "alpha" : "");
        EXPECT_STREQ(strongest.userName.StrGet(), c.seesLockHolder ? "anna" : "");

        OdObjStateLockList locks;
        ASSERT_EQ(Ask(5, locks, c.asker), 0);
        // Hiding blanks the identity inside an entry but never drops the entry, so the count is
        // the same for each asker.
        ASSERT_EQ(locks.GetCount(), 1);
        EXPECT_STREQ(locks.GetLockEntry(0)->clientName.StrGet(), c.seesLockHolder ? "alpha" : "");
        EXPECT_EQ(locks.GetLockEntry(0)->clientId.transactionWord, c.seesLockHolder ? 7u : 0u);

        OdObjStateWatchList watches;
        ASSERT_EQ(Ask(5, watches, c.asker), 0);
        ASSERT_EQ(watches.GetCount(), 1);
        // The callback target is no part of the client's identity and is reported even to
        // transaction 30.
        EXPECT_EQ(watches.GetWatchEntry(0)->callbackTarget, 70u);
        EXPECT_EQ(watches.GetWatchEntry(0)->clientId.clientWord, c.seesWatcher ? 12u : 0u);
        EXPECT_STREQ(watches.GetWatchEntry(0)->clientName.StrGet(),
                     c.seesWatcher ? "admin console" : "");

        OdObjStateObjectInfo info;
        ASSERT_EQ(Ask(5, info, c.asker), 0);
        ASSERT_EQ(info.GetClientCount(), 2);  // one entry per user of the object, always
        for (short i = 0; i < 2; ++i) {
            OdString name;
            OdClientId id;
            ASSERT_EQ(info.GetClientName(name, id, i), 0);
            // The entry is recognised by its transaction, so the order of the two does not matter.
            // For asker 8 the lock's entry shows 7 and is skipped, while the watcher's shows 0,
            // falls to seesWatcher, which is false, and must be blank throughout. For asker 30
            // both read 0 and both are checked.
            const bool shown = id.transactionWord == 7 ? c.seesLockHolder : c.seesWatcher;
            if (!shown) {
                EXPECT_EQ(id.clientWord, 0u);
                EXPECT_EQ(id.transactionWord, 0u);
                EXPECT_EQ(name.Len(), 0u);
            }
        }
    }
}

TEST_F(ObjectStateTest, TheUserNameIsLeftOutWhenTheLockBelongsToAnotherUser) {
    manager.SetClientDirectory(&directory);
    ASSERT_EQ(Lock(5, 7, OdLOCK_WRITE, 6, 1), OdNEW_OBJECT_DESC);  // user 6, client's user is 4
    OdObjStateMaxLock strongest;
    // Asking as the administrator rules out hiding as the reason for the empty name. Client 11
    // logs in as user 4, so "anna" would be the wrong name for a lock held for user 6; the number
    // 6 itself is still reported.
    ASSERT_EQ(Ask(5, strongest, 9), 0);
    EXPECT_STREQ(strongest.clientName.StrGet(), "alpha");
    EXPECT_EQ(strongest.user, 6);
    EXPECT_EQ(strongest.userName.Len(), 0u);
}

// What the partner reads of a strongest lock written at each protocol version.
TEST_F(ObjectStateTest, TheStrongestLockTravelsAsTheProtocolAllows) {
    OdClientId holder;
    holder.clientWord = 11;
    holder.transactionWord = 7;
    const OdObjStateMaxLock sent(holder, OdString("alpha"), OdLOCK_WRITE, 1, 4, OdString("anna"));
    struct Case {
        uint16_t version;
        uint32_t clientWord;
        bool userFields;
    };
    // Protocol 51 carries neither the user fields nor the client word, 52 and 53 add the
    // persistent mark, user and user name, and 54 adds the client word.
    const Case cases[] = {{51, 0, false}, {52, 0, true}, {53, 0, true}, {54, 11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("protocol " + std::to_string(c.version));
        QueueMessage message(c.version);
        ASSERT_EQ(sent.PutThis(&message), 0);
        message.Rewind();
        OdObjStateMaxLock received;
        ASSERT_EQ(received.GetThis(&message), 0);
        EXPECT_EQ(received.clientId.clientWord, c.clientWord);
        // The transaction word travels at each of these versions, so below 54 the holder arrives
        // as client 0, transaction 7.
        EXPECT_EQ(received.clientId.transactionWord, 7u);
        EXPECT_STREQ(received.clientName.StrGet(), "alpha");
        EXPECT_EQ(received.mode, OdLOCK_WRITE);
        // Fields the version does not carry must arrive as defaults: 0, OdUSER_ANY and an empty
        // name.
        EXPECT_EQ(received.persistent, c.userFields ? 1 : 0);
        EXPECT_EQ(received.user, c.userFields ? 4 : OdUSER_ANY);
        EXPECT_STREQ(received.userName.StrGet(), c.userFields ? "anna" : "");
        int16_t more = 0;
        // A value left over would mean that writer and reader disagree on the layout for this
        // version, and the next record in a message would start in the wrong place.
        EXPECT_NE(message.GetData(&more, 1, 1), 0) << "the record was read to its end";
    }
}

TEST_F(ObjectStateTest, WatchListsAndObjectInformationNeedProtocol52) {
    OdObjStateWatchList watches;
    OdObjStateObjectInfo info;
    for (uint16_t version : {uint16_t{50}, uint16_t{51}}) {
        SCOPED_TRACE("protocol " + std::to_string(version));
        QueueMessage message(version);
        // Both records are empty, so the refusal comes from the version and not from their
        // contents.
        EXPECT_EQ(watches.PutThis(&message), OdERR_COMM_SERVICE_UNAVAILABLE);
        EXPECT_EQ(info.PutThis(&message), OdERR_COMM_SERVICE_UNAVAILABLE);
        EXPECT_EQ(message.Size(), 0) << "nothing is written";
        int16_t count = 3;
        // A count of 3 is planted so that a reader which consumed it before checking the version
        // would be noticed: the read further down must still find it.
        ASSERT_EQ(message.PutData(&count, 1, 1), 0);
        message.Rewind();
        EXPECT_EQ(watches.GetThis(&message), OdERR_COMM_SERVICE_UNAVAILABLE);
        EXPECT_EQ(info.GetThis(&message), OdERR_COMM_SERVICE_UNAVAILABLE);
        int16_t unread = 0;
        EXPECT_EQ(message.GetData(&unread, 1, 1), 0) << "nothing is read";
        EXPECT_EQ(unread, 3);
    }
    // A lock list travels at any version.
    QueueMessage old(51);
    OdObjStateLockList locks;
    EXPECT_EQ(locks.PutThis(&old), 0);
}

// Object information filled from a descriptor and carried at protocol 54.
class ObjectInfoMessageTest : public ObjectStateTest {
protected:
    // Builds one record with a value in nearly every part and writes it once; the tests then only
    // read. Each step depends on the one before, since SearchInfo and Ask need the descriptor the
    // first Lock creates.
    void SetUp() override {
        manager.SetClientDirectory(&directory);
        ASSERT_EQ(Lock(5, 7, OdLOCK_WRITE, 4, 1), OdNEW_OBJECT_DESC);
        // Same transaction, mode and user, so it raises the count of the existing entry instead of
        // adding a second one.
        ASSERT_GE(Lock(5, 7, OdLOCK_WRITE, 4, 1), 0);  // the same lock again: count 2
        ASSERT_EQ(Watch(5, 9, OdWATCH_STORE | OdWATCH_DELETE, 70), 0);
        OdObjDesc* descriptor = nullptr;
        ASSERT_EQ(manager.SearchInfo(Ref(5), descriptor), 0);
        // The references become the sub-objects of the record and keep their order, so index 1 is
        // object 8.
        descriptor->AddRef(Ref(6), 0);
        descriptor->AddRef(Ref(8), 0);
        descriptor->properties = 0x0030;
        // Asked as the administrator, because any other asker would get blanked names and the
        // message would carry them blank.
        ASSERT_EQ(Ask(5, sent, 9), 0);
        ASSERT_EQ(sent.PutThis(&message), 0);
        message.Rewind();
    }
    OdObjStateObjectInfo sent;
    // Protocol 54, since at 53 the client words would arrive as 0.
    QueueMessage message{54};
};

TEST_F(ObjectInfoMessageTest, ComesBackWhole) {
    OdObjStateObjectInfo received;
    ASSERT_EQ(received.GetThis(&message), 0);
    EXPECT_EQ(received.object.GetRef().GetObjId().GetLow(), 5u);
    // Transactions 7 and 9. The repeated lock adds no further client.
    ASSERT_EQ(received.GetClientCount(), 2);
    for (short i = 0; i < 2; ++i) {
        OdString sentName, gotName;
        OdClientId sentId, gotId;
        // Both sides are read at the same index, so the order of the clients has to survive the
        // journey too.
        ASSERT_EQ(sent.GetClientName(sentName, sentId, i), 0);
        ASSERT_EQ(received.GetClientName(gotName, gotId, i), 0);
        EXPECT_EQ(gotName, sentName);
        EXPECT_EQ(gotId.clientWord, sentId.clientWord);
        EXPECT_EQ(gotId.transactionWord, sentId.transactionWord);
    }
    ASSERT_EQ(received.GetSubObjectCount(), 2);
    EXPECT_EQ(received.GetSubObject(1).GetRef().GetObjId().GetLow(), 8u);
    ASSERT_EQ(received.locks.GetCount(), 1);
    const OdObjStateLockEntry& lock = *received.locks.GetLockEntry(0);
    EXPECT_EQ(lock.count, 2u);
    EXPECT_EQ(lock.mode, OdLOCK_WRITE);
    EXPECT_EQ(lock.persistent, 1);
    EXPECT_EQ(lock.user, 4);
    EXPECT_STREQ(lock.userName.StrGet(), "anna");
    EXPECT_EQ(lock.clientId.clientWord, 11u);
    ASSERT_EQ(received.watches.GetCount(), 1);
    const OdObjStateWatchEntry& watch = *received.watches.GetWatchEntry(0);
    // The mode is a set of bits and must arrive with both of them.
    EXPECT_EQ(watch.mode, OdWATCH_STORE | OdWATCH_DELETE);
    EXPECT_EQ(watch.depth, OdSHALLOW);
    EXPECT_EQ(watch.callbackTarget, 70u);
    EXPECT_EQ(watch.target.GetRef().GetObjId().GetLow(), 5u);
    EXPECT_EQ(watch.clientId.clientWord, 12u);
    EXPECT_EQ(received.properties, 0x0030);
    EXPECT_EQ(received.copyState, 0);
}

TEST_F(ObjectInfoMessageTest, AMessageCutAnywhereIsAnErrorAndReadingAgainReplacesTheLists) {
    const int32_t whole = message.Size();
    // Runs through each proper prefix, from the empty message to one byte short of the whole. The
    // full length is left out because it would read without error.
    for (int32_t cut = 0; cut < whole; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        QueueMessage shortened(54);
        CopyPrefix(message, shortened, cut);
        OdObjStateObjectInfo received;
        EXPECT_NE(received.GetThis(&shortened), 0);
        // Whatever was read is whole: no entry is half there.
        for (short i = 0; i < received.locks.GetCount(); ++i)
            EXPECT_EQ(received.locks.GetLockEntry(i)->count, 2u);
    }
    // A record read twice holds what the second message said, not both.
    OdObjStateObjectInfo received;
    // The message stands at its start here because CopyPrefix sought it there on each pass.
    ASSERT_EQ(received.GetThis(&message), 0);
    message.Rewind();
    ASSERT_EQ(received.GetThis(&message), 0);
    // Still 2 and not 4: each list is emptied before it is filled again.
    EXPECT_EQ(received.GetClientCount(), 2);
    EXPECT_EQ(received.GetSubObjectCount(), 2);
    EXPECT_EQ(received.locks.GetCount(), 1);
    EXPECT_EQ(received.watches.GetCount(), 1);
}

TEST_F(ObjectStateTest, ANegativeCountInAMessageIsRefused) {
    QueueMessage message(54);
    const int16_t count = -4;
    // A lock list starts with its 16-bit count, so this one value is enough to reach the check; no
    // entries need to follow.
    ASSERT_EQ(message.PutData(&count, 1, 1), 0);
    message.Rewind();
    OdObjStateLockList locks;
    EXPECT_EQ(locks.GetThis(&message), OdERR_ILLEGAL_PARAM);
    // The refused count leaves the list empty and usable.
    EXPECT_EQ(locks.GetCount(), 0);
    EXPECT_EQ(locks.GetThis(nullptr), OdERR_ILLEGAL_PARAM);
}

}  // namespace
