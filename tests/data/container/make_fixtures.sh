#!/usr/bin/env bash
# Regenerates the tiny recordings the container tests read: one per video codec the engine
# knows, with AAC or PCM sound, in MP4 and QuickTime files. Run by hand; the outputs are
# committed so the tests need no encoder.
set -euo pipefail
cd "$(dirname "$0")"
src=(-f lavfi -i "testsrc2=size=160x120:rate=30000/1001" -f lavfi -i "sine=frequency=440:sample_rate=48000")
common=(-y -v error -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
ffmpeg "${src[@]}" "${common[@]}" -t 0.5 -c:v libx264 -preset veryfast -bf 2 -g 6 -pix_fmt yuv420p \
  -c:a aac -b:a 64k -ac 2 h264_aac.mp4
ffmpeg "${src[@]}" "${common[@]}" -t 0.5 -c:v libx265 -x265-params log-level=none:bframes=2:keyint=6 \
  -tag:v hvc1 -pix_fmt yuv420p -c:a aac -b:a 64k -ac 2 hevc_aac.mp4
ffmpeg "${src[@]}" "${common[@]}" -t 0.5 -c:v mpeg4 -q:v 8 -bf 1 -c:a aac -b:a 64k -ac 1 mp4v_aac.mp4
ffmpeg "${src[@]}" "${common[@]}" -t 0.5 -c:v mpeg2video -q:v 8 -bf 2 -g 6 -c:a pcm_s16be -ac 2 mpeg2_pcm.mov
ffmpeg "${src[@]}" "${common[@]}" -t 0.2 -c:v prores_ks -profile:v 3 -c:a pcm_s16le -ac 2 prores_pcm.mov
ffmpeg -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  "${common[@]}" -t 0.1 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 dv_pcm.mov
ffmpeg "${src[@]}" "${common[@]}" -t 0.3 -c:v mjpeg -q:v 10 -pix_fmt yuvj420p -c:a pcm_s16le -ac 1 mjpeg_pcm.mov
