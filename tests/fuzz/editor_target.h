// A fuzz target: a game directory's main file and one custom file, and a run of keys, through
// the whole editor on the scripted console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Runs one input; what went wrong, in words, or empty. Input layout: two little-endian 16-bit
// lengths (main file, custom file; each cut to its bound), the two files' bytes, then keys.
std::string editor_fuzz_run(const uint8_t* data, size_t size);
