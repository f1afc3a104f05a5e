#!/usr/bin/env bash
# scripts/compare-speed.sh [LINUX_BUILD_DIR] [--runs N] [--only side|tick]: a benchmark of the Windows build's
# speed, printed, never asserted. Each run is against a fresh k410-sim paced at its line
# rate (bytes take their wire time), through COM7 under Wine as in scripts/test-windows.sh.
#
# 1. The same wire, side by side: the Linux k410-init and k410-init.exe under Wine, run
#    alternately N times each (default 5); both medians, their ratio, and the ratio once
#    each side's start (the median of N runs of `--version`) is taken off.
# 2. The tick: bench/tick_bench.exe (one factory run in-process) with every sleep and every
#    wait that runs out lasting whole ticks of 15.625 ms (Windows' default timer) and of
#    1 ms, for the port's present waits and the sleeps it waited with before; the medians
#    of wall time against the floor that the bench prints and defines.
# --only runs one of the two.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
linux=build/test
runs=5
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --only) only=${2:?--only needs side or tick}; shift 2 ;;
    --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) linux=$1; shift ;;
  esac
done
case $only in ''|side|tick) ;; *) echo "compare-speed: --only takes side or tick" >&2; exit 2 ;; esac
case $runs in ''|*[!0-9]*|0) echo "compare-speed: --runs needs a positive number" >&2; exit 2 ;; esac
linux=$(cd "$linux" && pwd) || exit 2
sim=$linux/bin/k410-sim
linux_init=$linux/bin/k410-init
for program in "$sim" "$linux_init"; do
  [ -x "$program" ] || { echo "compare-speed: $program is missing: build $linux first" >&2; exit 2; }
done
scripts/build-windows.sh >/dev/null && cmake --build build-windows --target tick_bench >/dev/null || exit 1
win_init=$root/build-windows/bin/k410-init.exe
tick_bench=$root/build-windows/bench/tick_bench.exe

work=$(mktemp -d "${TMPDIR:-/tmp}/molvex-speed.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export MOLVEX_PORTS=$work/ports
mkdir -p "$MOLVEX_PORTS"
port=7
sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
}
cleanup() {
  stop_sim
  timeout 30 wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# A unit with a fresh EE, so that every run writes the same bytes.
start_sim() {
  rm -f "$MOLVEX_PORTS/COM$port" "$work/unit.ee"
  "$sim" --com "$port" --ee "$work/unit.ee" --pace >/dev/null 2>>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$MOLVEX_PORTS/COM$port" ] && return 0; sleep 0.05; done
  echo "compare-speed: the simulator did not start" >&2
  exit 1
}

echo "== Wine prefix" >&2
mkdir -p "$WINEPREFIX"
timeout 60 wineserver -p >/dev/null 2>>"$work/wineserver.log"
timeout 180 wine wineboot -i </dev/null >/dev/null 2>>"$work/wine.log" || { echo "compare-speed: wineboot failed" >&2; exit 1; }
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$port" /d "$MOLVEX_PORTS/COM$port" /f \
  </dev/null >/dev/null 2>>"$work/wine.log"
timeout 60 wineserver -k >/dev/null 2>&1
timeout 60 wineserver -p >/dev/null 2>>"$work/wineserver.log"
timeout 180 wine wineboot </dev/null >/dev/null 2>>"$work/wine.log"

now() { date +%s.%N; }
# timed SECONDS-FILE COMMAND...: runs COMMAND and appends its wall time in seconds.
timed() {
  local out=$1 t0 t1 status
  shift
  t0=$(now)
  "$@" </dev/null >"$work/last.out" 2>"$work/last.err"
  status=$?
  t1=$(now)
  if [ "$status" -ne 0 ]; then
    echo "compare-speed: $* ended with status $status: $(tail -n 2 "$work/last.out" "$work/last.err" | tr '\n' ' ')" >&2
    exit 1
  fi
  echo "$t1 - $t0" | bc -l >>"$out"
}
# field NAME: the median of NAME=value over the RESULT lines in $sel.
field() { echo "$sel" | sed -E "s/.* $1=([0-9.]+).*/\\1/" >"$work/field"; median "$work/field"; }
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_linux() {
  XDG_DATA_HOME=$work/linux/data XDG_STATE_HOME=$work/linux/state XDG_CONFIG_HOME=$work/linux/config \
    timeout 120 "$linux_init" "$@"
}
run_win() { env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME timeout 120 wine "$@"; }

side_by_side() {
  echo "== side by side: k410-init and k410-init.exe, $runs runs each, alternating" >&2
  : >"$work/linux.s"; : >"$work/win.s"; : >"$work/linux-start.s"; : >"$work/win-start.s"
  for i in $(seq "$runs"); do
    # Which side goes first alternates too, so that neither always meets a warm machine.
    sides="linux win"
    [ $((i % 2)) -eq 0 ] && sides="win linux"
    for side in $sides; do
      start_sim
      if [ "$side" = linux ]; then
        timed "$work/linux.s" run_linux --port "$port" --serial SN-S0001
      else
        timed "$work/win.s" run_win "$win_init" --port "$port" --serial SN-S0001
      fi
      stop_sim
    done
    timed "$work/linux-start.s" run_linux --version
    timed "$work/win-start.s" run_win "$win_init" --version
  done
  lm=$(median "$work/linux.s"); wm=$(median "$work/win.s")
  lstart=$(median "$work/linux-start.s"); wstart=$(median "$work/win-start.s")
  printf 'k410-init (Linux)        median %.3f s   start (--version) %.3f s\n' "$lm" "$lstart"
  printf 'k410-init.exe (Wine)     median %.3f s   start (--version) %.3f s\n' "$wm" "$wstart"
  printf 'ratio                    %.4f\n' "$(echo "$wm / $lm" | bc -l)"
  ratio=$(echo "($wm - $wstart) / ($lm - $lstart)" | bc -l)
  printf 'ratio, starts taken off  %.4f   (goal 1.03: %s)\n' "$ratio" \
    "$([ "$(echo "$ratio <= 1.03" | bc -l)" = 1 ] && echo met || echo NOT met)"
}

tick() {
  echo "== the tick: tick_bench.exe, $runs runs of each clock and wait kind" >&2
  : >"$work/results"
  for i in $(seq "$runs"); do
    for kind in "new 15.625" "old 15.625" "new 1" "old 1"; do
      set -- $kind
      start_sim
      run_win "$tick_bench" --port "$port" --waits "$1" --tick "$2" </dev/null >"$work/last.out" 2>"$work/last.err" ||
        { echo "compare-speed: tick_bench: $(cat "$work/last.out" "$work/last.err" | tr '\n' ' ')" >&2; exit 1; }
      stop_sim
      grep '^RESULT ' "$work/last.out" >>"$work/results"
      [ "$i" -eq 1 ] && grep -v '^RESULT ' "$work/last.out" >&2
    done
  done
  printf '%-5s %9s %11s %11s %10s\n' waits "tick ms" "wall ms" "floor ms" "wall/floor"
  for kind in "new 15.625" "old 15.625" "new 1" "old 1"; do
    set -- $kind
    sel=$(grep "waits=$1 tick=$(printf '%.3f' "$2") " "$work/results")
    w=$(field wall); f=$(field floor)
    echo "$sel" | awk '{ split($4, w, "="); split($5, f, "="); print w[2] / f[2] }' >"$work/field"
    r=$(median "$work/field")
    note=""
    [ "$1 $2" = "new 15.625" ] && note="  (goal 1.03: $([ "$(echo "$r <= 1.03" | bc -l)" = 1 ] && echo met || echo NOT met))"
    printf '%-5s %9s %11.1f %11.1f %10.4f%s\n' "$1" "$2" "$w" "$f" "$r" "$note"
  done
}

[ "$only" = tick ] || side_by_side
[ "$only" = side ] || tick
