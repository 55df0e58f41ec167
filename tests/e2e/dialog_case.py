#!/usr/bin/env python3
"""The desktop program repairs a recording as its user would have it: the built Tarnwick
program is started offscreen with the dialog driver preloaded, which picks the damaged file,
the reference and an output folder through the dialog's own buttons and pickers and presses
Repair. The program must show "Video Repair Finished!" once, show the chosen paths, end by
itself, leave its inputs untouched and no engine file behind, and write "Repaired_" plus the
damaged file's name into the folder; that file is judged as the engine's own repairs are
(repair_case.py): every packet back bit-exact and in order, decoded without an error.

usage: dialog_case.py PROGRAM DRIVER WORKDIR NAME [case options of repair_case.py]
"""
import argparse, os, re, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repair_case import Case, add_case_options, judge, report  # noqa: E402

FINISHED = "Video Repair Finished!"


def sanitizer_runtimes(program):
    """The sanitizer runtimes the program links: a preloaded library must come after them."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return re.findall(r"=>\s*(\S*lib(?:asan|ubsan|tsan)\.so\S*)", out)


def program_env(program, driver, case, folder, seconds, **drive):
    """The program's environment under the driver, with a home of its own; `drive` adds
    TARNWICK_DRIVE_<KEY> settings."""
    home = os.path.join(case.folder, "home")
    shutil.rmtree(home, ignore_errors=True)
    for sub in ("config", "runtime", "tmp"):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    return dict(os.environ, QT_QPA_PLATFORM="offscreen",
                XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                TMPDIR=os.path.join(home, "tmp"),
                LD_PRELOAD=":".join(sanitizer_runtimes(program) + [driver]),
                TARNWICK_DRIVE_DAMAGED=case.damaged, TARNWICK_DRIVE_REFERENCE=case.reference,
                TARNWICK_DRIVE_OUTPUT_FOLDER=folder, TARNWICK_DRIVE_SECONDS=str(seconds),
                TARNWICK_DRIVE_REPORT=os.path.join(case.folder, "driver.report"),
                **{"TARNWICK_DRIVE_" + k.upper(): str(v) for k, v in drive.items()})


def left_behind(env):
    """Whatever the program left in the temporary folder."""
    tmp = env["TMPDIR"]
    return [os.path.join(r, f) for r, dirs, files in os.walk(tmp) for f in files + dirs]


def run_program(program, driver, case, folder, seconds, **drive):
    env = program_env(program, driver, case, folder, seconds, **drive)
    run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=seconds + 120)
    open(os.path.join(case.folder, "program.log"), "w").write(run.stdout + run.stderr)
    lines = open(env["TARNWICK_DRIVE_REPORT"]).read().splitlines()
    return run.returncode, lines, left_behind(env)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("driver")
    ap.add_argument("workdir")
    ap.add_argument("name")
    ap.add_argument("--timeout", type=int, default=600, help="seconds the whole repair may take")
    add_case_options(ap)
    a = ap.parse_args()

    # Blanks in every path: the program quotes them on the engine's command line.
    case = Case(a, os.path.join(a.workdir, a.name), damaged_name="damaged clip")
    folder = os.path.join(case.folder, "repaired files")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    code, lines, left = run_program(a.program, a.driver, case, folder, a.timeout)
    problems = [] if code == 0 else [f"program exit code {code}"]
    problems += [f"driver: {l}" for l in lines if not l.startswith(("box ", "label "))]
    boxes = [l[4:] for l in lines if l.startswith("box ")]
    if boxes != [FINISHED]:
        problems.append(f"message boxes {boxes}, not one {FINISHED!r}")
    labels = {l[6:] for l in lines if l.startswith("label ")}
    for shown in (case.damaged, case.reference, folder + "/"):
        if shown not in labels:
            problems.append(f"the dialog does not show {shown!r}")
    problems += [f"left behind: {p}" for p in left]
    problems += case.changed_inputs()
    repaired = os.path.join(folder, "Repaired_" + os.path.basename(case.damaged))
    problems += judge(case.original, case.damaged_len, repaired, not a.no_pictures)
    report(a.name, case.folder, problems, "repaired through the dialog", log="program.log")


if __name__ == "__main__":
    main()
