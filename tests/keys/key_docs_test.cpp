// The README's key tables, the manual's KEYS section and `crease --help` say the keys of the
// key table: the same keys in each section, and --help its lines word for word.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "screen/key_table.h"
#include "support/process.h"

namespace {

using key_names = std::set<std::string>;

// The table's key names, by section: the windows', finding and moving, then text entry's.
std::vector<key_names> table_sections() {
    std::vector<key_names> sections(3);
    for (const key_row& row : KEY_TABLE) {
        if (row.keys != nullptr) sections[static_cast<size_t>(section_of(row))].insert(row.keys);
    }
    return sections;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string without(std::string text, char drop) {
    std::erase(text, drop);
    return text;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first column of each Markdown table whose heading cell begins "key", one set a table.
std::vector<key_names> readme_tables(const std::vector<std::string>& lines) {
    std::vector<key_names> tables;
    bool in_table = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("| key", 0) == 0) {
            tables.emplace_back();
            in_table = true;
            ++i;  // the |---| row
            continue;
        }
        if (in_table && line.rfind("|", 0) == 0) {
            std::string cell = line.substr(1, line.find('|', 1) - 1);
            tables.back().insert(trimmed(without(cell, '`')));
        } else {
            in_table = false;
        }
    }
    return tables;
}

// A tag line of the manual, ".B Esc" or ".BR Left \", \" Right", as the words it shows.
std::string roff_words(const std::string& line) {
    std::string words;
    bool quoted = false;
    for (size_t i = line.find(' ') + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
            words += '-';
            ++i;
        } else if (c != ' ' || quoted) {
            words += c;
        }
    }
    return words;
}

// The tags of the KEYS section's lists, one set for each subsection.
std::vector<key_names> manual_sections(const std::vector<std::string>& lines) {
    std::vector<key_names> sections;
    bool in_keys = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(".SH", 0) == 0) in_keys = line == ".SH KEYS";
        if (!in_keys) continue;
        if (line.rfind(".SS", 0) == 0) sections.emplace_back();
        if (line == ".TP" && i + 1 < lines.size() && !sections.empty()) {
            sections.back().insert(roff_words(lines[i + 1]));
        }
    }
    return sections;
}

std::string source(const char* file) {
    return std::string(CREASE_SOURCE_DIR) + "/" + file;
}

TEST(KeyDocs, TheReadmesKeyTablesListTheTablesKeys) {
    auto tables = readme_tables(lines_of(source("README.md")));
    EXPECT_EQ(tables, table_sections()) << "the README's tables of the windows' keys and of the "
                                           "bottom line's, against the key table";
}

TEST(KeyDocs, TheManualsKeysSectionListsTheTablesKeys) {
    auto sections = manual_sections(lines_of(source("doc/crease.1")));
    EXPECT_EQ(sections, table_sections())
        << "the manual's KEYS subsections, the windows' then the bottom line's";
}

// The readers themselves, on text made to hold a known list: a reader that stopped finding
// keys would make the two tests above pass on nothing.
TEST(KeyDocs, TheReadersFindTheKeysOfAKnownText) {
    EXPECT_EQ(readme_tables({"| key | does |", "|---|---|", "| `-`, `+` | step |",
                             "| Ctrl-R | redo |", "", "| key on the bottom line | does |",
                             "|---|---|", "| Backspace, Left | erase |", "", "| file | holds |",
                             "|---|---|", "| stat.qvd | teams |"}),
              (std::vector<key_names>{{"-, +", "Ctrl-R"}, {"Backspace, Left"}}));
    EXPECT_EQ(
        manual_sections({".SH OPTIONS", ".TP", ".B \\-\\-help", ".SH KEYS", ".SS One", ".TP",
                         ".BR \\- \", \" +", "Step.", ".TP", ".B \"H K M P\"", ".SS Two", ".TP",
                         ".BR Backspace \", \" Left", ".SH FILES", ".TP", ".B stat.qvd"}),
        (std::vector<key_names>{{"-, +", "H K M P"}, {"Backspace, Left"}}));
}

TEST(KeyDocs, HelpListsTheTablesLinesUnderKeys) {
    e2e::run_options run;
    run.program = CREASE_BINARY;
    run.args = {"--help"};
    e2e::run_result result = e2e::run_program(run);
    ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
        << e2e::describe_status(result.status);
    size_t keys = result.out.find("\nKeys:\n");
    ASSERT_NE(keys, std::string::npos) << result.out;
    std::istringstream listed(result.out.substr(keys + 7));

    std::vector<std::string> shown;
    for (std::string line; std::getline(listed, line);) shown.push_back(line);
    std::vector<std::string> expected;
    for (const key_help_line& line : key_help_lines()) {
        if (line.keys == nullptr) {
            expected.push_back("  " + std::string(line.does));
            continue;
        }
        // Four spaces, the key's words, at least two spaces, what it does.
        std::string text = "    " + std::string(line.keys) + "  ";
        text.resize(std::max<size_t>(text.size(), 4 + 17), ' ');
        expected.push_back(text + line.does);
    }
    EXPECT_EQ(shown, expected);
}

}  // namespace
