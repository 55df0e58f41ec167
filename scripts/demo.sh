#!/usr/bin/env bash
# Installs what is missing, builds the programs and repairs the bundled damaged recording
# (tests/data/demo: an H.264/AAC camera-like clip whose index was cut off) with its reference.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target morvett

out_dir="$root/build/demo"
mkdir -p "$out_dir"
repaired="$out_dir/Repaired_damaged.mp4"
rm -f "$repaired"
# The command line the desktop front end uses.
build/release/engine/driver/morvett -i tests/data/demo/damaged.mp4 -o "$repaired" \
  -gdf tests/data/demo/reference.mp4 -scan 100 -entropy 65536 -start 0 -stop 100 -nxt

if [ ! -s "$repaired" ]; then
  echo "demo: no repaired file was written" >&2
  exit 1
fi
echo
echo "Repaired file: $repaired"
if command -v ffprobe >/dev/null 2>&1; then
  ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames,duration -of compact "$repaired"
fi
