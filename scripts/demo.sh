#!/usr/bin/env bash
# The factory procedure against a simulated K410: builds what it needs, starts the
# simulator on COM7, runs k410-init on it and shows the unit's fields before and after.
#   scripts/demo.sh [SERIAL]       (default SN-000123)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
serial=${1-SN-000123}

echo "demo: checking the Debian packages the build needs (installs the missing ones)" >&2
scripts/ensure-deps.sh
dir=build/release
if [ ! -f "$dir/build.ninja" ]; then
  echo "demo: configuring $dir (Release, no tests)" >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOLVEX_BUILD_TESTS=OFF >/dev/null
fi
# Ninja's "[done/total]" lines are the progress (one line rewritten in place on a
# terminal); the first build takes about a minute here, later ones only what changed.
# k410-monitor too, for the README's first run on the simulator.
echo "demo: building k410-sim, k410-init and k410-monitor in $dir (the first time about a minute, then seconds)" >&2
cmake --build "$dir" --target k410-sim k410-init k410-monitor >&2
echo "demo: built; starting the simulator" >&2

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export MOLVEX_PORTS=$work/ports
mkdir -p "$MOLVEX_PORTS"
# The demo's backup and station log stay in its scratch folder.
export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state

# A unit that has seen service: its EE is made on first start. Replies take their
# real wire time at 38400 baud.
coproc SIM { exec "$dir/bin/k410-sim" --com 7 --ee "$work/ee.bin" --pace --transcript "$work/transcript.txt"; }
sim_pid=$SIM_PID
read -r device <&"${SIM[0]}"
echo "Simulated K410 on COM7 ($device)"
echo

status=0
"$dir/bin/k410-init" --port 7 --serial "$serial" --show-fields --verbose || status=$?

echo
"$dir/bin/k410-init" --list-backups
echo
echo "Station log:"
jq -c . "$XDG_STATE_HOME/molvex-settings-update/station-log.jsonl"
echo
echo "The unit received $(wc -c <"$work/transcript.txt") bytes; k410-init exited with $status."
exit $status
