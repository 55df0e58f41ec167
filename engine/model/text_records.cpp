/*
 * Recognises length-prefixed text records, both as whole samples and at any offset of a byte
 * source. learnTextRecord runs over reference samples first and gathers their box types and
 * longest size in a TextRecordShape; textRecordAt then uses that shape to bound and check what it
 * finds. Both rely on readsAsText, which picks UTF-16 or UTF-8 by the first two bytes. A shape
 * that has learned nothing has a longest of 0 and so matches no record.
 */
#include "engine/model/text_records.h"

#include <algorithm>

namespace {

constexpr uint32_t kBoxHeaderBytes = 8;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool controlCharacter(uint32_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

// Bytes of the UTF-8 sequence that `lead` opens; 0 when it opens none.
uint32_t utf8SequenceBytes(uint8_t lead) {
    if (lead < 0x80) return 1;
    // Two-byte leads start at 0xc2: 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could
    // open only overlong forms.
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

bool readsAsUtf8(const uint8_t* text, uint32_t count) {
    for (uint32_t i = 0; i < count;) {
        const uint32_t bytes = utf8SequenceBytes(text[i]);
        if (bytes == 0 || i + bytes > count) return false;
        if (bytes == 1 && controlCharacter(text[i])) return false;
        for (uint32_t k = 1; k < bytes; ++k) {
            if ((text[i + k] & 0xc0) != 0x80) return false;
        }
        i += bytes;
    }
    return true;
}

bool readsAsUtf16(const uint8_t* text, uint32_t count) {
    if (count % 2 != 0) return false;
    const bool big = text[0] == 0xfe;
    for (uint32_t i = 2; i < count; i += 2) {
        const uint32_t unit = big ? (uint32_t{text[i]} << 8) | text[i + 1] : (uint32_t{text[i + 1]} << 8) | text[i];
        if (controlCharacter(unit)) return false;
    }
    return true;
}

bool knownBox(const TextRecordShape& shape, uint32_t type) {
    return std::find(shape.boxTypes.begin(), shape.boxTypes.end(), type) != shape.boxTypes.end();
}

}  // namespace

bool readsAsText(const uint8_t* text, uint32_t count) {
    if (count >= 2 && ((text[0] == 0xfe && text[1] == 0xff) || (text[0] == 0xff && text[1] == 0xfe))) {
        return readsAsUtf16(text, count);
    }
    return readsAsUtf8(text, count);
}

TextRecord textRecordAt(const RecordBytesAt& bytesAt, const TextRecordShape& shape, uint64_t at, uint64_t end) {
    uint8_t record[2 * kMaxTextRecord];
    // With a longest of 40 the limit is 80 bytes, length field and boxes included. The cap at the
    // buffer's size keeps the text read below inside it.
    const uint64_t limit = std::min<uint64_t>(2 * uint64_t{shape.longest}, sizeof(record));
    if (at + kTextLengthBytes > end || !bytesAt(at, kTextLengthBytes, record)) return {};
    const uint32_t textBytes = (uint32_t{record[0]} << 8) | record[1];
    const uint64_t bytes = kTextLengthBytes + uint64_t{textBytes};
    if (bytes > limit || at + bytes > end) return {};
    if (textBytes > 0 && (!bytesAt(at + kTextLengthBytes, textBytes, record) || !readsAsText(record, textBytes))) {
        return {};
    }
    uint64_t next = at + bytes;
    uint8_t box[kBoxHeaderBytes];
    while (!shape.boxTypes.empty() && next + kBoxHeaderBytes <= end && bytesAt(next, kBoxHeaderBytes, box)) {
        const uint32_t size = bigEndian32(box);
        // A box that does not fit ends the record before it instead of voiding it: with a limit of
        // 80, 32 bytes of text record and a box of 60 give 32. A size below 8 must stop the loop,
        // as a size of 0 would never advance it.
        if (!knownBox(shape, bigEndian32(box + 4)) || size < kBoxHeaderBytes || next + size - at > limit ||
            next + size > end) {
            break;
        }
        next += size;
    }
    return {static_cast<uint32_t>(next - at), textBytes};
}

bool learnTextRecord(const uint8_t* sample, uint32_t size, TextRecordShape& shape) {
    if (size < kTextLengthBytes || size > kMaxTextRecord) return false;
    const uint32_t textBytes = (uint32_t{sample[0]} << 8) | sample[1];
    uint32_t at = kTextLengthBytes + textBytes;
    // The bound is tested first, because the stated length can reach 65535 while the sample holds
    // at most 4096 bytes.
    if (at > size || !readsAsText(sample + kTextLengthBytes, textBytes)) return false;
    while (at < size) {
        if (size - at < kBoxHeaderBytes) return false;
        const uint32_t boxBytes = bigEndian32(sample + at);
        if (boxBytes < kBoxHeaderBytes || boxBytes > size - at) return false;
        const uint32_t type = bigEndian32(sample + at + 4);
        if (!knownBox(shape, type)) shape.boxTypes.push_back(type);
        at += boxBytes;
    }
    shape.longest = std::max(shape.longest, size);
    return true;
}
