// The blocks of the emission diagnostics file, line by line.
#include <calcsnd/emissionlog.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flowrecord.h"

namespace calcsnd {
namespace {

// Nine vehicle types with nothing to emit.
const std::string kZeroEmissionMatrix = R"("Autos","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"MTrucks","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"HTrucks","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"Buses","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"Motorcycles","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"User 1","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"User 2","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"User 3","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"User 4","tire",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","engine",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
"","stack",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
)";

// Written by hand: a sub-segment whose records carry speeds but no volume, behind a stop sign
// and on an upgrade.
const std::string kExpectedSteadyBlock = R"("Roadway:",0,0,0,"",100,0,3,"Main ""North""::P1"
"Grade":,3
"Traffic Control:","Stop",25.5,40
"","Autos","MTrucks","HTrucks","Buses","Motorcycles","User 1","User 2","User 3","User 4",
"speed:",55,0,50.5,0,0,0,0,0,0,
"volume:",0,0,0,0,0,0,0,0,0,
"override:","Y","","Y","","","","","","",
"Receiver adjustment:",0.5
"Steady emissions","Throttle Full Open"
)" + kZeroEmissionMatrix + "\n";

// The speeds are zeros although the test supplies overrides, because no type has any volume. The
// block ends with an empty line, which a reader of the file can use as a separator.
const std::string kExpectedAcceleratingBlock = R"("Geometry factor",0.25
"Accelerating traffic:"
"","Autos","MTrucks","HTrucks","Buses","Motorcycles","User 1","User 2","User 3","User 4",
"control speeds:",0,0,0,0,0,0,0,0,0,
"upgrade speeds:",0,0,0,0,0,0,0,0,0,
"Accelerating emissions"
)" + kZeroEmissionMatrix + "\n";

// Each row holds two labels and 24 values and ends in a comma. Unlike the emission blocks, this
// one has no empty line after it.
const char kExpectedAttenuationMatrix[] = R"("Attenuation Matrix","tire",0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,
"","engine",1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,1.25,
"","stack",0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,0.001,
)";

// A final newline produces no extra element, but an empty line before it does. Text with and
// without the last newline therefore splits alike.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line-by-line comparison comes first so that a failure names the line. The count must be
// asserted before the loop, which would otherwise index past the end of the shorter list. The last
// check compares the full text and catches a missing final newline, which the split cannot show.
void ExpectSameLines(const std::string& written, const std::string& expected) {
  EXPECT_EQ(written.find('\r'), std::string::npos);
  const std::vector<std::string> got = Lines(written), want = Lines(expected);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(written, expected);
}

// The quotes in the name test the escaping: they appear doubled in the file, as "Main
// ""North""::P1". The control value 1 is printed as Stop, and the final 1, the throttle set, as
// Throttle Full Open.
SteadyBlockHeader MainNorth() {
  return {{0, 0, 0}, {100, 0, 3}, "Main \"North\"", "P1", 3.0f, 1, 25.5f, 40, 0.5, 1};
}

// Speeds and override marks are printed even for types without volume: the first block shows 55
// and 50.5 over a row of zero volumes. The segment is set before its accelerating part, and both
// before the blocks are written.
TEST(EmissionLog, BlocksOfASubSegmentWithoutVolume) {
  SegmentBandEmission emission(FVehicleTypeMask(1u << kHeavyTrucks));
  SegmentEmissionInput input = {kEntryHourly, 0, 40, {}, {}, 3.0f, 100.0f};
  input.controlMask.Add(0);
  input.upgradeMask.Add(2);
  const FlowRecordValues flows[] = {Flow(0, 0, 55.0f), Flow(2, 0, 50.5f)};
  // Only types 0 and 2 have an override, one for each cause. The steady block marks both with the
  // same Y and does not tell the causes apart.
  const VehicleOverrideValues overrides[] = {{0, 0.0f, kCauseControl}, {2, 50.5f, kCauseUpgrade}};
  emission.SetSegment(input, 1, flows, {}, overrides);
  emission.SetAccelerating(0.0f, 1.0f);

  std::ostringstream steady, accelerating, attenuation;
  WriteSteadyBlock(steady, MainNorth(), emission);
  ExpectSameLines(steady.str(), kExpectedSteadyBlock);
  WriteAcceleratingBlock(accelerating, 0.25, emission);
  ExpectSameLines(accelerating.str(), kExpectedAcceleratingBlock);

  AttenuationWeights weights;
  for (int band = 0; band < kBandCount; ++band) {
    weights[0][band] = 0.5f;
    weights[1][band] = 1.25f;
    // Unlike 0.5 and 1.25, this value has no exact binary form. It still prints as 0.001 because
    // the output is limited to six significant digits.
    weights[2][band] = 0.001f;
  }
  WriteAttenuationMatrix(attenuation, weights);
  ExpectSameLines(attenuation.str(), kExpectedAttenuationMatrix);
}

// With no overrides the block is just the factor line: no headings, no matrix and no closing empty
// line.
TEST(EmissionLog, AcceleratingBlockEndsAfterTheGeometryFactorWithoutOverrides) {
  SegmentBandEmission emission(FVehicleTypeMask(1u << kHeavyTrucks));
  emission.SetSegment({kEntryHourly, 0, 0, {}, {}, 0.0f, 100.0f}, 0, {}, {}, {});
  std::ostringstream out;
  WriteAcceleratingBlock(out, 1.5, emission);
  EXPECT_EQ(out.str(), "\"Geometry factor\",1.5\n");
}

// Each type has tire, engine and stack rows. The upper energy of a type in the heavy mask given to
// the constructor goes to the stack row and leaves its engine row at zero; for autos it is the
// reverse.
TEST(EmissionLog, TruckUpperEnergyGoesToTheStackRowWithSixSignificantDigits) {
  SegmentBandEmission emission(FVehicleTypeMask(1u << kHeavyTrucks));
  const FlowRecordValues flows[] = {Flow(0, 1000, 55.0f), Flow(2, 100, 50.0f)};
  emission.SetSegment({kEntryHourly, 0, 0, {}, {}, 0.0f, 100.0f}, 0, flows, {}, {});
  std::ostringstream out;
  SteadyBlockHeader header = MainNorth();
  // The header carries its own throttle set for the heading, separate from the one passed to
  // SetSegment, so the two have to be kept equal by hand.
  header.throttleSet = 0;
  WriteSteadyBlock(out, header, emission);
  const std::vector<std::string> lines = Lines(out.str());
  // Nine heading lines, 27 matrix rows (nine types with three rows each) and the closing empty
  // line.
  ASSERT_EQ(lines.size(), 9u + 27u + 1u);
  EXPECT_EQ(lines[8], "\"Steady emissions\",\"Throttle Normal\"");
  // Splits at each comma without regard to quotes, which is enough for matrix rows because their
  // labels contain none. The trailing comma adds no empty field, so a row yields 2 + 24 = 26
  // fields.
  auto fields = [](const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) result.push_back(field);
    return result;
  };
  const std::vector<std::string> autosEngine = fields(lines[9 + 1]);
  const std::vector<std::string> autosStack = fields(lines[9 + 2]);
  // A row sits at 9 + 3 * type + row, so the engine row of type 2 is 9 + 6 + 1.
  const std::vector<std::string> trucksEngine = fields(lines[9 + 7]);
  const std::vector<std::string> trucksStack = fields(lines[9 + 8]);
  ASSERT_EQ(trucksEngine.size(), 26u);
  EXPECT_EQ(trucksEngine[1], "\"engine\"");
  EXPECT_EQ(trucksStack[1], "\"stack\"");
  for (int band = 0; band < kBandCount; ++band) {
    SCOPED_TRACE(band);
    EXPECT_EQ(trucksEngine[2 + band], "0");
    EXPECT_EQ(autosStack[2 + band], "0");
    std::ostringstream truckValue, autoValue;
    // A fresh stream prints with the default six digits, so the fields can be compared as text
    // without parsing them back.
    truckValue << emission.Steady(2, 1, band);
    autoValue << emission.Steady(0, 1, band);
    EXPECT_EQ(trucksStack[2 + band], truckValue.str());
    EXPECT_EQ(autosEngine[2 + band], autoValue.str());
    // Requires a digit within the first two characters. Text such as inf or nan contains no digit
    // and fails.
    EXPECT_LE(trucksStack[2 + band].find_first_of("0123456789"), 1u);
  }
  // Six significant digits: the 1-kHz autos energy is in the hundreds of thousands.
  EXPECT_EQ(autosEngine[2 + kReferenceBand].find('.'), std::string::npos);
  // Six characters without a point mean a whole number from 100000 to 999999. A value of a million
  // or more would switch to exponent notation.
  EXPECT_EQ(autosEngine[2 + kReferenceBand].size(), 6u);
}

}  // namespace
}  // namespace calcsnd
