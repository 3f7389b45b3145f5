// What the fault loops check after each faulted run, and the game they start from.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "fault/fault.h"
#include "support/invariants.h"

// A league of eight teams with long names in team 0 and its first player (so that a rename
// changes bytes in both halves of a record), and custom team 1 with five players.
void league_and_one_custom(const std::string& dir);

// The data files alone: the main file and the custom team files, of a directory or a snapshot.
dir_state data_files(const std::string& dir);
dir_state data_files_of(const dir_state& all);
// A file's bytes in a state, or "absent".
std::string bytes_of(const dir_state& state, const std::string& path);

// Each data file as it was or as a whole save leaves it; empty when so. Where every call fails
// from some point on, a file that the save had just made cannot be removed again either: with
// empty_may_stay it may stay, empty.
std::string torn_files(const dir_state& old_state, const dir_state& new_state, const dir_state& now,
                       bool empty_may_stay = false);
// Where a write went out in part and every call after it failed, nothing can put the old bytes
// back: each byte may then be old or new, but no byte may be anything else, and the length is
// the old one, the new one, or between them. Empty when so.
std::string stray_bytes(const dir_state& old_state, const dir_state& new_state,
                        const dir_state& now);
// Every backup that a manifest names holds the bytes that its file had before the run, and
// every file it names as absent had none; empty when so. The runs named in skip_runs (made
// before) are not looked at.
std::string broken_backups(const std::string& dir, const dir_state& old_state,
                           const std::set<std::string>& skip_runs = {});

// Whether a message says that something was not saved.
bool says_it_failed(const std::string& message);

const char* kind_name(fault_kind kind);
// Every plan of the fault loops for calls 1 to last of a clean run's calls: each call failed
// once, interrupted, and from there on for good, and each write also cut short (once, then
// failing, and for good).
std::vector<fault_plan> every_fault_plan(const std::vector<std::string>& calls, int last);
// The calls to fail: every one up to the last change to a file, and the first reads after it,
// which stand for the rest (every read of a pass goes the same way).
int last_call_to_fail(const std::vector<std::string>& calls);
