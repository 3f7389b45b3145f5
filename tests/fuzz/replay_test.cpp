// Replays the committed fuzz corpora in the ordinary test run: each input once, through the
// same target that the fuzzer drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/editor_target.h"
#include "fuzz/import_target.h"
#include "support/temp_dir.h"

namespace {

// Lists only the files directly in the target's corpus directory, since the iterator does not
// descend. A missing directory makes it throw, which fails the calling test.
std::vector<std::filesystem::path> inputs(const std::string& target) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(CREASE_FUZZ_CORPUS) + "/" + target)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the replay order the same from run
    // to run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzReplay, EditorCorpus) {
    auto files = inputs("editor");
    // Without this, an empty corpus would pass with nothing replayed.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::vector<unsigned char> input = read_bytes(file.string());
        // The target returns its fault in words, so a failure prints both that and the input's
        // file name, and the remaining inputs still run.
        EXPECT_EQ(editor_fuzz_run(input.data(), input.size()), "") << file.filename();
    }
    std::printf("[ figures  ] %zu editor fuzz inputs replayed\n", files.size());
}

TEST(FuzzReplay, ImportCorpus) {
    auto files = inputs("import");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::vector<unsigned char> input = read_bytes(file.string());
        EXPECT_EQ(import_fuzz_run(input.data(), input.size()), "") << file.filename();
    }
    std::printf("[ figures  ] %zu import fuzz inputs replayed\n", files.size());
}

}  // namespace
