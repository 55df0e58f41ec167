#pragma once
// The samples a clip is made of, in the order found, and the bytes of each kind added since
// the last clip ended: what the analysers hand the clip builder and the writing reads back.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model/sample_ref.h"

class ScanBuffer;

class SampleList {
public:
    // Keeps a sample found in the damaged file when 0 <= size < the file's size as `reader`
    // sees it; false, and nothing kept, otherwise.
    bool add(const ScanBuffer& reader, const SampleRef& sample);
    // Keeps a sample listed by the reference's own index, which no reader holds against a size.
    void append(const SampleRef& sample);
    // Empties the list; the totals stay until the clip ends.
    void clear() { entries.clear(); }
    // The totals of the next clip begin at 0.
    void restartTotals();

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const SampleRef& operator[](size_t index) const { return entries[index]; }
    const SampleRef& front() const { return entries.front(); }
    const SampleRef& back() const { return entries.back(); }
    std::vector<SampleRef>::const_iterator begin() const { return entries.begin(); }
    std::vector<SampleRef>::const_iterator end() const { return entries.end(); }
    const std::vector<SampleRef>& all() const { return entries; }

    // The damaged file's size as the scan saw it when it added samples: the largest, so that
    // the writing knows a file that shrank since.
    int64_t scannedSize() const { return scanned; }

    int64_t audioBytes = 0;  // audio bytes added since the last clip ended
    int64_t videoBytes = 0;  // video bytes added since the last clip ended

private:
    void count(const SampleRef& sample);

    std::vector<SampleRef> entries;
    int64_t scanned = 0;
};
