// Temporary directories in memory.
#include "support/memory_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::string memory_base() {
    std::error_code ignored;
    // With an error code, is_directory returns false on failure instead of throwing, so the
    // fallback is reached.
    if (std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path().string();
}

memory_dir::memory_dir() {
    std::string pattern = memory_base() + "/crease-test-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real path only after
    // this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + memory_base());
    path_ = pattern;
}

memory_dir::~memory_dir() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}
