#!/usr/bin/env bash
# Whole-process benchmark of speak-latch on a private Xvfb:
#   - XTEST key press to the {"event":"down"} line, median over RUNS presses,
#     with xinput test-xi2 (the same raw events, printed) as the reference;
#   - CPU time of an idle right-option watcher, and of an idle Fn watcher on
#     an emulated keyboard (umockdev), per minute.
#   bench/speak-latch/run.sh [BUILD_DIR] [RUNS] [IDLE_SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup speak-latch 200 "${1:-}" "${2:-}"
idle=${3:-60}
cmake --build "$build" --target speak-latch latch_latency -- -j2 >"$work/build.log" ||
  { cat "$work/build.log"; exit 1; }
tool=$build/speak-latch/speak-latch
devices=$root/tests/e2e/speak-latch/devices

exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x800x24 2>/dev/null)
xvfb_pid=$!
read -r -t 10 number <&3
export DISPLAY=:$number
fn_pid=""
cleanup() {
  [ -n "$fn_pid" ] && kill "$fn_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

"$build/bench/speak-latch/latch_latency" "$tool" "$runs" "$idle"

# The Fn watcher on an emulated keyboard that sends nothing.
fifo=$work/fn-stdin
rm -f "$fifo" && mkfifo "$fifo"
umockdev-run -d "$devices/two-keyboards.umockdev" \
  -i /dev/input/event4="$devices/plain-keyboard.ioctl" \
  -i /dev/input/event9="$devices/fn-keyboard.ioctl" -- "$tool" fn <"$fifo" >"$work/fn.out" &
fn_pid=$!
exec 4>"$fifo"
for _ in $(seq 50); do grep -q ready "$work/fn.out" 2>/dev/null && break; sleep 0.1; done
watcher=$(pgrep -P "$fn_pid" -x speak-latch || true)
if [ -z "$watcher" ]; then echo "Fn watcher did not start"; exit 1; fi
ticks() { awk '{ print $14 + $15 }' "/proc/$watcher/stat"; }
before=$(ticks)
sleep "$idle"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "idle speak-latch fn (umockdev keyboard): %.1f ms CPU over %d s = %.2f ms per minute\n", t * 1000 / hz, s, t * 1000 / hz * 60 / s }'
exec 4>&-
wait "$fn_pid" || true
fn_pid=""
