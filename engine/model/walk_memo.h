#pragma once
// Walks over the scanned file made ahead on the background pool, so that the scan finds made
// the walk it asks for next. Each walk is kept under the exact inputs that decide it: where it
// starts, how many bytes it reads, and the rest (the decoder's setup) as bytes of the caller's
// making. A walk asked for with other inputs is not found, and the caller walks as it would
// without the memo: a wrong guess costs time, never a different result.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/model/work_pool.h"

class PositionedReader;

struct WalkKey {
    uint64_t start = 0;
    uint32_t count = 0;
    std::string policy;
    bool operator==(const WalkKey&) const = default;
};

struct WalkResult {
    int32_t walked = 0;
    std::vector<uint64_t> ends;
};

class WalkMemo {
public:
    // Nothing when the walk cannot be made beside the scan (no decoder, a short read): then
    // none is kept, and the scan makes it itself.
    using Walk = std::function<std::optional<WalkResult>(const PositionedReader&)>;
    // Guesses the walks the scan will ask for at a place, and the places after it.
    using Guess = std::function<void(const PositionedReader&, WalkMemo&)>;

    // Walks kept ahead of the place the scan last asked at: guesses wait while there are so many.
    static constexpr size_t kAhead = 8;
    // Walks kept at all: the one with the lowest start goes first.
    static constexpr size_t kKept = 2 * kAhead;

    WalkMemo(const PositionedReader& reader, WorkPool& pool);
    // Walks and guesses no thread has begun are dropped; those under way are waited for.
    ~WalkMemo();
    WalkMemo(const WalkMemo&) = delete;
    WalkMemo& operator=(const WalkMemo&) = delete;

    // Makes the walk of `key` on the pool, unless it is kept or under way already or the scan
    // has asked at a place behind key.start.
    void prefetch(const WalkKey& key, Walk walk);
    // Runs `guess` on the pool once for `place`, unless the scan has asked behind it; while
    // kAhead walks lie ahead of the place the scan last asked at, the newest guess waits for
    // the next take.
    void guess(uint64_t place, Guess guess);
    // The walk of `key` when one was made for it (waited for when under way, made here when
    // no thread has begun it); nothing when none was, or it could not be made. The scan is
    // at key.start now.
    std::optional<WalkResult> take(const WalkKey& key);

private:
    struct Slot {
        WalkKey key;
        std::optional<WalkResult> result;
        WorkPool::Ticket ticket;
    };
    struct Waiting {
        uint64_t place = 0;
        Guess guess;
    };

    size_t aheadOfTaken() const;
    void evictLowest();
    void postGuess(Guess guess);
    // Forgets finished guesses' tickets and places the scan has passed.
    void tidy();

    const PositionedReader& reader;
    WorkPool& pool;
    std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> slots;
    std::vector<WorkPool::Ticket> guesses;
    std::vector<WorkPool::Ticket> evicted;  // walks of slots given up that may still run
    std::set<uint64_t> guessed;
    std::optional<Waiting> waiting;
    uint64_t lastTaken = 0;
    bool stopping = false;
};
