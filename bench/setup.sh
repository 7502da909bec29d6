# Sourced by the benchmark scripts: bench_setup NAME DEFAULT_RUNS [BUILD_DIR] [RUNS]
# sets root, build, runs and work (a scratch folder in the build tree), and
# configures a release build there when none exists yet.
bench_setup() {
  local name=$1 default_runs=$2
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=$(cd "${3:-$root/build/release}" 2>/dev/null && pwd || echo "${3:-$root/build/release}")
  runs=${4:-$default_runs}
  work=$build/$name-bench
  mkdir -p "$work"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
}
