// The threaded expansion: a fixed pool of workers, a ring of chunk slots whose buffers are reused,
// and the main thread, which reads the input into the slots, takes their results in order and
// decodes itself wherever the chain of results is not proved.
//
// Why a worker's result can stand for the single decoder's: at a true segment start the single
// decoder has just read a reset; its tables then hold nothing the new segment can reach (every
// entry is defined again before it is read, and its first code is a byte value, which the scan
// demands), and the group after starts a fresh read. A fresh context started at that place reads
// the same codes into the same tables and writes the same bytes, damage and end included.
#include "lzw/decode/parallel_expand.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lzw/decode/segment_scan.h"

namespace {

// The most output a worker keeps for a chunk; a chunk that expands further is given up and
// decoded by the main thread, which writes as it goes. All the slots' output together is held to
// output_budget.
constexpr size_t most_output_cap = 3 << 20;
constexpr size_t output_budget = 48 << 20;

enum ChunkEnding : uint8_t {
    ending_arrived,  // the chunk's last segment ends at a start at or after its range's end
    ending_done,     // the data ended
    ending_damaged,
    ending_short,  // the buffer or the output cap ran out first
};

struct Chunk {
    uint64_t from;  // the code data range the chunk answers for: [from, to)
    uint64_t to;
    uint64_t base;   // code data offset of input[0]
    bool data_ends;  // input reaches the end of the data
    bool ready;
    uint8_t* input;  // input_size bytes of code data from base on, within input_block
    size_t input_size;
    size_t input_room;
    std::unique_ptr<uint8_t[]> input_block;  // input_room bytes and two pages
    size_t want;  // read by its worker (io.read_at): the bytes it wants from base on
    size_t output_cap;
    // The result.
    bool usable;           // false: no start found, or nothing worth taking
    uint64_t first_start;  // where its first segment begins
    uint64_t last_start;   // the last segment start it reached, and the output before it
    size_t output_at_last;
    ChunkEnding ending;
    // Its output: what the decoder's window could not hold, then the rest, left in the window of
    // the slot's context, which nothing touches until the main thread has taken the chunk.
    std::vector<uint8_t> output;
    const uint8_t* rest;
    size_t rest_size;
    CodeReader end_reader;
    DecoderStage end_stage;
};

// A context that starts zeroed, without touching its pages: calloc of this size maps fresh ones.
struct OwnedDecoder {
    void* block;
    DecoderContext* d;
};

OwnedDecoder make_decoder() {
    void* block = std::calloc(1, sizeof(DecoderContext) + 4096);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 4095) & ~uintptr_t{4095};
    return {block, reinterpret_cast<DecoderContext*>(at)};
}

}  // namespace

struct ParallelExpander {
    std::mutex lock;
    std::condition_variable work_ready;
    std::condition_variable chunk_ready;
    std::vector<std::thread> workers;
    std::vector<OwnedDecoder> contexts;  // one per worker, then the main thread's
    // Below 15 bits in block mode, each slot has a context of its own, whose window holds the
    // chunk's output until it is written: a copy fewer (at 15 and 16 bits a chunk's output
    // passes the window, and a worker's own context, its tables warm, is faster).
    bool in_windows;
    std::vector<OwnedDecoder> slot_contexts;
    std::vector<Chunk> slots;
    std::vector<size_t> queue;  // slots waiting for a worker, oldest first
    size_t queue_next;
    bool stopping;
    StreamParams params;
    size_t probe;  // probe_bytes of params.maxbits
    ParallelIo io;
    bool reading;  // the workers read their chunks through io.read_at
    uint8_t carried[sizeof(CodeReader{}.read_buffer)];  // the caller's read buffer
    size_t chunk_bytes;                                 // 0: parallel_chunk_bytes
    // A stream without resets, once its dictionary is full: the main thread's context holds that
    // state (frozen), and each worker works on a copy it made in this stream (epoch).
    bool frozen_mode;
    const DecoderContext* frozen;
    uint64_t epoch;
    std::vector<uint64_t> worker_epoch;
    OwnedDecoder spare;  // the main thread's copy, for a chunk a worker gave up
};

namespace {

// A decoder being fed code data in order from origin, with the output it has handed on.
struct Feed {
    DecoderContext* d;
    uint64_t origin;  // code data offset where the decoder began (a segment start)
    uint64_t fed_to;  // code data offset up to which it has been given input
    uint64_t handed;  // output bytes taken from it
};

// Where output goes: a chunk (its window, and a buffer with its cap for what the window cannot
// hold) or the caller.
struct Sink {
    std::vector<uint8_t>* buffer;
    const ParallelIo* io;
    size_t cap;       // what buffer takes at most
    bool in_windows;  // the window keeps what it can hold
};

bool sink_take(const Sink& sink, const uint8_t* data, size_t n) {
    if (n == 0) return true;
    if (sink.buffer != nullptr) {
        if (sink.buffer->size() + n > sink.cap) return false;
        // Reserved whole, so that it never grows by doubling past the cap.
        if (sink.buffer->capacity() < sink.cap) sink.buffer->reserve(sink.cap);
        sink.buffer->insert(sink.buffer->end(), data, data + n);
        return true;
    }
    return sink.io->write(sink.io->user, data, n);
}

// Hands on the decoder's output, but no further than limit bytes in all. A chunk's output stays
// in the window until the window is full.
bool take_output(Feed& f, const Sink& sink, uint64_t limit, bool full = false) {
    if (sink.in_windows && !full) return true;
    const uint8_t* data;
    size_t n = decoder_output(*f.d, &data);
    if (f.handed + n > limit) n = static_cast<size_t>(limit - f.handed);
    decoder_output_taken(*f.d, n);
    f.handed += n;
    return sink_take(sink, data, n);
}

// Begins a decoder at a segment start. Its read buffer is made what the single decoder's holds
// there (the reset group just read, or at the stream's start what the caller's reader holds): a
// read of one byte at the very end takes its upper bits from it.
void begin_feed(Feed& f, DecoderContext* d, const StreamParams& params, uint64_t at,
                const uint8_t* seed, size_t seed_bytes) {
    decoder_begin_stream(*d, true, params.maxbits, params.block_mode != 0);
    const uint8_t* none = nullptr;
    decoder_read_header(*d, &none, none, false);
    std::memcpy(d->reader.read_buffer, seed, seed_bytes);
    f = {d, at, at, 0};
}

// The seed for a start within a chunk's input: the reset group before it.
void begin_feed_in(Feed& f, DecoderContext* d, const StreamParams& params, uint64_t at,
                   const Chunk& c, const uint8_t* carried) {
    if (at == 0) {
        begin_feed(f, d, params, at, carried, sizeof(CodeReader{}.read_buffer));
        return;
    }
    const size_t width = static_cast<size_t>(reset_group_width(params.maxbits));
    const size_t have = static_cast<size_t>(at - c.base);
    const size_t n = have < width ? have : width;
    begin_feed(f, d, params, at, c.input + (have - n), n);
}

// The latest segment start the decoder has read up to, as a code data offset.
uint64_t latest_start(const Feed& f) {
    return f.origin + f.d->segment_input;
}

// Whether a fresh decoder can begin at the segment start at: its first code, which the data
// holds, is a byte value. After a reset the single decoder takes any code, and expands one above
// the byte values from the segment before (only damage writes one); a fresh decoder cannot, so
// such a start is passed over, and so is one too near the end of what is given to tell.
bool resumable(const uint8_t* data, uint64_t base, uint64_t stop, uint64_t at) {
    if (at + 2 > stop) return false;
    const uint8_t* p = data + (at - base);
    return ((p[0] | p[1] << 8) & 0x1FF) < 256;
}

enum FeedStop {
    feed_taken,    // all input given was taken (and no start at or after target was reached)
    feed_arrived,  // a segment start at or after target was reached; output stops before it
    feed_done,     // the data ended
    feed_damaged,
    feed_refused,  // the sink took no more
};

// Gives the decoder the code data [f.fed_to, stop) from data, whose first byte is at offset base;
// last says the data ends at stop. With target, stops at the first segment start at or after it
// (found between pieces small enough to hold one reset each, so none is passed over unseen).
FeedStop feed_to(Feed& f, const uint8_t* data, uint64_t base, uint64_t stop, bool last,
                 uint64_t target, size_t probe, const Sink& sink) {
    constexpr uint64_t no_limit = ~uint64_t{0};
    for (;;) {
        uint64_t piece_end = stop;
        if (f.fed_to >= target && stop - f.fed_to > probe)
            piece_end = f.fed_to + probe;
        else if (f.fed_to < target && target < stop)
            piece_end = target;
        const bool piece_last = last && piece_end == stop;
        const uint8_t* next = data + (f.fed_to - base);
        const uint8_t* const end = data + (piece_end - base);
        for (;;) {
            const uint8_t* before = next;
            const CodecResult result = decoder_step(*f.d, &next, end, piece_last);
            f.fed_to += static_cast<uint64_t>(next - before);
            if (result == codec_damaged || result == codec_done) {
                if (!take_output(f, sink, no_limit)) return feed_refused;
                return result == codec_done ? feed_done : feed_damaged;
            }
            if (latest_start(f) >= target && latest_start(f) > f.origin &&
                resumable(data, base, stop, latest_start(f))) {
                // What was made after that start belongs to the segment beyond.
                if (!take_output(f, sink, f.d->segment_output)) return feed_refused;
                return feed_arrived;
            }
            if (!take_output(f, sink, no_limit, result == codec_needs_room)) return feed_refused;
            if (result == codec_needs_input) break;
        }
        if (piece_end == stop) return feed_taken;
    }
}

// How far past a chunk's end a decoder looks for the start it stops at. The count walks a whole
// dictionary's codes, which at 16 bits cost 1-2% of a chunk's time when done for each: it is
// worked out once for each stream.
size_t probe_bytes(int maxbits) {
    const size_t fill = segment_fill_bytes(maxbits);
    return fill < 4096 ? fill : 4096;
}

// A worker's whole task: find the chunk's first start and decode from it to the first start at or
// after the chunk's end.
void expand_chunk(Chunk& c, DecoderContext* d, const StreamParams& params, size_t probe,
                  const uint8_t* carried, bool in_windows) {
    c.output.clear();
    c.rest_size = 0;
    c.usable = false;
    const uint8_t* data = c.input;
    const size_t size = c.input_size;
    uint64_t start = 0;
    if (c.from != 0) {
        const SegmentScan scan = find_segment_start(
            data, size, static_cast<size_t>(c.from - c.base), c.data_ends, params.maxbits);
        if (scan.verdict != scan_found) return;
        start = c.base + scan.offset;
    }
    c.usable = true;
    c.first_start = start;
    c.last_start = start;
    c.output_at_last = 0;
    if (start >= c.to && !c.data_ends) {
        c.ending = ending_arrived;
        return;
    }
    Feed f;
    begin_feed_in(f, d, params, start, c, carried);
    const Sink sink = {&c.output, nullptr, c.output_cap, in_windows};
    // The last chunk decodes to the end of the data, whatever starts it meets.
    const uint64_t target = c.data_ends ? ~uint64_t{0} : c.to;
    const FeedStop stop = feed_to(f, data, c.base, c.base + size, c.data_ends, target, probe, sink);
    // Without its own window, the context goes on to the worker's next chunk.
    c.rest_size = in_windows ? decoder_output(*d, &c.rest) : 0;
    c.last_start = latest_start(f);
    c.output_at_last = static_cast<size_t>(d->segment_output);
    switch (stop) {
    case feed_arrived: c.ending = ending_arrived; break;
    case feed_done: c.ending = ending_done; break;
    case feed_damaged: c.ending = ending_damaged; break;
    default: c.ending = ending_short; break;
    }
    if (c.ending == ending_short && (c.output_at_last > c.output.size() + c.rest_size ||
                                     !resumable(data, c.base, c.base + size, c.last_start))) {
        // The cap stopped it inside a segment whose start lies before what it kept, or no fresh
        // decoder can begin at its last start: the main thread begins at its first.
        c.last_start = start;
        c.output_at_last = 0;
    }
    if (stop == feed_done || stop == feed_damaged) {
        c.end_reader = d->reader;
        c.end_stage = d->stage;
    }
}

// A copy of a context whose dictionary is full, its window places moved to the copy's window;
// what the original made counts as taken.
void copy_frozen_state(DecoderContext* dst, const DecoderContext* src) {
    std::memcpy(static_cast<void*>(dst), src, sizeof *dst);
    const uintptr_t from = reinterpret_cast<uintptr_t>(src->window);
    const uintptr_t to = reinterpret_cast<uintptr_t>(dst->window);
    const auto moved = [&](const uint8_t* p) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return at - from < decoder_window ? reinterpret_cast<const uint8_t*>(at - from + to) : p;
    };
    for (int c = 0; c < decoder_entries; ++c) dst->string_at[c] = moved(dst->string_at[c]);
    dst->prev_start = moved(dst->prev_start);
    dst->taken = dst->made;
}

// Whether d stands at a group's end with a full dictionary, in a stream without resets: from
// here every code is expanded from the same tables, whatever came before it (its codes are below
// the ceiling; 9-bit streams, whose 10-bit codes are not, are never split).
bool frozen_at_group_end(const DecoderContext& d) {
    const CodeReader& r = d.reader;
    return d.stage == decoder_coding && d.next_code == r.params.code_ceiling && d.held_code < 0 &&
           r.staged_count == 0 && r.read_offset >= r.read_limit && r.state.reset_pending == 0 &&
           r.state.code_width == r.params.maxbits;
}

// A chunk of a frozen stretch: the previous group's bytes lead its input (a one-byte read at the
// very end meets them), and it is expanded by a copy of the frozen context.
void expand_frozen_chunk(Chunk& c, DecoderContext* d, ParallelExpander* px, size_t index) {
    if (px->worker_epoch[index] != px->epoch || !frozen_at_group_end(*d)) {
        copy_frozen_state(d, px->frozen);
        px->worker_epoch[index] = px->epoch;
    }
    const size_t width = static_cast<size_t>(d->reader.params.maxbits);
    std::memcpy(d->reader.read_buffer, c.input, width);
    c.output.clear();
    Feed f = {d, c.from, c.from, 0};
    const Sink sink = {&c.output, nullptr, c.output_cap, false};
    const FeedStop stop = feed_to(f, c.input, c.base, c.base + c.input_size, c.data_ends,
                                  ~uint64_t{0}, c.input_size, sink);
    c.rest_size = 0;
    c.usable = stop != feed_refused;
    c.ending = stop == feed_done      ? ending_done
               : stop == feed_damaged ? ending_damaged
                                      : ending_arrived;
    if (stop == feed_done || stop == feed_damaged) {
        c.end_reader = d->reader;
        c.end_stage = d->stage;
    }
    if (stop == feed_refused) px->worker_epoch[index] = 0;
}

// Writes the first keep bytes of the chunk's output.
bool write_kept(const ParallelIo& io, const Chunk& c, size_t keep) {
    const size_t first = keep < c.output.size() ? keep : c.output.size();
    if (first != 0 && !io.write(io.user, c.output.data(), first)) return false;
    return keep == first || io.write(io.user, c.rest, keep - first);
}

// Gives the chunk room for room bytes of input, wherever place_input puts them.
void make_room(Chunk& c, size_t room) {
    if (c.input_block && c.input_room >= room) return;
    c.input_block.reset(new uint8_t[room + 8192]);
    c.input_room = room;
    c.input = c.input_block.get();
}

// Places the chunk's input in its block so that each byte shares its place within a page with
// its code data offset, and so nearly with its file offset: the kernel copies into a destination
// a few bytes past its source's place in the page at a third of its usual speed.
void place_input(Chunk& c) {
    const uintptr_t block = reinterpret_cast<uintptr_t>(c.input_block.get());
    const uintptr_t at = ((block + 4095) & ~uintptr_t{4095}) + (c.base & 4095);
    c.input = c.input_block.get() + (at - block);
}

// A worker's reading of its chunk, the bytes it shares with its neighbours included: reading
// them twice costs less than having each chunk wait for the one before.
void read_chunk(Chunk& c, const ParallelIo& io) {
    place_input(c);
    c.input_size = io.read_at(io.user, c.base, c.input, c.want);
    c.data_ends = c.input_size < c.want;
    if (c.data_ends) c.to = c.base + c.input_size;
}

void work(ParallelExpander* px, size_t index) {
    std::unique_lock<std::mutex> hold(px->lock);
    for (;;) {
        px->work_ready.wait(hold,
                            [px] { return px->stopping || px->queue_next < px->queue.size(); });
        if (px->stopping) return;
        const size_t slot = px->queue[px->queue_next++];
        Chunk& c = px->slots[slot];
        const bool in_windows = px->in_windows;
        DecoderContext* const d = in_windows ? px->slot_contexts[slot].d : px->contexts[index].d;
        const StreamParams params = px->params;
        const size_t probe = px->probe;
        uint8_t carried[sizeof px->carried];
        std::memcpy(carried, px->carried, sizeof carried);
        const bool frozen_mode = px->frozen_mode;
        const bool reading = px->reading;
        const ParallelIo io = px->io;
        hold.unlock();
        if (frozen_mode) {
            if (reading) read_chunk(c, io);
            if (c.input_size >= c.from - c.base) expand_frozen_chunk(c, d, px, index);
        } else {
            if (reading) read_chunk(c, io);
            expand_chunk(c, d, params, probe, carried, in_windows);
        }
        hold.lock();
        c.ready = true;
        px->chunk_ready.notify_all();
    }
}

// Hands a slot to the workers.
void queue_slot(ParallelExpander* px, size_t slot) {
    {
        std::lock_guard<std::mutex> hold(px->lock);
        px->queue.push_back(slot);
    }
    px->work_ready.notify_one();
}

// Hands a slot to the workers, whose worker reads want bytes of input from its base on.
void queue_for_reading(ParallelExpander* px, size_t slot, size_t want) {
    Chunk& c = px->slots[slot];
    c.want = want;
    c.data_ends = false;
    c.ready = false;
    queue_slot(px, slot);
}

void wait_ready(ParallelExpander* px, const Chunk& c) {
    std::unique_lock<std::mutex> hold(px->lock);
    px->chunk_ready.wait(hold, [&c] { return c.ready; });
}

// Chunks still out are waited for, so that no worker holds a slot the next stream refills.
void wait_outstanding(ParallelExpander* px, size_t taken, size_t made) {
    std::unique_lock<std::mutex> hold(px->lock);
    for (size_t k = taken; k < made; ++k) {
        const Chunk& c = px->slots[k % px->slots.size()];
        px->chunk_ready.wait(hold, [&c] { return c.ready; });
    }
    px->queue.clear();
    px->queue_next = 0;
}

ParallelOutcome finished(CodecResult result, const DecoderContext& d) {
    ParallelOutcome o = {result, d.reader, d.stage};
    o.end_reader.next = o.end_reader.end = o.end_reader.base = nullptr;
    return o;
}

// The slots for a stream at maxbits, made ready: twice the workers, so that a chunk slower than
// the rest does not leave the others without work while it holds the oldest slot (at -T 6, 12
// bits, 13% faster than a slot or two spare); at 15 and 16 bits, whose chunks and contexts are
// larger, a few spare, within the memory the run may take.
size_t use_slots(ParallelExpander* px, int maxbits) {
    const size_t workers = px->workers.size();
    const size_t count = maxbits >= 15 ? workers + 2 : 2 * workers + 2;
    px->slots.resize(count);
    return count;
}

size_t output_cap_for(size_t slots) {
    const size_t share = output_budget / slots;
    return share < most_output_cap ? share : most_output_cap;
}

// The code bytes of the next chunk: most, or fewer where the output so far (written from
// consumed code bytes) says that many would expand past two thirds of what a chunk keeps, so that
// streams of long strings stay on the workers. Before any output is seen, a quarter of most: the
// slots' first round then fits streams expanding to 25 times their size at -T 14 (at most, ten
// times overran, and the main thread decoded the most of it), and its results come sooner.
size_t next_chunk_bytes(size_t most, size_t least, size_t cap, uint64_t consumed,
                        uint64_t written) {
    if (written == 0 || consumed == 0) return most / 4 > least ? most / 4 : least;
    const double fit = static_cast<double>(cap) * 2 / 3 * static_cast<double>(consumed) /
                       static_cast<double>(written);
    if (fit >= static_cast<double>(most)) return most;
    return fit <= static_cast<double>(least) ? least : static_cast<size_t>(fit);
}

// The caller's input read at offsets, in order, as its read procedure gives it.
struct InOrderAt {
    const ParallelIo* io;
    uint64_t at;
    uint8_t buffer[64 << 10];
};

size_t read_in_order(void* user, const uint8_t** data) {
    InOrderAt& r = *static_cast<InOrderAt*>(user);
    const size_t n = r.io->read_at(r.io->user, r.at, r.buffer, sizeof r.buffer);
    r.at += n;
    *data = r.buffer;
    return n;
}

bool write_in_order(void* user, const uint8_t* data, size_t n) {
    const ParallelIo& io = *static_cast<InOrderAt*>(user)->io;
    return io.write(io.user, data, n);
}

// Feeds the rest of the input to f's decoder, writing to the caller, to the end of the data.
ParallelOutcome serial_rest(Feed& f, ParallelPiece& piece, const ParallelIo& io, size_t probe) {
    const Sink to_caller = {nullptr, &io, 0, false};
    for (;;) {
        const bool more = input_follows(piece, io);
        const uint8_t* data = more ? piece.data : nullptr;
        const size_t n = more ? piece.size : 0;
        const FeedStop stop =
            feed_to(f, data, f.fed_to, f.fed_to + n, !more, ~uint64_t{0}, probe, to_caller);
        piece.size = 0;
        if (stop == feed_refused) return {codec_needs_room, {}, decoder_ended};
        if (stop == feed_done || stop == feed_damaged)
            return finished(stop == feed_done ? codec_done : codec_damaged, *f.d);
    }
}

// A stream without resets: the main thread decodes until the dictionary is full, at a group's
// end; from there every group is the stream's widest, and the chunks of whole groups are expanded
// by the workers on copies of that state, in any order, and written in order.
ParallelOutcome expand_without_resets(ParallelExpander* px, const StreamParams& params,
                                      const CodeReader& carried, const ParallelIo& caller_io) {
    DecoderContext* const own = px->contexts.back().d;
    const size_t width = static_cast<size_t>(params.maxbits);
    Feed f;
    begin_feed(f, own, params, 0, carried.read_buffer, sizeof carried.read_buffer);
    const bool reading = caller_io.read_at != nullptr;
    // Reading at offsets, the main thread's own input is read at offsets too, in order.
    InOrderAt in_order;
    in_order.io = &caller_io;
    in_order.at = 0;
    ParallelIo io = caller_io;
    if (reading) io = {read_in_order, write_in_order, &in_order, nullptr};
    ParallelPiece piece = {nullptr, 0, false};
    const Sink to_caller = {nullptr, &io, 0, false};
    const size_t probe = 4096;
    if (params.maxbits == 9) return serial_rest(f, piece, io, probe);
    // The filling, in one piece up to shortly before the dictionary is full, then a byte at a
    // time until it is, at a group's end.
    std::vector<uint8_t> head(segment_fill_bytes(params.maxbits) + 64 * width);
    head.resize(fill_from(piece, io, head.data(), 0, head.size()));
    const bool head_is_all = !input_follows(piece, io);
    const size_t near = segment_fill_bytes(params.maxbits) - 4 * width;
    size_t at = 0;
    while (at < head.size()) {
        const size_t step_end = at < near ? std::min(near, head.size()) : at + 1;
        const bool last = head_is_all && step_end == head.size();
        const FeedStop stop =
            feed_to(f, head.data(), 0, step_end, last, ~uint64_t{0}, probe, to_caller);
        at = step_end;
        if (stop == feed_refused) return {codec_needs_room, {}, decoder_ended};
        if (stop == feed_done || stop == feed_damaged)
            return finished(stop == feed_done ? codec_done : codec_damaged, *own);
        if (at > near && frozen_at_group_end(*own)) break;
    }
    if (at < width || !frozen_at_group_end(*own)) {
        // Not frozen where it always is (or the data ends first): decoded in order.
        if (at < head.size()) {
            const FeedStop stop = feed_to(f, head.data(), 0, head.size(), head_is_all, ~uint64_t{0},
                                          probe, to_caller);
            if (stop == feed_refused) return {codec_needs_room, {}, decoder_ended};
            if (stop == feed_done || stop == feed_damaged)
                return finished(stop == feed_done ? codec_done : codec_damaged, *own);
        }
        return serial_rest(f, piece, io, probe);
    }

    size_t chunk_bytes =
        px->chunk_bytes != 0 ? px->chunk_bytes : parallel_chunk_bytes(params.maxbits);
    chunk_bytes = chunk_bytes / width * width;
    if (chunk_bytes == 0) chunk_bytes = width;
    {
        std::lock_guard<std::mutex> hold(px->lock);
        px->params = params;
        px->io = caller_io;
        px->reading = reading;
        px->frozen_mode = true;
        px->in_windows = false;
        px->frozen = own;
        ++px->epoch;
        px->queue.clear();
        px->queue_next = 0;
    }
    const size_t slot_count = use_slots(px, params.maxbits);
    const size_t cap = output_cap_for(slot_count);
    for (Chunk& c : px->slots) make_room(c, width + chunk_bytes);
    const bool adapt = px->chunk_bytes == 0;
    uint64_t consumed = 0, written = 0;  // by the chunks taken
    // The bytes read past the freezing point come first, then the rest of the input.
    ParallelPiece ahead = {head.data() + at, head.size() - at, true};
    uint64_t next_from = at;
    size_t made = 0, taken = 0;
    bool all_made = false;
    ParallelOutcome outcome = {codec_done, {}, decoder_ended};
    bool done = false;
    while (!done) {
        while (!all_made && made - taken < slot_count) {
            Chunk& c = px->slots[made % slot_count];
            c.from = next_from;
            c.base = next_from - width;
            c.output_cap = cap;
            size_t size = chunk_bytes;
            if (adapt)
                size =
                    next_chunk_bytes(chunk_bytes, 16 << 10, cap, consumed, written) / width * width;
            if (reading) {
                // Its worker reads it, the group before included.
                c.to = c.base + width + size;
                next_from = c.to;
                queue_for_reading(px, made++ % slot_count, width + size);
                continue;
            }
            if (made == 0)
                std::memcpy(c.input, head.data() + (at - width), width);
            else {
                const Chunk& before = px->slots[(made - 1) % slot_count];
                std::memcpy(c.input, before.input + before.input_size - width, width);
            }
            const size_t want = width + size;
            size_t have = fill_from(ahead, io, c.input, width, want);
            have = fill_from(piece, io, c.input, have, want);
            c.input_size = have;
            c.data_ends = have < want || (ahead.size == 0 && !input_follows(piece, io));
            c.to = c.base + have;
            c.ready = false;
            all_made = c.data_ends;
            next_from = c.to;
            queue_slot(px, made % slot_count);
            ++made;
        }
        Chunk& c = px->slots[taken % slot_count];
        wait_ready(px, c);
        ++taken;
        if (c.data_ends) all_made = true;
        if (c.input_size < width) {
            // Not even the group before it, which the chunk before read: the file shrank while
            // being read, and what was read cannot be joined up.
            outcome = finished(codec_damaged, *own);
            break;
        }
        if (!c.usable) {
            // Too much output to keep: expanded here, straight to the caller.
            if (px->spare.d == nullptr) px->spare = make_decoder();
            copy_frozen_state(px->spare.d, own);
            std::memcpy(px->spare.d->reader.read_buffer, c.input, width);
            Feed g = {px->spare.d, c.from, c.from, 0};
            const FeedStop stop =
                feed_to(g, c.input, c.base, c.to, c.data_ends, ~uint64_t{0}, probe, to_caller);
            consumed += c.to - c.from;
            written += g.handed;
            if (stop == feed_refused) {
                outcome.result = codec_needs_room;
                done = true;
            } else if (stop == feed_done || stop == feed_damaged) {
                outcome = finished(stop == feed_done ? codec_done : codec_damaged, *px->spare.d);
                done = true;
            }
        } else {
            consumed += c.to - c.from;
            written += c.output.size() + c.rest_size;
            if (!write_kept(io, c, c.output.size() + c.rest_size)) {
                outcome.result = codec_needs_room;
                done = true;
            } else if (c.ending == ending_done || c.ending == ending_damaged) {
                outcome = {c.ending == ending_done ? codec_done : codec_damaged, c.end_reader,
                           c.end_stage};
                outcome.end_reader.next = outcome.end_reader.end = outcome.end_reader.base =
                    nullptr;
                done = true;
            }
        }
        if (!done && c.data_ends) std::abort();  // the last chunk always ends the data
    }
    wait_outstanding(px, taken, made);
    return outcome;
}

}  // namespace

size_t parallel_chunk_bytes(int maxbits) {
    // Segments of wide streams are longer: a chunk holds several of them either way.
    return maxbits >= 15 ? size_t{512} << 10 : size_t{256} << 10;
}

ParallelExpander* parallel_expander_start(int threads, size_t chunk_bytes) {
    if (threads < 1) threads = 1;
    ParallelExpander* px = new ParallelExpander();
    px->chunk_bytes = chunk_bytes;
    px->queue_next = 0;
    px->stopping = false;
    px->params = {};
    px->io = {};
    px->reading = false;
    px->slots.resize(static_cast<size_t>(threads) + 2);
    for (int k = 0; k <= threads; ++k) px->contexts.push_back(make_decoder());
    px->frozen_mode = false;
    px->frozen = nullptr;
    px->epoch = 0;
    px->worker_epoch.assign(static_cast<size_t>(threads), 0);
    px->in_windows = false;
    px->spare = {nullptr, nullptr};
    // A thread the system will not give ends the start, not the process: the caller goes on with
    // one thread.
    try {
        for (int k = 0; k < threads; ++k)
            px->workers.emplace_back(work, px, static_cast<size_t>(k));
    } catch (...) {
        parallel_expander_stop(px);
        return nullptr;
    }
    return px;
}

void parallel_expander_stop(ParallelExpander* px) {
    {
        std::lock_guard<std::mutex> hold(px->lock);
        px->stopping = true;
    }
    px->work_ready.notify_all();
    for (std::thread& t : px->workers) t.join();
    for (OwnedDecoder& o : px->contexts) std::free(o.block);
    for (OwnedDecoder& o : px->slot_contexts) std::free(o.block);
    std::free(px->spare.block);
    delete px;
}

ParallelOutcome parallel_expand(ParallelExpander* px, const StreamParams& params,
                                const CodeReader& carried, const ParallelIo& io) {
    if (params.block_mode == 0) return expand_without_resets(px, params, carried, io);
    {
        std::lock_guard<std::mutex> hold(px->lock);
        px->frozen_mode = false;
    }
    const size_t chunk_bytes =
        px->chunk_bytes != 0 ? px->chunk_bytes : parallel_chunk_bytes(params.maxbits);
    // Bytes past a chunk's end in which it looks for its arrival: well past the longest distance
    // from any place to the next segment start on the corpus (44 KB at 12 bits, 208 KB at 16).
    // Never more than a chunk.
    size_t tail = params.maxbits >= 15 ? size_t{256} << 10 : size_t{64} << 10;
    if (tail > chunk_bytes) tail = chunk_bytes;
    const size_t behind = segment_lookbehind_bytes(params.maxbits);
    const size_t probe = probe_bytes(params.maxbits);
    const size_t slot_count = use_slots(px, params.maxbits);
    const size_t cap = output_cap_for(slot_count);
    const bool adapt = px->chunk_bytes == 0;
    uint64_t consumed = 0, written = 0;  // by the chunks taken from the workers
    const bool reading = io.read_at != nullptr;
    const bool in_windows = params.maxbits < 15;
    if (in_windows)
        while (px->slot_contexts.size() < slot_count) px->slot_contexts.push_back(make_decoder());
    {
        std::lock_guard<std::mutex> hold(px->lock);
        px->params = params;
        px->probe = probe;
        px->io = io;
        px->reading = reading;
        px->in_windows = in_windows;
        std::memcpy(px->carried, carried.read_buffer, sizeof px->carried);
        px->queue.clear();
        px->queue_next = 0;
    }
    ParallelPiece piece = {nullptr, 0, false};
    const size_t input_room = behind + chunk_bytes + tail;
    for (Chunk& c : px->slots) make_room(c, input_room);
    uint64_t next_from = 0;  // where the next chunk to be made begins
    bool all_made = false;
    size_t made = 0, taken = 0;  // chunks made and taken, in order

    // The chain: while proved, the next true segment start; otherwise the main thread's decoder
    // runs, fed up to fed_to.
    bool chained = true;
    uint64_t expected = 0;
    Feed f = {};
    DecoderContext* const own = px->contexts.back().d;
    const Sink to_caller = {nullptr, &io, 0, false};
    ParallelOutcome outcome = {codec_done, {}, decoder_ended};

    const auto finish_with = [&](const CodeReader& r, DecoderStage stage, CodecResult result) {
        outcome.result = result;
        outcome.end_reader = r;
        outcome.end_reader.next = outcome.end_reader.end = outcome.end_reader.base = nullptr;
        outcome.end_stage = stage;
    };

    uint64_t view_end = 0;  // reading: where the chunk taken last saw the input go on to
    bool finished = false;
    while (!finished) {
        // Make chunks while slots are free.
        while (!all_made && made - taken < slot_count) {
            Chunk& c = px->slots[made % slot_count];
            const size_t size =
                adapt ? next_chunk_bytes(chunk_bytes, tail, cap, consumed, written) : chunk_bytes;
            const size_t chunk_tail = tail < size ? tail : size;
            c.from = next_from;
            c.to = next_from + size;
            c.base = c.from > behind ? c.from - behind : 0;
            c.output_cap = cap;
            if (reading) {
                // Its worker reads it.
                next_from = c.to;
                queue_for_reading(px, made++ % slot_count,
                                  static_cast<size_t>(c.to + chunk_tail - c.base));
                continue;
            }
            // The bytes before this chunk's end come from the chunk before, whose input reaches
            // past it; the rest from the input.
            size_t have = 0;
            if (made != 0) {
                const Chunk& before = px->slots[(made - 1) % slot_count];
                have = static_cast<size_t>(before.base + before.input_size - c.base);
                std::memcpy(c.input, before.input + (c.base - before.base), have);
            }
            const size_t want = static_cast<size_t>(c.to + chunk_tail - c.base);
            c.input_size = fill_from(piece, io, c.input, have, want);
            c.data_ends = c.input_size < want;
            if (c.data_ends) {
                c.to = c.base + c.input_size;
                all_made = true;
            }
            c.ready = false;
            next_from = c.to;
            queue_slot(px, made % slot_count);
            ++made;
        }
        Chunk& c = px->slots[taken % slot_count];
        wait_ready(px, c);
        const uint64_t input_end = c.base + c.input_size;
        if (c.data_ends) all_made = true;
        if (input_end < view_end) {
            // Read after the chunk before it, by another worker, the input ended sooner: the file
            // shrank while being read. What was read cannot be joined up, so it stops as damaged.
            finish_with(own->reader, own->stage, codec_damaged);
            break;
        }
        view_end = c.data_ends ? 0 : input_end;
        bool tried = false;
        for (;;) {
            if (chained) {
                if (expected >= c.to && !c.data_ends) break;  // no segment starts in this chunk
                if (c.usable && c.first_start == expected) {
                    size_t keep = c.output.size() + c.rest_size;
                    if (c.ending == ending_arrived || c.ending == ending_short)
                        keep = c.output_at_last;
                    consumed += c.last_start - c.first_start;
                    written += keep;
                    if (!write_kept(io, c, keep)) {
                        outcome.result = codec_needs_room;
                        finished = true;
                        break;
                    }
                    if (c.ending == ending_done || c.ending == ending_damaged) {
                        finish_with(c.end_reader, c.end_stage,
                                    c.ending == ending_done ? codec_done : codec_damaged);
                        finished = true;
                        break;
                    }
                    if (c.ending == ending_arrived) {
                        expected = c.last_start;
                        break;
                    }
                    // Short: the chain is proved to its last start; decode on from there.
                    expected = c.last_start;
                    tried = true;
                }
                chained = false;
                begin_feed_in(f, own, params, expected, c, px->carried);
            }
            // The main thread's decoder, at fed_to (within this chunk's input). Where the worker's
            // start lies ahead, decode up to it: a chain arriving there proves the worker's result.
            if (!tried && c.usable && c.first_start >= f.fed_to && c.first_start <= input_end) {
                tried = true;
                const FeedStop stop = feed_to(f, c.input, c.base, c.first_start, false,
                                              ~uint64_t{0}, probe, to_caller);
                if (stop == feed_refused) {
                    outcome.result = codec_needs_room;
                    finished = true;
                    break;
                }
                if (stop == feed_damaged || stop == feed_done) {
                    finish_with(f.d->reader, f.d->stage,
                                stop == feed_done ? codec_done : codec_damaged);
                    finished = true;
                    break;
                }
                if (latest_start(f) == c.first_start) {
                    chained = true;
                    expected = c.first_start;
                    continue;
                }
            }
            tried = true;
            if (f.fed_to < c.to) {
                const FeedStop stop =
                    feed_to(f, c.input, c.base, c.to, c.data_ends, ~uint64_t{0}, probe, to_caller);
                if (stop == feed_refused) {
                    outcome.result = codec_needs_room;
                    finished = true;
                } else if (stop == feed_damaged || stop == feed_done) {
                    finish_with(f.d->reader, f.d->stage,
                                stop == feed_done ? codec_done : codec_damaged);
                    finished = true;
                }
            }
            break;
        }
        // The last chunk always ends the stream, by a worker's result or the main decoder's.
        if (!finished && c.data_ends) std::abort();
        ++taken;
    }
    wait_outstanding(px, taken, made);
    return outcome;
}
