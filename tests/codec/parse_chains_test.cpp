// The string table and the frozen-dictionary parse against a plain greedy parse over an ordinary
// map: the table (in both its forms) finds exactly the dictionary's strings, and the interleaved
// chains, once stitched, give exactly the codes and code ends of the byte-at-a-time parse. The
// round inputs are chosen to reach the stitch's edges: a true code starting right on a segment's
// first byte, parses that meet later, segments whose parses never meet (runs longer than a
// segment), a match open across the round.
#include "lzw/encode/parse_chains.h"
#include "lzw/encode/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A full dictionary made the way the encoder makes one: greedy parse of `training`, a string
// placed after every code, until `ceiling` codes exist.
struct Dictionary {
    std::map<uint32_t, uint32_t> strings;  // prefix << 8 | byte -> code
    std::vector<uint32_t> placed;          // as the encoder lists them
    int32_t key0 = -1;
};

Dictionary train(const Bytes& training, uint32_t first_code, uint32_t ceiling) {
    Dictionary d;
    uint32_t next = first_code;
    uint32_t match = training[0];
    for (size_t i = 1; i < training.size() && next < ceiling; ++i) {
        uint32_t c = training[i];
        auto found = d.strings.find(match << 8 | c);
        if (found != d.strings.end()) {
            match = found->second;
            continue;
        }
        d.strings[match << 8 | c] = next;
        d.placed.push_back(c << 24 | match << 12 | next);
        if (match == 0 && c == 0) d.key0 = static_cast<int32_t>(next);
        ++next;
        match = c;
    }
    return d;
}

// The byte-at-a-time greedy parse, as records (end << 16 | code).
std::vector<uint32_t> reference_parse(const Dictionary& d, const uint8_t* data, int len,
                                      uint32_t& match) {
    std::vector<uint32_t> out;
    for (int pos = 0; pos < len; ++pos) {
        auto found = d.strings.find(match << 8 | data[pos]);
        if (found != d.strings.end()) {
            match = found->second;
        } else {
            out.push_back(static_cast<uint32_t>(pos) << 16 | match);
            match = data[pos];
        }
    }
    return out;
}

std::vector<int> code_starts(const std::vector<uint32_t>& records, int first) {
    std::vector<int> starts = {first};
    for (uint32_t r : records) starts.push_back(parsed_end(r));
    return starts;
}

Bytes text(std::mt19937& rng, size_t n) {
    static const char* words[] = {"the ",     "of ",   "frozen ", "table ", "chain ",
                                  "segment ", "and ",  "stitch ", "a ",     "to ",
                                  "parse\n",  "code ", "byte ",   "round "};
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 14];
        while (*w) out.push_back(static_cast<uint8_t>(*w++));
    }
    out.resize(n);
    return out;
}

// The table as the encoder leaves it once the dictionary is full: strings added one by one, key 0
// last. `probing` starts it in its linear-probing form.
std::unique_ptr<StringTable> freeze(const Dictionary& d, bool probing = false) {
    auto t = std::make_unique<StringTable>();
    std::memset(t.get(), 0, sizeof *t);
    clear_string_table(*t);
    t->probing = probing;
    std::vector<uint32_t> scratch(d.placed.size());
    const int first = d.placed.empty() ? 257 : static_cast<int>(d.placed[0] & 0xFFF);
    for (size_t i = 0; i < d.placed.size(); ++i) {
        uint32_t e = d.placed[i];
        if ((e >> 12) != 0)
            add_string(*t, (e >> 12) & 0xFFF, e >> 24, e & 0xFFF, scratch.data(), first,
                       static_cast<int>(i + 1), -1);
    }
    if (d.key0 >= 0)
        add_string(*t, 0, 0, static_cast<uint32_t>(d.key0), scratch.data(), first,
                   static_cast<int>(d.placed.size()), d.key0);
    return t;
}

// Where the true parse of segment k (k >= 1) joins that segment's own parse: at its first byte,
// later, or never inside the segment.
enum class Meeting { at_start, later, never };

Meeting meeting(const Dictionary& d, const uint8_t* round, const std::vector<uint32_t>& truth,
                int k) {
    const int start = k * segment_bytes, stop = start + segment_bytes;
    uint32_t m = round[start];
    auto own = code_starts(reference_parse(d, round + start + 1, segment_bytes - 1, m), -1);
    std::vector<int> own_starts = {start};
    for (size_t i = 1; i < own.size(); ++i) own_starts.push_back(own[i] + start + 1);
    for (uint32_t r : truth) {
        int y = parsed_end(r);
        if (y < start || y >= stop) continue;
        for (int s : own_starts)
            if (s == y) return y == start ? Meeting::at_start : Meeting::later;
    }
    return Meeting::never;
}

TEST(StringTable, FindsExactlyTheDictionarysStrings) {
    std::mt19937 rng(3);
    for (bool probing : {false, true}) {
        for (int maxbits : {9, 12}) {
            Bytes training(40, 0);  // byte 0 after 0: key 0 is placed
            Bytes t = text(rng, 3000);
            training.insert(training.end(), t.begin(), t.end());
            for (int i = 0; i < 20000; ++i)
                training.push_back(static_cast<uint8_t>(rng() % 7 == 0 ? 0 : rng()));
            Dictionary d = train(training, 257, 1u << maxbits);
            ASSERT_EQ(d.placed.size(), (1u << maxbits) - 257);
            ASSERT_GE(d.key0, 0);
            auto table = freeze(d, probing);
            EXPECT_EQ(table->probing, probing);
            int present = 0;
            for (uint32_t prefix = 0; prefix < (1u << maxbits); ++prefix) {
                for (uint32_t byte = 0; byte < 256; ++byte) {
                    auto found = d.strings.find(prefix << 8 | byte);
                    int want = found == d.strings.end() ? -1 : static_cast<int>(found->second);
                    ASSERT_EQ(find_string(*table, prefix, byte), want) << prefix << " " << byte;
                    present += want >= 0;
                }
            }
            EXPECT_EQ(present, static_cast<int>(d.placed.size()));
        }
    }
}

TEST(StringTable, StringsThatCannotAllFitForceARebuildThatKeepsThemAll) {
    // Three bytes whose first slots for the prefixes P = [0, 512) are the same 512 (their offsets
    // agree above bit 9) and whose rows of the second part lie within less than 512 of each
    // other: the 1536 strings (p, b) have fewer than 1536 slots between the two parts, so a
    // placement fails and the table is rebuilt from its own strings and the one the moves left
    // out. A key 0 the table holds (added before, as the encoder adds one that can no longer be
    // forgotten) must come through the rebuild too.
    for (bool with_key0 : {false, true}) {
        SCOPED_TRACE(with_key0 ? "key 0 held" : "no key 0");
        auto t = std::make_unique<StringTable>();
        std::memset(t.get(), 0, sizeof *t);
        clear_string_table(*t);
        constexpr uint32_t block = 512;
        uint32_t bytes[3] = {};
        uint32_t best_spread = ~0u;
        for (uint32_t group = 0; group < first_part_slots / block; ++group) {
            std::vector<std::pair<uint32_t, uint32_t>> rows;  // row, byte
            for (uint32_t b = 1; b < 256; ++b)
                if (t->offset[b] / block == group) rows.push_back({t->row[b], b});
            std::sort(rows.begin(), rows.end());
            for (size_t i = 0; i + 2 < rows.size(); ++i) {
                if (rows[i + 2].first - rows[i].first >= best_spread) continue;
                best_spread = rows[i + 2].first - rows[i].first;
                for (int k = 0; k < 3; ++k) bytes[k] = rows[i + k].second;
            }
        }
        ASSERT_LT(best_spread, block);
        std::map<uint32_t, uint32_t> added;  // prefix << 8 | byte -> code
        std::vector<uint32_t> scratch(4096);
        uint32_t code = 257;
        std::mt19937 rng(9);
        auto add = [&](uint32_t prefix, uint32_t byte) {
            if (added.count(prefix << 8 | byte)) return;
            added[prefix << 8 | byte] = code;
            add_string(*t, prefix, byte, code, scratch.data(), 257, static_cast<int>(code - 256),
                       -1);
            ++code;
        };
        if (with_key0) add(0, 0);
        for (int i = 0; i < 300; ++i) add(rng() % 4096, 10 + rng() % 200);
        for (uint32_t p = 0; p < block; ++p)
            for (uint32_t b : bytes) add(p, b);
        for (int i = 0; i < 300; ++i) add(rng() % 4096, 10 + rng() % 200);
        EXPECT_TRUE(t->seed != 0 || t->probing);
        for (auto [key, want] : added)
            ASSERT_EQ(find_string(*t, key >> 8, key & 0xFF), static_cast<int>(want)) << key;
        EXPECT_EQ(find_string(*t, 0, 0), with_key0 ? 257 : -1);
    }
}

TEST(StringTable, KeyZeroOnlyWhenAdded) {
    Dictionary d = train(Bytes(60, 0), 257, 4096);
    ASSERT_GE(d.key0, 0);
    auto with = freeze(d);
    EXPECT_EQ(find_string(*with, 0, 0), d.key0);
    // A forgotten key 0 is never added, though the list still names it.
    d.key0 = -1;
    auto without = freeze(d);
    EXPECT_EQ(find_string(*without, 0, 0), -1);
    EXPECT_EQ(find_string(*without, 257, 0), find_string(*with, 257, 0));
}

// Many rounds of several kinds, each parsed four ways. The kinds are there to reach every edge
// of the stitch; the test also checks that they did.
TEST(ParseChains, InterleavedAndSingleGiveTheGreedyParse) {
    std::mt19937 rng(11);
    Bytes training = text(rng, 30000);
    Bytes zeros(20000, 0);
    training.insert(training.begin() + 5000, zeros.begin(), zeros.end());
    for (int i = 0; i < 3000; ++i) training.push_back(static_cast<uint8_t>(rng()));
    Dictionary d = train(training, 257, 4096);
    ASSERT_EQ(d.placed.size(), 4096u - 257);
    auto f = freeze(d);
    auto records = std::make_unique<RoundRecords>();

    int seen[3] = {0, 0, 0};
    for (int round = 0; round < 400; ++round) {
        Bytes data;
        switch (round % 4) {
        case 0: data = text(rng, round_bytes); break;
        case 1:  // text, then a run of zeros longer than a segment, then text
            data = text(rng, rng() % 1500);
            data.resize(data.size() + 1200 + rng() % 1500, 0);
            {
                Bytes t = text(rng, round_bytes);
                data.insert(data.end(), t.begin(), t.end());
            }
            break;
        case 2:  // noise, where nearly every byte ends a code
            for (int i = 0; i < round_bytes; ++i) data.push_back(static_cast<uint8_t>(rng()));
            break;
        default:  // text with runs of one repeated short pattern
            data = text(rng, round_bytes);
            for (int at = static_cast<int>(rng() % 900); at + 1300 < round_bytes; at += 2000)
                for (int i = 0; i < 1300; ++i) data[at + i] = "xyz"[i % 3];
        }
        data.resize(round_bytes);
        // The match open at the round's start: a literal, or a longer string of the dictionary.
        uint32_t open = round % 3 == 0 ? data[0] : d.placed[rng() % d.placed.size()] & 0xFFF;

        uint32_t want_match = open;
        std::vector<uint32_t> want = reference_parse(d, data.data(), round_bytes, want_match);

        uint32_t match = open;
        int n = parse_interleaved(*f, data.data(), match, *records);
        ASSERT_EQ(std::vector<uint32_t>(records->codes, records->codes + n), want)
            << "round " << round;
        ASSERT_EQ(match, want_match);

        for (auto parse : {parse_single, parse_steady}) {
            match = open;
            std::vector<uint32_t> got(round_bytes);
            got.resize(static_cast<size_t>(parse(*f, data.data(), round_bytes, match, got.data())));
            ASSERT_EQ(got, want) << "round " << round;
            ASSERT_EQ(match, want_match);
        }

        for (int k = 1; k < chain_count; ++k)
            ++seen[static_cast<int>(meeting(d, data.data(), want, k))];
    }
    EXPECT_GT(seen[static_cast<int>(Meeting::at_start)], 0);
    EXPECT_GT(seen[static_cast<int>(Meeting::later)], 0);
    EXPECT_GT(seen[static_cast<int>(Meeting::never)], 0);
}

TEST(ParseChains, SingleAndSteadyTakeAnyLength) {
    std::mt19937 rng(5);
    Dictionary d = train(text(rng, 40000), 256, 4096);
    auto f = freeze(d);
    Bytes data = text(rng, 700);
    for (auto parse : {parse_single, parse_steady}) {
        for (int len : {1, 2, 3, 17, 700}) {
            uint32_t want_match = 'q';
            std::vector<uint32_t> want = reference_parse(d, data.data(), len, want_match);
            uint32_t match = 'q';
            std::vector<uint32_t> got(static_cast<size_t>(len));
            got.resize(static_cast<size_t>(parse(*f, data.data(), len, match, got.data())));
            EXPECT_EQ(got, want) << len;
            EXPECT_EQ(match, want_match) << len;
        }
    }
}

}  // namespace
