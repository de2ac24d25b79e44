// The old reversible-looking password form of stored individuals: each block of 8 characters
// encrypted once with DES, the first under the fixed key "kumo", every later one under the clear
// characters of the block before it; each cipher block written as 11 printable characters and
// "$". It is no password hash (no salt, a fixed key): it is computed only to recognise values
// stored in that form, which a local log-in with the clear password replaces by a verifier.
//
// Packing, of key and data alike: character i of a block (i = 0..7) becomes byte i of the
// 64-bit DES block as its low seven bits shifted left by one (bit 7 ignored, the key's parity
// position zero); a missing character is 0. Packing stops at the first NUL.
// Encoding: the 64 cipher bits and two zero bits as 11 groups of 6 bits, first bit most
// significant, each value v through the alphabet "./0-9A-Za-z" (v = 0 is '.').
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odchecker.h>
#include <odcore/odinit.h>

#include <odtypes/odstring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The permutation and selection tables of DES, 1-based bit positions counted from the most
// significant bit.
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Permuted choice 1: the halves C and D of the key schedule.
constexpr uint8_t kKeyChoiceC[28] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36};
constexpr uint8_t kKeyChoiceD[28] = {63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Permuted choice 2 over C (1..28) followed by D (29..56).
constexpr uint8_t kKeyChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                     23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                     41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                     44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
                                    8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
                                    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
                                    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                      2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit n (1-based, from the most significant) of a value of width bits.
inline uint64_t Bit(uint64_t value, int width, int n) { return (value >> (width - n)) & 1u; }

template <size_t N>
uint64_t Permute(uint64_t value, int width, const uint8_t (&table)[N]) {
    uint64_t out = 0;
    for (size_t i = 0; i < N; ++i) out = (out << 1) | Bit(value, width, table[i]);
    return out;
}

uint32_t Feistel(uint32_t half, uint64_t roundKey) {
    const uint64_t mixed = Permute(half, 32, kExpansion) ^ roundKey;
    uint32_t out = 0;
    for (int box = 0; box < 8; ++box) {
        const unsigned six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3F);
        const unsigned row = ((six >> 4) & 2u) | (six & 1u);
        const unsigned column = (six >> 1) & 0xF;
        out = (out << 4) | kSBoxes[box][row * 16 + column];
    }
    return static_cast<uint32_t>(Permute(out, 32, kPermutation));
}

// Packs up to 8 characters of text (stopping at NUL) as described at the head of the file.
uint64_t Pack(const char* text, size_t available) {
    uint64_t block = 0;
    size_t i = 0;
    for (; i < 8 && i < available && text[i] != '\0'; ++i)
        block = (block << 8) | static_cast<uint64_t>((static_cast<uint8_t>(text[i]) & 0x7F) << 1);
    return block << (8 * (8 - i));
}

char AlphabetChar(unsigned value) {
    unsigned code = 46 + value;
    if (code > '9') code += 7;
    if (code > 'Z') code += 6;
    return static_cast<char>(code);
}

}  // namespace

uint64_t OdCryptDesEncryptBlock(uint64_t key, uint64_t block) {
    uint64_t c = Permute(key, 64, kKeyChoiceC);
    uint64_t d = Permute(key, 64, kKeyChoiceD);
    uint64_t roundKeys[16];
    for (int round = 0; round < 16; ++round) {
        const int shift = kKeyShifts[round];
        c = ((c << shift) | (c >> (28 - shift))) & 0xFFFFFFF;
        d = ((d << shift) | (d >> (28 - shift))) & 0xFFFFFFF;
        roundKeys[round] = Permute((c << 28) | d, 56, kKeyChoice2);
    }
    const uint64_t permuted = Permute(block, 64, kInitialPermutation);
    uint32_t left = static_cast<uint32_t>(permuted >> 32);
    uint32_t right = static_cast<uint32_t>(permuted);
    for (int round = 0; round < 16; ++round) {
        const uint32_t next = left ^ Feistel(right, roundKeys[round]);
        left = right;
        right = next;
    }
    return Permute((static_cast<uint64_t>(right) << 32) | left, 64, kFinalPermutation);
}

std::string OdCryptString(const char* text) {
    std::string out;
    if (!text) return out;
    const size_t length = std::strlen(text);
    out.reserve((length + 7) / 8 * 12);
    uint64_t key = Pack("kumo", 4);
    for (size_t start = 0; start < length; start += 8) {
        const uint64_t block = Pack(text + start, length - start);
        const uint64_t cipher = OdCryptDesEncryptBlock(key, block);
        // 64 cipher bits and two zero bits, in 11 groups of 6.
        for (int group = 0; group < 11; ++group) {
            const int shift = 58 - 6 * group;
            const unsigned value = shift >= 0 ? static_cast<unsigned>((cipher >> shift) & 0x3F)
                                              : static_cast<unsigned>((cipher << 2) & 0x3F);
            out.push_back(AlphabetChar(value));
        }
        out.push_back('$');
        key = block;  // the next block is keyed by this block's clear characters
    }
    return out;
}

OdString OdAdmin::Crypt(const OdString& password) {
    // The form is computed for the whole text whatever its length (no fixed result area).
    CSChecker section("OdCrypt", OdCSCrypt, OdRoot::ThreadMgr());
    const size_t bytes = static_cast<size_t>(password.Len()) * password.UnitSize();
    std::string text(bytes ? password.StrGet() : "", bytes);
    std::string crypted = OdCryptString(text.c_str());
    OdString result(crypted.c_str());
    std::fill(text.begin(), text.end(), '\0');
    return result;
}
