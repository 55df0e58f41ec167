#!/usr/bin/env python3
"""Checks against the reference's own index on real recordings.

"-verify" on an intact recording (it is its own reference): the scan finds every sample at
the offsets the index lists, so every sample matches and the repair rate is full.
"-check" on a repair against another recording: the sample check reports its differences and
waits for a key after each; standard input feeds the keys and the run must end.

usage: reference_check_case.py ENGINE WORKDIR NAME [--container mp4|mov] [--video ARGS] [...]
"""
import argparse, os, re, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import destroy_index, record, report  # noqa: E402


def run(engine, args, case_dir, name, keys=""):
    log = subprocess.run([engine] + args, capture_output=True, text=True, input=keys, timeout=600)
    open(os.path.join(case_dir, name), "w").write(log.stdout + log.stderr)
    return log


def verify_problems(log):
    problems = [] if log.returncode == 0 else [f"-verify: engine exit code {log.returncode}"]
    for kind in ("video", "audio"):
        m = re.search(rf"^\[MESAGE\] {kind} sample matches: (\d+) of (\d+)$", log.stdout, re.M)
        if not m or m.group(1) != m.group(2) or m.group(2) == "0":
            problems.append(f"-verify: {m.group(0) if m else 'no ' + kind + ' match line'}")
    if "[MESAGE] repair rate:      100\n" not in log.stdout:
        problems.append("-verify: the repair rate is not 100")
    if "[MESAGE] **missing" in log.stdout:
        problems.append("-verify: samples reported missing")
    return problems


def check_problems(log):
    problems = [] if log.returncode == 0 else [f"-check: engine exit code {log.returncode}"]
    if not re.search(r"^\[ERROR\] \*\*\* CHECK: INVALID (SIZE|OFS) sample= ?1, ", log.stdout, re.M):
        problems.append("-check: no difference reported for the first audio sample")
    if "[MESAGE] finished" not in log.stdout:
        problems.append("-check: no finished line")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine"); ap.add_argument("workdir"); ap.add_argument("name")
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", default="-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p")
    ap.add_argument("--audio", default="-c:a aac -b:a 96k -ac 2 -ar 48000")
    ap.add_argument("--size", default="320x240"); ap.add_argument("--rate", default="30000/1001")
    a = ap.parse_args()

    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    intact, other, damaged = (os.path.join(d, f"{x}.{a.container}") for x in ("intact", "other", "damaged"))
    record(intact, a.container, a.video, a.audio, a.size, a.rate, 3, "original", 500000)
    record(other, a.container, a.video, a.audio, a.size, a.rate, 2, "reference", 500000)
    destroy_index(intact, damaged, "cut_moov")

    problems = verify_problems(run(a.engine, ["-i", intact, "-o", os.path.join(d, "verified.mp4"), "-verify"],
                                   d, "verify.log"))
    # Far more keys than differences: the run must take them and end.
    checked = run(a.engine, ["-i", damaged, "-gdf", other, "-o", os.path.join(d, "checked.mp4"), "-check"],
                  d, "check.log", keys="\n" * 100000)
    problems += check_problems(checked)
    report(a.name, d, problems, "verify finds every sample, check reports and goes on")


if __name__ == "__main__":
    main()
