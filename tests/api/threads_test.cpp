// Contexts in different threads at once, built and run under ThreadSanitizer: each thread
// compresses and expands data of its own, with settings of its own, many streams in a row, and
// every stream must be byte for byte the one a single thread made beforehand. A data race inside
// the library (state shared behind the contexts' backs) is reported by the sanitizer and fails the
// run; a wrong byte fails it here.
#include "morvek.h"
#include "tests/support/sample_data.h"

#include <cstdio>
#include <string>
#include <functional>
#include <thread>
#include <vector>

namespace {

std::string compress(morvek_encoder* e, const std::string& data, int maxbits, bool block_mode) {
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    settings.maxbits = maxbits;
    settings.block_mode = block_mode;
    if (morvek_encode_begin(e, &settings) != MORVEK_DONE) return "begin refused";
    std::string out;
    char room[4096];
    morvek_input in = {data.data(), data.size(), 0, 1};
    for (;;) {
        morvek_output o = {room, sizeof room, 0};
        morvek_result r = morvek_encode(e, &in, &o);
        out.append(room, o.pos);
        if (r == MORVEK_DONE) return out;
        if (r != MORVEK_NEEDS_ROOM) return "unexpected result";
    }
}

std::string expand(morvek_decoder* d, const std::string& stream) {
    if (morvek_decode_begin(d, 0, 0, 0) != MORVEK_DONE) return "begin refused";
    std::string out;
    char room[8192];
    morvek_input in = {stream.data(), stream.size(), 0, 1};
    for (;;) {
        morvek_output o = {room, sizeof room, 0};
        morvek_result r = morvek_decode(d, &in, &o);
        out.append(room, o.pos);
        if (r == MORVEK_DONE) return out;
        if (r != MORVEK_NEEDS_ROOM) return "unexpected result";
    }
}

struct Job {
    std::vector<std::string> inputs;
    int maxbits;
    bool block_mode;
    std::vector<std::string> streams;  // made by one thread alone, before the others start
    bool failed = false;
};

// One run: one encoder and one decoder for all of the job's streams, as the command keeps them.
void run_job(Job& job, bool check) {
    morvek_encoder* e = morvek_encoder_create();
    morvek_decoder* d = morvek_decoder_create();
    for (size_t k = 0; k < job.inputs.size(); ++k) {
        std::string stream = compress(e, job.inputs[k], job.maxbits, job.block_mode);
        if (!check) {
            job.streams.push_back(stream);
        } else if (stream != job.streams[k] || expand(d, stream) != job.inputs[k]) {
            job.failed = true;
        }
    }
    morvek_encoder_free(e);
    morvek_decoder_free(d);
}

}  // namespace

int main() {
    std::vector<Job> jobs;
    for (int t = 0; t < 6; ++t) {
        Job job;
        job.maxbits = 9 + t % 4;
        job.block_mode = t % 3 != 2;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t seed = static_cast<uint32_t>(t) * 10 + k;
            job.inputs.push_back(k == 0   ? text_random_mix(150000, seed)
                                 : k == 1 ? text_like(40000, seed)
                                          : binary_like(30000, seed));
        }
        jobs.push_back(job);
    }
    for (Job& job : jobs) run_job(job, false);
    std::vector<std::thread> threads;
    for (Job& job : jobs) threads.emplace_back(run_job, std::ref(job), true);
    for (std::thread& thread : threads) thread.join();
    int failures = 0;
    for (size_t t = 0; t < jobs.size(); ++t) {
        if (jobs[t].failed) {
            std::fprintf(stderr, "thread %zu: a stream differs from the one made alone\n", t);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
