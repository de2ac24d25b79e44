// The bits of extended values as the cache keys take them: read where a value is stored, they are the
// bytes the x87 unit's store of the value passed by value writes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "acoustic/buildingattenuator.h"
#include "acoustic/pathpoint.h"
#include "floatbits.h"

namespace {

// The way the keys took a value before: passed by value (through the x87 unit's load and store) into
// a function that copies its storage.
[[gnu::noinline]] void BitsPassedByValue(long double value, unsigned char* to)
{
    std::memcpy(to, &value, kExtendedBytes);
}

// Values as the geometry makes them (sums, quotients, square roots, mirror images and angles of
// segments) and the ends of the format.
std::vector<long double> Values()
{
    volatile long double one = 1.0L;
    const long double third = one / 3.0L;
    std::vector<long double> values = {0.0L,
                                       -0.0L,
                                       one,
                                       third,
                                       -third * 7.0L,
                                       std::sqrt(one * 2.0L),
                                       kPathPi,
                                       kPathTwoPi - third,
                                       1e-10L,
                                       23.2631569L + one / 1024.0L,
                                       LDBL_MIN,
                                       LDBL_TRUE_MIN,
                                       LDBL_MIN / 3.0L,
                                       LDBL_MAX,
                                       -LDBL_MAX,
                                       std::numeric_limits<long double>::infinity(),
                                       -std::numeric_limits<long double>::infinity(),
                                       std::numeric_limits<long double>::quiet_NaN(),
                                       -std::numeric_limits<long double>::quiet_NaN(),
                                       std::numeric_limits<long double>::signaling_NaN()};
    const VSegment mirror(VPoint(0.0L, third), VPoint(50.0L, -0.428571701L), 0, 0);
    bool side = false;
    const VPoint image = mirror.MirrorPoint(VPoint(12.0L, 0.1L), side);
    values.push_back(image.x);
    values.push_back(image.y);
    values.push_back(mirror.Direction());
    values.push_back(mirror.normal);
    return values;
}

TEST(AcousticExtendedBits, StoredBytesAreThoseOfTheValuePassedByValue)
{
    for (const long double& value : Values()) {
        unsigned char passed[16];
        unsigned char stored[16];
        std::memset(passed, 0xA5, sizeof passed);
        std::memset(stored, 0x5A, sizeof stored);
        BitsPassedByValue(value, passed);
        CopyExtendedBits(value, stored);
        EXPECT_EQ(std::memcmp(passed, stored, kExtendedBytes), 0) << static_cast<double>(value);
        // Nothing past the value's bits is written.
        for (size_t k = kExtendedBytes; k < sizeof stored; ++k)
            EXPECT_EQ(stored[k], 0x5A);
    }
}

}  // namespace
