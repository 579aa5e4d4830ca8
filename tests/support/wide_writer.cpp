// The wide test writer: greedy longest match over a plain dictionary, codes packed into groups.
#include "tests/support/wide_writer.h"

#include <cstring>

namespace {

// Compresses bytes by greedy longest match and packs the codes in groups of eight. wide_feed
// extends the current match through Dictionary; when a byte does not fit, it hands the match's
// code to Packer, adds the longer string while codes remain and starts again from that byte.
// Packer's width follows next_code, which callers move on only after put. Once the codes run out,
// block mode compares ratios at intervals and resets dictionary and width when the ratio stops
// rising. pack_codes drives the same Packer from a given list.
constexpr int check_interval = 10000;

// The code packer with the width schedule; next_code is the N of the next code written.
struct Packer {
    std::string* out;
    uint8_t* group;
    int pad_byte;
    int maxbits, ceiling;
    bool block_mode;
    int next_code;
    int width = 9, limit = 511, bits = 0;
    // Starts at 3 for the header bytes, even when no header is written.
    int64_t output_tally = 3;

    // Eight codes of width bits fill width bytes, and the whole group goes out even when partly
    // used: three 9-bit codes use 4 bytes and the other 5 are padding. Right after a full group it
    // adds nothing.
    void end_group_early() {
        if (bits > 0) {
            const int used = (bits + 7) / 8;
            if (pad_byte >= 0)
                std::memset(group + used, pad_byte, static_cast<size_t>(width - used));
            out->append(reinterpret_cast<const char*>(group), static_cast<size_t>(width));
            output_tally += width;
        }
        bits = 0;
    }

    // Writes code with N = next_code; the caller moves next_code on afterwards.
    void put(int code) {
        // Bit by bit: the first byte keeps its bits below the code, the bytes the code reaches are
        // replaced (zeros above it in the last), the bytes after stay as they were.
        for (int k = 0; k < width; ++k) {
            const int bit = bits + k;
            uint8_t& byte = group[bit >> 3];
            if ((bit & 7) == 0) byte = 0;
            const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
            byte = static_cast<uint8_t>((code >> k) & 1 ? byte | mask : byte & ~mask);
        }
        bits += width;
        if (bits == 8 * width) {
            out->append(reinterpret_cast<const char*>(group), static_cast<size_t>(width));
            output_tally += width;
            bits = 0;
        }
        if (block_mode && code == 256) {
            end_group_early();
            width = 9;
            limit = 511;
        } else if (next_code > limit) {
            end_group_early();
            ++width;
            // At maxbits the limit is ceiling, which next_code never passes, so the width stops
            // growing. With maxbits 9 the first step already leads to 10 bits, where the width
            // stays until a reset.
            limit = width == maxbits ? ceiling : (1 << width) - 1;
        }
    }

    // Unlike a group ended early, the stream's last group is cut to the bytes used: a lone 9-bit
    // code gives 2.
    void finish() {
        const int used = (bits + 7) / 8;
        out->append(reinterpret_cast<const char*>(group), static_cast<size_t>(used));
        output_tally += used;
        bits = 0;
    }
};

// The ratio the dictionary watch compares, as 32-bit arithmetic gives it.
int64_t ratio(int64_t input_tally, int64_t output_tally) {
    // Up to this bound the input times 256 stays below 2^31; above it, the output is divided by
    // 256 instead.
    if (input_tally > 0x007FFFFF) {
        const int64_t r = output_tally >> 8;
        return r == 0 ? 0x7FFFFFFF : input_tally / r;
    }
    return input_tally * 256 / output_tally;
}

// Open addressing over prefix code and byte; 2^18 slots hold the 65,280 strings under a quarter
// full.
struct Dictionary {
    static constexpr uint32_t slots = 1u << 18;
    std::vector<uint32_t> keys = std::vector<uint32_t>(slots, 0);  // key + 1, 0 when empty
    std::vector<int32_t> codes = std::vector<int32_t>(slots, 0);

    static uint32_t slot_of(uint32_t key) { return (key * 2654435761u) >> 14; }
    int find(uint32_t key) const {
        for (uint32_t s = slot_of(key);; s = (s + 1) & (slots - 1)) {
            if (keys[s] == 0) return -1;
            if (keys[s] == key + 1) return codes[s];
        }
    }
    void add(uint32_t key, int code) {
        uint32_t s = slot_of(key);
        while (keys[s] != 0) s = (s + 1) & (slots - 1);
        keys[s] = key + 1;
        codes[s] = code;
    }
    void clear() { std::fill(keys.begin(), keys.end(), 0); }
};

}  // namespace

// State kept between pieces: match is the code of the string read but not yet written, -1 before
// the first byte. The packer points into the writer's buffer and at the caller's output string, so
// both must outlive the encoder.
struct WideEncoder {
    WideWriter* writer = nullptr;
    Packer packer{};
    bool block_mode = true;
    bool convert_lines = false;
    bool started = false;
    int match = -1;
    int64_t input_tally = 0, best_ratio = 0, next_check = check_interval;
    Dictionary dictionary;
};

WideEncoder* wide_begin(WideWriter& writer, const WideOptions& options, std::string* out) {
    if (options.header) {
        *out += '\x1f';
        *out += '\x9d';
        *out += static_cast<char>(options.maxbits | (options.block_mode ? 0x80 : 0));
    }
    WideEncoder* e = new WideEncoder();
    e->packer = Packer{out,
                       writer.group_buffer,
                       -1,
                       options.maxbits,
                       1 << options.maxbits,
                       options.block_mode,
                       options.block_mode ? 257 : 256};
    e->writer = &writer;
    e->block_mode = options.block_mode;
    e->convert_lines = options.convert_lines;
    return e;
}

void wide_feed(WideEncoder* e, const uint8_t* data, size_t size) {
    Packer& p = e->packer;
    size_t i = 0;
    if (!e->started && size > 0) {
        e->started = true;
        e->match = data[0];
        e->input_tally = 1;
        i = 1;
    }
    int match = e->match;
    for (; i < size; ++i) {
        const uint8_t c = data[i];
        e->input_tally += c == '\n' && e->convert_lines ? 2 : 1;
        const uint32_t key = static_cast<uint32_t>(match) << 8 | c;
        const int found = e->dictionary.find(key);
        if (found >= 0) {
            match = found;
            continue;
        }
        // For "aaa" in block mode, the second byte writes 97 and makes "aa" code 257; the third
        // byte matches it, and wide_end writes 257.
        p.put(match);
        match = c;
        if (p.next_code < p.ceiling) {
            e->dictionary.add(key, p.next_code);
            ++p.next_code;
        } else if (e->input_tally >= e->next_check && e->block_mode) {
            e->next_check = e->input_tally + check_interval;
            // output_tally counts only groups already written out; codes waiting in the current
            // group are left out.
            const int64_t r = ratio(e->input_tally, p.output_tally);
            if (r > e->best_ratio) {
                e->best_ratio = r;
            } else {
                e->best_ratio = 0;
                ++e->writer->resets;
                // match already holds a single byte here, so no code of the old dictionary can be
                // written after the reset.
                e->dictionary.clear();
                p.next_code = 257;
                p.put(256);
            }
        }
    }
    e->match = match;
}

void wide_end(WideEncoder* e) {
    // Empty input has no match to write, so the stream is the header alone, if there is one.
    if (e->started) {
        e->packer.put(e->match);
        // If the last put ended its group, this adds nothing.
        e->packer.finish();
    }
    delete e;
}

std::string wide_compress(WideWriter& writer, const std::string& data, const WideOptions& options) {
    std::string out;
    WideEncoder* e = wide_begin(writer, options, &out);
    wide_feed(e, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    wide_end(e);
    return out;
}

std::string pack_codes(const std::vector<int>& codes, int maxbits, bool block_mode, int pad_byte) {
    std::string out;
    uint8_t group[16] = {};
    Packer p{&out, group, pad_byte, maxbits, 1 << maxbits, block_mode, block_mode ? 257 : 256};
    for (int code : codes) {
        p.put(code);
        // put has already taken the width back to 9; without block mode, 256 counts as an ordinary
        // code.
        if (block_mode && code == 256)
            p.next_code = 257;
        else if (p.next_code < p.ceiling)
            ++p.next_code;
    }
    p.finish();
    return out;
}
