#pragma once
// The contour level calculators: the value a contour grid (contourgrid.h) shows at one grid point.
// A calculator places a receiver of its own, "Contour Receiver", at the point and runs the
// path-by-path evaluation of the sound calculation over the run's roadway sub-segments (energy
// list, legs, intersections, acoustic triangle, noise manager), summing the path energies under
// one or two barrier designs:
//   SoundLevelCalculator      kind 0: 10 log10(energy under the design), 0.0 without energy;
//   NoiseReductionCalculator  kind 1: the level without design minus the level under the design;
//   LevelDiffCalculator       kind 2: the level under a first design minus under a second.
// A second level is subtracted only when its energy is above 0.
//
// A path that fails (the triangle's result code not 0, a floating-point exception, or a system
// exception the user lets pass) makes the point kContourNoValue. A floating-point exception is
// counted (GetExceptionCount); a system exception asks "Continue with the calculation?", and
// Cancel throws it on to the contour command. A database error of the walks, or of the point's
// placement, is reported and also gives kContourNoValue: a 0.0 would be contoured as a level.
//
// The receiver lives in the run from construction to destruction (deleted on every way out);
// the run-time records the walks leave behind are deleted at each point and at the end.
#include <calcsnd/contourgrid.h>

#include <cstdint>
#include <memory>

class CalcEnergyList;
class CalcIntersects;
class CalcLegs;
class FPathRecordLog;
class FMemoryRecordStore;
class FBarrierDesign;
class FNoiseManager;
class FPoint;
class FPreferences;
class FReceiver;
class FResourceString;
class FRunDocument;
class FWindow;
class GVSAcousticTriangle;

// Caption and texts of the calculators.
inline constexpr const char* kContourCaption = "Calculate Contour";
inline constexpr const char* kContourReceiverName = "Contour Receiver";
inline constexpr const char* kVerticalGeometryQuestion =
    "A %s error has occurred calculating vertical geometry.  Continue with the calculation?";

class ContourCalculator : public FContourLevelSource {
public:
    ~ContourCalculator() override;
    ContourCalculator(const ContourCalculator&) = delete;
    ContourCalculator& operator=(const ContourCalculator&) = delete;

    float CalculatePoint(FContourPointRecord& point, FGaugeDialog* gauge) override;
    int32_t GetExceptionCount() const { return exceptionCount; }

    virtual void Reset() = 0;
    virtual void AddPath() = 0;
    virtual float Result() const = 0;

    // The contour receiver and its point (null when they could not be made).
    FReceiver* Receiver() const { return receiver; }
    FPoint* ReceiverPoint() const { return point; }
    bool IsStopped() const { return stop != 0; }

protected:
    // document may be null (no run): nothing is built and every point has no paths.
    ContourCalculator(FRunDocument* document, float gridHeight, FBarrierDesign* design,
                      FWindow* window, FPreferences* preferences);

    // The energy of the current path under design (null: no design, the perturbable barriers
    // removed); -1.0 for a failed path, which also sets the stop flag.
    float PathEnergy(FBarrierDesign* design);
    // The band-13 (1000 Hz) energy of the last path from the noise manager.
    float PathBand1000() const;

    // The steps a calculation over a run takes; tests stand in for them.
    // Walks the point's sub-segments, legs and paths, calling AddPath for each path. 0, or the
    // reported database status that ended a walk.
    virtual int WalkPaths(FGaugeDialog* gauge);
    // Applies design to the current path and calculates its attenuations: the triangle's result
    // code (0 success). May throw the guards' exceptions.
    virtual int Attenuate(FBarrierDesign* design);
    // The noise manager's energy of the current path for a result code (-1.0 when not 0).
    virtual float ManagerEnergy(int code);

    void ShowLine2(FGaugeDialog* gauge, const char* text) const;
    void ShowLine2Resource(FGaugeDialog* gauge, int id) const;

    FBarrierDesign* design = nullptr;
    float energy = 0.0f;
    float runningTotal = 0.0f;
    uint8_t stop = 0;

private:
    void MakeReceiver(float gridHeight, FPreferences* preferences);
    void DeleteReceiver();

    std::unique_ptr<FResourceString> strings;
    // The sweep's notes between two points; the path records themselves stay in memory.
    std::unique_ptr<FPathRecordLog> pathRecords;
    std::unique_ptr<FMemoryRecordStore> pathStore;
    std::unique_ptr<CalcEnergyList> energyList;
    std::unique_ptr<CalcLegs> legs;
    std::unique_ptr<CalcIntersects> intersects;
    std::unique_ptr<FNoiseManager> noise;
    std::unique_ptr<GVSAcousticTriangle> triangle;
    FRunDocument* document = nullptr;
    OdBase* base = nullptr;
    FReceiver* receiver = nullptr;
    FPoint* point = nullptr;
    FWindow* window = nullptr;
    int32_t exceptionCount = 0;
};

class SoundLevelCalculator : public ContourCalculator {
public:
    SoundLevelCalculator(FRunDocument* document, float gridHeight, FBarrierDesign* design,
                         FWindow* window, FPreferences* preferences);
    void Reset() override;
    void AddPath() override;
    float Result() const override;
    int32_t Kind() const override { return 0; }
};

class DoubleCalculator : public ContourCalculator {
public:
    void Reset() override;
    void AddPath() override;
    float Result() const override;

protected:
    DoubleCalculator(FRunDocument* document, float gridHeight, FBarrierDesign* first,
                     FBarrierDesign* second, FWindow* window, FPreferences* preferences);

    FBarrierDesign* secondDesign = nullptr;
    float secondEnergy = 0.0f;
};

class NoiseReductionCalculator : public DoubleCalculator {
public:
    // The contour command passes no first design and the chosen design as the second.
    NoiseReductionCalculator(FRunDocument* document, float gridHeight, FBarrierDesign* first,
                             FBarrierDesign* second, FWindow* window, FPreferences* preferences)
        : DoubleCalculator(document, gridHeight, first, second, window, preferences) {}
    int32_t Kind() const override { return 1; }
};

class LevelDiffCalculator : public DoubleCalculator {
public:
    LevelDiffCalculator(FRunDocument* document, float gridHeight, FBarrierDesign* first,
                        FBarrierDesign* second, FWindow* window, FPreferences* preferences)
        : DoubleCalculator(document, gridHeight, first, second, window, preferences) {}
    int32_t Kind() const override { return 2; }
};

// The level of an energy: 10 log10(energy), 0.0 for an energy of 0 or below.
float ContourLevel(float energy);
