// The calls on threads when the system gives no thread, or gives a few and then refuses: this
// program's own pthread_create stands in for the C library's (a program's definition comes first
// for every library it loads) and refuses from a chosen call on. The calls must then do the work
// on the calling thread, with the streaming calls' result, and stop the workers already started.
#include "morvek.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <string>

namespace {

int allowed = -1;  // thread starts still granted; -1 for no limit
int refused = 0;

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (allowed == 0) {
        ++refused;
        return EAGAIN;
    }
    if (allowed > 0) --allowed;
    return real(thread, attr, start, arg);
}

namespace {

int append(void* user, const void* data, size_t size) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return 1;
}

struct Expanded {
    morvek_result result;
    std::string bytes;
    unsigned long long at;
};

Expanded expand(const std::string& stream, int threads) {
    morvek_decoder* d = morvek_decoder_create();
    morvek_decode_begin(d, 0, 0, 0);
    Expanded e = {};
    morvek_input in = {stream.data(), stream.size(), 0, 1};
    e.result = morvek_decode_all(d, &in, threads, append, &e.bytes);
    morvek_decoder_damage(d, &e.at, nullptr);
    morvek_decoder_free(d);
    return e;
}

std::string compress(const std::string& data, int threads) {
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    morvek_encoder* e = morvek_encoder_create();
    morvek_input in = {data.data(), data.size(), 0, 1};
    std::string out;
    if (morvek_encode_begin(e, &settings) != MORVEK_DONE ||
        morvek_encode_all(e, &in, threads, append, &out) != MORVEK_DONE)
        out = "refused";
    morvek_encoder_free(e);
    return out;
}

TEST(NoThreads, TheCallingThreadDoesTheWork) {
    const std::string data = text_random_mix(3000000, 5) + text_random_mix(3000000, 6);
    const std::string serial = compress(data, 1);
    const std::string pieced = compress(data, 3);
    ASSERT_NE(serial, pieced);
    std::string damaged = serial;
    damaged.replace(serial.size() / 2, 8, 8, '\xff');
    const Expanded sound_want = expand(serial, 1), damaged_want = expand(damaged, 1);
    ASSERT_EQ(damaged_want.result, MORVEK_DAMAGED);
    // None at all, and two granted before the rest are refused.
    for (int granted : {0, 2}) {
        SCOPED_TRACE(granted);
        allowed = granted;
        refused = 0;
        const Expanded sound = expand(serial, 4);
        EXPECT_EQ(sound.result, MORVEK_DONE);
        EXPECT_TRUE(sound.bytes == sound_want.bytes);
        const Expanded bad = expand(damaged, 4);
        EXPECT_EQ(bad.result, MORVEK_DAMAGED);
        EXPECT_TRUE(bad.bytes == damaged_want.bytes);
        EXPECT_EQ(bad.at, damaged_want.at);
        // The pieced stream needs workers: without them it is the single encoder's.
        EXPECT_TRUE(compress(data, 3) == serial);
        EXPECT_GE(refused, 3);
        allowed = -1;
    }
    EXPECT_TRUE(compress(data, 3) == pieced);
}

}  // namespace
