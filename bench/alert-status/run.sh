#!/usr/bin/env bash
# Benchmark of the alert-status addon on a private session bus: query() time
# with an answering notification server (against dbus-send), and the
# JavaScript thread's rhythm while ten queries wait on a silent server, with
# the runtime's default worker pool and with one large enough for all ten.
#   bench/alert-status/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../setup.sh
source "$here/../setup.sh"
bench_setup alert-status 200 "$@"
cmake --build "$build" --target alert-status -- -j2 >/dev/null
addon=$build/alert-status/alert-status.node

node "$here/query_bench.mjs" "$addon" "$runs"
echo
echo "again with UV_THREADPOOL_SIZE=10:"
UV_THREADPOOL_SIZE=10 node "$here/query_bench.mjs" "$addon" 20 | sed -n '/JavaScript thread/,$p'
