// Colour runs for comparing stretches of cells.
#include "support/colours.h"

// Each pass of the outer loop handles one run: end starts at i, whose cell equals itself, so i
// moves on by at least one. No colours, or a count of 0, give the empty string.
std::string colour_runs(const std::vector<std::pair<int, int>>& colours) {
    std::string text;
    for (size_t i = 0; i < colours.size();) {
        size_t end = i;
        while (end < colours.size() && colours[end] == colours[i]) ++end;
        if (!text.empty()) text += ", ";
        text += std::to_string(colours[i].first) + "/" + std::to_string(colours[i].second);
        if (end - i > 1) text += " x" + std::to_string(end - i);
        i = end;
    }
    return text;
}

std::string colour_run(int fg, int bg, int count) {
    return colour_runs(std::vector<std::pair<int, int>>(static_cast<size_t>(count), {fg, bg}));
}
