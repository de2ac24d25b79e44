// The class loaded objects are made with, which each thread keeps while the layout mark stands:
// objects of two classes loaded in turn, across reopenings of the database on another dictionary
// and back, and with the class's description no longer prepared, against the same loads with
// the dictionary searched each time.
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odptr2surr.h>

#include <cstdint>
#include <vector>

#include "../../src/storage/odnewestclass_p.h"
#include "objectstoretest.h"

namespace {

// What one load answered: its result, whether the object's class entry is the handle of the
// description the open dictionary holds for the reference's class, and the object's number.
struct Load {
    int rc = 0;
    bool ownDictionary = false;
    int32_t value = -1;
    bool operator==(const Load&) const = default;
};

class NewestClassTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    void TearDown() override {
        OdSetNewestClassMemo(true);
        ObjectStoreTest::TearDown();
    }
    // The persistent class the open database's dictionary holds for id.
    OdMetaPersClass* OpenClassOf(const OdClassId& id) {
        OdClassDict* open = base.GetDictionary();
        OdMetaType* desc = nullptr;
        if (!open || open->GetDescByClassId(desc, id) != 0 || !desc) return nullptr;
        return desc->AsMetaPersClass();
    }
    Load LoadOf(const OdRef& stored) {
        Load load;
        OdRef ref = stored;
        OdObject* object = nullptr;
        load.rc = Mgr()->Get(object, ref, &base, nullptr, nullptr);
        if (load.rc != 0 || !object) return load;
        OdObject* inMemory = nullptr;
        OdPtr2SurrTuple* tuple = nullptr;
        const OdMetaPersClass* expected = OpenClassOf(stored.GetClassId());
        if (Mgr()->IsInMemory(stored.GetObjId(), inMemory, &tuple) && tuple && expected)
            load.ownDictionary = tuple->classHandle == expected->handle;
        if (auto* panel = dynamic_cast<Panel*>(object)) load.value = panel->height;
        if (auto* post = dynamic_cast<Post*>(object)) load.value = post->tag;
        object->Forget();
        return load;
    }
    // A dictionary of the same classes, made apart from the fixture's (the kernel's end
    // destroys it with the other listed dictionaries).
    OdClassDict* OtherDictionary() {
        auto* other = new OdClassDict();
        EXPECT_EQ(OdBuildMemoryDictionary(*other, ClassList(), ClassRows(), OdString("walls")), 0);
        return other;
    }
    int Reopen(OdClassDict* on) {
        if (const int r = base.Close(); r != 0) return r;
        return base.Open(OdString("runs"), 0, on, 0);
    }
};

TEST_F(NewestClassTest, ObjectsAreMadeByTheDescriptionTheirDictionaryHoldsWhateverWasKept) {
    std::vector<OdRef> refs;
    for (int32_t i = 0; i < 3; ++i) {
        Panel* panel = New<Panel>();
        panel->height = 10 + i;
        ASSERT_EQ(panel->Store(), 0);
        refs.push_back(RefOf(panel));
        panel->Forget();
        Post* post = New<Post>();
        post->tag = 20 + i;
        ASSERT_EQ(post->Store(), 0);
        refs.push_back(RefOf(post));
        post->Forget();
    }
    OdMetaPersClass* panelClass = PersClassOf(refs[0].GetClassId());
    ASSERT_NE(panelClass, nullptr);
    // Panels and posts in turn, the same class twice, then after each reopening; a panel whose
    // description was left unprepared, which must fail as the dictionary's search fails; and a
    // panel and a post after the other dictionary's descriptions were unloaded (destroyed).
    enum class Op { Load, OnOther, OnOwn, Unprepared, Prepared, Unload };
    struct Step {
        Op op;
        size_t at = 0;
    };
    // refs: panel 10, post 20, panel 11, post 21, panel 12, post 22.
    const std::vector<Step> script = {
        {Op::Load, 0}, {Op::Load, 2},      {Op::Load, 1},  {Op::Load, 3}, {Op::Load, 0},
        {Op::OnOther}, {Op::Load, 4},      {Op::Load, 2},  {Op::Load, 5}, {Op::Load, 0},
        {Op::OnOwn},   {Op::Load, 2},      {Op::Load, 1},  {Op::Load, 4}, {Op::Load, 0},
        {Op::Load, 2}, {Op::Unprepared},   {Op::Load, 4},  {Op::Load, 1}, {Op::Prepared},
        {Op::Load, 0}, {Op::Load, 4},      {Op::OnOther},  {Op::Load, 2}, {Op::Unload},
        {Op::Load, 4}, {Op::Load, 1},      {Op::OnOwn},    {Op::Load, 0},
    };
    auto run = [&](bool kept) {
        SCOPED_TRACE(kept ? "kept" : "searched");
        OdSetNewestClassMemo(kept);
        OdClassDict* other = OtherDictionary();
        std::vector<Load> answers;
        const uint64_t before = OdNewestClassMemoAnswers();
        for (const Step& step : script) {
            switch (step.op) {
                case Op::Load: answers.push_back(LoadOf(refs[step.at])); break;
                case Op::OnOther: EXPECT_EQ(Reopen(other), 0); break;
                case Op::OnOwn: EXPECT_EQ(Reopen(dict), 0); break;
                // As a description seen half prepared by another thread: the layout mark has
                // not moved.
                case Op::Unprepared: panelClass->linkState = 4; break;
                case Op::Prepared: panelClass->linkState = 2; break;
                case Op::Unload: other->GetAppClasses().UnloadDescs(); break;
            }
        }
        // A load right after one of the same class on the same dictionary finds it kept.
        EXPECT_EQ(OdNewestClassMemoAnswers() > before, kept);
        return answers;
    };
    const std::vector<Load> kept = run(true);
    EXPECT_EQ(Reopen(dict), 0);
    const std::vector<Load> searched = run(false);
    ASSERT_EQ(kept.size(), searched.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i], searched[i]);
    }
    // Every load but those of the unprepared panel and of the unloaded descriptions made its
    // object by the open dictionary.
    std::vector<size_t> failed;
    for (size_t i = 0; i < searched.size(); ++i) {
        if (searched[i].rc != 0) {
            failed.push_back(i);
            continue;
        }
        EXPECT_TRUE(searched[i].ownDictionary) << i;
    }
    EXPECT_EQ(failed, (std::vector<size_t>{14, 19, 20}));
}

}  // namespace
