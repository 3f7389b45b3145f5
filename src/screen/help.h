// The overlays drawn over the windows: the help, every key on two pages, and the box that the
// list of changes shares with it.
#pragma once

#include <string>
#include <vector>

// One line of an overlay: a heading in the frame's colours, or text in the status line's.
struct overlay_line {
    std::string text;
    bool heading = false;
};

// The most lines that a page of an overlay holds: the windows' rows less the box's frame, the
// blank lines around its hint and the hint.
constexpr size_t OVERLAY_PAGE_LINES = 17;

// Draws the pages one at a time in a box titled title, over the windows, and puts back what the
// box covered. A key turns to the next page, Esc closes from any page, and any key closes the
// last; the keys do nothing else. Lines past OVERLAY_PAGE_LINES are not shown.
void show_overlay(const char* title, const std::vector<std::vector<overlay_line>>& pages);

// The help: the windows' keys on the first page, text entry's and how saving works on the
// second.
void show_help();
