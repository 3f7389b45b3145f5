// A temporary directory in memory where the system has one (/dev/shm), for tests that save
// thousands of times: each save's backup is synced, and syncing memory costs nothing.
#pragma once

#include <string>

class memory_dir {
   public:
    memory_dir();
    ~memory_dir();
    memory_dir(const memory_dir&) = delete;
    memory_dir& operator=(const memory_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

// Where such directories go: /dev/shm, or the usual temporary directory without it.
std::string memory_base();
