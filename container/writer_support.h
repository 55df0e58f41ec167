#pragma once
// The writer's atom pattern and its atom writers (not part of the public interface).
// Every atom writer: begin (size 0 and type, one level deeper), fields and children through
// the field primitives, end (the real size patched, back to the end, one level up).

#include <cstdint>

#include "container/mp4_file.h"

uint64_t beginAtom(Mp4File* file, const char* type);
void endAtom(Mp4File* file, uint64_t start);

// Fields the writer only ever writes: value parameters for convenience.
void put8(Mp4File* file, uint8_t value, const char* label);
void put16(Mp4File* file, uint16_t value, const char* label);
void put32(Mp4File* file, uint32_t value, const char* label);
void putFix16(Mp4File* file, double value, const char* label);
void putFix32(Mp4File* file, double value, const char* label);
void putFloat64(Mp4File* file, double value, const char* label);
void putCode(Mp4File* file, Fourcc code, const char* label);
void putZeros(Mp4File* file, uint32_t count, const char* label);
void putBytes(Mp4File* file, const void* bytes, uint32_t count, const char* label);
void putUnityMatrix(Mp4File* file, const char* label);

void writeFtyp(Mp4File* file);
void writeMoov(Mp4File* file);
void writeMvhd(Mp4File* file);
void writeTrak(Mp4File* file, Mp4Track* track);
void writeTkhd(Mp4File* file, Mp4Track* track);
void writeTapt(Mp4File* file, Mp4Track* track);
void writeElst(Mp4File* file, Mp4Track* track);
void writeMdhd(Mp4File* file, Mp4Track* track);
void writeHdlr(Mp4File* file, const char* componentType, Fourcc subtype);
void writeMinf(Mp4File* file, Mp4Track* track);
void writeVmhd(Mp4File* file);
void writeDref(Mp4File* file);
void writeStbl(Mp4File* file, Mp4Track* track);
void writeStsd(Mp4File* file, Mp4Track* track);
void writeVideoEntry(Mp4File* file, Mp4Track* track);
void writeSoundEntry(Mp4File* file, Mp4Track* track);
void writeWave(Mp4File* file, Mp4Track* track);
void writeAvcC(Mp4File* file, Mp4Track* track);
void writeHvcC(Mp4File* file, Mp4Track* track);
void writeEsds(Mp4File* file, Mp4Track* track);
void writeSgpd(Mp4File* file, const char* groupingType, uint32_t defaultLength);
void writeStts(Mp4File* file, Mp4Track* track);
void writeCtts(Mp4File* file, Mp4Track* track);
void writeStsc(Mp4File* file, Mp4Track* track);
void writeStsz(Mp4File* file, Mp4Track* track);
void writeCo64(Mp4File* file, Mp4Track* track);
void writeRawAtom(Mp4File* file, const RawAtom& atom);
