#!/bin/sh
# Small H.264 streams for the NAL decoder tests, each with ffprobe's packet list
# (pos, size, pts, dts, flags) beside it. Deterministic on one ffmpeg build.
set -e
cd "$(dirname "$0")"
SRC="-f lavfi -i testsrc=size=160x96:rate=25 -frames:v 40 -pix_fmt yuv420p"
encode() {
    name=$1; shift
    ffmpeg -v error -y $SRC -c:v libx264 -preset veryfast -g 12 "$@" -an -f mp4 "$name.mp4"
    ffprobe -v error -select_streams v -show_entries packet=pos,size,pts,dts,flags \
        -of csv=p=0 "$name.mp4" > "$name.packets.csv"
}
encode no_bframes -bf 0
encode bframes -bf 3 -x264-params b-pyramid=normal
encode slices -bf 2 -x264-params slices=4
encode repeat_headers -bf 2 -x264-params repeat-headers=1
encode interlaced -bf 2 -flags +ildct -x264-params interlaced=1:tff=1
