// Index maintenance on a class with a string member, on a real data file: an index named by
// "useIndexes" kept exact over many objects, and full-text paths whose service is a recorder
// that keeps nothing (every entry operation it is handed is recorded and answered with 0).
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmgr.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odadmin.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include <odsys/smp_io.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../query/indextest.h"
#include "kerneltest.h"
#include "odindexmaint.h"

namespace {

// The stored class of these tests. The member numbers used by PersonOffset and the factory list
// follow the order name, age, so a new member has to be added in all three places.
class Person : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    // New makes fresh objects with this constructor; the factory function uses the other one,
    // which takes the base, id and tuple.
    Person() = default;
    Person(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdString name;
    int32_t age = 0;
};
const OdClassIdentifier Person::ClassIdentifier(1, 170, nullptr);

// Gives the distance of a member from the OdObject part of the object, not from the start of
// Person, and -1 for a number it does not know.
int32_t PersonOffset(const OdClassIdentifier*, int, int member, void*) {
    // Aligned raw storage in place of a Person: only addresses are taken from it, so no object has
    // to be constructed.
    alignas(Person) static unsigned char sample[sizeof(Person)];
    const auto* person = reinterpret_cast<const Person*>(sample);
    const auto* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(person));
    switch (member) {
        case 0: return static_cast<int32_t>(reinterpret_cast<const char*>(&person->name) - start);
        case 1: return static_cast<int32_t>(reinterpret_cast<const char*>(&person->age) - start);
        default: return -1;
    }
}

// Builds the object in the memory the caller supplies, or on the heap when there is none.
OdObject* MakePerson(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Person(base, id, tuple) : new Person(base, id, tuple);
}

// One entry operation as the recorder saw it: the parts of its key stream.
struct Sent {
    bool insert;
    std::vector<std::string> parts;
    // Set when no key stream was passed at all. parts is empty then too, but a stream with one
    // empty text gives one empty part, so the two cases stay apart.
    bool withoutKeys;
};

std::vector<Sent>* sent = nullptr;
// A global like the pointer above, so it would carry over from one test to the next; SetUp sets it
// back to false.
bool keepEntries = false;  // forward to the bucket (the real index) as well

// Records before forwarding, so a call is seen even if the bucket then fails. Without forwarding,
// the 0 lets the caller go on as if the entry had been stored.
int RecordInsert(OdBucket* bucket, int16_t id, OdIndexDataStream& keys, OdIndexDataStream& data) {
    if (sent) sent->push_back({true, Parts(keys), false});
    return keepEntries ? bucket->InsertIndex(id, keys, data) : 0;
}

// Unlike an insert, a delete may come with a null key stream, which has to be checked before its
// parts are read.
int RecordDelete(OdBucket* bucket, int16_t id, OdIndexDataStream* keys, OdIndexDataStream& data) {
    if (sent) sent->push_back({false, keys ? Parts(*keys) : std::vector<std::string>{}, !keys});
    return keepEntries ? bucket->DeleteIndex(id, keys, data) : 0;
}

class PersonTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        // Row 0 ties the class identifier to the creating function, the offset function and the
        // object size; row 1 stays zeroed.
        rows[0] = OdFactoryTab{&Person::ClassIdentifier, &MakePerson, &PersonOffset, nullptr,
                               nullptr, {}, sizeof(Person), nullptr};
        access = *OdBucketIndexAccess();
        access.insertIndex = RecordInsert;
        access.deleteIndex = RecordDelete;
        sent = &calls;
        keepEntries = false;
    }
    void TearDown() override {
        sent = nullptr;
        // The default table is put back before the base is closed, so nothing that closing does
        // can reach the recorders. The state is checked because a test can end before Open got as
        // far as opening the base.
        OdSetIndexBucketAccess(OdBucketIndexAccess());
        if (base.GetState() == OdOPENED) base.Close();
        KernelTest::TearDown();
    }
    // The dictionary (with the configured indexes of its classes) and a new database on it.
    void Open() {
        // Builds the dictionary from the factory list, reads the configured attributes and only
        // then prepares the indexes. Tests therefore have to call Set before Open, or the class is
        // read without their settings.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, list, rows, OdString("people")), 0);
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescByClassId(desc, OdClassId(170, 1)), 0);
        person = desc->AsMetaPersClass();
        ASSERT_NE(person, nullptr);
        ASSERT_EQ(person->ReadAttributes(Config(), dict), 0);
        ASSERT_EQ(OdPrepareClassIndexes(person), 0);
        ASSERT_EQ(base.Connect(OdString("")), 0);
        // A second base creates the database and is closed again before the fixture's own base
        // opens it with the dictionary.
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
        ASSERT_EQ(base.Open(OdString("runs"), 0, dict, 0), 0);
        // The recorders go in last, so calls holds nothing from the creation or opening of the
        // database.
        OdSetIndexBucketAccess(&access);
    }
    // The object is assigned to the base but not yet stored; the caller stores it and calls Forget
    // when done.
    Person* New(const char* name) {
        auto* object = new Person();
        EXPECT_EQ(object->Assign(&base), 0);
        object->name = OdString(name);
        return object;
    }
    // A full-text path on "name" as the class's first index.
    OdIndexFulltextMP* FulltextOnName(uint32_t flags) {
        // Resolves the name to a member path and takes its first element as the indexed member.
        // The fields are filled by hand, in place of a configuration, before the path is appended
        // to the class.
        OdMemberPath members;
        EXPECT_EQ(person->ResolveMember(OdString("name"), members, 0, nullptr), 0);
        auto* path = new OdIndexFulltextMP(person, nullptr, 0, members.GetElement(0));
        EXPECT_EQ(path->BindToClass(person, nullptr), 0);
        path->ownerHandle = person->handle;
        entry.indexName = OdString("byText");
        // The path points at the fixture's entry, so the entry has to stay alive as long as the
        // path is used.
        path->idxEntry = &entry;
        path->logicalIndexId = 1;
        path->fulltextFlags = flags;
        // Room for the hash of the texts: FoldHash works on two 32-bit words, 2 * 4 = 8 bytes.
        path->keyLength = 8;
        // members is local and ends with this function, so an explicit path gets a copy of its own
        // on the heap.
        if (flags & OdIDXMP_EXPLICIT) path->memberPath = new OdMemberPath(members);
        EXPECT_EQ(person->AppendIndexMP(path), 0);
        return path;
    }
    // Entries of the index walked by a cursor, first to last.
    std::vector<OdRef> Walk(short id) {
        // The first SeekRead positions the cursor at the start, the later ones step on by one
        // entry. Any nonzero result ends the walk, a failure as well as the end, which is why the
        // tests check how many entries came back.
        std::vector<OdRef> refs;
        OdBucket* bucket = nullptr;
        EXPECT_EQ(base.GetMgr()->GetBucket(OdClassId(170, 1), bucket, 1), 0);
        // A missing bucket gives a null cursor, so the test records a failure and gets an empty
        // list instead of reading through a null pointer.
        OdPositionSpec* cursor = bucket ? bucket->CreateCru(id) : nullptr;
        EXPECT_NE(cursor, nullptr);
        if (!cursor) return refs;
        OdRef ref;
        for (int rc = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); rc == 0;
             rc = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
            refs.push_back(ref);
        bucket->DeleteCru(cursor);
        return refs;
    }

    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    // The type codes and names here have to agree with the fields of Person: name is the string
    // and comes first, age is the 32-bit number.
    OdMemberFactory nameMember{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory ageMember{1, 0, 0, static_cast<char>(OdT_LONG), OdString("age"), 0};
    OdMemberFactory* members[2] = {&nameMember, &ageMember};
    // The class id is that of Person::ClassIdentifier, and the same pair is looked up in Open and
    // Walk. The counts 1 and 2 belong to the arrays that follow them.
    OdClassFactory personFactory{OdClassId(170, 1), 4, 1, OdString("Person"), 0, 1, bases,
                                 2, members, 0, nullptr};
    OdMetaTypeFactory* list[2] = {&personFactory, nullptr};
    OdFactoryTab rows[2] = {};
    OdClassDict* dict = nullptr;
    OdMetaPersClass* person = nullptr;
    OdIdxFulltextEntry entry;
    OdBase base;
    OdIndexBucketAccess access{};
    std::vector<Sent> calls;
};

TEST_F(PersonTest, AnIndexFromUseIndexesHoldsOneEntryPerObjectAndARenameMovesOne) {
    // Two settings work together: the class names its index, and the index names its members. Both
    // must be there before Open reads them.
    Set("useIndexes", "byName", {"schemata", "people", "classes", "Person"});
    Set("members", "name", {"schemata", "people", "indexes", "byName"});
    Open();
    ASSERT_EQ(person->GetNumIndexMPs(), 1u);
    // The entries have to reach the real index here, since the walks below read it back; the calls
    // are still recorded.
    keepEntries = true;
    constexpr int kObjects = 10000;
    std::vector<OdRef> refs;
    Person* renamed = nullptr;
    for (int i = 0; i < kObjects; ++i) {
        char name[16];
        // The names run downward: i = 0 gives p10000 and i = 9999 gives p00001. The padding to
        // five digits makes text order equal to number order.
        std::snprintf(name, sizeof name, "p%05d", kObjects - i);
        Person* p = New(name);
        ASSERT_EQ(p->Store(), 0);
        OdRef ref;
        p->GetRef(ref);
        refs.push_back(ref);
        // One object is kept in memory for the rename, number 17 with the name p09983; the others
        // are let go as soon as they are stored.
        if (i == 17) renamed = p;
        else p->Forget();
    }
    EXPECT_EQ(calls.size(), static_cast<size_t>(kObjects)) << "one insert per object";
    std::vector<OdRef> walked = Walk(1);
    ASSERT_EQ(walked.size(), static_cast<size_t>(kObjects));
    // In key order: the names were stored in descending order.
    EXPECT_TRUE(walked.front().GetObjId() == refs.back().GetObjId());
    // The first object stored has the highest name, p10000, and so the last entry.
    EXPECT_TRUE(walked.back().GetObjId() == refs.front().GetObjId());

    calls.clear();
    // "zzz" sorts behind every name that starts with p, so the entry moves from 18th from the end
    // to the very end.
    renamed->name = OdString("zzz");
    ASSERT_EQ(renamed->Store(), 0);
    // A rename takes out the old entry before it adds the new one, so the number of entries is the
    // same afterwards.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].insert);
    EXPECT_TRUE(calls[1].insert);
    walked = Walk(1);
    ASSERT_EQ(walked.size(), static_cast<size_t>(kObjects));
    EXPECT_TRUE(walked.back().GetObjId() == refs[17].GetObjId()) << "now last in name order";
    renamed->Forget();
}

TEST_F(PersonTest, FullTextTextsGoOnlyWhenTheyChanged) {
    Open();
    FulltextOnName(OdIDXMP_HAS_TRANSACTIONS);
    Person* p = New("hello world");
    ASSERT_EQ(p->Store(), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].insert);
    EXPECT_EQ(calls[0].parts, std::vector<std::string>{"hello world"});
    calls.clear();
    // age is no part of the full-text path, so this store changes the record but not the texts.
    p->age = 40;
    ASSERT_EQ(p->Store(), 0);
    EXPECT_TRUE(calls.empty()) << "unchanged texts are not sent again";
    // The new text is as long as the old one, 11 characters, and differs in the last one only, so
    // a comparison of lengths alone would miss it.
    p->name = OdString("hello worle");
    ASSERT_EQ(p->Store(), 0);
    ASSERT_EQ(calls.size(), 1u) << "one character changed: all texts in one insert";
    EXPECT_EQ(calls[0].parts, std::vector<std::string>{"hello worle"});
    calls.clear();
    ASSERT_EQ(p->Delete(), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].insert);
    // The delete passes no key stream, in contrast to a delete on an ordinary index, which names
    // the key to remove.
    EXPECT_TRUE(calls[0].withoutKeys) << "the service drops every entry of the object";
    p->Forget();
}

TEST_F(PersonTest, AnEmptyStringIsAnEmptyText) {
    Open();
    FulltextOnName(OdIDXMP_HAS_TRANSACTIONS);
    Person* p = New("");
    ASSERT_EQ(p->Store(), 0);
    // The empty string still causes an insert, with one part of length 0. An empty list of parts
    // would mean that no text was sent.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parts, std::vector<std::string>{""});
    p->Forget();
}

TEST_F(PersonTest, TheTraceShowsLengthsAndHashesNeverTheTexts) {
    Set("fulltext", "1", {"debug"});
    OdResetFulltextTrace();
    Open();
    FulltextOnName(OdIDXMP_HAS_TRANSACTIONS);
    CaptureSink sink;
    // sink is a local object, so the previous console has to be back in place before the test
    // returns.
    _smp_io* previous = GetConsole()->SetImplementation(&sink);
    Person* p = New("secret words");
    // The first store indexes the text, the second finds it unchanged; each leaves its own closing
    // line in the trace.
    ASSERT_EQ(p->Store(), 0);
    ASSERT_EQ(p->Store(), 0);
    GetConsole()->SetImplementation(previous);
    OdResetFulltextTrace();
    EXPECT_NE(sink.out.find("<<Indexing as fulltext: "), std::string::npos);
    // Part 0 with its length: "secret words" has 12 characters. What follows the # must not show
    // the text, which the last search checks.
    EXPECT_NE(sink.out.find("0: [12] #"), std::string::npos);
    EXPECT_NE(sink.out.find(">>Fulltext Indexing done"), std::string::npos);
    EXPECT_NE(sink.out.find(">>Fulltext ReIndexing done (nothing changed)"), std::string::npos);
    EXPECT_EQ(sink.out.find("secret"), std::string::npos) << sink.out;
    p->Forget();
}

TEST_F(PersonTest, ExplicitFullTextGoesOnlyThroughIndexMember) {
    Open();
    OdIndexFulltextMP* path = FulltextOnName(OdIDXMP_EXPLICIT);
    Person* p = New("kept apart");
    // The store succeeds without an entry call, although the class has a path on name.
    ASSERT_EQ(p->Store(), 0);
    EXPECT_TRUE(calls.empty()) << "store and delete leave explicit paths alone";
    // A member without an explicit path: nobody indexes it.
    EXPECT_EQ(p->IndexMember(OdString("age"), nullptr), 0);
    EXPECT_TRUE(calls.empty());
    // The path has no key extractor to fill its keys.
    EXPECT_EQ(p->IndexMember(OdString("name"), nullptr), -2099);
    EXPECT_TRUE(calls.empty());
    // Removal needs no extractor: the service drops the object's entries.
    EXPECT_EQ(p->UnIndexMember(OdString("name"), nullptr), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].insert);
    // One empty part means that a key stream was passed, unlike the delete of a whole object on a
    // path that is not explicit, where there is none.
    EXPECT_TRUE(calls[0].parts == std::vector<std::string>{""});
    EXPECT_EQ(path->GetTypeCode(), OdIDXMP_NO_TYPE);
    calls.clear();
    ASSERT_EQ(p->Delete(), 0);
    EXPECT_TRUE(calls.empty());
    p->Forget();
}

TEST_F(PersonTest, WhileALevelIsOpenAServiceWithoutTransactionsGetsNothing) {
    Open();
    // No flags: the path does not say that its service has transactions. A service that cannot
    // roll back must not get texts from a level that may still be aborted.
    OdIndexFulltextMP* path = FulltextOnName(0);
    Person* p = New("level text");
    ASSERT_EQ(p->Store(), 0);
    ASSERT_EQ(calls.size(), 1u) << "no level open: the texts go";
    // Forgets the insert of the store, so that everything counted from here on comes from the
    // direct calls on the path.
    calls.clear();
    // The stored record, read through the bucket.
    OdBucket* bucket = nullptr;
    ASSERT_EQ(base.GetMgr()->GetBucket(OdClassId(170, 1), bucket, 1), 0);
    OdPersClassBuffer record(base.GetMgr()->GetBuffers(),
                             base.GetAdmin()->GetLockManager()->CurrentTransaction(),
                             base.GetTypeMgr());
    OdRef ref;
    p->GetRef(ref);
    ASSERT_EQ(bucket->Get(&record, ref, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    OdTransactionResource* resource = base.CurrentTransactionResource();
    ASSERT_NE(resource, nullptr);
    // The first level opened has number 1. It stays open during both passes below.
    ASSERT_EQ(resource->BeginLevel(), 1);
    OdKeyReg keys;
    unsigned char data[14] = {};
    // Registering and inserting have to behave alike while the level is open. Each pass starts
    // with an emptied registration and a rewound record, so the second sees nothing of the first.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "register" : "insert");
        keys.SizeSet(0);
        keys.Seek(0, 0, nullptr);
        record.SkipHeader();
        OdClassBuffer parts(record, person->numVarMembers, person->fixedDiskSize);
        parts.SetBase(&base);
        const int rc = i == 0 ? path->RegisterKeys(&parts, &keys)
                              : path->InsertEntries(&parts, &keys, sizeof data, data, 0);
        EXPECT_EQ(rc, 0);
        // Size and position both stand at 8: the place of the hash is kept although no text was
        // sent, so a key registered afterwards would come behind it and not on top of it.
        ASSERT_EQ(keys.Size(), 8) << "the hash is reserved";
        EXPECT_EQ(keys.Position(), 8) << "and skipped";
        uint32_t length = 8;
        // Reads the reserved bytes back from the start. They are all zero, as no hash was put in
        // for texts that were held back.
        const unsigned char* hash = keys.Seek(0, 0, &length);
        ASSERT_NE(hash, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hash), 8), std::string(8, '\0'));
    }
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(resource->AbortLevel(), 0);
    // With the level closed the same record's texts go, and their hash is registered.
    keys.SizeSet(0);
    keys.Seek(0, 0, nullptr);
    record.SkipHeader();
    {
        // Now the same call goes through to the recorder: the record and the path are unchanged,
        // and only the level has ended.
        OdClassBuffer parts(record, person->numVarMembers, person->fixedDiskSize);
        parts.SetBase(&base);
        EXPECT_EQ(path->InsertEntries(&parts, &keys, sizeof data, data, 0), 0);
    }
    EXPECT_EQ(calls.size(), 1u);
    uint32_t length = 8;
    const unsigned char* hash = keys.Seek(0, 0, &length);
    ASSERT_NE(hash, nullptr);
    // The place that was zero before now holds the hash of the text just sent.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(hash), 8), std::string(8, '\0'));
    p->Forget();
}

TEST(FulltextHash, FoldsLengthAndBytesOfEachStoredString) {
    struct Case {
        const char* name;
        std::vector<std::string> stored;
        // The two words expected after all strings of the case are folded in; a takes up the
        // lengths and is mixed with b, b takes up the bytes.
        uint32_t a;
        uint32_t b;
    };
    // A := A + L; B := 9B + each of the first L - 2 bytes; A := A xor B.
    const Case cases[] = {
        {"nothing", {}, 0, 0},
        {"one of length 3", {std::string("\x01\x02\x03", 3)}, 3u ^ 1u, 1u},
        {"two, B runs on", {std::string("\x01\x02\x03", 3), std::string("\x04\x05\x06\x07", 4)},
         ((3u ^ 1u) + 4u) ^ (9u * 9u * 1u + 9u * 4u + 5u), 9u * 9u * 1u + 9u * 4u + 5u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared once per case, not per string, so the second string goes on from the first. For
        // the last case: the first string gives A = 3 xor 1 = 2 and B = 1; the second gives B = 9
        // * 1 + 4 = 13, then 9 * 13 + 5 = 122, and A = (2 + 4) xor 122 = 124.
        uint32_t hash[2] = {0, 0};
        for (const std::string& s : c.stored)
            OdIndexFulltextMP::FoldHash(hash, reinterpret_cast<const unsigned char*>(s.data()),
                                        static_cast<uint32_t>(s.size()));
        EXPECT_EQ(hash[0], c.a);
        EXPECT_EQ(hash[1], c.b);
    }
}

TEST(IndexContexts, FindParameterAsksTheParametersTheContextHolds) {
    // Declared ahead of the paths and contexts that refer to it, so it is destroyed after them.
    OdParameterSet params;
    ASSERT_EQ(params.Append(OdString("language"), OdString("en"), 0), 0);
    OdIndexTypeMP withParams(nullptr, nullptr, 0, nullptr);
    withParams.SetParameters(&params);
    OdIndexTypeMP without(nullptr, nullptr, 0, nullptr);
    const OdString* value = nullptr;

    // The session context has a parameter pointer of its own; as long as that is null the answer
    // is -2026.
    OdIndexSessionContext session;
    EXPECT_EQ(session.FindParameter(OdString("language"), value), -2026);
    session.parameters = &params;
    EXPECT_EQ(session.FindParameter(OdString("language"), value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->StrGet(), "en");

    // The open context has no parameters itself and asks those of its member path. A missing path
    // and a path without parameters give the same code.
    OdIndexOpenContext open;
    EXPECT_EQ(open.FindParameter(OdString("language"), value), -2026) << "no member path";
    open.memberPath = &without;
    EXPECT_EQ(open.FindParameter(OdString("language"), value), -2026) << "no parameters";
    open.memberPath = &withParams;
    EXPECT_EQ(open.FindParameter(OdString("language"), value), 0);
    // With parameters present, an unknown name still fails; the test leaves open with which code.
    EXPECT_NE(open.FindParameter(OdString("absent"), value), 0);

    OdIndexUpdateContext update;
    // The update context finds the value through its member path in the same way.
    update.memberPath = &withParams;
    EXPECT_EQ(update.FindParameter(OdString("language"), value), 0);

    // The plain core context has a code of its own, -2999, so a caller can tell it from a context
    // whose parameters are missing.
    OdCoreContext core;
    EXPECT_EQ(core.FindParameter(OdString("language"), value), -2999);
}

}  // namespace
