// A directory without the game's files: the editor refuses it, creating nothing, unless --new
// asks to start a league there; either of stat.qvd and team/ is enough to open it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// Row 1 is searched for this text, not compared whole, because the title bar also holds a version,
// a credit and a date.
const std::string title_text = "Crease: Cricket Team Editor";

// Every name under dir, as a sorted list of relative paths.
std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(std::filesystem::relative(entry.path(), dir).string());
    }
    // Directory iteration has no fixed order, so the names are sorted before two lists can be
    // compared with ==. File contents are not part of the comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// The whole of standard error is compared with this, final newline included, so one extra line
// from the editor fails the case.
std::string refusal_for(const std::string& dir) {
    return "crease: " + dir +
           " holds no game files (stat.qvd, team/); run it in the game's directory, or pass "
           "--new to start a league here\n";
}

TEST(E2EEmptyDirectory, IsRefusedWithStatusTwoNamingItAndNothingIsCreated) {
    struct refusal_case {
        const char* label;
        std::vector<std::string> args;   // "DIR" stands for the directory
        bool run_inside;                 // the program's working directory is the directory
        std::string named;               // "DIR" stands for it too
        std::vector<std::string> files;  // what the directory holds beforehand
    };
    // The directory teams/ in the fourth case differs from team/ by one letter, so a match on the
    // beginning of the name would wrongly open it.
    const refusal_case cases[] = {
        {"no operand", {}, true, "the current directory", {}},
        {"a dot", {"."}, true, "the current directory", {}},
        {"its path", {"DIR"}, false, "DIR", {}},
        {"other files only", {"DIR"}, false, "DIR", {"readme.txt", "teams/team1.tm"}},
        {"after --no-backup", {"--no-backup"}, true, "the current directory", {}},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.label);
        temp_dir dir;
        for (const std::string& name : c.files) put_file(dir.file(name), {'x'});
        // Taken after the case's own files are in place, so that only what the run adds or removes
        // shows up as a difference.
        const std::vector<std::string> before = tree(dir.path());
        // Replaces only a string that is exactly "DIR": "the current directory" and "--no-backup"
        // pass through unchanged.
        auto with_dir = [&](std::string s) { return s == "DIR" ? dir.path() : s; };
        run_options options;
        for (const std::string& arg : c.args) options.args.push_back(with_dir(arg));
        if (c.run_inside) options.directory = dir.path();
        // On a terminal, where the editor would open.
        options.in = stream::pty;
        options.out = stream::pty;
        run_result r = run_editor(options);
        EXPECT_EQ(describe_status(r.status), "exit status 2");
        EXPECT_EQ(r.err, refusal_for(with_dir(c.named)));
        // Terminal control sequences begin with the escape byte 0x1b, so output without one means
        // the screen was never set up.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "something was painted: " << r.out;
        EXPECT_EQ(tree(dir.path()), before);
    }
}

TEST(E2EEmptyDirectory, NewOpensTheEditorThereAndOpeningCreatesNothing) {
    temp_dir dir;
    launch_options options;
    options.args = {"--new"};
    auto t = start_editor(dir.path(), options);
    ASSERT_TRUE(t);
    EXPECT_NE(t->row_text(1).find(title_text), std::string::npos) << t->dump();
    // Row 3, columns 1 to 20, is the first row of the team list, and the expected text fills its
    // 20 cells exactly.
    EXPECT_EQ(t->text(3, 1, 20), "* Empty Slot ( 1) * ") << t->dump();
    // The tree is read only after the editor has ended, so a file written on the way out would be
    // caught too.
    t->send_key(key::escape);
    ASSERT_TRUE(t->wait_exit());
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{});
}

TEST(E2EEmptyDirectory, EitherGameFileIsEnoughToOpenWithoutNew) {
    // One sample serves all the cases, which only read from it; each builds its own directory, so
    // no case sees another's files.
    temp_dir sample;
    ASSERT_TRUE(make_sample_game(sample.path()));
    struct open_case {
        const char* label;
        std::vector<std::string> args;
        bool stat_qvd, team_dir;
    };
    for (const open_case& c : {
             open_case{"stat.qvd alone", {}, true, false},
             open_case{"an empty team/ alone", {}, false, true},
             open_case{"--new beside the game's files", {"--new"}, true, true},
         }) {
        SCOPED_TRACE(c.label);
        temp_dir dir;
        if (c.stat_qvd) write_bytes(dir.file("stat.qvd"), read_bytes(sample.file("stat.qvd")));
        if (c.team_dir) std::filesystem::create_directory(dir.file("team"));
        launch_options options;
        options.args = c.args;
        // Declared after dir, so the session is destroyed before the directory it runs in.
        auto t = start_editor(dir.path(), options);
        ASSERT_TRUE(t);
        EXPECT_NE(t->row_text(1).find(title_text), std::string::npos) << t->dump();
    }
}

}  // namespace
}  // namespace e2e
