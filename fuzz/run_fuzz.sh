#!/usr/bin/env bash
# Runs one fuzz target for SECONDS on one core, then prints what the run did: executions per
# second, findings, and the edges covered in ReadStat's SAS parsers and in our own code.
# Seeds: see link_seeds.sh.
# Usage: run_fuzz.sh FUZZ_BINARY FORMAT WORK_DIR SECONDS
# Kept in WORK_DIR: corpus-FORMAT (grows between runs), fuzz-FORMAT.log, findings/FORMAT-*.
# Exits 1 when the run found something new.
set -euo pipefail
binary=$1 format=$2 work=$3 seconds=$4
here=$(cd "$(dirname "$0")" && pwd)
corpus=$work/corpus-$format seeds=$work/seeds-$format findings=$work/findings log=$work/fuzz-$format.log
mkdir -p "$corpus" "$findings"
"$here/link_seeds.sh" "$format" "$work"
if ldd "$binary" | grep -q libreadstat; then
    echo "fuzz: $format: against Debian's libreadstat, uninstrumented (its source was not beside the project when the build was configured)"
else
    echo "fuzz: $format: against ReadStat compiled from its source with the fuzz build's instrumentation"
fi

# One core: the last one this process may use, unless FUZZ_CPU names another. The conversion's
# own threads share it.
cpu=${FUZZ_CPU:-$(taskset -pc $$ | sed 's/.*[,: -]//')}
# A folder of the run's own on a tmpfs keeps the per-input files off the disk, and what a
# crashed child leaves there goes with it.
scratch=$(mktemp -d "${FUZZ_TMPDIR:-/dev/shm}/quillmont-fuzz.XXXXXX")
marker=$scratch/started
touch "$marker"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
# Fuzzing runs in child processes, one at a time, so that after a finding the run goes on for
# its whole time.
options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=262144 -use_value_profile=1)
[ -f "$here/$format.dict" ] && options+=(-dict="$here/$format.dict")
started=$(date +%s)
taskset -c "$cpu" "$binary" "$corpus" "$seeds" "${options[@]}" -fork=1 -ignore_crashes=1 \
    -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
    -artifact_prefix="$findings/$format-" > "$log" 2>&1 &
fuzzer=$!
# Progress, once a minute.
next_report=60
while kill -0 "$fuzzer" 2>/dev/null; do
    sleep 5
    if [ $(( $(date +%s) - started )) -ge $next_report ]; then
        next_report=$((next_report + 60))
        line=$(grep -a '^#[0-9]*: cov:' "$log" | tail -1 || true)
        [ -n "$line" ] && echo "fuzz: $format: $(( $(date +%s) - started )) s: ${line#*: }"
    fi
done
status=0
wait "$fuzzer" || status=$?
elapsed=$(( $(date +%s) - started ))

last=$(grep -a '^#[0-9]*: cov:' "$log" | tail -1 || true)
runs=${last%%:*} runs=${runs#\#}
fuzzed=$(echo "$last" | sed -n 's/.* time: \([0-9]*\)s.*/\1/p')
new_findings=$(find "$findings" -maxdepth 1 -type f -name "$format-*" -newer "$marker" | sort)
echo
echo "fuzz: $format: ${fuzzed:-0} s of fuzzing ($elapsed s in all) on CPU $cpu: ${runs:-0} executions, $(( ${runs:-0} / (${fuzzed:-0} > 0 ? ${fuzzed:-0} : 1) )) per second"
echo "fuzz: $format: crashes, timeouts, out-of-memory: $(echo "$last" | sed -n 's/.*oom\/timeout\/crash: \([0-9/]*\).*/\1/p' | awk -F/ '{print $3", "$2", "$1}')"
if [ -n "$new_findings" ]; then
    echo "fuzz: $format: new findings:"
    echo "$new_findings" | sed 's/^/  /'
fi

# Edge coverage of the corpus now, by part, with the same instrumented build (one core).
echo "fuzz: $format: edges covered by the corpus ($(find "$corpus" -type f | wc -l) inputs and the seeds):"
taskset -c "$cpu" "$binary" "$corpus" "$seeds" "${options[@]}" -runs=0 -print_coverage=1 \
    > "$work/coverage-$format.txt" 2>&1 || echo "fuzz: $format: the coverage pass failed; see $work/coverage-$format.txt" >&2
"$here/edge_coverage.py" "$format" < "$work/coverage-$format.txt" || true
echo "fuzz: $format: log in $log; per file: fuzz/edge_coverage.py $format --files < $work/coverage-$format.txt"

[ "$status" -eq 0 ] && [ -z "$new_findings" ]
