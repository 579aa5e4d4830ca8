// Generators for the deterministic test inputs (xorshift32, so nothing depends on the library's
// random engines).
#include "tests/support/sample_data.h"

namespace {

// Builds test inputs from xorshift32 noise that the caller's seed starts through noise_from. Most
// generators append whole units, such as a word, a record or a run, until length is reached, then
// cut back to exactly length bytes, which can split the last unit. random_bytes fills a string of
// the final size instead, and text_random_mix joins stretches made by two of the others.
struct Noise {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Offsets the seed so that seed 0 starts at 0x9E3779B9; a xorshift state of 0 would yield 0
// forever.
Noise noise_from(uint32_t seed) {
    return Noise{seed * 2654435761u + 0x9E3779B9u};
}

}  // namespace

std::string text_like(size_t length, uint32_t seed) {
    static const char* const words[] = {
        "the",    "of",     "and",    "to",       "in",         "a",      "is",    "that",
        "for",    "it",     "as",     "was",      "with",       "be",     "by",    "on",
        "not",    "he",     "this",   "are",      "or",         "his",    "from",  "at",
        "which",  "but",    "have",   "compress", "dictionary", "stream", "table", "reset",
        "width",  "group",  "code",   "file",     "MS-DOS",     "output", "input", "byte",
        "string", "prefix", "suffix", "stack",    "header"};
    constexpr size_t word_count = sizeof words / sizeof words[0];
    Noise noise = noise_from(seed);
    std::string out;
    out.reserve(length + 32);
    size_t line = 0;
    while (out.size() < length) {
        uint32_t r = noise.next();
        if (r % 29 == 0)
            out += std::to_string(r % 10000);
        else
            out += words[(r >> 8) % word_count];
        line += 1;
        if (r % 11 == 0) out += ',';
        // The limit is drawn afresh after each word, from 6 to 13, so a line holds 7 to 14 words
        // or numbers.
        if (line > 6 + (r >> 20) % 8) {
            out += ".\n";
            line = 0;
        } else {
            out += ' ';
        }
    }
    out.resize(length);
    return out;
}

std::string binary_like(size_t length, uint32_t seed) {
    Noise noise = noise_from(seed);
    std::string out;
    out.reserve(length + 16);
    uint32_t counter = 0;
    while (out.size() < length) {
        uint32_t r = noise.next();
        counter += 1 + r % 3;
        uint32_t fields[4] = {counter, r % 4 == 0 ? r : 0, (r >> 8) & 0x0F,
                              0xFFFF0000u | (r & 0x3)};
        // Low byte first on any host, 16 bytes a record: a counter of 0x102 gives 02 01 00 00.
        for (uint32_t f : fields)
            for (int k = 0; k < 4; ++k) out += static_cast<char>((f >> (8 * k)) & 0xFF);
    }
    out.resize(length);
    return out;
}

std::string random_bytes(size_t length, uint32_t seed) {
    Noise noise = noise_from(seed);
    std::string out(length, '\0');
    for (size_t k = 0; k < length; ++k) out[k] = static_cast<char>(noise.next() >> 24);
    return out;
}

std::string nul_runs(size_t length, uint32_t seed) {
    Noise noise = noise_from(seed);
    std::string out;
    out.reserve(length + 70000);
    while (out.size() < length) {
        uint32_t r = noise.next();
        out.append(r % 65536, '\0');
        // The count, 0 to 23, is fixed by r, although the loop draws new noise for each byte.
        for (uint32_t k = 0; k < (r >> 16) % 24; ++k) out += static_cast<char>(noise.next() >> 24);
    }
    out.resize(length);
    return out;
}

std::string text_random_mix(size_t length, uint32_t seed) {
    constexpr size_t stretch = 96 * 1024;
    std::string out;
    out.reserve(length + stretch);
    // seed + k gives each stretch its own noise; even k is text, odd k random bytes.
    for (uint32_t k = 0; out.size() < length; ++k)
        out += (k % 2 == 0) ? text_like(stretch, seed + k) : random_bytes(stretch, seed + k);
    out.resize(length);
    return out;
}
