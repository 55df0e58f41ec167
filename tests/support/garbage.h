#pragma once
// Garbage made from good inputs, for every test that feeds damaged data to a reader: random
// bytes, every cut of an input and single bit flips. Deterministic, so that a failure comes
// back on the next run: one seed always gives the same inputs. Needs no test framework, so
// fuzz targets can take their seeds from it too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace garbage {

using Bytes = std::vector<uint8_t>;

class Source {
public:
    explicit Source(uint32_t seed) : random_(seed) {}

    // A number below n (0 for n = 0).
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(random_() % n) : 0u; }
    // n random bytes.
    Bytes bytes(size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<uint8_t>(random_());
        return out;
    }
    // n bytes of which two in three are 0 to 3: long runs of zero bits, so that Exp-Golomb
    // codes get long prefixes and the counts they give grow big.
    Bytes sparseBytes(size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<uint8_t>(random_() % 3 == 0 ? random_() : random_() % 4);
        return out;
    }
    std::mt19937& engine() { return random_; }

private:
    std::mt19937 random_;
};

// use(cut) for the first `from`, from + step, ... bytes of good, below min(good.size(), end).
template <typename Use>
void forEachCut(const Bytes& good, size_t from, size_t end, size_t step, Use use) {
    const size_t last = std::min(good.size(), end);
    for (size_t n = from; n < last; n += std::max<size_t>(step, 1)) use(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
}

// use(flipped) for good with one bit flipped (most significant first), for every bit from
// firstBit below min(8 * good.size(), bitEnd).
template <typename Use>
void forEachBitFlip(const Bytes& good, size_t firstBit, size_t bitEnd, Use use) {
    Bytes flipped = good;
    const size_t last = std::min(good.size() * 8, bitEnd);
    for (size_t bit = firstBit; bit < last; ++bit) {
        const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        flipped[bit / 8] ^= mask;
        use(static_cast<const Bytes&>(flipped));
        flipped[bit / 8] ^= mask;
    }
}

}  // namespace garbage
