// The integer mix both two-choice tables draw their byte offsets from: every input bit reaches
// every output bit, so offsets drawn with different salts look independent.
#pragma once

#include <cstdint>

inline uint32_t offset_mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
