#!/usr/bin/env bash
# The benchmark: builds DRELVAN (Release) and its data, then measures on every set, in one
# run, `drelvan ARCHIVE /T` beside the system's test modes (unzip -t, 7z t where installed),
# drelvan's extraction to a memory file system beside the extraction of the peer decoders
# (hwzip, ozdemo, deark), libdeflate-gunzip -t and gzip -t on the same deflate bytes as a
# .gz, instructions per output byte, peak memory, system calls per member, and extraction
# time against member count. It prints Markdown tables: the measurements, the targets with
# their verdicts, the system calls, the member-count series and the in-process decoders.
#
#   bench/run_bench.sh [RUNS]      (default 5 runs per job; the median is reported)
#
#   BENCH_DIR       where the build and the data go (default: build-bench)
#   BENCH_TOTAL_MB  size of the main data set (default 200), BENCH_SUBSET_MB (default 40),
#                   BENCH_ERA_MB (default 40): the real-era sets' output size
#   BENCH_JOBS      only these sets (names without .zip, e.g. "deflate6 era_shrunk")
#   BENCH_CORPUS    the early-era corpus archives (default: ../shared/corpus)
#   BENCH_PEERS     the peer decoders (default: ../shared/peers)
#   BENCH_SHM       the memory file system extractions go to (default: /dev/shm)
#   BENCH_DRELVAN   a drelvan binary to measure instead of the one built here
#   BENCH_INSTALL   set to 1 to install missing comparison tools with apt-get
#
# Times are whole-process wall times, the median of RUNS runs after one untimed warm-up
# (the archive is in the page cache); an extraction runs in a new empty directory made
# before the clock starts and removed after it stops. MB/s counts output bytes, 1 MB = 10^6
# bytes. A ratio is the other tool's time over drelvan's in the same run (/T against test
# modes, extraction against extraction), so above 1 means drelvan is faster. A peer that
# fails on an archive, or writes other than the archive's bytes, shows "fails" and is left
# out of the comparison. Instructions per output byte come from `perf stat` where the
# machine counts instructions, else from callgrind on the 8 MB data set (marked "cg").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
dir=${BENCH_DIR:-build-bench}
total=${BENCH_TOTAL_MB:-200}
subset=${BENCH_SUBSET_MB:-40}
era=${BENCH_ERA_MB:-40}
corpus=${BENCH_CORPUS:-$root/../shared/corpus}
peers=${BENCH_PEERS:-$root/../shared/peers}
shm=${BENCH_SHM:-/dev/shm}
stamp=.done-3  # raise when make_bench_data changes what it writes

if [ "${BENCH_INSTALL:-0}" = 1 ]; then
  need=()
  command -v unzip >/dev/null || need+=(unzip)
  command -v libdeflate-gunzip >/dev/null || need+=(libdeflate-tools)
  [ -x /usr/bin/time ] || need+=(time)
  command -v valgrind >/dev/null || need+=(valgrind)
  command -v strace >/dev/null || need+=(strace)
  if [ ${#need[@]} -gt 0 ]; then apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null; fi
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target drelvan make_bench_data decoder_bench write_floor >/dev/null
drelvan=${BENCH_DRELVAN:-$root/$dir/drelvan}
drelvan=$(realpath "$drelvan")
data="$root/$dir/data-$total-$subset-$era"
small="$root/$dir/data-small"
peer_encoder=()
[ -x "$peers/hwzip" ] && peer_encoder=(--peer-encoder "$peers/hwzip")
corpus_args=()
[ -d "$corpus" ] && corpus_args=(--corpus "$corpus")
make_data() {
  local out=$1
  shift
  [ -f "$out/$stamp" ] && return 0
  rm -rf "$out"
  "$dir/bench/make_bench_data" "$out" "$@" "${corpus_args[@]}" "${peer_encoder[@]}" >&2
  touch "$out/$stamp"
}
make_data "$data" --total-mb "$total" --subset-mb "$subset" --era-mb "$era"
make_data "$small" --total-mb 8 --subset-mb 8 --era-mb 8 --small-count 0 --tiny-counts ""

work=$(mktemp -d)
mkdir -p "$shm"
scratch=$(mktemp -d -p "$shm" drelvan-bench.XXXXXX)
trap 'rm -rf "$work" "$scratch"' EXIT

# Median wall time in seconds of a command run $runs times after one untimed run. With
# $1 = fresh, each run (the warm-up too) starts in a new empty directory of $scratch, made
# before and removed after the timed part; else the command runs in directory $1.
median() {
  local where=$1
  shift
  local times=() t0 t1 run
  for run in $(seq 0 "$runs"); do
    local cwd=$where
    [ "$where" = fresh ] && cwd=$(mktemp -d -p "$scratch")
    t0=$(date +%s%N)
    (cd "$cwd" && "$@" >/dev/null 2>&1 </dev/null) || true
    t1=$(date +%s%N)
    [ "$where" = fresh ] && rm -rf "$cwd"
    [ "$run" -gt 0 ] && times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]/1e6}'
}

# Peak resident memory in KB of one run, in directory $1 (fresh: a new empty one).
peak_kb() {
  local where=$1
  shift
  local cwd=$where
  [ "$where" = fresh ] && cwd=$(mktemp -d -p "$scratch")
  (cd "$cwd" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 </dev/null) || true
  [ "$where" = fresh ] && rm -rf "$cwd"
  tail -1 "$work/peak"
}

# Output bytes and members of an archive, from drelvan's listing.
listing() { (cd "$(dirname "$1")" && "$drelvan" "$(basename "$1")" /V) | awk '$1 ~ /^[0-9]+$/ && NF >= 4 {s += $1; n++} END {print s + 0, n + 0}'; }

perf_counts() { perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; }

# Instructions per output byte of drelvan /T: perf where it counts, else callgrind on the
# small data set's archive of the same name; n/a without either.
instructions_per_byte() {
  local archive=$1 bytes=$2 name n
  name=$(basename "$archive")
  if command -v perf >/dev/null && perf_counts; then
    n=$(cd "$(dirname "$archive")" && perf stat -x, -e instructions "$drelvan" "$name" /T 2>&1 >/dev/null </dev/null |
      awk -F, '/instructions/ {print $1}')
    awk -v n="$n" -v b="$bytes" 'BEGIN {printf "%.1f", n/b}'
  elif command -v valgrind >/dev/null && [ -f "$small/$name" ]; then
    local sb out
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
mbs() { awk -v b="$1" -v t="$2" 'BEGIN {printf "%.0f", (t > 0 ? b/t/1e6 : 0)}'; }

# Time of a system tool's test of the archive, or why there is none: "-" when it is not
# installed, "fails" when it rejects the archive. Runs in directory $1.
tool_time() {
  local where=$1 tool=$2
  shift 2
  command -v "$tool" >/dev/null || { echo -; return; }
  if ! (cd "$where" && "$tool" "$@" >/dev/null 2>&1 </dev/null); then echo fails; return; fi
  median "$where" "$tool" "$@"
}

# Extraction by a peer into a fresh directory, or why there is none: "-" when absent,
# "fails" when it ends with an error or its files do not hold the archive's bytes.
peer_time() {
  local peer=$1 archive=$2 bytes=$3 cmd
  [ -x "$peers/$peer" ] || { echo -; return; }
  case $peer in
    hwzip) cmd=("$peers/hwzip" extract "$archive");;
    ozdemo) cmd=("$peers/ozdemo" "$archive");;
    deark) cmd=("$peers/deark" -od . -m zip -maxfiles 1000000 -q "$archive");;
  esac
  local check written
  check=$(mktemp -d -p "$scratch")
  if ! (cd "$check" && "${cmd[@]}" >/dev/null 2>&1 </dev/null); then rm -rf "$check"; echo fails; return; fi
  written=$(find "$check" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  rm -rf "$check"
  [ "$written" = "$bytes" ] || { echo fails; return; }
  median fresh "${cmd[@]}"
}

show() {  # a time with its ratio to drelvan's, or why there is none
  case $1 in -|fails) echo "$1";; *) echo "$1 ($(ratio "$1" "$2")x)";; esac
}

sets=(stored deflate1 deflate6 deflate9 shrunk reduce1 reduce2 reduce3 reduce4
  implode_4k2t implode_4k3t implode_8k2t implode_8k3t hw_shrink hw_reduce hw_implode hw_deflate
  era_shrunk era_reduce1 era_reduce2 era_reduce3 era_reduce4 era_implode_4k2t era_implode_8k3t era_deflate
  small_3384 tiny_600 tiny_6000 tiny_60000)
archives=()
for n in "${sets[@]}"; do
  [ -f "$data/$n.zip" ] || continue
  if [ -n "${BENCH_JOBS:-}" ]; then
    case " $BENCH_JOBS " in *" $n "*) ;; *) continue;; esac
  fi
  archives+=("$data/$n.zip")
done

results="$work/results"
: >"$results"
echo "| set | members | MB out | /T s | /T MB/s | instr/byte | /T peak KB | extract s | extract MB/s | extract peak KB | unzip -t s | 7z t s | hwzip x s | ozdemo x s | deark x s | same bytes as .gz s |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|---|---|---|---|"
for archive in "${archives[@]}"; do
  where=$(dirname "$archive")
  name=$(basename "$archive")
  set=${name%.zip}
  read -r bytes members < <(listing "$archive")
  t=$(median "$where" "$drelvan" "$name" /T)
  peak=$(peak_kb "$where" "$drelvan" "$name" /T)
  ipb=n/a
  case $set in small_*|tiny_*) ;; *) ipb=$(instructions_per_byte "$archive" "$bytes");; esac
  # drelvan takes a leading / for an option: the archive is named relative to the
  # directory the extraction runs in, which is one level below $scratch.
  rel=$(realpath --relative-to="$scratch/x" "$archive")
  te=$(median fresh "$drelvan" "$rel")
  xpeak=$(peak_kb fresh "$drelvan" "$rel")
  tu=$(tool_time "$where" unzip -tqq "$name")
  t7=$(tool_time "$where" 7z t "$name")
  th=$(peer_time hwzip "$archive" "$bytes")
  to=$(peer_time ozdemo "$archive" "$bytes")
  td=$(peer_time deark "$archive" "$bytes")
  gz="" tl=- tg=-
  if [ "$set" = deflate6 ] && [ -f "$where/deflate6.gz" ]; then
    tl=$(tool_time "$where" libdeflate-gunzip -t deflate6.gz)
    tg=$(tool_time "$where" gzip -t deflate6.gz)
    gz="libdeflate-gunzip -t $(show "$tl" "$t"), gzip -t $(show "$tg" "$t")"
  fi
  mb=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b/1e6}')
  echo "| $set | $members | $mb | $t | $(mbs "$bytes" "$t") | $ipb | $peak | $te | $(mbs "$bytes" "$te") | $xpeak |" \
    "$(show "$tu" "$t") | $(show "$t7" "$t") | $(show "$th" "$te") | $(show "$to" "$te") | $(show "$td" "$te") | $gz |"
  echo "$set $bytes $members $t $peak ${ipb// /_} $te $xpeak $tu $t7 $th $to $td $tl" >>"$results"
done

# The targets, judged from the measurements above.
echo
echo "| target | measured | verdict |"
echo "|---|---|---|"
awk '
  function verdict(ok) { return ok ? "met" : "NOT met" }
  function num(x) { return (x ~ /^[0-9.]+$/) ? x + 0 : -1 }
  function best(a, b, c,   m) { m = -1; if (num(a) > 0) m = a; if (num(b) > 0 && (m < 0 || b < m)) m = b; if (num(c) > 0 && (m < 0 || c < m)) m = c; return m }
  { n = $1; bytes[n] = $2; t[n] = $4; peak[n] = $5; ipb[n] = $6; te[n] = $7; xpeak[n] = $8
    tu[n] = $9; t7[n] = $10; th[n] = $11; to[n] = $12; td[n] = $13; tl[n] = $14; order[NR] = n }
  END {
    for (i = 1; i <= NR; i++) {
      n = order[i]
      if (n == "deflate6" && num(tl[n]) > 0) {
        printf "| deflate6: /T within 1.10x of libdeflate-gunzip -t | %.2fx | %s |\n", t[n] / tl[n], verdict(t[n] <= 1.10 * tl[n])
        shown = ipb[n]; sub(/_/, " ", shown)
        if (ipb[n] != "n/a") printf "| deflate6: about 9 instructions per output byte | %s | %s |\n", shown, verdict(ipb[n] + 0 <= 9.5)
      }
      factor = 0
      if (n ~ /shr/) factor = 1.5
      if (n ~ /impl/) factor = 2.5
      if (n ~ /reduce/) factor = 2
      if (factor > 0) {
        bt = best(tu[n], t7[n], -1)
        if (bt > 0) printf "| %s: /T at least %.1fx as fast as the best test mode | %.2fx | %s |\n", n, factor, bt / t[n], verdict(bt >= factor * t[n])
        bp = best(th[n], to[n], td[n])
        if (bp > 0) printf "| %s: extraction at least %.1fx as fast as the best peer | %.2fx | %s |\n", n, factor, bp / te[n], verdict(bp >= factor * te[n])
      }
      if (n == "deflate6") printf "| deflate6: extraction within 1.15x of /T | %.2fx | %s |\n", te[n] / t[n], verdict(te[n] <= 1.15 * t[n])
      if (n ~ /^small_/) printf "| %s: extraction within 1.3x of /T | %.2fx | %s |\n", n, te[n] / t[n], verdict(te[n] <= 1.3 * t[n])
      p = peak[n] > xpeak[n] ? peak[n] : xpeak[n]
      printf "| %s: peak memory at most 4 MB (/T, extraction) | %d KB | %s |\n", n, p, verdict(p <= 4096)
    }
    if (te["tiny_6000"] > 0 && te["tiny_60000"] > 0)
      printf "| 60,000 tiny members extracted within 12x the time of 6,000 | %.2fx | %s |\n", te["tiny_60000"] / te["tiny_6000"], verdict(te["tiny_60000"] <= 12 * te["tiny_6000"])
  }' "$results"

# Extraction against member count: tiny members in one folder.
echo
echo "| tiny members in one folder | extract s | per member µs | /T s | against 10x fewer |"
echo "|---:|---:|---:|---:|---:|"
awk '$1 ~ /^tiny_/ { n = substr($1, 6); printf "%d %s %s\n", n, $7, $4 }' "$results" | sort -n |
  awk '{ r = (prev > 0 ? sprintf("%.2fx", $2 / prev) : "-"); printf "| %d | %s | %.1f | %s | %s |\n", $1, $2, $2 / $1 * 1e6, $3, r; prev = $2 }'

# What extraction costs at the least beyond testing: the same files written, stamped and
# closed by a program that decodes nothing (bench/write_floor), beside /T and extraction.
# An extraction in one thread takes at least /T plus that time; one that decodes on a
# second thread while it writes, at least the larger of the two. Those bound its ratio
# to /T and to the fastest peer's extraction.
echo
echo "| set | /T s | extract s | the files alone s | extract / T | at best in one thread (/T + files) / T | at best overlapped max(/T, files) / T | best peer x s | best peer / extract | at best in one thread, best peer / (/T + files) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
while read -r n _ _ t _ _ te _ _ _ th to td _; do
  [ -f "$data/$n.zip" ] || continue
  tw=$(median fresh "$root/$dir/bench/write_floor" "$data/$n.zip")
  bp=$(awk -v a="$th" -v b="$to" -v c="$td" 'function num(x) { return (x ~ /^[0-9.]+$/) ? x + 0 : -1 }
    BEGIN { m = -1; if (num(a) > 0) m = a; if (num(b) > 0 && (m < 0 || b < m)) m = b; if (num(c) > 0 && (m < 0 || c < m)) m = c
            if (m < 0) print "-"; else print m }')
  if [ "$bp" = - ]; then peer="- | - | -"; else
    peer="$bp | $(ratio "$bp" "$te") | $(awk -v p="$bp" -v t="$t" -v w="$tw" 'BEGIN {printf "%.2f", p / (t + w)}')"
  fi
  echo "| $n | $t | $te | $tw | $(ratio "$te" "$t") | $(awk -v t="$t" -v w="$tw" 'BEGIN {printf "%.2f", (t + w) / t}') | $(awk -v t="$t" -v w="$tw" 'BEGIN {printf "%.2f", (w > t ? w : t) / t}') | $peer |"
done <"$results"

# System calls per member of an extraction, from strace -c -f.
if command -v strace >/dev/null; then
  echo
  echo "| system calls per member (extraction) | members | status | of them failing | directory reads | reads | writes | seeks | opens | closes | signal masks | thread waits and wakes | all |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for n in small_3384 tiny_6000 deflate6; do
    [ -f "$data/$n.zip" ] || continue
    read -r _ m < <(listing "$data/$n.zip")
    cwd=$(mktemp -d -p "$scratch")
    rel=$(realpath --relative-to="$cwd" "$data/$n.zip")
    (cd "$cwd" && strace -c -f -o "$work/strace" "$drelvan" "$rel" >/dev/null 2>&1 </dev/null) || true
    rm -rf "$cwd"
    awk -v n="$n" -v m="$m" '
      $NF ~ /^[a-z_0-9]+$/ && $(NF-1) ~ /^[0-9]+$/ {
        calls = ($5 ~ /^[0-9]+$/) ? $4 : $(NF-1); errs = ($5 ~ /^[0-9]+$/) ? $5 : 0; s = $NF
        if (s ~ /stat/) { st += calls; sf += errs }
        else if (s ~ /getdents/) gd += calls
        else if (s == "read" || s == "pread64") rd += calls
        else if (s == "write" || s == "writev") wr += calls
        else if (s == "lseek") sk += calls
        else if (s == "openat" || s == "open") op += calls
        else if (s == "close") cl += calls
        else if (s ~ /sigprocmask/) sm += calls
        else if (s == "futex") fx += calls
        if (s != "total") all += calls
      }
      END { printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f |\n", n, m, st/m, sf/m, gd/m, rd/m, wr/m, sk/m, op/m, cl/m, sm/m, fx/m, all/m }' "$work/strace"
  done
fi

# The decoders in process, each quick path beside the plain one it must equal.
echo
echo "| decoder, in process (no front end) | archive | s | MB/s |"
echo "|---|---|---:|---:|"
for name in shrunk.zip implode_4k2t.zip implode_8k3t.zip reduce1.zip deflate6.zip; do
  [ -f "$data/$name" ] || continue
  "$root/$dir/bench/decoder_bench" "$data/$name" "$runs" |
    awk -v a="${name%.zip}" '{printf "| %s | %s | %s | %s |\n", $1, a, $6, $8}'
done
