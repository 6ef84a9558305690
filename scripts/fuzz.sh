#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for the given number of seconds (default 60), each
# on a scratch copy of its seed corpus; a second argument, an extended regular expression,
# keeps only the targets whose names match it (scripts/fuzz.sh 600 '^fixin'). A crash stops
# the script; its input is left in fuzz/crashes/ to be fixed and then added to the target's
# corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
filter=${2:-}
mkdir -p fuzz/crashes
for bin in build/fuzz/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  [[ -z "$filter" || "$name" =~ $filter ]] || continue
  work=$(mktemp -d)
  cp -r "fuzz/corpus/${name%_fuzz}/." "$work/" 2>/dev/null || true
  echo "== $name for ${secs}s"
  "$bin" -max_total_time="$secs" -artifact_prefix=fuzz/crashes/"$name"- -print_final_stats=1 \
    "$work" 2>&1 | tail -n 12
  rm -rf "$work"
done
