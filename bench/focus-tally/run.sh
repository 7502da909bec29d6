#!/usr/bin/env bash
# focus-tally on a private Xvfb:
#   - the input tap's delay: median time from an XTEST key press (and motion)
#     to the tap's callback, over RUNS events of each kind;
#   - an idle watcher's CPU time per minute (no input, one count line a
#     second), read from /proc (schedstat) over IDLE_SECONDS (default 60).
#   bench/focus-tally/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup focus-tally 500 "$@"
seconds=${IDLE_SECONDS:-60}
cmake --build "$build" --target focus-tally ft_record_latency -- -j2 >/dev/null
tool=$build/focus-tally/focus-tally

exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x800x24 2>/dev/null)
xvfb_pid=$!
read -r -t 10 number <&3
export DISPLAY=:$number
tally_pid=""
trap 'kill $tally_pid $xvfb_pid 2>/dev/null || true' EXIT

echo "== input tap delay ($runs events each)"
"$build/bench/focus-tally/ft_record_latency" "$runs"

echo "== idle watcher over $seconds s"
"$tool" >"$work/lines" &
tally_pid=$!
sleep 1  # start-up is not idle time
read_cpu() { awk '{print $1}' "/proc/$1/schedstat"; }
c0=$(read_cpu $tally_pid); x0=$(read_cpu $xvfb_pid); t0=$(date +%s.%N)
sleep "$seconds"
c1=$(read_cpu $tally_pid); x1=$(read_cpu $xvfb_pid); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$tally_pid/status")
awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t0="$t0" -v t1="$t1" -v rss="$rss" 'BEGIN {
  span = t1 - t0
  printf "focus-tally %.2f ms CPU per minute (%.4f %% of a core, %.0f us per tick); X server %.2f ms per minute; RSS %d KiB\n",
         c / 1e6 * 60 / span, c / 1e7 / span, c / 1e3 / span, x / 1e6 * 60 / span, rss
}'
echo "count lines written: $(grep -c '"k"' "$work/lines")"
