// The constant calculator.
#include <odquery/odoqlcalculator.h>

#include <odquery/odoqlhandle.h>

#include <odcore/odbase.h>

#include <odtypes/odtypemgr.h>

#include <cstring>

namespace {

constexpr int kCalculation = -3042;  // "error in value based calculations"
constexpr int kDivisionByZero = -3041;
// Results are created in these four type ids alone, though Load reads more kinds of operand.
constexpr char kLong = 2, kDouble = 3, kInt64 = 26, kBoolean = 27;

// Copying bytes keeps the read valid for data that is not aligned for T; T must be trivially
// copyable.
template <typename T>
T Read(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Two's complement arithmetic on 32 bits without overflow in the host's signed type.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

OdOqlCalculator::OdOqlCalculator(OdBase* base) : Base(base) {}

// Sets one operand's class: 1 for a value in the 32-bit field, 2 for the 64-bit field, 3 for the
// double, 0 when nothing could be read. Class 0 sets no error here. Two such operands pass Promote
// as equal, and Arithmetic or Compare then reports kCalculation.
void OdOqlCalculator::Load(OdOqlHandle* h, bool first) {
    int32_t& i = first ? IntA : IntB;
    int64_t& w = first ? Int64A : Int64B;
    double& f = first ? FloatA : FloatB;
    int32_t& cls = first ? ClassA : ClassB;
    void* data = h->GetVoidPtr();
    const char typeId = h->GetTypeId();
    (first ? DataA : DataB) = data;
    (first ? TypeA : TypeB) = typeId;
    // Clearing comes before the null test, so an operand without data cannot keep the value of an
    // earlier pair.
    i = 0;
    w = 0;
    f = 0;
    cls = 0;
    if (!data) return;
    switch (typeId) {
    case 0: i = Read<int8_t>(data); cls = 1; break;
    case 1: i = Read<int16_t>(data); cls = 1; break;
    case 2: case 6: case 7: case 8: i = Read<int32_t>(data); cls = 1; break;
    // Reading this as unsigned keeps 65535 positive; int16_t would make it -1.
    case 5: i = Read<uint16_t>(data); cls = 1; break;
    case 10: i = Read<uint8_t>(data); cls = 1; break;
    // Any nonzero byte becomes 1, so booleans stored as 1 and 255 compare equal.
    case 27: i = Read<uint8_t>(data) != 0 ? 1 : 0; cls = 1; break;
    case 3: f = Read<double>(data); cls = 3; break;
    // Widening is exact but does not restore lost digits: a float 0.1 becomes about 0.1000000015
    // and is not equal to the double 0.1.
    case 4: f = Read<float>(data); cls = 3; break;
    case 26: w = Read<int64_t>(data); cls = 2; break;
    default: break;
    }
}

// Brings both operands to one class. A 32-bit integer is widened to meet a 64-bit one, but
// integers are not converted to double: 1 with 1.0 ends in kCalculation, as does a class 0 operand
// beside a readable one.
void OdOqlCalculator::Promote() {
    if (ClassA == ClassB) {
        Class = ClassA;
    } else if (ClassA == 2 && ClassB == 1) {
        Int64B = IntB;
        Class = 2;
    } else if (ClassA == 1 && ClassB == 2) {
        Int64A = IntA;
        Class = 2;
    } else {
        Status = kCalculation;
    }
}

int OdOqlCalculator::SetOperands(OdOqlHandle* a, OdOqlHandle* b) {
    Status = 0;
    if (!a || !b) return Status = kCalculation;
    Load(a, true);
    Load(b, false);
    Promote();
    if (Status == 0) Ready = 1;
    return Status;
}

// The caller must put the number in the field that cls selects (1: i, 2: w, 3: f), since nothing
// here compares the two.
int OdOqlCalculator::SetFirstAndNumber(OdOqlHandle* a, int32_t i, int64_t w, double f,
                                       char typeId, int32_t cls) {
    Status = 0;
    if (!a) return Status = kCalculation;
    Load(a, true);
    IntB = i, Int64B = w, FloatB = f, TypeB = typeId, ClassB = cls;
    Promote();
    if (Status == 0) Ready = 1;
    return Status;
}

int OdOqlCalculator::SetOperandInt(OdOqlHandle* a, int32_t n) {
    return SetFirstAndNumber(a, n, 0, 0, kLong, 1);
}

int OdOqlCalculator::SetOperandInt64(OdOqlHandle* a, int64_t n) {
    return SetFirstAndNumber(a, 0, n, 0, kInt64, 2);
}

// Works with handles holding a double or float; one holding an integer fails in Promote.
int OdOqlCalculator::SetOperandFloat(OdOqlHandle* a, double x) {
    return SetFirstAndNumber(a, 0, 0, x, kDouble, 3);
}

// Class, Status and Ready hold for the pair as a whole, so they stay as they are. After a swap, 7
// minus 2 is computed as 2 minus 7.
void OdOqlCalculator::SwapOperands() {
    std::swap(IntA, IntB);
    std::swap(Int64A, Int64B);
    std::swap(FloatA, FloatB);
    std::swap(DataA, DataB);
    std::swap(TypeA, TypeB);
    std::swap(ClassA, ClassB);
}

OdOqlBaseTypeHandle* OdOqlCalculator::MakeResult(char typeId, const void* bytes, int32_t size) {
    // An error sticks until the next set call: after a division by zero, Plus on the same operands
    // also returns null.
    if (Status != 0) return nullptr;
    OdTypeMgr* types = Base ? Base->GetTypeMgr() : nullptr;
    void* buffer = types ? types->Create(typeId, 1) : OdTypeMgr().Create(typeId, 1);
    if (!buffer) {
        Status = kCalculation;
        return nullptr;
    }
    // The size must fit what Create allocated for typeId, so the callers pair each id with a value
    // of matching width.
    std::memcpy(buffer, bytes, static_cast<size_t>(size));
    Result = buffer;
    ResultType = typeId;
    ResultSize = size;
    return new OdOqlBaseTypeHandle(buffer, typeId, Base, nullptr, 1);
}

// A zero divisor in any class breaks out of the outer switch and reaches the kDivisionByZero line
// at the end; the other cases return before it.
OdOqlBaseTypeHandle* OdOqlCalculator::Arithmetic(Op op) {
    if (!Ready) return nullptr;
    const bool divides = op == kDivide || op == kModulo;
    switch (Class) {
    case 1: {
        if (divides && IntB == 0) break;
        // In 64 bits no 32-bit operation can overflow: the largest product is 2^62. Wrap then
        // keeps the low 32 bits, so 2147483647 + 1 gives -2147483648.
        const int64_t a = IntA, b = IntB;
        int32_t r = 0;
        switch (op) {
        case kPlus: r = Wrap(a + b); break;
        case kMinus: r = Wrap(a - b); break;
        case kMultiply: r = Wrap(a * b); break;
        case kDivide: r = Wrap(a / b); break;  // -2^31 / -1 wraps
        case kModulo: r = Wrap(a % b); break;
        }
        return MakeResult(kLong, &r, sizeof r);
    }
    case 2: {
        if (divides && Int64B == 0) break;
        // Unsigned arithmetic wraps by definition where signed overflow is undefined, so INT64_MAX
        // + 1 gives INT64_MIN.
        const uint64_t a = static_cast<uint64_t>(Int64A), b = static_cast<uint64_t>(Int64B);
        int64_t r = 0;
        switch (op) {
        case kPlus: r = static_cast<int64_t>(a + b); break;
        case kMinus: r = static_cast<int64_t>(a - b); break;
        case kMultiply: r = static_cast<int64_t>(a * b); break;
        case kDivide:
            // This one quotient, 2^63, does not fit and the plain division would be undefined, so
            // it is answered as the wrapped value.
            r = (Int64A == INT64_MIN && Int64B == -1) ? INT64_MIN : Int64A / Int64B;
            break;
        // Any remainder by -1 is 0; computing it for INT64_MIN would be undefined.
        case kModulo: r = (Int64B == -1) ? 0 : Int64A % Int64B; break;
        }
        return MakeResult(kInt64, &r, sizeof r);
    }
    case 3: {
        // Tested before the divisor, so a double modulo 0.0 reports kCalculation, not division by
        // zero.
        if (op == kModulo) {
            Status = kCalculation;
            return nullptr;
        }
        if (op == kDivide && FloatB == 0.0) break;
        double r = 0;
        switch (op) {
        case kPlus: r = FloatA + FloatB; break;
        case kMinus: r = FloatA - FloatB; break;
        case kMultiply: r = FloatA * FloatB; break;
        case kDivide: r = FloatA / FloatB; break;
        case kModulo: break;
        }
        return MakeResult(kDouble, &r, sizeof r);
    }
    default:
        Status = kCalculation;
        return nullptr;
    }
    Status = kDivisionByZero;
    return nullptr;
}

// Reduces the operands to a three-way order and derives all six comparisons from it.
OdOqlBaseTypeHandle* OdOqlCalculator::Compare(Cmp cmp) {
    if (!Ready) return nullptr;
    int order = 0;  // -1, 0, 1
    switch (Class) {
    case 1: order = IntA < IntB ? -1 : IntA > IntB ? 1 : 0; break;
    case 2: order = Int64A < Int64B ? -1 : Int64A > Int64B ? 1 : 0; break;
    case 3:
        // A NaN is neither less nor greater, so without this branch order would stay 0 and NaN
        // would count as equal.
        if (FloatA != FloatA || FloatB != FloatB) {  // NaN: only "not equal" holds
            const uint8_t r = cmp == kNe ? 1 : 0;
            return MakeResult(kBoolean, &r, 1);
        }
        order = FloatA < FloatB ? -1 : FloatA > FloatB ? 1 : 0;
        break;
    default:
        Status = kCalculation;
        return nullptr;
    }
    bool holds = false;
    switch (cmp) {
    case kEq: holds = order == 0; break;
    case kNe: holds = order != 0; break;
    case kLt: holds = order < 0; break;
    case kLe: holds = order <= 0; break;
    case kGt: holds = order > 0; break;
    case kGe: holds = order >= 0; break;
    }
    const uint8_t r = holds ? 1 : 0;
    return MakeResult(kBoolean, &r, 1);
}

// Takes 32-bit class operands, where any nonzero integer counts as true: 5 and 0 give false for
// And, true for Or. Other classes return null and leave Status unchanged.
OdOqlBaseTypeHandle* OdOqlCalculator::Logic(bool isAnd) {
    if (!Ready || Class != 1) return nullptr;
    const uint8_t r = isAnd ? (IntA != 0 && IntB != 0) : (IntA != 0 || IntB != 0);
    return MakeResult(kBoolean, &r, 1);
}

OdOqlBaseTypeHandle* OdOqlCalculator::Plus() { return Arithmetic(kPlus); }
OdOqlBaseTypeHandle* OdOqlCalculator::Minus() { return Arithmetic(kMinus); }
OdOqlBaseTypeHandle* OdOqlCalculator::Multiply() { return Arithmetic(kMultiply); }
OdOqlBaseTypeHandle* OdOqlCalculator::Divide() { return Arithmetic(kDivide); }
OdOqlBaseTypeHandle* OdOqlCalculator::Modulo() { return Arithmetic(kModulo); }
OdOqlBaseTypeHandle* OdOqlCalculator::Equal() { return Compare(kEq); }
OdOqlBaseTypeHandle* OdOqlCalculator::NotEqual() { return Compare(kNe); }
OdOqlBaseTypeHandle* OdOqlCalculator::Less() { return Compare(kLt); }
OdOqlBaseTypeHandle* OdOqlCalculator::LessEqual() { return Compare(kLe); }
OdOqlBaseTypeHandle* OdOqlCalculator::Greater() { return Compare(kGt); }
OdOqlBaseTypeHandle* OdOqlCalculator::GreaterEqual() { return Compare(kGe); }
OdOqlBaseTypeHandle* OdOqlCalculator::And() { return Logic(true); }
OdOqlBaseTypeHandle* OdOqlCalculator::Or() { return Logic(false); }
