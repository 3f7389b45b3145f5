// A model of the game's files under editing: seeded random walks of keys through the whole
// editor, mostly edits, undos and redos in the details windows, with finds, copies, pastes and
// swaps of teams and players among them, and another program changing the files between keys. After
// every key the files must be, byte for byte, what a small model of the editing rules says, written
// here apart from the editor's code.
//
// A failing walk prints its seed; CREASE_MODEL_SEED=N runs that walk alone. CREASE_MODEL_SECONDS=S
// makes a soak: each block walks on past its own walks until S seconds have passed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/memory_dir.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

using text = std::string;  // bytes

// The data files, by their paths in the game directory; a missing file has no entry.
using game = std::map<std::string, text>;

std::string path_of(int team) {
    return team < 8 ? "stat.qvd" : "team/team" + std::to_string(team - 7) + ".tm";
}

// Where a record lies, as the length of its file decides on every access.
enum class found { held, absent, beyond_end, cut, no_slot };

struct slot {
    found state = found::absent;
    long offset = 0;
    size_t size = 0;
    long length = -1;
    bool league = false;
};

constexpr size_t TEAM_SIZE = 31;
constexpr size_t PLAYER_SIZE = 37;
constexpr size_t HEADER_SIZE = 26;

slot locate(const game& files, int team, int player) {
    slot s;
    auto file = files.find(path_of(team));
    if (file == files.end()) return s;
    s.length = static_cast<long>(file->second.size());
    s.league = s.length > 1000;
    int record = team < 8 ? team : 0;
    if (!s.league && record != 0) {
        s.state = found::no_slot;
        return s;
    }
    if (player < 0) {
        s.offset = s.league ? 31L * record : 0;
        s.size = s.league ? TEAM_SIZE : HEADER_SIZE;
    } else {
        s.offset = (s.league ? 744L + 592L * record : 26L) + 37L * player;
        s.size = PLAYER_SIZE;
    }
    if (s.offset >= s.length) {
        s.state = found::beyond_end;
    } else if (s.offset + static_cast<long>(s.size) > s.length) {
        s.state = found::cut;
    } else {
        s.state = found::held;
    }
    return s;
}

// A team record from its bytes in a file, and back: the single-team header keeps 20 bytes of
// the name and the record's bytes 25-30.
text team_from_file(const text& bytes, bool league) {
    if (league) return bytes;
    text record(TEAM_SIZE, '\0');
    std::copy_n(bytes.begin(), 20, record.begin());
    std::copy_n(bytes.begin() + 20, 6, record.begin() + 25);
    return record;
}

text team_to_file(const text& record, bool league) {
    if (league) return record;
    return record.substr(0, 20) + record.substr(25, 6);
}

// The stepped fields, by the editing rules: forwards as Enter and +, backwards as -.
uint8_t bounded(uint8_t value, uint8_t maximum, int direction) {
    if (direction > 0) return value >= maximum ? 0 : static_cast<uint8_t>(value + 1);
    return value == 0 || value > maximum ? maximum : static_cast<uint8_t>(value - 1);
}

constexpr uint8_t BOWLING[6] = {0x42, 0x02, 0x10, 0x20, 0x01, 0x00};

size_t bowling_name(uint8_t code) {
    if ((code & 0x40) && (code & 0x02)) return 0;
    if (code & 0x02) return 1;
    if (code & 0x10) return 2;
    if (code & 0x20) return 3;
    if (code & 0x01) return 4;
    return 5;
}

void step_player(text& p, int field, int direction) {
    auto byte = [&](size_t at) -> uint8_t& { return reinterpret_cast<uint8_t&>(p[at]); };
    switch (field) {
        case 1: {
            unsigned type = (byte(28) >> 1) & 3u;
            unsigned next = 0;
            if (direction > 0) {
                next = (type + 1) % 4;
                if (next == 1) next = 2;
            } else {
                next = type == 0 ? 3 : type == 3 ? 2 : 0;
            }
            byte(28) = static_cast<uint8_t>((byte(28) & ~6u) | (next << 1));
            break;
        }
        case 2: byte(28) ^= 8; break;
        case 3: byte(25) = bounded(byte(25), 12, direction); break;
        case 4: byte(28) ^= 1; break;
        case 5: {
            uint8_t code = byte(27);
            size_t place = bowling_name(code);
            if (direction > 0) {
                code = BOWLING[(place + 1) % 6];
            } else {
                code = code == BOWLING[place] ? BOWLING[(place + 5) % 6] : BOWLING[place];
            }
            byte(27) = code;
            break;
        }
        default:
            if (field >= 6 && field <= 13) {
                byte(29 + field - 6) = bounded(byte(29 + field - 6), 10, direction);
            }
            break;
    }
}

// One key of a walk, and what it is in the model.
enum class act {
    up,
    down,
    left,
    right,
    enter,
    back,
    on,
    undo,
    redo,
    letter,
    erase,
    esc,
    find,
    next,
    copy,
    paste,
    swap
};

scripted_key key_of(act a, char letter) {
    switch (a) {
        case act::up: return key_up();
        case act::down: return key_down();
        case act::left: return key_left();
        case act::right: return key_right();
        case act::enter: return key_enter();
        case act::back: return key_char('-');
        case act::on: return key_char('+');
        case act::undo: return key_char('u');
        case act::redo: return key_char(0x12);
        case act::letter: return key_char(static_cast<unsigned char>(letter));
        case act::erase: return key_backspace();
        case act::esc: return key_esc();
        case act::find: return key_char('/');
        case act::next: return key_char('n');
        case act::copy: return key_char('c');
        case act::paste: return key_char('v');
        case act::swap: return key_char('s');
    }
    return key_esc();
}

// Another program's change to the files, made while the editor waits for a key.
struct intrusion {
    std::string path;
    long at = -1;         // a byte to change there, or -1
    uint8_t value = 0;    // its new value
    long cut_to = -1;     // the length to cut the file to, or -1
    bool remove = false;  // the file is removed
};

text field_text(const text& record, size_t at, size_t size) {
    size_t length = 0;
    while (length < size && record[at + length] != '\0') ++length;
    return record.substr(at, length);
}

// A paste or swap's part in one file: the whole file before and after (no file before: it
// was made).
struct file_move {
    std::string path;
    bool existed = true;
    text before;
    text after;
};

// The records of a file's layout, as ranges, up to its end: a byte beyond every record stands
// alone.
std::vector<std::pair<size_t, size_t>> record_grid(size_t length) {
    std::vector<std::pair<size_t, size_t>> ranges;
    bool league = length > 1000;
    size_t at = 0;
    if (league) {
        for (; at < 744 && at < length; at += TEAM_SIZE) ranges.push_back({at, TEAM_SIZE});
    } else if (length > 0) {
        ranges.push_back({0, HEADER_SIZE});
        at = HEADER_SIZE;
    }
    size_t players_end = league ? 744 + 384 * PLAYER_SIZE : HEADER_SIZE + 16 * PLAYER_SIZE;
    for (; at < players_end && at < length; at += PLAYER_SIZE) ranges.push_back({at, PLAYER_SIZE});
    for (; at < length; ++at) ranges.push_back({at, 1});
    return ranges;
}

text part(const text& bytes, size_t at, size_t size) {
    return at < bytes.size() ? bytes.substr(at, size) : text();
}

// The records where a move's before and after differ: a byte beyond either's end differs.
std::vector<std::pair<size_t, size_t>> moved_records(const file_move& m) {
    std::vector<std::pair<size_t, size_t>> differ;
    for (auto r : record_grid(std::max(m.before.size(), m.after.size()))) {
        if (part(m.before, r.first, r.second) != part(m.after, r.first, r.second)) {
            differ.push_back(r);
        }
    }
    return differ;
}

// A slot's records as c took them: the team's (decoded) and its players', or one player's,
// each held or empty.
struct slot_copy {
    bool team = false;
    int slot = 0;
    int player = 0;
    std::vector<bool> held;
    std::vector<text> records;
    bool operator==(const slot_copy& o) const { return held == o.held && records == o.records; }
};

// A byte of code page 437 in lower case, for the search.
unsigned char lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x80: return 0x87;  // Ç
        case 0x8E: return 0x84;  // Ä
        case 0x8F: return 0x86;  // Å
        case 0x90: return 0x82;  // É
        case 0x92: return 0x91;  // Æ
        case 0x99: return 0x94;  // Ö
        case 0x9A: return 0x81;  // Ü
        case 0xA5: return 0xA4;  // Ñ
        case 0xE4: return 0xE5;  // Σ
        case 0xE8: return 0xED;  // Φ
        default: return c;
    }
}

text lowered(text t) {
    for (char& c : t) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return t;
}

struct change {
    std::vector<file_move> moves;  // a paste or swap; empty for a field edit
    bool team_move = false;
    std::string path;
    long offset = 0;
    text before;  // the slot's bytes that the file held (within old_length)
    text after;
    long old_length = -1;  // -1: the change made the file
    long new_length = 0;
    int team = 0;
    int player = 0;
    bool team_field = false;
    int field = 0;
};

// The model: the files, the editor's selections, and the run's saved changes.
struct model {
    game files;
    int window = 0;
    int team = 0;
    int player = 0;
    int player_field = 0;
    int team_field = 0;
    std::vector<change> history;
    size_t done = 0;
    int saves = 0;
    int history_steps = 0;
    int refused = 0;  // saves, undos and redos that the rules refused
    int moves = 0;    // pastes and swaps made
    int finds = 0;    // searches that found a name
    std::optional<slot_copy> copied;
    text last_search;

    // As the redraw of the current pass read them.
    slot team_slot, player_slot;
    text read_team, read_player;
    slot squad_slot[16];  // the team's players, as the player list read them
    text read_squad[16];

    void redraw() {
        for (int p = 0; p < 16; ++p) {
            squad_slot[p] = locate(files, team, p);
            read_squad[p] =
                squad_slot[p].state == found::held
                    ? files.at(path_of(team))
                          .substr(static_cast<size_t>(squad_slot[p].offset), PLAYER_SIZE)
                    : text(PLAYER_SIZE, '\0');
        }
        team_slot = locate(files, team, -1);
        player_slot = locate(files, team, player);
        read_team =
            team_slot.state == found::held
                ? team_from_file(files.at(path_of(team))
                                     .substr(static_cast<size_t>(team_slot.offset), team_slot.size),
                                 team_slot.league)
                : text(TEAM_SIZE, '\0');
        read_player = player_slot.state == found::held
                          ? files.at(path_of(team))
                                .substr(static_cast<size_t>(player_slot.offset), PLAYER_SIZE)
                          : text(PLAYER_SIZE, '\0');
    }

    // The save of one edited record, by the rules: never for a team without a name, only while
    // the slot is as the redraw found it, never into a record that the file holds only in part,
    // and a new file only for a team.
    void save(bool is_team, const text& record, const text& team_record) {
        if (team_record[0] == '\0') return;
        const slot& as_read = is_team ? team_slot : player_slot;
        slot now = locate(files, team, is_team ? -1 : player);
        if (now.state != as_read.state) return;
        if (now.state == found::held) {
            if (now.league != as_read.league) return;
            text expected = is_team ? team_to_file(read_team, now.league) : read_player;
            if (files.at(path_of(team)).substr(static_cast<size_t>(now.offset), now.size) !=
                expected) {
                return;
            }
        } else if (now.state == found::beyond_end ? now.length < as_read.length
                                                  : now.length != as_read.length) {
            // Beyond the end, a file that has grown since may take the record; one cut shorter
            // may not.
            return;
        }
        if (now.state != found::held && now.state != found::beyond_end &&
            now.state != found::absent) {
            return;
        }
        std::string path = path_of(team);
        change c;
        c.path = path;
        c.team = team;
        c.player = player;
        c.team_field = is_team;
        c.field = is_team ? team_field : player_field;
        if (now.state == found::absent) {
            // Only a team makes a file, and an empty file holds team 0 only.
            if (!is_team || (team < 8 && team != 0)) return;
            now = slot{found::beyond_end, 0, HEADER_SIZE, 0, false};
            files[path] = text();
            c.old_length = -1;
        } else {
            c.old_length = now.length;
        }
        text& file = files[path];
        text bytes = is_team ? team_to_file(record, now.league) : record;
        c.offset = now.offset;
        size_t within = now.offset < static_cast<long>(file.size())
                            ? std::min(bytes.size(), file.size() - static_cast<size_t>(now.offset))
                            : 0;
        c.before = file.substr(std::min(file.size(), static_cast<size_t>(now.offset)), within);
        c.after = bytes;
        if (file.size() < static_cast<size_t>(now.offset) + bytes.size()) {
            file.resize(static_cast<size_t>(now.offset) + bytes.size(), '\0');
        }
        std::copy(bytes.begin(), bytes.end(), file.begin() + now.offset);
        c.new_length = static_cast<long>(file.size());
        history.resize(done);
        history.push_back(c);
        done = history.size();
        ++saves;
    }

    // A paste or swap taken back or made again, all its files or none: each only while it
    // holds, in the records that the move changes and at its length, what the move left (or
    // found); a file that the move made must be exactly that, or (for redo) not there.
    bool move_again(const change& c, bool redo) {
        for (const file_move& m : c.moves) {
            auto file = files.find(m.path);
            if (redo && !m.existed) {
                if (file != files.end()) return false;
                continue;
            }
            if (file == files.end()) return false;
            if (!redo && !m.existed) {
                if (file->second != m.after) return false;
                continue;
            }
            const text& expected = redo ? m.before : m.after;
            if (file->second.size() != expected.size()) return false;
            for (auto r : moved_records(m)) {
                if (part(file->second, r.first, r.second) != part(expected, r.first, r.second)) {
                    return false;
                }
            }
        }
        for (const file_move& m : c.moves) {
            if (!m.existed) {
                if (redo) {
                    files[m.path] = m.after;
                } else {
                    files.erase(m.path);
                }
                continue;
            }
            text& bytes = files[m.path];
            const text& put = redo ? m.after : m.before;
            bytes.resize(std::max(bytes.size(), put.size()), '\0');
            for (auto r : moved_records(m)) {
                text piece = part(put, r.first, r.second);
                std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<long>(r.first));
            }
            bytes.resize(put.size());
        }
        return true;
    }

    // The records of a slot as the files hold them now; none when one of them is cut.
    std::optional<slot_copy> take(bool is_team, int slot_number, int player_number) const {
        slot_copy c{is_team, slot_number, player_number, {}, {}};
        for (int p = is_team ? -1 : player_number; p < (is_team ? 16 : player_number + 1); ++p) {
            slot s = locate(files, slot_number, p);
            if (s.state == found::cut) return std::nullopt;
            bool held = s.state == found::held;
            text bytes(p < 0 ? TEAM_SIZE : PLAYER_SIZE, '\0');
            if (held) {
                bytes =
                    files.at(path_of(slot_number)).substr(static_cast<size_t>(s.offset), s.size);
                if (p < 0) bytes = team_from_file(bytes, s.league);
            }
            c.held.push_back(held);
            c.records.push_back(bytes);
        }
        return c;
    }

    // Whether a slot may take new records: a player only into a named team, and no record that
    // its layout lacks or its file holds in part.
    bool can_take(bool is_team, int slot_number, int player_number) const {
        if (!is_team) {
            slot t = locate(files, slot_number, -1);
            if (t.state != found::held) return false;
            if (files.at(path_of(slot_number))[static_cast<size_t>(t.offset)] == '\0') return false;
        }
        for (int p = is_team ? -1 : player_number; p < (is_team ? 16 : player_number + 1); ++p) {
            slot s = locate(files, slot_number, p);
            if (s.state == found::absent && slot_number > 0 && slot_number < 8) return false;
            if (s.state == found::no_slot || s.state == found::cut) return false;
        }
        return true;
    }

    // Puts copied records into a slot that can take them: a held one always, an empty one only
    // over a record that the file holds; a single-team file keeps 20 bytes of a team's name, a
    // longer one cut to 19 characters.
    void put(game& into, const slot_copy& c, int slot_number, int player_number) const {
        const std::string path = path_of(slot_number);
        bool league = into.count(path) && into.at(path).size() > 1000;
        for (size_t i = 0; i < c.records.size(); ++i) {
            int p = c.team ? static_cast<int>(i) - 1 : player_number;
            int record = slot_number < 8 ? slot_number : 0;
            size_t offset = p < 0 ? (league ? 31u * static_cast<size_t>(record) : 0u)
                                  : (league ? 744u + 592u * static_cast<size_t>(record) : 26u) +
                                        37u * static_cast<size_t>(p);
            text bytes = c.records[i];
            if (p < 0) {
                if (!league && field_text(bytes, 0, 25).size() > 20) bytes[19] = '\0';
                bytes = team_to_file(bytes, league);
            }
            size_t length = into.count(path) ? into.at(path).size() : 0;
            if (!c.held[i] && offset + bytes.size() > length) continue;
            text& file = into[path];
            if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
            std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
        }
    }

    // Whether a record stands as the redraw read it.
    bool as_read(int p, const slot& then, const text& record) const {
        slot now = locate(files, team, p);
        if (now.state != then.state) return false;
        if (now.state != found::held) return true;
        text bytes = files.at(path_of(team)).substr(static_cast<size_t>(now.offset), now.size);
        if (p < 0) bytes = team_from_file(bytes, now.league);
        return now.league == then.league && bytes == record;
    }

    void copy() {
        bool is_team = window == 0 || window == 3;
        std::optional<slot_copy> c = take(is_team, team, player);
        if (c) copied = c;
    }

    // v and s: the copy over the selected slot of its kind, checked against the redraw's reads
    // and the copy, as one change.
    void paste(bool swap) {
        bool is_team = window == 0 || window == 3;
        if (!copied || copied->team != is_team) return;
        if (!as_read(-1, team_slot, read_team)) return;
        if (!is_team && !as_read(player, player_slot, read_player)) return;
        for (int p = 0; is_team && p < 16; ++p) {
            if (!as_read(p, squad_slot[p], read_squad[p])) return;
        }
        std::optional<slot_copy> source = take(is_team, copied->slot, copied->player);
        if (!source || !(*source == *copied)) return;
        std::optional<slot_copy> target = take(is_team, team, player);
        if (swap && !target) return;
        if (!can_take(is_team, team, player)) return;
        if (swap && !can_take(is_team, copied->slot, copied->player)) return;
        game after = files;
        put(after, *copied, team, player);
        if (swap) put(after, *target, copied->slot, copied->player);
        change c;
        c.team_move = is_team;
        c.team = team;
        c.player = player;
        for (const auto& [path, bytes] : after) {
            auto old = files.find(path);
            if (old != files.end() && old->second == bytes) continue;
            c.moves.push_back(
                {path, old != files.end(), old != files.end() ? old->second : text(), bytes});
        }
        if (c.moves.empty()) return;
        files = after;
        history.resize(done);
        history.push_back(c);
        done = history.size();
        ++moves;
        if (swap) copied.reset();
    }

    // / and n: the next name after the selection, round to it, that holds the text in any case.
    void find() {
        if (last_search.empty()) return;
        int start = team * 17 + (window == 0 || window == 3 ? 0 : 1 + player);
        for (int i = 1; i <= 24 * 17; ++i) {
            int at = (start + i) % (24 * 17);
            int t = at / 17;
            int p = at % 17 - 1;
            slot s = locate(files, t, p);
            if (s.state != found::held) continue;
            text bytes = files.at(path_of(t)).substr(static_cast<size_t>(s.offset), s.size);
            if (p < 0) bytes = team_from_file(bytes, s.league);
            if (lowered(field_text(bytes, 0, 25)).find(lowered(last_search)) == text::npos) {
                continue;
            }
            team = t;
            if (p >= 0) player = p;
            window = p < 0 ? 0 : 1;
            ++finds;
            return;
        }
    }

    // Undo and redo: only while the file holds what the change left (or found), and then the
    // changed field is selected in its window.
    void history_step(bool redo) {
        if (redo ? done == history.size() : done == 0) return;
        const change& c = history[redo ? done : done - 1];
        if (!c.moves.empty()) {
            if (!move_again(c, redo)) return;
            ++history_steps;
            done = redo ? done + 1 : done - 1;
            team = c.team;
            if (!c.team_move) player = c.player;
            window = c.team_move ? 0 : 1;
            return;
        }
        auto file = files.find(c.path);
        if (!redo || c.old_length >= 0) {
            long length = redo ? c.old_length : c.new_length;
            const text& expected = redo ? c.before : c.after;
            if (file == files.end() || static_cast<long>(file->second.size()) != length) return;
            size_t within = std::min(
                expected.size(), length > c.offset ? static_cast<size_t>(length - c.offset) : 0);
            if (within > 0 && file->second.substr(static_cast<size_t>(c.offset), within) !=
                                  expected.substr(0, within)) {
                return;
            }
        } else if (file != files.end()) {
            return;
        }
        ++history_steps;
        if (redo) {
            text& bytes = files[c.path];
            if (bytes.size() < static_cast<size_t>(c.offset) + c.after.size()) {
                bytes.resize(static_cast<size_t>(c.offset) + c.after.size(), '\0');
            }
            std::copy(c.after.begin(), c.after.end(), bytes.begin() + c.offset);
            ++done;
        } else {
            if (c.old_length < 0) {
                files.erase(c.path);
            } else {
                text& bytes = files[c.path];
                std::copy(c.before.begin(), c.before.end(), bytes.begin() + c.offset);
                bytes.resize(static_cast<size_t>(c.old_length));
            }
            --done;
        }
        team = c.team;
        if (c.team_field) {
            team_field = c.field;
            window = 3;
        } else {
            player = c.player;
            player_field = c.field;
            window = 2;
        }
    }
};

// A walk: its keys, the intrusions before some of them, and the files after each key.
struct walk {
    int saves = 0;
    int history_steps = 0;
    int moves = 0;
    int finds = 0;
    key_script keys;
    std::map<size_t, intrusion> intrusions;  // before the key of that index
    std::vector<game> after;                 // after each key
    std::vector<std::string> steps;          // each key in words, for a failure's story
};

void intrude(game& files, const intrusion& i) {
    auto file = files.find(i.path);
    if (file == files.end()) return;
    if (i.remove) {
        files.erase(file);
        return;
    }
    if (i.at >= 0 && i.at < static_cast<long>(file->second.size())) {
        file->second[static_cast<size_t>(i.at)] = static_cast<char>(i.value);
    }
    if (i.cut_to >= 0 && i.cut_to < static_cast<long>(file->second.size())) {
        file->second.resize(static_cast<size_t>(i.cut_to));
    }
}

// Plans a walk of `length` keys from the seed, running the model alongside.
walk plan_walk(game files, unsigned seed, int length) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    model m;
    m.files = std::move(files);
    walk w;
    auto push = [&](act a, const std::string& words, char letter = 0) {
        w.keys.push_back(key_of(a, letter));
        w.after.push_back(m.files);
        w.steps.push_back(words);
    };
    auto maybe_intrude = [&]() {
        if (!chance(8)) return;
        intrusion i;
        // Mostly the slot being edited, so that the editor must notice.
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : m.files) paths.push_back(path);
        if (paths.empty()) return;
        if (chance(60) && m.files.count(path_of(m.team))) {
            i.path = path_of(m.team);
            const slot& s = m.window == 3 ? m.team_slot : m.player_slot;
            i.at = s.offset + static_cast<long>(random() % std::max<size_t>(s.size, 1));
        } else {
            i.path = paths[random() % paths.size()];
            i.at = static_cast<long>(random() % std::max<size_t>(m.files[i.path].size(), 1));
        }
        i.value = static_cast<uint8_t>(random());
        if (i.path != "stat.qvd" && chance(15)) {
            i.at = -1;
            i.cut_to = static_cast<long>(random() % (m.files[i.path].size() + 1));
        } else if (i.path != "stat.qvd" && chance(5)) {
            i.at = -1;
            i.remove = true;
        }
        w.intrusions[w.keys.size()] = i;
        intrude(m.files, i);
    };

    // A text to search for: a part of a name that the files hold, in either case.
    auto search_text = [&]() {
        for (int tries = 0; tries < 8; ++tries) {
            int t = static_cast<int>(random() % 24);
            int p = static_cast<int>(random() % 17) - 1;
            std::optional<slot_copy> c = m.take(p < 0, t, std::max(p, 0));
            if (!c || !c->held[0]) continue;
            text name = field_text(c->records[0], 0, 25);
            if (name.empty()) continue;
            size_t from = random() % name.size();
            text part_of = name.substr(from, 1 + random() % 4);
            for (char& ch : part_of) {
                if (ch < 0x20 || ch > 0x7E) ch = 'a';
                if (chance(30))
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
            return part_of;
        }
        return text("layer");
    };
    // A key of finding, copying and moving, with what it does in the model.
    auto move_key = [&]() {
        // Mostly a paste or swap once there is a copy of the kind that the window shows.
        bool is_team = m.window == 0 || m.window == 3;
        bool fits = m.copied && m.copied->team == is_team;
        int roll = static_cast<int>(random() % 100);
        if (!fits && roll < 60) roll = roll < 30 ? 0 : 76;
        if (roll < 20) {
            m.copy();
            push(act::copy, "c");
        } else if (roll < 52) {
            m.paste(false);
            push(act::paste, "v");
        } else if (roll < 76) {
            m.paste(true);
            push(act::swap, "s");
        } else if (roll < 94) {
            push(act::find, "/");
            text search = search_text();
            for (char letter : search) push(act::letter, std::string("type ") + letter, letter);
            if (chance(85)) {
                m.last_search = search;
                m.find();
                w.keys.push_back(key_enter());
                w.steps.push_back("Enter (find " + search + ")");
            } else {
                w.keys.push_back(key_esc());
                w.steps.push_back("Esc (no search)");
            }
            w.after.push_back(m.files);
        } else {
            m.find();
            push(act::next, "n");
        }
    };

    while (static_cast<int>(w.keys.size()) < length) {
        m.redraw();
        maybe_intrude();
        int old_window = m.window;
        text team_record = m.read_team;
        text player_record = m.read_player;
        bool history_step = false;
        // Away from the copied slot, mostly, so that a paste has somewhere else to go.
        const bool on_copied = m.copied && m.copied->slot == m.team &&
                               (m.copied->team || m.copied->player == m.player);
        if (on_copied && chance(60)) {
            if (m.window >= 2) {
                m.window = (m.window + 3) % 4;
                push(act::left, "Left (away from the copy)");
            } else {
                int& selection = m.window == 0 ? m.team : m.player;
                selection = (selection + 1) % (m.window == 0 ? 24 : 16);
                push(act::down, "Down (away from the copy)");
            }
        } else if (chance(16)) {
            move_key();
            history_step = true;
        } else if (m.window < 2) {
            if (chance(45)) {
                m.window = (m.window + 1) % 4;
                push(act::right, "Right");
            } else if (chance(15)) {
                m.window = (m.window + 3) % 4;
                push(act::left, "Left");
            } else if (chance(50)) {
                int& selection = m.window == 0 ? m.team : m.player;
                int count = m.window == 0 ? 24 : 16;
                bool up = chance(40);
                selection = (selection + (up ? count - 1 : 1)) % count;
                push(up ? act::up : act::down, up ? "Up" : "Down");
            } else if (chance(50)) {
                m.history_step(false);
                history_step = true;
                push(act::undo, "u");
            } else {
                m.history_step(true);
                history_step = true;
                push(act::redo, "Ctrl-R");
            }
        } else {
            bool player_window = m.window == 2;
            int& field = player_window ? m.player_field : m.team_field;
            int fields = player_window ? 14 : 3;
            int roll = static_cast<int>(random() % 100);
            if (roll < 30) {
                // Enter: a text field is typed, any other steps on.
                bool typed = player_window ? field == 0 : field < 2;
                if (!typed) {
                    if (player_window) {
                        step_player(player_record, field, +1);
                    } else {
                        team_record[29] = static_cast<char>(
                            bounded(static_cast<uint8_t>(team_record[29]), 15, +1));
                    }
                    push(act::enter, "Enter");
                } else {
                    text& record = player_window ? player_record : team_record;
                    size_t at = player_window || field == 0 ? 0 : 25;
                    size_t size = player_window || field == 0 ? 25 : 3;
                    size_t limit = player_window || field == 0 ? 19 : 2;
                    text current = field_text(record, at, size);
                    size_t most = std::max(limit, current.size());
                    push(act::enter, "Enter (text entry)");
                    text typed_text = current;
                    int erase = static_cast<int>(random() % 4);
                    for (int k = 0; k < erase; ++k) {
                        if (!typed_text.empty()) typed_text.pop_back();
                        push(act::erase, "Backspace");
                    }
                    int letters = static_cast<int>(random() % 4);
                    for (int k = 0; k < letters; ++k) {
                        char letter = static_cast<char>('a' + random() % 26);
                        if (typed_text.size() < most) typed_text += letter;
                        push(act::letter, std::string("type ") + letter, letter);
                    }
                    if (chance(85)) {
                        std::copy(typed_text.begin(), typed_text.end(), record.begin() + at);
                        if (typed_text.size() < size) record[at + typed_text.size()] = '\0';
                        w.keys.push_back(key_enter());
                        w.steps.push_back("Enter (accept)");
                    } else {
                        w.keys.push_back(key_esc());
                        w.steps.push_back("Esc (cancel)");
                    }
                    w.after.push_back(m.files);  // replaced once the save is made, below
                }
            } else if (roll < 45) {
                int direction = roll < 38 ? -1 : +1;
                if (player_window) {
                    step_player(player_record, field, direction);
                } else if (field == 2) {
                    team_record[29] = static_cast<char>(
                        bounded(static_cast<uint8_t>(team_record[29]), 15, direction));
                }
                push(direction < 0 ? act::back : act::on, direction < 0 ? "-" : "+");
            } else if (roll < 58) {
                m.history_step(false);
                history_step = true;
                push(act::undo, "u");
            } else if (roll < 64) {
                m.history_step(true);
                history_step = true;
                push(act::redo, "Ctrl-R");
            } else if (roll < 86) {
                bool up = roll < 72;
                field = (field + (up ? fields - 1 : 1)) % fields;
                push(up ? act::up : act::down, up ? "Up" : "Down");
            } else {
                bool left = roll < 93;
                m.window = (m.window + (left ? 3 : 1)) % 4;
                push(left ? act::left : act::right, left ? "Left" : "Right");
            }
        }
        if (!history_step && old_window >= 2) {
            if (team_record != m.read_team) m.save(true, team_record, team_record);
            if (player_record != m.read_player) m.save(false, player_record, m.read_team);
            w.after.back() = m.files;
        }
    }
    w.saves = m.saves;
    w.history_steps = m.history_steps;
    w.moves = m.moves;
    w.finds = m.finds;
    return w;
}

game files_in(const std::string& dir) {
    game files;
    std::error_code ignored;
    std::vector<std::string> names{"stat.qvd"};
    for (int n = 1; n <= 16; ++n) names.push_back("team/team" + std::to_string(n) + ".tm");
    for (const auto& name : names) {
        if (!std::filesystem::is_regular_file(dir + "/" + name, ignored)) continue;
        auto b = read_bytes(dir + "/" + name);
        files[name] = text(b.begin(), b.end());
    }
    return files;
}

void write_game(const std::string& dir, const game& files) {
    mkdir((dir + "/team").c_str(), 0777);
    for (const auto& [path, content] : files)
        write_bytes(dir + "/" + path, bytes(content.begin(), content.end()));
}

// The league the walks start from: whole files in both layouts, a short custom file, and
// stored values outside the cycles, for the steps to meet.
game starting_game() {
    std::vector<TEAM_STRUCT> teams;
    std::vector<std::vector<PLAYER_STRUCT>> players;
    for (int k = 0; k < 8; ++k) {
        teams.push_back(make_team("Inbuilt " + std::to_string(k + 1), 'I' + std::to_string(k),
                                  static_cast<uint8_t>(k * 3)));
        std::vector<PLAYER_STRUCT> squad;
        for (int p = 0; p < 16; ++p) {
            PLAYER_STRUCT player =
                make_player("Player " + std::to_string(k) + "-" + std::to_string(p));
            player.fielding_pos = static_cast<uint8_t>((p * 5) % 15);
            player.bowler_type = static_cast<uint8_t>(p * 17);
            player.player_type = static_cast<unsigned>(p % 4) & 3u;
            player.handedness = static_cast<unsigned>(p % 2) & 1u;
            player.keeper = static_cast<unsigned>((p / 2) % 2) & 1u;
            player.speed = static_cast<uint8_t>(p);
            player.batting = static_cast<uint8_t>(10 - p % 11);
            squad.push_back(player);
        }
        players.push_back(squad);
    }
    teams[3].emblem = 20;
    game files;
    auto text_of = [](const bytes& b) { return text(b.begin(), b.end()); };
    files["stat.qvd"] = text_of(league_file(teams, players));
    std::vector<PLAYER_STRUCT> full(16, make_player("Custom Player"));
    files["team/team1.tm"] = text_of(custom_file(make_team("Quillon Rovers", "QR", 4), full));
    files["team/team2.tm"] =
        text_of(custom_file(make_team("Short Squad", "SS", 9), std::vector<PLAYER_STRUCT>(5)));
    bytes league_custom = league_file({make_team("Long Layout", "LL", 1)}, {full});
    league_custom.resize(1336);
    files["team/team5.tm"] = text_of(league_custom);
    return files;
}

std::string differences(const game& expected, const game& actual) {
    std::ostringstream out;
    for (const auto& [path, content] : expected) {
        auto found = actual.find(path);
        if (found == actual.end()) {
            out << path << " is missing; ";
        } else if (found->second != content) {
            size_t at = 0;
            while (at < content.size() && at < found->second.size() &&
                   content[at] == found->second[at]) {
                ++at;
            }
            out << path << " differs from byte " << at << " (length " << found->second.size()
                << ", the model says " << content.size() << "); ";
        }
    }
    for (const auto& [path, content] : actual) {
        if (!expected.count(path)) out << path << " should not be there; ";
    }
    return out.str();
}

constexpr int KEYS_PER_WALK = 200;
// Under the sanitizers, a fifth of the walks.
constexpr unsigned WALKS_PER_TEST = SANITIZED_BUILD ? 10 : 50;
constexpr unsigned WALK_BLOCKS = 4;

struct tally {
    int saves = 0;
    int history_steps = 0;
    int moves = 0;
    int finds = 0;
    int intrusions = 0;
};

// Runs one walk; what went wrong, with the keys that led there, or empty.
std::string run_walk(unsigned seed, tally& counts) {
    memory_dir dir;
    const game start = starting_game();
    write_game(dir.path(), start);
    const walk w = plan_walk(start, seed, KEYS_PER_WALK);
    counts.saves += w.saves;
    counts.history_steps += w.history_steps;
    counts.moves += w.moves;
    counts.finds += w.finds;
    counts.intrusions += static_cast<int>(w.intrusions.size());
    std::string fault;
    run_editor(dir.path(), w.keys, [&](int delivered) {
        auto d = static_cast<size_t>(delivered);
        if (!fault.empty()) return;
        if (d > 0 && d <= w.after.size()) {
            std::string diff = differences(w.after[d - 1], files_in(dir.path()));
            if (!diff.empty()) {
                std::ostringstream story;
                story << "seed " << seed << ", after key " << d - 1 << ": " << diff
                      << "\nthe last keys:";
                for (size_t k = d > 12 ? d - 12 : 0; k < d; ++k) {
                    story << " [" << k << "] " << w.steps[k];
                    if (w.intrusions.count(k)) story << " (another program wrote first)";
                }
                fault = story.str();
                return;
            }
        }
        auto found = w.intrusions.find(d);
        if (found != w.intrusions.end()) {
            game now = files_in(dir.path());
            intrude(now, found->second);
            const std::string& path = found->second.path;
            if (now.count(path)) {
                write_bytes(dir.file(path), bytes(now[path].begin(), now[path].end()));
            } else {
                std::filesystem::remove(dir.file(path));
            }
        }
    });
    if (fault.empty()) {
        std::string diff = differences(w.after.back(), files_in(dir.path()));
        if (!diff.empty()) fault = "seed " + std::to_string(seed) + ", at the exit: " + diff;
    }
    return fault;
}

class EditModel : public ::testing::TestWithParam<unsigned> {};

// The seed of a block's walk: 1000 to a block, and for a soak's walks past those, seeds of the
// block's own above a million.
unsigned walk_seed(unsigned block, unsigned walk) {
    return walk < 1000 ? block * 1000 + walk : (block + 1) * 1000000 + walk;
}

TEST_P(EditModel, EveryKeyLeavesTheFilesAsTheModelSays) {
    std::vector<unsigned> seeds;
    // A soak (scripts/fuzz) walks on until CREASE_MODEL_SECONDS have passed.
    double soak_seconds = 0;
    if (const char* only = std::getenv("CREASE_MODEL_SEED")) {
        if (GetParam() != 0) GTEST_SKIP() << "CREASE_MODEL_SEED runs one walk, in block 0";
        seeds.push_back(static_cast<unsigned>(std::strtoul(only, nullptr, 10)));
    } else {
        for (unsigned i = 0; i < WALKS_PER_TEST; ++i) seeds.push_back(walk_seed(GetParam(), i));
        if (const char* soak = std::getenv("CREASE_MODEL_SECONDS")) soak_seconds = std::atof(soak);
    }
    const auto start = std::chrono::steady_clock::now();
    auto within_soak = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
               soak_seconds;
    };
    tally counts;
    size_t walks = 0;
    for (size_t i = 0; i < seeds.size() || within_soak(); ++i) {
        unsigned seed =
            i < seeds.size() ? seeds[i] : walk_seed(GetParam(), static_cast<unsigned>(i));
        std::string fault = run_walk(seed, counts);
        ASSERT_EQ(fault, "") << "replay with CREASE_MODEL_SEED=" << seed;
        ++walks;
    }
    std::printf(
        "[ figures  ] %zu walks of %d keys matched the model: %d saves, %d pastes and swaps, "
        "%d finds, %d undos and redos, %d changes by another program\n",
        walks, KEYS_PER_WALK, counts.saves, counts.moves, counts.finds, counts.history_steps,
        counts.intrusions);
}

INSTANTIATE_TEST_SUITE_P(Walks, EditModel, ::testing::Range(0u, WALK_BLOCKS));

}  // namespace
