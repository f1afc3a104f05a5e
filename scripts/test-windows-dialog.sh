#!/usr/bin/env bash
# scripts/test-windows-dialog.sh LINUX_BUILD_DIR: the native Windows dialog under Wine with a
# real window on Xvfb, driven through window messages by molvex_dialog_driver.exe, against
# the Linux k410-sim of LINUX_BUILD_DIR; then the dialog kit's tests on a test dialog of
# their own (win_dialogkit_test.exe), and the installer, silently. Screenshots of the
# dialog and of a message box go to build-windows/screenshots/. Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
linux=$(cd "${1:-build/test}" && pwd)
sim=$linux/bin/k410-sim
[ -x "$sim" ] || { echo "test-windows-dialog: $sim is missing: build $linux first" >&2; exit 2; }

scripts/build-windows.sh >/dev/null &&
  cmake --build build-windows --parallel "$(nproc)" --target molvex_dialog_driver win_dialogkit_test || exit 1
win=$root/build-windows
app=$win/bin/MolvexSettingsUpdate.exe
driver=$win/tests/windows/molvex_dialog_driver.exe
kit_test=$win/tests/windows/win_dialogkit_test.exe
win_init=$win/bin/k410-init.exe
setup=$(ls "$win"/MolvexSettingsUpdate-*-setup.exe | head -n 1)
shots=$win/screenshots
mkdir -p "$shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/molvex-wine-dialog.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export MOLVEX_PORTS=$work/ports
mkdir -p "$MOLVEX_PORTS" "$work/runs"

pids=()
xvfb_pid=""
app_pid=""
cleanup() {
  local pid
  for pid in "${pids[@]}" $app_pid; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}" $app_pid; do
    wait "$pid" 2>/dev/null
  done
  timeout 30 wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The display first: Wine's desktop keeps the display it saw when the prefix was booted.
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
echo "== Wine prefix in $WINEPREFIX on display $DISPLAY" >&2
timeout 60 wineserver -p >/dev/null 2>>"$work/wineserver.log"
timeout 180 wine wineboot -i </dev/null >/dev/null 2>>"$work/wine.log" || { echo "test-windows-dialog: wineboot failed" >&2; exit 1; }
# COM7 is a port of the system from the start: Wine makes its ports when it starts.
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$MOLVEX_PORTS/COM7" /f \
  </dev/null >/dev/null 2>>"$work/wine.log"
timeout 60 wineserver -k >/dev/null 2>&1
timeout 60 wineserver -p >/dev/null 2>>"$work/wineserver.log"
timeout 180 wine wineboot </dev/null >/dev/null 2>>"$work/wine.log"

passed=0
failed=0
check() {  # check NAME STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "PASS  $1"
  else
    failed=$((failed + 1))
    echo "FAIL  $1${3:+: $3}"
  fi
}
drive() { timeout 150 wine "$driver" "$@" </dev/null 2>>"$work/driver.err"; }

# start_sim N EE TRANSCRIPT [options]: a simulated unit behind the ports folder's COMN.
declare -A sim_of
start_sim() {
  local n=$1 ee=$2 transcript=$3
  shift 3
  stop_sim "$n"
  rm -f "$MOLVEX_PORTS/COM$n"
  "$sim" --com "$n" --ee "$ee" --transcript "$transcript" "$@" >"$work/sim$n.out" 2>>"$work/sim.err" &
  sim_of[$n]=$!
  pids+=("$!")
  for _ in $(seq 200); do [ -e "$MOLVEX_PORTS/COM$n" ] && break; sleep 0.05; done
}
stop_sim() {
  local pid=${sim_of[$1]:-}
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  sim_of[$1]=""
}
start_app() {
  timeout 600 wine "$app" </dev/null >"$work/app.out" 2>&1 &
  app_pid=$!
}
end_app() {
  drive close >/dev/null
  drive gone 30 >/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
}
shot() { import -window root "$shots/$1.png" 2>>"$work/import.log"; }
ports() { drive ports | tr -d '\r'; }

echo "== MolvexSettingsUpdate.exe under Wine" >&2
start_sim 7 "$work/runs/unit.ee" "$work/runs/dialog.wire"
start_app

drive geometry >"$work/runs/geometry.out"
check "dialog 102: every control at its template place, id, kind, text and group" $? \
  "$(tr '\r\n' '  ' <"$work/runs/geometry.out") $(tail -n 5 "$work/driver.err" | tr '\n' ' ')"
shot dialog
# Dialogs 100 and 102 are resources of the program, and the window made of 102 shows them.
drive styles "Z:${app//\//\\}" >"$work/runs/styles.out"
check "dialogs 100 and 102 are resources with the described styles, and the running dialog has them" $? \
  "$(tr '\r\n' '  ' <"$work/runs/styles.out") $(grep FAIL "$work/driver.err" | tail -n 12 | tr '\n' ' ')"
check "the port list shows COM7 for the simulator, <Select Port> selected" \
  "$(ports >"$work/runs/ports1"; grep -qx 'COM7 7' "$work/runs/ports1" && grep -qx '\*<Select Port> 0' "$work/runs/ports1"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/ports1")"

# A second unit arrives: its port joins the system's namespace (Wine makes no ports after
# it has started, so the driver defines the name), and a device change follows.
start_sim 8 "$work/runs/unit8.ee" "$work/runs/unit8.wire"
drive define COM8 "\\??\\unix$MOLVEX_PORTS/COM8"
drive devicechange
for _ in $(seq 50); do ports | grep -qx '\*COM8 8' && break; sleep 0.2; done
check "a second simulator appears as COM8 and takes the selection after a device change" \
  "$(ports | grep -qx '\*COM8 8'; echo $?)" "$(ports | tr '\n' ' ')"

drive about >"$work/runs/about.out"
check "About opens from the system menu and closes with OK" $? "$(tail -n 3 "$work/driver.err" | tr '\n' ' ')"

drive init COM7 SN-W0001
drive running >"$work/runs/running.out"
check "during the run the inputs are greyed and the step shows" $? "$(tail -n 3 "$work/driver.err" | tr '\n' ' ')"
drive message 120 >"$work/runs/success.out"
shot message-box
check "Init against k410-sim ends with \"K410 Ssuccessfully initialized.\"" \
  "$(grep -qx 'K410 Ssuccessfully initialized.' <(tr -d '\r' <"$work/runs/success.out"); echo $?)" \
  "$(tr '\r\n' '  ' <"$work/runs/success.out")"
check "the message box is captioned with the application's name" \
  "$(grep -qx 'caption: MolvexSettingsUpdate' <(tr -d '\r' <"$work/runs/success.out"); echo $?)"
drive answer 1
stop_sim 7

# The same run from k410-init.exe on a unit made the same way: the same bytes on the wire.
start_sim 7 "$work/runs/unit-cli.ee" "$work/runs/cli.wire"
timeout 120 wine "$win_init" --port 7 --serial SN-W0001 </dev/null >"$work/runs/cli.out" 2>&1
stop_sim 7
check "the dialog's wire bytes are k410-init.exe's" "$(cmp -s "$work/runs/dialog.wire" "$work/runs/cli.wire"; echo $?)" \
  "$(cmp "$work/runs/dialog.wire" "$work/runs/cli.wire" 2>&1)"

start_sim 7 "$work/runs/never.ee" "$work/runs/never.wire" --equip-ready-after never
drive init COM7 SN-W0002
drive message 150 >"$work/runs/never.out"
check "a unit that never gets ready ends with its message" \
  "$(grep -qx 'Instrument failed to respond after a DAC 99,1 command, process aborted.' <(tr -d '\r' <"$work/runs/never.out"); echo $?)" \
  "$(tr '\r\n' '  ' <"$work/runs/never.out")"
drive answer 1

# During a run: a port that arrives is listed but the run's port stays selected, and a
# stop question left open changes its words at the first write, is closed before the
# run's message shows, and does not outlive the run. The unit answers slowly enough that
# the question opens before the first write.
start_sim 7 "$work/runs/held.ee" "$work/runs/held.wire" --reply-delay 100
drive init COM7 SN-W0004
sleep 1
drive close
drive message 10 >"$work/runs/question1.out"
check "a close before any write asks whether to stop, nothing written yet" \
  "$(grep -q 'Nothing has been written to the unit yet' "$work/runs/question1.out"; echo $?)" \
  "$(tr '\r\n' '  ' <"$work/runs/question1.out")"
start_sim 10 "$work/runs/unit10.ee" "$work/runs/unit10.wire"
drive define COM10 "\\??\\unix$MOLVEX_PORTS/COM10"
drive devicechange
for _ in $(seq 30); do ports | grep -qx 'COM10 10' && break; sleep 0.2; done
ports >"$work/runs/held-ports"
check "a port that arrives during the run is listed, the run's COM7 stays selected" \
  "$(grep -qx 'COM10 10' "$work/runs/held-ports" && grep -qx '\*COM7 7' "$work/runs/held-ports"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/held-ports")"
for _ in $(seq 100); do drive boxes | grep -q 'already been written' && break; sleep 0.2; done
drive boxes | tr -d '\r' >"$work/runs/question2.out"
shot stop-question-written
check "the question left open changes its words at the first write" \
  "$(grep -q 'The unit has already been written' "$work/runs/question2.out" && grep -qx '1 boxes' "$work/runs/question2.out"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/question2.out")"
for _ in $(seq 300); do drive boxes | grep -q 'K410 Ssuccessfully initialized.' && break; sleep 0.2; done
drive boxes | tr -d '\r' >"$work/runs/over.out"
shot success-alone
check "the run's message shows alone: the question was closed before it" \
  "$(grep -qx 'K410 Ssuccessfully initialized.' "$work/runs/over.out" && grep -qx '1 boxes' "$work/runs/over.out"; echo $?)" \
  "$(tr '\n' ' ' <"$work/runs/over.out")"
drive answer 1
sleep 1
drive boxes | tr -d '\r' >"$work/runs/after.out"
ports >"$work/runs/after-ports"
check "after the run no question remains and the dialog stays" \
  "$(grep -qx '0 boxes' "$work/runs/after.out" && ! drive gone 0.5; echo $?)" "$(tr '\n' ' ' <"$work/runs/after.out")"
check "once the run has ended the newcomer COM10 takes the selection" \
  "$(grep -qx '\*COM10 10' "$work/runs/after-ports"; echo $?)" "$(tr '\n' ' ' <"$work/runs/after-ports")"
stop_sim 10

# Close during a run: the question, and a stop ends the run and the program. The unit
# answers slowly, so that the run is still going when the question is answered.
start_sim 7 "$work/runs/slow.ee" "$work/runs/slow.wire" --reply-delay 1000
drive init COM7 SN-W0003
sleep 1
drive close
drive message 30 >"$work/runs/stop.out"
check "a close during a run asks whether to stop" \
  "$(grep -q 'A unit is being initialized. Stop and close the window?' "$work/runs/stop.out"; echo $?)" \
  "$(tr '\r\n' '  ' <"$work/runs/stop.out")"
drive answer 6
drive message 60 >"$work/runs/stopped.out"
check "the stopped run ends with its message" \
  "$(grep -qx 'Process interrupted, no changes made.' <(tr -d '\r' <"$work/runs/stopped.out"); echo $?)" "$(tr '\r\n' '  ' <"$work/runs/stopped.out")"
drive answer 1
drive gone 60
check "and then the program ends" $?
wait "$app_pid" 2>/dev/null
app_pid=""
stop_sim 7
stop_sim 8

# A close while the record is being sent: ODBC reaches this machine's unixODBC through
# Wine; its SQLite data source is held locked with a Timeout of 60 s, so that the send is
# still going when the question comes. A Yes ends the send and the program at once, and
# the record stays in the outbox.
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/user-odbc.ini
lite_db=$work/odbc/lite.db
mkdir -p "$ODBCSYSINI"
printf '[SQLite3]\nDriver=%s\n' "$(find /usr/lib -name libsqlite3odbc.so 2>/dev/null | head -n 1)" >"$ODBCSYSINI/odbcinst.ini"
printf '[lite]\nDriver=SQLite3\nDatabase=%s\n' "$lite_db" >"$ODBCSYSINI/odbc.ini"
tool=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/AppData/Local/molvex-settings-update' | head -n 1)
printf '[StationDatabase]\r\nDataSource=lite\r\nTable=k410_runs\r\nTimeout=60\r\n' >"$tool/station.ini"
rm -f "$work/locked"
python3 -c 'import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(120)' "$lite_db" "$work/locked" &
locker_pid=$!
pids+=("$locker_pid")
for _ in $(seq 100); do [ -e "$work/locked" ] && break; sleep 0.05; done
start_sim 7 "$work/runs/send.ee" "$work/runs/send.wire"
start_app
drive init COM7 SN-W0004
drive message 120 >"$work/runs/send-message.out"
check "with a station database, the run's message comes first" \
  "$(grep -qx 'K410 Ssuccessfully initialized.' <(tr -d '\r' <"$work/runs/send-message.out"); echo $?)" \
  "$(tr '\r\n' '  ' <"$work/runs/send-message.out")"
drive answer 1
sleep 1
drive close
drive message 30 >"$work/runs/send-stop.out"
shot stop-question-sending
check "a close during the send asks about the send, and says the unit is done" \
  "$(grep -qF 'only its record is being sent to the station database. Stop sending and close the window?' "$work/runs/send-stop.out" &&
     grep -qF 'The unit is done: initialized, reset and rebooted.' "$work/runs/send-stop.out"; echo $?)" \
  "$(tr '\r\n' '  ' <"$work/runs/send-stop.out")"
asked=$(date +%s.%N)
drive answer 6
drive gone 30
check "a Yes ends the send and the program within 5 s" \
  "$(awk -v a="$(date +%s.%N)" -v b="$asked" 'BEGIN { exit !(a - b < 5) }'; echo $?)"
wait "$app_pid" 2>/dev/null
app_pid=""
stop_sim 7
check "the record stays in the outbox" \
  "$([ "$(grep -c '"SN-W0004"' "$tool/station-db-outbox.jsonl" 2>/dev/null)" = 1 ]; echo $?)"
kill "$locker_pid" 2>/dev/null
wait "$locker_pid" 2>/dev/null
timeout 120 wine "$win_init" --flush-database </dev/null >"$work/runs/send-flush.out" 2>&1
check "and goes with the next flush" \
  "$(python3 -c 'import sqlite3, sys
n = sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM k410_runs WHERE serial_asked = ?", ("SN-W0004",)).fetchone()[0]
sys.exit(n != 1)' "$lite_db" 2>/dev/null; echo $?)" "$(tr '\r\n' '  ' <"$work/runs/send-flush.out")"
rm -f "$tool/station.ini"

echo "== The dialog kit on a dialog of its own" >&2
timeout 600 wine "$kit_test" --gtest_brief=1 </dev/null >"$work/runs/dialogkit.out" 2>&1
check "the Windows dialog kit: number fields, messages, radio groups, drawing, folders, resources" $? \
  "$(grep -E 'Failure|FAILED|Which is|trace' "$work/runs/dialogkit.out" | head -n 20 | tr '\r\n' '  ')"

echo "== The installer, silently" >&2
timeout 120 wine "$setup" /S </dev/null >/dev/null 2>>"$work/wine.log"
installed=$WINEPREFIX/drive_c/Program\ Files/MolvexSettingsUpdate
for file in MolvexSettingsUpdate.exe k410-init.exe k410-monitor.exe uninstall.exe; do
  check "the installer leaves $file" "$([ -f "$installed/$file" ]; echo $?)"
done
check "the uninstaller is registered" \
  "$(timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MolvexSettingsUpdate' /v UninstallString </dev/null 2>/dev/null | grep -q uninstall.exe; echo $?)"

echo "screenshots in $shots" >&2
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
