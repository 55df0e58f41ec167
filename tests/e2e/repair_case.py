#!/usr/bin/env python3
"""Record a camera-like clip with ffmpeg, destroy its index, repair it with the
engine and judge the repair with ffprobe/ffmpeg.

The judge: every video packet the damaged file still holds whole comes back
bit-exact and in order, every audio packet lying between the first and the
last of those video packets likewise (PCM: the same bytes in order), nothing
foreign is added, ffmpeg decodes the repaired file without a single error, and
the pictures come back in the original's display order.

usage: repair_case.py ENGINE WORKDIR NAME [options]   (see --help)
"""
import argparse, hashlib, json, os, random, struct, subprocess, sys


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode:
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)}\n{r.stderr[-4000:]}")
    return r.stdout


def record(path, fmt, vargs, aargs, size, rate, seconds, variant, chunk_us):
    # Two different scenes, so that reference and damaged file share settings but no packets.
    scene = "" if variant == "reference" else ",hue=H=2*PI*t/3:s=1.3,noise=alls=6:allf=t"
    tone = "440" if variant == "reference" else "660"
    asrc = f"sine=frequency={tone}:sample_rate=48000"
    if "pcm_" in aargs:  # cameras store one PCM block per video frame
        num, _, den = rate.partition("/")
        asrc += f",asetnsamples=n={round(48000 * int(den or 1) / int(num))}"
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
           "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}{scene}",
           "-f", "lavfi", "-i", asrc, "-t", str(seconds), "-map", "0:v", "-map", "1:a"]
    cmd += vargs.split() + aargs.split()
    if chunk_us:
        cmd += ["-chunk_duration", str(chunk_us)]
    cmd += ["-f", fmt, path]
    run(cmd)


def retag(path, tags):
    """Rename a sample description's format inside the movie atom (e.g. avc1:aivx), as cameras
    that write another tag for the same stream do; ffmpeg itself writes no avcC for such tags."""
    old, new = (t.encode("latin1") for t in tags.split(":"))
    atoms = {kind: (pos, size) for kind, pos, size in top_atoms(path)}
    pos, size = atoms["moov"]
    data = bytearray(open(path, "rb").read())
    data[pos:pos + size] = data[pos:pos + size].replace(old, new)
    open(path, "wb").write(data)


def top_atoms(path):
    atoms, pos, end = [], 0, os.path.getsize(path)
    with open(path, "rb") as f:
        while pos + 8 <= end:
            f.seek(pos)
            size, kind = struct.unpack(">I4s", f.read(8))
            if size == 1:
                size = struct.unpack(">Q", f.read(8))[0]
            elif size == 0:
                size = end - pos
            atoms.append((kind.decode("latin1"), pos, size))
            pos += size
    return atoms


def destroy_index(original, damaged, how, junk_after=0):
    """Cuts the file where its moov began (or at 80 % of its media data), then appends
    `junk_after` bytes of noise, as leftovers of other files on a card; the length of what
    is left of the recording."""
    atoms = {kind: (pos, size) for kind, pos, size in top_atoms(original)}
    mdat, moov = atoms["mdat"], atoms["moov"]
    if moov[0] < mdat[0]:
        sys.exit("moov before mdat: not a camera-like file")
    data = open(original, "rb").read()[: moov[0]]
    if how == "cut_80":
        data = data[: mdat[0] + int((moov[0] - mdat[0]) * 0.8)]
    noise = random.Random(junk_after).randbytes(junk_after)
    open(damaged, "wb").write(data + noise)
    return len(data)


def probe_packets(path):
    out = run(["ffprobe", "-v", "error", "-show_entries",
               "stream=index,codec_type,codec_name:packet=stream_index,pos,size",
               "-of", "json", path])
    probe = json.loads(out)
    kinds = {s["index"]: s["codec_type"] for s in probe["streams"]}
    codecs = {s["codec_type"]: s.get("codec_name", "") for s in probe["streams"]}
    packets = {"video": [], "audio": []}
    with open(path, "rb") as f:
        for p in probe["packets"]:
            kind = kinds.get(p["stream_index"])
            if kind in packets and "pos" in p:
                f.seek(int(p["pos"]))
                packets[kind].append((int(p["pos"]), f.read(int(p["size"]))))
    return packets, codecs


def in_order(wanted, got):
    """How many of `wanted` appear in `got` as a subsequence, in order."""
    where = {}
    for i, h in enumerate(wanted):
        where.setdefault(h, []).append(i)
    pos = n = 0
    for h in got:
        for i in where.get(h, []):
            if i >= pos:
                pos, n = i + 1, n + 1
                break
    return n


def frame_hashes(path):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:v:0",
                          "-f", "framemd5", "-"], capture_output=True, text=True).stdout
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


def decode_errors(path):
    """ffmpeg's complaints when it decodes every stream of the file, as a list of problems."""
    errors = subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-i", path, "-map", "0", "-f", "null", "-"],
                            capture_output=True, text=True).stderr.strip()
    return ["decode errors:\n" + errors[:2000]] if errors else []


def reference_nal_problems(reference, log):
    """At -v 5 the engine logs every NAL unit of the reference's H.265 samples ("NAL : "
    lines); each must be there, and none may fail to parse."""
    packets, _ = probe_packets(reference)
    units = 0
    for _, data in packets["video"]:
        pos = 0
        while pos + 4 <= len(data):
            pos += 4 + struct.unpack(">I", data[pos:pos + 4])[0]
            units += 1
    lines = log.splitlines()
    shown = sum(1 for l in lines if l.startswith("[DEBUG] NAL : ") and "parse failed" not in l)
    failed = [l for l in lines if l.startswith("[DEBUG] NAL : parse failed")]
    problems = [f"reference NAL lines: {shown} of {units} units"] if shown != units else []
    if failed:
        problems.append("reference NAL units that do not parse:\n    " + "\n    ".join(failed[:5]))
    return problems


def report(name, case_dir, problems, success):
    if problems:
        print(f"{name}: FAILED (engine log: {os.path.join(case_dir, 'engine.log')})")
        for p in problems:
            print("  " + p)
        sys.exit(1)
    print(f"{name}: {success}")


def judge(original, damaged_len, repaired, with_pictures):
    problems = []
    if not os.path.exists(repaired):
        return ["no repaired file"]
    orig, _ = probe_packets(original)
    rep, codecs = probe_packets(repaired)
    held = {k: [d for pos, d in v if pos + len(d) <= damaged_len] for k, v in orig.items()}
    video_pos = [pos for pos, d in orig["video"] if pos + len(d) <= damaged_len]
    first, last = min(video_pos), max(video_pos)
    between = [d for pos, d in orig["audio"] if first < pos < last and pos + len(d) <= damaged_len]
    md5 = lambda b: hashlib.md5(b).hexdigest()

    want_v = [md5(d) for d in held["video"]]
    got_v = [md5(d) for _, d in rep["video"]]
    found = in_order(want_v, got_v)
    if found != len(want_v):
        problems.append(f"video: {found} of {len(want_v)} packets back bit-exact in order")
    foreign = [h for h in got_v if h not in set(want_v)]
    if foreign:
        problems.append(f"video: {len(foreign)} foreign packets")

    if codecs.get("audio", "").startswith("pcm_"):
        stream = b"".join(d for _, d in rep["audio"])
        pos = n = 0
        for d in between:
            at = stream.find(d, pos)
            if at >= 0:
                pos, n = at + len(d), n + 1
        if n != len(between):
            problems.append(f"audio: {n} of {len(between)} PCM blocks back in order")
    elif between:
        want_a = [md5(d) for d in held["audio"]]
        got_a = [md5(d) for _, d in rep["audio"]]
        found_between = in_order([md5(d) for d in between], got_a)
        if found_between != len(between):
            problems.append(f"audio: {found_between} of {len(between)} packets between video runs back in order")
        foreign = [h for h in got_a if h not in set(want_a)]
        if foreign:
            problems.append(f"audio: {len(foreign)} foreign packets")

    problems += decode_errors(repaired)
    if with_pictures:
        want = frame_hashes(original)[: len(held["video"])]
        got = frame_hashes(repaired)
        shown = in_order(want, got)
        if shown < len(want):
            problems.append(f"pictures: {shown} of {len(want)} back in display order")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("workdir")
    ap.add_argument("name")
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", default="-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p")
    ap.add_argument("--audio", default="-c:a aac -b:a 96k -ac 2 -ar 48000")
    ap.add_argument("--size", default="320x240")
    ap.add_argument("--rate", default="30000/1001")
    ap.add_argument("--seconds", type=float, default=4)
    ap.add_argument("--ref-seconds", type=float, default=2)
    ap.add_argument("--chunk-us", type=int, default=500000)
    ap.add_argument("--damage", default="cut_moov", choices=["cut_moov", "cut_80"])
    ap.add_argument("--junk-after", type=int, default=0, help="bytes of noise after what is left of the recording")
    ap.add_argument("--retag", help="OLD:NEW sample description format, e.g. avc1:aivx")
    ap.add_argument("--no-pictures", action="store_true", help="skip the display-order check")
    ap.add_argument("--nal-log", action="store_true",
                    help="repair at -v 5 and check the log's NAL lines of the reference's H.265 samples")
    a = ap.parse_args()

    d = os.path.join(a.workdir, a.name)
    os.makedirs(d, exist_ok=True)
    ext = a.container
    reference, original, damaged, repaired = (os.path.join(d, f"{x}.{ext}") for x in
                                              ("reference", "original", "damaged", "Repaired_damaged"))
    record(reference, a.container, a.video, a.audio, a.size, a.rate, a.ref_seconds, "reference", a.chunk_us)
    record(original, a.container, a.video, a.audio, a.size, a.rate, a.seconds, "original", a.chunk_us)
    if a.retag:
        retag(reference, a.retag)
        retag(original, a.retag)
    damaged_len = destroy_index(original, damaged, a.damage, a.junk_after)
    if os.path.exists(repaired):
        os.remove(repaired)
    before = {p: hashlib.md5(open(p, "rb").read()).hexdigest() for p in (damaged, reference)}
    verbosity = ["-v", "5"] if a.nal_log else []
    log = subprocess.run([a.engine, "-i", damaged, "-o", repaired, "-gdf", reference, "-scan", "100",
                          "-entropy", "65536", "-start", "0", "-stop", "100", "-nxt"] + verbosity,
                         capture_output=True, text=True, timeout=600)
    open(os.path.join(d, "engine.log"), "w").write(log.stdout + log.stderr)
    problems = []
    if log.returncode != 0:
        problems.append(f"engine exit code {log.returncode}")
    if "[MESAGE] finished" not in log.stdout:
        problems.append("no finished line")
    for p, h in before.items():
        if hashlib.md5(open(p, "rb").read()).hexdigest() != h:
            problems.append(f"input changed: {p}")
    problems += judge(original, damaged_len, repaired, not a.no_pictures)
    if a.nal_log:
        problems += reference_nal_problems(reference, log.stdout)
    report(a.name, d, problems, "repaired")


if __name__ == "__main__":
    main()
