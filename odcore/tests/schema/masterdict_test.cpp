// The master dictionary on real data files: sub-schemas attached, removed and updated, the
// mapping stored as record 5 and read back, the version check of a changed sub-schema, the
// look-ups through the sub-schemas, deferred opening and the kernel root's reopen of a master.
#include <odcore/odadmin.h>
#include <odcore/odclassident.h>
#include <odcore/odinit.h>
#include <odcore/odmasterdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>

#include <odbasics/memfile.h>
#include <odbasics/odstream.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storeddicttest.h"

namespace {

// Walks the child list from its head until there is no next item; an empty list gives 0. The
// deferred-open test reads the result as the number of sub-schemas the master holds open.
int CountChildren(OdBase* base) {
    int n = 0;
    for (OdBaseListItem* item = base->GetChildren().Head(); item; item = OdBaseList::Next(item))
        ++n;
    return n;
}

// Renders the mapping to text so that two states of it can be compared with one string comparison.
// Tests take the text before a close or a refused attach and compare it with the text afterwards.
std::string MappingText(OdMasterDict* master) {
    std::ostringstream text;
    OdOutStreamImpl out(text);
    master->PrintPersMapping(out);
    return text.str();
}

}  // namespace

class MasterDictTest : public StoredDictTest {
protected:
    // Masters are closed and deleted before the base fixture tears down what it holds. Close is
    // called only on a master in state OdOPENED, because some tests end with a master that is
    // closed or whose open was refused.
    void TearDown() override {
        for (OdMasterDict* master : masters) {
            if (master->GetState() == OdOPENED) master->Close();
            delete master;
        }
        masters.clear();
        StoredDictTest::TearDown();
    }
    // A stored dictionary of that name holding Wall and Gate (class ids 100 and 101).
    OdClassDict* SubSchema(const char* name) {
        OdClassDict* dict = CreateDict(name);
        // Both descriptions go in between BeginModify and EndModify. Every dictionary made here
        // has the same class names and the same local ids, so a test can tell subA's Wall from
        // subB's only by schema name or by the master's unique id.
        EXPECT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->AddDesc(factories.MakeGate(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->EndModify(), 0);
        return dict;
    }
    // The new master goes into masters, so TearDown deletes it even when an ASSERT ends the test
    // early; a test must not delete it itself. The check is an EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    OdMasterDict* NewMaster() {
        auto* master = new OdMasterDict();
        EXPECT_EQ(master->Connect(OdString("")), 0);
        masters.push_back(master);
        return master;
    }
    // The master comes back open and without sub-schemas, and AddDictionary can be called on it
    // straight away, with no reopen in between.
    OdMasterDict* CreateMaster(const char* name = "master") {
        OdMasterDict* master = NewMaster();
        EXPECT_EQ(master->Create(OdString(name), 0, 0, nullptr), 0);
        return master;
    }
    // A master with subA and subB attached (in that order).
    OdMasterDict* MasterOfTwo() {
        SubSchema("subA");
        SubSchema("subB");
        OdMasterDict* master = CreateMaster();
        // The order of these two calls matters to the tests: subA gets offset 0 and the unique ids
        // 10000 and 10001, subB gets offset 1 and the ids 10002 and 10003. Swapping them breaks
        // the expected numbers in many tests.
        EXPECT_EQ(master->AddDictionary(OdString("subA")), 0);
        EXPECT_EQ(master->AddDictionary(OdString("subB")), 0);
        return master;
    }
    // The unique id the master gives class id of the named sub-schema.
    static OdClassId UniqueOf(OdMasterDict* master, uint16_t number, const char* schema) {
        // The identifier is given the address of this string, so the string is a named local that
        // lives until GetUnique has returned.
        const OdString name(schema);
        return master->GetUnique(OdClassIdentifier(0, number, &name));
    }

    // Owned by the fixture: NewMaster fills it and TearDown empties it.
    std::vector<OdMasterDict*> masters;
};

TEST_F(MasterDictTest, AttachingGivesUniqueIdsPerSubSchema) {
    OdMasterDict* master = MasterOfTwo();
    EXPECT_EQ(master->GetNumDictionaries(), 2);
    // User classes are numbered from 10000 in the order of attachment. The two classes of subA use
    // up 10000 and 10001, so local id 100 of subB becomes 10002 although local id 100 of subA is
    // 10000.
    EXPECT_EQ(UniqueOf(master, 100, "subA"), OdClassId(10000, 0));
    EXPECT_EQ(UniqueOf(master, 101, "subA"), OdClassId(10001, 0));
    EXPECT_EQ(UniqueOf(master, 100, "subB"), OdClassId(10002, 0));
    EXPECT_EQ(UniqueOf(master, 101, "subB"), OdClassId(10003, 0));
    // A system class keeps its id; a user class the mapping lacks gets the invalid id.
    EXPECT_EQ(UniqueOf(master, 40, "subA"), OdClassId(40, 0));
    const OdClassId unknown = UniqueOf(master, 500, "subA");
    EXPECT_EQ(unknown, *OdInvalidClassId());
    // A schema that is not attached gives the same invalid id as an unknown class, so a caller of
    // GetUnique cannot tell the two cases apart by the result.
    EXPECT_EQ(UniqueOf(master, 100, "nosuch"), *OdInvalidClassId());
    // Classes every sub-schema shares are entered once, under dictionary id 0.
    OdClassMapping& mapping = master->GetMapping();
    // User classes are skipped here because their numbers were checked one by one above. For the
    // remaining entries the unique id has to equal the schema's own id, which is what lets a
    // system id pass through the master unchanged.
    for (uint32_t i = 0; i < mapping.GetNumEntries(); ++i) {
        OdClassMappingEntry* entry = nullptr;
        ASSERT_EQ(mapping.GetEntry(static_cast<long>(i), entry), 0);
        if (!IsUserClassId(&entry->schemaClassId)) {
            EXPECT_EQ(entry->dictId, 0);
            EXPECT_EQ(entry->uniqueClassId, entry->schemaClassId);
        }
    }
}

TEST_F(MasterDictTest, TheMappingIsStoredAndReadBackOnOpen) {
    OdMasterDict* master = MasterOfTwo();
    // Taken while the master is still open, so the comparison after the reopen sets the mapping
    // built in memory against the one read from the file.
    const std::string before = MappingText(master);
    ASSERT_EQ(master->Close(), 0);
    ASSERT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
    EXPECT_EQ(MappingText(master), before);
    // Two sub-schemas with two user classes each used 10000 to 10003, so the next free number is
    // 10004. If this counter were lost on reopening, a sub-schema attached later could be given
    // numbers that are already taken.
    EXPECT_EQ(master->GetMapping().GetNextUniqueClassNumber(), 10004);
}

TEST_F(MasterDictTest, AttachingTwiceIsRefusedAndLeavesTheDirectory) {
    SubSchema("subA");
    OdMasterDict* master = CreateMaster();
    ASSERT_EQ(master->AddDictionary(OdString("subA")), 0);
    const std::string before = MappingText(master);
    EXPECT_EQ(master->AddDictionary(OdString("subA")), OdERR_ENTRY_EXISTS);
    EXPECT_EQ(master->GetNumDictionaries(), 1);
    EXPECT_EQ(MappingText(master), before);
    // The reopen reads the directory from the file again, so the second count shows that the
    // refused attach left no extra entry in the stored state either, not just in memory.
    ASSERT_EQ(master->Close(), 0);
    ASSERT_EQ(master->Open(OdString("master"), 4, nullptr, 0), 0);
    EXPECT_EQ(master->GetNumDictionaries(), 1);
}

TEST_F(MasterDictTest, AttachingNeedsAnExclusiveOpen) {
    SubSchema("subA");
    OdMasterDict* master = CreateMaster();
    // A freshly created master accepts AddDictionary, as the other tests show. It is closed and
    // reopened with mode 1 to get an open that may read but not change the directory.
    ASSERT_EQ(master->Close(), 0);
    ASSERT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
    EXPECT_EQ(master->AddDictionary(OdString("subA")), OdERR_NO_EXCLUSIVE_ACCESS);
    // subA was never attached, yet the answer is the access error and not OdERR_KEY_NOT_FOUND: the
    // kind of open is judged before the name is looked up.
    EXPECT_EQ(master->RemoveDictionary(OdString("subA")), OdERR_NO_EXCLUSIVE_ACCESS);
    EXPECT_EQ(master->GetNumDictionaries(), 0);
}

TEST_F(MasterDictTest, AttachingAnUnknownDictionaryLeavesNothingBehind) {
    OdMasterDict* master = CreateMaster();
    // Any negative code will do here; what counts is that the attach fails and that the checks
    // below find no trace of it.
    EXPECT_LT(master->AddDictionary(OdString("nosuch")), 0);
    EXPECT_EQ(master->GetNumDictionaries(), 0);
    // Zero entries means that not even the system classes were entered; on a new master they
    // arrive with the first sub-schema that is attached successfully.
    EXPECT_EQ(master->GetMapping().GetNumEntries(), 0u);
}

TEST_F(MasterDictTest, CreateDatabaseNeedsASubSchema) {
    OdMasterDict* master = CreateMaster();
    // Creating a database and opening application classes both need classes, and a master gets
    // those from its sub-schemas. With none attached, both calls give the same error.
    EXPECT_EQ(master->CreateDatabase(OdString("run"), OdString("master"), OdString(),
                                     OdCREATE_LOCAL, nullptr),
              OdERR_NEED_SUBSCHEMA);
    EXPECT_EQ(master->OpenApplicationClasses(master, nullptr, 1), OdERR_NEED_SUBSCHEMA);
}

TEST_F(MasterDictTest, RemovingShiftsTheOffsetsAndNeverAnswersTheRemovedSubSchema) {
    OdMasterDict* master = MasterOfTwo();
    OdClassDict* first = nullptr;
    OdClassDict* second = nullptr;
    ASSERT_EQ(master->GetDictionaryByOffset(0, first), 0);
    ASSERT_EQ(master->GetDictionaryByOffset(1, second), 0);
    EXPECT_EQ(first->GetLogicalName(), OdString("subA"));
    EXPECT_EQ(second->GetLogicalName(), OdString("subB"));
    // Offsets count from 0, so with two sub-schemas 0 and 1 are valid and 2 is out of range.
    EXPECT_EQ(master->GetDictionaryByOffset(2, first), -2005);

    ASSERT_EQ(master->RemoveDictionary(OdString("subA")), 0);
    EXPECT_EQ(master->RemoveDictionary(OdString("subA")), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(master->GetNumDictionaries(), 1);
    OdClassDict* now = nullptr;
    ASSERT_EQ(master->GetDictionaryByOffset(0, now), 0);
    // subB moved from offset 1 to offset 0 and is still the same dictionary object, so a pointer
    // taken before the removal stays usable. An offset kept across a removal does not: 0 meant
    // subA before and means subB now.
    EXPECT_EQ(now, second);
    EXPECT_EQ(master->GetDictionaryByOffset(1, now), -2005);
    EXPECT_EQ(now, second);  // untouched by the refusal
    // The removed sub-schema's classes left the mapping; the other's stay.
    EXPECT_EQ(UniqueOf(master, 100, "subA"), *OdInvalidClassId());
    // Offsets close up after a removal but unique ids do not. subB keeps 10002 although 10000 and
    // 10001 no longer belong to an attached sub-schema.
    EXPECT_EQ(UniqueOf(master, 100, "subB"), OdClassId(10002, 0));
    OdMetaTypeHandle* handle = nullptr;
    // The error depends on how the class is asked for: a removed number is an unknown unique id,
    // while a qualified name fails because its schema is not attached.
    EXPECT_EQ(master->GetClassDesc(handle, 10000ul), OdERR_UNKNOWN_UNIQUE_ID);
    EXPECT_EQ(master->GetClassDesc(handle, OdString("Wall@subA")), OdERR_SUBSCHEMA_NOT_ATTACHED);
}

TEST_F(MasterDictTest, AChangedSubSchemaFailsTheCheckUntilTheMasterIsUpdated) {
    OdClassDict* subA = SubSchema("subA");
    OdMasterDict* master = CreateMaster();
    ASSERT_EQ(master->AddDictionary(OdString("subA")), 0);
    OdClassDict* attached = subA;
    EXPECT_EQ(master->CheckVersions(attached), 0);
    // Kept for the end of the test, where the third word, the revision, must have grown.
    unsigned short before[3] = {};
    ASSERT_EQ(master->GetAdmin()->GetVersions(before[0], before[1], before[2]), 0);

    // The sub-schema moves on by one revision.
    OdAdmin* subAdmin = subA->GetAdmin();
    unsigned short words[3] = {};
    ASSERT_EQ(subAdmin->GetVersions(words[0], words[1], words[2]), 0);
    OdRevisionLog revision;
    // The first two version words are written back as they were read and only the revision rises
    // by one, so a revision of 3 would become 4. That single step must be enough for the master to
    // notice the change. The cast is needed because the sum is an int.
    revision.revision = static_cast<uint16_t>(words[2] + 1);
    revision.changeFlags = 0x08;
    revision.time.Now();
    ASSERT_EQ(subAdmin->SetVersions(words[0], words[1], revision.revision, &revision, nullptr), 0);
    EXPECT_EQ(master->CheckVersions(attached), OdERR_SUBSCHEMA_MODIFIED);
    // So does a reopen of the master.
    ASSERT_EQ(master->Close(), 0);
    EXPECT_EQ(master->Open(OdString("master"), 4, nullptr, 0), OdERR_SUBSCHEMA_MODIFIED);
    // The refused open leaves the master not open, so Update below can start on it without a
    // Close.
    EXPECT_NE(master->GetState(), OdOPENED);

    // Update takes the name because it opens the master itself, and it leaves it open on success.
    // The checks that follow rely on that.
    ASSERT_EQ(master->Update(OdString("master"), 0), 0);
    EXPECT_EQ(master->GetState(), OdOPENED);
    EXPECT_EQ(master->CheckVersions(attached), 0);
    // Updating must not renumber: Wall of subA keeps the unique id it was given when it was
    // attached.
    EXPECT_EQ(UniqueOf(master, 100, "subA"), OdClassId(10000, 0));
    // The master counts a revision of its own for it.
    unsigned short after[3] = {};
    ASSERT_EQ(master->GetAdmin()->GetVersions(after[0], after[1], after[2]), 0);
    // Only growth is checked, not an exact step, so the test does not depend on how many revisions
    // an update counts.
    EXPECT_GT(after[2], before[2]);
    ASSERT_EQ(master->Close(), 0);
    // The earlier failure came from an open, so a second open is needed to show that the updated
    // versions were stored and not merely corrected in memory.
    EXPECT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
}

TEST_F(MasterDictTest, LookUpsGoToTheSubSchemaThatHoldsTheClass) {
    OdMasterDict* master = MasterOfTwo();
    OdClassDict* subA = nullptr;
    OdClassDict* subB = nullptr;
    ASSERT_EQ(master->GetDictionaryByOffset(0, subA), 0);
    ASSERT_EQ(master->GetDictionaryByOffset(1, subB), 0);

    // A system number is asked of the first sub-schema unchanged.
    OdMetaTypeHandle* viaMaster = nullptr;
    OdMetaTypeHandle* direct = nullptr;
    // Result code and handle are both compared with a direct call on subA, so the check does not
    // depend on whether class 50 exists there.
    EXPECT_EQ(master->GetClassDesc(viaMaster, 50ul), subA->GetClassDesc(direct, 50ul));
    EXPECT_EQ(viaMaster, direct);

    struct Case {
        unsigned long unique;
        OdClassDict* sub;
        uint16_t local;
    };
    const Case cases[] = {{10000, subA, 100}, {10001, subA, 101}, {10002, subB, 100},
                          {10003, subB, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unique);
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(master->GetClassDesc(handle, c.unique), 0);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->GetDictionary(), c.sub);
        // The handle's descid field keeps the number of the sub-schema, whereas GetDescId further
        // down answers with the master's number. For case 10002 the field holds 100 and GetDescId
        // gives 10002; code that mixes the two up would look in the wrong number space.
        EXPECT_EQ(handle->descid.GetClass(), c.local);
        OdMetaType* desc = nullptr;
        ASSERT_EQ(master->GetDescByClassId(desc, OdClassId(static_cast<uint16_t>(c.unique), 0)), 0);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->handle, handle);
        // The handle of a sub-schema names the master's unique id.
        EXPECT_EQ(*handle->GetDescId(), OdClassId(static_cast<uint16_t>(c.unique), 0));
    }
    OdMetaTypeHandle* handle = nullptr;
    EXPECT_EQ(master->GetClassDesc(handle, 12345ul), OdERR_UNKNOWN_UNIQUE_ID);
    OdMetaType* desc = nullptr;
    // The class number 10000 is known but its version 9 is not, and this gives the same error as
    // an unknown number.
    EXPECT_EQ(master->GetDescByVersion(desc, OdClassId(10000, 9)), OdERR_UNKNOWN_UNIQUE_ID);

    // By name: qualified, plain (the entry added first), malformed, unattached.
    ASSERT_EQ(master->GetClassDesc(handle, OdString("Wall@subB")), 0);
    EXPECT_EQ(handle->GetDictionary(), subB);
    // Both sub-schemas have a Wall. Without a qualifier the entry added first wins, so attaching
    // order decides which one a plain name means.
    ASSERT_EQ(master->GetClassDesc(handle, OdString("Wall")), 0);
    EXPECT_EQ(handle->GetDictionary(), subA);
    EXPECT_EQ(master->GetClassDesc(handle, OdString("Wall@nosuch")), OdERR_SUBSCHEMA_NOT_ATTACHED);
    // A missing class name and a missing schema name are both refused as malformed text, with a
    // code different from that of a well-formed name whose schema is not attached.
    EXPECT_EQ(master->GetClassDesc(handle, OdString("@subA")), -2002);
    EXPECT_EQ(master->GetClassDesc(handle, OdString("Wall@")), -2002);
    ASSERT_EQ(master->Get(desc, OdString("Gate@subB")), 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->handle->GetDictionary(), subB);

    // By identity: the schema name picks the sub-schema.
    const OdString schemaB("subB");
    const OdClassIdentifier identity(0, 101, &schemaB);
    ASSERT_EQ(master->GetHandleByIdentifier(handle, &identity), 0);
    EXPECT_EQ(handle->GetDictionary(), subB);

    // Positional: the first sub-schema's classes, then the second's.
    const unsigned long inA = subA->GetNumDescs();
    EXPECT_EQ(master->GetNumDescs(), inA + subB->GetNumDescs());
    // Positions run on from one sub-schema to the next. subA takes 0 to inA - 1, so position inA
    // is the first class of subB, and the total itself is already past the end.
    ASSERT_EQ(master->Get(handle, inA, 0), 0);
    OdMetaTypeHandle* firstOfB = nullptr;
    ASSERT_EQ(subB->Get(firstOfB, 0, 0), 0);
    EXPECT_EQ(handle, firstOfB);
    EXPECT_EQ(master->Get(handle, master->GetNumDescs(), 0), -2005);
}

TEST_F(MasterDictTest, RefusedOperations) {
    OdMasterDict* master = MasterOfTwo();
    OdMetaType* desc = nullptr;
    OdClassId id;
    EXPECT_EQ(master->BeginModify(), OdERR_MASTER_REFUSES);
    EXPECT_EQ(master->DeleteDesc(OdString("Wall")), OdERR_MASTER_REFUSES);
    EXPECT_EQ(master->PurgeDesc(OdString("Wall")), OdERR_MASTER_REFUSES);
    EXPECT_EQ(master->LinkLookup(desc, id, OdString("Wall"), 0), OdERR_MASTER_REFUSES);
    EXPECT_EQ(master->RegisterAliasClassName(OdString("Wall"), OdString("k"), OdString("W")),
              OdERR_MASTER_REFUSES);
    unsigned short changes = 0;
    // Since AddDesc refuses the description, no dictionary takes it over. The test still owns it
    // and has to discard it after the call.
    OdMetaType* wall = factories.MakeWall(master);
    EXPECT_EQ(master->AddDesc(wall, changes, 0, nullptr), OdERR_MASTER_REFUSES);
    OdMetaClasses::DiscardDescription(wall);
}

TEST_F(MasterDictTest, DeferredOpenOpensOnlyTheSubSchemaALookUpNeeds) {
    OdMasterDict* master = MasterOfTwo();
    ASSERT_EQ(master->Close(), 0);
    // Closing the master lets go of its children, so the counts after the next opens begin at
    // zero.
    EXPECT_EQ(CountChildren(master), 0);

    ASSERT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
    EXPECT_EQ(CountChildren(master), 2);  // not deferred: every sub-schema
    ASSERT_EQ(master->Close(), 0);

    // The setting must be in place before Open, which decides there whether the sub-schemas are
    // opened at once or on first need.
    Set("deferredSubSchemaOpen", "true", {"masterschemata", "master"});
    ASSERT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
    EXPECT_EQ(CountChildren(master), 0);
    OdMetaTypeHandle* handle = nullptr;
    // 10003 is Gate of subB. The mapping alone tells which sub-schema holds it, so subB is opened
    // and subA, though attached first, stays closed.
    ASSERT_EQ(master->GetClassDesc(handle, 10003ul), 0);
    ASSERT_EQ(CountChildren(master), 1);
    EXPECT_EQ(master->GetChildren().Head()->handle->GetLogicalName(), OdString("subB"));
}

TEST_F(MasterDictTest, TheRootReopensAMasterFileAsAMasterDictionary) {
    OdMasterDict* master = MasterOfTwo();
    ASSERT_EQ(master->Close(), 0);

    // A dictionary handle meets the master's file and is refused.
    OdClassDict* plain = NewDict();
    EXPECT_EQ(plain->Open(OdString("master"), 1, nullptr, 0), OdERR_OPENS_AS_MASTER);

    OdClassDict* dict = nullptr;
    // Success is a positive value here, unlike the zero most calls in these tests return. The
    // dictionary is given back with UngetDictionary at the end.
    ASSERT_GT(root->GetDictionary(OdString(""), OdString("master"), 0, dict), 0);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->IsMasterDict(), 1);
    OdMetaTypeHandle* handle = nullptr;
    // The look-up goes through an OdClassDict pointer and still understands a unique id of the
    // master, so a caller of the root need not know which kind of dictionary it was given.
    EXPECT_EQ(dict->GetClassDesc(handle, 10002ul), 0);
    EXPECT_EQ(root->UngetDictionary(dict), 0);
}

TEST_F(MasterDictTest, SharedBaseClassesLearnTheDerivedClassesOfOtherSubSchemas) {
    OdMasterDict* master = MasterOfTwo();
    OdClassDict* subA = nullptr;
    OdClassDict* subB = nullptr;
    ASSERT_EQ(master->GetDictionaryByOffset(0, subA), 0);
    ASSERT_EQ(master->GetDictionaryByOffset(1, subB), 0);
    OdMetaTypeHandle* wallOfB = nullptr;
    ASSERT_EQ(subB->GetClassDesc(wallOfB, 100ul), 0);
    // OdObject is a system class: one entry, asked of the first sub-schema.
    OdMetaType* root = nullptr;
    ASSERT_EQ(master->GetDescByClassId(root, OdClassId(0, 0)), 0);
    ASSERT_NE(root, nullptr);
    OdMetaClass* rootClass = root->AsMetaClass();
    ASSERT_NE(rootClass, nullptr);
    EXPECT_EQ(root->handle->GetDictionary(), subA);
    // Fetches the derived list anew on every call, so the same lambda shows the state before and
    // after AddForeignDerived and Close.
    auto countOf = [&](OdMetaTypeHandle* wanted) {
        const auto& derived = rootClass->GetDerived();
        return std::count(derived.begin(), derived.end(), wanted);
    };
    // The description of OdObject belongs to subA, but it now also lists Wall of subB. Fetching it
    // through the master is what added the foreign class.
    EXPECT_EQ(countOf(wallOfB), 1);
    // Asked again, nothing is added twice.
    ASSERT_EQ(master->AddForeignDerived(rootClass), 0);
    ASSERT_EQ(master->AddForeignDerived(rootClass), 0);
    EXPECT_EQ(countOf(wallOfB), 1);
    OdClassMappingEntry* entry = nullptr;
    ASSERT_EQ(master->GetMapping().FindByLocalId(OdClassId(0, 0), 0, entry), 0);
    // Wall and Gate in two sub-schemas make four; the bound is a minimum because system classes
    // may be listed as well.
    EXPECT_GE(entry->GetNumDerivedIds(), 4u);
    // A closed master leaves the sub-schema with the classes of its own dictionary.
    ASSERT_EQ(master->Close(), 0);
    // rootClass is read after the master has closed. This works because it belongs to subA, which
    // the test opened itself and which stays open when the master lets go of it.
    EXPECT_EQ(countOf(wallOfB), 0);
}

TEST_F(MasterDictTest, ADamagedMappingRecordRefusesTheOpenAndLosesNothing) {
    OdMasterDict* master = MasterOfTwo();
    MemFile record;
    // The buffer is as long as the space reserved for the record header plus ten bytes, all zero,
    // so the content after the header is zero too.
    const std::vector<unsigned char> bytes(master->GetAdmin()->RecordHeaderReserve() + 10, 0);
    record.Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));  // format version 0
    // The record is replaced while the master is open with a good mapping in memory. Close must
    // not write that mapping back, or the open below would succeed.
    ASSERT_EQ(master->GetAdmin()->StoreRawMemFile(&record, OdCLASS_MAPPING_RECORD), 0);
    ASSERT_EQ(master->Close(), 0);

    EXPECT_EQ(master->Open(OdString("master"), 4, nullptr, 0), OdERR_MAPPING_CORRUPT);
    EXPECT_NE(master->GetState(), OdOPENED);
    EXPECT_EQ(master->GetMapping().GetNumEntries(), 0u);
    // No update hands out new unique ids over a mapping it cannot read.
    EXPECT_EQ(master->Update(OdString("master"), 0), OdERR_MAPPING_CORRUPT);
    EXPECT_NE(master->GetState(), OdOPENED);
}

TEST_F(MasterDictTest, TheSeekByKindWalksEverySubSchemaWithACursorPerThread) {
    OdMasterDict* master = MasterOfTwo();
    const OdClassId kind = OdMetaPersClass::ClassIdentifier.GetLocalClassId();
    // Collects descriptions by seeking to the start and then stepping by one until a call fails.
    // The limit is tested before the next step, so a walk that stops there leaves the cursor on
    // the last description it collected.
    auto walk = [&](OdClassDict* dict, size_t limit) {
        std::vector<OdMetaType*> seen;
        OdMetaType* desc = nullptr;
        int r = dict->GetByKind(desc, kind, OdSTART, 0);
        while (r == 0) {
            seen.push_back(desc);
            if (seen.size() >= limit) break;
            r = dict->GetByKind(desc, kind, OdCURRENT, 1);
        }
        return seen;
    };
    OdClassDict* subA = nullptr;
    OdClassDict* subB = nullptr;
    ASSERT_EQ(master->GetDictionaryByOffset(0, subA), 0);
    ASSERT_EQ(master->GetDictionaryByOffset(1, subB), 0);
    std::vector<OdMetaType*> expected = walk(subA, 1000);
    const std::vector<OdMetaType*> ofB = walk(subB, 1000);
    ASSERT_FALSE(ofB.empty());
    const size_t inA = expected.size();
    expected.insert(expected.end(), ofB.begin(), ofB.end());
    // The master must give the classes of subA and then those of subB, in the order in which each
    // sub-schema gives them itself.
    EXPECT_EQ(walk(master, 1000), expected);

    // Into the second sub-schema; another thread's seek from the start does not move this
    // thread's cursor.
    std::vector<OdMetaType*> partial = walk(master, inA + 1);
    ASSERT_EQ(partial.size(), inA + 1);
    std::thread other([&] {
        OdMetaType* first = nullptr;
        EXPECT_EQ(master->GetByKind(first, kind, OdSTART, 0), 0);
        EXPECT_EQ(first, expected.front());
    });
    // The join comes before the next seek, so the other thread has certainly moved its own cursor
    // by then.
    other.join();
    OdMetaType* next = nullptr;
    if (ofB.size() > 1) {
        ASSERT_EQ(master->GetByKind(next, kind, OdCURRENT, 1), 0);
        // The cursor stood on ofB[0], so a step of one gives ofB[1]. A cursor shared by both
        // threads would instead continue from the start of subA.
        EXPECT_EQ(next, ofB[1]);
    }
    EXPECT_EQ(master->GetByKind(next, kind, OdCURRENT, 2), -2002);
}

TEST_F(MasterDictTest, ACreateThatImportsADictionaryKeepsItsClassIdsAndVersions) {
    OdClassDict* subA = SubSchema("subA");
    OdParameterList parameters;
    parameters.Append(OdString("Import"), OdString("subA"), 0);
    OdMasterDict* master = NewMaster();
    ASSERT_EQ(master->Create(OdString("master"), 0, 0, &parameters), 0);
    EXPECT_EQ(master->GetNumDictionaries(), 1);
    // An imported dictionary keeps its own numbers: 100 stays 100, where AddDictionary would have
    // made it 10000.
    EXPECT_EQ(UniqueOf(master, 100, "subA"), OdClassId(100, 0));
    EXPECT_EQ(UniqueOf(master, 101, "subA"), OdClassId(101, 0));
    OdMetaTypeHandle* handle = nullptr;
    ASSERT_EQ(master->GetClassDesc(handle, 101ul), 0);
    EXPECT_EQ(handle->GetDictionary(), subA);
    unsigned short mine[3] = {}, theirs[3] = {};
    ASSERT_EQ(master->GetAdmin()->GetVersions(mine[0], mine[1], mine[2]), 0);
    ASSERT_EQ(subA->GetAdmin()->GetVersions(theirs[0], theirs[1], theirs[2]), 0);
    // The arrays are copied into vectors because comparing two plain arrays would compare their
    // addresses and not their elements.
    EXPECT_EQ(std::vector<unsigned short>(mine, mine + 3),
              std::vector<unsigned short>(theirs, theirs + 3));
    // A dictionary attached later gets new numbers.
    SubSchema("subB");
    ASSERT_EQ(master->AddDictionary(OdString("subB")), 0);
    // The import used no number of the master's own range, so the first class attached afterwards
    // gets 10000.
    EXPECT_EQ(UniqueOf(master, 100, "subB"), OdClassId(10000, 0));
}

TEST_F(MasterDictTest, ABaseClassInAnotherSubSchemaLearnsItsDerivedClass) {
    OdClassDict* subA = SubSchema("subA");
    // subB's Tower derives from subA's Wall.
    OdClassDict* subB = CreateDict("subB");
    // The base is named with its schema because subB has no Wall of its own. The factories refer
    // to one another by pointer, so these locals must live until Make has run.
    OdInheritFactory wallOfA{0, OdString("Wall@subA")};
    OdInheritFactory* bases[1] = {&wallOfA};
    OdClassFactory tower{OdClassId(0, 0), 4, 1, OdString("Tower"), 0, 1, bases, 0, nullptr,
                         0, nullptr};
    ASSERT_EQ(subB->BeginModify(), 0);
    unsigned short changes = 0;
    ASSERT_EQ(subB->AddDesc(tower.Make(subB), changes, 0, nullptr), 0);
    ASSERT_EQ(subB->EndModify(), 0);

    OdMasterDict* master = CreateMaster();
    ASSERT_EQ(master->AddDictionary(OdString("subA")), 0);
    ASSERT_EQ(master->AddDictionary(OdString("subB")), 0);
    const OdClassId towerId = UniqueOf(master, 100, "subB");
    OdClassMappingEntry* wallEntry = nullptr;
    // subA was attached first and has dictionary id 1, so this finds the entry of its Wall.
    ASSERT_EQ(master->GetMapping().FindByLocalId(OdClassId(100, 0), 1, wallEntry), 0);
    ASSERT_EQ(wallEntry->GetNumDerivedIds(), 1u);
    // The entry lists derived classes by the master's unique ids, not by local ones. subA used
    // 10000 and 10001, so Tower, local id 100 in subB, is listed as 10002.
    EXPECT_EQ(wallEntry->derivedIds[0], towerId);

    OdMetaType* wall = nullptr;
    ASSERT_EQ(master->GetDescByClassId(wall, OdClassId(10000, 0)), 0);
    OdMetaTypeHandle* towerHandle = nullptr;
    ASSERT_EQ(subB->GetClassDesc(towerHandle, OdString("Tower")), 0);
    const auto& derived = wall->AsMetaClass()->GetDerived();
    EXPECT_EQ(std::count(derived.begin(), derived.end(), towerHandle), 1);
    EXPECT_EQ(wall->handle->GetDictionary(), subA);
    // Stored and read back with the mapping.
    ASSERT_EQ(master->Close(), 0);
    ASSERT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
    // The entry is looked up again because the earlier pointer came from the mapping as it was
    // before Close.
    ASSERT_EQ(master->GetMapping().FindByLocalId(OdClassId(100, 0), 1, wallEntry), 0);
    EXPECT_EQ(wallEntry->GetNumDerivedIds(), 1u);
}

TEST_F(MasterDictTest, OpeningSubSchemasIsTracedWhenAsked) {
    OdMasterDict* master = MasterOfTwo();
    // The master is closed before the trace is switched on and the capture starts, so the captured
    // text covers the opening of the sub-schemas by the Open below.
    ASSERT_EQ(master->Close(), 0);
    Set("subSchemaOpen", "1", {"debug"});
    testing::internal::CaptureStdout();
    ASSERT_EQ(master->Open(OdString("master"), 1, nullptr, 0), 0);
    OdClassDict* dict = nullptr;
    // Asked for while the output is still being captured; a name that is not attached is refused
    // with an error.
    EXPECT_EQ(master->GetDictionaryByName(OdString("nosuch"), dict), OdERR_SUBSCHEMA_NOT_ATTACHED);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("OdMasterDict::GetBaseFromAdmin( '', 'subA' ) err=0"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("OdMasterDict::GetBaseFromAdmin( '', 'subB' ) err=0"), std::string::npos);
}
