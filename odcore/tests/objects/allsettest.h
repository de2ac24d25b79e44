// The extent tests' fixture: panels stored on a data file and an extent of Panel; an action
// recorder on the database's exception manager.
#pragma once

#include <odcore/odallset.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odlockspec.h>

#include <vector>

#include "../storage/objectstoretest.h"

namespace allsettest {

// The extent of Panel; the walking direction can be set as the sort operator would set it.
class PanelAllSet : public OdAllSet {
public:
    explicit PanelAllSet(OdBase* base) : OdAllSet(base, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override { return Panel::ClassIdentifier; }
    void Descending() { sortOp = 1; }
};

// Records the action events of a database in order ("start", pending values, "end") and answers
// them as told.
class ActionRecorder : public OdCallback {
public:
    int Starting() {
        events.push_back(kStart);
        return startAnswer;
    }
    int Pending(int value) {
        events.push_back(value);
        return value == breakAt ? 1 : 0;
    }
    int Terminated() {
        events.push_back(kEnd);
        return 0;
    }
    // The pending values after the last one below 50 (those of the extent's half).
    std::vector<int> SecondHalf() const {
        std::vector<int> out;
        for (int e : events) {
            if (e == kStart || e == kEnd) continue;
            if (e < 50) out.clear();
            else out.push_back(e);
        }
        return out;
    }
    int Count(int event) const {
        int n = 0;
        for (int e : events) n += e == event ? 1 : 0;
        return n;
    }
    static constexpr int kStart = -1;
    static constexpr int kEnd = -2;
    std::vector<int> events;
    int startAnswer = 0;
    int breakAt = -100;
};

class AllSetTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    void TearDown() override {
        if (OdExcMgr* manager = base.GetExcMgr(); manager && recording) {
            manager->SetActionStarting(nullptr, static_cast<OdCallbackPlainMember>(nullptr));
            manager->SetActionPending(nullptr, static_cast<OdCallbackValueMember>(nullptr));
            manager->SetActionTerminated(nullptr, static_cast<OdCallbackPlainMember>(nullptr));
        }
        ObjectStoreTest::TearDown();
    }
    // Stores panels of these heights, in this order (identity order follows it).
    void StorePanels(const std::vector<int32_t>& heights) {
        for (int32_t h : heights) {
            Panel* panel = New<Panel>();
            panel->height = h;
            ASSERT_EQ(panel->Store(), 0);
            panel->Forget();
        }
    }
    // Sends the database's action events to the recorder, every pending value included.
    void Record(ActionRecorder& recorder) {
        OdExcMgr* manager = base.GetExcMgr();
        ASSERT_NE(manager, nullptr);
        manager->SetPendingRate(1);
        manager->SetActionStarting(&recorder,
                                   static_cast<OdCallbackPlainMember>(&ActionRecorder::Starting));
        manager->SetActionPending(&recorder,
                                  static_cast<OdCallbackValueMember>(&ActionRecorder::Pending));
        manager->SetActionTerminated(
            &recorder, static_cast<OdCallbackPlainMember>(&ActionRecorder::Terminated));
        recording = true;
    }
    // The height of the object the extent hands out there, or the error.
    static int HeightAt(OdAllSet& extent, long pos, OdSeekMode mode, int32_t& height) {
        OdObject* object = nullptr;
        const int rc = extent.Get(object, pos, mode);
        if (rc != 0) {
            EXPECT_EQ(object, nullptr);
            return rc;
        }
        height = static_cast<Panel*>(object)->height;
        object->Forget();
        return 0;
    }
    bool recording = false;
};

}  // namespace allsettest
