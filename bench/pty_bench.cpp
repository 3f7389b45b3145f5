// crease_pty_bench: the real crease in a pseudo-terminal, key by key, side by side with hexedit
// on the same stat.qvd. Prints bytes per key against the byte floor, key-to-settled latency,
// processor time per key, system calls per pass, peak memory and start-up time, and the ratios.
//
//   crease_pty_bench [--keys N] [--syscall-keys N] [--starts N] [--quiet MS] [--trace KEYS]
//                    [--crease PROGRAM] [--no-hexedit] [--bare PROGRAM]
//
// --crease measures another build of crease in place of the one built beside this program.
// --bare names the floor program (bench/bare_answer.c, which scripts/bench builds): it reads a
// key in raw mode and answers with one write, and each case's latency and processor time are
// also given as a ratio to its.
// --trace prints, for the first KEYS keys of each case, crease's bytes and the floor's.
//
// The machine may be shared and noisy, so each case runs crease and hexedit at once and
// alternates their keys: both see the same load. A key counts as settled when its output has
// been followed by `quiet` milliseconds of silence; the latency is from sending the key to the
// last byte of its output.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/byte_floor.h"
#include "bench/pty_run.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct options {
    int keys = 200;
    int syscall_keys = 50;
    int starts = 20;
    milliseconds quiet{25};
    bool hexedit = true;
    int trace = 0;  // keys of each case whose bytes and floor are printed
    std::string crease = CREASE_BINARY;
    std::string bare;  // the floor program, or none
};

// The goal for the system calls of one key: reading it, each file that the pass shows opened,
// measured, read and closed once (an absent one only opened), and one write.
constexpr double SYSCALL_GOAL = 40;
constexpr milliseconds START_QUIET{150};
constexpr milliseconds BOUND{5000};
// Other files in each of the game and team directories, and directories above the game's.
constexpr int CROWD = 10000;
constexpr int DEPTH = 40;

struct key_figures {
    int keys = 0;
    double bytes = 0;
    double floor = 0;
    std::vector<double> latency_us;
    long long cpu_ns = 0;
    int unsettled = 0;     // keys with no output at all
    int floor_faults = 0;  // floors that did not reproduce the screen
    std::string first_fault;
};

// Of the values that were measured: a start or key that brought nothing is left out.
double median(std::vector<double> v) {
    std::erase_if(v, [](double x) { return !std::isfinite(x); });
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

double cpu_us_per_key(const key_figures& f) {
    return f.keys ? static_cast<double>(f.cpu_ns) / 1000.0 / f.keys : NAN;
}

std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One key: its bytes, the floor from the screen before to the screen after, its latency.
void one_key(pty_run& run, VTermKey k, key_figures& f, milliseconds quiet, int trace = 0) {
    screen_snapshot before = run.snapshot();
    size_t bytes = run.bytes;
    size_t output_from = run.output.size();
    auto sent = bench_clock::now();
    run.key(k);
    auto last = run.settle(quiet, BOUND);
    ++f.keys;
    f.bytes += static_cast<double>(run.bytes - bytes);
    if (!last) {
        ++f.unsettled;
    } else {
        f.latency_us.push_back(std::chrono::duration<double, std::micro>(*last - sent).count());
    }
    screen_snapshot after = run.snapshot();
    std::string floor = cheapest_update(before, after);
    f.floor += static_cast<double>(floor.size());
    if (f.keys <= trace) {
        std::printf("    key %d: %zu bytes: %s\n    floor %zu: %s\n", f.keys, run.bytes - bytes,
                    escaped(run.output.substr(output_from)).c_str(), floor.size(),
                    escaped(floor).c_str());
    }
    run.output.clear();
    std::string fault = check_update(before, after, floor);
    if (!fault.empty()) {
        if (f.floor_faults++ == 0) f.first_fault = fault.substr(0, 200);
    }
}

void press(pty_run& run, VTermKey k, int times) {
    for (int i = 0; i < times; ++i) {
        run.key(k);
        run.settle(milliseconds(60), BOUND);
    }
}

struct programs {
    std::string crease;
    std::string hexedit;  // empty when not installed
    std::string bare;     // empty when not given
};

std::vector<std::string> crease_argv(const programs& p, const std::string& dir) {
    return {p.crease, dir};
}
std::vector<std::string> hexedit_argv(const programs& p) {
    return {p.hexedit, "stat.qvd"};
}
std::vector<std::string> bare_argv(const programs& p) {
    return {p.bare};
}

struct crease_case {
    const char* name;
    int rights;  // Right presses first: which window has the focus
    VTermKey key;
};

const crease_case CASES[] = {
    {"team list Down", 0, VTERM_KEY_DOWN},        {"player list Down", 1, VTERM_KEY_DOWN},
    {"player details Down", 2, VTERM_KEY_DOWN},   {"team details Down", 3, VTERM_KEY_DOWN},
    {"focus change (Right)", 0, VTERM_KEY_RIGHT},
};

// The keys of one crease case, alternating with hexedit's Down and the floor program's when
// there are those partners.
void run_case(const programs& p, const std::string& dir, const crease_case& c, const options& o,
              key_figures& crease, key_figures* hexedit, key_figures* bare, double& crease_rss,
              double& hexedit_rss) {
    pty_run editor(crease_argv(p, dir), dir);
    editor.settle(START_QUIET, BOUND);
    press(editor, VTERM_KEY_RIGHT, c.rights);
    std::optional<pty_run> partner;
    if (hexedit) {
        partner.emplace(hexedit_argv(p), dir);
        partner->settle(START_QUIET, BOUND);
    }
    std::optional<pty_run> floor;
    if (bare) {
        floor.emplace(bare_argv(p), dir);
        floor->settle(START_QUIET, BOUND);
    }
    long long editor_cpu = editor.cpu_ns();
    long long partner_cpu = partner ? partner->cpu_ns() : 0;
    long long floor_cpu = floor ? floor->cpu_ns() : 0;
    for (int i = 0; i < o.keys; ++i) {
        one_key(editor, c.key, crease, o.quiet, o.trace);
        if (partner) one_key(*partner, VTERM_KEY_DOWN, *hexedit, o.quiet);
        if (floor) one_key(*floor, VTERM_KEY_DOWN, *bare, o.quiet);
    }
    if (floor) {
        bare->cpu_ns += floor->cpu_ns() - floor_cpu;
        floor->send("\x03");
        floor->finish(BOUND);
    }
    crease.cpu_ns += editor.cpu_ns() - editor_cpu;
    crease_rss = std::max(crease_rss, static_cast<double>(editor.peak_rss_kib()));
    if (partner) {
        hexedit->cpu_ns += partner->cpu_ns() - partner_cpu;
        hexedit_rss = std::max(hexedit_rss, static_cast<double>(partner->peak_rss_kib()));
        partner->send("\x03");
        partner->finish(BOUND);
    }
    editor.key(VTERM_KEY_ESCAPE);
    editor.finish(BOUND);
}

// Counts the calls in strace's log: all of them as "total", and "terminal writes", the
// write() calls on standard output. A call that strace shows in two parts counts once.
std::map<std::string, long> read_strace(const std::string& path) {
    std::map<std::string, long> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("resumed>") != std::string::npos) continue;
        size_t name = line.find_first_not_of("0123456789 ");
        if (name == std::string::npos || !std::isalpha(static_cast<unsigned char>(line[name]))) {
            continue;  // +++ exited, --- signal
        }
        ++calls["total"];
        if (line.compare(name, 9, "write(1, ") == 0) ++calls["terminal writes"];
    }
    return calls;
}

struct syscall_figures {
    double per_pass = NAN;
    double writes_per_pass = NAN;
};

// System calls of `keys` presses, from strace -f: a traced run with the keys less a traced run that
// only waits as long, so that start-up, exit and the idle wake-ups cancel out.
syscall_figures count_syscalls(const std::vector<std::string>& argv, const std::string& dir,
                               int rights, VTermKey k, int keys, const std::string& quit,
                               const options& o) {
    auto traced = [&](bool press_keys, bench_clock::duration& length) {
        std::string out = dir + "/../strace-" + std::to_string(getpid()) + ".txt";
        std::vector<std::string> command{"strace", "-f", "-o", out, "--"};
        command.insert(command.end(), argv.begin(), argv.end());
        {
            pty_run run(command, dir);
            run.settle(START_QUIET, BOUND);
            press(run, VTERM_KEY_RIGHT, rights);
            auto start = bench_clock::now();
            if (press_keys) {
                for (int i = 0; i < keys; ++i) {
                    run.key(k);
                    run.settle(o.quiet, BOUND);
                }
                length = bench_clock::now() - start;
            } else {
                while (bench_clock::now() - start < length) {
                    run.pump(std::chrono::duration_cast<microseconds>(
                        length - (bench_clock::now() - start)));
                }
            }
            run.send(quit);
            run.finish(BOUND);
        }
        auto calls = read_strace(out);
        fs::remove(out);
        return calls;
    };
    bench_clock::duration length{};
    auto with_keys = traced(true, length);
    auto idle = traced(false, length);
    syscall_figures f;
    if (std::getenv("CREASE_BENCH_DEBUG")) {
        std::printf("    keys: %ld calls, %ld writes; idle: %ld calls, %ld writes\n",
                    with_keys["total"], with_keys["terminal writes"], idle["total"],
                    idle["terminal writes"]);
    }
    if (with_keys.count("total") && idle.count("total")) {
        f.per_pass = static_cast<double>(with_keys["total"] - idle["total"]) / keys;
        f.writes_per_pass =
            static_cast<double>(with_keys["terminal writes"] - idle["terminal writes"]) / keys;
    }
    return f;
}

// Start-up to the first full screen: from the fork to the last byte of the first burst.
double start_up_ms(const std::vector<std::string>& argv, const std::string& dir,
                   const std::string& quit) {
    pty_run run(argv, dir);
    auto last = run.settle(START_QUIET, BOUND);
    double ms = last ? std::chrono::duration<double, std::milli>(*last - run.started).count() : NAN;
    run.send(quit);
    run.finish(BOUND);
    return ms;
}

// Down in the team lists of two editors at once, their keys alternating.
void compare_keys(const programs& p, const std::string& dir_a, const std::string& dir_b,
                  const options& o, key_figures& fa, key_figures& fb) {
    pty_run a(crease_argv(p, dir_a), dir_a);
    pty_run b(crease_argv(p, dir_b), dir_b);
    a.settle(START_QUIET, BOUND);
    b.settle(START_QUIET, BOUND);
    long long a_cpu = a.cpu_ns();
    long long b_cpu = b.cpu_ns();
    for (int i = 0; i < o.keys; ++i) {
        one_key(a, VTERM_KEY_DOWN, fa, o.quiet);
        one_key(b, VTERM_KEY_DOWN, fb, o.quiet);
    }
    fa.cpu_ns = a.cpu_ns() - a_cpu;
    fb.cpu_ns = b.cpu_ns() - b_cpu;
    for (pty_run* r : {&a, &b}) {
        r->key(VTERM_KEY_ESCAPE);
        r->finish(BOUND);
    }
}

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        std::string candidate = d + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string make_game(const std::string& parent, const char* name) {
    std::string dir = parent + "/" + name;
    std::string command = std::string("'") + CREASE_SAMPLE_BINARY + "' '" + dir + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "crease_pty_bench: crease-sample failed\n");
        std::exit(1);
    }
    return dir;
}

std::string machine() {
    utsname u{};
    uname(&u);
    std::string cpu;
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    return std::string(u.sysname) + " " + u.release + ", " + cpu + ", " +
           std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs";
}

std::string today() {
    std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

std::string ratio(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || b == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", a / b);
    return text;
}

std::string number(double v, const char* format = "%.0f") {
    if (!std::isfinite(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void report_faults(const char* name, const key_figures& f) {
    if (f.floor_faults) {
        std::printf("  note: %s: %d floors did not reproduce the screen (%s)\n", name,
                    f.floor_faults, f.first_fault.c_str());
    }
    if (f.unsettled) std::printf("  note: %s: %d keys brought no output\n", name, f.unsettled);
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "crease_pty_bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return std::atoi(argv[++i]);
        };
        if (a == "--keys") {
            o.keys = std::max(1, value());
        } else if (a == "--syscall-keys") {
            o.syscall_keys = std::max(1, value());
        } else if (a == "--starts") {
            o.starts = std::max(1, value());
        } else if (a == "--quiet") {
            o.quiet = milliseconds(std::max(1, value()));
        } else if (a == "--crease" && i + 1 < argc) {
            o.crease = argv[++i];
        } else if (a == "--trace") {
            o.trace = value();
        } else if (a == "--bare" && i + 1 < argc) {
            o.bare = fs::absolute(argv[++i]).string();  // each program runs in its game
        } else if (a == "--no-hexedit") {
            o.hexedit = false;
        } else {
            std::fprintf(stderr,
                         "usage: crease_pty_bench [--keys N] [--syscall-keys N] [--starts N] "
                         "[--quiet MS] [--trace KEYS] [--crease PROGRAM] [--no-hexedit] "
                         "[--bare PROGRAM]\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    options o = parse(argc, argv);
    programs p{o.crease, o.hexedit ? find_program("hexedit") : "", o.bare};
    bool have_strace = !find_program("strace").empty();

    std::string parent = (fs::temp_directory_path() / "crease-pty-bench-XXXXXX").string();
    if (!mkdtemp(parent.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string game = make_game(parent, "sample");
    std::string big = make_game(parent, "big");
    fs::resize_file(big + "/stat.qvd", 1 << 20);

    std::printf("Crease in a pseudo-terminal, 80×25, TERM=xterm-256color, the sample league\n");
    std::printf("%s; %s\n", today().c_str(), machine().c_str());
    std::printf(
        "%d keys a case, alternating with %s; latency from key to the last byte, %d ms "
        "of quiet = settled\n\n",
        o.keys, p.hexedit.empty() ? "nothing (no hexedit installed)" : "hexedit Down",
        static_cast<int>(o.quiet.count()));
    if (!p.bare.empty()) {
        std::printf("×bare: against %s, which reads a key and answers with one write\n\n",
                    p.bare.c_str());
    }
    std::printf("%-22s %9s %7s %7s %9s %8s %8s %6s %9s %8s %6s %9s %7s %7s\n", "case", "bytes/key",
                "floor", "×floor", "latency", "p99", "×hexedit", "×bare", "CPU/key", "×hexedit",
                "×bare", "calls/pass", "×40", "tty");
    std::printf("%-22s %9s %7s %7s %9s %8s %8s %6s %9s %8s %6s %9s %7s %7s\n", "", "", "", "", "µs",
                "µs", "", "", "µs", "", "", "", "", "writes");

    key_figures hexedit_all;
    key_figures bare_all;
    double crease_rss = 0;
    double hexedit_rss = 0;
    for (const crease_case& c : CASES) {
        key_figures crease;
        key_figures partner;
        key_figures bare;
        run_case(p, game, c, o, crease, p.hexedit.empty() ? nullptr : &partner,
                 p.bare.empty() ? nullptr : &bare, crease_rss, hexedit_rss);
        syscall_figures calls;
        if (have_strace) {
            calls = count_syscalls(crease_argv(p, game), game, c.rights, c.key, o.syscall_keys,
                                   "\x1b", o);
        }
        double lat = median(crease.latency_us);
        double cpu = cpu_us_per_key(crease);
        std::printf(
            "%-22s %9s %7s %7s %9s %8s %8s %6s %9s %8s %6s %9s %7s %7s\n", c.name,
            number(crease.bytes / crease.keys, "%.1f").c_str(),
            number(crease.floor / crease.keys, "%.1f").c_str(),
            ratio(crease.bytes, crease.floor).c_str(), number(lat).c_str(),
            number(percentile(crease.latency_us, 0.99)).c_str(),
            ratio(lat, median(partner.latency_us)).c_str(),
            ratio(lat, median(bare.latency_us)).c_str(), number(cpu).c_str(),
            ratio(cpu, cpu_us_per_key(partner)).c_str(), ratio(cpu, cpu_us_per_key(bare)).c_str(),
            number(calls.per_pass, "%.1f").c_str(), ratio(calls.per_pass, SYSCALL_GOAL).c_str(),
            number(calls.writes_per_pass, "%.1f").c_str());
        std::fflush(stdout);
        report_faults(c.name, crease);
        hexedit_all.keys += partner.keys;
        hexedit_all.bytes += partner.bytes;
        hexedit_all.floor += partner.floor;
        hexedit_all.cpu_ns += partner.cpu_ns;
        hexedit_all.latency_us.insert(hexedit_all.latency_us.end(), partner.latency_us.begin(),
                                      partner.latency_us.end());
        hexedit_all.unsettled += partner.unsettled;
        hexedit_all.floor_faults += partner.floor_faults;
        bare_all.keys += bare.keys;
        bare_all.bytes += bare.bytes;
        bare_all.cpu_ns += bare.cpu_ns;
        bare_all.latency_us.insert(bare_all.latency_us.end(), bare.latency_us.begin(),
                                   bare.latency_us.end());
        bare_all.unsettled += bare.unsettled;
    }

    double hexedit_start = NAN;
    if (!p.hexedit.empty()) {
        syscall_figures calls;
        if (have_strace) {
            calls =
                count_syscalls(hexedit_argv(p), game, 0, VTERM_KEY_DOWN, o.syscall_keys, "\x03", o);
        }
        std::printf("%-22s %9s %7s %7s %9s %8s %8s %6s %9s %8s %6s %9s %7s %7s\n", "hexedit Down",
                    number(hexedit_all.bytes / hexedit_all.keys, "%.1f").c_str(),
                    number(hexedit_all.floor / hexedit_all.keys, "%.1f").c_str(),
                    ratio(hexedit_all.bytes, hexedit_all.floor).c_str(),
                    number(median(hexedit_all.latency_us)).c_str(),
                    number(percentile(hexedit_all.latency_us, 0.99)).c_str(), "",
                    ratio(median(hexedit_all.latency_us), median(bare_all.latency_us)).c_str(),
                    number(cpu_us_per_key(hexedit_all)).c_str(), "",
                    ratio(cpu_us_per_key(hexedit_all), cpu_us_per_key(bare_all)).c_str(),
                    number(calls.per_pass, "%.1f").c_str(), "",
                    number(calls.writes_per_pass, "%.1f").c_str());
        report_faults("hexedit", hexedit_all);
    }
    if (!p.bare.empty()) {
        syscall_figures calls;
        if (have_strace) {
            calls =
                count_syscalls(bare_argv(p), game, 0, VTERM_KEY_DOWN, o.syscall_keys, "\x03", o);
        }
        std::printf("%-22s %9s %7s %7s %9s %8s %8s %6s %9s %8s %6s %9s %7s %7s\n", "bare answer",
                    number(bare_all.bytes / bare_all.keys, "%.1f").c_str(), "", "",
                    number(median(bare_all.latency_us)).c_str(),
                    number(percentile(bare_all.latency_us, 0.99)).c_str(), "", "",
                    number(cpu_us_per_key(bare_all)).c_str(), "", "",
                    number(calls.per_pass, "%.1f").c_str(), "",
                    number(calls.writes_per_pass, "%.1f").c_str());
        if (bare_all.unsettled) {
            std::printf("  note: bare answer: %d keys brought no output\n", bare_all.unsettled);
        }
    }
    if (!have_strace) std::printf("  note: no strace installed: no system call counts\n");

    // Start-up, alternating the two programs.
    std::vector<double> crease_starts;
    std::vector<double> hexedit_starts;
    for (int i = 0; i < o.starts; ++i) {
        crease_starts.push_back(start_up_ms(crease_argv(p, game), game, "\x1b"));
        if (!p.hexedit.empty())
            hexedit_starts.push_back(start_up_ms(hexedit_argv(p), game, "\x03"));
    }
    double crease_start = median(crease_starts);
    hexedit_start = median(hexedit_starts);

    std::printf("\n%-34s %10s %10s %8s\n", "", "crease", "hexedit", "ratio");
    std::printf("%-34s %10s %10s %8s\n", "peak RSS, MB",
                number(crease_rss / 1024.0, "%.2f").c_str(),
                p.hexedit.empty() ? "-" : number(hexedit_rss / 1024.0, "%.2f").c_str(),
                p.hexedit.empty() ? "-" : ratio(crease_rss, hexedit_rss).c_str());
    std::printf("%-34s %10s %10s %8s\n", "start-up to first full screen, ms",
                number(crease_start, "%.2f").c_str(), number(hexedit_start, "%.2f").c_str(),
                ratio(crease_start, hexedit_start).c_str());

    // The cost of a key against the sample's, alternating, where the main file is 1 MiB, where
    // the game and team directories hold many other files, and where the game directory is
    // deep: none of them may cost a key more.
    std::printf("\n%-34s %10s %10s %8s\n", "team list Down, against the sample", "this", "sample",
                "ratio");
    auto against_sample = [&](const std::string& dir, const std::string& what, bool with_latency) {
        key_figures sample;
        key_figures other;
        compare_keys(p, game, dir, o, sample, other);
        std::string label = "  " + what + ", CPU µs/key";
        std::printf("%-34s %10s %10s %8s\n", label.c_str(), number(cpu_us_per_key(other)).c_str(),
                    number(cpu_us_per_key(sample)).c_str(),
                    ratio(cpu_us_per_key(other), cpu_us_per_key(sample)).c_str());
        if (with_latency) {
            label = "  " + what + ", latency µs";
            std::printf("%-34s %10s %10s %8s\n", label.c_str(),
                        number(median(other.latency_us)).c_str(),
                        number(median(sample.latency_us)).c_str(),
                        ratio(median(other.latency_us), median(sample.latency_us)).c_str());
        }
        std::fflush(stdout);
    };
    against_sample(big, "1 MiB stat.qvd", true);
    std::string crowded = make_game(parent, "crowded");
    for (const std::string& d : {crowded, crowded + "/team"}) {
        for (int i = 0; i < CROWD; ++i) std::ofstream(d + "/other" + std::to_string(i) + ".tm");
    }
    against_sample(crowded, std::to_string(2 * CROWD) + " other files", false);
    std::string deep_parent = parent;
    for (int i = 0; i < DEPTH; ++i) deep_parent += "/level" + std::to_string(i);
    fs::create_directories(deep_parent);
    against_sample(make_game(deep_parent, "sample"), std::to_string(DEPTH) + " levels deeper",
                   false);
    fs::remove_all(parent);
    return 0;
}
