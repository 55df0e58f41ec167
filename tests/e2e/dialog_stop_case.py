#!/usr/bin/env python3
"""Stop while the engine writes must not cost the user an earlier repair: the built Tarnwick
program, driven through its dialog as in dialog_case.py, repairs a damaged file into a folder
("Video Repair Finished!"), repairs the same file into the same folder again and is stopped
with its Stop button while the engine writes the new file (the engine holds its output file
open; once it has made that file, reads of the damaged file are slowed by the preloaded
fault library, so that the writing lasts seconds), and at once repairs a third time, which must finish. Right after the
stop the earlier "Repaired_" file must be there byte for byte and nothing else may be in the
folder; at the end the folder holds that one file, the inputs are untouched and no engine
file is left behind.

usage: dialog_stop_case.py PROGRAM DRIVER FAULTS WORKDIR NAME
"""
import os, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_case import FINISHED, left_behind, program_env  # noqa: E402
from dialog_ending_case import engines_under, running, wait_for  # noqa: E402
from dialog_failure_case import Inputs  # noqa: E402
from repair_case import destroy_index, file_hashes, changed_files, record, report  # noqa: E402

SLOW_READ_US = 30000
# A high bit rate: megabytes to write back, each read of them slowed (some 3 s a writing).
VIDEO = "-c:v libx264 -preset ultrafast -b:v 12M -g 30 -pix_fmt yuv420p"
AUDIO = "-c:a aac -b:a 64k -ac 2 -ar 48000"


def make_inputs(folder):
    inputs = Inputs(folder)
    record(inputs.reference, "mp4", VIDEO, AUDIO, "640x360", "30", 1, "reference", 0)
    original = os.path.join(folder, "original.mp4")
    record(original, "mp4", VIDEO, AUDIO, "640x360", "30", 3, "original", 0)
    destroy_index(original, inputs.damaged, "cut_moov")
    return inputs


def report_lines(env):
    try:
        return open(env["TARNWICK_DRIVE_REPORT"]).read().splitlines()
    except OSError:
        return []


def writing_engine(env, output):
    """An engine that holds a file of the output folder open, or None."""
    for pid in engines_under(env["TMPDIR"]):
        try:
            fds = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
        except OSError:
            continue
        if any(t.startswith(output + "/") for t in fds):
            return pid
    return None


def stop_while_writing(env, output, repaired):
    """Waits for the first repair's box, then lets the driver press Stop while the second
    engine writes; the problems seen right after the stop."""
    if not wait_for(lambda: any(l.startswith("box ") for l in report_lines(env)), 120):
        return ["the first repair did not end"], None
    if not os.path.exists(repaired):
        return [f"the first repair wrote no {repaired}"], None
    earlier = file_hashes([repaired])
    found = []
    if not wait_for(lambda: found.append(writing_engine(env, output)) or found[-1], 60):
        return ["the second engine never wrote into the output folder"], earlier
    open(env["TARNWICK_DRIVE_STOP_FILE"], "w").close()
    if not wait_for(lambda: "stopped" in report_lines(env), 10):
        return ["the driver did not press Stop"], earlier
    problems = [] if wait_for(lambda: not running(found[-1]), 2) else ["the stopped engine still runs"]
    problems += [f"the earlier file was changed by the stop: {p}" for p in changed_files(earlier)]
    problems += [f"in the output folder after the stop: {n}" for n in os.listdir(output)
                 if n != os.path.basename(repaired)]
    return problems, earlier


def main():
    program, driver, faults, workdir, name = sys.argv[1:6]
    folder = os.path.join(workdir, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    inputs = make_inputs(folder)
    output = os.path.join(folder, "repaired files")
    os.makedirs(output)
    repaired = os.path.join(output, "Repaired_" + os.path.basename(inputs.damaged))
    hashes = file_hashes([inputs.damaged, inputs.reference])
    env = program_env(program, driver, inputs, output, 120, repairs=3,
                      stop_file=os.path.join(folder, "stop now"))
    env.update(LD_PRELOAD=env["LD_PRELOAD"] + ":" + faults, TW_FAULT_FILE=inputs.damaged,
               TW_FAULT_SLOW_WRITING_US=str(SLOW_READ_US))
    log = open(os.path.join(folder, "program.log"), "w")
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        problems, earlier = stop_while_writing(env, output, repaired)
        code = proc.wait(180)
    finally:
        if proc.poll() is None:
            proc.kill()
    lines = report_lines(env)
    problems += [] if code == 0 else [f"program exit code {code}"]
    problems += [f"driver: {l}" for l in lines if not l.startswith(("box ", "label ", "stopped"))]
    boxes = [l[4:] for l in lines if l.startswith("box ")]
    # A second engine that ended before Stop reached it would have shown a box of its own.
    if boxes != [FINISHED, FINISHED]:
        problems.append(f"message boxes {boxes}, not {FINISHED!r} for the first and the third repair")
    problems += [f"left behind: {p}" for p in left_behind(env)]
    if os.listdir(output) != [os.path.basename(repaired)]:
        problems.append(f"the output folder holds {os.listdir(output)}")
    problems += changed_files(hashes)
    print(f"{name}: {time.monotonic() - started:.1f} s in the program")
    report(name, folder, problems, "stopped while writing, the earlier repair kept", log="program.log")


if __name__ == "__main__":
    main()
