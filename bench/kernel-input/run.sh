#!/usr/bin/env bash
# Whole-process benchmark of the kernel input route (a Wayland session), on
# an emulated keyboard (umockdev), no display needed:
#   - an evdev right Alt press to speak-latch's {"event":"down"} line, median
#     over RUNS presses;
#   - CPU time of an idle focus-tally reading that keyboard, per minute.
#   bench/kernel-input/run.sh [BUILD_DIR] [RUNS] [IDLE_SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup kernel-input 500 "${1:-}" "${2:-}"
idle=${3:-60}
cmake --build "$build" --target speak-latch focus-tally kernel_input_latency kernel_input_echo -- -j2 \
  >"$work/build.log" || { cat "$work/build.log"; exit 1; }
umockdev-wrapper "$build/bench/kernel-input/kernel_input_latency" \
  "$build/speak-latch/speak-latch" "$build/focus-tally/focus-tally" \
  "$build/bench/kernel-input/kernel_input_echo" "$runs" "$idle"
