#!/usr/bin/env bash
# paste-watch's save against the same save with libpng's defaults, side by
# side: synthetic screens (text, dashboards with gradients, a photograph in
# a window, noise) and pages rendered by headless chromium.
#   bench/paste-watch/compare.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup paste-watch 7 "$@"
cmake --build "$build" --target bench_png_compare -- -j2 >/dev/null
python3 "$here/../browser_pages.py" "$work/pages" 1920x1080 2880x1800
"$build/bench/paste-watch/bench_png_compare" --rounds "$runs" "$work"/pages/*.png
