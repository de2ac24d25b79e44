// Index maintenance of stored objects on a real data file and the B+-tree service: a path is
// put on a compiled class by hand, and every entry operation the key maintenance sends to the
// index is recorded on its way to the bucket (and can be refused there).

#include "indexmainttest.h"

namespace {

// Drives Store and Delete on small test objects and compares the index operations recorded in
// calls with what the change of keys should cost. The path from IndexOn or CompoundOn is set up
// before the first store, since entries are made while storing. What a store entered is remembered
// in the keys of the object's descriptor; the next store or delete takes the old keys from there,
// so the tests follow this registration through refusals, reopening and transaction levels. calls
// grows until it is cleared, which is why it is emptied before a step to be measured.
TEST_F(IndexMaintTest, AStoreTouchesOnlyTheKeysThatChanged) {
    OdIndexTypeMP* path = IndexOn(160, "height", false);
    ASSERT_NE(path, nullptr);
    Panel* panel = New<Panel>();
    panel->height = 7;
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_EQ(Trace(path), (Lines{"insert 7"})) << "a new object enters its key";
    calls.clear();
    panel->width = 3.5;
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_TRUE(calls.empty()) << "an unchanged key costs no index call";
    panel->height = 9;
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 7", "insert 9"}));
    calls.clear();
    ASSERT_EQ(panel->Delete(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 9"})) << "the delete takes the registered key";
    panel->Forget();
}

// The change from 4 to 5 is a delete followed by an insert, so a delete that fails stops the store
// while the index still holds 4. Inserting first could leave the object under two keys after such
// a failure.
TEST_F(IndexMaintTest, AFailingDeleteOfTheOldKeyInsertsNothingAndFailsTheStore) {
    OdIndexTypeMP* path = IndexOn(160, "height", false);
    ASSERT_NE(path, nullptr);
    Panel* panel = New<Panel>();
    panel->height = 4;
    ASSERT_EQ(panel->Store(), 0);
    calls.clear();
    refuseDeletes = -2026;
    panel->height = 5;
    EXPECT_EQ(panel->Store(), -2026);
    EXPECT_EQ(Trace(path), (Lines{"delete 4"}));
    // The old registration stays: once the index answers again, the change is carried out.
    refuseDeletes = 0;
    calls.clear();
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 4", "insert 5"}));
    panel->Forget();
}

// With a unique path the old entry is gone before the clash shows: 2 is deleted, 1 is refused
// because first holds it, and 2 has to be entered again. Without that last step the stored object
// could no longer be found by its key.
TEST_F(IndexMaintTest, AUniqueClashAtLevelZeroLeavesTheObjectUnderItsOldKey) {
    OdIndexTypeMP* path = IndexOn(160, "height", true);
    ASSERT_NE(path, nullptr);
    Panel* first = New<Panel>();
    Panel* second = New<Panel>();
    first->height = 1;
    second->height = 2;
    ASSERT_EQ(first->Store(), 0);
    ASSERT_EQ(second->Store(), 0);
    const uint32_t block = second->GetObjId().GetBlock();
    calls.clear();
    second->height = 1;
    EXPECT_EQ(second->Store(), -2028);
    EXPECT_EQ(Trace(path), (Lines{"delete 2", "insert 1", "insert 2"}))
        << "the refused key puts the old entry back";
    EXPECT_EQ(second->GetObjId().GetBlock(), block);
    // The index still holds the old key for the object: deleting it succeeds.
    calls.clear();
    second->height = 3;
    ASSERT_EQ(second->Store(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 2", "insert 3"}));
    // A new object that clashes is not stored at all.
    Panel* third = New<Panel>();
    third->height = 3;
    EXPECT_EQ(third->Store(), -2028);
    EXPECT_LE(third->GetObjId().GetBlock(), 1u);
    // Only first and second count; the refused third left no persistent object behind.
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
    first->Forget();
    second->Forget();
    third->Forget();
}

// width has no index here, so its return to 1.5 shows that the clash on height holds back the
// whole image and not just the key.
TEST_F(IndexMaintTest, AStoredRecordIsReadBackUnchangedAfterAClash) {
    OdIndexTypeMP* path = IndexOn(160, "height", true);
    ASSERT_NE(path, nullptr);
    Panel* first = New<Panel>();
    Panel* second = New<Panel>();
    first->height = 10;
    second->height = 20;
    second->width = 1.5;
    ASSERT_EQ(first->Store(), 0);
    ASSERT_EQ(second->Store(), 0);
    const OdRef ref = RefOf(second);
    second->height = 10;
    second->width = 9.5;
    ASSERT_EQ(second->Store(), -2028);
    first->Forget();
    second->Forget();
    {
        // Read again in the same session: the refused image is not what the cache keeps.
        OdObject* got = nullptr;
        OdRef again(ref);
        ASSERT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
        auto* loaded = dynamic_cast<Panel*>(got);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->height, 20);
        EXPECT_EQ(loaded->width, 1.5);
        loaded->Forget();
    }
    // A read after reopening cannot be answered from what the earlier session held in memory, so
    // it shows what the data file contains.
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(OpenDatabase(), 0);
    OdObject* got = nullptr;
    OdRef again(ref);
    ASSERT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
    auto* loaded = dynamic_cast<Panel*>(got);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->height, 20);
    EXPECT_EQ(loaded->width, 1.5) << "the refused store wrote nothing";
    loaded->Forget();
}

// One route is stored with before, then with after; expected lists the calls of the second store
// alone, in order.
struct ContainerCase {
    const char* name;
    std::vector<int32_t> before;
    std::vector<int32_t> after;
    Lines expected;
};

// Reordering 1, 2, 3 to 3, 1, 2 costs nothing, as the same keys remain, while putting 4 ahead of 2
// moves 2 from second to third place and costs a delete and a new insert of it. The order matters
// there: were the delete of 2 sent last, it would take away the entry just made.
TEST_F(IndexMaintTest, ContainerElementsChangeOnlyTheirOwnEntries) {
    OdIndexTypeMP* path = IndexOn(162, "lengths", false);
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(path->memberFlags & OdIDXMP_CONTAINER_MEMBER);
    const ContainerCase cases[] = {
        {"grows 2 -> 3", {1, 2}, {1, 2, 3}, {"insert 3"}},
        {"shrinks 3 -> 2", {1, 2, 3}, {1, 2}, {"delete 3"}},
        {"reordered", {1, 2, 3}, {3, 1, 2}, {}},
        {"inserted before the last", {1, 2}, {1, 4, 2}, {"delete 2", "insert 4", "insert 2"}},
        {"one changed in the middle", {1, 2, 3}, {1, 5, 3}, {"delete 2", "insert 5"}},
        {"emptied", {6, 7}, {}, {"delete 6", "delete 7"}},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Route* route = New<Route>();
        for (int32_t v : c.before) route->lengths.baseAppend(&v);
        ASSERT_EQ(route->Store(), 0);
        EXPECT_EQ(calls.size(), c.before.size()) << "one entry per element";
        calls.clear();
        // The list is rebuilt from nothing, so unchanged elements have to be recognised by their
        // keys and not by having been left untouched.
        route->lengths.Clear();
        for (int32_t v : c.after) route->lengths.baseAppend(&v);
        ASSERT_EQ(route->Store(), 0);
        EXPECT_EQ(Trace(path), c.expected);
        calls.clear();
        ASSERT_EQ(route->Delete(), 0);
        EXPECT_EQ(calls.size(), c.after.size());
        calls.clear();
        route->Forget();
    }
}

// The registration a store leaves on the descriptor is what a copy of its keys into a fresh key
// file gives: the same bytes, size and segments, read from position 0. Key files of no key, of
// one, of more than one segment and of more than the largest segment, for a new object and for
// a read one stored again.
TEST_F(IndexMaintTest, TheRegistrationLeftByAStoreReadsAsAFreshCopyOfItsKeys) {
    ASSERT_NE(IndexOn(162, "lengths", false), nullptr);
    const auto expectAsACopy = [](OdObjDesc* desc) {
        ASSERT_NE(desc, nullptr);
        OdKeyReg* file = desc->keys.GetFile();
        ASSERT_NE(file, nullptr);
        OdKeyRegs copy;
        copy = desc->keys;
        const OdKeyReg* fresh = copy.GetFile();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(file->Position(), 0);
        EXPECT_EQ(file->Size(), fresh->Size());
        EXPECT_EQ(file->SegmentShift(), fresh->SegmentShift());
        EXPECT_EQ(file->SegmentCount(), fresh->SegmentCount());
        // An empty file has no bytes to compare, and with different sizes a comparison over the
        // size of file could run past a shorter copy. The size check above has already reported
        // that case.
        if (file->Size() > 0 && fresh->Size() == file->Size()) {
            EXPECT_EQ(std::memcmp(file->GetSegment(0), fresh->GetSegment(0),
                                  static_cast<std::size_t>(file->Size())),
                      0);
        }
    };
    // At four bytes for an int32_t key, 40 elements take at least 160 bytes and 9000 at least
    // 36000, which passes the limits of 64 and 32768 checked below.
    for (const int32_t elements : {0, 1, 3, 40, 9000}) {
        SCOPED_TRACE(std::to_string(elements) + " elements");
        Route* route = New<Route>();
        for (int32_t v = 0; v < elements; ++v) route->lengths.baseAppend(&v);
        ASSERT_EQ(route->Store(), 0);
        expectAsACopy(DescOf(route));
        // A failed ASSERT inside the lambda returns from the lambda only, so the test goes on and
        // has to check the descriptor and its key file again before using them.
        const OdKeyReg* keys = DescOf(route) ? DescOf(route)->keys.GetFile() : nullptr;
        const int32_t size = keys ? keys->Size() : 0;
        if (elements == 40) {
            EXPECT_GT(size, 64) << "more than one segment";
        }
        if (elements == 9000) {
            EXPECT_GT(size, 32768) << "more than the largest segment";
        }
        const OdRef ref = RefOf(route);
        route->Forget();
        auto* loaded = ReadAfterReopen<Route>(ref);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->Store(), 0);
        expectAsACopy(DescOf(loaded));
        // The list holds 0 to elements - 1, so elements + 1 is a new key: 3 elements hold 0, 1 and
        // 2 and gain 4. The store therefore has to change the registration, not just keep it.
        int32_t more = elements + 1;
        loaded->lengths.baseAppend(&more);
        ASSERT_EQ(loaded->Store(), 0);
        expectAsACopy(DescOf(loaded));
        ASSERT_EQ(loaded->Delete(), 0);
        loaded->Forget();
        // Inside a transaction the outermost commit enters and registers the keys.
        OdTransactionResource* resource = base.CurrentTransactionResource();
        ASSERT_NE(resource, nullptr);
        ASSERT_EQ(resource->BeginLevel(), 1);
        Route* queued = New<Route>();
        for (int32_t v = 0; v < elements; ++v) queued->lengths.baseAppend(&v);
        ASSERT_EQ(queued->Store(), 0);
        ASSERT_EQ(resource->CommitLevel(), 0);
        expectAsACopy(DescOf(queued));
        ASSERT_EQ(queued->Delete(), 0);
        queued->Forget();
    }
}

// The object is read after the database was closed and reopened, so the registration its first
// store left in memory is no help. Key 11 has to be derived from what was stored, or the later
// change to 12 could not name the entry to delete.
TEST_F(IndexMaintTest, KeysOfAReadObjectAreRegisteredBeforeItsFirstUpdate) {
    OdIndexTypeMP* path = IndexOn(160, "height", false);
    ASSERT_NE(path, nullptr);
    Panel* panel = New<Panel>();
    panel->height = 11;
    ASSERT_EQ(panel->Store(), 0);
    const OdRef ref = RefOf(panel);
    panel->Forget();
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(OpenDatabase(), 0);
    calls.clear();
    OdObject* got = nullptr;
    OdRef again(ref);
    ASSERT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
    auto* loaded = dynamic_cast<Panel*>(got);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Store(), 0);
    EXPECT_TRUE(calls.empty()) << "the stored keys are known without a second entry";
    loaded->height = 12;
    ASSERT_EQ(loaded->Store(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 11", "insert 12"}));
    loaded->Forget();
}

TEST_F(IndexMaintTest, ANewObjectMarksItsKeysChangedAndADeleteWithoutKeysIsRefused) {
    ASSERT_NE(IndexOn(160, "height", false), nullptr);
    Panel* panel = New<Panel>();
    panel->height = 3;
    ASSERT_EQ(panel->Store(), 0);
    OdObjDesc* desc = DescOf(panel);
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(desc->flags & OdDESC_KEYS_CHANGED);
    EXPECT_TRUE(desc->flags & OdDESC_KEYS_REGISTERED);
    ASSERT_NE(desc->keys.GetFile(), nullptr);
    // Without a registration nothing says which entries to delete.
    OdMetaPersClass* cls = ClassOf(160);
    OdKeyRegs none;
    OdKeyRegs kept;
    kept = desc->keys;
    // The flags stay as they were, OdDESC_KEYS_REGISTERED included, so the refusal below rests on
    // the missing keys themselves. kept holds the keys until they are given back.
    desc->keys = none;
    calls.clear();
    EXPECT_EQ(cls->DeleteIndexEntries(desc), -2017);
    EXPECT_TRUE(calls.empty());
    desc->keys = kept;
    panel->Forget();
}

// GetIndexKey takes the room in length and hands back the key's size there. Result 0 with length 0
// means that there is no such index, so a caller has to look at both. The compound key is 12
// bytes, 4 for height and 8 for width.
TEST_F(IndexMaintTest, TheKeyOfOneIndexComesFromTheRegistration) {
    OdIndexTypeMP* height = IndexOn(160, "height", false);
    ASSERT_NE(height, nullptr);
    ASSERT_NE(CompoundOn(160, "height", "width", 2), nullptr);
    Panel* panel = New<Panel>();
    panel->height = 21;
    panel->width = 4.0;
    ASSERT_EQ(panel->Store(), 0);
    OdObjDesc* desc = DescOf(panel);
    ASSERT_NE(desc, nullptr);
    OdMetaPersClass* cls = ClassOf(160);
    struct Case {
        const char* name;
        unsigned short id;
        unsigned long room;
        int result;
        unsigned long length;
    };
    const Case cases[] = {
        {"the member index", 1, 64, 0, 4},
        {"the compound after it", 2, 64, 0, 12},
        {"an index no path has", 7, 64, 0, 0},
        {"too little room", 1, 2, -2016, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char key[64] = {};
        unsigned long length = c.room;
        EXPECT_EQ(cls->GetIndexKey(&base, 160, c.id, length, key, nullptr, desc), c.result);
        EXPECT_EQ(length, c.length);
        if (c.id == 1 && c.result == 0) {
            int32_t read = 0;
            std::memcpy(&read, key, 4);
            EXPECT_EQ(read, KeyOf(height, 21));
        }
    }
    // Another class number owns no index here.
    unsigned long length = 64;
    unsigned char key[64];
    EXPECT_EQ(cls->GetIndexKey(&base, 161, 1, length, key, nullptr, desc), 0);
    EXPECT_EQ(length, 0u);
    panel->Forget();
}

// A compound has one entry for both components, so a change to either costs one delete and one
// insert, not a pair per component.
TEST_F(IndexMaintTest, ACompoundReplacesItsOneEntryWhenAComponentChanged) {
    ASSERT_NE(CompoundOn(160, "height", "width", 1), nullptr);
    Panel* panel = New<Panel>();
    panel->height = 1;
    panel->width = 2.0;
    ASSERT_EQ(panel->Store(), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].insert);
    EXPECT_EQ(calls[0].id, 1);
    calls.clear();
    panel->width = 3.0;
    ASSERT_EQ(panel->Store(), 0);
    ASSERT_EQ(calls.size(), 2u) << "one delete of the old concatenated key, one insert";
    EXPECT_FALSE(calls[0].insert);
    EXPECT_TRUE(calls[1].insert);
    EXPECT_EQ(calls[0].value, calls[1].value) << "the first component did not change";
    calls.clear();
    panel->height = 5;
    panel->width = 3.0;
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_TRUE(calls.empty());
    panel->Forget();
}

TEST_F(IndexMaintTest, AReferenceKeyChangesWithTheObjectReferredTo) {
    auto* path = IndexOn<OdIndexRefMP>(161, "panel", false);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetTypeCode(), 17);
    Panel* a = New<Panel>();
    Panel* b = New<Panel>();
    // Both panels are stored first, so the reference is keyed by a stored object. Their class 160
    // has no path in this test, so their stores add no calls and the count of 1 belongs to post
    // alone.
    ASSERT_EQ(a->Store(), 0);
    ASSERT_EQ(b->Store(), 0);
    Post* post = New<Post>();
    post->panel = a;
    ASSERT_EQ(post->Store(), 0);
    ASSERT_EQ(calls.size(), 1u);
    calls.clear();
    post->tag = 8;
    ASSERT_EQ(post->Store(), 0);
    EXPECT_TRUE(calls.empty());
    post->panel = b;
    ASSERT_EQ(post->Store(), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].insert);
    EXPECT_TRUE(calls[1].insert);
    EXPECT_NE(calls[0].value, calls[1].value);
    post->Forget();
    a->Forget();
    b->Forget();
}

// GetIndexKey can work from a record read out of the bucket or from the descriptor's registration;
// the test passes one and null for the other. Both have to give the same bytes, since an entry
// made from one may be looked up with the other.
TEST_F(IndexMaintTest, TheKeyFromTheRecordEqualsTheRegisteredOne) {
    OdIndexTypeMP* height = IndexOn(160, "height", false);
    ASSERT_NE(height, nullptr);
    Panel* panel = New<Panel>();
    panel->height = 33;
    ASSERT_EQ(panel->Store(), 0);
    OdBucket* bucket = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(OdClassId(160, 1), bucket, 1), 0);
    OdPersClassBuffer record(Mgr()->GetBuffers(),
                             base.GetAdmin()->GetLockManager()->CurrentTransaction(),
                             base.GetTypeMgr());
    OdRef ref = RefOf(panel);
    ASSERT_EQ(bucket->Get(&record, ref, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    OdMetaPersClass* cls = ClassOf(160);
    unsigned char fromRecord[16] = {};
    unsigned char fromKeys[16] = {};
    unsigned long recordLength = sizeof fromRecord;
    unsigned long keysLength = sizeof fromKeys;
    ASSERT_EQ(cls->GetIndexKey(&base, 160, 1, recordLength, fromRecord, &record, nullptr), 0);
    ASSERT_EQ(cls->GetIndexKey(&base, 160, 1, keysLength, fromKeys, nullptr, DescOf(panel)), 0);
    // Both buffers start zeroed, so equal bytes alone would prove nothing if neither call wrote a
    // key; the length here and the comparison with KeyOf below rule that out.
    ASSERT_EQ(recordLength, 4u);
    EXPECT_EQ(keysLength, recordLength);
    EXPECT_EQ(std::memcmp(fromRecord, fromKeys, 4), 0);
    int32_t read = 0;
    std::memcpy(&read, fromRecord, 4);
    EXPECT_EQ(read, KeyOf(height, 33));
    // Neither a record nor a registration: nothing to say.
    unsigned long none = 16;
    EXPECT_EQ(cls->GetIndexKey(&base, 160, 1, none, fromKeys, nullptr, nullptr), 0);
    EXPECT_EQ(none, 0u);
    panel->Forget();
}

// DeleteIndexEntries has to find the damage before it sends its first delete. Otherwise some
// entries would be gone and others left, and the registration would match neither state.
TEST_F(IndexMaintTest, ADamagedRegistrationFailsTheStoreAndChangesNoEntry) {
    ASSERT_NE(IndexOn<OdIndexTypeMP>(162, "lengths", false), nullptr);
    Route* route = New<Route>();
    for (int32_t v : {1, 2, 3}) route->lengths.baseAppend(&v);
    ASSERT_EQ(route->Store(), 0);
    OdObjDesc* desc = DescOf(route);
    ASSERT_NE(desc, nullptr);
    OdMetaPersClass* cls = ClassOf(162);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The count claims more keys than the registration holds, or is itself cut.
    const Case cases[] = {
        {"empty", {}},
        {"count cut", {3, 0}},
        {"count without keys", {3, 0, 0, 0}},
        {"a huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
    };
    OdKeyRegs kept;
    kept = desc->keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdKeyRegs none;
        desc->keys = none;
        // Provide gives the emptied registration a key file, so even the "empty" case has a file,
        // only one without bytes. That is answered with -2016, whereas a registration with no keys
        // assigned gives -2017 in the test of the refused delete.
        OdKeyReg* file = desc->keys.Provide();
        if (!c.bytes.empty())
            file->Put(c.bytes.data(), 0, static_cast<int32_t>(c.bytes.size()));
        // Put back to the start, the position at which a store leaves its registration.
        file->Seek(0, 0, nullptr);
        calls.clear();
        unsigned char key[16];
        unsigned long length = sizeof key;
        EXPECT_EQ(cls->GetIndexKey(&base, 162, 1, length, key, nullptr, desc), -2016);
        EXPECT_EQ(cls->DeleteIndexEntries(desc), -2016);
        EXPECT_TRUE(calls.empty()) << "nothing is deleted on a guess";
        ASSERT_NE(desc->keys.GetFile(), nullptr) << "a failed delete keeps the registration";
    }
    OdKeyRegs cleared;
    desc->keys = cleared;
    desc->keys = kept;
    route->Forget();
}

// Stores inside a level are held back: 14 is replaced by 15 before anything is written, so the
// index never sees 14 and no delete of it is needed.
TEST_F(IndexMaintTest, InsideALevelTheEntriesChangeWhenTheOutermostCommitWrites) {
    OdIndexTypeMP* path = IndexOn(160, "height", false);
    ASSERT_NE(path, nullptr);
    OdTransactionResource* resource = base.CurrentTransactionResource();
    ASSERT_NE(resource, nullptr);
    ASSERT_EQ(resource->BeginLevel(), 1);
    Panel* panel = New<Panel>();
    panel->height = 14;
    ASSERT_EQ(panel->Store(), 0);
    panel->height = 15;
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_TRUE(calls.empty()) << "nothing reaches the index before the data file";
    ASSERT_EQ(resource->CommitLevel(), 0);
    EXPECT_EQ(Trace(path), (Lines{"insert 15"})) << "the newest image is written once";
    calls.clear();
    // The delete is held back in the same way, and its commit takes key 15 from the registration
    // the first commit made. BeginLevel gives 1 again because that commit closed the earlier
    // level.
    ASSERT_EQ(resource->BeginLevel(), 1);
    ASSERT_EQ(panel->Delete(), 0);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(resource->CommitLevel(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 15"}));
    panel->Forget();
}

}  // namespace
