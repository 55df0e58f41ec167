#pragma once
// One sample table of a track: count, capacity and entries. A full table doubles its
// capacity (the first growth makes room for GROW_TABLE_STEP entries), so a table of n
// entries has been reallocated about log2(n / 1000) times and appending stays linear in n,
// also for the millions of samples of a long recording.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

constexpr uint32_t GROW_TABLE_STEP = 1000;

struct StscEntry {
    uint32_t firstChunk = 0;  // 1-based
    uint32_t samplesPerChunk = 0;
    uint32_t descriptionId = 0;
};

struct SttsEntry {
    uint32_t sampleCount = 0;
    uint32_t sampleDelta = 0;
};

struct CttsEntry {
    uint32_t sampleCount = 0;
    int32_t offset = 0;  // the file's 32 bits unchanged
};

struct ElstEntry {
    uint32_t trackDuration = 0;  // movie units
    int32_t mediaTime = 0;
    double mediaRate = 0.0;
};

template <typename T>
struct GrowTable {
    static_assert(std::is_trivially_copyable_v<T>);

    uint32_t count = 0;
    uint32_t capacity = 0;
    T* entries = nullptr;

    GrowTable() = default;
    GrowTable(const GrowTable& other) { copyFrom(other); }
    GrowTable& operator=(const GrowTable& other) {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    ~GrowTable() { release(); }

    // Room for one more entry, counted; false (table unchanged) when memory is short.
    // The caller then fills last().
    bool grow() {
        if (count == capacity && !enlarge()) return false;
        entries[count] = T{};
        ++count;
        return true;
    }

    // Appends one entry; false when the table could not grow.
    bool append(const T& entry) {
        if (!grow()) return false;
        entries[count - 1] = entry;
        return true;
    }

    T& last() { return entries[count - 1]; }
    const T& last() const { return entries[count - 1]; }
    T& operator[](uint32_t i) { return entries[i]; }
    const T& operator[](uint32_t i) const { return entries[i]; }
    bool empty() const { return count == 0; }

    void release() {
        std::free(entries);
        entries = nullptr;
        count = 0;
        capacity = 0;
    }

private:
    // Doubles the capacity; when that much memory is not to be had, one more step of
    // GROW_TABLE_STEP entries will do. False when neither can be allocated.
    bool enlarge() {
        if (capacity == UINT32_MAX) return false;
        const uint32_t doubled = capacity == 0 ? GROW_TABLE_STEP
                                 : capacity > UINT32_MAX / 2 ? UINT32_MAX
                                                             : capacity * 2;
        const uint32_t stepped = capacity > UINT32_MAX - GROW_TABLE_STEP ? UINT32_MAX : capacity + GROW_TABLE_STEP;
        for (uint32_t wanted : {doubled, stepped}) {
            void* bigger = std::realloc(entries, static_cast<size_t>(wanted) * sizeof(T));
            if (!bigger) continue;
            entries = static_cast<T*>(bigger);
            capacity = wanted;
            return true;
        }
        return false;
    }

    void copyFrom(const GrowTable& other) {
        entries = nullptr;
        count = 0;
        capacity = 0;
        if (other.capacity == 0) return;
        entries = static_cast<T*>(std::malloc(static_cast<size_t>(other.capacity) * sizeof(T)));
        if (!entries) return;
        if (other.count) std::memcpy(entries, other.entries, static_cast<size_t>(other.count) * sizeof(T));
        count = other.count;
        capacity = other.capacity;
    }
};
