#!/usr/bin/env bash
# Packaging check: a Release build with the shared library, installed into a scratch
# prefix and checked file by file (the install tree, the SONAME and links of
# libdrelvan, the symbols it exports, the man page), programs built against the
# prefix through pkg-config and find_package(drelvan) (tests/install/install_consumers.sh,
# which also moves the prefix first), the examples built and run against it, DRELVAN
# built as a subproject (no tests, benchmark or install rules of its own), the
# three Debian packages built with CPack and checked field by field and file by
# file (and by lintian, where it is installed), unpacked into a scratch root that serves as a prefix too, and, as root,
# installed on this machine, used from /usr and removed again.
#
#   .ci/packaging_check.sh [SOURCE_DIR]
#
# Builds into SOURCE_DIR/build-ci-packaging; everything else goes into a scratch
# directory that is removed afterwards. Runs without a terminal; installing the
# packages needs root (otherwise that step is skipped, saying so). Exits non-zero
# on the first failure.
set -euo pipefail

src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
build="$src/build-ci-packaging"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/drelvan-packaging.XXXXXX")
prefix="$scratch/prefix"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
export DEBIAN_FRONTEND=noninteractive
step="start"
installed_by_us=()

log() { echo "packaging: $*"; }
fail() { echo "packaging: FAILED: $*" >&2; exit 1; }

cleanup() {
  local rc=$?
  if [ ${#installed_by_us[@]} -gt 0 ]; then
    log "removing the packages installed by this check: ${installed_by_us[*]}"
    apt-get purge -y -qq "${installed_by_us[@]}" >/dev/null 2>&1 || dpkg --purge "${installed_by_us[@]}" >/dev/null 2>&1 || true
  fi
  cd /
  rm -rf "$scratch"
  if [ "$rc" -ne 0 ]; then echo "packaging: FAILED in step: $step (exit $rc)" >&2; fi
}
trap cleanup EXIT

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else return 1; fi
}

# Tools: installed only when missing, so that a second run changes nothing.
step="tools"
needed=()
command -v cmake >/dev/null || needed+=(cmake)
command -v ninja >/dev/null || needed+=(ninja-build)
command -v c++ >/dev/null || needed+=(g++)
command -v cc >/dev/null || needed+=(gcc)
command -v groff >/dev/null || needed+=(groff-base)
command -v man >/dev/null || needed+=(man-db)
command -v dpkg-deb >/dev/null || needed+=(dpkg)
command -v dpkg-shlibdeps >/dev/null || needed+=(dpkg-dev)
command -v file >/dev/null || needed+=(file)
command -v pkg-config >/dev/null || needed+=(pkg-config)
command -v readelf >/dev/null || needed+=(binutils)
if [ ${#needed[@]} -gt 0 ]; then
  log "installing missing tools: ${needed[*]}"
  as_root apt-get update -qq || fail "apt-get update"
  as_root apt-get install -y -qq "${needed[@]}" >/dev/null || fail "apt-get install ${needed[*]}"
else
  log "tools present: cmake ninja c++ cc groff man dpkg-deb dpkg-shlibdeps file pkg-config readelf"
fi

step="configure and build"
log "configuring a Release build with the shared library in $build"
# The prefix /usr, as for a distribution's packages: the libraries then go to Debian's
# multiarch directory (lib/<triplet>, GNUInstallDirs), below any prefix.
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DDRELVAN_WERROR=ON >/dev/null
log "building"
cmake --build "$build" -j "$jobs" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in the build's cache"
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
if [ -f "$src/include/drelvan/version.h" ]; then
  header_version=$(sed -n 's/^#define DRELVAN_VERSION_STRING "\(.*\)"$/\1/p' "$src/include/drelvan/version.h")
  [ "$header_version" = "$version" ] || fail "the project's version $version is not drelvan/version.h's $header_version"
fi
log "version $version: libdrelvan.so.$major.$minor, SONAME libdrelvan.so.$major, in <prefix>/$libdir"

step="install tree"
log "installing into the scratch prefix $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
headers=$(cd "$src/include" && find drelvan -maxdepth 1 -name '*.h' | sort | sed 's|^|include/|')
# The programs: drelvan, and drelx where the tree has it; every man page of man/.
programs="bin/drelvan"
[ -f "$src/drelx/CMakeLists.txt" ] && programs+=" bin/drelx"
man_pages=$(cd "$src/man" && ls ./*.1 | sed -e 's|^\./|share/man/man1/|' -e 's|$|.gz|')
expected=$(printf '%s\n' $programs $man_pages $headers \
  $libdir/libdrelvan.a $libdir/libdrelvan.so "$libdir/libdrelvan.so.$major" "$libdir/libdrelvan.so.$major.$minor" \
  $libdir/pkgconfig/drelvan.pc $libdir/cmake/drelvan/drelvanConfig.cmake $libdir/cmake/drelvan/drelvanConfigVersion.cmake \
  $libdir/cmake/drelvan/drelvanTargets.cmake $libdir/cmake/drelvan/drelvanTargets-release.cmake \
  share/doc/drelvan/copyright share/doc/libdrelvan-dev/copyright "share/doc/libdrelvan$major/copyright" \
  share/doc/drelvan/changelog.Debian.gz share/doc/libdrelvan-dev/changelog.Debian.gz \
  "share/doc/libdrelvan$major/changelog.Debian.gz" | sort)
tree=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
[ "$tree" = "$expected" ] || fail "the install tree differs from what it should be: $(diff <(echo "$expected") <(echo "$tree") || true)"
log "install tree ok ($(wc -l <<<"$tree") files and links):"
sed 's/^/  | /' <<<"$tree"

step="libdrelvan: SONAME and links"
lib="$prefix/$libdir/libdrelvan.so.$major.$minor"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libdrelvan.so.$major" ] || fail "SONAME is '$soname', not libdrelvan.so.$major"
[ "$(readlink "$prefix/$libdir/libdrelvan.so.$major")" = "libdrelvan.so.$major.$minor" ] || fail "libdrelvan.so.$major does not link to libdrelvan.so.$major.$minor"
[ "$(readlink "$prefix/$libdir/libdrelvan.so")" = "libdrelvan.so.$major" ] || fail "libdrelvan.so does not link to libdrelvan.so.$major"
grep -q "shared object" <<<"$(file "$lib")" || fail "$lib is not a shared object"
log "SONAME $soname; libdrelvan.so -> libdrelvan.so.$major -> libdrelvan.so.$major.$minor"

step="libdrelvan: exported symbols"
# Every defined dynamic symbol: a C call drelvan_* or a C++ call in namespace drelvan,
# under the version DRELVAN_1, and each of them declared DRELVAN_API in an installed
# header; every DRELVAN_API function of the headers is exported.
exported=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v '^DRELVAN_1$' | sort)
unversioned=$(grep -v '@@DRELVAN_1$' <<<"$exported" || true)
[ -z "$unversioned" ] || fail "symbols outside the version DRELVAN_1: $unversioned"
names=$(sed 's/@@DRELVAN_1$//' <<<"$exported" | c++filt | sort)
foreign=$(grep -Ev '^(drelvan_[a-z0-9_]+|drelvan::[A-Za-z0-9_]+\(.*\))$' <<<"$names" || true)
[ -z "$foreign" ] || fail "libdrelvan exports more than its calls: $foreign"
exported_calls=$(sed -e 's/(.*//' -e 's/^drelvan:://' <<<"$names" | sort -u)
declared_calls=$(find "$prefix/include/drelvan" -name '*.h' ! -name export.h -exec cat {} + | tr '\n' ' ' |
  grep -o 'DRELVAN_API[^;{]*(' | sed -e 's/($//' -e 's/.*[^A-Za-z0-9_]//' | grep -v '^$' | sort -u)
[ "$exported_calls" = "$declared_calls" ] || fail "exported calls and the headers' DRELVAN_API declarations differ: $(diff <(echo "$declared_calls") <(echo "$exported_calls") || true)"
if [ -f "$prefix/include/drelvan/drelvan.h" ]; then
  for call in drelvan_decompress drelvan_stream_new drelvan_stream_decode drelvan_stream_free \
              drelvan_decompress_stream drelvan_result_text drelvan_version drelvan_crc32; do
    grep -qx "$call" <<<"$exported_calls" || fail "libdrelvan does not export $call"
  done
fi
log "exported symbols ok: $(wc -l <<<"$names"), all under DRELVAN_1, each declared DRELVAN_API in an installed header:"
sed 's/^/  | /' <<<"$names"

step="man pages"
for page in $man_pages; do
  man_page="$prefix/$page"
  warnings=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" >/dev/null; } 2>&1 || true)
  warnings+=$(gzip -dc "$man_page" | groff -ww -man -z 2>&1 || true)
  if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    fail "the man page $(basename "$page") has warnings"
  fi
  log "man page $(basename "$page") ok: man --warnings and groff -ww report nothing ($(MANWIDTH=80 man -l "$man_page" 2>/dev/null | wc -l) lines)"
done

step="programs built against the install prefix"
for mode in engine c; do
  rc=0
  out=$("$src/tests/install/install_consumers.sh" "$mode" "$build" "$src" cc c++ 2>&1) || rc=$?
  sed 's/^/  | /' <<<"$out"
  if [ "$rc" -eq 77 ]; then
    log "the C consumers were skipped: the tree has no C header yet"
  elif [ "$rc" -ne 0 ]; then
    fail "tests/install/install_consumers.sh $mode (exit $rc)"
  fi
done
log "pkg-config and find_package(drelvan) work from a moved install prefix"

# The demo archive, when the tree has one; the runs below use a copy in a scratch
# directory, so nothing is written into the tree.
demo=""
if [ -f "$src/demo/DEMO.ZIP" ]; then
  demo="$scratch/demo/DEMO.ZIP"
  mkdir -p "$scratch/demo"
  cp "$src/demo/DEMO.ZIP" "$demo"
fi

step="examples against the install prefix"
log "building examples/ against the prefix (find_package(drelvan), CMAKE_PREFIX_PATH=$prefix)"
cmake -S "$src/examples" -B "$scratch/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror -pedantic" >/dev/null
cmake --build "$scratch/example" >/dev/null
grep -q "libdrelvan.so.$major => $prefix/$libdir/" <<<"$(ldd "$scratch/example/list_and_test")" \
  || fail "list_and_test does not run with the prefix's libdrelvan.so.$major"
log "examples built: $(cd "$scratch/example" && ls list_and_test decode_* 2>/dev/null | tr '\n' ' ')"
if [ -n "$demo" ]; then
  log "running list_and_test on demo/DEMO.ZIP"
  rc=0
  out=$("$scratch/example/list_and_test" "$demo") || rc=$?
  sed 's/^/  | /' <<<"$out"
  [ "$rc" -eq 0 ] || fail "list_and_test failed on demo/DEMO.ZIP (exit $rc)"
  log "list_and_test ran on demo/DEMO.ZIP: $(tail -n 1 <<<"$out")"
fi

step="DRELVAN as a subproject"
log "configuring tests/install/subproject, which adds DRELVAN with add_subdirectory"
sub="$scratch/subproject"
cmake -S "$src/tests/install/subproject" -B "$sub" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRELVAN_SOURCE_DIR="$src" >/dev/null
tests=$(ctest --test-dir "$sub" -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "DRELVAN as a subproject registers $tests tests"
targets=$(cmake --build "$sub" --target help)
if grep -Eq '(_tests|_bench|make_bench_data|drelvan_fixtures)(:|$)' <<<"$targets"; then
  fail "DRELVAN as a subproject defines test or benchmark targets"
fi
cmake --build "$sub" -j "$jobs" --target engine_consumer >/dev/null
cmake --install "$sub" --prefix "$scratch/subproject-install" >/dev/null
[ ! -e "$scratch/subproject-install" ] || [ -z "$(find "$scratch/subproject-install" -type f)" ] \
  || fail "DRELVAN as a subproject installs files: $(find "$scratch/subproject-install" -type f)"
if [ -n "$demo" ]; then
  (cd "$scratch/demo" && "$sub/engine_consumer" DEMO.ZIP >/dev/null) || fail "the subproject's program failed on the demo"
fi
log "as a subproject: no tests, no benchmark, nothing installed; drelvan::drelvan links and runs"

step="Debian packages"
log "building the Debian packages with cpack -G DEB"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb_version="$version-1"
arch=$(dpkg --print-architecture)
deb_programs="$build/drelvan_${deb_version}_$arch.deb"
deb_library="$build/libdrelvan${major}_${deb_version}_$arch.deb"
deb_dev="$build/libdrelvan-dev_${deb_version}_$arch.deb"
for deb in "$deb_programs" "$deb_library" "$deb_dev"; do
  [ -f "$deb" ] || fail "cpack made no $(basename "$deb") (it made: $(cd "$build" && ls ./*.deb 2>/dev/null | tr '\n' ' '))"
done
[ "$(ls "$build"/*.deb | wc -l)" -eq 3 ] || fail "cpack made more than the three packages: $(ls "$build"/*.deb)"

# field DEB VALUE: the control field of the package is VALUE.
field() {
  local got
  got=$(dpkg-deb --field "$2" "$1")
  [ "$got" = "$3" ] || fail "$(basename "$2"): $1 is '$got', not '$3'"
}
# contents DEB PATH...: the package's files and links are exactly these.
contents() {
  local deb=$1 got want
  shift
  got=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
  want=$(printf '%s\n' "$@" | sort)
  [ "$got" = "$want" ] || fail "$(basename "$deb") holds other files than it should: $(diff <(echo "$want") <(echo "$got") || true)"
}
for deb in "$deb_programs" "$deb_library" "$deb_dev"; do
  log "$(basename "$deb"):"
  dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends Breaks Replaces Description | sed 's/^/  | /'
  field Version "$deb" "$deb_version"
  field Architecture "$deb" "$arch"
  maintainer=$(dpkg-deb --field "$deb" Maintainer)
  grep -Eq '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<<"$maintainer" || fail "$(basename "$deb"): the maintainer '$maintainer' is no 'Name <address>'"
  if grep -Eiq '@(localhost|[^>]*\.localhost|[^>]*\.invalid|[^>]*\.test|[^>]*\.example|(www\.)?example\.(com|net|org))>' <<<"$maintainer"; then
    fail "$(basename "$deb"): the maintainer '$maintainer' has a placeholder address"
  fi
  grep -q "MIT" <<<"$(dpkg-deb --field "$deb" Description)" || fail "$(basename "$deb"): the description does not name the MIT licence"
done
field Package "$deb_programs" drelvan
field Section "$deb_programs" utils
field Package "$deb_library" "libdrelvan$major"
field Section "$deb_library" libs
field Package "$deb_dev" libdrelvan-dev
field Section "$deb_dev" libdevel
field Breaks "$deb_dev" "drelvan (<< 1.0.0-1)"
field Replaces "$deb_dev" "drelvan (<< 1.0.0-1)"
grep -q "libdrelvan$major (= $deb_version)" <<<"$(dpkg-deb --field "$deb_dev" Depends)" || fail "libdrelvan-dev does not depend on libdrelvan$major (= $deb_version)"
grep -q "libc6" <<<"$(dpkg-deb --field "$deb_programs" Depends)" || fail "drelvan has no worked-out dependency on libc6"
grep -q "libstdc++" <<<"$(dpkg-deb --field "$deb_library" Depends)" || fail "libdrelvan$major does not depend on the C++ runtime"
shlibs=$(dpkg-deb --ctrl-tarfile "$deb_library" | tar -xO ./shlibs 2>/dev/null || true)
[ "$shlibs" = "libdrelvan $major libdrelvan$major (>= $deb_version)" ] || fail "libdrelvan$major's shlibs file is '$shlibs'"
contents "$deb_programs" $(printf 'usr/%s\n' $programs $man_pages) usr/share/doc/drelvan/copyright \
  usr/share/doc/drelvan/changelog.Debian.gz
contents "$deb_library" "usr/$libdir/libdrelvan.so.$major" "usr/$libdir/libdrelvan.so.$major.$minor" \
  "usr/share/doc/libdrelvan$major/copyright" "usr/share/doc/libdrelvan$major/changelog.Debian.gz"
contents "$deb_dev" $(sed "s|^|usr/|" <<<"$headers") usr/$libdir/libdrelvan.a usr/$libdir/libdrelvan.so usr/$libdir/pkgconfig/drelvan.pc \
  usr/$libdir/cmake/drelvan/drelvanConfig.cmake usr/$libdir/cmake/drelvan/drelvanConfigVersion.cmake \
  usr/$libdir/cmake/drelvan/drelvanTargets.cmake usr/$libdir/cmake/drelvan/drelvanTargets-release.cmake \
  usr/share/doc/libdrelvan-dev/copyright usr/share/doc/libdrelvan-dev/changelog.Debian.gz
[ "$(dpkg-deb --ctrl-tarfile "$deb_library" | tar -xO ./triggers)" = "activate-noawait ldconfig" ] \
  || fail "libdrelvan$major has no ldconfig trigger"
if command -v lintian >/dev/null; then
  # Lintian, where it is installed: no error and no warning, but two. The packages are
  # not uploaded to Debian, so their first change log entry closes no ITP bug; and
  # CPack writes maintainer scripts for every library below /usr/lib unless it is
  # given its own, so libdrelvan's are given empty (its trigger does the work).
  findings=$(lintian --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs,maintainer-script-empty \
    "$deb_programs" "$deb_library" "$deb_dev" 2>/dev/null | grep -E '^[EW]: ' || true)
  [ -z "$findings" ] || fail "lintian: $findings"
  log "lintian: no errors or warnings"
else
  log "lintian is not installed: the packages were not linted"
fi
log "package fields and contents ok"

step="packages unpacked into a scratch root"
root="$scratch/root"
for deb in "$deb_programs" "$deb_library" "$deb_dev"; do
  dpkg -x "$deb" "$root"
  name=$(dpkg-deb --field "$deb" Package)
  grep -q "^License: Expat" "$root/usr/share/doc/$name/copyright" || fail "$name's copyright file names no Expat (MIT) licence"
  grep -q "Permission is hereby granted" "$root/usr/share/doc/$name/copyright" || fail "$name's copyright file lacks the licence text"
done
grep -q "SONAME.*\[libdrelvan.so.$major\]" <<<"$(readelf -d "$root/usr/$libdir/libdrelvan.so.$major.$minor")" || fail "the packaged library's SONAME"
mkdir -p "$scratch/run"
out=$(cd "$scratch/run" && "$root/usr/bin/drelvan") || fail "drelvan from the unpacked package exited non-zero"
grep -q "ZIP file not specified" <<<"$out" || fail "drelvan from the unpacked package did not run as expected"
log "drelvan from the unpacked package ran: exit 0, \"ZIP file not specified\""
# The unpacked root's /usr is a prefix like any other.
read -r cflags <<<"$(PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" pkg-config --cflags drelvan)"
read -r libs <<<"$(PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" pkg-config --libs drelvan)"
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra -Werror "$src/tests/install/engine_consumer.cpp" $cflags $libs -o "$scratch/root-consumer" \
  || fail "building against the unpacked packages through pkg-config"
if [ -n "$demo" ]; then
  (cd "$scratch/demo" && LD_LIBRARY_PATH="$root/usr/$libdir" "$scratch/root-consumer" DEMO.ZIP >/dev/null) \
    || fail "the program built against the unpacked packages failed on the demo archive"
fi
log "built and ran a program against the unpacked packages through pkg-config ($cflags $libs)"

step="packages installed on this machine"
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  log "not root (or no apt-get): the packages were checked in the scratch root only"
  log "all packaging checks passed"
  exit 0
fi
for package in drelvan "libdrelvan$major" libdrelvan-dev; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || installed_by_us+=("$package")
done
log "installing the packages: apt-get install ./$(basename "$deb_programs") ./$(basename "$deb_library") ./$(basename "$deb_dev")"
(cd "$build" && apt-get install -y -qq --reinstall "./$(basename "$deb_programs")" "./$(basename "$deb_library")" \
  "./$(basename "$deb_dev")" >/dev/null) || fail "apt-get install of the packages"
[ -x /usr/bin/drelvan ] || fail "/usr/bin/drelvan is missing after the install"
if [ -f /usr/share/man/man1/drelvan.1.gz ] && man -w drelvan >/dev/null 2>&1; then
  log "man page in place: $(man -w drelvan)"
elif grep -rqs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  log "man page left out by this machine's dpkg path-exclude (it is in the package)"
else
  fail "the man page is not in place after the install"
fi
cd "$scratch/run"
out=$(drelvan) || fail "the installed drelvan exited non-zero"
grep -q "ZIP file not specified" <<<"$out" || fail "the installed drelvan did not run as expected"
log "installed drelvan ran: $(command -v drelvan), exit 0, \"ZIP file not specified\""
if [ -n "$demo" ]; then
  cp "$demo" "$scratch/run/DEMO.ZIP"
  log "installed drelvan testing DEMO.ZIP (drelvan DEMO /T)"
  out=$(drelvan DEMO /T </dev/null) || fail "the installed drelvan /T exited non-zero"
  sed 's/^/  | /' <<<"$out"
  grep -q "^Testing " <<<"$out" || fail "the installed drelvan tested no member of DEMO.ZIP"
fi
log "pkg-config --cflags --libs drelvan (system): $(pkg-config --cflags --libs drelvan)"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$src/tests/install/engine_consumer.cpp" $(pkg-config --cflags --libs drelvan) \
  -o "$scratch/system-consumer" || fail "building against /usr through pkg-config"
if [ -f /usr/include/drelvan/drelvan.h ]; then
  # shellcheck disable=SC2046
  cc -std=c99 -pedantic -Wall -Wextra -Werror "$src/tests/install/c_consumer.c" $(pkg-config --cflags --libs drelvan) \
    -o "$scratch/system-c-consumer" || fail "building the C99 program against /usr through pkg-config"
  "$scratch/system-c-consumer" || fail "the C99 program built against /usr failed its checks"
fi
log "building the examples against the system install (find_package without a prefix path)"
cmake -S "$src/examples" -B "$scratch/example-system" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/example-system" >/dev/null
grep -Eq "libdrelvan.so.$major => (/usr)?/$libdir/" <<<"$(ldd "$scratch/example-system/list_and_test")" || fail "the example does not use /usr/$libdir/libdrelvan.so.$major"
log "examples built against /usr"
log "all packaging checks passed"
