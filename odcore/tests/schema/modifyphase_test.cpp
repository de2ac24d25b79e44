// The class list's bookkeeping of a dictionary's modify phase: the check of deleted descriptions
// with its link-error entries, the purge of marked versions, the end of a phase by commit or
// abort, the change flags with the pending revision record, the update logs and the temporary
// delete set.
#include <odcore/odclassdict.h>
#include <odcore/odlinkerror.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "classlisttest.h"

namespace {

// Each test sets up a small class list by hand, opens a phase by writing modifyFlags directly and
// then lets the list check, purge, commit or abort. A description counts as deleted once its
// loaded description has been detached, while its handle stays in the list until a purge. The list
// and the dictionary come from the base fixture and are shared by the helpers, which read the
// version chain and the link errors back as plain values for comparison. The flags must be set
// before the check or the purge, since with flags of 0 both report success without acting on
// detached descriptions.
class ModifyPhaseListTest : public ClassListTest {
protected:
    // A persistent class of that id, version and name in the list, prepared.
    OdMetaClass* Add(uint16_t number, uint16_t version, const char* name) {
        return AddClass(number, name, true, version);
    }
    // The walk starts at the newest handle and follows olderVersion, so the result is in
    // descending order, for example {3, 2, 1}. On the way it checks that the entry's own count
    // agrees with the length of the chain.
    std::vector<uint16_t> Versions(uint16_t number) {
        std::vector<uint16_t> versions;
        OdMetaClEntry* entry = nullptr;
        long position = 0;
        // An id without an entry gives an empty vector and no test failure, so a test can assert
        // that a class has gone completely.
        if (list.FindEntry(number, entry, position) != 0) return versions;
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion)
            versions.push_back(h->descid.GetVersion());
        EXPECT_EQ(entry->numVersions, versions.size());
        return versions;
    }
    // A failed lookup is recorded as a test failure, and 0xFFFF then stands in for the version, so
    // the caller's comparison fails too instead of reading through a null handle.
    uint16_t CurrentVersion(uint16_t number) {
        OdMetaTypeHandle* handle = nullptr;
        EXPECT_EQ(list.GetCurrentHandle(handle, number), 0);
        return handle ? handle->descid.GetVersion() : 0xFFFF;
    }
    std::vector<std::string> LinkErrorTexts() {
        std::vector<std::string> texts;
        OdLinkErrorMgr& errors = dict.GetLinkErrorMgr();
        for (uint32_t i = 0; i < errors.GetCount(); ++i) {
            OdLinkError* error = nullptr;
            EXPECT_EQ(errors.Get(error, static_cast<int>(i)), 0);
            auto* entry = dynamic_cast<const OdLinkErrorRefToDelDesc*>(error);
            EXPECT_NE(entry, nullptr);
            // EXPECT_NE lets the test run on, so this guard keeps an entry of another kind from
            // being dereferenced.
            if (!entry) continue;
            EXPECT_EQ(entry->GetCode(), OdERR_REF_TO_DELETED_CLASS);
            texts.push_back(entry->GetErrorString().StrGet());
        }
        return texts;
    }
};

// CheckDeleted gives 1 when nothing stands in the way and 0 when a remaining description refers to
// a deleted one, with one error for each such user. The number in brackets in the text is the
// user's version: Derived is added as version 1, Holder as version 2.
TEST_F(ModifyPhaseListTest, CheckDeletedNamesEveryDescriptionThatStillRefersToADeletedOne) {
    struct Case {
        const char* what;
        std::vector<const char*> deleted;
        uint16_t modifyFlags;
        int result;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"nothing deleted in the phase", {"Base"}, 0, 1, {}},
        {"a base still used by two classes",
         {"Base"},
         1,
         0,
         {"Class <Derived(1)> has a reference to deleted class <Base>",
          "Class <Holder(2)> has a reference to deleted class <Base>"}},
        {"a class used by nobody", {"Holder"}, 1, 1, {}},
        {"the users deleted with it", {"Base", "Derived", "Holder"}, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse ids 150 to 152 and the same error manager, so both must be emptied or
        // the texts of one case would show up in the next.
        list.Clear();
        dict.GetLinkErrorMgr().Clear();
        OdMetaClass* base = Add(150, 0, "Base");
        OdMetaClass* derived = Add(151, 1, "Derived");
        OdMetaClass* holder = Add(152, 2, "Holder");
        // Base is used in two different ways, by Derived as a base class and by Holder as the type
        // of a member, and the check has to find both.
        Derive(derived, base);
        auto* member = AddMember<OdPersClassMember>(holder, "base");
        member->linkedType = base->handle;
        for (const char* name : c.deleted) {
            OdMetaTypeHandle* handle = nullptr;
            ASSERT_EQ(list.FindByName(handle, OdString(name)), 0);
            handle->loadedDesc->Detach();
        }
        // The first case detaches Base but leaves the flags at 0, which shows that the flag
        // decides whether the check looks at all.
        list.modifyFlags = c.modifyFlags;
        EXPECT_EQ(list.CheckDeleted(), c.result);
        EXPECT_EQ(LinkErrorTexts(), c.texts);
    }
}

// Wall keeps version 3 and loses 1 and 2, so its entry survives; Gone has a single version, so its
// whole entry leaves the list. That makes one remaining entry and 2 + 1 = 3 deleted handles.
TEST_F(ModifyPhaseListTest, PurgedVersionsLeaveTheChainAndAnAbortBringsThemBack) {
    for (uint16_t v : {1, 2, 3}) Add(160, v, "Wall");
    Add(161, 0, "Gone");
    for (uint16_t v : {1, 2}) {
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(list.FindHandle(handle, OdClassId(160, v)), 0);
        handle->loadedDesc->Detach();
    }
    OdMetaTypeHandle* gone = nullptr;
    ASSERT_EQ(list.FindByName(gone, OdString("Gone")), 0);
    gone->loadedDesc->Detach();
    list.modifyFlags = 1;

    ASSERT_EQ(list.PurgeDeleted(), 0);
    EXPECT_EQ(Versions(160), (std::vector<uint16_t>{3}));
    EXPECT_EQ(CurrentVersion(160), 3);
    EXPECT_TRUE(Versions(161).empty());
    EXPECT_EQ(list.GetNumEntries(), 1u);
    EXPECT_EQ(list.GetDeletedHandleCount(), 3u);
    // The purge reports its own change flag, and this also creates the pending revision checked
    // next.
    EXPECT_EQ(list.changeFlags, OdREVISION_PURGED);
    ASSERT_NE(list.GetPendingRevision(), nullptr);
    EXPECT_EQ(list.GetPendingRevision()->revision, OdUNNUMBERED_REVISION);

    list.AbortModify();
    // The handles return to their places by version, not simply to one end of the chain, and
    // version 3 stays current throughout.
    EXPECT_EQ(Versions(160), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(CurrentVersion(160), 3);
    EXPECT_EQ(Versions(161), (std::vector<uint16_t>{0}));
    OdMetaTypeHandle* back = nullptr;
    EXPECT_EQ(list.FindByName(back, OdString("Gone")), 0);
    // The very same handle comes back, so pointers taken before the purge are valid again after an
    // abort.
    EXPECT_EQ(back, gone);
    EXPECT_EQ(list.GetDeletedHandleCount(), 0u);
    EXPECT_EQ(list.changeFlags, 0);
    EXPECT_EQ(list.modifyFlags, 0);
    EXPECT_EQ(list.GetPendingRevision(), nullptr);
    EXPECT_EQ(back->loadedDesc, nullptr);  // every description is unloaded
}

TEST_F(ModifyPhaseListTest, ACommittedPurgeRetiresTheHandlesAndResetsThePhase) {
    Add(170, 0, "Post");
    Add(171, 0, "Panel");
    OdMetaTypeHandle* post = nullptr;
    ASSERT_EQ(list.FindByName(post, OdString("Post")), 0);
    post->loadedDesc->Detach();
    list.modifyFlags = 1;
    // The log entry is there only to show that the commit clears the update logs together with the
    // flags and the pending revision.
    list.AppendUpdateLog(OdUpdateLogEntry(OdUPDATE_DROP_EXTENT, 170, OdString(), OdString()));
    ASSERT_EQ(list.PurgeDeleted(), 0);
    ASSERT_NE(list.GetUpdateLogs(), nullptr);

    list.CommitModify();
    // The purged handle moves from the deleted set to the retired one, so the first count rises to
    // 1 as the other falls to 0.
    EXPECT_EQ(list.GetRetiredHandleCount(), 1u);
    EXPECT_EQ(list.GetDeletedHandleCount(), 0u);
    EXPECT_EQ(list.changeFlags, 0);
    EXPECT_EQ(list.modifyFlags, 0);
    EXPECT_EQ(list.GetPendingRevision(), nullptr);
    EXPECT_EQ(list.GetUpdateLogs(), nullptr);
    OdMetaTypeHandle* found = nullptr;
    EXPECT_EQ(list.FindByName(found, OdString("Post")), -2003);
    EXPECT_EQ(list.FindByName(found, OdString("Panel")), 0);
    EXPECT_EQ(post->descid, OdClassId(170, 0));  // retired, not freed: objects may point at it
}

TEST_F(ModifyPhaseListTest, PurgingNeedsEveryDescriptionLoaded) {
    Add(180, 0, "Loaded");
    // This handle gets no loaded description, so the purge cannot tell whether it is deleted. It
    // refuses with -2003 and leaves both entries in place.
    OdMetaTypeHandle* stub = new OdMetaTypeHandle(OdClassId(181, 0), &dict);
    const OdString name("Stub");
    ASSERT_EQ(list.AddHandle(stub, &name), 0);
    list.modifyFlags = 0;
    EXPECT_EQ(list.PurgeDeleted(), 0);  // nothing deleted: nothing to do
    list.modifyFlags = 1;
    EXPECT_EQ(list.PurgeDeleted(), -2003);
    EXPECT_EQ(list.GetNumEntries(), 2u);
}

TEST_F(ModifyPhaseListTest, AnAbortTakesTheAddedHandlesOutAndTheFormerVersionIsCurrentAgain) {
    Add(190, 1, "Span");
    Add(191, 0, "Kept");
    // Emptying the record here makes Span version 1 and Kept count as present before the phase, so
    // the abort must leave them alone.
    list.ResetAddedHandles();
    for (auto [number, version, name] :
         {std::tuple<uint16_t, uint16_t, const char*>{190, 2, "Span"}, {192, 0, "Fresh"}}) {
        OdMetaClass* added = Add(number, version, name);
        // The abort takes out the handles recorded here, so a handle added during a phase has to
        // be in this record.
        ASSERT_EQ(list.AppendAddedHandle(added->handle), 0);
    }
    list.modifyFlags = 2;
    list.RecordChanges(0x02);
    EXPECT_EQ(CurrentVersion(190), 2);
    // Span version 2 joins the existing entry of id 190, so only Fresh adds an entry: 2 + 1 = 3.
    EXPECT_EQ(list.GetNumEntries(), 3u);

    list.AbortModify();
    EXPECT_EQ(Versions(190), (std::vector<uint16_t>{1}));
    EXPECT_EQ(CurrentVersion(190), 1);
    EXPECT_TRUE(Versions(192).empty());
    EXPECT_EQ(list.GetNumEntries(), 2u);
    EXPECT_TRUE(list.GetAddedHandles().empty());
    EXPECT_EQ(list.changeFlags, 0);
    EXPECT_EQ(list.modifyFlags, 0);
}

// Flags of 0 are no change and create nothing. Later reports are combined by OR, 0x02 and 0x04
// giving 0x06, and keep the record made by the first.
TEST_F(ModifyPhaseListTest, TheFirstReportedChangeMakesTheOnePendingRevision) {
    list.RecordChanges(0);
    EXPECT_EQ(list.GetPendingRevision(), nullptr);
    list.RecordChanges(0x02);
    OdRevisionLog* pending = list.GetPendingRevision();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->revision, OdUNNUMBERED_REVISION);
    // The flags gather in the list, while the record's own field is still 0 at this point.
    EXPECT_EQ(pending->changeFlags, 0);
    list.RecordChanges(0x04);
    EXPECT_EQ(list.GetPendingRevision(), pending);
    EXPECT_EQ(list.changeFlags, 0x06);

    for (uint16_t id : {200, 201}) list.AppendUpdateLog(OdUpdateLogEntry(1, id, OdString(), OdString("ix")));
    ASSERT_NE(list.GetUpdateLogs(), nullptr);
    EXPECT_EQ(list.GetUpdateLogs()->GetNum(), 2u);
    EXPECT_EQ(list.GetUpdateLogs()->Element(1)->classId, 201);
}

// An object whose destruction the test sees.
class Watched : public OdObject {
public:
    // The object keeps a reference to the caller's flag, so the flag has to outlive it.
    explicit Watched(bool& destroyed) : destroyed(destroyed) {}
    ~Watched() override { destroyed = true; }

private:
    bool& destroyed;
};

// The link count runs 1, 2 on the first add, 2 on the repeat, 1 after Forget, 2 on the third add,
// 1 after the second Forget, and the flush drops the last link.
TEST_F(ModifyPhaseListTest, TheTemporaryDeleteSetKeepsItsObjectsUntilTheFlush) {
    bool destroyed = false;
    auto* object = new Watched(destroyed);
    ASSERT_EQ(object->GetLinkCount(), 1);
    ASSERT_EQ(list.AddTmpDelete(object), 0);
    EXPECT_EQ(object->GetLinkCount(), 2);
    ASSERT_EQ(list.AddTmpDelete(object), 0);  // in the set already, held twice: no new link
    EXPECT_EQ(object->GetLinkCount(), 2);
    object->Forget();  // the caller lets go, as the index propagation does
    // Without this new link the caller's next Forget would destroy the object while the set still
    // pointed at it.
    ASSERT_EQ(list.AddTmpDelete(object), 0);  // only the set holds it: it gains a link
    EXPECT_EQ(object->GetLinkCount(), 2);
    EXPECT_EQ(list.GetTmpDeleteCount(), 1u);
    EXPECT_EQ(list.AddTmpDelete(nullptr), -2023);

    object->Forget();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(list.FlushTmpDelete(OdDEEP), 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(list.GetTmpDeleteCount(), 0u);
}

}  // namespace
