#!/usr/bin/env bash
# The benchmark: builds DRELVAN (Release) and its data, then times `drelvan ARCHIVE /T` and
# extraction to disk on every archive, beside the system's own tools where installed.
# Prints one Markdown table. Usage: bench/run_bench.sh [RUNS]   (default 5 runs per job)
#   BENCH_DIR      where the build and the data go (default: build-bench)
#   BENCH_TOTAL_MB size of the main data set (default 200), BENCH_SUBSET_MB (default 40)
#   BENCH_INSTALL  set to 1 to install missing comparison tools with apt-get
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
dir=${BENCH_DIR:-build-bench}
total=${BENCH_TOTAL_MB:-200}
subset=${BENCH_SUBSET_MB:-40}

if [ "${BENCH_INSTALL:-0}" = 1 ]; then
  need=()
  command -v unzip >/dev/null || need+=(unzip)
  command -v 7z >/dev/null || need+=(p7zip-full)
  command -v libdeflate-gunzip >/dev/null || need+=(libdeflate-tools)
  [ -x /usr/bin/time ] || need+=(time)
  command -v valgrind >/dev/null || need+=(valgrind)
  if [ ${#need[@]} -gt 0 ]; then apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null; fi
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target drelvan make_bench_data >/dev/null
drelvan="$PWD/$dir/drelvan"
data="$PWD/$dir/data-$total-$subset"
small="$PWD/$dir/data-small"
[ -f "$data/.done" ] || { "$dir/bench/make_bench_data" "$data" "$total" "$subset" >&2 && touch "$data/.done"; }
[ -f "$small/.done" ] || { "$dir/bench/make_bench_data" "$small" 8 4 >&2 && touch "$small/.done"; }

# Median wall time in seconds of a command run $runs times; $prep runs before each, untimed.
median() {
  local prep=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    eval "$prep"
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 </dev/null || true
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]/1e6}'
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -1; }

# Uncompressed bytes of an archive: the sum of the listing's size column.
output_bytes() { "$drelvan" "$1" /V | awk 'NR>9 && $1 ~ /^[0-9]+$/ {s+=$1} END {print s+0}'; }

# Instructions per output byte, from perf where it counts, else callgrind on the small set.
instructions_per_byte() {
  local archive=$1 bytes=$2 small_archive=$3
  if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then
    local n
    n=$(perf stat -x, -e instructions "$drelvan" "$archive" /T 2>&1 >/dev/null </dev/null | awk -F, '/instructions/ {print $1}')
    awk -v n="$n" -v b="$bytes" 'BEGIN {printf "%.1f", n/b}'
  elif command -v valgrind >/dev/null && [ -f "$small_archive" ]; then
    local sb out n
    sb=$(output_bytes "$small_archive")
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$drelvan" "$small_archive" /T >/dev/null 2>"$out.log" </dev/null || true
    n=$(awk '/^summary:/ {print $2}' "$out")
    rm -f "$out" "$out.log"
    awk -v n="$n" -v b="$sb" 'BEGIN {printf "%.1f (cg)", n/b}'
  else
    printf 'n/a'
  fi
}

echo "| job | bytes out | drelvan /T s | MB/s | peak KB | instr/byte | extract s | other tools (s, ratio to drelvan /T) |"
echo "|---|---|---|---|---|---|---|---|"
extract_dir=$(mktemp -d)
trap 'rm -rf "$extract_dir"' EXIT
for archive in "$data"/*.zip "$PWD"/../shared/corpus/*.ZIP; do
  [ -f "$archive" ] || continue
  name=$(basename "$archive")
  bytes=$(output_bytes "$archive")
  t=$(median : "$drelvan" "$archive" /T)
  mbs=$(awk -v b="$bytes" -v t="$t" 'BEGIN {printf "%.0f", (t > 0 ? b/t/1e6 : 0)}')
  peak=$(peak_kb "$drelvan" "$archive" /T)
  ipb=n/a
  case "$archive" in "$data"/*) ipb=$(instructions_per_byte "$archive" "$bytes" "$small/$name");; esac
  te=$(median "rm -rf '$extract_dir/x' && mkdir '$extract_dir/x'" sh -c 'cd "$1" && exec "$2" "$3"' sh "$extract_dir/x" "$drelvan" "$archive")
  others=""
  if command -v unzip >/dev/null; then
    tu=$(median : unzip -tqq "$archive"); others+="unzip -t $tu ($(awk -v a="$tu" -v b="$t" 'BEGIN {printf "%.2f", a/b}')x) "
  fi
  if command -v 7z >/dev/null; then
    t7=$(median : 7z t "$archive"); others+="7z t $t7 ($(awk -v a="$t7" -v b="$t" 'BEGIN {printf "%.2f", a/b}')x) "
  fi
  if [ "$name" = deflate6.zip ] && [ -f "$data/deflate6.gz" ]; then
    if command -v libdeflate-gunzip >/dev/null; then
      tl=$(median : libdeflate-gunzip -t "$data/deflate6.gz"); others+="libdeflate-gunzip -t $tl ($(awk -v a="$tl" -v b="$t" 'BEGIN {printf "%.2f", a/b}')x) "
    fi
    tg=$(median : gzip -t "$data/deflate6.gz"); others+="gzip -t $tg ($(awk -v a="$tg" -v b="$t" 'BEGIN {printf "%.2f", a/b}')x)"
  fi
  echo "| $name | $bytes | $t | $mbs | $peak | $ipb | $te | $others |"
done
