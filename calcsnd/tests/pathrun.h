// A run for the legs and intersections of one path: a roadway whose first segment is the
// sub-segment, a receiver, the attenuators each test puts in reach, a headless run document and
// the program's message texts. Database reports are recorded; a CalcBreak that the test did not
// expect fails it.
#pragma once

#include "runobjects_fixture.h"

#include <calcsnd/listutil.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <odcore/odlockspec.h>

#include <memory>
#include <ostream>
#include <typeinfo>
#include <string>
#include <utility>
#include <vector>

using PlanXY = std::pair<float, float>;

// Places records as the standard does; from the failAt-th store on, Store answers kInjected.
class FailingStore : public FListStore {
public:
    static constexpr int kInjected = -2099;
    explicit FailingStore(int failAt) : failAt(failAt) {}
    int Store(OdObject& record) override {
        return ++stores >= failAt ? kInjected : FListStore::Store(record);
    }

private:
    int failAt;
    int stores = 0;
};

class PathRunTest : public RunObjectsTest {
protected:
    void SetUp() override {
        RunObjectsTest::SetUp();
        if (HasFatalFailure()) return;
        previousReporter = SetDbErrorReporter(&reports);
        previousBox = SetMessageBox(&box);
        document = std::make_unique<FHeadlessRunDocument>(base, dir.string(), "run");
        messages = std::make_unique<FResourceString>(&FStringTable::Program(), 100);
    }
    void TearDown() override {
        for (FSegment* segment : subSegments) segment->Forget();
        subSegments.clear();
        document.reset();
        SetMessageBox(previousBox);
        SetDbErrorReporter(previousReporter);
        for (const std::string& failure : box.Failures()) ADD_FAILURE() << failure;
        RunObjectsTest::TearDown();
    }

    // The points of object in set order (held by the test through Make).
    std::vector<FPoint*> PointsOf(FPolylineObject* object) {
        std::vector<FPoint*> points;
        FPointOnDemandLSet* set = object->GetPointSet();
        for (int r = set->Seek(0, OdSTART); r == 0; r = set->Seek(1, OdCURRENT)) {
            OdObject* point = nullptr;
            if (set->Get(point, 0, OdCURRENT) != 0) break;
            points.push_back(dynamic_cast<FPoint*>(point));
            set->Unget(point);
        }
        return points;
    }
    // An image roadway at imagePoints mirroring roadway in barrier: its i-th point refers to the
    // i-th road point and the i-th barrier point.
    FImageRoadway* MakeImage(FRoadway* roadway, FBarrier* barrier, const std::vector<PlanXY>& imagePoints) {
        auto* image = MakeAt<FImageRoadway, FImageRoadPoint>(imagePoints);
        image->theRoadway = roadway;
        image->theBarrier = barrier;
        const std::vector<FPoint*> roads = PointsOf(roadway);
        const std::vector<FPoint*> walls = PointsOf(barrier);
        const std::vector<FPoint*> images = PointsOf(image);
        for (size_t i = 0; i < images.size() && i < roads.size() && i < walls.size(); ++i) {
            auto* point = dynamic_cast<FImageRoadPoint*>(images[i]);
            point->theRoadPoint = dynamic_cast<FRoadPoint*>(roads[i]);
            point->theBarrierPoint = dynamic_cast<FBarrierPoint*>(walls[i]);
            EXPECT_EQ(point->Store(OdFLAT), 0);
        }
        EXPECT_EQ(image->Store(OdFLAT), 0);
        return image;
    }
    // A transient sub-segment of owner from its point first to the next one.
    FSegment* SubSegment(FPolylineObject* owner, size_t first = 0) {
        std::vector<FPoint*> points = PointsOf(owner);
        auto* segment = new FSegment(owner, points.at(first), points.at(first + 1));
        subSegments.push_back(segment);
        return segment;
    }
    // The stored run-time records of the path: legs, intersections and plain segments.
    struct PathRecords {
        int legs = 0, intersects = 0, segments = 0;
        bool operator==(const PathRecords& other) const {
            return legs == other.legs && intersects == other.intersects && segments == other.segments;
        }
        friend std::ostream& operator<<(std::ostream& out, const PathRecords& records) {
            return out << "{legs " << records.legs << ", intersects " << records.intersects
                       << ", segments " << records.segments << "}";
        }
    };
    PathRecords StoredPathRecords() {
        PathRecords records;
        FRunTimeAllSet extent(base);
        OdLockSpec lock(OdLOCK_NONE, OdFLAT);
        OdWatchSpec watch(0, OdFLAT);
        for (int r = extent.Seek(0, OdSTART); r == 0; r = extent.Seek(1, OdCURRENT)) {
            FRunTime* record = nullptr;
            if (extent.Get(record, 0, OdCURRENT, &lock, &watch) != 0 || !record) break;
            if (dynamic_cast<FLeg*>(record)) ++records.legs;
            if (dynamic_cast<FIntersect*>(record)) ++records.intersects;
            if (typeid(*record) == typeid(FSegment)) ++records.segments;
            extent.Unget(record, &lock, &watch);
        }
        return records;
    }
    std::vector<std::string> ReportSources() const {
        std::vector<std::string> sources;
        for (const auto& entry : reports.Entries()) sources.push_back(entry.source);
        return sources;
    }

    FRecordingDbErrorReporter reports;
    FScriptedMessageBox box;
    std::unique_ptr<FHeadlessRunDocument> document;
    std::unique_ptr<FResourceString> messages;
    std::vector<FSegment*> subSegments;

private:
    FDbErrorReporter* previousReporter = nullptr;
    FMessageBox* previousBox = nullptr;
};
