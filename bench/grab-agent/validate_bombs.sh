#!/usr/bin/env bash
# grab-agent --validate against image bombs: wall time, peak resident memory
# and the answer for each (GNU time -v).
# A run that passes its limit (LIMIT seconds, 600 unless set) is cut off.
#   [TOOL=path] bench/grab-agent/validate_bombs.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup validate-bombs 1 "$@"
cmake --build "$build" --target grab-agent ga_make_bombs -- -j2 >/dev/null
tool=${TOOL:-$build/grab-agent/grab-agent}
[ -f "$work/sparse-1.9g.png" ] || "$build/bench/grab-agent/ga_make_bombs" "$work"

printf '%-26s %10s %8s %12s  %s\n' file "on disk" seconds "peak MiB" answer
for f in strip-8192.tif strip-8192-bars.tif interlaced-16000.png interlaced-8192.png \
         progressive-16384.jpg progressive-8192.jpg sparse-1.9g.png; do
  out=$(/usr/bin/time -v timeout "${LIMIT:-600}" "$tool" --validate "$work/$f" 2>"$work/time.txt" || true)
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  printf '%-26s %10s %8s %12.1f  %s\n' "$f" "$(du -k --apparent-size "$work/$f" | cut -f1)K" \
    "$secs" "$(echo "$kib / 1024" | bc -l)" "$out"
done
