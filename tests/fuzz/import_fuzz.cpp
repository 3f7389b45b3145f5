// libFuzzer's entry to the import fuzz target.
#include <cstdio>
#include <cstdlib>

#include "fuzz/import_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = import_fuzz_run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "import fuzz target: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
