/*
 * Moves the fields of an atom between memory and the stream, turning integers and fixed-point
 * values into big-endian bytes on the way. Typed fields pass through rwInteger and raw runs
 * through rw, and both end in moveBytes, where the file's mode picks the direction. The state they
 * share is the Mp4File: position advances by the nominal width even when a move fails, and once
 * writeError is set it stops further writes and seeks. Dump lines are printed after the move, so a
 * read field shows what came from the stream.
 */
#include "container/field_io.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "container/file_io.h"
#include "container/frame_duration.h"
#include "container/text_printer.h"

namespace {

constexpr size_t TEXT_BUFFER = 2048;

// A null label silences a field whatever the flags say; readdescrsz relies on this to hide its
// single bytes.
bool dumps(const Mp4File* file, const char* label, uint32_t level) {
    return label && (file->dumpFlags & level);
}

// Moves n bytes between the stream and buf in the file's direction; reading zero-fills first.
// A written file that failed once takes nothing more.
bool moveBytes(Mp4File* file, void* buf, uint32_t n) {
    if (n == 0) return true;
    if (file->mode == 'r') {
        // After a short read the missing tail is zero instead of stale memory, so callers that
        // ignore the result still decode defined bytes.
        std::memset(buf, 0, n);
        if (!file->stream) return false;
        return std::fread(buf, 1, n, file->stream) == n;
    }
    if (!file->stream || file->writeError != 0) return false;
    if (std::fwrite(buf, 1, n, file->stream) == n) return true;
    noteWriteError(file, errno);
    return false;
}

// Fills from the last byte backwards and drops what lies above width: 0x1234 in width 2 gives 12
// 34, while 0x11234 gives the same two bytes. The buffer must hold width bytes.
void toBigEndian(uint64_t value, uint8_t* bytes, int width) {
    for (int i = width - 1; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

uint64_t fromBigEndian(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

// One integer field of width bytes; value travels as 64 bits.
bool rwInteger(Mp4File* file, uint64_t& value, int width, bool& ok) {
    uint8_t bytes[8] = {};
    if (file->mode != 'r') toBigEndian(value, bytes, width);
    ok = moveBytes(file, bytes, static_cast<uint32_t>(width));
    if (file->mode == 'r') value = fromBigEndian(bytes, width);
    // Added even after a failed move, so offsets and sizes computed from position still follow the
    // layout.
    file->position += static_cast<uint64_t>(width);
    return ok;
}

void dumpInteger(Mp4File* file, const char* name, const char* label, uint32_t level, int width,
                 uint64_t value) {
    if (!dumps(file, label, level)) return;
    uint8_t bytes[8];
    toBigEndian(value, bytes, width);
    // The field has already been moved, so its start lies width bytes behind position.
    double at = static_cast<double>(file->position - static_cast<uint64_t>(width));
    dumpLine(file, level, name, "at %11.0f (%-16s): %10d  (%s)\n", at, label,
             static_cast<int>(static_cast<uint32_t>(value)), hexText(bytes, static_cast<uint32_t>(width)));
}

// A fixed-point field: value x scale, truncated, as an unsigned number of width bytes.
bool rwFixed(Mp4File* file, double& value, int width, double scale, const char* name,
             const char* label, uint32_t level) {
    uint64_t raw = 0;
    if (file->mode != 'r') {
        uint64_t limit = width == 2 ? 0xFFFFull : 0xFFFFFFFFull;
        raw = truncToU64(value * scale);
        // A product too large for the field is stored as 0, not clipped or wrapped: in 8.8, 1.0
        // becomes 256 (01 00), but 256.0 gives 65536, above 0xFFFF, and is written as 00 00. value
        // itself is left unchanged, so the dump shows the requested number beside the stored
        // bytes.
        if (raw > limit) raw = 0;
    }
    bool ok = false;
    rwInteger(file, raw, width, ok);
    if (file->mode == 'r') value = static_cast<double>(raw) / scale;
    if (dumps(file, label, level)) {
        uint8_t bytes[8];
        toBigEndian(raw, bytes, width);
        double at = static_cast<double>(file->position - static_cast<uint64_t>(width));
        dumpLine(file, level, name, "at %11.0f (%-16s): %10.3f  (%s)\n", at, label, value,
                 hexText(bytes, static_cast<uint32_t>(width)));
    }
    return ok;
}

}  // namespace

bool rw8(Mp4File* file, uint8_t& value, const char* label, uint32_t level) {
    uint64_t v = value;
    bool ok = false;
    rwInteger(file, v, 1, ok);
    value = static_cast<uint8_t>(v);
    dumpInteger(file, "rw8", label, level, 1, v);
    return ok;
}

bool rw16be(Mp4File* file, uint16_t& value, const char* label, uint32_t level) {
    uint64_t v = value;
    bool ok = false;
    rwInteger(file, v, 2, ok);
    value = static_cast<uint16_t>(v);
    dumpInteger(file, "rw16be", label, level, 2, v);
    return ok;
}

bool rw32be(Mp4File* file, uint32_t& value, const char* label, uint32_t level) {
    uint64_t v = value;
    bool ok = false;
    rwInteger(file, v, 4, ok);
    value = static_cast<uint32_t>(v);
    dumpInteger(file, "rw32be", label, level, 4, v);
    return ok;
}

bool rw64be(Mp4File* file, uint64_t& value, const char* label, uint32_t level) {
    bool ok = false;
    rwInteger(file, value, 8, ok);
    if (dumps(file, label, level)) {
        uint8_t bytes[8];
        toBigEndian(value, bytes, 8);
        double at = static_cast<double>(file->position - 8);
        // Passing through float keeps about 24 significant bits, so 16777217 is shown as 16777216;
        // the hex bytes remain exact.
        double shown = static_cast<double>(static_cast<float>(value));
        dumpLine(file, level, "rw64be", "at %11.0f (%-17s): %10.0f  (%s)\n", at, label, shown,
                 hexText(bytes, 8));
    }
    return ok;
}

bool rwfix16(Mp4File* file, double& value, const char* label, uint32_t level) {
    return rwFixed(file, value, 2, 256.0, "rwfix16", label, level);
}

bool rwfix32(Mp4File* file, double& value, const char* label, uint32_t level) {
    return rwFixed(file, value, 4, 65536.0, "rwfix32", label, level);
}

bool rw64float(Mp4File* file, double& value, const char* label, uint32_t level) {
    uint64_t raw = 0;
    // The bit pattern is copied, not converted, so the integer path can put the double's bytes in
    // big-endian order without losing precision.
    if (file->mode != 'r') std::memcpy(&raw, &value, sizeof raw);
    bool ok = false;
    rwInteger(file, raw, 8, ok);
    if (file->mode == 'r') std::memcpy(&value, &raw, sizeof value);
    if (dumps(file, label, level)) {
        uint8_t bytes[8];
        toBigEndian(raw, bytes, 8);
        double at = static_cast<double>(file->position - 8);
        dumpLine(file, level, "rw64float", "at %11.0f (%-16s): %10.3f  (%s)\n", at, label, value,
                 hexText(bytes, 8));
    }
    return ok;
}

bool rw(Mp4File* file, void* buffer, uint32_t count, const char* label, uint32_t level) {
    bool ok = moveBytes(file, buffer, count);
    if (dumps(file, label, level)) {
        // position has not moved yet, so it is the start of the run here, unlike in the integer
        // dumps, which subtract the width.
        dumpLine(file, level, "rw", "at %11.0f (%-16s):             (%s)\n",
                 static_cast<double>(file->position), label, hexText(buffer, count));
    }
    file->position += count;
    return ok;
}

bool rwfourcc(Mp4File* file, char* type) {
    char label[5] = {};
    // The label is taken before the move, so on reading it shows what the caller had in type,
    // while the type line below shows the bytes read.
    std::memcpy(label, type, 4);
    bool ok = rw(file, type, 4, label, DUMP_FIELDS);
    type[4] = '\0';
    dumpTypeLine(file, reinterpret_cast<const uint8_t*>(type));
    return ok;
}

bool rwfourcc(Mp4File* file, Fourcc& code, const char* label, uint32_t level) {
    uint8_t bytes[4];
    // Copied in memory order without a byte swap, so the code's first byte in memory is the first
    // in the file.
    std::memcpy(bytes, &code, 4);
    bool ok = rw(file, bytes, 4, label, level);
    std::memcpy(&code, bytes, 4);
    dumpTypeLine(file, bytes);
    return ok;
}

uint32_t readdescrsz(Mp4File* file, const char* label, uint32_t level) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        rw8(file, byte, nullptr, level);
        // Each byte adds seven bits, high group first, and a clear top bit ends the length: 81 00
        // gives 1, then (1 << 7) | 0 = 128. Four bytes hold at most 28 bits, so length cannot
        // overflow.
        length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    if (dumps(file, label, level)) {
        dumpLine(file, level, "readdescrsz", "at %11.0f (%-16s): %10d\n",
                 static_cast<double>(file->position) - 8.0, label, static_cast<int>(length));
    }
    return length;
}

void patchSize(Mp4File* file, uint64_t start, const char* label, bool extended) {
    // Saved first because the seek and the write below both change position. An atom from 100 to
    // 148 gets 48 written at 100, then the stream returns to 148.
    uint64_t end = file->position;
    uint64_t size = end - start;
    if (extended) {
        seekFile(file, start + 8);
        rw64be(file, size, label, DUMP_FIELDS);
    } else {
        uint32_t low = static_cast<uint32_t>(size);
        seekFile(file, start);
        rw32be(file, low, label, DUMP_FIELDS);
    }
    seekFile(file, end);
}

bool seekFile(Mp4File* file, uint64_t offset) {
    // Set before any check, so position follows the intended layout even when there is no stream
    // or the seek fails.
    file->position = offset;
    if (!file->stream || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (file->mode != 'r' && file->writeError != 0) return false;
    if (seekTo(file->stream, static_cast<int64_t>(offset))) return true;
    // A size patched at the wrong place would corrupt what was written.
    if (file->mode != 'r') noteWriteError(file, errno);
    return false;
}

void noteWriteError(Mp4File* file, int error) {
    if (file->writeError != 0) return;
    // An unknown error becomes EIO because 0 in writeError means that nothing has failed.
    file->writeError = error != 0 ? error : EIO;
    printText("  write error - %s: %s\n", file->fileName, std::strerror(file->writeError));
}

void dumpLine(Mp4File* file, uint32_t level, const char* name, const char* format, ...) {
    if (!file || !(file->dumpFlags & level)) return;
    // The indentation and the padding are printed by separate calls because repeatText returns one
    // static buffer, which a second call would overwrite. Together they take 18 columns up to
    // depth 6, so the tails line up; deeper levels get a negative count and no padding.
    printText("%s%-11s ", repeatText("|  ", file->depth), name);
    printText("%s", repeatText("   ", 6 - file->depth));
    va_list args;
    va_start(args, format);
    printTextV(format, args);
    va_end(args);
}

void dumpTypeLine(Mp4File* file, const uint8_t* type) {
    if (!(file->dumpFlags & DUMP_FIELDS)) return;
    char name[16];
    std::snprintf(name, sizeof name, "[%c%c%c%c]", type[0], type[1], type[2], type[3]);
    dumpLine(file, DUMP_FIELDS, name, "\n");
}

const char* repeatText(const char* text, int n) {
    static char buffer[TEXT_BUFFER];
    buffer[0] = '\0';
    if (!text) return buffer;
    size_t used = 0;
    size_t len = std::strlen(text);
    for (int i = 0; i < n; ++i) {
        // Stops at whole copies and keeps room for the terminating NUL: with a three-character
        // text at most 682 copies, 2046 characters, fit.
        if (used + len >= TEXT_BUFFER) break;
        std::memcpy(buffer + used, text, len);
        used += len;
        buffer[used] = '\0';
    }
    return buffer;
}

const char* hexText(const void* bytes, uint32_t n) {
    // Separate from repeatText's buffer, so hex text passed to dumpLine survives the indentation
    // calls made before it is printed.
    static char buffer[TEXT_BUFFER];
    buffer[0] = '\0';
    if (!bytes) return buffer;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // Long runs are cut to their first 48 bytes, 144 characters of output, with no mark that more
    // followed.
    uint32_t shown = n < 48 ? n : 48;
    size_t used = 0;
    for (uint32_t i = 0; i < shown; ++i) {
        if (used + 3 >= TEXT_BUFFER) break;
        std::snprintf(buffer + used, TEXT_BUFFER - used, "%02X ", b[i]);
        used += 3;
    }
    return buffer;
}
