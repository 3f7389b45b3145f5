#!/usr/bin/env python3
"""Runs the README's worked example of the commands, line by line, on a sample game.

Usage: readme_example.py README CREASE CREASE_SAMPLE

Each "$ " line of the example runs in bash in the game's directory, with crease on the PATH;
what it prints (standard output and standard error together) must be the lines shown under it.
The names of backup runs are times, so any run name matches any other.
"""
import os
import re
import subprocess
import sys
import tempfile

RUN_NAME = re.compile(r"\b\d{8}-\d{6}(-\d{4})?\b")


def example(readme):
    """The indented block that follows the paragraph opening "A worked example"."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("A worked example"))
    while not lines[start].startswith("    $ "):
        start += 1
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return block


def main():
    readme, crease, sample = sys.argv[1:4]
    steps = []  # (command, the lines shown for it)
    for line in example(readme):
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    if len(steps) < 6:
        print(f"the example has only {len(steps)} commands")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        game = os.path.join(tmp, "game")
        subprocess.run([sample, game], check=True, capture_output=True)
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(crease), os.path.join(bin_dir, "crease"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
        for command, shown in steps:
            done = subprocess.run(["bash", "-c", command], cwd=game, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            printed = done.stdout.decode("utf-8").splitlines()
            if done.returncode != 0:
                print(f"$ {command}\n  exit status {done.returncode}")
                failures += 1
            if [RUN_NAME.sub("RUN", l) for l in printed] != [RUN_NAME.sub("RUN", l) for l in shown]:
                print(f"$ {command}\n  shows:  {shown}\n  prints: {printed}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
