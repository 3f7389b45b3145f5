// An edit made after an undo ends what could be redone: Ctrl-R then does nothing, and undo
// goes back through the new edit alone, never through the one undone before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned char CTRL_R = 18;

std::string status_text() {
    std::string text = screen_text(25, 3, 76);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bytes league_with_emblem(uint8_t emblem) {
    return league_file({make_team("Northbridge", "NB", emblem)});
}

TEST(UndoAfterANewEdit, TheUndoneEditIsNeitherRedoneNorUndoneAgain) {
    temp_dir dir;
    const std::string path = dir.file("stat.qvd");
    write_bytes(path, league_with_emblem(3));
    // The emblem stepped on (3 -> 4) and undone, then stepped back (3 -> 2): a new edit with
    // other bytes than the undone one.
    const key_script script = keys("<left><down><down><enter>u-") +
                              key_script{key_char(CTRL_R), key_char('u'), key_char('u')};
    const int first_checked = static_cast<int>(script.size()) - 3;
    struct seen {
        std::string status;
        bytes file;
    };
    std::vector<seen> at;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered > first_checked && delivered <= static_cast<int>(script.size()))
            at.push_back({status_text(), read_bytes(path)});
    });
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0].status, "Nothing to redo");
    EXPECT_EQ(at[0].file, league_with_emblem(2));
    EXPECT_EQ(at[1].status, "Undone: Team emblem of Northbridge (2 -> 3)");
    EXPECT_EQ(at[1].file, league_with_emblem(3));
    EXPECT_EQ(at[2].status, "Nothing to undo");
    EXPECT_EQ(at[2].file, league_with_emblem(3));
}

}  // namespace
