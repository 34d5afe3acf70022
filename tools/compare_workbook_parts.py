#!/usr/bin/python3
"""Converts the same inputs with two builds of quillmont-convert and compares the workbooks
part by part: every zip entry's content must be byte for byte the same (the document's
created and modified times, and the time of the conversion that Contents records, aside), whatever order the entries come in.

Usage: compare_workbook_parts.py BEFORE_CONVERT AFTER_CONVERT INPUT... [-- OPTION...]
INPUT may be a folder: its .sas7bdat and .xpt files, at any depth. Options after "--" go to
both runs (e.g. -- --header both --missing codes). Prints one line per input that differs
and a summary; exits 1 when any differs or fails in one build only.
"""
import datetime
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

TIMES = re.compile(rb"(<dcterms:(?:created|modified)[^>]*>)[^<]*(<)")
# A time as Contents writes it; the time of the conversion itself differs between the runs.
STAMP = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")
STARTED = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=2)


def without_run_times(part):
    def replace(match):
        stamp = datetime.datetime.strptime(match.group().decode(), "%Y-%m-%d %H:%M:%S UTC")
        return b"(conversion time)" if stamp.replace(tzinfo=datetime.timezone.utc) >= STARTED else match.group()
    return STAMP.sub(replace, part)


def inputs(paths):
    for path in map(Path, paths):
        if path.is_dir():
            yield from sorted(p for p in path.rglob("*") if p.suffix.lower() in (".sas7bdat", ".xpt"))
        else:
            yield path


def parts(workbook):
    with zipfile.ZipFile(workbook) as package:
        return {name: without_run_times(TIMES.sub(rb"\1\2", package.read(name))) for name in package.namelist()}


def convert(program, source, folder, options):
    # "-o ." from within the folder: Contents records the options given, which must not
    # differ by the temporary folder's name.
    done = subprocess.run([Path(program).resolve(), *options, "-o", ".", source.resolve()], capture_output=True,
                          text=True, cwd=folder)
    workbook = Path(folder) / (source.stem + ".xlsx")
    return (parts(workbook) if done.returncode == 0 else None), done.stderr.strip()


def main(argv):
    options = argv[argv.index("--") + 1:] if "--" in argv else []
    argv = argv[:argv.index("--")] if "--" in argv else argv
    if len(argv) < 3:
        sys.exit(__doc__)
    before, after, *paths = argv
    compared = differing = 0
    for source in inputs(paths):
        with tempfile.TemporaryDirectory() as old, tempfile.TemporaryDirectory() as new:
            old_parts, old_error = convert(before, source, old, options)
            new_parts, new_error = convert(after, source, new, options)
        compared += 1
        if old_parts is None and new_parts is None:
            if old_error != new_error:
                differing += 1
                print(f"{source}: failed differently:\n  before: {old_error}\n  after:  {new_error}")
            continue
        if old_parts is None or new_parts is None:
            differing += 1
            print(f"{source}: failed only {'before' if old_parts is None else 'after'}: {old_error or new_error}")
            continue
        changed = sorted(name for name in old_parts.keys() | new_parts.keys()
                         if old_parts.get(name) != new_parts.get(name))
        if changed:
            differing += 1
            print(f"{source}: parts differ: {', '.join(changed)}")
    print(f"compared {compared} inputs with options {options or 'none'}: {differing} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
