// Whole-file reading and writing with plain system calls, each failure told with its reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What happened to a whole-file read.
enum class read_result { done, absent, failed };

// Reads a regular file whole. Absent when nothing is there; failed, with the reason in error,
// when something is there but cannot be read (a directory, a device, no permission).
read_result read_whole_file(const std::string& path, std::vector<unsigned char>& bytes,
                            std::string& error);

// Reads a file descriptor to its end (standard input).
bool read_all(int fd, std::string& text, std::string& error);

// Writes every byte, going on after short writes.
bool write_all(int fd, std::string_view data, std::string& error);

// Replaces the file at path with the bytes, or creates it (export's output, never a game
// file: those are written only by the data layer): a temporary file in the same
// directory is written, synced and renamed over the old one, and the directory is synced, so
// that the path holds either the old bytes or the new ones, whatever fails. A symbolic link is
// followed, and the file it names is replaced. A new file takes the mode mode, an old one keeps
// its own.
bool replace_file(const std::string& path, const std::vector<unsigned char>& bytes,
                  std::string& error, unsigned mode = 0644);
