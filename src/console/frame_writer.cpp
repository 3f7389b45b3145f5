// The terminal's frames: the changed cells, the cheapest way there, one pen change at a time.
#include "console/frame_writer.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace {

bool is_sgr_param(char ch) {
    return (ch >= '0' && ch <= '9') || ch == ';';
}

// Where the SGR (ESC [ digits and semicolons m) that text ends with begins, or npos.
size_t trailing_sgr(const std::string& text) {
    if (text.size() < 3 || text.back() != 'm') return std::string::npos;
    size_t i = text.size() - 1;
    while (i > 0 && is_sgr_param(text[i - 1])) --i;
    if (i < 2 || text[i - 1] != '[' || text[i - 2] != '\x1b') return std::string::npos;
    return i - 2;
}

// The length of the SGR that text begins with, or 0.
size_t leading_sgr(const std::string& text) {
    if (text.size() < 3 || text[0] != '\x1b' || text[1] != '[') return 0;
    size_t i = 2;
    while (i < text.size() && is_sgr_param(text[i])) ++i;
    return i < text.size() && text[i] == 'm' ? i + 1 : 0;
}

// Appends a sequence; two SGRs in a row become one, their parameters joined.
void append_merged(std::string& out, const std::string& sequence) {
    size_t tail = trailing_sgr(out);
    size_t head = leading_sgr(sequence);
    if (tail == std::string::npos || head == 0) {
        out += sequence;
        return;
    }
    std::string first = out.substr(tail + 2, out.size() - tail - 3);
    std::string second = sequence.substr(2, head - 3);
    out.resize(tail);
    out += "\x1b[" + (first.empty() ? "0" : first) + ";" + (second.empty() ? "0" : second) + "m";
    out.append(sequence, head, std::string::npos);
}

const terminal_pen plain_pen{};

const std::string no_bytes;

// The bytes that change the terminal's pen from `from` (unknown when from_known is false) to `to`.
// Turning an attribute off, or a colour back to the default, takes a reset first. The bytes stay
// valid until the next pen change is worked out: use them at once.
const std::string& pen_change(frame_writer& w, const terminal_pen& from, bool from_known,
                              const terminal_pen& to) {
    if (from_known && from == to) return no_bytes;
    if (from_known) {
        for (const pen_step& p : w.pen_changes) {
            if (p.from == from && p.to == to) return p.bytes;
        }
    }
    const terminal_sequences& s = w.sequences;
    bool reset = !from_known || (from.bold && !to.bold) || (from.dim && !to.dim) ||
                 (from.reverse && !to.reverse) || (from.fg >= 0 && to.fg < 0) ||
                 (from.bg >= 0 && to.bg < 0);
    terminal_pen base = reset ? plain_pen : from;
    std::string change;
    if (reset) {
        // A reset that leaves the line-drawing set as it was needs its own way out of it.
        bool ends_line_drawing = s.line_drawing_off.empty() ||
                                 s.reset_attributes.find(s.line_drawing_off) != std::string::npos;
        if ((!from_known || from.line_drawing) && !ends_line_drawing) {
            change += s.line_drawing_off;
        }
        change += s.reset_attributes;
    }
    if (to.bold && !base.bold) append_merged(change, s.bold);
    if (to.dim && !base.dim) append_merged(change, s.dim);
    if (to.reverse && !base.reverse) append_merged(change, s.reverse);
    if (to.fg >= 0 && to.fg != base.fg && s.foreground) append_merged(change, s.foreground(to.fg));
    if (to.bg >= 0 && to.bg != base.bg && s.background) append_merged(change, s.background(to.bg));
    if (to.line_drawing != base.line_drawing) {
        change += to.line_drawing ? s.line_drawing_on : s.line_drawing_off;
    }
    if (!from_known) {
        w.first_pen = std::move(change);
        return w.first_pen;
    }
    w.pen_changes.push_back(pen_step{from, to, std::move(change)});
    return w.pen_changes.back().bytes;
}

// One too long to keep is worked out each time, and its bytes stay valid until the next such one:
// a cursor move uses one address at most.
std::string_view address(frame_writer& w, int row, int col) {
    int cell = row * w.cols + col;
    kept_address& a = w.addresses[static_cast<size_t>(cell % KEPT_ADDRESSES)];
    if (a.cell != cell || a.length == 0) {
        std::string made = w.sequences.go_to(row, col);
        if (made.empty() || made.size() > sizeof a.bytes) {
            w.long_address = std::move(made);
            return w.long_address;
        }
        std::memcpy(a.bytes, made.data(), made.size());
        a.length = static_cast<uint8_t>(made.size());
        a.cell = cell;
    }
    return {a.bytes, a.length};
}

// A parameterised sequence, worked out once for each value.
const std::string& cached(std::vector<std::string>& cache, std::string (*make)(int), int value) {
    std::string& c = cache[static_cast<size_t>(value)];
    if (c.empty()) c = make(value);
    return c;
}

bool pending(const frame_writer& w) {
    return w.cursor_col >= w.terminal_cols;
}

// A sequence sent some times over, or nothing.
struct step {
    std::string_view text;
    int times = 0;
    size_t size() const { return text.size() * static_cast<size_t>(times); }
};

void keep_shorter(step& best, step candidate) {
    if (candidate.size() < best.size()) best = candidate;
}

// A cursor move: an address, or a move along the row and then one down the column.
struct cursor_move {
    step along;
    step vertical;
    size_t size() const { return along.size() + vertical.size(); }
    void append_to(std::string& out) const {
        for (const step& s : {along, vertical}) {
            for (int i = 0; i < s.times; ++i) out += s.text;
        }
    }
};

// The cheapest move of the cursor to (row, col) that the terminal has: an address, or a move along
// the row and one down the column (each absolute or in steps).
cursor_move move_to(frame_writer& w, int row, int col) {
    if (w.cursor_row == row && w.cursor_col == col) return {};
    step best{address(w, row, col), 1};
    if (w.cursor_row < 0) return {best, {}};
    const terminal_sequences& s = w.sequences;
    bool wrapping = pending(w);

    step along;  // to col, on the cursor's row
    if (wrapping || col != w.cursor_col) {
        along = s.go_to_column ? step{cached(w.columns, s.go_to_column, col), 1} : best;
        if (col == 0 && !s.line_start.empty()) keep_shorter(along, {s.line_start, 1});
        if (!wrapping && col > w.cursor_col && s.move_right) {
            keep_shorter(along, {cached(w.rights, s.move_right, col - w.cursor_col), 1});
        }
        if (!wrapping && col < w.cursor_col && !s.back.empty() && w.cursor_col - col <= 4) {
            keep_shorter(along, {s.back, w.cursor_col - col});
        }
        if (along.size() >= best.size()) return {best, {}};
    }
    step vertical;  // to row, in the column
    if (row != w.cursor_row) {
        vertical = s.go_to_row ? step{cached(w.row_moves, s.go_to_row, row), 1} : best;
        if (row > w.cursor_row && row - w.cursor_row <= 3 && !s.down.empty()) {
            keep_shorter(vertical, {s.down, row - w.cursor_row});
        }
    }
    if (along.size() + vertical.size() < best.size()) return {along, vertical};
    return {best, {}};
}

bool erasable(const frame_writer& w, const terminal_cell& c, const terminal_pen& pen) {
    return w.sequences.erase_uses_background && c.length == 1 && c.text[0] == ' ' && c.pen == pen &&
           !pen.bold && !pen.dim && !pen.reverse && !pen.line_drawing;
}

struct frame {
    frame_writer& w;
    const terminal_cell* cells;
    std::string& out;
    const bool* cells_changed;  // or null: every cell may have changed

    const terminal_cell& target(int row, int col) const { return cells[row * w.cols + col]; }
    terminal_cell& shown(int row, int col) const {
        return w.shown[static_cast<size_t>(row * w.cols + col)];
    }
    bool marked(int row, int col) const {
        return cells_changed == nullptr || cells_changed[row * w.cols + col];
    }
    bool changed(int row, int col) const {
        return !w.shown_known || (marked(row, col) && !(shown(row, col) == target(row, col)));
    }
    int next_changed(int row, int col) const {
        if (!w.shown_known) return col < w.cols ? col : -1;
        if (cells_changed != nullptr) {
            // Only the marked cells are looked at: the frame's cells and the shown ones are not
            // read for the rest.
            const bool* marks = cells_changed + row * w.cols;
            for (int c = col; c < w.cols; ++c) {
                if (marks[c] && !(shown(row, c) == target(row, c))) return c;
            }
            return -1;
        }
        // Eight cells at a time while they are all unchanged, as most of a row is.
        constexpr int RUN = 8;
        int c = col;
        while (c + RUN <= w.cols &&
               std::memcmp(&shown(row, c), &target(row, c), RUN * sizeof(terminal_cell)) == 0) {
            c += RUN;
        }
        for (; c < w.cols; ++c) {
            if (changed(row, c)) return c;
        }
        return -1;
    }

    void go(int row, int col) {
        move_to(w, row, col).append_to(out);
        w.cursor_row = row;
        w.cursor_col = col;
    }

    void set_pen(const terminal_pen& pen) {
        if (w.pen_known && w.pen == pen) return;
        out += pen_change(w, w.pen, w.pen_known, pen);
        w.pen = pen;
        w.pen_known = true;
    }

    // Writes the cell under the cursor; the cursor moves on.
    void put(int row, int col) {
        const terminal_cell& c = target(row, col);
        shown(row, col) = c;
        ++w.cursor_col;
        // A terminal that wraps as soon as the last column is written would scroll at the
        // bottom-right cell: that one is left as it is.
        if (!w.sequences.last_column_safe && row == w.terminal_rows - 1 &&
            col == w.terminal_cols - 1) {
            w.cursor_row = -1;
            return;
        }
        set_pen(c.pen);
        if (c.length == 1) {
            out += c.text[0];
        } else {
            out.append(c.text, c.length);
        }
    }

    // What writing cells [from, to) would cost, pen changes included.
    size_t cost_of_writing(int row, int from, int to) {
        size_t cost = 0;
        terminal_pen pen = w.pen;
        bool known = w.pen_known;
        for (int col = from; col < to; ++col) {
            const terminal_cell& c = target(row, col);
            cost += c.length;
            if (!known || !(pen == c.pen)) cost += pen_change(w, pen, known, c.pen).size();
            pen = c.pen;
            known = true;
        }
        return cost;
    }

    // The blanks in the current pen's colours from col on: how many there are.
    int blank_run(int row, int col, const terminal_pen& pen) const {
        int n = 0;
        while (col + n < w.cols && erasable(w, target(row, col + n), pen)) ++n;
        return n;
    }

    // Takes a run of blanks at the cursor with one erase, where that is cheaper than writing it:
    // true when it did.
    bool erase_run(int row, int col, int& next) {
        const terminal_cell& c = target(row, col);
        int run = blank_run(row, col, c.pen);
        if (run == 0) return false;
        const terminal_sequences& s = w.sequences;
        if (col + run == w.cols && w.cols == w.terminal_cols && !s.clear_to_eol.empty()) {
            int changes = 0;
            for (int k = col; k < w.cols; ++k) changes += changed(row, k) ? 1 : 0;
            if (s.clear_to_eol.size() < static_cast<size_t>(changes) + 2) {
                set_pen(c.pen);
                out += s.clear_to_eol;
                for (int k = col; k < w.cols; ++k) shown(row, k) = target(row, k);
                next = -1;
                return true;
            }
        }
        if (!s.erase || run < 4) return false;
        int after = next_changed(row, col + run);
        const std::string& erase = cached(w.erases, s.erase, run);
        size_t writing = static_cast<size_t>(run);
        if (after >= 0) {
            // Writing instead reaches col + run; from there to the next change is the same either
            // way, save for the move.
            int saved = w.cursor_col;
            w.cursor_col = col + run;
            writing += move_to(w, row, after).size();
            w.cursor_col = saved;
        }
        // Worked out last, since it is the move that goes out.
        cursor_move onward;
        if (after >= 0) {
            int saved = w.cursor_col;
            w.cursor_col = col;
            onward = move_to(w, row, after);
            w.cursor_col = saved;
        }
        if (erase.size() + onward.size() >= writing) return false;
        set_pen(c.pen);
        out += erase;
        for (int k = col; k < col + run; ++k) shown(row, k) = target(row, k);
        if (after >= 0) {
            onward.append_to(out);
            w.cursor_col = after;
        }
        next = after;
        return true;
    }

    void row(int r) {
        int col = next_changed(r, 0);
        while (col >= 0) {
            go(r, col);
            for (;;) {
                int next = -1;
                if (erase_run(r, col, next)) {
                    if (next < 0) return;
                    col = next;
                    continue;
                }
                put(r, col);
                if (w.cursor_row < 0) return;
                next = next_changed(r, col + 1);
                if (next < 0) return;
                int from = col + 1;
                if (next > from) {
                    // Write over the unchanged cells between, when that is cheaper than a move.
                    size_t writing = cost_of_writing(r, from, next);
                    if (writing >= move_to(w, r, next).size()) {
                        col = next;
                        break;
                    }
                    for (int k = from; k < next; ++k) put(r, k);
                }
                col = next;
            }
        }
    }
};

std::string shape_sequence(const terminal_sequences& s, int shape) {
    switch (shape) {
        case NOCURSOR: return s.hide_cursor;
        case SOLIDCURSOR: return s.solid_cursor.empty() ? s.normal_cursor : s.solid_cursor;
        default: return s.normal_cursor;
    }
}

}  // namespace

void frame_writer_start(frame_writer& writer, const terminal_sequences& sequences, int rows,
                        int cols, int terminal_rows, int terminal_cols) {
    writer = frame_writer{};
    writer.sequences = sequences;
    writer.rows = rows;
    writer.cols = cols;
    writer.terminal_rows = terminal_rows;
    writer.terminal_cols = terminal_cols;
    writer.shown.assign(static_cast<size_t>(rows * cols), terminal_cell{});
    writer.columns.assign(static_cast<size_t>(cols + 1), std::string());
    writer.row_moves.assign(static_cast<size_t>(rows + 1), std::string());
    writer.rights.assign(static_cast<size_t>(cols + 1), std::string());
    writer.erases.assign(static_cast<size_t>(cols + 1), std::string());
    writer.addresses.assign(KEPT_ADDRESSES, kept_address{});
}

void frame_writer_forget(frame_writer& writer) {
    writer.shown_known = false;
    writer.cursor_row = -1;
    writer.cursor_col = -1;
    writer.pen_known = false;
    writer.shape = -1;
}

void write_frame(frame_writer& writer, const terminal_cell* cells, int cursor_row, int cursor_col,
                 int shape, std::string& out, const bool* rows_changed, const bool* cells_changed) {
    bool hinted = rows_changed != nullptr && writer.shown_known;
    frame f{writer, cells, out, writer.shown_known ? cells_changed : nullptr};
    if (shape == NOCURSOR && writer.shape != NOCURSOR) {
        out += shape_sequence(writer.sequences, shape);
        writer.shape = shape;
    }
    for (int row = 0; row < writer.rows; ++row) {
        if (!hinted || rows_changed[row]) f.row(row);
    }
    writer.shown_known = true;
    if (shape != NOCURSOR) {
        f.go(cursor_row, cursor_col);
        if (writer.shape != shape) out += shape_sequence(writer.sequences, shape);
        writer.shape = shape;
    }
}

void write_frame_end(frame_writer& writer, std::string& out) {
    if (!writer.pen_known || !(writer.pen == plain_pen)) {
        out += writer.sequences.reset_attributes;
        writer.pen = plain_pen;
        writer.pen_known = true;
    }
    if (writer.shape != NORMALCURSOR) {
        out += writer.sequences.normal_cursor;
        writer.shape = NORMALCURSOR;
    }
}
