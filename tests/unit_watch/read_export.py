#!/usr/bin/env python3
"""Reads an exported server list the way other programs do (Python's csv and
json readers) and prints what they saw as one JSON object: {"csv": rows,
"json": value}. Usage: read_export.py LIST.csv LIST.json"""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
with open(sys.argv[2], encoding="utf-8") as f:
    data = json.load(f)
print(json.dumps({"csv": rows, "json": data}))
