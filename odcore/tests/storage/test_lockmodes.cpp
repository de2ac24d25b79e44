// The lock vocabulary: mode slots, compatibility and access rules, set codes of lock and watch
// requests, and the entry records' parent lists.
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>

#include <gtest/gtest.h>

namespace {

// One row serves both directions, so the table can only pass if words and slots pair one to one.
struct SlotCase {
    uint16_t mode;
    int slot;
};

// Slots are table positions and do not follow lock strength: the two implicit modes take slots 6
// and 7, behind OdLOCK_EXCLUSIVE_SOLE in slot 5.
TEST(LockModes, EveryModeMapsToItsSlotAndBack) {
    const SlotCase cases[] = {
        {OdLOCK_READ_SHARED, 0}, {OdLOCK_READ, 1},           {OdLOCK_WRITE, 2},
        {OdLOCK_DELETE, 3},      {OdLOCK_EXCLUSIVE, 4},      {OdLOCK_EXCLUSIVE_SOLE, 5},
        {OdLOCK_WRITE_IMPLICIT, 6}, {OdLOCK_DELETE_IMPLICIT, 7},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(OdLockModeToSlot(c.mode), c.slot);
        EXPECT_EQ(OdSlotToLockMode(c.slot), c.mode);
    }
    // Outside the table: the no-lock word both ways (the assertion is configured silent here).
    EXPECT_EQ(OdSlotToLockMode(9), OdLOCK_NONE);
    EXPECT_EQ(OdSlotToLockMode(-1), OdLOCK_NONE);
    // No lock and slot -1 map to each other, so the result must be checked before it is used as an
    // index.
    EXPECT_EQ(OdLockModeToSlot(OdLOCK_NONE), -1);
}

// Strength is compared on the lock words, not on slots. OdLOCK_WRITE_IMPLICIT has slot 6 but ranks
// between OdLOCK_WRITE (slot 2) and OdLOCK_DELETE (slot 3). The strict comparison also rejects two
// modes that share a word.
TEST(LockModes, LargerWordIsStrongerLock) {
    const uint16_t order[] = {OdLOCK_READ_SHARED, OdLOCK_READ,   OdLOCK_WRITE,
                              OdLOCK_WRITE_IMPLICIT, OdLOCK_DELETE, OdLOCK_DELETE_IMPLICIT,
                              OdLOCK_EXCLUSIVE, OdLOCK_EXCLUSIVE_SOLE};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]);
}

TEST(LockModes, CompatibilityIsSymmetricOverTheEightModes) {
    for (int a = 0; a < OdNUMLOCKMODES; ++a) {
        for (int b = 0; b < OdNUMLOCKMODES; ++b) {
            // The owners differ on purpose: with equal owners the owner rule would answer and the
            // modes would not be compared.
            OdLockEntry held(OdSlotToLockMode(a), 1);
            OdLockEntry asked(OdSlotToLockMode(b), 2);
            SCOPED_TRACE(testing::Message() << a << " / " << b);
            EXPECT_EQ(held.IsCompatible(asked), asked.IsCompatible(held));
        }
    }
    // Kind 0 goes with 0, 1, 2; kind 1 with 0, 1; kind 2 with 0; 3, 4, 5 with nothing.
    EXPECT_EQ(OdLockEntry(OdLOCK_READ_SHARED, 1).IsCompatible(OdLockEntry(OdLOCK_WRITE, 2)), 1);
    EXPECT_EQ(OdLockEntry(OdLOCK_READ, 1).IsCompatible(OdLockEntry(OdLOCK_READ, 2)), 1);
    EXPECT_EQ(OdLockEntry(OdLOCK_WRITE, 1).IsCompatible(OdLockEntry(OdLOCK_READ, 2)), -1);
    EXPECT_EQ(OdLockEntry(OdLOCK_DELETE, 1).IsCompatible(OdLockEntry(OdLOCK_READ_SHARED, 2)),
              -1);
}

// The answer has three values: 1 for modes that go together, -1 for a conflict, and 0 when both
// entries have the same owner. Two exclusive locks of owner 7 give 0, although their modes alone
// would conflict.
TEST(LockModes, OwnerRuleComesBeforeTheModeRule) {
    EXPECT_EQ(OdLockEntry(OdLOCK_READ_SHARED, 1).IsCompatible(OdLockEntry(OdLOCK_WRITE, 2)), 1);
    EXPECT_EQ(OdLockEntry(OdLOCK_WRITE, 1).IsCompatible(OdLockEntry(OdLOCK_READ, 2)), -1);
    EXPECT_EQ(OdLockEntry(OdLOCK_EXCLUSIVE, 7).IsCompatible(OdLockEntry(OdLOCK_EXCLUSIVE, 7)),
              0);
}

// The owner stays 0 because a persistent lock is matched by its user and not by a transaction.
OdLockEntry Persistent(uint16_t mode, int16_t user) {
    OdLockEntry entry(mode, 0);
    entry.persistent = 1;
    entry.user = user;
    return entry;
}

TEST(LockModes, PersistentLocksBelongToUsers) {
    OdLockEntry mine = Persistent(OdLOCK_EXCLUSIVE, 5);
    // Owner 9 differs from the persistent entry's owner 0, so only the shared user 5 can produce
    // the 0 below.
    OdLockEntry sameUser(OdLOCK_EXCLUSIVE, 9);
    sameUser.user = 5;
    EXPECT_EQ(mine.IsCompatible(sameUser), 0);
    OdLockEntry otherUser(OdLOCK_READ_SHARED, 9);
    otherUser.user = 6;
    EXPECT_EQ(mine.IsCompatible(otherUser), -1);  // mode rule: kind 4 goes with nothing
    EXPECT_EQ(Persistent(OdLOCK_READ_SHARED, 5).IsCompatible(otherUser), 1);
    // Both entries have owner 0, yet the result is -1: equal zero owners do not make two
    // persistent locks one holder, and users 5 and 6 leave the decision to the modes.
    EXPECT_EQ(mine.IsCompatible(Persistent(OdLOCK_READ_SHARED, 6)), -1);
    // OdUSER_ANY matches user 6 as its own, so even an exclusive lock answers 0.
    EXPECT_EQ(Persistent(OdLOCK_EXCLUSIVE, OdUSER_ANY).IsCompatible(otherUser), 0);
}

TEST(LockModes, AccessAgainstAnotherOwnersEntry) {
    OdLockEntry shared(OdLOCK_READ_SHARED, 1);
    // The arguments after the access are the asking owner and user. Owner 2 is not the holder, so
    // the held mode decides: shared read admits a write but no delete, write admits only a read,
    // and exclusive refuses even the read.
    EXPECT_EQ(shared.CheckAccess(OdACCESS_WRITE, 2, OdUSER_ANY), 1);
    EXPECT_EQ(shared.CheckAccess(OdACCESS_DELETE, 2, OdUSER_ANY), -1);
    OdLockEntry write(OdLOCK_WRITE, 1);
    EXPECT_EQ(write.CheckAccess(OdACCESS_READ, 2, OdUSER_ANY), 1);
    EXPECT_EQ(write.CheckAccess(OdACCESS_WRITE, 2, OdUSER_ANY), -1);
    EXPECT_EQ(OdLockEntry(OdLOCK_EXCLUSIVE, 1).CheckAccess(OdACCESS_READ, 2, OdUSER_ANY), -1);
    // The holder itself: read allowed, write and delete left to the other entries.
    EXPECT_EQ(write.CheckAccess(OdACCESS_READ, 1, OdUSER_ANY), 1);
    EXPECT_EQ(write.CheckAccess(OdACCESS_WRITE, 1, OdUSER_ANY), 0);
    EXPECT_EQ(write.CheckAccess(OdACCESS_DELETE, 1, OdUSER_ANY), 0);
}

// A plain read (access 0) passes every entry, whatever its mode and whoever holds it: the
// buckets grant it without consulting their class locks while authorization is off
// (OdLocalBucket::AccessNeedsTest), which is right only as long as this holds.
TEST(LockModes, APlainReadPassesEveryEntry) {
    struct Holder {
        const char* who;
        bool persistent;
        uint32_t owner;
        int16_t user;
    };
    const Holder holders[] = {
        {"the reader's own transaction", false, 1, OdUSER_ANY},
        {"another transaction", false, 2, OdUSER_ANY},
        {"the reader's user, persistently", true, 0, 5},
        {"another user, persistently", true, 0, 6},
        {"any user, persistently", true, 0, OdUSER_ANY},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.who);
        for (int slot = 0; slot < OdNUMLOCKMODES; ++slot) {
            SCOPED_TRACE(slot);
            // Persistent() takes no owner, so the owner column counts only for the transaction
            // rows.
            OdLockEntry entry = h.persistent ? Persistent(OdSlotToLockMode(slot), h.user)
                                             : OdLockEntry(OdSlotToLockMode(slot), h.owner);
            // The reader is transaction 1 of user 5, which makes the first and third rows its own
            // locks. Access 0 is not OdACCESS_READ: another owner's exclusive entry refuses that
            // one with -1 in the test above.
            EXPECT_EQ(entry.CheckAccess(0, 1, 5), 1);
        }
    }
}

TEST(LockModes, LockSetCodes) {
    uint32_t code = 0;
    // Each depth has a byte in the code and the slot picks the bit in it. Write is slot 2 and deep
    // is the top byte, so bit 24 + 2 = 26 gives 0x04000000.
    EXPECT_EQ(OdLockSpec(OdLOCK_WRITE, OdDEEP).Encode(code), 0);
    EXPECT_EQ(code, 0x04000000u);
    EXPECT_EQ(OdLockSpec(OdLOCK_WRITE_IMPLICIT, OdDEEP).Encode(code), OdERR_SET_LOCKED_TWICE);
    EXPECT_EQ(code, 0x04000000u);
    EXPECT_EQ(OdLockSpec().Encode(code), OdERR_ILLEGAL_CALL);
    // Read is slot 1 and shallow the second byte: bit 8 + 1 = 9, or 0x200, is added to the code,
    // which the two refused calls left unchanged.
    EXPECT_EQ(OdLockSpec(OdLOCK_READ, OdSHALLOW).Encode(code), 0);
    EXPECT_EQ(code, 0x04000200u);
    // A depth outside the four is refused rather than shifted out of the word.
    EXPECT_EQ(OdLockSpec(OdLOCK_READ, static_cast<OdDepthMode>(7)).Encode(code),
              OdERR_ILLEGAL_CALL);

    OdLockSpec decoded(OdLOCK_EXCLUSIVE, OdFLAT, 1);
    decoded.Decode(0x04000000);
    EXPECT_EQ(decoded.mode, OdLOCK_WRITE);
    EXPECT_EQ(decoded.depth, OdDEEP);
    EXPECT_EQ(decoded.persistent, 1);  // kept
    // Bits 8 and 9 are slots 0 and 1 of the shallow byte; the lower slot wins, so shared read
    // comes out and read is dropped.
    decoded.Decode(0x0300);
    EXPECT_EQ(decoded.mode, OdLOCK_READ_SHARED);
    EXPECT_EQ(decoded.depth, OdSHALLOW);
    decoded.Decode(0);
    EXPECT_TRUE(decoded.IsNoLock());
    // Bits 6 and 7 are the slots of the implicit modes, which Decode does not turn into a lock.
    decoded.Decode(0xC0);
    EXPECT_TRUE(decoded.IsNoLock());
}

// Watch modes are masks rather than slots: mode 3 is coded as 0x02 and decoded as 3 again, while
// 0x11 comes back unchanged. As with locks, the byte gives the depth.
TEST(LockModes, WatchSetCodes) {
    uint32_t code = 0;
    EXPECT_EQ(OdWatchSpec(3, OdFLAT).Encode(code), 0);
    EXPECT_EQ(code, 0x02u);
    EXPECT_EQ(OdWatchSpec(OdWATCH_STORE_DATA, OdFLAT).Encode(code), OdERR_SET_WATCHED_TWICE);
    // An empty watch request succeeds and adds nothing, whereas an empty lock request is an
    // illegal call.
    EXPECT_EQ(OdWatchSpec(0, OdDEEP).Encode(code), 0);
    EXPECT_EQ(code, 0x02u);

    OdWatchSpec decoded;
    decoded.watcherKey = 77;
    decoded.Decode(0x02);
    EXPECT_EQ(decoded.watchMode, 3);
    EXPECT_EQ(decoded.watcherKey, 77u);
    decoded.Decode(0x11);
    EXPECT_EQ(decoded.watchMode, 0x11);
    EXPECT_EQ(decoded.depthMode, OdFLAT);
    decoded.Decode(0x040000);
    EXPECT_EQ(decoded.watchMode, OdWATCH_DELETE);
    EXPECT_EQ(decoded.depthMode, OdNO_ONDEMAND);
}

// This operator returns an order, not just a truth value: 0 for equal requests, -1 when the left
// one sorts first, 1 when it sorts last. Key, mode and depth each decide when the other two are
// equal.
TEST(LockModes, WatchRequestOrder) {
    OdWatchSpec a(1, OdFLAT);
    OdWatchSpec b(1, OdFLAT);
    EXPECT_EQ(a != b, 0);
    b.watcherKey = 3;
    EXPECT_EQ(a != b, -1);
    EXPECT_EQ(b != a, 1);
    OdWatchSpec c(4, OdFLAT);
    EXPECT_EQ(a != c, -1);
    OdWatchSpec d(1, OdDEEP);
    EXPECT_EQ(d != a, 1);
}

TEST(LockModes, EntriesFromRequestsAndBack) {
    OdLockSpec spec(OdLOCK_DELETE, OdSHALLOW, 1);
    OdLockDesc desc(&spec, 42, 5);
    EXPECT_EQ(desc.mode, OdLOCK_DELETE);
    EXPECT_EQ(desc.depth, OdSHALLOW);
    EXPECT_EQ(desc.persistent, 1);
    EXPECT_EQ(desc.owner, 42u);
    EXPECT_EQ(desc.user, 5);
    OdLockSpec back(&desc);
    EXPECT_EQ(back.mode, OdLOCK_DELETE);
    EXPECT_EQ(back.depth, OdSHALLOW);
    // The cast selects the constructor; a null entry yields a request for no lock, and a null
    // request below yields an entry without a mode.
    OdLockSpec none(static_cast<const OdLockDesc*>(nullptr));
    EXPECT_TRUE(none.IsNoLock());
    OdLockDesc fromNull(static_cast<const OdLockSpec*>(nullptr), 1, 2);
    EXPECT_EQ(fromNull.mode, OdLOCK_NONE);

    // A bare entry is flat; the copy does not take the parents.
    OdLockEntry bare(OdLOCK_READ, 1);
    EXPECT_EQ(*bare.GetDepth(), OdFLAT);

    OdWatchSpec watchSpec(OdWATCH_DELETE, OdDEEP);
    // The key is no constructor argument and must be set before the entry is built from the
    // request, or it would not reach fromEntry.
    watchSpec.watcherKey = 9;
    OdWatchDesc watch(&watchSpec, 3);
    OdWatchListEntry listed(&watch);
    EXPECT_TRUE(listed.IsSame(watch));
    EXPECT_EQ(listed.count, 0u);
    OdWatchSpec fromEntry(&watch);
    EXPECT_EQ(fromEntry.watcherKey, 9u);
    EXPECT_EQ(fromEntry.depthMode, OdDEEP);
}

TEST(LockModes, SamenessOfEntries) {
    OdLockDesc a(OdLOCK_WRITE, OdDEEP, 1);
    OdLockDesc b(OdLOCK_WRITE, OdDEEP, 1);
    EXPECT_TRUE(a.IsSame(b));
    b.depth = OdFLAT;
    EXPECT_FALSE(a.IsSame(b));
    OdLockDesc p(OdLOCK_EXCLUSIVE, OdFLAT, 0, 5);
    OdLockDesc q(OdLOCK_READ, OdDEEP, 0, 6);
    p.persistent = q.persistent = 1;
    // For persistent entries the user decides. Mode and depth differ here throughout, yet changing
    // q's user from 6 to OdUSER_ANY is enough to make the two the same.
    EXPECT_FALSE(p.IsSame(q));
    q.user = OdUSER_ANY;
    EXPECT_TRUE(p.IsSame(q));
}

TEST(LockModes, ParentsAreLevelZeroDescriptors) {
    OdObjectDesc a(OdRef(), nullptr, nullptr);
    OdObjectDesc b(OdRef(), nullptr, nullptr);
    OdObjDesc* levelOne = a.PushLevel(1);
    // Declared after both descriptors, the entry is destroyed before them, while its remaining
    // parent b still exists.
    OdLockDesc entry(OdLOCK_READ, OdDEEP, 1);
    EXPECT_EQ(entry.AddParent(levelOne), 0);
    EXPECT_EQ(entry.AddParent(&b), 0);
    EXPECT_EQ(entry.ParentCount(), 2);
    EXPECT_EQ(entry.RemoveParent(&a), 0);  // the level-1 descriptor was filed as a
    EXPECT_EQ(entry.RemoveParent(&a), OdERR_NOT_A_PARENT);
    EXPECT_EQ(entry.ParentCount(), 1);
    levelOne->EndLevel(0, 0);
}

}  // namespace
