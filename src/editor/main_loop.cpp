#include "editor/editor.h"
int editor_main() { return 0; }
