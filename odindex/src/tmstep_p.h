// The path of a cursor step that stays in the cursor's leaf, inline for the callers in the
// library: a scan takes it for nearly every step.
#pragma once

#include <odindex/tm.h>

#include "keyorder_p.h"

[[gnu::always_inline]] inline int TM::LandWithinLeaf(TMCRU* c, IndObj* leaf, int64_t np, int32_t wanted,
                              const uint8_t** at) {
    const int K = leaf->keyLen;
    if (K > c->keyCap || !c->key || c->keyLen == 0) return 1;
    const uint8_t* entry =
        leaf->Image() + LEAF_HEADER + static_cast<size_t>(np) * (K + leaf->slotWidth);
    // Keys run strictly upwards (see Step).
    const int order = plainKey > 0 && c->keyLen == K
                          ? odindex::CompareBytes(entry, c->key, plainKey)
                          : odindex::KeyProbe(index, K, c->keyLen, c->key)(entry);
    if (wanted > 0 ? order <= 0 : order >= 0) return IDX_ERR_NODE_MISSING;
    CopyShort(c->key, entry, static_cast<size_t>(K));
    c->keyLen = static_cast<uint8_t>(K);
    c->pos = static_cast<int16_t>(np);
    *at = entry;
    return 0;
}

[[gnu::always_inline]] inline int TM::StepInKnownLeaf(TMCRU* c, int32_t wanted, const uint8_t** at) {
    // The cursor holds a use of its known leaf, unchanged since the cursor stood on its entry:
    // no look-up, no search, no use taken or given back.
    IndObj* leaf = KnownLeaf(c);
    if (!leaf || wanted == 0 || c->state != 0 || c->serial == 0) return 1;
    const int64_t np = int64_t{c->pos} + wanted;
    if (np < 0 || np >= leaf->count) return 1;
    return LandWithinLeaf(c, leaf, np, wanted, at);
}

[[gnu::always_inline]] inline int TM::StepOnInKnownLeaf(TMCRU* c, const odindex::KeyProbe& probe,
                                                        int length, const uint8_t** at) {
    IndObj* leaf = KnownLeaf(c);
    if (!leaf || c->state != 0 || c->serial == 0) return 1;
    const int64_t np = int64_t{c->pos} + 1;
    if (np < 0 || np >= leaf->count) return 1;
    // LandWithinLeaf with the cursor's key of the leaf's length, the probe made once.
    const int K = leaf->keyLen;
    if (K > c->keyCap || !c->key || c->keyLen != K || K != length || probe.Key() != c->key)
        return 1;
    const uint8_t* entry =
        leaf->Image() + LEAF_HEADER + static_cast<size_t>(np) * (K + leaf->slotWidth);
    const int order = plainKey > 0 ? odindex::CompareBytes(entry, c->key, plainKey) : probe(entry);
    if (order <= 0) return IDX_ERR_NODE_MISSING;
    CopyShort(c->key, entry, static_cast<size_t>(K));
    c->keyLen = static_cast<uint8_t>(K);
    c->pos = static_cast<int16_t>(np);
    *at = entry;
    return 0;
}
