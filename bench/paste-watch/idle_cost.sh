#!/usr/bin/env bash
# CPU time that a running paste-watch spends while the clipboard does not
# change: starts a private Xvfb, runs the watcher for SECONDS (default 30)
# and reads its time on the CPU from /proc (schedstat, in nanoseconds).
#   bench/paste-watch/idle_cost.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-30}
tool="$build/paste-watch/paste-watch"
work=$(mktemp -d)
trap 'kill $watch $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3<> "$work/displayfd" || true
Xvfb -noreset -displayfd 3 -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  display=$(head -n1 "$work/displayfd" 2>/dev/null || true)
  [ -n "$display" ] && break
  sleep 0.05
done
export DISPLAY=":$display"

"$tool" "$work" >/dev/null &
watch=$!
sleep 1  # start-up is not idle time
read_cpu() { awk '{print $1}' "/proc/$1/schedstat"; }
x0=$(read_cpu $xvfb); w0=$(read_cpu $watch); t0=$(date +%s.%N)
sleep "$seconds"
x1=$(read_cpu $xvfb); w1=$(read_cpu $watch); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$watch/status")
awk -v w=$((w1 - w0)) -v x=$((x1 - x0)) -v t0="$t0" -v t1="$t1" -v rss="$rss" 'BEGIN {
  span = t1 - t0
  printf "idle for %.1f s: paste-watch %.1f ms CPU (%.4f %%, %.0f us per tick), X server %.1f ms CPU, watcher RSS %d KiB\n",
         span, w / 1e6, w / 1e7 / span, w / 1e3 / (span / 0.35), x / 1e6, rss
}'
