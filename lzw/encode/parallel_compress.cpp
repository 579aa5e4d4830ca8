// The threaded compression: a fixed pool of workers, a ring of piece slots whose buffers are
// reused, and the main thread, which reads the input into the slots and writes the pieces' streams
// in order. A piece's stream is the encoder's for that input alone, without a header after the
// first; its end gets a reset code, found by walking the piece's code widths from its start.
#include "lzw/encode/parallel_compress.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Piece {
    bool first;
    bool last;
    bool ready;
    std::unique_ptr<uint8_t[]> input;
    size_t input_size;
    std::vector<uint8_t> output;
    int64_t input_tally;  // the encoder's counts for the piece
    int64_t output_tally;
};

struct OwnedEncoder {
    void* block;
    EncoderContext* e;
};

OwnedEncoder make_encoder() {
    void* block = std::calloc(1, sizeof(EncoderContext) + 64);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
    EncoderContext* e = reinterpret_cast<EncoderContext*>(at);
    encoder_start_run(*e);
    return {block, e};
}

}  // namespace

struct ParallelCompressor {
    std::mutex lock;
    std::condition_variable work_ready;
    std::condition_variable piece_ready;
    std::vector<std::thread> workers;
    std::vector<OwnedEncoder> contexts;
    std::vector<Piece> slots;
    std::vector<size_t> queue;
    size_t queue_next;
    bool stopping;
    EncoderSettings settings;
    size_t piece_bytes;
};

namespace {

uint32_t code_at(const uint8_t* group, int bit, int width) {
    uint32_t value = 0;
    for (int i = (bit + width - 1) >> 3; i >= bit >> 3; --i) value = value << 8 | group[i];
    return (value >> (bit & 7)) & ((1u << width) - 1);
}

void put_code_at(uint8_t* group, int bit, int width, uint32_t code) {
    for (int k = 0; k < width; ++k)
        if (code >> k & 1) group[(bit + k) >> 3] |= static_cast<uint8_t>(1u << ((bit + k) & 7));
}

// Appends a reset code after the last code of out[from, size), block-mode code data as the
// encoder ends it, and pads its group: the widths are followed from the data's start as a reader
// follows them, and the reset goes into the last group where it is short, or into a group of its
// own after a whole one.
void end_with_reset(std::vector<uint8_t>& out, size_t from, int maxbits) {
    const int ceiling = 1 << maxbits;
    int width = 9;
    int limit = 511;
    int next = 257;
    bool first = true;
    size_t group = from;
    for (;;) {
        const size_t left = out.size() - group;
        const size_t w = static_cast<size_t>(width);
        if (left == 0) {
            out.resize(group + w, 0);
            put_code_at(out.data() + group, 0, width, reset_code);
            return;
        }
        if (left < w) {
            // The short last group: its codes are those wholly inside, no width step after them.
            const int codes = static_cast<int>(left * 8 / w);
            out.resize(group + w, 0);
            put_code_at(out.data() + group, codes * width, width, reset_code);
            return;
        }
        const int group_width = width;
        for (int place = 0; place < 8; ++place) {
            const uint32_t code = code_at(out.data() + group, place * group_width, group_width);
            if (code == static_cast<uint32_t>(reset_code)) {
                width = 9;
                limit = 511;
                next = 256;
                break;
            }
            if (first)
                first = false;
            else if (next < ceiling)
                ++next;
            if (next > limit) {
                ++width;
                limit = width == maxbits ? ceiling : (1 << width) - 1;
                break;
            }
        }
        group += static_cast<size_t>(group_width);
    }
}

void compress_piece(Piece& p, EncoderContext* e, const EncoderSettings& wanted) {
    EncoderSettings settings = wanted;
    settings.block_mode = true;
    if (!p.first) {
        settings.no_header = true;
        settings.ext_char = 0;
    }
    encoder_begin_stream(*e, settings);
    // Room for the most a piece can make (two bytes a byte at 16 bits), so that the buffer never
    // grows by doubling.
    p.output.reserve(2 * p.input_size + 1024);
    // Padding carries what the writer's buffer held: the same for every piece, whichever worker.
    std::memset(e->writer.group_buffer, 0, sizeof e->writer.group_buffer);
    p.output.clear();
    const uint8_t* next = p.input.get();
    const uint8_t* const end = next + p.input_size;
    for (;;) {
        const CodecResult result = encoder_step(*e, &next, end, true);
        const uint8_t* data;
        const size_t n = encoder_output(*e, &data);
        p.output.insert(p.output.end(), data, data + n);
        encoder_output_taken(*e, n);
        if (result == codec_done) break;
    }
    p.input_tally = e->input_tally;
    p.output_tally = e->writer.output_tally;
    if (!p.last) {
        const size_t header =
            settings.no_header ? 0 : p.output.size() - static_cast<size_t>(p.output_tally - 3);
        const size_t before = p.output.size();
        end_with_reset(p.output, header, settings.maxbits);
        p.output_tally += static_cast<int64_t>(p.output.size() - before);
    }
}

void work(ParallelCompressor* pc, size_t index) {
    EncoderContext* e = pc->contexts[index].e;
    std::unique_lock<std::mutex> hold(pc->lock);
    for (;;) {
        pc->work_ready.wait(hold,
                            [pc] { return pc->stopping || pc->queue_next < pc->queue.size(); });
        if (pc->stopping) return;
        Piece& p = pc->slots[pc->queue[pc->queue_next++]];
        const EncoderSettings settings = pc->settings;
        hold.unlock();
        compress_piece(p, e, settings);
        hold.lock();
        p.ready = true;
        pc->piece_ready.notify_all();
    }
}

}  // namespace

ParallelCompressor* parallel_compressor_start(int threads, size_t piece_bytes) {
    if (threads < 1) threads = 1;
    ParallelCompressor* pc = new ParallelCompressor();
    pc->queue_next = 0;
    pc->stopping = false;
    pc->settings = {};
    pc->piece_bytes = piece_bytes != 0 ? piece_bytes : compress_piece_bytes;
    // Two pieces a worker: one being compressed while the one before waits to be written.
    pc->slots.resize(static_cast<size_t>(threads) + 1);
    for (Piece& p : pc->slots) p.input.reset(new uint8_t[pc->piece_bytes]);
    for (int k = 0; k < threads; ++k) pc->contexts.push_back(make_encoder());
    for (int k = 0; k < threads; ++k) pc->workers.emplace_back(work, pc, static_cast<size_t>(k));
    return pc;
}

void parallel_compressor_stop(ParallelCompressor* pc) {
    {
        std::lock_guard<std::mutex> hold(pc->lock);
        pc->stopping = true;
    }
    pc->work_ready.notify_all();
    for (std::thread& t : pc->workers) t.join();
    for (OwnedEncoder& o : pc->contexts) std::free(o.block);
    delete pc;
}

CompressOutcome parallel_compress(ParallelCompressor* pc, const EncoderSettings& settings,
                                  const ParallelIo& io) {
    {
        std::lock_guard<std::mutex> hold(pc->lock);
        pc->settings = settings;
        pc->queue.clear();
        pc->queue_next = 0;
    }
    const size_t slot_count = pc->slots.size();
    ParallelPiece piece = {nullptr, 0, false};
    CompressOutcome outcome = {true, 1, 3};
    size_t made = 0, taken = 0;
    bool all_made = false;
    while (taken < made || !all_made) {
        while (!all_made && made - taken < slot_count) {
            Piece& p = pc->slots[made % slot_count];
            p.first = made == 0;
            p.input_size = fill_from(piece, io, p.input.get(), 0, pc->piece_bytes);
            p.last = !input_follows(piece, io);
            p.ready = false;
            all_made = p.last;
            {
                std::lock_guard<std::mutex> hold(pc->lock);
                pc->queue.push_back(made % slot_count);
            }
            pc->work_ready.notify_one();
            ++made;
        }
        Piece& p = pc->slots[taken % slot_count];
        {
            std::unique_lock<std::mutex> hold(pc->lock);
            pc->piece_ready.wait(hold, [&p] { return p.ready; });
        }
        ++taken;
        if (!outcome.written) continue;  // the rest is only waited for
        // A piece's count starts at 1 and leaves out its first byte: the first piece's count is
        // the single encoder's, and each later one adds its first byte back as that one counts it.
        outcome.input_tally += p.input_tally - 1;
        if (!p.first) outcome.input_tally += settings.convert_lines && p.input[0] == '\n' ? 2 : 1;
        outcome.output_tally += p.output_tally - 3;
        if (!p.output.empty() && !io.write(io.user, p.output.data(), p.output.size()))
            outcome.written = false;
        if (!outcome.written) all_made = true;
    }
    {
        std::lock_guard<std::mutex> hold(pc->lock);
        pc->queue.clear();
        pc->queue_next = 0;
    }
    return outcome;
}
