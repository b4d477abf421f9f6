#!/usr/bin/env bash
# Installs what DRELVAN needs on Debian, only what is missing, so that a second run
# changes nothing.
#
#   scripts/setup-debian.sh          what building and testing everything needs
#   scripts/setup-debian.sh --demo   only what building the program needs
set -euo pipefail
packages=(cmake g++ ninja-build)
case "${1:-}" in
  --demo) ;;
  "") packages+=(clang libgtest-dev zlib1g-dev pkg-config time
        python3-venv python3-dev python3-setuptools python3-wheel python3-pytest tzdata) ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
