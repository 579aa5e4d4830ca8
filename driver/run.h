// The run as a record: what the command line asked for and what the run has met so far, and the
// operand being worked on. run_command_line makes one and every step of the driver is given it.
#pragma once

#include "driver/written_outputs.h"
#include "lzw/stream/code_stream.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/progress.h"
#include "platform/stream.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

struct RunSettings {
    bool expand;         // expand instead of compress
    bool to_stdout;      // results to standard output, no files touched
    bool no_header;      // streams carry no header
    bool silent;         // no progress or statistics
    bool keep_larger;    // keep a result larger than its input
    bool no_prompt;      // overwrite without asking
    bool convert_lines;  // conversion mode (-a)
    bool save_ext_char;  // store the cut extension character
    bool keep_input;     // -k: the input stays beside its output
    bool recursive;      // -r: folder operands are walked
    bool list;           // -l: one listing line per compressed stream, nothing written
    bool test;           // -t: compressed streams expanded to nowhere, nothing written
    bool recover;        // --recover: expansion goes on past damage, each stretch lost reported
    bool long_names;     // --long-names: NAME becomes NAME.Z, whatever its extension
    int threads;         // -T: threads to work on (0: every core the run may use; -1: not given)
};

constexpr RunSettings start_settings = {false, false, false, true,  false, false, false, true,
                                        false, false, false, false, false, false, -1};

// What the codec calls are given, filled from settings after parsing.
struct CodecSettings {
    bool no_header;        // streams carry no header
    bool convert_lines;    // conversion mode: each line feed read counts as two input bytes
    bool show_statistics;  // "Compression: " and the percentage after each compression
};

// Room for any path the system accepts plus the suffix; longer operands are refused.
constexpr size_t operand_capacity = 4096 + 8;
// Room for the paths of files a walk finds, which it reaches entry by entry and never by the whole
// path: deeper than the system would take a path; longer ones are refused.
constexpr size_t name_capacity = 16 * 4096 + 8;
// The name the output is written under until it is complete: beside out_name, in the same folder.
constexpr size_t temp_name_capacity = name_capacity + 32;

struct WalkedFile;
struct EncoderContext;
struct DecoderContext;
struct ParallelCompressor;
struct ParallelExpander;

// The operand being worked on: its names and the folder every one of its files is named in.
struct Operand {
    // The output file worked out for it; empty in filter mode.
    char out_name[name_capacity];
    char temp_name[temp_name_capacity];
    // The completed name of an expansion's input, which stands for the operand from then on.
    char input_name[name_capacity];
    // Set while a file of our own under temp_name exists (from its creation until it is renamed
    // onto out_name or removed); read by the interrupt handler.
    volatile sig_atomic_t output_open;
    // The folder of the operand being replaced in place, opened once (-1 when there is none).
    int folder;
    // The file of a walk being handled, null for a named operand.
    const WalkedFile* walked;
    // The name comes from a walk (a file handled, or a part of a joined stream), whose paths may
    // be longer than an operand's.
    bool long_path;
};

// The lines of a listing so far, for its total line.
struct ListingTotals {
    int streams_listed;
    uint64_t compressed;
    uint64_t expanded;
};

struct Run {
    RunSettings settings;
    CodecSettings codec_settings;
    // The width and block mode from the command line (a header replaces them for its own stream).
    StreamParams stream_params;
    // The exit status of the last operand or of filter mode; a compression sets it to 2 when the
    // output came out larger than the input.
    int16_t status;
    // The run's status over its operands: every operand is tried, and an error met by any of them
    // wins over a warning of any other, whatever their order.
    bool error_seen;
    bool warning_seen;
    WrittenOutputs written;
    ListingTotals listing;
    Progress progress;
    // The process's standard output when it is a file (known), so that no input reads it.
    FileStatus standard_output;
    bool standard_output_known;
    Operand operand;
    Console console;
    // The input read and the output written, standard input and output until an operand binds
    // them elsewhere.
    Stream input;
    Stream output;
    // One codec context per direction, kept for the run, so that what the format carries from
    // stream to stream (the writer's stale group bytes, the reader's buffer) is carried as it
    // always was. Zeroed at the start, as the codec wants them, and touched only as far as the
    // streams reach.
    EncoderContext* encoder;
    DecoderContext* decoder;
    // The threaded engines, started at their first use (null until then) and kept for the run.
    ParallelCompressor* compressor;
    ParallelExpander* expander;
};

// The run's large rooms, its streams' buffers and its codec contexts (several megabytes, of which
// a small input touches a few pages): one mapping of the system's, kept until the process ends.
// Null, errno set, when the system has no room for it.
struct RunRoom;
RunRoom* map_run_room();
// A run at its start over room, before the command line is read, its streams unbound. Static in
// size: the caller keeps it where 200 KB fit (the stack of run_command_line, or the heap).
void start_run(Run& run, RunRoom& room);

// An operand met an error: the run ends with status 1.
void note_operand_error(Run& run);
// An operand was left unchanged by a rule or an answer: status 2 unless an error was noted.
void note_operand_warning(Run& run);
// The status the operands noted so far give: 1 after an error, else 2 after a warning, else 0.
int operand_exit_status(const Run& run);
