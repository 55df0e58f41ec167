#pragma once
// A file made at a path and written from its start by one thread, as a run goes (the raw
// streams). It closes with the object, keeping what is still buffered.

#include <cstdint>
#include <cstdio>
#include <string>

class OutputFile {
public:
    // The file at `utf8Path`, emptied; isOpen tells whether it could be made.
    explicit OutputFile(const std::string& utf8Path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    void write(const uint8_t* bytes, uint64_t count);
    // Bytes written so far; -1 when that cannot be told.
    int64_t position() const;
    // Hands on what is buffered, for readers of the file while it is written.
    void flush();

private:
    FILE* file_ = nullptr;
};
