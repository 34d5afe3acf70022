#!/usr/bin/env python3
"""Prints, for each function named by one of NAMES (a name, or its last parts such as
Class::member), how often the inputs called it and how much of it they covered: code regions
entered, and branch outcomes taken. Reads `llvm-cov export` JSON on stdin.

Usage: coverage_functions.py NAME... < export.json
"""

import json
import re
import subprocess
import sys

CODE_REGION = 0  # llvm-cov's kind for a region of code (others are expansions, skipped, gaps)


def main():
    names = sys.argv[1:]
    if not names:
        sys.exit(__doc__.strip().splitlines()[-1])
    functions = json.load(sys.stdin)["data"][0]["functions"]
    demangled = subprocess.run(["c++filt"], input="\n".join(f["name"] for f in functions),
                               capture_output=True, text=True, check=True).stdout.splitlines()
    print(f"  {'function':<58} {'calls':>9}  {'regions':>9}  {'branch outcomes':>9}")
    for wanted in names:
        found = False
        for function, name in zip(functions, demangled):
            plain = re.sub(r"^[\w.+-]+\.(c|cpp):", "", name)  # local functions name their file first
            plain = plain.replace("(anonymous namespace)::", "")
            base = plain.split("(", 1)[0]
            if base != wanted and not base.endswith("::" + wanted):
                continue
            label = base + (" (its lambda)" if "::$_" in plain else "")
            found = True
            regions = [r for r in function["regions"] if r[7] == CODE_REGION]
            covered = sum(1 for r in regions if r[4] > 0)
            outcomes = 2 * len(function["branches"])
            taken = sum((b[4] > 0) + (b[5] > 0) for b in function["branches"])
            print(f"  {label:<58} {function['count']:>9}  {covered:>4}/{len(regions):<4}  "
                  f"{taken:>4}/{outcomes:<4}")
        if not found:
            print(f"  {wanted:<58} {'not in the build':>9}")


if __name__ == "__main__":
    main()
