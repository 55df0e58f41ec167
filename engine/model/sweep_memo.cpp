/*
 * Walks the file piece by piece on a work pool ahead of the scan and hands the results back by
 * place. sweepAhead sets the policy and the first piece kept, postUpTo queues those behind it, and
 * nextFound and take wait for the piece they need. `pieces` is a run without holes: element i is
 * piece firstIndex + i of the file. Only the shelf has a lock, so these calls belong to one
 * thread.
 */
#include "engine/model/sweep_memo.h"

#include <algorithm>

#include "container/file_io.h"

SweepMemo::SweepMemo(const PositionedReader& reader, int64_t fileSize, WorkPool& pool)
    : reader(reader), fileSize(fileSize), pool(pool) {}

SweepMemo::~SweepMemo() { forgetAll(); }

void SweepMemo::forgetAll() {
    for (const auto& piece : pieces) retire(*piece);
    pieces.clear();
    // A sweep under way uses the memo's reader and shelf: it must be over before they go.
    for (WorkPool::Ticket& ticket : retired) ticket.settle();
    retired.clear();
}

void SweepMemo::retire(Piece& piece) {
    piece.ticket.drop();
    retired.erase(std::remove_if(retired.begin(), retired.end(), [](const auto& t) { return t.settled(); }),
                  retired.end());
    // A sweep still running is remembered here, so that forgetAll can wait for it.
    if (!piece.ticket.settled()) retired.push_back(piece.ticket);
}

void SweepMemo::sweepAhead(uint64_t place, const SweepPolicy& policy, const Sweep& sweep) {
    const uint64_t index = place / kPieceBytes;
    // Another policy, or a scan that went back: nothing kept is of use.
    if (!policy_ || !(*policy_ == policy) || index < firstIndex) {
        forgetAll();
        policy_ = policy;
        sweep_ = sweep;
    }
    while (!pieces.empty() && firstIndex < index) {
        retire(*pieces.front());
        pieces.pop_front();
        ++firstIndex;
    }
    // On the first call, or after a jump past everything kept, the run begins anew at this piece.
    if (pieces.empty()) firstIndex = index;
    postUpTo(index + kAhead);
}

void SweepMemo::postUpTo(uint64_t endIndex) {
    while (firstIndex + pieces.size() < endIndex) {
        const uint64_t from = (firstIndex + pieces.size()) * kPieceBytes;
        // A file size of zero or less posts nothing, and the last piece ends with the file.
        if (from >= static_cast<uint64_t>(std::max<int64_t>(fileSize, 0))) return;
        auto piece = std::make_shared<Piece>();
        piece->from = from;
        piece->to = std::min<uint64_t>(from + kPieceBytes, static_cast<uint64_t>(fileSize));
        // The piece outlives its place in the memo while its sweep runs.
        piece->ticket = pool.post([this, piece, sweep = sweep_, count = policy_->count] {
            // The job has its own copies of the sweep and the count, so a change of policy does
            // not reach it.
            sweepPiece(*piece, sweep, count);
        });
        pieces.push_back(std::move(piece));
    }
}

void SweepMemo::sweepPiece(Piece& piece, const Sweep& sweep, uint32_t count) {
    std::vector<uint8_t> bytes = shelf.take();
    try {
        // The extra `count` bytes let a walk that begins at the piece's last place read on; behind
        // the file's end they are zeros.
        bytes.resize(static_cast<size_t>(piece.to - piece.from) + count);
        if (reader.readZeroFilled(fileSize, static_cast<int64_t>(piece.from), bytes.data(), bytes.size())) {
            piece.walks = sweep(bytes.data(), piece.from, piece.to);
        }
    } catch (...) {
        // Without walks the piece counts as not swept, just as after a failed read.
        piece.walks.reset();
    }
    shelf.give(std::move(bytes));
}

std::vector<uint8_t> SweepMemo::Shelf::take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (kept.empty()) return {};
    std::vector<uint8_t> bytes = std::move(kept.back());
    kept.pop_back();
    return bytes;
}

// Keeps a used buffer, so that a later sweep can take its memory over.
void SweepMemo::Shelf::give(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    kept.push_back(std::move(bytes));
}

// nullptr means that nothing is known: another policy, a place outside the kept pieces, or a sweep
// that failed. The piece stays the memo's and lasts until sweepAhead or forgetAll lets it go.
const SweepMemo::Piece* SweepMemo::sweptPieceAt(uint64_t place, const SweepPolicy& policy) {
    if (!policy_ || !(*policy_ == policy)) return nullptr;
    const uint64_t index = place / kPieceBytes;
    if (index < firstIndex || index - firstIndex >= pieces.size()) return nullptr;
    // The scan looks this far ahead: the sweeps behind this piece's are begun before it is awaited.
    postUpTo(index + kAhead);
    Piece& piece = *pieces[static_cast<size_t>(index - firstIndex)];
    piece.ticket.await();
    return piece.walks ? &piece : nullptr;
}

namespace {

// The binary search needs the walks in ascending order of their starts.
SweptWalks::const_iterator firstWalkFrom(const SweptWalks& walks, uint64_t place) {
    return std::lower_bound(walks.begin(), walks.end(), place,
                            [](const auto& walk, uint64_t at) { return walk.first < at; });
}

}  // namespace

// Returns the first place with a walk, `to` when there is none, or the place where swept pieces
// run out, which the caller then has to test itself.
uint64_t SweepMemo::nextFound(uint64_t from, uint64_t to, const SweepPolicy& policy) {
    uint64_t place = from;
    while (place < to) {
        const Piece* piece = sweptPieceAt(place, policy);
        if (!piece) return place;
        const auto found = firstWalkFrom(*piece->walks, place);
        if (found != piece->walks->end()) return std::min(found->first, to);
        place = piece->to;
    }
    return to;
}

std::optional<WalkResult> SweepMemo::take(uint64_t start, uint8_t firstByte, const SweepPolicy& policy) {
    // Such a place has no walk under this policy, so a missing entry would prove nothing about it.
    if (!policy.firstBytes.test(firstByte)) return std::nullopt;
    const Piece* piece = sweptPieceAt(start, policy);
    if (!piece) return std::nullopt;
    const auto found = firstWalkFrom(*piece->walks, start);
    if (found != piece->walks->end() && found->first == start) return found->second;
    // Walked, and nothing found: the walk's answer for a first frame that does not decode.
    return WalkResult{0, {start}};
}
