// morvek._morvek: the C library's encoder and decoder as Python calls and objects. Every call
// codes with the interpreter lock released, so that threads code at once; a Compressor or a
// Decompressor holds a lock of its own, since its context serves one thread at a time. Errors
// become the exceptions a user of the standard compression modules expects: BadStreamError (an
// OSError) for a stream that is not one or is damaged, with the stream offset; EOFError for a
// stream cut short.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include "morvek.h"

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Holds a reference of its own beside the module's, so the raising code can use it without looking
// it up in the module. PyInit__morvek sets it before any call can reach that code.
PyObject* bad_stream_error = nullptr;  // morvek.BadStreamError

// Room is never first asked for below this when expanding, unless a Decompressor caller's
// max_length is smaller. It is also the size gathered_grow gives an empty buffer, since doubling 0
// would stay at 0.
constexpr Py_ssize_t smallest_room = 64 * 1024;
// decompress() expands streams of this size on every core unless told otherwise, as the command
// does for its input.
constexpr Py_ssize_t threads_from = Py_ssize_t{16} << 20;

// One stream being read: the header is read apart first, for its width in a refusal.
struct Reading {
    // Taken from take_decoder() and handed on by give_back_decoder(); whoever fills in the Reading
    // sees to both.
    morvek_decoder* decoder;
    // Stays false across calls until the header has been read whole, so a header split between two
    // parts of input is gone on with at the next read_step.
    bool header_read;
    int header_bits;
    unsigned long long taken;  // stream bytes taken so far
};

// Reads on from input into output; called without the interpreter lock.
morvek_result read_step(Reading* reading, morvek_input* input, morvek_output* output) {
    // input->pos may already be above 0, because the loops that call this pass the same input
    // again after growing the output. Only the difference made by this call is added to taken; if
    // pos goes from 3 to 10, taken grows by 7.
    const size_t before = input->pos;
    morvek_result r = MORVEK_DONE;
    if (!reading->header_read) {
        morvek_header header = {0, 0, -1};
        r = morvek_decode_header(reading->decoder, input, &header);
        reading->header_bits = header.maxbits;
        reading->header_read = r == MORVEK_DONE;
    }
    // When the header ends inside this input, the codes after it are decoded in the same call. Any
    // other header result skips this and is returned as it is, and taken still counts the bytes
    // used up by then.
    if (r == MORVEK_DONE) r = morvek_decode(reading->decoder, input, output);
    reading->taken += input->pos - before;
    return r;
}

// One decoder kept between decompress() calls and Decompressor objects, guarded by the interpreter
// lock: a fresh context costs more than expanding a small stream (its pages are brought in anew
// each time).
morvek_decoder* spare_decoder = nullptr;

// The slot is emptied as the decoder leaves it, so two threads can never hold the same one: a
// second caller finds nullptr and creates its own. Null comes back only when creating fails. The
// decoder may have been left in the middle of another stream, so both callers run
// morvek_decode_begin before reading with it.
morvek_decoder* take_decoder() {
    morvek_decoder* decoder = spare_decoder;
    spare_decoder = nullptr;
    return decoder != nullptr ? decoder : morvek_decoder_create();
}

// At most one decoder is kept. If three calls overlap, three decoders exist; the first one
// returned fills the empty slot and the other two are freed. Must be called with the interpreter
// lock held, as the slot has no other guard.
void give_back_decoder(morvek_decoder* decoder) {
    if (spare_decoder == nullptr)
        spare_decoder = decoder;
    else
        morvek_decoder_free(decoder);
}

// Builds the exception object by hand, because the offset attribute has to be set on the instance
// before it is raised. If any step fails, the exception of that step is left set instead. Returns
// nullptr in every case, so a caller can return the result directly.
PyObject* raise_bad_stream(const char* text, unsigned long long offset) {
    PyObject* error = PyObject_CallFunction(bad_stream_error, "s", text);
    if (error == nullptr) return nullptr;
    PyObject* at = PyLong_FromUnsignedLongLong(offset);
    if (at == nullptr || PyObject_SetAttrString(error, "offset", at) != 0) {
        Py_XDECREF(at);
        Py_DECREF(error);
        return nullptr;
    }
    Py_DECREF(at);
    // PyErr_SetObject takes its own reference to error, so the one made here is dropped
    // afterwards.
    PyErr_SetObject(bad_stream_error, error);
    Py_DECREF(error);
    return nullptr;
}

// Names the offset of the last byte taken, counted from 0: after 100 bytes it says byte 99. With
// nothing taken the subtraction would wrap round to a huge unsigned number, hence the test for 0.
PyObject* raise_cut_short(const Reading& reading) {
    PyErr_Format(PyExc_EOFError, "compressed data cut short after byte %llu",
                 reading.taken == 0 ? 0ULL : reading.taken - 1);
    return nullptr;
}

// The exception for a result that ends reading with the input's last part given; nullptr always.
// A header is judged as the command judges it: a lone first magic byte is no stream, and the two
// magic bytes alone read as declaring 31 bits.
PyObject* raise_for(const Reading& reading, morvek_result r) {
    char text[128];
    switch (r) {
    case MORVEK_DAMAGED: {
        // The decoder keeps the place of the damage, so it must be asked before it is given back
        // or begun on another stream.
        unsigned long long stream_offset = 0, output_offset = 0;
        morvek_decoder_damage(reading.decoder, &stream_offset, &output_offset);
        PyOS_snprintf(text, sizeof text,
                      "damaged compressed data in the group of codes at byte %llu "
                      "(after %llu bytes of output)",
                      stream_offset, output_offset);
        return raise_bad_stream(text, stream_offset);
    }
    case MORVEK_NOT_COMPRESSED:
        return raise_bad_stream("not in compressed format (no magic bytes at byte 0)", 0);
    case MORVEK_TOO_WIDE:
        // header_bits was stored by the same header read that gave this result, which is why that
        // field is filled in even when the header is refused.
        PyOS_snprintf(text, sizeof text,
                      "compressed with %d bits, can only handle 16 bits (flags at byte 2)",
                      reading.header_bits);
        return raise_bad_stream(text, 2);
    // Reached only when no more input can come, so wanting more means the stream stops too early.
    // decompressor_code keeps this result away from here until flush() has been called.
    case MORVEK_NEEDS_INPUT: return raise_cut_short(reading);
    default: PyErr_Format(PyExc_SystemError, "morvek: %s", morvek_result_text(r)); return nullptr;
    }
}

// Output gathered into a bytes object that grows as needed.
struct Gathered {
    // Written to and resized in place, which Python allows only while nothing else holds a
    // reference. It must not be handed out before gathered_finish. A failed resize frees it and
    // leaves nullptr here.
    PyObject* bytes;
    Py_ssize_t filled;
};

// Large room fresh from the system is brought in a page at a time as it is written, and those
// faults cost as much as a third of an expansion's time; asked for in huge pages, they are few.
void advise_huge_pages(const Gathered& g) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // madvise works on whole pages, so only the 2 MiB blocks lying fully inside the unwritten part
    // are named. The start is rounded up and the end down: unwritten room from 5 MiB to 13 MiB
    // gives 6 MiB to 12 MiB. Room holding no whole block gives to <= from and is left alone. The
    // result is ignored, since the call is a hint and the memory works the same without it.
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(PyBytes_AS_STRING(g.bytes)) + g.filled;
    const uintptr_t end = reinterpret_cast<uintptr_t>(PyBytes_AS_STRING(g.bytes)) +
                          static_cast<uintptr_t>(PyBytes_GET_SIZE(g.bytes));
    const uintptr_t from = (start + huge - 1) & ~(huge - 1);
    const uintptr_t to = end & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)g;
#endif
}

// The bytes are left uninitialised; filled marks how many hold output, and gathered_finish cuts
// off the rest so that they never reach Python.
bool gathered_start(Gathered* g, Py_ssize_t size) {
    g->filled = 0;
    g->bytes = PyBytes_FromStringAndSize(nullptr, size);
    if (g->bytes == nullptr) return false;
    advise_huge_pages(*g);
    return true;
}

// More room, the buffer doubled but kept within limit when that is zero or more; false with
// MemoryError set.
bool gathered_grow(Gathered* g, Py_ssize_t limit = -1) {
    const Py_ssize_t size = PyBytes_GET_SIZE(g->bytes);
    // Checked before doubling, as size * 2 would overflow a signed type.
    if (size > PY_SSIZE_T_MAX / 2) {
        PyErr_NoMemory();
        return false;
    }
    Py_ssize_t grown = size == 0 ? smallest_room : size * 2;
    // With a limit of 100000, room of 65536 would double to 131072 and is cut to 100000.
    if (limit >= 0 && grown > limit) grown = limit;
    // The object may move, so any pointer or morvek_output taken from it earlier is stale after
    // this. On failure _PyBytes_Resize has freed the object, set g->bytes to nullptr and raised
    // MemoryError.
    if (_PyBytes_Resize(&g->bytes, grown) != 0) return false;
    advise_huge_pages(*g);
    return true;
}

// Describes the whole buffer with the write position at filled, so coding carries on behind the
// earlier output. It has to be made anew after each gathered_grow.
morvek_output gathered_room(const Gathered& g) {
    const Py_ssize_t size = PyBytes_GET_SIZE(g.bytes);
    return {PyBytes_AS_STRING(g.bytes), static_cast<size_t>(size), static_cast<size_t>(g.filled)};
}

// Shrinks the buffer to what was written and passes its reference to the caller; g must not be
// used or released after success. When the shrinking fails, g->bytes is already nullptr, so a
// later Py_XDECREF does no harm.
PyObject* gathered_finish(Gathered* g) {
    if (g->filled != PyBytes_GET_SIZE(g->bytes) && _PyBytes_Resize(&g->bytes, g->filled) != 0)
        return nullptr;
    return g->bytes;
}

// The threads= argument: None gives dflt, an int of 0 or more itself (0: every core); -1 with
// the exception set otherwise.
int parse_threads(PyObject* threads, int dflt) {
    if (threads == nullptr || threads == Py_None) return dflt;
    if (!PyLong_Check(threads)) {
        PyErr_Format(PyExc_TypeError, "threads must be an int or None, not %.100s",
                     Py_TYPE(threads)->tp_name);
        return -1;
    }
    const long n = PyLong_AsLong(threads);
    // PyLong_AsLong gives -1 both for a real -1 and for a number too large for a long. Only the
    // second has an exception set, which is passed on; a real -1 goes on to the range check and
    // gets the ValueError.
    if (n == -1 && PyErr_Occurred()) return -1;
    if (n < 0 || n > 65536) {
        PyErr_Format(PyExc_ValueError, "threads must be 0 (every core) to 65536, not %ld", n);
        return -1;
    }
    return static_cast<int>(n);
}

// Output of the calls on threads, which write it through a procedure on the calling thread: into
// g's room, grown with the interpreter lock taken back for that moment.
struct ThreadedOutput {
    Gathered* g;
    PyThreadState* state;  // the calling thread's, saved while the lock is released
    bool failed;           // growing failed, with the exception set
};

// Called without the interpreter lock. Copying into g.bytes needs none, because no other thread
// can reach an object not yet handed out; only growing calls into Python. Returns 1 when the data
// is stored and 0 to stop the coding.
int gather_written(void* user, const void* data, size_t size) {
    ThreadedOutput& out = *static_cast<ThreadedOutput*>(user);
    Gathered& g = *out.g;
    // One doubling may not be enough for a large piece: with 4096 bytes of empty room and 10000 to
    // store, the room goes to 8192 and then 16384.
    while (static_cast<size_t>(PyBytes_GET_SIZE(g.bytes) - g.filled) < size) {
        PyEval_RestoreThread(out.state);
        const bool grown = gathered_grow(&g);
        // The lock is released again even when growing failed, since the caller of the threaded
        // coding takes it back through out.state whatever the outcome.
        out.state = PyEval_SaveThread();
        if (!grown) {
            // Tells the caller that an exception is already set, so it does not put one for the
            // library's result in its place. g.bytes may be nullptr now, so this returns before
            // touching it.
            out.failed = true;
            return 0;
        }
    }
    std::memcpy(PyBytes_AS_STRING(g.bytes) + g.filled, data, size);
    g.filled += static_cast<Py_ssize_t>(size);
    return 1;
}

// The first room for the expansion of size stream bytes: text expands three to four times, and
// the room doubles when it is short; beyond 64 MiB it grows from there rather than being asked
// for at once.
Py_ssize_t first_room(Py_ssize_t size) {
    constexpr Py_ssize_t largest_first = Py_ssize_t{64} << 20;
    // Tested before multiplying, which also keeps size * 4 from overflowing. Streams of 16 MiB or
    // more start with 64 MiB; one of 1 MiB gets 4 MiB, and one of 10000 bytes gets the smallest
    // room of 64 KiB, as 40000 would be less.
    if (size >= largest_first / 4) return largest_first;
    return size < smallest_room / 4 ? smallest_room : size * 4;
}

bool parse_settings(int bits, int block_mode, morvek_encoder_settings* settings) {
    if (bits < 9 || bits > 16) {
        PyErr_Format(PyExc_ValueError, "bits must be 9 to 16, not %d", bits);
        return false;
    }
    // Comes before the two assignments, so that they override the defaults and the remaining
    // settings keep them.
    morvek_encoder_defaults(settings);
    settings->maxbits = bits;
    settings->block_mode = block_mode;
    return true;
}

// Tries without waiting first, which is the usual case and leaves the interpreter lock alone. If
// another thread holds the object's lock, the interpreter lock must be released before waiting:
// the holder needs it back to finish its coding, and the two threads would otherwise wait for each
// other for ever.
void take_lock(PyThread_type_lock lock) {
    if (!PyThread_acquire_lock(lock, 0)) {
        PyThreadState* state = PyEval_SaveThread();
        PyThread_acquire_lock(lock, 1);
        PyEval_RestoreThread(state);
    }
}

// Codes input through an encoder begun on a stream until the call gives `until`; the output
// appended to g. With the interpreter lock released while coding.
bool run_encoder(morvek_encoder* encoder, morvek_input* input, Gathered* g, morvek_result until) {
    for (;;) {
        // Made again on each turn because gathered_grow may have moved the buffer. The input is
        // kept between turns, and its pos carries on from where the encoder stopped.
        morvek_output room = gathered_room(*g);
        morvek_result r;
        PyThreadState* state = PyEval_SaveThread();
        r = morvek_encode(encoder, input, &room);
        PyEval_RestoreThread(state);
        g->filled = static_cast<Py_ssize_t>(room.pos);
        // until must fit the input's last flag: MORVEK_DONE when the input ends the stream,
        // MORVEK_NEEDS_INPUT when more may follow. Besides it, only a lack of room is expected;
        // other results become a SystemError.
        if (r == until) return true;
        if (r != MORVEK_NEEDS_ROOM) {
            PyErr_Format(PyExc_SystemError, "morvek: %s", morvek_result_text(r));
            return false;
        }
        if (!gathered_grow(g)) return false;
    }
}

// --- compress() and decompress() ---

PyObject* compress(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"data", "bits", "block_mode", "threads", nullptr};
    Py_buffer data;
    int bits = 12, block_mode = 1;
    PyObject* threads_given = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|ipO:compress", const_cast<char**>(keywords),
                                     &data, &bits, &block_mode, &threads_given))
        return nullptr;
    PyObject* result = nullptr;
    morvek_encoder_settings settings;
    morvek_encoder* encoder = nullptr;
    Gathered g = {nullptr, 0};
    // One thread unless asked: the pieced stream of more is not the command's default one.
    const int threads = parse_threads(threads_given, 1);
    // Each failure from here on leaves through done, which releases the data's buffer. encoder and
    // g are set to null beforehand so that the clean-up can run from any of these points.
    if (threads < 0 || !parse_settings(bits, block_mode, &settings)) goto done;
    encoder = morvek_encoder_create();
    if (encoder == nullptr) {
        PyErr_NoMemory();
        goto done;
    }
    if (morvek_encode_begin(encoder, &settings) != MORVEK_DONE) {
        PyErr_SetString(PyExc_SystemError, "morvek: the encoder refused its settings");
        goto done;
    }
    // Most data shrinks; incompressible data grows by at most a fifth at 12 bits.
    if (!gathered_start(&g, data.len / 2 + 4096)) goto done;
    {
        // In a block of its own because C++ does not let the earlier goto done jump past
        // initialised variables of the same scope. The final 1 says that this is the whole input.
        // data stays held until done, so its memory remains valid while other threads run Python
        // code.
        morvek_input input = {data.buf, static_cast<size_t>(data.len), 0, 1};
        bool made;
        if (threads == 1) {
            made = run_encoder(encoder, &input, &g, MORVEK_DONE);
        } else {
            // Saving the thread state here releases the interpreter lock before the coding starts.
            // From this point to PyEval_RestoreThread only gather_written may call Python, and it
            // takes the lock for that. The state is restored from out, which gather_written may
            // have refreshed.
            ThreadedOutput out = {&g, PyEval_SaveThread(), false};
            const morvek_result r =
                morvek_encode_all(encoder, &input, threads, gather_written, &out);
            PyEval_RestoreThread(out.state);
            made = r == MORVEK_DONE;
            if (!made && !out.failed)
                PyErr_Format(PyExc_SystemError, "morvek: %s", morvek_result_text(r));
        }
        if (made)
            result = gathered_finish(&g);
        else
            Py_CLEAR(g.bytes);
    }
done:
    morvek_encoder_free(encoder);
    PyBuffer_Release(&data);
    return result;
}

PyObject* decompress(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"data", "threads", nullptr};
    Py_buffer data;
    PyObject* threads_given = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|O:decompress", const_cast<char**>(keywords),
                                     &data, &threads_given))
        return nullptr;
    // As the command: every core for a stream large enough to gain from them.
    const int threads = parse_threads(threads_given, data.len >= threads_from ? 0 : 1);
    if (threads < 0) {
        PyBuffer_Release(&data);
        return nullptr;
    }
    // Empty data expands to empty bytes and is no error, matching a Decompressor flushed without
    // any input. It comes after the threads argument is checked, so a bad count is refused even
    // here.
    if (data.len == 0) {
        PyBuffer_Release(&data);
        return PyBytes_FromStringAndSize(nullptr, 0);
    }
    PyObject* result = nullptr;
    Reading reading = {take_decoder(), false, 0, 0};
    Gathered g = {nullptr, 0};
    morvek_input input = {data.buf, static_cast<size_t>(data.len), 0, 1};
    if (reading.decoder == nullptr) {
        PyErr_NoMemory();
        goto done;
    }
    morvek_decode_begin(reading.decoder, 0, 0, 0);
    if (!gathered_start(&g, first_room(data.len))) goto done;
    if (threads != 1) {
        ThreadedOutput out = {&g, PyEval_SaveThread(), false};
        morvek_header header = {0, 0, -1};
        // The header is read on this thread first, so that a refused width is known to raise_for.
        // gather_written is not involved until morvek_decode_all.
        morvek_result r = morvek_decode_header(reading.decoder, &input, &header);
        reading.header_bits = header.maxbits;
        if (r == MORVEK_DONE)
            r = morvek_decode_all(reading.decoder, &input, threads, gather_written, &out);
        PyEval_RestoreThread(out.state);
        // raise_cut_short needs the count of bytes taken, which only read_step keeps up by itself;
        // this path does not go through it.
        reading.taken = input.pos;
        // A room that could not grow has its MemoryError set already.
        if (!out.failed) {
            if (r != MORVEK_DONE)
                raise_for(reading, r);
            else if (morvek_decoder_cut_short(reading.decoder))
                raise_cut_short(reading);
            else
                result = gathered_finish(&g);
        }
    }
    // threads does not change, so this is the loop for one thread and is skipped after the
    // threaded path. It goes round again only when the output needs room; every other result
    // leaves by the break at the end.
    while (threads == 1) {
        morvek_output room = gathered_room(g);
        morvek_result r;
        PyThreadState* state = PyEval_SaveThread();
        r = read_step(&reading, &input, &room);
        PyEval_RestoreThread(state);
        g.filled = static_cast<Py_ssize_t>(room.pos);
        if (r == MORVEK_NEEDS_ROOM) {
            if (!gathered_grow(&g)) break;
            continue;
        }
        if (r == MORVEK_DONE) {
            if (!morvek_decoder_cut_short(reading.decoder))
                result = gathered_finish(&g);
            else
                raise_cut_short(reading);
        } else {
            raise_for(reading, r);
        }
        break;
    }
    // gathered_finish has passed the buffer on when result is set. Otherwise it is still owned
    // here, or is nullptr after a failed resize, which Py_XDECREF accepts.
    if (result == nullptr) Py_XDECREF(g.bytes);
done:
    if (reading.decoder != nullptr) give_back_decoder(reading.decoder);
    PyBuffer_Release(&data);
    return result;
}

// --- Compressor ---

struct Compressor {
    PyObject ob_base;  // what PyObject_HEAD declares
    // Null until __init__ has run, since Python hands out new objects filled with zeros;
    // compressor_code uses this to refuse an object that was never initialised.
    morvek_encoder* encoder;
    PyThread_type_lock lock;
    // Set once the stream has been ended, after which compress() and flush() both raise
    // ValueError. Calling __init__ again clears it and begins a new stream.
    bool flushed;
};

int compressor_init(PyObject* self_object, PyObject* args, PyObject* kwargs) {
    Compressor* self = reinterpret_cast<Compressor*>(self_object);
    static const char* keywords[] = {"bits", "block_mode", nullptr};
    int bits = 12, block_mode = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ip:Compressor", const_cast<char**>(keywords),
                                     &bits, &block_mode))
        return -1;
    morvek_encoder_settings settings;
    if (!parse_settings(bits, block_mode, &settings)) return -1;
    // Python lets __init__ be called more than once, so an encoder and a lock already there are
    // used again instead of being leaked.
    if (self->encoder == nullptr) self->encoder = morvek_encoder_create();
    if (self->lock == nullptr) self->lock = PyThread_allocate_lock();
    if (self->encoder == nullptr || self->lock == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    if (morvek_encode_begin(self->encoder, &settings) != MORVEK_DONE) {
        PyErr_SetString(PyExc_SystemError, "morvek: the encoder refused its settings");
        return -1;
    }
    self->flushed = false;
    return 0;
}

void compressor_dealloc(PyObject* self_object) {
    Compressor* self = reinterpret_cast<Compressor*>(self_object);
    // Read before tp_free, as self is gone afterwards. Types made by PyType_FromSpec are counted
    // by their instances, so each object drops its reference to the type last of all.
    PyTypeObject* type = Py_TYPE(self_object);
    morvek_encoder_free(self->encoder);
    if (self->lock != nullptr) PyThread_free_lock(self->lock);
    type->tp_free(self_object);
    Py_DECREF(type);
}

// Gives input to the compressor; last ends the stream.
PyObject* compressor_code(Compressor* self, const void* data, Py_ssize_t size, bool last) {
    if (self->encoder == nullptr) {
        PyErr_SetString(PyExc_ValueError, "Compressor was not initialised");
        return nullptr;
    }
    // Taken before flushed is looked at, so that a flush() running on another thread is finished
    // and seen. Parts given from several threads are coded one after another, never mixed.
    take_lock(self->lock);
    PyObject* result = nullptr;
    Gathered g = {nullptr, 0};
    if (self->flushed) {
        PyErr_SetString(PyExc_ValueError, "Compressor has been flushed");
    } else if (gathered_start(&g, size / 2 + 4096)) {
        morvek_input input = {data, static_cast<size_t>(size), 0, last ? 1 : 0};
        // Without last, the encoder asking for more input is the normal end of a call: it has
        // taken this part, and what it returned so far may be empty.
        if (run_encoder(self->encoder, &input, &g, last ? MORVEK_DONE : MORVEK_NEEDS_INPUT)) {
            result = gathered_finish(&g);
            self->flushed = last;
        } else {
            Py_CLEAR(g.bytes);
        }
    }
    PyThread_release_lock(self->lock);
    return result;
}

PyObject* compressor_compress(PyObject* self, PyObject* arg) {
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) != 0) return nullptr;
    // The buffer is released only after coding, because the encoder reads straight from the
    // caller's memory with the interpreter lock released.
    PyObject* result =
        compressor_code(reinterpret_cast<Compressor*>(self), data.buf, data.len, false);
    PyBuffer_Release(&data);
    return result;
}

// Gives no further data, only the word that the input has ended, which makes the encoder write out
// what it still holds.
PyObject* compressor_flush(PyObject* self, PyObject*) {
    return compressor_code(reinterpret_cast<Compressor*>(self), "", 0, true);
}

PyMethodDef compressor_methods[] = {
    {"compress", compressor_compress, METH_O,
     "compress(data, /)\n--\n\n"
     "Give data to the compressor. Returns the compressed bytes ready so far (often none); keep\n"
     "them all, in order, and end with flush()."},
    {"flush", compressor_flush, METH_NOARGS,
     "flush()\n--\n\n"
     "End the stream: returns the rest of it. The compressor takes no data after this."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot compressor_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Compressor(bits=12, block_mode=True)\n--\n\n"
                    "Compresses data incrementally into one stream, as morvek -c writes it with\n"
                    "-b bits (9 to 16), and with -C when block_mode is false.")},
    {Py_tp_init, reinterpret_cast<void*>(compressor_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(compressor_dealloc)},
    {Py_tp_methods, compressor_methods},
    {0, nullptr}};

PyType_Spec compressor_spec = {"morvek.Compressor", sizeof(Compressor), 0, Py_TPFLAGS_DEFAULT,
                               compressor_slots};

// --- Decompressor ---

struct Decompressor {
    PyObject ob_base;  // what PyObject_HEAD declares
    Reading reading;
    PyThread_type_lock lock;
    // Owned by this object and allocated with PyMem. keep_pending leaves it nullptr, with
    // pending_size 0, whenever nothing waits.
    char* pending;  // input given but not yet taken by the decoder
    size_t pending_size;
    bool last;  // flush() was called: the input given is the whole stream
    bool eof;
    bool needs_input;
};

int decompressor_init(PyObject* self_object, PyObject* args, PyObject* kwargs) {
    Decompressor* self = reinterpret_cast<Decompressor*>(self_object);
    // PyArg_ParseTuple sees only the positional arguments and sets its own error for them.
    // Keywords are tested apart, and since nothing has been raised for them, the TypeError is set
    // here.
    if (!PyArg_ParseTuple(args, ":Decompressor") ||
        (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_TypeError, "Decompressor() takes no arguments");
        return -1;
    }
    if (self->reading.decoder == nullptr) self->reading.decoder = take_decoder();
    if (self->lock == nullptr) self->lock = PyThread_allocate_lock();
    if (self->reading.decoder == nullptr || self->lock == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    // Starts a fresh stream on a decoder that may have served another call, or this same object
    // before a second __init__. The fields below are reset with it, and input left over from the
    // old stream is dropped.
    morvek_decode_begin(self->reading.decoder, 0, 0, 0);
    self->reading.header_read = false;
    self->reading.taken = 0;
    PyMem_Free(self->pending);
    self->pending = nullptr;
    self->pending_size = 0;
    self->last = self->eof = false;
    self->needs_input = true;
    return 0;
}

void decompressor_dealloc(PyObject* self_object) {
    Decompressor* self = reinterpret_cast<Decompressor*>(self_object);
    PyTypeObject* type = Py_TYPE(self_object);
    // The decoder goes back to the spare slot, so the next decompress() or Decompressor can start
    // without creating one.
    if (self->reading.decoder != nullptr) give_back_decoder(self->reading.decoder);
    if (self->lock != nullptr) PyThread_free_lock(self->lock);
    PyMem_Free(self->pending);
    type->tp_free(self_object);
    Py_DECREF(type);
}

// Keeps what the decoder did not take of input for the next call.
bool keep_pending(Decompressor* self, const morvek_input& input) {
    const size_t rest = input.size - input.pos;
    const char* from = static_cast<const char*>(input.data) + input.pos;
    if (rest == 0) {
        PyMem_Free(self->pending);
        self->pending = nullptr;
    } else if (from != self->pending) {
        // What is left must be copied, as the caller's buffer is released after the call. from may
        // also point into the old pending block, so that block is freed only once the copy is
        // made. If 6 of 10 bytes were taken, the new block holds the last 4.
        char* kept = static_cast<char*>(PyMem_Malloc(rest));
        if (kept == nullptr) {
            PyErr_NoMemory();
            return false;
        }
        std::memcpy(kept, from, rest);
        PyMem_Free(self->pending);
        self->pending = kept;
    } else if (input.pos != 0) {
        std::memmove(self->pending, from, rest);
    }
    self->pending_size = rest;
    return true;
}

// Expands pending input, then data, into at most max_length bytes (any number when negative).
PyObject* decompressor_code(Decompressor* self, const char* data, Py_ssize_t size,
                            Py_ssize_t max_length) {
    Reading& reading = self->reading;
    morvek_input input = {data, static_cast<size_t>(size), 0, self->last ? 1 : 0};
    // With nothing waiting, the decoder reads the caller's data in place and no copy is made.
    // Otherwise the new data is put behind the waiting bytes, so the decoder sees one unbroken run
    // in stream order.
    if (self->pending_size != 0) {
        if (size != 0) {
            char* joined =
                static_cast<char*>(PyMem_Realloc(self->pending, self->pending_size + size));
            // A failed PyMem_Realloc leaves the old block valid, so pending is changed only after
            // this test.
            if (joined == nullptr) return PyErr_NoMemory();
            std::memcpy(joined + self->pending_size, data, size);
            self->pending = joined;
            self->pending_size += size;
        }
        input.data = self->pending;
        input.size = self->pending_size;
    }
    Gathered g = {nullptr, 0};
    Py_ssize_t estimate = first_room(static_cast<Py_ssize_t>(input.size));
    // The buffer itself enforces max_length: the decoder cannot write past the room it is given,
    // and gathered_grow is passed the same limit.
    if (max_length >= 0 && max_length < estimate) estimate = max_length;
    if (!gathered_start(&g, estimate)) return nullptr;
    bool failed = false;
    morvek_result r = MORVEK_NEEDS_INPUT;
    // flush() with no byte ever given counts as an empty result and not as a stream cut short.
    if (reading.taken == 0 && input.size == 0 && self->last) {
        r = MORVEK_DONE;  // no stream at all: nothing to give
        self->eof = true;
    } else {
        for (;;) {
            morvek_output room = gathered_room(g);
            PyThreadState* state = PyEval_SaveThread();
            r = read_step(&reading, &input, &room);
            PyEval_RestoreThread(state);
            g.filled = static_cast<Py_ssize_t>(room.pos);
            // Room is added only while max_length allows it. With max_length 10 the buffer has 10
            // bytes; when they are full the loop ends without an error, needs_input becomes false,
            // and the next call goes on from the decoder's state and the input kept.
            if (r == MORVEK_NEEDS_ROOM && (max_length < 0 || g.filled < max_length)) {
                if (!gathered_grow(&g, max_length)) {
                    failed = true;
                    break;
                }
                continue;
            }
            if (r == MORVEK_DONE) {
                self->eof = true;
                if (morvek_decoder_cut_short(reading.decoder))
                    failed = raise_cut_short(reading) == nullptr;
            } else if (r != MORVEK_NEEDS_ROOM && !(r == MORVEK_NEEDS_INPUT && !self->last)) {
                // The raise functions return nullptr in every case, so the comparison sets failed
                // to true. Wanting input is no error before flush(), and being out of room is none
                // at max_length; both skip this and return the output so far.
                failed = raise_for(reading, r) == nullptr;
            }
            break;
        }
    }
    self->needs_input = r == MORVEK_NEEDS_INPUT;
    if (failed || !keep_pending(self, input)) {
        Py_XDECREF(g.bytes);
        return nullptr;
    }
    // Comes after keep_pending, so that output is returned only once the untaken input is stored
    // for the next call.
    return gathered_finish(&g);
}

// Called before take_lock, because an object whose __init__ never ran has no lock to take either.
bool decompressor_ready(Decompressor* self) {
    if (self->reading.decoder == nullptr) {
        PyErr_SetString(PyExc_ValueError, "Decompressor was not initialised");
        return false;
    }
    return true;
}

PyObject* decompressor_decompress(PyObject* self_object, PyObject* args, PyObject* kwargs) {
    Decompressor* self = reinterpret_cast<Decompressor*>(self_object);
    static const char* keywords[] = {"data", "max_length", nullptr};
    Py_buffer data;
    Py_ssize_t max_length = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", const_cast<char**>(keywords),
                                     &data, &max_length))
        return nullptr;
    PyObject* result = nullptr;
    if (decompressor_ready(self)) {
        take_lock(self->lock);
        // The state is tested under the lock, as another thread may be ending the stream. After
        // flush(), a call with empty data is still let through, so output held back by max_length
        // can be fetched by either method.
        if (self->eof)
            PyErr_SetString(PyExc_EOFError, "End of stream already reached");
        else if (self->last && data.len != 0)
            PyErr_SetString(PyExc_ValueError, "data given after flush()");
        else
            result =
                decompressor_code(self, static_cast<const char*>(data.buf), data.len, max_length);
        PyThread_release_lock(self->lock);
    }
    PyBuffer_Release(&data);
    return result;
}

PyObject* decompressor_flush(PyObject* self_object, PyObject* args, PyObject* kwargs) {
    Decompressor* self = reinterpret_cast<Decompressor*>(self_object);
    static const char* keywords[] = {"max_length", nullptr};
    Py_ssize_t max_length = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|n:flush", const_cast<char**>(keywords),
                                     &max_length))
        return nullptr;
    if (!decompressor_ready(self)) return nullptr;
    take_lock(self->lock);
    PyObject* result;
    // Flushing again after the end gives empty bytes, so a loop that calls flush(max_length) until
    // eof can go one call too far without an error.
    if (self->eof) {
        result = PyBytes_FromStringAndSize(nullptr, 0);
    } else {
        // Stays set for later calls, so a flush stopped by max_length goes on treating the input
        // as complete.
        self->last = true;
        result = decompressor_code(self, "", 0, max_length);
    }
    PyThread_release_lock(self->lock);
    return result;
}

PyObject* decompressor_eof(PyObject* self, void*) {
    return PyBool_FromLong(reinterpret_cast<Decompressor*>(self)->eof);
}

PyObject* decompressor_needs_input(PyObject* self, void*) {
    return PyBool_FromLong(reinterpret_cast<Decompressor*>(self)->needs_input);
}

PyObject* decompressor_unused_data(PyObject*, void*) {
    return PyBytes_FromStringAndSize(nullptr, 0);
}

// Functions that take keywords have three parameters while PyCFunction has two. METH_KEYWORDS
// makes Python call them with three, so the flags and the real signature must agree; the cast
// through void (*)(void) only keeps compilers from warning.
PyMethodDef decompressor_methods[] = {
    {"decompress",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(decompressor_decompress)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress(data, max_length=-1)\n--\n\n"
     "Give the next part of the stream; returns what it expands to so far. With max_length\n"
     "zero or more, at most that many bytes are returned; if more wait, needs_input is false\n"
     "and a call with data b'' gives them. A stream has no end marker: call flush() when the\n"
     "input has ended. Raises BadStreamError for data that is no stream or is damaged."},
    {"flush", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(decompressor_flush)),
     METH_VARARGS | METH_KEYWORDS,
     "flush(max_length=-1)\n--\n\n"
     "Say that the data given is the whole stream; returns the rest of the output (at most\n"
     "max_length bytes when it is zero or more: call again until eof is true). Raises EOFError\n"
     "when the stream is cut short."},
    {nullptr, nullptr, 0, nullptr}};

// The null setters make these attributes read-only. The last entry, all null, ends the table, as
// in the method tables.
PyGetSetDef decompressor_getset[] = {
    {"eof", decompressor_eof, nullptr, "True once flush() has given the whole stream's output.",
     nullptr},
    {"needs_input", decompressor_needs_input, nullptr,
     "False when output waits that a call without new data would give.", nullptr},
    {"unused_data", decompressor_unused_data, nullptr,
     "Always b'': a stream has no end marker, so every byte given belongs to it.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot decompressor_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(
         "Decompressor()\n--\n\n"
         "Expands one stream (9 to 16 bits, any block mode) given in parts of any size.")},
    {Py_tp_init, reinterpret_cast<void*>(decompressor_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(decompressor_dealloc)},
    {Py_tp_methods, decompressor_methods},
    {Py_tp_getset, decompressor_getset},
    {0, nullptr}};

PyType_Spec decompressor_spec = {"morvek.Decompressor", sizeof(Decompressor), 0, Py_TPFLAGS_DEFAULT,
                                 decompressor_slots};

PyMethodDef module_methods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(compress)),
     METH_VARARGS | METH_KEYWORDS,
     "compress(data, bits=12, block_mode=True, threads=1)\n--\n\n"
     "Compress data into one stream: the bytes morvek -c writes for it with -b bits (9 to 16),\n"
     "and with -C when block_mode is false. threads other than 1 (0: every core) compress\n"
     "pieces of 2 MiB at once, as morvek -T does: another stream, the same for every count,\n"
     "that every reader expands; without block mode it changes nothing."},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(decompress)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress(data, threads=None)\n--\n\n"
     "Expand one whole stream (any width from 9 to 16 bits). Raises BadStreamError for data\n"
     "that is no stream or is damaged, EOFError for a stream cut short. threads: 1 for this\n"
     "thread alone, 0 for every core, N for at most N; None (the default) uses every core for\n"
     "data of 16 MiB or more. The result is the same for every count."},
    {nullptr, nullptr, 0, nullptr}};

// The size of -1 tells Python that the module keeps its state in globals, here bad_stream_error
// and spare_decoder, and so cannot be set up separately for each sub-interpreter.
PyModuleDef module_definition = {PyModuleDef_HEAD_INIT,
                                 "morvek._morvek",
                                 "The C library's encoder and decoder; use the morvek module.",
                                 -1,
                                 module_methods,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

bool add_type(PyObject* module, PyType_Spec* type_shape, const char* name) {
    PyObject* type = PyType_FromSpec(type_shape);
    if (type == nullptr) return false;
    // PyModule_AddObject takes over the reference only when it succeeds, so on failure it is still
    // owned here and must be dropped.
    const int added = PyModule_AddObject(module, name, type);
    if (added != 0) Py_DECREF(type);
    return added == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__morvek(void) {
    PyObject* module = PyModule_Create(&module_definition);
    if (module == nullptr) return nullptr;
    bad_stream_error = PyErr_NewExceptionWithDoc(
        "morvek.BadStreamError",
        "Data that is not a stream, or a damaged stream. str() tells what and where; the\n"
        "attribute offset is the stream offset (from 0, header included) where it shows.",
        PyExc_OSError, nullptr);
    if (bad_stream_error == nullptr) goto failed;
    // One reference is for the module, which PyModule_AddObject takes over, and one for the
    // global. Without this the global would dangle once the module dropped the name.
    Py_INCREF(bad_stream_error);
    if (PyModule_AddObject(module, "BadStreamError", bad_stream_error) != 0) {
        Py_DECREF(bad_stream_error);
        goto failed;
    }
    if (!add_type(module, &compressor_spec, "Compressor") ||
        !add_type(module, &decompressor_spec, "Decompressor"))
        goto failed;
    if (PyModule_AddIntConstant(module, "MAX_BITS", 16) != 0) goto failed;
    return module;
failed:
    // Frees the module with whatever was added to it so far; the nullptr returned makes the import
    // raise the exception already set.
    Py_DECREF(module);
    return nullptr;
}
