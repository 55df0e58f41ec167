/*
 * Gives the writer sample bytes from a ring of slots that pool tasks fill ahead of it. Each slot
 * is first planned: consecutive samples are laid out in it, and those that are neighbours in the
 * file form runs. One posted task then reads the runs while the writer works on an earlier slot.
 * Samples without a place in a slot are read directly through the reader.
 */
#include "engine/model/sample_read_ahead.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples in one slot at most: tiny samples would otherwise need a list without bound.
constexpr size_t kMaxPiecesPerSlot = 8192;

}  // namespace

SampleReadAhead::SampleReadAhead(ScanBuffer& reader, const std::vector<SampleRef>& samples, size_t first,
                                 WorkPool& pool)
    : reader(reader), samples(samples), pool(pool), nextToPlan(first) {
    if (samples.size() <= first || !reader.isOpen()) return;
    input = ReadableFile::open(reader.filePath());
    // A small file needs small slots: the memory follows the file, not the largest case.
    slotBytes = static_cast<uint32_t>(std::clamp<int64_t>(reader.size(), 1, kSlotBytes));
    memory = input != nullptr ? allocateBlock(kSlots * slotBytes) : LargeBlock();
    if (!memory) return;
    slots.resize(kSlots);
    const size_t piecesAtMost = std::min(kMaxPiecesPerSlot, samples.size() - first);
    for (size_t s = 0; s < kSlots; ++s) {
        slots[s].bytes = memory.get() + s * slotBytes;
        slots[s].pieces.reserve(piecesAtMost);
    }
    // The posted tasks refer to their slot, so the slots must not be resized from here on. Filling
    // them in order makes the ring follow the sample order.
    for (Slot& slot : slots) refill(slot);
}

SampleReadAhead::~SampleReadAhead() {
    // Dropping every read before waiting for one keeps queued reads from starting meanwhile. The
    // wait must end before the members they use are destroyed.
    for (Slot& slot : slots) slot.reading.drop();
    for (Slot& slot : slots) slot.reading.settle();
}

uint32_t SampleReadAhead::lengthOf(size_t index) const {
    const int32_t size = samples[index].size;
    return size > 0 ? static_cast<uint32_t>(size) : 0u;
}

ByteView SampleReadAhead::viewOf(size_t index) {
    return reader.view(static_cast<int64_t>(samples[index].offset), lengthOf(index));
}

// Pool tasks call this too: it needs only the reader's file size, not the window or scratch area
// that view changes.
uint32_t SampleReadAhead::heldOf(size_t index, uint32_t length) const {
    return static_cast<uint32_t>(reader.heldFrom(static_cast<int64_t>(samples[index].offset), length));
}

// A slot is refilled only when a later call asks for a sample beyond it, so the view last given
// stays valid until then.
ByteView SampleReadAhead::bytesOf(size_t index) {
    while (!slots.empty()) {
        Slot& slot = slots[nextSlot];
        if (!slot.reading.posted()) break;
        slot.reading.await();
        if (index < slot.first + slot.pieces.size()) {
            const Piece& piece = slot.pieces[index - slot.first];
            if (!piece.inSlot) return viewOf(index);
            return ByteView{slot.bytes + piece.at, piece.got, piece.length};
        }
        // The writer is past this slot: it takes the next samples.
        refill(slot);
        nextSlot = (nextSlot + 1) % slots.size();
    }
    return viewOf(index);
}

void SampleReadAhead::refill(Slot& slot) {
    slot.reading = WorkPool::Ticket();
    if (nextToPlan >= samples.size()) return;
    nextToPlan = plan(slot, nextToPlan);
    slot.reading = pool.post([this, &slot] { read(slot); });
}

size_t SampleReadAhead::plan(Slot& slot, size_t first) {
    slot.first = first;
    slot.pieces.clear();
    slot.runs.clear();
    uint32_t used = 0;
    size_t index = first;
    while (index < samples.size() && slot.pieces.size() < kMaxPiecesPerSlot) {
        const uint32_t length = lengthOf(index);
        // An empty sample goes through the reader as well, as it always did.
        if (length == 0 || length > slotBytes) {
            // The empty entry keeps pieces[index - slot.first] right for the samples after it.
            slot.pieces.push_back(Piece{});
            ++index;
            continue;
        }
        // In a slot of 1048576 bytes, neighbours of 600000 and 400000 bytes take 1000000; a third
        // of 100000 exceeds the 48576 left and begins the next slot.
        if (length > slotBytes - used) break;
        // The samples that follow this one in the file and fit are read with it.
        Run run{index, index, used};
        uint64_t end = samples[index].offset;
        // The first pass takes the sample tested above, so no run is empty and readRun can rely on
        // run.to - 1.
        while (index < samples.size() && slot.pieces.size() < kMaxPiecesPerSlot && samples[index].offset == end) {
            const uint32_t next = lengthOf(index);
            if (next == 0 || next > slotBytes - used) break;
            slot.pieces.push_back(Piece{used, 0, next, true});
            used += next;
            end += next;
            ++index;
        }
        run.to = index;
        slot.runs.push_back(run);
    }
    return index;
}

void SampleReadAhead::read(Slot& slot) {
    for (const Run& run : slot.runs) readRun(slot, run);
}

void SampleReadAhead::readRun(Slot& slot, const Run& run) {
    const Piece& last = slot.pieces[run.to - 1 - slot.first];
    const uint32_t held = heldOf(run.from, last.at + last.length - run.at);
    const size_t got = input->readAt(static_cast<int64_t>(samples[run.from].offset), slot.bytes + run.at, held);
    for (size_t i = run.from; i < run.to; ++i) {
        Piece& piece = slot.pieces[i - slot.first];
        if (got < held) {
            // An error inside the run: each sample gets what a read of its own gives.
            piece.got = readSample(slot.bytes + piece.at, i);
        } else {
            // With two samples of 100 bytes and 150 held, the second starts 100 into the run: 50
            // of its bytes are read and 50 zeroed.
            const uint32_t into = piece.at - run.at;
            piece.got = held > into ? std::min(held - into, piece.length) : 0u;
        }
        // A reused slot still has the bytes of earlier samples here.
        std::memset(slot.bytes + piece.at + piece.got, 0, piece.length - piece.got);
    }
}

uint32_t SampleReadAhead::readSample(uint8_t* dest, size_t index) {
    const int64_t offset = static_cast<int64_t>(samples[index].offset);
    return static_cast<uint32_t>(input->readAt(offset, dest, heldOf(index, lengthOf(index))));
}
