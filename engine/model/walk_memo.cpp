#include "engine/model/walk_memo.h"

#include <algorithm>
#include <utility>

WalkMemo::WalkMemo(const PositionedReader& reader, WorkPool& pool) : reader(reader), pool(pool) {}

WalkMemo::~WalkMemo() {
    std::vector<WorkPool::Ticket> tickets;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        waiting.reset();
        for (const auto& slot : slots) tickets.push_back(slot->ticket);
        tickets.insert(tickets.end(), guesses.begin(), guesses.end());
        tickets.insert(tickets.end(), evicted.begin(), evicted.end());
    }
    for (WorkPool::Ticket& ticket : tickets) ticket.drop();
    for (WorkPool::Ticket& ticket : tickets) ticket.settle();
}

size_t WalkMemo::aheadOfTaken() const {
    return static_cast<size_t>(
        std::count_if(slots.begin(), slots.end(), [&](const auto& slot) { return slot->key.start >= lastTaken; }));
}

void WalkMemo::evictLowest() {
    const auto lowest = std::min_element(slots.begin(), slots.end(), [](const auto& a, const auto& b) {
        return a->key.start < b->key.start;
    });
    (*lowest)->ticket.drop();
    // A walk under way uses the memo's reader: the memo's end waits for it.
    evicted.erase(std::remove_if(evicted.begin(), evicted.end(), [](const auto& t) { return t.settled(); }),
                  evicted.end());
    if (!(*lowest)->ticket.settled()) evicted.push_back((*lowest)->ticket);
    slots.erase(lowest);
}

void WalkMemo::prefetch(const WalkKey& key, Walk walk) {
    std::lock_guard<std::mutex> lock(mutex);
    // A walk of a place the scan has passed would be made for no one.
    if (stopping || key.start < lastTaken) return;
    for (const auto& slot : slots) {
        if (slot->key == key) return;
    }
    if (slots.size() >= kKept) evictLowest();
    auto slot = std::make_shared<Slot>();
    slot->key = key;
    // The slot outlives its place in the memo while the walk runs; a walk that fails is not kept.
    slot->ticket = pool.post([this, slot, walk = std::move(walk)] {
        try {
            slot->result = walk(reader);
        } catch (...) {
            slot->result.reset();
        }
    });
    slots.push_back(std::move(slot));
}

void WalkMemo::guess(uint64_t place, Guess guess) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping || place < lastTaken || !guessed.insert(place).second) return;
    if (aheadOfTaken() >= kAhead) {
        // The guess it replaces may be made again.
        if (waiting) guessed.erase(waiting->place);
        waiting = Waiting{place, std::move(guess)};
        return;
    }
    postGuess(std::move(guess));
}

void WalkMemo::postGuess(Guess guess) {
    tidy();
    guesses.push_back(pool.post([this, guess = std::move(guess)] { guess(reader, *this); }));
}

void WalkMemo::tidy() {
    // Only the newest guesses are still wanted; one under way runs on.
    if (guesses.size() > kAhead) {
        for (size_t i = 0; i + kAhead < guesses.size(); ++i) guesses[i].drop();
    }
    guesses.erase(std::remove_if(guesses.begin(), guesses.end(), [](const WorkPool::Ticket& t) { return t.settled(); }),
                  guesses.end());
    guessed.erase(guessed.begin(), guessed.lower_bound(lastTaken));
}

std::optional<WalkResult> WalkMemo::take(const WalkKey& key) {
    std::shared_ptr<Slot> found;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The scan asks at its place: walks made for places before it are no longer ahead.
        lastTaken = key.start;
        const auto at = std::find_if(slots.begin(), slots.end(), [&](const auto& slot) { return slot->key == key; });
        if (at != slots.end()) {
            found = *at;
            slots.erase(at);
        }
        if (waiting && aheadOfTaken() < kAhead) {
            postGuess(std::move(waiting->guess));
            waiting.reset();
        }
    }
    if (!found) return std::nullopt;
    found->ticket.await();
    return std::move(found->result);
}
