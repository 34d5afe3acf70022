#!/usr/bin/env bash
# Makes WORK_DIR/seeds-FORMAT: links to the SAS files of FORMAT in ../shared/corpus,
# ../shared/corpus-extra, ../shared/regression and ../shared/catalogs (read in place, never
# copied) and in WORK_DIR/seeds-generated.
# Usage: link_seeds.sh FORMAT WORK_DIR
set -euo pipefail
format=$1 work=$(cd "$2" && pwd) # the links must not depend on where they are read from
shared=$(cd "$(dirname "$0")/../.." && pwd)/shared
seeds=$work/seeds-$format
rm -rf "$seeds" && mkdir -p "$seeds"
count=0
for dir in "$shared/corpus" "$shared/corpus-extra" "$shared/regression" "$shared/catalogs" "$work/seeds-generated"; do
    if [ ! -d "$dir" ]; then
        echo "fuzz: no $dir; seeding without it" >&2
        continue
    fi
    while IFS= read -r -d '' file; do
        count=$((count + 1))
        ln -s "$file" "$seeds/$count-$(basename "$file")"
    done < <(find "$dir" -type f -name "*.$format*" -print0 | sort -z)
done
echo "fuzz: $format: $count seed files"
