#!/usr/bin/env python3
"""Record a camera-like clip with ffmpeg, destroy its index, repair it with the
engine and judge the repair with ffprobe/ffmpeg as a user would by playing it.

The judge: every video and every audio packet the damaged file still holds
whole comes back bit-exact, in order and once (PCM: the same bytes in order);
nothing else is added (a packet written twice, or out of its place, counts as
foreign; PCM: no byte the original does not hold); ffmpeg decodes the repaired
file without a single error; every picture whose packet the damaged file still
holds comes back in the original's display order; the sound keeps the original's
codec, sample rate and channels (the same bytes played as another format are not
the same sound); and the sound stays within 25 ms of the picture.

usage: repair_case.py ENGINE WORKDIR NAME [options]   (see --help)
"""
import argparse, bisect, hashlib, json, os, random, shutil, struct, subprocess, sys

SYNC_LIMIT_MS = 25  # one AAC frame at 48 kHz is about 21 ms


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode:
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)}\n{r.stderr[-4000:]}")
    return r.stdout


# Different scenes and base tones, so that recordings share settings but no packets.
VARIANTS = {"reference": ("", "440"),
            "original": (",hue=H=2*PI*t/3:s=1.3,noise=alls=6:allf=t", "660"),
            "second": (",negate,hue=H=-2*PI*t/5,noise=alls=9:allf=t", "880")}


# A still scene for each recording: after the first picture of a group every picture is
# coded in a few bytes.
STILL_SCENES = {"reference": "", "original": ",negate", "second": ",hue=h=120"}


def tone(base, aargs, rate, noise):
    """The sound of one audio track, a rising tone from `base` Hz."""
    # A rising tone never repeats itself, so no two audio blocks hold the same bytes and a
    # block written twice or in the wrong place cannot pass for another.
    asrc = f"aevalsrc=exprs=0.4*sin(2*PI*t*({base}+40*t)):sample_rate=48000"
    if noise:  # a camera's microphone: its quiet samples hold every byte pattern now and then
        asrc += ",volume=0.5[s];anoisesrc=a=0.05:seed=7:sample_rate=48000[n];[s][n]amix=inputs=2"
    if "pcm_" in aargs:  # cameras store one PCM block per video frame
        num, _, den = rate.partition("/")
        asrc += f",asetnsamples=n={round(48000 * int(den or 1) / int(num))}"
    return asrc


def text_track_input(path, kind, seconds, variant):
    """A subtitle file (a line every half second, shown for 0.4 s, so an empty sample fills each
    pause) or a chapter list beside the recording, and ffmpeg's options for it as input N."""
    if kind == "subtitles":
        name = path + ".srt"
        stamp = lambda t: f"00:{int(t) // 60:02d}:{int(t) % 60:02d},{round(t % 1 * 1000):03d}"
        with open(name, "w") as f:
            for i in range(int(seconds * 2)):
                f.write(f"{i + 1}\n{stamp(i / 2)} --> {stamp(i / 2 + 0.4)}\nline {i + 10}\n\n")
        return ["-i", name], lambda n: ["-map", f"{n}:s", "-c:s", "mov_text"]
    name = path + ".chapters"
    with open(name, "w") as f:
        f.write(";FFMETADATA1\n")
        half = int(seconds * 500)
        for start, title in ((0, "Opening"), (half, f"The {variant}")):
            f.write(f"[CHAPTER]\nTIMEBASE=1/1000\nSTART={start}\nEND={start + half}\ntitle={title}\n")
    return ["-i", name], lambda n: ["-map_chapters", str(n)]


def record(path, fmt, vargs, aargs, size, rate, seconds, variant, chunk_us, noise=False, data_from=None,
           still=False, audio_tracks=1, text_track=None, sound_outlasts=0.0):
    scene, base = VARIANTS[variant]
    vsrc = f"smptebars=size={size}:rate={rate}{STILL_SCENES[variant]}" if still else \
        f"testsrc2=size={size}:rate={rate}{scene}"
    # The pictures end that much before the sound, whose last chunks then follow them alone.
    pictures = ["-t", str(seconds - sound_outlasts)] if sound_outlasts else []
    inputs = ["-f", "lavfi"] + pictures + ["-i", vsrc, "-f", "lavfi", "-i", tone(int(base), aargs, rate, noise)]
    maps = ["-map", "0:v", "-map", "1:a"]
    if data_from:  # FILE:STREAM, a camera's metadata track copied into the recording
        source, _, stream = data_from.rpartition(":")
        inputs += ["-i", source]
        maps += ["-map", f"2:{stream}", "-c:d", "copy"]
    for track in range(1, audio_tracks):  # a microphone on a track of its own, in a tone of its own
        maps += ["-map", f"{inputs.count('-i')}:a"]
        inputs += ["-f", "lavfi", "-i", tone(int(base) + 110 * track, aargs, rate, noise)]
    if text_track:  # subtitles or chapters, a text track whose samples lie between the chunks
        more, mapping = text_track_input(path, text_track, seconds, variant)
        maps += mapping(inputs.count("-i"))
        inputs += more
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + inputs + ["-t", str(seconds)] + maps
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
    """Cuts the file where its moov began (cut_moov), at 80 % of its media data (cut_80), or
    halfway through the first picture past that point (cut_in_picture: the camera stopped
    while writing it), then appends `junk_after` bytes of noise, as leftovers of other files
    on a card; the length of what is left of the recording."""
    atoms = {kind: (pos, size) for kind, pos, size in top_atoms(original)}
    mdat, moov = atoms["mdat"], atoms["moov"]
    if moov[0] < mdat[0]:
        sys.exit("moov before mdat: not a camera-like file")
    data = open(original, "rb").read()[: moov[0]]
    if how == "cut_80":
        data = data[: mdat[0] + int((moov[0] - mdat[0]) * 0.8)]
    elif how == "cut_in_picture":
        point = mdat[0] + int((moov[0] - mdat[0]) * 0.8)
        pos, picture = next((pos, d) for pos, d in probe_file(original)[0]["video"] if pos >= point)
        data = data[: pos + len(picture) // 2]
    noise = random.Random(junk_after).randbytes(junk_after)
    open(damaged, "wb").write(data + noise)
    return len(data)


def probe_file(path):
    """ffprobe's view of a file: per kind ("video", "audio") the packets of its first stream of
    that kind as (file offset, bytes) in stream order, and that stream's record; each further
    audio stream as a kind of its own ("audio2", "audio3"...)."""
    probe = json.loads(run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=index,codec_type,codec_name,r_frame_rate,sample_rate,channels,"
                            "bits_per_sample:packet=stream_index,pos,size", "-of", "json", path]))
    streams = {}
    for s in probe.get("streams", []):
        kind = s["codec_type"]
        if kind == "audio" and kind in streams:
            kind = f"audio{sum(1 for k in streams if k.startswith('audio')) + 1}"
        streams.setdefault(kind, s)
    index = {s["index"]: kind for kind, s in streams.items()}
    packets = {"video": [], "audio": []}
    packets.update({kind: [] for kind in streams if kind.startswith("audio")})
    with open(path, "rb") as f:
        for p in probe.get("packets", []):
            kind = index.get(p["stream_index"])
            if kind in packets and "pos" in p:
                f.seek(int(p["pos"]))
                packets[kind].append((int(p["pos"]), f.read(int(p["size"]))))
    return packets, streams


def probe_packets(path):
    """The packets per kind and the codec name per kind."""
    packets, streams = probe_file(path)
    return packets, {kind: s.get("codec_name", "") for kind, s in streams.items()}


def matched_in_order(wanted, got):
    """The largest set of pairs (i, j), both rising, with wanted[i] == got[j]: each element of
    either list is used at most once, so a repeat or an element out of its place stays unmatched."""
    where = {}
    for i, h in enumerate(wanted):
        where.setdefault(h, []).append(i)
    ends, end_nodes, nodes = [], [], []  # ends[k]: the smallest last i of a chain of k + 1 pairs
    for j, h in enumerate(got):
        for i in reversed(where.get(h, [])):  # falling i: one j never extends its own chain
            k = bisect.bisect_left(ends, i)
            nodes.append((i, j, end_nodes[k - 1] if k else -1))
            if k == len(ends):
                ends.append(i)
                end_nodes.append(len(nodes) - 1)
            else:
                ends[k], end_nodes[k] = i, len(nodes) - 1
    pairs, n = [], end_nodes[-1] if end_nodes else -1
    while n >= 0:
        i, j, n = nodes[n]
        pairs.append((i, j))
    return pairs[::-1]


def in_order(wanted, got):
    """How many of `wanted` appear in `got` in order, each at most once."""
    return len(matched_in_order(wanted, got))


def blocks_in_order(blocks, stream):
    """(byte position among the blocks, byte position in the stream) of each block that stands,
    in order and without overlap, inside the byte stream."""
    pairs, at_block, pos = [], 0, 0
    for block in blocks:
        at = stream.find(block, pos)
        if at >= 0:
            pairs.append((at_block, at))
            pos = at + len(block)
        at_block += len(block)
    return pairs


def foreign_bytes(source, stream, anchor=64):
    """How many bytes of `stream` are not pieces of `source` taken in order, each piece once."""
    foreign = skipped = r = s = 0
    while r < len(stream):
        n = common_run(source, s, stream, r, min(len(source) - s, len(stream) - r), 1)
        if n >= min(anchor // 4, len(stream) - r):  # the stream goes on where the source does
            foreign, skipped = foreign + skipped, 0
            r, s = r + n, s + n
            continue
        at = source.find(stream[r:r + anchor], s)
        if at < 0:
            step = min(anchor, len(stream) - r)
            skipped, r = skipped + step, r + step
            continue
        # The skipped bytes may end with the start of the piece just found.
        skipped -= common_run(source, at, stream, r, min(skipped, at - s), -1)
        foreign, skipped = foreign + skipped, 0
        n = common_run(source, at, stream, r, min(len(source) - at, len(stream) - r), 1)
        r, s = r + n, at + n
    return foreign + skipped


def common_run(a, i, b, j, limit, direction, step=4096):
    """How many bytes, at most `limit`, a and b have in common from a[i] and b[j] onwards
    (direction 1) or before them (direction -1)."""
    def same(n, k):
        if direction > 0:
            return a[i + n:i + n + k] == b[j + n:j + n + k]
        return a[i - n - k:i - n] == b[j - n - k:j - n]
    n = 0
    while n + step <= limit and same(n, step):
        n += step
    while n < limit and same(n, 1):
        n += 1
    return n


def median_shift(pairs):
    """How many units later (positive) a kept element plays in the repair than in the original."""
    shifts = sorted(j - i for i, j in pairs)
    return shifts[len(shifts) // 2] if shifts else None


def seconds_per_unit(stream, pcm):
    """Seconds per video packet, per AAC packet, or per PCM byte."""
    try:
        if stream["codec_type"] == "video":
            num, den = stream["r_frame_rate"].split("/")
            return int(den) / int(num)
        rate = int(stream["sample_rate"])
        if pcm:
            width = int(stream.get("bits_per_sample") or 16) // 8
            return 1.0 / (rate * int(stream["channels"]) * width)
        return 1024 / rate
    except (KeyError, ValueError, ZeroDivisionError):
        return None


def input_args(path, fmt=None):
    """ffmpeg's input options for a file, read as format `fmt` (e.g. "h264") where given."""
    return (["-f", fmt] if fmt else []) + ["-i", path]


def frame_hashes(path, fmt=None, as_decoded=False):
    """MD5 of every picture ffmpeg shows, in display order; `as_decoded`: each picture as the
    decoder gives it, none dropped or doubled for its timestamp (raw streams have none)."""
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error"] + input_args(path, fmt) + ["-map", "0:v:0"]
    if as_decoded:
        cmd += ["-fps_mode", "passthrough"]
    out = subprocess.run(cmd + ["-f", "framemd5", "-"], capture_output=True, text=True).stdout
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


def frame_packet_offsets(path):
    """The file offset of the packet each decoded picture comes from, in display order."""
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pkt_pos",
               "-of", "csv=p=0", path])
    return [int(l.split(",")[0]) for l in out.split() if l.split(",")[0].isdigit()]


def decode_errors(path, fmt=None):
    """ffmpeg's complaints when it decodes every stream of the file, as a list of problems."""
    errors = subprocess.run(["ffmpeg", "-hide_banner", "-v", "error"] + input_args(path, fmt) +
                            ["-map", "0", "-f", "null", "-"], capture_output=True, text=True).stderr.strip()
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


def print_log_tail(path, lines=80):
    """The end of a failed case's log, so that a run on another machine says why."""
    try:
        tail = open(path, errors="replace").read().splitlines()[-lines:]
    except OSError:
        return
    print(f"  last {len(tail)} lines of {os.path.basename(path)}:")
    for line in tail:
        print("  | " + line)


def report(name, case_dir, problems, success, log="engine.log"):
    if problems:
        print(f"{name}: FAILED (log: {os.path.join(case_dir, log)})")
        for p in problems:
            print("  " + p)
        print_log_tail(os.path.join(case_dir, log))
        sys.exit(1)
    print(f"{name}: {success}")


def held_whole(packets, damaged_len):
    return [d for pos, d in packets if pos + len(d) <= damaged_len]


def judge_packets(kind, held, got):
    """Compressed packets: every held packet back once, in order, and nothing else."""
    md5 = lambda b: hashlib.md5(b).hexdigest()
    want = [md5(d) for d in held]
    have = [md5(d) for d in got]
    pairs = matched_in_order(want, have)
    problems = []
    if len(pairs) != len(want):
        problems.append(f"{kind}: {len(pairs)} of {len(want)} packets back bit-exact in order")
    if len(have) > len(pairs):
        known = set(want)
        unknown = sum(1 for h in have if h not in known)
        problems.append(f"{kind}: {len(have) - len(pairs)} foreign packets ({unknown} not in the original, "
                        f"{len(have) - len(pairs) - unknown} repeated or out of their place)")
    return problems, pairs


def judge_pcm(original, held, got, damaged_len, kind="audio"):
    """PCM, which a demuxer cuts into packets of its own choosing: the held blocks stand in order in
    the repaired byte stream, and every repaired byte is one the original holds, in order, once."""
    stream = b"".join(got)
    pairs = blocks_in_order(held, stream)
    problems = []
    if len(pairs) != len(held):
        problems.append(f"{kind}: {len(pairs)} of {len(held)} PCM blocks back in order")
    source = b"".join(d[:max(0, damaged_len - pos)] for pos, d in original)
    foreign = foreign_bytes(source, stream)
    if foreign:
        problems.append(f"{kind}: {foreign} of {len(stream)} PCM bytes not the original's in order")
    return problems, pairs


def judge_pictures(original, orig_video, damaged_len, repaired):
    """The pictures whose packets the damaged file holds come back, in display order, and no other."""
    hashes, offsets = frame_hashes(original), frame_packet_offsets(original)
    if len(hashes) != len(offsets):
        sys.exit(f"original: {len(hashes)} pictures hashed, {len(offsets)} probed")
    held = {pos for pos, d in orig_video if pos + len(d) <= damaged_len}
    want = [h for h, pos in zip(hashes, offsets) if pos in held]
    got = frame_hashes(repaired)
    shown = in_order(want, got)
    problems = []
    if shown < len(want):
        problems.append(f"pictures: {shown} of {len(want)} back in display order")
    if len(got) > shown:
        problems.append(f"pictures: {len(got) - shown} shown that are not the original's in its order")
    return problems


AUDIO_PARAMETERS = ("codec_name", "sample_rate", "channels")


def judge_audio_parameters(orig_streams, rep_streams):
    """The repaired sound is described as the original's: its codec, sample rate and channels."""
    orig, rep = orig_streams.get("audio"), rep_streams.get("audio")
    if orig is None or rep is None:
        return []
    return [f"audio {key}: {rep.get(key)} where the original has {orig.get(key)}"
            for key in AUDIO_PARAMETERS if rep.get(key) != orig.get(key)]


def judge(original, damaged_len, repaired, with_pictures):
    if not os.path.exists(repaired):
        return ["no repaired file"]
    orig, orig_streams = probe_file(original)
    rep, rep_streams = probe_file(repaired)
    problems, shifts, measures = [], {}, []
    for kind in ["video"] + sorted(k for k in orig if k.startswith("audio")):
        held = held_whole(orig[kind], damaged_len)
        got = [d for _, d in rep.get(kind, [])]
        pcm = rep_streams.get(kind, orig_streams.get(kind, {})).get("codec_name", "").startswith("pcm_")
        if pcm:
            found, pairs = judge_pcm(orig[kind], held, got, damaged_len, kind)
        else:
            found, pairs = judge_packets(kind, held, got)
        problems += found
        measures.append(f"{kind} {len(pairs)} of {len(held)}")
        unit, shift = seconds_per_unit(orig_streams.get(kind, {}), pcm), median_shift(pairs)
        if kind in ("video", "audio") and unit is not None and shift is not None:
            shifts[kind] = shift * unit
    if len(shifts) == 2:
        sync_ms = 1000.0 * (shifts["audio"] - shifts["video"])
        measures.append(f"sync {sync_ms:+.1f} ms")
        if abs(sync_ms) > SYNC_LIMIT_MS:
            problems.append(f"sync: the sound plays {sync_ms:+.1f} ms against the picture "
                            f"(at most {SYNC_LIMIT_MS} ms either way)")
    problems += judge_audio_parameters(orig_streams, rep_streams)
    problems += decode_errors(repaired)
    if with_pictures:
        problems += judge_pictures(original, orig["video"], damaged_len, repaired)
    print("  " + ", ".join(measures))
    return problems


def file_hashes(paths):
    return {p: hashlib.md5(open(p, "rb").read()).hexdigest() for p in paths}


def changed_files(hashes):
    """A problem for each file whose bytes no longer have the hash taken before."""
    return [f"input changed: {p}" for p, h in file_hashes(hashes).items() if h != hashes[p]]


def repair(engine, damaged, repaired, reference, case_dir, extra_args=()):
    """Runs the engine with the front end's command line (and `extra_args`); its output and
    the problems seen: a failed run, no "finished" line, an input file changed."""
    if os.path.exists(repaired):
        os.remove(repaired)
    before = file_hashes((damaged, reference))
    log = subprocess.run([engine, "-i", damaged, "-o", repaired, "-gdf", reference, "-scan", "100",
                          "-entropy", "65536", "-start", "0", "-stop", "100", "-nxt"] + list(extra_args),
                         capture_output=True, text=True, timeout=600)
    open(os.path.join(case_dir, "engine.log"), "w").write(log.stdout + log.stderr)
    problems = []
    if log.returncode != 0:
        problems.append(f"engine exit code {log.returncode}")
    if "[MESAGE] finished" not in log.stdout:
        problems.append("no finished line")
    problems += changed_files(before)
    return log.stdout, problems


def add_case_options(ap):
    """The options that say how a case is recorded and damaged."""
    ap.add_argument("--container", default="mp4", choices=["mp4", "mov"])
    ap.add_argument("--video", default="-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p")
    ap.add_argument("--audio", default="-c:a aac -b:a 96k -ac 2 -ar 48000")
    ap.add_argument("--size", default="320x240")
    ap.add_argument("--rate", default="30000/1001")
    ap.add_argument("--seconds", type=float, default=4)
    ap.add_argument("--ref-seconds", type=float, default=2)
    ap.add_argument("--chunk-us", type=int, default=500000)
    ap.add_argument("--damage", default="cut_moov", choices=["cut_moov", "cut_80", "cut_in_picture"])
    ap.add_argument("--junk-after", type=int, default=0, help="bytes of noise after what is left of the recording")
    ap.add_argument("--retag", help="OLD:NEW sample description format, e.g. avc1:aivx")
    ap.add_argument("--no-pictures", action="store_true", help="skip the display-order check")
    ap.add_argument("--audio-noise", action="store_true", help="mix noise into the damaged recording's sound")
    ap.add_argument("--source", help="an intact recording a camera wrote, its own reference, in place of one recorded")
    ap.add_argument("--source-reference", help="with --source: a recording of the same kind as its reference")
    ap.add_argument("--still", action="store_true", help="a still scene in place of a moving one")
    ap.add_argument("--data-from", help="FILE:STREAM, a metadata track copied from a camera's file into the recordings")
    ap.add_argument("--audio-tracks", type=int, default=1, help="audio tracks, each with a tone of its own")
    ap.add_argument("--text-track", choices=["subtitles", "chapters"], help="a text track in the recordings")
    ap.add_argument("--sound-outlasts", type=float, default=0.0,
                    help="seconds of sound after the last picture of the damaged recording")


class Case:
    """A recorded case in its folder: the reference, the intact original and its damaged copy."""

    def __init__(self, a, folder, damaged_name="damaged"):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        ext = a.container
        self.reference, self.original = (os.path.join(folder, f"{x}.{ext}") for x in ("reference", "original"))
        self.damaged = os.path.join(folder, f"{damaged_name}.{ext}")
        if a.source:
            shutil.copyfile(a.source_reference or a.source, self.reference)
            shutil.copyfile(a.source, self.original)
        else:
            record(self.reference, ext, a.video, a.audio, a.size, a.rate, a.ref_seconds, "reference", a.chunk_us,
                   data_from=a.data_from, still=a.still, audio_tracks=a.audio_tracks, text_track=a.text_track)
            record(self.original, ext, a.video, a.audio, a.size, a.rate, a.seconds, "original", a.chunk_us,
                   a.audio_noise, a.data_from, still=a.still, audio_tracks=a.audio_tracks, text_track=a.text_track,
                   sound_outlasts=a.sound_outlasts)
        if a.retag:
            retag(self.reference, a.retag)
            retag(self.original, a.retag)
        self.damaged_len = destroy_index(self.original, self.damaged, a.damage, a.junk_after)
        self.inputs = file_hashes((self.damaged, self.reference))

    def changed_inputs(self):
        return changed_files(self.inputs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("workdir")
    ap.add_argument("name")
    add_case_options(ap)
    ap.add_argument("--engine-args", default="", help="options added to the front end's, e.g. -pcm")
    ap.add_argument("--nal-log", action="store_true",
                    help="repair at -v 5 and check the log's NAL lines of the reference's H.265 samples")
    a = ap.parse_args()

    case = Case(a, os.path.join(a.workdir, a.name))
    repaired = os.path.join(case.folder, f"Repaired_damaged.{a.container}")
    verbosity = ["-v", "5"] if a.nal_log else []
    log, problems = repair(a.engine, case.damaged, repaired, case.reference, case.folder,
                           a.engine_args.split() + verbosity)
    problems += judge(case.original, case.damaged_len, repaired, not a.no_pictures)
    if a.nal_log:
        problems += reference_nal_problems(case.reference, log)
    report(a.name, case.folder, problems, "repaired")


if __name__ == "__main__":
    main()
