// Whole groups of eight codes straight into the output room: eight codes packed at fixed
// offsets into two words, and the group's bytes written with two word stores. At 10, 12 and 14
// bits, where four codes make whole bytes, the packing is done eight codes at once in SSE2
// registers.
#include "lzw/stream/group_output.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Whether W-bit groups are packed in SSE2 registers: four codes make whole bytes (W even), and
// codes fit the 15 bits of a signed 16-bit lane.
template <int W>
constexpr bool packed_in_registers =
#if defined(__SSE2__)
    W % 2 == 0 && W <= 14;
#else
    false;
#endif

// One group of the eight codes c[0, 8) (each in the low 16 bits of its word) into next[0, 16),
// and its own W bytes into group_buffer.
template <int W>
inline void pack_group(const uint32_t* c, uint8_t* next, uint8_t* group_buffer) {
#if defined(__SSE2__)
    if constexpr (packed_in_registers<W>) {
        // Pairs joined by a multiply-add of 16-bit lanes, the pairs of each half by shifts of
        // 64-bit lanes, and the upper half moved in after the lower half's W/2 bytes.
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        const __m128i pair_weights = _mm_set1_epi32(1 | (1 << W) << 16);
        const __m128i low_dwords = _mm_set_epi32(0, -1, 0, -1);
        const __m128i* v = reinterpret_cast<const __m128i*>(c);
        const __m128i c03 = _mm_and_si128(_mm_loadu_si128(v), low16);
        const __m128i c47 = _mm_and_si128(_mm_loadu_si128(v + 1), low16);
        // c[2i] + c[2i + 1] << W in each 32-bit lane.
        const __m128i pairs = _mm_madd_epi16(_mm_packs_epi32(c03, c47), pair_weights);
        // Each 64-bit lane: its two pairs as 4W bits.
        const __m128i halves =
            _mm_or_si128(_mm_and_si128(pairs, low_dwords),
                         _mm_srli_epi64(_mm_andnot_si128(low_dwords, pairs), 32 - 2 * W));
        const __m128i group =
            _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), W / 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next), group);
        // Only the group's own W bytes of group_buffer change; the rest keeps what it held.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(group_buffer), group);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(group_buffer + W - 8),
                         _mm_srli_si128(group, W - 8));
        return;
    }
#endif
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
}

template <int W>
int write_groups(CodeWriter& w, const uint32_t* codes, int k, int limit) {
    uint8_t* next = w.next;
    uint8_t* const end = w.end;
    uint8_t* const group_buffer = w.group_buffer;
    int64_t written = 0;
    while (k + 8 <= limit && end - next >= 16) {
        pack_group<W>(codes + k, next, group_buffer);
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
