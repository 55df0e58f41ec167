#pragma once
// Reads the samples' bytes for the writer in a second thread, a few slots ahead, so that
// reading the damaged file and writing the repaired one overlap. The writer sees the same
// bytes as ScanBuffer::view gives: what the file holds, zeros after it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "container/file_io.h"
#include "engine/model/sample_ref.h"
#include "engine/model/scan_buffer.h"

class SampleReadAhead {
public:
    static constexpr uint32_t kSlotBytes = 1024u * 1024u;
    static constexpr size_t kSlots = 4;

    // Reads through `reader`'s file from samples[first] on; both must outlive this object.
    // Without the memory or the thread every sample is read by `reader.view` when asked for.
    SampleReadAhead(ScanBuffer& reader, const std::vector<SampleRef>& samples, size_t first = 0);
    ~SampleReadAhead();
    SampleReadAhead(const SampleReadAhead&) = delete;
    SampleReadAhead& operator=(const SampleReadAhead&) = delete;

    // The bytes of samples[index], asked for in the order first, first + 1... (a later index
    // may skip some). Valid until the next call. A sample longer than a slot is read by
    // `reader.view` here.
    ByteView bytesOf(size_t index);

private:
    // One sample's bytes within a slot: `length` bytes from `at`, `got` of them read.
    struct Piece {
        uint32_t at = 0;
        uint32_t got = 0;
        uint32_t length = 0;
        bool inSlot = false;  // false: too long for a slot, read when asked for
    };
    struct Slot {
        uint8_t* bytes = nullptr;  // slotBytes of `memory`
        size_t first = 0;  // samples [first, first + pieces.size()) are in this slot
        std::vector<Piece> pieces;
        bool ready = false;  // filled and not yet passed by the writer
    };

    uint32_t lengthOf(size_t index) const;
    // The sample read by `reader.view`, as the writer reads it without this read ahead.
    ByteView viewOf(size_t index);
    // Of `length` bytes from the sample's offset, those the file holds.
    uint32_t heldOf(size_t index, uint32_t length) const;
    void readAhead();
    // Fills `slot` with the samples from `first` on that fit; returns the one after them.
    size_t fill(Slot& slot, size_t first);
    // Reads the run of samples [from, to), which lie one after the other in the file, to
    // `at` in the slot; each sample of a short read is read again on its own.
    void readRun(Slot& slot, size_t from, size_t to, uint32_t at);
    uint32_t readSample(uint8_t* dest, size_t index);

    ScanBuffer& reader;
    std::unique_ptr<ReadableFile> input;  // the reader's file, read by the thread
    const std::vector<SampleRef>& samples;
    LargeBlock memory;  // every slot's bytes, in one block: huge pages are not half used
    std::vector<Slot> slots;
    size_t firstSample = 0;  // the first sample read ahead
    // kSlotBytes, or the file's size when that is less: no run of its samples is longer.
    uint32_t slotBytes = kSlotBytes;
    size_t nextSlot = 0;  // the writer's slot
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::thread worker;
};
