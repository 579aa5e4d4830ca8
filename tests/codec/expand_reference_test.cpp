// The decoder against a plain one written here, at every width from 9 to 16: codes read bit by bit
// with the group refill rules, every string built on a stack, every chain checked. On valid streams
// and on damaged ones (changed bytes, cut short, bytes added or spliced in) both must give the same
// bytes and the same verdict, whatever fast path the decoder takes (whole groups, copies from the
// output, byte values, walks of strings gone from the buffer).
#include "lzw/stream/code_stream.h"
#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"
#include "lzw/stream/stream_header.h"
#include "tests/support/wide_writer.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using memory_codec::Bytes;
using memory_codec::compress;
using memory_codec::expand;
using memory_codec::Expanded;

struct PlainReader {
    const uint8_t* data;
    size_t left;
    uint8_t buffer[16];
    int offset, limit, width, width_limit, maxbits, ceiling;
    bool reset;
};

int plain_read(PlainReader& r, int next_code) {
    if (r.reset || r.offset >= r.limit || next_code > r.width_limit) {
        if (next_code > r.width_limit) {
            ++r.width;
            r.width_limit = r.width == r.maxbits ? r.ceiling : (1 << r.width) - 1;
        }
        if (r.reset) {
            r.width = 9;
            r.width_limit = 511;
            r.reset = false;
        }
        size_t n = r.left < static_cast<size_t>(r.width) ? r.left : static_cast<size_t>(r.width);
        std::memcpy(r.buffer, r.data, n);
        r.data += n;
        r.left -= n;
        if (n == 0) {
            r.limit = 0;
            return -1;
        }
        r.offset = 0;
        r.limit = 8 * static_cast<int>(n) - (r.width - 1);
    }
    int value = 0;
    for (int k = 0; k < r.width; ++k) {
        int bit = r.offset + k;
        value |= (r.buffer[bit / 8] >> (bit % 8) & 1) << k;
    }
    r.offset += r.width;
    return value;
}

// code_data follows the header; earlier holds what the reader's buffer held before the stream.
Expanded plain_expand(const Bytes& code_data, int maxbits, bool block_mode,
                      const uint8_t* earlier) {
    PlainReader r{code_data.data(), code_data.size(), {},   0, 0, 9, 511,
                  maxbits,          1 << maxbits,     false};
    std::memcpy(r.buffer, earlier, 16);
    std::vector<uint16_t> prefix(decoder_entries);
    std::vector<uint8_t> suffix(decoder_entries);
    Bytes out, stack;
    int next_code = block_mode ? 257 : 256;
    int prev_code = plain_read(r, next_code);
    if (prev_code < 0) return {out, codec_done};
    if (prev_code > 255) return {out, codec_damaged};
    uint8_t first_byte = static_cast<uint8_t>(prev_code);
    out.push_back(first_byte);
    for (int code = plain_read(r, next_code); code >= 0; code = plain_read(r, next_code)) {
        if (block_mode && code == 256) {
            r.reset = true;
            next_code = 256;
            code = plain_read(r, next_code);
            if (code < 0) break;
        }
        const int this_code = code;
        stack.clear();
        if (code >= next_code) {
            stack.push_back(first_byte);
            code = prev_code;
        }
        while (code >= 256) {
            if (code >= next_code || stack.size() == static_cast<size_t>(decoder_stack_size))
                return {out, codec_damaged};
            stack.push_back(suffix[static_cast<size_t>(code)]);
            code = prefix[static_cast<size_t>(code)];
        }
        first_byte = static_cast<uint8_t>(code);
        stack.push_back(first_byte);
        out.insert(out.end(), stack.rbegin(), stack.rend());
        if (next_code < (1 << maxbits)) {
            prefix[static_cast<size_t>(next_code)] = static_cast<uint16_t>(prev_code);
            suffix[static_cast<size_t>(next_code)] = first_byte;
            ++next_code;
        }
        prev_code = this_code;
    }
    return {out, codec_done};
}

std::vector<Bytes> damaged_variants(const Bytes& stream, std::mt19937& rng, int count) {
    std::vector<Bytes> out;
    const size_t body = stream.size() - 3;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    for (int k = 0; k < count; ++k) {
        Bytes v = stream;
        switch (k % 5) {
        case 0:
        case 1:  // a few bytes changed
            for (int j = 0, n = 1 + static_cast<int>(rng() % 4); j < n; ++j)
                v[3 + pick(body)] = static_cast<uint8_t>(rng());
            break;
        case 2:  // cut short
            v.resize(3 + pick(body));
            break;
        case 3:  // bytes added at the end, one or more
            for (size_t j = 0, n = 1 + pick(k % 2 ? 1 : 20); j < n; ++j)
                v.push_back(static_cast<uint8_t>(rng()));
            break;
        default: {  // garbage spliced in
            Bytes junk(1 + pick(3000));
            for (auto& b : junk) b = static_cast<uint8_t>(rng());
            v.insert(v.begin() + static_cast<ptrdiff_t>(3 + pick(body)), junk.begin(), junk.end());
        }
        }
        out.push_back(std::move(v));
    }
    return out;
}

Bytes sample_input(size_t n, unsigned seed) {
    // Lines of text with runs and noise between them: literals, short and long strings, resets.
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 6) {
        case 0: b.insert(b.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 3)); break;
        case 1:
            for (int i = 0, m = 1 + static_cast<int>(rng() % 2000); i < m; ++i)
                b.push_back(static_cast<uint8_t>(rng()));
            break;
        default: {
            const char* words[] = {"int ", "value",   "_table", " = ", "return ",
                                   ";\n",  "struct ", "{ ",     "} "};
            for (int i = 0; i < 40; ++i) {
                const char* w = words[rng() % 9];
                b.insert(b.end(), w, w + std::strlen(w));
            }
        }
        }
    }
    b.resize(n);
    return b;
}

}  // namespace

TEST(ExpandReference, SameBytesAndVerdictOnValidAndDamagedStreams) {
    std::mt19937 rng(6);
    struct Pieces {
        size_t in, out;
    };
    struct Input {
        size_t size;
        int variants;
        // Besides the whole stream at once: input and output in pieces, so that every loop stops
        // and resumes anywhere (within groups, before a code that waits for room).
        Pieces pieces;
    };
    // The largest input outgrows the output buffer, so strings are copied across drains.
    const Input inputs[] = {{2000, 40, {1, 1}}, {60000, 30, {13, 29}}, {2500000, 4, {4093, 65536}}};
    for (const Input& in : inputs)
        for (int bits = 9; bits <= 16; ++bits)
            for (bool block : {true, false}) {
                const Bytes data = sample_input(
                    in.size, static_cast<unsigned>(in.size) + static_cast<unsigned>(bits));
                // morvek writes up to 12 bits; wider streams come from the test writer.
                Bytes stream;
                if (bits <= 12) {
                    stream = compress(data, bits, block);
                } else {
                    static WideWriter writer;
                    const std::string made = wide_compress(
                        writer, std::string(data.begin(), data.end()), {bits, block, true});
                    stream.assign(made.begin(), made.end());
                }
                std::vector<Bytes> variants = damaged_variants(stream, rng, in.variants);
                variants.insert(variants.begin(), stream);
                for (size_t k = 0; k < variants.size(); ++k) {
                    for (const Pieces& p : {Pieces{SIZE_MAX, SIZE_MAX}, in.pieces}) {
                        SCOPED_TRACE(testing::Message()
                                     << in.size << " bytes, bits " << bits << " block " << block
                                     << " variant " << k << ", pieces " << p.in << "/" << p.out);
                        uint8_t earlier[16];
                        std::memcpy(earlier, memory_codec::decoder().reader.read_buffer, 16);
                        const Bytes& v = variants[k];
                        Expanded want =
                            plain_expand(Bytes(v.begin() + 3, v.end()), bits, block, earlier);
                        Expanded got =
                            memory_codec::expand_with(memory_codec::decoder(), v, p.in, p.out);
                        ASSERT_EQ(got.result, want.result);
                        ASSERT_TRUE(got.bytes == want.bytes);
                        if (k == 0) { EXPECT_TRUE(got.bytes == data); }
                    }
                }
            }
}
