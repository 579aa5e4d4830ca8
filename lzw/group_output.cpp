// Whole groups of eight codes straight into the output room: eight codes packed at fixed
// offsets into two words, and the group's bytes written with two word stores.
#include "lzw/group_output.h"

#include <cstring>

namespace {

template <int W>
int write_groups(CodeWriter& w, const uint32_t* codes, int k, int limit) {
    uint8_t* next = w.next;
    uint8_t* const end = w.end;
    uint8_t* const group_buffer = w.group_buffer;
    int64_t written = 0;
    while (k + 8 <= limit && end - next >= 16) {
        const uint32_t* c = codes + k;
        // Four codes to a word (at most 48 bits), then the two words joined into 8W bits.
        uint64_t v0 = uint64_t{c[0] & 0xFFFF} | uint64_t{c[1] & 0xFFFF} << W |
                      uint64_t{c[2] & 0xFFFF} << 2 * W | uint64_t{c[3] & 0xFFFF} << 3 * W;
        uint64_t v1 = uint64_t{c[4] & 0xFFFF} | uint64_t{c[5] & 0xFFFF} << W |
                      uint64_t{c[6] & 0xFFFF} << 2 * W | uint64_t{c[7] & 0xFFFF} << 3 * W;
        // At 16 bits each word is one half of the group, and the shifts by 64 are left out.
        uint64_t lo = v0, hi = v1, tail = v1;
        if constexpr (W < 16) {
            lo = v0 | v1 << 4 * W;
            hi = v1 >> (64 - 4 * W);
            // The group's last 8 bytes (W - 8 .. W - 1) as one word.
            tail = lo >> (8 * (W - 8)) | hi << (64 - 8 * (W - 8));
        }
        std::memcpy(next, &lo, 8);
        std::memcpy(next + 8, &hi, 8);
        // Only the group's own W bytes of group_buffer change; the rest keeps what it held.
        std::memcpy(group_buffer, &lo, 8);
        std::memcpy(group_buffer + W - 8, &tail, 8);
        next += W;
        written += W;
        k += 8;
    }
    w.next = next;
    w.output_tally += written;
    return k;
}

}  // namespace

int write_code_groups(CodeWriter& w, int width, const uint32_t* codes, int k, int limit) {
    switch (width) {
    case 9: return write_groups<9>(w, codes, k, limit);
    case 10: return write_groups<10>(w, codes, k, limit);
    case 11: return write_groups<11>(w, codes, k, limit);
    case 12: return write_groups<12>(w, codes, k, limit);
    case 13: return write_groups<13>(w, codes, k, limit);
    case 14: return write_groups<14>(w, codes, k, limit);
    case 15: return write_groups<15>(w, codes, k, limit);
    default: return write_groups<16>(w, codes, k, limit);
    }
}
