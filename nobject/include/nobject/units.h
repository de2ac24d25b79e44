#pragma once
// Unit values and converters: every length, speed, cost and temperature of a run is stored in the
// English system (feet, miles per hour, dollars per foot / square foot / cubic yard, degrees
// Fahrenheit). A unit value holds one number in that stored unit and knows, through three virtual
// operations, its unit texts and its two conversions. The same classes serve as plain converters: a
// table or dialog makes one on the stack only to ask for a unit text or to convert a number.
//
// Unit system: an int, 0 English, 1 metric. The conversions (GetValue, SetValue, Convert) treat
// exactly 1 as metric; UnitText treats every value other than 0 as metric.
//
// Two families: Float32Converter (a 32-bit float; conversions in extended precision, the caller
// rounds when it stores) and Int16Converter (a signed 16-bit integer; conversions truncate toward
// zero). Derived classes add no data. Where a class is a value type of the run database, its one
// stored member is the number (member 0 of the family's base); identity and registration come with
// the run's class descriptions, not from here.
#include <cstddef>
#include <cstdint>

// ---- 32-bit float family -------------------------------------------------------------------------

// A float in the stored unit; converts nothing and has empty unit texts. A new instance holds 0.0.
class Float32Converter {
public:
    Float32Converter() = default;
    Float32Converter(const Float32Converter&) = default;

    // Virtual operations, in this slot order.
    // The unit text: the English text when metric is 0, else the metric text. A constant string.
    virtual const char* UnitText(int metric) const;
    // value taken as metric, converted to the English unit (extended precision, not rounded).
    virtual long double ToEnglish(float value) const;
    // value taken as English, converted to the metric unit (extended precision, not rounded).
    virtual long double ToMetric(float value) const;

    // The stored float, for reading or assignment.
    float& Value() { return theValue; }
    float Value() const { return theValue; }

    // Assignments store the number in the stored unit: a float as is, a double rounded to float, an
    // int converted to float; another unit value of the family gives its stored float only (this
    // object keeps its own class and so its own conversions). Each returns this object.
    Float32Converter& operator=(float value);
    Float32Converter& operator=(double value);
    Float32Converter& operator=(int value);
    Float32Converter& operator=(const Float32Converter& other);

    // Exact comparison of the two stored floats.
    bool operator==(const Float32Converter& other) const { return theValue == other.theValue; }

    // The value in the given unit system: ToMetric(stored value) rounded to float when units is 1,
    // otherwise the stored value.
    float GetValue(int units) const;
    // Stores ToEnglish(value) rounded to float when units is 1, otherwise value.
    void SetValue(int units, float value);
    // Converts value between unit systems without touching the stored value: unchanged when
    // fromUnits equals toUnits, else ToMetric(value) when toUnits is 1, else ToEnglish(value).
    long double Convert(int fromUnits, float value, int toUnits) const;

    // Byte offset of the stored float inside any object of the family (the stored member 0).
    static std::size_t ValueOffset();

    // A plain value: copied and destroyed as such, never deleted through a base pointer (FCoordinate
    // alone has a virtual destructor).
protected:
    float theValue = 0.0f;
};

// Declares the three virtual operations and takes over the assignments of the base, which a
// derived class would otherwise hide behind its own implicit copy assignment.
#define RKV_FLOAT32_UNIT_OPERATIONS                                \
    const char* UnitText(int metric) const override;               \
    long double ToEnglish(float value) const override;             \
    long double ToMetric(float value) const override;              \
    using Float32Converter::operator=

// Length: "ft" / "m".
class Float32MetersFeet : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
    Float32MetersFeet() = default;
    Float32MetersFeet(const Float32MetersFeet&) = default;
    Float32MetersFeet& operator=(const Float32MetersFeet&) = default;
    // A length in feet kept as a 32-bit float; returns this length value.
    Float32MetersFeet& operator=(double feet);
    Float32MetersFeet& operator=(float feet);
};

// A coordinate of a stored point: a length, and the only class of the family with a virtual
// destructor.
class FCoordinate : public Float32MetersFeet {
public:
    FCoordinate() = default;
    // The value taken as it is.
    FCoordinate(float value) { theValue = value; }
    FCoordinate(const FCoordinate& other) = default;
    virtual ~FCoordinate() = default;

    using Float32Converter::operator=;
    FCoordinate& operator=(const FCoordinate& other) = default;
    FCoordinate& operator=(double value);
    FCoordinate& operator=(float value);
    FCoordinate& operator=(int value);
    // Adds to the stored value; returns this coordinate.
    FCoordinate& operator+=(float offset);
};

// Speed: "mph" / "km/h".
class Float32KilometersMilesPerHour : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

// Cost per area: "$/sq ft" / "$/sq m".
class Float32CostSquareMeterFoot : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

// Cost per volume: "$/cu yd" / "$/cu m".
class Float32CostCuMeterYard : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

// Cost per length: "$/ft" / "$/m".
class Float32CostMeterFoot : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

// Area: "sq ft" / "sq m"; shown in tables, never stored.
class Float32SquareMetersFeet : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

// Volume: "cu yd" / "cu m"; shown in tables, never stored.
class Float32CuMeterYard : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

// Small length (print margins): "inch" / "cm"; never stored.
class Float32CentimetersInches : public Float32Converter {
public:
    RKV_FLOAT32_UNIT_OPERATIONS;
};

#undef RKV_FLOAT32_UNIT_OPERATIONS

// ---- 16-bit integer family -----------------------------------------------------------------------

// A signed 16-bit integer in the stored unit; converts nothing and has empty unit texts. A new
// instance holds 0. There is no Convert in this family.
class Int16Converter {
public:
    Int16Converter() = default;
    Int16Converter(const Int16Converter&) = default;
    Int16Converter& operator=(const Int16Converter&) = default;

    // Virtual operations, in this slot order; see Float32Converter.
    virtual const char* UnitText(int metric) const;
    virtual int16_t ToEnglish(int16_t value) const;
    virtual int16_t ToMetric(int16_t value) const;

    // Stores value as is; returns this object.
    Int16Converter& operator=(int16_t value);

    // The address of the stored 16-bit value (in the stored unit), for reading or assignment.
    int16_t* ValueRef() { return &theValue; }
    const int16_t* ValueRef() const { return &theValue; }

    // ToMetric(stored value) when units is 1, otherwise the stored value.
    int16_t GetValue(int units) const;
    // Stores ToEnglish(value) when units is 1, otherwise value.
    void SetValue(int units, int16_t value);

    // Byte offset of the stored integer inside any object of the family (the stored member 0).
    static std::size_t ValueOffset();

protected:
    int16_t theValue = 0;
};

#define RKV_INT16_UNIT_OPERATIONS                                  \
    const char* UnitText(int metric) const override;               \
    int16_t ToEnglish(int16_t value) const override;               \
    int16_t ToMetric(int16_t value) const override;                \
    using Int16Converter::operator=

// Length for table-header placeholders: "ft" / "m"; the product, rounded to float, truncated.
class Int16MetersFeet : public Int16Converter {
public:
    RKV_INT16_UNIT_OPERATIONS;
};

// Speed for table-header placeholders: "mph" / "km/h"; truncated like Int16MetersFeet.
class Int16KilometersMilesPerHour : public Int16Converter {
public:
    RKV_INT16_UNIT_OPERATIONS;
};

// Air temperature: "deg F" / "deg C". ToEnglish(c) = trunc(c * 1.8) + 32;
// ToMetric(f) = trunc((f - 32) * 0.5555555555555556). The round trip is not exact: 0 F gives -17 C,
// -17 C gives 2 F.
class Int16DegreesCtoF : public Int16Converter {
public:
    RKV_INT16_UNIT_OPERATIONS;
};

#undef RKV_INT16_UNIT_OPERATIONS
