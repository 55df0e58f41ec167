#!/usr/bin/env python3
"""Raw streams ("-ov", "-oa"): the raw video file, decoded by ffmpeg as an elementary stream
(-f h264, hevc or m4v), must show the same pictures in the same order as the MP4 written in
the same run; the raw audio file must hold the written audio packets' bytes in order.

--mode repair: a recording whose index is destroyed, repaired by the scan.
--mode sim:    the reference's own index written again ("-sim"), for classes whose analyser
               is not needed to test the raw output.

usage: raw_stream_case.py ENGINE WORKDIR NAME --format h264|hevc|m4v --video ARGS [...]
"""
import argparse, hashlib, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import decode_errors, destroy_index, frame_hashes, probe_packets, record, report  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine"); ap.add_argument("workdir"); ap.add_argument("name")
    ap.add_argument("--mode", default="repair", choices=["repair", "sim"])
    ap.add_argument("--format", required=True, choices=["h264", "hevc", "m4v"])
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", required=True)
    ap.add_argument("--audio", default="-c:a aac -b:a 96k -ac 2 -ar 48000")
    ap.add_argument("--size", default="320x240"); ap.add_argument("--rate", default="25")
    ap.add_argument("--seconds", type=float, default=3)
    a = ap.parse_args()

    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    reference = os.path.join(d, f"reference.{a.container}")
    out, raw_video, raw_audio = (os.path.join(d, x) for x in ("out.mp4", f"raw.{a.format}", "raw.audio"))
    for p in (out, raw_video, raw_audio):
        if os.path.exists(p):
            os.remove(p)
    record(reference, a.container, a.video, a.audio, a.size, a.rate, 2, "reference", 500000)
    if a.mode == "sim":
        damaged, extra = reference, ["-sim"]
    else:
        original = os.path.join(d, f"original.{a.container}")
        damaged = os.path.join(d, f"damaged.{a.container}")
        record(original, a.container, a.video, a.audio, a.size, a.rate, a.seconds, "original", 500000)
        destroy_index(original, damaged, "cut_moov")
        extra = ["-nxt"]
    log = subprocess.run([a.engine, "-i", damaged, "-gdf", reference, "-o", out, "-ov", raw_video, "-oa", raw_audio]
                         + extra, capture_output=True, text=True, timeout=600)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)

    problems = [] if log.returncode == 0 else [f"engine exit code {log.returncode}"]
    for p in (out, raw_video, raw_audio):
        if not os.path.exists(p):
            problems.append(f"no file {os.path.basename(p)}")
    if not problems:
        want, got = frame_hashes(out, as_decoded=True), frame_hashes(raw_video, a.format, as_decoded=True)
        if not want:
            problems.append("the written MP4 shows no picture")
        elif want != got:
            same = next((i for i, (x, y) in enumerate(zip(want, got)) if x != y), min(len(want), len(got)))
            problems.append(f"raw video: {len(got)} pictures, the MP4 {len(want)}; first difference at {same}")
        problems += [f"raw video {p}" for p in decode_errors(raw_video, a.format)]
        packets, _ = probe_packets(out)
        audio = b"".join(p for _, p in packets["audio"])
        raw = open(raw_audio, "rb").read()
        if not audio or raw != audio:
            problems.append(f"raw audio: {len(raw)} bytes, the MP4's audio packets {len(audio)} "
                            f"(md5 {hashlib.md5(raw).hexdigest()} / {hashlib.md5(audio).hexdigest()})")
    report(a.name, d, problems, f"raw streams match the written file ({a.mode})")


if __name__ == "__main__":
    main()
