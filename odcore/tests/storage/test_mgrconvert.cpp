// Objects stored under an older class version on a real data file: converted when they are
// loaded, written back in the newest version, and converted extent-wide by OdMgr::Convert with
// an application handler that may cancel, and with objects that cannot be converted.
#include <odcore/odbucket.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odnote.h>

#include <odstore/transact.h>
#include <odtypes/oddate.h>
#include <odtypes/odtypemgr.h>

#include <string>
#include <vector>

#include "objectstoretest.h"

namespace {

// Version 2 of Post: a member inserted before the tag.
class PostInserted : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    PostInserted(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    ~PostInserted() override {
        if (panel) panel->Forget();  // the link the load took
    }
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t added = -1;
    int32_t tag = 0;
    Panel* panel = nullptr;
};
const OdClassIdentifier PostInserted::ClassIdentifier(2, 161, nullptr);

// Version 2 of Post: the tag becomes a date.
class PostDated : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    PostDated(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    ~PostDated() override {
        if (panel) panel->Forget();  // the link the load took
    }
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdDate tag;
    Panel* panel = nullptr;
};
const OdClassIdentifier PostDated::ClassIdentifier(2, 161, nullptr);

int32_t InsertedOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return objectstore::OffsetOf(&PostInserted::added);
        case 1: return objectstore::OffsetOf(&PostInserted::tag);
        case 2: return objectstore::OffsetOf(&PostInserted::panel);
        default: return -1;
    }
}
int32_t DatedOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return objectstore::OffsetOf(&PostDated::tag);
        case 1: return objectstore::OffsetOf(&PostDated::panel);
        default: return -1;
    }
}

// What the application sees of conversions: the questions asked, the notes, the progress, and
// whether it converts extents itself (a handler) and cancels at the first progress report.
class Application : public OdExceptionCallback {
public:
    int DetermineObjectConversion(OdVersionInfo& info) override {
        if (!info.storedClass) {
            if (handleExtents) info.handler = this;
            return 0;
        }
        contexts.push_back(info.conversionContext);
        return OdDefaultObjectConversion(info);
    }
    int Information(OdInformation& info) override {
        notes.push_back(std::string(info.text.StrGet()));
        values.push_back(info.value);
        return 0;
    }
    bool handleExtents = false;
    std::vector<uint16_t> contexts;
    std::vector<std::string> notes;
    std::vector<int32_t> values;
};
class Progress : public OdActionCallback {
public:
    int ActionPending(int value) override {
        reports.push_back(value);
        return cancel ? 1 : 0;
    }
    bool cancel = false;
    std::vector<int> reports;
};

// The object store with a second version of Post added to the dictionary by hand after the
// first objects were stored; its compiled row replaces the first version's in the factory
// table.
class ConvertStoreTest : public ObjectStoreTest {
protected:
    void UseSecondVersion(OdObjectMaker maker, OdMemberOffsetFn offsets, uint32_t size,
                          OdMemberFactory** members, unsigned short count) {
        // A table binds one version of a class: from now on the second one. The first keeps
        // the row it was bound to when the dictionary was built.
        rows[0] = classes.Rows()[0];
        rows[1] = OdFactoryTab{maker == &objectstore::Make<PostDated> ? &PostDated::ClassIdentifier
                                                                      : &PostInserted::ClassIdentifier,
                               maker, offsets, nullptr, nullptr, {}, size, nullptr};
        rows[2] = OdFactoryTab{};
        dict->SetFactoryTab(rows);
        second = std::make_unique<OdClassFactory>(OdClassId(161, 2), 4, 1, OdString("Post"), 0, 1,
                                                  bases, count, members, 0, nullptr);
        factories[0] = second.get();
    }
    // Closes the database, adds the second version and opens the database again.
    void AddSecondVersion() {
        ASSERT_EQ(base.Close(), 0);
        ASSERT_EQ(dict->AddBuiltinDescs(factories), 0);
        ASSERT_EQ(OpenDatabase(), 0);
        base.GetExcMgr()->SetExceptionCallback(&application);
        base.GetExcMgr()->SetActionCallback(&progress);
    }
    OdMetaPersClass* Newest() {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetNewestDesc(desc, 161), 0);
        return desc ? desc->AsMetaPersClass() : nullptr;
    }
    // Stores posts with the tags, each pointing to one stored panel of height 9.
    std::vector<OdRef> StorePosts(const std::vector<int32_t>& tags) {
        std::vector<OdRef> refs;
        Panel* panel = New<Panel>();
        panel->height = 9;
        EXPECT_EQ(Mgr()->Store(panel, OdFLAT), 0);
        for (int32_t tag : tags) {
            Post* post = New<Post>();
            post->tag = tag;
            post->panel = panel;
            EXPECT_EQ(Mgr()->Store(post, OdSHALLOW), 0);
            refs.push_back(RefOf(post));
            post->panel = nullptr;
            post->Forget();
        }
        panelRef = RefOf(panel);
        panel->Forget();
        return refs;
    }
    OdObject* Load(OdRef ref, int expected = 0) {
        OdObject* object = nullptr;
        OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
        EXPECT_EQ(Mgr()->Get(object, ref, &base, &noLock, nullptr), expected);
        return object;
    }
    static void Release(OdObject* object, Panel*& panel) {
        if (panel) panel->Forget();
        panel = nullptr;
        object->Forget();
    }

    OdFactoryTab rows[3] = {};
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory added{1, 0, 0, static_cast<char>(OdT_LONG), OdString("added"), 0};
    OdMemberFactory tag{1, 0, 0, static_cast<char>(OdT_LONG), OdString("tag"), 0};
    OdMemberFactory dated{1, 0, 0, static_cast<char>(OdT_DATE), OdString("tag"), 0};
    OdMemberFactory panel{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("panel"), 0};
    OdMemberFactory* insertedMembers[3] = {&added, &tag, &panel};
    OdMemberFactory* datedMembers[2] = {&dated, &panel};
    std::unique_ptr<OdClassFactory> second;
    OdMetaTypeFactory* factories[2] = {nullptr, nullptr};
    Application application;
    Progress progress;
    OdRef panelRef;
};

TEST_F(ConvertStoreTest, AnObjectOfTheOldVersionIsConvertedWhenLoadedAndWrittenBackInTheNewOne) {
    UseSecondVersion(&objectstore::Make<PostInserted>, &InsertedOffset, sizeof(PostInserted),
                     insertedMembers, 3);
    ASSERT_EQ(CreateDatabase(), 0);
    const std::vector<OdRef> refs = StorePosts({41});
    AddSecondVersion();

    OdObject* got = Load(refs[0]);
    auto* post = dynamic_cast<PostInserted*>(got);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->tag, 41);
    EXPECT_EQ(post->added, 0) << "the inserted member starts with its initial value";
    ASSERT_NE(post->panel, nullptr) << "the pointer kept its reference";
    EXPECT_EQ(post->panel->height, 9);
    EXPECT_EQ(application.contexts, (std::vector<uint16_t>{4}));

    // Stored again: written in the newest version (the default answers "as it is" to a write
    // back into the older version), so the next load converts nothing.
    post->added = 5;
    ASSERT_EQ(post->Store(), 0);
    EXPECT_EQ(application.contexts, (std::vector<uint16_t>{4, 2}));
    Release(got, post->panel);
    got = Load(refs[0]);
    post = dynamic_cast<PostInserted*>(got);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->added, 5);
    EXPECT_EQ(post->tag, 41);
    EXPECT_EQ(application.contexts, (std::vector<uint16_t>{4, 2}));
    Release(got, post->panel);
}

TEST_F(ConvertStoreTest, AHandlerThatCancelsAtTheFirstReportStopsTheExtentConversion) {
    UseSecondVersion(&objectstore::Make<PostInserted>, &InsertedOffset, sizeof(PostInserted),
                     insertedMembers, 3);
    ASSERT_EQ(CreateDatabase(), 0);
    const std::vector<OdRef> refs = StorePosts({1, 2, 3});
    AddSecondVersion();
    application.handleExtents = true;
    progress.cancel = true;
    OdMetaPersClass* newest = Newest();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(Mgr()->Convert(newest, newest), OdERR_USER_BREAK);
    EXPECT_EQ(progress.reports, (std::vector<int>{0}));
    EXPECT_TRUE(application.contexts.empty()) << "no object was converted";

    // Without cancelling, every object is converted and stored: loading converts nothing more.
    progress.cancel = false;
    progress.reports.clear();
    EXPECT_EQ(Mgr()->Convert(newest, newest), 0);
    EXPECT_EQ(progress.reports, (std::vector<int>{0, 33, 66, 100}));
    const size_t asked = application.contexts.size();
    for (const OdRef& ref : refs) {
        OdObject* got = Load(ref);
        auto* post = dynamic_cast<PostInserted*>(got);
        ASSERT_NE(post, nullptr);
        Release(got, post->panel);
    }
    EXPECT_EQ(application.contexts.size(), asked);
    EXPECT_TRUE(application.notes.empty());
}

TEST_F(ConvertStoreTest, AnObjectThatCannotBeConvertedIsReportedAndTheOthersAreConverted) {
    UseSecondVersion(&objectstore::Make<PostDated>, &DatedOffset, sizeof(PostDated), datedMembers,
                     2);
    ASSERT_EQ(CreateDatabase(), 0);
    const int32_t today = OdDate(2026, 12, 14).dayabs();
    // The second tag is no day number of any date.
    const std::vector<OdRef> refs = StorePosts({today, 2000000000, today + 1});
    AddSecondVersion();
    application.handleExtents = true;
    OdMetaPersClass* newest = Newest();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(Mgr()->Convert(newest, newest), 0);

    OdString printed;
    base.GetTypeMgr()->PrintToOdString(OdT_REF, printed, &refs[1], nullptr, 1);
    ASSERT_EQ(application.notes.size(), 1u);
    EXPECT_EQ(application.notes[0], "could not convert object : " + std::string(printed.StrGet()));
    EXPECT_EQ(application.values[0], OdERR_CONVERSION_FAILED);

    // The two others are stored in the newest version; the failed one stays as it was stored.
    application.contexts.clear();
    for (size_t i : {0u, 2u}) {
        OdObject* got = Load(refs[i]);
        auto* post = dynamic_cast<PostDated*>(got);
        ASSERT_NE(post, nullptr);
        EXPECT_EQ(post->tag.dayabs(), today + static_cast<int32_t>(i / 2));
        Release(got, post->panel);
    }
    EXPECT_TRUE(application.contexts.empty());
    EXPECT_EQ(Load(refs[1], OdERR_CONVERSION_FAILED), nullptr);
    EXPECT_EQ(application.contexts, (std::vector<uint16_t>{4}));
}

}  // namespace

namespace {

TEST_F(ConvertStoreTest, WithoutAHandlerTheBucketConvertsTheExtentInBatchesAndCounts) {
    UseSecondVersion(&objectstore::Make<PostDated>, &DatedOffset, sizeof(PostDated), datedMembers,
                     2);
    ASSERT_EQ(CreateDatabase(), 0);
    AddSecondVersion();
    const int32_t today = OdDate(2026, 12, 14).dayabs();
    struct Case {
        const char* cacheSize;
        std::vector<int32_t> tags;
        std::vector<std::string> notes;  // "<ref>" stands for the printed second reference
        std::vector<int> progress;
    };
    const std::vector<Case> cases = {
        {"128",
         {today, 2000000000, today + 1},
         {"Cache of : 128KB used", "could not convert object : <ref>", "Number of Objects : 3",
          "Number of converted Objects : 2", "Number of Object conversion failures : 1"},
         {0, 33, 66, 100}},
        {"0",
         {today, today + 1},
         {"Cache of : 0KB used", "Number of Objects : 2", "Number of converted Objects : 2"},
         {0, 50, 100}},
        {"128", {}, {"Cache of : 128KB used"}, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("adminCacheSize ") + c.cacheSize + ", objects " +
                     std::to_string(c.tags.size()));
        Set("adminCacheSize", c.cacheSize);
        ASSERT_EQ(RecreateDatabase(), 0);
        base.GetExcMgr()->SetExceptionCallback(&application);
        base.GetExcMgr()->SetActionCallback(&progress);
        const std::vector<OdRef> refs = StorePosts(c.tags);
        application.notes.clear();
        application.contexts.clear();
        progress.reports.clear();
        OdMetaPersClass* newest = Newest();
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(Mgr()->Convert(newest, newest), 0);
        std::vector<std::string> expected = c.notes;
        if (refs.size() > 1) {
            OdString printed;
            base.GetTypeMgr()->PrintToOdString(OdT_REF, printed, &refs[1], nullptr, 1);
            for (std::string& note : expected)
                if (auto at = note.find("<ref>"); at != std::string::npos)
                    note.replace(at, 5, printed.StrGet());
        }
        EXPECT_EQ(application.notes, expected);
        EXPECT_EQ(progress.reports, c.progress);
        EXPECT_TRUE(application.contexts.empty()) << "the bucket asks nobody per object";
        // Converted objects load without converting; a failed one stays as it was stored.
        for (size_t i = 0; i < refs.size(); ++i) {
            const bool bad = c.tags[i] == 2000000000;
            OdObject* got = Load(refs[i], bad ? OdERR_CONVERSION_FAILED : 0);
            if (!got) continue;
            auto* post = dynamic_cast<PostDated*>(got);
            ASSERT_NE(post, nullptr);
            EXPECT_EQ(post->tag.dayabs(), c.tags[i]);
            Release(got, post->panel);
        }
        const size_t bad = c.notes.size() > 1 && c.notes[1].rfind("could", 0) == 0 ? 1 : 0;
        EXPECT_EQ(application.contexts.size(), bad);
    }
}

}  // namespace

namespace {

// An application that converts each object itself: it sees the object as stored and the one
// in the newest version, and derives the inserted member from the old tag.
class ConvertingApplication : public Application {
public:
    int DetermineObjectConversion(OdVersionInfo& info) override {
        const int d = Application::DetermineObjectConversion(info);
        if (info.storedClass && info.conversionContext == 4) info.handler = this;
        return d;
    }
    int HandleObjectConversion(OdVersionInfo& info) override {
        auto* old = dynamic_cast<Post*>(info.oldObject);
        auto* now = dynamic_cast<PostInserted*>(info.newObject);
        if (!old || !now) return OdERR_ILLEGAL_PARAM;
        seen.push_back(old->GetObjId().GetLow());
        now->added = 2 * old->tag;
        if (old->panel) old->panel->Forget();  // the scratch object's link
        old->panel = nullptr;
        return 0;
    }
    std::vector<uint32_t> seen;
};

TEST_F(ConvertStoreTest, AnApplicationHandlerConvertsTheLoadedObjectItself) {
    UseSecondVersion(&objectstore::Make<PostInserted>, &InsertedOffset, sizeof(PostInserted),
                     insertedMembers, 3);
    ASSERT_EQ(CreateDatabase(), 0);
    const std::vector<OdRef> refs = StorePosts({21});
    AddSecondVersion();
    ConvertingApplication converting;
    base.GetExcMgr()->SetExceptionCallback(&converting);

    OdObject* got = Load(refs[0]);
    auto* post = dynamic_cast<PostInserted*>(got);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(converting.seen, (std::vector<uint32_t>{refs[0].GetObjId().GetLow()}))
        << "the object as stored carries the object's identity";
    EXPECT_EQ(post->tag, 21) << "the engine converted the record first";
    EXPECT_EQ(post->added, 42) << "then the handler worked on the object";
    ASSERT_NE(post->panel, nullptr);
    Release(got, post->panel);
}

}  // namespace

namespace {

// The bucket's own conversion of an extent: stopped by the application part-way, and a batch
// whose commit fails.
class BucketConvertTest : public ConvertStoreTest {
protected:
    void SetUp() override {
        ConvertStoreTest::SetUp();
        UseSecondVersion(&objectstore::Make<PostDated>, &DatedOffset, sizeof(PostDated),
                         datedMembers, 2);
        ASSERT_EQ(CreateDatabase(), 0);
        AddSecondVersion();
        today = OdDate(2026, 12, 14).dayabs();
        for (int32_t i = 0; i < 10; ++i) tags.push_back(today + i);
        refs = StorePosts(tags);
        application.notes.clear();
        application.values.clear();
        application.contexts.clear();
    }
    // The posts that load without being converted any more: the ones converted and committed.
    std::vector<size_t> Converted() {
        std::vector<size_t> converted;
        for (size_t i = 0; i < refs.size(); ++i) {
            const size_t asked = application.contexts.size();
            OdObject* got = Load(refs[i]);
            auto* post = dynamic_cast<PostDated*>(got);
            if (!post) {
                ADD_FAILURE() << "post " << i << " did not load";
                continue;
            }
            EXPECT_EQ(post->tag.dayabs(), tags[i]) << "post " << i;
            if (application.contexts.size() == asked) converted.push_back(i);
            Release(got, post->panel);
        }
        return converted;
    }

    int32_t today = 0;
    std::vector<int32_t> tags;
    std::vector<OdRef> refs;
};

// Answers the n-th progress report with a break.
class BreakingProgress : public OdActionCallback {
public:
    int ActionPending(int value) override {
        reports.push_back(value);
        return static_cast<int>(reports.size()) == breakAt ? 1 : 0;
    }
    int breakAt = 0;
    std::vector<int> reports;
};

TEST_F(BucketConvertTest, ABreakAtTheFifthReportKeepsTheFourObjectsHandledBefore) {
    BreakingProgress breaking;
    breaking.breakAt = 5;
    base.GetExcMgr()->SetActionCallback(&breaking);
    OdMetaPersClass* newest = Newest();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(Mgr()->Convert(newest, newest), OdERR_USER_BREAK);
    EXPECT_EQ(breaking.reports, (std::vector<int>{0, 10, 20, 30, 40})) << "no report of 100";
    EXPECT_EQ(application.notes,
              (std::vector<std::string>{"Cache of : 128KB used", "Number of Objects : 4",
                                        "Number of converted Objects : 4"}));
    // The batch that held the four was committed.
    EXPECT_EQ(Converted(), (std::vector<size_t>{0, 1, 2, 3}));
}

// The database's file transactions, with a batch boundary after every third object and the
// commit of one batch refused. Levels are counted from the conversion's first batch.
class RefusingBatches : public TransactionManager {
public:
    static constexpr int kRefused = -306;
    explicit RefusingBatches(TransactionManager* files) : files(files) {}
    int Begin(int nested) override {
        ++depth;
        return files->Begin(nested);
    }
    int Commit(int nested) override {
        if (depth-- == 1 && ++batches == refuseBatch) {
            files->Abort(nested);
            return kRefused;
        }
        return files->Commit(nested);
    }
    void Abort(int nested) override {
        --depth;
        files->Abort(nested);
    }
    uint32_t MemoryInUse(unsigned short, int) override {
        return ++asked % 3 == 0 ? 0xFFFFFFFFu : 0u;
    }

    TransactionManager* files;
    int depth = 0;
    int batches = 0;
    int refuseBatch = 0;
    int asked = 0;
};

// The target bucket of the newest version, converting through RefusingBatches.
class RefusingBucket : public OdLocalBucket {
public:
    RefusingBucket(OdMetaPersClass* cls, OdBase* base, RefusingBatches* batches)
        : OdLocalBucket(cls, base, base->GetAdmin(), nullptr, 0), batches(batches) {}
    TransactionManager* ConversionTransactions() override { return batches; }
    RefusingBatches* batches;
};

TEST_F(BucketConvertTest, ABatchThatCannotBeCommittedCountsAllItsObjectsAsFailedAndStops) {
    OdMetaPersClass* newest = Newest();
    ASSERT_NE(newest, nullptr);
    OdBucket* source = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(newest->descid, source, 1), 0);
    RefusingBatches batches(base.InternalTransaction());
    batches.refuseBatch = 2;
    RefusingBucket target(newest, &base, &batches);

    EXPECT_EQ(target.Convert(source), RefusingBatches::kRefused);
    EXPECT_EQ(batches.depth, 0) << "no level is left open";
    // Objects 0-2 were committed; 3-5 were lost with the second batch; 6-9 were not visited.
    OdString printed;
    base.GetTypeMgr()->PrintToOdString(OdT_REF, printed, &refs[5], nullptr, 1);
    EXPECT_EQ(application.notes,
              (std::vector<std::string>{"Cache of : 128KB used",
                                        "could not convert object : " +
                                            std::string(printed.StrGet()),
                                        "Number of Objects : 6", "Number of converted Objects : 3",
                                        "Number of Object conversion failures : 3"}));
    ASSERT_EQ(application.values.size(), 5u);
    EXPECT_EQ(application.values[1], RefusingBatches::kRefused);
    EXPECT_TRUE(progress.reports.empty() || progress.reports.back() != 100);
    EXPECT_EQ(Converted(), (std::vector<size_t>{0, 1, 2}));
}

}  // namespace
