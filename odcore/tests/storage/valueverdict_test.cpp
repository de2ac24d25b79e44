// The verdict a caller keeps for the value loads of a record (OdValueRowVerdict) against the
// load judged afresh for every value: the same bytes consumed and the same value, whatever
// row and count follow which.
#include <gtest/gtest.h>

#include <odtypes/odtypemgr.h>

#include <cstring>
#include <vector>

#include "odvalueload_p.h"

namespace {

struct Step {
    uint8_t type;
    uint32_t count;
    uint32_t avail;
};

// Loads each step once through a verdict kept across all of them and once judged afresh.
void ExpectKeptVerdictLoadsAsAFreshOne(const OdTypeMgr& types, const std::vector<Step>& steps) {
    unsigned char bytes[64];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    OdValueRowVerdict kept{};
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " type " << int{s.type} << " count "
                                        << s.count << " avail " << s.avail);
        unsigned char fresh[64] = {}, judged[64] = {};
        const uint32_t a = OdLoadValueFromBytes(bytes, s.avail, fresh, s.type, types, s.count);
        const OdTypeEntry& row = types.Entry(static_cast<char>(s.type));
        const uint32_t b = OdLoadValueFromBytesJudged(bytes, s.avail, judged, s.type, types,
                                                      s.count, row, kept.Of(row, s.count));
        EXPECT_EQ(a, b);
        EXPECT_EQ(std::memcmp(fresh, judged, sizeof fresh), 0);
    }
}

// The fixed-width numbers (char, short, long, double, float, the double words, int, unsigned,
// enum, byte), each after others of other widths, with counts changing under one row, and
// values that do not fit what is left of the record.
TEST(ValueRowVerdict, AVerdictKeptAcrossRowsAndCountsLoadsAsAFreshJudgement) {
    std::vector<Step> steps;
    const uint32_t counts[] = {1, 2, 1, 3, 0, 1};
    for (uint8_t type = 0; type <= 10; ++type)
        for (uint32_t count : counts) steps.push_back({type, count, 64});
    // Alternating widths under the same verdict, and a value longer than what is left.
    for (int round = 0; round < 3; ++round)
        for (uint8_t type : {uint8_t{3}, uint8_t{0}, uint8_t{2}, uint8_t{1}, uint8_t{10}})
            steps.push_back({type, 1, 64});
    steps.push_back({3, 1, 7});
    steps.push_back({3, 1, 8});
    steps.push_back({2, 2, 7});
    steps.push_back({2, 2, 8});
    steps.push_back({0, 1, 1});
    for (unsigned long factory : {5ul, 3ul}) {
        SCOPED_TRACE(testing::Message() << "factory " << factory);
        OdTypeMgr types(factory);
        ExpectKeptVerdictLoadsAsAFreshOne(types, steps);
    }
}

}  // namespace
