#!/usr/bin/env python3
"""A damaged file of more than 4 GiB whose recording lies past the 4 GiB mark is repaired
with every packet: 64-bit offsets in the scan, the sample list and the read-back.

The file is sparse (a hole of 4 GiB holds no disk space): the recording's ftyp and an mdat
header with a 64-bit size at the start, the recording's media data at an offset above 4 GiB,
and unwritten space after it, as on a card whose file was allocated ahead. To keep the run
short the scan starts at 99 % of the file, the media data's first byte; the 1 % that is
scanned holds the whole recording. Skipped (exit code 77) where the file system keeps no holes.

usage: large_file_case.py ENGINE WORKDIR NAME
"""
import os, struct, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import decode_errors, judge_packets, probe_file, record, report, top_atoms  # noqa: E402

SKIP = 77
SIZE = 2 ** 32 + 2 ** 26  # 4 GiB + 64 MiB
START_PERCENT = 99


def scan_start(size):
    """Where the engine's scan starts for "-start": percent x size / 100, truncated."""
    return int(float(START_PERCENT * size) / 100.0)


def build_damaged(original, damaged):
    """The sparse damaged file; the offset of the media data."""
    data = open(original, "rb").read()
    atoms = {kind: (pos, size) for kind, pos, size in top_atoms(original)}
    ftyp = data[atoms["ftyp"][0]:sum(atoms["ftyp"])]
    mdat_pos, mdat_size = atoms["mdat"]
    header = 16 if struct.unpack(">I", data[mdat_pos:mdat_pos + 4])[0] == 1 else 8
    media = data[mdat_pos + header:mdat_pos + mdat_size]
    at = scan_start(SIZE)
    if at <= 2 ** 32 or at + len(media) >= SIZE:
        sys.exit("the recording does not fit between the 4 GiB mark and the end")
    with open(damaged, "wb") as f:
        f.truncate(SIZE)
        f.write(ftyp + struct.pack(">I4sQ", 1, b"mdat", at + len(media) - len(ftyp)))
        f.seek(at)
        f.write(media)
    return at


def main():
    engine, workdir, name = sys.argv[1:4]
    d = os.path.join(workdir, name)
    os.makedirs(d, exist_ok=True)
    reference, original, damaged = (os.path.join(d, f"{x}.mp4") for x in ("reference", "original", "damaged"))
    repaired = os.path.join(d, "repaired.mp4")
    video = "-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p"
    audio = "-c:a aac -b:a 96k -ac 2 -ar 48000"
    record(reference, "mp4", video, audio, "320x240", "30000/1001", 2, "reference", 500000)
    record(original, "mp4", video, audio, "320x240", "30000/1001", 4, "original", 500000)
    for p in (damaged, repaired):
        if os.path.exists(p):
            os.remove(p)
    try:
        at = build_damaged(original, damaged)
        if os.stat(damaged).st_blocks * 512 > 64 * 2 ** 20:
            print(f"{name}: skipped, the file system keeps no holes")
            sys.exit(SKIP)
        log = subprocess.run([engine, "-i", damaged, "-o", repaired, "-gdf", reference, "-scan", "100",
                              "-start", str(START_PERCENT), "-stop", "100", "-nxt"],
                             capture_output=True, text=True, timeout=900)
    finally:
        if os.path.exists(damaged):
            os.remove(damaged)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)
    problems = []
    if log.returncode != 0:
        problems.append(f"engine exit code {log.returncode}")
    if f"[MESAGE] scan start offset: {at}" not in log.stdout:
        problems.append(f"the scan did not start at {at}")
    found = [int(line.split()[3]) for line in log.stdout.splitlines() if line.startswith("[DATA] AVC1  at ")]
    if not found or min(found) <= 2 ** 32:
        problems.append("no video sample found past the 4 GiB mark")
    if not os.path.exists(repaired):
        problems.append("no repaired file")
    else:
        orig, _ = probe_file(original)
        rep, _ = probe_file(repaired)
        for kind in ("video", "audio"):
            found_problems, _ = judge_packets(kind, [p for _, p in orig[kind]], [p for _, p in rep[kind]])
            problems += found_problems
        problems += decode_errors(repaired)
    report(name, d, problems, f"repaired from offset {at}")


if __name__ == "__main__":
    main()
