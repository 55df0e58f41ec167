#!/usr/bin/env python3
"""Rebuild from loose sample tables ("-qtrc"): a recording whose movie atom lost its name
(renamed "free", its tables still in the file), optionally behind junk bytes, is rebuilt from
its own tables. Every video and audio packet must come back bit-exact and in order, the file
must decode without an error and show every picture in display order; with junk in front the
log shows the ftyp's offset as the shift of every table offset.

usage: qtrc_case.py ENGINE WORKDIR NAME [--container mp4|mov] [--junk BYTES] [--video ARGS] [...]
"""
import argparse, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import changed_files, file_hashes, record, report, top_atoms  # noqa: E402
from same_recording import recording_differences  # noqa: E402

NAMES = (b"ftyp", b"mdat", b"moov", b"stsc", b"stco", b"stsz", b"ctts")


def junk(n):
    """Bytes that hold no atom name, as leftovers of an earlier recording would."""
    data = bytes((i * 7 + (i >> 9)) % 251 for i in range(n))
    assert not any(name in data for name in NAMES)
    return data


def lose_movie_atom_name(original, damaged, prefix):
    atoms = {kind: pos for kind, pos, _ in top_atoms(original)}
    data = bytearray(open(original, "rb").read())
    data[atoms["moov"] + 4: atoms["moov"] + 8] = b"free"
    open(damaged, "wb").write(prefix + bytes(data))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine"); ap.add_argument("workdir"); ap.add_argument("name")
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", default="-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p")
    ap.add_argument("--audio", default="-c:a aac -b:a 96k -ac 2 -ar 48000")
    ap.add_argument("--size", default="320x240"); ap.add_argument("--rate", default="30000/1001")
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--junk", type=int, default=0, help="bytes before the recording")
    a = ap.parse_args()

    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    reference, original, damaged = (os.path.join(d, f"{x}.{a.container}") for x in ("reference", "original", "damaged"))
    repaired = os.path.join(d, "repaired.mp4")
    record(reference, a.container, a.video, a.audio, a.size, a.rate, 2, "reference", 500000)
    record(original, a.container, a.video, a.audio, a.size, a.rate, a.seconds, "original", 500000)
    lose_movie_atom_name(original, damaged, junk(a.junk))
    if os.path.exists(repaired):
        os.remove(repaired)
    before = file_hashes((damaged, reference))
    log = subprocess.run([a.engine, "-i", damaged, "-gdf", reference, "-o", repaired, "-qtrc"],
                         capture_output=True, text=True, timeout=600)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)

    problems = [] if log.returncode == 0 else [f"engine exit code {log.returncode}"]
    problems += changed_files(before)
    if a.junk:
        for line in (f"[DATA] filestart={a.junk}", f"[DATA] ofsshift={a.junk}"):
            if line not in log.stdout.splitlines():
                problems.append(f"no line {line!r}")
    if not os.path.exists(repaired):
        problems.append("no repaired file")
    else:
        problems += recording_differences(original, repaired, "rebuilt")
    report(a.name, d, problems, "rebuilt from its loose tables")


if __name__ == "__main__":
    main()
