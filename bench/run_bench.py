#!/usr/bin/python3
"""Runs the speed and memory benchmark behind `make bench` and prints a plain text table.

For each input (ROWS records, .sas7bdat and .xpt) the tools run in rounds, in a rotating
order so that none always runs first: quillmont-convert, the readstat command, pandas with
xlsxwriter, and the two floors (ReadStat parsing alone; deflating our own sheet XML at our
writer's level). Each figure is the median over the rounds: wall time, the child's peak
resident memory, and the workbook's size, with ours divided by each (ours/x) so that the
targets read directly (e.g. wall ours/readstat <= 0.33).

Then ours again with the cores held by taskset (2, 4 and 8 where the machine has them): wall
and CPU time beside the floor that many cores could reach (parsing, then the deflate floor
spread over them). Two cases of our own follow: a table longer than a sheet split over two, and values labelled
with the user formats of a catalog (--formats), against the same conversions without them.

Inputs and catalogs are generated once per generator source and kept between runs.
"""
import argparse
import collections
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


Run = collections.namedtuple("Run", "wall peak cpu stdout")


def measure(command):
    """Runs command; returns its Run: wall seconds, peak resident memory in bytes, CPU seconds
    (user and system), stdout."""
    # GNU time reports the child's own peak and times: a child forked from this runner would
    # start with the runner's memory counted in its peak (it survives exec).
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name, *map(str, command)],
                              capture_output=True, text=True)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"bench: {' '.join(map(str, command))} failed ({done.returncode}):\n{done.stderr}")
        peak, user, system = report.read().split()[-3:]
        return Run(wall, int(peak) * 1024, float(user) + float(system), done.stdout)


def writer_level(bin_dir):
    """The deflate level the workbook writer is built with, as the build reports it."""
    return int(subprocess.run([bin_dir / "bench-deflate-only", "--level"], capture_output=True, text=True,
                              check=True).stdout)


def data_folders(data_dir):
    """The folders of the generated inputs and catalogs, each named by its generator source's
    digest, so that a changed generator gets fresh files; any other folder is removed."""
    folders = {kind: data_dir / f"{kind}-{hashlib.sha256((ROOT / source).read_bytes()).hexdigest()[:12]}"
               for kind, source in (("inputs", "bench/make_input.cpp"), ("catalogs", "bench/make_catalog.cpp"))}
    if data_dir.exists():
        for old in data_dir.iterdir():
            if old not in folders.values():
                shutil.rmtree(old)
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)
    return folders


def generated(path, command):
    """path, made by command (given the path to write as its last argument) when missing."""
    if not path.exists():
        print(f"bench: generating {path.name}", file=sys.stderr, flush=True)
        # Written under another name first, so an interrupted run leaves no file that looks whole.
        partial = path.with_name(f"partial-{path.name}")
        measure([*command, partial])
        partial.rename(path)
    return path


def inputs(folder, generator, rows_list, formats):
    """The input files, made when missing."""
    return [(rows, generated(folder / f"rows{rows}.{fmt}", [generator, rows]))
            for rows in rows_list for fmt in formats]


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


def core_counts(wanted):
    """The counts of cores of `wanted` that this process may run on: taskset holds us to the first."""
    available = len(os.sched_getaffinity(0))
    return [n for n in wanted if n <= available]


def bench_input(rows, path, runs, bin_dir, out_dir, level, convert_args, cores):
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
            wall, peak, _, stdout = measure(command)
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

    # Ours on 2, 4, 8 cores: the cores in turn within each round, so that drift spreads evenly.
    allowed = sorted(os.sched_getaffinity(0))
    held = {n: [] for n in cores}
    for round_index in range(runs):
        for n in cores:
            if ours_xlsx.exists():
                ours_xlsx.unlink()
            cpus = ",".join(map(str, allowed[:n]))
            run = measure(["taskset", "-c", cpus, bin_dir / "quillmont-convert", *convert_args, "-o", ours_dir, path])
            held[n].append(run)
            print(f"bench: {path.name} round {round_index + 1}/{runs}: ours on {n} cores {run.wall:.2f} s "
                  f"CPU {run.cpu:.2f} s", file=sys.stderr, flush=True)

    lines = [f"{path.name}: {rows:,} rows, {path.stat().st_size / 1e6:.1f} MB; "
             f"our sheet XML {sheet_xml.stat().st_size / 1e6:.1f} MB; median of {runs} runs"]
    ours = medians["quillmont-convert"]
    for name, (wall, peak, size) in medians.items():
        floor = name.startswith("floor")
        lines.append((
            f"  {name:<24}{wall:>8.2f}{ratio(ours[0], wall):>8}"
            + (f"{peak / 2**20:>10.0f}{ratio(ours[1], peak):>8}" if not floor else f"{'':>18}")
            + (f"{size / 1e6:>10.1f}{ratio(ours[2], size):>8}" if size is not None else "")).rstrip())
    if cores:
        lines.append(f"  {'ours on N cores':<24}{'wall s':>8}{'CPU s':>8}{'peak MiB':>10}"
                     f"{'floor s':>9}{'wall/floor':>11}  (floor: parse only + deflate L{level} / N)")
        for n, runs_ in held.items():
            wall = statistics.median(r.wall for r in runs_)
            cpu = statistics.median(r.cpu for r in runs_)
            peak = statistics.median(r.peak for r in runs_)
            floor_wall = parse[0] + deflate[0] / n
            lines.append(f"  {f'{n} cores':<24}{wall:>8.2f}{cpu:>8.2f}{peak / 2**20:>10.0f}"
                         f"{floor_wall:>9.2f}{ratio(wall, floor_wall):>11}")
    sheet_xml.unlink()
    return lines


def alternating(case, commands, runs):
    """Runs commands ({name: command}) in turn, runs rounds; returns each one's median Run."""
    results = {name: [] for name in commands}
    for round_index in range(runs):
        for name, command in commands.items():
            run = measure(command)
            results[name].append(run)
            print(f"bench: {case} round {round_index + 1}/{runs}: {name} {run.wall:.2f} s {run.peak / 2**20:.0f} MiB",
                  file=sys.stderr, flush=True)
    return {name: Run(*(statistics.median(getattr(run, field) for run in runs_) for field in ("wall", "peak", "cpu")),
                      None)
            for name, runs_ in results.items()}


def bench_split(folder, generator, bin_dir, out_dir, runs):
    """A table longer than a sheet, written with --split-rows over two sheets, against one
    that fits a sheet, of the same shape: the peak memory may grow with the records, no more."""
    files = dict(inputs(folder, generator, [1000000, 1100000], ["sas7bdat"]))
    fitting, longer = files[1000000], files[1100000]
    split_dir = out_dir / "split"
    split_dir.mkdir(parents=True, exist_ok=True)
    medians = alternating("split", {
        "1,000,000 records, one sheet": [bin_dir / "quillmont-convert", "-o", split_dir, fitting],
        "1,100,000 records, --split-rows": [bin_dir / "quillmont-convert", "--split-rows", "-o", split_dir, longer],
    }, runs)
    with zipfile.ZipFile(split_dir / "rows1100000.xlsx") as z:
        sheets = sum(1 for name in z.namelist() if name.startswith("xl/worksheets/"))
    lines = [f"split rows: rows1100000.sas7bdat on {sheets} sheets against rows1000000.sas7bdat on one; "
             f"median of {runs} runs; target peak ratio <= 1.15"]
    base = None
    for name, run in medians.items():
        base = base or run
        lines.append(f"  {name:<34}{run.wall:>8.2f}{ratio(run.wall, base.wall):>8}"
                     f"{run.peak / 2**20:>10.0f}{ratio(run.peak, base.peak):>8}")
    return lines


def bench_labels(folders, bin_dir, out_dir, runs):
    """The bench's values labelled with the user formats of its catalog (--formats) against the
    same conversions without: time and peak memory may grow by a tenth at most. Then what
    reading a catalog of 2,000 formats adds to the start of a small conversion."""
    convert, make_catalog = bin_dir / "quillmont-convert", bin_dir / "bench-make-catalog"
    catalog = generated(folders["catalogs"] / "bench.sas7bcat", [make_catalog])
    labels_dir = out_dir / "labels"
    labels_dir.mkdir(parents=True, exist_ok=True)
    pairs = [(f"{path.name}, plain", f"{path.name}, --formats", path)
             for _, path in inputs(folders["inputs"], bin_dir / "bench-make-input", [1000000], ["sas7bdat", "xpt"])]
    cases = {}
    for plain, labelled, path in pairs:
        cases[plain] = [convert, "-o", labels_dir, path]
        cases[labelled] = [convert, "--formats", catalog, "-o", labels_dir, path]
    medians = alternating("labels", cases, runs)
    lines = [f"labels: 1,000,000 records without and with --formats {catalog.name} (ARM, PARAMCD, VISITNUM, BMI); "
             f"median of {runs} runs; target: time and peak ratio <= 1.10",
             f"  {'':<34}{'wall s':>8}{'ratio':>8}{'CPU s':>8}{'ratio':>8}{'peak MiB':>10}{'ratio':>8}"]
    for plain, labelled, _ in pairs:
        base = medians[plain]
        for name in (plain, labelled):
            run = medians[name]
            lines.append(f"  {name:<34}{run.wall:>8.2f}{ratio(run.wall, base.wall):>8}"
                         f"{run.cpu:>8.2f}{ratio(run.cpu, base.cpu):>8}"
                         f"{run.peak / 2**20:>10.0f}{ratio(run.peak, base.peak):>8}")

    large = generated(folders["catalogs"] / "formats2000.sas7bcat", [make_catalog, "--formats", 2000])
    small = inputs(folders["inputs"], bin_dir / "bench-make-input", [100], ["sas7bdat"])[0][1]
    start_runs = 5
    start = alternating("catalog", {
        "plain": [convert, "-o", labels_dir, small],
        "--formats": [convert, "--formats", large, "-o", labels_dir, small],
    }, start_runs)
    lines.append(f"  reading 2,000 formats: {start['--formats'].wall - start['plain'].wall:.3f} s "
                 f"({small.name} in {start['plain'].wall:.3f} s, with --formats {large.name} "
                 f"({large.stat().st_size / 1e6:.1f} MB) in {start['--formats'].wall:.3f} s; "
                 f"median of {start_runs} runs; target well under a second)")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build-release")
    parser.add_argument("--rows", default="100000:5,1000000:3",
                        help="comma-separated ROWS:RUNS (default %(default)s)")
    parser.add_argument("--formats", default="sas7bdat,xpt")
    parser.add_argument("--split-runs", type=int, default=3,
                        help="runs of the split-rows case, 0 for none (default %(default)s)")
    parser.add_argument("--labels-runs", type=int, default=3,
                        help="runs of the labels case, 0 for none (default %(default)s)")
    parser.add_argument("--cores", default="2,4,8",
                        help="comma-separated counts of cores to hold ours to with taskset, empty for none "
                             "(default %(default)s; those the machine lacks are left out)")
    parser.add_argument("--convert-args", default="",
                        help="options for quillmont-convert, as one string (\"--display sas\")")
    args = parser.parse_args()

    plan = {int(rows): int(runs) for rows, runs in (item.split(":") for item in args.rows.split(","))}
    bin_dir = args.build_dir.resolve() / "bin"
    out_dir = args.build_dir.resolve() / "bench-out"
    out_dir.mkdir(parents=True, exist_ok=True)
    level = writer_level(bin_dir)
    folders = data_folders(args.build_dir.resolve() / "bench-data")
    files = inputs(folders["inputs"], bin_dir / "bench-make-input", plan, args.formats.split(","))
    cores = core_counts([int(n) for n in args.cores.split(",") if n])

    table = [f"make bench: {machine_line()}",
             f"quillmont-convert {args.convert_args + ' ' if args.convert_args else ''}Release build, "
             f"libdeflate level {level}; ours/x = our figure divided by that row's",
             "floors: parse only = ReadStat, file mapped, no-op value handler; deflate = our sheet XML (with its",
             f"shared strings) in 1 MiB pieces through libdeflate level {level} with CRC-32 on one core",
             "",
             f"  {'tool':<24}{'wall s':>8}{'ours/x':>8}{'peak MiB':>10}{'ours/x':>8}{'xlsx MB':>10}{'ours/x':>8}"]
    for rows, path in files:
        table.append("")
        table += bench_input(rows, path, plan[rows], bin_dir, out_dir, level, shlex.split(args.convert_args), cores)
    if args.split_runs > 0:
        table.append("")
        table += bench_split(folders["inputs"], bin_dir / "bench-make-input", bin_dir, out_dir, args.split_runs)
    if args.labels_runs > 0:
        table.append("")
        table += bench_labels(folders, bin_dir, out_dir, args.labels_runs)
    text = "\n".join(table) + "\n"
    (out_dir / "table.txt").write_text(text)
    print(text, end="")


if __name__ == "__main__":
    main()
