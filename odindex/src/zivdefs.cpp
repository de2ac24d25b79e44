// Change counters and the translation of index-manager codes.

#include <odindex/zivdefs.h>

// The result is one of the two inputs, whatever their order; equal inputs return that value. Wrap
// needs the larger at 0x8000 or above and the smaller below 0x4000: 0xFFFE and 0x0003 give 0x0003,
// but 0x8000 and 0x4000 give 0x8000.
uint16_t NewerCounter(uint16_t a, uint16_t b) {
    const uint16_t larger = a > b ? a : b;
    const uint16_t smaller = a > b ? b : a;
    // A larger counter near the top and a smaller one near the bottom: the counter wrapped.
    if ((larger & 0x8000) && !(smaller & 0x8000) && !(smaller & 0x4000)) return smaller;
    return larger;
}

IndexErrorRecorder::~IndexErrorRecorder() = default;

int TranslateIndexError(IndexErrorRecorder* service, int code) {
    // Record the raw code before translating, since several codes share one result and can't be
    // recovered from it. A null service skips only the recording.
    if (service) service->SetLastErrorOnBase(code);
    switch (code) {
        case 1401:
        case 1402:
        case 1501:
        case 1502: return -2005;
        case 1701: return 2034;
        case -1001: return -2030;
        case -1501: return -2026;
        case -1502: return -2028;
        case -1507:
        case -1508:
        case -1511: return -2099;
        case -1512: return -2028;
        case -1601:
        case -1602: return -2016;
        case -1701: return -2032;
        case -1702: return -2020;
        case -1703: return -2036;
        case -1704: return -2031;
        case -1705: return -2035;
        case -1706: return -2034;
        case -1707:
        case -1708:
        case -1712:
        case -1715: return -2032;
        case -1711: return -2033;
        case -1714: return -1713;
        // Unlisted codes, including 0, pass through unchanged.
        default: return code;
    }
}
