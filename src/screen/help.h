// The help overlay: every key, drawn over the windows.
#pragma once

// Draws the help over the windows, waits for any key, which does nothing else, and puts back
// what the help covered.
void show_help();
