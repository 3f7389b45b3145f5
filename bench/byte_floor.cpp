// The byte floor between two decoded screens: a search over cursor moves, pen changes, text and
// erases, row by row.
#include "bench/byte_floor.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "support/pty.h"

namespace {

std::string csi(const std::string& params, char final) {
    return "\x1b[" + params + final;
}

// A CSI whose count is left out when it is 1, as every one used here allows.
std::string csi_count(int n, char final) {
    return n == 1 ? csi("", final) : csi(std::to_string(n), final);
}

void keep_shorter(std::string& best, const std::string& candidate) {
    if (candidate.size() < best.size()) best = candidate;
}

bool same_colour(const VTermColor& a, const VTermColor& b) {
    if ((a.type & VTERM_COLOR_DEFAULT_MASK) != (b.type & VTERM_COLOR_DEFAULT_MASK)) return false;
    if (a.type & VTERM_COLOR_DEFAULT_MASK) return true;
    if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

std::string colour_param(const VTermColor& c, bool foreground) {
    if (c.type & VTERM_COLOR_DEFAULT_MASK) return foreground ? "39" : "49";
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int idx = c.indexed.idx;
        if (idx < 8) return (foreground ? "3" : "4") + std::to_string(idx);
        if (idx < 16) return (foreground ? "9" : "10") + std::to_string(idx - 8);
        return (foreground ? "38;5;" : "48;5;") + std::to_string(idx);
    }
    return (foreground ? "38;2;" : "48;2;") + std::to_string(c.rgb.red) + ";" +
           std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
}

std::string underline_param(int underline) {
    return underline == 0 ? "24" : underline == 1 ? "4" : "21";
}

// The parameters that change `from` into `to`, attribute by attribute.
void add_changes(const pen_state& from, const pen_state& to, std::vector<std::string>& params) {
    if (from.bold != to.bold) params.push_back(to.bold ? "1" : "22");
    if (from.underline != to.underline) params.push_back(underline_param(to.underline));
    if (from.italic != to.italic) params.push_back(to.italic ? "3" : "23");
    if (from.blink != to.blink) params.push_back(to.blink ? "5" : "25");
    if (from.reverse != to.reverse) params.push_back(to.reverse ? "7" : "27");
    if (from.strike != to.strike) params.push_back(to.strike ? "9" : "29");
    if (from.font != to.font) params.push_back(std::to_string(10 + to.font));
    if (!same_colour(from.fg, to.fg)) params.push_back(colour_param(to.fg, true));
    if (!same_colour(from.bg, to.bg)) params.push_back(colour_param(to.bg, false));
}

std::string join_sgr(const std::vector<std::string>& params) {
    std::string joined;
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0) joined += ';';
        joined += params[i];
    }
    return csi(joined, 'm');
}

pen_state default_pen(const pen_state& like) {
    pen_state pen;
    pen.fg = like.fg;
    pen.bg = like.bg;
    pen.fg.type = VTERM_COLOR_DEFAULT_FG;
    pen.bg.type = VTERM_COLOR_DEFAULT_BG;
    return pen;
}

// The shortest SGR from one pen to another: the changes alone, or a reset (an empty first
// parameter) and then what differs from the default.
std::string sgr(const pen_state& from, const pen_state& to) {
    if (same_pen(from, to)) return "";
    std::vector<std::string> changes;
    add_changes(from, to, changes);
    std::string best = join_sgr(changes);
    std::vector<std::string> reset{""};
    add_changes(default_pen(to), to, reset);
    if (reset.size() == 1) reset[0] = "0";
    keep_shorter(best, reset.size() == 1 ? csi("", 'm') : join_sgr(reset));
    return best;
}

// A move along a row. From the pending-wrap place after the last column only absolute moves
// are safe.
std::string horizontal(int from, bool pending, int to) {
    if (!pending && from == to) return "";
    std::string best = csi(std::to_string(to + 1), 'G');
    if (to == 0) keep_shorter(best, "\r");
    if (!pending && to > from) keep_shorter(best, csi_count(to - from, 'C'));
    if (!pending && to < from) {
        keep_shorter(best, csi_count(from - to, 'D'));
        if (from - to <= 3) keep_shorter(best, std::string(static_cast<size_t>(from - to), '\b'));
    }
    return best;
}

std::string vertical(int from, int to) {
    if (from == to) return "";
    std::string best = csi(std::to_string(to + 1), 'd');
    if (to > from) {
        keep_shorter(best, csi_count(to - from, 'B'));
        if (to - from <= 3) keep_shorter(best, std::string(static_cast<size_t>(to - from), '\n'));
    } else {
        keep_shorter(best, csi_count(from - to, 'A'));
        if (from - to == 1) keep_shorter(best, "\x1bM");
    }
    return best;
}

std::string move(int row, int col, bool pending, int to_row, int to_col) {
    if (!pending && row == to_row && col == to_col) return "";
    std::string best;
    if (to_col == 0) {
        best = to_row == 0 ? csi("", 'H') : csi(std::to_string(to_row + 1), 'H');
    } else {
        best = csi(std::to_string(to_row + 1) + ";" + std::to_string(to_col + 1), 'H');
    }
    keep_shorter(best, horizontal(col, pending, to_col) + vertical(row, to_row));
    return best;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cell_text(const screen_cell& c) {
    if (c.chars[0] == 0) return " ";
    std::string text;
    for (uint32_t ch : c.chars) {
        if (ch == 0) break;
        append_utf8(text, ch);
    }
    return text;
}

bool is_blank(const screen_cell& c) {
    return c.chars[0] == 0 || (c.chars[0] == ' ' && c.chars[1] == 0);
}

// An erase with this pen leaves the cell as `c`: a blank in the pen's colours, nothing else set.
bool erasable(const screen_cell& c, const pen_state& pen) {
    pen_state erased = default_pen(pen);
    erased.fg = pen.fg;
    erased.bg = pen.bg;
    return is_blank(c) && same_pen(c.pen, erased);
}

// One step of the search: what it costs to get here and the bytes of the last stretch.
struct node {
    size_t cost = 0;
    int previous = -1;
    std::string bytes;
};

// Where the cursor and pen are after a row, and the cheapest way there.
struct place {
    int row = 0;
    int col = 0;
    bool pending = false;  // after the last column, waiting to wrap
    int pen = 0;           // index into the frame's pens
    int at = -1;           // node
};

struct search {
    std::vector<node> nodes;
    std::vector<pen_state> pens;

    int add(int previous, std::string bytes) {
        node n;
        n.cost = (previous >= 0 ? nodes[previous].cost : 0) + bytes.size();
        n.previous = previous;
        n.bytes = std::move(bytes);
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size() - 1);
    }
    size_t cost(int at) const { return nodes[at].cost; }
    int pen_index(const pen_state& pen) {
        for (size_t i = 0; i < pens.size(); ++i) {
            if (same_pen(pens[i], pen)) return static_cast<int>(i);
        }
        pens.push_back(pen);
        return static_cast<int>(pens.size() - 1);
    }
    std::string path(int at) const {
        std::vector<const std::string*> parts;
        for (; at >= 0; at = nodes[at].previous) parts.push_back(&nodes[at].bytes);
        std::string out;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += **it;
        return out;
    }
};

// Drops the places that another reaches as cheaply: its cost plus a move and a pen change to
// the other's place is no more.
std::vector<place> prune(search& s, std::vector<place> places) {
    std::sort(places.begin(), places.end(),
              [&](const place& a, const place& b) { return s.cost(a.at) < s.cost(b.at); });
    std::vector<place> kept;
    for (const place& p : places) {
        bool dominated = false;
        for (const place& k : kept) {
            int col = p.pending ? p.col - 1 : p.col;
            size_t reach = s.cost(k.at) + move(k.row, k.col, k.pending, p.row, col).size() +
                           sgr(s.pens[k.pen], s.pens[p.pen]).size();
            if (reach <= s.cost(p.at)) {
                dominated = true;
                break;
            }
        }
        if (!dominated) kept.push_back(p);
    }
    return kept;
}

// The search over one row: which cells changed, each cell's pen, and the cheapest node found
// for each place in it.
struct row_search {
    search& s;
    const screen_snapshot& after;
    int row = 0;
    int cols = 0;
    int pen_count = 0;
    std::vector<bool> changed{};
    std::vector<int> pen_of{};
    int first = -1;  // the first changed column
    // best[c][pen]: the cursor at column c (c == cols: pending after the last), every changed
    // cell left of c written.
    std::vector<std::vector<int>> best{};
    std::vector<place> ends{};  // where the row may be left
};

row_search start_row(search& s, const screen_snapshot& before, const screen_snapshot& after,
                     int row) {
    row_search r{.s = s, .after = after, .row = row, .cols = after.cols};
    auto cols = static_cast<size_t>(r.cols);
    r.changed.resize(cols);
    r.pen_of.resize(cols);
    for (int c = 0; c < r.cols; ++c) {
        r.changed[c] = !same_cell(before.at(row, c), after.at(row, c));
        r.pen_of[c] = s.pen_index(after.at(row, c).pen);
        if (r.changed[c] && r.first < 0) r.first = c;
    }
    r.pen_count = static_cast<int>(s.pens.size());
    r.best.assign(cols + 1, std::vector<int>(static_cast<size_t>(r.pen_count), -1));
    return r;
}

int next_changed(const row_search& r, int from) {
    for (int c = from; c < r.cols; ++c) {
        if (r.changed[c]) return c;
    }
    return -1;
}

// Reaches column col with the pen by bytes after node previous, if that is the cheapest yet.
void relax(row_search& r, int col, int pen, int previous, std::string bytes) {
    size_t cost = r.s.cost(previous) + bytes.size();
    int& slot = r.best[col][pen];
    if (slot >= 0 && r.s.cost(slot) <= cost) return;
    slot = r.s.add(previous, std::move(bytes));
}

// Leaves the row at col with the pen, by bytes after node previous.
void end_here(row_search& r, int col, bool pending, int pen, int previous, std::string bytes) {
    r.ends.push_back(place{r.row, col, pending, pen, r.s.add(previous, std::move(bytes))});
}

// Entering at a column before the first change pays only when the move there is cheap.
void enter_row(row_search& r, const std::vector<place>& entries) {
    std::vector<int> starts;
    for (int c = 0; c <= r.first; ++c) {
        if (c <= 3 || c >= r.first - 4) starts.push_back(c);
    }
    for (const place& e : entries) {
        for (int c : starts) relax(r, c, e.pen, e.at, move(e.row, e.col, e.pending, r.row, c));
    }
}

// Writes the cell at c in its own pen; the same character again by REP, to the end of the run
// or to its last change.
void write_cell(row_search& r, int c, int p, int here) {
    const screen_cell& target = r.after.at(r.row, c);
    int q = r.pen_of[c];
    std::string write = sgr(r.s.pens[p], r.s.pens[q]) + cell_text(target);
    relax(r, c + 1, q, here, write);
    int run = 0;
    while (c + run + 1 < r.cols && same_cell(r.after.at(r.row, c + run + 1), target)) ++run;
    int last_change = 0;
    for (int k = 1; k <= run; ++k) {
        if (r.changed[c + k]) last_change = k;
    }
    for (int k : {run, last_change}) {
        if (k >= 1) relax(r, c + k + 1, q, here, write + csi_count(k, 'b'));
    }
}

// Blanks in a pen's colours from c, with this pen or the cell's: ECH over the run (then a move
// past it), EL to the end of the row.
void erase_blanks(row_search& r, int c, int p, int here) {
    int q = r.pen_of[c];
    for (int e : {p, q}) {
        std::string change = e == p ? "" : sgr(r.s.pens[p], r.s.pens[e]);
        int blanks = 0;
        while (c + blanks < r.cols && erasable(r.after.at(r.row, c + blanks), r.s.pens[e])) {
            ++blanks;
        }
        if (blanks == 0) continue;
        int last_blank = 0;
        for (int k = 1; k <= blanks; ++k) {
            if (r.changed[c + k - 1]) last_blank = k;
        }
        for (int n : {blanks, last_blank}) {
            if (n < 1) continue;
            std::string erase = change + csi_count(n, 'X');
            if (next_changed(r, c + n) < 0) {
                end_here(r, c, false, e, here, erase);
            } else {
                relax(r, c + n, e, here, erase + move(r.row, c, false, r.row, c + n));
            }
        }
        if (c + blanks == r.cols) end_here(r, c, false, e, here, change + csi("", 'K'));
        if (q == p) break;
    }
}

// Over an unchanged cell: a move to the next change, or the row left here.
void skip_unchanged(row_search& r, int c, int p, int here) {
    if (r.changed[c]) return;
    int next = next_changed(r, c);
    if (next < 0) {
        end_here(r, c, false, p, here, "");
    } else {
        relax(r, next, p, here, move(r.row, c, false, r.row, next));
    }
}

// Rewrites one row: every changed cell, and whatever unchanged ones it pays to write over.
std::vector<place> paint_row(search& s, const std::vector<place>& entries,
                             const screen_snapshot& before, const screen_snapshot& after, int row) {
    row_search r = start_row(s, before, after, row);
    enter_row(r, entries);
    for (int c = 0; c < r.cols; ++c) {
        for (int p = 0; p < r.pen_count; ++p) {
            int here = r.best[c][p];
            if (here < 0) continue;
            write_cell(r, c, p, here);
            erase_blanks(r, c, p, here);
            skip_unchanged(r, c, p, here);
        }
    }
    for (int p = 0; p < r.pen_count; ++p) {
        if (r.best[r.cols][p] >= 0) end_here(r, r.cols, true, p, r.best[r.cols][p], "");
    }
    return prune(s, std::move(r.ends));
}

}  // namespace

bool same_pen(const pen_state& a, const pen_state& b) {
    return same_colour(a.fg, b.fg) && same_colour(a.bg, b.bg) && a.bold == b.bold &&
           a.underline == b.underline && a.italic == b.italic && a.blink == b.blink &&
           a.reverse == b.reverse && a.strike == b.strike && a.font == b.font;
}

bool same_cell(const screen_cell& a, const screen_cell& b) {
    if (!same_pen(a.pen, b.pen)) return false;
    if (is_blank(a) && is_blank(b)) return true;
    return std::memcmp(a.chars, b.chars, sizeof a.chars) == 0;
}

screen_snapshot take_snapshot(VTerm* vt, bool cursor_visible) {
    screen_snapshot s;
    vterm_get_size(vt, &s.rows, &s.cols);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermState* state = vterm_obtain_state(vt);
    s.cells.resize(static_cast<size_t>(s.rows * s.cols));
    for (int row = 0; row < s.rows; ++row) {
        for (int col = 0; col < s.cols; ++col) {
            VTermScreenCell c{};
            vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
            screen_cell& out = s.cells[row * s.cols + col];
            std::memcpy(out.chars, c.chars, sizeof out.chars);
            out.pen.fg = c.fg;
            out.pen.bg = c.bg;
            out.pen.bold = c.attrs.bold;
            out.pen.underline = static_cast<int>(c.attrs.underline);
            out.pen.italic = c.attrs.italic;
            out.pen.blink = c.attrs.blink;
            out.pen.reverse = c.attrs.reverse;
            out.pen.strike = c.attrs.strike;
            out.pen.font = static_cast<int>(c.attrs.font);
        }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(state, &cursor);
    s.cursor_row = cursor.row;
    s.cursor_col = cursor.col;
    s.cursor_visible = cursor_visible;
    VTermValue v{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
    s.pen.fg = v.color;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
    s.pen.bg = v.color;
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
    s.pen.bold = v.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
    s.pen.underline = v.number;
    vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &v);
    s.pen.italic = v.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
    s.pen.blink = v.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
    s.pen.reverse = v.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &v);
    s.pen.strike = v.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_FONT, &v);
    s.pen.font = v.number;
    return s;
}

namespace {

// Rewrites what differs, row by row, without scrolling.
std::string repaint(const screen_snapshot& before, const screen_snapshot& after) {
    search s;
    int start_pen = s.pen_index(before.pen);
    // A cursor left on the last column may be waiting to wrap: move from there absolutely.
    bool pending = before.cursor_col == before.cols - 1;
    std::string show;
    std::string hide;
    if (before.cursor_visible != after.cursor_visible) {
        (after.cursor_visible ? show : hide) = after.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
    }
    std::vector<place> places{
        place{before.cursor_row, before.cursor_col, pending, start_pen, s.add(-1, hide)}};
    for (int row = 0; row < after.rows; ++row) {
        bool dirty = false;
        for (int col = 0; col < after.cols && !dirty; ++col) {
            dirty = !same_cell(before.at(row, col), after.at(row, col));
        }
        if (dirty) places = paint_row(s, places, before, after, row);
    }
    int best = -1;
    for (const place& p : places) {
        std::string last = show;
        if (after.cursor_visible) {
            last = move(p.row, p.col, p.pending, after.cursor_row, after.cursor_col) + show;
        }
        int end = s.add(p.at, last);
        if (best < 0 || s.cost(end) < s.cost(best)) best = end;
    }
    return s.path(best);
}

// The screen that `bytes` make of `before`, on a fresh emulator painted to be exactly `before`.
screen_snapshot replay(const screen_snapshot& before, const std::string& bytes) {
    pty_screen screen;
    screen_open(screen, before.rows, before.cols);
    screen_snapshot blank = take_snapshot(screen.vt, true);
    screen_snapshot placed = before;
    placed.cursor_visible = true;
    std::string paint = repaint(blank, placed);
    paint += csi(
        std::to_string(before.cursor_row + 1) + ";" + std::to_string(before.cursor_col + 1), 'H');
    paint += csi("", 'm') + sgr(default_pen(before.pen), before.pen);
    if (!before.cursor_visible) paint += "\x1b[?25l";
    screen_feed(screen, paint.data(), paint.size());
    screen_feed(screen, bytes.data(), bytes.size());
    return take_snapshot(screen.vt, screen.cursor_visible);
}

bool same_row(const screen_snapshot& a, int row_a, const screen_snapshot& b, int row_b) {
    for (int col = 0; col < a.cols; ++col) {
        if (!same_cell(a.at(row_a, col), b.at(row_b, col))) return false;
    }
    return true;
}

// The scrolls worth trying: for each shift, every run of two or more rows that the shift would
// bring into place, as a region from the run to the rows it scrolls in.
std::vector<std::string> scroll_candidates(const screen_snapshot& before,
                                           const screen_snapshot& after) {
    std::vector<std::string> candidates;
    int rows = after.rows;
    for (int shift : {1, 2, 3, -1, -2, -3}) {
        int row = 0;
        while (row < rows) {
            auto fits = [&](int r) {
                int from = r + shift;
                return from >= 0 && from < rows && !same_row(after, r, before, r) &&
                       same_row(after, r, before, from);
            };
            if (!fits(row)) {
                ++row;
                continue;
            }
            int first = row;
            while (row < rows && fits(row)) ++row;
            int last = row - 1;
            if (last - first < 1) continue;
            int top = shift > 0 ? first : std::max(0, first + shift);
            int bottom = shift > 0 ? std::min(rows - 1, last + shift) : last;
            std::string scroll = shift > 0 ? csi_count(shift, 'S') : csi_count(-shift, 'T');
            if (top == 0 && bottom == rows - 1) {
                candidates.push_back(scroll);
            } else {
                candidates.push_back(
                    csi(std::to_string(top + 1) + ";" + std::to_string(bottom + 1), 'r') + scroll +
                    csi("", 'r'));
            }
        }
    }
    return candidates;
}

}  // namespace

std::string cheapest_update(const screen_snapshot& before, const screen_snapshot& after) {
    std::string best = repaint(before, after);
    for (const std::string& scroll : scroll_candidates(before, after)) {
        screen_snapshot scrolled = replay(before, scroll);
        scrolled.cursor_visible = before.cursor_visible;
        std::string candidate = scroll + repaint(scrolled, after);
        keep_shorter(best, candidate);
    }
    return best;
}

std::string check_update(const screen_snapshot& before, const screen_snapshot& after,
                         const std::string& update) {
    screen_snapshot result = replay(before, update);
    std::string problems;
    for (int row = 0; row < after.rows; ++row) {
        for (int col = 0; col < after.cols; ++col) {
            if (!same_cell(result.at(row, col), after.at(row, col))) {
                problems += "cell " + std::to_string(row + 1) + "," + std::to_string(col + 1) +
                            " differs; ";
            }
        }
    }
    if (result.cursor_visible != after.cursor_visible) problems += "cursor visibility differs; ";
    if (after.cursor_visible &&
        (result.cursor_row != after.cursor_row || result.cursor_col != after.cursor_col)) {
        problems += "cursor place differs; ";
    }
    return problems;
}
