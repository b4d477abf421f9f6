#!/usr/bin/env bash
# The benchmark: builds DRELVAN (Release) and its data, then times `drelvan ARCHIVE /T` and
# extraction to disk on every archive, beside the system's own tools where installed, and
# prints two Markdown tables: the measurements, and the targets with their verdicts.
#
#   bench/run_bench.sh [RUNS]      (default 5 runs per job; the median is reported)
#
#   BENCH_DIR       where the build and the data go (default: build-bench)
#   BENCH_TOTAL_MB  size of the main data set (default 200), BENCH_SUBSET_MB (default 40)
#   BENCH_JOBS      only these archives (names without .zip, e.g. "deflate6 shrunk")
#   BENCH_CORPUS    directory of the early-era corpus archives (default: ../shared/corpus)
#   BENCH_INSTALL   set to 1 to install missing comparison tools with apt-get
#
# Times are whole-process wall times after one untimed warm-up run (the data is in the page
# cache). MB/s counts output bytes, 1 MB = 10^6 bytes. A ratio is the other tool's time over
# drelvan's time in the same run, so above 1 means drelvan is faster. Instructions per output
# byte come from `perf stat` where the machine counts instructions, else from callgrind on an
# 8 MB data set of the same kind (marked "cg"). Tools that reject an archive are shown as such.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
dir=${BENCH_DIR:-build-bench}
total=${BENCH_TOTAL_MB:-200}
subset=${BENCH_SUBSET_MB:-40}
corpus=${BENCH_CORPUS:-$root/../shared/corpus}
stamp=.done-2  # raise when make_bench_data changes what it writes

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
cmake --build "$dir" --target drelvan make_bench_data decoder_bench >/dev/null
drelvan="$root/$dir/drelvan"
data="$root/$dir/data-$total-$subset"
small="$root/$dir/data-small"
make_data() {
  [ -f "$1/$stamp" ] && return 0
  rm -rf "$1"
  "$dir/bench/make_bench_data" "$1" "$2" "$3" >&2
  touch "$1/$stamp"
}
make_data "$data" "$total" "$subset"
make_data "$small" 8 4

# drelvan takes a leading / for an option, so archives are named relative to the working
# directory: every command runs in the archive's directory (extraction: in a fresh one).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall time in seconds of a command run $runs times in directory $1, after one
# untimed run; $2 runs before each run, untimed, in the same directory.
median() {
  local where=$1 prep=$2
  shift 2
  (
    cd "$where"
    eval "$prep"
    "$@" >/dev/null 2>&1 </dev/null || true
    local times=()
    for _ in $(seq "$runs"); do
      eval "$prep"
      local t0 t1
      t0=$(date +%s%N)
      "$@" >/dev/null 2>&1 </dev/null || true
      t1=$(date +%s%N)
      times+=($(((t1 - t0) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]/1e6}'
  )
}

peak_kb() { (cd "$1" && shift && /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -1); }

# Output bytes and members of an archive, from its listing.
listing() { (cd "$(dirname "$1")" && "$drelvan" "$(basename "$1")" /V) | awk '$1 ~ /^[0-9]+$/ && NF >= 4 {s += $1; n++} END {print s + 0, n + 0}'; }

# Instructions per output byte of drelvan /T, from perf where it counts, else callgrind on
# the small set's archive of the same name.
instructions_per_byte() {
  local archive=$1 bytes=$2 name
  name=$(basename "$archive")
  if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then
    local n
    n=$(cd "$(dirname "$archive")" && perf stat -x, -e instructions "$drelvan" "$name" /T 2>&1 >/dev/null </dev/null |
      awk -F, '/instructions/ {print $1}')
    awk -v n="$n" -v b="$bytes" 'BEGIN {printf "%.1f", n/b}'
  elif command -v valgrind >/dev/null && [ -f "$small/$name" ]; then
    local sb out n
    read -r sb _ < <(listing "$small/$name")
    out="$work/callgrind.out"
    (cd "$small" && valgrind --tool=callgrind --callgrind-out-file="$out" "$drelvan" "$name" /T >/dev/null 2>"$out.log" </dev/null) || true
    n=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
    rm -f "$out" "$out.log"
    awk -v n="$n" -v b="$sb" 'BEGIN {printf "%.1f cg", n/b}'
  else
    printf 'n/a'
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a/b : 0)}'; }

# Time of a comparison tool, or why there is none: "-" when not installed, "rejects" when it
# fails on the archive. Runs in directory $1.
tool_time() {
  local where=$1 tool=$2
  shift 2
  command -v "$tool" >/dev/null || { echo -; return; }
  if ! (cd "$where" && "$tool" "$@" >/dev/null 2>&1 </dev/null); then echo rejects; return; fi
  median "$where" : "$tool" "$@"
}

show_tool() {  # time and ratio cell
  case $1 in -|rejects) echo "$1";; *) echo "$1 ($(ratio "$1" "$2")x)";; esac
}

archives=()
for a in "$data"/stored.zip "$data"/deflate{1,6,9}.zip "$data"/shrunk.zip "$data"/reduce{1,2,3,4}.zip \
  "$data"/implode_{4k,8k}{2t,3t}.zip "$corpus"/*.ZIP; do
  [ -f "$a" ] || continue
  if [ -n "${BENCH_JOBS:-}" ]; then
    n=$(basename "$a" .zip)
    n=${n%.ZIP}
    case " $BENCH_JOBS " in *" $n "*) ;; *) continue;; esac
  fi
  archives+=("$a")
done

results="$work/results"
: >"$results"
echo "| job | members | MB out | drelvan /T s | MB/s | peak KB | instr/byte | extract s | extract MB/s | unzip -t s | 7z t s | gzip tools on the same bytes (.gz) s |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|---|"
for archive in "${archives[@]}"; do
  where=$(dirname "$archive")
  name=$(basename "$archive")
  read -r bytes members < <(listing "$archive")
  t=$(median "$where" : "$drelvan" "$name" /T)
  mbs=$(awk -v b="$bytes" -v t="$t" 'BEGIN {printf "%.0f", (t > 0 ? b/t/1e6 : 0)}')
  peak=$(peak_kb "$where" "$drelvan" "$name" /T)
  ipb=n/a
  case "$archive" in "$data"/*) ipb=$(instructions_per_byte "$archive" "$bytes");; esac
  mkdir -p "$work/x"
  rel=$(realpath --relative-to="$work/x" "$archive")
  te=$(median "$work/x" "rm -rf ./*" "$drelvan" "$rel")
  rm -rf "${work:?}"/x/*
  embs=$(awk -v b="$bytes" -v t="$te" 'BEGIN {printf "%.0f", (t > 0 ? b/t/1e6 : 0)}')
  tu=$(tool_time "$where" unzip -tqq "$name")
  t7=$(tool_time "$where" 7z t "$name")
  gz=""
  tl=- tg=-
  if [ "$name" = deflate6.zip ] && [ -f "$where/deflate6.gz" ]; then
    tl=$(tool_time "$where" libdeflate-gunzip -t deflate6.gz)
    tg=$(tool_time "$where" gzip -t deflate6.gz)
    gz="libdeflate-gunzip -t $(show_tool "$tl" "$t"), gzip -t $(show_tool "$tg" "$t")"
  fi
  mb=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b/1e6}')
  echo "| ${name%.*} | $members | $mb | $t | $mbs | $peak | $ipb | $te | $embs | $(show_tool "$tu" "$t") | $(show_tool "$t7" "$t") | $gz |"
  echo "$name $bytes $members $t $peak ${ipb// /_} $te $tu $t7 $tl" >>"$results"
done

# The targets, judged from the measurements above.
echo
echo "| target | measured | verdict |"
echo "|---|---|---|"
awk -v stored_name=stored.zip '
  function verdict(ok) { return ok ? "met" : "NOT met" }
  function num(x) { return (x ~ /^[0-9.]+$/) ? x + 0 : -1 }
  { name[NR] = $1; bytes[NR] = $2; members[NR] = $3; t[NR] = $4; peak[NR] = $5; ipb[NR] = $6
    te[NR] = $7; tu[NR] = $8; t7[NR] = $9; tl[NR] = $10
    if ($1 == stored_name) write_cost = te[NR] - t[NR] }
  END {
    for (i = 1; i <= NR; i++) {
      n = name[i]
      if (n == "deflate6.zip") {
        if (num(tl[i]) > 0) printf "| /T on deflate6 within 1.25x of libdeflate-gunzip -t | %.2fx | %s |\n", t[i] / tl[i], verdict(t[i] <= 1.25 * tl[i])
        if (ipb[i] != "n/a") printf "| deflate6: at most 12 instructions per output byte | %s | %s |\n", ipb[i] + 0, verdict(ipb[i] + 0 <= 12)
      }
      if (n == "shrunk.zip" || n ~ /^implode_/) {
        best = -1
        if (num(tu[i]) > 0) best = tu[i]
        if (num(t7[i]) > 0 && (best < 0 || t7[i] < best)) best = t7[i]
        if (best > 0) printf "| %s: at least 1.5x the faster of unzip -t and 7z t | %.2fx | %s |\n", n, best / t[i], verdict(best >= 1.5 * t[i])
      }
      if (n ~ /^reduce/) printf "| %s: 100 MB/s or more | %.0f MB/s | %s |\n", n, bytes[i] / t[i] / 1e6, verdict(bytes[i] / t[i] >= 100e6)
      if (write_cost != "" && n != stored_name && n ~ /^(deflate|shrunk|reduce|implode)/)
        printf "| %s: extraction at most /T plus writing (%.3f s) | %.3f s against %.3f s | %s |\n", n, write_cost, te[i], t[i] + write_cost, verdict(te[i] <= t[i] + write_cost)
      if (n ~ /^(deflate|shrunk|reduce|implode|stored)/) {
        limit = 4096 + members[i] * 150 / 1024
        printf "| %s: peak memory of /T at most 4 MB + 150 B per member (%.0f KB) | %d KB | %s |\n", n, limit, peak[i], verdict(peak[i] <= limit)
      }
    }
  }' "$results"

# The decoders in process, each quick path beside the plain one it must equal.
echo
echo "| decoder, in process (no front end) | archive | s | MB/s |"
echo "|---|---|---:|---:|"
for name in shrunk.zip implode_4k2t.zip implode_8k3t.zip reduce1.zip deflate6.zip; do
  [ -f "$data/$name" ] || continue
  "$root/$dir/bench/decoder_bench" "$data/$name" "$runs" |
    awk -v a="${name%.zip}" '{printf "| %s | %s | %s | %s |\n", $1, a, $6, $8}'
done

