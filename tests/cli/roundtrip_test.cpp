// Every stream the filter-mode compressor makes expands back to its input byte for byte, under
// each width, without block mode, and without a header.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char* name;
    std::vector<std::string> compress_args;
    std::vector<std::string> expand_args;
};

void PrintTo(const Setting& s, std::ostream* os) {
    for (const std::string& arg : s.compress_args) *os << arg << ' ';
}

std::vector<Setting> all_settings() {
    std::vector<Setting> settings;
    for (const char* bits : {"9", "10", "11", "12"}) {
        settings.push_back({"block", {"-b", bits}, {"-d"}});
        settings.push_back({"C", {"-C", "-b", bits}, {"-d"}});
        // Without a header the width must be given again.
        settings.push_back({"n", {"-n", "-b", bits}, {"-d", "-n", "-b", bits}});
    }
    return settings;
}

struct Sample {
    const char* name;
    std::string data;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"empty", ""},
        {"one byte", "A"},
        {"text", text_like(3 << 20, 1)},
        {"binary", binary_like(2 << 20, 2)},
        {"random", random_bytes(1 << 20, 3)},
        {"NUL runs", nul_runs(2 << 20, 4)},
        {"text and random", text_random_mix(4 << 20, 5)},
    };
    return all;
}

void expect_round_trip(const std::string& data, const std::vector<std::string>& compress_args,
                       const std::vector<std::string>& expand_args) {
    ProgramResult packed = run_morvek(compress_args, data);
    // Status 2 is a result larger than its input, which random data gives.
    ASSERT_TRUE(packed.status == 0 || packed.status == 2) << packed.err;
    ProgramResult unpacked = run_morvek(expand_args, packed.out);
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(unpacked.err, "");
    ASSERT_EQ(unpacked.out.size(), data.size());
    EXPECT_TRUE(unpacked.out == data);
}

class RoundTrip : public testing::TestWithParam<Setting> {};

TEST_P(RoundTrip, EveryKindOfInput) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        expect_round_trip(sample.data, GetParam().compress_args, GetParam().expand_args);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip, testing::ValuesIn(all_settings()),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.name) + "_b" +
                                    info.param.compress_args.back();
                         });

TEST(RoundTripLarge, TensOfMegabytes) {
    // Text, then text mixed with random bytes: many dictionary resets, and counts far past any
    // buffer.
    std::string data = text_like(12 << 20, 11) + text_random_mix(20 << 20, 12);
    expect_round_trip(data, {}, {"-d"});
    expect_round_trip(data, {"-C", "-b", "9"}, {"-d"});
    expect_round_trip(data, {"-n", "-b", "10"}, {"-d", "-n", "-b", "10"});
}

}  // namespace
