#!/usr/bin/python3
"""Runs the speed and memory benchmark behind `make bench` and prints a plain text table.

For each input (ROWS records, .sas7bdat and .xpt) the tools run in rounds, in a rotating
order so that none always runs first: quillmont-convert, the readstat command, pandas with
xlsxwriter, and the two floors (ReadStat parsing alone; deflating our own sheet XML at our
writer's level). Each figure is the median over the rounds: wall time, the child's peak
resident memory, and the workbook's size, with ours divided by each (ours/x) so that the
targets read directly (e.g. wall ours/readstat <= 0.33).

Inputs are generated once per generator source and kept between runs.
"""
import argparse
import shlex
import datetime
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3"


def measure(command):
    """Runs command; returns (wall seconds, peak resident memory in bytes, stdout)."""
    # GNU time reports the child's own peak: a child forked from this runner would start
    # with the runner's memory counted in its peak (it survives exec).
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *map(str, command)],
                              capture_output=True, text=True)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"bench: {' '.join(map(str, command))} failed ({done.returncode}):\n{done.stderr}")
        return wall, int(peak.read().split()[-1]) * 1024, done.stdout


def writer_level(bin_dir):
    """The deflate level the workbook writer is built with, as the build reports it."""
    return int(subprocess.run([bin_dir / "bench-deflate-only", "--level"], capture_output=True, text=True,
                              check=True).stdout)


def inputs(data_dir, generator, rows_list, formats):
    """The input files, made when missing; a changed generator source gets fresh ones."""
    digest = hashlib.sha256((ROOT / "bench/make_input.cpp").read_bytes()).hexdigest()[:12]
    folder = data_dir / digest
    if data_dir.exists():
        for old in data_dir.iterdir():
            if old != folder:
                shutil.rmtree(old)
    folder.mkdir(parents=True, exist_ok=True)
    files = []
    for rows in rows_list:
        for fmt in formats:
            path = folder / f"rows{rows}.{fmt}"
            if not path.exists():
                print(f"bench: generating {path.name}", file=sys.stderr, flush=True)
                # Written under another name first, so an interrupted run leaves no input that looks whole.
                partial = folder / f"partial-{path.name}"
                measure([generator, rows, partial])
                partial.rename(path)
            files.append((rows, path))
    return files


def machine_line():
    model = ""
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    now = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    return f"{now}, {os.cpu_count()} cores ({model}), shared with other work: expect noise"


def ratio(ours, other):
    # Three decimals: the targets (0.05 of pandas' time, say) must read without rounding.
    return f"{ours / other:.3f}" if other else "-"


def bench_input(rows, path, runs, bin_dir, out_dir, level, convert_args):
    stem = path.stem
    ours_dir = out_dir / "quillmont"
    ours_dir.mkdir(parents=True, exist_ok=True)
    ours_xlsx = ours_dir / f"{stem}.xlsx"
    readstat_xlsx = out_dir / f"readstat-{stem}.xlsx"
    pandas_xlsx = out_dir / f"pandas-{stem}.xlsx"
    sheet_xml = out_dir / f"sheet1-{stem}.{path.suffix[1:]}.xml"

    # One conversion ahead of the rounds: it warms the page cache and gives the XML for the
    # deflate floor, the sheet and the shared strings that hold its texts.
    measure([bin_dir / "quillmont-convert", *convert_args, "-o", ours_dir, path])
    with zipfile.ZipFile(ours_xlsx) as z, open(sheet_xml, "wb") as dst:
        for part in ("xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"):
            if part in z.namelist():
                with z.open(part) as src:
                    shutil.copyfileobj(src, dst, 1 << 20)

    tools = [
        ("quillmont-convert", [bin_dir / "quillmont-convert", *convert_args, "-o", ours_dir, path], ours_xlsx),
        ("readstat", ["readstat", path, readstat_xlsx], readstat_xlsx),
        ("pandas+xlsxwriter", [PYTHON, ROOT / "bench/pandas_convert.py", path, pandas_xlsx], pandas_xlsx),
        ("floor: parse only", [bin_dir / "bench-parse-only", path], None),
        (f"floor: deflate L{level}", [bin_dir / "bench-deflate-only", level, sheet_xml], None),
    ]
    results = {name: [] for name, _, _ in tools}
    for round_index in range(runs):
        shift = round_index % len(tools)
        for name, command, output in tools[shift:] + tools[:shift]:
            if output is not None and output.exists():
                output.unlink()
            wall, peak, stdout = measure(command)
            size = output.stat().st_size if output is not None else None
            if name.startswith("floor: deflate"):
                size = int(stdout.split()[0])
            results[name].append((wall, peak, size))
            print(f"bench: {path.name} round {round_index + 1}/{runs}: {name} {wall:.2f} s "
                  f"{peak / 2**20:.0f} MiB", file=sys.stderr, flush=True)

    medians = {name: tuple(statistics.median(r[i] for r in runs_) if runs_[0][i] is not None else None
                           for i in range(3))
               for name, runs_ in results.items()}
    parse, deflate = medians["floor: parse only"], medians[f"floor: deflate L{level}"]
    medians["floor: parse + deflate"] = (parse[0] + deflate[0], None, None)

    lines = [f"{path.name}: {rows:,} rows, {path.stat().st_size / 1e6:.1f} MB; "
             f"our sheet XML {sheet_xml.stat().st_size / 1e6:.1f} MB; median of {runs} runs"]
    ours = medians["quillmont-convert"]
    for name, (wall, peak, size) in medians.items():
        floor = name.startswith("floor")
        lines.append((
            f"  {name:<24}{wall:>8.2f}{ratio(ours[0], wall):>8}"
            + (f"{peak / 2**20:>10.0f}{ratio(ours[1], peak):>8}" if not floor else f"{'':>18}")
            + (f"{size / 1e6:>10.1f}{ratio(ours[2], size):>8}" if size is not None else "")).rstrip())
    sheet_xml.unlink()
    return lines


def bench_split(data_dir, generator, bin_dir, out_dir, runs):
    """A table longer than a sheet, written with --split-rows over two sheets, against one
    that fits a sheet, of the same shape: the peak memory may grow with the records, no more."""
    files = dict(inputs(data_dir, generator, [1000000, 1100000], ["sas7bdat"]))
    fitting, longer = files[1000000], files[1100000]
    split_dir = out_dir / "split"
    split_dir.mkdir(parents=True, exist_ok=True)
    results = {"1,000,000 records, one sheet": [], "1,100,000 records, --split-rows": []}
    for round_index in range(runs):
        for name, command in (("1,000,000 records, one sheet", [bin_dir / "quillmont-convert", "-o", split_dir, fitting]),
                              ("1,100,000 records, --split-rows",
                               [bin_dir / "quillmont-convert", "--split-rows", "-o", split_dir, longer])):
            wall, peak, _ = measure(command)
            results[name].append((wall, peak))
            print(f"bench: split round {round_index + 1}/{runs}: {name} {wall:.2f} s {peak / 2**20:.0f} MiB",
                  file=sys.stderr, flush=True)
    with zipfile.ZipFile(split_dir / "rows1100000.xlsx") as z:
        sheets = sum(1 for name in z.namelist() if name.startswith("xl/worksheets/"))
    lines = [f"split rows: rows1100000.sas7bdat on {sheets} sheets against rows1000000.sas7bdat on one; "
             f"median of {runs} runs; target peak ratio <= 1.15"]
    base = None
    for name, runs_ in results.items():
        wall = statistics.median(r[0] for r in runs_)
        peak = statistics.median(r[1] for r in runs_)
        base = base or (wall, peak)
        lines.append(f"  {name:<34}{wall:>8.2f}{ratio(wall, base[0]):>8}{peak / 2**20:>10.0f}{ratio(peak, base[1]):>8}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build-release")
    parser.add_argument("--rows", default="100000:5,1000000:3",
                        help="comma-separated ROWS:RUNS (default %(default)s)")
    parser.add_argument("--formats", default="sas7bdat,xpt")
    parser.add_argument("--split-runs", type=int, default=3,
                        help="runs of the split-rows case, 0 for none (default %(default)s)")
    parser.add_argument("--convert-args", default="",
                        help="options for quillmont-convert, as one string (\"--display sas\")")
    args = parser.parse_args()

    plan = {int(rows): int(runs) for rows, runs in (item.split(":") for item in args.rows.split(","))}
    bin_dir = args.build_dir.resolve() / "bin"
    out_dir = args.build_dir.resolve() / "bench-out"
    out_dir.mkdir(parents=True, exist_ok=True)
    level = writer_level(bin_dir)
    files = inputs(args.build_dir.resolve() / "bench-data", bin_dir / "bench-make-input", plan,
                   args.formats.split(","))

    table = [f"make bench: {machine_line()}",
             f"quillmont-convert {args.convert_args + ' ' if args.convert_args else ''}Release build, "
             f"libdeflate level {level}; ours/x = our figure divided by that row's",
             "floors: parse only = ReadStat, file mapped, no-op value handler; deflate = our sheet XML (with its",
             f"shared strings) in 1 MiB pieces through libdeflate level {level} with CRC-32 on one core",
             "",
             f"  {'tool':<24}{'wall s':>8}{'ours/x':>8}{'peak MiB':>10}{'ours/x':>8}{'xlsx MB':>10}{'ours/x':>8}"]
    for rows, path in files:
        table.append("")
        table += bench_input(rows, path, plan[rows], bin_dir, out_dir, level, shlex.split(args.convert_args))
    if args.split_runs > 0:
        table.append("")
        table += bench_split(args.build_dir.resolve() / "bench-data", bin_dir / "bench-make-input", bin_dir, out_dir,
                             args.split_runs)
    text = "\n".join(table) + "\n"
    (out_dir / "table.txt").write_text(text)
    print(text, end="")


if __name__ == "__main__":
    main()
