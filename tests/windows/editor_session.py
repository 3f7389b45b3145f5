#!/usr/bin/env python3
"""The Windows editor under Wine against the Linux one, side by side in tmux, on copies of the
same sample game: each key goes to both, one at a time, and the Windows screen must come to
show what the Linux screen shows before the next. Then the closing lines and the game's files
must be the same. A console too small for the screen must show the same notice, and Ctrl-C
must end the editor as SIGINT does. Each cell's colours are compared too.

Usage: editor_session.py LINUX_BUILD_DIR WINDOWS_BUILD_DIR WINE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

RUN_NAME = re.compile(r"\b\d{8}-\d{6}(-\d{4})?\b")

# Open, move to a player, change a skill, rename with accents, undo, the help, quit.
KEYS = [
    ("Down", None), ("Right", None), ("Down", None), ("Right", None),
    *[("Down", None)] * 6, ("+", None),
    *[("Up", None)] * 6, ("Enter", None), ("C-u", None),
    ("Zo\u00eb \u00c5ngstr\u00f6m", "literal"), ("Enter", None),
    ("u", None), ("F1", None), ("Escape", None), ("Escape", None),
]


def tmux(server, *args):
    return subprocess.run(["tmux", "-L", server, *args], capture_output=True, text=True,
                          check=False).stdout


def screen(server):
    """The pane's text, its wrapped lines joined, with the run names and each side's own game
    directory (and the separators it is shown with) made alike."""
    text = tmux(server, "capture-pane", "-p", "-J", "-t", "crease")
    for path, shown in GAME_PATHS.get(server, []):
        text = text.replace(shown, "GAME")
    # -J keeps the blanks at the ends of lines, which each side may write or leave out.
    text = "\n".join(line.rstrip() for line in text.split("\n"))
    return RUN_NAME.sub("RUN", text)


# For each server, its game's path as the program shows it.
GAME_PATHS = {}


def settle(server, timeout=10.0):
    """The screen once it has stopped changing for a moment."""
    last = screen(server)
    still = time.time()
    start = time.time()
    while time.time() - start < timeout:
        time.sleep(0.05)
        now = screen(server)
        if now != last:
            last, still = now, time.time()
        elif time.time() - still > 0.3:
            break
    return last


SGR = re.compile(r"\x1b\[([0-9;]*)m")
# Terminals count red as 1 and blue as 4; the console counts blue as 1 and red as 4.
CONSOLE_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def console_colour(index):
    if index == 130:  # the palette's brown, which the Linux editor sends for brown
        return 6
    if index < 8:
        return CONSOLE_OF_ANSI[index]
    return 8 + CONSOLE_OF_ANSI[index - 8] if index < 16 else -1


def colours(server):
    """Each cell's text and background colour, in the console's numbering (the default ones as
    light grey on black; a blank's text colour as none), from the pane's attributes."""
    rows = []
    # tmux writes each cell's attributes as a change from the cell before it, the last cell of
    # the row above included: a row's colours start as the row above left them.
    fg, bg = 7, 0
    for line in tmux(server, "capture-pane", "-p", "-e", "-t", "crease").split("\n")[:25]:
        row, at = [], 0
        text_length = len(SGR.sub("", line).rstrip(" "))
        # The row ends in the colours its last sequence left (None: the text after it).
        for match in [*SGR.finditer(line), None]:
            end = len(line) if match is None else match.start()
            # A blank shows no text colour.
            row += [(-1 if ch == " " else fg, bg) for ch in line[at:end]]
            if match is None:
                break
            at = match.end()
            codes = [int(c) for c in match.group(1).split(";") if c] or [0]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg = 7, 0
                elif 30 <= c <= 37 or 90 <= c <= 97:
                    fg = console_colour(c - 30 if c < 90 else c - 90 + 8)
                elif 40 <= c <= 47 or 100 <= c <= 107:
                    bg = console_colour(c - 40 if c < 100 else c - 100 + 8)
                elif c == 39:
                    fg = 7
                elif c == 49:
                    bg = 0
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    if c == 38:
                        fg = console_colour(codes[i + 2])
                    else:
                        bg = console_colour(codes[i + 2])
                    i += 2
                i += 1
        # The blanks after a row's last character are left out: tmux keeps some of them and
        # drops others, as they were written.
        row = (row[:text_length] + [(-1, -1)] * 80)[:80]
        rows.append(row)
    return rows


def flat(text):
    return "".join(text.split("\n"))


def await_screen(server, wanted, timeout=15.0):
    start = time.time()
    now = screen(server)
    while now != wanted and time.time() - start < timeout:
        time.sleep(0.05)
        now = screen(server)
    return now


def main():
    linux_build, windows_build, wine = sys.argv[1:4]
    scratch = tempfile.mkdtemp(prefix="crease-editor-")
    servers = {"linux": f"crease-linux-{os.getpid()}", "windows": f"crease-windows-{os.getpid()}"}
    small = {kind: server + "-small" for kind, server in servers.items()}
    quit = {kind: server + "-quit" for kind, server in servers.items()}
    shells = {}
    env = {"LC_ALL": "C.UTF-8", "WINEDEBUG": "-all", "TERM": "xterm-256color"}
    commands = {
        "linux": [os.path.join(linux_build, "crease")],
        "windows": [wine, os.path.join(windows_build, "crease.exe")],
    }
    failures = 0
    try:
        games = {}
        for kind in servers:
            game = os.path.join(scratch, kind, "game")
            os.makedirs(os.path.dirname(game))
            subprocess.run([os.path.join(linux_build, "crease-sample"), game], check=True)
            games[kind] = game
            # Wine shows the Linux root as drive Z:.
            shown = game if kind == "linux" else "Z:" + game.replace("/", "\\")
            GAME_PATHS[servers[kind]] = [(game, shown)]
            command = " ".join(f"'{part}'" for part in commands[kind])
            settings = " ".join(f"{name}={value}" for name, value in env.items())
            prefix = os.environ.get("WINEPREFIX", "")
            # The shell outlives a Ctrl-C (its trap is the default again in the editor).
            shell = (f"trap true INT; cd '{game}' && env -u DISPLAY WINEPREFIX='{prefix}' "
                     f"{settings} {command}; echo status $?; sleep 600")
            shells[kind] = shell
            tmux(servers[kind], "new-session", "-d", "-s", "crease", "-x", "80", "-y", "25", shell)
            # And one in a console too small for the screen, which shows the notice.
            tmux(small[kind], "new-session", "-d", "-s", "crease", "-x", "70", "-y", "20", shell)
        expected = settle(small["linux"])
        shown = await_screen(small["windows"], expected)
        if shown != expected or "please make it larger" not in shown:
            failures += 1
            print(f"the notice in a small console differs:\n{expected}\n{shown}")
        for server in small.values():
            tmux(server, "kill-server")
        expected = settle(servers["linux"])
        shown = await_screen(servers["windows"], expected)
        if shown != expected:
            print("the first screen differs")
            failures += 1
        for number, (key, how) in enumerate(KEYS):
            for kind in servers:
                tmux(servers[kind], "send-keys", "-t", "crease", *(["-l"] if how else []), key)
            expected = settle(servers["linux"])
            if number == len(KEYS) - 1:
                # The closing lines: Wine's console breaks a long line itself, and the backups'
                # path is shown with the separator that Windows gives the game directory.
                expected = flat(expected)
                shown = flat(settle(servers["windows"]))
                if "Backups of this run: GAME\\.crease\\backups\\RUN" not in shown:
                    failures += 1
                    print(f"the backups line is not in the Windows form:\n{shown}")
                shown = shown.replace("\\", "/")
            else:
                shown = await_screen(servers["windows"], expected)
                linux_colours = colours(servers["linux"])
                windows_colours = colours(servers["windows"])
                if shown == expected and windows_colours != linux_colours:
                    failures += 1
                    cells = [(r + 1, c + 1, linux_colours[r][c], windows_colours[r][c])
                             for r in range(25) for c in range(80)
                             if linux_colours[r][c] != windows_colours[r][c]]
                    print(f"after {key}: the colours of {len(cells)} cells differ; the first"
                          " (row, column, Linux's text and ground, Windows'):")
                    for cell in cells[:8]:
                        print(f"  {cell}")
                    break
            if shown != expected:
                failures += 1
                print(f"after {key}: the screens differ")
                for a, b in zip(expected.split("\n"), shown.split("\n")):
                    if a != b:
                        print(f"  linux:   {a!r}\n  windows: {b!r}")
                break
        if "status 0" not in expected:
            failures += 1
            print(f"the editor did not end with status 0:\n{expected}")
        for name in ["stat.qvd", "team/team1.tm", "team/team2.tm", "team/team5.tm"]:
            files = [open(os.path.join(games[kind], name), "rb").read() for kind in servers]
            if files[0] != files[1]:
                failures += 1
                print(f"{name} differs")
        # Ctrl-C after a change: the editor ends as SIGINT ends it on Linux, status 130, with
        # the console given back and the backups told.
        for kind in servers:
            tmux(servers[kind], "kill-server")
            tmux(quit[kind], "new-session", "-d", "-s", "crease", "-x", "80", "-y", "25",
                 shells[kind])
            GAME_PATHS[quit[kind]] = GAME_PATHS[servers[kind]]
        expected = settle(quit["linux"])
        await_screen(quit["windows"], expected)
        for key in ["Right", "Right", *["Down"] * 6, "+", "C-c"]:
            for kind in servers:
                tmux(quit[kind], "send-keys", "-t", "crease", key)
            expected = settle(quit["linux"])
            if key != "C-c":
                await_screen(quit["windows"], expected)
        expected = flat(expected)
        shown = flat(settle(quit["windows"])).replace("\\", "/")
        if shown != expected or "status 130" not in shown:
            failures += 1
            print(f"after Ctrl-C:\n  linux:   {expected!r}\n  windows: {shown!r}")
    finally:
        for server in [*servers.values(), *small.values(), *quit.values()]:
            tmux(server, "kill-server")
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(KEYS)} keys, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
