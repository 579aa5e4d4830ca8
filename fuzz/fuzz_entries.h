// What each fuzz target does with one input, as plain functions: the libFuzzer entry points and the
// replay test of the normal suite both call them.
#pragma once

#include <cstddef>
#include <cstdint>

// Arbitrary bytes through the header test and, when the header passes, the decoder, with the
// output counted and dropped. A first byte of f8 to ff instead puts a prefix before the rest: a
// header for 13 to 16 bits (13 + bits 0-1; bit 2 no block mode) and the literal codes that grow
// the width to it, so the rest is read as codes of that width. Returns nullptr, or a text naming
// what went wrong.
const char* fuzz_expand_one(const uint8_t* data, size_t size);

// The first byte chooses the settings: bits 0-1 the width 9-12, bit 2 no block mode (-C), bit 3 no
// header (-n, dropped with -C as the command line does); with bits 4-7 all set the rest is tiled up
// to 40 KiB with every other 2 KiB run replaced by noise, so that the ratio falls and block mode
// resets the dictionary. The rest is compressed and expanded in memory.
// Returns nullptr when it comes back the same, or a text saying how it differs.
const char* fuzz_roundtrip_one(const uint8_t* data, size_t size);

// The same at 13 to 16 bits through the C interface, where the stream must also equal the test
// writer's byte for byte and the output count its size; pieces are chosen as for the round trip.
// The first byte: bits 0-1 the width 13-16, bit 2 no block mode, bit 3 no header (dropped with
// -C), bit 4 conversion mode's counting (line feeds count twice); with bits 5-7 all set the rest is
// tiled with noise as above, to 40 KiB times 2^(width - 12), so that the dictionary fills and block
// mode resets it.
const char* fuzz_wide_roundtrip_one(const uint8_t* data, size_t size);

// Arbitrary arguments through the option walk and the name mapping, touching no file. The input is
// split at NUL bytes into the argument vector (the first piece is the program name). Each operand
// then goes through the refusal test, packed_name, complete_input_name and restored_name, and
// packed_name followed by restored_name must give the operand back as far as the three-character
// extensions allow. Returns nullptr, or a text naming what went wrong.
const char* fuzz_arguments_one(const uint8_t* data, size_t size);

// Recovering expansion, checked for what it reports (stretches within the data and the output,
// resume points rising, an end). A first byte below 0x80: the rest is a stream of its own. Else a
// stream is made from the input (bits 0-1 the width 9-12, bit 2 no block mode, the data stretched
// as for the round trip) and damaged by up to seven edits the input names (see fuzz_entries.cpp);
// with no edits it must come back exactly, with no damage reported.
const char* fuzz_recover_one(const uint8_t* data, size_t size);

// The C interface driven in an order and with piece sizes (0 to 66 KiB, in exact-size blocks at odd
// addresses) that the input chooses: views, copies and header reads mixed, contexts reused and
// streams abandoned half way, refused calls probed between streams. Byte 0: bits 0-2 the width
// 9-16, bit 3 no block mode; byte 1 the number of three-byte operations that follow; the rest is
// the data. Every stream must expand back to the data, the first of a new encoder must be the
// one-shot call's, and the size query must agree with the calls on the data read as a stream.
const char* fuzz_calls_one(const uint8_t* data, size_t size);

// Code data through the single decoder and through the threaded engine (four workers, chunks of
// 256 << (bits 2-4) bytes, reads of two sizes), which must agree in every byte, in damage and in
// how the data ends. The first byte: bits 0-1 the width (9, 10, 12, 16); bit 6 no block mode (a
// stream without resets, split once its dictionary is full); bit 5 clear, the rest is
// code data as it is; set, a stream is made from the rest tiled with noise (so that block mode
// resets) and damaged by the edits the second byte counts (bits 0-2; three bytes each: the place,
// two bytes, then the bits flipped, or 0 to cut the stream there).
const char* fuzz_threads_one(const uint8_t* data, size_t size);
