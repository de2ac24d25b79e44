// A reindex after the dictionary's structure changed converts the objects stored in an older
// class version whose class changed significantly, and writes them back in the newest version.

#include <odcore/odexceptmgr.h>
#include <odcore/odreorg.h>
#include <odcore/odrootblock.h>

#include "dictionaryfiletest.h"
#include "maintenancetest.h"
#include "objectstoretest.h"

namespace {

// The second version of Post: a member inserted before the tag.
class PostWithCount : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    PostWithCount(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
        : OdObject(base, id, tuple) {}
    // The object holds a count on its panel and gives it back here; the pointer stays null when no
    // panel was set.
    ~PostWithCount() override {
        if (panel) panel->Forget();
    }
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // The start value differs from the 0 expected after the conversion, so the final check can
    // tell a value that was filled in from one never touched.
    int32_t count = -1;
    int32_t tag = 0;
    Panel* panel = nullptr;
};
// The version comes first here and the class number second, the reverse of OdClassId(161, 2),
// which names the same class version.
const OdClassIdentifier PostWithCount::ClassIdentifier(2, 161, nullptr);

// The member number is the position in the fixture's members array: 0 is count, 1 tag and 2 panel.
// Both orders have to agree, or values would land in the wrong fields.
int32_t PostWithCountOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return objectstore::OffsetOf(&PostWithCount::count);
        case 1: return objectstore::OffsetOf(&PostWithCount::tag);
        case 2: return objectstore::OffsetOf(&PostWithCount::panel);
        default: return -1;
    }
}

class ReorgConvertTest : public ObjectStoreTest {
protected:
    // A failed assertion can leave the handle open and the dictionary file attached, so both are
    // released before the base class tears down the rest.
    void TearDown() override {
        if (handle.GetState() == OdOPENED) handle.Close();
        dictFile.Detach();
        ObjectStoreTest::TearDown();
    }

    // Two rows are filled by the test; the third stays empty and ends the table.
    OdFactoryTab rows[3] = {};
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory count{1, 0, 0, static_cast<char>(OdT_LONG), OdString("count"), 0};
    OdMemberFactory tag{1, 0, 0, static_cast<char>(OdT_LONG), OdString("tag"), 0};
    OdMemberFactory panel{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Panel"), 2, OdString("panel"), 0};
    OdMemberFactory* members[3] = {&count, &tag, &panel};
    // Describes class 161 in version 2, with OdObject as its base and the three members in the
    // order the offset function counts them.
    OdClassFactory second{OdClassId(161, 2), 4, 1, OdString("Post"), 0, 1, bases, 3, members,
                          0, nullptr};
    OdMetaTypeFactory* factories[2] = {&second, nullptr};
    DictionaryFile dictFile;
    MaintenanceHandle handle;
    MaintenanceNotes notes;
};

TEST_F(ReorgConvertTest, AReindexAfterAStructureChangeWritesObjectsInTheNewestVersion) {
    // From now on the compiled Post is the second version; the first keeps its binding.
    rows[0] = classes.Rows()[0];
    rows[1] = OdFactoryTab{&PostWithCount::ClassIdentifier, &objectstore::Make<PostWithCount>,
                           &PostWithCountOffset, nullptr, nullptr, {}, sizeof(PostWithCount),
                           nullptr};
    dict->SetFactoryTab(rows);
    ASSERT_EQ(CreateDatabase(), 0);
    std::vector<OdRef> refs;
    // The dictionary learns of version 2 only after these posts are stored and the database is
    // closed, so their records are in the first version.
    for (int32_t t : {5, 6, 7}) {
        Post* post = New<Post>();
        post->tag = t;
        ASSERT_EQ(Mgr()->Store(post, OdFLAT), 0);
        refs.push_back(RefOf(post));
        post->Forget();
    }
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(dict->AddBuiltinDescs(factories), 0);
    OdMetaType* newest = nullptr;
    ASSERT_EQ(dict->GetNewestDesc(newest, 161), 0);
    // Makes sure that the bit set next goes to the second version's description and not to the
    // first's.
    ASSERT_EQ(newest->descid, OdClassId(161, 2));
    newest->attr = static_cast<uint16_t>(newest->attr | 0x0020);  // a significant change
    dictFile.Attach(dict, Path("schema"));
    // Structure version 3 is the number looked for in the database's root block after the reindex.
    ASSERT_EQ(dictFile.Admin()->SetVersions(3, 0, 0, nullptr, nullptr), 0);

    ASSERT_EQ(handle.Connect(OdString("")), 0);
    // The running mode has to be set before the open, which acts on it.
    handle.SetRunning(0x0043);
    ASSERT_GE(handle.Open(OdString("runs"), OdOPEN_EXCLUSIVE, dict, 0), 0);
    handle.GetExcMgr()->SetExceptionCallback(&notes);
    auto* admin = dynamic_cast<OdLocalAdmin*>(handle.GetAdmin());
    ASSERT_NE(admin, nullptr);
    ASSERT_EQ(admin->ReIndex(), 0);
    // The root block is read while the handle is still open, as it is reached through the handle's
    // administration object.
    EXPECT_EQ(admin->GetRootBlock()->dictVersion.structureVersion, 3)
        << "the converted database takes the dictionary's structure";
    ASSERT_EQ(handle.Close(), 0);
    handle.SetRunning(0);
    EXPECT_TRUE(notes.Has("objects have to be converted"));
    EXPECT_TRUE(notes.Has("Number of converted Objects : 3"));
    dictFile.Detach();

    ASSERT_EQ(OpenDatabase(), 0);
    for (size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        // The reference was taken before the run, so a copy is refreshed to get the object's
        // present class version and place.
        OdRef located = refs[i];
        ASSERT_EQ(base.RefreshRef(located), 0);
        EXPECT_EQ(located.GetClassId(), OdClassId(161, 2)) << "stored in the newest version";
        OdObject* got = nullptr;
        OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
        ASSERT_EQ(Mgr()->Get(got, located, &base, &noLock, nullptr), 0);
        // The cast succeeds only if the object was built as the second version's class, through
        // the second row of the table.
        auto* post = dynamic_cast<PostWithCount*>(got);
        ASSERT_NE(post, nullptr);
        // The references are in storing order, so the tags run 5, 6, 7: the old member kept its
        // value although a new one now stands before it.
        EXPECT_EQ(post->tag, 5 + static_cast<int32_t>(i));
        EXPECT_EQ(post->count, 0);
        got->Forget();
    }
}

}  // namespace
