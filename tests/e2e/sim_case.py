#!/usr/bin/env python3
"""The hidden "sim" mode: the reference's own index is written as a new file. The result must
hold the same video packets in the same order, the same audio bytes, decode without an error
and show every picture of the reference in display order.

usage: sim_case.py ENGINE WORKDIR NAME --container mp4|mov --video ARGS --audio ARGS [...]
"""
import argparse, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import record, report  # noqa: E402
from same_recording import recording_differences  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine"); ap.add_argument("workdir"); ap.add_argument("name")
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", required=True); ap.add_argument("--audio", required=True)
    ap.add_argument("--size", default="320x240"); ap.add_argument("--rate", default="25")
    ap.add_argument("--seconds", type=float, default=2)
    a = ap.parse_args()
    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    reference = os.path.join(d, f"reference.{a.container}")
    out = os.path.join(d, "sim.mp4")
    record(reference, a.container, a.video, a.audio, a.size, a.rate, a.seconds, "reference", 500000)
    if os.path.exists(out):
        os.remove(out)
    log = subprocess.run([a.engine, "-i", reference, "-gdf", reference, "-o", out, "-sim"],
                         capture_output=True, text=True, timeout=600)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)
    problems = [] if log.returncode == 0 else [f"engine exit code {log.returncode}"]
    if not os.path.exists(out):
        problems.append("no output file")
    else:
        problems += recording_differences(reference, out, source="reference")
    report(a.name, d, problems, "written again whole")


if __name__ == "__main__":
    main()
