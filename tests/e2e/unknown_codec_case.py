#!/usr/bin/env python3
"""A reference whose video codec no analyser takes: the engine says so at the start, naming
the codec and that no picture can be found, and the run goes on to its end (exit code 0);
the inputs stay as they were.

usage: unknown_codec_case.py ENGINE WORKDIR NAME --codec TAG --video ARGS [--retag OLD:NEW] [...]
"""
import argparse, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import changed_files, destroy_index, file_hashes, record, report, retag, top_atoms  # noqa: E402


def sample_format(path):
    """The video sample description's format of a recording."""
    atoms = {kind: (pos, size) for kind, pos, size in top_atoms(path)}
    pos, size = atoms["moov"]
    moov = open(path, "rb").read()[pos:pos + size]
    at = moov.find(b"vmhd")
    at = moov.find(b"stsd", at)
    return moov[at + 16:at + 20].decode("latin1")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine"); ap.add_argument("workdir"); ap.add_argument("name")
    ap.add_argument("--codec", required=True)
    ap.add_argument("--video", required=True)
    ap.add_argument("--audio", default="-c:a pcm_s16le -ac 2 -ar 48000")
    ap.add_argument("--retag")
    ap.add_argument("--size", default="320x240")
    ap.add_argument("--rate", default="25")
    a = ap.parse_args()

    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    reference, original, damaged = (os.path.join(d, f"{x}.mov") for x in ("reference", "original", "damaged"))
    repaired = os.path.join(d, "repaired.mov")
    for path, variant, seconds in ((reference, "reference", 1), (original, "original", 1)):
        record(path, "mov", a.video, a.audio, a.size, a.rate, seconds, variant, 500000)
        if a.retag:
            retag(path, a.retag)
    if sample_format(reference) != a.codec:
        sys.exit(f"the reference's video format is {sample_format(reference)}, not {a.codec}")
    destroy_index(original, damaged, "cut_moov")
    before = file_hashes((damaged, reference))
    log = subprocess.run([a.engine, "-i", damaged, "-o", repaired, "-gdf", reference, "-scan", "100",
                          "-entropy", "65536", "-start", "0", "-stop", "100", "-nxt"],
                         capture_output=True, text=True, timeout=600)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)
    lines = log.stdout.splitlines()
    warning = (f'[WARNING] no analyser takes the video codec "{a.codec}" of the reference: '
               "no picture can be found in the damaged file")
    problems = [] if log.returncode == 0 else [f"engine exit code {log.returncode}"]
    if warning not in lines:
        problems.append(f"no line: {warning}")
    elif not any(l.startswith("[MESAGE] damaged file size:") for l in lines[lines.index(warning):]):
        problems.append("the warning came after the scan had begun")
    if not lines or lines[-1] != "[DATA] repair run complete":
        problems.append("the run did not go on to its end")
    problems += changed_files(before)
    report(a.name, d, problems, "warned")


if __name__ == "__main__":
    main()
