#!/usr/bin/env python3
"""Turns a terminal screen captured with its colours (tmux capture-pane -e -p) into an SVG."""
import html
import re
import sys

# The usual VGA palette, in ANSI order.
PALETTE = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
           "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"]
# Then xterm's 256-colour palette: a 6 x 6 x 6 cube (brown, 130, is #af5f00) and 24 greys.
LEVELS = [0, 95, 135, 175, 215, 255]
PALETTE += ["#%02x%02x%02x" % (LEVELS[i // 36], LEVELS[i // 6 % 6], LEVELS[i % 6]) for i in range(216)]
PALETTE += ["#%02x%02x%02x" % ((8 + 10 * i,) * 3) for i in range(24)]
DEFAULT_FG, DEFAULT_BG = 7, 0
CELL_W, CELL_H, FONT = 9, 18, 15
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def apply(codes, state):
    fg, bg, bold, reverse = state
    values = [int(v) if v else 0 for v in codes.split(";")] if codes else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            fg, bg, bold, reverse = DEFAULT_FG, DEFAULT_BG, False, False
        elif v == 1:
            bold = True
        elif v == 22:
            bold = False
        elif v == 7:
            reverse = True
        elif v == 27:
            reverse = False
        elif 30 <= v <= 37:
            fg = v - 30
        elif 90 <= v <= 97:
            fg = v - 90 + 8
        elif v == 39:
            fg = DEFAULT_FG
        elif 40 <= v <= 47:
            bg = v - 40
        elif 100 <= v <= 107:
            bg = v - 100 + 8
        elif v == 49:
            bg = DEFAULT_BG
        elif v in (38, 48) and i + 2 < len(values) and values[i + 1] == 5:
            if values[i + 2] < len(PALETTE):
                if v == 38:
                    fg = values[i + 2]
                else:
                    bg = values[i + 2]
            i += 2
        i += 1
    return fg, bg, bold, reverse


def parse(text, columns, rows):
    state = (DEFAULT_FG, DEFAULT_BG, False, False)
    screen = []
    for line in text.split("\n")[:rows]:
        cells = []
        pos = 0
        for match in SGR.finditer(line):
            for ch in line[pos:match.start()]:
                cells.append((ch, state))
            state = apply(match.group(1), state)
            pos = match.end()
        for ch in line[pos:]:
            cells.append((ch, state))
        cells = cells[:columns]
        cells += [(" ", state)] * (columns - len(cells))
        screen.append(cells)
    while len(screen) < rows:
        screen.append([(" ", state)] * columns)
    return screen


def colours(state):
    fg, bg, bold, reverse = state
    if bold and fg < 8:
        fg += 8
    if reverse:
        fg, bg = bg, fg
    return PALETTE[fg], PALETTE[bg]


def render(screen, columns, rows):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{columns * CELL_W}" '
           f'height="{rows * CELL_H}" font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" '
           f'font-size="{FONT}">']
    for y, cells in enumerate(screen):
        x = 0
        while x < columns:
            fg, bg = colours(cells[x][1])
            end = x
            while end < columns and colours(cells[end][1]) == (fg, bg):
                end += 1
            out.append(f'<rect x="{x * CELL_W}" y="{y * CELL_H}" width="{(end - x) * CELL_W}" '
                       f'height="{CELL_H}" fill="{bg}"/>')
            text = "".join(ch for ch, _ in cells[x:end])
            if text.strip():
                out.append(f'<text x="{x * CELL_W}" y="{y * CELL_H + CELL_H - 5}" fill="{fg}" '
                           f'textLength="{(end - x) * CELL_W}" lengthAdjust="spacing" '
                           f'xml:space="preserve">{html.escape(text)}</text>')
            x = end
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    sys.stdout.write(render(parse(sys.stdin.read(), columns, rows), columns, rows))


if __name__ == "__main__":
    main()
