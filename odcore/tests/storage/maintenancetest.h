// What the maintenance worker tests share: a handle whose running mode is set before the open,
// as the maintenance entry points set it, and the notes the application receives.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// The stored object of ref whose record position is not known (found through the extents), as
// a maintenance run that moved it leaves it; null when it does not load.
template <class T>
T* LoadMovedObject(OdBase& base, OdRef ref) {
    OdObjId id = ref.GetObjId();
    id.SetBlock(0);
    ref = OdRef(id, 0, ref.GetClassId());
    OdObject* object = nullptr;
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    if (!base.GetMgr() || base.GetMgr()->Get(object, ref, &base, &noLock, nullptr) != 0)
        return nullptr;
    return dynamic_cast<T*>(object);
}

// Every object of refs loads with the height of the same place after a run, and the class
// holds no other object.
template <class T>
void ExpectMovedHeights(OdBase& base, const std::vector<OdRef>& refs,
                        const std::vector<int32_t>& heights, const OdClassId& cls) {
    for (size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        T* object = LoadMovedObject<T>(base, refs[i]);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->height, heights[i]);
        object->Forget();
    }
    ASSERT_NE(base.GetMgr(), nullptr);
    EXPECT_EQ(base.GetMgr()->NumberOfPersistentObjects(cls), static_cast<int>(refs.size()));
}

class MaintenanceHandle : public OdBase {
public:
    void SetRunning(uint16_t bits) { runningMode = bits; }
};

class MaintenanceNotes : public OdExceptionCallback {
public:
    int Information(OdInformation& info) override {
        texts.push_back(std::string(info.text.StrGet() ? info.text.StrGet() : ""));
        codes.push_back(info.value);
        return 0;
    }
    bool Has(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // The notes that start with the prefix.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& t : texts)
            if (t.rfind(prefix, 0) == 0) found.push_back(t);
        return found;
    }
    // The code of the first note that starts with the prefix; 1 when there is none.
    int CodeOf(const std::string& prefix) const {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].rfind(prefix, 0) == 0) return codes[i];
        return 1;
    }
    std::vector<std::string> texts;
    std::vector<int32_t> codes;
};

// Progress of a run; cancels (when asked to) at the second report after the note that starts
// the cancelling.
class CancellingProgress : public OdActionCallback {
public:
    int ActionPending(int value) override {
        reports.push_back(value);
        if (!notes || cancelAfter.empty() || !notes->Has(cancelAfter)) return 0;
        if (++seen < 2) return 0;
        if (exitInstead) std::_Exit(kExitCode);  // as a kill: nothing is cleaned up
        return 1;
    }
    // With exitInstead the process ends there with this code instead of cancelling.
    static constexpr int kExitCode = 77;
    bool exitInstead = false;
    const MaintenanceNotes* notes = nullptr;
    std::string cancelAfter;
    int seen = 0;
    std::vector<int> reports;
};
