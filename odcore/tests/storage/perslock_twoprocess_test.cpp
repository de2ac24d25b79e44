// Reading an object whose record says it is checked out: the reader's descriptor carries the
// stored persistent lock, a word without any lock record is cleared, and records that do not
// tell one holder refuse the read. One process checks out and leaves damaged words behind;
// another opens the database afresh and reads.
#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odperslock.h>
#include <odcore/odptr2surr.h>

#include <fstream>
#include <string>

#include "kernelclassestest.h"

namespace {

constexpr uint16_t kCheckOutBits = OdProperties::PersistentLock | OdProperties::CheckOutProperty;

class CheckedOutReadTest : public KernelClassStoreTest {
protected:
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        for (int i = 0; i < 3; ++i) {
            Panel* panel = New<Panel>();
            panel->height = 10 + i;
            ASSERT_EQ(panel->Store(), 0);
            refs[i] = RefOf(panel);
            panel->Forget();
        }
    }
    // A check-out of the object as a workspace makes it: persistent lock and property.
    int CheckOut(const OdRef& ref) {
        OdCheckOutSpec owner(OdDateTime(), OdString("station 4"), OdString("ann"));
        OdRef where(ref);
        return Mgr()->CheckOut(where, OdFLAT, OdLOCK_WRITE, &owner);
    }
    // Writes the record again with the check-out word but no lock record behind it.
    void LeaveWordWithoutRecord(const OdRef& ref) {
        OdObject* object = nullptr;
        OdRef where(ref);
        ASSERT_EQ(Mgr()->Get(object, where, &base, nullptr, nullptr), 0);
        OdObjDesc* found = nullptr;
        ASSERT_EQ(base.GetAdmin()->GetLockManager()->SearchInfo(ref, found), 0);
        found->properties = kCheckOutBits;
        OdPtr2SurrTuple* tuple = nullptr;
        OdObject* inMemory = nullptr;
        ASSERT_TRUE(Mgr()->IsInMemory(ref.GetObjId(), inMemory, &tuple));
        tuple->properties = kCheckOutBits;
        ASSERT_EQ(Mgr()->Store(object, OdFLAT), 0);
        object->Forget();
    }
    // A second lock record for an object checked out already: two holders.
    void AddSecondLockRecord(const OdRef& ref) {
        auto* lock = new OdPersistentLock(ref, OdLOCK_READ, OdString("bob"), 5, OdString("pc 9"));
        ASSERT_EQ(lock->Assign(&base), 0);
        ASSERT_EQ(lock->Store(), 0);
        lock->Forget();
    }
    // What a reader in a fresh session finds: the read's result, the strongest lock on the
    // object's descriptor and the property word of the object's entry.
    struct Reading {
        int result = 0;
        uint16_t mode = OdNO_LOCK_MODE;
        int persistent = 0;
        uint16_t word = 0;
    };
    Reading Read(const OdRef& ref) {
        Reading seen;
        OdObject* object = nullptr;
        OdRef where(ref);
        seen.result = Mgr()->Get(object, where, &base, nullptr, nullptr);
        OdObjDesc* found = nullptr;
        if (base.GetAdmin()->GetLockManager()->SearchInfo(ref, found) == 0 && found &&
            found->GetObjectDesc()) {
            const OdMaxLock& strongest = found->GetObjectDesc()->GetMaxLock();
            seen.mode = strongest.mode;
            seen.persistent = strongest.persistent == 1 ? 1 : 0;
        }
        OdPtr2SurrTuple* tuple = nullptr;
        OdObject* inMemory = nullptr;
        if (Mgr()->IsInMemory(ref.GetObjId(), inMemory, &tuple) && tuple)
            seen.word = tuple->properties & kCheckOutBits;
        if (object) object->Forget();
        return seen;
    }
    OdRef refs[3];
};

}  // namespace

TEST_F(CheckedOutReadTest, AReaderInAnotherProcessCarriesTheLockAndLosesAStaleWord) {
    ASSERT_EQ(CheckOut(refs[0]), 0);
    LeaveWordWithoutRecord(refs[1]);
    ASSERT_EQ(CheckOut(refs[2]), 0);
    AddSecondLockRecord(refs[2]);
    ASSERT_EQ(base.Close(), 0);

    const std::string report = Path("reading.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = OpenDatabase();
        if (rc == 0) {
            std::ofstream out(report);
            for (const OdRef& ref : refs) {
                const Reading seen = Read(ref);
                out << seen.result << ' ' << seen.mode << ' ' << seen.persistent << ' '
                    << seen.word << '\n';
            }
            // The stale word is gone for good: a check-out of that object succeeds now, one of
            // the object checked out before is refused.
            out << CheckOut(refs[1]) << ' ' << CheckOut(refs[0]) << '\n';
            rc = base.Close();
        }
        _exit(rc == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::ifstream in(report);
    const struct {
        const char* what;
        int result;
        uint16_t mode;
        int persistent;
        uint16_t word;
    } expected[] = {
        {"checked out: the reader holds the stored lock", 0, OdLOCK_WRITE, 1, kCheckOutBits},
        {"a word without a record is cleared", 0, OdNO_LOCK_MODE, 0, 0},
        {"two lock records tell no holder: the read is refused", OdERR_LOCK_REFUSED,
         OdNO_LOCK_MODE, 0, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.what);
        Reading seen;
        ASSERT_TRUE(in >> seen.result >> seen.mode >> seen.persistent >> seen.word);
        EXPECT_EQ(seen.result, e.result);
        EXPECT_EQ(seen.mode, e.mode);
        EXPECT_EQ(seen.persistent, e.persistent);
        EXPECT_EQ(seen.word, e.word);
    }
    int checkOutCleared = 1, checkOutTaken = 1;
    ASSERT_TRUE(in >> checkOutCleared >> checkOutTaken);
    EXPECT_EQ(checkOutCleared, 0);
    EXPECT_LT(checkOutTaken, 0) << "an object checked out already cannot be checked out again";

    // Back here, the cleared word was written by the other process: a fresh read finds the
    // object checked out (by the other process's check-out) with its records.
    ASSERT_EQ(OpenDatabase(), 0);
    const Reading after = Read(refs[1]);
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(after.persistent, 1);
    EXPECT_EQ(after.word, kCheckOutBits);
}
