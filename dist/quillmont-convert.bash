# bash completion for quillmont-convert. The options are read from the program's own --help,
# so options added to it complete without a change here; so are the values of an option that
# --help shows as a choice ("--header <names|labels|both>").

# The character sets a SAS data set names, as --encoding takes them; iconv's names besides.
_quillmont_convert_sas_encodings="\
    utf-8 us-ascii latin1 latin2 latin3 latin4 cyrillic arabic greek hebrew latin5 latin6 thai \
    latin9 pcoem437 pcoem850 pcoem852 pcoem857 pcoem858 pcoem862 pcoem864 pcoem865 pcoem866 \
    pcoem869 pcoem874 pcoem921 pcoem922 pcoem1129 pcoem720 pcoem737 pcoem775 pcoem860 pcoem863 \
    wlatin2 wcyrillic wlatin1 wgreek wturkish whebrew warabic wbaltic wvietnamese macroman \
    macarabic machebrew macgreek macthai macturkish macukraine ebcdic037 ebcdic424 ebcdic500 \
    ebcdic838 ebcdic870 ebcdic875 ebcdic1025 ebcdic1112 ebcdic1122 open_ed-424 open_ed-838 \
    open_ed-870 open_ed-875 open_ed-1025 open_ed-1026 open_ed-1047 open_ed-1112 open_ed-1122 \
    ibm-937 ms-950 euc-tw big5 ibm-935 euc-cn ms-936 ibm-1381 ibm-939 ibm-930 euc-jp ms-932 \
    ibm-942 shift-jis ibm-933 euc-kr ms-949 ibm-949 maciceland iso-2022-jp iso-2022-kr \
    iso-2022-cn iso-2022-cn-ext open_ed-037 ebcdic1140 ebcdic1141 ebcdic1142 ebcdic1143 \
    ebcdic1144 ebcdic1145 ebcdic1146 ebcdic1147 ebcdic1148 open_ed-1140 open_ed-1141 \
    open_ed-1142 open_ed-1143 open_ed-1144 open_ed-1145 open_ed-1146 open_ed-1147 open_ed-1148 \
    gb18030 ebcdic1097 open_ed-1097 ebcdic1149 open_ed-1149 latin8 open_ed-930 open_ed-933 \
    open_ed-935 open_ed-937 open_ed-939 latin7 maccroatian maccyrillic macromania shift-jisx0213 \
"

_quillmont_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -o | --output-dir)
            _filedir -d
            return
            ;;
        --formats)
            _filedir sas7bcat
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W "$_quillmont_convert_sas_encodings" -- "$cur"))
            ((${#COMPREPLY[@]})) ||
                COMPREPLY=($(compgen -W "$(LC_ALL=C iconv -l 2>/dev/null | tr ', ' '\n\n' | sed 's,//$,,')" -- "$cur"))
            return
            ;;
        -h | --help | --help-all | -v | --version)
            return
            ;;
    esac

    # Any other option that --help shows with a value ("-e, --name <VALUE>"): the words of a
    # choice ("<a|b|c>"), workbooks for an option that names one, else nothing to offer.
    if [[ $prev == -* ]]; then
        local line
        line=$(LC_ALL=C "$1" --help 2>/dev/null | grep -m 1 -E -- "^ *(-[^ ,]+, )*${prev}(, -[^ ,]+)* <")
        if [[ -n $line ]]; then
            local names=${line%%<*} value=${line#*<}
            value=${value%%>*}
            if [[ $value == *'|'* ]]; then
                COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur"))
            elif [[ ${names,,} == *workbook* || ${value,,} == *workbook* ]]; then
                _filedir xlsx
            fi
            return
        fi
    fi
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi

    _filedir '@(sas7bdat|xpt|sas7bcat)'
} &&
    complete -F _quillmont_convert quillmont-convert
