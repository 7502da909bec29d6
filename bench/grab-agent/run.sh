#!/usr/bin/env bash
# Whole-process benchmark of grab-agent on a private Xvfb:
#   - one-shot modes (an unknown vector, "--validate FILE" on a small and a
#     screen-sized PNG, "--permission") against trivial C and C++ programs,
#     each as its difference to the C one (OTHER_TOOL=path adds another
#     build of grab-agent to the same rounds);
#   - the watch's latencies (key press to "requested", scrot's exit to the
#     outcome line), medians over RUNS captures of each kind.
#   bench/grab-agent/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup grab-agent 20 "$@"
cmake --build "$build" --target grab-agent ga_latency ga_start_compare -- -j2 >/dev/null
tool=$build/grab-agent/grab-agent
latency=$build/bench/grab-agent/ga_latency

# The floor: a process that starts and ends, in C and in C++.
printf 'int main(void) { return 0; }\n' >"$work/trivial.c"
cc -O2 -o "$work/trivial" "$work/trivial.c"
printf '#include <string>\nint main(int c, char** v) { return std::string(v[0]).size() > 4096; }\n' >"$work/trivial.cpp"
c++ -O2 -o "$work/trivial-cpp" "$work/trivial.cpp"

# Test images: 64 x 48 and 1920 x 1080, varied colours.
python3 - "$work" <<'PY'
import struct, sys, zlib
def png(path, w, h):
    rows = b"".join(b"\0" + bytes(v for x in range(w) for v in ((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255))
                    for y in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)
png(sys.argv[1] + "/small.png", 64, 48)
png(sys.argv[1] + "/screen.png", 1920, 1080)
PY

# A private X server for the modes that talk to one.
exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1920x1080x24 2>/dev/null)
xvfb_pid=$!
read -r -t 10 number <&3
export DISPLAY=:$number
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT

# Interleaved rounds (each runs every command once in turn), so that a
# change in the machine's load touches all of them alike; the unknown vector
# ends with status 2 by design. A second grab-agent build (OTHER_TOOL) is
# compared in the same rounds when given.
other=()
if [ -n "${OTHER_TOOL:-}" ]; then
  other=("other: unknown vector=$OTHER_TOOL --bogus"
         "other: validate small=$OTHER_TOOL --validate $work/small.png"
         "other: permission=$OTHER_TOOL --permission")
fi
echo "one-shot modes ($((runs * 40)) interleaved rounds; differences to the trivial C program):"
"$build/bench/grab-agent/ga_start_compare" $((runs * 40)) \
  "trivial C=$work/trivial" \
  "trivial C++=$work/trivial-cpp" \
  "unknown vector=$tool --bogus" \
  "validate small=$tool --validate $work/small.png" \
  "validate 1920x1080=$tool --validate $work/screen.png" \
  "permission=$tool --permission" \
  "${other[@]}" | sed 's/^/  /'

# "--permission" also asks the session bus for the desktop portal: once on a
# bus where no portal answers, once with the portal frontend and the test's
# back end (when the tests are built), each on a private bus.
if command -v dbus-daemon >/dev/null; then
  cat >"$work/bus.conf" <<'XML'
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
XML
  exec 4< <(dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 2>/dev/null)
  bus_pid=$!
  read -r -t 10 bus <&4
  trap 'kill $xvfb_pid $bus_pid ${portal_pids:-} 2>/dev/null || true' EXIT
  cases=(-n "permission, bus without portal" "env DBUS_SESSION_BUS_ADDRESS=$bus $tool --permission")
  backend=$build/tests/e2e/grab-agent-portal/grab_agent_portal_backend
  if [ -x /usr/libexec/xdg-desktop-portal ] && cmake --build "$build" --target grab_agent_portal_backend >/dev/null 2>&1; then
    exec 5< <(dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 2>/dev/null)
    portal_pids=$!
    read -r -t 10 portal_bus <&5
    mkdir -p "$work/portals"
    printf '[portal]\nDBusName=org.freedesktop.impl.portal.desktop.grabtest\nInterfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Access;\nUseIn=grabtest\n' \
      >"$work/portals/grabtest.portal"
    # Standard input from a FIFO opened for both reading and writing: the
    # back end waits for answers that never come, and never sees its end.
    rm -f "$work/backend.fifo" && mkfifo "$work/backend.fifo"
    DBUS_SESSION_BUS_ADDRESS=$portal_bus "$backend" org.freedesktop.impl.portal.desktop.grabtest \
      <>"$work/backend.fifo" >/dev/null 2>&1 &
    portal_pids="$portal_pids $!"
    DBUS_SESSION_BUS_ADDRESS=$portal_bus XDG_CURRENT_DESKTOP=grabtest XDG_DESKTOP_PORTAL_DIR=$work/portals \
      /usr/libexec/xdg-desktop-portal >/dev/null 2>&1 &
    portal_pids="$portal_pids $!"
    for _ in $(seq 50); do
      DBUS_SESSION_BUS_ADDRESS=$portal_bus "$tool" --permission | grep -q picker && break
      sleep 0.1
    done
    cases+=(-n "permission, portal" "env DBUS_SESSION_BUS_ADDRESS=$portal_bus $tool --permission")
  fi
  hyperfine --style none --warmup 5 --runs 200 --export-json "$work/bus.json" -N \
    -n "permission, no session bus" "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR $tool --permission" \
    "${cases[@]}" >/dev/null 2>>"$work/hyperfine.log"
  python3 - "$work/bus.json" <<'PY'
import json, sys
print("--permission and the session bus (median of 200 runs, each started through env):")
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"  {r['command']:<32} {r['median'] * 1000:8.2f} ms  (user+system {(r['user'] + r['system']) * 1000:.2f} ms)")
PY
fi

echo "watch latencies ($runs captures of each kind):"
"$latency" "$tool" "$runs" | sed 's/^/  /'

# A host that sends 64 MiB without a line end, then a command: the time until
# the command is answered and the watch's peak memory.
python3 - "$tool" "$work" <<'PY'
import subprocess, sys, time
tool, work = sys.argv[1], sys.argv[2]
agent = subprocess.Popen([tool, "--watch", work, "Control+Shift+F9"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
assert agent.stdout.readline().strip() == b'{"event":"ready"}'
block = b"z" * (1 << 20)
start = time.monotonic()
for _ in range(64):
    agent.stdin.write(block)
agent.stdin.write(b"\nsuspend\ncapture\n")
agent.stdin.flush()
agent.stdin.write(b"resume\ncapture\n")
agent.stdin.flush()
line = agent.stdout.readline()
elapsed = time.monotonic() - start
peak = next(l.split()[1] for l in open(f"/proc/{agent.pid}/status") if l.startswith("VmHWM"))
agent.stdin.close()
agent.wait()
print(f"64 MiB line without an end, then a command: answered in {elapsed:.2f} s "
      f"({line.decode().strip()}), peak memory {int(peak) / 1024:.1f} MiB")
PY
