// Unit values and converters: the factors, unit texts and truncation rules of every kind.
#include <nobject/units.h>

namespace {

// Conversion factors exactly as the run's stored values were always converted.
constexpr double kFeetPerMeter = 3.280839895;
// The foot is exactly 0.3048 m, while the factor above is the reciprocal cut to ten digits. The
// two are not exact inverses, so a value converted there and back can differ in its last bits.
constexpr double kMetersPerFoot = 0.3048;
constexpr double kMphPerKmh = 0.6213711922;
constexpr double kKmhPerMph = 1.609344;
constexpr double kSquareFeetPerSquareMeter = 10.76391402;
constexpr double kSquareMetersPerSquareFoot = 0.09290304;
constexpr double kCubicYardsPerCubicMeter = 1.307950619;
constexpr double kCubicMetersPerCubicYard = 0.764554858;
constexpr double kInchesPerCentimeter = 0.3937007874;
constexpr double kCentimetersPerInch = 2.54;
constexpr double kFahrenheitPerCelsius = 1.8;
constexpr double kCelsiusPerFahrenheit = 0.5555555555555556;

// Zero picks the English text and any other value the metric one. GetValue and SetValue test for
// exactly 1 instead, so text and number agree for 0 and 1 and for no other argument.
const char* PickText(int metric, const char* english, const char* metricText) {
    return metric == 0 ? english : metricText;
}

// The float widened and multiplied in extended precision; the caller rounds when it stores.
long double Scale(float value, double factor) {
    // The cast belongs on the operand: a plain float times double is a double product, and
    // widening it afterwards would not bring back the bits already rounded away.
    return static_cast<long double>(value) * factor;
}

// The 16-bit length and speed rule: the product rounded to a 32-bit float, that float truncated
// toward zero, the low 16 bits kept.
int16_t ScaleTruncated(int16_t value, double factor) {
    // Rounding to float comes before truncating: a product that misses a whole number by a hair,
    // because the factor is inexact, becomes that whole number instead of losing one.
    const float product = static_cast<float>(static_cast<long double>(value) * factor);
    // The detour through 32 bits keeps the conversion defined when the product exceeds 16 bits.
    // 20000 m gives 65616.8, truncated to 65616, and its low 16 bits are 80.
    return static_cast<int16_t>(static_cast<int32_t>(product));
}

}  // namespace

// ---- Float32Converter ----------------------------------------------------------------------------

const char* Float32Converter::UnitText(int) const { return ""; }
// Without a unit both directions hand the number back, so GetValue, SetValue and Convert need no
// special case for the plain converter.
long double Float32Converter::ToEnglish(float value) const { return value; }
long double Float32Converter::ToMetric(float value) const { return value; }

// Plain assignment takes the number as already being in the stored, English unit. Metric input has
// to go through SetValue with units 1.
Float32Converter& Float32Converter::operator=(float value) {
    theValue = value;
    return *this;
}

Float32Converter& Float32Converter::operator=(double value) {
    theValue = static_cast<float>(value);
    return *this;
}

Float32Converter& Float32Converter::operator=(int value) {
    theValue = static_cast<float>(value);
    return *this;
}

// Copies the number alone. The target keeps its own unit texts and factors, and nothing is
// converted between two kinds.
Float32Converter& Float32Converter::operator=(const Float32Converter& other) {
    theValue = other.theValue;
    return *this;
}

// theValue is held in English units, so metric is computed on each read and the stored number
// stays as it is. A length of 11.48 ft read with units 1 gives 11.48 x 0.3048 = 3.499 m.
float Float32Converter::GetValue(int units) const {
    return units == 1 ? static_cast<float>(ToMetric(theValue)) : theValue;
}

void Float32Converter::SetValue(int units, float value) {
    theValue = units == 1 ? static_cast<float>(ToEnglish(value)) : value;
}

// Converts the argument, not theValue; the object supplies just the factors of its kind. Once the
// two units differ, toUnits alone decides the direction: 100 km/h from units 1 to units 0 gives
// 62.14 mph.
long double Float32Converter::Convert(int fromUnits, float value, int toUnits) const {
    if (fromUnits == toUnits) return value;
    return toUnits == 1 ? ToMetric(value) : ToEnglish(value);
}

std::size_t Float32Converter::ValueOffset() {
    // The distance is measured on a real object, made at the first call and then reused, because
    // offsetof is guaranteed for standard-layout classes only.
    static const Float32Converter probe;
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&probe.theValue) -
                                    reinterpret_cast<const char*>(&probe));
}

// ---- Float32 kinds -------------------------------------------------------------------------------

#define RKV_FLOAT32_UNIT(Class, englishText, metricText, toEnglishFactor, toMetricFactor)          \
    const char* Class::UnitText(int metric) const {                                                \
        return PickText(metric, englishText, metricText);                                          \
    }                                                                                              \
    long double Class::ToEnglish(float value) const { return Scale(value, toEnglishFactor); }      \
    long double Class::ToMetric(float value) const { return Scale(value, toMetricFactor); }

// In each row the factor to English comes first and the factor to metric second. For costs the
// pair is swapped against the plain quantity, since the unit is in the denominator: $10 per sq m x
// 0.0929 sq m per sq ft is $0.929 per sq ft.
RKV_FLOAT32_UNIT(Float32MetersFeet, "ft", "m", kFeetPerMeter, kMetersPerFoot)
RKV_FLOAT32_UNIT(Float32KilometersMilesPerHour, "mph", "km/h", kMphPerKmh, kKmhPerMph)
RKV_FLOAT32_UNIT(Float32CostSquareMeterFoot, "$/sq ft", "$/sq m", kSquareMetersPerSquareFoot,
                 kSquareFeetPerSquareMeter)
RKV_FLOAT32_UNIT(Float32CostCuMeterYard, "$/cu yd", "$/cu m", kCubicMetersPerCubicYard,
                 kCubicYardsPerCubicMeter)
RKV_FLOAT32_UNIT(Float32CostMeterFoot, "$/ft", "$/m", kMetersPerFoot, kFeetPerMeter)
RKV_FLOAT32_UNIT(Float32SquareMetersFeet, "sq ft", "sq m", kSquareFeetPerSquareMeter,
                 kSquareMetersPerSquareFoot)
RKV_FLOAT32_UNIT(Float32CuMeterYard, "cu yd", "cu m", kCubicYardsPerCubicMeter,
                 kCubicMetersPerCubicYard)
RKV_FLOAT32_UNIT(Float32CentimetersInches, "inch", "cm", kInchesPerCentimeter, kCentimetersPerInch)

#undef RKV_FLOAT32_UNIT

Float32MetersFeet& Float32MetersFeet::operator=(double feet) {
    // The number assignments are repeated in this class because its own implicit copy assignment
    // hides the ones inherited from the base.
    theValue = static_cast<float>(feet);
    return *this;
}

Float32MetersFeet& Float32MetersFeet::operator=(float feet) {
    theValue = feet;
    return *this;
}

FCoordinate& FCoordinate::operator=(double value) {
    theValue = static_cast<float>(value);
    return *this;
}

FCoordinate& FCoordinate::operator=(float value) {
    theValue = value;
    return *this;
}

FCoordinate& FCoordinate::operator=(int value) {
    theValue = static_cast<float>(value);
    return *this;
}

// The offset is added to the stored number unconverted, so it has to be in the stored unit as
// well.
FCoordinate& FCoordinate::operator+=(float offset) {
    theValue += offset;
    return *this;
}

// ---- Int16Converter ------------------------------------------------------------------------------

const char* Int16Converter::UnitText(int) const { return ""; }
int16_t Int16Converter::ToEnglish(int16_t value) const { return value; }
int16_t Int16Converter::ToMetric(int16_t value) const { return value; }

Int16Converter& Int16Converter::operator=(int16_t value) {
    theValue = value;
    return *this;
}

int16_t Int16Converter::GetValue(int units) const {
    return units == 1 ? ToMetric(theValue) : theValue;
}

// Each conversion truncates, so metric input may not read back unchanged: 10 m is stored as 32 ft
// (32.8 cut), and 32 ft reads as 9 m (9.75 cut).
void Int16Converter::SetValue(int units, int16_t value) {
    theValue = units == 1 ? ToEnglish(value) : value;
}

std::size_t Int16Converter::ValueOffset() {
    static const Int16Converter probe;
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&probe.theValue) -
                                    reinterpret_cast<const char*>(&probe));
}

// ---- Int16 kinds ---------------------------------------------------------------------------------

const char* Int16MetersFeet::UnitText(int metric) const { return PickText(metric, "ft", "m"); }
int16_t Int16MetersFeet::ToEnglish(int16_t value) const {
    return ScaleTruncated(value, kFeetPerMeter);
}
int16_t Int16MetersFeet::ToMetric(int16_t value) const {
    return ScaleTruncated(value, kMetersPerFoot);
}

const char* Int16KilometersMilesPerHour::UnitText(int metric) const {
    return PickText(metric, "mph", "km/h");
}
int16_t Int16KilometersMilesPerHour::ToEnglish(int16_t value) const {
    return ScaleTruncated(value, kMphPerKmh);
}
int16_t Int16KilometersMilesPerHour::ToMetric(int16_t value) const {
    return ScaleTruncated(value, kKmhPerMph);
}

const char* Int16DegreesCtoF::UnitText(int metric) const {
    return PickText(metric, "deg F", "deg C");
}

int16_t Int16DegreesCtoF::ToEnglish(int16_t celsius) const {
    // The product is truncated before 32 is added, which matters below zero: -1 C gives -1.8, cut
    // to -1, hence 31 F, whereas cutting the sum 30.2 would give 30.
    const auto product = static_cast<int32_t>(static_cast<long double>(celsius) * kFahrenheitPerCelsius);
    return static_cast<int16_t>(product + 32);
}

int16_t Int16DegreesCtoF::ToMetric(int16_t fahrenheit) const {
    // The offset comes off first, in 32 bits, so even the lowest 16-bit input cannot overflow. 68
    // F gives 36 x 0.5556 = 20 C, and 70 F gives 21.1, cut to 21.
    const int32_t above = static_cast<int32_t>(fahrenheit) - 32;
    return static_cast<int16_t>(
        static_cast<int32_t>(static_cast<long double>(above) * kCelsiusPerFahrenheit));
}
