// The transaction over several game files and its journal: planning the pieces, the checks, the
// writes, putting back in the process and, after a crash, at the next start.
//
// Order: every file is opened and checked, backed up, checked again; the journal is written
// (journal.new, synced, renamed to journal, .crease synced); the pieces are written, each only
// while the file still holds the old bytes under it; the files and their folders are synced;
// the journal is removed, which is the moment the transaction counts as made. Whatever fails
// after the first write puts back what was written, from the same data the journal holds.
#include "data/journal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "data/io.h"
#include "data/layout.h"
#include "data/platform.h"

void (*transaction_step_hook)(int step) = nullptr;

namespace {

using byte_vector = std::vector<unsigned char>;

constexpr const char* CREASE_DIR = ".crease";
constexpr const char* JOURNAL = "journal";
constexpr const char* JOURNAL_NEW = "journal.new";
constexpr char MAGIC[] = "crease-journal 1\n";
constexpr size_t MAGIC_SIZE = sizeof MAGIC - 1;

// A range of a file whose old bytes (those within the old length) the write replaces with its
// new bytes (those within the new length).
struct piece {
    int64_t offset = 0;
    byte_vector old_bytes;
    byte_vector new_bytes;
};

struct journal_file {
    std::string name;
    bool existed = false;
    bool remains = true;
    unsigned mode = 0;
    int64_t old_length = 0;
    int64_t new_length = 0;
    std::vector<piece> pieces;
};

struct journal {
    std::string kind;
    int64_t time = 0;
    std::string folder;       // the backup run's folder below the game directory, or ""
    bool own_folder = false;  // the transaction made that folder: putting it back removes it
    std::vector<journal_file> files;
};

// ---- Pieces: the ranges that differ, grown to whole records ----

struct span {
    int64_t begin = 0;
    int64_t end = 0;
};

bool player_around(int64_t length, int64_t base, int64_t at, record_place& place) {
    int64_t index = (at - base) / static_cast<int64_t>(PLAYER_RECORD_SIZE);
    if (index >= TEAM_SLOTS * PLAYER_SLOTS) return false;
    return player_place(length, static_cast<int>(index / PLAYER_SLOTS),
                        static_cast<int>(index % PLAYER_SLOTS), place);
}

// The record that holds byte at in a file of the given length, or the byte alone where it lies
// outside every record.
span record_at(int64_t length, int64_t at) {
    record_place place{};
    bool found = false;
    if (league_layout(length)) {
        found = at < static_cast<int64_t>(LEAGUE_PLAYER_BASE)
                    ? team_place(length, static_cast<int>(at / TEAM_RECORD_SIZE), place)
                    : player_around(length, LEAGUE_PLAYER_BASE, at, place);
    } else {
        found = at < static_cast<int64_t>(SINGLE_PLAYER_BASE)
                    ? team_place(length, 0, place)
                    : player_around(length, SINGLE_PLAYER_BASE, at, place);
    }
    int64_t end = place.offset + static_cast<int64_t>(place.size);
    if (found && place.offset <= at && at < end) return {place.offset, end};
    return {at, at + 1};
}

// A range grown to the whole records it overlaps in the layouts of both lengths, and cut at the
// longer one's end.
span grown(span range, int64_t old_length, int64_t new_length) {
    for (;;) {
        span next = range;
        for (int64_t length : {old_length, new_length}) {
            next.begin = std::min(next.begin, record_at(length, next.begin).begin);
            next.end = std::max(next.end, record_at(length, next.end - 1).end);
        }
        if (next.begin == range.begin && next.end == range.end) break;
        range = next;
    }
    range.end = std::min(range.end, std::max(old_length, new_length));
    return range;
}

// Where before and after differ (a byte past either's end differs), grown and merged.
std::vector<span> changed_spans(const byte_vector& before, const byte_vector& after) {
    const int64_t old_length = static_cast<int64_t>(before.size());
    const int64_t new_length = static_cast<int64_t>(after.size());
    const int64_t common = std::min(old_length, new_length);
    std::vector<span> spans;
    int64_t at = 0;
    while (at < common) {
        auto first =
            std::mismatch(before.begin() + at, before.begin() + common, after.begin() + at);
        at = first.first - before.begin();
        if (at == common) break;
        int64_t end = at;
        while (end < common && before[end] != after[end]) ++end;
        spans.push_back(grown({at, end}, old_length, new_length));
        at = end;
    }
    if (old_length != new_length)
        spans.push_back(grown({common, std::max(old_length, new_length)}, old_length, new_length));
    std::sort(spans.begin(), spans.end(),
              [](const span& a, const span& b) { return a.begin < b.begin; });
    std::vector<span> merged;
    for (const span& s : spans) {
        if (!merged.empty() && s.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, s.end);
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

byte_vector part_of(const byte_vector& bytes, int64_t begin, int64_t end) {
    int64_t stop = std::min(end, static_cast<int64_t>(bytes.size()));
    if (stop <= begin) return {};
    return byte_vector(bytes.begin() + begin, bytes.begin() + stop);
}

// What the transaction does to one file; the mode of an existing one is filled in once it is
// opened.
journal_file plan_of(const file_change& change) {
    journal_file file;
    file.name = change.name;
    file.existed = change.existed;
    file.remains = change.remains;
    file.mode = change.mode;
    file.old_length = change.existed ? static_cast<int64_t>(change.before.size()) : 0;
    file.new_length = change.remains ? static_cast<int64_t>(change.after.size()) : 0;
    if (!change.existed) {
        file.pieces.push_back({0, {}, change.after});
    } else if (!change.remains) {
        file.pieces.push_back({0, change.before, {}});
    } else {
        for (const span& s : changed_spans(change.before, change.after))
            file.pieces.push_back({s.begin, part_of(change.before, s.begin, s.end),
                                   part_of(change.after, s.begin, s.end)});
    }
    return file;
}

bool changes_nothing(const file_change& change) {
    if (!change.existed) return !change.remains;
    return change.remains && change.before == change.after;
}

// A name inside the game directory that stays inside it: relative, no "." or ".." parts.
bool safe_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// ---- The journal's bytes ----

void put_number(byte_vector& out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put_bytes(byte_vector& out, const unsigned char* bytes, size_t size) {
    put_number(out, size, 4);
    out.insert(out.end(), bytes, bytes + size);
}

void put_bytes(byte_vector& out, const byte_vector& bytes) {
    put_bytes(out, bytes.data(), bytes.size());
}

void put_text(byte_vector& out, const std::string& text) {
    put_bytes(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

uint64_t checksum(const unsigned char* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ULL;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ULL;
    }
    return hash;
}

byte_vector encode(const journal& log) {
    byte_vector out(MAGIC, MAGIC + MAGIC_SIZE);
    put_text(out, log.kind);
    put_number(out, static_cast<uint64_t>(log.time), 8);
    put_text(out, log.folder);
    put_number(out, log.own_folder ? 1 : 0, 1);
    put_number(out, log.files.size(), 4);
    for (const journal_file& file : log.files) {
        put_text(out, file.name);
        put_number(out, (file.existed ? 1U : 0U) | (file.remains ? 2U : 0U), 1);
        put_number(out, file.mode, 4);
        put_number(out, static_cast<uint64_t>(file.old_length), 8);
        put_number(out, static_cast<uint64_t>(file.new_length), 8);
        put_number(out, file.pieces.size(), 4);
        for (const piece& p : file.pieces) {
            put_number(out, static_cast<uint64_t>(p.offset), 8);
            put_bytes(out, p.old_bytes);
            put_bytes(out, p.new_bytes);
        }
    }
    put_number(out, checksum(out.data(), out.size()), 8);
    return out;
}

struct reader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;
};

uint64_t get_number(reader& in, int size) {
    if (!in.ok || in.end - in.at < size) {
        in.ok = false;
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<uint64_t>(in.at[i]) << (8 * i);
    in.at += size;
    return value;
}

byte_vector get_bytes(reader& in) {
    uint64_t size = get_number(in, 4);
    if (!in.ok || static_cast<uint64_t>(in.end - in.at) < size) {
        in.ok = false;
        return {};
    }
    byte_vector bytes(in.at, in.at + size);
    in.at += size;
    return bytes;
}

std::string get_text(reader& in) {
    byte_vector bytes = get_bytes(in);
    return std::string(bytes.begin(), bytes.end());
}

// Whether a file's part of a journal is one that a transaction writes: lengths that fit, pieces
// that lie within them, one whole piece for a file created or removed.
bool sensible(const journal_file& file) {
    if (!safe_name(file.name) || file.old_length < 0 || file.new_length < 0) return false;
    if (file.old_length > JOURNAL_MAX_BYTES * 1024 || file.new_length > JOURNAL_MAX_BYTES * 1024)
        return false;
    for (const piece& p : file.pieces) {
        if (p.offset < 0 || p.offset > std::max(file.old_length, file.new_length)) return false;
        if (static_cast<int64_t>(p.old_bytes.size()) >
                file.old_length - std::min(p.offset, file.old_length) ||
            static_cast<int64_t>(p.new_bytes.size()) >
                file.new_length - std::min(p.offset, file.new_length))
            return false;
    }
    if (file.existed && file.remains) return true;
    if (file.pieces.size() != 1 || file.pieces[0].offset != 0) return false;
    return file.existed ? static_cast<int64_t>(file.pieces[0].old_bytes.size()) == file.old_length
                        : static_cast<int64_t>(file.pieces[0].new_bytes.size()) == file.new_length;
}

bool decode(const byte_vector& bytes, journal& log) {
    if (bytes.size() < MAGIC_SIZE + 8 || std::memcmp(bytes.data(), MAGIC, MAGIC_SIZE) != 0)
        return false;
    reader tail{bytes.data() + bytes.size() - 8, bytes.data() + bytes.size()};
    if (get_number(tail, 8) != checksum(bytes.data(), bytes.size() - 8)) return false;
    reader in{bytes.data() + MAGIC_SIZE, bytes.data() + bytes.size() - 8};
    log.kind = get_text(in);
    log.time = static_cast<int64_t>(get_number(in, 8));
    log.folder = get_text(in);
    log.own_folder = get_number(in, 1) != 0;
    uint64_t count = get_number(in, 4);
    for (uint64_t i = 0; in.ok && i < count; ++i) {
        journal_file file;
        file.name = get_text(in);
        uint64_t flags = get_number(in, 1);
        file.existed = (flags & 1) != 0;
        file.remains = (flags & 2) != 0;
        file.mode = static_cast<unsigned>(get_number(in, 4)) & 07777;
        file.old_length = static_cast<int64_t>(get_number(in, 8));
        file.new_length = static_cast<int64_t>(get_number(in, 8));
        uint64_t pieces = get_number(in, 4);
        for (uint64_t k = 0; in.ok && k < pieces; ++k) {
            piece p;
            p.offset = static_cast<int64_t>(get_number(in, 8));
            p.old_bytes = get_bytes(in);
            p.new_bytes = get_bytes(in);
            file.pieces.push_back(std::move(p));
        }
        if (!in.ok || !sensible(file)) return false;
        log.files.push_back(std::move(file));
    }
    return in.ok && in.at == in.end && !log.files.empty();
}

// ---- The lock and the journal file ----

// The signal that came while a transaction ran, or 0.
volatile sig_atomic_t caught_signal = 0;

// .crease opened (made first if absent) without following a link: the descriptor, or -1 with
// error, and link set when a link or another kind of file stands there.
int open_crease(const std::string& game_dir, bool make, int& error, bool& link) {
    std::string path = path_in(game_dir, CREASE_DIR);
    link = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = fs_open(path.c_str(), OPEN_DIRECTORY | OPEN_NO_FOLLOW);
        if (fd >= 0) return fd;
        error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            link = true;
            return -1;
        }
        if (error != ENOENT || !make || attempt > 0) return -1;
        if (fs_mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    return -1;
}

// Writes the journal whole: beside, synced, renamed into place, the folder synced. 0 or the
// error; renamed tells whether the journal's name now stands.
int put_journal(int crease, const byte_vector& bytes, bool& renamed) {
    renamed = false;
    int fd = fs_open_at(crease, JOURNAL_NEW,
                        OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE | OPEN_NO_FOLLOW, 0666);
    if (fd < 0) return errno;
    int error = write_at(fd, bytes.data(), bytes.size(), 0);
    if (error == 0) error = sync_fd(fd);
    if (fs_close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && fs_rename_at(crease, JOURNAL_NEW, crease, JOURNAL) != 0) error = errno;
    if (error != 0) {
        fs_unlink_at(crease, JOURNAL_NEW, false);
        return error;
    }
    renamed = true;
    return sync_fd(crease);
}

// Removes the journal, and syncs .crease so that it stays removed. 0 or the error; gone tells
// whether the name is gone.
int take_journal(int crease, bool& gone) {
    gone = false;
    if (fs_unlink_at(crease, JOURNAL, false) != 0 && errno != ENOENT) return errno;
    gone = true;
    return sync_fd(crease);
}

// Whether a journal stands in .crease: 0 and there set, or the error.
int journal_there(int crease, bool& there) {
    file_info info;
    there = fs_stat_at(crease, JOURNAL, info) == 0;
    return there || errno == ENOENT ? 0 : errno;
}

// Takes the lock on .crease, waiting for it or not: 0 or the error. A wait that a signal of the
// transaction's breaks gives EINTR; any other break goes on waiting.
int lock_crease(int crease, bool wait) {
    while (fs_lock(crease, lock_kind::exclusive, wait) != 0) {
        if (errno != EINTR) return errno;
        if (wait && caught_signal != 0) return EINTR;
    }
    return 0;
}

// ---- Putting files back ----

// How a file of the journal stands now against its old and new state.
enum class file_state : uint8_t { as_old, between, changed };

struct check {
    file_state state = file_state::as_old;
    int error = 0;  // a call failed: the state is unknown
};

// Whether every byte of the file over the pieces is the old or the new one. A file gone is
// changed.
check compare_in_place(const std::string& path, const journal_file& file) {
    open_file now;
    io_result opened = open_existing(path.c_str(), now);
    if (opened.fault != io_fault::none)
        return {file_state::changed, opened.error == ENOENT ? 0 : opened.error};
    check result;
    int64_t low = std::min(file.old_length, file.new_length);
    int64_t high = std::max(file.old_length, file.new_length);
    if (now.length < low || now.length > high) result.state = file_state::changed;
    if (now.length != file.old_length) result.state = std::max(result.state, file_state::between);
    for (size_t i = 0; i < file.pieces.size() && result.state != file_state::changed; ++i) {
        const piece& p = file.pieces[i];
        size_t span_size = std::max(p.old_bytes.size(), p.new_bytes.size());
        byte_vector bytes(bytes_within(p.offset, span_size, now.length));
        ssize_t n = read_at(now.fd, bytes.data(), bytes.size(), p.offset);
        if (n != static_cast<ssize_t>(bytes.size())) {
            result = {file_state::changed, n < 0 ? errno : EIO};
            break;
        }
        for (size_t k = 0; k < bytes.size(); ++k) {
            bool old_one = k < p.old_bytes.size() && bytes[k] == p.old_bytes[k];
            bool new_one = k < p.new_bytes.size() && bytes[k] == p.new_bytes[k];
            if (!old_one && !new_one) result.state = file_state::changed;
            if (!old_one && new_one) result.state = std::max(result.state, file_state::between);
        }
    }
    fs_close(now.fd);
    return result;
}

// For a file created or removed: absent, or a prefix of the bytes given (all of them: whole).
check compare_whole(const std::string& path, const byte_vector& expected, bool absent_is_old,
                    unsigned mode) {
    bool absent = false;
    io_result looked = check_absent(path.c_str(), absent);
    if (looked.fault == io_fault::system) return {file_state::changed, looked.error};
    if (looked.fault != io_fault::none) return {file_state::changed, 0};
    if (absent) return {absent_is_old ? file_state::as_old : file_state::between, 0};
    open_file now;
    io_result opened = open_existing(path.c_str(), now);
    if (opened.fault != io_fault::none) return {file_state::changed, opened.error};
    check result{file_state::between, 0};
    if (now.length > static_cast<int64_t>(expected.size())) result.state = file_state::changed;
    byte_vector bytes(result.state == file_state::changed ? 0 : static_cast<size_t>(now.length));
    ssize_t n = read_at(now.fd, bytes.data(), bytes.size(), 0);
    if (n != static_cast<ssize_t>(bytes.size())) {
        result = {file_state::changed, n < 0 ? errno : EIO};
    } else if (!std::equal(bytes.begin(), bytes.end(), expected.begin())) {
        result.state = file_state::changed;
    } else if (!absent_is_old && now.length == static_cast<int64_t>(expected.size()) &&
               now.mode == mode) {
        result.state = file_state::as_old;  // a removed file already made again
    }
    fs_close(now.fd);
    return result;
}

check compare(const std::string& path, const journal_file& file) {
    if (!file.existed) return compare_whole(path, file.pieces[0].new_bytes, true, file.mode);
    if (!file.remains) return compare_whole(path, file.pieces[0].old_bytes, false, file.mode);
    return compare_in_place(path, file);
}

// Writes a piece's old bytes back only where the file's differ from them, or lie past its end:
// a byte that is already old is never written, so a put back needs no room that the write it
// takes back did not get.
int restore_piece(int fd, const piece& p, bool& changed) {
    byte_vector now(p.old_bytes.size());
    ssize_t n = read_at(fd, now.data(), now.size(), p.offset);
    if (n < 0) return errno;
    const size_t held = static_cast<size_t>(n);
    auto differs = [&](size_t k) { return k >= held || now[k] != p.old_bytes[k]; };
    for (size_t at = 0; at < now.size();) {
        if (!differs(at)) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < now.size() && differs(end)) ++end;
        changed = true;
        if (int error = write_at(fd, p.old_bytes.data() + at, end - at,
                                 p.offset + static_cast<int64_t>(at)))
            return error;
        at = end;
    }
    return 0;
}

// Puts an in-place file's old bytes back over the first count pieces, where they differ, and
// its old length. 0 or the error; changed tells whether a byte was written.
int restore_in_place(const std::string& path, const journal_file& file, size_t count,
                     bool& changed) {
    open_file now;
    io_result opened = open_existing(path.c_str(), now);
    if (opened.fault != io_fault::none) return opened.error != 0 ? opened.error : EINVAL;
    int error = 0;
    for (size_t i = 0; i < count && i < file.pieces.size() && error == 0; ++i)
        error = restore_piece(now.fd, file.pieces[i], changed);
    file_info info;
    if (error == 0 && fs_fstat(now.fd, info) != 0) error = errno;
    if (error == 0 && static_cast<int64_t>(info.size) != file.old_length) {
        changed = true;
        while (fs_truncate(now.fd, file.old_length) != 0 && error == 0)
            if (errno != EINTR) error = errno;
    }
    if (error == 0 && changed) error = sync_fd(now.fd);
    if (fs_close(now.fd) != 0 && error == 0) error = errno;
    return error;
}

// Makes a removed file again (or completes one made again in part) with its old bytes and mode.
int restore_removed(const std::string& path, const journal_file& file) {
    int fd = fs_open(path.c_str(), OPEN_READ_WRITE | OPEN_CREATE | OPEN_NO_FOLLOW | OPEN_NONBLOCK,
                     file.mode);
    if (fd < 0) return errno;
    const byte_vector& old = file.pieces[0].old_bytes;
    int error = write_at(fd, old.data(), old.size(), 0);
    while (error == 0 && fs_truncate(fd, file.old_length) != 0)
        if (errno != EINTR) error = errno;
    if (error == 0 && fs_chmod(fd, file.mode) != 0) error = errno;
    if (error == 0) error = sync_fd(fd);
    if (fs_close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = sync_dir(dir_part(path));
    return error;
}

// Puts one file back as it was: the first count pieces of a file changed in place, a created
// file removed, a removed one made again. 0 or the error; changed tells whether that wrote.
int restore_file(const std::string& path, const journal_file& file, size_t count, bool& changed) {
    changed = false;
    if (file.existed && file.remains) return restore_in_place(path, file, count, changed);
    if (file.existed) {
        changed = true;
        return restore_removed(path, file);
    }
    if (fs_unlink(path.c_str()) != 0) return errno == ENOENT ? 0 : errno;
    changed = true;
    return sync_dir(dir_part(path));
}

// ---- The transaction ----

void note_signal(int number) {
    caught_signal = number;
}

struct file_progress {
    std::string path;         // game_dir joined with the name
    open_file file;           // open from the first check to the sync
    bool touched = false;     // some byte of the file may have changed
    size_t pieces_begun = 0;  // pieces whose write began: those that putting back covers
    bool backed_up = false;   // this transaction took its backup
};

struct transaction {
    std::string game_dir;
    backup_run* backups = nullptr;
    journal log;
    std::vector<file_progress> files;
    int crease = -1;
    bool journal_stands = false;
    int steps = 0;
};

transaction_result fault(transaction_fault kind, int error, const std::string& file) {
    transaction_result result;
    result.fault = kind;
    result.error = error;
    result.file = file;
    return result;
}

bool interrupted(transaction_result& result) {
    if (caught_signal == 0) return false;
    result = fault(transaction_fault::interrupted, 0, "");
    result.signal = caught_signal;
    return true;
}

// An open that failed, in the transaction's terms: a file that was read and is gone now has
// changed.
transaction_result open_refusal(io_result opened, const std::string& path) {
    switch (opened.fault) {
        case io_fault::none: return {};
        case io_fault::broken_link: return fault(transaction_fault::broken_link, 0, path);
        case io_fault::not_regular:
            if (opened.error == 0) return fault(transaction_fault::not_regular, 0, path);
            break;
        case io_fault::system:
            if (opened.error == ENOENT) return fault(transaction_fault::changed, 0, path);
            break;
    }
    return fault(transaction_fault::system, opened.error, path);
}

// Whether an open file still holds what was read from it under a piece, with the length read,
// and is still the file at its path.
transaction_result still_as_read(const file_progress& progress, const journal_file& file,
                                 const piece& p) {
    const std::string& path = progress.path;
    file_info info;
    if (fs_fstat(progress.file.fd, info) != 0) return fault(transaction_fault::system, errno, path);
    if (static_cast<int64_t>(info.size) != file.old_length)
        return fault(transaction_fault::changed, 0, path);
    file_info named;
    if (fs_stat(path.c_str(), named) != 0)
        return errno == ENOENT ? fault(transaction_fault::changed, 0, path)
                               : fault(transaction_fault::system, errno, path);
    if (named.device != info.device || named.node != info.node)
        return fault(transaction_fault::changed, 0, path);
    byte_vector bytes(p.old_bytes.size());
    ssize_t n = read_at(progress.file.fd, bytes.data(), bytes.size(), p.offset);
    if (n < 0) return fault(transaction_fault::system, errno, path);
    if (static_cast<size_t>(n) != bytes.size() || bytes != p.old_bytes)
        return fault(transaction_fault::changed, 0, path);
    return {};
}

// A file to create: its folder is there, and nothing stands at its name.
transaction_result still_absent(const std::string& path) {
    file_info folder;
    if (fs_stat(dir_part(path).c_str(), folder) != 0)
        return fault(transaction_fault::system, errno, path);
    if (folder.kind != file_kind::directory) return fault(transaction_fault::system, ENOTDIR, path);
    bool absent = false;
    io_result looked = check_absent(path.c_str(), absent);
    if (looked.fault != io_fault::none) return open_refusal(looked, path);
    if (!absent) return fault(transaction_fault::changed, 0, path);
    return {};
}

// Opens every file that exists (at the first check) and checks every one.
transaction_result check_all(transaction& tx) {
    for (size_t i = 0; i < tx.files.size(); ++i) {
        file_progress& progress = tx.files[i];
        journal_file& file = tx.log.files[i];
        if (!file.existed) {
            if (transaction_result r = still_absent(progress.path);
                r.fault != transaction_fault::none)
                return r;
            continue;
        }
        if (progress.file.fd < 0) {
            io_result opened = open_existing(progress.path.c_str(), progress.file);
            if (opened.fault != io_fault::none) return open_refusal(opened, progress.path);
            if (progress.file.swapped) return fault(transaction_fault::changed, 0, progress.path);
            file.mode = progress.file.mode;
        }
        for (const piece& p : file.pieces)
            if (transaction_result r = still_as_read(progress, file, p);
                r.fault != transaction_fault::none)
                return r;
    }
    return {};
}

// Opens and locks .crease, and refuses while another transaction's journal stands there.
transaction_result lock(transaction& tx) {
    std::string path = path_in(tx.game_dir, CREASE_DIR);
    int error = 0;
    bool link = false;
    tx.crease = open_crease(tx.game_dir, true, error, link);
    if (link) {
        transaction_result result = fault(transaction_fault::link, 0, path);
        result.detail = path +
                        " is a link or no folder; crease keeps its journal and backups "
                        "only in a real folder";
        return result;
    }
    if (tx.crease < 0) return fault(transaction_fault::system, error, path);
    if ((error = lock_crease(tx.crease, true)) != 0) {
        transaction_result result;
        if (error != EINTR || !interrupted(result))
            result = fault(transaction_fault::system, error, path);
        return result;
    }
    bool there = false;
    std::string journal_path = path_in(path, JOURNAL);
    if ((error = journal_there(tx.crease, there)) != 0)
        return fault(transaction_fault::system, error, journal_path);
    if (there) {
        transaction_result result = fault(transaction_fault::system, EEXIST, journal_path);
        result.detail = "an interrupted change must be put back first: run any crease command";
        return result;
    }
    return {};
}

transaction_result back_up(transaction& tx) {
    if (tx.backups == nullptr) return {};
    bool had_folder = !tx.backups->folder.empty();
    for (size_t i = 0; i < tx.files.size(); ++i) {
        const journal_file& file = tx.log.files[i];
        if (backup_taken(*tx.backups, file.name)) continue;
        backup_result taken = file.existed ? backup_file(*tx.backups, file.name)
                                           : backup_absent(*tx.backups, file.name);
        if (taken.fault != backup_fault::none) {
            transaction_result result =
                fault(transaction_fault::backup, taken.error, tx.files[i].path);
            result.backup = taken;
            return result;
        }
        tx.files[i].backed_up = true;
        transaction_result stop;
        if (interrupted(stop)) return stop;
    }
    tx.log.folder = tx.backups->folder;
    tx.log.own_folder = !had_folder && !tx.log.folder.empty();
    return {};
}

transaction_result write_journal(transaction& tx) {
    std::string journal_path = path_in(path_in(tx.game_dir, CREASE_DIR), JOURNAL);
    byte_vector bytes = encode(tx.log);
    if (bytes.size() > static_cast<size_t>(JOURNAL_MAX_BYTES)) {
        transaction_result result = fault(transaction_fault::system, EFBIG, journal_path);
        result.detail = "the change is too large for the journal";
        return result;
    }
    bool renamed = false;
    int error = put_journal(tx.crease, bytes, renamed);
    tx.journal_stands = renamed;
    if (error != 0) return fault(transaction_fault::system, error, journal_path);
    return {};
}

// The test hook's point before each write to a game file, where a crash or a signal may come.
void step(transaction& tx) {
    if (transaction_step_hook != nullptr) transaction_step_hook(tx.steps);
    ++tx.steps;
}

// Writes one file changed in place: each piece only while the file holds its old bytes, then
// the shorter length.
transaction_result write_in_place(transaction& tx, file_progress& progress,
                                  const journal_file& file) {
    transaction_result result;
    for (const piece& p : file.pieces) {
        step(tx);
        if (interrupted(result)) return result;
        if ((result = still_as_read(progress, file, p)).fault != transaction_fault::none)
            return result;
        ++progress.pieces_begun;
        size_t written = 0;
        int error =
            write_at(progress.file.fd, p.new_bytes.data(), p.new_bytes.size(), p.offset, written);
        if (written > 0) progress.touched = true;
        if (error != 0) return fault(transaction_fault::system, error, progress.path);
    }
    if (file.new_length >= file.old_length) return {};
    step(tx);
    if (interrupted(result)) return result;
    file_info info;
    if (fs_fstat(progress.file.fd, info) != 0)
        return fault(transaction_fault::system, errno, progress.path);
    if (static_cast<int64_t>(info.size) != file.old_length)
        return fault(transaction_fault::changed, 0, progress.path);
    while (fs_truncate(progress.file.fd, file.new_length) != 0)
        if (errno != EINTR) return fault(transaction_fault::system, errno, progress.path);
    progress.touched = true;
    return {};
}

transaction_result write_created(transaction& tx, file_progress& progress,
                                 const journal_file& file) {
    transaction_result result;
    step(tx);
    if (interrupted(result)) return result;
    io_result made = create_new(progress.path.c_str(), progress.file, file.mode);
    if (made.fault == io_fault::system && made.error == EEXIST)
        return fault(transaction_fault::changed, 0, progress.path);
    if (made.fault != io_fault::none) return open_refusal(made, progress.path);
    progress.touched = true;
    progress.pieces_begun = 1;
    const byte_vector& bytes = file.pieces[0].new_bytes;
    if (int error = write_at(progress.file.fd, bytes.data(), bytes.size(), 0))
        return fault(transaction_fault::system, error, progress.path);
    return {};
}

transaction_result write_removed(transaction& tx, file_progress& progress,
                                 const journal_file& file) {
    transaction_result result;
    step(tx);
    if (interrupted(result)) return result;
    if ((result = still_as_read(progress, file, file.pieces[0])).fault != transaction_fault::none)
        return result;
    if (fs_unlink(progress.path.c_str()) != 0)
        return fault(transaction_fault::system, errno, progress.path);
    progress.touched = true;
    progress.pieces_begun = 1;
    return {};
}

transaction_result write_files(transaction& tx) {
    for (size_t i = 0; i < tx.files.size(); ++i) {
        const journal_file& file = tx.log.files[i];
        transaction_result result = !file.existed  ? write_created(tx, tx.files[i], file)
                                    : file.remains ? write_in_place(tx, tx.files[i], file)
                                                   : write_removed(tx, tx.files[i], file);
        if (result.fault != transaction_fault::none) return result;
    }
    step(tx);
    return {};
}

// Syncs and closes every file written (a full disk may be told only at the close), then the
// folders where a name was made or removed.
transaction_result sync_files(transaction& tx) {
    for (size_t i = 0; i < tx.files.size(); ++i) {
        file_progress& progress = tx.files[i];
        transaction_result result;
        if (interrupted(result)) return result;
        if (progress.file.fd < 0) continue;
        int error = sync_fd(progress.file.fd);
        if (fs_close(progress.file.fd) != 0 && error == 0) error = errno;
        progress.file.fd = -1;
        if (error != 0) return fault(transaction_fault::system, error, progress.path);
    }
    for (size_t i = 0; i < tx.files.size(); ++i) {
        const journal_file& file = tx.log.files[i];
        if (file.existed && file.remains) continue;
        if (int error = sync_dir(dir_part(tx.files[i].path)))
            return fault(transaction_fault::system, error, tx.files[i].path);
    }
    return {};
}

transaction_result commit(transaction& tx) {
    transaction_result result;
    if (interrupted(result)) return result;
    bool gone = false;
    int error = take_journal(tx.crease, gone);
    if (gone) tx.journal_stands = false;
    if (error != 0)
        return fault(transaction_fault::system, error,
                     path_in(path_in(tx.game_dir, CREASE_DIR), JOURNAL));
    return {};
}

void forget_backups(transaction& tx) {
    if (tx.backups == nullptr) return;
    for (size_t i = 0; i < tx.files.size(); ++i)
        if (tx.files[i].backed_up) backup_forget(*tx.backups, tx.log.files[i].name);
}

// Puts back what the transaction wrote, from its own data; the journal goes once that is done,
// and stays (written again if it was already gone) when it is not.
transaction_result give_back(transaction& tx, transaction_result result) {
    bool any = std::any_of(tx.files.begin(), tx.files.end(),
                           [](const file_progress& p) { return p.touched; });
    result.written = any;
    bool all_back = true;
    for (size_t i = tx.files.size(); i-- > 0;) {
        file_progress& progress = tx.files[i];
        if (!progress.touched) continue;
        bool changed = false;
        if (restore_file(progress.path, tx.log.files[i], progress.pieces_begun, changed) != 0)
            all_back = false;
    }
    result.put_back = all_back;
    if (all_back) {
        bool gone = !tx.journal_stands;
        if (tx.journal_stands) take_journal(tx.crease, gone);
        tx.journal_stands = !gone;
        forget_backups(tx);
    } else if (!tx.journal_stands) {
        bool renamed = false;
        put_journal(tx.crease, encode(tx.log), renamed);
        tx.journal_stands = renamed;
    }
    return result;
}

transaction_result run(transaction& tx) {
    using stage = transaction_result (*)(transaction&);
    for (stage before_writing :
         {stage{check_all}, stage{lock}, stage{back_up}, stage{check_all}, stage{write_journal}}) {
        transaction_result result = before_writing(tx);
        if (result.fault == transaction_fault::none) interrupted(result);
        if (result.fault != transaction_fault::none) return give_back(tx, result);
    }
    for (stage writing : {stage{write_files}, stage{sync_files}, stage{commit}}) {
        transaction_result result = writing(tx);
        if (result.fault != transaction_fault::none) return give_back(tx, result);
    }
    // The journal is gone, so the change stands whatever happens now; a .crease that cannot be
    // synced might bring the journal back after a crash, which would then put the files back.
    if (int error = sync_fd(tx.crease)) {
        for (file_progress& progress : tx.files) progress.pieces_begun = SIZE_MAX;
        return give_back(tx,
                         fault(transaction_fault::system, error, path_in(tx.game_dir, CREASE_DIR)));
    }
    return {};
}

// ---- Recovery ----

enum class recovery_fault : uint8_t {
    none,
    not_locked,  // .crease could not be locked
    unreadable,  // the journal could not be read
    damaged,     // its checksum or its form is wrong
    changed,     // a file holds bytes that are neither the old nor the new ones
    failed,      // a call failed while checking or putting back
};

struct recovery {
    recovery_fault fault = recovery_fault::none;
    int error = 0;
    std::string file;       // the file it is about, as a path to show
    int files = 0;          // the files put back
    int journal_error = 0;  // the journal could not be removed after all was put back
    backup_result backups;  // nor the backup run it made
};

recovery refused(recovery_fault kind, int error, const std::string& file) {
    recovery result;
    result.fault = kind;
    result.error = error;
    result.file = file;
    return result;
}

// Reads the journal whole: 0, ENOENT when there is none, or the error. damaged is set for a
// journal that is no regular file or larger than any this program writes.
int read_journal(int crease, byte_vector& bytes, bool& damaged) {
    damaged = false;
    int fd = fs_open_at(crease, JOURNAL, OPEN_NO_FOLLOW | OPEN_NONBLOCK);
    if (fd < 0) {
        damaged = errno == ELOOP;
        return damaged ? 0 : errno;
    }
    file_info info;
    int error = fs_fstat(fd, info) == 0 ? 0 : errno;
    if (error == 0 && (info.kind != file_kind::regular || info.size > JOURNAL_MAX_BYTES))
        damaged = true;
    if (error == 0 && !damaged) {
        bytes.resize(static_cast<size_t>(info.size));
        ssize_t n = read_at(fd, bytes.data(), bytes.size(), 0);
        if (n < 0) error = errno;
        damaged = n >= 0 && static_cast<size_t>(n) != bytes.size();
    }
    fs_close(fd);
    return error;
}

// Checks every file of the journal, then puts back each one that needs it.
recovery put_back_all(const std::string& game_dir, const journal& log) {
    recovery result;
    std::vector<file_state> states;
    for (const journal_file& file : log.files) {
        std::string path = path_in(game_dir, file.name);
        check now = compare(path, file);
        if (now.error != 0) return refused(recovery_fault::failed, now.error, path);
        if (now.state == file_state::changed) return refused(recovery_fault::changed, 0, path);
        states.push_back(now.state);
    }
    for (size_t i = 0; i < log.files.size(); ++i) {
        if (states[i] == file_state::as_old) continue;
        std::string path = path_in(game_dir, log.files[i].name);
        bool changed = false;
        if (int error = restore_file(path, log.files[i], SIZE_MAX, changed))
            return refused(recovery_fault::failed, error, path);
        if (changed) ++result.files;
    }
    return result;
}

recovery recover_locked(const std::string& game_dir, int crease, journal& log) {
    byte_vector bytes;
    bool damaged = false;
    int error = read_journal(crease, bytes, damaged);
    std::string journal_path = path_in(path_in(game_dir, CREASE_DIR), JOURNAL);
    if (error != 0) return refused(recovery_fault::unreadable, error, journal_path);
    if (damaged || !decode(bytes, log)) return refused(recovery_fault::damaged, 0, journal_path);
    recovery result = put_back_all(game_dir, log);
    if (result.fault != recovery_fault::none) return result;
    bool gone = false;
    result.journal_error = take_journal(crease, gone);
    if (!gone) return result;
    if (log.own_folder && !log.folder.empty()) {
        std::string run = log.folder.substr(log.folder.rfind('/') + 1);
        result.backups = backup_remove_run(game_dir, run);
    }
    return result;
}

std::string date_of(int64_t time) {
    std::time_t when = static_cast<std::time_t>(time);
    std::tm utc = utc_time(when);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// "an import of 2026-12-25 13:02:11 UTC"
std::string what_of(const journal& log) {
    bool vowel = !log.kind.empty() && std::strchr("aeiou", log.kind[0]) != nullptr;
    return (vowel ? "an " : "a ") + log.kind + " of " + date_of(log.time);
}

std::string recovery_message(const std::string& game_dir, const journal& log, const recovery& r) {
    std::string journal_path = path_in(path_in(game_dir, CREASE_DIR), JOURNAL);
    std::string by_hand =
        "check the files (crease check), put back a backup with crease restore "
        "if need be, then remove " +
        journal_path;
    std::string holds = journal_path + " holds " + what_of(log) + " that was interrupted, but ";
    switch (r.fault) {
        case recovery_fault::not_locked:
            return path_in(game_dir, CREASE_DIR) + " could not be locked (" +
                   std::strerror(r.error) + "), so " + journal_path +
                   " was not put back: run crease again";
        case recovery_fault::unreadable:
            return journal_path + " cannot be read (" + std::strerror(r.error) +
                   "), so nothing was put back: make it readable and run crease again, or " +
                   by_hand;
        case recovery_fault::damaged:
            return journal_path + " is damaged, so nothing was put back: " + by_hand;
        case recovery_fault::changed:
            return holds + r.file + " was changed since, so nothing was put back: " + by_hand;
        case recovery_fault::failed:
            return holds + "putting it back failed on " + r.file + " (" + std::strerror(r.error) +
                   "): the journal is kept, so that the next crease command tries again";
        case recovery_fault::none: break;
    }
    std::string told = r.files == 0 ? "found an interrupted " + log.kind + " of " +
                                          date_of(log.time) + " that had changed no file yet"
                                    : "put back an interrupted " + log.kind + " of " +
                                          date_of(log.time) + ": " + std::to_string(r.files) +
                                          (r.files == 1 ? " file" : " files");
    if (r.journal_error != 0)
        told += ", but " + journal_path + " could not be removed (" +
                std::strerror(r.journal_error) + "): remove it";
    if (r.backups.fault != backup_fault::none)
        told += "; its backups stay in " + path_in(game_dir, log.folder) + ": " +
                backup_words(r.backups);
    return told;
}

}  // namespace

transaction_result write_transaction(const std::string& game_dir, const char* kind,
                                     const std::vector<file_change>& changes, backup_run* backups) {
    transaction tx;
    tx.game_dir = game_dir;
    tx.backups = backups;
    tx.log.kind = kind;
    tx.log.time = static_cast<int64_t>(std::time(nullptr));
    for (const file_change& change : changes) {
        std::string path = path_in(game_dir, change.name);
        bool twice = std::any_of(tx.log.files.begin(), tx.log.files.end(),
                                 [&](const journal_file& f) { return f.name == change.name; });
        if (!safe_name(change.name) || twice) return fault(transaction_fault::system, EINVAL, path);
        if (changes_nothing(change)) continue;
        tx.log.files.push_back(plan_of(change));
        tx.files.push_back({});
        tx.files.back().path = path;
    }
    if (tx.files.empty()) return {};
    // Ctrl-C, SIGTERM and SIGHUP are noted, and the transaction puts its files back.
    caught_signal = 0;
    quit_signals_catch(note_signal);
    transaction_result result = run(tx);
    for (file_progress& progress : tx.files)
        if (progress.file.fd >= 0) fs_close(progress.file.fd);
    if (tx.crease >= 0) fs_close(tx.crease);
    quit_signals_release();
    // A signal that came after the last look for one, when the change already stood: done, but
    // the caller must still end by it.
    if (result.fault == transaction_fault::none) result.signal = caught_signal;
    return result;
}

recovery_state recover_journal(const std::string& game_dir, std::string& message) {
    message.clear();
    int error = 0;
    bool link = false;
    int crease = open_crease(game_dir, false, error, link);
    if (crease < 0) return recovery_state::none;
    journal log;
    recovery result;
    error = lock_crease(crease, false);
    bool there = false;
    if (error == EWOULDBLOCK || (error != 0 && (journal_there(crease, there) != 0 || !there))) {
        fs_close(crease);
        return recovery_state::none;
    }
    if (error != 0) {
        result = refused(recovery_fault::not_locked, error, "");
    } else {
        // A journal.new alone was never renamed into place: the transaction that wrote it
        // ended before its first write to a game file.
        fs_unlink_at(crease, JOURNAL_NEW, false);
        result = recover_locked(game_dir, crease, log);
        if (result.fault == recovery_fault::unreadable && result.error == ENOENT) {
            fs_close(crease);
            return recovery_state::none;
        }
    }
    fs_close(crease);
    message = recovery_message(game_dir, log, result);
    return result.fault == recovery_fault::none ? recovery_state::put_back : recovery_state::kept;
}
