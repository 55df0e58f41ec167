#pragma once
// A large fixed record (a decoder configuration block) that a track holds by value but that
// costs nothing until it is first written: most tracks never have one, and the records are
// hundreds of KiB. Reading an empty one sees the all-zero record. A copy shares the record
// with its source until either is edited, and the edited one then takes a record of its own:
// the tracks and track parameters copy these often and write them rarely, so a copy never
// sees a write made through the other.

#include <memory>

#include "container/large_memory.h"

template <class Record>
class OnDemandRecord {
public:
    OnDemandRecord() = default;
    OnDemandRecord(const OnDemandRecord&) = default;
    OnDemandRecord(OnDemandRecord&&) noexcept = default;
    OnDemandRecord& operator=(const OnDemandRecord&) = default;
    OnDemandRecord& operator=(OnDemandRecord&&) noexcept = default;
    ~OnDemandRecord() = default;

    const Record& operator*() const { return held_ ? *held_ : empty(); }
    const Record* operator->() const { return &**this; }

    // The record to write into: made, zeroed, on the first call; a shared one is copied
    // first. The reference is for writing now: a copy made while it is kept shares it.
    Record& edit() {
        if (!held_) {
            held_ = std::allocate_shared<Record>(RecordAllocator<Record>{});
        } else if (held_.use_count() > 1) {
            held_ = std::allocate_shared<Record>(RecordAllocator<Record>{}, *held_);
        }
        return *held_;
    }
    // Back to the all-zero record, holding nothing.
    void clear() { held_.reset(); }
    bool held() const { return held_ != nullptr; }

private:
    // Static storage: zeroed whole, padding included, as a fresh held record is.
    static const Record& empty() {
        static const Record none{};
        return none;
    }

    std::shared_ptr<Record> held_;
};
