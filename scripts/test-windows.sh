#!/usr/bin/env bash
# scripts/test-windows.sh LINUX_BUILD_DIR: the Windows round of the test suite. Builds the
# Windows programs and tests (build-windows/), runs the tests under Wine through CTest,
# then runs k410-init.exe and k410-monitor.exe under Wine against the Linux k410-sim and
# compares them with the Linux programs of LINUX_BUILD_DIR: exit status, standard output
# and the bytes the unit received. Ends with "N passed, N failed". MOLVEX_KEEP_WINE_RUNS=1
# keeps the prefix, outputs and transcripts.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
linux=$(cd "${1:-build/test}" && pwd)
sim=$linux/bin/k410-sim
linux_init=$linux/bin/k410-init
linux_monitor=$linux/bin/k410-monitor
for program in "$sim" "$linux_init" "$linux_monitor"; do
  [ -x "$program" ] || { echo "test-windows: $program is missing: build $linux first" >&2; exit 2; }
done

scripts/build-windows.sh && cmake --build build-windows --parallel "$(nproc)" || exit 1
win=$root/build-windows
win_init=$win/bin/k410-init.exe
win_monitor=$win/bin/k410-monitor.exe

work=$(mktemp -d "${TMPDIR:-/tmp}/molvex-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export MOLVEX_PORTS=$work/ports
mkdir -p "$MOLVEX_PORTS" "$work/runs"
port=7
missing_port=254
# Ports of two and three digits, each listed and opened as itself.
wide_ports=(10 11 100 255)

sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
}
full_disk=""
cleanup() {
  stop_sim
  timeout 30 wineserver -k >/dev/null 2>&1
  [ -n "$full_disk" ] && umount "$full_disk" 2>/dev/null
  if [ -n "${MOLVEX_KEEP_WINE_RUNS:-}" ]; then
    echo "test-windows: runs kept in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Wine's server and services first, with standard error to a file (it reports a hung-up
# pseudo-terminal loudly); every call bounded.
mkdir -p "$WINEPREFIX"
echo "== Wine prefix in $WINEPREFIX" >&2
timeout 60 wineserver -p >/dev/null 2>>"$work/wineserver.log"
timeout 180 wine wineboot -i </dev/null >/dev/null 2>>"$work/wine.log" || { echo "test-windows: wineboot failed" >&2; exit 1; }
# COM7 (and the ports of two and three digits) are registered for the entries the
# simulator makes in the ports folder, so that every simulator started later is reached
# through them; the port list is read when Wine starts.
for n in "$port" "${wide_ports[@]}"; do
  timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$MOLVEX_PORTS/COM$n" /f \
    </dev/null >/dev/null 2>>"$work/wine.log"
done
timeout 60 wineserver -k >/dev/null 2>&1
timeout 60 wineserver -p >/dev/null 2>>"$work/wineserver.log"
timeout 180 wine wineboot </dev/null >/dev/null 2>>"$work/wine.log"

# A small volume for the full-disk case: a tmpfs (root may mount one) as drive T:.
if [ "$(id -u)" = 0 ] && mkdir -p "$work/full-disk" && mount -t tmpfs -o size=256k tmpfs "$work/full-disk" 2>/dev/null; then
  full_disk=$work/full-disk
  ln -sfn "$full_disk" "$WINEPREFIX/dosdevices/t:"
  export MOLVEX_FULL_DISK='T:\'
else
  echo "test-windows: no tmpfs for the full-disk case (not root?): it is skipped" >&2
fi

# A SQLite data source of the round's own: Wine's odbc32 hands a Windows program's ODBC calls
# to this machine's unixODBC, which reads the data sources of $ODBCSYSINI and $ODBCINI.
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user-odbc.ini MOLVEX_TEST_ODBC_DSN=lite
lite_db=$work/odbc/lite.db
mkdir -p "$ODBCSYSINI"
printf '[SQLite3]\nDriver=%s\n' "$(find /usr/lib -name libsqlite3odbc.so 2>/dev/null | head -n 1)" >"$ODBCSYSINI/odbcinst.ini"
printf '[lite]\nDriver=SQLite3\nDatabase=%s\n' "$lite_db" >"$ODBCSYSINI/odbc.ini"

echo "== Windows unit tests under Wine" >&2
ctest --test-dir "$win" --output-on-failure --timeout 300
unit_status=$?

passed=0
failed=0
profiles=0
check() {  # check NAME CONDITION-STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "PASS  $1"
  else
    failed=$((failed + 1))
    echo "FAIL  $1${3:+: $3}"
  fi
}

# start_sim EE TRANSCRIPT [sim options...]: a simulated unit on COM7 (COM$sim_port when set).
start_sim() {
  local ee=$1 transcript=$2 n=${sim_port:-$port}
  shift 2
  rm -f "$MOLVEX_PORTS/COM$n"
  "$sim" --com "$n" --ee "$ee" --transcript "$transcript" "$@" >"$work/sim.out" 2>>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$MOLVEX_PORTS/COM$n" ] && return 0; sleep 0.05; done
  echo "test-windows: the simulator did not start" >&2
  return 1
}

# run_side SIDE NAME PROGRAM ARGS...: one run, its status, stdout and stderr kept under runs/.
run_side() {
  local side=$1 name=$2 program=$3
  shift 3
  local out=$work/runs/$name.$side
  if [ "$side" = win ]; then
    env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME timeout 120 wine "$program" "$@" \
      </dev/null >"$out.out" 2>"$out.err"
  else
    XDG_DATA_HOME=$work/linux/data XDG_STATE_HOME=$work/linux/state XDG_CONFIG_HOME=$work/linux/config \
      timeout 120 "$program" "$@" \
      </dev/null >"$out.out" 2>"$out.err"
  fi
  echo $? >"$out.status"
}

# scenario NAME EE-SOURCE PROGRAM-KIND "SIM OPTIONS" ARGS...: the same run on both
# builds, each against a fresh unit made from EE-SOURCE (empty: a new unit).
scenario() {
  local name=$1 source=$2 kind=$3 sim_options=$4
  shift 4
  local side
  for side in linux win; do
    local ee=$work/runs/$name.$side.ee
    rm -f "$ee"
    [ -n "$source" ] && cp "$source" "$ee"
    # shellcheck disable=SC2086
    start_sim "$ee" "$work/runs/$name.$side.wire" $sim_options || return 1
    local program
    case "$kind.$side" in
      init.linux) program=$linux_init ;;
      init.win) program=$win_init ;;
      monitor.linux) program=$linux_monitor ;;
      monitor.win) program=$win_monitor ;;
    esac
    run_side "$side" "$name" "$program" "$@"
    stop_sim
  done
}

same_files() { cmp -s "$1" "$2"; }
status_of() { cat "$work/runs/$1.$2.status"; }
last_line() { tail -n 1 "$work/runs/$1.$2.out"; }

# compare NAME STATUS MESSAGE: both builds ended with STATUS and MESSAGE, printed the same
# bytes, and sent the unit the same bytes.
compare() {
  local name=$1 status=$2 message=$3 r=$work/runs/$1
  check "$name: Windows exit status $status" "$([ "$(status_of "$name" win)" = "$status" ]; echo $?)" \
    "got $(status_of "$name" win); stderr: $(tr '\n' ' ' <"$r.win.err")"
  check "$name: Windows message" "$([ "$(last_line "$name" win)" = "$message" ]; echo $?)" "got '$(last_line "$name" win)'"
  check "$name: Linux exit status $status" "$([ "$(status_of "$name" linux)" = "$status" ]; echo $?)"
  check "$name: standard output byte for byte as on Linux" "$(same_files "$r.linux.out" "$r.win.out"; echo $?)"
  check "$name: wire bytes as on Linux" "$(same_files "$r.linux.wire" "$r.win.wire"; echo $?)" \
    "$(cmp "$r.linux.wire" "$r.win.wire" 2>&1)"
}

echo "== k410-init.exe and k410-monitor.exe under Wine against k410-sim" >&2

scenario healthy "" init "" --port "$port" --serial SN-W0001
compare healthy 0 "K410 Ssuccessfully initialized."
win_backups=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/AppData/Local/molvex-settings-update' | head -n 1)
win_backup=$(find "$win_backups/backups" -name '*.k410ee' 2>/dev/null | head -n 1)
linux_backup=$(find "$work/linux/data" -name '*.k410ee' | head -n 1)
check "healthy: the backup is in the local application data" "$([ -n "$win_backup" ]; echo $?)"
check "healthy: the station log has the run's line" \
  "$(grep -q '"outcome":"success"' "$win_backups/station-log.jsonl" 2>/dev/null; echo $?)"
# The same format on both: only the time and the device differ.
strip_backup() { grep -v -e '^time ' -e '^device ' "$1"; }
check "healthy: the backup's text as the Linux build writes it" \
  "$(cmp -s <(strip_backup "$win_backup") <(strip_backup "$linux_backup"); echo $?)"

scenario second_brand "" init "--second-brand" --port "$port" --serial SN-W0002
compare second_brand 0 "K410 Ssuccessfully initialized."

# The station database through the system's ODBC: "none" sends nothing; a data source
# the system lacks is refused when --database names it (exit 2, nothing run) and, named
# in station.ini, reported on standard error with where it was looked for while the run's
# own outcome stays and the record waits in the outbox.
scenario database_none "" init "" --port "$port" --serial SN-W0007 --database none
compare database_none 0 "K410 Ssuccessfully initialized."
check "database none: nothing on standard error" "$([ ! -s "$work/runs/database_none.win.err" ]; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/database_none.win.err")"
registry_cause='ODBC data source "no_such_station_db" not found in the ODBC data sources of the registry'
run_side win database_refused "$win_init" --port "$port" --serial SN-W0008 --database no_such_station_db
run_side linux database_refused "$linux_init" --port "$port" --serial SN-W0008 --database no_such_station_db
check "--database of a missing data source: exit status 2 as on Linux" \
  "$([ "$(status_of database_refused win)" = 2 ] && [ "$(status_of database_refused linux)" = 2 ]; echo $?)" \
  "Windows $(status_of database_refused win), Linux $(status_of database_refused linux)"
check "--database of a missing data source: the cause names the registry's data sources" \
  "$(grep -qF "$registry_cause" "$work/runs/database_refused.win.err"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/database_refused.win.err")"
win_ini=$win_backups/station.ini
linux_ini=$work/linux/config/molvex-settings-update/station.ini
mkdir -p "$(dirname "$linux_ini")"
printf '[StationDatabase]\r\nDataSource=no_such_station_db\r\n' | tee "$win_ini" >"$linux_ini"
scenario database_missing "" init "" --port "$port" --serial SN-W0009
compare database_missing 0 "K410 Ssuccessfully initialized."
check "station.ini's missing data source: the cause on standard error" \
  "$(grep -qF 'k410-init: Station database not reached, 1 record waits in ' "$work/runs/database_missing.win.err" &&
     grep -qF "$registry_cause" "$work/runs/database_missing.win.err"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/database_missing.win.err")"
check "station.ini's missing data source: the record waits in the outbox" \
  "$([ "$(grep -c 'SN-W0009' "$win_backups/station-db-outbox.jsonl" 2>/dev/null)" = 1 ]; echo $?)"
run_side win flush_missing "$win_init" --flush-database
run_side linux flush_missing "$linux_init" --flush-database
check "--flush-database: exit status 1 as on Linux" \
  "$([ "$(status_of flush_missing win)" = 1 ] && [ "$(status_of flush_missing linux)" = 1 ]; echo $?)" \
  "Windows $(status_of flush_missing win), Linux $(status_of flush_missing linux); $(tr '\n' ' ' <"$work/runs/flush_missing.win.err")"
check "--flush-database: the record still waits" \
  "$([ "$(grep -c 'SN-W0009' "$win_backups/station-db-outbox.jsonl" 2>/dev/null)" = 1 ]; echo $?)"
rm -f "$win_ini" "$linux_ini"

# The station database reached through ODBC under Wine: a row per run, station.ini as
# editors write it, a locked database and its Timeout, Ctrl+C during the send.
win_run() {  # win_run NAME SERIAL [k410-init options...]: one run of k410-init.exe on a fresh unit
  local name=$1 serial=$2
  shift 2
  start_sim "$work/runs/$name.win.ee" "$work/runs/$name.win.wire" || return 1
  local started
  started=$(date +%s.%N)
  run_side win "$name" "$win_init" --port "$port" --serial "$serial" "$@"
  awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { printf "%.1f\n", a - b }' >"$work/runs/$name.win.seconds"
  stop_sim
}
sql_of() {  # sql_of COLUMN SERIAL: the rows' COLUMN for the run asked for SERIAL, one a line
  python3 -c 'import sqlite3, sys
for (v,) in sqlite3.connect(sys.argv[1]).execute(
        "SELECT " + sys.argv[2] + " FROM k410_runs WHERE serial_asked = ?", (sys.argv[3],)):
    print(v)' "$lite_db" "$1" "$2" 2>/dev/null
}
rows_of() { sql_of 'count(*)' "$1"; }
station_of() { sql_of station "$1"; }
waiting_for() { cat "$win_backups/station-db-outbox.jsonl" 2>/dev/null | grep -c "\"$1\""; }
err_of() { tr '\n' ' ' <"$work/runs/$1.win.err"; }
rm -f "$win_backups/station-db-outbox.jsonl"
printf '[StationDatabase]\r\nDataSource=lite\r\n; the table and the station on lines of their own\r\nTable=k410_runs\r\nStation=bench W\r\n' >"$win_ini"
for n in 1 2; do
  win_run "db_row$n" "SN-WD0$n"
  check "ODBC: run $n succeeds with nothing to say" \
    "$([ "$(status_of "db_row$n" win)" = 0 ] && [ "$(last_line "db_row$n" win)" = "K410 Ssuccessfully initialized." ] &&
       [ ! -s "$work/runs/db_row$n.win.err" ]; echo $?)" "status $(status_of "db_row$n" win); $(err_of "db_row$n")"
  check "ODBC: run $n makes one row, and nothing waits" \
    "$([ "$(rows_of "SN-WD0$n")" = 1 ] && [ "$(waiting_for "SN-WD0$n")" = 0 ]; echo $?)" \
    "rows $(rows_of "SN-WD0$n"), waiting $(waiting_for "SN-WD0$n")"
done
check "ODBC: the row names the station" "$([ "$(station_of SN-WD01)" = 'bench W' ]; echo $?)" "got '$(station_of SN-WD01)'"

# As PowerShell 5.1's ">" writes (UTF-16, little-endian), big-endian, and Notepad's UTF-8
# with its mark: each names the database as plain text does.
ini_text='[StationDatabase]\r\nDataSource=lite\r\nTable=k410_runs\r\nStation=Zo\xc3\xab \xe6\xb5\x8b\r\n'
for form in utf16le utf16be utf8bom; do
  case $form in
    utf16le) printf "$ini_text" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$win_ini" ;;
    utf16be) printf "$ini_text" | iconv -f UTF-8 -t UTF-16BE | { printf '\xfe\xff'; cat; } >"$win_ini" ;;
    utf8bom) { printf '\xef\xbb\xbf'; printf "$ini_text"; } >"$win_ini" ;;
  esac
  win_run "db_$form" "SN-W-$form"
  check "ODBC: station.ini in $form names the database" \
    "$([ "$(status_of "db_$form" win)" = 0 ] && [ "$(rows_of "SN-W-$form")" = 1 ] &&
       [ "$(station_of "SN-W-$form")" = "$(printf 'Zo\xc3\xab \xe6\xb5\x8b')" ]; echo $?)" \
    "status $(status_of "db_$form" win), rows $(rows_of "SN-W-$form"), station '$(station_of "SN-W-$form")'; $(err_of "db_$form")"
done

# Bytes that are no text, and a value that cannot be used: refused before the unit is touched.
for form in binary timeout; do
  case $form in
    binary) printf '[StationDatabase]\r\nDataSource=lite\r\n' | iconv -f UTF-8 -t UTF-16LE >"$win_ini"
            refusal='is not text: it holds NUL bytes (UTF-16 needs its byte-order mark)' ;;
    timeout) printf '[StationDatabase]\r\nDataSource=lite\r\nTimeout=3s\r\n' >"$win_ini"
             refusal='Timeout in C:\users\' ;;
  esac
  win_run "db_refused_$form" "SN-W-$form"
  check "ODBC: a station.ini $form refuses the run with exit status 2, the unit untouched" \
    "$([ "$(status_of "db_refused_$form" win)" = 2 ] && grep -qF "$refusal" "$work/runs/db_refused_$form.win.err" &&
       [ ! -s "$work/runs/db_refused_$form.win.wire" ]; echo $?)" \
    "status $(status_of "db_refused_$form" win); $(err_of "db_refused_$form")"
done

# A database another holds locked: the run's message comes, the send gives up at its
# Timeout and the record waits; once the lock is gone, --flush-database sends it.
lock_db() {  # lock_db SECONDS: an exclusive lock on the SQLite file, held in the background
  rm -f "$work/locked"
  python3 -c 'import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[3]))' "$lite_db" "$work/locked" "$1" &
  locker_pid=$!
  for _ in $(seq 100); do [ -e "$work/locked" ] && return 0; sleep 0.05; done
  return 1
}
unlock_db() { kill "$locker_pid" 2>/dev/null; wait "$locker_pid" 2>/dev/null; }
printf '[StationDatabase]\r\nDataSource=lite\r\nTable=k410_runs\r\nTimeout=2\r\n' >"$win_ini"
lock_db 60
win_run db_locked SN-WD07
unlock_db
check "ODBC, locked: the run's own outcome stands" \
  "$([ "$(status_of db_locked win)" = 0 ] && [ "$(last_line db_locked win)" = "K410 Ssuccessfully initialized." ]; echo $?)" \
  "status $(status_of db_locked win); $(err_of db_locked)"
check "ODBC, locked: the send gives up within its Timeout of 2 s, the record waits" \
  "$(grep -qF 'k410-init: Station database not reached, 1 record waits in ' "$work/runs/db_locked.win.err" &&
     grep -qF 'within 2 s' "$work/runs/db_locked.win.err" && [ "$(waiting_for SN-WD07)" = 1 ] && [ "$(rows_of SN-WD07)" = 0 ]; echo $?)" \
  "$(err_of db_locked)"
check "ODBC, locked: the whole run took $(cat "$work/runs/db_locked.win.seconds") s, under 20 s" \
  "$(awk -v t="$(cat "$work/runs/db_locked.win.seconds")" 'BEGIN { exit !(t < 20) }'; echo $?)"
run_side win db_flush "$win_init" --flush-database
check "ODBC, unlocked: --flush-database sends the waiting record" \
  "$([ "$(status_of db_flush win)" = 0 ] && [ "$(rows_of SN-WD07)" = 1 ] && [ "$(waiting_for SN-WD07)" = 0 ]; echo $?)" \
  "status $(status_of db_flush win), rows $(rows_of SN-WD07); $(tr '\n' ' ' <"$work/runs/db_flush.win.out" "$work/runs/db_flush.win.err")"

# Ctrl+C during the send (a Timeout of 60 s against a locked database): the send ends at
# once, the record waits, and the run's status is the unit's.
printf '[StationDatabase]\r\nDataSource=lite\r\nTable=k410_runs\r\nTimeout=60\r\n' >"$win_ini"
lock_db 120
r=$work/runs/db_interrupt.win
start_sim "$r.ee" "$r.wire"
env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME wine "$win_init" --port "$port" --serial SN-WD08 \
  </dev/null >"$r.out" 2>"$r.err" &
run_pid=$!
for _ in $(seq 600); do grep -q "K410 Ssuccessfully initialized." "$r.out" && break; sleep 0.1; done
sleep 1
interrupted=$(date +%s.%N)
kill -INT "$run_pid" 2>/dev/null
for _ in $(seq 300); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.05; done
stop_took=$(awk -v a="$(date +%s.%N)" -v b="$interrupted" 'BEGIN { printf "%.1f", a - b }')
kill -KILL "$run_pid" 2>/dev/null
wait "$run_pid"
echo $? >"$r.status"
stop_sim
unlock_db
check "ODBC, Ctrl+C during the send: exit status 0, the unit's" "$([ "$(status_of db_interrupt win)" = 0 ]; echo $?)" \
  "got $(status_of db_interrupt win); $(err_of db_interrupt)"
check "ODBC, Ctrl+C during the send: it ends within 5 s ($stop_took s), the record waits" \
  "$(awk -v t="$stop_took" 'BEGIN { exit !(t < 5) }' && grep -qF 'sending was stopped' "$r.err" &&
     [ "$(waiting_for SN-WD08)" = 1 ]; echo $?)" "$(err_of db_interrupt)"
run_side win db_flush2 "$win_init" --flush-database
check "ODBC: the interrupted run's record arrives with the next flush" \
  "$([ "$(status_of db_flush2 win)" = 0 ] && [ "$(rows_of SN-WD08)" = 1 ]; echo $?)" \
  "status $(status_of db_flush2 win); $(tr '\n' ' ' <"$work/runs/db_flush2.win.err")"
rm -f "$win_ini"

scenario never_ready "" init "--equip-ready-after never" --port "$port" --serial SN-W0003
compare never_ready 1 "Instrument failed to respond after a DAC 99,1 command, process aborted."

scenario hangup "" init "--hangup-after-writes 3" --port "$port" --serial SN-W0004
check "hangup: Windows exit status 1" "$([ "$(status_of hangup win)" = 1 ]; echo $?)"
# Where the line drops depends on timing, so only the outcome is compared.
check "hangup: the lost connection, and the unit must be initialised again" \
  "$([ "$(last_line hangup win)" = "Connection to the instrument lost. The unit must be initialized again." ]; echo $?)" \
  "got '$(last_line hangup win)'"
check "hangup: the same message as on Linux" "$([ "$(last_line hangup win)" = "$(last_line hangup linux)" ]; echo $?)" \
  "Windows '$(last_line hangup win)', Linux '$(last_line hangup linux)'"
check "hangup: the cause names the device as Windows writes it" \
  "$(grep -qF 'k410-init: The device \\.\COM7 was removed or the unit hung up.' "$work/runs/hangup.win.err"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/hangup.win.err")"

run_side win missing "$win_init" --port "$missing_port" --serial SN-W0005
check "missing port: exit status 1" "$([ "$(status_of missing win)" = 1 ]; echo $?)"
check "missing port: the message" "$([ "$(last_line missing win)" = "Could not open instrument port." ]; echo $?)"
check "missing port: the cause" \
  "$(grep -qF "no such device: the system has no COM$missing_port" "$work/runs/missing.win.err"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/missing.win.err")"

# The system's device paths as Windows writes them, and every port as itself.
for n in "$port" "${wide_ports[@]}"; do
  ln -sfn /dev/null "$MOLVEX_PORTS/COM$n"
done
run_side win list "$win_init" --list-ports
for n in "$port" "${wide_ports[@]}"; do
  check "--list-ports shows COM$n as \\\\.\\COM$n" \
    "$(grep -qE -- "^COM$n  \\\\\\\\\\.\\\\COM$n( |\$)" "$work/runs/list.win.out"; echo $?)" \
    "$(tr '\n' ' ' <"$work/runs/list.win.out")"
done
check "--list-ports lists each port once" \
  "$([ "$(grep -c '^COM' "$work/runs/list.win.out")" = "$(grep '^COM' "$work/runs/list.win.out" | cut -d' ' -f1 | sort -u | wc -l)" ]; echo $?)"
for n in "${wide_ports[@]}"; do
  rm -f "$MOLVEX_PORTS/COM$n"
done
run_side win missing_wide "$win_init" --port 12 --serial SN-W0010 --verbose
check "an absent COM12 is named as itself, once" \
  "$([ "$(grep -cF 'COM12' "$work/runs/missing_wide.win.err")" = 1 ] &&
     grep -qxF 'k410-init: no such device: the system has no COM12' "$work/runs/missing_wide.win.err"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/missing_wide.win.err")"
for n in 11 100 255; do
  sim_port=$n scenario "port$n" "" init "" --port "$n" --serial "SN-W$n"
  check "COM$n: the run on its own unit succeeds" \
    "$([ "$(status_of "port$n" win)" = 0 ] && [ "$(last_line "port$n" win)" = "K410 Ssuccessfully initialized." ]; echo $?)" \
    "status $(status_of "port$n" win); $(tr '\n' ' ' <"$work/runs/port$n.win.err")"
  check "COM$n: the wire bytes as on Linux" "$(same_files "$work/runs/port$n.linux.wire" "$work/runs/port$n.win.wire"; echo $?)"
done

# Restore across builds: a Linux backup by k410-init.exe, the Windows one by k410-init,
# each on the unit it was taken from.
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }
if [ -n "$linux_backup" ]; then
  start_sim "$work/runs/healthy.linux.ee" "$work/runs/restore_linux_backup.win.wire" || true
  run_side win restore_linux_backup "$win_init" --restore "$(windows_path "$linux_backup")" --port "$port"
  stop_sim
fi
check "--restore of a Linux backup on Windows" \
  "$([ "$(last_line restore_linux_backup win 2>/dev/null)" = "K410 EE restored from the backup." ]; echo $?)" \
  "$(cat "$work/runs/restore_linux_backup.win.out" "$work/runs/restore_linux_backup.win.err" 2>/dev/null | tr '\n' ' ')"
if [ -n "$win_backup" ]; then
  start_sim "$work/runs/healthy.win.ee" "$work/runs/restore_win_backup.linux.wire" || true
  run_side linux restore_win_backup "$linux_init" --restore "$win_backup" --port "$port"
  stop_sim
fi
check "--restore of a Windows backup on Linux" \
  "$([ "$(last_line restore_win_backup linux 2>/dev/null)" = "K410 EE restored from the backup." ]; echo $?)" \
  "$(cat "$work/runs/restore_win_backup.linux.out" "$work/runs/restore_win_backup.linux.err" 2>/dev/null | tr '\n' ' ')"

# Ctrl+C: Wine hands a SIGINT of the program to its console handler as CTRL_C_EVENT.
r=$work/runs/interrupt.win
start_sim "$r.ee" "$r.wire" --reply-delay 300
env -u XDG_DATA_HOME -u XDG_STATE_HOME wine "$win_init" --port "$port" --serial SN-W0006 --verbose \
  </dev/null >"$r.out" 2>"$r.err" &
run_pid=$!  # wine runs the program in its own process
for _ in $(seq 600); do grep -q "Downloading EE" "$r.err" && break; sleep 0.1; done
kill -INT "$run_pid" 2>/dev/null
for _ in $(seq 600); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$run_pid" 2>/dev/null
wait "$run_pid"
echo $? >"$r.status"
stop_sim
check "Ctrl+C: exit status 130" "$([ "$(status_of interrupt win)" = 130 ]; echo $?)" "got $(status_of interrupt win)"
check "Ctrl+C: the message" "$([ "$(last_line interrupt win)" = "Process interrupted, no changes made. The unit is left in its service state: run it again." ]; echo $?)" \
  "got '$(last_line interrupt win)'"
check "Ctrl+C: the unit is told LOCAL last" "$(tail -c 7 "$r.wire" | grep -q '^LOCAL'; echo $?)" \
  "ends with '$(tail -c 20 "$r.wire" | tr '\r\n' '..')'"

# A standard output nobody reads (`| true`): the run goes on to its end, the unit is told
# LOCAL and the status is the unit's; the lost line is named on standard error.
r=$work/runs/closed_output.win
start_sim "$r.ee" "$r.wire"
env -u XDG_DATA_HOME -u XDG_STATE_HOME timeout 120 wine "$win_init" --port "$port" --serial SN-W0007 \
  </dev/null 2>"$r.err" | true
echo "${PIPESTATUS[0]}" >"$r.status"
stop_sim
check "a closed standard output: exit status 0" "$([ "$(status_of closed_output win)" = 0 ]; echo $?)" \
  "got $(status_of closed_output win): $(tr '\n' ' ' <"$r.err")"
check "a closed standard output: the unit is told LOCAL last" "$(tail -c 7 "$r.wire" | grep -q '^LOCAL'; echo $?)" \
  "ends with '$(tail -c 20 "$r.wire" | tr '\r\n' '..')'"
check "a closed standard output: the lost line named" \
  "$(grep -q 'standard output is closed (nobody reads it); lost from the line "K410 Ssuccessfully initialized."' "$r.err"; echo $?)" \
  "$(tr '\n' ' ' <"$r.err")"

# Something answered that is not a K410: said so, not taken for silence.
scenario foreign "" init "--idn ACME,X1" --port "$port" --serial SN-W0010
compare foreign 1 "Could not open instrument port."
check "foreign *IDN? answer: named as such" \
  "$(grep -qxF 'k410-init: COM7 answered *IDN? with "ACME,X1", which is not a K410' "$work/runs/foreign.win.err"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/foreign.win.err")"

# A full disk under the station log and the outbox (drive T:): the line that did not fit
# is taken back, and the next run's record, once there is room, stands on a line of its own.
all_json() { python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1], "rb")]' "$1" 2>/dev/null; }
if [ -n "$full_disk" ]; then
  state=$full_disk/state/molvex-settings-update
  mkdir -p "$state"
  log=$state/station-log.jsonl
  win_log='T:\state\molvex-settings-update\station-log.jsonl'
  # A log whose last block is all but full, so that the next line needs a new one.
  printf '{"pad":"%s"}\n' "$(head -c 4021 /dev/zero | tr '\0' x)" >"$log"
  cp "$log" "$work/runs/full.log.before"
  printf '[StationDatabase]\r\nDataSource=no_such_station_db\r\n' >"$win_ini"
  full_run() {  # full_run NAME SERIAL
    start_sim "$work/runs/$1.ee" "$work/runs/$1.wire" || return 1
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME XDG_STATE_HOME='T:\state' timeout 120 wine "$win_init" \
      --port "$port" --serial "$2" </dev/null >"$work/runs/$1.out" 2>"$work/runs/$1.err"
    echo $? >"$work/runs/$1.status"
    stop_sim
  }
  dd if=/dev/zero of="$full_disk/filler" bs=4096 2>/dev/null
  full_run full_disk SN-W0011
  rm -f "$full_disk/filler"
  check "full disk: the run's own outcome stands" \
    "$([ "$(cat "$work/runs/full_disk.status")" = 0 ] && [ "$(tail -n 1 "$work/runs/full_disk.out")" = "K410 Ssuccessfully initialized." ]; echo $?)" \
    "$(cat "$work/runs/full_disk.out" "$work/runs/full_disk.err" | tr '\n' ' ')"
  check "full disk: the log line was taken back, and the operator told" \
    "$(grep -qF "k410-init: Station log not written: $win_log: the line did not fit and was taken back" "$work/runs/full_disk.err" &&
       cmp -s "$log" "$work/runs/full.log.before"; echo $?)" \
    "$(tr '\n' ' ' <"$work/runs/full_disk.err")"
  full_run room_again SN-W0012
  check "room again: the next record is a whole line of its own" \
    "$(all_json "$log" && [ "$(wc -l <"$log")" = 2 ] && tail -n 1 "$log" | grep -q '"serial_asked":"SN-W0012"'; echo $?)" \
    "$(tail -c 300 "$log" | tr '\n' '|')"
  check "room again: every outbox line is whole" \
    "$(all_json "$state/station-db-outbox.jsonl" && grep -q 'SN-W0012' "$state/station-db-outbox.jsonl"; echo $?)"
  rm -f "$win_ini"
fi

# The local application-data folder under a user's own name, in scripts no ANSI code page
# holds: the backup and the station log go into that very folder, and --restore takes a
# path in it. Wine reads the folder from the shell folders of the registry; like Windows it
# names only a folder that exists, as a user's profile has it.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
for user in 'Zoë' 'Šimon' '测试' 'Łukasz' 'Ωmega'; do
  mkdir -p "$WINEPREFIX/drive_c/users/$user/AppData/Local"
  LC_ALL=C.UTF-8 timeout 60 wine reg add "$shell_folders" /v 'Local AppData' /t REG_EXPAND_SZ \
    /d "C:\\users\\$user\\AppData\\Local" /f </dev/null >/dev/null 2>>"$work/wine.log"
  name=profile$((++profiles))
  start_sim "$work/runs/$name.win.ee" "$work/runs/$name.win.wire" || true
  LC_ALL=C.UTF-8 run_side win "$name" "$win_init" --port "$port" --serial SN-W0011
  stop_sim
  tool=$WINEPREFIX/drive_c/users/$user/AppData/Local/molvex-settings-update
  check "a profile folder named $user: the run succeeds" \
    "$([ "$(status_of "$name" win)" = 0 ] && [ "$(last_line "$name" win)" = "K410 Ssuccessfully initialized." ]; echo $?)" \
    "status $(status_of "$name" win); $(tr '\n' ' ' <"$work/runs/$name.win.err")"
  backup=$(find "$tool/backups" -name '*.k410ee' 2>/dev/null | head -n 1)
  check "a profile folder named $user: the backup and the station log are in it" \
    "$([ -n "$backup" ] && grep -q '"outcome":"success"' "$tool/station-log.jsonl" 2>/dev/null; echo $?)" \
    "$(find "$WINEPREFIX/drive_c/users" -name 'station-log.jsonl' | tr '\n' ' ')"
done
# The last one's backup, named by its Windows path, restored onto the unit it came from.
backup_name=$(basename "$backup")
start_sim "$work/runs/$name.win.ee" "$work/runs/$name.restore.win.wire" || true
LC_ALL=C.UTF-8 run_side win "$name.restore" "$win_init" --port "$port" \
  --restore "C:\\users\\$user\\AppData\\Local\\molvex-settings-update\\backups\\$backup_name"
stop_sim
check "--restore of a backup in the folder named $user" \
  "$([ "$(last_line "$name.restore" win)" = "K410 EE restored from the backup." ]; echo $?)" \
  "$(cat "$work/runs/$name.restore.win.out" "$work/runs/$name.restore.win.err" | tr '\n' ' ')"
timeout 60 wine reg add "$shell_folders" /v 'Local AppData' /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f \
  </dev/null >/dev/null 2>>"$work/wine.log"

# k410-init --station: three COM slots and a counter. The units on COM10 and COM11 are
# there at the start; COM100's port appears later (its simulator starts); COM10's unit is
# taken off its adapter (SIGUSR1) and a new one connected (SIGUSR2). COM255, no slot's, is
# never sent a byte. Ctrl+C stops it with status 0, every unit served having passed.
printf '[Slots]\r\n1=COM10\r\n2=COM11\r\n3=COM100\r\n[Serials]\r\nSource=counter\r\nPattern=WS-%%03d\r\nStart=1\r\n' >"$win_ini"
r=$work/runs/station.win
station_sims=()
station_sim() {  # station_sim N: a unit on COMn, its transcript runs/station.COMn.wire
  rm -f "$MOLVEX_PORTS/COM$1"
  "$sim" --com "$1" --ee "$work/runs/station.COM$1.ee" --transcript "$work/runs/station.COM$1.wire" \
    >/dev/null 2>>"$work/sim.err" &
  station_sims[$1]=$!
  for _ in $(seq 200); do [ -e "$MOLVEX_PORTS/COM$1" ] && return 0; sleep 0.05; done
}
passes() { grep -c ' PASS WS-' "$r.out" 2>/dev/null; }
await_passes() {  # await_passes N: up to 60 s for the Nth result
  for _ in $(seq 600); do [ "$(passes)" -ge "$1" ] && return 0; sleep 0.1; done
  return 1
}
for n in 10 11 255; do station_sim "$n"; done
env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME wine "$win_init" --station --database none \
  </dev/null >"$r.out" 2>"$r.err" &
run_pid=$!
await_passes 2
station_sim 100
await_passes 3
kill -USR1 "${station_sims[10]}"
for _ in $(seq 100); do
  sed -n '/Slot 1 .* PASS /,$p' "$r.out" | grep -q 'Slot 1  *COM10  *waiting for a unit' && break
  sleep 0.1
done
kill -USR2 "${station_sims[10]}"
await_passes 4
sleep 3
kill -INT "$run_pid" 2>/dev/null
for _ in $(seq 300); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.05; done
kill -KILL "$run_pid" 2>/dev/null
wait "$run_pid"
echo $? >"$r.status"
for n in 10 11 100 255; do
  kill -TERM "${station_sims[$n]}" 2>/dev/null
  wait "${station_sims[$n]}" 2>/dev/null
  rm -f "$MOLVEX_PORTS/COM$n"
done
station_detail="status $(status_of station win); $(tr '\n' '|' <"$r.out" | tail -c 1500); $(err_of station)"
check "station: Ctrl+C ends it with status 0, every unit passed" "$([ "$(status_of station win)" = 0 ]; echo $?)" \
  "$station_detail"
check "station: four units passed, WS-001 to WS-004 each once" \
  "$([ "$(grep -o ' PASS WS-[0-9]*' "$r.out" | sort | tr -d '\n')" = ' PASS WS-001 PASS WS-002 PASS WS-003 PASS WS-004' ]; echo $?)" \
  "$station_detail"
for slot in 1:10:2 2:11:1 3:100:1; do
  IFS=: read -r name n times <<<"$slot"
  check "station: slot $name on COM$n passed $times time(s), its line naming slot and port" \
    "$([ "$(grep -c "^[^ ]* Slot $name  *COM$n  *PASS " "$r.out")" = "$times" ]; echo $?)" "$station_detail"
  check "station: the unit(s) on COM$n reset $times time(s), once a run" \
    "$([ "$(tr '\r' '\n' <"$work/runs/station.COM$n.wire" | grep -c '^\*RST')" = "$times" ]; echo $?)"
  check "station: the log lines of slot $name name it and COM$n" \
    "$([ "$(grep '"outcome":"success"' "$win_backups/station-log.jsonl" | grep "\"port\":\"COM$n\"" |
           grep -c "\"station_run\":{\"station\":\"[^\"]*\",\"slot\":\"$name\"")" = "$times" ]; echo $?)" \
    "$(grep 'WS-' "$win_backups/station-log.jsonl" | tail -c 600)"
done
check "station: slot 1 showed its unit gone before the new one came" \
  "$(sed -n '/Slot 1 .* PASS /,$p' "$r.out" | grep -q 'Slot 1  *COM10  *waiting for a unit'; echo $?)" "$station_detail"
check "station: no byte to COM255, which no slot names" \
  "$([ ! -s "$work/runs/station.COM255.wire" ]; echo $?)"
rm -f "$win_ini"

scenario monitor "" monitor "" --port "$port" --count 3 --period 100
# The elapsed time is the one thing that may differ.
mask_time() { sed -E 's/^ *[0-9]+\.[0-9]{3} / TIME /' "$1"; }
check "k410-monitor: exit status 0" "$([ "$(status_of monitor win)" = 0 ]; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/monitor.win.err")"
check "k410-monitor: three lines and the summary" "$([ "$(grep -c '^ *[0-9]*\.[0-9]\{3\} ' "$work/runs/monitor.win.out")" = 3 ] &&
  grep -q '^reading  *mean' "$work/runs/monitor.win.out"; echo $?)"
check "k410-monitor: its lines as on Linux" \
  "$(cmp -s <(mask_time "$work/runs/monitor.linux.out") <(mask_time "$work/runs/monitor.win.out"); echo $?)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$unit_status" -eq 0 ]
