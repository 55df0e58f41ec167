#!/bin/sh
# Small camera-like references of every codec the engine learns, made with Debian's ffmpeg
# (deterministic on one build): audio and video in alternating chunks, as cameras write them.
# Each file comes with ffprobe's view of its streams (*.streams.csv: index, type, codec tag,
# width, height, sample rate, channels, bits per sample) and of its packets (*.packets.csv:
# stream index, size, file offset), which the tests hold the learnt profile against.
set -e
cd "$(dirname "$0")"

views() {
    ffprobe -v error -show_entries stream=index,codec_type,codec_tag_string,width,height,sample_rate,channels,bits_per_sample \
        -of csv=p=0 "$1" 2>/dev/null | grep -v '^$' > "${1%.*}.streams.csv"
    ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 "$1" 2>/dev/null \
        | grep -v '^$' | cut -d, -f1-3 > "${1%.*}.packets.csv"
}

# record OUT SECONDS SIZE RATE CHUNK_US AUDIO_FRAME ARGS...: testsrc2 video and a tone; PCM
# audio comes one packet per video frame (AUDIO_FRAME samples), as cameras store it.
record() {
    out=$1 seconds=$2 size=$3 rate=$4 chunk=$5 frame=$6; shift 6
    asrc="sine=frequency=440:sample_rate=48000"
    if [ "$frame" != 0 ]; then asrc="$asrc,asetnsamples=n=$frame"; fi
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=$rate" -f lavfi -i "$asrc" \
        -t "$seconds" -map 0:v -map 1:a "$@" -chunk_duration "$chunk" "$out"
    views "$out"
}

record h264_aac.mp4 3 320x180 25 500000 0 \
    -c:v libx264 -preset veryfast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -ac 2 -f mp4
record aivx_sowt.mov 2 320x180 25 500000 1920 \
    -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -tag:v aivx \
    -c:a pcm_s16le -ac 2 -f mov
record hevc_aac.mp4 2 320x180 30 500000 0 \
    -c:v libx265 -preset veryfast -tag:v hvc1 -x265-params bframes=3:keyint=30:log-level=error \
    -c:a aac -b:a 64k -ac 2 -f mp4
record xdcam_in24.mov 2 320x240 25 500000 1920 \
    -c:v mpeg2video -pix_fmt yuv422p -b:v 1M -g 12 -bf 2 -tag:v xd5c \
    -c:a pcm_s24le -ac 2 -f mov
record mpeg2_aac.mp4 2 320x240 25 500000 0 \
    -c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a aac -b:a 64k -ac 2 -f mp4
record mp4v_aac.mp4 2 320x240 30 500000 0 \
    -c:v mpeg4 -q:v 8 -g 30 -bf 0 -c:a aac -b:a 64k -ac 2 -ar 44100 -f mp4
record prores_sowt.mov 1 320x240 25 200000 1920 \
    -c:v prores_ks -profile:v 0 -c:a pcm_s16le -ac 2 -f mov
record dv_sowt.mov 0.3 720x480 30000/1001 100000 1602 \
    -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -f mov
record mjpeg_sowt.mov 1 320x240 25 200000 1920 \
    -c:v mjpeg -q:v 10 -c:a pcm_s16le -ac 2 -f mov
