#pragma once
// Reads the samples' bytes for the writer a few slots ahead on the engine's work pool, so
// that reading the damaged file and writing the repaired one overlap. The writer sees the
// same bytes as ScanBuffer::view gives: what the file holds, zeros after it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/file_io.h"
#include "engine/model/sample_ref.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/work_pool.h"

class SampleReadAhead {
public:
    static constexpr uint32_t kSlotBytes = 1024u * 1024u;
    static constexpr size_t kSlots = 4;

    // Reads through `reader`'s file from samples[first] on; both must outlive this object.
    // Without the memory every sample is read by `reader.view` when asked for.
    SampleReadAhead(ScanBuffer& reader, const std::vector<SampleRef>& samples, size_t first = 0,
                    WorkPool& pool = backgroundPool());
    // Reads not yet begun are dropped, those under way waited for.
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
    // Samples [from, to), one after the other in the file, read in one go to `at`.
    struct Run {
        size_t from = 0;
        size_t to = 0;
        uint32_t at = 0;
    };
    struct Slot {
        uint8_t* bytes = nullptr;  // slotBytes of `memory`
        size_t first = 0;  // samples [first, first + pieces.size()) are in this slot
        std::vector<Piece> pieces;
        std::vector<Run> runs;
        WorkPool::Ticket reading;  // not posted: the slot holds nothing more to give
    };

    uint32_t lengthOf(size_t index) const;
    // The sample read by `reader.view`, as the writer reads it without this read ahead.
    ByteView viewOf(size_t index);
    // Of `length` bytes from the sample's offset, those the file holds.
    uint32_t heldOf(size_t index, uint32_t length) const;
    // Plans `slot` for the next samples that fit and posts their reading.
    void refill(Slot& slot);
    // Lays out in `slot` the samples from `first` on that fit; returns the one after them.
    size_t plan(Slot& slot, size_t first);
    void read(Slot& slot);
    // Reads `run` into the slot; each sample of a short read is read again on its own.
    void readRun(Slot& slot, const Run& run);
    uint32_t readSample(uint8_t* dest, size_t index);

    ScanBuffer& reader;
    std::unique_ptr<ReadableFile> input;  // the reader's file, read by the pool
    const std::vector<SampleRef>& samples;
    WorkPool& pool;
    LargeBlock memory;  // every slot's bytes, in one block: huge pages are not half used
    std::vector<Slot> slots;
    size_t nextToPlan = 0;  // the first sample no slot has taken yet
    size_t nextSlot = 0;  // the writer's slot
    // kSlotBytes, or the file's size when that is less: no run of its samples is longer.
    uint32_t slotBytes = kSlotBytes;
};
