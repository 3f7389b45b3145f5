#!/usr/bin/env python3
"""The Windows build's commands against the Linux build's, on the same game: each step runs both
programs (crease.exe under Wine) in game directories made by their own crease-sample, and
their exit status, standard output, standard error and the files they leave must be the same
bytes. The names of backup runs are times, so any run name matches any other.

Usage: same_as_linux.py LINUX_BUILD_DIR WINDOWS_BUILD_DIR WINE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUN_NAME = re.compile(rb"\b\d{8}-\d{6}(-\d{4})?\b")

# A change of handedness and one of a name with an accent, for the imports.
CHANGED_ROW = (b"2,Kestrel Bay,KB,3,1,Quentin Brindle,Batsman,Right,",
               b"2,Kestrel Bay,KB,3,1,Qu\xc3\xa9ntin Br\xc3\xaendle,Batsman,Left,")
# A skill out of the editor's range, which import refuses with the line and column.
BAD_SKILL = (b",Medium,4,3,2,1,0,10,9,8,", b",Medium,4,3,2,1,0,11,9,8,")

# Each step: its arguments, and the files (besides the game's) that it writes and that must be
# the same too. Steps run in order in one game directory per build.
STEPS = [
    (["--version"], []),
    (["--help"], []),
    (["export", "--help"], []),
    (["export"], []),
    (["export", "--format", "json"], []),
    (["export", "--team", "2", "--no-bom", "-o", "team2.csv"], ["team2.csv"]),
    (["export", "--format", "nonsense"], []),
    (["check"], []),
    (["check", "--verbose"], []),
    (["import", "--dry-run", "changed.csv"], []),
    (["import", "bad.csv"], []),
    (["import", "missing.csv"], []),
    (["import", "changed.csv"], []),
    (["export", "-o", "after.json", "--format", "json"], ["after.json"]),
    (["restore", "--list"], []),
    (["restore"], []),
    (["restore", "--list"], []),
    (["check", "no-such-dir"], []),
    # Each restore backs up the state before it: past 20 runs, the oldest are pruned, each
    # taken down under its folder's lock.
    *[(["restore"], [])] * 20,
    (["restore", "--list"], []),
    (["export", "-o", "../league in Zo\u00eb's folder.csv"], ["../league in Zo\u00eb's folder.csv"]),
]


def normal(data):
    return RUN_NAME.sub(b"RUN", data)


def tree(top):
    """Every file below top: its path with run names made alike, and its bytes, in order. (Two
    runs of one second are RUN and RUN-0001: both are RUN here, and both are kept.)"""
    files = []
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, top).encode()
            with open(path, "rb") as f:
                files.append((normal(rel), normal(f.read())))
    return sorted(files)


def main():
    linux_build, windows_build, wine = sys.argv[1:4]
    env = dict(os.environ, LC_ALL="C.UTF-8", WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    programs = {
        "linux": ([os.path.join(linux_build, "crease")],
                  [os.path.join(linux_build, "crease-sample")]),
        "windows": ([wine, os.path.join(windows_build, "crease.exe")],
                    [wine, os.path.join(windows_build, "crease-sample.exe")]),
    }
    failures = 0
    with tempfile.TemporaryDirectory(prefix="crease-same-") as scratch:
        games = {}
        for kind, (_, sample) in programs.items():
            # The game's folder has an accent in its name: the paths pass it both ways.
            top = os.path.join(scratch, kind)
            os.makedirs(top)
            game = os.path.join(top, "Zo\u00eb's game")
            subprocess.run(sample + [game], check=True, env=env, cwd=top)
            games[kind] = game
        for kind, game in games.items():
            out = subprocess.run(programs[kind][0] + ["export"], capture_output=True, env=env,
                                 cwd=game, check=True).stdout
            rows = out.replace(*CHANGED_ROW)
            with open(os.path.join(game, "changed.csv"), "wb") as f:
                f.write(rows)
            with open(os.path.join(game, "bad.csv"), "wb") as f:
                f.write(out.replace(*BAD_SKILL, 1))
        if tree(games["linux"]) != tree(games["windows"]):
            print("the sample games differ")
            failures += 1
        for args, outputs in STEPS:
            results = {}
            for kind, game in games.items():
                run = subprocess.run(programs[kind][0] + args, capture_output=True, env=env,
                                     cwd=game)
                written = {}
                for name in outputs:
                    with open(os.path.join(game, name), "rb") as f:
                        written[name] = f.read()
                results[kind] = (run.returncode, normal(run.stdout), normal(run.stderr), written,
                                 tree(game))
            linux, windows = results["linux"], results["windows"]
            for what, index in [("exit status", 0), ("standard output", 1),
                                ("standard error", 2), ("files written", 3), ("game files", 4)]:
                if linux[index] != windows[index]:
                    failures += 1
                    print(f"crease {' '.join(args)}: the {what} differs")
                    if index < 3:
                        print(f"  linux:   {linux[index]!r:.400}")
                        print(f"  windows: {windows[index]!r:.400}")
        # The workbook needs libraries that the Windows build leaves out: it says so.
        run = subprocess.run(programs["windows"][0] + ["export", "-o", "league.xlsx"],
                             capture_output=True, env=env, cwd=games["windows"])
        if run.returncode != 1 or b"no workbooks" not in run.stderr:
            failures += 1
            print(f"export -o league.xlsx: {run.returncode} {run.stderr!r}")
    print(f"{len(STEPS)} steps, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
