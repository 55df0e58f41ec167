#!/usr/bin/env python3
"""The desktop program ended from outside while its engine runs: the built Tarnwick program,
driven through its dialog as in dialog_case.py, starts a repair whose engine waits for ever
(the damaged file is a sparse file of 16 GiB, which it would read for a long time); then the
program gets a signal:

  sigterm, sighup  the program ends by that signal, its engine has ended within a second, and
                   the engine's file and private folder are gone
  sigkill          nothing of the program can run any more: its engine still ends within a
                   second

usage: dialog_ending_case.py PROGRAM DRIVER WORKDIR NAME CASE
"""
import os, shutil, signal, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialog_case import left_behind, program_env  # noqa: E402
from repair_case import report  # noqa: E402

SIGNALS = {"sigterm": signal.SIGTERM, "sighup": signal.SIGHUP, "sigkill": signal.SIGKILL}


class Inputs:
    def __init__(self, folder):
        self.folder = folder
        self.damaged = os.path.join(folder, "damaged clip.mp4")
        self.reference = os.path.join(folder, "reference.mp4")
        with open(self.damaged, "wb") as f:
            f.truncate(16 << 30)
        open(self.reference, "wb").write(b"\0" * 4096)


def engines_under(folder):
    """The processes whose program lies under folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe").startswith(folder + "/"):
                found.append(int(pid))
        except OSError:
            pass
    return found


def running(pid):
    try:
        return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for(test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.02)
    return test()


def main():
    program, driver, workdir, name, case = sys.argv[1:6]
    folder = os.path.join(workdir, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    inputs = Inputs(folder)
    output = os.path.join(folder, "repaired files")
    os.makedirs(output)
    env = program_env(program, driver, inputs, output, 120)
    log = open(os.path.join(folder, "program.log"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    problems = []
    try:
        engines = []
        if not wait_for(lambda: engines.extend(engines_under(env["TMPDIR"])) or engines, 60):
            problems.append("no engine was started")
        problems += [f"engine {pid} ended before the signal" for pid in engines if not running(pid)]
        proc.send_signal(SIGNALS[case])
        ended = time.monotonic()
        try:
            code = proc.wait(10)
            if code != -SIGNALS[case]:
                problems.append(f"the program ended with {code}, not by its signal")
        except subprocess.TimeoutExpired:
            problems.append("the program did not end")
        still = [pid for pid in engines if not wait_for(lambda: not running(pid), max(0, ended + 1 - time.monotonic()))]
        problems += [f"engine {pid} still runs a second after the program's end" for pid in still]
        if case != "sigkill":
            problems += [f"left behind: {p}" for p in left_behind(env)]
    finally:
        if proc.poll() is None:
            proc.kill()
        for pid in engines_under(env["TMPDIR"]):
            os.kill(pid, signal.SIGKILL)
    os.remove(inputs.damaged)
    report(name, folder, problems, "ended with the program", log="program.log")


if __name__ == "__main__":
    main()
