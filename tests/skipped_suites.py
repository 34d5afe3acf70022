#!/usr/bin/python3
"""Prints, in one line, which test suites of a CTest run were skipped and why, so that
"100% tests passed" is not read as every suite having run.

Usage: skipped_suites.py RESULTS.xml   (the file of ctest --output-junit)
A suite that skips prints its reason on a line starting "SKIPPED: "; suites that give the same
reason are named together. Prints nothing when no suite was skipped; always exits 0.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def skipped(results):
    reasons = {}
    for case in results.iter("testcase"):
        if case.find("skipped") is None:
            continue
        found = re.search(r"^SKIPPED: (.*)$", case.findtext("system-out") or "", re.M)
        reasons.setdefault(found.group(1).strip() if found else "no reason given", []).append(case.get("name"))
    return reasons


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    try:
        reasons = skipped(ElementTree.parse(argv[1]))
    except (OSError, ElementTree.ParseError):
        return 0
    if reasons:
        count = sum(map(len, reasons.values()))
        parts = [f"{', '.join(names)}: {reason}" for reason, names in reasons.items()]
        print(f"Skipped {count} suite{'s' if count != 1 else ''}: {'; '.join(parts)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
