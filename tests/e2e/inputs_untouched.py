#!/usr/bin/env python3
"""The damaged and the reference file stay byte-identical after every kind of run: the
repair, the atom dump, "sim", the raw streams, the checks, the rebuild from loose tables, the
log file, the survey alone, and every output path that names an input (directly, through a
symbolic link or a hard link), which is refused.

usage: inputs_untouched.py ENGINE WORKDIR NAME
"""
import os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import changed_files, destroy_index, file_hashes, record, report  # noqa: E402

VIDEO = "-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p"
AUDIO = "-c:a aac -b:a 64k -ac 2 -ar 48000"


def main():
    engine, workdir, name = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    d = os.path.join(workdir, name)
    os.makedirs(d, exist_ok=True)
    reference, original, damaged = (os.path.join(d, f"{x}.mp4") for x in ("reference", "original", "damaged"))
    record(reference, "mp4", VIDEO, AUDIO, "320x240", "30000/1001", 1, "reference", 500000)
    record(original, "mp4", VIDEO, AUDIO, "320x240", "30000/1001", 2, "original", 500000)
    destroy_index(original, damaged, "cut_moov")
    symbolic, hard = os.path.join(d, "damaged_link.mp4"), os.path.join(d, "reference_link.mp4")
    for link in (symbolic, hard):
        if os.path.lexists(link):
            os.remove(link)
    os.symlink(damaged, symbolic)
    os.link(reference, hard)
    out = lambda n: os.path.join(d, n)
    front = ["-scan", "100", "-entropy", "65536", "-start", "0", "-stop", "100", "-nxt"]
    # (name, arguments, the exit code it must end with or None)
    runs = [
        ("repair", ["-i", damaged, "-o", out("repaired.mp4"), "-gdf", reference] + front, 0),
        ("reference defaults to the damaged file", ["-i", damaged, "-o", out("self.mp4")] + front, None),
        ("dump damaged", ["-dump", "-i", damaged, "-v", "12"], 0),
        ("dump reference", ["-dump", "-i", reference], 0),
        ("sim", ["-i", damaged, "-gdf", reference, "-o", out("sim.mp4"), "-sim"], 0),
        ("raw streams", ["-i", damaged, "-gdf", reference, "-o", out("raw.mp4"), "-ov", out("raw.h264"),
                         "-oa", out("raw.aac")] + front, 0),
        ("raw streams over the inputs", ["-i", damaged, "-gdf", reference, "-ov", damaged, "-oa", reference], None),
        ("verify", ["-i", damaged, "-gdf", reference, "-o", out("verify.mp4"), "-verify"] + front, None),
        ("check", ["-i", damaged, "-gdf", reference, "-o", out("check.mp4"), "-check", "-sim"], None),
        ("rebuild from loose tables", ["-i", damaged, "-gdf", reference, "-o", out("qtrc.mp4"), "-qtrc"], None),
        ("atom scanner", ["-i", damaged, "-gdf", reference, "-o", out("atoms.mp4"), "-atomscan"] + front, None),
        ("log file", ["-i", damaged, "-gdf", reference, "-o", out("dat.mp4"), "-dat"] + front, None),
        ("survey only", ["-i", damaged, "-gdf", reference, "-entropy", "64"], 0),
        ("output is the damaged file", ["-i", damaged, "-gdf", reference, "-o", damaged] + front, 1),
        ("output is the reference", ["-i", damaged, "-gdf", reference, "-o", reference] + front, 1),
        ("output is a symbolic link to the damaged file", ["-i", damaged, "-gdf", reference, "-o", symbolic] + front, 1),
        ("output is a hard link to the reference", ["-i", damaged, "-gdf", reference, "-o", hard] + front, 1),
    ]
    before = file_hashes((damaged, reference))
    problems, log = [], []
    for what, args, code in runs:
        r = subprocess.run([engine] + args, capture_output=True, text=True, timeout=600, cwd=d,
                           stdin=subprocess.DEVNULL)
        log.append(f"==== {what}: exit {r.returncode}\n{r.stdout}{r.stderr}")
        if r.returncode < 0:
            problems.append(f"{what}: the engine died (signal {-r.returncode})")
        elif code is not None and r.returncode != code:
            problems.append(f"{what}: exit code {r.returncode}, not {code}")
        changed = changed_files(before)
        problems += [f"{what}: {c}" for c in changed]
        if changed:  # the next run is judged against what it found
            before = file_hashes(before)
    open(os.path.join(d, "engine.log"), "w").write("\n".join(log))
    report(name, d, problems, f"{len(runs)} runs, both inputs untouched")


if __name__ == "__main__":
    main()
