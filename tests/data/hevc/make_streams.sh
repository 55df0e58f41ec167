#!/bin/sh
# Builds the H.265 test streams and their field oracles. Each stream.hevc gets
# a stream.fields file: ffmpeg's trace_headers output reduced to one line per
# syntax element ("<bit position> <name> <value>") under a line "@<unit kind>"
# for every NAL unit, in stream order (the decoder's extradata pass is left out).
# Needs Debian's ffmpeg with libx265. Run from any folder; writes next to itself.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
src="-f lavfi -i testsrc=size=128x96:rate=25"
x265="log-level=error:info=0"

ffmpeg -v error -y $src -t 0.4 -pix_fmt yuv420p -c:v libx265 \
  -x265-params "$x265:bframes=3:keyint=5:ref=3:weightb=1:slices=2:aud=1:repeat-headers=1:hrd=1:vbv-bufsize=500:vbv-maxrate=500" \
  -f hevc x265_420_8bit_bframes_hrd.hevc

ffmpeg -v error -y $src -t 0.4 -pix_fmt yuv422p10le -c:v libx265 \
  -x265-params "$x265:bframes=2:keyint=6:open-gop=0:wpp=1:temporal-layers=1:amp=1:cbqpoffs=2:crqpoffs=-2:deblock=1,-1:signhide=0" \
  -f hevc x265_422_10bit_wpp.hevc

# An explicit scaling list file in x265's text form.
python3 - <<'PY'
lines = []
for size, n in (("4X4", 4), ("8X8", 8), ("16X16", 8), ("32X32", 8)):
    for pred, base in (("INTRA", 16), ("INTER", 18)):
        for comp in (("LUMA", "CHROMAU", "CHROMAV") if size != "32X32" else ("LUMA",)):
            lines.append(f"{pred}{size}_{comp} =")
            for i in range(n):
                lines.append(",".join(str(base + (i * 7 + j * 3) % 9) for j in range(n)) + ",")
            if size in ("16X16", "32X32"):
                lines += [f"{pred}{size}_{comp}_DC =", "20,"]
open("scaling_list.txt", "w").write("\n".join(lines) + "\n")
PY
ffmpeg -v error -y $src -t 0.2 -pix_fmt yuv444p -c:v libx265 \
  -x265-params "$x265:scaling-list=scaling_list.txt:bframes=0" \
  -f hevc x265_444_scaling_list.hevc
rm -f scaling_list.txt

# A camera-like recording: two seconds of 640x360 at 30 pictures a second, three
# B-frames and a key frame every 30 pictures.
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 -t 2 -pix_fmt yuv420p -c:v libx265 \
  -preset veryfast -x265-params "log-level=error:bframes=3:keyint=30" \
  -f hevc x265_camera_640x360.hevc

for stream in x265_*.hevc; do
  ffmpeg -hide_banner -i "$stream" -c copy -bsf:v trace_headers -f null - 2>&1 |
    sed -n 's/^.*\[trace_headers @ [0-9a-fx]*\] //p' |
    awk '
      /^Extradata/ { skip = 1; next }
      /Packet:/ { skip = 0; next }
      skip { next }
      /^[0-9]+ / { print $1, $2, $NF; next }
      { print "@" $0 }
    ' > "${stream%.hevc}.fields"
done
