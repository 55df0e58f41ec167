#!/usr/bin/env python3
"""Runs that cannot give the user a repaired file say so: an ERROR line and exit code 1,
never a run that ends as if it had worked. A real recording whose index is destroyed meets
one obstacle per case:

  size_limit         a file-size limit stops the writing of the repaired file
  missing_folder     the output folder does not exist (refused before the scan)
  read_only_folder   the output folder cannot be written (skipped when run as root)
  not_mp4_reference  the reference is not an MP4/QuickTime file
  audio_reference    the reference holds no video track
  bad_esds_reference the reference's AudioSpecificConfig claims more bytes than its esds
                     holds: the repair works, and the file it writes opens and decodes

The damaged and the reference file stay byte-identical in every case.

usage: failure_case.py ENGINE WORKDIR NAME CASE
"""
import os, resource, struct, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import changed_files, decode_errors, destroy_index, file_hashes, record, report, run  # noqa: E402

SKIP = 77  # CTest's skip code for this script
VIDEO = "-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p"
AUDIO = "-c:a aac -b:a 64k -ac 2 -ar 48000"


def engine_run(engine, damaged, reference, output, limit=None):
    """The front end's command line; `limit` caps the size of every file the engine writes."""
    def cap():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    cmd = [engine, "-i", damaged, "-o", output, "-gdf", reference, "-scan", "100", "-entropy", "65536",
           "-start", "0", "-stop", "100", "-nxt"]
    return subprocess.run(cmd, capture_output=True, text=True, timeout=600, preexec_fn=cap if limit else None)


def corrupt_dsi_length(source, target):
    """The reference with the length of its AudioSpecificConfig descriptor set far beyond the esds."""
    data = bytearray(open(source, "rb").read())
    esds = data.find(b"esds")
    tag = data.find(b"\x05\x80\x80\x80", esds)
    if esds < 0 or tag < 0:
        sys.exit("no esds with a four-byte DecoderSpecificInfo length in the reference")
    data[tag + 1:tag + 5] = b"\x80\x80\xc0\x00"  # 8 KiB, beyond the end of the file
    open(target, "wb").write(data)


def expect_failure(log, problems, error, before_scan=False):
    if log.returncode != 1:
        problems.append(f"exit code {log.returncode}, not 1")
    if error not in log.stdout:
        problems.append(f"no ERROR line with: {error}")
    if before_scan and "[MESAGE] active analyser:" in log.stdout:
        problems.append("the scan ran before the refusal")


def main():
    engine, workdir, name, case = sys.argv[1:5]
    d = os.path.join(workdir, name)
    os.makedirs(d, exist_ok=True)
    reference, original, damaged = (os.path.join(d, f"{x}.mp4") for x in ("reference", "original", "damaged"))
    record(reference, "mp4", VIDEO, AUDIO, "320x240", "30000/1001", 1, "reference", 500000)
    record(original, "mp4", VIDEO, AUDIO, "320x240", "30000/1001", 2, "original", 500000)
    destroy_index(original, damaged, "cut_moov")
    output = os.path.join(d, "out", "Repaired_damaged.mp4")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    if os.path.exists(output):
        os.remove(output)
    problems = []

    if case == "size_limit":
        limit = os.path.getsize(damaged) // 2
        inputs = [damaged, reference]
        before = file_hashes(inputs)
        log = engine_run(engine, damaged, reference, output, limit)
        expect_failure(log, problems, f"[ERROR] cannot write the repaired file {output}: File too large")
        if os.path.exists(output) and b"moov" in open(output, "rb").read():
            problems.append("a movie atom was written after the failed write")
    else:
        if case == "missing_folder":
            output = os.path.join(d, "no such folder", "Repaired_damaged.mp4")
            error, before_scan = f"[ERROR] the output file cannot be created: {output}", True
        elif case == "read_only_folder":
            if os.geteuid() == 0:
                print("read_only_folder: skipped, root may write into any folder")
                sys.exit(SKIP)
            os.chmod(os.path.dirname(output), 0o555)
            error, before_scan = f"[ERROR] the output file cannot be created: {output}", True
        elif case == "not_mp4_reference":
            reference = os.path.join(d, "notes.txt")
            open(reference, "w").write("not a recording\n" * 100)
            error, before_scan = "[ERROR] no video format known: give a reference recording from the same camera", False
        elif case == "audio_reference":
            reference = os.path.join(d, "sound.m4a")
            run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1",
                 "-c:a", "aac", reference])
            error, before_scan = "[ERROR] no video format known: give a reference recording from the same camera", False
        elif case == "bad_esds_reference":
            bad = os.path.join(d, "bad_esds.mp4")
            corrupt_dsi_length(reference, bad)
            reference, error = bad, None
        else:
            sys.exit(f"unknown case {case}")
        inputs = [damaged, reference]
        before = file_hashes(inputs)
        log = engine_run(engine, damaged, reference, output)
        if error is None:
            if log.returncode != 0:
                problems.append(f"exit code {log.returncode}")
            if not os.path.exists(output):
                problems.append("no repaired file")
            else:
                problems += decode_errors(output)
        else:
            expect_failure(log, problems, error, before_scan)
            if os.path.exists(output):
                problems.append("a file was written")
        if case in ("not_mp4_reference", "audio_reference"):
            warning = "is not an MP4/QuickTime file" if case == "not_mp4_reference" else "holds no video track"
            if f"[WARNING] the reference file {warning}: {reference}" not in log.stdout:
                problems.append(f"no WARNING that the reference {warning}")
        if case == "read_only_folder":
            os.chmod(os.path.dirname(output), 0o755)

    if "[MESAGE] finished" in log.stdout and log.returncode == 0 and case != "bad_esds_reference":
        problems.append("the run ended as if it had worked")
    problems += changed_files(before)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)
    report(name, d, problems, "reported as a failure" if case != "bad_esds_reference" else "repaired")


if __name__ == "__main__":
    main()
