// A fuzz target: a game directory's main file and one custom file, and a run of keys, through
// the whole editor on the scripted console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Runs one input; what went wrong, in words, or empty. Input layout: two little-endian 16-bit
// numbers, the main file's length (modulo its bound + 1) and the custom file's length (likewise)
// and number (the rest of the division, modulo 16, plus 1); the two files' bytes; then keys.
std::string editor_fuzz_run(const uint8_t* data, size_t size);
