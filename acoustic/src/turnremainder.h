#pragma once

// The remainder of a double-precision angle in one turn, std::fmod(a, turn) without the library's call
// for the angles a geometry meets.

#include <cmath>

// std::fmod(a, turn) for a turn > 0, bit for bit and with its flags: the remainder is exact, and for
// |a| < turn it is a itself, for turn <= a < 2 turn it is a - turn, which the subtraction gives exactly
// (the operands lie within a factor of two of each other). Anything else (a negative a of a turn or
// more, whose remainder keeps a's sign; larger values; no number) goes to the library.
inline double TurnRemainder(double a, double turn)
{
    // Quiet comparisons: a NaN reaches the library, which raises nothing for a quiet one.
    if (std::isless(std::fabs(a), turn))
        return a;
    if (std::isgreaterequal(a, turn) && std::isless(a, 2.0 * turn))
        return a - turn;
    return std::fmod(a, turn);
}
