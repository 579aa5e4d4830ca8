// The run path: the measuring of a run, 16 bytes at a compare (64 to a test while the run lasts),
// and the walk along the run strings' codes that it stands for.
#include "lzw/encode/run_path.h"

#include "lzw/encode/packed_words.h"
#include "lzw/encode/parse_chains.h"
#include "lzw/encode/wide_parse.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t no_match = 0xFFFFFFFFu;

}  // namespace

void forget_run_strings(RunStrings& runs) {
    runs.last_match = no_match;
    runs.last_length = 0;
    runs.count = 0;
}

size_t run_length(const uint8_t* p, size_t limit, uint32_t b) {
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(b));
    auto same = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), want);
    };
    while (n + 64 <= limit) {
        __m128i all = _mm_and_si128(_mm_and_si128(same(n), same(n + 16)),
                                    _mm_and_si128(same(n + 32), same(n + 48)));
        if (_mm_movemask_epi8(all) != 0xFFFF) break;
        n += 64;
    }
    while (n + 16 <= limit) {
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(same(n)));
        if (mask != 0xFFFF) return n + static_cast<size_t>(__builtin_ctz(~mask));
        n += 16;
    }
#endif
    const uint64_t pattern = b * 0x0101010101010101u;
    while (n + 8 <= limit) {
        uint64_t word;
        std::memcpy(&word, p + n, 8);
        // Little-endian: the lowest differing byte is the first that is not b.
        if (word != pattern) return n + static_cast<size_t>(__builtin_ctzll(word ^ pattern) / 8);
        n += 8;
    }
    while (n < limit && p[n] == b) ++n;
    return n;
}

namespace {

// follow_run over any dictionary: lookup(prefix, byte) gives a string's code or -1, with the
// dictionary's own rules (key 0's at 12 bits).
template <typename Lookup>
const uint8_t* follow(RunStrings& runs, const Lookup& lookup, const uint8_t* p, const uint8_t* end,
                      uint32_t& match) {
    uint32_t b;
    int length;
    if (match < 256) {
        b = match;
        length = 1;
        if (runs.count == 0 || runs.byte != b) {
            runs.byte = b;
            runs.codes[0] = static_cast<uint16_t>(b);
            runs.count = 1;
        }
    } else if (match == runs.last_match && runs.last_length <= runs.count) {
        b = runs.byte;
        length = runs.last_length;
    } else {
        return p;
    }
    // Key 0 (00) can be lost to a later placement and come back under a new code: then the codes
    // known past it are no longer reached from 0. (Strings other than key 0 are never lost.)
    if (b == 0 && runs.count >= 2 && lookup(0, 0) != static_cast<int>(runs.codes[1])) {
        runs.count = 1;
        if (length > 1) {
            runs.last_match = no_match;
            return p;
        }
    }
    const uint8_t* q = p;
    while (q < end && *q == b) {
        if (length == runs.count) {
            // The next longer run string, if the dictionary has it by now.
            int next = lookup(runs.codes[runs.count - 1], b);
            if (next < 0 || runs.count == static_cast<int>(sizeof runs.codes / sizeof *runs.codes))
                break;
            runs.codes[runs.count++] = static_cast<uint16_t>(next);
        }
        size_t ahead = static_cast<size_t>(runs.count - length);
        size_t left = static_cast<size_t>(end - q);
        size_t r = run_length(q, ahead < left ? ahead : left, b);
        q += r;
        length += static_cast<int>(r);
    }
    match = runs.codes[length - 1];
    runs.last_match = match;
    runs.last_length = length;
    return q;
}

// parse_runs over either frozen table (which holds key 0 itself, if the dictionary does); the
// plain parse is the table's parse_single.
template <typename Table>
int parse(RunStrings& runs, const Table& table, const uint8_t* data, int len, uint32_t& match,
          uint32_t* out) {
    auto lookup = [&](uint32_t prefix, uint32_t byte) { return find_string(table, prefix, byte); };
    const uint8_t* const end = data + len;
    const uint8_t* p = data;
    uint32_t m = match;
    int n = 0;
    for (;;) {
        if (run_follows(runs, m, p, end)) p = follow(runs, lookup, p, end, m);
        // The rest of the code, byte by byte (all of it when the round began inside a code the
        // run path does not know).
        while (p < end) {
            uint32_t c = *p;
            int code = lookup(m, c);
            if (code < 0) {
                out[n++] = parsed_record(static_cast<uint32_t>(p - data), m);
                m = c;
                ++p;
                break;
            }
            m = static_cast<uint32_t>(code);
            ++p;
        }
        if (p == end) break;
        if (!run_follows(runs, m, p, end)) {
            const int at = static_cast<int>(p - data);
            const int k = parse_single(table, p, len - at, m, out + n);
            // Their ends were counted from p: moved on by at.
            for (int i = n; i < n + k; ++i) out[i] += parsed_record(static_cast<uint32_t>(at), 0);
            n += k;
            break;
        }
    }
    match = m;
    return n;
}

}  // namespace

const uint8_t* follow_run(RunStrings& runs, const StringTable& table, int32_t key0,
                          const uint8_t* p, const uint8_t* end, uint32_t& match) {
    auto lookup = [&](uint32_t prefix, uint32_t byte) {
        return (prefix | byte) == 0 ? key0 : find_string(table, prefix, byte);
    };
    return follow(runs, lookup, p, end, match);
}

int parse_runs(const StringTable& table, RunStrings& runs, const uint8_t* data, int len,
               uint32_t& match, uint32_t* out) {
    return parse(runs, table, data, len, match, out);
}

const uint8_t* follow_wide_run(RunStrings& runs, const WideTable& table, const uint8_t* p,
                               const uint8_t* end, uint32_t& match) {
    auto lookup = [&](uint32_t prefix, uint32_t byte) { return find_string(table, prefix, byte); };
    return follow(runs, lookup, p, end, match);
}

int parse_runs(const WideTable& table, RunStrings& runs, const uint8_t* data, int len,
               uint32_t& match, uint32_t* out) {
    return parse(runs, table, data, len, match, out);
}
