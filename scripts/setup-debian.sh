#!/usr/bin/env bash
# Installs what DRELVAN needs to build and test on Debian, only what is missing.
set -euo pipefail
packages=(cmake g++ clang ninja-build libgtest-dev zlib1g-dev time
  python3-venv python3-dev python3-setuptools python3-wheel python3-pytest)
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
