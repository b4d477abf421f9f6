#!/usr/bin/env bash
# Packaging check: a Release build installed into a scratch prefix, the man page
# checked for warnings, the example built against the installed CMake package and
# run on the demo archive, the Debian package built with CPack, unpacked into a
# scratch root and installed on this machine, and `drelvan` run from it.
#
#   .ci/packaging_check.sh [SOURCE_DIR]
#
# Builds into SOURCE_DIR/build-ci-packaging; everything else goes into a scratch
# directory that is removed afterwards. Runs without a terminal; installing the
# package needs root (otherwise that step is skipped, saying so). Exits non-zero
# on the first failure.
set -euo pipefail

src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
build="$src/build-ci-packaging"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/drelvan-packaging.XXXXXX")
prefix="$scratch/prefix"
jobs=$(nproc 2>/dev/null || echo 2)
export DEBIAN_FRONTEND=noninteractive
step="start"
installed_by_us=0

log() { echo "packaging: $*"; }
fail() { echo "packaging: FAILED: $*" >&2; exit 1; }

cleanup() {
  local rc=$?
  if [ "$installed_by_us" -eq 1 ]; then
    log "removing the drelvan package installed by this check"
    apt-get remove -y -qq drelvan >/dev/null 2>&1 || dpkg -r drelvan >/dev/null 2>&1 || true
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
command -v groff >/dev/null || needed+=(groff-base)
command -v man >/dev/null || needed+=(man-db)
command -v dpkg-deb >/dev/null || needed+=(dpkg)
command -v dpkg-shlibdeps >/dev/null || needed+=(dpkg-dev)
command -v file >/dev/null || needed+=(file)
if [ ${#needed[@]} -gt 0 ]; then
  log "installing missing tools: ${needed[*]}"
  as_root apt-get update -qq || fail "apt-get update"
  as_root apt-get install -y -qq "${needed[@]}" >/dev/null || fail "apt-get install ${needed[*]}"
else
  log "tools present: cmake ninja c++ groff man dpkg-deb dpkg-shlibdeps file"
fi

step="configure and build"
log "configuring a Release build in $build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELVAN_TESTS=OFF >/dev/null
log "building"
cmake --build "$build" -j "$jobs" >/dev/null

step="install"
log "installing into the scratch prefix $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/drelvan share/man/man1/drelvan.1 include/drelvan/engine/engine.h \
         include/drelvan/engine/engine_state.h include/drelvan/select/file_specs.h \
         include/drelvan/support/short_string.h; do
  [ -e "$prefix/$f" ] || fail "cmake --install did not install $f"
done
libdir=$(dirname "$(find "$prefix" -name libdrelvan_engine.a -print -quit)")
[ -n "$libdir" ] && [ -d "$libdir" ] || fail "cmake --install did not install libdrelvan_engine.a"
[ -f "$libdir/cmake/drelvan/drelvanConfig.cmake" ] || fail "no CMake package under $libdir/cmake/drelvan"
log "install ok: $(cd "$prefix" && find . -type f | wc -l) files: bin/drelvan, share/man/man1/drelvan.1," \
    "include/drelvan/, ${libdir#"$prefix"/}/libdrelvan_*.a ($(ls "$libdir"/libdrelvan_*.a | wc -l) libraries)," \
    "${libdir#"$prefix"/}/cmake/drelvan/"

step="man page"
man_page="$prefix/share/man/man1/drelvan.1"
warnings=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" >/dev/null; } 2>&1 || true)
warnings+=$(groff -ww -man -z "$man_page" 2>&1 || true)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  fail "the man page has warnings"
fi
log "man page ok: man --warnings and groff -ww report nothing ($(MANWIDTH=80 man -l "$man_page" 2>/dev/null | wc -l) lines)"

# The demo archive, when the tree has one; the runs below use a copy in a scratch
# directory, so nothing is written into the tree.
demo=""
if [ -f "$src/demo/DEMO.ZIP" ]; then
  demo="$scratch/demo/DEMO.ZIP"
  mkdir -p "$scratch/demo"
  cp "$src/demo/DEMO.ZIP" "$demo"
fi

step="example against the installed package"
log "building examples/ against the installed package (find_package(drelvan), CMAKE_PREFIX_PATH=$prefix)"
cmake -S "$src/examples" -B "$scratch/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$scratch/example" >/dev/null
log "example built: $scratch/example/list_and_test"
if [ -n "$demo" ]; then
  log "running the example on demo/DEMO.ZIP"
  rc=0
  out=$("$scratch/example/list_and_test" "$demo") || rc=$?
  sed 's/^/  | /' <<<"$out"
  # 0: every member tested well; 1: the archive was read, some members failed
  # (reported above); anything else: the archive could not be read.
  [ "$rc" -le 1 ] || fail "the example could not read demo/DEMO.ZIP (exit $rc)"
  log "example ran on demo/DEMO.ZIP: exit $rc, $(tail -n 1 <<<"$out")"
else
  log "demo/DEMO.ZIP is absent: the example was built but not run"
fi

step="Debian package"
log "building the Debian package with cpack -G DEB"
rm -f "$build"/drelvan_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/drelvan_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no drelvan_*.deb"
log "package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends | sed 's/^/  | /'
[ "$(dpkg-deb --field "$deb" Package)" = drelvan ] || fail "the package is not named drelvan"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "the package's section is not utils"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/drelvan ./usr/share/man/man1/drelvan.1 ./usr/include/drelvan/engine/engine.h \
         ./usr/lib/cmake/drelvan/drelvanConfig.cmake; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
log "package contents ok: /usr/bin/drelvan, the man page, headers, libraries, CMake package"

step="package unpacked into a scratch root"
root="$scratch/root"
dpkg -x "$deb" "$root"
mkdir -p "$scratch/run"
out=$(cd "$scratch/run" && "$root/usr/bin/drelvan") || fail "drelvan from the unpacked package exited non-zero"
grep -q "ZIP file not specified" <<<"$out" || fail "drelvan from the unpacked package did not run as expected"
log "drelvan from the unpacked package ran: exit 0, \"ZIP file not specified\""

step="package installed on this machine"
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  log "not root (or no apt-get): the package was checked in the scratch root only"
  log "all packaging checks passed"
  exit 0
fi
dpkg-query -W -f='${Status}' drelvan 2>/dev/null | grep -q "install ok installed" || installed_by_us=1
log "installing the package: apt-get install ./$(basename "$deb")"
(cd "$build" && apt-get install -y -qq --reinstall "./$(basename "$deb")" >/dev/null) || fail "apt-get install of the package"
[ -x /usr/bin/drelvan ] || fail "/usr/bin/drelvan is missing after the install"
if [ -f /usr/share/man/man1/drelvan.1 ] && man -w drelvan >/dev/null 2>&1; then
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
log "building the example against the system install (find_package without a prefix path)"
cmake -S "$src/examples" -B "$scratch/example-system" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/example-system" >/dev/null
log "example built against /usr"
log "all packaging checks passed"
