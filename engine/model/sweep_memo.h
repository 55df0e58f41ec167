#pragma once
// Walks that the scan asks for at a great many places of the file: an analyser that probes
// every byte that may open a frame of its kind, inside pictures that no analyser claims.
// They are made ahead on the background pool a piece of the file at a time, under one
// policy: every place of a piece whose byte is one of the policy's first bytes is walked with
// the policy's length and decoder setup, and the walks that find something are kept. The
// scan then knows, for every place of a swept piece, what its walk gives without walking it.
// A walk asked for under another policy, or at a place no sweep covered, is not found, and
// the caller walks as it would without the memo: a sweep costs time, never a result.
//
// Only the scan's thread calls the memo; the pool's threads fill pieces it hands them whole.
// A sweep reads its piece itself (and the policy's count of bytes past it, which the walks at
// its last places read).

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/walk_memo.h"
#include "engine/model/work_pool.h"

class PositionedReader;

struct SweepPolicy {
    uint32_t count = 0;           // bytes each walk reads
    std::string setup;            // the rest that decides a walk, as bytes of the caller's making
    std::bitset<256> firstBytes;  // the bytes of the places walked
    bool operator==(const SweepPolicy&) const = default;
};

// The walks of one piece that found something (walked more than nothing), by place, in
// order; a place whose walk the sweep left to the scan (a long one) has none. Every other
// place the piece's sweep walked walks to nothing: `walked` 0, `ends` its start alone, as a
// walk whose first frame does not decode.
using SweptWalks = std::vector<std::pair<uint64_t, std::optional<WalkResult>>>;

class SweepMemo {
public:
    // Walks the places of [from, to) under the policy it was made for; nothing when the
    // piece cannot be swept (no decoder): then the scan walks them itself. `bytes` holds the
    // file's bytes from `from` to the policy's count past `to`, zeros after the file's end,
    // for the sweep to use as it likes while it runs.
    using Sweep = std::function<std::optional<SweptWalks>(uint8_t* bytes, uint64_t from, uint64_t to)>;

    static constexpr uint64_t kPieceBytes = 1024u * 1024u;
    // Pieces kept swept or under way after the one the scan is in, or looks into.
    static constexpr size_t kAhead = 64;

    SweepMemo(const PositionedReader& reader, int64_t fileSize, WorkPool& pool);
    // Sweeps no thread has begun are dropped; those under way are waited for.
    ~SweepMemo();
    SweepMemo(const SweepMemo&) = delete;
    SweepMemo& operator=(const SweepMemo&) = delete;

    // Keeps the pieces from the one that holds `place` on, kAhead of them, swept under
    // `policy` by `sweep`. Pieces behind it are forgotten, and all of them when the policy
    // is another than before.
    void sweepAhead(uint64_t place, const SweepPolicy& policy, const Sweep& sweep);
    // The first place of [from, to) that is not known to walk to nothing under `policy`: one
    // whose walk found something, or that no sweep covers; `to` when there is none. Pieces
    // under way are waited for, and those no thread has begun are swept here.
    uint64_t nextFound(uint64_t from, uint64_t to, const SweepPolicy& policy);
    // The walk at `start`, whose byte is `firstByte`, under `policy`, when a sweep made it.
    std::optional<WalkResult> take(uint64_t start, uint8_t firstByte, const SweepPolicy& policy);

private:
    struct Piece {
        uint64_t from = 0;
        uint64_t to = 0;
        std::optional<SweptWalks> walks;
        WorkPool::Ticket ticket;
    };

    // The bytes the sweeps read, kept for the next: a sweep runs on any of the pool's
    // threads, and memory each took for itself would stay with that thread's heap.
    class Shelf {
    public:
        std::vector<uint8_t> take();
        void give(std::vector<uint8_t> bytes);

    private:
        std::mutex mutex;
        std::vector<std::vector<uint8_t>> kept;
    };

    // Reads the piece's bytes and sweeps them; a short read leaves it unswept.
    void sweepPiece(Piece& piece, const Sweep& sweep, uint32_t count);
    // The swept piece that holds `place`, waited for; nullptr when none covers it.
    const Piece* sweptPieceAt(uint64_t place, const SweepPolicy& policy);
    // Posts the sweeps of the pieces after those kept, up to the one at `endIndex`.
    void postUpTo(uint64_t endIndex);
    // Drops the piece's sweep, or keeps its ticket while it runs on.
    void retire(Piece& piece);
    void forgetAll();

    const PositionedReader& reader;
    const int64_t fileSize;
    WorkPool& pool;
    std::optional<SweepPolicy> policy_;
    Sweep sweep_;
    std::deque<std::shared_ptr<Piece>> pieces;  // consecutive, from the piece at firstIndex
    uint64_t firstIndex = 0;
    std::vector<WorkPool::Ticket> retired;  // sweeps of pieces forgotten that may still run
    Shelf shelf;
};
