#!/usr/bin/env bash
# tests/completion/completion_test.sh COMPLETION_FILE BIN_DIR: completes words with the
# console programs' completion as bash-completion would, on a folder with a port of a
# simulated unit and a backup, and checks each reply.
set -uo pipefail
completion=$1 bin=$2
source /usr/share/bash-completion/bash_completion
source "$completion"
export PATH=$bin:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MOLVEX_PORTS=$work/ports
mkdir -p "$MOLVEX_PORTS" "$work/files/sub"
ln -s /dev/null "$MOLVEX_PORTS/COM7"
ln -s /dev/null "$MOLVEX_PORTS/COM12"
touch "$work/files/SN-1.k410ee" "$work/files/notes.txt"
cd "$work/files"

failed=0
# expect "WORDS..." "REPLY"  (the last word is the one completed; "" for an empty one)
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _k410_tools "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
  if [ "$got" != "$want" ]; then
    echo "FAILED: '$*' completes to '$got', not '$want'"
    failed=1
  fi
}

expect "--list-backups --list-ports" k410-init --list-
expect "--restore" k410-init --res
expect "12 7" k410-init --port ""
expect "12 7" k410-init -p ""
expect "12" k410-monitor --port 1
expect "ITE R T" k410-monitor --mode ""
expect "none" k410-init --database ""
expect "never" k410-sim --equip-ready-after ""
expect "SN-1.k410ee sub" k410-init --restore ""
expect "SN-1.k410ee notes.txt sub" k410-init --batch ""
expect "SN-1.k410ee notes.txt sub" k410-sim --ee ""
expect "" k410-init --serial ""
expect "--version" k410-sim --vers
# An option's value is not taken for an option (k410-init's help names k410-sim's --ee).
expect "" k410-init --ee
exit $failed
