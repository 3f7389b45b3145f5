// Running the programs under test.
#include "commands/run_program.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string temp_file(const std::string& text) {
    std::string path = (std::filesystem::temp_directory_path() / "crease-run-XXXXXX").string();
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    if (!text.empty() && write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write " + path);
    close(fd);
    return path;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

program_result run_program(const std::vector<std::string>& args, const run_options& options) {
    std::string in_path = temp_file(options.input);
    std::string out_path = temp_file("");
    std::string err_path = temp_file("");
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int master = -1;
    int slave = -1;
    if (options.error_on_terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(options.output_to_full ? "/dev/full" : out_path.c_str(), O_WRONLY);
        int err = options.error_on_terminal ? slave : open(err_path.c_str(), O_WRONLY);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        // Messages show the user's text as the locale can print it: UTF-8 here, as a user has.
        setenv("LC_ALL", "C.UTF-8", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    program_result result;
    if (options.error_on_terminal) {
        close(slave);
        char buffer[4096];
        for (;;) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;  // EIO once the program and its copies of the terminal are gone
            result.err.append(buffer, static_cast<size_t>(got));
        }
        close(master);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out_path);
    if (!options.error_on_terminal) result.err = slurp(err_path);
    for (const std::string& path : {in_path, out_path, err_path}) unlink(path.c_str());
    return result;
}

program_result crease(const std::vector<std::string>& args, const run_options& options) {
    std::vector<std::string> all = {CREASE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all, options);
}

void make_sample(const std::string& dir) {
    program_result r = run_program({CREASE_SAMPLE_BINARY, dir});
    if (r.status != 0) throw std::runtime_error("crease-sample failed: " + r.err);
}

std::map<std::string, bytes> game_files(const std::string& dir) {
    std::map<std::string, bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string path = std::filesystem::relative(entry.path(), dir).string();
        if (path.rfind(".crease", 0) == 0 || !entry.is_regular_file()) continue;
        std::string text = slurp(entry.path().string());
        files[path] = bytes(text.begin(), text.end());
    }
    return files;
}

csv_table csv_table::parse(const std::string& text) {
    csv_table table;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (quoted) {
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n') {
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    table.header = records.at(0);
    table.rows.assign(records.begin() + 1, records.end());
    return table;
}

std::string csv_table::write(char separator, const std::string& line_end, bool bom) const {
    auto field = [&](const std::string& text) {
        if (text.find_first_of(",;\"\r\n") == std::string::npos) return text;
        std::string out = "\"";
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    };
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    auto line = [&](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += separator;
            out += field(fields[i]);
        }
        out += line_end;
    };
    line(header);
    for (const auto& row : rows) line(row);
    return out;
}

std::string& csv_table::cell(int team, int player, const std::string& column) {
    size_t team_at = 0, player_at = 0, column_at = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "team_slot") team_at = i;
        if (header[i] == "player_slot") player_at = i;
        if (header[i] == column) column_at = i;
    }
    for (auto& row : rows)
        if (row[team_at] == std::to_string(team) && row[player_at] == std::to_string(player))
            return row.at(column_at);
    throw std::runtime_error("no such row");
}

csv_table csv_table::reordered(const std::vector<size_t>& order) const {
    csv_table out;
    for (size_t i : order) out.header.push_back(header[i]);
    for (const auto& row : rows) {
        std::vector<std::string> r;
        for (size_t i : order) r.push_back(row[i]);
        out.rows.push_back(r);
    }
    return out;
}
