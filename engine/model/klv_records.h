#pragma once
// Cameras write their sensor metadata as chunks of key-length-value records: a four-byte key,
// a type byte, a size byte and a 16-bit big-endian repeat count, then size × repeat bytes
// padded to a multiple of four. Such a chunk tells its own length, whatever the reference's
// chunks measured.

#include <cstdint>
#include <functional>

constexpr uint32_t kKlvHeaderBytes = 8;
constexpr uint32_t kKlvKeyBytes = 4;

// Fills the kKlvHeaderBytes bytes at an offset; false when they cannot be read.
using KlvHeaderAt = std::function<bool(uint64_t, uint8_t*)>;

// The length of the run of records with the key `key` (kKlvKeyBytes bytes) that begins at
// `at` and ends at or before `end`; 0 when no such record begins there.
uint64_t klvRunLength(const KlvHeaderAt& headerAt, const uint8_t* key, uint64_t at, uint64_t end);
