/*
 * Loads sample recordings for the tests and builds damaged files from them. Loading reads the
 * whole file into memory, picks the decoder configurations out of it by searching for their atom
 * names, and walks the top-level atoms to find moov. A fixture with a packet list also gets its
 * packets in file order. The remaining functions use those results: they cut a copy before moov,
 * join chosen packets into a new stream, or put a tone's decoder configuration into an audio
 * track.
 */
#include "media_fixture.h"

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "engine/model/track_info.h"

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Finds the first place where the tag's bytes occur, whether or not an atom starts there; npos
// when there is none.
size_t find(const std::vector<uint8_t>& bytes, const std::string& tag, size_t from = 0) {
    auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), tag.begin(), tag.end());
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// Descriptor tag and size (ISO/IEC 14496-1 8.3.3) at p; p moves past them.
uint32_t descriptor(const uint8_t*& p, uint8_t& tag) {
    tag = *p++;
    uint32_t size = 0;
    // Each byte adds seven bits and a set high bit announces another, up to four bytes: 0x81 0x05
    // gives (1 << 7) | 5 = 133.
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = *p++;
        size = (size << 7) | (b & 0x7Fu);
        if (!(b & 0x80u)) break;
    }
    return size;
}

void readEsds(MediaFixture& f) {
    const size_t at = find(f.file, "esds");
    if (at == std::string::npos) return;
    // Steps over the atom's name and its four bytes of version and flags.
    const uint8_t* p = f.file.data() + at + 4 + 4;
    uint8_t tag = 0;
    descriptor(p, tag);  // ES_Descriptor
    p += 2;
    const uint8_t flags = *p++;
    if (flags & 0x80) p += 2;
    // The optional URL is a length byte followed by that many characters.
    if (flags & 0x40) p += 1 + *p;
    if (flags & 0x20) p += 2;
    descriptor(p, tag);  // DecoderConfigDescriptor
    p += 13;
    const uint32_t size = descriptor(p, tag);
    // Tag 5 is the decoder specific info; with another tag dsi stays empty.
    if (tag == 5) f.dsi.assign(p, p + size);
}

void readAvcC(MediaFixture& f) {
    const size_t at = find(f.file, "avcC");
    if (at == std::string::npos) return;
    // Past the name and five bytes of version, profile, compatibility, level and NAL length size
    // stands the SPS count, in the low five bits.
    const uint8_t* p = f.file.data() + at + 4 + 5;
    const uint32_t spsCount = *p++ & 31u;
    for (uint32_t i = 0; i < spsCount; ++i) {
        const uint32_t n = (uint32_t{p[0]} << 8) | p[1];
        if (i == 0) f.sps.assign(p + 2, p + 2 + n);
        p += 2 + n;
    }
    const uint32_t ppsCount = *p++;
    for (uint32_t i = 0; i < ppsCount; ++i) {
        const uint32_t n = (uint32_t{p[0]} << 8) | p[1];
        // Only the first set is kept, but p must pass them all.
        if (i == 0) f.pps.assign(p + 2, p + 2 + n);
        p += 2 + n;
    }
}

// Top-level atoms from the start: the offset of "moov".
uint64_t findMoov(const std::vector<uint8_t>& file) {
    uint64_t at = 0;
    while (at + 8 <= file.size()) {
        uint64_t size = be32(file.data() + at);
        // A size of 1 means that the real one follows the name as 64 bits.
        if (size == 1) size = (uint64_t{be32(file.data() + at + 8)} << 32) | be32(file.data() + at + 12);
        if (std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4) == "moov") return at;
        // A size below the header's eight bytes gives no next atom, and 0 would keep the loop in
        // place.
        if (size < 8) break;
        at += size;
    }
    // 0 stands for no moov; writeDamagedCopy then keeps the whole file.
    return 0;
}

}  // namespace

std::vector<ProbedPacket> MediaFixture::of(bool video) const {
    std::vector<ProbedPacket> out;
    for (const auto& p : packets)
        if (p.video == video) out.push_back(p);
    return out;
}

std::string analyserDataPath(const std::string& name) {
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/analysers/" + name;
}

MediaFixture loadMediaFile(const std::string& path) {
    MediaFixture f;
    f.path = path;
    std::ifstream in(f.path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + f.path);
    f.file.assign(std::istreambuf_iterator<char>(in), {});
    readEsds(f);
    readAvcC(f);
    f.moovOffset = findMoov(f.file);
    return f;
}

MediaFixture loadMediaFixture(const std::string& fileName, const std::string& packetsName) {
    MediaFixture f = loadMediaFile(analyserDataPath(fileName));
    f.packets = readProbedPackets(analyserDataPath(packetsName), {"codec_type", "pts", "dts", "size", "pos", "flags"});
    // File order lets tests take neighbouring packets by index.
    std::sort(f.packets.begin(), f.packets.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
    return f;
}

std::string writeScratchFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    const auto dir = std::filesystem::path(TARNWICK_BINARY_DIR) / "test_scratch";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // A file of the same name is replaced, so tests that need their files at the same time must
    // use different names.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::string writeDamagedCopy(const MediaFixture& fixture, const std::string& name) {
    // Everything from moov on is dropped, so the fixture's media data must stand before it.
    const uint64_t keep = fixture.moovOffset ? fixture.moovOffset : fixture.file.size();
    const std::vector<uint8_t> cut(fixture.file.begin(), fixture.file.begin() + static_cast<std::ptrdiff_t>(keep));
    return writeScratchFile(cut, name);
}

void useToneAudio(AudioTrackInfo& audio, const MediaFixture& tone) {
    // Channels and rate are fixed here, not read from the tone, which must therefore be 48 kHz
    // stereo.
    audio.channels = 2;
    audio.sampleRate = 48000;
    audio.esds.dsiLength = static_cast<uint8_t>(tone.dsi.size());
    std::memcpy(audio.esds.dsi, tone.dsi.data(), tone.dsi.size());
}

// Copies packets from up to but not including to, without gaps; their positions must refer to this
// fixture's file.
void appendPackets(std::vector<uint8_t>& out, const MediaFixture& fixture, const std::vector<ProbedPacket>& packets,
                   size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const auto begin = fixture.file.begin() + static_cast<std::ptrdiff_t>(packets[i].pos);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(packets[i].size));
    }
}
