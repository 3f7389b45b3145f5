// Colours of a stretch of screen cells in a form that compares, and fails, as one string.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Each (foreground, background) pair as "fg/bg", with runs of one pair written once and
// counted: {14,1} {14,1} {14,1} {7,0} reads "14/1 x3, 7/0".
std::string colour_runs(const std::vector<std::pair<int, int>>& colours);

// One run of `count` cells in fg on bg, as colour_runs writes it: what a stretch of one pair
// compares equal to.
std::string colour_run(int fg, int bg, int count);
