#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for the given number of seconds (default 60), each
# on a scratch copy of its seed corpus; a second argument, an extended regular expression,
# keeps only the targets whose names match it (scripts/fuzz.sh 600 '^fixin'). A crash stops
# the script; its input is left in fuzz/crashes/ to be fixed and then added to the target's
# corpus. With FUZZ_RUNS set, a target stops after that many executions instead (the seconds
# still cap it): FUZZ_RUNS=10000000 scripts/fuzz.sh 14400 is the long run. With FUZZ_LOG_DIR set,
# each target's whole output (its progress lines included) is kept there as <target>.log.
# FUZZ_BUILD names the build folder (default build/fuzz; build/fuzz-terminal, from the preset of
# that name, also holds the terminal's targets).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
filter=${2:-}
mkdir -p fuzz/crashes
for bin in "${FUZZ_BUILD:-build/fuzz}"/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  [[ -z "$filter" || "$name" =~ $filter ]] || continue
  work=$(mktemp -d)
  cp -r "fuzz/corpus/${name%_fuzz}/." "$work/" 2>/dev/null || true
  start=$SECONDS
  log=/dev/null
  if [ -n "${FUZZ_LOG_DIR:-}" ]; then
    mkdir -p "$FUZZ_LOG_DIR"
    log="$FUZZ_LOG_DIR/$name.log"
  fi
  runs=()
  if [ -n "${FUZZ_RUNS:-}" ]; then
    runs=(-runs="$FUZZ_RUNS")
    echo "== $name for $FUZZ_RUNS runs, at most ${secs}s"
  else
    echo "== $name for ${secs}s"
  fi
  "$bin" -max_total_time="$secs" "${runs[@]}" -artifact_prefix=fuzz/crashes/"$name"- \
    -print_final_stats=1 "$work" 2>&1 | tee "$log" | tail -n 12
  echo "-- $name: $((SECONDS - start)) s"
  rm -rf "$work"
done
