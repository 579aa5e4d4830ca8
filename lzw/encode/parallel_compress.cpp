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
    uint64_t offset;  // read by its worker (io.read_at): where its input begins
    uint8_t* input;   // within input_block
    size_t input_size;
    std::unique_ptr<uint8_t[]> input_block;  // a piece, a byte and two pages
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
    ParallelIo io;
    bool reading;  // the workers read their pieces through io.read_at
};

namespace {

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
        // A copy with slack, so that each code is one load and a shift (the walk covers every
        // code of the piece).
        uint8_t bytes[20] = {};
        std::memcpy(bytes, out.data() + group, w);
        const uint32_t mask = (1u << group_width) - 1;
        for (int place = 0; place < 8; ++place) {
            const int bit = place * group_width;
            uint32_t word;
            std::memcpy(&word, bytes + (bit >> 3), sizeof word);
            const uint32_t code = (word >> (bit & 7)) & mask;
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
    const uint8_t* next = p.input;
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

// A worker's reading of its piece, a byte past it included, which tells whether the input goes
// on. The piece sits so that each byte shares its place within a page with its offset, and so
// nearly with its file offset: the kernel copies into a destination a few bytes past its source's
// place in the page at a third of its usual speed.
void read_piece(Piece& p, const ParallelIo& io, size_t piece_bytes) {
    const uintptr_t block = reinterpret_cast<uintptr_t>(p.input_block.get());
    const uintptr_t at = ((block + 4095) & ~uintptr_t{4095}) + (p.offset & 4095);
    p.input = p.input_block.get() + (at - block);
    const size_t got = io.read_at(io.user, p.offset, p.input, piece_bytes + 1);
    p.last = got <= piece_bytes;
    p.input_size = p.last ? got : piece_bytes;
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
        const bool reading = pc->reading;
        const ParallelIo io = pc->io;
        hold.unlock();
        if (reading) read_piece(p, io, pc->piece_bytes);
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
    for (Piece& p : pc->slots) {
        p.input_block.reset(new uint8_t[pc->piece_bytes + 1 + 8192]);
        p.input = p.input_block.get();
    }
    for (int k = 0; k < threads; ++k) pc->contexts.push_back(make_encoder());
    try {
        for (int k = 0; k < threads; ++k)
            pc->workers.emplace_back(work, pc, static_cast<size_t>(k));
    } catch (...) {
        parallel_compressor_stop(pc);
        return nullptr;
    }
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
        pc->io = io;
        pc->reading = io.read_at != nullptr;
        pc->queue.clear();
        pc->queue_next = 0;
    }
    const size_t slot_count = pc->slots.size();
    ParallelPiece piece = {nullptr, 0, false};
    CompressOutcome outcome = {true, 1, 3};
    const bool reading = io.read_at != nullptr;
    size_t made = 0, taken = 0;
    bool all_made = false, ended = false;
    while (taken < made || !all_made) {
        while (!all_made && made - taken < slot_count) {
            Piece& p = pc->slots[made % slot_count];
            p.first = made == 0;
            p.ready = false;
            if (reading) {
                // Its worker reads it, and finds whether it is the last.
                p.offset = static_cast<uint64_t>(made) * pc->piece_bytes;
            } else {
                p.input = p.input_block.get();
                p.input_size = fill_from(piece, io, p.input, 0, pc->piece_bytes);
                p.last = !input_follows(piece, io);
                all_made = p.last;
            }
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
        if (!outcome.written || ended) continue;  // the rest is only waited for
        // Read at offsets, the pieces made past the last one read nothing and are passed over.
        ended = p.last;
        if (ended) all_made = true;
        // A piece's count starts at 1 and leaves out its first byte: the first piece's count is
        // the single encoder's, and each later one adds its first byte back as that one counts it.
        outcome.input_tally += p.input_tally - 1;
        if (!p.first && p.input_size != 0)
            outcome.input_tally += settings.convert_lines && p.input[0] == '\n' ? 2 : 1;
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
