#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the engine on the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target morvett
build/release/engine/driver/morvett
