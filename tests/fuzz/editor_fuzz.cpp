// libFuzzer's entry to the editor fuzz target.
#include <cstdio>
#include <cstdlib>

#include "fuzz/editor_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = editor_fuzz_run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "editor fuzz target: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
