#!/usr/bin/python3
"""Prints, in one line, which test suites of a CTest run were skipped and why, and in a second
the cases that suites which ran skipped, so that "100% tests passed" is not read as every test
having run.

Usage: skipped_suites.py RESULTS.xml   (the file of ctest --output-junit)
A suite that skips prints its reason on a line starting "SKIPPED: "; a QtTest case that skips,
on a line starting "SKIP   : " and its name. Suites that give the same reason are named
together. Prints nothing when nothing was skipped; always exits 0.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def skipped(results):
    """The suites skipped, and the suites whose cases skipped, each by reason."""
    suites, cases = {}, {}
    for case in results.iter("testcase"):
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            found = re.search(r"^SKIPPED: (.*)$", output, re.M)
            suites.setdefault(found.group(1).strip() if found else "no reason given", []).append(case.get("name"))
            continue
        for reason in re.findall(r"^SKIP +: \S+?\(.*?\) (.*)$", output, re.M):
            names = cases.setdefault(reason.strip(), [])
            if case.get("name") not in names:
                names.append(case.get("name"))
    return suites, cases


def line(what, reasons):
    count = len({name for names in reasons.values() for name in names})
    parts = [f"{', '.join(names)}: {reason}" for reason, names in reasons.items()]
    return f"{what} {count} suite{'s' if count != 1 else ''}: {'; '.join(parts)}"


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    try:
        suites, cases = skipped(ElementTree.parse(argv[1]))
    except (OSError, ElementTree.ParseError):
        return 0
    if suites:
        print(line("Skipped", suites))
    if cases:
        print(line("Skipped cases in", cases))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
