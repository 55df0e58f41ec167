/*
 * Wraps one buffered output stream; when opening failed, writes and flushes do nothing and
 * position gives -1, so callers need no check before each call.
 */
#include "container/output_file.h"

#include "container/file_io.h"

OutputFile::OutputFile(const std::string& utf8Path) : file_(openFile(utf8Path, "wb")) {}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::write(const uint8_t* bytes, uint64_t count) {
    if (file_ != nullptr && count > 0) std::fwrite(bytes, 1, count, file_);
}

int64_t OutputFile::position() const { return file_ != nullptr ? tellPos(file_) : -1; }

void OutputFile::flush() {
    if (file_ != nullptr) std::fflush(file_);
}
