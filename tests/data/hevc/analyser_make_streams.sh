#!/bin/sh
# Builds the x265 streams of the HEVC analyser tests (Annex B, tiny pictures).
# Needs Debian's ffmpeg with libx265. Run from any folder; writes next to itself.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
src="-f lavfi -i testsrc2=size=64x64:rate=25"
x265="log-level=error:info=0"

# Closed GOPs of 6 whose IDR pictures have two RADL pictures in front of them in display
# order (order counts -2 and -1), with B-frames.
ffmpeg -v error -y $src -frames:v 14 -pix_fmt yuv420p -c:v libx265 \
  -x265-params "$x265:bframes=3:keyint=6:min-keyint=6:scenecut=0:open-gop=0:radl=2" \
  -f hevc analyser_radl.hevc

# An order-count LSB as short as x265 allows here (it raises 4 to 6 bits: a wrap every 64
# pictures), open GOPs (CRA with RASL pictures) so that the order count runs on across them.
ffmpeg -v error -y $src -frames:v 70 -pix_fmt yuv420p -c:v libx265 \
  -x265-params "$x265:bframes=3:keyint=12:min-keyint=12:scenecut=0:open-gop=1:log2-max-poc-lsb=4" \
  -f hevc analyser_poc_wrap.hevc

# A recording with stereo PCM in ffmpeg's own interleave (kept whole, a MOV file): the sound
# holds bytes that read as the length field and header of an IDR slice of B type, whose claimed
# length covers the next picture.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=480x270:rate=30000/1001,noise=alls=8:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100,volume=0.6[s];anoisesrc=a=0.03:seed=3:sample_rate=44100[n];[s][n]amix=inputs=2,atrim=start=4.3,asetpts=PTS-STARTPTS" \
  -t 1 -map 0:v -map 1:a -c:v libx265 -preset ultrafast -x265-params bframes=3:keyint=120:log-level=none \
  -c:a pcm_s16le -ac 2 pcm_sound_as_idr.mov
