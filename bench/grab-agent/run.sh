#!/usr/bin/env bash
# Whole-process benchmark of grab-agent on a private Xvfb:
#   - one-shot modes ("--validate FILE" on a small and a screen-sized PNG,
#     "--permission") against a trivial C program, with hyperfine;
#   - the watch's latencies (key press to "requested", scrot's exit to the
#     outcome line), medians over RUNS captures of each kind.
#   bench/grab-agent/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup grab-agent 20 "$@"
cmake --build "$build" --target grab-agent ga_latency -- -j2 >/dev/null
tool=$build/grab-agent/grab-agent
latency=$build/bench/grab-agent/ga_latency

# The floor: a process that starts and ends.
printf 'int main(void) { return 0; }\n' >"$work/trivial.c"
cc -O2 -o "$work/trivial" "$work/trivial.c"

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

hyperfine --style none --warmup 5 --runs 200 --export-json "$work/one-shot.json" \
  -N \
  -n trivial "$work/trivial" \
  -n "validate small" "$tool --validate $work/small.png" \
  -n "validate 1920x1080" "$tool --validate $work/screen.png" \
  -n permission "$tool --permission" >/dev/null 2>"$work/hyperfine.log"

python3 - "$work/one-shot.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["median"]
print("one-shot modes (median of 200 runs, hyperfine):")
for r in results:
    print(f"  {r['command']:<20} {r['median'] * 1000:8.2f} ms  "
          f"(mean {r['mean'] * 1000:.2f} ± {r['stddev'] * 1000:.2f})  x{r['median'] / floor:.1f} of trivial")
PY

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
