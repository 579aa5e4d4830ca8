// Counting line feeds 16 bytes to a compare: the count of a whole slice of text-mode input is taken
// once per slice and per ratio check, and a byte loop made it cost more than coding runs does.
#include "lzw/encode/line_feeds.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int64_t count_line_feeds(const uint8_t* from, const uint8_t* to) {
    int64_t n = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (to - from >= 16) {
        // Each compare gives -1 per line feed; 255 blocks at most before a byte lane could wrap.
        const ptrdiff_t blocks = (to - from) / 16 < 255 ? (to - from) / 16 : 255;
        __m128i lanes = _mm_setzero_si128();
        for (ptrdiff_t k = 0; k < blocks; ++k, from += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, feed));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        n += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; from < to; ++from) n += *from == '\n';
    return n;
}
