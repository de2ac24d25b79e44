// A run database for the input checks: stored receivers, roadways, barriers, building rows,
// terrain lines, zones and parallel-barrier designs made by the test with the few values a case
// needs, committed so that the extents hold them, and a check run over it whose lines are kept.
#pragma once

#include "runtest.h"

#include <calcsnd/calcstream.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/listview.h>
#include <appsvc/rundocument.h>

#include <nobject/runobjects.h>

#include <odcore/odcallback.h>

#include <functional>
#include <string>
#include <vector>

// A point of an object: plan position, elevation.
struct XYZ {
    float x;
    float y;
    float z = 0.0f;
};

// One vehicle flow record.
struct Flow {
    int32_t vehicle = 0;
    int32_t hourlyVolume = 0;
    float hourlySpeed = 0.0f;
    int16_t percent = 0;
    float percentSpeed = 0.0f;
    float ldnSpeed = 0.0f;
    float ldenSpeed = 0.0f;
};

class CheckRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        objectsBefore = InstallRunObjects();
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    void TearDown() override {
        SetDbErrorReporter(reporterBefore);
        SetRunObjects(objectsBefore);
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    template <class T>
    T* Hold(T* object) {
        held.push_back(object);
        return object;
    }
    template <class T>
    T* Stored(T* object) {
        Hold(object);
        EXPECT_EQ(object->Assign(base), 0);
        return object;
    }

    // An object of class Object named name with one point of class Point per position; setup
    // gives each point (and its index) its further values. Stored deep.
    template <class Object, class Point>
    Object* MakeObject(const char* name, const std::vector<XYZ>& points,
                       const std::function<void(Point&, int)>& setup = {}) {
        auto* object = Stored(new Object());
        object->theName = OdString(name);
        int index = 0;
        for (const XYZ& at : points) {
            auto* point = Stored(new Point());
            point->X() = at.x;
            point->Y() = at.y;
            point->Z() = at.z;
            if (setup) setup(*point, index);
            EXPECT_EQ(object->GetPointSet()->Append(point, 0), 0);
            ++index;
        }
        EXPECT_EQ(object->Store(OdDEEP), 0);
        return object;
    }

    FReceiver* Receiver(const char* name, XYZ at, float height = 4.92f) {
        auto* receiver = MakeObject<FReceiver, FPoint>(name, {at});
        receiver->theHeight = height;
        EXPECT_EQ(receiver->Store(OdDEEP), 0);
        return receiver;
    }
    // A roadway of the width; onStructure lists the indexes of its points on a bridge; every
    // point gets the traffic of flows when there are any.
    FRoadway* Roadway(const char* name, const std::vector<XYZ>& points, float width = 12.0f,
                      const std::vector<Flow>& flows = {},
                      const std::vector<int>& onStructure = {}) {
        FTrafficChoice* traffic = flows.empty() ? nullptr : Traffic(flows);
        auto* roadway = MakeObject<FRoadway, FRoadPoint>(
            name, points, [&](FRoadPoint& point, int index) {
                if (traffic != nullptr) point.theTraffic = traffic;
                for (int i : onStructure)
                    if (i == index) point.theOnStructure = 1;
            });
        roadway->theWidth = width;
        EXPECT_EQ(roadway->Store(OdDEEP), 0);
        return roadway;
    }
    // A barrier of kind (0 wall, 1 berm) with limits; setup gives its points heights, steps and
    // flags.
    FBarrier* Barrier(const char* name, const std::vector<XYZ>& points, int32_t kind = 0,
                      const std::function<void(FBarrierPoint&, int)>& setup = {},
                      float minimum = 0.0f, float maximum = 99.99f) {
        auto* barrier = MakeObject<FBarrier, FBarrierPoint>(name, points, setup);
        barrier->theType = kind;
        barrier->theMinimumHeight = minimum;
        barrier->theMaximumHeight = maximum;
        EXPECT_EQ(barrier->Store(OdDEEP), 0);
        return barrier;
    }
    FTrafficChoice* Traffic(const std::vector<Flow>& flows) {
        auto* traffic = Stored(new FTrafficChoice());
        for (const Flow& f : flows) {
            auto* flow = new FVehicleFlowStruct();
            EXPECT_EQ(flow->Assign(base), 0);
            flow->theVehicleType = f.vehicle;
            flow->theHourlyVolume = f.hourlyVolume;
            flow->theHourlySpeed = f.hourlySpeed;
            flow->thePercent = f.percent;
            flow->thePercentSpeed = f.percentSpeed;
            flow->theLdnSpeed = f.ldnSpeed;
            flow->theLdenSpeed = f.ldenSpeed;
            EXPECT_EQ(traffic->theFlows.Append(flow, 1), 0);
            flow->Forget();
        }
        EXPECT_EQ(traffic->Store(OdDEEP), 0);
        return traffic;
    }

    // Commits what was made, so that the extents hold it, and begins the next transaction.
    void Commit() {
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
    }

    // The lines of a check of the run, written into a stream of the test; verdict its result.
    // A Cancel is pressed at the given pump of the check's progress dialog (0: never).
    std::vector<std::string> RunCheck(const std::function<bool(FRunDocument&, debugstream*)>& run,
                                      bool* verdict = nullptr, int cancelAtPump = 0) {
        Commit();
        FScriptedGaugeUi ui;
        if (cancelAtPump > 0) ui.PressAtPump(cancelAtPump);
        FScopedGaugeUi scope(ui);
        FRecordingListView view;
        debugstream stream(&view);
        FTestRunDocument document(base, {}, "Run");
        const bool passed = run(document, &stream);
        if (verdict != nullptr) *verdict = passed;
        return view.lines;
    }

    std::vector<OdObject*> held;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
    FRunObjects* objectsBefore = nullptr;
};
