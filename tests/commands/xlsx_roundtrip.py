#!/usr/bin/env python3
"""Reads and edits crease's workbook export with openpyxl, as a spreadsheet user's program would.

Usage: xlsx_roundtrip.py check CREASE CREASE_SAMPLE
       xlsx_roundtrip.py edit IN.xlsx EDITED.xlsx TYPED.xlsx

check: makes the sample league, renames three players and a team to texts that spreadsheets
retype (007, 1/2, =SUM(A1:A3), 07) or read as an escape (_x0041_) through a CSV import, exports the workbook, and checks it
against the CSV export: the same header and rows, text columns as string cells in the Text
format (the cells and the columns), numbers as numbers, empty slots blank, the drop-down lists
and whole-number rules, the bold frozen header, raw and team_raw last in grey with a note, and
the sheet About.

edit: opens IN, and saves in EDITED the workbook with one skill and one name changed (team
slot 2, player slot 1: batting to 7 or 3, the name to "Zoé Brindle"), and in TYPED one with a
number and a date put into the name cells of team slot 2's players 1 and 2, as a spreadsheet
does when those columns are not Text. It prints the lines of the changed rows.
"""
import csv
import datetime
import io
import os
import subprocess
import sys
import tempfile

import openpyxl

TEXT_COLUMNS = {"team_name", "team_abbr", "name", "player_type", "handedness", "fielding_pos",
                "keeper", "bowling_type", "team_raw", "raw"}
CODE_COLUMNS = ("player_type", "handedness", "fielding_pos", "keeper", "bowling_type")
SKILLS = ("speed", "acceleration", "stamina", "precision", "strength", "batting", "bowling",
          "fielding")
RETYPED = ("007", "1/2", "=SUM(A1:A3)", "_x0041_")

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def unguarded(text):
    """The CSV export puts an apostrophe before a text that a spreadsheet would take for a
    formula; the workbook holds the text itself."""
    rest = text[1:].lstrip("'")
    return text[1:] if text.startswith("'") and rest[:1] in ("=", "+", "-", "@", "\t", "\r") \
        else text


def csv_rows(crease, game):
    out = subprocess.run([crease, "export", "--no-bom", game], check=True,
                         capture_output=True).stdout.decode("utf-8")
    return [[unguarded(cell) for cell in row] for row in csv.reader(io.StringIO(out, newline=""))]


def rename_for_spreadsheets(crease, game):
    """Team 1's abbreviation and its first players' names become texts that a spreadsheet
    would retype or unescape, through crease's own CSV import."""
    rows = csv_rows(crease, game)
    header = rows[0]
    name, abbr = header.index("name"), header.index("team_abbr")
    for i, text in enumerate(RETYPED):
        rows[1 + i][name] = text
    for row in rows[1:17]:
        row[abbr] = "07"
    text = io.StringIO(newline="")
    csv.writer(text, lineterminator="\r\n").writerows(rows)
    subprocess.run([crease, "import", "-", game], input=text.getvalue().encode("utf-8"),
                   check=True, capture_output=True)


def check_validations(sheet, header, last_row):
    rules = {}
    for rule in sheet.data_validations.dataValidation:
        for cells in str(rule.sqref).split():
            rules[cells] = rule
    for column, name in enumerate(header):
        letter = openpyxl.utils.get_column_letter(column + 1)
        rule = rules.get(f"{letter}2:{letter}{last_row}")
        if name in CODE_COLUMNS:
            expect(rule is not None and rule.type == "list", f"{name}: no drop-down list")
            if rule is not None:
                words = rule.formula1.strip('"').split(",")
                expect(len(words) >= 2 and all(words), f"{name}: list {rule.formula1}")
        elif name in SKILLS or name == "team_emblem":
            most = "10" if name in SKILLS else "15"
            expect(rule is not None and rule.type == "whole" and rule.operator in (None, "between")
                   and rule.formula1 == "0" and rule.formula2 == most,
                   f"{name}: no whole-number rule 0-{most}")
            if rule is not None:
                words = "A skill" if name in SKILLS else "An emblem"
                expect(rule.error == f"{words} is a whole number from 0 to {most}",
                       f"{name}: error text {rule.error!r}")
        else:
            expect(rule is None, f"{name}: a rule it should not have")


def check(crease, sample):
    with tempfile.TemporaryDirectory() as tmp:
        game = os.path.join(tmp, "game")
        subprocess.run([sample, game], check=True, capture_output=True)
        rename_for_spreadsheets(crease, game)
        rows = csv_rows(crease, game)
        path = os.path.join(tmp, "league.xlsx")
        subprocess.run([crease, "export", "-o", path, game], check=True)
        book = openpyxl.load_workbook(path)

    expect(book.sheetnames == ["League", "About"], f"sheets {book.sheetnames}")
    sheet = book["League"]
    header = rows[0]
    got_header = [cell.value for cell in sheet[1]]
    expect(got_header == header, f"header {got_header}")
    expect(header[-2:] == ["team_raw", "raw"], "raw and team_raw are not last")
    expect(all(cell.font.b for cell in sheet[1]), "the header is not bold")
    expect(sheet.freeze_panes == "A2", f"frozen at {sheet.freeze_panes}")
    expect(sheet.max_row == len(rows), f"{sheet.max_row} rows, the CSV {len(rows)}")

    for r, row in enumerate(rows[1:], start=2):
        for c, (name, text) in enumerate(zip(header, row), start=1):
            cell = sheet.cell(row=r, column=c)
            where = f"{cell.coordinate} ({name})"
            if text == "":
                expect(cell.value is None, f"{where}: {cell.value!r} in an empty slot")
            elif name in TEXT_COLUMNS:
                # openpyxl, as spreadsheets do, reads the escaped underscore of _x005F_x0041_
                # as "_", so its value is the text that a spreadsheet shows.
                expect(cell.data_type == "s" and cell.value == text,
                       f"{where}: {cell.value!r} ({cell.data_type}), the CSV {text!r}")
                expect(cell.number_format == "@", f"{where}: format {cell.number_format}")
            else:
                expect(cell.data_type == "n" and cell.value == int(text),
                       f"{where}: {cell.value!r} ({cell.data_type}), the CSV {text!r}")
    for i, text in enumerate(RETYPED):
        value = sheet.cell(row=2 + i, column=header.index("name") + 1).value
        expect(value == text, f"{text} was not kept: {value}")

    for c, name in enumerate(header, start=1):
        letter = openpyxl.utils.get_column_letter(c)
        dimension = sheet.column_dimensions[letter]
        if name in TEXT_COLUMNS:
            expect(dimension.number_format == "@", f"column {name}: format {dimension.number_format}")
        longest = max(len(row[c - 1]) for row in rows)
        expect(dimension.width >= min(longest, 100), f"column {name}: {dimension.width} wide")
    for name, size in (("team_raw", "31"), ("raw", "37")):
        c = header.index(name) + 1
        note = sheet.cell(row=1, column=c).comment
        expect(note is not None and f"{size} bytes" in note.text, f"{name}: note {note}")
        color = sheet.cell(row=2, column=c).font.color
        expect(color is not None and color.rgb == "FF808080", f"{name}: not grey")
    check_validations(sheet, header, len(rows))

    about = " ".join(str(cell.value) for cell in book["About"]["A"] if cell.value)
    expect("crease import league.xlsx" in about, "About does not say how to import")


def find_row(sheet, team, player):
    header = [cell.value for cell in sheet[1]]
    team_column, player_column = header.index("team_slot"), header.index("player_slot")
    for row in sheet.iter_rows(min_row=2):
        if row[team_column].value == team and row[player_column].value == player:
            return header, row
    raise SystemExit(f"no row for team {team} player {player}")


def edit(source, edited, typed):
    book = openpyxl.load_workbook(source)
    sheet = book["League"]
    header, row = find_row(sheet, 2, 1)
    batting = row[header.index("batting")]
    batting.value = 3 if batting.value == 7 else 7
    row[header.index("name")].value = "Zoé Brindle"
    book.save(edited)
    print(row[0].row)

    book = openpyxl.load_workbook(source)
    sheet = book["League"]
    header, row = find_row(sheet, 2, 1)
    row[header.index("name")].value = 7
    print(row[0].row)
    header, row = find_row(sheet, 2, 2)
    cell = row[header.index("name")]
    cell.value = datetime.date(2022, 1, 2)
    cell.number_format = "yyyy-mm-dd"
    book.save(typed)
    print(row[0].row)


def main():
    if sys.argv[1:2] == ["check"]:
        check(*sys.argv[2:4])
    elif sys.argv[1:2] == ["edit"]:
        edit(*sys.argv[2:5])
    else:
        raise SystemExit(__doc__)
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} faults in the workbook")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
