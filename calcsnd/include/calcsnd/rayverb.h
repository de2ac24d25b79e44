// The parallel-barrier ray analysis (RayVerb): how much the noise reduction of two parallel
// barriers is degraded by sound reflected back and forth between them. A design is a vertical
// cross-section (x horizontal, z vertical, feet): one reflecting surface polyline from the top of
// the first barrier, down its face, across the ground and up the second barrier to its top;
// roadways standing between the barriers and analysis locations outside them. Rays are fired from
// every roadway sub-source (10,000 each), reflected up to 20 times off the surface, diffracted
// over the barrier edges with the hyperbolic-tangent attenuation formula, and what reaches each
// location with and without the reflecting barriers gives one degradation in dB, stored back into
// the location (RVReceiver).
//
// RunRayAnalysis is the entry point; the steps of RayVerb are public so that each can be driven
// and checked on its own. Database errors are reported through ReportDbError with the module
// "calcsnd/rayverb". Sources: rayverb.cpp (geometry, level terms, direct terms, degradation),
// rayverb_trace.cpp (rays and edge attenuation), rayverb_load.cpp (the design in the database),
// rayverb_print.cpp (the diagnostics file "rayverb.gvs" and the entry point).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

class FGaugeDialog;
class RVDesign;

// Reported through ReportDbError by this module beside the database's own statuses.
// A design without any sub-source: nothing to sum, nothing is stored.
inline constexpr int RAYVERB_ERR_NO_SOURCES = -6201;
// A degradation came out NaN or infinite: that location is left "not calculated".
inline constexpr int RAYVERB_ERR_NOT_FINITE = -6202;

// The value of an analysis location that has not been calculated (the largest 32-bit float).
inline constexpr float kRayVerbNotCalculated = 3.4028234663852886e38f;

// The program's own 15-bit linear congruential generator, so that the start directions of the
// rays (and so the results) are the same on every build. Values 0 .. kRayVerbRandomMax.
class RayVerbRandom {
public:
    static constexpr int kRayVerbRandomMax = 32767;
    void Seed(uint32_t seed) { state = seed; }
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

private:
    uint32_t state = 1;
};

// One analysis location.
struct recstruct {
    int32_t index = 0;   // 1-based position in load order
    int32_t edge = 0;    // 1 or 2: the barrier edge the location lies behind (the nearer one)
    double x = 0.0;
    double z = 0.0;
    double alpha = 0.5;  // ground factor
};

// One sub-source: three per roadway, at the roadway's first point, 0, 5 and 12 ft up.
struct soustruct {
    int32_t index = 0;
    double x = 0.0;
    double z = 0.0;
    double level = 0.0;      // emission level at 50 ft, dB
    double distTerm = 10.0;  // distance coefficient of the spreading law
    double barrTerm = 15.0;  // coefficient of the edge attenuation
    double alphaTerm = 29.0; // reference distance of the ground term, ft
};

// One segment of the surface chain; a phantom record prolongs each end by the target radius.
struct surstruct {
    static constexpr int32_t kBarrier = 1;
    static constexpr int32_t kPhantom = -1;
    static constexpr int32_t kNoBarrier = 0;

    // A phantom: everything zero but the index, type kPhantom.
    explicit surstruct(int32_t index);
    // A segment from (x1, z1) to (x2, z2) with an absorption coefficient, no barrier yet.
    surstruct(int32_t index, double x1, double z1, double x2, double z2, double absorption);

    int32_t index = 0;  // 1-based chain position; the leading phantom is 1
    double x1 = 0.0, z1 = 0.0, x2 = 0.0, z2 = 0.0;
    double angle = 0.0;   // direction start -> end, [0, 2 pi)   (ComputeDirectTerms)
    double length = 0.0;  // (ComputeDirectTerms)
    double a = 0.0, b = 0.0, c = 0.0;  // line a x + b z + c = 0 (ComputeDirectTerms)
    int32_t edge = 0;     // 1 or 2 on a barrier (or its phantom), else 0
    double edgeX = 0.0, edgeZ = 0.0;   // edge point of the segment's barrier (ComputeDirectTerms)
    double absorption = 0.0;           // 0 .. 1
    int32_t type = kNoBarrier;         // kBarrier, kPhantom or kNoBarrier
};

// One segment of the ray being traced: segment 0 leaves the sub-source, segment k + 1 leaves the
// hit point of segment k.
struct RaySegment {
    double angle = 0.0;       // direction of travel, [0, 2 pi)
    double length = 0.0;      // 10000 while open; distance to the surface hit once found
    double pathLength = 0.0;  // path from the sub-source to the start (open) or end (hit found)
    double x0 = 0.0, z0 = 0.0;  // start
    double x1 = 0.0, z1 = 0.0;  // far point 10000 ft ahead while open, then the hit point
    double edgeX = 0.0, edgeZ = 0.0;  // edge point of the surface hit
    double edgeAngle = 0.0;     // direction from the hit point to that edge point
    double edgeDistance = 0.0;  // distance from the hit point to that edge point
    double a = 0.0, b = 0.0, c = 0.0;  // line through start and far point
    double energy = 0.0;        // energy left after the reflections so far
    double groundEnergy = 0.0;  // the same counting only reflections off non-barrier surfaces
    int32_t hitType = 0;        // type of the surface hit; 0 while open
    int32_t edgeRole = 0;       // 0 open, 1 hit found, -1 while its edge diffracts
    double imageX = 0.0, imageZ = 0.0;          // image of the start in the unfolded path
    double imageEdgeX = 0.0, imageEdgeZ = 0.0;  // image of the edge point
};

// The plain input of one design, as read from the database (or made by a caller): what
// RayVerb::LoadInput turns into its records. stagesRead says how far the reading got: a database
// error stops the reading, and the records read so far are kept.
struct RayVerbInput {
    enum Stage : int { kNothing = 0, kEdges = 1, kReceivers = 2, kSources = 3, kSurfaces = 4 };
    struct Source {
        double x = 0.0, z = 0.0;  // the roadway's first point
        double levels[3] = {0.0, 0.0, 0.0};  // lower, upper (not heavy trucks), heavy-truck upper
    };
    struct Segment {
        double x1 = 0.0, z1 = 0.0, x2 = 0.0, z2 = 0.0;
        double absorption = 0.0;  // stored with the start point
    };
    int stagesRead = kNothing;
    double edgeX[2] = {0.0, 0.0};
    double edgeZ[2] = {0.0, 0.0};
    std::vector<std::pair<double, double>> receivers;  // (x, z) of each location's first point
    std::vector<Source> sources;
    std::vector<Segment> segments;  // every segment of every surface, in order
    double lastEndAbsorption = 0.0; // stored with the end point of the last segment read
};

class RayVerb {
public:
    static constexpr int kRaysPerSource = 10000;
    static constexpr int kMaxSegment = 20;  // segments 0 .. 20
    static constexpr double kReach = 10000.0;
    static constexpr double kEnergyFloor = 1e-7;
    // The heights of the three sub-sources of a roadway, ft.
    static constexpr double kSubSourceHeights[3] = {0.0, 5.0, 12.0};

    // out: the diagnostics stream or null; not owned. The stream is switched to fixed-point
    // notation. The object starts as after Init.
    explicit RayVerb(std::ostream* out);
    RayVerb(const RayVerb&) = delete;
    RayVerb& operator=(const RayVerb&) = delete;

    // ---- the steps, in the order the entry point runs them ----

    // The state of construction: constants, counts 0, no records, no results, factor 1.0.
    void Init();
    void FreeLists();
    // Reads the design (edges, locations, roadways with their emission levels, surface segments)
    // and loads it as LoadInput does. A database error is reported (calcsnd/rayverb) and ends the
    // reading; what was read stays loaded.
    void LoadDesign(RVDesign* design);
    // Init, then the records of input: locations, sub-sources, the surface chain with its
    // phantoms and barrier marking, the degradation factor; only the stages input has read.
    void LoadInput(const RayVerbInput& input);
    // Writes the input tables to out; nothing without out.
    void PrintInput();
    // Surface geometry, the free-field and ground-corrected levels of every sub-source at every
    // location, and the clearance warnings.
    void ComputeDirectTerms();
    // Fires the rays of every sub-source. gauge (may be null) shows progress and may cancel:
    // false after Cancel (the sums half made; StoreResults must not follow), true when every ray
    // was traced and the sums were turned into levels.
    bool Trace(FGaugeDialog* gauge);
    // Stores one degradation into each analysis location of design, in load order. Nothing is
    // stored when nothing was summed (Trace not run, or no sub-source). A value that is
    // not finite is reported (RAYVERB_ERR_NOT_FINITE) and the location is stored as not
    // calculated. Database errors are reported and the next location is still done.
    void StoreResults(RVDesign* design);

    // The degradation, dB, of one location from the difference of its two insertion losses; 0
    // when not above 0. NaN or infinite when the inputs are.
    double Degradation(double difference, const recstruct& receiver) const;

    // ---- ray geometry and level terms (x horizontal, z vertical, radians from +x toward +z) ----
    double NormalizeAngle(double a) const;
    double Angle(double x1, double z1, double x2, double z2) const;
    double Distance(double x1, double z1, double x2, double z2) const;
    void LineCoefficients(double x1, double z1, double x2, double z2, double& a, double& b,
                          double& c) const;
    void PointAlong(double x, double z, double angle, double d, double& xOut, double& zOut) const;
    double Reflect(double angle, double surfaceAngle) const;
    double AtmosphericAtten(double d) const;
    // Uses the current sub-source's distTerm; 0 without a current sub-source.
    double ExcessDivergence(double d) const;
    double LevelAtDistance(double level, double distTerm, double d) const;
    double GroundAtten(double alpha, double reference, double D) const;

    // ---- the ray trace (Trace sets the current sub-source; a caller of the single steps sets
    // it with SetCurrentSource first) ----
    void LaunchRay();
    void TraceRay();
    void OpenSegment(int k);
    bool FindNextHit(int k);
    bool IntersectSurface(int k, const surstruct& surface, double& x, double& z) const;
    bool PassesNear(int k, double px, double pz) const;
    // mode 0 counts the direct hits, mode 3 delivers energy.
    void ReceiverHits(int k, int mode);
    void DiffractToReceivers(int k);
    void EnergyToLevels();
    // Totals over the sub-sources; without sub-sources nothing is summed, RAYVERB_ERR_NO_SOURCES
    // is reported and the result is false.
    bool SumSources();

    // ---- barrier attenuation along a ray path ----
    void UnfoldImages(int k);
    double EdgeAtten(double ax, double az, double bx, double bz, int j) const;
    double EdgeCorrection(double p1, double p2, double p3, double ex, double atten) const;
    double NetBarrierAtten(int first, int last, double ax, double az, double bx, double bz,
                           double p1, double p2, double p3, int depth) const;

    // ---- what the steps leave ----
    int32_t NumSources() const { return numSources; }
    int32_t NumReceivers() const { return numReceivers; }
    int32_t NumSurfaces() const { return numSurfaces; }
    // The result cell of location r (1..), sub-source s (0 the total, 1..) and quantity q (0..4):
    //   0 direct-hit count, 1 level with ground, 2 level without barrier-face reflections,
    //   3 level with them, 4 free-field level. 0 outside the table.
    double Result(int r, int s, int q) const;
    bool Summed() const { return summed; }
    double DegradationFactor() const { return degradationFactor; }
    double EdgeX(int i) const { return edgeX[i]; }
    double EdgeZ(int i) const { return edgeZ[i]; }
    const std::vector<recstruct>& Receivers() const { return receivers; }
    const std::vector<soustruct>& Sources() const { return sources; }
    const std::vector<surstruct>& Surfaces() const { return surfaces; }
    RaySegment& Ray(int k) { return ray[k]; }
    // Makes s (an index into Sources()) the current sub-source; any other s leaves none.
    void SetCurrentSource(int s) {
        currentSource = s >= 0 && s < static_cast<int>(sources.size()) ? &sources[s] : nullptr;
    }
    void SetRayNumber(int32_t number) { rayNumber = number; }

private:
    double& Cell(int r, int s, int q);
    void SizeResults();
    void MarkBarriers();
    void Warn(const char* text);

    int32_t numSources = 0;
    int32_t numReceivers = 0;
    int32_t numSurfaces = 0;
    int32_t randomSeed = 0;
    double edgeX[2] = {0.0, 0.0};
    double edgeZ[2] = {0.0, 0.0};
    double pi = 0.0;
    double twoPi = 0.0;
    double halfPi = 0.0;
    double maxBarrierAtten = 100.0;
    double targetRadius = 1.0;
    // (numReceivers + 1) x (numSources + 1) x 5 cells, sized when a design is loaded, so that
    // every location and sub-source of the design has its cell.
    std::vector<double> results;
    std::vector<recstruct> receivers;
    std::vector<surstruct> surfaces;
    std::vector<soustruct> sources;
    int32_t rayNumber = 0;
    const soustruct* currentSource = nullptr;
    RaySegment ray[kMaxSegment + 1];
    std::ostream* out;
    double degradationFactor = 1.0;
    bool summed = false;
    RayVerbRandom random;
};

// The analysis of design as the parallel-barrier view runs it, headless: with [Diagnostics]
// parallel set the diagnostics file "rayverb.gvs" is written in the working directory (replaced,
// created 0600, never through a symbolic link; without it, or when it cannot be opened, the
// analysis runs without diagnostics). The design is loaded, printed, prepared and traced; its
// locations are stored only when the trace was not cancelled. gauge (may be null) shows the
// progress. Returns the result of Trace.
bool RunRayAnalysis(RVDesign* design, FGaugeDialog* gauge);
