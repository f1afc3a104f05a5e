#!/usr/bin/env bash
# scripts/compare-builds.sh OLD_BUILD NEW_BUILD
#
# Runs the console programs of two builds through the same scenarios against each build's
# own k410-sim and compares what a user or a unit could see: standard output, standard
# error, exit status, the bytes the unit received, the backup, the station log line and the
# outbox; some scenarios first put a file in the way or give the run a SQLite data source.
# Times, dates, durations, pids and temporary paths are masked first. Made to check that a
# change meant to move code around changed no behaviour. Prints one line per scenario and
# exits 1 when any differs; `--keep` leaves the outputs in a folder it names, and
# ONLY=REGEX runs the scenarios whose names match.
set -uo pipefail

keep=0
if [ "${1:-}" = "--keep" ]; then
  keep=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: scripts/compare-builds.sh [--keep] OLD_BUILD NEW_BUILD" >&2
  exit 2
fi

# A program is in <build>/bin, or in the folder of its sources in an older tree.
find_program() {
  local build=$1 name=$2 candidate
  for candidate in "$build/bin/$name" "$build/app/cli/$name" "$build/app/init/$name" \
                   "$build/app/monitor/$name" "$build/sim/$name"; do
    if [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "compare-builds: no $name in $build" >&2
  return 1
}

old_build=$(cd "$1" && pwd) || exit 2
new_build=$(cd "$2" && pwd) || exit 2
for build in "$old_build" "$new_build"; do
  for name in k410-init k410-monitor k410-sim; do
    find_program "$build" "$name" >/dev/null || exit 2
  done
done

work=$(mktemp -d)
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi

# name | simulator options ("-" none, "nosim" for no simulator) | program and its arguments.
# @BACKUP@ is the backup the "healthy" scenario left.
scenarios=$(cat <<'EOF'
healthy|-|k410-init --port 7 --serial SN-000123
verbose|-|k410-init --port COM7 --serial SN-000124 --verbose --trace --show-fields
no-verify|-|k410-init --port 7 --serial SN-000125 --no-verify
second-brand|--second-brand|k410-init --port 7 --serial SN-000126
old-firmware|--version v1.01|k410-init --port 7 --serial SN-000127
silent|--silent|k410-init --port 7 --serial SN-000128
slow-baud|--baud 9600|k410-init --port 7 --serial SN-000136 --verbose
stray-lines|--stray-lines 3|k410-init --port 7 --serial SN-000129
slow-ready|--equip-ready-after 3|k410-init --port 7 --serial SN-000130
wrong-length|--wrong-length-read 2|k410-init --port 7 --serial SN-000131
silent-mid-upload|--silent-after-writes 3|k410-init --port 7 --serial SN-000132
hangup-mid-upload|--hangup-after-writes 3|k410-init --port 7 --serial SN-000133
restore|-|k410-init --restore @BACKUP@ --port 7 --force
missing-port|nosim|k410-init --port 9 --serial SN-000134
bad-port|nosim|k410-init --port 0 --serial SN-000135
bad-serial|nosim|k410-init --port 7 --serial
list-ports|-|k410-init --list-ports
list-backups|-|k410-init --list-backups
help|nosim|k410-init --help
batch|-|k410-init --batch @BATCH@
monitor|-|k410-monitor --port 7 --count 3 --period 200
monitor-csv|-|k410-monitor --port COM7 --readings t,r --channel 2 --count 2 --period 200 --csv
monitor-mode|-|k410-monitor --port 7 --mode T --setpoint 25.1 --count 2 --period 200
monitor-offset|--setpoint-offset 0.5|k410-monitor --port 7 --mode T --setpoint 25.1 --count 2 --period 200
monitor-slow-baud|--baud 9600|k410-monitor --port 7 --count 2 --period 200
monitor-silent|--silent|k410-monitor --port 7 --count 2
monitor-missing|nosim|k410-monitor --port 9 --count 1
monitor-help|nosim|k410-monitor --help
ini-fifo|-|k410-init --port 7 --serial SN-000140
log-link|-|k410-init --port 7 --serial SN-000141
log-folder-file|-|k410-init --port 7 --serial SN-000142
backup-folder-file|-|k410-init --port 7 --serial SN-000143
outbox-link|nosim|k410-init --flush-database --database lite
outbox-fifo|nosim|k410-init --flush-database --database lite
batch-fifo|nosim|k410-init --batch fifo
batch-missing|nosim|k410-init --batch missing.txt
restore-fifo|nosim|k410-init --restore fifo --port 7 --force
db-run|-|k410-init --port 7 --serial SN-000150 --database lite
db-unknown|-|k410-init --port 7 --serial SN-000151 --database no_such_station_db
db-flush-damaged|nosim|k410-init --flush-database --database lite
EOF
)

# What a scenario finds in its folder before the program starts: files in the way of the
# station's own, to show the causes the programs give for them.
declare -A prepare=(
  [ini-fifo]='mkdir -p config/molvex-settings-update && mkfifo config/molvex-settings-update/station.ini'
  [log-link]='mkdir -p state/molvex-settings-update && ln -s ../../victim state/molvex-settings-update/station-log.jsonl && echo kept > victim'
  [log-folder-file]='rm -rf state && echo in-the-way > state'
  [backup-folder-file]='mkdir -p data && echo in-the-way > data/molvex-settings-update'
  [outbox-link]='printf "[lite]\nDriver=SQLite3\nDatabase=%s/db.sqlite\n" "$PWD" > odbc.ini && mkdir -p state/molvex-settings-update && ln -s ../../victim state/molvex-settings-update/station-db-outbox.jsonl && echo kept > victim'
  [outbox-fifo]='printf "[lite]\nDriver=SQLite3\nDatabase=%s/db.sqlite\n" "$PWD" > odbc.ini && mkdir -p state/molvex-settings-update && mkfifo state/molvex-settings-update/station-db-outbox.jsonl'
  [db-run]='printf "[lite]\nDriver=SQLite3\nDatabase=%s/db.sqlite\n" "$PWD" > odbc.ini'
  [db-flush-damaged]='printf "[lite]\nDriver=SQLite3\nDatabase=%s/db.sqlite\n" "$PWD" > odbc.ini && mkdir -p state/molvex-settings-update && printf "not a record\n{\"half\":\n" > state/molvex-settings-update/station-db-outbox.jsonl'
  [batch-fifo]='mkfifo fifo'
  [restore-fifo]='mkfifo fifo'
)

# Masks what differs between any two runs.
mask() {
  sed -E \
    -e "s#$work/[a-z]+#WORK#g" \
    -e 's#/dev/pts/[0-9]+#/dev/pts/N#g' \
    -e 's#\[ *[0-9]+\.[0-9]+ s\]#[T s]#g' \
    -e 's#[0-9]{8}T[0-9]{6}Z#STAMP#g' \
    -e 's#[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z#TIME#g' \
    -e 's#"duration_ms":[0-9]+#"duration_ms":D#g' \
    -e 's#(pid|process) [0-9]+#\1 P#g' \
    -e 's#^ *[0-9]+\.[0-9]{3}([ ,])#E\1#'
}

# run_one SIDE BUILD NAME SIMOPTS COMMAND...: leaves WORK/SIDE/NAME/{out,err,status,wire,backup,log}
run_one() {
  local side=$1 build=$2 name=$3 simopts=$4
  shift 4
  local dir=$work/$side/$name
  mkdir -p "$dir/ports" "$dir/data" "$dir/state" "$dir/config" "$dir/lock"
  export MOLVEX_PORTS=$dir/ports XDG_DATA_HOME=$dir/data XDG_STATE_HOME=$dir/state \
         XDG_CONFIG_HOME=$dir/config MOLVEX_LOCK_DIR=$dir/lock
  # The second side restores the backup its own first run made.
  local backup
  backup=$(find "$work/$side/healthy/data" -name '*.k410ee' 2>/dev/null | head -n 1)
  printf '7 SN-000201\n8 SN-000202\n' > "$dir/units.txt"
  local args=() word
  for word in "$@"; do
    word=${word//@BACKUP@/$backup}
    args+=("${word//@BATCH@/$dir/units.txt}")
  done
  if [ -n "${prepare[$name]:-}" ]; then
    (cd "$dir" && eval "${prepare[$name]}")
  fi
  # A data source of the scenario's own, where it made one.
  if [ -f "$dir/odbc.ini" ]; then export ODBCINI=$dir/odbc.ini; else unset ODBCINI; fi
  local program
  program=$(find_program "$build" "${args[0]}") || return 1
  local sims=()
  if [ "$simopts" != "nosim" ]; then
    local com
    local coms=(7)
    [ "$name" = batch ] && coms=(7 8)
    for com in "${coms[@]}"; do
      # shellcheck disable=SC2086 # the options are words
      "$(find_program "$build" k410-sim)" --com "$com" --ee "$dir/unit$com.ee" \
        --transcript "$dir/wire$com" $( [ "$simopts" = - ] || echo $simopts ) \
        > /dev/null 2> "$dir/sim$com.err" &
      sims+=($!)
      local tries=0
      until [ -e "$dir/ports/COM$com" ] || [ $tries -ge 100 ]; do
        sleep 0.05
        tries=$((tries + 1))
      done
    done
  fi
  (cd "$dir" && timeout 120 "$program" "${args[@]:1}" > "$dir/out" 2> "$dir/err")
  echo $? > "$dir/status"
  local pid
  for pid in "${sims[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  local file
  for file in "$dir"/wire*; do [ -e "$file" ] && od -c "$file" > "$file.txt"; done
  find "$dir/data" -name '*.k410ee' -type f -exec cat {} + > "$dir/backup" 2>/dev/null
  : > "$dir/log"
  cat_regular "$dir"/state/*/station-log.jsonl >> "$dir/log"
  if [ -f "$dir/victim" ]; then cat "$dir/victim" >> "$dir/log"; fi
  cat_regular "$dir"/state/*/station-db-outbox*.jsonl >> "$dir/log"
}

# cat_regular FILE...: the regular files (or links to them) among FILE; anything else,
# a FIFO a scenario put in the way among them, only named, since reading it would wait
# for a writer that never comes.
cat_regular() {
  local file
  for file in "$@"; do
    if [ -f "$file" ]; then
      cat "$file"
    elif [ -e "$file" ] || [ -L "$file" ]; then
      echo "(not a regular file: ${file##*/})"
    fi
  done
}

differ=0
while IFS='|' read -r name simopts command; do
  [ -n "$name" ] || continue
  [[ "$name" =~ ${ONLY:-.} ]] || continue
  # shellcheck disable=SC2086 # the command is words
  run_one old "$old_build" "$name" "$simopts" $command
  # shellcheck disable=SC2086
  run_one new "$new_build" "$name" "$simopts" $command
  result=same
  for part in out err status backup log wire7.txt wire8.txt; do
    a=$work/old/$name/$part
    b=$work/new/$name/$part
    [ -e "$a" ] || [ -e "$b" ] || continue
    # Units of a batch run at the same time: their lines come in any order.
    order=cat
    [ "$name" = batch ] && order=sort
    if ! diff <(mask < "$a" 2>/dev/null | $order) <(mask < "$b" 2>/dev/null | $order) > "$work/$name.$part.diff"; then
      result=DIFFERENT
      echo "--- $name: $part differs" >&2
      sed 's/^/    /' "$work/$name.$part.diff" | head -n 20 >&2
    fi
  done
  [ "$result" = same ] || differ=1
  printf '%-20s %s (exit %s)\n' "$name" "$result" "$(cat "$work/new/$name/status")"
done <<< "$scenarios"

if [ "$keep" -eq 1 ]; then
  echo "outputs kept in $work"
fi
exit $differ
