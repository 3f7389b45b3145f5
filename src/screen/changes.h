// The list of this run's saved changes, drawn over the windows as the help is.
#pragma once

#include <string>
#include <vector>

// One saved change as the list shows it: "Speed of Zoë Ångström: 5 -> 6", and whether it has
// been undone.
struct change_entry {
    std::string text;
    bool undone = false;
};

// Shows the changes, newest first, over the windows until a key, which does nothing else.
void show_changes(const std::vector<change_entry>& newest_first);
