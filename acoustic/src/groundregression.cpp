/*
 * Replaces stretches of a ground profile by straight lines, one pair of successive important
 * points at a time. SetPoints picks out up to four such points, and FirstPair and NextPair move
 * leftIndex and rightIndex over them. For the current pair ComputeLine has to run before
 * MakeRegressionLines: it leaves its result in regressionLine, which ConnectLines then joins,
 * where needed, to the terrain or a barrier face. The one or two lines that come out are attached
 * to profile points as segments. The points are held by plain pointers, so they must outlive their
 * use here.
 */
#include "acoustic/groundregression.h"

#include <cmath>

#include "acoustic/acousticparameters.h"
#include "acoustic/calculationexception.h"

namespace {

// A berm is not counted. As an end of a pair it leads to a code that AdjustLineEnd rejects, unless
// the two ends are neighbours.
bool IsBarrierKind(int32_t kind)
{
    return kind == kPointBarrier || kind == kPointReflectiveBarrier;
}

// True for a barrier of no height, which PairCode then treats as ground.
bool TopIsPosition(const HVGGroundPoint& p)
{
    return p.GetTopPoint(0) == Position(p);
}

bool NearZero(double value)
{
    return value >= -1e-5 && value <= 1e-5;
}

}  // namespace

HVGGroundRegression::HVGGroundRegression(HVGGroundPoint** newPoints, int16_t n, int16_t mode, int nhpp)
    : includeNHPP(nhpp), startMode(mode)
{
    SetPoints(newPoints, n);
}

HVGGroundPoint* HVGGroundRegression::At(int16_t index) const
{
    if (index < 0 || index >= pointCount)
        return nullptr;
    return points[index];
}

void HVGGroundRegression::SetPoints(HVGGroundPoint** newPoints, int16_t n)
{
    points = nullptr;
    morePoints.reset();
    pointCount = 0;
    for (ImportantPoint& slot : importantPoints)
        slot = ImportantPoint();
    const int16_t size = n < 0 ? 0 : n;
    // The closing null needs one entry more than n. Short profiles use the built-in array, longer
    // ones a heap array that the next call frees.
    if (size + 1 <= kKeptPoints) {
        points = keptPoints;
    } else {
        morePoints.reset(new HVGGroundPoint*[size + 1]);
        points = morePoints.get();
    }
    int filled = 0;
    int16_t j = 0;
    // The copy never runs past the n entries the caller announced.
    for (; newPoints != nullptr && j < size && newPoints[j] != nullptr; ++j) {
        HVGGroundPoint* p = newPoints[j];
        points[j] = p;
        const int32_t kind = p->GetKind();
        const bool important = p->topIsHPP != 0 || (p->topIsNHPP != 0 && includeNHPP != 0) ||
                               kind == kPointSource || kind == kPointReceiver;
        if (!important)
            continue;
        if (filled >= 4)
            throw ACOUS_WARNING("Important points > 4!");
        importantPoints[filled].point = p;
        importantPoints[filled].index = j;
        ++filled;
    }
    pointCount = j;
    // The last important point has to stand at the end of the profile. With slots at 0, 3 and 5 of
    // nine points and no receiver at 5, the third slot is moved to 8.
    if (filled > 0 && j > 0 && importantPoints[filled - 1].point->GetKind() != kPointReceiver) {
        importantPoints[filled - 1].point = points[j - 1];
        importantPoints[filled - 1].index = static_cast<int16_t>(j - 1);
    }
    points[j] = nullptr;
}

void HVGGroundRegression::FirstPair()
{
    pairIndex = 0;
    leftIndex = importantPoints[0].index;
    rightIndex = importantPoints[1].index;
}

// Past the last slot the indices become -1, for which ComputeLine returns -1, so a caller can end
// its loop on that.
void HVGGroundRegression::NextPair()
{
    ++pairIndex;
    leftIndex = pairIndex < kSlots ? importantPoints[pairIndex].index : -1;
    rightIndex = pairIndex + 1 < kSlots ? importantPoints[pairIndex + 1].index : -1;
}

// The line handed back is the address of regressionLine, so the end adjustment shows through it
// and the next call overwrites it. If an end is missing, the result is -1 and line is left
// untouched.
int16_t HVGGroundRegression::ComputeLine(HSegment** line)
{
    if (leftIndex < 0 || rightIndex < 0 || At(leftIndex) == nullptr || At(rightIndex) == nullptr)
        return -1;
    const int16_t type = Regress(line, -1, -1);
    AdjustLineEnd(&regressionLine);
    return type;
}

// The order of the tests matters, since several can hold for one pair. Types 1, 5 and 6 are fits
// held at one end, 2 is a free least-squares fit, 3 joins the two ends and 4 follows a single
// terrain segment. In the last test but one, l = 2 and r = 4 give type 4, while r = 5 goes on to a
// fit.
int16_t HVGGroundRegression::RegressionType(int16_t l, int16_t r) const
{
    const HVGGroundPoint& left = *At(l);
    const HVGGroundPoint& right = *At(r);
    if (l == 0 && startMode == 0)
        return 1;
    if (left.topIsNHPP != 0 && right.GetKind() == kPointReceiver)
        return 6;
    if (left.GetKind() == kPointBarrier && right.GetKind() == kPointBarrier)
        return 3;
    if ((left.topIsNHPP == 0 && left.topIsHPP == 0) || (right.topIsNHPP == 0 && right.topIsHPP == 0))
        return 2;
    if (r - l < 3)
        return 4;
    return left.GetKind() != kPointBarrier ? 6 : 5;
}

int16_t HVGGroundRegression::Regress(HSegment** line, int16_t left, int16_t right)
{
    const int16_t l = left == -1 ? leftIndex : left;
    const int16_t r = right == -1 ? rightIndex : right;
    if (At(l) == nullptr || At(r) == nullptr)
        return -1;
    const int16_t type = RegressionType(l, r);
    regression = LinearRegression();
    const HVGGroundPoint& pl = *At(l);
    const HVGGroundPoint& pr = *At(r);
    float slope = 0.0f;
    float intercept = 0.0f;

    switch (type) {
    case 2: {
        int count = 0;
        for (int16_t i = l; i <= r; ++i) {
            const double x = At(i)->x;
            const double y = At(i)->y;
            regression.sumX += x;
            regression.sumXX += x * x;
            regression.sumY += y;
            regression.sumXY += x * y;
            regression.sumYY += y * y;
            ++count;
        }
        // For (0, 0), (1, 1), (2, 1): sxx = 5 - 9 / 3 = 2 and sxy = 3 - 3 * 2 / 3 = 1, so the
        // slope is 0.5 and the intercept 0.667 - 0.5 = 0.167.
        if (r > l && count > 0) {
            regression.sxx = regression.sumXX - regression.sumX * regression.sumX / count;
            regression.sxy = regression.sumXY - regression.sumX * regression.sumY / count;
            regression.meanX = regression.sumX / count;
            regression.meanY = regression.sumY / count;
            // A fit over points of one abscissa cannot be made: slope 0 at elevation 0.
            if (regression.sxx != 0.0) {
                slope = static_cast<float>(regression.sxy / regression.sxx);
                intercept = static_cast<float>(regression.meanY - slope * regression.meanX);
            }
        }
        break;
    }
    case 1: {
        // The intercept is held at the left elevation and x is not shifted, so the line goes
        // through the left point when that stands at x 0. Rises of 1 at x 1 and at x 2 give a
        // slope of 3 / 5 = 0.6.
        const double b = pl.y;
        intercept = pl.y;
        for (int16_t i = l; i <= r; ++i) {
            const double x = At(i)->x;
            regression.sumXY += x * (At(i)->y - b);
            regression.sumXX += x * x;
        }
        if (r > l && regression.sumXX != 0.0)
            slope = static_cast<float>(regression.sumXY / regression.sumXX);
        break;
    }
    case 5:
    case 6: {
        // Measuring from the anchor makes the line pass through it: the left end for type 6, the
        // right end for type 5. If no slope can be formed, the line stays level at the anchor's
        // elevation.
        const HVGGroundPoint& anchor = type == 6 ? pl : pr;
        const double x0 = anchor.x;
        const double y0 = anchor.y;
        intercept = anchor.y;
        for (int16_t i = l; i <= r; ++i) {
            const double dx = At(i)->x - x0;
            regression.sumXY += dx * (At(i)->y - y0);
            regression.sumXX += dx * dx;
        }
        if (r > l && regression.sumXX != 0.0) {
            slope = static_cast<float>(regression.sumXY / regression.sumXX);
            intercept = static_cast<float>(y0 - slope * x0);
        }
        break;
    }
    case 3:
        regressionLine.Set(pl, pr);
        break;
    case 4:
        // After a barrier the first terrain segment is taken, otherwise the last one before the
        // right end, so the line covers that segment and not the whole span.
        if (pl.GetKind() == kPointBarrier && At(l + 1) != nullptr)
            regressionLine.Set(pl, *At(l + 1));
        else if (At(r - 1) != nullptr)
            regressionLine.Set(*At(r - 1), pr);
        else
            regressionLine.Set(pl, pr);
        break;
    default:
        throw ACOUS_WARNING("Invalid regression type!");
    }
    if (type == 1 || type == 2 || type == 5 || type == 6)
        regressionLine.Set(HPoint(pl.x, slope * pl.x + intercept), HPoint(pr.x, slope * pr.x + intercept));
    if (line != nullptr)
        *line = &regressionLine;
    return type;
}

// The high digit tells the left end (1 source, 2 ground, building or barrier without height, 4
// raised barrier), the low digit the right end (2 and 4 alike, 8 receiver). Source to raised
// barrier is 0x10 + 4 = 0x14. Neighbours get 0x88 whatever their kinds.
int16_t HVGGroundRegression::PairCode() const
{
    if (leftIndex < 0 || rightIndex < 0)
        return 0;
    const HVGGroundPoint* left = At(leftIndex);
    const HVGGroundPoint* right = At(rightIndex);
    if (left == nullptr || right == nullptr)
        return 0;
    if (rightIndex == leftIndex + 1)
        return 0x88;
    int16_t code = 0;
    const int32_t leftKind = left->GetKind();
    if (leftKind == kPointSource)
        code = 0x10;
    else if (leftKind == kPointGround || leftKind == kPointBuilding)
        code = 0x20;
    else if (IsBarrierKind(leftKind))
        code = TopIsPosition(*left) ? 0x20 : 0x40;
    const int32_t rightKind = right->GetKind();
    if (rightKind == kPointGround || rightKind == kPointBuilding)
        return code + 2;
    if (rightKind == kPointReceiver)
        return code + 8;
    if (IsBarrierKind(rightKind))
        return code + (TopIsPosition(*right) ? 2 : 4);
    return 0;
}

void HVGGroundRegression::AdjustLineEnd(HSegment* line)
{
    switch (PairCode()) {
    case 0x12:
    case 0x14:
    case 0x22:
    case 0x24:
    case 0x42:
    case 0x44:
        return;
    case 0x18:
    case 0x28:
    case 0x48:
    case 0x88: {
        const HVGGroundPoint& right = *At(rightIndex);
        // An end that compares greater than the top of the right point is put at that point's own
        // position; the start stays.
        if (line->end > right.GetTopPoint(0))
            line->Set(line->start, Position(right));
        return;
    }
    default:
        throw ACOUS_WARNING("Invalid regression line type!");
    }
}

// Cuts at the point where a meets regressionLine, so that firstLine ends where secondLine begins.
// A crossing before the start of first or beyond the end of second is pulled back to it. Without a
// crossing the result is false and the pair gets no lines.
bool HVGGroundRegression::Split(const HSegment& a, const HSegment& first, const HSegment& second)
{
    HSegment crossing(a);
    HPoint x;
    crossing.Intersect(regressionLine, x);
    if (x == unsetPoint)
        return false;
    if (x < first.start)
        x = first.start;
    else if (x > second.end)
        x = second.end;
    // The arguments first and second may be firstLine and secondLine themselves, so both ends are
    // copied before either line is rewritten.
    const HPoint firstStart = first.start;
    const HPoint secondEnd = second.end;
    firstLine.Set(firstStart, x);
    secondLine.Set(x, secondEnd);
    return true;
}

void HVGGroundRegression::ConnectLines(const HSegment*& first, const HSegment*& second)
{
    first = nullptr;
    second = nullptr;
    const int16_t code = PairCode();
    const HVGGroundPoint* left = At(leftIndex);
    const HVGGroundPoint* right = At(rightIndex);
    bool split = false;
    bool splitOk = false;
    switch (code) {
    // Towards ground, the fitted line runs until it meets the last terrain segment and then
    // follows that segment to the right end.
    case 0x12:
    case 0x22: {
        firstLine = regressionLine;
        const HSegment terrain(*At(rightIndex - 1), *right);
        split = true;
        splitOk = Split(terrain, firstLine, terrain);
        break;
    }
    case 0x14:
    case 0x24: {
        firstLine = regressionLine;
        const HSegment face(*right, right->GetTopPoint(0));
        split = true;
        splitOk = Split(face, firstLine, face);
        break;
    }
    case 0x28:
        if (left->topIsNHPP == 0) {
            secondLine = regressionLine;
            const HSegment terrain(*left, *At(leftIndex + 1));
            split = true;
            splitOk = Split(terrain, terrain, secondLine);
        } else {
            firstLine = regressionLine;
            first = &firstLine;
        }
        break;
    // Leaving a raised barrier, the first part runs along its face and the fitted line takes over
    // where it crosses the face.
    case 0x42:
    case 0x48: {
        secondLine = regressionLine;
        const HSegment face(*left, left->GetTopPoint(0));
        split = true;
        splitOk = Split(face, face, secondLine);
        break;
    }
    case 0x18:
    case 0x44:
    case 0x88:
        firstLine = regressionLine;
        first = &firstLine;
        break;
    default:
        throw ACOUS_WARNING("Invalid regression line type!");
    }
    if (!split)
        return;
    if (!splitOk)
        return;  // the pair gets no output
    const bool barrierEnd = code == 0x14 || code == 0x24;
    const float firstLength = firstLine.Length();
    const float secondLength = secondLine.Length();
    const bool shortLine = (firstLength >= -1e-5f && firstLength <= 1e-5f) ||
                           (secondLength >= -1e-5f && secondLength <= 1e-5f);
    const bool verticalSecond = NearZero(static_cast<double>(secondLine.end.x) - secondLine.start.x);
    // A split with a part of almost no length, or with a vertical second part, falls back to the
    // whole fitted line. At a barrier on the right the second part lies on the face and is
    // dropped.
    if (shortLine || barrierEnd || verticalSecond) {
        if (barrierEnd) {
            // A steep line that ends far below the barrier's base is raised to ten barrier heights below.
            const HPoint top = right->GetTopPoint(0);
            // A base at 100 and a top at 105 give a limit of 100 - 5 * 10 = 50.
            const float limit = right->y - (top.y - right->y) * 10.0f;
            if (firstLine.end.y < limit && firstLine.Slope() < acousticParameters.steepSlopeLimit)
                firstLine.Set(firstLine.start, HPoint(firstLine.end.x, limit));
        } else {
            firstLine = regressionLine;
        }
        first = &firstLine;
        return;
    }
    first = &firstLine;
    second = &secondLine;
}

void HVGGroundRegression::AttachLine(int16_t k, const HSegment& line, HRegressionLineSegment** out)
{
    HVGGroundPoint* parent = At(k);
    if (parent == nullptr)
        throw ACOUS_WARNING("No Parent for regression line");
    parent->CreateRegressionSegment();
    HRegressionLineSegment* segment = parent->GetRegressionSegment();
    *out = segment;
    if (segment->Parent() != nullptr)
        throw ACOUS_WARNING("Parent already set");
    segment->SetParent(parent);
    segment->Line().Set(line.start, line.end);
    const float length = segment->Line().Length();
    // Records the points the line covers, starting with the parent. With the parent at x 10 and a
    // length of 20, a point at x 15 gets distance 5 and fraction 0.25.
    for (int16_t j = k; j <= rightIndex && At(j) != nullptr && At(j)->x <= line.end.x; ++j) {
        const float d = At(j)->x - parent->x;
        const float t = length > 0.0f ? d / length : 0.0f;
        segment->AddRemovedPoint(At(j), d, t);
    }
}

int16_t HVGGroundRegression::MakeRegressionLines(HRegressionLineSegment** first, HRegressionLineSegment** second)
{
    *first = nullptr;
    *second = nullptr;
    const HSegment* firstOutput = nullptr;
    const HSegment* secondOutput = nullptr;
    ConnectLines(firstOutput, secondOutput);
    if (firstOutput != nullptr) {
        const HSegment line = *firstOutput;
        AttachLine(leftIndex, line, first);
        if (line.start == unsetPoint)
            throw ACOUS_WARNING("Strange Point (0)");
        if (line.end == unsetPoint)
            throw ACOUS_WARNING("Strange Point (1)");
        if ((*first)->Parent() == nullptr)
            throw ACOUS_WARNING("No Parent for regression line");
    }
    if (secondOutput != nullptr) {
        const HSegment line = *secondOutput;
        // The second line hangs on the last point at or before its start, but not left of
        // leftIndex. If that point already has a segment, such as the one just attached for the
        // first line, the next point takes it, because AttachLine throws on a segment that has a
        // parent. So the first line has to be attached before the second.
        int16_t k = rightIndex;
        while (k > leftIndex && At(k)->x > line.start.x)
            --k;
        const int16_t parentIndex = At(k)->GetRegressionSegment() == nullptr ? k : static_cast<int16_t>(k + 1);
        AttachLine(parentIndex, line, second);
        if (line.start == unsetPoint)
            throw ACOUS_WARNING("Strange Point (3)");
        if (line.end == unsetPoint)
            throw ACOUS_WARNING("Strange Point (4)");
        if ((*second)->Parent() == nullptr)
            throw ACOUS_WARNING("No Parent for regression line");
    }
    return 1;
}
