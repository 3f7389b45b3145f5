// The workbook where the build has no workbook libraries (the Windows build): export and import
// say so, and CSV and JSON do the work.
#include "commands/xlsx.h"

bool league_xlsx(const std::vector<output_row>&, std::string&, std::string& error) {
    error = "this build of crease has no workbooks: export --format csv or --format json";
    return false;
}

bool looks_like_xlsx(std::string_view bytes) {
    return bytes.rfind("PK\x03\x04", 0) == 0 || bytes.rfind("PK\x05\x06", 0) == 0;
}

std::vector<input_row> parse_league_xlsx(std::string_view, std::vector<input_error>& errors,
                                         std::vector<std::string>*) {
    errors.push_back({0, "",
                      "this build of crease reads no workbooks: save the sheet as CSV UTF-8, or "
                      "export and import CSV or JSON"});
    return {};
}
