#!/usr/bin/env python3
"""Sums libFuzzer's -print_coverage=1 output (one line per instrumented function, with the edges
it covered of those it has) by part of the program: ReadStat's SAS parsers, the rest of
ReadStat that reading takes, and our own conversion code. Reads the output on stdin.

Usage: edge_coverage.py sas7bdat|xpt|sas7bcat [--files] < output-of-print_coverage
"""

import re
import sys
from collections import defaultdict

LINE = re.compile(r"^(UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) .* (\S+):\d+$")

# ReadStat's sources that take part in reading each format. Its writers, the catalog (sas7bcat)
# reader and the other format's parser are linked but never reached, so they are left out.
SAS_PARSERS = {
    "sas7bdat": {"readstat_sas7bdat_read.c", "readstat_sas.c", "readstat_sas_rle.c"},
    "xpt": {"readstat_xport_read.c", "readstat_xport.c", "readstat_sas.c", "ieee.c"},
    "sas7bcat": {"readstat_sas7bcat_read.c", "readstat_sas.c"},
}
READSTAT_SHARED = {
    "CKHashTable.c", "readstat_bits.c", "readstat_convert.c", "readstat_error.c",
    "readstat_io_unistd.c", "readstat_malloc.c", "readstat_metadata.c", "readstat_parser.c",
    "readstat_value.c", "readstat_variable.c",
}


def part_of(path, parsers):
    name = path.rsplit("/", 1)[-1]
    if "/readstat-source/" in path:
        if name in parsers:
            return "ReadStat SAS parsers"
        if name in READSTAT_SHARED:
            return "ReadStat shared code"
        return None
    if "/conversion/" in path:
        return "ours (conversion/)"
    return None


def main():
    arguments = sys.argv[1:]
    if not arguments or arguments[0] not in SAS_PARSERS:
        sys.exit(__doc__.strip().splitlines()[-1])
    parsers = SAS_PARSERS[arguments[0]]
    part = lambda path: part_of(path, parsers)
    per_file = defaultdict(lambda: [0, 0, 0, 0])  # covered edges, edges, covered functions, functions
    for line in sys.stdin:
        match = LINE.match(line.strip())
        if not match:
            continue
        path = match.group(4)
        if part(path) is None:
            continue
        entry = per_file[path]
        entry[0] += int(match.group(2))
        entry[1] += int(match.group(3))
        entry[2] += 0 if match.group(1) else 1
        entry[3] += 1
    if not per_file:
        sys.exit("edge_coverage: no coverage lines in the input")

    per_part = defaultdict(lambda: [0, 0, 0, 0])
    for path, entry in per_file.items():
        for i, count in enumerate(entry):
            per_part[part(path)][i] += count

    def row(label, entry):
        covered, edges, functions_hit, functions = entry
        share = 100.0 * covered / edges if edges else 0.0
        return f"  {label:<34} edges {covered:>6}/{edges:<6} {share:5.1f} %   functions {functions_hit:>4}/{functions}"

    print("  (libFuzzer's edges; the totals count the sanitizers' checks too, which no input should"
          " take, so the shares read low: make fuzz-coverage gives source-level figures)")
    for name in ("ReadStat SAS parsers", "ReadStat shared code", "ours (conversion/)"):
        if name in per_part:
            print(row(name, per_part[name]))
    if "--files" in arguments[1:]:
        print()
        for path in sorted(per_file, key=lambda p: (part(p), p)):
            print(row(path.split("/src/", 1)[-1] if "/readstat-source/" in path
                      else path.split("/conversion/", 1)[-1], per_file[path]))


if __name__ == "__main__":
    main()
