// The B+-tree index service: sessions and the index file, index definitions, data operations,
// status records, positional cursors, the key comparison and the library's entries.

#include "idxtest.h"
#include "servicetest.h"

#include <odindex/odbplustree.h>

#include <odcore/odbase.h>
#include <odcore/odfilterdata.h>
#include <odcore/odindexrun.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odmodule.h>
#include <odcore/odtransres.h>

#include <odtypes/odobjid.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using odindextest::LevelledShadow;
using odindextest::TestBase;
using odindextest::TestService;

// A member path of one value type with a fixed stored length (0: none).
class TypePath : public OdIndexTypeMP {
public:
    // The base constructor gets neither lengths nor a type, so the body sets the stored length and
    // key length the service reads. A fixed length of 0 describes a value of varying length, as
    // the OdT_STRING path in KeyDescriptions does.
    TypePath(char type, uint32_t fixed, uint8_t keyLen = 0, OdIndexMP* parent = nullptr)
        : OdIndexTypeMP(nullptr, parent, 0, nullptr), type(type) {
        fixedLength = fixed;
        keyLength = keyLen;
    }
    char GetTypeCode() override { return type; }
    char type;
};

// Keys are 32-bit unsigned numbers in host order.
std::vector<uint8_t> Key(uint32_t v) {
    std::vector<uint8_t> k(4);
    // The bytes keep the machine's own order, so on a little-endian host 256 becomes 00 01 00 00
    // and would sort before 1 if compared byte by byte. Ordered results therefore depend on the
    // index being made over a 32-bit unsigned type, as Index() does.
    std::memcpy(k.data(), &v, 4);
    return k;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbDir = dir.File("r1");
        fs::create_directories(dbDir);
        base = std::make_unique<TestBase>(dbDir);
    }
    void TearDown() override {
        // Bound by reference, so CloseIndex works on the vector's own pointer and not on a copy.
        // Null entries come from a failed creation or from a test that has closed its index
        // already.
        for (OdIndexSpec*& s : specs)
            if (s) service.CloseIndex(s);
        // The result is ignored on purpose: several tests end with the session closed or never
        // opened, and closing then answers OdERR_INDEX_SESSION_CLOSED. The indexes are closed
        // first, while their session still exists.
        service.CloseSession(nullptr);
    }
    // Opens a session on the current base and answers the service's result instead of asserting
    // it, because several tests expect a failure here. With create 0 a missing file is an error
    // unless the base's running mode says otherwise.
    int Open(uint16_t create) {
        OdIndexSessionContext context;
        context.database = base.get();
        context.createFlag = create;
        return service.OpenSession(&context);
    }
    // An index over a 32-bit unsigned key with 14-byte data.
    OdIndexSpec* Index(const char* name, uint8_t keyFlags = OdIDXMP_DUPLICATES) {
        // The path and the context exist only during this call, while the spec is used long after
        // it. Whoever changes CreateIndex has to keep the spec independent of both.
        TypePath path(OdT_DWORD, 4);
        path.keyFlags = keyFlags;
        OdIndexOpenContext context;
        context.memberPath = &path;
        context.dataLength = 14;
        context.cacheCount = 10;
        OdIndexSpec* spec = nullptr;
        // EXPECT and not ASSERT: Google Test's fatal assertions return without a value and so
        // can't stand in a function that returns the spec. On failure the caller goes on with
        // whatever CreateIndex left in spec.
        EXPECT_EQ(service.CreateIndex(OdString(name), &context, spec), 0);
        // Recorded even if the creation failed; a null entry does no harm because TearDown passes
        // over it.
        specs.push_back(spec);
        return spec;
    }
    int Insert(OdIndexSpec* spec, uint32_t key, const OdRef& ref) {
        auto k = Key(key);
        uint8_t stored[14];
        // The datum is the reference in its 14-byte stored form, written by the type manager, not
        // the memory image of OdRef. The length must agree with the dataLength given in Index().
        base->GetTypeMgr()->Store(OdT_REF, stored, &ref, 1, 1);
        // The streams work on the caller's buffers, so k and stored have to live until InsertData
        // returns.
        OdSimpleIndexDataStream ks(0, k.data(), 4), ds(0, stored, 14);
        return service.InsertData(spec, &ks, &ds);
    }

    // Members are destroyed in reverse order, so the service goes before the base it was opened
    // with, and the directory goes last. Moving dir below service would turn that round.
    IdxTempDir dir;
    std::string dbDir;
    std::unique_ptr<TestBase> base;
    TestService service;
    std::vector<OdIndexSpec*> specs;
};

std::string Text(const OdString& s) {
    // An empty OdString may answer a null pointer, from which std::string must not be built. The
    // explicit length also keeps the copy independent of a terminating zero.
    return s.StrGet() ? std::string(s.StrGet(), s.Len()) : std::string();
}

// Only the low part of the object id varies; the class is the same for all. Tests can therefore
// tell entries apart by GetLow() alone.
OdRef Ref(uint32_t low) { return OdRef(OdObjId(0, low), 1, OdClassId(150, 1)); }

TEST(ServiceLibrary, GetAndUngetTouchNoFile) {
    IdxTempDir dir;
    const auto before = fs::current_path();
    // A service can be had with no database at all: the null argument gives one whose session is
    // simply not open yet.
    OdIndexService* s = _GetService(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->IsSessionOpen(), 0);
    // The cast functions are how a caller learns what the service can do: positional cursors are
    // offered, the stream interface is refused with null.
    EXPECT_EQ(s->cast2OdPositionalIndexService(), s);
    EXPECT_EQ(s->cast2OdStreamIndexService(), nullptr);
    _UngetService(s);
    // Giving back null has to be harmless, so a caller may release without checking what it got.
    _UngetService(nullptr);
    EXPECT_TRUE(fs::is_empty(fs::path(dir.File(""))));
}

TEST(ServiceLibrary, InformationEntry) {
    char *compiler = nullptr, *description = nullptr, *date = nullptr, *module = nullptr;
    int version = 0;
    _GetOdZIVIndexServiceInfo(&compiler, &version, &description, &date, &module);
    EXPECT_EQ(version, 0x540);
    EXPECT_STREQ(description, "ODAX ZIV Index Service DLL 5.1.9.49 ");
    EXPECT_STREQ(date, "Aug 12 1999");
    EXPECT_STREQ(module, "odindex");
    // Each output is optional. A null pointer means the caller doesn't want that value, and the
    // entry has to check each one before writing through it.
    _GetOdZIVIndexServiceInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(___OdZIVIndexContext(1), 0);
}

TEST(ServiceLibrary, KernelLoaderLoadsTheLibraryAndUsesTheService) {
    IdxTempDir dir;
    fs::create_directories(dir.File("r1"));
    // Here the service comes from the shared library through the kernel's loader, not from
    // TestService, so the calls below go through the public interface alone. This finds a missing
    // export that tests linked directly to the code would not.
    OdIndexServiceModule module(OdString("ZIV-Index-Service"), OdString("odindex"));
    ASSERT_EQ(module.Load(), 0);
    OdIndexService* s = module.GetService();
    ASSERT_NE(s, nullptr);
    TestBase db(dir.File("r1"));
    OdIndexSessionContext context;
    context.database = &db;
    context.createFlag = 1;
    ASSERT_EQ(s->OpenSession(&context), 0);
    EXPECT_TRUE(fs::exists(dir.File("r1/objects.idx")));
    // A byte type with fixed length 4 makes a key of four raw bytes, in contrast to the one 32-bit
    // number that Index() uses.
    TypePath path(OdT_BYTE, 4);
    OdIndexOpenContext open;
    open.memberPath = &path;
    open.dataLength = 14;
    OdIndexSpec* spec = nullptr;
    // Opening doesn't create: the name is unknown in the new file, so the same context fails here
    // and succeeds with CreateIndex on the next line.
    ASSERT_EQ(s->OpenIndex(OdString("ids"), &open, spec), OdERR_NO_INDEX);
    ASSERT_EQ(s->CreateIndex(OdString("ids"), &open, spec), 0);
    uint8_t key[4] = {1, 2, 3, 4}, datum[14] = {};
    OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, 14);
    EXPECT_EQ(s->InsertData(spec, &ks, &ds), 0);
    EXPECT_EQ(s->GetNum(spec), 1);
    EXPECT_EQ(s->CloseIndex(spec), 0);
    EXPECT_EQ(s->CloseSession(nullptr), 0);
    // The order of the teardown matters. Index and session are closed through the service, then
    // the service is given back, and the library is unloaded last, because the service's code lies
    // in it and can't be called once it is gone.
    EXPECT_EQ(module.UngetService(s), 0);
    EXPECT_EQ(module.Unload(), 0);
}

TEST_F(ServiceTest, SessionFileRules) {
    const std::string file = dbDir + "/objects.idx";
    // Missing without create flag: inconsistent, no session.
    EXPECT_EQ(Open(0), -2039);
    // The failed open must leave nothing behind, neither a half-open session nor a file. Otherwise
    // the next Open(1) would not start from a clean directory.
    EXPECT_EQ(service.IsSessionOpen(), 0);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(Open(1), 0);
    ZIVStatus st;
    // The cluster size is read from the open file itself, which shows that the file was created
    // with 512-byte clusters.
    ASSERT_EQ(service.IndexManager()->Ziv().Status(&st), 0);
    EXPECT_EQ(st.clusterSize, 512);
    OdIndexSpec* spec = Index("ids");
    ASSERT_EQ(Insert(spec, 1, Ref(1)), 0);
    // A second open keeps the first file.
    EXPECT_EQ(Open(1), 0);
    // The one entry inserted before is still counted, so the create flag on an existing file
    // neither empties nor replaces it, even while the session is open.
    EXPECT_EQ(service.GetNum(spec), 1);
    // The vector's pointer is passed and not the local spec, since TearDown goes by the vector and
    // would otherwise try to close the same index again.
    service.CloseIndex(specs.back());
    ASSERT_EQ(service.CloseSession(nullptr), 0);
    EXPECT_EQ(service.CloseSession(nullptr), OdERR_INDEX_SESSION_CLOSED);
    // Running mode 0x02: an existing file is made new and empty, a missing one created.
    base = std::make_unique<TestBase>(dbDir, 0x02);
    // The create flag is 0, yet the open succeeds: running mode 0x02 of the new base decides here.
    // The index made above being unknown below shows that the old content is gone.
    ASSERT_EQ(Open(0), 0);
    OdIndexOpenContext context;
    TypePath path(OdT_BYTE, 4);
    context.memberPath = &path;
    OdIndexSpec* again = nullptr;
    EXPECT_EQ(service.OpenIndex(OdString("ids"), &context, again), OdERR_NO_INDEX);
    EXPECT_EQ(again, nullptr);
    ASSERT_EQ(service.CloseSession(nullptr), 0);
    // The file is taken away only after the session has been closed, so the next open meets a
    // missing file and not one still in use.
    fs::remove(file);
    ASSERT_EQ(Open(0), 0);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(ServiceTest, FileNameRulesAndConfinement) {
    // One row gives the database's physical path and the directory and file name expected from it.
    // The second row names the index file itself as the physical path: its last part must be split
    // off, so both rows end at r1 and objects.idx.
    struct Case {
        const char* physical;  // below the temporary directory
        bool dictionary;
        uint16_t flags;
        const char* configured;  // null: none
        const char* directory;
        const char* file;
        int result;
    } cases[] = {
        {"r1", false, 0, nullptr, "r1", "objects.idx", 0},
        {"r1/objects.idx", false, 0, nullptr, "r1", "objects.idx", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physical + std::string(" ") + (c.configured ? c.configured : "-"));
        // A new base for each row, because the physical path is fixed when the base is built. It
        // dies at the end of the turn, so the service may use it only within this pass.
        TestBase db(dir.File(c.physical));
        service.SetBase(&db);
        service.flags = c.flags;
        std::string d, f;
        EXPECT_EQ(service.MakeIndexFileName(c.flags, d, f), c.result);
        EXPECT_EQ(d, dir.File(c.directory));
        EXPECT_EQ(f, c.file);
    }
    // The base of the last row no longer exists, so the service's pointer has to be cleared before
    // TearDown calls into the service.
    service.SetBase(nullptr);
}

TEST_F(ServiceTest, KeyDescriptions) {
    ASSERT_EQ(Open(1), 0);
    service.SetBase(base.get());
    // Made on the heap because it is given up with Forget() at the end and not by leaving the
    // scope. The components name it as their parent and are then appended to it, in the order in
    // which the key compares them.
    auto* made = new OdIndexCompoundMP(nullptr, nullptr);
    OdIndexCompoundMP& compound = *made;
    auto* a = new TypePath(OdT_LONG, 4, 0, &compound);
    auto* b = new TypePath(OdT_DOUBLE, 8, 0, &compound);
    ASSERT_EQ(compound.AppendComponent(a), 0);
    ASSERT_EQ(compound.AppendComponent(b), 0);
    uint16_t capacity = 0, count = 0;
    membdsc_t* desc = nullptr;
    // Capacity, array and count are all passed by reference: starting from 0 and null, the call
    // allocates the array and the caller has to delete it.
    ASSERT_EQ(service.BuildKeyDescription(&compound, capacity, desc, count), 0);
    // Two components give three descriptions. The first stands for the whole group: its length is
    // 4 + 8 = 12 and its flags field holds 3, the number of descriptions including itself. The
    // components follow in the order they were appended.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(desc[0].type, 0x80);
    EXPECT_EQ(desc[0].length, 12);
    EXPECT_EQ(desc[0].flags, 3);
    EXPECT_EQ(desc[1].length, 4);
    EXPECT_EQ(desc[2].length, 8);
    delete[] desc;
    TypePath text(OdT_STRING, 0, 0);
    desc = nullptr;
    // The array was deleted and belongs to the earlier call, so the pointer, the capacity and the
    // count must be reset together. A capacity left over would claim room that no longer exists.
    capacity = count = 0;
    ASSERT_EQ(service.BuildKeyDescription(&text, capacity, desc, count), 0);
    // A path without a fixed length gets the longest key part, 254 bytes. The call also changes
    // the path it was given, by setting the variable-length flag in its keyFlags.
    EXPECT_EQ(desc[0].length, 254);
    EXPECT_EQ(text.keyFlags & OdIDXMP_VARIABLE, OdIDXMP_VARIABLE);
    delete[] desc;
    // A compound index stores its description: status kind 2 gives both components.
    OdIndexOpenContext context;
    // The same compound path that was described above now defines an index, so the figures below
    // can be checked against it: 12 bytes in all, the second component 8 bytes, the first type
    // OdT_LONG.
    context.memberPath = &compound;
    context.dataLength = 14;
    OdIndexSpec* spec = nullptr;
    ASSERT_EQ(service.CreateIndex(OdString("pair"), &context, spec), 0);
    specs.push_back(spec);
    OdIndexStatus* status = nullptr;
    ASSERT_EQ(service.GetStatus(spec, 2, status, nullptr), 0);
    // GetStatus answers through the base class and the real class depends on the kind asked for.
    // The dynamic cast checks that kind 2 gives an OdIndexInformation; the caller owns the record
    // and deletes it.
    auto* info = dynamic_cast<OdIndexInformation*>(status);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->componentCount, 2);
    EXPECT_EQ(info->componentLengths[1], 8);
    EXPECT_EQ(info->firstType, OdT_LONG);
    EXPECT_EQ(info->keyLength, 12);
    delete status;
    // The compound is released only now, after both the direct description and the index creation
    // have used it.
    made->Forget();
}

TEST_F(ServiceTest, DefinitionsAndData) {
    ASSERT_EQ(Open(1), 0);
    OdIndexOpenContext context;
    TypePath path(OdT_BYTE, 4);
    context.memberPath = &path;
    context.dataLength = 14;
    OdIndexSpec* spec = nullptr;
    // A failed open must leave the spec null, because callers judge by the pointer whether there
    // is something to close.
    EXPECT_EQ(service.OpenIndex(OdString("ids"), &context, spec), OdERR_NO_INDEX);
    EXPECT_EQ(spec, nullptr);
    // The context is checked before the name is looked up: no index called ids exists yet, but the
    // answer is about the context and not OdERR_NO_INDEX.
    EXPECT_EQ(service.OpenIndex(OdString("ids"), nullptr, spec), OdERR_INDEX_OPEN_CONTEXT);
    OdIndexSpec* made = Index("ids");
    // A second spec on an index that is already open through made. Both are in the vector, so each
    // gets its own close.
    ASSERT_EQ(service.OpenIndex(OdString("ids"), &context, spec), 0);
    specs.push_back(spec);
    EXPECT_EQ(spec->IsValid(), 1);
    // Three key parts and one datum: three entries, one change.
    OdMultipleIndexDataStream keys(0);
    uint32_t k[3] = {1, 2, 3};
    for (uint32_t& part : k) ASSERT_EQ(keys.Append(&part, 4), 0);
    uint8_t stored[14] = {};
    OdSimpleIndexDataStream one(0, stored, 14);
    auto* z = static_cast<OdZIVIndexSpec*>(made);
    // The stream counts its parts, not its bytes: three appended keys of 4 bytes each give 3.
    ASSERT_EQ(keys.GetCount(), 3u);
    ASSERT_EQ(service.InsertData(made, &keys, &one), 0);
    EXPECT_EQ(service.GetNum(made), 3);
    // The change counter goes up once per call, not once per entry: three entries were added and
    // it stands at 1. Cursors compare this counter with the one they saw last, so one call makes
    // them distrust their position once.
    EXPECT_EQ(z->changeCounter, 1);
    OdMultipleIndexDataStream two(0);
    ASSERT_EQ(two.Append(stored, 14), 0);
    ASSERT_EQ(two.Append(stored, 14), 0);
    // Several keys may share one datum or have one datum each. Three keys with two data fit
    // neither rule, so the call is refused, and the count of 3 on the next line shows that no part
    // of it was entered.
    EXPECT_EQ(service.InsertData(made, &keys, &two), -2099);
    EXPECT_EQ(service.GetNum(made), 3);
    EXPECT_EQ(service.InsertData(nullptr, &keys, &one), OdERR_INDEX_SPEC);
    EXPECT_EQ(service.InsertData(made, &keys, nullptr), OdERR_INDEX_DATA);
    // Deletions: a missing key, a datum not under the key.
    uint32_t missing = 9;
    OdSimpleIndexDataStream miss(0, &missing, 4);
    // A null data stream deletes by the key alone. With no entry under key 9 the result is -2017.
    EXPECT_EQ(service.DeleteData(made, &miss, nullptr), -2017);
    uint8_t other[14] = {1};
    OdSimpleIndexDataStream first(0, &k[0], 4), wrong(0, other, 14);
    // If a datum is given it has to match the stored one. Key 1 exists with a datum of zeros, so a
    // datum beginning with 1 removes nothing, while the right datum two lines below takes the
    // count from 3 to 2.
    EXPECT_LT(service.DeleteData(made, &first, &wrong), 0);
    EXPECT_EQ(service.GetNum(made), 3);
    EXPECT_EQ(service.DeleteData(made, &first, &one), 0);
    EXPECT_EQ(service.GetNum(made), 2);
    // A key longer than a part may be is cut.
    TypePath wide(OdT_BYTE, 254);
    // This index is not put into the vector, because it is deleted at the end of the test and its
    // pointer is gone by then.
    OdIndexOpenContext wideContext;
    wideContext.memberPath = &wide;
    wideContext.dataLength = 14;
    OdIndexSpec* w = nullptr;
    ASSERT_EQ(service.CreateIndex(OdString("wide"), &wideContext, w), 0);
    // 300 bytes go in, 46 more than a key part may hold. The insert succeeds all the same and
    // reads back as 254 bytes, so two keys that differ only after byte 254 can't be told apart.
    std::vector<uint8_t> longKey(300, 7);
    OdSimpleIndexDataStream lk(0, longKey.data(), 300);
    ASSERT_EQ(service.InsertData(w, &lk, &one), 0);
    transaction_cru_t* c = static_cast<OdZIVIndexSpec*>(w)->cursor;
    uint8_t out[256];
    // In and out parameter: it carries the room of 256 bytes in and the real key length out. The
    // data length of 0 together with the null pointer asks for the key alone.
    int32_t kc = sizeof out, none = 0;
    ASSERT_EQ(service.IndexManager()->First(c, &kc, out, &none, nullptr), 0);
    EXPECT_EQ(kc, 254);
    // Deleting by spec removes the index.
    EXPECT_EQ(service.DeleteIndex(w), 0);
    // DeleteIndex resets the caller's pointer, which is why w can be handed to OpenIndex again
    // right after.
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(service.OpenIndex(OdString("wide"), &wideContext, w), OdERR_NO_INDEX);
    EXPECT_EQ(service.DeleteIndex(OdString("nothing"), 0), OdERR_NO_INDEX);
}

TEST_F(ServiceTest, StatusAndTransactionAnswers) {
    ASSERT_EQ(Open(1), 0);
    OdIndexSpec* spec = Index("ids");
    OdIndexStatus* status = nullptr;
    // Kinds 1 and 5 lie just outside the kinds used in these tests, 2 to 4. A refused kind must
    // not leave a record behind, as the null check below confirms.
    EXPECT_EQ(service.GetStatus(spec, 1, status, nullptr), OdERR_INDEX_STATUS_KIND);
    EXPECT_EQ(service.GetStatus(spec, 5, status, nullptr), OdERR_INDEX_STATUS_KIND);
    EXPECT_EQ(status, nullptr);
    ASSERT_EQ(service.GetStatus(spec, 4, status, nullptr), 0);
    auto* entry = dynamic_cast<OdIndexServiceInformation*>(status);
    ASSERT_NE(entry, nullptr);
    // Without a request the record for kind 4 describes the whole file: one index, and position -1
    // because no single index was asked for.
    EXPECT_EQ(entry->count, 1);
    EXPECT_EQ(entry->position, -1);
    delete status;
    const uint8_t request[6] = {0, 0, 0, 0, 0, 0};
    // With a request the same kind gives the record of one index, here the only one there is, and
    // fills in its name.
    ASSERT_EQ(service.GetStatus(spec, 4, status, request), 0);
    EXPECT_EQ(Text(static_cast<OdIndexServiceInformation*>(status)->name), "ids");
    delete status;
    // Kind 3 reports general limits and needs no index, so a null spec is accepted here.
    ASSERT_EQ(service.GetStatus(nullptr, 3, status, nullptr), 0);
    EXPECT_EQ(static_cast<OdIndexInformation*>(status)->maxKeyLength, 254);
    delete status;
    // The three calls below answer -2999, while HasTransactions and HasNestedTransaction still
    // answer 1. A caller can't conclude from those answers that beginning or preparing a
    // transaction does anything here.
    EXPECT_EQ(service.SetStatus(), -2999);
    EXPECT_EQ(service.BeginTransaction(nullptr), -2999);
    EXPECT_EQ(service.PrepareTransaction(nullptr), -2999);
    EXPECT_EQ(service.HasTransactions(), 1);
    EXPECT_EQ(service.HasNestedTransaction(), 1);
    EXPECT_EQ(service.HasTransactionCommit(), 0);
    EXPECT_EQ(service.CanCollect(), 0);
    OdZIVEvalIndexSpec eval;
    // Starts at a value no estimate can have, so the 0.0 found afterwards must have been written
    // by the call and not just left there. An evaluation record without a value gives 0 and counts
    // as success.
    float estimate = -1.0f;
    EXPECT_EQ(service.EvaluateIndex(spec, &eval, estimate), 0);
    EXPECT_EQ(estimate, 0.0f);
    EXPECT_EQ(service.EvaluateIndex(spec, nullptr, estimate), OdERR_INDEX_EVAL_SPEC);
}

TEST_F(ServiceTest, ShadowTransactionKeepsInsertsPending) {
    ASSERT_EQ(Open(1), 0);
    LevelledShadow t;
    service.resource = &t;
    OdIndexSpec* spec = Index("ids");
    t.SetLevel(1);
    // At level 1 the entry is kept aside as pending. GetNum counts it, giving 1, while the count
    // taken from the index file below it is still 0.
    ASSERT_EQ(Insert(spec, 5, Ref(5)), 0);
    EXPECT_EQ(service.GetNum(spec), 1);
    EXPECT_EQ(service.IndexManager()->Ziv().NumberOfEntries(static_cast<OdZIVIndexSpec*>(spec)->slot),
              0u);
    t.SetLevel(0);
    // With the level back at 0 the commit succeeds, and GetNum then gives 0: the entry that was
    // pending at level 1 is no longer counted.
    EXPECT_EQ(service.CommitTransaction(&t), 0);
    EXPECT_EQ(service.GetNum(spec), 0);
    EXPECT_EQ(service.DeleteTransaction(&t), 0);
    // A resource that was not current when the session opened joins on its first pending use.
    LevelledShadow later;
    // Switching the resource alone registers nothing; the list is checked before and after the
    // insert to show that the first pending entry is what enters the service.
    service.resource = &later;
    ASSERT_FALSE(later.GetTransIndexServiceList()->Contains(&service));
    later.SetLevel(1);
    ASSERT_EQ(Insert(spec, 6, Ref(6)), 0);
    EXPECT_TRUE(later.GetTransIndexServiceList()->Contains(&service));
    EXPECT_EQ(service.DeleteTransaction(&later), 0);
    // The resource is a local object and is destroyed at the end of the test body, before TearDown
    // closes index and session. The pointer must be cleared here so that the service doesn't reach
    // into it then.
    service.resource = nullptr;
}

// Adds an index of ten entries and a cursor that has not been placed yet. Keys are ten times the
// ordinal and the reference's low id equals the ordinal, so key 70 is ordinal 7 with Ref(7), and
// an expected value can be worked out from any one of them.
class PositionTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_EQ(Open(1), 0);
        spec = Index("ids");
        for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(Insert(spec, i * 10, Ref(i)), 0);
        // The cursor is made after the inserts, so it starts out with the index's current change
        // counter and the full count of ten.
        ASSERT_EQ(service.CruCreate(1, spec, cursor), 0);
    }
    void TearDown() override {
        // The cursor refers to the index, so it has to go before the base class closes the index
        // and then the session.
        service.CruDelete(cursor);
        ServiceTest::TearDown();
    }
    // Seeks and answers the key reached (-1 on failure, the result in rc).
    int64_t SeekTo(int32_t p, short mode, int* rc = nullptr) {
        // The room for the datum is larger than the 14 bytes stored; the streams write what the
        // seek delivers straight into these buffers.
        uint8_t key[4] = {}, datum[20] = {};
        OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, 20);
        const int r = service.Seek(spec, cursor, p, mode, &ks, &ds, 0);
        if (rc) *rc = r;
        uint32_t v = 0;
        std::memcpy(&v, key, 4);
        return r == 0 ? static_cast<int64_t>(v) : -1;
    }
    // Gives the tests sight of the cursor's inner state, such as its position and the steps it
    // made, which the public interface doesn't show.
    OdLocalBucketCru* Cru() { return static_cast<OdLocalBucketCru*>(cursor); }

    OdIndexSpec* spec = nullptr;
    OdPositionSpec* cursor = nullptr;
};

TEST_F(PositionTest, SeeksStartFromTheNearestPlace) {
    // Ordinal 8 is eight steps from the first entry and one from the last, which is ordinal 9, so
    // the walk starts at the end.
    EXPECT_EQ(SeekTo(8, 0), 80);
    EXPECT_EQ(Cru()->stepsMade, 1);  // the last entry, one back
    EXPECT_EQ(SeekTo(7, 0), 70);
    EXPECT_EQ(Cru()->stepsMade, 1);  // from the known position
    // A new cursor has no known position, so only the two ends are left as starting points:
    // ordinal 2 is two steps from the first and seven from the last.
    ASSERT_EQ(service.CruDelete(cursor), 0);
    ASSERT_EQ(service.CruCreate(1, spec, cursor), 0);
    EXPECT_EQ(SeekTo(2, 0), 20);
    EXPECT_EQ(Cru()->stepsMade, 2);  // the first entry, two on
    EXPECT_EQ(SeekTo(0, 2), 90);
    EXPECT_EQ(SeekTo(-1, 2), 80);
    // Past the end: -2005, the cursor stays.
    int rc = 0;
    EXPECT_EQ(SeekTo(10, 0, &rc), -1);
    EXPECT_EQ(rc, -2005);
    // The cursor stood on ordinal 8 after the previous seek. The failed one must not move it, and
    // the relative step below shows that by reaching ordinal 9, key 90.
    EXPECT_EQ(Cru()->position, 8);
    EXPECT_EQ(SeekTo(1, 1), 90);
    // After an insert the position is no longer trusted: an absolute seek starts at an end.
    ASSERT_EQ(Insert(spec, 95, Ref(95)), 0);
    // There are now eleven entries, the last with ordinal 10. From the cursor's old ordinal 9 it
    // would be three steps to ordinal 6; the four steps counted show that the walk began at the
    // last entry instead.
    EXPECT_EQ(SeekTo(6, 0), 60);
    EXPECT_EQ(Cru()->stepsMade, 4);  // from the last of 11
}

// Every seek delivers the key and the datum of the entry it reaches, whether a step reached it
// or it was read in place; a seek past either end leaves the cursor where it was, both when its
// ordinal is known and after a key search, where it is not.
TEST_F(PositionTest, SeeksDeliverTheEntryReachedAndStayAtTheEnds) {
    OdTypeMgr* types = base->GetTypeMgr();
    struct Reached {
        int rc = 0;
        uint32_t key = 0;
        uint32_t low = 0;
    };
    // Returns the result together with the key and the reference's low id. On failure the buffers
    // tell nothing, so callers look at key and low only when rc is 0.
    auto seek = [&](int32_t p, short mode) {
        uint8_t key[4] = {}, datum[20] = {};
        OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, 20);
        Reached out;
        out.rc = service.Seek(spec, cursor, p, mode, &ks, &ds, 0);
        std::memcpy(&out.key, key, 4);
        OdRef ref;
        if (out.rc == 0 && types->Load(17, &ref, datum, 1, 1) >= 0) out.low = ref.GetObjId().GetLow();
        return out;
    };
    struct Case {
        int32_t p;
        short mode;
        int rc;
        uint32_t key;  // the entry the cursor is on afterwards
    } walk[] = {
        {0, 0, 0, 0},        // read in place
        {1, 1, 0, 10},  {1, 1, 0, 20},  {7, 1, 0, 90},
        {1, 1, -2005, 90},   // past the last
        {-1, 1, 0, 80}, {-8, 1, 0, 0},
        {-1, 1, -2005, 0},   // before the first
        {0, 2, 0, 90},  {-4, 2, 0, 50},
    };
    // Each row starts where the one before left the cursor, so the order counts: 0, then 10, 20,
    // and seven on to 90; one more fails and stays at 90; back to 80, eight back to 0; one more
    // back fails; then the last entry, 90, and four before it, 50.
    for (const Case& c : walk) {
        SCOPED_TRACE(std::to_string(c.p) + " mode " + std::to_string(c.mode));
        const Reached r = seek(c.p, c.mode);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(r.key, c.key);
            EXPECT_EQ(r.low, c.key / 10);
        }
        // A relative seek by 0 reads the current entry again without moving. It runs after the
        // failed rows too and proves that they left the cursor in place; if it moved, each later
        // row would be off.
        EXPECT_EQ(seek(0, 1).key, c.key);  // where the cursor stands
    }

    OdRef found;
    auto k70 = Key(70);
    OdSimpleIndexDataStream ks(0, k70.data(), 4);
    // A key search puts the cursor on an entry without its ordinal being known. Five forward from
    // key 70 would pass the last entry, so the seek has to notice the end by walking and then come
    // back to 70.
    ASSERT_EQ(service.SeekKey(spec, cursor, &ks, found), 0);
    EXPECT_EQ(seek(5, 1).rc, -2005);
    const Reached stayed = seek(0, 1);
    EXPECT_EQ(stayed.key, 70u);
    EXPECT_EQ(stayed.low, 7u);
    // Two entries on from 70 is 90. Had the failed seek left the cursor at the end, this would
    // fail as well.
    EXPECT_EQ(seek(2, 1).key, 90u);
}

TEST_F(PositionTest, RelativeSeekOnFreshCursorAndFilters) {
    // A cursor not yet placed counts as standing before the first entry, so one step forward gives
    // ordinal 0 and not 1.
    EXPECT_EQ(SeekTo(1, 1), 0);
    EXPECT_EQ(Cru()->position, 0);
    OdFilterData filter(Cru());
    // The filter is hung on the cursor directly. Positional seeks on a filtered cursor are refused
    // with -2998, and the pointer is taken off again below because the filter is a local object.
    Cru()->filter = &filter;
    int rc = 0;
    SeekTo(0, 0, &rc);
    EXPECT_EQ(rc, -2998);
    Cru()->filter = nullptr;
    OdPositionSpec* copy = nullptr;
    ASSERT_EQ(service.CruCreate(1, spec, copy), 0);
    // The target comes first, the source second. The new cursor takes over position 0 from the
    // placed one.
    ASSERT_EQ(service.CruCopy(copy, cursor), 0);
    EXPECT_EQ(static_cast<OdLocalBucketCru*>(copy)->position, 0);
    ASSERT_EQ(service.CruDelete(copy), 0);
    EXPECT_EQ(copy, nullptr);
}

// A run of forward steps reaches what as many single seeks of one entry reach: the same entries
// cut to the same room, the same end and result, the cursor left in the same state; both the
// service's own run and the seek-by-seek one of any other positional service.
TEST_F(PositionTest, ACursorPutOnARunsEntryMovesAsTheStepThatReachedIt) {
    // An extent's cursor over an index without duplicates: one cursor stepped entry by entry onto
    // the ninth entry, its twin run ahead past it and put back there; then the index changed and
    // both moved alike.
    OdIndexSpec* ids = Index("standon", 0);
    // Two hundred entries, well beyond the 40 that a run below asks for, so that the run ends
    // inside the index and not at its end.
    for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(Insert(ids, i * 10, Ref(i)), 0);
    // Unlike SeekTo, this answers the service's own result on failure. Keys are not negative and
    // results of failure are, so one comparison covers both the entry reached and the reason for
    // not reaching one.
    auto seek = [&](OdPositionSpec* c, int32_t p, short mode) {
        uint8_t key[4] = {}, datum[20] = {};
        OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, 20);
        const int r = service.Seek(ids, c, p, mode, &ks, &ds, 0);
        uint32_t v = 0;
        std::memcpy(&v, key, 4);
        return r == 0 ? static_cast<int64_t>(v) : static_cast<int64_t>(r);
    };
    auto remove = [&](uint32_t key) {
        auto k = Key(key);
        OdSimpleIndexDataStream ks(0, k.data(), 4);
        return service.DeleteData(ids, &ks, nullptr);
    };
    // Each change is made after both cursors stand on key 80. The cases touch the entry itself,
    // its neighbours behind and before it, and a new key between 80 and 90, which are the changes
    // that could make the two cursors part.
    struct Case {
        const char* what;
        std::function<int()> change;
    } cases[] = {
        {"nothing changed", [] { return 0; }},
        {"an entry entered behind it", [&] { return Insert(ids, 85, Ref(85)); }},
        {"its own entry deleted", [&] { return remove(80); }},
        {"the entry behind it deleted", [&] { return remove(90); }},
        {"an entry before it deleted", [&] { return remove(20); }},
    };
    uint32_t restore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdPositionSpec* stepped = nullptr;
        OdPositionSpec* ahead = nullptr;
        ASSERT_EQ(service.CruCreate(0, ids, stepped), 0);
        ASSERT_EQ(service.CruCreate(0, ids, ahead), 0);
        // Both start on ordinal 3, so whatever differs later comes from the way they went on.
        ASSERT_EQ(seek(stepped, 3, 0), 30);
        ASSERT_EQ(seek(ahead, 3, 0), 30);
        OdIndexRunMark mark;
        // The mark is taken before the run and stands for the state of the index then. It is
        // handed to StandOnRunEntry below, which puts the cursor back onto an entry read under
        // that state.
        ASSERT_TRUE(service.MarkRun(ids, ahead, mark));
        // Five single steps bring this cursor from ordinal 3 to ordinal 8, key 80.
        for (int i = 0; i < 5; ++i) ASSERT_GE(seek(stepped, 1, 1), 0);
        constexpr uint32_t kStride = 24;
        std::vector<uint8_t> keys(40 * kStride), data(40 * kStride);
        std::vector<uint32_t> keyLengths(40, 4), dataLengths(40, 20);
        const OdIndexRunSlots slots{keys.data(), kStride, keyLengths.data(),
                                    data.data(), kStride, dataLengths.data()};
        int32_t delivered = 0;
        // The other cursor reads 40 entries at once, ordinals 4 to 43, and is left far beyond the
        // one wanted.
        ASSERT_EQ(service.SeekForward(ids, ahead, 40, 0, slots, delivered), 0);
        ASSERT_EQ(delivered, 40);
        OdIndexRunMark after;
        ASSERT_TRUE(service.MarkRun(ids, ahead, after));
        // Reading a run doesn't alter the mark; only a change of the index may. Otherwise the
        // entries buffered from a run could not be matched to the index state they came from.
        EXPECT_TRUE(after == mark);
        // Slot 4 is the fifth entry of the run. The run began after ordinal 3, so slot 0 holds
        // ordinal 4 and slot 4 holds ordinal 8, which is the position passed along with the mark.
        // The key and datum come from the buffers the run filled.
        ASSERT_EQ(service.StandOnRunEntry(ids, ahead, &keys[4 * kStride],
                                          static_cast<int32_t>(keyLengths[4]), &data[4 * kStride],
                                          static_cast<int32_t>(dataLengths[4]), 8, mark),
                  0);
        const auto* s = static_cast<OdLocalBucketCru*>(stepped);
        const auto* a = static_cast<OdLocalBucketCru*>(ahead);
        // Every field that steers later moves has to agree. The count of steps made is left out,
        // since the two cursors came here by different ways.
        EXPECT_EQ(a->position, s->position);
        EXPECT_EQ(a->entryCount, s->entryCount);
        EXPECT_EQ(a->counterSeen, s->counterSeen);
        EXPECT_EQ(a->searched, s->searched);
        EXPECT_EQ(a->positionValid, s->positionValid);
        ASSERT_EQ(c.change(), 0);
        OdIndexRunMark changed;
        const bool marked = service.MarkRun(ids, ahead, changed);
        // After a change, either no mark can be given or it differs from the old one; both tell a
        // caller that its buffered entries are out of date. Only the case without a change may
        // find the marks equal.
        EXPECT_EQ(marked && changed == mark, std::string(c.what) == "nothing changed");
        // With nothing changed the keys are 90, 100, 70, 90 and 100. With 85 entered, the same
        // moves from 80 give 85, 90, 70, 85 and 90. The expected values aren't written down: the
        // cursor moved by single steps supplies them.
        for (const int32_t move : {1, 1, -3, 2, 1}) {
            SCOPED_TRACE(move);
            EXPECT_EQ(seek(ahead, move, 1), seek(stepped, move, 1));
        }
        EXPECT_EQ(seek(ahead, 0, 1), seek(stepped, 0, 1));
        service.CruDelete(stepped);
        service.CruDelete(ahead);
        // The index as it was for the next case.
        if (std::string(c.what) == "an entry entered behind it") {
            ASSERT_EQ(remove(85), 0);
        }
        if (std::string(c.what) == "its own entry deleted") restore = 80;
        if (std::string(c.what) == "the entry behind it deleted") restore = 90;
        if (std::string(c.what) == "an entry before it deleted") restore = 20;
        // A deleted key is entered again with its old reference, key 80 with Ref(8), so every case
        // starts with the same 200 entries.
        if (restore) {
            ASSERT_EQ(Insert(ids, restore, Ref(restore / 10)), 0);
        }
        // The variable outlives the turn. Left set, it would make a later case insert a key that
        // is already there.
        restore = 0;
    }
}

TEST_F(PositionTest, ForwardRunsStepAsSingleSeeksDo) {
    // Everything that a run and single seeks have to agree on: result, entries with their cut
    // lengths, and the cursor's inner state. The defaulted comparison takes in all members, so a
    // field added here is checked as soon as both sides fill it.
    struct Outcome {
        int rc = 0;
        int32_t delivered = 0;
        std::vector<std::vector<uint8_t>> keys, data;
        int32_t position = 0, entryCount = 0, stepsMade = 0;
        uint16_t counterSeen = 0, searched = 0, positionValid = 0;
        bool operator==(const Outcome&) const = default;
    };
    enum Place { kNone, kFirst, kSixth, kSearched, kThenInsert, kFiltered };
    auto place = [&](OdPositionSpec* c, Place how) {
        // kThenInsert and kFiltered are placed on the first entry here like kFirst; the insert and
        // the filter follow in the loop, after both cursors are placed. kNone leaves the cursor as
        // it was created.
        if (how != kNone && how != kSearched) {
            uint8_t key[4], datum[20];
            OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, 20);
            EXPECT_EQ(service.Seek(spec, c, how == kSixth ? 5 : 0, 0, &ks, &ds, 0), 0);
        }
        if (how == kSearched) {
            OdRef found;
            auto k = Key(30);
            OdSimpleIndexDataStream ks(0, k.data(), 4);
            EXPECT_EQ(service.SeekKey(spec, c, &ks, found), 0);
        }
    };
    auto state = [](OdPositionSpec* c, Outcome& o) {
        const auto* cru = static_cast<OdLocalBucketCru*>(c);
        o.position = cru->position;
        o.entryCount = cru->entryCount;
        o.stepsMade = cru->stepsMade;
        o.counterSeen = cru->counterSeen;
        o.searched = cru->searched;
        o.positionValid = cru->positionValid;
    };
    constexpr uint32_t kStride = 24;
    // The yardstick: one relative seek per entry, stopped by the first that fails. The failed seek
    // isn't counted in delivered, but its result is kept, as a run has to report it.
    auto single = [&](OdPositionSpec* c, int32_t count, uint32_t keyRoom) {
        Outcome o;
        for (; o.delivered < count; ++o.delivered) {
            std::vector<uint8_t> key(kStride), datum(kStride);
            OdSimpleIndexDataStream ks(0, key.data(), keyRoom), ds(0, datum.data(), 20);
            o.rc = service.Seek(spec, c, 1, 1, &ks, &ds, 0);
            if (o.rc != 0) break;
            void* part = nullptr;
            uint32_t length = 0;
            // The stream now reports the length delivered, not the room offered, so the buffers
            // shrink to what was really written and compare equal only if the cut was the same.
            ks.Get(part, length, 0);
            key.resize(length);
            ds.Get(part, length, 0);
            datum.resize(length);
            o.keys.push_back(key);
            o.data.push_back(datum);
        }
        state(c, o);
        return o;
    };
    auto run = [&](OdPositionSpec* c, int32_t count, uint32_t keyRoom, bool plain) {
        Outcome o;
        // A count below zero would turn into a huge size when converted, so the vectors are sized
        // from zero upwards.
        const auto n = static_cast<size_t>(std::max(count, 0));
        std::vector<uint8_t> keys(n * kStride), data(n * kStride);
        // The length arrays work both ways: before the run they hold the room of each slot,
        // afterwards the length written there. That is why they are filled anew for each run.
        std::vector<uint32_t> keyLengths(n, keyRoom), dataLengths(n, 20);
        const OdIndexRunSlots slots{keys.data(), kStride, keyLengths.data(),
                                    data.data(), kStride, dataLengths.data()};
        // Both functions take the same arguments. The first does the run by seeks through the
        // public interface, the second may use the service's own faster run.
        o.rc = plain ? OdSeekForwardBySeeks(service, spec, c, count, 0, slots, o.delivered)
                     : OdSeekForward(service, spec, c, count, 0, slots, o.delivered);
        // Slots from delivered onwards hold nothing of meaning and are left out of the comparison.
        for (int32_t i = 0; i < o.delivered; ++i) {
            const uint8_t* k = keys.data() + static_cast<size_t>(i) * kStride;
            const uint8_t* d = data.data() + static_cast<size_t>(i) * kStride;
            o.keys.emplace_back(k, k + keyLengths[static_cast<size_t>(i)]);
            o.data.emplace_back(d, d + dataLengths[static_cast<size_t>(i)]);
        }
        state(c, o);
        return o;
    };
    // Worked from the ten keys: from ordinal 5 the run reaches 6, 7, 8 and 9 and then the end, so
    // 4 of 6 with -2005. After a search for 30 it gives 40, 50, 60. After 15 is inserted it gives
    // 10, 15, 20. An unplaced cursor begins with the first entry. From the first of 3000 entries
    // 2999 remain.
    struct Case {
        const char* name;
        Place how;
        int32_t count;
        uint32_t keyRoom;
        int rc;             // of the run
        int32_t delivered;  // entries the run reaches
        uint32_t entries = 10;
    } cases[] = {
        {"inside the index", kFirst, 4, 4, 0, 4},
        {"onto the last entry and past it", kSixth, 6, 4, -2005, 4},
        {"never placed", kNone, 3, 4, 0, 3},
        {"after a key search", kSearched, 3, 4, 0, 3},
        {"after an insert", kThenInsert, 3, 4, 0, 3},
        {"keys cut to the room", kFirst, 2, 2, 0, 2},
        {"nothing asked", kFirst, 0, 4, 0, 0},
        {"filtered cursor", kFiltered, 2, 4, -2998, 0},
        {"over many leaves to the end", kFirst, 3000, 4, -2005, 2999, 3000},
    };
    // Gives each index its own name, run0 to run26 for nine cases in three variants, since all of
    // them stay in the one file until TearDown.
    int made = 0;
    for (const Case& c : cases) {
        for (const int variant : {0, 1, 2}) {
            // The service's run over an index with duplicates and over one without (whose steps
            // in a leaf hand the entries over where they lie), and the seek-by-seek run.
            const bool plain = variant == 2;
            const bool unique = variant == 1;
            SCOPED_TRACE(std::string(c.name) + (plain ? " (plain)" : unique ? " (unique)" : ""));
            // A fresh index and two cursors on it placed alike.
            spec = Index(("run" + std::to_string(made++)).c_str(),
                         unique ? uint8_t{0} : uint8_t{OdIDXMP_DUPLICATES});
            // The member spec now names the new index, and the lambdas above read that member, so
            // they follow along. The fixture's own cursor still belongs to the first index and
            // isn't used here.
            for (uint32_t i = 0; i < c.entries; ++i) ASSERT_EQ(Insert(spec, i * 10, Ref(i)), 0);
            OdPositionSpec* mine = nullptr;
            OdPositionSpec* twin = nullptr;
            // An extent's cursor (logical id 0) steps by entry, a member index's by key.
            const short logicalId = unique ? 0 : 1;
            ASSERT_EQ(service.CruCreate(logicalId, spec, mine), 0);
            ASSERT_EQ(service.CruCreate(logicalId, spec, twin), 0);
            place(mine, c.how);
            place(twin, c.how);
            if (c.how == kThenInsert) {
                // Inserted after both cursors were placed, so both hold an outdated change counter
                // when the run starts.
                ASSERT_EQ(Insert(spec, 15, Ref(15)), 0);
            }
            auto* mineCru = static_cast<OdLocalBucketCru*>(mine);
            auto* twinCru = static_cast<OdLocalBucketCru*>(twin);
            // Each filter belongs to its own cursor. They are taken off again right after the two
            // runs, so the seeks that follow go through normally in the filtered case too.
            OdFilterData filter(mineCru), twinFilter(twinCru);
            if (c.how == kFiltered) {
                mineCru->filter = &filter;
                twinCru->filter = &twinFilter;
            }
            const Outcome expected = single(twin, c.count, c.keyRoom);
            const Outcome got = run(mine, c.count, c.keyRoom, plain);
            mineCru->filter = nullptr;
            twinCru->filter = nullptr;
            EXPECT_EQ(got.rc, c.rc);
            EXPECT_EQ(got.delivered, c.delivered);
            EXPECT_TRUE(got == expected);
            // Both cursors stand alike afterwards: the seeks that follow, either way and after
            // the index changed, reach the same entries with the same results.
            for (const int32_t p : {1, -1, -2, 3}) {
                // For the first row: the run ends on ordinal 4, then 5, 4 and 2 follow, which is
                // key 20. Key 25 is entered, and three steps on give 25, 30 and 40. A wrong
                // counter or ordinal left by the run would show here even if the run itself was
                // right.
                SCOPED_TRACE("then by " + std::to_string(p));
                if (p == 3) {
                    ASSERT_EQ(Insert(spec, 25, Ref(25)), 0);
                }
                // Both pairs of buffers start as zeros, so they compare equal also when both seeks
                // fail and write nothing.
                std::vector<uint8_t> key(4), datum(20), twinKey(4), twinDatum(20);
                OdSimpleIndexDataStream ks(0, key.data(), 4), ds(0, datum.data(), 20);
                OdSimpleIndexDataStream tks(0, twinKey.data(), 4), tds(0, twinDatum.data(), 20);
                EXPECT_EQ(service.Seek(spec, mine, p, 1, &ks, &ds, 0),
                          service.Seek(spec, twin, p, 1, &tks, &tds, 0));
                EXPECT_EQ(key, twinKey);
                EXPECT_EQ(datum, twinDatum);
            }
            ASSERT_EQ(service.CruDelete(mine), 0);
            ASSERT_EQ(service.CruDelete(twin), 0);
        }
    }
}

TEST_F(PositionTest, SearchesAndKeyComparison) {
    OdRef found;
    auto k20 = Key(20);
    OdSimpleIndexDataStream ks(0, k20.data(), 4);
    // Search by key alone finds the reference; SearchData below asks for key and reference
    // together. An absent key and a present key with another reference give the same result,
    // -2026.
    ASSERT_EQ(service.SearchKey(spec, &ks, found), 0);
    EXPECT_EQ(found.GetObjId().GetLow(), 2u);
    EXPECT_EQ(service.SearchData(spec, &ks, Ref(2)), 0);
    EXPECT_EQ(service.SearchData(spec, &ks, Ref(3)), -2026);
    auto k25 = Key(25);
    OdSimpleIndexDataStream miss(0, k25.data(), 4);
    EXPECT_EQ(service.SearchKey(spec, &miss, found), -2026);
    // Only the sign counts. Both orders and a key against itself are tried, so a comparison that
    // ignored one side would be noticed.
    EXPECT_LT(service.CompareKeys(spec, &ks, &miss), 0);
    EXPECT_GT(service.CompareKeys(spec, &miss, &ks), 0);
    EXPECT_EQ(service.CompareKeys(spec, &ks, &ks), 0);
    // Typed searches: greater moves on from a found key, greater-or-equal stays.
    const uint32_t value = 20;
    // Holds a pointer to the value and not a copy, so value has to outlive the searches below.
    OdIndexSearchValue typed{OdT_DWORD, &value, 1};
    OdIndexSearchSpec search;
    search.values = &typed;
    search.valueCount = 1;
    // Parameter 4 asks for greater: the search meets key 20 and moves on to 30, low id 3.
    // Parameter 5 asks for greater or equal and stays on 20, low id 2.
    search.parameter = 4;
    ASSERT_EQ(service.SeekSearch(spec, cursor, &search, found), 0);
    EXPECT_EQ(found.GetObjId().GetLow(), 3u);
    search.parameter = 5;
    ASSERT_EQ(service.SeekSearch(spec, cursor, &search, found), 0);
    EXPECT_EQ(found.GetObjId().GetLow(), 2u);
    // Both types are 4 bytes wide, but the index is over OdT_DWORD. The type itself must match,
    // not just the size, or numbers above the signed range would be compared wrongly.
    OdIndexSearchValue wrongType{OdT_LONG, &value, 1};
    search.values = &wrongType;
    EXPECT_EQ(service.SeekSearch(spec, cursor, &search, found), -2037);
    EXPECT_EQ(service.SeekSearch(spec, cursor, nullptr, found), OdERR_INDEX_SEARCH_SPEC);
}

TEST(ServiceKeyOrder, KeyEqualsALongerKeyThatBeginsWithIt) {
    OdTypeMgr types;
    membdsc_t desc[3];
    // The first description stands for the whole key: 3 descriptions including this one, 8 bytes
    // from two numbers of 4. The comparison goes through the descriptions after it.
    desc[0].type = MEMB_GROUP;
    desc[0].flags = 3;
    desc[0].length = 8;
    for (int i = 1; i < 3; ++i) {
        desc[i].type = OdT_DWORD;
        desc[i].length = 4;
        desc[i].cmp = types.CmpFuncPtrGet(OdT_DWORD);
    }
    // The first numbers decide, 7 before 8. The second ones, 9 and 0, point the other way, so a
    // comparison that started with them would be caught.
    const uint32_t longer[2] = {7, 9}, other[2] = {8, 0};
    const auto* l = reinterpret_cast<const uint8_t*>(longer);
    const auto* o = reinterpret_cast<const uint8_t*>(other);
    // Key {7} of 4 bytes against {7, 9} of 8 bytes: the parts both have are equal, and the missing
    // part doesn't count. That is what lets a search with only the first component find full keys.
    EXPECT_EQ(OdBPlusTreeIndexService::CompareKey(&types, 3, desc, 4, l, 8, l, 0x81, 0x10), 0);
    EXPECT_LT(OdBPlusTreeIndexService::CompareKey(&types, 3, desc, 8, l, 8, o, 0x81, 0x10), 0);
    // Descending on the first component turns its result round, so the same two keys now compare
    // as greater.
    desc[1].flags = MEMB_DESCENDING;
    EXPECT_GT(OdBPlusTreeIndexService::CompareKey(&types, 3, desc, 8, l, 8, o, 0x81, 0x10), 0);
    // The pending entries' order differs: there the shorter key sorts first.
    desc[1].flags = 0;
    // Sorting needs a strict order, in which {7} and {7, 9} can't be equal. Code that mixes the
    // tree's entries with pending ones has to allow for the two rules giving different answers.
    SortMembdsc pending(&types, 3, desc);
    EXPECT_LT(pending.CompareKeys(4, l, 8, l), 0);
}

TEST_F(ServiceTest, ExtentIndexFindsByIdentityAlone) {
    ASSERT_EQ(Open(1), 0);
    TypePath path(OdT_OBJID, 10);
    path.keyFlags = 0;
    OdIndexOpenContext context;
    context.memberPath = &path;
    // Here the object id is the key and the class id the datum, 10 and 4 bytes, while the other
    // indexes keep a whole reference of 14 bytes as datum.
    context.dataLength = 4;
    OdIndexSpec* spec = nullptr;
    ASSERT_EQ(service.CreateIndex(OdString("extent"), &context, spec), 0);
    specs.push_back(spec);
    // The tag is set by hand after the creation and before the first insert; the searches below
    // depend on it to treat the index as an extent.
    spec->tag = OdINDEX_TAG_EXTENT;
    OdTypeMgr* types = base->GetTypeMgr();
    uint8_t key[10], datum[4];
    const OdObjId id(0, 42);
    const OdClassId cls(150, 1);
    types->Store(OdT_OBJID, key, &id, 1, 1);
    types->Store(OdT_CLASSID, datum, &cls, 1, 1);
    OdSimpleIndexDataStream ks(0, key, 10), ds(0, datum, 4);
    ASSERT_EQ(service.InsertData(spec, &ks, &ds), 0);
    // An empty reference is accepted: in an extent the key already names the object, so nothing
    // more has to match.
    EXPECT_EQ(service.SearchData(spec, &ks, OdRef()), 0);
    OdRef found;
    // The reference is put together from both halves of the entry: id 42 comes from the key and
    // class 150 from the datum.
    ASSERT_EQ(service.SearchKey(spec, &ks, found), 0);
    EXPECT_EQ(found.GetObjId().GetLow(), 42u);
    EXPECT_EQ(found.GetClassId().GetClass(), 150);
}

}  // namespace

namespace {

TEST_F(ServiceTest, EstimateIsTheFractionOfTheKeyRange) {
    ASSERT_EQ(Open(1), 0);
    OdIndexSpec* spec = Index("ids");
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(Insert(spec, i * 4, Ref(i)), 0);
    // The keys run from 0 to 3996. 999 / 3996 is 0.25, and a quarter of 1000 entries is 250, so
    // the estimate is a number of entries and not a fraction.
    uint32_t value = 999;  // a quarter of 0 .. 3996
    OdZIVEvalIndexSpec eval;
    eval.typeId = OdT_DWORD;
    eval.compareFlags = 2;  // less
    eval.value = &value;
    eval.count = 1;
    float estimate = 0.0f;
    ASSERT_EQ(service.EvaluateIndex(spec, &eval, estimate), 0);
    // The estimate is a float worked out from the key range, hence the tolerance of half an entry.
    EXPECT_NEAR(estimate, 250.0f, 0.5f);
}

TEST_F(ServiceTest, SecondProcessReadsTheSameDirectory) {
    ASSERT_EQ(Open(1), 0);
    OdIndexSpec* spec = Index("ids");
    ASSERT_EQ(Insert(spec, 3, Ref(3)), 0);
    // Index and session are closed before the fork, so that the entry is in the file and the child
    // inherits no open session.
    service.CloseIndex(specs.back());
    ASSERT_EQ(service.CloseSession(nullptr), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child uses a service and a base of its own, not the inherited ones. It can't use the
    // test's assertions, whose outcome would stay in its own copy of memory, so it reports by exit
    // code: 1 for the session, 2 for the index, 3 for the count.
    if (child == 0) {
        TestService other;
        TestBase db(dbDir);
        OdIndexSessionContext context;
        context.database = &db;
        int code = other.OpenSession(&context) == 0 ? 0 : 1;
        TypePath path(OdT_DWORD, 4);
        OdIndexOpenContext open;
        open.memberPath = &path;
        OdIndexSpec* s = nullptr;
        if (code == 0 && other.OpenIndex(OdString("ids"), &open, s) != 0) code = 2;
        if (code == 0 && other.GetNum(s) != 1) code = 3;
        // Closed by hand because the exit below runs no destructors.
        if (s) other.CloseIndex(s);
        other.CloseSession(nullptr);
        // Ends the child at once, without unwinding the fixture or returning to the test runner;
        // otherwise the child would go on to run the remaining tests as a second process.
        std::_Exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal, so this
    // is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

namespace {

// The file-name rules with a configuration: a kernel runs with an empty configuration file.
class ConfiguredNameTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        const std::string cfg = dir.File("odax.cfg");
        // Opening the stream for writing creates the file, and closing it at once leaves it empty:
        // the kernel finds a configuration file with no entries, and each test sets its own.
        std::ofstream(cfg).close();
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(cfg.c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    }
    void TearDown() override {
        ServiceTest::TearDown();
        // Indexes and session are closed first, while the kernel still runs. Then the kernel is
        // shut down until its count reaches zero, so that the next test starts with no
        // configuration left over.
        while (DeinitODAX() > 0) {
        }
    }
    void Set(const char* key, const std::string& value) {
        // An empty value counts as none.
        OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
        ASSERT_EQ(config->Set(OdString(key), OdString(value.c_str()), nullptr), 0);
    }
};

TEST_F(ConfiguredNameTest, IndexFilePathTable) {
    fs::create_directories(dir.File("x"));
    // The directory x lies beside r1 and not in it, while r1/link leads there. The rows can thus
    // reach the same outside directory by its full path, by way of the parent and by a link.
    fs::create_symlink(dir.File("x"), dir.File("r1/link"));
    // With flag 1 the name before the ending is taken from the configured path, mine.dat giving
    // mine.idx; with 0 it stays objects.idx. A relative path counts from the database directory.
    // The directory x is accepted if the root names it, refused without a root, and the ".." row
    // is refused although the root is set to where it leads.
    struct Case {
        uint16_t flags;
        std::string configured, root;
        std::string directory, file;
        int result;
    } cases[] = {
        {0, "idx/", "", dbDir + "/idx", "objects.idx", 0},
        {1, "idx/mine.dat", "", dbDir + "/idx", "mine.idx", 0},
        {0, "idx/mine.dat", "", dbDir + "/idx", "objects.idx", 0},
        {1, dir.File("x") + "/mine.dat", dir.File("x"), dir.File("x"), "mine.idx", 0},
        {0, dir.File("x") + "/", "", "", "", OdERR_INDEX_SESSION_CONTEXT},  // outside
        {0, "../x/", dir.File("x"), "", "", OdERR_INDEX_SESSION_CONTEXT},   // ".."
        {0, "link/", "", "", "", OdERR_INDEX_SESSION_CONTEXT},              // symbolic link
    };
    service.SetBase(base.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        // Both settings are written in every turn, also when empty, so that no row inherits the
        // root of the one before.
        Set("indexFilePath", c.configured);
        Set("indexFileRoot", c.root);
        std::string d, f;
        EXPECT_EQ(service.MakeIndexFileName(c.flags, d, f), c.result);
        // Directory and file are compared only after success; for a refused path there is no
        // agreed content.
        if (c.result == 0) {
            EXPECT_EQ(d, c.directory);
            EXPECT_EQ(f, c.file);
        }
    }
    // The service keeps no base after the table, as in FileNameRulesAndConfinement.
    service.SetBase(nullptr);
}

}  // namespace

#include <odcore/odidxdesc.h>

namespace {

// The smallest entry that can be made: it exists to carry indexName, by which the configuration is
// searched, and its methods do nothing useful.
class NamedEntry : public OdIdxEntry {
public:
    OdIdxEntry* Clone() override { return nullptr; }
    int MakeIndexMP(OdMetaPersClass*, OdMetaClass*, OdIndexMP*) override { return -2999; }
    int AddKeyLength(short&) override { return 0; }
};

TEST_F(ConfiguredNameTest, CacheCountByDatabaseThenSchemaThenTopLevel) {
    ASSERT_EQ(Open(1), 0);
    OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
    // The two paths lead to the settings for this index name, one below the database r1 and one
    // below the schema dict. Both end in the name that the entry carries, not in the name given to
    // CreateIndex.
    const OdString byDb[] = {OdString("databases"), OdString("r1"), OdString("indexes"),
                             OdString("byName"), OdString()};
    const OdString bySchema[] = {OdString("schemata"), OdString("dict"), OdString("indexes"),
                                 OdString("byName"), OdString()};
    auto* entry = new NamedEntry();
    entry->indexName = OdString("byName");
    TypePath path(OdT_DWORD, 4);
    path.idxEntry = entry;
    OdIndexOpenContext context;
    context.memberPath = &path;
    context.dataLength = 14;
    context.cacheCount = 10;
    // Makes a new index for each reading, since the value is taken up when an index is created,
    // and reads the size from the register of the open index. Answers -1 if the index object can't
    // be had.
    auto cacheOf = [&](const char* name) {
        OdIndexSpec* spec = nullptr;
        EXPECT_EQ(service.CreateIndex(OdString(name), &context, spec), 0);
        IM* im = nullptr;
        service.IndexManager()->Ziv().IndexObject(static_cast<OdZIVIndexSpec*>(spec)->slot, &im);
        const int16_t size = im ? im->desc->reg.CacheSize() : -1;
        service.CloseIndex(spec);
        return size;
    };
    // Each step adds a more exact setting and leaves the earlier ones in place: 10 from the
    // context, 31 from the top level, 32 from the schema, 33 from the database. Each result
    // therefore shows which setting wins, not merely which one exists.
    EXPECT_EQ(cacheOf("c0"), 10);
    ASSERT_EQ(config->Set(OdString("indexCacheCount"), static_cast<int32_t>(31), nullptr), 0);
    EXPECT_EQ(cacheOf("c1"), 31);
    ASSERT_EQ(config->Set(OdString("indexCacheCount"), static_cast<int32_t>(32), bySchema), 0);
    EXPECT_EQ(cacheOf("c2"), 32);
    ASSERT_EQ(config->Set(OdString("indexCacheCount"), static_cast<int32_t>(33), byDb), 0);
    EXPECT_EQ(cacheOf("c3"), 33);
    // The path is cut loose before the entry is given up, so it doesn't go on pointing to it when
    // it leaves the scope.
    path.idxEntry = nullptr;
    entry->Forget();
}

}  // namespace

namespace {

TEST_F(ServiceTest, DamagedIndexFileIsRefusedAndKept) {
    const std::string file = dbDir + "/objects.idx";
    {
        std::ofstream out(file, std::ios::binary);
        // A fixed pattern that repeats every 256 bytes: long enough to be read as a file, but
        // without the structure of an index file.
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(i * 37));
    }
    const auto size = fs::file_size(file);
    EXPECT_LT(Open(0), 0);
    EXPECT_EQ(service.IsSessionOpen(), 0);
    // Re-creation deletes only what opens as an index file.
    base = std::make_unique<TestBase>(dbDir, 0x02);
    // Running mode 0x02 would replace an existing index file, as SessionFileRules shows. Here the
    // file doesn't open as one, so it is refused and stays, and the unchanged size confirms that
    // nothing was cut or rewritten.
    EXPECT_LT(Open(0), 0);
    EXPECT_EQ(fs::file_size(file), size);
    // A directory in the file's place is no index file either.
    fs::remove(file);
    fs::create_directory(file);
    // Neither the create flag nor the running mode helps when a directory has the file's name: the
    // open is refused as a matter of the session context.
    EXPECT_EQ(Open(1), OdERR_INDEX_SESSION_CONTEXT);
}

}  // namespace
