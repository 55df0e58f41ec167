#pragma once
// One sample table of a track: count, capacity and entries. It grows by exactly
// GROW_TABLE_STEP entries whenever it is full, so appending costs a reallocation once per
// thousand entries.

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
        if (count == capacity) {
            if (capacity > UINT32_MAX - GROW_TABLE_STEP) return false;
            uint32_t wanted = capacity + GROW_TABLE_STEP;
            void* bigger = std::realloc(entries, static_cast<size_t>(wanted) * sizeof(T));
            if (!bigger) return false;
            entries = static_cast<T*>(bigger);
            capacity = wanted;
        }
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
