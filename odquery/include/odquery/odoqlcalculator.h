// The constant calculator: folds arithmetic, comparisons and and/or over constant basic values
// held by base-type handles.
//
// Operands load by type id into a value class: 0, 1, 2, 5, 6, 7, 8, 10 and 27 (a boolean,
// 1 when non-zero) as 32-bit integers (class 1), 26 as 64-bit integers (class 2), 3 and 4 as
// doubles (class 3); any other type id (strings, dates ...) is class 0 and never folded. A 64-bit
// integer widens a 32-bit one; an integer never mixes with a floating-point number. Results:
// arithmetic gives type id 2, 26 or 3 by class; comparisons and and/or one byte of type id 27.
// Failures leave Status -3042 (unsupported or mixed operands, a floating-point remainder) or
// -3041 (division by zero) and give no handle.
#pragma once

#include <odquery/odquery_export.h>

#include <cstdint>

class OdBase;
class OdOqlHandle;
class OdOqlBaseTypeHandle;

class ODQUERY_EXPORT OdOqlCalculator {
public:
    explicit OdOqlCalculator(OdBase* base);
    OdOqlCalculator(const OdOqlCalculator&) = delete;
    OdOqlCalculator& operator=(const OdOqlCalculator&) = delete;

    // Status: 0, or -3042 for a missing operand or a mixed integer and floating pair.
    int SetOperands(OdOqlHandle* a, OdOqlHandle* b);
    int SetOperandInt(OdOqlHandle* a, int32_t n);
    int SetOperandInt64(OdOqlHandle* a, int64_t n);
    int SetOperandFloat(OdOqlHandle* a, double x);
    void SwapOperands();

    // Each a new owning base-type handle over the result (the caller owns it), or null.
    OdOqlBaseTypeHandle* Plus();
    OdOqlBaseTypeHandle* Minus();
    OdOqlBaseTypeHandle* Multiply();
    OdOqlBaseTypeHandle* Divide();
    OdOqlBaseTypeHandle* Modulo();
    OdOqlBaseTypeHandle* Equal();
    OdOqlBaseTypeHandle* NotEqual();
    OdOqlBaseTypeHandle* Less();
    OdOqlBaseTypeHandle* LessEqual();
    OdOqlBaseTypeHandle* Greater();
    OdOqlBaseTypeHandle* GreaterEqual();
    OdOqlBaseTypeHandle* And();
    OdOqlBaseTypeHandle* Or();

    int GetStatus() const { return Status; }
    int GetClass() const { return Class; }

private:
    enum Op { kPlus, kMinus, kMultiply, kDivide, kModulo };
    enum Cmp { kEq, kNe, kLt, kLe, kGt, kGe };

    // Loads operand a (first) or b by its type id.
    void Load(OdOqlHandle* h, bool first);
    void Promote();
    // a as first operand, the number given in its class as second.
    int SetFirstAndNumber(OdOqlHandle* a, int32_t i, int64_t w, double f, char typeId,
                          int32_t cls);
    OdOqlBaseTypeHandle* Arithmetic(Op op);
    OdOqlBaseTypeHandle* Compare(Cmp cmp);
    OdOqlBaseTypeHandle* Logic(bool isAnd);
    // The result handle over a new buffer of size bytes with type id (null after a failure).
    OdOqlBaseTypeHandle* MakeResult(char typeId, const void* bytes, int32_t size);

    OdBase* Base;
    int32_t Status = 0;
    int32_t Ready = 0;
    int32_t IntA = 0, IntB = 0;
    int64_t Int64A = 0, Int64B = 0;
    double FloatA = 0, FloatB = 0;
    void* DataA = nullptr;
    void* DataB = nullptr;
    char TypeA = 100, TypeB = 100;
    int32_t ClassA = 0, ClassB = 0, Class = 0;
    void* Result = nullptr;
    char ResultType = 100;
    int32_t ResultSize = 0;
};
