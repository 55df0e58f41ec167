#!/usr/bin/env python3
"""Recordings on a failing card, and output that goes wrong at the last moment: the engine,
with a preloaded library (read_fault.cpp) that makes reads of the damaged file fail, ends by
itself within seconds, says what it met, and loses or changes nothing else.

  picture         512 unreadable bytes inside a picture: that picture is left out with a
                  WARNING, every other packet comes back bit-exact
  picture_plain   the same with the samples all written at the clip's end (raw audio out)
  sound           512 unreadable bytes inside a chunk of sound: raw AAC frames have no sync
                  word, so the frames of that chunk from the bad bytes on are lost; every
                  other packet comes back bit-exact
  junk            unreadable bytes in the leftovers after the recording: nothing is lost
  survey          unreadable bytes inside a picture where an entropy block begins: the
                  survey goes on past them, and the repair is the picture case's
  truncated       the damaged file is cut while the scan reads it: what is left comes back
  folder_gone     the output folder goes as the file arrives in it: ERROR and exit code 1
  cut_reference   the reference's movie atom cut inside its sound track: a WARNING says so
  stopped         SIGTERM as the finished file is about to take its name, over an earlier
                  file of that name: it is left byte for byte, no temporary file remains
  stopped_named   the same where the file system keeps no unnamed files, stopped while
                  the file is written under its hidden name
  full_disk       a file-size limit stops the writing over an earlier file of that name

usage: read_error_case.py ENGINE PRELOAD WORKDIR NAME CASE
"""
import os, resource, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_case import sanitizer_runtimes  # noqa: E402
from repair_case import (destroy_index, file_hashes, changed_files, judge_packets, probe_file,  # noqa: E402
                         record, report, top_atoms)

VIDEO = "-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p"
AUDIO = "-c:a aac -b:a 96k -ac 2 -ar 48000"
BLOCK = 512
SECONDS_ALLOWED = 60  # far more than a run takes; a hang shows as a timeout


def aligned_inside(pos, length):
    """A block-aligned 512-byte stretch inside [pos, pos + length), or None."""
    start = (pos + length // 2) // BLOCK * BLOCK
    return start if start >= pos and start + BLOCK <= pos + length else None


def engine_run(engine, preload, env_faults, args, limit=None):
    env = dict(os.environ, LD_PRELOAD=":".join(sanitizer_runtimes(engine) + [preload]), **env_faults)

    def cap():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    try:
        return subprocess.run([engine] + args, capture_output=True, text=True, env=env,
                              timeout=SECONDS_ALLOWED, preexec_fn=cap if limit else None)
    except subprocess.TimeoutExpired as e:
        sys.exit(f"the engine did not end within {SECONDS_ALLOWED} s:\n{(e.stdout or b'')[-2000:]}")


def command(damaged, output, reference, extra=()):
    return ["-i", damaged, "-o", output, "-gdf", reference, "-scan", "100", "-entropy", "65536",
            "-start", "0", "-stop", "100", "-nxt"] + list(extra)


def expected_packets(original, end, bad, chunk_tail_lost):
    """Per kind the packets the repair must give back: whole before `end`, none of their bytes
    bad; with `chunk_tail_lost` also none after a bad block in the same chunk of sound."""
    packets, _ = probe_file(original)
    lost = set()
    if chunk_tail_lost:
        audio = packets["audio"]
        for b in bad:
            first = next(i for i, (p, d) in enumerate(audio) if p + len(d) > b)
            i = first
            while i < len(audio) and (i == first or audio[i - 1][0] + len(audio[i - 1][1]) == audio[i][0]):
                lost.add(audio[i][0])
                i += 1
    def good(pos, data):
        return (pos + len(data) <= end and pos not in lost and
                not any(pos < b + BLOCK and b < pos + len(data) for b in bad))
    return {kind: [d for pos, d in packets[kind] if good(pos, d)] for kind in ("video", "audio")}


def judge_all(original, repaired, end, bad, chunk_tail_lost=False):
    if not os.path.exists(repaired):
        return ["no repaired file"]
    want = expected_packets(original, end, bad, chunk_tail_lost)
    got, _ = probe_file(repaired)
    problems = []
    for kind in ("video", "audio"):
        found, _ = judge_packets(kind, want[kind], [d for _, d in got[kind]])
        problems += found
    return problems


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.endswith(".part")]


def read_error(a, case, d, damaged, reference, original, damaged_len):
    packets, _ = probe_file(original)
    mdat = next((pos, size) for kind, pos, size in top_atoms(original) if kind == "mdat")
    middle = [(p, x) for p, x in packets["video"] if p > mdat[0] + (damaged_len - mdat[0]) // 2]
    faults, extra, bad, end = {"TW_FAULT_FILE": damaged}, [], [], damaged_len
    if case in ("picture", "picture_plain"):
        pos, data = max(middle, key=lambda p: len(p[1]))
        bad = [aligned_inside(pos, len(data))]
        if case == "picture_plain":
            extra = ["-oa", os.path.join(d, "sound.raw")]
    elif case == "sound":
        # A block within one chunk of sound, after its first frames.
        audio = [(p, len(x)) for p, x in packets["audio"] if p > middle[0][0]]
        run_end = next(p + n for (p, n), (q, _) in zip(audio, audio[1:]) if p + n != q)
        bad = [-(-(audio[3][0]) // BLOCK) * BLOCK]
        if bad[0] + BLOCK > run_end:
            sys.exit("no block inside a chunk of sound")
    elif case == "junk":
        bad = [(damaged_len + 100000) // BLOCK * BLOCK]
    elif case == "survey":
        kib, bad = survey_block_inside_a_picture(middle)
        extra = ["-entropy", str(kib)]
    elif case == "truncated":
        end = mdat[0] + (damaged_len - mdat[0]) * 6 // 10
        faults["TW_FAULT_TRUNCATE_AT"] = str(end)
    if bad:
        faults["TW_FAULT_BAD"] = ",".join(f"{b}:{BLOCK}" for b in bad)
    repaired = os.path.join(d, "Repaired_damaged.mp4")
    log = engine_run(a.engine, a.preload, faults, command(damaged, repaired, reference) + extra)
    problems = []
    if log.returncode != 0:
        problems.append(f"exit code {log.returncode}")
    for b in bad:
        if f"[WARNING] cannot read {BLOCK} bytes at offset {b} of " not in log.stdout:
            problems.append(f"no WARNING naming the unreadable bytes at {b}")
    if case in ("picture", "picture_plain", "survey") and "holds bytes that could not be read: left out" not in log.stdout:
        problems.append("no WARNING that a sample was left out")
    if case == "truncated" and "it shrank while it was read" not in log.stdout:
        problems.append("no WARNING that the damaged file shrank")
    if case == "survey":
        blocks = -(-damaged_len // (kib * 1024))
        lines = log.stdout.count("[MESAGE] entropy KiB ")
        if lines != blocks:
            problems.append(f"{lines} entropy lines for {blocks} blocks")
    problems += judge_all(original, repaired, end, bad, case == "sound")
    return log, problems


def survey_block_inside_a_picture(pictures):
    """An entropy block size in KiB and the start of one of its blocks that lies well inside a
    picture (the block of 512 bytes there is unreadable)."""
    for kib in range(64, 1024):
        step = kib * 1024
        for pos, data in pictures:
            start = -(-(pos + 64) // step) * step
            if start + BLOCK <= pos + len(data):
                return kib, [start]
    sys.exit("no entropy block starts inside a picture")


def bad_output(a, case, d, damaged, reference, original):
    """Cases in which the output goes wrong; the earlier file of that name must survive."""
    out_dir = os.path.join(d, "out")
    os.makedirs(out_dir, exist_ok=True)
    repaired = os.path.join(out_dir, "Repaired_damaged.mp4")
    shutil.copyfile(original, repaired)  # an earlier good file under the final name
    earlier = file_hashes([repaired])
    faults, limit = {"TW_FAULT_FILE": damaged}, None
    if case == "folder_gone":
        faults["TW_FAULT_GONE_AFTER_MOVE"] = "1"
    elif case == "stopped":
        faults["TW_FAULT_TERM_AT_MOVE"] = "1"
    elif case == "stopped_named":
        faults.update(TW_FAULT_NO_TMPFILE="1", TW_FAULT_TERM_AFTER_NEW="1")
    elif case == "full_disk":
        limit = os.path.getsize(damaged) // 2
    log = engine_run(a.engine, a.preload, faults, command(damaged, repaired, reference), limit)
    problems = []
    if case == "folder_gone":
        if log.returncode != 1:
            problems.append(f"exit code {log.returncode}, not 1")
        if f"[ERROR] cannot write the repaired file {repaired}: No such file or directory" not in log.stdout:
            problems.append("no ERROR line that the repaired file is not there")
        if "repair run complete" in log.stdout:
            problems.append("the run ended as if it had worked")
        return log, problems
    if case in ("stopped", "stopped_named"):
        if log.returncode != -15:
            problems.append(f"exit status {log.returncode}, not the end by SIGTERM")
    elif log.returncode != 1 or "[ERROR] cannot write the repaired file" not in log.stdout:
        problems.append(f"exit code {log.returncode} without the ERROR line of the failed write")
    problems += [f"the earlier file was changed: {p}" for p in changed_files(earlier)]
    problems += [f"temporary file left: {n}" for n in temporary_files(out_dir)]
    return log, problems


def cut_reference(a, d, damaged, reference):
    """The reference cut 100 bytes into its second track: the sound track is lost."""
    atoms = {kind: (pos, size) for kind, pos, size in top_atoms(reference)}
    data = open(reference, "rb").read()
    moov = atoms["moov"][0]
    second = data.find(b"trak", data.find(b"trak", moov) + 4)
    cut = os.path.join(d, "cut_reference.mp4")
    open(cut, "wb").write(data[: second + 100])
    repaired = os.path.join(d, "Repaired_damaged.mp4")
    log = engine_run(a.engine, a.preload, {}, command(damaged, repaired, cut))
    problems = []
    lacks = "[WARNING] the reference file was read only in part, it lacks"
    if f"{lacks} its movie atom is cut off" not in log.stdout:
        problems.append("no WARNING that the reference's movie atom is cut off")
    if f"{lacks} a sound track" not in log.stdout:
        problems.append("no WARNING that no sound track was learnt")
    return log, problems


def main():
    class A:
        pass
    a = A()
    a.engine, a.preload, workdir, name, case = sys.argv[1:6]
    d = os.path.join(workdir, name)
    if os.path.isdir(d):
        shutil.rmtree(d)
    os.makedirs(d)
    reference, original, damaged = (os.path.join(d, f"{x}.mp4") for x in ("reference", "original", "damaged"))
    record(reference, "mp4", VIDEO, AUDIO, "640x480", "30000/1001", 1, "reference", 500000)
    record(original, "mp4", VIDEO, AUDIO, "640x480", "30000/1001", 4, "original", 500000)
    damaged_len = destroy_index(original, damaged, "cut_moov", 300000 if case == "junk" else 0)
    inputs = file_hashes([reference])
    before = file_hashes([damaged]) if case != "truncated" else {}
    if case in ("folder_gone", "stopped", "stopped_named", "full_disk"):
        log, problems = bad_output(a, case, d, damaged, reference, original)
    elif case == "cut_reference":
        log, problems = cut_reference(a, d, damaged, reference)
    else:
        log, problems = read_error(a, case, d, damaged, reference, original, damaged_len)
    problems += changed_files(inputs) + changed_files(before)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)
    report(name, d, problems, "handled")


if __name__ == "__main__":
    main()
