#!/usr/bin/env bash
# Installs a built tree into a scratch prefix, moves the prefix elsewhere (the
# installed files must find each other from wherever they are), and builds programs
# against it as other projects would: through pkg-config and through
# find_package(drelvan).
#
#   install_consumers.sh engine|c BUILD_DIR SOURCE_DIR CC CXX [FLAGS]
#
# engine: the installed tree holds exactly the public headers, each compiles on its
#         own, and a C++ program on <drelvan/engine.h> builds through pkg-config and
#         through the CMake package (drelvan::drelvan and drelvan::engine) and lists
#         and tests the demo archive.
# c:      the C header compiles on its own as C99, a strict C99 program builds
#         through pkg-config and the CMake package and passes its checks, and the C
#         examples of docs/library.md (the files of examples/, shown there verbatim)
#         build the same way and decode every member of the demo archive as the
#         installed drelvan extracts it. Exits 77 (skipped) when the package has no C
#         header.
# FLAGS go to every compile and link (the sanitizers of a sanitized build).
set -euo pipefail

mode=$1 build=$2 src=$3 cc=$4 cxx=$5 flags=${6:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/drelvan-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# shellcheck disable=SC2086 # FLAGS are words
read -r -a extra <<<"$flags"

command -v pkg-config >/dev/null || fail "pkg-config is not installed (scripts/setup-debian.sh installs it)"
cmake --install "$build" --prefix "$scratch/installed/usr" >/dev/null
mv "$scratch/installed" "$scratch/moved"
prefix="$scratch/moved/usr"
pc=$(find "$prefix" -name drelvan.pc -path '*/pkgconfig/*' -print -quit)
[ -n "$pc" ] || fail "no drelvan.pc below the prefix"
libdir=$(cd "$(dirname "$pc")/.." && pwd)
export PKG_CONFIG_PATH="$libdir/pkgconfig"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
if [ "$mode" = c ] && [ ! -f "$prefix/include/drelvan/drelvan.h" ]; then
  echo "SKIPPED: the package has no C header drelvan/drelvan.h"
  exit 77
fi
static=()
[ -e "$libdir/libdrelvan.so" ] || static=(--static)  # a static-only install needs Libs.private
echo "installed into $prefix (moved after the install); libdrelvan: $(cd "$libdir" && ls libdrelvan.*)"

# pkg-config answers with paths below the moved prefix.
read -r cflags <<<"$(pkg-config --cflags drelvan)"
read -r libs <<<"$(pkg-config "${static[@]}" --libs drelvan)"
echo "pkg-config ${static[*]} --cflags --libs drelvan: $cflags $libs"
include_dir=${cflags#-I}
[ "$(cd "$include_dir" && pwd -P)" = "$(cd "$prefix/include" && pwd -P)" ] || fail "Cflags name $include_dir, not $prefix/include"
lib_dir=$(sed -n 's/.*-L\([^ ]*\).*/\1/p' <<<"$libs")
[ "$(cd "$lib_dir" && pwd -P)" = "$(cd "$libdir" && pwd -P)" ] || fail "Libs name $lib_dir, not $libdir"
[ "$(pkg-config --modversion drelvan)" = "$(sed -n 's/^Version: //p' "$pc")" ] || fail "pkg-config --modversion"

# The demo archive and what the installed program extracts from it.
mkdir -p "$scratch/run/expected"
cp "$src/demo/DEMO.ZIP" "$scratch/run/DEMO.ZIP"
(cd "$scratch/run/expected" && "$prefix/bin/drelvan" ../DEMO.ZIP </dev/null >/dev/null)
members=$(cd "$scratch/run/expected" && find . -type f | sed 's|^\./||' | sort)
[ -n "$members" ] || fail "the installed drelvan extracted nothing from the demo archive"

cmake_consumer() {  # $1: ON to build the C program too
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$src/tests/install/cmake_consumer" -B "$scratch/cmake" "${generator[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DDRELVAN_CONSUMER_C="$1" >"$scratch/cmake.log" 2>&1 \
    || { cat "$scratch/cmake.log"; fail "configuring the find_package(drelvan) project"; }
  cmake --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 \
    || { cat "$scratch/cmake.log"; fail "building the find_package(drelvan) project"; }
  grep -q "drelvan_DIR:PATH=$prefix/" "$scratch/cmake/CMakeCache.txt" || fail "find_package found another drelvan"
  echo "find_package(drelvan) from $prefix: built $(cd "$scratch/cmake" && ls engine_consumer* c_consumer 2>/dev/null | tr '\n' ' ')"
}

if [ "$mode" = engine ]; then
  # Exactly the public headers are installed, and nothing else below include/.
  installed=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
  public=$(cd "$src/include" && find drelvan -maxdepth 1 -name '*.h' | sort)
  [ "$installed" = "$public" ] || fail "installed headers differ from include/drelvan/*.h: $(diff <(echo "$installed") <(echo "$public") || true)"
  for header in $public; do
    case $header in
      drelvan/drelvan.h|drelvan/export.h|drelvan/version.h) ;;
      *) printf '#include <%s>\ntypedef int translation_unit_is_not_empty;\n' "$header" | "$cxx" -std=c++17 -pedantic -Wall -Wextra -Werror -fsyntax-only \
           -I"$prefix/include" -x c++ - || fail "$header does not compile on its own" ;;
    esac
  done
  echo "headers: $(wc -w <<<"$public") installed, each C++ header compiles on its own from the prefix"

  expected=$(printf 'listed %s\n' README.TXT\ 130 DOCS/USAGE.TXT\ 155 DOCS/HISTORY.TXT\ 73 HELLO.BAT\ 36
             printf 'tested %s ok\n' 130 155 73 36
             echo "status 0 ok")
  # shellcheck disable=SC2086 # pkg-config answers in words
  "$cxx" -std=c++17 -Wall -Wextra -Werror "${extra[@]}" "$src/tests/install/engine_consumer.cpp" \
    $cflags $libs -o "$scratch/engine_consumer" || fail "building the engine program through pkg-config"
  got=$(cd "$scratch/run" && "$scratch/engine_consumer" DEMO.ZIP) || fail "the engine program (pkg-config) failed: $got"
  [ "$got" = "$expected" ] || fail "the engine program (pkg-config) printed: $got"
  echo "engine program through pkg-config: lists and tests the demo archive"

  # The C++ examples of the library guide build and test the demo archive.
  mkdir -p "$scratch/cpp"
  awk -v dir="$scratch/cpp" '/^```cpp$/ { n++; out = dir "/" n ".cpp"; next } /^```/ { out = ""; next } out { print > out }' \
    "$src/docs/library.md"
  shown=$(find "$scratch/cpp" -name '*.cpp' | sort)
  [ -n "$shown" ] || fail "docs/library.md shows no C++ example"
  for example in $shown; do
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -Wall -Wextra -Werror "${extra[@]}" "$example" $cflags $libs -o "$example.run" \
      || fail "the C++ example $(basename "$example") of docs/library.md does not build"
    (cd "$scratch/run" && "$example.run" DEMO.ZIP >/dev/null) || fail "the C++ example $(basename "$example") failed on the demo"
  done
  echo "C++ examples of docs/library.md: $(wc -w <<<"$shown") built through pkg-config and run on the demo archive"

  cmake_consumer OFF
  for program in engine_consumer engine_consumer_by_old_name; do
    got=$(cd "$scratch/run" && "$scratch/cmake/$program" DEMO.ZIP) || fail "$program failed: $got"
    [ "$got" = "$expected" ] || fail "$program printed: $got"
  done
  echo "engine programs through drelvan::drelvan and drelvan::engine: list and test the demo archive"
  exit 0
fi

[ "$mode" = c ] || fail "unknown mode $mode"
for header in drelvan/drelvan.h drelvan/export.h drelvan/version.h; do
  printf '#include <%s>\ntypedef int translation_unit_is_not_empty;\n' "$header" | "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only \
    -I"$prefix/include" -x c - || fail "$header does not compile on its own as C99"
done
c99=(-std=c99 -pedantic -Wall -Wextra -Werror)
# build_c SOURCE OUTPUT: compiles a C program as C99 and links it through pkg-config.
# A sanitized library needs the sanitizers' C++ runtime, which only the C++ driver
# links; otherwise the C compiler links, as C projects do.
link_driver=$cc
[ -z "$flags" ] || link_driver=$cxx
build_c() {
  # shellcheck disable=SC2086
  "$cc" "${c99[@]}" "${extra[@]}" $cflags -c "$1" -o "$2.o" && "$link_driver" "${extra[@]}" "$2.o" $libs -o "$2"
}
build_c "$src/tests/install/c_consumer.c" "$scratch/c_consumer" || fail "building the C99 program through pkg-config"
"$scratch/c_consumer" || fail "the C99 program (pkg-config) failed its checks"

# The C examples of the library guide are the files of examples/, shown verbatim.
blocks="$scratch/blocks"
mkdir -p "$blocks"
awk -v dir="$blocks" '/^```c$/ { n++; out = dir "/" n ".c"; next } /^```/ { out = ""; next } out { print > out }' \
  "$src/docs/library.md"
examples=("$src"/examples/*.c)
[ "$(ls "$blocks" | wc -l)" -eq "${#examples[@]}" ] || fail "docs/library.md shows $(ls "$blocks" | wc -l) C examples, examples/ holds ${#examples[@]}"
for example in "${examples[@]}"; do
  shown=0
  for block in "$blocks"/*.c; do cmp -s "$block" "$example" && shown=1; done
  [ "$shown" -eq 1 ] || fail "docs/library.md does not show $(basename "$example") as it stands"
  name=$(basename "$example" .c)
  build_c "$example" "$scratch/$name" || fail "building $name"
  for member in $members; do
    (cd "$scratch/run" && "$scratch/$name" DEMO.ZIP "$member" >"$scratch/out") || fail "$name DEMO.ZIP $member failed"
    cmp -s "$scratch/out" "$scratch/run/expected/$member" || fail "$name DEMO.ZIP $member differs from what drelvan extracts"
  done
  (cd "$scratch/run" && ! "$scratch/$name" DEMO.ZIP NO-SUCH.TXT 2>/dev/null) || fail "$name found a member that is not there"
done
echo "C examples of docs/library.md: ${#examples[@]} built as C99 through pkg-config, each decodes the demo's members: $(tr '\n' ' ' <<<"$members")"

cmake_consumer ON
"$scratch/cmake/c_consumer" || fail "the C99 program (find_package) failed its checks"
