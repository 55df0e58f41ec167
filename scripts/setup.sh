#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, on Debian 12; only what is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          libfaad-dev qt6-base-dev fonts-dejavu-core ffmpeg
          clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
