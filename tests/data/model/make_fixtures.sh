#!/bin/sh
# Fixtures of the output model tests, made with Debian's ffmpeg:
#   avc_aac.mp4   H.264 with B-frames (composition offsets) and AAC, 2 seconds at 29.97 fps
#   avc_sowt.mov  H.264 without B-frames and 16-bit stereo PCM ("sowt"), 1 second
# The tests read their samples through the reference profile, write them with the clip
# writer and let ffprobe compare the packets of both files.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -f lavfi -i sine \
    -t 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac avc_aac.mp4
ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 1 -c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f mov avc_sowt.mov
