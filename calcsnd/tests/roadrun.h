// A run database with roadways and traffic made from tables, a run document over it whose
// preferences and emission object come from the run (the run data model's run objects), and a
// settings file of the test's own (absent until a test writes it). What a test makes stays in
// memory (one hold of the test) until the test ends.
#pragma once

#include "runtest.h"

#include <calcsnd/emission.h>
#include <calcsnd/listutil.h>
#include <calcsnd/speedoverrides.h>

#include <appsvc/rundocument.h>
#include <appsvc/settings.h>
#include <nobject/runobjects.h>
#include <odcore/odcallback.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// One flow record: vehicle type, hourly volume and speed (mph); the other columns from them.
struct FlowRow {
    int32_t type;
    int32_t volume;
    float speed;
};

struct PointRow {
    float x, y, z;
};

// The traffic control of a roadway.
struct ControlRow {
    int32_t device;     // 0 none, 1 stop, 2 signal, 3 toll, 4 on-ramp
    int16_t affected;   // per cent
    float constraint;   // mph
};

class RoadRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        savedIni = IniFileName();
        iniPath = (dir / "rkv2.ini").string();
        SetIniFileName(iniPath.c_str());
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        previousObjects = SetRunObjects(&RunDatabaseObjects());
        document = std::make_unique<FTestRunDocument>(base);
        ASSERT_EQ(base->BeginTransaction(), 1);
    }
    void TearDown() override {
        if (energies) {
            EXPECT_EQ(DeleteFreeEnergyList(energies.get()), -2005);
            energies.reset();
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
        if (base != nullptr) base->CommitTransaction();
        document.reset();
        SetRunObjects(previousObjects);
        calcsnd::ClearUserDefinedVehicles();
        SetIniFileName(savedIni.c_str());
        RunKernelTest::TearDown();
    }

    template <class T>
    T* Hold(T* object) {
        held.push_back(object);
        return object;
    }

    // A stored traffic definition with the rows as flow records; every column of a record gets
    // the row's volume and speed (percent, Ldn and Lden shares 100, 100 and 0).
    // hourlyOnly: the other entry types keep speed 0 (unused, as the input check wants them).
    FTrafficChoice* MakeTraffic(const std::vector<FlowRow>& rows, int32_t totalHourly = 0,
                                bool hourlyOnly = false) {
        auto* traffic = Hold(new FTrafficChoice());
        EXPECT_EQ(traffic->Assign(base), 0);
        traffic->theTotalHourlyVolume = totalHourly;
        for (const FlowRow& row : rows) {
            auto* flow = new FVehicleFlowStruct();
            EXPECT_EQ(flow->Assign(base), 0);
            flow->theVehicleType = row.type;
            flow->theHourlyVolume = row.volume;
            flow->theHourlySpeed = row.speed;
            if (!hourlyOnly) {
                flow->thePercentSpeed = row.speed;
                flow->theLdnSpeed = row.speed;
                flow->theLdenSpeed = row.speed;
            }
            EXPECT_EQ(traffic->theFlows.Append(flow, 1), 0);
            flow->Forget();
        }
        EXPECT_EQ(traffic->Store(OdDEEP), 0);
        return traffic;
    }

    // A stored roadway through the points (named "P0", "P1", ...), each referring to traffic
    // (may be null).
    FRoadway* MakeRoadway(const char* name, const std::vector<PointRow>& points,
                          FTrafficChoice* traffic, ControlRow control = {0, 100, 0.0f}) {
        auto* roadway = Hold(new FRoadway());
        EXPECT_EQ(roadway->Assign(base), 0);
        roadway->theName = name;
        roadway->theFlowControlDevice = control.device;
        roadway->theVehiclesAffected = control.affected;
        roadway->theSpeedConstraint = control.constraint;
        int number = 0;
        for (const PointRow& row : points) {
            auto* point = Hold(new FRoadPoint());
            EXPECT_EQ(point->Assign(base), 0);
            point->X() = row.x;
            point->Y() = row.y;
            point->Z() = row.z;
            point->theName = ("P" + std::to_string(number++)).c_str();
            if (traffic != nullptr) point->theTraffic = traffic;
            roadPoints[roadway].push_back(point);
            EXPECT_EQ(roadway->thePoints.Append(point, 1), 0);
        }
        EXPECT_EQ(roadway->Store(OdDEEP), 0);
        return roadway;
    }

    // The run's emission object with one element: user vehicle number based on baseType with
    // the level constants.
    void MakeEmission(int32_t number, int32_t baseType, float slope, float reference,
                      float minimum) {
        auto* emission = Hold(new FEmission());
        EXPECT_EQ(emission->Assign(base), 0);
        auto* element = new FEmissionElementStruct();
        EXPECT_EQ(element->Assign(base), 0);
        element->theVehicleNumber = number;
        element->theValues.theBaseType = baseType;
        element->theValues.theSlope = slope;
        element->theValues.theReferenceLevel = reference;
        element->theValues.theMinimumLevel = minimum;
        EXPECT_EQ(emission->theElements.Append(element, 1), 0);
        element->Forget();
        EXPECT_EQ(emission->Store(OdDEEP), 0);
    }

    // The run's preferences with the traffic entry type.
    void SetEntryType(int32_t entryType) {
        FPreferences* preferences = document->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theTrafficEntryType = entryType;
        EXPECT_EQ(preferences->Store(OdFLAT), 0);
        preferences->Forget();
    }

    // A stored sub-segment of roadway from its point i to point i + 1, given to tracker first
    // when there is one. An energy record in the test's energy list holds it; the list is
    // deleted, with the segments and their overrides, when the test ends.
    FRoadSegment* SubSegment(FRoadway* roadway, size_t i, FSpeedTracker* tracker = nullptr) {
        if (!energies) energies = std::make_unique<FFreeEnergyIndirectLSet>(base, 0);
        const std::vector<FRoadPoint*>& points = roadPoints[roadway];
        auto* segment = new FRoadSegment(roadway, points.at(i), points.at(i + 1));
        if (tracker != nullptr) tracker->ApplyToSegment(segment);
        EXPECT_EQ(segment->Assign(base), 0);
        EXPECT_EQ(segment->Store(OdFLAT), 0);
        auto* energy = new FFreeEnergy(segment);
        EXPECT_EQ(StoreAndAppend(base, energies.get(), energy), 0);
        energy->Forget();
        segment->Forget();
        return segment;
    }

    // Commits what was made, so that the extents hold it, and begins the next transaction.
    void Commit() {
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
    }

    void WriteIni(const std::string& text) { std::ofstream(iniPath) << text; }

    // The number of stored run-time records of the run (segments, energies, overrides).
    size_t RunTimeRecords() {
        FRunTimeAllSet extent(base);
        return extent.GetNum();
    }

    std::unique_ptr<FTestRunDocument> document;
    std::map<FRoadway*, std::vector<FRoadPoint*>> roadPoints;
    std::unique_ptr<FFreeEnergyIndirectLSet> energies;
    std::vector<OdObject*> held;
    std::string iniPath;
    std::string savedIni;
    FRunObjects* previousObjects = nullptr;
};
