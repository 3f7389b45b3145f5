// A fuzz target: the import's CSV and JSON readers and its plan, on a game held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Runs one input; what went wrong, in words, or empty. Input layout: a mode byte, two
// little-endian 16-bit lengths (main file, custom file; each cut to its bound), the two files'
// bytes, then the rest. Mode bit 0 set: the rest is read as an import of CSV (bit 1 clear) or
// JSON (bit 1 set) and planned against the files (raw merged three ways, or with bit 7 set
// overwriting), which must then keep their layouts, never shrink, and keep every byte of a
// record that a file holds only in part. Bit 0 clear: one team is exported as CSV (with a byte
// order mark when bit 1 is set) and as JSON, and each export read and planned back must be free of
// errors and change nothing, merged or overwriting; the team is the custom file's when bit 6 is
// set, else main file team (N - 1) mod 8 for custom file N. Bits 2-5: the custom file's number N,
// less one.
std::string import_fuzz_run(const uint8_t* data, size_t size);
