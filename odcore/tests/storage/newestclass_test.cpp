// The class loaded objects are made with, and the class whose extent a reference without a block
// is looked up in, which each thread keeps while the layout mark stands: objects of two classes
// loaded or looked up in turn, across reopenings of the database on another dictionary and
// back, and with the class's description no longer prepared, against the same with the
// dictionary searched each time.
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odptr2surr.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "../../src/storage/odnewestclass_p.h"
#include "../../src/storage/odrefreshref_p.h"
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
        OdSetKeptClassOfNumber(true);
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

    // Stores n panels (heights 10, 11, ...) and n posts (tags 20, 21, ...) in turn: their
    // references, panel, post, panel, post, ...
    std::vector<OdRef> StorePairs(int32_t n) {
        std::vector<OdRef> refs;
        for (int32_t i = 0; i < n; ++i) {
            Panel* panel = New<Panel>();
            panel->height = 10 + i;
            EXPECT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
            Post* post = New<Post>();
            post->tag = 20 + i;
            EXPECT_EQ(post->Store(), 0);
            refs.push_back(RefOf(post));
            post->Forget();
        }
        return refs;
    }

    // A script: act on the object at a position, reopen on another dictionary of the same
    // classes or on the fixture's, leave the panel's description unprepared (as a description
    // seen half prepared by another thread: the layout mark has not moved) or prepared again,
    // unload the other dictionary's descriptions (destroyed).
    enum class Op { Act, OnOther, OnOwn, Unprepared, Prepared, Unload };
    struct Step {
        Op op;
        size_t at = 0;
    };
    // Runs the script on a fresh other dictionary with act(at) for every Act step; the answers.
    template <class Act>
    auto RunScript(const std::vector<Step>& script, OdMetaPersClass* panelClass, Act act) {
        OdClassDict* other = OtherDictionary();
        std::vector<decltype(act(size_t{0}))> answers;
        for (const Step& step : script) {
            switch (step.op) {
                case Op::Act: answers.push_back(act(step.at)); break;
                case Op::OnOther: EXPECT_EQ(Reopen(other), 0); break;
                case Op::OnOwn: EXPECT_EQ(Reopen(dict), 0); break;
                case Op::Unprepared: panelClass->linkState = 4; break;
                case Op::Prepared: panelClass->linkState = 2; break;
                case Op::Unload: other->GetAppClasses().UnloadDescs(); break;
            }
        }
        return answers;
    }
    // The kept road's answers against the searched road's, one by one.
    template <class Answer>
    static void ExpectSame(const std::vector<Answer>& kept, const std::vector<Answer>& searched) {
        ASSERT_EQ(kept.size(), searched.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kept[i], searched[i]);
        }
    }
};

TEST_F(NewestClassTest, ObjectsAreMadeByTheDescriptionTheirDictionaryHoldsWhateverWasKept) {
    const std::vector<OdRef> refs = StorePairs(3);
    OdMetaPersClass* panelClass = PersClassOf(refs[0].GetClassId());
    ASSERT_NE(panelClass, nullptr);
    // Panels and posts in turn, the same class twice, then after each reopening; a panel whose
    // description was left unprepared, which must fail as the dictionary's search fails; and a
    // panel and a post after the other dictionary's descriptions were unloaded (destroyed).
    // refs: panel 10, post 20, panel 11, post 21, panel 12, post 22.
    const std::vector<Step> script = {
        {Op::Act, 0},  {Op::Act, 2},    {Op::Act, 1},  {Op::Act, 3}, {Op::Act, 0},
        {Op::OnOther}, {Op::Act, 4},    {Op::Act, 2},  {Op::Act, 5}, {Op::Act, 0},
        {Op::OnOwn},   {Op::Act, 2},    {Op::Act, 1},  {Op::Act, 4}, {Op::Act, 0},
        {Op::Act, 2},  {Op::Unprepared}, {Op::Act, 4}, {Op::Act, 1}, {Op::Prepared},
        {Op::Act, 0},  {Op::Act, 4},    {Op::OnOther}, {Op::Act, 2}, {Op::Unload},
        {Op::Act, 4},  {Op::Act, 1},    {Op::OnOwn},   {Op::Act, 0},
    };
    auto run = [&](bool kept) {
        SCOPED_TRACE(kept ? "kept" : "searched");
        OdSetNewestClassMemo(kept);
        const uint64_t before = OdNewestClassMemoAnswers();
        auto answers = RunScript(script, panelClass, [&](size_t at) { return LoadOf(refs[at]); });
        // A load right after one of the same class on the same dictionary finds it kept.
        EXPECT_EQ(OdNewestClassMemoAnswers() > before, kept);
        return answers;
    };
    const std::vector<Load> kept = run(true);
    EXPECT_EQ(Reopen(dict), 0);
    const std::vector<Load> searched = run(false);
    ExpectSame(kept, searched);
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

// What one extent look-up of a reference without a block answered.
struct LookUp {
    int rc = 0;
    uint32_t block = 0;
    uint16_t classNumber = 0;
    uint16_t classVersion = 0;
    bool operator==(const LookUp&) const = default;
};

void PrintTo(const LookUp& l, std::ostream* out) {
    *out << "{rc " << l.rc << ", block " << l.block << ", class " << l.classNumber << "/"
         << l.classVersion << "}";
}

TEST_F(NewestClassTest, ReferencesWithoutBlockAreLookedUpInTheExtentOfTheClassTheDictionaryHolds) {
    std::vector<OdRef> refs = StorePairs(2);  // made without their blocks below
    std::vector<LookUp> stored;
    for (OdRef& ref : refs) {
        stored.push_back({0, ref.GetObjId().GetBlock(), ref.GetClassId().GetClass(),
                          ref.GetClassId().GetVersion()});
        OdObjId id = ref.GetObjId();
        id.SetBlock(0);
        ref = OdRef(id, 0, ref.GetClassId());
    }
    OdMetaPersClass* panelClass = PersClassOf(refs[0].GetClassId());
    ASSERT_NE(panelClass, nullptr);
    // refs: panel, post, panel, post.
    const std::vector<Step> script = {
        {Op::Act, 0},  {Op::Act, 2},  {Op::Act, 2},     {Op::Act, 1},    {Op::Act, 3},
        {Op::Act, 0},  {Op::OnOther}, {Op::Act, 2},     {Op::Act, 0},    {Op::Act, 3},
        {Op::OnOwn},   {Op::Act, 0},  {Op::Act, 2},     {Op::Unprepared}, {Op::Act, 0},
        {Op::Act, 2},  {Op::Prepared}, {Op::Act, 0},    {Op::OnOther},   {Op::Act, 2},
        {Op::Act, 2},  {Op::Unload},  {Op::Act, 2},     {Op::Act, 1},    {Op::OnOwn},
        {Op::Act, 0},  {Op::Act, 0},
    };
    auto lookUp = [&](size_t at) {
        OdRef ref = refs[at];
        LookUp l;
        l.rc = base.RefreshRef(ref);
        l.block = ref.GetObjId().GetBlock();
        l.classNumber = ref.GetClassId().GetClass();
        l.classVersion = ref.GetClassId().GetVersion();
        return l;
    };
    auto run = [&](bool kept) {
        SCOPED_TRACE(kept ? "kept" : "searched");
        OdSetKeptClassOfNumber(kept);
        const uint64_t before = OdKeptClassOfNumberAnswers();
        auto answers = RunScript(script, panelClass, lookUp);
        // A look-up right after one of the same class on the same dictionary finds it kept.
        EXPECT_EQ(OdKeptClassOfNumberAnswers() > before, kept);
        return answers;
    };
    const std::vector<LookUp> kept = run(true);
    EXPECT_EQ(Reopen(dict), 0);
    const std::vector<LookUp> searched = run(false);
    ExpectSame(kept, searched);
    // On either dictionary a look-up finds the stored block and class of its object, except
    // those made after the other dictionary's descriptions were unloaded.
    size_t answer = 0;
    std::vector<size_t> failed;
    for (const Step& step : script) {
        if (step.op != Op::Act) continue;
        SCOPED_TRACE(answer);
        if (searched[answer].rc != 0)
            failed.push_back(answer);
        else
            EXPECT_EQ(searched[answer], stored[step.at]);
        ++answer;
    }
    EXPECT_EQ(failed, (std::vector<size_t>{16, 17}));
}

}  // namespace
