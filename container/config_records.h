#pragma once
// Fixed-layout records of the file-type atom, the decoder configurations and the version-2
// sound description (ISO/IEC 14496-12 ftyp, ISO/IEC 14496-1 ES descriptor, ISO/IEC 14496-15
// avcC / hvcC, QuickTime SoundDescriptionV2).

#include <cstdint>

#include "container/fourcc.h"

constexpr uint32_t FTYP_MAX_BRANDS = 20;

struct FtypRecord {
    Fourcc majorBrand = 0;
    uint32_t minorVersion = 0;
    uint32_t count = 0;  // compatible brands in use, at most FTYP_MAX_BRANDS
    Fourcc compatibleBrands[FTYP_MAX_BRANDS] = {};
};

constexpr uint32_t RAW_ATOM_MAX = 32768;

// One atom kept verbatim: size is the whole atom (at most RAW_ATOM_MAX), data holds size - 8 bytes.
struct RawAtom {
    uint32_t size = 0;
    uint8_t type[4] = {};
    uint8_t data[RAW_ATOM_MAX] = {};
};

constexpr uint32_t ESDS_TEXT_MAX = 4096;

// The parsed MPEG-4 elementary stream descriptor. The engine reads objectType, dsiLength and
// dsi (for AAC the AudioSpecificConfig); the rest serves the atom dump.
struct EsdsInfo {
    uint16_t esId = 0;
    uint8_t flags = 0;  // 0x80 stream dependence, 0x40 URL, 0x20 OCR stream
    uint16_t dependsOnEsId = 0;
    char url[ESDS_TEXT_MAX] = {};  // at most 255 characters, NUL-terminated
    uint16_t ocrEsId = 0;
    uint8_t objectType = 0;  // objectTypeIndication
    uint8_t streamType = 0;
    uint8_t bufferSizeDb[3] = {};
    uint32_t maxBitrate = 0;
    uint32_t avgBitrate = 0;
    uint8_t dsiLength = 0;
    uint8_t dsi[ESDS_TEXT_MAX] = {};  // DecoderSpecificInfo, at most 255 bytes used
    uint8_t slPredefined = 0;
    uint8_t slFlags = 0;
    uint32_t timeStampResolution = 0;
    uint32_t ocrResolution = 0;
    uint8_t timeStampLength = 0;
    uint8_t ocrLength = 0;
    uint8_t auLength = 0;
    uint8_t instantBitrateLength = 0;
    uint8_t reserved[4] = {};
    uint32_t timeScale = 0;
    uint16_t accessUnitDuration = 0;
    uint16_t compositionUnitDuration = 0;
    uint8_t startDecodingTimeStamp[8] = {};
    uint8_t startCompositionTimeStamp[8] = {};
};

constexpr uint32_t AVC_MAX_SPS = 32;
constexpr uint32_t AVC_MAX_PPS = 32;
constexpr uint32_t AVC_SPS_SLOT = 8192;
constexpr uint32_t AVC_PPS_SLOT = 4096;

// The avcC record. lengthSizeMinusOne and numSps hold the whole stored bytes (the length size
// minus one is in the low 2 bits, the SPS count in the low 5 bits).
struct AvcConfig {
    uint8_t configurationVersion = 0;
    uint8_t profileIndication = 0;
    uint8_t profileCompatibility = 0;
    uint8_t levelIndication = 0;
    uint8_t lengthSizeMinusOne = 0;
    uint8_t numSps = 0;
    uint16_t spsLen[AVC_MAX_SPS] = {};
    uint8_t sps[AVC_MAX_SPS][AVC_SPS_SLOT] = {};
    uint8_t numPps = 0;
    uint16_t ppsLen[AVC_MAX_PPS] = {};
    uint8_t pps[AVC_MAX_PPS][AVC_PPS_SLOT] = {};
};

// Payload bound of an avcC atom: the total of the AvcConfig fields at full capacity.
constexpr uint32_t AVCC_PAYLOAD_LIMIT = 393352;

constexpr uint32_t HEVC_MAX_ARRAYS = 7;
constexpr uint32_t HEVC_MAX_NALUS = 7;
constexpr uint32_t HEVC_MAX_NAL_LEN = 511;
constexpr uint32_t HEVC_NAL_SLOT = 1024;

// The hvcC record; bytes that pack several fields are kept as stored. numArrays 0 means the
// track has no hvcC. Slot of array a, unit u: nal[a * HEVC_MAX_NALUS + u].
struct HevcConfig {
    uint8_t configurationVersion = 0;
    uint8_t profileByte = 0;  // profile space, tier flag, profile idc
    uint8_t profileCompatibility[4] = {};
    uint8_t constraintFlags[6] = {};
    uint8_t levelIdc = 0;
    uint8_t minSpatialSegmentation[2] = {};
    uint8_t parallelismType = 0;
    uint8_t chromaFormat = 0;
    uint8_t lumaBitDepth = 0;
    uint8_t chromaBitDepth = 0;
    uint16_t avgFrameRate = 0;
    uint8_t lengthSize = 0;  // frame rate, temporal layers, nesting, length size minus one
    uint8_t numArrays = 0;
    uint8_t nalType[HEVC_MAX_ARRAYS] = {};
    uint16_t numNalus[HEVC_MAX_ARRAYS] = {};
    uint16_t nalLen[HEVC_MAX_ARRAYS][HEVC_MAX_NALUS] = {};
    uint8_t nal[HEVC_MAX_ARRAYS * HEVC_MAX_NALUS][HEVC_NAL_SLOT] = {};
};

// Payload bound of an hvcC atom: the total of the HevcConfig fields at full capacity.
constexpr uint32_t HVCC_PAYLOAD_LIMIT = 50320;

// formatSpecificFlags of a version-2 sound description of linear PCM.
constexpr uint32_t LPCM_FLAG_FLOAT = 1;
constexpr uint32_t LPCM_FLAG_BIG_ENDIAN = 2;
constexpr uint32_t LPCM_FLAG_SIGNED_INTEGER = 4;
constexpr uint32_t LPCM_FLAG_PACKED = 8;

// What a version-2 sound description states beyond the version-0 fields, which it leaves at
// fixed values: the rate as a 64-bit float (so above 65535 Hz) and how the samples are stored.
struct SoundDescriptionV2 {
    bool present = false;  // the track's description is of version 2
    double sampleRate = 0.0;  // Hz
    uint32_t channels = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t formatFlags = 0;  // LPCM_FLAG_* for "lpcm"
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
};
