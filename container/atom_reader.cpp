#include "container/atom_reader.h"

#include <cstdio>
#include <cstring>

#include "container/field_io.h"
#include "container/file_io.h"
#include "container/reader_support.h"
#include "container/text_printer.h"

namespace {

// "damr" inside a sound description: kept verbatim for the writer.
void keepExtraAtom(Mp4File* file) {
    RawAtom& atom = file->currentTrack->extraAtom;
    uint32_t size = 0;
    rw32be(file, size, "atom.size", DUMP_FIELDS);
    rw(file, atom.type, 4, "atom.fourchar", DUMP_FIELDS);
    if (size > RAW_ATOM_MAX) size = RAW_ATOM_MAX;
    // Too small to hold its own header: not an atom the writer could copy back.
    atom.size = size < 8 ? 0 : size;
    rw(file, atom.data, static_cast<uint32_t>(remainderOf(size, 8)), "atom.data", DUMP_ENTRIES);
}

// Header of the child at offset: size (64-bit when the 32-bit size is 1), type, header bytes.
struct ChildHeader {
    uint64_t size = 0;
    uint8_t type[4] = {};
    uint64_t headerBytes = 8;
};

bool readChildHeader(Mp4File* file, uint64_t offset, ChildHeader& child) {
    seekFile(file, offset);
    uint32_t size32 = 0;
    if (!rw32be(file, size32, "atom.size", DUMP_FIELDS) || size32 == 0) return false;
    if (!rw(file, child.type, 4, "atom.type", DUMP_FIELDS)) return false;
    child.size = size32;
    if (size32 == 1) {
        uint64_t size64 = 0;
        if (!rw64be(file, size64, "atom.exsize", DUMP_FIELDS) || size64 == 0) return false;
        child.size = size64;
        child.headerBytes = 16;
    }
    dumpTypeLine(file, child.type);
    return true;
}

// Records the first moov and the mdat before it; false when the walk must end here.
bool noteMediaAndMovie(Mp4File* file, Fourcc type, uint64_t offset, uint64_t headerBytes) {
    if (type == makeFourcc("mdat")) {
        if (file->firstMdatPos && file->firstMoovPos) return false;
        file->firstMdatPos = offset + headerBytes;
    } else if (type == makeFourcc("moov")) {
        if (file->firstMoovPos) return false;
        file->firstMoovPos = offset + headerBytes;
    }
    return true;
}

void walkLevel(Mp4File* file, uint64_t first, uint64_t end);

void visitChild(Mp4File* file, Fourcc type, uint64_t offset, const ChildHeader& child) {
    seekFile(file, offset);
    if (type == makeFourcc("meta")) {
        // A full atom: version and flags come before its children.
        walkLevel(file, offset + child.headerBytes + 4, offset + child.size);
    } else if (file->containers.count(type)) {
        parseContainer(file, child.size, true);
    } else if (auto handler = file->handlers.find(type); handler != file->handlers.end()) {
        handler->second(file);
    } else if (type == makeFourcc("damr") && file->currentTrack) {
        keepExtraAtom(file);
    }
}

void walkSiblings(Mp4File* file, uint64_t first, uint64_t end) {
    uint64_t offset = first;
    while (offset < end) {
        ChildHeader child;
        if (!readChildHeader(file, offset, child)) break;
        Fourcc type = 0;
        std::memcpy(&type, child.type, 4);
        if (!noteMediaAndMovie(file, type, offset, child.headerBytes)) break;
        visitChild(file, type, offset, child);
        // A size that does not move the walk forward (or wraps) ends it.
        if (offset + child.size <= offset) break;
        offset += child.size;
    }
}

// One nesting level: the depth limit, then the walk over first .. end.
void walkLevel(Mp4File* file, uint64_t first, uint64_t end) {
    if (file->depth > MAX_ATOM_DEPTH) {
        printText("parseContainer error: atom level too high\n");
        return;
    }
    ++file->depth;
    walkSiblings(file, first, end);
    --file->depth;
}

}  // namespace

std::vector<uint8_t> ReadHeldBytes(const Mp4File& file, uint64_t offset, uint32_t count) {
    return file.stream != nullptr ? readHeldBytes(file.stream, offset, count) : std::vector<uint8_t>{};
}

Mp4File* Open(const std::string& utf8Path, uint32_t dumpFlags, bool parse) {
    FILE* stream = openFile(utf8Path, "rb");
    if (!stream) {
        printText("  Open: cannot open file: %s\n", utf8Path.c_str());
        return nullptr;
    }
    Mp4File* file = new Mp4File(utf8Path, stream, 'r', dumpFlags);
    if (parse) {
        seekFile(file, 0);
        parseContainer(file, 0x7FFFFFFFFFFFFFFFull, false);
    }
    return file;
}

void parseContainer(Mp4File* file, uint64_t size, bool ownHeader) {
    if (!file) return;
    uint64_t start = file->position;
    uint64_t end = start + size < start ? UINT64_MAX : start + size;
    uint64_t first = start;
    if (ownHeader) {
        // The container's own header: 8 bytes, or 16 when it holds a 64-bit size.
        uint32_t size32 = 0;
        rw32be(file, size32, nullptr, 0);
        first = start + (size32 == 1 ? 16 : 8);
    }
    walkLevel(file, first, end);
}

void registerHandlers(Mp4File* file) {
    const struct {
        const char* type;
        AtomHandler handler;
    } leaves[] = {
        {"xml ", parseXml}, {"ftyp", parseFtyp}, {"mvhd", parseMvhd}, {"tkhd", parseTkhd},
        {"mdhd", parseMdhd}, {"hdlr", parseHdlr}, {"dinf", parseDinf}, {"stsd", parseStsd},
        {"stco", parseStco}, {"co64", parseCo64}, {"stsz", parseStsz},
        {"stsc", parseStsc}, {"stts", parseStts}, {"ctts", parseCtts}, {"elst", parseElst},
        {"esds", parseEsds}, {"avcC", parseAvcC}, {"hvcC", parseHvcC}, {"pasp", parsePasp},
        {"clap", parseClap}, {"frma", parseFrma}, {"enda", parseEnda}, {"udta", parseUdta},
    };
    for (const auto& leaf : leaves) file->handlers[makeFourcc(leaf.type)] = leaf.handler;
    for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "wave", "edts", "tapt"}) {
        file->containers.insert(makeFourcc(type));
    }
}

void parseStco(Mp4File* file) { parseChunkOffsets(file, false); }
void parseCo64(Mp4File* file) { parseChunkOffsets(file, true); }
