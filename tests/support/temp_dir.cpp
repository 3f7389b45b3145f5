// Temporary directories and whole-file helpers for the tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// mkdtemp writes the real name over the six X's in place, so it needs the string's own buffer, and
// the path is kept only once the folder exists.
temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "crease-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Each call takes an error code, since an exception leaving a destructor would end the test
// program.
temp_dir::~temp_dir() {
    std::error_code ignored;
    // Give back every permission a test took away, so that the whole tree can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // An entry gets its permissions back before the iterator steps on, so a folder that a test
        // made unreadable can then be entered.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened throws, so it is not mistaken for an empty one.
std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void put_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_bytes(path, bytes);
}

in_dir::in_dir(const std::string& dir) {
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

// Declare an in_dir after its temp_dir: it is then destroyed first, and the program has left the
// folder before its removal.
in_dir::~in_dir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
