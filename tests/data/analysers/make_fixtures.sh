#!/bin/sh
# Fixtures of the analyser tests, made with Debian's ffmpeg (deterministic on one build):
#   aac_tone.mp4             AAC audio only, with its packet list
#   avc_aac.mp4 / avc_pcm.mov camera-like recordings (H.264 with AAC or PCM audio in
#                            alternating chunks of half a second), each with the packet list
#                            of the intact file; the tests destroy the index themselves
#   avc_aac_mono.mp4         the same with quiet mono AAC: a single channel frame opens with a
#                            zero byte when its gain is below 128
set -e
cd "$(dirname "$0")"
packets() {
    ffprobe -v error -show_entries packet=codec_type,pos,size,pts,dts,flags -of csv=p=0 "$1" > "$2"
}
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -ac 2 \
    -c:a aac -b:a 96k -f mp4 aac_tone.mp4
packets aac_tone.mp4 aac_tone.packets.csv

record() {
    out=$1; gop=$2; bframes=$3; shift 3
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x180:rate=30000/1001,noise=alls=6:allf=t" \
        -f lavfi -i "sine=frequency=330:sample_rate=48000,volume=0.5[s];anoisesrc=a=0.05:seed=7[n];[s][n]amix=inputs=2" \
        -t 3 -map 0:v -map 1:a \
        -c:v libx264 -preset veryfast -profile:v high -bf $bframes -g $gop -sc_threshold 0 -pix_fmt yuv420p "$@" \
        -chunk_duration 500000 "$out"
}
record avc_aac.mp4 30 2 -c:a aac -b:a 64k -ac 2 -ar 48000 -f mp4
packets avc_aac.mp4 avc_aac.packets.csv
# Quiet enough that about half of the chunks open with a zero byte (gain below 128).
record avc_aac_mono.mp4 30 2 -af volume=0.1 -c:a aac -b:a 64k -ac 1 -ar 48000 -f mp4
packets avc_aac_mono.mp4 avc_aac_mono.packets.csv
# No B-frames and a GOP of 17: frame_num (4 bits) wraps to 0 just before each IDR picture.
record avc_pcm.mov 17 0 -c:a pcm_s16le -ac 1 -ar 16000 -f mov
packets avc_pcm.mov avc_pcm.packets.csv
# MPEG-4 Visual with mono AAC at 96 kHz in ffmpeg's own interleave: the encoder's 257th frame
# opens with its fill element again, and here it is the first frame after a picture.
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*t*(440+40*t)):sample_rate=96000" -t 4 -map 0:v -map 1:a \
    -c:v mpeg4 -q:v 6 -bf 0 -c:a aac -b:a 64k -ac 1 -ar 96000 mp4v_aac_fill_frame.mp4
# MPEG-4 Visual with stereo AAC in ffmpeg's own interleave: two AAC frames hold the bytes of
# a header start code (00 00 01 14 and 00 00 01 02).
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
    -f lavfi -i "aevalsrc=exprs=0.4*sin(2*PI*t*(440+40*t))|0.4*sin(2*PI*t*(550+30*t)):sample_rate=48000" -t 2 \
    -map 0:v -map 1:a -c:v mpeg4 -q:v 6 -bf 0 -c:a aac -b:a 96k -ac 2 -ar 48000 mp4v_aac_start_code_in_frame.mp4
# H.264 with loud 24-bit big-endian PCM, one picture to a chunk, both channels the same: the
# sound holds bytes that read as a non-reference B slice of 106 KB, the header's first fields
# fitting, three times the largest picture. The fault needs these sound bytes where they lie
# (x264's threads follow the machine's processors), so the recording is kept: its first
# 1.2 s, remuxed.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=8:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000,volume=0.6[s];anoisesrc=a=0.03:seed=3:sample_rate=48000[n];[s][n]amix=inputs=2" \
    -t 6 -map 0:v -map 1:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 2 -c:a pcm_s24be -ac 2 \
    -chunk_duration 40000 /tmp/h264_pcm24be_6s.mov
ffmpeg -v error -y -i /tmp/h264_pcm24be_6s.mov -t 1.2 -c copy -chunk_duration 40000 h264_pcm24be_sound_as_b_slice.mov
# H.264 with three mono 16-bit tracks at 24 kHz in half-second chunks, 29.97 pictures a
# second: the chunks are 11 or 12 blocks of 1024 samples, and ffmpeg puts the first chunks of
# the first two tracks before the first picture and the third's behind it. Kept, with a
# shorter one as its reference: the e2e recordings map their sound so that ffmpeg starts
# with another order.
for secs in 2.5 1.5; do
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=30000/1001,noise=alls=8:allf=t" -t $secs \
        -filter_complex "sine=frequency=440:sample_rate=24000,volume=0.6[s];anoisesrc=a=0.03:seed=3:sample_rate=24000[n];[s][n]amix=inputs=2,asplit=3[b1][b2][b3];[b1]volume=0.1[a1];[b2]volume=0.2[a2];[b3]volume=0.3[a3]" \
        -map 0:v -map "[a1]" -map "[a2]" -map "[a3]" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -bf 2 \
        -crf 32 -c:a pcm_s16le -chunk_duration 500000 /tmp/h264_three_mono_$secs.mov
done
mv /tmp/h264_three_mono_2.5.mov h264_three_mono_pcm_halfsec.mov
mv /tmp/h264_three_mono_1.5.mov h264_three_mono_pcm_halfsec_reference.mov
# H.264 with two mono 24-bit tracks of different loudness, one picture a chunk: ffmpeg cuts
# the chunks by whole blocks of 1024 samples, so some gaps hold a round of shorter chunks
# before (or between) the rounds of whole ones. Kept, with a shorter one as its reference:
# ffmpeg's first chunks follow the track order here, which it does not always keep.
for secs in 2 1; do
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25,noise=alls=8:allf=t" -t $secs \
        -filter_complex "sine=frequency=440:sample_rate=48000,volume=0.6[s];anoisesrc=a=0.03:seed=3:sample_rate=48000[n];[s][n]amix=inputs=2,asplit=2[b1][b2];[b1]volume=0.2[a1];[b2]volume=0.4[a2]" \
        -map 0:v -map "[a1]" -map "[a2]" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 2 \
        -crf 32 -c:a pcm_s24le -chunk_duration 40000 /tmp/h264_two_mono_24_$secs.mov
done
mv /tmp/h264_two_mono_24_2.mov h264_two_mono_pcm24_one_picture_a_chunk.mov
mv /tmp/h264_two_mono_24_1.mov h264_two_mono_pcm24_one_picture_a_chunk_reference.mov
