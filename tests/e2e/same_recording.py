"""Whether a written file is another recording again: the same video packets in the same order,
the same audio packets (PCM: the same bytes in order, since a demuxer cuts PCM into packets as
it likes), no decoder error, and every picture shown in the same order."""
import hashlib

from repair_case import decode_errors, frame_hashes, probe_packets


def recording_differences(original, written, what="written", source="original"):
    want, codecs = probe_packets(original)
    got, _ = probe_packets(written)
    md5 = lambda ps: [hashlib.md5(p).hexdigest() for _, p in ps]
    join = lambda ps: b"".join(p for _, p in ps)
    problems = []
    if md5(want["video"]) != md5(got["video"]):
        problems.append(f"video packets differ: {len(got['video'])} {what}, {len(want['video'])} in the {source}")
    if codecs.get("audio", "").startswith("pcm_"):
        if join(want["audio"]) != join(got["audio"]):
            problems.append("PCM audio bytes differ")
    elif md5(want["audio"]) != md5(got["audio"]):
        problems.append(f"audio packets differ: {len(got['audio'])} {what}, {len(want['audio'])} in the {source}")
    problems += decode_errors(written)
    shown, recorded = frame_hashes(written), frame_hashes(original)
    if shown != recorded:
        problems.append(f"pictures: {len(shown)} {what}, {len(recorded)} in the {source}, or another order")
    return problems
