#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build directory of their own) and runs every target for SECONDS, all targets at the
# same time. Each input gets 10 seconds and 512 MB: a hang or a blow-up is a finding like
# a crash. Prints per target the executions, executions per second and findings, and exits
# non-zero on any finding.
#
# Usage: fuzz/run_fuzzers.sh SECONDS
# Environment: FUZZ_JOBS      processes per target (default 1), sharing one corpus
#              FUZZ_BUILD_DIR build directory (default build-fuzz in the project root)
#              FUZZ_TARGETS   targets to run (default: all that were built)
set -euo pipefail

if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-1}

# libFuzzer ships with clang; install what is missing.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null || ! command -v cmake >/dev/null || ! command -v ninja >/dev/null ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "== installing clang with libFuzzer"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang cmake ninja-build libgtest-dev zlib1g-dev
  if ! dpkg-query -W -f='${Status}' libclang-rt-dev 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq libclang-rt-dev 2>/dev/null || true
  fi
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe"
fi

echo "== building the fuzz targets in $build"
mkdir -p "$build"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DDRELVAN_FUZZ=ON -DDRELVAN_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
mapfile -t built <"$build/fuzz/fuzzers.txt"
targets=()
for t in ${FUZZ_TARGETS:-${built[*]}}; do
  [ -n "$t" ] && targets+=("$t")
done
cmake --build "$build" --target make_seeds "${targets[@]}"

echo "== seeds"
rm -rf "$build/fuzz-seeds"
"$build/fuzz/make_seeds" "$build/fuzz-seeds"

run="$build/fuzz-run"
rm -rf "$run"
mkdir -p "$run"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs process(es) per target"
pids=()
owners=()
for t in "${targets[@]}"; do
  seeds="$build/fuzz-seeds/${t%_fuzzer}"
  corpus="$build/fuzz-corpus/$t"
  mkdir -p "$seeds" "$corpus" "$run/$t/artifacts"
  maxlen=16384
  [ "$t" = archive_fuzzer ] && maxlen=32768
  [ "$t" = decode_ahead_fuzzer ] && maxlen=32770
  for ((j = 0; j < jobs; j++)); do
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -max_len="$maxlen" \
      -print_final_stats=1 -artifact_prefix="$run/$t/artifacts/" "$corpus" "$seeds" \
      >"$run/$t/log.$j" 2>&1 &
    pids+=($!)
    owners+=("$t")
  done
done
# A process that ends with an error but leaves no input behind is a finding too.
declare -A failed
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed[${owners[$i]}]=$(( ${failed[${owners[$i]}]:-0} + 1 ))
  fi
done

status=0
printf '%-18s %14s %10s %9s\n' target executions exec/s findings
for t in "${targets[@]}"; do
  execs=0
  rate=0
  for log in "$run/$t"/log.*; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    execs=$((execs + ${n:-0}))
    rate=$((rate + ${r:-0}))
  done
  findings=$(find "$run/$t/artifacts" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) | wc -l)
  if [ "$findings" -eq 0 ] && [ "${failed[$t]:-0}" -ne 0 ]; then
    findings=${failed[$t]}
  fi
  printf '%-18s %14d %10d %9d\n' "$t" "$execs" "$rate" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    find "$run/$t/artifacts" -type f ! -name 'slow-unit-*' -printf '    %p\n'
    grep -h -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|deadly signal|fuzzer: |ALARM|out-of-memory' \
      "$run/$t"/log.* | sed 's/^/    /' | head -40
  fi
done
if [ "$status" -ne 0 ]; then
  echo "fuzzing found faults: the inputs are in $run/*/artifacts, the logs in $run/*/log.*"
fi
exit "$status"
