# bash completion for nervakol: switches, long options and file names.
_nervakol() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local option= value=
    # "--names=FILE" arrives as one word, or as "--names" "=" "FILE" where
    # COMP_WORDBREAKS holds "=" (bash's default).
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=}
    elif [[ $cur == = && $prev == --* ]]; then
        option=$prev value=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
    fi
    local IFS=$'\n'
    case $option in
        --format)
            COMPREPLY=($(compgen -W $'raw\nihex\nsrec\nelf' -- "$value"))
            return 0
            ;;
        --threads | --fill)
            return 0 # a number: nothing to offer
            ;;
        --names | --output | --map)
            COMPREPLY=($(compgen -f -- "$value"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
    esac
    case $prev in
        -b | -B | -e | -E)
            return 0 # a hex value: nothing to offer
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-b\n-e\n-i\n-h\n--help\n--version\n--labels\n--symbolic\n--follow\n--disassemble=\n--editable\n--strict\n--names=\n--bare\n--json\n--html\n--callgraph\n--format=\n--threads=\n--asm\n--assemble\n--output=\n--map=\n--fill=' -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
    return 0
}
complete -F _nervakol nervakol
