#!/usr/bin/env python3
"""Seeds of the fuzz targets, cut from the project's own recordings in tests/data: file
images whose index comes first and whose media data is short (atom_reader), an avcC's
parameter sets with a few samples (h264_nal), the parameter sets, SEI and first slices of
each H.265 stream (hevc_nal), and an AudioSpecificConfig with the first frames of an AAC
track (aac_walker). The repair road's seeds come with its references
(tests/data/fuzz/make_references.sh). Needs ffprobe; run by hand, the seeds are committed."""
import json, os, struct, subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
CORPUS = os.path.join(HERE, "corpus")


def atoms(data, pos=0, end=None):
    end = len(data) if end is None else end
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
        elif size == 0:
            size = end - pos
        if size < header:
            return
        yield kind.decode("latin1"), pos, size, header
        pos += size


def packets(path, stream):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                          "packet=pos,size", "-of", "json", path], capture_output=True, text=True, check=True).stdout
    return [(int(p["pos"]), int(p["size"])) for p in json.loads(out)["packets"] if "pos" in p]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, name), "wb").write(data)


def index_image(path, media_bytes=2048):
    """ftyp, moov, then the first media_bytes of the media data: an index worth parsing."""
    data = open(path, "rb").read()
    parts = {kind: data[pos:pos + size] for kind, pos, size, _ in atoms(data)}
    mdat = [(pos, size, header) for kind, pos, size, header in atoms(data) if kind == "mdat"][0]
    payload = data[mdat[0] + mdat[2]:mdat[0] + mdat[2] + media_bytes]
    return parts.get("ftyp", b"") + parts["moov"] + struct.pack(">I4s", 8 + len(payload), b"mdat") + payload


def find_box(data, kind):
    at = data.find(kind.encode())
    size = struct.unpack(">I", data[at - 4:at])[0]
    return data[at + 4:at - 4 + size]


def avc_parameter_sets(data):
    c = find_box(data, "avcC")
    pos = 5
    count = c[pos] & 31
    pos += 1
    sps = b""
    for i in range(count):
        n = struct.unpack(">H", c[pos:pos + 2])[0]
        sps = sps or c[pos + 2:pos + 2 + n]
        pos += 2 + n
    pos += 1
    n = struct.unpack(">H", c[pos:pos + 2])[0]
    return sps, c[pos + 2:pos + 2 + n]


def h264_seed(path, samples=6):
    data = open(path, "rb").read()
    sps, pps = avc_parameter_sets(data)
    body = b"".join(data[pos:pos + size] for pos, size in packets(path, "v:0")[:samples])
    return struct.pack(">H", len(sps)) + sps + struct.pack(">H", len(pps)) + pps + body


def annexb_units(data):
    starts, i = [], 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        unit = data[s:e]
        while unit.endswith(b"\x00") and k + 1 < len(starts):
            unit = unit[:-1]
        units.append(unit)
    return units


def hevc_seed(path, shallow, limit=6000):
    out = bytes([1 if shallow else 0])
    for unit in annexb_units(open(path, "rb").read()):
        piece = struct.pack(">H", len(unit)) + unit
        if len(out) + len(piece) > limit and len(out) > 1:
            break
        out += piece
    return out


def aac_seed(path, frames=24):
    data = open(path, "rb").read()
    esds = find_box(data, "esds")
    at = esds.find(b"\x05", 4)
    while at >= 0:
        n, k = 0, at + 1
        for _ in range(4):
            n = (n << 7) | (esds[k] & 0x7F)
            k += 1
            if not esds[k - 1] & 0x80:
                break
        if 0 < n < 8 and k + n <= len(esds):
            break
        at = esds.find(b"\x05", at + 1)
    dsi = esds[k:k + n]
    body = b"".join(data[pos:pos + size] for pos, size in packets(path, "a:0")[:frames])
    return bytes([len(dsi)]) + dsi + bytes([2]) + body


def main():
    for folder, name in [("fuzz", "h264_aac.mp4"), ("fuzz", "hevc_aac.mp4"), ("fuzz", "mp4v_aac.mp4"),
                         ("fuzz", "mpeg2_pcm.mov"), ("fuzz", "prores_pcm.mov"), ("fuzz", "dv_pcm.mov"),
                         ("fuzz", "mjpeg_pcm.mov"), ("profile", "aivx_sowt.mov"), ("profile", "xdcam_in24.mov")]:
        write("atom_reader", os.path.splitext(name)[0] + "_" + folder, index_image(os.path.join(DATA, folder, name)))
    write("atom_reader", "h264_aac_whole", open(os.path.join(DATA, "fuzz", "h264_aac.mp4"), "rb").read())
    for name in ["bframes", "interlaced", "no_bframes", "repeat_headers", "slices"]:
        write("h264_nal", name, h264_seed(os.path.join(DATA, "h264", name + ".mp4")))
    for name in sorted(os.listdir(os.path.join(DATA, "hevc"))):
        if name.endswith(".hevc"):
            stem = name[:-5]
            write("hevc_nal", stem, hevc_seed(os.path.join(DATA, "hevc", name), False))
    write("hevc_nal", "x265_420_8bit_bframes_hrd_shallow",
          hevc_seed(os.path.join(DATA, "hevc", "x265_420_8bit_bframes_hrd.hevc"), True))
    for folder, name in [("analysers", "aac_tone.mp4"), ("fuzz", "h264_aac.mp4"), ("fuzz", "mp4v_aac.mp4")]:
        write("aac_walker", os.path.splitext(name)[0] + "_" + folder, aac_seed(os.path.join(DATA, folder, name)))


if __name__ == "__main__":
    main()
