#pragma once

#include <cstdint>
#include <memory>

#include "acoustic/hsegment.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/vgpoint.h"

// Sums of a least-squares fit.
struct LinearRegression {
    double sumX = 0.0;
    double sumXX = 0.0;
    double sumY = 0.0;
    double sumXY = 0.0;
    double sumYY = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double meanX = 0.0;
    double meanY = 0.0;
};

// Replaces the terrain between consecutive important points of a sorted, null-terminated array of
// cross-section points by regression lines attached to their parent ground points. Inconsistent
// cross-sections throw FAcousWarningException.
class HVGGroundRegression {
public:
    static constexpr int kSlots = 5;

    HVGGroundRegression(HVGGroundPoint** points, int16_t n, int16_t startMode, int includeNHPP);
    HVGGroundRegression(const HVGGroundRegression&) = delete;
    HVGGroundRegression& operator=(const HVGGroundRegression&) = delete;
    ~HVGGroundRegression() = default;

    void SetPoints(HVGGroundPoint** newPoints, int16_t n);
    void FirstPair();
    void NextPair();
    // The fitted line of the current pair and its regression type; -1 at the end of the walk.
    int16_t ComputeLine(HSegment** line);
    int16_t Regress(HSegment** line, int16_t left, int16_t right);
    // The current pair's output lines attached to their parents; null where there is none. Returns 1.
    int16_t MakeRegressionLines(HRegressionLineSegment** first, HRegressionLineSegment** second);

    // The pair code of the current pair (left part high nibble, right part low nibble).
    int16_t PairCode() const;

    struct ImportantPoint {
        HVGGroundPoint* point = nullptr;
        int16_t index = -1;
    };

    // The points ended by null: in the object for a profile of up to kKeptPoints points (a regression
    // is made for every pass), else in storage of its own.
    static constexpr int kKeptPoints = 64;
    HVGGroundPoint* keptPoints[kKeptPoints];
    std::unique_ptr<HVGGroundPoint*[]> morePoints;
    HVGGroundPoint** points = nullptr;
    int16_t pointCount = 0;
    ImportantPoint importantPoints[kSlots];
    int32_t includeNHPP = 0;
    int16_t leftIndex = 0;
    int16_t rightIndex = 0;
    int16_t pairIndex = 0;
    int16_t startMode = 0;
    LinearRegression regression;
    HSegment regressionLine;
    HSegment firstLine;
    HSegment secondLine;

private:
    int16_t RegressionType(int16_t l, int16_t r) const;
    void AdjustLineEnd(HSegment* line);
    // Output of the pair: the lines to attach, null where there is none.
    void ConnectLines(const HSegment*& first, const HSegment*& second);
    bool Split(const HSegment& a, const HSegment& first, const HSegment& second);
    void AttachLine(int16_t k, const HSegment& line, HRegressionLineSegment** out);
    HVGGroundPoint* At(int16_t index) const;
};
