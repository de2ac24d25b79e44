// How many elements of a collection a query condition must match: the match count, the compare
// code relating the count of matching elements to it (5 by default), and whether a count was
// given in the query.
#pragma once

#include <cstdint>

struct OdCountCondition {
    uint32_t MatchCount = 1;
    uint16_t MatchOp = 5;
    int16_t Given = 0;
};
