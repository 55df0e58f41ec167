#!/bin/sh
# Fixtures of the MPEG-2 tests: short elementary streams made with Debian's ffmpeg
# (deterministic on one build), each with its packet list (pos, size, pts, dts), and one
# MPEG-1 stream that the MPEG-2 reader refuses:
#   progressive.m2v  4:2:0 progressive, two B-pictures, groups of 6
#   interlaced.m2v   4:2:2 interlaced (field DCT and field motion), as XDCAM HD 422
#   intra_vlc.m2v    intra_vlc_format 1, alternate scan, non-linear quantiser, three B-pictures
#   intra_only.m2v   intra pictures only at the finest quantiser (many escapes)
#   mpeg1.m1v        MPEG-1 video
set -e
cd "$(dirname "$0")"
encode() {
    out=$1; size=$2; frames=$3; shift 3
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25,noise=alls=2:allf=t" -frames:v $frames "$@" "$out"
    ffprobe -v error -show_entries packet=pos,size,pts,dts -of csv=p=0 "$out" > "${out%.*}.packets.csv"
}
encode progressive.m2v 176x144 8 -c:v mpeg2video -bf 2 -g 6 -f mpeg2video
encode interlaced.m2v 352x288 7 -c:v mpeg2video -pix_fmt yuv422p -flags +ildct+ilme -top 1 -bf 2 -g 6 \
    -b:v 1M -f mpeg2video
encode intra_vlc.m2v 176x144 6 -c:v mpeg2video -intra_vlc 1 -alternate_scan 1 -non_linear_quant 1 -qmax 28 \
    -bf 3 -g 10 -f mpeg2video
encode intra_only.m2v 176x144 3 -c:v mpeg2video -g 1 -bf 0 -q:v 1 -f mpeg2video
encode mpeg1.m1v 176x144 4 -c:v mpeg1video -bf 2 -f mpeg1video
