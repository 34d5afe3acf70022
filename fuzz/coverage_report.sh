#!/usr/bin/env bash
# Source-based coverage of what the fuzz corpus reaches: runs every input kept by `make fuzz`
# (FUZZ_DIR/corpus-FORMAT) and every seed through the fuzz targets built with
# -fprofile-instr-generate -fcoverage-mapping in COVERAGE_DIR, then prints llvm-cov's report
# for ReadStat's SAS parsers and for our code apart, and per function for the transport
# file's parts and the joining of deflate pieces. HTML pages land in COVERAGE_DIR/html.
# Usage: coverage_report.sh COVERAGE_DIR FUZZ_DIR FORMAT...
set -euo pipefail
build=$1 work=$2
shift 2
formats=("$@")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
profiles=$build/profiles
rm -rf "$profiles" && mkdir -p "$profiles"
cpu=${FUZZ_CPU:-$(taskset -pc $$ | sed 's/.*[,: -]//')}
scratch=$(mktemp -d "${FUZZ_TMPDIR:-/dev/shm}/quillmont-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

binaries=()
for format in "${formats[@]}"; do
    "$here/link_seeds.sh" "$format" "$work"
    inputs=("$work/seeds-$format")
    [ -d "$work/corpus-$format" ] && inputs+=("$work/corpus-$format") \
        || echo "coverage: no $work/corpus-$format (run make fuzz first); seeds only" >&2
    LLVM_PROFILE_FILE="$profiles/$format-%p.profraw" taskset -c "$cpu" "$build/bin/fuzz-$format" \
        "${inputs[@]}" -runs=0 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=262144 \
        > "$build/run-$format.log" 2>&1 || echo "coverage: $format: the run failed; see $build/run-$format.log" >&2
    binaries+=(${binaries:+-object} "$build/bin/fuzz-$format")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/fuzz.profdata"

sas=
[ -d "$build/readstat-source" ] && sas=$(find "$build/readstat-source" -path '*/src/sas/*' \
    \( -name 'readstat_sas7bdat_read.c' -o -name 'readstat_xport_read.c' -o -name 'readstat_sas.c' \
    -o -name 'readstat_sas_rle.c' -o -name 'ieee.c' -o -name 'readstat_xport.c' \
    -o -name 'readstat_sas7bcat_read.c' \) | sort)
ours=$(find "$root/conversion" -name '*.cpp' | sort)
report() { llvm-cov report "${binaries[@]}" -instr-profile="$build/fuzz.profdata" "$@"; }

echo
if [ -n "$sas" ]; then
    echo "== ReadStat's SAS parsers (branches are the edges taken) =="
    report $sas | sed "s|$build/readstat-source/[^/]*/src/||"
else
    echo "== ReadStat's SAS parsers: not in this build (Debian's library, uninstrumented) =="
fi
echo
echo "== Our code (conversion/) =="
report $ours | sed "s|$root/||"
echo
echo "== Reading a transport file in parts, and joining deflate pieces: the functions =="
llvm-cov export "${binaries[@]}" -instr-profile="$build/fuzz.profdata" > "$build/fuzz-coverage.json"
"$here/coverage_functions.py" read_xport_in_parts record_layout part_starts join_readings join_parts \
    Column::append Deflater::join find_deflate_ends < "$build/fuzz-coverage.json"
llvm-cov show "${binaries[@]}" -instr-profile="$build/fuzz.profdata" -format=html \
    -output-dir="$build/html" $sas $ours > /dev/null
echo
echo "coverage: pages in $build/html/index.html"
