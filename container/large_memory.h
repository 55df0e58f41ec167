#pragma once
// Blocks of a MiB or more (the windows over the damaged file) and the large records (the file
// records, the decoder configuration records, a quarter MiB or more). A fresh block costs a
// page fault for each page first touched, and on a virtual machine those faults are most of
// what zeroing a new record or filling a new window costs. So a block of a MiB or more is
// aligned to 2 MiB and offered to the kernel for transparent huge pages, and the last few
// blocks released (8 MiB of them at most) are kept for the next requests of their sizes: the
// engine releases a record or a window and soon asks for the next one of the same size (the
// damaged file's own profile, the survey's window, the writer's record, the next clip's).
// Smaller requests go to malloc, which reuses them well: blocks of other sizes, made and
// released at every step of the scan, would only push the kept ones out. Contents are
// uninitialised.

#include <cstddef>
#include <new>

// nullptr when the memory is not to be had.
void* allocateLarge(std::size_t bytes) noexcept;
// `bytes` as given to allocateLarge.
void releaseLarge(void* block, std::size_t bytes) noexcept;
// The same for a record: kept from a quarter MiB on.
void* allocateRecord(std::size_t bytes) noexcept;
void releaseRecord(void* block, std::size_t bytes) noexcept;

// A standard allocator over allocateRecord, for the large records a container makes.
template <class T>
struct RecordAllocator {
    using value_type = T;
    RecordAllocator() = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}
    T* allocate(std::size_t n);
    void deallocate(T* block, std::size_t n) noexcept { releaseRecord(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const RecordAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
T* RecordAllocator<T>::allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = allocateRecord(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
}
