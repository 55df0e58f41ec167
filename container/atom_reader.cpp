#include "container/atom_reader.h"

#include <cstdio>

#include "container/field_io.h"
#include "container/file_io.h"

Mp4File* Open(const std::string& utf8Path, uint32_t, bool) {
    std::printf("  Open: cannot open file: %s\n", utf8Path.c_str());
    return nullptr;
}

void parseContainer(Mp4File*, uint64_t, bool) {}
void registerHandlers(Mp4File*) {}
void parseStsc(Mp4File*) {}
void parseStsz(Mp4File*) {}
void parseChunkOffsets(Mp4File*, bool) {}
void parseCtts(Mp4File*) {}
void parseXml(Mp4File*) {}
void parseFtyp(Mp4File*) {}
void parseMvhd(Mp4File*) {}
void parseTkhd(Mp4File*) {}
void parseMdhd(Mp4File*) {}
void parseHdlr(Mp4File*) {}
void parseDinf(Mp4File*) {}
void parseStsd(Mp4File*) {}
void parseStco(Mp4File*) {}
void parseCo64(Mp4File*) {}
void parseStts(Mp4File*) {}
void parseElst(Mp4File*) {}
void parseEsds(Mp4File*) {}
void parseAvcC(Mp4File*) {}
void parseHvcC(Mp4File*) {}
void parsePasp(Mp4File*) {}
void parseClap(Mp4File*) {}
void parseFrma(Mp4File*) {}
void parseEnda(Mp4File*) {}
void parseUdta(Mp4File*) {}
