/*
 * Builds small ground profiles from a source to a receiver and checks the lines that the
 * regression fits between their important points. The fixture owns the points and lends them out
 * as raw pointers, so a regression is usable only while the fixture still holds its profile.
 * Control runs in a fixed order: points go in by constructor or SetPoints, FirstPair selects a
 * pair, ComputeLine fits its line and returns a code for the kind of fit, MakeRegressionLines
 * turns that line into segments, and NextPair moves on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acoustic/barrierpoint.h"
#include "acoustic/calculationexception.h"
#include "acoustic/groundregression.h"
#include "acoustic_state.h"

namespace {

// A profile as the plane hands it over: a null-terminated array of points it owns.
class AcousticGroundRegression : public AcousticStateTest {
protected:
    // Each point is its own heap object, so the returned pointer stays valid while the vector
    // grows. T must derive from HVGGroundPoint.
    template <class T, class... Args>
    T* Add(Args&&... args)
    {
        owned.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return static_cast<T*>(owned.back().get());
    }
    HVGGroundPoint* Ground(float x, float y) { return Add<HVGGroundPoint>(x, y, 300.0f); }
    // Rebuilds the pointer view from the owned points, so points added after a call are absent
    // from it. The next call may move or overwrite the returned buffer.
    HVGGroundPoint** Array()
    {
        array.clear();
        for (const auto& p : owned)
            array.push_back(p.get());
        array.push_back(nullptr);
        return array.data();
    }
    // Leaves out the terminating null: five points give a six-entry array and a count of 5.
    int16_t Count() const { return static_cast<int16_t>(owned.size()); }

    std::vector<std::unique_ptr<HVGGroundPoint>> owned;
    std::vector<HVGGroundPoint*> array;
};

TEST_F(AcousticGroundRegression, SourceToReceiverWithoutImportantPoints)
{
    Add<HVGSourcePoint>(0.0f, 2.0f, 2.1f, 3.0f, 4.0f, 300.0f, 0, 0);
    Ground(10.0f, 3.0f);
    Ground(20.0f, 5.0f);
    Ground(30.0f, 4.0f);
    Add<HVGReceiverPoint>(40.0f, 6.0f, 7.5f);

    // With 0 as the third argument the fit is held to the source and ComputeLine returns 1; the
    // same profile with 1 below gives a free fit and returns 2.
    HVGGroundRegression anchored(Array(), Count(), 0, 1);
    anchored.FirstPair();
    // Source and receiver count as important points without being marked, and a null point ends
    // the list.
    EXPECT_EQ(anchored.importantPoints[0].index, 0);
    EXPECT_EQ(anchored.importantPoints[1].index, 4);
    EXPECT_EQ(anchored.importantPoints[2].point, nullptr);
    HSegment* line = nullptr;
    EXPECT_EQ(anchored.ComputeLine(&line), 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->start, HPoint(0.0f, 2.0f));  // through the source's own position at x = 0

    HRegressionLineSegment* first = nullptr;
    HRegressionLineSegment* second = nullptr;
    EXPECT_EQ(anchored.MakeRegressionLines(&first, &second), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // The segment and the pair's first point refer to each other.
    EXPECT_EQ(first->Parent(), owned[0].get());
    EXPECT_EQ(owned[0]->GetRegressionSegment(), first);
    // The removed points include both ends of the pair. The source lies on the anchored line,
    // hence its distance of exactly 0.
    EXPECT_EQ(first->RemovedPointCount(), 5);
    EXPECT_EQ(first->RemovedPoints().At(0)->Point(), owned[0].get());
    EXPECT_EQ(first->RemovedPoints().At(0)->Distance(), 0.0f);
    // Two important points form a single pair, so moving past it leaves nothing to fit and
    // ComputeLine reports -1.
    anchored.NextPair();
    EXPECT_EQ(anchored.ComputeLine(&line), -1);

    HVGGroundRegression free(Array(), Count(), 1, 1);
    free.FirstPair();
    EXPECT_EQ(free.ComputeLine(&line), 2);
    // Least squares through (0,2) (10,3) (20,5) (30,4) (40,6): slope 0.09, intercept 2.2.
    EXPECT_NEAR(line->start.y, 2.2f, 1e-5);
    // The deviation products sum to 40 + 10 + 0 + 0 + 40 = 90 over 1000, hence the slope 0.09. At
    // x = 40 the line gives 2.2 + 3.6 = 5.8, not the receiver's own 6.
    EXPECT_NEAR(line->end.y, 5.8f, 1e-5);
}

// Profiles of every length around the room a regression holds in itself, and one set after another
// on the same regression: each point is read back and covered by the line.
TEST_F(AcousticGroundRegression, ProfilesShorterAndLongerThanTheRoomHeldInside)
{
    HVGGroundRegression regression(nullptr, 0, 0, 1);
    // With the two end points added these are profiles of 3, 63, 64, 65, 152 and 7 points; the
    // last returns to a short profile after the longest.
    for (int grounds : {1, 61, 62, 63, 150, 5}) {
        // Destroys the points the regression was last given, so SetPoints has to run before it is
        // used again.
        owned.clear();
        Add<HVGSourcePoint>(0.0f, 2.0f, 2.1f, 3.0f, 4.0f, 300.0f, 0, 0);
        for (int k = 1; k <= grounds; ++k)
            Ground(static_cast<float>(k), 2.0f + 0.01f * static_cast<float>(k % 7));
        Add<HVGReceiverPoint>(static_cast<float>(grounds + 1), 2.0f, 3.5f);
        regression.SetPoints(Array(), Count());
        // Stops the test on a wrong count, since the reads below index up to it.
        ASSERT_EQ(regression.pointCount, Count()) << grounds;
        EXPECT_EQ(regression.points[regression.pointCount], nullptr) << grounds;
        for (int16_t k = 0; k < Count(); ++k)
            ASSERT_EQ(regression.points[k], owned[static_cast<size_t>(k)].get()) << grounds << " " << k;
        // SetPoints has already found the important points anew, before FirstPair is called.
        EXPECT_EQ(regression.importantPoints[1].index, Count() - 1) << grounds;
        regression.FirstPair();
        HSegment* line = nullptr;
        ASSERT_EQ(regression.ComputeLine(&line), 1) << grounds;
        HRegressionLineSegment* first = nullptr;
        HRegressionLineSegment* second = nullptr;
        ASSERT_EQ(regression.MakeRegressionLines(&first, &second), 1) << grounds;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->RemovedPointCount(), Count()) << grounds;
    }
}

// With every x equal to 5 the spread in x is zero and a slope would divide by zero. The result is
// the single point (5, 0), not the mean elevation, and the return code is still that of a free
// fit.
TEST_F(AcousticGroundRegression, PointsOfOneAbscissaGiveTheLineAtElevationZero)
{
    Add<HVGSourcePoint>(5.0f, 3.0f, 3.1f, 4.0f, 5.0f, 300.0f, 0, 0);
    Ground(5.0f, 4.0f);
    Add<HVGReceiverPoint>(5.0f, 6.0f, 7.0f);
    HVGGroundRegression regression(Array(), Count(), 1, 1);
    regression.FirstPair();
    HSegment* line = nullptr;
    EXPECT_EQ(regression.ComputeLine(&line), 2);
    EXPECT_EQ(line->start, HPoint(5.0f, 0.0f));
    EXPECT_EQ(line->end, HPoint(5.0f, 0.0f));
}

TEST_F(AcousticGroundRegression, LineEndsAtTheFaceOfABarrierWithHeight)
{
    Add<HVGSourcePoint>(0.0f, 0.0f, 0.1f, 1.0f, 2.0f, 300.0f, 0, 0);
    Ground(10.0f, 0.0f);
    Ground(20.0f, 1.0f);
    auto* barrier = Add<HVGBarrierPoint>(30.0f, 1.0f, 5.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                         HBarrierSurfaceImpedance(0.0f), nullptr, 4);
    // Marking the top makes the barrier an important point, which splits the profile into the
    // pairs source to barrier and barrier to receiver.
    barrier->SetTopIsHPP(1);
    Ground(40.0f, 1.0f);
    Add<HVGReceiverPoint>(50.0f, 1.0f, 2.0f);
    HVGGroundRegression regression(Array(), Count(), 1, 1);
    regression.FirstPair();
    EXPECT_EQ(regression.PairCode(), 0x14);
    HSegment* line = nullptr;
    ASSERT_EQ(regression.ComputeLine(&line), 2);
    HRegressionLineSegment* first = nullptr;
    HRegressionLineSegment* second = nullptr;
    regression.MakeRegressionLines(&first, &second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_FLOAT_EQ(first->Line().end.x, 30.0f);
    // The end may lie anywhere between the barrier's elevations 1 and 5. For scale, a plain
    // least-squares line through (0,0) (10,0) (20,1) (30,1) has slope 0.04 and reaches 1.1 at x =
    // 30.
    EXPECT_LE(first->Line().end.y, 5.0f);
    EXPECT_GE(first->Line().end.y, 1.0f);

    // The next pair (barrier, receiver) is not adjacent: barrier with height to receiver, 0x48.
    regression.NextPair();
    EXPECT_EQ(regression.PairCode(), 0x48);
}

TEST_F(AcousticGroundRegression, AdjacentImportantPointsKeepTheirOwnSegment)
{
    Add<HVGSourcePoint>(0.0f, 0.0f, 0.1f, 1.0f, 2.0f, 300.0f, 0, 0);
    Add<HVGReceiverPoint>(50.0f, 1.0f, 2.0f);
    HVGGroundRegression regression(Array(), Count(), 1, 1);
    regression.FirstPair();
    EXPECT_EQ(regression.PairCode(), 0x88);
    HSegment* line = nullptr;
    regression.ComputeLine(&line);
    HRegressionLineSegment* first = nullptr;
    HRegressionLineSegment* second = nullptr;
    regression.MakeRegressionLines(&first, &second);
    ASSERT_NE(first, nullptr);
    // The least-squares line through the two points is their own segment, up to rounding.
    EXPECT_EQ(first->Line().start.x, 0.0f);
    EXPECT_NEAR(first->Line().start.y, 0.0f, 1e-6);
    EXPECT_EQ(first->Line().end.x, 50.0f);
    EXPECT_NEAR(first->Line().end.y, 1.0f, 1e-6);
    EXPECT_EQ(second, nullptr);
}

TEST_F(AcousticGroundRegression, BermAtAPairEndIsAnInvalidLineType)
{
    Add<HVGSourcePoint>(0.0f, 0.0f, 0.1f, 1.0f, 2.0f, 300.0f, 0, 0);
    Ground(10.0f, 0.0f);
    auto* berm = Add<HVGBermBarrierPoint>(20.0f, 0.0f, 3.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                          HBarrierSurfaceImpedance(0.0f), nullptr, 3, 2.0f, 1.0f, 2.0f, 1.5707964f);
    // Without this mark the berm would not end a pair, and the unsupported pair type would not
    // arise.
    berm->SetTopIsHPP(1);
    Ground(30.0f, 0.0f);
    Add<HVGReceiverPoint>(40.0f, 0.0f, 2.0f);
    HVGGroundRegression regression(Array(), Count(), 1, 1);
    regression.FirstPair();
    HSegment* line = nullptr;
    // Caught by hand because the message is checked as well as the type.
    try {
        regression.ComputeLine(&line);
        FAIL() << "no warning thrown";
    } catch (const FAcousWarningException& warning) {
        const std::string text = warning.GetMessage();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The text between the two checked pieces is left open.
        EXPECT_EQ(text.rfind("AcousWarn in groundregression.cpp(", 0), 0u) << text;
        EXPECT_NE(text.find("): Invalid regression line type!"), std::string::npos) << text;
    }
}

TEST_F(AcousticGroundRegression, MoreThanFourImportantPointsThrow)
{
    Add<HVGSourcePoint>(0.0f, 0.0f, 0.1f, 1.0f, 2.0f, 300.0f, 0, 0);
    for (int i = 1; i <= 4; ++i)
        Ground(10.0f * static_cast<float>(i), 0.0f)->SetTopIsHPP(1);
    Add<HVGReceiverPoint>(50.0f, 0.0f, 2.0f);
    // Four marked grounds plus source and receiver make six important points. The constructor
    // itself throws, before any pair is selected.
    EXPECT_THROW(HVGGroundRegression(Array(), Count(), 1, 1), FAcousWarningException);
}

}  // namespace
