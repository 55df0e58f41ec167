#!/usr/bin/env python3
"""Two recordings on one card: a finished recording with its movie atom, followed by a
second one whose index was lost (it ends where its movie atom began). The engine must write
two clips, the first to the output path and the second to its "_1" name, each judged as a
repair of its own recording: all of its own packets back, bit-exact and in order, none of
the other's, no decode error, the pictures in display order.

usage: split_case.py ENGINE WORKDIR NAME [--container mp4|mov] [--video ARGS] [--audio ARGS] [...]
"""
import argparse, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import destroy_index, judge, record, repair, report  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine"); ap.add_argument("workdir"); ap.add_argument("name")
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", default="-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p")
    ap.add_argument("--audio", default="-c:a aac -b:a 96k -ac 2 -ar 48000")
    ap.add_argument("--size", default="320x240"); ap.add_argument("--rate", default="30000/1001")
    ap.add_argument("--seconds", type=float, default=2); ap.add_argument("--ref-seconds", type=float, default=1)
    ap.add_argument("--chunk-us", type=int, default=500000)
    a = ap.parse_args()

    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    ext = a.container
    path = lambda x: os.path.join(d, f"{x}.{ext}")
    reference, first, second, cut, card = (path(x) for x in ("reference", "first", "second", "second_cut", "card"))
    clips = [path("Repaired_card"), path("Repaired_card_1"), path("Repaired_card_2")]
    for variant, where in (("reference", reference), ("original", first), ("second", second)):
        seconds = a.ref_seconds if variant == "reference" else a.seconds
        record(where, a.container, a.video, a.audio, a.size, a.rate, seconds, variant, a.chunk_us)
    cut_len = destroy_index(second, cut, "cut_moov")
    with open(card, "wb") as out:
        out.write(open(first, "rb").read())
        out.write(open(cut, "rb").read())
    for clip in clips:
        if os.path.exists(clip):
            os.remove(clip)

    log, problems = repair(a.engine, card, clips[0], reference, d)
    finished = log.count("[MESAGE] finished")
    if finished != 2:
        problems.append(f"{finished} finished lines, not 2")
    if os.path.exists(clips[2]):
        problems.append("a third clip")
    problems += ["first clip: " + p for p in judge(first, os.path.getsize(first), clips[0], True)]
    problems += ["second clip: " + p for p in judge(second, cut_len, clips[1], True)]
    report(a.name, d, problems, "two clips")


if __name__ == "__main__":
    main()
