#!/bin/bash
# bash completion for quillmont-convert (dist/quillmont-convert.bash), through bash-completion
# itself: options come from the program's --help, -o takes a folder, files are SAS files.
# Usage: test_completion.sh COMPLETION_SCRIPT QUILLMONT_CONVERT
export LC_ALL=C
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
program=$(realpath "$2") || exit 1

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir out trial
touch dm.sas7bdat AE.XPT lb.xpt notes.csv "with space.xpt"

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
check "q --display " "plain|sas|" "$program" --display ""
check "q --display s" "sas|" "$program" --display s
check "q --display=" "plain|sas|" "$program" --display = ""

# An option that takes a value, shown in --help as Qt shows one: nothing is offered for the
# value, by either of its names.
printf '%s\n' '#!/bin/sh' "echo '  -e, --encoding <NAME>  Text encoding.'" > other-convert
chmod +x other-convert
check "q -e " "" "$scratch/other-convert" -e ""
check "q --encoding " "" "$scratch/other-convert" --encoding ""
check "q --encoding x " "AE.XPT|dm.sas7bdat|lb.xpt|out|trial|with space.xpt|" "$scratch/other-convert" --encoding x ""

[[ $failures == 0 ]] && echo "completion: all cases pass"
exit $((failures > 0))
