#!/bin/bash
# bash completion for quillmont-convert (dist/quillmont-convert.bash), through bash-completion
# itself: options come from the program's --help, -o takes a folder, files are SAS files, and
# option values complete as they are described.
# Usage: test_completion.sh COMPLETION_SCRIPT QUILLMONT_CONVERT
export LC_ALL=C
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
program=$(realpath "$2") || exit 1

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir out trial
touch dm.sas7bdat AE.XPT lb.xpt notes.csv "with space.xpt" study.xlsx

failures=0
# check "LINE AS TYPED" "EXPECTED: the words offered, sorted, each followed by |" WORD...
# The words are the line as bash splits it for completion ("=" is a word of its own).
check()
{
    local line=$1 expected=$2
    shift 2
    COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
    _quillmont_convert "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$( ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' '|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line': expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

check "q --hel" "--help|" "$program" --hel
check "q --output-d" "--output-dir|" "$program" --output-d
check "q -o " "out|trial|" "$program" -o ""
check "q --output-dir " "out|trial|" "$program" --output-dir ""
check "q --output-dir=" "out|trial|" "$program" --output-dir = ""
check "q -o out " "AE.XPT|dm.sas7bdat|lb.xpt|out|trial|with space.xpt|" "$program" -o out ""
check "q -o out l" "lb.xpt|" "$program" -o out l
check "q --help " "" "$program" --help ""
check "q --workbook " "out|study.xlsx|trial|" "$program" --workbook ""
check "q --workbook=" "out|study.xlsx|trial|" "$program" --workbook = ""
check "q --spl" "--split-rows|" "$program" --spl

# Values: a choice's words, catalogs for --formats, character set names for --encoding (SAS's,
# and iconv's where none of SAS's fits).
touch formats.sas7bcat book.xlsx
check "q --header " "both|labels|names|" "$program" --header ""
check "q --header=l" "labels|" "$program" --header = l
check "q --missing " "codes|empty|" "$program" --missing ""
check "q --formats " "formats.sas7bcat|out|trial|" "$program" --formats ""
check "q --encoding wlatin" "wlatin1|wlatin2|" "$program" --encoding wlatin
check "q --encoding=shift" "shift-jis|shift-jisx0213|" "$program" --encoding = shift
check "q --encoding CP125" "CP1250|CP1251|CP1252|CP1253|CP1254|CP1255|CP1256|CP1257|CP1258|" "$program" --encoding CP125

# Every character set name offered is one the program takes: it refuses an unknown one before
# it looks at the output folder.
COMP_LINE="q --encoding " COMP_POINT=13 COMP_WORDS=("$program" --encoding "") COMP_CWORD=2 COMPREPLY=()
_quillmont_convert "$program" "" --encoding
offered=("${COMPREPLY[@]}")
if ((${#offered[@]} < 50)); then
    echo "FAIL: only ${#offered[@]} character sets offered"
    failures=$((failures + 1))
fi
for name in "${offered[@]}"; do
    if "$program" --encoding "$name" -o "$scratch/no such folder" x.xpt 2>&1 | grep -q "unknown character set"; then
        echo "FAIL: --encoding $name is offered but refused"
        failures=$((failures + 1))
    fi
done
check "q --display " "plain|sas|" "$program" --display ""
check "q --display s" "sas|" "$program" --display s
check "q --display=" "plain|sas|" "$program" --display = ""

# An option that takes a value, shown in --help as Qt shows one: nothing is offered for the
# value, by either of its names.
printf '%s\n' '#!/bin/sh' "echo '  -t, --title <TEXT>  A title.'" > other-convert
chmod +x other-convert
check "q -t " "" "$scratch/other-convert" -t ""
check "q --title " "" "$scratch/other-convert" --title ""
check "q --title x " "AE.XPT|dm.sas7bdat|formats.sas7bcat|lb.xpt|out|trial|with space.xpt|" "$scratch/other-convert" --title x ""
# Options added later complete by what --help shows: a choice's words, workbooks for one that
# names a workbook.
printf '%s\n' '#!/bin/sh' "echo '  --display <grid|list>  How.'" "echo '  --workbook <FILE>  Into one workbook.'" \
    "echo '  -w, --summary-workbook <NAME>  A summary.'" > later-convert
chmod +x later-convert
check "q --display " "grid|list|" "$scratch/later-convert" --display ""
check "q --workbook " "book.xlsx|out|study.xlsx|trial|" "$scratch/later-convert" --workbook ""
check "q -w " "book.xlsx|out|study.xlsx|trial|" "$scratch/later-convert" -w ""

[[ $failures == 0 ]] && echo "completion: all cases pass"
exit $((failures > 0))
