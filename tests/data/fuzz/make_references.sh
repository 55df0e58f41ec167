#!/bin/sh
# The fixed references of the repair road's fuzz target, one small camera-like recording of
# every codec class (audio and video in alternating chunks, PCM one block per frame), and a
# second recording of the same settings whose index is cut off: the target's seed of that
# class (tests/fuzz/corpus/repair/, behind the target's two leading bytes: the reference's
# index in the target's list and no option flags). Made with Debian's ffmpeg; run by hand.
set -e
here=$(cd "$(dirname "$0")" && pwd)
seeds="$here/../../fuzz/corpus/repair"
mkdir -p "$seeds"
cd "$here"

# record OUT SECONDS SIZE RATE CHUNK_US AUDIO_FRAME SCENE ARGS...
record() {
    out=$1 seconds=$2 size=$3 rate=$4 chunk=$5 frame=$6 scene=$7; shift 7
    asrc="sine=frequency=440:sample_rate=48000"
    if [ "$frame" != 0 ]; then asrc="$asrc,asetnsamples=n=$frame"; fi
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=$rate$scene" -f lavfi -i "$asrc" \
        -t "$seconds" -map 0:v -map 1:a -map_metadata -1 -fflags +bitexact -flags:v +bitexact \
        -flags:a +bitexact "$@" -chunk_duration "$chunk" "$out"
}

# seed INDEX RECORDING OUT: the recording up to its movie atom, behind the two leading bytes.
seed() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
index, path, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
data = open(path, "rb").read()
pos = 0
while pos + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if size == 1:
        size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
    if kind == b"moov":
        break
    pos += size
open(out, "wb").write(bytes([index, 0]) + data[:pos])
PY
}

# pair INDEX NAME SECONDS SEED_SECONDS SIZE RATE CHUNK_US AUDIO_FRAME ARGS...: the reference
# and its seed, a shorter recording of another scene.
pair() {
    index=$1 name=$2 seconds=$3 seedSeconds=$4; shift 4
    size=$1 rate=$2 chunk=$3 frame=$4; shift 4
    record "$name" "$seconds" "$size" "$rate" "$chunk" "$frame" "" "$@"
    tmp="/tmp/tarnwick_seed_$$_$name"
    record "$tmp" "$seedSeconds" "$size" "$rate" "$chunk" "$frame" ",hue=H=2*PI*t:s=1.3" "$@"
    seed "$index" "$tmp" "$seeds/${name%.*}"
    rm -f "$tmp"
}

x264="-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 6"
pair 0 h264_aac.mp4 1 0.4 96x64 25 200000 0 $x264 -bf 2 -c:a aac -b:a 32k -ac 2 -f mp4
pair 1 h264_pcm.mov 0.6 0.3 96x64 25 120000 1920 $x264 -bf 0 -c:a pcm_s16le -ac 2 -f mov
pair 2 hevc_aac.mp4 1 0.4 96x64 25 200000 0 -c:v libx265 -preset veryfast -tag:v hvc1 \
    -x265-params log-level=none:bframes=2:keyint=6 -pix_fmt yuv420p -c:a aac -b:a 32k -ac 2 -f mp4
pair 3 mpeg2_pcm.mov 0.6 0.3 96x64 25 120000 1920 -c:v mpeg2video -q:v 8 -bf 2 -g 6 -tag:v xd5c \
    -c:a pcm_s24le -ac 1 -f mov
pair 4 mp4v_aac.mp4 1 0.4 96x64 25 200000 0 -c:v mpeg4 -q:v 8 -bf 1 -g 6 -c:a aac -b:a 32k -ac 1 -f mp4
pair 5 prores_pcm.mov 0.6 0.3 96x64 25 120000 1920 -c:v prores_ks -profile:v 0 -c:a pcm_s16le -ac 1 -f mov
pair 6 dv_pcm.mov 0.1 0.034 720x480 30000/1001 33366 1602 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -f mov
pair 7 mjpeg_pcm.mov 0.6 0.3 96x64 25 120000 1920 -c:v mjpeg -q:v 10 -pix_fmt yuvj420p -c:a pcm_s16be -ac 1 -f mov
