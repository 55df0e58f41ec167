#pragma once
// Cuts runs of MPEG-2 video into one video sample per picture: a picture's sample begins
// with the headers that stand before it (sequence header, group header, user data) and ends
// where the next one's begin, or with the run. Composition offsets follow from the temporal
// references.

#include <cstdint>

class ClipBuilder;
class ScanBuffer;

class Mpeg2Pictures {
public:
    // `bytes` holds the file from offset `base`; `decodeIndex` counts the pictures since the
    // last group header and goes on from one group to the next.
    Mpeg2Pictures(ClipBuilder& clip, ScanBuffer& buffer, const uint8_t* bytes, uint64_t base, int32_t& decodeIndex);

    // The pictures of bytes [from, to).
    void addRun(uint64_t from, uint64_t to);

private:
    struct Picture {
        uint64_t start = 0;
        uint16_t temporalReference = 0;
        uint8_t codingType = 0;
    };

    // Whether a picture header starts within [from, to): headers after a run's last picture
    // stay with it.
    bool pictureWithin(uint64_t from, uint64_t to) const;
    void readPictureHeader(uint64_t at, uint64_t to, Picture& picture);
    void emit(const Picture& picture, uint64_t end);

    ClipBuilder& clip;
    ScanBuffer& buffer;
    const uint8_t* bytes;
    uint64_t base;
    int32_t& decodeIndex;
    char letter = ' ';  // of the last picture coding type I, P, B or D met
};
