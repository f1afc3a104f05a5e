#!/usr/bin/env bash
# scripts/fuzz.sh SECONDS [RUNS]: builds the libFuzzer targets with clang (address and
# undefined sanitizers on) and runs each for SECONDS, or until RUNS inputs when given.
# Seeds come from fuzz/corpus/TARGET; what a run finds new is kept in build/fuzz/corpus,
# a crashing input in build/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:?usage: scripts/fuzz.sh SECONDS [RUNS]}
runs=${2:--1}
dir=build/fuzz
scripts/build.sh "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOLVEX_BUILD_FUZZ=ON \
  -DMOLVEX_BUILD_TESTS=OFF -DMOLVEX_BUILD_BENCH=OFF -DMOLVEX_BUILD_DESKTOP=OFF -DMOLVEX_SANITIZE=address,undefined
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")_fuzz
  corpus=$dir/corpus/$(basename "$seeds")
  mkdir -p "$corpus" "$dir/artifacts"
  echo "== $target" >&2
  if ! "$dir/fuzz/$target" -max_total_time="$seconds" -runs="$runs" -max_len=8192 -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" "$corpus" "$seeds" 2>"$dir/$target.log"; then
    tail -40 "$dir/$target.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$dir/$target.log" >&2 || true
done
exit $status
