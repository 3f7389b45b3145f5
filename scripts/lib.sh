# shellcheck shell=bash
# Shared by the scripts: finding the project, and the Debian packages each needs.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# need_packages PACKAGE...: installs the missing ones when run as root, otherwise names them
# with the exact command to run and stops.
need_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "Not a Debian system: make sure these (or your system's equivalents) are installed: $*" >&2
        return 0
    fi
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null; }; then
            echo "apt-get could not install: ${missing[*]}" >&2
            exit 1
        fi
    elif command -v sudo >/dev/null 2>&1; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    else
        echo "Missing packages. Install them, as root, with:" >&2
        echo "  apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# The packages that building the program needs.
# shellcheck disable=SC2034
BUILD_PACKAGES=(cmake make g++ pkg-config libncurses-dev)
# And the workbook's: libxlsxwriter writes it, minizip and expat read it back.
BUILD_PACKAGES+=(libxlsxwriter-dev libminizip-dev libexpat1-dev)
# And those that the tests need besides: the second compiler with its sanitizer runtime (which
# apt would otherwise bring in only as a recommendation), and the checkers of the format, the
# scripts and the manual pages; the terminal descriptions of direct-colour terminals, and the
# locale sources from which the tests build an ISO-8859-1 locale.
# shellcheck disable=SC2034
TEST_PACKAGES=(clang libclang-rt-dev libvterm-dev libgtest-dev clang-format shellcheck mandoc
    ncurses-term locales)
# And the JSON Schema validator that checks the exports against doc/crease-league.schema.json.
TEST_PACKAGES+=(python3-jsonschema)
# And openpyxl, which reads and edits the workbook export as spreadsheet users' programs do.
TEST_PACKAGES+=(python3-openpyxl)
# And those that scripts/bench needs: hexedit is the program it measures crease against.
# shellcheck disable=SC2034
BENCH_PACKAGES=(libbenchmark-dev libvterm-dev strace hexedit)

# And those that scripts/package needs to build the Debian package and check it.
# shellcheck disable=SC2034
PACKAGE_PACKAGES=(debhelper dpkg-dev lintian)

# And those that scripts/windows needs: the cross compiler (its posix-threads variant) and Wine,
# which runs the Windows build's tests; the tests' GoogleTest is built from libgtest-dev's
# sources, and tmux holds the editor sessions that they compare.
# shellcheck disable=SC2034
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 libgtest-dev tmux python3)

# configure BUILD_DIR CMAKE_ARGS...: configures a build directory with Ninja where there is one.
configure() {
    local dir=$1
    shift
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    cmake -S "$top" -B "$dir" "${generator[@]}" "$@" >/dev/null
}

# Parallel jobs for builds and tests: the cores, at most 8 (the machine may be shared), unless
# CREASE_JOBS says otherwise.
jobs=${CREASE_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ -z "${CREASE_JOBS:-}" ] && [ "$jobs" -gt 8 ]; then
    jobs=8
fi
