# bash completion for k410-init, k410-monitor and k410-sim, installed once under each
# program's name. The options and their values' names come from the program's own
# --help, so that none is spelt here a second time. A value is completed by its name:
#   PORT          the ports present (k410-init --list-ports)
#   BACKUP        EE backups (*.k410ee) and folders; FILE: any file
#   A|B|C         choices: those of the usage lines (--mode T|R|ITE, --database
#                 DSN|none) but the placeholder, or the lower-case ones of the value's
#                 own name (N|never)

# The options list of a --help text, a line each: "--name VALUE" or "--name" ("-p"
# lines too for the short forms).
_k410_tools_options()
{
    awk '/^ +(-[A-Za-z], )?--[a-z]/ {
        line = $0; sub(/^ +/, "", line)
        short = ""
        if (line ~ /^-[A-Za-z], /) { short = substr(line, 1, 2); line = substr(line, 5) }
        n = split(line, w, / +/)
        value = (n > 1 && w[2] ~ /^[A-Z][A-Za-z|]*$/) ? " " w[2] : ""
        print w[1] value
        if (short != "") print short value
    }'
}

_k410_tools()
{
    local cur prev words cword
    _init_completion -s || return

    local help options
    help=$(LC_ALL=C "$1" --help 2>/dev/null) || return
    options=$(_k410_tools_options <<<"$help")

    local value
    value=$(awk -v opt="$prev" '$1 == opt { print $2; exit }' <<<"$options")
    if [[ -n $value ]]; then
        local choices=""
        case $value in
        PORT)
            choices=$(k410-init --list-ports 2>/dev/null | awk '$1 ~ /^COM[0-9]+$/ { print substr($1, 4) }')
            ;;
        BACKUP) _filedir k410ee; return ;;
        FILE) _filedir; return ;;
        *'|'*) choices=$(tr '|' '\n' <<<"$value" | grep -v '^[A-Z]*$') ;;
        *)
            choices=$(grep -o -- "$prev [^] ]*|[^] ]*" <<<"$help" | head -n 1 | cut -d' ' -f2 | tr '|' '\n' |
                grep -vx -- "$value")
            ;;
        esac
        COMPREPLY=($(compgen -W "$choices" -- "$cur"))
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(awk '$1 ~ /^--/ { print $1 }' <<<"$options" | awk '!seen[$0]++')" -- "$cur"))
    fi
} &&
    complete -F _k410_tools k410-init k410-monitor k410-sim
