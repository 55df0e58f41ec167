#!/usr/bin/env python3
"""Speed of a repair against the cost of copying the damaged file.

Makes large camera-like recordings with Debian's ffmpeg (a short real segment encoded
once, looped without re-encoding into a long file, muxed in chunks of half a second) and
destroys their index by cutting the file where its "moov" atom began; adds "nothing to
find" files (random bytes, zeros) and a long low-bit-rate recording with millions of
samples. Each case is repaired by `morvett` with the front end's command line and timed
against `dd if=DAMAGED of=COPY bs=8M` of the same file, the two runs alternating; the
figures are medians. With --frontend, the same repair also goes through the desktop
program's engine runner and pipe reader (bench/frontend_repair, headless), paired with
the engine alone. With --cold (root only), every timed run starts with the page cache
dropped and ends when its output has reached the disk (sync), so that the disk, not the
kernel's write-back, decides the figures.

Generated files live outside the repository (a tmpfs folder, and a disk folder for the
disk figures) and are deleted once their case has run, unless --keep is given.

usage: repair_bench.py --engine MORVETT [--frontend FRONTEND_REPAIR] [--tmpfs DIR]
                       [--disk DIR] [--runs N] [--only CASE ...] [--cold] [--keep] [--list]
"""
import argparse, os, shutil, statistics, struct, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from repair_case import top_atoms  # noqa: E402  (the e2e judge's reading of top-level atoms)

MB = 1e6
FRONT_END_OPTIONS = ["-scan", "100", "-entropy", "65536", "-start", "0", "-stop", "100", "-nxt"]

# Recording settings: picture, rate, video and audio encoder arguments, container.
HD_VIDEO = ("-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p "
            "-b:v 20M -maxrate 20M -bufsize 40M")
SETTINGS = {
    "h264_aac": dict(size="1920x1080", rate="30000/1001", video=HD_VIDEO,
                     audio="-c:a aac -b:a 128k -ac 2 -ar 48000", ext="mp4", noise=12, segment=20),
    "h264_pcm": dict(size="1920x1080", rate="25", video=HD_VIDEO,
                     audio="-c:a pcm_s16le -ac 2 -ar 48000", ext="mov", noise=12, segment=20),
    "hevc_aac": dict(size="1920x1080", rate="30000/1001",
                     video="-c:v libx265 -preset ultrafast -tag:v hvc1 -b:v 20M "
                           "-x265-params bframes=3:keyint=30:vbv-maxrate=20000:vbv-bufsize=40000:log-level=error",
                     audio="-c:a aac -b:a 128k -ac 2 -ar 48000", ext="mp4", noise=12, segment=20),
    # MPEG-4 Visual with AAC in chunks of one and of two seconds (43 and 86 frames).
    "mp4v_aac_1s": dict(size="1280x720", rate="30", video="-c:v mpeg4 -q:v 3 -g 30 -bf 2",
                        audio="-c:a aac -b:a 128k -ac 2 -ar 44100", ext="mp4", noise=12, segment=20, chunk="1000000"),
    "mp4v_aac_2s": dict(size="1280x720", rate="30", video="-c:v mpeg4 -q:v 3 -g 30 -bf 2",
                        audio="-c:a aac -b:a 64k -ac 1 -ar 44100", ext="mp4", noise=12, segment=20, chunk="2000000"),
    # Many small samples: about 77 a second (30 pictures, 47 AAC frames).
    "h264_aac_small": dict(size="160x96", rate="30", video="-c:v libx264 -preset veryfast -bf 2 -g 30 "
                                                          "-pix_fmt yuv420p -b:v 48k",
                           audio="-c:a aac -b:a 32k -ac 2 -ar 48000", ext="mp4", noise=8, segment=60),
}

# name -> (settings, what, size or seconds, where)
CASES = {
    "h264_aac_1g":      ("h264_aac", "recording", 1.0e9, "tmpfs"),
    "h264_pcm_1g":      ("h264_pcm", "recording", 1.0e9, "tmpfs"),
    "h264_aac_1g_disk": ("h264_aac", "recording", 1.0e9, "disk"),
    "h264_pcm_1g_disk": ("h264_pcm", "recording", 1.0e9, "disk"),
    "h264_aac_4g":      ("h264_aac", "recording", 4.0e9, "disk"),
    "h264_pcm_4g":      ("h264_pcm", "recording", 4.0e9, "disk"),
    "random_1g":        ("h264_aac", "random", 1 << 30, "tmpfs"),
    "zeros_1g":         ("h264_aac", "zeros", 1 << 30, "tmpfs"),
    "samples_10m":      ("h264_aac_small", "recording", 130000, "tmpfs"),
    "hevc_aac_1g":      ("hevc_aac", "recording", 1.0e9, "tmpfs"),
    "mp4v_aac_1s_1g":   ("mp4v_aac_1s", "recording", 1.0e9, "tmpfs"),
    "mp4v_aac_2s_1g":   ("mp4v_aac_2s", "recording", 1.0e9, "tmpfs"),
}
DEFAULT_CASES = list(CASES)
# Parts of the 10 M-sample file repaired on their own: time per sample shows linearity.
SAMPLE_FRACTIONS = (0.125, 0.25, 0.5, 1.0)


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode:
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)}\n{r.stderr[-3000:]}")
    return r.stdout


def chunk_us(s):
    """The settings' chunk length in microseconds: half a second unless they name one."""
    return s.get("chunk", "500000")


def record(path, s, seconds, variant):
    """A real recording; the reference and the damaged file show different scenes."""
    scene = "" if variant == "reference" else ",hue=H=2*PI*t/7:s=1.3"
    video = f"testsrc2=size={s['size']}:rate={s['rate']}{scene},noise=alls={s['noise']}:allf=t"
    audio = f"sine=frequency={440 if variant == 'reference' else 660}:sample_rate=48000"
    if "pcm_" in s["audio"]:  # cameras store one PCM block per picture
        num, _, den = s["rate"].partition("/")
        audio += f",asetnsamples=n={round(48000 * int(den or 1) / int(num))}"
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video,
         "-f", "lavfi", "-i", audio, "-t", str(seconds), "-map", "0:v", "-map", "1:a"]
        + s["video"].split() + s["audio"].split() + ["-chunk_duration", chunk_us(s), "-f", s["ext"], path])


def cached(cache, name, make):
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        make(path + ".part")
        os.rename(path + ".part", path)
    return path


def reference_of(cache, settings):
    s = SETTINGS[settings]
    return cached(cache, f"reference_{settings}.{s['ext']}", lambda p: record(p, s, 2, "reference"))


def make_recording(cache, settings, amount, path):
    """A long recording looped from one segment, cut where its movie atom began."""
    s = SETTINGS[settings]
    segment = cached(cache, f"segment_{settings}.{s['ext']}", lambda p: record(p, s, s["segment"], "damaged"))
    if amount > 1e6:  # a size in bytes
        loops = max(1, round(amount / os.path.getsize(segment)))
    else:  # a duration in seconds
        loops = max(1, round(amount / s["segment"]))
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-stream_loop", str(loops - 1), "-i", segment,
         "-map", "0", "-c", "copy", "-chunk_duration", chunk_us(s), "-f", s["ext"], path])
    atoms = {kind: pos for kind, pos, _ in top_atoms(path)}
    if atoms.get("moov", 0) < atoms.get("mdat", 0):
        sys.exit(f"{path}: moov before mdat, not a camera-like file")
    os.truncate(path, atoms["moov"])


def make_filler(kind, size, path):
    block = 8 << 20
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(block, left)
            f.write(os.urandom(n) if kind == "random" else bytes(n))
            left -= n


COLD = False  # set by --cold


def drop_page_cache():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def timed(cmd, stdout_path=None):
    """Wall seconds and peak resident MB of one run (cold: from a dropped cache to the
    output on the disk)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    if COLD:
        drop_page_cache()
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if COLD:
        os.sync()
    seconds = time.perf_counter() - t0
    if stdout_path:
        out.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {' '.join(cmd)}")
    return seconds, usage.ru_maxrss / 1024.0


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def engine_run(engine, damaged, reference, out_dir, log_path):
    repaired = os.path.join(out_dir, "Repaired_" + os.path.basename(damaged))
    remove(repaired)
    return timed([engine, "-i", damaged, "-o", repaired, "-gdf", reference] + FRONT_END_OPTIONS, log_path)


def dd_run(damaged, out_dir):
    copy = os.path.join(out_dir, "copy.bin")
    remove(copy)
    seconds, _ = timed(["dd", f"if={damaged}", f"of={copy}", "bs=8M", "status=none"])
    return seconds


def frontend_run(frontend, damaged, reference, out_dir):
    remove(os.path.join(out_dir, "Repaired_" + os.path.basename(damaged)))
    out = run([frontend, damaged, reference, out_dir])
    return float(out.split("seconds=")[1].split()[0])


def count_samples(repaired):
    """Samples in the repaired file's tables: per track its sample count, or for a fixed
    sample size (PCM) its chunk count, as the engine found one piece per chunk."""
    if not os.path.exists(repaired):
        return 0
    moov = [(pos, size) for kind, pos, size in top_atoms(repaired) if kind == "moov"]
    if not moov:
        return 0
    pos, size = moov[0]
    with open(repaired, "rb") as f:
        f.seek(pos)
        data = f.read(size)
    total = fixed = 0
    stack = [(8, len(data))]
    while stack:
        at, end = stack.pop()
        while at + 8 <= end:
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            if length < 8:
                break
            if kind in (b"trak", b"mdia", b"minf", b"stbl"):
                stack.append((at + 8, at + length))
            elif kind == b"stsz":
                fixed, count = struct.unpack(">II", data[at + 12:at + 20])
                total += count if fixed == 0 else 0
            elif kind == b"co64" and fixed:
                total += struct.unpack(">I", data[at + 12:at + 16])[0]
            at += length
    return total


def bench_file(a, name, damaged, reference, out_dir):
    log = os.path.join(out_dir, "engine.log")
    size = os.path.getsize(damaged)
    engine_s, dd_s, peaks = [], [], []
    engine_run(a.engine, damaged, reference, out_dir, log)  # warm-up, untimed
    for _ in range(a.runs):
        seconds, peak = engine_run(a.engine, damaged, reference, out_dir, log)
        engine_s.append(seconds)
        peaks.append(peak)
        dd_s.append(dd_run(damaged, out_dir))
    e, d = statistics.median(engine_s), statistics.median(dd_s)
    samples = count_samples(os.path.join(out_dir, "Repaired_" + os.path.basename(damaged)))
    print(f"{name:22s} {size / MB:9.1f} MB  engine {e:7.3f} s {size / MB / e:7.1f} MB/s  peak {max(peaks):6.1f} MB"
          f"  dd {d:6.3f} s  ratio {e / d:5.2f}  samples {samples}", flush=True)
    # The dialog tells only of a repair that wrote a file: where nothing was found it waits
    # for Stop, so the front end is timed only where there are samples. Cold runs time the
    # disk, not the front end.
    if a.frontend and samples and not COLD:
        front_s, alone_s = [], []
        for _ in range(a.runs):
            front_s.append(frontend_run(a.frontend, damaged, reference, out_dir))
            alone_s.append(engine_run(a.engine, damaged, reference, out_dir, log)[0])
        f, e = statistics.median(front_s), statistics.median(alone_s)
        print(f"{'  through the front end':22s} {'':12s}  front end {f:7.3f} s  engine alone {e:7.3f} s"
              f"  ratio {f / e:5.2f}", flush=True)
    remove(os.path.join(out_dir, "copy.bin"))
    remove(os.path.join(out_dir, "Repaired_" + os.path.basename(damaged)))


def bench_samples(a, name, damaged, reference, out_dir):
    """The long recording and its first eighth, quarter and half, each repaired on its own."""
    size = os.path.getsize(damaged)
    for fraction in SAMPLE_FRACTIONS:
        part = damaged if fraction == 1.0 else f"{damaged}.{fraction}"
        if fraction != 1.0:
            with open(damaged, "rb") as src, open(part, "wb") as dst:
                left = int(size * fraction)
                while left > 0:
                    chunk = src.read(min(left, 8 << 20))
                    dst.write(chunk)
                    left -= len(chunk)
        log = os.path.join(out_dir, "engine.log")
        runs = [engine_run(a.engine, part, reference, out_dir, log) for _ in range(a.runs)]
        seconds = statistics.median(r[0] for r in runs)
        peak = max(r[1] for r in runs)
        samples = count_samples(os.path.join(out_dir, "Repaired_" + os.path.basename(part)))
        print(f"{name + ' x' + str(fraction):22s} {os.path.getsize(part) / MB:9.1f} MB  engine {seconds:7.3f} s"
              f"  samples {samples:9d}  {seconds / max(samples, 1) * 1e6:6.2f} us/sample  peak {peak:7.1f} MB",
              flush=True)
        remove(os.path.join(out_dir, "Repaired_" + os.path.basename(part)))
        remove(log)
        if part != damaged:
            remove(part)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True, help="the morvett program (a Release build)")
    ap.add_argument("--frontend", help="bench/frontend_repair of a Release build with the front end")
    ap.add_argument("--tmpfs", default="/dev/shm/tarnwick-bench")
    ap.add_argument("--disk", default="/var/tmp/tarnwick-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", nargs="*", choices=list(CASES))
    ap.add_argument("--cold", action="store_true",
                    help="drop the page cache before each timed run and count the sync of its output (root)")
    ap.add_argument("--keep", action="store_true", help="keep the generated recordings")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    if a.list:
        print("\n".join(CASES))
        return
    global COLD
    COLD = a.cold
    a.engine = os.path.abspath(a.engine)
    a.frontend = a.frontend and os.path.abspath(a.frontend)
    for folder in (a.tmpfs, a.disk):
        os.makedirs(folder, exist_ok=True)
    cache = os.path.join(a.tmpfs, "cache")
    os.makedirs(cache, exist_ok=True)
    print(f"engine {a.engine}; median of {a.runs}, engine and dd alternating", flush=True)
    for name in a.only or DEFAULT_CASES:
        settings, what, amount, where = CASES[name]
        folder = os.path.join(a.tmpfs if where == "tmpfs" else a.disk, name)
        os.makedirs(folder, exist_ok=True)
        reference = reference_of(cache, settings)
        ext = SETTINGS[settings]["ext"] if what == "recording" else "bin"
        damaged = os.path.join(folder, f"damaged.{ext}")
        if not os.path.exists(damaged):
            if what == "recording":
                make_recording(cache, settings, amount, damaged)
            else:
                make_filler(what, int(amount), damaged)
        if name == "samples_10m":
            bench_samples(a, name, damaged, reference, folder)
        else:
            bench_file(a, name, damaged, reference, folder)
        if not a.keep:
            shutil.rmtree(folder)
    if not a.keep:
        shutil.rmtree(cache)


if __name__ == "__main__":
    main()
