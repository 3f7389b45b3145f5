#!/usr/bin/env python3
"""Lists the functions that an editor session runs, as a linker script that puts them first.

hot_code.py CREASE GAME_DIR > cmake/hot_code.ld

Runs CREASE under callgrind in a pseudo-terminal on GAME_DIR twice: a start on the directory named
on the command line, with moves through every window (what every run does), then a start in the
directory itself and a session that changes, undoes and redoes a skill, finds a player and shows
the help. The functions of the binary that ran are written, the first session's before the
second's and each session's by name (callgrind's profile does not keep the order they ran in, and
by name the file comes out the same each time), each as its section of -ffunction-sections
(.text.NAME, or .text.startup.NAME for main and the static constructors, which the compiler keeps
apart). Functions of the shared libraries are not the binary's and are left out.
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios

DOWN, UP, RIGHT, LEFT = b"\x1b[B", b"\x1b[A", b"\x1b[C", b"\x1b[D"
F1 = b"\x1bOP"

# A start and Down, Up and Right in each of the four windows, as the benchmark's cases press them.
MOVES = ([DOWN] * 4 + [UP] * 2 + [RIGHT]) * 3 + [DOWN] * 4 + [UP] * 2 + [LEFT] * 3 + [DOWN] * 3
# Editing: a skill stepped on and back (each a save), undone and redone, the list of changes, a
# search, and the help's two pages.
EDITS = ([RIGHT, RIGHT, DOWN, DOWN, DOWN, DOWN, b"+", b"-", b"u", b"\x12", b"l", b" ", LEFT,
          LEFT, b"/", b"a", b"\r", b"n", F1, b" ", b" "])


def drain(fd, quiet):
    """Reads what the program writes until it has been quiet for `quiet` seconds."""
    while select.select([fd], [], [], quiet)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


def session(crease, game, keys, out, named):
    """Runs crease under callgrind in a terminal of 80x25 in game (named on the command line, or
    the current directory), presses keys, and ends it."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(game)
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.execvp("valgrind", ["valgrind", "--tool=callgrind", "--demangle=no",
                               "--callgrind-out-file=" + out, crease] + ([game] if named else []))
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    select.select([fd], [], [], 60.0)  # the first screen, which callgrind makes slow to come
    drain(fd, 2.0)
    for key in keys:
        os.write(fd, key)
        drain(fd, 0.3)
    drain(fd, 2.0)
    os.kill(pid, signal.SIGTERM)  # the editor ends as on a hangup; callgrind writes its file
    drain(fd, 2.0)
    os.waitpid(pid, 0)


def functions_run(profile, binary):
    """The functions of binary that ran, in a callgrind profile."""
    names, objects, order = {}, {}, []
    current = None
    with open(profile) as f:
        for line in f:
            m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            kind, number, name = m.groups()
            table = objects if kind.endswith("ob") else names
            if name:
                table[number] = name
            if kind == "ob":
                current = objects[number]
            elif kind == "fn" and current == binary:
                order.append(names[number])
    # Only a symbol's own name makes a section name: not callgrind's "0x…" or "(below main)".
    seen, result = set(), []
    for name in order:
        if re.match(r"^[A-Za-z_.$][\w.$]*$", name) and name not in seen:
            seen.add(name)
            result.append(name)
    return result


def main():
    crease, game = os.path.realpath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        first, second = os.path.join(scratch, "moves.out"), os.path.join(scratch, "edits.out")
        session(crease, game, MOVES, first, True)
        moves = sorted(functions_run(first, crease))
        session(crease, game, EDITS, second, False)
        edits = sorted(set(functions_run(second, crease)) - set(moves))
    if len(moves) < 50:
        sys.exit("hot_code.py: only %d functions ran: did the editor start?" % len(moves))
    print("/* The functions that a start and moves through the windows run, then those of editing,")
    print("   each by name: made by scripts/hot-code, which says why. */")
    print("SECTIONS {")
    print("  .text.first : {")
    print("    *crt1.o(.text) *crtbegin*.o(.text)")  # the C runtime's start, before main
    for name in moves + edits:
        sections = [".text." + name, ".text.startup." + name]
        # A complete-object constructor or destructor (C1, D1) is often an alias of the
        # base-object one (C2, D2), whose name the section takes.
        alias = re.sub(r"([CD])1([EI])", r"\g<1>2\g<2>", name)
        if alias != name:
            sections.append(".text." + alias)
        print("    *(%s)" % " ".join(sections))
    print("  }")
    print("} INSERT BEFORE .text;")


if __name__ == "__main__":
    main()
