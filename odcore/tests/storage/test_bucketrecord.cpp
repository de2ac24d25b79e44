// Records of a local bucket on a plain data file with the B+-tree index service: record images
// built by hand are stored, read, moved and deleted; stores and deletes of an open transaction
// wait in the update list for the outermost commit; the extents of a class and its bases; the
// cursors over an extent; the re-entry guard of the rights evaluation per thread.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odfilterdata.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odbasics/memfile.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/tbfile.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kerneltest.h"

namespace {

// A transaction whose resource for the database is a shadow resource of the test's own.
class OwnTransaction : public OdTransaction {
public:
    OdTransactionResource* GetResource(const OdBase*) const override { return resource; }
    OdTransactionResource* resource = nullptr;
};

class RecordBase : public OdBase {
public:
    // Connected, named, counted as open and listed with the root, so that resources find it.
    RecordBase(OdTransaction* transaction, const std::string& path) {
        Connect(OdString(""));
        logicalName = OdString("runs");
        physicalName = OdString(path.c_str());
        dbName = physicalName;
        state = OdOPENED;
        (*ODAX())->ListBase(this);
        ownTransaction = transaction;
    }
    ~RecordBase() override { ownTransaction = nullptr; }
};

// One plain database with application classes, its own transaction and shadow resource.
struct Database {
    explicit Database(const std::string& path) : base(&transaction, path) {
        owner.logicalName = OdString("runs");
        owner.physicalName = OdString(path.c_str());
    }
    ~Database() {
        Close();
        transaction.resource = nullptr;
    }
    int Create() {
        OdLocalAdmin creator(&owner, nullptr);
        int rc = creator.OpenDataFile(1, 0);
        if (rc == 0) rc = creator.GetRootBlock()->SetDictionary(OdString("schema"), OdString());
        if (rc == 0) rc = creator.GetRootBlock()->Save();
        const int closed = creator.Close();
        return rc != 0 ? rc : closed;
    }
    int Open() {
        admin = std::make_unique<OdLocalAdmin>(&owner, &base);
        const int rc = admin->OpenDataFile(0, 0);
        admin->SetDictionary(&dict);
        base.SetAdmin(admin.get());
        // The index file comes with the database; the buckets open their extents on first use.
        if (rc == 0) {
            AddClass(1, "Probe");
            if (OdLocalBucket* probe = Bucket(1)) probe->OpenIndexesCreate();
        }
        shadow = std::make_unique<OdShadowTransaction>(&base, nullptr);
        transaction.resource = shadow.get();
        return rc;
    }
    void Close() {
        if (!admin) return;
        while (shadow && shadow->GetLevel() > 0) shadow->AbortLevel();
        admin->Close();
        base.SetAdmin(nullptr);
        admin.reset();
        transaction.resource = nullptr;
        shadow.reset();
    }
    OdMetaPersClass* AddClass(uint16_t number, const char* name, uint16_t version = 1) {
        auto* cls = new OdMetaPersClass();
        cls->descid = OdClassId(number, version);
        cls->typeName = OdString(name);
        cls->dictBinding = &dict;
        EXPECT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        return cls;
    }
    // derived gets a base relation to base.
    static void Derive(OdMetaPersClass* derived, OdMetaPersClass* base) {
        auto* relation = new OdInherit();
        relation->linkedType = base->handle;
        relation->classname = base->typeName;
        ASSERT_EQ(derived->AppendInherit(relation), 0);
        base->AddDerived(derived->handle);
    }
    OdLocalBucket* Bucket(uint16_t number) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(Manager()->GetBucket(OdClassId(number, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    OdMgr* Manager() const { return admin->GetObjectManager(); }
    OdObjMgr* Objects() const { return admin->GetLockManager(); }
    DODO* File() const { return admin->GetRootBlock()->GetFile(); }
    uint32_t Owner() const { return transaction.GetIdentity(); }
    int16_t Level() const { return static_cast<int16_t>(shadow->GetLevel()); }
    OdObjId NextId() {
        OdObjId id(0, ++lastId);
        return id;
    }

    OdClassDict dict;  // outlives the administration object and its buckets
    OwnTransaction transaction;
    RecordBase base;
    OdDataFileOwner owner;
    std::unique_ptr<OdLocalAdmin> admin;
    std::unique_ptr<OdShadowTransaction> shadow;
    uint32_t lastId = 1000;
};

void SetBlockForTest(OdRef& ref, uint32_t block) {
    OdObjId id = ref.GetObjId();
    id.SetBlock(block);
    ref = OdRef(id, ref.GetDatabase(), ref.GetClassId());
}

// A record image built by hand: the header of ref and the text as the object's data.
std::unique_ptr<OdPersClassBuffer> Image(Database& db, OdRef& ref, const std::string& text) {
    unsigned short hit = 0;
    OdObjId id = ref.GetObjId();
    auto buffer = std::make_unique<OdPersClassBuffer>(db.Manager()->GetBuffers(), db.Owner(),
                                                      db.Level(), id, 0,
                                                      static_cast<uint32_t>(text.size()), hit);
    buffer->WriteHeader(OdRecordHeader(ref));
    MemFile* image = buffer->GetBIData();
    const uint32_t at = buffer->GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
    uint32_t window = static_cast<uint32_t>(text.size());
    unsigned char* p = image->Seek(static_cast<int32_t>(at), 0, &window);
    if (p && window >= text.size()) std::memcpy(p, text.data(), text.size());
    return buffer;
}

// The data of a read image as text (the bytes after the header and the part table).
std::string TextOf(OdPersClassBuffer& buffer, size_t length) {
    MemFile* image = buffer.GetBIData();
    const uint32_t at = buffer.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
    uint32_t window = static_cast<uint32_t>(length);
    unsigned char* p = image ? image->Seek(static_cast<int32_t>(at), 0, &window) : nullptr;
    return p && window >= length ? std::string(reinterpret_cast<char*>(p), length) : std::string();
}

// The text stored at a block of the data file, read past every cache.
std::string FileText(Database& db, uint32_t block, size_t length) {
    MemFile file(0, 256);
    uint32_t total = 0;
    if (BlkMfRead(db.File()->handle, block, &total, &file,
                  static_cast<uint8_t>(db.File()->flagByte | 0x04)) < 0)
        return std::string();
    const uint32_t at = static_cast<uint32_t>(BlkRecHdSize(db.File()->handle)) +
                        OdRECORD_HEADER_SIZE + 4;
    uint32_t window = static_cast<uint32_t>(length);
    unsigned char* p = file.Seek(static_cast<int32_t>(at), 0, &window);
    return p && window >= length ? std::string(reinterpret_cast<char*>(p), length) : std::string();
}

// The records of the data file, counted record by record.
int CountRecords(DODO* file) {
    std::vector<unsigned char> buffer(1 << 16);
    uint32_t length = 0, position = 0;
    uint8_t kind = 0;
    int count = 0;
    const auto size = static_cast<uint32_t>(buffer.size());
    for (int r = BlkFirst(file->handle, size, buffer.data(), &length, &kind, &position); r >= 0;
         r = BlkNext(file->handle, size, buffer.data(), &length, &kind, &position)) {
        ++count;
        kind = 0;
    }
    return count;
}

class BucketRecordTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        OdUseBucketIndexSeams();
        db = std::make_unique<Database>(Path("db"));
        ASSERT_EQ(db->Create(), 0);
        ASSERT_EQ(db->Open(), 0);
        item = db->AddClass(200, "Item");
        other = db->AddClass(201, "Other");
    }
    void TearDown() override {
        db.reset();
        KernelTest::TearDown();
    }
    OdRef NewRef(uint16_t classNumber = 200) {
        return OdRef(db->NextId(), 0, OdClassId(classNumber, 1));
    }
    // Stores text as the object of ref through the class's bucket.
    int Store(OdRef& ref, const std::string& text) {
        auto buffer = Image(*db, ref, text);
        return db->Bucket(ref.GetClassId().GetClass())->Store(buffer.get(), ref);
    }
    // Copies ref's record to a new block and renews its extent entry, as a reorganisation moves
    // a record; the old block keeps its copy.
    void CopyRecordToANewBlock(const OdRef& ref) {
        const auto kind = static_cast<uint8_t>(db->File()->flagByte | 0x04);
        MemFile file(0, 256);
        uint32_t total = 0;
        ASSERT_GE(BlkMfRead(db->File()->handle, ref.GetObjId().GetBlock(), &total, &file, kind),
                  0);
        uint32_t newBlock = 0;
        ASSERT_GE(BlkMfNew(db->File()->handle, &newBlock, total, &file, kind), 0);
        OdLocalBucket* bucket = db->Bucket(ref.GetClassId().GetClass());
        OdRef old = ref;
        ASSERT_EQ(bucket->DeleteObjRef(old), 0);
        OdRef moved = ref;
        SetBlockForTest(moved, newBlock);
        ASSERT_EQ(bucket->StoreObjRef(moved, 0), 0);
    }
    // Stores count new objects of class 200, their references in stored.
    void StoreMany(std::vector<OdRef>& stored, size_t count) {
        stored.resize(count);
        for (OdRef& ref : stored) {
            ref = NewRef();
            ASSERT_EQ(Store(ref, "many"), 0);
        }
    }
    // Reads the object of ref into a new buffer: the result and the text.
    int Read(OdRef& ref, std::string& text, size_t length, uint16_t bucketClass = 0) {
        OdPersClassBuffer reader(db->Manager()->GetBuffers(), db->Owner());
        OdLocalBucket* bucket = db->Bucket(bucketClass ? bucketClass : ref.GetClassId().GetClass());
        const int r = bucket->Get(&reader, ref, nullptr, nullptr, 0, 0, nullptr, 0, nullptr,
                                  nullptr, nullptr, nullptr, 0);
        text = r == 0 ? TextOf(reader, length) : std::string();
        return r;
    }

    // A change after which look-ups of the extent must answer as the index does.
    struct ExtentChange {
        const char* what;
        std::function<void()> change;
    };
    // Nothing, added entered, deleted deleted, moved rewritten in a new class version, a level
    // given up after aborted was entered.
    std::vector<ExtentChange> ExtentChanges(OdLocalBucket* bucket, OdRef& added, OdRef& deleted,
                                            OdRef& moved, OdRef& aborted) {
        // The references are the caller's; the bucket is captured by value.
        return {
            {"nothing changed", [] {}},
            {"an object entered", [this, &added] { ASSERT_EQ(Store(added, "add"), 0); }},
            {"an object deleted",
             [bucket, &deleted] { ASSERT_EQ(bucket->Delete(deleted, 0, 0), 0); }},
            {"a record rewritten in a new class version",
             [this, &moved] {
                 db->AddClass(200, "Item", 2);
                 OdRef v2(moved.GetObjId(), 0, OdClassId(200, 2));
                 ASSERT_EQ(Store(v2, "v2"), 0);
             }},
            {"a level given up after an object was entered",
             [this, &aborted] {
                 ASSERT_EQ(db->shadow->BeginLevel(), 1);
                 ASSERT_EQ(Store(aborted, "off"), 0);
                 ASSERT_EQ(db->shadow->AbortLevel(), 0);
             }},
        };
    }

    std::unique_ptr<Database> db;
    OdMetaPersClass* item = nullptr;
    OdMetaPersClass* other = nullptr;
};

TEST_F(BucketRecordTest, ANewObjectGetsARecordAndAnExtentEntryAndASecondStoreUpdatesInPlace) {
    OdLocalBucket* bucket = db->Bucket(200);
    ASSERT_NE(bucket, nullptr);
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "first"), 0);
    const uint32_t block = ref.GetObjId().GetBlock();
    EXPECT_GT(block, 1u);
    EXPECT_EQ(FileText(*db, block, 5), "first");
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 1);

    // The extent gives the block and the class back.
    OdRef looked(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0, OdClassId());
    ASSERT_EQ(bucket->RefreshObjRef(looked, 0), 0);
    EXPECT_EQ(looked.GetObjId().GetBlock(), block);
    EXPECT_EQ(looked.GetClassId(), OdClassId(200, 1));

    ASSERT_EQ(Store(ref, "again"), 0);
    EXPECT_EQ(ref.GetObjId().GetBlock(), block);
    EXPECT_EQ(FileText(*db, block, 5), "again");
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 1);

    std::string text;
    EXPECT_EQ(Read(ref, text, 5), 0);
    EXPECT_EQ(text, "again");
}

TEST_F(BucketRecordTest, AChangedClassVersionReentersTheExtentEntry) {
    db->AddClass(200, "Item", 2);
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "v1"), 0);
    OdRef v2(ref.GetObjId(), 0, OdClassId(200, 2));
    ASSERT_EQ(Store(v2, "v2"), 0);
    EXPECT_EQ(v2.GetObjId().GetBlock(), ref.GetObjId().GetBlock());
    OdRef looked(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0, OdClassId());
    ASSERT_EQ(db->Bucket(200)->RefreshObjRef(looked, 0), 0);
    EXPECT_EQ(looked.GetClassId(), OdClassId(200, 2));
    EXPECT_EQ(db->Bucket(200)->GetNum(OdEXTENT_INDEX), 1);
}

TEST_F(BucketRecordTest, ReadsCheckTheDatabaseAndTheStoredClass) {
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "x"), 0);
    std::string text;
    OdRef foreign(ref.GetObjId(), 1, ref.GetClassId());
    EXPECT_EQ(Read(foreign, text, 1), OdERR_FOREIGN_REFERENCE);
    OdObjDesc* none = nullptr;
    EXPECT_NE(db->Objects()->SearchInfo(foreign, none), 0) << "nothing registered";

    // The record of class 200 read as an object of the unrelated class 201.
    OdRef wrong(ref.GetObjId(), 0, OdClassId(201, 1));
    db->Objects()->Clean(db->Owner());
    EXPECT_EQ(Read(wrong, text, 1, 201), OdERR_OTHER_CLASS);
}

TEST_F(BucketRecordTest, ASubclassReadThroughItsBaseBucketNamesTheSubclass) {
    OdMetaPersClass* derived = db->AddClass(202, "Special");
    Database::Derive(derived, item);
    OdRef ref = NewRef(202);
    ASSERT_EQ(Store(ref, "sub"), 0);
    // Entered in its own extent and in its base's.
    EXPECT_EQ(db->Bucket(200)->GetNum(OdEXTENT_INDEX), 1);
    EXPECT_EQ(db->Bucket(202)->GetNum(OdEXTENT_INDEX), 1);
    db->Objects()->Clean(db->Owner());
    OdRef asBase(ref.GetObjId(), 0, OdClassId(200, 1));
    std::string text;
    ASSERT_EQ(Read(asBase, text, 3, 200), 0);
    EXPECT_EQ(text, "sub");
    EXPECT_EQ(asBase.GetClassId().GetClass(), 202);
}

TEST_F(BucketRecordTest, ADiamondEntersTheSharedBaseOnce) {
    OdMetaPersClass* left = db->AddClass(210, "Left");
    OdMetaPersClass* right = db->AddClass(211, "Right");
    OdMetaPersClass* bottom = db->AddClass(212, "Bottom");
    Database::Derive(left, item);
    Database::Derive(right, item);
    Database::Derive(bottom, left);
    Database::Derive(bottom, right);
    bottom->classattr |= 0x0040;
    OdRef ref = NewRef(212);
    SetBlockForTest(ref, 7);
    ASSERT_EQ(db->Manager()->StoreObjRef(bottom, ref, 0, nullptr), 0);
    EXPECT_EQ(db->Bucket(200)->GetNum(OdEXTENT_INDEX), 1);
    EXPECT_EQ(db->Bucket(210)->GetNum(OdEXTENT_INDEX), 1);
    EXPECT_EQ(db->Bucket(211)->GetNum(OdEXTENT_INDEX), 1);
    ASSERT_EQ(db->Manager()->DeleteObjRef(bottom, ref, nullptr), 0);
    EXPECT_EQ(db->Bucket(200)->GetNum(OdEXTENT_INDEX), 0);
    EXPECT_EQ(db->Manager()->DeleteObjRef(bottom, ref, nullptr), OdERR_OBJECT_DELETED);
}

TEST_F(BucketRecordTest, AMovedRecordIsFoundAgainThroughTheExtent) {
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "moved"), 0);
    const uint32_t oldBlock = ref.GetObjId().GetBlock();
    // Move the record as a reorganisation would: copy it, renew the extent entry, delete the
    // old one.
    MemFile file(0, 256);
    uint32_t total = 0;
    const auto kind = static_cast<uint8_t>(db->File()->flagByte | 0x04);
    ASSERT_GE(BlkMfRead(db->File()->handle, oldBlock, &total, &file, kind), 0);
    uint32_t newBlock = 0;
    ASSERT_GE(BlkMfNew(db->File()->handle, &newBlock, total, &file, kind), 0);
    ASSERT_NE(newBlock, oldBlock);
    OdLocalBucket* bucket = db->Bucket(200);
    ASSERT_EQ(bucket->DeleteObjRef(ref), 0);
    OdRef moved = ref;
    SetBlockForTest(moved, newBlock);
    ASSERT_EQ(bucket->StoreObjRef(moved, 0), 0);
    ASSERT_GE(BlkDelet(db->File()->handle, oldBlock), 0);
    db->Objects()->Clean(db->Owner());

    OdRef stale = ref;  // still names the old block
    std::string text;
    ASSERT_EQ(Read(stale, text, 5), 0);
    EXPECT_EQ(text, "moved");
    EXPECT_EQ(stale.GetObjId().GetBlock(), newBlock);
}

// A block read by a reference's block but holding another object's record is not the object:
// the read looks the object up in the extent once more and reads it where the extent names it,
// or finds nothing when the extent still names that block; the other object stays readable.
TEST_F(BucketRecordTest, ABlockHoldingAnotherObjectsRecordIsNeverReadAsTheObject) {
    const auto kind = static_cast<uint8_t>(db->File()->flagByte | 0x04);
    // Writes the record of source over the record at block target, as when the block was given
    // to the other object.
    const auto GiveBlock = [&](uint32_t target, const OdRef& source) {
        MemFile file(0, 256);
        uint32_t total = 0;
        ASSERT_GE(BlkMfRead(db->File()->handle, source.GetObjId().GetBlock(), &total, &file,
                            kind), 0);
        ASSERT_GE(BlkMfUpd(db->File()->handle, target, total, &file, kind), 0);
    };
    struct Case {
        const char* name;
        bool moved;    // the object's record moved before its old block was given away
        bool found;    // the read finds the object
    };
    const Case cases[] = {
        {"the extent names the given block", false, false},
        {"the object moved, then its old block was given", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdRef mine = NewRef();
        OdRef theirs = NewRef();
        ASSERT_EQ(Store(mine, "mine"), 0);
        ASSERT_EQ(Store(theirs, "them"), 0);
        const uint32_t oldBlock = mine.GetObjId().GetBlock();
        ASSERT_NE(oldBlock, theirs.GetObjId().GetBlock());
        std::string text;
        ASSERT_EQ(Read(mine, text, 4), 0);  // a read before the change
        ASSERT_EQ(text, "mine");
        db->Objects()->Clean(db->Owner());

        if (c.moved) {
            ASSERT_NO_FATAL_FAILURE(CopyRecordToANewBlock(mine));
        }
        GiveBlock(oldBlock, theirs);
        db->Objects()->Clean(db->Owner());

        OdRef stale = mine;
        SetBlockForTest(stale, oldBlock);
        const int r = Read(stale, text, 4);
        if (c.found) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(text, "mine");
            EXPECT_NE(stale.GetObjId().GetBlock(), oldBlock) << "the block the extent names";
        } else {
            EXPECT_LT(r, 0);
            EXPECT_EQ(text, "");
        }
        db->Objects()->Clean(db->Owner());
        OdRef other = theirs;
        ASSERT_EQ(Read(other, text, 4), 0);
        EXPECT_EQ(text, "them");
        db->Objects()->Clean(db->Owner());
    }
}

// A reference without a block finds the record at the block it was read at last only while
// nothing changed the object's record or extent entry since: each change below comes after such
// a read, and the next read must see the change.
TEST_F(BucketRecordTest, AReadByAReferenceWithoutBlockSeesEveryChangeSinceTheLastRead) {
    ASSERT_NE(db->File()->handle->file->cache, nullptr) << "the handle holds the write lock";
    OdLocalBucket* bucket = db->Bucket(200);
    using Change = std::function<void(OdRef&)>;
    const Change delete_ = [&](OdRef& ref) { ASSERT_EQ(bucket->Delete(ref, 0, 0), 0); };
    const Change rewrite = [&](OdRef& ref) {
        std::string held;  // a rewrite works on the object as read
        ASSERT_EQ(Read(ref, held, 4), 0);
        ASSERT_EQ(Store(ref, "new!"), 0);
    };
    const auto InLevel = [&](const Change& change, OdRef& ref, bool commit) {
        ASSERT_EQ(db->shadow->BeginLevel(), 1);
        change(ref);
        ASSERT_EQ(commit ? db->shadow->CommitLevel() : db->shadow->AbortLevel(), 0);
    };
    struct Case {
        const char* name;
        Change change;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"nothing", [](OdRef&) {}, 0, "old!"},
        {"deleted", delete_, OdERR_OBJECT_DELETED, ""},
        {"deleted and the block taken by a new object",
         [&](OdRef& ref) {
             delete_(ref);
             OdRef next = NewRef();
             ASSERT_EQ(Store(next, "next"), 0);
         },
         OdERR_OBJECT_DELETED, ""},
        {"extent entry removed", [&](OdRef& ref) { ASSERT_EQ(bucket->DeleteObjRef(ref), 0); },
         OdERR_OBJECT_DELETED, ""},
        {"deleted in a committed level", [&](OdRef& ref) { InLevel(delete_, ref, true); },
         OdERR_OBJECT_DELETED, ""},
        {"deleted in an aborted level", [&](OdRef& ref) { InLevel(delete_, ref, false); }, 0,
         "old!"},
        {"rewritten in a committed level", [&](OdRef& ref) { InLevel(rewrite, ref, true); }, 0,
         "new!"},
        {"rewritten in an aborted level", [&](OdRef& ref) { InLevel(rewrite, ref, false); }, 0,
         "old!"},
        {"moved as a reorganisation moves it",
         [&](OdRef& ref) {
             const uint32_t oldBlock = ref.GetObjId().GetBlock();
             ASSERT_NO_FATAL_FAILURE(CopyRecordToANewBlock(ref));
             ASSERT_GE(BlkDelet(db->File()->handle, oldBlock), 0);
         },
         0, "old!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdRef ref = NewRef();
        ASSERT_EQ(Store(ref, "old!"), 0);
        const OdObjId id(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow());
        db->Objects()->Clean(db->Owner());
        OdRef first(id, 0, OdClassId(200, 1));
        std::string text;
        ASSERT_EQ(Read(first, text, 4), 0);
        ASSERT_EQ(text, "old!");
        db->Objects()->Clean(db->Owner());

        c.change(ref);
        db->Objects()->Clean(db->Owner());
        OdRef again(id, 0, OdClassId(200, 1));
        EXPECT_EQ(Read(again, text, 4), c.result);
        EXPECT_EQ(text, c.text);
        if (c.result == 0) {
            OdRef looked(id, 0, OdClassId());
            ASSERT_EQ(bucket->RefreshObjRef(looked, 0), 0);
            EXPECT_EQ(again.GetObjId().GetBlock(), looked.GetObjId().GetBlock())
                << "the block the extent names";
        }
    }
}

TEST_F(BucketRecordTest, DeleteRemovesRecordAndEntryAndASecondDeleteFindsNothing) {
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "gone"), 0);
    const uint32_t block = ref.GetObjId().GetBlock();
    OdLocalBucket* bucket = db->Bucket(200);
    ASSERT_EQ(bucket->Delete(ref, 0, 0), 0);
    EXPECT_EQ(FileText(*db, block, 4), "");
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 0);
    EXPECT_EQ(bucket->Delete(ref, 0, 0), OdERR_OBJECT_DELETED);
}

// ---- an open transaction ----

TEST_F(BucketRecordTest, NothingReachesTheFileBeforeTheOutermostCommitButANewObjectIsInTheExtent) {
    OdLocalBucket* bucket = db->Bucket(200);
    ASSERT_EQ(db->shadow->BeginLevel(), 1);
    OdRef ref = NewRef();
    {
        auto buffer = Image(*db, ref, "one");
        ASSERT_EQ(bucket->Store(buffer.get(), ref), 0);
        auto second = Image(*db, ref, "two");
        ASSERT_EQ(bucket->Store(second.get(), ref), 0);
        auto third = Image(*db, ref, "new");
        ASSERT_EQ(bucket->Store(third.get(), ref), 0);
    }
    EXPECT_EQ(ref.GetObjId().GetBlock(), 0u) << "no record yet";
    EXPECT_EQ(db->shadow->GetUpdateOpList()->GetCount(), 3u);
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 1);

    ASSERT_EQ(db->shadow->CommitLevel(), 0);
    EXPECT_EQ(db->shadow->GetUpdateOpList()->GetCount(), 0u);
    OdRef looked(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0, OdClassId());
    ASSERT_EQ(bucket->RefreshObjRef(looked, 0), 0);
    const uint32_t block = looked.GetObjId().GetBlock();
    ASSERT_GT(block, 1u) << "the entry names the record written at the commit";
    EXPECT_EQ(FileText(*db, block, 3), "new");
}

TEST_F(BucketRecordTest, StoreThenDeleteInALevelCarriesOutOnlyTheDelete) {
    OdLocalBucket* bucket = db->Bucket(200);
    OdRef kept = NewRef();
    ASSERT_EQ(Store(kept, "kept"), 0);
    const uint32_t keptBlock = kept.GetObjId().GetBlock();

    ASSERT_EQ(db->shadow->BeginLevel(), 1);
    OdRef fresh = NewRef();
    ASSERT_EQ(Store(fresh, "temp"), 0);
    ASSERT_EQ(bucket->Delete(fresh, 0, 0), 0);
    ASSERT_EQ(Store(kept, "edit"), 0);
    ASSERT_EQ(bucket->Delete(kept, 0, 0), 0);
    EXPECT_EQ(FileText(*db, keptBlock, 4), "kept") << "the file is untouched until the commit";
    ASSERT_EQ(db->shadow->CommitLevel(), 0);
    EXPECT_EQ(FileText(*db, keptBlock, 4), "");
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 0);
}

// A read sees the image its transaction's current level sees: a private version the transaction
// holds at level 1 from level 1 on (here and read on another thread), the shared image at level 0.
TEST_F(BucketRecordTest, AReadSeesThePrivateVersionOfItsTransactionsCurrentLevel) {
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "seen"), 0);
    OdLocalBucket* bucket = db->Bucket(200);
    OdBufferCollection* cache = db->Manager()->GetBuffers();
    // The image a read of ref registers into reader.
    auto readInto = [&](OdPersClassBuffer& reader) {
        OdRef read = ref;
        ASSERT_EQ(bucket->Get(&reader, read, nullptr, nullptr, 0, 0, nullptr, 0, nullptr,
                              nullptr, nullptr, nullptr, 0),
                  0);
    };
    auto readImage = [&](OdBufInfo*& image) {
        OdPersClassBuffer reader(cache, db->Owner());
        readInto(reader);
        image = reader.GetEntry();
    };
    // Both images stay registered through the test, so that neither entry is used again.
    OdPersClassBuffer sharedReader(cache, db->Owner());
    readInto(sharedReader);
    OdBufInfo* shared = sharedReader.GetEntry();
    ASSERT_NE(shared, nullptr);
    OdPersClassBuffer writer(cache, db->Owner());
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    ASSERT_EQ(writer.Register(ok, id, hit, 1, OdREG_WRITE_COPY), 0);
    OdBufInfo* privateVersion = writer.GetEntry();
    ASSERT_NE(privateVersion, nullptr);
    ASSERT_NE(privateVersion, shared);
    for (int depth = 0; depth <= 3; ++depth) {
        SCOPED_TRACE(depth);
        if (depth > 0) {
            ASSERT_EQ(db->shadow->BeginLevel(), depth);
        }
        ASSERT_EQ(db->Objects()->CurrentLevel(), depth);
        OdBufInfo* expected = depth == 0 ? shared : privateVersion;
        OdBufInfo* here = nullptr;
        readImage(here);
        EXPECT_EQ(here, expected);
        OdBufInfo* there = nullptr;
        std::thread([&] { readImage(there); }).join();
        EXPECT_EQ(there, expected);
    }
    for (int depth = 3; depth > 0; --depth) ASSERT_EQ(db->shadow->AbortLevel(), depth - 1);
}

TEST_F(BucketRecordTest, AbortingLevelTwoKeepsTheOperationsOfLevelOne) {
    OdLocalBucket* bucket = db->Bucket(200);
    ASSERT_EQ(db->shadow->BeginLevel(), 1);
    OdRef first = NewRef();
    ASSERT_EQ(Store(first, "lvl1"), 0);
    ASSERT_EQ(db->shadow->BeginLevel(), 2);
    OdRef second = NewRef();
    ASSERT_EQ(Store(second, "lvl2"), 0);
    EXPECT_EQ(db->shadow->GetUpdateOpList()->GetCount(), 2u);
    ASSERT_EQ(db->shadow->AbortLevel(), 1);
    EXPECT_EQ(db->shadow->GetUpdateOpList()->GetCount(), 1u);
    ASSERT_EQ(db->shadow->CommitLevel(), 0);
    OdRef looked(OdObjId(first.GetObjId().GetHigh(), first.GetObjId().GetLow()), 0, OdClassId());
    ASSERT_EQ(bucket->RefreshObjRef(looked, 0), 0);
    EXPECT_EQ(FileText(*db, looked.GetObjId().GetBlock(), 4), "lvl1");
    OdRef missing(OdObjId(second.GetObjId().GetHigh(), second.GetObjId().GetLow()), 0,
                  OdClassId());
    EXPECT_EQ(bucket->RefreshObjRef(missing, 0), OdERR_OBJECT_DELETED);
}

// ---- extent entries loaded in one walk ----

// The bucket's answer to a look-up of ref's identity: the result, the block and the class.
struct Answer {
    int result = 0;
    uint32_t block = 0;
    OdClassId classId;
    bool operator==(const Answer& other) const {
        return result == other.result && block == other.block && classId == other.classId;
    }
};

Answer LookUp(OdLocalBucket* bucket, const OdRef& ref) {
    OdRef looked(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0, OdClassId());
    Answer answer;
    answer.result = bucket->RefreshObjRef(looked, 0);
    answer.block = looked.GetObjId().GetBlock();
    answer.classId = looked.GetClassId();
    return answer;
}

TEST_F(BucketRecordTest, LoadedExtentEntriesAnswerAsTheIndexAfterEveryKindOfChange) {
    OdLocalBucket* bucket = db->Bucket(200);
    OdRef kept = NewRef(), deleted = NewRef(), moved = NewRef();
    ASSERT_EQ(Store(kept, "kept"), 0);
    ASSERT_EQ(Store(deleted, "gone"), 0);
    ASSERT_EQ(Store(moved, "move"), 0);
    OdRef added = NewRef(), aborted = NewRef(), neverStored = NewRef();

    // Each change after the entries were loaded; the look-ups that follow must give what the
    // index gives with nothing loaded.
    for (const ExtentChange& c : ExtentChanges(bucket, added, deleted, moved, aborted)) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(bucket->LoadExtentEntries()) << "the data file's handle tells its changes";
        c.change();
        std::vector<Answer> loaded;
        for (const OdRef* ref : {&kept, &deleted, &moved, &added, &aborted, &neverStored})
            loaded.push_back(LookUp(bucket, *ref));
        bucket->DropExtentEntries();
        std::vector<Answer> indexed;
        for (const OdRef* ref : {&kept, &deleted, &moved, &added, &aborted, &neverStored})
            indexed.push_back(LookUp(bucket, *ref));
        EXPECT_EQ(loaded, indexed);
        EXPECT_EQ(indexed.front().result, 0);
        EXPECT_EQ(indexed.back().result, OdERR_OBJECT_DELETED);
    }
}

// A read by a reference without block registers the object's descriptor and looks the block up
// in the extent: the descriptor then holds the extent's block and class, as the object manager's
// search for the reference finds it.
TEST_F(BucketRecordTest, AReadWithoutBlockGivesTheDescriptorTheExtentsBlockAndClass) {
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "vers"), 0);
    db->AddClass(200, "Item", 2);
    OdRef v2(ref.GetObjId(), 0, OdClassId(200, 2));
    ASSERT_EQ(Store(v2, "two!"), 0);
    db->Objects()->Clean(db->Owner());
    const Answer extent = LookUp(db->Bucket(200), ref);
    ASSERT_EQ(extent.result, 0);
    ASSERT_EQ(extent.classId, OdClassId(200, 2));

    OdRef asked(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0, OdClassId(200, 1));
    std::string text;
    ASSERT_EQ(Read(asked, text, 4), 0);
    EXPECT_EQ(text, "two!");
    OdObjDesc* desc = nullptr;
    ASSERT_EQ(db->Objects()->SearchInfo(asked, desc), 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->GetRef()->GetObjId().GetBlock(), extent.block);
    EXPECT_EQ(desc->GetRef()->GetClassId(), extent.classId);
}

// ---- entries of the extent node a look-up found its object in ----

TEST_F(BucketRecordTest, NodeEntriesAnswerAsTheIndexAfterEveryKindOfChange) {
    OdLocalBucket* bucket = db->Bucket(200);
    // More objects than one node of the extent holds, so that the node's entries answer for some
    // look-ups and leave the others to the index.
    std::vector<OdRef> stored;
    ASSERT_NO_FATAL_FAILURE(StoreMany(stored, 90));
    OdRef kept = stored[40], deleted = stored[41], moved = stored[42];
    OdRef added = NewRef(), aborted = NewRef(), neverStored = NewRef();
    std::vector<const OdRef*> asked = {&added, &aborted, &neverStored};
    for (const OdRef& ref : stored) asked.push_back(&ref);

    // Each change after a look-up found kept; the look-ups that follow (the nodes' entries
    // answering where they hold) must give what the index gives with nothing kept.
    std::vector<ExtentChange> cases = ExtentChanges(bucket, added, deleted, moved, aborted);
    cases.insert(cases.end(), {
        {"an object deleted inside a level",
         [&] {
             ASSERT_EQ(db->shadow->BeginLevel(), 1);
             ASSERT_EQ(bucket->Delete(stored[43], 0, 0), 0);
         }},
        {"that level given up", [&] { ASSERT_EQ(db->shadow->AbortLevel(), 0); }},
        {"a level open with an object entered",
         [&] {
             ASSERT_EQ(db->shadow->BeginLevel(), 1);
             ASSERT_EQ(Store(aborted, "on"), 0);
         }},
        {"an object of that level deleted again",
         [&] { ASSERT_EQ(bucket->Delete(aborted, 0, 0), 0); }},
        {"the level given up", [&] { ASSERT_EQ(db->shadow->AbortLevel(), 0); }},
    });
    for (const ExtentChange& c : cases) {
        SCOPED_TRACE(c.what);
        bucket->DropExtentEntries();
        ASSERT_EQ(LookUp(bucket, kept).result, 0);
        c.change();
        std::vector<Answer> answered;
        for (const OdRef* ref : asked) answered.push_back(LookUp(bucket, *ref));
        std::vector<Answer> indexed;
        for (const OdRef* ref : asked) {
            bucket->DropExtentEntries();
            indexed.push_back(LookUp(bucket, *ref));
        }
        EXPECT_EQ(answered, indexed);
        EXPECT_EQ(indexed[2].result, OdERR_OBJECT_DELETED);
        EXPECT_EQ(indexed[3].result, 0);
    }
}

// A reader going on through the objects has the look-ups that follow answered from the entries
// of ever more nodes after the one a search found; at every stride, through holes and records of
// another class version, they answer as the index does.
TEST_F(BucketRecordTest, NodeEntriesOfAReaderGoingOnAnswerAsTheIndexAtEveryStride) {
    OdLocalBucket* bucket = db->Bucket(200);
    // Enough objects for many nodes of the extent beyond those a search hands out.
    std::vector<OdRef> stored;
    ASSERT_NO_FATAL_FAILURE(StoreMany(stored, 600));
    db->AddClass(200, "Item", 2);
    for (size_t i = 0; i < stored.size(); ++i) {
        if (i % 7 == 3) {
            ASSERT_EQ(bucket->Delete(stored[i], 0, 0), 0);
        } else if (i % 11 == 5) {
            OdRef v2(stored[i].GetObjId(), 0, OdClassId(200, 2));
            ASSERT_EQ(Store(v2, "v2"), 0);
        }
    }
    for (const size_t stride : {1, 2, 5, 10, 40}) {
        SCOPED_TRACE(testing::Message() << "every " << stride << " objects");
        bucket->DropExtentEntries();
        std::vector<Answer> answered, indexed;
        for (size_t i = 0; i < stored.size(); i += stride)
            answered.push_back(LookUp(bucket, stored[i]));
        for (size_t i = 0; i < stored.size(); i += stride) {
            bucket->DropExtentEntries();
            indexed.push_back(LookUp(bucket, stored[i]));
        }
        ASSERT_EQ(answered.size(), indexed.size());
        for (size_t k = 0; k < answered.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "object " << k * stride);
            EXPECT_EQ(answered[k], indexed[k]);
        }
        EXPECT_EQ(indexed[0].result, 0);
    }
}

// ---- cursors ----

// Three stored objects of class 200 that no transaction uses, and a cursor over their extent.
class BucketCursorTest : public BucketRecordTest {
protected:
    void SetUp() override {
        BucketRecordTest::SetUp();
        bucket = db->Bucket(200);
        for (OdRef& ref : refs) {
            ref = NewRef();
            ASSERT_EQ(Store(ref, "obj"), 0);
        }
        db->Objects()->Clean(db->Owner());
        cursor = bucket->CreateCru(OdEXTENT_INDEX);
        ASSERT_NE(cursor, nullptr);
    }

    OdLocalBucket* bucket = nullptr;
    OdRef refs[3];
    OdPositionSpec* cursor = nullptr;
};

TEST_F(BucketCursorTest, SeekGetReadsWhatTheExtentHoldsAndEndsAtItsEnd) {
    ASSERT_NE(cursor->cast2OdLocalBucketCru(), nullptr);
    EXPECT_EQ(cursor->cast2OdLocalBucketCru()->bucket, bucket);

    OdRef got[5];
    short count = 5;
    EXPECT_EQ(bucket->SeekGet(cursor, 0, 0, count, got, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[i].GetObjId() == refs[i].GetObjId()) << "identity order";
        EXPECT_EQ(got[i].GetDatabase(), 0);
        EXPECT_EQ(got[i].GetClassId().GetClass(), 200);
    }

    // From the last entry the first step leaves the extent.
    OdRef last;
    ASSERT_EQ(bucket->SeekRead(cursor, 0, 2, last, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(last.GetObjId() == refs[2].GetObjId());
    count = 5;
    EXPECT_EQ(bucket->SeekGet(cursor, 1, 1, count, got, nullptr, nullptr, nullptr),
              OdERR_END_OF_SET);
    EXPECT_EQ(count, 0);

    // A copy stands where its source stands.
    OdPositionSpec* copy = bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(bucket->SeekRead(cursor, 1, 0, last, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bucket->CopyCru(copy, cursor), 0);
    OdRef next;
    ASSERT_EQ(bucket->SeekRead(copy, 1, 1, next, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(next.GetObjId() == refs[2].GetObjId());

    EXPECT_EQ(bucket->DeleteCru(copy), 0);
    EXPECT_EQ(bucket->DeleteCru(cursor), 0);
    EXPECT_EQ(bucket->DeleteCru(nullptr), OdERR_INDEX_POSITION);
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 3);
}

TEST_F(BucketRecordTest, ACopiedCursorHasThePositionButNeitherServiceCursorNorFilter) {
    OdLocalBucketCru source(nullptr);
    source.position = 4;
    source.entryCount = 9;
    source.logicalIndexId = 3;
    source.filter = new OdFilterData(&source);
    OdLocalBucketCru copy(source);
    EXPECT_EQ(copy.position, 4);
    EXPECT_EQ(copy.entryCount, 9);
    EXPECT_EQ(copy.logicalIndexId, 3);
    EXPECT_EQ(copy.IsFilter(), 0);
    EXPECT_EQ(copy.serviceCursor, nullptr);
    EXPECT_EQ(source.IsFilter(), 1);
    OdLocalBucketCru fresh(nullptr);
    EXPECT_EQ(fresh.logicalIndexId, OdEXTENT_INDEX);
}

// ---- the re-entry guard of the rights evaluation ----

TEST_F(BucketRecordTest, TheVisitedFlagBelongsToTheThreadThatSetIt) {
    OdLocalBucket* bucket = db->Bucket(200);
    bucket->setVisitedFlag();
    EXPECT_EQ(bucket->isVisited(), 1u);
    uint32_t seenElsewhere = 2;
    std::thread other([&] { seenElsewhere = bucket->isVisited(); });
    other.join();
    EXPECT_EQ(seenElsewhere, 0u) << "another thread evaluates its own rights";
    EXPECT_EQ(db->Bucket(201)->isVisited(), 0u);
    bucket->clearVisitedFlag();
    EXPECT_EQ(bucket->isVisited(), 0u);
}

// ---- more of the read and write paths ----

TEST_F(BucketRecordTest, GetReadsFurtherObjectsThroughTheBucketsOfTheirClassesAndReportsEach) {
    OdRef first = NewRef(), second = NewRef(201), third = NewRef();
    ASSERT_EQ(Store(first, "aaa"), 0);
    ASSERT_EQ(Store(second, "bbb"), 0);
    ASSERT_EQ(Store(third, "ccc"), 0);
    db->Objects()->Clean(db->Owner());
    OdRef missing = NewRef();
    OdRef more[3] = {second, missing, third};
    int results[3] = {1, 1, 1};
    OdPersClassBuffer reader(db->Manager()->GetBuffers(), db->Owner());
    EXPECT_EQ(db->Bucket(200)->Get(&reader, first, nullptr, nullptr, 0, 0, nullptr, 3, more,
                                   results, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(TextOf(reader, 3), "aaa");
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], OdERR_OBJECT_DELETED);
    EXPECT_EQ(results[2], 0);
}

TEST_F(BucketRecordTest, AStoredObjectTheObjectManagerDoesNotKnowIsNotStoredTwice) {
    OdRef ref = NewRef();
    ASSERT_EQ(Store(ref, "once"), 0);
    db->Objects()->Clean(db->Owner());  // the descriptor goes with the transaction's use
    OdRef again(ref.GetObjId(), 0, ref.GetClassId());
    SetBlockForTest(again, 0);
    EXPECT_EQ(Store(again, "twice"), OdERR_NO_OBJECT_ENTRY);
    EXPECT_EQ(db->Bucket(200)->GetNum(OdEXTENT_INDEX), 1);
    // Read first, it is known again and updated in place.
    std::string text;
    ASSERT_EQ(Read(again, text, 4), 0);
    ASSERT_EQ(Store(again, "twice"), 0);
    EXPECT_EQ(again.GetObjId().GetBlock(), ref.GetObjId().GetBlock());
}

TEST_F(BucketRecordTest, ADeleteThroughAnotherBucketWithoutClassGoesToTheObjectsOwn) {
    OdRef ref = NewRef(201);
    ASSERT_EQ(Store(ref, "own"), 0);
    const uint32_t block = ref.GetObjId().GetBlock();
    db->Objects()->Clean(db->Owner());
    OdRef classless(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0, OdClassId());
    // A reference without class is looked up in the extent of the root class (all objects).
    db->AddClass(0, "OdObject", 0);
    OdRef rooted = ref;
    ASSERT_EQ(db->Bucket(0)->StoreObjRef(rooted, 0), 0);
    EXPECT_EQ(db->Bucket(200)->Delete(classless, 0, 0), 0);
    EXPECT_EQ(FileText(*db, block, 3), "");
    EXPECT_EQ(db->Bucket(201)->GetNum(OdEXTENT_INDEX), 0);
}

TEST_F(BucketRecordTest, APublicCallCannotSetTheBitsThatSkipAccessOrIntegrityChecks) {
    OdClassDict dictionary;
    dictionary.SetRunningMode(0x0001 | 0x0002 | 0x0200 | 0x1000);
    EXPECT_EQ(dictionary.GetRunningMode() & 0x1003, 0u);
    EXPECT_EQ(dictionary.GetRunningMode() & 0x0200, 0x0200u);
}

TEST_F(BucketRecordTest, AProcessKilledInsideALevelLeavesExactlyTheCommittedRecords) {
    OdRef kept = NewRef(), other = NewRef();
    ASSERT_EQ(Store(kept, "kept"), 0);
    ASSERT_EQ(Store(other, "more"), 0);
    const int before = CountRecords(db->File());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Inside a level: new objects, an update and a delete, then the process is killed.
        close(ready[0]);
        int failed = db->shadow->BeginLevel() == 1 ? 0 : 1;
        for (int i = 0; i < 3; ++i) {
            OdRef fresh = NewRef();
            failed |= Store(fresh, "lost") != 0;
        }
        failed |= Store(kept, "edit") != 0;
        failed |= db->Bucket(200)->Delete(other, 0, 0) != 0;
        const char answer = failed ? 'f' : 'r';
        if (write(ready[1], &answer, 1) != 1) _exit(3);
        pause();
        _exit(0);
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char answer = 0;
    const bool heard = poll(&wait, 1, 5000) == 1 && read(ready[0], &answer, 1) == 1;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    ASSERT_TRUE(heard);
    EXPECT_EQ(answer, 'r');

    db->Close();
    db = std::make_unique<Database>(Path("db"));
    ASSERT_EQ(db->Open(), 0);
    EXPECT_EQ(CountRecords(db->File()), before);
    EXPECT_EQ(FileText(*db, kept.GetObjId().GetBlock(), 4), "kept");
    EXPECT_EQ(FileText(*db, other.GetObjId().GetBlock(), 4), "more");
}

TEST_F(BucketCursorTest, SeekGetLocksOnlyTheFirstObjectItReads) {
    OdLockSpec lock(OdLOCK_READ, OdFLAT, 0);
    OdRef got[3];
    short count = 3;
    ASSERT_EQ(bucket->SeekGet(cursor, 0, 0, count, got, &lock, nullptr, nullptr), 0);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        OdObjDesc* desc = nullptr;
        ASSERT_EQ(db->Objects()->SearchInfo(got[i], desc), 0);
        EXPECT_EQ(desc->HasLocks(), i == 0);
    }
    EXPECT_EQ(bucket->DeleteCru(cursor), 0);
}

}  // namespace
