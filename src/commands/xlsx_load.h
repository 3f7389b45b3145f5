// Whether the workbook reader's libraries, which are loaded only when a workbook is read, can be
// had (xlsx_load.cpp).
#pragma once

#include <string>

// Loads minizip and expat the first time; false, with why, when either cannot be loaded.
bool xlsx_reader_loaded(std::string& error);

// Opens one of the workbook libraries (the writer's too); null, with "cannot load the workbook
// library NAME: why" in error, when it cannot be.
void* open_workbook_library(const char* name, std::string& error);
