#!/usr/bin/env bash
# Whole-process comparison of frame-squeeze against
#   - the floor: read the frame, make the reductions the ladder ends on and
#     encode once at the quality it ends on (same reading, same encoder);
#   - the same ladder with sharp under Node (installed here, for this only).
# Also checks that every output equals the plain ladder's byte for byte and
# reports the peak memory of each run.
#   bench/frame-squeeze/compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup frame-squeeze 15 "$@"
cmake --build "$build" --target frame-squeeze fs_make_frames fs_ladder_tools -- -j2 >/dev/null
tool=$build/frame-squeeze/frame-squeeze
tools=$build/bench/frame-squeeze/fs_ladder_tools
make_frames=$build/bench/frame-squeeze/fs_make_frames

if [ ! -d "$work/node/node_modules/sharp" ]; then
  mkdir -p "$work/node"
  echo '{"private":true}' >"$work/node/package.json"
  (cd "$work/node" && npm install --no-audit --no-fund --silent sharp@0.34 >/dev/null)
fi

frames=()
for kind in text dashboard photo noise; do
  for size in 1920x1080 3840x2160; do
    name=$kind-$size
    [ -f "$work/$name.raw" ] || "$make_frames" "$kind" "${size%x*}" "${size#*x}" >"$work/$name.raw"
    frames+=("$name")
  done
done
# Pages rendered by headless chromium, as frames.
python3 "$here/../browser_pages.py" "$work/pages" 1920x1080 3840x2160
for page in "$work"/pages/*.png; do
  name=$(basename "$page" .png)
  [ -f "$work/$name.raw" ] || "$make_frames" png "$page" >"$work/$name.raw"
  frames+=("$name")
done

results=$work/results.txt
: >"$results"
for name in "${frames[@]}"; do
  size=${name##*-}
  w=${size%x*}
  h=${size#*x}
  raw=$work/$name.raw
  read -r step quality fw fh bytes < <("$tools" where "$w" "$h" <"$raw")
  "$tool" "$w" "$h" <"$raw" >"$work/$name.ours.jpg"
  "$tools" naive "$w" "$h" <"$raw" >"$work/$name.naive.jpg"
  cmp -s "$work/$name.ours.jpg" "$work/$name.naive.jpg" && identical=yes || identical=NO
  rss=$( { /usr/bin/time -f %M "$tool" "$w" "$h" <"$raw" >/dev/null; } 2>&1 )
  hyperfine --style none --warmup 3 --runs "$runs" --export-json "$work/$name.json" \
    -n ours "cat $raw | $tool $w $h >/dev/null" \
    -n floor "cat $raw | $tools floor $w $h $step $quality >/dev/null" \
    -n sharp "cat $raw | SHARP_DIR=$work/node node $here/sharp_ladder.mjs $w $h >/dev/null" >/dev/null
  # Instructions of both threads, which other load does not change.
  ir_ours=- ir_floor=-
  if command -v valgrind >/dev/null; then
    ir() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/refs:/ {gsub(",", "", $4); print $4}'; }
    ir_ours=$(ir "$tool" "$w" "$h" <"$raw")
    ir_floor=$(ir "$tools" floor "$w" "$h" "$step" "$quality" <"$raw")
  fi
  echo "$name $step $quality ${fw}x$fh $bytes $identical $rss $((w * h * 4)) $ir_ours $ir_floor" >>"$results"
done

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
quality = [0.8, 0.65, 0.5, 0.35, 0.2]
# Medians; the minimum of the runs in brackets (less disturbed by other load).
print(f"{'frame':28} {'ends on':17} {'ours ms':>14} {'floor ms':>14} {'ours/floor':>12} {'instr.':>7} {'sharp ms':>16} {'sharp/ours':>11} {'peak MB':>8} {'limit MB':>8} same")
for line in open(f"{work}/results.txt"):
    name, step, q, size, nbytes, same, rss, frame, ir_ours, ir_floor = line.split()
    instr = f"{int(ir_ours) / int(ir_floor):7.2f}" if ir_floor != '-' else f"{'-':>7}"
    t = {r['command']: r for r in json.load(open(f"{work}/{name}.json"))['results']}
    med = {k: t[k]['median'] * 1000 for k in ('ours', 'floor', 'sharp')}
    low = {k: t[k]['min'] * 1000 for k in ('ours', 'floor', 'sharp')}
    where = f"{size} q{quality[int(q)]}"
    print(f"{name:28} {where:17} {med['ours']:6.1f} ({low['ours']:5.1f}) {med['floor']:6.1f} ({low['floor']:5.1f}) "
          f"{med['ours'] / med['floor']:5.2f} ({low['ours'] / low['floor']:4.2f}) {instr} {med['sharp']:7.1f} ({low['sharp']:6.1f}) "
          f"{med['sharp'] / med['ours']:5.1f} ({low['sharp'] / low['ours']:4.1f}) "
          f"{int(rss) / 1024:8.1f} {int(frame) / 2**20 + 32:8.1f} {same}")
PY
