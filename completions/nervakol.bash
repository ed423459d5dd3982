# bash completion for nervakol: switches, long options and file names.
_nervakol() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        -b | -B | -e | -E)
            return 0 # a hex value: nothing to offer
            ;;
    esac
    case $cur in
        --format=*)
            COMPREPLY=($(compgen -W "raw ihex srec" -- "${cur#--format=}"))
            return 0
            ;;
        --names=*)
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "${cur#--names=}"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        -*)
            COMPREPLY=($(compgen -W "-b -e -i -h --help --version --labels --names= --bare --json --format=" -- "$cur"))
            [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            return 0
            ;;
    esac
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
    return 0
}
complete -F _nervakol nervakol
