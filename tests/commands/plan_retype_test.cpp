// The rule that tells a name rewritten by a spreadsheet from one the user typed, in process, as
// a table of the rewrites that spreadsheets and pandas make.
#include <gtest/gtest.h>

#include <string>

#include "commands/csv.h"

namespace {

struct rewrite {
    const char* by;         // who rewrites it so
    std::string old_text;   // what the file holds
    std::string rewritten;  // what the spreadsheet saves
    retype_kind kind;
    std::string renamed;  // a genuine rename of the same name
};

std::ostream& operator<<(std::ostream& os, const rewrite& r) {
    return os << r.by << ": '" << r.old_text << "' -> '" << r.rewritten << "'";
}

// Each rewrite is refused, and a genuine rename of the same old name is taken.
TEST(LooksRetyped, TellsEachRewriteFromARename) {
    const rewrite rewrites[] = {
        {"Gnumeric", "007", "7", retype_kind::number, "Bond"},
        {"Gnumeric", "1/2", "2026/01/02", retype_kind::date, "Half"},
        {"Gnumeric", "=SUM(A1:A3)", "2", retype_kind::formula, "Sum"},
        {"Gnumeric", "12:30", "12:30:00", retype_kind::time, "Noon"},
        {"Gnumeric", "50%", "0.5", retype_kind::percentage, "Half"},
        {"Gnumeric", "$100", "100", retype_kind::amount, "Cash"},
        {"Gnumeric", "'quoted", "quoted", retype_kind::quoted_text, "'requoted"},
        {"LibreOffice", "123456789012345678", "1.23456789012346E+017", retype_kind::number, "Big"},
        {"pandas", "NA", "", retype_kind::missing, "Nadia"},
        {"pandas", "null", "", retype_kind::missing, "Nully"},
        {"pandas", "#N/A", "", retype_kind::missing, "Nan"},
        // More of what the same programs make of such names.
        {"LibreOffice", "1/2", "01/02/26", retype_kind::date, "1/3 off"},
        {"LibreOffice, as a serial", "1/2", "46024", retype_kind::date, "Jan"},
        {"LibreOffice", "Jan 5", "01/05/2026", retype_kind::date, "Jan Five"},
        {"a German locale", "1.2", "01.02.2026", retype_kind::date, "1.5"},
        {"LibreOffice", "12:30 PM", "12:30:00 PM", retype_kind::time, "Half past"},
        {"as a fraction of a day", "12:30", "0.520833333333333", retype_kind::time, "12.30"},
        {"pandas", "True", "TRUE", retype_kind::boolean, "Truman"},
        {"pandas", "TRUE", "True", retype_kind::boolean, "Yes"},
        {"LibreOffice", "+44", "44", retype_kind::number, "+45 ok"},
        {"LibreOffice", "1e5", "100000", retype_kind::number, "1e5 Club"},
        {"LibreOffice", "1,000", "1000", retype_kind::number, "1,000 Men"},
        {"LibreOffice", "1.50", "1.5", retype_kind::number, "1.50 Club"},
        {"LibreOffice", "£5", "5", retype_kind::amount, "£5 note"},
        {"LibreOffice", "-£5", "-5", retype_kind::amount, "Minus"},
        {"LibreOffice", "+Smith", "#NAME?", retype_kind::formula, "Smithers"},
        {"LibreOffice", "-Ace-", "Err:509", retype_kind::formula, "Ace"},
        {"Gnumeric", "@home", "home", retype_kind::formula, "@away"},
    };
    for (const rewrite& r : rewrites) {
        retype_kind kind = r.kind == retype_kind::number ? retype_kind::date : retype_kind::number;
        EXPECT_TRUE(looks_retyped(r.old_text, r.rewritten, kind)) << r;
        EXPECT_EQ(retype_name(kind), std::string(retype_name(r.kind))) << r;
        EXPECT_FALSE(looks_retyped(r.old_text, r.renamed, kind)) << r << ", renamed " << r.renamed;
    }
}

// Names that a spreadsheet writes back as they are, changed to numbers or dates, are the user's:
// nothing of the old one says that a spreadsheet was at work.
TEST(LooksRetyped, TakesAChangeOfANameThatASpreadsheetKeeps) {
    const std::pair<std::string, std::string> changes[] = {
        {"7", "8"},      {"1.5", "2"},      {"-5", "5"},       {"0.5", ".5"},   {"1.2", "1.5"},
        {"1.2", "15"},   {"100", "100.0"},  {"Quentin", "7"},  {"Mayo 7", "7"}, {"Mark 2", "2"},
        {"Bond", "007"}, {"007", "007"},    {"Kestrel", ""},   {"TRUE", "Yes"}, {"1/2", "0.5 x"},
        {"'", ""},       {"12:30", "Noon"}, {"Smith", "#N/A"}, {"A-B", "B"},    {"10/20/30", "x"},
    };
    for (const auto& [old_text, new_text] : changes) {
        retype_kind kind;
        EXPECT_FALSE(looks_retyped(old_text, new_text, kind)) << old_text << " -> " << new_text;
    }
}

TEST(LooksRetyped, ItsErrorNamesBothTextsTheKindAndTheWaysOut) {
    EXPECT_EQ(retyped_error("007", "7", retype_kind::number),
              "\"007\" became \"7\", as a spreadsheet rewrites a number; set the column to Text, "
              "use the .xlsx export, or pass --accept-retyped");
    EXPECT_EQ(retyped_error("'quoted", "quoted", retype_kind::quoted_text),
              "\"'quoted\" became \"quoted\", as a spreadsheet rewrites a quoted text; set the "
              "column to Text, use the .xlsx export, or pass --accept-retyped");
}

}  // namespace
