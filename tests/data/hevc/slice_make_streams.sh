#!/bin/sh
# Builds the x265 streams of the slice header and SEI tests and their field
# oracles. Each stream.hevc gets a stream.fields file: ffmpeg's trace_headers
# output reduced to one line per syntax element ("<bit position> <name>
# <value>") under a line "@<unit kind>" for every NAL unit, in stream order
# (the decoder's extradata pass is left out).
# Needs Debian's ffmpeg with libx265. Run from any folder; writes next to itself.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
src="-f lavfi -i testsrc2=size=128x96:rate=25"
x265="log-level=error:info=0"

# Four slices of 16x16 blocks, B-frames with weighted prediction in a fade,
# MD5 picture hashes and parameter sets before every key frame.
ffmpeg -v error -y $src -frames:v 5 -vf fade=in:0:5 -pix_fmt yuv420p -c:v libx265 \
  -x265-params "$x265:ctu=16:slices=4:bframes=3:weightb=1:hash=1:repeat-headers=1" \
  -f hevc slice_420_slices4_weighted_md5.hevc

# Two temporal layers, two slices, no SAO and no deblocking, chroma QP
# offsets, the reference list lengths and QP chosen per picture.
ffmpeg -v error -y $src -frames:v 6 -pix_fmt yuv420p -c:v libx265 \
  -x265-params "$x265:ctu=32:slices=2:bframes=2:b-pyramid=1:temporal-layers=1:sao=0:deblock=0:cbqpoffs=3:crqpoffs=-2:opt-qp-pps=1:opt-ref-list-length-pps=1" \
  -f hevc slice_420_temporal_layers.hevc

# 10-bit 4:2:2 with HRD (buffering period, picture timing), CRC picture
# hashes and the HDR, recovery point and access unit delimiter units, every
# prefix SEI message of a picture in one NAL unit.
ffmpeg -v error -y $src -frames:v 5 -pix_fmt yuv422p10le -c:v libx265 \
  -x265-params "$x265:hrd=1:vbv-bufsize=1000:vbv-maxrate=800:info=1:hash=2:repeat-headers=1:bframes=2:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400:pic-struct=0:idr-recovery-sei=1:aud=1:single-sei=1" \
  -f hevc sei_422_10bit_hrd_crc.hevc

# Monochrome: one hashed colour component (checksum), no wavefront.
ffmpeg -v error -y $src -frames:v 4 -pix_fmt gray -c:v libx265 \
  -x265-params "$x265:hash=3:wpp=0:bframes=1" \
  -f hevc sei_400_checksum.hevc


for stream in slice_*.hevc sei_*.hevc; do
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
