// The constant calculator: value classes, promotion, results and their type ids, and the
// refusals (mixed operands, floating remainders, division by zero, values that are no numbers).
#include <odquery/odoqlcalculator.h>
#include <odquery/odoqlhandle.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A constant of a type id over a copy of value's bytes (not owning: the test keeps the bytes).
struct Constant {
    // T fixes how many bytes are kept, and nothing checks typeId against it, so the two must
    // agree: in this test 2 goes with int32_t, 26 with int64_t and 3 with double. That is why the
    // rows spell out int32_t{7} and the like.
    template <typename T>
    Constant(char typeId, T value) : bytes(sizeof value) {
        std::memcpy(bytes.data(), &value, sizeof value);
        handle = std::make_unique<OdOqlBaseTypeHandle>(bytes.data(), typeId, nullptr, nullptr, 0);
    }
    // Must stay declared before handle: members are destroyed in reverse order, so the handle goes
    // while the bytes it points to still exist.
    std::vector<unsigned char> bytes;
    std::unique_ptr<OdOqlBaseTypeHandle> handle;
};

using Operation = OdOqlBaseTypeHandle* (OdOqlCalculator::*)();

// One row of the folding table. In rows with a status other than 0, resultType and result are only
// fillers, since the loop leaves them before comparing values.
struct Case {
    const char* name;
    Constant a, b;
    Operation op;
    int status;        // the calculator's Status afterwards
    char resultType;   // when status is 0
    std::vector<unsigned char> result;
};

// The parentheses in the vector's construction matter: they ask for sizeof v elements, where
// braces would make a single element holding that number.
template <typename T>
std::vector<unsigned char> Bytes(T v) {
    std::vector<unsigned char> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

TEST(OqlCalculator, FoldsByValueClass) {
    using C = OdOqlCalculator;
    const std::vector<unsigned char> yes{1}, no{0};
    // Results are compared byte by byte, so the floating rows use values that are exact in binary,
    // such as 1.5 - 0.25 = 1.25. The smaller types come out as id 2: short -3 times byte 200 gives
    // the int32_t -600. The largest int32_t plus 1 gives the smallest one, with status 0.
    Case cases[] = {
        {"7 / 2", {2, int32_t{7}}, {2, int32_t{2}}, &C::Divide, 0, 2, Bytes(int32_t{3})},
        {"-7 / 2 truncates", {2, int32_t{-7}}, {2, int32_t{2}}, &C::Divide, 0, 2,
         Bytes(int32_t{-3})},
        {"7.0 / 2.0", {3, 7.0}, {3, 2.0}, &C::Divide, 0, 3, Bytes(3.5)},
        {"7 / 2.0 mixes", {2, int32_t{7}}, {3, 2.0}, &C::Divide, -3042, 0, {}},
        {"7 mod 0", {2, int32_t{7}}, {2, int32_t{0}}, &C::Modulo, -3041, 0, {}},
        {"7 / 0", {2, int32_t{7}}, {2, int32_t{0}}, &C::Divide, -3041, 0, {}},
        {"7.0 / 0.0", {3, 7.0}, {3, 0.0}, &C::Divide, -3041, 0, {}},
        {"7.0 mod 2.0", {3, 7.0}, {3, 2.0}, &C::Modulo, -3042, 0, {}},
        {"64 bits plus 32", {26, int64_t{1} << 40}, {2, int32_t{5}}, &C::Plus, 0, 26,
         Bytes((int64_t{1} << 40) + 5)},
        {"short times byte", {1, int16_t{-3}}, {10, uint8_t{200}}, &C::Multiply, 0, 2,
         Bytes(int32_t{-600})},
        {"wraps around", {2, std::numeric_limits<int32_t>::max()}, {2, int32_t{1}}, &C::Plus, 0,
         2, Bytes(std::numeric_limits<int32_t>::min())},
        {"float minus double", {4, 1.5f}, {3, 0.25}, &C::Minus, 0, 3, Bytes(1.25)},
        {"true and false", {27, uint8_t{1}}, {27, uint8_t{0}}, &C::And, 0, 27, no},
        {"true or false", {27, uint8_t{1}}, {27, uint8_t{0}}, &C::Or, 0, 27, yes},
        {"1 = 1", {2, int32_t{1}}, {2, int32_t{1}}, &C::Equal, 0, 27, yes},
        {"1 = 2", {2, int32_t{1}}, {2, int32_t{2}}, &C::Equal, 0, 27, no},
        {"2 >= 2", {2, int32_t{2}}, {2, int32_t{2}}, &C::GreaterEqual, 0, 27, yes},
        {"2.5 < 1.0", {3, 2.5}, {3, 1.0}, &C::Less, 0, 27, no},
        {"unsigned word <= long", {5, uint16_t{65535}}, {2, int32_t{70000}}, &C::LessEqual, 0, 27,
         yes},
        {"64 bits > 64 bits", {26, int64_t{-1}}, {26, int64_t{-2}}, &C::Greater, 0, 27, yes},
        {"3 != 3", {2, int32_t{3}}, {2, int32_t{3}}, &C::NotEqual, 0, 27, no},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdOqlCalculator calc(nullptr);
        // Two refusals share -3042 but arise at different places. For 7 / 2.0 the operands already
        // disagree, so SetOperands returns it. For 7.0 mod 2.0 both are doubles and are accepted
        // with 0, and Modulo itself refuses. A Modulo row with mixed operands would need this
        // condition changed.
        ASSERT_EQ(calc.SetOperands(c.a.handle.get(), c.b.handle.get()),
                  c.status == -3042 && c.op != &C::Modulo ? -3042 : 0);
        // The operation is called even after SetOperands has refused the pair, and must then
        // return null and leave the status at -3042. A result belongs to the caller, hence the
        // unique_ptr.
        std::unique_ptr<OdOqlBaseTypeHandle> result((calc.*c.op)());
        EXPECT_EQ(calc.GetStatus(), c.status);
        if (c.status != 0) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetTypeId(), c.resultType);
        EXPECT_EQ(result->GetAutoDelete(), 1);
        const auto* data = static_cast<const unsigned char*>(result->GetVoidPtr());
        // Only as many bytes as the row lists are read from the result; the type id checked above
        // vouches for its width.
        EXPECT_EQ(std::vector<unsigned char>(data, data + c.result.size()), c.result);
    }
}

TEST(OqlCalculator, ValuesThatAreNoNumbersAreNeverFolded) {
    OdString text("7");
    OdOqlBaseTypeHandle a(&text, 11, nullptr, nullptr, 0);
    OdOqlBaseTypeHandle b(&text, 11, nullptr, nullptr, 0);
    OdOqlCalculator calc(nullptr);
    ASSERT_EQ(calc.SetOperands(&a, &b), 0);  // both class 0
    EXPECT_EQ(calc.GetClass(), 0);
    EXPECT_EQ(calc.Equal(), nullptr);
    EXPECT_EQ(calc.GetStatus(), -3042);
    // Setting the operands again brings the status back from -3042 to 0. Without this the check
    // after And could not show that And leaves the status alone. It also shows that a null result
    // can come with status 0, so callers must test the pointer too.
    EXPECT_EQ(calc.SetOperands(&a, &b), 0);
    EXPECT_EQ(calc.And(), nullptr);  // and/or only on integers, status unchanged
    EXPECT_EQ(calc.GetStatus(), 0);
    EXPECT_EQ(calc.SetOperands(&a, nullptr), -3042);
}

TEST(OqlCalculator, NothingBeforeOperandsAndSecondOperandsOfTheirOwn) {
    OdOqlCalculator calc(nullptr);
    EXPECT_EQ(calc.Plus(), nullptr);  // not ready
    EXPECT_EQ(calc.Less(), nullptr);
    EXPECT_EQ(calc.GetStatus(), 0);

    Constant ten(2, int32_t{10});
    // The second operand is given as a plain number here, so 10 - 4 gives 6. The pair outlives the
    // operation: after SwapOperands the same two values give 4 - 10 = -6 without being set again.
    ASSERT_EQ(calc.SetOperandInt(ten.handle.get(), 4), 0);
    std::unique_ptr<OdOqlBaseTypeHandle> r(calc.Minus());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(r->GetVoidPtr()), 6);
    calc.SwapOperands();
    r.reset(calc.Minus());
    EXPECT_EQ(*static_cast<int32_t*>(r->GetVoidPtr()), -6);

    // A 64-bit second operand lifts the 32-bit ten to its width, so the sum has type id 26 and
    // keeps the bit above the 32-bit range.
    ASSERT_EQ(calc.SetOperandInt64(ten.handle.get(), int64_t{1} << 33), 0);
    r.reset(calc.Plus());
    EXPECT_EQ(r->GetTypeId(), 26);
    EXPECT_EQ(*static_cast<int64_t*>(r->GetVoidPtr()), (int64_t{1} << 33) + 10);

    EXPECT_EQ(calc.SetOperandFloat(ten.handle.get(), 2.0), -3042);  // an integer and a double
    Constant half(3, 0.5);
    ASSERT_EQ(calc.SetOperandFloat(half.handle.get(), 2.0), 0);
    r.reset(calc.Multiply());
    EXPECT_EQ(r->GetTypeId(), 3);
    EXPECT_EQ(*static_cast<double*>(r->GetVoidPtr()), 1.0);
}

}  // namespace
