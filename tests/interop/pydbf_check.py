#!/usr/bin/env python3
"""Reads or writes a dBase table with python3-dbf for the interoperability test.

  pydbf_check.py read FILE ROWS.json    checks every value of FILE against ROWS
  pydbf_check.py write FILE ROWS.json   writes a new dBase III table (cp1250)

ROWS.json: {"fields": [[name, type, length, decimals], ...],
            "rows": [[value, ...], ...]}  with C as text, N as a decimal text,
D as "YYYY-MM-DD" and null for a blank field. Exit status 0 when all is well;
every difference is printed.
"""
import datetime
import decimal
import json
import sys

import dbf


def spec_of(fields):
    parts = []
    for name, kind, length, decimals in fields:
        if kind == "C":
            parts.append("%s C(%d)" % (name, length))
        elif kind == "N":
            parts.append("%s N(%d,%d)" % (name, length, decimals))
        elif kind == "D":
            parts.append("%s D" % name)
        else:
            raise SystemExit("unsupported field type " + kind)
    return "; ".join(parts)


def to_python(kind, value):
    if value is None:
        return None
    if kind == "C":
        return value
    if kind == "N":
        number = decimal.Decimal(value)
        return int(number) if number == number.to_integral_value() and "." not in value else float(number)
    if kind == "D":
        return datetime.date.fromisoformat(value)
    raise SystemExit("unsupported field type " + kind)


def same(kind, decimals, expected, actual):
    if kind == "C":
        text = (actual or "").rstrip(" ")
        return text == (expected or "")
    if kind == "N":
        if expected is None:
            return actual is None
        if actual is None:
            return False
        want = decimal.Decimal(expected)
        got = decimal.Decimal(repr(actual)).quantize(decimal.Decimal(1).scaleb(-decimals))
        return got == want
    if kind == "D":
        if expected is None:
            return actual is None or not actual
        return actual == datetime.date.fromisoformat(expected)
    return False


def read(path, data):
    table = dbf.Table(path)
    table.open(mode=dbf.READ_ONLY)
    problems = []
    try:
        if not table.codepage.name.startswith("cp1250"):
            problems.append("codepage %s, not cp1250" % table.codepage)
        names = [f.upper() for f in table.field_names]
        want_names = [f[0] for f in data["fields"]]
        if names != want_names:
            problems.append("fields %s, expected %s" % (names, want_names))
        for name, kind, length, decimals in data["fields"]:
            info = table.field_info(name.lower())
            if chr(info.field_type) != kind or info.length != length or (kind == "N" and info.decimal != decimals):
                problems.append("field %s is %s(%d,%d)" % (name, chr(info.field_type), info.length, info.decimal))
        if len(table) != len(data["rows"]):
            problems.append("%d rows, expected %d" % (len(table), len(data["rows"])))
        for i, (record, row) in enumerate(zip(table, data["rows"])):
            for (name, kind, _length, decimals), expected in zip(data["fields"], row):
                actual = record[name.lower()]
                if not same(kind, decimals, expected, actual):
                    problems.append("row %d %s: %r, expected %r" % (i, name, actual, expected))
    finally:
        table.close()
    for p in problems:
        print(p)
    return 1 if problems else 0


def write(path, data):
    table = dbf.Table(path, spec_of(data["fields"]), dbf_type="db3", codepage="cp1250")
    table.open(mode=dbf.READ_WRITE)
    try:
        for row in data["rows"]:
            table.append(tuple(to_python(f[1], v) for f, v in zip(data["fields"], row)))
    finally:
        table.close()
    return 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("read", "write"):
        print(__doc__)
        return 2
    with open(sys.argv[3], encoding="utf-8") as f:
        data = json.load(f)
    return read(sys.argv[2], data) if sys.argv[1] == "read" else write(sys.argv[2], data)


if __name__ == "__main__":
    sys.exit(main())
