// The editor fuzz target: whatever the files hold and whatever is typed, the editor must not
// crash or hang, and no window may draw outside its place on the screen.
#include "fuzz/editor_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/invariants.h"
#include "support/memory_dir.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t MAIN_FILE_BOUND = 6000;
constexpr size_t CUSTOM_FILE_BOUND = 1200;
// Enough keys to reach any field of the custom team and edit it a few times (team 16's is one
// key up from the first team); every key redraws the screen, so more only slows each run.
constexpr size_t KEY_BOUND = 16;

// The directory that the runs use, made once: under CREASE_FUZZ_DIR when that is set, so that
// a fuzzing session that kills its workers leaves nothing behind elsewhere; otherwise in
// memory, where the backups' syncs cost nothing. A plain array, so
// that it is still there when the exit handler removes the directory.
char work_dir_path[4096];

void remove_work_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_path, ignored);
}

const char* work_dir() {
    if (work_dir_path[0] == '\0') {
        const char* base = std::getenv("CREASE_FUZZ_DIR");
        std::snprintf(work_dir_path, sizeof work_dir_path, "%s/crease-fuzz-XXXXXX",
                      base && *base ? base : memory_base().c_str());
        if (!mkdtemp(work_dir_path)) throw std::runtime_error("mkdtemp");
        std::atexit(remove_work_dir);
    }
    return work_dir_path;
}

// A 16-bit little-endian number, or 0 when the input has too few bytes.
size_t take_number(const uint8_t*& data, size_t& size) {
    size_t number = 0;
    if (size >= 2) {
        number = data[0] | (size_t{data[1]} << 8);
        data += 2;
        size -= 2;
    }
    return number;
}

// Up to length bytes: as many as are left.
bytes take_bytes(const uint8_t*& data, size_t& size, size_t length) {
    length = std::min(length, size);
    bytes taken(data, data + length);
    data += length;
    size -= length;
    return taken;
}

// The keys, one or two bytes each: the editor's keys, the keys it may gain, and any character
// or extended key at all.
key_script take_keys(const uint8_t* data, size_t size) {
    key_script script;
    for (size_t i = 0; i < size && script.size() < KEY_BOUND; ++i) {
        uint8_t code = data[i] % 32;
        uint8_t next = i + 1 < size ? data[i + 1] : 0;
        switch (code) {
            case 0: script.push_back(key_up()); break;
            case 1: script.push_back(key_down()); break;
            case 2: script.push_back(key_left()); break;
            case 3: script.push_back(key_right()); break;
            case 4: script.push_back(key_enter()); break;
            case 5: script.push_back(key_backspace()); break;
            case 6: script.push_back(key_esc()); break;
            case 7: script.push_back(key_char('u')); break;
            case 8: script.push_back(key_char(0x12)); break;  // Ctrl-R
            case 9: script.push_back(key_char('-')); break;
            case 10: script.push_back(key_char('+')); break;
            case 11:
                script.push_back(key_extended(next));
                ++i;
                break;
            case 12:
                script.push_back(key_char(next));
                ++i;
                break;
            case 13:
                // The next key comes while the editor is still drawing.
                script.push_back(during_redraw(key_char(next)));
                ++i;
                break;
            default: script.push_back(key_char(static_cast<unsigned char>('a' + code - 14))); break;
        }
    }
    return script;
}

// Whether the editor waits with an overlay drawn over the screen: a page of the help, or the
// list of changes. Their titles stand in the box's top border.
bool shows_overlay() {
    for (int row = 2; row <= 23; ++row) {
        std::string text = screen_row(row);
        if (text.find("\xCD Crease keys \xCD") != std::string::npos ||
            text.find("\xCD Changes this run") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether a key ends the editor: Esc, or an extended key whose code is Esc's.
bool is_esc(const keystroke& key) {
    return key.ch == KEY_ESC_CODE || (key.ch == KEY_EXTENDED && key.scan == KEY_ESC_CODE);
}

}  // namespace

std::string editor_fuzz_run(const uint8_t* data, size_t size) {
    const std::string dir = work_dir();
    size_t main_length = take_number(data, size) % (MAIN_FILE_BOUND + 1);
    // The custom file's number comes from the same 16 bits as its length: team 1 for lengths
    // up to the bound, then 2 ... 16.
    size_t custom_number = take_number(data, size);
    size_t custom_length = custom_number % (CUSTOM_FILE_BOUND + 1);
    custom_number = custom_number / (CUSTOM_FILE_BOUND + 1) % 16 + 1;
    bytes main_file = take_bytes(data, size, main_length);
    bytes custom = take_bytes(data, size, custom_length);
    key_script script = take_keys(data, size);

    // A fresh directory for each run: what one run saved must not steer the next.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::filesystem::remove_all(entry.path());
    }
    write_bytes(dir + "/stat.qvd", main_file);
    mkdir((dir + "/team").c_str(), 0777);
    write_bytes(dir + "/team/team" + std::to_string(custom_number) + ".tm", custom);

    std::string title;
    std::string fault;
    int handled = 0;
    run_editor(dir, script, [&](int delivered) {
        handled = delivered;
        if (title.empty()) title = screen_row(1);
        if (!fault.empty()) return;
        // Row 24 stays blank under the help too; the help covers the windows' gaps.
        fault = row_24_painted();
        if (fault.empty() && !shows_overlay()) fault = frame_gaps_drawn_over();
        if (fault.empty() && screen_row(1) != title) fault = "the title bar changed";
        if (!fault.empty()) fault += " after " + std::to_string(delivered) + " keys";
    });
    if (fault.empty()) {
        fault = row_24_painted();
        if (!fault.empty()) fault += " by the exit";
    }
    // Only Esc ends the editor, plain or as an extended key's code: one of the keys from the
    // last wait on must be one. (Keys typed during a redraw are taken without a wait.)
    bool esc_after = false;
    for (size_t i = static_cast<size_t>(handled); i < script.size(); ++i) {
        esc_after |= is_esc(script[i].key);
    }
    if (fault.empty() && handled < static_cast<int>(script.size()) && !esc_after) {
        fault = "the editor ended after " + std::to_string(handled) + " of " +
                std::to_string(script.size()) + " keys";
    }
    return fault;
}
