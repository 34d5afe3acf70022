# bash completion for quillmont-convert. The options are read from the program's own --help,
# so options added to it complete without a change here.

_quillmont_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -o | --output-dir)
            _filedir -d
            return
            ;;
        -h | --help | --help-all | -v | --version)
            return
            ;;
        --display)
            COMPREPLY=($(compgen -W 'plain sas' -- "$cur"))
            return
            ;;
    esac

    # Any other option that --help shows with a value ("-e, --name <VALUE>"): nothing to offer.
    if [[ $prev == -* ]] && LC_ALL=C "$1" --help 2>/dev/null |
        grep -qE -- "^ *(-[^ ,]+, )*${prev}(, -[^ ,]+)* <"; then
        return
    fi
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi

    _filedir '@(sas7bdat|xpt)'
} &&
    complete -F _quillmont_convert quillmont-convert
