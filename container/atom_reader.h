#pragma once
// The atom reader: one walk over sibling atoms, a set of container types it descends into,
// and one handler per leaf atom type (registerHandlers).

#include <cstdint>
#include <string>
#include <vector>

#include "container/mp4_file.h"

// Opens a file for reading; with parse, walks its whole atom tree. None when it cannot be
// opened (a directory or other non-regular file counts as that).
Mp4File* Open(const std::string& utf8Path, uint32_t dumpFlags, bool parse);
// Up to `count` bytes at `offset` of a file Open read, as readHeldBytes reads them; none
// when its stream is closed.
std::vector<uint8_t> ReadHeldBytes(const Mp4File& file, uint64_t offset, uint32_t count);

// Walks the sibling atoms that begin at position (at position + 8 with ownHeader, or + 16
// when that header holds a 64-bit size) and end size bytes after position.
void parseContainer(Mp4File* file, uint64_t size, bool ownHeader);

// Fills the file's handler table and container set.
void registerHandlers(Mp4File* file);

// Table handlers the engine calls directly: set currentTrack and position (the atom's first
// byte) first. Entry counts are bounded by what the atom and the file can hold.
void parseStsc(Mp4File* file);
void parseStsz(Mp4File* file);
void parseChunkOffsets(Mp4File* file, bool entries64);
void parseCtts(Mp4File* file);

// The other leaf handlers; each starts with position at its atom's first byte.
void parseXml(Mp4File* file);
void parseFtyp(Mp4File* file);
void parseMvhd(Mp4File* file);
void parseTkhd(Mp4File* file);
void parseMdhd(Mp4File* file);
void parseHdlr(Mp4File* file);
void parseDinf(Mp4File* file);
void parseStsd(Mp4File* file);
void parseStco(Mp4File* file);
void parseCo64(Mp4File* file);
void parseStts(Mp4File* file);
void parseElst(Mp4File* file);
void parseEsds(Mp4File* file);
void parseAvcC(Mp4File* file);
void parseHvcC(Mp4File* file);
void parsePasp(Mp4File* file);
void parseClap(Mp4File* file);
void parseFrma(Mp4File* file);
void parseEnda(Mp4File* file);
void parseUdta(Mp4File* file);
