// A run database with polyline objects made by the test: each object and each of its points stays
// in memory (one hold of the test) until the test ends, so that a walk can be told by the points it
// stands on and the holds it leaves behind can be counted.
#pragma once

#include "runtest.h"

#include <calcsnd/iterators.h>

#include <odcore/odcallback.h>

#include <map>
#include <ostream>
#include <utility>
#include <vector>

// Where a walk stands, by the test's numbering: object index, start and end point index (-1
// none), new-object flag.
struct WalkStep {
    int object;
    int start;
    int end;
    int newObject;
    bool operator==(const WalkStep& other) const {
        return object == other.object && start == other.start && end == other.end &&
               newObject == other.newObject;
    }
};

inline std::ostream& operator<<(std::ostream& out, const WalkStep& step) {
    return out << "{object " << step.object << ", " << step.start << " -> " << step.end
               << ", new " << step.newObject << "}";
}

class RunObjectsTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
    }
    void TearDown() override {
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // A stored object of class Object with one point of class Point per x (y = x * 10, so no
    // two points of the tests coincide unless they say so).
    template <class Object, class Point>
    Object* Make(const std::vector<float>& xs) {
        std::vector<std::pair<float, float>> points;
        for (float x : xs) points.emplace_back(x, x * 10.0f);
        return MakeAt<Object, Point>(points);
    }
    // The same with the points (x, y).
    template <class Object, class Point>
    Object* MakeAt(const std::vector<std::pair<float, float>>& points) {
        auto* object = Hold(new Object());
        EXPECT_EQ(object->Assign(base), 0);
        const int index = static_cast<int>(objects.size());
        objects[object] = index;
        int number = 0;
        for (const auto& [x, y] : points) {
            auto* point = Hold(new Point());
            EXPECT_EQ(point->Assign(base), 0);
            point->theX = x;
            point->theY = y;
            EXPECT_EQ(object->GetPointSet()->Append(point, 0), 0);
            pointIndex[point] = number++;
        }
        EXPECT_EQ(object->Store(OdDEEP), 0);
        return object;
    }
    // Commits what was made, so that the extents hold it, and begins the next transaction.
    void Commit() {
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
    }

    template <class T>
    T* Hold(T* object) {
        held.push_back(object);
        return object;
    }

    int ObjectIndex(const OdObject* object) const {
        auto it = objects.find(object);
        return it == objects.end() ? -1 : it->second;
    }
    int PointIndex(const FPoint* point) const {
        auto it = pointIndex.find(point);
        return it == pointIndex.end() ? -1 : it->second;
    }
    // The current step of a segment walk.
    template <class Iter>
    WalkStep StepOf(const Iter& iter, const OdObject* object) const {
        return WalkStep{ObjectIndex(object), PointIndex(iter.StartPoint()),
                        PointIndex(iter.EndPoint()), iter.IsNewObject()};
    }
    // The link counts of everything the test made: a walk that is gone must leave them as they
    // were before it.
    std::vector<int> LinkCounts() const {
        std::vector<int> counts;
        for (OdObject* object : held) counts.push_back(object->GetLinkCount());
        return counts;
    }

    std::vector<OdObject*> held;
    std::map<const OdObject*, int> objects;
    std::map<const OdObject*, int> pointIndex;
};

// An extent of every polyline object whose forward seeks fail from the failAt-th on, with status.
class FailingPolylineExtent : public FPolylineObjectAllSet {
public:
    FailingPolylineExtent(OdBase* base, int failAt, int status)
        : FPolylineObjectAllSet(base), failAt(failAt), status(status) {}
    int Seek(long pos, OdSeekMode mode) override {
        if (mode == OdCURRENT && ++forwardSeeks >= failAt) return status;
        return FPolylineObjectAllSet::Seek(pos, mode);
    }

private:
    int failAt;
    int status;
    int forwardSeeks = 0;
};
