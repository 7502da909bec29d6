#!/usr/bin/env bash
# Whole-process benchmark of grab-agent --feedback on a private Xvfb with a
# compositor (xcompmgr): the time from the start of the process to its
# panel being mapped, against a minimal client that only maps a window, and
# the time to the end of the process (0.22 s by design).
#   bench/grab-agent/feedback.sh [BUILD_DIR] [RUNS]   (TOOL=PATH times another binary)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup grab-agent-feedback 30 "$@"
cmake --build "$build" --target grab-agent ga_feedback_latency -- -j2 >/dev/null
tool=${TOOL:-$build/grab-agent/grab-agent}
latency=$build/bench/grab-agent/ga_feedback_latency

exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1920x1080x24 2>/dev/null)
xvfb_pid=$!
read -r -t 10 number <&3
export DISPLAY=:$number
xcompmgr >/dev/null 2>&1 &
xcompmgr_pid=$!
trap 'kill $xcompmgr_pid $xvfb_pid 2>/dev/null || true' EXIT

# A session as a desktop has one: a session bus (GSettings' dconf back end
# talks to it), no sound server (the sound thread finds none, as on a silent
# desktop).
XDG_RUNTIME_DIR=$work dbus-run-session -- "$latency" "$tool" "$runs" \
  2> >(grep -v "Failed to set fd limit" >&2)
