#pragma once
// A large fixed record (a decoder configuration block) that a track holds by value but that
// costs nothing until it is first written: most tracks never have one, and the records are
// hundreds of KiB. Reading an empty one sees the all-zero record; copies are deep, so a
// copy never shares the record with its source.

#include <memory>

template <class Record>
class OnDemandRecord {
public:
    OnDemandRecord() = default;
    OnDemandRecord(const OnDemandRecord& other) { *this = other; }
    OnDemandRecord(OnDemandRecord&&) noexcept = default;
    OnDemandRecord& operator=(const OnDemandRecord& other) {
        if (this == &other) return *this;
        if (!other.held_) {
            held_.reset();
        } else if (held_) {
            *held_ = *other.held_;
        } else {
            held_ = std::make_unique<Record>(*other.held_);
        }
        return *this;
    }
    OnDemandRecord& operator=(OnDemandRecord&&) noexcept = default;
    ~OnDemandRecord() = default;

    const Record& operator*() const { return held_ ? *held_ : empty(); }
    const Record* operator->() const { return &**this; }

    // The record to write into: made, zeroed, on the first call.
    Record& edit() {
        if (!held_) held_ = std::make_unique<Record>();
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

    std::unique_ptr<Record> held_;
};
