#pragma once
// Hand-built H.264 units for the analyser tests: an SPS, slices of a chosen type, frame_num,
// order count and length, and a byte file of length-prefixed units.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/h264/bit_writer.h"

namespace avctest {

using Bytes = std::vector<uint8_t>;

struct SpsSettings {
    uint32_t log2FrameNumMinus4 = 0;  // 4 frame_num bits
    uint32_t pocType = 0;
    uint32_t log2LsbMinus4 = 2;       // 6 lsb bits
    bool frameMbsOnly = true;
    // Order-count type 1, always with delta_pic_order_always_zero_flag: slices carry no
    // order-count fields.
    int32_t offsetForNonRefPic = 0;
    int32_t offsetForTopToBottomField = 0;
    std::vector<int32_t> refFrameCycle;
};

inline Bytes makeSps(const SpsSettings& s = {}) {
    BitWriter w;
    w.u(8, 77).u(8, 0).u(8, 30).ue(0).ue(s.log2FrameNumMinus4).ue(s.pocType);
    if (s.pocType == 0) w.ue(s.log2LsbMinus4);
    if (s.pocType == 1) {
        w.u(1, 1).se(s.offsetForNonRefPic).se(s.offsetForTopToBottomField);
        w.ue(static_cast<uint32_t>(s.refFrameCycle.size()));
        for (int32_t offset : s.refFrameCycle) w.se(offset);
    }
    w.ue(2).u(1, 0).ue(19).ue(10).u(1, s.frameMbsOnly ? 1 : 0);
    if (!s.frameMbsOnly) w.u(1, 0);
    w.u(1, 1).u(1, 0).u(1, 0).trailing();
    Bytes nal{0x67};
    const Bytes body = w.bytes();
    nal.insert(nal.end(), body.begin(), body.end());
    return nal;
}

// `bottomFieldOrder`: bottom_field_pic_order_in_frame_present_flag, with which frame slices
// carry the bottom field's order count (SliceSettings::deltaBottom).
inline Bytes makePps(bool bottomFieldOrder = false) {
    BitWriter w;
    w.ue(0).ue(0).u(1, 0).u(1, bottomFieldOrder ? 1 : 0).ue(0).trailing();
    Bytes nal{0x68};
    const Bytes body = w.bytes();
    nal.insert(nal.end(), body.begin(), body.end());
    return nal;
}

struct SliceSettings {
    uint8_t nalType = 1;
    uint8_t refIdc = 2;
    uint32_t sliceType = 5;
    uint32_t firstMb = 0;
    uint32_t ppsId = 0;
    uint32_t frameNum = 0;
    uint32_t lsb = 0;
    uint32_t length = 64;  // whole unit with its header byte
    int field = 0;         // streams with field coding: 0 frame, 1 top field, 2 bottom field
    bool hasDeltaBottom = false;  // for a PPS that announces it
    int32_t deltaBottom = 0;
};

inline Bytes makeSlice(const SliceSettings& s, const SpsSettings& sps = {}) {
    BitWriter w;
    w.ue(s.firstMb).ue(s.sliceType).ue(s.ppsId).u(sps.log2FrameNumMinus4 + 4, s.frameNum);
    if (!sps.frameMbsOnly) {
        w.u(1, s.field != 0 ? 1 : 0);
        if (s.field != 0) w.u(1, s.field == 2 ? 1 : 0);
    }
    if (s.nalType == 5) w.ue(0);
    if (sps.pocType == 0) w.u(sps.log2LsbMinus4 + 4, s.lsb);
    if (sps.pocType == 0 && s.hasDeltaBottom && s.field == 0) w.se(s.deltaBottom);
    w.trailing();
    Bytes nal{static_cast<uint8_t>((s.refIdc << 5) | s.nalType)};
    const Bytes body = w.bytes();
    nal.insert(nal.end(), body.begin(), body.end());
    // Slice data stand-in: bytes that never read as a length field of a plausible unit.
    uint8_t filler = 0x5A;
    while (nal.size() < s.length) nal.push_back(filler++ | 0x80);
    nal.resize(s.length);
    return nal;
}

inline SliceSettings idrSlice(uint32_t length = 200) {
    SliceSettings s;
    s.nalType = 5;
    s.refIdc = 3;
    s.sliceType = 7;
    s.length = length;
    return s;
}

inline Bytes sei() {
    return {0x06, 0x05, 0x04, 0x11, 0x22, 0x33, 0x44, 0x80};
}

inline Bytes aud() {
    return {0x09, 0xF0};
}

// Appends a unit behind its 4-byte big-endian length.
inline void appendUnit(Bytes& file, const Bytes& nal) {
    const uint32_t n = static_cast<uint32_t>(nal.size());
    file.push_back(static_cast<uint8_t>(n >> 24));
    file.push_back(static_cast<uint8_t>(n >> 16));
    file.push_back(static_cast<uint8_t>(n >> 8));
    file.push_back(static_cast<uint8_t>(n));
    file.insert(file.end(), nal.begin(), nal.end());
}

// Bytes that end a walk: their first byte has the forbidden bit of a NAL header set.
inline void appendJunk(Bytes& file, size_t count) {
    for (size_t i = 0; i < count; ++i) file.push_back(static_cast<uint8_t>(0xF0 | (i & 0x0F)));
}

}  // namespace avctest
