#!/usr/bin/env python3
"""Validates crease's JSON exports against doc/crease-league.schema.json.

Usage: validate_schema.py CREASE CREASE_SAMPLE SCHEMA

Exports the sample league whole and one team of it, and a game of random bytes (names with
quotes, backslashes and every code page 437 character, codes out of range, files that end
inside a record), and checks each against the schema; then checks that documents that break it
are refused, so that a schema that takes anything fails.
"""
import json
import os
import random
import subprocess
import sys
import tempfile


def make_random_game(game, seed):
    rng = random.Random(seed)
    os.makedirs(os.path.join(game, "team"))
    lengths = {"stat.qvd": 5480 + 17, "team/team1.tm": 618, "team/team2.tm": 211,
               "team/team3.tm": 20, "team/team4.tm": 1336, "team/team5.tm": 999,
               "team/team6.tm": 1200}
    for name, length in lengths.items():
        with open(os.path.join(game, name), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(length)))

import jsonschema


def main():
    crease, sample, schema_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        game = tmp + "/game"
        subprocess.run([sample, game], check=True)
        noise = tmp + "/noise"
        make_random_game(noise, 12)
        for where, extra in ((game, []), (game, ["--team", "10"]), (noise, [])):
            out = subprocess.run([crease, "export", "--format", "json", *extra, where],
                                 check=True, capture_output=True).stdout
            document = json.loads(out.decode("utf-8"))
            errors = list(validator.iter_errors(document))
            for error in errors:
                print(f"export {where} {' '.join(extra)}: {error.json_path}: {error.message}")
            failures += len(errors)
        broken = [
            {"format": "crease-league", "version": 2, "teams": []},
            {"format": "crease-league", "version": 1, "teams": [{"team_slot": 25}]},
            {"format": "crease-league", "version": 1,
             "teams": [{"team_slot": 1, "players": [{"player_slot": 1, "keeper": "Yes"}]}]},
            {"format": "crease-league", "version": 1, "teams": [{"team_slot": 1, "colour": 1}]},
            {"format": "crease-league", "version": 1,
             "teams": [{"team_slot": 1, "players": [{"player_slot": 1, "raw": "00 " * 36}]}]},
            {"format": "crease-league", "version": 1,
             "teams": [{"team_slot": 1, "team_raw": "00 " * 31 + "0"}]},
        ]
        for document in broken:
            if validator.is_valid(document):
                print(f"the schema takes a broken document: {json.dumps(document)}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
