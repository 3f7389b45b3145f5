#!/usr/bin/env python3
"""Validates crease's JSON exports against doc/crease-league.schema.json.

Usage: validate_schema.py CREASE CREASE_SAMPLE SCHEMA

Exports the sample league whole and one team of it, and checks both against the schema; then
checks that documents that break it are refused, so that a schema that takes anything fails.
"""
import json
import subprocess
import sys
import tempfile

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
        for extra in ([], ["--team", "10"]):
            out = subprocess.run([crease, "export", "--format", "json", *extra, game],
                                 check=True, capture_output=True).stdout
            document = json.loads(out.decode("utf-8"))
            errors = list(validator.iter_errors(document))
            for error in errors:
                print(f"export {' '.join(extra)}: {error.json_path}: {error.message}")
            failures += len(errors)
        broken = [
            {"format": "crease-league", "version": 2, "teams": []},
            {"format": "crease-league", "version": 1, "teams": [{"team_slot": 25}]},
            {"format": "crease-league", "version": 1,
             "teams": [{"team_slot": 1, "players": [{"player_slot": 1, "keeper": "Yes"}]}]},
            {"format": "crease-league", "version": 1, "teams": [{"team_slot": 1, "colour": 1}]},
        ]
        for document in broken:
            if validator.is_valid(document):
                print(f"the schema takes a broken document: {json.dumps(document)}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
