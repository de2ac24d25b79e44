#pragma once

// The arctangent and the remainder of extended-precision values as the C library computes them on
// x86-64, inline: its atanl is the x87 partial arctangent of x / 1 (fld1; fpatan) and its fmodl, for
// every operand it takes to the instruction, the loop of partial remainders (fprem until the status
// word's C2 flag clears). The same instructions on the same operands give the same bits and flags.
//
// Why inline: every x87 register is clobbered by a call, so a value in one that lives across a call
// of atanl or fmodl -- even one on a path that is seldom taken -- is stored (a slow 10-byte store) and
// loaded again on every path through it. The node set-up holds many such values while it looks up a
// kept arctangent and turns angles into one turn.
//
// Neither asks the library's wrapper, which only sets errno (the module is compiled without
// math-errno) and, for an infinite dividend of fmodl, returns 0 / 0: the quiet NaN that the
// instruction gives for it, with the same invalid-operation flag.

#if !defined(__x86_64__) && !defined(__i386__)
#include <cmath>
#endif

// atan(x) in extended precision: std::atan(x) bit for bit, with its flags.
inline long double X87Arctangent(long double x)
{
#if defined(__x86_64__) || defined(__i386__)
    // fpatan replaces st(1) by atan(st(1) / st(0)) and pops: x over 1, as the library's atanl.
    long double result;
    asm("fpatan" : "=t"(result) : "0"(1.0L), "u"(x) : "st(1)");
    return result;
#else
    return std::atan(x);
#endif
}

// std::fmod(x, y) in extended precision bit for bit, with its flags, for a finite y other than 0 (for
// which the library asks nothing but the instruction either).
inline long double X87Remainder(long double x, long double y)
{
#if defined(__x86_64__) || defined(__i386__)
    // fprem leaves st(1) as it is and sets C2 (bit 10 of the status word, bit 2 of its high byte)
    // while the reduction is incomplete.
    long double result;
    asm("1:\n\t"
        "fprem\n\t"
        "fnstsw %%ax\n\t"
        "testb $4, %%ah\n\t"
        "jnz 1b"
        : "=t"(result)
        : "0"(x), "u"(y)
        : "ax", "cc");
    return result;
#else
    return std::fmod(x, y);
#endif
}
