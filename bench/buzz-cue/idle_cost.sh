#!/usr/bin/env bash
# CPU time an idle buzz-cue spends per minute: standard input open, no
# requests, one availability line a second. Runs on a private Xvfb with a
# settings manager (xsettingsd) so that both settings sources are read, for
# SECONDS (default 60), and reads the tool's time on the CPU from /proc
# (schedstat, in nanoseconds).
#   bench/buzz-cue/idle_cost.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
bench_setup buzz-cue 1 "${1:-}"
seconds=${2:-60}
cmake --build "$build" --target buzz-cue >/dev/null
tool="$build/buzz-cue/buzz-cue"
scratch=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$scratch"' EXIT

exec 3<> "$scratch/displayfd"
Xvfb -noreset -nolisten tcp -displayfd 3 -screen 0 1280x800x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  display=$(head -n1 "$scratch/displayfd" 2>/dev/null || true)
  [ -n "$display" ] && break
  sleep 0.05
done
export DISPLAY=":$display"
printf 'Net/EnableEventSounds 1\n' > "$scratch/xsettingsd.conf"
xsettingsd -c "$scratch/xsettingsd.conf" >/dev/null 2>&1 &
pids+=($!)
export GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$scratch/config"
sleep 0.5

mkfifo "$scratch/stdin"
"$tool" < "$scratch/stdin" > "$scratch/lines" &
tool_pid=$!
pids+=($tool_pid)
exec 4> "$scratch/stdin"  # keeps standard input open
sleep 1  # start-up is not idle time
read_cpu() { awk '{print $1}' "/proc/$1/schedstat"; }
c0=$(read_cpu $tool_pid); t0=$(date +%s.%N)
sleep "$seconds"
c1=$(read_cpu $tool_pid); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$tool_pid/status")
lines=$(wc -l < "$scratch/lines")
awk -v c=$((c1 - c0)) -v t0="$t0" -v t1="$t1" -v rss="$rss" -v lines="$lines" 'BEGIN {
  span = t1 - t0
  printf "idle for %.1f s: buzz-cue %.1f ms CPU = %.1f ms per minute (%.4f %% of a core, %.0f us per line), RSS %d KiB, %d lines\n",
         span, c / 1e6, c / 1e6 * 60 / span, c / 1e7 / span, c / 1e3 / span, rss, lines
}'
