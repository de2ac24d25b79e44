// Unit values: factors, texts, the unit-system rules and the truncation of the 16-bit kinds.
#include <nobject/units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks number types that carry a unit: float kinds, partly driven by a table of texts and
// factors, and 16-bit kinds, driven by case arrays inside the tests. The stored number is in
// English units; system 1 converts on the way in and out, while 0 and 2 pass the number through.
// Texts split differently, since only 0 gives the English one, so system 2 stores as English yet
// is labelled metric. Float results are mostly compared exactly, which works because the expected
// side repeats the same arithmetic and rounding.
struct FloatKind {
    const char* name;
    std::unique_ptr<Float32Converter> (*make)();
    const char* englishText;
    const char* metricText;
    double toEnglish;
    double toMetric;
};

// Each instantiation is a plain function with one common signature, so its address fits the make
// column of the table whatever T is. T must convert to Float32Converter.
template <class T>
std::unique_ptr<Float32Converter> Make() {
    return std::unique_ptr<Float32Converter>(new T());
}

const std::vector<FloatKind>& FloatKinds() {
    // Built on the first call and kept, so the returned reference stays valid. The two factors of
    // a row are reciprocals. Cost kinds run opposite to their measure, because a price is per
    // unit: 100 $/sq m is 9.290304 $/sq ft, while 100 sq m is 1076.39 sq ft.
    static const std::vector<FloatKind> kinds = {
        {"Float32MetersFeet", Make<Float32MetersFeet>, "ft", "m", 3.280839895, 0.3048},
        {"Float32KilometersMilesPerHour", Make<Float32KilometersMilesPerHour>, "mph", "km/h",
         0.6213711922, 1.609344},
        {"Float32CostSquareMeterFoot", Make<Float32CostSquareMeterFoot>, "$/sq ft", "$/sq m",
         0.09290304, 10.76391402},
        {"Float32CostCuMeterYard", Make<Float32CostCuMeterYard>, "$/cu yd", "$/cu m", 0.764554858,
         1.307950619},
        {"Float32CostMeterFoot", Make<Float32CostMeterFoot>, "$/ft", "$/m", 0.3048, 3.280839895},
        {"Float32SquareMetersFeet", Make<Float32SquareMetersFeet>, "sq ft", "sq m", 10.76391402,
         0.09290304},
        {"Float32CuMeterYard", Make<Float32CuMeterYard>, "cu yd", "cu m", 1.307950619,
         0.764554858},
        {"Float32CentimetersInches", Make<Float32CentimetersInches>, "inch", "cm", 0.3937007874,
         2.54},
        {"Float32Converter", Make<Float32Converter>, "", "", 1.0, 1.0},
    };
    return kinds;
}

TEST(Float32Units, EveryKindHasItsTextsAndExactFactors) {
    for (const FloatKind& kind : FloatKinds()) {
        SCOPED_TRACE(kind.name);
        auto unit = kind.make();
        EXPECT_EQ(unit->Value(), 0.0f);
        EXPECT_EQ(std::string(unit->UnitText(0)), kind.englishText);
        EXPECT_EQ(std::string(unit->UnitText(1)), kind.metricText);
        // Any system other than 0 reads as metric for the texts.
        EXPECT_EQ(std::string(unit->UnitText(2)), kind.metricText);
        EXPECT_EQ(std::string(unit->UnitText(-1)), kind.metricText);
        // Extended products of the float and the double factor, not rounded to float.
        const float v = 7.3f;
        // Widening v before the multiplication keeps the expected product in long double. A
        // converter that rounded its result to float would fail this exact comparison.
        EXPECT_EQ(unit->ToEnglish(v), static_cast<long double>(v) * kind.toEnglish);
        EXPECT_EQ(unit->ToMetric(v), static_cast<long double>(v) * kind.toMetric);
    }
}

TEST(Float32Units, CoordinateConvertsAsALength) {
    FCoordinate coordinate(2.5f);
    EXPECT_EQ(coordinate.Value(), 2.5f);
    EXPECT_EQ(std::string(coordinate.UnitText(1)), "m");
    EXPECT_EQ(coordinate.ToMetric(1.0f), static_cast<long double>(1.0f) * 0.3048);
    FCoordinate copy(coordinate);
    EXPECT_EQ(copy.Value(), 2.5f);
    // Deleting through the base of the coordinate line is what the virtual destructor is for.
    std::unique_ptr<FCoordinate> owned(new FCoordinate(1.0f));
    EXPECT_TRUE(std::has_virtual_destructor_v<FCoordinate>);
    // The virtual destructor enters at FCoordinate, not at the length kind below it; giving
    // Float32MetersFeet one fails here.
    EXPECT_FALSE(std::has_virtual_destructor_v<Float32MetersFeet>);
}

TEST(Float32Units, OnlyUnitSystemOneIsMetricForConversions) {
    Float32MetersFeet length;
    length.SetValue(2, 10.0f);  // acts as English
    EXPECT_EQ(length.Value(), 10.0f);
    EXPECT_EQ(length.GetValue(2), 10.0f);
    EXPECT_EQ(length.GetValue(0), 10.0f);
    // The 10 stored through system 2 counts as feet, so reading it as metric gives 3.048.
    EXPECT_EQ(length.GetValue(1), static_cast<float>(10.0L * 0.3048));

    // A metre typed as 1 is stored as 3.280839895 rounded to float; shown again in metres it is
    // that float times 0.3048, rounded: exact only to float precision.
    length.SetValue(1, 1.0f);
    EXPECT_EQ(length.Value(), static_cast<float>(3.280839895));
    EXPECT_EQ(length.GetValue(1),
              static_cast<float>(static_cast<long double>(static_cast<float>(3.280839895)) * 0.3048));
    // The round trip through a float of feet may lose the last bits, hence a tolerance instead of
    // equality with 1.
    EXPECT_NEAR(length.GetValue(1), 1.0f, 1e-6f);
}

TEST(Float32Units, ConvertLeavesTheStoredValueAlone) {
    Float32KilometersMilesPerHour speed;
    speed = 55.0f;
    struct Case {
        int from;
        int to;
        long double expected;
    } cases[] = {
        {0, 0, 50.0L},
        {1, 1, 50.0L},
        {2, 2, 50.0L},
        {0, 1, 50.0L * 1.609344},
        {1, 0, 50.0L * 0.6213711922},
        {2, 0, 50.0L * 0.6213711922},  // to English
        {0, 2, 50.0L * 0.6213711922},  // only 1 is metric as a target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Equal systems return the input untouched, even 2 to 2. Otherwise the target alone picks
        // the factor: 0 to 2 still multiplies by 0.6213711922 and gives about 31.07, although
        // SetValue and GetValue treat both systems as English. The 55 held by the object plays no
        // part and must survive.
        EXPECT_EQ(speed.Convert(c.from, 50.0f, c.to), c.expected);
        EXPECT_EQ(speed.Value(), 55.0f);
    }
}

TEST(Float32Units, AssignmentsCopyTheNumberOnly) {
    Float32MetersFeet length;
    length = 3.25;  // double, rounded to float
    EXPECT_EQ(length.Value(), 3.25f);
    // Unlike 3.25, 0.1 has no exact float form, so the expected value needs the same cast.
    length = 0.1;
    EXPECT_EQ(length.Value(), static_cast<float>(0.1));
    length = 7;  // int
    EXPECT_EQ(length.Value(), 7.0f);

    Float32KilometersMilesPerHour speed;
    speed = 60.0f;
    length = speed;  // the number, not the kind
    EXPECT_EQ(length.Value(), 60.0f);
    EXPECT_EQ(std::string(length.UnitText(1)), "m");
    // The 60 that came from a speed is now read as feet: 60 * 0.3048 = 18.288.
    EXPECT_EQ(length.GetValue(1), static_cast<float>(60.0L * 0.3048));
    // Equality compares the bare numbers across kinds, so 60 ft equals 60 mph.
    EXPECT_TRUE(length == speed);
    // Value() gives a reference to the stored number, and writing through it converts nothing.
    speed.Value() = 61.0f;
    EXPECT_FALSE(length == speed);

    Float32MetersFeet& result = (length = 2.0);
    // Comparing addresses shows that assignment returns the object itself, not a copy.
    EXPECT_EQ(&result, &length);

    FCoordinate coordinate;
    coordinate = 4;
    EXPECT_EQ(coordinate.Value(), 4.0f);
    coordinate = speed;
    EXPECT_EQ(coordinate.Value(), 61.0f);
    FCoordinate& moved = (coordinate += 1.5f);
    EXPECT_EQ(&moved, &coordinate);
    EXPECT_EQ(coordinate.Value(), 62.5f);
    coordinate = 1e10;  // a double beyond float precision is rounded
    EXPECT_EQ(coordinate.Value(), static_cast<float>(1e10));
    EXPECT_EQ(std::string(coordinate.UnitText(0)), "ft");
}

TEST(Float32Units, TheStoredFloatIsAtTheSameOffsetInEveryKind) {
    Float32MetersFeet length;
    length = 12.5f;
    float stored;
    std::memcpy(&stored, reinterpret_cast<const char*>(&length) + Float32Converter::ValueOffset(),
                sizeof stored);
    EXPECT_EQ(stored, 12.5f);
    FCoordinate coordinate(3.0f);
    // The offset counts from the start of the converter part. FCoordinate is polymorphic, so that
    // part need not begin at the object's own address; binding a base reference makes the
    // adjustment.
    Float32MetersFeet& asLength = coordinate;
    std::memcpy(&stored,
                reinterpret_cast<const char*>(&asLength) + Float32Converter::ValueOffset(),
                sizeof stored);
    EXPECT_EQ(stored, 3.0f);
}

TEST(Int16Units, TemperatureTruncatesTowardZero) {
    Int16DegreesCtoF temperature;
    // The row for -17 fixes the order of steps: -17 * 1.8 = -30.6 is cut to -30 before 32 is
    // added, giving 2, whereas cutting the full 1.4 would give 1. Toward metric, 0 becomes -32 * 5
    // / 9 = -17.78 and is cut to -17, where rounding down would give -18.
    struct Case {
        int16_t in;
        int16_t toEnglish;
        int16_t toMetric;
    } cases[] = {
        {-10, 14, -23}, {50, 122, 10}, {0, 32, -17},   {-17, 2, -27},
        {20, 68, -6},   {68, 154, 20}, {32, 89, 0},    {-40, -40, -40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(temperature.ToEnglish(c.in), c.toEnglish);
        EXPECT_EQ(temperature.ToMetric(c.in), c.toMetric);
    }
    EXPECT_EQ(std::string(temperature.UnitText(0)), "deg F");
    EXPECT_EQ(std::string(temperature.UnitText(1)), "deg C");
}

TEST(Int16Units, LengthAndSpeedGoThroughFloatThenTruncate) {
    Int16KilometersMilesPerHour speed;
    Int16MetersFeet length;
    // Fractions are dropped on both sides of zero: 100 km/h is 62.1 mph and gives 62, and -100
    // gives -62. In the 20000 row the low 16 bits of 65616 are 65616 - 65536 = 80.
    struct Case {
        const char* name;
        // Calls go through the base type, so the rows pass only if the conversion is dispatched to
        // the actual kind. The reference binds to the locals above, which must outlive the array.
        const Int16Converter& unit;
        int16_t in;
        int16_t toEnglish;
        int16_t toMetric;
    } cases[] = {
        {"speed 1", speed, 1, 0, 1},
        {"speed 100", speed, 100, 62, 160},
        {"speed -100", speed, -100, -62, -160},
        {"length 10", length, 10, 32, 3},
        {"length -10", length, -10, -32, -3},
        // 20000 m is 65616 ft: only the low 16 bits are kept.
        {"length 20000", length, 20000, static_cast<int16_t>(65616 & 0xFFFF), 6096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.unit.ToEnglish(c.in), c.toEnglish);
        EXPECT_EQ(c.unit.ToMetric(c.in), c.toMetric);
    }
    EXPECT_EQ(std::string(speed.UnitText(3)), "km/h");
    EXPECT_EQ(std::string(length.UnitText(0)), "ft");
}

TEST(Int16Units, GetSetAndValueRefFollowTheUnitSystem) {
    Int16DegreesCtoF temperature;
    EXPECT_EQ(*temperature.ValueRef(), 0);
    // 20 deg C is stored as 20 * 1.8 + 32 = 68, and this pair converts back without loss.
    temperature.SetValue(1, 20);
    EXPECT_EQ(*temperature.ValueRef(), 68);
    EXPECT_EQ(temperature.GetValue(1), 20);
    EXPECT_EQ(temperature.GetValue(0), 68);
    temperature.SetValue(2, 50);  // acts as English
    EXPECT_EQ(*temperature.ValueRef(), 50);
    EXPECT_EQ(temperature.GetValue(2), 50);
    *temperature.ValueRef() = 0;
    // A raw 0 written through ValueRef is 0 deg F, so the metric reading is truncated to -17.
    EXPECT_EQ(temperature.GetValue(1), -17);
    Int16Converter& asBase = (temperature = int16_t{77});
    EXPECT_EQ(&asBase, &temperature);
    EXPECT_EQ(*temperature.ValueRef(), 77);

    // The base kind has no unit: its conversions return the number unchanged and its text is
    // empty.
    Int16Converter plain;
    plain = int16_t{-5};
    EXPECT_EQ(plain.GetValue(1), -5);
    EXPECT_EQ(std::string(plain.UnitText(1)), "");
    EXPECT_EQ(plain.ToEnglish(9), 9);
    // Ties ValueOffset to the real layout: ValueRef must point exactly that many bytes past the
    // start of the object.
    EXPECT_EQ(reinterpret_cast<const char*>(plain.ValueRef()) - reinterpret_cast<const char*>(&plain),
              static_cast<std::ptrdiff_t>(Int16Converter::ValueOffset()));
}

}  // namespace
