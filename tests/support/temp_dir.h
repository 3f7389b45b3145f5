// A temporary directory for a test, removed with everything in it when the test ends.
#pragma once

#include <string>
#include <vector>

class temp_dir {
   public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

// Whole-file helpers for fixtures.
std::vector<unsigned char> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
// write_bytes, first making the folders that the path names.
void put_file(const std::string& path, const std::vector<unsigned char>& bytes);

// Runs the code with the current directory set to dir, and puts it back afterwards.
class in_dir {
   public:
    explicit in_dir(const std::string& dir);
    ~in_dir();
    in_dir(const in_dir&) = delete;
    in_dir& operator=(const in_dir&) = delete;

   private:
    std::string previous_;
};
