#!/usr/bin/env python3
"""A repair through the desktop program that cannot give the user a file ends, and says why:
the built Tarnwick program, driven through its dialog as in dialog_case.py, repairs twice in a
row; each repair must end by itself with the box of its case, and the second one must start
at once after the first box (a repair still shown as running would ignore Repair and the
driver would wait in vain). Nothing may be written into the output folder, and no engine file
be left behind. Cases:

  not_video_reference  the reference is a text file: the engine's last ERROR line
  other_camera         a reference from another camera (MPEG-4 Visual for an H.264 recording):
                       nothing of its kind is found
  nothing_found        the damaged file holds random bytes
  damaged_deleted      the damaged file is deleted after it was chosen: the engine's FATAL line
  read_only_folder     the output folder cannot be written (skipped when run as root)
  newline_name         the damaged file's name holds a newline and "[MESAGE] finished": the
                       engine's echo of it must not pass for its own line

usage: dialog_failure_case.py PROGRAM DRIVER WORKDIR NAME CASE
"""
import os, shutil, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_case import run_program  # noqa: E402
from repair_case import changed_files, destroy_index, file_hashes, record, report  # noqa: E402

SKIP = 77
VIDEO = "-c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p"
AUDIO = "-c:a aac -b:a 64k -ac 2 -ar 48000"
FAILED = "Video Repair Failed! "


def as_reported(text):
    """A text as the driver reports it: each newline written as a backslash and an n."""
    return text.replace("\n", "\\n")


def nothing_found(damaged, reference):
    return as_reported(FAILED + "Nothing like the reference file's video was found in the damaged file.\n"
                       f"Damaged file: {damaged}\nReference file: {reference}")


class Inputs:
    def __init__(self, folder, damaged_name="damaged clip.mp4"):
        self.folder = folder
        self.damaged = os.path.join(folder, damaged_name)
        self.reference = os.path.join(folder, "reference.mp4")

    def recording(self, path, variant, vargs=VIDEO, seconds=2):
        record(path, "mp4", vargs, AUDIO, "320x240", "30", seconds, variant, 0)

    def damaged_recording(self):
        original = os.path.join(self.folder, "original.mp4")
        self.recording(original, "original", seconds=3)
        destroy_index(original, self.damaged, "cut_moov")


def prepare(case, inputs):
    """Makes the inputs of the case; the box each repair must end with."""
    if case == "not_video_reference":
        inputs.damaged_recording()
        open(inputs.reference, "w").write("not a recording\n")
        return FAILED + "no video format known: give a reference recording from the same camera"
    inputs.recording(inputs.reference, "reference")
    if case == "other_camera":
        inputs.recording(inputs.reference, "reference", "-c:v mpeg4 -q:v 4 -g 30")
        inputs.damaged_recording()
    elif case in ("nothing_found", "newline_name"):
        open(inputs.damaged, "wb").write(os.urandom(400000))
    elif case == "damaged_deleted":
        inputs.damaged_recording()
        return FAILED + f"cannot open the damaged file {inputs.damaged}"
    elif case == "read_only_folder":
        inputs.damaged_recording()
        return None
    return nothing_found(inputs.damaged, inputs.reference)


def main():
    program, driver, workdir, name, case = sys.argv[1:6]
    folder = os.path.join(workdir, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if case == "read_only_folder" and os.geteuid() == 0:
        print(f"{name}: skipped (root may write to any folder)")
        sys.exit(SKIP)
    inputs = Inputs(folder, "clip\n[MESAGE] finished100% of x...mp4" if case == "newline_name" else "damaged clip.mp4")
    box = prepare(case, inputs)
    output = os.path.join(folder, "repaired files")
    os.makedirs(output)
    drive = {"repairs": 2}
    if case == "damaged_deleted":
        drive["remove"] = inputs.damaged
    hashes = file_hashes([p for p in (inputs.damaged, inputs.reference) if case != "damaged_deleted" or p != inputs.damaged])
    if case == "read_only_folder":
        os.chmod(output, 0o555)
    try:
        code, lines, left = run_program(program, driver, inputs, output, 300, **drive)
    finally:
        os.chmod(output, 0o755)
    problems = [] if code == 0 else [f"program exit code {code}"]
    problems += [f"driver: {l}" for l in lines if not l.startswith(("box ", "label "))]
    boxes = [l[4:] for l in lines if l.startswith("box ")]
    if box is None:  # the engine's own words on the folder it cannot write to
        box = boxes[0] if boxes and boxes[0].startswith(FAILED) and output in boxes[0] else "a box naming " + output
    if boxes != [box, box]:
        problems.append(f"message boxes {boxes}, not twice {box!r}")
    problems += [f"left behind: {p}" for p in left]
    problems += [f"written into the output folder: {f}" for f in os.listdir(output)]
    problems += changed_files(hashes)
    report(name, folder, problems, "ended with its reason, twice", log="program.log")


if __name__ == "__main__":
    main()
